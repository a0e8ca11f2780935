// The example host: flies a camera through a procedural city, asks the library each frame
// which objects can be seen, draws them with OpenGL in a headless context, checks the
// answer against an ID-buffer render on a sample of frames, writes pictures of the view and
// a map of what was culled, and prints a per-frame table.
#include "kavroExampleCity.hpp"
#include "kavroExampleFlight.hpp"
#include "kavroExampleGL.hpp"
#include "kavroExampleGLContext.hpp"
#include "kavroExampleOptions.hpp"
#include "kavroExamplePng.hpp"
#include "kavroExampleRenderer.hpp"
#include "kavroExampleReports.hpp"
#include "kavroExampleScene.hpp"

#include <kavro.hpp>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace KavroExample {

namespace {

using Clock = std::chrono::steady_clock;

double milliseconds(Clock::time_point a, Clock::time_point b) {
    return std::chrono::duration<double, std::milli>(b - a).count();
}

constexpr float kNear = 0.5f;
constexpr float kFar = 3000.0f;
// Half the horizontal angle, in radians. The vertical angle follows from the picture's aspect.
constexpr float kHalfFieldOfView = 0.6f;
// An object owning at least this many pixels of the ID buffer is truly visible.
constexpr int kVisiblePixels = 2;
constexpr unsigned kPropertiesFrustum = 0x1;
// Includes the frustum bit, so occlusion culling adds to frustum culling and does not replace it.
constexpr unsigned kPropertiesOcclusion = 0x3;

struct FrameRow {
    int frame = 0;
    int inFrustum = 0;
    int reported = 0;
    // -1 on frames without an ID-buffer check.
    int trulyVisible = -1;
    // Set together with trulyVisible; -1 likewise means that the frame was not checked.
    int missed = -1;
    int queries = 0;
    int hidden = 0;
    double libraryMs = 0.0;
    double glMs = 0.0;
};

BoxInstance instance(const OrientedBox& box, Vec3 colour) { return {box, {colour.x, colour.y, colour.z, 1.0f}}; }

// A slab 0.1 thick over the whole city. Its centre lies 0.05 below zero, so the top face is at y =
// 0, where the objects stand.
BoxInstance groundOf(const City& city) {
    const float h = city.extent * 0.5f;
    OrientedBox ground{{h, -0.05f, h}, {{h, 0, 0}, {0, 0.05f, 0}, {0, 0, h}}};
    return instance(ground, {0.32f, 0.33f, 0.35f});
}

// The twelve edges of each box, corner indices as in OrientedBox::corner.
void addBoxEdges(std::vector<LineVertex>& lines, const Vec3* corners, Vec4 colour) {
    // The two corners of an edge differ in one bit of their index, such as 1 and 3 or 2 and 6. A
    // new corner numbering in OrientedBox would need a new table.
    static const int kEdges[12][2] = {{0, 1}, {1, 3}, {3, 2}, {2, 0}, {4, 5}, {5, 7},
                                      {7, 6}, {6, 4}, {0, 4}, {1, 5}, {2, 6}, {3, 7}};
    for (const auto& e : kEdges)
        for (int end = 0; end < 2; ++end)
            lines.push_back({corners[e[end]], {colour.x, colour.y, colour.z, colour.w}});
}

// Owns the GL context, the renderer and the state kept between frames. It refers to the options
// and the city without copying them, so both must outlive it.
class Host {
public:
    Host(const Options& options, const City& city)
        : m_options(options), m_city(city), m_gl(options.width, options.height) {
        const float aspect = float(options.height) / float(options.width);
        // Half the width of the near plane: 0.5 * tan(0.6) is about 0.342. At 1280x720 the
        // half-height is then 0.342 * 0.5625, about 0.192.
        const float side = kNear * std::tan(kHalfFieldOfView);
        m_frustum = Kavro::Frustum{-side, side, side * aspect, -side * aspect, kNear, kFar, 0};
        m_projection = perspective(m_frustum.left, m_frustum.right, m_frustum.top, m_frustum.bottom, kNear, kFar);
        // The ID boxes are built once, since the objects do not move. The colour encodes the
        // object's index, which checkAgainstIdBuffer reads back from the pixels.
        for (size_t i = 0; i < city.objects.size(); ++i) {
            BoxInstance id{city.objects[i].box, {}};
            idColour(unsigned(i), id.colour);
            m_idBoxes.push_back(id);
        }
    }

    std::string renderer() const { return m_gl.renderer(); }

