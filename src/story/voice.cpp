/*
 * Loads, starts, waits for and frees the voice channels and background-voice records kept in the
 * machine's SoundBlock. AdvVoicePlay loads and starts in one call; the work-thread path splits
 * this into AdvVoiceLoadAsync, run by the single worker, and a later AdvVoiceStartLoaded. Both
 * loads go through LoadVoice, which tries the voice list before the single file and adjusts
 * volume, pan, music and background voices. AdvVoiceFrame takes this back as sounds end. The bits
 * of dwVoiceWait, one per channel, are set by the load and cleared by AdvVoiceWaitStep.
 */
#include "story/voice.h"

#include <cstring>

#include "core/adv_bytes.h"
#include "core/adv_format.h"
#include "core/adv_script.h"
#include "core/adv_startup.h"
#include "core/adv_string.h"
#include "core/adv_tables.h"
#include "core/adv_task.h"
#include "graphics/button.h"
#include "graphics/sprite_node.h"
#include "platform/host/host.h"
#include "save/snapshot.h"
#include "story/bgm.h"
#include "story/sound.h"

std::atomic<uint8_t> bVoiceLoading{0};

namespace {

constexpr int32_t kCategoryVoice = 1;
constexpr int32_t kCategoryBgv = 2;
constexpr uint32_t kMixRecord = 32;
constexpr uint32_t kSkipVoice = 0x35;  // AdvSkipIs bits that keep a line's voice from playing
// The dwFollow value of a channel that matched an autopan entry; AdvVoiceFrame pans again just the
// channels that carry it.
constexpr uint32_t kFollow = 2;
constexpr int32_t kNoNode = -1;

// One worker and one request serve all loads, so a new load must not be set up before the last one
// is done.
VoiceLoadWorker g_worker;
VoiceLoadRequest g_request;
AdvVoiceNameProc g_currentName;

// "prefix" begins "name", ASCII case ignored; an empty prefix begins every name.
bool PrefixOf(const char* prefix, const char* name) {
    // The length test comes first: with prefix "VO_AB" the name "VO_A" fails at once, while
    // "vo_ab01" passes both tests.
    const size_t length = strnlen(prefix, ADV_SE_NAME_BYTES);
    return std::strlen(name) >= length && AdvStringCompareNoCase(prefix, name, length) == 0;
}

// Before the start-up probe has measured the prefix no name is the protagonist's.
bool IsProtagonist(const char* name) {
    // Unlike PrefixOf this comparison is case-sensitive, so the voice name must come in upper case
    // to match.
    return g_dwProtagonistPrefixLength != 0 && std::strncmp(name, "VO_ORIVANDELK", g_dwProtagonistPrefixLength) == 0;
}

void ClearVoice(VoiceChannel& ch) { std::memset(&ch, 0, sizeof ch); }

// Zeroes the whole record, autopan state included, so that the next voice on the channel does not
// inherit the old speaker's pan.
void ReleaseVoice(VoiceChannel& ch) {
    if (ch.hSound) KivSoundRelease(ch.hSound);
    ClearVoice(ch);
}

void ReleaseLineVoices(SoundBlock& block) {
    for (uint32_t i = 0; i < ADV_VOICE_LINE_CHANNELS; ++i) ReleaseVoice(block.voice[i]);
}

void ReportLoadFailure(ScriptMachine* m, const char* name) {
    if (AdvTaskOf(m)->bVoiceCheck) KivDebugPrintf(0, 0, "voice file read : %s", name);
}

// The per-character volume and the autopan of a loaded channel, as the flags allow.
void Dress(ScriptMachine* m, uint32_t channel, const char* name, uint32_t flags) {
    VoiceChannel& ch = m->sound.voice[channel];
    if (!(flags & ADV_VOICE_NO_CHAR_VOLUME)) AdvVoiceExVolumeApply(m, ch.hSound, name);
    // The channel's autopan state is filled here, at load time, and just while autopan is on. The
    // first pan is set before the sound starts, so it does not begin in the wrong place.
    if (!(flags & ADV_VOICE_NO_AUTOPAN) && m->soundSettings.bAutoPan &&
        AdvVoiceAutopanFind(name, &ch.autopan, m->sound.autopan))
        AdvVoicePanUpdate(m, ch.hSound, &ch.autopan);
}

void StartVoice(const VoiceChannel& ch, uint32_t flags, int32_t fadeMs) {
    const int32_t loop = flags & ADV_VOICE_LOOP ? 1 : 0;
    if (flags & ADV_VOICE_FADE)
        KivSoundPlayFade(ch.hSound, loop, fadeMs);
    else
        KivSoundPlay(ch.hSound, loop);
}

// Loads a voice list into channels 0..7; false when there is none.
bool LoadList(ScriptMachine* m, const char* name, uint32_t flags) {
    char path[ADV_PATH_BYTES];
    AdvFormat(path, sizeof path, "%s.mix", name);
    KivFileInfo info = {};
    HostFile* file = KivFileCreate(path, &info);
    if (!file) return false;
    SoundBlock& block = m->sound;
    // The end hook runs before the old handles go, and does nothing if one of channels 0..7 still
    // plays. All eight are then emptied because the list fills them from 0 upward.
    AdvVoiceCallEnd();
    ReleaseLineVoices(block);
    AdvBgvAutoVolume(m, nullptr);
    uint32_t done = 0;
    // Only whole records count: a list of 70 bytes gives records at 0 and 32, and stops at 64
    // because 96 > 70. Records beyond the eighth are ignored.
    for (uint32_t i = 0; i < ADV_VOICE_LINE_CHANNELS && done + kMixRecord <= info.dwSize; ++i) {
        char record[kMixRecord + 1] = {};
        uint32_t got = 0;
        // The list's data begin at info.dwOffset of the opened file, so the second record is read
        // at dwOffset + 32. A failed seek or short read ends the list but keeps what is already
        // loaded.
        if (KivFileSetFilePointer(file, int64_t(info.dwOffset) + done, 0) < 0 ||
            !HostFileRead(file, record, kMixRecord, &got) || got != kMixRecord)
            break;
        AdvStringToUpper(record);  // a record without its NUL is taken as 32 bytes
        block.voice[i].hSound = AdvSoundLoad(record, kCategoryVoice, nullptr);
        // A record that fails leaves its own channel empty; the next record still goes to the next
        // channel, so positions in the list keep matching channel numbers.
        if (block.voice[i].hSound)
            Dress(m, i, record, flags);
        else
            ReportLoadFailure(m, record);
        if (flags & ADV_VOICE_WAIT) block.dwVoiceWait |= 1u << i;
        done += kMixRecord;
    }
    HostFileClose(file);
    if (!(flags & ADV_VOICE_NO_BGM_LOWER)) AdvBgmAutoVolume(m, 1);
    // A list that could be opened counts as loaded even if none of its records gave a sound; the
    // caller then does not try the single file.
    return true;
}

// Loads the voice without starting it: 2 loaded (the list or the file), 0 the file failed.
int LoadVoice(ScriptMachine* m, uint32_t channel, const char* name, uint32_t flags, bool* list) {
    *list = LoadList(m, name, flags);
    if (*list) return 2;
    SoundBlock& block = m->sound;
    VoiceChannel& ch = block.voice[channel];
    // The old handle is overwritten, not released, so the channel must be emptied beforehand, as
    // AdvCmdVoicePlay does with AdvVoiceChannelRelease.
    ch.hSound = AdvSoundLoad(name, kCategoryVoice, nullptr);
    if (!ch.hSound) {
        ReportLoadFailure(m, name);
        return 0;
    }
    Dress(m, channel, name, flags);
    // The ninth channel, outside the line channels 0..7, leaves the music at its level.
    if (!(flags & ADV_VOICE_NO_BGM_LOWER) && channel != ADV_VOICE_LINE_CHANNELS)
        AdvBgmAutoVolume(m, 1);
    AdvBgvAutoVolume(m, name);
    if (flags & ADV_VOICE_WAIT) block.dwVoiceWait |= 1u << channel;
    return 2;
}

// The first slot whose name begins the current voice name; -1 none.
int FindCallSlot(ScriptMachine* m) {
    const char* current = g_currentName ? g_currentName(m) : nullptr;
    if (!current || !current[0]) return -1;
    for (uint32_t i = 0; i < ADV_VOICE_CALL_SLOTS; ++i) {
        const char* slot = m->sound.voiceCall[i].szName;
        if (slot[0] && PrefixOf(slot, current)) return int(i);
    }
    return -1;
}

// Runs a script label as a nested call: the current position goes on the return list, marked as a
// handler's, and the label is an offset from the code base. Callers must expect the script to
// change machine state before this returns.
void RunLabel(ScriptMachine* m, uint32_t label) {
    AdvDataEntryPush(m, ADV_LIST_RETURN, m->runner.dwPc, ADV_RET_HANDLER);
    m->runner.dwPc = m->runner.dwCodeBase + label;
    AdvScriptRun(m);
}

bool AnyLineVoicePlays(ScriptMachine* m) {
    for (uint32_t i = 0; i < ADV_VOICE_LINE_CHANNELS; ++i)
        if (KivSoundPlayIs(m->sound.voice[i].hSound)) return true;
    return false;
}

void ResetBgv(BgvChannel& ch) {
    std::memset(&ch, 0, sizeof ch);
    ch.bEnable = 1;
}

}  // namespace

