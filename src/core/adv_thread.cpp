#include "core/adv_thread.h"

#include <cstring>

#include "core/adv_bytes.h"
#include "core/adv_script.h"
#include "core/adv_tables.h"
#include "platform/kiv/kiv.h"
#include "save/snapshot.h"

namespace {

// The code offset of label number `label` for a jump from the code base: label 0 is offset 0.
// False (logged at target 0) for a label beyond "Point.dat" or a target outside the code.
bool LabelOffset(ScriptMachine* m, uint32_t label, uint32_t* offset) {
    uint32_t target = 0;
    if (!AdvScriptLabelTarget(m, label, &target)) return false;
    *offset = target - m->runner.dwCodeBase;
    return true;
}

// code base + offset is a pc a run may go on from.
bool OffsetValid(const ScriptMachine* m, uint32_t offset) {
    const uint64_t target = uint64_t(m->runner.dwCodeBase) + offset;
    return target <= UINT32_MAX && AdvScriptPcValid(m, uint32_t(target));
}

}  // namespace

int AdvThreadIsRunning(ScriptMachine* m) {
    const uint32_t count = KivListGetDataCount(m->hEngineList, ADV_LIST_RETURN);
    for (uint32_t i = 0; i < count; ++i) {
        const DataEntry* e =
            static_cast<const DataEntry*>(KivListGetData(m->hEngineList, ADV_LIST_RETURN, i));
        if (e && e->dwType == ADV_RET_THREAD) return 1;
    }
    return 0;
}

void AdvMessagePost(ScriptMachine* m, uint32_t n, uint32_t param) {
    if (n >= ADV_MESSAGE_SLOTS) return;
    MessageBlock& b = m->message;
    b.slot[n].dwParam = param;
    b.slot[n].bPosted = 1;
    b.bPending = 1;
}

void AdvMessagePostKeys(ScriptMachine* m) {
    if (!(KivInputGetKeyEx() & KIV_KEYEX_WINDOWMODE)) return;
    const AdvTaskData* task = AdvTaskOf(m);
    const uint32_t windowed = task && task->settings.dwWindowMode == 0 ? 1 : 0;
    AdvMessagePost(m, ADV_MESSAGE_WINDOW_MODE, windowed);
}

int AdvMessageDispatch(ScriptMachine* m) {
    MessageBlock& b = m->message;
    if (!b.dwHandlerOffset || !b.bPending) return 0;
    // Without its return entry the handler's ret would restart the script: no dispatch then
    // (the push has logged it), and the message waits.
    if (!AdvDataEntryPush(m, ADV_LIST_RETURN, m->runner.dwPc, ADV_RET_HANDLER)) return 0;
    m->runner.dwPc = m->runner.dwCodeBase + b.dwHandlerOffset;
    b.bPending = 0;
    AdvScriptRun(m);
    return 1;
}

int AdvThreadTurn(ScriptMachine* m) {
    ThreadRecord& t = m->thread;
    if (!t.bActive || !t.bEnabled) return 1;
    if (t.dwStarted == 0) {
        // Without its return entry the routine's ret would restart the script: no turn.
        if (!AdvDataEntryPush(m, ADV_LIST_RETURN, m->runner.dwPc, ADV_RET_THREAD)) return 1;
        m->runner.dwPc = m->runner.dwCodeBase + t.dwStartOffset;
        t.dwStarted += 1;
    }
    ScriptContext = ADV_CONTEXT_THREAD;
    return AdvScriptRun(m);
}

void AdvThreadReturned(ScriptMachine* m) {
    // exit_thread inside a turn has already cleared the count.
    if (m->thread.dwStarted > 0) m->thread.dwStarted -= 1;
}

void AdvThreadReset(ScriptMachine* m) { m->thread = ThreadRecord{}; }

void AdvMessageReset(ScriptMachine* m) {
    m->message.bPending = 0;
    std::memset(m->message.slot, 0, sizeof m->message.slot);
}

// ---------------------------------------------------------------------------------------------
// Group 0x15

int AdvCmdCreateThread(ScriptMachine* m) {
    const uint32_t label = AdvScriptPopArg(m);
    KivDebugPrintf(10, 0, "create_thread %d", int32_t(label));
    uint32_t offset = 0;
    if (!LabelOffset(m, label, &offset)) return 1;
    ThreadRecord& t = m->thread;
    t.bActive = 1;
    t.bEnabled = 1;
    t.dwStartOffset = offset;
    t.dwLabel = label;
    // Inside a turn its ret is still to come and ends it; otherwise the next frame begins one.
    t.dwStarted = AdvThreadIsRunning(m) ? 1 : 0;
    return 1;
}

