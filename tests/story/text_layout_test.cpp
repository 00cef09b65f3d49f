// Text layout and drawing: where the pen ends, the reveal extent, the glyph rectangles and the
// tips entries for each tag and the wrapping rules; macros, the line-start rule and the save-text
// cut.
#include "story/text_layout.h"

#include <gtest/gtest.h>

#include "text_fixture.h"

namespace {

class TextLayoutTest : public TextFixture {
  protected:
    void SetUp() override {
        TextFixture::SetUp();
        sprite_ = KivSpriteCreate(0, 1024, 256, 10);
        ASSERT_NE(sprite_, 0u);
    }
    void TearDown() override {
        KivSpriteRelease(0, sprite_);
        TextFixture::TearDown();
    }

    struct Drawn {
        int32_t x, y;
        uint32_t extent;
    };
    // Draws into the test sprite (or only measures) with the window's usual colours.
    Drawn Draw(const char* text, int32_t x, int32_t y, int32_t width = 560, int32_t height = 100,
               int32_t ruby = 10, bool measure = false) {
        Drawn d = {x, y, 0};
        d.extent = AdvTextDraw(m_, measure ? 0 : sprite_, text, &d.x, &d.y, width, height, 24,
                               ruby, 0xFFFFFF, 0x000000, nullptr, &GlyphRectsCurrent);
        return d;
    }

