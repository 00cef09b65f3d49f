// Choices as advrun plays them: a run with a hidden entry put up, hovered, left and taken with
// its callbacks, on the screen and in the trace; the keys that move the pointer; malformed runs
// and stray entries; and a forced skip that the choice ends.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/kiv/compositor.h"
#include "support/game_fixture.h"
#include "support/picture_file.h"

using namespace testsupport;

namespace {

constexpr uint32_t kNormal = 0xFF112233, kHover = 0xFF445566;

// A 200 x 100 white back, so that the screen shows the colour it is drawn in.
void WriteBack(const GameFolder& game) {
    std::vector<uint32_t> white(200 * 100, 0xFFFFFFFFu);
    std::string error;
    ASSERT_TRUE(KivImageWritePng(game.path("BACK.png"), white.data(), 200, 100, &error)) << error;
}

// The callbacks say who they are through the key queries: HV asks for the option under the
// pointer, LV for the previous frame's, DC for the option taken; each label after the choice
// traces its own select_lock.
const char kCallbacks[] = R"(
.scratch v200
    jmp main
HV:
    call get_select_on_key -> v1
    call get_mouse_pos 0, 1
    ret
LV:
    call get_select_pull_key -> v2
    ret
DC:
    call get_select_push_key -> v3
    ret
LA:
    call select_lock 10
    jmp idle
LB:
    call select_lock 11
    jmp idle
LC:
    call select_lock 12
idle:
    call wait 100000, 0
    jmp idle
main:
    call select_init file("BACK"), 0x112233, 0x445566, 0x778899
    call select_set_process @HV, @LV, @DC
)";

// The choice of the issue: A and C shown, B hidden between them.
const char kChoice[] = R"(
    call select_begin 1
    call select "A", @LA, 100, 100, 3, 0
    call select "B", @LB, 100, 200, 0, 0
    call select "C", @LC, 100, 300, 3, 0
    call end_select
)";

std::vector<std::string> AtFrame(const GameFolder::Run& run, uint32_t frame, const std::string& target) {
    std::vector<std::string> out;
    for (const TraceLine& line : run.trace)
        if (line.frame == frame && line.target == target) out.push_back(line.text);
    return out;
}

// The callbacks' and labels' lines of a frame, in order.
std::vector<std::string> Calls(const GameFolder::Run& run, uint32_t frame) {
    std::vector<std::string> out;
    for (const std::string& t : AtFrame(run, frame, "10"))
        if (t.find("get_select_") != std::string::npos || t.rfind("select_lock", 0) == 0)
            out.push_back(t);
    return out;
}

uint32_t Pixel(const std::string& path, int32_t x, int32_t y) {
    KivImage image;
    return LoadPng(path, &image) ? At(image, x, y) : 0;
}

size_t Count(const std::vector<std::string>& texts, const std::string& text) {
    size_t n = 0;
    for (const std::string& t : texts) n += t == text;
    return n;
}

}  // namespace

