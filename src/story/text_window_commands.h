// The message window commands of group 0x02 that set the window up, show and hide it and give it
// its images and name colours. A command on a window that text_init has not set up logs
// "text initialize error : %s" with its name and fails, unless its entry says otherwise.
#pragma once

#include "core/script_machine.h"

int AdvCmdTextInit(ScriptMachine* machine);                 // 0x020000 text_init
int AdvCmdTextSetIcon(ScriptMachine* machine);              // 0x020001 text_set_icon
int AdvCmdTextHide(ScriptMachine* machine);                 // 0x020003 text_hide
int AdvCmdTextShow(ScriptMachine* machine);                 // 0x020004 text_show
int AdvCmdTextUninit(ScriptMachine* machine);               // 0x020006 text_uninit
int AdvCmdIsTextVisible(ScriptMachine* machine);            // 0x020015 is_text_visible
int AdvCmdTextSetBase(ScriptMachine* machine);              // 0x020016 text_set_base
int AdvCmdTextSetColor(ScriptMachine* machine);             // 0x02001C text_set_color
int AdvCmdSetTextMode(ScriptMachine* machine);              // 0x02001E set_text_mode
int AdvCmdTextInitVisualNovelMode(ScriptMachine* machine);  // 0x02001F text_init_visualnovelmode
