// Animation scripts on a live machine: what each op writes into the node's second frame set and
// animation block over time, waits, the prologue, scene skips, step moves, sub-animations, the
// release with and without keeping the offsets, the services the layers call, malformed files and
// a few thousand random ones.
#include "graphics/anime.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "core/adv_bytes.h"
#include "graphics/layer_commands.h"
#include "layer_fixture.h"
#include "platform/host/host.h"
#include "support/ani_file.h"
#include "support/graphic_dat.h"

using testsupport::AniFile;
using testsupport::U8;

namespace {

// Frame n happens at floor(n * 1000 / 60) ms: frame 30 at 500 ms, frame 60 at 1000 ms.
constexpr uint32_t kHalf = 30;
// Most durations below are 1000 ms, so a timed op reaches its end at frame 60. Tests that check
// what follows step to kWhole + 1, because the script goes on in the frame after a wait is over.
constexpr uint32_t kWhole = 60;

// The offsets one op can write, read from the second frame set or the animation block.
struct Offsets {
    // Positions and rotations exist in an integer and a float form, compared separately. Every
    // field starts at zero, so a plain Offsets() is the expectation that nothing was written.
    int32_t pos[3] = {};
    float fpos[3] = {};
    float scale = 0;
    int16_t alpha = 0;
    int32_t rotate[3] = {};
    float frotate[3] = {};
};

// Both sources go through this one reader, so they are compared field by field in the same way.
// Each pointer must give three elements; of the colour just the alpha channel is passed in.
Offsets Read(const int32_t* pos, const float* fpos, float scale, int16_t alpha,
             const int32_t* rotate, const float* frotate) {
    Offsets o;
    for (int i = 0; i < 3; ++i) {
        o.pos[i] = pos[i], o.fpos[i] = fpos[i];
        o.rotate[i] = rotate[i], o.frotate[i] = frotate[i];
    }
    o.scale = scale;
    o.alpha = alpha;
    return o;
}

Offsets SecondSet(const SpriteNode* n) {
    const SpriteFrameOffsets& f = n->frame;
    return Read(f.nPos2, f.fPos2, f.fScale2, f.nColor2[ADV_COLOR_A], f.nRotate2, f.fRotate2);
}

// The block stays at zero while a timed op is under way and takes the op's full change when it is
// done, so tests read it beside SecondSet to tell the two phases apart.
Offsets Block(const SpriteNode* n) {
    const SpriteOffsetSet& a = n->anime;
    return Read(a.nPos, a.fPos, a.fScale, a.nColor[ADV_COLOR_A], a.nRotate, a.fRotate);
}

// Integer forms and alpha must match exactly. Float forms get a tolerance of 0.01 because expected
// values on curves are written with four decimals. The text in what names the case when a check
// inside a table loop fails.
void ExpectOffsets(const Offsets& actual, const Offsets& expected, const std::string& what) {
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(actual.pos[i], expected.pos[i]) << what << " position " << i;
        EXPECT_NEAR(actual.fpos[i], expected.fpos[i], 0.01) << what << " float position " << i;
        EXPECT_EQ(actual.rotate[i], expected.rotate[i]) << what << " rotation " << i;
        EXPECT_NEAR(actual.frotate[i], expected.frotate[i], 0.01) << what << " float rotation " << i;
    }
    EXPECT_NEAR(actual.scale, expected.scale, 1e-6) << what << " scale";
    EXPECT_EQ(actual.alpha, expected.alpha) << what << " alpha";
}

// The long form is for values on a curve, where the integer form is the float cut to a whole
// number: the accelerating move expects 16 beside 16.5567. The short form below serves values that
// are whole in both.
Offsets Pos(int32_t x, int32_t y, int32_t z, float fx, float fy, float fz) {
    Offsets o;
    o.pos[0] = x, o.pos[1] = y, o.pos[2] = z;
    o.fpos[0] = fx, o.fpos[1] = fy, o.fpos[2] = fz;
    return o;
}
Offsets Pos(int32_t x, int32_t y, int32_t z) { return Pos(x, y, z, float(x), float(y), float(z)); }

// A script that runs one op and then waits long enough to keep the slot alive.
std::vector<uint8_t> OneOp(uint8_t op, std::initializer_list<int64_t> words) {
    // Without the wait the script would reach 0xFF during its start, and the release would clear
    // the block before a test could read it. 100000 ms is 6000 frames, far beyond any run made
    // with this helper.
    return AniFile().Op(op, words).Op(0xFE, {100000}).Op(0xFF).Bytes();
}

// Tests write a script file, load it onto a layer's node and start it, move the clock frame by
// frame with Step, then read the node's offsets, its sprite or the slot. The node holds the slot
// number in nAnime, with 0 for no animation.
class AnimeTest : public LayerFixture {
  protected:
    void SetUp() override {
        LayerFixture::SetUp();
        // Write puts its files into root_, so the game folder has to point there for AdvAnimeLoad
        // to find "A" as A.ani.
        HostSetGameFolder(root_);
        KivSystemPathClear();
        AdvGraphicDatFree();
    }

    void TearDown() override {
        // A scene skip changes how scripts load and run, and some tests leave it on, so it is
        // switched off before the rest is taken down.
        m_->bSceneSkip = 0;
        AdvGraphicDatFree();
        LayerFixture::TearDown();
    }

    // The name comes without its extension. ASSERT_TRUE returns from this helper alone, so after a
    // failed write the calling test still runs on.
    void Write(const std::string& name, const std::vector<uint8_t>& bytes) {
        ASSERT_TRUE(testsupport::WriteBytes(root_ + "/" + name + ".ani", bytes));
    }

    // A green 8 x 8 picture on the layer at (4, 2), shown.
    SpriteNode* Shown(uint32_t layer = 0) {
        SpriteNode* node = Put(layer, "#FF00FF00", 4, 2, 8, 8);
        // Put leaves the showing queued, and this flush carries it out before any script is
        // loaded. Tests about the time between load and flush call Put themselves instead.
        AdvDisplayOpFlush(m_);
        return node;
    }

    // Loads "A.ani" onto the node at `frame` and starts it there, as a flush would.
    uint32_t Run(SpriteNode* node, const std::vector<uint8_t>& script, uint32_t frame = 0,
                 const std::string& name = "A") {
        Write(name, script);
        kiv::ClockSetFrame(frame);
        EXPECT_EQ(AdvAnimeLoad(name.c_str(), node), 1);
        // The number is read before the start because a script without a wait can end inside
        // AdvAnimeStart, which sets nAnime back to 0. Callers need the old number to check that
        // the slot was freed.
        const uint32_t slot = node->nAnime;
        AdvAnimeStart(slot);
        return slot;
    }

