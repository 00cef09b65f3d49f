// Action sets: the per-frame driver that runs the 16 sets of the script machine's ActionManager,
// the start and the end of a set, the clear reserved for the next text advance, the one-deep
// push buffer, the debugging listing and the snapshot block.
//
// The driver starts each line's current entry through its kind's CREATE, updates it once a frame
// and ends it through END when its time is over; end times are counted from the set's start, so
// a slow frame shortens the next entry instead of delaying the line. Ending a set early gives
// every entry its final state (END of the running ones, RELEASE of those not started) and folds
// the nodes' commit blocks into their base values.
#pragma once

#include <cstdint>

#include "core/adv_bytes.h"
#include "graphics/action_types.h"

struct ScriptMachine;
struct SnapshotStage;

// ---------------------------------------------------------------------------------------------
// The kind table: four callbacks a kind, each of which may be absent. CREATE gets a copy of the
// entry and gives the entry's task, or 0: the entry then stays pending and CREATE is tried again
// next frame (kinds 11 and 12 count as started all the same).

typedef void* (*ActionCreateProc)(const ActionEntry* entry);
typedef void (*ActionTaskProc)(void* task);
typedef void (*ActionReleaseProc)(const ActionEntry* entry);

struct ActionKindCallbacks {
    const char* lpName;
    ActionCreateProc create;
    ActionTaskProc update;
    ActionTaskProc end;
    ActionReleaseProc release;
};

// The callbacks of a kind; a kind outside 0..23 has none.
const ActionKindCallbacks* ActionKindGet(uint32_t kind);
// True for the kinds whose param 0 is a sprite node index.
bool ActionKindUsesNode(uint32_t kind);
// The task that stands for "started" where a kind keeps no task of its own.
extern char ActionStartedMarker;

// ---------------------------------------------------------------------------------------------
// The driver and the sets

// Once a frame: every active set in order 0..15.
void ActionManagerUpdate(ScriptMachine* machine);
// Starts a set whose nMode and dwTime the caller has written: active, line mark, start time.
void ActionSetStart(ActionSet* set);
// Ends the set at once ("action_uninit" at target 10): END of each line's running entry, RELEASE
// of the entries not started, the nodes' commit fold, the script point of a sync run popped;
// the set is zero afterwards.
void ActionSetUninit(ScriptMachine* machine, ActionSet* set);
// Ends the set when it is active, and empties it in any case.
void ActionSetClear(ScriptMachine* machine, ActionSet* set);
// Ends (or, when inactive, empties) every set whose clear is reserved, and clears the flags.
// Called at each text advance.
void ActionClearReserved(ScriptMachine* machine);
// The machine's reset and release: the held push copy ended and freed, all 16 sets ended
// (16 "action_uninit" lines), the manager zeroed.
void ActionManagerRelease(ScriptMachine* machine);
// True while a set runs in sync mode (the script step then runs only the message window).
bool ActionSyncRunning(const ScriptMachine* machine);
// The listing of the active sets in the main log.
void ActionManagerDump(const ScriptMachine* machine);

// action_push: moves the current set, when active, into the push buffer (a copy held before is
// first put back as by action_pop). 0 when the copy cannot be allocated (a message box tells the
// player), else 1.
int ActionPush(ScriptMachine* machine);
// action_pop: ends the pushed set's slot and puts the held copy back. Nothing when none is held.
void ActionPop(ScriptMachine* machine);

// The snapshot block: the current set, the reserved clears, and each active set's words and
// non-empty lines. A restored set starts again from the first entry of every line.
void AdvActionSave(const ScriptMachine& machine, ByteWriter& out);
const char* AdvActionLoad(ByteReader& in, SnapshotStage& stage);
void AdvActionApply(ScriptMachine& machine, const SnapshotStage& stage);
