// Random scene changes through the exported interface over two cells (objects created,
// moved, jumped, given invalid matrices, moved between cells, disabled, made always
// visible, released), applied by the API worker, with the invariant check of both cells'
// databases after each request.
#pragma once

#include "kavroDatabaseChecker.hpp"
#include "kavroObjectStoreFixture.hpp"

#include "kavroRandom.hpp"

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace KavroTest {

// Drives two cells with a seeded, weighted mix of object changes. step() only issues interface
// calls and notes each object's matrix and flags in m_objects, so later steps can build on them.
// Once the worker has applied the commands, check() and unsettled() read the library's own store
// and databases directly, which is why they need the worker idle. Teardown goes through
// releaseAll(), after which the cells are gone and neither step() nor the checks may be called.
inline constexpr i32 kChurnCells = 2;

class InterfaceChurn {
public:
    explicit InterfaceChurn(u32 seed) {
        QZ::Library::init(QZ::LibraryDefs::ROW_MAJOR, nullptr);
        m_random.seed(seed);
        for (i32 c = 0; c < kChurnCells; ++c)
            m_cells.push_back(QZ::Cell::create());
        m_models.push_back(QZ::OBBModel::create(Vector3(0, 0, 0), Vector3(1, 1, 1)));
        m_models.push_back(QZ::OBBModel::create(Vector3(-2, -0.5f, 0), Vector3(2, 0.5f, 3)));
        m_models.push_back(QZ::OBBModel::create(Vector3(0, 0, 0), Vector3(40, 2, 40)));
        // Flat on z, and stays flat when placed, since randomMatrix() turns only about z.
        m_models.push_back(QZ::OBBModel::create(Vector3(0, 0, 0), Vector3(10, 10, 0)));
        finishAPICommands();
    }
    ~InterfaceChurn() {
        releaseAll();
        QZ::Library::exit();
    }
    InterfaceChurn(const InterfaceChurn&) = delete;
    InterfaceChurn& operator=(const InterfaceChurn&) = delete;

    f32 uniform(f32 lo, f32 hi) { return lo + (hi - lo) * m_random.nextFloat(); }
    u32 below(u32 n) { return m_random.next() % n; }

    QZ::Cell* cell(i32 c) const { return m_cells[size_t(c)]; }
    ImpCell& impCell(i32 c) const { return *impCellOf(m_cells[size_t(c)]); }

    // One change written to the API command stream.
    void step() {
        // Thousandths: 60 create, 30 release, 40 change cell, 30 toggle enabled, 15 toggle always
        // visible, 5 send NaN, 220 jump and 600 drift. An empty list forces a create, which also
        // keeps below() from dividing by zero.
        const u32 op = below(1000);
        if (op < 60 || m_objects.empty()) {
            create();
            return;
        }
        const size_t pick = below(u32(m_objects.size()));
        Entry& e = m_objects[pick];
        if (op < 90) {
            e.object->release();
            // The last entry fills the gap, so e no longer names the released object from here on.
            m_objects[pick] = m_objects.back();
            m_objects.pop_back();
        } else if (op < 130) {
            // One time in five the object leaves both cells but stays in m_objects, so a later
            // step can put it back.
            e.object->setCell(below(5) == 0 ? nullptr : cell(i32(below(kChurnCells))));
        } else if (op < 160) {
            e.enabled = !e.enabled;
            e.object->set(QZ::Object::ENABLED, e.enabled);
        } else if (op < 175) {
            e.alwaysVisible = !e.alwaysVisible;
            e.object->set(QZ::Object::ALWAYS_VISIBLE, e.alwaysVisible);
        } else if (op < 180) {
            // The NaN goes into a copy; e.matrix stays finite, so a later drift step brings the
            // object back to usable bounds.
            Matrix3x4 bad = e.matrix;
            bad(0, 3) = std::numeric_limits<f32>::quiet_NaN();
            e.object->setObjectToCellMatrix(hostMatrix(bad));
        } else if (op < 400) {
            place(e, randomMatrix());
        } else {
            Matrix3x4 m = e.matrix;
            m(0, 3) += uniform(-2, 2);
            m(1, 3) += uniform(-2, 2);
            m(2, 3) += uniform(-1, 1);
            place(e, m);
        }
    }

    // Every cell's database keeps its invariants; the updated one also what an update gives.
    // Only while the worker waits.
    void check(i32 updated) const {
        std::vector<CheckedDatabase> checked;
        for (i32 c = 0; c < kChurnCells; ++c)
            checked.push_back({impCell(c).getDatabase()->database(), {}, c == updated});
        // Objects are grouped by the cell the store holds, not by what step() asked for; one in no
        // cell is listed nowhere.
        for (const Entry& e : m_objects) {
            const i32 o = HandleAccess::handle(e.object)->getIndex();
            for (i32 c = 0; c < kChurnCells; ++c)
                if (g_objectData.getCell(o) == &impCell(c))
                    checked[size_t(c)].objects.push_back(o);
        }
        std::string faults = DatabaseChecker::check(checked);
        ASSERT_TRUE(faults.empty()) << faults;
    }

    // Whether a cell still has objects due or nodes dirty or any node waits to be freed.
    bool unsettled() const {
        for (i32 c = 0; c < kChurnCells; ++c) {
            if (impCell(c).m_dirtyHead)
                return true;
            // A listed node counts only while its record is still marked dirty, so a non-empty
            // list alone does not mean unsettled.
            for (const DatabaseNode* n = impCell(c).getDatabase()->database()->dirtyHead(); n; n = n->dirtyNext)
                if (Database::record(n).dirty)
                    return true;
        }
        return Database::deletedHead() != nullptr;
    }

    i64 liveObjects() const { return i64(m_objects.size()); }
    QZ::Object* object(size_t i) const { return m_objects[i].object; }

    // Clearing the vectors makes a second call harmless, so a test may call this early and the
    // destructor again before Library::exit.
    void releaseAll() {
        for (Entry& e : m_objects)
            e.object->release();
        m_objects.clear();
        for (QZ::Cell* c : m_cells)
            c->release();
        m_cells.clear();
        for (QZ::Model* m : m_models)
            m->release();
        m_models.clear();
        finishAPICommands();
    }

private:
    // The flags mirror the last value sent. create() sends neither, so their initial true and
    // false stand for a new object's state.
    struct Entry {
        QZ::Object* object;
        Matrix3x4 matrix;
        bool enabled;
        bool alwaysVisible;
    };

    Matrix3x4 randomMatrix() {
        f32 angle = below(3) == 0 ? uniform(0, 6.2831853f) : 0.0f;
        Vector3 t(uniform(-300, 300), uniform(-300, 300), uniform(-40, 40));
        // One in 50 lands at x 4700 to 5300, far outside the usual -300 to 300.
        if (below(50) == 0)
            t.x += 5000;
        return rotationZ(std::cos(angle), std::sin(angle), t);
    }

    void place(Entry& e, const Matrix3x4& m) {
        e.matrix = m;
        e.object->setObjectToCellMatrix(hostMatrix(m));
    }

    void create() {
        Entry e{QZ::Object::create(m_models[below(u32(m_models.size()))]), Matrix3x4::identity(), true, false};
        // Placed before it joins a cell, so the matrix command precedes the cell command.
        place(e, randomMatrix());
        e.object->setCell(cell(i32(below(kChurnCells))));
        m_objects.push_back(e);
    }

    Random m_random;
    std::vector<QZ::Cell*> m_cells;
    std::vector<QZ::Model*> m_models;
    std::vector<Entry> m_objects;
};

} // namespace KavroTest
