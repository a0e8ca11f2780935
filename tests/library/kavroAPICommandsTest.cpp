// Every exported call that writes an API command: the exact record it writes (or that it
// writes nothing), and that the worker's decoding reads that record to its last word.
#include "kavroCommandCapture.hpp"
#include "kavroHandleAccess.hpp"
#include "kavroHostMatrix.hpp"
#include "kavroLiveCounters.hpp"
#include "kavroLocalWorker.hpp"
#include "kavroMemory.hpp"
#include "kavroOBBFit.hpp"
#include "kavro.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

using namespace Kavro;
using namespace Kavro::QZ;

namespace {

// The tests make exported calls while a CommandCapture holds back the words they write, and
// compare those words with a Record put together by hand. Most go through runTable, which then
// feeds the captured words to a LocalWorker, so that the decoding is checked and the command takes
// effect for the rows after it. Handles are created before capturing starts, and capturing stops
// before they are released, because creating a camera and finishing the commands both wait for a
// barrier. The live counters then show whether the applied commands left any object behind. The
// last test runs without the library and expects null from the creates.
constexpr u32 P = kPointerWords;
const f32 kNaN = std::numeric_limits<f32>::quiet_NaN();

// The expected words of one record.
class Record {
public:
    // A record begins with its command number, and its arguments follow in the order they are
    // chained.
    explicit Record(u32 id) { m_words.push_back(id); }
    // A pointer takes one word on a 32-bit build and more on a 64-bit one, which is why fixed
    // record lengths are compared on 32-bit alone.
    Record& ptr(const void* p) {
        appendPointer(m_words, p);
        return *this;
    }
    Record& word(u32 w) {
        m_words.push_back(w);
        return *this;
    }
    Record& floats(std::initializer_list<f32> values) {
        appendFloats(m_words, values);
        return *this;
    }
    Record& floats(const f32* values, u32 count) {
        appendFloats(m_words, values, count);
        return *this;
    }
    // Seven words: six floats and then the type. Top comes before bottom here, whereas a tile is
    // written bottom first.
    Record& frustum(const Frustum& f) { return floats({f.left, f.right, f.top, f.bottom, f.near, f.far}).word(u32(f.type)); }
    // The count is written even when it is zero, and the array is then never read, so a null array
    // with no planes still gives a valid record.
    Record& planes(const Vector4* planes, int count) {
        word(u32(count));
        for (int i = 0; i < count; ++i)
            floats({planes[i].x, planes[i].y, planes[i].z, planes[i].w});
        return *this;
    }
    // Appends a second record directly behind this one, for calls or sequences that write more
    // than one command.
    Record& then(const Record& next) {
        m_words.insert(m_words.end(), next.m_words.begin(), next.m_words.end());
        return *this;
    }
    // Returns a copy, so the words outlive the temporary Record that a chain of calls is built on.
    operator Words() const { return m_words; }

private:
    Words m_words;
};

const Words kNothing;

// A null handle released the way a host does it; the sanitizers would stop the call
// itself, which is not what is tested.
__attribute__((noinline, no_sanitize("undefined"))) void releaseThroughNull() {
    // Reading the pointer through volatile hides the null from the compiler, which could otherwise
    // treat the call as undefined and remove it. Staying out of line keeps the sanitizer exemption
    // limited to this function.
    ReferenceCount* volatile none = nullptr;
    none->release();
}

Frustum makeFrustum(f32 nearDistance, f32 farDistance, i32 type) {
    Frustum f;
    f.left = -1.0f;
    f.right = 1.0f;
    f.top = 0.75f;
    f.bottom = -0.75f;
    f.near = nearDistance;
    f.far = farDistance;
    f.type = type;
    return f;
}

// Holds 0.5, 1.0 and so on up to 8.0. All sixteen values differ, so a swapped or transposed
// element shows, and all are exact in binary, so the words can be compared bit for bit.
Matrix4x4 countingMatrix() {
    Matrix4x4 m;
    for (u32 i = 0; i < 16; ++i)
        m.m[i] = f32(i + 1) * 0.5f;
    return m;
}

// The host matrix as the record carries it.
Matrix3x4 reduced(const Matrix4x4& host) {
    // The conversion itself is checked against hand-placed values in
    // ColumnMajorHostMatricesTravelTransposed.
    Matrix3x4 m;
    matrixFromHost(m, host);
    return m;
}

// One row of a table. The call and its expected words share a function because a create's record
// carries the pointer the create returns, which is known only afterwards.
struct Case {
    const char* name;
    // Makes the call and returns the words it must have written.
    std::function<Words()> call;
    // Length of the record on 32-bit x86 as the table of commands gives it; 0: not checked.
    u32 words32 = 0;
};

class APICommandsTest : public testing::Test {
protected:
    void SetUp() override {
        // The order matters: the object needs its model, and the camera comes last because its
        // barrier is what gets the queued creates applied.
        model = OBBModel::create(Vector3(0, 0, 0), Vector3(1, 1, 1));
        otherModel = OBBModel::create(Vector3(0, 0, 0), Vector3(2, 2, 2));
        object = Object::create(model);
        cell = Cell::create();
        // Runs the barrier: the creates above are applied.
        camera = Camera::create();
        ASSERT_NE(camera, nullptr);
        imp = HandleAccess::impCamera(camera);
        handle = HandleAccess::handle(object);
        // Checked after the camera is made, since the object's create is only queued until the
        // barrier.
        ASSERT_GE(HandleAccess::objectIndex(object), 0);
    }

