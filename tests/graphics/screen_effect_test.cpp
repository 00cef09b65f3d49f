// Screen effects and raster slots, frame by frame on KIV's clock: the shake's offsets and its
// hold on the script, the flash, falling particles, the screen and layer waves KIV draws, and
// their snapshot blocks.
#include "graphics/fx_slot.h"
#include "graphics/layer_fixture.h"
#include "graphics/screen_effect.h"
#include "save/snapshot.h"

namespace {

constexpr uint32_t RED = 0xFFFF0000, BLUE = 0xFF0000FF, K = 0xFF000000;

class ScreenEffectTest : public LayerFixture {
  protected:
    void SetUp() override {
        LayerFixture::SetUp();
        LoadScript("    nop\n");
        m_->runner.dwPc = 100;
    }
    void TearDown() override {
        AdvEffectSetWindowNode(nullptr);
        LayerFixture::TearDown();
    }
    int Command(int (*handler)(ScriptMachine*), std::vector<uint32_t> args) {
        for (size_t i = args.size(); i-- > 0;) AdvScriptPushArg(m_, args[i]);
        m_->runner.bStop = 0;
        return handler(m_);
    }
    // A frame of the steps effects take part in: the jobs, the layers, the push, the screen.
    int Step(uint32_t frame) {
        kiv::ClockSetFrame(frame);
        AdvSpriteNodeClearFrame();
        const int go = AdvEffectJobs(m_);
        AdvLayerUpdate(m_);
        AdvSpriteNodeApplyAll();
        return go;
    }
    uint32_t Points() const { return m_->runner.dwScriptPointDepth; }
};

TEST_F(ScreenEffectTest, ATimedShakeHoldsTheScriptAndEndsOnItsTimeOrAClick) {
    SpriteNode* a = Put(0, "#FFFF0000", 0, 0, 8, 8);
    SpriteNode* locked = Put(1, "#FF0000FF", 0, 0, 8, 8);
    AdvLayerGet(m_, 1)->dwFlags |= ADV_LAYER_FLAG_LOCK;
    AdvDisplayOpFlush(m_);
    EXPECT_EQ(Command(AdvCmdShake, {2, 10, 500, 0}), 1);
    EXPECT_EQ(m_->runner.bStop, 1u);
    EXPECT_EQ(Points(), 1u);
    bool moved = false;
    for (uint32_t f = 1; f < 30; ++f) {  // 500 ms is frame 30
        Step(f);
        EXPECT_LE(std::abs(a->frame.nShake[0]), 10);
        moved |= a->frame.nShake[0] != 0 || a->frame.nShake[1] != 0;
        EXPECT_EQ(locked->frame.nShake[0], 0);
        EXPECT_EQ(Points(), 1u);
    }
    EXPECT_TRUE(moved);
    Step(30);
    EXPECT_EQ(Points(), 0u);
    EXPECT_EQ(m_->effect.dwJobs, 0u);
    EXPECT_EQ(a->frame.nShake[0], 0);

    // Refused while skipping (a click is in the input state), also refused with effects off.
    kiv::InputApply({31, KIV_INPUT_CLICK, 1, 1, 0, 0, 0});
    EXPECT_EQ(Command(AdvCmdShake, {2, 10, 500, 0}), 1);
    EXPECT_EQ(m_->effect.dwJobs, 0u);
    kiv::InputReset();
    KivEffectEnable(0);
    Command(AdvCmdShake, {2, 10, 500, 0});
    EXPECT_EQ(m_->effect.dwJobs, 0u);
    const std::vector<std::string> traces = Texts("10");
    EXPECT_EQ(std::count(traces.begin(), traces.end(), "shake off"), 2);

    // An endless shake starts anyway, holds nothing and decays over effect_stop's time.
    Command(AdvCmdShake, {1, 4, 0xFFFFFFFF, 2});
    EXPECT_EQ(Points(), 0u);
    Step(40);
    EXPECT_EQ(a->frame.nShake[1], 0);  // mode 1 moves sideways only
    Command(AdvCmdEffectStop, {1, 100});
    Step(45);
    EXPECT_NE(m_->effect.dwJobs & ADV_EFFECT_SHAKE, 0u);
    Step(47);  // 100 ms on
    EXPECT_EQ(m_->effect.dwJobs & ADV_EFFECT_SHAKE, 0u);
}

TEST_F(ScreenEffectTest, AFlashCoversTheScreenThenEndsTheStepOnce) {
    Put(0, "#FF0000FF", 0, 0, kWidth, kHeight);
    AdvDisplayOpFlush(m_);
    Command(AdvCmdFlush, {255, 0, 0, 100});
    EXPECT_EQ(m_->runner.bStop, 1u);
    EXPECT_EQ(Points(), 1u);
    EXPECT_EQ(Step(3), 1);
    EXPECT_EQ(Pixel(4, 4), RED);
    EXPECT_EQ(Step(6), 0);  // 100 ms: the flash ends and the script waits one more frame
    EXPECT_EQ(Points(), 0u);
    EXPECT_EQ(Pixel(4, 4), BLUE);
    // effect_stop's shake bit lets go of a flash's hold; the flash's own end pops nothing more.
    Command(AdvCmdFlush, {0, 255, 0, 100});
    AdvScriptPointPush(m_);  // a point that belongs to someone else
    Command(AdvCmdEffectStop, {1, 0});
    EXPECT_EQ(Points(), 1u);
    Step(20);
    EXPECT_EQ(Points(), 1u);
    // Refused flashes still stop the interpreter.
    KivEffectEnable(0);
    Command(AdvCmdFlush, {0, 0, 0, 100});
    EXPECT_EQ(m_->runner.bStop, 1u);
    EXPECT_EQ(Texts("10").back(), "flush off");
}

TEST_F(ScreenEffectTest, SnowFallsFadesOutAndComesBackFromASnapshot) {
    std::strcpy(AdvScriptGetSlot(m_, 1), "#FFFFFFFF");
    EXPECT_EQ(Command(AdvCmdSnow, {ADV_STRINGREF_SLOT | 1, 0, 0, 0}), 1);
    EXPECT_EQ(m_->effect.snow.dwCount, 1u);  // count 0 animates one flake
    EXPECT_EQ(m_->effect.snow.nWind, 1);     // wind 0 drifts by a pixel
    uint32_t sprites = 0;
    for (const SnowFlake& f : m_->effect.flakes) sprites += f.hSprite != 0;
    EXPECT_EQ(sprites, 255u);
    const SnowFlake first = m_->effect.flakes[0], second = m_->effect.flakes[1];
    Step(30);
    KivSpriteInfo info;
    EXPECT_EQ(m_->effect.flakes[0].dwPhase, first.dwPhase + 1);
    EXPECT_EQ(m_->effect.flakes[1].dwPhase, second.dwPhase);  // beyond the count: never moves

    // A snapshot holds the running snow; a fading one is not saved.
    ASSERT_TRUE(AdvSaveBufferInit(&m_->save, kWidth, kHeight));
    ASSERT_EQ(AdvSavePointTake(m_, ADV_CODE_BASE), 1);
    Command(AdvCmdEffectStop, {4, 50});
    Step(31);
    EXPECT_EQ(m_->effect.snow.dwState, 2u);
    KivSpriteGetInfo(m_->effect.flakes[0].hSprite, &info);
    EXPECT_LT(info.dwColor >> 24, 0xFFu);
    Step(34);  // 50 ms: gone
    EXPECT_EQ(m_->effect.dwJobs & ADV_EFFECT_SNOW, 0u);
    EXPECT_EQ(m_->effect.flakes[0].hSprite, 0u);
    ASSERT_EQ(AdvSavePointRestore(m_), 1);
    EXPECT_EQ(m_->effect.snow.dwState, 1u);
    EXPECT_EQ(m_->effect.snow.dwCount, 1u);
    EXPECT_NE(m_->effect.flakes[254].hSprite, 0u);
}

TEST_F(ScreenEffectTest, PetalsAreCutFromTheSheetAtThreeSizes) {
    std::strcpy(AdvScriptGetSlot(m_, 1), "#FF00FF00");
    EXPECT_EQ(Command(AdvCmdSakura, {ADV_STRINGREF_SLOT | 1, 0, 0, 200}), 1);
    EXPECT_EQ(m_->effect.sakura.dwCount, 127u);
    EXPECT_EQ(m_->effect.sakura.nWind, 0);
    const int32_t widths[3] = {16, 24, 32};  // the 32-pixel sheet at 0.5, 0.75 and 1
    for (int i = 0; i < 3; ++i) EXPECT_EQ(KivSpriteGetWidth(m_->effect.petals[i].fall.hSprite), widths[i]);
    EXPECT_GE(m_->effect.petals[0].dwFrameInterval, 50u);
    EXPECT_LT(m_->effect.petals[0].dwFrameInterval, 100u);
    AdvEffectRelease(m_);
    EXPECT_EQ(KivSpriteCount(), 0u);
}

TEST_F(ScreenEffectTest, TheScreenWaveMovesRowsBehindItsLayerOnly) {
    // Layer 0 a left half red, right half blue; layer 5 in front of the waved layers.
    SpriteNode* back = Put(0, "#FF0000FF", 0, 0, kWidth, kHeight);
    int32_t pitch = 0, height = 0;
    uint32_t* px = KivSpriteLock(back->hSprite, &pitch, &height);
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < kWidth / 2; ++x) px[y * pitch + x] = RED;
    KivSpriteUnlock(back->hSprite);
    Put(5, "#FF00FF00", 0, 0, 2, 2);
    AdvDisplayOpFlush(m_);
    Step(0);
    EXPECT_EQ(Pixel(15, 4), RED);
    EXPECT_EQ(Pixel(16, 4), BLUE);
    Command(AdvCmdRaster, {2, 400, 100, 0});  // 4 pixels, one wave down the screen, standing
    EXPECT_EQ(m_->runner.bStop, 1u);
    Step(1);
    // Row 4 of 16 is a quarter wave down: moved 4 pixels right; row 0 stays; layer 5 stays.
    EXPECT_EQ(Pixel(19, 4), RED);
    EXPECT_EQ(Pixel(20, 4), BLUE);
    EXPECT_EQ(Pixel(15, 8), RED);
    EXPECT_EQ(Pixel(0, 0), 0xFF00FF00u);
    Command(AdvCmdEffectStop, {16, 100});
    Step(4);
    EXPECT_NE(m_->effect.dwJobs & ADV_EFFECT_RASTER, 0u);
    Step(7);
    EXPECT_EQ(m_->effect.dwJobs & ADV_EFFECT_RASTER, 0u);
    EXPECT_EQ(Pixel(16, 4), BLUE);
}

