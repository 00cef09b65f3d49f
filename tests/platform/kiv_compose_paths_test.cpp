// The compositor's faster paths against its plain one, pixel for pixel, on random scenes: each
// SIMD level, the band pool, the skipping of covered pictures, all at once; and the presented
// frame, which is given again only while nothing in it changed.
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "platform/kiv/compositor.h"
#include "platform/kiv/kiv.h"
#include "platform/kiv/kiv_effect.h"

namespace {

// The plain path: scalar, one thread, every picture drawn, every frame composed.
KivComposeOptions Plain() {
    KivComposeOptions o;
    // Each shortcut is switched off by name. A new option in KivComposeOptions keeps its own
    // default here until it is set as well, and then the reference would no longer be the plain
    // path.
    o.nSimd = KIV_SIMD_NONE;
    o.nThreads = 1;
    o.bSkipCovered = false;
    o.bReuseFrame = false;
    o.bBandEffect = false;
    return o;
}

// Swaps in a set of options for one scope. They are shared by the whole compositor, so the
// destructor puts back those found at the start, and nested uses unwind in reverse order.
class Options {
  public:
    explicit Options(const KivComposeOptions& o) : saved_(KivComposeGetOptions()) {
        KivComposeSetOptions(o);
    }
    ~Options() { KivComposeSetOptions(saved_); }

  private:
    KivComposeOptions saved_;
};

// Pixels are stored row by row with alpha in the top byte. `opaque` promises that each alpha is
// 255; a picture flagged wrongly would let the compositor skip what still shows through.
struct Picture {
    int32_t w = 0, h = 0;
    std::vector<uint32_t> px;
    bool opaque = false;
};

// A random scene: pictures of every alpha, placed plain, at fractions, scaled, turned, filtered,
// tinted, additive and waved; at times one opaque picture over the whole frame; sprite
// transitions, a whole-screen effect and a screen wave.
class Scene {
  public:
    Scene(uint32_t seed, int32_t width, int32_t height) : rng_(seed), width_(width), height_(height) {
        // Everything comes from one generator in a fixed order, so a seed named in a failure
        // rebuilds its scene. An extra draw anywhere shifts all that follow. This one gives 2 to 6
        // pictures.
        const int pictures = 2 + int(rng_() % 5);
        for (int i = 0; i < pictures; ++i) pictures_.push_back(MakePicture(false));
        // Must be added last: MakeItem finds it with back() and picks the ordinary ones from those
        // before it.
        pictures_.push_back(MakePicture(true));  // an opaque one larger than the frame
        effectFrom_ = std::make_shared<std::vector<uint32_t>>(size_t(width) * size_t(height));
        for (uint32_t& p : *effectFrom_) p = uint32_t(rng_());
        plan_.nWidth = width, plan_.nHeight = height;
        const int ops = 1 + int(rng_() % 9);
        for (int i = 0; i < ops; ++i) plan_.ops.push_back(MakeOp(i));
        if (rng_() % 2 == 0) {
            plan_.bEffect = true;
            plan_.effectFrom = effectFrom_;
            const int32_t kinds[] = {KIV_EFFECT_CROSSFADE, KIV_EFFECT_FADE_BLACK,
                                     KIV_EFFECT_FADE_WHITE, KIV_EFFECT_WIPE_RIGHT,
                                     KIV_EFFECT_MOSAIC};
            plan_.nEffectKind = kinds[rng_() % 5];
            plan_.nEffectValue = int32_t(rng_() % 20);
            // Runs a little past both ends, so progress below 0 and above 1 is compared as well.
            plan_.fEffectProgress = Uniform(-0.1f, 1.1f);
        }
        if (rng_() % 4 == 0) {
            plan_.bRaster = true;
            // The operations have priorities from 10 down to 2, so 0 to 9 puts the wave between
            // them or below the lowest number in use.
            plan_.nRasterPriority = int32_t(rng_() % 10);
            plan_.fRasterAmplitude = Uniform(-6, 6);
            plan_.fRasterCount = Uniform(0, 3);
            plan_.fRasterPhase = Uniform(0, 1);
        }
    }
    const KivScreenPlan& plan() const { return plan_; }

  private:
    // Takes one of 10001 even steps, so both ends can occur: a draw of 0 gives a and a draw of
    // 10000 gives b.
    float Uniform(float a, float b) { return a + (b - a) * float(rng_() % 10001) / 10000.0f; }

