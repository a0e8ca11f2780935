// Tome loaders: every size and read is checked before the block is touched.
#include "kavroTomeLoader.hpp"

#include "kavroMemory.hpp"

#include <cstdio>
#include <cstring>

namespace Kavro::Runtime {

using namespace TomeLayout;

namespace {

constexpr u32 kBlockSlack = 20;  // room to align the block and keep its offset word
constexpr const char* kTomeBlockTag = "runtime Tome block";

// Owns an open file until the scope ends.
class FileGuard {
public:
    // A null path is never handed to fopen; it leaves the guard empty just as a failed open does,
    // so get() has to be tested before use.
    explicit FileGuard(const char* path) : m_file(path ? std::fopen(path, "rb") : nullptr) {}
    ~FileGuard() {
        if (m_file)
            std::fclose(m_file);
    }
    FileGuard(const FileGuard&) = delete;
    FileGuard& operator=(const FileGuard&) = delete;
    std::FILE* get() const { return m_file; }

private:
    std::FILE* m_file;
};

// Owns a Tome block until released to the caller.
class BlockGuard {
public:
    BlockGuard(u32 size, TomeAllocator* allocator) : m_block(allocateTomeBlock(size, allocator)), m_allocator(allocator) {}
    // Frees the block on a loader's early returns; after release m_block is null and freeTome does
    // nothing with it.
    ~BlockGuard() { freeTome(m_block, m_allocator); }
    BlockGuard(const BlockGuard&) = delete;
    BlockGuard& operator=(const BlockGuard&) = delete;
    void* get() const { return m_block; }
    void* release() {
        void* block = m_block;
        m_block = nullptr;
        return block;
    }

private:
    void* m_block;
    TomeAllocator* m_allocator;
};

u32 headerWord(const void* block, u32 i) { return loadWord(static_cast<const u8*>(block) + 4 * i); }

// Prepares a filled block; keeps it only when it is a usable Tome.
Tome* finishLoad(BlockGuard& guard, u32 size) {
    // On failure the block stays with the guard, whose destructor in the calling loader frees it.
    if (prepareTome(guard.get(), size) != TOME_OK)
        return nullptr;
    return static_cast<Tome*>(guard.release());
}

} // namespace

TomeStatus validateTome(const void* block) {
    if (!block)
        return TOME_NULL;
    if (reinterpret_cast<std::uintptr_t>(block) % kBlockAlignment != 0)
        return TOME_MISALIGNED;
    u32 w0 = headerWord(block, kMagicWord);
    if ((w0 >> 16) != kMagic) {
        const u8* b = static_cast<const u8*>(block);
        // A block in big-endian order starts with the bytes D6 00, which a little-endian host
        // reads as some other word. Its version stays unjudged until the words have been swapped.
        return (b[0] == (kMagic >> 8) && b[1] == (kMagic & 0xFF)) ? TOME_BYTE_SWAPPED : TOME_BAD_MAGIC;
    }
    u32 version = w0 & 0xFFFF;
    if (version > kMaxVersion)
        return TOME_TOO_NEW;
    if (version < kMinVersion)
        return TOME_TOO_OLD;
    return TOME_OK;
}

TomeStatus getTomeFromBuffer(Tome** out, void* block, u32 bufferSize) {
    if (!block)
        return TOME_NULL;
    // The size word is compared as it reads, so a block in foreign byte order has to go through
    // prepareTome first.
    if (bufferSize < kHeaderBytes || headerWord(block, kSizeWord) > bufferSize)
        return TOME_BUFFER_TOO_SMALL;
    TomeStatus status = validateTome(block);
    if (status == TOME_OK && out)
        *out = static_cast<Tome*>(block);
    return status;
}

TomeStatus prepareTome(void* block, u32 bufferSize) {
    if (!block)
        return TOME_NULL;
    if (bufferSize < kHeaderBytes)
        return TOME_BUFFER_TOO_SMALL;
    if (validateTome(block) == TOME_BYTE_SWAPPED) {
        // The size is itself still in foreign order. It is swapped in a local copy, so the bound
        // is known before a byte of the block changes.
        u32 size = swapWord32(headerWord(block, kSizeWord));
        if (size > bufferSize)
            return TOME_BUFFER_TOO_SMALL;
        swapWords32(block, size);
    }
    // Checks from the start again, since swapping has made version and size readable; the null out
    // asks for the status alone.
    return getTomeFromBuffer(nullptr, block, bufferSize);
}

void* allocateTomeBlock(u32 size, TomeAllocator* allocator) {
    // Summed in u64 because a size above 4294967275 would wrap the u32 total to a tiny allocation.
    u64 total = u64(size) + kBlockSlack;
    if (total > 0xFFFFFFFFu)
        return nullptr;
    u8* raw = static_cast<u8*>(allocator ? allocator->allocate(u32(total)) : allocate(size_t(total), kTomeBlockTag));
    if (!raw)
        return nullptr;
    // Adding 20 and rounding down to 16 leaves a gap of 5 to 20 bytes, so the offset word fits
    // before the block and the block's end stays inside the allocation. A raw address ending in 8
    // gives 8 + 20 = 28, rounded to 16, a gap of 8.
    std::uintptr_t start = (reinterpret_cast<std::uintptr_t>(raw) + kBlockSlack) & ~std::uintptr_t(kBlockAlignment - 1);
    u8* block = raw + (start - reinterpret_cast<std::uintptr_t>(raw));
    u32 back = u32(block - raw);
    std::memcpy(block - 4, &back, sizeof(back));
    return block;
}

void freeTome(const void* block, TomeAllocator* allocator) {
    if (!block)
        return;
    const u8* b = static_cast<const u8*>(block);
    // Works only for blocks from allocateTomeBlock, and the allocator must be the one given there,
    // as the block does not record it.
    u8* raw = const_cast<u8*>(b - loadWord(b - 4));
    if (allocator)
        allocator->release(raw);
    else
        deallocate(raw);
}

void swapWords32(void* words, u32 byteCount) {
    u8* p = static_cast<u8*>(words);
    // A tail of one to three bytes is left alone: 10 bytes swap the words at 0 and 4 and keep
    // bytes 8 and 9.
    for (u32 i = 0; i + 4 <= byteCount; i += 4) {
        u32 w = swapWord32(loadWord(p + i));
        std::memcpy(p + i, &w, sizeof(w));
    }
}

Tome* loadTomeFromMemory(const void* source, u32 size, TomeAllocator* allocator) {
    if (!source)
        return nullptr;
    BlockGuard guard(size, allocator);
    if (!guard.get())
        return nullptr;
    // The source may be unaligned and stays unchanged, because any swapping happens in the copy.
    std::memcpy(guard.get(), source, size);
    return finishLoad(guard, size);
}

Tome* loadTomeFromFile(const char* path, TomeAllocator* allocator) {
    FileGuard file(path);
    if (!file.get() || std::fseek(file.get(), 0, SEEK_END) != 0)
        return nullptr;
    long end = std::ftell(file.get());
    // Unknown sizes, and sizes whose block with its slack would not fit a u32, are refused.
    if (end < 0 || u64(end) + kBlockSlack > 0xFFFFFFFFu || std::fseek(file.get(), 0, SEEK_SET) != 0)
        return nullptr;
    u32 size = u32(end);
    BlockGuard guard(size, allocator);
    if (!guard.get() || std::fread(guard.get(), 1, size, file.get()) != size)
        return nullptr;
    return finishLoad(guard, size);
}

} // namespace Kavro::Runtime