VoiceLoadWorker* AdvVoiceWorker(void) { return &g_worker; }
VoiceLoadRequest* AdvVoiceRequest(void) { return &g_request; }

// The done flag is cleared first and set last. Its release store pairs with the acquire load in
// IsDone, so a thread that sees done also sees the result written before it.
void VoiceLoadWorker::Run() {
    Reset();
    void* request = GetParam();
    SetResult(0);
    SetResult(AdvVoiceLoadAsync(static_cast<VoiceLoadRequest*>(request)));
    SetDone(1);
}

void AdvVoiceWorkerRun(void* worker) { static_cast<ThreadBaseWorker*>(worker)->Run(); }

void AdvVoiceSetCurrentName(AdvVoiceNameProc name) { g_currentName = name; }

int AdvVoiceProtagonistDrops(const char* name) {
    return name && IsProtagonist(name) && !bProtagonistVoice ? 1 : 0;
}

int AdvVoicePlay(ScriptMachine* m, uint32_t channel, const char* name, uint32_t flags,
                 int32_t fadeMs, int skipFilter) {
    // Cleared before any early return, so a call that plays nothing also drops the wait of an
    // earlier voice.
    m->sound.dwVoiceWait = 0;
    if (!name || !name[0] || channel >= ADV_VOICE_CHANNELS) return 0;
    // A filtered voice reports 1, except the protagonist's when there are no files for it: that
    // one reports 0, as a voice that could not have played anyway.
    if (skipFilter && (AdvSkipIs() & kSkipVoice))
        return !IsProtagonist(name) || bProtagonistVoice ? 1 : 0;
    bool list = false;
    if (LoadVoice(m, channel, name, flags, &list) != 2) return 0;
    // A list may have filled several channels, so all of them are started; the single file starts
    // its own channel only.
    if (list)
        AdvVoiceStartLoaded(m, flags, fadeMs);
    else
        StartVoice(m->sound.voice[channel], flags, fadeMs);
    return 2;
}

