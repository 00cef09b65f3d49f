// The message window's settings as advrun shows them: the window alpha on the frame, the paint
// colour behind the text, the line interval between two lines, and text_redraw finishing a
// reveal at once.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/kiv/compositor.h"
#include "support/game_fixture.h"
#include "support/picture_file.h"

using namespace testsupport;

namespace {

bool Green(uint32_t pixel) {
    return (pixel >> 8 & 0xFF) > 160 && (pixel >> 16 & 0xFF) < 100 && (pixel & 0xFF) < 100;
}

}  // namespace

TEST(TextWindowSettingsE2E, AlphaPaintColourAndLineIntervalShow) {
    GameFolder game("TextWindowSettings");
    game.WriteVersion("VGA");
    std::string output;
    ASSERT_TRUE(game.Assemble(U8(u8R"(
    call text_init 24, 40, 200, 557, 200, 40, 100, 0
    call text_set_speed 0
    call text_set_base file("#FF2040C0"), 0, 0, 0
    call text_window_set_alpha 128, 1
    call text_set_paint_color 0xFF800000 -> v1
    call text_set_line_interval 30, 2, 2 -> v2
    call text_a 0x0FFFFFFF, 0x0FFFFFFF, "<c#00FF00>■<br>■"
idle:
    call text_hide 1
    jmp idle
)"),
                              &output))
        << output;
    const std::string shot = game.root() + "/settings.png";
    GameFolder::Run run = game.Start({"--frames", "4", "--screenshot", "2:" + shot});
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_TRUE(TraceHas(run.trace, "10", "text_window_set_alpha 128, 1"));
    EXPECT_TRUE(TraceHas(run.trace, "10", "text_set_paint_color [color=FF800000(h)]"));
    EXPECT_TRUE(TraceHas(run.trace, "10",
                         "text_set_line_interval [interval=30 widthOffset=2 heightOffset=2]"));
    const std::vector<int64_t> var = DumpNumbers(run.dump, "var");
    EXPECT_EQ(var.at(1), 0);  // the old paint colour
    EXPECT_EQ(var.at(2), 2);  // the old interval

    KivImage image;
    ASSERT_TRUE(LoadPng(shot, &image));
    // The frame at half alpha over black.
    const uint32_t frame = At(image, 620, 20);
    EXPECT_NEAR(int(frame >> 16 & 0xFF), 0x10, 2);
    EXPECT_NEAR(int(frame >> 8 & 0xFF), 0x20, 2);
    EXPECT_NEAR(int(frame & 0xFF), 0x60, 2);
    // The name sprite (1024 x 64) is cleared to the paint colour with the line, though the line
    // has no name.
    EXPECT_EQ(At(image, 630, 130), 0xFF800000u);
    // The text sprite is painted red where the text was drawn: 586 wide (2 + 557 rounded to 560
    // + 24), down to 2 below the second line.
    EXPECT_EQ(At(image, 600, 205), 0xFF800000u);
    EXPECT_EQ(At(image, 600, 300), 0xFF800000u);
    EXPECT_EQ(At(image, 630, 205), frame);
    // The second line starts 24 + 30 pixels below the first: the rows between are red.
    EXPECT_TRUE(Green(At(image, 52, 212)));
    EXPECT_EQ(At(image, 52, 240), 0xFF800000u);
    EXPECT_TRUE(Green(At(image, 52, 266)));
}

TEST(TextWindowSettingsE2E, RedrawShowsARevealingLineWhole) {
    GameFolder game("TextWindowRedraw");
    game.WriteVersion("VGA");
    std::string output;
    ASSERT_TRUE(game.Assemble(U8(u8R"(
    call text_init 24, 40, 200, 557, 100, 40, 170, 0
    call text_set_speed 100
    call text_w 0x0FFFFFFF, 0x0FFFFFFF, "<c#00FF00>■■■■■■■■■■■■■■■■■■■■", 0
    call wait 300, 0
    call text_redraw
idle:
    call wait 1000, 0
    jmp idle
)"),
                              &output))
        << output;
    const std::string before = game.root() + "/before.png", after = game.root() + "/after.png";
    GameFolder::Run run = game.Start(
        {"--frames", "32", "--screenshot", "10:" + before, "--screenshot", "30:" + after});
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_TRUE(TraceHas(run.trace, "10", "text_redraw"));
    KivImage a, b;
    ASSERT_TRUE(LoadPng(before, &a));
    ASSERT_TRUE(LoadPng(after, &b));
    // The first glyph is there before the redraw, the fifteenth only after it (the reveal alone
    // would take 2.2 s over the twenty).
    EXPECT_TRUE(Green(At(a, 52, 212)));
    EXPECT_FALSE(Green(At(a, 40 + 15 * 24 + 12, 212)));
    EXPECT_TRUE(Green(At(b, 40 + 15 * 24 + 12, 212)));
    EXPECT_TRUE(Green(At(b, 40 + 19 * 24 + 12, 212)));
}
