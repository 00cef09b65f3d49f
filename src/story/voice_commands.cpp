/*
 * Implements the script commands for voices, the per-character volume table, autopan, background
 * voices and the voice-call hooks. A command takes its arguments from the script stack in a fixed
 * order, checks the channel or index, changes the SoundBlock or SoundSettings, and hands playing
 * and waiting to the functions of voice.h. Most settings are read when a voice is loaded, so they
 * act on later voices unless the command also applies them to the loaded ones. The two commands
 * that can wait call AdvVoiceWaitStep before popping anything and are repeated until the wait is
 * over.
 */
#include "story/voice_commands.h"

#include <cmath>
#include <cstring>

#include "core/adv_script.h"
#include "core/adv_startup.h"
#include "core/adv_string.h"
#include "core/adv_tables.h"
#include "graphics/button.h"
#include "graphics/sprite_node.h"
#include "story/sound.h"
#include "story/voice.h"

namespace {

// Stands for a whole range in stop, wait and pause commands, for the first free channel in play
// commands, and for the default entry in the voice table.
constexpr int32_t kAll = -1;
constexpr uint32_t kNoName = 0xFFFFFFFFu;  // set_voice_info: keep the entry's prefix
constexpr uint32_t kSkipBgv = 0x35;        // AdvSkipIs bits that start a background voice at once
constexpr uint32_t kBgvLoop = 0x001;
constexpr uint32_t kBgvFade = 0x004;
constexpr int32_t kCategoryBgv = 2;

int32_t Pop(ScriptMachine* m) { return int32_t(AdvScriptPopArg(m)); }

// 1 when lo <= value <= hi; else "channel error : NAME[value]" and 0.
int InRange(const char* command, int32_t value, int32_t lo, int32_t hi) {
    if (value >= lo && value <= hi) return 1;
    KivDebugPrintf(0, 0, "channel error : %s[%d]", command, value);
    return 0;
}

// Tests just the ADV_SKIP_MASK bits, so it can be false while AdvSkipIs() itself is not 0.
bool Skipping() { return (AdvSkipIs() & ADV_SKIP_MASK) != 0; }

// The per-character entry of an index (-1 the default one); null outside the table.
VoiceInfoEntry* InfoEntry(ScriptMachine* m, const char* command, int32_t index) {
    if (!InRange(command, index, kAll, int32_t(ADV_VOICE_INFO_ENTRIES) - 1)) return nullptr;
    SoundSettings& s = m->soundSettings;
    return index == kAll ? &s.defaultVoiceInfo : &s.voiceInfo[index];
}

// Every line voice that holds a sound takes the entry's level.
void ApplyInfo(ScriptMachine* m, const VoiceInfoEntry& e) {
    for (uint32_t i = 0; i < ADV_VOICE_LINE_CHANNELS; ++i) {
        const KivHandle sound = m->sound.voice[i].hSound;
        // The level is scaled as in AdvVoiceExVolumeApply: volume 70 gives 7000, a disabled entry
        // 0. The entry's prefix is not compared, so the speaker of each loaded voice plays no
        // part.
        if (sound) KivSoundSetVolumeChannel(sound, e.bEnable ? int32_t(e.dwVolume * 100) : 0);
    }
}

// The channel range of a background-voice command: one channel, or all eight for -1.
bool BgvRange(const char* command, int32_t ch, uint32_t* first, uint32_t* end) {
    // The result is half-open: channel 3 gives first 3 and end 4, and -1 gives 0 and 8. On a
    // refused channel neither output is written, so callers must return at once.
    if (!InRange(command, ch, kAll, int32_t(ADV_BGV_CHANNELS) - 1)) return false;
    *first = ch == kAll ? 0 : uint32_t(ch);
    *end = ch == kAll ? ADV_BGV_CHANNELS : uint32_t(ch) + 1;
    return true;
}

// The first of channels 0..7 without a sound, or 0 when all hold one.
template <class Channel>
int32_t FirstFree(const Channel* channels) {
    // Works for voice and background-voice records alike, as both have hSound. The ninth voice
    // channel is never chosen. With all eight in use the answer is 0, whose sound the caller then
    // replaces.
    for (uint32_t i = 0; i < ADV_VOICE_LINE_CHANNELS; ++i)
        if (!channels[i].hSound) return int32_t(i);
    return 0;
}

// Turns the library's offset from normal speed into a percentage: 12.5 becomes 112. Rounding goes
// down, also below zero, where a plain cast would round toward zero.
int32_t SpeedPercent(float offset) { return int32_t(std::floor(double(offset) + 100.0)); }

}  // namespace