// Runs on the work thread and writes the machine's channels directly, which is why AdvVoiceFrame
// must stay away meanwhile. The request holds a pointer to the name, so that text must live until
// the job is done.
int AdvVoiceLoadAsync(VoiceLoadRequest* r) {
    if (!r || !r->lpMachine) return 0;
    ScriptMachine* m = r->lpMachine;
    m->sound.dwVoiceWait = 0;
    if (!r->lpName || !r->lpName[0] || r->dwChannel >= ADV_VOICE_CHANNELS) return 0;
    bool list = false;
    return LoadVoice(m, r->dwChannel, r->lpName, r->dwFlags, &list);
}

void AdvVoiceStartLoaded(ScriptMachine* m, uint32_t flags, int32_t fadeMs) {
    for (uint32_t i = 0; i < ADV_VOICE_LINE_CHANNELS; ++i)
        if (m->sound.voice[i].hSound) StartVoice(m->sound.voice[i], flags, fadeMs);
}

void AdvVoiceChannelRelease(ScriptMachine* m, int32_t channel) {
    AdvVoiceCallEnd();
    if (channel < 0)
        ReleaseLineVoices(m->sound);
    else if (uint32_t(channel) < ADV_VOICE_CHANNELS)
        ReleaseVoice(m->sound.voice[channel]);
    AdvBgvAutoVolume(m, nullptr);
}

