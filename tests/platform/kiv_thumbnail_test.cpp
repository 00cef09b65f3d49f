// Thumbnails: the composed screen reduced by area averages, plainly or as a mosaic.
#include <gtest/gtest.h>

#include <vector>

#include "platform/kiv/kiv.h"

namespace {

class ThumbnailTest : public ::testing::Test {
protected:
    void SetUp() override {
        KivSpriteSystemInit(40, 20);
        renderer_ = KivRenderInit();
    }
    void TearDown() override {
        KivSpriteSystemRelease();
        KivRenderUninit(renderer_);
    }

    // A shown sprite of one colour over the given screen rectangle.
    void Box(int32_t x, int32_t y, int32_t w, int32_t h, uint32_t argb) {
        KivHandle s = KivSpriteCreate(renderer_, w, h, 10);
        ASSERT_NE(s, 0u);
        KivSpritePaint(s, nullptr, argb);
        KivSpriteSetPos(s, float(x), float(y), 0);
        KivSpriteViewCtrl(s, 1);
    }

    static uint32_t Pixel(const std::vector<uint8_t>& block, int32_t width, int32_t x, int32_t y) {
        const uint8_t* p = block.data() + 4 * (y * width + x);
        return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
    }

    KivHandle renderer_ = 0;
};

}  // namespace

TEST_F(ThumbnailTest, ReducesTheScreenByAreaAverages) {
    Box(0, 0, 20, 20, 0xFFFF0000);  // left half red, right half black
    Box(20, 0, 2, 2, 0xFF00FF00);   // a green spot at the top left of the right half
    std::vector<uint8_t> block(4 * 4 * 2, 0xEE);
    ASSERT_EQ(KivThumbnailCreate(block.data(), uint32_t(block.size()), 4, 2), 1);
    EXPECT_EQ(Pixel(block, 4, 0, 0), 0xFFFF0000u);
    EXPECT_EQ(Pixel(block, 4, 1, 1), 0xFFFF0000u);
    EXPECT_EQ(Pixel(block, 4, 3, 0), 0xFF000000u);
    // 4 green pixels of the 100 that thumbnail pixel (2, 0) covers: 255 * 4 / 100 rounds to 10.
    EXPECT_EQ(Pixel(block, 4, 2, 0), 0xFF000A00u);
}

TEST_F(ThumbnailTest, MosaicCellsTakeTheirAverage) {
    Box(0, 0, 20, 20, 0xFFFF0000);
    std::vector<uint8_t> block(4 * 4 * 2);
    ASSERT_EQ(KivThumbnailCreateMosaic(block.data(), uint32_t(block.size()), 4, 2, 2), 1);
    // Cells of 2 x 2 thumbnail pixels: the left cell is red, the right one black.
    EXPECT_EQ(Pixel(block, 4, 0, 0), Pixel(block, 4, 1, 1));
    EXPECT_EQ(Pixel(block, 4, 0, 0), 0xFFFF0000u);
    EXPECT_EQ(Pixel(block, 4, 3, 1), 0xFF000000u);
}

TEST_F(ThumbnailTest, ABlockTooSmallIsLeftAlone) {
    std::vector<uint8_t> block(4 * 4 * 2 - 1, 0xEE);
    EXPECT_EQ(KivThumbnailCreate(block.data(), uint32_t(block.size()), 4, 2), 0);
    EXPECT_EQ(KivThumbnailCreate(block.data(), uint32_t(block.size()), 0, 2), 0);
    EXPECT_EQ(KivThumbnailCreateMosaic(nullptr, 100, 4, 2, 6), 0);
    for (uint8_t b : block) ASSERT_EQ(b, 0xEE);
}