// ---------------------------------------------------------------------------------------------
// Voices

int AdvCmdVoicePlay(ScriptMachine* m) {
    // While a wait is pending this run is a repeat of the command: it steps the wait and must not
    // pop arguments or start the voice again.
    if (AdvVoiceWaitStep(m)) return 1;
    int32_t ch = Pop(m);
    const uint32_t nameRef = AdvScriptPopArg(m);
    const uint32_t flags = AdvScriptPopArg(m);
    const int32_t ms = Pop(m);
    if (!InRange("voice_play", ch, kAll, int32_t(ADV_VOICE_CHANNELS) - 1)) return 0;
    if (ch == kAll) ch = FirstFree(m->sound.voice);
    // Needed before the load, which overwrites the handle. It can also run a voice-call end label,
    // so all arguments are popped by now. As the name is resolved afterwards, a play without a
    // name still silences the channel.
    AdvVoiceChannelRelease(m, ch);
    char name[ADV_FILE_NAME_BYTES] = {};
    AdvScriptGetFileName(name, m, nameRef, 1);
    if (!name[0]) {
        KivDebugPrintf(10, 0, "no name : voice_play  %d, %s, %d, %d", ch, name, int32_t(flags), ms);
        AdvScriptSetResult(m, 0);
        return 1;
    }
    // With ADV_VOICE_SKIP_PLAY the skip filter is off and the voice plays even during a skip.
    const int played = AdvVoicePlay(m, uint32_t(ch), name, flags, ms,
                                    (flags & ADV_VOICE_SKIP_PLAY) ? 0 : 1);
    if (played != 2) {
        KivDebugPrintf(10, 0, "skip : voice_play  %d, %s, %d, %d", ch, name, int32_t(flags), ms);
        // A skipped or failed voice still gives the script the channel number; only a missing name
        // gives 0 here, which cannot be told from channel 0.
        AdvScriptSetResult(m, ch);
        return 1;
    }
    if (flags & ADV_VOICE_WAIT) {
        // The following runs of this command only step the wait, until the voices are done.
        if (Skipping())
            m->sound.dwVoiceWait = 0;
        else
            AdvCommandRepeat(m);
    }
    KivDebugPrintf(10, 0, "voice_play  %d, %s, %d, %d", ch, name, int32_t(flags), ms);
    AdvScriptSetResult(m, ch);
    return 1;
}

int AdvCmdVoiceStop(ScriptMachine* m) {
    const int32_t ch = Pop(m);
    int32_t ms = Pop(m);
    if (!InRange("voice_stop", ch, kAll, int32_t(ADV_VOICE_CHANNELS) - 1)) return 0;
    const SoundSettings& s = m->soundSettings;
    // With the voice switch off nobody would hear a fade, so the sound is stopped at once.
    if (s.volume.bVoice == 0) ms = 0;
    const uint32_t first = ch == kAll ? 0 : uint32_t(ch);
    // For -1 the loop covers channels 0..7 only; the ninth has to be stopped by its own number.
    const uint32_t end = ch == kAll ? ADV_VOICE_LINE_CHANNELS : uint32_t(ch) + 1;
    for (uint32_t i = first; i < end; ++i) {
        const KivHandle sound = m->sound.voice[i].hSound;
        if (KivSoundPlayIs(sound)) {
            // The entry of the channel's own number decides the fade (as the table is laid out).
            const bool fade = ms != 0 && i < ADV_VOICE_INFO_ENTRIES && s.voiceInfo[i].bEnable;
            if (fade)
                KivSoundStopFade(sound, ms);
            else
                KivSoundStop(sound);
        }
        // Takes the channel out of a pending wait, so that the wait does not hang on a stopped
        // voice: channel 2 clears the value 4. The handle is not released here; AdvVoiceFrame does
        // that once the sound has ended.
        m->sound.dwVoiceWait &= ~(1u << i);
    }
    KivDebugPrintf(10, 0, "voice_stop  %d, %d", ch, ms);
    return 1;
}