    // Every case's call writes exactly its words, which the worker reads exactly.
    void runTable(const std::vector<Case>& cases) {
        // Rows run in order on the same handles, so a row may depend on an earlier one. The call
        // must precede the take, which would otherwise come back empty, and taking after each row
        // keeps its words apart from the next. Failures do not stop the loop, so later rows still
        // run.
        capture.start();
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            const Words expected = c.call();
            const Words written = capture.take();
            EXPECT_EQ(written, expected);
            // For example, setProperties is a command number, one pointer word and the value: 3
            // words. On 64-bit builds this comparison is skipped.
            if (c.words32 && sizeof(void*) == 4) {
                EXPECT_EQ(written.size(), c.words32);
            }
            // Dropped calls pass through here too, with no words to read. Applying the rest
            // matters beyond the length check: creates, references and releases really happen, and
            // releaseAll counts on that.
            EXPECT_TRUE(worker.apply(written)) << "the worker read a different length";
        }
        // Stopped before releaseAll, whose finishAPICommands waits on a barrier for which no
        // answer has been arranged.
        capture.stop();
    }

    // Gives back every handle the table made, and checks that the destroy paths ran.
    void releaseAll(std::initializer_list<ReferenceCount*> more = {}) {
        for (ReferenceCount* handle : more)
            handle->release();
        object->release();
        cell->release();
        camera->release();
        model->release();
        otherModel->release();
        // Releases are only queued; without this wait the counters could be read before the worker
        // has applied them.
        finishAPICommands();
        for (LiveCounter c : {kLiveCells, kLiveCameras, kLiveObjects, kLiveModels})
            EXPECT_EQ(liveCount(c), 0u) << "counter " << c;
    }

    // A member, so it exists before SetUp makes the first handle: creates return null while the
    // library is not initialised.
    CommandCapture capture;
    LocalWorker worker;
    OBBModel* model = nullptr;
    OBBModel* otherModel = nullptr;
    Object* object = nullptr;
    Cell* cell = nullptr;
    Camera* camera = nullptr;
    // Camera setters write this internal pointer, not the public one.
    ImpCamera* imp = nullptr;
    // Object setters write this handle, while addReference, release and setUserPointer write the
    // object's own pointer.
    ObjectHandle* handle = nullptr;
};

