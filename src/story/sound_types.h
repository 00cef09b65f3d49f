// The records of the sound block inside the ScriptMachine: sound-effect channels and the
// name-prefix volume rules. The music and voice records join them with their modules. A
// channel record and a rule are copied into snapshots byte for byte (a file format).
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

struct SoundBlock {
    SeChannel* lpSeView;    // debug view 14
    uint32_t dwSeWait;      // waited SE channel + 1, 0 none
    int32_t nSePendingPan;  // se_set_pan, taken by the next play with ADV_SE_PAN
    SeChannel se[ADV_SE_CHANNELS];
    SeInfoRule seRule[ADV_SE_RULES];
};
