// Utility commands over whole runs: a work-thread run started and ended by the script, and the
// exit label that set_last_process names.
#include <gtest/gtest.h>

#include "support/game_fixture.h"

using namespace testsupport;

TEST(UtilityRuns, AWorkThreadRunAndTheExitLabel) {
    GameFolder game("UtilityRuns");
    game.WriteVersion();
    ASSERT_TRUE(game.Assemble(R"(
    call set_last_process @leave
    call start_work_process
    mov v1, 1
    call end_work_process
    mov v2, 2
    end
leave:
    mov v3, 3
    end
)"));
    GameFolder::Run run = game.Start({"--frames", "5"});
    ASSERT_EQ(run.status, 0) << run.output;
    std::vector<int64_t> vars = DumpNumbers(run.dump, "var");
    ASSERT_GE(vars.size(), 4u);
    EXPECT_EQ(vars[1], 1);
    EXPECT_EQ(vars[2], 2);
    EXPECT_EQ(vars[3], 3) << "the exit label ran at the end";
    bool named = false;
    for (const std::string& text : TraceTexts(run.trace, "10"))
        named = named || (text.rfind("set_last_process 0x", 0) == 0 &&
                          text != "set_last_process 0x00000000");
    EXPECT_TRUE(named);
}
