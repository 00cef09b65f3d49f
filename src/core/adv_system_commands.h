// Command group 0x09, the system commands that reach the player's settings, KIV's current font,
// the cursor, the keys, the archive set, the user memory and memory stack, the return list and
// the local date. (Skip and auto are the waits' module.)
#pragma once

#include "core/script_machine.h"

// Settings.
int AdvCmdSetWindowMode(ScriptMachine* machine);    // 0x090006 set_window_mode (mode)
int AdvCmdSetEffectEnable(ScriptMachine* machine);  // 0x090008 set_effect_enable (flag)
int AdvCmdGetWindowMode(ScriptMachine* machine);    // 0x090009 get_window_mode
int AdvCmdIsEffectEnable(ScriptMachine* machine);   // 0x09000b is_effect_enable

// Fonts.
int AdvCmdLoadFont(ScriptMachine* machine);       // 0x09000f load_font (name)
int AdvCmdUnloadFont(ScriptMachine* machine);     // 0x090010 unload_font
int AdvCmdSetFontType(ScriptMachine* machine);    // 0x090011 set_font_type (face)
int AdvCmdSetFontColor(ScriptMachine* machine);   // 0x090013 set_font_color (text, effect)
int AdvCmdLoadFontEx(ScriptMachine* machine);     // 0x090014 load_font_ex (name)
int AdvCmdSetFontSize(ScriptMachine* machine);    // 0x09001b set_font_size (size)
int AdvCmdGetFontSize(ScriptMachine* machine);    // 0x09001c get_font_size
int AdvCmdGetFontType(ScriptMachine* machine);    // 0x09001d get_font_type
int AdvCmdSetFontEffect(ScriptMachine* machine);  // 0x09001e set_font_effect (effect)
int AdvCmdGetFontEffect(ScriptMachine* machine);  // 0x09001f get_font_effect
int AdvCmdGetFontColor(ScriptMachine* machine);   // 0x090037 get_font_color (which)

// Cursor and mouse.
int AdvCmdSetHideCursorTime(ScriptMachine* machine);  // 0x090031 set_hide_cursor_time (ms)
int AdvCmdGetHideCursorTime(ScriptMachine* machine);  // 0x090032 get_hide_cursor_time
int AdvCmdSetCursorPos(ScriptMachine* machine);       // 0x09003d set_cursor_pos (x, y)
int AdvCmdGetMousePos(ScriptMachine* machine);        // 0x09000c get_mouse_pos (x index, y index)

// Keys.
int AdvCmdKeyCanncel(ScriptMachine* machine);         // 0x090012 key_canncel (mask, value)
int AdvCmdClearPushKeyTotal(ScriptMachine* machine);  // 0x090019 clear_push_key_total
int AdvCmdGetPushKeyTotal(ScriptMachine* machine);    // 0x09001a get_push_key_total
int AdvCmdGetPullKey(ScriptMachine* machine);         // 0x090020 get_pull_key
int AdvCmdGetOnKey(ScriptMachine* machine);           // 0x090021 get_on_key
int AdvCmdGetPushKey(ScriptMachine* machine);         // 0x090022 get_push_key
int AdvCmdInputClear(ScriptMachine* machine);         // 0x090023 input_clear

int AdvCmdSetCursor(ScriptMachine* machine);    // 0x090030 set_cursor (name, hot x, hot y)
int AdvCmdGetAsyncKey(ScriptMachine* machine);  // 0x090036 get_async_key (virtual-key code)

// The window.
int AdvCmdChangeWindowSize(ScriptMachine* machine);     // 0x090024 change_window_size (w, h)
int AdvCmdChangeAspectMode(ScriptMachine* machine);     // 0x090025 change_aspect_mode (0..3)
int AdvCmdGetAspectMode(ScriptMachine* machine);        // 0x090028 get_aspect_mode
int AdvCmdGetMonitorSize(ScriptMachine* machine);       // 0x090029 get_monitor_size (w, h index)
int AdvCmdGetWindowPos(ScriptMachine* machine);         // 0x09002a get_window_pos (x, y index)
int AdvCmdGetSystemMetrics(ScriptMachine* machine);     // 0x09002b get_system_metrics (index)
int AdvCmdEnableWindowChange(ScriptMachine* machine);   // 0x09002e enable_window_change (flag)
int AdvCmdIsEnableWindowChange(ScriptMachine* machine); // 0x09002f is_enable_window_change

// Display switches kept in the settings.
int AdvCmdAspectPositionEnable(ScriptMachine* machine);    // 0x090026 aspect_position_enable
int AdvCmdIsAspectPositionEnable(ScriptMachine* machine);  // 0x090027 is_aspect_position_enable
int AdvCmdSetAllMosaicThumbnail(ScriptMachine* machine);   // 0x09002d set_allmosaicthumbnail

// Archives, memory, the return list and dates.
int AdvCmdSetSystemPath(ScriptMachine* machine);     // 0x09002c set_system_path (set)
int AdvCmdUserMemoryClear(ScriptMachine* machine);   // 0x09000e usermemory_clear
int AdvCmdPushMemoryStack(ScriptMachine* machine);   // 0x090015 push_memory_stack
int AdvCmdPopMemoryStack(ScriptMachine* machine);    // 0x090016 pop_memory_stack
int AdvCmdLpush(ScriptMachine* machine);             // 0x090017 lpush (label)
int AdvCmdLpop(ScriptMachine* machine);              // 0x090018 lpop (count)
int AdvCmdLsize(ScriptMachine* machine);             // 0x090035 lsize
int AdvCmdGetLocalDate(ScriptMachine* machine);      // 0x09000d get_local_date (y, m, d index)
int AdvCmdGetDate(ScriptMachine* machine);           // 0x090038 get_date
int AdvCmdGetTime(ScriptMachine* machine);           // 0x09003c get_time

// A TempMemory word by absolute index; indices outside the area (-1 among them) store nothing.
void AdvLocalsStore(ScriptMachine* machine, int32_t index, int32_t value);