TEST(ChoiceE2E, HoverLeaveAndTakeRunTheirCallbacksAndShowInTheBacksColours) {
    GameFolder game("ChoiceTake");
    game.WriteVersion("VGA");
    WriteBack(game);
    std::string output;
    ASSERT_TRUE(game.Assemble(std::string(kCallbacks) + kChoice, &output)) << output;
    ASSERT_TRUE(WriteText(game.root() + "/input.txt",
                          "10 move 110 110\n20 move 110 310\n30 click 110 310\n"));
    const std::string none = game.root() + "/none.png", onA = game.root() + "/a.png",
                      onC = game.root() + "/c.png", after = game.root() + "/after.png";
    GameFolder::Run run = game.Start({"--frames", "40", "--input", game.root() + "/input.txt",
                                      "--screenshot", "5:" + none, "--screenshot", "15:" + onA,
                                      "--screenshot", "25:" + onC, "--screenshot", "35:" + after});
    ASSERT_EQ(run.status, 0) << run.output;

    const std::vector<std::string> lines = TraceTexts(run.trace, "10");
    EXPECT_TRUE(TraceHas(run.trace, "10", "select_init BACK, 112233, 445566, 778899"));
    EXPECT_TRUE(TraceHas(run.trace, "10", "select[0] A, 100, 100"));
    EXPECT_TRUE(TraceHas(run.trace, "10", "select[1] C, 100, 300"));
    for (const std::string& t : lines) EXPECT_NE(t.rfind("select[2]", 0), 0u) << t;

    // Each callback runs in the frame after the one that saw the change.
    EXPECT_EQ(Calls(run, 11), (std::vector<std::string>{"[0]get_select_on_key"}));
    EXPECT_EQ(Calls(run, 21),
              (std::vector<std::string>{"[0]get_select_pull_key", "[1]get_select_on_key"}));
    // The take: leave first, then decide (which sees the option taken), then C's label.
    EXPECT_EQ(Calls(run, 31), (std::vector<std::string>{"[1]get_select_pull_key",
                                                        "[1]get_select_push_key", "select_lock 12"}));
    for (uint32_t f : {12u, 22u, 30u, 32u}) EXPECT_TRUE(Calls(run, f).empty()) << "frame " << f;
    EXPECT_EQ(AtFrame(run, 30, "16"), (std::vector<std::string>{"SELECT[C]"}));
    EXPECT_TRUE(TraceTexts(run.trace, "0").empty()) << TraceTexts(run.trace, "0").front();

    EXPECT_EQ(Pixel(none, 105, 105), kNormal);
    EXPECT_EQ(Pixel(none, 105, 305), kNormal);
    EXPECT_EQ(Pixel(none, 105, 205), 0xFF000000u);  // the hidden entry has no back
    EXPECT_EQ(Pixel(onA, 105, 105), kHover);
    EXPECT_EQ(Pixel(onA, 105, 305), kNormal);
    EXPECT_EQ(Pixel(onC, 105, 105), kNormal);
    EXPECT_EQ(Pixel(onC, 105, 305), kHover);
    EXPECT_EQ(Pixel(after, 105, 105), 0xFF000000u);
    EXPECT_EQ(Pixel(after, 105, 305), 0xFF000000u);
}

TEST(ChoiceE2E, TheKeysPutThePointerOnAnOption) {
    GameFolder game("ChoiceKeys");
    game.WriteVersion("VGA");
    WriteBack(game);
    std::string output;
    ASSERT_TRUE(game.Assemble(std::string(kCallbacks) + kChoice, &output)) << output;
    ASSERT_TRUE(WriteText(game.root() + "/input.txt", "10 key down\n"));
    GameFolder::Run run = game.Start({"--frames", "16", "--input", game.root() + "/input.txt"});
    ASSERT_EQ(run.status, 0) << run.output;
    // Frame 10 moves the pointer to option 0's middle; frame 11 sees it there, and the hover
    // callback runs in frame 12.
    EXPECT_TRUE(Calls(run, 11).empty());
    EXPECT_EQ(Calls(run, 12), (std::vector<std::string>{"[0]get_select_on_key"}));
    const std::vector<int64_t> temp = DumpNumbers(run.dump, "temp");
    ASSERT_GE(temp.size(), 2u);
    EXPECT_EQ(temp[0], 200);
    EXPECT_EQ(temp[1], 150);
}

