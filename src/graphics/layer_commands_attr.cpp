// The layer attribute commands: setters and getters of a node's base values, a layer's user
// value, shake and lock, and the priority base.
#include "graphics/layer_commands_attr.h"

#include <cmath>
#include <cstdint>

#include "core/adv_script.h"
#include "core/adv_startup.h"
#include "graphics/layer.h"
#include "graphics/layer_commands_internal.h"
#include "platform/kiv/kiv.h"

using namespace layercmd;

namespace {

// Operands arrive as 32-bit words and are read here as two's complement, so 0xFFFFFFFF gives -1.
// Each call takes the next operand, so the order of the calls is the order of the operands.
int32_t PopI(ScriptMachine* m) { return int32_t(AdvScriptPopArg(m)); }

// The node an image number names, or 0 (the decoder has logged a bad number).
SpriteNode* ImageNode(uint32_t imageNo) {
    return AdvSpriteNodeFromIndex(AdvImageNoToNode(imageNo));
}

// A getter's answer for an image number that names no node.
int NotImage(ScriptMachine* m, const char* command, uint32_t imageNo) {
    // A bad image number does not fail the command: the script gets -1 as its answer and the
    // command returns 1.
    KivDebugPrintf(0, 0, "not image : %s %d", command, int32_t(imageNo));
    AdvScriptSetResult(m, -1);
    return 1;
}

// In the units of nLayerPriorityBase, not in the steps that the script passes.
constexpr int32_t kPriorityFront = 5000;  // set_priority refuses to pass it
constexpr uint32_t kIndexNone = 0xFFFFFFFF;  // sp_get_pos: this axis is not wanted

}  // namespace

// ---------------------------------------------------------------------------------------------
// Setters by layer

int AdvCmdSpSetPos(ScriptMachine* m) {
    // The operands are popped before the layer is checked, so a refused command has still taken
    // everything that belongs to it. The other setters keep this order too.
    const int32_t layer = PopI(m);
    const int32_t code = PopI(m);
    if (!CheckLayer(layer)) return 0;
    SpriteNode* node = AdvLayerNode(m, uint32_t(layer));
    // A valid layer with nothing on it is not an error: there is nothing to place, and the command
    // returns 1.
    if (!node) return 1;
    KivSpriteInfo info;
    KivSpriteGetInfo(node->hSprite, &info);
    // At the bottom of the screen, by the standing-position code across.
    node->nPos[0] = AdvStandPosX(code, info.nWidth);
    // The vertical code is fixed at 2, whatever the script asks for across. The integer and float
    // forms are both written, since the node keeps the two side by side; nPos[2], the depth, stays
    // as it was.
    node->nPos[1] = AdvStandPosY(2, info.nHeight);
    node->fPos[0] = AdvStandPosXFloat(code, info.nWidth);
    node->fPos[1] = AdvStandPosYFloat(2, info.nHeight);
    KivDebugPrintf(10, 0, "sp_set_pos %d, %d", layer, code);
    return 1;
}

// The centre offset goes straight to the KIV sprite and no node field records it, unlike the
// positions set by the neighbouring commands.
int AdvCmdSpSetCenter(ScriptMachine* m) {
    const int32_t layer = PopI(m);
    const int32_t x = PopI(m), y = PopI(m);
    if (!CheckLayer(layer)) return 0;
    SpriteNode* node = AdvLayerNode(m, uint32_t(layer));
    if (!node) return 1;
    KivSpriteSetCenterOffset(node->hSprite, x, y);
    KivDebugPrintf(10, 0, "sp_set_center  %d, %d, %d", layer, x, y);
    return 1;
}

int AdvCmdSpSetPosEx(ScriptMachine* m) {
    const int32_t layer = PopI(m);
    // A braced list evaluates its items from left to right, so the three pops are sure to come out
    // as x, y, z. Function arguments would not give that guarantee.
    const int32_t pos[3] = {PopI(m), PopI(m), PopI(m)};
    if (!CheckLayer(layer)) return 0;
    SpriteNode* node = AdvLayerNode(m, uint32_t(layer));
    if (!node) return 1;
    // Both forms must change together, or code that reads the float position would disagree with
    // code that reads the integer one.
    for (int i = 0; i < 3; ++i) {
        node->nPos[i] = pos[i];
        node->fPos[i] = float(pos[i]);
    }
    KivDebugPrintf(10, 0, "sp_set_pos_ex %d, %d, %d, %d", layer, pos[0], pos[1], pos[2]);
    return 1;
}

