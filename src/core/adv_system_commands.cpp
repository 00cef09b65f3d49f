// The system commands of group 0x09 that are one KIV call or one settings field each, and the
// script's own access to its memory stack and return list.
#include "core/adv_system_commands.h"

#include <cstring>

#include "core/adv_format.h"
#include "core/adv_script.h"
#include "core/adv_string.h"
#include "core/adv_system_data.h"
#include "core/adv_tables.h"
#include "platform/host/host.h"
#include "platform/kiv/kiv.h"

namespace {

// Arguments come off in the order the header lists them, one per call, so a command must take
// every argument it declares, in that order, even those a branch leaves unused.
uint32_t Pop(ScriptMachine* m) { return AdvScriptPopArg(m); }
int32_t PopInt(ScriptMachine* m) { return int32_t(AdvScriptPopArg(m)); }

// Returned by reference: a command that writes through it changes the task's own record, which
// AdvSystemDataSave later encodes into system.dat.
SystemSettings& Settings(ScriptMachine* m) { return AdvTaskOf(m)->settings; }

// The font file name of `ref` with `extension` added (always, or only when the name has none).
// The 32-byte name keeps room for a four-byte extension beyond it.
void FontPath(char* path, size_t size, ScriptMachine* m, uint32_t ref, const char* extension,
              bool always) {
    // The dot is looked for only after the last backslash, so a dot in a folder name does not
    // count: "a.b\face" still gets the extension. With `always`, "face.tga" becomes
    // "face.tga.tga", so scripts give that name bare.
    char name[32];
    AdvScriptGetFileName(name, m, ref, 1);
    AdvStrCopy(path, size, name);
    const char* last = std::strrchr(path, '\\');
    const char* dot = std::strrchr(last ? last : path, '.');
    if (always || !dot) AdvStrCat(path, size, extension);
}

// The script's value goes out through AdvScriptSetResult; the 1 is the command's own return and
// says nothing about the value.
int Result(ScriptMachine* m, int32_t value) {
    AdvScriptSetResult(m, value);
    return 1;
}

// A query traced as "[value] name".
int Query(ScriptMachine* m, int32_t value, const char* name) {
    KivDebugPrintf(10, 0, "[%d] %s", value, name);
    return Result(m, value);
}

// A setter of one KIV value traced as "name value".
int Setter(ScriptMachine* m, void (*set)(int32_t), const char* name) {
    // The value is handed on as a signed number with no range test here.
    const int32_t value = PopInt(m);
    set(value);
    KivDebugPrintf(10, 0, "%s %d", name, value);
    return 1;
}

}  // namespace

void AdvLocalsStore(ScriptMachine* m, int32_t index, int32_t value) {
    // An index is tested here once for all the commands with output indices. A script that wants
    // only one of several outputs can pass -1 for the others.
    if (index >= 0 && index < int32_t(ADV_TEMP_MEMORY_WORDS)) m->nTempMemory[index] = value;
}

// ---------------------------------------------------------------------------------------------
// Settings

int AdvCmdSetWindowMode(ScriptMachine* m) {
    // The mode is applied and noted in the settings. The note is provisional: AdvSystemDataSave
    // overwrites it with what KivCheckWindowMode reports before the file is written.
    const uint32_t mode = Pop(m);
    KivWindowChangeMode(mode);
    Settings(m).dwWindowMode = mode;
    return 1;
}

int AdvCmdSetEffectEnable(ScriptMachine* m) {
    // Kept in two places: KIV acts on it now, and the settings copy is what gets saved and handed
    // back to KIV after the next load.
    const uint32_t flag = Pop(m);
    KivEffectEnable(flag);
    Settings(m).bEffect = flag;
    return 1;
}

// Answers from the settings copy, without asking KIV.
int AdvCmdGetWindowMode(ScriptMachine* m) { return Result(m, int32_t(Settings(m).dwWindowMode)); }

// Unlike the window mode, this asks KIV and not the settings copy.
int AdvCmdIsEffectEnable(ScriptMachine* m) { return Result(m, int32_t(KivEffectEnableIs())); }

// ---------------------------------------------------------------------------------------------
// Fonts

int AdvCmdLoadFont(ScriptMachine* m) {
    // 40 bytes are enough: at most 31 name bytes, 4 of extension and the terminator make 36.
    char path[40];
    FontPath(path, sizeof path, m, Pop(m), ".dat", false);
    KivFontLoad(path);
    KivDebugPrintf(10, 0, "load_font %s", path);
    return 1;
}

