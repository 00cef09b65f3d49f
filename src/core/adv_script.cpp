#include "core/adv_script.h"

#include <atomic>
#include <bit>
#include <cstring>

#include "core/adv_bytes.h"
#include "core/adv_string.h"
#include "core/adv_tables.h"
#include "core/adv_thread.h"
#include "graphics/action.h"
#include "graphics/anime.h"
#include "graphics/button.h"
#include "graphics/display_op.h"
#include "graphics/fx_slot.h"
#include "graphics/movie_commands.h"
#include "graphics/screen_effect.h"
#include "save/save_buffer.h"
#include "save/snapshot.h"
#include "utility/player_name.h"
#include "platform/host/host.h"
#include "platform/kiv/kiv.h"
#include "story/backlog.h"
#include "story/bgm.h"
#include "story/se.h"
#include "story/select.h"
#include "story/voice.h"
#include "story/text_window.h"

static_assert(std::endian::native == std::endian::little,
              "Mem.dat operands are places in the loaded image: the host must be little-endian");

std::atomic<int> ScriptContext{ADV_CONTEXT_MAIN};
std::atomic<AdvAsyncHookProc> AdvAsyncHook{nullptr};
AdvClickLatch ClickLatch = {0, 0, 1, {0, 0}};

namespace {

// Where an operand outside its area points: it reads as 0 and what is written is forgotten.
int32_t g_dummyOperand;
// What AdvScriptGetSlot hands out for a bad slot number.
char g_dummySlot[ADV_STRING_SLOT_BYTES];

uint32_t LoadLe32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

uint32_t InstructionPc(const ScriptMachine* m) { return m->dwInstructionPc; }

bool Skipping(ScriptMachine* m) { return (AdvSkipIsOf(m) & ADV_SKIP_MASK) != 0; }

int32_t* OutOfRange(ScriptMachine* m, uint32_t word) {
    KivDebugPrintf(0, 0, "[%d]operand out of range 0x%08X", InstructionPc(m), word);
    g_dummyOperand = 0;
    return &g_dummyOperand;
}

// The "Mem.dat" word `index` as a place, or null when it lies outside the image.
int32_t* MemWord(ScriptMachine* m, int64_t index) {
    if (index < 0) return nullptr;
    uint64_t byte = ADV_TABLE_HEADER_BYTES + uint64_t(index) * 4;
    if (!m->data.lpMemList || byte + 4 > m->data.dwMemListSize) return nullptr;
    return reinterpret_cast<int32_t*>(m->data.lpMemList + byte);
}

// The operand classes whose place depends on the machine's areas alone: the memories indexed by
// a variable, the arguments, the frame and its base (not the "Mem.dat" ones nor a constant).
bool IsFoundPlace(uint32_t word) {
    uint32_t cls = word >> 28;
    return cls == 0x1 || cls == 0x2 || cls == 0x3 || cls == 0x4 || cls == 0x5 || cls == 0x8 ||
           cls == 0x9;
}

// The place an operand word of IsFoundPlace names; null when it lies out of range (Operand logs
// it; a decoded instruction hands itself to the general path, which does).
int32_t* FoundPlace(ScriptMachine* m, uint32_t word) {
    uint32_t cls = word >> 28;
    uint32_t reg = word & 0xFFFF;
    uint32_t off = (word >> 16) & 0xFFF;
    if (cls != 0x3 && cls != 0x8 && cls != 0x9 && reg >= ADV_VARIABLES) return nullptr;
    switch (cls) {
    case 0x1: {
        int32_t i = m->nVar[reg];
        return i < 0 || uint32_t(i) >= ADV_USER_MEMORY_WORDS ? nullptr : &m->nUserMemory[i];
    }
    case 0x2: {
        int32_t i = m->nVar[reg];
        return i < 0 || uint32_t(i) >= ADV_SYSTEM_MEMORY_WORDS ? nullptr : &m->nSystemMemory[i];
    }
    case 0x3:
        return reg >= ADV_ARG_SLOTS ? nullptr : reinterpret_cast<int32_t*>(&m->dwArg[reg]);
    case 0x4:
        return &m->nVar[reg];
    case 0x5: {
        int64_t i = int64_t(m->nVar[reg]) + (off ? int64_t(off) + m->nFrameBase : 0);
        return i < 0 || i >= ADV_TEMP_MEMORY_WORDS ? nullptr : &m->nTempMemory[i];
    }
    case 0x8: {
        int64_t i = int64_t(m->nFrameTop) - reg;
        return i < 0 || i >= ADV_FRAME_STACK_WORDS ? nullptr : &m->nFrame[i];
    }
    default:
        return &m->nFrameBase;
    }
}

// Decodes the operand word at pc into the place it names.
int32_t* Operand(ScriptMachine* m) {
    uint32_t word = AdvScriptFetch(m);
    if (IsFoundPlace(word)) {
        int32_t* p = FoundPlace(m, word);
        return p ? p : OutOfRange(m, word);
    }
    uint32_t cls = word >> 28;
    uint32_t reg = word & 0xFFFF;
    uint32_t off = (word >> 16) & 0xFFF;
    if ((cls == 0x6 || cls == 0x7) && reg >= ADV_VARIABLES) return OutOfRange(m, word);
    switch (cls) {
    case 0x6: {
        int32_t* p = MemWord(m, int64_t(m->nVar[reg]) + off);
        return p ? p : OutOfRange(m, word);
    }
    case 0x7: {
        int32_t* base = MemWord(m, off);
        if (!base) return OutOfRange(m, word);
        uint32_t o = (uint32_t(*base) >> 16) & 0xFFF;
        int32_t* p = MemWord(m, int64_t(m->nVar[reg]) + o);
        return p ? p : OutOfRange(m, word);
    }
    default:
        m->dwImmediate = word;
        return reinterpret_cast<int32_t*>(&m->dwImmediate);
    }
}

// A variable named by the low 16 bits of a raw word (lnot, neg).
int32_t* RawVariable(ScriptMachine* m) {
    uint32_t word = AdvScriptFetch(m);
    uint32_t reg = word & 0xFFFF;
    if (reg >= ADV_VARIABLES) return OutOfRange(m, word);
    return &m->nVar[reg];
}

// Arithmetic wraps: it is done on the unsigned words.
int32_t Wrap(uint32_t v) { return int32_t(v); }

template <int32_t (*Op)(int32_t d, int32_t s)>
int Binary(ScriptMachine* m) {
    int32_t* d = Operand(m);
    int32_t* s = Operand(m);
    *d = Op(*d, *s);
    return 1;
}

int32_t OpMov(int32_t, int32_t s) { return s; }
int32_t OpAdd(int32_t d, int32_t s) { return Wrap(uint32_t(d) + uint32_t(s)); }
int32_t OpSub(int32_t d, int32_t s) { return Wrap(uint32_t(d) - uint32_t(s)); }
int32_t OpMul(int32_t d, int32_t s) { return Wrap(uint32_t(d) * uint32_t(s)); }
int32_t OpDiv(int32_t d, int32_t s) {
    if (s == 0) return d;
    if (s == -1) return Wrap(0u - uint32_t(d));  // INT32_MIN / -1 stays INT32_MIN
    return d / s;
}
int32_t OpMod(int32_t d, int32_t s) {
    if (s == 0) return d;
    if (s == -1) return 0;
    return d % s;
}
int32_t OpAnd(int32_t d, int32_t s) { return d & s; }
int32_t OpOr(int32_t d, int32_t s) { return d | s; }
int32_t OpXor(int32_t d, int32_t s) { return d ^ s; }
int32_t OpEq(int32_t d, int32_t s) { return d == s; }
int32_t OpNe(int32_t d, int32_t s) { return d != s; }
int32_t OpLe(int32_t d, int32_t s) { return d <= s; }
int32_t OpGe(int32_t d, int32_t s) { return d >= s; }
int32_t OpLt(int32_t d, int32_t s) { return d < s; }
int32_t OpGt(int32_t d, int32_t s) { return d > s; }
int32_t OpLor(int32_t d, int32_t s) { return d != 0 || s != 0; }
int32_t OpLand(int32_t d, int32_t s) { return d != 0 && s != 0; }
int32_t OpShl(int32_t d, int32_t s) { return Wrap(uint32_t(d) << (uint32_t(s) & 31)); }
int32_t OpSar(int32_t d, int32_t s) { return d >> (uint32_t(s) & 31); }

int Jmp(ScriptMachine* m) {
    uint32_t label = uint32_t(*Operand(m));
    AdvScriptJumpLabel(m, label);
    return 1;
}

int Jz(ScriptMachine* m) {
    uint32_t label = AdvScriptFetch(m);
    int32_t value = *Operand(m);
    if (value == 0) AdvScriptJumpLabel(m, label);
    return 1;
}

enum class LabelCheck { kOk, kNoLabel, kOutOfCode };

// The jump target of label number `label`, unlogged.
LabelCheck ResolveLabel(const ScriptMachine* m, uint32_t label, uint32_t* target) {
    uint32_t value = 0;
    if (!AdvLabelValue(m, label, &value)) return LabelCheck::kNoLabel;
    uint64_t to = uint64_t(m->runner.dwCodeBase) + value;
    if (to > UINT32_MAX || !AdvScriptPcValid(m, uint32_t(to))) return LabelCheck::kOutOfCode;
    *target = uint32_t(to);
    return LabelCheck::kOk;
}

// The jump target of label number `label`, or false (logged) when the label or target is bad.
bool LabelTarget(ScriptMachine* m, uint32_t label, uint32_t* target) {
    switch (ResolveLabel(m, label, target)) {
    case LabelCheck::kOk:
        return true;
    case LabelCheck::kNoLabel:
        KivDebugPrintf(0, 0, "[%d]label number out of range %u", InstructionPc(m), label);
        return false;
    case LabelCheck::kOutOfCode:
        break;
    }
    KivDebugPrintf(0, 0, "[%d]jump out of the code: label %u", InstructionPc(m), label);
    return false;
}

// The call part of gosub, to a target already checked; `back` is the pc after the gosub.
void GosubTo(ScriptMachine* m, uint32_t target, uint32_t back) {
    AdvDataEntryPush(m, ADV_LIST_RETURN, back, ADV_RET_GOSUB);
    m->runner.dwPc = target;
    if (KivDebugListening()) {
        KivDebugPrintf(10, 0, "%s", "");
        KivDebugPrintf(10, 0, "gosub %d [%d] stack(%d)", back, target, m->nArgDepth);
    }
}

int Gosub(ScriptMachine* m) {
    uint32_t label = uint32_t(*Operand(m));
    uint32_t target = 0;
    if (!LabelTarget(m, label, &target)) return 1;
    GosubTo(m, target, m->runner.dwPc);
    return 1;
}

int Lnot(ScriptMachine* m) {
    int32_t* v = RawVariable(m);
    *v = !*v;
    return 1;
}

int Neg(ScriptMachine* m) {
    int32_t* v = RawVariable(m);
    *v = Wrap(0u - uint32_t(*v));
    return 1;
}

int End(ScriptMachine* m) {
    KivEnd();
    m->runner.bStop = 1;
    return 1;
}

int Nop(ScriptMachine*) { return 1; }

int Call(ScriptMachine* m) {
    uint32_t code = AdvScriptFetch(m);
    uint32_t result = AdvScriptFetch(m);
    m->dwResultIndex = result;
    m->runner.dwCurrentWord = code;
    AdvCommandHandler handler = AdvCommandGetHandler(code);
    return handler ? handler(m) : 0;
}

// Set by a ret that restarted the script; the run ends after that instruction, skip or not.
thread_local bool t_runRestarted = false;

int Ret(ScriptMachine* m) {
    ScriptRunner& r = m->runner;
    bool quiet = false;
    // A thread record comes back first; else the newest return entry.
    uint32_t kind = 0;
    DataEntry* entry = static_cast<DataEntry*>(
        KivListPopEither(m->hEngineList, ADV_LIST_THREAD, ADV_LIST_RETURN, &kind));
    if (entry && kind == ADV_LIST_THREAD) {
        AdvThreadReturned(m);
        r.bStop = 1;
        quiet = true;
    } else {
        if (!entry) {
            // The restart ends the run: the entry runs next frame, so that a script that keeps
            // returning to its start cannot hold the frame.
            AdvScriptReset(m);
            std::memset(m->systemButtons, 0, sizeof m->systemButtons);  // key triggers go too
            r.dwPc = r.dwEntryPc;
            t_runRestarted = true;
            KivDebugPrintf(0, 0, "戻り先がないので始めから開始します %x", r.dwPc);
            KivDebugPrintf(10, 0, "戻り先がないので始めから開始します %x", r.dwPc);
            return 1;
        }
        if (entry->dwType == ADV_RET_CLICK || entry->dwType == ADV_RET_HANDLER) r.bStop = 1;
        if (entry->dwType == ADV_RET_THREAD) {
            AdvThreadReturned(m);
            r.bStop = 1;
            quiet = true;
        }
    }
    for (uint32_t n = m->dwRetFramePairs; n > 0; --n) {
        m->nFrameBase = int32_t(AdvScriptPopArg(m));
        m->nFrameTop = int32_t(AdvScriptPopArg(m));
    }
    m->dwRetFramePairs = 0;
    uint32_t back = entry->dwPc;
    KivMemoryFree(entry);
    if (!AdvScriptJumpTo(m, back)) return 1;
    if (!quiet && KivDebugListening()) {
        KivDebugPrintf(10, 0, "ret [%d] stack(%d)", r.dwPc, m->nArgDepth);
        KivDebugPrintf(10, 0, "%s", "");
    }
    return 1;
}

int Reset(ScriptMachine* m) {
    AdvDisplayOpFlush(m);
    AdvScriptReset(m);
    return 1;
}

int Pop(ScriptMachine* m) {
    int32_t* d = Operand(m);
    *d = int32_t(AdvScriptPopArg(m));
    return 1;
}

int Push(ScriptMachine* m) {
    AdvScriptPushArg(m, uint32_t(*Operand(m)));
    return 1;
}

int Enter(ScriptMachine* m) {
    const int32_t n = *Operand(m);
    // Every word is popped and counted, as the script expects of the frame top; only the words
    // the frame stack can hold are stored.
    bool over = false;
    for (int32_t i = 0; i < n; ++i) {
        int32_t top = m->nFrameTop;
        if (m->nArgDepth <= 0 && (top < 0 || top >= int32_t(ADV_FRAME_STACK_WORDS))) {
            // Nothing is left to pop or to store: the rest is only counted (and logged once).
            AdvScriptPopArg(m);
            m->nFrameTop = Wrap(uint32_t(top) + uint32_t(n - i));
            over = true;
            break;
        }
        uint32_t value = AdvScriptPopArg(m);
        if (top >= 0 && top < int32_t(ADV_FRAME_STACK_WORDS)) m->nFrame[top] = int32_t(value);
        else over = true;
        m->nFrameTop = Wrap(uint32_t(top) + 1);
    }
    if (over) KivDebugPrintf(0, 0, "[%d]frame stack out of range %d", InstructionPc(m), m->nFrameTop);
    AdvScriptPushArg(m, uint32_t(m->nFrameTop));
    return 1;
}

int Leave(ScriptMachine* m) {
    int32_t n = *Operand(m);
    m->nFrameTop = Wrap(uint32_t(m->nFrameTop) - uint32_t(n));
    AdvScriptPopArg(m);
    return 1;
}

constexpr AdvCommandHandler kCore[ADV_OP_COUNT] = {
    nullptr,
    Binary<OpMov>, Binary<OpAdd>, Binary<OpSub>, Binary<OpMul>, Binary<OpDiv>,
    Binary<OpAnd>, Binary<OpOr>, Binary<OpXor>, Jmp, Jz, Gosub,
    Binary<OpEq>, Binary<OpNe>, Binary<OpLe>, Binary<OpGe>, Binary<OpLt>, Binary<OpGt>,
    Binary<OpLor>, Binary<OpLand>, Lnot, End, Nop, Call, Ret, Reset,
    Binary<OpMod>, Binary<OpShl>, Binary<OpSar>, Neg, Pop, Push, Enter, Leave,
};

// ---------------------------------------------------------------------------------------------
// The decoded table
//
// The core instructions that only compute on variables and constants, or jump to a label given
// as a constant, are decoded once into the side table, one entry per code word (pc / 4): the
// places of their operands and their jump targets, checked. The run executes a stretch of such
// entries without the per-instruction checks of the general path; everything else (an engine
// command, ret, a memory operand, a bad operand or label, the code end, the header) is an entry
// that hands the instruction back to the general path, which then decodes it from the code as
// always. The entries are filled as the instructions first run.

// The binary instructions: name, operation.
#define ADV_BINARY_OPS(X)                                                                  \
    X(MOV, OpMov) X(ADD, OpAdd) X(SUB, OpSub) X(IMUL, OpMul) X(IDIV, OpDiv) X(AND, OpAnd)  \
    X(OR, OpOr) X(XOR, OpXor) X(EQ, OpEq) X(NE, OpNe) X(LE, OpLe) X(GE, OpGe) X(LT, OpLt)  \
    X(GT, OpGt) X(LOR, OpLor) X(LAND, OpLand) X(MOD, OpMod) X(SHL, OpShl) X(SAR, OpSar)

enum DecodedKind : uint8_t {
    kUndecoded = 0,  // not run yet
    kGeneral,        // run by the general path
// Source a variable, a constant, or (kPlace) operands of other places, found as it runs.
#define ADV_KIND(name, op) kVar_##name, kImm_##name, kPlace_##name,
    ADV_BINARY_OPS(ADV_KIND)
#undef ADV_KIND
    kJmp, kJz, kGosub, kNop, kLnot, kNeg,
    kKindCount,
};

}  // namespace

