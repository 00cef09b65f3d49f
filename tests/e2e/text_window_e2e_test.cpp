// The message window as advrun runs it: the commands' refusals before text_init, the trace of
// text_init, visibility, and the frame image on the screen while the window is shown.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/kiv/compositor.h"
#include "support/game_fixture.h"
#include "support/picture_file.h"

using namespace testsupport;

TEST(TextWindowE2E, WindowShowsItsBaseOnlyWhileShown) {
    GameFolder game("TextWindowShow");
    game.WriteVersion("VGA");
    // The icon is solid white and set at 0, 0, so if it were drawn, the pixel at 10, 10 would be
    // white.
    std::vector<uint32_t> white(64 * 64, 0xFFFFFFFFu);
    std::string error;
    ASSERT_TRUE(KivImageWritePng(game.path("ICON.png"), white.data(), 64, 64, &error)) << error;
    std::string output;
    ASSERT_TRUE(game.Assemble(R"(
    call text_show 0
    call is_text_visible -> v1
    call text_hide 0
    call text_init 24, 40, 360, 557, 100, 40, 330, 10
    call is_text_visible -> v2
    call text_set_base file("#FF2040C0"), 0, 0, 0
    call text_set_icon 0, file("ICON"), 0, 0
    call text_show 0
    call is_text_visible -> v3
    call text_show 1
    call text_show 1
    call text_show 1
    call text_hide 1
idle:
    call text_hide 1
    jmp idle
)",
                              &output))
        << output;
    const std::string shown = game.root() + "/shown.png", hidden = game.root() + "/hidden.png";
    // The calls with argument 1 each let a frame pass. Frame 2 falls among the repeated text_show
    // 1 calls, and frame 6 comes after text_hide 1 has taken over.
    GameFolder::Run run = game.Start(
        {"--frames", "8", "--screenshot", "2:" + shown, "--screenshot", "6:" + hidden});
    ASSERT_EQ(run.status, 0) << run.output;

    const std::vector<std::string> errors = TraceTexts(run.trace, "0");
    // A refused command leaves two lines, its own message and then the internal error, so the
    // second refusal starts at index 2. The assertion guards the indexing below.
    ASSERT_GE(errors.size(), 4u);
    EXPECT_EQ(errors[0], "text initialize error : _text_show");
    const std::string internal = "]" + U8(u8"内部エラー") + " code = [0x00020004]";
    EXPECT_NE(errors[1].find(internal), std::string::npos) << errors[1];
    EXPECT_EQ(errors[2], "text initialize error : is_text_visible");
    // The width is traced as 560 although the script passes 557, because text_init rounds it up.
    // The other arguments come back unchanged.
    EXPECT_TRUE(TraceHas(run.trace, "10", "text_init 24, 40, 360, 560, 100, 40, 330, 10"));
    EXPECT_EQ(DumpNumbers(run.dump, "var").at(1), 0);
    // text_init alone leaves the window hidden; only the later text_show turns the answer to 1.
    EXPECT_EQ(DumpNumbers(run.dump, "var").at(2), 0);
    EXPECT_EQ(DumpNumbers(run.dump, "var").at(3), 1);

    KivImage on, off;
    ASSERT_TRUE(LoadPng(shown, &on));
    ASSERT_TRUE(LoadPng(hidden, &off));
    // The base colour is opaque, so it reaches the screen unblended. With the window hidden, the
    // same pixel is opaque black.
    EXPECT_EQ(At(on, 320, 240), 0xFF2040C0u);
    EXPECT_EQ(At(off, 320, 240), 0xFF000000u);
    // The click-wait icon (white) stays hidden outside a click wait.
    EXPECT_NE(At(on, 10, 10), 0xFFFFFFFFu);
}

// The settings screen's sample: it types out with the text speed, holds, and goes with its free.
TEST(TextWindowE2E, SampleTypesOutAndGoesWithItsFree) {
    GameFolder game("TextWindowSample");
    game.WriteVersion("VGA");
    std::string output;
    // Twenty glyphs of 24 pixels fill the sample's width of 480. The loop counts frames in v1 and
    // compares a copy in v2, since lt overwrites its first operand with the result. It leaves when
    // v1 reaches 120, and the sample is freed then.
    ASSERT_TRUE(game.Assemble(U8(u8R"(
    call text_init 24, 0, 0, 100, 40, 0, 0, 0
    call text_time_check_start "<c#FF0000>■■■■■■■■■■■■■■■■■■■■", 60, 100, 480, 40
    li v1, 0
wait:
    call text_hide 1
    add v1, 1
    mov v2, v1
    lt v2, 120
    jz done, v2
    jmp wait
done:
    call text_time_check_free
idle:
    call text_hide 1
    jmp idle
)"),
                              &output))
        << output;
    const std::string half = game.root() + "/half.png", whole = game.root() + "/whole.png",
                      gone = game.root() + "/gone.png";
    // Frame 36 lies within the typing, frame 100 after it but before the free, and frame 125 after
    // the free.
    GameFolder::Run run = game.Start({"--frames", "130", "--screenshot", "36:" + half,
                                      "--screenshot", "100:" + whole, "--screenshot",
                                      "125:" + gone});
    ASSERT_EQ(run.status, 0) << run.output;
    // The message is built only on failure, when the list has an element for front() to return.
    EXPECT_TRUE(TraceTexts(run.trace, "0").empty()) << TraceTexts(run.trace, "0").front();
    // Counts the clearly red pixels in the 24 rows of the one text line. x0 and x1 are relative to
    // the sample's left edge at screen x 60, so 310 means screen x 370.
    auto lit = [](const KivImage& image, int32_t x0, int32_t x1) {
        int count = 0;
        for (int32_t y = 100; y < 124; ++y)
            for (int32_t x = 60 + x0; x < 60 + x1; ++x)
                count += (At(image, x, y) >> 16 & 0xFF) > 100;
        return count;
    };
    KivImage a, b, c;
    ASSERT_TRUE(LoadPng(half, &a));
    ASSERT_TRUE(LoadPng(whole, &b));
    ASSERT_TRUE(LoadPng(gone, &c));
    EXPECT_GT(lit(a, 0, 200), 1000);  // about halfway: the left part is there
    EXPECT_EQ(lit(a, 310, 480), 0);   // and nothing past x 310
    // The strip that was empty at frame 36 is now filled. It holds 170 x 24 = 4080 pixels, so a
    // threshold of 1000 leaves room for gaps between glyphs.
    EXPECT_GT(lit(b, 310, 480), 1000);
    EXPECT_EQ(lit(c, 0, 480), 0);
}