TEST_F(APICommandsTest, CameraRecords) {
    // One plane more than the 32 that setCullPlanes accepts. The planes after the third are zero,
    // which is enough since only the count decides.
    const Vector4 planes[33] = {{1, 0, 0, 2}, {0, 1, 0, 3}, {0, 0, 1, -4}};
    // Again one above the limit, here 16. The four numbers of a tile always differ, such as 10,
    // 21, 17 and 29 for tile 1, so fields written in the wrong order are noticed.
    Tile tiles[17];
    for (int i = 0; i < 17; ++i)
        tiles[i] = Tile{10 * i, 20 * i + 1, 10 * i + 7, 20 * i + 9};
    const Frustum plain = makeFrustum(1, 100, 0);
    const Matrix4x4 m = countingMatrix();

    // For type 0, near and far are clamped first and then compared, and the record is sent only if
    // far is greater than near. With near 1 and far NaN, far becomes 1e-10, which is below 1, so
    // nothing is written. Type 1 skips the clamp but not the comparison, which a NaN always fails.
    auto frustumCase = [&](const char* name, Frustum given, bool sent, f32 nearSent, f32 farSent) {
        // Captured by value, because the row runs long after this helper has returned and its
        // parameters are gone.
        return Case{name, [=, this] {
                        camera->setFrustum(given);
                        Frustum f = given;
                        f.near = nearSent;
                        f.far = farSent;
                        return sent ? Words(Record(6).ptr(imp).frustum(f)) : kNothing;
                    }};
    };
    // The last word is 1 for CELL_SPACE. On 32-bit the length is command, pointer, count, four
    // words a plane and the space: 16 words for three planes, 132 for 32.
    auto planesCase = [&](const char* name, const Vector4* given, int count, bool sent) {
        return Case{name, [=, this] {
                        camera->setCullPlanes(given, count, Camera::CELL_SPACE);
                        return sent ? Words(Record(7).ptr(imp).planes(given, count).word(1)) : kNothing;
                    },
                    sent ? 3 + 4 * u32(count) + 1 : 0};
    };
    // Differs from the two separate calls: at most 26 planes are accepted instead of 32, and a
    // range that is empty after clamping is still sent. Near 0 and far -5 both become 1e-10 and
    // are written that way. The last word is 0 for CAMERA_SPACE.
    auto bothCase = [&](const char* name, Frustum given, f32 nearSent, f32 farSent, const Vector4* p, int count,
                        bool sent) {
        return Case{name, [=, this] {
                        camera->setFrustumAndCullPlanes(given, p, count, Camera::CAMERA_SPACE);
                        Frustum f = given;
                        f.near = nearSent;
                        f.far = farSent;
                        return sent ? Words(Record(8).ptr(imp).frustum(f).planes(p, count).word(0)) : kNothing;
                    },
                    sent ? 10 + 4 * u32(count) + 1 : 0};
    };
    // Command, pointer and count come to 3 words on 32-bit, plus four a tile: 11 words for two
    // tiles, 67 for 16.
    auto tilesCase = [&](const char* name, const Tile* given, int count, bool sent) {
        return Case{name, [=, this] {
                        camera->setTilingScenario(given, count);
                        if (!sent)
                            return kNothing;
                        Record r(12);
                        r.ptr(imp).word(u32(count));
                        for (int i = 0; i < count; ++i)
                            r.word(u32(given[i].bottom)).word(u32(given[i].top)).word(u32(given[i].left)).word(u32(given[i].right));
                        return Words(r);
                    },
                    sent ? 2 + 4 * u32(count) + 1 : 0};
    };

    // resolveVisibility has to stay the last row: a record applied after it would make the worker
    // finish the request, and the pending count checked below would be 0.
    runTable({
        {"setProperties", [&] { camera->setProperties(0xA0); return Words(Record(3).ptr(imp).word(0xA0)); }, 3},
        {"setBitmask", [&] { camera->setBitmask(0xF0F0F0F0); return Words(Record(4).ptr(imp).word(0xF0F0F0F0)); }, 3},
        {"setCell", [&] { camera->setCell(cell); return Words(Record(5).ptr(imp).ptr(cell)); }, 1 + 2},
        {"setCell null", [&] { camera->setCell(nullptr); return Words(Record(5).ptr(imp).ptr(nullptr)); }},
        frustumCase("frustum unchanged", plain, true, 1, 100),
        frustumCase("near 0 becomes 1e-10", makeFrustum(0, 100, 0), true, 1e-10f, 100),
        frustumCase("negative near becomes 1e-10", makeFrustum(-3, 100, 0), true, 1e-10f, 100),
        frustumCase("NaN near becomes 1e-10", makeFrustum(kNaN, 100, 0), true, 1e-10f, 100),
        frustumCase("far above 1e20 becomes 1e20", makeFrustum(1, 1e30f, 0), true, 1, 1e20f),
        frustumCase("far equal to near is dropped", makeFrustum(5, 5, 0), false, 0, 0),
        frustumCase("far below near is dropped", makeFrustum(5, 4, 0), false, 0, 0),
        frustumCase("both above 1e20 meet at 1e20 and are dropped", makeFrustum(2e20f, 3e20f, 0), false, 0, 0),
        frustumCase("NaN far becomes 1e-10 and is dropped", makeFrustum(1, kNaN, 0), false, 0, 0),
        frustumCase("type 1 is not clamped", makeFrustum(-10, 10, 1), true, -10, 10),
        frustumCase("type 1 with NaN near is dropped", makeFrustum(kNaN, 10, 1), false, 0, 0),
        planesCase("no planes", planes, 0, true),
        planesCase("no planes, null array", nullptr, 0, true),
        planesCase("three planes", planes, 3, true),
        planesCase("32 planes", planes, 32, true),
        planesCase("33 planes are dropped", planes, 33, false),
        planesCase("-1 planes are dropped", planes, -1, false),
        planesCase("null planes with a count are dropped", nullptr, 1, false),
        bothCase("frustum and planes", plain, 1, 100, planes, 3, true),
        bothCase("far below near is still sent, clamped", makeFrustum(0, -5, 0), 1e-10f, 1e-10f, planes, 0, true),
        bothCase("26 planes", plain, 1, 100, planes, 26, true),
        bothCase("27 planes are dropped", plain, 1, 100, planes, 27, false),
        bothCase("-1 planes are dropped", plain, 1, 100, planes, -1, false),
        bothCase("null planes with a count are dropped", plain, 1, 100, nullptr, 2, false),
        tilesCase("no tiles", tiles, 0, true),
        tilesCase("two tiles", tiles, 2, true),
        tilesCase("16 tiles", tiles, 16, true),
        tilesCase("17 tiles are dropped", tiles, 17, false),
        tilesCase("-1 tiles are dropped", tiles, -1, false),
        tilesCase("null tiles with a count are dropped", nullptr, 1, false),
        {"setCameraToCellMatrix",
         [&] {
             camera->setCameraToCellMatrix(m);
             return Words(Record(19).ptr(imp).floats(reduced(m).m, 12));
         },
         14},
        {"resolveVisibility", [&] { camera->resolveVisibility(); return Words(Record(1).ptr(imp)); }, 2},
    });
    // The request command leaves the worker waiting for the traversal.
    EXPECT_EQ(worker.context().pendingRequests, 1u);
    releaseAll();
}

