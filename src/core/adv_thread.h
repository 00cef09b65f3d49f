// The script thread and the script messages: one routine that the frame step enters once a turn
// beside the main script, on the script's own program counter, and eight engine messages that a
// single handler label receives before anything else runs in a frame.
//
// A turn pushes the interrupted position as a DataEntry of type 3 and jumps to the routine; the
// routine's `ret` takes the script back and ends the turn. A dispatch pushes a type-2 entry and
// jumps to the handler, which asks with get_message which messages came.
#pragma once

#include <cstdint>

#include "core/script_machine.h"

// 1 when the code now running was entered by a thread turn: a type-3 entry is on the return list.
int AdvThreadIsRunning(ScriptMachine* machine);
// Posts message n (0..7) with param: its flag and the pending flag are set, and a later post of
// the same message before it is fetched overwrites the parameter. Other numbers are ignored.
void AdvMessagePost(ScriptMachine* machine, uint32_t n, uint32_t param);

// Frame step 1: the window-mode key posts message 0 with 1 while the stored window mode is a
// window (0), else 0.
void AdvMessagePostKeys(ScriptMachine* machine);
// Frame step 2: with a handler armed and a message pending, runs the handler. 1 when it ran:
// the frame ends there.
int AdvMessageDispatch(ScriptMachine* machine);
// Script step 7: the thread's turn while it is active and enabled. Returns what the run returned
// (0: a work-thread run began and the step ends), 1 when there was no turn.
int AdvThreadTurn(ScriptMachine* machine);
// The return of a turn (a channel-3 entry or a type-3 return entry): one turn fewer is running.
void AdvThreadReturned(ScriptMachine* machine);

// The script-machine reset: the thread record is cleared; the messages are dropped and the
// handler stays armed.
void AdvThreadReset(ScriptMachine* machine);
void AdvMessageReset(ScriptMachine* machine);

// Commands of group 0x15.
int AdvCmdCreateThread(ScriptMachine* machine);       // create_thread (label)
int AdvCmdExitThread(ScriptMachine* machine);         // exit_thread
int AdvCmdEnableThread(ScriptMachine* machine);       // enable_thread (flag) -> old enabled
int AdvCmdGetThread(ScriptMachine* machine);          // get_thread -> label
int AdvCmdGetScriptThreadId(ScriptMachine* machine);  // get_script_thread_id -> ScriptContext
// set_thread_start (offset), of group 0x12.
int AdvCmdSetThreadStart(ScriptMachine* machine);
// Commands of group 0x17.
int AdvCmdCreateMessage(ScriptMachine* machine);    // create_message (label)
int AdvCmdGetMessage(ScriptMachine* machine);       // get_message -> n or -1
int AdvCmdGetMessageParam(ScriptMachine* machine);  // get_message_param (n) -> param

// The thread record's snapshot block: the five words, 20 bytes.
class ByteReader;
class ByteWriter;
struct SnapshotStage;
void AdvThreadSnapshotSave(const ScriptMachine& machine, ByteWriter& out);
const char* AdvThreadSnapshotParse(ByteReader& in, SnapshotStage& stage);
void AdvThreadSnapshotApply(ScriptMachine& machine, const SnapshotStage& stage);