struct AdvDecodedOp {
    uint8_t kind;
    uint8_t pad;
    uint16_t d;       // the destination variable; jz: the variable tested
    uint32_t s;       // the source variable, or the constant
    uint32_t target;  // a jump's target pc
};
static_assert(sizeof(AdvDecodedOp) == 12, "a decoded entry is three words");

// What the table was built for: a run rebuilds it when any of these has changed.
struct AdvDecodeTable {
    const uint8_t* code;
    const uint8_t* points;
    uint32_t codeSize;
    uint32_t pointsSize;
    uint32_t codeBase;
    uint32_t entries;  // codeSize / 4 + 1: the code end has an entry too
    AdvDecodedOp* ops;
};

namespace {

std::atomic<bool> g_decoding{true};

bool TableFits(const ScriptMachine* m, const AdvDecodeTable* t) {
    const ScriptRunner& r = m->runner;
    return t && t->code == r.lpCode && t->codeSize == r.dwCodeSize && t->codeBase == r.dwCodeBase &&
           t->points == m->data.lpPointList && t->pointsSize == m->data.dwPointListSize;
}

// The decoded table for the code as it is now, or null (no code, or no memory for it).
AdvDecodeTable* CurrentTable(ScriptMachine* m) {
    if (!TableFits(m, m->runner.lpDecoded)) AdvScriptCodeChanged(m);
    return m->runner.lpDecoded;
}

bool IsVariable(uint32_t word) { return word >> 28 == 0x4 && (word & 0xFFFF) < ADV_VARIABLES; }
bool IsConstant(uint32_t word) { return word >> 28 == 0x0 || word >> 28 >= 0xA; }
// The entry of the instruction at pc (a multiple of 4, at most the code size).
AdvDecodedOp Decode(const ScriptMachine* m, uint32_t pc) {
    AdvDecodedOp op = {kGeneral, 0, 0, 0, 0};
    const ScriptRunner& r = m->runner;
    auto fits = [&](uint32_t words) { return uint64_t(pc) + 4 * words <= r.dwCodeSize; };
    if (pc < ADV_CODE_BASE || !fits(1)) return op;
    auto at = [&](uint32_t i) { return LoadLe32(r.lpCode + pc + 4 * i); };
    const uint32_t word = at(0);
    if (word >> 16 != 1) return op;
    uint8_t binary = kGeneral;
    switch (word & 0xFFFF) {
#define ADV_CASE(name, fn)         \
    case ADV_OP_##name:            \
        binary = kVar_##name;      \
        break;
        ADV_BINARY_OPS(ADV_CASE)
#undef ADV_CASE
    case ADV_OP_JMP:
        if (fits(2) && IsConstant(at(1)) &&
            ResolveLabel(m, at(1), &op.target) == LabelCheck::kOk)
            op.kind = kJmp;
        return op;
    case ADV_OP_JZ:
        if (fits(3) && IsVariable(at(2)) &&
            ResolveLabel(m, at(1), &op.target) == LabelCheck::kOk) {
            op.kind = kJz;
            op.d = uint16_t(at(2) & 0xFFFF);
        }
        return op;
    case ADV_OP_GOSUB:
        if (fits(2) && IsConstant(at(1)) &&
            ResolveLabel(m, at(1), &op.target) == LabelCheck::kOk)
            op.kind = kGosub;
        return op;
    case ADV_OP_NOP:
        op.kind = kNop;
        return op;
    case ADV_OP_LNOT:
    case ADV_OP_NEG:
        if (fits(2) && (at(1) & 0xFFFF) < ADV_VARIABLES) {
            op.kind = (word & 0xFFFF) == ADV_OP_LNOT ? kLnot : kNeg;
            op.d = uint16_t(at(1) & 0xFFFF);
        }
        return op;
    default:
        return op;
    }
    // A binary instruction: a variable receives; the source is a variable or a constant. (A
    // constant source also leaves its word in dwImmediate on the general path; nothing reads it
    // there but the instruction itself.)
    if (!fits(3)) return op;
    if (IsVariable(at(1)) && IsVariable(at(2))) {
        op.kind = binary;
        op.d = uint16_t(at(1) & 0xFFFF);
        op.s = at(2) & 0xFFFF;
    } else if (IsVariable(at(1)) && IsConstant(at(2))) {
        op.kind = uint8_t(binary + 1);
        op.d = uint16_t(at(1) & 0xFFFF);
        op.s = at(2);
    } else if (IsFoundPlace(at(1)) && (IsFoundPlace(at(2)) || IsConstant(at(2)))) {
        op.kind = uint8_t(binary + 2);  // the words themselves: target the destination's
        op.target = at(1);
        op.s = at(2);
    }
    return op;
}

// Runs decoded instructions from pc, at most `budget` of them, up to `stopPc` (not run) or the
// first instruction the general path must run. Returns how many ran. Within the stretch nothing
// can stop the run, start a skip, restart the script or fail, so the general path's checks after
// each instruction all come out as they would; its checks before each (the code end, the header,
// a pc off the code) are entries of the general kind, and the innermost script point is stopPc.
uint32_t RunDecoded(ScriptMachine* m, AdvDecodeTable* t, uint32_t budget, uint32_t stopPc) {
    ScriptRunner& r = m->runner;
    AdvDecodedOp* const ops = t->ops;
    int32_t* const var = m->nVar;
    uint32_t pc = r.dwPc;
    uint32_t last = pc;  // the pc of the last instruction run
    uint32_t left = budget;
    AdvDecodedOp* op = &ops[pc >> 2];
    // Each kind's code sits under a label of the kind's own name.
#if defined(__GNUC__)
    // Computed goto: each instruction jumps straight to the next one's code.
    static const void* const kLabels[kKindCount] = {
        &&kUndecoded, &&kGeneral,
#define ADV_LABEL(name, fn) &&kVar_##name, &&kImm_##name, &&kPlace_##name,
        ADV_BINARY_OPS(ADV_LABEL)
#undef ADV_LABEL
        &&kJmp, &&kJz, &&kGosub, &&kNop, &&kLnot, &&kNeg,
    };
#define ADV_OP(kind) kind:
#define ADV_DISPATCH() goto* kLabels[op->kind]
#define ADV_LOOP() ADV_DISPATCH();
#define ADV_LOOP_END()
#else
#define ADV_OP(kind) case kind:
#define ADV_DISPATCH() continue
#define ADV_LOOP() for (;;) switch (DecodedKind(op->kind)) {
#define ADV_LOOP_END() default: goto leave; }
#endif
#define ADV_NEXT(step)                                   \
    do {                                                 \
        last = pc;                                       \
        pc = (step);                                     \
        if (--left == 0 || pc == stopPc) goto leave;     \
        op = &ops[pc >> 2];                              \
        ADV_DISPATCH();                                  \
    } while (0)

    if (budget == 0 || pc == stopPc) goto leave;
    ADV_LOOP()
    ADV_OP(kUndecoded) {
        *op = Decode(m, pc);
        ADV_DISPATCH();
    }
    ADV_OP(kGeneral) { goto leave; }
#define ADV_BODY(name, fn)                               \
    ADV_OP(kVar_##name) {                                \
        var[op->d] = fn(var[op->d], var[op->s]);         \
        ADV_NEXT(pc + 12);                               \
    }                                                    \
    ADV_OP(kImm_##name) {                                \
        var[op->d] = fn(var[op->d], int32_t(op->s));     \
        ADV_NEXT(pc + 12);                               \
    }                                                    \
    ADV_OP(kPlace_##name) {                              \
        int32_t* d = FoundPlace(m, op->target);          \
        int32_t constant = int32_t(op->s);               \
        int32_t* s = IsConstant(op->s) ? &constant : FoundPlace(m, op->s); \
        if (!d || !s) goto leave;                        \
        *d = fn(*d, *s);                                 \
        ADV_NEXT(pc + 12);                               \
    }
    ADV_BINARY_OPS(ADV_BODY)
#undef ADV_BODY
    ADV_OP(kJmp) { ADV_NEXT(op->target); }
    ADV_OP(kJz) { ADV_NEXT(var[op->d] == 0 ? op->target : pc + 12); }
    ADV_OP(kGosub) {
        GosubTo(m, op->target, pc + 8);
        ADV_NEXT(op->target);
    }
    ADV_OP(kNop) { ADV_NEXT(pc + 4); }
    ADV_OP(kLnot) {
        var[op->d] = !var[op->d];
        ADV_NEXT(pc + 8);
    }
    ADV_OP(kNeg) {
        var[op->d] = Wrap(0u - uint32_t(var[op->d]));
        ADV_NEXT(pc + 8);
    }
    ADV_LOOP_END()
#undef ADV_NEXT
#undef ADV_LOOP_END
#undef ADV_LOOP
#undef ADV_DISPATCH
#undef ADV_OP
leave:
    const uint32_t ran = budget - left;
    if (ran != 0) {
        // As the general path leaves them after the last instruction.
        r.dwPc = pc;
        r.bStop = 0;
        r.dwCurrentWord = LoadLe32(r.lpCode + last);
        m->dwInstructionPc = last;
    }
    return ran;
}

// The run has reached the target of a history skip: the skip ends here.
void HistorySkipEnd(ScriptMachine* m) {
    ScriptRunner& r = m->runner;
    KivDebugPrintf(10, 0, "history_skip end [%x:%x]", m->dwHistoryTarget, r.dwPc);
    AdvScriptRetStackDump(m);
    AdvStateDropPrevious(&m->save);
    AdvSavePointTake(m, r.dwPc);
    // A jump from the backlog: what the skip passed is rebuilt from that snapshot (none is
    // rewound to while save points are locked), then the backlog's end label runs first.
    if (const uint32_t label = m->backlog.window.dwSkipEndPc) {
        AdvSavePointRewind(m);
        AdvDataEntryPush(m, ADV_LIST_RETURN, r.dwPc, ADV_RET_GOSUB);
        r.dwPc = r.dwCodeBase + label;
    }
    m->bHistorySkip = 0;
    AdvRunNoWaitForce(m);
    AdvButtonBlock(m, ADV_BUTTON_CLICK_INVALID_MS);
    AdvSaveAfterLoadJump(m);
}

}  // namespace

