// Action sets as advrun plays them: the sets ended at every machine reset and at exit, a layer
// moved by a run set and by a sync set that a click ends, and the commands' range messages.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/kiv/compositor.h"
#include "support/game_fixture.h"

using namespace testsupport;

namespace {

// Assembles small scripts, runs the player on them and judges the result by trace lines,
// screenshots and dumped variables. The two movement tests start the game twice: the first run
// finds the frame at which the action command is traced, the second places screenshots and the
// click relative to that frame. This needs both runs to reach the command on the same frame, and
// avoids a fixed count of start-up frames.
constexpr uint32_t kGreen = 0xFF00FF00;

uint32_t FrameOf(const GameFolder::Run& run, const std::string& text) {
    for (const TraceLine& line : run.trace)
        if (line.text == text) return line.frame;
    // A missing line marks the test as failed but lets it run on with frame 0, so later failures
    // may follow from this one.
    ADD_FAILURE() << "no trace line " << text;
    return 0;
}

// The left edge of the green run in row y of a screenshot, -1 when there is none.
int32_t GreenLeft(const std::string& path, int32_t y) {
    // The colour must match exactly, so a blended edge pixel does not count. y has to lie inside
    // the image; the tests use 150, the middle of a square that covers rows 100 to 199.
    std::vector<uint8_t> bytes;
    KivImage image;
    std::string error;
    if (!ReadBytes(path, &bytes) || !KivImageDecode(bytes.data(), bytes.size(), &image, &error)) {
        ADD_FAILURE() << path << " " << error;
        return -1;
    }
    for (int32_t x = 0; x < image.nWidth; ++x)
        if (image.pixels[size_t(y) * size_t(image.nWidth) + size_t(x)] == kGreen) return x;
    return -1;
}

// A 100-pixel green square on layer 0 at (0, 100), shown; then `actions`; then a flush a frame.
void Assemble(GameFolder& game, const std::string& actions) {
    std::string output;
    ASSERT_TRUE(game.Assemble(R"(
    call sp_create 0, file("#FF00FF00"), 0, 100, 100, 100
    call run 0, 0, 0
)" + actions + R"(
idle:
    call run 0, 0, 0
    jmp idle
)",
                              &output))
        << output;
}

}  // namespace

TEST(ActionE2E, EveryResetAndTheExitEndTheSixteenSets) {
    GameFolder game("ActionResets");
    game.WriteVersion();
    std::string output;
    ASSERT_TRUE(game.Assemble(R"(
.entry start
  nop
start:
  jz first, s[v0]
  end
first:
  mov s[v0], 1        ; SystemMemory survives the resets: the second pass ends
  reset
  ret
)",
                              &output))
        << output;
    GameFolder::Run run = game.Start({"--frames", "5"});
    ASSERT_EQ(run.status, 0) << run.output;
    // The first pass finds s[v0] at 0 and resets, which releases the sets. The ret then has
    // nowhere to go and releases them again before its message is logged, so two full lists
    // precede that line.
    std::vector<std::string> expected = ActionReleaseLines();  // the reset
    for (const std::string& line : ActionReleaseLines()) expected.push_back(line);  // ret's reset
    expected.push_back(U8(u8"戻り先がないので始めから開始します 10"));
    EXPECT_EQ(TraceTexts(run.trace, "10"), BetweenReleases(expected));
}

TEST(ActionE2E, ARunSetMovesTheLayerOverItsTime) {
    GameFolder game("ActionRun");
    game.WriteVersion("VGA");
    Assemble(game, R"(
    call action_straight 0, 0, 100, 0, 0, 1000
    call action_run -1, 1000
)");
    GameFolder::Run first = game.Start({"--frames", "10"});
    ASSERT_EQ(first.status, 0) << first.output;
    // The script passes -1 and the trace shows 0, the set it was resolved to, so the search text
    // must name 0.
    const uint32_t f = FrameOf(first, "action_run 0, 1000");
    const std::string half = game.root() + "/half.png", end = game.root() + "/end.png";
    // At 60 frames a second the 1000 ms move takes 60 frames: frame f + 30 is half way at x = 50
    // and f + 60 is the end at x = 100. The run lasts until after the second screenshot.
    GameFolder::Run run = game.Start({"--frames", std::to_string(f + 62), "--screenshot",
                                      std::to_string(f + 30) + ":" + half, "--screenshot",
                                      std::to_string(f + 60) + ":" + end});
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(GreenLeft(half, 150), 50);
    EXPECT_EQ(GreenLeft(end, 150), 100);
    EXPECT_TRUE(TraceTexts(run.trace, "0").empty());
}

TEST(ActionE2E, ASyncSetHoldsTheScriptUntilAClick) {
    GameFolder game("ActionSync");
    game.WriteVersion("VGA");
    Assemble(game, R"(
    call action_straight 0, 0, 100, 0, 0, 1000
    call action_sync_run -1, 1000
    call get_active_action -> v1
)");
    GameFolder::Run first = game.Start({"--frames", "10"});
    ASSERT_EQ(first.status, 0) << first.output;
    const uint32_t f = FrameOf(first, "action_sync_run 0, 1000");
    EXPECT_FALSE(TraceHas(first.trace, "10", "[0]get_active_action"));  // held for the 10 frames
    // Twenty frames are about a third of the move, so the square would stand near x = 33. Finding
    // it at 100 in the click's own frame shows that the click completes the move instead of
    // stopping it.
    const uint32_t n = f + 20;
    ASSERT_TRUE(WriteText(game.root() + "/input.txt", std::to_string(n) + " click 5 5\n"));
    const std::string shot = game.root() + "/shot.png";
    GameFolder::Run run = game.Start({"--frames", std::to_string(n + 3), "--input",
                                      game.root() + "/input.txt", "--screenshot",
                                      std::to_string(n) + ":" + shot});
    ASSERT_EQ(run.status, 0) << run.output;
    // The script goes on in the frame after the click, which is why the run lasts until n + 3.
    EXPECT_EQ(FrameOf(run, "[0]get_active_action"), n + 1);
    EXPECT_EQ(GreenLeft(shot, 150), 100);
}

TEST(ActionE2E, OutOfRangeArgumentsAreReportedAndChangeNothing) {
    GameFolder game("ActionRanges");
    game.WriteVersion();
    std::string output;
    ASSERT_TRUE(game.Assemble(R"(
    li v1, 7
    li v2, 7
    call action_straight 54, 0, 100, 0, 0, 1000
    call set_active_action 16 -> v1
    call is_action_run 20 -> v2
    call is_action_run -1 -> v3
    end
)",
                              &output))
        << output;
    GameFolder::Run run = game.Start({"--frames", "3"});
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(TraceTexts(run.trace, "0"),
              (std::vector<std::string>{"action line over [54]", "action count over [16][old=0]",
                                        "is_action_run [20]"}));
    // v1 keeps the 7 loaded before its call, while the 7 in v2 is replaced by 0: is_action_run
    // answers even when it reports the range. Its call with -1 also answers 0, but without a
    // message.
    std::vector<int64_t> var = DumpNumbers(run.dump, "var");
    ASSERT_GT(var.size(), 3u);
    EXPECT_EQ(var[1], 7);  // no result
    EXPECT_EQ(var[2], 0);
    EXPECT_EQ(var[3], 0);
}