int AdvCmdUnloadFont(ScriptMachine*) {
    KivFontUnload();
    KivDebugPrintf(10, 0, "unload_font");
    return 1;
}

int AdvCmdLoadFontEx(ScriptMachine* m) {
    char path[40];
    // The extension is added unconditionally here, while load_font adds its own only to a name
    // without one.
    FontPath(path, sizeof path, m, Pop(m), ".tga", true);
    KivExFontUnload();
    KivExFontLoad(path);
    KivDebugPrintf(10, 0, "load_font_ex %s", path);
    return 1;
}

int AdvCmdSetFontType(ScriptMachine* m) { return Setter(m, KivFontSetType, "set_font_type"); }

int AdvCmdGetFontType(ScriptMachine* m) {
    // Only the low 16 bits reach the script: 0x10018 would come back as 24, and -1 as 65535. The
    // size and effect queries cut their values the same way.
    return Query(m, KivFontGetType() & 0xFFFF, "get_font_type");
}

int AdvCmdSetFontSize(ScriptMachine* m) {
    const int32_t size = PopInt(m);
    // Read before the new size is set, because the command's result is the previous size; a script
    // can keep it and restore it later.
    const int32_t before = KivFontGetFontSize() & 0xFFFF;
    KivFontSetFontSize(size);
    KivDebugPrintf(10, 0, "set_font_size %d", size);
    return Result(m, before);
}

int AdvCmdGetFontSize(ScriptMachine* m) {
    return Query(m, KivFontGetFontSize() & 0xFFFF, "get_font_size");
}

int AdvCmdSetFontEffect(ScriptMachine* m) {
    return Setter(m, KivFontSetEffect, "set_font_effect");
}

int AdvCmdGetFontEffect(ScriptMachine* m) {
    return Query(m, KivFontGetEffect() & 0xFFFF, "get_font_effect");
}

int AdvCmdSetFontColor(ScriptMachine* m) {
    // Two statements rather than two pops inside the call: C++ leaves the order of argument
    // evaluation open, and the colours could change places.
    const uint32_t text = Pop(m);
    const uint32_t effect = Pop(m);
    KivFontSetColor(text, effect);
    KivDebugPrintf(10, 0, "set_font_color %d, %d", int32_t(text), int32_t(effect));
    return 1;
}

int AdvCmdGetFontColor(ScriptMachine* m) {
    const uint32_t which = Pop(m);
    // KIV hands out both colours together; `which` 0 picks the text colour and any other value the
    // effect colour.
    uint32_t text = 0, effect = 0;
    KivFontGetColor(&text, &effect);
    const int32_t result = int32_t(which ? effect : text);
    KivDebugPrintf(10, 0, "get_font_color %d", result);
    return Result(m, result);
}

// ---------------------------------------------------------------------------------------------
// Cursor and mouse

int AdvCmdSetHideCursorTime(ScriptMachine* m) {
    const uint32_t ms = Pop(m);
    // Stored as well as applied, since the matching query reads the settings and ApplySettings
    // gives the saved time to KIV after a load.
    Settings(m).dwCursorHideTime = ms;
    KivCursorSetAutoHideTime(ms);
    KivDebugPrintf(10, 0, "set_hide_cursor_time %d", int32_t(ms));
    return 1;
}

int AdvCmdGetHideCursorTime(ScriptMachine* m) {
    const int32_t ms = int32_t(Settings(m).dwCursorHideTime);
    KivDebugPrintf(10, 0, "[%d]get_hide_cursor_time", ms);
    return Result(m, ms);
}

int AdvCmdSetCursorPos(ScriptMachine* m) {
    const int32_t x = PopInt(m);
    const int32_t y = PopInt(m);
    KivCursorSetPos(x, y);
    return 1;
}

int AdvCmdGetMousePos(ScriptMachine* m) {
    // Both outputs are TempMemory indices, not values; they are taken first, x before y, and an
    // index out of range drops just its own coordinate.
    const int32_t xIndex = PopInt(m);
    const int32_t yIndex = PopInt(m);
    AdvLocalsStore(m, xIndex, KivInputGetMouseX());
    AdvLocalsStore(m, yIndex, KivInputGetMouseY());
    return 1;
}

// ---------------------------------------------------------------------------------------------
// Keys

