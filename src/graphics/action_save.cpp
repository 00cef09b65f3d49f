// The snapshot block of the action sets: the current set, the 16 reserved clears, then per set
// its active word and, for an active set, its six words and each non-empty line (index, then the
// 8,648-byte line: count, a task word written 0, 120 entries of 18 words), ended by 0xFFFFFFFF.
// Line states, the push buffer and the sync wait are not kept: a restored set starts again from
// the first entry of every line, with its whole time or its remaining loops.
#include <cstring>

#include "core/script_machine.h"
#include "graphics/action.h"
#include "graphics/sprite_node.h"
#include "platform/kiv/kiv.h"
#include "save/snapshot.h"

namespace {

void WriteEntry(ByteWriter& w, const ActionEntry& e) {
    w.U32Array(e.param);
    w.U32(e.nKind);
    w.U32(e.dwTime);
}

void ReadEntry(ByteReader& r, ActionEntry& e) {
    r.U32Array(e.param);
    e.nKind = r.U32();
    e.dwTime = r.U32();
}

// Why an entry in use cannot be run, or 0.
const char* CheckEntry(const ActionEntry& e) {
    if (e.nKind >= ADV_ACTION_KINDS) return "entry kind";
    if (ActionKindUsesNode(e.nKind) && e.param[0] != ADV_SPRITE_NODE_NONE &&
        e.param[0] >= ADV_SPRITE_NODE_SENTINEL)
        return "entry node";
    return nullptr;
}

// Reads one set's lines up to the end mark into `set` (whose lines are zero).
const char* ReadLines(ByteReader& r, ActionSet& set) {
    for (;;) {
        const uint32_t index = r.U32();
        if (!r.ok()) return nullptr;
        if (index == ADV_ACTION_END_MARK) return nullptr;
        if (index >= ADV_ACTION_LINES) return "line index";
        ActionLine& line = set.lines[index];
        line.nCount = r.I32();
        r.Skip(4);  // the task word means nothing in a file
        line.pTask = nullptr;
        for (ActionEntry& e : line.entries) ReadEntry(r, e);
        if (!r.ok()) return nullptr;
        if (line.nCount < 0 || line.nCount > int32_t(ADV_ACTION_ENTRIES)) return "entry count";
        for (int32_t k = 0; k < line.nCount; ++k)
            if (const char* reason = CheckEntry(line.entries[k])) return reason;
    }
}

}  // namespace

void AdvActionSave(const ScriptMachine& m, ByteWriter& w) {
    const ActionManager& am = m.action;
    w.U32(am.nCurrentSet);
    w.U32Array(am.bClearReserve);
    for (const ActionSet& set : am.sets) {
        w.U32(set.bActive);
        if (!set.bActive) continue;
        w.U32(set.bFinished);
        w.I32(set.nLineMark);
        w.U32(set.dwReserved);
        w.U32(set.dwStartTime);
        w.U32(set.dwTime);
        w.U32(set.nMode);
        for (uint32_t i = 0; i < ADV_ACTION_LINES; ++i) {
            const ActionLine& line = set.lines[i];
            if (line.nCount == 0) continue;
            w.U32(i);
            w.I32(line.nCount);
            w.U32(0);
            for (const ActionEntry& e : line.entries) WriteEntry(w, e);
        }
        w.U32(ADV_ACTION_END_MARK);
    }
}

const char* AdvActionLoad(ByteReader& r, SnapshotStage& stage) {
    ActionManager& am = stage.lpMachine->action;
    am.nCurrentSet = r.U32();
    r.U32Array(am.bClearReserve);
    if (!r.ok()) return nullptr;
    if (am.nCurrentSet >= ADV_ACTION_SETS) return "current set";
    for (ActionSet& set : am.sets) {
        set.bActive = r.U32();
        if (!r.ok()) return nullptr;
        if (!set.bActive) continue;
        set.bFinished = r.U32();
        set.nLineMark = r.I32();
        set.dwReserved = r.U32();
        set.dwStartTime = r.U32();
        set.dwTime = r.U32();
        set.nMode = r.U32();
        if (!r.ok()) return nullptr;
        if (set.nMode < ADV_ACTION_RUN || set.nMode > ADV_ACTION_LOOP_RUN) return "set mode";
        if (const char* reason = ReadLines(r, set)) return reason;
        if (!r.ok()) return nullptr;
    }
    return nullptr;
}

void AdvActionApply(ScriptMachine& m, const SnapshotStage& stage) {
    const ActionManager& in = stage.lpMachine->action;
    ActionManager& am = m.action;
    am.nCurrentSet = in.nCurrentSet;
    std::memcpy(am.bClearReserve, in.bClearReserve, sizeof am.bClearReserve);
    KivUpdateTime();
    for (uint32_t s = 0; s < ADV_ACTION_SETS; ++s) {
        if (!in.sets[s].bActive) continue;
        ActionSet& set = am.sets[s];
        set = in.sets[s];
        // Every line starts again from its first entry, from now.
        std::memset(set.state, 0, sizeof set.state);
        for (ActionLine& line : set.lines) line.pTask = nullptr;
        set.dwStartTime = KivtimeGetTime();
    }
}
