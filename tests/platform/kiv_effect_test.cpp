// KIV's transitions: the mixing kinds at their start, middle and end, sprite transitions with
// their ownership of the old picture, and the whole-screen effect from the last presented screen
// to the live one, ending exactly at its time.
#include <gtest/gtest.h>

#include <vector>

#include "platform/kiv/compositor.h"
#include "platform/kiv/kiv.h"
#include "platform/kiv/kiv_device.h"
#include "platform/kiv/kiv_internal.h"

namespace {

constexpr uint32_t K = 0xFF000000;  // the cleared screen
constexpr uint32_t OLD = 0xFF0000FF, NEW = 0xFFFF0000, WHITE = 0xFFFFFFFF;

// Frame n happens at floor(n * 1000 / 60) ms: frame 30 is 500 ms, frame 15 is 250 ms.
void AtFrame(uint32_t frame) { kiv::ClockSetFrame(frame); }

std::vector<uint32_t> Mixed(int32_t kind, float p, int32_t w, int32_t h, int32_t value = 0) {
    std::vector<uint32_t> from(size_t(w) * h, OLD), to(size_t(w) * h, NEW), out(size_t(w) * h);
    KivTransitionMix(kind, value, p, from.data(), to.data(), out.data(), w, h, KivRect{0, 0, w, h});
    return out;
}

size_t Count(const std::vector<uint32_t>& px, uint32_t colour) {
    size_t n = 0;
    for (uint32_t p : px) n += p == colour;
    return n;
}

TEST(KivEffectMix, EveryKindStartsOldEndsNewAndMovesInBetween) {
    const int32_t w = 64, h = 48;
    for (int32_t kind = 0; kind < KIV_EFFECT_KINDS; ++kind) {
        SCOPED_TRACE(kind);
        EXPECT_EQ(Mixed(kind, 0.0f, w, h), std::vector<uint32_t>(size_t(w) * h, OLD));
        EXPECT_EQ(Mixed(kind, 1.0f, w, h), std::vector<uint32_t>(size_t(w) * h, NEW));
        // Part-way the picture is neither scene.
        std::vector<uint32_t> half = Mixed(kind, 0.5f, w, h);
        EXPECT_LT(Count(half, OLD), half.size());
        EXPECT_LT(Count(half, NEW), half.size());
    }
    // The edge kinds reveal more of the new scene as time goes on.
    for (int32_t kind : {1, 2, 3, 4, 5, 6, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20}) {
        size_t last = 0;
        for (float p : {0.1f, 0.3f, 0.5f, 0.7f, 0.9f}) {
            size_t now = Count(Mixed(kind, p, w, h), NEW);
            EXPECT_GE(now, last) << kind << " at " << p;
            last = now;
        }
    }
}

TEST(KivEffectMix, KindsDrawTheirShapes) {
    const int32_t w = 8, h = 4;
    auto column = [&](const std::vector<uint32_t>& px, int32_t x) { return px[size_t(x)]; };
    std::vector<uint32_t> right = Mixed(KIV_EFFECT_WIPE_RIGHT, 0.5f, w, h);
    EXPECT_EQ(column(right, 3), NEW);
    EXPECT_EQ(column(right, 4), OLD);
    std::vector<uint32_t> left = Mixed(KIV_EFFECT_WIPE_LEFT, 0.5f, w, h);
    EXPECT_EQ(column(left, 3), OLD);
    EXPECT_EQ(column(left, 4), NEW);
    std::vector<uint32_t> down = Mixed(KIV_EFFECT_WIPE_DOWN, 0.5f, w, h);
    EXPECT_EQ(down[1 * w], NEW);
    EXPECT_EQ(down[2 * w], OLD);
    // Cross-fade: every pixel half way; fade through black is black at half time.
    EXPECT_EQ(Mixed(KIV_EFFECT_CROSSFADE, 0.5f, 1, 1)[0], 0xFF800080u);
    EXPECT_EQ(Mixed(KIV_EFFECT_FADE_BLACK, 0.5f, 1, 1)[0], K);
    EXPECT_EQ(Mixed(KIV_EFFECT_FADE_WHITE, 0.5f, 1, 1)[0], WHITE);
    // A soft edge blends across its width.
    std::vector<uint32_t> soft = Mixed(KIV_EFFECT_WIPE_RIGHT, 0.5f, 64, 1, 16);
    EXPECT_EQ(soft[0], NEW);
    EXPECT_EQ(soft[63], OLD);
    EXPECT_NE(soft[32], NEW);
    EXPECT_NE(soft[32], OLD);
}

TEST(KivEffectMix, TypesMapToKinds) {
    EXPECT_EQ(KivEffectKind(0), KIV_EFFECT_CROSSFADE);
    EXPECT_EQ(KivEffectKind(1), KIV_EFFECT_WIPE_RIGHT);
    EXPECT_EQ(KivEffectKind(20), KIV_EFFECT_BLINDS_LEFT);
    EXPECT_EQ(KivEffectKind(21), KIV_EFFECT_WIPE_RIGHT);
    EXPECT_EQ(KivEffectKind(100), KIV_EFFECT_BLINDS_LEFT);
    EXPECT_EQ(KivEffectKind(101), KIV_EFFECT_CROSSFADE);
    EXPECT_EQ(KivEffectKind(-1), KIV_EFFECT_CROSSFADE);
}

class KivEffectTest : public ::testing::Test {
  protected:
    void SetUp() override {
        KivSpriteSystemRelease();
        KivSpriteSystemInit(8, 2);
        KivEffectEnable(1);
        AtFrame(0);
    }
    void TearDown() override {
        KivSpriteSystemRelease();
        KivSpriteSystemInit(1280, 720);
        KivEffectEnable(1);
        AtFrame(0);
    }
    KivHandle Block(uint32_t colour, int32_t priority, float x = 0, int32_t w = 8) {
        KivHandle s = KivSpriteCreate(0, w, 2, priority);
        KivSpritePaint(s, nullptr, colour);
        KivSpriteSetPos(s, x, 0, 0);
        KivSpriteViewCtrl(s, 1);
        return s;
    }
    static std::vector<uint32_t> Screen() {
        std::vector<uint32_t> frame;
        int32_t w = 0, h = 0;
        KivComposeScreen(&frame, &w, &h);
        return frame;
    }
    static uint32_t Pixel(int32_t x) { return Screen()[size_t(x)]; }
};

TEST_F(KivEffectTest, ScreenEffectRunsFromThePresentedScreenToTheLiveOne) {
    KivHandle old = Block(OLD, 10);
    KivDeviceFrameDone(0);  // the player saw the old scene
    KivSpriteRelease(0, old);
    Block(NEW, 10);
    EXPECT_EQ(KivEffectEx(0, 500, 0, 0), 1);
    EXPECT_EQ(KivEffectIs(), 1);
    EXPECT_EQ(Screen(), std::vector<uint32_t>(16, OLD));  // the released sprite is still drawn
    AtFrame(15);                                          // 250 ms
    EXPECT_EQ(Pixel(0), 0xFF800080u);
    AtFrame(29);  // 483 ms
    EXPECT_EQ(KivEffectIs(), 1);
    AtFrame(30);  // 500 ms: over
    EXPECT_EQ(KivEffectIs(), 0);
    EXPECT_EQ(Screen(), std::vector<uint32_t>(16, NEW));
}

TEST_F(KivEffectTest, WipePartWayShowsBothScenes) {
    Block(OLD, 10);
    KivDeviceFrameDone(0);
    Block(NEW, 5);
    KivEffectEx(1, 500, 0, 0);
    AtFrame(15);
    EXPECT_EQ(Screen(), (std::vector<uint32_t>{NEW, NEW, NEW, NEW, OLD, OLD, OLD, OLD,  //
                                               NEW, NEW, NEW, NEW, OLD, OLD, OLD, OLD}));
}

TEST_F(KivEffectTest, NoEffectStarts) {
    Block(OLD, 10);
    KivDeviceFrameDone(0);
    EXPECT_EQ(KivEffectEx(101, 500, 0, 0), 0);
    EXPECT_EQ(KivEffectEx(-1, 500, 0, 0), 0);
    EXPECT_EQ(KivEffectEx(0, 0, 0, 0), 0);
    KivEffectEnable(0);
    EXPECT_EQ(KivEffectEx(0, 500, 0, 0), 0);
    EXPECT_EQ(KivEffectIs(), 0);
    // Before anything was presented the old scene is black.
    KivEffectEnable(1);
    KivSpriteSystemRelease();
    Block(NEW, 10);
    KivEffectEx(0, 500, 0, 0);
    EXPECT_EQ(Pixel(0), K);
}

TEST_F(KivEffectTest, SpriteTransitionCrossFadesAndReleasesItsOldPicture) {
    KivHandle from = Block(OLD, 10);
    KivHandle to = Block(NEW, 10);
    KivHandle t = KivSpriteCreateTransitionHandle();
    ASSERT_NE(t, 0u);
    EXPECT_EQ(KivSpriteGetTransitionState(t), KIV_TRANSITION_NONE);
    ASSERT_EQ(KivSpriteSetTransition(0, to, from, 1, KivtimeGetTime(), 500, t), 1);
    EXPECT_EQ(KivSpriteGetTransitionState(t), KIV_TRANSITION_RUNNING);
    EXPECT_EQ(Pixel(0), OLD);
    AtFrame(15);
    EXPECT_EQ(Pixel(0), 0xFF800080u);
    AtFrame(30);
    EXPECT_EQ(KivSpriteGetTransitionState(t), KIV_TRANSITION_ENDED);
    EXPECT_EQ(KivSpriteGetWidth(from), 0);  // released by the transition
    EXPECT_EQ(Pixel(0), NEW);
    EXPECT_EQ(KivSpriteCancelTransition(t), 1);
    EXPECT_EQ(KivSpriteGetTransitionState(t), KIV_TRANSITION_NONE);
    EXPECT_EQ(KivSpriteCancelTransition(t), 0);
    KivSpriteReleaseTransitionHandle(t);
    EXPECT_EQ(KivSpriteGetTransitionState(t), KIV_TRANSITION_NONE);
    EXPECT_EQ(KivSpriteSetTransition(0, to, 0, 1, 0, 500, t), 0);
}

TEST_F(KivEffectTest, SpriteTransitionEndsAtOnceOrWhenCancelled) {
    KivHandle t = KivSpriteCreateTransitionHandle();
    // Time 0: over at once, the old picture released.
    KivHandle from = Block(OLD, 10);
    KivHandle to = Block(NEW, 10);
    KivSpriteSetTransition(0, to, from, 1, KivtimeGetTime(), 0, t);
    EXPECT_EQ(KivSpriteGetWidth(from), 0);
    EXPECT_EQ(KivSpriteGetTransitionState(t), KIV_TRANSITION_ENDED);
    // Cancelled, or its handle released, while it runs: the new picture stays as it is.
    for (bool release : {false, true}) {
        from = Block(OLD, 10);
        KivSpriteSetTransition(0, to, from, 1, KivtimeGetTime(), 500, t);
        if (release) {
            KivSpriteReleaseTransitionHandle(t);
        } else {
            EXPECT_EQ(KivSpriteCancelTransition(t), 1);
        }
        EXPECT_EQ(KivSpriteGetWidth(from), 0);
        EXPECT_EQ(Pixel(0), NEW);
    }
    EXPECT_EQ(KivSpriteCount(), 1u);
}

TEST_F(KivEffectTest, ClearingTransitionFadesTheOldPictureOut) {
    Block(WHITE, 20);  // behind
    KivHandle from = Block(OLD, 10, 0, 4);
    KivHandle t = KivSpriteCreateTransitionHandle();
    KivSpriteSetTransition(0, 0, from, 1, KivtimeGetTime(), 500, t);
    EXPECT_EQ(Screen()[0], OLD);
    AtFrame(15);
    EXPECT_EQ(Screen()[0], 0xFF8080FFu);
    EXPECT_EQ(Screen()[5], WHITE);
    AtFrame(30);
    EXPECT_EQ(Screen()[0], WHITE);
    KivSpriteReleaseTransitionHandle(t);
}

TEST_F(KivEffectTest, FadeOverKeepsTheOldPictureUnderTheNew) {
    // A half-transparent new picture: type 0 fades it in over the old one, type 1 cross-fades
    // the two, so at the end of type 0 the old picture would show through.
    const uint32_t halfNew = 0x80FF0000;
    for (int32_t type : {0, 1}) {
        KivSpriteSystemRelease();
        AtFrame(0);
        KivHandle from = Block(OLD, 10, 0, 1);
        KivHandle to = Block(halfNew, 10, 0, 1);
        KivHandle t = KivSpriteCreateTransitionHandle();
        KivSpriteSetTransition(0, to, from, type, KivtimeGetTime(), 500, t);
        AtFrame(29);
        uint32_t p = Pixel(0);
        if (type == 0)
            EXPECT_GT(p & 0xFF, 0x70u);  // mostly the old blue under the new red
        else
            EXPECT_LT(p & 0xFF, 0x10u);  // the old blue is almost gone
        KivSpriteReleaseTransitionHandle(t);
    }
}

}  // namespace
