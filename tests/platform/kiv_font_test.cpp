// KIV's fonts and text sprites: metrics of known texts, the effects and colours in the pixels,
// the same pixels on every drawing, the face found for a name, bytes that are not Shift-JIS,
// the rectangle the text layout steps by, font files, and one composed text compared with a
// stored reference picture.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/host/host.h"
#include "platform/kiv/compositor.h"
#include "platform/kiv/kiv.h"
#include "platform/kiv/kiv_font_face.h"
#include "support/game_fixture.h"

namespace {

struct Picture {
    int32_t width = 0;
    int32_t height = 0;
    std::vector<uint32_t> pixels;
    uint32_t At(int32_t x, int32_t y) const {
        return pixels[size_t(y) * size_t(width) + size_t(x)];
    }
};

// The pixels of a sprite, copied out.
Picture PixelsOf(KivHandle sprite) {
    Picture p;
    int32_t pitch = 0, height = 0;
    uint32_t* px = KivSpriteLock(sprite, &pitch, &height);
    if (px) p.pixels.assign(px, px + size_t(pitch) * size_t(height));
    KivSpriteUnlock(sprite);
    p.width = pitch;
    p.height = height;
    return p;
}

// A text sprite's pixels in the given font; the sprite is released.
Picture TextPicture(const char* text, int32_t size, int32_t effect, uint32_t color,
                    uint32_t effectColor, int32_t type = 0) {
    KivFontSetType(type);
    KivFontSetFontSize(size);
    KivFontSetEffect(effect);
    KivFontSetColor(color, effectColor);
    KivHandle sprite = KivSpriteCreateText(0, text, 10, -1);
    EXPECT_NE(sprite, 0u) << text;
    Picture p = PixelsOf(sprite);
    KivSpriteRelease(0, sprite);
    return p;
}

uint32_t Rgb(uint32_t px) { return px & 0xFFFFFF; }
uint32_t Alpha(uint32_t px) { return px >> 24; }

class KivFontTest : public ::testing::Test {
  protected:
    void SetUp() override {
        KivSpriteSystemRelease();
        KivFontSystemRelease();
    }
    void TearDown() override {
        KivFontSystemRelease();
        KivSpriteSystemRelease();
    }
};

TEST_F(KivFontTest, MetricsOfKnownTexts) {
    struct Case {
        const char* text;
        int32_t size;
        int32_t effect;
        int32_t width, height;  // KivFontGetSize
    } cases[] = {
        {"ABC", 24, 0, 36, 24},                       // half a cell each
        {"あいう", 24, 0, 72, 24},                    // one cell each
        {"あA", 20, 3, 30, 20},                       // the effect is not measured
        {"ab\ncd\r\nあ", 24, 0, 24, 3 * 24 + 2 * 2},  // lines 2 pixels apart
        {"a\tb", 16, 0, 16, 16},                      // a control byte is nothing
        {"", 24, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        KivFontSetFontSize(c.size);
        KivFontSetEffect(c.effect);
        KivSize size = {-1, -1};
        ASSERT_EQ(KivFontGetSize(c.text, &size), 1);
        EXPECT_EQ(size.cx, c.width);
        EXPECT_EQ(size.cy, c.height);
        // A text sprite holds the effect too; an empty text still makes a sprite.
        KivHandle sprite = KivSpriteCreateText(0, c.text, 10, -1);
        ASSERT_NE(sprite, 0u);
        int32_t step = KivDrawTextStepX(c.effect);
        EXPECT_EQ(KivSpriteGetWidth(sprite), std::max(1, c.width + step));
        EXPECT_EQ(KivSpriteGetHeight(sprite), std::max(1, c.height + step));
        KivSpriteInfo info;
        KivSpriteGetInfo(sprite, &info);
        EXPECT_EQ(info.nPriority, 10);
        EXPECT_EQ(info.bVisible, 0u);
    }
    // A length counts bytes; the sprite of "ABC" cut to 2 is two half cells wide.
    KivFontSetFontSize(24);
    KivFontSetEffect(0);
    KivHandle cut = KivSpriteCreateText(0, "ABC", 0, 2);
    EXPECT_EQ(KivSpriteGetWidth(cut), 24);
    // A 100 x 24 text, as a script measures it.
    KivSize size;
    KivFontGetSize("ABCDEFGH\x81\x40", &size);  // 8 half cells and a full-width space: 120
    EXPECT_EQ(size.cx, 120);
    EXPECT_EQ(KivFontGetSize(nullptr, &size), 0);
}

TEST_F(KivFontTest, CurrentFontIsKeptAsGiven) {
    EXPECT_EQ(KivFontGetType(), 0);
    EXPECT_EQ(KivFontGetFontSize(), 24);
    EXPECT_EQ(KivFontGetEffect(), 0);
    uint32_t text = 0, effect = 1;
    KivFontGetColor(&text, &effect);
    EXPECT_EQ(text, 0xFFFFFFu);
    EXPECT_EQ(effect, 0u);
    KivFontSetType(7);
    KivFontSetFontSize(-3);
    KivFontSetEffect(9);
    KivFontSetColor(0x123456, 0xABCDEF);
    KivFontGetColor(&text, &effect);
    EXPECT_EQ(KivFontGetType(), 7);
    EXPECT_EQ(KivFontGetFontSize(), -3);  // drawn at size 1
    EXPECT_EQ(KivFontGetEffect(), 9);
    EXPECT_EQ(text, 0x123456u);
    EXPECT_EQ(effect, 0xABCDEFu);
    KivSize size;
    KivFontGetSize("\x82\xA0", &size);
    EXPECT_EQ(size.cx, 1);
    EXPECT_EQ(KivDrawTextStepX(9), 0);
}

// "■" is a solid square: its inside is pure text colour, and the effect shows around it.
TEST_F(KivFontTest, EffectsAndColoursInThePixels) {
    const uint32_t red = 0xFF2010, blue = 0x1030FF;
    Picture plain = TextPicture("\x81\xA1", 32, 0, red, blue);
    // Every drawn pixel is the text colour, with coverage as alpha; the square is solid.
    int32_t left = plain.width, top = plain.height, right = -1, bottom = -1;
    for (int32_t y = 0; y < plain.height; ++y)
        for (int32_t x = 0; x < plain.width; ++x) {
            uint32_t px = plain.At(x, y);
            if (Alpha(px) != 0) {
                EXPECT_EQ(Rgb(px), red) << x << "," << y;
            }
            if (Alpha(px) == 255) {
                left = std::min(left, x), top = std::min(top, y);
                right = std::max(right, x), bottom = std::max(bottom, y);
            }
        }
    ASSERT_LT(left + 8, right);
    ASSERT_LT(top + 8, bottom);
    int32_t midY = (top + bottom) / 2;

    // Shadow: the square again 2 pixels right and down, behind the text.
    Picture shadow = TextPicture("\x81\xA1", 32, 1, red, blue);
    EXPECT_EQ(shadow.At(left, top), 0xFF000000 | red);
    EXPECT_EQ(shadow.At(right + 2, bottom + 2), 0xFF000000 | blue);
    EXPECT_EQ(shadow.At(right, bottom), 0xFF000000 | red);
    EXPECT_EQ(Alpha(shadow.At(left, bottom + 2)), 0u);

    // Edge: the text moves by 1 and a 1-pixel ring lies round it; thick edge: by 2, a 2-pixel
    // ring. The ring starts where the square's anti-aliased rim ends.
    int32_t rimLeft = plain.width, rimRight = -1, rimTop = plain.height;
    for (int32_t x = 0; x < plain.width; ++x)
        if (Alpha(plain.At(x, midY)) != 0) rimLeft = std::min(rimLeft, x), rimRight = x;
    for (int32_t y = 0; y < plain.height; ++y)
        if (Alpha(plain.At(left + 8, y)) != 0) rimTop = std::min(rimTop, y);
    for (int32_t effect : {2, 3}) {
        SCOPED_TRACE(effect);
        int32_t ring = effect == 2 ? 1 : 2;
        Picture edged = TextPicture("\x81\xA1", 32, effect, red, blue);
        EXPECT_EQ(edged.At(left + ring, midY + ring), 0xFF000000 | red);
        EXPECT_EQ(edged.At(right + ring, midY + ring), 0xFF000000 | red);
        for (int32_t d = 1; d <= ring; ++d) {
            uint32_t outside[] = {edged.At(rimLeft + ring - d, midY + ring),
                                  edged.At(rimRight + ring + d, midY + ring),
                                  edged.At(left + 8 + ring, rimTop + ring - d)};
            for (uint32_t px : outside) {
                EXPECT_EQ(Rgb(px), blue);
                EXPECT_GT(Alpha(px), d < ring ? 254u : 0u);
            }
        }
        EXPECT_EQ(Alpha(edged.At(rimLeft - 1, midY + ring)), 0u);
    }

    // Drawn onto a picture, the text blends: the square's inside is the text colour, its
    // anti-aliased rim lies between the two, and the picture stays opaque.
    KivHandle sprite = KivSpriteCreate(0, 40, 40, 0);
    KivSpritePaint(sprite, nullptr, 0xFF000000);
    KivFontSetEffect(0);
    KivFontSetFontSize(32);
    KivFontSetColor(0xFFFFFF, 0);
    ASSERT_EQ(KivSpriteCreateTextEx(sprite, "\x81\x9B", 2, 2, -1), 1);  // "○"
    Picture onBlack = PixelsOf(sprite);
    int between = 0;
    for (uint32_t px : onBlack.pixels) {
        EXPECT_EQ(Alpha(px), 255u);
        uint32_t r = (px >> 16) & 0xFF, g = (px >> 8) & 0xFF, b = px & 0xFF;
        EXPECT_TRUE(r == g && g == b);
        between += r > 0 && r < 255;
    }
    EXPECT_GT(between, 8);
}

TEST_F(KivFontTest, SamePixelsEveryTime) {
    const char* text = "吾輩は猫である。名前はまだ無い。ABC";
    Picture first = TextPicture(text, 26, 3, 0xFFFFFF, 0x4060A0);
    TextPicture("別の大きさ", 13, 1, 0x808080, 0x000000);  // other glyphs in between
    Picture second = TextPicture(text, 26, 3, 0xFFFFFF, 0x4060A0);
    EXPECT_EQ(first.width, second.width);
    EXPECT_EQ(first.pixels, second.pixels);
    // The serif face draws differently from the sans-serif one.
    Picture serif = TextPicture(text, 26, 3, 0xFFFFFF, 0x4060A0, 1);
    EXPECT_EQ(serif.width, first.width);
    EXPECT_NE(serif.pixels, first.pixels);
}

TEST_F(KivFontTest, FaceForAName) {
    struct Case {
        const char* name;
        const char* family;
    } cases[] = {
        {"ＭＳ ゴシック", "IPAGothic"},    {"ＭＳ 明朝", "IPAMincho"},
        {"ＭＳ Ｐゴシック", "IPAPGothic"}, {"MS Mincho", "IPAMincho"},
        {"MS UI Gothic", "IPAPGothic"},    {"メイリオ", "IPAGothic"},
        {"NoSuchFace", "IPAGothic"},       {"", "IPAGothic"},
        {"DejaVu Sans", "DejaVu Sans"},  // an installed family is used as named
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KivFontFaceFile file;
        ASSERT_TRUE(KivFontFindFace(c.name, &file))
            << "no font: install fonts-ipafont-gothic and fonts-ipafont-mincho";
        EXPECT_EQ(file.family, c.family);
        EXPECT_TRUE(testsupport::Exists(file.path)) << file.path;
    }
    EXPECT_TRUE(KivFontNameIsSerif("ＭＳ Ｐ明朝"));
    EXPECT_FALSE(KivFontNameIsSerif("ＭＳ ゴシック"));
}

TEST_F(KivFontTest, BytesThatAreNotShiftJisDrawSafely) {
    struct Case {
        const char* bytes;
        int32_t width;  // at size 24
        bool inked;     // a missing-glyph box is drawn
    } cases[] = {
        {"\x82", 12, true},      // a lead byte at the end
        {"\x82\x20", 24, true},  // a lead byte before a byte that cannot trail it
        {"\x85\x40", 24, true},  // a pair that CP932 leaves unassigned
        {"\x80\xA0\xFD\xFE\xFF", 60, true},
        {"\x01\x1F\x7F\r", 0, false},  // control bytes
        {"%12", 36, true},             // no extra font: the characters as they stand
    };
    KivFontSetFontSize(24);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(std::string(c.bytes)));
        KivSize size;
        ASSERT_EQ(KivFontGetSize(c.bytes, &size), 1);
        EXPECT_EQ(size.cx, c.width);
        Picture p = TextPicture(c.bytes, 24, 2, 0xFFFFFF, 0);
        bool inked = false;
        for (uint32_t px : p.pixels) inked |= Alpha(px) != 0;
        EXPECT_EQ(inked, c.inked);
    }
}

