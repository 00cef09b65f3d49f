// Sounds: loading (".ogg" through libvorbisfile, ".wav" through our own RIFF reader), playing,
// fades, loops, volumes and pan, mixed to 48 kHz stereo.
//
// A sound belongs to a category 1..6 (0 holds the movies' sound tracks, kiv_movie.h); what a
// listener hears is the sound's samples times primary x category x channel level / 10000^3
// times its fade, balanced by its pan. Levels run
// 0..10000 and pans -10000 (left) .. 10000 (right); values outside are clamped. A handle is
// never 0 and never given twice in a run; a call with 0 or a released handle does nothing.
// Every call is safe from the work thread: one lock guards the sounds and the mixer.
#pragma once

#include <cstdint>

typedef uint32_t KivHandle;

// Loop points of a sound (KivSoundLoad). With dwLoopPoint non-zero, a looping play runs from the
// start to dwValue[1] and then repeats dwValue[0] .. dwValue[1]: positions in sample frames of
// the file, dwValue[1] = 0 (or past the end) meaning the end. dwValue[2] is kept, unused.
struct KivSoundLoop {
    uint32_t dwLoopPoint;
    uint32_t dwValue[3];
};

// Finds `path` as KivFileCreate does and opens it as a sound of `category`. 0 when the file is
// missing (silently) or does not decode (an error-log line); a long file streams from its file.
KivHandle KivSoundLoad(const char* path, int32_t category, const KivSoundLoop* loop);
void KivSoundPlay(KivHandle sound, int32_t loop);                // from the start
void KivSoundPlayFade(KivHandle sound, int32_t loop, int32_t ms);  // from the start, gain 0 -> 1
void KivSoundStop(KivHandle sound);                               // at once (a 5 ms ramp)
void KivSoundStopFade(KivHandle sound, int32_t ms);               // gain -> 0 over ms, then stops
void KivSoundRelease(KivHandle sound);
int KivSoundPlayIs(KivHandle sound);  // non-zero while it plays or fades
void KivSoundSetPrimaryVolume(int32_t level);
void KivSoundSetVolume(int32_t level, int32_t category);  // categories 0..6 start at 10000
void KivSoundSetVolumeChannel(KivHandle sound, int32_t level);  // 10000 at load
void KivSoundSetPanChannel(KivHandle sound, int32_t pan);
int32_t KivSoundGetVolumeChannel(KivHandle sound);

// Pause 1: the gain fades to 0 over ms and the position holds; pause 0: play goes on from there,
// fading in over ms. A paused sound still counts as playing (KivSoundPlayIs).
void KivSoundPause(KivHandle sound, int32_t pause, int32_t ms);
void KivSoundReleaseEx(int32_t category);           // releases every sound of the category
int32_t KivSoundGetChannelCount(int32_t category);  // its sounds that play
// 0 stopped or ended, 1 playing, 2 being stopped by a fade, 3 paused.
int32_t KivSoundGetState(KivHandle sound);

// The voices' playback speed, as an offset in percent from the normal speed (0): 50 plays the
// sounds of category 1 (the voices) in two thirds of their time. They keep their pitch: a voice
// at another speed goes through a time stretch (WSOLA: 20 ms pieces laid 10 ms apart, each moved
// by up to 5 ms to where it continues the last), which a player hears as faster speech, not as a
// higher voice. The offset is limited to -75 .. 300 (a quarter to four times the speed); Set
// answers the offset now in force. A change takes effect at once, also on voices that play.
float KivSetVoiceSpeed(float offset);
float KivGetVoiceSpeed(void);

// KIV channels: a loaded sound's slot in KIV's table (the lowest free one at its load).
int32_t KivSoundGetNowChannel(void);            // the category-3 sound started last that plays; -1
int32_t KivSoundGetStatus(int32_t channel);     // its state, -1 when the slot is free
// 0 position in ms, 1 length in ms, 2 loops done, 3 position in sample frames of the file; -1 for
// another index or a free slot.
int32_t KivSoundGetParam(int32_t channel, int32_t index);

// ---------------------------------------------------------------------------------------------
// For devices and tests: the mixer's output.

enum : uint32_t { KIV_SOUND_RATE = 48000 };

// Mixes the next `frames` frames of every playing sound into `out` (interleaved left, right;
// -1..1) and moves every sound on by as much. A device pulls it at its own pace; the headless
// device pulls what the clock has run at the start of each frame and drops it.
void KivSoundRender(float* out, uint32_t frames);
// Releases every sound and sets every level back (KivUninit, tests).
void KivSoundSystemReset(void);
