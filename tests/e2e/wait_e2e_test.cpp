// The waits as advrun runs them, frame by frame with timed input: when each wait ends and the
// command after it runs, what a click or a skip does to it, and the waits' refusals.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/game_fixture.h"

using namespace testsupport;

namespace {

// The frame of the first trace line at target 10 with `text` after the first with `after`
// (from the start when `after` is empty); -1 if none.
int FrameOf(const std::vector<TraceLine>& trace, const std::string& text,
            const std::string& after = "") {
    size_t i = 0;
    if (!after.empty())
        while (i < trace.size() && trace[i++].text != after) {
        }
    for (; i < trace.size(); ++i)
        if (trace[i].target == "10" && trace[i].text == text) return int(trace[i].frame);
    return -1;
}

GameFolder::Run RunWaits(GameFolder& game, const std::string& body, const std::string& input,
                         int frames) {
    std::string output;
    EXPECT_TRUE(game.Assemble(".entry start\nstart:\n" + body + R"(
    call wait_sync_end
idle:
    call wait_frame
    jmp idle
)",
                              &output))
        << output;
    const std::string path = game.root() + "/input.txt";
    WriteText(path, input);
    return game.Start({"--frames", std::to_string(frames), "--input", path});
}

}  // namespace

// wait_sync_end marks the command after the wait.
TEST(WaitE2E, TimedWaitsEndInTheirFrames) {
    struct Case {
        const char* body;
        const char* input;
        const char* first;  // the wait's first trace
        int firstFrame;
        const char* over;   // its end
        int overFrame;
        int next;           // the frame wait_sync_end runs in
    } cases[] = {
        // The shortest wait: one frame, the next command in the frame after its end (the script
        // starts in frame 1, its wait_frame holds it to frame 2).
        {"    call wait_frame\n    call wait 0, 0\n", "", "wait 1, 0", 2, "wait: is over 1, 0", 3, 4},
        // 100 ms from frame 2 (33 ms): frame 8 (133 ms) is the first at or past it.
        {"    call wait_frame\n    call wait 100, 0\n", "", "wait 100, 0", 2,
         "wait: is over 100, 0", 8, 9},
        // A skippable wait ends with the click.
        {"    call wait_frame\n    call wait 1000, 1\n", "10 click 5 5\n", "wait 1000, 1", 2,
         "wait: isAdvSkipIs 1000, 1", 10, 11},
        // One that is not skippable lets the click go by.
        {"    call wait_frame\n    call wait 300, 0\n", "10 click 5 5\n", "wait 300, 0", 2,
         "wait: is over 300, 0", 20, 21},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.first);
        GameFolder game("WaitTimed");
        game.WriteVersion("VGA");
        GameFolder::Run run = RunWaits(game, c.body, c.input, 40);
        ASSERT_EQ(run.status, 0) << run.output;
        EXPECT_EQ(FrameOf(run.trace, c.first), c.firstFrame);
        EXPECT_EQ(FrameOf(run.trace, c.over), c.overFrame);
        EXPECT_EQ(FrameOf(run.trace, "wait_sync_end"), c.next);
        EXPECT_TRUE(TraceTexts(run.trace, "0").empty());
    }
}

TEST(WaitE2E, SkippableWaitEndsWithTheClickInItsFrame) {
    GameFolder game("WaitClick");
    game.WriteVersion("VGA");
    GameFolder::Run run =
        RunWaits(game, "    call wait_frame\n    call wait 1000, 1\n", "12 click 5 5\n", 30);
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(FrameOf(run.trace, "wait: isAdvSkipIs 1000, 1"), 12);
    EXPECT_EQ(FrameOf(run.trace, "wait: is over 0, 1"), 12);
}

// wait_sync measures from its mark: met 300 ms after it, a 200 ms sync still holds one frame.
TEST(WaitE2E, WaitSyncHoldsFromItsMark) {
    GameFolder game("WaitSync");
    game.WriteVersion("VGA");
    GameFolder::Run run = RunWaits(game, R"(
    call wait_frame
    call wait_sync_begin
    call wait 300, 0
    call wait_sync 200
    call wait_sync_get_time -> v1
)",
                                   "", 60);
    ASSERT_EQ(run.status, 0) << run.output;
    const int begin = FrameOf(run.trace, "wait_sync_begin");
    const int sync = FrameOf(run.trace, "wait_sync 200");
    ASSERT_GT(sync, begin);
    EXPECT_GE((sync * 1000 / 60) - (begin * 1000 / 60), 300);
    bool released = false;
    for (const TraceLine& t : run.trace)
        if (t.text.rfind("wait_sync_release ", 0) == 0) {
            released = true;
            EXPECT_EQ(int(t.frame), sync + 1);
            // The time since the mark, frame times being floor(n x 1000 / 60).
            EXPECT_EQ(std::stoi(t.text.substr(18)), (sync + 1) * 1000 / 60 - begin * 1000 / 60);
        }
    EXPECT_TRUE(released);
}

