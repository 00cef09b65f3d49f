/*
 * Takes the script machine's arguments and turns them into work on its ActionManager. The adders
 * share AddEntry, which appends a filled entry to a line of the current set and starts nothing;
 * the run commands then go through RunCommand or RunAllCommand into StartSet, which starts a set
 * and may end it within the same call. Arguments are popped before they are checked, so a rejected
 * call consumes as many as a good one. A bad set or line is logged and still answered with 1. The
 * current set, the line counts and the clear flags carry over from one command to the next.
 */
#include "graphics/action_commands.h"

#include "core/adv_script.h"
#include "core/adv_thread.h"
#include "core/script_machine.h"
#include "graphics/action.h"
#include "graphics/sprite_node.h"
#include "platform/kiv/kiv.h"

namespace {

constexpr uint32_t kCurrentSet = 0xFFFFFFFF;  // a set argument that means the current set

// Each call consumes one argument, so the order of the Pop calls in a command is its argument
// order and must not be changed.
uint32_t Pop(ScriptMachine* m) { return AdvScriptPopArg(m); }

ActionManager& Manager(ScriptMachine* m) { return m->action; }

// -1 becomes the current set; true when the set is one of the 16.
bool ResolveSet(ScriptMachine* m, uint32_t* set) {
    // The replaced index goes back to the caller through the pointer, so later log lines show the
    // real set number rather than -1. The range check below covers the current set as well.
    if (*set == kCurrentSet) *set = Manager(m).nCurrentSet;
    return *set < ADV_ACTION_SETS;
}

// The modulo leaves a resolved index as it is; it matters to callers that pass a stored index
// without ResolveSet, where 17 would select set 1 of the 16.
ActionSet& Set(ScriptMachine* m, uint32_t set) {
    return Manager(m).sets[set % ADV_ACTION_SETS];
}

// ---------------------------------------------------------------------------------------------
// Adders

enum : uint32_t {
    ADD_DECODE = 1,  // param 0 is an image number, stored as its node index
    ADD_CIRCLE = 2,  // the mode follows the duration; param 10 is the keep flag
};

// The nine values fill params 0 to 8, so the mode lands in 9 and the keep flag in 10. The circle
// task reads params 1 to 10 by position, so both layouts have to change together.
enum : uint32_t { CIRCLE_VALUES = 9, CIRCLE_MODE_PARAM = 9, CIRCLE_KEEP_PARAM = 10 };

// Pops the line, `values` values and the duration (and, for the circles, the mode), then appends
// the entry to the line of the current set.
int AddEntry(ScriptMachine* m, uint32_t kind, uint32_t values, uint32_t form, uint32_t keep = 0) {
    const uint32_t line = Pop(m);
    uint32_t param[ADV_ACTION_PARAMS] = {};
    for (uint32_t i = 0; i < values; ++i) param[i] = Pop(m);
    const uint32_t time = Pop(m);
    if (form & ADD_CIRCLE) {
        param[CIRCLE_MODE_PARAM] = Pop(m);
        param[CIRCLE_KEEP_PARAM] = keep;
    }
    if (line >= ADV_ACTION_LINES) {
        KivDebugPrintf(0, 0, "action line over [%d]", int32_t(line));
        return 1;
    }
    ActionLine& target = Set(m, Manager(m).nCurrentSet).lines[line];
    if (target.nCount >= int32_t(ADV_ACTION_ENTRIES)) {
        KivDebugPrintf(0, 0, "action section over [%d]", target.nCount);
        return 1;
    }
    // The slot at nCount may still hold an older entry, so it is reset first; nCount goes up last,
    // once the entry is complete.
    ActionEntry& entry = target.entries[target.nCount];
    entry = ActionEntry{};
    for (uint32_t i = 0; i < ADV_ACTION_PARAMS; ++i) entry.param[i] = param[i];
    // The script's image number is translated once, here. From then on the kinds take param 0 as a
    // node index, and a later run does not look at the image number again.
    if (form & ADD_DECODE) entry.param[0] = AdvImageNoToNode(param[0]);
    entry.nKind = kind;
    entry.dwTime = time;
    target.nCount += 1;
    return 1;
}

// ---------------------------------------------------------------------------------------------
// Runs

struct RunNames {
    // Indexed directly by run mode, so the order must follow the ADV_ACTION_*_RUN values; slot 0
    // belongs to no run command.
    const char* lpName;
    const char* lpCountOver;
};
const RunNames kRunNames[4] = {
    {"", ""},
    {"action_run", "action_run count over [%d]"},
    {"action_sync_run", "action_sync_run count over [%d]"},
    {"action_loop_run", "action_loop_run count over [%d]"},
};

// Starts an inactive set in `mode`; a run with effects off or under the given skip bits (a sync
// run: any input or skip, or time 0) is ended at once, every layer at its end state.
void StartSet(ScriptMachine* m, ActionSet& set, uint32_t mode, uint32_t time, uint32_t skipBits) {
    set.dwTime = time;
    set.nMode = mode;
    ActionSetStart(&set);
    if (mode == ADV_ACTION_LOOP_RUN) return;  // a loop set runs whatever effects and skips do
    // The push has to come before the possible ActionSetUninit below, because ending a sync run
    // pops this script point again.
    if (mode == ADV_ACTION_SYNC_RUN) AdvScriptPointPush(m);
    const bool now = !KivEffectEnableIs() || (AdvSkipIsOf(m) & skipBits) != 0 ||
                     (mode == ADV_ACTION_SYNC_RUN && time == 0);
    // The set is started first and then ended, rather than skipped, because the ending is what
    // gives each entry its final state and folds the commit blocks.
    if (now) ActionSetUninit(m, &set);
}

int RunCommand(ScriptMachine* m, uint32_t mode) {
    uint32_t set = Pop(m);
    uint32_t time = Pop(m);
    if (mode == ADV_ACTION_SYNC_RUN && AdvThreadIsRunning(m)) {
        KivDebugPrintf(0, 0, "** error action_sync_run method from thread call %d, %d",
                       int32_t(set), int32_t(time));
        // Time 0 makes StartSet end the sync run at once, so a call from the script thread gets
        // the end state without a wait.
        time = 0;
    }
    if (!ResolveSet(m, &set)) {
        KivDebugPrintf(0, 0, kRunNames[mode].lpCountOver, int32_t(set));
        return 1;
    }
    ActionSet& s = Set(m, set);
    // A set that already runs is left alone: no restart, no new time and no log line, though both
    // arguments are consumed.
    if (s.bActive) return 1;
    if (mode != ADV_ACTION_LOOP_RUN) KivUpdateTime();
    // action_run ends at once only for a scene skip; a sync run for any input.
    StartSet(m, s, mode, time, mode == ADV_ACTION_RUN ? 16 : 0xFFFFFFFF);
    // Set after StartSet whether or not the set was ended at once.
    if (mode == ADV_ACTION_SYNC_RUN) m->runner.bStop = 1;
    KivDebugPrintf(10, 0, "%s %d, %d", kRunNames[mode].lpName, int32_t(set), int32_t(time));
    return 1;
}

int RunAllCommand(ScriptMachine* m, uint32_t mode) {
    uint32_t value = Pop(m);
    if (mode == ADV_ACTION_SYNC_RUN && AdvThreadIsRunning(m)) {
        KivDebugPrintf(0, 0, "** error action_sync_run_all(%d) method from thread call",
                       int32_t(value));
        value = 0;
    }
    if (mode == ADV_ACTION_RUN) KivUpdateTime();
    // Sets that already run keep their mode and time. In sync mode every set started here pushes a
    // script point of its own, matched by the pop when that set ends.
    for (ActionSet& set : Manager(m).sets)
        if (!set.bActive)
            StartSet(m, set, mode, value, mode == ADV_ACTION_RUN ? ADV_SKIP_MASK : 0xFFFFFFFF);
    if (mode == ADV_ACTION_SYNC_RUN) m->runner.bStop = 1;
    KivDebugPrintf(10, 0, "%s_all %d", kRunNames[mode].lpName, int32_t(value));
    return 1;
}

}  // namespace

