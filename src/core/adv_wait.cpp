/*
 * Script waits built as repeated commands: a first run pops its arguments and stores the limit in
 * the shared WaitState, and a later run finds that limit nonzero and only tests the clock. A limit
 * of 0 is thus the mark for "first run". Sync waits keep their own start and limit beside the
 * plain ones. The click wait passes its limit to the message window and holds the script with a
 * script point. Clear, push and pop edit the same record, so that code which interrupts a wait can
 * cancel it or set it aside.
 */
#include "core/adv_wait.h"

#include "core/adv_script.h"
#include "core/adv_thread.h"
#include "graphics/action.h"
#include "platform/kiv/kiv.h"
#include "story/voice.h"
#include "story/text_wait.h"
#include "story/text_window.h"

namespace {

// A script's -1 arrives as this value. It has to be tested apart from the elapsed-time comparison,
// which would treat it as an ordinary limit.
constexpr uint32_t kNoLimit = 0xFFFFFFFFu;
constexpr uint32_t kAdvance = 0x08;
constexpr uint32_t kSceneSkip = 0x20;

// Counts only the bits of ADV_SKIP_MASK; the places that test AdvSkipIsOf directly accept any
// nonzero value.
bool Skipping(ScriptMachine* m) { return (AdvSkipIsOf(m) & ADV_SKIP_MASK) != 0; }

// The tail of a waiting run: the command runs again next frame (at once while skipping).
int Again(ScriptMachine* m) {
    AdvCommandRepeat(m);
    return 1;
}

int End(WaitState& w) {
    w.dwStart = 0;
    w.dwDuration = 0;
    return 1;
}

// A first run after wait_clear cancelled the wait whose arguments were popped already.
bool TakeCleared(WaitState& w) {
    // The flag is consumed here, so one cancelled wait excuses exactly one first run from popping.
    if (!w.bCleared) return false;
    w.bCleared = 0;
    return true;
}

}  // namespace

int AdvCmdWait(ScriptMachine* m) {
    WaitState& w = m->wait;
    m->runner.bStop = 1;
    if (w.dwDuration != 0) {
        // Unsigned subtraction stays right across a wrap of the counter: start 0xFFFFFFF0 and now
        // 0x10 give 32.
        uint32_t elapsed = KivtimeGetTime() - w.dwStart;
        if (w.dwSkippable && AdvSkipIsOf(m)) {
            KivDebugPrintf(10, 0, "wait: isAdvSkipIs %d, %d", int32_t(w.dwDuration),
                           int32_t(w.dwSkippable));
            // Zeroing both values makes the test below hold (0 >= 0) and also gets past the
            // kNoLimit check, so an endless wait ends as well.
            w.dwDuration = 0;
            elapsed = 0;
        }
        if (ScriptContext.load() == ADV_CONTEXT_MAIN && ClickLatch.bArmed && m->dwAutoSwitch &&
            AdvVoicePlaysMuted(m)) {
            w.dwDuration = 0;
            elapsed = 0;
        }
        if (w.dwDuration != kNoLimit && elapsed >= w.dwDuration) {
            KivDebugPrintf(10, 0, "wait: is over %d, %d", int32_t(w.dwDuration),
                           int32_t(w.dwSkippable));
            return End(w);
        }
        return Again(m);
    }
    if (TakeCleared(w)) {
        KivDebugPrintf(10, 0, "wait is clear %d, %d", 0, int32_t(w.dwSkippable));
        return 1;
    }
    w.dwDuration = AdvScriptPopArg(m);
    w.dwSkippable = AdvScriptPopArg(m);
    // The refusal comes after both pops, so the argument stack is left as a normal wait leaves it.
    if (AdvThreadIsRunning(m)) {
        KivDebugPrintf(0, 0, "** error wait method from thread call %d, %d",
                       int32_t(w.dwDuration), int32_t(w.dwSkippable));
        w.dwDuration = 0;
        w.dwSkippable = 0;
        return 1;
    }
    // A stored 0 would read as no wait running, and the next run would pop arguments again; 1 ms
    // is the shortest wait.
    if (w.dwDuration == 0) w.dwDuration = 1;
    KivDebugPrintf(10, 0, "wait %d, %d", int32_t(w.dwDuration), int32_t(w.dwSkippable));
    w.dwStart = KivtimeGetTime();
    if (Skipping(m)) w.dwDuration = 0;
    return Again(m);
}

