// The message window on a live machine: its commands before and after text_init, the sizes of
// its sprites, showing and hiding in each mode, the icons, names and their colours, the
// visual-novel page, draw_text through the window, release, and the snapshot chunk.
#include "story/text_window.h"

#include <gtest/gtest.h>

#include "core/adv_bytes.h"
#include "graphics/layer_commands.h"
#include "story/text_window_commands.h"
#include "support/graphic_dat.h"
#include "text_fixture.h"

namespace {

using testsupport::U8;

// Colours are ARGB words with alpha in the top byte, so these three are opaque. The pixel checks
// compare whole words, alpha included.
constexpr uint32_t RED = 0xFFFF0000, GREEN = 0xFF00FF00, BLUE = 0xFF0000FF;

// Holds the helpers that put a window into a known state and carry its snapshot chunk around. A
// test picks Init for the layout arithmetic of a full-size window and InitSmall when it reads
// pixels back from the rendered screen.
class TextWindowTest : public TextFixture {
  protected:
    void SetUp() override {
        TextFixture::SetUp();
        // An icon strip of three 4 x 4 frames: red, green, blue.
        std::vector<uint32_t> strip(12 * 4);
        // i % 12 is the column, so all four rows repeat the same pattern: columns 0-3 red, 4-7
        // green, 8-11 blue.
        for (int i = 0; i < 48; ++i) strip[i] = i % 12 < 4 ? RED : i % 12 < 8 ? GREEN : BLUE;
        std::string error;
        ASSERT_TRUE(KivImageWritePng(root_ + "/ICON.png", strip.data(), 12, 4, &error)) << error;
    }

    // The window of the examples: 24-pixel text at (40, 360) in 557 x 100, ruby 10.
    void Init() {
        ASSERT_EQ(Call(AdvCmdTextInit, {24, 40, 360, 557, 100, 40, 330, 10}), 1);
    }
    // The sprite width comes from font size plus text width, here 8 + 24 = 32. The text is 12
    // high, which leaves rows 12-15 of the screen for the base image alone.
    void InitSmall() {  // a window that fits the fixture's 32 x 16 screen
        ASSERT_EQ(Call(AdvCmdTextInit, {8, 0, 0, 24, 12, 0, 0, 0}), 1);
    }

    std::vector<uint8_t> Save() {
        std::vector<uint8_t> bytes;
        ByteWriter w(&bytes);
        AdvTextWindowSave(*m_, w);
        return bytes;
    }
    // Returns null for a chunk that is accepted and otherwise the reason for refusing it. Bytes
    // left over after a successful parse count as a refusal too, so a change in the chunk's length
    // cannot pass unnoticed.
    const char* Parse(const std::vector<uint8_t>& bytes) {
        ByteReader r(bytes);
        const char* reason = AdvTextWindowParse(r, m_);
        if (!reason && !r.AtEnd()) return "not at the end";
        return reason;
    }
    // The reset comes first so that the load builds on a released window. AdvTextWindowLoad gives
    // no result here, so callers check the state afterwards, and those that need validation call
    // Parse first.
    void Load(const std::vector<uint8_t>& bytes) {
        AdvScriptReset(m_);
        ByteReader r(bytes);
        AdvTextWindowLoad(m_, r);
    }

