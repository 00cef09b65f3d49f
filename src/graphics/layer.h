// The 128 script layers. Layer n always uses sprite node 16 + n; its GraphicLayer record (in the
// script machine) holds what the layer shows beyond the node: image operations to replay after a
// load, child layers that follow it, a staged or running transition, a shake, the texts drawn
// onto it and a few flags. Eight face entries put the speaker's face on a layer that shows and
// hides with the message window.
//
// The layer commands (group 0x03) are built on these functions; what a command shows goes
// through the display queue (graphics/display_op.h) and appears at the next `run`.
#pragma once

#include <cstdint>

#include "core/script_machine.h"
#include "graphics/layer_types.h"
#include "graphics/sprite_node.h"

class ByteReader;
class ByteWriter;
struct SnapshotStage;

enum : int32_t {
    ADV_LAYER_PRIORITY_TOP = 4999,  // layer 0 is drawn at base + 4999, layer 127 in front of it
    ADV_PRIORITY_STEP = 134,        // one graphic.dat priority step
};

// The layer's record, or 0 for a number outside 0..127.
GraphicLayer* AdvLayerGet(ScriptMachine* machine, uint32_t layer);
// The layer's node, or 0 (an empty layer, or a number outside 0..127).
SpriteNode* AdvLayerNode(ScriptMachine* machine, uint32_t layer);
// Layer number of a record of the machine, or -1.
int32_t AdvLayerIndexOf(const ScriptMachine* machine, const GraphicLayer* record);

// Sprite priority of a layer: priority base - layer + 4999 (a smaller priority is in front).
// A graphic.dat record raises it by ADV_PRIORITY_STEP per step; a face adds its entry's step.
int32_t AdvLayerPriority(const ScriptMachine* machine, uint32_t layer);
// The priority of face entry `face`'s layer: its layer priority - the entry's priority offset.
int32_t AdvFacePriority(const ScriptMachine* machine, uint32_t face);

// Standing positions: the x of an image `width` pixels wide placed by x code `code`, and the y
// of one `height` high by y code 0 (top), 1 (its middle on the bottom edge) or 2 (bottom).
// With the default grid (GraphicPositionOption 1) x codes 0..20 stand screen width / 20 apart,
// a code below 0 is just off the left edge and one above 20 off the right edge; without it
// (" -GRPOS") codes 1..9 stand screen width / 8 apart, 0 and below off the left, 10 and above off
// the right. Other y codes give 0.
int32_t AdvStandPosX(int32_t code, int32_t width);
int32_t AdvStandPosY(int32_t code, int32_t height);
float AdvStandPosXFloat(int32_t code, int32_t width);
float AdvStandPosYFloat(int32_t code, int32_t height);

// ---------------------------------------------------------------------------------------------
// Release and reset

// Releases the layer: its sprite leaves the screen at the next display flush (a queued release),
// and so do the pictures it holds for a transition. A clearing transition gives its old picture
// back to the node first. The transition handle, the raster slot and the texts go at once; the
// record is zeroed and bound to its text list again. Nothing for a number outside 0..127.
void AdvLayerRelease(ScriptMachine* machine, uint32_t layer);
// The same with everything released at once.
void AdvLayerReleaseNow(ScriptMachine* machine, uint32_t layer);
// Releases all 128 layers at once, sets every face entry to none (every byte 0xFF) and empties
// every text list (script-machine reset and release).
void AdvLayerResetAll(ScriptMachine* machine);
// Counts the releases of a layer: an asynchronous load that finds a different count when it is
// done knows that its layer was released meanwhile and must drop what it loaded.
uint32_t AdvLayerReleaseCount(uint32_t layer);

// ---------------------------------------------------------------------------------------------
// The frame

// Once a frame, after the animation scripts and before the node push: shakes (and their end),
// the end of layer transitions, and children following their parents.
void AdvLayerUpdate(ScriptMachine* machine);

// ---------------------------------------------------------------------------------------------
// Faces

// Shows (1) or hides (0) every face layer with the message window.
void AdvFaceLayerView(ScriptMachine* machine, int32_t view);
// 1 when a face entry names the layer.
int AdvLayerIsFace(const ScriptMachine* machine, uint32_t layer);

// ---------------------------------------------------------------------------------------------
// Transitions

// The layer's transition handle, created when it has none; 0 on failure.
KivHandle AdvLayerTransitionHandle(ScriptMachine* machine, uint32_t layer);
// Ends a staged or running transition when KIV had one: a clearing transition releases the layer
// at once; an image transition leaves the new picture and returns the layer to state none.
void AdvLayerTransitionCancel(ScriptMachine* machine, uint32_t layer);

// What a staging call did.
enum : int {
    ADV_STAGE_FAILED = 0,   // no transition handle could be made
    ADV_STAGE_NONE = 1,     // nothing to stage (an empty layer, or already being cleared)
    ADV_STAGE_STAGED = 2,   // staged: the next flush starts it
    ADV_STAGE_SKIPPED = 3,  // a skip runs or effects are off: done without a transition
};
// Keeps the layer's present picture as the starting image of the next transition (the node
// keeps no sprite until a new picture is set). A clearing transition in progress is cancelled
// first and releases the layer; a picture still held from before is released (queued).
void AdvLayerCopyImage(ScriptMachine* machine, uint32_t layer);
// Stages a transition from the kept picture to the layer's present one, of `type` over `time`
// ms, and queues its start {0x30032, layer}. While a skip runs or effects are off, the kept
// picture is released at once and the new one is simply shown at the next flush (0x30002).
int AdvLayerStageTransition(ScriptMachine* machine, uint32_t layer, uint32_t type, uint32_t time);
// Stages a transition that removes the layer's picture, and queues {0x3000D, layer}; the picture
// becomes the transition's starting image and the node keeps none. While a skip runs or effects
// are off the layer is released instead.
int AdvLayerStageClear(ScriptMachine* machine, uint32_t layer, uint32_t type, uint32_t time);

