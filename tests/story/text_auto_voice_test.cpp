// Auto mode and line voices: a line's hold time does not end it while its voice can be heard; a
// voice nobody hears, a voice that has ended, or an advance lets it go.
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

}  // namespace