// The volume commands share one implementation in the sound module; the kind picks the setting and
// the text is the log format.
int AdvCmdVoiceSetVolume(ScriptMachine* m) {
    return AdvSoundVolumeSetCommand(m, ADV_SOUND_VOICE, "voice_set_volume %d");
}

int AdvCmdVoiceGetVolume(ScriptMachine* m) {
    return AdvSoundVolumeGetCommand(m, ADV_SOUND_VOICE, "[%d] voice_get_volume");
}

int AdvCmdVoiceMute(ScriptMachine* m) {
    return AdvSoundVolumeMuteCommand(m, ADV_SOUND_VOICE, "voice_mute %d");
}

int AdvCmdVoiceWait(ScriptMachine* m) {
    if (AdvVoiceWaitStep(m)) return 1;
    const int32_t ch = Pop(m);
    if (!InRange("voice_wait", ch, kAll, int32_t(ADV_VOICE_CHANNELS) - 1)) return 0;
    if (!Skipping()) {
        // All means the bits of channels 0..7, 0xFF; the ninth is waited for only when named, as 1
        // << 8 = 0x100. Channels that are already silent lose their bit in the first step.
        m->sound.dwVoiceWait |= ch == kAll ? 0xFFu : 1u << ch;
        AdvCommandRepeat(m);
        // The buttons stay blocked until the wait ends (AdvVoiceWaitStep lifts it).
        AdvButtonBlock(m, 0xFFFFFFFFu);
    }
    KivDebugPrintf(10, 0, "voice_wait %d", ch);
    return 1;
}

int AdvCmdIsVoicePlay(ScriptMachine* m) {
    AdvScriptSetResult(m, AdvVoiceIsPlay(m));
    return 1;
}

int AdvCmdIsVoiceAudible(ScriptMachine* m) {
    AdvScriptSetResult(m, AdvVoiceIsAudible(m));
    return 1;
}

int AdvCmdSetVoiceSpeed(ScriptMachine* m) {
    const int32_t percent = Pop(m);
    // The script speaks in percent and the library in offsets: 150 is passed as 50.0, and a
    // returned 50.0 becomes 150 again.
    AdvScriptSetResult(m, SpeedPercent(KivSetVoiceSpeed(float(percent) - 100.0f)));
    return 1;
}

int AdvCmdGetVoiceSpeed(ScriptMachine* m) {
    AdvScriptSetResult(m, SpeedPercent(KivGetVoiceSpeed()));
    return 1;
}

int AdvCmdVoiceCheckEnable(ScriptMachine* m) {
    const int32_t flag = Pop(m);
    // Turns on the log line that the loading code writes for each voice file it fails to load;
    // playing itself does not change.
    AdvTaskOf(m)->bVoiceCheck = uint32_t(flag);
    KivDebugPrintf(10, 0, "voice_check_enable  %d", flag);
    return 1;
}

// ---------------------------------------------------------------------------------------------
// The per-character voice table