TEST_F(KivFontTest, DrawTextReportsTheRectangleTheLayoutStepsBy) {
    std::vector<uint32_t> pixels(64 * 32, 0);
    for (int32_t effect : {0, 1, 2, 3}) {
        SCOPED_TRACE(effect);
        KivFontSetFontSize(24);
        KivFontSetEffect(effect);
        KivFontBegin();
        EXPECT_EQ(KivFontHasDrawTextRect(), 0);
        ASSERT_EQ(KivFontDrawText(pixels.data(), "あ", 10, 5, 64, 32), 1);
        ASSERT_EQ(KivFontHasDrawTextRect(), 1);
        KivRect rect;
        ASSERT_EQ(KivFontGetDrawTextRect(&rect), 1);
        int32_t step = KivDrawTextStepX(effect);
        EXPECT_EQ(rect.left, 10);
        EXPECT_EQ(rect.top, 5);
        EXPECT_EQ(rect.right, 10 + 24 + step);
        EXPECT_EQ(rect.bottom, 5 + 24 + step);
        EXPECT_EQ(rect.right - step, 10 + 24);  // where the next glyph goes
        // Past the edges the text is cut, not refused.
        EXPECT_EQ(KivFontDrawText(pixels.data(), "あいう", 50, -10, 64, 32), 1);
        EXPECT_EQ(KivFontDrawText(nullptr, "あ", 0, 0, 64, 32), 0);
        EXPECT_EQ(KivFontHasDrawTextRect(), 0);
        EXPECT_EQ(KivFontGetDrawTextRect(&rect), 0);
        EXPECT_EQ(KivFontDrawText(pixels.data(), "あ", 0, 0, 0, 32), 0);
        KivFontEnd();
    }
    EXPECT_EQ(KivSpriteCreateTextEx(0, "あ", 0, 0, -1), 0);
    EXPECT_EQ(KivSpriteCreateText(0, nullptr, 0, -1), 0u);
    // An info-only sprite has nothing to draw into.
    KivHandle info = KivSpriteInfoCreate(nullptr, 32, 32, 0);
    EXPECT_EQ(KivSpriteCreateTextEx(info, "あ", 0, 0, -1), 1);
}