void AdvScriptRetStackDump(ScriptMachine* m) {
    const uint32_t count = KivListGetDataCount(m->hEngineList, ADV_LIST_RETURN);
    for (uint32_t i = 0; i < count; ++i) {
        const DataEntry* e =
            static_cast<const DataEntry*>(KivListGetData(m->hEngineList, ADV_LIST_RETURN, i));
        if (e) KivDebugPrintf(10, 0, "ret stack %08x %d/%d", e->dwPc, i + 1, count);
    }
}

// ---------------------------------------------------------------------------------------------

void AdvScriptCodeChanged(ScriptMachine* m) {
    ScriptRunner& r = m->runner;
    if (r.lpDecoded) KivMemoryFree(r.lpDecoded);
    r.lpDecoded = nullptr;
    if (!r.lpCode) return;
    const uint32_t entries = r.dwCodeSize / 4 + 1;
    // One block: the header, then the entries, all of kind kUndecoded (zero).
    void* block = KivMemoryAlloc(sizeof(AdvDecodeTable) + size_t(entries) * sizeof(AdvDecodedOp), 0);
    if (!block) return;  // the general path runs everything
    AdvDecodeTable* t = static_cast<AdvDecodeTable*>(block);
    *t = AdvDecodeTable{r.lpCode,        m->data.lpPointList, r.dwCodeSize,
                        m->data.dwPointListSize, r.dwCodeBase, entries,
                        reinterpret_cast<AdvDecodedOp*>(t + 1)};
    r.lpDecoded = t;
}

