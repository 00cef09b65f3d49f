// The music and master-volume commands of group 0x04. A channel outside 0..1 (-1 where a command
// takes it) is refused with "sound ch entry error [%d]" (target 0) and an internal error.
#pragma once

#include "core/script_machine.h"

int AdvCmdBgmPlay(ScriptMachine* machine);             // 0x040000 bgm_play
int AdvCmdBgmStop(ScriptMachine* machine);             // 0x040001 bgm_stop
int AdvCmdBgmSetVolume(ScriptMachine* machine);        // 0x040002 bgm_set_volume
int AdvCmdBgmGetVolume(ScriptMachine* machine);        // 0x040003 bgm_get_volume
int AdvCmdBgmGetAutoVolume(ScriptMachine* machine);    // 0x040004 bgm_get_auto_volume
int AdvCmdBgmSetVolumeUsers(ScriptMachine* machine);   // 0x040005 bgm_set_volume_users
int AdvCmdBgmSetAutoVolume(ScriptMachine* machine);    // 0x040006 bgm_set_auto_volume
int AdvCmdBgmPause(ScriptMachine* machine);            // 0x040007 bgm_pause
int AdvCmdGetBgmFilename(ScriptMachine* machine);      // 0x040008 get_bgm_filename
int AdvCmdBgmLoad(ScriptMachine* machine);             // 0x040009 bgm_load
int AdvCmdBgmPlay2(ScriptMachine* machine);            // 0x04000A bgm_play2
int AdvCmdSetMasterVolume(ScriptMachine* machine);     // 0x04000B set_master_volume
int AdvCmdGetMasterVolume(ScriptMachine* machine);     // 0x04000C get_master_volume
int AdvCmdMuteMasterVolume(ScriptMachine* machine);    // 0x04000D mute_master_volume
int AdvCmdBgmMute(ScriptMachine* machine);             // 0x04000E bgm_mute
int AdvCmdMuteBgmAutoVolume(ScriptMachine* machine);   // 0x04000F mute_bgm_auto_volume
int AdvCmdGetBgmStatus(ScriptMachine* machine);        // 0x040010 get_bgm_status
int AdvCmdGetBgmPos(ScriptMachine* machine);           // 0x040011 get_bgm_pos
int AdvCmdGetBgmCh(ScriptMachine* machine);            // 0x040012 get_bgm_ch
