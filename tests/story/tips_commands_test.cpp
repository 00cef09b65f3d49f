/*
 * Drives the commands that count, read and search the words marked in drawn text, and those that
 * keep the flags for lines already read. Words enter the record through the text drawer: Draw
 * renders a string with <dN> tags and the drawer adds an entry with id N to m_->tips, which the
 * commands then read or change. The read flags are bits in the task's lpReadText, found through an
 * index stored before the text. Tests lend static arrays to the machine as data files and take
 * them back before they end.
 */
#include <cstring>

#include "platform/kiv/kiv_font.h"
#include "story/text_wait.h"
#include "story/tips_commands.h"
#include "text_fixture.h"

namespace {

class TipsCommandsTest : public TextFixture {
  protected:
    void SetUp() override {
        TextFixture::SetUp();
        // Large enough for the 560 x 100 layout that Draw uses. Tests look at the recorded
        // entries, not at the pixels.
        sprite_ = KivSpriteCreate(0, 1024, 256, 10);
        ASSERT_NE(sprite_, 0u);
    }
    void TearDown() override {
        // The sprite and the read bitmap belong to the test, so they are released before the base
        // fixture takes the machine down.
        KivSpriteRelease(0, sprite_);
        KivMemoryFree(AdvTaskOf(m_)->lpReadText);
        AdvTaskOf(m_)->lpReadText = nullptr;
        TextFixture::TearDown();
    }
    void Draw(const char* text) {
        int32_t x = 0, y = 0;
        AdvTextDraw(m_, sprite_, text, &x, &y, 560, 100, 24, 10, 0xFFFFFF, 0, nullptr,
                    &GlyphRectsCurrent);
    }
    static constexpr uint32_t S(uint32_t n) { return ADV_STRINGREF_SLOT | n; }
    KivHandle sprite_ = 0;
};

TEST_F(TipsCommandsTest, RecordedWordsAreCountedReadAndSearched) {
    ASSERT_EQ(Call(AdvCmdTipsInit, {}), 1);
    ASSERT_EQ(Call(AdvCmdTipsGetNum, {}), 1);
    EXPECT_EQ(Result(), 0);
    Draw("see <d4>apple</d> here");
    Call(AdvCmdTipsGetNum, {});
    // The result is the index of the last entry, so one word gives 0, just as an empty record
    // does. The field dwCount holds the real number of entries.
    EXPECT_EQ(Result(), 0);  // one entry: the last written is entry 0
    Draw("<d5>pear</d> and <d6>apple</d>");
    Call(AdvCmdTipsGetNum, {});
    EXPECT_EQ(Result(), 2);

    Slot(2, "apple");
    ASSERT_EQ(Call(AdvCmdTipsSearch, {S(2)}), 1);
    EXPECT_EQ(Result(), 2);  // the later of the two
    Slot(2, "plum");
    Call(AdvCmdTipsSearch, {S(2)});
    EXPECT_EQ(Result(), -1);
    EXPECT_TRUE(Has(Texts("10"), "tips_search [plum] -1"));
    // A plain 7 is not a slot reference, so there is no word to look for and the result is the
    // same -1 as for a word not found.
    Call(AdvCmdTipsSearch, {7});
    EXPECT_EQ(Result(), -1);

    ASSERT_EQ(Call(AdvCmdTipsGetStr, {1, S(3), 0}), 1);
    // The length includes the terminator: "pear" gives 5. The calls below fail on a bad third
    // argument, a target that is not a slot, and entry 32, one past the last.
    EXPECT_EQ(Result(), 5);
    EXPECT_STREQ(m_->szSlot[3], "pear");
    EXPECT_TRUE(Has(Texts("10"), "tips_get_str pear"));
    EXPECT_EQ(Call(AdvCmdTipsGetStr, {1, S(3), 3}), 0);
    EXPECT_EQ(Result(), 0);
    EXPECT_EQ(Call(AdvCmdTipsGetStr, {1, 3, 0}), 0);
    EXPECT_EQ(Call(AdvCmdTipsGetStr, {32, S(3), 0}), 0);

    const TipsWordEntry& e = m_->tips.entry[0];
    W().nFontSize = 26, W().nTextX = 11, W().nRubySize = 9;
    struct Case {
        uint32_t which;
        int32_t value;
    } cases[] = {{0, 4},  {1, e.nStartX},  {2, e.nStartY}, {3, e.nEndX1}, {4, e.nBottom1},
                 {9, 0},  {10, e.nFontSize}, {11, e.nLineAdvance}, {12, 26}, {13, 11},
                 {17, 9}, {18, 0}};
    // Numbers up to 11 read the chosen entry, and 12, 13 and 17 read the window's current layout.
    // Numbers without a meaning, 9 and 18 here, give 0 and still succeed.
    for (const Case& c : cases) {
        ASSERT_EQ(Call(AdvCmdTipsGetParam, {0, c.which}), 1);
        EXPECT_EQ(Result(), c.value) << "which " << c.which;
    }
    EXPECT_GT(e.nEndX1, e.nStartX);
    KivFontSetEffect(3);
    Call(AdvCmdTipsGetParam, {0, 10});
    EXPECT_EQ(Result(), e.nFontSize + 4);
    KivFontSetEffect(0);
    EXPECT_TRUE(Has(Texts("10"), "tips_get_param 0 10"));
}

TEST_F(TipsCommandsTest, FlagsColoursLabelsAndReset) {
    Draw("<d1>a</d><d2>b</d>");
    m_->tips.bPause = 0;
    // The command toggles the pause and returns the state from before the call, so the first call
    // gives 0 and leaves the flag at 1.
    ASSERT_EQ(Call(AdvCmdTipsPause, {}), 1);
    EXPECT_EQ(Result(), 0);
    Call(AdvCmdTipsGetFlag, {});
    EXPECT_EQ(Result(), 1);
    Call(AdvCmdTipsPause, {});
    EXPECT_EQ(Result(), 1);
    EXPECT_EQ(m_->tips.bPause, 0);

    Call(AdvCmdTipsSetColor, {0xFF0000, 0x00FF00});
    EXPECT_EQ(m_->tips.bColouring, 1);
    // A first colour of 0xFFFFFFFF switches colouring off and does not touch the stored pair.
    Call(AdvCmdTipsSetColor, {0xFFFFFFFF, 0});
    EXPECT_EQ(m_->tips.bColouring, 0);
    EXPECT_EQ(m_->tips.dwColor1, 0xFF0000u);  // kept for a later call
    EXPECT_EQ(m_->tips.dwColor2, 0x00FF00u);
    EXPECT_TRUE(Has(Texts("10"), "tips_set_color [0] [ffffffff][0]"));

    Call(AdvCmdTipsStop, {});
    EXPECT_EQ(m_->tips.bWordInLine, 0);
    EXPECT_EQ(m_->tips.bEndPending, 1);
    EXPECT_TRUE(Has(Texts("10"), "tips_stop 2"));

    Call(AdvCmdTipsReset, {});
    EXPECT_EQ(m_->tips.dwCount, 0u);
    EXPECT_EQ(m_->tips.bWordInLine, 1);
    EXPECT_EQ(m_->tips.bEndPending, 0);
    EXPECT_EQ(m_->tips.entry[0].nId, 0);
    EXPECT_EQ(m_->tips.entry[1].nId, 2);  // only the entry at the count and entry 0 are cleared
    EXPECT_TRUE(Has(Texts("10"), "tips_reset 0"));

    // Labels become code offsets; the entries are cleared, count and flags stay.
    // "Point.dat": a 16-byte header, then the values with label 1 last.
    static uint32_t points[] = {0, 0, 0, 0, 0x80, 0x40};
    m_->data.lpPointList = reinterpret_cast<uint8_t*>(points);
    m_->data.dwPointListSize = sizeof points;
    Draw("<d3>c</d>");
    // Labels count back from the end of the list: label 1 is 0x40, the last value, and label 2 is
    // 0x80. Label 0 means none and gives 0.
    Call(AdvCmdTipsSetLabel, {2, 0});
    EXPECT_EQ(m_->tips.dwLabel1, 0x80u);
    EXPECT_EQ(m_->tips.dwLabel2, 0u);
    EXPECT_EQ(m_->tips.dwCount, 1u);
    EXPECT_EQ(m_->tips.entry[0].nId, 0);
    m_->data.lpPointList = nullptr;
    m_->data.dwPointListSize = 0;

    Call(AdvCmdTipsInit, {});
    EXPECT_EQ(m_->tips.dwLabel1 + m_->tips.dwCount + m_->tips.bPause + m_->tips.dwColor1, 0u);
}

TEST_F(TipsCommandsTest, ReadFlags) {
    // "Text.dat": read index 11 before its text.
    static uint8_t texts[] = {0, 0, 0, 0, 0, 11, 0, 0, 0, 'h', 'i', 0};
    m_->data.lpTextList = texts;
    m_->data.dwTextListSize = sizeof texts;
    AdvTaskData* task = AdvTaskOf(m_);
    task->lpReadText = static_cast<uint8_t*>(KivMemoryAlloc(2, 1));
    task->dwReadTextSize = 2;

    ASSERT_EQ(Call(AdvCmdIsTextRead, {5}), 1);
    EXPECT_EQ(Result(), 0);
    // This function takes the read index 11 itself, while the commands take the text offset 5 and
    // look the index up.
    AdvTextLineRead(m_, 11);  // the line was drawn
    Call(AdvCmdIsTextRead, {5});
    EXPECT_NE(Result(), 0);
    task->lpReadText[1] = 0;
    Call(AdvCmdTextSetRead, {5});
    // Index 11 is bit 3 of byte 1, as 11 = 8 + 3. The byte was cleared first, so the exact value
    // shows that no other bit was set.
    EXPECT_EQ(task->lpReadText[1], 1u << 3);
    // A read index past the bitmap marks nothing and reads as unread.
    texts[6] = 1;
    // With the second index byte at 1 the index is 256 + 11 = 267. That is byte 33 of a bitmap of
    // 2, so the size check has to stop both commands.
    Call(AdvCmdTextSetRead, {5});
    Call(AdvCmdIsTextRead, {5});
    EXPECT_EQ(Result(), 0);
    texts[6] = 0;
    m_->data.lpTextList = nullptr;
    m_->data.dwTextListSize = 0;

    W().bRead = 0;
    // The old flag is returned and the argument becomes the new one.
    ASSERT_EQ(Call(AdvCmdTextSetLineRead, {1}), 1);
    EXPECT_EQ(Result(), 0);
    EXPECT_EQ(W().bRead, 1u);
}

}  // namespace