    KivHandle sprite_ = 0;
};

TEST_F(TextLayoutTest, PenAndExtentForEachTagAndWrap) {
    std::string sixty;
    for (int i = 0; i < 60; ++i) sixty += "あ";
    struct Case {
        const char* name;
        std::string text;
        int32_t x0, y0;
        int32_t x, y;
        uint32_t extent;  // without the 64 of the soft edge
    } cases[] = {
        // A line advance of 24 + 2 + ruby band 11 = 37.
        {"new line", "あ<br>いう", 0, 0, 48, 37, 24 + 536 + 48},
        // A larger size raises the advance for the rest of the drawing, also after </s>.
        {"size tag", "あ<s32>い</s><br>う", 0, 0, 24, 45, 24 + 32 + 504 + 24},
        // 24 glyphs a line (the last starts at 552), and a third line would pass the height.
        {"height stop", sixty, 0, 0, 0, 74, 48 * 24},
        // (560 - 48) / 2 across, (100 - 24) / 2 - 10 - 11 down.
        {"centre", "<center>ああ", 0, 0, 304, 17, 256 + 48},
        // The comma hangs past the edge; the next glyph starts a new line.
        {"hanging comma", "ああ、あ", 512, 0, 24, 37, 4 * 24},
        {"no hanging kana", "ああかあ", 512, 0, 48, 37, 4 * 24},
        // A ruby group that does not fit starts the next line; its width counts.
        {"ruby wraps", "<rかな>漢</r>字", 540, 0, 48, 37, 30 + 48},
        {"unknown tag", "あ<xyz>い", 0, 0, 48, 0, 48},
        // <reset> gives back the advance, not the size.
        {"reset", "<s40>あ<reset><br>い", 0, 0, 40, 37, 40 + 520 + 40},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Drawn d = Draw(c.text.c_str(), c.x0, c.y0);
        EXPECT_EQ(d.x, c.x);
        EXPECT_EQ(d.y, c.y);
        EXPECT_EQ(d.extent, c.extent + 64);
        // Measuring alone ends at the same place with the same extent.
        Drawn m = Draw(c.text.c_str(), c.x0, c.y0, 560, 100, 10, true);
        EXPECT_EQ(m.x, c.x);
        EXPECT_EQ(m.y, c.y);
        EXPECT_EQ(m.extent, c.extent + 64);
    }
}

TEST_F(TextLayoutTest, LineAdvanceFollowsIntervalRubyAndItsSpaceOption) {
    struct Case {
        int32_t ruby;
        uint32_t rubySpace;
        int32_t advance;
    } cases[] = {{0, 1, 26}, {10, 1, 37}, {10, 0, 34}};
    for (const Case& c : cases) {
        RubySpaceOption = c.rubySpace;
        EXPECT_EQ(AdvTextLineHeight(24, c.ruby), c.advance);
        EXPECT_EQ(Draw("あ<br>", 0, 0, 560, 100, c.ruby).y, c.advance);
    }
    KivFontSetEffect(3);
    EXPECT_EQ(AdvTextLineHeight(24, 0), 28);
}

TEST_F(TextLayoutTest, BreakAddsTheRestOfTheLineUnlessSpaceSkip) {
    EXPECT_EQ(Draw("<br>", 100, 0, 600).extent, 500u + 64);
    TextReveal.bSpaceSkip = 1;
    EXPECT_EQ(Draw("<br>", 100, 0, 600).extent, 64u);
}

TEST_F(TextLayoutTest, RectanglesDropSmallerGlyphsAndCoverEveryGlyph) {
    Drawn d = Draw("<s16>あ<s12>い</s>う", 0, 0, 560, 100, 0);
    ASSERT_EQ(GlyphRectsCurrent.size(), 3u);
    EXPECT_EQ(GlyphRectsCurrent[0].top, 8);  // 24 - 16
    EXPECT_EQ(GlyphRectsCurrent[1].top, 4);  // 16 - 12
    EXPECT_EQ(GlyphRectsCurrent[2].top, 0);
    EXPECT_EQ(GlyphRectsCurrent[0].left, 0);
    EXPECT_EQ(GlyphRectsCurrent[1].left, 16);
    EXPECT_EQ(GlyphRectsCurrent[2].left, 28);
    EXPECT_EQ(d.x, 52);
    // With ruby the rectangles reach up over the band.
    Draw("あ", 0, 0);
    ASSERT_EQ(GlyphRectsCurrent.size(), 1u);
    EXPECT_EQ(GlyphRectsCurrent[0].top, 0);
    EXPECT_EQ(GlyphRectsCurrent[0].bottom, 11 + 24);
    // The drawn rectangle of the sprite: width offset + width + size, height offset + y + advance.
    KivRect rect;
    ASSERT_TRUE(KivSpriteGetRect(sprite_, &rect));
    EXPECT_EQ(rect.right, 2 + 560 + 24);
    EXPECT_EQ(rect.bottom, 2 + 0 + 37);
}

TEST_F(TextLayoutTest, HangingTakesOnlyTheListedCharactersWithinOneSize) {
    EXPECT_EQ(AdvTextNoLineStart(0x8141), 1);  // 、
    EXPECT_EQ(AdvTextNoLineStart(0x8396), 1);  // ヶ
    EXPECT_EQ(AdvTextNoLineStart(0x82A0), 0);  // あ
    EXPECT_EQ(AdvTextNoLineStart('.'), 0);
    // A comma at the edge hangs; a single-byte letter starts a new line.
    Drawn comma = Draw("、", 560, 0);
    EXPECT_EQ(comma.y, 0);
    EXPECT_EQ(comma.x, 584);
    Drawn letter = Draw(".", 560, 0);
    EXPECT_EQ(letter.y, 37);
    // One size past the area is as far as a hanging glyph may start.
    EXPECT_EQ(Draw("、", 562, 0).y, 0);
    EXPECT_EQ(Draw("、", 563, 0).y, 37);
}

TEST_F(TextLayoutTest, PercentRunIsOneGlyphOfAtMostSixDigits) {
    KivSize seven = {0, 0};
    KivFontGetSize("7", &seven);
    EXPECT_EQ(Draw("%123456", 0, 0, 560, 100, 0, true).extent, 24u + 64);
    EXPECT_EQ(Draw("%1234567", 0, 0, 560, 100, 0, true).extent, uint32_t(24 + seven.cx + 64));
}

TEST_F(TextLayoutTest, UnclosedTagsStopTheDrawingThere) {
    Drawn d = Draw("あ<xy", 0, 0);
    EXPECT_EQ(d.x, 24);
    EXPECT_EQ(d.extent, 24u + 64);
    trace_.Take();
    d = Draw("あ<rかな>漢字", 0, 0);
    EXPECT_EQ(d.x, 24);
    EXPECT_TRUE(Has(Texts("0"), "ruby error : not </r>"));
    EXPECT_EQ(Draw("<c#FF0000", 0, 0).x, 0);
}

TEST_F(TextLayoutTest, SkippingDrawsNothingAndLeavesThePen) {
    m_->bSceneSkip = 1;
    Drawn d = Draw("ああ", 7, 9);
    m_->bSceneSkip = 0;
    EXPECT_EQ(d.extent, 0u);
    EXPECT_EQ(d.x, 7);
    EXPECT_EQ(d.y, 9);
}

// Counts the pixels of the sprite whose colour is mostly the given channel.
int CountChannel(KivHandle sprite, int shift) {
    int32_t pitch = 0, height = 0;
    const uint32_t* p = KivSpriteLock(sprite, &pitch, &height);
    int count = 0;
    for (int32_t i = 0; i < pitch * height; ++i) {
        const uint32_t px = p[i];
        if ((px >> 24) < 128) continue;
        const int c = int(px >> shift & 0xFF);
        int others = 0;
        for (int s : {0, 8, 16})
            if (s != shift) others += int(px >> s & 0xFF);
        if (c > 150 && others < 120) ++count;
    }
    KivSpriteUnlock(sprite);
    return count;
}

TEST_F(TextLayoutTest, ColourTagTakesTheSecondColourFromTheRestOfTheText) {
    KivFontSetEffect(1);  // a shadow in the second colour
    const int red = 16, green = 8, blue = 0;
    // One colour: the caller's second colour (blue) stays.
    AdvTextDraw(m_, sprite_, "<c#FF0000>あ", nullptr, nullptr, 560, 100, 24, 0, 0xFFFFFF, 0x0000FF,
                nullptr, nullptr);
    EXPECT_GT(CountChannel(sprite_, red), 20);
    EXPECT_GT(CountChannel(sprite_, blue), 20);
    EXPECT_EQ(CountChannel(sprite_, green), 0);
    // A later "#" anywhere in the text is taken as the second colour.
    KivSpritePaint(sprite_, nullptr, 0);
    AdvTextDraw(m_, sprite_, "<c#FF0000>あ#00FF00", nullptr, nullptr, 560, 100, 24, 0, 0xFFFFFF,
                0x0000FF, nullptr, nullptr);
    EXPECT_GT(CountChannel(sprite_, green), 20);
    // The caller's colours are back at the end.
    uint32_t c1 = 0, c2 = 0;
    KivFontGetColor(&c1, &c2);
    EXPECT_EQ(c1, 0xFFFFFFu);
    EXPECT_EQ(c2, 0x0000FFu);
}

TEST_F(TextLayoutTest, TipsWordThatWrapsRecordsBothLinesAndParts) {
    m_->tips.dwCount = 0;
    Drawn d = Draw("<d3>ああ</d>", 536, 0, 560, 100, 0);
    EXPECT_EQ(d.x, 24);
    EXPECT_EQ(d.y, 26);
    const TipsWordEntry& e = m_->tips.entry[0];
    EXPECT_EQ(e.nId, 3);
    EXPECT_EQ(e.nStartX, 536);
    EXPECT_EQ(e.nStartY, 0);
    EXPECT_EQ(e.bTwoLines, 1);
    EXPECT_EQ(e.nEndX1, 560);
    EXPECT_EQ(e.nBottom1, 26);
    EXPECT_EQ(e.nStartX2, 0);
    EXPECT_EQ(e.nTop2, 26);
    EXPECT_EQ(e.nEndX2, 24);
    EXPECT_EQ(e.nBottom2, 52);
    EXPECT_STREQ(e.szWord, "ああ");
    EXPECT_STREQ(e.szPart1, "あ");
    EXPECT_STREQ(e.szPart2, "あ");
    EXPECT_EQ(m_->tips.dwCount, 1u);
    EXPECT_EQ(m_->tips.bWordInLine, 1);

    // Without digits the id is -1; the ring runs 0..30.
    m_->tips.dwCount = 30;
    Draw("<d>い</d>", 0, 0);
    EXPECT_EQ(m_->tips.entry[30].nId, -1);
    EXPECT_EQ(m_->tips.dwCount, 31u);
    Draw("<d7>う</d>", 0, 0);
    EXPECT_EQ(m_->tips.entry[0].nId, 7);
    EXPECT_EQ(m_->tips.dwCount, 1u);

    // While the backlog window is active nothing is recorded.
    m_->backlog.bActive = 1;
    Draw("<d9>え</d>", 0, 0);
    EXPECT_EQ(m_->tips.dwCount, 1u);
    EXPECT_EQ(m_->tips.entry[1].nId, 0);
}

TEST_F(TextLayoutTest, MacrosExpandNamesAndWordsAndStopAtTheEnd) {
    SetPlayerName("太郎xyz", 4);  // the stored length counts
    m_->nUserMemory[5] = -12;
    m_->nSystemMemory[2] = 0;
    m_->nTempMemory[4095] = 305;
    struct Case {
        const char* source;
        const char* expanded;
        size_t size;
    } cases[] = {
        {"&m[5]円", "－１２円", 64},
        {"&f[2]&t[4095]", "０３０５", 64},
        {"/nです", "太郎です", 64},
        {"<c#FF0000>&m[5]</c>", "<c#FF0000>－１２</c>", 64},
        {"&m[1024]", "&m[1024]", 64},  // outside UserMemory
        {"&q[1]", "&q[1]", 64},        // another letter
        {"&m[5", "&m[5", 64},          // no "]"
        {"あいう", "あい", 5},         // cut on a character boundary
        {"&m[5]", "", 4},               // the value does not fit
        {"", "", 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source);
        char out[64];
        std::memset(out, 'x', sizeof out);
        AdvTextMacroExpand(m_, out, c.size, c.source);
        EXPECT_STREQ(out, c.expanded);
    }
}

TEST_F(TextLayoutTest, MeasureLineStopsPastTheWidthUnlessTheUnitHangs) {
    int32_t w = 0, h = 0;
    AdvTextMeasureLine("ああ<s32>あ", 24, 1000, &w, &h);
    EXPECT_EQ(w, 24 + 24 + 32);
    EXPECT_EQ(h, 32);
    AdvTextMeasureLine("ab", 24, 1000, &w, &h);
    EXPECT_EQ(w, 24);
    AdvTextMeasureLine("あああ", 24, 30, &w, &h);
    EXPECT_EQ(w, 48);
    AdvTextMeasureLine("あ、あ", 24, 30, &w, &h);
    EXPECT_EQ(w, 72);
}

TEST_F(TextLayoutTest, CutToWidthBreaksLinesAndEndsWithAnEllipsis) {
    struct Case {
        const char* source;
        int32_t maxHeight;
        const char* cut;
    } cases[] = {
        {"あいうえ", 100, "あい\nうえ\n"},
        {"あいうえお", 60, "あい\nう…"},
        {"<c#FF0000>あ</c>い", 100, "あい\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source);
        char out[ADV_TEXT_BYTES];
        EXPECT_EQ(AdvTextCutToWidth(out, sizeof out, c.source, 50, c.maxHeight, 24), 1);
        EXPECT_STREQ(out, c.cut);
    }
    // A small buffer: the text and its ellipsis stay inside it.
    char small[6];
    AdvTextCutToWidth(small, sizeof small, "あいうえお", 50, 60, 24);
    EXPECT_LT(std::strlen(small), sizeof small);
}

}  // namespace
