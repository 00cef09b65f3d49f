// The commands of group 0x0e: the backlog's data (count, clear, a record's fields and snapshot id)
// and the backlog window (layout, building, scrolling, the per-frame highlight and voice replay).
#pragma once

#include "core/script_machine.h"

int AdvCmdHistoryGetCount(ScriptMachine* machine);   // 0x0e0003 history_get_count
int AdvCmdHistoryClear(ScriptMachine* machine);      // 0x0e000b history_clear
int AdvCmdHistoryGetText(ScriptMachine* machine);    // 0x0e0014 history_get_text
int AdvCmdHistoryGetSaveId(ScriptMachine* machine);  // 0x0e0015 history_get_save_id

int AdvCmdHistoryInit(ScriptMachine* machine);           // 0x0e0000 history_init
int AdvCmdHistoryBegin(ScriptMachine* machine);          // 0x0e0001 history_begin
int AdvCmdHistoryEnd(ScriptMachine* machine);            // 0x0e0002 history_end
int AdvCmdHistorySetScroll(ScriptMachine* machine);      // 0x0e0004 history_set_scroll
int AdvCmdHistoryGetHeight(ScriptMachine* machine);      // 0x0e0005 history_get_height
int AdvCmdHistoryUpdate(ScriptMachine* machine);         // 0x0e0006 history_update
int AdvCmdHistoryGetScroll(ScriptMachine* machine);      // 0x0e0007 history_get_scroll
int AdvCmdHistoryGetScrollMax(ScriptMachine* machine);   // 0x0e0008 history_get_scroll_max
int AdvCmdHistoryGetLineCount(ScriptMachine* machine);   // 0x0e0009 history_get_line_count
int AdvCmdHistorySetRect(ScriptMachine* machine);        // 0x0e000a history_set_rect
int AdvCmdHistorySet(ScriptMachine* machine);            // 0x0e000c history_set
int AdvCmdHistorySetFace(ScriptMachine* machine);        // 0x0e000d history_set_face
int AdvCmdHistoryEnableFace(ScriptMachine* machine);     // 0x0e000e history_enable_face
int AdvCmdHistorySetFaceBtn(ScriptMachine* machine);         // 0x0e000f history_set_face_btn
int AdvCmdHistorySetFaceBtnRelease(ScriptMachine* machine);  // 0x0e0010 ..._face_btn_release
int AdvCmdHistorySetFaceCall(ScriptMachine* machine);        // 0x0e0011 history_set_face_call
int AdvCmdHistorySetFaceSound(ScriptMachine* machine);       // 0x0e0012 history_set_face_sound
int AdvCmdHistorySetFaceSoundRelease(ScriptMachine* machine);  // 0x0e0013 ..._sound_release
int AdvCmdHistorySetJumpBtn(ScriptMachine* machine);     // 0x0e0016 history_set_jump_btn
int AdvCmdHistoryClearJumpBtn(ScriptMachine* machine);   // 0x0e0017 history_clear_jump_btn
int AdvCmdHistoryJumpEnable(ScriptMachine* machine);     // 0x0e0018 history_jump_enable
int AdvCmdHistorySetLineImage(ScriptMachine* machine);   // 0x0e0019 history_set_line_image