    // A missing node gives -1, which differs from the 0 of a node that exists without a sprite.
    static int32_t Width(const SpriteNode* n) { return n ? KivSpriteGetWidth(n->hSprite) : -1; }
    static int32_t Height(const SpriteNode* n) { return n ? KivSpriteGetHeight(n->hSprite) : -1; }
};

TEST_F(TextWindowTest, CommandsRefuseAnUninitialisedWindow) {
    struct Case {
        const char* name;
        AdvCommandHandler handler;
        std::vector<uint32_t> args;
        int result;
        const char* error;  // 0: no error line
    } cases[] = {
        {"text_show", AdvCmdTextShow, {0}, 0, "text initialize error : _text_show"},
        {"is_text_visible", AdvCmdIsTextVisible, {}, 0, "text initialize error : is_text_visible"},
        {"text_hide", AdvCmdTextHide, {1}, 1, nullptr},
        {"text_uninit", AdvCmdTextUninit, {}, 0, "text initialize error : text_uninit"},
        {"text_set_base", AdvCmdTextSetBase, {Slot(0, "#FFFF0000"), 0, 0, 0}, 0,
         "text initialize error : text_set_base"},
        {"text_set_icon", AdvCmdTextSetIcon, {0, Slot(0, "ICON"), 0, 0}, 0,
         "text initialize error : text_set_icon"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        trace_.Take();
        // Arguments are pushed last to first, the order a handler expects. The result index and
        // the stop flag are then set by hand, so the flag's value after the call is the handler's
        // own doing.
        for (auto it = c.args.rbegin(); it != c.args.rend(); ++it) AdvScriptPushArg(m_, *it);
        m_->dwResultIndex = kOut;
        m_->nVar[kOut] = 7;
        m_->runner.bStop = 0;
        EXPECT_EQ(c.handler(m_), c.result);
        std::vector<std::string> errors = Texts("0");
        // text_hide is the one row without an error: hiding a window that does not exist succeeds
        // quietly. Its argument 1 must not stop the script either, hence the check of bStop.
        if (c.error) {
            EXPECT_TRUE(Has(errors, c.error));
        } else {
            EXPECT_TRUE(errors.empty());
            EXPECT_EQ(m_->runner.bStop, 0u);
        }
    }
    // is_text_visible wrote its 0 before it failed.
    Call(AdvCmdIsTextVisible, {});
    EXPECT_EQ(Result(), 0);
}

TEST_F(TextWindowTest, InitRoundsTheWidthAndSizesTheSprites) {
    Init();
    // The trace prints the rounded width, not the argument: 557 goes up to 560, the next multiple
    // of four.
    EXPECT_TRUE(Has(Texts("10"), "text_init 24, 40, 360, 560, 100, 40, 330, 10"));
    EXPECT_EQ(W().bInit, 1u);
    EXPECT_EQ(W().bShow, 0u);
    EXPECT_EQ(W().nBtnGroup, ADV_TEXT_NO_GROUP);
    // The window's nodes have fixed places in the sprite table: base 0, first icon 1, text 4, name
    // 5 and, in mode 1, page 6. The tests below rely on these indexes.
    EXPECT_EQ(W().lpTextNode, &SpriteNodeTable[4]);
    EXPECT_EQ(W().lpNameNode, &SpriteNodeTable[5]);
    EXPECT_EQ(W().lpTextNode->nPos[0], 40);
    EXPECT_EQ(W().lpTextNode->fPos[1], 360.0f);
    EXPECT_EQ(W().lpNameNode->nPos[1], 330);
    EXPECT_EQ(Width(W().lpNameNode), 1024);
    EXPECT_EQ(Height(W().lpNameNode), 64);
    EXPECT_FALSE(Visible(W().lpTextNode));
    // The reveal map is one font size wider than the text, 24 + 560 = 584, and keeps the plain
    // height. Its line height of 37 is also the y step that one <br> gives in the draw_text cases
    // below.
    EXPECT_EQ(W().RevealMap.nWidth, 584);
    EXPECT_EQ(W().RevealMap.nHeight, 100);
    EXPECT_EQ(W().RevealMap.nBaseLineHeight, 37);
    EXPECT_EQ(KivFontGetFontSize(), 24);

    // Sprite sides are font size plus stored width, and the height, both raised to a power of two:
    // 24 + 560 = 584 becomes 1024, and 150 becomes 256. With 1000 the sum is exactly 1024 and
    // stays. In the tall case 1024 x 2^30 is 2^40 pixels, whose low 32 bits are zero, so the size
    // test must not use a 32-bit product. For 0x7FFFFFFF, rounding up would leave the int32_t
    // range, so the multiple of four below it is stored.
    struct Case {
        int32_t w, h;
        int32_t stored;
        int32_t spriteW, spriteH;  // -1 / 0: no sprite
    } cases[] = {
        {557, 100, 560, 1024, 128},
        {601, 150, 604, 1024, 256},  // 24 + 604 = 628
        {1000, 128, 1000, 1024, 128},  // powers of two stay
        {1000, 0x40000000, 1000, 0, 0},         // too many pixels: no sprite
        {-100, 100, -100, 0, 0},                // a side that is not positive
        {0x7FFFFFFF, 10, 0x7FFFFFFC, 0, 0},     // no wrap to a small sprite
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.w);
        ASSERT_EQ(Call(AdvCmdTextInit,
                       {24, 0, 0, uint32_t(c.w), uint32_t(c.h), 0, 0, 0}),
                  1);
        EXPECT_EQ(W().nTextW, c.stored);
        // The node exists even where no sprite could be made, so code that uses it has to expect a
        // sprite of size 0.
        ASSERT_NE(W().lpTextNode, nullptr);
        EXPECT_EQ(KivSpriteGetWidth(W().lpTextNode->hSprite), c.spriteW);
        EXPECT_EQ(KivSpriteGetHeight(W().lpTextNode->hSprite), c.spriteH);
    }
    // The earlier sprites were released at the flush.
    AdvDisplayOpFlush(m_);
}

TEST_F(TextWindowTest, ShowAndHideInEachMode) {
    InitSmall();
    ASSERT_EQ(Call(AdvCmdTextSetBase, {Slot(0, "#FFFF0000"), 0, 0, 0}), 1);
    // The name is given in lower case and traced in upper case: it is folded before the lookup.
    ASSERT_EQ(Call(AdvCmdTextSetIcon, {0, Slot(1, "icon"), 0x0FFFFFFF, 0x0FFFFFFF}), 1);
    EXPECT_TRUE(Has(Texts("10"), "text_set_icon 0, ICON, 268435455, 268435455"));
    EXPECT_EQ(W().lpBaseNode, &SpriteNodeTable[0]);
    EXPECT_EQ(W().Icon[0].lpNode, &SpriteNodeTable[1]);
    KivSpriteInfo info;
    KivSpriteGetInfo(W().lpBaseNode->hSprite, &info);
    EXPECT_EQ(info.nPriority, 4871);
    KivSpriteGetInfo(W().Icon[0].lpNode->hSprite, &info);
    EXPECT_EQ(info.nPriority, 4870);
    EXPECT_FALSE(Visible(W().lpBaseNode));

    Call(AdvCmdIsTextVisible, {});
    EXPECT_EQ(Result(), 0);
    // Argument 1 makes the command stop the script after showing the window. The hide below passes
    // 0 and leaves bStop at 0.
    ASSERT_EQ(Call(AdvCmdTextShow, {1}), 1);
    EXPECT_TRUE(Has(Texts("10"), "text_show 1"));
    EXPECT_EQ(m_->runner.bStop, 1u);
    Call(AdvCmdIsTextVisible, {});
    EXPECT_EQ(Result(), 1);
    EXPECT_TRUE(Visible(W().lpTextNode));
    EXPECT_TRUE(Visible(W().lpNameNode));
    EXPECT_TRUE(Visible(W().lpBaseNode));
    EXPECT_FALSE(Visible(W().Icon[0].lpNode));  // no click wait runs
    Frame(1);
    // Row 14 lies below the 12-pixel text area, so the red can come from the base image and not
    // from the text. After the hide the same pixel is opaque black, the empty screen.
    EXPECT_EQ(Pixel(20, 14), RED);
    ASSERT_EQ(Call(AdvCmdTextHide, {0}), 1);
    EXPECT_EQ(m_->runner.bStop, 0u);
    EXPECT_FALSE(Visible(W().lpBaseNode));
    EXPECT_FALSE(Visible(W().lpNameNode));
    Frame(2);
    EXPECT_EQ(Pixel(20, 14), 0xFF000000u);

    // In a click wait the current icon shows with the window and hides with it.
    W().dwLineFlags = ADV_TEXT_LINE_CLICK_WAIT;
    // The flag was set by hand, so no real wait has to run. It is the sole difference from the
    // first show above, which left the icon hidden.
    Call(AdvCmdTextShow, {0});
    EXPECT_TRUE(Visible(W().Icon[0].lpNode));
    Call(AdvCmdTextHide, {0});
    EXPECT_FALSE(Visible(W().Icon[0].lpNode));

    // Mode 2 leaves the name sprite alone.
    Call(AdvCmdTextShow, {0});
    // The switch comes after the show, so the name sprite is still visible from mode 0. The hide
    // in mode 2 then has something it must leave on the screen.
    ASSERT_EQ(Call(AdvCmdSetTextMode, {2}), 1);
    Call(AdvCmdTextHide, {0});
    EXPECT_FALSE(Visible(W().lpTextNode));
    EXPECT_TRUE(Visible(W().lpNameNode));

    // Mode 1 shows the page with the window.
    ASSERT_EQ(Call(AdvCmdSetTextMode, {1}), 1);
    ASSERT_NE(W().lpPageNode, nullptr);
    Call(AdvCmdTextShow, {0});
    EXPECT_TRUE(Visible(W().lpPageNode));
    Call(AdvCmdTextHide, {0});
    EXPECT_FALSE(Visible(W().lpPageNode));

    // While skipping neither does anything.
    m_->bSceneSkip = 1;
    // A skipped show still returns 1, so the script runs on. bShow was 0 after the last hide, and
    // a show that was not skipped would have set it.
    EXPECT_EQ(Call(AdvCmdTextShow, {0}), 1);
    m_->bSceneSkip = 0;
    EXPECT_EQ(W().bShow, 0u);
}

TEST_F(TextWindowTest, ModeSwitchMakesAndDropsThePage) {
    Init();
    ASSERT_EQ(Call(AdvCmdTextInitVisualNovelMode, {10, 20, 300, 200}), 1);
    EXPECT_TRUE(Has(Texts("10"), "text_init_visualnovelmode 10, 20, 300, 200"));
    ASSERT_EQ(Call(AdvCmdSetTextMode, {1}), 1);
    SpriteNode* page = W().lpPageNode;
    ASSERT_EQ(page, &SpriteNodeTable[6]);
    EXPECT_EQ(page->nPos[0], 10);
    EXPECT_EQ(page->nPos[1], 20);
    // The page sprite covers the whole screen. The 300 x 200 given above is the layout area for
    // its text and does not size the sprite.
    EXPECT_EQ(Width(page), kWidth);
    EXPECT_EQ(Height(page), kHeight);
    // The text position and the page text are made dirty on purpose. Going back to mode 0 has to
    // clear the page and its layout and put the text node back at 40, the x given to text_init.
    W().lpTextNode->nPos[0] = 99;
    std::strcpy(W().szPage, "x");
    ASSERT_EQ(Call(AdvCmdSetTextMode, {0}), 1);
    EXPECT_EQ(W().lpPageNode, nullptr);
    EXPECT_EQ(SpriteNodeTable[6].hSprite, 0u);
    EXPECT_EQ(W().nPageX, 0);
    EXPECT_EQ(W().szPage[0], 0);
    EXPECT_EQ(W().lpTextNode->nPos[0], 40);
    // Modes 0 to 2 exist; 3 is the first number refused.
    EXPECT_EQ(Call(AdvCmdSetTextMode, {3}), 0);
}

// In icon mode 1 an icon's own position (100, 200) is cancelled out by the offset, so the icon
// lands beside the text wherever it was set. In icon mode 0 the offset is zero and the icon stays
// at its own position.
TEST_F(TextWindowTest, IconsFollowTheTextInIconMode1) {
    Init();
    ASSERT_EQ(Call(AdvCmdTextSetIcon, {0, Slot(1, "ICON"), 100, 200}), 1);
    ASSERT_EQ(Call(AdvCmdTextSetIcon, {1, Slot(1, "ICON"), 100, 200}), 1);
    struct Case {
        const char* name;
        uint32_t mode, iconMode;
        int32_t curX, curY;
        int32_t x, y;
    } cases[] = {
        {"stay", 0, 0, 48, 37, 0, 0},
        // 40 - 100 + 48 + 2 and 360 - 200 + 37 + ruby 10 + 4.
        {"end of the text", 0, 1, 48, 37, -10, 211},
        {"past the edge", 0, 1, 600, 37, -60, 211 + 24 + 14},
        {"past the edge on the last line", 0, 1, 600, 74, -60, 248},
        // The page: 300 - 100 + 2 and 50 - 200 + 14.
        {"page", 1, 1, 0, 0, 202, -136},
    };
    W().nPageIconX = 300;
    W().nPageIconY = 50;
    // A cursor at x 600 is beyond the 560-pixel text, so the icon goes to the left edge, 40 - 100
    // = -60, without the gap of 2. From y 37 it also moves 24 + 14 down. From y 74 that would
    // reach 112, past the height of 100, so it keeps its line: 360 - 200 + 74 + 14 = 248.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        W().nMode = c.mode;
        W().nIconMode = c.iconMode;
        W().nCurX = c.curX;
        W().nCurY = c.curY;
        AdvTextIconPlace(m_);
        // Both icons are placed, not just the current one, so a later icon change needs no new
        // placement. The float offset has to follow the integer one.
        for (uint32_t i = 0; i < 2; ++i) {
            EXPECT_EQ(W().Icon[i].lpNode->nPosOffset[0], c.x);
            EXPECT_EQ(W().Icon[i].lpNode->nPosOffset[1], c.y);
            EXPECT_EQ(W().Icon[i].lpNode->fPosOffset[1], float(c.y));
        }
    }
    // Not while skipping.
    m_->bSceneSkip = 1;
    // Icon mode 0 would set the offset to 0. The 202 left by the last row of the table therefore
    // shows that the call returned early, and the check depends on that row staying last.
    W().nIconMode = 0;
    AdvTextIconPlace(m_);
    m_->bSceneSkip = 0;
    EXPECT_EQ(W().Icon[0].lpNode->nPosOffset[0], 202);
}

