// The sound-effect commands of group 0x05. A channel outside 0..15 (-1 where a command takes
// it), a kind outside 0..6 (0..2 for the volume commands) or a rule outside 0..3 is refused with
// "channel error : NAME[%d]" (target 0) after the pops: nothing changes and no result is set.
#pragma once

#include "core/script_machine.h"

int AdvCmdSeLoad(ScriptMachine* machine);          // 0x050000 se_load
int AdvCmdSePlay(ScriptMachine* machine);          // 0x050001 se_play
int AdvCmdSePlayEx(ScriptMachine* machine);        // 0x050002 se_play_ex
int AdvCmdSeStop(ScriptMachine* machine);          // 0x050003 se_stop
int AdvCmdSeSetVolume(ScriptMachine* machine);     // 0x050004 se_set_volume
int AdvCmdSeGetVolume(ScriptMachine* machine);     // 0x050005 se_get_volume
int AdvCmdSeUnload(ScriptMachine* machine);        // 0x050006 se_unload
int AdvCmdSeWait(ScriptMachine* machine);          // 0x050007 se_wait
int AdvCmdSetSeInfo(ScriptMachine* machine);       // 0x050008 set_se_info
int AdvCmdGetSeExVolume(ScriptMachine* machine);   // 0x050009 get_se_ex_volume
int AdvCmdSetSeExVolume(ScriptMachine* machine);   // 0x05000A set_se_ex_volume
int AdvCmdSeEnable(ScriptMachine* machine);        // 0x05000B se_enable
int AdvCmdIsSeEnable(ScriptMachine* machine);      // 0x05000C is_se_enable
int AdvCmdSeSetPan(ScriptMachine* machine);        // 0x05000D se_set_pan
int AdvCmdSeMute(ScriptMachine* machine);          // 0x05000E se_mute