class KivFontFileTest : public KivFontTest {
  protected:
    void SetUp() override {
        KivFontTest::SetUp();
        dir_ = testsupport::MakeTempDir("kivfont");
        ASSERT_FALSE(dir_.empty());
        HostSetGameFolder(dir_);
        KivSystemPathClear();
    }
    void TearDown() override {
        KivFontTest::TearDown();
        testsupport::RemoveTree(dir_);
    }
    std::string dir_;
};

TEST_F(KivFontFileTest, LoadedFontServesEveryType) {
    KivFontFaceFile serif;
    ASSERT_TRUE(KivFontFindFace("ＭＳ 明朝", &serif));
    std::error_code error;
    ASSERT_TRUE(std::filesystem::copy_file(serif.path, dir_ + "/MYFONT.DAT", error)) << serif.path;
    ASSERT_TRUE(testsupport::WriteText(dir_ + "/BROKEN.DAT", "not a font"));

    const char* text = "明朝の文字";
    Picture mincho = TextPicture(text, 24, 0, 0xFFFFFF, 0, 1);
    Picture gothic = TextPicture(text, 24, 0, 0xFFFFFF, 0, 0);
    ASSERT_NE(mincho.pixels, gothic.pixels);
    EXPECT_EQ(KivFontLoad("myfont.dat"), 1);
    EXPECT_EQ(TextPicture(text, 24, 0, 0xFFFFFF, 0, 0).pixels, mincho.pixels);
    EXPECT_EQ(KivFontLoad("BROKEN.DAT"), 0);  // the loaded font stays
    EXPECT_EQ(KivFontLoad("MISSING.DAT"), 0);
    EXPECT_EQ(TextPicture(text, 24, 0, 0xFFFFFF, 0, 0).pixels, mincho.pixels);
    KivFontUnload();
    EXPECT_EQ(TextPicture(text, 24, 0, 0xFFFFFF, 0, 0).pixels, gothic.pixels);
}

