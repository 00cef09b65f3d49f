// The sprite node table: every picture the engine puts on the screen is a KIV sprite bound to one
// node of a fixed global table. A node keeps the values commands set (position, rotation, scale,
// colour, source rectangle) and the offset blocks other modules add to them; nodes in use are
// chained in a live list, and at the end of every frame each live node's summed values are
// pushed to its sprite.
#pragma once

#include <cstdint>

#include "platform/kiv/kiv.h"

// 16 system nodes, 128 layers and 16 button banks of 128; the live list's sentinel is a node
// of its own outside the table, so every bank has all its ids.
constexpr uint32_t ADV_SPRITE_NODES = 2192;
constexpr uint32_t ADV_SPRITE_NODE_NONE = 0xFFFFFFFF;

// Allocation kinds and their index ranges.
constexpr uint32_t ADV_NODE_KIND_SYSTEM = 0;  // nodes 0..15 (message window, fixed screen pieces)
constexpr uint32_t ADV_NODE_KIND_LAYER = 1;   // node 16 + layer, layer 0..127
constexpr uint32_t ADV_NODE_KIND_BUTTON = 2;  // node 144 + 128 x bank + index
constexpr uint32_t ADV_NODE_SYSTEM_COUNT = 16;
constexpr uint32_t ADV_NODE_LAYER_BASE = 16;
constexpr uint32_t ADV_NODE_LAYER_COUNT = 128;
constexpr uint32_t ADV_NODE_BUTTON_BASE = 144;

// One record of "graphic.dat": attributes of an image, keyed by its name.
enum : uint32_t {
    ADV_GRAPHIC_RECORD_BYTES = 132,
    ADV_GRAPHIC_FLAG_RENDER_MODE = 0x2000,
    ADV_GRAPHIC_FLAG_ANIME = 0x4000,
    ADV_GRAPHIC_FLAG_CENTER = 0x8000 | 0x10000,
    ADV_GRAPHIC_FLAG_MOVE = 0x20000 | 0x40000,
    ADV_GRAPHIC_FLAG_COLOR = 0x80000,
    ADV_GRAPHIC_FLAG_SCALE = 0x100000,
};
struct GraphicDatRecord {
    char szName[32];       // the key, compared as 32 bytes
    uint32_t dwFlags;      // 0: the record carries nothing and is never applied
    char szFile[32];       // the file to load in place of the key
    char szAnime[32];      // animation script (ADV_GRAPHIC_FLAG_ANIME)
    int32_t nPriorityStep; // the layer or button priority is raised by 134 per step
    int32_t nRenderMode;   // KIV receives mode + 1
    int32_t nOffsetX;
    int32_t nOffsetY;
    int32_t nScale;        // percent
    uint32_t dwColor;      // ARGB
    int32_t nCenterX;      // rotation centre
    int32_t nCenterY;
};

// Colour channels of the offset blocks, in this order.
enum : uint32_t { ADV_COLOR_A = 0, ADV_COLOR_R = 1, ADV_COLOR_G = 2, ADV_COLOR_B = 3 };

struct SpriteOffsetSet {
    int32_t nPos[3];
    int32_t nRotate[3];
    int32_t nRect[4];      // left, top, right, bottom
    float fScale;
    int16_t nColor[4];     // A, R, G, B
    float fPos[3];
    float fRotate[3];
};

// Offsets valid for the current frame only: set 1 is written by running actions, set 2 by
// animation scripts (and the circular and plain scale actions).
struct SpriteFrameOffsets {
    int32_t nPos1[3];
    int32_t nPos2[3];
    int32_t nShake[2];     // x, y: layer shake, screen shake, shake actions
    int32_t nRotate1[3];
    int32_t nRotate2[3];
    int32_t nRect[4];      // rectangle delta
    float fScale1;
    float fScale2;
    int16_t nColor1[4];
    int16_t nColor2[4];
    float fPos1[3];
    float fPos2[3];
    float fRotate1[3];
    float fRotate2[3];
};

struct SpriteNode {
    KivHandle hSprite;       // 0 = none
    uint32_t dwName;         // StringRef of the image name; 0 when not loaded by name
    uint32_t nAnime;         // animation-script slot bound to the node (1-based); 0 none
    uint32_t nIndex;         // the node's own index
    int32_t nPos[3];
    int32_t nPosOffset[3];   // a child layer's offset from its parent, or sp_set_offset's
    int32_t nRotate[3];
    int32_t nRotateOffset[3];
    uint32_t bRect;          // nonzero while a source rectangle is in force
    KivRect rcRect;
    float fScale;            // 1.0 = 100 percent
    float fScaleOffset;
    uint32_t dwColor;        // ARGB
    int16_t nColorOffset[4]; // A, R, G, B
    int32_t nAspectType;
    float fPos[3];
    float fPosOffset[3];
    float fRotate[3];
    float fRotateOffset[3];
    SpriteFrameOffsets frame;
    SpriteOffsetSet commit;  // offsets of finished actions, folded into the base by the commit
    SpriteOffsetSet anime;   // offsets kept by the node's animation script
    GraphicDatRecord attr;   // the graphic.dat record applied to the node; zero when none
    SpriteNode* pPrev;       // the sentinel for the first node
    SpriteNode* pNext;       // 0 at the end
    char szName[32];         // the image name, kept when dwName is a string-slot reference
};