int AdvCmdSetVoiceInfo(ScriptMachine* m) {
    const int32_t index = Pop(m);
    const uint32_t nameRef = AdvScriptPopArg(m);
    const int32_t volume = Pop(m);
    const int32_t enable = Pop(m);
    VoiceInfoEntry* e = InfoEntry(m, "set_voice_info", index);
    if (!e) return 0;
    // Marks the entry as set up. Without this the name search passes over it, and voice_enable and
    // set_voice_ex_volume refuse it. Sounds already loaded keep their level.
    e->bUsed = 1;
    e->bEnable = uint32_t(enable);
    e->dwVolume = uint32_t(volume);
    // Lets a script change volume and switch without naming the character again. An empty name, by
    // contrast, is stored and makes the entry match every voice, hiding those after it.
    if (nameRef != kNoName) {
        char name[ADV_FILE_NAME_BYTES] = {};
        AdvScriptGetFileName(name, m, nameRef, 1);
        AdvStrCopy(e->szPrefix, sizeof e->szPrefix, name);
    }
    KivDebugPrintf(10, 0, "set_voice_info  %d, %s, %d, %d", index, e->szPrefix, volume, enable);
    return 1;
}

int AdvCmdVoiceEnable(ScriptMachine* m) {
    const int32_t index = Pop(m);
    const int32_t enable = Pop(m);
    const int32_t apply = Pop(m);
    VoiceInfoEntry* e = InfoEntry(m, "voice_enable", index);
    if (!e) return 0;
    // An entry that was never set up is reported but the command still returns 1, unlike an index
    // outside the table, which returns 0.
    if (!e->bUsed) {
        KivDebugPrintf(0, 0, "voice_enable not init : %d", index);
        return 1;
    }
    e->bEnable = uint32_t(enable);
    // Without apply the new state is first heard with the next voice loaded; with it, the voices
    // held in channels 0..7 change at once.
    if (apply != 0) ApplyInfo(m, *e);
    KivDebugPrintf(10, 0, "voice_enable  %d, %d, %d", index, enable, apply);
    return 1;
}

int AdvCmdIsVoiceEnable(ScriptMachine* m) {
    const int32_t index = Pop(m);
    VoiceInfoEntry* e = InfoEntry(m, "is_voice_enable", index);
    if (!e) return 0;
    AdvScriptSetResult(m, int32_t(e->bEnable));
    KivDebugPrintf(10, 0, "[%d] is_voice_enable  %d", int32_t(e->bEnable), index);
    return 1;
}

int AdvCmdSetVoiceExVolume(ScriptMachine* m) {
    const int32_t index = Pop(m);
    const int32_t volume = Pop(m);
    const int32_t apply = Pop(m);
    VoiceInfoEntry* e = InfoEntry(m, "set_voice_ex_volume", index);
    if (!e) return 0;
    if (!e->bUsed) {
        KivDebugPrintf(0, 0, "set_voice_ex_volume not init : %d", index);
        return 1;
    }
    // The value is stored as given, with no limit applied here; it becomes a level by a factor of
    // 100 when applied.
    e->dwVolume = uint32_t(volume);
    if (apply != 0) ApplyInfo(m, *e);
    KivDebugPrintf(10, 0, "set_voice_ex_volume %d, %d, %d", index, volume, apply);
    return 1;
}

int AdvCmdGetVoiceExVolume(ScriptMachine* m) {
    const int32_t index = Pop(m);
    VoiceInfoEntry* e = InfoEntry(m, "get_voice_ex_volume", index);
    if (!e) return 0;
    AdvScriptSetResult(m, int32_t(e->dwVolume));
    KivDebugPrintf(10, 0, "[%d] get_voice_ex_volume %d", int32_t(e->dwVolume), index);
    return 1;
}

int AdvCmdVoiceExVolumeEnable(ScriptMachine* m) {
    // While this is 0, AdvVoiceExVolumeApply gives full level to each voice it handles and ignores
    // the table, including its disabled entries. Voices already loaded are not touched.
    m->soundSettings.bCharVolume = AdvScriptPopArg(m);
    return 1;
}

// ---------------------------------------------------------------------------------------------
// Autopan

