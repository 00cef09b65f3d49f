// The placement block of a sprite node in save files: its base values from the x position on
// (position, offsets, rotation, rectangle, scale, colour, aspect type and their float forms),
// 140 bytes, little-endian. Layers and the message window keep their nodes' placement this way.
#pragma once

#include <cstdint>

#include "graphics/sprite_node.h"

class ByteReader;
class ByteWriter;

enum : uint32_t { ADV_NODE_PLACEMENT_BYTES = 140 };

void AdvSpriteNodeWritePlacement(ByteWriter& out, const SpriteNode& node);
// Reads the block into the node's base values; nothing else of the node changes.
void AdvSpriteNodeReadPlacement(ByteReader& in, SpriteNode* node);