void AdvScriptSetDecoding(bool on) { g_decoding.store(on); }

AdvCommandHandler AdvCoreInstruction(uint32_t index) {
    return index < ADV_OP_COUNT ? kCore[index] : nullptr;
}

uint32_t AdvScriptFetch(ScriptMachine* m) {
    ScriptRunner& r = m->runner;
    uint32_t pc = r.dwPc;
    if (!r.lpCode || uint64_t(pc) + 4 > r.dwCodeSize) {
        KivDebugPrintf(0, 0, "[%d]pc leaves the code: %d", InstructionPc(m), pc);
        return 0;
    }
    r.dwPc = pc + 4;
    return LoadLe32(r.lpCode + pc);
}

bool AdvScriptPcValid(const ScriptMachine* m, uint32_t pc) {
    return pc >= ADV_CODE_BASE && pc <= m->runner.dwCodeSize && pc % 4 == 0;
}

int AdvScriptJumpTo(ScriptMachine* m, uint32_t target) {
    if (!AdvScriptPcValid(m, target)) {
        KivDebugPrintf(0, 0, "[%d]jump out of the code: %d", InstructionPc(m), target);
        return 0;
    }
    m->runner.dwPc = target;
    return 1;
}

bool AdvScriptLabelTarget(ScriptMachine* m, uint32_t label, uint32_t* target) {
    return LabelTarget(m, label, target);
}

