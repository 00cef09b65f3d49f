// Skip and auto (group 0x09): the player's skip and auto switches, the skip-unread and auto-speed
// settings, and the forced skips the script starts: a scene skip (to the first unread line, or
// past every line) and a history skip (to a code position). Every other module sees them through
// AdvSkipIs. A forced skip that is cancelled rewinds to a save point taken where it ends, so that
// what was skipped over is rebuilt with its real images and sounds.
#pragma once

#include "core/script_machine.h"

int AdvCmdSkipSet(ScriptMachine* machine);            // 0x090000 skip_set (flag)
int AdvCmdSkipIs(ScriptMachine* machine);             // 0x090001 skip_is
int AdvCmdAutoSet(ScriptMachine* machine);            // 0x090002 auto_set (value)
int AdvCmdAutoIs(ScriptMachine* machine);             // 0x090003 auto_is
int AdvCmdAutoSetTime(ScriptMachine* machine);        // 0x090004 auto_set_time (speed)
int AdvCmdAutoGetTime(ScriptMachine* machine);        // 0x090005 auto_get_time
int AdvCmdSetSkipUnread(ScriptMachine* machine);      // 0x090007 set_skip_unread (value)
int AdvCmdGetSkipUnread(ScriptMachine* machine);      // 0x09000A get_skip_unread
int AdvCmdSceneSkip(ScriptMachine* machine);          // 0x090033 scene_skip (label)
int AdvCmdCancelSceneSkip(ScriptMachine* machine);    // 0x090034 cancel_scene_skip
int AdvCmdHistorySkip(ScriptMachine* machine);        // 0x090039 history_skip (position)
int AdvCmdCancelHistorySkip(ScriptMachine* machine);  // 0x09003A cancel_history_skip
int AdvCmdIsHistorySkip(ScriptMachine* machine);      // 0x09003B is_history_skip
int AdvCmdAdvSkipSet(ScriptMachine* machine);         // 0x09003E adv_skip_set
