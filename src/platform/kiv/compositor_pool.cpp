// The compositor's worker pool. Workers sleep on a condition variable between jobs, so that an
// idle pool costs no processor time; a job hands out its bands through one atomic word.
#include "platform/kiv/compositor_pool.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace {

thread_local bool t_inBand = false;

// One job at a time. Its bands are claimed through one word, the job's generation above the
// next band's index, so that a worker that wakes late claims nothing of a job that has moved on,
// and the caller waits only for the bands that were claimed.
class Pool {
  public:
    explicit Pool(uint32_t threads) : threads_(threads) {
        for (uint32_t i = 1; i < threads; ++i) std::thread([this] { Work(); }).detach();
    }

    void Run(uint32_t count, void (*band)(void*, uint32_t), void* context) {
        std::lock_guard<std::mutex> turn(turn_);
        band_.store(band, std::memory_order_relaxed);
        context_.store(context, std::memory_order_relaxed);
        count_.store(count, std::memory_order_relaxed);
        done_.store(0, std::memory_order_relaxed);
        {
            std::lock_guard<std::mutex> guard(lock_);
            ++generation_;
            claim_.store(generation_ << 32, std::memory_order_release);
        }
        // As many workers as there are bands besides the caller's first.
        for (uint32_t i = 1; i < std::min(count, threads_); ++i) wake_.notify_one();
        Take();
        std::unique_lock<std::mutex> guard(lock_);
        finished_.wait(guard, [&] { return done_.load(std::memory_order_acquire) == count; });
    }

  private:
    // Runs bands of the job now running until none is left.
    void Take() {
        t_inBand = true;
        for (;;) {
            uint64_t claim = claim_.load(std::memory_order_acquire);
            const auto band = band_.load(std::memory_order_relaxed);
            void* const context = context_.load(std::memory_order_relaxed);
            const uint32_t count = count_.load(std::memory_order_relaxed);
            const uint32_t index = uint32_t(claim);
            if (index >= count) break;
            // The fields read belong to the claim's job: a later job starts only once every band
            // of this one ran, and then the claim is no longer the one read.
            if (!claim_.compare_exchange_weak(claim, claim + 1, std::memory_order_acq_rel)) continue;
            band(context, index);
            if (done_.fetch_add(1, std::memory_order_acq_rel) + 1 == count) {
                std::lock_guard<std::mutex> guard(lock_);
                finished_.notify_all();
            }
        }
        t_inBand = false;
    }

    void Work() {
        uint64_t seen = 0;
        for (;;) {
            {
                std::unique_lock<std::mutex> guard(lock_);
                wake_.wait(guard, [&] { return generation_ != seen; });
                seen = generation_;
            }
            Take();
        }
    }

    const uint32_t threads_;  // the workers and the caller
    std::mutex turn_;
    std::mutex lock_;
    std::condition_variable wake_;
    std::condition_variable finished_;
    uint64_t generation_ = 0;
    std::atomic<uint64_t> claim_{0};
    std::atomic<void (*)(void*, uint32_t)> band_{nullptr};
    std::atomic<void*> context_{nullptr};
    std::atomic<uint32_t> count_{0};
    std::atomic<uint32_t> done_{0};
};

Pool* ThePool() {
    // Started on first use, and again in a child process (a fork has no threads but its own).
    // A pool is never torn down: its workers sleep until the process ends.
    static std::mutex lock;
    static Pool* pool = nullptr;
    static pid_t owner = 0;
    std::lock_guard<std::mutex> guard(lock);
    if (!pool || owner != getpid()) {
        pool = new Pool(kiv::BandWorkers());
        owner = getpid();
    }
    return pool;
}

}  // namespace

namespace kiv {

uint32_t BandWorkers() {
    static const uint32_t workers = std::clamp(std::thread::hardware_concurrency(), 1u, 4u);
    return workers;
}

void BandsRun(uint32_t count, void (*band)(void* context, uint32_t index), void* context) {
    if (count <= 1 || t_inBand || BandWorkers() <= 1) {
        for (uint32_t i = 0; i < count; ++i) band(context, i);
        return;
    }
    ThePool()->Run(count, band, context);
}

}  // namespace kiv
