/*
 * Loads sounds and turns stored volume words and screen positions into the levels and pans that
 * KIV takes. The setter and the mute change the settings first and then go through
 * AdvSoundVolumeApply, which finds the fields and the category of a word in kWords. The command
 * wrappers run these functions on the machine's own settings and trace the outcome. The two pan
 * functions read their input through the pointer and overwrite it with the pan; the index version
 * first makes a screen x and then uses the x rule.
 */
#include "story/sound.h"

#include "core/adv_format.h"
#include "core/adv_script.h"
#include "core/adv_startup.h"

// Kinds share categories with other words: kinds 1 and 6 both play on 4, so ADV_SOUND_SE1 governs
// both, and kind 3 plays on 1, the voice category.
const int32_t SeKindCategory[7] = {5, 4, 6, 1, 2, 3, 4};

namespace {

constexpr int32_t kCategoryVoice = 1;

struct WordInfo {
    uint32_t SoundVolumeBlock::*volume;
    uint32_t SoundVolumeBlock::*enable;
    int32_t category;  // 0: the primary volume
};

// Indexed directly by AdvSoundWord, so the rows must stay in the order of that enum.
constexpr WordInfo kWords[] = {
    {&SoundVolumeBlock::dwMaster, &SoundVolumeBlock::bMaster, 0},
    {&SoundVolumeBlock::dwBgm, &SoundVolumeBlock::bBgm, 3},
    {&SoundVolumeBlock::dwVoice, &SoundVolumeBlock::bVoice, 1},
    {&SoundVolumeBlock::dwBgv, &SoundVolumeBlock::bBgv, 2},
    {&SoundVolumeBlock::dwSe0, &SoundVolumeBlock::bSe0, 5},
    {&SoundVolumeBlock::dwSe1, &SoundVolumeBlock::bSe1, 4},
    {&SoundVolumeBlock::dwSe2, &SoundVolumeBlock::bSe2, 6},
};

void ApplyInOrder(const SoundSettings* s, const AdvSoundWord (&order)[6]) {
    for (AdvSoundWord word : order) AdvSoundVolumeApply(s, word);
}

// A float pan to an integer, truncated toward zero and kept inside the 32-bit range.
int32_t Truncate(float v) {
    // NaN fails the comparison and lands here too, where v != v picks it out and gives 0. The
    // range tests must come before the cast, which is undefined for values outside int32_t.
    if (!(v > -2147483648.0f)) return v != v ? 0 : INT32_MIN;
    if (v >= 2147483648.0f) return INT32_MAX;
    return int32_t(v);
}

}  // namespace

KivHandle AdvSoundLoad(const char* name, int32_t category, const KivSoundLoop* loop) {
    if (AdvSkipIs() & ADV_SKIP_MASK) return 0;
    static const char* const kExtensions[] = {".ogg", ".wav"};
    for (const char* extension : kExtensions) {
        char path[ADV_PATH_BYTES];
        AdvFormat(path, sizeof path, "%s%s", name, extension);
        if (KivHandle sound = KivSoundLoad(path, category, loop)) return sound;
    }
    if (category != kCategoryVoice) KivDebugPrintf(0, 0, "sound load error [%s]", name);
    return 0;
}

void AdvSoundVolumeApply(const SoundSettings* s, AdvSoundWord word) {
    const WordInfo& w = kWords[word];
    // Muting multiplies by 0 and leaves the stored volume alone, so unmuting brings back the old
    // level: 5000 x 1 is 5000, 5000 x 0 is 0.
    const int32_t level = int32_t(s->volume.*w.volume * s->volume.*w.enable);
    if (w.category == 0)
        KivSoundSetPrimaryVolume(level);
    else
        KivSoundSetVolume(level, w.category);
}

int32_t AdvSoundVolumeSet(SoundSettings* s, AdvSoundWord word, int32_t percent) {
    s->volume.*kWords[word].volume = uint32_t(percent * 100);
    AdvSoundVolumeApply(s, word);
    return int32_t(s->volume.*kWords[word].volume);
}

int32_t AdvSoundVolumeGet(const SoundSettings* s, AdvSoundWord word) {
    return int32_t(s->volume.*kWords[word].volume) * 100 / 10000;
}

void AdvSoundVolumeMute(SoundSettings* s, AdvSoundWord word, int32_t flag) {
    s->volume.*kWords[word].enable = flag == 0 ? 1 : 0;
    AdvSoundVolumeApply(s, word);
}

void AdvSoundSettingsApplyRead(const SoundSettings* s) {
    ApplyInOrder(s, {ADV_SOUND_MASTER, ADV_SOUND_BGM, ADV_SOUND_VOICE, ADV_SOUND_SE1,
                     ADV_SOUND_SE2, ADV_SOUND_SE0});
}

void AdvSoundSettingsApplyCreated(const SoundSettings* s) {
    ApplyInOrder(s, {ADV_SOUND_MASTER, ADV_SOUND_VOICE, ADV_SOUND_BGM, ADV_SOUND_SE0,
                     ADV_SOUND_SE1, ADV_SOUND_SE2});
}

int32_t AdvSoundPanFromX(const SoundSettings* s, int32_t* value) {
    const int32_t range = s->nAutoPanRange;
    const int32_t width = int32_t(ScreenWidth);
    const int32_t x = *value;
    int32_t pan;
    // With range 1000 and width 1280, x = 320 gives 0.25 x 2000 - 1000 = -500. The width test
    // guards the division and is reached just for x = 0 on a zero width.
    if (x < 0)
        pan = -range;
    else if (x > width)
        pan = range;
    else if (width <= 0)
        pan = 0;
    else
        pan = Truncate(float(x) / float(width) * float(2 * range) - float(range));
    *value = pan;
    return pan;
}

int32_t AdvSoundPanFromIndex(const SoundSettings* s, int32_t* value) {
    const int32_t width = int32_t(ScreenWidth);
    const int32_t unit = width / 20;
    const int32_t index = *value;
    // Indexes outside 0..20 are put one unit beyond the screen so that AdvSoundPanFromX takes its
    // edge branches. With width 800 a unit is 40: index 5 gives x = 200, index -1 gives -40 and
    // index 21 gives 840.
    int32_t x = index < 0 ? -unit : index <= 20 ? unit * index : unit + width;
    AdvSoundPanFromX(s, &x);
    *value = x;
    return x;
}

int AdvSoundVolumeSetCommand(ScriptMachine* m, AdvSoundWord word, const char* trace) {
    const int32_t stored = AdvSoundVolumeSet(&m->soundSettings, word, int32_t(AdvScriptPopArg(m)));
    KivDebugPrintf(10, 0, trace, stored);
    return 1;
}

int AdvSoundVolumeGetCommand(ScriptMachine* m, AdvSoundWord word, const char* trace) {
    const int32_t volume = AdvSoundVolumeGet(&m->soundSettings, word);
    AdvScriptSetResult(m, volume);
    KivDebugPrintf(10, 0, trace, volume);
    return 1;
}

int AdvSoundVolumeMuteCommand(ScriptMachine* m, AdvSoundWord word, const char* trace) {
    const int32_t flag = int32_t(AdvScriptPopArg(m));
    AdvSoundVolumeMute(&m->soundSettings, word, flag);
    KivDebugPrintf(10, 0, trace, flag);
    return 1;
}