    std::unique_ptr<Picture> MakePicture(bool cover) {
        auto p = std::make_unique<Picture>();
        // The extra 3 columns and 2 rows make up for the offset MakeItem gives a cover. Moved 2 to
        // the left, a picture of width + 3 still reaches one column past the right edge.
        p->w = cover ? width_ + 3 : 1 + int32_t(rng_() % 180);
        p->h = cover ? height_ + 2 : 1 + int32_t(rng_() % 140);
        p->px.resize(size_t(p->w) * size_t(p->h));
        const uint32_t style = rng_() % 4;
        for (uint32_t& v : p->px) {
            // Three kinds of alpha: fully opaque, a cut-out mask of 0 or 255, and any byte at all.
            // The last comes up for two of the four styles.
            uint32_t a = cover || style == 0 ? 255u : style == 1 ? (rng_() % 2) * 255u : rng_() & 0xFF;
            v = a << 24 | (uint32_t(rng_()) & 0xFFFFFF);
        }
        p->opaque = cover || style == 0;
        return p;
    }

    KivDrawItem MakeItem(int priority) {
        KivDrawItem item = {};
        const bool cover = rng_() % 4 == 0;
        const Picture& p = cover ? *pictures_.back() : *pictures_[rng_() % (pictures_.size() - 1)];
        item.lpPixels = p.px.data();
        item.nWidth = p.w, item.nHeight = p.h;
        item.bOpaque = p.opaque;
        item.qwPixels = 1;
        item.rcSource = {0, 0, p.w, p.h};
        // A quarter of the source areas reach outside the picture or leave part of it out. The two
        // checks after this keep at least one column and one row: a picture of width 1 can get
        // left 5 and right -6, and right then becomes 6.
        if (rng_() % 4 == 0)
            item.rcSource = {int32_t(rng_() % 8) - 2, int32_t(rng_() % 8) - 2, p.w - int32_t(rng_() % 8),
                             p.h + int32_t(rng_() % 4)};
        if (item.rcSource.right <= item.rcSource.left) item.rcSource.right = item.rcSource.left + 1;
        if (item.rcSource.bottom <= item.rcSource.top) item.rcSource.bottom = item.rcSource.top + 1;
        item.fX = cover ? -float(rng_() % 3) : Uniform(-40, float(width_));
        item.fY = cover ? -float(rng_() % 2) : Uniform(-40, float(height_));
        // Half of the positions are cut to whole pixels, so both plain copies and sampling at
        // fractions take part.
        if (rng_() % 2) item.fX = float(int(item.fX)), item.fY = float(int(item.fY));
        item.fScale = 1.0f;
        item.dwColor = 0xFFFFFFFFu;
        if (rng_() % 3 == 0) item.dwColor = uint32_t(rng_()) | (rng_() % 2 ? 0xFF000000u : 0u);
        if (rng_() % 5 == 0) item.nRenderMode = KIV_RENDER_ADD;
        // Two covers in three skip this block and stay unscaled and unturned, so there are
        // pictures that really hide what lies behind them.
        if (!cover || rng_() % 3 == 0) {
            switch (rng_() % 4) {
            case 0: item.fScale = Uniform(0.3f, 2.5f); break;
            case 1: item.fRotateZ = Uniform(-360, 360); break;
            case 2:
                item.fScale = Uniform(0.5f, 1.5f);
                item.fRotateZ = float(int(rng_() % 4) * 90);
                item.fRotateY = Uniform(0, 80);
                break;
            default: break;
            }
            // Three times in four the filter is drawn from 1 to 5, otherwise from 1 to 13, so the
            // low numbers come up more often.
            if (rng_() % 4 == 0) item.nFilter = int32_t(1 + rng_() % (rng_() % 4 ? 5 : 13));
            item.nCenterX = int32_t(rng_() % 21) - 10;
            item.nCenterY = int32_t(rng_() % 21) - 10;
        }
        if (rng_() % 6 == 0) {
            item.fWaveAmplitude = Uniform(-5, 5);
            item.fWaveCount = Uniform(0, 4);
            item.fWavePhase = Uniform(0, 1);
        }
        item.nPriority = 10 - priority;
        return item;
    }

    // `to` is filled in even when bTo is off, and both sides of a transition take the priority of
    // the same index. A quarter of the operations are transitions.
    KivDrawOp MakeOp(int index) {
        KivDrawOp op;
        op.to = MakeItem(index);
        op.bTo = rng_() % 8 != 0;
        if (rng_() % 4 == 0) {
            op.bTransition = true;
            op.from = MakeItem(index);
            op.bFrom = rng_() % 6 != 0;
            op.bOverlay = rng_() % 2 == 0;
            op.nKind = int32_t(rng_() % KIV_EFFECT_KINDS);
            op.fProgress = Uniform(-0.1f, 1.1f);
        }
        return op;
    }

