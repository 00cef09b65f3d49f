// The loader every sound goes through (".ogg", then ".wav"), the volume settings of the sound
// block applied to KIV, and the two pan rules.
#pragma once

#include <cstdint>

#include "platform/kiv/kiv.h"
#include "story/sound_settings.h"

// KIV sound category of each sound-effect kind 0..6.
extern const int32_t SeKindCategory[7];

// Loads `name` + ".ogg", else `name` + ".wav", on `category`. 0 at once while a scene or history
// skip runs; 0 with "sound load error [NAME]" (target 0) when neither loads, except for voices
// (category 1), which report their own failures.
KivHandle AdvSoundLoad(const char* name, int32_t category, const KivSoundLoop* loop);

// The seven volume words of the settings, each with its enable flag and its category.
enum AdvSoundWord : uint32_t {
    ADV_SOUND_MASTER,  // KivSoundSetPrimaryVolume
    ADV_SOUND_BGM,     // category 3
    ADV_SOUND_VOICE,   // 1
    ADV_SOUND_BGV,     // 2
    ADV_SOUND_SE0,     // 5
    ADV_SOUND_SE1,     // 4
    ADV_SOUND_SE2,     // 6
};

// The one rule of every volume command: setters store percent x 100 and apply volume x enable
// (returning the stored value for the trace), getters give the stored value / 100, mutes store
// enable = (flag == 0) and apply. Nothing is clamped here: KIV clamps.
void AdvSoundVolumeApply(const SoundSettings* settings, AdvSoundWord word);
int32_t AdvSoundVolumeSet(SoundSettings* settings, AdvSoundWord word, int32_t percent);
int32_t AdvSoundVolumeGet(const SoundSettings* settings, AdvSoundWord word);
void AdvSoundVolumeMute(SoundSettings* settings, AdvSoundWord word, int32_t flag);
// The three commands every volume family has, on the machine's settings: set (pops the percent,
// traces the stored value), get (result and trace "[value] ..."), mute (pops the flag). `trace`
// is the command's trace line with one %d.
struct ScriptMachine;
int AdvSoundVolumeSetCommand(ScriptMachine* machine, AdvSoundWord word, const char* trace);
int AdvSoundVolumeGetCommand(ScriptMachine* machine, AdvSoundWord word, const char* trace);
int AdvSoundVolumeMuteCommand(ScriptMachine* machine, AdvSoundWord word, const char* trace);

// Applies the settings at start: after "system.dat" was read (master, categories 3, 1, 4, 6, 5)
// or after its defaults were made (master, 1, 3, 5, 4, 6). The background-voice category keeps
// KIV's level until a command sets it.
void AdvSoundSettingsApplyRead(const SoundSettings* settings);
void AdvSoundSettingsApplyCreated(const SoundSettings* settings);

// Pans in single precision with the autopan range P and the screen width W: from a screen x
// (-P left of the screen, +P right of it), and from a position index 0..20 (left edge to right
// edge; below 0 and above 20 lie off the screen). Each stores the pan into *value and returns it.
int32_t AdvSoundPanFromX(const SoundSettings* settings, int32_t* value);
int32_t AdvSoundPanFromIndex(const SoundSettings* settings, int32_t* value);