int AdvCmdActionRun(ScriptMachine* m) { return RunCommand(m, ADV_ACTION_RUN); }
int AdvCmdActionSyncRun(ScriptMachine* m) { return RunCommand(m, ADV_ACTION_SYNC_RUN); }
int AdvCmdActionLoopRun(ScriptMachine* m) { return RunCommand(m, ADV_ACTION_LOOP_RUN); }
int AdvCmdActionRunAll(ScriptMachine* m) { return RunAllCommand(m, ADV_ACTION_RUN); }
int AdvCmdActionSyncRunAll(ScriptMachine* m) { return RunAllCommand(m, ADV_ACTION_SYNC_RUN); }
int AdvCmdActionLoopRunAll(ScriptMachine* m) { return RunAllCommand(m, ADV_ACTION_LOOP_RUN); }

int AdvCmdActionClear(ScriptMachine* m) {
    uint32_t set = Pop(m);
    if (!ResolveSet(m, &set)) {
        KivDebugPrintf(0, 0, "action_clear count over [%d]", int32_t(set));
        return 1;
    }
    KivDebugPrintf(10, 0, "action_clear %d", int32_t(set));
    ActionSetClear(m, &Set(m, set));
    return 1;
}

// Active or not, all 16 sets go through ActionSetClear, so lines that were filled but never run
// are emptied too.
int AdvCmdActionClearAll(ScriptMachine* m) {
    for (ActionSet& set : Manager(m).sets) ActionSetClear(m, &set);
    KivDebugPrintf(10, 0, "action_clear_all");
    return 1;
}