    // The frame's own steps that concern animations.
    void Step(uint32_t frame) {
        // The order matters: the clock is set first, the frame's offsets are cleared before the
        // animations write them, and the nodes are applied last, so the sprite shows what was
        // written in this same frame.
        kiv::ClockSetFrame(frame);
        AdvSpriteNodeClearFrame();
        AdvAnimeUpdateAll();
        AdvLayerUpdate(m_);
        AdvSpriteNodeApplyAll();
    }
    void Steps(uint32_t from, uint32_t to) {
        // Both ends are included, so a run is continued from the next number: Steps(0, 30), then
        // Steps(31, 60).
        for (uint32_t f = from; f <= to; ++f) Step(f);
    }

    // Slot numbers run from 1 to ADV_ANIME_SLOTS; 0 stands for no slot and is left out of the
    // count.
    static uint32_t SlotsInUse() {
        uint32_t n = 0;
        for (uint32_t s = 1; s <= ADV_ANIME_SLOTS; ++s) n += uint32_t(AdvAnimeIsUsed(s));
        return n;
    }

    // This is the position the sprite really has, the node's own plus all offsets, so it is
    // current only after a Step has applied the nodes: a node at 4 moved by 50 reads 54.
    static float SpriteX(const SpriteNode* node) {
        KivSpriteInfo info;
        KivSpriteGetInfo(node->hSprite, &info);
        return info.fX;
    }
};

// ---------------------------------------------------------------------------------------------
// Ops

TEST_F(AnimeTest, TimedStepsWriteTheSecondSetWhileTheyRunAndTheBlockWhenDone) {
    Offsets scaleHalf, scaleEnd, alphaHalf, alphaEnd, rotHalf, rotEnd;
    // The operand counts in hundredths: 50 ends as a scale offset of 0.5 and stands at 0.25
    // half-way.
    scaleHalf.scale = 0.25f, scaleEnd.scale = 0.5f;
    // The operand 0xFFFF0038 keeps its low half, 0x0038, which is 56, so half-way the offset is
    // 28. Read as 32 bits it would be a large negative change.
    alphaHalf.alpha = 28, alphaEnd.alpha = 56;  // the change word is taken as 16-bit
    for (int i = 0; i < 3; ++i) {
        const int32_t half[3] = {45, 0, 15}, end[3] = {90, 0, 30};
        rotHalf.rotate[i] = half[i], rotHalf.frotate[i] = float(half[i]);
        rotEnd.rotate[i] = end[i], rotEnd.frotate[i] = float(end[i]);
    }
    struct Case {
        const char* what;
        std::vector<uint8_t> script;
        Offsets half;  // second set at 500 ms
        Offsets end;   // animation block once done
    };
    // Node at (4, 2) with a position offset of 20 in x (float form alike): a move to (300, 50)
    // has (276, 48) to go.
    const std::vector<Case> cases = {
        {"linear move", OneOp(0x00, {100, -40, 6, 1000}), Pos(50, -20, 3), Pos(100, -40, 6)},
        {"accelerating move", OneOp(0x0E, {100, 0, 0, 1000}), Pos(16, 0, 0, 16.5567f, 0, 0),
         Pos(100, 0, 0)},
        {"decelerating move", OneOp(0x0F, {100, 0, 0, 1000}), Pos(75, 0, 0, 75.9176f, 0, 0),
         Pos(100, 0, 0)},
        {"sine move", OneOp(0x12, {100, 0, 0, 1000}), Pos(70, 0, 0, 70.7107f, 0, 0),
         Pos(100, 0, 0)},
        {"move to, linear", OneOp(0x11, {0, 300, 50, 0, 1000}), Pos(138, 24, 0), Pos(276, 48, 0)},
        {"move to, decelerating", OneOp(0x11, {2, 300, 50, 0, 1000}),
         Pos(209, 36, 0, 209.5326f, 36.4404f, 0), Pos(276, 48, 0)},
        {"scale", OneOp(0x02, {50, 1000}), scaleHalf, scaleEnd},
        {"alpha", OneOp(0x03, {int64_t(0xFFFF0038), 1000}), alphaHalf, alphaEnd},
        {"rotation", OneOp(0x04, {90, 0, 30, 1000}), rotHalf, rotEnd},
        // Radius 10 growing by 10, angle 0 turning a quarter (128): half-way radius 15 at 64,
        // at the end radius 20 at 128 (x = 20, and y = 20 x cos 128 = 0).
        {"circle, kept", OneOp(0x15, {0, 0, 10, 20, 128, 128, 10, 0, 1000}), Pos(10, 14, 0),
         Pos(20, 0, 0)},
        {"circle, shown once", OneOp(0x16, {0, 0, 10, 20, 128, 128, 10, 0, 1000}),
         Pos(10, 14, 0), Offsets()},
    };
    for (const Case& c : cases) {
        SpriteNode* node = Shown();
        // The offset matters to the two "move to" cases, whose target is absolute: 300 - 4 - 20
        // leaves 276. The other cases are relative and must give the same result with the offset
        // there. Both forms are set so that they agree.
        node->nPosOffset[0] = 20;
        node->fPosOffset[0] = 20;
        Run(node, c.script);
        // Frame 30 is 500 ms, half of each op's 1000 ms. The decelerating curve is then at
        // 0.759176, so a way of 100 gives 75.9176 and the way of 276 gives 209.5326, cut to 209 in
        // the integer form.
        Steps(0, kHalf);
        ExpectOffsets(SecondSet(node), c.half, std::string(c.what) + " at 500 ms");
        ExpectOffsets(Block(node), Offsets(), std::string(c.what) + " block at 500 ms");
        // One frame past the end, the second set must be empty and the block must hold the whole
        // change; were both filled, the node would be moved twice.
        Steps(kHalf + 1, kWhole + 1);
        ExpectOffsets(SecondSet(node), Offsets(), std::string(c.what) + " after");
        ExpectOffsets(Block(node), c.end, std::string(c.what) + " block after");
        // The op is over but the script still stands on its long wait, so the slot lives on and
        // the block has not been cleared by a release.
        EXPECT_EQ(AdvAnimeGetState(node->nAnime), ADV_ANIME_WAITING) << c.what;
        AdvLayerReleaseNow(m_, 0);
    }
}

TEST_F(AnimeTest, CircleShownOnceShowsItsEndForTheLastFrameOnly) {
    SpriteNode* node = Shown();
    Run(node, OneOp(0x16, {0, 0, 10, 20, 128, 128, 10, 0, 1000}));
    // Frame 60 is the op's last: radius 10 + 10 and angle 0 + 128 put it at (20, 0). Op 0x16
    // leaves nothing in the block, so this position is gone one frame later.
    Steps(0, kWhole);
    ExpectOffsets(SecondSet(node), Pos(20, 0, 0), "end frame");
    Step(kWhole + 1);
    ExpectOffsets(SecondSet(node), Offsets(), "next frame");
}

