/*
 * Keeps a fixed table of nodes and turns each live node's base values and offset blocks into one
 * position, rotation, scale, colour and rectangle for its sprite. Allocation clears a slot and
 * links it behind a sentinel. From then on the frame-wide passes reach it by walking that list,
 * until release unlinks and zeroes it. The sum functions only read, so the push can run as often
 * as needed. The commit moves finished offsets into the base values, and the frame clear drops the
 * short-lived ones. A frame's offsets must therefore be written after the clear and before the
 * push.
 */
#include "graphics/sprite_node.h"

#include <cstring>

#include "core/adv_task.h"
#include "core/script_machine.h"

SpriteNode SpriteNodeTable[ADV_SPRITE_NODES];

namespace {

// Both tables are indexed by allocation kind, so their order must follow the ADV_NODE_KIND_*
// values. A button's n is 128 x bank + index: bank 3, index 5 gives n = 389 and node 144 + 389 =
// 533.
constexpr uint32_t kKindBase[3] = {0, ADV_NODE_LAYER_BASE, ADV_NODE_BUTTON_BASE};
// Nodes a kind may reach: the system and layer ranges end where the next kind begins; buttons
// end with the table.
constexpr uint32_t kKindCount[3] = {ADV_NODE_SYSTEM_COUNT, ADV_NODE_LAYER_COUNT,
                                    ADV_SPRITE_NODES - ADV_NODE_BUTTON_BASE};

// Both stay null until a module registers; ReleaseNode tests them before each call.
AdvSpriteNodeAnimeReleaseProc g_animeRelease;
AdvSpriteNodeQueueReleaseProc g_queueRelease;

// The head of the live list; never a node of the table, so no allocation can reach it.
SpriteNode g_sentinel;

SpriteNode* Sentinel() { return &g_sentinel; }

// 32-bit sums wrap, as script values do.
inline int32_t Add(int32_t a, int32_t b) { return int32_t(uint32_t(a) + uint32_t(b)); }

// Channel 0 is the top byte and channel 3 the lowest: for 0x80FF4020, channel 2 shifts by 8 and
// gives 0x40.
inline uint32_t ColorByte(uint32_t argb, uint32_t channel) {
    return (argb >> (24 - 8 * channel)) & 0xFF;
}

// Colour channels are summed in 16-bit signed arithmetic, then clamped to 0..255.
inline uint32_t ClampChannel(int16_t v) { return v < 0 ? 0 : v > 255 ? 255 : uint32_t(v); }
// Wraps at 16 bits instead of saturating, so a sum may pass 255 or go below 0 on the way and still
// come back into range before the clamp.
inline int16_t Add16(int16_t a, int16_t b) { return int16_t(uint16_t(a) + uint16_t(b)); }

// Each channel must already be within 0..255; a larger value would spill into the channel above
// it.
uint32_t AssembleColor(const uint32_t channel[4]) {
    return channel[ADV_COLOR_A] << 24 | channel[ADV_COLOR_R] << 16 | channel[ADV_COLOR_G] << 8 |
           channel[ADV_COLOR_B];
}

// A null pPrev is a reliable mark for "not linked", because even the first node has the sentinel
// before it. Both links are cleared so that a second call does nothing.
void Unlink(SpriteNode* node) {
    if (!node->pPrev) return;  // not in the list
    node->pPrev->pNext = node->pNext;
    if (node->pNext) node->pNext->pPrev = node->pPrev;
    node->pPrev = nullptr;
    node->pNext = nullptr;
}

// False for the sentinel, which keeps the list head from being released, unlinked or moved through
// the public functions.
bool InTable(const SpriteNode* node) {
    return node >= SpriteNodeTable && node < SpriteNodeTable + ADV_SPRITE_NODES;
}

// Whether the game asks for aspect-corrected placement (a setting of "system.dat").
bool AspectPositionOn() {
    AdvTaskData* task = AdvGetTaskData();
    return task && task->settings.bAspectPosition != 0;
}

// The aspect setting is passed in so that a pass over the whole list looks it up once. The
// rectangle is sent only while bRect is set; otherwise the sprite keeps the one it has.
void Push(const SpriteNode* node, bool aspect) {
    KivHandle h = node->hSprite;
    int32_t pos[3];
    float fpos[3];
    AdvSpriteNodeSumPos(node, 1, pos, fpos);
    KivSpriteSetPos(h, float(pos[0]), float(pos[1]), float(pos[2]));
    if (aspect) KivSpriteConvertAspectPosition(h, node->nAspectType);
    int32_t rotate[3];
    float frotate[3];
    AdvSpriteNodeSumRotate(node, rotate, frotate);
    if (g_b3D)
        KivSpriteSetRotateExFloat(h, frotate[0], frotate[1], frotate[2]);
    else
        KivSpriteSetRotateEx(h, rotate[0], rotate[1], rotate[2]);
    KivSpriteSetScale(h, AdvSpriteNodeSumScale(node));
    KivSpriteSetColor(h, AdvSpriteNodeSumColor(node));
    if (node->bRect) {
        KivRect rect;
        AdvSpriteNodeSumRect(node, &rect);
        KivSpriteSetRect(h, &rect);
    }
}

void ReleaseNode(SpriteNode* node, bool queued) {
    if (!node || !InTable(node)) return;
    // The callback runs first, while the node still holds its slot number, handle and links.
    if (node->nAnime && g_animeRelease) g_animeRelease(node);
    if (queued && g_queueRelease)
        g_queueRelease(node->hSprite);
    else
        KivSpriteRelease(KivRenderGetActive(), node->hSprite);
    // Must come before the clear: zeroing a linked node would cut off every node behind it, while
    // its neighbours still pointed at it.
    Unlink(node);
    std::memset(static_cast<void*>(node), 0, sizeof *node);
}

}  // namespace

