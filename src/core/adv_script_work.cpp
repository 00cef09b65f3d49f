// The script run on KIV's work thread: one instruction at a time under the render lock, until a
// utility command clears the work-thread flag. The main loop does not run the interpreter while
// the flag is set, and this run waits until the main loop's run has left.
#include <atomic>

#include "core/adv_script.h"
#include "platform/kiv/kiv.h"

void AdvScriptWorkProcess(void* arg) {
    ScriptMachine* m = static_cast<ScriptMachine*>(arg);
    ScriptRunner& r = m->runner;
    std::atomic_ref<uint32_t> inRun(r.bInRun);
    std::atomic_ref<uint32_t> workThread(r.bWorkThread);
    while (inRun.load() == 1) KivSleep(1);
    ScriptContext.store(ADV_CONTEXT_WORK);
    inRun.store(1);
    while (workThread.load()) {
        KivRenderLockEnter();
        uint32_t pc = r.dwPc;
        if (!AdvScriptPcValid(m, pc) || uint64_t(pc) + 4 > r.dwCodeSize) {
            // This run knows no code end: leaving the code ends it.
            KivDebugPrintf(0, 0, "[%d]pc out of the code", pc);
            workThread.store(0);
            KivRenderLockLeave();
            break;
        }
        m->dwInstructionPc = pc;
        uint32_t word = AdvScriptFetch(m);
        r.dwCurrentWord = word;
        if (word >> 16 == 1) {
            AdvCommandHandler handler = AdvCoreInstruction(word & 0xFFFF);
            if (!handler || !handler(m))
                KivDebugPrintf(0, 0, "[%d]内部エラー code = [0x%08X]", r.dwPc, r.dwCurrentWord);
        } else {
            KivDebugPrintf(0, 0, "[%d]内部コマンドエラー2 code = [0x%08X]", r.dwPc, word);
            KivDebugPrintf(10, 0, "[%d]内部コマンドエラー2 code = [0x%08X]", r.dwPc, word);
        }
        KivRenderLockLeave();
    }
    inRun.store(0);
}
