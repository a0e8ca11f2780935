// A zeroed bit vector taken from a query's arena for one scope and given back at its end:
// the "already considered" marks of the region queries.
#pragma once

#include "kavroBitRange.hpp"
#include "kavroQuery.hpp"

namespace Kavro::Runtime {

class ArenaBits {
public:
    // At least one word, so that an empty set is still a valid block.
    ArenaBits(Query& query, u32 bits)
        : m_query(query), m_words(static_cast<u32*>(query.allocate(4u * (bits ? wordsForBits(bits) : 1u), true))) {}
    ~ArenaBits() {
        if (m_words)
            m_query.release(m_words);
    }
    ArenaBits(const ArenaBits&) = delete;
    ArenaBits& operator=(const ArenaBits&) = delete;

    // False when the arena had no room.
    explicit operator bool() const { return m_words != nullptr; }
    u32* get() const { return m_words; }
    // Sets bit i; whether it was clear before.
    bool mark(u32 i) {
        if (testBit(m_words, i))
            return false;
        setBit(m_words, i);
        return true;
    }

private:
    Query& m_query;
    u32* m_words;
};

} // namespace Kavro::Runtime