SpriteNode* AdvSpriteNodeAlloc(uint32_t kind, uint32_t n) {
    // The kind is tested first because it indexes the count table. The count keeps kinds apart:
    // layer 128 would be node 144, the first button.
    if (kind > ADV_NODE_KIND_BUTTON || n >= kKindCount[kind]) {
        KivDebugPrintf(0, 0, "sprite node out of range : kind %u, %u", kind, n);
        return nullptr;
    }
    SpriteNode* node = &SpriteNodeTable[kKindBase[kind] + n];
    // A node still linked would leave its neighbours pointing at it and loop the list.
    Unlink(node);
    // This also wipes the handle and the animation slot number without releasing either, so a node
    // that still owns them has to be released before it is allocated again.
    std::memset(static_cast<void*>(node), 0, sizeof *node);
    node->nIndex = kKindBase[kind] + n;
    node->fScale = 1.0f;
    node->dwColor = 0xFFFFFFFF;
    AdvSpriteNodeLinkAfter(Sentinel(), node);
    return node;
}

void AdvSpriteNodeRelease(SpriteNode* node) { ReleaseNode(node, false); }

void AdvSpriteNodeReleaseQueued(SpriteNode* node) { ReleaseNode(node, true); }

void AdvSpriteNodeApply(const SpriteNode* node) {
    if (node) Push(node, AspectPositionOn());
}

void AdvSpriteNodeApplyAll(void) {
    bool aspect = AspectPositionOn();
    for (const SpriteNode* node = Sentinel()->pNext; node; node = node->pNext) Push(node, aspect);
}

// Moves each commit offset into the matching base value and zeroes it, so the summed position
// stays the same: base 100 with commit 20 becomes base 120 with commit 0. The standing offsets,
// the frame block and the animation block are untouched.
void AdvSpriteNodeCommit(void) {
    for (SpriteNode* node = Sentinel()->pNext; node; node = node->pNext) {
        SpriteOffsetSet& c = node->commit;
        for (int i = 0; i < 3; ++i) {
            node->nPos[i] = Add(node->nPos[i], c.nPos[i]);
            node->nRotate[i] = Add(node->nRotate[i], c.nRotate[i]);
            node->fPos[i] += c.fPos[i];
            node->fRotate[i] += c.fRotate[i];
        }
        node->fScale += c.fScale;
        uint32_t channel[4];
        for (uint32_t k = 0; k < 4; ++k)
            channel[k] = ClampChannel(Add16(int16_t(ColorByte(node->dwColor, k)), c.nColor[k]));
        // The stored base is clamped, so any excess is lost here: 200 with a commit of 100 is kept
        // as 255.
        node->dwColor = AssembleColor(channel);
        // Without a rectangle in force the rectangle deltas are dropped by the clear below.
        if (node->bRect) {
            node->rcRect.left = Add(node->rcRect.left, c.nRect[0]);
            node->rcRect.top = Add(node->rcRect.top, c.nRect[1]);
            node->rcRect.right = Add(node->rcRect.right, c.nRect[2]);
            node->rcRect.bottom = Add(node->rcRect.bottom, c.nRect[3]);
        }
        std::memset(&c, 0, sizeof c);
    }
}

