// A layer transition as advrun plays it: the kept picture, the blend halfway, the new picture at
// the end; with the modifier held, the new picture at once.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/kiv/compositor.h"
#include "support/game_fixture.h"

using namespace testsupport;

namespace {

uint32_t CentrePixel(const std::string& path) {
    std::vector<uint8_t> bytes;
    KivImage image;
    std::string error;
    if (!ReadBytes(path, &bytes) || !KivImageDecode(bytes.data(), bytes.size(), &image, &error))
        return 0;
    return image.pixels[size_t(image.nHeight / 2) * size_t(image.nWidth) + size_t(image.nWidth / 2)];
}

// Red on layer 3, kept; blue set on it; a 500 ms cross-fade; run_no_wait. The script starts in
// frame 1 and goes on in frame 2 (at 33 ms) after the first run; then a run without an effect
// each frame keeps the game going.
const char kScript[] = R"(
    call sp_set_ex file("#FFFF0000"), 3, 0, 0, 0
    call run 0, 0, 0
    call sp_copy_image 3
    call sp_set_ex file("#FF0000FF"), 3, 0, 0, 0
    call sp_transition 3, 1, 500
    call run_no_wait
idle:
    call run 0, 0, 0
    jmp idle
)";

}  // namespace

TEST(LayerTransitionE2E, CrossFadeTakesItsTimeUnderRunNoWait) {
    GameFolder game("LayerTransitionFade");
    game.WriteVersion("VGA");
    std::string output;
    ASSERT_TRUE(game.Assemble(kScript, &output)) << output;
    const std::string start = game.root() + "/start.png", half = game.root() + "/half.png",
                      end = game.root() + "/end.png";
    // Frame 17 is at 283 ms, 250 ms into the transition; frame 32 at 533 ms.
    GameFolder::Run run = game.Start({"--frames", "33", "--screenshot", "2:" + start,
                                      "--screenshot", "17:" + half, "--screenshot", "32:" + end});
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_TRUE(TraceHas(run.trace, "10", "sp_transition 3, 1, 500"));
    EXPECT_TRUE(TraceTexts(run.trace, "0").empty()) << TraceTexts(run.trace, "0").front();
    EXPECT_EQ(CentrePixel(start), 0xFFFF0000u);
    EXPECT_EQ(CentrePixel(half), 0xFF800080u);
    EXPECT_EQ(CentrePixel(end), 0xFF0000FFu);
}

TEST(LayerTransitionE2E, ModifierHeldShowsTheNewPictureAtOnce) {
    GameFolder game("LayerTransitionSkip");
    game.WriteVersion("VGA");
    std::string output;
    ASSERT_TRUE(game.Assemble(kScript, &output)) << output;
    ASSERT_TRUE(WriteText(game.root() + "/input.txt", "0 hold ctrl\n"));
    const std::string shot = game.root() + "/shot.png";
    GameFolder::Run run = game.Start(
        {"--frames", "4", "--input", game.root() + "/input.txt", "--screenshot", "2:" + shot});
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_TRUE(TraceHas(run.trace, "10", "[skip]sp_transition 3, 1, 500"));
    EXPECT_EQ(CentrePixel(shot), 0xFF0000FFu);
}
