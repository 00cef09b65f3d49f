/*
 * Drives the backlog window through its script commands and reads back the sprites, buttons and
 * sounds it holds. History_begin builds lines from the record at the scroll position, upward from
 * the bottom of the clip rectangle, until one does not fit; a scroll to another position builds
 * them anew, history_update handles the pointer, and history_end releases them. Order matters: the
 * face and jump switches come before their button commands, and a button group needs btn_init
 * before the lines are built, or the lines get no buttons.
 */
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "graphics/button_commands.h"
#include "platform/kiv/compositor.h"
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
        // LineHeight() below repeats the font size 24 and ruby size 0, so the two places must
        // change together.
        w.nFontSize = 24, w.nRubySize = 0, w.nTextW = 560, w.nTextH = 100;
        w.dwColor1 = 0xFFFFFF;
        KivSoundSystemReset();
        // name 0,0; text 10,30; icon 0,0; spacing 8; normal grey, highlight yellow
        ASSERT_EQ(Call(AdvCmdHistoryInit, {0, 0, 10, 30, 0, 0, 8, 0x808080, 0xFFFF00}), 1);
    }
    // The window and the voice go while the machine and the sound system still exist. Tests that
    // have already ended the window reach history_end a second time here.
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
    // The struct is zeroed first, so a handle for which nothing is filled in reads as an invisible
    // sprite.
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
    // A rectangle larger than the test screen is accepted, which gives the lines room; it takes
    // effect at the next history_begin.
    Call(AdvCmdHistorySetRect, {0, 0, 1280, 720});
    ASSERT_EQ(Call(AdvCmdHistoryBegin, {}), 1);
    EXPECT_EQ(m_->backlog.bActive, 1u);
    ASSERT_EQ(B().dwLineCount, 2u);

    // Record 0, the newest, sits at the bottom of the clip rectangle with no name sprite.
    const int32_t bottom = 720;
    const int32_t h = LineHeight();
    EXPECT_FALSE(Info(B().hName[0]).bVisible);
    EXPECT_EQ(Info(B().hText[0]).fX, 10.0f);
    // Without a speaker the text offset of 30 is dropped and the line is one line height tall, so
    // its text starts at bottom - h.
    EXPECT_EQ(Info(B().hText[0]).fY, float(bottom - h));
    // Record 1 above it: line spacing, its text, then its name.
    const int32_t y1 = bottom - h - 8 - h - h;
    EXPECT_TRUE(Info(B().hName[1]).bVisible);
    EXPECT_EQ(Info(B().hName[1]).fY, float(y1));
    // The text offset counts from the top of the line, but the room reserved for a line with a
    // speaker is two line heights, whatever the offset.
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
    // The topmost line needs no spacing above it: n lines take n * (2h + 8) - 8 pixels, which is
    // at most 220 when n is at most 228 / (2h + 8).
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
    // This compares addresses, not characters: the window points at the voice name inside the
    // record and keeps no copy.
    EXPECT_EQ(B().lpVoice[0], m_->backlog.record[3].szVoice);  // built from record 3
    // There are ten records, so position 11 lies past the oldest and no line is built.
    Call(AdvCmdHistorySetScroll, {11});
    Call(AdvCmdHistoryGetLineCount, {});
    EXPECT_EQ(Result(), 0);
    // Going back to 3 first puts lines on the screen, so the next scroll has something to remove.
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
    // The voiced line was recorded first, so it is record 1 and stands above the silent one.
    const KivSpriteInfo voiced = Info(B().hText[1]);
    const KivSpriteInfo silent = Info(B().hText[0]);

    kiv::InputBeginFrame();
    // Two pixels in from the sprite's corner puts the pointer inside the text. A line without a
    // voice gets neither the highlight nor its colour.
    kiv::InputApply({0, KIV_INPUT_MOVE, int32_t(silent.fX) + 2, int32_t(silent.fY) + 2, 0, 0, 0});
    Call(AdvCmdHistoryUpdate, {});
    EXPECT_FALSE(Info(B().hHighlight).bVisible);
    EXPECT_EQ(Info(B().hText[0]).dwColor, 0xFF808080u);

    kiv::InputBeginFrame();
    kiv::InputApply({1, KIV_INPUT_MOVE, int32_t(voiced.fX) + 2, int32_t(voiced.fY) + 2, 0, 0, 0});
    Call(AdvCmdHistoryUpdate, {});
    EXPECT_TRUE(Info(B().hHighlight).bVisible);
    EXPECT_EQ(Info(B().hHighlight).fY, voiced.fY);
    // The highlight colour 0xFFFF00 from history_init also gets full alpha, and both the name and
    // the text take it.
    EXPECT_EQ(Info(B().hText[1]).dwColor, 0xFFFFFF00u);
    EXPECT_EQ(Info(B().hName[1]).dwColor, 0xFFFFFF00u);
    // Pointing at the line plays nothing; the voice waits for the click.
    EXPECT_EQ(m_->sound.voice[0].hSound, 0u);

    kiv::InputBeginFrame();
    kiv::InputApply({2, KIV_INPUT_CLICK, int32_t(voiced.fX) + 2, int32_t(voiced.fY) + 2, 0, 0, 0});
    Call(AdvCmdHistoryUpdate, {});
    EXPECT_NE(m_->sound.voice[0].hSound, 0u);  // on channel 0
    EXPECT_EQ(m_->sound.voice[0].autopan.dwFollow, 0u);  // without autopan
    // The input state lives outside the fixture, so a new frame is begun to put the click behind
    // before the next test.
    kiv::InputBeginFrame();
}

