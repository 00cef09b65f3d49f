// Choices: a run of `select` entries between `select_begin` and `end_select` that puts up to 15
// options on the screen, each a back image with its text centred on it. `select_begin` reads the
// whole run in place and hands over to `end_select`, which waits frame by frame for the pointer
// or the keys, runs the hover, leave and decide callbacks, and jumps to the taken option's label.
// A choice is a save point, and it ends a forced skip that reaches it.
#pragma once

#include <cstdint>

#include "core/script_machine.h"

class ByteReader;
class ByteWriter;
struct SnapshotStage;

// Command group 0x06.
int AdvCmdSelectInit(ScriptMachine* machine);        // 0x060000 select_init
int AdvCmdSelectBegin(ScriptMachine* machine);       // 0x060001 select_begin
int AdvCmdSelect(ScriptMachine* machine);            // 0x060002 select (outside a run: an error)
int AdvCmdEndSelect(ScriptMachine* machine);         // 0x060003 end_select
int AdvCmdSelectClear(ScriptMachine* machine);       // 0x060004 select_clear
int AdvCmdSelectSetOffset(ScriptMachine* machine);   // 0x060005 select_set_offset
int AdvCmdSelectSetProcess(ScriptMachine* machine);  // 0x060006 select_set_process
int AdvCmdSelectLock(ScriptMachine* machine);        // 0x060007 select_lock
int AdvCmdGetSelectOnKey(ScriptMachine* machine);    // 0x060008 get_select_on_key
int AdvCmdGetSelectPullKey(ScriptMachine* machine);  // 0x060009 get_select_pull_key
int AdvCmdGetSelectPushKey(ScriptMachine* machine);  // 0x06000A get_select_push_key

// The message window shows (1) or hides (0) the options with itself: shown, each option gets
// its colours back (a selectable one its back in the normal colour and white text, another
// half transparent); hidden, both sprites of every option get colour 0 and no input is taken.
void AdvSelectView(ScriptMachine* machine, int show);

// Releases every option's sprites and clears the record (script reset, shutdown).
void AdvSelectRelease(ScriptMachine* machine);

// Snapshot block: back image name, normal, hover and third colour, hover, leave and decide
// callback (28 bytes). Options in progress are not kept: a load runs the choice again.
void AdvSelectSave(const ScriptMachine& machine, ByteWriter& out);
const char* AdvSelectParse(ByteReader& in, SnapshotStage& stage);
void AdvSelectApply(ScriptMachine& machine, const SnapshotStage& stage);
