// The compositor against the frame budget, as ratios to a reference timed in the same iteration
// (this machine's speed swings from one minute to the next, a ratio much less):
//   BM_DemoCrossFadeFrame    the demo's title scene with its cross-fade running, one frame, vs a
//                            memcpy of a 1280 x 720 x 4 buffer
//   BM_DemoUnchangedFrame    the same scene once nothing changes any more, vs the memcpy
//   BM_TenOpaqueLayers       ten full-screen opaque layers, vs the memcpy
//   BM_AlphaLayerOneCore     one alpha layer on one core, vs a plain blend loop compiled with
//                            -O3 -march=native (reference_blend.cpp)
//   BM_ThreadedComposeCpu    the processor time of a compose on the worker pool, vs the same
//                            compose on one core
//   BM_ScaledTurnedLayer     a scaled and turned layer on one core, nearest (/0) and bilinear
//                            (/2), vs the scalar kernels
//   BM_CrossFadeMix          a whole-screen cross-fade mix on one core, vs the scalar kernels
// Each reports its ratio as the counter "ratio"; run with --benchmark_repetitions=9 for medians.
// A frame of the demo that allocates fails its case, as the interpreter's loop does.
#include <benchmark/benchmark.h>

#include <time.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "bench/reference_blend.h"
#include "core/adv_startup.h"
#include "platform/host/host.h"
#include "platform/kiv/compositor.h"
#include "platform/kiv/kiv.h"
#include "platform/kiv/kiv_device.h"
#include "platform/kiv/kiv_effect.h"

// Heap allocations while the demo's frames are drawn: a frame that allocates fails its case.
// Every allocation of the process is counted, by the sanitizer's hooks under it, else by taking
// the C allocator's entry points in front of the C library's own.
namespace {
std::atomic<bool> g_countAllocations{false};
std::atomic<long> g_allocations{0};
inline void CountAllocation() {
    if (g_countAllocations.load(std::memory_order_relaxed))
        g_allocations.fetch_add(1, std::memory_order_relaxed);
}
}  // namespace

#if defined(__SANITIZE_ADDRESS__)
extern "C" int __sanitizer_install_malloc_and_free_hooks(
    void (*malloc_hook)(const volatile void*, size_t), void (*free_hook)(const volatile void*));
extern "C" void __lsan_disable();
namespace {
// The demo's run never ends (it waits in a frame when the process exits): what it holds is not
// a leak.
void KeepRunFromLeakCheck() { __lsan_disable(); }
void OnMalloc(const volatile void*, size_t) { CountAllocation(); }
void OnFree(const volatile void*) {}
const bool g_hooked = __sanitizer_install_malloc_and_free_hooks(OnMalloc, OnFree) != 0;
}  // namespace
#else
namespace {
void KeepRunFromLeakCheck() {}
}  // namespace
extern "C" {
void* __libc_malloc(size_t size);
void* __libc_calloc(size_t count, size_t size);
void* __libc_realloc(void* block, size_t size);
void* malloc(size_t size) noexcept {
    CountAllocation();
    return __libc_malloc(size);
}
void* calloc(size_t count, size_t size) noexcept {
    CountAllocation();
    return __libc_calloc(count, size);
}
void* realloc(void* block, size_t size) noexcept {
    CountAllocation();
    return __libc_realloc(block, size);
}
}
#endif

namespace {

// Counts the heap allocations of a scope.
class CountAllocations {
  public:
    CountAllocations() {
        g_allocations = 0;
        g_countAllocations = true;
    }
    ~CountAllocations() { g_countAllocations = false; }
    long count() const { return g_allocations.load(); }
};

constexpr int32_t kWidth = 1280;
constexpr int32_t kHeight = 720;
constexpr size_t kPixels = size_t(kWidth) * kHeight;

// A picture whose alpha runs 0..255 across each row, so blending takes every branch.
std::vector<uint32_t> Picture(uint32_t rgb, bool opaque) {
    std::vector<uint32_t> px(kPixels);
    for (int32_t y = 0; y < kHeight; ++y)
        for (int32_t x = 0; x < kWidth; ++x)
            px[size_t(y) * kWidth + x] = (opaque ? 0xFFu : uint32_t(x * 255 / (kWidth - 1))) << 24 |
                                         ((rgb + uint32_t(x ^ y)) & 0xFFFFFF);
    return px;
}

KivDrawItem Item(const std::vector<uint32_t>& px, bool opaque) {
    KivDrawItem item = {};
    item.lpPixels = px.data();
    item.nWidth = kWidth;
    item.nHeight = kHeight;
    item.rcSource = {0, 0, kWidth, kHeight};
    item.fScale = 1.0f;
    item.dwColor = 0xFFFFFFFF;
    item.bOpaque = opaque;
    item.qwPixels = 1;
    return item;
}

class UseOptions {
  public:
    explicit UseOptions(const KivComposeOptions& o) : saved_(KivComposeGetOptions()) {
        KivComposeSetOptions(o);
    }
    ~UseOptions() { KivComposeSetOptions(saved_); }

