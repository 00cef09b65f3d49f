#include "graphics/action.h"

#include <cstring>

#include "core/adv_script.h"
#include "core/script_machine.h"
#include "graphics/sprite_node.h"
#include "platform/host/host.h"
#include "platform/kiv/kiv.h"

namespace {

void ZeroSet(ActionSet* set) { std::memset(static_cast<void*>(set), 0, sizeof *set); }

// The callbacks of the entry a line is on.
const ActionKindCallbacks* KindOf(const ActionLine& line, int32_t index) {
    return ActionKindGet(line.entries[index].nKind);
}

// Ends the task of the line's running entry (its index is `index`).
void EndTask(ActionLine& line, int32_t index) {
    if (!line.pTask) return;
    const ActionKindCallbacks* kind = KindOf(line, index);
    if (kind->end) kind->end(line.pTask);
    line.pTask = nullptr;
}

// Starts the line's current entry. False when its CREATE gave no task: it stays pending.
bool StartEntry(ActionLine& line, ActionLineState& state) {
    const ActionEntry& entry = line.entries[state.nCurrent];
    const ActionKindCallbacks* kind = ActionKindGet(entry.nKind);
    if (kind->create) {
        const ActionEntry copy = entry;
        void* task = kind->create(&copy);
        if (!task) {
            // These two do all their work when they start.
            if (entry.nKind != ADV_ACTION_ANIMATION && entry.nKind != ADV_ACTION_ANIMATION_EX)
                return false;
            task = &ActionStartedMarker;
        }
        line.pTask = task;
    }
    state.dwEndTime += entry.dwTime;
    state.bRunning = 1;
    return true;
}

// One driver pass over a line.
void RunLine(ActionLine& line, ActionLineState& state, uint32_t elapsed) {
    if (line.nCount <= 0 || state.nCurrent >= line.nCount) return;
    for (;;) {
        if (state.bRunning) {
            if (int32_t(state.dwEndTime - elapsed) > 0) {
                const ActionKindCallbacks* kind = KindOf(line, state.nCurrent);
                if (kind->update && line.pTask) kind->update(line.pTask);
                return;
            }
            // Its time is over: END alone sets the final state.
            EndTask(line, state.nCurrent);
            state.nCurrent += 1;
            state.bRunning = 0;
            if (state.nCurrent >= line.nCount) return;
        }
        if (!StartEntry(line, state)) return;
        // A zero-length entry ends in the frame it starts, and the next one starts at once.
        if (line.entries[state.nCurrent].dwTime != 0) return;
    }
}

// Every line with entries has run out (a set without entries counts as done).
bool CycleDone(const ActionSet& set) {
    for (uint32_t i = 0; i < ADV_ACTION_LINES; ++i)
        if (set.lines[i].nCount != 0 && set.state[i].nCurrent != set.lines[i].nCount)
            return false;
    return true;
}

// END of each running entry of a set, without anything else (a held push copy at release).
void EndRunningTasks(ActionSet* set) {
    for (uint32_t i = 0; i < ADV_ACTION_LINES; ++i) {
        ActionLine& line = set->lines[i];
        if (set->state[i].bRunning && set->state[i].nCurrent < line.nCount)
            EndTask(line, set->state[i].nCurrent);
    }
}

}  // namespace

char ActionStartedMarker;

// ---------------------------------------------------------------------------------------------

void ActionSetStart(ActionSet* set) {
    int32_t mark = 0;
    for (uint32_t i = 0; i < ADV_ACTION_LINES; ++i)
        if (mark < set->lines[i].nCount) mark = int32_t(i);
    set->bActive = 1;
    set->nLineMark = mark;
    set->dwStartTime = KivtimeGetTime();
}

void ActionManagerUpdate(ScriptMachine* m) {
    for (ActionSet& set : m->action.sets) {
        if (!set.bActive) continue;
        set.bFinished = 0;
        const uint32_t elapsed = KivtimeGetTime() - set.dwStartTime;
        if (set.nMode == ADV_ACTION_SYNC_RUN &&
            (AdvSkipIsOf(m) != 0 || elapsed >= set.dwTime)) {
            ActionSetUninit(m, &set);
            continue;
        }
        for (uint32_t i = 0; i < ADV_ACTION_LINES; ++i) RunLine(set.lines[i], set.state[i], elapsed);
        if (set.nMode == ADV_ACTION_RUN) {
            if (elapsed >= set.dwTime) ActionSetUninit(m, &set);
        } else if (set.nMode == ADV_ACTION_LOOP_RUN && CycleDone(set)) {
            // A cycle is over. After the last one the set ends as its lines left it: were the
            // lines started again first, the end would apply every entry once more.
            set.dwStartTime = KivtimeGetTime();
            if (set.dwTime != 0xFFFFFFFF) {
                // A count of 0 becomes endless after the first cycle.
                set.dwTime -= 1;
                if (set.dwTime == 0) {
                    ActionSetUninit(m, &set);
                    continue;
                }
            } else {
                set.bFinished = 1;
            }
            std::memset(set.state, 0, sizeof set.state);
        }
    }
}

