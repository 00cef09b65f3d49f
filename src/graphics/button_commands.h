// The button commands (group 0x08): groups and timing, creating and releasing buttons, their
// look and state, slider knobs and button animations.
#pragma once

#include "core/script_machine.h"

// Makes button (group, id) from the image `name` (its graphic.dat record applied): the slot's old
// button goes, the node is allocated, its sprite loaded and entered in the group's object with
// `option`, and the node takes the sprite's state, or `place` (x, y, display width and height).
// The slot holds the node; its labels are the caller's. `file` gets the file loaded
// (ADV_FILE_NAME_BYTES). The node, or 0 when the image could not be loaded.
SpriteNode* AdvButtonCreate(ScriptMachine* machine, uint32_t group, uint32_t id, const char* name,
                            int32_t option, const int32_t* place, char* file);
// The button of slot (group, id) goes: its entry at once, its node and sprite at once (`now`) or
// the sprite at the next flush. A hovered button stops being hovered; its leave label does not
// run.
void AdvButtonDrop(ScriptMachine* machine, uint32_t group, uint32_t id, bool now);

int AdvCmdBtnInit(ScriptMachine* machine);            // 0x080000 btn_init
int AdvCmdBtnUninit(ScriptMachine* machine);          // 0x080001 btn_uninit
int AdvCmdBtnSet(ScriptMachine* machine);             // 0x080003 btn_set
int AdvCmdBtnHide(ScriptMachine* machine);            // 0x080004 btn_hide
int AdvCmdBtnShow(ScriptMachine* machine);            // 0x080005 btn_show
int AdvCmdBtnSetPos(ScriptMachine* machine);          // 0x080006 btn_set_pos
int AdvCmdBtnSetRect(ScriptMachine* machine);         // 0x080007 btn_set_rect
int AdvCmdBtnRelease(ScriptMachine* machine);         // 0x080008 btn_release
int AdvCmdBtnSlideGet(ScriptMachine* machine);        // 0x080009 btn_slide_get
int AdvCmdBtnSlideSet(ScriptMachine* machine);        // 0x08000A btn_slide_set
int AdvCmdBtnSlideBegin(ScriptMachine* machine);      // 0x08000B btn_slide_begin
int AdvCmdBtnSlideEnd(ScriptMachine* machine);        // 0x08000C btn_slide_end
int AdvCmdBtnSetToggle(ScriptMachine* machine);       // 0x08000D btn_set_toggle
int AdvCmdBtnGetPos(ScriptMachine* machine);          // 0x08000E btn_get_pos
int AdvCmdBtnEnable(ScriptMachine* machine);          // 0x08000F btn_enable
int AdvCmdBtnSetAlpha(ScriptMachine* machine);        // 0x080010 btn_set_alpha
int AdvCmdBtnGetPush(ScriptMachine* machine);         // 0x080011 btn_get_push
int AdvCmdBtnExpansion(ScriptMachine* machine);       // 0x080012 btn_expansion
int AdvCmdBtnLock(ScriptMachine* machine);            // 0x080013 btn_lock
int AdvCmdBtnUnlock(ScriptMachine* machine);          // 0x080014 btn_unlock
int AdvCmdBtnSetAnim(ScriptMachine* machine);         // 0x080015 btn_set_anim
int AdvCmdBtnSetHit(ScriptMachine* machine);          // 0x080016 btn_set_hit
int AdvCmdBtnGetOnmouse(ScriptMachine* machine);      // 0x080017 btn_get_onmouse
int AdvCmdBtnAnimClear(ScriptMachine* machine);       // 0x080018 btn_anim_clear
int AdvCmdBtnGetOffmouse(ScriptMachine* machine);     // 0x080019 btn_get_offmouse
int AdvCmdBtnOnmouseClear(ScriptMachine* machine);    // 0x08001A btn_onmouse_clear
int AdvCmdBtnBlt(ScriptMachine* machine);             // 0x08001B btn_blt
int AdvCmdBtnLink(ScriptMachine* machine);            // 0x08001C btn_link
int AdvCmdBtnSetState(ScriptMachine* machine);        // 0x08001D btn_set_state
int AdvCmdBtnGetLink(ScriptMachine* machine);         // 0x08001E btn_get_link
int AdvCmdBtnSetTips(ScriptMachine* machine);         // 0x08001F btn_set_tips
int AdvCmdBtnGetTips(ScriptMachine* machine);         // 0x080020 btn_get_tips
int AdvCmdBtnAnimeIs(ScriptMachine* machine);         // 0x080021 btn_anime_is
int AdvCmdBtnAnimeGetStatus(ScriptMachine* machine);  // 0x080022 btn_anime_get_status
int AdvCmdBtnAnimeFinish(ScriptMachine* machine);     // 0x080023 btn_anime_finish
int AdvCmdBtnMode(ScriptMachine* machine);            // 0x080024 btn_mode
int AdvCmdBtnGetAlpha(ScriptMachine* machine);        // 0x080025 btn_get_alpha
int AdvCmdBtnOnCheck(ScriptMachine* machine);         // 0x080026 btn_on_check
int AdvCmdBtnGetToggle(ScriptMachine* machine);       // 0x080027 btn_get_toggle
int AdvCmdBtnGetWh(ScriptMachine* machine);           // 0x080028 btn_get_wh
int AdvCmdBtnSetEx(ScriptMachine* machine);           // 0x080029 btn_set_ex
int AdvCmdBtnSetInvalidTime(ScriptMachine* machine);  // 0x08002A btn_set_invalid_time
int AdvCmdBtnRunSkip(ScriptMachine* machine);         // 0x08002B btn_run_skip
int AdvCmdBtnIsLock(ScriptMachine* machine);          // 0x08002C btn_is_lock
