// The records of the sound block inside the ScriptMachine: sound-effect channels with their
// name-prefix volume rules, the music channels, the voice and background-voice channels, the
// autopan table and the voice-call slots. The records that snapshots copy are laid out byte for
// byte as the files hold them.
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

enum : uint32_t {
    ADV_VOICE_CHANNELS = 9,  // 0..7 carry a line's voice, 8 only voice_play's explicit channel 8
    ADV_VOICE_LINE_CHANNELS = 8,
    ADV_BGV_CHANNELS = 8,
    ADV_VOICE_AUTOPAN_ENTRIES = 16,
    ADV_VOICE_CALL_SLOTS = 8,
    ADV_VOICE_AUTOPAN_BYTES = 40,
    ADV_BGV_CHANNEL_BYTES = 92,
    ADV_VOICE_SNAPSHOT_BYTES =
        ADV_VOICE_AUTOPAN_ENTRIES * ADV_VOICE_AUTOPAN_BYTES + ADV_BGV_CHANNELS * ADV_BGV_CHANNEL_BYTES,
};

// Play flags of a voice (AdvVoicePlay, voice_play, the load request).
enum : uint32_t {
    ADV_VOICE_LOOP = 0x001,
    ADV_VOICE_WAIT = 0x002,
    ADV_VOICE_FADE = 0x004,
    ADV_VOICE_SKIP_PLAY = 0x008,   // voice_play: plays even while skipping
    ADV_VOICE_NO_CHAR_VOLUME = 0x040,
    ADV_VOICE_NO_AUTOPAN = 0x080,
    ADV_VOICE_NO_BGM_LOWER = 0x100,
};

struct VoiceAutopanState {
    int32_t nValue;      // sprite-node index, or position index 0..20
    uint32_t bPosition;  // the value is a position index
    int32_t nLastPan;
    uint32_t dwFollow;   // 2: the frame step keeps the pan updated; 0: no autopan
};

struct VoiceChannel {
    KivHandle hSound;  // 0 = free
    VoiceAutopanState autopan;
};

struct VoiceAutopanEntry {
    int32_t nValue;      // for a layer entry the sprite-node index of its image
    uint32_t bPosition;
    char szPrefix[ADV_SE_NAME_BYTES];  // empty: the entry is free
};
static_assert(sizeof(VoiceAutopanEntry) == ADV_VOICE_AUTOPAN_BYTES);

// BgvChannel flags: bit 0 loop, bit 2 fade in.
struct BgvChannel {
    KivHandle hSound;
    uint32_t dwName;  // the file-name operand
    uint32_t dwFlags;
    uint32_t dwReserved[9];
    uint32_t bEnable;      // 1 after start-up and reset; playback does not read it
    uint32_t bPaused;      // bgv_pause
    uint32_t bAutoVolume;  // ducked while a voice whose name begins with the key plays
    char szKey[ADV_SE_NAME_BYTES];
};
static_assert(sizeof(BgvChannel) == ADV_BGV_CHANNEL_BYTES);

struct VoiceCallSlot {
    uint32_t bStarted;
    uint32_t dwStartLabel;  // code offsets; 0 none
    uint32_t dwEndLabel;
    char szName[ADV_SE_NAME_BYTES];  // voice-file-name prefix
};

struct SoundBlock {
    SeChannel* lpSeView;    // debug view 14
    BgmChannel* lpBgmView;  // debug view 15
    uint32_t dwVoiceWait;   // bit n: the script waits for voice channel n
    uint32_t dwSeWait;      // waited SE channel + 1, 0 none
    int32_t nSePendingPan;  // se_set_pan, taken by the next play with ADV_SE_PAN
    SeChannel se[ADV_SE_CHANNELS];
    BgmChannel bgm[ADV_BGM_CHANNELS];
    VoiceChannel voice[ADV_VOICE_CHANNELS];
    BgvChannel bgv[ADV_BGV_CHANNELS];
    VoiceAutopanEntry autopan[ADV_VOICE_AUTOPAN_ENTRIES];
    VoiceCallSlot voiceCall[ADV_VOICE_CALL_SLOTS];
    SeInfoRule seRule[ADV_SE_RULES];
};