TEST_F(AnimeTest, UntimedOpsActAtOnce) {
    SpriteNode* node = Shown();
    Run(node, AniFile()
                  .Op(0x07, {5, -6, 7})
                  .Op(0x0D, {1, 2, 3, 4})
                  .Op(0xFE, {100})
                  .Op(0x0C, {2, 0})
                  .Op(0xFE, {100000})
                  .Op(0xFF)
                  .Bytes());
    // Checked before any Step: the ops up to the first wait have run inside AdvAnimeStart.
    ExpectOffsets(Block(node), Pos(5, -6, 7), "move at once");
    KivRect rect;
    KivSpriteGetRect(node->hSprite, &rect);
    // Op 0x0D takes left, top, width and height: {1, 2, 3, 4} gives right 1 + 3 = 4 and bottom 2 +
    // 4 = 6.
    EXPECT_EQ(rect.left, 1);
    EXPECT_EQ(rect.top, 2);
    EXPECT_EQ(rect.right, 4);
    EXPECT_EQ(rect.bottom, 6);
    Steps(0, 7);  // the wait ends at 100 ms, the next op runs in the frame after
    KivSpriteGetRect(node->hSprite, &rect);
    // Op 0x0C moves the rectangle to (2, 0) and keeps its size of 3 x 4, which gives right 5 and
    // bottom 4.
    EXPECT_EQ(rect.left, 2);
    EXPECT_EQ(rect.top, 0);
    EXPECT_EQ(rect.right, 5);
    EXPECT_EQ(rect.bottom, 4);
}

TEST_F(AnimeTest, WaitsHoldTheScriptUntilTheirTime) {
    struct Case {
        const char* what;
        uint8_t op;
        uint32_t ms;
        uint32_t goesOn;  // first frame in which the op after the wait has run; 0 never
    };
    const std::vector<Case> cases = {
        {"wait", 0x01, 500, kHalf + 1},
        {"wait without end", 0x01, 0xFFFFFFFF, 0},
        {"wait step", 0xFE, 500, kHalf + 1},
        {"wait of nothing", 0xFE, 0, 1},
    };
    for (const Case& c : cases) {
        SpriteNode* node = Shown();
        Run(node, AniFile().Op(c.op, {c.ms}).Op(0x07, {1, 0, 0}).Op(0xFE, {100000}).Op(0xFF).Bytes());
        // A wait that never ends can just be watched for a while; 200 frames are over three
        // seconds.
        const uint32_t last = c.goesOn ? c.goesOn : 200;
        for (uint32_t f = 0; f <= last; ++f) {
            Step(f);
            const bool ran = node->anime.nPos[0] == 1;
            // For a wait that ends at frame 30, frames 0 to 29 must still be waiting, frame 30
            // itself is left open, and the op must have run by frame 31. For the endless wait
            // every watched frame is checked.
            if (f + 1 < last || !c.goesOn) {
                ASSERT_FALSE(ran) << c.what << " frame " << f;
                ASSERT_EQ(AdvAnimeGetState(node->nAnime), ADV_ANIME_WAITING) << c.what;
            }
        }
        if (c.goesOn) {
            EXPECT_EQ(node->anime.nPos[0], 1) << c.what;
        }
        AdvLayerReleaseNow(m_, 0);
    }
}

TEST_F(AnimeTest, RandomWaitLastsFromLoToBelowHi) {
    SpriteNode* node = Shown();
    // The wait is over in the first frame at or after its time.
    auto endFrame = [&](int32_t lo, int32_t hi) {
        // The bounds are part of the name, so each pair gets its own file, written once and read
        // again by the later draws.
        const std::string name = "R" + std::to_string(lo) + "_" + std::to_string(hi);
        if (!testsupport::Exists(root_ + "/" + name + ".ani"))
            Write(name, AniFile().Op(0x08, {lo, hi}).Op(0x07, {1, 0, 0}).Op(0xFE, {100000}).Op(0xFF).Bytes());
        // Every draw starts at frame 0 again, which lets the frame counter below be read directly
        // as the length of the wait.
        kiv::ClockSetFrame(0);
        EXPECT_EQ(AdvAnimeLoad(name.c_str(), node), 1);
        AdvAnimeStart(node->nAnime);
        for (uint32_t f = 0; f < 100; ++f) {
            Step(f);
            if (node->anime.nPos[0] == 1) {
                // The script has no 0x13, so the release clears the block. The next draw therefore
                // starts at x = 0 and cannot mistake this draw's move for its own.
                AdvAnimeReleaseNode(node);
                // The op after the wait runs one frame late: seen in frame 7, the wait was over in
                // frame 6.
                return f - 1;
            }
        }
        AdvAnimeReleaseNode(node);
        // Not over within 100 frames. The value is far above the limits checked below, so such a
        // draw fails the test.
        return 1000u;
    };
    // A fixed seed makes the 300 draws the same in every run.
    KivRandomSeed(7);
    uint32_t earliest = 1000, latest = 0;
    for (int i = 0; i < 300; ++i) {
        uint32_t f = endFrame(100, 200);
        earliest = std::min(earliest, f);
        latest = std::max(latest, f);
    }
    // 100 ms is frame 6; 199 ms is over by frame 12 (200 ms), 183 ms is frame 11.
    EXPECT_GE(earliest, 6u);
    EXPECT_LE(latest, 12u);
    EXPECT_LT(earliest, latest);  // it does vary
    EXPECT_EQ(endFrame(50, 50), 3u);  // hi <= lo waits lo (50 ms is frame 3)
    EXPECT_EQ(endFrame(50, -10), 3u);
}

// ---------------------------------------------------------------------------------------------
// The Part's scenes

TEST_F(AnimeTest, GlideReturnsToItsStartUnlessKept) {
    // Op 0x13 makes the difference: with it, the release adds the animation's offsets to the
    // node's own; without it they are dropped.
    for (bool keep : {false, true}) {
        SpriteNode* node = Shown();
        AniFile file;
        file.Op(0x00, {100, 0, 0, 1000}).Op(0xFE, {1000});
        if (keep) file.Op(0x13);
        const uint32_t slot = Run(node, file.Op(0xFF).Bytes());
        Steps(0, kHalf);
        // The node stands at x = 4 and half of the 100 is done, so 54; at frame 60 it is 4 + 100 =
        // 104.
        EXPECT_FLOAT_EQ(SpriteX(node), 54.0f) << keep;
        Steps(kHalf + 1, kWhole);
        EXPECT_FLOAT_EQ(SpriteX(node), 104.0f) << keep;
        EXPECT_TRUE(AdvAnimeIsUsed(slot));
        Step(kWhole + 1);  // the script reaches its end
        EXPECT_FALSE(AdvAnimeIsUsed(slot));
        EXPECT_EQ(node->nAnime, 0u);
        EXPECT_FLOAT_EQ(SpriteX(node), keep ? 104.0f : 4.0f) << keep;
        // The kept way has gone from the animation block into the node's own position offset,
        // which is why the sprite stays at 104 although the block is empty.
        EXPECT_EQ(node->nPosOffset[0], keep ? 100 : 0);
        EXPECT_FLOAT_EQ(node->fPosOffset[0], keep ? 100.0f : 0.0f);
        ExpectOffsets(Block(node), Offsets(), "block after release");
        AdvLayerReleaseNow(m_, 0);
    }
}

