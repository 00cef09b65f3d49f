// The voice commands: voice_play and voice_wait holding the script, the per-character table,
// autopan, background voices, the call hooks, the voice speed, and the refused ranges.
#include <cstring>
#include <string>
#include <vector>

#include "core/adv_string.h"
#include "core/adv_task.h"
#include "graphics/sprite_node.h"
#include "story/sound_script_fixture.h"
#include "story/voice.h"

namespace {

using testsupport::TraceLine;
using testsupport::TraceTexts;

// Runs short assembled scripts on the machine m_ and checks what the voice commands leave in the
// script variables, in the sound state and in the trace. Trace kind "10" echoes accepted commands,
// "0" and "16" carry refusals, and "snd" lists the calls made to the sound library. Reading the
// trace, through Trace() or Texts(), empties it for every kind at once, so a test that needs two
// kinds of one run takes Trace() once and filters it with TraceTexts. A bare Trace() call drops
// what the setup produced. Loading a new script keeps m_, so later scripts in a test work on the
// channels earlier ones filled.
class VoiceCommandsTest : public VoiceScriptFixture {
  protected:
    // The script runs one frame: the mixer, the script, the voice frame step.
    void VoiceFrame(uint32_t ms) {
        Frame(ms);
        // The voice step frees voices that have ended, so it comes after the mixer has moved them
        // on and the script has had its turn.
        AdvVoiceFrame(m_);
    }
    // Handles are given out at load time, so expected trace lines are built from the live value.
    std::string H(KivHandle h) { return std::to_string(h); }
};

// In the flags argument 1 loops the voice and 2 holds the script until it ends. Channel -1 asks
// for a free channel: 0 and 1 are busy with looping voices, so VO_C lands in 2.
TEST_F(VoiceCommandsTest, VoicePlayTakesTheFirstFreeChannelAndHoldsTheScriptUntilItEnds) {
    Sound("VO_A.wav", 200);
    Sound("VO_B.wav", 200);
    Sound("VO_C.wav", 50);
    Load("    call voice_play 0, file(\"VO_A\"), 1, 0 -> v1\n"
         "    call voice_play 1, file(\"VO_B\"), 1, 0 -> v2\n"
         "    call voice_play -1, file(\"VO_C\"), 2, 0 -> v3\n"
         "    call is_voice_play -> v4\n"
         "    end\n");
    // 99 is a value none of these commands would store, so finding it again proves that
    // is_voice_play has not run yet.
    m_->nVar[4] = 99;
    AdvScriptRun(m_);
    EXPECT_EQ(m_->nVar[1], 0);
    EXPECT_EQ(m_->nVar[2], 1);
    EXPECT_EQ(m_->nVar[3], 2);
    EXPECT_EQ(m_->nVar[4], 99);  // held on the waiting voice_play
    // The wait mask has one bit per channel: channel 2 gives 1 << 2 = 4. The looping voices set no
    // bit, as their flags lack 2.
    EXPECT_EQ(m_->sound.dwVoiceWait, 1u << 2);
    // The echo shows the channel that was chosen, 2, and not the -1 the script wrote.
    EXPECT_EQ(Texts("10"), (std::vector<std::string>{"voice_play  0, VO_A, 1, 0",
                                                     "voice_play  1, VO_B, 1, 0",
                                                     "voice_play  2, VO_C, 2, 0"}));
    // 17 ms of the 50 ms voice have been mixed, so the hold must still be on. The next frame
    // brings the total to 67 ms, past its end.
    VoiceFrame(17);
    EXPECT_EQ(m_->nVar[4], 99);
    VoiceFrame(50);  // channel 2 has ended: the next run of the command lets the script go
    VoiceFrame(17);
    EXPECT_EQ(m_->nVar[4], 1);  // the looping voices of 0 and 1 still play
    EXPECT_EQ(m_->sound.dwVoiceWait, 0u);
    EXPECT_EQ(m_->sound.voice[2].hSound, 0u);
}

// Three ways through voice_play: an empty name returns 0, a skipped voice returns its channel as
// if it had played, and flag 8 gets past the skip. Each still writes its result, so the script
// goes on.
TEST_F(VoiceCommandsTest, EmptyNamesAndSkippedVoices) {
    Sound("VO_A.wav", 100);
    Load("    call voice_play 3, empty, 0, 0 -> v1\n"
         "    call voice_play 3, file(\"VO_A\"), 2, 0 -> v2\n"
         "    call voice_play 4, file(\"VO_A\"), 8, 0 -> v3\n"
         "    end\n");
    m_->nVar[1] = 99;
    // With skipping on, the second call must not set a wait although it carries flag 2; otherwise
    // the third call would not be reached in this single run.
    m_->bSkipSwitch = 1;
    AdvScriptRun(m_);
    // The 99 is overwritten: an empty name is an accepted call with result 0, unlike a refused
    // channel, which leaves the variable alone.
    EXPECT_EQ(m_->nVar[1], 0);
    EXPECT_EQ(m_->nVar[2], 3);
    EXPECT_EQ(m_->nVar[3], 4);
    EXPECT_EQ(Texts("10"), (std::vector<std::string>{"no name : voice_play  3, , 0, 0",
                                                     "skip : voice_play  3, VO_A, 2, 0",
                                                     "voice_play  4, VO_A, 8, 0"}));
    EXPECT_EQ(m_->sound.voice[3].hSound, 0u);
    EXPECT_NE(m_->sound.voice[4].hSound, 0u);  // flag 8 plays through the skip
}

TEST_F(VoiceCommandsTest, VoiceWaitHoldsUnlessSkippingAndVoiceStopEndsTheWait) {
    Sound("VO_A.wav", 1000);
    Load("    call voice_wait -1\n"
         "    call voice_get_volume -> v1\n"
         "    end\n");
    // Scene skip drops the wait: no bit is set and the script reaches voice_get_volume in the same
    // run.
    m_->bSceneSkip = 1;
    m_->nVar[1] = 99;
    AdvScriptRun(m_);
    EXPECT_EQ(m_->sound.dwVoiceWait, 0u);
    EXPECT_EQ(m_->nVar[1], 50);
    EXPECT_EQ(Texts("10"), (std::vector<std::string>{"voice_wait -1", "[50] voice_get_volume"}));

    Load("    call voice_play 1, file(\"VO_A\"), 0, 0 -> v1\n"
         "    call voice_wait 1\n"
         "    call voice_get_volume -> v2\n"
         "    end\n");
    m_->bSceneSkip = 0;
    // The marker again: v2 keeps 99 for as long as voice_wait holds the script in front of
    // voice_get_volume.
    m_->nVar[2] = 99;
    AdvScriptRun(m_);
    EXPECT_EQ(m_->sound.dwVoiceWait, 1u << 1);
    EXPECT_EQ(m_->buttons.dwInvalidTime, 0xFFFFFFFFu);  // no button reacts while it waits
    VoiceFrame(17);
    EXPECT_EQ(m_->nVar[2], 99);
    // voice_stop on a muted voice category stops at once and clears the wait bit.
    const KivHandle h = m_->sound.voice[1].hSound;
    // An enabled entry would lead to a fade, so the immediate stop below can only come from the
    // voice category being off.
    m_->soundSettings.voiceInfo[1].bEnable = 1;
    m_->soundSettings.volume.bVoice = 0;
    Trace();
    Load("    call voice_stop 1, 500\n    end\n");
    AdvScriptRun(m_);
    std::vector<TraceLine> trace = Trace();
    // The echo shows the fade time in effect: the 500 from the script has become 0.
    EXPECT_EQ(TraceTexts(trace, "10"), (std::vector<std::string>{"voice_stop  1, 0"}));
    EXPECT_EQ(TraceTexts(trace, "snd"), (std::vector<std::string>{"KivSoundStop " + H(h)}));
    EXPECT_EQ(m_->sound.dwVoiceWait, 0u);
}

// One voice_stop over both channels takes two paths. The table entry with the channel's own index
// decides: entry 0 is enabled, so channel 0 fades over 300 ms, and entry 1 is disabled, so channel
// 1 stops outright.
TEST_F(VoiceCommandsTest, VoiceStopFadesWhereTheChannelsEntryIsEnabled) {
    Sound("VO_A.wav", 1000);
    Load("    call voice_play 0, file(\"VO_A\"), 0, 0 -> v1\n"
         "    call voice_play 1, file(\"VO_A\"), 0, 0 -> v1\n"
         "    end\n");
    AdvScriptRun(m_);
    m_->soundSettings.voiceInfo[0].bEnable = 1;
    m_->soundSettings.voiceInfo[1].bEnable = 0;
    Trace();
    Load("    call voice_stop -1, 300\n    end\n");
    AdvScriptRun(m_);
    std::vector<TraceLine> trace = Trace();
    EXPECT_EQ(TraceTexts(trace, "snd"),
              (std::vector<std::string>{"KivSoundStopFade " + H(m_->sound.voice[0].hSound) + ", 300",
                                        "KivSoundStop " + H(m_->sound.voice[1].hSound)}));
    // The echo keeps 300 here, because the choice is made per channel and not by changing the time
    // for the whole command.
    EXPECT_EQ(TraceTexts(trace, "10"), (std::vector<std::string>{"voice_stop  -1, 300"}));
}

// Index -1 addresses the default entry and a file argument of -1 leaves the prefix as it is. An
// entry without a prefix counts as not initialised, so voice_enable and set_voice_ex_volume refuse
// it until set_voice_info has named it.
TEST_F(VoiceCommandsTest, ThePerCharacterTable) {
    Sound("VO_A.wav", 1000);
    SoundSettings& s = m_->soundSettings;
    // A prefix is put in first, so that a set_voice_info which wrote an empty one would be
    // noticed.
    AdvStrCopy(s.defaultVoiceInfo.szPrefix, sizeof s.defaultVoiceInfo.szPrefix, "KEEP");
    // The order matters: the two commands for entry 5 run once before set_voice_info, to be
    // refused, and again after it, while a VO_A voice is in channel 0 to receive the levels.
    Load("    call set_voice_info -1, -1, 80, 1\n"
         "    call voice_enable 5, 0, 1\n"
         "    call set_voice_ex_volume 5, 30, 1\n"
         "    call set_voice_info 5, file(\"VO_A\"), 60, 1\n"
         "    call voice_play 0, file(\"VO_A\"), 0, 0 -> v1\n"
         "    call set_voice_ex_volume 5, 30, 1\n"
         "    call voice_enable 5, 0, 1\n"
         "    call is_voice_enable 5 -> v2\n"
         "    call get_voice_ex_volume 5 -> v3\n"
         "    call voice_ex_volume_enable 1\n"
         "    end\n");
    m_->nVar[2] = 99;
    AdvScriptRun(m_);
    std::vector<TraceLine> trace = Trace();
    EXPECT_EQ(std::string(s.defaultVoiceInfo.szPrefix), "KEEP");
    EXPECT_EQ(s.defaultVoiceInfo.dwVolume, 80u);
    EXPECT_EQ(s.defaultVoiceInfo.bEnable, 1u);
    EXPECT_EQ(std::string(s.voiceInfo[5].szPrefix), "VO_A");
    EXPECT_EQ(m_->nVar[2], 0);
    // The script reads back percent, 30, while the sound library is sent hundredths of a percent,
    // 30 * 100 = 3000.
    EXPECT_EQ(m_->nVar[3], 30);
    EXPECT_EQ(s.bCharVolume, 1u);
    EXPECT_EQ(TraceTexts(trace, "0"), (std::vector<std::string>{"voice_enable not init : 5",
                                                                "set_voice_ex_volume not init : 5"}));
    EXPECT_EQ(TraceTexts(trace, "10"),
              (std::vector<std::string>{"set_voice_info  -1, KEEP, 80, 1",
                                        "set_voice_info  5, VO_A, 60, 1", "voice_play  0, VO_A, 0, 0",
                                        "set_voice_ex_volume 5, 30, 1", "voice_enable  5, 0, 1",
                                        "[0] is_voice_enable  5", "[30] get_voice_ex_volume 5"}));
    // Applied to every line voice that holds a sound: 30 % while enabled, then 0.
    const std::string h = H(m_->sound.voice[0].hSound);
    std::vector<std::string> levels;
    // Starting the voice sends a channel level as well, so the lines are gathered and only the
    // last two are compared.
    for (const std::string& line : TraceTexts(trace, "snd"))
        if (line.rfind("KivSoundSetVolumeChannel", 0) == 0) levels.push_back(line);
    // Without two entries the index size() - 2 would wrap around, so the test ends here instead.
    ASSERT_GE(levels.size(), 2u);
    EXPECT_EQ(levels[levels.size() - 2], "KivSoundSetVolumeChannel " + h + ", 3000");
    EXPECT_EQ(levels.back(), "KivSoundSetVolumeChannel " + h + ", 0");
}

TEST_F(VoiceCommandsTest, AutopanEntries) {
    std::string longName(40, 'N');
    // slot(3) in the script reads this text. Its 40 letters do not fit the 32-byte prefix of an
    // autopan entry.
    std::strcpy(m_->szSlot[3], longName.c_str());
    Load("    .scratch v200\n"
         "    call voice_autopan_initialize 40\n"
         "    call voice_autopan_enable 1\n"
         "    call is_voice_autopan_enable -> v1\n"
         "    call set_voice_autopan 0, 7, file(\"VO_A\"), 1\n"
         "    call set_voice_autopan 1, 3, file(\"VO_B\"), 0\n"
         "    call set_voice_autopan 0, -1, file(\"VO_A\"), 0\n"
         "    call set_voice_autopan 2, 5, slot(3), 1\n"
         "    end\n");
    AdvScriptRun(m_);
    std::vector<TraceLine> trace = Trace();
    // The range is given in percent and kept in hundredths: 40 becomes 4000.
    EXPECT_EQ(m_->soundSettings.nAutoPanRange, 4000);
    EXPECT_EQ(m_->nVar[1], 1);
    const VoiceAutopanEntry* a = m_->sound.autopan;
    // Entry 0 was filled with value 7 first; the later call with -1 emptied it again.
    EXPECT_EQ(a[0].szPrefix[0], 0);  // cleared
    // With the position flag 0 the number names a layer and is turned into its node index. With
    // the flag 1 the number is stored unchanged, as the 5 in entry 2 shows.
    EXPECT_EQ(a[1].nValue, int32_t(AdvImageNoToNode(3)));
    EXPECT_EQ(a[1].bPosition, 0u);
    EXPECT_EQ(std::string(a[1].szPrefix), "VO_B");
    // Too long a name: value and flag stored, no prefix, and the command fails.
    EXPECT_EQ(a[2].nValue, 5);
    EXPECT_EQ(a[2].bPosition, 1u);
    EXPECT_EQ(a[2].szPrefix[0], 0);
    EXPECT_EQ(TraceTexts(trace, "0").at(0), "set_voice_autopan : size over[" + longName + "]");
    // Seven calls give six echoes: the one with the long name is reported as an error only.
    EXPECT_EQ(TraceTexts(trace, "10"),
              (std::vector<std::string>{"voice_autopan_initialize 40", "voice_autopan_enable 1",
                                        "[1] is_voice_autopan_enable",
                                        "set_voice_autopan  0, 7, VO_A, 1",
                                        "set_voice_autopan  1, 3, VO_B, 0",
                                        "set_voice_autopan  0, -1, VO_A, 0"}));
}

TEST_F(VoiceCommandsTest, BackgroundVoicesPlayStopPauseAndDuck) {
    Sound("BGV1.wav", 1000);
    Sound("BGV2.wav", 1000);
    // Channel -1 picks 0 and later 1, since 0 is still taken. The bgv_pause call is repeated on
    // purpose, to show that asking for the state a channel already has does nothing to the sound.
    Load("    call bgv_play -1, file(\"BGV1\"), 5, 400 -> v1\n"
         "    call set_bgv_auto_volume 0, file(\"VO_A\")\n"
         "    call bgv_pause 0, 1, 100\n"
         "    call bgv_pause 0, 1, 100\n"
         "    call bgv_enable -1, 0\n"
         "    call bgv_play -1, file(\"BGV2\"), 1, 0 -> v2\n"
         "    end\n");
    AdvScriptRun(m_);
    BgvChannel* b = m_->sound.bgv;
    std::vector<TraceLine> trace = Trace();
    EXPECT_EQ(m_->nVar[1], 0);
    EXPECT_EQ(m_->nVar[2], 1);
    const std::string h0 = H(b[0].hSound), h1 = H(b[1].hSound);
    std::vector<std::string> snd;
    // Loads are left out because one play may try several file extensions, which would add lines
    // that say nothing about playing or pausing.
    for (const std::string& line : TraceTexts(trace, "snd"))
        if (line.rfind("KivSoundLoad", 0) != 0) snd.push_back(line);
    // Two bgv_pause calls give a single KivSoundPause. A fade time of 400 selects
    // KivSoundPlayFade, a time of 0 plain KivSoundPlay; both pass the loop bit on as 1.
    EXPECT_EQ(snd, (std::vector<std::string>{"KivSoundPlayFade " + h0 + ", 1, 400",
                                             "KivSoundPause " + h0 + ", 1, 100",
                                             "KivSoundPlay " + h1 + ", 1"}));
    EXPECT_EQ(TraceTexts(trace, "10"),
              (std::vector<std::string>{"bgv_play 0, BGV1, 5, 400", "set_bgv_auto_volume 0, VO_A",
                                        "bgv_pause 0, 1, 100", "bgv_pause 0, 1, 100",
                                        "bgv_enable -1, 0", "bgv_play 1, BGV2, 1, 0"}));
    EXPECT_EQ(b[0].bAutoVolume, 1u);
    EXPECT_EQ(std::string(b[0].szKey), "VO_A");
    // The last channel stands for the range that bgv_enable -1 covers.
    EXPECT_EQ(b[7].bEnable, 0u);

    // A busy channel played again is cleared whole first.
    Load("    call bgv_play 0, file(\"BGV2\"), 0, 0 -> v1\n    end\n");
    AdvScriptRun(m_);
    EXPECT_EQ(b[0].bAutoVolume, 0u);
    EXPECT_EQ(b[0].bPaused, 0u);
    EXPECT_EQ(b[0].bEnable, 0u);  // cleared with the record
    EXPECT_EQ(b[0].szKey[0], 0);

    // Stopped with a fade: the loop bit and the ducking go, the sound fades out; muted: at once.
    Trace();
    Load("    call bgv_stop 1, 500\n    end\n");
    AdvScriptRun(m_);
    // Texts also empties the "10" lines, so the echo of this stop does not turn up in the later
    // comparison.
    EXPECT_EQ(Texts("snd"), (std::vector<std::string>{"KivSoundStopFade " + h1 + ", 500"}));
    EXPECT_EQ(b[1].dwFlags & 1u, 0u);
    // The handle has to stay in the channel while the sound is still fading.
    EXPECT_NE(b[1].hSound, 0u);
    // Channel 0 was loaded anew above, so h0 no longer names its sound.
    const std::string h0b = H(b[0].hSound);
    m_->soundSettings.volume.bBgv = 0;
    Load("    call bgv_stop -1, 500\n    end\n");
    AdvScriptRun(m_);
    trace = Trace();
    EXPECT_EQ(TraceTexts(trace, "10"), (std::vector<std::string>{"bgv_stop  -1, 0"}));
    // With the category off the sounds are released straight away, even the one that was still
    // fading.
    EXPECT_EQ(TraceTexts(trace, "snd"), (std::vector<std::string>{"KivSoundRelease " + h0b,
                                                                  "KivSoundRelease " + h1}));
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(b[i].hSound, 0u);
        EXPECT_EQ(b[i].dwName, 0u);
    }
}

