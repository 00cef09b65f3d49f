// KIV's pixel operations on small pictures: single pixels, copies, mixes, alpha masks and the
// box blur, each cut at every edge, and the sampling options as the compositor draws them.
#include <gtest/gtest.h>

#include <vector>

#include "platform/kiv/compositor.h"
#include "platform/kiv/kiv.h"

namespace {

constexpr uint32_t K = 0xFF000000;
constexpr uint32_t R = 0xFFFF0000, G = 0xFF00FF00, B = 0xFF0000FF, W = 0xFFFFFFFF;

class KivPixels : public ::testing::Test {
  protected:
    void SetUp() override {
        KivSpriteSystemRelease();
        KivSpriteSystemInit(8, 4);
    }
    void TearDown() override {
        KivSpriteSystemRelease();
        KivSpriteSystemInit(1280, 720);
    }

    // A sprite holding the given pixels, rows of `w`.
    static KivHandle Make(int32_t w, const std::vector<uint32_t>& pixels) {
        const int32_t h = int32_t(pixels.size()) / w;
        KivHandle s = KivSpriteCreate(0, w, h, 0);
        uint32_t* p = KivSpriteLock(s, nullptr, nullptr);
        for (size_t i = 0; i < pixels.size(); ++i) p[i] = pixels[i];
        return s;
    }
    static std::vector<uint32_t> Pixels(KivHandle s) {
        int32_t w = 0, h = 0;
        const uint32_t* p = KivSpriteLock(s, &w, &h);
        return std::vector<uint32_t>(p, p + size_t(w) * size_t(h));
    }
    static std::vector<uint32_t> Screen() {
        std::vector<uint32_t> frame;
        int32_t w = 0, h = 0;
        KivComposeScreen(&frame, &w, &h);
        return frame;
    }
};

TEST_F(KivPixels, GetAndSetPixelInsideOnly) {
    KivHandle s = Make(2, {R, G, B, W});
    EXPECT_EQ(KivGetPixel(s, 1, 0), G);
    EXPECT_EQ(KivGetPixel(s, 0, 1), B);
    KivSetPixel(s, 1, 1, 0x12345678);
    EXPECT_EQ(KivGetPixel(s, 1, 1), 0x12345678u);
    for (auto [x, y] : {std::pair{-1, 0}, {0, -1}, {2, 0}, {0, 2}}) {
        KivSetPixel(s, x, y, 0);
        EXPECT_EQ(KivGetPixel(s, x, y), 0u) << x << "," << y;
    }
    EXPECT_EQ(Pixels(s), (std::vector<uint32_t>{R, G, B, 0x12345678}));
    // A bad handle and an info-only sprite have no pixels.
    KivHandle info = KivSpriteInfoCreate(nullptr, 2, 2, 0);
    KivSetPixel(info, 0, 0, R);
    EXPECT_EQ(KivGetPixel(info, 0, 0), 0u);
    EXPECT_EQ(KivGetPixel(0, 0, 0), 0u);
}

TEST_F(KivPixels, CopyReplacesAlphaIncludedCutToBothPictures) {
    const std::vector<uint32_t> src = {R, G, B,  //
                                       W, 0x80123456, K};
    const uint32_t o = 0x11111111;
    struct Case {
        const char* what;
        int32_t dx, dy, sx, sy, w, h;
        std::vector<uint32_t> want;  // 3 x 2
    } cases[] = {
        {"whole", 0, 0, 0, 0, 3, 2, src},
        {"past the right and bottom", 2, 1, 0, 0, 5, 5, {o, o, o, o, o, R}},
        {"off the top-left of the destination", -1, -1, 0, 0, 3, 2, {0x80123456, K, o, o, o, o}},
        {"off the top-left of the source", 0, 0, -2, -1, 3, 2, {o, o, o, o, o, R}},
        {"past the source", 0, 0, 2, 1, 3, 2, {K, o, o, o, o, o}},
        {"nothing", 0, 0, 0, 0, 0, 2, std::vector<uint32_t>(6, o)},
    };
    KivHandle s = Make(3, src);
    for (const Case& c : cases) {
        KivHandle d = Make(3, std::vector<uint32_t>(6, o));
        KivCopySpriteToSpriteRGB(d, c.dx, c.dy, s, c.sx, c.sy, c.w, c.h);
        EXPECT_EQ(Pixels(d), c.want) << c.what;
        KivSpriteRelease(0, d);
    }
    // Within one picture, overlapping both ways.
    KivHandle one = Make(3, {1, 2, 3, 4, 5, 6, 7, 8, 9});
    KivCopySpriteToSpriteRGB(one, 1, 1, one, 0, 0, 2, 2);
    EXPECT_EQ(Pixels(one), (std::vector<uint32_t>{1, 2, 3, 4, 1, 2, 7, 4, 5}));
    KivCopySpriteToSpriteRGB(one, 0, 0, one, 1, 1, 2, 2);
    EXPECT_EQ(Pixels(one), (std::vector<uint32_t>{1, 2, 3, 4, 5, 2, 7, 4, 5}));
}

TEST_F(KivPixels, MixBlendsTheSourceOver) {
    KivHandle d = Make(2, {B, B});
    KivHandle s = Make(2, {0x80FF0000, 0x00FF0000});
    KivMixSpriteToSprite(d, -1, 0, 3, 1, s, 0, 0);  // cut: the source's second pixel on d's first
    EXPECT_EQ(Pixels(d), (std::vector<uint32_t>{B, B}));
    KivMixSpriteToSprite(d, 0, 0, 2, 1, s, 0, 0);
    EXPECT_EQ(Pixels(d), (std::vector<uint32_t>{0xFF80007F, B}));
}

TEST_F(KivPixels, MaskScalesAlphaByTheMasksGreyAndKeepsColours) {
    KivHandle d = Make(3, {0xFF102030, 0x80102030, 0xFF102030});
    // Grey 0x80 opaque; white at half alpha (its blue x alpha = 0x80); black; all cut to 2 wide.
    const std::vector<uint32_t> mask = {0xFF808080, 0x80FFFFFF, 0xFF000000};
    KivPixelImage image = {3, 1, mask.data(), 12};
    KivSpriteMaskAlpha(d, 0, 0, 5, 1, &image, 1, 0);
    EXPECT_EQ(Pixels(d), (std::vector<uint32_t>{0x80102030, 0x00102030, 0xFF102030}));
    KivSpriteMaskAlpha(d, 0, 0, 1, 1, &image, 0, 0);
    EXPECT_EQ(KivGetPixel(d, 0, 0), 0x40102030u);
    // A record whose size does not cover its pixels is refused.
    image.dwSize = 8;
    KivSpriteMaskAlpha(d, 2, 0, 1, 1, &image, 2, 0);
    EXPECT_EQ(KivGetPixel(d, 2, 0), 0xFF102030u);
}

TEST_F(KivPixels, BoxBlurRepeatsEdgesAndCoversTheCommonArea) {
    // Radius 1 across a row of 0, 90, 0 (each channel alike, alpha too): the edges repeat.
    const uint32_t z = 0, n = 0x5A5A5A5A;
    KivHandle s = Make(3, {z, n, z});
    KivHandle d = Make(4, std::vector<uint32_t>(8, W));  // 4 x 2: wider and taller than s
    KivBoxBlurFilter(d, s, 1, 0, 0);
    const uint32_t third = 0x1E1E1E1E;  // 90 / 3
    EXPECT_EQ(Pixels(d), (std::vector<uint32_t>{third, third, third, W, W, W, W, W}));
    // Down, in place: a 1 x 3 column 0, 90, 0 twice blurred by radius 1.
    KivHandle col = Make(1, {z, n, z});
    KivBoxBlurFilter(col, col, 0, 1, 2);
    // First pass 30, 30, 30; the second keeps 30.
    EXPECT_EQ(Pixels(col), (std::vector<uint32_t>{third, third, third}));
    // Radius 0 changes nothing; a huge radius is cut to 255 and averages the repeated edges.
    KivHandle row = Make(3, {R, G, B});
    KivBoxBlurFilter(row, row, 0, 0, 8);
    EXPECT_EQ(Pixels(row), (std::vector<uint32_t>{R, G, B}));
    KivBoxBlurFilter(row, row, 100000, 0, 1);
    // Pixel 0 sees 256 reds, a green and 254 blues; pixel 2 the mirror.
    const std::vector<uint32_t> blurred = Pixels(row);
    EXPECT_EQ(blurred[0], 0xFF80007Fu);
    EXPECT_EQ(blurred[2], 0xFF7F0080u);
}

TEST_F(KivPixels, OptionsChooseTheSampling) {
    // A 2 x 1 picture red | blue drawn twice as large from x = 0: nearest gives R R B B; bilinear
    // mixes the two middle pixels.
    KivHandle s = Make(2, {R, B});
    KivSpriteSetScale(s, 2.0f);
    KivSpriteSetPos(s, 1, 0, 0);  // the pivot is the middle: the scaled picture starts at x = 0
    KivSpriteViewCtrl(s, 1);
    auto row = [] {
        std::vector<uint32_t> f = Screen();
        return std::vector<uint32_t>(f.begin(), f.begin() + 5);
    };
    EXPECT_EQ(row(), (std::vector<uint32_t>{R, R, B, B, K}));
    KivSpriteSetOption(s, 2);
    std::vector<uint32_t> smooth = row();
    EXPECT_EQ(smooth[0], R);
    EXPECT_EQ(smooth[3], B);
    EXPECT_EQ(smooth[1], 0xFFBF0040u);  // 3/4 red, 1/4 blue
    EXPECT_EQ(smooth[2], 0xFF4000BFu);
    // A lower option does not undo a higher one; 0 clears them all.
    KivSpriteSetOption(s, 1);
    EXPECT_EQ(row(), smooth);
    KivSpriteSetOption(s, 0x12345);  // not an option
    EXPECT_EQ(row(), smooth);
    KivSpriteSetOption(s, 0);
    EXPECT_EQ(row(), (std::vector<uint32_t>{R, R, B, B, K}));

    // At scale 1 and a whole position every option draws pixel for pixel; at a fractional one a
    // filter mixes neighbours.
    KivSpriteSetScale(s, 1.0f);
    KivSpriteSetPos(s, 1, 0, 0);
    for (uint32_t option : {0u, 1u, 2u, 3u, 4u, 0x105u, 0x805u, 0xFFFFFFFFu}) {
        KivSpriteSetOption(s, option);
        EXPECT_EQ(row(), (std::vector<uint32_t>{K, R, B, K, K})) << option;
    }
    KivSpriteSetPos(s, 1.5f, 0, 0);
    std::vector<uint32_t> half = row();
    EXPECT_EQ(half[1], 0xFF800000u);  // half covered by red
    EXPECT_NEAR(double((half[2] >> 16) & 0xFF), 127.5, 1.0);  // red and blue half and half
    EXPECT_NEAR(double(half[2] & 0xFF), 127.5, 1.0);
    KivSpriteRelease(0, s);

    // Drawn smaller, the area average meets every pixel a screen pixel covers: a 2 x 2 picture
    // of red | blue columns at half size on one screen pixel.
    KivHandle q = Make(2, {R, B, R, B});
    KivSpriteSetScale(q, 0.5f);
    KivSpriteSetPos(q, -0.5f, -0.5f, 0);  // the half-sized picture covers pixel (0, 0)
    KivSpriteViewCtrl(q, 1);
    EXPECT_EQ(row()[0], B);  // nearest: the pixel at the centre
    KivSpriteSetOption(q, 3);
    EXPECT_EQ(row()[0], 0xFF800080u);
}

}  // namespace
