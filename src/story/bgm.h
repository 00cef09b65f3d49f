// Music: two channels on category 3 (channel 0 the current music, channel 1 the previous one
// fading out under it), each with its own volume percent and timed ramps, the auto volume that
// lowers the music while voices play, and the snapshot block of the two channels.
#pragma once

#include <cstdint>

#include "core/script_machine.h"

class ByteReader;
class ByteWriter;
struct SnapshotStage;

// One step of the channel's running ramp: the channel level follows it in single precision; at
// its end the ramp bits go and the volume takes the target.
void AdvBgmVolumeRampStep(BgmChannel* channel);
// Starts a ramp to `target` percent over ms (0 while skipping: at once), folding a running ramp
// into the start first (at most its whole length), and runs its first step.
void AdvBgmVolumeRampStart(BgmChannel* channel, int32_t target, uint32_t ms);
// With auto volume on: lower = 1 sets the category to percent of the BGM volume (silence when the
// auto volume is not active); lower = 0 gives it back its level.
void AdvBgmAutoVolume(ScriptMachine* machine, int lower);
// The frame step: frees a channel whose sound has ended (not one loaded by bgm_load) and steps
// the ramps of the others.
void AdvBgmFrame(ScriptMachine* machine);
// Reset and shutdown: both channels released and cleared, the category level applied.
void AdvBgmRelease(ScriptMachine* machine);

// Snapshot block (184 bytes): the two channels; a channel without music or fading out is written
// as zeros, a ramp as its end volume. The parse refuses a name outside "File.dat" or a name
// without its NUL; the apply reloads each named channel and starts those not merely loaded with a
// 3000 ms fade-in, looping.
void AdvBgmSnapshotSave(const ScriptMachine& machine, ByteWriter& out);
const char* AdvBgmSnapshotParse(ByteReader& in, SnapshotStage& stage);
void AdvBgmSnapshotApply(ScriptMachine& machine, const SnapshotStage& stage);