TEST_F(BacklogWindowTest, SwitchesAndLabels) {
    Call(AdvCmdHistorySetFace, {1, 4, 5});
    EXPECT_EQ(m_->backlogSwitches.bFace, 1u);
    EXPECT_EQ(m_->backlogSwitches.dwFaceMark, 1u);
    // This switches dwFaceMark, the value that is copied into the dwFace of lines recorded from
    // then on.
    Call(AdvCmdHistoryEnableFace, {0});
    EXPECT_EQ(m_->backlogSwitches.dwFaceMark, 0u);
    Call(AdvCmdHistoryEnableFace, {1});
    EXPECT_EQ(m_->backlogSwitches.dwFaceMark, 1u);

    // Without the jump switch the jump button settings are only cleared.
    B().dwJumpGroup = 3;
    Call(AdvCmdHistorySetJumpBtn, {2, ADV_STRINGREF_EMPTY, 4, 5, 0});
    EXPECT_EQ(B().dwJumpGroup, 0u);
    // Labels count from the end of the list, starting at 1: label 1 is the last entry, 0x40, and
    // label 2 is 0x80.
    static uint32_t points[] = {0, 0, 0, 0, 0x80, 0x40};
    m_->data.lpPointList = reinterpret_cast<uint8_t*>(points);
    m_->data.dwPointListSize = sizeof points;
    Call(AdvCmdHistoryJumpEnable, {1, 7, 8});
    EXPECT_EQ(AdvHistoryIsEnabled(), 1);  // the per-line history snapshots follow the switch
    Call(AdvCmdHistorySetJumpBtn, {2, Slot(1, "jump.png"), 4, 5, 1});
    EXPECT_EQ(B().dwJumpGroup, 2u);
    // The click label is kept as its number, while the last argument is looked up at once: label 1
    // gives dwSkipEndPc 0x40.
    EXPECT_EQ(B().dwJumpClickLabel, 4u);
    EXPECT_EQ(B().dwSkipEndPc, 0x40u);
    Call(AdvCmdHistoryClearJumpBtn, {});
    EXPECT_EQ(B().dwJumpGroup + B().dwJumpClickLabel + B().dwJumpHoverLabel, 0u);
    m_->data.lpPointList = nullptr;
    m_->data.dwPointListSize = 0;
    // AdvHistoryIsEnabled takes no machine, so its state is not tied to this one; it is switched
    // off again for the tests that follow.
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
    // The channel volume serves as a sign of life: a loaded sound answers 10000, and a different
    // answer through the same handle later shows that it was released.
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

// The two characters after "VO", in either case, are put behind "IC", so "VO12_0001" gives "IC12".
// A voice that starts with "VO" without a usable pair falls back to "IC99", and one with another
// start has no image.
TEST(BacklogFaceImageTest, NamesFromTheVoice) {
    struct Case {
        const char* voice;
        const char* image;  // "" = no face button
    } cases[] = {{"VO12_0001", "IC12"}, {"vo3a_0001", "IC3a"}, {"VOX_0001", "IC99"},
                 {"VO", "IC99"},        {"V1_0001", ""},       {"", ""},
                 {"SE01", ""}};
    for (const Case& c : cases) {
        // The buffer starts unset, so the empty results also prove that the function writes a
        // terminator when it returns 0.
        char out[8];
        EXPECT_EQ(AdvBacklogFaceImageName(c.voice, out), c.image[0] ? 1 : 0) << c.voice;
        EXPECT_STREQ(out, c.image) << c.voice;
    }
}

}  // namespace

