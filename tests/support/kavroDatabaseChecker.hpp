// Checks every invariant of the spatial databases of a scene and of the shared node index
// space; returns a description of the first faults found, empty when all hold.
#pragma once

#include "kavroDatabaseObjects.hpp"
#include "kavroDatabaseTestAccess.hpp"

#include <set>
#include <sstream>
#include <string>
#include <unordered_map>
#include <vector>

namespace KavroTest {

// One database and the objects that belong to its cell. afterUpdate adds what holds once
// Database::update has run on it: each reachable node with instances has its object
// array, and the root holds every object's bounds.
struct CheckedDatabase {
    // Borrowed, not owned: it is dereferenced without a null test and must stay alive until check
    // returns.
    const Kavro::Database* database;
    // Object indices whose instance chains are followed. An object missing here still counts
    // through the nodes that hold its instances, but its own chain is not looked at.
    std::vector<Kavro::i32> objects;
    bool afterUpdate = false;
};

// Works in two passes over shared state: walking the databases records in m_owner which database
// reached each node, and the later checks of dirty lists, objects and the deleted list look nodes
// up there. Running them in another order would report faults that do not exist.
class DatabaseChecker {
public:
    // Pass all databases that have nodes in the shared index space: the live counts are global, so
    // a database left out shows up as a fault in the totals. Each call uses a new checker, so no
    // fault or owner carries over.
    static std::string check(const std::vector<CheckedDatabase>& databases) {
        DatabaseChecker c;
        c.run(databases);
        return c.m_out.str();
    }

private:
    using Database = Kavro::Database;
    using DatabaseNode = Kavro::DatabaseNode;
    using DatabaseInstance = Kavro::DatabaseInstance;
    using DatabaseNodeRecord = Kavro::DatabaseNodeRecord;
    using i32 = Kavro::i32;
    using u32 = Kavro::u32;

    static constexpr int kMaxFaults = 8;

    template <class... Args>
    void fault(const Args&... args) {
        // The count goes on past the limit while the text stops: faults 0 to 7 are written, the
        // ninth and later ones only counted.
        if (m_faults++ < kMaxFaults) {
            ((m_out << args), ...);
            m_out << '\n';
        }
    }

    void run(const std::vector<CheckedDatabase>& databases) {
        const i32 live = Database::getLiveNodeCount();
        if (Kavro::DatabaseTestAccess::nodes().count() != live || Kavro::DatabaseTestAccess::records().count() != live)
            fault("node arrays hold ", Kavro::DatabaseTestAccess::nodes().count(), " and ",
                  Kavro::DatabaseTestAccess::records().count(), " elements for ", live, " live indices");
        i32 nodesInDatabases = 0;
        long long instances = 0;
        for (const CheckedDatabase& d : databases) {
            // Set before checkDatabase because checkNodeCommon and checkObjects read it from the
            // member.
            m_afterUpdate = d.afterUpdate;
            checkDatabase(d);
            nodesInDatabases += d.database->nodeCount();
        }
        // Runs after all databases are walked. A node is a key of m_owner just once, so its
        // instances are summed once even if it was reached twice; unbounded nodes are included.
        for (const auto& [node, owner] : m_owner)
            instances += Database::record(node).instanceCount;
        // Has to follow the walks, since a deleted node that is still reachable is recognised by
        // its entry in m_owner.
        i32 deleted = checkDeletedList();
        // Deleted nodes keep their index, so they count as live indices: databases of 5 and 3
        // nodes with 2 deleted nodes need a live count of 10.
        if (nodesInDatabases + deleted != live)
            fault(nodesInDatabases, " nodes in databases and ", deleted, " deleted for ", live, " live indices");
        std::set<const DatabaseNode*> distinct;
        for (i32 i = 0; i < live; ++i) {
            const DatabaseNode* n = Database::node(i);
            if (!n || n->index() != i || !distinct.insert(n).second)
                fault("index ", i, " does not name a node of its own");
        }
        if (instances != Database::getLiveInstanceCount())
            fault(instances, " instances in nodes, live count ", Database::getLiveInstanceCount());
    }

    void checkDatabase(const CheckedDatabase& d) {
        const Database& db = *d.database;
        const DatabaseNode* root = db.root();
        const DatabaseNode* unbounded = db.unboundedNode();
        // Everything below dereferences both nodes, so the check of this database ends here.
        if (!root || !unbounded) {
            fault("database without root or unbounded node");
            return;
        }
        if (Database::record(root).parent() != Kavro::kNoNode)
            fault("root ", root->index(), " has a parent");
        i32 reached = 0;
        walk(db, root, reached);
        checkUnbounded(db);
        // The unbounded node hangs outside the tree and walk does not meet it. A root with two
        // leaves gives 3 from walk and 4 here, which nodeCount must match.
        ++reached;
        if (reached != db.nodeCount())
            fault("database counts ", db.nodeCount(), " nodes, ", reached, " reachable");
        checkDirtyList(db);
        checkObjects(d);
    }

