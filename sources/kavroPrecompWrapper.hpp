// A cell's binding of precomputed visibility data: checks the host's Tome, keeps its tile
// table, maps each object of the data to the scene object carrying its id, and lists the
// cell's objects the data does not know. One per ImpCell; API worker thread only. The host
// owns the Tome and keeps it valid while it is bound.
#pragma once

#include "kavroDefs.hpp"

namespace Kavro::Runtime {
class TomeTile;
}

namespace Kavro {

class ImpCell;
class Tome;
struct PrecompQueryData;

class PrecompWrapper {
public:
    // Results of setTome.
    static constexpr int kBound = 0;
    static constexpr int kRejected = 1;
    // The list grows and shrinks in steps of this many entries.
    static constexpr i32 kUnmatchedStep = 10;
    // Storage of the object map of data without objects.
    static constexpr i32 kMinimumMapEntries = 8;

    explicit PrecompWrapper(ImpCell* owner) : m_owner(owner) {}
    ~PrecompWrapper() { unbind(true); }
    PrecompWrapper(const PrecompWrapper&) = delete;
    PrecompWrapper& operator=(const PrecompWrapper&) = delete;

    // Unbinds, then binds the data when it is not null. kRejected (nothing bound) for data
    // that fails the structure check, has gates or an unsupported layout word, or when
    // memory is refused; kBound for null or bound data.
    int setTome(const Tome* tome);
    // With resetObjects every object of the cell loses its data index and list position.
    void unbind(bool resetObjects);
    bool hasTome() const { return m_tome != nullptr; }
    i32 getObjectCount() const { return m_mapLength; }

    // Matches one object of the cell against the data (again).
    void addObject(i32 index);
    void removeObject(i32 index);
    // Fills the data, tile table, object map and unmatched list of the record.
    void getQueryData(PrecompQueryData& out) const;

    ImpCell* getOwner() const { return m_owner; }
    const Tome* getTome() const { return m_tome; }
    i32 mapEntry(i32 tomeObject) const { return m_map[tomeObject]; }
    i32 unmatchedCount() const { return m_unmatchedCount; }
    i32 unmatchedCapacity() const { return m_unmatchedCapacity; }
    i32 unmatchedEntry(i32 position) const { return m_unmatched[position]; }

private:
    int bind(const Tome* tome);
    // False when the list could not grow (the binding is then dropped).
    bool appendUnmatched(i32 index);
    void removeUnmatched(i32 index);
    bool reallocateUnmatched(i32 capacity);
    void freeArrays();

    ImpCell* m_owner;
    const Tome* m_tome = nullptr;
    const Runtime::TomeTile** m_tiles = nullptr;
    i32* m_map = nullptr;
    i32 m_mapLength = 0;
    i32* m_unmatched = nullptr;
    i32 m_unmatchedCapacity = 0;
    i32 m_unmatchedCount = 0;
};

} // namespace Kavro
