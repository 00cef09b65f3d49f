// The interpreter's speed on tight loops: core instructions alone, and with engine command calls
// (to an empty entry of the dispatch table, which the run loop reports). Each reports
// instructions per second and the heap allocations per run; a run of core instructions must not
// allocate at all.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "core/adv_bytes.h"
#include "core/adv_script.h"
#include "core/script_machine.h"
#include "platform/kiv/kiv.h"

namespace {

std::atomic<long> g_news{0};

}  // namespace

// Counts every allocation of the process; the interpreter's own must be none.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(size_t size) {
    g_news.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }
#pragma GCC diagnostic pop

namespace {

long Allocations() { return g_news.load(std::memory_order_relaxed) + KivGetAllocCount(); }

enum : uint32_t {
    kVar = 0x40000000,  // operand class of a variable
    kLoops = 100000,
};

uint32_t Core(uint32_t index) { return 0x010000 | index; }

// A machine running `code` (words after the 12-byte header) with the given label values.
class BenchMachine {
public:
    BenchMachine(const std::vector<uint32_t>& code, const std::vector<uint32_t>& labels) {
        task_ = static_cast<AdvTaskData*>(std::calloc(1, sizeof(AdvTaskData)));
        m = &task_->machine;
        m->hEngineList = KivListCreate();
        std::vector<uint8_t> image;
        ByteWriter out(&image);
        out.Bytes("Sv20", 4);
        out.U32(1);
        out.U32(ADV_CODE_BASE);
        for (uint32_t w : code) out.U32(w);
        ScriptRunner& r = m->runner;
        r.lpCode = static_cast<uint8_t*>(KivMemoryAlloc(image.size(), 0));
        std::memcpy(r.lpCode, image.data(), image.size());
        r.dwCodeSize = uint32_t(image.size());
        r.dwCodeBase = r.dwEntryPc = r.dwPc = ADV_CODE_BASE;
        // Point.dat: label i (from 1) at size - 4i.
        std::vector<uint8_t> points(16);
        ByteWriter pw(&points);
        for (size_t i = labels.size(); i-- > 0;) pw.U32(labels[i]);
        m->data.dwPointListSize = uint32_t(points.size());
        m->data.lpPointList = static_cast<uint8_t*>(KivMemoryAlloc(points.size(), 0));
        std::memcpy(m->data.lpPointList, points.data(), points.size());
    }
    ~BenchMachine() {
        while (void* e = KivListPopFirst(m->hEngineList)) KivMemoryFree(e);
        KivListRelease(m->hEngineList);
        KivMemoryFree(m->runner.lpCode);
        KivMemoryFree(m->data.lpPointList);
        std::free(task_);
    }
    void Rewind() {
        m->runner.dwPc = m->runner.dwEntryPc;
        m->nArgDepth = 0;
    }

    ScriptMachine* m;

private:
    AdvTaskData* task_;
};

// mov v1, kLoops; loop: BODY...; sub v1, 1; jz done, v1; jmp loop; done: end
std::vector<uint32_t> Loop(const std::vector<uint32_t>& body, std::vector<uint32_t>* labels) {
    std::vector<uint32_t> code = {Core(ADV_OP_MOV), kVar | 1, kLoops};
    uint32_t loop = uint32_t(code.size()) * 4;
    code.insert(code.end(), body.begin(), body.end());
    code.insert(code.end(), {Core(ADV_OP_SUB), kVar | 1, 1, Core(ADV_OP_JZ), 2, kVar | 1,
                             Core(ADV_OP_JMP), 1});
    uint32_t done = uint32_t(code.size()) * 4;
    code.push_back(Core(ADV_OP_END));
    *labels = {loop, done};
    return code;
}

void RunLoop(benchmark::State& state, const std::vector<uint32_t>& body, uint32_t bodyCount,
             bool mustNotAllocate) {
    std::vector<uint32_t> labels;
    BenchMachine b(Loop(body, &labels), labels);
    const uint64_t perRun = 1 + uint64_t(kLoops) * (bodyCount + 3) - 1 + 1;
    long allocations = 0;
    for (auto _ : state) {
        b.Rewind();
        long before = Allocations();
        AdvScriptRun(b.m);
        allocations += Allocations() - before;
    }
    if (b.m->runner.dwPc != b.m->runner.dwCodeSize) state.SkipWithError("the loop did not end");
    if (mustNotAllocate && allocations != 0) state.SkipWithError("the run allocated");
    state.SetItemsProcessed(int64_t(state.iterations() * perRun));
    state.counters["allocs_per_run"] =
        benchmark::Counter(double(allocations) / double(state.iterations() ? state.iterations() : 1));
}

void BM_CoreInstructions(benchmark::State& state) {
    // add v0, v2; xor v3, v0; lt v4, v0
    RunLoop(state,
            {Core(ADV_OP_ADD), kVar | 0, kVar | 2, Core(ADV_OP_XOR), kVar | 3, kVar | 0,
             Core(ADV_OP_LT), kVar | 4, kVar | 0},
            3, true);
}
BENCHMARK(BM_CoreInstructions);

void BM_CoreAndCalls(benchmark::State& state) {
    // add v0, v2; call 0x030000 (an empty entry), result v5
    RunLoop(state, {Core(ADV_OP_ADD), kVar | 0, kVar | 2, Core(ADV_OP_CALL), 0x030000, 5}, 2,
            false);
}
BENCHMARK(BM_CoreAndCalls);

}  // namespace
