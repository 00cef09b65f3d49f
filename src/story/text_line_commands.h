// The story lines of group 0x02: the five line kinds (text, text_w, text_a, text_wa, text_n),
// the continuation text_cat, the lines kept for the backlog only (set_history and
// set_history_save_point), and the switches around a line. Every line kind is a save point: the
// snapshot is taken at the command, so that a load shows the line again.
//
// A line command draws the name and the text into the message window, leaves the line pending
// (dwLineFlags) for the text task, and, for the kinds that wait, a script point at its end.
//
// The steps that belong to modules still to come are gathered in one place in the source file
// (TextLinePending*): the voice start and replay, the backlog records, the style buttons of
// set_history and the end of reserved action sets.
#pragma once

#include <cstdint>

#include "core/script_machine.h"

enum : uint32_t {
    ADV_TEXT_LINE_KIND_TEXT = 0x10001,
    ADV_TEXT_LINE_KIND_W = 0x20001,
    ADV_TEXT_LINE_KIND_A = 0x40001,
    ADV_TEXT_LINE_KIND_WA = 0x60001,
    ADV_TEXT_LINE_KIND_N = 0x80001,
};

// The line waiting for its voice on the asynchronous road.
struct TextPendingLine {
    uint32_t dwVoice, dwName, dwText, dwTime, dwFlags;
};
extern TextPendingLine TextPending;
extern char szTextVoiceLoadName[32];
extern char szTextVoicePlayed[32];

// Draws the line of `idText` into the text sprite from the start (read marking, macros, reveal).
void AdvTextLineDraw(ScriptMachine* machine, uint32_t idText);
// Continues the shown line with the text of `text` from the pen; what does not fit in szText is
// cut on a character boundary.
void AdvTextLineAppend(ScriptMachine* machine, uint32_t text);
// The line's voice: played on channel 0; szVoice names it when it played.
void AdvTextVoiceStart(ScriptMachine* machine, uint32_t idVoice);
// The asynchronous road of text, text_w and text_n.
int AdvTextLineAsync(ScriptMachine* machine, uint32_t voice, uint32_t name, uint32_t text,
                     uint32_t time, uint32_t kind);
// 0 when a work-thread load of the line's voice started, else 1 (no load needed).
int AdvTextVoiceLoadAsync(ScriptMachine* machine, uint32_t idVoice);
// The script step's hook while the load runs: once it is done, the line is drawn and finished,
// with its voice started when it loaded.
void AdvTextVoiceLoadDone(ScriptMachine* machine);
void AdvTextLineFinish(ScriptMachine* machine);
// The current speaker, voice and text (the display queue's log of a lost layer).
void AdvTextSpeaker(ScriptMachine* machine, const char** name, const char** voice,
                    const char** text);

int AdvCmdText(ScriptMachine* machine);                  // 0x020002 text
int AdvCmdTextClear(ScriptMachine* machine);             // 0x020008 text_clear
int AdvCmdTextVoicePlay(ScriptMachine* machine);         // 0x02000C text_voice_play
int AdvCmdTextSetInputFlag(ScriptMachine* machine);      // 0x02000D text_set_input_flag
int AdvCmdTextW(ScriptMachine* machine);                 // 0x02000F text_w
int AdvCmdTextA(ScriptMachine* machine);                 // 0x020010 text_a
int AdvCmdTextWa(ScriptMachine* machine);                // 0x020011 text_wa
int AdvCmdTextN(ScriptMachine* machine);                 // 0x020012 text_n
int AdvCmdTextCat(ScriptMachine* machine);               // 0x020013 text_cat
int AdvCmdSetHistory(ScriptMachine* machine);            // 0x020014 set_history
int AdvCmdEnableVoiceCut(ScriptMachine* machine);        // 0x020017 enable_voice_cut
int AdvCmdIsVoiceCut(ScriptMachine* machine);            // 0x020018 is_voice_cut
int AdvCmdTextHistoryEnable(ScriptMachine* machine);     // 0x020022 text_history_enable
int AdvCmdGetText(ScriptMachine* machine);               // 0x020023 get_text
int AdvCmdTextSetVoiceAsync(ScriptMachine* machine);     // 0x020030 text_set_voice_async
int AdvCmdSetHistorySavePoint(ScriptMachine* machine);   // 0x020034 set_history_save_point
int AdvCmdTextClearBuffer(ScriptMachine* machine);       // 0x020039 text_clear_buffer
