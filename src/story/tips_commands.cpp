/*
 * Gives scripts access to the tips words that the text drawing records in m->tips, and to the read
 * state of text. tips_init zeroes the whole block, while tips_reset and tips_stop set the two
 * flags bWordInLine and bEndPending to opposite values. The query commands then read recorded
 * entries by index, with dwCount as the index of the next one. The last three handlers do not use
 * the block: they deal with the read state of texts and of the current line.
 */
#include "story/tips_commands.h"

#include <cstring>

#include "core/adv_script.h"
#include "core/adv_string.h"
#include "core/adv_tables.h"
#include "platform/kiv/kiv.h"
#include "story/text_wait.h"

namespace {

// A label number as a code offset; label 0 and a label beyond "Point.dat" give none.
uint32_t LabelOffset(const ScriptMachine* m, uint32_t label) {
    uint32_t value = 0;
    return label && AdvLabelValue(m, label, &value) ? value : 0;
}

// The entry an index operand names, or null (logged) for one outside the block.
TipsWordEntry* EntryAt(ScriptMachine* m, uint32_t index, const char* command) {
    // The limit is the size of the block, not dwCount, so an index past the recorded words is
    // accepted and reads whatever that entry holds.
    if (index < ADV_TIPS_WORDS) return &m->tips.entry[index];
    KivDebugPrintf(0, 0, "%s : invalid param %d", command, int32_t(index));
    return nullptr;
}

// What font size and line advance report: the size plus a margin for the outline the current
// font effect draws.
int32_t WithEffect(int32_t value) {
    // With a size of 24, effect 0 reports 24, effects 1 and 2 report 26 and effect 3 reports 28.
    // An effect outside 0 to 3 reports 0, not the plain size.
    switch (KivFontGetEffect()) {
        case 0: return value;
        case 1:
        case 2: return value + 2;
        case 3: return value + 4;
        default: return 0;
    }
}

}  // namespace

int AdvCmdTipsSetLabel(ScriptMachine* m) {
    const uint32_t first = AdvScriptPopArg(m);
    const uint32_t second = AdvScriptPopArg(m);
    TipsBlock& t = m->tips;
    // Labels are resolved now and the block keeps code offsets, with 0 for none. All entries are
    // cleared as well, but dwCount stays as it is.
    t.dwLabel1 = LabelOffset(m, first);
    t.dwLabel2 = LabelOffset(m, second);
    std::memset(t.entry, 0, sizeof t.entry);
    return 1;
}

int AdvCmdTipsGetNum(ScriptMachine* m) {
    const uint32_t count = m->tips.dwCount;
    // Gives the index of the last recorded word, not a count: dwCount 3 reports 2. Both 0 and 1
    // report 0, so this result does not tell an empty block from one word.
    AdvScriptSetResult(m, count ? int32_t(count - 1) : 0);
    return 1;
}

int AdvCmdTipsGetStr(ScriptMachine* m) {
    const uint32_t index = AdvScriptPopArg(m);
    const int32_t slot = AdvStringRefSlotIndex(AdvScriptPopArg(m));
    const uint32_t which = AdvScriptPopArg(m);
    // Set first so that every refusal below reports 0; success replaces it with the entry's
    // number, which is -1 for a tag without digits.
    AdvScriptSetResult(m, 0);
    if (which >= 3) {
        KivDebugPrintf(0, 0, "tips_get_str : [%d]バッファ指定ミス", int32_t(which));
        return 0;
    }
    if (slot < 0) {
        KivDebugPrintf(0, 0, "tips_get_str : string型以外の型を指定しました。");
        return 0;
    }
    const TipsWordEntry* e = EntryAt(m, index, "tips_get_str");
    if (!e) return 0;
    const char* text = which == 0 ? e->szWord : which == 1 ? e->szPart1 : e->szPart2;
    // The copy is bounded by the size of the script's string slot, which is the destination.
    AdvStrCopy(AdvScriptGetSlot(m, uint32_t(slot)), ADV_STRING_SLOT_BYTES, text);
    KivDebugPrintf(10, 0, "tips_get_str %s", text);
    AdvScriptSetResult(m, e->nId);
    return 1;
}

int AdvCmdTipsGetParam(ScriptMachine* m) {
    const uint32_t index = AdvScriptPopArg(m);
    const uint32_t which = AdvScriptPopArg(m);
    KivDebugPrintf(10, 0, "tips_get_param %d %d", int32_t(index), int32_t(which));
    const TipsWordEntry* e = EntryAt(m, index, "tips_get_param");
    if (!e) {
        AdvScriptSetResult(m, 0);
        return 0;
    }
    const TextWindow& w = m->textWindow;
    int32_t value = 0;
    // Values 0 to 11 describe the chosen entry, 12 to 17 the message window. The index must be
    // valid even for the window values, and an unknown selector reports 0 with success.
    switch (which) {
        case 0: value = e->nId; break;
        case 1: value = e->nStartX; break;
        case 2: value = e->nStartY; break;
        case 3: value = e->nEndX1; break;
        case 4: value = e->nBottom1; break;
        case 5: value = e->nStartX2; break;
        case 6: value = e->nTop2; break;
        case 7: value = e->nEndX2; break;
        case 8: value = e->nBottom2; break;
        case 9: value = e->bTwoLines ? 1 : 0; break;
        case 10: value = WithEffect(e->nFontSize); break;
        case 11: value = WithEffect(e->nLineAdvance); break;
        case 12: value = w.nFontSize; break;
        case 13: value = w.nTextX; break;
        case 14: value = w.nTextY; break;
        case 15: value = w.nNameX; break;
        case 16: value = w.nNameY; break;
        case 17: value = w.nRubySize; break;
        default: break;
    }
    AdvScriptSetResult(m, value);
    return 1;
}

