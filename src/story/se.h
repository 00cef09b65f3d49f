// Sound effects: 16 channels filled by se_load (kept until se_unload) or se_play_ex (freed by
// the frame step when they end), the name-prefix volume rules, the SE wait, and the snapshot
// block of the pending pan, the rules and the channels.
#pragma once

#include <cstdint>

#include "core/script_machine.h"

class ByteReader;
class ByteWriter;
struct SnapshotStage;

// Gives the sound the volume of every rule in use whose prefix begins `name` (the last such rule
// wins); no rule leaves the channel level as KIV has it.
void AdvSeInfoVolumeApply(SoundBlock* block, KivHandle sound, const char* name);
// 0 when no SE wait is pending. Else one step of the wait, and 1: the calling command returns at
// once (stop is set). The wait ends when the sound has ended (a channel from se_play_ex is
// freed, one from se_load stays loaded), or, fading the sound out over 1000 ms, at an advance
// key or while skipping.
int AdvSeWaitStep(ScriptMachine* machine);
// The frame step: frees each channel that holds a sound that has ended, unless se_load loaded it.
void AdvSeFrame(ScriptMachine* machine);
// Releases the 16 channels' sounds and clears their records (shutdown).
void AdvSeRelease(ScriptMachine* machine);
// The script reset: the channels as AdvSeRelease leaves them, and no rules, pending pan or wait.
void AdvSeReset(ScriptMachine* machine);

// Snapshot block (1,204 bytes): pending pan, the 4 rules, the 16 channels. The parse refuses a
// kind outside 0..6, a name outside "File.dat", or a name or prefix without its NUL; the apply
// reloads each looping or loaded channel and restarts the looping ones with a 2000 ms fade-in.
void AdvSeSnapshotSave(const ScriptMachine& machine, ByteWriter& out);
const char* AdvSeSnapshotParse(ByteReader& in, SnapshotStage& stage);
void AdvSeSnapshotApply(ScriptMachine& machine, const SnapshotStage& stage);
