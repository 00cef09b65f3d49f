/*
 * Runs the script commands that write to the debug windows, show a message box, change the window
 * title, and read or move the interpreter's argument depth and frame base. A handler first pops
 * its arguments from the script machine, then acts, and hands any value back through
 * AdvScriptSetResult. Popping comes before any test of debug mode, so the argument stack ends up
 * the same in both modes. Stack values out of range are logged and dropped, and the script goes
 * on.
 */
#include "core/adv_debug_commands.h"

#include <cstring>

#include "core/adv_format.h"
#include "core/adv_script.h"
#include "core/adv_startup.h"
#include "core/adv_string.h"
#include "core/adv_tables.h"
#include "platform/host/host.h"
#include "platform/kiv/kiv.h"
#include "save/save_file.h"
#include "save/snapshot.h"
#include "story/text_layout.h"
#include "utility/system_queries.h"

namespace {

// The text starts at byte 4 of the buffer and ends with a zero: 520 - 4 - 1 leaves 515, and 260 -
// 4 - 1 leaves 255 for the title.
constexpr uint32_t kPrintBytes = 520;   // debug_print, messagebox: 515 bytes of text
constexpr uint32_t kTitleBytes = 260;   // set_window_text: 255 bytes of text
constexpr int kOutputTarget = 16;       // the "output" debug window
constexpr uint32_t kTopMost = 0x40000;
constexpr int32_t kTitleAlone = 1;      // set_window_text mode: the text is the whole title

}  // namespace

// The argument is popped even outside debug mode; returning earlier would leave it on the stack
// for the next command.
int AdvCmdDebugPrint(ScriptMachine* m) {
    const uint32_t ref = AdvScriptPopArg(m);
    if (!KivDebugIs()) return 1;
    char text[kPrintBytes];
    AdvScriptGetString(text, m, ref, sizeof text);
    KivDebugPrintf(kOutputTarget, 0, "%s", text + 4);  // literally: no format expansion
    return 1;
}

int AdvCmdMessagebox(ScriptMachine* m) {
    const uint32_t ref = AdvScriptPopArg(m);
    char text[kPrintBytes];
    AdvScriptGetString(text, m, ref, sizeof text);
    HostMessageBox(text + 4, "messagebox", kTopMost);
    return 1;
}

// Pops the text first, then the mode. Only the title depends on debug mode; the scene start at the
// end happens in every run.
int AdvCmdSetWindowText(ScriptMachine* m) {
    const uint32_t ref = AdvScriptPopArg(m);
    const int32_t mode = int32_t(AdvScriptPopArg(m));
    if (KivDebugIs()) {
        // 524 bytes: an expanded text of up to 259, the 3 of " - " and the final zero leave 261
        // for the product name.
        char title[2 * kTitleBytes + 4];
        // An empty reference gives the product name alone, whatever the mode, and logs no scene
        // line.
        if (ref == ADV_STRINGREF_EMPTY) {
            AdvStrCopy(title, sizeof title, g_szProductName);
        } else {
            char text[kTitleBytes];
            AdvScriptGetString(text, m, ref, sizeof text);
            char expanded[kTitleBytes];
            AdvTextMacroExpand(m, expanded, sizeof expanded, text + 4);
            KivDebugPrintf(kOutputTarget, 0, "-- %s -- / mem_cnt=%d", expanded, KivGetAllocCount());
            KivDebugPrintf(0, 0, "-- %s -- / mem_cnt=%d", expanded, KivGetAllocCount());
            if (mode == kTitleAlone)
                AdvStrCopy(title, sizeof title, expanded);
            else
                AdvFormat(title, sizeof title, "%s - %s", g_szProductName, expanded);
        }
        KivWindowSetTitle(title);
        KivDebugPrintf(10, 0, "set_window_text %s", title);
    }
    // Every run: a scene starts here.
    m->bBeginSkipEnable = 0;
    m->dwBeginSkipBits = 0;
    // The begin-skip fields are cleared before the save point is taken, and the history is saved
    // after it. Keep this order when adding scene-start work.
    AdvSavePointTake(m, m->runner.dwPc);
    AdvHistorySave(m);
    return 1;
}

int AdvCmdDebugOutput(ScriptMachine* m) { return AdvDebugOutputCore(m, 16); }

