/*
 * Carries out the script commands for music and master volume. A command pops its whole argument
 * list before checking the channel, so a refused one, which returns 0, has still consumed its
 * arguments; success returns 1. Playing and loading fill a BgmChannel and hand its sound to the
 * library, after which AdvBgmFrame looks after it. Category and master levels go through the
 * shared volume helpers, while the status and position queries use the sound library's own channel
 * numbers.
 */
#include "story/bgm_commands.h"

#include <cstring>

#include "core/adv_script.h"
#include "core/adv_string.h"
#include "core/adv_tables.h"
#include "story/bgm.h"
#include "story/sound.h"

namespace {

constexpr int32_t kCategoryBgm = 3;
constexpr int32_t kFadingOut = 2;
constexpr int32_t kAll = -1;
constexpr uint32_t kPosFrames = 3;  // get_bgm_pos: the index that is not traced

int32_t Pop(ScriptMachine* m) { return int32_t(AdvScriptPopArg(m)); }

// Accepts -1 only when `all` is set; the caller must then turn it into a real index before using
// the array.
int Channel(int32_t ch, bool all) {
    if (ch >= (all ? kAll : 0) && ch < int32_t(ADV_BGM_CHANNELS)) return 1;
    KivDebugPrintf(0, 0, "sound ch entry error [%d]", ch);
    return 0;
}

// While skipping, fades last a sixteenth.
int32_t SkipMs(int32_t ms) { return AdvSkipIs() != 0 ? ms >> 4 : ms; }

void Start(const BgmChannel& ch, uint32_t flags, int32_t ms) {
    // Without the fade flag the product is 0 and the music starts with no fade. With it, the
    // product equals ms only as long as ADV_BGM_FADE has the value 1.
    KivSoundPlayFade(ch.hSound, flags & ADV_BGM_LOOP ? 1 : 0, int32_t(flags & ADV_BGM_FADE) * ms);
}

// Names the channel and loads its music with the channel's loop block (the name marked seen).
void LoadInto(ScriptMachine* m, BgmChannel& ch, uint32_t nameRef, char* name) {
    // Set before the name is resolved, so a channel whose load fails still holds its reference,
    // but no handle.
    ch.dwName = nameRef;
    if (!AdvScriptGetFileName(name, m, nameRef, 1)) return;
    // The text of a slot is kept with the channel because AdvBgmSnapshotApply reloads slot names
    // from szName, not from the slot.
    if (AdvStringRefIsSlot(nameRef)) AdvStrCopy(ch.szName, sizeof ch.szName, name);
    ch.hSound = AdvSoundLoad(name, kCategoryBgm, &ch.loop);
}

void PopLoop(ScriptMachine* m, KivSoundLoop* loop) {
    // The loop values come last in the argument lists, so the other arguments must be popped
    // before this is called.
    for (uint32_t& v : loop->dwValue) v = AdvScriptPopArg(m);
}

// Stops a channel by a fade unless it fades out already; the name goes in any case.
void StopChannel(BgmChannel& ch, int32_t ms) {
    // A further timed stop leaves a running fade alone, while ms of 0 still gets through and can
    // cut the fade short.
    if (ch.hSound && !(KivSoundGetState(ch.hSound) == kFadingOut && ms != 0))
        KivSoundStopFade(ch.hSound, ms);
    // With no name the channel is saved as empty, even while its sound is still fading. The handle
    // stays, as the sound may still be heard.
    ch.dwName = 0;
}

}  // namespace

