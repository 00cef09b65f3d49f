// Time and random numbers. Headless (and with a window run on the frame clock) time is the
// frame's: frame n happens at floor(n * 1000 / 60) ms, whatever the frame rate is set to, so a
// run never depends on the wall clock. With a window, time is the milliseconds of a monotonic
// clock since the frame loop started. Random numbers
// come from a PCG32 generator seeded by the device options, the same sequence every run.
#include <atomic>
#include <cstdint>

#include <time.h>

#include "platform/host/host.h"
#include "platform/kiv/kiv.h"
#include "platform/kiv/kiv_internal.h"

namespace {

std::atomic<uint32_t> gFrame{0};
std::atomic<bool> gWall{false};
std::atomic<int64_t> gOriginNs{0};

// The monotonic clock (<chrono> holds a text that the engine's character set cannot take).
int64_t NowNs() {
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return int64_t(now.tv_sec) * 1000000000 + now.tv_nsec;
}

struct Pcg32 {
    uint64_t state = 0;
    static constexpr uint64_t kIncrement = 1442695040888963407ull;

    void Seed(uint32_t seed) {
        state = 0;
        Next();
        state += seed;
        Next();
    }
    uint32_t Next() {
        uint64_t old = state;
        state = old * 6364136223846793005ull + kIncrement;
        uint32_t shifted = static_cast<uint32_t>(((old >> 18) ^ old) >> 27);
        uint32_t rot = static_cast<uint32_t>(old >> 59);
        return (shifted >> rot) | (shifted << ((32 - rot) & 31));
    }
};

Pcg32 gRandom = [] {
    Pcg32 r;
    r.Seed(1);
    return r;
}();

}  // namespace

namespace kiv {

void ClockSetFrame(uint32_t frame) { gFrame.store(frame, std::memory_order_relaxed); }

void ClockStart(bool wall) {
    gOriginNs.store(NowNs());
    gWall.store(wall);
}

}  // namespace kiv

uint32_t KivGetFrameCount(void) { return gFrame.load(std::memory_order_relaxed); }

uint32_t KivtimeGetTime(void) {
    if (gWall.load()) return static_cast<uint32_t>((NowNs() - gOriginNs.load()) / 1000000);
    return static_cast<uint32_t>(uint64_t(KivGetFrameCount()) * 1000 / 60);
}

void KivDelay(uint32_t ms) {
    if (gWall.load()) HostSleep(ms);
}

uint32_t KivRandom(void) { return gRandom.Next() >> 17; }

uint32_t KivRandomEx(void) { return gRandom.Next() >> 1; }

void KivRandomSeed(uint32_t seed) { gRandom.Seed(seed); }
