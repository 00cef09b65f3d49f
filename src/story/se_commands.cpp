/*
 * These handlers pop a script command's arguments, check the channel, kind or rule, then change
 * the sound records in the machine and call KIV to load, play, stop or release. Loading and
 * playing by name fill a channel record, and later commands address it by number. Waiting is
 * shared state: a command that starts a wait is run again, and its first act on each rerun is a
 * wait step. The prefix rules are edited separately and take effect when a sound is loaded by
 * name.
 */
#include "story/se_commands.h"

#include <cstring>

#include "core/adv_script.h"
#include "core/adv_string.h"
#include "core/adv_tables.h"
#include "story/se.h"
#include "story/sound.h"

namespace {

constexpr uint32_t kSkipOneShot = 0x05;  // AdvSkipIs bits that drop a one-shot effect
// Accepted only where Channel is called with `all`. Stop and unload then walk every channel, while
// se_play_ex takes it as a request for a free one.
constexpr int32_t kAll = -1;

// The popped word is reinterpreted as signed, so 0xFFFFFFFF arrives as -1, which is kAll.
int32_t Pop(ScriptMachine* m) { return int32_t(AdvScriptPopArg(m)); }

// 1 when lo <= value <= hi; else "channel error : NAME[value]" and 0.
int InRange(const char* command, int32_t value, int32_t lo, int32_t hi) {
    if (value >= lo && value <= hi) return 1;
    KivDebugPrintf(0, 0, "channel error : %s[%d]", command, value);
    return 0;
}

// With `all` the lower bound drops to -1, so -1..15 pass; otherwise 0..15.
int Channel(const char* command, int32_t ch, bool all = false) {
    return InRange(command, ch, all ? kAll : 0, int32_t(ADV_SE_CHANNELS) - 1);
}
int Kind(const char* command, int32_t kind) {
    return InRange(command, kind, 0, int32_t(ADV_SE_KINDS) - 1);
}
// The unsigned comparison refuses negatives as well: -1 becomes 0xFFFFFFFF, far above the last
// rule.
int Rule(const char* command, int32_t rule) {
    if (uint32_t(rule) < ADV_SE_RULES) return 1;
    KivDebugPrintf(0, 0, "channel error : %s[%d]", command, rule);
    return 0;
}

// Anything but 0 and 1 maps to SE2, so callers check for 0..2 first. That range is narrower than
// the one Kind accepts.
AdvSoundWord VolumeWord(int32_t kind) {
    return kind == 0 ? ADV_SOUND_SE0 : kind == 1 ? ADV_SOUND_SE1 : ADV_SOUND_SE2;
}

// A looping sound or one flagged to play during a skip is kept whatever the skip state. For others
// either bit of the mask is enough: a skip state of 0x04 drops the sound, 0x02 does not.
bool OneShotDropped(uint32_t flags) {
    return !(flags & (ADV_SE_LOOP | ADV_SE_SKIP_PLAY)) && (AdvSkipIs() & kSkipOneShot);
}

// Names the channel and loads its sound on the kind's category (the name marked seen).
void LoadInto(ScriptMachine* m, SeChannel& ch, uint32_t nameRef, uint32_t kind, char* name) {
    ch.dwName = nameRef;
    ch.dwKind = kind;
    // Both callers clear the record first, so a name that cannot be resolved leaves hSound null
    // while dwName and dwKind are already set.
    if (!AdvScriptGetFileName(name, m, nameRef, 1)) return;
    if (AdvStringRefIsSlot(nameRef)) AdvStrCopy(ch.szName, sizeof ch.szName, name);
    ch.hSound = AdvSoundLoad(name, SeKindCategory[kind], nullptr);
}

// The pending pan, for a play with flag 0x20.
void StartChannel(ScriptMachine* m, SeChannel& ch, uint32_t flags) {
    // The pending pan is used up by the first play that carries the flag; a second such play gets
    // 0 unless se_set_pan runs in between. A play without the flag leaves it pending.
    if (flags & ADV_SE_PAN) {
        ch.nPan = m->sound.nSePendingPan;
        m->sound.nSePendingPan = 0;
        KivSoundSetPanChannel(ch.hSound, ch.nPan);
    }
}

void Play(SeChannel& ch, uint32_t flags, int32_t ms) {
    if (flags & ADV_SE_FADE)
        KivSoundPlayFade(ch.hSound, flags & ADV_SE_LOOP ? 1 : 0, ms);
    else
        KivSoundPlay(ch.hSound, flags & ADV_SE_LOOP ? 1 : 0);
}

// Holds the script on the channel from the next run of this command on. The button timer's
// start and invalid time are set here once the buttons exist.
void BeginWait(ScriptMachine* m, int32_t ch) {
    // Stored as channel + 1 because 0 means no wait: channel 0 is held as 1, channel 15 as 16.
    m->sound.dwSeWait = uint32_t(ch) + 1;
    AdvCommandRepeat(m);
}

bool Skipping() { return (AdvSkipIs() & ADV_SKIP_MASK) != 0; }

}  // namespace