int AdvCmdWaitClick(ScriptMachine* m) {
    WaitState& w = m->wait;
    TextWindow& t = m->textWindow;
    m->runner.bStop = 1;
    if (AdvSkipIsOf(m) & kSceneSkip) ActionClearReserved(m);
    // Has to be sampled before the two resets that follow, which drop the state of the click being
    // handled.
    const bool advanceNow = (AdvSkipIsOf(m) & kAdvance) && (bClickThrough || AdvNoWaitEndIs());
    AdvClickLatchReset();
    AdvNoWaitEndClear();
    if (w.dwDuration != 0) {
        // Any skip bit makes elapsed equal to the limit, so the comparison below ends the wait at
        // once.
        const uint32_t elapsed = AdvSkipIsOf(m) ? w.dwDuration : KivtimeGetTime() - w.dwStart;
        if (elapsed >= w.dwDuration) return End(w);
        if (Skipping(m)) return 1;
        return Again(m);
    }
    if (TakeCleared(w)) return 1;
    uint32_t duration = AdvScriptPopArg(m);
    KivDebugPrintf(10, 0, "wait_click %d", int32_t(duration));
    if (duration == kNoLimit) {
        // With line flags already set, only the no-wait bit is dropped and the window goes on
        // waiting; otherwise a new click wait begins.
        if (t.dwLineFlags != 0)
            t.dwLineFlags &= ~uint32_t(ADV_LINE_NO_WAIT);
        else
            AdvTextClickWaitBegin(m);
        // The advance has already come, so the window's wait is wiped and no script point is
        // pushed: the script is not held.
        if (advanceNow) {
            t.dwLineFlags = 0;
            t.dwMinWaitStart = KivtimeGetTime();
            t.dwMinWait = 0;
            End(w);
            KivDebugPrintf(0, 0, "*text wait done after");
            AdvClickLatchReset();
            ActionClearReserved(m);
            AdvTipsCallEnd(m);
            return 1;
        }
        AdvScriptPointPush(m);
        w.dwDuration = 0;
        return 1;
    }
    if (duration == 0) duration = 1;
    w.dwStart = KivtimeGetTime();
    AdvTextClickWaitBegin(m);
    AdvScriptPointPush(m);
    // The window times the wait from here on; End then clears the command's own record, so this
    // command does not repeat.
    t.dwLineFlags |= ADV_LINE_TIMED_WAIT;
    t.dwMinWaitStart = KivtimeGetTime();
    t.dwMinWait = duration;
    return End(w);
}

int AdvCmdWaitClickNoAnim(ScriptMachine* m) {
    WaitState& w = m->wait;
    m->runner.bStop = 1;
    if (AdvSkipIsOf(m) & kSceneSkip) ActionClearReserved(m);
    AdvClickLatchReset();
    if (w.dwDuration != 0) {
        const uint32_t elapsed = KivtimeGetTime() - w.dwStart;
        if (AdvSkipIsOf(m) || m->textWindow.bForceNext) return End(w);
        // An endless wait in auto mode lasts until the voice is no longer playing.
        if (w.dwDuration == kNoLimit && m->dwAutoSwitch && !AdvVoiceIsPlay(m)) return End(w);
        if (w.dwDuration != kNoLimit && elapsed >= w.dwDuration) return End(w);
        return Again(m);
    }
    if (TakeCleared(w)) return 1;
    w.dwDuration = AdvScriptPopArg(m);
    if (w.dwDuration == 0) w.dwDuration = 1;
    KivDebugPrintf(10, 0, "wait_click_no_anim %d", int32_t(w.dwDuration));
    w.dwStart = KivtimeGetTime();
    if (Skipping(m)) w.dwDuration = 0;
    return Again(m);
}

int AdvCmdWaitSyncBegin(ScriptMachine* m) {
    m->wait.dwSyncStart = KivtimeGetTime();
    m->wait.dwSyncDuration = 0;
    KivDebugPrintf(10, 0, "wait_sync_begin");
    return 1;
}

