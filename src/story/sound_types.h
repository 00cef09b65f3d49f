// The records of the sound block inside the ScriptMachine: sound-effect channels with their
// name-prefix volume rules, and the music channels. The voice records join them with their
// module. Channel records and rules are copied into snapshots byte for byte (a file format).
#pragma once

#include <cstdint>

#include "platform/kiv/kiv.h"

enum : uint32_t {
    ADV_SE_CHANNELS = 16,
    ADV_SE_RULES = 4,
    ADV_SE_KINDS = 7,
    ADV_SE_NAME_BYTES = 32,
    ADV_SE_CHANNEL_BYTES = 64,
    ADV_SE_RULE_BYTES = 44,
    ADV_SE_SNAPSHOT_BYTES = 4 + ADV_SE_RULES * ADV_SE_RULE_BYTES + ADV_SE_CHANNELS * ADV_SE_CHANNEL_BYTES,
};

// SeChannel flags: the low 16 bits are the play flags of the last se_play or se_play_ex.
enum : uint32_t {
    ADV_SE_LOOP = 0x1,
    ADV_SE_WAIT = 0x2,
    ADV_SE_FADE = 0x4,
    ADV_SE_SKIP_PLAY = 0x8,  // plays even while skipping
    ADV_SE_PAN = 0x20,       // takes the pending pan
    ADV_SE_LOADED = 0x20000000,  // se_load: kept until se_unload, never freed by the frame step
};

struct SeChannel {
    KivHandle hSound;   // 0 = free
    uint32_t dwName;    // the file-name operand
    uint32_t dwFlags;
    uint32_t dwKind;    // 0..6
    uint32_t dwReserved[3];
    int32_t nPan;       // pan given to the sound (0 none)
    char szName[ADV_SE_NAME_BYTES];  // the name, kept for a string-slot operand only
};
static_assert(sizeof(SeChannel) == ADV_SE_CHANNEL_BYTES);

struct SeInfoRule {
    uint32_t bUsed;
    uint32_t bEnable;   // set and reported by the commands; playback does not read it
    uint32_t dwVolume;  // percent
    char szPrefix[ADV_SE_NAME_BYTES];
};
static_assert(sizeof(SeInfoRule) == ADV_SE_RULE_BYTES);

enum : uint32_t {
    ADV_BGM_CHANNELS = 2,
    ADV_BGM_CHANNEL_BYTES = 92,
    ADV_BGM_SNAPSHOT_BYTES = ADV_BGM_CHANNELS * ADV_BGM_CHANNEL_BYTES,
};

// BgmChannel flags.
enum : uint32_t {
    ADV_BGM_LOOP = 0x1,
    ADV_BGM_FADE = 0x4,
    ADV_BGM_LOOP_POINTS = 0x10,
    ADV_BGM_PAUSED = 0x10000000,
    ADV_BGM_LOADED = 0x20000000,  // bgm_load: loaded, not started
    ADV_BGM_RAMP = 0x40020000,    // a volume ramp runs (both bits together)
};

struct BgmChannel {
    KivHandle hSound;   // 0 = free
    uint32_t dwName;    // the file-name operand; 0 = no music
    uint32_t dwFlags;
    int32_t nVolume;    // channel volume percent; the ramp's start while a ramp runs
    uint32_t dwReserved[4];
    char szName[ADV_SE_NAME_BYTES];  // the name, kept for a string-slot operand only
    KivSoundLoop loop;
    int32_t nRampDelta;      // target - start
    uint32_t dwRampLength;   // ms
    uint32_t dwRampStart;    // KivtimeGetTime
};
static_assert(sizeof(BgmChannel) == ADV_BGM_CHANNEL_BYTES);

struct SoundBlock {
    SeChannel* lpSeView;    // debug view 14
    BgmChannel* lpBgmView;  // debug view 15
    uint32_t dwSeWait;      // waited SE channel + 1, 0 none
    int32_t nSePendingPan;  // se_set_pan, taken by the next play with ADV_SE_PAN
    SeChannel se[ADV_SE_CHANNELS];
    BgmChannel bgm[ADV_BGM_CHANNELS];
    SeInfoRule seRule[ADV_SE_RULES];
};
