// The text box that the name entry and the text-input dialog type into: the player's key and
// text events (as the window device hands them on) edit Shift-JIS text by whole characters
// within the byte limit, the input method's composition shows without changing the text, Enter
// and Esc end a dialog, and the box draws its text and cursor.
#include "platform/kiv/device/text_box.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/kiv/kiv.h"

namespace {

using kiv::TextBox;
using kiv::TextBoxEvent;
using kiv::TextBoxKey;

// The tests' narrow strings are Shift-JIS; what the player types comes as UTF-8.
TextBoxEvent Typed(const char* utf8) {
    return {TextBoxEvent::Text, TextBoxKey::Enter, false, utf8};
}
TextBoxEvent Composed(const char* utf8) {
    return {TextBoxEvent::Compose, TextBoxKey::Enter, false, utf8};
}
TextBoxEvent Key(TextBoxKey key, bool shift = false) { return {TextBoxEvent::Key, key, shift, ""}; }

const char* const kYamadaUtf8 = "\xE5\xB1\xB1\xE7\x94\xB0";  // 山田
const char* const kTaroUtf8 = "\xE5\xA4\xAA\xE9\x83\x8E";    // 太郎

TEST(TextBoxTest, EditsWholeCharactersWithinTheLimit) {
    struct Step {
        TextBoxEvent event;
        std::string text;  // Shift-JIS after the event
        size_t cursor;
    };
    const std::vector<Step> steps = {
        {Typed(kYamadaUtf8), "山田", 4},
        {Key(TextBoxKey::Left), "山田", 2},
        {Typed("x"), "山x田", 3},
        {Key(TextBoxKey::Backspace), "山田", 2},
        {Key(TextBoxKey::Home), "山田", 0},
        {Key(TextBoxKey::Delete), "田", 0},
        {Key(TextBoxKey::Right), "田", 2},
        {Key(TextBoxKey::Right), "田", 2},      // at the end already
        {Typed("\xF0\x9F\x98\x80"), "田", 2},   // an emoji: no Shift-JIS for it, left out
        {Typed("\xEF\xBD\xB1z\t"), "田ｱz", 4},  // half-width katakana is one byte; the tab goes
        {Typed(kTaroUtf8), "田ｱz太", 6},        // 郎 would pass the 7 bytes: refused whole
        {Typed("!?"), "田ｱz太!", 7},
        {Key(TextBoxKey::Home), "田ｱz太!", 0},
        {Key(TextBoxKey::End), "田ｱz太!", 7},
        {Key(TextBoxKey::Enter, true), "田ｱz太!", 7},  // one line only
    };
    TextBox box(false, 7);
    for (const Step& step : steps) {
        SCOPED_TRACE(step.text);
        box.Apply(step.event);
        EXPECT_EQ(box.Text(), step.text);
        EXPECT_EQ(box.Cursor(), step.cursor);
    }
}

TEST(TextBoxTest, ALineBreakAndATrailByteOfBackslashAreOneCharacter) {
    TextBox box(true, 100);
    std::vector<std::string> changes;
    box.OnChange([&](const std::string& text) { changes.push_back(text); });
    box.SetText("表");  // 0x95 0x5C
    box.Apply(Key(TextBoxKey::Enter, true));
    box.Apply(Typed("a"));
    EXPECT_EQ(box.Text(), "表\r\na");
    box.Apply(Key(TextBoxKey::Home));
    EXPECT_EQ(box.Cursor(), 4u);  // the start of the second line
    box.Apply(Key(TextBoxKey::Left));
    EXPECT_EQ(box.Cursor(), 2u);  // over CR LF at once
    box.Apply(Key(TextBoxKey::Home));
    EXPECT_EQ(box.Cursor(), 0u);
    box.Apply(Key(TextBoxKey::End));
    EXPECT_EQ(box.Cursor(), 2u);  // the end of the first line
    box.Apply(Key(TextBoxKey::Delete));
    EXPECT_EQ(box.Text(), "表a");
    box.Apply(Key(TextBoxKey::Backspace));
    EXPECT_EQ(box.Text(), "a");
    // Every change of the text is reported (cursor moves are none).
    const std::vector<std::string> expected = {"表", "表\r\n", "表\r\na", "表a", "a"};
    EXPECT_EQ(changes, expected);
}

TEST(TextBoxTest, CompositionShowsUntilCommittedAndEnterAndEscEndTheDialog) {
    TextBox box(true, 100);
    box.SetDialog("caption", "0/10", false);
    box.Apply(Composed("\xE3\x82\x84\xE3\x81\xBE"));  // やま, being composed
    EXPECT_EQ(box.Composition(), "やま");
    EXPECT_EQ(box.Text(), "");
    box.Apply(Typed("\xE5\xB1\xB1"));  // committed: 山
    EXPECT_EQ(box.Composition(), "");
    EXPECT_EQ(box.Text(), "山");
    // Enter does nothing while OK may not be pressed; Shift+Enter breaks the line.
    EXPECT_EQ(box.Apply(Key(TextBoxKey::Enter)), TextBox::Outcome::None);
    box.SetDialog("caption", "2/10", true);
    EXPECT_EQ(box.Apply(Key(TextBoxKey::Enter, true)), TextBox::Outcome::None);
    EXPECT_EQ(box.Text(), "山\r\n");
    EXPECT_EQ(box.Apply(Key(TextBoxKey::Enter)), TextBox::Outcome::Accept);
    EXPECT_EQ(box.Apply(Key(TextBoxKey::Escape)), TextBox::Outcome::Cancel);
}

TEST(TextBoxTest, TheDialogsButtonsTakeClicksWhereTheyAreDrawn) {
    TextBox box(true, 100);
    box.SetLayout(kiv::TextBoxDialogLayout(640, 480));
    std::vector<uint32_t> pixels;
    int32_t w = 0, h = 0;
    for (bool okEnabled : {true, false}) {
        box.SetDialog("caption", "1/10", okEnabled);
        box.Draw(&pixels, &w, &h);
        const int32_t buttons = h - 10;  // the row of the buttons
        EXPECT_EQ(box.Click(w - 8, buttons), TextBox::Outcome::Cancel);
        EXPECT_EQ(box.Click(w / 2, h / 2), TextBox::Outcome::None);  // the text
        int accepting = 0;
        for (int32_t x = 0; x < w; ++x)
            accepting += box.Click(x, buttons) == TextBox::Outcome::Accept;
        EXPECT_EQ(accepting > 0, okEnabled);
    }
    KivFontSystemRelease();
}

// Dark pixels in column x of the picture.
int DarkInColumn(const std::vector<uint32_t>& pixels, int32_t width, int32_t height, int32_t x) {
    int dark = 0;
    for (int32_t y = 0; y < height; ++y)
        if ((pixels[size_t(y) * size_t(width) + size_t(x)] & 0xFF) < 0x40) ++dark;
    return dark;
}

TEST(TextBoxTest, DrawsTheTextAndTheCursorOnWhiteAndLeavesTheGameFontAsItWas) {
    KivFontSetFontSize(40);
    KivFontSetColor(0xFF0000, 0x00FF00);
    TextBox box(false, 31);
    box.SetLayout({0, 0, 120, 24, 16, false});
    std::vector<uint32_t> pixels;
    int32_t w = 0, h = 0;
    box.Draw(&pixels, &w, &h);
    ASSERT_EQ(w, 120);
    ASSERT_EQ(h, 24);
    const uint64_t drawn = box.Version();
    box.SetText("山田");
    EXPECT_NE(box.Version(), drawn);
    std::vector<uint32_t> typed;
    box.Draw(&typed, &w, &h);
    EXPECT_EQ(pixels[size_t(12) * 120 + 60], 0xFFFFFFFFu);  // white inside the border
    // The empty box has its cursor at the left; typed, the glyphs come there and the cursor
    // stands after two full-width cells (pad 4 + 32).
    EXPECT_EQ(DarkInColumn(pixels, w, h, 4), 16);
    EXPECT_EQ(DarkInColumn(pixels, w, h, 36), 0);
    EXPECT_EQ(DarkInColumn(typed, w, h, 36), 16);
    int glyphs = 0;
    for (int32_t x = 5; x < 36; ++x) glyphs += DarkInColumn(typed, w, h, x);
    EXPECT_GT(glyphs, 20);
    uint32_t text = 0, effect = 0;
    KivFontGetColor(&text, &effect);
    EXPECT_EQ(KivFontGetFontSize(), 40);
    EXPECT_EQ(text, 0xFF0000u);
    EXPECT_EQ(effect, 0x00FF00u);
    KivFontSystemRelease();
}

}  // namespace
