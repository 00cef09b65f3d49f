/*
 * Builds the default sound settings and moves them to and from a flat byte stream. The writer and
 * the reader name the fields one after another in the same order, so a change to one has to be
 * made in the other as well. Reading does not apply anything to KIV; it just fills the record.
 */
#include "story/sound_settings.h"

#include <cstring>

#include "core/adv_bytes.h"

void AdvSoundSettingsDefault(SoundSettings* s) {
    // Clearing first leaves the voice table, voice cut and autopan off; what follows sets the
    // non-zero defaults.
    std::memset(s, 0, sizeof *s);
    SoundVolumeBlock& v = s->volume;
    v.dwMaster = v.dwBgm = v.dwVoice = v.dwSe0 = v.dwSe1 = v.dwSe2 = 5000;
    v.dwBgv = 0;
    v.bMaster = v.bBgm = v.bVoice = v.bBgv = v.bSe0 = v.bSe1 = v.bSe2 = 1;
    s->dwBgmAutoVolumePercent = 5000;
}

namespace {

void WriteVoiceInfo(ByteWriter& out, const VoiceInfoEntry& e) {
    out.U32(e.bUsed);
    out.U32(e.bEnable);
    out.U32(e.dwVolume);
    out.Bytes(e.szPrefix, sizeof e.szPrefix);
}

void ReadVoiceInfo(ByteReader& in, VoiceInfoEntry& e) {
    e.bUsed = in.U32();
    e.bEnable = in.U32();
    e.dwVolume = in.U32();
    in.Bytes(e.szPrefix, sizeof e.szPrefix);
    // The stored prefix may fill all 32 bytes, so the last one is forced to 0 to keep it a
    // terminated string.
    e.szPrefix[sizeof e.szPrefix - 1] = 0;
}

}  // namespace

void AdvSoundVolumeWrite(ByteWriter& out, const SoundSettings* s) {
    const SoundVolumeBlock& v = s->volume;
    // The fields are listed by hand because the stream order differs from the struct order;
    // copying the block whole would swap voice and background voice.
    for (uint32_t w : {v.dwMaster, v.dwBgm, v.dwBgv, v.dwVoice, v.dwSe0, v.dwSe1, v.dwSe2,
                       v.bMaster, v.bBgm, v.bBgv, v.bVoice, v.bSe0, v.bSe1, v.bSe2})
        out.U32(w);
    out.U32(s->bBgmAutoVolume);
    out.U32(s->dwBgmAutoVolumePercent);
    out.U32(s->bBgmAutoVolumeActive);
    out.U32(s->bVoiceCut);
    out.U32(s->bCharVolume);
    for (const VoiceInfoEntry& e : s->voiceInfo) WriteVoiceInfo(out, e);
    WriteVoiceInfo(out, s->defaultVoiceInfo);
    out.U32(s->bAutoPan);
    out.I32(s->nAutoPanRange);
}

void AdvSoundVolumeRead(ByteReader& in, SoundSettings* s) {
    SoundVolumeBlock& v = s->volume;
    for (uint32_t* w : {&v.dwMaster, &v.dwBgm, &v.dwBgv, &v.dwVoice, &v.dwSe0, &v.dwSe1, &v.dwSe2,
                        &v.bMaster, &v.bBgm, &v.bBgv, &v.bVoice, &v.bSe0, &v.bSe1, &v.bSe2})
        *w = in.U32();
    s->bBgmAutoVolume = in.U32();
    s->dwBgmAutoVolumePercent = in.U32();
    s->bBgmAutoVolumeActive = in.U32();
    s->bVoiceCut = in.U32();
    s->bCharVolume = in.U32();
    for (VoiceInfoEntry& e : s->voiceInfo) ReadVoiceInfo(in, e);
    ReadVoiceInfo(in, s->defaultVoiceInfo);
    s->bAutoPan = in.U32();
    s->nAutoPanRange = in.I32();
}
