// The layer attribute commands of group 0x03: they set and read a sprite node's position,
// rotation, scale, colour, source rectangle and aspect type, a layer's user value, shake and
// lock, and the priority base of all layers. They change the node's base values directly; the
// end-of-frame push shows the change. Most take an image number, so that they also reach button
// and system nodes; a plain layer number 0..127 names its layer.
#pragma once

#include "core/script_machine.h"

// Setters.
int AdvCmdSpSetPos(ScriptMachine* machine);                 // 0x030004 sp_set_pos
int AdvCmdSpSetAlpha(ScriptMachine* machine);               // 0x030006 sp_set_alpha
int AdvCmdSetPriority(ScriptMachine* machine);              // 0x030007 set_priority
int AdvCmdSpSetCenter(ScriptMachine* machine);              // 0x030009 sp_set_center
int AdvCmdSpSetPosEx(ScriptMachine* machine);               // 0x03000E sp_set_pos_ex
int AdvCmdSpSetRectPos(ScriptMachine* machine);             // 0x03000F sp_set_rect_pos
int AdvCmdSpSetScale(ScriptMachine* machine);               // 0x030011 sp_set_scale
int AdvCmdSpSetRotate(ScriptMachine* machine);              // 0x030012 sp_set_rotate
int AdvCmdSpSetRect(ScriptMachine* machine);                // 0x030018 sp_set_rect
int AdvCmdSpSetPosMove(ScriptMachine* machine);             // 0x030019 sp_set_pos_move
int AdvCmdSpSetUserValue(ScriptMachine* machine);           // 0x030022 sp_set_user_value
int AdvCmdSpSetColor(ScriptMachine* machine);               // 0x030025 sp_set_color
int AdvCmdSpSetShake(ScriptMachine* machine);               // 0x030027 sp_set_shake
int AdvCmdSpLock(ScriptMachine* machine);                   // 0x03002C sp_lock
int AdvCmdSpUnlock(ScriptMachine* machine);                 // 0x03002D sp_unlock
int AdvCmdSetAspectPositionType(ScriptMachine* machine);    // 0x030035 set_aspect_position_type
int AdvCmdSpDummy(ScriptMachine* machine);                  // 0x03003B sp_dummy
int AdvCmdSpSetOffset(ScriptMachine* machine);              // 0x03003E sp_set_offset

// Getters.
int AdvCmdSpGetColor(ScriptMachine* machine);               // 0x030015 sp_get_color
int AdvCmdSpGetAlpha(ScriptMachine* machine);               // 0x03001A sp_get_alpha
int AdvCmdSpGetRotate(ScriptMachine* machine);              // 0x03001B sp_get_rotate
int AdvCmdSpGetPos(ScriptMachine* machine);                 // 0x03001C sp_get_pos
int AdvCmdSpGetInfo9(ScriptMachine* machine);               // 0x03001D sp_get_info9
int AdvCmdSpGetInfo10(ScriptMachine* machine);              // 0x03001E sp_get_info10
int AdvCmdSpGetUserValue(ScriptMachine* machine);           // 0x030023 sp_get_user_value
int AdvCmdSpGetScale(ScriptMachine* machine);               // 0x030024 sp_get_scale
int AdvCmdGetPriority(ScriptMachine* machine);              // 0x03003D get_priority
