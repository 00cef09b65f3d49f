// The interpreter as advrun runs it: assembled scripts, the trace and the dumped machine.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "support/game_fixture.h"

using namespace testsupport;

namespace {

GameFolder::Run RunScript(GameFolder& game, const std::string& source, int frames = 3) {
    game.WriteVersion();
    std::string output;
    EXPECT_TRUE(game.Assemble(source, &output)) << output;
    return game.Start({"--frames", std::to_string(frames)});
}

int64_t At(const std::vector<int64_t>& values, size_t i) {
    return i < values.size() ? values[i] : INT64_MIN;
}

}  // namespace

TEST(Interpreter, ArithmeticComparisonsAndJumps) {
    GameFolder game("InterpArith");
    GameFolder::Run run = RunScript(game, R"(
  li v1, 100
  li v2, -7
  mov v3, v1
  add v3, v2          ; 93
  mov v4, v1
  idiv v4, v2         ; -14
  mov v5, v1
  mod v5, v2          ; 2
  li v6, -2147483648
  sub v6, 1           ; wraps to 2147483647
  mov v7, v2
  lt v7, v1           ; 1: signed
  mov v8, v1
  le v8, v2           ; 0
  jz over, v8
  li v9, 111          ; jumped over
over:
  jz never, v7        ; not taken
  mov u[v0], v3
  mov s[v7], v4
  jmp done
never:
  li v10, 5
done:
  end
)");
    std::vector<int64_t> var = DumpNumbers(run.dump, "var");
    ASSERT_EQ(var.size(), 255u) << run.dump;
    EXPECT_EQ(var[3], 93);
    EXPECT_EQ(var[4], -14);
    EXPECT_EQ(var[5], 2);
    EXPECT_EQ(var[6], 2147483647);
    EXPECT_EQ(var[7], 1);
    EXPECT_EQ(var[8], 0);
    EXPECT_EQ(var[9], 0);
    EXPECT_EQ(var[10], 0);
    EXPECT_EQ(At(DumpNumbers(run.dump, "user"), 0), 93);
    EXPECT_EQ(At(DumpNumbers(run.dump, "system"), 1), -14);
    // The task's first step takes frame 1; end stops the game after the script's first frame.
    EXPECT_EQ(At(DumpNumbers(run.dump, "frames"), 0), 2);
    EXPECT_TRUE(TraceTexts(run.trace, "0").empty());
}

TEST(Interpreter, GosubAndRetTraceTheirPositions) {
    GameFolder game("InterpGosub");
    GameFolder::Run run = RunScript(game, R"(
  push 9
  gosub first         ; 20..27: returns to 28
  gosub second        ; 28..35: returns to 36
  end
first:
  li v1, 1
  ret
second:
  gosub third         ; returns inside second, the script ends in third
  end
third:
  end
)");
    std::vector<int64_t> points = DumpNumbers(run.dump, "points");
    EXPECT_TRUE(points.empty());
    // Positions: first = 40, second = 56, third = 68.
    const std::vector<std::string> expected = {
        "", "gosub 28 [40] stack(1)", "ret [28] stack(1)", "",
        "", "gosub 36 [56] stack(1)",
        "", "gosub 64 [68] stack(1)",
    };
    EXPECT_EQ(TraceTexts(run.trace, "10"), BetweenReleases(expected));
    EXPECT_NE(run.dump.find("\"returns\": [{\"pc\": 64, \"type\": 0},{\"pc\": 36, \"type\": 0}]"),
              std::string::npos)
        << run.dump;
    EXPECT_EQ(DumpNumbers(run.dump, "args"), std::vector<int64_t>{9});
}

TEST(Interpreter, RetWithAnEmptyReturnListRestartsFromTheEntry) {
    GameFolder game("InterpRestart");
    GameFolder::Run run = RunScript(game, R"(
.entry start
  nop
start:                ; the entry: 16
  jz first, s[v0]
  end
first:
  mov s[v0], 1        ; SystemMemory survives the reset: the second pass ends
  li v1, 5
  mov u[v0], 6
  ret
)");
    const std::string restart = U8(u8"戻り先がないので始めから開始します 10");
    EXPECT_EQ(TraceTexts(run.trace, "0"), std::vector<std::string>{restart});
    // The reset before the restart ends the 16 action sets too.
    std::vector<std::string> history = ActionReleaseLines();
    history.push_back(restart);
    EXPECT_EQ(TraceTexts(run.trace, "10"), BetweenReleases(history));
    EXPECT_EQ(At(DumpNumbers(run.dump, "var"), 1), 0);
    EXPECT_EQ(At(DumpNumbers(run.dump, "user"), 0), 0);
    EXPECT_EQ(At(DumpNumbers(run.dump, "system"), 0), 1);
}