int AdvCmdGetPushKey(ScriptMachine* m) {
    return Query(m, int32_t(KivInputGetKeyPush()), "get_push_key");
}

int AdvCmdGetOnKey(ScriptMachine* m) { return Query(m, int32_t(KivInputGetKeyOn()), "get_on_key"); }

int AdvCmdGetPullKey(ScriptMachine* m) {
    return Query(m, int32_t(KivInputGetKeyPull()), "get_pull_key");
}

// Reading leaves the total as it is; a script starts a new count with clear_push_key_total.
int AdvCmdGetPushKeyTotal(ScriptMachine* m) { return Result(m, int32_t(m->dwKeyPushTotal)); }

int AdvCmdClearPushKeyTotal(ScriptMachine* m) {
    m->dwKeyPushTotal = 0;
    return 1;
}

int AdvCmdInputClear(ScriptMachine* m) {
    KivInputClear();
    KivInputKeyRepeatClear();
    // This flag belongs to the machine's text window, not to KIV, so the two KIV calls above do
    // not reach it.
    m->textWindow.bForceNext = 0;
    KivDebugPrintf(10, 0, "input_clear");
    return 1;
}

int AdvCmdKeyCanncel(ScriptMachine* m) {
    const uint32_t mask = Pop(m);
    const uint32_t value = Pop(m);
    // The pair is kept in the machine besides being passed to KIV, so the script state records
    // which keys are cancelled.
    m->dwKeyCancelMask = mask;
    m->dwKeyCancelValue = value;
    KivInputKeyCancel(mask, value);
    KivDebugPrintf(10, 0, "key_canncel %d", int32_t(mask));
    // An extra trace for bit 3 of the mask, the CTRL key: mask 12 writes it, mask 4 does not.
    if (KivDebugIs() && (mask & 8)) KivDebugPrintf(10, 0, "CTRLキーの制御がキャンセルされました");
    return 1;
}

int AdvCmdSetCursor(ScriptMachine* m) {
    // All three arguments are taken before the empty name is tested; otherwise that branch would
    // leave the hot spot behind for the next command to pop.
    const uint32_t ref = Pop(m);
    const int32_t hotX = PopInt(m);
    const int32_t hotY = PopInt(m);
    if (ref == ADV_STRINGREF_EMPTY) {
        // The empty name selects a cursor by resource number instead of a file, and the hot spot
        // the script gave is not used.
        KivSetCursor(KivResourceName(0x7F00), 1, 0, 0);
        KivDebugPrintf(10, 0, "set_cursor NULL");
        return 1;
    }
    char name[32], path[40];
    AdvScriptGetFileName(name, m, ref, 0);
    // The extension is always added, so the script's name comes without one; 31 bytes plus ".tga"
    // and the terminator fit in `path`.
    AdvFormat(path, sizeof path, "%s.tga", name);
    KivSetCursor(path, 0, hotX, hotY);
    KivDebugPrintf(10, 0, "set_cursor %s, %d, %d", path, hotX, hotY);
    return 1;
}

int AdvCmdGetAsyncKey(ScriptMachine* m) {
    // Only bit 15 of the host's reply counts: 0x8000 gives 1, while 0x0001 alone gives 0.
    const int32_t code = PopInt(m);
    // Straight from the keyboard, not from the frame's input: only while the game has the focus.
    const int32_t down = IsActive() && (HostGetAsyncKeyState(code) & 0x8000) ? 1 : 0;
    // Only a key that is down is traced, so a script polling in a loop does not fill the log while
    // it waits.
    if (down) KivDebugPrintf(10, 0, "[%d] get_async_key %d", down, code);
    return Result(m, down);
}

// ---------------------------------------------------------------------------------------------
// The window

int AdvCmdChangeWindowSize(ScriptMachine* m) {
    const int32_t width = PopInt(m);
    const int32_t height = PopInt(m);
    KivChangeWindowSize(width, height);
    KivDebugPrintf(10, 0, "change_window_size %d, %d", width, height);
    return 1;
}

int AdvCmdChangeAspectMode(ScriptMachine* m) {
    const uint32_t mode = Pop(m);
    // The comparison is unsigned, so a negative argument is refused along with 4 and above. A
    // refused mode is still traced, and the command still returns 1.
    if (mode < 4) KivChangeAspectMode(mode);
    KivDebugPrintf(10, 0, "change_aspect_mode %d", int32_t(mode));
    return 1;
}

