// The layer commands of group 0x03 that stage layer transitions, change a layer's picture in
// place (image operations recorded for a snapshot's replay, paint, alpha, single pixels), link
// child layers and set a sprite's filter and render mode. The group's conventions are those of
// graphics/layer_commands.h.
#pragma once

#include "core/script_machine.h"

// layer_commands_transition.cpp
int AdvCmdSetFilter(ScriptMachine* machine);          // 0x03000C set_filter
int AdvCmdSpClsTransition(ScriptMachine* machine);    // 0x03000D sp_cls_transition
int AdvCmdSpSetRenderMode(ScriptMachine* machine);    // 0x030010 sp_set_render_mode
int AdvCmdSpSetTransition(ScriptMachine* machine);    // 0x030032 sp_set_transition
int AdvCmdSpCopyImage(ScriptMachine* machine);        // 0x030033 sp_copy_image
int AdvCmdSpTransition(ScriptMachine* machine);       // 0x030034 sp_transition

// layer_commands_image.cpp
int AdvCmdSpMixFileToSprite(ScriptMachine* machine);  // 0x03001F sp_mix_file_to_sprite
int AdvCmdSpBitblt(ScriptMachine* machine);           // 0x030026 sp_bitblt
int AdvCmdSpPaint(ScriptMachine* machine);            // 0x030028 sp_paint
int AdvCmdSpSetChild(ScriptMachine* machine);         // 0x030031 sp_set_child
int AdvCmdSpSetMask(ScriptMachine* machine);          // 0x030037 sp_set_mask
int AdvCmdSpBitbltFile(ScriptMachine* machine);       // 0x030038 sp_bitblt_file
int AdvCmdSpFillAlpha(ScriptMachine* machine);        // 0x03003C sp_fill_alpha
int AdvCmdSpBoxblur(ScriptMachine* machine);          // 0x03003F sp_boxblur
int AdvCmdSpGetPixel(ScriptMachine* machine);         // 0x030040 sp_get_pixel
int AdvCmdSpSetPixel(ScriptMachine* machine);         // 0x030041 sp_set_pixel
