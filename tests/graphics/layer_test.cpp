// The script layers: standing positions and priorities, releases (queued, at once, and of the
// pictures a transition or a copy holds), the reset, shakes, clearing transitions, children,
// faces, and the layer block of the snapshot with its refusal of bad values.
#include <algorithm>
#include <cstring>

#include "core/adv_bytes.h"
#include "layer_fixture.h"
#include "platform/kiv/compositor.h"

namespace {

// Drives the layer functions directly on the fixture's machine, with no script running, and judges
// them by screen pixels, sprite counts and node state. Put() leaves a picture hidden with its
// showing queued, so a test that looks at pixels has to call AdvDisplayOpFlush first. Shakes and
// fades depend on time: Frame() sets the clock at 60 frames a second, then updates the layers and
// applies the nodes. The snapshot tests write the graphics state into a byte block, then load it
// into a reset machine or damage its bytes and expect the parser to refuse them.
constexpr uint32_t RED = 0xFFFF0000, BLUE = 0xFF0000FF, K = 0xFF000000;

class LayerTest : public LayerFixture {};

// The expected values place the picture's centre, not its left edge. On grid 1 the centre is code
// * 64 on a 1280 screen: code 10 gives 640 - 200 = 440. On grid 0 it is (code - 1) * 160: code 5
// gives the same 440. The outermost codes (-1 and 21, 0 and 10) put the picture just outside the
// left or right edge.
TEST_F(LayerTest, StandingPositions) {
    // The fixture's small screen would give other positions. TearDown puts back the saved screen
    // size and GraphicPositionOption, so a test may overwrite them.
    ScreenWidth = 1280, ScreenHeight = 720;
    struct Case {
        uint32_t grid;
        int32_t code, x;
    } cases[] = {{1, 10, 440}, {1, 21, 1280}, {1, -1, -400}, {1, 0, -200}, {1, 20, 1080},
                 {0, 5, 440},  {0, 10, 1280}, {0, 0, -400},  {0, 1, -200}, {0, 9, 1080}};
    for (const Case& c : cases) {
        GraphicPositionOption = c.grid;
        EXPECT_EQ(AdvStandPosX(c.code, 400), c.x) << c.grid << " " << c.code;
        EXPECT_EQ(AdvStandPosXFloat(c.code, 400), float(c.x));
    }
    // For a picture 300 high, code 1 centres it on the bottom edge (720 - 150 = 570) and code 2
    // stands it on that edge (720 - 300 = 420). Codes 0 and 3 both give the top.
    const int32_t y[][2] = {{0, 0}, {1, 570}, {2, 420}, {3, 0}};
    for (const auto& c : y) EXPECT_EQ(AdvStandPosY(c[0], 300), c[1]) << c[0];
}

// Priority falls by one per layer number: base + 4999 - layer, so layer 5 on base 100 gets 5094.
TEST_F(LayerTest, PriorityFollowsTheBaseAndTheFaceStep) {
    EXPECT_EQ(AdvLayerPriority(m_, 0), 4999);
    EXPECT_EQ(AdvLayerPriority(m_, 127), 4872);
    m_->nLayerPriorityBase = 100;
    EXPECT_EQ(AdvLayerPriority(m_, 5), 5094);
    // Layer 7 has priority 100 + 4999 - 7 = 5092. The face's offset is subtracted from it, so -268
    // raises the result to 5360.
    m_->faces[2] = {7, -268, 0, 0};
    EXPECT_EQ(AdvFacePriority(m_, 2), 5092 + 268);
}

TEST_F(LayerTest, PicturesShowAtTheFlushAndLeaveAtTheNext) {
    Put(0, "#FFFF0000", 0, 0, kWidth, kHeight);
    EXPECT_EQ(Pixel(0, 0), K);  // hidden until the queue is applied
    AdvDisplayOpFlush(m_);
    EXPECT_EQ(Pixel(0, 0), RED);
    AdvLayerRelease(m_, 0);
    // The layer lets go of its node at once, while the sprite stays on the screen until the queued
    // release is applied.
    EXPECT_EQ(AdvLayerNode(m_, 0), nullptr);
    EXPECT_EQ(Pixel(0, 0), RED);  // a queued release
    AdvDisplayOpFlush(m_);
    EXPECT_EQ(Pixel(0, 0), K);
    // At once: gone without a flush.
    Put(1, "#FF0000FF", 0, 0, 4, 4);
    AdvDisplayOpFlush(m_);
    AdvLayerReleaseNow(m_, 1);
    EXPECT_EQ(Pixel(0, 0), K);
    // The immediate release leaves nothing in the queue, so a later flush has no operation left
    // over for the freed picture.
    EXPECT_EQ(Queued(), 0u);
    EXPECT_EQ(KivSpriteCount(), 0u);
}

// A picture held outside the layer's node would leak if a release looked at the node alone. The
// sprite count of 0 after each round proves that both pictures went, and gives the next round a
// clean start.
TEST_F(LayerTest, ReleaseTakesThePicturesHeldForATransition) {
    // Each way a layer holds a picture beside its node's: kept by a copy, staged for an image
    // transition, staged for a clearing transition.
    for (int setup = 0; setup < 3; ++setup) {
        SCOPED_TRACE(setup);
        for (bool now : {false, true}) {
            Put(0, "#FFFF0000", 0, 0, 8, 8);
            AdvDisplayOpFlush(m_);
            if (setup == 2) {
                EXPECT_EQ(AdvLayerStageClear(m_, 0, 1, 500), ADV_STAGE_STAGED);
            } else {
                AdvLayerCopyImage(m_, 0);
                if (setup == 1) {
                    // Put() sees bCopied and frees just the old node, so the red picture survives
                    // as the one to change from while the blue one waits hidden.
                    Put(0, "#FF0000FF", 0, 0, 8, 8);
                    EXPECT_EQ(AdvLayerStageTransition(m_, 0, 1, 500), ADV_STAGE_STAGED);
                }
            }
            if (now) {
                AdvLayerReleaseNow(m_, 0);
            } else {
                AdvLayerRelease(m_, 0);
                EXPECT_EQ(Pixel(0, 0), RED);  // until the flush
            }
            // Runs after an immediate release too: the showing that Put() queued for the blue
            // picture must not bring anything back.
            AdvDisplayOpFlush(m_);
            EXPECT_EQ(KivSpriteCount(), 0u);
            EXPECT_EQ(Pixel(0, 0), K);
        }
    }
}

TEST_F(LayerTest, ResetCarriesOutQueuedReleasesAndClearsFaces) {
    Put(0, "#FFFF0000", 0, 0, 8, 8);
    Put(1, "#FF0000FF", 8, 0, 8, 8);
    AdvDisplayOpFlush(m_);
    // Layer 0's picture is now reachable through the queue alone, while layer 1 still owns its
    // own. The reset has to free both, so it cannot simply empty the queue.
    AdvLayerRelease(m_, 0);
    m_->faces[0] = {1, 0, 0, 0};
    AdvScriptReset(m_);
    EXPECT_EQ(KivSpriteCount(), 0u);
    EXPECT_EQ(Pixel(0, 0), K);
    for (const FaceEntry& f : m_->faces) {
        EXPECT_EQ(f.dwLayer, 0xFFFFFFFFu);
        EXPECT_EQ(uint32_t(f.nPriorityOffset), 0xFFFFFFFFu);
        EXPECT_EQ(uint32_t(f.nX), 0xFFFFFFFFu);
        EXPECT_EQ(uint32_t(f.nY), 0xFFFFFFFFu);
    }
}

// A width of 10 gives offsets from -5 to 4, and mode 1 moves the picture sideways, leaving the
// vertical offset at 0. The child takes the parent's offset of the same frame rather than one of
// its own.
TEST_F(LayerTest, ShakeStaysInItsWidthPassesToChildrenAndEnds) {
    SpriteNode* parent = Put(0, "#FFFF0000", 0, 0, 8, 8);
    SpriteNode* child = Put(1, "#FF0000FF", 0, 0, 4, 4);
    GraphicLayer& layer = m_->layers[0];
    layer.dwFlags = ADV_LAYER_FLAG_SHAKE | ADV_LAYER_FLAG_OPS;
    layer.nShakeMode = 1;
    layer.nShakeWidth = 10;
    layer.dwShakeTime = 100;
    layer.dwShakeStart = KivtimeGetTime();
    // The link is stored in an operation slot of the parent and names the child by its layer
    // number. Slot 3 is used with slots 0 to 2 empty, so the search must not stop at the first
    // empty slot.
    layer.op[3].dwKind = ADV_LAYER_OP_CHILD;
    layer.op[3].dwSource = 1;
    m_->layers[1].dwFlags = ADV_LAYER_FLAG_SHAKE;
    int32_t low = 0, high = 0;
    for (uint32_t f = 0; f < 6; ++f) {  // 0 .. 83 ms
        Frame(f);
        int32_t x = parent->frame.nShake[0];
        EXPECT_GE(x, -5);
        EXPECT_LE(x, 4);
        EXPECT_EQ(parent->frame.nShake[1], 0);
        EXPECT_EQ(child->frame.nShake[0], x);
        low = std::min(low, x), high = std::max(high, x);
    }
    // Without this check a shake stuck at 0 would pass the range tests above.
    EXPECT_LT(low, high);
    Frame(6);  // 100 ms: over, for the child too
    EXPECT_EQ(layer.dwFlags & ADV_LAYER_FLAG_SHAKE, 0u);
    EXPECT_EQ(layer.nShakeWidth, 0);
    EXPECT_EQ(m_->layers[1].dwFlags & ADV_LAYER_FLAG_SHAKE, 0u);
    EXPECT_EQ(parent->frame.nShake[0], 0);
}

TEST_F(LayerTest, ClearingTransitionFadesThenReleasesTheLayer) {
    Put(0, "#FFFF0000", 0, 0, kWidth, kHeight);
    AdvDisplayOpFlush(m_);
    Frame(0);
    // Staging leaves the picture on screen unchanged. The 500 ms fade starts from the flush, here
    // at frame 0.
    EXPECT_EQ(AdvLayerStageClear(m_, 0, 1, 500), ADV_STAGE_STAGED);
    EXPECT_EQ(AdvLayerStageClear(m_, 0, 1, 500), ADV_STAGE_NONE);  // already being cleared
    EXPECT_EQ(Pixel(0, 0), RED);
    RunForceFlag = 1;  // as run_no_wait: the layer's own time
    AdvDisplayOpFlush(m_);
    Frame(15);
    // Frame 15 is 250 ms, half of the fade: red at half strength over black is 0x80.
    EXPECT_EQ(Pixel(0, 0), 0xFF800000u);
    EXPECT_NE(AdvLayerNode(m_, 0), nullptr);
    Frame(30);
    // Frame 30 is 500 ms, the end of the fade. The update releases the layer itself, with no
    // further flush.
    EXPECT_EQ(AdvLayerNode(m_, 0), nullptr);
    EXPECT_EQ(m_->layers[0].nTransState, uint32_t(ADV_TRANS_NONE));
    EXPECT_EQ(KivSpriteCount(), 0u);
    EXPECT_EQ(Pixel(0, 0), K);
    // An empty layer stages nothing; while skipping, the layer is simply released.
    EXPECT_EQ(AdvLayerStageClear(m_, 0, 1, 500), ADV_STAGE_NONE);
    Put(0, "#FFFF0000", 0, 0, 8, 8);
    AdvDisplayOpFlush(m_);
    m_->bSceneSkip = 1;
    EXPECT_EQ(AdvLayerStageClear(m_, 0, 1, 500), ADV_STAGE_SKIPPED);
    m_->bSceneSkip = 0;
    EXPECT_EQ(AdvLayerNode(m_, 0), nullptr);
}

TEST_F(LayerTest, ChildFollowsItsParent) {
    SpriteNode* parent = Put(0, "#FFFF0000", 10, 4, 8, 8);
    SpriteNode* child = Put(1, "#FF0000FF", 0, 0, 4, 4);
    // The child is placed relative to the parent: 10 + 2 = 12 and 4 + 3 = 7. The offsets stay with
    // the child, so following a second time works from them again and does not add to the last
    // result.
    AdvLayerChildLinkOffsets(child, parent, 2, 3);
    GraphicLayer& layer = m_->layers[0];
    layer.dwFlags = ADV_LAYER_FLAG_OPS;
    layer.op[0].dwKind = ADV_LAYER_OP_CHILD;
    layer.op[0].dwSource = 1;
    EXPECT_EQ(AdvLayerIsChild(m_, child), 1);
    EXPECT_EQ(AdvLayerIsChild(m_, parent), 0);
    parent->dwColor = 0x80FFFFFF;
    parent->frame.nShake[0] = 100;  // not passed on by the follow
    AdvLayerChildFollow(child, parent);
    int32_t pos[3];
    float fpos[3];
    AdvSpriteNodeSumPos(child, 1, pos, fpos);
    EXPECT_EQ(pos[0], 12);
    EXPECT_EQ(pos[1], 7);
    EXPECT_EQ(fpos[0], 12.0f);
    // The child's own colour is white, so the sum is the parent's colour, half-transparent alpha
    // included.
    EXPECT_EQ(AdvSpriteNodeSumColor(child), 0x80FFFFFFu);
    // Scaled by 2 about the parent's centre (14, 8): the child's centre (14, 9) moves to
    // (14, 10).
    parent->fScale = 2.0f;
    AdvLayerChildFollow(child, parent);
    AdvSpriteNodeSumPos(child, 1, pos, fpos);
    // Positions are top-left corners of the unscaled picture. The child is 4 by 4, so its new
    // centre (14, 10) gives (12, 8).
    EXPECT_EQ(pos[0], 12);
    EXPECT_EQ(pos[1], 8);
    EXPECT_EQ(fpos[1], 8.0f);
    EXPECT_EQ(AdvSpriteNodeSumScale(child), 2.0f);
}

TEST_F(LayerTest, FacesShowAndHideWithTheWindow) {
    SpriteNode* face = Put(9, "#FFFF0000", 0, 0, 4, 4);
    AdvDisplayOpFlush(m_);
    m_->faces[1] = {9, 0, 0, 0};
    EXPECT_EQ(AdvLayerIsFace(m_, 9), 1);
    EXPECT_EQ(AdvLayerIsFace(m_, 8), 0);
    AdvFaceLayerView(m_, 0);
    KivSpriteInfo info;
    KivSpriteGetInfo(face->hSprite, &info);
    EXPECT_EQ(info.bVisible, 0u);
    AdvFaceLayerView(m_, 1);
    KivSpriteGetInfo(face->hSprite, &info);
    EXPECT_EQ(info.bVisible, 1u);
}

// ---------------------------------------------------------------------------------------------
// The snapshot block

std::vector<uint8_t> SaveBlock(const ScriptMachine* m) {
    std::vector<uint8_t> out;
    ByteWriter w(&out);
    AdvGraphicSave(m, w);
    return out;
}

TEST_F(LayerTest, BlockBringsTheLayersBack) {
    SpriteNode* a = Put(0, "#FFFF0000", 0, 0, kWidth, kHeight, 1);
    SpriteNode* b = Put(3, "#800000FF", 4, 2, 8, 8, 2);
    b->dwColor = 0xFFFFFF00;
    // Off the screen, three layers that do not come back: one being cleared, a text sprite (no
    // name), and one above 63.
    Put(5, "#FF00FF00", 100, 0, 8, 8);
    SpriteNode* text = Put(6, "#FF00FF00", 100, 0, 8, 8);
    text->dwName = 0;
    Put(70, "#FF00FF00", 100, 0, 8, 8);
    Put(7, "#FF00FFFF", 20, 0, 4, 4, 3);  // kept by a copy: comes back as the layer's picture
    AdvDisplayOpFlush(m_);
    AdvLayerStageClear(m_, 5, 1, 500);
    AdvLayerCopyImage(m_, 7);
    GraphicLayer& l3 = m_->layers[3];
    l3.nUserValue = -7;
    l3.dwFlags = ADV_LAYER_FLAG_SHAKE | 0x4;
    l3.nShakeMode = 2, l3.nShakeWidth = 3, l3.dwShakeTime = 0xFFFFFFFF;
    AdvLayerTextAdd(m_, 3, TagText{1, 0, 1, 20, 0xFFFFFF, 0, 2, 3, "abc"});
    AdvLayerTextAdd(m_, 3, TagText{1, 0, 0, 20, 0xFFFFFF, 0, 2, 3, ""});  // dropped on load
    m_->faces[0] = {3, -134, 5, 6};
    // Changing dwColor alters the node alone. This passes it to the sprite before the reference
    // screen is taken. No Frame() runs in this test, so the shake set above does not move the
    // picture between the two screens.
    AdvSpriteNodeApplyAll();
    (void)a;
    std::vector<uint32_t> before = Screen();
    std::vector<uint8_t> block = SaveBlock(m_);

    AdvScriptReset(m_);
    EXPECT_EQ(KivSpriteCount(), 0u);
    // Parsing uses up its reader, so the load below gets a fresh one. Both must end exactly at the
    // end of the block.
    ByteReader probe(block);
    EXPECT_EQ(AdvGraphicParse(probe, m_), nullptr);
    EXPECT_TRUE(probe.AtEnd());
    ByteReader in(block);
    // The block was saved at frame 0. A different time now shows whether the shake's start is set
    // anew on loading.
    kiv::ClockSetFrame(10);
    AdvGraphicLoad(m_, in);
    EXPECT_TRUE(in.AtEnd());
    AdvSpriteNodeApplyAll();

    KivSpriteInfo info;
    KivSpriteGetInfo(AdvLayerNode(m_, 3)->hSprite, &info);
    EXPECT_EQ(info.bVisible, 0u);  // a face waits for the message window
    AdvFaceLayerView(m_, 1);
    // Loaded pictures show without a display flush, apart from the face, which had to be switched
    // on first.
    EXPECT_EQ(Screen(), before);
    for (uint32_t n : {5u, 6u, 70u}) EXPECT_EQ(AdvLayerNode(m_, n), nullptr) << n;
    SpriteNode* nb = AdvLayerNode(m_, 3);
    ASSERT_NE(nb, nullptr);
    EXPECT_EQ(nb->dwName, ADV_STRINGREF_SLOT | 2u);
    EXPECT_STREQ(nb->szName, "#800000FF");
    EXPECT_EQ(nb->dwColor, 0xFFFFFF00u);
    EXPECT_EQ(nb->nPos[0], 4);
    // l3 refers to the machine's own layer array, which the reset clears in place, so it now reads
    // the loaded values.
    EXPECT_EQ(l3.nUserValue, -7);
    EXPECT_EQ(l3.dwFlags, uint32_t(ADV_LAYER_FLAG_SHAKE | 0x4));
    EXPECT_EQ(l3.dwShakeStart, KivtimeGetTime());  // an endless shake starts again now
    ASSERT_EQ(AdvLayerTextList(m_, 3)->size(), 1u);
    EXPECT_EQ((*AdvLayerTextList(m_, 3))[0].text, "abc");
    EXPECT_EQ(m_->faces[0].dwLayer, 3u);
    EXPECT_EQ(m_->faces[0].nY, 6);
    KivSpriteGetInfo(nb->hSprite, &info);
    EXPECT_EQ(info.nPriority, AdvLayerPriority(m_, 3));
}

TEST_F(LayerTest, TextsAreDrawnAgainAfterALoadInTheirOwnFont) {
    SpriteNode* node = Put(0, "#FF000000", 0, 0, kWidth, kHeight, 1);
    AdvDisplayOpFlush(m_);
    const TagText text{1, 0, 0, 12, 0xFFFFFF, 0, 1, 1, "Ab"};
    KivFontSetType(int32_t(text.dwFontType));
    KivFontSetEffect(int32_t(text.dwFontEffect));
    KivFontSetFontSize(int32_t(text.dwFontSize));
    KivFontSetColor(text.dwColor1, text.dwColor2);
    // This call paints the text into the sprite, and AdvLayerTextAdd records it for the snapshot.
    // Both are needed: the pixels give the reference picture, and the record is what a load can
    // draw from.
    ASSERT_EQ(KivSpriteCreateTextEx(node->hSprite, text.text.c_str(), text.nX, text.nY, -1), 1);
    AdvLayerTextAdd(m_, 0, text);
    const std::vector<uint32_t> drawn = Screen();
    // The picture is black on a black screen, so any other pixel comes from the text. If nothing
    // had been drawn, the comparison after the load would prove nothing.
    ASSERT_NE(drawn, std::vector<uint32_t>(drawn.size(), K));
    // Another font is current when the snapshot comes back; it stays current.
    KivFontSetFontSize(30);
    KivFontSetColor(0x123456, 0x654321);
    const std::vector<uint8_t> block = SaveBlock(m_);
    AdvScriptReset(m_);
    ByteReader in(block);
    AdvGraphicLoad(m_, in);
    AdvSpriteNodeApplyAll();
    EXPECT_EQ(Screen(), drawn);
    EXPECT_EQ(KivFontGetFontSize(), 30);
    uint32_t c1 = 0, c2 = 0;
    KivFontGetColor(&c1, &c2);
    EXPECT_EQ(c1, 0x123456u);
    EXPECT_EQ(c2, 0x654321u);
}

// A picture from a file comes back no larger than the file's own: a block that says more is
// refused before anything is built.
TEST_F(LayerTest, BlockWithAPictureLargerThanItsFileIsRefused) {
    HostSetGameFolder(root_);
    std::vector<uint32_t> pixels(4 * 2, 0xFF102030);
    std::vector<uint8_t> png;
    ASSERT_TRUE(KivImageEncodePng(pixels.data(), 4, 2, &png));
    ASSERT_TRUE(testsupport::WriteBytes(root_ + "/PIC.png", png));
    // The size given matches the file's 4 by 2 pixels, so the undamaged block passes the parser
    // and the refusals below come from the changed byte alone.
    ASSERT_NE(Put(0, "PIC", 0, 0, 4, 2)->hSprite, 0u);
    const std::vector<uint8_t> good = SaveBlock(m_);
    ByteReader in(good);
    EXPECT_EQ(AdvGraphicParse(in, m_), nullptr);
    for (size_t at : {size_t(160), size_t(164)}) {  // the picture width, then its height
        std::vector<uint8_t> bad = good;
        // Numbers are stored low byte first, so adding one here turns a width of 4 into 5, or a
        // height of 2 into 3.
        bad[at] = uint8_t(bad[at] + 1);
        ByteReader r(bad);
        const char* reason = AdvGraphicParse(r, m_);
        EXPECT_STREQ(reason ? reason : "", "picture size") << at;
    }
}

// Each case changes one value in a copy of a good block. The parser has to report a reason instead
// of leaving the value for the load to act on.
TEST_F(LayerTest, BlockWithABadValueIsRefusedWhole) {
    SpriteNode* node = Put(0, "#FFFF0000", 0, 0, 8, 8);
    (void)node;
    AdvLayerTextAdd(m_, 0, TagText{1, 0, 0, 20, 0, 0, 0, 0, "x"});
    const std::vector<uint8_t> good = SaveBlock(m_);
    // Offsets in the block: 128 face bytes, then layer 0's name word and its fields.
    enum : size_t {
        FACE0 = 0,
        NAME = 128,
        WIDTH = 160,
        ANIME = 744,
        FLAGS = 748,
        SLOT0_KIND = 776,
        SLOT0_SOURCE = 780,
        // Past the start of the text list come a 4-byte word and the text's eight numeric fields,
        // 8 * 4 = 32 bytes, then the length. A change to the saved layout moves these offsets, and
        // the cases would then damage other fields.
        TEXT_LENGTH = 1288 + 4 + 32,
    };
    // Writes a word low byte first, as the block stores it: 300 becomes 2C 01 00 00.
    auto put = [](std::vector<uint8_t>* b, size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) (*b)[at + i] = uint8_t(v >> (8 * i));
    };
    struct Case {
        const char* what;
        size_t at;
        uint32_t value;
        uint32_t flags;  // also written at FLAGS when nonzero
    } cases[] = {
        {"face layer", FACE0, 200, 0},
        {"image name", NAME, 5, 0},  // no "File.dat" record 5
        {"picture size", WIDTH, 0, 0},
        {"picture past the sprite limit", WIDTH, 0x01000000, 0},  // x 8 rows: 2^27 pixels
        {"animation slot", ANIME, 129, 0},
        {"child layer", SLOT0_SOURCE, 200, ADV_LAYER_FLAG_OPS},
        {"text length", TEXT_LENGTH, 300, 0},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> bad = good;
        put(&bad, c.at, c.value);
        // A slot's source counts as a layer number when the slot is a child link and the layer has
        // operations. This case therefore sets the flag and the slot's kind along with the bad
        // source.
        if (c.flags) {
            put(&bad, FLAGS, c.flags);
            put(&bad, SLOT0_KIND, ADV_LAYER_OP_CHILD);
        }
        ByteReader in(bad);
        const char* reason = AdvGraphicParse(in, m_);
        EXPECT_TRUE(reason != nullptr) << c.what;
    }
    std::vector<std::string> log = Texts("0");
    EXPECT_NE(std::find(log.begin(), log.end(), "error layerEx over string count=0"), log.end());
    // Cut short anywhere: the reader reports it.
    for (size_t size : {size_t(64), size_t(400), good.size() - 1}) {
        ByteReader in(good.data(), size);
        EXPECT_TRUE(AdvGraphicParse(in, m_) != nullptr || !in.ok()) << size;
    }
    // Nothing was touched.
    EXPECT_NE(AdvLayerNode(m_, 0), nullptr);
}

}  // namespace
