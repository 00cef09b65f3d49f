// The text reveal: the three maps on small sprites, the threshold with its soft edge, the
// duration rule, and the settings screen's sample task through its cycle.
#include "story/text_reveal.h"

#include <gtest/gtest.h>

#include "platform/kiv/compositor.h"
#include "story/text_window_commands.h"
#include "text_fixture.h"

namespace {

class TextRevealTest : public TextFixture {
  protected:
    void TearDown() override {
        AdvTextRevealMapFree(&map_);
        KivSpriteRelease(0, sprite_);
        GlyphRectsShown.clear();
        GlyphRectsCurrent.clear();
        TextFixture::TearDown();
    }

    // A sprite of width x height opaque white pixels and a map over it, line height `line`.
    void Make(int32_t width, int32_t height, int32_t line) {
        sprite_ = KivSpriteCreate(0, width, height, 10);
        KivSpritePaint(sprite_, nullptr, 0xFFFFFFFF);
        AdvTextRevealMapSetup(width, height, 24, 0, &map_);
        map_.nLineHeight = line;
    }
    uint32_t Alpha(int32_t x, int32_t y) {
        int32_t pitch = 0;
        const uint32_t* p = KivSpriteLock(sprite_, &pitch, nullptr);
        const uint32_t a = p[y * pitch + x] >> 24;
        KivSpriteUnlock(sprite_);
        return a;
    }
    uint32_t Order(int32_t x, int32_t y) const { return map_.lpOrder[y * map_.nWidth + x]; }
    uint32_t Saved(int32_t x, int32_t y) const { return map_.lpAlpha[y * map_.nWidth + x]; }

