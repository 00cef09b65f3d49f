// The message window's buttons: the style buttons of the bound group (name, voice, voice 2,
// record) follow the line the window shows.
#include <cstdint>

#include "graphics/button.h"
#include "story/text_window.h"

namespace {

constexpr uint32_t kVoiceModeWord = 510;  // SystemMemory: how the voice buttons behave
constexpr int32_t kVoice2Bit = 0x2;

// A voice button: controlled when the line is voiced, else reset.
void VoiceRule(ScriptMachine* m, uint32_t group, int32_t id, bool voiced, bool hasVoice) {
    if (id < 0) return;
    if (voiced)
        AdvButtonCtrl(m, group, uint32_t(id), hasVoice ? 1 : 0, hasVoice ? 0 : 3);
    else
        AdvButtonReset(m, group, uint32_t(id));
}

}  // namespace

void AdvTextWindowButtons(ScriptMachine* m) {
    const TextWindow& w = m->textWindow;
    const uint32_t group = w.nBtnGroup;
    if (group >= ADV_BUTTON_GROUPS) return;
    const int32_t* style = m->buttons.groups[group].nStyle;
    const bool named = w.nMode == 0 && w.szName[0] && (w.dwLineParts & 1);
    const bool voiced = w.szVoice[0] != 0;
    const bool hasVoice = (w.dwLineParts & 2) != 0;
    const int32_t name = style[ADV_BTN_STYLE_SLOT_NAME];
    if (name >= 0) AdvButtonGroupView(m, group, name, named ? 1 : 0);
    const int32_t mode = m->nSystemMemory[kVoiceModeWord];
    const int32_t voice = style[ADV_BTN_STYLE_SLOT_VOICE], rec = style[ADV_BTN_STYLE_SLOT_REC];
    if (mode != 0) {
        // Only the name button depends on the line having a name: the voice buttons follow
        // every line, so narration after a voiced line resets them instead of keeping its state.
        if (named && name >= 0) AdvButtonCtrl(m, group, uint32_t(name), voiced ? 1 : 0, 0);
        if (mode & kVoice2Bit)
            VoiceRule(m, group, style[ADV_BTN_STYLE_SLOT_VOICE2], voiced, hasVoice);
        VoiceRule(m, group, voice, voiced, hasVoice);
        VoiceRule(m, group, rec, voiced, hasVoice);
        return;
    }
    for (int32_t id : {voice, rec}) {
        if (id < 0) continue;
        if (named)
            VoiceRule(m, group, id, voiced, hasVoice);
        else
            AdvButtonGroupView(m, group, id, 0);
    }
}
