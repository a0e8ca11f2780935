// The traversal's reference word: an object, node or query-group index with the planes that
// still cut its box, its kind and three flags, passed between the traversal's queues, its
// query records and its result handling.
#pragma once

#include "kavroDefs.hpp"

namespace Kavro {

class TraversalRef {
public:
    enum Kind : u32 { kObject = 0, kNode = 1, kGroup = 2 };

    static constexpr u32 kIndexBits = 20;
    static constexpr u32 kIndexMask = (1u << kIndexBits) - 1;
    static constexpr u32 kPlaneMaskShift = 20;
    // Only planes 0 to 6 are carried.
    static constexpr u32 kPlaneMaskBits = 0x7Fu;
    static constexpr u32 kKindShift = 27;
    static constexpr u32 kKindBits = 0x3u;
    static constexpr u32 kHiddenBefore = 1u << 29;
    static constexpr u32 kVisibleBefore = 1u << 30;
    static constexpr u32 kGroupable = 1u << 31;

    constexpr TraversalRef() = default;
    constexpr explicit TraversalRef(u32 word) : m_word(word) {}
    // index is within the 20-bit index space (the stores refuse anything beyond it); only
    // planes 0 to 6 of planeMask are kept.
    static constexpr TraversalRef make(u32 index, Kind kind, u32 planeMask = 0) {
        return TraversalRef((index & kIndexMask) | ((planeMask & kPlaneMaskBits) << kPlaneMaskShift) |
                            (u32(kind) << kKindShift));
    }

    constexpr u32 word() const { return m_word; }
    constexpr u32 index() const { return m_word & kIndexMask; }
    constexpr u32 planeMask() const { return (m_word >> kPlaneMaskShift) & kPlaneMaskBits; }
    constexpr Kind kind() const { return Kind((m_word >> kKindShift) & kKindBits); }
    constexpr bool hiddenBefore() const { return (m_word & kHiddenBefore) != 0; }
    constexpr bool visibleBefore() const { return (m_word & kVisibleBefore) != 0; }
    constexpr bool groupable() const { return (m_word & kGroupable) != 0; }

    constexpr void setPlaneMask(u32 mask) {
        m_word = (m_word & ~(kPlaneMaskBits << kPlaneMaskShift)) | ((mask & kPlaneMaskBits) << kPlaneMaskShift);
    }
    constexpr void setFlag(u32 flag, bool on) { m_word = on ? (m_word | flag) : (m_word & ~flag); }

    friend constexpr bool operator==(TraversalRef a, TraversalRef b) { return a.m_word == b.m_word; }

private:
    u32 m_word = 0;
};

static_assert(sizeof(TraversalRef) == sizeof(u32));

} // namespace Kavro