int AdvCmdSpSetRectPos(ScriptMachine* m) {
    const int32_t layer = PopI(m);
    const int32_t x = PopI(m), y = PopI(m);
    if (!CheckLayer(layer)) return 0;
    SpriteNode* node = AdvLayerNode(m, uint32_t(layer));
    if (!node) return 1;
    node->bRect = 1;
    // KIV moves the sprite's rectangle first, then the result is read back, so that rcRect holds
    // the whole rectangle as KIV now has it. Reading first would store the old place.
    KivSpriteRectSetPos(node->hSprite, x, y);
    KivSpriteGetRect(node->hSprite, &node->rcRect);
    KivDebugPrintf(10, 0, "sp_set_rect_pos %d, %d, %d", layer, x, y);
    return 1;
}

int AdvCmdSpSetRect(ScriptMachine* m) {
    const int32_t layer = PopI(m);
    const int32_t l = PopI(m), t = PopI(m), r = PopI(m), b = PopI(m);
    if (!CheckLayer(layer)) return 0;
    SpriteNode* node = AdvLayerNode(m, uint32_t(layer));
    if (!node) return 1;
    node->bRect = 1;
    // The last two operands are the right and bottom edges, not a size: 10, 20, 110, 70 selects an
    // area 100 wide and 50 high. This changes the node alone; the sprite is not called here.
    node->rcRect = {l, t, r, b};
    KivDebugPrintf(10, 0, "sp_set_rect  %d, %d, %d, %d, %d", layer, l, t, r, b);
    return 1;
}

int AdvCmdSpSetUserValue(ScriptMachine* m) {
    const int32_t layer = PopI(m);
    const int32_t value = PopI(m);
    if (!CheckLayer(layer)) return 0;
    // The value belongs to the layer's record and not to its node, so it can be set and read back
    // while the layer is empty.
    AdvLayerGet(m, uint32_t(layer))->nUserValue = value;
    return 1;
}

int AdvCmdSpSetShake(ScriptMachine* m) {
    const int32_t layer = PopI(m);
    const uint32_t mode = AdvScriptPopArg(m);
    const int32_t width = PopI(m);
    const uint32_t time = AdvScriptPopArg(m);
    if (!CheckLayer(layer)) return 0;
    KivDebugPrintf(10, 0, "sp_set_shake %d, %d, %d, %d", layer, int32_t(mode), width,
                   int32_t(time));
    GraphicLayer* record = AdvLayerGet(m, uint32_t(layer));
    SpriteNode* node = record->pNode;
    if (!node) return 1;
    // Time 0 stops a shake. It is handled before the skip and effect test below, so a stop works
    // even during a skip, and the frame's displacement is cleared so that the node is not left off
    // its place.
    if (time == 0) {
        record->nShakeMode = 0, record->nShakeWidth = 0;
        record->dwShakeTime = 0, record->dwShakeStart = 0;
        record->dwFlags &= ~uint32_t(ADV_LAYER_FLAG_SHAKE);
        node->frame.nShake[0] = 0;
        node->frame.nShake[1] = 0;
        return 1;
    }
    // A timed shake is an effect: skipped, or left out when effects are off. An endless one is
    // part of the scene and starts in any case.
    if (time != 0xFFFFFFFFu && (AdvSkipIsOf(m) != 0 || !KivEffectEnableIs())) return 1;
    record->nShakeMode = mode;
    record->dwFlags |= ADV_LAYER_FLAG_SHAKE;
    // A width of 0 is stored as 1, so a running shake has a width other than zero; a negative
    // width is kept as given.
    record->nShakeWidth = width ? width : 1;
    record->dwShakeTime = time;
    // The start is taken from the clock now, so giving the command again restarts the shake's
    // time.
    record->dwShakeStart = KivtimeGetTime();
    return 1;
}

namespace {

// Shared body of sp_lock and sp_unlock. The flag sits in the layer's record, but it is changed
// only while the layer has a node; an empty layer is left alone and the command returns 1.
int Lock(ScriptMachine* m, bool lock) {
    const int32_t layer = PopI(m);
    if (!CheckLayer(layer)) return 0;
    GraphicLayer* record = AdvLayerGet(m, uint32_t(layer));
    if (!record->pNode) return 1;
    if (lock)
        record->dwFlags |= ADV_LAYER_FLAG_LOCK;
    else
        record->dwFlags &= ~uint32_t(ADV_LAYER_FLAG_LOCK);
    KivDebugPrintf(10, 0, lock ? "sp_lock %d" : "sp_unlock %d", layer);
    return 1;
}

}  // namespace