TEST_F(ScreenEffectTest, LayerWavesLiveInSlotsThatSnapshotsKeep) {
    EXPECT_EQ(Command(AdvCmdFxRasterStart, {3, 400, 100, 0}), 1);  // no picture: nothing
    EXPECT_TRUE(Texts("10").empty());
    for (uint32_t layer = 0; layer < 8; ++layer) Put(layer, "#FFFF0000", 0, 0, 8, 8);
    Put(9, "#FFFF0000", 0, 0, 8, 8);
    AdvDisplayOpFlush(m_);
    for (uint32_t layer = 0; layer < 8; ++layer)
        EXPECT_EQ(Command(AdvCmdFxRasterStart, {layer, 400, 100, 0}), 1);
    EXPECT_EQ(AdvLayerGet(m_, 7)->nFxSlot, 8u);
    Command(AdvCmdFxRasterStart, {9, 400, 100, 0});  // all eight slots run: refused, logged
    EXPECT_EQ(AdvLayerGet(m_, 9)->nFxSlot, 0u);

    ASSERT_TRUE(AdvSaveBufferInit(&m_->save, kWidth, kHeight));
    ASSERT_EQ(AdvSavePointTake(m_, ADV_CODE_BASE), 1);
    ASSERT_EQ(AdvSavePointRestore(m_), 1);
    uint32_t running = 0;
    for (uint32_t layer = 0; layer < 8; ++layer)
        running += AdvLayerGet(m_, layer)->nFxSlot != 0 &&
                   KivSpriteGetFxEffectState(AdvLayerNode(m_, layer)->hSprite);
    EXPECT_EQ(running, 8u);

    // Stop over 100 ms; the wait holds until then, a click ends it at once.
    Command(AdvCmdFxRasterStop, {2, 100});
    m_->runner.dwPc = 100;
    Command(AdvCmdFxEffectWait, {2});
    EXPECT_EQ(m_->runner.dwPc, 88u);  // stepped back to run again
    Step(3);
    m_->runner.dwPc = 100;
    AdvCmdFxEffectWait(m_);
    EXPECT_EQ(m_->runner.dwPc, 88u);
    Step(7);
    m_->runner.dwPc = 100;
    AdvCmdFxEffectWait(m_);
    EXPECT_EQ(m_->runner.dwPc, 100u);
    // The swept slot is no longer the layer's.
    Command(AdvCmdFxRasterStart, {9, 400, 100, 0});
    EXPECT_EQ(AdvLayerGet(m_, 2)->nFxSlot, 0u);
    EXPECT_NE(AdvLayerGet(m_, 9)->nFxSlot, 0u);
    Command(AdvCmdFxEffectCls, {9});
    EXPECT_EQ(AdvLayerGet(m_, 9)->nFxSlot, 0u);
    EXPECT_EQ(Texts("10").back(), "fx_effect_cls 9");
    AdvLayerRelease(m_, 0);  // the layer's release ends its wave
    EXPECT_EQ(AdvLayerGet(m_, 0)->nFxSlot, 0u);
}

}  // namespace