TEST_F(TextWindowTest, IconChangeShowsTheNewIconByItsRule) {
    InitSmall();
    for (uint32_t slot = 0; slot < 3; ++slot)
        ASSERT_EQ(Call(AdvCmdTextSetIcon, {slot, Slot(1, "ICON"), 0, 0}), 1);
    Call(AdvCmdTextShow, {0});
    // The change hides the icon that was current and makes slot 1 current. Slot 1 shows as soon as
    // the window does, while slot 0 also needs a click wait.
    AdvTextIconChange(m_, 1);
    EXPECT_EQ(W().nIcon, 1u);
    EXPECT_TRUE(Visible(W().Icon[1].lpNode));
    AdvTextIconChange(m_, 0);  // no click wait: the wait icon stays hidden
    EXPECT_FALSE(Visible(W().Icon[1].lpNode));
    EXPECT_FALSE(Visible(W().Icon[0].lpNode));
    W().dwLineFlags = ADV_TEXT_LINE_CLICK_WAIT;
    AdvTextIconChange(m_, 0);
    EXPECT_TRUE(Visible(W().Icon[0].lpNode));
    W().nMode = 1;
    AdvTextIconChange(m_, 2);  // the page shows no skip or auto icon
    EXPECT_FALSE(Visible(W().Icon[2].lpNode));
    W().nMode = 0;
    // The mode is back at 0 here, so it is bExternal that keeps the icon hidden, not the rule for
    // the page. The line's text is set because the trace prints it.
    W().bExternal = 1;
    std::strcpy(W().szText, "line");
    trace_.Take();
    AdvTextIconChange(m_, 2);
    EXPECT_FALSE(Visible(W().Icon[2].lpNode));
    EXPECT_TRUE(Has(Texts("16"), "bExternal = 1 : line"));
    // An icon slot is 0, 1 or 2.
    EXPECT_EQ(Call(AdvCmdTextSetIcon, {3, Slot(1, "ICON"), 0, 0}), 0);
}

