// Counting host services for tests: records every request and release, can refuse memory
// after a number of calls, and can hand out raw blocks that are not 16-byte aligned.
#pragma once

#include "kavroMemory.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

namespace Kavro::Test {

class FakeHostServices : public SystemServices {
public:
    struct Block {
        void* raw;
        size_t bytes;
    };

    static constexpr size_t kNoLimit = SIZE_MAX;

    // Calls of allocateMemory after the first `allowedCalls` return null; raw blocks start
    // `misalignment` bytes past a 16-byte boundary.
    explicit FakeHostServices(size_t allowedCalls = kNoLimit, size_t misalignment = 0)
        : m_allowedCalls(allowedCalls), m_misalignment(misalignment) {}

    ~FakeHostServices() override {
        EXPECT_TRUE(m_live.empty()) << m_live.size() << " host blocks never returned";
        for (const Block& block : m_live)
            std::free(static_cast<char*>(block.raw) - m_misalignment);
    }

    void* allocateMemory(unsigned int bytes) override {
        ++m_allocateCalls;
        m_requests.push_back(bytes);
        if (m_allocateCalls > m_allowedCalls)
            return nullptr;
        size_t total = (size_t(bytes) + m_misalignment + 15) & ~size_t(15);
        void* base = std::aligned_alloc(16, total);
        if (!base)
            return nullptr;
        void* raw = static_cast<char*>(base) + m_misalignment;
        m_live.push_back({raw, bytes});
        m_outstandingBytes += bytes;
        return raw;
    }

    void releaseMemory(void* raw) override {
        ++m_releaseCalls;
        auto found = std::find_if(m_live.begin(), m_live.end(), [&](const Block& b) { return b.raw == raw; });
        if (found == m_live.end()) {
            ADD_FAILURE() << "releaseMemory of a block the host never gave out";
            return;
        }
        m_outstandingBytes -= found->bytes;
        m_released.push_back(*found);
        m_live.erase(found);
        std::free(static_cast<char*>(raw) - m_misalignment);
    }

    void error(const char* message) override { m_errors.emplace_back(message); }

    size_t allocateCalls() const { return m_allocateCalls; }
    size_t releaseCalls() const { return m_releaseCalls; }
    size_t outstandingBytes() const { return m_outstandingBytes; }
    // Blocks given out and not returned, oldest first.
    const std::vector<Block>& live() const { return m_live; }
    // Blocks returned, in the order of return.
    const std::vector<Block>& released() const { return m_released; }
    // Sizes of every request, refused ones included.
    const std::vector<size_t>& requests() const { return m_requests; }
    const std::vector<std::string>& errors() const { return m_errors; }

    void allowCalls(size_t allowedCalls) { m_allowedCalls = m_allocateCalls + allowedCalls; }

private:
    size_t m_allowedCalls;
    size_t m_misalignment;
    size_t m_allocateCalls = 0;
    size_t m_releaseCalls = 0;
    size_t m_outstandingBytes = 0;
    std::vector<Block> m_live;
    std::vector<Block> m_released;
    std::vector<size_t> m_requests;
    std::vector<std::string> m_errors;
};

// Installs services as g_systemServices for a scope and puts the previous ones back.
class ScopedSystemServices {
public:
    explicit ScopedSystemServices(SystemServices* services) : m_previous(g_systemServices) {
        System::setSystemServices(services);
    }
    ~ScopedSystemServices() { g_systemServices = m_previous; }
    ScopedSystemServices(const ScopedSystemServices&) = delete;
    ScopedSystemServices& operator=(const ScopedSystemServices&) = delete;

private:
    SystemServices* m_previous;
};

} // namespace Kavro::Test
