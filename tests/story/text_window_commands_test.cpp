// The window's setting commands on a live machine: what each setter and getter answers and
// traces, the button group binding, the rectangles of the frame and the icons, the window alpha
// and where it is kept, the sprite priority of new text sprites, and text_redraw in both kinds of
// window.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "core/adv_bytes.h"
#include "graphics/button_types.h"
#include "story/text_line_commands.h"
#include "story/text_window_commands.h"
#include "text_fixture.h"

namespace {

constexpr uint32_t kNone = ADV_TEXT_NO_STRING;
constexpr uint32_t kRed = 0xFFFF0000;
constexpr uint32_t kBlack = 0xFF000000;

class TextWindowCommandsTest : public TextFixture {
  protected:
    void SetUp() override {
        TextFixture::SetUp();
        // The line commands take a save point: they need code to stand in and a save buffer.
        StandInCode(0x4C, 12);
        ASSERT_EQ(AdvSaveBufferInit(&m_->save, ScreenWidth, ScreenHeight), 1);
        std::vector<uint32_t> strip(12 * 4, kRed);  // three 4 x 4 frames
        std::string error;
        ASSERT_TRUE(KivImageWritePng(root_ + "/ICON.png", strip.data(), 12, 4, &error)) << error;
    }
    void TearDown() override {
        KivMemoryFree(AdvTaskOf(m_)->lpReadText);
        AdvTaskOf(m_)->lpReadText = nullptr;
        AdvTaskOf(m_)->dwReadTextSize = 0;
        DropCode();
        AdvSaveBufferRelease(&m_->save);
        TextFixture::TearDown();
    }

    // A window that fits the fixture's 32 x 16 screen: 8-pixel text in 24 x 12, no ruby.
    void InitSmall() { ASSERT_EQ(Call(AdvCmdTextInit, {8, 0, 0, 24, 12, 0, 0, 0}), 1); }
    // The window of the examples: 24-pixel text in 557 x 100, ruby 10.
    void Init() { ASSERT_EQ(Call(AdvCmdTextInit, {24, 40, 360, 557, 100, 40, 330, 10}), 1); }

    // Call with the arguments in a list made at run time.
    int CallWith(AdvCommandHandler handler, const std::vector<uint32_t>& args) {
        for (auto it = args.rbegin(); it != args.rend(); ++it) AdvScriptPushArg(m_, *it);
        m_->dwResultIndex = kOut;
        m_->nVar[kOut] = 0x5A5A5A5A;
        return handler(m_);
    }