TEST_F(TextWindowTest, IconAnimatesItsFramesAndBaseLoadFailsCleanly) {
    InitSmall();
    W().dwLineFlags = ADV_TEXT_LINE_CLICK_WAIT;
    ASSERT_EQ(Call(AdvCmdTextSetIcon, {0, Slot(1, "ICON"), 2, 3}), 1);
    EXPECT_EQ(W().Icon[0].lpNode->nPos[0], 2);
    EXPECT_EQ(KivAnimationGetTime(W().Icon[0].hAnime), 100u);
    Call(AdvCmdTextShow, {0});
    // Frames of 100 ms: red, green, blue, red again.
    const uint32_t frames[] = {0, 6, 12, 18};
    const uint32_t colours[] = {RED, GREEN, BLUE, RED};
    for (int i = 0; i < 4; ++i) {
        Frame(frames[i]);
        // The icon stands at (2, 3) and shows one 4 x 4 frame, so it covers x 2-5. Pixel 3 is
        // inside; pixel 6 would be coloured if the whole strip were drawn.
        EXPECT_EQ(Pixel(3, 4), colours[i]) << i;
        EXPECT_EQ(Pixel(6, 4), 0xFF000000u) << i;  // one frame wide
    }
    Frame(25);  // 416 ms: green
    // Without the reset, frame 26 would be at 433 ms, or 133 ms into the 300 ms cycle, and still
    // green. Red shows that the time restarted at the reset.
    KivAnimationReset(W().Icon[0].hAnime);
    Frame(26);  // 16 ms after the reset: the first frame again
    EXPECT_EQ(Pixel(3, 4), RED);
    // A base that cannot be loaded: no base remains, the command fails.
    ASSERT_EQ(Call(AdvCmdTextSetBase, {Slot(0, "#FFFF0000"), 0, 0, 1}), 1);
    // The last argument 1 also stores the image's string reference in the settings, here slot 0.
    // The chunk load later prefers that stored base.
    EXPECT_EQ(AdvTaskOf(m_)->settings.nWindowBaseImage, int32_t(ADV_STRINGREF_SLOT));
    EXPECT_EQ(Call(AdvCmdTextSetBase, {Slot(2, "MISSING"), 0, 0, 0}), 0);
    // The old base is given up before the new one is known to load, so a failure leaves the window
    // with no base and table entry 0 free.
    EXPECT_EQ(W().lpBaseNode, nullptr);
    EXPECT_EQ(SpriteNodeTable[0].hSprite, 0u);
}

