// Command group 0x0b: the full-screen movie, movie sprites on script layers, and the movie
// volume kept in SystemMemory words 507 (volume x 100) and 508 (mute).
#pragma once

#include "core/script_machine.h"

int AdvCmdMoviePlay(ScriptMachine* machine);           // 0x0b0000 movie_play (name, flags)
int AdvCmdMspSet(ScriptMachine* machine);              // 0x0b0001 msp_set (8 arguments)
int AdvCmdMspCls(ScriptMachine* machine);              // 0x0b0002 msp_cls (layer)
int AdvCmdMspWait(ScriptMachine* machine);             // 0x0b0003 msp_wait (layer)
int AdvCmdMspLock(ScriptMachine* machine);             // 0x0b0004 msp_lock (layer)
int AdvCmdMspUnlock(ScriptMachine* machine);           // 0x0b0005 msp_unlock (layer)
int AdvCmdMspPlay(ScriptMachine* machine);             // 0x0b0006 msp_play (layer, loop)
int AdvCmdMspStop(ScriptMachine* machine);             // 0x0b0007 msp_stop (layer)
int AdvCmdMovieSetVolumeType(ScriptMachine* machine);  // 0x0b0008 movie_set_volume_type (type)
int AdvCmdMovieSetVolume(ScriptMachine* machine);      // 0x0b0009 movie_set_volume (0..100)
int AdvCmdMovieGetVolume(ScriptMachine* machine);      // 0x0b000a movie_get_volume
int AdvCmdMovieMute(ScriptMachine* machine);           // 0x0b000b movie_mute (flag)

// The reset of the movie module's state (no waited movie sprite).
void AdvMovieReset(ScriptMachine* machine);