    KivHandle sprite_ = 0;
    TextRevealMap map_ = {};
};

TEST_F(TextRevealTest, LinearMapOrdersByReadingPosition) {
    Make(8, 2, 1);
    ASSERT_EQ(AdvTextRevealMapBuild(m_, sprite_, &map_), 1);
    EXPECT_EQ(map_.bReady, 1u);
    for (int32_t y = 0; y < 2; ++y)
        for (int32_t x = 0; x < 8; ++x) {
            EXPECT_EQ(Order(x, y), uint32_t(y * 8 + x));
            EXPECT_EQ(Saved(x, y), 255u);
            EXPECT_EQ(Alpha(x, y), 0u);
        }
    AdvTextRevealApply(sprite_, &map_, 0);
    EXPECT_EQ(Alpha(0, 0), 0u);
    AdvTextRevealApply(sprite_, &map_, 16 + 64);
    for (int32_t y = 0; y < 2; ++y)
        for (int32_t x = 0; x < 8; ++x) EXPECT_EQ(Alpha(x, y), 255u);
    // A line height below 1 counts as 1.
    AdvTextRevealMapFree(&map_);
    KivSpriteRelease(0, sprite_);
    Make(8, 2, 0);
    ASSERT_EQ(AdvTextRevealMapBuild(m_, sprite_, &map_), 1);
    EXPECT_EQ(Order(3, 1), 11u);
    // Orders past 16 bits keep their place: later lines never show first.
    AdvTextRevealMapFree(&map_);
    KivSpriteRelease(0, sprite_);
    Make(2048, 40, 1);
    ASSERT_EQ(AdvTextRevealMapBuild(m_, sprite_, &map_), 1);
    EXPECT_EQ(Order(5, 39), 39u * 2048 + 5);
    AdvTextRevealApply(sprite_, &map_, 2048 + 64);
    EXPECT_EQ(Alpha(5, 39), 0u);
    EXPECT_EQ(Alpha(5, 0), 255u);
}

TEST_F(TextRevealTest, SoftEdgeFadesOver64Units) {
    Make(128, 1, 1);
    ASSERT_EQ(AdvTextRevealMapBuild(m_, sprite_, &map_), 1);
    AdvTextRevealApply(sprite_, &map_, 132);
    EXPECT_EQ(Alpha(100, 0), 127u);  // (68 - 100 + 64) x 255 / 64
    EXPECT_EQ(Alpha(67, 0), 255u);   // below threshold - 64: whole
    EXPECT_EQ(Alpha(127, 0), 19u);   // (68 - 127 + 64) x 255 / 64
    TextReveal.bSoftEdge = 0;
    AdvTextRevealApply(sprite_, &map_, 132);
    EXPECT_EQ(Alpha(100, 0), 255u);
    EXPECT_EQ(Alpha(127, 0), 255u);
}

TEST_F(TextRevealTest, GlyphAndPixelMapsWidenRectanglesAtLineStartsAndEnds) {
    Make(16, 16, 26);
    GlyphRectsShown = {{0, 0, 2, 2}};
    GlyphRectsCurrent = {{2, 0, 4, 2}, {4, 0, 6, 2}, {1, 8, 3, 10}};
    struct Case {
        const char* name;
        uint32_t type, softEdge;
        int32_t x, y;
        uint32_t order;
        uint32_t saved;
    } cases[] = {
        // Glyph map: Shown at 0, each glyph at the widths before it.
        {"shown", 1, 1, 1, 2, 0, 255},        // the bottom margin (+1 for effect 0)
        {"first current", 1, 1, 3, 1, 0, 255},
        {"line end", 1, 1, 9, 0, 2, 255},     // the right margin (+4) at the end of the line
        {"next line start", 1, 1, 0, 9, 4, 255},  // the left margin (-1)
        {"outside", 1, 1, 12, 12, 0, 0},
        // Pixel map: columns from the widened left inside each glyph.
        {"pixel columns", 0, 0, 7, 0, 2 + 3, 255},
        {"pixel shown", 0, 0, 1, 0, 0, 255},
        {"pixel next line", 0, 0, 2, 8, 4 + 2, 255},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KivSpritePaint(sprite_, nullptr, 0xFFFFFFFF);
        TextReveal.dwType = c.type;
        TextReveal.bSoftEdge = c.softEdge;
        TextReveal.bSpaceSkip = 0;
        ASSERT_EQ(AdvTextRevealMapBuild(m_, sprite_, &map_), 1);
        EXPECT_EQ(Order(c.x, c.y), c.order);
        EXPECT_EQ(Saved(c.x, c.y), c.saved);
    }
    // A pixel outside every rectangle keeps its alpha until a threshold above 64 clears it;
    // Shown glyphs show whole at once.
    TextReveal = {1, 1, 0};
    KivSpritePaint(sprite_, nullptr, 0xFFFFFFFF);
    ASSERT_EQ(AdvTextRevealMapBuild(m_, sprite_, &map_), 1);
    EXPECT_EQ(Alpha(12, 12), 255u);
    AdvTextRevealApply(sprite_, &map_, 2);
    EXPECT_EQ(Alpha(12, 12), 0u);
    EXPECT_EQ(Alpha(1, 1), 255u);  // a continued line's earlier glyphs at once
    EXPECT_EQ(Alpha(9, 0), 0u);    // the new ones from their offset on
    AdvTextRevealApply(sprite_, &map_, 4 + 64 + 1);
    EXPECT_EQ(Alpha(0, 9), 255u);
}

TEST_F(TextRevealTest, MapsWithoutMemoryOrWhileSkippingStayNotReady) {
    Make(8, 2, 1);
    TextRevealMap none = {};
    AdvTextRevealMapSetup(0, 2, 24, 0, &none);
    EXPECT_EQ(none.lpAlpha, nullptr);
    EXPECT_EQ(AdvTextRevealMapBuild(m_, sprite_, &none), 1);
    EXPECT_EQ(none.bReady, 0u);
    AdvTextRevealApply(sprite_, &none, 0);
    EXPECT_EQ(Alpha(0, 0), 255u);
    m_->bSceneSkip = 1;
    EXPECT_EQ(AdvTextRevealMapBuild(m_, sprite_, &map_), 1);
    m_->bSceneSkip = 0;
    EXPECT_EQ(map_.bReady, 0u);
    EXPECT_EQ(Alpha(0, 0), 255u);
    EXPECT_EQ(AdvTextRevealMapBuild(m_, 0, &map_), 0);  // no sprite to lock
}

TEST_F(TextRevealTest, DurationIsTheLineTimeOrGlyphsTimesSpeed) {
    EXPECT_EQ(AdvTextRevealDuration(0, 544, 24, 50), 1100u);
    EXPECT_EQ(AdvTextRevealDuration(300, 544, 24, 50), 300u);
    EXPECT_EQ(AdvTextRevealDuration(0, 544, 24, 0), 0u);
    EXPECT_EQ(AdvTextRevealDuration(0, 544, 0, 50), 0u);  // no division by a font size of 0
}

// The screen of the sample test: 640 x 480, so that the sample at (60, 100) is on it.
class TextSampleTest : public TextFixture {
  protected:
    void SetUp() override {
        TextFixture::SetUp();
        ScreenWidth = 640, ScreenHeight = 480;
        KivSpriteSystemInit(640, 480);
        AdvTaskOf(m_)->settings.dwTextSpeed = 50;
        AdvTaskOf(m_)->settings.dwAutoSpeed = 50;
        ASSERT_EQ(Call(AdvCmdTextInit, {24, 0, 0, 100, 40, 0, 0, 0}), 1);
    }
    void Run(uint32_t frame) {
        kiv::ClockSetFrame(frame);
        kiv::TaskRunFrame();
    }
    // Lit pixels of the sample's row band: left of x0, right of x1, and those left of x0 that
    // are not red.
    struct Lit {
        int left, right, otherLeft;
    };
    Lit Look(int32_t x0, int32_t x1) {
        std::vector<uint32_t> frame;
        int32_t w = 0, h = 0;
        KivComposeScreen(&frame, &w, &h);
        Lit lit = {0, 0, 0};
        for (int32_t y = 100; y < 124; ++y)
            for (int32_t x = 60; x < 60 + 480; ++x) {
                const uint32_t p = frame[size_t(y) * size_t(w) + size_t(x)];
                const uint32_t r = p >> 16 & 0xFF, g = p >> 8 & 0xFF, b = p & 0xFF;
                if (r + g + b < 30) continue;
                if (x - 60 < x0) {
                    ++lit.left;
                    if (g > 40 || b > 40) ++lit.otherLeft;
                }
                if (x - 60 >= x1) ++lit.right;
            }
        return lit;
    }
    uint32_t Sample(const char* text) {
        std::string t = std::string("<c#FF0000>") + text;
        return Call(AdvCmdTextTimeCheckStart, {Slot(2, t.c_str()), 60, 100, 480, 40});
    }
};

std::string Squares() {
    std::string s;
    for (int i = 0; i < 20; ++i) s += "■";
    return s;
}

TEST_F(TextSampleTest, SampleTypesOutHoldsAndStartsAgain) {
    const uint32_t sprites = KivSpriteCount();
    ASSERT_EQ(Sample(Squares().c_str()), 1);
    ASSERT_NE(W().hTimeCheckTask, 0u);
    EXPECT_EQ(KivSpriteCount(), sprites + 1);
    // Frame 1 (16 ms) starts the reveal; 1,100 ms of reveal (22 glyphs of extent x 50).
    for (uint32_t f = 1; f <= 34; ++f) Run(f);  // 566 ms: 550 into the reveal
    Lit half = Look(200, 310);
    EXPECT_GT(half.left, 1000);
    EXPECT_EQ(half.otherLeft, 0);
    EXPECT_EQ(half.right, 0);
    // The reset redraws the same threshold over a cleared alpha.
    ASSERT_EQ(Call(AdvCmdTextTimeCheckReset, {}), 1);
    const Lit again = Look(200, 310);
    EXPECT_EQ(again.left, half.left);
    EXPECT_EQ(again.right, 0);
    for (uint32_t f = 35; f <= 100; ++f) Run(f);  // the reveal ended at 1,116 ms: held whole
    EXPECT_GT(Look(200, 310).right, 1000);
    for (uint32_t f = 101; f <= 162; ++f) Run(f);
    EXPECT_GT(Look(200, 310).right, 1000);  // 1,600 ms of hold end at 2,716 ms
    Run(163);
    Run(164);
    EXPECT_EQ(Look(200, 310).right, 0);  // typing out again

    ASSERT_EQ(Call(AdvCmdTextTimeCheckFree, {}), 1);
    EXPECT_EQ(W().hTimeCheckTask, 0u);
    EXPECT_EQ(KivSpriteCount(), sprites);
    Run(165);
    EXPECT_EQ(Look(200, 310).left, 0);
}

TEST_F(TextSampleTest, SampleWithTextSpeed0StaysWholeAndAStartFreesTheOldOne) {
    ASSERT_EQ(Call(AdvCmdTextSetSpeed, {0}), 1);
    const uint32_t sprites = KivSpriteCount();
    ASSERT_EQ(Sample(Squares().c_str()), 1);
    ASSERT_EQ(Sample(Squares().c_str()), 1);  // the first is freed
    EXPECT_EQ(KivSpriteCount(), sprites + 1);
    for (uint32_t f = 1; f <= 3; ++f) Run(f);
    EXPECT_GT(Look(200, 310).right, 1000);
    for (uint32_t f = 4; f <= 300; f += 37) Run(f);
    EXPECT_GT(Look(200, 310).right, 1000);
    // The speed setter keeps 0..100.
    Call(AdvCmdTextSetSpeed, {250});
    EXPECT_EQ(AdvTaskOf(m_)->settings.dwTextSpeed, 100u);
    Call(AdvCmdTextSetSpeed, {0xFFFFFFFF});
    EXPECT_EQ(AdvTaskOf(m_)->settings.dwTextSpeed, 100u);
    // The reset frees the sample.
    AdvScriptReset(m_);
    EXPECT_EQ(KivSpriteCount(), sprites - 2);  // the window's own two sprites went too
}

TEST_F(TextSampleTest, AnimationModeSetsTheRevealSettings) {
    ASSERT_EQ(Call(AdvCmdTextAnimationSetMode, {1, 0, 1}), 1);
    EXPECT_EQ(TextReveal.dwType, 1u);
    EXPECT_EQ(TextReveal.bSoftEdge, 0u);
    EXPECT_EQ(TextReveal.bSpaceSkip, 1u);
    EXPECT_TRUE(Has(Texts("10"), "text_animation_set_mode [type=1,fade=0,spaceskip=1]"));
}

}  // namespace