// The callbacks below capture nothing, so the list of started animations has to live outside the
// test. It is cleared before use.
std::vector<uint32_t> g_started;

TEST_F(TextWindowTest, GraphicDatRecordsMoveScaleAndAnimateTheImages) {
    testsupport::Rec icon;
    icon.name = "ICON";
    icon.flags = ADV_GRAPHIC_FLAG_ANIME | 0x20000 | ADV_GRAPHIC_FLAG_SCALE;
    icon.anime = "blink";
    icon.x = 3, icon.y = 4;
    icon.scale = 50;
    testsupport::Rec base;
    base.name = "FRAME";
    base.flags = 0x20000;
    base.file = "#FF00FF00";
    ASSERT_TRUE(
        testsupport::WriteBytes(root_ + "/graphic.dat", testsupport::GraphicDat({icon, base})));
    ASSERT_EQ(AdvGraphicDatLoad(), 1);
    g_started.clear();
    // The load callback turns the record's name into a number on the node, and the start callback
    // receives that number. A 9 in g_started shows that the name "blink" went through both.
    AdvGraphicDatSetAnimeLoad([](SpriteNode* node, const char* name) {
        node->nAnime = std::strcmp(name, "blink") == 0 ? 9 : 1;
        return 1;
    });
    AdvLayerSetAnimeStart([](uint32_t slot) { g_started.push_back(slot); });
    InitSmall();
    ASSERT_EQ(Call(AdvCmdTextSetIcon, {1, Slot(1, "ICON"), 5, 6}), 1);
    SpriteNode* node = W().Icon[1].lpNode;
    // The two sources of position stay apart: the command's 5 goes to nPos and the record's 3 and
    // 4 to nPosOffset. The record's scale is a percentage, so 50 becomes 0.5.
    EXPECT_EQ(node->nPos[0], 5);
    EXPECT_EQ(node->nPosOffset[0], 3);
    EXPECT_EQ(node->nPosOffset[1], 4);
    EXPECT_EQ(node->fScale, 0.5f);
    EXPECT_EQ(node->nAnime, 9u);
    EXPECT_EQ(g_started, std::vector<uint32_t>{9});
    // The record's file stands in for the name: a green frame.
    ASSERT_EQ(Call(AdvCmdTextSetBase, {Slot(0, "frame"), 0, 0, 0}), 1);
    Call(AdvCmdTextShow, {0});
    Frame(1);
    EXPECT_EQ(Pixel(30, 14), 0xFF00FF00u);
    // The records are global, not part of the machine, so they are dropped here and cannot move or
    // scale the ICON of a later test.
    AdvGraphicDatFree();
}

TEST_F(TextWindowTest, NamesTakeTheirColoursBeforeThePlayerNameReplacesThem) {
    Init();
    SetPlayerName("Hero", 4);
    // The colour entry is stored under the raw "/n", not under "Hero". The lookup has to compare
    // the name before the replacement, or the entry would not be found.
    ASSERT_EQ(Call(AdvCmdTextSetColor, {0, Slot(0, "/n"), 0x112233, 0x445566}), 1);
    EXPECT_TRUE(Has(Texts("10"), "text_set_color 0, /n, 112233, 445566"));
    const std::string longName(40, 'L');
    ASSERT_EQ(Call(AdvCmdTextSetColor, {1, Slot(0, longName.c_str()), 0xAA, 0xBB}), 1);
    // The full length 40 is kept although fewer bytes of the name are stored. Comparing lengths is
    // what stops the 31-byte name below from matching this entry.
    EXPECT_EQ(AdvTaskOf(m_)->settings.nameColour[1].dwNameLength, 40u);
    // Colour entries are numbered 0 to 15.
    EXPECT_EQ(Call(AdvCmdTextSetColor, {16, Slot(0, "x"), 0, 0}), 0);
    EXPECT_TRUE(Has(Texts("0"), "over : text_set_color 16"));

    char name[ADV_TEXT_NAME_BYTES];
    EXPECT_EQ(AdvTextNameGet(m_, Slot(3, "/n"), name), 1);
    EXPECT_STREQ(name, "Hero");
    EXPECT_EQ(W().dwColor1, 0x112233u);
    EXPECT_EQ(W().dwColor2, 0x445566u);
    // A name longer than the colour field matches no entry, not even its first 31 bytes.
    W().dwColor1 = 0;
    EXPECT_EQ(AdvTextNameGet(m_, Slot(3, longName.c_str()), name), 1);
    EXPECT_EQ(W().dwColor1, 0u);
    AdvTextNameGet(m_, Slot(3, longName.substr(0, 31).c_str()), name);
    EXPECT_EQ(W().dwColor1, 0u);
    // A slot name is cut to what the name buffer holds.
    const std::string huge(600, 'n');
    EXPECT_EQ(AdvTextNameGet(m_, Slot(3, huge.c_str()), name), 1);
    EXPECT_EQ(std::strlen(name), 251u);
    // Having no string and having an empty one are treated alike: both return 0, so no name is
    // there to draw.
    EXPECT_EQ(AdvTextNameGet(m_, ADV_TEXT_NO_STRING, name), 0);
    EXPECT_EQ(AdvTextNameGet(m_, Slot(3, ""), name), 0);

    // Drawing the name sets its part bit.
    AdvTextNameDraw(m_, Slot(3, "Bob"));
    EXPECT_STREQ(W().szName, "Bob");
    // Bit 0 stands for a drawn name. The drawn text has its own bit, which is why the chunk test
    // below finds 3 after a load.
    EXPECT_EQ(W().dwLineParts & 1, 1u);
}

