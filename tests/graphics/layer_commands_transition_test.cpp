// The layer transition, image-operation and pixel commands on a live machine: staging and what
// the screen shows over time, the operation slots and their replay, paint and pixels, filters,
// child links, and a snapshot that brings every kind of operation back.
#include "graphics/layer_commands_transition.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "graphics/layer_commands_attr.h"
#include "layer_commands_fixture.h"
#include "save/save_buffer.h"
#include "save/snapshot.h"

namespace {

constexpr uint32_t R = 0xFFFF0000, G = 0xFF00FF00, B = 0xFF0000FF, K = 0xFF000000;

class LayerTransitionTest : public LayerCommandsTest {
  protected:
    void SetUp() override {
        LayerCommandsTest::SetUp();
        std::vector<uint32_t> white(4 * 2, 0xFFFFFFFFu);
        std::string error;
        ASSERT_TRUE(KivImageWritePng(root_ + "/WHITE.png", white.data(), 4, 2, &error)) << error;
        // A 2 x 1 alpha mask: grey 0x80, then black.
        WriteTga("MASK.tga", 2, {0xFF808080u, 0xFF000000u});
    }

    // An uncompressed 32-bit TGA of one row.
    void WriteTga(const std::string& name, uint16_t width, const std::vector<uint32_t>& pixels) {
        std::vector<uint8_t> bytes(18, 0);
        bytes[2] = 2;
        bytes[12] = uint8_t(width), bytes[13] = uint8_t(width >> 8);
        bytes[14] = 1;
        bytes[16] = 32;
        for (uint32_t p : pixels)
            for (int i = 0; i < 4; ++i) bytes.push_back(uint8_t(p >> (8 * i)));
        ASSERT_TRUE(HostFileWriteAll((root_ + "/" + name).c_str(), bytes.data(), bytes.size()));
    }

