// Binding precomputed data to a cell through the interface: the object map, the list of
// objects the data does not know, rejected data, id changes, duplicate ids, the list's
// upkeep and the record a request gets.
#include "kavroObjectStoreFixture.hpp"
#include "kavroPrecompQueryData.hpp"
#include "kavroPrecompScenes.hpp"

using namespace KavroTest;
using Kavro::Test::TomeBytes;
using Kavro::Test::TomeWorld;
using Kavro::Test::tomeWithIds;
using Kavro::Test::worldWithIds;

namespace {

// Keeps one public cell per test and looks at its wrapper from both sides: the wrapper's own map
// and list, and the indexes stored per object. The helpers here that change state end with sync(),
// and tests that call a handle directly must sync before they read map() or unmatched().
class PrecompWrapperTest : public ObjectStoreTest {
protected:
    void SetUp() override {
        ObjectStoreTest::SetUp();
        m_cell = publicCell();
    }

    ImpCell& imp() { return *impCellOf(m_cell); }
    PrecompWrapper& wrapper() { return imp().getPrecompWrapper(); }

    // An object in the cell, with a Tome id unless kNoTomeID.
    i32 object(u32 id, QZ::Cell* in = nullptr) {
        i32 index = create(boxModel());
        QZ::Object* o = g_objectData.object(index);
        // The cell is set before the id, so the id arrives on an object that is already a member
        // of the cell.
        o->setCell(in ? in : m_cell);
        if (id != kNoTomeID)
            o->setTomeID(id);
        sync();
        return index;
    }
    static QZ::Object* handleOf(i32 index) { return g_objectData.object(index); }
    void setTome(const Tome* tome) {
        m_cell->setTome(tome);
        sync();
    }

    // A copy of the object map: the position is the object's index in the data, the value is the
    // library's object index, and -1 marks an id that no object in the cell carries.
    std::vector<i32> map() {
        std::vector<i32> out;
        for (i32 t = 0; t < wrapper().getObjectCount(); ++t)
            out.push_back(wrapper().mapEntry(t));
        return out;
    }
    // The list, each entry checked against its object's stored position.
    std::vector<i32> unmatched() {
        std::vector<i32> out;
        for (i32 k = 0; k < wrapper().unmatchedCount(); ++k) {
            i32 index = wrapper().unmatchedEntry(k);
            // A removal that moves an entry must also update the moved object's stored position.
            // Checking it here lets each call to unmatched() catch a stale position without a
            // separate assertion.
            EXPECT_EQ(g_objectData.getUnmatchedIndex(index), k) << "object " << index;
            out.push_back(index);
        }
        return out;
    }
    // The reverse of map(): where the object sits in the data, or -1 while it is not mapped.
    static i32 tomeIndex(i32 index) { return g_objectData.getTomeObjectIndex(index); }