int AdvCmdWaitSync(ScriptMachine* m) {
    WaitState& w = m->wait;
    if (w.dwSyncDuration != 0) {
        // Time counts from wait_sync_begin, not from this command, and the start is kept
        // afterwards. With a start at 1000, wait_sync 500 followed by wait_sync 800 are due at
        // 1500 and 1800.
        const uint32_t elapsed = KivtimeGetTime() - w.dwSyncStart;
        if (elapsed >= w.dwSyncDuration) {
            w.dwSyncDuration = 0;
            KivDebugPrintf(10, 0, "wait_sync_release %d", int32_t(elapsed));
        }
    } else {
        // The interrupted wait_sync's argument went with its first run.
        if (TakeCleared(w)) return 1;
        w.dwSyncDuration = AdvScriptPopArg(m);
        if (Skipping(m)) {
            w.dwSyncDuration = 0;
            KivDebugPrintf(10, 0, "wait_sync skip");
        } else {
            KivDebugPrintf(10, 0, "wait_sync %d", int32_t(w.dwSyncDuration));
        }
    }
    // bStop is set only while waiting, so a finished or skipped wait_sync lets the script run on
    // in the same frame.
    if (w.dwSyncDuration == 0) return 1;
    AdvCommandRepeat(m);
    m->runner.bStop = 1;
    return 1;
}

int AdvCmdWaitSyncEnd(ScriptMachine* m) {
    m->wait.dwSyncStart = 0;
    m->wait.dwSyncDuration = 0;
    KivDebugPrintf(10, 0, "wait_sync_end");
    return 1;
}

int AdvCmdWaitFrame(ScriptMachine* m) {
    m->runner.bStop = 1;
    return 1;
}

int AdvCmdWaitClear(ScriptMachine* m) {
    WaitState& w = m->wait;
    // A running wait_sync is cancelled too: its re-run would otherwise pop as a first run.
    w.bCleared = (w.dwDuration != 0 || w.dwSyncDuration != 0) ? 1 : 0;
    w.dwDuration = 0;
    w.dwSyncDuration = 0;
    w.dwSyncStart = 0;
    w.dwPushedMark = 0;
    AdvScriptPointsClear(m);
    KivDebugPrintf(10, 0, "wait_clear");
    return 1;
}

int AdvCmdWaitSyncGetTime(ScriptMachine* m) {
    const int32_t t = int32_t(KivtimeGetTime() - m->wait.dwSyncStart);
    AdvScriptSetResult(m, t);
    KivDebugPrintf(10, 0, "[%d] wait_sync_get_time", t);
    return 1;
}

int AdvCmdWaitTimePush(ScriptMachine* m) {
    WaitState& w = m->wait;
    w.dwPushedMark = w.dwDuration;
    w.dwPushedStart = w.dwStart;
    w.dwPushedDuration = w.dwDuration;
    // With no limit and no cleared flag, a wait started by the interrupting code takes its normal
    // first run. There is one saved level: a second push overwrites it.
    w.dwDuration = 0;
    w.bCleared = 0;
    KivDebugPrintf(10, 0, "wait_time_push");
    return 1;
}

int AdvCmdWaitTimePop(ScriptMachine* m) {
    WaitState& w = m->wait;
    // The start is restored unshifted, so time between push and pop counts: a 1000 ms wait begun
    // at 5000, pushed at 5400 and popped at 5900 has 100 ms left.
    w.dwStart = w.dwPushedStart;
    w.dwDuration = w.dwPushedDuration;
    w.dwPushedMark = 0;
    KivDebugPrintf(10, 0, "wait_time_pop");
    return 1;
}

int AdvCmdWaitGetTime(ScriptMachine* m) {
    // This is the limit, not the time left: 0 when no wait runs, -1 for an endless one.
    const int32_t d = int32_t(m->wait.dwDuration);
    AdvScriptSetResult(m, d);
    KivDebugPrintf(10, 0, "[%d] wait_get_time", d);
    return 1;
}

int AdvCmdWaitIsClear(ScriptMachine* m) {
    // Reading does not consume the flag; only the next first run does.
    const int32_t c = int32_t(m->wait.bCleared);
    AdvScriptSetResult(m, c);
    KivDebugPrintf(10, 0, "[%d] wait_is_clear", c);
    return 1;
}
