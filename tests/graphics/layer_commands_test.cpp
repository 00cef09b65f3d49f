// The layer image commands on a live machine: what each puts on its layer and node, what it
// queues for the next flush, its trace, and its refusals.
#include "graphics/layer_commands.h"

#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "core/adv_bytes.h"
#include "core/adv_tables.h"
#include "layer_commands_fixture.h"
#include "platform/host/host.h"

using testsupport::U8;

namespace {

// ---------------------------------------------------------------------------------------------
// Shared conventions

TEST_F(LayerCommandsTest, LayerOutsideTheRangeIsRefusedWithTheRangeMessage) {
    // The cases share one name in slot 0. It names a picture that exists, so a refusal can only
    // come from the number under test.
    const uint32_t name = Slot(0, "IMG");
    struct Case {
        const char* command;
        AdvCommandHandler handler;
        std::vector<uint32_t> args;
        int32_t layer;
    };
    // The last field is the number the message must show. For sp_cls the test uses -2, since -1
    // there means all layers. For the faces it may be the entry number (8 is too high), and an
    // entry that was never set up reports -1 as its layer.
    const std::vector<Case> cases = {
        {"sp_set", AdvCmdSpSet, {name, 128, 10, 0}, 128},
        {"sp_set_ex", AdvCmdSpSetEx, {name, uint32_t(-3), 0, 0, 0}, -3},
        {"sp_cls", AdvCmdSpCls, {uint32_t(-2)}, -2},
        {"sp_cls_ex", AdvCmdSpClsEx, {128, 4}, 128},
        {"sp_create", AdvCmdSpCreate, {200, name, 0, 0, 4, 4}, 200},
        {"sp_anime_clear", AdvCmdSpAnimeClear, {128}, 128},
        {"sp_load", AdvCmdSpLoad, {name, 128, 1}, 128},
        {"sp_load_wait", AdvCmdSpLoadWait, {uint32_t(-1)}, -1},
        {"sp_draw", AdvCmdSpDraw, {128}, 128},
        {"sp_show", AdvCmdSpShow, {128}, 128},
        {"sp_hide", AdvCmdSpHide, {uint32_t(-1)}, -1},
        {"is_sp", AdvCmdIsSp, {uint32_t(-5)}, -5},
        {"get_backbuffer", AdvCmdGetBackbuffer, {128}, 128},
        {"sp_set_anime", AdvCmdSpSetAnime, {128, name, 0}, 128},
        {"draw_text", AdvCmdDrawText, {128, name, 0, 0, 0}, 128},
        {"face_init", AdvCmdFaceInit, {0, 128, 0, 0, 0}, 128},
        {"face_init face", AdvCmdFaceInit, {8, 1, 0, 0, 0}, 8},
        {"face_set face", AdvCmdFaceSet, {name, 8, 0, 0}, 8},
        {"face_set without entry", AdvCmdFaceSet, {name, 0, 0, 0}, -1},
        {"face_cls", AdvCmdFaceCls, {uint32_t(-1)}, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        std::vector<uint32_t> args = c.args;
        // The last argument is pushed first, so that the handler takes them off in the script's
        // order.
        for (auto it = args.rbegin(); it != args.rend(); ++it) AdvScriptPushArg(m_, *it);
        EXPECT_EQ(c.handler(m_), 0);
        // A refused command must still take all its arguments, or the following one would start
        // with leftovers.
        EXPECT_EQ(m_->nArgDepth, 0);
        std::string expected =
            Str(u8"graph error : 範囲外の値を指定しています。no = ") + std::to_string(c.layer);
        EXPECT_TRUE(Has(Texts("0"), expected));
    }
    // None of the refusals may have queued an operation or left a node on a layer, so both are
    // checked once after all cases.
    EXPECT_EQ(Queued(), 0u);
    for (uint32_t n = 0; n < ADV_LAYERS; ++n) EXPECT_EQ(Node(n), nullptr);
}

TEST_F(LayerCommandsTest, CommandsOnAnEmptyLayerDoNothing) {
    const uint32_t name = Slot(0, "IMG");
    struct Case {
        const char* command;
        AdvCommandHandler handler;
        std::vector<uint32_t> args;
    };
    // Layer 4 is in range but empty. Such a call is not an error: each handler returns 1, queues
    // nothing and creates no node.
    const std::vector<Case> cases = {
        {"sp_cls", AdvCmdSpCls, {4}},
        {"sp_anime_clear", AdvCmdSpAnimeClear, {4}},
        {"sp_load_wait", AdvCmdSpLoadWait, {4}},
        {"sp_draw", AdvCmdSpDraw, {4}},
        {"sp_show", AdvCmdSpShow, {4}},
        {"sp_hide", AdvCmdSpHide, {4}},
        {"get_backbuffer", AdvCmdGetBackbuffer, {4}},
        {"sp_set_anime", AdvCmdSpSetAnime, {4, name, 1}},
        {"draw_text", AdvCmdDrawText, {4, name, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        std::vector<uint32_t> args = c.args;
        for (auto it = args.rbegin(); it != args.rend(); ++it) AdvScriptPushArg(m_, *it);
        EXPECT_EQ(c.handler(m_), 1);
        EXPECT_EQ(Queued(), 0u);
        EXPECT_EQ(Node(4), nullptr);
    }
    // The trace is taken once and searched three times, because taking it empties it. sp_set_anime
    // writes its "not image" line and still returns 1.
    std::vector<testsupport::TraceLine> trace = Trace();
    EXPECT_TRUE(testsupport::TraceHas(trace, "10", "sp_draw skip"));
    EXPECT_TRUE(testsupport::TraceHas(trace, "10", "sp_load_wait  4 : time 0"));
    EXPECT_TRUE(testsupport::TraceHas(trace, "0", "not image : sp_set_anime 4"));
}

// ---------------------------------------------------------------------------------------------
// Setting images

TEST_F(LayerCommandsTest, SpSetPlacesTheImageByStandingPositionHiddenUntilTheFlush) {
    // Screen 32 x 16, image 8 x 4: x code 10 gives 32 / 20 x 10 - 4 = 6, y code 2 gives 12.
    ASSERT_EQ(Call(AdvCmdSpSet, {Slot(0, "img"), 3, 10, 2}), 1);
    SpriteNode* node = Node(3);
    ASSERT_NE(node, nullptr);
    // The nodes of the layers start at entry 16 of the table, so layer 3 has entry 19.
    EXPECT_EQ(node, &SpriteNodeTable[16 + 3]);
    EXPECT_EQ(node->nPos[0], 6);
    EXPECT_EQ(node->nPos[1], 12);
    EXPECT_EQ(node->fPos[0], 6.0f);
    // The node keeps the reference the script gave as well as the name itself, which is turned to
    // capitals: "img" becomes "IMG".
    EXPECT_EQ(node->dwName, ADV_STRINGREF_SLOT | 0);
    EXPECT_STREQ(node->szName, "IMG");
    KivSpriteInfo info;
    KivSpriteGetInfo(node->hSprite, &info);
    // The priority falls by one with each layer number: 4999 - 3 = 4996, the number shown in the
    // trace line too.
    EXPECT_EQ(info.nPriority, 4999 - 3);
    EXPECT_EQ(info.bVisible, 0u);
    EXPECT_TRUE(Has(Texts("10"), "sp_set  IMG, 3, 4996"));
    EXPECT_EQ(Queued(), 1u);

    // Drawing a frame does not apply the queue. The picture appears only after AdvDisplayOpFlush
    // has run and another frame has been drawn.
    Frame(1);
    EXPECT_EQ(Pixel(6, 12), 0xFF000000u);  // not shown yet
    AdvDisplayOpFlush(m_);
    Frame(2);
    EXPECT_EQ(Pixel(6, 12), 0xFFFF0000u);
    // The bottom right corner of the picture: 6 + 8 - 1 = 13 and 12 + 4 - 1 = 15.
    EXPECT_EQ(Pixel(13, 15), 0xFF0000FFu);
}

// One graphic.dat record: key "IMG" loads "SMALL", one priority step, offset (3, 1), scale 50 %,
// colour half-transparent white.
void WriteGraphicDat(const std::string& folder) {
    std::vector<uint8_t> dat;
    ByteWriter out(&dat);
    // The four characters are followed by zeros up to the 16 bytes of the header.
    const char header[16] = ".GRP";
    out.Bytes(header, 16);
    // 255 index entries of 8 bytes follow, one for each first byte of a key. The entry of 'I'
    // holds 1 to match the single record below, whose key begins with that letter; a record with
    // another first letter needs its own entry changed.
    for (uint32_t b = 0; b < 255; ++b) {
        out.U16(b == 'I' ? 1 : 0);
        out.U16(0);
        out.U32(0);
    }
    // The three names are fields of exactly 32 bytes, padded with zeros by the initialisers.
    char key[32] = "IMG", file[32] = "SMALL", anime[32] = "";
    out.Bytes(key, 32);
    // The flags say which of the later values count: the scale 50 and the colour 0x80FFFFFF.
    out.U32(ADV_GRAPHIC_FLAG_SCALE | ADV_GRAPHIC_FLAG_COLOR);
    out.Bytes(file, 32);
    out.Bytes(anime, 32);
    for (int32_t v : {1, 0, 3, 1, 50}) out.I32(v);
    out.U32(0x80FFFFFF);
    out.I32(0);
    out.I32(0);
    // A failed ASSERT leaves only this function and not the calling test, which is stopped by its
    // own check that graphic.dat could be loaded.
    ASSERT_TRUE(testsupport::WriteBytes(folder + "/graphic.dat", dat));
}

// Each command that sets an image by name takes the record's file, priority step, scale and
// colour; the offset moves sp_set_ex and sp_load, and becomes a face's position offset.
TEST_F(LayerCommandsTest, ImagesTakeFileOffsetPriorityScaleAndColourFromGraphicDat) {
    WriteGraphicDat(root_);
    ASSERT_EQ(AdvGraphicDatLoad(), 1);
    // The face_set case needs this entry: face 2 on layer 40, position (16, 16), one priority
    // step.
    ASSERT_EQ(Call(AdvCmdFaceInit, {2, 40, 16, 16, 1}), 1);
    struct Case {
        const char* name;
        AdvCommandHandler handler;
        // The name argument is 0 in the table and is replaced in the loop by a slot reference.
        std::vector<uint32_t> args;
        uint32_t layer;
        int32_t x, y;              // position
        int32_t offsetX, offsetY;  // position offset
        int32_t priority;
        const char* trace;
    } cases[] = {
        {"sp_set_ex", AdvCmdSpSetEx, {0, 5, 10, 4, 0}, 5, 13, 5, 0, 0, 4999 - 5 + 134,
         "sp_set_ex  SMALL, 5, 10, 4, 0"},
        // Where KIV puts the new sprite (0, 0), moved by the offset.
        {"sp_load", AdvCmdSpLoad, {0, 6, 1}, 6, 3, 1, 0, 0, 4999 - 6 + 134, "sp_load  SMALL, 6, 1"},
        // Base (16 - 2 / 2, 16 - 2), then the command's (1, -2); the entry's step and the
        // record's step both raise the priority.
        {"face_set", AdvCmdFaceSet, {0, 2, 1, uint32_t(-2)}, 40, 16, 12, 3, 1,
         4999 - 40 + 2 * 134, "face_set  IMG, 2, 1, -2"},
    };
    for (const Case& c : cases) {
        std::vector<uint32_t> args = c.args;
        // The slot is filled again for each case, and always with the key. That SMALL is loaded is
        // the record's doing.
        args[0] = Slot(0, "IMG");
        std::vector<uint32_t> reversed(args.rbegin(), args.rend());
        for (uint32_t a : reversed) AdvScriptPushArg(m_, a);
        ASSERT_EQ(c.handler(m_), 1) << c.name;
        SpriteNode* node = Node(c.layer);
        ASSERT_NE(node, nullptr) << c.name;
        EXPECT_EQ(KivSpriteGetWidth(node->hSprite), 2) << c.name;  // SMALL, not IMG
        // For sp_set_ex the record's offset is added to the position itself, (10 + 3, 4 + 1) =
        // (13, 5), and the position offset stays 0. For the face the position is (15 + 1, 14 - 2)
        // = (16, 12), and (3, 1) is kept apart as the offset.
        EXPECT_EQ(node->nPos[0], c.x) << c.name;
        EXPECT_EQ(node->nPos[1], c.y) << c.name;
        EXPECT_EQ(node->nPosOffset[0], c.offsetX) << c.name;
        EXPECT_EQ(node->nPosOffset[1], c.offsetY) << c.name;
        EXPECT_EQ(node->fScale, 0.5f) << c.name;
        EXPECT_EQ(node->dwColor, 0x80FFFFFFu) << c.name;
        EXPECT_EQ(node->attr.dwFlags, ADV_GRAPHIC_FLAG_SCALE | ADV_GRAPHIC_FLAG_COLOR) << c.name;
        EXPECT_STREQ(node->szName, "IMG") << c.name;  // the key is kept: a load looks it up again
        KivSpriteInfo info;
        KivSpriteGetInfo(node->hSprite, &info);
        // One step is 134. sp_set_ex on layer 5 gives 4994 + 134 = 5128; the face on layer 40
        // gives 4959 + 268 = 5227, with one step from its entry and one from the record.
        EXPECT_EQ(info.nPriority, c.priority) << c.name;
        // sp_set_ex and sp_load trace the file that was loaded, SMALL, while face_set traces the
        // key, IMG.
        EXPECT_TRUE(Has(Texts("10"), c.trace)) << c.name;
    }
}

TEST_F(LayerCommandsTest, SpSetExPlacesAtPixelsOrWhereKivPutsTheSprite) {
    ASSERT_EQ(Call(AdvCmdSpSetEx, {Slot(0, "IMG"), 2, 7, uint32_t(-3), 9}), 1);
    EXPECT_EQ(Node(2)->nPos[0], 7);
    EXPECT_EQ(Node(2)->nPos[1], -3);
    EXPECT_EQ(Node(2)->nPos[2], 9);
    // 65535 for both x and y is not a position but leaves the sprite where KIV created it. The z
    // value 9 is dropped as well.
    ASSERT_EQ(Call(AdvCmdSpSetEx, {Slot(0, "IMG"), 2, 65535, 65535, 9}), 1);
    EXPECT_EQ(Node(2)->nPos[0], 0);
    EXPECT_EQ(Node(2)->nPos[1], 0);
    EXPECT_EQ(Node(2)->nPos[2], 0);
    std::vector<DisplayOp> ops = Drain();
    // Both showings, and between them the queued release of the first picture.
    ASSERT_EQ(ops.size(), 3u);
    ExpectOp(ops[0], ADV_DISPLAY_SET_EX, 2);
    EXPECT_EQ(ops[1].dwOp, ADV_DISPLAY_RELEASE);
    ExpectOp(ops[2], ADV_DISPLAY_SET_EX, 2);
}

TEST_F(LayerCommandsTest, SpSetWithTheEmptyNameOnlyClearsTheLayer) {
    ASSERT_EQ(Call(AdvCmdSpSet, {Slot(0, "IMG"), 1, 0, 0}), 1);
    // The handle is saved now because the node is gone after the next command, and the queued
    // release names the sprite and not the layer.
    KivHandle old = Node(1)->hSprite;
    // The queued showing of the first picture is taken out, so that the later list holds only what
    // the clearing adds.
    Drain();
    ASSERT_EQ(Call(AdvCmdSpSet, {ADV_STRINGREF_EMPTY, 1, 0, 0}), 1);
    EXPECT_EQ(Node(1), nullptr);
    std::vector<DisplayOp> ops = Drain();
    ASSERT_EQ(ops.size(), 1u);
    ExpectOp(ops[0], ADV_DISPLAY_RELEASE, old);
}

TEST_F(LayerCommandsTest, SpSetOfAMissingImageLeavesTheLayerEmptyAndNoNodeLive) {
    ASSERT_EQ(Call(AdvCmdSpSet, {Slot(0, "IMG"), 1, 0, 0}), 1);
    // The old picture is given up before the new one is known to load, so a failure leaves the
    // layer empty and does not bring IMG back.
    ASSERT_EQ(Call(AdvCmdSpSet, {Slot(1, "NOPE"), 1, 0, 0}), 0);
    EXPECT_EQ(Node(1), nullptr);
    // An empty layer is not enough: the node must also be out of the list of live nodes, or later
    // walks over that list would meet a node without a picture.
    EXPECT_FALSE(Live(&SpriteNodeTable[16 + 1]));
    EXPECT_TRUE(Has(Texts("0"), "sprite load error [NOPE]"));
    std::vector<DisplayOp> ops = Drain();
    ASSERT_EQ(ops.size(), 2u);  // the first showing and the release of its picture, no more
    EXPECT_EQ(ops[1].dwOp, ADV_DISPLAY_RELEASE);
}

TEST_F(LayerCommandsTest, SpSetLeavesAPictureKeptForATransitionAlone) {
    ASSERT_EQ(Call(AdvCmdSpSet, {Slot(0, "IMG"), 6, 0, 0}), 1);
    // The copy puts a picture into hTransFrom, from where a transition starts. sp_set must replace
    // the layer's own picture without touching this one.
    AdvLayerCopyImage(m_, 6);
    KivHandle kept = AdvLayerGet(m_, 6)->hTransFrom;
    ASSERT_NE(kept, 0u);
    Drain();
    ASSERT_EQ(Call(AdvCmdSpSet, {Slot(1, "SMALL"), 6, 0, 0}), 1);
    EXPECT_EQ(AdvLayerGet(m_, 6)->hTransFrom, kept);
    EXPECT_EQ(KivSpriteGetWidth(kept), 8);  // still alive
    std::vector<DisplayOp> ops = Drain();
    // The showing is the only operation: a release queued here would destroy a picture at the next
    // flush.
    ASSERT_EQ(ops.size(), 1u);
    ExpectOp(ops[0], ADV_DISPLAY_SET, 6);
}

// ---------------------------------------------------------------------------------------------
// Faces

TEST_F(LayerCommandsTest, FaceSetPlacesTheFaceOnItsEntryAndFaceClsReleasesAtOnce) {
    ASSERT_EQ(Call(AdvCmdFaceInit, {2, 40, 16, 16, 1}), 1);
    EXPECT_EQ(m_->faces[2].dwLayer, 40u);
    // The entry stores the step negated, 1 becoming -134, and face_set subtracts it. The face
    // therefore gets 4999 - 40 + 134 = 5093.
    EXPECT_EQ(m_->faces[2].nPriorityOffset, -134);
    // Base = (16 - 8 / 2, 16 - 4), then the command's (1, -2).
    ASSERT_EQ(Call(AdvCmdFaceSet, {Slot(0, "IMG"), 2, 1, uint32_t(-2)}), 1);
    SpriteNode* node = Node(40);
    ASSERT_NE(node, nullptr);
    // (12 + 1, 12 - 2) = (13, 10): the entry's position is the middle of the face's lower edge.
    EXPECT_EQ(node->nPos[0], 13);
    EXPECT_EQ(node->nPos[1], 10);
    KivSpriteInfo info;
    KivSpriteGetInfo(node->hSprite, &info);
    EXPECT_EQ(info.nPriority, 4999 - 40 + 134);
    std::vector<std::string> history = Texts("10");
    EXPECT_TRUE(Has(history, "face_init  2, 40, 16, 16, 1"));
    EXPECT_TRUE(Has(history, "face_set  IMG, 2, 1, -2"));
    std::vector<DisplayOp> ops = Drain();
    ASSERT_EQ(ops.size(), 1u);
    ExpectOp(ops[0], ADV_DISPLAY_FACE, 40);

    // An entry without a position takes KIV's, plus the command's.
    ASSERT_EQ(Call(AdvCmdFaceInit, {3, 41, uint32_t(-1), uint32_t(-1), 0}), 1);
    ASSERT_EQ(Call(AdvCmdFaceSet, {Slot(0, "IMG"), 3, 5, 6}), 1);
    // KIV puts a new sprite at (0, 0), so the command's (5, 6) is the whole position.
    EXPECT_EQ(Node(41)->nPos[0], 5);
    EXPECT_EQ(Node(41)->nPos[1], 6);
    // The queue is emptied here so that the check after face_cls sees only what face_cls itself
    // queues.
    Drain();

    uint32_t sprites = KivSpriteCount();
    // The argument is the face entry, through which layer 40 is found. The sprite count falls
    // within the call itself, where sp_cls leaves the release to the next flush.
    ASSERT_EQ(Call(AdvCmdFaceCls, {2}), 1);
    EXPECT_EQ(Node(40), nullptr);
    EXPECT_EQ(KivSpriteCount(), sprites - 1);
    EXPECT_EQ(Queued(), 0u);
}

// ---------------------------------------------------------------------------------------------
// Releases

TEST_F(LayerCommandsTest, SpClsAndSpClsExReleaseTheirLayers) {
    // The layers sit on the edges of the range under test: 119 is the last before it, 120 and 127
    // are its ends, and 0 and 7 lie well outside.
    for (uint32_t layer : {0u, 7u, 119u, 120u, 127u})
        ASSERT_EQ(Call(AdvCmdSpCreate, {layer, Slot(0, "#FFFFFFFF"), 0, 0, 2, 2}), 1);
    Drain();
    // 120 + 20 would run to 139. The count is cut at the last layer and the command still
    // succeeds.
    ASSERT_EQ(Call(AdvCmdSpClsEx, {120, 20}), 1);  // 120..127
    EXPECT_NE(Node(119), nullptr);
    EXPECT_EQ(Node(120), nullptr);
    EXPECT_EQ(Node(127), nullptr);
    ASSERT_EQ(Call(AdvCmdSpCls, {7}), 1);
    EXPECT_EQ(Node(7), nullptr);
    EXPECT_NE(Node(0), nullptr);
    // -1 clears all layers; of the five pictures only those on 0 and 119 are left to release by
    // now.
    ASSERT_EQ(Call(AdvCmdSpCls, {uint32_t(-1)}), 1);
    EXPECT_EQ(Node(0), nullptr);
    EXPECT_EQ(Node(119), nullptr);
    // Three ranges were cleared, and layers already empty were passed over again by the last one
    // without a second release.
    EXPECT_EQ(Drain().size(), 5u);  // one queued release per picture
    std::vector<std::string> history = Texts("10");
    EXPECT_TRUE(Has(history, "sp_cls_ex  120, 20"));
    EXPECT_TRUE(Has(history, "sp_cls  -1"));
}

// ---------------------------------------------------------------------------------------------
// sp_create, visibility

TEST_F(LayerCommandsTest, SpCreateMakesAColourSpriteShownAtTheFlush) {
    // A name that starts with # is a colour and not a file, so the size has to come from the
    // command.
    ASSERT_EQ(Call(AdvCmdSpCreate, {9, Slot(0, "#FF00FF00"), 3, 2, 5, 4}), 1);
    SpriteNode* node = Node(9);
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(KivSpriteGetWidth(node->hSprite), 5);
    EXPECT_EQ(KivSpriteGetHeight(node->hSprite), 4);
    EXPECT_EQ(node->nPos[0], 3);
    EXPECT_EQ(node->nPos[1], 2);
    EXPECT_STREQ(node->szName, "#FF00FF00");
    EXPECT_TRUE(Has(Texts("10"), "sp_create 9, #FF00FF00, 3, 2, 5, 4"));
    Frame(1);
    AdvDisplayOpFlush(m_);
    Frame(2);
    EXPECT_EQ(Pixel(3, 2), 0xFF00FF00u);
    // The sprite covers x 3..7, so x 8 is the first column beside it and stays black.
    EXPECT_EQ(Pixel(8, 2), 0xFF000000u);
}

TEST_F(LayerCommandsTest, SpDrawSpShowAndSpHideQueueTheirOperations) {
    ASSERT_EQ(Call(AdvCmdSpCreate, {4, Slot(0, "#FFFFFFFF"), 0, 0, 2, 2}), 1);
    // The handle is needed for the comparison, as showing and hiding are queued for the sprite.
    KivHandle sprite = Node(4)->hSprite;
    Drain();
    ASSERT_EQ(Call(AdvCmdSpDraw, {4}), 1);
    ASSERT_EQ(Call(AdvCmdSpShow, {4}), 1);
    ASSERT_EQ(Call(AdvCmdSpHide, {4}), 1);
    std::vector<DisplayOp> ops = Drain();
    ASSERT_EQ(ops.size(), 3u);
    // sp_draw names the layer in its operation, while sp_show and sp_hide share the sprite handle
    // as target and differ in the code and in the parameter, 1 or 0.
    ExpectOp(ops[0], ADV_DISPLAY_DRAW, 4);
    ExpectOp(ops[1], ADV_DISPLAY_SHOW, sprite, 1);
    ExpectOp(ops[2], ADV_DISPLAY_HIDE, sprite, 0);
    std::vector<std::string> history = Texts("10");
    EXPECT_TRUE(Has(history, "sp_draw  4"));
    EXPECT_TRUE(Has(history, "sp_show 4"));
    EXPECT_TRUE(Has(history, "sp_hide 4"));
}

TEST_F(LayerCommandsTest, GetBackbufferCopiesTheScreenUnlessSkipping) {
    // A red picture over the whole 32 x 16 screen gives the copy a known source. It has to be
    // flushed and drawn first, for the command copies what is on the screen.
    ASSERT_EQ(Call(AdvCmdSpCreate, {0, Slot(0, "#FFFF0000"), 0, 0, 32, 16}), 1);
    ASSERT_EQ(Call(AdvCmdSpCreate, {1, Slot(1, "#00000000"), 0, 0, 4, 4}), 1);
    AdvDisplayOpFlush(m_);
    Frame(1);
    KivHandle copy = Node(1)->hSprite;
    // While a scene is skipped the command still returns 1 but leaves the sprite as it was, which
    // the first look at its pixels confirms.
    m_->bSceneSkip = 1;
    ASSERT_EQ(Call(AdvCmdGetBackbuffer, {1}), 1);
    m_->bSceneSkip = 0;
    int32_t pitch = 0;
    EXPECT_EQ(KivSpriteLock(copy, &pitch, nullptr)[0], 0x00000000u);
    ASSERT_EQ(Call(AdvCmdGetBackbuffer, {1}), 1);
    EXPECT_EQ(KivSpriteLock(copy, &pitch, nullptr)[0], 0xFFFF0000u);
    // Index 15 is the last of the 4 x 4 pixels, so the copy has filled the sprite to its end.
    EXPECT_EQ(KivSpriteLock(copy, &pitch, nullptr)[15], 0xFFFF0000u);
}

// ---------------------------------------------------------------------------------------------
// Queries

TEST_F(LayerCommandsTest, IsSpAnswersForLayersAndImageNumbers) {
    ASSERT_EQ(Call(AdvCmdSpCreate, {3, Slot(0, "#FFFFFFFF"), 0, 0, 2, 2}), 1);
    struct Case {
        uint32_t value;
        int rc;
        int32_t result;
        const char* trace;
    };
    // The trace prints the number in hexadecimal, hence 83 for 0x83. An empty layer and an unused
    // node are answers (0, returning 1), while -1 is an error and returns 0, again with the result
    // 0.
    const Case cases[] = {
        {3, 1, 1, "[1]is_sp 3"},
        {4, 1, 0, "[0]is_sp 4"},
        {0x00000083, 1, 0, "[0]is_sp 83"},       // kind 0 index 131: no such layer
        {0x01000002, 1, 0, "[0]is_sp 1000002"},  // a system node without a sprite
        {uint32_t(-1), 0, 0, "error paramater is_sp -1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(Call(AdvCmdIsSp, {c.value}), c.rc);
        EXPECT_EQ(Result(), c.result);
        EXPECT_TRUE(Has(Texts("10"), c.trace));
    }
    // A button layer's node with a sprite.
    SpriteNode* button = AdvSpriteNodeAlloc(ADV_NODE_KIND_BUTTON, 130);
    // The node was allocated at button index 130 = 128 + 2, and AdvButtonImageNo(1, 2) has to lead
    // to the same node.
    button->hSprite = AdvSpriteLoad("#FFFFFFFF", 2, 2, 0);
    EXPECT_EQ(Call(AdvCmdIsSp, {AdvButtonImageNo(1, 2)}), 1);
    EXPECT_EQ(Result(), 1);
    // The node belongs to no layer, so nothing but the test would release it.
    AdvSpriteNodeRelease(button);
}

TEST_F(LayerCommandsTest, GetFilenameCopiesTheImageNameIntoTheSlot) {
    ASSERT_EQ(Call(AdvCmdSpSet, {Slot(0, "img"), 2, 0, 0}), 1);
    const uint32_t out = Slot(5, "unchanged");
    EXPECT_EQ(Call(AdvCmdGetFilename, {2, out}), 1);
    // The result is the reference stored in the node, slot 0. The text goes to the slot named by
    // the second argument, in capitals.
    EXPECT_EQ(uint32_t(Result()), ADV_STRINGREF_SLOT | 0);
    EXPECT_STREQ(m_->szSlot[5], "IMG");

    // A node without a name leaves the slot alone.
    Slot(5, "unchanged");
    EXPECT_EQ(Call(AdvCmdGetFilename, {3, out}), 1);
    EXPECT_EQ(Result(), 0);
    EXPECT_STREQ(m_->szSlot[5], "unchanged");

    // Two different refusals, both returning 1: a bad image number answers -1, and a second
    // argument that is no string reference, here 17, answers 0. Slot 5 must stay unchanged in both
    // cases.
    EXPECT_EQ(Call(AdvCmdGetFilename, {0x05000000, out}), 1);
    EXPECT_EQ(Result(), -1);
    EXPECT_EQ(Call(AdvCmdGetFilename, {2, 17}), 1);
    EXPECT_EQ(Result(), 0);
    // Both messages are looked up in one copy, because reading the texts empties the trace.
    std::vector<std::string> main = Texts("0");
    EXPECT_TRUE(Has(main, "not image : get_filename 83886080"));
    EXPECT_TRUE(Has(main, Str(u8"get_filename : string型以外の型を指定しました。")));
    EXPECT_STREQ(m_->szSlot[5], "unchanged");
}

// ---------------------------------------------------------------------------------------------
// Texts

TEST_F(LayerCommandsTest, SpTextOnAnEmptyLayerCreatesATextSprite) {
    // The text takes the font's current size and colours, so they are set before the command and
    // looked for in the kept text below.
    KivFontSetColor(0x00FF00, 0x000000);
    ASSERT_EQ(Call(AdvCmdSpText, {12, Slot(0, "\x82\xa0"), 4, 3, 2}), 1);  // あ
    SpriteNode* node = Node(12);
    ASSERT_NE(node, nullptr);
    // A text sprite has no name reference; AdvCmdSpLoadWait on such a layer has nothing to wait
    // for.
    EXPECT_EQ(node->dwName, 0u);
    EXPECT_EQ(node->nPos[0], 4);
    EXPECT_EQ(node->nPos[1], 3);
    EXPECT_EQ(node->nPos[2], 2);
    // One full-width character in a font of 16 pixels makes a sprite 16 wide.
    EXPECT_EQ(KivSpriteGetWidth(node->hSprite), 16);
    KivSpriteInfo info;
    KivSpriteGetInfo(node->hSprite, &info);
    EXPECT_EQ(info.nPriority, 4999 - 12);
    const TagTextList* list = AdvLayerTextList(m_, 12);
    // The text is also kept as data, with its font and position, and not only as pixels.
    ASSERT_EQ(list->size(), 1u);
    const TagText& tag = list->front();
    EXPECT_EQ(tag.dwKind, 1u);
    EXPECT_EQ(tag.dwFontSize, 16u);
    EXPECT_EQ(tag.dwColor1, 0x00FF00u);
    EXPECT_EQ(tag.nX, 4);
    EXPECT_EQ(tag.nY, 3);
    EXPECT_EQ(tag.text, "\x82\xa0");
    std::vector<DisplayOp> ops = Drain();
    ASSERT_EQ(ops.size(), 1u);
    ExpectOp(ops[0], ADV_DISPLAY_TEXT, 12);
    EXPECT_TRUE(Has(Texts("10"), Str(u8"sp_text  12, あ, 4, 3, 2")));
}

TEST_F(LayerCommandsTest, SpTextOnAnImageDrawsIntoItAndKeepsTheText) {
    ASSERT_EQ(Call(AdvCmdSpCreate, {8, Slot(0, "#FF000000"), 0, 0, 32, 16}), 1);
    KivHandle sprite = Node(8)->hSprite;
    // Counts the pixels whose colour is not black. The alpha byte is masked off because the black
    // ground is opaque, and the pitch counts pixels here, so pitch x rows covers the whole sprite.
    auto lit = [&] {
        int32_t pitch = 0, rows = 0;
        const uint32_t* p = KivSpriteLock(sprite, &pitch, &rows);
        int count = 0;
        for (int32_t i = 0; i < pitch * rows; ++i) count += (p[i] & 0x00FFFFFF) != 0;
        return count;
    };
    // While skipping the text is only kept.
    m_->bSceneSkip = 1;
    ASSERT_EQ(Call(AdvCmdSpText, {8, Slot(1, "\x82\xa0"), 0, 0, 0}), 1);
    m_->bSceneSkip = 0;
    EXPECT_EQ(lit(), 0);
    ASSERT_EQ(Call(AdvCmdSpText, {8, Slot(1, "\x82\xa0"), 16, 0, 0}), 1);
    EXPECT_GT(lit(), 0);
    // The text is drawn into the existing sprite. A new sprite would have lost the picture below
    // it, and the handle held by the lambda would no longer be the layer's.
    EXPECT_EQ(Node(8)->hSprite, sprite);
    // The skipped text and the drawn one are both kept, so the list does not tell which has
    // reached the pixels.
    EXPECT_EQ(AdvLayerTextList(m_, 8)->size(), 2u);
    // The showings queued so far are removed, so that the empty queue below speaks for the image
    // number call alone.
    Drain();

    // A value above 127 is an image number: 0x00100008 names layer 8's node (kind 0, bank 1,
    // index 8). The text is drawn onto it and not kept.
    ASSERT_EQ(Call(AdvCmdSpText, {0x00100008, Slot(1, "\x82\xa0"), 0, 8, 0}), 1);
    EXPECT_EQ(AdvLayerTextList(m_, 8)->size(), 2u);
    EXPECT_EQ(Queued(), 0u);
}

TEST_F(LayerCommandsTest, SpTextFailuresAreLoggedAndReturnZero) {
    // Kind 5 names no image at all, while 0x01000003 is a node without a sprite. Both end in the
    // same message, and the handler returns 0.
    EXPECT_EQ(Call(AdvCmdSpText, {0x05000000, Slot(0, "abc"), 0, 0, 0}), 0);
    EXPECT_TRUE(Has(Texts("0"), "sp_text create error[abc]"));
    EXPECT_EQ(Call(AdvCmdSpText, {0x01000003, Slot(0, "abc"), 0, 0, 0}), 0);  // no sprite
    EXPECT_TRUE(Has(Texts("0"), "sp_text create error[abc]"));
}

TEST_F(LayerCommandsTest, SpTextCutsALongTextOnACharacterBoundary) {
    std::string text;
    for (int i = 0; i < 150; ++i) text += "\x82\xa0";  // 300 bytes
    ASSERT_EQ(Call(AdvCmdSpText, {12, Slot(0, text.c_str()), 0, 0, 0}), 1);
    const std::string& kept = AdvLayerTextList(m_, 12)->front().text;
    // 254 bytes are 127 characters of two bytes. The 255th byte would be the first half of the
    // next character, and keeping it would spoil whatever is read after it.
    EXPECT_EQ(kept.size(), 254u);  // 255 bytes fit after the prefix; the half character goes
    EXPECT_EQ(kept, text.substr(0, 254));
}

TEST_F(LayerCommandsTest, SpTextGetSizeMeasuresInTheCurrentFont) {
    KivFontSetFontSize(20);
    // Five full-width characters of 20 pixels: 100 wide, 20 high.
    ASSERT_EQ(Call(AdvCmdSpTextGetSize, {Slot(0, "\x82\xa0\x82\xa2\x82\xa4\x82\xa6\x82\xa8")}), 1);
    // Height and width share the result, the height in the upper 16 bits: 20 is 0x14 and 100 is
    // 0x64, giving 0x00140064.
    EXPECT_EQ(Result(), 0x00140064);
    EXPECT_TRUE(Has(Texts("10"), Str(u8"sp_text_get_size  あいうえお, (w=100 [00000064], "
                                     u8"h=20 [00000014]) / ret=&H00140064")));
    KivFontSetFontSize(24);
    ASSERT_EQ(Call(AdvCmdSpTextGetSize, {ADV_STRINGREF_EMPTY}), 1);
    EXPECT_EQ(Result(), 0);
}

TEST_F(LayerCommandsTest, DrawTextUsesTheRendererAndMovesThePen) {
    ASSERT_EQ(Call(AdvCmdSpCreate, {8, Slot(0, "#FF000000"), 0, 0, 32, 16}), 1);
    // Without the message window's renderer: the text as it stands, the pen moved by its width.
    AdvLayerCommandsSetTextDraw(nullptr);
    ASSERT_EQ(Call(AdvCmdDrawText, {8, Slot(1, "\x82\xa0"), 2, 1, 7}), 1);
    // The trace shows the pen after drawing: 2 + 16 = 18. z is passed through unchanged.
    EXPECT_TRUE(Has(Texts("10"), "draw_text  8, " + Str(u8"あ") + ", 18, 1, 7"));
    // Unlike sp_text, draw_text does not keep its text with the layer.
    EXPECT_EQ(AdvLayerTextList(m_, 8)->size(), 0u);

    // The variable is static because a lambda passed as a plain function pointer cannot capture a
    // local one.
    static KivHandle seen;
    AdvLayerCommandsSetTextDraw(
        [](ScriptMachine*, KivHandle sprite, const char*, int32_t* x, int32_t* y) -> uint32_t {
            seen = sprite;
            *x += 5;
            *y += 30;
            // The return value decides between the two traces: the first call ends at x = 7 and
            // succeeds, the second at 205 and is logged as an error. The command itself returns 1
            // in both cases.
            return *x < 100 ? 1 : 0;
        });
    ASSERT_EQ(Call(AdvCmdDrawText, {8, Slot(1, "ab"), 2, 1, 7}), 1);
    EXPECT_EQ(seen, Node(8)->hSprite);
    ASSERT_EQ(Call(AdvCmdDrawText, {8, Slot(1, "ab"), 200, 1, 0}), 1);
    // The lines go to different channels, 10 and 0, so the whole trace is taken once and searched
    // for each.
    std::vector<testsupport::TraceLine> trace = Trace();
    EXPECT_TRUE(testsupport::TraceHas(trace, "10", "draw_text  8, ab, 7, 31, 7"));
    EXPECT_TRUE(testsupport::TraceHas(trace, "0", "draw_text err 8, ab, 205, 31, 0"));
}

// ---------------------------------------------------------------------------------------------
// The asynchronous load

TEST_F(LayerCommandsTest, SpLoadAtOnceCompletesBeforeTheCommandReturns) {
    const int32_t allocs = AllocsAfterNaming(Slot(0, "IMG"));
    // The last argument 1 asks for the load within the call; the work thread never gets a turn in
    // this test.
    ASSERT_EQ(Call(AdvCmdSpLoad, {Slot(0, "IMG"), 5, 1}), 1);
    SpriteNode* node = Node(5);
    ASSERT_NE(node, nullptr);
    EXPECT_NE(node->hSprite, 0u);
    EXPECT_EQ(node->dwName, ADV_STRINGREF_SLOT | 0);
    EXPECT_EQ(AdvLayerGet(m_, 5)->dwFlags & ADV_LAYER_FLAG_LOADING, 0u);
    EXPECT_EQ(Queued(), 0u);  // hidden until a command shows it
    ASSERT_EQ(Call(AdvCmdSpLoadWait, {5}), 1);
    std::vector<std::string> history = Texts("10");
    EXPECT_TRUE(Has(history, "sp_load  IMG, 5, 1"));
    EXPECT_TRUE(Has(history, "sp_load_wait  5 : time 0"));
    // The allocation count is back at its start, so the load has left no request behind.
    EXPECT_EQ(KivGetAllocCount(), allocs);
}

TEST_F(LayerCommandsTest, SpLoadRunsOnTheWorkThreadBetweenFrames) {
    const int32_t allocs = AllocsAfterNaming(Slot(0, "IMG"));
    ASSERT_EQ(Call(AdvCmdSpLoad, {Slot(0, "IMG"), 5, 0}), 1);
    SpriteNode* node = Node(5);
    ASSERT_NE(node, nullptr);
    // With 0 as the last argument the command only reserves the node. Until the work thread has
    // had its turn there is a node without a sprite, and the layer carries the loading flag.
    EXPECT_EQ(node->hSprite, 0u);
    EXPECT_EQ(AdvLayerGet(m_, 5)->dwFlags, uint32_t(ADV_LAYER_FLAG_LOADING));
    EXPECT_EQ(AdvLayerLoadPending(m_, 5), 1);
    // A flag set meanwhile does not outlive the load: its first step leaves the pending flag
    // alone, and the finished load clears that.
    AdvLayerGet(m_, 5)->dwFlags |= 0x1;
    // The work thread runs only when the test gives it a turn, which makes the moment between
    // request and load observable.
    kiv::WorkTurn();
    EXPECT_EQ(AdvLayerGet(m_, 5)->dwFlags, 0u);
    EXPECT_NE(node->hSprite, 0u);
    EXPECT_EQ(node->dwName, ADV_STRINGREF_SLOT | 0);
    EXPECT_EQ(AdvLayerLoadPending(m_, 5), 0);
    EXPECT_EQ(KivGetAllocCount(), allocs);  // the job freed its request

    // sp_draw shows it at the next flush.
    ASSERT_EQ(Call(AdvCmdSpDraw, {5}), 1);
    AdvDisplayOpFlush(m_);
    Frame(1);
    EXPECT_EQ(Pixel(0, 0), 0xFFFF0000u);
}

TEST_F(LayerCommandsTest, SpLoadWaitTakesOverALoadTheWorkThreadHasNotStarted) {
    const int32_t allocs = AllocsAfterNaming(Slot(0, "IMG"));
    ASSERT_EQ(Call(AdvCmdSpLoad, {Slot(0, "IMG"), 5, 0}), 1);
    // The wait carries out the load itself instead of waiting for a turn that would not come here,
    // which is why the trace can say time 0.
    ASSERT_EQ(Call(AdvCmdSpLoadWait, {5}), 1);
    KivHandle sprite = Node(5)->hSprite;
    EXPECT_NE(sprite, 0u);
    uint32_t sprites = KivSpriteCount();
    kiv::WorkTurn();  // the job finds its load done and only frees the request
    // The same handle and the same sprite count show that the picture was not loaded a second
    // time.
    EXPECT_EQ(Node(5)->hSprite, sprite);
    EXPECT_EQ(KivSpriteCount(), sprites);
    EXPECT_EQ(KivGetAllocCount(), allocs);
    std::vector<std::string> history = Texts("10");
    EXPECT_TRUE(Has(history, "sp_load  IMG, 5, 0"));
    EXPECT_TRUE(Has(history, "sp_load_wait  5 : time 0"));
}

// A layer whose node never carries a name (a text sprite) has no load to wait for: the wait
// returns at once instead of waiting out its 3,000 ms.
TEST_F(LayerCommandsTest, SpLoadWaitOnALayerWithoutAPendingLoadReturnsAtOnce) {
    ASSERT_EQ(Call(AdvCmdSpText, {4, Slot(0, "ab"), 0, 0, 0}), 1);
    ASSERT_NE(Node(4), nullptr);
    // This is the condition the test depends on: a node without a name.
    ASSERT_EQ(Node(4)->dwName, 0u);
    ASSERT_EQ(Call(AdvCmdSpLoadWait, {4}), 1);
    EXPECT_TRUE(Has(Texts("10"), "sp_load_wait  4 : time 0"));
}

TEST_F(LayerCommandsTest, AFailedSpLoadEmptiesTheLayer) {
    // Once the load has failed the layer is empty: nothing waits for it, and its release and a
    // new picture find no dead node.
    ASSERT_EQ(Call(AdvCmdSpLoad, {Slot(0, "NOPE"), 5, 0}), 1);
    // The failure happens here, after the command has returned 1, so the script learns of it only
    // from the empty layer.
    kiv::WorkTurn();
    EXPECT_EQ(Node(5), nullptr);
    EXPECT_EQ(AdvLayerGet(m_, 5)->dwFlags, 0u);
    // The table entry itself is looked up, since the layer no longer points to it.
    EXPECT_FALSE(Live(&SpriteNodeTable[16 + 5]));
    ASSERT_EQ(Call(AdvCmdSpLoadWait, {5}), 1);
    ASSERT_EQ(Call(AdvCmdSpCls, {5}), 1);
    // Loading at once behaves the same way: the handler returns 1 although the picture is missing.
    ASSERT_EQ(Call(AdvCmdSpLoad, {Slot(0, "NOPE"), 5, 1}), 1);
    EXPECT_EQ(Node(5), nullptr);
    std::vector<std::string> history = Texts("10");
    EXPECT_TRUE(Has(history, "sp_load_wait  5 : time 0"));
    EXPECT_TRUE(Has(history, "sp_load  NOPE, 5, 0"));
    EXPECT_EQ(Queued(), 0u);
}

TEST_F(LayerCommandsTest, ALoadWhoseLayerWasReleasedOrLoadedAgainTouchesNothing) {
    ASSERT_EQ(Call(AdvCmdSpLoad, {Slot(0, "IMG"), 5, 0}), 1);
    AdvLayerRelease(m_, 5);  // a release that does not finish the load first
    // The new picture goes onto the layer while the old request is still waiting, so the job has
    // to recognise that the layer is no longer the one it was asked to fill.
    ASSERT_EQ(Call(AdvCmdSpCreate, {5, Slot(1, "#FF00FF00"), 0, 0, 2, 2}), 1);
    KivHandle created = Node(5)->hSprite;
    uint32_t sprites = KivSpriteCount();
    kiv::WorkTurn();
    // The created sprite is untouched, and the equal count shows that the outdated job has left no
    // picture of its own behind.
    EXPECT_EQ(Node(5)->hSprite, created);
    EXPECT_EQ(KivSpriteCount(), sprites);

    // A second sp_load supersedes the first before either ran: one picture, the second's.
    Drain();
    // The count is taken after the queue was emptied, because each queued operation is an
    // allocation too; the second Drain below removes later ones for the same reason.
    const int32_t allocs = AllocsAfterNaming(Slot(2, "SMALL"));
    ASSERT_EQ(Call(AdvCmdSpLoad, {Slot(0, "IMG"), 6, 0}), 1);
    AdvLayerRelease(m_, 6);
    ASSERT_EQ(Call(AdvCmdSpLoad, {Slot(2, "SMALL"), 6, 0}), 1);
    sprites = KivSpriteCount();
    kiv::WorkTurn();
    Drain();
    // Width 2 is SMALL. IMG would be 8 wide, so the newer request has won although the older one
    // came first in the queue.
    EXPECT_EQ(KivSpriteGetWidth(Node(6)->hSprite), 2);
    EXPECT_EQ(KivSpriteCount(), sprites + 1);
    EXPECT_EQ(KivGetAllocCount(), allocs);
}

}  // namespace
