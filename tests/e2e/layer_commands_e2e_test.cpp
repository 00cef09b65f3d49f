// The layer image commands as advrun runs them: assembled scripts, the trace, and the screen.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/kiv/compositor.h"
#include "support/game_fixture.h"
#include "support/picture_file.h"

using namespace testsupport;

namespace {

int Channel(uint32_t pixel, int shift) { return int(pixel >> shift & 0xFF); }

// The part of `image` at (x, y) of the reference's size.
KivImage Crop(const KivImage& image, int32_t x, int32_t y, int32_t w, int32_t h) {
    KivImage out;
    out.nWidth = w;
    out.nHeight = h;
    for (int32_t j = 0; j < h; ++j)
        for (int32_t i = 0; i < w; ++i) out.pixels.push_back(At(image, x + i, y + j));
    return out;
}

std::vector<std::string> Errors(const GameFolder::Run& run) {
    std::vector<std::string> errors;
    for (const std::string& text : TraceTexts(run.trace, "0")) errors.push_back(text);
    return errors;
}

std::string ScreenshotPath(const GameFolder& game) { return game.root() + "/shot.png"; }

}  // namespace

// A text sprite on a colour layer and a text drawn onto that layer, against a stored picture.
// Glyph edges may differ by a shade between builds of the font renderer, so the comparison
// allows small differences: no channel further off than 40, and few pixels off at all.
TEST(LayerCommandsE2E, TextSpritesLookAsTheReferencePicture) {
    GameFolder game("LayerTextShot");
    game.WriteVersion("VGA");
    std::string output;
    ASSERT_TRUE(game.Assemble(U8(u8R"(
    call sp_create 0, file("#FF203048"), 0, 0, 640, 480
    call sp_text 1, "黄昏の丘 Text 123", 16, 16, 0
    call sp_text 0, "重ね書き drawn on the layer", 16, 56, 0
    call run 0, 0, 0
idle:
    call run 0, 1000, 0
    jmp idle
)"),
                              &output))
        << output;
    GameFolder::Run run =
        game.Start({"--frames", "4", "--screenshot", "2:" + ScreenshotPath(game)});
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_TRUE(Errors(run).empty()) << Errors(run).front();

    KivImage shot;
    ASSERT_TRUE(LoadPng(ScreenshotPath(game), &shot));
    ASSERT_EQ(shot.nWidth, 640);
    KivImage actual = Crop(shot, 0, 0, 360, 96);
    std::string reference = std::string(ADV_SOURCE_DIR) + "/tests/data/layer_text_reference.png";
    KivImage expected;
    if (!LoadPng(reference, &expected)) {
        std::string error;
        std::string written = ::testing::TempDir() + "layer_text_actual.png";
        KivImageWritePng(written, actual.pixels.data(), actual.nWidth, actual.nHeight, &error);
        FAIL() << "no reference picture " << reference << "; this run's is " << written;
    }
    ASSERT_EQ(expected.nWidth, actual.nWidth);
    ASSERT_EQ(expected.nHeight, actual.nHeight);
    size_t off = 0;
    int worst = 0;
    for (size_t i = 0; i < actual.pixels.size(); ++i) {
        int d = 0;
        for (int shift : {0, 8, 16})
            d = std::max(
                d, std::abs(Channel(actual.pixels[i], shift) - Channel(expected.pixels[i], shift)));
        worst = std::max(worst, d);
        off += d > 8;
    }
    EXPECT_LE(worst, 40);
    EXPECT_LE(off, actual.pixels.size() / 200) << off << " pixels differ";
    // And the picture holds text at all: light pixels on the dark layer in both rows.
    auto light = [&](int32_t y0, int32_t y1) {
        int count = 0;
        for (int32_t y = y0; y < y1; ++y)
            for (int32_t x = 0; x < actual.nWidth; ++x) count += Channel(At(actual, x, y), 8) > 200;
        return count;
    };
    EXPECT_GT(light(16, 40), 100);
    EXPECT_GT(light(56, 80), 100);
}

