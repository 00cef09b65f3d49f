// A script machine with KIV's sounds reset around each test, sound files in the game folder,
// and frames stepped the way the frame task steps them: the mixer runs, then the script, then
// the sound-effect frame step.
#pragma once

#include <string>
#include <vector>

#include "core/adv_script_fixture.h"
#include "core/adv_startup.h"
#include "story/se.h"
#include "story/sound.h"
#include "story/voice.h"
#include "support/sound_fixture.h"

class SoundScriptFixture : public ScriptFixture {
  protected:
    void SetUp() override {
        ScriptFixture::SetUp();
        KivSoundSystemReset();
        savedWidth_ = ScreenWidth;
        ScreenWidth = 1280;
        AdvSoundSettingsDefault(&m_->soundSettings);
    }
    void TearDown() override {
        AdvSeReset(m_);
        KivSoundSystemReset();
        ScreenWidth = savedWidth_;
        ScriptFixture::TearDown();
    }
    // A 48 kHz mono file of `ms` milliseconds in the game folder.
    void Sound(const std::string& file, uint32_t ms) {
        ASSERT_TRUE(testsupport::WriteBytes(root_ + "/" + file,
                                            testsupport::WavConstant(48000, 1, ms * 48, 0.25)));
    }
    // The mixer runs `ms`, then the script from where it stands, then the frame step.
    void Frame(uint32_t ms) {
        KivSoundRender(nullptr, ms * 48);
        m_->runner.bStop = 0;
        AdvScriptRun(m_);
        AdvSeFrame(m_);
    }
    uint32_t savedWidth_ = 0;
};

// The same with the voice and background-voice channels set up, and released after the test.
class VoiceScriptFixture : public SoundScriptFixture {
  protected:
    void SetUp() override {
        SoundScriptFixture::SetUp();
        AdvVoiceBgvInit(m_);
    }
    void TearDown() override {
        AdvVoiceRelease(m_);
        SoundScriptFixture::TearDown();
    }
};