int AdvCmdTipsReset(ScriptMachine* m) {
    TipsBlock& t = m->tips;
    // Only the entry at dwCount and entry 0 are cleared; the others keep their old words. This has
    // to run before dwCount is zeroed. The bound guards the array access.
    if (t.dwCount < ADV_TIPS_WORDS) t.entry[t.dwCount] = TipsWordEntry();
    t.entry[0] = TipsWordEntry();
    t.dwCount = 0;
    t.bWordInLine = 1;
    t.bEndPending = 0;
    KivDebugPrintf(10, 0, "tips_reset %d", int32_t(t.dwCount));
    return 1;
}

int AdvCmdTipsSearch(ScriptMachine* m) {
    const int32_t slot = AdvStringRefSlotIndex(AdvScriptPopArg(m));
    if (slot < 0) {
        KivDebugPrintf(0, 0, "tips_search : string型以外の型を指定しました。");
        // A wrong operand type reports -1, the same as a word not found, and the command still
        // succeeds.
        AdvScriptSetResult(m, -1);
        return 1;
    }
    const char* word = AdvScriptGetSlot(m, uint32_t(slot));
    const TipsBlock& t = m->tips;
    int32_t found = -1;
    for (uint32_t i = 0; i < t.dwCount && i < ADV_TIPS_WORDS; ++i)
        if (std::strcmp(t.entry[i].szWord, word) == 0) found = int32_t(i);
    KivDebugPrintf(10, 0, "tips_search [%s] %d", word, found);
    AdvScriptSetResult(m, found);
    return 1;
}

int AdvCmdTipsSetColor(ScriptMachine* m) {
    const uint32_t color1 = AdvScriptPopArg(m);
    const uint32_t color2 = AdvScriptPopArg(m);
    TipsBlock& t = m->tips;
    // A first colour of 0xFFFFFFFF switches the colouring off and leaves the stored colours
    // untouched; the second operand is popped in either case.
    if (color1 != 0xFFFFFFFFu) {
        t.dwColor1 = color1;
        t.dwColor2 = color2;
        t.bColouring = 1;
    } else {
        t.bColouring = 0;
    }
    KivDebugPrintf(10, 0, "tips_set_color [%d] [%x][%x]", int32_t(t.bColouring), color1, color2);
    return 1;
}

int AdvCmdTipsStop(ScriptMachine* m) {
    TipsBlock& t = m->tips;
    t.bWordInLine = 0;
    t.bEndPending = 1;
    KivDebugPrintf(10, 0, "tips_stop %d", int32_t(t.dwCount));
    return 1;
}

int AdvCmdTipsGetFlag(ScriptMachine* m) {
    KivDebugPrintf(10, 0, "[%d]tips_get_flag", int32_t(m->tips.bPause));
    AdvScriptSetResult(m, m->tips.bPause);
    return 1;
}

int AdvCmdTipsInit(ScriptMachine* m) {
    std::memset(&m->tips, 0, sizeof m->tips);
    KivDebugPrintf(10, 0, "tips_init");
    return 1;
}

int AdvCmdTipsPause(ScriptMachine* m) {
    TipsBlock& t = m->tips;
    const uint8_t old = t.bPause;
    // Each call flips the flag and returns its former state, so two calls restore it.
    // tips_get_flag reads it without changing it.
    t.bPause = old ? 0 : 1;
    KivDebugPrintf(10, 0, "[%d]tips_pause", int32_t(old));
    AdvScriptSetResult(m, old);
    return 1;
}

int AdvCmdIsTextRead(ScriptMachine* m) {
    AdvScriptSetResult(m, AdvTextIsRead(m, AdvScriptPopArg(m)));
    return 1;
}

int AdvCmdTextSetRead(ScriptMachine* m) {
    AdvTextSetRead(m, AdvScriptPopArg(m));
    return 1;
}

int AdvCmdTextSetLineRead(ScriptMachine* m) {
    const uint32_t value = AdvScriptPopArg(m);
    // Returns the old flag and stores the operand as given, so a script can override the current
    // line's read state and restore it afterwards.
    AdvScriptSetResult(m, int32_t(m->textWindow.bRead));
    m->textWindow.bRead = value;
    return 1;
}