// The asynchronous load: sp_load binds the layer at once, the image arrives between frames,
// sp_draw shows it at the next run.
TEST(LayerCommandsE2E, SpLoadArrivesBetweenFramesAndShowsAfterSpDraw) {
    GameFolder game("LayerSpLoad");
    game.WriteVersion("VGA");
    std::vector<uint32_t> pixels(64 * 32, 0xFFE0A020u);
    std::string error;
    ASSERT_TRUE(KivImageWritePng(game.path("PIC.png"), pixels.data(), 64, 32, &error)) << error;
    std::string output;
    ASSERT_TRUE(game.Assemble(R"(
    call sp_load file("PIC"), 1, 0
    call is_sp 1 -> v1
    call sp_draw 1
    call run 0, 0, 0
    call sp_draw 1
    call sp_load_wait 1
    call sp_set_ex file("PIC"), 2, 100, 50, 0
    call run 0, 0, 0
    call is_sp 1 -> v2
    call sp_cls 1
    call sp_set empty, 2, 0, 0
    call is_sp 2 -> v3
    end
)",
                              &output))
        << output;
    GameFolder::Run run =
        game.Start({"--frames", "10", "--screenshot", "2:" + ScreenshotPath(game)});
    ASSERT_EQ(run.status, 0) << run.output;
    std::vector<std::string> history = TraceTexts(run.trace, "10");
    std::vector<std::string> expected = {
        "[1]is_sp 1",
        "sp_draw skip",
        "run  0, 0",
        "sp_load  PIC, 1, 0",  // the job, between frames
        "sp_draw  1",
        "sp_load_wait  1 : time 0",
        "sp_set_ex  PIC, 2, 100, 50, 0",
        "run  0, 0",
        "[1]is_sp 1",
        "sp_cls  1",
        "[0]is_sp 2",
    };
    EXPECT_EQ(history, BetweenReleases(expected));
    std::vector<int64_t> var = DumpNumbers(run.dump, "var");
    ASSERT_GT(var.size(), 3u);
    EXPECT_EQ(var[1], 1);
    EXPECT_EQ(var[2], 1);
    EXPECT_EQ(var[3], 0);

    KivImage shot;
    ASSERT_TRUE(LoadPng(ScreenshotPath(game), &shot));
    EXPECT_EQ(At(shot, 10, 10), 0xFFE0A020u);   // layer 1 at KIV's place (0, 0)
    EXPECT_EQ(At(shot, 120, 60), 0xFFE0A020u);  // layer 2
    EXPECT_EQ(At(shot, 80, 10), 0xFF000000u);
}

// The demo's title scene: background, character, panels and texts, without an error.
TEST(LayerCommandsE2E, DemoShowsItsTitleScene) {
    GameFolder home("LayerDemoTitle");
    // A copy of the built demo, so that its save folder lands in the test's own folder.
    std::string demo = home.root() + "/demo";
    std::filesystem::copy(ADV_DEMO_DIR, demo, std::filesystem::copy_options::recursive);
    std::filesystem::remove_all(demo + "/save");
    std::string trace = home.root() + "/demo-trace.txt";
    std::string shot = home.root() + "/demo.png";
    ProcessResult r = RunProcess({ADVRUN_PATH, "--headless", "--frames", "150", "--trace", trace,
                                  "--screenshot", "140:" + shot, demo},
                                 home.Environment());
    ASSERT_EQ(r.status, 0) << r.output;
    std::vector<TraceLine> lines = ParseTrace(ReadText(trace));
    EXPECT_TRUE(TraceHas(lines, "10", "sp_set  BG_TITLE, 0, 4999"));
    EXPECT_TRUE(TraceHas(lines, "10", "sp_set  CH_YUI, 11, 4988"));
    EXPECT_TRUE(TraceHas(lines, "10", U8(u8"sp_text  30, 黄昏の丘で, 104, 108, 0")));
    for (const std::string& text : TraceTexts(lines, "0")) ADD_FAILURE() << text;

    KivImage image;
    ASSERT_TRUE(LoadPng(shot, &image));
    ASSERT_EQ(image.nWidth, 1280);
    // The girl's dress (blue) right of the middle, the dusk sky (warm) above the hills on the
    // left, and white title text on the dark band.
    uint32_t dress = At(image, 900, 600);
    EXPECT_GT(Channel(dress, 0), Channel(dress, 16) + 60);
    uint32_t sky = At(image, 600, 380);
    EXPECT_GT(Channel(sky, 16), Channel(sky, 0));
    int white = 0;
    for (int32_t y = 116; y < 140; ++y)
        for (int32_t x = 104; x < 230; ++x) white += Channel(At(image, x, y), 8) > 200;
    EXPECT_GT(white, 150);
}