int AdvCmdSeLoad(ScriptMachine* m) {
    const uint32_t nameRef = AdvScriptPopArg(m);
    const int32_t ch = Pop(m);
    const int32_t kind = Pop(m);
    if (!Channel("se_load", ch) || !Kind("se_load", kind)) return 1;
    SeChannel& channel = m->sound.se[ch];
    // A loaded sound that is not playing is released too, so that none is left behind.
    if (channel.hSound) KivSoundRelease(channel.hSound);
    // Clearing the whole record also drops the old pan, flags and name, so nothing of the previous
    // sound carries over to the new one.
    std::memset(&channel, 0, sizeof channel);
    channel.dwFlags = ADV_SE_LOADED;
    char name[ADV_FILE_NAME_BYTES] = {};
    LoadInto(m, channel, nameRef, uint32_t(kind), name);
    // The rules match on the file name, so they can be applied only once LoadInto has filled
    // `name`.
    AdvSeInfoVolumeApply(&m->sound, channel.hSound, name);
    KivDebugPrintf(10, 0, "se_load  %s, %d, %d", name, ch, kind);
    return 1;
}

int AdvCmdSePlay(ScriptMachine* m) {
    // Must stay ahead of the pops: on a rerun for a wait the first run has already taken the
    // arguments. The step also returns 1 on the run that ends the wait, so the sound is not
    // started twice.
    if (AdvSeWaitStep(m)) return 1;
    const int32_t ch = Pop(m);
    const uint32_t flags = AdvScriptPopArg(m);
    const int32_t ms = Pop(m);
    if (!Channel("se_play", ch)) return 1;
    SeChannel& channel = m->sound.se[ch];
    // Only the low half is replaced; the high half keeps what the record already had. For example
    // 0x00010003 played with flags 0x20 becomes 0x00010020. This happens before the skip test, so
    // a dropped play still updates the flags.
    channel.dwFlags = (channel.dwFlags & 0xFFFF0000u) | (flags & 0xFFFFu);
    if (OneShotDropped(flags)) return 1;
    StartChannel(m, channel, flags);
    // While skipping no wait is set: a wait that could not hold the script would swallow the
    // next sound-effect command instead.
    m->sound.dwSeWait = 0;
    Play(channel, flags, ms);
    if ((flags & ADV_SE_WAIT) && !Skipping()) BeginWait(m, ch);
    KivDebugPrintf(10, 0, "se_play  %d, %d, %d", ch, int32_t(flags), ms);
    return 1;
}

int AdvCmdSePlayEx(ScriptMachine* m) {
    if (AdvSeWaitStep(m)) return 1;
    int32_t ch = Pop(m);
    const uint32_t nameRef = AdvScriptPopArg(m);
    const uint32_t flags = AdvScriptPopArg(m);
    const int32_t ms = Pop(m);
    const int32_t kind = Pop(m);
    if (!Channel("se_play_ex", ch, true) || !Kind("se_play_ex", kind)) return 1;
    SoundBlock& block = m->sound;
    // Takes the lowest channel without a sound. If all are occupied, ch stays 0 and channel 0 is
    // the one replaced below.
    if (ch == kAll) {
        ch = 0;
        for (uint32_t i = 0; i < ADV_SE_CHANNELS; ++i) {
            if (!block.se[i].hSound) {
                ch = int32_t(i);
                break;
            }
        }
    } else if (block.se[ch].hSound && (block.se[ch].dwFlags & ADV_SE_LOADED)) {
        KivDebugPrintf(10, 0, "[%d]ch 指定したチャンネルは現在使用不可です [se_play_ex]", ch);
    }
    SeChannel& channel = block.se[ch];
    // The sound the channel held goes, loaded by se_load or not: the record no longer names it.
    if (channel.hSound) KivSoundRelease(channel.hSound);
    std::memset(&channel, 0, sizeof channel);
    channel.dwFlags = flags;
    // By now the channel's former sound is already released, so a dropped effect still empties the
    // channel. The script gets the channel number all the same.
    if (OneShotDropped(flags)) {
        AdvScriptSetResult(m, ch);
        return 1;
    }
    char name[ADV_FILE_NAME_BYTES] = {};
    LoadInto(m, channel, nameRef, uint32_t(kind), name);
    // Pan and rule volume are set before Play, so the sound starts with them instead of changing
    // after it is audible.
    StartChannel(m, channel, flags);
    AdvSeInfoVolumeApply(&block, channel.hSound, name);
    Play(channel, flags, ms);
    if (!(flags & ADV_SE_WAIT) || Skipping())
        block.dwSeWait = 0;
    else
        BeginWait(m, ch);
    // Set on the first run, even when a wait has begun, because the reruns return at the wait step
    // and never get here.
    AdvScriptSetResult(m, ch);
    KivDebugPrintf(10, 0, "se_play_ex [%d]ch  %s, %d, %d, %d", ch, name, int32_t(flags), ms, kind);
    return 1;
}

