#include "story/text_wait.h"

#include "core/adv_script.h"
#include "core/adv_tables.h"
#include "core/adv_thread.h"
#include "graphics/action.h"
#include "platform/kiv/kiv.h"
#include "save/snapshot.h"
#include "story/text_reveal.h"
#include "story/text_window.h"
#include "story/voice.h"

uint32_t bClickThrough;

namespace {

constexpr uint32_t kHoldExtra = 500;  // ms a click wait holds beyond the text in auto mode
constexpr uint32_t kStringPrefix = 4;
constexpr uint32_t kKindBits = 0xFFFF0000u;
enum : uint32_t {
    SKIP_SWITCH = 0x01,
    FORCED = 0x02,
    MODIFIER = 0x04,
    ADVANCE = 0x08,
};

SystemSettings& Settings(ScriptMachine* m) { return AdvTaskOf(m)->settings; }

SpriteNode* CurrentIcon(TextWindow& w) {
    return w.nIcon < ADV_TEXT_ICONS ? w.Icon[w.nIcon].lpNode : nullptr;
}

// Calls a tips label as a subroutine: the script returns here afterwards.
void CallLabel(ScriptMachine* m, uint32_t label) {
    if (!AdvDataEntryPush(m, ADV_LIST_RETURN, m->runner.dwPc, ADV_RET_GOSUB)) return;
    if (!AdvScriptJumpLabel(m, label)) KivMemoryFree(KivListPop(m->hEngineList, ADV_LIST_RETURN));
}

// The read bit of a read index: 1 set, 0 clear, -1 outside the bitmap.
int ReadBit(AdvTaskData* task, uint32_t index) {
    if (!task->lpReadText || index / 8 >= task->dwReadTextSize) return -1;
    return task->lpReadText[index / 8] >> (index % 8) & 1;
}

uint32_t ReadIndexOf(ScriptMachine* m, uint32_t ref) {
    char buffer[kStringPrefix + 1];
    AdvScriptGetString(buffer, m, ref, sizeof buffer);
    return uint32_t(uint8_t(buffer[0])) | uint32_t(uint8_t(buffer[1])) << 8 |
           uint32_t(uint8_t(buffer[2])) << 16 | uint32_t(uint8_t(buffer[3])) << 24;
}

void LineFinish(ScriptMachine* m) {
    AdvTextLineEnd(m);
    AdvClickLatchReset();
    AdvScriptPointPop(m);
    ActionClearReserved(m);
    AdvTipsCallEnd(m);
    KivDebugPrintf(10, 0, "*action_clear_reserve()");
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// The click latch

void AdvClickLatchArm(int armed) {
    if (ScriptContext.load() != ADV_CONTEXT_MAIN) return;
    ClickLatch.bArmed = armed ? 1 : 0;
}

uint32_t AdvClickLatchRead(void) {
    if (ScriptContext.load() != ADV_CONTEXT_MAIN || !ClickLatch.bReport || !ClickLatch.bArmed)
        return 0;
    return ClickLatch.dwBits;
}

void AdvNoWaitEndSet(void) { ClickLatch.bNoWaitEnd[0] = ClickLatch.bNoWaitEnd[1] = 1; }
void AdvNoWaitEndClear(void) { ClickLatch.bNoWaitEnd[0] = ClickLatch.bNoWaitEnd[1] = 0; }
int AdvNoWaitEndIs(void) { return ClickLatch.bNoWaitEnd[0] != 0; }

// ---------------------------------------------------------------------------------------------
// The line

void AdvTextClickWaitBegin(ScriptMachine* m) {
    TextWindow& w = m->textWindow;
    if ((AdvSkipIsOf(m) & ADVANCE) && w.nIcon < ADV_TEXT_ICONS)
        KivAnimationReset(w.Icon[w.nIcon].hAnime);
    if (SpriteNode* icon = CurrentIcon(w)) KivSpriteViewCtrl(icon->hSprite, 1);
    w.bForceNext = 0;
    w.dwLineFlags = (w.dwLineFlags & kKindBits) | ADV_LINE_CLICK_WAIT;
    w.dwDuration = AdvTextPerGlyph(w.nDrawWidth, w.nFontSize, Settings(m).dwAutoSpeed) + kHoldExtra;
    w.dwStartTime = KivtimeGetTime();
}

void AdvTextLineEnd(ScriptMachine* m) {
    TextWindow& w = m->textWindow;
    // Voice cut: the end of an ordinary line ends its voice; lines the script runs past keep it.
    if (!(w.dwLineFlags & (ADV_LINE_NO_WAIT | ADV_LINE_REVEAL_ONLY)) && m->soundSettings.bVoiceCut)
        AdvVoiceChannelRelease(m, -1);
    if (w.nIcon != 1)
        if (SpriteNode* icon = CurrentIcon(w)) KivSpriteViewCtrl(icon->hSprite, 0);
    AdvVoiceCallEnd();
    w.dwLineFlags = 0;
}

int AdvVoicePlaysMuted(ScriptMachine* m) {
    return AdvVoiceIsPlay(m) && !AdvVoiceIsAudible(m) ? 1 : 0;
}

uint32_t AdvTextAutoReady(ScriptMachine* m, uint32_t advance) {
    const TextWindow& w = m->textWindow;
    const bool held = KivtimeGetTime() - w.dwStartTime >= w.dwDuration;
    if (!AdvVoiceIsPlay(m)) return held ? 1 : advance;
    if (ScriptContext.load() == ADV_CONTEXT_MAIN && ClickLatch.bArmed && (AdvSkipIsOf(m) & ADVANCE))
        return 1;
    return held && AdvVoicePlaysMuted(m) ? 1 : advance;
}

void AdvTextLineRead(ScriptMachine* m, uint32_t readIndex) {
    TextWindow& w = m->textWindow;
    AdvTaskData* task = AdvTaskOf(m);
    const int bit = ReadBit(task, readIndex);
    if (bit == 1) {
        w.bRead = 1;
        return;
    }
    if (bit == 0) task->lpReadText[readIndex / 8] |= uint8_t(1u << (readIndex % 8));
    w.bRead = 0;
    if (!task->settings.bSkipUnread && m->bSkipSwitch) {
        w.bForceNext = 0;
        AdvMessagePost(m, 1, 0);  // skip has reached unread text
    }
}

int AdvTextIsRead(ScriptMachine* m, uint32_t ref) {
    return ReadBit(AdvTaskOf(m), ReadIndexOf(m, ref)) == 1;
}

void AdvTextSetRead(ScriptMachine* m, uint32_t ref) {
    AdvTaskData* task = AdvTaskOf(m);
    const uint32_t index = ReadIndexOf(m, ref);
    if (ReadBit(task, index) == 0) task->lpReadText[index / 8] |= uint8_t(1u << (index % 8));
}

int AdvSceneSkipCancel(ScriptMachine* m, int withTime) {
    TextWindow& w = m->textWindow;
    if (!m->bSceneSkip || m->dwSceneSkipTarget != 0 || AdvTextIsRead(m, w.idText)) return 0;
    const int32_t depth = m->nArgDepth;
    if (withTime) AdvScriptPushArg(m, w.dwLineTime);
    AdvScriptPushArg(m, w.idText);
    AdvScriptPushArg(m, w.idName);
    AdvScriptPushArg(m, w.idVoice);
    KivDebugPrintf(10, 0, "cancel scene skip text\n");
    m->bSceneSkip = 0;
    const int taken = AdvSavePointTake(m, m->runner.dwPc - 12);
    if (taken && AdvSavePointRestore(m)) return 1;
    // Nothing to rewind to: the line goes on from here with the skip ended.
    m->nArgDepth = depth;
    return 0;
}

void AdvTipsCallBegin(ScriptMachine* m) {
    TipsBlock& t = m->tips;
    if (t.bPause || !t.bWordInLine || t.dwLabel1 == 0) return;
    CallLabel(m, t.dwLabel1);
    t.bPause = 1;
}

void AdvTipsCallEnd(ScriptMachine* m) {
    TipsBlock& t = m->tips;
    if (t.bEndPending && t.dwLabel2 != 0) CallLabel(m, t.dwLabel2);
    t.bPause = 0;
}

// ---------------------------------------------------------------------------------------------
// The task

void AdvTextTask(ScriptMachine* m) {
    TextWindow& w = m->textWindow;
    if (w.dwLineFlags == 0 || !w.bShow) return;  // a hidden window holds its line
    uint32_t s = AdvSkipIsOf(m);
    AdvVoiceCallEnd();
    const SystemSettings& settings = Settings(m);
    // Skip passes an unread line only with the modifier held, unless the game lets it.
    if (!(s & MODIFIER) && (s & SKIP_SWITCH) && !settings.bSkipUnread && !w.bRead)
        s &= ~uint32_t(SKIP_SWITCH);
    if (w.bForceNext) s |= FORCED;
    const bool autoOn = m->dwAutoSwitch != 0;

    if (w.dwLineFlags & ADV_LINE_REVEALING) {
        if (w.dwLineFlags & ADV_LINE_AT_ONCE)
            s |= SKIP_SWITCH;
        else if (w.dwLineFlags & ADV_LINE_NO_WAIT)
            s = 0;
        if (AdvTextRevealStep(m, s)) {
            if (w.dwLineFlags & ADV_LINE_NO_WAIT) {
                AdvTextLineEnd(m);
                if (!(AdvSkipIsOf(m) & ADVANCE)) AdvNoWaitEndSet();
            } else if (w.dwLineFlags & ADV_LINE_REVEAL_ONLY) {
                AdvTextLineEnd(m);
                AdvScriptPointPop(m);
            } else {
                AdvTextClickWaitBegin(m);
                if (bClickThrough && (AdvSkipIsOf(m) & ADVANCE)) {
                    AdvTipsCallBegin(m);
                    w.dwMinWait = w.dwMinWaitStart = 0;
                    LineFinish(m);
                    return;
                }
            }
        }
        if (w.dwLineFlags & ADV_LINE_NO_WAIT) return;
        AdvTipsCallBegin(m);
        return;
    }
    if (w.dwLineFlags & ADV_LINE_TIMED_WAIT) {
        AdvTipsCallBegin(m);
        const uint32_t r = autoOn ? AdvTextAutoReady(m, s) : s;
        if (r == 0) {
            if (!AdvTextAutoReady(m, s)) return;
            if (w.dwMinWait) {
                const uint32_t e =
                    AdvSkipIsOf(m) ? w.dwMinWait : KivtimeGetTime() - w.dwMinWaitStart;
                if (e < w.dwMinWait) return;
            }
        }
        w.dwMinWait = w.dwMinWaitStart = 0;
        LineFinish(m);
        return;
    }
    if (w.dwLineFlags & ADV_LINE_CLICK_WAIT) {
        AdvTipsCallBegin(m);
        if (autoOn) s = AdvTextAutoReady(m, s);
        if (s == 0) return;
        LineFinish(m);
    }
}