    // The sprite's own pixel (not the screen's).
    uint32_t SpritePixel(uint32_t layer, int32_t x, int32_t y) {
        return KivGetPixel(Node(layer)->hSprite, x, y);
    }
};

// ---------------------------------------------------------------------------------------------
// Transitions

TEST_F(LayerTransitionTest, TransitionFromTheKeptPictureTakesItsOwnTimeUnderRunNoWait) {
    const uint32_t red = Slot(1, "#FFFF0000"), blue = Slot(2, "#FF0000FF");
    Show(3, red);
    Frame(1);
    Trace();
    ASSERT_EQ(Call(AdvCmdSpCopyImage, {3}), 1);
    ASSERT_EQ(Call(AdvCmdSpSetEx, {blue, 3, 0, 0, 0}), 1);
    ASSERT_EQ(Call(AdvCmdSpTransition, {3, 1, 500}), 1);
    EXPECT_EQ(Texts("10"), (std::vector<std::string>{"sp_copy_image 3",
                                                      "sp_set_ex  #FF0000FF, 3, 0, 0, 0",
                                                      "sp_transition 3, 1, 500"}));
    EXPECT_EQ(Pixel(5, 5), R);  // nothing changes before the flush
    RunForceFlag = 1;           // run_no_wait
    AdvDisplayOpFlush(m_);
    EXPECT_EQ(Pixel(5, 5), R);
    Frame(16);  // 250 ms later
    EXPECT_EQ(Pixel(5, 5), 0xFF800080u);
    Frame(31);  // 500 ms
    EXPECT_EQ(Pixel(5, 5), B);
    EXPECT_EQ(m_->layers[3].nTransState, uint32_t(ADV_TRANS_NONE));
    EXPECT_EQ(KivSpriteCount(), 1u);  // the kept picture went with the transition
}

TEST_F(LayerTransitionTest, TransitionWhileAnInputBitIsSetShowsTheNewPictureAtOnce) {
    const uint32_t red = Slot(1, "#FFFF0000"), blue = Slot(2, "#FF0000FF");
    Show(3, red);
    ASSERT_EQ(Call(AdvCmdSpCopyImage, {3}), 1);
    ASSERT_EQ(Call(AdvCmdSpSetEx, {blue, 3, 0, 0, 0}), 1);
    Drain();
    Trace();
    m_->bSkipSwitch = 1;
    ASSERT_EQ(Call(AdvCmdSpTransition, {3, 1, 500}), 1);
    m_->bSkipSwitch = 0;
    EXPECT_EQ(Texts("10"), std::vector<std::string>{"[skip]sp_transition 3, 1, 500"});
    EXPECT_EQ(KivSpriteCount(), 1u);  // the kept picture is released at once
    EXPECT_EQ(m_->layers[3].bCopied, 0u);
    std::vector<DisplayOp> ops = Drain();
    ASSERT_EQ(ops.size(), 1u);
    ExpectOp(ops[0], ADV_DISPLAY_SET, 3);
}

TEST_F(LayerTransitionTest, TransitionRefusalsAndTypes) {
    // An empty layer: nothing, silently; a bad layer: the range message.
    EXPECT_EQ(Call(AdvCmdSpTransition, {4, 1, 500}), 1);
    EXPECT_EQ(Call(AdvCmdSpClsTransition, {4, 1, 500}), 1);
    EXPECT_EQ(Call(AdvCmdSpTransition, {128, 1, 500}), 0);
    EXPECT_EQ(Call(AdvCmdSpCopyImage, {uint32_t(-1)}), 0);
    EXPECT_TRUE(Texts("10").empty());
    EXPECT_EQ(Queued(), 0u);
    // Types 2..100 are KIV's kinds; others are taken as 0.
    const uint32_t red = Slot(1, "#FFFF0000");
    for (auto [type, want] : {std::pair{5u, 5u}, {100u, 100u}, {101u, 0u}, {uint32_t(-1), 0u}}) {
        Show(3, red);
        ASSERT_EQ(Call(AdvCmdSpTransition, {3, type, 100}), 1);
        EXPECT_EQ(m_->layers[3].nTransType, want) << type;
        Drain();
    }
}

TEST_F(LayerTransitionTest, ClearingTransitionStagesOnceAndReleasesWhileSkipping) {
    const uint32_t red = Slot(1, "#FFFF0000");
    Show(3, red);
    Trace();
    ASSERT_EQ(Call(AdvCmdSpClsTransition, {3, 0, 300}), 1);
    EXPECT_EQ(m_->layers[3].nTransState, uint32_t(ADV_TRANS_CLEAR));
    ASSERT_EQ(Call(AdvCmdSpClsTransition, {3, 0, 300}), 1);  // already clearing: silent
    EXPECT_EQ(Texts("10"), std::vector<std::string>{"sp_cls_transition  3, 0, 300"});
    std::vector<DisplayOp> ops = Drain();
    ASSERT_EQ(ops.size(), 1u);
    ExpectOp(ops[0], ADV_DISPLAY_CLEAR_TRANSITION, 3);
    AdvLayerReleaseNow(m_, 3);

    Show(3, red);
    Trace();
    m_->bSceneSkip = 1;
    ASSERT_EQ(Call(AdvCmdSpClsTransition, {3, 0, 300}), 1);
    m_->bSceneSkip = 0;
    EXPECT_EQ(Node(3), nullptr);
    EXPECT_EQ(Texts("10"), std::vector<std::string>{"sp_cls_transition  3, 0, 300"});
}

TEST_F(LayerTransitionTest, SetTransitionLoadsCentresAndStages) {
    // An 8 x 4 picture at (10, 4) in additive mode, with two recorded slots: an operation and a
    // child link.
    Show(2, Slot(1, "IMG"), 10, 4);
    SpriteNode* node = Node(2);
    const KivHandle old = node->hSprite;
    KivSpriteSetRenderMode(old, KIV_RENDER_ADD);
    GraphicLayer& layer = m_->layers[2];
    layer.dwFlags |= ADV_LAYER_FLAG_OPS;
    layer.op[0].dwKind = ADV_LAYER_OP_COPY_FILE;
    layer.op[1].dwKind = ADV_LAYER_OP_CHILD;
    layer.dwMovieParam = 7;
    Trace();
    ASSERT_EQ(Call(AdvCmdSpSetTransition, {Slot(2, "SMALL"), 2, 1, 400}), 1);
    EXPECT_EQ(Texts("10"), std::vector<std::string>{"sp_set_transition  SMALL, 2, 1, 400"});
    EXPECT_EQ(layer.op[0].dwKind, 0u);
    EXPECT_EQ(layer.op[1].dwKind, uint32_t(ADV_LAYER_OP_CHILD));
    EXPECT_EQ(layer.dwMovieParam, 0u);
    EXPECT_EQ(layer.hTransFrom, old);
    EXPECT_EQ(layer.hTransTo, node->hSprite);
    EXPECT_EQ(layer.bCopied, 1u);
    EXPECT_EQ(layer.nTransState, uint32_t(ADV_TRANS_IMAGE));
    EXPECT_EQ(layer.nTransTime, 400u);
    KivSpriteInfo info;
    KivSpriteGetInfo(node->hSprite, &info);
    EXPECT_EQ(info.nPriority, AdvLayerPriority(m_, 2));
    EXPECT_EQ(info.nRenderMode, KIV_RENDER_ADD);
    // 2 x 2 on 8 x 4: dx = (2 - 8) >> 1, dy = (2 - 4) >> 1.
    EXPECT_EQ(node->nPos[0], 13);
    EXPECT_EQ(node->nPos[1], 5);
    EXPECT_EQ(node->fPos[0], 13.0f);
    EXPECT_STREQ(node->szName, "SMALL");
    std::vector<DisplayOp> ops = Drain();
    ASSERT_EQ(ops.size(), 1u);  // the old picture belongs to the transition
    ExpectOp(ops[0], ADV_DISPLAY_TRANSITION, 2);
}

TEST_F(LayerTransitionTest, SetTransitionWithoutEffectsReleasesTheOldPictureAtTheFlush) {
    Show(2, Slot(1, "IMG"));
    const KivHandle old = Node(2)->hSprite;
    KivEffectEnable(0);
    ASSERT_EQ(Call(AdvCmdSpSetTransition, {Slot(2, "SMALL"), 2, 1, 400}), 1);
    KivEffectEnable(1);
    EXPECT_EQ(m_->layers[2].nTransState, uint32_t(ADV_TRANS_NONE));
    EXPECT_EQ(m_->layers[2].bCopied, 0u);
    EXPECT_EQ(m_->layers[2].hTransFrom, 0u);
    KivSpriteInfo info;
    EXPECT_EQ(KivSpriteGetInfo(old, &info), 1);  // still on the screen until the flush
    std::vector<DisplayOp> ops = Drain();
    ASSERT_EQ(ops.size(), 2u);
    ExpectOp(ops[0], ADV_DISPLAY_RELEASE, old);
    ExpectOp(ops[1], ADV_DISPLAY_SET, 2);

    // Refusals: an empty layer, a name that loads nowhere.
    EXPECT_EQ(Call(AdvCmdSpSetTransition, {Slot(3, "SMALL"), 9, 1, 400}), 0);
    EXPECT_TRUE(Has(Texts("0"), "sprite transition error : no image [9]"));
    EXPECT_EQ(Call(AdvCmdSpSetTransition, {ADV_STRINGREF_EMPTY, 9, 1, 400}), 1);
    EXPECT_EQ(Call(AdvCmdSpSetTransition, {Slot(3, "NOWHERE"), 2, 1, 400}), 0);
    EXPECT_NE(m_->layers[2].hTransFrom, 0u);  // the old picture stays held
}

// ---------------------------------------------------------------------------------------------
// Image operations

TEST_F(LayerTransitionTest, OperationsRecordTheirSlotAndApplyAtOnce) {
    Show(0, Slot(1, "#FF000000"));  // a black screen-sized picture
    Show(1, Slot(2, "IMG"));
    const uint32_t white = Slot(3, "WHITE");
    Trace();
    // Copy from a file into slot 3, then a mix reusing slot 3: the slot keeps the mix.
    ASSERT_EQ(Call(AdvCmdSpBitbltFile, {0, 1, 1, 2, 2, white, 0, 0, 3}), 1);
    EXPECT_EQ(SpritePixel(0, 1, 1), 0xFFFFFFFFu);
    EXPECT_EQ(SpritePixel(0, 3, 3), K);
    ASSERT_EQ(Call(AdvCmdSpMixFileToSprite, {0, 4, 0, 8, 4, Slot(4, "IMG"), 0, 0, 3}), 1);
    EXPECT_EQ(SpritePixel(0, 4, 0), R);
    EXPECT_EQ(SpritePixel(0, 11, 0), B);
    const GraphicLayerOp& op = m_->layers[0].op[3];
    EXPECT_EQ(op.dwKind, uint32_t(ADV_LAYER_OP_MIX_FILE));
    EXPECT_EQ(op.dwSource, ADV_STRINGREF_SLOT | 4u);
    EXPECT_STREQ(op.szName, "IMG");
    EXPECT_EQ(op.nDstX, 4);
    EXPECT_EQ(op.nWidth, 8);
    EXPECT_NE(m_->layers[0].dwFlags & ADV_LAYER_FLAG_OPS, 0u);
    // A copy from another layer.
    ASSERT_EQ(Call(AdvCmdSpBitblt, {0, 20, 0, 4, 1, 1, 4, 0, 5}), 1);
    EXPECT_EQ(SpritePixel(0, 20, 0), B);
    EXPECT_EQ(m_->layers[0].op[5].dwSource, 1u);
    // A mask from "MASK.tga": half alpha, then none.
    ASSERT_EQ(Call(AdvCmdSpSetMask, {0, 20, 0, 2, 1, Slot(5, "MASK"), 0, 0, 6}), 1);
    EXPECT_EQ(SpritePixel(0, 20, 0), 0x800000FFu);
    EXPECT_EQ(SpritePixel(0, 21, 0), 0x000000FFu);
    const std::string slot = std::to_string(ADV_STRINGREF_SLOT | 4u);
    EXPECT_EQ(Texts("10"),
              (std::vector<std::string>{
                  "sp_bitblt_file 0, 1, 1, 2, 2, " + std::to_string(white) + ", 0, 0, 3",
                  "sp_mix_file_to_sprite 0, 4, 0, 8, 4, " + slot + ", 0, 0, 3",
                  "sp_bitblt 0, 20, 0, 4, 1, 1, 4, 0, 5",
                  "sp_set_mask 0, 20, 0, 2, 1, " + std::to_string(ADV_STRINGREF_SLOT | 5u) +
                      ", 0, 0, 6",
              }));
}

TEST_F(LayerTransitionTest, OperationRefusalsAndWhatTheyAnswer) {
    Show(0, Slot(1, "#FF000000"));
    const uint32_t img = Slot(2, "IMG");
    struct Case {
        const char* what;
        AdvCommandHandler handler;
        std::vector<uint32_t> args;
        int want;
        bool ranged;  // the range message is logged
    } cases[] = {
        {"bad layer", AdvCmdSpBitbltFile, {128, 0, 0, 1, 1, img, 0, 0, 0}, 0, true},
        {"bad slot", AdvCmdSpMixFileToSprite, {0, 0, 0, 1, 1, img, 0, 0, 8}, 0, true},
        {"bad source layer", AdvCmdSpBitblt, {0, 0, 0, 1, 1, 200, 0, 0, 0}, 0, true},
        {"bad blur source", AdvCmdSpBoxblur, {0, uint32_t(-1), 1, 1, 1, 0}, 0, true},
        {"no image name", AdvCmdSpSetMask, {0, 0, 0, 1, 1, ADV_STRINGREF_EMPTY, 0, 0, 0}, 1, false},
        {"layer without a node", AdvCmdSpBitbltFile, {9, 0, 0, 1, 1, img, 0, 0, 0}, 1, false},
        {"source without a node", AdvCmdSpBitblt, {0, 0, 0, 1, 1, 9, 0, 0, 0}, 1, false},
        {"mix of a missing file", AdvCmdSpMixFileToSprite, {0, 0, 0, 1, 1, Slot(3, "NONE"), 0, 0, 1},
         0, false},
        {"mask of a missing file", AdvCmdSpSetMask, {0, 0, 0, 1, 1, img, 0, 0, 2}, 0, false},
        {"copy of a missing file", AdvCmdSpBitbltFile, {0, 0, 0, 1, 1, Slot(3, "NONE"), 0, 0, 3},
         1, false},
    };
    for (const Case& c : cases) {
        Trace();
        EXPECT_EQ(Call(c.handler, c.args), c.want) << c.what;
        const std::vector<std::string> log = Texts("0");
        const bool ranged = !log.empty() && log[0].find("no = ") != std::string::npos;
        EXPECT_EQ(ranged, c.ranged) << c.what;
    }
    // Only the attempts that got past the checks hold their slots.
    EXPECT_EQ(m_->layers[0].op[0].dwKind, 0u);
    EXPECT_EQ(m_->layers[0].op[1].dwKind, uint32_t(ADV_LAYER_OP_MIX_FILE));
    EXPECT_EQ(m_->layers[0].op[3].dwKind, uint32_t(ADV_LAYER_OP_COPY_FILE));
}

TEST_F(LayerTransitionTest, AnOperationReplacesAChildLinkInItsSlot) {
    Show(0, Slot(1, "#FF000000"));
    Show(1, Slot(2, "IMG"));
    ASSERT_EQ(Call(AdvCmdSpSetChild, {0, 1, 0, 0, 2}), 1);
    ASSERT_EQ(Call(AdvCmdSpBitbltFile, {0, 0, 0, 1, 1, Slot(3, "WHITE"), 0, 0, 2}), 1);
    // The follow would otherwise take the file's name for a child layer.
    EXPECT_EQ(m_->layers[0].op[2].dwKind, uint32_t(ADV_LAYER_OP_COPY_FILE));
    EXPECT_EQ(AdvLayerIsChild(m_, Node(1)), 0);
}

TEST_F(LayerTransitionTest, BoxBlurRecordsBothLayersAndIsOnlyRecordedWhileSkipping) {
    Show(0, Slot(1, "#FF000000"));
    Show(1, Slot(2, "IMG"));
    Trace();
    ASSERT_EQ(Call(AdvCmdSpBoxblur, {0, 1, 1, 0, 1, 4}), 1);
    EXPECT_EQ(Texts("10"), std::vector<std::string>{"sp_boxblur  0, 1, 1, 0, 1"});
    const GraphicLayerOp& op = m_->layers[0].op[4];
    EXPECT_EQ(op.dwKind, uint32_t(ADV_LAYER_OP_BOX_BLUR));
    EXPECT_EQ(op.dwSource, 1u);
    EXPECT_EQ(op.nDstX, 0);
    EXPECT_EQ(op.nDstY, 1);
    EXPECT_EQ(op.nSrcX, 0);
    EXPECT_EQ(op.nSrcY, 1);
    // IMG blurred across by 1 into layer 0's top-left 8 x 4: the pixels at the colour border mix.
    EXPECT_EQ(SpritePixel(0, 0, 0), R);
    EXPECT_EQ(SpritePixel(0, 3, 0), 0xFFAA0055u);
    EXPECT_EQ(SpritePixel(0, 8, 0), K);  // outside the common area

    m_->bSceneSkip = 1;
    ASSERT_EQ(Call(AdvCmdSpBoxblur, {1, 1, 2, 2, 1, 5}), 1);
    m_->bSceneSkip = 0;
    EXPECT_TRUE(Texts("10").empty());
    EXPECT_EQ(m_->layers[1].op[5].dwKind, uint32_t(ADV_LAYER_OP_BOX_BLUR));
    EXPECT_EQ(SpritePixel(1, 3, 0), R);
}

// ---------------------------------------------------------------------------------------------
// Paint and pixels

TEST_F(LayerTransitionTest, PaintFillsTheRectangleOrTheWholePictureAndDropsTheTexts) {
    Show(2, Slot(1, "IMG"));
    AdvLayerTextAdd(m_, 2, TagText{1, 0, 0, 20, 0, 0, 0, 0, "x"});
    Trace();
    ASSERT_EQ(Call(AdvCmdSpPaint, {2, Slot(2, "#FF00FF00"), 0, 0, 0, 0}), 1);
    ASSERT_EQ(Call(AdvCmdSpGetPixel, {2, 3, 3}), 1);
    EXPECT_EQ(uint32_t(Result()), G);
    EXPECT_EQ(SpritePixel(2, 7, 0), G);
    EXPECT_TRUE(AdvLayerTextList(m_, 2)->empty());
    // {x, y, width, height}; an empty name paints clear.
    ASSERT_EQ(Call(AdvCmdSpPaint, {2, ADV_STRINGREF_EMPTY, 1, 1, 2, 1}), 1);
    EXPECT_EQ(SpritePixel(2, 1, 1), 0u);
    EXPECT_EQ(SpritePixel(2, 2, 1), 0u);
    EXPECT_EQ(SpritePixel(2, 3, 1), G);
    EXPECT_EQ(SpritePixel(2, 1, 2), G);
    EXPECT_EQ(Call(AdvCmdSpPaint, {9, Slot(2, "#FF00FF00"), 0, 0, 0, 0}), 1);  // no node
    EXPECT_EQ(Texts("10"), (std::vector<std::string>{"sp_paint 2, 0xFF00FF00, 0, 0, 0, 0",
                                                      "sp_get_pixel  2, 3, 3",
                                                      "sp_paint 2, 0x00000000, 1, 1, 2, 1",
                                                      "sp_paint 9, 0xFF00FF00, 0, 0, 0, 0"}));
}

TEST_F(LayerTransitionTest, PixelsAreReadAndWrittenOnLayersWithAPicture) {
    Show(2, Slot(1, "IMG"));
    Trace();
    ASSERT_EQ(Call(AdvCmdSpSetPixel, {2, 1, 2, 0x12345678}), 1);
    ASSERT_EQ(Call(AdvCmdSpGetPixel, {2, 1, 2}), 1);
    EXPECT_EQ(Result(), 0x12345678);
    ASSERT_EQ(Call(AdvCmdSpGetPixel, {2, 100, 2}), 1);  // outside the picture
    EXPECT_EQ(Result(), 0);
    EXPECT_EQ(Texts("10"), (std::vector<std::string>{"sp_set_pixel  2, 1, 2, (hex)12345678",
                                                      "sp_get_pixel  2, 1, 2",
                                                      "sp_get_pixel  2, 100, 2"}));
    // An empty layer, and layer -1, which has no node either.
    EXPECT_EQ(Call(AdvCmdSpGetPixel, {5, 1, 2}), 0);
    EXPECT_EQ(Result(), 0);
    EXPECT_EQ(Call(AdvCmdSpGetPixel, {uint32_t(-1), 1, 2}), 0);
    EXPECT_EQ(Call(AdvCmdSpSetPixel, {5, 1, 2, 0xABCDEF}), 0);
    EXPECT_EQ(Call(AdvCmdSpSetPixel, {128, 1, 2, 0}), 0);
    EXPECT_EQ(Texts("0"), (std::vector<std::string>{
                              "error, sp_get_pixel  5, 1, 2",
                              "error, sp_get_pixel  -1, 1, 2",
                              "error, sp_set_pixel  5, 1, 2, (hex)00ABCDEF",
                              Str(u8"graph error : 範囲外の値を指定しています。no = 128"),
                          }));
    // While a skip runs: 0, without a trace, and the picture stays.
    m_->bSceneSkip = 1;
    EXPECT_EQ(Call(AdvCmdSpGetPixel, {2, 1, 2}), 1);
    EXPECT_EQ(Result(), 0);
    EXPECT_EQ(Call(AdvCmdSpSetPixel, {2, 1, 2, 0}), 1);
    EXPECT_EQ(Call(AdvCmdSpGetPixel, {5, 1, 2}), 1);
    m_->bSceneSkip = 0;
    EXPECT_EQ(SpritePixel(2, 1, 2), 0x12345678u);
    EXPECT_TRUE(Texts("10").empty());
}

TEST_F(LayerTransitionTest, FillAlphaSetsEveryPixelsAlpha) {
    Show(2, Slot(1, "IMG"));
    ASSERT_EQ(Call(AdvCmdSpFillAlpha, {2, 0x140}), 1);  // the low byte
    for (int32_t y = 0; y < 4; ++y)
        for (int32_t x = 0; x < 8; ++x)
            ASSERT_EQ(SpritePixel(2, x, y), x < 4 ? 0x40FF0000u : 0x400000FFu) << x << "," << y;
    EXPECT_EQ(Call(AdvCmdSpFillAlpha, {9, 0}), 1);
    EXPECT_EQ(Call(AdvCmdSpFillAlpha, {uint32_t(-1), 0}), 0);
}

// ---------------------------------------------------------------------------------------------
// Filters, render mode, child links

TEST_F(LayerTransitionTest, FilterIsRecordedPerLayerAndZeroClearsOnlyTheFilters) {
    Show(1, Slot(1, "IMG"));
    Show(2, Slot(2, "SMALL"));
    Trace();
    ASSERT_EQ(Call(AdvCmdSetFilter, {uint32_t(-1), 2}), 1);
    ASSERT_EQ(Call(AdvCmdSetFilter, {1, 13}), 1);
    ASSERT_EQ(Call(AdvCmdSetFilter, {9, 5}), 1);  // no node: the trace only
    EXPECT_EQ(m_->layers[1].dwFlags, (1u << 2) | (1u << 13));
    EXPECT_EQ(m_->layers[2].dwFlags, 1u << 2);
    EXPECT_EQ(m_->layers[9].dwFlags, 0u);
    m_->layers[1].dwFlags |= ADV_LAYER_FLAG_OPS | ADV_LAYER_FLAG_LOCK;
    ASSERT_EQ(Call(AdvCmdSetFilter, {1, 0}), 1);
    EXPECT_EQ(m_->layers[1].dwFlags, uint32_t(ADV_LAYER_FLAG_OPS | ADV_LAYER_FLAG_LOCK));
    ASSERT_EQ(Call(AdvCmdSetFilter, {2, 14}), 1);  // outside the table: as 0
    EXPECT_EQ(m_->layers[2].dwFlags, 0u);
    EXPECT_EQ(Call(AdvCmdSetFilter, {uint32_t(-2), 1}), 0);
    EXPECT_EQ(Texts("10"), (std::vector<std::string>{"set_filter  -1, 2", "set_filter  1, 13",
                                                      "set_filter  9, 5", "set_filter  1, 0",
                                                      "set_filter  2, 14"}));
    // While skipping the flag is recorded but the sprite keeps its sampling.
    m_->bSceneSkip = 1;
    ASSERT_EQ(Call(AdvCmdSetFilter, {2, 2}), 1);
    m_->bSceneSkip = 0;
    EXPECT_EQ(m_->layers[2].dwFlags, 1u << 2);
}

TEST_F(LayerTransitionTest, FilterChangesHowAScaledLayerIsDrawn) {
    // Red | blue, 8 x 4, drawn at twice its size: nearest keeps the border hard.
    Show(1, Slot(1, "IMG"), 8, 4);
    Node(1)->fScale = 2.0f;
    Frame(1);
    const uint32_t hard = Pixel(11, 6);
    EXPECT_EQ(hard, R);
    ASSERT_EQ(Call(AdvCmdSetFilter, {1, 2}), 1);
    Frame(2);
    const uint32_t soft = Pixel(11, 6);
    EXPECT_NE(soft, R);
    EXPECT_GT(soft & 0xFF, 0u);  // some blue mixed in
}

TEST_F(LayerTransitionTest, RenderModeGoesToTheSpriteOnly) {
    Show(1, Slot(1, "IMG"));
    ASSERT_EQ(Call(AdvCmdSpSetRenderMode, {1, 1}), 1);
    KivSpriteInfo info;
    KivSpriteGetInfo(Node(1)->hSprite, &info);
    EXPECT_EQ(info.nRenderMode, KIV_RENDER_ADD);
    EXPECT_EQ(Call(AdvCmdSpSetRenderMode, {9, 1}), 1);
    EXPECT_EQ(Call(AdvCmdSpSetRenderMode, {128, 1}), 0);
}

TEST_F(LayerTransitionTest, ChildLinksAndTheLastUnlink) {
    Show(0, Slot(1, "IMG"), 2, 3);
    Show(1, Slot(2, "SMALL"));
    Node(1)->dwColor = 0x80FFFFFF;
    Trace();
    ASSERT_EQ(Call(AdvCmdSpSetChild, {0, 1, 5, 6, 7}), 1);
    EXPECT_EQ(Texts("10"), std::vector<std::string>{"sp_set_child 0, 1, 5, 6, 7"});
    const GraphicLayerOp& op = m_->layers[0].op[7];
    EXPECT_EQ(op.dwKind, uint32_t(ADV_LAYER_OP_CHILD));
    EXPECT_EQ(op.dwSource, 1u);
    EXPECT_EQ(Node(1)->nPosOffset[0], 5);
    EXPECT_EQ(Node(1)->nColorOffset[ADV_COLOR_A], 0x80 - 255);
    EXPECT_NE(m_->layers[0].dwFlags & ADV_LAYER_FLAG_OPS, 0u);
    Frame(1);
    EXPECT_EQ(Node(1)->nPos[0], 2);  // follows the parent, at its offset
    EXPECT_EQ(Pixel(7, 9), 0xFF008000u);  // green at the alpha the link kept, over black
    // A second link, then unlinking both: the flag goes with the last.
    ASSERT_EQ(Call(AdvCmdSpSetChild, {0, 1, 0, 0, 0}), 1);
    ASSERT_EQ(Call(AdvCmdSpSetChild, {0, uint32_t(-1), 0, 0, 7}), 1);
    EXPECT_NE(m_->layers[0].dwFlags & ADV_LAYER_FLAG_OPS, 0u);
    ASSERT_EQ(Call(AdvCmdSpSetChild, {0, uint32_t(-1), 0, 0, 0}), 1);
    EXPECT_EQ(m_->layers[0].dwFlags & ADV_LAYER_FLAG_OPS, 0u);
    EXPECT_EQ(m_->layers[0].op[0].dwSource, ADV_LAYER_NONE);
    // Refusals: the range message for a bad parent, child or slot; an empty parent does nothing.
    Trace();
    EXPECT_EQ(Call(AdvCmdSpSetChild, {128, 1, 0, 0, 0}), 0);
    EXPECT_EQ(Call(AdvCmdSpSetChild, {0, 128, 0, 0, 0}), 0);
    EXPECT_EQ(Call(AdvCmdSpSetChild, {0, 1, 0, 0, 8}), 0);
    EXPECT_EQ(Texts("0").size(), 3u);
    EXPECT_EQ(Call(AdvCmdSpSetChild, {9, 1, 0, 0, 0}), 1);
    EXPECT_EQ(m_->layers[9].dwFlags, 0u);
}

// ---------------------------------------------------------------------------------------------
// A snapshot brings the operations, filters and links back

class LayerTransitionSnapshotTest : public LayerTransitionTest {
  protected:
    void SetUp() override {
        LayerTransitionTest::SetUp();
        ASSERT_EQ(AdvSaveBufferInit(&m_->save, kWidth, kHeight), 1);
        AdvSaveBufferReset(&m_->save);
        m_->runner.dwCodeSize = 0x1000;
        m_->runner.dwCodeBase = ADV_CODE_BASE;
    }
};

TEST_F(LayerTransitionSnapshotTest, OperationsFiltersAndLinksComeBackToTheSameScreen) {
    // Layer 0: black behind everything, with a copy from layer 1 above it; layers come back in
    // order, so that copy finds its source still empty and is lost.
    Show(0, Slot(1, "#FF000000"));
    Show(1, Slot(2, "IMG"), 0, 8);
    ASSERT_EQ(Call(AdvCmdSpBitblt, {0, 0, 0, 4, 4, 1, 0, 0, 0}), 1);
    // Layer 2: black 16 x 8 at (16, 0): a copy from layer 1 (lower: it comes back), a copy from
    // a file in slot 0 overwritten by a mix in the same slot, a mask, and set_filter 0.
    ASSERT_EQ(Call(AdvCmdSpCreate, {2, Slot(3, "#FF000000"), 16, 0, 16, 8}), 1);
    ASSERT_EQ(Call(AdvCmdSpBitblt, {2, 0, 0, 4, 2, 1, 2, 0, 1}), 1);
    ASSERT_EQ(Call(AdvCmdSpBitbltFile, {2, 4, 4, 4, 2, Slot(4, "WHITE"), 0, 0, 0}), 1);
    ASSERT_EQ(Call(AdvCmdSpMixFileToSprite, {2, 8, 4, 8, 4, Slot(5, "IMG"), 0, 0, 0}), 1);
    ASSERT_EQ(Call(AdvCmdSpSetMask, {2, 8, 4, 2, 1, Slot(6, "MASK"), 0, 0, 2}), 1);
    ASSERT_EQ(Call(AdvCmdSetFilter, {2, 0}), 1);
    // Layer 3: IMG scaled by 1.5 and drawn bilinear; layer 4 its child.
    Show(3, Slot(7, "IMG"), 4, 10);
    ASSERT_EQ(Call(AdvCmdSpSetScale, {3, 150}), 1);
    ASSERT_EQ(Call(AdvCmdSetFilter, {3, 2}), 1);
    Show(4, Slot(8, "SMALL"), 30, 0);
    ASSERT_EQ(Call(AdvCmdSpSetChild, {3, 4, 1, 1, 6}), 1);
    // Layer 5: black 8 x 4 at (8, 0), blurred from layer 1.
    ASSERT_EQ(Call(AdvCmdSpCreate, {5, Slot(9, "#FF000000"), 8, 0, 8, 4}), 1);
    ASSERT_EQ(Call(AdvCmdSpBoxblur, {5, 1, 1, 0, 1, 0}), 1);
    AdvDisplayOpFlush(m_);
    Frame(1);
    const std::vector<uint32_t> before = Screen();
    auto at = [](int32_t x, int32_t y) { return size_t(y) * kWidth + size_t(x); };
    ASSERT_EQ(before[at(0, 0)], R);        // the copy on layer 0
    ASSERT_EQ(before[at(20, 4)], 0xFFFFFFFFu);  // the copy the mix replaced in its slot
    ASSERT_EQ(before[at(11, 0)], 0xFFAA0055u);  // the blur

    ASSERT_EQ(AdvSavePointTake(m_, 0x40), 1);
    ASSERT_EQ(AdvSavePointRestore(m_), 1) << testsupport::TraceTexts(Trace(), "0").back();
    AdvDisplayOpFlush(m_);
    Frame(2);
    std::vector<uint32_t> expected = before;
    for (int32_t y = 0; y < 4; ++y)
        for (int32_t x = 0; x < 4; ++x) expected[at(x, y)] = K;
    for (int32_t y = 4; y < 6; ++y)
        for (int32_t x = 20; x < 24; ++x) expected[at(x, y)] = K;
    EXPECT_EQ(Screen(), expected);
    EXPECT_EQ(m_->layers[2].op[0].dwKind, uint32_t(ADV_LAYER_OP_MIX_FILE));
    EXPECT_EQ(m_->layers[3].dwFlags & ADV_LAYER_FLAG_FILTERS, 1u << 2);
    EXPECT_EQ(AdvLayerIsChild(m_, Node(4)), 1);
}

}  // namespace
