// What the action kinds share: the callbacks of the kinds that do something other than add
// offsets to a node (mask wipes, show and hide, the sound effect, the source rectangle), which
// live in action_kinds_ex.cpp, and the helpers both files use.
#pragma once

#include <cstdint>

#include "graphics/action_types.h"

struct SpriteNode;

namespace actionkind {

// The node of a layer kind's param 0; 0 for ADV_SPRITE_NODE_NONE.
SpriteNode* EntryNode(const ActionEntry* entry);
// A task record of `size` bytes from the small-block allocator (0 when it cannot be had).
void* NewTask(uint32_t size);
// The kind's missing-layer message (its name followed by "のレイヤーがない") and the speaker
// line.
void MissingSprite(const char* kindName);
// The current speaker, voice and text in the main log, after a kind's message.
void ScriptInfoPrint();

void* SeCreate(const ActionEntry* entry);
void* AnimationCreate(const ActionEntry* entry);
void* AnimationExCreate(const ActionEntry* entry);
void* MaskInCreate(const ActionEntry* entry);
void* MaskOutCreate(const ActionEntry* entry);
void MaskInUpdate(void* task);
void MaskOutUpdate(void* task);
void MaskInEnd(void* task);
void MaskOutEnd(void* task);
void* ShowCreate(const ActionEntry* entry);
void* HideCreate(const ActionEntry* entry);

}  // namespace actionkind