TEST_F(TextWindowTest, PageSeparatesUnnamedLinesAfterNamedOnes) {
    Init();
    Call(AdvCmdTextInitVisualNovelMode, {10, 20, 800, 600});
    ASSERT_EQ(Call(AdvCmdSetTextMode, {1}), 1);
    // Fills in the fields of a finished message line and appends it directly, without running a
    // message command. A null name means a line without a speaker.
    auto line = [&](const char* name, const char* text) {
        W().idName = name ? Slot(3, name) : ADV_TEXT_NO_STRING;
        std::strcpy(W().szName, name ? name : "");
        std::strcpy(W().szText, text);
        AdvTextPageAppend(m_);
    };
    line("A", "one");
    EXPECT_STREQ(W().szPage, "A<br>one<br><reset>");
    EXPECT_EQ(W().lpNameNode->nPos[0], 10);
    const int32_t firstY = W().lpTextNode->nPos[1];
    line(nullptr, "two");
    // The extra <br> sets an unnamed line apart from the named one before it. The third line
    // follows an unnamed one and gets none.
    EXPECT_STREQ(W().szPage, "A<br>one<br><reset><br>two<br><reset>");
    EXPECT_GT(W().lpTextNode->nPos[1], firstY);
    line(nullptr, "three");
    EXPECT_STREQ(W().szPage, "A<br>one<br><reset><br>two<br><reset>three<br><reset>");

    // A page that cannot hold the next line's text starts again.
    std::memset(W().szPage, 'a', 4090);
    W().szPage[4090] = 0;
    // "four<br><reset>" is 15 bytes, and 4090 + 15 is more than the 4096 bytes of the page. The
    // new page holds this line alone.
    line(nullptr, "four");
    EXPECT_STREQ(W().szPage, "four<br><reset>");
}

TEST_F(TextWindowTest, DrawTextOnALayerUsesTheWindowLayout) {
    Init();
    Put(0, "#FF000000", 0, 0, 600, 200);
    std::string sixty;
    for (int i = 0; i < 60; ++i) sixty += "あ";
    struct Case {
        std::string text;
        int32_t x0;
        std::string trace;
    } cases[] = {
        {"あ<br>いう", 0, U8(u8"draw_text  0, あ<br>いう, 48, 37, 0")},
        {"あ<s32>い</s><br>う", 0, U8(u8"draw_text  0, あ<s32>い</s><br>う, 24, 45, 0")},
        {"<center>ああ", 0, U8(u8"draw_text  0, <center>ああ, 304, 17, 0")},
        {"ああ、あ", 512, U8(u8"draw_text  0, ああ、あ, 24, 37, 0")},
        {"ああかあ", 512, U8(u8"draw_text  0, ああかあ, 48, 37, 0")},
        {"<rかな>漢</r>字", 540, U8(u8"draw_text  0, <rかな>漢</r>字, 48, 37, 0")},
    };
    // The trace ends with the x and y after the last glyph. Centred, two glyphs start at (560 -
    // 48) / 2 = 256 and end at 304. From x 512 two glyphs reach 560; the comma may hang past that
    // edge, so just one glyph wraps and x is 24, while か may not, so two wrap and x is 48. From
    // 540 the word with ruby does not fit, since 540 + 24 is 564, and it moves down whole.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.trace);
        trace_.Take();
        ASSERT_EQ(Call(AdvCmdDrawText, {0, Slot(1, c.text.c_str()), uint32_t(c.x0), 0, 0}), 1);
        EXPECT_TRUE(Has(Texts("10"), c.trace));
    }
    // Sixty glyphs stop where a third line would pass the height.
    trace_.Take();
    ASSERT_EQ(Call(AdvCmdDrawText, {0, Slot(1, sixty.c_str()), 0, 0, 0}), 1);
    std::vector<std::string> texts = Texts("10");
    ASSERT_EQ(texts.size(), 1u);
    // A line holds 23 glyphs, as 560 / 24 is 23.3, so two lines take 46 of the sixty. The third
    // would start at y 74 and end at 74 + 37 = 111, past the height of 100, so drawing stops at x
    // 0.
    EXPECT_NE(texts[0].find(", 0, 74, 0"), std::string::npos) << texts[0];

    // A colour tag draws red glyphs.
    const KivHandle sprite = AdvLayerNode(m_, 0)->hSprite;
    // Painted black first, because the glyphs of the earlier cases would be counted as other
    // colours.
    KivSpritePaint(sprite, nullptr, 0xFF000000);
    ASSERT_EQ(Call(AdvCmdDrawText, {0, Slot(1, "<c#FF0000>あ"), 0, 0, 0}), 1);
    int32_t pitch = 0, height = 0;
    const uint32_t* p = KivSpriteLock(sprite, &pitch, &height);
    int red = 0, other = 0;
    for (int32_t i = 0; i < pitch * height; ++i) {
        const uint32_t r = p[i] >> 16 & 0xFF, g = p[i] >> 8 & 0xFF, b = p[i] & 0xFF;
        // The soft edges of a red glyph are dark red and count as neither. Other counts pixels
        // with clear green or blue in them.
        if (r > 200 && g < 40 && b < 40) ++red;
        else if (g > 40 || b > 40) ++other;
    }
    KivSpriteUnlock(sprite);
    EXPECT_GT(red, 30);
    EXPECT_EQ(other, 0);
}

