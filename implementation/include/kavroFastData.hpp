// Paged arrays whose elements never move, and the page-table copies through which another
// thread reads them.
#pragma once

#include "kavroArray.hpp"
#include "kavroDataStreamReader.hpp"
#include "kavroDataStreamWriter.hpp"
#include "kavroMemory.hpp"
#include "kavroSystem.hpp"

#include <cstddef>
#include <new>
#include <type_traits>
#include <utility>

namespace Kavro {

inline constexpr i32 kFastDataPageShift = 8;
inline constexpr i32 kFastDataPageElements = 1 << kFastDataPageShift;
inline constexpr i32 kFastDataSlotMask = kFastDataPageElements - 1;
inline constexpr const char* kFastDataTag = "kavroFastData";
// The traversal's references carry 20-bit indices, so no shared array is read past this.
inline constexpr i32 kFastDataIndexBits = 20;
inline constexpr i32 kFastDataMaxSharedElements = (1 << kFastDataIndexBits) - 1;
// Words of a descriptor: count, page count, the array's and its hold count's address.
inline constexpr u32 kFastDataDescriptorWords = 2 + 2 * kPointerWords;
// Pages that span every index a reference can hold.
inline constexpr i32 kFastDataMaxSharedPages = kFastDataMaxSharedElements / kFastDataPageElements + 1;

// Array of T in pages of 256 elements that stay where they are while the array grows; the
// scene store's per-slot and per-node arrays, written by the API worker alone and read by
// the traversal through a FastDataSet. Zero at load, so owners may be constinit globals.
template <class T>
class FastData {
    static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>,
                  "elements are exchanged bytewise and pages are freed without destructors");

public:
    constexpr FastData() = default;
    ~FastData() { destroy(); }
    FastData(const FastData&) = delete;
    FastData& operator=(const FastData&) = delete;

    // Publishes count / 256 + 1 pages. The page table grows to exactly the pages needed,
    // each new entry getting a page whose elements are default-initialised; shrinking
    // keeps every page for later growth, and a count of 0 frees them all. False when the
    // host refuses a page or the table: the count stays as it was, and the pages made so
    // far are kept for the next growth.
    bool resize(i32 count, const char* tag = kFastDataTag) {
        if (count <= 0) {
            destroy();
            return true;
        }
        i32 pages = count / kFastDataPageElements + 1;
        if (pages > m_pagesMade) {
            i32 capacity = m_pages.capacity();
            if (pages > capacity) {
                if (!m_pages.resize(pages))
                    return false;
                for (i32 p = capacity; p < pages; ++p)
                    m_pages[p] = nullptr;
            }
            for (; m_pagesMade < pages; ++m_pagesMade)
                if (!(m_pages[m_pagesMade] = newPage(tag)))
                    return false;
        }
        m_count = count;
        m_pageCount = pages;
        return true;
    }

    // Element i (0 <= i < page capacity x 256).
    T* get(i32 i) { return m_pages[i >> kFastDataPageShift] + (i & kFastDataSlotMask); }
    const T* get(i32 i) const { return m_pages[i >> kFastDataPageShift] + (i & kFastDataSlotMask); }

    void swap(i32 i, i32 j) { std::swap(*get(i), *get(j)); }

    // Frees every page, then the page table.
    void destroy() {
        for (i32 p = 0; p < m_pages.capacity(); ++p)
            deallocate(m_pages[p]);
        m_pages.destroy();
        m_count = 0;
        m_pageCount = 0;
        m_pagesMade = 0;
    }

    // Count, page count, the array's address and its hold count's address; a FastDataSet
    // reads it back.
    void writeDescriptor(DataStreamWriter& writer) {
        // The reader finds the page-table pointer at the array's own address.
        static_assert(std::is_standard_layout_v<FastData> && offsetof(FastData, m_pages) == 0);
        writer.write(u32(m_count));
        writer.write(u32(m_pageCount));
        writer.writePointer(this);
        writer.writePointer(&m_holdCount);
    }

    i32 count() const { return m_count; }
    i32 pageCount() const { return m_pageCount; }
    // Pages allocated, published or kept for growth.
    i32 pageCapacity() const { return m_pages.capacity(); }
    T* page(i32 p) const { return m_pages[p]; }
    T* const* pageTable() const { return m_pages.data(); }
    u32 holdCount() { return System::atomicRead(&m_holdCount); }

private:
    static T* newPage(const char* tag) {
        void* block = allocate(sizeof(T) * kFastDataPageElements, tag);
        if (!block)
            return nullptr;
        T* page = static_cast<T*>(block);
        for (i32 slot = 0; slot < kFastDataPageElements; ++slot)
            new (page + slot) T;
        return page;
    }

    Array<T*> m_pages;
    i32 m_count = 0;
    i32 m_pageCount = 0;
    u32 m_holdCount = 0;
    // Entries of the page table that hold a page; the rest are null.
    i32 m_pagesMade = 0;
};

// A reader's snapshot of a FastData's page table, filled from a descriptor on a stream and
// holding the array's hold count until release. Its table spans the whole index space of
// the traversal's references, so filling it never allocates.
template <class T>
class FastDataSet {
public:
    constexpr FastDataSet() = default;
    FastDataSet(const FastDataSet&) = delete;
    FastDataSet& operator=(const FastDataSet&) = delete;

    // Reads a descriptor, takes a hold on its array and copies the published page
    // pointers (at most the pages that 20-bit indices reach).
    void read(DataStreamReader& reader) {
        m_count = i32(reader.readWord());
        m_pageCount = i32(reader.readWord());
        m_source = static_cast<FastData<T>*>(reader.readPointer());
        m_hold = static_cast<u32*>(reader.readPointer());
        if (m_pageCount > kFastDataMaxSharedPages) {
            m_pageCount = kFastDataMaxSharedPages;
            m_count = kFastDataMaxSharedElements;
        }
        System::atomicAdd(m_hold, 1);
        System::getDataAligned(&m_sourceTable, m_source, sizeof(m_sourceTable));
        if (m_pageCount > 0)
            System::getData(m_pageTable, m_sourceTable, size_t(m_pageCount) * sizeof(T*));
    }

    T* get(i32 i) const { return m_pageTable[i >> kFastDataPageShift] + (i & kFastDataSlotMask); }

    // Gives back the hold taken by read.
    void release() { System::atomicSub(m_hold, 1); }

    i32 count() const { return m_count; }
    i32 pageCount() const { return m_pageCount; }
    // The live array, for readers that may see it grow.
    FastData<T>* source() const { return m_source; }

private:
    i32 m_count = 0;
    i32 m_pageCount = 0;
    FastData<T>* m_source = nullptr;
    T* const* m_sourceTable = nullptr;
    u32* m_hold = nullptr;
    T* m_pageTable[kFastDataMaxSharedPages] = {};
};

} // namespace Kavro
