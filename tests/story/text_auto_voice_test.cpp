// Auto mode and line voices: a line's hold time does not end it while its voice can be heard; a
// voice nobody hears, a voice that has ended, or an advance lets it go.
#include <cstring>

#include "core/adv_script.h"
#include "story/sound_script_fixture.h"
#include "story/text_wait.h"
#include "story/voice.h"

namespace {

class TextAutoVoiceTest : public SoundScriptFixture {
  protected:
    void SetUp() override {
        SoundScriptFixture::SetUp();
        AdvVoiceBgvInit(m_);
        Sound("VO_A.wav", 2000);
        Load("    call voice_play 0, file(\"VO_A\"), 1, 0 -> v1\n"
             "    end\n");
        AdvScriptRun(m_);
        // The line's hold time has passed.
        m_->textWindow.dwDuration = 1600;
        m_->textWindow.dwStartTime = KivtimeGetTime() - 2000;
    }
    void TearDown() override {
        AdvVoiceRelease(m_);
        SoundScriptFixture::TearDown();
    }
};

TEST_F(TextAutoVoiceTest, AnAudibleVoiceHoldsTheLinePastItsHoldTime) {
    ASSERT_NE(AdvVoiceIsPlay(m_), 0);
    EXPECT_EQ(AdvTextAutoReady(m_, 0), 0u);
    EXPECT_EQ(AdvTextAutoReady(m_, 8), 8u);  // an advance still passes through
}

TEST_F(TextAutoVoiceTest, AMutedOrEndedVoiceLetsTheLineGo) {
    m_->soundSettings.volume.dwVoice = 0;
    EXPECT_EQ(AdvVoicePlaysMuted(m_), 1);
    EXPECT_EQ(AdvTextAutoReady(m_, 0), 1u);
    m_->textWindow.dwStartTime = KivtimeGetTime();  // hold time not yet passed: still held
    EXPECT_EQ(AdvTextAutoReady(m_, 0), 0u);
    m_->soundSettings.volume.dwVoice = 10000;
    m_->textWindow.dwStartTime = KivtimeGetTime() - 2000;
    AdvVoiceChannelRelease(m_, -1);
    EXPECT_EQ(AdvTextAutoReady(m_, 0), 1u);
}

// Voice cut: a line the player waited on takes its voice along when it ends; a text_w line leaves
// it playing.
TEST_F(TextAutoVoiceTest, VoiceCutEndsTheVoiceWithALineThatWaited) {
    m_->soundSettings.bVoiceCut = 1;
    m_->textWindow.dwLineFlags = ADV_LINE_TEXT | ADV_LINE_NO_WAIT | ADV_LINE_REVEALING;
    AdvTextLineEnd(m_);
    EXPECT_NE(m_->sound.voice[0].hSound, 0u);
    m_->textWindow.dwLineFlags = ADV_LINE_TEXT | ADV_LINE_CLICK_WAIT;
    AdvTextLineEnd(m_);
    EXPECT_EQ(m_->sound.voice[0].hSound, 0u);
    EXPECT_EQ(m_->textWindow.dwLineFlags, 0u);
    m_->soundSettings.bVoiceCut = 0;
}

// The text task runs a started voice call's end label once the line's voice has gone silent.
TEST_F(TextAutoVoiceTest, TheTextTaskRunsTheVoiceCallEndLabelOnSilence) {
    Load("    end\n"
         "finish:\n"
         "    mov v6, 1\n"
         "    ret\n");
    AdvVoiceSetCurrentName([](ScriptMachine* machine) -> const char* {
        return machine->textWindow.szVoice;
    });
    std::strcpy(m_->textWindow.szVoice, "VO_A");
    m_->sound.voiceCall[0] = {1, 0, Label(1) - ADV_CODE_BASE, "VO_A"};
    TextWindow& w = m_->textWindow;
    w.bShow = 1;
    w.dwLineFlags = ADV_LINE_TEXT | ADV_LINE_CLICK_WAIT;
    w.dwStartTime = KivtimeGetTime();
    w.dwDuration = 100000;
    AdvTextTask(m_);
    EXPECT_EQ(m_->nVar[6], 0);  // still speaking
    AdvVoiceChannelRelease(m_, 0);  // its hook runs first, while the voice still plays
    EXPECT_EQ(m_->nVar[6], 0);
    AdvTextTask(m_);
    EXPECT_EQ(m_->nVar[6], 1);
    EXPECT_EQ(m_->sound.voiceCall[0].bStarted, 0u);
    w.bShow = 0;
    w.dwLineFlags = 0;
}

}  // namespace
