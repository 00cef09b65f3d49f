// Skip and auto as advrun runs them: skip_set's refusal on unread text, the settings kept in
// "system.dat", a scene skip that passes waits in one frame and its cancel's rewind, and a
// history skip through the command.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "support/game_fixture.h"

using namespace testsupport;

namespace {

int FrameOf(const std::vector<TraceLine>& trace, const std::string& text) {
    for (const TraceLine& t : trace)
        if (t.target == "10" && t.text == text) return int(t.frame);
    return -1;
}

const char* const kIdle = R"(
idle:
    call wait_frame
    jmp idle
)";

}  // namespace

TEST(SkipE2E, SkipSetIsRefusedBeforeReadTextUnlessSkipUnread) {
    struct Case {
        int unread;
        int flag;
        const char* expect;
        int skip;  // skip_is afterwards
    } cases[] = {
        {0, 1, "cancel skip_set", 0},
        {0, 256, "cancel skip_set", 0},  // the refusal tests the whole value
        {1, 1, "not skip button", 1},
        {1, 256, "not skip button", 0},  // the low byte is 0
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.unread) + "/" + std::to_string(c.flag));
        GameFolder game("SkipSet");
        game.WriteVersion("VGA");
        std::string output;
        ASSERT_TRUE(game.Assemble(".entry start\nstart:\n    call set_skip_unread " +
                                      std::to_string(c.unread) + "\n    call skip_set " +
                                      std::to_string(c.flag) + R"(
    call skip_is -> v1
    call get_message -> v2
    call get_message_param 1 -> v3
    call auto_set_time 150
    call auto_get_time -> v4
)" + kIdle,
                                  &output))
            << output;
        GameFolder::Run run = game.Start({"--frames", "3"});
        ASSERT_EQ(run.status, 0) << run.output;
        EXPECT_TRUE(TraceHas(run.trace, "10", c.expect));
        EXPECT_EQ(DumpNumbers(run.dump, "var").at(1), c.skip);
        EXPECT_TRUE(TraceHas(run.trace, "10", "[" + std::to_string(c.skip) + "]skip_is"));
        EXPECT_TRUE(TraceHas(run.trace, "10", "auto_get_time  [100]"));
        if (c.expect == std::string("cancel skip_set")) {
            EXPECT_TRUE(TraceHas(run.trace, "10", "get_message  0x0001"));
            EXPECT_TRUE(TraceHas(run.trace, "10", "get_message_param  0x00000000"));
        }
        // Both settings are kept for the next start.
        std::vector<uint8_t> system;
        ASSERT_TRUE(ReadBytes(game.save() + "/system.dat", &system));
        ASSERT_GT(system.size(), 30u);
        EXPECT_EQ(system[14], uint8_t(c.unread));
        EXPECT_EQ(system[30], 100);
    }
}

// A scene skip passes a long wait in the frame it starts; its cancel rewinds to a save point
// where it stands: the variables go back to their reset, the script goes on in the next frame.
TEST(SkipE2E, SceneSkipPassesWaitsAndItsCancelRewinds) {
    GameFolder game("SkipScene");
    game.WriteVersion("VGA");
    std::string output;
    ASSERT_TRUE(game.Assemble(std::string(R"(
.entry start
start:
    mov v10, 7
    mov u[v0], v10
    mov v10, 0
    call wait_frame
    mov v1, 5
    call scene_skip 5
    call wait 5000, 0
    call adv_skip_set -> v2
    call cancel_scene_skip
    call is_history_skip -> v3
    mov v4, 9
    call wait_sync_end
)") + kIdle,
                              &output))
        << output;
    GameFolder::Run run = game.Start({"--frames", "6"});
    ASSERT_EQ(run.status, 0) << run.output;
    const int skip = FrameOf(run.trace, "scene_skip 5");
    EXPECT_EQ(FrameOf(run.trace, "wait 5000, 0"), skip);
    EXPECT_EQ(FrameOf(run.trace, "adv_skip_set FFFFFFDFH"), skip);
    EXPECT_EQ(FrameOf(run.trace, "cancel scene skip"), skip);
    EXPECT_EQ(FrameOf(run.trace, "wait_sync_end"), skip + 1);  // the script goes on next frame
    const std::vector<int64_t> var = DumpNumbers(run.dump, "var");
    EXPECT_EQ(var.at(1), 0);  // rewound: the reset cleared it
    EXPECT_EQ(var.at(2), 0);
    EXPECT_EQ(var.at(4), 9);  // the script went on after the cancel
    EXPECT_EQ(DumpNumbers(run.dump, "user").at(0), 7);
}

