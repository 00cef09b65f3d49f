// The script interpreter: the run loop, the operand words, the core instruction set (group 1),
// the return list, script points, the input/skip query, the argument stack, string references,
// the machine reset and the snapshot chunks of the machine's own areas.
//
// Every index that comes from the script is checked where it is used: an operand outside its
// area reads as 0 and a write to it goes nowhere, a bad jump is not taken, a bad string slot
// reads as empty; each is logged at target 0 with the instruction's pc.
#pragma once

#include <atomic>
#include <cstdint>

#include "core/adv_dispatch.h"
#include "core/script_machine.h"

class ByteWriter;
class ByteReader;

enum : uint32_t {
    ADV_STRINGREF_SLOT = 0x10000000,   // bit 28: a string slot; the rest is the slot number
    ADV_STRINGREF_EMPTY = 0x0FFFFFFF,  // the empty text
    ADV_SKIP_MASK = 0x30,              // AdvSkipIs bits that mean a scene or history skip
    ADV_SKIP_SCENE = 0xFFFFFFDF,       // AdvSkipIs during a scene skip
    ADV_SKIP_HISTORY = 0xFFFFFFEF,     // AdvSkipIs during a history skip
    // Instructions one run may execute. Reached only by a script that never waits (a waiting
    // loop while skipping, or a loop without a wait): the run ends and goes on next frame.
    ADV_RUN_BUDGET = 1000000,
    // What an instruction that fails (an internal error) takes from the budget: a loop of
    // failing instructions ends its run after a thousand of them instead of a million.
    ADV_RUN_ERROR_COST = 1000,
};

// Core instruction indices (group 1: code 0x010000 | index).
enum : uint32_t {
    ADV_OP_MOV = 0x01, ADV_OP_ADD, ADV_OP_SUB, ADV_OP_IMUL, ADV_OP_IDIV, ADV_OP_AND, ADV_OP_OR,
    ADV_OP_XOR, ADV_OP_JMP, ADV_OP_JZ, ADV_OP_GOSUB, ADV_OP_EQ, ADV_OP_NE, ADV_OP_LE, ADV_OP_GE,
    ADV_OP_LT, ADV_OP_GT, ADV_OP_LOR, ADV_OP_LAND, ADV_OP_LNOT, ADV_OP_END, ADV_OP_NOP,
    ADV_OP_CALL, ADV_OP_RET, ADV_OP_RESET, ADV_OP_MOD, ADV_OP_SHL, ADV_OP_SAR, ADV_OP_NEG,
    ADV_OP_POP, ADV_OP_PUSH, ADV_OP_ENTER, ADV_OP_LEAVE,
    ADV_OP_COUNT,  // table size: index 0 is empty
};

// Who runs the interpreter now.
enum : int {
    ADV_CONTEXT_MAIN = 0,
    ADV_CONTEXT_THREAD = 1,
    ADV_CONTEXT_BUTTON = 2,
    ADV_CONTEXT_KEY_TRIGGER = 3,
    ADV_CONTEXT_WORK = 4,
};
extern std::atomic<int> ScriptContext;

// Replaces the script step while a voice loads on the work thread; null when none.
typedef void (*AdvAsyncHookProc)(ScriptMachine* machine);
extern std::atomic<AdvAsyncHookProc> AdvAsyncHook;

// Carries an advance across frames and lines for the message window's task.
struct AdvClickLatch {
    uint32_t bArmed;
    uint32_t dwBits;   // latched advance bits
    uint32_t bReport;  // AdvSkipIs adds dwBits to its result while armed
    uint8_t bNoWaitEnd[2];  // the no-wait-line end mark, set and cleared together
};
extern AdvClickLatch ClickLatch;
void AdvClickLatchReset(void);  // armed 0, bits 0, report 1, both mark bytes 0

// ---------------------------------------------------------------------------------------------
// Running

// Runs from pc until a handler stops the run (not while skipping), the code ends, the innermost
// script point is reached, an asynchronous hook is set, ADV_RUN_BUDGET instructions ran (a
// failing one counting ADV_RUN_ERROR_COST), or a ret restarted the script at its entry.
// Returns 0 when a work-thread run was started during the run, else 1.
int AdvScriptRun(ScriptMachine* machine);
// The job that start_work_process hands to KivAttachWorkProcess (arg: the ScriptMachine).
void AdvScriptWorkProcess(void* machine);
// True while the script runs on the work thread.
inline bool AdvScriptIsWorkThreadRun(ScriptMachine* machine) {
    return std::atomic_ref<uint32_t>(machine->runner.bWorkThread).load() != 0;
}

// Builds the run's decoded table afresh for the code and label table now in the machine (an
// empty one, filled as instructions first run; freed when there is no code). Whatever loads,
// releases or writes the code or "Point.dat" calls it; a run also rebuilds it when the code or
// the label table has moved or changed size.
void AdvScriptCodeChanged(ScriptMachine* machine);
// Whether runs use the decoded table (the default) or take every instruction through the
// general path; the two give the same results, which a test compares on random programs.
void AdvScriptSetDecoding(bool on);

// The handler of core instruction `index`; null for index 0 and outside the table.
AdvCommandHandler AdvCoreInstruction(uint32_t index);
// Reads the word at pc and advances pc by 4. A word outside the code is logged and reads as 0.
uint32_t AdvScriptFetch(ScriptMachine* machine);