int AdvCmdBgmPlay(ScriptMachine* m) {
    int32_t c = Pop(m);
    const uint32_t nameRef = AdvScriptPopArg(m);
    const uint32_t flags = AdvScriptPopArg(m);
    int32_t ms = Pop(m);
    KivSoundLoop values = {};
    PopLoop(m, &values);
    if (!Channel(c, true)) return 0;
    BgmChannel* bgm = m->sound.bgm;
    // For -1 the new music takes channel 0 and the old one moves over. With A in channel 0 and
    // channel 1 empty, the count is 1: A's record is copied to channel 1, then channel 0 is
    // cleared and filled with B.
    if (c == kAll) {
        const int32_t playing = KivSoundGetChannelCount(kCategoryBgm);
        if (playing == 0) {
            KivSoundReleaseEx(kCategoryBgm);
            // The release above covers the whole category, so channel 0's handle is dead and must
            // not be copied to channel 1.
            std::memset(&bgm[0], 0, sizeof bgm[0]);
        }
        // The music of channel 0 goes on (or on fading) in channel 1.
        if (playing <= 1 && !bgm[1].hSound) bgm[1] = bgm[0];
        c = 0;
    }
    BgmChannel& ch = bgm[c];
    std::memset(&ch, 0, sizeof ch);  // a sound still held plays on: scripts stop it themselves
    ch.dwFlags = flags;
    ch.loop = values;
    // Follows the copy of the whole loop block, which would otherwise overwrite it with 0.
    ch.loop.dwLoopPoint = flags & ADV_BGM_LOOP_POINTS;
    // The starting level from which a later bgm_set_volume_users ramp is measured.
    ch.nVolume = 100;
    // Starts empty so that the log line has a valid string even when the name cannot be resolved.
    char name[ADV_FILE_NAME_BYTES] = {};
    LoadInto(m, ch, nameRef, name);
    // While skipping, 1600 ms becomes 100; the log below shows the shortened time.
    ms = SkipMs(ms);
    Start(ch, flags, ms);
    // The script gets the channel really used, so a request for -1 returns 0.
    AdvScriptSetResult(m, c);
    KivDebugPrintf(10, 0, "bgm_play  %d, %s, %d, %d, %d, %d, %d", c, name, int32_t(flags), ms,
                   int32_t(values.dwValue[0]), int32_t(values.dwValue[1]), int32_t(values.dwValue[2]));
    return 1;
}

int AdvCmdBgmStop(ScriptMachine* m) {
    const int32_t c = Pop(m);
    const int32_t ms = SkipMs(Pop(m));
    if (!Channel(c, true)) return 0;
    BgmChannel* bgm = m->sound.bgm;
    if (c == kAll) {
        if (KivSoundPlayIs(bgm[1].hSound)) StopChannel(bgm[1], ms);
        // Done even when channel 1 is not playing, so that a leftover name cannot reach a
        // snapshot.
        bgm[1].dwName = 0;
        StopChannel(bgm[0], ms);
    } else {
        StopChannel(bgm[c], ms);
    }
    KivDebugPrintf(10, 0, "bgm_stop  %d, %d", c, ms);
    return 1;
}

int AdvCmdBgmSetVolume(ScriptMachine* m) {
    return AdvSoundVolumeSetCommand(m, ADV_SOUND_BGM, "bgm_set_volume  %d");
}

int AdvCmdBgmGetVolume(ScriptMachine* m) {
    return AdvSoundVolumeGetCommand(m, ADV_SOUND_BGM, "[%d] bgm_get_volume");
}

int AdvCmdBgmGetAutoVolume(ScriptMachine* m) {
    const int32_t percent = int32_t(m->soundSettings.dwBgmAutoVolumePercent);
    AdvScriptSetResult(m, percent);
    KivDebugPrintf(10, 0, "[%d] bgm_get_auto_volume", percent);
    return 1;
}

int AdvCmdBgmSetVolumeUsers(ScriptMachine* m) {
    const int32_t c = Pop(m);
    const int32_t target = Pop(m);
    const int32_t ms = Pop(m);
    if (!Channel(c, false)) return 0;
    // Skipping makes the change immediate here instead of shortening it to a sixteenth; the log
    // still shows the time asked for.
    AdvBgmVolumeRampStart(&m->sound.bgm[c], target, AdvSkipIs() != 0 ? 0 : uint32_t(ms));
    KivDebugPrintf(10, 0, "bgm_set_volume_users  %d, %d, %d", c, target, ms);
    return 1;
}