TEST_F(KivFontFileTest, ExtraFontDrawsPictureGlyphs) {
    // A strip of two 4 x 4 glyphs: red, then green with a clear top half.
    std::vector<uint32_t> strip(8 * 4, 0xFFFF0000);
    for (int32_t y = 0; y < 4; ++y)
        for (int32_t x = 4; x < 8; ++x) strip[size_t(y) * 8 + size_t(x)] = y < 2 ? 0 : 0xFF00FF00;
    std::string error;
    ASSERT_TRUE(KivImageWritePng(dir_ + "/ICONS.TGA", strip.data(), 8, 4, &error)) << error;
    EXPECT_EQ(KivExFontLoad("missing.tga"), 0);
    ASSERT_EQ(KivExFontLoad("icons.tga"), 1);

    KivFontSetFontSize(16);
    KivSize size;
    KivFontGetSize("a%1b%", &size);  // 8 + 16 + 8 + 8
    EXPECT_EQ(size.cx, 40);
    Picture p = TextPicture("%1%0%7", 16, 0, 0xFFFFFF, 0);
    ASSERT_EQ(p.width, 48);
    EXPECT_EQ(p.At(2, 2), 0u);  // glyph 1's clear half, scaled 4 times
    EXPECT_EQ(p.At(2, 12), 0xFF00FF00u);
    EXPECT_EQ(p.At(16 + 8, 8), 0xFFFF0000u);                      // glyph 0
    for (int32_t x = 32; x < 48; ++x) EXPECT_EQ(p.At(x, 8), 0u);  // no glyph 7: nothing
    KivExFontUnload();
    KivFontGetSize("%1", &size);
    EXPECT_EQ(size.cx, 16);  // two half cells again
}