int AdvCmdSetActionClear(ScriptMachine* m) {
    uint32_t set = Pop(m);
    if (!ResolveSet(m, &set)) {
        KivDebugPrintf(0, 0, "set_action_clear count over [%d]", int32_t(set));
        return 1;
    }
    // Only a flag is set; the set goes on running until ActionClearReserved handles it at the next
    // text advance. Reserving the same set twice changes nothing.
    Manager(m).bClearReserve[set] = 1;
    KivDebugPrintf(10, 0, "set_action_clear %d", int32_t(set));
    return 1;
}

int AdvCmdActionSyncWait(ScriptMachine* m) {
    ActionManager& am = Manager(m);
    if (!am.bSyncWaiting) {
        uint32_t set = Pop(m);
        if (!ResolveSet(m, &set)) {
            KivDebugPrintf(0, 0, "action_sync_wait count over [%d]", int32_t(set));
            return 1;
        }
        am.nSyncWaitSet = int32_t(set);
        am.bSyncWaiting = 1;
    }
    if (AdvSkipIsOf(m) != 0) {
        am.bSyncWaiting = 0;
        return 1;
    }
    // The script thread cannot be held: the set ends now.
    ActionSet& set = Set(m, uint32_t(am.nSyncWaitSet));
    if (AdvThreadIsRunning(m) && set.bActive && !set.bFinished) {
        KivDebugPrintf(0, 0, "** error action_sync_wait(%d) method from thread call",
                       am.nSyncWaitSet);
        ActionSetUninit(m, &set);
    }
    am.bSyncWaiting = 0;
    m->runner.bStop = 1;
    return 1;
}

// The one handler here whose result can be 0: it passes on ActionPush's failure to allocate the
// copy.
int AdvCmdActionPush(ScriptMachine* m) { return ActionPush(m); }

int AdvCmdActionPop(ScriptMachine* m) {
    ActionPop(m);
    return 1;
}

int AdvCmdSetActiveAction(ScriptMachine* m) {
    const uint32_t set = Pop(m);
    ActionManager& am = Manager(m);
    // No ResolveSet here: -1 fails this check like any number from 16 up, and then neither the
    // current set nor the script result is changed.
    if (set >= ADV_ACTION_SETS) {
        KivDebugPrintf(0, 0, "action count over [%d][old=%d]", int32_t(set),
                       int32_t(am.nCurrentSet));
        return 1;
    }
    AdvScriptSetResult(m, int32_t(am.nCurrentSet));
    am.nCurrentSet = set;
    KivDebugPrintf(10, 0, "set_active_action %d", int32_t(set));
    return 1;
}

int AdvCmdGetActiveAction(ScriptMachine* m) {
    const int32_t set = int32_t(Manager(m).nCurrentSet);
    AdvScriptSetResult(m, set);
    KivDebugPrintf(10, 0, "[%d]get_active_action", set);
    return 1;
}

int AdvCmdIsActionRun(ScriptMachine* m) {
    uint32_t set = Pop(m);
    if (!ResolveSet(m, &set)) {
        // A bad set still writes a result, so the script reads 0 and not a value left by an
        // earlier command.
        AdvScriptSetResult(m, 0);
        KivDebugPrintf(0, 0, "is_action_run [%d]", int32_t(set));
        return 1;
    }
    AdvScriptSetResult(m, Set(m, set).bActive ? 1 : 0);
    return 1;
}

