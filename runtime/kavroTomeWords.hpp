// The one place that reads words of a Tome block: unaligned-safe little-endian-host loads
// of u32 and f32, and the bounded views that every accessor hands out. Sections need only
// 4-byte alignment here, whatever alignment the producer gave them.
#pragma once

#include "kavroDefs.hpp"

#include <cstring>

namespace Kavro::Runtime {

inline u32 loadWord(const void* p) {
    u32 v;
    std::memcpy(&v, p, sizeof(v));
    return v;
}
inline f32 loadFloat(const void* p) {
    f32 v;
    std::memcpy(&v, p, sizeof(v));
    return v;
}
inline const u8* byteAt(const void* base, u64 offset) { return static_cast<const u8*>(base) + offset; }

// Bits [first, first + width) of a word.
constexpr u32 bitField(u32 word, u32 first, u32 width) {
    return width >= 32 ? word >> first : (word >> first) & ((1u << width) - 1u);
}
// Bits 24-31 and 16-31 read as signed values.
constexpr i32 signedByteField(u32 word, u32 first) { return i32(std::int8_t(u8(word >> first))); }
constexpr i32 signedHalfField(u32 word, u32 first) { return i32(std::int16_t(u16(word >> first))); }

// A handle on one section of a block: count elements of elementSize bytes at base, or
// absent (base null, count 0). Every read stays inside the count.
struct ArrayView {
    const u8* base = nullptr;
    u32 elementSize = 0;
    u32 count = 0;

    constexpr ArrayView() = default;
    constexpr ArrayView(const u8* aBase, u32 aElementSize, u32 aCount)
        : base(aBase), elementSize(aElementSize), count(aBase ? aCount : 0) {}

    bool isPresent() const { return base != nullptr; }
    const u8* element(u32 i) const { return base + u64(i) * elementSize; }
    // Word w of element i (u32 elements: element i itself).
    u32 word(u32 i, u32 w = 0) const { return loadWord(element(i) + 4u * w); }
    f32 floatAt(u32 i, u32 w = 0) const { return loadFloat(element(i) + 4u * w); }
};

// A view of count elements at byte offset `offset` from owner (plus `first` elements);
// absent when offset is 0.
inline ArrayView sectionView(const void* owner, u32 offset, u32 elementSize, u32 count, u32 first = 0) {
    return ArrayView(offset ? byteAt(owner, offset + u64(elementSize) * first) : nullptr, elementSize, count);
}
inline ArrayView wordView(const void* owner, u32 offset, u32 count) { return sectionView(owner, offset, 4, count); }

} // namespace Kavro::Runtime

namespace Kavro::Runtime {

// Reads the elements of a view in order, for loops that walk a section once.
class SequentialReader {
public:
    explicit SequentialReader(const ArrayView& view) : m_view(view), m_left(view.count) {}
    u32 getLeft() const { return m_left; }
    bool hasNext() const { return m_left != 0; }
    // The next element, null after the last.
    const u8* next() {
        if (m_left == 0)
            return nullptr;
        --m_left;
        return m_view.element(m_next++);
    }
    u32 nextWord() {
        const u8* p = next();
        return p ? loadWord(p) : 0;
    }

private:
    ArrayView m_view;
    u32 m_next = 0;
    u32 m_left;
};

} // namespace Kavro::Runtime
