// Debug and window-text commands (group 0x0F): the debug windows' output and state, a message
// box, a dump of the machine, the argument-stack depth and the frame base, and the window text
// that also marks a scene start with a save point.
#pragma once

#include "core/script_machine.h"

int AdvCmdDebugPrint(ScriptMachine* machine);           // 0x0F0000 debug_print
int AdvCmdMessagebox(ScriptMachine* machine);           // 0x0F0001 messagebox
int AdvCmdSetWindowText(ScriptMachine* machine);        // 0x0F0002 set_window_text
int AdvCmdSetFileSeenAll(ScriptMachine* machine);       // 0x0F0003 set_file_seen_all
int AdvCmdSetDebugWindowState(ScriptMachine* machine);  // 0x0F0005 set_debug_window_state
int AdvCmdGetDebugWindowState(ScriptMachine* machine);  // 0x0F0006 get_debug_window_state
int AdvCmdGetEbp(ScriptMachine* machine);               // 0x0F0007 get_ebp
int AdvCmdGetEsp(ScriptMachine* machine);               // 0x0F0008 get_esp (and get_esp2)
int AdvCmdSetEsp(ScriptMachine* machine);               // 0x0F0009 set_esp
int AdvCmdDebugBreak(ScriptMachine* machine);           // 0x0F000A debug_break
int AdvCmdSetEbp(ScriptMachine* machine);               // 0x0F000B set_ebp
int AdvCmdDebugNop(ScriptMachine* machine);             // 0x0F000D debug_nop
int AdvCmdDebugOutput(ScriptMachine* machine);  // 0x0f0004 debug_output (format, 7 values)