// A pushed wait goes on after the pop with its old start; a wait in the thread is refused.
TEST(WaitE2E, PushPopAndTheThreadRefusal) {
    GameFolder game("WaitPush");
    game.WriteVersion("VGA");
    GameFolder::Run run = RunWaits(game, R"(
    call create_thread @worker
    call wait_frame
    call wait_time_push
    call wait_get_time -> v1
    call wait_time_pop
    call wait_get_time -> v2
    call wait_clear
    call wait_is_clear -> v3
    jmp done
worker:
    call wait 10, 0
    call exit_thread
    ret
done:
)",
                                   "", 10);
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_TRUE(TraceHas(run.trace, "0", "** error wait method from thread call 10, 0"));
    EXPECT_TRUE(TraceHas(run.trace, "10", "[0] wait_get_time"));
    EXPECT_TRUE(TraceHas(run.trace, "10", "[0] wait_is_clear"));
}

// A wait without limit ends by wait_clear in a message handler: the wait's next run returns
// through the cleared flag and pops nothing ("not stack" would be logged at target 0).
TEST(WaitE2E, EndlessWaitEndsByWaitClearInAMessageHandler) {
    GameFolder game("WaitClearHandler");
    game.WriteVersion("VGA");
    GameFolder::Run run = RunWaits(game, R"(
    call create_message @handler
    call wait_frame
    call wait -1, 0
    jmp done
handler:
    call get_message -> v5
    call wait_clear
    ret
done:
)",
                                   "10 key windowmode\n", 20);
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(FrameOf(run.trace, "wait -1, 0"), 2);
    EXPECT_EQ(FrameOf(run.trace, "wait_clear"), 10);
    EXPECT_EQ(FrameOf(run.trace, "wait is clear 0, 0"), 11);
    EXPECT_EQ(FrameOf(run.trace, "wait_sync_end"), 12);
    EXPECT_TRUE(TraceTexts(run.trace, "0").empty());
}

// While a scene or a history skip runs every wait lets the script go on in its own frame.
TEST(WaitE2E, EveryWaitPassesDuringEitherForcedSkip) {
    const char* const waits[] = {
        "call wait 5000, 0",         "call wait -1, 1",         "call wait_click -1",
        "call wait_click 1000",      "call wait_click_no_anim -1", "call wait_click_no_anim 500",
        "call wait_sync_begin\n    call wait_sync 1000",
    };
    std::string body;
    for (const char* wait : waits) body += std::string("    ") + wait + "\n    call wait_is_clear -> v9\n";
    body += "    call cancel_scene_skip\n    call cancel_history_skip\n";
    // A history skip whose target is never fetched.
    for (const char* skip : {"call scene_skip 1", "call history_skip 0x7FFF0"}) {
        SCOPED_TRACE(skip);
        GameFolder game("WaitSkipped");
        game.WriteVersion("VGA");
        GameFolder::Run run =
            RunWaits(game, std::string("    call wait_frame\n    ") + skip + "\n" + body, "", 4);
        ASSERT_EQ(run.status, 0) << run.output;
        std::vector<uint32_t> frames;  // one line after each wait
        for (const TraceLine& t : run.trace)
            if (t.text == "[0] wait_is_clear") frames.push_back(t.frame);
        EXPECT_EQ(frames, std::vector<uint32_t>(std::size(waits), 2));
        EXPECT_TRUE(TraceTexts(run.trace, "0").empty());
    }
}

// wait_click (0) on a shown window ends when the click wait's hold time has passed: with auto
// speed 0 that is 500 ms. A hidden window holds its click wait.
TEST(WaitE2E, ShortTimedClickWaitEndsWithTheHoldTimeOnAShownWindow) {
    for (bool shown : {true, false}) {
        SCOPED_TRACE(shown);
        GameFolder game("WaitClickHold");
        game.WriteVersion("VGA");
        GameFolder::Run run =
            RunWaits(game,
                     std::string("    call text_init 24, 0, 0, 560, 100, 0, 0, 0\n") +
                         (shown ? "    call text_show 0\n" : "") + R"(
    call auto_set_time 0
    call wait_frame
    call wait_click 0
)",
                     "", 60);
        ASSERT_EQ(run.status, 0) << run.output;
        EXPECT_EQ(FrameOf(run.trace, "wait_click 0"), 2);  // at 33 ms
        // Frame 32 (533 ms) is the first 500 ms on.
        EXPECT_EQ(FrameOf(run.trace, "wait_sync_end"), shown ? 33 : -1);
    }
}

// wait_click_no_anim (-1) with auto on ends in its next run (no voice plays); without auto it
// waits for an input.
TEST(WaitE2E, EndlessNoAnimClickWaitEndsAtOnceWithAuto) {
    for (bool autoOn : {true, false}) {
        SCOPED_TRACE(autoOn);
        GameFolder game("WaitNoAnimAuto");
        game.WriteVersion("VGA");
        GameFolder::Run run = RunWaits(game,
                                       std::string("    call auto_set ") + (autoOn ? "1" : "0") +
                                           "\n    call wait_frame\n    call wait_click_no_anim -1\n",
                                       "20 click 5 5\n", 30);
        ASSERT_EQ(run.status, 0) << run.output;
        EXPECT_EQ(FrameOf(run.trace, "wait_click_no_anim -1"), 2);
        EXPECT_EQ(FrameOf(run.trace, "wait_sync_end"), autoOn ? 4 : 21);
    }
}
