// The message window commands of group 0x02 that set the window up, show and hide it, give it
// its images and name colours, and set the reveal and the settings screen's sample text. A command
// on a window that text_init has not set up logs "text initialize error : %s" with its name and
// fails, unless its entry says otherwise.
#pragma once

#include "core/script_machine.h"

int AdvCmdTextInit(ScriptMachine* machine);                 // 0x020000 text_init
int AdvCmdTextSetIcon(ScriptMachine* machine);              // 0x020001 text_set_icon
int AdvCmdTextHide(ScriptMachine* machine);                 // 0x020003 text_hide
int AdvCmdTextShow(ScriptMachine* machine);                 // 0x020004 text_show
int AdvCmdTextSetBtn(ScriptMachine* machine);               // 0x020005 text_set_btn
int AdvCmdTextUninit(ScriptMachine* machine);               // 0x020006 text_uninit
int AdvCmdTextSetRect(ScriptMachine* machine);              // 0x020007 text_set_rect
int AdvCmdTextSetSpeed(ScriptMachine* machine);             // 0x020009 text_set_speed
int AdvCmdTextGetTime(ScriptMachine* machine);              // 0x02000A text_get_time
int AdvCmdTextWindowSetAlpha(ScriptMachine* machine);       // 0x02000B text_window_set_alpha
int AdvCmdTextSetIconAnimationTime(ScriptMachine* machine); // 0x02000E text_set_icon_animation_time
int AdvCmdIsTextVisible(ScriptMachine* machine);            // 0x020015 is_text_visible
int AdvCmdTextSetBase(ScriptMachine* machine);              // 0x020016 text_set_base
int AdvCmdTextTimeCheckStart(ScriptMachine* machine);       // 0x020019 text_time_check_start
int AdvCmdTextTimeCheckFree(ScriptMachine* machine);        // 0x02001A text_time_check_free
int AdvCmdTextTimeCheckReset(ScriptMachine* machine);       // 0x02001B text_time_check_reset
int AdvCmdTextSetColor(ScriptMachine* machine);             // 0x02001C text_set_color
int AdvCmdTextRedraw(ScriptMachine* machine);               // 0x02001D text_redraw
int AdvCmdSetTextMode(ScriptMachine* machine);              // 0x02001E set_text_mode
int AdvCmdTextInitVisualNovelMode(ScriptMachine* machine);  // 0x02001F text_init_visualnovelmode
int AdvCmdTextSetIconMode(ScriptMachine* machine);          // 0x020020 text_set_icon_mode
int AdvCmdTextVnBr(ScriptMachine* machine);                 // 0x020021 text_vn_br
int AdvCmdTextAnimationSetMode(ScriptMachine* machine);     // 0x02002F text_animation_set_mode
int AdvCmdTextSetPaintColor(ScriptMachine* machine);        // 0x020031 text_set_paint_color
int AdvCmdTextSetLineInterval(ScriptMachine* machine);      // 0x020032 text_set_line_interval
int AdvCmdTextSetSpriteFormat(ScriptMachine* machine);      // 0x020033 text_set_sprite_format
int AdvCmdTextSetExternal(ScriptMachine* machine);          // 0x020037 text_set_external
int AdvCmdTextSetClickThrough(ScriptMachine* machine);      // 0x02003A text_set_click_through
int AdvCmdTextGetClickThrough(ScriptMachine* machine);      // 0x02003B text_get_click_through
