// The sound-effect commands, their wait, the frame and reset steps and the snapshot block.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "core/adv_bytes.h"
#include "core/adv_task.h"
#include "save/snapshot.h"
#include "story/sound_script_fixture.h"
#include "support/snapshot_block.h"

namespace {

using testsupport::TraceLine;
using testsupport::TraceTexts;

// Runs short scripts of sound-effect commands on a live machine and compares the channel records,
// the script variables and the trace lines with what is expected. A test writes its sound files,
// loads a script, runs it once and then moves time on with Frame, so a sound that ends during the
// mixing is already over when the script resumes. Reading the trace also empties it, in all its
// categories, so a test that needs several categories reads once and filters the copy. The
// snapshot tests add a second machine, into which a saved block is parsed before it reaches the
// live one.
class SeTest : public SoundScriptFixture {
  protected:
    std::string H(KivHandle h) { return std::to_string(h); }
    SeChannel& Ch(int i) { return m_->sound.se[i]; }
};

// The run command holds the second se_play back until the next frame. Frame(20) mixes past the end
// of the 10 ms file before the script goes on, so the sound found playing at the end comes from
// the second se_play.
TEST_F(SeTest, ALoadedEffectPlaysAgainAndStaysLoaded) {
    Sound("SE01.wav", 10);
    Load("    call se_load file(\"SE01\"), 3, 0\n"
         "    call se_play 3, 0, 0\n"
         "    call run 0, 0, 0\n"
         "    call se_play 3, 0, 0\n"
         "    end\n");
    AdvScriptRun(m_);
    const KivHandle h = Ch(3).hSound;
    ASSERT_NE(h, 0u);
    EXPECT_EQ(Ch(3).dwFlags, ADV_SE_LOADED);
    EXPECT_EQ(KivSoundPlayIs(h), 1);
    Frame(20);  // ended; the frame step keeps a loaded channel
    EXPECT_EQ(Ch(3).hSound, h);
    std::vector<std::string> snd = Texts("snd");
    // Nothing has read the trace before this, so the count covers both runs: one play from the
    // first and one from the frame. The same handle in both lines shows that the file was not
    // loaded again.
    EXPECT_EQ(std::count(snd.begin(), snd.end(), "KivSoundPlay " + H(h) + ", 0"), 2);
    EXPECT_EQ(KivSoundPlayIs(h), 1);
}

// se_play_ex with the wait flag holds the script until the effect has ended, then frees it.
TEST_F(SeTest, AWaitedEffectHoldsTheScriptUntilItEnds) {
    Sound("SE01.wav", 100);
    Load("    call se_play_ex -1, file(\"SE01\"), 2, 0, 0 -> v1\n"
         "    mov v2, 7\n"
         "    end\n");
    AdvScriptRun(m_);
    EXPECT_EQ(m_->nVar[1], 0);
    EXPECT_EQ(m_->sound.dwSeWait, 1u);
    EXPECT_EQ(m_->buttons.dwInvalidTime, 0xFFFFFFFFu);  // no button reacts while it waits
    const KivHandle h = Ch(0).hSound;
    Frame(50);
    EXPECT_EQ(m_->nVar[2], 0);
    EXPECT_EQ(Ch(0).hSound, h);
    Frame(50);  // ended: the wait releases it and stops this frame's run
    EXPECT_EQ(Ch(0).hSound, 0u);
    EXPECT_EQ(m_->sound.dwSeWait, 0u);
    EXPECT_EQ(m_->buttons.dwInvalidTime, 0u);
    EXPECT_EQ(m_->nVar[2], 0);
    Frame(16);
    EXPECT_EQ(m_->nVar[2], 7);
    // The held call has left no arguments behind for later commands to pop.
    EXPECT_EQ(m_->nArgDepth, 0);
}

// Mended: the wait of a loaded channel leaves its sound for the next se_play.
TEST_F(SeTest, AWaitOnALoadedChannelKeepsItsSound) {
    Sound("SE01.wav", 10);
    Load("    call se_load file(\"SE01\"), 2, 1\n"
         "    call se_play 2, 2, 0\n"
         "    call se_play 2, 0, 0\n"
         "    end\n");
    AdvScriptRun(m_);
    const KivHandle h = Ch(2).hSound;
    Frame(20);
    EXPECT_EQ(Ch(2).hSound, h);
    // Drops the lines of the load and the first play, so that the list below holds the second play
    // alone and a reload would show up.
    Trace();
    Frame(16);
    EXPECT_EQ(Texts("snd"), (std::vector<std::string>{"KivSoundPlay " + H(h) + ", 0"}));
    EXPECT_EQ(KivSoundPlayIs(h), 1);
}

// The channel is filled by hand, without se_load, so the test covers se_wait alone. The skip does
// not cut the effect: it starts a fade of 1000 and ends the wait at once, while the channel still
// holds its handle. As with a natural end, the script goes on one frame later.
TEST_F(SeTest, ClickOrSkipFadesAWaitedEffectOut) {
    Sound("SE01.wav", 1000);
    Load("    call se_wait 0\n"
         "    mov v2, 7\n"
         "    end\n");
    Ch(0).hSound = AdvSoundLoad("SE01", 5, nullptr);
    KivSoundPlay(Ch(0).hSound, 0);
    AdvScriptRun(m_);
    EXPECT_EQ(m_->sound.dwSeWait, 1u);
    Trace();
    // Set only after the first run, so that the skip meets a wait that is already under way.
    m_->bSkipSwitch = 1;
    Frame(16);
    EXPECT_EQ(Texts("snd"), (std::vector<std::string>{"KivSoundStopFade " + H(Ch(0).hSound) + ", 1000"}));
    EXPECT_EQ(m_->sound.dwSeWait, 0u);
    EXPECT_EQ(m_->nVar[2], 0);
    Frame(16);
    EXPECT_EQ(m_->nVar[2], 7);
}

// The two calls differ in flag 8, which lets an effect play although the skip switch is on.
// Without it nothing is loaded, the channel stays empty and the call still returns 0.
TEST_F(SeTest, OneShotsAreDroppedWhileSkippingUnlessMarked) {
    Sound("SE01.wav", 10);
    Load("    call se_play_ex -1, file(\"SE01\"), 0, 0, 0 -> v1\n"
         "    call se_play_ex 5, file(\"SE01\"), 8, 0, 0 -> v2\n"
         "    end\n");
    // Starts both results at -1, so that the 0 expected from the dropped call must have been
    // written by it.
    m_->nVar[1] = m_->nVar[2] = -1;
    m_->bSkipSwitch = 1;
    AdvScriptRun(m_);
    EXPECT_EQ(m_->nVar[1], 0);
    EXPECT_EQ(Ch(0).hSound, 0u);
    EXPECT_EQ(m_->nVar[2], 5);
    EXPECT_NE(Ch(5).hSound, 0u);
    // The dropped call leaves no line at all, not even a load attempt. For the other, kind 0 loads
    // into KIV category 5, and the .ogg try fails because only the .wav exists.
    EXPECT_EQ(Texts("snd"), (std::vector<std::string>{"KivSoundLoad SE01.ogg, 5, 0 = 0",
                                                      "KivSoundLoad SE01.wav, 5, 0 = " + H(Ch(5).hSound),
                                                      "KivSoundPlay " + H(Ch(5).hSound) + ", 0"}));
}

// Mended: while a scene skip runs, se_play sets no wait that the next command would trip over.
TEST_F(SeTest, SePlayWaitsForNothingWhileSkipping) {
    Load("    call se_play 0, 0xA, 0\n"
         "    call se_play_ex 1, file(\"SE01\"), 8, 0, 0 -> v1\n"
         "    end\n");
    m_->bSceneSkip = 1;
    m_->nVar[1] = -1;
    AdvScriptRun(m_);
    EXPECT_EQ(m_->nVar[1], 1);
    EXPECT_EQ(m_->nArgDepth, 0);
    EXPECT_EQ(m_->sound.dwSeWait, 0u);
    m_->bSceneSkip = 0;
}

// Flag 0x20 makes an effect take the pan left by se_set_pan. Index 0 with a range of 100 gives
// -100, which channel 4 takes; channel 5 asks with the same flag and gets 0, because the pending
// pan is used up by then.
TEST_F(SeTest, PendingPanIsTakenOnceAndRulesSetChannelLevels) {
    Sound("SE_AB01.wav", 10);
    m_->soundSettings.nAutoPanRange = 100;
    Load("    call set_se_info 0, file(\"SE_A\"), 30, 1\n"
         "    call set_se_info 1, file(\"SE_AB\"), 60, 1\n"
         "    call set_se_info 2, file(\"SE_B\"), 90, 1\n"
         "    call se_set_pan 0\n"
         "    call se_play_ex 4, file(\"SE_AB01\"), 0x20, 0, 1\n"
         "    call se_play_ex 5, file(\"SE_AB01\"), 0x20, 0, 2\n"
         "    end\n");
    AdvScriptRun(m_);
    const std::string a = H(Ch(4).hSound), b = H(Ch(5).hSound);
    std::vector<TraceLine> trace = Trace();
    // Rules match by prefix and are applied in index order, so SE_AB01 gets 30 * 100 from SE_A,
    // then 60 * 100 from SE_AB, and the later one stands. SE_B does not match. Pan and volume are
    // set before the play, so the effect starts at its proper level. Kinds 1 and 2 load into
    // categories 4 and 6.
    EXPECT_EQ(TraceTexts(trace, "snd"),
              (std::vector<std::string>{
                  "KivSoundLoad SE_AB01.ogg, 4, 0 = 0", "KivSoundLoad SE_AB01.wav, 4, 0 = " + a,
                  "KivSoundSetPanChannel " + a + ", -100", "KivSoundSetVolumeChannel " + a + ", 3000",
                  "KivSoundSetVolumeChannel " + a + ", 6000", "KivSoundPlay " + a + ", 0",
                  "KivSoundLoad SE_AB01.ogg, 6, 0 = 0", "KivSoundLoad SE_AB01.wav, 6, 0 = " + b,
                  "KivSoundSetPanChannel " + b + ", 0", "KivSoundSetVolumeChannel " + b + ", 3000",
                  "KivSoundSetVolumeChannel " + b + ", 6000", "KivSoundPlay " + b + ", 0"}));
    std::vector<std::string> history = TraceTexts(trace, "10");
    EXPECT_EQ(history[0], "set_se_info  0, SE_A, 30, 1");
    EXPECT_EQ(history[3], "se_set_pan  -100");
    EXPECT_EQ(history[4], "se_play_ex [4]ch  SE_AB01, 32, 0, 1");
    EXPECT_EQ(Ch(4).nPan, -100);
}

// Follows rule 1 through its life. Unused, it gives no volume, reports -1 as its state and refuses
// se_enable. set_se_ex_volume brings it into use, after which se_enable works, and set_se_info
// with empty releases it, so the last query gives -1 again.
TEST_F(SeTest, RuleCommandsAndTheirMessages) {
    Load("    call get_se_ex_volume 1 -> v1\n"
         "    call is_se_enable 1 -> v2\n"
         "    call se_enable 1, 0\n"
         "    call set_se_ex_volume 1, 40\n"
         "    call se_enable 1, 0\n"
         "    call get_se_ex_volume 1 -> v3\n"
         "    call is_se_enable 1 -> v4\n"
         "    call set_se_info 1, empty, 0, 0\n"
         "    call is_se_enable 1 -> v5\n"
         "    call set_se_info 4, empty, 0, 0\n"
         "    end\n");
    // A marker value: the refused get_se_ex_volume must leave its target variable as it was.
    m_->nVar[1] = 99;
    AdvScriptRun(m_);
    std::vector<TraceLine> trace = Trace();
    // An error line repeated within the run is written once, then counted at the run's end.
    EXPECT_EQ(TraceTexts(trace, "0"),
              (std::vector<std::string>{"initialize error : _se_enable [1]",
                                        "initialize error : se_enable [1]",
                                        "channel error : set_se_info[4]",
                                        "initialize error : se_enable [1] (3 times)"}));
    EXPECT_EQ(m_->nVar[1], 99);  // no result
    EXPECT_EQ(m_->nVar[2], -1);
    EXPECT_EQ(m_->nVar[3], 40);
    EXPECT_EQ(m_->nVar[4], 0);
    EXPECT_EQ(m_->nVar[5], -1);
    std::vector<std::string> history = TraceTexts(trace, "10");
    // A refused get_se_ex_volume or se_enable writes no history line, while is_se_enable writes
    // one even for an unused rule, with its -1. The texts are compared letter for letter, double
    // spaces and spelling included.
    EXPECT_EQ(history, (std::vector<std::string>{"[-1] is_se_enable 1", "set_se_ex_volume 1, 40",
                                                 "se_enable  1, 0", "[40] get_se_ex_volume 1",
                                                 "[0] is_se_enable 1", "set_se_info  relase",
                                                 "[-1] is_se_enable 1"}));
}

// Mended: numbers outside the records are refused after the pops, with nothing changed.
TEST_F(SeTest, ChannelsKindsAndRulesOutsideTheirRangesAreRefused) {
    struct Case {
        const char* call;
        const char* message;
    } cases[] = {
        {"se_load file(\"SE01\"), 16, 0", "channel error : se_load[16]"},
        {"se_load file(\"SE01\"), 0, 7", "channel error : se_load[7]"},
        {"se_play -1, 0, 0", "channel error : se_play[-1]"},
        {"se_play_ex -2, file(\"SE01\"), 0, 0, 0", "channel error : se_play_ex[-2]"},
        {"se_play_ex 0, file(\"SE01\"), 0, 0, -1", "channel error : se_play_ex[-1]"},
        {"se_stop 16, 0", "channel error : se_stop[16]"},
        {"se_unload 99", "channel error : se_unload[99]"},
        {"se_wait 16", "channel error : se_wait[16]"},
        {"se_set_volume 50, 3", "channel error : se_set_volume[3]"},
        {"se_get_volume 3", "channel error : se_get_volume[3]"},
        {"se_mute 1, 6", "channel error : se_mute[6]"},
        {"get_se_ex_volume 4", "channel error : get_se_ex_volume[4]"},
        {"set_se_ex_volume -1, 5", "channel error : set_se_ex_volume[-1]"},
        {"se_enable 4, 1", "channel error : se_enable[4]"},
        {"is_se_enable 4", "channel error : is_se_enable[4]"},
    };
    Sound("SE01.wav", 10);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.call);
        // Each call gets a result variable, so that the 99 set below shows whether a refused
        // command wrote a result.
        Load(std::string("    call ") + c.call + " -> v1\n    end\n");
        m_->nVar[1] = 99;
        // Starts each case from an empty argument stack, so that one case with a wrong depth does
        // not fail the ones after it.
        m_->nArgDepth = 0;
        SoundSettings before = m_->soundSettings;
        AdvScriptRun(m_);
        std::vector<TraceLine> trace = Trace();
        EXPECT_EQ(TraceTexts(trace, "0"), (std::vector<std::string>{c.message}));
        EXPECT_TRUE(TraceTexts(trace, "snd").empty());
        EXPECT_EQ(m_->nVar[1], 99);
        EXPECT_EQ(m_->nArgDepth, 0);
        // Compares the whole settings record, so a volume or mute written before the refusal would
        // be noticed whichever field it went to.
        EXPECT_EQ(std::memcmp(&before, &m_->soundSettings, sizeof before), 0);
        EXPECT_EQ(m_->sound.dwSeWait, 0u);
    }
}