// True for a pc the run may continue from: inside the code (the code end included), past the
// header, a multiple of 4.
bool AdvScriptPcValid(const ScriptMachine* machine, uint32_t pc);
// pc = target when it is valid; else logged and pc stays. 1 when taken.
int AdvScriptJumpTo(ScriptMachine* machine, uint32_t target);
// The jump target of label number `label` (code base + its value). False, logged at target 0,
// for a label beyond "Point.dat" or a target that is not a valid pc.
bool AdvScriptLabelTarget(ScriptMachine* machine, uint32_t label, uint32_t* target);
// Jumps to code base + the value of label number `label`. 1 when taken, 0 when the label or
// the target is bad (logged, pc stays).
int AdvScriptJumpLabel(ScriptMachine* machine, uint32_t label);

// ---------------------------------------------------------------------------------------------
// Input and skip

// The InputState: 0x01 skip switch, 0x04 modifier held, 0x08 advance, latched bits; every bit
// but 0x20 during a scene skip and every bit but 0x10 during a history skip.
uint32_t AdvSkipIs(void);                  // for the task's machine
uint32_t AdvSkipIsOf(ScriptMachine* machine);
// Steps pc back over the current 12-byte call so that it runs again next frame; not while
// skipping. 1 when it stepped back.
int AdvCommandRepeat(ScriptMachine* machine);

// ---------------------------------------------------------------------------------------------
// Lists and script points

// Pushes a DataEntry {pc, type} at the front of `channel`. 0 (logged to the error log) when it
// cannot be allocated.
int AdvDataEntryPush(ScriptMachine* machine, uint32_t channel, uint32_t pc, uint32_t type);
// Appends a copy of `op` to the display queue. 0 (logged to the error log) on failure.
int AdvDisplayOpPush(ScriptMachine* machine, const DisplayOp* op);
// Pushes pc; returns it, -1 when the stack is full, 0 while skipping.
int32_t AdvScriptPointPush(ScriptMachine* machine);
// Removes and returns the top entry; 0 when empty or while skipping.
uint32_t AdvScriptPointPop(ScriptMachine* machine);
// Empties the script-point stack.
void AdvScriptPointsClear(ScriptMachine* machine);
// Traces "ret stack %08x %d/%d" (return pc, position from 1, count) for each return entry.
void AdvScriptRetStackDump(ScriptMachine* machine);

// ---------------------------------------------------------------------------------------------
// Arguments, results, strings

// The top argument; at depth 0 logs "not stack" and yields 0.
uint32_t AdvScriptPopArg(ScriptMachine* machine);
// A push onto a full stack is logged ("stack over") and dropped; the push that fills the last
// slot logs it too.
void AdvScriptPushArg(ScriptMachine* machine, uint32_t value);
// variable[result index] = value; a result index outside the variables is logged and dropped.
void AdvScriptSetResult(ScriptMachine* machine, int32_t value);

inline bool AdvStringRefIsSlot(uint32_t ref) { return (ref & ADV_STRINGREF_SLOT) != 0; }
// The slot that a destination operand names: 0..15 for 0x10000000 | index, -1 for every other
// value (bit 28 with a larger index included), which then takes the command's wrong-type path.
inline int32_t AdvStringRefSlotIndex(uint32_t ref) {
    return (ref & 0xFFFFFFF0u) == ADV_STRINGREF_SLOT ? int32_t(ref & 0xF) : -1;
}
// String slot `index`; a bad index is logged and yields an empty scratch slot.
char* AdvScriptGetSlot(ScriptMachine* machine, uint32_t index);
// Fills `dst` (length bytes) with a 4-byte prefix and the text that `ref` names from the fifth
// byte on: a slot gives prefix 0 and the slot's text, the empty reference zeros, a literal the
// record of "Text.dat" at that offset (its read index, then the text). The text is always
// terminated inside `dst` and cut on a character boundary when it does not fit.
void AdvScriptGetString(char* dst, ScriptMachine* machine, uint32_t ref, uint32_t length);

// Returns the machine to its start state. TempMemory, SystemMemory, the string slots and the
// result index survive.
void AdvScriptReset(ScriptMachine* machine);

// ---------------------------------------------------------------------------------------------
// Snapshot chunks of the machine's areas. A loader checks the whole chunk (depths, next slot,
// frame base and top, terminated slots) before it changes anything; false on a bad chunk.

void AdvScriptSaveUserMemory(ByteWriter& out, const ScriptMachine* machine);   // 4,096 bytes
bool AdvScriptLoadUserMemory(ByteReader& in, ScriptMachine* machine);
void AdvScriptSaveMemoryStack(ByteWriter& out, const ScriptMachine* machine);  // 32,772 bytes
bool AdvScriptLoadMemoryStack(ByteReader& in, ScriptMachine* machine);
void AdvScriptSaveStringSlots(ByteWriter& out, const ScriptMachine* machine);  // 32,756 bytes
bool AdvScriptLoadStringSlots(ByteReader& in, ScriptMachine* machine);
void AdvScriptSaveArgStack(ByteWriter& out, const ScriptMachine* machine);     // 260 bytes
bool AdvScriptLoadArgStack(ByteReader& in, ScriptMachine* machine);
void AdvScriptSaveFrame(ByteWriter& out, const ScriptMachine* machine);        // 2,056 bytes
bool AdvScriptLoadFrame(ByteReader& in, ScriptMachine* machine);
