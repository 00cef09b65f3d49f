// Pieces the layer image commands share (layer_commands*.cpp only).
#pragma once

#include <cstdint>

#include "core/script_machine.h"
#include "graphics/sprite_node.h"

namespace layercmd {

// Display opcodes the commands queue (the command's own code).
enum : uint32_t {
    OP_SP_SET = 0x30002,
    OP_SP_SET_EX = 0x30003,
    OP_FACE_SET = 0x30014,
    OP_SP_TEXT = 0x30016,
    OP_SP_DRAW = 0x3002B,
    OP_SP_SHOW = 0x3002E,
    OP_SP_HIDE = 0x3002F,
    OP_ANIME_START = 0xF0000001,
};

// 1 for a value 0..count - 1; otherwise logs the range message (main log) and gives 0.
int CheckRange(int32_t value, int32_t count);
// The same for a layer number (0..127).
int CheckLayer(int32_t layer);
// Queues {op, target, p0} on the display queue.
void Queue(ScriptMachine* machine, uint32_t op, uint32_t target, uint32_t p0 = 0);
// 1 while a scene or history skip runs.
int Skipping(void);

// Takes the node's position, rotation, scale and colour from its sprite as KIV reports them:
// the integer forms truncated, the float forms as they are.
void NodeFromSpriteInfo(SpriteNode* node, const KivSpriteInfo& info);

}  // namespace layercmd