// Three channels, three outcomes. Channel 0 came from se_load and only falls silent; channel 1 is
// a loop stopped with no fade and is freed at once; channel 2 is a loop stopped with a fade of 100
// and must keep its handle until the fade is over.
TEST_F(SeTest, StopsKeepLoadedChannelsAndFreeTheOthers) {
    Sound("SE01.wav", 1000);
    Load("    call se_load file(\"SE01\"), 0, 0\n"
         "    call se_play 0, 0, 0\n"
         "    call se_play_ex 1, file(\"SE01\"), 1, 0, 0\n"
         "    call se_play_ex 2, file(\"SE01\"), 1, 0, 0\n"
         "    call se_stop 0, 0\n"
         "    call se_stop 1, 0\n"
         "    call se_stop 2, 100\n"
         "    end\n");
    AdvScriptRun(m_);
    EXPECT_NE(Ch(0).hSound, 0u);
    EXPECT_EQ(KivSoundPlayIs(Ch(0).hSound), 0);
    EXPECT_EQ(Ch(1).hSound, 0u);  // released and cleared
    EXPECT_EQ(Ch(1).dwName, 0u);
    const KivHandle fading = Ch(2).hSound;
    EXPECT_EQ(Ch(2).dwFlags, 0u);  // its loop bit is cleared
    // No sound has been mixed since se_stop, so the fade has not advanced and the handle must
    // still be playing. Releasing it here would cut the fade off.
    EXPECT_EQ(KivSoundPlayIs(fading), 1);
    Trace();
    Frame(100);  // the fade has run: the frame step frees the channel
    EXPECT_EQ(Ch(2).hSound, 0u);
    EXPECT_EQ(Texts("snd"), (std::vector<std::string>{"KivSoundRelease " + H(fading)}));
    EXPECT_NE(Ch(0).hSound, 0u);
}

