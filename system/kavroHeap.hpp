// Binned best-fit heap over chunks of at least 64 KB taken from the host services; the one
// heap behind allocate/deallocate. Not thread-safe: the memory front end serialises it.
#pragma once

#include "kavroDefs.hpp"

#include <atomic>
#include <climits>

namespace Kavro {

// The headers that the heap lays into host memory (defined with the heap's code).
namespace HeapLayout {
struct ChunkHeader;
struct BlockHeader;
struct FreeBlock;
} // namespace HeapLayout

class Heap {
public:
    // Every payload is aligned to this; block sizes are multiples of it.
    static constexpr size_t kAlignment = 16;
    // Block header {next block; previous block | state}.
    static constexpr size_t kBlockHeaderSize = 2 * sizeof(void*);
    // Chunk header {newer chunk, older chunk, raw block, chunk size}.
    static constexpr size_t kChunkHeaderSize = 4 * sizeof(void*);
    // Smallest block: a header and the two free-list links it carries while free.
    static constexpr size_t kMinBlockSize =
        kAlignment > 2 * kBlockHeaderSize ? kAlignment : 2 * kBlockHeaderSize;
    static constexpr size_t kMinChunkSize = 65536;
    // Added to a request that needs a chunk of its own: the chunk header, the two markers,
    // the block header with its rounding, and the raw block's misalignment.
    static constexpr size_t kChunkExtra = kChunkHeaderSize + 4 * kBlockHeaderSize + 2 * kAlignment;
    // Largest request whose chunk the host's allocateMemory (unsigned int) can be asked for.
    static constexpr size_t kMaxRequest = size_t(UINT_MAX) - kChunkExtra;
    static constexpr u32 kBinCount = 32;

    constexpr Heap() = default;
    Heap(const Heap&) = delete;
    Heap& operator=(const Heap&) = delete;

    // A 16-byte aligned block of at least size bytes; null when the host refuses memory or
    // the request is larger than kMaxRequest (then the host is not asked).
    void* allocate(size_t size);
    void release(void* block);
    // Returns every chunk to the host, newest first, and leaves the heap empty.
    void releaseAll();

    // Read whole from any thread (the memory-used statistic) while the heap changes it
    // under the memory lock.
    u32 hostBytes() const { return m_hostBytes.load(std::memory_order_relaxed); }
    u32 usedBytes() const { return m_usedBytes; }
    u32 binMask() const { return m_binMask; }

    // Walks every chunk, block and bin; returns the first inconsistency found, or null.
    const char* inconsistency() const;

private:
    using ChunkHeader = HeapLayout::ChunkHeader;
    using BlockHeader = HeapLayout::BlockHeader;
    using FreeBlock = HeapLayout::FreeBlock;

    void insertFree(FreeBlock* block);
    void unlinkFree(FreeBlock* block);
    FreeBlock* findBestFit(size_t need) const;
    bool addChunk(size_t chunkSize);
    void* takeBlock(FreeBlock* block, size_t need);
    void releaseChunk(ChunkHeader* chunk, FreeBlock* onlyBlock);
    const char* chunkInconsistency(const ChunkHeader* chunk, u32& usedBytes, u32& freeBlocks) const;

    ChunkHeader* m_chunks = nullptr;
    std::atomic<u32> m_hostBytes{0};
    u32 m_usedBytes = 0;
    u32 m_binMask = 0;
    FreeBlock* m_bins[kBinCount] = {};
};

} // namespace Kavro