int AdvCmdGetAspectMode(ScriptMachine* m) {
    const int32_t mode = int32_t(KivCheckAspectMode());
    KivDebugPrintf(10, 0, "get_aspect_mode %d", mode);
    return Result(m, mode);
}

int AdvCmdEnableWindowChange(ScriptMachine* m) {
    const uint32_t flag = Pop(m);
    KivWindowChangeEnable(flag);
    KivDebugPrintf(10, 0, "enable_window_change %d", int32_t(flag));
    return 1;
}

int AdvCmdIsEnableWindowChange(ScriptMachine* m) {
    const int32_t on = int32_t(KivWindowChangeEnableIs());
    KivDebugPrintf(10, 0, "[%d]is_enable_window_change", on);
    return Result(m, on);
}

int AdvCmdGetWindowPos(ScriptMachine* m) {
    const int32_t xIndex = PopInt(m);
    const int32_t yIndex = PopInt(m);
    int32_t x = 0, y = 0;
    KivWindowGetPos(&x, &y);
    AdvLocalsStore(m, xIndex, x);
    AdvLocalsStore(m, yIndex, y);
    return 1;
}

int AdvCmdGetMonitorSize(ScriptMachine* m) {
    // The monitor is the one under the window's centre: a window at x -800 and 1280 wide is looked
    // up at -160, on a monitor left of the origin. Subtracting the edges gives the size there too,
    // as -1920 to 0 is 1920.
    int32_t x = 0, y = 0, w = 0, h = 0;
    KivWindowGetPos(&x, &y);
    KivGetWindowSize(&w, &h);
    HostMonitor monitor = {};
    HostMonitorFromPoint(x + int32_t(uint32_t(w) / 2), y + int32_t(uint32_t(h) / 2), &monitor);
    const int32_t width = monitor.right - monitor.left, height = monitor.bottom - monitor.top;
    // The pops stand in separate statements to keep their order, width index first.
    AdvLocalsStore(m, PopInt(m), width);
    AdvLocalsStore(m, PopInt(m), height);
    KivDebugPrintf(10, 0, "get_monitor_size %d, %d", width, height);
    return 1;
}

int AdvCmdGetSystemMetrics(ScriptMachine* m) {
    const int32_t index = PopInt(m);
    const int32_t value = HostGetSystemMetrics(index);
    KivDebugPrintf(10, 0, "[%d]get_system_metrics %d", value, index);
    return Result(m, value);
}

// ---------------------------------------------------------------------------------------------
// Display switches

int AdvCmdAspectPositionEnable(ScriptMachine* m) {
    const uint32_t flag = Pop(m);
    // Only the settings change here; no KIV call goes with this switch.
    Settings(m).bAspectPosition = flag;
    KivDebugPrintf(10, 0, "aspect_position_enable %d", int32_t(flag));
    return 1;
}

int AdvCmdIsAspectPositionEnable(ScriptMachine* m) {
    return Result(m, int32_t(Settings(m).bAspectPosition));
}

int AdvCmdSetAllMosaicThumbnail(ScriptMachine* m) {
    const uint32_t flag = Pop(m);
    Settings(m).bAllMosaicThumbnail = flag;
    KivDebugPrintf(10, 0, "set_allmosaicthumbnail %d", int32_t(flag));
    return 1;
}

// ---------------------------------------------------------------------------------------------
// Archives, memory, return list, dates

int AdvCmdSetSystemPath(ScriptMachine* m) {
    const int32_t set = PopInt(m);
    KivDebugPrintf(10, 0, "set_system_path %d", set);
    // The old search locations go first, because AdvArchiveSet only adds to them and the previous
    // set would otherwise still be searched. Its result is passed on, so this command returns 0
    // when the set cannot be read.
    KivSystemPathClear();
    return AdvArchiveSet(set);
}

int AdvCmdUserMemoryClear(ScriptMachine* m) {
    std::memset(m->nUserMemory, 0, sizeof m->nUserMemory);
    return 1;
}

int AdvCmdPushMemoryStack(ScriptMachine* m) {
    // The depth is the number of levels in use and also the index of the next free one, so the
    // highest level allowed here is ADV_MEMORY_STACK_LEVELS - 1. A refused push saves nothing and
    // leaves the depth alone.
    if (m->nMemoryStackDepth < 0 || m->nMemoryStackDepth >= int32_t(ADV_MEMORY_STACK_LEVELS)) {
        KivDebugPrintf(0, 0, "push memory stack over");
        return 1;
    }
    // TempMemory is copied, not cleared: the script goes on with the same values after the push.
    std::memcpy(m->nMemoryStack[m->nMemoryStackDepth], m->nTempMemory, sizeof m->nTempMemory);
    ++m->nMemoryStackDepth;
    return 1;
}

