// The voice and background-voice commands of group 0x0D: voices, the per-character voice table,
// autopan, background voices, the voice-call hooks and the voice speed. A channel, entry or slot
// outside its table is refused with "channel error : NAME[%d]" (target 0) and an internal error,
// except where the command has its own message.
#pragma once

#include "core/script_machine.h"

int AdvCmdVoicePlay(ScriptMachine* machine);              // 0x0D0000 voice_play
int AdvCmdVoiceStop(ScriptMachine* machine);              // 0x0D0001 voice_stop
int AdvCmdVoiceSetVolume(ScriptMachine* machine);         // 0x0D0002 voice_set_volume
int AdvCmdVoiceGetVolume(ScriptMachine* machine);         // 0x0D0003 voice_get_volume
int AdvCmdSetVoiceInfo(ScriptMachine* machine);           // 0x0D0004 set_voice_info
int AdvCmdVoiceEnable(ScriptMachine* machine);            // 0x0D0005 voice_enable
int AdvCmdIsVoiceEnable(ScriptMachine* machine);          // 0x0D0006 is_voice_enable
int AdvCmdVoiceExVolumeEnable(ScriptMachine* machine);    // 0x0D0007 voice_ex_volume_enable
int AdvCmdBgvPlay(ScriptMachine* machine);                // 0x0D0008 bgv_play
int AdvCmdBgvStop(ScriptMachine* machine);                // 0x0D0009 bgv_stop
int AdvCmdBgvEnable(ScriptMachine* machine);              // 0x0D000A bgv_enable
int AdvCmdGetVoiceExVolume(ScriptMachine* machine);       // 0x0D000B get_voice_ex_volume
int AdvCmdSetVoiceExVolume(ScriptMachine* machine);       // 0x0D000C set_voice_ex_volume
int AdvCmdVoiceCheckEnable(ScriptMachine* machine);       // 0x0D000D voice_check_enable
int AdvCmdVoiceAutopanInitialize(ScriptMachine* machine); // 0x0D000E voice_autopan_initialize
int AdvCmdVoiceAutopanEnable(ScriptMachine* machine);     // 0x0D000F voice_autopan_enable
int AdvCmdSetVoiceAutopan(ScriptMachine* machine);        // 0x0D0010 set_voice_autopan
int AdvCmdIsVoiceAutopanEnable(ScriptMachine* machine);   // 0x0D0011 is_voice_autopan_enable
int AdvCmdVoiceWait(ScriptMachine* machine);              // 0x0D0012 voice_wait
int AdvCmdBgvPause(ScriptMachine* machine);               // 0x0D0013 bgv_pause
int AdvCmdBgvMute(ScriptMachine* machine);                // 0x0D0014 bgv_mute
int AdvCmdSetBgvVolume(ScriptMachine* machine);           // 0x0D0015 set_bgv_volume
int AdvCmdGetBgvVolume(ScriptMachine* machine);           // 0x0D0016 get_bgv_volume
int AdvCmdSetBgvAutoVolume(ScriptMachine* machine);       // 0x0D0017 set_bgv_auto_volume
int AdvCmdVoiceMute(ScriptMachine* machine);              // 0x0D0018 voice_mute
int AdvCmdVoiceCall(ScriptMachine* machine);              // 0x0D0019 voice_call
int AdvCmdVoiceCallClear(ScriptMachine* machine);         // 0x0D001A voice_call_clear
int AdvCmdSetVoiceSpeed(ScriptMachine* machine);          // 0x0D001B set_voice_speed
int AdvCmdGetVoiceSpeed(ScriptMachine* machine);          // 0x0D001C get_voice_speed
int AdvCmdIsVoicePlay(ScriptMachine* machine);            // 0x0D001D is_voice_play
int AdvCmdIsVoiceAudible(ScriptMachine* machine);         // 0x0D001E is_voice_audible
