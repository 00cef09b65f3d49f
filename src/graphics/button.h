// Buttons: the per-frame reaction that turns the KIV button objects' reports into script jumps
// (click, hover and leave labels), the time after a click or a hover in which no button reacts,
// group locks, the wrappers the message window calls, the release of every group, the display
// operations of the button commands and the button block of the snapshot.
#pragma once

#include <cstdint>

#include "core/script_machine.h"

class ByteReader;
class ByteWriter;
struct SnapshotStage;

enum : uint32_t {
    ADV_BUTTON_CLICK_INVALID_MS = 100,  // after a click, a load, a run's transition
    ADV_BUTTON_HOVER_INVALID_MS = 50,   // after a hover or a leave, a key trigger
};

// Once a frame from the script step: 1 when a click (or a busy report) was handled.
int AdvButtonUpdate(ScriptMachine* machine);
// The script step's step before it: an invalid time that has run out ends.
void AdvButtonInvalidTimeStep(ScriptMachine* machine);
// Starts an invalid time of `ms` now (0xFFFFFFFF: until set again).
void AdvButtonBlock(ScriptMachine* machine, uint32_t ms);
// The keys that advance this frame: released ones in release mode 1 (btn_mode), else pushed ones.
uint32_t AdvButtonAdvanceKeys(const ScriptMachine* machine);
// Runs the slot's leave label, when it has one: the return point is pushed and pc moves there.
void AdvButtonLeave(ScriptMachine* machine, ButtonSlot* slot);

// The message window's wrappers; each does nothing for an empty slot and returns 1 (0 for a bad
// group or id).
int AdvButtonCtrl(ScriptMachine* machine, uint32_t group, uint32_t id, int32_t ctrl, int32_t pos);
int AdvButtonReset(ScriptMachine* machine, uint32_t group, uint32_t id);
// Shows or hides button id, or every button of the group for id -1.
int AdvButtonGroupView(ScriptMachine* machine, uint32_t group, int32_t id, int32_t show);

// Releases every group and clears the run-skip flag (the script reset and release). It also
// registers the module's display hooks.
void AdvButtonReleaseAll(ScriptMachine* machine);

// The display operations 0x80003, 0x80004, 0x80005 and 0x8000D.
void AdvButtonApply(ScriptMachine* machine, const DisplayOp* op);

// The code offset of label number `label` (0 for 0); a bad label is logged and gives 0.
uint32_t AdvButtonLabelOffset(ScriptMachine* machine, uint32_t label);

// The button node of (group, id): 144 + 128 x group + id.
SpriteNode* AdvButtonNode(uint32_t group, uint32_t id);
// The sprite priority of a new button: layer priority base - id + 4866.
int32_t AdvButtonPriority(const ScriptMachine* machine, uint32_t id);

// Clears the message window's forced advance (a click or a key trigger took the frame).
void AdvButtonForceNextClear(ScriptMachine* machine);
// Loads a group's sound by its StringRef (the file name marked seen) on sound category 5; 0
// without a sound.
KivHandle AdvButtonSoundLoad(ScriptMachine* machine, uint32_t ref);

// Snapshot block: groups 0..3.
void AdvButtonSnapshotSave(const ScriptMachine& machine, ByteWriter& out);
const char* AdvButtonSnapshotParse(ByteReader& in, SnapshotStage& stage);
void AdvButtonSnapshotApply(ScriptMachine& machine, const SnapshotStage& stage);
