#include "story/text_window_commands.h"

#include <cstring>

#include "core/adv_script.h"
#include "core/adv_string.h"
#include "core/adv_tables.h"
#include "platform/kiv/kiv.h"
#include "story/select.h"
#include "story/text_reveal.h"
#include "story/text_wait.h"
#include "story/text_window.h"

namespace {

constexpr uint32_t kTextBuffer = 260;  // AdvScriptGetString's buffer for a command's text
constexpr uint32_t kStringPrefix = 4;
constexpr uint32_t kNameColours = 16;
constexpr uint32_t kSampleBuffer = 4098 + 4;  // the sample's text with its 4-byte prefix
constexpr uint32_t kMaxTextSpeed = 100;

bool Skipping(ScriptMachine* m) { return (AdvSkipIsOf(m) & ADV_SKIP_MASK) != 0; }

int NotInitialised(const char* name) {
    KivDebugPrintf(0, 0, "text initialize error : %s", name);
    return 0;
}

// The file name an image operand names, for the traces (not marked seen).
void TraceName(ScriptMachine* m, uint32_t ref, char name[ADV_FILE_NAME_BYTES]) {
    AdvScriptGetFileName(name, m, ref, 0);
}

void SampleFree(ScriptMachine* m) {
    TextWindow& w = m->textWindow;
    if (!w.hTimeCheckTask) return;
    KivTaskFree(w.hTimeCheckTask);
    KivTaskReProcess(w.hTimeCheckTask);
    w.hTimeCheckTask = 0;
}

}  // namespace

int AdvCmdTextInit(ScriptMachine* m) {
    int32_t v[8];
    for (int32_t& value : v) value = int32_t(AdvScriptPopArg(m));
    AdvTextWindowCreate(m, v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7]);
    const TextWindow& w = m->textWindow;
    KivDebugPrintf(10, 0, "text_init %d, %d, %d, %d, %d, %d, %d, %d", w.nFontSize, w.nTextX,
                   w.nTextY, w.nTextW, w.nTextH, w.nNameX, w.nNameY, w.nRubySize);
    return 1;
}

int AdvCmdTextSetIcon(ScriptMachine* m) {
    const uint32_t slot = AdvScriptPopArg(m);
    const uint32_t ref = AdvScriptPopArg(m);
    const int32_t x = int32_t(AdvScriptPopArg(m));
    const int32_t y = int32_t(AdvScriptPopArg(m));
    if (!m->textWindow.bInit) return NotInitialised("text_set_icon");
    char name[ADV_FILE_NAME_BYTES];
    TraceName(m, ref, name);
    KivDebugPrintf(10, 0, "text_set_icon %d, %s, %d, %d", int32_t(slot), name, x, y);
    if (slot >= ADV_TEXT_ICONS) {
        KivDebugPrintf(0, 0, "text_set_icon : invalid param %d", int32_t(slot));
        return 0;
    }
    return AdvTextIconSet(m, slot, ref, x, y);
}

int AdvCmdTextHide(ScriptMachine* m) {
    const uint32_t wait = AdvScriptPopArg(m);
    if (Skipping(m) || !m->textWindow.bInit) return 1;
    AdvSelectView(m, 0);
    AdvTextWindowView(m, 0);
    if (wait) m->runner.bStop = 1;
    KivDebugPrintf(10, 0, "text_hide %d", int32_t(wait));
    return 1;
}

int AdvCmdTextShow(ScriptMachine* m) {
    const uint32_t wait = AdvScriptPopArg(m);
    if (Skipping(m)) return 1;
    if (!m->textWindow.bInit) return NotInitialised("_text_show");
    AdvSelectView(m, 1);
    AdvTextWindowView(m, 1);
    if (wait) m->runner.bStop = 1;
    KivDebugPrintf(10, 0, "text_show %d", int32_t(wait));
    return 1;
}

int AdvCmdTextUninit(ScriptMachine* m) {
    if (!m->textWindow.bInit) return NotInitialised("text_uninit");
    AdvTextWindowReleaseQueued(m);
    return 1;
}

int AdvCmdIsTextVisible(ScriptMachine* m) {
    AdvScriptSetResult(m, int32_t(m->textWindow.bShow));
    if (!m->textWindow.bInit) return NotInitialised("is_text_visible");
    return 1;
}

