// Key triggers: 32 fixed slots that bind an input (a key bit, the wheel, or nothing) to a label.
// The script step polls them once a frame after the buttons; a trigger that fires jumps to its
// label as a button click does, and the code there returns with `ret`.
#pragma once

#include <cstdint>

#include "core/script_machine.h"

// 1 when a trigger fired (pc moved to its label), else 0.
int AdvSystemButtonCheck(ScriptMachine* machine);

int AdvCmdSystemBtnSet(ScriptMachine* machine);      // 0x0C0000 system_btn_set
int AdvCmdSystemBtnRelease(ScriptMachine* machine);  // 0x0C0001 system_btn_release
int AdvCmdSystemBtnEnable(ScriptMachine* machine);   // 0x0C0002 system_btn_enable
