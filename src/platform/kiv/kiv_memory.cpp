// Memory blocks for the engine: zeroed, counted, freed by the caller.
#include <atomic>
#include <cstdlib>

#include "platform/kiv/kiv.h"

namespace {
std::atomic<int32_t> gAllocCount{0};
}

// `flag` tells small records (1) from file buffers (0); both come from the same heap here.
void* KivMemoryAlloc(size_t size, int /*flag*/) {
    void* block = std::calloc(1, size ? size : 1);
    if (block) gAllocCount.fetch_add(1, std::memory_order_relaxed);
    return block;
}

void KivMemoryFree(void* block) {
    if (!block) return;
    std::free(block);
    gAllocCount.fetch_sub(1, std::memory_order_relaxed);
}

int32_t KivGetAllocCount(void) { return gAllocCount.load(std::memory_order_relaxed); }

void* GetMemoryPool(int index) {
    static void* pool = std::calloc(1, KIV_MEMORY_POOL_BYTES);
    return index == 0 ? pool : nullptr;
}