    // Flies the whole path; returns the rows of the table.
    std::vector<FrameRow> fly() {
        using namespace Kavro::QZ;
        // The scene and the reports live inside this call, so they are gone before run shuts the
        // library down. For the same reason the camera is released here by hand, ahead of the
        // scene whose cell it is in.
        LibraryScene scene(m_city);
        Camera* camera = Camera::create();
        camera->setCell(scene.cell());
        camera->setProperties(m_options.frustumOnly ? kPropertiesFrustum : kPropertiesOcclusion);
        camera->setFrustum(m_frustum);
        LibraryReports reports(scene, m_city, m_renderer);

        std::vector<FrameRow> rows;
        // About eight samples, plus the last frame. With 100 frames every is 12, so frames 11, 23
        // and so on up to 95 are checked, and then 99.
        const int every = std::max(1, m_options.frames / 8);
        for (int f = 0; f < m_options.frames; ++f) {
            const bool sampled = f % every == every - 1 || f == m_options.frames - 1;
            rows.push_back(frame(*camera, reports, f, sampled));
            progress(rows.back());
        }
        // On a terminal progress keeps rewriting one line, which has to be ended before other
        // output.
        if (isatty(STDOUT_FILENO))
            std::printf("\n");
        camera->release();
        return rows;
    }

private:
    // One frame in a fixed order: ground, library and its drawing, timing, then the picture, the
    // ID check and the map on sampled frames. These last three share one framebuffer and the map
    // and ID check clear it, so the picture has to be read first.
    FrameRow frame(Kavro::QZ::Camera& camera, LibraryReports& reports, int f, bool sampled) {
        FrameRow row;
        row.frame = f;
        const Pose pose = flightPose(m_city, f, m_options.frames);
        const Mat4 cameraToCellMatrix = cameraToCell(pose.position, pose.forward, {0, 1, 0});
        // From cell space to clip space. The same matrix serves the drawing, the host's own
        // frustum test and the ID buffer, so their results can be compared.
        const Mat4 clip = m_projection * rigidInverse(cameraToCellMatrix);

        m_gl.bind();
        m_renderer.clear(0.62f, 0.75f, 0.9f);
        m_renderer.drawBoxes({groundOf(m_city)}, clip, Renderer::Shading::Lit);

        // The clock starts after the ground is drawn, so that cost stays out of the library's
        // figure.
        const Clock::time_point libraryStart = Clock::now();
        camera.setCameraToCellMatrix(toLibrary(cameraToCellMatrix));
        camera.resolveVisibility();
        reports.collect(camera, clip, m_report);
        // Drawing happens in callbacks during this span, so their time is taken off here and added
        // to glMs below. A span of 5 ms with 3 ms of callbacks counts as 2 ms for the library.
        row.libraryMs = milliseconds(libraryStart, Clock::now()) - m_report.callbackMilliseconds;
        if (m_report.viewerDiffers && !m_warnedViewer) {
            std::printf("warning: frame %d: the library's viewer matrices differ from the camera the host set\n", f);
            m_warnedViewer = true;
        }

        // The host's own test of each box against the view, made without the library. It feeds the
        // table's column and tells the two kinds of culled object apart on the map.
        std::vector<unsigned char> inFrustum(m_city.objects.size());
        for (size_t i = 0; i < m_city.objects.size(); ++i) {
            inFrustum[i] = boxInClipVolume(m_city.objects[i].box, clip) ? 1 : 0;
            row.inFrustum += inFrustum[i];
        }

        // The commander has drawn the reported objects and run the queries; GL time is that
        // work, finished.
        const Clock::time_point glStart = Clock::now();
        // GL calls may return before their work is done; waiting here charges the rest of it to
        // this frame.
        glFinish();
        row.glMs = milliseconds(glStart, Clock::now()) + m_report.callbackMilliseconds;

        row.reported = int(std::count(m_report.reported.begin(), m_report.reported.end(), 1));
        row.queries = m_report.queriesIssued;
        row.hidden = m_report.queriesHidden;
        if (sampled) {
            // The queried boxes go on top of the view, untimed: they are only for the picture.
            std::vector<LineVertex> outlines;
            // The corners come in groups of eight, one group per queried box. The bound skips an
            // empty list and an incomplete last group.
            for (size_t q = 0; q + 8 <= m_report.queryCorners.size(); q += 8)
                addBoxEdges(outlines, &m_report.queryCorners[q], {1.0f, 0.85f, 0.1f, 0.35f});
            m_renderer.drawLines(outlines, clip, true);
            char name[32];
            std::snprintf(name, sizeof name, "frame-%04d.png", f);
            writePng(m_options.output + "/" + name, m_gl.width(), m_gl.height(),
                     m_gl.readColour(m_gl.width(), m_gl.height()));
            checkAgainstIdBuffer(clip, row);
            std::snprintf(name, sizeof name, "map-%04d.png", f);
            drawMap(pose, cameraToCellMatrix, inFrustum, name);
        }
        return row;
    }

