// Sound over whole runs: the volume settings applied at start and kept in "system.dat", and a
// waited sound effect that holds the script until it ends or a click fades it out.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/adv_bytes.h"
#include "support/game_fixture.h"
#include "support/sound_fixture.h"

using namespace testsupport;

namespace {

std::vector<std::string> Sound(const GameFolder::Run& run) { return TraceTexts(run.trace, "snd"); }

// The frame of the first trace line of `target` with `text`; -1 when there is none.
int64_t FrameOf(const GameFolder::Run& run, const std::string& target, const std::string& text) {
    for (const TraceLine& line : run.trace)
        if (line.target == target && line.text == text) return line.frame;
    return -1;
}

}  // namespace

TEST(SoundE2E, VolumesAreAppliedAtStartAndKeptInSystemDat) {
    GameFolder game("SoundVolumes");
    game.WriteVersion();
    ASSERT_TRUE(game.Assemble("    call se_set_volume 70, 0\n    end\n"));

    GameFolder::Run fresh = game.Start({"--frames", "3"});
    ASSERT_EQ(fresh.status, 0) << fresh.output;
    std::vector<std::string> created = Sound(fresh);
    ASSERT_GE(created.size(), 6u);
    EXPECT_EQ(std::vector<std::string>(created.begin(), created.begin() + 6),
              (std::vector<std::string>{"KivSoundSetPrimaryVolume 5000", "KivSoundSetVolume 5000, 1",
                                        "KivSoundSetVolume 5000, 3", "KivSoundSetVolume 5000, 5",
                                        "KivSoundSetVolume 5000, 4", "KivSoundSetVolume 5000, 6"}));
    EXPECT_TRUE(TraceHas(fresh.trace, "snd", "KivSoundSetVolume 7000, 5"));
    EXPECT_TRUE(TraceHas(fresh.trace, "10", "se_set_volume 7000"));
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(ReadBytes(game.save() + "/system.dat", &bytes));
    ASSERT_GT(bytes.size(), 838u);
    EXPECT_EQ(ByteReader(bytes.data() + 834, 4).U32(), 7000u);

    // Read back: master, then categories 3, 1, 4, 6, 5, with the stored words.
    GameFolder::Run again = game.Start({"--frames", "3"});
    std::vector<std::string> read = Sound(again);
    ASSERT_GE(read.size(), 6u);
    EXPECT_EQ(std::vector<std::string>(read.begin(), read.begin() + 6),
              (std::vector<std::string>{"KivSoundSetPrimaryVolume 5000", "KivSoundSetVolume 5000, 3",
                                        "KivSoundSetVolume 5000, 1", "KivSoundSetVolume 5000, 4",
                                        "KivSoundSetVolume 5000, 6", "KivSoundSetVolume 7000, 5"}));
}

class SoundWaitE2E : public ::testing::Test {
  protected:
    void SetUp() override {
        game_.WriteVersion();
        ASSERT_TRUE(game_.Assemble(
            "    call se_play_ex -1, file(\"SE01\"), 2, 0, 0 -> v1\n"
            "    call se_get_volume 0 -> v2\n"
            "    end\n"));
        ASSERT_TRUE(WriteBytes(game_.path("SE01.wav"), WavConstant(48000, 1, 24000, 0.25)));
    }
    GameFolder game_{"SoundWait"};
};

// Started in frame 1, the 500 ms effect has ended by frame 31 (time 516 - 16 ms): the wait
// releases it there and the script goes on in the frame after.
TEST_F(SoundWaitE2E, TheScriptWaitsUntilTheEffectEnds) {
    GameFolder::Run run = game_.Start({"--frames", "60"});
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(FrameOf(run, "10", "se_play_ex [0]ch  SE01, 2, 0, 0"), 1);
    EXPECT_EQ(FrameOf(run, "snd", "KivSoundLoad SE01.ogg, 5, 0 = 0"), 1);
    EXPECT_EQ(FrameOf(run, "snd", "KivSoundLoad SE01.wav, 5, 0 = 1"), 1);
    EXPECT_EQ(FrameOf(run, "snd", "KivSoundPlay 1, 0"), 1);
    EXPECT_EQ(FrameOf(run, "snd", "KivSoundRelease 1"), 31);
    EXPECT_EQ(FrameOf(run, "10", "[50] se_get_volume"), 32);
    EXPECT_TRUE(TraceTexts(run.trace, "0").empty());  // no "sound load error [SE01]"
}

