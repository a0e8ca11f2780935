// A host that refuses memory never crashes the library: a scene is built, changed, asked
// for visibility and released again while the host refuses its Nth chunk request, or
// every request from the Nth on, for every N up to the requests the scene makes. The
// requests walk the cells' databases, the host's commander issues and answers queries, and
// one cell has precomputed data bound. Each run ends with every byte back with the host,
// and the library works again after a fresh init with a willing host.
#include "kavro.hpp"
#include "kavroPrecompScenes.hpp"
#include "kavroMemory.hpp"
#include "kavroWrapper.hpp"
#include "kavroWatchdog.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

using namespace Kavro;
using namespace Kavro::QZ;

namespace {

// Host memory over malloc that refuses one request, or every request from one on, and
// keeps what it has handed out so that the test can see it all come back.
class RefusingHost : public LibraryDefs::SystemServices {
public:
    enum Mode { kNone, kOnlyOne, kFromOneOn };

    RefusingHost(Mode mode, u32 refused) : m_mode(mode), m_refused(refused) {}

    void* allocateMemory(unsigned int bytes) override {
        std::lock_guard lock(m_mutex);
        const u32 call = ++m_calls;
        if ((m_mode == kOnlyOne && call == m_refused) || (m_mode == kFromOneOn && call >= m_refused))
            return nullptr;
        void* block = std::malloc(bytes);
        if (block)
            m_live[block] = bytes;
        return block;
    }
    void releaseMemory(void* block) override {
        std::lock_guard lock(m_mutex);
        if (m_live.erase(block) == 0)
            ADD_FAILURE() << "releaseMemory of a block this host did not give out";
        std::free(block);
    }
    void error(const char* message) override {
        std::lock_guard lock(m_mutex);
        m_errors.emplace_back(message);
    }

    // From now on every request is refused, or none is.
    void refuse(bool on) {
        std::lock_guard lock(m_mutex);
        m_mode = on ? kFromOneOn : kNone;
        m_refused = m_calls + 1;
    }

    u32 calls() const { return m_calls; }
    size_t liveBlocks() {
        std::lock_guard lock(m_mutex);
        return m_live.size();
    }

private:
    Mode m_mode;
    u32 m_refused;
    std::mutex m_mutex;
    u32 m_calls = 0;
    std::map<void*, size_t> m_live;
    std::vector<std::string> m_errors;
};

// Query objects for the commander: the addresses of a private array.
class QueryObjects : public LibraryDefs::GraphicsServices {
public:
    void* allocateQueryObject() override { return m_handedOut < kCount ? &m_tokens[m_handedOut++] : nullptr; }
    void releaseQueryObject(void*) override {}

private:
    static constexpr int kCount = 64;
    char m_tokens[kCount] = {};
    int m_handedOut = 0;
};

// A host commander that answers every query as soon as it is asked, hidden and visible in
// turn, and counts the objects it is told to draw.
class AnsweringCommander : public Commander {
public:
    explicit AnsweringCommander(QueryObjects* objects) : Commander(objects) {}

    void command(Command code) override {
        if (code == VISIBLE_OBJECTS) {
            reported += getDataCount();
            for (int i = 0; drawn && i < getDataCount(); ++i)
                drawn->insert(getObjectData(i)->getUserPointer());
        }
        if (code != QUERY_RESULTS)
            return;
        for (int i = 0; i < getDataCount(); ++i)
            getOcclusionQueryResultData(i)->setResult((m_answers++ % 2) ? 7 : 0);
    }

