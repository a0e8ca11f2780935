// A scene of cells' databases and objects with given bounds, driven the way the request
// packer drives them: each request sets the frame stamp and updates one database. The
// library is initialised for the scene's lifetime. Objects are made through the exported
// interface, in no cell, and placed in the scene's own databases on the test thread while
// the API worker waits; every database is destroyed before Library::exit gives the
// remaining nodes back.
#pragma once

#include "kavroDatabaseChecker.hpp"
#include "kavroDatabase.hpp"
#include "kavroDatabaseObjects.hpp"
#include "kavro.hpp"
#include "kavroHandleAccess.hpp"
#include "kavroIDatabase.hpp"
#include "kavroObjectData.hpp"
#include "kavroWrapper.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace KavroTest {

// Sets a node's region; its spare words (index and flags) stay.
inline void setNodeBox(Kavro::DatabaseNode* n, const Kavro::AABB& b) { n->box.set(b.min, b.max); }

inline Kavro::AABB box(Kavro::f32 x0, Kavro::f32 y0, Kavro::f32 z0, Kavro::f32 x1, Kavro::f32 y1, Kavro::f32 z1) {
    Kavro::AABB b;
    b.set({x0, y0, z0}, {x1, y1, z1});
    return b;
}

// Instances of an object, and whether one of them is in node n.
inline Kavro::i32 instanceCount(Kavro::i32 object) {
    Kavro::i32 n = 0;
    for (Kavro::DatabaseInstance* i = Kavro::DatabaseObjects::firstInstance(object); i; i = i->objectNext)
        ++n;
    return n;
}
inline bool hasInstanceIn(Kavro::i32 object, const Kavro::DatabaseNode* n) {
    for (Kavro::DatabaseInstance* i = Kavro::DatabaseObjects::firstInstance(object); i; i = i->objectNext)
        if (i->node == n)
            return true;
    return false;
}

// Gives the node a split and both children.
inline void splitAt(Kavro::Database& db, Kavro::DatabaseNode* n, Kavro::u32 axis, Kavro::f32 position) {
    Kavro::Database::record(n).setAxis(axis);
    Kavro::Database::record(n).splitPosition = position;
    db.createNode(n, 0);
    db.createNode(n, 1);
}

// The node's child on side, null when it has none.
inline Kavro::DatabaseNode* child(const Kavro::DatabaseNode* n, Kavro::u32 side) {
    Kavro::i32 c = Kavro::Database::record(n).child[side];
    return c == Kavro::kNoNode ? nullptr : Kavro::Database::node(c);
}

class DatabaseScene {
public:
    using i32 = Kavro::i32;
    using u32 = Kavro::u32;

    explicit DatabaseScene(u32 firstFrame = 1) {
        Kavro::QZ::Library::init(Kavro::QZ::LibraryDefs::ROW_MAJOR, nullptr);
        m_model = Kavro::QZ::OBBModel::create(Kavro::Vector3(-1, -1, -1), Kavro::Vector3(1, 1, 1));
        Kavro::finishAPICommands();
        Kavro::g_currentCameraFrame = firstFrame;
    }
    ~DatabaseScene() {
        m_cells.clear();
        for (size_t o = 0; o < m_objectCell.size(); ++o)
            if (m_objectOf[o])
                m_objectOf[o]->release();
        m_model->release();
        Kavro::QZ::Library::exit();
    }
    DatabaseScene(const DatabaseScene&) = delete;
    DatabaseScene& operator=(const DatabaseScene&) = delete;

    // A new cell's database; cells are numbered from 0.
    i32 addCell() {
        m_cells.push_back(std::make_unique<Kavro::IDatabase>());
        return i32(m_cells.size()) - 1;
    }
    // A new cell whose root has the box and one split on axis at position: the scene
    // that many tests start from.
    Kavro::Database& addSplitCell(const Kavro::AABB& rootBox, u32 axis, Kavro::f32 position) {
        Kavro::Database& db = database(addCell());
        setNodeBox(db.root(), rootBox);
        splitAt(db, db.root(), axis, position);
        return db;
    }
    // Destroys the cell's database; its objects leave the scene.
    void removeCell(i32 c) {
        m_cells[size_t(c)].reset();
        for (size_t o = 0; o < m_objectCell.size(); ++o)
            if (m_objectCell[o] == c)
                releaseObject(i32(o));
    }
    Kavro::IDatabase& cell(i32 c) { return *m_cells[size_t(c)]; }
    Kavro::Database& database(i32 c) { return *m_cells[size_t(c)]->database(); }