    // Ground truth: every object in its own colour; those owning enough pixels must have
    // been reported.
    void checkAgainstIdBuffer(const Mat4& clip, FrameRow& row) {
        m_gl.bind();
        // Black decodes to ID 0, which stands for no object. Flat shading below leaves the ID
        // colours unlit, since a shaded colour would decode to another object.
        m_renderer.clear(0, 0, 0);
        m_renderer.drawBoxes(m_idBoxes, clip, Renderer::Shading::Flat);
        const std::vector<unsigned char> pixels = m_gl.readColour(m_gl.width(), m_gl.height());
        std::vector<int> owned(m_city.objects.size(), 0);
        for (size_t p = 0; p < pixels.size(); p += 4) {
            const unsigned id = idFromPixel(&pixels[p]);
            // IDs start at 1, hence the shift by one. Values beyond the number of objects are
            // ignored so they cannot index outside owned.
            if (id != 0 && id <= owned.size())
                ++owned[id - 1];
        }
        // Replacing the -1 marks the frame as sampled, which summary relies on when it counts such
        // frames.
        row.trulyVisible = 0;
        row.missed = 0;
        for (size_t i = 0; i < owned.size(); ++i) {
            if (owned[i] < kVisiblePixels)
                continue;
            ++row.trulyVisible;
            // Only a visible object that was not reported counts. One reported but hidden costs
            // drawing time and leaves the picture correct.
            if (!m_report.reported[i])
                ++row.missed;
        }
    }

    // Top-down map: reported objects green, culled by the frustum grey, culled by
    // occlusion red, and the camera's view in yellow.
    void drawMap(const Pose& pose, const Mat4& cameraToCellMatrix, const std::vector<unsigned char>& inFrustum,
                 const char* name) {
        // The map is square and must fit the framebuffer: 720x720 at 1280x720. Its viewport starts
        // at the lower left because readColour reads from that corner.
        const int size = std::min(m_gl.width(), m_gl.height());
        const float h = m_city.extent * 0.5f;
        // Looks straight down from 1000 above the city's middle with +z as up. The orthographic
        // half-width h then covers exactly 0 to extent on both axes.
        const Mat4 view = rigidInverse(cameraToCell({h, 1000.0f, h}, {0, -1, 0}, {0, 0, 1}));
        const Mat4 clip = orthographic(-h, h, h, -h, 1.0f, 2000.0f) * view;
        m_renderer.clear(0.1f, 0.1f, 0.12f);
        glViewport(0, 0, size, size);
        std::vector<BoxInstance> boxes{groundOf(m_city)};
        for (size_t i = 0; i < m_city.objects.size(); ++i) {
            Vec3 colour{0.5f, 0.5f, 0.5f};
            // Reported is tested first, so red is left for objects inside the view that the
            // library did not report.
            if (m_report.reported[i])
                colour = {0.2f, 0.85f, 0.3f};
            else if (inFrustum[i])
                colour = {0.9f, 0.2f, 0.2f};
            boxes.push_back(instance(m_city.objects[i].box, colour));
        }
        m_renderer.drawBoxes(boxes, clip, Renderer::Shading::Flat);
        const float reach = 150.0f;
        std::vector<LineVertex> lines;
        // The view lines are drawn at height 500, above the tallest roofs (90) and below the map's
        // camera.
        const Vec3 eye{pose.position.x, 500.0f, pose.position.z};
        for (float side : {m_frustum.left, m_frustum.right}) {
            // The frustum's side scaled from the near plane to a distance of 150: 0.342 / 0.5 *
            // 150 is about 103 to either side. The point's height is dropped, since the map shows
            // x and z.
            const Vec4 far = transform(cameraToCellMatrix, Vec3{side / kNear * reach, 0, reach});
            lines.push_back({eye, {1, 0.9f, 0.1f, 1}});
            lines.push_back({{far.x, 500.0f, far.z}, {1, 0.9f, 0.1f, 1}});
        }
        m_renderer.drawLines(lines, clip, true);
        writePng(m_options.output + "/" + name, size, size, m_gl.readColour(size, size));
        // Restores the full viewport that the square map replaced.
        m_gl.bind();
    }

    // A terminal gets one line rewritten for each frame, with trailing blanks to cover the end of
    // a longer one. Redirected output gets about ten lines: with 100 frames, those of frames 9, 19
    // and so on up to 99.
    void progress(const FrameRow& row) {
        const bool terminal = isatty(STDOUT_FILENO);
        const int every = std::max(1, m_options.frames / 10);
        if (!terminal && row.frame % every != every - 1 && row.frame != m_options.frames - 1)
            return;
        std::printf("%sframe %d/%d  in frustum %d  reported %d  queries %d  library %.2f ms%s", terminal ? "\r" : "",
                    row.frame + 1, m_options.frames, row.inFrustum, row.reported, row.queries, row.libraryMs,
                    terminal ? "   " : "\n");
        std::fflush(stdout);
    }

