// KIV's sprites: handles, the information record, painting, picture decoding and loading
// through the data files.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/host/host.h"
#include "platform/kiv/compositor.h"
#include "platform/kiv/kiv.h"
#include "support/game_fixture.h"

namespace {

// A 16 x 8 baseline JPEG: the left half (200, 40, 40), the right half (30, 60, 220).
const uint8_t kJpeg[] = {
    0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10, 0x4A, 0x46, 0x49, 0x46, 0x00, 0x01, 0x01, 0x00, 0x00, 0x01,
    0x00, 0x01, 0x00, 0x00, 0xFF, 0xDB, 0x00, 0x84, 0x00, 0x02, 0x01, 0x01, 0x01, 0x01, 0x01, 0x02,
    0x01, 0x01, 0x01, 0x02, 0x02, 0x02, 0x02, 0x02, 0x04, 0x03, 0x02, 0x02, 0x02, 0x02, 0x05, 0x04,
    0x04, 0x03, 0x04, 0x06, 0x05, 0x06, 0x06, 0x06, 0x05, 0x06, 0x06, 0x06, 0x07, 0x09, 0x08, 0x06,
    0x07, 0x09, 0x07, 0x06, 0x06, 0x08, 0x0B, 0x08, 0x09, 0x0A, 0x0A, 0x0A, 0x0A, 0x0A, 0x06, 0x08,
    0x0B, 0x0C, 0x0B, 0x0A, 0x0C, 0x09, 0x0A, 0x0A, 0x0A, 0x01, 0x02, 0x02, 0x02, 0x02, 0x02, 0x02,
    0x05, 0x03, 0x03, 0x05, 0x0A, 0x07, 0x06, 0x07, 0x0A, 0x0A, 0x0A, 0x0A, 0x0A, 0x0A, 0x0A, 0x0A,
    0x0A, 0x0A, 0x0A, 0x0A, 0x0A, 0x0A, 0x0A, 0x0A, 0x0A, 0x0A, 0x0A, 0x0A, 0x0A, 0x0A, 0x0A, 0x0A,
    0x0A, 0x0A, 0x0A, 0x0A, 0x0A, 0x0A, 0x0A, 0x0A, 0x0A, 0x0A, 0x0A, 0x0A, 0x0A, 0x0A, 0x0A, 0x0A,
    0x0A, 0x0A, 0x0A, 0x0A, 0x0A, 0x0A, 0x0A, 0x0A, 0x0A, 0x0A, 0xFF, 0xC0, 0x00, 0x11, 0x08, 0x00,
    0x08, 0x00, 0x10, 0x03, 0x01, 0x11, 0x00, 0x02, 0x11, 0x01, 0x03, 0x11, 0x01, 0xFF, 0xC4, 0x01,
    0xA2, 0x00, 0x00, 0x01, 0x05, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x0B, 0x10, 0x00,
    0x02, 0x01, 0x03, 0x03, 0x02, 0x04, 0x03, 0x05, 0x05, 0x04, 0x04, 0x00, 0x00, 0x01, 0x7D, 0x01,
    0x02, 0x03, 0x00, 0x04, 0x11, 0x05, 0x12, 0x21, 0x31, 0x41, 0x06, 0x13, 0x51, 0x61, 0x07, 0x22,
    0x71, 0x14, 0x32, 0x81, 0x91, 0xA1, 0x08, 0x23, 0x42, 0xB1, 0xC1, 0x15, 0x52, 0xD1, 0xF0, 0x24,
    0x33, 0x62, 0x72, 0x82, 0x09, 0x0A, 0x16, 0x17, 0x18, 0x19, 0x1A, 0x25, 0x26, 0x27, 0x28, 0x29,
    0x2A, 0x34, 0x35, 0x36, 0x37, 0x38, 0x39, 0x3A, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48, 0x49, 0x4A,
    0x53, 0x54, 0x55, 0x56, 0x57, 0x58, 0x59, 0x5A, 0x63, 0x64, 0x65, 0x66, 0x67, 0x68, 0x69, 0x6A,
    0x73, 0x74, 0x75, 0x76, 0x77, 0x78, 0x79, 0x7A, 0x83, 0x84, 0x85, 0x86, 0x87, 0x88, 0x89, 0x8A,
    0x92, 0x93, 0x94, 0x95, 0x96, 0x97, 0x98, 0x99, 0x9A, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7, 0xA8,
    0xA9, 0xAA, 0xB2, 0xB3, 0xB4, 0xB5, 0xB6, 0xB7, 0xB8, 0xB9, 0xBA, 0xC2, 0xC3, 0xC4, 0xC5, 0xC6,
    0xC7, 0xC8, 0xC9, 0xCA, 0xD2, 0xD3, 0xD4, 0xD5, 0xD6, 0xD7, 0xD8, 0xD9, 0xDA, 0xE1, 0xE2, 0xE3,
    0xE4, 0xE5, 0xE6, 0xE7, 0xE8, 0xE9, 0xEA, 0xF1, 0xF2, 0xF3, 0xF4, 0xF5, 0xF6, 0xF7, 0xF8, 0xF9,
    0xFA, 0x01, 0x00, 0x03, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x0B, 0x11, 0x00,
    0x02, 0x01, 0x02, 0x04, 0x04, 0x03, 0x04, 0x07, 0x05, 0x04, 0x04, 0x00, 0x01, 0x02, 0x77, 0x00,
    0x01, 0x02, 0x03, 0x11, 0x04, 0x05, 0x21, 0x31, 0x06, 0x12, 0x41, 0x51, 0x07, 0x61, 0x71, 0x13,
    0x22, 0x32, 0x81, 0x08, 0x14, 0x42, 0x91, 0xA1, 0xB1, 0xC1, 0x09, 0x23, 0x33, 0x52, 0xF0, 0x15,
    0x62, 0x72, 0xD1, 0x0A, 0x16, 0x24, 0x34, 0xE1, 0x25, 0xF1, 0x17, 0x18, 0x19, 0x1A, 0x26, 0x27,
    0x28, 0x29, 0x2A, 0x35, 0x36, 0x37, 0x38, 0x39, 0x3A, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48, 0x49,
    0x4A, 0x53, 0x54, 0x55, 0x56, 0x57, 0x58, 0x59, 0x5A, 0x63, 0x64, 0x65, 0x66, 0x67, 0x68, 0x69,
    0x6A, 0x73, 0x74, 0x75, 0x76, 0x77, 0x78, 0x79, 0x7A, 0x82, 0x83, 0x84, 0x85, 0x86, 0x87, 0x88,
    0x89, 0x8A, 0x92, 0x93, 0x94, 0x95, 0x96, 0x97, 0x98, 0x99, 0x9A, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6,
    0xA7, 0xA8, 0xA9, 0xAA, 0xB2, 0xB3, 0xB4, 0xB5, 0xB6, 0xB7, 0xB8, 0xB9, 0xBA, 0xC2, 0xC3, 0xC4,
    0xC5, 0xC6, 0xC7, 0xC8, 0xC9, 0xCA, 0xD2, 0xD3, 0xD4, 0xD5, 0xD6, 0xD7, 0xD8, 0xD9, 0xDA, 0xE2,
    0xE3, 0xE4, 0xE5, 0xE6, 0xE7, 0xE8, 0xE9, 0xEA, 0xF2, 0xF3, 0xF4, 0xF5, 0xF6, 0xF7, 0xF8, 0xF9,
    0xFA, 0xFF, 0xDA, 0x00, 0x0C, 0x03, 0x01, 0x00, 0x02, 0x11, 0x03, 0x11, 0x00, 0x3F, 0x00, 0xF9,
    0x7A, 0xBF, 0x13, 0x3F, 0xD4, 0x03, 0xCD, 0x6B, 0xFD, 0xC0, 0x3F, 0xC4, 0xF3, 0xFF, 0xD9,
};

// Appends the low 16 bits, low byte first. The casts drop anything higher, so a caller may pass an
// int or a wider word, and the result doesn't depend on the byte order of the machine running the
// test.
void Put16(std::vector<uint8_t>* v, uint32_t x) {
    v->push_back(uint8_t(x));
    v->push_back(uint8_t(x >> 8));
}
// Low half first, so 0x11223344 is stored as 44 33 22 11. A 0xAARRGGBB pixel therefore lies in the
// file as B, G, R, A, the channel order that both 32-bit BMP and TGA use, and the two builders
// need no swapping.
void Put32(std::vector<uint8_t>* v, uint32_t x) {
    Put16(v, x & 0xFFFF);
    Put16(v, x >> 16);
}

// A 32-bit BMP (BI_RGB, rows bottom-up) of BGRA words given top row first.
std::vector<uint8_t> MakeBmp(int w, int h, const std::vector<uint32_t>& px) {
    std::vector<uint8_t> v = {'B', 'M'};
    // Total file size: a 14-byte file header plus a 40-byte info header gives 54, then four bytes
    // a pixel. A 2 x 2 picture makes 70.
    Put32(&v, 54 + w * h * 4);
    Put32(&v, 0);
    // The offset of the pixels from the start of the file. It must stay equal to the bytes written
    // before the pixel loop.
    Put32(&v, 54);
    Put32(&v, 40);
    Put32(&v, w);
    Put32(&v, h);
    Put16(&v, 1);
    Put16(&v, 32);
    // The last six header fields: compression, pixel data size, two resolutions and two palette
    // counts. The second alone is set, 16 bytes for a 2 x 2 picture; compression 0 is BI_RGB.
    for (int i = 0; i < 6; ++i) Put32(&v, i == 1 ? w * h * 4 : 0);
    // A positive height in the header means the last row is stored first, so y runs downward.
    // Four-byte pixels keep each row a multiple of four bytes, so the row padding BMP asks for is
    // not needed.
    for (int y = h - 1; y >= 0; --y)
        for (int x = 0; x < w; ++x) Put32(&v, px[y * w + x]);
    return v;
}

// An uncompressed 32-bit TGA, origin bottom-left, 8 alpha bits.
std::vector<uint8_t> MakeTga(int w, int h, const std::vector<uint32_t>& px) {
    // Twelve bytes before the size: no id text, no colour map, type 2 for uncompressed true
    // colour, then an empty colour map description and a zero origin.
    std::vector<uint8_t> v = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    Put16(&v, w);
    Put16(&v, h);
    v.push_back(32);
    // The low four bits give the number of alpha bits. Bit 5 is clear, which puts the first stored
    // row at the bottom and is why the loop below starts from the last row.
    v.push_back(0x08);
    for (int y = h - 1; y >= 0; --y)
        for (int x = 0; x < w; ++x) Put32(&v, px[y * w + x]);
    return v;
}

// Builds its input with the library's own encoder, so the PNG cases check a round trip. EXPECT is
// used because ASSERT can't return from a function that has a result; after a failure the caller
// gets whatever the encoder left in the vector.
std::vector<uint8_t> MakePng(int w, int h, const std::vector<uint32_t>& px) {
    std::vector<uint8_t> png;
    EXPECT_TRUE(KivImageEncodePng(px.data(), w, h, &png));
    return png;
}

// Compares the four 8-bit channels separately, alpha included, and the tolerance itself still
// passes: with 8, 0xC8 matches 0xC0 but not 0xBF. The casts to int come before the subtraction,
// since an unsigned difference could not go below zero.
int Near(uint32_t a, uint32_t b, int tolerance) {
    for (int s = 0; s < 32; s += 8) {
        int d = int((a >> s) & 0xFF) - int((b >> s) & 0xFF);
        if (d > tolerance || d < -tolerance) return 0;
    }
    return 1;
}

// Gives each test a released sprite system and its own temporary game folder. Sprites, pool and
// game folder are state shared by the whole process, so without this the exact sprite counts
// checked below would depend on which tests ran earlier.
class KivSpriteTest : public ::testing::Test {
  protected:
    void SetUp() override {
        KivSpriteSystemRelease();
        KivPoolClear();
        dir_ = testsupport::MakeTempDir("kivsprite");
        HostSetGameFolder(dir_);
    }
    void TearDown() override {
        KivSpriteSystemRelease();
        testsupport::RemoveTree(dir_);
    }
    // Takes a name relative to the game folder, the same name the tests then pass to the loader.
    // The ASSERT leaves only this helper when a write fails; the test is marked failed but runs
    // on.
    void Write(const std::string& name, const std::vector<uint8_t>& bytes) {
        ASSERT_TRUE(testsupport::WriteBytes(dir_ + "/" + name, bytes));
    }
    std::string dir_;
};

// Pixels of a 2 x 2 picture with four alphas, top row first.
const std::vector<uint32_t> kQuad = {0xFF102030, 0x80405060, 0x00708090, 0x40A0B0C0};

// A reused slot must not bring an old handle back to life. Each call is made with zero, with the
// released handle and with an altered live one, and afterwards sprite b must still be in its
// created state.
TEST_F(KivSpriteTest, ZeroAndReleasedHandlesDoNothing) {
    KivHandle a = KivSpriteCreate(0, 4, 4, 10);
    ASSERT_NE(a, 0u);
    KivSpriteRelease(0, a);
    KivHandle b = KivSpriteCreate(0, 8, 2, 20);  // takes the freed slot
    ASSERT_NE(b, 0u);
    EXPECT_NE(a, b);
    // The third value is the live handle with bit 16 flipped. Refusing it shows that the upper
    // bits count too, not just the low ones.
    for (KivHandle dead : {KivHandle(0), a, b ^ 0x10000u}) {
        KivSpriteSetPos(dead, 5, 6, 7);
        KivSpriteSetColor(dead, 0x12345678);
        KivSpriteViewCtrl(dead, 1);
        EXPECT_EQ(KivSpritePaint(dead, nullptr, 0xFFFFFFFF), 0);
        // Left uninitialised on purpose to the check below: a failed query must still write the
        // record, or nWidth would hold whatever was on the stack.
        KivSpriteInfo info;
        EXPECT_EQ(KivSpriteGetInfo(dead, &info), 0);
        EXPECT_EQ(info.nWidth, 0);
        EXPECT_EQ(KivSpriteGetWidth(dead), 0);
        KivSpriteRelease(0, dead);
    }
    // Had a call above reached b, its x would be 5, its colour 0x12345678 and it would be visible.
    // A count of 1 shows that releasing dead handles freed nothing.
    KivSpriteInfo info;
    ASSERT_EQ(KivSpriteGetInfo(b, &info), 1);
    EXPECT_EQ(info.fX, 0.0f);
    EXPECT_EQ(info.dwColor, 0xFFFFFFFFu);
    EXPECT_EQ(info.bVisible, 0u);
    EXPECT_EQ(KivSpriteCount(), 1u);
    // A zero or negative side is refused with handle 0.
    EXPECT_EQ(KivSpriteCreate(0, 0, 5, 0), 0u);
    EXPECT_EQ(KivSpriteCreate(0, 5, -1, 0), 0u);
}

// Fixes the byte layout of the record by word position, then reads the bytes back into a second
// sprite. The values set are mostly distinct, so that two swapped fields show up as a mismatch.
TEST_F(KivSpriteTest, InfoRecordWordsAndBytes) {
    KivHandle s = KivSpriteCreate(0, 64, 32, 4999);
    KivSpriteSetPos(s, 10.5f, -3.0f, 2.0f);
    KivSpriteSetRotateExFloat(s, 1.0f, 2.0f, 45.0f);
    KivSpriteSetScale(s, 1.5f);
    KivSpriteSetColor(s, 0x80FF0000);
    KivSpriteSetRenderMode(s, KIV_RENDER_ADD);
    KivRect rc = {8, 4, 40, 20};
    KivSpriteSetRect(s, &rc);
    KivSpriteSetCenterOffset(s, -2, 3);
    KivSpriteViewCtrl(s, 1);
    KivSpriteInfo info;
    ASSERT_EQ(KivSpriteGetInfo(s, &info), 1);
    uint8_t bytes[KIV_SPRITE_INFO_BYTES];
    KivSpriteInfoWrite(&info, bytes);
    // Joins four bytes with the lowest first, so the layout is checked as little-endian whatever
    // the host is.
    auto word = [&](int i) {
        return uint32_t(bytes[i * 4]) | uint32_t(bytes[i * 4 + 1]) << 8 |
               uint32_t(bytes[i * 4 + 2]) << 16 | uint32_t(bytes[i * 4 + 3]) << 24;
    };
    float f;
    uint32_t u = word(0);
    // Copies the bits rather than converting the number; a cast would turn the word into a large
    // integer value.
    std::memcpy(&f, &u, 4);
    EXPECT_EQ(f, 10.5f);
    EXPECT_EQ(word(7), 64u);   // width
    EXPECT_EQ(word(8), 32u);   // height
    // The size of the source rectangle, 40 - 8 by 20 - 4. The scale of 1.5 is not applied, or this
    // would be 48.
    EXPECT_EQ(word(9), 32u);   // shown width
    EXPECT_EQ(word(10), 16u);  // shown height
    EXPECT_EQ(word(11), 0x80FF0000u);
    EXPECT_EQ(word(12), uint32_t(KIV_RENDER_ADD));
    EXPECT_EQ(word(13), 4999u);
    EXPECT_EQ(word(14), 1u);
    EXPECT_EQ(word(15), 8u);
    EXPECT_EQ(word(16), 4u);
    EXPECT_EQ(int32_t(word(17)), -2);
    // The words after the used fields must be written as zero, since the byte array starts
    // uninitialised.
    for (uint32_t i = 21; i < KIV_SPRITE_INFO_WORDS; ++i) EXPECT_EQ(word(i), 0u);

    // The bytes give the same state back to another sprite, whose own size stays.
    KivSpriteInfo back;
    KivSpriteInfoRead(bytes, &back);
    // Size and priority differ from the first sprite's, so the checks below can tell what was
    // taken over (priority 4999 for 0) from what stayed (width 50, not 64).
    KivHandle t = KivSpriteCreate(0, 50, 50, 0);
    ASSERT_EQ(KivSpriteSetInfo(t, &back), 1);
    KivSpriteInfo got;
    KivSpriteGetInfo(t, &got);
    EXPECT_EQ(got.nWidth, 50);
    EXPECT_EQ(got.nPriority, 4999);
    EXPECT_EQ(got.fRotateZ, 45.0f);
    EXPECT_EQ(got.bVisible, 1u);
    KivRect r;
    KivSpriteGetRect(t, &r);
    EXPECT_EQ(r.left, 8);
    EXPECT_EQ(r.right, 40);
    EXPECT_EQ(r.bottom, 20);
}

TEST_F(KivSpriteTest, RectSetPosMovesTheRectangleKeepingItsSize) {
    KivHandle s = KivSpriteCreate(0, 128, 32, 0);
    // The right edge becomes 64 + 128 = 192, past the 128-wide picture: the rectangle is stored as
    // moved and not cut to the picture.
    KivSpriteRectSetPos(s, 64, 0);  // no rectangle set: the whole picture moves
    KivRect r;
    KivSpriteGetRect(s, &r);
    EXPECT_EQ(r.left, 64);
    EXPECT_EQ(r.right, 192);
    EXPECT_EQ(r.bottom, 32);
    KivRect rc = {0, 0, 32, 16};
    KivSpriteSetRect(s, &rc);
    // A negative origin is kept too: a 32 x 16 rectangle moved to (-8, 4) ends at (24, 20).
    KivSpriteRectSetPos(s, -8, 4);
    KivSpriteGetRect(s, &r);
    EXPECT_EQ(r.left, -8);
    EXPECT_EQ(r.top, 4);
    EXPECT_EQ(r.right, 24);
    EXPECT_EQ(r.bottom, 20);
    KivSpriteRectSetPos(0, 1, 1);  // a bad handle does nothing
}

// The hit test of a shown sprite's drawn rectangle: right and bottom edges excluded, the scale
// taken about the pivot, and with an option only the pixels that are not transparent.
TEST_F(KivSpriteTest, HitHoldsTheShownDrawnRectangle) {
    KivHandle s = KivSpriteCreate(0, 20, 10, 0);
    KivRect left = {0, 0, 10, 10};
    KivSpritePaint(s, &left, 0xFFFFFFFF);  // the right half stays transparent
    KivSpriteSetPos(s, 100, 50, 0);
    EXPECT_EQ(KivSpriteHit(s, 105, 55, 0), 0);  // hidden
    KivSpriteViewCtrl(s, 1);
    // At (100, 50) the 20 x 10 sprite covers x 100 to 119 and y 50 to 59, so (119, 59) hits while
    // x 120 and y 60 miss. The point (115, 55) lies in the unpainted half and hits only without
    // the option.
    struct Case {
        int32_t x, y, option, hit;
    } cases[] = {
        {100, 50, 0, 1}, {119, 59, 0, 1}, {120, 55, 0, 0}, {105, 60, 0, 0}, {99, 55, 0, 0},
        {115, 55, 0, 1}, {115, 55, 1, 0}, {105, 55, 1, 1}, {-1, -1, 0, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(KivSpriteHit(s, c.x, c.y, c.option), c.hit) << c.x << ", " << c.y << " " << c.option;
    KivSpriteSetScale(s, 2.0f);  // 40 x 20 about the middle (110, 55): from (90, 45)
    EXPECT_EQ(KivSpriteHit(s, 90, 45, 0), 1);
    // The last pixel inside after scaling: 90 + 40 - 1 and 45 + 20 - 1.
    EXPECT_EQ(KivSpriteHit(s, 129, 64, 0), 1);
    EXPECT_EQ(KivSpriteHit(s, 130, 55, 0), 0);
    EXPECT_EQ(KivSpriteHit(0, 110, 55, 0), 0);
    // A zero handle sits between two live ones, so the array release has to pass over it and go on
    // to the third.
    KivHandle both[3] = {s, 0, KivSpriteCreate(0, 2, 2, 0)};
    const uint32_t live = KivSpriteCount();
    KivSpriteReleaseArray(0, both, 3);
    EXPECT_EQ(KivSpriteCount(), live - 2);
    // The release also zeroes the caller's handles; the OR checks all three at once.
    EXPECT_EQ(both[0] | both[1] | both[2], 0u);
}

TEST_F(KivSpriteTest, PaintFillsAreaCutToPicture) {
    KivHandle s = KivSpriteCreate(0, 4, 3, 0);
    // Passes the picture at the top and right. What remains is columns 2 and 3 of rows 0 and 1,
    // four pixels.
    KivRect rc = {2, -5, 10, 2};
    ASSERT_EQ(KivSpritePaint(s, &rc, 0x80112233), 1);
    // Areas wholly beside the picture paint nothing.
    const KivRect outside[] = {{6, 0, 9, 3}, {-9, 0, -1, 3}, {0, 3, 4, 9}, {3, 0, 1, 3}};
    // Painting nothing still returns 1; 0 is for a handle that can't be painted. The last area has
    // its left edge beyond its right and counts as empty.
    for (const KivRect& o : outside) EXPECT_EQ(KivSpritePaint(s, &o, 0xFFFFFFFF), 1);
    KivSpriteViewCtrl(s, 1);
    // Makes the screen the size of the sprite, so the frame can be compared pixel for pixel. The
    // sprite made before this call must survive it.
    KivSpriteSystemInit(4, 3);
    std::vector<uint32_t> frame;
    int32_t w, h;
    KivComposeScreen(&frame, &w, &h);
    // Black background, the painted area blended at half alpha.
    uint32_t painted = 0xFF09111A;
    // Over black each channel becomes value * 128 / 255, rounded to nearest: 0x11 gives 8.5, so 9;
    // 0x22 gives 17.1, so 0x11; 0x33 gives 25.6, so 0x1A.
    const std::vector<uint32_t> want = {0xFF000000, 0xFF000000, painted,    painted,
                                        0xFF000000, 0xFF000000, painted,    painted,
                                        0xFF000000, 0xFF000000, 0xFF000000, 0xFF000000};
    EXPECT_EQ(frame, want);
    // The fixture's own teardown leaves the screen size alone, so it is put back here for later
    // tests.
    KivSpriteSystemInit(1280, 720);
}

// The formats must all decode to the same words, top row first, though the BMP and TGA store the
// bottom row first. The third pixel has alpha 0 and must keep its colour 0x708090, so
// premultiplying by alpha would fail.
TEST_F(KivSpriteTest, DecodesEachFormatWithAlpha) {
    struct Case {
        const char* format;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"png", MakePng(2, 2, kQuad)},
        {"bmp", MakeBmp(2, 2, kQuad)},
        {"tga", MakeTga(2, 2, kQuad)},
    };
    for (const Case& c : cases) {
        KivImage image;
        std::string error;
        ASSERT_TRUE(KivImageDecode(c.bytes.data(), c.bytes.size(), &image, &error))
            << c.format << ": " << error;
        EXPECT_EQ(image.nWidth, 2) << c.format;
        EXPECT_EQ(image.nHeight, 2) << c.format;
        EXPECT_EQ(image.pixels, kQuad) << c.format;
        int32_t w = 0, h = 0;
        EXPECT_TRUE(KivImageReadSize(c.bytes.data(), c.bytes.size(), &w, &h, &error));
        // Packs both sides into one check: 2 * 10 + 2. The size read without decoding has to agree
        // with the decoded picture.
        EXPECT_EQ(w * 10 + h, 22) << c.format;
    }
    KivImage jpeg;
    std::string error;
    ASSERT_TRUE(KivImageDecode(kJpeg, sizeof kJpeg, &jpeg, &error)) << error;
    ASSERT_EQ(jpeg.nWidth, 16);
    ASSERT_EQ(jpeg.nHeight, 8);
    // JPEG is lossy, so the colours are compared with a tolerance, at points away from the border
    // between the halves: (2, 2) is index 34 and (13, 5) is index 93. Alpha must come out opaque,
    // as the format carries none.
    EXPECT_TRUE(Near(jpeg.pixels[2 * 16 + 2], 0xFFC82828, 8)) << std::hex << jpeg.pixels[34];
    EXPECT_TRUE(Near(jpeg.pixels[5 * 16 + 13], 0xFF1E3CDC, 8)) << std::hex << jpeg.pixels[93];

    const uint8_t junk[] = {'n', 'o', 't', ' ', 'a', 'n', ' ', 'i', 'm', 'a', 'g', 'e'};
    KivImage none;
    EXPECT_FALSE(KivImageDecode(junk, sizeof junk, &none, &error));
    EXPECT_FALSE(error.empty());
    // Half a PNG still starts with a valid signature, so the format is recognised and the failure
    // has to come from the missing data.
    std::vector<uint8_t> cut = MakePng(2, 2, kQuad);
    cut.resize(cut.size() / 2);
    EXPECT_FALSE(KivImageDecode(cut.data(), cut.size(), &none, &error));
}

TEST_F(KivSpriteTest, LoadReadsDataFilesAndRefusesPgd) {
    Write("face.png", MakePng(2, 2, kQuad));
    // Just the four-byte mark followed by zeros up to 64 bytes, a length the pool check below can
    // recognise.
    std::vector<uint8_t> pgd = {'P', 'G', 'D', '3'};
    pgd.resize(64, 0);
    Write("diff.pgd", pgd);
    Write("broken.bmp", {'B', 'M', 1, 2, 3});

    KivHandle s = KivSpriteLoad(0, "face.png", 77);
    ASSERT_NE(s, 0u);
    KivSpriteInfo info;
    KivSpriteGetInfo(s, &info);
    EXPECT_EQ(info.nWidth, 2);
    EXPECT_EQ(info.nPriority, 77);
    EXPECT_EQ(info.dwFlags, 0u);
    uint32_t size = 0;
    ASSERT_NE(KivGetlpPool(&size), nullptr);
    // The pool holds the file as read, not the decoded pixels. Encoding the same picture again
    // gives the expected length.
    EXPECT_EQ(size, MakePng(2, 2, kQuad).size());

    EXPECT_EQ(KivSpriteLoad(0, "diff.pgd", 0), 0u);
    const uint8_t* pool = KivGetlpPool(&size);
    ASSERT_EQ(size, 64u);  // the file was read, then refused
    EXPECT_EQ(std::memcmp(pool, "PGD3", 4), 0);
    EXPECT_EQ(KivSpriteInfoCreate("diff.pgd", 0, 0, 0), 0u);
    EXPECT_EQ(KivSpriteLoad(0, "broken.bmp", 0), 0u);
    EXPECT_EQ(KivSpriteLoad(0, "missing.png", 0), 0u);
    // None of the refused loads left a sprite behind. This has to come before the info-only
    // sprites are made, as those count too.
    EXPECT_EQ(KivSpriteCount(), 1u);

    // Info-only sprites keep the size and have no pixels.
    KivHandle i = KivSpriteInfoCreate("face.png", 0, 0, 5);
    ASSERT_NE(i, 0u);
    KivSpriteGetInfo(i, &info);
    EXPECT_EQ(info.nWidth, 2);
    EXPECT_EQ(info.nHeight, 2);
    EXPECT_EQ(info.dwFlags, uint32_t(KIV_SPRITE_FLAG_INFO_ONLY));
    EXPECT_EQ(KivSpritePaint(i, nullptr, 0xFFFFFFFF), 0);
    // Without a file name the given size is used as it stands.
    KivHandle sized = KivSpriteInfoCreate(nullptr, 640, 480, 0);
    EXPECT_EQ(KivSpriteGetWidth(sized), 640);
    EXPECT_EQ(KivSpriteGetHeight(sized), 480);
}

}  // namespace
