// The display queue and `run`. Display commands do not change the screen at once: each prepares
// its sprite hidden and queues a DisplayOp on channel 1 of the EngineList; a sprite that a
// command takes away stays on the screen until its queued release. `run`, `run_no_wait` and
// `run_stack` (group 0x16) apply the whole queue, `run` together with a whole-screen transition
// that the script waits for, so that a change of scene shows in one step.
#pragma once

#include <cstdint>

#include "core/script_machine.h"

// Opcodes of queued operations (the queuing command's code).
enum : uint32_t {
    ADV_DISPLAY_SET = 0x30002,               // sp_set: show the layer
    ADV_DISPLAY_SET_EX = 0x30003,            // sp_set_ex, the cover
    ADV_DISPLAY_RELEASE = 0x30005,           // a queued release: target = sprite handle
    ADV_DISPLAY_CLEAR_TRANSITION = 0x3000D,  // sp_cls_transition
    ADV_DISPLAY_FACE = 0x30014,              // face_set: shown only with the message window
    ADV_DISPLAY_TEXT = 0x30016,              // sp_text
    ADV_DISPLAY_DRAW = 0x3002B,              // sp_draw
    ADV_DISPLAY_SHOW = 0x3002E,              // sp_show, sp_create: target = sprite, param 0 = view
    ADV_DISPLAY_HIDE = 0x3002F,              // sp_hide
    ADV_DISPLAY_TRANSITION = 0x30032,        // sp_transition, sp_set_transition
    ADV_DISPLAY_BUTTON_SET = 0x80003,        // target = group, param 0 = id
    ADV_DISPLAY_BUTTON_HIDE = 0x80004,       // param 1 = view
    ADV_DISPLAY_BUTTON_SHOW = 0x80005,
    ADV_DISPLAY_BUTTON_TOGGLE = 0x8000D,   // param 1 = toggle state
    ADV_DISPLAY_SAVE_THUMBNAIL = 0xA0005,  // save-slot items: show the layer, as 0x30002
    ADV_DISPLAY_SAVE_TITLE = 0xA0006,
    ADV_DISPLAY_SAVE_TIME = 0xA000D,  // save_get_time
    ADV_DISPLAY_SAVE_DATE = 0xA000E,  // save_get_date
    ADV_DISPLAY_SAVE_TEXT = 0xA0010,
    ADV_DISPLAY_ANIME = 0xF0000001,  // target = animation slot: start it
};

enum : uint32_t {
    ADV_COVER_LAYER = 65,  // the black cover of a forced flush
    ADV_RUN_TYPE_MAX = 100,
};

// When set, the next flush gives layer transitions their own time; every flush clears it.
extern uint32_t RunForceFlag;

// Applies every queued operation, oldest first, and frees it; returns 1.
int AdvDisplayOpFlush(ScriptMachine* machine);
// Sets RunForceFlag, logs "force run_no_wait" (history window) and flushes.
int AdvDisplayOpFlushNoWait(ScriptMachine* machine);
// The end of a history skip: a black cover on layer 65 in front of everything, then a forced
// flush, so that what the skipped script queued shows behind a black screen.
void AdvRunNoWaitForce(ScriptMachine* machine);

// Queues the release of a sprite (DisplayOp 0x30005); without a queue it is released at once.
void AdvDisplayQueueRelease(ScriptMachine* machine, KivHandle sprite);

// The reset step of the layers and the display queue (script-machine reset): the queued releases
// are carried out, the rest of the queue is dropped, and every layer and face is reset.
void AdvDisplayReset(ScriptMachine* machine);

// Commands of group 0x16.
int AdvCmdRun(ScriptMachine* machine);        // run (type, time, value)
int AdvCmdRunNoWait(ScriptMachine* machine);  // run_no_wait
int AdvCmdRunStack(ScriptMachine* machine);   // run_stack (on)

// Services of modules built later, registered when they start; each may be left unset.
struct AdvDisplayHooks {
    // Applies a button operation (0x80003, 0x80004, 0x80005, 0x8000D). Without it a button is
    // found by its node (144 + 128 x group + id) and shown or hidden.
    void (*lpButtonApply)(ScriptMachine* machine, const DisplayOp* op);
    // 1 while the message window is visible (a face shows only with it); without it 1.
    int (*lpWindowVisible)(ScriptMachine* machine);
    // The current speaker, voice and text, for the log of an operation whose layer is gone;
    // without it they are empty.
    void (*lpSpeaker)(ScriptMachine* machine, const char** name, const char** voice,
                      const char** text);
    // Buttons ignore input for `ms` from now (a run that starts a transition).
    void (*lpButtonBlock)(ScriptMachine* machine, uint32_t ms);
    // The end of every flush: the message window clears its bForceNext.
    void (*lpFlushDone)(ScriptMachine* machine);
};
// Fills the hooks that are set in `hooks` and keeps the others, so that each module registers
// its own fields without clearing another's; 0 clears every hook.
void AdvDisplaySetHooks(const AdvDisplayHooks* hooks);