TEST_F(APICommandsTest, ObjectRecords) {
    const Matrix4x4 m = countingMatrix();
    // Takes a plain int, so that values outside the enumeration, such as 3 and -1, can be passed
    // through the cast.
    auto propertyCase = [&](const char* name, int property, bool value, bool sent) {
        return Case{name, [=, this] {
                        object->set(Object::Property(property), value);
                        return sent ? Words(Record(16).ptr(handle).word(u32(property)).word(value ? 1 : 0)) : kNothing;
                    },
                    sent ? 4u : 0u};
    };
    // Same approach for the cost, where 0 to 2 are accepted and the values on either side are
    // dropped.
    auto costCase = [&](const char* name, int cost, bool sent) {
        return Case{name, [=, this] {
                        object->setRenderCost(Object::RenderCost(cost));
                        return sent ? Words(Record(17).ptr(handle).word(u32(cost))) : kNothing;
                    },
                    sent ? 3u : 0u};
    };
    // The rows leave the object on otherModel and in no cell, so releaseAll also shows that
    // changing the model gave back the reference to the first one.
    runTable({
        {"setObjectToCellMatrix",
         [&] {
             object->setObjectToCellMatrix(m);
             return Words(Record(0).ptr(handle).floats(reduced(m).m, 12));
         },
         14},
        {"setCell", [&] { object->setCell(cell); return Words(Record(14).ptr(handle).ptr(cell)); }, 3},
        {"setCell null", [&] { object->setCell(nullptr); return Words(Record(14).ptr(handle).ptr(nullptr)); }},
        {"setModel", [&] { object->setModel(otherModel); return Words(Record(15).ptr(handle).ptr(otherModel)); }, 3},
        {"setModel null is dropped", [&] { object->setModel(nullptr); return kNothing; }},
        propertyCase("enabled", Object::ENABLED, false, true),
        propertyCase("always visible", Object::ALWAYS_VISIBLE, true, true),
        propertyCase("occluder", Object::OCCLUDER, true, true),
        propertyCase("property 3 is dropped", 3, true, false),
        propertyCase("property -1 is dropped", -1, true, false),
        costCase("cost 0", 0, true),
        costCase("cost 2", 2, true),
        costCase("cost 3 is dropped", 3, false),
        costCase("cost -1 is dropped", -1, false),
        {"setCullDistance",
         [&] {
             object->setCullDistance(0.0f, 100.0f);
             return Words(Record(26).ptr(handle).floats({0.0f, 100.0f}));
         },
         4},
        {"setBitmask", [&] { object->setBitmask(0x12345678); return Words(Record(27).ptr(handle).word(0x12345678)); }, 3},
        {"setTomeID", [&] { object->setTomeID(77); return Words(Record(34).ptr(handle).word(77)); }, 3},
    });
    releaseAll();
}

