// KIV's movies on KIV's clock: a movie sprite shows the frame due at each frame time, ends or
// loops between its loop points, holds while locked, and the full-screen movie covers the
// screen until it ends or a click skips it.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "platform/host/host.h"
#include "platform/kiv/compositor.h"
#include "platform/kiv/kiv.h"
#include "platform/kiv/kiv_internal.h"
#include "support/game_fixture.h"
#include "support/movie_writer.h"

namespace {

constexpr int kFrames = 10;  // 25 frames a second: 400 ms

class KivMovieTest : public ::testing::Test {
  protected:
    void SetUp() override {
        root_ = testsupport::MakeTempDir("advmovie");
        ASSERT_FALSE(root_.empty());
        HostSetGameFolder(root_);
        KivSystemPathClear();
        kiv::InputReset();
        KivSpriteSystemRelease();
        KivSpriteSystemInit(64, 48);
        ASSERT_TRUE(testsupport::WriteGreyMovie(root_ + "/clip.mpg", 32, 16, kFrames));
    }
    void TearDown() override {
        kiv::MovieReleaseAll();
        KivSpriteSystemRelease();
        KivSpriteSystemInit(1280, 720);
        kiv::InputReset();
        kiv::ClockSetFrame(0);
        testsupport::RemoveTree(root_);
    }
    // KIV's frame n: the clock, then the movies.
    static void At(uint32_t frame) {
        kiv::ClockSetFrame(frame);
        kiv::MovieFrame();
    }
    static int Shown(KivHandle sprite) {
        int32_t pitch = 0, height = 0;
        uint32_t* pixels = KivSpriteLock(sprite, &pitch, &height);
        const int frame = pixels ? testsupport::GreyFrame(pixels[pitch * 8 + 16], kFrames) : -2;
        KivSpriteUnlock(sprite);
        return frame;
    }
    std::string root_;
};

TEST_F(KivMovieTest, AMovieSpriteShowsTheFrameDueAndEnds) {
    KivHandle sprite = KivMSpriteLoad(0, "CLIP.MPG", 10);
    ASSERT_NE(sprite, 0u);
    EXPECT_EQ(KivMSpriteCheck(sprite), 1);
    EXPECT_EQ(KivSpriteGetWidth(sprite), 32);
    EXPECT_EQ(KivSpriteGetHeight(sprite), 16);
    EXPECT_EQ(Shown(sprite), 0);  // the first frame until it plays
    EXPECT_EQ(KivMSpriteGetState(sprite), 0u);

    At(6);  // 100 ms
    ASSERT_EQ(KivMSpritePlay(sprite, 0), 1);
    EXPECT_EQ(KivMSpriteGetState(sprite), uint32_t(KIV_MSPRITE_PLAYING));
    // KIV frame -> ms since play -> movie frame (40 ms each).
    const struct { uint32_t frame; int shown; } steps[] = {
        {6, 0}, {9, 1}, {12, 2}, {21, 6}, {27, 8}, {29, 9},
    };
    for (const auto& step : steps) {
        At(step.frame);
        EXPECT_EQ(Shown(sprite), step.shown) << "frame " << step.frame;
    }
    At(30);  // 500 ms: 400 ms have passed, the movie is over and its last frame stays
    EXPECT_EQ(KivMSpriteGetState(sprite), uint32_t(KIV_MSPRITE_ENDED));
    EXPECT_EQ(Shown(sprite), 9);

    KivSpriteRelease(0, sprite);  // the movie goes with its sprite
    EXPECT_EQ(KivMSpriteCheck(sprite), 0);
    EXPECT_EQ(KivMSpritePlay(sprite, 0), 0);
}

TEST_F(KivMovieTest, ALoopGoesRoundBetweenItsPointsAndALockHoldsTheFrame) {
    KivHandle sprite = KivMSpriteLoad(0, "clip.mpg", 10);
    ASSERT_NE(sprite, 0u);
    KivMSpriteSetLoopPoint(sprite, 2, 5);  // frames 2, 3, 4, 2, 3, 4 ...
    At(0);
    KivMSpritePlay(sprite, 1);
    std::vector<int> shown;
    for (uint32_t f = 0; f <= 36; f += 3) {  // every 50 ms; a pass lasts 120 ms
        At(f);
        shown.push_back(Shown(sprite));
    }
    const std::vector<int> expected = {2, 3, 4, 2, 4, 2, 3, 4, 3, 4, 2, 3, 2};
    EXPECT_EQ(shown, expected);
    EXPECT_EQ(KivMSpriteGetState(sprite), uint32_t(KIV_MSPRITE_PLAYING));

    KivMSpriteLock(sprite);  // at 600 ms, frame 2 of a pass that began at 600 ms
    At(60);
    EXPECT_EQ(Shown(sprite), 2);
    EXPECT_EQ(KivMSpriteGetState(sprite) & KIV_MSPRITE_LOCKED, uint32_t(KIV_MSPRITE_LOCKED));
    KivMSpriteUnlock(sprite);  // 400 ms held do not count
    At(63);                    // 50 ms of play since the lock
    EXPECT_EQ(Shown(sprite), 3);

    KivMSpriteSetLoop(sprite, 0);  // the pass plays to the movie's end, then stops
    At(90);
    EXPECT_EQ(KivMSpriteGetState(sprite), uint32_t(KIV_MSPRITE_ENDED));
    EXPECT_EQ(Shown(sprite), 9);
}

TEST_F(KivMovieTest, TheFullScreenMovieCoversTheScreenUntilItEndsOrIsSkipped) {
    KivHandle back = KivSpriteCreate(0, 64, 48, 100);
    KivSpritePaint(back, nullptr, 0xFFFF0000u);
    KivSpriteViewCtrl(back, 1);
    EXPECT_EQ(KivVideoPlay("missing.wmv", 0), 0);
    EXPECT_EQ(IsMovie(), 0);

    At(0);
    ASSERT_EQ(KivVideoPlay("clip.mpg", 3), 1);
    EXPECT_EQ(IsMovie(), 1);
    std::vector<uint32_t> screen;
    int32_t w = 0, h = 0;
    KivComposeScreen(&screen, &w, &h);
    ASSERT_EQ(w, 64);
    EXPECT_EQ(screen[0], 0xFF000000u);  // the black bars above and below the fitted movie
    EXPECT_EQ(testsupport::GreyFrame(screen[24 * 64 + 32], kFrames), 0);
    At(25);  // 416 ms
    EXPECT_EQ(IsMovie(), 0);
    KivComposeScreen(&screen, &w, &h);
    EXPECT_EQ(screen[0], 0xFFFF0000u);  // the scene is back

    At(30);
    ASSERT_EQ(KivVideoPlay("clip.mpg", 0), 1);
    At(31);
    EXPECT_EQ(IsMovie(), 1);
    kiv::InputBeginFrame();
    kiv::InputApply({32, KIV_INPUT_CLICK, 1, 1, 0, 0, 0});
    At(32);
    EXPECT_EQ(IsMovie(), 0);
}

// The mixer's next `ms` of output: how many ms sound (the 1 kHz tone peaks in each), the first
// and last that do.
struct Heard {
    int sounding = 0, first = -1, last = -1;
};
Heard Listen(int ms) {
    std::vector<float> out(size_t(ms) * 48 * 2);
    KivSoundRender(out.data(), uint32_t(ms) * 48);
    Heard h;
    for (int i = 0; i < ms; ++i) {
        float peak = 0;
        for (int j = 0; j < 48; ++j) peak = std::max(peak, std::fabs(out[size_t(i * 48 + j) * 2]));
        if (peak < 0.1f) continue;
        ++h.sounding;
        if (h.first < 0) h.first = i;
        h.last = i;
    }
    return h;
}

TEST_F(KivMovieTest, AMoviesSoundPlaysOnTheMovieCategoryWithThePictureAndStopsWithIt) {
    ASSERT_TRUE(testsupport::WriteGreyMovie(root_ + "/tone.mpg", 32, 16, kFrames, 1000));
    KivSoundSystemReset();
    At(0);
    ASSERT_EQ(KivVideoPlay("tone.mpg", 0), 1);
    // 400 ms of picture, 400 ms of sound from the start on, then silence.
    Heard whole = Listen(600);
    EXPECT_LT(whole.first, 30);
    EXPECT_NEAR(whole.last, 400, 30);
    EXPECT_EQ(KivSoundGetStatus(0), -1);  // no KIV channel is taken
    At(25);
    EXPECT_EQ(IsMovie(), 0);

    // The movie volume (category 0) sets its level; a click that ends the movie ends its sound.
    At(30);
    ASSERT_EQ(KivVideoPlay("tone.mpg", 0), 1);
    KivSoundSetVolume(0, 0);
    EXPECT_EQ(Listen(50).sounding, 0);
    KivSoundSetVolume(10000, 0);
    EXPECT_EQ(Listen(50).sounding, 50);
    kiv::InputBeginFrame();
    kiv::InputApply({32, KIV_INPUT_CLICK, 1, 1, 0, 0, 0});
    At(32);
    EXPECT_EQ(IsMovie(), 0);
    Listen(10);  // the 5 ms that a stop fades over
    EXPECT_EQ(Listen(50).sounding, 0);
    kiv::InputReset();

    // A movie sprite: a lock holds its sound, a stop ends it, a loop plays it again from the
    // loop start (frame 5: 200 ms into the track, so 200 ms sound before the next pass).
    KivHandle sprite = KivMSpriteLoad(0, "tone.mpg", 10);
    ASSERT_NE(sprite, 0u);
    EXPECT_EQ(Listen(20).sounding, 0);  // not before it plays
    At(40);
    KivMSpritePlay(sprite, 0);
    EXPECT_GT(Listen(50).sounding, 0);
    KivMSpriteLock(sprite);
    EXPECT_EQ(Listen(50).sounding, 0);
    KivMSpriteUnlock(sprite);
    EXPECT_GT(Listen(50).sounding, 0);
    KivMSpriteStop(sprite);
    Listen(10);
    EXPECT_EQ(Listen(50).sounding, 0);
    KivMSpriteSetLoopPoint(sprite, 5, 0);
    KivMSpritePlay(sprite, 1);
    Heard pass = Listen(300);
    EXPECT_NEAR(pass.last, 200, 30);
    KivSpriteRelease(0, sprite);  // the sound goes with its sprite
    At(41);
    EXPECT_EQ(Listen(50).sounding, 0);
    KivSoundSystemReset();
}

TEST_F(KivMovieTest, AFileThatIsNoMovieIsRefused) {
    ASSERT_TRUE(testsupport::WriteText(root_ + "/bad.mpg", "not a movie at all"));
    EXPECT_EQ(KivMSpriteLoad(0, "bad.mpg", 0), 0u);
    EXPECT_EQ(KivMSpriteLoad(0, "none.mpg", 0), 0u);
    EXPECT_EQ(KivVideoPlay("bad.mpg", 0), 0);
    EXPECT_EQ(KivSpriteCount(), 0u);
}

}  // namespace
