// The waits of group 0x07. A wait never blocks the frame: it is a command that runs again every
// frame until its condition holds. Its first run pops the arguments and records the wait in the
// machine's WaitState; each later run only tests it. While a scene or history skip runs every
// wait ends at once. The click waits hand the waiting to the message window, so that a click wait
// of wait_click and one of a text line behave alike.
#pragma once

#include "core/script_machine.h"

int AdvCmdWait(ScriptMachine* machine);              // 0x070000 wait (ms, skippable)
int AdvCmdWaitClick(ScriptMachine* machine);         // 0x070001 wait_click (ms, -1 no limit)
int AdvCmdWaitSyncBegin(ScriptMachine* machine);     // 0x070002 wait_sync_begin
int AdvCmdWaitSync(ScriptMachine* machine);          // 0x070003 wait_sync (ms)
int AdvCmdWaitSyncEnd(ScriptMachine* machine);       // 0x070004 wait_sync_end
int AdvCmdWaitFrame(ScriptMachine* machine);         // 0x070005 wait_frame
int AdvCmdWaitClear(ScriptMachine* machine);         // 0x070006 wait_clear
int AdvCmdWaitClickNoAnim(ScriptMachine* machine);   // 0x070007 wait_click_no_anim (ms)
int AdvCmdWaitSyncGetTime(ScriptMachine* machine);   // 0x070008 wait_sync_get_time
int AdvCmdWaitTimePush(ScriptMachine* machine);      // 0x070009 wait_time_push
int AdvCmdWaitTimePop(ScriptMachine* machine);       // 0x07000A wait_time_pop
int AdvCmdWaitGetTime(ScriptMachine* machine);       // 0x07000B wait_get_time
int AdvCmdWaitIsClear(ScriptMachine* machine);       // 0x07000C wait_is_clear
