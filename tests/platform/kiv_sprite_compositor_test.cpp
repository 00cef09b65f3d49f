// The compositor, pixel by pixel on small frames: placement and clipping, source rectangles,
// blending and colour, render modes, scale and rotation about the pivot, and priority order.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/kiv/compositor.h"
#include "platform/kiv/kiv.h"

namespace {

constexpr uint32_t K = 0xFF000000;  // opaque black, the cleared screen
constexpr uint32_t A = 0xFFFF0000, B = 0xFF00FF00, C = 0xFF0000FF, D = 0xFFFFFFFF;

KivDrawItem Item(const std::vector<uint32_t>& px, int32_t w, int32_t h, float x, float y) {
    KivDrawItem item = {};
    item.lpPixels = px.data();
    item.nWidth = w;
    item.nHeight = h;
    item.rcSource = {0, 0, w, h};
    item.fX = x;
    item.fY = y;
    item.fScale = 1.0f;
    item.dwColor = 0xFFFFFFFF;
    return item;
}

std::vector<uint32_t> Compose(const std::vector<KivDrawItem>& items, int32_t w, int32_t h,
                              uint32_t background = K) {
    std::vector<uint32_t> frame(size_t(w) * h, background);
    KivComposeItems(items.data(), items.size(), frame.data(), w, h);
    return frame;
}

const std::vector<uint32_t> kQuad = {A, B, C, D};  // 2 x 2

TEST(KivCompositor, PlacesAndClipsPixelForPixel) {
    EXPECT_EQ(Compose({Item(kQuad, 2, 2, 1, 1)}, 4, 3), (std::vector<uint32_t>{K, K, K, K,  //
                                                                               K, A, B, K,  //
                                                                               K, C, D, K}));
    // Off the top-left corner, and off the right edge.
    EXPECT_EQ(Compose({Item(kQuad, 2, 2, -1, -1), Item(kQuad, 2, 2, 2, 0)}, 3, 2),
              (std::vector<uint32_t>{D, K, A,  //
                                     K, K, C}));
    // A fractional position lands on the nearest pixel.
    EXPECT_EQ(Compose({Item(kQuad, 2, 2, 0.6f, 0.4f)}, 3, 2), (std::vector<uint32_t>{K, A, B,  //
                                                                                     K, C, D}));
    EXPECT_EQ(Compose({Item(kQuad, 2, 2, 1e30f, 0)}, 3, 2), std::vector<uint32_t>(6, K));
}

TEST(KivCompositor, SourceRectangleSelectsAndCuts) {
    const std::vector<uint32_t> sheet = {A, B, C,  //
                                         D, A, B};
    KivDrawItem item = Item(sheet, 3, 2, 0, 0);
    item.rcSource = {1, 0, 3, 1};
    EXPECT_EQ(Compose({item}, 3, 2), (std::vector<uint32_t>{B, C, K, K, K, K}));
    // A rectangle passing the picture shows only its part inside, at its own place.
    item.rcSource = {-1, 1, 2, 3};
    EXPECT_EQ(Compose({item}, 3, 2), (std::vector<uint32_t>{K, D, A, K, K, K}));
}

TEST(KivCompositor, BlendingColourAndModes) {
    struct Case {
        const char* what;
        uint32_t pixel;
        uint32_t color;
        int32_t mode;
        uint32_t background;
        uint32_t want;
    } cases[] = {
        {"opaque replaces", 0xFF123456, 0xFFFFFFFF, 0, 0xFF808080, 0xFF123456},
        {"transparent keeps", 0x00123456, 0xFFFFFFFF, 0, 0xFF808080, 0xFF808080},
        {"half alpha", 0x80FF0000, 0xFFFFFFFF, 0, 0xFF0000FF, 0xFF80007F},
        {"colour modulates", 0xFFFFFFFF, 0xFFFF8000, 0, K, 0xFFFF8000},
        {"colour alpha", 0xFFFFFFFF, 0x80FF8000, 0, K, 0xFF804000},
        {"alpha over clear", 0x80FF0000, 0xFFFFFFFF, 0, 0x00000000, 0x80800000},
        {"additive saturates", 0xFFA0A0A0, 0xFFFFFFFF, KIV_RENDER_ADD, 0xFF808080, 0xFFFFFFFF},
        {"additive by alpha", 0x80404040, 0xFFFFFFFF, KIV_RENDER_ADD, 0xFF808080, 0xFFA0A0A0},
        {"additive coloured", 0xFFFFFFFF, 0xFF200000, KIV_RENDER_ADD, 0xFF101010, 0xFF301010},
        {"mode 1 is normal", 0x80FF0000, 0xFFFFFFFF, 1, 0xFF0000FF, 0xFF80007F},
        {"unknown mode is normal", 0x80FF0000, 0xFFFFFFFF, 77, 0xFF0000FF, 0xFF80007F},
    };
    for (const Case& c : cases) {
        std::vector<uint32_t> px = {c.pixel};
        KivDrawItem item = Item(px, 1, 1, 0, 0);
        item.dwColor = c.color;
        item.nRenderMode = c.mode;
        EXPECT_EQ(Compose({item}, 1, 1, c.background)[0], c.want) << c.what;
        // The transformed path blends the same way.
        item.fScale = 1.5f;
        EXPECT_EQ(Compose({item}, 1, 1, c.background)[0], c.want) << c.what << " (scaled)";
    }
}

TEST(KivCompositor, ScalesAboutTheCentre) {
    KivDrawItem item = Item(kQuad, 2, 2, 1, 1);
    item.fScale = 2.0f;
    EXPECT_EQ(Compose({item}, 4, 4), (std::vector<uint32_t>{A, A, B, B,  //
                                                            A, A, B, B,  //
                                                            C, C, D, D,  //
                                                            C, C, D, D}));
    // At half size the picture spans 0.5..1.5: one pixel centre falls inside, on its corner.
    item.fScale = 0.5f;
    item.fX = 0, item.fY = 0;
    EXPECT_EQ(Compose({item}, 2, 2), (std::vector<uint32_t>{A, K, K, K}));
    // The centre offset moves the pivot: scaled about the top-left corner.
    item.fScale = 2.0f;
    item.nCenterX = -1, item.nCenterY = -1;
    EXPECT_EQ(Compose({item}, 4, 4), (std::vector<uint32_t>{A, A, B, B,  //
                                                            A, A, B, B,  //
                                                            C, C, D, D,  //
                                                            C, C, D, D}));
}

TEST(KivCompositor, RotatesAboutThePivot) {
    const std::vector<uint32_t> row = {A, B, C, D};  // 4 x 1
    KivDrawItem item = Item(row, 4, 1, 0, 1.5f);
    item.rcSource = {0, 0, 2, 1};
    item.fRotateZ = 90.0f;  // clockwise: the left end goes up
    // Pivot at (1, 2): the picture stands from y 1 to 3 across x 0.5 to 1.5.
    EXPECT_EQ(Compose({item}, 2, 3), (std::vector<uint32_t>{K, K, K, A, K, B}));
    item.fRotateZ = -90.0f;
    EXPECT_EQ(Compose({item}, 2, 3), (std::vector<uint32_t>{K, K, B, K, A, K}));

    // Half a turn about the right edge (centre offset +1) puts it beside itself, mirrored.
    item = Item(row, 4, 1, 0, 0);
    item.rcSource = {0, 0, 2, 1};
    item.nCenterX = 1;
    item.fRotateZ = 180.0f;
    EXPECT_EQ(Compose({item}, 4, 1), (std::vector<uint32_t>{K, K, B, A}));

    // A half turn about the vertical axis mirrors in place.
    item = Item(row, 4, 1, 0, 0);
    item.fRotateY = 180.0f;
    EXPECT_EQ(Compose({item}, 4, 1), (std::vector<uint32_t>{D, C, B, A}));
    item.fRotateY = 90.0f;  // edge on: nothing
    EXPECT_EQ(Compose({item}, 4, 1), std::vector<uint32_t>(4, K));
}

TEST(KivCompositor, LargeFramesComeOutWhole) {
    // Large enough to be drawn in bands of rows: every row must come out, in either path.
    const int32_t w = 640, h = 481;
    std::vector<uint32_t> picture(size_t(w) * h);
    for (size_t i = 0; i < picture.size(); ++i)
        picture[i] = 0xFF000000u | uint32_t(i * 2654435761u);
    KivDrawItem plain = Item(picture, w, h, 0, 0);
    KivDrawItem turned = plain;
    turned.fRotateZ = 360.0f;  // a whole turn: the general path, same picture
    for (const KivDrawItem& item : {plain, turned}) {
        std::vector<KivDrawItem> items(4, item);
        EXPECT_EQ(Compose(items, w, h), picture) << item.fRotateZ;
    }
}

class KivScreenTest : public ::testing::Test {
  protected:
    void SetUp() override {
        KivSpriteSystemRelease();
        KivSpriteSystemInit(4, 1);
    }
    void TearDown() override {
        KivSpriteSystemRelease();
        KivSpriteSystemInit(1280, 720);
    }
    KivHandle Block(uint32_t colour, int32_t priority, float x, int32_t w = 2) {
        KivHandle s = KivSpriteCreate(0, w, 1, priority);
        KivSpritePaint(s, nullptr, colour);
        KivSpriteSetPos(s, x, 0, 0);
        KivSpriteViewCtrl(s, 1);
        return s;
    }
    std::vector<uint32_t> Screen() {
        std::vector<uint32_t> frame;
        int32_t w = 0, h = 0;
        KivComposeScreen(&frame, &w, &h);
        EXPECT_EQ(w, 4);
        EXPECT_EQ(h, 1);
        return frame;
    }
};

TEST_F(KivScreenTest, SmallerPriorityIsInFront) {
    Block(A, 10, 0);  // front
    Block(B, 20, 1);  // behind A, made later
    KivHandle hidden = Block(C, 0, 0, 4);
    KivSpriteViewCtrl(hidden, 0);
    EXPECT_EQ(Screen(), (std::vector<uint32_t>{A, A, B, K}));
    // Equal priorities: the later-made sprite is in front.
    Block(D, 10, 1);
    EXPECT_EQ(Screen(), (std::vector<uint32_t>{A, D, D, K}));
    KivSpriteViewCtrl(hidden, 1);
    EXPECT_EQ(Screen(), (std::vector<uint32_t>{C, C, C, C}));
}

TEST_F(KivScreenTest, InfoOnlySpritesDrawNothing) {
    KivHandle s = KivSpriteInfoCreate(nullptr, 4, 1, 0);
    KivSpriteViewCtrl(s, 1);
    EXPECT_EQ(Screen(), std::vector<uint32_t>(4, K));
}

}  // namespace