TEST_F(AnimeTest, MotionsWithoutAWaitEndThroughTheirRestsAtOnce) {
    for (bool keep : {false, true}) {
        SpriteNode* node = Shown();
        // With each colour part at 0x80, a change that touched more than alpha would show up in
        // the final colour.
        node->dwColor = 0xFF808080;
        AniFile file;
        file.Op(0x00, {100, 0, 0, 1000})
            .Op(0x02, {50, 1000})
            .Op(0x03, {-55, 1000})
            .Op(0x04, {0, 0, 30, 1000})
            .Op(0x15, {0, 0, 10, 10, 128, 0, 0, 0, 1000})  // ends at (10, 10)
            .Op(0x16, {0, 0, 10, 10, 0, 0, 0, 0, 1000});   // without keep: nothing
        if (keep) file.Op(0x13);
        // With no wait in it, the script runs from its first op to 0xFF inside this call. The
        // motions have had no time to move, so the release has to apply all that is left of them.
        const uint32_t slot = Run(node, file.Op(0xFF).Bytes());
        EXPECT_FALSE(AdvAnimeIsUsed(slot)) << keep;
        EXPECT_EQ(node->nAnime, 0u);
        ExpectOffsets(SecondSet(node), Offsets(), "second set");
        ExpectOffsets(Block(node), Offsets(), "block");
        // The linear move gives 100 and the kept circle 10, together 110 in x; y has the circle's
        // 10 alone.
        EXPECT_EQ(node->nPosOffset[0], keep ? 110 : 0) << keep;
        EXPECT_EQ(node->nPosOffset[1], keep ? 10 : 0) << keep;
        EXPECT_FLOAT_EQ(node->fPosOffset[0], keep ? 110.0f : 0.0f) << keep;
        EXPECT_FLOAT_EQ(node->fScaleOffset, keep ? 0.5f : 0.0f);
        EXPECT_EQ(node->nRotateOffset[2], keep ? 30 : 0);
        // 255 - 55 = 200, which is 0xC8 in the alpha byte.
        EXPECT_EQ(node->dwColor, keep ? 0xC8808080u : 0xFF808080u);
        AdvLayerReleaseNow(m_, 0);
    }
}

TEST_F(AnimeTest, ReleaseCompletesAStepMoveOnItsWay) {
    SpriteNode* node = Shown();
    // Op 0x13 has to come before 0x14: a step move holds the script even after it arrives, so an
    // op behind it would not be reached.
    Run(node, AniFile().Op(0x13).Op(0x14, {30, 10, 0}).Op(0xFF).Bytes());
    Steps(0, 3);
    EXPECT_NE(node->frame.nPos2[0], 0);
    // At frame 3 the move is still near its start. The release takes it to its target (30, 10)
    // first and then keeps that, not the position reached so far.
    AdvAnimeReleaseNode(node);
    EXPECT_EQ(node->nPosOffset[0], 30);
    EXPECT_EQ(node->nPosOffset[1], 10);
    ExpectOffsets(SecondSet(node), Offsets(), "second set");
}

TEST_F(AnimeTest, PrologueRunsAtLoadAndTheRestAtTheFlush) {
    Write("P", AniFile()
                   .Op(0xFC)
                   .Op(0x0D, {0, 0, 4, 4})
                   .Op(0xFD)
                   .Op(0x07, {5, 0, 0})
                   .Op(0xFE, {100000})
                   .Op(0xFF)
                   .Bytes());
    // Put is used without a flush here, because the test looks at the time between the load and
    // the flush.
    SpriteNode* node = Put(0, "#FF00FF00", 4, 2, 8, 8);  // hidden, its showing queued
    GraphicDatRecord record = {};
    record.dwFlags = ADV_GRAPHIC_FLAG_ANIME;
    std::strcpy(record.szAnime, "P");
    // Applying the record loads the animation it names. The ops between 0xFC and 0xFD run during
    // that load, the rest waits for the flush.
    AdvGraphicDatApply(node, &record, ADV_GRAPHIC_FLAG_ANIME);
    const uint32_t slot = node->nAnime;
    ASSERT_NE(slot, 0u);
    EXPECT_EQ(AdvAnimeGetState(slot), ADV_ANIME_LOADED);
    KivRect rect;
    KivSpriteGetRect(node->hSprite, &rect);
    // The width is down from 8 to 4, so the prologue has run, while x still at 0 shows that the op
    // behind 0xFD has not.
    EXPECT_EQ(rect.right, 4);
    EXPECT_EQ(node->anime.nPos[0], 0);
    Step(0);  // a frame before the flush runs nothing
    EXPECT_EQ(node->anime.nPos[0], 0);
    AdvDisplayOpFlush(m_);
    EXPECT_EQ(AdvAnimeGetState(slot), ADV_ANIME_WAITING);
    EXPECT_EQ(node->anime.nPos[0], 5);
}

TEST_F(AnimeTest, PrologueThatEndsTheScriptReleasesTheSlotAtLoad) {
    SpriteNode* node = Put(0, "#FF00FF00", 4, 2, 8, 8);
    Write("A", AniFile().Op(0xFC).Op(0x0D, {0, 0, 4, 4}).Op(0xFF).Op(0x07, {5, 0, 0}).Bytes());
    // The load still counts as done: the prologue did its work and then met 0xFF, so the slot is
    // already free when the call returns.
    EXPECT_EQ(AdvAnimeLoad("A", node), 1);
    EXPECT_EQ(node->nAnime, 0u);
    EXPECT_EQ(SlotsInUse(), 0u);
    KivRect rect;
    KivSpriteGetRect(node->hSprite, &rect);
    EXPECT_EQ(rect.right, 4);
    // The queued showing must cope with a node whose animation is gone; the op behind 0xFF must
    // not run now or in the next frame.
    AdvDisplayOpFlush(m_);
    Step(1);
    EXPECT_EQ(node->anime.nPos[0], 0);
}

TEST_F(AnimeTest, SceneSkipLoopsOnceAFrame) {
    SpriteNode* node = Put(0, "#FF00FF00", 4, 2, 8, 8);
    Write("A", AniFile()
                   .Label(0)
                   .Op(0x00, {10, 0, 0, 500})
                   .Op(0xFE, {500})
                   .Op(0x0A, {0})
                   .Bytes());
    // In a skip, waits do not hold the script, so this loop would run without end in one frame if
    // the jump back did not give way until the next.
    m_->bSceneSkip = 1;
    ASSERT_EQ(AdvAnimeLoad("A", node), 1);  // during a skip it runs at once
    const uint32_t slot = node->nAnime;
    EXPECT_EQ(AdvAnimeGetState(slot), ADV_ANIME_RUNNING);
    // The 500 ms move is complete at once, one pass for the load. Three more frames give one pass
    // each: 10 + 3 x 10 = 40.
    EXPECT_EQ(node->anime.nPos[0], 10);
    Steps(1, 3);
    EXPECT_EQ(node->anime.nPos[0], 40);
    // The loop must not be taken for one without a wait, which would be reported and would end the
    // animation.
    EXPECT_TRUE(Texts("0").empty());
}

