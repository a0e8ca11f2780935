// Chunk layout, best-fit search, splitting and coalescing of the heap.
#include "kavroHeap.hpp"

#include "kavroMemory.hpp"

#include <algorithm>
#include <bit>
#include <new>

namespace Kavro::HeapLayout {

// Lies at the first 16-byte boundary of a chunk's raw block.
struct ChunkHeader {
    // Null in the newest chunk, the one m_chunks points to; older is null in the oldest chunk
    // still held.
    ChunkHeader* newer;
    ChunkHeader* older;
    // The address the host returned, kept because this header may lie up to 15 bytes past it and
    // releaseMemory is given the original.
    void* raw;
    size_t size;
};

// Starts every block and both chunk markers. The low two bits of prevState hold the state.
struct BlockHeader {
    // The next block's address is also this block's end, so no size is stored. Null in a chunk's
    // end marker.
    BlockHeader* next;
    // The neighbour lower in memory. Blocks start one header below a 16-byte boundary, so the low
    // bits of their addresses are zero and free to carry the state.
    uintptr_t prevState;
};

// A block while free: its header, then its links in its bin's list.
struct FreeBlock : BlockHeader {
    // These links overlay the payload's first bytes, so freeing a block overwrites what the caller
    // kept there.
    FreeBlock* prevFree;
    FreeBlock* nextFree;
};

} // namespace Kavro::HeapLayout

