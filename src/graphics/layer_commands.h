// The layer image commands of group 0x03: they put images, texts and faces on layers, take them
// away, show and hide them and answer questions about them. What they show appears at the next
// `run` through the display queue; a layer number outside 0..127 is refused with
// "graph error : 範囲外の値を指定しています。no = %d" and an internal error.
//
// sp_load hands its load to KIV's work thread (AdvLayerLoadJob); sp_load_wait and every command
// here that releases a layer first finish a load that the work thread has not started yet, on
// the calling thread, so that the main thread never waits for a job that cannot run before the
// frame ends.
#pragma once

#include <cstdint>

#include "core/script_machine.h"
#include "graphics/sprite_node.h"

// Handlers (the command list names them).
int AdvCmdSpSet(ScriptMachine* machine);          // 0x030002 sp_set
int AdvCmdSpSetEx(ScriptMachine* machine);        // 0x030003 sp_set_ex
int AdvCmdSpCls(ScriptMachine* machine);          // 0x030005 sp_cls
int AdvCmdGetFilename(ScriptMachine* machine);    // 0x030008 get_filename
int AdvCmdSpClsEx(ScriptMachine* machine);        // 0x03000B sp_cls_ex
int AdvCmdFaceInit(ScriptMachine* machine);       // 0x030013 face_init
int AdvCmdFaceSet(ScriptMachine* machine);        // 0x030014 face_set
int AdvCmdSpText(ScriptMachine* machine);         // 0x030016 sp_text
int AdvCmdFaceCls(ScriptMachine* machine);        // 0x030017 face_cls
int AdvCmdSpCreate(ScriptMachine* machine);       // 0x030020 sp_create
int AdvCmdSpAnimeClear(ScriptMachine* machine);   // 0x030021 sp_anime_clear
int AdvCmdSpLoad(ScriptMachine* machine);         // 0x030029 sp_load
int AdvCmdSpLoadWait(ScriptMachine* machine);     // 0x03002A sp_load_wait
int AdvCmdSpDraw(ScriptMachine* machine);         // 0x03002B sp_draw
int AdvCmdSpShow(ScriptMachine* machine);         // 0x03002E sp_show
int AdvCmdSpHide(ScriptMachine* machine);         // 0x03002F sp_hide
int AdvCmdIsSp(ScriptMachine* machine);           // 0x030030 is_sp
int AdvCmdGetBackbuffer(ScriptMachine* machine);  // 0x030036 get_backbuffer
int AdvCmdSpSetAnime(ScriptMachine* machine);     // 0x030039 sp_set_anime
int AdvCmdDrawText(ScriptMachine* machine);       // 0x03003A draw_text
int AdvCmdSpTextGetSize(ScriptMachine* machine);  // 0x030042 sp_text_get_size

// ---------------------------------------------------------------------------------------------
// The asynchronous load

// What sp_load hands to its job. Allocated with KivMemoryAlloc; the job frees it.
struct LayerLoadRequest {
    ScriptMachine* lpMachine;
    uint32_t dwName;  // the name operand
    uint32_t nLayer;
    uint32_t dwAtOnce;   // sp_load's third value
    uint32_t dwRelease;  // AdvLayerReleaseCount of the layer when the load was asked for
    uint32_t dwTicket;   // the layer's load ticket: a later sp_load supersedes this one
    uint32_t dwState;    // 0 waiting, 1 taken (by the work thread or by a waiter)
};

// The job (KivAttachWorkProcess): loads the image into the node bound to the layer, unless the
// layer was released or loaded again since; frees the request. Also run at once by sp_load.
void AdvLayerLoadJob(void* request);
// Runs on the calling thread the load of the layer that is queued and not yet taken; nothing
// when there is none.
void AdvLayerLoadFinish(uint32_t layer);
// 1 while the layer waits for its asynchronous load.
int AdvLayerLoadPending(ScriptMachine* machine, uint32_t layer);

// ---------------------------------------------------------------------------------------------
// Services of modules built later, registered when they start.

// The message window's text renderer for draw_text: draws marked-up text into the sprite with
// the pen at (*x, *y), moving the pen; returns 0 when the drawing failed. Without it draw_text
// draws the text as it stands with the current font and moves the pen by its width.
typedef uint32_t (*AdvLayerTextDrawProc)(ScriptMachine* machine, KivHandle sprite, const char* text,
                                         int32_t* x, int32_t* y);
void AdvLayerCommandsSetTextDraw(AdvLayerTextDrawProc draw);
// Releases the node's animation slot (sp_anime_clear, sp_set_anime); without it there is no
// slot to release.
void AdvLayerCommandsSetAnimeRelease(AdvSpriteNodeAnimeReleaseProc release);