// The matrix record right after a request, already in the worker's buffer with it, waits
// for that request's traversal, as every record does, before it is applied.
TEST_F(APICommandsTest, MatrixRecordWaitsForTheRequestBeforeIt) {
    capture.start();
    camera->resolveVisibility();
    object->setObjectToCellMatrix(countingMatrix());
    // Taken once after both calls, so the worker gets the two records in a single piece.
    const Words written = capture.take();
    capture.stop();
    EXPECT_TRUE(worker.apply(written));
    // A request with nothing behind it leaves this at 1, as CameraRecords checks. Zero means the
    // matrix record made the worker finish the traversal first.
    EXPECT_EQ(worker.context().pendingRequests, 0u) << "the matrix record was applied during the traversal";
    releaseAll();
}

TEST_F(APICommandsTest, ReferenceAndCreateRecords) {
    const Vector3 points[3] = {{0, 0, 0}, {1, 2, 3}, {-1, 5, 2}};
    // The worker reads the block it binds: a zeroed one, which it refuses.
    alignas(16) static const u8 zeroedTome[64] = {};
    const Tome* tome = reinterpret_cast<const Tome*>(zeroedTome);
    int user = 0;
    // Kept outside the rows, which assign them by reference, so that they can be checked and
    // released after the table has run.
    Object* newObject = nullptr;
    Cell* newCell = nullptr;
    OBBModel* boxModel = nullptr;
    OBBModel* matrixModel = nullptr;
    OBBModel* fittedModel = nullptr;
    Camera* newCamera = nullptr;
    const Matrix4x4 m = countingMatrix();

    // addReference and release form a pair and must both stay: without the release, the object
    // would survive releaseAll.
    runTable({
        {"addReference", [&] { object->addReference(); return Words(Record(24).ptr(object)); }, 2},
        {"release", [&] { object->release(); return Words(Record(23).ptr(object)); }, 2},
        {"release of null is dropped",
         [&] {
             releaseThroughNull();
             return kNothing;
         }},
        {"setUserPointer on an object",
         [&] {
             object->setUserPointer(&user);
             return Words(Record(25).ptr(object).ptr(&user));
         },
         3},
        {"setUserPointer on a camera",
         [&] {
             camera->setUserPointer(&user);
             // The cast matters because ptr takes a void pointer: a Camera passed directly would
             // give its own address, without any adjustment to its ReferenceCount base.
             return Words(Record(25).ptr(static_cast<ReferenceCount*>(camera)).ptr(&user));
         }},
        {"Object::create",
         [&] {
             newObject = Object::create(model);
             return Words(Record(28).ptr(model).ptr(newObject));
         },
         3},
        {"Object::create of null is dropped",
         [&] {
             EXPECT_EQ(Object::create(nullptr), nullptr);
             return kNothing;
         }},
        {"Cell::create",
         [&] {
             newCell = Cell::create();
             return Words(Record(29).ptr(newCell));
         },
         2},
        {"OBBModel::create from a box",
         [&] {
             boxModel = OBBModel::create(Vector3(0, 0, 0), Vector3(2, 4, 6));
             // The box becomes three rows of four, with half the size on the diagonal and the
             // centre in the last column. From (0,0,0) to (2,4,6), both are 1, 2 and 3.
             return Words(Record(30).floats({1, 0, 0, 1, 0, 2, 0, 2, 0, 0, 3, 3}).ptr(boxModel));
         },
         14},
        {"OBBModel::create from a matrix",
         [&] {
             matrixModel = OBBModel::create(m);
             return Words(Record(30).floats(reduced(m).m, 12).ptr(matrixModel));
         }},
        {"OBBModel::create from points",
         [&] {
             fittedModel = OBBModel::create(points, 3);
             // The expected box comes from the same fit over the same points, so the comparison
             // needs fitOBB to give identical bits each time.
             Matrix3x4 box = Matrix3x4::identity();
             fitOBB(box, points, 3);
             return Words(Record(31).floats(box.m, 12).ptr(fittedModel));
         },
         14},
        {"OBBModel::create from no points is dropped",
         [&] {
             // Three ways of having no points: a zero count, a negative count, and a null array
             // whose count claims five.
             EXPECT_EQ(OBBModel::create(points, 0), nullptr);
             EXPECT_EQ(OBBModel::create(points, -1), nullptr);
             EXPECT_EQ(OBBModel::create(nullptr, 5), nullptr);
             return kNothing;
         }},
        {"Cell::setTome waits for a barrier",
         [&] {
             // Arranged before the call, because setTome itself waits for the barrier and would
             // not return to let an answer be set up afterwards.
             capture.answerBarrier();
             cell->setTome(tome);
             return Words(Record(35).ptr(impCellOf(cell)).ptr(tome).then(Record(22)));
         },
         3 + 1},
        {"Camera::create writes only a barrier",
         [&] {
             capture.answerBarrier();
             newCamera = Camera::create();
             return Words(Record(22));
         }},
    });
    // One reply for each barrier record applied, from setTome and from Camera::create.
    EXPECT_EQ(worker.replies(), 2u);
    ASSERT_NE(newObject, nullptr);
    EXPECT_GE(HandleAccess::objectIndex(newObject), 0);
    // The record carries a half size of 3, as written above, yet the model holds 3.03: the box is
    // enlarged when the create is applied, not by the calling thread.
    EXPECT_FLOAT_EQ(impModelOf(boxModel)->getBox()(2, 2), 3.03f);
    releaseAll({newObject, newCell, boxModel, matrixModel, fittedModel, newCamera});
}

