// The script-machine, window and access commands of the utility group: the exit label, the
// work-thread run, the history point, the tick, the debug switch, the window caption, opening
// a web address or a document through the desktop, and the seen and new flags of files.
#pragma once

struct ScriptMachine;

int AdvCmdSetLastProcess(ScriptMachine* machine);
int AdvCmdStartWorkProcess(ScriptMachine* machine);
int AdvCmdEndWorkProcess(ScriptMachine* machine);
int AdvCmdSetHistoryPoint(ScriptMachine* machine);
int AdvCmdClearHistoryPoint(ScriptMachine* machine);
int AdvCmdGetTick(ScriptMachine* machine);
int AdvCmdGetStartupWord(ScriptMachine* machine);
int AdvCmdIsDebug(ScriptMachine* machine);
int AdvCmdSetWindowTitle(ScriptMachine* machine);
int AdvCmdAppExec(ScriptMachine* machine);

// The name argument of the access commands: a string slot is a file name, looked up in
// "File.dat" and else in the access list; any other value is a "File.dat" record number.
int AdvCmdSetAccess(ScriptMachine* machine);
int AdvCmdUpdateAccess(ScriptMachine* machine);
int AdvCmdResetAccess(ScriptMachine* machine);
int AdvCmdGetAccess(ScriptMachine* machine);