int AdvCmdPopMemoryStack(ScriptMachine* m) {
    if (m->nMemoryStackDepth <= 0 || m->nMemoryStackDepth > int32_t(ADV_MEMORY_STACK_LEVELS)) {
        KivDebugPrintf(0, 0, "pop memory stack none");
        return 1;
    }
    // The depth is lowered before it is used as an index: at depth 3 the latest push is in level
    // 2. `level` is a pointer, so the sizes below must come from nTempMemory.
    int32_t* level = m->nMemoryStack[--m->nMemoryStackDepth];
    std::memcpy(m->nTempMemory, level, sizeof m->nTempMemory);
    std::memset(level, 0, sizeof m->nTempMemory);
    return 1;
}

int AdvCmdLpush(ScriptMachine* m) {
    const uint32_t label = Pop(m);
    uint32_t value = 0;
    if (!AdvLabelValue(m, label, &value)) {
        KivDebugPrintf(0, 0, "[%d]label number out of range %u", int32_t(m->dwInstructionPc), label);
        return 1;
    }
    // Label values count from the start of the code, so the base is added to get a position.
    // Nothing jumps here; the entry just waits on the return list, marked as a gosub's.
    const uint32_t pc = ADV_CODE_BASE + value;
    if (AdvDataEntryPush(m, ADV_LIST_RETURN, pc, ADV_RET_GOSUB)) {
        KivDebugPrintf(10, 0, "lpush %d", int32_t(pc));
    }
    return 1;
}

int AdvCmdLpop(ScriptMachine* m) {
    int32_t count = PopInt(m);
    // A count of 0 means one entry.
    if (count == 0) count = 1;
    m->dwRetFramePairs = uint32_t(count - 1);
    for (int32_t i = 0; i < count; ++i) {
        // A popped entry belongs to this loop, which must free it, and only after its position has
        // been traced. Asking for more entries than the list holds ends the loop at the first
        // empty pop.
        DataEntry* entry = static_cast<DataEntry*>(KivListPop(m->hEngineList, ADV_LIST_RETURN));
        if (!entry) {
            KivDebugPrintf(0, 0, "error : lpop non stack");
            break;
        }
        KivDebugPrintf(10, 0, "lpop [%d]", int32_t(entry->dwPc));
        KivMemoryFree(entry);
    }
    return 1;
}

int AdvCmdLsize(ScriptMachine* m) {
    const int32_t count = int32_t(KivListGetDataCount(m->hEngineList, ADV_LIST_RETURN));
    KivDebugPrintf(10, 0, "[%d]lsize", count);
    return Result(m, count);
}

int AdvCmdGetLocalDate(ScriptMachine* m) {
    // The three indices are taken in the order year, month, day before the clock is read; passing
    // -1 for year and day stores the month alone.
    const int32_t yearIndex = PopInt(m);
    const int32_t monthIndex = PopInt(m);
    const int32_t dayIndex = PopInt(m);
    HostLocalTime now;
    HostGetLocalTime(&now);
    AdvLocalsStore(m, yearIndex, now.wYear);
    AdvLocalsStore(m, monthIndex, now.wMonth);
    AdvLocalsStore(m, dayIndex, now.wDay);
    return 1;
}

int AdvCmdGetDate(ScriptMachine* m) {
    HostLocalTime now;
    HostGetLocalTime(&now);
    // Decimal digits as YYYYMMDD: 5 March 2024 gives (2024 * 100 + 3) * 100 + 5 = 20240305, so
    // dates compare in calendar order as plain numbers.
    return Result(m, (int32_t(now.wYear) * 100 + now.wMonth) * 100 + now.wDay);
}

int AdvCmdGetTime(ScriptMachine* m) {
    HostLocalTime now;
    HostGetLocalTime(&now);
    // Digits as HHMMSSmmm: 23:59:59.999 gives 235959999, which fits 32 bits. Leading zeros vanish,
    // so 00:05:07.010 is 507010.
    return Result(m, ((int32_t(now.wHour) * 100 + now.wMinute) * 100 + now.wSecond) * 1000 +
                         now.wMilliseconds);
}
