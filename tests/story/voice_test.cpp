// Voices and background voices: playing by name and by voice list, the skip filter, the
// per-character volume, autopan, ducking, the call hooks, the wait, the worker, the frame step
// and the voice snapshot block.
#include <algorithm>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "core/adv_bytes.h"
#include "core/adv_task.h"
#include "graphics/sprite_node.h"
#include "save/snapshot.h"
#include "story/sound_script_fixture.h"
#include "story/voice.h"
#include "support/snapshot_block.h"

namespace {

using testsupport::TraceLine;
using testsupport::TraceTexts;

// Calls the voice functions directly, mostly without a script, and checks channel handles, wait
// bits and the sound calls in the trace. A voice goes through name filter, load, volume, pan and
// ducking to its start; the tests then move time on with KivSoundRender and let AdvVoiceFrame or
// AdvVoiceWaitStep notice the end and free the channel. AdvVoicePlay answers 2 when it plays, 1
// when the skip filter held the voice back, and 0 when there is nothing to play. Some settings are
// globals, so they are set up and put back around each test.
class VoiceTest : public VoiceScriptFixture {
  protected:
    void SetUp() override {
        VoiceScriptFixture::SetUp();
        // This flag is a global that the skip test changes, so its value is kept and put back in
        // TearDown.
        savedProtagonist_ = bProtagonistVoice;
        // 13 is the length of "VO_ORIVANDELK", the part of the name in front of the line number.
        g_dwProtagonistPrefixLength = 13;
    }
    void TearDown() override {
        // Takes away the name callback the hook test installs, so that it cannot answer in a later
        // test.
        AdvVoiceSetCurrentName(nullptr);
        bProtagonistVoice = savedProtagonist_;
        VoiceScriptFixture::TearDown();
    }
    VoiceChannel& Ch(int i) { return m_->sound.voice[i]; }
    std::string H(KivHandle h) { return std::to_string(h); }
    // Writes a voice list: one 32-byte record per name, padded with zeros and cut at 32 bytes,
    // followed by extra bytes that do not make up a record.
    void Mix(const std::string& name, const std::vector<std::string>& records, size_t extra = 0) {
        std::vector<uint8_t> bytes;
        for (const std::string& r : records) {
            std::vector<uint8_t> record(32, 0);
            std::memcpy(record.data(), r.data(), std::min<size_t>(r.size(), 32));
            bytes.insert(bytes.end(), record.begin(), record.end());
        }
        bytes.resize(bytes.size() + extra, 'x');
        ASSERT_TRUE(testsupport::WriteBytes(root_ + "/" + name, bytes));
    }
    uint32_t savedProtagonist_ = 0;
};

// With the filter on, the protagonist's voice gives 1 while bProtagonistVoice is set and 0 while
// it is clear; another character's voice gives 1 even then.
TEST_F(VoiceTest, TheSkipFilterKeepsVoicesSilentAndTellsTheProtagonistApart) {
    Sound("VO_ORIVANDELK0002.wav", 10);
    Sound("VO_B0001.wav", 10);
    m_->bSkipSwitch = 1;
    bProtagonistVoice = 1;
    EXPECT_EQ(AdvVoicePlay(m_, 0, "VO_ORIVANDELK0002", 0, 0, 1), 1);
    bProtagonistVoice = 0;
    EXPECT_EQ(AdvVoicePlay(m_, 0, "VO_ORIVANDELK0002", 0, 0, 1), 0);
    EXPECT_EQ(AdvVoicePlay(m_, 0, "VO_B0001", 0, 0, 1), 1);
    // Not even a load was tried, so the filter decides before the file is touched.
    EXPECT_TRUE(Texts("snd").empty());
    EXPECT_EQ(AdvVoicePlay(m_, 0, "VO_B0001", 0, 0, 0), 2);  // no filter: plays
    EXPECT_EQ(KivSoundPlayIs(Ch(0).hSound), 1);
    EXPECT_EQ(AdvVoicePlay(m_, 1, "", 0, 0, 0), 0);
    // A voice that does not load says nothing unless voice checks are on.
    EXPECT_EQ(AdvVoicePlay(m_, 1, "NONE", 0, 0, 0), 0);
    EXPECT_TRUE(Texts("0").empty());
    // The report of a missing file depends on this flag of the task; the result of the call is 0
    // either way.
    task_->bVoiceCheck = 1;
    AdvVoicePlay(m_, 1, "NONE", 0, 0, 0);
    EXPECT_EQ(Texts("0"), (std::vector<std::string>{"voice file read : NONE"}));
}

TEST_F(VoiceTest, VoiceListsFillTheFirstChannelsTogether) {
    for (const char* name : {"V_A.wav", "V_B.wav", "V_C.wav"}) Sound(name, 100);
    Mix("LINE1.mix", {"v_a", "V_B", "V_C"});
    // The requested channel 5 is ignored for a list: its three records go to channels 0 to 2. The
    // wait flag therefore sets bits 1 + 2 + 4 = 7.
    EXPECT_EQ(AdvVoicePlay(m_, 5, "LINE1", ADV_VOICE_WAIT, 0, 0), 2);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(KivSoundPlayIs(Ch(i).hSound), 1) << i;
    for (int i = 3; i < 9; ++i) EXPECT_EQ(Ch(i).hSound, 0u) << i;
    EXPECT_EQ(m_->sound.dwVoiceWait, 7u);
    std::vector<std::string> snd = Texts("snd");
    // The .ogg name is tried first and fails with 0, as only .wav files were written.
    EXPECT_EQ(snd[0], "KivSoundLoad V_A.ogg, 1, 0 = 0");  // upper-cased

    // 40 bytes: one whole record, the rest ignored.
    Mix("LINE2.mix", {"V_B"}, 8);
    EXPECT_EQ(AdvVoicePlay(m_, 0, "LINE2", 0, 0, 0), 2);
    EXPECT_NE(Ch(0).hSound, 0u);
    // Channel 1 still held V_B from the first list, so starting a shorter list also empties a
    // channel it does not fill.
    EXPECT_EQ(Ch(1).hSound, 0u);
}

TEST_F(VoiceTest, PerCharacterVolumeByPrefix) {
    SoundSettings& s = m_->soundSettings;
    // The second number is the enable flag and the third the percent. VO_Y is disabled, so it
    // yields 0 in spite of its 90.
    s.voiceInfo[0] = {1, 1, 40, "VO_X"};
    s.voiceInfo[1] = {1, 0, 90, "VO_Y"};
    s.defaultVoiceInfo = {0, 1, 70, ""};
    // VO_X01 matches an entry in either letter case: 40 * 100 = 4000. VO_Z01 matches none and
    // takes the default, 7000. Names that do not start with VO_, or have nothing after it, get the
    // full 10000, as does any name while the feature is off.
    struct Case {
        uint32_t on;
        const char* name;
        int32_t level;
    } cases[] = {
        {1, "VO_X01", 4000}, {1, "vo_x01", 4000}, {1, "VO_Y01", 0},    {1, "VO_Z01", 7000},
        {1, "V-X01", 10000}, {1, "SE01", 10000},  {1, "VO_", 10000},   {0, "VO_X01", 10000},
    };
    Sound("C.wav", 10);
    KivHandle h = AdvSoundLoad("C", 1, nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        s.bCharVolume = c.on;
        // The same handle serves all cases, so a full level must really be sent: V-X01 comes right
        // after the 7000 of VO_Z01.
        AdvVoiceExVolumeApply(m_, h, c.name);
        EXPECT_EQ(KivSoundGetVolumeChannel(h), c.level);
    }
    // This sound was never put in a channel, so no voice step would free it.
    KivSoundRelease(h);
}

TEST_F(VoiceTest, AutopanFollowsALayerAndSendsOnlyChanges) {
    m_->soundSettings.bAutoPan = 1;
    m_->soundSettings.nAutoPanRange = 100;
    KivHandle renderer = KivRenderInit();
    SpriteNode* node = AdvSpriteNodeAlloc(ADV_NODE_KIND_LAYER, 3);
    ASSERT_NE(node, nullptr);
    node->hSprite = KivSpriteCreate(renderer, 100, 50, 0);
    // The middle of the sprite counts: 590 + 100 / 2 = 640, the centre of the screen.
    KivSpriteSetPos(node->hSprite, 590, 0, 0);
    // Entry 2 follows a layer through its node index. Entry 3 has the position flag set, so its 6
    // is used without looking up a node.
    m_->sound.autopan[2] = {int32_t(node->nIndex), 0, "VO_L"};
    m_->sound.autopan[3] = {6, 1, "VO_P"};
    Sound("VO_L01.wav", 1000);
    Sound("VO_P01.wav", 1000);
    AdvVoicePlay(m_, 0, "VO_L01", 0, 0, 0);
    AdvVoicePlay(m_, 1, "VO_P01", 0, 0, 0);
    std::vector<std::string> snd = Texts("snd");
    const std::string a = H(Ch(0).hSound), b = H(Ch(1).hSound);
    // The centre of the screen gives 0, the state's start: nothing is sent for the layer.
    EXPECT_EQ(std::count(snd.begin(), snd.end(), "KivSoundSetPanChannel " + b + ", -39"), 1);
    EXPECT_EQ(std::count_if(snd.begin(), snd.end(),
                            [&](const std::string& t) { return t.rfind("KivSoundSetPanChannel " + a, 0) == 0; }),
              0);
    AdvVoiceFrame(m_);
    // The middle is now at 50, so the pan is (50 - 640) * 100 / 640 = -92.2, cut to -92.
    KivSpriteSetPos(node->hSprite, 0, 0, 0);
    AdvVoiceFrame(m_);
    AdvVoiceFrame(m_);
    // Three frames give one line: the first finds the layer unmoved, the second sends the new pan,
    // the third finds it already sent.
    EXPECT_EQ(Texts("snd"), (std::vector<std::string>{"KivSoundSetPanChannel " + a + ", -92"}));
    // The node still holds a sprite of this renderer, so it goes first.
    AdvSpriteNodeRelease(node);
    KivRenderUninit(renderer);
}

TEST_F(VoiceTest, BackgroundVoicesDuckWhileTheirSpeakerTalks) {
    Sound("BGV1.wav", 2000);
    Sound("VO_A0001.wav", 50);
    BgvChannel& bgv = m_->sound.bgv[0];
    // The channel is filled by hand, so the test depends on the ducking alone and not on bgv_play.
    bgv.hSound = AdvSoundLoad("BGV1", 2, nullptr);
    KivSoundPlay(bgv.hSound, 1);
    bgv.dwFlags = 1;
    bgv.bAutoVolume = 1;
    // The key is in lower case and the voice name in upper case: the match is by prefix and
    // ignores case.
    std::strcpy(bgv.szKey, "vo_a");
    Trace();
    AdvVoicePlay(m_, 0, "VO_A0001", 0, 0, 0);
    std::vector<std::string> snd = Texts("snd");
    // Ducking pauses the background voice over 100 ms; once the speaker has finished it returns
    // more slowly, over 1000 ms.
    EXPECT_NE(std::find(snd.begin(), snd.end(), "KivSoundPause " + H(bgv.hSound) + ", 1, 100"), snd.end());
    // 48 sample frames make a millisecond, so this mixes 60 ms and takes the 50 ms voice past its
    // end.
    KivSoundRender(nullptr, 60 * 48);
    AdvVoiceFrame(m_);  // the voice has ended
    EXPECT_EQ(Ch(0).hSound, 0u);
    snd = Texts("snd");
    EXPECT_EQ(snd[0], "KivSoundPause " + H(bgv.hSound) + ", 0, 1000");
    EXPECT_NE(bgv.hSound, 0u);  // looping: kept
}

// A line's voice as the text commands start it (channel 0, no flags, the skip filter on), with
// the music lowered to half while it plays and given back every frame once it has ended.
TEST_F(VoiceTest, ALineVoiceLowersTheMusicUntilItEnds) {
    Sound("V1.wav", 50);
    // The music level becomes 80 percent, 8000, and the lowering 50 percent, so 4000 is expected
    // while the voice plays.
    Load("    call bgm_set_volume 80\n"
         "    call bgm_set_auto_volume 1, 50\n"
         "    call mute_bgm_auto_volume 0\n"
         "    end\n");
    AdvScriptRun(m_);
    Trace();
    EXPECT_EQ(AdvVoicePlay(m_, 0, "V1", 0, 0, 1), 2);
    const std::string h = H(Ch(0).hSound);
    std::vector<TraceLine> trace = Trace();
    // The order counts: the voice has its level and the music is already lowered before the voice
    // starts to sound.
    EXPECT_EQ(TraceTexts(trace, "snd"),
              (std::vector<std::string>{"KivSoundLoad V1.ogg, 1, 0 = 0", "KivSoundLoad V1.wav, 1, 0 = " + h,
                                        "KivSoundSetVolumeChannel " + h + ", 10000",
                                        "KivSoundSetVolume 4000, 3", "KivSoundPlay " + h + ", 0"}));
    EXPECT_TRUE(TraceTexts(trace, "0").empty());
    AdvVoiceFrame(m_);
    EXPECT_TRUE(Texts("snd").empty());  // still speaking
    KivSoundRender(nullptr, 60 * 48);
    AdvVoiceFrame(m_);
    AdvVoiceFrame(m_);
    // The ended voice is released first, and only then does the music get its 8000 back.
    EXPECT_EQ(Texts("snd"), (std::vector<std::string>{"KivSoundRelease " + h, "KivSoundSetVolume 8000, 3",
                                                      "KivSoundSetVolume 8000, 3"}));
}

// Unlike the pan, the music level is sent again on each frame, even when it has not changed.
TEST_F(VoiceTest, FrameStepGivesTheMusicItsLevelWhileNoVoicePlays) {
    m_->soundSettings.bBgmAutoVolume = 1;
    m_->soundSettings.volume.dwBgm = 8000;
    AdvVoiceFrame(m_);
    AdvVoiceFrame(m_);
    EXPECT_EQ(Texts("snd"), (std::vector<std::string>{"KivSoundSetVolume 8000, 3",
                                                      "KivSoundSetVolume 8000, 3"}));
    // While a voice is being loaded the step must not raise the music, although no channel plays
    // yet.
    bVoiceLoading = 1;
    AdvVoiceFrame(m_);
    bVoiceLoading = 0;
    EXPECT_TRUE(Texts("snd").empty());
}

TEST_F(VoiceTest, CallHooksRunTheirLabelsOnStartAndOnSilence) {
    // The three labels are numbered 1 to 3 in order of appearance. Each routine marks its own
    // variable, v5, v6 or v7, which tells afterwards which of them ran.
    Load("    end\n"
         "start_b:\n"
         "    mov v5, 1\n"
         "    ret\n"
         "end_b:\n"
         "    mov v6, 1\n"
         "    ret\n"
         "end_c:\n"
         "    mov v7, 1\n"
         "    ret\n");
    // Static, so that the lambda below can read it without a capture.
    static const char* current = "";
    AdvVoiceSetCurrentName([](ScriptMachine*) { return current; });
    VoiceCallSlot* slots = m_->sound.voiceCall;
    // Slot 0 does not match the voice and slot 1 does, by prefix and in the other letter case, so
    // the search has to go past the first slot.
    slots[0] = {0, 0, 0, "A"};
    slots[1] = {0, Label(1) - ADV_CODE_BASE, Label(2) - ADV_CODE_BASE, "b"};
    slots[2] = {0, 0, Label(3) - ADV_CODE_BASE, "C"};
    Sound("B001.wav", 50);
    current = "B001";
    AdvVoicePlay(m_, 0, "B001", 0, 0, 0);
    AdvVoiceCallStart();
    EXPECT_EQ(m_->nVar[5], 1);
    // bStarted is what later allows the end label to run.
    EXPECT_EQ(slots[1].bStarted, 1u);
    AdvVoiceCallEnd();  // still playing
    EXPECT_EQ(m_->nVar[6], 0);
    KivSoundRender(nullptr, 60 * 48);
    AdvVoiceCallEnd();
    EXPECT_EQ(m_->nVar[6], 1);
    // The flag is cleared together with the end call, so one voice runs its end label once.
    EXPECT_EQ(slots[1].bStarted, 0u);
    // No start label: its end label never runs.
    current = "C001";
    // Slot 2 matches C001 but has no start label, so it is never marked as started. No voice is
    // playing here, which shows that silence alone is not enough.
    AdvVoiceCallStart();
    AdvVoiceCallEnd();
    EXPECT_EQ(m_->nVar[7], 0);
}

// The step answers 1 while it is dealing with a wait, including the call that finishes it, and 0
// when no bit is set.
TEST_F(VoiceTest, TheWaitEndsWhenEveryWaitedVoiceHasEndedOrIsClickedAway) {
    Sound("V1.wav", 50);
    Sound("V2.wav", 500);
    Load("    call 0x0D0000\n    end\n");  // any command word: the wait steps pc back over it
    AdvVoicePlay(m_, 0, "V1", ADV_VOICE_WAIT, 0, 0);
    const uint32_t pc = m_->runner.dwPc;
    // The second voice is put in by hand and its bit added below, giving a mask of 1 + 2 = 3.
    m_->sound.voice[1].hSound = AdvSoundLoad("V2", 1, nullptr);
    KivSoundPlay(m_->sound.voice[1].hSound, 0);
    m_->sound.dwVoiceWait |= 2;
    // Stands for the interpreter having read the command: its word is 12 bytes long, and the step
    // must take exactly that back.
    m_->runner.dwPc = pc + 12;
    EXPECT_EQ(AdvVoiceWaitStep(m_), 1);
    EXPECT_EQ(m_->runner.dwPc, pc);  // repeats
    // 60 ms end V1 with its 50 ms but not V2 with its 500 ms, so just one of the two bits may go.
    KivSoundRender(nullptr, 60 * 48);
    m_->runner.dwPc = pc + 12;
    EXPECT_EQ(AdvVoiceWaitStep(m_), 1);
    EXPECT_EQ(m_->sound.dwVoiceWait, 2u);  // channel 0 ended and was freed
    EXPECT_EQ(Ch(0).hSound, 0u);
    // Skipping breaks off the wait in the same way as a click would: the remaining voice is faded
    // out and the mask emptied.
    m_->bSkipSwitch = 1;
    m_->runner.dwPc = pc + 12;
    Trace();
    EXPECT_EQ(AdvVoiceWaitStep(m_), 1);
    EXPECT_EQ(m_->sound.dwVoiceWait, 0u);
    // The program counter stays behind the command, so the script goes on with the next one.
    EXPECT_EQ(m_->runner.dwPc, pc + 12);  // over
    EXPECT_EQ(Texts("snd"), (std::vector<std::string>{"KivSoundStopFade " + H(Ch(1).hSound) + ", 1000"}));
    EXPECT_EQ(AdvVoiceWaitStep(m_), 0);
}

TEST_F(VoiceTest, TheWorkerLoadsOnAThreadOfItsOwnAndOnKivsWorkThread) {
    Sound("V1.wav", 50);
    VoiceLoadWorker* worker = AdvVoiceWorker();
    VoiceLoadRequest* request = AdvVoiceRequest();
    *request = {m_, 0, "V1", 0, 0};
    // The worker is used twice here, so each round needs Reset before the new request is set, or
    // the done state of the last one would still stand.
    worker->Reset();
    worker->SetParam(request);
    std::thread thread([worker] { worker->Run(); });
    while (!worker->IsDone()) std::this_thread::yield();
    thread.join();
    // The worker reports the same codes as AdvVoicePlay, 2 for a voice found and 0 below for a
    // missing file.
    EXPECT_EQ(worker->GetResult(), 2);
    EXPECT_NE(Ch(0).hSound, 0u);
    EXPECT_EQ(KivSoundPlayIs(Ch(0).hSound), 0);  // loaded, not started
    // Starting is a separate step, left to the calling thread once the load is done.
    AdvVoiceStartLoaded(m_, 0, 0);
    EXPECT_EQ(KivSoundPlayIs(Ch(0).hSound), 1);

    *request = {m_, 1, "NONE", 0, 0};
    worker->Reset();
    worker->SetParam(request);
    // Attaching only queues the job. It has not run until WorkTurn gives it a turn.
    ASSERT_EQ(KivAttachWorkProcess(AdvVoiceWorkerRun, worker), 1);
    EXPECT_EQ(worker->IsDone(), 0);  // jobs run between frames
    kiv::WorkTurn();
    EXPECT_EQ(worker->IsDone(), 1);
    EXPECT_EQ(worker->GetResult(), 0);
}

// Adds a second machine, staged_, for the round trip of the voice block: Save turns m_ into bytes,
// and Restore hands both machines to the parse and apply steps. Restore returns the reason for a
// refusal, or an empty text when the block was taken.
class VoiceSnapshotTest : public VoiceTest {
  protected:
    void SetUp() override {
        VoiceTest::SetUp();
        staged_ = static_cast<ScriptMachine*>(KivMemoryAlloc(sizeof(ScriptMachine), 1));
        ASSERT_NE(staged_, nullptr);
    }
    void TearDown() override {
        KivMemoryFree(staged_);
        VoiceTest::TearDown();
    }
    std::vector<uint8_t> Save() {
        return testsupport::SaveBlock(*m_, AdvVoiceSnapshotSave);
    }
    std::string Restore(const std::vector<uint8_t>& bytes) {
        return testsupport::RestoreBlock(m_, staged_, bytes, AdvVoiceSnapshotParse, AdvVoiceSnapshotApply);
    }
    ScriptMachine* staged_ = nullptr;
};

TEST_F(VoiceSnapshotTest, LoopingBackgroundVoicesComeBack) {
    // A comes first, so neither of the background voices has the first place in the file list.
    Load("    .file \"A\"\n    .file \"BGV1\"\n    .file \"BGV2\"\n    end\n");
    Sound("BGV1.wav", 1000);
    // -1 without the position flag is a legal layer value and must come back unchanged.
    m_->sound.autopan[4] = {-1, 0, "VO_Q"};
    BgvChannel* bgv = m_->sound.bgv;
    bgv[0].dwName = uint32_t(AdvFileListFind(&m_->data, "BGV1"));
    bgv[0].dwFlags = 1;
    bgv[0].bPaused = 1;
    std::strcpy(bgv[0].szKey, "VO_A");
    bgv[1].dwName = uint32_t(AdvFileListFind(&m_->data, "BGV2"));  // not looping
    // Channels 1 and 2 differ in the loop bit alone, so that bit is the reason why only channel 2
    // tries to load its file.
    bgv[2] = bgv[1];
    bgv[2].dwFlags = 1;  // looping, but its file is gone
    task_->bVoiceCheck = 1;
    std::vector<uint8_t> bytes = Save();
    ASSERT_EQ(bytes.size(), size_t(ADV_VOICE_SNAPSHOT_BYTES));
    Trace();
    ASSERT_EQ(Restore(bytes), "");
    std::vector<TraceLine> trace = Trace();
    std::vector<std::string> snd = TraceTexts(trace, "snd");
    EXPECT_EQ(snd.back(), "KivSoundLoad BGV2.wav, 2, 0 = 0");
    // The looping voice comes back with a fade of 2000 ms, though it was saved as paused.
    EXPECT_NE(std::find(snd.begin(), snd.end(), "KivSoundPlayFade " + H(bgv[0].hSound) + ", 1, 2000"),
              snd.end());
    // A voice that was not looping keeps its name but gets no sound and no flags.
    EXPECT_EQ(bgv[1].hSound, 0u);
    EXPECT_EQ(bgv[1].dwFlags, 0u);
    EXPECT_EQ(bgv[1].dwName, uint32_t(AdvFileListFind(&m_->data, "BGV2")));
    EXPECT_STREQ(bgv[0].szKey, "VO_A");
    EXPECT_EQ(m_->sound.autopan[4].nValue, -1);
    // The loader reports every category but the voices'; the restore reports it as a voice too.
    EXPECT_EQ(TraceTexts(trace, "0"),
              (std::vector<std::string>{"sound load error [BGV2]", "voice file read : BGV2"}));
}

TEST_F(VoiceSnapshotTest, DamagedBlocksAreRefused) {
    Load("    end\n");
    const std::vector<uint8_t> good = Save();
    // The offsets follow the block layout: 16 autopan entries of 40 bytes (value at 0, flag at 4,
    // prefix at 8), 640 bytes in all, then background-voice records of 92 bytes with the name at 4
    // and the 32-byte key at 60. The name of record 2 is thus at 640 + 184 + 4 = 828.
    struct Case {
        const char* reason;
        size_t at;
        uint8_t value;
        size_t length;
    } cases[] = {
        {"autopan prefix not terminated", 40 * 3 + 8, 'A', 32},
        {"autopan layer", 40 * 5, 0x7F, 4},  // neither all ones nor a node
        {"background-voice name", 640 + 92 * 2 + 4, 3, 1},
        {"background-voice key not terminated", 640 + 92 * 7 + 60, 'K', 32},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reason);
        // Each case starts from the intact block, so exactly one field is wrong at a time.
        std::vector<uint8_t> bytes = good;
        std::memset(bytes.data() + c.at, c.value, c.length);
        EXPECT_EQ(Restore(bytes), c.reason);
    }
    std::vector<uint8_t> position = good;
    // These are the same bytes that were refused above as a layer; only the flag at offset 204
    // makes them valid.
    std::memset(position.data() + 40 * 5, 0x7F, 4);
    position[40 * 5 + 4] = 1;  // a position entry may hold any value
    EXPECT_EQ(Restore(position), "");
    // One byte less is enough for a refusal.
    EXPECT_EQ(Restore(std::vector<uint8_t>(good.begin(), good.end() - 1)), "cut short");
}

}  // namespace