int AdvCmdVoiceAutopanInitialize(ScriptMachine* m) {
    const int32_t range = Pop(m);
    // Kept in hundredths: a range of 50 is stored as 5000.
    m->soundSettings.nAutoPanRange = range * 100;
    KivDebugPrintf(10, 0, "voice_autopan_initialize %d", range);
    return 1;
}

int AdvCmdVoiceAutopanEnable(ScriptMachine* m) {
    const int32_t flag = Pop(m);
    // Switching off stops further pan updates but does not move a playing voice back; it keeps the
    // pan it last had.
    m->soundSettings.bAutoPan = uint32_t(flag);
    KivDebugPrintf(10, 0, "voice_autopan_enable %d", flag);
    return 1;
}

int AdvCmdIsVoiceAutopanEnable(ScriptMachine* m) {
    const int32_t flag = int32_t(m->soundSettings.bAutoPan);
    AdvScriptSetResult(m, flag);
    KivDebugPrintf(10, 0, "[%d] is_voice_autopan_enable", flag);
    return 1;
}

int AdvCmdSetVoiceAutopan(ScriptMachine* m) {
    const int32_t index = Pop(m);
    const int32_t value = Pop(m);
    const uint32_t nameRef = AdvScriptPopArg(m);
    const int32_t position = Pop(m);
    if (!InRange("set_voice_autopan", index, 0, int32_t(ADV_VOICE_AUTOPAN_ENTRIES) - 1)) return 0;
    char name[ADV_PATH_BYTES] = {};
    AdvScriptGetFileName(name, sizeof name, m, nameRef, 0);
    VoiceAutopanEntry& e = m->sound.autopan[index];
    // The pair -1 and 0 empties the entry. Its prefix is then empty, which AdvVoiceAutopanFind
    // treats as unused.
    if (value == -1 && position == 0) {
        std::memset(&e, 0, sizeof e);
    } else {
        e.bPosition = uint32_t(position);
        // An image number is turned into its node index now, not when a voice plays, so the entry
        // keeps following that node. A fixed position is stored unchanged. Voices already loaded
        // hold their own copy of the old values.
        e.nValue = position ? value : int32_t(AdvImageNoToNode(uint32_t(value)));
        // The prefix must leave room for its NUL, since the snapshot parse refuses one without it.
        if (std::strlen(name) >= sizeof e.szPrefix) {
            KivDebugPrintf(0, 0, "set_voice_autopan : size over[%s]", name);
            return 0;
        }
        AdvStrCopy(e.szPrefix, sizeof e.szPrefix, name);
    }
    KivDebugPrintf(10, 0, "set_voice_autopan  %d, %d, %s, %d", index, value, name, position);
    return 1;
}

// ---------------------------------------------------------------------------------------------
// Background voices

int AdvCmdBgvPlay(ScriptMachine* m) {
    int32_t ch = Pop(m);
    const uint32_t nameRef = AdvScriptPopArg(m);
    const uint32_t flags = AdvScriptPopArg(m);
    const int32_t ms = Pop(m);
    if (!InRange("bgv_play", ch, kAll, int32_t(ADV_BGV_CHANNELS) - 1)) return 0;
    if (ch == kAll) ch = FirstFree(m->sound.bgv);
    BgvChannel& bgv = m->sound.bgv[ch];
    // Replacing a sound wipes the record, ducking key included, so set_bgv_auto_volume has to
    // follow the play. On a channel without a sound the key and flag set earlier survive.
    if (bgv.hSound) {
        KivSoundRelease(bgv.hSound);
        std::memset(&bgv, 0, sizeof bgv);
    }
    // The reference, not the text, is kept: the snapshot stores it and uses it with the loop flag
    // to load the sound again.
    bgv.dwName = nameRef;
    bgv.dwFlags = flags;
    char name[ADV_FILE_NAME_BYTES] = {};
    AdvScriptGetFileName(name, m, nameRef, 1);
    bgv.hSound = name[0] ? AdvSoundLoad(name, kCategoryBgv, nullptr) : 0;
    const int32_t loop = flags & kBgvLoop ? 1 : 0;
    // During a skip that matches kSkipBgv the fade is dropped and the sound starts at full level
    // at once.
    if ((flags & kBgvFade) && (AdvSkipIs() & kSkipBgv) == 0)
        KivSoundPlayFade(bgv.hSound, loop, ms);
    else
        KivSoundPlay(bgv.hSound, loop);
    AdvScriptSetResult(m, ch);
    KivDebugPrintf(10, 0, "bgv_play %d, %s, %d, %d", ch, name, int32_t(flags), ms);
    return 1;
}