// Each case uses an index just outside its range: voices 0 to 8, background voices 0 to 7, the
// character table 0 to 63, autopan entries 0 to 15, call slots 0 to 7. Where -1 has a meaning of
// its own, -2 is the first bad value below; set_bgv_auto_volume takes one channel only and refuses
// -1 too.
TEST_F(VoiceCommandsTest, BackgroundVoiceKeysAndChannelsAreChecked) {
    // The ducking key holds 32 bytes with its terminator, so 32 letters are one too many.
    std::string longKey(32, 'K');
    std::strcpy(m_->szSlot[2], longKey.c_str());
    struct Case {
        const char* call;
        const char* message;
    };
    const Case cases[] = {
        {"set_bgv_auto_volume -1, file(\"VO_A\")", "set_bgv_auto_volume error : failed ch -1"},
        {"set_bgv_auto_volume 8, file(\"VO_A\")", "set_bgv_auto_volume error : failed ch 8"},
        {"set_bgv_auto_volume 0, slot(2)", "set_bgv_auto_volume_key : size over[KKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKK]"},
        {"voice_play 9, file(\"VO_A\"), 0, 0 -> v1", "channel error : voice_play[9]"},
        {"voice_stop -2, 0", "channel error : voice_stop[-2]"},
        {"voice_wait 9", "channel error : voice_wait[9]"},
        {"bgv_play 8, file(\"VO_A\"), 0, 0 -> v1", "channel error : bgv_play[8]"},
        {"bgv_stop 8, 0", "channel error : bgv_stop[8]"},
        {"bgv_pause -2, 0, 0", "channel error : bgv_pause[-2]"},
        {"bgv_enable 8, 0", "channel error : bgv_enable[8]"},
        {"set_voice_info 64, -1, 0, 0", "channel error : set_voice_info[64]"},
        {"voice_enable -2, 0, 0", "channel error : voice_enable[-2]"},
        {"is_voice_enable 64 -> v1", "channel error : is_voice_enable[64]"},
        {"set_voice_ex_volume 64, 0, 0", "channel error : set_voice_ex_volume[64]"},
        {"get_voice_ex_volume 64 -> v1", "channel error : get_voice_ex_volume[64]"},
        {"set_voice_autopan 16, 0, file(\"VO_A\"), 1", "channel error : set_voice_autopan[16]"},
        {"voice_call_clear 8", "channel error : voice_call_clear[8]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.call);
        Load(std::string("    .scratch v200\n    call ") + c.call + "\n    end\n");
        // A refused command must not write its result, so v1 has to keep 99.
        m_->nVar[1] = 99;
        AdvScriptRun(m_);
        std::vector<TraceLine> trace = Trace();
        std::vector<std::string> errors = TraceTexts(trace, "0");
        // Guards the errors[0] below when a command was accepted by mistake.
        ASSERT_FALSE(errors.empty());
        EXPECT_EQ(errors[0], c.message);
        EXPECT_EQ(m_->nVar[1], 99);
        EXPECT_TRUE(TraceTexts(trace, "10").empty());
    }
    // The key that was too long must not leave ducking switched on for channel 0.
    EXPECT_EQ(m_->sound.bgv[0].bAutoVolume, 0u);
}

// The arguments are slot, name, start label and end label, where 0 stands for no label. Slot 8 is
// one past the last and is turned down with a message of kind "16" instead of "0".
TEST_F(VoiceCommandsTest, VoiceCallSlotsAndClearKeepTheirNames) {
    Load("    call voice_call 0, file(\"VO_A\"), @start, @finish\n"
         "    call voice_call 1, file(\"VO_A\"), 0, @finish\n"
         "    call voice_call 8, file(\"VO_B\"), @start, 0\n"
         "    end\n"
         "start:\n"
         "    end\n"
         "finish:\n"
         "    end\n");
    // Slots keep labels as offsets from ADV_CODE_BASE, so the base is taken off the label
    // addresses before comparing.
    const uint32_t start = Label(1) - ADV_CODE_BASE, finish = Label(2) - ADV_CODE_BASE;
    AdvScriptRun(m_);
    std::vector<TraceLine> trace = Trace();
    const VoiceCallSlot* s = m_->sound.voiceCall;
    EXPECT_EQ(s[0].dwStartLabel, start);
    EXPECT_EQ(s[0].dwEndLabel, finish);
    EXPECT_EQ(s[1].dwStartLabel, 0u);
    EXPECT_EQ(std::string(s[1].szName), "VO_A");
    EXPECT_EQ(TraceTexts(trace, "16"), (std::vector<std::string>{"over voice_call 8, VO_B"}));
    // The echo shows label numbers, 1 for start and 2 for finish, and not the stored offsets.
    EXPECT_EQ(TraceTexts(trace, "10"), (std::vector<std::string>{"voice_call 0, VO_A, 1, 2",
                                                                 "voice_call 1, VO_A, 0, 2"}));
    Load("    call voice_call_clear -1\n    end\n");
    AdvScriptRun(m_);
    EXPECT_EQ(Texts("10"), (std::vector<std::string>{"voice_call_clear"}));
    // Clearing zeroes the labels alone. Both slots carry the name VO_A, and both must still have
    // it.
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(s[i].dwStartLabel, 0u);
        EXPECT_EQ(s[i].dwEndLabel, 0u);
        EXPECT_EQ(std::string(s[i].szName), "VO_A");  // still the first the slot search finds
    }
}

