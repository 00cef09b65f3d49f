// Memory blocks for the engine: zeroed, counted, freed by the caller.
//
// Small records (a return entry of a script thread, a queued display operation) come and go
// every frame; their blocks are kept for the next ones, so that a running scene takes nothing
// from the heap. Each block stays a plain heap block of its own, whoever frees it.
#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "platform/kiv/kiv.h"

namespace {

std::atomic<int32_t> gAllocCount{0};

constexpr size_t kSmall = 64;   // every small block holds this many bytes
constexpr size_t kKept = 1024;  // blocks kept for reuse at most

struct Kept {
    std::mutex lock;
    void* blocks[kKept];
    size_t count = 0;
    std::atomic<size_t> usable{0};  // what the heap reports for a small block
};

Kept& TheKept() {
    static Kept kept;
    return kept;
}

}  // namespace

// `flag` tells small records (1) from file buffers (0); both come from the same heap here.
void* KivMemoryAlloc(size_t size, int /*flag*/) {
    void* block = nullptr;
    if (size <= kSmall) {
        Kept& k = TheKept();
        {
            std::lock_guard<std::mutex> guard(k.lock);
            if (k.count) block = k.blocks[--k.count];
        }
        if (block)
            std::memset(block, 0, kSmall);
        else if ((block = std::calloc(1, kSmall)))
            k.usable.store(malloc_usable_size(block), std::memory_order_relaxed);
    } else {
        block = std::calloc(1, size);
    }
    if (block) gAllocCount.fetch_add(1, std::memory_order_relaxed);
    return block;
}

void KivMemoryFree(void* block) {
    if (!block) return;
    gAllocCount.fetch_sub(1, std::memory_order_relaxed);
    Kept& k = TheKept();
    if (malloc_usable_size(block) == k.usable.load(std::memory_order_relaxed)) {
        std::lock_guard<std::mutex> guard(k.lock);
        if (k.count < kKept) {
            k.blocks[k.count++] = block;
            return;
        }
    }
    std::free(block);
}

int32_t KivGetAllocCount(void) { return gAllocCount.load(std::memory_order_relaxed); }

void* GetMemoryPool(int index) {
    static void* pool = std::calloc(1, KIV_MEMORY_POOL_BYTES);
    return index == 0 ? pool : nullptr;
}