    // False when the node was met before.
    bool checkNodeCommon(const Database& db, const DatabaseNode* n) {
        const i32 i = n->index();
        const DatabaseNodeRecord& r = Database::record(i);
        if (i < 0 || i >= Database::getLiveNodeCount() || Database::node(i) != n)
            fault("node ", i, " is not at its index");
        // The first database to reach a node stays its owner, as emplace does not overwrite.
        // Returning false makes walk turn back, which ends the recursion if child links form a
        // cycle.
        if (!m_owner.emplace(n, &db).second) {
            fault("node ", i, " reached twice");
            return false;
        }
        // Serial 0 is what checkDeletedList demands of a deleted node, so a reachable node must
        // not have it.
        if (r.serial == 0)
            fault("live node ", i, " has serial 0");
        i32 listed = 0;
        for (const DatabaseInstance* in = n->instances; in; in = in->nodeNext) {
            ++listed;
            if (in->node != n)
                fault("instance of object ", in->object, " in node ", i, " names another node");
            if (in->nodeNext && in->nodeNext->nodePrev != in)
                fault("broken node list at node ", i);
        }
        // The loop tests each back link from the instance before it, which leaves the head's own
        // link to be tested here.
        if (n->instances && n->instances->nodePrev)
            fault("head of node ", i, " has a previous instance");
        if (listed != r.instanceCount)
            fault("node ", i, " counts ", r.instanceCount, " instances, lists ", listed);
        // The array repeats the instance list in list order: for a list of objects 7, 3 an array
        // of 3, 7 is reported at position 0. Only the first difference is reported.
        if (r.objectIndices) {
            u32 k = 0;
            for (const DatabaseInstance* in = n->instances; in; in = in->nodeNext, ++k)
                if (r.objectIndices[k] != u32(in->object)) {
                    fault("object array of node ", i, " differs from its list at ", k);
                    break;
                }
        } else if (r.instanceCount != 0 && (r.dirty == 0 || m_afterUpdate)) {
            // A missing array is accepted for a node without instances, or for a dirty node as
            // long as the caller has not set afterUpdate.
            fault("node ", i, " with ", r.instanceCount, " instances has no object array");
        }
        if (r.dirty && n->looseBox)
            fault("dirty node ", i, " has a loose box");
        // The unbounded node may be dirty without being listed while isFirstUpdate holds; other
        // dirty nodes must be in the list.
        if (r.dirty && !Kavro::DatabaseTestAccess::isListed(db, n) && !(n == db.unboundedNode() && db.isFirstUpdate()))
            fault("dirty node ", i, " is not listed");
        return true;
    }

    // Depth first, parent before children, so a node's own box is compared with its parent's split
    // before its children are derived from it. reached also counts a node met a second time.
    void walk(const Database& db, const DatabaseNode* n, i32& reached) {
        ++reached;
        if (!checkNodeCommon(db, n))
            return;
        const i32 i = n->index();
        const DatabaseNodeRecord& r = Database::record(i);
        // In a clean node a loose box goes with being a leaf: a leaf must have one, an inner node
        // must not. Dirty nodes are exempt here because checkNodeCommon forbids them a loose box.
        if (r.dirty == 0 && n->isLeaf() != (n->looseBox != nullptr))
            fault("clean node ", i, (n->isLeaf() ? " is a leaf without" : " is inner with"), " a loose box");
        if (n->looseBox && !n->box.contains(*n->looseBox))
            fault("loose box of node ", i, " leaves the node");
        for (u32 side = 0; side < 2; ++side) {
            // A child is recorded twice, as a flag in the node and as an index in the record. If
            // they disagree the subtree is skipped, so a wrong reachable count may follow from the
            // same fault.
            const bool flagged = n->hasChild(side);
            const i32 c = r.child[side];
            if (flagged != (c != Kavro::kNoNode)) {
                fault("node ", i, " child flag ", side, " disagrees with its child word ", c);
                continue;
            }
            if (c == Kavro::kNoNode)
                continue;
            // Tested before the index is used to fetch the child and its record.
            if (c < 0 || c >= Database::getLiveNodeCount() || !Database::node(c)) {
                fault("node ", i, " names child ", c, " out of range");
                continue;
            }
            const DatabaseNode* child = Database::node(c);
            const DatabaseNodeRecord& cr = Database::record(c);
            if (cr.parent() != i || child->side() != side)
                fault("child ", c, " of node ", i, " has parent ", cr.parent(), " side ", child->side());
            // Side 0 keeps the parent's minimum and ends at the split, side 1 starts there. With a
            // parent from 0 to 10 on the split axis and a split at 4, the children span 0 to 4 and
            // 4 to 10.
            Kavro::AABB expect = n->box;
            (side ? expect.min : expect.max)[r.axis()] = r.splitPosition;
            if (!(child->box.min == expect.min) || !(child->box.max == expect.max))
                fault("box of child ", c, " does not follow the split of node ", i);
            walk(db, child, reached);
        }
    }