namespace Kavro {

using namespace HeapLayout;

namespace {

// kMarker differs from both block states, so release does not merge across a chunk's edge and can
// tell when one block fills the chunk.
enum BlockState : uintptr_t { kFree = 0, kAllocated = 1, kMarker = 2 };
constexpr uintptr_t kStateBits = 3;

static_assert(Heap::kMinBlockSize % Heap::kAlignment == 0);
static_assert(Heap::kChunkHeaderSize % Heap::kAlignment == 0);
static_assert(Heap::kAlignment % alignof(void*) == 0);

uintptr_t address(const void* p) { return reinterpret_cast<uintptr_t>(p); }
template <class T>
T* at(uintptr_t a) { return reinterpret_cast<T*>(a); }

uintptr_t alignDown(uintptr_t a) { return a & ~uintptr_t(Heap::kAlignment - 1); }
// An aligned address stays as it is: 0x1000 gives 0x1000, while 0x1001 gives 0x1010.
uintptr_t alignUp(uintptr_t a) { return alignDown(a + Heap::kAlignment - 1); }

BlockHeader* prevOf(const BlockHeader* block) { return at<BlockHeader>(block->prevState & ~kStateBits); }
uintptr_t stateOf(const BlockHeader* block) { return block->prevState & kStateBits; }
void setPrev(BlockHeader* block, const BlockHeader* prev, uintptr_t state) {
    block->prevState = address(prev) | state;
}
void setPrevKeepState(BlockHeader* block, const BlockHeader* prev) { setPrev(block, prev, stateOf(block)); }
// Follows the current next link, so code that changes next must read the size or unlink the block
// first. An end marker has no size.
size_t blockSize(const BlockHeader* block) { return address(block->next) - address(block); }

// Bin i holds sizes from 2^(31-i) to 2^(32-i) - 1: lower bins hold larger blocks.
u32 binOf(size_t size) { return 31 - u32(std::bit_width(size) - 1); }

} // namespace

// Pushes the block at the front of its bin. Its next must already be set, because the bin follows
// from the size: 48 bytes has a floor(log2) of 5 and goes to bin 26.
void Heap::insertFree(FreeBlock* block) {
    u32 bin = binOf(blockSize(block));
    block->prevFree = nullptr;
    block->nextFree = m_bins[bin];
    if (m_bins[bin])
        m_bins[bin]->prevFree = block;
    m_bins[bin] = block;
    m_binMask |= 1u << bin;
}

// Must run before the block's next changes: the bin is worked out again from the size, and a
// different size could alter the head or mask bit of another bin.
void Heap::unlinkFree(FreeBlock* block) {
    u32 bin = binOf(blockSize(block));
    if (block->prevFree)
        block->prevFree->nextFree = block->nextFree;
    else
        m_bins[bin] = block->nextFree;
    if (block->nextFree)
        block->nextFree->prevFree = block->prevFree;
    if (!m_bins[bin])
        m_binMask &= ~(1u << bin);
}

// Only the bin of need itself can hold blocks that are too small: for a need of 48, bin 26 also
// holds 32-byte blocks. If nothing there fits, the next non-empty lower bin does, and its smallest
// block is the best fit. The block found stays linked; takeBlock removes it.
Heap::FreeBlock* Heap::findBestFit(size_t need) const {
    // Bins 0 to 31 - floor(log2 need) hold blocks of at least 2^floor(log2 need) bytes.
    u32 lastBin = 31 - u32(std::bit_width(need) - 1);
    // For lastBin 31 the shift gives 0 and the subtraction wraps to all ones, which keeps every
    // bin.
    u32 candidates = m_binMask & ((2u << lastBin) - 1);
    while (candidates) {
        // Highest index first: the smallest sizes. Every lower bin's blocks are larger.
        u32 bin = 31 - u32(std::countl_zero(candidates));
        FreeBlock* best = nullptr;
        size_t bestSize = SIZE_MAX;
        for (FreeBlock* block = m_bins[bin]; block; block = block->nextFree) {
            size_t size = blockSize(block);
            if (size >= need && size < bestSize) {
                best = block;
                bestSize = size;
                // Within one alignment step of need: no better fit can follow. (On x86-64
                // a block up to kMinBlockSize above need is also taken whole, but an
                // exact fit further down the bin still beats it.)
                if (size < need + kAlignment)
                    break;
            }
        }
        if (best)
            return best;
        candidates &= ~(1u << bin);
    }
    return nullptr;
}

// Lays out a chunk as header, start marker, one free block and end marker. With 8-byte pointers
// and an aligned raw block of 65536 bytes these start at offsets 0, 32, 48 and 65520, so the free
// block has 65472 bytes.
bool Heap::addChunk(size_t chunkSize) {
    void* raw = g_systemServices->allocateMemory(static_cast<unsigned int>(chunkSize));
    if (!raw)
        return false;
    uintptr_t base = alignUp(address(raw));
    auto* chunk = new (at<void>(base)) ChunkHeader{nullptr, m_chunks, raw, chunkSize};
    uintptr_t startAddress = base + kChunkHeaderSize;
    // Rounding the span down puts the end marker, like the blocks, one header below a 16-byte
    // boundary; block sizes therefore stay multiples of 16.
    uintptr_t endAddress =
        startAddress + alignDown(address(raw) + chunkSize - startAddress) - kBlockHeaderSize;
    auto* start = new (at<void>(startAddress)) BlockHeader;
    auto* end = new (at<void>(endAddress)) BlockHeader;
    auto* block = new (at<void>(startAddress + kBlockHeaderSize)) FreeBlock;
    start->next = block;
    setPrev(start, nullptr, kMarker);
    block->next = end;
    setPrev(block, start, kFree);
    end->next = nullptr;
    setPrev(end, block, kMarker);

    if (m_chunks)
        m_chunks->newer = chunk;
    m_chunks = chunk;
    m_hostBytes.fetch_add(u32(chunkSize), std::memory_order_relaxed);
    insertFree(block);
    return true;
}

void* Heap::takeBlock(FreeBlock* block, size_t need) {
    unlinkFree(block);
    size_t size = blockSize(block);
    BlockHeader* taken = block;
    // A remainder too small to be a free block goes with the allocation. With 8-byte pointers, a
    // 64-byte block for a need of 48 would leave 16, below the minimum of 32, so all 64 bytes
    // count as used.
    if (size - need < kMinBlockSize) {
        setPrev(block, prevOf(block), kAllocated);
        m_usedBytes += u32(size);
    } else {
        // The tail becomes the allocated block; the head stays free.
        taken = new (at<void>(address(block) + size - need)) BlockHeader;
        // For a need of 48 from 65472 bytes, the allocated block starts 65424 bytes in. The block
        // after it must now name it as predecessor, or a later release there would merge with the
        // wrong block.
        taken->next = block->next;
        setPrev(taken, block, kAllocated);
        setPrevKeepState(taken->next, taken);
        block->next = taken;
        // Only after the head's next has been shortened, since its smaller size may belong to
        // another bin.
        insertFree(block);
        m_usedBytes += u32(need);
    }
    return at<void>(address(taken) + kBlockHeaderSize);
}

void* Heap::allocate(size_t size) {
    // Checked first so that neither sum below can overflow and the chunk size fits the host's
    // unsigned int.
    if (size > kMaxRequest)
        return nullptr;
    // Adds the header and rounds up to 16: with 8-byte pointers, 20 bytes need 48. A size of 0
    // still gets a block of the minimum size.
    size_t need = std::max(kMinBlockSize, alignDown(size + kBlockHeaderSize + kAlignment - 1));
    FreeBlock* block = findBestFit(need);
    if (!block) {
        if (!addChunk(std::max(size + kChunkExtra, kMinChunkSize)))
            return nullptr;
        // A fresh chunk always holds a block of need bytes.
        block = findBestFit(need);
        if (!block)
            return nullptr;
    }
    return takeBlock(block, need);
}

// Joins the block with its free neighbours at once. One look to each side is enough, because two
// free blocks are never left side by side. The payload must be one that allocate returned and that
// is still held.
void Heap::release(void* payload) {
    if (!payload)
        return;
    auto* block = at<BlockHeader>(address(payload) - kBlockHeaderSize);
    // Read before merging, which can move this block's next and with it the size.
    m_usedBytes -= u32(blockSize(block));
    BlockHeader* prev = prevOf(block);
    BlockHeader* next = block->next;

    FreeBlock* merged;
    if (stateOf(prev) == kFree) {
        merged = static_cast<FreeBlock*>(prev);
        // The previous block grows over the one being freed and keeps its own back link and state.
        // It leaves its bin first because its size is about to change.
        unlinkFree(merged);
        if (stateOf(next) == kFree) {
            unlinkFree(static_cast<FreeBlock*>(next));
            merged->next = next->next;
        } else {
            merged->next = next;
        }
    } else {
        merged = static_cast<FreeBlock*>(block);
        if (stateOf(next) == kFree) {
            unlinkFree(static_cast<FreeBlock*>(next));
            merged->next = next->next;
        }
        setPrev(merged, prev, kFree);
    }
    // The follower may be an allocated block or the end marker, so only its address part is
    // replaced.
    setPrevKeepState(merged->next, merged);
    insertFree(merged);

    // Markers on both sides mean that the block fills its chunk, which then goes back to the host.
    // The start marker directly follows the chunk header, hence the subtraction.
    if (stateOf(prevOf(merged)) == kMarker && stateOf(merged->next) == kMarker) {
        auto* chunk = at<ChunkHeader>(address(prevOf(merged)) - kChunkHeaderSize);
        releaseChunk(chunk, merged);
    }
}

void Heap::releaseChunk(ChunkHeader* chunk, FreeBlock* onlyBlock) {
    // Done while the chunk's memory is still held; otherwise the bin would keep a pointer into
    // released memory.
    unlinkFree(onlyBlock);
    if (chunk->newer)
        chunk->newer->older = chunk->older;
    else
        m_chunks = chunk->older;
    if (chunk->older)
        chunk->older->newer = chunk->newer;
    m_hostBytes.fetch_sub(u32(chunk->size), std::memory_order_relaxed);
    g_systemServices->releaseMemory(chunk->raw);
}

// Blocks are not visited: every payload still held ends with its chunk, and the bins are emptied
// as a whole.
void Heap::releaseAll() {
    ChunkHeader* chunk = m_chunks;
    while (chunk) {
        // Read before the release, since the link lies inside the memory being given back.
        ChunkHeader* older = chunk->older;
        g_systemServices->releaseMemory(chunk->raw);
        chunk = older;
    }
    m_chunks = nullptr;
    m_hostBytes.store(0, std::memory_order_relaxed);
    m_usedBytes = 0;
    m_binMask = 0;
    std::fill(std::begin(m_bins), std::end(m_bins), nullptr);
}

// Follows next from the start marker to the computed end address and adds to the caller's totals,
// which inconsistency compares with the heap's own counts.
const char* Heap::chunkInconsistency(const ChunkHeader* chunk, u32& usedBytes, u32& freeBlocks) const {
    uintptr_t base = address(chunk);
    if (base != alignUp(address(chunk->raw)))
        return "chunk header is not at the raw block's first 16-byte boundary";
    uintptr_t startAddress = base + kChunkHeaderSize;
    uintptr_t endAddress =
        startAddress + alignDown(address(chunk->raw) + chunk->size - startAddress) - kBlockHeaderSize;
    auto* start = at<const BlockHeader>(startAddress);
    if (start->prevState != kMarker)
        return "start marker is not a marker without a previous block";
    const BlockHeader* prev = start;
    const BlockHeader* block = start->next;
    u32 blocks = 0;
    bool anyAllocated = false;
    while (address(block) != endAddress) {
        // Addresses must rise at each step and stay within the chunk, so a damaged link ends the
        // walk instead of sending it round in circles.
        if (address(block) <= address(prev) || address(block) > endAddress)
            return "block lies outside its chunk or before its predecessor";
        if ((address(block) + kBlockHeaderSize) % kAlignment != 0)
            return "block payload is not 16-byte aligned";
        if (prevOf(block) != prev)
            return "block's previous address does not name its predecessor";
        size_t size = address(block->next) - address(block);
        if (address(block->next) > endAddress || size < kMinBlockSize || size % kAlignment != 0)
            return "block size is not a multiple of 16 of at least the minimum";
        uintptr_t state = stateOf(block);
        if (state == kAllocated) {
            usedBytes += u32(size);
            anyAllocated = true;
        } else if (state == kFree) {
            if (stateOf(prev) == kFree)
                return "two neighbouring free blocks were not coalesced";
            const auto* free = static_cast<const FreeBlock*>(block);
            u32 bin = binOf(size);
            if (!(m_binMask & (1u << bin)))
                return "free block's bin has no mask bit";
            if (free->prevFree ? free->prevFree->nextFree != free : m_bins[bin] != free)
                return "free block is not linked into its bin";
            ++freeBlocks;
        } else {
            return "marker inside a chunk";
        }
        ++blocks;
        prev = block;
        block = block->next;
    }
    if (block->next != nullptr || block->prevState != (address(prev) | kMarker))
        return "end marker does not close the chunk";
    // release gives a chunk back as soon as its last allocated block goes, so a chunk held between
    // calls has at least one.
    if (blocks == 0 || !anyAllocated)
        return "wholly free chunk kept from the host";
    return nullptr;
}

const char* Heap::inconsistency() const {
    u32 hostBytes = 0, usedBytes = 0, freeBlocks = 0;
    const ChunkHeader* newer = nullptr;
    for (const ChunkHeader* chunk = m_chunks; chunk; newer = chunk, chunk = chunk->older) {
        if (chunk->newer != newer)
            return "chunk list links disagree";
        if (chunk->size < kMinChunkSize)
            return "chunk smaller than the minimum";
        hostBytes += u32(chunk->size);
        if (const char* failure = chunkInconsistency(chunk, usedBytes, freeBlocks))
            return failure;
    }
    if (hostBytes != this->hostBytes())
        return "host bytes differ from the chunks' sizes";
    if (usedBytes != m_usedBytes)
        return "used bytes differ from the allocated blocks' sizes";
    u32 binned = 0;
    for (u32 bin = 0; bin < kBinCount; ++bin) {
        if (bool(m_bins[bin]) != bool(m_binMask & (1u << bin)))
            return "bin mask bit disagrees with its bin";
        for (const FreeBlock* block = m_bins[bin]; block; block = block->nextFree) {
            // Bounds the walk by the free blocks found in the chunks, so a ring in the links is
            // reported rather than followed forever.
            if (++binned > freeBlocks)
                return "bins list more blocks than the chunks hold free";
            if (stateOf(block) != kFree || binOf(blockSize(block)) != bin)
                return "bin lists a block that is not free or of another size class";
            if (block->nextFree && block->nextFree->prevFree != block)
                return "bin links disagree";
        }
    }
    if (binned != freeBlocks)
        return "free blocks missing from the bins";
    return nullptr;
}

} // namespace Kavro