void ActionSetUninit(ScriptMachine* m, ActionSet* set) {
    KivDebugPrintf(10, 0, "action_uninit");
    for (uint32_t i = 0; i < ADV_ACTION_LINES; ++i) {
        ActionLine& line = set->lines[i];
        ActionLineState& state = set->state[i];
        if (state.nCurrent == line.nCount) continue;
        if (state.bRunning) {
            state.nCurrent += 1;
            EndTask(line, state.nCurrent - 1);
        }
        for (int32_t k = state.nCurrent; k >= 0 && k < line.nCount; ++k) {
            const ActionKindCallbacks* kind = KindOf(line, k);
            if (kind->release) kind->release(&line.entries[k]);
        }
    }
    AdvSpriteNodeCommit();
    // The end of a sync run releases the script that action_sync_run holds.
    if (set->nMode == ADV_ACTION_SYNC_RUN && (AdvSkipIsOf(m) & ADV_SKIP_MASK) == 0)
        AdvScriptPointPop(m);
    ZeroSet(set);
}

void ActionSetClear(ScriptMachine* m, ActionSet* set) {
    if (set->bActive)
        ActionSetUninit(m, set);
    else
        ZeroSet(set);
}

void ActionClearReserved(ScriptMachine* m) {
    ActionManager& am = m->action;
    for (uint32_t i = 0; i < ADV_ACTION_SETS; ++i) {
        if (!am.bClearReserve[i]) continue;
        ActionSetClear(m, &am.sets[i]);
        am.bClearReserve[i] = 0;
    }
}

void ActionManagerRelease(ScriptMachine* m) {
    ActionManager& am = m->action;
    if (am.pPushedSet) {
        // The copy owns the tasks of its running entries: end them before the block goes.
        EndRunningTasks(am.pPushedSet);
        KivMemoryFree(am.pPushedSet);
        am.pPushedSet = nullptr;
    }
    for (ActionSet& set : am.sets) ActionSetUninit(m, &set);
    am.nCurrentSet = 0;
    std::memset(am.bClearReserve, 0, sizeof am.bClearReserve);
    am.nPushedSet = 0;
    am.bSyncWaiting = 0;
    am.nSyncWaitSet = 0;
}

bool ActionSyncRunning(const ScriptMachine* m) {
    for (const ActionSet& set : m->action.sets)
        if (set.bActive && set.nMode == ADV_ACTION_SYNC_RUN) return true;
    return false;
}

void ActionManagerDump(const ScriptMachine* m) {
    KivDebugPrintf(0, 0, "<action list>");
    bool any = false;
    for (uint32_t i = 0; i < ADV_ACTION_SETS; ++i) {
        const ActionSet& set = m->action.sets[i];
        if (!set.bActive) continue;
        const char* mode = set.nMode == ADV_ACTION_SYNC_RUN   ? "sync_run"
                           : set.nMode == ADV_ACTION_LOOP_RUN ? "loop_run"
                                                              : "run";
        KivDebugPrintf(0, 0, "  %d) %s(%d)", int(i), mode, int32_t(set.dwTime));
        any = true;
    }
    if (!any) KivDebugPrintf(0, 0, "  nothing...");
}

// ---------------------------------------------------------------------------------------------
// Push buffer

int ActionPush(ScriptMachine* m) {
    ActionManager& am = m->action;
    const uint32_t current = am.nCurrentSet % ADV_ACTION_SETS;
    if (!am.sets[current].bActive) return 1;
    // A second push first puts the held copy back, so that its tasks are ended only once.
    if (am.pPushedSet) ActionPop(m);
    ActionSet* copy = static_cast<ActionSet*>(KivMemoryAlloc(sizeof(ActionSet), 0));
    if (!copy) {
        HostMessageBox("メモリ不足の可能性があります。", "警告", 0x40030);
        return 0;
    }
    am.pPushedSet = copy;
    am.nPushedSet = current;
    *copy = am.sets[current];
    // Its tasks live on in the copy.
    ZeroSet(&am.sets[current]);
    KivDebugPrintf(10, 0, "action_push");
    return 1;
}

void ActionPop(ScriptMachine* m) {
    ActionManager& am = m->action;
    if (!am.pPushedSet) return;
    ActionSet& slot = am.sets[am.nPushedSet % ADV_ACTION_SETS];
    ActionSetUninit(m, &slot);
    slot = *am.pPushedSet;
    KivMemoryFree(am.pPushedSet);
    am.pPushedSet = nullptr;
    am.nPushedSet = 0;
    KivDebugPrintf(10, 0, "action_pop");
}
