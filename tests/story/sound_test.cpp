// The sound loader, the volume rule shared by every volume command, the two orders in which the
// settings are applied at start, and the pan rules.
#include <string>
#include <vector>

#include "story/sound_script_fixture.h"

namespace {

using SoundTest = SoundScriptFixture;

// Checks both ways to a pan. A screen x is measured from the middle of the 1280 wide screen: 320
// gives (320 - 640) / 640 * 100 = -50. An index runs from 0 to 20 with 10 in the middle. Values
// beyond either end count as the end, and a range of 0 always gives 0. Index 6 would be -40 in
// exact arithmetic; the expected -39 comes from a single-precision result just short of it, cut
// toward zero.
TEST_F(SoundTest, PanRulesInSinglePrecision) {
    struct Case {
        int32_t range;
        bool index;  // the value is a position index, else a screen x
        int32_t value;
        int32_t pan;
    } cases[] = {
        {0, false, 0, 0},        {0, false, 1280, 0},   {0, true, 3, 0},      {0, true, 25, 0},
        {100, false, 0, -100},   {100, false, 1280, 100}, {100, false, 640, 0}, {100, false, -1, -100},
        {100, false, 1281, 100}, {100, false, 320, -50}, {100, true, 6, -39},  {100, true, 10, 0},
        {100, true, 0, -100},    {100, true, 20, 100},  {100, true, -1, -100}, {100, true, 21, 100},
        {10000, true, 1, -9000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.range << (c.index ? " index " : " x ") << c.value);
        m_->soundSettings.nAutoPanRange = c.range;
        // The functions overwrite the value they are given with the pan, so each case passes a
        // copy.
        int32_t value = c.value;
        int32_t pan = c.index ? AdvSoundPanFromIndex(&m_->soundSettings, &value)
                              : AdvSoundPanFromX(&m_->soundSettings, &value);
        EXPECT_EQ(pan, c.pan);
        EXPECT_EQ(value, c.pan);  // stored back
    }
}

// A level from a script is stored and sent times 100, so 70 becomes 7000, and the getter divides
// again. Each word must reach its own KIV category, and the master the primary volume.
TEST_F(SoundTest, OneVolumeRuleForEveryFamily) {
    SoundSettings* s = &m_->soundSettings;
    struct Case {
        AdvSoundWord word;
        const char* category;  // "" for the primary volume
    } cases[] = {{ADV_SOUND_MASTER, ""}, {ADV_SOUND_BGM, "3"}, {ADV_SOUND_VOICE, "1"},
                 {ADV_SOUND_BGV, "2"},   {ADV_SOUND_SE0, "5"}, {ADV_SOUND_SE1, "4"},
                 {ADV_SOUND_SE2, "6"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.word);
        const std::string set = c.category[0] ? std::string("KivSoundSetVolume %, ") + c.category
                                              : std::string("KivSoundSetPrimaryVolume %");
        auto line = [&](const char* level) {
            std::string text = set;
            text.replace(text.find('%'), 1, level);
            return text;
        };
        // A fresh "system.dat": 50 everywhere but the background voices.
        EXPECT_EQ(AdvSoundVolumeGet(s, c.word), c.word == ADV_SOUND_BGV ? 0 : 50);
        EXPECT_EQ(AdvSoundVolumeSet(s, c.word, 70), 7000);
        EXPECT_EQ(AdvSoundVolumeGet(s, c.word), 70);
        // Muting sends 0 but keeps the stored level, which is why unmuting can send 7000 again
        // without being told it.
        AdvSoundVolumeMute(s, c.word, 1);
        AdvSoundVolumeMute(s, c.word, 0);
        EXPECT_EQ(AdvSoundVolumeSet(s, c.word, -5), -500);  // KIV clamps, not the setter
        EXPECT_EQ(AdvSoundVolumeGet(s, c.word), -5);
        EXPECT_EQ(Texts("snd"), (std::vector<std::string>{line("7000"), line("0"), line("7000"),
                                                          line("-500")}));
    }
}

// The levels here are stored values, so they are sent as they stand. SE1 is switched off by its
// flag and goes out as 0 although 500 is stored. Neither order sends the background voice level,
// and the 5000 is the default master volume.
TEST_F(SoundTest, SettingsAreAppliedInTheOrderOfTheirStart) {
    SoundSettings* s = &m_->soundSettings;
    s->volume.dwBgm = 100, s->volume.dwVoice = 200, s->volume.dwBgv = 300;
    s->volume.dwSe0 = 400, s->volume.dwSe1 = 500, s->volume.dwSe2 = 600;
    s->volume.bSe1 = 0;
    AdvSoundSettingsApplyRead(s);
    EXPECT_EQ(Texts("snd"), (std::vector<std::string>{
                                "KivSoundSetPrimaryVolume 5000", "KivSoundSetVolume 100, 3",
                                "KivSoundSetVolume 200, 1", "KivSoundSetVolume 0, 4",
                                "KivSoundSetVolume 600, 6", "KivSoundSetVolume 400, 5"}));
    AdvSoundSettingsApplyCreated(s);
    EXPECT_EQ(Texts("snd"), (std::vector<std::string>{
                                "KivSoundSetPrimaryVolume 5000", "KivSoundSetVolume 200, 1",
                                "KivSoundSetVolume 100, 3", "KivSoundSetVolume 400, 5",
                                "KivSoundSetVolume 0, 4", "KivSoundSetVolume 600, 6"}));
}

// A load only returns a handle; it does not start the sound. The .ogg name is tried first, so its
// failed attempt is in the trace even when the .wav is found.
TEST_F(SoundTest, LoaderTriesOggThenWavAndReportsAllButVoices) {
    Sound("BGM01.wav", 10);
    KivHandle h = AdvSoundLoad("BGM01", 3, nullptr);
    EXPECT_NE(h, 0u);
    EXPECT_EQ(KivSoundPlayIs(h), 0);
    // Reading one category empties the others too, so the trace is taken once and filtered twice.
    std::vector<testsupport::TraceLine> trace = Trace();
    EXPECT_EQ(testsupport::TraceTexts(trace, "snd"),
              (std::vector<std::string>{"KivSoundLoad BGM01.ogg, 3, 0 = 0",
                                        "KivSoundLoad BGM01.wav, 3, 0 = " + std::to_string(h)}));
    EXPECT_TRUE(testsupport::TraceTexts(trace, "0").empty());

    EXPECT_EQ(AdvSoundLoad("NONE", 5, nullptr), 0u);
    EXPECT_EQ(Texts("0"), (std::vector<std::string>{"sound load error [NONE]"}));
    // Category 1 is the voices, where a missing file gives 0 without an error line.
    EXPECT_EQ(AdvSoundLoad("VOICE", 1, nullptr), 0u);
    EXPECT_TRUE(Texts("0").empty());

    // A scene skip loads nothing and says nothing.
    m_->bSceneSkip = 1;
    // This file exists and loaded above, so the 0 can only come from the scene skip.
    EXPECT_EQ(AdvSoundLoad("BGM01", 3, nullptr), 0u);
    std::vector<testsupport::TraceLine> skipped = Trace();
    EXPECT_TRUE(testsupport::TraceTexts(skipped, "snd").empty());
    EXPECT_TRUE(testsupport::TraceTexts(skipped, "0").empty());
    m_->bSceneSkip = 0;
    // No channel holds this handle, so the channel reset in the teardown would not release it.
    KivSoundRelease(h);
}

}  // namespace