// ---------------------------------------------------------------------------------------------
// Child layers

// Sets a new child's offsets from its parent once, when the link is made: position offset
// (x, y), rotation relative to the parent, scale and colour terms.
void AdvLayerChildLinkOffsets(SpriteNode* child, const SpriteNode* parent, int32_t x, int32_t y);
// Makes the child follow the parent for this frame: the parent's summed colour, scale, position
// (without its shake), rotation and aspect type, then scaling about the parent's centre.
void AdvLayerChildFollow(SpriteNode* child, const SpriteNode* parent);
// 1 when a layer 0..63 links the node as a child.
int AdvLayerIsChild(const ScriptMachine* machine, const SpriteNode* node);

// ---------------------------------------------------------------------------------------------
// Image operations and filters (layer_replay.cpp)

// Replays of one operation slot on the layer's picture; each does nothing where a node, sprite
// or file is missing. Mix and mask answer 0 when their file cannot be opened (or decoded), the
// others always 1.
int AdvLayerReplayMixFile(ScriptMachine* machine, uint32_t layer, const GraphicLayerOp* op);
int AdvLayerReplayCopyLayer(ScriptMachine* machine, uint32_t layer, const GraphicLayerOp* op);
int AdvLayerReplayCopyFile(ScriptMachine* machine, uint32_t layer, const GraphicLayerOp* op);
int AdvLayerReplayMask(ScriptMachine* machine, uint32_t layer, const GraphicLayerOp* op);
int AdvLayerReplayBoxBlur(ScriptMachine* machine, uint32_t layer, const GraphicLayerOp* op);
// Applies slot `slot` by its kind (bit 28 aside): kinds 1 to 4 do nothing while a skip runs,
// the blur runs in any case, a child link or another kind does nothing. The replay's answer.
int AdvLayerReplaySlot(ScriptMachine* machine, uint32_t layer, uint32_t slot);
// Replays slots 0..7 in order (after a load, for a layer with ADV_LAYER_FLAG_OPS).
void AdvLayerReplayOps(ScriptMachine* machine, uint32_t layer);

// The KIV sprite option of set_filter's filter 0..13 (KivSpriteSetOption); 0 for any other.
uint32_t AdvLayerFilterOption(int32_t filter);
// KivSpriteSetOption, unless a skip runs.
void AdvLayerSetOption(ScriptMachine* machine, KivHandle sprite, uint32_t option);
// Sets again the option of each filter whose bit (1 << 1 .. 1 << 13) is in the layer's flags,
// in filter order (after a load).
void AdvLayerFiltersApply(ScriptMachine* machine, uint32_t layer);

// ---------------------------------------------------------------------------------------------
// Names and texts

// The image name of a node named by image number: the kept name for a string-slot name, else
// the file name (not marked seen). 1, or 0 (buffer empty) when the node has no name. The buffer
// holds 32 bytes.
int AdvLayerGetFileName(ScriptMachine* machine, uint32_t imageNo, char* buffer);

// The layer's text list (0 outside 0..127).
TagTextList* AdvLayerTextList(ScriptMachine* machine, uint32_t layer);
void AdvLayerTextClear(ScriptMachine* machine, uint32_t layer);
void AdvLayerTextAdd(ScriptMachine* machine, uint32_t layer, const TagText& text);
// Draws every text of the list onto the layer's sprite again, each with its own font settings;
// the current font is kept.
void AdvLayerTextRedraw(ScriptMachine* machine, uint32_t layer);

// ---------------------------------------------------------------------------------------------
// Snapshot: the layer block (faces, then layers 0..63)

// Writes the block. A layer whose picture is only kept by a copy is saved with that picture.
void AdvGraphicSave(const ScriptMachine* machine, ByteWriter& out);
// Reads and checks the whole block without changing anything: face layers, names, sizes, slot
// sources and child numbers, animation slots, text lengths. 0 when it is acceptable, else a
// short reason (the reader's position is then undefined).
const char* AdvGraphicParse(ByteReader& in, const ScriptMachine* live);
// Rebuilds the layers from a block that AdvGraphicParse accepted (after the script reset).
void AdvGraphicLoad(ScriptMachine* machine, ByteReader& in);
// The block in the snapshot order (save/snapshot.h).
void AdvGraphicSnapshotSave(const ScriptMachine& machine, ByteWriter& out);
const char* AdvGraphicSnapshotParse(ByteReader& in, SnapshotStage& stage);
void AdvGraphicSnapshotApply(ScriptMachine& machine, const SnapshotStage& stage);

// ---------------------------------------------------------------------------------------------
// Services of modules built later, registered when they start.

// Starts the node's animation slot when it waits for the display flush (anime scripts).
typedef void (*AdvLayerAnimeStartProc)(uint32_t slot);
void AdvLayerSetAnimeStart(AdvLayerAnimeStartProc start);
void AdvLayerAnimeStart(uint32_t slot);  // through the registered service; 0 does nothing