// Mended: se_play_ex on a channel that se_load filled releases the loaded sound it replaces.
TEST_F(SeTest, PlayExTakesOverALoadedChannelAndReleasesItsSound) {
    Sound("SE01.wav", 10);
    Load("    call se_play_ex 3, file(\"SE01\"), 0, 0, 0 -> v1\n"
         "    end\n");
    Ch(3).hSound = AdvSoundLoad("SE01", 5, nullptr);
    Ch(3).dwFlags = ADV_SE_LOADED;
    const KivHandle loaded = Ch(3).hSound;
    Trace();
    AdvScriptRun(m_);
    std::vector<TraceLine> trace = Trace();
    std::vector<std::string> snd = TraceTexts(trace, "snd");
    EXPECT_EQ(snd[0], "KivSoundRelease " + H(loaded));
    // The message says that the channel cannot be used at present, yet the command carries on and
    // takes it over.
    EXPECT_EQ(TraceTexts(trace, "10")[0],
              testsupport::U8(u8"[3]ch 指定したチャンネルは現在使用不可です [se_play_ex]"));
    EXPECT_NE(Ch(3).hSound, loaded);
    // The loaded mark goes with the old sound; the new effect is an ordinary one-shot, which is
    // freed when it ends.
    EXPECT_EQ(Ch(3).dwFlags, 0u);
}

