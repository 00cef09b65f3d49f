// Animation scripts: an ".ani" file is a small byte-code program that animates one sprite node on
// its own. It moves, scales, fades, rotates and circles the node with timed steps, changes its
// source rectangle, waits, jumps and starts up to eight sub-animations that run beside it on the
// same node. The player keeps 128 slots; a loaded script waits for the next display flush and
// then runs once a frame from the frame step.
//
// While they run, the timed steps write the node's second frame set (frame.nPos2, fScale2,
// nColor2, ...); a step that is done adds its whole change to the node's animation block
// (anime). Releasing a slot drops both, unless the script asked to keep its offsets (op 0x13):
// then the animation block is folded into the node's offsets.
//
// The file: ops of one byte, each followed by its operands (32-bit little-endian words, no
// alignment); at the end a label table that grows backwards (label i's target at size - 12 - 4i),
// an unused word, and the start offset in the last word. A script whose start byte is 0xFC has a
// prologue that runs at load time, up to its 0xFD.
#pragma once

#include <cstdint>

#include "graphics/sprite_node.h"

enum : uint32_t {
    ADV_ANIME_SLOTS = 128,  // slot numbers 1..128; 0 is no slot
    ADV_ANIME_SUBS = 8,
    // Ops one interpreter call runs at most: a loop that never waits ends there.
    ADV_ANIME_OP_BUDGET = 10000,
    ADV_ANIME_PATH_BYTES = 64,
};

// Slot states. A sub-animation starts at 0, which behaves as running.
enum : uint32_t {
    ADV_ANIME_PROLOGUE = 1,
    ADV_ANIME_RUNNING = 2,
    ADV_ANIME_WAITING = 3,  // only its steps run; a wait step that ends sets it running again
    ADV_ANIME_LOADED = 4,   // waits for the display flush
};

struct AniStep;

struct AniSlot {
    uint32_t bUsed;
    uint32_t bRevert;  // 1: the offsets are dropped at release; 0 (op 0x13): they are kept
    uint32_t nState;
    SpriteNode* pNode;
    uint8_t* pScript;  // the whole file; a sub-animation reads its slot's copy
    uint32_t dwSize;
    uint32_t dwCursor;  // offset of the next op
    AniStep* pSteps;    // running steps, the newest first
    AniSlot* pSub[ADV_ANIME_SUBS];
    AniSlot* pParent;  // the slot that started this sub-animation; 0 for a slot
    AniSlot* pPrev;    // the in-use list
    AniSlot* pNext;
    char szPath[ADV_ANIME_PATH_BYTES];  // "name.ani", for the messages
};

// Loads "name.ani" into the first free slot, bound to the node (the node's nAnime names it), and
// runs its prologue. Unless a scene or history skip runs, the slot then waits for the display
// flush; during a skip it runs at once. 0 when the file cannot be read or is malformed, or no
// slot is free (each logged); the node then has no animation.
int AdvAnimeLoad(const char* name, SpriteNode* node);
// The interpreter: runs ops until the script waits (1) or ends (0).
int AdvAnimeExec(AniSlot* slot);
// The per-frame step of one slot or sub-animation: the interpreter unless it waits, then its
// steps. 0 when the script has ended.
int AdvAnimeUpdate(AniSlot* slot);
// Starts slot `number` when it waits for the display flush: it runs at once, and is released
// when its script ends there. Nothing for 0 or a slot in another state.
void AdvAnimeStart(uint32_t number);
// Completes the slot's steps and those of its sub-animations, frees it and drops or keeps its
// offsets on the node. Nothing for a slot not in use.
void AdvAnimeRelease(AniSlot* slot);
// The release of a node's slot: only the slot that animates this node is released, and a number
// that names no such slot is cleared.
void AdvAnimeReleaseNode(SpriteNode* node);
// Releases every slot (the script machine's reset and release). It also registers the module's
// services with the layers, the nodes, the layer commands and graphic.dat.
void AdvAnimeReleaseAll(void);
// The frame step: each slot in use runs its sub-animations, then itself; what ends is freed.
void AdvAnimeUpdateAll(void);

// The slot of a number 1..128, else 0.
AniSlot* AdvAnimeGetSlot(uint32_t number);
// A slot's state, 0 when it is not in use (or the number names none).
uint32_t AdvAnimeGetState(uint32_t number);
int AdvAnimeIsUsed(uint32_t number);
// The debugging listing: the script layers whose animation waits on a timed step.
void AdvAnimeDump(void);
