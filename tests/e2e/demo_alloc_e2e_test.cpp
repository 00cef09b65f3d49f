// A running scene takes nothing from the heap: a headless run of the demo, in this process, for
// 600 frames allocates nothing per frame once its first second has run (only the few frames in
// which the script changes its scene allocate, never two in a row). Every heap allocation of
// the frame loop's thread is counted: through the sanitizer's allocator hooks where the tests run under it, else by this
// file's own operator new.
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <new>
#include <string>

#include "core/adv_startup.h"
#include "platform/host/host.h"
#include "platform/kiv/compositor.h"
#include "platform/kiv/kiv.h"
#include "platform/kiv/kiv_device.h"
#include "support/game_fixture.h"

namespace {

std::atomic<bool> g_counting{false};
std::atomic<long> g_allocations{0};
// The frame loop's thread: what the frames cost. The work thread's loads, started by the script
// when it changes its scene, end when they end.
thread_local bool t_frameThread = false;

inline void Count() {
    if (t_frameThread && g_counting.load(std::memory_order_relaxed))
        g_allocations.fetch_add(1, std::memory_order_relaxed);
}

}  // namespace

#if defined(__SANITIZE_ADDRESS__)
extern "C" int __sanitizer_install_malloc_and_free_hooks(
    void (*malloc_hook)(const volatile void*, size_t), void (*free_hook)(const volatile void*));
namespace {
void OnMalloc(const volatile void*, size_t) { Count(); }
void OnFree(const volatile void*) {}
bool InstallCounter() { return __sanitizer_install_malloc_and_free_hooks(OnMalloc, OnFree) != 0; }
}  // namespace
#else
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(size_t size) {
    Count();
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }
#pragma GCC diagnostic pop
namespace {
bool InstallCounter() { return true; }
}  // namespace
#endif

namespace {

constexpr uint32_t kSettled = 60;  // one second at 60 frames a second
constexpr uint32_t kFrames = 600;
constexpr size_t kSceneChanges = 8;  // frames that may allocate: the script changing its scene

// The frames that allocated, and how much. A frame in which the script changes the scene (opens
// a window, starts a thread, writes a text) may allocate; a cost that comes back every frame
// shows as allocations in frame after frame.
struct Allocating {
    uint32_t frame;
    long count;
};
Allocating g_allocating[kFrames];
size_t g_allocatingCount = 0;
bool g_reached = false;
bool g_compose = false;  // compose every frame, as a window shows it

// Runs first in every frame (it is made before the game's own tasks), and looks at what the
// frame before it allocated, from frame 60 on.
void CountStep(void*) {
    const uint32_t frame = KivGetFrameCount();
    if (frame > kSettled && frame <= kFrames) {
        if (const long n = g_allocations.exchange(0)) g_allocating[g_allocatingCount++] = {frame - 1, n};
    }
    if (g_compose) {
        int32_t w, h;
        KivComposePresent(true, &w, &h);
    }
    if (frame == kSettled) {
        g_allocations = 0;
        g_counting = true;
    } else if (frame == kFrames) {
        g_counting = false;
        g_reached = true;
    }
}

// The run, in a child process of its own: the game's globals stay out of the other tests.
[[noreturn]] void RunDemo(const testsupport::GameFolder& home, const std::string& demo,
                          bool compose) {
    g_compose = compose;
    t_frameThread = true;
    for (const std::string& pair : home.Environment()) {
        const size_t eq = pair.find('=');
        setenv(pair.substr(0, eq).c_str(), pair.substr(eq + 1).c_str(), 1);
    }
    if (!InstallCounter()) {
        std::fprintf(stderr, "no allocation hook\n");
        std::_Exit(2);
    }
    KivDeviceOptions options;
    options.frames = kFrames + 1;
    if (!KivDeviceConfigure(options, nullptr)) std::_Exit(3);
    HostSetGameFolder(demo);
    KivTaskCreate(CountStep, nullptr, 4, nullptr, 1, 0, "count");
    const int status = WinMain(nullptr, nullptr, "", 1);
    if (status != 0 || !g_reached) {
        std::fprintf(stderr, "the run did not reach frame %u (status %d)\n", kFrames, status);
        std::_Exit(4);
    }
    bool inARow = false;
    for (size_t i = 0; i < g_allocatingCount; ++i) {
        std::fprintf(stderr, "frame %u allocated %ld\n", g_allocating[i].frame, g_allocating[i].count);
        inARow |= i > 0 && g_allocating[i].frame == g_allocating[i - 1].frame + 1;
    }
    const bool ok = !inARow && g_allocatingCount <= kSceneChanges;
    std::fprintf(stderr, ok ? "nothing allocated per frame\n" : "allocations per frame\n");
    testsupport::RemoveTree(home.root());  // the child's own folder: its destructor never runs
    std::_Exit(ok ? 0 : 1);
}

class DemoAllocE2E : public ::testing::TestWithParam<bool> {};

TEST_P(DemoAllocE2E, AHeadlessRunAllocatesNothingPerFrameAfterItsFirstSecond) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    testsupport::GameFolder home("DemoAlloc");
    const std::string demo = home.root() + "/demo";
    std::filesystem::copy(ADV_DEMO_DIR, demo, std::filesystem::copy_options::recursive);
    std::filesystem::remove_all(demo + "/save");
    EXPECT_EXIT(RunDemo(home, demo, GetParam()), ::testing::ExitedWithCode(0),
                "nothing allocated per frame");
}

// Headless, and composing every frame as a window device does.
INSTANTIATE_TEST_SUITE_P(Frames, DemoAllocE2E, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? std::string("Composed") : std::string("Headless");
                         });

}  // namespace