// Scripts give volumes in percent and the settings keep hundredths. The mute commands take 1 for
// silence, while the settings store the opposite, 1 for audible.
TEST_F(VoiceCommandsTest, VoiceSpeedAndVolumesAndTheVoiceCheck) {
    Load("    call get_voice_speed -> v1\n"
         "    call set_voice_speed 150 -> v2\n"
         "    call get_voice_speed -> v3\n"
         "    call voice_set_volume 70\n"
         "    call voice_mute 1\n"
         "    call set_bgv_volume 40\n"
         "    call get_bgv_volume -> v4\n"
         "    call bgv_mute 0\n"
         "    call voice_check_enable 1\n"
         "    end\n");
    AdvScriptRun(m_);
    EXPECT_EQ(m_->nVar[1], 100);
    EXPECT_EQ(m_->nVar[2], 150);
    EXPECT_EQ(m_->nVar[3], 150);
    // The library takes the speed as a difference from normal: script value 150 becomes 150 - 100
    // = 50.
    EXPECT_FLOAT_EQ(KivGetVoiceSpeed(), 50.0f);
    EXPECT_EQ(m_->nVar[4], 40);
    const SoundSettings& s = m_->soundSettings;
    EXPECT_EQ(s.volume.dwVoice, 7000u);
    // voice_mute 1 stores 0, and bgv_mute 0 stores 1 below.
    EXPECT_EQ(s.volume.bVoice, 0u);
    EXPECT_EQ(s.volume.dwBgv, 4000u);
    EXPECT_EQ(s.volume.bBgv, 1u);
    // This switch sits on the task and not on the machine, so it is read through AdvTaskOf.
    EXPECT_EQ(AdvTaskOf(m_)->bVoiceCheck, 1u);
    // The three speed calls leave no echo. The setters echo the stored 7000 and 4000, the getter
    // the percent value 40.
    EXPECT_EQ(Texts("10"), (std::vector<std::string>{"voice_set_volume 7000", "voice_mute 1",
                                                     "set_bgv_volume 4000", "[40] get_bgv_volume",
                                                     "bgv_mute 0", "voice_check_enable  1"}));
}

}  // namespace
