// The interpreter's speed on tight loops: core instructions alone, and with engine command calls
// (to a command that does nothing). Each reports
// instructions per second and the heap allocations per run; a run of core instructions must not
// allocate at all. Two loops run beside the same loop in Lua 5.4 (through its C library, in the
// same iteration), and report the counter "ratio", the interpreter's time over Lua's: the
// counting loop `a += i; i += 1; until i == N`, and a gosub/ret loop against calls of an empty
// Lua function.
#include <benchmark/benchmark.h>
#include <lua.hpp>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "bench/bench_clock.h"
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
        AdvScriptCodeChanged(m);
    }
    ~BenchMachine() {
        while (void* e = KivListPopFirst(m->hEngineList)) KivMemoryFree(e);
        KivListRelease(m->hEngineList);
        KivMemoryFree(m->runner.lpCode);
        KivMemoryFree(m->data.lpPointList);
        m->runner.lpCode = nullptr;
        AdvScriptCodeChanged(m);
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
    // add v0, v2; call debug_nop (0x0F000D), result v5. (An empty entry of the table fails, and
    // a failing call costs the run a thousand instructions: the loop would not end in one run.)
    RunLoop(state, {Core(ADV_OP_ADD), kVar | 0, kVar | 2, Core(ADV_OP_CALL), 0x0F000D, 5}, 2,
            false);
}
BENCHMARK(BM_CoreAndCalls);

// A Lua chunk run with one argument, n, in a state of its own.
class LuaLoop {
public:
    explicit LuaLoop(const char* chunk) : lua_(luaL_newstate()) {
        ok_ = lua_ && luaL_loadstring(lua_, chunk) == LUA_OK;
    }
    ~LuaLoop() {
        if (lua_) lua_close(lua_);
    }
    bool Run(lua_Integer n) {
        if (!ok_) return false;
        lua_pushvalue(lua_, -1);
        lua_pushinteger(lua_, n);
        bool ok = lua_pcall(lua_, 1, 1, 0) == LUA_OK;
        lua_pop(lua_, 1);
        return ok;
    }

private:
    lua_State* lua_;
    bool ok_ = false;
};

// Each iteration runs the script and the Lua chunk once over the same kLoops rounds; the time
// reported is the script's.
void CompareWithLua(benchmark::State& state, BenchMachine& b, uint64_t perRun, const char* chunk) {
    LuaLoop lua(chunk);
    double engine = 0, reference = 0;
    for (auto _ : state) {
        b.Rewind();
        double t0 = BenchNow();
        if (!lua.Run(kLoops)) state.SkipWithError("the Lua loop failed");
        double t1 = BenchNow();
        AdvScriptRun(b.m);
        double t2 = BenchNow();
        reference += t1 - t0;
        engine += t2 - t1;
        state.SetIterationTime(t2 - t1);
    }
    if (b.m->runner.dwPc != b.m->runner.dwCodeSize) state.SkipWithError("the loop did not end");
    state.SetItemsProcessed(int64_t(state.iterations() * perRun));
    state.counters["ns_per_round"] = engine * 1e9 / double(state.iterations() * kLoops);
    state.counters["lua_ns_per_round"] = reference * 1e9 / double(state.iterations() * kLoops);
    state.counters["ratio"] = reference > 0 ? engine / reference : 0;
}

void BM_CountingLoopVsLua(benchmark::State& state) {
    // mov v0, 0; mov v1, 0; loop: add v0, v1; add v1, 1; mov v2, v1; eq v2, N; jz loop, v2; end
    std::vector<uint32_t> code = {Core(ADV_OP_MOV), kVar | 0, 0, Core(ADV_OP_MOV), kVar | 1, 0};
    uint32_t loop = uint32_t(code.size()) * 4;
    code.insert(code.end(), {Core(ADV_OP_ADD), kVar | 0, kVar | 1, Core(ADV_OP_ADD), kVar | 1, 1,
                             Core(ADV_OP_MOV), kVar | 2, kVar | 1, Core(ADV_OP_EQ), kVar | 2, kLoops,
                             Core(ADV_OP_JZ), 1, kVar | 2, Core(ADV_OP_END)});
    BenchMachine b(code, {loop});
    CompareWithLua(state, b, 2 + uint64_t(kLoops) * 5 + 1,
                   "local n = ... local a, i = 0, 0 repeat a = a + i i = i + 1 until i == n "
                   "return a");
}
BENCHMARK(BM_CountingLoopVsLua)->UseManualTime();

void BM_GosubRetVsLua(benchmark::State& state) {
    // mov v1, N; jmp loop; sub: ret; loop: gosub sub; sub v1, 1; jz done, v1; jmp loop; done: end
    std::vector<uint32_t> code = {Core(ADV_OP_MOV), kVar | 1, kLoops, Core(ADV_OP_JMP), 1};
    uint32_t sub = uint32_t(code.size()) * 4;
    code.push_back(Core(ADV_OP_RET));
    uint32_t loop = uint32_t(code.size()) * 4;
    code.insert(code.end(), {Core(ADV_OP_GOSUB), 3, Core(ADV_OP_SUB), kVar | 1, 1, Core(ADV_OP_JZ),
                             2, kVar | 1, Core(ADV_OP_JMP), 1});
    uint32_t done = uint32_t(code.size()) * 4;
    code.push_back(Core(ADV_OP_END));
    BenchMachine b(code, {loop, done, sub});
    CompareWithLua(state, b, 2 + uint64_t(kLoops) * 5 + 1,
                   "local n = ... local function f() end local i = n "
                   "repeat f() i = i - 1 until i == 0 return i");
}
BENCHMARK(BM_GosubRetVsLua)->UseManualTime();

}  // namespace
