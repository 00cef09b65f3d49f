#include <cstring>
#include <string>
#include <vector>

#include "platform/kiv/kiv_device.h"
#include "platform/kiv/kiv_sound.h"
#include "save/save_file.h"
#include "story/backlog.h"
#include "story/backlog_commands.h"
#include "story/text_layout.h"
#include "story/voice.h"
#include "support/sound_fixture.h"
#include "text_fixture.h"

namespace {

class BacklogWindowTest : public TextFixture {
  protected:
    void SetUp() override {
        TextFixture::SetUp();
        TextWindow& w = W();
        w.nFontSize = 24, w.nRubySize = 0, w.nTextW = 560, w.nTextH = 100;
        w.dwColor1 = 0xFFFFFF;
        KivSoundSystemReset();
        // name 0,0; text 10,30; icon 0,0; spacing 8; normal grey, highlight yellow
        ASSERT_EQ(Call(AdvCmdHistoryInit, {0, 0, 10, 30, 0, 0, 8, 0x808080, 0xFFFF00}), 1);
    }
    void TearDown() override {
        Call(AdvCmdHistoryEnd, {});
        AdvVoiceRelease(m_);
        KivSoundSystemReset();
        TextFixture::TearDown();
    }
    // Records one line; lines are recorded oldest first.
    void Line(const char* name, const char* text, const char* voice = "") {
        AdvBacklogWrite(m_, nullptr, 0, ADV_BACKLOG_NEW);
        AdvBacklogWrite(m_, name, name ? std::strlen(name) : 0, ADV_BACKLOG_NAME);
        AdvBacklogWrite(m_, text, std::strlen(text), ADV_BACKLOG_TEXT);
        AdvBacklogWrite(m_, voice, std::strlen(voice), ADV_BACKLOG_VOICE);
        AdvBacklogWrite(m_, nullptr, 0, ADV_BACKLOG_COMMIT);
    }
    static KivSpriteInfo Info(KivHandle sprite) {
        KivSpriteInfo info = {};
        KivSpriteGetInfo(sprite, &info);
        return info;
    }
    BacklogWindow& B() { return m_->backlog.window; }
    int32_t LineHeight() const { return AdvTextLineHeight(24, 0); }
};

TEST_F(BacklogWindowTest, LinesStackUpwardAndALineWithoutSpeakerHasNoNameOffset) {
    Line("Aya", "older", "VO01_0001");
    Line(nullptr, "newest narration");
    EXPECT_EQ(B().dwNormalColor, 0xFF808080u);  // alpha forced
    EXPECT_TRUE(Has(Texts("10"), "history_init 0, 0, 10, 30, 0, 0, 8, 0x808080, 0xffff00"));
    // The clip rectangle starts as the screen, smaller here than one line: nothing fits.
    EXPECT_EQ(B().nClipRight, int32_t(ScreenWidth));
    EXPECT_EQ(B().nClipBottom, int32_t(ScreenHeight));
    ASSERT_EQ(Call(AdvCmdHistoryBegin, {}), 1);
    EXPECT_EQ(B().dwLineCount, 0u);
    EXPECT_EQ(B().hText[0], 0u);
    Call(AdvCmdHistorySetRect, {0, 0, 1280, 720});
    ASSERT_EQ(Call(AdvCmdHistoryBegin, {}), 1);
    EXPECT_EQ(m_->backlog.bActive, 1u);
    ASSERT_EQ(B().dwLineCount, 2u);

    // Record 0, the newest, sits at the bottom of the clip rectangle with no name sprite.
    const int32_t bottom = 720;
    const int32_t h = LineHeight();
    EXPECT_FALSE(Info(B().hName[0]).bVisible);
    EXPECT_EQ(Info(B().hText[0]).fX, 10.0f);
    EXPECT_EQ(Info(B().hText[0]).fY, float(bottom - h));
    // Record 1 above it: line spacing, its text, then its name.
    const int32_t y1 = bottom - h - 8 - h - h;
    EXPECT_TRUE(Info(B().hName[1]).bVisible);
    EXPECT_EQ(Info(B().hName[1]).fY, float(y1));
    EXPECT_EQ(Info(B().hText[1]).fY, float(y1 + 30));
    EXPECT_EQ(B().nScrollMax, 0);
    EXPECT_EQ(B().nTotalHeight, h + 8 + h + h);  // everything fits: less one line spacing

    // Tips words are not recorded while the window is open.
    m_->tips.dwCount = 0;
    int32_t x = 0, y = 0;
    AdvTextDraw(m_, 0, "<d1>w</d>", &x, &y, 560, 100, 24, 0, 0xFFFFFF, 0, nullptr, nullptr);
    EXPECT_EQ(m_->tips.dwCount, 0u);

    ASSERT_EQ(Call(AdvCmdHistoryEnd, {}), 1);
    EXPECT_EQ(m_->backlog.bActive, 0u);
    EXPECT_EQ(B().hText[0], 0u);
    EXPECT_EQ(B().hHighlight, 0u);
}

TEST_F(BacklogWindowTest, OnlyLinesThatFitAreBuiltAndScrollingRebuilds) {
    for (int i = 0; i < 10; ++i) Line("Aya", ("line " + std::to_string(i)).c_str());
    // Each line takes two line heights and the spacing: a 200-pixel clip holds two.
    Call(AdvCmdHistorySetRect, {0, 500, 1280, 720});
    EXPECT_TRUE(Has(Texts("10"), "history_set_rect 0, 500, 1280, 720"));  // 220 high
    Call(AdvCmdHistoryBegin, {});
    const uint32_t fits = uint32_t((220 + 8) / (2 * LineHeight() + 8));
    EXPECT_EQ(B().dwLineCount, fits);
    EXPECT_EQ(B().hText[fits], 0u);  // the line that did not fit was released
    EXPECT_GT(B().nScrollMax, 0);
    Call(AdvCmdHistoryGetScrollMax, {});
    EXPECT_EQ(Result(), B().nScrollMax);

    const KivHandle first = B().hText[0];
    Call(AdvCmdHistorySetScroll, {0});
    EXPECT_EQ(B().hText[0], first);  // the same position: nothing rebuilt
    Call(AdvCmdHistorySetScroll, {3});
    Call(AdvCmdHistoryGetScroll, {});
    EXPECT_EQ(Result(), 3);
    EXPECT_EQ(B().lpVoice[0], m_->backlog.record[3].szVoice);  // built from record 3
    Call(AdvCmdHistorySetScroll, {11});
    Call(AdvCmdHistoryGetLineCount, {});
    EXPECT_EQ(Result(), 0);
    Call(AdvCmdHistorySetScroll, {3});
    Call(AdvCmdHistorySetScroll, {0xFFFFFFFF});  // before the newest record: nothing built
    EXPECT_EQ(B().dwLineCount, 0u);
    EXPECT_EQ(B().hText[0], 0u);
}

TEST_F(BacklogWindowTest, TheHighlightFollowsThePointerOverVoicedLinesAndAClickReplays) {
    ASSERT_TRUE(testsupport::WriteBytes(root_ + "/VO01_0002.wav",
                                        testsupport::WavConstant(48000, 1, 4800, 0.25)));
    Line("Aya", "voiced", "VO01_0002");
    Line("Aya", "silent");
    Call(AdvCmdHistorySetRect, {0, 0, 1280, 720});
    Call(AdvCmdHistoryBegin, {});
    const KivSpriteInfo voiced = Info(B().hText[1]);
    const KivSpriteInfo silent = Info(B().hText[0]);

    kiv::InputBeginFrame();
    kiv::InputApply({0, KIV_INPUT_MOVE, int32_t(silent.fX) + 2, int32_t(silent.fY) + 2, 0, 0, 0});
    Call(AdvCmdHistoryUpdate, {});
    EXPECT_FALSE(Info(B().hHighlight).bVisible);
    EXPECT_EQ(Info(B().hText[0]).dwColor, 0xFF808080u);

    kiv::InputBeginFrame();
    kiv::InputApply({1, KIV_INPUT_MOVE, int32_t(voiced.fX) + 2, int32_t(voiced.fY) + 2, 0, 0, 0});
    Call(AdvCmdHistoryUpdate, {});
    EXPECT_TRUE(Info(B().hHighlight).bVisible);
    EXPECT_EQ(Info(B().hHighlight).fY, voiced.fY);
    EXPECT_EQ(Info(B().hText[1]).dwColor, 0xFFFFFF00u);
    EXPECT_EQ(Info(B().hName[1]).dwColor, 0xFFFFFF00u);
    EXPECT_EQ(m_->sound.voice[0].hSound, 0u);

    kiv::InputBeginFrame();
    kiv::InputApply({2, KIV_INPUT_CLICK, int32_t(voiced.fX) + 2, int32_t(voiced.fY) + 2, 0, 0, 0});
    Call(AdvCmdHistoryUpdate, {});
    EXPECT_NE(m_->sound.voice[0].hSound, 0u);  // on channel 0
    EXPECT_EQ(m_->sound.voice[0].autopan.dwFollow, 0u);  // without autopan
    kiv::InputBeginFrame();
}

TEST_F(BacklogWindowTest, SwitchesAndLabels) {
    Call(AdvCmdHistorySetFace, {1, 4, 5});
    EXPECT_EQ(m_->backlogSwitches.bFace, 1u);
    EXPECT_EQ(m_->backlogSwitches.dwFaceMark, 1u);
    Call(AdvCmdHistoryEnableFace, {0});
    EXPECT_EQ(m_->backlogSwitches.dwFaceMark, 0u);
    Call(AdvCmdHistoryEnableFace, {1});
    EXPECT_EQ(m_->backlogSwitches.dwFaceMark, 1u);

    // Without the jump switch the jump button settings are only cleared.
    B().dwJumpGroup = 3;
    Call(AdvCmdHistorySetJumpBtn, {2, ADV_STRINGREF_EMPTY, 4, 5, 0});
    EXPECT_EQ(B().dwJumpGroup, 0u);
    static uint32_t points[] = {0, 0, 0, 0, 0x80, 0x40};
    m_->data.lpPointList = reinterpret_cast<uint8_t*>(points);
    m_->data.dwPointListSize = sizeof points;
    Call(AdvCmdHistoryJumpEnable, {1, 7, 8});
    EXPECT_EQ(AdvHistoryIsEnabled(), 1);  // the per-line history snapshots follow the switch
    Call(AdvCmdHistorySetJumpBtn, {2, Slot(1, "jump.png"), 4, 5, 1});
    EXPECT_EQ(B().dwJumpGroup, 2u);
    EXPECT_EQ(B().dwJumpClickLabel, 4u);
    EXPECT_EQ(B().dwSkipEndPc, 0x40u);
    Call(AdvCmdHistoryClearJumpBtn, {});
    EXPECT_EQ(B().dwJumpGroup + B().dwJumpClickLabel + B().dwJumpHoverLabel, 0u);
    m_->data.lpPointList = nullptr;
    m_->data.dwPointListSize = 0;
    Call(AdvCmdHistoryJumpEnable, {0, 0, 0});
    EXPECT_EQ(AdvHistoryIsEnabled(), 0);

    Line("Aya", "x");
    Call(AdvCmdHistoryInit, {0, 0, 0, 0, 0, 0, 0, 0, 0});
    EXPECT_EQ(m_->backlog.dwCount, 1u);  // the records go, the count stays
    EXPECT_EQ(m_->backlog.record[0].szText[0], 0);
}

}  // namespace