int AdvCmdSeStop(ScriptMachine* m) {
    const int32_t ch = Pop(m);
    const int32_t ms = Pop(m);
    if (!Channel("se_stop", ch, true)) return 1;
    const uint32_t first = ch == kAll ? 0 : uint32_t(ch);
    const uint32_t last = ch == kAll ? ADV_SE_CHANNELS - 1 : uint32_t(ch);
    for (uint32_t i = first; i <= last; ++i) {
        SeChannel& channel = m->sound.se[i];
        // Cleared even for a channel without a sound and before any fade, so a snapshot taken
        // during the fade does not count the channel as looping and restart it.
        channel.dwFlags &= ~ADV_SE_LOOP;
        if (!channel.hSound) continue;
        // A fade needs a nonzero time and no skip bit at all. Otherwise the stop is immediate: a
        // loaded sound keeps its handle for a later se_play, any other is released and its record
        // cleared.
        if (ms != 0 && AdvSkipIs() == 0) {
            KivSoundStopFade(channel.hSound, ms);  // the frame step frees it after the fade
        } else if (channel.dwFlags & ADV_SE_LOADED) {
            KivSoundStop(channel.hSound);
        } else {
            KivSoundRelease(channel.hSound);
            std::memset(&channel, 0, sizeof channel);
        }
    }
    KivDebugPrintf(10, 0, "se_stop  %d, %d", ch, ms);
    return 1;
}

int AdvCmdSeSetVolume(ScriptMachine* m) {
    const int32_t percent = Pop(m);
    const int32_t kind = Pop(m);
    if (!InRange("se_set_volume", kind, 0, 2)) return 1;
    // The level belongs to the sound category in soundSettings, not to a channel, so no channel
    // record changes here.
    int32_t stored = AdvSoundVolumeSet(&m->soundSettings, VolumeWord(kind), percent);
    KivDebugPrintf(10, 0, "se_set_volume %d", stored);
    return 1;
}

int AdvCmdSeGetVolume(ScriptMachine* m) {
    const int32_t kind = Pop(m);
    if (!InRange("se_get_volume", kind, 0, 2)) return 1;
    int32_t volume = AdvSoundVolumeGet(&m->soundSettings, VolumeWord(kind));
    AdvScriptSetResult(m, volume);
    KivDebugPrintf(10, 0, "[%d] se_get_volume", volume);
    return 1;
}

// Releases sounds from se_play_ex as well as se_load, since the loaded flag is not consulted. A
// channel without a sound is skipped and its record left as it is.
int AdvCmdSeUnload(ScriptMachine* m) {
    const int32_t ch = Pop(m);
    if (!Channel("se_unload", ch, true)) return 1;
    const uint32_t first = ch == kAll ? 0 : uint32_t(ch);
    const uint32_t last = ch == kAll ? ADV_SE_CHANNELS - 1 : uint32_t(ch);
    for (uint32_t i = first; i <= last; ++i) {
        SeChannel& channel = m->sound.se[i];
        if (!channel.hSound) continue;
        KivSoundRelease(channel.hSound);
        std::memset(&channel, 0, sizeof channel);
    }
    KivDebugPrintf(10, 0, "se_unload %d", ch == kAll ? 0 : ch);
    return 1;
}

int AdvCmdSeWait(ScriptMachine* m) {
    if (AdvSeWaitStep(m)) return 1;
    const int32_t ch = Pop(m);
    if (!Channel("se_wait", ch)) return 1;
    // While skipping, the command ends at once and leaves no wait behind for a later sound command
    // to run into.
    if (!Skipping()) BeginWait(m, ch);
    KivDebugPrintf(10, 0, "se_wait  %d", ch);
    return 1;
}

