#include "story/select.h"

#include <cstring>

#include "core/adv_bytes.h"
#include "core/adv_script.h"
#include "core/adv_startup.h"
#include "core/adv_string.h"
#include "core/adv_tables.h"
#include "core/adv_thread.h"
#include "graphics/button.h"
#include "graphics/graphic_load.h"
#include "platform/kiv/kiv.h"
#include "save/save_buffer.h"
#include "save/save_file.h"
#include "save/snapshot.h"
#include "story/select_types.h"
#include "story/text_window.h"

namespace {

enum : uint32_t {
    CODE_SELECT = 0x060002,
    CODE_END_SELECT = 0x060003,
    CALL_WORD = 0x010000 | ADV_OP_CALL,
    CALL_BYTES = 12,  // call, code, result
    BACK_PRIORITY = 4871,  // above the layer priority base
    HALF_ALPHA_TEXT = 0x7FFFFFFF,
    WHITE = 0xFFFFFFFF,
};

// The key triggers that a waiting choice turns off, so that their keys cannot leave it.
constexpr uint32_t kHeldTriggers[] = {3, 17, 18};

void TriggersEnable(ScriptMachine* m, uint32_t enable) {
    for (uint32_t t : kHeldTriggers) m->systemButtons[t].bEnable = enable;
}

int32_t Count(const SelectBlock& s) {
    constexpr int32_t kMax = ADV_SELECT_OPTIONS;
    return s.nCount < 0 ? 0 : s.nCount > kMax ? kMax : s.nCount;
}

// Releases the sprites of every slot (those of a run that failed half-way included); no option
// is left.
void ReleaseOptions(ScriptMachine* m) {
    SelectBlock& s = m->select;
    const KivHandle renderer = KivRenderGetActive();
    KivSpriteReleaseArray(renderer, s.hBack, ADV_SELECT_OPTIONS);
    KivSpriteReleaseArray(renderer, s.hText, ADV_SELECT_OPTIONS);
    s.nCount = 0;
}

// Colours of a shown option: a selectable one as the normal colour with white text, another
// half transparent.
void ColourShown(const SelectBlock& s, int32_t i) {
    if (s.dwFlags[i] & ADV_SELECT_SELECTABLE) {
        KivSpriteSetColor(s.hBack[i], s.dwNormalColor);
        KivSpriteSetColor(s.hText[i], WHITE);
    } else {
        KivSpriteSetColor(s.hBack[i], (s.dwNormalColor & 0x00FFFFFF) | 0x7F000000);
        KivSpriteSetColor(s.hText[i], HALF_ALPHA_TEXT);
    }
}

// A back image loaded by name has no cell step: its rows have no place to show, and moving its
// rectangle by pixels would only shift the picture. The row goes to a back that has rows.
void ShowRow(KivHandle back, int32_t row) {
    KivSpriteInfo info;
    if (KivSpriteGetInfo(back, &info) && (info.nCellStepX || info.nCellStepY))
        KivSpriteRectSetPos(back, 0, row);
}

// A callback as a gosub: it returns to where the script stands now.
void CallBack(ScriptMachine* m, uint32_t offset) {
    AdvDataEntryPush(m, ADV_LIST_RETURN, m->runner.dwPc, ADV_RET_GOSUB);
    m->runner.dwPc = m->runner.dwCodeBase + offset;
}

uint32_t LoadWord(const ScriptMachine* m, uint32_t pc) {
    const uint8_t* p = m->runner.lpCode + pc;
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

bool WordInCode(const ScriptMachine* m, uint32_t pc) {
    return m->runner.lpCode && AdvScriptPcValid(m, pc) && uint64_t(pc) + 4 <= m->runner.dwCodeSize;
}

// Runs the core instructions from pc up to the next `call` and steps over its three words.
// The command's code, or 0 when the code ends first or a word is not a core instruction.
uint32_t RunToCall(ScriptMachine* m) {
    ScriptRunner& r = m->runner;
    for (uint32_t budget = ADV_RUN_BUDGET; budget > 0; --budget) {
        const uint32_t pc = r.dwPc;
        if (!WordInCode(m, pc)) return 0;
        const uint32_t word = LoadWord(m, pc);
        if (word >> 16 != 1) return 0;
        if (word == CALL_WORD) {
            if (!WordInCode(m, pc + 8)) return 0;
            r.dwPc = pc + CALL_BYTES;
            return LoadWord(m, pc + 4);
        }
        m->dwInstructionPc = pc;
        r.dwPc = pc + 4;
        r.dwCurrentWord = word;
        const AdvCommandHandler handler = AdvCoreInstruction(word & 0xFFFF);
        if (!handler || !handler(m))
            KivDebugPrintf(0, 0, "[%d]内部エラー code = [0x%08X]", r.dwPc, word);
    }
    return 0;
}

// One shown entry into slot i; false when its text sprite cannot be made.
bool ShowOption(ScriptMachine* m, int32_t i, const char* backName, uint32_t textRef, int32_t x,
                int32_t y, uint32_t flags, int32_t row) {
    SelectBlock& s = m->select;
    const int32_t priority = m->nLayerPriorityBase + int32_t(BACK_PRIORITY);
    s.hBack[i] = AdvSpriteLoadUnlocked(backName, int32_t(ScreenWidth), int32_t(ScreenHeight), priority);
    s.nRow[i] = row;
    s.dwFlags[i] = flags;
    char text[ADV_SELECT_TEXT_BYTES];
    AdvScriptGetString(text, m, textRef, sizeof text);
    s.hText[i] = KivSpriteCreateText(KivRenderGetActive(), text + 4, priority, -1);
    if (!s.hText[i]) {
        KivDebugPrintf(0, 0, "select CreateText 失敗[%s]", text + 4);
        return false;
    }
    ColourShown(s, i);
    ShowRow(s.hBack[i], row);
    KivSpriteInfo back, face;
    KivSpriteGetInfo(s.hBack[i], &back);
    KivSpriteGetInfo(s.hText[i], &face);
    KivSpriteSetPos(s.hBack[i], float(x), float(y), 0);
    KivSpriteSetPos(s.hText[i], float(x + (back.nWidth >> 1) - (face.nWidth >> 1)),
                    float(y + (back.nHeight >> 1) - (face.nHeight >> 1)), 0);
    KivSpriteViewCtrl(s.hBack[i], 1);
    KivSpriteViewCtrl(s.hText[i], 1);
    AdvStrCopy(s.szText[i], ADV_SELECT_TEXT_BYTES, text + 4);
    KivDebugPrintf(10, 0, "select[%d] %s, %d, %d", i, s.szText[i], x, y);
    return true;
}

// Reads the run in place from pc. The options shown, or -1 when the run is malformed (logged;
// pc stays after the entry that failed).
int32_t ReadRun(ScriptMachine* m) {
    SelectBlock& s = m->select;
    int32_t shown = 0;
    for (uint32_t entries = 0;;) {
        const uint32_t code = RunToCall(m);
        if (code == CODE_END_SELECT) return shown;
        if (code != CODE_SELECT) {
            KivDebugPrintf(0, 0, "[%d]select命令の形式に誤りがあります。", m->runner.dwPc);
            return -1;
        }
        char backName[ADV_FILE_NAME_BYTES];
        AdvScriptGetFileName(backName, m, s.dwBackName, 1);
        const uint32_t textRef = AdvScriptPopArg(m);
        const uint32_t label = AdvScriptPopArg(m);
        const int32_t x = int32_t(AdvScriptPopArg(m));
        const int32_t y = int32_t(AdvScriptPopArg(m));
        const uint32_t flags = AdvScriptPopArg(m);
        const int32_t row = int32_t(AdvScriptPopArg(m));
        // A hidden entry leaves its label in the slot for the next shown one to take.
        s.dwTarget[shown] = AdvButtonLabelOffset(m, label);
        if (flags & ADV_SELECT_SHOWN) {
            if (!ShowOption(m, shown, backName, textRef, x, y, flags, row)) return -1;
            ++shown;
        }
        if (++entries == ADV_SELECT_OPTIONS) {
            KivDebugPrintf(0, 0, "[%d]select命令が多すぎます。", m->runner.dwPc);
            return -1;
        }
    }
}

// The save point of a forced skip that reaches the choice, and the rewind to it, so that the
// choice is put up again without the skip. False when there was nothing to rewind to (save
// points locked): the choice is then put up from here.
bool SkipRewind(ScriptMachine* m, uint32_t at) {
    return AdvSavePointTake(m, at) && AdvSavePointRestore(m);
}

// Steps a to h of a take of option i.
void Take(ScriptMachine* m, int32_t i) {
    SelectBlock& s = m->select;
    m->runner.dwPc = m->runner.dwCodeBase + s.dwTarget[i];
    ReleaseOptions(m);
    AdvButtonForceNextClear(m);
    if (AdvSkipIsOf(m) == 0) AdvButtonBlock(m, ADV_BUTTON_CLICK_INVALID_MS);
    TriggersEnable(m, 1);
    KivInputClear();
    AdvStatePack(&m->save);
    AdvMessagePost(m, ADV_MESSAGE_SELECT, 1);
    KivDebugPrintf(16, 0, "SELECT[%s]", s.szText[i]);
    AdvHistorySave(m);
}

// The arrow keys move the keyboard cursor and put the pointer on that option's middle.
void MoveCursor(ScriptMachine* m, uint32_t push) {
    SelectBlock& s = m->select;
    if (push & KIV_KEY_UP)
        s.nCursor = s.nCursor - 1 < 0 ? 0 : s.nCursor - 1;
    else
        s.nCursor = s.nCursor + 1 >= Count(s) ? Count(s) - 1 : s.nCursor + 1;
    KivSpriteInfo info;
    KivSpriteGetInfo(s.hBack[s.nCursor], &info);
    KivCursorSetPos(int32_t(info.fX) + info.nWidth / 2, int32_t(info.fY) + info.nHeight / 2);
}

// The pointer over the selectable options: their colours and rows, and a take. The new state.
uint32_t Scan(ScriptMachine* m) {
    SelectBlock& s = m->select;
    const uint32_t advance = AdvButtonAdvanceKeys(m) & KIV_KEY_ADVANCE;
    const int32_t mx = KivInputGetMouseX(), my = KivInputGetMouseY();
    uint32_t state = 0;
    for (int32_t i = 0; i < Count(s); ++i) {
        if (!(s.dwFlags[i] & ADV_SELECT_SELECTABLE)) continue;
        const int32_t base = s.bLock ? 0 : s.nRow[i];
        if (!KivSpriteHit(s.hBack[i], mx, my, 0)) {
            KivSpriteSetColor(s.hBack[i], s.dwNormalColor);
            KivSpriteSetColor(s.hText[i], s.dwNormalColor);
            ShowRow(s.hBack[i], base);
            continue;
        }
        KivSpriteSetColor(s.hBack[i], s.dwHoverColor);
        KivSpriteSetColor(s.hText[i], s.dwHoverColor);
        ShowRow(s.hBack[i], base + 1);
        state = uint32_t(i + 1);
        if (advance) {
            Take(m, i);
            return state | ADV_SELECT_TAKEN;
        }
    }
    return state;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Commands

int AdvCmdSelectInit(ScriptMachine* m) {
    SelectBlock& s = m->select;
    const uint32_t name = AdvScriptPopArg(m);
    const uint32_t normal = AdvScriptPopArg(m);
    const uint32_t hover = AdvScriptPopArg(m);
    const uint32_t third = AdvScriptPopArg(m);
    s.dwBackName = name;
    s.dwNormalColor = normal | 0xFF000000;
    s.dwHoverColor = hover | 0xFF000000;
    s.dwThirdColor = third | 0xFF000000;
    char text[ADV_FILE_NAME_BYTES];
    AdvScriptGetFileName(text, m, name, 1);
    KivDebugPrintf(10, 0, "select_init %s, %X, %X, %X", text, normal, hover, third);
    return 1;
}

int AdvCmdSelectBegin(ScriptMachine* m) {
    SelectBlock& s = m->select;
    ScriptRunner& r = m->runner;
    const uint32_t at = r.dwPc - CALL_BYTES;  // this command: a rewind runs it again
    bool cancelled = false;
    if (m->bHistorySkip) {
        KivDebugPrintf(0, 0, "cancel history skip select\n pont=%x save=%x", m->dwHistoryTarget,
                       m->dwHistoryPoint);
        m->bHistorySkip = 0;
        cancelled = true;
    } else if (m->bSceneSkip) {
        KivEndUpdate(10);
        KivDebugPrintf(10, 0, "cancel scene skip select\n");
        m->bSceneSkip = 0;
        cancelled = true;
    }
    if (cancelled) {
        if (SkipRewind(m, at)) return 1;
    } else {
        AdvSavePointTake(m, at);
    }
    AdvTextWindowView(m, AdvScriptPopArg(m) != 0);
    // What a run left behind (one left by a jump from its wait) goes before the new one.
    ReleaseOptions(m);
    const int32_t shown = ReadRun(m);
    if (shown < 0) {
        ReleaseOptions(m);
        return 1;
    }
    AdvCommandRepeat(m);  // onto the end_select call
    s.nCursor = -1;
    s.nCount = shown;
    s.bVisible = 1;
    s.dwState = 0;
    AdvMessagePost(m, ADV_MESSAGE_SELECT, 0);
    return 1;
}

int AdvCmdSelect(ScriptMachine* m) {
    // Its arguments go with it, so that a stray entry does not hand them to the next command.
    for (int i = 0; i < 6; ++i) AdvScriptPopArg(m);
    KivDebugPrintf(0, 0, "[%d]意味のないselect命令が呼び出されました。", m->runner.dwPc);
    return 0;
}

int AdvCmdEndSelect(ScriptMachine* m) {
    SelectBlock& s = m->select;
    const uint32_t push = KivInputGetKeyPush();
    if (Count(s) == 0) {
        // No choice to wait for: the script goes on.
        KivDebugPrintf(0, 0, "[%d]意味のないend_select命令が呼び出されました。", m->runner.dwPc);
        return 1;
    }
    TriggersEnable(m, 0);
    AdvCommandRepeat(m);
    m->runner.bStop = 1;
    if (!s.bVisible) return 1;
    if (push & (KIV_KEY_UP | KIV_KEY_DOWN)) {
        MoveCursor(m, push);
        return 1;
    }
    const uint32_t state = Scan(m);
    const uint32_t before = s.dwState & 0xFFFF;
    if (state != before) {
        // Each callback returns to the point current when it was pushed: the leave callback,
        // pushed last, runs first and returns into the other.
        if ((state & ADV_SELECT_TAKEN) && s.dwDecide)
            CallBack(m, s.dwDecide);
        else if (state && s.dwHover)
            CallBack(m, s.dwHover);
        if (before && s.dwLeave) CallBack(m, s.dwLeave);
    }
    s.dwState = before << 16 | state;
    return 1;
}

int AdvCmdSelectClear(ScriptMachine* m) {
    SelectBlock& s = m->select;
    const KivHandle renderer = KivRenderGetActive();
    KivSpriteReleaseArray(renderer, s.hBack, uint32_t(Count(s)));
    KivSpriteReleaseArray(renderer, s.hText, uint32_t(Count(s)));
    s.nCount = 0;
    KivDebugPrintf(10, 0, "select_clear");
    return 1;
}

int AdvCmdSelectSetOffset(ScriptMachine* m) {
    const int32_t option = int32_t(AdvScriptPopArg(m));
    const int32_t value = int32_t(AdvScriptPopArg(m));
    KivDebugPrintf(10, 0, "select_set_offset %d, %d", option, value);
    if (option < 0 || option >= int32_t(ADV_SELECT_OPTIONS)) {
        KivDebugPrintf(0, 0, "[%d]select_set_offset : invalid option %d", m->runner.dwPc, option);
        return 1;
    }
    m->select.nRow[option] = int32_t(uint32_t(value) * 3);
    return 1;
}

int AdvCmdSelectSetProcess(ScriptMachine* m) {
    SelectBlock& s = m->select;
    const uint32_t hover = AdvScriptPopArg(m);
    const uint32_t leave = AdvScriptPopArg(m);
    const uint32_t decide = AdvScriptPopArg(m);
    s.dwHover = AdvButtonLabelOffset(m, hover);
    s.dwLeave = AdvButtonLabelOffset(m, leave);
    s.dwDecide = AdvButtonLabelOffset(m, decide);
    KivDebugPrintf(10, 0, "select_set_process %d, %d, %d", int32_t(hover), int32_t(leave),
                   int32_t(decide));
    return 1;
}

int AdvCmdSelectLock(ScriptMachine* m) {
    const uint32_t flag = AdvScriptPopArg(m);
    m->select.bLock = flag;
    KivDebugPrintf(10, 0, "select_lock %d", int32_t(flag));
    return 1;
}

int AdvCmdGetSelectOnKey(ScriptMachine* m) {
    const int32_t key = int32_t(m->select.dwState & 0xFF) - 1;
    AdvScriptSetResult(m, key);
    KivDebugPrintf(10, 0, "[%d]get_select_on_key", key);
    return 1;
}

int AdvCmdGetSelectPullKey(ScriptMachine* m) {
    const int32_t key = int32_t(m->select.dwState >> 16 & 0xFF) - 1;
    AdvScriptSetResult(m, key);
    KivDebugPrintf(10, 0, "[%d]get_select_pull_key", key);
    return 1;
}

int AdvCmdGetSelectPushKey(ScriptMachine* m) {
    const uint32_t state = m->select.dwState;
    const int32_t key = (state & ADV_SELECT_TAKEN) ? int32_t(state & 0xFF) - 1 : -1;
    AdvScriptSetResult(m, key);
    KivDebugPrintf(10, 0, "[%d]get_select_push_key", key);
    return 1;
}

// ---------------------------------------------------------------------------------------------

void AdvSelectView(ScriptMachine* m, int show) {
    SelectBlock& s = m->select;
    s.bVisible = show ? 1 : 0;
    for (int32_t i = 0; i < Count(s); ++i) {
        if (show) {
            ColourShown(s, i);
        } else {
            KivSpriteSetColor(s.hBack[i], 0);
            KivSpriteSetColor(s.hText[i], 0);
        }
    }
}

void AdvSelectRelease(ScriptMachine* m) {
    ReleaseOptions(m);
    m->select = SelectBlock{};
}

// ---------------------------------------------------------------------------------------------
// Snapshot block

void AdvSelectSave(const ScriptMachine& m, ByteWriter& w) {
    const SelectBlock& s = m.select;
    w.U32(s.dwBackName);
    w.U32(s.dwNormalColor);
    w.U32(s.dwHoverColor);
    w.U32(s.dwThirdColor);
    w.U32(s.dwHover);
    w.U32(s.dwLeave);
    w.U32(s.dwDecide);
}

const char* AdvSelectParse(ByteReader& r, SnapshotStage& stage) {
    SelectBlock& s = stage.lpMachine->select;
    s.dwBackName = r.U32();
    s.dwNormalColor = r.U32();
    s.dwHoverColor = r.U32();
    s.dwThirdColor = r.U32();
    s.dwHover = r.U32();
    s.dwLeave = r.U32();
    s.dwDecide = r.U32();
    if (!r.ok()) return nullptr;  // reported as cut short
    // Before any select_init the name is 0; a script may also name the empty value.
    if (s.dwBackName != 0 && s.dwBackName != ADV_STRINGREF_EMPTY &&
        !AdvSnapshotRefValid(stage.lpLive, s.dwBackName))
        return "choice back image";
    for (uint32_t offset : {s.dwHover, s.dwLeave, s.dwDecide})
        if (!AdvSnapshotOffsetValid(stage.lpLive, offset)) return "choice callback";
    return nullptr;
}

void AdvSelectApply(ScriptMachine& m, const SnapshotStage& stage) {
    const SelectBlock& from = stage.lpMachine->select;
    SelectBlock& s = m.select;
    s.dwBackName = from.dwBackName;
    s.dwNormalColor = from.dwNormalColor;
    s.dwHoverColor = from.dwHoverColor;
    s.dwThirdColor = from.dwThirdColor;
    s.dwHover = from.dwHover;
    s.dwLeave = from.dwLeave;
    s.dwDecide = from.dwDecide;
}
