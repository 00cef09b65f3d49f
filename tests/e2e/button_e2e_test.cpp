// Buttons as advrun plays them: a button that hovers, is clicked and is left, traced and seen on
// the screen; and a group set up twice, locked, and carried through a snapshot.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/kiv/compositor.h"
#include "support/game_fixture.h"

using namespace testsupport;

namespace {

// Plays one hover, click and leave from scripted mouse input and checks each step twice, by the
// label jumps traced in its frame and by the colour at the button's centre. The picture stacks
// three rows of 50 pixels, so that colour tells which row is shown: red at rest, green under the
// mouse. The expected trace lines are built from the assembled script's size and label values
// rather than from fixed positions.
constexpr uint32_t kRed = 0xFFFF0000, kGreen = 0xFF00FF00, kBlue = 0xFF0000FF;

// 100 x 150: three rows of 50 pixels, red, green, blue.
std::vector<uint8_t> Rows() {
    std::vector<uint32_t> px(100 * 150);
    for (int32_t y = 0; y < 150; ++y)
        for (int32_t x = 0; x < 100; ++x) px[size_t(y) * 100 + size_t(x)] = y < 50 ? kRed : y < 100 ? kGreen : kBlue;
    std::vector<uint8_t> png;
    EXPECT_TRUE(KivImageEncodePng(px.data(), 100, 150, &png));
    return png;
}

// A picture that cannot be read gives 0, which equals none of the three colours since they all
// have alpha 0xFF. The point must lie inside the picture.
uint32_t PixelAt(const std::string& path, int32_t x, int32_t y) {
    std::vector<uint8_t> bytes;
    KivImage image;
    std::string error;
    if (!ReadBytes(path, &bytes) || !KivImageDecode(bytes.data(), bytes.size(), &image, &error))
        return 0;
    return image.pixels[size_t(y) * size_t(image.nWidth) + size_t(x)];
}

// Keeps the order of the trace, which the click check depends on: it compares the entries by
// index.
std::vector<std::string> TracesAt(const GameFolder::Run& run, uint32_t frame) {
    std::vector<std::string> out;
    for (const TraceLine& line : run.trace)
        if (line.frame == frame && line.target == "10") out.push_back(line.text);
    return out;
}

}  // namespace

TEST(ButtonE2E, HoverClickAndLeaveRunTheirLabelsAndShowTheirRows) {
    GameFolder game("ButtonHover");
    game.WriteVersion("VGA");
    ASSERT_TRUE(WriteBytes(game.path("B.png"), Rows()));
    std::string output;
    ASSERT_TRUE(game.Assemble(R"(
.scratch v200
    jmp main
H:
    ret
C:
    ret
L:
    ret
main:
    call btn_init 0, 0x0FFFFFFF, 0x0FFFFFFF
    call btn_set 0, 5, file("B"), @C, @H, @L, 0
    call btn_set_rect 0, 5, 100, 50, 0, 50
    call btn_set_pos 0, 5, 200, 100
    call run_no_wait
)",
                              &output))
        << output;
    // The button covers x 200 to 299 and y 100 to 149, so (250, 125) is its centre and (10, 10)
    // lies outside. The screenshots at 5, 15 and 35 fall between these events.
    ASSERT_TRUE(WriteText(game.root() + "/input.txt",
                          "10 move 250 125\n20 click 250 125\n30 move 10 10\n"));
    const std::string before = game.root() + "/before.png", hovered = game.root() + "/on.png",
                      after = game.root() + "/after.png";
    GameFolder::Run run =
        game.Start({"--frames", "36", "--input", game.root() + "/input.txt", "--screenshot",
                    "5:" + before, "--screenshot", "15:" + hovered, "--screenshot", "35:" + after});
    ASSERT_EQ(run.status, 0) << run.output;
    std::vector<uint8_t> code;
    ASSERT_TRUE(ReadBytes(game.path("Script.src"), &code));
    // run_no_wait is the last instruction, so a label entered from there returns to the end of the
    // script, and its position equals the file size.
    const int32_t end = int32_t(code.size());
    // Labels 1, 2 and 3 are H, C and L here, although btn_set takes them in the order click,
    // hover, leave.
    const std::string h = std::to_string(game.LabelValue(1)), c = std::to_string(game.LabelValue(2)),
                      l = std::to_string(game.LabelValue(3)), p = std::to_string(end);
    const std::string on = "on btn[0][5] [" + h + "] ret / " + p + " / stack(0)";
    const std::string off = "off btn[" + l + "] ret / " + p + " / stack(0)";
    EXPECT_EQ(TracesAt(run, 10).front(), on);
    const std::vector<std::string> click = TracesAt(run, 20);
    ASSERT_GE(click.size(), 2u);
    EXPECT_EQ(click[0], "click btn[0][5] [" + c + "] ret / " + p);
    // The click is entered first and the leave on top of it, so the leave returns to C instead of
    // the script's end. Label values count from 12 bytes into the file and return positions from
    // its start, hence the 12.
    EXPECT_EQ(click[1], "off btn[" + l + "] ret / " + std::to_string(12 + game.LabelValue(2)) +
                            " / stack(0)");
    // The leave label runs first, its return goes on into the click label.
    const std::string leaveRet = "ret [" + std::to_string(12 + game.LabelValue(2)) + "] stack(0)";
    ASSERT_GE(click.size(), 3u);
    EXPECT_EQ(click[2], leaveRet);
    EXPECT_EQ(TracesAt(run, 21).front(), on);  // the click frame started no invalid time
    EXPECT_EQ(TracesAt(run, 30).front(), off);
    EXPECT_TRUE(TraceTexts(run.trace, "0").empty()) << TraceTexts(run.trace, "0").front();
    EXPECT_EQ(PixelAt(before, 250, 125), kRed);
    EXPECT_EQ(PixelAt(hovered, 250, 125), kGreen);
    // Red again five frames after the mouse left, so the leave restores the first row as well as
    // running its label.
    EXPECT_EQ(PixelAt(after, 250, 125), kRed);
}