TEST_F(AnimeTest, StepMoveArrivesAtItsThirdMoveAndThenHolds) {
    for (int32_t sign : {1, -1}) {
        SpriteNode* node = Shown();
        // Both signs are tried because the integer form cuts towards zero, so the way back has to
        // mirror the way out. The third operand is 10, yet z is expected to stay 0.
        const uint32_t slot = Run(node, AniFile().Op(0x14, {3 * sign, sign, 10}).Op(0xFF).Bytes());
        Step(0);
        ExpectOffsets(SecondSet(node), Offsets(), "before the first move");
        Steps(1, 2);  // two moves: about (1.90, 0.63)
        // The way to (3, 1) is 3.162 long and each move covers a length of 1, so x is 2 x 3 /
        // 3.162 = 1.8974 after two moves. The integer form cuts this to 1, and y at 0.63 to 0.
        EXPECT_EQ(node->frame.nPos2[0], sign);
        EXPECT_EQ(node->frame.nPos2[1], 0);
        EXPECT_NEAR(node->frame.fPos2[0], 1.8974f * float(sign), 1e-3);
        Step(3);
        ExpectOffsets(Block(node), Pos(3 * sign, sign, 0), "arrived");
        ExpectOffsets(SecondSet(node), Offsets(), "arrived");
        Steps(4, 100);
        // The script's next op is 0xFF, but it is not reached: the slot stays in use and the
        // arrived position is held.
        EXPECT_EQ(AdvAnimeGetState(slot), ADV_ANIME_WAITING);
        ExpectOffsets(Block(node), Pos(3 * sign, sign, 0), "held");
        AdvLayerReleaseNow(m_, 0);
    }
}

TEST_F(AnimeTest, StepMoveReachesEveryTargetNearTheOrigin) {
    SpriteNode* node = Shown();
    // The count goes on across all 41 x 41 targets, so the clock never runs backwards between two
    // animations.
    uint32_t frame = 0;
    for (int32_t y = -20; y <= 20; ++y) {
        for (int32_t x = -20; x <= 20; ++x) {
            Run(node, AniFile().Op(0x14, {x, y, 0}).Op(0xFF).Bytes(), frame,
                "M" + std::to_string(x) + "_" + std::to_string(y));
            // One move a frame; the way is at most 29 moves long. (0, 0) is there at once.
            const AniSlot* slot = AdvAnimeGetSlot(node->nAnime);
            uint32_t moves = 0;
            // pSteps is set while the move is under way and null once it has arrived. The limit of
            // 40 is above the longest way, 28.3 for (20, 20), so a move that never arrives fails
            // the checks and does not hang the test.
            while (slot->pSteps && moves < 40) {
                Step(++frame);
                ++moves;
            }
            EXPECT_EQ(node->anime.nPos[0], x) << x << ", " << y;
            EXPECT_EQ(node->anime.nPos[1], y) << x << ", " << y;
            if (x == 0 && y == 0) {
                // Even a way of no length is finished by the first update after the start and not
                // by the start itself.
                EXPECT_EQ(moves, 1u);
            }
            // This frees the slot and clears the block, so the next target is measured from the
            // origin again.
            AdvAnimeReleaseNode(node);
        }
    }
}

TEST_F(AnimeTest, ReleasingANodeBeforeTheFlushFreesItsSlotUnrun) {
    SpriteNode* node = Put(0, "#FF00FF00", 4, 2, 8, 8);
    Write("A", AniFile().Op(0x0D, {0, 0, 2, 2}).Op(0xFE, {100}).Op(0xFF).Bytes());
    ASSERT_EQ(AdvAnimeLoad("A", node), 1);
    // The numbers are copied now because the clear sets nAnime to 0, while the checks below still
    // have to ask about this slot and sprite.
    const uint32_t slot = node->nAnime;
    const KivHandle sprite = node->hSprite;
    // sp_anime_clear keeps the node.
    AdvScriptPushArg(m_, 0);
    ASSERT_EQ(AdvCmdSpAnimeClear(m_), 1);
    EXPECT_FALSE(AdvAnimeIsUsed(slot));
    EXPECT_EQ(node->nAnime, 0u);
    // The showing is still queued after the clear. It must go through without starting the freed
    // slot.
    AdvDisplayOpFlush(m_);
    KivRect rect;
    KivSpriteGetRect(sprite, &rect);
    EXPECT_EQ(rect.right, 8);  // the script never ran

    // A layer release takes the slot with the node.
    ASSERT_EQ(AdvAnimeLoad("A", node), 1);
    // The freed slot has been given out again under the same number, so the old number serves for
    // the checks here.
    EXPECT_TRUE(AdvAnimeIsUsed(slot));
    AdvLayerReleaseNow(m_, 0);
    EXPECT_FALSE(AdvAnimeIsUsed(slot));
}

TEST_F(AnimeTest, StaleSlotNumberTouchesNoOtherNodesSlot) {
    SpriteNode* node = Shown();
    const uint32_t slot = Run(node, OneOp(0x07, {1, 0, 0}));
    SpriteNode* other = Put(1, "#FF0000FF", 0, 0, 4, 4);
    // The number is planted by hand: it names a slot that belongs to the first node.
    other->nAnime = slot;
    // A release compares the slot's owner with the node. Here they differ, so the number is
    // cleared and the slot left running.
    AdvAnimeReleaseNode(other);
    EXPECT_EQ(other->nAnime, 0u);
    EXPECT_TRUE(AdvAnimeIsUsed(slot));
    // A running slot does not start again.
    AdvAnimeStart(slot);
    EXPECT_EQ(node->anime.nPos[0], 1);
    // A new animation on the node replaces the old one.
    Write("B", OneOp(0x07, {0, 7, 0}));
    ASSERT_EQ(AdvAnimeLoad("B", node), 1);
    EXPECT_EQ(SlotsInUse(), 1u);
    // The old animation's x went with its release. The new script is loaded but not started, so
    // its own move has not run either.
    EXPECT_EQ(node->anime.nPos[0], 0);
}

// ---------------------------------------------------------------------------------------------
// Sub-animations