    QZ::Cell* m_cell = nullptr;
};

TEST_F(PrecompWrapperTest, BindingMapsIdsAndListsTheObjectsTheDataDoesNotKnow) {
    TomeBytes tome = tomeWithIds({10, 11, 12});
    // Created out of the data's order, so the map cannot match by accident: ids 10, 11 and 12 sit
    // at entries 0, 1 and 2, which gives b, d, a. Object c has no id and e has one the data lacks,
    // and both end up in the list.
    const i32 a = object(12), b = object(10), c = object(kNoTomeID), d = object(11), e = object(99);
    setTome(tome.tome());
    ASSERT_TRUE(wrapper().hasTome());
    EXPECT_EQ(map(), (std::vector<i32>{b, d, a}));
    EXPECT_EQ(unmatched(), (std::vector<i32>{c, e}));
    EXPECT_EQ(tomeIndex(a), 2);
    EXPECT_EQ(tomeIndex(b), 0);
    EXPECT_EQ(tomeIndex(c), -1);
    EXPECT_EQ(tomeIndex(e), -1);

    // Objects arriving later are matched as they come.
    const i32 f = object(kNoTomeID);
    EXPECT_EQ(unmatched(), (std::vector<i32>{c, e, f}));
    // Before this the list is c, e, f and entry 1 belongs to d. Object f takes the entry and
    // leaves the list, and d is appended in its place.
    handleOf(f)->setTomeID(11);
    sync();
    EXPECT_EQ(map()[1], f) << "the later object with id 11 owns the entry";
    EXPECT_EQ(unmatched(), (std::vector<i32>{c, e, d})) << "the displaced one is listed, never lost";
    EXPECT_EQ(tomeIndex(d), -1);

    // Unbinding forgets everything.
    setTome(nullptr);
    EXPECT_FALSE(wrapper().hasTome());
    // Covers objects that were mapped (a, b, f) as well as listed ones (c, d, e), since each group
    // keeps a different stored index that unbinding has to reset.
    for (i32 i : {a, b, c, d, e, f}) {
        EXPECT_EQ(tomeIndex(i), -1);
        EXPECT_EQ(g_objectData.getUnmatchedIndex(i), -1);
    }
}

TEST_F(PrecompWrapperTest, AlwaysVisibleObjectsAreNeitherMappedNorListed) {
    TomeBytes tome = tomeWithIds({10, 11, 12});
    const i32 a = object(12), b = object(kNoTomeID);
    // The flag is set on b before binding and on a after it, so both binding and a later flag
    // change have to leave such an object out.
    handleOf(b)->set(QZ::Object::ALWAYS_VISIBLE, true);
    setTome(tome.tome());
    handleOf(a)->set(QZ::Object::ALWAYS_VISIBLE, true);
    sync();
    EXPECT_EQ(map(), (std::vector<i32>{-1, -1, -1}));
    EXPECT_EQ(unmatched(), std::vector<i32>{});
    // Clearing the flag puts each object where its id says: a has id 12 and returns to entry 2, b
    // has no id and goes to the list.
    handleOf(a)->set(QZ::Object::ALWAYS_VISIBLE, false);
    handleOf(b)->set(QZ::Object::ALWAYS_VISIBLE, false);
    sync();
    EXPECT_EQ(map(), (std::vector<i32>{-1, -1, a}));
    EXPECT_EQ(unmatched(), (std::vector<i32>{b}));
}

TEST_F(PrecompWrapperTest, ChangingAnIdLeavesNoStaleEntry) {
    TomeBytes tome = tomeWithIds({10, 11, 12});
    const i32 a = object(10);
    setTome(tome.tome());
    struct Step {
        u32 id;
        std::vector<i32> map;
        std::vector<i32> unmatched;
    };
    // Each step starts from the state the previous one left: mapped to mapped, mapped to listed,
    // listed to mapped, and so on. An entry not cleared on the way would show up as a second a in
    // the map. The last step restores id 10 for the cell changes below.
    const Step steps[] = {
        {11, {-1, a, -1}, {}},
        {kNoTomeID, {-1, -1, -1}, {a}},
        {12, {-1, -1, a}, {}},
        {77, {-1, -1, -1}, {a}},
        {10, {a, -1, -1}, {}},
    };
    for (const Step& s : steps) {
        handleOf(a)->setTomeID(s.id);
        sync();
        EXPECT_EQ(map(), s.map) << "id " << s.id;
        EXPECT_EQ(unmatched(), s.unmatched) << "id " << s.id;
    }
    // Leaving the cell, or going, clears the entry.
    QZ::Cell* other = publicCell();
    handleOf(a)->setCell(other);
    sync();
    EXPECT_EQ(map(), (std::vector<i32>{-1, -1, -1}));
    EXPECT_EQ(tomeIndex(a), -1);
    // The object kept its id 10 while it was away, so coming back is enough to regain entry 0
    // without another setTomeID.
    handleOf(a)->setCell(m_cell);
    sync();
    EXPECT_EQ(map(), (std::vector<i32>{a, -1, -1}));
    release(a);
    EXPECT_EQ(map(), (std::vector<i32>{-1, -1, -1}));
}

TEST_F(PrecompWrapperTest, DuplicateIdsKeepEveryObjectReported) {
    TomeBytes tome = tomeWithIds({10, 11, 12});
    // Both carry id 10 but the data has one entry for it. Binding gives the entry to b, the later
    // object, and lists a, the same outcome as when a later object arrives in a bound cell.
    const i32 a = object(10), b = object(10);
    setTome(tome.tome());
    EXPECT_EQ(map()[0], b);
    EXPECT_EQ(unmatched(), (std::vector<i32>{a}));
    // Removing the object that does not own the entry keeps the owner mapped.
    release(a);
    EXPECT_EQ(map()[0], b);
    EXPECT_EQ(unmatched(), std::vector<i32>{});
    const i32 c = object(10);
    EXPECT_EQ(map()[0], c);
    EXPECT_EQ(unmatched(), (std::vector<i32>{b}));
    // The freed entry is not handed back to b, although b still has id 10. It stays at -1 and b
    // remains in the list.
    release(c);
    EXPECT_EQ(map()[0], -1);
    EXPECT_EQ(unmatched(), (std::vector<i32>{b})) << "b stays reported as unknown to the data";
}

TEST_F(PrecompWrapperTest, TheListSwapsWithItsLastEntryAndGrowsAndShrinksInSteps) {
    TomeBytes tome = tomeWithIds({10});
    setTome(tome.tome());
    std::vector<i32> objects;
    // Twelve entries need a second step of ten, hence a capacity of 20.
    for (i32 i = 0; i < 12; ++i)
        objects.push_back(object(kNoTomeID));
    EXPECT_EQ(wrapper().unmatchedCapacity(), 20);
    EXPECT_EQ(unmatched(), objects);
    // The last entry goes without moving any other.
    release(objects[11]);
    objects.pop_back();
    EXPECT_EQ(unmatched(), objects);
    // A middle entry is replaced by the last one.
    release(objects[3]);
    // Repeats the expected swap on the test's own copy: the last object takes position 3 and the
    // list gets shorter by one, so the order of the others is kept.
    objects[3] = objects.back();
    objects.pop_back();
    EXPECT_EQ(unmatched(), objects);
    // After the first release 11 entries leave nine spare and the capacity stays. The second
    // leaves 10 of 20 in use, which reaches the limit of ten spare.
    EXPECT_EQ(wrapper().unmatchedCapacity(), 10) << "ten spare entries shrink the list to its count";
    while (!objects.empty()) {
        release(objects.back());
        objects.pop_back();
    }
    EXPECT_EQ(wrapper().unmatchedCapacity(), 0);
    PrecompQueryData record;
    // Filled with a non-null pointer and a count of 5 first, so the checks below pass only if
    // getQueryData writes the empty list itself rather than leaving the record untouched.
    record.unmatched = reinterpret_cast<const i32*>(&record);
    record.unmatchedCount = 5;
    wrapper().getQueryData(record);
    EXPECT_EQ(record.unmatched, nullptr);
    EXPECT_EQ(record.unmatchedCount, 0);
}

TEST_F(PrecompWrapperTest, RebindingRebuildsTheMapAtTheNewSize) {
    TomeBytes three = tomeWithIds({10, 11, 12});
    TomeBytes two = tomeWithIds({12, 13});
    TomeBytes none = tomeWithIds({});
    const i32 a = object(12), b = object(10);
    setTome(three.tome());
    EXPECT_EQ(map(), (std::vector<i32>{b, -1, a}));
    // Object a has id 12, which moves from entry 2 to entry 0 in the new data. Id 10 is gone from
    // it, so b drops out of the map and into the list.
    setTome(two.tome());
    EXPECT_EQ(map(), (std::vector<i32>{a, -1}));
    EXPECT_EQ(unmatched(), (std::vector<i32>{b}));
    // Data with no objects still counts as bound, so both objects are now unknown to it and are
    // listed.
    setTome(none.tome());
    ASSERT_TRUE(wrapper().hasTome());
    EXPECT_EQ(map(), std::vector<i32>{});
    PrecompQueryData record;
    wrapper().getQueryData(record);
    EXPECT_NE(record.objectMap, nullptr) << "the map of data without objects still has storage";
    EXPECT_EQ(record.objectMapLength, 0);
    EXPECT_EQ(record.data, none.tome()->getData());
    EXPECT_EQ(unmatched(), (std::vector<i32>{a, b}));
}

TEST_F(PrecompWrapperTest, RejectedDataLeavesTheCellUnbound) {
    struct Case {
        const char* what;
        // Changes the world before it is built into bytes, while the next field patches the
        // finished block. A case uses one of the two and leaves the other null.
        std::function<void(TomeWorld&)> world;
        std::function<void(TomeBytes&)> bytes;
    };
    const Case cases[] = {
        {"gates", [](TomeWorld& w) { w.gateIds = {5}; }, nullptr},
        {"layout word not 1", [](TomeWorld& w) { w.word13 = 0; }, nullptr},
        {"bad magic", nullptr, [](TomeBytes& b) { b.setWord(0, 0x12340005); }},
        {"size beyond the header", nullptr, [](TomeBytes& b) { b.setWord(Runtime::TomeLayout::kSizeWord, 8); }},
        {"data block outside", nullptr,
         [](TomeBytes& b) { b.setWord(Runtime::TomeLayout::kDataWord, b.size() + 64); }},
        {"tile table outside", nullptr,
         [](TomeBytes& b) { b.setWord(Runtime::TomeLayout::kTileTableWord, 0xFFFFFFF0u); }},
    };
    TomeBytes good = tomeWithIds({10, 11, 12});
    const i32 a = object(10), b = object(kNoTomeID);
    for (const Case& c : cases) {
        TomeWorld world = worldWithIds({10, 11, 12});
        if (c.world)
            c.world(world);
        TomeBytes bytes = Kavro::Test::buildTome(world);
        if (c.bytes)
            c.bytes(bytes);
        // Valid data is bound first, so the rejection must take down an existing binding: a was
        // mapped to entry 0 and b was listed, and both indexes have to return to -1.
        setTome(good.tome());
        ASSERT_TRUE(wrapper().hasTome()) << c.what;
        setTome(bytes.tome());
        EXPECT_FALSE(wrapper().hasTome()) << c.what;
        EXPECT_EQ(tomeIndex(a), -1) << c.what;
        EXPECT_EQ(g_objectData.getUnmatchedIndex(b), -1) << c.what;
    }
    // A misaligned block is refused before anything is read.
    std::vector<u8> raw(good.size() + 32);
    // Rounds up to the next multiple of 16: an address with remainder 5 gets 11 added, and the
    // outer modulo turns 16 into 0 for one already aligned. At most 15 bytes plus the offset of 4
    // are skipped, which the 32 extra bytes cover.
    u8* aligned = raw.data() + (16 - reinterpret_cast<uintptr_t>(raw.data()) % 16) % 16;
    // The bytes are those of the data accepted above, so the address, 4 past a multiple of 16, is
    // the one thing wrong with them.
    std::memcpy(aligned + 4, good.data(), good.size());
    setTome(reinterpret_cast<const Tome*>(aligned + 4));
    EXPECT_FALSE(wrapper().hasTome());
}

} // namespace