namespace {

// Makes a white square whose width tells which file a button loaded. EXPECT is used because the
// ASSERT macros need a function that returns void.
std::vector<uint8_t> Png(int32_t size) {
    std::vector<uint32_t> px(size_t(size) * size, 0xFFFFFFFF);
    std::vector<uint8_t> png;
    EXPECT_TRUE(KivImageEncodePng(px.data(), size, size, &png));
    return png;
}

TEST_F(BacklogWindowTest, FaceAndJumpButtonsComeWithTheirLinesAndGoWithThem) {
    // Face images of two sizes, so that each button shows which it loaded.
    for (auto [name, size] : {std::pair{"ICON", 8}, {"IC12", 12}, {"IC99", 9}, {"JUMP", 7}})
        ASSERT_TRUE(testsupport::WriteBytes(root_ + "/" + name + ".png", Png(size)));
    // The labels below, 0x10 to 0x30, lie inside these 0x100 bytes. The machine only borrows the
    // buffer, so lpCode is cleared before the vector goes.
    std::vector<uint8_t> code(0x100, 0);
    m_->runner.lpCode = code.data();
    m_->runner.dwCodeSize = uint32_t(code.size());
    m_->runner.dwCodeBase = ADV_CODE_BASE;
    static uint32_t points[] = {0, 0, 0, 0, 0x30, 0x20, 0x10};  // labels 3, 2, 1
    m_->data.lpPointList = reinterpret_cast<uint8_t*>(points);
    m_->data.dwPointListSize = sizeof points;
    const uint32_t noSound = 0x0FFFFFFF;
    ASSERT_EQ(Call(AdvCmdBtnInit, {2, noSound, noSound}), 1);
    ASSERT_EQ(Call(AdvCmdBtnInit, {3, noSound, noSound}), 1);
    // The script puts its own button in slot 5 of the group the faces use. The three lines take
    // slots 0 to 2, so this one has to survive each rebuild and the window's end.
    ASSERT_EQ(Call(AdvCmdBtnSetEx, {2, 5, Slot(3, "#FFFF0000"), 0, 0, 0, 0, 0, 0, 0, 0, 8, 8}), 1);
    const SpriteNode* scriptButton = m_->buttons.groups[2].slots[5].lpNode;

    Call(AdvCmdHistorySetFace, {1, 4, 5});
    Call(AdvCmdHistorySet, {Slot(1, "ICON")});
    Call(AdvCmdHistorySetFaceBtn, {2, 0, 1});
    Call(AdvCmdHistoryJumpEnable, {1, 600, 3});
    Call(AdvCmdHistorySetJumpBtn, {3, Slot(2, "JUMP"), 2, 3, 0});
    Line("Aya", "oldest", "VO12_0001");
    Line(nullptr, "narration");
    Line("Mio", "newest", "VOX_0001");
    Call(AdvCmdHistorySetRect, {0, 0, 1280, 720});
    Call(AdvCmdHistoryBegin, {});
    ASSERT_EQ(B().dwLineCount, 3u);

    const ButtonGroup& face = m_->buttons.groups[2];
    const ButtonGroup& jump = m_->buttons.groups[3];
    // An empty slot reads as handle 0, so the checks below need no null test of their own.
    auto sprite = [](const ButtonGroup& g, int id) -> KivHandle {
        return g.slots[id].lpNode ? g.slots[id].lpNode->hSprite : 0;
    };
    const int32_t h = LineHeight();
    // Line 0, VOX_0001: IC99, at the face offsets above the name; button id = line.
    ASSERT_NE(sprite(face, 0), 0u);
    EXPECT_EQ(sprite(face, 0), B().hFaceButton[0]);
    KivSpriteInfo f0 = Info(sprite(face, 0));
    EXPECT_TRUE(f0.bVisible);
    EXPECT_EQ(f0.nWidth, 9);
    EXPECT_EQ(f0.fX, 4.0f);
    // The y offset 5 is added one line height below the top of the name, while the x offset 4 is
    // used as given.
    EXPECT_EQ(f0.fY, Info(B().hName[0]).fY + float(h + 5));
    EXPECT_EQ(face.slots[0].dwClickLabel, 0x10u);
    EXPECT_EQ(face.slots[0].dwHoverLabel, 0u);
    // Line 1 has no speaker and no voice: no face button; line 2, VO12_0001: IC12.
    EXPECT_EQ(sprite(face, 1), 0u);
    EXPECT_EQ(Info(sprite(face, 2)).nWidth, 12);
    // A jump button on every line, at the jump offsets from the line's top.
    for (int line = 0; line < 3; ++line) {
        const KivSpriteInfo j = Info(sprite(jump, line));
        EXPECT_TRUE(j.bVisible) << line;
        EXPECT_EQ(j.fX, 600.0f) << line;
        EXPECT_EQ(jump.slots[line].dwClickLabel, 0x20u);
        EXPECT_EQ(jump.slots[line].dwHoverLabel, 0x30u);
    }
    EXPECT_EQ(Info(sprite(jump, 0)).fY, Info(B().hName[0]).fY + 3.0f);
    // The narration has no name, so the top of its line is the top of its text.
    EXPECT_EQ(Info(sprite(jump, 1)).fY, Info(B().hText[1]).fY + 3.0f);

    // Scrolling rebuilds the buttons from the new first record.
    Call(AdvCmdHistorySetScroll, {1});
    EXPECT_EQ(sprite(face, 0), 0u);
    EXPECT_EQ(Info(sprite(face, 1)).nWidth, 12);
    EXPECT_NE(sprite(jump, 1), 0u);
    EXPECT_EQ(sprite(jump, 2), 0u);
    // A line that does not fit takes its buttons with it.
    Call(AdvCmdHistorySetRect, {0, uint32_t(720 - 2 * h - 4), 1280, 720});
    Call(AdvCmdHistorySetScroll, {0});
    ASSERT_EQ(B().dwLineCount, 1u);
    EXPECT_EQ(sprite(jump, 1), 0u);
    EXPECT_EQ(B().hJumpButton[1], 0u);

    // The window's end leaves the script's own button of the group alone.
    Call(AdvCmdHistoryEnd, {});
    for (int line = 0; line < 3; ++line) {
        EXPECT_EQ(face.slots[line].lpNode, nullptr) << line;
        EXPECT_EQ(jump.slots[line].lpNode, nullptr) << line;
    }
    EXPECT_EQ(face.slots[5].lpNode, scriptButton);
    EXPECT_NE(scriptButton->hSprite, 0u);
    m_->data.lpPointList = nullptr;
    m_->data.dwPointListSize = 0;
    m_->runner.lpCode = nullptr;
}

TEST_F(BacklogWindowTest, TheFaceGroupsButtonSoundsLoadWithTheFaceButtons) {
    ASSERT_TRUE(testsupport::WriteBytes(root_ + "/CLICK.wav",
                                        testsupport::WavConstant(48000, 1, 480, 0.25)));
    ASSERT_EQ(Call(AdvCmdBtnInit, {4, Slot(3, "CLICK"), 0x0FFFFFFF}), 1);
    Call(AdvCmdHistorySetFace, {1, 0, 0});
    // The group's click sound goes to hSound[0] and its hover sound to hSound[1]; the command's
    // own sound, here 0, would go to hSound[2].
    Call(AdvCmdHistorySetFaceBtn, {4, 0, 0});
    EXPECT_NE(B().hSound[0], 0u);
    EXPECT_EQ(B().hSound[1], 0u);  // the group has no hover sound
    const KivHandle click = B().hSound[0];
    Call(AdvCmdHistorySetFaceBtn, {4, 0, 0});  // the sounds loaded before go first
    EXPECT_NE(KivSoundGetVolumeChannel(click), 10000);
    Call(AdvCmdHistorySetFaceBtnRelease, {});
    EXPECT_EQ(B().hSound[0], 0u);
    Call(AdvCmdHistorySetFaceBtn, {16, 0, 0});  // no such group: no sounds
    EXPECT_EQ(B().hSound[0], 0u);
}

}  // namespace