TEST_F(SoundWaitE2E, AClickFadesTheEffectOutAndTheScriptGoesOn) {
    std::string input = game_.root() + "/input.txt";
    ASSERT_TRUE(WriteText(input, "10 click 5 5\n"));
    GameFolder::Run run = game_.Start({"--frames", "120", "--input", input});
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(FrameOf(run, "snd", "KivSoundStopFade 1, 1000"), 10);
    EXPECT_EQ(FrameOf(run, "10", "[50] se_get_volume"), 11);
    // The script ends in frame 11; the release at exit frees the fading channel.
    EXPECT_EQ(FrameOf(run, "snd", "KivSoundRelease 1"), 12);
}

// A new music with -1 moves the fading one to channel 1, where the frame step frees it once its
// 2000 ms fade has run (started in frame 1: time 16 + 2000 is reached in frame 121).
TEST(SoundE2E, NewMusicTakesOverWhileTheOldFadesOut) {
    GameFolder game("MusicTakeOver");
    game.WriteVersion();
    ASSERT_TRUE(game.Assemble(
        "    call bgm_play 0, file(\"M1\"), 1, 3000, 0, 0, 0\n"
        "    call bgm_stop 0, 2000\n"
        "    call bgm_play -1, file(\"M2\"), 4, 500, 0, 0, 0\n"
        "    call get_bgm_filename 1 -> v1\n"));
    for (const char* name : {"M1.wav", "M2.wav"})
        ASSERT_TRUE(WriteBytes(game.path(name), WavConstant(22050, 2, 22050 * 4, 0.1)));
    GameFolder::Run run = game.Start({"--frames", "130"});
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(FrameOf(run, "10", "bgm_play  0, M1, 1, 3000, 0, 0, 0"), 1);
    std::vector<std::string> snd = Sound(run);
    auto at = std::find(snd.begin(), snd.end(), "KivSoundLoad M1.ogg, 3, {0, 0, 0, 0} = 0");
    ASSERT_NE(at, snd.end());
    EXPECT_EQ(std::vector<std::string>(at, at + 7),
              (std::vector<std::string>{"KivSoundLoad M1.ogg, 3, {0, 0, 0, 0} = 0",
                                        "KivSoundLoad M1.wav, 3, {0, 0, 0, 0} = 1",
                                        "KivSoundPlayFade 1, 1, 0", "KivSoundStopFade 1, 2000",
                                        "KivSoundLoad M2.ogg, 3, {0, 0, 0, 0} = 0",
                                        "KivSoundLoad M2.wav, 3, {0, 0, 0, 0} = 2",
                                        "KivSoundPlayFade 2, 0, 2000"}));
    EXPECT_TRUE(TraceHas(run.trace, "10", "[0]get_bgm_filename 1"));
    EXPECT_EQ(FrameOf(run, "snd", "KivSoundRelease 1"), 121);
}

TEST(SoundE2E, AVolumeRampIsSteppedEveryFrame) {
    GameFolder game("MusicRamp");
    game.WriteVersion();
    ASSERT_TRUE(game.Assemble("    call bgm_play 0, file(\"M1\"), 1, 0, 0, 0, 0\n"
                              "    call bgm_set_volume_users 0, 0, 1000\n"));
    ASSERT_TRUE(WriteBytes(game.path("M1.wav"), WavConstant(8000, 1, 8000 * 3, 0.1)));
    GameFolder::Run run = game.Start({"--frames", "80"});
    ASSERT_EQ(run.status, 0) << run.output;
    std::vector<std::pair<uint32_t, std::string>> levels;
    for (const TraceLine& line : run.trace)
        if (line.target == "snd" && line.text.rfind("KivSoundSetVolumeChannel 1, ", 0) == 0)
            levels.push_back({line.frame, line.text.substr(28)});
    ASSERT_GE(levels.size(), 4u);
    EXPECT_EQ(levels[0], std::make_pair(1u, std::string("10000")));
    EXPECT_EQ(levels[2], std::make_pair(2u, std::string("9900")));  // 17 ms of 1000
    EXPECT_EQ(levels.back(), std::make_pair(61u, std::string("0")));  // 1016 - 16 ms: the end
    EXPECT_EQ(levels.size(), 62u);  // twice in frame 1 (the command, then the frame step)
}