    // An object of the store with the given bounds and flags (and a world box that fills
    // its bounds), inserted into the cell's database. Freed slots are taken again.
    i32 addObject(i32 c, const Kavro::AABB& bounds, u32 flags = 0) {
        Kavro::QZ::Object* object = Kavro::QZ::Object::create(m_model);
        Kavro::finishAPICommands();
        const i32 o = Kavro::HandleAccess::handle(object)->getIndex();
        if (size_t(o) >= m_objectCell.size()) {
            m_objectCell.resize(size_t(o) + 1, -1);
            m_objectOf.resize(size_t(o) + 1, nullptr);
            m_world.resize(size_t(o) + 1);
        }
        m_objectCell[size_t(o)] = c;
        m_objectOf[size_t(o)] = object;
        Kavro::ObjectRecord& r = Kavro::g_objectData.record(o);
        r.flags = (r.flags & ~(Kavro::kObjectAlwaysVisible | Kavro::kObjectBoundsExact)) | flags;
        setBounds(o, bounds);
        cell(c).insertObject(o);
        return o;
    }
    // New bounds (and world box), handed to the database as a bounds update does.
    void moveObject(i32 object, const Kavro::AABB& bounds) {
        setBounds(object, bounds);
        cell(m_objectCell[size_t(object)]).updateObject(object);
    }
    void removeObject(i32 object) {
        cell(m_objectCell[size_t(object)]).removeObject(object);
        releaseObject(object);
    }
    // Sets the bounds and a world box that fills them, without telling the database.
    void setBounds(i32 object, const Kavro::AABB& bounds) {
        Kavro::g_objectData.bounds(object).setBox(bounds);
        setWorldBox(object, bounds);
    }
    // The object's world box: an axis-aligned box here, into which the model's box is
    // carried.
    void setWorldBox(i32 object, const Kavro::AABB& world) {
        m_world[size_t(object)] = world;
        Kavro::Matrix3x4 m = Kavro::Matrix3x4::identity();
        const Kavro::Vector3 half = world.halfExtent();
        m(0, 0) = half.x;
        m(1, 1) = half.y;
        m(2, 2) = half.z;
        m.setColumn(3, world.centre());
        Kavro::g_objectData.record(object).worldBox = m;
    }
    const Kavro::AABB& worldBox(i32 object) const { return m_world[size_t(object)]; }

    bool isLive(i32 object) const { return m_objectCell[size_t(object)] >= 0; }
    // The object's cell, -1 once removed.
    i32 cellOf(i32 object) const { return m_objectCell[size_t(object)]; }
    i32 objectCount() const { return i32(m_objectCell.size()); }

    // One request for the cell at the given frame stamp; invariants are checked after it.
    void request(i32 c, u32 frame) {
        Kavro::g_currentCameraFrame = frame;
        cell(c).update();
        expectValid(c);
    }
    // One request for the cell at the next frame stamp.
    void request(i32 c = 0) { request(c, Kavro::g_currentCameraFrame + 1); }

    // Invariants of every database; those of the updated cell (if any) include what an
    // update guarantees.
    void expectValid(i32 updatedCell = -1) {
        std::vector<CheckedDatabase> checked;
        std::vector<i32> slot(m_cells.size(), -1);
        for (size_t c = 0; c < m_cells.size(); ++c) {
            if (!m_cells[c])
                continue;
            slot[c] = i32(checked.size());
            checked.push_back({m_cells[c]->database(), {}, i32(c) == updatedCell});
        }
        for (size_t o = 0; o < m_objectCell.size(); ++o)
            if (m_objectCell[o] >= 0)
                checked[size_t(slot[size_t(m_objectCell[o])])].objects.push_back(i32(o));
        std::string faults = DatabaseChecker::check(checked);
        EXPECT_TRUE(faults.empty()) << faults;
    }

private:
    // The worker frees the slot; it has done so before the call returns.
    void releaseObject(i32 object) {
        m_objectOf[size_t(object)]->release();
        Kavro::finishAPICommands();
        m_objectOf[size_t(object)] = nullptr;
        m_objectCell[size_t(object)] = -1;
    }

    Kavro::QZ::OBBModel* m_model = nullptr;
    std::vector<std::unique_ptr<Kavro::IDatabase>> m_cells;
    std::vector<i32> m_objectCell;
    std::vector<Kavro::QZ::Object*> m_objectOf;
    std::vector<Kavro::AABB> m_world;
};

} // namespace KavroTest
