// The script thread and the window-mode message as a game sees them through advrun: the routine
// runs once a frame beside the story, the key's message waits in its slot while no handler is
// armed, and once one is armed the key's own frame runs the handler and nothing else.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "support/game_fixture.h"

using namespace testsupport;

namespace {

// Texts at target 10 by frame.
std::map<uint32_t, std::vector<std::string>> ByFrame(const std::vector<TraceLine>& trace) {
    std::map<uint32_t, std::vector<std::string>> out;
    for (const TraceLine& line : trace)
        if (line.target == "10") out[line.frame].push_back(line.text);
    return out;
}

size_t Count(const std::vector<std::string>& texts, const std::string& text) {
    size_t n = 0;
    for (const std::string& t : texts) n += t == text;
    return n;
}

}  // namespace

TEST(ThreadE2E, RoutineEveryFrameAndTheWindowModeMessage) {
    GameFolder game("ThreadE2E");
    game.WriteVersion();
    std::string output;
    ASSERT_TRUE(game.Assemble(R"(
start:
  call create_thread @routine
poll:                          ; no handler yet: the main script looks into the slots itself
  call run 0, 0, 0
  call get_message -> v1
  mov v2, v1
  eq v2, -1
  jz got, v2
  jmp poll
got:
  call get_message_param 0 -> v3
  call get_message -> v4
  call create_message @handler
idle:
  call run 0, 0, 0
  jmp idle
routine:
  call get_script_thread_id -> v10
  ret
handler:
  call get_message -> v5
  call get_message_param v5 -> v6
  call get_message -> v7
  call enable_thread 0 -> v8
  ret
)", &output)) << output;
    const std::string input = game.root() + "/input.txt";
    ASSERT_TRUE(WriteText(input, "4 key windowmode\n8 key windowmode\n"));
    GameFolder::Run run = game.Start({"--frames", "11", "--input", input});
    ASSERT_EQ(run.status, 0) << run.output;
    std::map<uint32_t, std::vector<std::string>> frames = ByFrame(run.trace);

    std::vector<int64_t> var = DumpNumbers(run.dump, "var");
    ASSERT_EQ(var.size(), 255u) << run.dump;
    EXPECT_EQ(var[1], 0);   // message 0 found by the main script
    EXPECT_EQ(var[3], 1);   // window mode 0: the game runs in a window
    EXPECT_EQ(var[4], -1);
    EXPECT_EQ(var[5], 0);   // and again by the handler
    EXPECT_EQ(var[6], 1);
    EXPECT_EQ(var[7], -1);
    EXPECT_EQ(var[8], 1);   // enable_thread gives the old state
    EXPECT_EQ(var[10], 1);  // the routine runs as the script thread

    uint32_t first = 0, found = 0, dispatch = 0;
    for (const auto& [frame, texts] : frames) {
        if (Count(texts, "create_thread 5")) first = frame;
        if (Count(texts, "create_message  6")) found = frame;
        if (Count(texts, "enable_thread 0")) dispatch = frame;
    }
    ASSERT_NE(first, 0u);
    ASSERT_GT(found, first);
    ASSERT_GT(dispatch, found);
    // Without a handler the key's message waits for the main script: its line, its parameter,
    // and nothing traced for the -1 after it.
    std::vector<std::string> got;
    for (const std::string& t : frames[found])
        if (t.rfind("get_message", 0) == 0) got.push_back(t);
    EXPECT_EQ(got, (std::vector<std::string>{"get_message  0x0000",
                                             "get_message_param  0x00000001"}));
    for (uint32_t frame = first + 1; frame < dispatch; ++frame) {
        const std::vector<std::string>& texts = frames[frame];
        EXPECT_EQ(Count(texts, "[1] get_script_thread_id"), 1u) << frame;
        for (const std::string& t : texts) EXPECT_NE(t.rfind("ret [", 0), 0u) << frame << ": " << t;
    }
    // The key's own frame runs the handler to its ret, and no turn; then the lines stop.
    const std::vector<std::string>& handled = frames[dispatch];
    ASSERT_GE(handled.size(), 5u);
    EXPECT_EQ(handled[0], "get_message  0x0000");
    EXPECT_EQ(handled[1], "get_message_param  0x00000001");
    EXPECT_EQ(handled[2], "enable_thread 0");
    EXPECT_EQ(handled[3].rfind("ret [", 0), 0u) << handled[3];
    EXPECT_EQ(handled[3].substr(handled[3].size() - 9), " stack(0)");
    EXPECT_EQ(Count(handled, "[1] get_script_thread_id"), 0u);
    for (uint32_t frame = dispatch; frame <= 11; ++frame)
        EXPECT_EQ(Count(frames[frame], "[1] get_script_thread_id"), 0u) << frame;
    const std::vector<int64_t> thread = DumpNumbers(run.dump, "thread");
    ASSERT_EQ(thread.size(), 5u) << run.dump;
    EXPECT_EQ(thread[0], 1);  // active
    EXPECT_EQ(thread[1], 0);  // paused
    EXPECT_EQ(thread[2], 0);  // no turn in progress
    EXPECT_EQ(thread[4], 5);  // the label number of `routine`
}