    std::mt19937 rng_;
    int32_t width_, height_;
    // Owns the pixels that the plan's items point to, so a plan may be used only while its Scene
    // is alive.
    std::vector<std::unique_ptr<Picture>> pictures_;
    std::shared_ptr<std::vector<uint32_t>> effectFrom_;
    KivScreenPlan plan_;
};

std::vector<uint32_t> Draw(const KivScreenPlan& plan, const KivComposeOptions& options) {
    Options use(options);
    // The fill isn't zero, so a pixel that one path leaves unwritten keeps this value and shows up
    // against the path that did write it.
    std::vector<uint32_t> frame(size_t(plan.nWidth) * size_t(plan.nHeight), 0x12345678u);
    KivComposePlan(plan, frame.data());
    return frame;
}

struct PathCase {
    const char* name;
    KivComposeOptions options;
};

// Each case but the last changes one thing from Plain, so a failure names the path at fault. The
// last takes the default options, where the shortcuts can act on each other.
std::vector<PathCase> Paths() {
    std::vector<PathCase> paths;
    KivComposeOptions o = Plain();
    o.nSimd = KIV_SIMD_SSE2;
    paths.push_back({"sse2", o});
    // AVX2 joins the list only where the compositor reports that level; on other machines the case
    // is left out instead of failing.
    if (KivComposeSimdLevel() >= KIV_SIMD_AVX2) {
        o.nSimd = KIV_SIMD_AVX2;
        paths.push_back({"avx2", o});
    }
    o = Plain();
    o.nThreads = 0;
    paths.push_back({"pooled bands", o});
    o.nThreads = 3;  // bands that do not divide the rows evenly
    paths.push_back({"three bands", o});
    o = Plain();
    o.bSkipCovered = true;
    paths.push_back({"covered skipped", o});
    o = Plain();
    o.bBandEffect = true;
    paths.push_back({"effect in bands", o});
    paths.push_back({"all", KivComposeOptions()});
    return paths;
}

TEST(KivComposePaths, EveryPathDrawsThePlainPathsPixels) {
    const std::vector<PathCase> paths = Paths();
    // The odd widths leave pixels over at the end of a row: 97 is 24 groups of 4 and one more, 401
    // is 50 groups of 8 and one more. 256 divides evenly.
    const int32_t sizes[][2] = {{97, 61}, {256, 150}, {401, 203}};
    int covered = 0;
    for (uint32_t seed = 1; seed <= 30; ++seed) {
        const int32_t* size = sizes[seed % 3];
        Scene scene(seed, size[0], size[1]);
        const std::vector<uint32_t> plain = Draw(scene.plan(), Plain());
        for (const KivDrawOp& op : scene.plan().ops) covered += op.to.bOpaque && op.bTo;
        for (const PathCase& path : paths) {
            const std::vector<uint32_t> frame = Draw(scene.plan(), path.options);
            // Finds the first differing pixel instead of comparing whole vectors, which would
            // print every pixel on a failure. Reaching plain.size() means the frames are equal;
            // otherwise dividing the index by the width gives the row.
            size_t first = 0;
            while (first < plain.size() && frame[first] == plain[first]) ++first;
            EXPECT_EQ(first, plain.size())
                << path.name << ", scene " << seed << ": first difference at pixel " << first;
        }
    }
    EXPECT_GT(covered, 5);  // the scenes do have pictures that hide the frame
}

TEST(KivComposePaths, TransitionMixesMatchThePlainPath) {
    std::mt19937 rng(7);
    const int32_t w = 211, h = 67;
    std::vector<uint32_t> a(size_t(w) * h), b(a.size());
    for (uint32_t& p : a) p = uint32_t(rng());
    for (uint32_t& p : b) p = uint32_t(rng());
    // The area sticks out 5 columns to the left and 9 to the right, so each path has to clip it.
    // Rows outside it stay at the zeros both buffers start with, and a stray write there shows.
    const KivRect area = {-5, 3, w + 9, h - 4};
    for (const PathCase& path : Paths()) {
        // The steps take in both ends and values close to them. 0.5f + 1e-6f is still a separate
        // float just above one half, so a kind that changes over there is tried on both sides.
        for (int32_t kind = 0; kind < KIV_EFFECT_KINDS; ++kind)
            for (float progress : {0.0f, 0.001f, 0.25f, 0.5f, 0.5f + 1e-6f, 0.77f, 0.999f, 1.0f}) {
                std::vector<uint32_t> plain(a.size()), out(a.size());
                {
                    // The inner block puts the old options back before the path under test sets
                    // its own.
                    Options use(Plain());
                    KivTransitionMix(kind, 9, progress, a.data(), b.data(), plain.data(), w, h,
                                     area);
                }
                Options use(path.options);
                KivTransitionMix(kind, 9, progress, a.data(), b.data(), out.data(), w, h, area);
                EXPECT_EQ(out, plain) << path.name << ", kind " << kind << " at " << progress;
            }
    }
}

// The presented frame: an unchanged screen is the last frame again; any change to a picture,
// its placement, a transition or an effect composes it anew, as the plain path would.
class KivComposePresentTest : public ::testing::Test {
  protected:
    // The sprite system is shared by the process, so it is released before it starts again with a
    // small 160 by 90 screen. TearDown starts it once more at 1280 by 720 for the tests that
    // follow.
    void SetUp() override {
        KivSpriteSystemRelease();
        KivSpriteSystemInit(160, 90);
    }
    void TearDown() override {
        KivSpriteSystemRelease();
        KivSpriteSystemInit(1280, 720);
    }
    // Copies the pixels out, so a later present can't change a frame that is still to be compared.
    static std::vector<uint32_t> Presented() {
        int32_t w = 0, h = 0;
        const uint32_t* px = KivComposePresent(true, &w, &h);
        return std::vector<uint32_t>(px, px + size_t(w) * size_t(h));
    }
    // Composes the current sprites anew under the plain options, which have frame reuse off, and
    // so gives the reference for what should be shown now.
    static std::vector<uint32_t> PlainScreen() {
        Options use(Plain());
        std::vector<uint32_t> frame;
        int32_t w = 0, h = 0;
        KivComposeScreen(&frame, &w, &h);
        return frame;
    }
    static KivHandle Sprite(int32_t w, int32_t h, uint32_t colour, int32_t priority) {
        KivHandle s = KivSpriteCreate(0, w, h, priority);
        KivSpritePaint(s, nullptr, colour);
        KivSpriteViewCtrl(s, 1);
        return s;
    }
};

TEST_F(KivComposePresentTest, GivesTheLastFrameOnlyWhileNothingChanged) {
    KivHandle back = Sprite(160, 90, 0xFF203040u, 10);  // opaque over the whole screen
    KivHandle front = Sprite(40, 30, 0x80FF8000u, 5);
    KivSpriteSetPos(front, 10, 10, 0);
    int32_t w = 0, h = 0;
    const uint32_t* first = KivComposePresent(true, &w, &h);
    ASSERT_TRUE(first);
    std::vector<uint32_t> shown(first, first + size_t(w) * size_t(h));
    EXPECT_EQ(shown, PlainScreen());
    EXPECT_EQ(Presented(), shown);  // nothing changed

    using Step = void (*)(KivHandle back, KivHandle front);
    // The steps run in this order on the same two sprites and their effects add up. Releasing the
    // back sprite comes last because its handle is of no use afterwards.
    const struct {
        const char* what;
        Step step;
    } changes[] = {
        {"moved", [](KivHandle, KivHandle f) { KivSpriteSetPos(f, 11, 10, 0); }},
        {"turned", [](KivHandle, KivHandle f) { KivSpriteSetRotateExFloat(f, 0, 0, 30); }},
        {"tinted", [](KivHandle, KivHandle f) { KivSpriteSetColor(f, 0xFF80FF80u); }},
        {"written through a lock",
         [](KivHandle b, KivHandle) {
             // Changes one pixel, row 5 and column 5 of a sprite 160 wide, straight in memory. No
             // setter is called, so the lock and unlock are the only sign that the picture
             // changed.
             uint32_t* px = KivSpriteLock(b, nullptr, nullptr);
             px[5 * 160 + 5] = 0xFFFFFFFFu;
             KivSpriteUnlock(b);
         }},
        {"painted", [](KivHandle b, KivHandle) { KivSpritePaint(b, nullptr, 0x80102030u); }},
        {"hidden", [](KivHandle, KivHandle f) { KivSpriteViewCtrl(f, 0); }},
        {"released", [](KivHandle b, KivHandle) { KivSpriteRelease(0, b); }},
    };
    // The reference is taken after the step. The first present must show the change and not the
    // old frame; the second, with nothing touched in between, must give the same pixels again.
    for (const auto& change : changes) {
        change.step(back, front);
        const std::vector<uint32_t> plain = PlainScreen();
        EXPECT_EQ(Presented(), plain) << change.what;
        EXPECT_EQ(Presented(), plain) << change.what << ", then unchanged";
    }
}

}  // namespace