namespace {

TEST_F(BacklogWindowTest, FaceSoundsLoadOnceAndAreReleased) {
    ASSERT_TRUE(testsupport::WriteBytes(root_ + "/FS.wav",
                                        testsupport::WavConstant(48000, 1, 480, 0.25)));
    const uint32_t name = Slot(1, "FS");
    Call(AdvCmdHistorySetFaceSound, {name});
    const KivHandle first = B().hFaceSound;
    EXPECT_EQ(KivSoundGetVolumeChannel(first), 10000);
    EXPECT_TRUE(Has(Texts("10"), "history_set_face_sound FS"));
    Call(AdvCmdHistorySetFaceSound, {name});  // the first is not left without an owner
    EXPECT_NE(B().hFaceSound, 0u);
    EXPECT_NE(KivSoundGetVolumeChannel(first), 10000);  // released
    Call(AdvCmdHistorySetFaceSoundRelease, {});
    EXPECT_EQ(B().hFaceSound, 0u);

    // Without the face switch only the group is kept.
    Call(AdvCmdHistorySetFaceBtn, {3, name, 9});
    EXPECT_EQ(B().dwFaceGroup, 3u);
    EXPECT_EQ(B().dwFaceLabel, 0u);
    EXPECT_EQ(B().hSound[2], 0u);
    Call(AdvCmdHistorySetFace, {1, 0, 0});
    Call(AdvCmdHistorySetFaceBtn, {3, name, 9});
    EXPECT_EQ(B().dwFaceLabel, 9u);
    EXPECT_NE(B().hSound[2], 0u);
    Call(AdvCmdHistorySetFaceBtnRelease, {});
    EXPECT_EQ(B().hSound[2], 0u);
}

}  // namespace

namespace {

TEST(BacklogFaceImageTest, NamesFromTheVoice) {
    struct Case {
        const char* voice;
        const char* image;  // "" = no face button
    } cases[] = {{"VO12_0001", "IC12"}, {"vo3a_0001", "IC3a"}, {"VOX_0001", "IC99"},
                 {"VO", "IC99"},        {"V1_0001", ""},       {"", ""},
                 {"SE01", ""}};
    for (const Case& c : cases) {
        char out[8];
        EXPECT_EQ(AdvBacklogFaceImageName(c.voice, out), c.image[0] ? 1 : 0) << c.voice;
        EXPECT_STREQ(out, c.image) << c.voice;
    }
}

}  // namespace
