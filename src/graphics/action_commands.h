// Command group 0x11: the script builds action sets and runs them. The adders append one entry
// of their kind to a line of the current set (the line first, then the kind's values, then the
// duration); the control commands select the current set, run sets for a time, in sync (the
// script waits) or in loops, end them at once or at the next text advance, push and pop a set,
// wait for one and ask whether one runs.
#pragma once

struct ScriptMachine;

int AdvCmdActionRun(ScriptMachine* machine);            // 0x110000 (set, ms)
int AdvCmdActionSyncRun(ScriptMachine* machine);        // 0x110001 (set, ms)
int AdvCmdActionLoopRun(ScriptMachine* machine);        // 0x110002 (set, loops)
int AdvCmdActionClear(ScriptMachine* machine);          // 0x110003 (set)
int AdvCmdActionSyncWait(ScriptMachine* machine);       // 0x110004 (set)
int AdvCmdActionStraight(ScriptMachine* machine);       // 0x110005
int AdvCmdActionMovepos(ScriptMachine* machine);        // 0x110006
int AdvCmdActionShake(ScriptMachine* machine);          // 0x110007
int AdvCmdActionAlpha(ScriptMachine* machine);          // 0x110008
int AdvCmdActionWait(ScriptMachine* machine);           // 0x110009
int AdvCmdActionRotate(ScriptMachine* machine);         // 0x11000A
int AdvCmdActionScale(ScriptMachine* machine);          // 0x11000B
int AdvCmdActionPush(ScriptMachine* machine);           // 0x11000C
int AdvCmdActionPop(ScriptMachine* machine);            // 0x11000D
int AdvCmdActionDecele(ScriptMachine* machine);         // 0x11000E
int AdvCmdActionAccele(ScriptMachine* machine);         // 0x11000F
int AdvCmdActionSe(ScriptMachine* machine);             // 0x110010
int AdvCmdActionShake2(ScriptMachine* machine);         // 0x110011
int AdvCmdActionAnimation(ScriptMachine* machine);      // 0x110012
int AdvCmdActionAnimationEx(ScriptMachine* machine);    // 0x110013
int AdvCmdActionScaleEx(ScriptMachine* machine);        // 0x110014
int AdvCmdActionRotateEx(ScriptMachine* machine);       // 0x110015
int AdvCmdSetActiveAction(ScriptMachine* machine);      // 0x110017 (set) -> the previous one
int AdvCmdGetActiveAction(ScriptMachine* machine);      // 0x110018 -> the current set
int AdvCmdActionRunAll(ScriptMachine* machine);         // 0x110019 (ms)
int AdvCmdActionSyncRunAll(ScriptMachine* machine);     // 0x11001A (ms)
int AdvCmdActionLoopRunAll(ScriptMachine* machine);     // 0x11001B (loops)
int AdvCmdActionClearAll(ScriptMachine* machine);       // 0x11001C
int AdvCmdActionStraight2(ScriptMachine* machine);      // 0x11001D
int AdvCmdSetActionClear(ScriptMachine* machine);       // 0x11001E (set)
int AdvCmdActionMoveRect(ScriptMachine* machine);       // 0x11001F
int AdvCmdActionColor(ScriptMachine* machine);          // 0x110020
int AdvCmdActionCircle(ScriptMachine* machine);         // 0x110021
int AdvCmdActionCircleRevert(ScriptMachine* machine);   // 0x110022
int AdvCmdActionSetMask(ScriptMachine* machine);        // 0x110023
int AdvCmdIsActionRun(ScriptMachine* machine);          // 0x110024 (set) -> 1 when it runs
int AdvCmdActionSetMaskOut(ScriptMachine* machine);     // 0x110025
int AdvCmdActionShow(ScriptMachine* machine);           // 0x110026
int AdvCmdActionHide(ScriptMachine* machine);           // 0x110027
