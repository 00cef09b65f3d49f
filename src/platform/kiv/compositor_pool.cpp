// The compositor's worker pool. Workers sleep on a condition variable between jobs, so that an
// idle pool costs no processor time; a job hands out its bands through one atomic counter.
#include "platform/kiv/compositor_pool.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace {

struct Job {
    void (*band)(void*, uint32_t) = nullptr;
    void* context = nullptr;
    uint32_t count = 0;
    std::atomic<uint32_t> next{0};
    std::atomic<uint32_t> done{0};
};

thread_local bool t_inBand = false;

class Pool {
  public:
    explicit Pool(uint32_t threads) {
        for (uint32_t i = 1; i < threads; ++i) std::thread([this] { Work(); }).detach();
    }

    void Run(uint32_t count, void (*band)(void*, uint32_t), void* context) {
        std::lock_guard<std::mutex> turn(turn_);  // one job at a time
        Job job;
        job.band = band;
        job.context = context;
        job.count = count;
        {
            std::lock_guard<std::mutex> guard(lock_);
            job_ = &job;
            ++generation_;
        }
        // As many workers as there are bands besides the caller's first.
        for (uint32_t i = 1; i < count; ++i) wake_.notify_one();
        Take(job);
        std::unique_lock<std::mutex> guard(lock_);
        // The job lives on this stack: it ends only once no worker holds it.
        finished_.wait(guard, [&] { return job.done.load() == count && active_ == 0; });
        job_ = nullptr;
    }

  private:
    // Runs bands of the job until none is left.
    void Take(Job& job) {
        t_inBand = true;
        for (uint32_t i; (i = job.next.fetch_add(1)) < job.count;) {
            job.band(job.context, i);
            if (job.done.fetch_add(1) + 1 == job.count) {
                std::lock_guard<std::mutex> guard(lock_);
                finished_.notify_all();
            }
        }
        t_inBand = false;
    }

    void Work() {
        uint64_t seen = 0;
        for (;;) {
            Job* job;
            {
                std::unique_lock<std::mutex> guard(lock_);
                wake_.wait(guard, [&] { return generation_ != seen && job_; });
                seen = generation_;
                job = job_;
                ++active_;
            }
            Take(*job);
            std::lock_guard<std::mutex> guard(lock_);
            --active_;
            finished_.notify_all();
        }
    }

    std::mutex turn_;
    std::mutex lock_;
    std::condition_variable wake_;
    std::condition_variable finished_;
    Job* job_ = nullptr;
    uint64_t generation_ = 0;
    uint32_t active_ = 0;  // workers holding job_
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
    static const uint32_t workers = std::clamp(std::thread::hardware_concurrency(), 1u, 8u);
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
