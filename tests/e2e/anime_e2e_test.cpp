// Animation scripts as advrun plays them: a glide started by sp_set_anime and by a graphic.dat
// record, the revert and the keep, a prologue that cuts the picture before it shows, and files
// that are missing or broken.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/kiv/compositor.h"
#include "support/game_fixture.h"
#include "support/graphic_dat.h"

using namespace testsupport;

namespace {

constexpr uint32_t kGreen = 0xFF00FF00;

// 100 to the right over 1000 ms, a wait of 1000 ms, (keep,) the end.
std::vector<uint8_t> Glide(bool keep) {
    std::vector<uint8_t> t = {0x00, 0x64, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xE8, 0x03, 0, 0,
                              0xFE, 0xE8, 0x03, 0, 0};
    if (keep) t.push_back(0x13);
    t.push_back(0xFF);
    t.insert(t.end(), 8, 0);  // the unused word, the start offset 0
    return t;
}

std::vector<uint8_t> Png(int32_t w, int32_t h, uint32_t left, uint32_t right) {
    std::vector<uint32_t> px(size_t(w) * size_t(h));
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) px[size_t(y) * size_t(w) + size_t(x)] = x < w / 2 ? left : right;
    std::vector<uint8_t> png;
    EXPECT_TRUE(KivImageEncodePng(px.data(), w, h, &png));
    return png;
}

// The frame of the first trace line with this text.
uint32_t FrameOf(const GameFolder::Run& run, const std::string& text) {
    for (const TraceLine& line : run.trace)
        if (line.text == text) return line.frame;
    ADD_FAILURE() << "no trace line " << text;
    return 0;
}

KivImage Decode(const std::string& path) {
    std::vector<uint8_t> bytes;
    KivImage image;
    std::string error;
    EXPECT_TRUE(ReadBytes(path, &bytes) && KivImageDecode(bytes.data(), bytes.size(), &image, &error))
        << path << " " << error;
    return image;
}

uint32_t PixelAt(const KivImage& image, int32_t x, int32_t y) {
    if (x >= image.nWidth || y >= image.nHeight) return 0;
    return image.pixels[size_t(y) * size_t(image.nWidth) + size_t(x)];
}

// The left edge of the first green run in row y of the screenshot, -1 when there is none.
int32_t GreenLeft(const std::string& path, int32_t y) {
    const KivImage image = Decode(path);
    for (int32_t x = 0; x < image.nWidth; ++x)
        if (PixelAt(image, x, y) == kGreen) return x;
    return -1;
}

// The script, then a flush a frame for ever (an empty run holds the script until the next frame).
void AssembleThenIdle(GameFolder& game, const std::string& script) {
    std::string output;
    ASSERT_TRUE(game.Assemble(script + "idle:\n    call run 0, 0, 0\n    jmp idle\n", &output))
        << output;
}

// 500 ms into the glide from 100 to 200 the left edge stands at 150 (give or take the clock's ms).
void ExpectHalfWay(const std::string& shot) {
    const int32_t left = GreenLeft(shot, 132);
    EXPECT_GE(left, 149) << shot;
    EXPECT_LE(left, 151) << shot;
}

// Runs the game once to find the frame of `marker`, then again with screenshots at that frame
// plus each offset; returns the screenshot paths.
std::vector<std::string> ShotsAfter(const GameFolder& game, const std::string& marker,
                                    const std::vector<uint32_t>& offsets,
                                    GameFolder::Run* traced = nullptr) {
    GameFolder::Run first = game.Start({"--frames", "10"});
    EXPECT_EQ(first.status, 0) << first.output;
    const uint32_t frame = FrameOf(first, marker);
    std::vector<std::string> args = {"--frames", std::to_string(frame + offsets.back() + 1)}, paths;
    for (uint32_t offset : offsets) {
        paths.push_back(game.root() + "/shot" + std::to_string(offset) + ".png");
        args.push_back("--screenshot");
        args.push_back(std::to_string(frame + offset) + ":" + paths.back());
    }
    GameFolder::Run second = game.Start(args);
    EXPECT_EQ(second.status, 0) << second.output;
    if (traced) *traced = second;
    return paths;
}

}  // namespace