// Called again by the repeated command until no bit is left. A channel that has fallen silent is
// released and its bit cleared; one that still plays keeps the wait alive.
int AdvVoiceWaitStep(ScriptMachine* m) {
    SoundBlock& block = m->sound;
    if (block.dwVoiceWait == 0) return 0;
    for (uint32_t i = 0; i < ADV_VOICE_CHANNELS; ++i) {
        const uint32_t bit = 1u << i;
        if (!(block.dwVoiceWait & bit)) continue;
        VoiceChannel& ch = block.voice[i];
        if (KivSoundPlayIs(ch.hSound)) {
            // Skipping or an advance key ends the wait but not the sound at once: it fades for
            // 1000 ms and the handle stays, to be freed by AdvVoiceFrame after the fade.
            if (AdvSkipIs() != 0 || (AdvButtonAdvanceKeys(m) & KIV_KEY_ADVANCE)) {
                block.dwVoiceWait &= ~bit;
                KivSoundStopFade(ch.hSound, 1000);
            }
        } else {
            block.dwVoiceWait &= ~bit;
            ReleaseVoice(ch);
        }
    }
    if (block.dwVoiceWait != 0)
        AdvCommandRepeat(m);
    else
        m->buttons.dwInvalidTime = 0;  // the buttons react again
    m->runner.bStop = 1;
    return 1;
}

void AdvBgvAutoVolume(ScriptMachine* m, const char* name) {
    for (BgvChannel& ch : m->sound.bgv) {
        // A background voice that the script paused is left alone both ways, so the end of a line
        // cannot resume it. An empty key matches every voice name.
        if (!ch.hSound || !ch.bAutoVolume || ch.bPaused) continue;
        if (!name)
            KivSoundPause(ch.hSound, 0, 1000);
        else if (PrefixOf(ch.szKey, name))
            KivSoundPause(ch.hSound, 1, 100);
    }
}

int AdvVoiceAutopanFind(const char* name, VoiceAutopanState* state,
                        const VoiceAutopanEntry* table) {
    std::memset(state, 0, sizeof *state);
    for (uint32_t i = 0; i < ADV_VOICE_AUTOPAN_ENTRIES; ++i) {
        const VoiceAutopanEntry& e = table[i];
        // An empty prefix would match every name, so here it marks an unused entry and is passed
        // over.
        if (!e.szPrefix[0] || !PrefixOf(e.szPrefix, name)) continue;
        state->nValue = e.nValue;
        state->bPosition = e.bPosition;
        // Since 0 is taken as the pan already in force, a first result of 0 sends nothing to the
        // sound.
        state->nLastPan = 0;
        state->dwFollow = kFollow;
        return 1;
    }
    return 0;
}

void AdvVoicePanUpdate(ScriptMachine* m, KivHandle sound, VoiceAutopanState* state) {
    int32_t pan = 0;
    if (state->bPosition) {
        pan = state->nValue;
        AdvSoundPanFromIndex(&m->soundSettings, &pan);
    } else {
        // Without a live node and sprite the pan stays where it was; it does not jump back to the
        // middle.
        if (state->nValue == kNoNode) return;
        const SpriteNode* node = AdvSpriteNodeFromIndex(uint32_t(state->nValue));
        if (!node || node->nIndex == 0 || !node->hSprite) return;
        KivSpriteInfo info;
        KivSpriteGetInfo(node->hSprite, &info);
        // The middle of the sprite is what counts: x 300 and width 200 give 400, which
        // AdvSoundPanFromX then turns into a pan.
        pan = int32_t(info.fX) + (info.nWidth >> 1);
        AdvSoundPanFromX(&m->soundSettings, &pan);
    }
    if (pan == state->nLastPan) return;
    state->nLastPan = pan;
    KivSoundSetPanChannel(sound, pan);
}

