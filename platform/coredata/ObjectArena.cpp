#include <coredata/ObjectArena.h>

#include <cstdlib>
#include <new>

#include <sys/mman.h>

namespace cd {

ObjectArena::Chunk* ObjectArena::newChunk()
{
    void* memory = std::aligned_alloc(kChunkBytes, kChunkBytes);
    if (!memory)
        return nullptr;
    // Advice only: without huge pages the chunk is faulted in page by page.
    (void)madvise(memory, kChunkBytes, MADV_HUGEPAGE);
    auto* chunk = new (memory) Chunk;
    ASAN_POISON_MEMORY_REGION(static_cast<std::byte*>(memory) + kHeaderBytes, kChunkBytes - kHeaderBytes);
    return chunk;
}

void ObjectArena::release(Chunk* chunk)
{
    if (chunk->live.fetch_sub(1, std::memory_order_acq_rel) != 1)
        return;
    ASAN_UNPOISON_MEMORY_REGION(chunk, kChunkBytes);
    chunk->~Chunk();
    std::free(chunk);
}

} // namespace cd