int AdvCmdSpLock(ScriptMachine* m) { return Lock(m, true); }

int AdvCmdSpUnlock(ScriptMachine* m) { return Lock(m, false); }

int AdvCmdSetPriority(ScriptMachine* m) {
    const int32_t steps = PopI(m);
    KivDebugPrintf(10, 0, "set_priority %d", steps);
    // The script counts in steps; the base is kept in priority units, the same scale that sp_load
    // uses for an image's own priority step.
    const int32_t change = ADV_PRIORITY_STEP * steps;
    // The test is the one games were made with, though it does not mirror the change.
    if (kPriorityFront - m->nLayerPriorityBase + change < 0) {
        // A refused change leaves the base untouched and answers 0. With the base at 5000, a
        // negative change ends here, while zero or a positive one is added.
        KivDebugPrintf(0, 0, "set_priorityで一番手前に設定されています");
        return 0;
    }
    m->nLayerPriorityBase += change;
    return 1;
}

// Does nothing but take its two operands, so that they are not left for the next command to pop.
int AdvCmdSpDummy(ScriptMachine* m) {
    AdvScriptPopArg(m);
    AdvScriptPopArg(m);
    return 1;
}

// ---------------------------------------------------------------------------------------------
// Setters by image number

int AdvCmdSpSetAlpha(ScriptMachine* m) {
    const uint32_t imageNo = AdvScriptPopArg(m);
    const int32_t alpha = PopI(m);
    SpriteNode* node = ImageNode(imageNo);
    if (!node) return 1;
    // The shift keeps just the low 8 bits of the operand: 255 turns 0x80112233 into 0xFF112233,
    // 256 gives alpha 0 and -1 gives 255.
    node->dwColor = (node->dwColor & 0x00FFFFFFu) | uint32_t(alpha) << 24;
    // An alpha offset left on the node would otherwise remain beside the new base value.
    node->nColorOffset[ADV_COLOR_A] = 0;
    if (imageNo >= 4096)
        KivDebugPrintf(10, 0, "sp_set_alpha  0x%x, %d", imageNo, alpha);
    else
        KivDebugPrintf(10, 0, "sp_set_alpha  %d, %d", int32_t(imageNo), alpha);
    return 1;
}

int AdvCmdSpSetScale(ScriptMachine* m) {
    const uint32_t imageNo = AdvScriptPopArg(m);
    const int32_t percent = PopI(m);
    SpriteNode* node = ImageNode(imageNo);
    if (!node) return 1;
    // Dividing by 100.0 keeps the fraction: 150 becomes 1.5, where an integer division would give
    // 1.
    node->fScale = float(percent / 100.0);
    node->fScaleOffset = 0;
    KivDebugPrintf(10, 0, "sp_set_scale  %d, %d", int32_t(imageNo), percent);
    return 1;
}

int AdvCmdSpSetRotate(ScriptMachine* m) {
    const uint32_t imageNo = AdvScriptPopArg(m);
    const int32_t rotate[3] = {PopI(m), PopI(m), PopI(m)};
    SpriteNode* node = ImageNode(imageNo);
    if (!node) return 1;
    // Setting a rotation also clears its offsets, so sp_get_rotate, which adds base and offset,
    // then answers exactly the values given here.
    for (int i = 0; i < 3; ++i) {
        node->nRotate[i] = rotate[i];
        node->fRotate[i] = float(rotate[i]);
        node->nRotateOffset[i] = 0;
        node->fRotateOffset[i] = 0;
    }
    KivDebugPrintf(10, 0, "sp_set_rotate  %d, %d, %d, %d", int32_t(imageNo), rotate[0], rotate[1],
                   rotate[2]);
    return 1;
}