int AdvCmdBgmSetAutoVolume(ScriptMachine* m) {
    const int32_t on = Pop(m);
    const int32_t percent = Pop(m);
    SoundSettings& s = m->soundSettings;
    s.bBgmAutoVolume = uint32_t(on);
    s.dwBgmAutoVolumePercent = uint32_t(percent);
    // Once the auto volume is off, AdvBgmAutoVolume returns early and could no longer raise a
    // lowered category, so the level is given back here. Switching it on changes no level until
    // that function next runs.
    if (on == 0) AdvSoundVolumeApply(&s, ADV_SOUND_BGM);
    KivDebugPrintf(10, 0, "bgm_set_auto_volume %d, %d", on, percent);
    return 1;
}

int AdvCmdBgmPause(ScriptMachine* m) {
    int32_t c = Pop(m);
    const int32_t pause = Pop(m);
    const int32_t ms = Pop(m);
    if (!Channel(c, true)) return 0;
    BgmChannel* bgm = m->sound.bgm;
    // Kept for the log, since c is changed to 0 when -1 was asked.
    const int32_t asked = c;
    if (c == kAll) {
        // The previous music goes for good: a save must not bring it back.
        if (KivSoundPlayIs(bgm[1].hSound)) {
            KivSoundRelease(bgm[1].hSound);
            std::memset(&bgm[1], 0, sizeof bgm[1]);
        }
        c = 0;
    }
    BgmChannel& ch = bgm[c];
    // Only a change of state reaches the sound library: pausing a paused channel or resuming a
    // running one does nothing. The flag is also what a snapshot stores.
    if ((ch.dwFlags & ADV_BGM_PAUSED) && pause == 0) {
        ch.dwFlags &= ~ADV_BGM_PAUSED;
        KivSoundPause(ch.hSound, 0, ms);
    } else if (!(ch.dwFlags & ADV_BGM_PAUSED) && pause != 0) {
        ch.dwFlags |= ADV_BGM_PAUSED;
        KivSoundPause(ch.hSound, 1, ms);
    }
    KivDebugPrintf(10, 0, "bgm_pause %d, %d, %d", asked, pause, ms);
    return 1;
}

int AdvCmdGetBgmFilename(ScriptMachine* m) {
    const int32_t c = Pop(m);
    if (!Channel(c, false)) return 0;
    // This is the script's name reference, not text. It is 0 after bgm_stop, even while the music
    // is still fading out.
    const int32_t name = int32_t(m->sound.bgm[c].dwName);
    AdvScriptSetResult(m, name);
    KivDebugPrintf(10, 0, "[%d]get_bgm_filename %d", name, c);
    return 1;
}

int AdvCmdBgmLoad(ScriptMachine* m) {
    const int32_t c = Pop(m);
    const uint32_t nameRef = AdvScriptPopArg(m);
    KivSoundLoop values = {};
    PopLoop(m, &values);
    if (!Channel(c, false)) return 0;
    BgmChannel& ch = m->sound.bgm[c];
    // Unlike bgm_play, loading releases the sound the channel holds before the record is cleared.
    if (ch.hSound) KivSoundRelease(ch.hSound);
    std::memset(&ch, 0, sizeof ch);
    // Keeps AdvBgmFrame from freeing the silent sound while it waits for bgm_play2.
    ch.dwFlags = ADV_BGM_LOADED;
    ch.nVolume = 100;
    ch.loop = values;
    // One value other than 0 is enough to switch the loop points on: 0, 0, 500 gives 1, and three
    // zeros give 0.
    ch.loop.dwLoopPoint = values.dwValue[0] || values.dwValue[1] || values.dwValue[2] ? 1 : 0;
    char name[ADV_FILE_NAME_BYTES] = {};
    LoadInto(m, ch, nameRef, name);
    AdvScriptSetResult(m, c);
    KivDebugPrintf(10, 0, "bgm_load %d, %s, %d, %d, %d", c, name, int32_t(values.dwValue[0]),
                   int32_t(values.dwValue[1]), int32_t(values.dwValue[2]));
    return 1;
}

