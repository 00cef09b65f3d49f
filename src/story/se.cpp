/*
 * Looks after the sound-effect channels: volumes chosen by file name, the script's wait for an
 * effect to end, the release of finished sounds, and the snapshot block. Handles, rules and the
 * pending wait share the machine's SoundBlock. A channel marked as loaded keeps its sound when it
 * is not playing; others lose theirs once they end. A snapshot is parsed and checked in a staging
 * machine, and the apply then reloads only looping or loaded effects.
 */
#include "story/se.h"

#include <cstring>

#include "core/adv_bytes.h"
#include "core/adv_script.h"
#include "core/adv_string.h"
#include "core/adv_tables.h"
#include "save/snapshot.h"
#include "story/sound.h"

namespace {

void ClearChannel(SeChannel& ch) { std::memset(&ch, 0, sizeof ch); }

// The keys that advance a wait. The button manager's release mode (the keys let go) comes with
// the buttons; until then a key counts when it is pressed.
uint32_t AdvanceKeys() { return KivInputGetKeyPush(); }

}  // namespace

void AdvSeInfoVolumeApply(SoundBlock* block, KivHandle sound, const char* name) {
    // The search does not stop at a match, so the last matching rule decides. With "se_" at 50
    // followed by "se_door" at 80, "se_door1" is set to 5000 and then to 8000.
    for (const SeInfoRule& rule : block->seRule) {
        if (!rule.bUsed) continue;
        // The length is bounded by the field, so a prefix without a NUL is not read past its end.
        // An empty prefix has length 0 and matches any name.
        size_t length = strnlen(rule.szPrefix, sizeof rule.szPrefix);
        if (std::strncmp(rule.szPrefix, name, length) == 0)
            KivSoundSetVolumeChannel(sound, int32_t(rule.dwVolume * 100));
    }
}

int AdvSeWaitStep(ScriptMachine* m) {
    SoundBlock& block = m->sound;
    // dwSeWait is the channel index plus one, so 0 can mean no wait; 3 waits for se[2].
    if (block.dwSeWait == 0) return 0;
    bool ended = true;
    // A value beyond the last channel has nothing to wait for and is simply dropped below.
    if (block.dwSeWait <= ADV_SE_CHANNELS) {
        SeChannel& ch = block.se[block.dwSeWait - 1];
        if (KivSoundPlayIs(ch.hSound)) {
            // Skipping or an advance key starts a one-second fade and ends the wait without
            // waiting for silence. Otherwise the command is repeated and dwSeWait stays set.
            if (AdvSkipIs() != 0 || (AdvanceKeys() & KIV_KEY_ADVANCE))
                KivSoundStopFade(ch.hSound, 1000);
            else
                ended = false, AdvCommandRepeat(m);
        } else if (!(ch.dwFlags & ADV_SE_LOADED)) {
            // A channel from se_load keeps its sound for the next se_play.
            KivSoundRelease(ch.hSound);
            // Prevents AdvSeFrame from releasing the same handle again; the rest of the record
            // stays.
            ch.hSound = 0;
        }
    }
    if (ended) block.dwSeWait = 0;  // the button timer's invalid time is cleared with the buttons
    // The runner stops even in the step that ends the wait; the return value of 1 tells the caller
    // that a wait was handled.
    m->runner.bStop = 1;
    return 1;
}

void AdvSeFrame(ScriptMachine* m) {
    for (SeChannel& ch : m->sound.se) {
        if (ch.hSound && !(ch.dwFlags & ADV_SE_LOADED) && !KivSoundPlayIs(ch.hSound)) {
            KivSoundRelease(ch.hSound);
            // Clearing the whole record also removes the name and flags, so a snapshot does not
            // bring the ended effect back.
            ClearChannel(ch);
        }
    }
}

void AdvSeRelease(ScriptMachine* m) {
    for (SeChannel& ch : m->sound.se) {
        if (ch.hSound) KivSoundRelease(ch.hSound);
        ClearChannel(ch);
    }
}

void AdvSeReset(ScriptMachine* m) {
    // The release handles only the channels; rules, pending pan and wait outlive it and are
    // cleared here.
    AdvSeRelease(m);
    SoundBlock& block = m->sound;
    std::memset(block.seRule, 0, sizeof block.seRule);
    block.nSePendingPan = 0;
    block.dwSeWait = 0;
}

// ---------------------------------------------------------------------------------------------
// Snapshot block

