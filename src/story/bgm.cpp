/*
 * Keeps the music channels going once a command has filled them: the frame step frees ended sounds
 * and moves volume ramps on, and the snapshot functions store the channels and start them again. A
 * channel's level is nVolume in percent; during a ramp it stays at the starting level while
 * nRampDelta holds the distance still to be added. The category level set by the auto volume is
 * separate from these channel levels. A snapshot is parsed into a staging machine first, then
 * applied to the live one.
 */
#include "story/bgm.h"

#include <cmath>
#include <cstring>

#include "core/adv_bytes.h"
#include "core/adv_script.h"
#include "core/adv_string.h"
#include "core/adv_tables.h"
#include "save/snapshot.h"
#include "story/sound.h"

namespace {

constexpr int32_t kCategoryBgm = 3;
constexpr int32_t kFadingOut = 2;  // KivSoundGetState of a sound being stopped by a fade

// Zeroes the handle without releasing the sound, so a caller that owns one must release it first.
void Clear(BgmChannel& ch) { std::memset(&ch, 0, sizeof ch); }

void SetLevel(const BgmChannel& ch, int32_t percent) {
    KivSoundSetVolumeChannel(ch.hSound, percent * 100);
}

}  // namespace

void AdvBgmVolumeRampStep(BgmChannel* ch) {
    const uint32_t elapsed = KivtimeGetTime() - ch->dwRampStart;
    // A length of 0 fails this test, so such a ramp ends at once and the division is never
    // reached. From 100 with a delta of -60 over 1000 ms, 250 ms gives -15 and a level of 85.
    if (elapsed < ch->dwRampLength) {
        const float part = float(elapsed) / float(ch->dwRampLength) * float(ch->nRampDelta);
        SetLevel(*ch, int32_t(std::trunc(part)) + ch->nVolume);
        return;
    }
    // The flag goes together with adding the delta; left set, the next frame would add the delta
    // again.
    ch->dwFlags &= ~ADV_BGM_RAMP;
    ch->nVolume += ch->nRampDelta;
    SetLevel(*ch, ch->nVolume);
}

void AdvBgmVolumeRampStart(BgmChannel* ch, int32_t target, uint32_t ms) {
    const uint32_t now = KivtimeGetTime();
    if (ch->dwFlags & ADV_BGM_RAMP) {
        // The part of the running ramp that has passed, never more than the whole ramp.
        float elapsed = float(now) - float(ch->dwRampStart);
        const float length = float(ch->dwRampLength);
        if (elapsed > length) elapsed = length;
        // A ramp cut short leaves its current level as the new start: 100 to 40 over 1000 ms,
        // replaced after 500 ms, folds in -30 and starts from 70. Zero length counts as complete,
        // which avoids dividing by zero.
        const float part = length > 0 ? elapsed / length * float(ch->nRampDelta) : float(ch->nRampDelta);
        ch->nVolume += int32_t(std::trunc(part));
    }
    ch->dwFlags |= ADV_BGM_RAMP;
    // Must follow the folding above, since the distance is measured from the level reached so far.
    ch->nRampDelta = target - ch->nVolume;
    ch->dwRampLength = ms;
    ch->dwRampStart = now;
    AdvBgmVolumeRampStep(ch);
}

void AdvBgmAutoVolume(ScriptMachine* m, int lower) {
    const SoundSettings& s = m->soundSettings;
    if (!s.bBgmAutoVolume) return;
    if (!lower) {
        AdvSoundVolumeApply(&s, ADV_SOUND_BGM);
        return;
    }
    // The fraction is dropped: 45 percent of level 75 is 33.75 and becomes 33. A bBgm of 0 then
    // turns the product into 0.
    const double level = double(float(s.bBgmAutoVolumeActive * s.dwBgmAutoVolumePercent)) * 0.01 *
                         double(float(s.volume.dwBgm));
    KivSoundSetVolume(int32_t(std::trunc(level)) * int32_t(s.volume.bBgm), kCategoryBgm);
}

void AdvBgmFrame(ScriptMachine* m) {
    for (BgmChannel& ch : m->sound.bgm) {
        // A loaded channel is not playing yet; without this test it would be taken for an ended
        // one and freed before bgm_play2 starts it.
        if (!ch.hSound || (ch.dwFlags & ADV_BGM_LOADED)) continue;
        if (!KivSoundPlayIs(ch.hSound)) {
            KivSoundRelease(ch.hSound);
            Clear(ch);
        } else if (ch.dwFlags & ADV_BGM_RAMP) {
            AdvBgmVolumeRampStep(&ch);
        }
    }
}

