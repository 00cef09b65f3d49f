// Click, auto and skip waiting: after a text command has drawn a line, AdvTextTask finishes it
// frame by frame. It reveals the text, then waits for a click with the click-wait icon showing,
// advances by itself in auto mode once the hold time has passed, and passes lines at once while
// skip is on (unread text only when the game lets skip pass it). The text command leaves a script
// point at its end, where the interpreter stops each frame; the task pops it when the line ends.
//
// Also here: the click latch operations (a click carried across frames and lines), the
// click-through switch, the no-wait-line end mark, read marking, the scene skip's stop at unread
// text, and the tips-word callbacks.
#pragma once

#include <cstdint>

#include "core/script_machine.h"

// dwLineFlags bits.
enum : uint32_t {
    ADV_LINE_REVEALING = 0x00001,
    ADV_LINE_CLICK_WAIT = 0x00002,
    ADV_LINE_TIMED_WAIT = 0x00004,
    ADV_LINE_TEXT = 0x10000,         // text, text_cat: reveal, then a click wait
    ADV_LINE_NO_WAIT = 0x20000,      // text_w, text_wa: ends with the reveal; the script runs on
    ADV_LINE_AT_ONCE = 0x40000,      // text_a, text_wa: the reveal completes at once
    ADV_LINE_REVEAL_ONLY = 0x80000,  // text_n: ends with the reveal; the script waits
};

// The click-through switch: the advance that completes a reveal also ends its click wait.
extern uint32_t bClickThrough;

// Once a frame, at the end of the script step.
void AdvTextTask(ScriptMachine* machine);
void AdvTextClickWaitBegin(ScriptMachine* machine);
void AdvTextLineEnd(ScriptMachine* machine);
// 1 once the click wait's hold time has passed and no audible voice plays, else `advance`.
uint32_t AdvTextAutoReady(ScriptMachine* machine, uint32_t advance);
// 1 when a line voice plays that cannot be heard (muted, or at channel volume 0).
int AdvVoicePlaysMuted(ScriptMachine* machine);
// Marks the text of read index `readIndex` read; bRead tells whether it was read before. An
// index past the read-text bitmap counts as unread and marks nothing.
void AdvTextLineRead(ScriptMachine* machine, uint32_t readIndex);
// 1 when the text of `ref` has its read bit set.
int AdvTextIsRead(ScriptMachine* machine, uint32_t ref);
// Sets the read bit of the text of `ref`; an index past the bitmap marks nothing.
void AdvTextSetRead(ScriptMachine* machine, uint32_t ref);
// A scene skip without target meeting the line's unread text: the line's arguments go back on
// the argument stack, the skip ends, and the script rewinds to a snapshot taken at the command
// (pc - 12), so that the command runs again. 1 when it rewound (the command returns at once);
// 0 when nothing happened, or when no snapshot could be taken or restored (the skip is then
// ended, the arguments are dropped again and the line goes on).
int AdvSceneSkipCancel(ScriptMachine* machine, int withTime);
void AdvTipsCallBegin(ScriptMachine* machine);
void AdvTipsCallEnd(ScriptMachine* machine);

// Click latch operations (ClickLatch, core/adv_script.h). Arm and disarm act only when the main
// script runs (ScriptContext 0); the read gives 0 in other contexts and while report or armed is 0.
void AdvClickLatchArm(int armed);
uint32_t AdvClickLatchRead(void);
void AdvNoWaitEndSet(void);
void AdvNoWaitEndClear(void);
int AdvNoWaitEndIs(void);