int AdvCmdExitThread(ScriptMachine* m) {
    m->thread = ThreadRecord{};
    KivDebugPrintf(10, 0, "exit_thread");
    return 1;
}

int AdvCmdEnableThread(ScriptMachine* m) {
    const uint32_t flag = AdvScriptPopArg(m);
    const uint32_t old = m->thread.bEnabled;
    m->thread.bEnabled = flag;
    KivDebugPrintf(10, 0, "enable_thread %d", int32_t(flag));
    AdvScriptSetResult(m, int32_t(old));
    return 1;
}

int AdvCmdGetThread(ScriptMachine* m) {
    const int32_t label = int32_t(m->thread.dwLabel);
    KivDebugPrintf(10, 0, "[%d] get_thread", label);
    AdvScriptSetResult(m, label);
    return 1;
}

int AdvCmdGetScriptThreadId(ScriptMachine* m) {
    const int32_t context = ScriptContext.load();
    KivDebugPrintf(10, 0, "[%d] get_script_thread_id", context);
    AdvScriptSetResult(m, context);
    return 1;
}

int AdvCmdSetThreadStart(ScriptMachine* m) {
    const uint32_t offset = AdvScriptPopArg(m);
    if (!OffsetValid(m, offset)) {
        KivDebugPrintf(0, 0, "[%d]jump out of the code: set_thread_start %u", m->dwInstructionPc,
                       offset);
        return 1;
    }
    // The next ret comes back here and ends the turn; the next turn begins at the new offset.
    AdvDataEntryPush(m, ADV_LIST_THREAD, m->runner.dwPc, ADV_RET_GOSUB);
    m->thread.dwStartOffset = offset;
    return 1;
}

// ---------------------------------------------------------------------------------------------
// Group 0x17

int AdvCmdCreateMessage(ScriptMachine* m) {
    const uint32_t label = AdvScriptPopArg(m);
    KivDebugPrintf(10, 0, "create_message  %d", int32_t(label));
    uint32_t offset = 0;
    if (!LabelOffset(m, label, &offset)) return 1;
    m->message = MessageBlock{};
    m->message.dwHandlerOffset = offset;
    return 1;
}

int AdvCmdGetMessage(ScriptMachine* m) {
    for (uint32_t n = 0; n < ADV_MESSAGE_SLOTS; ++n) {
        MessageSlot& slot = m->message.slot[n];
        if (!slot.bPosted) continue;
        slot.bPosted = 0;
        KivDebugPrintf(10, 0, "get_message  0x%04X", n);
        AdvScriptSetResult(m, int32_t(n));
        return 1;
    }
    AdvScriptSetResult(m, -1);
    return 1;
}

int AdvCmdGetMessageParam(ScriptMachine* m) {
    const uint32_t n = AdvScriptPopArg(m);
    // A number outside the eight slots has no parameter.
    const uint32_t param = n < ADV_MESSAGE_SLOTS ? m->message.slot[n].dwParam : 0;
    KivDebugPrintf(10, 0, "get_message_param  0x%08X", param);
    AdvScriptSetResult(m, int32_t(param));
    return 1;
}

// ---------------------------------------------------------------------------------------------
// Snapshot block

void AdvThreadSnapshotSave(const ScriptMachine& m, ByteWriter& w) {
    const ThreadRecord& t = m.thread;
    w.U32(t.bActive);
    w.U32(t.bEnabled);
    w.U32(t.dwStarted);
    w.U32(t.dwStartOffset);
    w.U32(t.dwLabel);
}

const char* AdvThreadSnapshotParse(ByteReader& r, SnapshotStage& s) {
    ThreadRecord& t = s.lpMachine->thread;
    t.bActive = r.U32();
    t.bEnabled = r.U32();
    t.dwStarted = r.U32();
    t.dwStartOffset = r.U32();
    t.dwLabel = r.U32();
    if (!r.ok()) return nullptr;  // reported as cut short
    if (t.bActive && !OffsetValid(s.lpLive, t.dwStartOffset)) return "thread start";
    return nullptr;
}

void AdvThreadSnapshotApply(ScriptMachine& m, const SnapshotStage& s) {
    m.thread = s.lpMachine->thread;
    // The turn a snapshot was taken in does not come back: its entry returns as a plain return
    // and channel 3 is not kept. The routine begins afresh at the next frame.
    m.thread.dwStarted = 0;
}