int AdvCmdTextSetBase(ScriptMachine* m) {
    const uint32_t ref = AdvScriptPopArg(m);
    const int32_t x = int32_t(AdvScriptPopArg(m));
    const int32_t y = int32_t(AdvScriptPopArg(m));
    const int32_t keep = int32_t(AdvScriptPopArg(m));
    if (!m->textWindow.bInit) return NotInitialised("text_set_base");
    if (keep == 1) AdvTaskOf(m)->settings.nWindowBaseImage = int32_t(ref);
    char name[ADV_FILE_NAME_BYTES];
    TraceName(m, ref, name);
    KivDebugPrintf(10, 0, "text_set_base %s, %d, %d, %d", name, x, y, keep);
    return AdvTextBaseSet(m, ref, x, y);
}

int AdvCmdTextSetColor(ScriptMachine* m) {
    const uint32_t index = AdvScriptPopArg(m);
    const uint32_t ref = AdvScriptPopArg(m);
    const uint32_t color1 = AdvScriptPopArg(m);
    const uint32_t color2 = AdvScriptPopArg(m);
    if (index >= kNameColours) {
        KivDebugPrintf(0, 0, "over : text_set_color %d", int32_t(index));
        return 0;
    }
    char buffer[kTextBuffer];
    AdvScriptGetString(buffer, m, ref, sizeof buffer);
    const char* name = buffer + kStringPrefix;
    NameColourEntry& e = AdvTaskOf(m)->settings.nameColour[index];
    e.bUsed = 1;
    e.dwColour1 = color1;
    e.dwColour2 = color2;
    // The whole length is kept: a name longer than the field can then never match.
    e.dwNameLength = uint32_t(std::strlen(name));
    std::memset(e.szName, 0, sizeof e.szName);
    AdvStrCopy(e.szName, sizeof e.szName, name);
    KivDebugPrintf(10, 0, "text_set_color %d, %s, %06X, %06X", int32_t(index), name, color1,
                   color2);
    return 1;
}

int AdvCmdSetTextMode(ScriptMachine* m) {
    const uint32_t mode = AdvScriptPopArg(m);
    if (mode > 2) {
        KivDebugPrintf(0, 0, "set_text_mode : invalid param %d", int32_t(mode));
        return 0;
    }
    KivDebugPrintf(10, 0, "set_text_mode %d", int32_t(mode));
    return AdvTextWindowSetMode(m, mode);
}

int AdvCmdTextInitVisualNovelMode(ScriptMachine* m) {
    int32_t v[4];
    for (int32_t& value : v) value = int32_t(AdvScriptPopArg(m));
    TextWindow& w = m->textWindow;
    AdvTextPageClearLines(&w);
    w.nPageX = v[0];
    w.nPageY = v[1];
    w.nPageW = v[2];
    w.nPageH = v[3];
    KivDebugPrintf(10, 0, "text_init_visualnovelmode %d, %d, %d, %d", v[0], v[1], v[2], v[3]);
    return 1;
}

int AdvCmdTextSetSpeed(ScriptMachine* m) {
    const uint32_t speed = AdvScriptPopArg(m);
    AdvTaskOf(m)->settings.dwTextSpeed = speed > kMaxTextSpeed ? kMaxTextSpeed : speed;
    return 1;
}

int AdvCmdTextTimeCheckStart(ScriptMachine* m) {
    const uint32_t ref = AdvScriptPopArg(m);
    int32_t v[4];
    for (int32_t& value : v) value = int32_t(AdvScriptPopArg(m));
    // A sample still running would be left without an owner.
    SampleFree(m);
    char buffer[kSampleBuffer];
    AdvScriptGetString(buffer, m, ref, sizeof buffer);
    m->textWindow.hTimeCheckTask =
        AdvTextTimeCheckTaskCreate(m, buffer + kStringPrefix, v[0], v[1], v[2], v[3]);
    return 1;
}

int AdvCmdTextTimeCheckFree(ScriptMachine* m) {
    SampleFree(m);
    return 1;
}

int AdvCmdTextTimeCheckReset(ScriptMachine*) { return AdvTextTimeCheckReset(); }

int AdvCmdTextAnimationSetMode(ScriptMachine* m) {
    TextReveal.dwType = AdvScriptPopArg(m);
    TextReveal.bSoftEdge = AdvScriptPopArg(m);
    TextReveal.bSpaceSkip = AdvScriptPopArg(m);
    KivDebugPrintf(10, 0, "text_animation_set_mode [type=%d,fade=%d,spaceskip=%d]",
                   int32_t(TextReveal.dwType), int32_t(TextReveal.bSoftEdge),
                   int32_t(TextReveal.bSpaceSkip));
    return 1;
}

int AdvCmdTextSetClickThrough(ScriptMachine* m) {
    bClickThrough = AdvScriptPopArg(m) != 0;
    return 1;
}

int AdvCmdTextGetClickThrough(ScriptMachine* m) {
    AdvScriptSetResult(m, int32_t(bClickThrough));
    return 1;
}
