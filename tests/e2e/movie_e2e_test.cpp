// Movies as advrun plays them: the full-screen movie holds the script until it ends (or the
// player clicks, or "/MOVIESKIP" skips it), and a movie sprite on a layer plays inside the scene
// while msp_wait holds the script to its end.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/game_fixture.h"
#include "support/movie_writer.h"

using namespace testsupport;

namespace {

// The frame in which a trace line of target 10 starting with `text` was written, or -1.
int FrameOf(const GameFolder::Run& run, const std::string& text) {
    for (const TraceLine& line : run.trace)
        if (line.target == "10" && line.text.rfind(text, 0) == 0) return int(line.frame);
    return -1;
}

class MovieE2E : public ::testing::Test {
  protected:
    void Make(GameFolder& game) {
        game.WriteVersion("VGA");
        ASSERT_TRUE(WriteGreyMovie(game.path("INTRO.mpg"), 64, 48, 10, 440));  // 400 ms
        std::string output;
        ASSERT_TRUE(game.Assemble(R"(
    call movie_play file("INTRO.DAT"), 0
    call movie_set_volume 70
    call movie_get_volume -> v1
    call movie_play file("NONE"), 0
    call msp_set file("INTRO"), 2, 10, 10, 0, 1, 0, 0 -> v2
    call run 0, 0, 0
    call msp_wait 2
    call msp_cls 2
    call sp_create 5, file("#FF00FF00"), 0, 0, 8, 8
    call msp_play 5, 0
    end
)", &output)) << output;
    }
};

TEST_F(MovieE2E, TheFullScreenMovieHoldsTheScriptAndAMovieSpritePlaysToItsEnd) {
    GameFolder game("MovieHold");
    Make(game);
    GameFolder::Run run = game.Start({"--frames", "120"});
    ASSERT_EQ(run.status, 0) << run.output;
    const int played = FrameOf(run, "movie_play  INTRO.mpg");
    ASSERT_GE(played, 0);
    // 400 ms of movie from the frame it started in (frame 1 at 16 ms): the script goes on in the
    // first frame at or after 416 ms.
    const int next = FrameOf(run, "movie_set_volume  7000");
    EXPECT_EQ(played, 1);
    EXPECT_EQ(next, 25);
    EXPECT_EQ(FrameOf(run, "[70] movie_get_volume"), next);
    EXPECT_TRUE(TraceHas(run.trace, "snd", "KivSoundSetVolume 7000, 0"));  // the movie category
    // Its sound track plays on that category with the picture, as a sound of its own.
    EXPECT_TRUE(TraceHas(run.trace, "snd", "KivSoundLoad INTRO.mpg, 0, 0 = 1"));
    EXPECT_TRUE(TraceHas(run.trace, "snd", "KivSoundPlay 1, 0"));
    EXPECT_TRUE(TraceHas(run.trace, "0", "error movie_play [NONE]"));
    const int set = FrameOf(run, "msp_set loop[1], sp[0], ep[0]");
    EXPECT_GT(set, next);
    // msp_wait ends the loop, so the movie sprite plays on to its end once.
    const int wait = FrameOf(run, "msp_wait 2");
    const int cleared = FrameOf(run, "msp_cls");
    EXPECT_GE(wait, set);
    EXPECT_GE(cleared, wait + 20);
    EXPECT_LE(cleared, wait + 26);
    EXPECT_EQ(DumpNumbers(run.dump, "var")[2], 1);
    EXPECT_TRUE(TraceHas(run.trace, "0", U8(u8"msp_play : 初期化していないレイヤーを指定しました。")));
}

TEST_F(MovieE2E, AClickOrTheMovieSkipSwitchLetsTheScriptGoOn) {
    GameFolder game("MovieSkip");
    Make(game);
    ASSERT_TRUE(WriteText(game.root() + "/input.txt", "5 click 10 10\n"));
    GameFolder::Run clicked = game.Start({"--frames", "40", "--input", game.root() + "/input.txt"});
    ASSERT_EQ(clicked.status, 0) << clicked.output;
    EXPECT_EQ(FrameOf(clicked, "movie_set_volume  7000"), 5);

    GameFolder::Run skipped = game.Start({"--frames", "10"}, {"/MOVIESKIP"});
    ASSERT_EQ(skipped.status, 0) << skipped.output;
    EXPECT_EQ(FrameOf(skipped, "movie_play  INTRO.mpg"), -1);
    EXPECT_EQ(FrameOf(skipped, "movie_set_volume  7000"), 1);  // in the first frame, as if none
}

}  // namespace