TEST_F(AnimeTest, SubAnimationMovesAddToTheSlotsOwn) {
    SpriteNode* node = Shown();
    AniFile file;
    // Op 0x0B takes the sub-slot and the label to start from, here 0 and 0. The script then goes
    // straight on to its own move.
    file.Op(0x0B, {0, 0}).Op(0x00, {100, 0, 0, 1000}).Op(0xFE, {1000}).Op(0xFF);
    file.Label(0).Op(0x00, {0, 50, 0, 1000}).Op(0xFE, {100000}).Op(0xFF);
    const uint32_t slot = Run(node, file.Bytes());
    Steps(0, kHalf);
    // The slot is half-way through 100 in x and its sub-animation through 50 in y. Both write into
    // the same second set, so neither may overwrite the other.
    ExpectOffsets(SecondSet(node), Pos(50, 25, 0), "both half-way");
    Steps(kHalf + 1, kWhole);
    ExpectOffsets(Block(node), Pos(100, 50, 0), "both done");
    Step(kWhole + 1);  // the slot ends and takes its sub-animation along
    EXPECT_FALSE(AdvAnimeIsUsed(slot));
    ExpectOffsets(Block(node), Offsets(), "released");
}

TEST_F(AnimeTest, SubAnimationThatEndsIsFreedWithoutItsRests) {
    SpriteNode* node = Shown();
    AniFile file;
    file.Op(0x0B, {3, 0}).Op(0x00, {100, 0, 0, 1000}).Op(0xFE, {100000}).Op(0xFF);
    file.Label(0).Op(0x00, {0, 50, 0, 1000}).Op(0xFE, {100}).Op(0xFF);
    const uint32_t slot = Run(node, file.Bytes());
    Steps(0, 6);
    EXPECT_NE(AdvAnimeGetSlot(slot)->pSub[3], nullptr);
    // 100 ms of 1000 are done: a tenth of 50.
    EXPECT_EQ(node->frame.nPos2[1], 5);
    Step(7);  // the sub-animation reaches its end
    EXPECT_EQ(AdvAnimeGetSlot(slot)->pSub[3], nullptr);
    EXPECT_EQ(node->frame.nPos2[1], 0);
    // Unlike a slot's release with 0x13, a sub-animation that ends by itself drops the rest of its
    // move: y goes back to 0, not on to 50.
    EXPECT_EQ(node->anime.nPos[1], 0);
    EXPECT_GT(node->frame.nPos2[0], 0);
}

TEST_F(AnimeTest, SubAnimationOnABusySubSlotReplacesItWithItsRestsApplied) {
    SpriteNode* node = Shown();
    AniFile file;
    file.Op(0x0B, {0, 0}).Op(0xFE, {100}).Op(0x0B, {0, 1}).Op(0xFE, {100000}).Op(0xFF);
    // The first sub-animation would start one of its own: only one level runs.
    file.Label(0).Op(0x0B, {1, 1}).Op(0x00, {0, 40, 0, 1000}).Op(0xFE, {100000}).Op(0xFF);
    file.Label(1).Op(0x07, {1, 0, 0}).Op(0xFE, {100000}).Op(0xFF);
    const uint32_t slot = Run(node, file.Bytes());
    Steps(0, 6);
    const AniSlot* s = AdvAnimeGetSlot(slot);
    // The sub-animation's own 0x0B was passed over and the script went on behind it.
    EXPECT_EQ(s->pSub[1], nullptr);
    EXPECT_EQ(node->anime.nPos[1], 0);
    Step(7);  // the second 0x0B
    // After little more than a tenth of its time, the replaced sub-animation gives its whole 40 to
    // the block. This differs from one that reaches 0xFF, whose rest is lost.
    EXPECT_EQ(node->anime.nPos[1], 40);  // the old one's move completed
    Step(8);
    EXPECT_EQ(node->anime.nPos[0], 1);  // the new one runs
    EXPECT_EQ(s->pSub[0]->pParent, s);
    EXPECT_EQ(s->pSub[1], nullptr);
}

TEST_F(AnimeTest, LoopsAllocateNothingOnceRunning) {
    SpriteNode* node = Shown();
    AniFile file;
    // Each turn starts sub-slot 0 anew while the old sub-animation still loops there, so the
    // replacement is part of what must not allocate.
    file.Label(0).Op(0x0B, {0, 1}).Op(0x00, {10, 0, 0, 100}).Op(0x03, {-10, 100}).Op(0xFE, {100});
    file.Op(0x0A, {0});
    file.Label(1).Op(0x04, {0, 0, 10, 30}).Op(0xFE, {30}).Op(0x0A, {1});
    Run(node, file.Bytes());
    // Half a second covers several turns, so whatever is set up once is already in the count taken
    // next.
    Steps(0, 30);
    const int32_t allocs = KivGetAllocCount();
    Steps(31, 300);
    EXPECT_EQ(KivGetAllocCount(), allocs);
    EXPECT_TRUE(AdvAnimeIsUsed(node->nAnime));
}

// ---------------------------------------------------------------------------------------------
// The fold

TEST_F(AnimeTest, KeptColourGoesIntoTheColourOrIntoAChildsOffset) {
    for (bool child : {false, true}) {
        SpriteNode* node = Shown();
        node->dwColor = 0xFF808080;
        // A value from elsewhere, to see what the fold does with offsets that were there before
        // it.
        node->nColorOffset[ADV_COLOR_R] = 7;
        if (child) {
            // Layer 1 links layer 0 as its child.
            Put(1, "#FF0000FF", 0, 0, 4, 4);
            GraphicLayer& parent = m_->layers[1];
            parent.dwFlags |= ADV_LAYER_FLAG_OPS;
            // This link is what makes node 0 a child; the node itself is set up alike in both
            // cases.
            parent.op[0].dwKind = ADV_LAYER_OP_CHILD;
            parent.op[0].dwSource = 0;
        }
        Run(node, AniFile().Op(0x03, {-100, 1}).Op(0x13).Op(0xFF).Bytes());
        EXPECT_EQ(node->nAnime, 0u);
        if (child) {
            EXPECT_EQ(node->dwColor, 0xFF808080u);
            // A child keeps its colour and gathers the change in its offset, beside the 7 that was
            // there.
            EXPECT_EQ(node->nColorOffset[ADV_COLOR_A], -100);
            EXPECT_EQ(node->nColorOffset[ADV_COLOR_R], 7);
        } else {
            // 255 - 100 = 155, which is 0x9B. Red stays at 0x80, so the earlier offset of 7 did
            // not go into the colour, and the check below expects it to be cleared.
            EXPECT_EQ(node->dwColor, 0x9B808080u);
            for (int16_t c : node->nColorOffset) EXPECT_EQ(c, 0);
        }
        AdvLayerReleaseNow(m_, 0);
        AdvLayerReleaseNow(m_, 1);
    }
}