// Mended: the reset ends a pending wait, so the first command after it runs with its arguments.
TEST_F(SeTest, TheResetClearsChannelsRulesPanAndTheWait) {
    Sound("SE01.wav", 1000);
    Load("    call set_se_ex_volume 0, 40\n"
         "    call se_set_pan 3\n"
         "    call se_load file(\"SE01\"), 4, 0\n"
         "    call se_play_ex -1, file(\"SE01\"), 2, 0, 0\n"
         "    end\n");
    // With a range of 0 the index would give pan 0, and the check for a cleared pan would pass
    // without a reset. With 100, index 3 leaves about -70 pending.
    m_->soundSettings.nAutoPanRange = 100;
    AdvScriptRun(m_);
    ASSERT_EQ(m_->sound.dwSeWait, 1u);
    AdvScriptReset(m_);
    EXPECT_EQ(m_->sound.dwSeWait, 0u);
    EXPECT_EQ(m_->sound.nSePendingPan, 0);
    EXPECT_EQ(m_->sound.seRule[0].bUsed, 0u);
    // Channel 4 is among these: the loaded mark keeps a sound through stops and frame steps, but
    // not through a reset.
    for (const SeChannel& ch : m_->sound.se) EXPECT_EQ(ch.hSound, 0u);
    EXPECT_EQ(m_->soundSettings.nAutoPanRange, 100);  // settings survive
}

