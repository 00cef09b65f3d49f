// The music commands, ramps, auto volume, the frame step and the music snapshot block.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "core/adv_bytes.h"
#include "save/snapshot.h"
#include "story/bgm.h"
#include "story/sound_script_fixture.h"
#include "support/snapshot_block.h"

namespace {

using testsupport::TraceLine;
using testsupport::TraceTexts;

class BgmTest : public SoundScriptFixture {
  protected:
    // The music is released while the machine still exists. The frame clock is shared by the whole
    // process, so it goes back to 0 for the next test.
    void TearDown() override {
        AdvBgmRelease(m_);
        kiv::ClockSetFrame(0);
        SoundScriptFixture::TearDown();
    }
    BgmChannel& Ch(int i) { return m_->sound.bgm[i]; }
    std::string H(KivHandle h) { return std::to_string(h); }
    // The clock at `ms` (frames of 1000 / 60 ms; exact for multiples of 50).
    void At(uint32_t ms) { kiv::ClockSetFrame(ms * 60 / 1000); }
};

TEST_F(BgmTest, FadesLastFourTimesAndASixteenthWhileSkipping) {
    Sound("M1.wav", 3000);
    Load("    call bgm_play 0, file(\"M1\"), 5, 500, 0, 0, 0\n"
         "    end\n");
    AdvScriptRun(m_);
    const std::string h = H(Ch(0).hSound);
    std::vector<std::string> snd = Texts("snd");
    // The script asks for 500 and the fade gets 500 * 4 = 2000.
    EXPECT_EQ(snd.back(), "KivSoundPlayFade " + h + ", 1, 2000");
    Load("    call bgm_stop 0, 1600\n    end\n");
    // While skipping, the stop's 1600 becomes 1600 / 16 = 100 and is not multiplied by four.
    m_->bSkipSwitch = 1;
    AdvScriptRun(m_);
    std::vector<TraceLine> trace = Trace();
    EXPECT_EQ(TraceTexts(trace, "snd"), (std::vector<std::string>{"KivSoundStopFade " + h + ", 100"}));
    EXPECT_EQ(TraceTexts(trace, "10"), (std::vector<std::string>{"bgm_stop  0, 100"}));
    // The name is cleared at once, but the handle stays until the fade is over.
    EXPECT_EQ(Ch(0).dwName, 0u);
    EXPECT_EQ(Ch(0).hSound, KivHandle(std::stoul(h)));  // freed by the frame step after the fade
}

TEST_F(BgmTest, RampsFoldWhatHasPassedAndNoMore) {
    Sound("M1.wav", 100);
    Ch(0).hSound = AdvSoundLoad("M1", 3, nullptr);
    Ch(0).nVolume = 100;
    At(0);
    // The ramp goes from 100 to 0. Half of it has passed at 500, so the next call first sets the
    // volume to 50 and then stores 40 - 50 = -10 as the new change.
    AdvBgmVolumeRampStart(&Ch(0), 0, 1000);
    At(500);
    AdvBgmVolumeRampStart(&Ch(0), 40, 1000);  // from about 50
    EXPECT_EQ(Ch(0).nVolume, 50);
    EXPECT_EQ(Ch(0).nRampDelta, -10);
    // Mended: long after its end, a ramp that was never stepped folds its whole delta only.
    At(10000);
    // The ramp to 40 has ended by now; a length of 0 sets the target directly and leaves no ramp
    // running.
    AdvBgmVolumeRampStart(&Ch(0), 100, 0);
    EXPECT_EQ(Ch(0).nVolume, 100);
    EXPECT_EQ(Ch(0).dwFlags & ADV_BGM_RAMP, 0u);
    // A ramp built by hand, ten times its length ago. Without a limit it would fold to 100 - 1000
    // = -900; the limit stops it at 0, so the next change is 60.
    Ch(0).dwFlags = ADV_BGM_RAMP;
    Ch(0).nVolume = 100, Ch(0).nRampDelta = -100, Ch(0).dwRampLength = 1000, Ch(0).dwRampStart = 0;
    AdvBgmVolumeRampStart(&Ch(0), 60, 1000);
    EXPECT_EQ(Ch(0).nVolume, 0);
    EXPECT_EQ(Ch(0).nRampDelta, 60);
}

TEST_F(BgmTest, AutoVolumeLowersSilencesAndRestores) {
    SoundSettings& s = m_->soundSettings;
    s.volume.dwBgm = 8000;
    AdvBgmAutoVolume(m_, 1);  // off: nothing
    Load("    call bgm_set_auto_volume 1, 50\n"
         "    call mute_bgm_auto_volume 0\n"
         "    end\n");
    AdvScriptRun(m_);
    // 50 percent of 8000 gives 4000. The same call with bBgmAutoVolumeActive cleared gives 0, and
    // turning the lowering off brings back 8000. Once bBgm is 0, the last two steps both set 0.
    AdvBgmAutoVolume(m_, 1);
    s.bBgmAutoVolumeActive = 0;
    AdvBgmAutoVolume(m_, 1);
    AdvBgmAutoVolume(m_, 0);
    s.volume.bBgm = 0;
    AdvBgmAutoVolume(m_, 0);
    Load("    call bgm_set_auto_volume 0, 50\n    end\n");
    AdvScriptRun(m_);
    EXPECT_EQ(Texts("snd"), (std::vector<std::string>{
                                "KivSoundSetVolume 4000, 3", "KivSoundSetVolume 0, 3",
                                "KivSoundSetVolume 8000, 3", "KivSoundSetVolume 0, 3",
                                "KivSoundSetVolume 0, 3"}));  // muted stays muted
}

// Mended: every command checks its channel.
TEST_F(BgmTest, ChannelsOutsideTheirRangeAreRefused) {
    // The channels are 0 and 1. For bgm_pause -1 is a valid value meaning all, as the next test
    // shows, so it is tried with 2 alone.
    for (const char* call :
         {"bgm_play 2, empty, 0, 0, 0, 0, 0", "bgm_stop 2, 0", "bgm_stop -2, 0",
          "bgm_set_volume_users -1, 0, 0", "bgm_pause 2, 1, 0", "get_bgm_filename 2",
          "get_bgm_filename -1", "bgm_load -1, empty, 0, 0, 0", "bgm_play2 2, 0, 0"}) {
        SCOPED_TRACE(call);
        Load(std::string("    call ") + call + " -> v1\n    end\n");
        // The 99 shows that a refused command stores no result, and the depth of 0 afterwards that
        // its arguments do not stay behind.
        m_->nVar[1] = 99;
        m_->nArgDepth = 0;
        AdvScriptRun(m_);
        std::vector<std::string> errors = Texts("0");
        ASSERT_EQ(errors.size(), 2u);
        EXPECT_EQ(errors[0].rfind("sound ch entry error [", 0), 0u);
        EXPECT_NE(errors[1].find("code = [0x0004"), std::string::npos);  // the internal error
        EXPECT_EQ(m_->nVar[1], 99);
        EXPECT_EQ(m_->nArgDepth, 0);
    }
}

// Mended: pausing with -1 drops the previous music whole, so no save brings it back.
TEST_F(BgmTest, PauseAllDropsThePreviousMusic) {
    Sound("M1.wav", 3000);
    Sound("M2.wav", 3000);
    Load("    call bgm_play 1, file(\"M1\"), 1, 0, 0, 0, 0\n"
         "    call bgm_play 0, file(\"M2\"), 1, 0, 0, 0, 0\n"
         "    call bgm_pause -1, 1, 100\n"
         "    call bgm_pause 0, 1, 100\n"
         "    end\n");
    AdvScriptRun(m_);
    // Channel 1 holds the previous music and loses both handle and name, while channel 0 is paused
    // and stays loaded.
    EXPECT_EQ(Ch(1).hSound, 0u);
    EXPECT_EQ(Ch(1).dwName, 0u);
    EXPECT_EQ(Ch(0).dwFlags & ADV_BGM_PAUSED, ADV_BGM_PAUSED);
    std::vector<std::string> snd = Texts("snd");
    EXPECT_EQ(std::count_if(snd.begin(), snd.end(),
                            [](const std::string& t) { return t.rfind("KivSoundPause", 0) == 0; }),
              1);  // the second pause finds it paused already
}

TEST_F(BgmTest, SavesKeepRampEndsAndDropFadingMusic) {
    Sound("M1.wav", 3000);
    Sound("M2.wav", 3000);
    Load("    .file \"A\"\n"  // operand 0 means no music: the first record is a name never played
         "    call bgm_play 0, file(\"M1\"), 1, 0, 0, 0, 0\n"
         "    call bgm_set_volume_users 0, 30, 1000\n"
         "    call bgm_play 1, file(\"M2\"), 1, 0, 0, 0, 0\n"
         "    call bgm_stop 1, 500\n"
         "    end\n");
    AdvScriptRun(m_);
    std::vector<uint8_t> bytes;
    ByteWriter w(&bytes);
    AdvBgmSnapshotSave(*m_, w);
    ASSERT_EQ(bytes.size(), size_t(ADV_BGM_SNAPSHOT_BYTES));
    // The flags stand 8 bytes into a channel's part, with the volume right after them. The ramp is
    // saved as if finished, so loading does not start it again.
    ByteReader r(bytes.data(), bytes.size());
    r.Skip(8);
    EXPECT_EQ(r.U32(), ADV_BGM_LOOP);  // no ramp bits
    EXPECT_EQ(r.I32(), 30);            // the ramp's end
    // Channel 1 starts at byte 92. Its music was still fading out, yet it is written as zeros, the
    // same as no music.
    EXPECT_TRUE(std::all_of(bytes.begin() + 92, bytes.end(), [](uint8_t b) { return b == 0; }));
}

class BgmSnapshotTest : public BgmTest {
  protected:
    void SetUp() override {
        BgmTest::SetUp();
        staged_ = static_cast<ScriptMachine*>(KivMemoryAlloc(sizeof(ScriptMachine), 1));
        ASSERT_NE(staged_, nullptr);
    }
    void TearDown() override {
        KivMemoryFree(staged_);
        BgmTest::TearDown();
    }
    // Parses the bytes into staged_, applies them to m_ when they are accepted, and returns the
    // reason for a refusal, or an empty string on success.
    std::string Restore(const std::vector<uint8_t>& bytes) {
        return testsupport::RestoreBlock(m_, staged_, bytes, AdvBgmSnapshotParse, AdvBgmSnapshotApply);
    }
    ScriptMachine* staged_ = nullptr;
};

TEST_F(BgmSnapshotTest, MusicComesBackLoopingWithA3000MsFadeIn) {
    Sound("M1.wav", 3000);
    Load("    .file \"A\"\n"
         "    call bgm_play 0, file(\"M1\"), 0, 0, 0, 0, 0\n"
         "    call bgm_pause 0, 1, 0\n"
         "    call bgm_load 1, file(\"M2\"), 1, 2, 3\n"
         "    end\n");
    AdvScriptRun(m_);
    // The volume is saved in percent and comes back as 70 * 100 = 7000 on the sound.
    Ch(0).nVolume = 70;
    std::vector<uint8_t> bytes;
    ByteWriter w(&bytes);
    AdvBgmSnapshotSave(*m_, w);
    // Empties the trace, so that what is read later comes from the restore.
    Trace();
    ASSERT_EQ(Restore(bytes), "");
    std::vector<TraceLine> trace = Trace();
    const std::string h = H(Ch(0).hSound);
    std::vector<std::string> snd = TraceTexts(trace, "snd");
    // The check keeps end() - 8 inside the vector. In the expected lines each name is tried as
    // .ogg and then as .wav, a result of 0 being a failed load. M2 has no file, yet M1 still
    // starts after it.
    ASSERT_GE(snd.size(), 8u);
    EXPECT_EQ(std::vector<std::string>(snd.end() - 8, snd.end()),
              (std::vector<std::string>{
                  "KivSoundSetVolume 5000, 3", "KivSoundLoad M1.ogg, 3, {0, 0, 0, 0} = 0",
                  "KivSoundLoad M1.wav, 3, {0, 0, 0, 0} = " + h, "KivSoundPause " + h + ", 0, 0",
                  "KivSoundSetVolumeChannel " + h + ", 7000", "KivSoundLoad M2.ogg, 3, {1, 1, 2, 3} = 0",
                  "KivSoundLoad M2.wav, 3, {1, 1, 2, 3} = 0", "KivSoundPlayFade " + h + ", 1, 3000"}));
    EXPECT_EQ(Ch(0).dwFlags & ADV_BGM_PAUSED, 0u);  // mended: resumed, no longer paused
    EXPECT_EQ(TraceTexts(trace, "0"),
              (std::vector<std::string>{"sound load error [M2]", "bgm load error [M2]"}));
}

TEST_F(BgmSnapshotTest, DamagedBlocksAreRefused) {
    Load("    end\n");
    std::vector<uint8_t> good(ADV_BGM_SNAPSHOT_BYTES, 0);
    std::vector<uint8_t> badName = good;
    // This is the name number in the second channel's part, which starts at byte 92.
    badName[92 + 4] = 5;  // "File.dat" is empty
    std::vector<uint8_t> unterminated = good;
    // The first channel's 32-byte name is filled to its end, leaving no room for a terminator.
    std::memset(unterminated.data() + 32, 'A', 32);
    EXPECT_EQ(Restore(badName), "music name");
    EXPECT_EQ(Restore(unterminated), "music name not terminated");
    EXPECT_EQ(Restore(std::vector<uint8_t>(good.begin(), good.end() - 4)), "cut short");
    // A block of zeros is valid: it means that neither channel has music.
    EXPECT_EQ(Restore(good), "");
}

}  // namespace