void AdvBgmRelease(ScriptMachine* m) {
    for (BgmChannel& ch : m->sound.bgm) {
        if (ch.hSound) KivSoundRelease(ch.hSound);
        Clear(ch);
    }
    // The auto volume may have left the category lowered, and clearing the channels does not undo
    // that.
    AdvSoundVolumeApply(&m->soundSettings, ADV_SOUND_BGM);
}

// ---------------------------------------------------------------------------------------------
// Snapshot block

void AdvBgmSnapshotSave(const ScriptMachine& m, ByteWriter& w) {
    for (const BgmChannel& in : m.sound.bgm) {
        if (!in.dwName || KivSoundGetState(in.hSound) == kFadingOut) {
            // Zeros of the full channel size keep the next channel at its fixed offset.
            w.Zeros(ADV_BGM_CHANNEL_BYTES);
            continue;
        }
        // The ramp is finished on a copy, so saving does not disturb the music that is playing.
        BgmChannel ch = in;
        if (ch.dwFlags & ADV_BGM_RAMP) {
            ch.dwFlags &= ~ADV_BGM_RAMP;
            ch.nVolume += ch.nRampDelta;
        }
        w.U32(0);  // the sound handle means nothing outside this run
        w.U32(ch.dwName);
        w.U32(ch.dwFlags);
        w.I32(ch.nVolume);
        w.Zeros(sizeof ch.dwReserved);
        w.Bytes(ch.szName, sizeof ch.szName);
        w.U32(ch.loop.dwLoopPoint);
        for (uint32_t v : ch.loop.dwValue) w.U32(v);
        // The ramp fields count only while the ramp flag is set, and the saved copy has it
        // cleared.
        w.I32(ch.nRampDelta);
        w.U32(ch.dwRampLength);
        w.U32(ch.dwRampStart);
    }
}

const char* AdvBgmSnapshotParse(ByteReader& r, SnapshotStage& stage) {
    const uint32_t files = AdvFileListCount(&stage.lpLive->data);
    for (BgmChannel& ch : stage.lpMachine->sound.bgm) {
        r.Skip(4);
        ch.hSound = 0;
        ch.dwName = r.U32();
        ch.dwFlags = r.U32();
        ch.nVolume = r.I32();
        r.Skip(sizeof ch.dwReserved);
        r.Bytes(ch.szName, sizeof ch.szName);
        ch.loop.dwLoopPoint = r.U32();
        for (uint32_t& v : ch.loop.dwValue) v = r.U32();
        ch.nRampDelta = r.I32();
        ch.dwRampLength = r.U32();
        ch.dwRampStart = r.U32();
        // Comes before the checks below, so that bytes from a failed read are not judged as
        // content.
        if (!r.ok()) return nullptr;  // reported as cut short
        if (!std::memchr(ch.szName, 0, sizeof ch.szName)) return "music name not terminated";
        if (ch.dwName && !AdvStringRefIsSlot(ch.dwName) && ch.dwName >= files) return "music name";
    }
    return nullptr;
}

void AdvBgmSnapshotApply(ScriptMachine& m, const SnapshotStage& stage) {
    AdvSoundVolumeApply(&m.soundSettings, ADV_SOUND_BGM);
    for (uint32_t i = 0; i < ADV_BGM_CHANNELS; ++i) {
        BgmChannel& ch = m.sound.bgm[i];
        // This overwrites the live handle without releasing it, so the old music has to be
        // released beforehand.
        ch = stage.lpMachine->sound.bgm[i];
        ch.hSound = 0;
        if (!ch.dwName) continue;
        char name[ADV_FILE_NAME_BYTES];
        if (AdvStringRefIsSlot(ch.dwName))
            AdvStrCopy(name, sizeof name, ch.szName);
        else if (!AdvScriptGetFileName(name, &m, ch.dwName, 1))
            continue;
        ch.hSound = AdvSoundLoad(name, kCategoryBgm, &ch.loop);
        if (!ch.hSound) {
            KivDebugPrintf(0, 0, "bgm load error [%s]", name);
            continue;
        }
        if (ch.dwFlags & ADV_BGM_PAUSED) {
            // Resumed, it is no longer paused: a later bgm_pause must take.
            ch.dwFlags &= ~ADV_BGM_PAUSED;
            KivSoundPause(ch.hSound, 0, 0);
        }
        SetLevel(ch, ch.nVolume);
    }
    // A restored music always loops, fading in.
    for (BgmChannel& ch : m.sound.bgm)
        if (ch.hSound && !(ch.dwFlags & ADV_BGM_LOADED)) KivSoundPlayFade(ch.hSound, 1, 3000);
}