// Mended: the debug view of the SE channels covers the 16 records and no more; the music's
// view covers its two.
TEST_F(SeTest, TheDebugViewsCoverTheChannels) {
    Load("    end\n");
    KivListRelease(m_->hEngineList);  // the start makes its own
    ASSERT_EQ(AdvScriptInit(m_), 0u);
    void* data = nullptr;
    uint32_t words = 0;
    ASSERT_TRUE(kiv::DebugGetData(14, &data, &words));
    EXPECT_EQ(data, static_cast<void*>(m_->sound.se));
    EXPECT_EQ(words, 0x100u);
    ASSERT_TRUE(kiv::DebugGetData(15, &data, &words));
    EXPECT_EQ(data, static_cast<void*>(m_->sound.bgm));
    EXPECT_EQ(words, 0x2Eu);
    AdvScriptRelease(m_);
}

// Adds the stage, a second machine in plain allocated memory on which no constructor runs. A block
// is parsed there first, so a refused one never touches the live machine. The stage is freed
// before the base class takes the live machine down.
class SeSnapshotTest : public SeTest {
  protected:
    void SetUp() override {
        SeTest::SetUp();
        staged_ = static_cast<ScriptMachine*>(KivMemoryAlloc(sizeof(ScriptMachine), 1));
        ASSERT_NE(staged_, nullptr);
    }
    void TearDown() override {
        KivMemoryFree(staged_);
        SeTest::TearDown();
    }
    std::vector<uint8_t> Save() {
        return testsupport::SaveBlock(*m_, AdvSeSnapshotSave);
    }
    // Parses into the stage; applies after a reset when it passes. The reason, or "".
    std::string Restore(const std::vector<uint8_t>& bytes) {
        return testsupport::RestoreBlock(m_, staged_, bytes, AdvSeSnapshotParse, AdvSeSnapshotApply);
    }
    ScriptMachine* staged_ = nullptr;
};