// Only the rule is stored. Channels that already hold a sound are not touched; se_load and
// se_play_ex apply the rules to what they load.
int AdvCmdSetSeInfo(ScriptMachine* m) {
    const int32_t index = Pop(m);
    const uint32_t nameRef = AdvScriptPopArg(m);
    const int32_t volume = Pop(m);
    const int32_t enable = Pop(m);
    if (!Rule("set_se_info", index)) return 1;
    SeInfoRule& rule = m->sound.seRule[index];
    char name[ADV_FILE_NAME_BYTES] = {};
    if (nameRef != ADV_STRINGREF_EMPTY) AdvScriptGetFileName(name, m, nameRef, 0);
    // `name` starts zeroed, so an empty reference, for which the lookup is skipped, also ends here
    // and releases the rule. The prefix text stays in the record.
    if (name[0] == 0) {
        rule.bUsed = rule.bEnable = rule.dwVolume = 0;
        KivDebugPrintf(10, 0, "set_se_info  relase");
        return 1;
    }
    rule.bUsed = 1;
    rule.bEnable = uint32_t(enable);
    rule.dwVolume = uint32_t(volume);
    AdvStrCopy(rule.szPrefix, sizeof rule.szPrefix, name);
    KivDebugPrintf(10, 0, "set_se_info  %d, %s, %d, %d", index, name, volume, enable);
    return 1;
}

int AdvCmdGetSeExVolume(ScriptMachine* m) {
    const int32_t index = Pop(m);
    if (!Rule("get_se_ex_volume", index)) return 1;
    const SeInfoRule& rule = m->sound.seRule[index];
    // An unused rule sets no result here, whereas is_se_enable answers -1 for one.
    if (!rule.bUsed) {
        KivDebugPrintf(0, 0, "initialize error : _se_enable [%d]", index);
        return 1;
    }
    AdvScriptSetResult(m, int32_t(rule.dwVolume));
    KivDebugPrintf(10, 0, "[%d] get_se_ex_volume %d", int32_t(rule.dwVolume), index);
    return 1;
}

int AdvCmdSetSeExVolume(ScriptMachine* m) {
    const int32_t index = Pop(m);
    const int32_t volume = Pop(m);
    if (!Rule("set_se_ex_volume", index)) return 1;
    SeInfoRule& rule = m->sound.seRule[index];
    // Puts the rule in use without writing szPrefix, so a rule released by set_se_info comes back
    // with its former prefix.
    rule.bUsed = 1;
    rule.bEnable = 1;
    rule.dwVolume = uint32_t(volume);
    KivDebugPrintf(10, 0, "set_se_ex_volume %d, %d", index, volume);
    return 1;
}

int AdvCmdSeEnable(ScriptMachine* m) {
    const int32_t index = Pop(m);
    const int32_t flag = Pop(m);
    if (!Rule("se_enable", index)) return 1;
    SeInfoRule& rule = m->sound.seRule[index];
    if (!rule.bUsed) {
        KivDebugPrintf(0, 0, "initialize error : se_enable [%d]", index);
        return 1;
    }
    // Stored as given, not reduced to 0 or 1, and is_se_enable hands the same value back.
    rule.bEnable = uint32_t(flag);
    KivDebugPrintf(10, 0, "se_enable  %d, %d", index, flag);
    return 1;
}

int AdvCmdIsSeEnable(ScriptMachine* m) {
    const int32_t index = Pop(m);
    if (!Rule("is_se_enable", index)) return 1;
    const SeInfoRule& rule = m->sound.seRule[index];
    int32_t result = int32_t(rule.bEnable);
    if (!rule.bUsed) {
        KivDebugPrintf(0, 0, "initialize error : se_enable [%d]", index);
        result = -1;
    }
    AdvScriptSetResult(m, result);
    KivDebugPrintf(10, 0, "[%d] is_se_enable %d", result, index);
    return 1;
}

int AdvCmdSeSetPan(ScriptMachine* m) {
    int32_t pan = Pop(m);
    // Converts the script's index to a pan value in place, so the pending pan and the log line
    // hold the converted value. A pending pan not yet used is overwritten.
    AdvSoundPanFromIndex(&m->soundSettings, &pan);
    m->sound.nSePendingPan = pan;
    KivDebugPrintf(10, 0, "se_set_pan  %d", pan);
    return 1;
}

int AdvCmdSeMute(ScriptMachine* m) {
    const int32_t flag = Pop(m);
    const int32_t kind = Pop(m);
    if (!InRange("se_mute", kind, 0, 2)) return 1;
    // Acts on the category's volume word, so it concerns the whole kind and not one channel.
    AdvSoundVolumeMute(&m->soundSettings, VolumeWord(kind), flag);
    KivDebugPrintf(10, 0, "se_mute %d, %d", flag, kind);
    return 1;
}