int AdvScriptJumpLabel(ScriptMachine* m, uint32_t label) {
    uint32_t target = 0;
    if (!LabelTarget(m, label, &target)) return 0;
    m->runner.dwPc = target;
    return 1;
}

int AdvScriptRun(ScriptMachine* m) {
    ScriptRunner& r = m->runner;
    std::atomic_ref<uint32_t> inRun(r.bInRun);
    std::atomic_ref<uint32_t> workThread(r.bWorkThread);
    if (AdvAsyncHook.load() || workThread.load()) return 1;
    inRun.store(1);
    KivDebugRepeatsBegin();
    t_runRestarted = false;
    // The skip query depends only on state that engine commands, ret and reset change, and on
    // this frame's input; it is taken again after each of those instead of after every word.
    bool queried = false;
    bool skipping = false;
    for (uint32_t budget = ADV_RUN_BUDGET;; --budget) {
        // Once the skip state is known, a stretch of decoded instructions runs first; the
        // general path below then takes the instruction it stopped at. A history skip checks
        // every pc against its target, so it takes the general path throughout.
        if (queried && !m->bHistorySkip && r.dwPc % 4 == 0 && r.dwPc <= r.dwCodeSize &&
            g_decoding.load(std::memory_order_relaxed)) {
            if (AdvDecodeTable* table = CurrentTable(m)) {
                uint32_t depth = r.dwScriptPointDepth;
                uint32_t stopPc = depth != 0 && depth <= ADV_SCRIPT_POINTS
                                      ? r.dwScriptPoint[depth - 1]
                                      : 1;  // no pc a run can reach
                budget -= RunDecoded(m, table, budget, stopPc);
            }
        }
        uint32_t pc = r.dwPc;
        if (pc == r.dwCodeSize) break;
        if (r.dwScriptPointDepth != 0 && r.dwScriptPointDepth <= ADV_SCRIPT_POINTS &&
            pc == r.dwScriptPoint[r.dwScriptPointDepth - 1])
            break;
        if (!AdvScriptPcValid(m, pc) || uint64_t(pc) + 4 > r.dwCodeSize) {
            KivDebugPrintf(0, 0, "[%d]pc out of the code", pc);
            break;
        }
        m->dwInstructionPc = pc;
        if (m->bHistorySkip && pc >= m->dwHistoryTarget &&
            uint64_t(pc) < uint64_t(m->dwHistoryTarget) + 12) {
            HistorySkipEnd(m);
            break;
        }
        if (budget == 0) {
            if (!skipping) KivDebugPrintf(0, 0, "[%d]the run goes on next frame", pc);
            break;
        }
        r.bStop = 0;
        uint32_t word = LoadLe32(r.lpCode + pc);
        r.dwPc = pc + 4;
        r.dwCurrentWord = word;
        if (word >> 16 == 1) {
            uint32_t index = word & 0xFFFF;
            AdvCommandHandler handler = AdvCoreInstruction(index);
            if (!handler || !handler(m)) {
                KivDebugPrintf(0, 0, "[%d]内部エラー code = [0x%08X]", r.dwPc, r.dwCurrentWord);
                budget = budget > ADV_RUN_ERROR_COST ? budget - ADV_RUN_ERROR_COST + 1 : 1;
            }
            if (!queried || index == ADV_OP_CALL || index == ADV_OP_RET || index == ADV_OP_RESET) {
                uint32_t mask = m->bSceneSkip ? 16 : 32;
                skipping = (AdvSkipIsOf(m) & mask) != 0;
                queried = true;
            }
        } else {
            KivDebugPrintf(0, 0, "[%d]内部コマンドエラー1 code = [0x%08X]", r.dwPc, word);
            KivDebugPrintf(10, 0, "[%d]内部コマンドエラー1 code = [0x%08X]", r.dwPc, word);
            budget = budget > ADV_RUN_ERROR_COST ? budget - ADV_RUN_ERROR_COST + 1 : 1;
        }
        if (t_runRestarted) {
            t_runRestarted = false;
            break;
        }
        if (skipping) {
            if (AdvAsyncHook.load()) {
                static const char kAsyncWhileSkipping[] =
                    "★エラー スキップ中に非同期関数が動作しています!!!";
                KivDebugPrintf(0, 0, "%s", kAsyncWhileSkipping);
                HostOutputDebugString(kAsyncWhileSkipping);
            }
        } else if (r.bStop) {
            break;
        }
        if (AdvAsyncHook.load()) break;
    }
    KivDebugRepeatsEnd();
    inRun.store(0);
    return workThread.load() ? 0 : 1;
}

