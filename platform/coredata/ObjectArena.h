#pragma once

// Private to the store: where the objects of a large fetch are made.

#include <atomic>
#include <cstddef>
#include <cstdint>

#include <sanitizer/asan_interface.h>

namespace cd {

// Blocks for the objects of one large fetch, cut one after another from chunks of 2 MiB.
//
// A fetch of 100,000 rows makes about 50 MB of objects. From the allocator's heap that memory
// arrives a 4 KiB page at a time, each page a fault in which the kernel finds and clears it, and
// it goes back the same way when the objects are freed: a fifth of such a fetch was page faults.
// A chunk is aligned to 2 MiB and asks for huge pages, so that where the kernel has them one fault
// brings in a whole chunk. Where it has none, the chunk fills page by page as before.
//
// Each chunk counts its live blocks, plus one while it is the arena's current chunk, and is freed
// when the count reaches zero: the chunk's last object to die frees it, on whichever thread (the
// count is atomic). A block is found to belong to its chunk by its address, rounded down to the
// chunk size. An object that outlives the rest of its fetch keeps its whole chunk, so only fetches
// that make many objects use an arena, and an arena serves one fetch only.
//
// Under AddressSanitizer the unused part of a chunk and every freed block are poisoned, so that a
// use after free is still caught.
class ObjectArena {
public:
    static constexpr std::size_t kChunkBytes = std::size_t { 2 } << 20;

    ObjectArena() = default;
    ObjectArena(const ObjectArena&) = delete;
    ObjectArena& operator=(const ObjectArena&) = delete;
    ~ObjectArena()
    {
        if (m_chunk)
            release(m_chunk);
    }

    // A block of `bytes` (aligned as operator new aligns), or nullptr when it does not fit in a
    // chunk or no chunk can be had (the caller then reports the allocation failed).
    [[nodiscard]] void* allocate(std::size_t bytes)
    {
        bytes = roundUp(bytes);
        if (bytes > kChunkBytes - kHeaderBytes)
            return nullptr;
        if (!m_chunk || m_used + bytes > kChunkBytes) {
            auto* chunk = newChunk();
            if (!chunk)
                return nullptr;
            if (m_chunk)
                release(m_chunk);
            m_chunk = chunk;
            m_used = kHeaderBytes;
        }
        auto* block = reinterpret_cast<std::byte*>(m_chunk) + m_used;
        m_used += bytes;
        m_chunk->live.fetch_add(1, std::memory_order_relaxed);
        ASAN_UNPOISON_MEMORY_REGION(block, bytes);
        return block;
    }

    // Gives back a block allocate() returned, of `bytes` as asked for then.
    static void deallocate(void* block, std::size_t bytes)
    {
        ASAN_POISON_MEMORY_REGION(block, roundUp(bytes));
        auto address = reinterpret_cast<std::uintptr_t>(block) & ~(kChunkBytes - 1);
        release(reinterpret_cast<Chunk*>(address));
    }

private:
    struct Chunk {
        std::atomic<std::size_t> live { 1 }; // blocks, plus one while the arena cuts from it
    };
    static constexpr std::size_t kAlign = __STDCPP_DEFAULT_NEW_ALIGNMENT__;
    static constexpr std::size_t kHeaderBytes = (sizeof(Chunk) + kAlign - 1) / kAlign * kAlign;

    static constexpr std::size_t roundUp(std::size_t bytes) { return (bytes + kAlign - 1) / kAlign * kAlign; }

    static Chunk* newChunk();
    static void release(Chunk* chunk);

    Chunk* m_chunk { nullptr };
    std::size_t m_used { 0 };
};

} // namespace cd