void AdvVoiceExVolumeApply(ScriptMachine* m, KivHandle sound, const char* name) {
    const SoundSettings& s = m->soundSettings;
    int32_t level = 10000;
    // Names that are too short, lack the "vo" or have a third character below '0' keep the full
    // 10000. The signed cast also rejects bytes from 0x80 up, which count as negative.
    if (s.bCharVolume && std::strlen(name) >= 4 && AdvStringCompareNoCase(name, "vo", 2) == 0 &&
        static_cast<signed char>(name[2]) >= '0') {
        const VoiceInfoEntry* entry = &s.defaultVoiceInfo;
        for (const VoiceInfoEntry& e : s.voiceInfo) {
            if (e.bUsed && PrefixOf(e.szPrefix, name)) {
                entry = &e;
                break;
            }
        }
        // Volume 80 gives 8000 on the scale where 10000 is full; a disabled entry mutes the voice
        // but it is still loaded and played.
        level = entry->bEnable ? int32_t(entry->dwVolume * 100) : 0;
    }
    KivSoundSetVolumeChannel(sound, level);
}

void AdvVoiceCallStart(void) {
    ScriptMachine* m = AdvGetMachine();
    const int index = FindCallSlot(m);
    if (index < 0) return;
    VoiceCallSlot& slot = m->sound.voiceCall[index];
    // Reset before the label is tested, so that a slot without a start label never runs its end
    // label either.
    slot.bStarted = 0;
    if (!slot.dwStartLabel) return;
    slot.bStarted = 1;
    RunLabel(m, slot.dwStartLabel);
}

void AdvVoiceCallEnd(void) {
    ScriptMachine* m = AdvGetMachine();
    if (AnyLineVoicePlays(m)) return;
    const int index = FindCallSlot(m);
    if (index < 0) return;
    VoiceCallSlot& slot = m->sound.voiceCall[index];
    if (!slot.bStarted) return;
    // Cleared before the label runs: commands in the label can come back to this function, and the
    // end label must not run a second time.
    slot.bStarted = 0;
    if (slot.dwEndLabel) RunLabel(m, slot.dwEndLabel);
}

int AdvVoiceIsPlay(ScriptMachine* m) { return AnyLineVoicePlays(m) ? 1 : 0; }

int AdvVoiceIsAudible(ScriptMachine* m) {
    const SoundVolumeBlock& v = m->soundSettings.volume;
    // A switch that is off or a level of 0 makes the product 0, which rules out hearing anything
    // whatever the channels do.
    if (v.dwMaster * v.bMaster < 1 || v.dwVoice * v.bVoice < 1) return 0;
    for (uint32_t i = 0; i < ADV_VOICE_LINE_CHANNELS; ++i) {
        const KivHandle h = m->sound.voice[i].hSound;
        if (h && KivSoundPlayIs(h) && KivSoundGetVolumeChannel(h) > 0) return 1;
    }
    return 0;
}

void AdvVoiceFrame(ScriptMachine* m) {
    // The work thread may be replacing handles at this moment; releasing ended sounds now could
    // free one it has just stored.
    if (bVoiceLoading.load()) return;
    SoundBlock& block = m->sound;
    bool played = false;
    for (uint32_t i = 0; i < ADV_VOICE_CHANNELS; ++i) {
        VoiceChannel& ch = block.voice[i];
        if (!ch.hSound) continue;
        if (KivSoundPlayIs(ch.hSound)) {
            played = true;
            if (m->soundSettings.bAutoPan && ch.autopan.dwFollow == kFollow)
                AdvVoicePanUpdate(m, ch.hSound, &ch.autopan);
            continue;
        }
        if (i < ADV_VOICE_LINE_CHANNELS) AdvBgvAutoVolume(m, nullptr);
        KivSoundRelease(ch.hSound);
        ch.hSound = 0;
    }
    // Runs on every frame without a playing voice, not just on the one where the last voice ended.
    if (!played && m->soundSettings.bBgmAutoVolume)
        AdvSoundVolumeApply(&m->soundSettings, ADV_SOUND_BGM);
    for (BgvChannel& ch : block.bgv) {
        // Looping, ducking and paused background voices are kept even when silent, so they can be
        // resumed. AdvCmdBgvStop clears the loop and ducking flags so that a faded one is
        // collected here.
        if (!ch.hSound || KivSoundPlayIs(ch.hSound) || ch.bAutoVolume || (ch.dwFlags & 1) ||
            ch.bPaused)
            continue;
        KivSoundRelease(ch.hSound);
        ch.hSound = 0;
        ch.dwName = 0;
        ch.dwFlags = 0;
    }
}