int AdvCmdBgvStop(ScriptMachine* m) {
    const int32_t ch = Pop(m);
    int32_t ms = Pop(m);
    uint32_t first, end;
    if (!BgvRange("bgv_stop", ch, &first, &end)) return 0;
    // With background voices switched off a fade would not be heard, so the channel is freed
    // directly.
    if (m->soundSettings.volume.bBgv == 0) ms = 0;
    for (uint32_t i = first; i < end; ++i) {
        BgvChannel& bgv = m->sound.bgv[i];
        if (bgv.hSound) {
            // The loop flag must go even when the sound only fades: the frame step does not free
            // looping entries, and a snapshot taken during the fade would otherwise start the
            // voice again when loaded.
            bgv.dwFlags &= ~kBgvLoop;
            if (ms != 0 && AdvSkipIs() == 0) {
                // The frame step also passes over ducking entries, so this flag has to be cleared
                // for the faded sound to be freed.
                bgv.bAutoVolume = 0;
                KivSoundStopFade(bgv.hSound, ms);  // the frame step frees it once it has faded
                continue;
            }
            KivSoundRelease(bgv.hSound);
        }
        bgv.hSound = 0;
        // The name and flags are cleared but the key and the other fields stay, also on a channel
        // that had no sound.
        bgv.dwName = 0;
        bgv.dwFlags = 0;
    }
    KivDebugPrintf(10, 0, "bgv_stop  %d, %d", ch, ms);
    return 1;
}

int AdvCmdBgvPause(ScriptMachine* m) {
    const int32_t ch = Pop(m);
    const int32_t flag = Pop(m);
    const int32_t ms = Pop(m);
    uint32_t first, end;
    if (!BgvRange("bgv_pause", ch, &first, &end)) return 0;
    for (uint32_t i = first; i < end; ++i) {
        BgvChannel& bgv = m->sound.bgv[i];
        // Repeating the same flag does nothing, so a second pause does not start the fade again.
        // The values are compared as they are: 1 and 2 count as different.
        if (!bgv.hSound || bgv.bPaused == uint32_t(flag)) continue;
        // This mark also keeps automatic ducking away from the channel until the script resumes
        // it.
        bgv.bPaused = uint32_t(flag);
        KivSoundPause(bgv.hSound, flag, ms);
    }
    KivDebugPrintf(10, 0, "bgv_pause %d, %d, %d", ch, flag, ms);
    return 1;
}

int AdvCmdBgvEnable(ScriptMachine* m) {
    const int32_t ch = Pop(m);
    const int32_t flag = Pop(m);
    uint32_t first, end;
    if (!BgvRange("bgv_enable", ch, &first, &end)) return 0;
    // Only the stored flag changes; a sound that is playing on the channel goes on.
    for (uint32_t i = first; i < end; ++i) m->sound.bgv[i].bEnable = uint32_t(flag);
    KivDebugPrintf(10, 0, "bgv_enable %d, %d", ch, flag);
    return 1;
}

