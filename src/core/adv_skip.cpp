#include "core/adv_skip.h"

#include "core/adv_script.h"
#include "core/adv_tables.h"
#include "core/adv_thread.h"
#include "graphics/button_types.h"
#include "platform/kiv/kiv.h"
#include "save/snapshot.h"
#include "story/text_window.h"

namespace {

constexpr uint32_t kMaxAutoSpeed = 100;

SystemSettings& Settings(ScriptMachine* m) { return AdvTaskOf(m)->settings; }

// 0 when the window has no button group.
bool HasButtonGroup(ScriptMachine* m) { return m->textWindow.nBtnGroup != ADV_TEXT_NO_GROUP; }

// The window group's SKIP or AUTO button shows state cell switch x 3 (3 on, 0 off).
void StyleCell(ScriptMachine* m, uint32_t style, uint32_t on, const char* warning) {
    const uint32_t group = m->textWindow.nBtnGroup;
    if (group >= ADV_BUTTON_GROUPS) return;
    ButtonGroup& g = m->buttons.groups[group];
    const int32_t id = g.nStyle[style];
    if (id < 0 || id >= int32_t(ADV_BUTTON_SLOTS)) return;
    const SpriteNode* node = g.slots[id].lpNode;
    if (node && node->hSprite)
        KivButtonSetPos(g.hButton, node->hSprite, int32_t(on * 3));
    else
        KivDebugPrintf(16, 0, "%s", warning);
}

// The end of a forced skip: a save point where the script stands and the rewind to it, so that
// the script goes on from there next frame with skip and auto off. With save points locked no
// snapshot is taken and none is rewound to: the script goes on where it is.
void SkipCancelRewind(ScriptMachine* m) {
    if (AdvSavePointTake(m, m->runner.dwPc)) AdvSavePointRestore(m);
}

}  // namespace

int AdvCmdSkipSet(ScriptMachine* m) {
    const uint32_t flag = AdvScriptPopArg(m);
    if (flag != 0 && !Settings(m).bSkipUnread && !m->textWindow.bRead) {
        AdvMessagePost(m, 1, 0);
        KivDebugPrintf(10, 0, "cancel skip_set");
        return 1;
    }
    m->bSkipSwitch = uint8_t(flag & 0xFF);
    AdvTextIconChange(m, m->bSkipSwitch ? 1 : 0);
    if (!HasButtonGroup(m)) {
        KivDebugPrintf(10, 0, "not skip button");
        return 1;
    }
    StyleCell(m, ADV_BTN_STYLE_SLOT_SKIP, m->bSkipSwitch, "*Warnning skip_set SpriteIcon is NULL !!");
    KivDebugPrintf(10, 0, "skip_set %d", int32_t(flag));
    return 1;
}

int AdvCmdSkipIs(ScriptMachine* m) {
    AdvScriptSetResult(m, m->bSkipSwitch);
    KivDebugPrintf(10, 0, "[%d]skip_is", int32_t(m->bSkipSwitch));
    return 1;
}

int AdvCmdAutoSet(ScriptMachine* m) {
    m->dwAutoSwitch = AdvScriptPopArg(m);
    AdvTextIconChange(m, m->dwAutoSwitch ? 2 : 0);
    if (!HasButtonGroup(m)) {
        KivDebugPrintf(10, 0, "not auto button");
        return 1;
    }
    StyleCell(m, ADV_BTN_STYLE_SLOT_AUTO, m->dwAutoSwitch, "*Warnning auto_set SpriteIcon is NULL !!");
    KivDebugPrintf(10, 0, "auto_set %d", int32_t(m->dwAutoSwitch));
    return 1;
}

int AdvCmdAutoIs(ScriptMachine* m) {
    AdvScriptSetResult(m, int32_t(m->dwAutoSwitch));
    KivDebugPrintf(10, 0, "[%d]auto_is", int32_t(m->dwAutoSwitch));
    return 1;
}

int AdvCmdAutoSetTime(ScriptMachine* m) {
    const uint32_t speed = AdvScriptPopArg(m);
    Settings(m).dwAutoSpeed = speed > kMaxAutoSpeed ? kMaxAutoSpeed : speed;
    return 1;
}

int AdvCmdAutoGetTime(ScriptMachine* m) {
    const int32_t speed = int32_t(Settings(m).dwAutoSpeed);
    AdvScriptSetResult(m, speed);
    KivDebugPrintf(10, 0, "auto_get_time  [%d]", speed);
    return 1;
}

int AdvCmdSetSkipUnread(ScriptMachine* m) {
    Settings(m).bSkipUnread = AdvScriptPopArg(m);
    return 1;
}

int AdvCmdGetSkipUnread(ScriptMachine* m) {
    AdvScriptSetResult(m, int32_t(Settings(m).bSkipUnread));
    return 1;
}

int AdvCmdSceneSkip(ScriptMachine* m) {
    const uint32_t label = AdvScriptPopArg(m);
    m->bSceneSkip = 1;
    m->dwSceneSkipTarget = label;
    KivDebugPrintf(10, 0, "scene_skip %d", int32_t(label));
    AdvScriptPointsClear(m);
    // No nested run: the calling run goes on, ignoring the stop flag while skipping, under its
    // per-run budget.
    return 1;
}

int AdvCmdCancelSceneSkip(ScriptMachine* m) {
    if (!m->bSceneSkip) return 1;
    m->bSceneSkip = 0;
    KivDebugPrintf(10, 0, "cancel scene skip");
    SkipCancelRewind(m);
    return 1;
}

int AdvCmdHistorySkip(ScriptMachine* m) {
    const uint32_t position = AdvScriptPopArg(m);
    m->dwHistoryTarget = position;
    m->bHistorySkip = 1;
    KivDebugPrintf(10, 0, "history_skip %x", position);
    return 1;
}

int AdvCmdCancelHistorySkip(ScriptMachine* m) {
    if (!m->bHistorySkip) return 1;
    m->bHistorySkip = 0;
    KivDebugPrintf(10, 0, "cancel history skip");
    SkipCancelRewind(m);
    return 1;
}

int AdvCmdIsHistorySkip(ScriptMachine* m) {
    AdvScriptSetResult(m, int32_t(m->bHistorySkip));
    return 1;
}

int AdvCmdAdvSkipSet(ScriptMachine* m) {
    const uint32_t value = AdvSkipIsOf(m);
    AdvScriptSetResult(m, int32_t(value));
    KivDebugPrintf(10, 0, "adv_skip_set %XH", value);
    return 1;
}