int AdvCmdSpSetPosMove(ScriptMachine* m) {
    const uint32_t imageNo = AdvScriptPopArg(m);
    const int32_t move[3] = {PopI(m), PopI(m), PopI(m)};
    SpriteNode* node = ImageNode(imageNo);
    if (!node) return 1;
    // Moves the base relative to where it is, so repeated calls add up: 10 and then -4 across
    // leave the node 6 further on. The offsets set by sp_set_offset are not touched.
    for (int i = 0; i < 3; ++i) {
        node->nPos[i] += move[i];
        node->fPos[i] += float(move[i]);
    }
    KivDebugPrintf(10, 0, "sp_set_pos_move  %d, %d, %d, %d", int32_t(imageNo), move[0], move[1],
                   move[2]);
    return 1;
}

// Replaces the colour and keeps the alpha: 0x00FF8000 on a node holding 0x80FFFFFF gives
// 0x80FF8000. With a top byte of 0x0F the alpha would become 0x8F.
int AdvCmdSpSetColor(ScriptMachine* m) {
    const uint32_t imageNo = AdvScriptPopArg(m);
    const uint32_t colour = AdvScriptPopArg(m);
    SpriteNode* node = ImageNode(imageNo);
    if (!node) return 1;
    // Games pass a plain RGB value; a top byte is ORed into the alpha, as they were made with.
    node->dwColor = (node->dwColor & 0xFF000000u) | colour;
    // Of the colour offsets, just the alpha one is reset here.
    node->nColorOffset[ADV_COLOR_A] = 0;
    KivDebugPrintf(10, 0, "sp_set_color  %d, 0x%08X", int32_t(imageNo), colour);
    return 1;
}

int AdvCmdSetAspectPositionType(ScriptMachine* m) {
    const uint32_t imageNo = AdvScriptPopArg(m);
    const int32_t type = PopI(m);
    // The node index is kept in a variable because the trace below prints it in place of the image
    // number.
    const uint32_t index = AdvImageNoToNode(imageNo);
    SpriteNode* node = AdvSpriteNodeFromIndex(index);
    if (!node) return 1;
    node->nAspectType = type;
    KivDebugPrintf(10, 0, "set_aspect_position_type %d, %d", int32_t(index), type);
    return 1;
}

int AdvCmdSpSetOffset(ScriptMachine* m) {
    const uint32_t imageNo = AdvScriptPopArg(m);
    const int32_t x = PopI(m), y = PopI(m);
    SpriteNode* node = ImageNode(imageNo);
    // Here a number that names no node answers 0, where the other setters by image number answer
    // 1.
    if (!node) return 0;
    // The offset is stored apart from the base position and replaces the previous one instead of
    // adding to it. A later sp_set_pos_ex changes the base and leaves this offset in place.
    node->nPosOffset[0] = x;
    node->nPosOffset[1] = y;
    node->fPosOffset[0] = float(x);
    node->fPosOffset[1] = float(y);
    return 1;
}

// ---------------------------------------------------------------------------------------------
// Getters

int AdvCmdSpGetColor(ScriptMachine* m) {
    const uint32_t imageNo = AdvScriptPopArg(m);
    const SpriteNode* node = ImageNode(imageNo);
    if (!node) return NotImage(m, "sp_get_color", imageNo);
    // The alpha is masked off, so the answer lies in 0..0xFFFFFF and cannot be mistaken for the -1
    // of a missing node. It is the base colour, without the colour offsets.
    const uint32_t colour = node->dwColor & 0x00FFFFFFu;
    AdvScriptSetResult(m, int32_t(colour));
    KivDebugPrintf(10, 0, "[0x%08X]sp_get_color %d", colour, int32_t(imageNo));
    return 1;
}

int AdvCmdSpGetAlpha(ScriptMachine* m) {
    const uint32_t imageNo = AdvScriptPopArg(m);
    const SpriteNode* node = ImageNode(imageNo);
    if (!node) return NotImage(m, "sp_get_alpha", imageNo);
    // dwColor is unsigned, so the shift gives 0..255 with no sign carried down.
    const int32_t alpha = int32_t(node->dwColor >> 24);
    AdvScriptSetResult(m, alpha);
    KivDebugPrintf(10, 0, "sp_get_alpha %d, %d", int32_t(imageNo), alpha);
    return 1;
}

