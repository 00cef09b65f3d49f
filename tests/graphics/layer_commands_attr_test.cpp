// The layer attribute commands on a live machine: the node values each setter changes and each
// getter reads, their traces, the priority base and its limit, shake and lock, and the refusals.
#include "graphics/layer_commands_attr.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "layer_commands_fixture.h"

namespace {

// Pixels read as 0xAARRGGBB: R and B are the two halves of the IMG picture, K is the opaque black
// of a frame where nothing is drawn.
constexpr uint32_t R = 0xFFFF0000, B = 0xFF0000FF, K = 0xFF000000;
constexpr uint32_t kBadImage = 0x03000000;  // kind 3: no such image

// The empty subclass only gives these tests a suite name of their own; the setup and the helpers
// are inherited.
class LayerAttrTest : public LayerCommandsTest {};

TEST_F(LayerAttrTest, AlphaAndColourChangeTheirOwnBytes) {
    Show(2, Slot(1, "IMG"));
    SpriteNode* node = Node(2);
    node->dwColor = 0xFF102030;
    node->nColorOffset[ADV_COLOR_A] = -5;
    node->nColorOffset[ADV_COLOR_R] = -6;
    // Show has left an sp_set_ex line in the trace. Taking it here lets the comparison at the end
    // list just the commands that follow.
    Trace();
    // 128 is 0x80 and replaces the top byte alone, so 0xFF102030 becomes 0x80102030. The alpha
    // offset returns to 0 while the red one stays at -6: a new alpha ends the offset of its own
    // channel only.
    ASSERT_EQ(Call(AdvCmdSpSetAlpha, {2, 128}), 1);
    EXPECT_EQ(node->dwColor, 0x80102030u);
    EXPECT_EQ(node->nColorOffset[ADV_COLOR_A], 0);
    EXPECT_EQ(node->nColorOffset[ADV_COLOR_R], -6);
    ASSERT_EQ(Call(AdvCmdSpGetAlpha, {2}), 1);
    EXPECT_EQ(Result(), 128);
    // With a zero top byte the alpha 0x80 survives, and the three colour bytes are replaced.
    ASSERT_EQ(Call(AdvCmdSpSetColor, {2, 0x00ABCDEF}), 1);
    EXPECT_EQ(node->dwColor, 0x80ABCDEFu);
    ASSERT_EQ(Call(AdvCmdSpGetColor, {2}), 1);
    EXPECT_EQ(Result(), 0xABCDEF);
    // A top byte is ORed into the alpha, as games were made with.
    ASSERT_EQ(Call(AdvCmdSpSetColor, {2, 0x01000000}), 1);
    // 0x80 | 0x01 = 0x81, with all three colour bytes now 0.
    EXPECT_EQ(node->dwColor, 0x81000000u);
    // Image number 0x02000001 is button node 145.
    SpriteNode* button = AdvSpriteNodeFromIndex(145);
    ASSERT_EQ(Call(AdvCmdSpSetAlpha, {0x02000001, 64}), 1);
    EXPECT_EQ(button->dwColor, 0x40000000u);
    // The node was reached by its index and not allocated by this test, so its colour is put back
    // by hand.
    button->dwColor = 0;
    EXPECT_EQ(Texts("10"), (std::vector<std::string>{
                               "sp_set_alpha  2, 128", "sp_get_alpha 2, 128",
                               "sp_set_color  2, 0x00ABCDEF", "[0x00ABCDEF]sp_get_color 2",
                               "sp_set_color  2, 0x01000000", "sp_set_alpha  0x2000001, 64"}));
}

TEST_F(LayerAttrTest, GettersOfABadImageNumberAnswerMinusOne) {
    struct Case {
        const char* what;
        AdvCommandHandler handler;
        std::vector<uint32_t> args;
        const char* message;  // 0: the decoder's only
    } cases[] = {
        {"sp_get_color", AdvCmdSpGetColor, {kBadImage}, "not image : sp_get_color 50331648"},
        {"sp_get_alpha", AdvCmdSpGetAlpha, {kBadImage}, "not image : sp_get_alpha 50331648"},
        {"sp_get_rotate", AdvCmdSpGetRotate, {kBadImage, 0}, "not image : sp_get_rotate 50331648"},
        {"sp_get_scale", AdvCmdSpGetScale, {kBadImage}, "not image : sp_get_scale 50331648"},
        {"sp_get_info9", AdvCmdSpGetInfo9, {kBadImage}, nullptr},
        {"sp_get_info10", AdvCmdSpGetInfo10, {kBadImage}, nullptr},
    };
    for (const Case& c : cases) {
        Trace();
        EXPECT_EQ(Call(c.handler, c.args), 1) << c.what;
        // Call presets the result variable to 0x5A5A5A5A, so -1 shows that the command really
        // wrote an answer. The handler still returns 1: for these getters a bad number is an
        // answer, not a failed command.
        EXPECT_EQ(Result(), -1) << c.what;
        const std::vector<std::string> log = Texts("0");
        // The size is asserted before log[1] is read. The decoder's line comes first, the
        // command's own line second, with the same number in decimal: 0x03000000 is 50331648.
        ASSERT_EQ(log.size(), c.message ? 2u : 1u) << c.what;
        EXPECT_EQ(log[0], "fail original image no : 0x03000000") << c.what;
        if (c.message) {
            EXPECT_EQ(log[1], c.message) << c.what;
        }
    }
    // Setters do nothing, but sp_set_offset reports the bad number as an internal error.
    EXPECT_EQ(Call(AdvCmdSpSetScale, {kBadImage, 10}), 1);
    EXPECT_EQ(Call(AdvCmdSpSetOffset, {kBadImage, 1, 1}), 0);
}

TEST_F(LayerAttrTest, ScaleReadsBackAndDrawsAboutTheCentre) {
    Show(2, Slot(1, "IMG"), 8, 4);
    // Hundredths such as 0.29 and 0.33 have no exact float, so reading back 29 and 33 guards
    // against a value that is cut down to the next lower percent. 0 has to come back as 0, not as
    // a default.
    for (uint32_t percent : {150u, 100u, 33u, 29u, 1u, 0u}) {
        ASSERT_EQ(Call(AdvCmdSpSetScale, {2, percent}), 1);
        ASSERT_EQ(Call(AdvCmdSpGetScale, {2}), 1);
        EXPECT_EQ(Result(), int32_t(percent));
    }
    ASSERT_EQ(Call(AdvCmdSpSetScale, {2, 150}), 1);
    // 1.5 + 0.25 = 1.75, read back as 175.
    Node(2)->fScaleOffset = 0.25f;  // a child's term counts in the sum
    ASSERT_EQ(Call(AdvCmdSpGetScale, {2}), 1);
    EXPECT_EQ(Result(), 175);
    // Setting the scale again clears the offset, so the frame below is drawn at 1.5 and not at
    // 1.75.
    ASSERT_EQ(Call(AdvCmdSpSetScale, {2, 150}), 1);
    EXPECT_EQ(Node(2)->fScaleOffset, 0.0f);
    Frame(1);
    // 8 x 4 about its centre (12, 6) becomes 12 x 6: x 6..17, y 3..8.
    EXPECT_EQ(Pixel(5, 6), K);
    // The colours still meet at the centre, so red covers x 6..11 and blue x 12..17.
    EXPECT_EQ(Pixel(6, 6), R);
    EXPECT_EQ(Pixel(17, 6), B);
    EXPECT_EQ(Pixel(18, 6), K);
    EXPECT_EQ(Pixel(10, 3), R);
    EXPECT_EQ(Pixel(10, 2), K);
}

TEST_F(LayerAttrTest, PriorityBaseAndItsLimit) {
    ASSERT_EQ(Call(AdvCmdSetPriority, {1}), 1);
    ASSERT_EQ(Call(AdvCmdGetPriority, {}), 1);
    // One step is worth 134, added to a base that was still 0.
    EXPECT_EQ(Result(), 134);
    Trace();
    ASSERT_EQ(Call(AdvCmdSpSet, {Slot(1, "IMG"), 2, 0, 0}), 1);
    // Layer 2 starts from 4999 - 2 = 4997, and the base of 134 makes it 5131. Reading the texts
    // also empties the trace, so the later comparisons start without this line.
    EXPECT_EQ(Texts("10"), std::vector<std::string>{"sp_set  IMG, 2, 5131"});
    // From 0: 5000 + 134 x -38 is negative and refused; -37 is not.
    m_->nLayerPriorityBase = 0;
    // 134 x -38 = -5092 would give -92, while 134 x -37 = -4958 leaves 42. The refused call
    // returns 0 and must leave the base as it was.
    ASSERT_EQ(Call(AdvCmdSetPriority, {uint32_t(-38)}), 0);
    EXPECT_EQ(m_->nLayerPriorityBase, 0);
    EXPECT_EQ(Texts("0"), std::vector<std::string>{Str(u8"set_priorityで一番手前に設定されています")});
    ASSERT_EQ(Call(AdvCmdSetPriority, {uint32_t(-37)}), 1);
    EXPECT_EQ(m_->nLayerPriorityBase, -4958);
    EXPECT_EQ(Texts("10"), std::vector<std::string>{"set_priority -37"});
    // The test does not mirror the change: from -4958 another -38 passes.
    ASSERT_EQ(Call(AdvCmdSetPriority, {uint32_t(-38)}), 1);
    EXPECT_EQ(m_->nLayerPriorityBase, -4958 - 5092);
}

TEST_F(LayerAttrTest, PositionsRotationsAndRectangles) {
    Show(2, Slot(1, "IMG"));
    SpriteNode* node = Node(2);
    Trace();
    ASSERT_EQ(Call(AdvCmdSpSetPos, {2, 10}), 1);  // (32 / 20) x 10 - 4, bottom: 16 - 4
    EXPECT_EQ(node->nPos[0], 6);
    EXPECT_EQ(node->nPos[1], 12);
    // The node holds its position both as integers and as floats, and a setter has to write the
    // two together.
    EXPECT_EQ(node->fPos[1], 12.0f);
    ASSERT_EQ(Call(AdvCmdSpSetPosEx, {2, 3, 4, 5}), 1);
    // The move is relative to the position just set: (3 + 1, 4 - 2, 5 + 3) = (4, 2, 8).
    ASSERT_EQ(Call(AdvCmdSpSetPosMove, {2, 1, uint32_t(-2), 3}), 1);
    EXPECT_EQ(node->nPos[0], 4);
    EXPECT_EQ(node->nPos[1], 2);
    EXPECT_EQ(node->nPos[2], 8);
    EXPECT_EQ(node->fPos[2], 8.0f);
    ASSERT_EQ(Call(AdvCmdSpSetOffset, {2, 10, 20}), 1);
    EXPECT_EQ(node->fPosOffset[1], 20.0f);
    // A leftover offset of 9 shows that sp_set_rotate clears the offsets as well as setting the
    // angles.
    node->nRotateOffset[2] = 9;
    ASSERT_EQ(Call(AdvCmdSpSetRotate, {2, 10, 20, 30}), 1);
    EXPECT_EQ(node->nRotateOffset[2], 0);
    EXPECT_EQ(node->fRotate[1], 20.0f);
    // The getter answers the sum of both parts, here 30 + 5 = 35 for axis 2, which the trace calls
    // z.
    node->nRotateOffset[2] = 5;
    ASSERT_EQ(Call(AdvCmdSpGetRotate, {2, 2}), 1);
    EXPECT_EQ(Result(), 35);
    ASSERT_EQ(Call(AdvCmdSpGetRotate, {2, 3}), 1);  // another axis answers the image number
    EXPECT_EQ(Result(), 2);
    // The centre is kept by the sprite and not by the node, so it is read back through KIV.
    ASSERT_EQ(Call(AdvCmdSpSetCenter, {2, 1, 2}), 1);
    KivSpriteInfo info;
    KivSpriteGetInfo(node->hSprite, &info);
    EXPECT_EQ(info.nCenterX, 1);
    EXPECT_EQ(info.nCenterY, 2);
    // The trace shows 18 for this call, the node's index 16 + 2, where the other commands show the
    // layer number.
    ASSERT_EQ(Call(AdvCmdSetAspectPositionType, {2, 3}), 1);
    EXPECT_EQ(node->nAspectType, 3);
    ASSERT_EQ(Call(AdvCmdSpSetRect, {2, 0, 0, 4, 2}), 1);
    EXPECT_EQ(node->bRect, 1u);
    Frame(1);  // the push hands the rectangle over
    ASSERT_EQ(Call(AdvCmdSpGetInfo9, {2}), 1);
    EXPECT_EQ(Result(), 4);
    ASSERT_EQ(Call(AdvCmdSpGetInfo10, {2}), 1);
    EXPECT_EQ(Result(), 2);
    // Only the corner moves and the 4 x 2 size is kept: right is 3 + 4 = 7, bottom is 1 + 2 = 3.
    ASSERT_EQ(Call(AdvCmdSpSetRectPos, {2, 3, 1}), 1);
    EXPECT_EQ(node->rcRect.left, 3);
    EXPECT_EQ(node->rcRect.right, 7);
    EXPECT_EQ(node->rcRect.bottom, 3);
    EXPECT_EQ(Call(AdvCmdSpDummy, {1, 2}), 1);
    // A command that does nothing still has to take its arguments off the stack, or the next
    // command would read them as its own.
    EXPECT_EQ(m_->nArgDepth, 0);
    // The list is exact, so it also shows which calls write no line here: sp_set_offset,
    // sp_get_rotate with axis 3, the two info getters and the dummy.
    EXPECT_EQ(Texts("10"), (std::vector<std::string>{
                               "sp_set_pos 2, 10", "sp_set_pos_ex 2, 3, 4, 5",
                               "sp_set_pos_move  2, 1, -2, 3", "sp_set_rotate  2, 10, 20, 30",
                               "sp_get_rotate [z] 2, 35", "sp_set_center  2, 1, 2",
                               "set_aspect_position_type 18, 3", "sp_set_rect  2, 0, 0, 4, 2",
                               "sp_set_rect_pos 2, 3, 1"}));
}

TEST_F(LayerAttrTest, GetPosWritesTheSummedPositionWithoutShakeIntoTempMemory) {
    Show(2, Slot(1, "IMG"));
    ASSERT_EQ(Call(AdvCmdSpSetPosEx, {2, 3, 4, 5}), 1);
    ASSERT_EQ(Call(AdvCmdSpSetOffset, {2, 1, 1}), 1);
    // If the shake were counted, x and y would read 11 and 12 instead of 3 + 1 = 4 and 4 + 1 = 5.
    Node(2)->frame.nShake[0] = 7;
    Node(2)->frame.nShake[1] = 7;
    // The -1 filling makes a write to a wrong index visible. 0xFFFFFFFF as an index means that the
    // axis is not wanted.
    for (int i = 0; i < 16; ++i) m_->nTempMemory[i] = -1;
    ASSERT_EQ(Call(AdvCmdSpGetPos, {2, 10, 11, 0xFFFFFFFF}), 1);
    EXPECT_EQ(m_->nTempMemory[10], 4);
    EXPECT_EQ(m_->nTempMemory[11], 5);
    for (int i = 0; i < 16; ++i)
        if (i != 10 && i != 11) {
            EXPECT_EQ(m_->nTempMemory[i], -1) << i;
        }
    // An index past TempMemory is passed over like 0xFFFFFFFF.
    ASSERT_EQ(Call(AdvCmdSpGetPos, {2, 4096, 0x7FFFFFFF, 12}), 1);
    // z is still 5, since sp_set_offset takes x and y only.
    EXPECT_EQ(m_->nTempMemory[12], 5);
}

TEST_F(LayerAttrTest, ShakeStartsStopsAndWaitsForEffects) {
    Trace();
    ASSERT_EQ(Call(AdvCmdSpSetShake, {3, 1, 10, 500}), 1);  // no node: the trace only
    Show(3, Slot(1, "IMG"));
    GraphicLayer& layer = m_->layers[3];
    // A width of 0 is raised to 1, as the check of nShakeWidth shows.
    ASSERT_EQ(Call(AdvCmdSpSetShake, {3, 2, 0, 500}), 1);
    EXPECT_NE(layer.dwFlags & ADV_LAYER_FLAG_SHAKE, 0u);
    EXPECT_EQ(layer.nShakeWidth, 1);
    EXPECT_EQ(layer.nShakeMode, 2u);
    // The times are compared for equality, so the clock must stand still between the command and
    // this line.
    EXPECT_EQ(layer.dwShakeStart, KivtimeGetTime());
    // A displacement left on the node shows that stopping also puts the picture back in place, not
    // just the flag.
    Node(3)->frame.nShake[0] = 3;
    ASSERT_EQ(Call(AdvCmdSpSetShake, {3, 2, 6, 0}), 1);  // time 0 stops it at once
    EXPECT_EQ(layer.dwFlags & ADV_LAYER_FLAG_SHAKE, 0u);
    EXPECT_EQ(layer.dwShakeTime, 0u);
    EXPECT_EQ(Node(3)->frame.nShake[0], 0);
    // A timed shake waits for a time without input bits and with effects; an endless one not.
    m_->bSkipSwitch = 1;
    ASSERT_EQ(Call(AdvCmdSpSetShake, {3, 0, 6, 500}), 1);
    EXPECT_EQ(layer.dwFlags & ADV_LAYER_FLAG_SHAKE, 0u);
    m_->bSkipSwitch = 0;
    // The effect switch belongs to KIV and not to this machine, so it is turned on again once the
    // endless shake has been started.
    KivEffectEnable(0);
    ASSERT_EQ(Call(AdvCmdSpSetShake, {3, 0, 6, 500}), 1);
    EXPECT_EQ(layer.dwFlags & ADV_LAYER_FLAG_SHAKE, 0u);
    ASSERT_EQ(Call(AdvCmdSpSetShake, {3, 0, 6, 0xFFFFFFFF}), 1);
    KivEffectEnable(1);
    EXPECT_NE(layer.dwFlags & ADV_LAYER_FLAG_SHAKE, 0u);
    EXPECT_EQ(layer.dwShakeTime, 0xFFFFFFFFu);
    // The two shakes that were not started have their lines too, so a line here does not prove
    // that a shake runs. The endless time 0xFFFFFFFF is printed as -1.
    EXPECT_EQ(Texts("10"), (std::vector<std::string>{
                               "sp_set_shake 3, 1, 10, 500", "sp_set_ex  IMG, 3, 0, 0, 0",
                               "sp_set_shake 3, 2, 0, 500",
                               "sp_set_shake 3, 2, 6, 0", "sp_set_shake 3, 0, 6, 500",
                               "sp_set_shake 3, 0, 6, 500", "sp_set_shake 3, 0, 6, -1"}));
}

TEST_F(LayerAttrTest, ShakeOfAnUnknownModeStaysStillAndItsSnapshotLoads) {
    Show(3, Slot(1, "IMG"));
    ASSERT_EQ(Call(AdvCmdSpSetShake, {3, 7, 6, 0xFFFFFFFF}), 1);
    // The frame gives the shake its chance to move the node; without it the zeros below would
    // prove nothing.
    Frame(1);
    EXPECT_EQ(Node(3)->frame.nShake[0], 0);
    EXPECT_EQ(Node(3)->frame.nShake[1], 0);
    std::vector<uint8_t> block;
    ByteWriter w(&block);
    AdvGraphicSave(m_, w);
    ByteReader in(block);
    // The parser answers with an error text, so nullptr means that the saved block, unknown mode
    // included, was accepted.
    EXPECT_EQ(AdvGraphicParse(in, m_), nullptr);
}

TEST_F(LayerAttrTest, LockUserValueAndLayerChecks) {
    Show(3, Slot(1, "IMG"));
    Trace();
    ASSERT_EQ(Call(AdvCmdSpLock, {3}), 1);
    EXPECT_NE(m_->layers[3].dwFlags & ADV_LAYER_FLAG_LOCK, 0u);
    ASSERT_EQ(Call(AdvCmdSpUnlock, {3}), 1);
    EXPECT_EQ(m_->layers[3].dwFlags & ADV_LAYER_FLAG_LOCK, 0u);
    EXPECT_EQ(Call(AdvCmdSpLock, {9}), 1);  // no node: nothing
    EXPECT_EQ(m_->layers[9].dwFlags, 0u);
    EXPECT_EQ(Texts("10"), (std::vector<std::string>{"sp_lock 3", "sp_unlock 3"}));
    // The user value needs no node.
    ASSERT_EQ(Call(AdvCmdSpSetUserValue, {9, uint32_t(-42)}), 1);
    ASSERT_EQ(Call(AdvCmdSpGetUserValue, {9}), 1);
    EXPECT_EQ(Result(), -42);

    struct Case {
        const char* what;
        AdvCommandHandler handler;
        // 128 and -1 lie just outside the layers 0..127 on either side.
        std::vector<uint32_t> args;
    } cases[] = {
        {"sp_set_pos", AdvCmdSpSetPos, {128, 0}},
        {"sp_set_center", AdvCmdSpSetCenter, {128, 0, 0}},
        {"sp_set_pos_ex", AdvCmdSpSetPosEx, {uint32_t(-1), 0, 0, 0}},
        {"sp_set_rect_pos", AdvCmdSpSetRectPos, {128, 0, 0}},
        {"sp_set_rect", AdvCmdSpSetRect, {128, 0, 0, 0, 0}},
        {"sp_set_user_value", AdvCmdSpSetUserValue, {128, 0}},
        {"sp_get_user_value", AdvCmdSpGetUserValue, {128}},
        {"sp_set_shake", AdvCmdSpSetShake, {128, 0, 1, 1}},
        {"sp_lock", AdvCmdSpLock, {128}},
        {"sp_unlock", AdvCmdSpUnlock, {uint32_t(-1)}},
    };
    for (const Case& c : cases) {
        Trace();
        // Unlike a bad image number in a getter, a bad layer number makes each of these commands
        // fail with 0 and one line.
        EXPECT_EQ(Call(c.handler, c.args), 0) << c.what;
        const std::vector<std::string> log = Texts("0");
        ASSERT_EQ(log.size(), 1u) << c.what;
        EXPECT_NE(log[0].find("no = "), std::string::npos) << c.what;
    }
}

}  // namespace