// ---------------------------------------------------------------------------------------------

void AdvClickLatchReset(void) { ClickLatch = {0, 0, 1, {0, 0}}; }

uint32_t AdvSkipIs(void) { return AdvSkipIsOf(AdvGetMachine()); }

uint32_t AdvSkipIsOf(ScriptMachine* m) {
    if (m->bSceneSkip) return ADV_SKIP_SCENE;
    if (m->bHistorySkip) return ADV_SKIP_HISTORY;
    uint32_t bits = m->bSkipSwitch ? 1 : 0;
    if (int16_t(KivInputGetWheel() & 0xFFFF) > 0) bits |= 8;
    uint32_t keys = AdvButtonAdvanceKeys(m);
    uint32_t on = KivInputGetKeyOn();
    if ((keys & KIV_KEY_ADVANCE) && !(on & KIV_KEY_ALT)) {
        bits |= 8;
        if (m->bBeginSkipEnable) m->dwBeginSkipBits |= 8;
    }
    if (on & KIV_KEY_CTRL) bits |= 4;
    uint32_t result = bits;
    if (ScriptContext.load() == ADV_CONTEXT_MAIN) {
        if (ClickLatch.bArmed) ClickLatch.dwBits |= bits & 8;
        else ClickLatch.dwBits = 0;
        if (ClickLatch.bReport && ClickLatch.bArmed) result |= ClickLatch.dwBits;
    }
    if (m->bBeginSkipEnable) result |= m->dwBeginSkipBits;
    return result;
}