TEST(AnimeE2E, SetAnimeGlidesTheLayerAndRevertsOrKeeps) {
    for (bool keep : {false, true}) {
        GameFolder game(keep ? "AnimeKeep" : "AnimeRevert");
        game.WriteVersion("VGA");
        ASSERT_TRUE(WriteBytes(game.path("T.ani"), Glide(keep)));
        // A loop without a wait: the player ends it instead of hanging.
        ASSERT_TRUE(WriteBytes(game.path("BAD.ani"), {0x07, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                                      0x0A, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                                      0, 0, 0, 0}));
        AssembleThenIdle(game, R"(
    call sp_create 0, file("#FF00FF00"), 100, 100, 64, 64
    call sp_create 1, file("#FF0000FF"), 600, 0, 8, 8
    call run 0, 0, 0
    call sp_set_anime 1, file("NOFILE"), 0
    call sp_set_anime 1, file("BAD"), 0
    call sp_set_anime 0, file("T"), 0
)");
        GameFolder::Run run;
        const std::vector<std::string> shots =
            ShotsAfter(game, "sp_set_anime  0, T, 0", {30, 60, 61}, &run);
        ExpectHalfWay(shots[0]);
        EXPECT_EQ(GreenLeft(shots[1], 132), 200) << keep;
        EXPECT_EQ(GreenLeft(shots[2], 132), keep ? 200 : 100) << keep;
        EXPECT_EQ(TraceTexts(run.trace, "0"),
                  (std::vector<std::string>{U8(u8"[NOFILE.ani] の読み込みに失敗"),
                                            "anime no wait [BAD.ani]"}));
    }
}

TEST(AnimeE2E, GraphicDatRecordStartsTheAnimationAtTheFlush) {
    GameFolder game("AnimeRecord");
    game.WriteVersion("VGA");
    ASSERT_TRUE(WriteBytes(game.path("T.ani"), Glide(false)));
    // A prologue that shows the left half of the picture only.
    ASSERT_TRUE(WriteBytes(game.path("HALF.ani"),
                           {0xFC, 0x0D, 0, 0, 0, 0, 0, 0, 0, 0, 64, 0, 0, 0, 32, 0, 0, 0, 0xFD,
                            0xFF, 0, 0, 0, 0, 0, 0, 0, 0}));
    ASSERT_TRUE(WriteBytes(game.path("BOX.png"), Png(64, 64, kGreen, kGreen)));
    ASSERT_TRUE(WriteBytes(game.path("WIDE.png"), Png(128, 32, kGreen, 0xFFFF0000)));
    Rec box, wide;
    box.name = "BOX", box.flags = 0x4000, box.anime = "T";
    wide.name = "WIDE", wide.flags = 0x4000, wide.anime = "HALF";
    ASSERT_TRUE(WriteBytes(game.path("graphic.dat"), GraphicDat({box, wide})));
    AssembleThenIdle(game, R"(
    call sp_set_ex file("BOX"), 0, 100, 100, 0
    call sp_set_ex file("WIDE"), 1, 100, 300, 0
    call run 0, 0, 0
)");
    GameFolder::Run run;
    const std::vector<std::string> shots = ShotsAfter(game, "run  0, 0", {0, 30, 61}, &run);
    EXPECT_EQ(GreenLeft(shots[0], 132), 100);
    ExpectHalfWay(shots[1]);
    EXPECT_EQ(GreenLeft(shots[2], 132), 100);
    for (const std::string& shot : shots) {
        const KivImage image = Decode(shot);
        EXPECT_EQ(PixelAt(image, 163, 310), kGreen) << shot;
        EXPECT_EQ(PixelAt(image, 164, 310) & 0x00FFFFFF, 0u) << shot;  // the red half stays cut
    }
    EXPECT_TRUE(TraceTexts(run.trace, "0").empty());
}