int AdvCmdSetFileSeenAll(ScriptMachine* m) {
    AdvTaskData* task = AdvTaskOf(m);
    // Sets every bit of the access map. Without a map, or with a size of zero, the command does
    // nothing.
    if (task->lpAccessMap && task->dwAccessMapSize)
        std::memset(task->lpAccessMap, 0xFF, task->dwAccessMapSize);
    return 1;
}

int AdvCmdSetDebugWindowState(ScriptMachine* m) {
    const int32_t state = int32_t(AdvScriptPopArg(m));
    // Read before the change, because the script gets the previous state as its result and can
    // restore it later.
    const int32_t old = KivDebugWindowGetState();
    KivDebugWindowSetState(state);
    AdvScriptSetResult(m, old);
    return 1;
}

int AdvCmdGetDebugWindowState(ScriptMachine* m) {
    AdvScriptSetResult(m, KivDebugWindowGetState());
    return 1;
}

int AdvCmdGetEbp(ScriptMachine* m) {
    AdvScriptSetResult(m, m->nFrameBase);
    return 1;
}

int AdvCmdGetEsp(ScriptMachine* m) {
    AdvScriptSetResult(m, m->nArgDepth);
    return 1;
}

// Its own argument is popped first, so n replaces the depth that remains after that. A depth is a
// count, so ADV_ARG_SLOTS itself, a full stack, is allowed.
int AdvCmdSetEsp(ScriptMachine* m) {
    const int32_t n = int32_t(AdvScriptPopArg(m));
    // The depth must stay inside the stack: another value is logged and changes nothing.
    if (n < 0 || n > int32_t(ADV_ARG_SLOTS)) {
        KivDebugPrintf(0, 0, "[%d]set_esp %d : out of the stack", int32_t(m->dwInstructionPc), n);
        return 1;
    }
    m->nArgDepth = n;
    return 1;
}

int AdvCmdSetEbp(ScriptMachine* m) {
    const int32_t n = int32_t(AdvScriptPopArg(m));
    // The base is an index, not a count, so ADV_FRAME_STACK_WORDS itself is refused, unlike the
    // upper limit in set_esp.
    if (n < 0 || n >= int32_t(ADV_FRAME_STACK_WORDS)) {
        KivDebugPrintf(0, 0, "[%d]set_ebp %d : out of the frame stack", int32_t(m->dwInstructionPc),
                       n);
        return 1;
    }
    m->nFrameBase = n;
    return 1;
}

int AdvCmdDebugBreak(ScriptMachine* m) {
    KivDebugPrintf(10, 0, "-- debug_break --");
    KivDebugPrintf(10, 0, "scrpt point: 0x%X", m->runner.dwPc);
    KivDebugPrintf(10, 0, "stack point: 0x%X (%d / MAX 64)", uint32_t(m->nArgDepth), m->nArgDepth);
    KivDebugPrintf(10, 0, "ebp : 0x%08X (%d)", uint32_t(m->nFrameBase), m->nFrameBase);
    KivDebugPrintf(10, 0, "btn dwInvalidTime=%d", int32_t(m->buttons.dwInvalidTime));
    for (uint32_t i = 0; i < ADV_SYSTEM_BUTTONS; ++i)
        KivDebugPrintf(10, 0, "btn [%d] bInit=%d / bEnable=%d", int32_t(i),
                       int32_t(m->systemButtons[i].bInit), int32_t(m->systemButtons[i].bEnable));
    // Capped so that the loop stays inside dwArg. The top of the stack prints first: depth 3 lists
    // 2, 1, 0, and a depth of zero or less lists nothing.
    const int32_t depth = m->nArgDepth < int32_t(ADV_ARG_SLOTS) ? m->nArgDepth : int32_t(ADV_ARG_SLOTS);
    for (int32_t i = depth - 1; i >= 0; --i)
        KivDebugPrintf(10, 0, "stack -- %d[%d (0x%08X)] --", i, int32_t(m->dwArg[i]), m->dwArg[i]);
    AdvScriptRetStackDump(m);
    KivDebugPrintf(10, 0, "-----------------");
    return 1;
}

int AdvCmdDebugNop(ScriptMachine*) { return 1; }