int AdvCommandRepeat(ScriptMachine* m) {
    if (Skipping(m)) return 0;
    m->runner.dwPc -= 12;
    return 1;
}

// ---------------------------------------------------------------------------------------------

int AdvDataEntryPush(ScriptMachine* m, uint32_t channel, uint32_t pc, uint32_t type) {
    DataEntry* entry = static_cast<DataEntry*>(KivMemoryAlloc(sizeof(DataEntry), 1));
    if (entry) {
        entry->dwPc = pc;
        entry->dwType = type;
        if (KivListPush(m->hEngineList, entry, channel)) return 1;
        KivMemoryFree(entry);
    }
    KivErrorLogPrintf("[%d]memory allocate error DataEntry", pc);
    return 0;
}

int AdvDisplayOpPush(ScriptMachine* m, const DisplayOp* op) {
    static_assert(sizeof(DisplayOp) == 0x2C, "a queued display operation is 44 bytes");
    DisplayOp* block = static_cast<DisplayOp*>(KivMemoryAlloc(sizeof(DisplayOp), 1));
    if (block) {
        *block = *op;
        if (KivListPushLast(m->hEngineList, block, ADV_LIST_DISPLAY)) return 1;
        KivMemoryFree(block);
    }
    KivErrorLogPrintf("メモリ不足発生 : code[0x%08X]", op->dwOp);
    return 0;
}

int32_t AdvScriptPointPush(ScriptMachine* m) {
    if (Skipping(m)) return 0;
    ScriptRunner& r = m->runner;
    if (r.dwScriptPointDepth >= ADV_SCRIPT_POINTS) {
        KivDebugPrintf(0, 0, "[%d]script point push stack over", r.dwPc);
        return -1;
    }
    r.dwScriptPoint[r.dwScriptPointDepth++] = r.dwPc;
    return int32_t(r.dwPc);
}

uint32_t AdvScriptPointPop(ScriptMachine* m) {
    if (Skipping(m)) return 0;
    ScriptRunner& r = m->runner;
    if (r.dwScriptPointDepth == 0 || r.dwScriptPointDepth > ADV_SCRIPT_POINTS) {
        KivDebugPrintf(0, 0, "[%d]script point pop stack none", r.dwPc);
        return 0;
    }
    uint32_t top = r.dwScriptPoint[--r.dwScriptPointDepth];
    r.dwScriptPoint[r.dwScriptPointDepth] = 0;
    return top;
}

void AdvScriptPointsClear(ScriptMachine* m) {
    ScriptRunner& r = m->runner;
    std::memset(r.dwScriptPoint, 0, sizeof r.dwScriptPoint);
    r.dwScriptPointDepth = 0;
}

// ---------------------------------------------------------------------------------------------

uint32_t AdvScriptPopArg(ScriptMachine* m) {
    if (m->nArgDepth <= 0 || m->nArgDepth > int32_t(ADV_ARG_SLOTS)) {
        KivDebugPrintf(0, 0, "not stack");
        m->nArgDepth = 0;
        return 0;
    }
    return m->dwArg[--m->nArgDepth];
}

void AdvScriptPushArg(ScriptMachine* m, uint32_t value) {
    if (m->nArgDepth < 0 || m->nArgDepth >= int32_t(ADV_ARG_SLOTS)) {
        KivDebugPrintf(0, 0, "stack over");
        return;
    }
    m->dwArg[m->nArgDepth++] = value;
    if (m->nArgDepth >= int32_t(ADV_ARG_SLOTS)) KivDebugPrintf(0, 0, "stack over");
}

void AdvScriptSetResult(ScriptMachine* m, int32_t value) {
    if (m->dwResultIndex >= ADV_VARIABLES) {
        KivDebugPrintf(0, 0, "[%d]result variable out of range %u", InstructionPc(m),
                       m->dwResultIndex);
        return;
    }
    m->nVar[m->dwResultIndex] = value;
}

char* AdvScriptGetSlot(ScriptMachine* m, uint32_t index) {
    if (index >= ADV_STRING_SLOTS) {
        KivDebugPrintf(0, 0, "[%d]string slot out of range %u", InstructionPc(m), index);
        std::memset(g_dummySlot, 0, sizeof g_dummySlot);
        return g_dummySlot;
    }
    return m->szSlot[index];
}

void AdvScriptGetString(char* dst, ScriptMachine* m, uint32_t ref, uint32_t length) {
    if (!dst || length == 0) return;
    std::memset(dst, 0, length);
    if (ref == ADV_STRINGREF_EMPTY || length <= 4) return;
    if (AdvStringRefIsSlot(ref)) {
        AdvStrCopy(dst + 4, length - 4, AdvScriptGetSlot(m, ref & ~ADV_STRINGREF_SLOT));
        return;
    }
    const uint8_t* text = m->data.lpTextList;
    uint32_t size = m->data.dwTextListSize;
    if (!text || ref >= size) {
        KivDebugPrintf(0, 0, "[%d]text offset out of range %u", InstructionPc(m), ref);
        return;
    }
    uint32_t n = size - ref < length ? size - ref : length;
    std::memcpy(dst, text + ref, n);
    // A literal that does not end inside the buffer is cut on a character boundary.
    if (std::memchr(dst + 4, 0, length - 4) == nullptr) {
        size_t keep = 0;
        for (size_t i = 4; i < length - 1;) {
            size_t step = AdvIsLeadByte(static_cast<unsigned char>(dst[i])) ? 2 : 1;
            if (i + step > length - 1) break;
            i += step;
            keep = i;
        }
        dst[keep > 4 ? keep : 4] = 0;
    }
}