// A short Japanese text with an edge, composed over a background as the player sees it, matches
// the stored picture within a small tolerance (rasterisers of other FreeType versions differ by
// a few levels on the anti-aliased rims).
TEST_F(KivFontTest, ComposedTextMatchesTheReferencePicture) {
    const int32_t width = 320, height = 48;
    std::vector<uint32_t> background(size_t(width) * height, 0xFF305070);
    KivFontSetFontSize(24);
    KivFontSetEffect(2);
    KivFontSetColor(0xFFFFFF, 0x202020);
    KivHandle text = KivSpriteCreateText(0, "こんにちは、世界。Text!", 10, -1);
    ASSERT_NE(text, 0u);
    Picture pixels = PixelsOf(text);

    KivDrawItem items[2] = {};
    items[0] = {
        background.data(), width, height, {0, 0, width, height}, 0, 0, 0, 0, 0, 1.0f, 0xFFFFFFFF,
        KIV_RENDER_NORMAL, 0,     0, KIV_FILTER_NONE};
    items[1] = {pixels.pixels.data(),
                pixels.width,
                pixels.height,
                {0, 0, pixels.width, pixels.height},
                8,
                10,
                0,
                0,
                0,
                1.0f,
                0xFFFFFFFF,
                KIV_RENDER_NORMAL,
                0,
                0,
                KIV_FILTER_NONE};
    std::vector<uint32_t> frame(size_t(width) * height, 0xFF000000);
    KivComposeItems(items, 2, frame.data(), width, height);

    const std::string reference = std::string(ADV_SOURCE_DIR) + "/tests/data/text_reference.png";
    if (const char* out = std::getenv("ADV_WRITE_TEXT_PICTURE")) {  // to look at a new drawing
        std::string error;
        ASSERT_TRUE(KivImageWritePng(out, frame.data(), width, height, &error)) << error;
    }
    std::vector<uint8_t> png;
    ASSERT_TRUE(testsupport::ReadBytes(reference, &png)) << reference;
    KivImage expected;
    std::string error;
    ASSERT_TRUE(KivImageDecode(png.data(), png.size(), &expected, &error)) << error;
    ASSERT_EQ(expected.nWidth, width);
    ASSERT_EQ(expected.nHeight, height);
    int64_t total = 0;
    int far = 0;
    for (size_t i = 0; i < frame.size(); ++i) {
        int worst = 0;
        for (int shift = 0; shift < 32; shift += 8) {
            int d = std::abs(int((frame[i] >> shift) & 0xFF) -
                             int((expected.pixels[i] >> shift) & 0xFF));
            total += d;
            worst = std::max(worst, d);
        }
        far += worst > 48;
    }
    EXPECT_LE(double(total) / double(frame.size() * 4), 1.0);
    EXPECT_LE(far, int(frame.size() / 200));  // at most half a percent of the pixels
}

}  // namespace