TEST(ChoiceE2E, MalformedRunsAndStrayEntriesAreLoggedAndTheScriptGoesOn) {
    GameFolder game("ChoiceMalformed");
    game.WriteVersion("VGA");
    WriteBack(game);
    std::string sixteen;
    for (int i = 0; i < 16; ++i) sixteen += "    call select \"X\", @LA, 0, 0, 3, 0\n";
    std::string output;
    ASSERT_TRUE(game.Assemble(std::string(kCallbacks) + R"(
    call select "S", @LA, 0, 0, 3, 0
    call select_lock 1
    call end_select
    call select_lock 2
    call select_begin 1
    call select "A", @LA, 100, 100, 3, 0
    call select_lock 0
    call select "B", @LB, 100, 200, 3, 0
    call end_select
    call select_lock 3
    call select_begin 1
)" + sixteen + R"(
    call select_lock 4
    call end_select
    call select_lock 5
    call select_begin 1
    call select "A", @LA, 100, 100, 3, 0
)",
                              &output))
        << output;
    const std::string shot = game.root() + "/shot.png";
    GameFolder::Run run = game.Start({"--frames", "6", "--screenshot", "4:" + shot});
    ASSERT_EQ(run.status, 0) << run.output;

    // Every failure is logged once, and the script runs on past it: nothing waits.
    std::vector<std::string> locks;
    for (const std::string& t : TraceTexts(run.trace, "10"))
        if (t.rfind("select_lock", 0) == 0) locks.push_back(t);
    EXPECT_EQ(locks, (std::vector<std::string>{"select_lock 1", "select_lock 2", "select_lock 3",
                                               "select_lock 4", "select_lock 5"}));
    const std::vector<std::string> errors = TraceTexts(run.trace, "0");
    auto find = [&](const std::string& text) {
        size_t n = 0;
        for (const std::string& e : errors) n += e.find(text) != std::string::npos;
        return n;
    };
    // The entry before any run, and B: the command inside A's run ended the run there.
    EXPECT_EQ(find(U8(u8"]意味のないselect命令が呼び出されました。")), 2u);
    EXPECT_EQ(find(U8(u8"]内部エラー code = [0x00060002]")), 2u);
    // The stray end_select, the one after the run that failed and the one after sixteen entries.
    EXPECT_EQ(find(U8(u8"]意味のないend_select命令が呼び出されました。")), 3u);
    // A command inside the run, and a run that reaches the end of the code.
    EXPECT_EQ(find(U8(u8"]select命令の形式に誤りがあります。")), 2u);
    EXPECT_EQ(find(U8(u8"]select命令が多すぎます。")), 1u);
    // The sixteenth entry is put up before it is counted; the failure takes every option away.
    EXPECT_EQ(Count(TraceTexts(run.trace, "10"), "select[15] X, 0, 0"), 1u);
    EXPECT_EQ(Pixel(shot, 5, 5), 0xFF000000u);
    EXPECT_EQ(Pixel(shot, 105, 105), 0xFF000000u);
}

// A run that the script leaves from its wait (here the hover callback jumps to another choice)
// is taken off the screen by the next run.
TEST(ChoiceE2E, ANewRunTakesTheOptionsOfALeftOneAway) {
    GameFolder game("ChoiceLeft");
    game.WriteVersion("VGA");
    WriteBack(game);
    std::string output;
    ASSERT_TRUE(game.Assemble(R"(
    jmp main
away:
    call select_begin 1
    call select "C", @main, 100, 300, 3, 0
    call end_select
main:
    call select_init file("BACK"), 0x112233, 0x445566, 0x778899
    call select_set_process @away, 0, 0
    call select_begin 1
    call select "A", @main, 100, 100, 3, 0
    call end_select
)",
                              &output))
        << output;
    ASSERT_TRUE(WriteText(game.root() + "/input.txt", "3 move 110 110\n6 move 0 0\n"));
    const std::string shot = game.root() + "/shot.png";
    GameFolder::Run run = game.Start(
        {"--frames", "9", "--input", game.root() + "/input.txt", "--screenshot", "8:" + shot});
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_TRUE(TraceHas(run.trace, "10", "select[0] C, 100, 300"));
    EXPECT_EQ(Pixel(shot, 105, 105), 0xFF000000u);
    EXPECT_EQ(Pixel(shot, 105, 305), kNormal);
}