int AdvCmdBgmPlay2(ScriptMachine* m) {
    const int32_t c = Pop(m);
    const uint32_t flags = AdvScriptPopArg(m);
    int32_t ms = Pop(m);
    if (!Channel(c, false)) return 0;
    BgmChannel& ch = m->sound.bgm[c];
    // Replaces all flags, including the loaded mark unless the script passes it again, so
    // AdvBgmFrame can free the sound when it ends. Name, volume and loop values stay as bgm_load
    // set them.
    ch.dwFlags = flags;
    ms = SkipMs(ms);
    Start(ch, flags, ms);
    AdvScriptSetResult(m, c);
    KivDebugPrintf(10, 0, "bgm_play2  %d, %d, %d", c, int32_t(flags), ms);
    return 1;
}

int AdvCmdSetMasterVolume(ScriptMachine* m) {
    return AdvSoundVolumeSetCommand(m, ADV_SOUND_MASTER, "set_master_volume %d");
}

int AdvCmdGetMasterVolume(ScriptMachine* m) {
    return AdvSoundVolumeGetCommand(m, ADV_SOUND_MASTER, "[%d] get_master_volume");
}

int AdvCmdMuteMasterVolume(ScriptMachine* m) {
    return AdvSoundVolumeMuteCommand(m, ADV_SOUND_MASTER, "mute_master_volume %d");
}

int AdvCmdBgmMute(ScriptMachine* m) {
    return AdvSoundVolumeMuteCommand(m, ADV_SOUND_BGM, "bgm_mute %d");
}

int AdvCmdMuteBgmAutoVolume(ScriptMachine* m) {
    const int32_t flag = Pop(m);
    // The sense is inverted: a flag of 1 stores 0, which makes the lowered level silence. It is
    // only stored here and counts the next time AdvBgmAutoVolume lowers the music.
    m->soundSettings.bBgmAutoVolumeActive = flag == 0 ? 1 : 0;
    KivDebugPrintf(10, 0, "mute_bgm_auto_volume %d", flag);
    return 1;
}

int AdvCmdGetBgmStatus(ScriptMachine* m) {
    int32_t channel = Pop(m);
    if (channel == kAll) channel = KivSoundGetNowChannel();
    // The number belongs to the sound library, so Channel() does not check it. A negative one,
    // given or returned by the lookup, yields -1 without a status query.
    const int32_t status = channel < 0 ? -1 : KivSoundGetStatus(channel);
    AdvScriptSetResult(m, status);
    KivDebugPrintf(10, 0, "[%d] get_bgm_status", status);
    return 1;
}

int AdvCmdGetBgmPos(ScriptMachine* m) {
    int32_t channel = Pop(m);
    const int32_t index = Pop(m);
    if (channel == kAll) channel = KivSoundGetNowChannel();
    // As in get_bgm_status, a negative channel gives -1 and is not passed to the library.
    const int32_t value = channel < 0 ? -1 : KivSoundGetParam(channel, index);
    AdvScriptSetResult(m, value);
    if (uint32_t(index) != kPosFrames) KivDebugPrintf(10, 0, "[%d] get_bgm_pos %d", value, index);
    return 1;
}

int AdvCmdGetBgmCh(ScriptMachine* m) {
    const int32_t channel = KivSoundGetNowChannel();
    AdvScriptSetResult(m, channel);
    KivDebugPrintf(10, 0, "[%d] get_bgm_ch", channel);
    return 1;
}