// ---------------------------------------------------------------------------------------------

void AdvScriptReset(ScriptMachine* m) {
    KivEndUpdate(10);
    m->bSceneSkip = 0;
    m->bHistorySkip = 0;
    m->dwAutoSwitch = 0;
    m->bSkipSwitch = 0;
    m->nLayerPriorityBase = 0;
    m->dwKeyCancelMask = 0;
    m->bBeginSkipEnable = 0;
    m->dwBeginSkipBits = 0;
    AdvClickLatchReset();
    AdvAnimeReleaseAll();
    AdvTextWindowReset(m);  // mode 0, icon mode 0, no button group
    AdvButtonReleaseAll(m);
    AdvSaveBufferReset(&m->save);
    AdvSeReset(m);
    AdvBgmRelease(m);
    AdvVoiceRelease(m);
    AdvDisplayReset(m);  // the layers and faces; the display queue's releases are carried out
    AdvSelectRelease(m);
    AdvMovieReset(m);
    ActionManagerRelease(m);
    AdvBacklogClear(m);  // records, count, disabled flag
    AdvThreadReset(m);
    AdvEffectRelease(m);
    AdvPlayerNameReset(m);  // the entry closed, the name cleared: a load brings its own

    AdvScriptPointsClear(m);
    m->wait = WaitState{};

    m->nArgDepth = 0;
    m->nFrameTop = 0;
    m->nFrameBase = 0;
    m->nMemoryStackDepth = 0;
    std::memset(m->nMemoryStack, 0, sizeof m->nMemoryStack);
    std::memset(m->dwArg, 0, sizeof m->dwArg);
    std::memset(m->nVar, 0, sizeof m->nVar);
    std::memset(m->nFrame, 0, sizeof m->nFrame);
    std::memset(m->nUserMemory, 0, sizeof m->nUserMemory);
    AdvMessageReset(m);  // the handler stays armed
    std::memset(m->sound.voiceCall, 0, sizeof m->sound.voiceCall);

    while (void* entry = KivListPopFirst(m->hEngineList)) KivMemoryFree(entry);
}

// ---------------------------------------------------------------------------------------------
// Snapshot chunks

void AdvScriptSaveUserMemory(ByteWriter& out, const ScriptMachine* m) {
    out.U32Array(m->nUserMemory);
}

bool AdvScriptLoadUserMemory(ByteReader& in, ScriptMachine* m) {
    ByteReader probe = in;
    probe.Skip(ADV_USER_MEMORY_WORDS * 4);
    if (!probe.ok()) return false;
    in.U32Array(m->nUserMemory);
    return in.ok();
}

void AdvScriptSaveMemoryStack(ByteWriter& out, const ScriptMachine* m) {
    out.I32(m->nMemoryStackDepth);
    for (const auto& level : m->nMemoryStack)
        for (uint32_t i = 0; i < ADV_MEMORY_STACK_SAVED_BYTES / 4; ++i) out.I32(level[i]);
}

bool AdvScriptLoadMemoryStack(ByteReader& in, ScriptMachine* m) {
    ByteReader probe = in;
    int32_t depth = probe.I32();
    probe.Skip(ADV_MEMORY_STACK_LEVELS * ADV_MEMORY_STACK_SAVED_BYTES);
    if (!probe.ok() || depth < 0 || depth > int32_t(ADV_MEMORY_STACK_LEVELS)) return false;
    m->nMemoryStackDepth = in.I32();
    std::memset(m->nMemoryStack, 0, sizeof m->nMemoryStack);
    for (auto& level : m->nMemoryStack)
        for (uint32_t i = 0; i < ADV_MEMORY_STACK_SAVED_BYTES / 4; ++i) level[i] = in.I32();
    return in.ok();
}

void AdvScriptSaveStringSlots(ByteWriter& out, const ScriptMachine* m) {
    out.U32(m->dwNextSlot);
    for (const auto& slot : m->szSlot) out.Bytes(slot, ADV_STRING_SLOT_BYTES);
}

bool AdvScriptLoadStringSlots(ByteReader& in, ScriptMachine* m) {
    ByteReader probe = in;
    uint32_t next = probe.U32();
    if (!probe.ok() || next >= ADV_STRING_SLOTS) return false;
    for (uint32_t i = 0; i < ADV_STRING_SLOTS; ++i) {
        char slot[ADV_STRING_SLOT_BYTES];
        probe.Bytes(slot, sizeof slot);
        if (!probe.ok() || !std::memchr(slot, 0, sizeof slot)) return false;
    }
    m->dwNextSlot = in.U32();
    for (auto& slot : m->szSlot) in.Bytes(slot, ADV_STRING_SLOT_BYTES);
    return in.ok();
}

void AdvScriptSaveArgStack(ByteWriter& out, const ScriptMachine* m) {
    out.I32(m->nArgDepth);
    out.U32Array(m->dwArg);
}

bool AdvScriptLoadArgStack(ByteReader& in, ScriptMachine* m) {
    ByteReader probe = in;
    int32_t depth = probe.I32();
    probe.Skip(ADV_ARG_SLOTS * 4);
    if (!probe.ok() || depth < 0 || depth > int32_t(ADV_ARG_SLOTS)) return false;
    m->nArgDepth = in.I32();
    in.U32Array(m->dwArg);
    return in.ok();
}

void AdvScriptSaveFrame(ByteWriter& out, const ScriptMachine* m) {
    out.I32(m->nFrameBase);
    out.I32(m->nFrameTop);
    out.U32Array(m->nFrame);
}

bool AdvScriptLoadFrame(ByteReader& in, ScriptMachine* m) {
    ByteReader probe = in;
    int32_t base = probe.I32();
    int32_t top = probe.I32();
    probe.Skip(ADV_FRAME_STACK_WORDS * 4);
    if (!probe.ok() || base < 0 || base > int32_t(ADV_TEMP_MEMORY_WORDS) || top < 0 ||
        top > int32_t(ADV_FRAME_STACK_WORDS))
        return false;
    m->nFrameBase = in.I32();
    m->nFrameTop = in.I32();
    in.U32Array(m->nFrame);
    return in.ok();
}
