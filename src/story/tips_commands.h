// The tips-word commands of group 0x02 (labels and colours of tips lines, the recorded entries,
// recording control) and the three read-flag commands that decide what skip may pass.
#pragma once

#include "core/script_machine.h"

int AdvCmdTipsSetLabel(ScriptMachine* machine);       // 0x020024 tips_set_label
int AdvCmdTipsGetNum(ScriptMachine* machine);         // 0x020025 tips_get_num
int AdvCmdTipsGetStr(ScriptMachine* machine);         // 0x020026 tips_get_str
int AdvCmdTipsGetParam(ScriptMachine* machine);       // 0x020027 tips_get_param
int AdvCmdTipsReset(ScriptMachine* machine);          // 0x020028 tips_reset
int AdvCmdTipsSearch(ScriptMachine* machine);         // 0x020029 tips_search
int AdvCmdTipsSetColor(ScriptMachine* machine);       // 0x02002A tips_set_color
int AdvCmdTipsStop(ScriptMachine* machine);           // 0x02002B tips_stop
int AdvCmdTipsGetFlag(ScriptMachine* machine);        // 0x02002C tips_get_flag
int AdvCmdTipsInit(ScriptMachine* machine);           // 0x02002D tips_init
int AdvCmdTipsPause(ScriptMachine* machine);          // 0x02002E tips_pause
int AdvCmdIsTextRead(ScriptMachine* machine);         // 0x020035 is_text_read
int AdvCmdTextSetRead(ScriptMachine* machine);        // 0x020036 text_set_read
int AdvCmdTextSetLineRead(ScriptMachine* machine);    // 0x020038 text_set_line_read