// The shake offsets lie in this block too, so an effect that lasts several frames has to write its
// offsets again in each one.
void AdvSpriteNodeClearFrame(void) {
    for (SpriteNode* node = Sentinel()->pNext; node; node = node->pNext)
        std::memset(&node->frame, 0, sizeof node->frame);
}

uint32_t AdvImageNoToNode(uint32_t imageNo) {
    uint32_t index = imageNo & 0xFFFF;
    uint32_t bank = (imageNo >> 20) & 0xF;
    uint32_t kind = (imageNo >> 24) & 0xF;
    uint32_t node = ADV_SPRITE_NODE_NONE;
    if (kind == 0 && index < ADV_NODE_LAYER_COUNT)
        node = ADV_NODE_LAYER_BASE + index;
    else if (kind == 1 && index < ADV_NODE_SYSTEM_COUNT)
        node = index;
    else if (kind == 2 && index < 128)
        node = ADV_NODE_BUTTON_BASE + 128 * bank + index;
    if (node >= ADV_SPRITE_NODES) {
        KivDebugPrintf(0, 0, "fail original image no : 0x%08X", imageNo);
        return ADV_SPRITE_NODE_NONE;
    }
    return node;
}

SpriteNode* AdvSpriteNodeFromIndex(uint32_t index) {
    return index < ADV_SPRITE_NODES ? &SpriteNodeTable[index] : nullptr;
}

// The inverse of AdvImageNoToNode for buttons: bank 3, index 5 gives 0x02300005.
uint32_t AdvButtonImageNo(uint32_t bank, uint32_t index) {
    if (bank < 16 && index < 128) return 0x02000000u + (bank << 20) + index;
    return ADV_SPRITE_NODE_NONE;
}

void AdvSpriteNodeUnlink(SpriteNode* node) {
    if (node && InTable(node)) Unlink(node);
}

// Also moves a node that is already linked. The sentinel is accepted as the place to link after,
// which puts the node at the front; any other place must itself be in the list, or the node cannot
// be reached from the head.
void AdvSpriteNodeLinkAfter(SpriteNode* where, SpriteNode* node) {
    if (!where || !node || !InTable(node) || where == node) return;
    // Has to precede the read of where->pNext: if the node already followed that place, it would
    // otherwise become its own successor.
    Unlink(node);
    node->pNext = where->pNext;
    node->pPrev = where;
    if (where->pNext) where->pNext->pPrev = node;
    where->pNext = node;
}

SpriteNode* AdvSpriteNodeSentinel(void) { return Sentinel(); }

// A caller that releases nodes while walking from here must read pNext first, since the release
// zeroes it.
SpriteNode* AdvSpriteNodeHead(void) { return Sentinel()->pNext; }

// The animation offsets are copied but the slot number nAnime is not, so the target shows the same
// state without sharing the script slot.
void AdvSpriteNodeCopyState(SpriteNode* to, const SpriteNode* from) {
    if (!to || !from || to == from) return;
    std::memcpy(to->nPos, from->nPos, sizeof to->nPos);
    std::memcpy(to->nPosOffset, from->nPosOffset, sizeof to->nPosOffset);
    std::memcpy(to->nRotate, from->nRotate, sizeof to->nRotate);
    std::memcpy(to->nRotateOffset, from->nRotateOffset, sizeof to->nRotateOffset);
    to->bRect = from->bRect;
    to->rcRect = from->rcRect;
    to->fScale = from->fScale;
    to->fScaleOffset = from->fScaleOffset;
    to->dwColor = from->dwColor;
    std::memcpy(to->nColorOffset, from->nColorOffset, sizeof to->nColorOffset);
    to->nAspectType = from->nAspectType;
    std::memcpy(to->fPos, from->fPos, sizeof to->fPos);
    std::memcpy(to->fPosOffset, from->fPosOffset, sizeof to->fPosOffset);
    std::memcpy(to->fRotate, from->fRotate, sizeof to->fRotate);
    std::memcpy(to->fRotateOffset, from->fRotateOffset, sizeof to->fRotateOffset);
    to->frame = from->frame;
    to->commit = from->commit;
    to->anime = from->anime;
}

// ---------------------------------------------------------------------------------------------
// Sums

uint32_t AdvSpriteNodeSumColorChannel(const SpriteNode* node, uint32_t channel) {
    // The colour arrays hold four entries, so a higher channel would read past them.
    if (channel > ADV_COLOR_B) return 0;
    int16_t v = int16_t(ColorByte(node->dwColor, channel));
    v = Add16(v, node->nColorOffset[channel]);
    v = Add16(v, node->frame.nColor1[channel]);
    v = Add16(v, node->frame.nColor2[channel]);
    v = Add16(v, node->commit.nColor[channel]);
    v = Add16(v, node->anime.nColor[channel]);
    // Clamped once, at the end: 250 + 20 - 30 gives 240, where clamping after each step would give
    // 225.
    return ClampChannel(v);
}