    static KivSpriteInfo Info(const SpriteNode* node) {
        KivSpriteInfo info = {};
        KivSpriteGetInfo(node ? node->hSprite : 0, &info);
        return info;
    }
    // Pixels of the text sprite whose alpha is not 0.
    uint32_t Lit() {
        const KivHandle sprite = W().lpTextNode->hSprite;
        int32_t pitch = 0, height = 0;
        const uint32_t* p = KivSpriteLock(sprite, &pitch, &height);
        uint32_t lit = 0;
        for (int32_t i = 0; i < pitch * height; ++i) lit += (p[i] >> 24) != 0;
        KivSpriteUnlock(sprite);
        return lit;
    }

};

TEST_F(TextWindowCommandsTest, UninitialisedWindowRefusesTheSettingsThatNeedIt) {
    struct Case {
        AdvCommandHandler handler;
        std::vector<uint32_t> args;
        const char* error;
    } cases[] = {
        {AdvCmdTextSetBtn, {0}, "text initialize error : text_set_btn"},
        {AdvCmdTextSetRect, {0, 4, 4, 0, 0}, "text initialize error : text_set_rect"},
        {AdvCmdTextWindowSetAlpha, {128, 1}, "text initialize error : text_window_set_alpha"},
        {AdvCmdTextSetIconAnimationTime, {0, 50},
         "text initialize error : text_set_icon_animation_time"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.error);
        trace_.Take();
        EXPECT_EQ(CallWith(c.handler, c.args), 0);
        EXPECT_EQ(Texts("0"), std::vector<std::string>{c.error});
        EXPECT_EQ(m_->nArgDepth, 0);
    }
    // Nothing was kept on the way out.
    EXPECT_EQ(AdvTaskOf(m_)->settings.nWindowAlpha, -1);
    EXPECT_EQ(W().nBtnGroup, ADV_TEXT_NO_GROUP);
}

// The settings that need no window, and the getters: result, trace and the setting itself.
TEST_F(TextWindowCommandsTest, SettersAnswerTheOldValueAndTrace) {
    Init();
    AdvTaskOf(m_)->settings.dwTextSpeed = 37;
    std::strcpy(W().szPage, "a");
    constexpr int32_t kUnchanged = 0x5A5A5A5A;  // what Call leaves in the result variable
    struct Case {
        const char* name;
        AdvCommandHandler handler;
        std::vector<uint32_t> args;
        int32_t result;
        const char* trace;  // at target 10; 0: none
        std::function<bool()> after;
    } cases[] = {
        {"text_get_time", AdvCmdTextGetTime, {}, 37, "text_get_time [37]", [] { return true; }},
        {"text_set_paint_color", AdvCmdTextSetPaintColor, {0x80FF0000}, 0,
         "text_set_paint_color [color=80FF0000(h)]",
         [] { return TextWindowSetup.dwPaintColor == 0x80FF0000u; }},
        {"text_set_paint_color again", AdvCmdTextSetPaintColor, {0}, int32_t(0x80FF0000),
         "text_set_paint_color [color=00000000(h)]",
         [] { return TextWindowSetup.dwPaintColor == 0; }},
        // 24 + 5 + ruby 10 + 1 (ruby space).
        {"text_set_line_interval", AdvCmdTextSetLineInterval, {5, 3, 4}, 2,
         "text_set_line_interval [interval=5 widthOffset=3 heightOffset=4]",
         [this] {
             return TextLayout.nLineInterval == 5 && TextLayout.nWidthOffset == 3 &&
                    TextLayout.nHeightOffset == 4 && W().RevealMap.nBaseLineHeight == 40;
         }},
        {"text_set_line_interval negative", AdvCmdTextSetLineInterval, {uint32_t(-4), 0, 0}, 5,
         "text_set_line_interval [interval=-4 widthOffset=0 heightOffset=0]",
         [this] { return W().RevealMap.nBaseLineHeight == 31; }},
        {"text_set_icon_mode", AdvCmdTextSetIconMode, {1}, kUnchanged, "text_set_icon_mode 1",
         [this] { return W().nIconMode == 1; }},
        {"text_vn_br", AdvCmdTextVnBr, {}, kUnchanged, "text_vn_br",
         [this] { return std::strcmp(W().szPage, "a<br>") == 0; }},
        {"text_set_external", AdvCmdTextSetExternal, {7}, 0, nullptr,
         [this] { return W().bExternal == 7; }},
        {"text_set_external off", AdvCmdTextSetExternal, {0}, 7, nullptr,
         [this] { return W().bExternal == 0; }},
        {"text_set_sprite_format", AdvCmdTextSetSpriteFormat, {5000}, kUnchanged, nullptr,
         [] { return TextWindowSetup.nSpritePriority == 5000; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        trace_.Take();
        ASSERT_EQ(CallWith(c.handler, c.args), 1);
        EXPECT_EQ(Result(), c.result);
        const std::vector<std::string> texts = Texts("10");
        if (c.trace)
            EXPECT_EQ(texts, std::vector<std::string>{c.trace});
        else
            EXPECT_TRUE(texts.empty());
        EXPECT_TRUE(c.after());
        EXPECT_EQ(m_->nArgDepth, 0);
    }

    // An icon mode other than 0 and 1 is refused and changes nothing.
    trace_.Take();
    EXPECT_EQ(Call(AdvCmdTextSetIconMode, {2}), 0);
    EXPECT_TRUE(Has(Texts("0"), "text_set_icon_mode : invalid param 2"));
    EXPECT_EQ(W().nIconMode, 1u);

    // The page keeps its last "<br>" out whole when it is full.
    std::memset(W().szPage, 'p', ADV_TEXT_PAGE_BYTES - 3);
    W().szPage[ADV_TEXT_PAGE_BYTES - 3] = 0;
    ASSERT_EQ(Call(AdvCmdTextVnBr, {}), 1);
    EXPECT_EQ(std::strlen(W().szPage), ADV_TEXT_PAGE_BYTES - 3u);
}

TEST_F(TextWindowCommandsTest, LineIntervalSpacesTheLinesOfTheNextDrawing) {
    Init();
    // 24 + 2 + ruby band 11 = 37 by default; interval 12 gives 47. The thick edge adds 2 as it
    // does to the line advance, so that the reveal's rows stay with their lines.
    struct Case {
        int32_t interval;
        int32_t effect;
        int32_t penY, lineHeight;
    } cases[] = {{2, 0, 37, 37}, {12, 0, 47, 47}, {12, 3, 49, 49}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.interval * 10 + c.effect);
        KivFontSetEffect(c.effect);
        ASSERT_EQ(Call(AdvCmdTextSetLineInterval, {uint32_t(c.interval), 2, 2}), 1);
        EXPECT_EQ(W().RevealMap.nBaseLineHeight, c.lineHeight);
        int32_t x = 0, y = 0;
        AdvTextDraw(m_, 0, "a<br>b", &x, &y, 500, 200, 24, 10, 0xFFFFFF, 0, nullptr, nullptr);
        EXPECT_EQ(y, c.penY);
    }
}

TEST_F(TextWindowCommandsTest, SetBtnBindsAGroupAndUnlocksIt) {
    InitSmall();
    m_->buttons.groups[3].bLocked = 1;
    m_->buttons.groups[3].dwLockTime = 0xFFFFFFFF;
    trace_.Take();
    ASSERT_EQ(Call(AdvCmdTextSetBtn, {3}), 1);
    EXPECT_EQ(Texts("10"), std::vector<std::string>{"text_set_btn 3"});
    EXPECT_EQ(W().nBtnGroup, 3u);
    EXPECT_EQ(m_->buttons.groups[3].bLocked, 0);
    // 65535 and -1 unbind.
    for (uint32_t none : {0xFFFFu, 0xFFFFFFFFu}) {
        W().nBtnGroup = 3;
        ASSERT_EQ(Call(AdvCmdTextSetBtn, {none}), 1);
        EXPECT_EQ(W().nBtnGroup, ADV_TEXT_NO_GROUP);
    }
    // Any other number names no group: refused, the binding stays.
    W().nBtnGroup = 3;
    for (uint32_t bad : {16u, 65534u, 0x10003u}) {
        SCOPED_TRACE(bad);
        trace_.Take();
        EXPECT_EQ(Call(AdvCmdTextSetBtn, {bad}), 0);
        EXPECT_TRUE(Has(Texts("0"), "text_set_btn : invalid param " + std::to_string(int32_t(bad))));
        EXPECT_EQ(W().nBtnGroup, 3u);
    }
}

TEST_F(TextWindowCommandsTest, SetRectCutsTheFrameAndTheIcons) {
    InitSmall();
    ASSERT_EQ(Call(AdvCmdTextSetBase, {Slot(0, "#FFFF0000"), 0, 0, 0}), 1);
    ASSERT_EQ(Call(AdvCmdTextSetIcon, {1, Slot(1, "ICON"), 20, 0}), 1);
    ASSERT_EQ(Call(AdvCmdTextSetRect, {0, 8, 4, 2, 3}), 1);
    ASSERT_EQ(Call(AdvCmdTextSetRect, {2, 2, 4, 0, 0}), 1);
    KivSpriteInfo info = Info(W().lpBaseNode);
    EXPECT_EQ(info.nDispWidth, 8);
    EXPECT_EQ(info.nDispHeight, 4);
    EXPECT_EQ(info.nCellStepX, 2);
    EXPECT_EQ(info.nCellStepY, 3);
    EXPECT_EQ(Info(W().Icon[1].lpNode).nDispWidth, 2);
    Call(AdvCmdTextShow, {0});
    Frame(1);
    EXPECT_EQ(Pixel(1, 1), kRed);
    EXPECT_EQ(Pixel(9, 1), kBlack);   // right of the frame's rectangle
    EXPECT_EQ(Pixel(1, 5), kBlack);   // below it

    // A part above 3, and a part without a picture (icon 0 was never set), are refused.
    for (uint32_t part : {4u, 1u}) {
        SCOPED_TRACE(part);
        trace_.Take();
        EXPECT_EQ(Call(AdvCmdTextSetRect, {part, 1, 1, 0, 0}), 0);
        EXPECT_EQ(Texts("0"), std::vector<std::string>{"text_set_rect : invalid param"});
    }
    EXPECT_EQ(Info(W().lpBaseNode).nDispWidth, 8);
}

TEST_F(TextWindowCommandsTest, WindowAlphaFadesTheFrameAndIsKeptOnRequest) {
    InitSmall();
    trace_.Take();
    // Without a frame the alpha is only kept, and the trace says so at target 0.
    ASSERT_EQ(Call(AdvCmdTextWindowSetAlpha, {0x40, 1}), 1);
    EXPECT_EQ(Texts("0"), std::vector<std::string>{"text_window_set_alpha 64, 1"});
    EXPECT_EQ(AdvTaskOf(m_)->settings.nWindowAlpha, 0x40);

    ASSERT_EQ(Call(AdvCmdTextSetBase, {Slot(0, "#FFFF0000"), 0, 0, 0}), 1);
    SpriteNode* base = W().lpBaseNode;
    base->dwColor = 0xFF123456;
    base->nColorOffset[0] = -100;
    base->nColorOffset[1] = 20;
    trace_.Take();
    ASSERT_EQ(Call(AdvCmdTextWindowSetAlpha, {0x180, 0}), 1);  // only the low byte counts
    EXPECT_EQ(Texts("10"), std::vector<std::string>{"text_window_set_alpha 384, 0"});
    EXPECT_EQ(base->dwColor, 0x80123456u);
    EXPECT_EQ(base->nColorOffset[0], 0);
    EXPECT_EQ(base->nColorOffset[1], 0);
    EXPECT_EQ(AdvTaskOf(m_)->settings.nWindowAlpha, 0x40);  // keep 0: the kept one stays

    // The frame is drawn half transparent over black.
    base->dwColor = 0x80FFFFFF;
    Call(AdvCmdTextShow, {0});
    Frame(1);
    const uint32_t red = Pixel(20, 14) >> 16 & 0xFF;
    EXPECT_GE(red, 0x7Eu);
    EXPECT_LE(red, 0x81u);
}

TEST_F(TextWindowCommandsTest, IconAnimationTimeChangesTheFrameInterval) {
    InitSmall();
    ASSERT_EQ(Call(AdvCmdTextSetIcon, {2, Slot(1, "ICON"), 0, 0}), 1);
    trace_.Take();
    ASSERT_EQ(Call(AdvCmdTextSetIconAnimationTime, {2, 250}), 1);
    EXPECT_EQ(Texts("10"), std::vector<std::string>{"text_set_icon_animation_time 2, 250"});
    EXPECT_EQ(KivAnimationGetTime(W().Icon[2].hAnime), 250u);
    // A slot outside 0..2 is passed over without a word.
    ASSERT_EQ(Call(AdvCmdTextSetIconAnimationTime, {3, 10}), 1);
    EXPECT_TRUE(trace_.Take().empty());
}

// The sprite priority is that of text sprites made from then on: by text_init and by a load.
TEST_F(TextWindowCommandsTest, SpriteFormatIsThePriorityOfNewTextSprites) {
    InitSmall();
    EXPECT_EQ(Info(W().lpTextNode).nPriority, ADV_TEXT_PRIORITY);
    ASSERT_EQ(Call(AdvCmdTextSetSpriteFormat, {5000}), 1);
    EXPECT_EQ(Info(W().lpTextNode).nPriority, ADV_TEXT_PRIORITY);  // the sprites made stay
    InitSmall();
    EXPECT_EQ(Info(W().lpTextNode).nPriority, 5000);
    EXPECT_EQ(Info(W().lpNameNode).nPriority, 5000);

    std::vector<uint8_t> bytes;
    ByteWriter out(&bytes);
    AdvTextWindowSave(*m_, out);
    AdvScriptReset(m_);
    ByteReader in(bytes);
    AdvTextWindowLoad(m_, in);
    EXPECT_EQ(Info(W().lpTextNode).nPriority, 5000);
    EXPECT_EQ(Info(W().lpNameNode).nPriority, 5000);
}

TEST_F(TextWindowCommandsTest, RedrawShowsTheLineWholeWithoutRecordingItAgain) {
    Init();
    AdvTaskOf(m_)->settings.dwTextSpeed = 50;
    ASSERT_EQ(Call(AdvCmdText, {kNone, Slot(1, "Aya"), Slot(2, "あいうえお"), 0}), 1);
    ASSERT_EQ(m_->backlog.dwCount, 1u);
    ASSERT_NE(W().dwDuration, 0u);
    EXPECT_EQ(Lit(), 0u);  // the reveal has not begun
    std::strcpy(m_->backlog.record[0].szText, "kept");
    m_->backlog.bDisabled = 1;  // text_history_enable (0) before it

    trace_.Take();
    ASSERT_EQ(Call(AdvCmdTextRedraw, {}), 1);
    EXPECT_EQ(Texts("10"), std::vector<std::string>{"text_redraw"});
    EXPECT_EQ(W().dwDuration, 0u);
    EXPECT_GT(Lit(), 100u);  // shown whole at once
    EXPECT_STREQ(W().szName, "Aya");
    EXPECT_EQ(W().dwLineParts & 1, 1u);
    EXPECT_EQ(W().dwLineFlags, uint32_t(ADV_TEXT_LINE_KIND_TEXT));  // the line goes on
    EXPECT_EQ(m_->backlog.dwCount, 1u);
    EXPECT_STREQ(m_->backlog.record[0].szText, "kept");
    EXPECT_EQ(m_->backlog.bDisabled, 0u);  // recording on again, whatever it was

    // The line is redrawn over the paint colour of now.
    TextWindowSetup.dwPaintColor = 0x80102030;
    ASSERT_EQ(Call(AdvCmdTextRedraw, {}), 1);
    int32_t pitch = 0, height = 0;
    const uint32_t* p = KivSpriteLock(W().lpTextNode->hSprite, &pitch, &height);
    const uint32_t corner = p[size_t(height - 1) * size_t(pitch) + size_t(pitch - 1)];
    KivSpriteUnlock(W().lpTextNode->hSprite);
    EXPECT_EQ(corner, 0x80102030u);

    // Without a line nothing is drawn and nothing traced; recording still comes back on.
    ASSERT_EQ(Call(AdvCmdTextClear, {}), 1);
    m_->backlog.bDisabled = 1;
    trace_.Take();
    ASSERT_EQ(Call(AdvCmdTextRedraw, {}), 1);
    EXPECT_TRUE(Texts("10").empty());
    EXPECT_EQ(m_->backlog.bDisabled, 0u);
}

TEST_F(TextWindowCommandsTest, RedrawOfThePageLeavesAClickWait) {
    InitSmall();
    ASSERT_EQ(Call(AdvCmdTextInitVisualNovelMode, {0, 0, 32, 400}), 1);
    ASSERT_EQ(Call(AdvCmdSetTextMode, {1}), 1);
    AdvTaskOf(m_)->settings.dwTextSpeed = 0;
    ASSERT_EQ(Call(AdvCmdTextA, {kNone, kNone, Slot(2, "あ")}), 1);
    ASSERT_STREQ(W().szPage, "あ<br><reset>");
    EXPECT_GT(Lit(), 5u);
    W().dwLineFlags = 0;  // the line had ended

    trace_.Take();
    ASSERT_EQ(Call(AdvCmdTextRedraw, {}), 1);
    EXPECT_EQ(Texts("10"), std::vector<std::string>{"text_redraw"});
    EXPECT_EQ(W().dwLineFlags, uint32_t(ADV_TEXT_LINE_CLICK_WAIT));
    EXPECT_EQ(Lit(), 0u);  // the current line is drawn with the page now
    // The page holds the glyph.
    const KivHandle page = W().lpPageNode->hSprite;
    int32_t pitch = 0, height = 0;
    const uint32_t* p = KivSpriteLock(page, &pitch, &height);
    uint32_t lit = 0;
    for (int32_t i = 0; i < pitch * height; ++i) lit += (p[i] >> 24) != 0;
    KivSpriteUnlock(page);
    EXPECT_GT(lit, 5u);
}

}  // namespace