void AdvSeSnapshotSave(const ScriptMachine& m, ByteWriter& w) {
    const SoundBlock& block = m.sound;
    // Order and sizes must match AdvSeSnapshotParse field by field. The pending wait is not part
    // of the block.
    w.I32(block.nSePendingPan);
    for (const SeInfoRule& rule : block.seRule) {
        w.U32(rule.bUsed);
        w.U32(rule.bEnable);
        w.U32(rule.dwVolume);
        w.Bytes(rule.szPrefix, sizeof rule.szPrefix);
    }
    for (const SeChannel& ch : block.se) {
        w.U32(0);  // the sound handle means nothing outside this run
        w.U32(ch.dwName);
        w.U32(ch.dwFlags);
        w.U32(ch.dwKind);
        w.Zeros(sizeof ch.dwReserved);
        w.I32(ch.nPan);
        w.Bytes(ch.szName, sizeof ch.szName);
    }
}

const char* AdvSeSnapshotParse(ByteReader& r, SnapshotStage& stage) {
    SoundBlock& block = stage.lpMachine->sound;
    block.nSePendingPan = r.I32();
    for (SeInfoRule& rule : block.seRule) {
        rule.bUsed = r.U32();
        rule.bEnable = r.U32();
        rule.dwVolume = r.U32();
        r.Bytes(rule.szPrefix, sizeof rule.szPrefix);
        // A failed read is not judged here; the channel loop below notices it and returns.
        if (r.ok() && !std::memchr(rule.szPrefix, 0, sizeof rule.szPrefix))
            return "rule prefix not terminated";
    }
    const uint32_t files = AdvFileListCount(&stage.lpLive->data);
    for (SeChannel& ch : block.se) {
        r.Skip(4);
        ch.hSound = 0;
        ch.dwName = r.U32();
        ch.dwFlags = r.U32();
        ch.dwKind = r.U32();
        r.Skip(sizeof ch.dwReserved);
        ch.nPan = r.I32();
        r.Bytes(ch.szName, sizeof ch.szName);
        if (!r.ok()) return nullptr;  // reported as cut short
        // The apply uses the kind as an index into SeKindCategory, so it has to be in range before
        // then.
        if (ch.dwKind >= ADV_SE_KINDS) return "sound-effect kind";
        if (!std::memchr(ch.szName, 0, sizeof ch.szName)) return "sound-effect name not terminated";
        // 0 means no name, a slot reference uses szName, and any other value must be a valid index
        // into the file list.
        if (ch.dwName && !AdvStringRefIsSlot(ch.dwName) && ch.dwName >= files)
            return "sound-effect name";
    }
    return nullptr;
}

void AdvSeSnapshotApply(ScriptMachine& m, const SnapshotStage& stage) {
    SoundBlock& block = m.sound;
    const SoundBlock& in = stage.lpMachine->sound;
    block.nSePendingPan = in.nSePendingPan;
    // The rules must be in place before the channels load, because AdvSeInfoVolumeApply reads them
    // for each reloaded sound.
    std::memcpy(block.seRule, in.seRule, sizeof block.seRule);
    for (uint32_t i = 0; i < ADV_SE_CHANNELS; ++i) {
        SeChannel& ch = block.se[i];
        ch = in.se[i];
        ch.hSound = 0;
        // A one-shot effect keeps its record but gets no sound; with a handle of 0, AdvSeFrame
        // passes over it.
        if (!ch.dwName || !(ch.dwFlags & (ADV_SE_LOOP | ADV_SE_LOADED))) continue;
        char name[ADV_FILE_NAME_BYTES];
        if (AdvStringRefIsSlot(ch.dwName))
            AdvStrCopy(name, sizeof name, ch.szName);
        else if (!AdvScriptGetFileName(name, &m, ch.dwName, 1))
            continue;
        ch.hSound = AdvSoundLoad(name, SeKindCategory[ch.dwKind], nullptr);
        if (!ch.hSound) {
            KivDebugPrintf(0, 0, "load error : %s", name);
            continue;
        }
        AdvSeInfoVolumeApply(&block, ch.hSound, name);
        // An effect that is loaded but not looping stays silent here, ready for a later se_play.
        if (ch.dwFlags & ADV_SE_LOOP) KivSoundPlayFade(ch.hSound, 1, 2000);
        if (ch.dwFlags & ADV_SE_PAN) KivSoundSetPanChannel(ch.hSound, ch.nPan);
    }
}