    int reported = 0;
    // The user pointers of the objects drawn, when a test asks for them.
    std::set<void*>* drawn = nullptr;

private:
    int m_answers = 0;
};

Matrix4x4 translation(float x, float y, float z) {
    Matrix4x4 m;
    m[0] = m[5] = m[10] = m[15] = 1.0f;
    m[3] = x;
    m[7] = y;
    m[11] = z;
    return m;
}

// What a scene got from its creates.
struct Made {
    size_t cells = 0;
    size_t models = 0;
    size_t objects = 0;
    bool camera = false;
    float liveObjects = 0;
    int reported = 0;
    int reportedOverData = 0;
};

// Properties of the cameras: occlusion queries; the same without waiting for their answers;
// and, over the precomputed data, its filter in turn with the precomputed-only mode.
constexpr unsigned int kOcclusion = 0x3;
constexpr unsigned int kNoWait = 0x7;
constexpr unsigned int kPrecompFilter = 0x13;
constexpr unsigned int kPrecompOnly = 0x403;
constexpr int kTomeObjects = 8;

// Builds and releases a scene through the interface, checking only what a host would: a
// create may give null.
Made runScene(int objectCount, int frames) {
    std::vector<Cell*> cells;
    for (int c = 0; c < 2; ++c)
        if (Cell* cell = Cell::create())
            cells.push_back(cell);
    // A third cell with precomputed data that knows some of its objects.
    Kavro::Test::TomeBytes tome = Kavro::Test::tomeWithObjects(kTomeObjects);
    Cell* tomeCell = Cell::create();
    if (tomeCell)
        tomeCell->setTome(tome.tome());
    std::vector<Model*> models;
    if (OBBModel* box = OBBModel::create(Vector3(0, 0, 0), Vector3(1, 2, 1)))
        models.push_back(box);
    const Vector3 points[] = {{0, 0, 0}, {3, 0, 0}, {0, 1, 0}, {0, 0, 2}, {3, 1, 2}, {1, 1, 1}};
    if (OBBModel* fitted = OBBModel::create(points, 6))
        models.push_back(fitted);
    // One camera before the objects, so that its history grows with them, one after.
    Camera* early = Camera::create();
    std::vector<Object*> objects;
    if (!models.empty()) {
        for (int i = 0; i < objectCount; ++i) {
            Object* object = Object::create(models[size_t(i) % models.size()]);
            if (!object)
                continue;
            object->setObjectToCellMatrix(translation(float(i % 40) * 3, float(i / 40) * 3, 0));
            // A few in the cells' unbounded nodes.
            if (i % 97 == 0)
                object->set(Object::ALWAYS_VISIBLE, true);
            if (!cells.empty())
                object->setCell(cells[size_t(i) % cells.size()]);
            objects.push_back(object);
        }
    }
    std::vector<Object*> tomeObjects;
    for (int i = 0; i < 2 * kTomeObjects && !models.empty(); ++i) {
        Object* object = Object::create(models[0]);
        if (!object)
            continue;
        object->setObjectToCellMatrix(translation(float(i % 4) * 2, float(i / 4) * 2, 3));
        if (i % 2 == 0)
            object->setTomeID(1000 + unsigned(i / 2));
        object->setCell(tomeCell);
        tomeObjects.push_back(object);
    }
    Camera* camera = Camera::create();
    if (camera && !cells.empty())
        camera->setCell(cells[0]);
    if (early && cells.size() > 1)
        early->setCell(cells[1]);
    Camera* precomp = Camera::create();
    if (precomp)
        precomp->setCell(tomeCell);
    // Every camera looks along +z over the objects, from in front of them.
    const Frustum frustum{-1, 1, 1, -1, 1, 1000, 0};
    for (Camera* c : {early, camera, precomp}) {
        if (!c)
            continue;
        c->setFrustum(frustum);
        c->setCameraToCellMatrix(translation(40, 20, -30));
    }
    if (early)
        early->setProperties(kNoWait);
    if (camera)
        camera->setProperties(kOcclusion);
    if (precomp)
        precomp->setCameraToCellMatrix(translation(7, 5, -2));
    QueryObjects queryObjects;
    AnsweringCommander commander(&queryObjects);
    AnsweringCommander precompCommander(nullptr);
    for (int f = 0; f < frames; ++f) {
        for (size_t k = size_t(f); k < objects.size(); k += 7)
            objects[k]->setObjectToCellMatrix(translation(float(k % 40) * 3 + float(f), float(k / 40) * 3, 1));
        if (f == 1 && !objects.empty())
            objects[0]->setObjectToCellMatrix(translation(1e30f, 0, 0));
        if (f == 2 && !objects.empty() && cells.size() > 1)
            objects[1]->setCell(cells[1]);
        if (precomp)
            precomp->setProperties(f % 2 ? kPrecompOnly : kPrecompFilter);
        // One commander with query objects for two cameras, one without any for the
        // camera over the precomputed data.
        for (Camera* c : {early, camera, precomp}) {
            if (c) {
                c->resolveVisibility();
                c->processVisibility(c == precomp ? &precompCommander : &commander);
            }
        }
    }
    Library::textCommand(nullptr, "finish_api_commands");
    const Made made{cells.size() + (tomeCell ? 1 : 0),
                    models.size(),
                    objects.size() + tomeObjects.size(),
                    camera != nullptr && early != nullptr && precomp != nullptr,
                    Library::getStatistic(LibraryDefs::STAT_LIVEOBJECTS),
                    commander.reported,
                    precompCommander.reported};
    for (Object* o : objects)
        o->release();
    for (Object* o : tomeObjects)
        o->release();
    for (Model* m : models)
        m->release();
    for (Camera* c : {early, camera, precomp})
        if (c)
            c->release();
    for (Cell* c : cells)
        c->release();
    if (tomeCell) {
        tomeCell->setTome(nullptr);
        tomeCell->release();
    }
    Library::textCommand(nullptr, "finish_api_commands");
    return made;
}

// One init, scene and exit on the host. An init that the host's refusals undo leaves the
// library uninitialised, and every create gives null.
Made runCycle(RefusingHost& host, int objectCount, int frames) {
    Library::init(LibraryDefs::ROW_MAJOR, &host);
    const bool initialised = g_libraryInitialized.load() != 0;
    const Made made = runScene(objectCount, frames);
    if (!initialised) {
        EXPECT_EQ(made.cells + made.models + made.objects, 0u);
        EXPECT_FALSE(made.camera);
    }
    Library::exit();
    return made;
}

constexpr int kObjects = 5000;
constexpr int kFrames = 4;

TEST(RefusedMemory, EveryRefusalOfInitSceneAndExitIsSurvived) {
    KavroTest::Watchdog watchdog("the refused-memory runs", std::chrono::seconds(240));
    RefusingHost counting(RefusingHost::kNone, 0);
    runCycle(counting, kObjects, kFrames);
    const u32 requests = counting.calls();
    ASSERT_EQ(counting.liveBlocks(), 0u);
    ASSERT_GT(requests, 1u);

    for (RefusingHost::Mode mode : {RefusingHost::kOnlyOne, RefusingHost::kFromOneOn}) {
        for (u32 n = 1; n <= requests + 1; ++n) {
            SCOPED_TRACE(testing::Message() << (mode == RefusingHost::kOnlyOne ? "only request " : "every request from ")
                                            << n << " of " << requests << " refused");
            RefusingHost host(mode, n);
            runCycle(host, kObjects, kFrames);
            ASSERT_EQ(host.liveBlocks(), 0u) << "host memory not given back";
            // The library is whole again with a willing host.
            RefusingHost willing(RefusingHost::kNone, 0);
            const Made made = runCycle(willing, 20, 1);
            ASSERT_EQ(willing.liveBlocks(), 0u);
            ASSERT_EQ(made.cells, 3u);
            ASSERT_EQ(made.models, 2u);
            ASSERT_EQ(made.objects, 20u + 2 * kTomeObjects);
            ASSERT_TRUE(made.camera);
            ASSERT_EQ(made.liveObjects, 20.0f + 2 * kTomeObjects);
            ASSERT_GT(made.reported, 0) << "the host's commander drew nothing";
            ASSERT_GT(made.reportedOverData, 0) << "nothing drawn in the cell with precomputed data";
        }
    }
}

// Objects put into a cell while the library has no memory left get no place in the
// cell's database; they are reported visible all the same, in the walk of every kind of
// camera, until a later request can place them. A commander made meanwhile draws them
// once memory is back.
TEST(RefusedMemory, ObjectsTheDatabaseCannotPlaceAreStillReported) {
    KavroTest::Watchdog watchdog("the unplaced objects", std::chrono::seconds(60));
    RefusingHost host(RefusingHost::kNone, 0);
    Library::init(LibraryDefs::ROW_MAJOR, &host);
    Cell* cell = Cell::create();
    OBBModel* model = OBBModel::create(Vector3(0, 0, 0), Vector3(1, 1, 1));
    ASSERT_TRUE(cell && model);
    // More late objects than a chunk of database instances holds, some always visible.
    constexpr int kPlaced = 50;
    constexpr int kLate = 700;
    std::vector<Object*> objects;
    std::vector<int> tags(kPlaced + kLate);
    for (int i = 0; i < kPlaced + kLate; ++i) {
        Object* object = Object::create(model);
        ASSERT_NE(object, nullptr);
        object->setUserPointer(&tags[size_t(i)]);
        object->setObjectToCellMatrix(translation(float(i % 30) * 2, float(i / 30) * 2, 0));
        if (i >= kPlaced && i % 50 == 0)
            object->set(Object::ALWAYS_VISIBLE, true);
        if (i < kPlaced)
            object->setCell(cell);
        objects.push_back(object);
    }
    const Frustum frustum{-1, 1, 1, -1, 1, 1000, 0};
    std::vector<Camera*> cameras;
    for (unsigned int properties : {0u, kOcclusion, kNoWait}) {
        Camera* camera = Camera::create();
        ASSERT_NE(camera, nullptr);
        camera->setCell(cell);
        camera->setFrustum(frustum);
        camera->setCameraToCellMatrix(translation(30, 25, -80));
        camera->setProperties(properties);
        cameras.push_back(camera);
    }
    // The host's commanders, made while it still gives memory.
    QueryObjects queryObjects;
    std::vector<std::unique_ptr<AnsweringCommander>> commanders;
    for (size_t c = 0; c < cameras.size(); ++c)
        commanders.push_back(std::make_unique<AnsweringCommander>(&queryObjects));
    // Each camera's objects drawn in one frame.
    auto frame = [&] {
        std::vector<std::set<void*>> drawn(cameras.size());
        for (size_t c = 0; c < cameras.size(); ++c) {
            commanders[c]->drawn = &drawn[c];
            cameras[c]->resolveVisibility();
            cameras[c]->processVisibility(commanders[c].get());
            commanders[c]->drawn = nullptr;
        }
        return drawn;
    };
    auto expectAllDrawn = [&](const char* when, int count) {
        const std::vector<std::set<void*>> drawn = frame();
        for (size_t c = 0; c < cameras.size(); ++c)
            for (int i = 0; i < count; ++i)
                EXPECT_TRUE(drawn[c].count(&tags[size_t(i)])) << when << ": object " << i << ", camera " << c;
    };
    // Two frames first, so that the cameras start from a history. In this flat scene
    // nothing hides anything; objects that were seen are queried again only now and then,
    // so the commanders' hidden answers cull none of them within the test.
    frame();
    frame();
    Library::textCommand(nullptr, "finish_api_commands");

    // The host refuses, and the library's heap has nothing left either.
    host.refuse(true);
    std::vector<void*> taken;
    for (size_t size : {size_t(65536), size_t(4096), size_t(256), size_t(16)})
        while (void* block = Kavro::allocate(size, "test: the heap's last blocks"))
            taken.push_back(block);
    for (int i = kPlaced; i < kPlaced + kLate; ++i)
        objects[size_t(i)]->setCell(cell);
    for (int f = 0; f < 3; ++f)
        expectAllDrawn("while refused", kPlaced + kLate);
    // A commander made now gets no implementation; it is built at its first use after.
    auto madeWhileRefused = std::make_unique<AnsweringCommander>(&queryObjects);

    for (void* block : taken)
        Kavro::deallocate(block);
    host.refuse(false);
    commanders[0] = std::move(madeWhileRefused);
    for (int f = 0; f < 3; ++f)
        expectAllDrawn("placed again", kPlaced + kLate);

    for (Camera* camera : cameras)
        camera->release();
    commanders.clear();
    for (Object* object : objects)
        object->release();
    model->release();
    cell->release();
    Library::exit();
    EXPECT_EQ(host.liveBlocks(), 0u);
}

} // namespace
