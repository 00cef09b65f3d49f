// Skip and auto as advrun runs them: skip_set's refusal on unread text, the settings kept in
// "system.dat", a scene skip that passes waits in one frame and its cancel's rewind, and a
// history skip through the command.
#include <gtest/gtest.h>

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
)") + kIdle,
                              &output))
        << output;
    GameFolder::Run run = game.Start({"--frames", "6"});
    ASSERT_EQ(run.status, 0) << run.output;
    const int skip = FrameOf(run.trace, "scene_skip 5");
    EXPECT_EQ(FrameOf(run.trace, "wait 5000, 0"), skip);
    EXPECT_EQ(FrameOf(run.trace, "adv_skip_set FFFFFFDFH"), skip);
    EXPECT_EQ(FrameOf(run.trace, "cancel scene skip"), skip);
    const std::vector<int64_t> var = DumpNumbers(run.dump, "var");
    EXPECT_EQ(var.at(1), 0);  // rewound: the reset cleared it
    EXPECT_EQ(var.at(2), 0);
    EXPECT_EQ(var.at(4), 9);  // the script went on after the cancel
    EXPECT_EQ(DumpNumbers(run.dump, "user").at(0), 7);
}