// A scene skip without a label stops at the first line not read yet: the line is rewound to and
// shown, and waits for its click. With a label it passes unread lines too.
TEST(SkipE2E, SceneSkipWithoutLabelStopsAtTheFirstUnreadLine) {
    for (int label : {0, 5}) {
        SCOPED_TRACE(label);
        GameFolder game("SkipSceneLines");
        game.WriteVersion("VGA");
        std::string output;
        ASSERT_TRUE(game.Assemble(R"(
.entry start
start:
    call text_init 24, 0, 0, 560, 100, 0, 0, 0
    call text_show 0
    mov v5, 0
    jmp show
skip_now:
    mov v5, 1
    call scene_skip )" + std::to_string(label) + R"(
show:
    call text_a 0x0FFFFFFF, 0x0FFFFFFF, "Read before"
    jz skip_now, v5
    call text_a 0x0FFFFFFF, 0x0FFFFFFF, "Not read yet"
    call text_a 0x0FFFFFFF, 0x0FFFFFFF, "Not read either"
    call cancel_scene_skip
    call wait_sync_end
)" + kIdle,
                                  &output))
            << output;
        const std::string input = game.root() + "/input.txt";
        WriteText(input, "10 click 5 5\n30 click 5 5\n40 click 5 5\n");
        GameFolder::Run run = game.Start({"--frames", "50", "--input", input});
        ASSERT_EQ(run.status, 0) << run.output;
        const int skip = FrameOf(run.trace, "scene_skip " + std::to_string(label));
        EXPECT_EQ(skip, 11);  // a line's click ends it, the script goes on next frame
        int cancel = -1;
        for (const TraceLine& t : run.trace)
            if (t.text.rfind("cancel scene skip text", 0) == 0) cancel = int(t.frame);
        if (label == 0) {
            EXPECT_EQ(cancel, skip);
            EXPECT_EQ(FrameOf(run.trace, "text_a  Not read yet"), skip + 1);  // after the rewind
            EXPECT_EQ(FrameOf(run.trace, "text_a  Not read either"), 31);
            EXPECT_EQ(FrameOf(run.trace, "wait_sync_end"), 41);
        } else {
            EXPECT_EQ(cancel, -1);
            EXPECT_EQ(FrameOf(run.trace, "text_a  Not read either"), skip);
            EXPECT_EQ(FrameOf(run.trace, "cancel scene skip"), skip);
            EXPECT_EQ(FrameOf(run.trace, "wait_sync_end"), skip + 1);
        }
    }
}

// history_skip (p) through the command: the skip passes a long wait and ends where p is about to
// be fetched ("history_skip end [p:p]"), and p runs in the next frame. A history jump of the
// backlog (an end label set) is rebuilt from the snapshot taken there (the machine's reset traces
// its 16 action sets) and runs the end label first; with save points locked nothing is rebuilt.
TEST(SkipE2E, HistorySkipEndsAtItsTargetAndRunsTheBacklogsEndLabel) {
    struct Case {
        bool endLabel;
        bool locked;
    } cases[] = {{false, false}, {true, false}, {true, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.endLabel) + "/" + std::to_string(c.locked));
        GameFolder game("SkipHistory");
        game.WriteVersion("VGA");
        auto source = [&](uint32_t target) {
            char hex[16];
            std::snprintf(hex, sizeof hex, "0x%X", target);
            return std::string(R"(
.entry start
start:
    call history_jump_enable 1, 0, 0
)") + (c.endLabel ? "    call history_set_jump_btn 1, file(\"JUMP\"), 0, 0, @jump_end\n" : "") +
                   "    call save_point_lock " + (c.locked ? "1" : "0") + R"(
    call wait_frame
    call history_skip )" + hex + R"(
    call wait 5000, 0
    mov v1, 1
target:
    call wait_sync_end
    jmp idle
jump_end:
    call wait_sync_begin
    ret
)" + kIdle;
        };
        std::string output;
        ASSERT_TRUE(game.Assemble(source(0), &output)) << output;
        const uint32_t p = 12 + game.LabelValue(2);  // "target"
        ASSERT_GT(p, 12u);
        ASSERT_TRUE(game.Assemble(source(p), &output)) << output;
        GameFolder::Run run = game.Start({"--frames", "6"});
        ASSERT_EQ(run.status, 0) << run.output;

        char skip[32], end[48];
        std::snprintf(skip, sizeof skip, "history_skip %x", p);
        std::snprintf(end, sizeof end, "history_skip end [%x:%x]", p, p);
        const int frame = FrameOf(run.trace, skip);
        ASSERT_EQ(frame, 2);
        EXPECT_EQ(FrameOf(run.trace, "wait 5000, 0"), frame);
        EXPECT_EQ(FrameOf(run.trace, end), frame);
        EXPECT_EQ(FrameOf(run.trace, "wait_sync_end"), frame + 1);
        EXPECT_EQ(FrameOf(run.trace, "wait_sync_begin"), c.endLabel ? frame + 1 : -1);
        // The rebuild's reset, between the skip's end and the next frame.
        size_t resets = 0;
        bool after = false;
        for (const TraceLine& t : run.trace) {
            if (t.text == end) after = true;
            if (after && int(t.frame) == frame && t.text == "action_uninit") ++resets;
        }
        const bool rebuilt = c.endLabel && !c.locked;
        EXPECT_EQ(resets, rebuilt ? 16u : 0u);
        EXPECT_EQ(DumpNumbers(run.dump, "var").at(1), rebuilt ? 0 : 1);  // variables are not kept
        if (c.endLabel) {
            // The end label ran first and returned to the target.
            const std::vector<std::string> texts = TraceTexts(run.trace, "10");
            const auto begin = std::find(texts.begin(), texts.end(), "wait_sync_begin");
            EXPECT_LT(begin - texts.begin(),
                      std::find(texts.begin(), texts.end(), "wait_sync_end") - texts.begin());
        }
    }
}