// The adders: kind, values after the line (before the duration), decoding.
int AdvCmdActionStraight(ScriptMachine* m) { return AddEntry(m, ADV_ACTION_STRAIGHT, 4, ADD_DECODE); }
// The count includes the image number: here the image, the position code and the easing mode. Each
// count must match the params that the kind's CREATE and RELEASE read.
int AdvCmdActionMovepos(ScriptMachine* m) { return AddEntry(m, ADV_ACTION_MOVEPOS, 3, ADD_DECODE); }
int AdvCmdActionShake(ScriptMachine* m) { return AddEntry(m, ADV_ACTION_SHAKE, 3, ADD_DECODE); }
int AdvCmdActionAlpha(ScriptMachine* m) { return AddEntry(m, ADV_ACTION_ALPHA, 2, ADD_DECODE); }
// With no values, only the line and the duration are popped, and the params stay zero.
int AdvCmdActionWait(ScriptMachine* m) { return AddEntry(m, ADV_ACTION_WAIT, 0, 0); }
int AdvCmdActionRotate(ScriptMachine* m) { return AddEntry(m, ADV_ACTION_ROTATE, 4, ADD_DECODE); }
int AdvCmdActionScale(ScriptMachine* m) { return AddEntry(m, ADV_ACTION_SCALE, 2, ADD_DECODE); }
int AdvCmdActionDecele(ScriptMachine* m) { return AddEntry(m, ADV_ACTION_DECELE, 4, ADD_DECODE); }
int AdvCmdActionAccele(ScriptMachine* m) { return AddEntry(m, ADV_ACTION_ACCELE, 4, ADD_DECODE); }
int AdvCmdActionSe(ScriptMachine* m) { return AddEntry(m, ADV_ACTION_SE, 3, 0); }
int AdvCmdActionShake2(ScriptMachine* m) { return AddEntry(m, ADV_ACTION_SHAKE2, 4, ADD_DECODE); }
int AdvCmdActionAnimation(ScriptMachine* m) {
    return AddEntry(m, ADV_ACTION_ANIMATION, 3, ADD_DECODE);
}
int AdvCmdActionAnimationEx(ScriptMachine* m) {
    return AddEntry(m, ADV_ACTION_ANIMATION_EX, 5, ADD_DECODE);
}
int AdvCmdActionScaleEx(ScriptMachine* m) { return AddEntry(m, ADV_ACTION_SCALE_EX, 3, ADD_DECODE); }
int AdvCmdActionRotateEx(ScriptMachine* m) {
    return AddEntry(m, ADV_ACTION_ROTATE_EX, 5, ADD_DECODE);
}
int AdvCmdActionStraight2(ScriptMachine* m) {
    return AddEntry(m, ADV_ACTION_STRAIGHT2, 4, ADD_DECODE);
}
int AdvCmdActionMoveRect(ScriptMachine* m) {
    return AddEntry(m, ADV_ACTION_MOVE_RECT, 6, ADD_DECODE);
}
int AdvCmdActionColor(ScriptMachine* m) { return AddEntry(m, ADV_ACTION_COLOR, 4, ADD_DECODE); }
int AdvCmdActionCircle(ScriptMachine* m) {
    return AddEntry(m, ADV_ACTION_CIRCLE, CIRCLE_VALUES, ADD_DECODE | ADD_CIRCLE, 1);
}
int AdvCmdActionCircleRevert(ScriptMachine* m) {
    return AddEntry(m, ADV_ACTION_CIRCLE_REVERT, CIRCLE_VALUES, ADD_DECODE | ADD_CIRCLE, 0);
}
int AdvCmdActionSetMask(ScriptMachine* m) { return AddEntry(m, ADV_ACTION_MASK_IN, 3, 0); }
int AdvCmdActionSetMaskOut(ScriptMachine* m) { return AddEntry(m, ADV_ACTION_MASK_OUT, 3, 0); }
// The single value is stored as given, without the node lookup, in agreement with
// ActionKindUsesNode.
int AdvCmdActionShow(ScriptMachine* m) { return AddEntry(m, ADV_ACTION_SHOW, 1, 0); }
int AdvCmdActionHide(ScriptMachine* m) { return AddEntry(m, ADV_ACTION_HIDE, 1, 0); }
