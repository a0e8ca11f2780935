/*
 * Runs one visibility pass of the library per collect call and fills a FrameReport from its
 * callbacks. During processVisibility the library calls GLCommander::command, which draws reported
 * boxes, issues GL queries over the library's geometry and hands sample counts back. Boxes are
 * drawn as they are reported because the queries are tested against the depth they leave.
 * GLQueryServices lends GL query names to the library as opaque pointers.
 */
#include "kavroExampleReports.hpp"

#include "kavroExampleGL.hpp"

#include <chrono>
#include <cmath>
#include <cstdint>

namespace KavroExample {

using namespace Kavro::QZ;

// OpenGL query names handed to the library as its query objects.
class GLQueryServices final : public LibraryDefs::GraphicsServices {
public:
    static constexpr int kQueries = 1000;

    GLQueryServices() : m_names(kQueries) { glGenQueries(kQueries, m_names.data()); }
    ~GLQueryServices() override { glDeleteQueries(kQueries, m_names.data()); }

    // The pointer's value is the GL name itself, not an address to follow. GL gives no query the
    // name 0, so nullptr can only mean that all 1000 names are handed out.
    void* allocateQueryObject() override {
        return m_handedOut < m_names.size() ? reinterpret_cast<void*>(uintptr_t(m_names[m_handedOut++])) : nullptr;
    }
    // A released name is not handed out again; the destructor deletes the whole set.
    void releaseQueryObject(void*) override {}

    static GLuint name(void* object) { return GLuint(reinterpret_cast<uintptr_t>(object)); }

private:
    std::vector<GLuint> m_names;
    size_t m_handedOut = 0;
};

// Draws the reported objects as they arrive, issues each query as a GL_SAMPLES_PASSED
// query over the library's geometry, and answers result requests from GL: at once when
// the library waits, else only when GL already has the result.
class GLCommander final : public Commander {
public:
    GLCommander(GLQueryServices& services, const LibraryScene& scene, const City& city, Renderer& renderer)
        : Commander(&services), m_scene(scene), m_city(city), m_renderer(renderer) {}

    // Must run before command, which writes through m_report, and the report must outlive the
    // pass. hostClip is used for drawing until viewer replaces it.
    void begin(FrameReport& report, const Mat4& hostClip) {
        m_report = &report;
        m_clip = hostClip;
    }

    void command(Command code) override {
        const auto start = std::chrono::steady_clock::now();
        switch (code) {
        case VIEWER: viewer(); break;
        case VISIBLE_OBJECTS: visibleObjects(); break;
        case ISSUE_QUERIES: issueQueries(); break;
        case QUERY_RESULTS: queryResults(); break;
        default: break;
        }
        // Sums the time of the frame's callbacks, including drawing and any wait for query
        // results.
        m_report->callbackMilliseconds +=
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    }

private:
    void viewer() {
        Kavro::Matrix4x4 projection, cellToCamera;
        getViewer()->getProjectionMatrix(projection, Viewer::DEPTH_MINUS_ONE_TO_ONE);
        getViewer()->getCellToCameraMatrix(cellToCamera);
        Mat4 p, v;
        for (int i = 0; i < 16; ++i) {
            p.m[size_t(i)] = projection.m[i];
            v.m[size_t(i)] = cellToCamera.m[i];
        }
        const Mat4 clip = p * v;
        // The tolerance grows with the entry: 0.001 for an entry of 0, 0.003 for one of 2. A
        // single entry beyond it marks the whole report.
        for (size_t i = 0; i < 16; ++i)
            m_report->viewerDiffers = m_report->viewerDiffers ||
                                      std::fabs(clip.m[i] - m_clip.m[i]) > 1e-3f * (1.0f + std::fabs(m_clip.m[i]));
        // From here boxes and queries both use the library's matrix, so their depths can be
        // compared.
        m_clip = clip;
    }

    void visibleObjects() {
        std::vector<BoxInstance> boxes;
        for (int i = 0; i < getDataCount(); ++i) {
            const int index = m_scene.indexOf(getObjectData(i)->getUserPointer());
            if (index < 0)
                continue;
            // Only objects the scene can map to an index get here; reported has one slot per city
            // object.
            m_report->reported[size_t(index)] = 1;
            const CityObject& o = m_city.objects[size_t(index)];
            boxes.push_back({o.box, {o.colour.x, o.colour.y, o.colour.z, 1.0f}});
        }
        m_renderer.drawBoxes(boxes, m_clip, Renderer::Shading::Lit);
    }

    void issueQueries() {
        for (int i = 0; i < getDataCount(); ++i) {
            const OcclusionQueryData* q = getOcclusionQueryData(i);
            const Kavro::Vector3* vertices = q->getVertices();
            glBeginQuery(GL_SAMPLES_PASSED, GLQueryServices::name(q->getQueryObject()));
            // Reads each vertex as three packed floats and each triangle as three packed ints, so
            // those library types must keep that layout.
            m_renderer.drawQueryGeometry(&vertices[0].x, q->getVertexCount(), &q->getTriangles()[0].x,
                                         q->getTriangleCount(), m_clip);
            glEndQuery(GL_SAMPLES_PASSED);
            for (unsigned v = 0; v < q->getVertexCount(); ++v)
                m_report->queryCorners.push_back({vertices[v].x, vertices[v].y, vertices[v].z});
            ++m_report->queriesIssued;
        }
        // Start the GPU on the queries while the library walks on.
        glFlush();
    }

    void queryResults() {
        for (int i = 0; i < getDataCount(); ++i) {
            OcclusionQueryResultData* r = getOcclusionQueryResultData(i);
            const GLuint name = GLQueryServices::name(r->getQueryObject());
            // Without a wait, an unfinished query is passed over with no result set, so the CPU
            // does not stall on the GPU.
            if (!r->getWaitForResult()) {
                GLuint available = GL_FALSE;
                glGetQueryObjectuiv(name, GL_QUERY_RESULT_AVAILABLE, &available);
                if (!available)
                    continue;
            }
            GLuint64 samples = 0;
            // Blocks until the GPU has finished the query if its result is not ready yet.
            glGetQueryObjectui64v(name, GL_QUERY_RESULT, &samples);
            r->setResult((long long)samples);
            m_report->queriesHidden += samples == 0 ? 1 : 0;
        }
    }

    const LibraryScene& m_scene;
    const City& m_city;
    Renderer& m_renderer;
    FrameReport* m_report = nullptr;
    Mat4 m_clip;
};

// The commander keeps references to scene, city and renderer, so all three must outlive this
// object. It is built from *m_services, so that member has to be initialized first.
LibraryReports::LibraryReports(const LibraryScene& scene, const City& city, Renderer& renderer)
    : m_city(city), m_services(std::make_unique<GLQueryServices>()),
      m_commander(std::make_unique<GLCommander>(*m_services, scene, city, renderer)) {}

// Defined here, where GLQueryServices and GLCommander are complete types, as deleting them through
// their owning pointers requires.
LibraryReports::~LibraryReports() = default;

void LibraryReports::collect(Camera& camera, const Mat4& clipFromCell, FrameReport& report) {
    report = FrameReport{};
    // visibleObjects writes into this by object index, so it needs its full size before
    // processVisibility runs.
    report.reported.assign(m_city.objects.size(), 0);
    m_commander->begin(report, clipFromCell);
    camera.processVisibility(m_commander.get());
}

} // namespace KavroExample
