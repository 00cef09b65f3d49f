// The persistent sound settings: category volumes with their enable flags, BGM auto volume,
// voice cut, the per-character voice table and autopan. Kept in "system.dat", never in snapshots.
#pragma once

#include <cstdint>

class ByteReader;
class ByteWriter;

// In memory the voice word comes before the background-voice word; the file has them swapped.
struct SoundVolumeBlock {
    uint32_t dwMaster, dwBgm, dwVoice, dwBgv, dwSe0, dwSe1, dwSe2;  // percent x 100
    uint32_t bMaster, bBgm, bVoice, bBgv, bSe0, bSe1, bSe2;         // 1 audible, 0 muted
};

struct VoiceInfoEntry {
    uint32_t bUsed;
    uint32_t bEnable;
    uint32_t dwVolume;  // percent 0..100
    char szPrefix[32];
};

enum : uint32_t { ADV_VOICE_INFO_ENTRIES = 64, ADV_SOUND_SETTINGS_BYTES = 2944 };

struct SoundSettings {
    SoundVolumeBlock volume;
    uint32_t bBgmAutoVolume;
    uint32_t dwBgmAutoVolumePercent;
    uint32_t bBgmAutoVolumeActive;
    uint32_t bVoiceCut;
    uint32_t bCharVolume;
    VoiceInfoEntry voiceInfo[ADV_VOICE_INFO_ENTRIES];
    VoiceInfoEntry defaultVoiceInfo;
    uint32_t bAutoPan;
    int32_t nAutoPanRange;  // script value x 100
};

void AdvSoundSettingsDefault(SoundSettings* settings);
// The 2,944-byte block of "system.dat".
void AdvSoundVolumeWrite(ByteWriter& out, const SoundSettings* settings);
void AdvSoundVolumeRead(ByteReader& in, SoundSettings* settings);