// No script holds a frame: a restart by ret ends the run (the entry runs next frame), and a loop
// of failing instructions ends its run soon, its error lines written once and then counted.
TEST(Interpreter, RestartsAndFailingLoopsEndTheirRun) {
    GameFolder restart("InterpRestartLoop");
    GameFolder::Run run = RunScript(restart, R"(
start:
  add v1, 1
  call sp_set_ex 0, 0, 0, 0, 0
  ret
)", 30);
    EXPECT_EQ(run.status, 0) << run.output;
    const std::string again = U8(u8"戻り先がないので始めから開始します");
    std::vector<uint32_t> frames;
    for (const TraceLine& t : run.trace)
        if (t.target == "10" && t.text.rfind(again, 0) == 0) frames.push_back(t.frame);
    // One restart a frame, from the first frame the script runs in to the last.
    ASSERT_GE(frames.size(), 29u);
    for (size_t i = 1; i < frames.size(); ++i) EXPECT_EQ(frames[i], frames[i - 1] + 1);
    EXPECT_EQ(frames.back(), 29u);  // the last frame's run; frame 30 only ends the loop

    GameFolder loop("InterpErrorLoop");
    run = RunScript(loop, R"(
start:
again:
  .word 0x00020000
  jmp again
)", 30);
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_LT(run.trace.size(), 500u);
    const std::string error = U8(u8"[16]内部コマンドエラー1 code = [0x00020000]");
    // Per run: the line once, then its count (about a thousand failures per run).
    for (const char* target : {"0", "10"}) {
        SCOPED_TRACE(target);
        std::vector<std::string> texts = TraceTexts(run.trace, target);
        EXPECT_EQ(std::count(texts.begin(), texts.end(), error), 29);
        size_t counted = std::count_if(texts.begin(), texts.end(), [&](const std::string& t) {
            return t.rfind(error + " (9", 0) == 0 || t.rfind(error + " (1000 times)", 0) == 0;
        });
        EXPECT_EQ(counted, 29u);
    }
}

// A frame larger than the frame stack: the words it holds are stored, and the frame top counts
// every word, as the script expects.
TEST(Interpreter, EnterPastTheFrameStackCountsTheWholeFrame) {
    GameFolder game("InterpEnter");
    GameFolder::Run run = RunScript(game, R"(
  push 7
  enter 600
  end
)");
    EXPECT_EQ(DumpNumbers(run.dump, "frame_top"), std::vector<int64_t>{600});
    EXPECT_EQ(DumpNumbers(run.dump, "args"), std::vector<int64_t>{600});
    std::vector<int64_t> frame = DumpNumbers(run.dump, "frame");
    ASSERT_EQ(frame.size(), 512u);
    EXPECT_EQ(frame[0], 7);
    // The pops past the empty stack repeat one line: it is counted at the run's end.
    std::vector<std::string> texts = TraceTexts(run.trace, "0");
    EXPECT_NE(std::find(texts.begin(), texts.end(), "[20]frame stack out of range 600"), texts.end());
    EXPECT_EQ(texts.back(), "not stack (512 times)");
}

TEST(Interpreter, CallOfACoreCodeOrAnEmptyEntryIsAnInternalError) {
    GameFolder game("InterpCall");
    GameFolder::Run run = RunScript(game, R"(
  call 0x010001 -> v3 ; a core instruction is never an engine command
  call 0x030000       ; an empty entry of group 3
  .word 0x00050001    ; an engine command's word in the instruction stream
  li v1, 1            ; the run goes on after each
  end
)");
    const std::string internal = U8(u8"内部エラー code = ");
    const std::string foreign = U8(u8"[40]内部コマンドエラー1 code = [0x00050001]");
    EXPECT_EQ(TraceTexts(run.trace, "0"),
              (std::vector<std::string>{"[24]" + internal + "[0x00010001]",
                                        "[36]" + internal + "[0x00030000]", foreign}));
    EXPECT_TRUE(TraceHas(run.trace, "10", foreign));
    EXPECT_EQ(At(DumpNumbers(run.dump, "var"), 1), 1);
}

TEST(Interpreter, EachLoadFailureEndsTheGameWithItsText) {
    struct Case {
        const char* product;
        const char* file;
        int patch;  // -1 removes the file, else the offset of a byte to break
        const char* text;
    };
    const Case cases[] = {
        {"InterpMagic", "Script.src", 0, "script load error"},  // "Xv20"
        {"InterpEntry", "Script.src", 8, "script load error"},  // entry pc 0x58: past the code
        {"InterpNoFile", "File.dat", -1, "filelist load error"},
        {"InterpNoText", "Text.dat", -1, "textlist load error"},
        {"InterpNoMem", "Mem.dat", -1, "tablelist load error"},
        {"InterpNoPoint", "Point.dat", -1, "pointlist load error"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.product);
        GameFolder game(c.product);
        game.WriteVersion();
        ASSERT_TRUE(game.Assemble("  li v1, 1\n  end\n"));
        // A first run writes the system data, which are read before the script is loaded.
        game.Start({"--frames", "3"});
        ASSERT_TRUE(Exists(game.save() + "/system.dat"));
        if (c.patch < 0) {
            std::remove(game.path(c.file).c_str());
        } else {
            std::vector<uint8_t> bytes;
            ASSERT_TRUE(ReadBytes(game.path(c.file), &bytes));
            bytes[size_t(c.patch)] = 'X';
            ASSERT_TRUE(WriteBytes(game.path(c.file), bytes));
        }
        GameFolder::Run run = game.Start({"--frames", "5"});
        EXPECT_TRUE(TraceHas(run.trace, "0", c.text));
        EXPECT_EQ(At(DumpNumbers(run.dump, "var"), 1), 0);  // nothing ran
    }
}