// Only looping and loaded channels are brought back. Channel 1 loops (0x21 is loop plus pending
// pan), channel 2 is a one-shot, channel 3 is loaded but silent, and channel 5 is made to loop a
// name that has no sound file.
TEST_F(SeSnapshotTest, LoopingAndLoadedEffectsComeBack) {
    Sound("SE01.wav", 1000);
    Sound("SE02.wav", 1000);
    m_->soundSettings.nAutoPanRange = 100;
    Load("    call set_se_info 2, file(\"SE0\"), 25, 1\n"
         "    call se_set_pan 0\n"
         "    call se_play_ex 1, file(\"SE01\"), 0x21, 0, 2\n"
         "    call se_play_ex 2, file(\"SE02\"), 0, 0, 0\n"
         "    call se_load file(\"SE02\"), 3, 1\n"
         "    call se_play_ex 4, file(\"SE03\"), 1, 0, 0\n"
         "    call se_set_pan 20\n"
         "    end\n");
    AdvScriptRun(m_);
    Ch(4).dwName = 0;  // File.dat has SE01..SE03: a looping name that is gone
    Ch(5) = Ch(2);
    Ch(5).dwName = uint32_t(AdvFileListFind(&m_->data, "SE03"));
    Ch(5).dwFlags = ADV_SE_LOOP;
    // The record was copied from channel 2, handle included. Clearing the handle keeps two
    // channels from owning, and later releasing, the same sound.
    Ch(5).hSound = 0;
    std::vector<uint8_t> bytes = Save();
    ASSERT_EQ(bytes.size(), size_t(ADV_SE_SNAPSHOT_BYTES));
    Trace();

    ASSERT_EQ(Restore(bytes), "");
    std::vector<TraceLine> trace = Trace();
    EXPECT_EQ(m_->sound.nSePendingPan, 100);
    EXPECT_EQ(m_->sound.seRule[2].dwVolume, 25u);
    EXPECT_EQ(Ch(2).hSound, 0u);  // a one-shot is not restored
    const std::string a = H(Ch(1).hSound), b = H(Ch(3).hSound);
    std::vector<std::string> snd = TraceTexts(trace, "snd");
    ASSERT_GE(snd.size(), 10u);
    // Only the last ten lines count, because the reset's own calls come before them. The reset
    // cleared the rules, so the 2500 lines show that they are restored before the channels. The
    // loop returns with a fade of 2000, and channel 4, without a name, adds no line between
    // channels 3 and 5.
    EXPECT_EQ(std::vector<std::string>(snd.end() - 10, snd.end()),
              (std::vector<std::string>{
                  "KivSoundLoad SE01.ogg, 6, 0 = 0", "KivSoundLoad SE01.wav, 6, 0 = " + a,
                  "KivSoundSetVolumeChannel " + a + ", 2500", "KivSoundPlayFade " + a + ", 1, 2000",
                  "KivSoundSetPanChannel " + a + ", -100", "KivSoundLoad SE02.ogg, 4, 0 = 0",
                  "KivSoundLoad SE02.wav, 4, 0 = " + b, "KivSoundSetVolumeChannel " + b + ", 2500",
                  "KivSoundLoad SE03.ogg, 5, 0 = 0", "KivSoundLoad SE03.wav, 5, 0 = 0"}));
    EXPECT_EQ(KivSoundPlayIs(Ch(3).hSound), 0);  // loaded, not started
    EXPECT_EQ(Ch(5).hSound, 0u);
    // The missing file is reported twice, by the loader and then by the restore, and the restore
    // still counts as passed.
    EXPECT_EQ(TraceTexts(trace, "0"),
              (std::vector<std::string>{"sound load error [SE03]", "load error : SE03"}));
}