// The table, all zero at program start. The sentinel's pNext (AdvSpriteNodeSentinel) is the head
// of the live list.
extern SpriteNode SpriteNodeTable[ADV_SPRITE_NODES];

// Returns node base[kind] + n cleared, with its index, scale 1.0 and colour 0xFFFFFFFF, linked
// at the front of the live list. A node still linked is first taken out of the list (its sprite
// stays the caller's). A kind or an index outside its range is logged and gives 0.
SpriteNode* AdvSpriteNodeAlloc(uint32_t kind, uint32_t n);
// Releases the node at once: its animation slot, its KIV sprite, its place in the list; the node
// is zero afterwards. A null node does nothing.
void AdvSpriteNodeRelease(SpriteNode* node);
// The same, but the sprite stays on the screen until the next display flush (a queued release).
void AdvSpriteNodeReleaseQueued(SpriteNode* node);

// Pushes the node's summed values to its sprite; ApplyAll does so for every live node in list
// order (the last step of each frame).
void AdvSpriteNodeApply(const SpriteNode* node);
void AdvSpriteNodeApplyAll(void);
// Folds the commit block of every live node into its base values (when action sets end).
void AdvSpriteNodeCommit(void);
// Zeroes the frame block of every live node (each frame, before the script step).
void AdvSpriteNodeClearFrame(void);

// ImageNo: index = low 16 bits, bank = bits 20..23, kind = bits 24..27. Kind 0 is a script layer
// (node 16 + index, index 0..127), kind 1 a system node (index 0..15), kind 2 a button layer
// (node 144 + 128 x bank + index, index 0..127). Anything else is logged
// ("fail original image no : 0x%08X") and gives ADV_SPRITE_NODE_NONE.
uint32_t AdvImageNoToNode(uint32_t imageNo);
// The node of a table index, 0 for ADV_SPRITE_NODE_NONE or any index outside the table.
SpriteNode* AdvSpriteNodeFromIndex(uint32_t index);
// 0x02000000 + (bank << 20) + index when bank < 16 and index < 128, else ADV_SPRITE_NODE_NONE.
uint32_t AdvButtonImageNo(uint32_t bank, uint32_t index);

// List primitives (restore code links restored nodes itself, at the front).
void AdvSpriteNodeUnlink(SpriteNode* node);                 // takes it out; fields stay
void AdvSpriteNodeLinkAfter(SpriteNode* where, SpriteNode* node);
SpriteNode* AdvSpriteNodeSentinel(void);
SpriteNode* AdvSpriteNodeHead(void);  // first live node, 0 when none

// Copies the base values and the three offset blocks; handle, index, links, names and the
// attribute record stay.
void AdvSpriteNodeCopyState(SpriteNode* to, const SpriteNode* from);

// Summed values, as the push sends them.
uint32_t AdvSpriteNodeSumColor(const SpriteNode* node);                      // ARGB
uint32_t AdvSpriteNodeSumColorChannel(const SpriteNode* node, uint32_t channel);  // 0..255
// Position: base, offset, both frame sets, the shake (x and y, when withShake), commit and
// animation. Float form: the same terms in their float forms, the shake converted.
void AdvSpriteNodeSumPos(const SpriteNode* node, int withShake, int32_t pos[3], float fpos[3]);
void AdvSpriteNodeSumRotate(const SpriteNode* node, int32_t rotate[3], float frotate[3]);
float AdvSpriteNodeSumScale(const SpriteNode* node);
void AdvSpriteNodeSumRect(const SpriteNode* node, KivRect* rect);
// A layer's own position: base + offset + first frame set + commit.
void AdvSpriteNodeLayerPos(const SpriteNode* node, int32_t pos[3], float fpos[3]);

// Services of modules built on the node table, registered when they start. Without them a node's
// animation slot is left alone and a queued release releases at once.
typedef void (*AdvSpriteNodeAnimeReleaseProc)(SpriteNode* node);  // nAnime is nonzero
typedef void (*AdvSpriteNodeQueueReleaseProc)(KivHandle sprite);  // DisplayOp 0x30005
void AdvSpriteNodeSetAnimeRelease(AdvSpriteNodeAnimeReleaseProc release);
void AdvSpriteNodeSetQueueRelease(AdvSpriteNodeQueueReleaseProc queue);
