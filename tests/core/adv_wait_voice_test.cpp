// A wait in auto mode and a line voice that cannot be heard: the wait does not hold the script
// for a voice nobody hears, while an audible one keeps it waiting.
#include <string>

#include "core/adv_script.h"
#include "story/sound_script_fixture.h"
#include "story/voice.h"

namespace {

class WaitVoiceTest : public VoiceScriptFixture {
  protected:
    void TearDown() override {
        AdvClickLatchReset();
        VoiceScriptFixture::TearDown();
    }
    // Runs the script with a looping voice and an endless wait; v2 shows whether it went on.
    int32_t AfterThreeFrames(uint32_t voicePercent) {
        Sound("VO_A.wav", 2000);
        Load("    call voice_set_volume " + std::to_string(voicePercent) +
             "\n"
             "    call voice_play 0, file(\"VO_A\"), 1, 0 -> v1\n"
             "    call wait -1, 0\n"
             "    mov v2, 5\n"
             "    end\n");
        m_->dwAutoSwitch = 1;
        ClickLatch.bArmed = 1;
        AdvScriptRun(m_);
        for (int i = 0; i < 3; ++i) Frame(17);
        return m_->nVar[2];
    }
};

TEST_F(WaitVoiceTest, AnAutoWaitEndsOnAMutedVoiceOnly) {
    EXPECT_EQ(AfterThreeFrames(0), 5);
}

TEST_F(WaitVoiceTest, AnAudibleVoiceKeepsTheAutoWaitRunning) {
    EXPECT_EQ(AfterThreeFrames(100), 0);
}

}  // namespace