int AdvCmdSpGetRotate(ScriptMachine* m) {
    const uint32_t imageNo = AdvScriptPopArg(m);
    const uint32_t axis = AdvScriptPopArg(m);
    const SpriteNode* node = ImageNode(imageNo);
    if (!node) return NotImage(m, "sp_get_rotate", imageNo);
    // The axis is unsigned, so a negative operand becomes a large number and is caught here too,
    // before it can index the arrays below.
    if (axis > 2) {
        AdvScriptSetResult(m, int32_t(imageNo));  // as games found it; they ask for 0 to 2
        return 1;
    }
    static const char* const kTrace[3] = {"sp_get_rotate [x] %d, %d", "sp_get_rotate [y] %d, %d",
                                          "sp_get_rotate [z] %d, %d"};
    const int32_t value = node->nRotate[axis] + node->nRotateOffset[axis];
    AdvScriptSetResult(m, value);
    KivDebugPrintf(10, 0, kTrace[axis], int32_t(imageNo), value);
    return 1;
}

int AdvCmdSpGetPos(ScriptMachine* m) {
    const uint32_t imageNo = AdvScriptPopArg(m);
    // Three TempMemory indexes for x, y and z. With 10, 0xFFFFFFFF, 11 the x goes to word 10, y is
    // dropped and z goes to word 11; if two indexes are equal, the later axis remains.
    const uint32_t index[3] = {AdvScriptPopArg(m), AdvScriptPopArg(m), AdvScriptPopArg(m)};
    const SpriteNode* node = ImageNode(imageNo);
    // Without a node TempMemory keeps its old contents, and no result is set to tell the script
    // so.
    if (!node) return 1;
    int32_t pos[3];
    float fpos[3];
    // The call fills the integer and the float form; the script's memory takes the integer one.
    AdvSpriteNodeSumPos(node, 0, pos, fpos);
    // 0xFFFFFFFF skips an axis; so does any index past TempMemory.
    for (int i = 0; i < 3; ++i)
        if (index[i] != kIndexNone && index[i] < ADV_TEMP_MEMORY_WORDS)
            m->nTempMemory[index[i]] = pos[i];
    return 1;
}

namespace {

int Info(ScriptMachine* m, bool height) {
    const uint32_t imageNo = AdvScriptPopArg(m);
    const SpriteNode* node = ImageNode(imageNo);
    if (!node) {
        // Gives the same answer as NotImage, but without a line in the log.
        AdvScriptSetResult(m, -1);
        return 1;
    }
    KivSpriteInfo info;
    KivSpriteGetInfo(node->hSprite, &info);
    // This is the displayed size that KIV reports, a different field from the nWidth and nHeight
    // by which sp_set_pos places a sprite.
    AdvScriptSetResult(m, height ? info.nDispHeight : info.nDispWidth);
    return 1;
}

}  // namespace

// Answers the displayed width.
int AdvCmdSpGetInfo9(ScriptMachine* m) { return Info(m, false); }

// Answers the displayed height.
int AdvCmdSpGetInfo10(ScriptMachine* m) { return Info(m, true); }

int AdvCmdSpGetUserValue(ScriptMachine* m) {
    const int32_t layer = PopI(m);
    if (!CheckLayer(layer)) return 0;
    AdvScriptSetResult(m, AdvLayerGet(m, uint32_t(layer))->nUserValue);
    return 1;
}

int AdvCmdSpGetScale(ScriptMachine* m) {
    const uint32_t imageNo = AdvScriptPopArg(m);
    const SpriteNode* node = ImageNode(imageNo);
    if (!node) return NotImage(m, "sp_get_scale", imageNo);
    // Half a percent is added before truncating because a float may lie just under the percentage
    // it was set from: 29 is stored as about 0.28999999, which alone would answer 28, but with the
    // addition gives 29.49 and so 29.
    const double percent = std::trunc((double(AdvSpriteNodeSumScale(node)) + 0.005) * 100.0);
    // A scale no script value can hold answers the nearest one (and NaN 0).
    int32_t result = 0;
    // Converting a double outside the int32_t range is undefined in C++, so the limits are tested
    // before the cast. NaN fails every comparison here, the one with itself included, and leaves
    // the 0.
    if (percent >= 2147483647.0)
        result = INT32_MAX;
    else if (percent <= -2147483648.0)
        result = INT32_MIN;
    else if (percent == percent)
        result = int32_t(percent);
    AdvScriptSetResult(m, result);
    return 1;
}

int AdvCmdGetPriority(ScriptMachine* m) {
    // The answer is in priority units, not in the steps that set_priority takes, so it cannot be
    // passed back to that command as it stands.
    AdvScriptSetResult(m, m->nLayerPriorityBase);
    return 1;
}