void AdvVoiceRelease(ScriptMachine* m) {
    SoundBlock& block = m->sound;
    for (BgvChannel& ch : block.bgv) {
        if (ch.hSound) KivSoundRelease(ch.hSound);
        ResetBgv(ch);
    }
    for (VoiceChannel& ch : block.voice) ReleaseVoice(ch);
    block.dwVoiceWait = 0;
    std::memset(block.autopan, 0, sizeof block.autopan);
}

void AdvVoiceBgvInit(ScriptMachine* m) {
    for (BgvChannel& ch : m->sound.bgv) ResetBgv(ch);
}

// ---------------------------------------------------------------------------------------------
// Snapshot block

void AdvVoiceSnapshotSave(const ScriptMachine& m, ByteWriter& w) {
    // The order and widths of the fields must stay in step with AdvVoiceSnapshotParse, which reads
    // them back one by one.
    for (const VoiceAutopanEntry& e : m.sound.autopan) {
        w.I32(e.nValue);
        w.U32(e.bPosition);
        w.Bytes(e.szPrefix, sizeof e.szPrefix);
    }
    for (const BgvChannel& ch : m.sound.bgv) {
        w.U32(0);  // the sound handle means nothing outside this run
        w.U32(ch.dwName);
        w.U32(ch.dwFlags);
        w.Zeros(sizeof ch.dwReserved);
        w.U32(ch.bEnable);
        w.U32(ch.bPaused);
        w.U32(ch.bAutoVolume);
        w.Bytes(ch.szKey, sizeof ch.szKey);
    }
}

const char* AdvVoiceSnapshotParse(ByteReader& r, SnapshotStage& stage) {
    // Everything is read into the stage's machine, so a refused snapshot leaves the live sound
    // block untouched. The read is checked before the values are, since a short block gives
    // nothing worth testing.
    SoundBlock& block = stage.lpMachine->sound;
    for (VoiceAutopanEntry& e : block.autopan) {
        e.nValue = r.I32();
        e.bPosition = r.U32();
        r.Bytes(e.szPrefix, sizeof e.szPrefix);
        if (!r.ok()) return nullptr;  // reported as cut short
        if (!std::memchr(e.szPrefix, 0, sizeof e.szPrefix)) return "autopan prefix not terminated";
        if (!e.bPosition && e.nValue != kNoNode &&
            (e.nValue < 0 || uint32_t(e.nValue) >= ADV_SPRITE_NODES))
            return "autopan layer";
    }
    const uint32_t files = AdvFileListCount(&stage.lpLive->data);
    for (BgvChannel& ch : block.bgv) {
        r.Skip(4);
        ch.hSound = 0;
        ch.dwName = r.U32();
        ch.dwFlags = r.U32();
        r.Skip(sizeof ch.dwReserved);
        ch.bEnable = r.U32();
        ch.bPaused = r.U32();
        ch.bAutoVolume = r.U32();
        r.Bytes(ch.szKey, sizeof ch.szKey);
        if (!r.ok()) return nullptr;
        if (!std::memchr(ch.szKey, 0, sizeof ch.szKey)) return "background-voice key not terminated";
        // A name is 0 for none, a string slot, or an index into the live file list; with 10 files
        // the last valid index is 9.
        if (ch.dwName && !AdvStringRefIsSlot(ch.dwName) && ch.dwName >= files)
            return "background-voice name";
    }
    return nullptr;
}

void AdvVoiceSnapshotApply(ScriptMachine& m, const SnapshotStage& stage) {
    SoundBlock& block = m.sound;
    std::memcpy(block.autopan, stage.lpMachine->sound.autopan, sizeof block.autopan);
    for (uint32_t i = 0; i < ADV_BGV_CHANNELS; ++i) {
        BgvChannel& ch = block.bgv[i];
        ch = stage.lpMachine->sound.bgv[i];
        // The live record is overwritten without a release, so its sound must have been freed
        // before. Only looping entries get a new sound; others keep their record but stay silent.
        ch.hSound = 0;
        if (!ch.dwName || !(ch.dwFlags & 1)) continue;
        char name[ADV_FILE_NAME_BYTES];
        if (!AdvScriptGetFileName(name, &m, ch.dwName, 1) || !name[0]) continue;
        ch.hSound = AdvSoundLoad(name, kCategoryBgv, nullptr);
        if (ch.hSound)
            KivSoundPlayFade(ch.hSound, 1, 2000);
        else
            ReportLoadFailure(&m, name);
    }
}