// Both forced skips end at the choice, which is put up once the rewind to its save point has run
// it again without the skip.
TEST(ChoiceE2E, AForcedSkipEndsAtTheChoiceWhichIsPutUpAfterTheRewind) {
    struct Case {
        const char* name;
        const char* start;
        const char* target;  // where the cancel is written
        std::vector<std::string> cancel;
        bool rewind;
    } cases[] = {
        {"ChoiceSceneSkip", "call scene_skip 1", "10", {"cancel scene skip select"}, true},
        // The history target, then the history point (none was set).
        {"ChoiceHistorySkip", "call history_skip 0x7FFFFFF0", "0",
         {"cancel history skip select", " pont=7ffffff0 save=0"}, true},
        // With save points locked there is nothing to rewind to: the choice goes up at once.
        {"ChoiceLockedSkip", "call save_point_lock 1\n    call scene_skip 1", "10",
         {"cancel scene skip select"}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GameFolder game(c.name);
        game.WriteVersion("VGA");
        WriteBack(game);
        std::string output;
        ASSERT_TRUE(game.Assemble(std::string(kCallbacks) + "    " + c.start + "\n" + kChoice,
                                  &output))
            << output;
        const std::string shot = game.root() + "/shot.png";
        GameFolder::Run run = game.Start({"--frames", "6", "--screenshot", "4:" + shot});
        ASSERT_EQ(run.status, 0) << run.output;
        std::vector<std::string> cancel;
        int64_t cancelFrame = -1, shownFrame = -1;
        for (const TraceLine& line : run.trace) {
            if (line.target == c.target && (line.text.find("cancel") == 0 || line.text.find(" pont") == 0)) {
                cancel.push_back(line.text);
                cancelFrame = line.frame;
            }
            if (line.target == "10" && line.text == "select[0] A, 100, 100") {
                EXPECT_EQ(shownFrame, -1) << "put up twice";
                shownFrame = line.frame;
            }
        }
        EXPECT_EQ(cancel, c.cancel);
        ASSERT_GE(shownFrame, 0);
        if (c.rewind)
            EXPECT_GT(shownFrame, cancelFrame);  // nothing was put up during the skip
        else
            EXPECT_EQ(shownFrame, cancelFrame);
        EXPECT_EQ(Pixel(shot, 105, 105), kNormal);
    }
}

// A choice tells the script's message handler when it is put up (0) and when it is made (1);
// the take keeps the choice point as the previous snapshot, which `load 1000` brings back, and
// writes a history snapshot while the per-line history is on.
TEST(ChoiceE2E, ATakeKeepsTheChoicePointAndTellsTheMessageHandler) {
    GameFolder game("ChoicePrevious");
    game.WriteVersion("VGA");
    WriteBack(game);
    std::string output;
    ASSERT_TRUE(game.Assemble(R"(
.scratch v200
    jmp main
MSG:
    call get_message -> v10
    call get_message_param 2 -> v11
    ret
LA:
    call is_prev_data -> v5
    jz first, t[v1]
idle:
    call wait 100000, 0
    jmp idle
first:
    mov t[v1], 1
    call load 1000
    jmp idle
main:
    call create_message @MSG
    call history_jump_enable 1, 0, 0
    call select_init file("BACK"), 0x112233, 0x445566, 0x778899
    call select_begin 1
    call select "A", @LA, 100, 100, 3, 0
    call end_select
)",
                              &output))
        << output;
    ASSERT_TRUE(WriteText(game.root() + "/input.txt", "10 click 110 110\n"));
    GameFolder::Run run = game.Start({"--frames", "16", "--input", game.root() + "/input.txt"});
    ASSERT_EQ(run.status, 0) << run.output;
    const std::vector<std::string> lines = TraceTexts(run.trace, "10");
    std::vector<std::string> seen;
    for (const std::string& t : lines)
        if (t.rfind("get_message_param", 0) == 0 || t.rfind("select[", 0) == 0 ||
            t.find("is_prev_data") != std::string::npos || t.rfind("history_save", 0) == 0)
            seen.push_back(t.rfind("history_save", 0) == 0 ? "history_save" : t);
    EXPECT_EQ(seen, (std::vector<std::string>{
                        "select[0] A, 100, 100", "get_message_param  0x00000000", "history_save",
                        "get_message_param  0x00000001", "[1] is_prev_data",
                        "select[0] A, 100, 100", "get_message_param  0x00000000"}));
    EXPECT_EQ(AtFrame(run, 10, "16"), (std::vector<std::string>{"SELECT[A]"}));
    EXPECT_TRUE(TraceTexts(run.trace, "0").empty()) << TraceTexts(run.trace, "0").front();
}

// In the buttons' release mode an option is taken when the key goes up on it, not when it goes
// down.
TEST(ChoiceE2E, InReleaseModeTheReleaseTakes) {
    GameFolder game("ChoiceRelease");
    game.WriteVersion("VGA");
    WriteBack(game);
    std::string output;
    ASSERT_TRUE(game.Assemble(std::string(kCallbacks) + "    call btn_mode 1\n" + kChoice, &output))
        << output;
    ASSERT_TRUE(WriteText(game.root() + "/input.txt",
                          "10 move 110 110\n12 hold click\n15 release click\n"));
    GameFolder::Run run = game.Start({"--frames", "18", "--input", game.root() + "/input.txt"});
    ASSERT_EQ(run.status, 0) << run.output;
    for (uint32_t f = 10; f < 15; ++f) EXPECT_TRUE(AtFrame(run, f, "16").empty()) << "frame " << f;
    EXPECT_EQ(AtFrame(run, 15, "16"), (std::vector<std::string>{"SELECT[A]"}));
}