TEST_F(TextWindowTest, ReleaseClearsTheRecordAndUninitWaitsForTheFlush) {
    InitSmall();
    ASSERT_EQ(Call(AdvCmdTextSetBase, {Slot(0, "#FFFF0000"), 0, 0, 0}), 1);
    ASSERT_EQ(Call(AdvCmdTextSetIcon, {0, Slot(1, "ICON"), 0, 0}), 1);
    // Flushing first takes earlier queued work out of the count, so the difference measured below
    // belongs to the uninit alone.
    AdvDisplayOpFlush(m_);
    const uint32_t before = KivSpriteCount();
    const KivHandle icon = W().Icon[0].lpNode->hSprite;
    ASSERT_EQ(Call(AdvCmdTextUninit, {}), 1);
    EXPECT_EQ(W().bInit, 0u);
    EXPECT_EQ(W().lpBaseNode, nullptr);
    EXPECT_EQ(SpriteNodeTable[1].hSprite, 0u);
    EXPECT_EQ(KivSpriteCount(), before);  // the sprites stay until the flush
    // Four releases are queued, for the text, name, base and icon sprites. The icon's comes last,
    // at index 3, and its handle was saved beforehand because the uninit clears the table entry.
    EXPECT_EQ(Queued(), 4u);
    EXPECT_EQ(static_cast<const DisplayOp*>(KivListGetData(m_->hEngineList, ADV_LIST_DISPLAY, 3))
                  ->dwTarget,
              icon);
    AdvDisplayOpFlush(m_);
    EXPECT_EQ(KivSpriteCount(), before - 4);

    // The reset releases at once and binds no button group.
    InitSmall();
    // Mode 1 adds a page sprite, so the reset has that one to release as well. The count is right
    // without a flush, unlike after text_uninit.
    Call(AdvCmdSetTextMode, {1});
    W().nIconMode = 1;
    AdvScriptReset(m_);
    EXPECT_EQ(KivSpriteCount(), before - 4);
    TextWindow zero;
    // memcmp also compares padding bytes, so the expected record is cleared as raw memory. The
    // button group is the one field whose empty value is not zero.
    std::memset(static_cast<void*>(&zero), 0, sizeof zero);
    zero.nBtnGroup = ADV_TEXT_NO_GROUP;
    EXPECT_EQ(std::memcmp(&W(), &zero, sizeof zero), 0);
}

// ---------------------------------------------------------------------------------------------
// The snapshot chunk

TEST_F(TextWindowTest, ChunkBeforeInitIsOneZeroWord) {
    std::vector<uint8_t> bytes = Save();
    // Without a window the init word 0 is the entire chunk, and a load of it has nothing to build.
    EXPECT_EQ(bytes, std::vector<uint8_t>(4, 0));
    EXPECT_EQ(Parse(bytes), nullptr);
    Load(bytes);
    EXPECT_EQ(W().bInit, 0u);
}

TEST_F(TextWindowTest, ChunkRoundTripRebuildsTheWindowHidden) {
    Init();
    Call(AdvCmdTextInitVisualNovelMode, {10, 20, 300, 200});
    ASSERT_EQ(Call(AdvCmdSetTextMode, {1}), 1);
    ASSERT_EQ(Call(AdvCmdTextSetBase, {Slot(0, "#FFFF0000"), 5, 6, 0}), 1);
    ASSERT_EQ(Call(AdvCmdTextSetIcon, {2, Slot(1, "ICON"), 7, 8}), 1);
    // The animation time is saved with the icon, so a loaded icon goes on from 250 ms and does not
    // start its frames again.
    KivAnimationSetTime(W().Icon[2].hAnime, 250);
    W().nIconMode = 1;
    W().lpTextNode->nPos[0] = 77;
    std::strcpy(W().szName, "Bob");
    std::strcpy(W().szText, "あいう");
    std::strcpy(W().szVoice, "V001");
    std::strcpy(W().szPage, "page");
    // The icons where the load puts them after drawing the text.
    W().nCurX = 72, W().nCurY = 0;
    AdvTextIconPlace(m_);

    std::vector<uint8_t> bytes = Save();
    // The pieces: 3 words, the sizes, the page, three placements (mode 1), the base, icons 0 and
    // 1 empty, icon 2, then the name, text and voice.
    EXPECT_EQ(bytes.size(), 12u + 36 + 4132 + 3 * 140 + (4 + 340 + 140) + 4 + 4 +
                                (4 + 340 + 140 + 4) + 260 + 4096 + 32);
    EXPECT_EQ(Parse(bytes), nullptr);
    // The base and icon images are loaded again through their string references. The text is drawn
    // again as well, which brings back the cursor at 3 x 24 = 72 and the three glyph rectangles.
    Load(bytes);

    EXPECT_EQ(W().bInit, 1u);
    EXPECT_EQ(W().nMode, 1u);
    EXPECT_EQ(W().nIconMode, 1u);
    EXPECT_EQ(W().nTextW, 560);
    EXPECT_EQ(W().nPageH, 200);
    EXPECT_STREQ(W().szPage, "page");
    EXPECT_EQ(W().bShow, 0u);
    EXPECT_EQ(W().lpTextNode->nPos[0], 77);
    EXPECT_EQ(Width(W().lpTextNode), 1024);
    ASSERT_NE(W().lpPageNode, nullptr);
    EXPECT_EQ(W().lpPageNode->nPos[1], 20);
    ASSERT_NE(W().lpBaseNode, nullptr);
    EXPECT_EQ(W().lpBaseNode->nPos[0], 5);
    EXPECT_EQ(W().lpBaseNode->dwName, ADV_STRINGREF_SLOT | 0);
    EXPECT_FALSE(Visible(W().lpBaseNode));
    EXPECT_EQ(W().Icon[0].lpNode, nullptr);
    ASSERT_NE(W().Icon[2].lpNode, nullptr);
    EXPECT_EQ(W().Icon[2].lpNode->nPos[1], 8);
    EXPECT_EQ(KivAnimationGetTime(W().Icon[2].hAnime), 250u);
    EXPECT_FALSE(Visible(W().Icon[2].lpNode));
    EXPECT_STREQ(W().szText, "あいう");
    EXPECT_EQ(W().dwLineParts, 3u);
    EXPECT_EQ(W().nCurX, 72);
    EXPECT_EQ(W().nDrawWidth, 72 + 64);
    EXPECT_EQ(GlyphRectsCurrent.size(), 3u);
    // Saved again, the chunk is the same.
    EXPECT_EQ(Save(), bytes);
}