TEST_F(AnimeTest, RestoredLayerStartsAnAnimationOnlyWhileItsRecordNamesOne) {
    Write("A", OneOp(0x07, {3, 0, 0}));
    for (bool flag : {true, false}) {
        testsupport::Rec rec;
        rec.name = "#FF00FF00";
        // The name stays in the record in both cases; the flag alone decides whether it counts.
        rec.flags = flag ? ADV_GRAPHIC_FLAG_ANIME : ADV_GRAPHIC_FLAG_RENDER_MODE;
        rec.anime = "A";
        // The record had the animation when the layer was saved.
        SpriteNode* node = Put(0, "#FF00FF00", 4, 2, 8, 8, 1);
        GraphicDatRecord applied = {};
        applied.dwFlags = ADV_GRAPHIC_FLAG_ANIME;
        std::strcpy(applied.szAnime, "A");
        AdvGraphicDatApply(node, &applied, ADV_GRAPHIC_FLAG_ANIME);
        AdvDisplayOpFlush(m_);
        ASSERT_NE(node->nAnime, 0u);
        std::vector<uint8_t> block;
        ByteWriter w(&block);
        AdvGraphicSave(m_, w);

        // The file is replaced after the save and before the restore, so the restored layer meets
        // a record that may no longer have the animation.
        ASSERT_TRUE(testsupport::WriteBytes(root_ + "/graphic.dat", testsupport::GraphicDat({rec})));
        ASSERT_EQ(AdvGraphicDatLoad(), 1);
        AdvScriptReset(m_);
        EXPECT_EQ(SlotsInUse(), 0u);
        // The parse uses up its reader, so the load below gets a fresh one at the start of the
        // same block.
        ByteReader probe(block);
        ASSERT_EQ(AdvGraphicParse(probe, m_), nullptr);
        ByteReader in(block);
        AdvGraphicLoad(m_, in);
        // The reset released the old node, so the pointer has to be fetched again.
        node = AdvLayerNode(m_, 0);
        ASSERT_NE(node, nullptr);
        if (flag) {
            // No flush comes in between: the restore itself has started the script and run its
            // first op.
            EXPECT_EQ(AdvAnimeGetState(node->nAnime), ADV_ANIME_WAITING);  // started
            EXPECT_EQ(node->anime.nPos[0], 3);
        } else {
            EXPECT_EQ(node->nAnime, 0u);
            EXPECT_EQ(SlotsInUse(), 0u);
        }
        AdvScriptReset(m_);
    }
}

// ---------------------------------------------------------------------------------------------
// Failures

TEST_F(AnimeTest, UnreadableAndMalformedFilesAreReported) {
    std::vector<uint8_t> startOutside = AniFile().Op(0xFF).StartAt(9).Bytes();
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        // 0 for a file refused by the load; 1 for one that loads and fails when its script runs.
        int loads;
        // The offset in a message is that of the failing op, counted from the start of the script:
        // a 0x07 with three words takes 1 + 12 bytes, so the jump behind it is reported at 13.
        std::string message;
    };
    const std::string failed = U8(u8"[A.ani] の読み込みに失敗");
    const std::vector<Case> cases = {
        {"empty", {}, 0, failed},
        {"seven bytes", {0xFF, 0, 0, 0, 0, 0, 0}, 0, failed},
        {"start at the size", startOutside, 0, failed},
        {"start far outside", AniFile().Op(0xFF).StartAt(0xFFFFFFF0).Bytes(), 0, failed},
        {"operands pass the end", AniFile().Op(0xFF).Raw({0x00, 1, 2}).StartAt(1).Bytes(), 1,
         "anime script error [A.ani] offset 1"},
        {"label word before the file", AniFile().Op(0x0A, {0x40000000}).Bytes(), 1,
         "anime script error [A.ani] offset 0"},
        {"label beyond the table", AniFile().Op(0x0A, {1}).Bytes(), 1,
         "anime script error [A.ani] offset 0"},
        {"label target outside", AniFile().Op(0x07, {1, 0, 0}).Op(0x0A, {0}).LabelTo(0, 5000).Bytes(), 1,
         "anime script error [A.ani] offset 13"},
        {"sub-animation 8", AniFile().Op(0x0B, {8, 0}).Label(0).Op(0xFF).Bytes(), 1,
         "anime script error [A.ani] offset 0"},
        {"loop without a wait", AniFile().Label(0).Op(0x07, {1, 0, 0}).Op(0x0A, {0}).Bytes(), 1,
         "anime no wait [A.ani]"},
    };
    SpriteNode* node = Shown();
    for (const Case& c : cases) {
        Write("A", c.bytes);
        // Reading the messages also empties the list, so the comparison below sees this case's
        // alone.
        Texts("0");
        EXPECT_EQ(AdvAnimeLoad("A", node), c.loads) << c.what;
        // After a refused load nAnime is 0, so this also checks that starting slot 0 does nothing
        // and adds no message.
        AdvAnimeStart(node->nAnime);
        Step(1);
        EXPECT_EQ(Texts("0"), std::vector<std::string>{c.message}) << c.what;
        EXPECT_EQ(node->nAnime, 0u) << c.what;
        EXPECT_EQ(SlotsInUse(), 0u) << c.what;
        // Ops that ran before the failure leave nothing behind: the move by 1 in the endless loop
        // is gone as well.
        ExpectOffsets(Block(node), Offsets(), c.what);
    }
    EXPECT_EQ(AdvAnimeLoad("NOFILE", node), 0);
    EXPECT_EQ(Texts("0"), std::vector<std::string>{U8(u8"[NOFILE.ani] の読み込みに失敗")});
}

TEST_F(AnimeTest, ShortReadGivesNoAnimation) {
    // A kernel attribute file claims a page and holds a few bytes.
    std::string shortFile;
    for (const char* path : {"/sys/kernel/mm/transparent_hugepage/enabled",
                             "/sys/kernel/address_bits", "/sys/power/state"}) {
        std::error_code ec;
        const auto claimed = std::filesystem::file_size(path, ec);
        std::vector<uint8_t> bytes;
        // At least 8 bytes are asked for because a file of seven is already refused as too small,
        // with another message. This way the short read itself is what fails.
        if (!ec && testsupport::ReadBytes(path, &bytes) && bytes.size() >= 8 &&
            bytes.size() < claimed) {
            shortFile = path;
            break;
        }
    }
    if (shortFile.empty()) GTEST_SKIP() << "no file here reads shorter than its size";
    // The loader looks in the game folder, so the system file is brought in under a name it can
    // ask for.
    std::filesystem::create_symlink(shortFile, root_ + "/S.ani");
    SpriteNode* node = Shown();
    Texts("0");
    EXPECT_EQ(AdvAnimeLoad("S", node), 0);
    EXPECT_EQ(Texts("0"), std::vector<std::string>{"Read Error [S.ani]"});
    EXPECT_EQ(node->nAnime, 0u);
    EXPECT_EQ(SlotsInUse(), 0u);
}

TEST_F(AnimeTest, AllSlotsInUseRefuseTheLoad) {
    Write("A", OneOp(0xFE, {1}));
    for (uint32_t n = 0; n < ADV_ANIME_SLOTS; ++n) {
        SpriteNode* node = AdvSpriteNodeAlloc(ADV_NODE_KIND_LAYER, n);
        ASSERT_EQ(AdvAnimeLoad("A", node), 1);
        // Free slots are handed out from the lowest number up, starting at 1.
        ASSERT_EQ(node->nAnime, n + 1);
    }
    SpriteNode* extra = AdvSpriteNodeAlloc(ADV_NODE_KIND_SYSTEM, 0);
    Texts("0");
    EXPECT_EQ(AdvAnimeLoad("A", extra), 0);
    EXPECT_EQ(extra->nAnime, 0u);
    EXPECT_EQ(Texts("0"), std::vector<std::string>{"anime slot full [A.ani]"});
    AdvSpriteNodeRelease(extra);
}

