// A reader of the database as the traversal sees it: only the node records and the root's
// box, through page-table copies of the two node arrays taken from their descriptors.
#pragma once

#include "kavroDatabase.hpp"
#include "kavroDataStream.hpp"
#include "kavroDataStreamReader.hpp"
#include "kavroDataStreamWriter.hpp"

#include <memory>

namespace KavroTest {

class DatabaseWalker {
public:
    using i32 = Kavro::i32;
    using u32 = Kavro::u32;

    // Copies the page tables of both node arrays, as a request hands them over.
    DatabaseWalker() {
        Kavro::DataStream stream;
        Kavro::DataStreamWriter writer;
        Kavro::DataStreamReader reader;
        writer.attach(&stream);
        reader.attach(&stream);
        Kavro::Database::writeNodeSets(writer);
        writer.flush();
        m_nodes->read(reader);
        m_records->read(reader);
        writer.detach();
        reader.detach();
    }
    ~DatabaseWalker() {
        m_nodes->release();
        m_records->release();
    }
    DatabaseWalker(const DatabaseWalker&) = delete;
    DatabaseWalker& operator=(const DatabaseWalker&) = delete;

    // Calls visit(object) for each object listed by the unbounded node and by every node
    // whose box meets q (faces touching count), starting from the root's box; returns the
    // nodes visited, or -1 when a visited node has instances but no object list.
    template <class F>
    i32 query(i32 root, i32 unbounded, const Kavro::AABB& q, F&& visit) const {
        i32 visited = 0;
        if (!list(unbounded, visit, visited))
            return -1;
        Kavro::AABB rootBox = (*m_nodes->get(root))->box;
        if (!walk(root, rootBox, q, visit, visited))
            return -1;
        return visited;
    }

private:
    static bool meets(const Kavro::AABB& a, const Kavro::AABB& b) {
        for (u32 axis = 0; axis < 3; ++axis)
            if (a.min[axis] > b.max[axis] || a.max[axis] < b.min[axis])
                return false;
        return true;
    }

    template <class F>
    bool list(i32 index, F& visit, i32& visited) const {
        const Kavro::DatabaseNodeRecord& r = *m_records->get(index);
        ++visited;
        if (r.instanceCount > 0 && !r.objectIndices)
            return false;
        for (i32 k = 0; k < r.instanceCount; ++k)
            visit(i32(r.objectIndices[k]));
        return true;
    }

    template <class F>
    bool walk(i32 index, const Kavro::AABB& nodeBox, const Kavro::AABB& q, F& visit, i32& visited) const {
        if (!meets(nodeBox, q))
            return true;
        if (!list(index, visit, visited))
            return false;
        const Kavro::DatabaseNodeRecord& r = *m_records->get(index);
        for (u32 side = 0; side < 2; ++side) {
            if (r.child[side] == Kavro::kNoNode)
                continue;
            Kavro::AABB childBox = nodeBox;
            (side ? childBox.min : childBox.max)[r.axis()] = r.splitPosition;
            if (!walk(r.child[side], childBox, q, visit, visited))
                return false;
        }
        return true;
    }

    std::unique_ptr<Kavro::FastDataSet<Kavro::DatabaseNode*>> m_nodes =
        std::make_unique<Kavro::FastDataSet<Kavro::DatabaseNode*>>();
    std::unique_ptr<Kavro::FastDataSet<Kavro::DatabaseNodeRecord>> m_records =
        std::make_unique<Kavro::FastDataSet<Kavro::DatabaseNodeRecord>>();
};

} // namespace KavroTest
