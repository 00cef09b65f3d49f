// Favourites and the backlog window's per-line buttons as advrun runs them: the fav commands'
// results, lines and file, a file that is not a favourites file, and a click on a line's jump
// button running its label.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/kiv/compositor.h"
#include "support/game_fixture.h"

using namespace testsupport;

// One script takes the store through adding, deleting, saving and loading, and keeps each result
// in its own variable, v1 to v11, so every check below points back to one call.
TEST(FavouritesE2E, TheCommandsKeepTheirFileAndRefuseOneThatIsNot) {
    GameFolder game("FavouritesRun");
    game.WriteVersion();
    ASSERT_TRUE(WriteText(game.path("bad.txt"), "000001,0,\"no closing quote\r\n"));
    std::string output;
    ASSERT_TRUE(game.Assemble(R"(
.scratch v99
    call favinit "fav.txt"
    call favadd -1, "Aya", "VO01_0001", "too early" -> v1
    call favsetmax 8
    call favadd -1, "Aya", "VO01_0001", "a <c1>red</c> word" -> v2
    call favadd 41, "Mio", "VO02_0001", "second" -> v3
    call favadd -1, "Ken", "VO03_0001", "third" -> v4
    call favdel 1 -> v5
    call favsave -> v6
    call favload -> v7
    call favget 1, 0, 0 -> v8
    call favsetmem 4095, 1234
    call favgetmem 4095 -> v9
    call favsetfile "bad.txt"
    call favload -> v10
    call favget 0, 4, slot(0) -> v11
    end
)",
                              &output))
        << output;
    GameFolder::Run run = game.Start({"--frames", "3"});
    ASSERT_EQ(run.status, 0) << run.output;
    const std::vector<int64_t> v = DumpNumbers(run.dump, "var");
    ASSERT_GE(v.size(), 12u);
    EXPECT_EQ(v[1], -1) << "nothing is added before favsetmax";
    // Passing -1 lets the store choose the number: the first record gets 0, and after the explicit
    // 41 the next one gets 42.
    EXPECT_EQ(v[2], 0);
    EXPECT_EQ(v[3], 41);
    EXPECT_EQ(v[4], 42);
    // favdel goes by position, not by number: position 1 holds "Mio", whose number is 41.
    EXPECT_EQ(v[5], 1);
    EXPECT_EQ(v[6], 1);
    EXPECT_EQ(v[7], 2) << "the deleted record was not written";
    // After the reload "Ken" has moved up to position 1 but keeps number 42.
    EXPECT_EQ(v[8], 42);
    EXPECT_EQ(v[9], 1234);
    EXPECT_EQ(v[10], -1);
    EXPECT_EQ(v[11], 1) << "the store kept what fav.txt gave";
    // Numbers are not closed up after a delete, so the file goes from 0 to 42, and the colour tags
    // are gone from the stored text.
    EXPECT_EQ(ReadText(game.path("fav.txt")),
              "000000,0,\"Aya\",\"VO01_0001\",\"a red word\"\r\n"
              "000042,0,\"Ken\",\"VO03_0001\",\"third\"\r\n");
    // A refused load must leave the file on disk as it was.
    EXPECT_EQ(ReadText(game.path("bad.txt")), "000001,0,\"no closing quote\r\n");
    for (const char* line : {"favadd [-1][Aya][VO01_0001][a <c1>red</c> word]", "favdel [1]",
                             "favsave [fav.txt]", "favload [fav.txt]", "favget 1 num [42]",
                             "favload [bad.txt]", "favget 0 text [a red word]"})
        EXPECT_TRUE(TraceHas(run.trace, "10", line)) << line;
    // Target 0 carries the error lines, target 10 the history of commands checked above.
    EXPECT_TRUE(TraceHas(run.trace, "0", U8(u8"favadd : 追加出来ませんでした。")));
    EXPECT_TRUE(TraceHas(run.trace, "0", "favourites file error [bad.txt] line 1"));
}

TEST(FavouritesE2E, AClickOnALinesJumpButtonRunsItsLabel) {
    GameFolder game("BacklogJumpButton");
    game.WriteVersion("VGA");
    // Tall enough to reach from the line up to the top of the screen.
    std::vector<uint32_t> px(200 * 720, 0xFF00FF00);
    std::vector<uint8_t> png;
    ASSERT_TRUE(KivImageEncodePng(px.data(), 200, 720, &png));
    ASSERT_TRUE(WriteBytes(game.path("J.png"), png));
    ASSERT_TRUE(game.Assemble(R"(
    jmp main
jumped:
    mov v5, 7
    ret
main:
    call text_init 24, 0, 0, 560, 100, 0, 0, 0
    call btn_init 3, 0x0FFFFFFF, 0x0FFFFFFF
    call history_init 0, 0, 10, 30, 0, 0, 8, 0x808080, 0xFFFF00
    call set_history empty, "Aya", "the only line"
    call history_jump_enable 1, 0, -720
    call history_set_jump_btn 3, file("J"), @jumped, 0, 0
    call history_begin
    call history_get_line_count -> v1
    call run_no_wait
idle:
    call history_update
    call wait_frame
    jmp idle
)"));
    // The click comes at frame 10 of 20, when the script is already in its idle loop, and leaves
    // frames for the label to run and return. The script never ends by itself, so the frame limit
    // stops it.
    ASSERT_TRUE(WriteText(game.root() + "/input.txt", "10 click 20 20\n"));
    GameFolder::Run run = game.Start({"--frames", "20", "--input", game.root() + "/input.txt"});
    ASSERT_EQ(run.status, 0) << run.output;
    const std::vector<int64_t> v = DumpNumbers(run.dump, "var");
    ASSERT_GE(v.size(), 6u);
    EXPECT_EQ(v[1], 1);
    EXPECT_EQ(v[5], 7) << "the jump button's click label ran";
    bool clicked = false;
    // Only the start of the line is compared; what follows the bracket is left open.
    for (const std::string& text : TraceTexts(run.trace, "10"))
        clicked = clicked || text.rfind("click btn[3][0] [", 0) == 0;
    EXPECT_TRUE(clicked);
}
