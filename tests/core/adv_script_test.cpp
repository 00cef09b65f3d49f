// The interpreter: core instructions, operand places and their range checks, the run loop's
// stops, returns, script points, the argument stack, strings, the input query, the reset and
// the snapshot chunks.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "adv_script_fixture.h"
#include "core/adv_bytes.h"
#include "core/adv_dump.h"
#include "graphics/display_op.h"

namespace {

using ScriptTest = ScriptFixture;

// Matches from position 0, so a text shorter than the prefix compares unequal and is simply not
// counted. Tests pass "[" to count log lines that open with a bracketed program counter, whatever
// message follows.
size_t Count(const std::vector<std::string>& texts, const std::string& prefix) {
    return size_t(std::count_if(texts.begin(), texts.end(), [&](const std::string& t) {
        return t.compare(0, prefix.size(), prefix) == 0;
    }));
}

// One script runs the whole table: case n loads its left operand into variable n and its right
// operand into v250, then leaves the result in variable n. The table may grow only while its last
// variable stays below v200, where the unary cases begin.
TEST_F(ScriptTest, CoreInstructionsComputeSignedWrappingResults) {
    struct Case {
        const char* op;
        int32_t d;
        int32_t s;
        int32_t expected;
    };
    const int32_t kMin = INT32_MIN;
    const int32_t kMax = INT32_MAX;
    // Division truncates toward zero (-7 / 2 is -3, remainder -1). A zero divisor leaves the left
    // operand as it was, so 9 stays 9, and INT32_MIN / -1 wraps to itself instead of trapping.
    // Shift counts use their low five bits: 33 acts as 1, so 3 becomes 6, and 35 acts as 3, so 64
    // becomes 8. Logical results are 0 or 1, even for operands such as -4.
    const Case cases[] = {
        {"mov", 1, -5, -5},         {"add", kMax, 1, kMin},     {"sub", kMin, 1, kMax},
        {"imul", 0x10000, 0x10000, 0}, {"imul", -3, 7, -21},    {"idiv", 7, -2, -3},
        {"idiv", -7, 2, -3},        {"idiv", 9, 0, 9},          {"idiv", kMin, -1, kMin},
        {"mod", -7, 2, -1},         {"mod", 7, -2, 1},          {"mod", 9, 0, 9},
        {"mod", kMin, -1, 0},       {"and", 0x0FF0, 0x00FF, 0x00F0}, {"or", 0x0F00, 0x00F0, 0x0FF0},
        {"xor", -1, 0x0F, -16},     {"eq", 3, 3, 1},            {"eq", 3, 4, 0},
        {"ne", 3, 4, 1},            {"ne", 3, 3, 0},            {"le", -1, 1, 1},
        {"le", 1, 1, 1},            {"le", 2, 1, 0},            {"ge", -1, 1, 0},
        {"ge", 1, 1, 1},            {"lt", -1, 1, 1},           {"lt", 1, 1, 0},
        {"gt", 1, -1, 1},           {"gt", 1, 1, 0},            {"lor", 0, 0, 0},
        {"lor", 0, -4, 1},          {"land", 5, 0, 0},          {"land", 5, -4, 1},
        {"shl", 1, 31, kMin},       {"shl", 3, 33, 6},          {"shl", -1, 4, -16},
        {"sar", -16, 2, -4},        {"sar", kMin, 31, -1},      {"sar", 64, 35, 8},
    };
    std::string source;
    int v = 1;
    for (const Case& c : cases) {
        source += "li v" + std::to_string(v) + ", " + std::to_string(c.d) + "\n";
        source += "li v250, " + std::to_string(c.s) + "\n";
        source += std::string(c.op) + " v" + std::to_string(v) + ", v250\n";
        ++v;
    }
    // The one-operand instructions rewrite their variable in place. Negating INT32_MIN has no
    // positive counterpart in 32 bits and must come back unchanged.
    source += "li v200, 0\nlnot v200\nli v201, 9\nlnot v201\n";
    source += "li v202, 5\nneg v202\nli v203, -2147483648\nneg v203\nend\n";
    Load(source);
    EXPECT_EQ(AdvScriptRun(m_), 1);
    // Counting restarts at 1 so that the table and the variables line up again in the same order
    // as when the source was built.
    v = 1;
    for (const Case& c : cases) {
        EXPECT_EQ(m_->nVar[v], c.expected) << c.op << " " << c.d << ", " << c.s;
        ++v;
    }
    EXPECT_EQ(m_->nVar[200], 1);
    EXPECT_EQ(m_->nVar[201], 0);
    EXPECT_EQ(m_->nVar[202], -5);
    EXPECT_EQ(m_->nVar[203], INT32_MIN);
}

// Each operand class is given a different value, so a read or write that lands in the wrong area
// shows up as the wrong number. With v0 = 3, a plain t[v0] is word 3, while t[v0+2] adds the frame
// base and reaches word 105.
TEST_F(ScriptTest, OperandClassesNameTheirPlaces) {
    Load(R"(
.mem TAB 10, 11, 12, 0x20000, 40, 41, 42
  li v0, 3
  mov u[v0], 101
  mov s[v0], 102
  mov a5, 103
  mov t[v0], 104          ; no offset: the frame base is not added
  mov fb, 100
  mov t[v0+2], 105        ; 3 + 2 + 100
  mov v10, m[v0+1]        ; Mem.dat word 4
  mov v11, mm[v0+3]        ; bits 16..27 of word 3 are 2: word 3 + 2
  li v1, 2
  push 7
  push 8
  enter v1                ; the frame holds 8, 7; frame top 2
  mov v12, f1             ; frame top - 1
  mov v13, f2
  mov v14, fb
  mov v15, 0x0ABCDEF      ; an immediate
  end
)");
    EXPECT_EQ(AdvScriptRun(m_), 1);
    EXPECT_EQ(m_->nUserMemory[3], 101);
    EXPECT_EQ(m_->nSystemMemory[3], 102);
    EXPECT_EQ(m_->dwArg[5], 103u);
    EXPECT_EQ(m_->nTempMemory[3], 104);
    EXPECT_EQ(m_->nTempMemory[105], 105);
    EXPECT_EQ(m_->nVar[10], 40);
    // Word 3 holds 0x20000, whose bits from 16 up give 2. The indirect read therefore takes word 3
    // + 2 = 5, which is 41, and not word 4 as the line before it does.
    EXPECT_EQ(m_->nVar[11], 41);
    // The enter popped 8 first and 7 second, so the frame is 8, 7 with top 2. f1 is entry 2 - 1 =
    // 1, holding 7, and f2 is entry 0, holding 8.
    EXPECT_EQ(m_->nVar[12], 7);
    EXPECT_EQ(m_->nVar[13], 8);
    EXPECT_EQ(m_->nVar[14], 100);
    EXPECT_EQ(m_->nVar[15], 0x0ABCDEF);
    EXPECT_EQ(m_->nFrameTop, 2);
    // Both pushed values moved into the frame; the single argument left is the frame top that
    // enter put there.
    EXPECT_EQ(m_->nArgDepth, 1);
    EXPECT_EQ(m_->dwArg[0], 2u);  // enter pushed the new frame top
}

TEST_F(ScriptTest, OperandsOutsideTheirAreaReadZeroAndWriteNowhere) {
    // Each bad operand is written with a marker and then read; the marker must appear nowhere.
    const char* bad[] = {
        "u[v20]",            // var 1024
        "s[v21]",            // var -1
        ".word 0x30000040",  // argument slot 64
        "t[v22+1]",          // 4000 + 1 + frame base 200
        "t[v21]",            // -1
        "m[v0+3]",           // Mem.dat has 3 words
        ".word 0x70090000",  // mm: word 9 of Mem.dat does not exist
        "f5",                // frame top 0 - 5
        ".word 0x400000FF",  // variable 255
    };
    // The variables supply the bad indexes at run time, where the assembler cannot judge them.
    // With the frame base at 200, t[v22+1] works out as 4000 + 1 + 200 = 4201.
    std::string source = ".mem TAB 1, 2, 3\nli v20, 1024\nli v21, -1\nli v22, 4000\nmov fb, 200\n";
    for (const char* operand : bad) {
        std::string op = operand;
        if (op[0] == '.') {
            // Operands without a usable assembler spelling are written as raw words. 0x00010001 is
            // the mov instruction word, followed by destination and source; 0x40000009 names v9,
            // so the first triple writes to the bad place and the second reads it into v9.
            source += ".word 0x00010001\n" + op + "\n.word 0x7777\n";
            source += ".word 0x00010001\n.word 0x40000009\n" + op + "\n";
        } else {
            source += "mov " + op + ", 0x7777\nmov v9, " + op + "\n";
        }
        // Summing into v8 after each read lets one check at the end cover the reads of the whole
        // list.
        source += "add v8, v9\n";
    }
    source += "end\n";
    Load(source);
    // v9 starts at 1 so that a bad read has to store a zero. If the first read left its
    // destination untouched, v8 would end up nonzero.
    m_->nVar[9] = 1;
    AdvScriptRun(m_);
    EXPECT_EQ(m_->nVar[8], 0);
    // A generic lambda, because the areas are arrays of different lengths and of both signed and
    // unsigned words.
    auto noMarker = [](const auto& area) {
        return std::find(std::begin(area), std::end(area), 0x7777) == std::end(area);
    };
    EXPECT_TRUE(noMarker(m_->nUserMemory));
    EXPECT_TRUE(noMarker(m_->nSystemMemory));
    EXPECT_TRUE(noMarker(m_->nTempMemory));
    EXPECT_TRUE(noMarker(m_->nFrame));
    EXPECT_TRUE(noMarker(m_->nVar));
    EXPECT_TRUE(noMarker(m_->dwArg));
    EXPECT_EQ(m_->nFrameBase, 200);
    // Two log lines per operand, one for the refused write and one for the refused read: 9
    // operands give 18.
    EXPECT_EQ(Count(Texts("0"), "["), 2 * (sizeof bad / sizeof bad[0]));
}

TEST_F(ScriptTest, RunEndsAtCodeEndScriptPointAndStop) {
    Load(R"(
  mov v1, 1
point:
  mov v2, 2
  end
  mov v3, 3
)");
    // The innermost script point holds the run.
    m_->runner.dwPc = Label(1);
    // Pushing records the current pc as the point, which is why the pc was moved to the label
    // first and is put back to the entry before the run.
    ASSERT_EQ(AdvScriptPointPush(m_), int32_t(Label(1)));
    m_->runner.dwPc = m_->runner.dwEntryPc;
    EXPECT_EQ(AdvScriptRun(m_), 1);
    EXPECT_EQ(m_->nVar[1], 1);
    EXPECT_EQ(m_->nVar[2], 0);
    // The run halts with the pc on the point itself and the instruction there not executed, so a
    // later run can continue from it once the point is gone.
    EXPECT_EQ(m_->runner.dwPc, Label(1));
    EXPECT_EQ(m_->runner.bInRun, 0u);
    // A stop ends the run after the instruction.
    ASSERT_EQ(AdvScriptPointPop(m_), Label(1));
    AdvScriptRun(m_);
    EXPECT_EQ(m_->nVar[2], 2);
    EXPECT_EQ(m_->nVar[3], 0);
    // Then the code end.
    AdvScriptRun(m_);
    EXPECT_EQ(m_->nVar[3], 3);
    EXPECT_EQ(m_->runner.dwPc, m_->runner.dwCodeSize);
    // A run that starts exactly at the code end still returns 1 and is not treated as a failure.
    EXPECT_EQ(AdvScriptRun(m_), 1);
    // An asynchronous hook keeps the interpreter from running at all.
    m_->runner.dwPc = m_->runner.dwEntryPc;
    // The hook is a global, so it is cleared again before the checks; left in place it would hold
    // back later runs too.
    AdvAsyncHook = [](ScriptMachine*) {};
    EXPECT_EQ(AdvScriptRun(m_), 1);
    AdvAsyncHook = nullptr;
    EXPECT_EQ(m_->runner.dwPc, m_->runner.dwEntryPc);
}

TEST_F(ScriptTest, SkipIgnoresStopAndABudgetEndsEachRun) {
    Load(R"(
  end
  mov v2, 2
loop:
  add v3, 1
  jmp loop
)");
    m_->bSceneSkip = 1;
    AdvScriptRun(m_);
    // Reaching the mov proves that the scene skip carried the run over the leading `end`.
    EXPECT_EQ(m_->nVar[2], 2);
    // end and mov, then add/jmp pairs up to the budget.
    EXPECT_EQ(m_->nVar[3], int32_t(ADV_RUN_BUDGET - 2) / 2);
    AdvScriptRun(m_);  // the next frame goes on where the run ended
    // The first run used two instructions before the loop, the second spends its whole budget on
    // pairs of two. It must therefore resume exactly at the add for the sum to hold.
    EXPECT_EQ(m_->nVar[3], int32_t(ADV_RUN_BUDGET - 2) / 2 + int32_t(ADV_RUN_BUDGET) / 2);
    EXPECT_TRUE(Texts("0").empty());  // a skip reaching the budget is no error
    // Without a skip the stop flag ends the run.
    m_->bSceneSkip = 0;
    // Back at the entry with v2 cleared, the run meets `end` first, so v2 staying 0 shows that the
    // stop took effect.
    m_->runner.dwPc = m_->runner.dwEntryPc;
    m_->nVar[2] = 0;
    AdvScriptRun(m_);
    EXPECT_EQ(m_->nVar[2], 0);
    m_->bHistorySkip = 1;
    m_->dwHistoryTarget = 0;
    // The previous run halted behind `end`, so this one resumes at the mov and then circles in the
    // loop until its budget is spent.
    AdvScriptRun(m_);
    EXPECT_EQ(m_->nVar[2], 2);
}

// The target need not be an instruction start. A mov takes 12 bytes, so Label(1) - 8 lies inside
// the first one, and the skip ends at the first instruction boundary at or behind it, with the pc
// left there.
TEST_F(ScriptTest, HistorySkipEndsBeforeTheTargetInstruction) {
    Load(R"(
  mov v1, 1
target:
  mov v2, 2
  end
)");
    // Two return entries are pushed only to be listed in the trace; the script has no ret that
    // would take them.
    AdvDataEntryPush(m_, ADV_LIST_RETURN, 0x40, ADV_RET_GOSUB);
    AdvDataEntryPush(m_, ADV_LIST_RETURN, 0x1C, ADV_RET_GOSUB);
    m_->bHistorySkip = 1;
    m_->dwHistoryTarget = Label(1) - 8;  // inside the first 12-byte instruction before it
    m_->runner.dwPc = m_->runner.dwEntryPc + 12;
    ASSERT_EQ(m_->runner.dwPc, Label(1));
    AdvScriptRun(m_);
    // The mov at the label did not execute, so ending the skip also ended the run.
    EXPECT_EQ(m_->nVar[2], 0);
    EXPECT_EQ(m_->bHistorySkip, 0u);
    EXPECT_EQ(m_->runner.dwPc, Label(1));
    char line[64];
    std::snprintf(line, sizeof line, "history_skip end [%x:%x]", Label(1) - 8, Label(1));
    std::vector<std::string> texts = Texts("10");
    ASSERT_EQ(texts.size(), 3u);
    EXPECT_EQ(texts[0], line);
    // The return list is traced from the newest entry down: 0x1C was pushed last and appears as 1
    // of 2.
    EXPECT_EQ(texts[1], "ret stack 0000001c 1/2");
    EXPECT_EQ(texts[2], "ret stack 00000040 2/2");
}

// The skip query is taken again after a command and after a ret: a skip that ends in the middle
// of a run lets the stop flag end it again.
TEST_F(ScriptTest, SkipEndedInTheMiddleOfARunStopsItAgain) {
    // A command: the flush of `run` ends the scene skip (as a command that cancels it would).
    Load(R"(
  call run 0, 0, 0
  mov v1, 1
)");
    AdvDisplayHooks hooks = {};
    // The flush callback stands in for a command that cancels the skip. It fires in the middle of
    // the run, so the run loop must look at the flag again after the command rather than keep the
    // value it read at the start.
    hooks.lpFlushDone = [](ScriptMachine* m) { m->bSceneSkip = 0; };
    AdvDisplaySetHooks(&hooks);
    m_->bSceneSkip = 1;
    AdvScriptRun(m_);
    // The hooks are taken out before the second script runs, so that only the reset in that script
    // can end the skip.
    AdvDisplaySetHooks(nullptr);
    EXPECT_EQ(m_->nVar[1], 0);

    // A ret without a return: the restart's reset ends the skip, so `end` stops the run.
    Load(R"(
  jz first, s[v0]
  end
  mov v1, 1
  jmp done
first:
  mov s[v0], 1
  ret
done:
)");
    // The first pass must see 0 here to jump to `first`. That branch sets the word to 1, and since
    // the restart keeps SystemMemory, the second pass falls through to `end`.
    m_->nSystemMemory[0] = 0;
    m_->bSceneSkip = 1;
    AdvScriptRun(m_);
    EXPECT_EQ(m_->bSceneSkip, 0u);
    EXPECT_EQ(m_->nSystemMemory[0], 1);
    // Had the skip survived the restart, `end` would have been passed and v1 set to 1.
    EXPECT_EQ(m_->nVar[1], 0);
}

// An asynchronous hook that starts while a skip runs is reported to the main log and to the
// debugger, and ends the run.
TEST_F(ScriptTest, AsyncHookStartedWhileSkippingIsReportedTwice) {
    Load(R"(
  call run_no_wait
  mov v1, 1
)");
    AdvDisplayHooks hooks = {};
    // The hook is installed from inside the flush, so it appears after the run has begun. Setting
    // it beforehand would keep the interpreter from running and miss the check within the loop.
    hooks.lpFlushDone = [](ScriptMachine*) { AdvAsyncHook = [](ScriptMachine*) {}; };
    AdvDisplaySetHooks(&hooks);
    m_->bSceneSkip = 1;
    AdvScriptRun(m_);
    AdvDisplaySetHooks(nullptr);
    // Cleared by hand because the script's flush installed a global that outlives the run.
    AdvAsyncHook = nullptr;
    EXPECT_EQ(m_->nVar[1], 0);
    const std::string line = U8(u8"★エラー スキップ中に非同期関数が動作しています!!!");
    // Taken once and then filtered twice: taking the trace starts it afresh, so a second Texts
    // call would find none of the lines from this run.
    std::vector<testsupport::TraceLine> trace = Trace();
    EXPECT_EQ(testsupport::TraceTexts(trace, "0"), std::vector<std::string>{line});
    EXPECT_EQ(testsupport::TraceTexts(trace, "dbg"), std::vector<std::string>{line});
}

TEST_F(ScriptTest, GosubAndRetTraceAndReturn) {
    Load(R"(
  push 1
  gosub sub
  mov v2, 2
  end
sub:
  mov v1, 1
  ret
)");
    AdvScriptRun(m_);
    EXPECT_EQ(m_->nVar[1], 1);
    EXPECT_EQ(m_->nVar[2], 2);
    // The ret consumed the entry that gosub pushed, so the list is empty again.
    EXPECT_EQ(KivListGetDataCount(m_->hEngineList, ADV_LIST_RETURN), 0u);
    char gosub[64], ret[64];
    // 28 is the address behind the gosub, where ret resumes. The gosub line pairs it with the jump
    // target, and the ret line repeats the same 28.
    std::snprintf(gosub, sizeof gosub, "gosub 28 [%u] stack(1)", Label(1));
    std::snprintf(ret, sizeof ret, "ret [28] stack(1)");
    // The whole channel is compared, including the empty lines at both ends, so an additional
    // trace line would fail the test as well.
    EXPECT_EQ(Texts("10"), (std::vector<std::string>{"", gosub, ret, ""}));
}

TEST_F(ScriptTest, RetTakesThreadEntriesFirstAndStopsByType) {
    Load(R"(
  ret
back:
  mov v1, 1
  end
)");
    // `stops` says whether the run ends at the ret or goes on at the label it returned to;
    // `traced` says whether the ret writes its line to channel 10. Only the plain gosub entry
    // continues within the same run.
    struct Case {
        uint32_t channel;
        uint32_t type;
        bool stops;
        bool traced;
    };
    const Case cases[] = {
        {ADV_LIST_RETURN, ADV_RET_GOSUB, false, true},
        {ADV_LIST_RETURN, ADV_RET_CLICK, true, true},
        {ADV_LIST_RETURN, ADV_RET_HANDLER, true, true},
        {ADV_LIST_RETURN, ADV_RET_THREAD, true, false},
        {ADV_LIST_THREAD, ADV_RET_GOSUB, true, false},
    };
    for (const Case& c : cases) {
        m_->nVar[1] = 0;
        m_->runner.dwPc = m_->runner.dwEntryPc;
        // The entry below tells the order apart. One return entry must be left afterwards: for a
        // thread entry this shows the thread list was used first, and for the others that just the
        // newest entry was taken.
        AdvDataEntryPush(m_, ADV_LIST_RETURN, 0x70, ADV_RET_GOSUB);  // under the tested entry
        AdvDataEntryPush(m_, c.channel, Label(1), c.type);
        AdvScriptRun(m_);
        // A run that goes on after the ret executes the mov at the label, so v1 is 1 exactly when
        // the ret did not stop it.
        EXPECT_EQ(m_->nVar[1], c.stops ? 0 : 1) << c.channel << "/" << c.type;
        EXPECT_EQ(Count(Texts("10"), "ret ["), c.traced ? 1u : 0u) << c.channel << "/" << c.type;
        EXPECT_EQ(KivListGetDataCount(m_->hEngineList, ADV_LIST_RETURN), 1u);
        while (void* e = KivListPopFirst(m_->hEngineList)) KivMemoryFree(e);
    }
    // A pair of frame words saved by lpop comes back: base is popped first, then top.
    m_->runner.dwPc = m_->runner.dwEntryPc;
    AdvDataEntryPush(m_, ADV_LIST_RETURN, Label(1), ADV_RET_GOSUB);
    AdvScriptPushArg(m_, 33);  // frame top
    AdvScriptPushArg(m_, 44);  // frame base
    // One saved pair is announced, matching the two words just pushed. Pushing top before base is
    // what lets ret pop 44 as the base and then 33 as the top; the reverse order would swap them.
    m_->dwRetFramePairs = 1;
    AdvScriptRun(m_);
    EXPECT_EQ(m_->nFrameBase, 44);
    EXPECT_EQ(m_->nFrameTop, 33);
    EXPECT_EQ(m_->nArgDepth, 0);
    EXPECT_EQ(m_->dwRetFramePairs, 0u);
}

// SystemMemory serves as the marker across the restart. On the first pass s[0] is 0, so the script
// fills its state and reaches a ret with an empty return list; on the second pass s[0] is 1 and
// the script ends at once, leaving the cleared state to be checked.
TEST_F(ScriptTest, RetWithoutReturnRestartsAfterAFullReset) {
    Load(R"(
start:
  jz first, s[v0]
  end
first:
  mov s[v0], 1
  mov u[v0], 9
  li v1, 5
  push 3
  ret
)");
    m_->nTempMemory[7] = 70;
    std::strcpy(m_->szSlot[2], "kept");
    m_->runner.dwPc = m_->runner.dwEntryPc;
    AdvScriptRun(m_);
    EXPECT_EQ(m_->nSystemMemory[0], 1);  // SystemMemory survives: the restart ends
    // User memory, variables and arguments were set on the first pass, so zeros here come from the
    // reset and not from an untouched machine.
    EXPECT_EQ(m_->nUserMemory[0], 0);
    EXPECT_EQ(m_->nVar[1], 0);
    EXPECT_EQ(m_->nArgDepth, 0);
    // Temporary memory and string slots, filled before the run, are outside what the restart
    // clears.
    EXPECT_EQ(m_->nTempMemory[7], 70);
    EXPECT_STREQ(m_->szSlot[2], "kept");
    const std::string message = U8(u8"戻り先がないので始めから開始します c");
    std::vector<testsupport::TraceLine> trace = Trace();
    EXPECT_TRUE(testsupport::TraceHas(trace, "0", message));
    EXPECT_TRUE(testsupport::TraceHas(trace, "10", message));
}

TEST_F(ScriptTest, BadLabelsAndJumpTargetsAreNotTaken) {
    Load(R"(
  li v5, 99
  jmp v5
  gosub v5
  .word 0x0001000A   ; jz to label 99 when v0 is 0
  .word 99
  .word 0x40000000
  li v5, 1
  gosub v5            ; label 1's value is patched below to leave the code
  jmp v5
  mov v1, 1
  end
target:
  nop
  .word 0x00010001    ; a mov whose operands lie beyond the code
)");
    // Label 1 points past the code.
    uint8_t* value = m_->data.lpPointList + m_->data.dwPointListSize - 4;
    // Label values are relative to the code base, while the code size is measured on the same
    // scale as the pc. Using the size as a label value therefore gives a target one code base past
    // the end.
    uint32_t far = m_->runner.dwCodeSize;  // code base + far lies beyond the end
    std::memcpy(value, &far, 4);
    AdvScriptRun(m_);
    // Each refused jump falls through to the next instruction, which is how the run gets to the
    // mov.
    EXPECT_EQ(m_->nVar[1], 1);
    EXPECT_EQ(KivListGetDataCount(m_->hEngineList, ADV_LIST_RETURN), 0u);
    std::vector<std::string> errors = Texts("0");
    // One error for each refused transfer: jmp, gosub and jz to the unknown label 99, then gosub
    // and jmp to the patched label 1.
    EXPECT_EQ(Count(errors, "["), 5u);
    // A refused gosub leaves neither a return entry nor a trace line, so a later ret cannot come
    // back from a call that never happened.
    EXPECT_EQ(Count(Texts("10"), "gosub"), 0u);
    // A pc that is not a multiple of 4, or outside the code, runs nothing.
    m_->nVar[1] = 0;
    // Three starts are tried in turn: between two words, one word past the code end, and below the
    // code base. Each logs a single error and executes nothing.
    m_->runner.dwPc = m_->runner.dwEntryPc + 2;
    AdvScriptRun(m_);
    m_->runner.dwPc = m_->runner.dwCodeSize + 4;
    AdvScriptRun(m_);
    m_->runner.dwPc = 4;
    AdvScriptRun(m_);
    EXPECT_EQ(m_->nVar[1], 0);
    EXPECT_EQ(Count(Texts("0"), "["), 3u);
    // Operand words past the code end read as 0; the run ends at the code end.
    m_->runner.dwPc = m_->runner.dwCodeSize - 4;
    AdvScriptRun(m_);
    EXPECT_EQ(m_->runner.dwPc, m_->runner.dwCodeSize);
    // The mov word is the last one in the code, so its destination and source are both missing and
    // each is logged. The pc still stops at the end and does not move past it.
    EXPECT_EQ(Count(Texts("0"), "["), 2u);
    // 14 is not a multiple of 4 and is refused, while the code end itself is a valid target:
    // jumping there just lets the next run finish.
    EXPECT_EQ(AdvScriptJumpTo(m_, 14), 0);
    EXPECT_EQ(AdvScriptJumpTo(m_, m_->runner.dwCodeSize), 1);
}

// Label number 0 is not looked up as a table entry but means offset 0. The first pass leaves v2 =
// 1 and v1 = 0, so the jz is taken; the second leaves v2 = 2 and v1 = 1, so it is not, which keeps
// the script from looping.
TEST_F(ScriptTest, JzToLabelZeroGoesToTheCodeBase) {
    // The first pass finds v1 == 0 and jumps back to code base + 0; the second runs on.
    Load(R"(
  add v2, 1
  mov v1, v2
  sub v1, 1
  jz 0, v1
  end
)");
    AdvScriptRun(m_);
    EXPECT_EQ(m_->nVar[2], 2);
    EXPECT_TRUE(Texts("0").empty());
}

TEST_F(ScriptTest, CallOfCoreOrEmptyCodesAndForeignWordsAreLogged) {
    Load(R"(
  call 0x010016 -> v7
  call 0x030000
  call 0x7F0001
  .word 0x00020000
  mov v1, 1
  end
)");
    AdvScriptRun(m_);
    EXPECT_EQ(m_->nVar[1], 1);  // the run goes on after each
    // The first call names v7 as its result variable, yet the index stays 0: a refused call does
    // not reach the point where the result variable is set.
    EXPECT_EQ(m_->dwResultIndex, 0u);
    std::vector<testsupport::TraceLine> trace = Trace();
    std::vector<std::string> errors = testsupport::TraceTexts(trace, "0");
    const std::string internal = U8(u8"内部エラー code = ");
    ASSERT_EQ(errors.size(), 4u);
    // The number in brackets is the pc behind the faulty instruction. The calls take 12 bytes
    // each, giving 24, 36 and 48, and the single foreign word then gives 52.
    EXPECT_EQ(errors[0], "[24]" + internal + "[0x00010016]");
    EXPECT_EQ(errors[1], "[36]" + internal + "[0x00030000]");
    EXPECT_EQ(errors[2], "[48]" + internal + "[0x007F0001]");
    const std::string foreign = "[52]" + U8(u8"内部コマンドエラー1 code = [0x00020000]");
    EXPECT_EQ(errors[3], foreign);
    EXPECT_TRUE(testsupport::TraceHas(trace, "10", foreign));
}

// The work thread variant uses other rules than AdvScriptRun: neither `end` nor a script point
// halts it, so the script is built to contain both, and it runs until the pc reaches the code end.
// The process is called directly, on the test's own thread.
TEST_F(ScriptTest, WorkThreadRunPassesStopsAndPointsAndEndsAtTheCodeEnd) {
    Load(R"(
  mov v1, 1
  end
point:
  .word 0x00020000
  mov v2, 2
)");
    m_->runner.dwPc = Label(1);
    AdvScriptPointPush(m_);
    m_->runner.dwPc = m_->runner.dwEntryPc;
    m_->runner.bWorkThread = 1;
    // The call leaves ScriptContext at the work value; the fixture's SetUp puts the main context
    // back for the next test.
    AdvScriptWorkProcess(m_);
    EXPECT_EQ(ScriptContext.load(), ADV_CONTEXT_WORK);
    EXPECT_EQ(m_->nVar[1], 1);
    EXPECT_EQ(m_->nVar[2], 2);
    EXPECT_EQ(m_->runner.bInRun, 0u);
    // The flag set before the call is cleared when the work is done.
    EXPECT_EQ(m_->runner.bWorkThread, 0u);
    std::vector<testsupport::TraceLine> trace = Trace();
    const std::string foreign = "[32]" + U8(u8"内部コマンドエラー2 code = [0x00020000]");
    char end[48];
    std::snprintf(end, sizeof end, "[%u]pc out of the code", m_->runner.dwCodeSize);
    // Unlike in a normal run, reaching the code end is logged here. The foreign word is reported
    // with a 2 in its message where the normal run has a 1, which tells the two loops apart in a
    // log.
    EXPECT_EQ(testsupport::TraceTexts(trace, "0"), (std::vector<std::string>{foreign, end}));
    EXPECT_TRUE(testsupport::TraceHas(trace, "10", foreign));
}

TEST_F(ScriptTest, ScriptPointsHoldThirtyTwo) {
    Load("end\n");
    for (uint32_t i = 0; i < ADV_SCRIPT_POINTS; ++i) {
        // The pushed values are only stored and never run, so they need not lie inside this
        // one-instruction script.
        m_->runner.dwPc = 100 + 4 * i;
        ASSERT_EQ(AdvScriptPointPush(m_), int32_t(100 + 4 * i));
    }
    m_->runner.dwPc = 500;
    // A push onto the full stack returns -1 and leaves depth and contents alone, so the last slot
    // still holds 100 + 4 * 31 = 224.
    EXPECT_EQ(AdvScriptPointPush(m_), -1);
    EXPECT_EQ(m_->runner.dwScriptPointDepth, ADV_SCRIPT_POINTS);
    EXPECT_EQ(m_->runner.dwScriptPoint[31], 100u + 4 * 31);
    m_->bSceneSkip = 1;  // while skipping neither push nor pop works
    // 0 is also what an empty stack returns, but the depth is untouched here: the loop below still
    // pops 32 points, newest first.
    EXPECT_EQ(AdvScriptPointPop(m_), 0u);
    m_->bSceneSkip = 0;
    for (uint32_t i = ADV_SCRIPT_POINTS; i-- > 0;) ASSERT_EQ(AdvScriptPointPop(m_), 100 + 4 * i);
    EXPECT_EQ(AdvScriptPointPop(m_), 0u);
    m_->bHistorySkip = 1;
    EXPECT_EQ(AdvScriptPointPush(m_), 0);
    EXPECT_EQ(m_->runner.dwScriptPointDepth, 0u);
    // Only the real overflow and underflow are logged. The push and pop refused during a skip
    // leave no line.
    EXPECT_EQ(Texts("0"), (std::vector<std::string>{"[500]script point push stack over",
                                                    "[500]script point pop stack none"}));
}

TEST_F(ScriptTest, ArgumentStackBoundsAndResult) {
    // Popping the empty stack yields 0 and keeps the depth at 0 instead of letting it go negative.
    EXPECT_EQ(AdvScriptPopArg(m_), 0u);
    EXPECT_EQ(m_->nArgDepth, 0);
    for (uint32_t i = 0; i < ADV_ARG_SLOTS; ++i) AdvScriptPushArg(m_, i + 1);
    AdvScriptPushArg(m_, 999);  // dropped
    EXPECT_EQ(m_->nArgDepth, 64);
    // The newest kept value is 64, so the 999 replaced nothing.
    EXPECT_EQ(AdvScriptPopArg(m_), 64u);
    EXPECT_EQ(AdvScriptPopArg(m_), 63u);
    // 254 is the last index a result may be stored to; with 255 the value is dropped and the index
    // appears in the log.
    m_->dwResultIndex = 254;
    AdvScriptSetResult(m_, -8);
    EXPECT_EQ(m_->nVar[254], -8);
    m_->dwResultIndex = 255;
    AdvScriptSetResult(m_, 5);  // outside the variables: dropped
    EXPECT_EQ(Texts("0"), (std::vector<std::string>{"not stack", "stack over", "stack over",
                                                    "[0]result variable out of range 255"}));
}

// enter moves arguments into the frame in pop order, so the value pushed last lands lowest: 10,
// 20, 30 with top 3. f1 is entry 3 - 1 = 2, the 30, and f3 is entry 0, the 10. The leave has to
// name the same count as the enter to bring the frame top back to 0.
TEST_F(ScriptTest, EnterAndLeaveKeepFramesPaired) {
    Load(R"(
  push 30
  push 20
  push 10
  enter 3          ; frame: 10, 20, 30
  mov v1, f1
  mov v2, f3
  leave 3
  end
)");
    AdvScriptRun(m_);
    EXPECT_EQ(m_->nVar[1], 30);
    EXPECT_EQ(m_->nVar[2], 10);
    EXPECT_EQ(m_->nFrameTop, 0);
    // The frame top that enter had put on the argument stack is gone as well, so a matched pair
    // leaves no argument behind.
    EXPECT_EQ(m_->nArgDepth, 0);
    EXPECT_TRUE(Texts("0").empty());
}

TEST_F(ScriptTest, StringReferences) {
    Load(R"(
  mov v1, "abc"
  mov v2, "tail"
  end
)");
    AdvScriptRun(m_);
    std::strcpy(m_->szSlot[3], "slot text");
    char buf[32];
    AdvScriptGetString(buf, m_, ADV_STRINGREF_SLOT | 3, sizeof buf);
    // The buffer receives a 4-byte read index ahead of the text, and for a slot that index is 0.
    // The buffer size counts prefix and terminator too: 9 bytes hold 4 + 4 characters + the final
    // zero.
    EXPECT_EQ(std::memcmp(buf, "\0\0\0\0slot text", 14), 0);
    AdvScriptGetString(buf, m_, ADV_STRINGREF_SLOT | 3, 9);  // 4 prefix + 4 characters
    EXPECT_STREQ(buf + 4, "slot");
    // Filled with a visible character first, so that bytes the call leaves alone would show up.
    std::memset(buf, 'x', sizeof buf);
    AdvScriptGetString(buf, m_, ADV_STRINGREF_EMPTY, sizeof buf);
    EXPECT_TRUE(std::all_of(buf, buf + sizeof buf, [](char c) { return c == 0; }));
    AdvScriptGetString(buf, m_, uint32_t(m_->nVar[1]), sizeof buf);
    EXPECT_EQ(ByteReader(reinterpret_cast<uint8_t*>(buf), 4).U32(), 0u);  // read index
    EXPECT_STREQ(buf + 4, "abc");
    // The last literal: only the bytes up to the image end are copied.
    std::memset(buf, 'x', sizeof buf);
    AdvScriptGetString(buf, m_, uint32_t(m_->nVar[2]), sizeof buf);
    // The prefix of a literal is its read index: 0 for "abc", the first in the script, and 1 for
    // "tail".
    EXPECT_EQ(ByteReader(reinterpret_cast<uint8_t*>(buf), 4).U32(), 1u);
    EXPECT_STREQ(buf + 4, "tail");
    // The last byte was 'x' before the call, so the rest of the buffer behind the short text is
    // zeroed too.
    EXPECT_EQ(buf[31], 0);
    AdvScriptGetString(buf, m_, m_->data.dwTextListSize, sizeof buf);  // outside the image
    EXPECT_EQ(buf[4], 0);
    AdvScriptGetString(buf, m_, ADV_STRINGREF_SLOT | 16, sizeof buf);
    EXPECT_EQ(buf[4], 0);
    // 15 is the last slot. One past it gives an empty string that can be read, not a null pointer.
    EXPECT_EQ(AdvScriptGetSlot(m_, 15), m_->szSlot[15]);
    EXPECT_EQ(AdvScriptGetSlot(m_, 16)[0], 0);
    // One line each for the literal reference outside the image, slot 16 asked for through
    // AdvScriptGetString, and slot 16 asked for through AdvScriptGetSlot.
    EXPECT_EQ(Count(Texts("0"), "["), 3u);
}

TEST_F(ScriptTest, LongLiteralIsCutOnACharacterBoundary) {
    Load(U8(u8"  mov v1, \"abあい\"\n  end\n"));
    AdvScriptRun(m_);
    char buf[10];
    // A size of 10 less the 4-byte prefix and the terminator leaves 5: two ASCII bytes and the
    // three UTF-8 bytes of one kana. The second kana does not fit and is left out whole.
    AdvScriptGetString(buf, m_, uint32_t(m_->nVar[1]), 10);  // room for 5 bytes of text
    EXPECT_EQ(std::string(buf + 4), "ab" + std::string("あ"));
    AdvScriptGetString(buf, m_, uint32_t(m_->nVar[1]), 8);  // 3 bytes: half of 'あ' is left out
    EXPECT_EQ(std::string(buf + 4), "ab");
}

// The query returns a bit mask: 1 for the skip switch, 4 for a held Ctrl and 8 for an advance by
// key, wheel or click. The steps build on each other's input state, so their order and the
// InputReset calls between them matter.
TEST_F(ScriptTest, InputQueryAndClickLatch) {
    EXPECT_EQ(AdvSkipIsOf(m_), 0u);
    m_->bSkipSwitch = 1;
    EXPECT_EQ(AdvSkipIsOf(m_), 1u);
    m_->bSkipSwitch = 0;
    kiv::InputApply(KivInputEvent{0, KIV_INPUT_HOLD, 0, 0, 0, KIV_KEY_CTRL, 0});
    EXPECT_EQ(AdvSkipIsOf(m_), 4u);
    kiv::InputApply(KivInputEvent{0, KIV_INPUT_KEY, 0, 0, 0, KIV_KEY_ENTER, 0});
    // Ctrl is still held from the step before, so the Enter key adds its bit: 4 + 8 = 12.
    EXPECT_EQ(AdvSkipIsOf(m_), 12u);
    kiv::InputApply(KivInputEvent{0, KIV_INPUT_HOLD, 0, 0, 0, KIV_KEY_ALT, 0});
    EXPECT_EQ(AdvSkipIsOf(m_), 4u);  // with Alt held an advance key does not advance
    kiv::InputReset();
    kiv::InputApply(KivInputEvent{0, KIV_INPUT_WHEEL, 0, 0, 1, 0, 0});
    EXPECT_EQ(AdvSkipIsOf(m_), 8u);
    // The armed latch keeps the advance for later frames, reported while report is set.
    ClickLatch.bArmed = 1;
    // This query is the one that stores the bit: the wheel input is still present while the latch
    // is armed. After the InputReset that follows, the 8 can come only from the latch.
    EXPECT_EQ(AdvSkipIsOf(m_), 8u);
    kiv::InputReset();
    EXPECT_EQ(AdvSkipIsOf(m_), 8u);
    ScriptContext = ADV_CONTEXT_BUTTON;  // other contexts neither add to nor report it
    EXPECT_EQ(AdvSkipIsOf(m_), 0u);
    ScriptContext = ADV_CONTEXT_MAIN;
    ClickLatch.bArmed = 0;
    // Querying with the latch disarmed also empties its stored bits, so an old advance cannot
    // return when it is armed again.
    EXPECT_EQ(AdvSkipIsOf(m_), 0u);
    EXPECT_EQ(ClickLatch.dwBits, 0u);
    // The begin-skip latch records advances while enabled.
    m_->bBeginSkipEnable = 1;
    kiv::InputApply(KivInputEvent{0, KIV_INPUT_CLICK, 5, 5, 0, 0, 0});
    // The result is ignored; the call is made for its side effect of recording the click before
    // the input is reset.
    AdvSkipIsOf(m_);
    kiv::InputReset();
    EXPECT_EQ(AdvSkipIsOf(m_), 8u);
    EXPECT_EQ(m_->dwBeginSkipBits, 8u);
    m_->bSceneSkip = 1;
    // While skipping, the query returns a mask with one bit cleared, which tells the kinds apart:
    // 0x20 is missing for a scene skip and 0x10 for a history skip.
    EXPECT_EQ(AdvSkipIsOf(m_), 0xFFFFFFDFu);
    m_->bSceneSkip = 0;
    m_->bHistorySkip = 1;
    EXPECT_EQ(AdvSkipIsOf(m_), 0xFFFFFFEFu);
    // A waiting command does not step back while skipping.
    m_->runner.dwPc = 100;
    EXPECT_EQ(AdvCommandRepeat(m_), 0);
    m_->bHistorySkip = 0;
    m_->bBeginSkipEnable = 0;
    EXPECT_EQ(AdvCommandRepeat(m_), 1);
    // Stepping back takes the pc from 100 to 88, the 12 bytes of one call, so that the same
    // command runs again on the next pass.
    EXPECT_EQ(m_->runner.dwPc, 88u);
}

TEST_F(ScriptTest, ResetClearsTheMachineButKeepsLocalsSlotsAndSystemMemory) {
    // Taken before anything is pushed, so that the final comparison shows whether the reset gave
    // back the memory of the list entries and the display operation.
    const int32_t allocs = KivGetAllocCount();
    m_->bSceneSkip = m_->bHistorySkip = m_->dwAutoSwitch = 1;
    m_->bSkipSwitch = 1;
    m_->nLayerPriorityBase = 5;
    m_->dwKeyCancelMask = 3;
    m_->bBeginSkipEnable = 1;
    m_->dwBeginSkipBits = 8;
    // Report starts at 0 here because the reset is expected to turn it on, unlike the other latch
    // fields, which it clears.
    ClickLatch = {1, 8, 0, {1, 1}};
    m_->runner.dwScriptPoint[0] = 40;
    m_->runner.dwScriptPointDepth = 1;
    m_->nArgDepth = 3;
    m_->dwArg[2] = 4;
    m_->nFrameTop = m_->nFrameBase = 6;
    m_->nFrame[1] = 1;
    m_->nMemoryStackDepth = 2;
    // Word 4000 lies far behind the 256 words a snapshot keeps of a level, so a reset that cleared
    // only the saved part would fail.
    m_->nMemoryStack[1][4000] = 9;
    m_->nVar[3] = 3;
    m_->nUserMemory[5] = 5;
    m_->nTempMemory[5] = 55;
    m_->nSystemMemory[5] = 66;
    m_->dwResultIndex = 12;
    std::strcpy(m_->szSlot[0], "slot");
    AdvDataEntryPush(m_, ADV_LIST_RETURN, 1, 0);
    AdvDataEntryPush(m_, ADV_LIST_THREAD, 1, 3);
    DisplayOp op = {0x30005, 7, {}};
    AdvDisplayOpPush(m_, &op);
    AdvScriptReset(m_);
    // OR-ing the fields gives 0 only if each of them is 0, so one check covers the group, though a
    // failure does not say which field was left over.
    EXPECT_EQ(m_->bSceneSkip | m_->bHistorySkip | m_->dwAutoSwitch | m_->bSkipSwitch, 0u);
    EXPECT_EQ(m_->nLayerPriorityBase, 0);
    EXPECT_EQ(m_->dwKeyCancelMask | m_->bBeginSkipEnable | m_->dwBeginSkipBits, 0u);
    EXPECT_EQ(ClickLatch.bArmed | ClickLatch.dwBits | ClickLatch.bNoWaitEnd[0], 0u);
    EXPECT_EQ(ClickLatch.bReport, 1u);
    EXPECT_EQ(m_->runner.dwScriptPointDepth | m_->runner.dwScriptPoint[0], 0u);
    EXPECT_EQ(m_->nArgDepth | int32_t(m_->dwArg[2]) | m_->nFrameTop | m_->nFrameBase, 0);
    EXPECT_EQ(m_->nFrame[1] | m_->nMemoryStackDepth | m_->nMemoryStack[1][4000], 0);
    EXPECT_EQ(m_->nVar[3] | m_->nUserMemory[5], 0);
    EXPECT_EQ(m_->nTempMemory[5], 55);
    EXPECT_EQ(m_->nSystemMemory[5], 66);
    // The result index is carried over along with temporary memory, SystemMemory and the slots.
    EXPECT_EQ(m_->dwResultIndex, 12u);
    EXPECT_STREQ(m_->szSlot[0], "slot");
    EXPECT_EQ(KivListPopFirst(m_->hEngineList), nullptr);
    // An empty list alone could mean entries that were unlinked but not freed; the unchanged
    // allocation count rules that out.
    EXPECT_EQ(KivGetAllocCount(), allocs);
}

// The test fixes the byte layout of the chunks, fills the last element of each area so that a
// short copy is noticed, loads everything into a second machine, and then damages single values to
// see them refused. Saving and loading must follow the same order, because one reader walks
// through all five chunks.
TEST_F(ScriptTest, SnapshotChunksKeepTheirLayoutAndRejectBadValues) {
    m_->nUserMemory[1023] = -2;
    m_->nMemoryStackDepth = 2;
    m_->nMemoryStack[1][255] = 0x11223344;
    m_->nMemoryStack[1][256] = 5;  // beyond what a snapshot keeps of a level
    m_->dwNextSlot = 15;
    std::strcpy(m_->szSlot[15], "last");
    m_->nArgDepth = 64;
    m_->dwArg[63] = 0xFFFFFFFF;
    m_->nFrameBase = 7;
    m_->nFrameTop = 512;
    m_->nFrame[511] = 9;

    std::vector<uint8_t> bytes;
    ByteWriter out(&bytes);
    AdvScriptSaveUserMemory(out, m_);
    // The sizes follow from the arrays: 1024 words for user memory; a depth and 32 levels of 256
    // words, 4 + 32768; a next-slot index and 16 slots of 2047 bytes, 4 + 32752; a depth and 64
    // arguments, 4 + 256; base, top and 512 frame words, 8 + 2048.
    ASSERT_EQ(bytes.size(), 4096u);
    AdvScriptSaveMemoryStack(out, m_);
    ASSERT_EQ(bytes.size(), 4096u + 32772);
    AdvScriptSaveStringSlots(out, m_);
    ASSERT_EQ(bytes.size(), 4096u + 32772 + 32756);
    AdvScriptSaveArgStack(out, m_);
    ASSERT_EQ(bytes.size(), 4096u + 32772 + 32756 + 260);
    AdvScriptSaveFrame(out, m_);
    ASSERT_EQ(bytes.size(), 4096u + 32772 + 32756 + 260 + 2056);
    auto u32 = [&](size_t at) { return ByteReader(bytes.data() + at, 4).U32(); };
    EXPECT_EQ(u32(4092), 0xFFFFFFFEu);
    EXPECT_EQ(u32(4096), 2u);
    // Past the user memory and the depth word, one level of 1024 bytes is skipped, and word 255 of
    // the next sits 1020 bytes in. The 5 stored in word 256 must not spill into the level behind
    // it.
    EXPECT_EQ(u32(4096 + 4 + 1024 + 1020), 0x11223344u);
    EXPECT_EQ(u32(4096 + 4 + 2048), 0u);  // level 2 starts here
    const size_t slots = 4096 + 32772;
    EXPECT_EQ(u32(slots), 15u);
    EXPECT_EQ(std::memcmp(&bytes[slots + 4 + 15 * 2047], "last", 5), 0);

    // A zeroed block outside the task system is enough here, since the chunk loaders are given the
    // machine directly.
    AdvTaskData* other = static_cast<AdvTaskData*>(std::calloc(1, sizeof(AdvTaskData)));
    ScriptMachine* n = &other->machine;
    // Put where a snapshot has no data, so the check for 0 below shows that loading clears the
    // rest of a level instead of leaving old words.
    n->nMemoryStack[1][256] = 77;
    ByteReader in(bytes);
    EXPECT_TRUE(AdvScriptLoadUserMemory(in, n));
    EXPECT_TRUE(AdvScriptLoadMemoryStack(in, n));
    EXPECT_TRUE(AdvScriptLoadStringSlots(in, n));
    EXPECT_TRUE(AdvScriptLoadArgStack(in, n));
    EXPECT_TRUE(AdvScriptLoadFrame(in, n));
    EXPECT_TRUE(in.AtEnd());
    EXPECT_EQ(n->nUserMemory[1023], -2);
    EXPECT_EQ(n->nMemoryStackDepth, 2);
    EXPECT_EQ(n->nMemoryStack[1][255], 0x11223344);
    EXPECT_EQ(n->nMemoryStack[1][256], 0);
    EXPECT_EQ(n->dwNextSlot, 15u);
    EXPECT_STREQ(n->szSlot[15], "last");
    EXPECT_EQ(n->nArgDepth, 64);
    EXPECT_EQ(n->dwArg[63], 0xFFFFFFFFu);
    EXPECT_EQ(n->nFrameBase, 7);
    EXPECT_EQ(n->nFrameTop, 512);
    EXPECT_EQ(n->nFrame[511], 9);

    // Each bad value is refused before anything changes.
    struct Bad {
        // `at` is the byte offset of the word to damage and `start` the chunk where loading
        // begins; they differ when the bad word is not the first of its chunk.
        size_t at;
        uint32_t value;
        bool (*load)(ByteReader&, ScriptMachine*);
        size_t start;
    };
    const size_t args = slots + 32756;
    const size_t frame = args + 260;
    // The limits are passed by one: depth 33 of 32, slot index 16 of 16, 65 arguments of 64, frame
    // base 4097 and frame top 513 of 512. 0xFFFFFFFF stands for -1, which a check of the upper
    // limit alone on a signed value would let through.
    const Bad bad[] = {
        {4096, 33, AdvScriptLoadMemoryStack, 4096},
        {4096, 0xFFFFFFFF, AdvScriptLoadMemoryStack, 4096},
        {slots, 16, AdvScriptLoadStringSlots, slots},
        {slots + 4 + 2044, 0x41414141, AdvScriptLoadStringSlots, slots},  // slot 0 unterminated
        {args, 65, AdvScriptLoadArgStack, args},
        {frame, 4097, AdvScriptLoadFrame, frame},
        {frame + 4, 513, AdvScriptLoadFrame, frame},
        {frame + 4, 0xFFFFFFFF, AdvScriptLoadFrame, frame},
    };
    for (const Bad& b : bad) {
        std::vector<uint8_t> copy = bytes;
        // An unterminated slot takes more than one patched word: its 2047 bytes must hold no zero
        // at all, so they are filled before the patch is applied.
        if (b.at == slots + 4 + 2044) std::memset(&copy[slots + 4], 'A', 2047);
        ByteWriter patch(copy.data(), copy.size(), b.at);
        patch.U32(b.value);
        // The machine is zeroed before each attempt, so a nonzero value afterwards could come only
        // from the refused load.
        std::memset(other, 0, sizeof *other);
        ByteReader at(copy.data(), copy.size(), b.start);
        EXPECT_FALSE(b.load(at, n)) << b.at;
        EXPECT_EQ(n->nMemoryStackDepth | n->nArgDepth | n->nFrameTop | n->nFrameBase, 0);
        EXPECT_EQ(n->dwNextSlot, 0u);
    }
    // A reader cut to 100 bytes cannot supply the 4096 of user memory, and the loader has to
    // report that.
    ByteReader shortRead(bytes.data(), 100);
    EXPECT_FALSE(AdvScriptLoadUserMemory(shortRead, n));
    EXPECT_EQ(n->nUserMemory[0], 0);
    std::free(other);
}

// The state is set by hand and the output searched for fragments, so the order and spacing between
// the sections stay free while the form of each fragment is fixed.
TEST_F(ScriptTest, DumpShowsTheMachineAsJson) {
    m_->runner.dwPc = 40;
    m_->nVar[0] = -1;
    m_->nArgDepth = 2;
    m_->dwArg[1] = 0xFFFFFFFE;
    m_->nFrameTop = 1;
    m_->nFrame[0] = 3;
    std::strcpy(m_->szSlot[1], "a\"b\\\n");
    std::strcpy(m_->szSlot[2], "名前");
    m_->runner.dwScriptPoint[0] = 24;
    m_->runner.dwScriptPointDepth = 1;
    AdvDataEntryPush(m_, ADV_LIST_RETURN, 16, 0);
    AdvDataEntryPush(m_, ADV_LIST_RETURN, 32, 1);
    std::string json = AdvDumpJson(m_);
    EXPECT_NE(json.find("\"pc\": 40"), std::string::npos);
    EXPECT_NE(json.find("\"var\": [-1,0,"), std::string::npos);
    // Only the slots in use are listed, two here, and they print as signed numbers: 0xFFFFFFFE
    // becomes -2.
    EXPECT_NE(json.find("\"args\": [0,-2]"), std::string::npos);
    EXPECT_NE(json.find("\"frame\": [3]"), std::string::npos);
    EXPECT_NE(json.find("\"slots\": [\"\",\"a\\\"b\\\\\\u000a\",\"" + U8(u8"名前") + "\""),
              std::string::npos);
    EXPECT_NE(json.find("\"points\": [24]"), std::string::npos);
    // Returns are listed in the order ret would take them, the newest first, so the entry pushed
    // last, with pc 32, leads.
    EXPECT_NE(json.find("\"returns\": [{\"pc\": 32, \"type\": 1},{\"pc\": 16, \"type\": 0}]"),
              std::string::npos);
    EXPECT_NE(json.find("\"frames\": "), std::string::npos);
}

}  // namespace