    void checkUnbounded(const Database& db) {
        const DatabaseNode* n = db.unboundedNode();
        // The result can be ignored, as there are no children to descend into. If the tree also
        // reaches this node, the call reports it as reached twice.
        checkNodeCommon(db, n);
        const DatabaseNodeRecord& r = Database::record(n);
        if (r.parent() != Kavro::kNoNode || r.child[0] != Kavro::kNoNode || r.child[1] != Kavro::kNoNode ||
            !n->isLeaf())
            fault("unbounded node ", n->index(), " has links");
    }

    void checkDirtyList(const Database& db) {
        std::set<const DatabaseNode*> seen;
        const DatabaseNode* prev = nullptr;
        for (const DatabaseNode* n = db.dirtyHead(); n; prev = n, n = n->dirtyNext) {
            if (n->dirtyPrev != prev)
                fault("dirty list link broken at node ", n->index());
            // Leaving here keeps a looped list from running forever; the tail is not compared
            // then.
            if (!seen.insert(n).second) {
                fault("dirty list loops at node ", n->index());
                return;
            }
            // Catches listed nodes that belong to another database or that no walk reached, such
            // as deleted ones.
            auto owner = m_owner.find(n);
            if (owner == m_owner.end() || owner->second != &db)
                fault("dirty list holds node ", n->index(), " of no live node of the database");
        }
        // For an empty list prev is still null, so the tail must be null too.
        if (db.dirtyTail() != prev)
            fault("dirty list tail is not its last node");
    }

    void checkObjects(const CheckedDatabase& d) {
        const Database& db = *d.database;
        for (i32 object : d.objects) {
            // Null for an object without instances, which passes all the checks below.
            const DatabaseInstance* first = Kavro::DatabaseObjects::firstInstance(object);
            if (first && first->objectPrev)
                fault("first instance of object ", object, " has a previous one");
            const u32 flags = Kavro::DatabaseObjects::flags(object);
            const Kavro::AABB b = Kavro::DatabaseObjects::bounds(object);
            for (const DatabaseInstance* in = first; in; in = in->objectNext) {
                if (in->object != object)
                    fault("chain of object ", object, " holds an instance of ", in->object);
                if (in->objectNext && in->objectNext->objectPrev != in)
                    fault("chain of object ", object, " is broken");
                auto owner = m_owner.find(in->node);
                if (owner == m_owner.end() || owner->second != &db)
                    fault("object ", object, " has an instance outside its database");
                // Together with the next test this ties the flag to the place in both directions:
                // always-visible objects live only in the unbounded node, others never do.
                if ((flags & Kavro::DatabaseObjects::kAlwaysVisible) != 0 && in->node != db.unboundedNode())
                    fault("always-visible object ", object, " is outside the unbounded node");
                if ((flags & Kavro::DatabaseObjects::kAlwaysVisible) == 0 && in->node == db.unboundedNode())
                    fault("object ", object, " is in the unbounded node");
            }
            // Looking at the first instance is enough to tell the two kinds apart, since the loop
            // above reports an object whose instances are in the wrong kind of node.
            if (m_afterUpdate && first && first->node != db.unboundedNode() && !db.root()->box.contains(b))
                fault("root box does not hold object ", object);
        }
    }

    // Returns the list's length.
    i32 checkDeletedList() {
        i32 count = 0;
        const DatabaseNode* last = nullptr;
        for (const DatabaseNode* n = Database::deletedHead(); n; last = n, n = n->deletedNext) {
            ++count;
            const i32 i = n->index();
            const DatabaseNodeRecord& r = Database::record(i);
            if (i < 0 || i >= Database::getLiveNodeCount() || Database::node(i) != n)
                fault("deleted node ", i, " is not at its index");
            // A deleted node keeps its index but must have given up its serial, links, instances
            // and object array.
            if (r.serial != 0 || r.parent() != Kavro::kNoNode || r.child[0] != Kavro::kNoNode ||
                r.child[1] != Kavro::kNoNode || n->instances || r.objectIndices || r.instanceCount != 0)
                fault("deleted node ", i, " is not cleared");
            if (m_owner.count(n))
                fault("deleted node ", i, " is still reachable");
            // A list without a loop cannot have more nodes than there are live indices: with 10
            // live, an eleventh step proves a repeat.
            if (count > Database::getLiveNodeCount()) {
                fault("deleted list loops");
                break;
            }
        }
        if (Kavro::DatabaseTestAccess::deletedTail() != last)
            fault("deleted list tail is not its last node");
        return count;
    }

    std::ostringstream m_out;
    int m_faults = 0;
    bool m_afterUpdate = false;
    // Filled by checkNodeCommon with the database that first reached each node, across all
    // databases of one check.
    std::unordered_map<const DatabaseNode*, const Database*> m_owner;
};

} // namespace KavroTest