uint32_t AdvSpriteNodeSumColor(const SpriteNode* node) {
    uint32_t channel[4];
    for (uint32_t k = 0; k < 4; ++k) channel[k] = AdvSpriteNodeSumColorChannel(node, k);
    return AssembleColor(channel);
}

// The integer and float positions are separate sums of separate fields; only the shake enters
// both.
void AdvSpriteNodeSumPos(const SpriteNode* node, int withShake, int32_t pos[3], float fpos[3]) {
    const SpriteFrameOffsets& f = node->frame;
    for (int i = 0; i < 3; ++i) {
        int32_t v = Add(node->nPos[i], node->nPosOffset[i]);
        v = Add(v, f.nPos1[i]);
        v = Add(v, f.nPos2[i]);
        float fv = node->fPos[i] + node->fPosOffset[i];
        fv += f.fPos1[i];
        fv += f.fPos2[i];
        // The shake has just x and y, so z must not index it.
        if (withShake && i < 2) {
            v = Add(v, f.nShake[i]);
            fv += float(f.nShake[i]);
        }
        v = Add(v, node->commit.nPos[i]);
        v = Add(v, node->anime.nPos[i]);
        fv += node->commit.fPos[i];
        fv += node->anime.fPos[i];
        pos[i] = v;
        fpos[i] = fv;
    }
}

void AdvSpriteNodeSumRotate(const SpriteNode* node, int32_t rotate[3], float frotate[3]) {
    const SpriteFrameOffsets& f = node->frame;
    for (int i = 0; i < 3; ++i) {
        int32_t v = Add(node->nRotate[i], node->nRotateOffset[i]);
        v = Add(v, f.nRotate1[i]);
        v = Add(v, f.nRotate2[i]);
        v = Add(v, node->commit.nRotate[i]);
        rotate[i] = Add(v, node->anime.nRotate[i]);
        float fv = node->fRotate[i] + node->fRotateOffset[i];
        fv += f.fRotate1[i];
        fv += f.fRotate2[i];
        fv += node->commit.fRotate[i];
        frotate[i] = fv + node->anime.fRotate[i];
    }
}

// The terms are added, not multiplied: base 1.0 with offsets 0.5 and 0.25 gives 1.75. An offset of
// 0 therefore means no change, which is what a cleared block holds.
float AdvSpriteNodeSumScale(const SpriteNode* node) {
    float v = node->fScale + node->fScaleOffset;
    v += node->frame.fScale1;
    v += node->frame.fScale2;
    v += node->commit.fScale;
    return v + node->anime.fScale;
}

// Deltas apply to each edge on its own, so shifting the rectangle takes equal deltas on opposite
// edges: 0..64 with 64 on left and right becomes 64..128. bRect is not looked at here; the push
// tests it first.
void AdvSpriteNodeSumRect(const SpriteNode* node, KivRect* rect) {
    int32_t base[4] = {node->rcRect.left, node->rcRect.top, node->rcRect.right,
                       node->rcRect.bottom};
    int32_t v[4];
    for (int i = 0; i < 4; ++i)
        v[i] = Add(Add(Add(base[i], node->frame.nRect[i]), node->commit.nRect[i]),
                   node->anime.nRect[i]);
    *rect = {v[0], v[1], v[2], v[3]};
}

// Leaves out the second frame set, the shake and the animation block. With base 100, offset 20,
// first set 5, second set 7 and shake 3, it gives 125 where the pushed position is 135.
void AdvSpriteNodeLayerPos(const SpriteNode* node, int32_t pos[3], float fpos[3]) {
    for (int i = 0; i < 3; ++i) {
        pos[i] = Add(Add(Add(node->nPos[i], node->nPosOffset[i]), node->frame.nPos1[i]),
                     node->commit.nPos[i]);
        float fv = node->fPos[i] + node->fPosOffset[i];
        fv += node->frame.fPos1[i];
        fpos[i] = fv + node->commit.fPos[i];
    }
}

void AdvSpriteNodeSetAnimeRelease(AdvSpriteNodeAnimeReleaseProc release) {
    g_animeRelease = release;
}

void AdvSpriteNodeSetQueueRelease(AdvSpriteNodeQueueReleaseProc queue) { g_queueRelease = queue; }