TEST_F(TextWindowTest, ChunkLoadPrefersTheKeptBaseAndAlpha) {
    Init();
    ASSERT_EQ(Call(AdvCmdTextSetBase, {Slot(0, "#FFFF0000"), 0, 0, 0}), 1);
    std::vector<uint8_t> bytes = Save();
    Slot(4, "#FF00FF00");
    // The settings now name slot 4 while the chunk still names slot 0. The loaded base must follow
    // the settings, and the kept alpha goes into the top byte of its colour.
    AdvTaskOf(m_)->settings.nWindowBaseImage = int32_t(ADV_STRINGREF_SLOT | 4);
    AdvTaskOf(m_)->settings.nWindowAlpha = 0x40;
    Load(bytes);
    ASSERT_NE(W().lpBaseNode, nullptr);
    EXPECT_EQ(W().lpBaseNode->dwName, ADV_STRINGREF_SLOT | 4);
    EXPECT_EQ(W().lpBaseNode->dwColor >> 24, 0x40u);
}

TEST_F(TextWindowTest, ChunkWithBadFieldsIsRefused) {
    Init();
    ASSERT_EQ(Call(AdvCmdTextSetBase, {Slot(0, "#FFFF0000"), 0, 0, 0}), 1);
    const std::vector<uint8_t> good = Save();
    // These offsets hold for mode 0, which saves two placements since there is no page node. The
    // name starts after the base and three empty icons of 4 bytes apiece; a change to the chunk
    // layout has to be made here too.
    const size_t base = 12 + 36 + 4132 + 2 * 140;
    const size_t name = base + 4 + 340 + 140 + 3 * 4;
    struct Case {
        const char* reason;
        void (*change)(std::vector<uint8_t>&, size_t base, size_t name);
    } cases[] = {
        {"window mode", [](std::vector<uint8_t>& b, size_t, size_t) { b[4] = 3; }},
        {"icon mode", [](std::vector<uint8_t>& b, size_t, size_t) { b[8] = 2; }},
        {"button group", [](std::vector<uint8_t>& b, size_t, size_t) { b[44] = 16, b[45] = 0; }},
        {"page text not terminated",
         [](std::vector<uint8_t>& b, size_t, size_t) { std::memset(&b[48 + 36], 'p', 4096); }},
        {"base image name",  // not a record of File.dat
         [](std::vector<uint8_t>& b, size_t at, size_t) { b[at] = 1, b[at + 3] = 0; }},
        {"base image name",  // a slot past the sixteenth
         [](std::vector<uint8_t>& b, size_t at, size_t) { b[at] = 16; }},
        {"name not terminated",
         [](std::vector<uint8_t>& b, size_t, size_t at) { std::memset(&b[at], 'n', 260); }},
        {"text not terminated",
         [](std::vector<uint8_t>& b, size_t, size_t at) { std::memset(&b[at + 260], 't', 4096); }},
        {"voice not terminated",
         [](std::vector<uint8_t>& b, size_t, size_t at) { std::memset(&b[at + 4356], 'v', 32); }},
        {"not at the end", [](std::vector<uint8_t>& b, size_t, size_t) { b.push_back(0); }},
        {"not at the end", [](std::vector<uint8_t>& b, size_t, size_t) { b.pop_back(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reason);
        // Each case starts from a fresh good copy, so it carries one bad field. The reason is
        // compared too, since a refusal over some other field would prove nothing.
        std::vector<uint8_t> bad = good;
        c.change(bad, base, name);
        const char* reason = Parse(bad);
        ASSERT_NE(reason, nullptr);
        EXPECT_STREQ(reason, c.reason);
    }
    // A group 0..15 or none passes.
    std::vector<uint8_t> group = good;
    // The group is stored low byte first in bytes 44 and 45; 15 is the highest number accepted,
    // and 16 is refused above.
    group[44] = 15, group[45] = 0;
    EXPECT_EQ(Parse(group), nullptr);
}

}  // namespace