TEST_F(APICommandsTest, OnlyTheRequestAndTheBarrierFlush) {
    // What is captured in this test is never applied. That does not upset the counters in
    // releaseAll, since none of these calls creates anything or changes a reference.
    capture.start();
    camera->setBitmask(1);
    object->setBitmask(2);
    // takePublished returns only what has been flushed. The take that follows finds both setter
    // records, so they were written and merely not handed over yet.
    EXPECT_TRUE(capture.takePublished().empty()) << "a setter flushed";
    EXPECT_EQ(capture.take(), Words(Record(4).ptr(imp).word(1).then(Record(27).ptr(handle).word(2))));
    camera->resolveVisibility();
    EXPECT_EQ(capture.takePublished(), Words(Record(1).ptr(imp)));
    // finishAPICommands blocks until its barrier is answered, so the answer is set up first.
    capture.answerBarrier();
    finishAPICommands();
    EXPECT_EQ(capture.takePublished(), Words(Record(22)));
    capture.stop();
    releaseAll();
}

TEST(APICommandMatrices, ColumnMajorHostMatricesTravelTransposed) {
    CommandCapture capture(LibraryDefs::COLUMN_MAJOR);
    // Made before capturing starts, so these creates do reach the worker, and the camera's barrier
    // has them applied.
    OBBModel* unit = OBBModel::create(Vector3(0, 0, 0), Vector3(1, 1, 1));
    Object* object = Object::create(unit);
    Camera* camera = Camera::create();
    const Matrix4x4 m = countingMatrix();
    // Transposed by hand instead of through reduced, so the layout is checked independently. The
    // first row becomes 0.5, 2.5, 4.5, 6.5, from elements 0, 4, 8 and 12; elements 3, 7, 11 and 15
    // are not sent.
    f32 rows[12];
    for (u32 row = 0; row < 3; ++row)
        for (u32 column = 0; column < 4; ++column)
            rows[row * 4 + column] = m.m[column * 4 + row];

    capture.start();
    object->setObjectToCellMatrix(m);
    camera->setCameraToCellMatrix(m);
    OBBModel* model = OBBModel::create(m);
    EXPECT_EQ(capture.take(), Words(Record(0)
                                        .ptr(HandleAccess::handle(object))
                                        .floats(rows, 12)
                                        .then(Record(19).ptr(HandleAccess::impCamera(camera)).floats(rows, 12))
                                        .then(Record(30).floats(rows, 12).ptr(model))));
    capture.stop();
    // Its create never reached the worker: only the block is there to give back.
    deallocate(model);
    object->release();
    unit->release();
    camera->release();
    finishAPICommands();
    EXPECT_EQ(liveCount(kLiveModels), 0u);
}

TEST(APICommandsWithoutLibrary, CreatesReturnNullAndNothingIsAllocated) {
    // Its address is not null but is no model either, so Object::create has to notice the missing
    // library before it touches the model.
    int notAModel = 0;
    const Vector3 point(1, 2, 3);
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round == 0 ? "before init" : "after exit");
        // Read anew in each round, so that allocations made by the init and exit in between are
        // not counted against the creates.
        const u32 allocations = g_allocCount.load();
        EXPECT_EQ(Camera::create(), nullptr);
        EXPECT_EQ(Cell::create(), nullptr);
        EXPECT_EQ(Object::create(reinterpret_cast<Model*>(&notAModel)), nullptr);
        EXPECT_EQ(OBBModel::create(Vector3(0, 0, 0), Vector3(1, 1, 1)), nullptr);
        EXPECT_EQ(OBBModel::create(Matrix4x4()), nullptr);
        EXPECT_EQ(OBBModel::create(&point, 1), nullptr);
        EXPECT_EQ(g_allocCount.load(), allocations);
        // Run at the end of the first round, this pair puts the second round in the state after
        // exit.
        Library::init(LibraryDefs::ROW_MAJOR, nullptr);
        Library::exit();
    }
}

} // namespace