TEST_F(AnimeTest, DumpListsTheLayersWaitingOnAStep) {
    AdvAnimeDump();
    EXPECT_EQ(Texts("0"), (std::vector<std::string>{"<anime list>", "  nothing..."}));
    Run(Shown(0), OneOp(0xFE, {100}));  // slot 1, waiting
    Run(Shown(3), OneOp(0xFE, {100}));  // slot 2, waiting
    Write("B", OneOp(0xFE, {100}));
    ASSERT_EQ(AdvAnimeLoad("B", Put(2, "#FF0000FF", 0, 0, 4, 4)), 1);  // slot 3, before its flush
    AdvAnimeDump();
    // The number in brackets counts from 0, so slot 1 is printed as [0]. Layer 2 is missing
    // because its slot is loaded but not started.
    EXPECT_EQ(Texts("0"), (std::vector<std::string>{"<anime list>", "  layer=0 [0] running",
                                                    "  layer=3 [1] running"}));
}

// Seeded random files and mutations of well-formed ones, run through the loader and the
// interpreter for a few frames each, with and without a scene skip: nothing may crash, hang,
// leak or leave a slot behind.
TEST_F(AnimeTest, RandomAndMutatedFilesNeitherCrashNorHang) {
    // A fixed seed: the index i printed on a failure leads to the same file in the next run.
    std::mt19937 rng(20240611);
    auto pick = [&](int32_t lo, int32_t hi) {
        return std::uniform_int_distribution<int32_t>(lo, hi)(rng);
    };
    static const uint8_t kOps[] = {0x00, 0x01, 0x02, 0x03, 0x04, 0x07, 0x08, 0x0A, 0x0B, 0x0C,
                                   0x0D, 0x0E, 0x0F, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0xFC,
                                   0xFD, 0xFE, 0xFF, 0x05, 0x30};
    // Operand counts, entry by entry for kOps: 0x00 takes 4 words, 0x11 takes 5, 0x15 takes 9. The
    // two tables have to stay in step.
    static const uint8_t kWords[] = {4, 1, 2, 2, 4, 3, 2, 1, 2, 2, 4, 4, 4,
                                     5, 4, 0, 3, 9, 9, 0, 0, 1, 0, 0, 0};
    auto wellFormed = [&] {
        AniFile file;
        const int ops = pick(1, 12);
        std::vector<uint32_t> offsets;
        for (int i = 0; i < ops; ++i) {
            // Noting where each op begins lets the labels and the start point at whole ops, so
            // these files get past the first decoding.
            offsets.push_back(file.Here());
            const size_t k = size_t(pick(0, int32_t(sizeof kOps) - 1));
            std::vector<int64_t> words;
            for (int w = 0; w < kWords[k]; ++w) words.push_back(pick(-3, 300));
            // Labels 0 to 3 are the ones given a target below, so these jumps stay inside the
            // table.
            if (kOps[k] == 0x0A || kOps[k] == 0x0B) words.back() = pick(0, 3);
            // 8 is one more than a script may use, so the refusal is met now and then too.
            if (kOps[k] == 0x0B) words.front() = pick(0, 8);
            file.Raw({kOps[k]});
            for (int64_t w : words) file.Raw({uint8_t(w), uint8_t(w >> 8), uint8_t(w >> 16),
                                              uint8_t(w >> 24)});
        }
        for (uint32_t l = 0; l < 4; ++l)
            file.LabelTo(l, offsets[size_t(pick(0, int32_t(offsets.size()) - 1))]);
        file.StartAt(offsets[size_t(pick(0, int32_t(offsets.size()) - 1))]);
        return file.Bytes();
    };
    auto mutate = [&](std::vector<uint8_t> bytes) {
        const int edits = pick(1, 4);
        // A cut at position 0 leaves nothing, and pick could not choose a position in an empty
        // file, so the edits stop there.
        for (int e = 0; e < edits && !bytes.empty(); ++e) {
            const size_t at = size_t(pick(0, int32_t(bytes.size()) - 1));
            switch (pick(0, 3)) {
                case 0: bytes[at] ^= uint8_t(1 << pick(0, 7)); break;
                case 1: bytes[at] = uint8_t(pick(0, 255)); break;
                // Cutting the file leaves ops without their operands and labels with targets past
                // the end; the insertion below shifts everything behind it.
                case 2: bytes.resize(at); break;
                default: bytes.insert(bytes.begin() + std::ptrdiff_t(at), uint8_t(pick(0, 255)));
            }
        }
        return bytes;
    };
    SpriteNode* node = Shown();
    KivRandomSeed(3);
    AdvAnimeReleaseAll();  // the step records of earlier slots
    const int32_t allocs = KivGetAllocCount();
    uint32_t frame = 0, loaded = 0;
    for (int i = 0; i < 3000; ++i) {
        std::vector<uint8_t> bytes;
        // Of four files, one is pure noise, one is well-formed and two are damaged copies of
        // well-formed ones.
        if (i % 4 == 0) {
            bytes.resize(size_t(pick(0, 64)));
            for (uint8_t& b : bytes) b = uint8_t(pick(0, 255));
        } else {
            bytes = i % 4 == 1 ? wellFormed() : mutate(wellFormed());
        }
        // A new name each time: rewriting one file costs the file system far more.
        const std::string name = "F" + std::to_string(i);
        Write(name, bytes);
        // Every fifth file is loaded during a skip, which runs it at once. Half-way through its
        // ten frames the skip is set anew by another rule, so scripts also meet the change while
        // running.
        m_->bSceneSkip = i % 5 == 0;
        kiv::ClockSetFrame(frame);
        if (AdvAnimeLoad(name.c_str(), node)) {
            ++loaded;
            AdvAnimeStart(node->nAnime);
        }
        for (int f = 0; f < 10; ++f) {
            if (f == 5) m_->bSceneSkip = i % 3 == 0;
            kiv::ClockSetFrame(++frame);
            AdvSpriteNodeClearFrame();
            AdvAnimeUpdateAll();
        }
        AdvAnimeReleaseNode(node);
        // Checked after every file, so a slot left behind is reported with the file that caused
        // it.
        ASSERT_EQ(SlotsInUse(), 0u) << i;
        ASSERT_EQ(node->nAnime, 0u);
    }
    m_->bSceneSkip = 0;
    Texts("0");
    // The same call was made before the first count, so the two counts compare like with like.
    AdvAnimeReleaseAll();
    EXPECT_EQ(KivGetAllocCount(), allocs);
    EXPECT_GT(loaded, 1500u);  // most files get as far as the interpreter
}

}  // namespace