namespace {

TEST_F(BacklogWindowTest, ALinesTwoButtonsInOneGroupShareItsSlotAndAGroupNotSetUpGetsNone) {
    ASSERT_TRUE(testsupport::WriteBytes(root_ + "/ICON.png", Png(8)));
    ASSERT_TRUE(testsupport::WriteBytes(root_ + "/IC01.png", Png(9)));
    ASSERT_TRUE(testsupport::WriteBytes(root_ + "/JUMP.png", Png(7)));
    ASSERT_EQ(Call(AdvCmdBtnInit, {2, 0x0FFFFFFF, 0x0FFFFFFF}), 1);
    Call(AdvCmdHistorySetFace, {1, 0, 0});
    Call(AdvCmdHistorySet, {Slot(1, "ICON")});
    // A line's index is also its button's slot, so faces and jumps in the same group both ask for
    // slot 0.
    Call(AdvCmdHistorySetFaceBtn, {2, 0, 0});
    Call(AdvCmdHistoryJumpEnable, {1, 0, 0});
    Call(AdvCmdHistorySetJumpBtn, {2, Slot(2, "JUMP"), 0, 0, 0});
    Line("Aya", "line", "VO01_0001");
    Call(AdvCmdHistorySetRect, {0, 0, 1280, 720});
    Call(AdvCmdHistoryBegin, {});
    // The jump button, made last, holds slot 0; the face button is gone, not left on the screen.
    const SpriteNode* node = m_->buttons.groups[2].slots[0].lpNode;
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->hSprite, B().hJumpButton[0]);
    // The window's handle is cleared along with the sprite, so history_end has no stale face
    // button to release.
    EXPECT_EQ(B().hFaceButton[0], 0u);
    EXPECT_EQ(Info(node->hSprite).nWidth, 7);
    Call(AdvCmdHistoryEnd, {});
    EXPECT_EQ(m_->buttons.groups[2].slots[0].lpNode, nullptr);

    Call(AdvCmdHistorySetJumpBtn, {6, Slot(2, "JUMP"), 0, 0, 0});  // group 6 has no btn_init
    Call(AdvCmdHistoryBegin, {});
    EXPECT_EQ(B().hJumpButton[0], 0u);
    EXPECT_EQ(m_->buttons.groups[6].slots[0].lpNode, nullptr);
}

}  // namespace