int AdvCmdSetBgvAutoVolume(ScriptMachine* m) {
    const int32_t ch = Pop(m);
    const uint32_t keyRef = AdvScriptPopArg(m);
    // Each channel has its own key, so -1 is refused here, unlike in the other background-voice
    // commands that take a channel.
    if (ch < 0 || ch >= int32_t(ADV_BGV_CHANNELS)) {
        KivDebugPrintf(0, 0, "set_bgv_auto_volume error : failed ch %d", ch);
        return 0;
    }
    char key[ADV_PATH_BYTES] = {};
    AdvScriptGetFileName(key, sizeof key, m, keyRef, 0);
    BgvChannel& bgv = m->sound.bgv[ch];
    if (std::strlen(key) >= sizeof bgv.szKey) {
        KivDebugPrintf(0, 0, "set_bgv_auto_volume_key : size over[%s]", key);
        return 0;
    }
    AdvStrCopy(bgv.szKey, sizeof bgv.szKey, key);
    // From now on the channel pauses when a voice whose name begins with the key is loaded. A
    // voice that is already playing has no effect on it.
    bgv.bAutoVolume = 1;
    KivDebugPrintf(10, 0, "set_bgv_auto_volume %d, %s", ch, key);
    return 1;
}

int AdvCmdSetBgvVolume(ScriptMachine* m) {
    return AdvSoundVolumeSetCommand(m, ADV_SOUND_BGV, "set_bgv_volume %d");
}

int AdvCmdGetBgvVolume(ScriptMachine* m) {
    return AdvSoundVolumeGetCommand(m, ADV_SOUND_BGV, "[%d] get_bgv_volume");
}

int AdvCmdBgvMute(ScriptMachine* m) {
    return AdvSoundVolumeMuteCommand(m, ADV_SOUND_BGV, "bgv_mute %d");
}

// ---------------------------------------------------------------------------------------------
// Voice-call hooks

int AdvCmdVoiceCall(ScriptMachine* m) {
    const int32_t slot = Pop(m);
    const uint32_t nameRef = AdvScriptPopArg(m);
    const uint32_t start = AdvScriptPopArg(m);
    const uint32_t end = AdvScriptPopArg(m);
    char name[ADV_FILE_NAME_BYTES] = {};
    AdvScriptGetFileName(name, m, nameRef, 1);
    // The cast turns a negative slot into a huge number, so -1 is caught by the same test. Here a
    // bad slot is logged and the command still returns 1.
    if (uint32_t(slot) >= ADV_VOICE_CALL_SLOTS) {
        KivDebugPrintf(16, 0, "over voice_call %d, %s", slot, name);
        return 1;
    }
    VoiceCallSlot& s = m->sound.voiceCall[slot];
    uint32_t value = 0;
    // Labels are resolved when the hook is registered and kept as offsets from the code base. 0
    // stands for no label, so a label that cannot be resolved simply never runs.
    s.dwStartLabel = start != 0 && AdvLabelValue(m, start, &value) ? value : 0;
    value = 0;
    s.dwEndLabel = end != 0 && AdvLabelValue(m, end, &value) ? value : 0;
    AdvStrCopy(s.szName, sizeof s.szName, name);
    // A new registration forgets a running voice: its end label runs only after a start label of
    // this slot has run.
    s.bStarted = 0;
    KivDebugPrintf(10, 0, "voice_call %d, %s, %d, %d", slot, name, int32_t(start), int32_t(end));
    return 1;
}

// A cleared slot runs nothing, but since its name still takes part in the search it can hide a
// later slot that matches the same voice.
int AdvCmdVoiceCallClear(ScriptMachine* m) {
    const int32_t slot = Pop(m);
    if (!InRange("voice_call_clear", slot, kAll, int32_t(ADV_VOICE_CALL_SLOTS) - 1)) return 0;
    const uint32_t first = slot == kAll ? 0 : uint32_t(slot);
    const uint32_t end = slot == kAll ? ADV_VOICE_CALL_SLOTS : uint32_t(slot) + 1;
    for (uint32_t i = first; i < end; ++i) {
        VoiceCallSlot& s = m->sound.voiceCall[i];
        s.bStarted = 0;
        s.dwStartLabel = 0;
        s.dwEndLabel = 0;  // the name stays: the slot search still finds it
    }
    KivDebugPrintf(10, 0, "voice_call_clear");
    return 1;
}