  private:
    KivComposeOptions saved_;
};

KivComposeOptions OneCore() {
    KivComposeOptions o;
    o.nThreads = 1;
    return o;
}

double ClockSeconds(clockid_t clock) {
    timespec t;
    clock_gettime(clock, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}
double Now() { return ClockSeconds(CLOCK_MONOTONIC); }
double ProcessSeconds() { return ClockSeconds(CLOCK_PROCESS_CPUTIME_ID); }

// Times `work` and `reference` in every iteration and gives their ratio.
template <class Work, class Reference>
double TimeRatio(benchmark::State& state, Work&& work, Reference&& reference) {
    double spent = 0, referenceSpent = 0;
    for (auto _ : state) {
        double t = Now();
        work();
        spent += Now() - t;
        t = Now();
        reference();
        referenceSpent += Now() - t;
    }
    return referenceSpent > 0 ? spent / referenceSpent : 0;
}

// The same, reported as the counter "ratio".
template <class Work, class Reference>
void Ratio(benchmark::State& state, Work&& work, Reference&& reference) {
    state.counters["ratio"] = TimeRatio(state, work, reference);
}

// The memcpy reference: one 1280 x 720 x 4 buffer into another, both kept.
struct Memcpy {
    std::vector<uint32_t> from = std::vector<uint32_t>(kPixels, 0x11223344u);
    std::vector<uint32_t> to = std::vector<uint32_t>(kPixels);
    void operator()() {
        std::memcpy(to.data(), from.data(), kPixels * 4);
        benchmark::DoNotOptimize(to.data());
    }
};

// ---------------------------------------------------------------------------------------------
// The demo, run in this process on a thread of its own: a task made before the game's parks the
// run at the start of a frame, while the benchmark draws its screen.

class DemoRun {
  public:
    using Ready = bool (*)(uint32_t frame);

    static DemoRun& Get() {
        static DemoRun* run = new DemoRun;  // never torn down: its thread waits in a frame
        return *run;
    }

    // Lets the run go on until the first frame where `ready` holds, and parks it there. False
    // when the run ended first.
    bool ParkWhen(Ready ready) {
        std::unique_lock<std::mutex> guard(lock_);
        ready_ = ready;
        parked_ = false;
        changed_.notify_all();
        changed_.wait(guard, [&] { return parked_ || ended_; });
        return parked_;
    }

  private:
    DemoRun() {
        const std::string root = std::filesystem::temp_directory_path() /
                                 ("advbench-demo-" + std::to_string(getpid()));
        std::filesystem::remove_all(root);
        for (const char* d : {"data-home", "config", "state", "runtime", "home"})
            std::filesystem::create_directories(root + "/" + d);
        setenv("XDG_DATA_HOME", (root + "/data-home").c_str(), 1);
        setenv("XDG_CONFIG_HOME", (root + "/config").c_str(), 1);
        setenv("XDG_STATE_HOME", (root + "/state").c_str(), 1);
        setenv("XDG_RUNTIME_DIR", (root + "/runtime").c_str(), 1);
        setenv("HOME", (root + "/home").c_str(), 1);
        // The folder goes when the process ends (the run waits in a frame then).
        root_ = root;
        std::atexit([] { std::filesystem::remove_all(Get().root_); });
        demo_ = root + "/demo";
        std::filesystem::copy(ADV_DEMO_DIR, demo_, std::filesystem::copy_options::recursive);
        std::filesystem::remove_all(demo_ + "/save");
        std::thread([this] { Run(); }).detach();
    }

    void Run() {
        KeepRunFromLeakCheck();
        KivDeviceOptions options;
        KivDeviceConfigure(options, nullptr);
        HostSetGameFolder(demo_);
        KivTaskCreate(Step, nullptr, 4, nullptr, 1, 0, "bench");
        WinMain(nullptr, nullptr, "", 1);
        std::lock_guard<std::mutex> guard(lock_);
        ended_ = true;
        changed_.notify_all();
    }

    static void Step(void*) {
        DemoRun& run = Get();
        std::unique_lock<std::mutex> guard(run.lock_);
        if (!run.ready_ || !run.ready_(KivGetFrameCount())) return;
        run.ready_ = nullptr;
        run.parked_ = true;
        run.changed_.notify_all();
        run.changed_.wait(guard, [&] { return !run.parked_; });
    }

    std::string root_;
    std::string demo_;
    std::mutex lock_;
    std::condition_variable changed_;
    Ready ready_ = nullptr;
    bool parked_ = false;
    bool ended_ = false;
};

// Frames of the demo's first whole-screen effect: where it started and whether it ended.
uint32_t g_effectStart = 0, g_effectEnd = 0;
bool g_effectSeen = false;

bool MidEffect(uint32_t frame) {
    if (!KivEffectIs()) return g_effectSeen && frame > g_effectStart + 600;  // gave up
    if (!g_effectSeen) g_effectSeen = true, g_effectStart = frame;
    return frame >= g_effectStart + 20;
}

bool SettledAfterEffect(uint32_t frame) {
    if (KivEffectIs()) return false;
    if (!g_effectEnd) g_effectEnd = frame;
    return frame >= g_effectEnd + 30;
}

// One frame of the parked demo as a window shows it.
void PresentFrame() {
    int32_t w, h;
    benchmark::DoNotOptimize(KivComposePresent(true, &w, &h));
}

// The demo's frames against the memcpy; the case fails when a frame allocated.
void DemoFrames(benchmark::State& state) {
    PresentFrame();  // the first frame sets up what the next ones keep
    Memcpy reference;
    long allocations;
    double ratio;
    {
        CountAllocations count;
        ratio = TimeRatio(state, PresentFrame, reference);
        allocations = count.count();
    }
    state.counters["ratio"] = ratio;
    if (allocations) state.SkipWithError("a frame allocated");
}

void BM_DemoCrossFadeFrame(benchmark::State& state) {
    static const bool parked = DemoRun::Get().ParkWhen(MidEffect) && KivEffectIs();
    if (!parked) return state.SkipWithError("the demo shows no whole-screen effect");
    // The effect's time stands still while the run is parked: every frame is composed, as each
    // frame of a running cross-fade is.
    KivComposeOptions o;
    o.bReuseFrame = false;
    UseOptions use(o);
    DemoFrames(state);
}
BENCHMARK(BM_DemoCrossFadeFrame)->Unit(benchmark::kMillisecond);

void BM_DemoUnchangedFrame(benchmark::State& state) {
    static const bool parked = DemoRun::Get().ParkWhen(SettledAfterEffect);
    if (!parked) return state.SkipWithError("the demo ended");
    DemoFrames(state);
}
BENCHMARK(BM_DemoUnchangedFrame)->Unit(benchmark::kMillisecond);

// ---------------------------------------------------------------------------------------------
// Synthetic scenes

void BM_TenOpaqueLayers(benchmark::State& state) {
    std::vector<std::vector<uint32_t>> pictures;
    for (int i = 0; i < 10; ++i) pictures.push_back(Picture(0x102030u * uint32_t(i + 1), true));
    KivScreenPlan plan;
    plan.nWidth = kWidth, plan.nHeight = kHeight;
    for (const std::vector<uint32_t>& p : pictures) {
        KivDrawOp op;
        op.to = Item(p, true);
        op.bTo = true;
        plan.ops.push_back(op);
    }
    std::vector<uint32_t> frame(kPixels);
    Memcpy reference;
    Ratio(state, [&] { KivComposePlan(plan, frame.data()); }, reference);
}
BENCHMARK(BM_TenOpaqueLayers)->Unit(benchmark::kMillisecond);

void BM_AlphaLayerOneCore(benchmark::State& state) {
    const std::vector<uint32_t> picture = Picture(0x406080, false);
    const KivDrawItem item = Item(picture, false);
    std::vector<uint32_t> frame(kPixels, 0xFF203040u), referenceFrame(frame);
    UseOptions use(OneCore());
    Ratio(state, [&] { KivComposeItems(&item, 1, frame.data(), kWidth, kHeight); },
          [&] {
              for (int32_t y = 0; y < kHeight; ++y)
                  ReferenceBlendRow(referenceFrame.data() + size_t(y) * kWidth,
                                    picture.data() + size_t(y) * kWidth, kWidth);
              benchmark::DoNotOptimize(referenceFrame.data());
          });
}
BENCHMARK(BM_AlphaLayerOneCore)->Unit(benchmark::kMillisecond);

void BM_ThreadedComposeCpu(benchmark::State& state) {
    std::vector<std::vector<uint32_t>> pictures;
    for (int i = 0; i < 4; ++i) pictures.push_back(Picture(0x102030u * uint32_t(i + 1), false));
    std::vector<KivDrawItem> items;
    for (const std::vector<uint32_t>& p : pictures) items.push_back(Item(p, false));
    std::vector<uint32_t> frame(kPixels, 0xFF000000u);
    const KivComposeOptions pooled;
    const KivComposeOptions oneCore = OneCore();
    double cpu = 0, cpuOneCore = 0;
    for (auto _ : state) {
        KivComposeSetOptions(pooled);
        double t = ProcessSeconds();
        KivComposeItems(items.data(), items.size(), frame.data(), kWidth, kHeight);
        cpu += ProcessSeconds() - t;
        KivComposeSetOptions(oneCore);
        t = ProcessSeconds();
        KivComposeItems(items.data(), items.size(), frame.data(), kWidth, kHeight);
        cpuOneCore += ProcessSeconds() - t;
    }
    KivComposeSetOptions(KivComposeOptions());
    state.counters["ratio"] = cpuOneCore > 0 ? cpu / cpuOneCore : 0;
}
BENCHMARK(BM_ThreadedComposeCpu)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

void BM_ScaledTurnedLayer(benchmark::State& state) {
    const std::vector<uint32_t> picture = Picture(0x406080, false);
    KivDrawItem item = Item(picture, false);
    item.fScale = 1.25f;
    item.fRotateZ = 10.0f;
    item.nFilter = int32_t(state.range(0));
    std::vector<uint32_t> frame(kPixels, 0xFF000000u);
    KivComposeOptions scalar = OneCore();
    scalar.nSimd = KIV_SIMD_NONE;
    const KivComposeOptions best = OneCore();
    Ratio(
        state,
        [&] {
            KivComposeSetOptions(best);
            KivComposeItems(&item, 1, frame.data(), kWidth, kHeight);
        },
        [&] {
            KivComposeSetOptions(scalar);
            KivComposeItems(&item, 1, frame.data(), kWidth, kHeight);
        });
    KivComposeSetOptions(KivComposeOptions());
}
// Nearest pixel, and bilinear.
BENCHMARK(BM_ScaledTurnedLayer)->Unit(benchmark::kMillisecond)->Arg(KIV_FILTER_NONE)->Arg(KIV_FILTER_BILINEAR);

void BM_CrossFadeMix(benchmark::State& state) {
    const std::vector<uint32_t> a = Picture(0x406080, true), b = Picture(0x804020, false);
    std::vector<uint32_t> out(kPixels);
    const KivRect area = {0, 0, kWidth, kHeight};
    KivComposeOptions scalar = OneCore();
    scalar.nSimd = KIV_SIMD_NONE;
    const KivComposeOptions best = OneCore();
    auto mix = [&](const KivComposeOptions& o) {
        KivComposeSetOptions(o);
        KivTransitionMix(KIV_EFFECT_CROSSFADE, 0, 0.37f, a.data(), b.data(), out.data(), kWidth,
                         kHeight, area);
        benchmark::DoNotOptimize(out.data());
    };
    Ratio(state, [&] { mix(best); }, [&] { mix(scalar); });
    KivComposeSetOptions(KivComposeOptions());
}
BENCHMARK(BM_CrossFadeMix)->Unit(benchmark::kMillisecond);

}  // namespace
