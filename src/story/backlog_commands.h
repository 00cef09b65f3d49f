// The commands of group 0x0e: the backlog's data (count, clear, a record's fields and snapshot id)
// and the backlog window (layout, building, scrolling, the per-frame highlight and voice replay).
#pragma once

#include "core/script_machine.h"

int AdvCmdHistoryGetCount(ScriptMachine* machine);   // 0x0e0003 history_get_count
int AdvCmdHistoryClear(ScriptMachine* machine);      // 0x0e000b history_clear
int AdvCmdHistoryGetText(ScriptMachine* machine);    // 0x0e0014 history_get_text
int AdvCmdHistoryGetSaveId(ScriptMachine* machine);  // 0x0e0015 history_get_save_id