    const Options& m_options;
    const City& m_city;
    // Declared before the renderer, so a context is current when the renderer is constructed and
    // still exists when it is destroyed.
    GLContext m_gl;
    Renderer m_renderer;
    Kavro::Frustum m_frustum;
    Mat4 m_projection;
    std::vector<BoxInstance> m_idBoxes;
    // Filled by collect in each frame and read by the ID check and the map of that same frame, so
    // those must run before the next collect.
    FrameReport m_report;
    bool m_warnedViewer = false;
};

// Turns the -1 of an unchecked frame into a dash.
std::string cellText(int value) { return value < 0 ? "-" : std::to_string(value); }

std::string table(const std::vector<FrameRow>& rows, int objects) {
    std::string out;
    char line[256];
    // The column widths here match those of the row format below; change both together.
    std::snprintf(line, sizeof line, "%6s %8s %10s %9s %10s %7s %8s %7s %11s %8s\n", "frame", "objects", "in frustum",
                  "reported", "truly vis.", "missed", "queries", "hidden", "library ms", "GL ms");
    out += line;
    for (const FrameRow& r : rows) {
        std::snprintf(line, sizeof line, "%6d %8d %10d %9s %10s %7s %8s %7s %11.3f %8.2f\n", r.frame, objects,
                      r.inFrustum, cellText(r.reported).c_str(), cellText(r.trulyVisible).c_str(),
                      cellText(r.missed).c_str(), cellText(r.queries).c_str(), cellText(r.hidden).c_str(), r.libraryMs,
                      r.glMs);
        out += line;
    }
    return out;
}

// Means over the frames of the figures a run is compared by.
std::string summary(const std::vector<FrameRow>& rows) {
    double inFrustum = 0, drawn = 0, queries = 0, hidden = 0, library = 0, gl = 0;
    int sampled = 0, missed = 0;
    for (const FrameRow& r : rows) {
        inFrustum += r.inFrustum;
        drawn += r.reported;
        queries += r.queries;
        hidden += r.hidden;
        library += r.libraryMs;
        gl += r.glMs;
        sampled += r.trulyVisible >= 0 ? 1 : 0;
        // Unchecked frames hold -1 and must not lower the sum. This is a total over the sampled
        // frames, not a mean, so an object missed in three of them counts three times.
        missed += std::max(r.missed, 0);
    }
    // At least 1, so a run without rows divides by one and prints zeros.
    const double n = double(std::max<size_t>(rows.size(), 1));
    char line[320];
    std::snprintf(line, sizeof line,
                  "per frame: %.0f in the frustum, %.0f drawn, %.1f queries (%.1f answered hidden), library %.3f ms "
                  "(host thread), GL %.2f ms; %d truly visible objects missed in %d sampled frames\n",
                  inFrustum / n, drawn / n, queries / n, hidden / n, library / n, gl / n, missed, sampled);
    return line;
}

// Returns the process's exit code: 0 when no visible object was missed, 2 otherwise. Failures on
// the way are thrown and handled in main.
int run(const Options& options) {
    std::filesystem::create_directories(options.output);
    const City city = buildCity(options.objects, 1);
    // Creates the GL context before the library is started, so a machine that cannot provide one
    // fails early.
    Host host(options, city);
    std::printf("Kavro example host: %d objects, %d frames at %dx%d, %s culling, on %s\n", options.objects,
                options.frames, options.width, options.height,
                options.frustumOnly ? "frustum-only" : "occlusion", host.renderer().c_str());

    Kavro::QZ::Library::init(Kavro::QZ::LibraryDefs::ROW_MAJOR, nullptr);
    const std::vector<FrameRow> rows = host.fly();
    Kavro::QZ::Library::exit();

    const std::string text = table(rows, options.objects);
    std::printf("%s%s", text.c_str(), summary(rows).c_str());
    // The temporary stream is flushed and closed at the end of this statement, so the table is
    // written before the result is judged.
    std::ofstream(options.output + "/table.txt") << text;
    int missed = 0;
    for (const FrameRow& r : rows)
        missed += std::max(r.missed, 0);
    std::printf("Pictures and table.txt are in %s\n", options.output.c_str());
    if (missed > 0) {
        std::printf("FAILED: %d truly visible objects were not reported\n", missed);
        return 2;
    }
    return 0;
}

} // namespace

} // namespace KavroExample

// Exit code 1 covers rejected options and exceptions, which keeps them apart from the 2 that run
// returns for missed objects.
int main(int argc, char** argv) {
    KavroExample::Options options;
    std::string message;
    if (!KavroExample::parseOptions(argc, argv, options, message)) {
        std::fprintf(stderr, "%s\n", message.c_str());
        return 1;
    }
    try {
        return KavroExample::run(options);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "kavroExampleHost: %s\n", e.what());
        return 1;
    }
}