// Each case spoils one field of a good block and expects the reason for it, with nothing applied.
TEST_F(SeSnapshotTest, DamagedBlocksAreRefusedWhole) {
    Load("    end\n");
    m_->sound.seRule[0].bUsed = 1;
    std::strcpy(m_->sound.seRule[0].szPrefix, "SE");
    const std::vector<uint8_t> good = Save();
    // A block starts with 4 bytes, then four rules of 44 bytes, then the channels at 64 bytes
    // each, so the channels begin at 180. The kind of channel 7, for example, lies at 180 + 448 +
    // 12 = 640.
    const size_t channels = 4 + 4 * 44;
    struct Case {
        const char* reason;
        size_t at;
        uint8_t value;
        size_t length;  // bytes set to value
    } cases[] = {
        {"sound-effect kind", channels + 7 * 64 + 12, 7, 1},
        {"sound-effect name", channels + 2 * 64 + 4, 9, 1},  // "File.dat" has one name
        {"sound-effect name not terminated", channels + 5 * 64 + 32, 'A', 32},
        {"rule prefix not terminated", 4 + 3 * 44 + 12, 'A', 32},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reason);
        std::vector<uint8_t> bytes = good;
        std::memset(bytes.data() + c.at, c.value, c.length);
        // A reset would turn this into 0 and an apply would load the saved value, so a surviving
        // 77 shows that neither took place.
        m_->sound.nSePendingPan = 77;
        EXPECT_EQ(Restore(bytes), c.reason);
        EXPECT_EQ(m_->sound.nSePendingPan, 77);  // nothing applied
    }
    std::vector<uint8_t> cut(good.begin(), good.end() - 1);
    EXPECT_EQ(Restore(cut), "cut short");
    // The undamaged block must pass, which shows that the refusals above came from the damage
    // alone.
    EXPECT_EQ(Restore(good), "");
    EXPECT_STREQ(m_->sound.seRule[0].szPrefix, "SE");
}

}  // namespace
