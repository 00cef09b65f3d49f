// Line voices as advrun plays them: the music lowered under a voice and given back when it ends,
// the asynchronous road that loads a line's voice on the work thread, the protagonist's missing
// voices, the replay of a line's voice, voice cut at a line's end, and auto mode that waits for an
// audible voice.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "support/game_fixture.h"
#include "support/sound_fixture.h"
#include "support/text_game.h"

using namespace testsupport;

namespace {

const char* const kInit = kTextGameStart;
const char* const kIdle = kTextGameIdle;

std::vector<std::string> Sound(const GameFolder::Run& run) { return TraceTexts(run.trace, "snd"); }

// The frame of the first trace line of `target` with `text` after the first line with `after`
// (from the start when empty); -1 when there is none.
int64_t FrameOf(const GameFolder::Run& run, const std::string& target, const std::string& text,
                const std::string& after = "") {
    size_t i = 0;
    if (!after.empty())
        while (i < run.trace.size() && run.trace[i++].text != after) {
        }
    for (; i < run.trace.size(); ++i)
        if (run.trace[i].target == target && run.trace[i].text == text) return run.trace[i].frame;
    return -1;
}

// `wanted` appear in the sound trace in this order, with nothing else between them.
void ExpectRun(const GameFolder::Run& run, const std::vector<std::string>& wanted) {
    const std::vector<std::string> snd = Sound(run);
    auto at = std::search(snd.begin(), snd.end(), wanted.begin(), wanted.end());
    EXPECT_NE(at, snd.end()) << "missing in order: " << wanted.front();
}

class VoiceE2E : public ::testing::Test {
  protected:
    void SetUp() override { game_.WriteVersion(); }
    void Voice(const char* file, double seconds) {
        ASSERT_TRUE(WriteBytes(game_.path(file),
                               WavConstant(48000, 1, uint32_t(48000 * seconds), 0.1)));
    }
    GameFolder::Run Play(const std::string& body, const std::string& clicks, int frames) {
        std::string output;
        EXPECT_TRUE(game_.Assemble(kInit + body + kIdle, &output)) << output;
        const std::string input = game_.root() + "/input.txt";
        WriteText(input, clicks);
        return game_.Start({"--frames", std::to_string(frames), "--input", input});
    }
    GameFolder game_{"VoiceE2E"};
};

// Auto volume at 50 % of 80: the music category drops to 4000 before the voice starts, and from
// the frame the ended voice is released the full 8000 comes back, every frame.
TEST_F(VoiceE2E, AVoiceLowersTheMusicUntilItEnds) {
    Voice("V1.wav", 0.2);
    GameFolder::Run run = Play(R"(
    call bgm_set_volume 80
    call bgm_set_auto_volume 1, 50
    call mute_bgm_auto_volume 0
    call text_wa file("V1"), "Aya", "One"
)", "", 30);
    ASSERT_EQ(run.status, 0) << run.output;
    ExpectRun(run, {"KivSoundLoad V1.ogg, 1, 0 = 0", "KivSoundLoad V1.wav, 1, 0 = 1",
                    "KivSoundSetVolumeChannel 1, 10000", "KivSoundSetVolume 4000, 3",
                    "KivSoundPlay 1, 0"});
    for (const std::string& t : TraceTexts(run.trace, "0")) ADD_FAILURE() << t;
    const int64_t released = FrameOf(run, "snd", "KivSoundRelease 1");
    ASSERT_GT(released, 1);
    std::vector<int64_t> restored;
    for (const TraceLine& line : run.trace)
        if (line.target == "snd" && line.text == "KivSoundSetVolume 8000, 3" &&
            line.frame >= released)
            restored.push_back(line.frame);
    ASSERT_GE(restored.size(), 5u);
    EXPECT_EQ(restored.front(), released);
    for (size_t i = 1; i < restored.size(); ++i)  // once in every later frame
        EXPECT_EQ(restored[i], restored[i - 1] + 1);
    EXPECT_EQ(restored.back(), run.trace.back().frame);
}

// The asynchronous road: the line's command starts the load and holds the script; the work thread
// loads between frames; the next frame's script step finds it done, starts the voice and shows
// the line, which then waits for its click as any line does.
TEST_F(VoiceE2E, TheAsynchronousRoadLoadsTheVoiceOnTheWorkThread) {
    Voice("V1.wav", 0.5);
    GameFolder::Run run = Play(R"(
    call text_set_voice_async 1
    call text file("V1"), "Aya", "Loaded", 50
    call text_show 0
    call text file("NOPE"), "Aya", "Silent", 50
    call text_show 0
)", "20 click 5 5\n40 click 5 5\n", 60);
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(FrameOf(run, "10", "text : voice V1"), 2);
    EXPECT_EQ(FrameOf(run, "10", "text*  Loaded"), 2);
    EXPECT_EQ(FrameOf(run, "snd", "KivSoundPlay 1, 0"), 2);
    ExpectRun(run, {"KivSoundLoad V1.wav, 1, 0 = 1", "KivSoundSetVolumeChannel 1, 10000",
                    "KivSoundPlay 1, 0"});
    EXPECT_EQ(FrameOf(run, "10", "text_show 0", "text*  Loaded"), 21);
    // A voice that does not load gives the line without voice, in the frame after its command.
    EXPECT_EQ(FrameOf(run, "10", "text*  Silent"), 22);
    int voices = 0;
    for (const std::string& t : TraceTexts(run.trace, "10")) voices += t.rfind("text : voice", 0) == 0;
    EXPECT_EQ(voices, 1);
    for (const std::string& t : TraceTexts(run.trace, "0")) ADD_FAILURE() << t;
}

// A voice list on the asynchronous road: both of its files load on the work thread and start
// together in the next frame.
TEST_F(VoiceE2E, TheAsynchronousRoadLoadsAVoiceList) {
    Voice("V1.wav", 0.5);
    Voice("V2.wav", 0.5);
    std::vector<uint8_t> list(64, 0);
    std::memcpy(list.data(), "v1", 2);  // names are upper-cased on reading
    std::memcpy(list.data() + 32, "V2", 2);
    ASSERT_TRUE(WriteBytes(game_.path("PAIR.mix"), list));
    GameFolder::Run run = Play(R"(
    call text_set_voice_async 1
    call text file("PAIR"), "Aya", "Both", 0
)", "", 6);
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(FrameOf(run, "10", "text : voice PAIR"), 2);
    EXPECT_EQ(FrameOf(run, "snd", "KivSoundPlay 1, 0"), 2);
    EXPECT_EQ(FrameOf(run, "snd", "KivSoundPlay 2, 0"), 2);
    ExpectRun(run, {"KivSoundLoad V1.wav, 1, 0 = 1", "KivSoundSetVolumeChannel 1, 10000"});
    ExpectRun(run, {"KivSoundLoad V2.wav, 1, 0 = 2", "KivSoundSetVolumeChannel 2, 10000"});
}

// Without the protagonist's first voice file, lines drop every protagonist voice unread, on both
// roads; other voices play.
TEST_F(VoiceE2E, MissingProtagonistVoicesAreDroppedUnread) {
    Voice("VO_ORIVANDELK0002.wav", 0.2);
    Voice("V1.wav", 0.2);
    GameFolder::Run run = Play(R"(
    call text_wa file("VO_ORIVANDELK0002"), "Hero", "Me"
    call text_wa file("V1"), "Aya", "You"
    call text_set_voice_async 1
    call text_w file("VO_ORIVANDELK0002"), "Hero", "Me again", 0
)", "", 10);
    ASSERT_EQ(run.status, 0) << run.output;
    for (const std::string& t : Sound(run))
        EXPECT_EQ(t.find("VO_ORIVANDELK0002"), std::string::npos) << t;
    EXPECT_TRUE(TraceHas(run.trace, "10", "text : voice V1"));
    EXPECT_TRUE(TraceHas(run.trace, "10", "text*  Me again"));
}

// text_voice_play replays the shown line's voice on channel 0, looping when asked.
TEST_F(VoiceE2E, TextVoicePlayReplaysTheLinesVoice) {
    Voice("V1.wav", 0.2);
    GameFolder::Run run = Play(R"(
    call text_wa file("V1"), "Aya", "One"
    call text_voice_play 1
)", "", 5);
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_TRUE(TraceHas(run.trace, "10", "text_voice_play 1 : V1"));
    ExpectRun(run, {"KivSoundPlay 1, 0", "KivSoundRelease 1", "KivSoundLoad V1.ogg, 1, 0 = 0",
                    "KivSoundLoad V1.wav, 1, 0 = 2", "KivSoundSetVolumeChannel 2, 10000",
                    "KivSoundPlay 2, 1"});
}

// Voice cut: the click that ends a waiting line ends its voice at once; without it the voice
// plays on after the click.
TEST_F(VoiceE2E, VoiceCutEndsTheVoiceWithItsLine) {
    Voice("V1.wav", 2.0);
    for (int cut : {1, 0}) {
        SCOPED_TRACE(cut);
        GameFolder::Run run = Play(R"(
    call enable_voice_cut )" + std::to_string(cut) + R"(
    call text file("V1"), "Aya", "One", 0
    call text_show 0
)", "40 click 5 5\n", 50);
        ASSERT_EQ(run.status, 0) << run.output;
        EXPECT_EQ(FrameOf(run, "10", "text_show 0", "text  One"), 41);
        EXPECT_EQ(FrameOf(run, "snd", "KivSoundRelease 1"), cut ? 40 : 50);  // else at the exit
    }
}

// Auto mode holds a line while its voice can be heard; a muted voice holds it only for the
// line's hold time.
TEST_F(VoiceE2E, AutoModeWaitsForAnAudibleVoice) {
    Voice("V1.wav", 1.5);
    int64_t ended[2] = {-1, -1};
    for (int muted : {0, 1}) {
        SCOPED_TRACE(muted);
        GameFolder::Run run = Play(R"(
    call voice_mute )" + std::to_string(muted) + R"(
    call auto_set 1
    call text file("V1"), "Aya", "Hi", 0
    call text_show 0
)", "", 140);
        ASSERT_EQ(run.status, 0) << run.output;
        ended[muted] = FrameOf(run, "10", "text_show 0", "text  Hi");
        ASSERT_GT(ended[muted], 0);
    }
    EXPECT_LT(ended[1], 60);   // the hold time alone (text of two glyphs + 500 ms)
    EXPECT_GE(ended[0], 90);   // the 1.5 s voice
}

// Voice-call slots: a line whose voice begins with slot 1's prefix runs the slot's start label
// when the voice starts and its end label once the voice has ended, while the line waits; slot 0
// (another prefix, no start label) never runs its end label.
TEST_F(VoiceE2E, VoiceCallsRunTheirLabelsAroundALinesVoice) {
    Voice("B001.wav", 0.3);
    std::string output;
    // A label's code offset 0 means none: the labels come after the first jump.
    ASSERT_TRUE(game_.Assemble(R"(
.scratch v99
    jmp start
S:
    call is_voice_cut -> v5
    ret
E:
    call voice_get_volume -> v6
    ret
A:
    call bgm_get_volume -> v7
    ret
start:
    call text_init 24, 0, 0, 560, 100, 0, 0, 0
    call text_show 0
    call voice_call 0, file("A"), 0, @A
    call voice_call 1, file("B"), @S, @E
    call text file("B001"), "Bea", "Hello", 0
    call text_show 0
)" + std::string(kIdle), &output)) << output;
    WriteText(game_.root() + "/input.txt", "40 click 5 5\n");
    GameFolder::Run run = game_.Start({"--frames", "50", "--input", game_.root() + "/input.txt"});
    ASSERT_EQ(run.status, 0) << run.output;
    const int64_t started = FrameOf(run, "10", "text : voice B001");
    EXPECT_EQ(started, 1);
    EXPECT_EQ(FrameOf(run, "10", "[0]is_voice_cut"), 1);
    const int64_t released = FrameOf(run, "snd", "KivSoundRelease 1");
    ASSERT_GT(released, 1);
    EXPECT_EQ(FrameOf(run, "10", "[50] voice_get_volume"), released);
    EXPECT_EQ(FrameOf(run, "10", "[50] bgm_get_volume"), -1);
    EXPECT_EQ(FrameOf(run, "10", "text_show 0", "text  Hello"), 41);
    int ends = 0;
    for (const std::string& t : TraceTexts(run.trace, "10")) ends += t == "[50] voice_get_volume";
    EXPECT_EQ(ends, 1);
}

}  // namespace
