/*
 * Runs the script commands that show, continue, clear and report a line of story text, or write
 * one only to the backlog. A line command pops its arguments, keeps them in m->textWindow, draws
 * name and text, starts the voice, fills the backlog record and stops the script. With
 * asynchronous voices a timed line parks its arguments in TextPending and hooks a poll into the
 * script step; AdvTextVoiceLoadDone draws it once the load ends and AdvTextLineFinish completes
 * it. Order matters throughout: the backlog record opens before name, text and voice are written,
 * and the text is drawn before its duration is computed.
 */
#include "story/text_line_commands.h"

#include <cstring>

#include "core/adv_script.h"
#include "core/adv_string.h"
#include "core/adv_tables.h"
#include "graphics/action.h"
#include "graphics/button.h"
#include "platform/kiv/kiv.h"
#include "save/snapshot.h"
#include "story/text_layout.h"
#include "story/text_reveal.h"
#include "story/text_wait.h"
#include "story/text_window.h"
#include "story/backlog.h"
#include "story/voice.h"

// Arguments of the line on the asynchronous road. The command has returned by the time its voice
// is loaded, so AdvTextVoiceLoadDone and AdvTextLineFinish take name, text, time and kind from
// here and not from the script stack.
TextPendingLine TextPending;
// File name of the voice being loaded. It has to outlive the command, because AdvTextVoiceLoadDone
// copies it into the window's szVoice when the load has succeeded.
char szTextVoiceLoadName[32];
// Set only when AdvTextVoiceLoadAsync has dealt with the voice at once, on the skipping path;
// empty means that no voice goes with the line or that its load is still under way.
char szTextVoicePlayed[32];

namespace {

constexpr uint32_t kStringPrefix = 4;
// The four prefix bytes count too: of 4096 bytes, 4092 are left for the text and its terminator.
constexpr uint32_t kLineFetch = 4096;  // a line's text with its read index
constexpr uint32_t kSoftEdge = 64;     // what space skip adds to the reveal extent
constexpr uint32_t kSkipVoice = 0x35;  // AdvSkipIs bits under which a line's voice is not loaded

// ---------------------------------------------------------------------------------------------
// What a line asks of the backlog, the voices, the buttons and the actions, in one place.

// Backlog: a new record (every record moves down by one, record 0 cleared with the face mark).
void TextLinePendingBacklogOpen(ScriptMachine* m) { AdvBacklogWrite(m, nullptr, 0, ADV_BACKLOG_NEW); }
// Backlog: the newest record's text, name or voice (a name of 0: a line without speaker).
void TextLinePendingBacklogText(ScriptMachine* m, const char* text) {
    // A null pointer is written with length 0, so strlen never sees it; the name and voice writers
    // below do the same.
    AdvBacklogWrite(m, text, text ? std::strlen(text) : 0, ADV_BACKLOG_TEXT);
}
void TextLinePendingBacklogName(ScriptMachine* m, const char* name) {
    AdvBacklogWrite(m, name, name ? std::strlen(name) : 0, ADV_BACKLOG_NAME);
}
void TextLinePendingBacklogVoice(ScriptMachine* m, const char* voice) {
    AdvBacklogWrite(m, voice, voice ? std::strlen(voice) : 0, ADV_BACKLOG_VOICE);
}
// Backlog: record 0's script position (the command's pc) and history id, the count + 1.
void TextLinePendingBacklogCommit(ScriptMachine* m, uint32_t pc) { AdvBacklogCommitAt(m, pc); }
// Backlog: set_history's commit, mode 5 (current pc) or 6 (the snapshot's pc).
void TextLinePendingBacklogHistory(ScriptMachine* m, uint32_t mode) {
    AdvBacklogWrite(m, nullptr, 0, mode);
}
// Backlog recording off for a line (text_n, text_cat) and on again after it, also when
// text_history_enable had switched it off.
void TextLinePendingBacklogRecording(ScriptMachine* m, int on) { m->backlog.bDisabled = on ? 0 : 1; }
// Voices: the call end hook, the release of the 8 voice channels and the background voice
// volume (voice cut, a line's new voice); the play of a line's voice, the call start.
void TextLinePendingVoiceRelease(ScriptMachine* m) { AdvVoiceChannelRelease(m, -1); }
int TextLinePendingVoicePlay(ScriptMachine* m, const char* file) {
    // Every channel is released first, so the voice of the line before does not sound on under the
    // new one.
    AdvVoiceChannelRelease(m, -1);
    // Channel 0, no flags, no fade, skip-aware: while skipping the voice is only read ahead and
    // still counts as played.
    return AdvVoicePlay(m, 0, file, 0, 0, 1) != 0;
}
void TextLinePendingVoiceCallStart(ScriptMachine*) { AdvVoiceCallStart(); }
// Buttons: set_history's BTN_STYLE_VOICE and BTN_STYLE_REC buttons of the window's group react
// and show row 0 for a voiced line, else they are deaf and show row 3. The row is given to the
// button object: it shows each entry's row every frame, so a rectangle set on the sprite alone
// would be gone in the next.
void TextLinePendingStyleButtons(ScriptMachine* m, int voiced) {
    // A group number outside the table leaves all buttons alone, and a style slot below 0 has no
    // entry to switch.
    const uint32_t group = m->textWindow.nBtnGroup;
    if (group >= ADV_BUTTON_GROUPS) return;
    const int32_t* style = m->buttons.groups[group].nStyle;
    for (uint32_t slot : {ADV_BTN_STYLE_SLOT_VOICE, ADV_BTN_STYLE_SLOT_REC})
        if (style[slot] >= 0)
            AdvButtonCtrl(m, group, uint32_t(style[slot]), voiced ? 1 : 0, voiced ? 0 : 3);
}
// The reserved action sets end while skipping.
void TextLinePendingActionClearReserved(ScriptMachine* m) { ActionClearReserved(m); }

// ---------------------------------------------------------------------------------------------

struct LineKind {
    // The asynchronous road is handed only this value and not the whole LineKind. It tells the
    // kinds apart by comparing the value as a whole, so every kind needs a different one.
    uint32_t dwFlags;
    const char* lpTrace;  // the command's name in its trace
    const char* lpError;  // ... in the not-initialised message
    bool bTimed;          // takes a time argument
    bool bPoint;          // the script waits at its end
};

// The two booleans decide the stack layout and the ending. A timed kind pops four arguments and
// the others three, so changing bTimed without changing the scripts would shift every later pop.
constexpr LineKind kText = {ADV_TEXT_LINE_KIND_TEXT, "text", "text", true, true};
constexpr LineKind kTextW = {ADV_TEXT_LINE_KIND_W, "text_w", "text_w", true, false};
constexpr LineKind kTextA = {ADV_TEXT_LINE_KIND_A, "text_a", "text_a", false, true};
constexpr LineKind kTextWa = {ADV_TEXT_LINE_KIND_WA, "text_wa", "text_wa", false, false};
constexpr LineKind kTextN = {ADV_TEXT_LINE_KIND_N, "text_n", "_text_n", true, true};

// Used for the actions at a line's end. Whether a voice is loaded in the background is decided by
// kSkipVoice instead, so the two tests can differ.
bool Skipping(ScriptMachine* m) { return (AdvSkipIsOf(m) & ADV_SKIP_MASK) != 0; }
uint32_t TextSpeed(ScriptMachine* m) { return AdvTaskOf(m)->settings.dwTextSpeed; }
// With no text node the handle is 0, and AdvTextDraw then measures without drawing.
KivHandle TextSprite(const TextWindow& w) { return w.lpTextNode ? w.lpTextNode->hSprite : 0; }

// The 0 becomes the command's return value. The line commands and text_cat call this after popping
// their arguments, so the stack is left the same as after a line that was shown.
int NotInitialised(const char* name) {
    KivDebugPrintf(0, 0, "text initialize error : %s", name);
    return 0;
}

// Little-endian, whatever the alignment of the buffer: the bytes 2C 01 00 00 give 0x012C = 300.
// The cast to uint8_t keeps a byte of 0x80 or more from being sign-extended into the higher bits.
uint32_t ReadIndex(const char* buffer) {
    return uint32_t(uint8_t(buffer[0])) | uint32_t(uint8_t(buffer[1])) << 8 |
           uint32_t(uint8_t(buffer[2])) << 16 | uint32_t(uint8_t(buffer[3])) << 24;
}

// The trace of every line's start: where it stands and the return list under it.
void ScriptPointTrace(ScriptMachine* m) {
    const uint32_t pc = m->runner.dwPc;
    KivDebugPrintf(10, 0, "script_point %08x(%08x)", pc, pc - 12);
    AdvScriptRetStackDump(m);
}

// The save text follows the line unless it is longer than the save text holds.
void SaveTextSet(ScriptMachine* m, const char* text) {
    // A line that is too long is not cut; the save text of an earlier line stays in place.
    if (std::strlen(text) > ADV_SAVE_TEXT_BYTES) return;
    AdvStrCopy(m->save.szSaveText, sizeof m->save.szSaveText, text);
}

// Needs nDrawWidth of the finished drawing, so it must run after AdvTextLineDraw or
// AdvTextLineAppend. The clock is read last, so the time spent drawing is not taken off the
// reveal.
void DurationStart(ScriptMachine* m, uint32_t lineTime) {
    TextWindow& w = m->textWindow;
    w.dwDuration = AdvTextRevealDuration(lineTime, w.nDrawWidth, w.nFontSize, TextSpeed(m));
    w.dwStartTime = KivtimeGetTime();
}

// A pending line dropped by a command: a line that holds a script point (all but the no-wait
// kinds) loses it too when the command runs outside the main script, where no text task would
// ever end it.
void LineDrop(ScriptMachine* m) {
    TextWindow& w = m->textWindow;
    const uint32_t kinds = ADV_LINE_TEXT | ADV_LINE_AT_ONCE | ADV_LINE_REVEAL_ONLY;
    if ((w.dwLineFlags & kinds) && !(w.dwLineFlags & ADV_LINE_NO_WAIT) &&
        ScriptContext.load() != ADV_CONTEXT_MAIN)
        AdvScriptPointPop(m);
    // Cleared in every case, so a second drop of the same line finds no kind bits and cannot pop
    // another script point.
    w.dwLineFlags = 0;
}

int LineCommand(ScriptMachine* m, const LineKind& kind) {
    TextWindow& w = m->textWindow;
    ScriptPointTrace(m);
    // 0 goes to text and text_a; text_w, text_wa and text_n pass 1, the last although it does push
    // a script point.
    AdvClickLatchArm(kind.bPoint && kind.dwFlags != ADV_TEXT_LINE_KIND_N ? 0 : 1);
    AdvNoWaitEndClear();
    // A new line has no earlier part that must stay visible. text_cat does the opposite and adds
    // the current glyphs to this list.
    AdvGlyphRectsClear(&GlyphRectsShown);
    // Taken before the arguments are popped and before any field of the window changes, with the
    // pc of the command itself, which lies 12 bytes before the current one.
    AdvSavePointTake(m, m->runner.dwPc - 12);
    const uint32_t voice = AdvScriptPopArg(m);
    const uint32_t name = AdvScriptPopArg(m);
    const uint32_t text = AdvScriptPopArg(m);
    // The untimed kinds have no such argument and keep the time of the line before, which
    // AdvTextLineDraw still reads when it decides on the reveal map.
    const uint32_t time = kind.bTimed ? AdvScriptPopArg(m) : w.dwLineTime;
    // Only timed kinds can take this road; text_a and text_wa start their voice here even when
    // asynchronous voices are on. The arguments are already popped, so they are passed on by
    // value.
    if (kind.bTimed && TextWindowSetup.bVoiceAsync)
        return AdvTextLineAsync(m, voice, name, text, time, kind.dwFlags);
    if (!w.bInit) return NotInitialised(kind.lpError);

    w.idVoice = voice;
    w.idName = name;
    w.idText = text;
    w.dwLineFlags = kind.dwFlags;
    w.dwLineParts = 0;
    w.dwLineTime = time;
    w.bExternal = 0;
    // A cancelled line ends here: nothing is drawn, no backlog record is opened, no script point
    // is pushed and bStop is not set.
    if (AdvSceneSkipCancel(m, kind.bTimed)) return 1;

    // text_n leaves no record. Recording is switched off around its drawing because
    // AdvTextLineDraw writes to the backlog for every kind; without that it would overwrite the
    // text of the newest record.
    const bool recorded = kind.dwFlags != ADV_TEXT_LINE_KIND_N;
    w.szText[0] = 0;
    // The colours must be fetched before the drawing, which reads dwColor1 and dwColor2, and are
    // put back by AdvTextColorReset once the line is done.
    AdvTextColorGet(m);
    if (recorded)
        TextLinePendingBacklogOpen(m);
    else
        TextLinePendingBacklogRecording(m, 0);
    AdvTextNameDraw(m, w.idName);
    AdvTextLineDraw(m, w.idText);
    // Comes after the record is opened and before the commit, since it writes the voice's file
    // name into that record.
    AdvTextVoiceStart(m, w.idVoice);
    if (recorded) {
        TextLinePendingBacklogCommit(m, m->runner.dwPc - 12);
        SaveTextSet(m, w.szText);
    }
    AdvTextColorReset(m);
    // The untimed kinds leave dwDuration and dwStartTime as they were.
    if (kind.bTimed) DurationStart(m, w.dwLineTime);
    w.bForceNext = 0;
    if (!recorded) TextLinePendingBacklogRecording(m, 1);
    AdvTextWindowView(m, 1);
    if (Skipping(m)) TextLinePendingActionClearReserved(m);
    // LineDrop is the counterpart: it pops this point when a command drops the line outside the
    // main script.
    if (kind.bPoint) AdvScriptPointPush(m);
    if (recorded && w.nMode == 1) AdvTextPageAppend(m);
    AdvTextIconPlace(m);
    m->runner.bStop = 1;
    KivDebugPrintf(10, 0, "%s  %s", kind.lpTrace, w.szText);
    return 1;
}

// set_history and set_history_save_point: a line for the backlog only.
int HistoryLine(ScriptMachine* m, uint32_t mode) {
    TextWindow& w = m->textWindow;
    const uint32_t voice = AdvScriptPopArg(m);
    const uint32_t name = AdvScriptPopArg(m);
    const uint32_t text = AdvScriptPopArg(m);
    w.idVoice = voice;
    w.idName = name;
    // Kept apart from idText, which still names the line in the window; text_cat later takes its
    // idText from here.
    w.idHistoryText = text;
    // Whatever line was pending in the window ends here, before the new record is opened.
    LineDrop(m);
    AdvTextColorGet(m);
    TextLinePendingBacklogOpen(m);
    char speaker[ADV_TEXT_NAME_BYTES];
    AdvTextNameGet(m, name, speaker);
    TextLinePendingBacklogName(m, speaker);
    char buffer[kLineFetch];
    AdvScriptGetString(buffer, m, text, sizeof buffer);
    char expanded[ADV_TEXT_BYTES];
    // The read index is stepped over; unlike the drawing functions, this one does not pass it to
    // AdvTextLineRead.
    AdvTextMacroExpand(m, expanded, sizeof expanded, buffer + kStringPrefix);
    TextLinePendingBacklogText(m, expanded);
    SaveTextSet(m, expanded);
    KivDebugPrintf(10, 0, "set_history %s", expanded);
    int voiced = 0;
    if (voice != ADV_TEXT_NO_STRING) {
        char file[ADV_FILE_NAME_BYTES];
        AdvScriptGetFileName(file, m, voice, 1);
        TextLinePendingBacklogVoice(m, file);
        AdvStrCopy(w.szVoice, sizeof w.szVoice, file);
        voiced = 1;
    }
    // Only here do the voice and record buttons change, according to whether the command named a
    // voice; ADV_TEXT_NO_STRING means none.
    TextLinePendingStyleButtons(m, voiced);
    TextLinePendingBacklogHistory(m, mode);
    AdvTextColorReset(m);
    return 1;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Drawing

void AdvTextLineDraw(ScriptMachine* m, uint32_t idText) {
    // Starts the line afresh: sprite cleared, map reset, pen at 0,0 and time offset 0.
    // AdvTextLineAppend leaves all of these standing in order to continue. The name is not
    // touched.
    TextWindow& w = m->textWindow;
    AdvTextSpriteClear(m, w.lpTextNode);
    AdvTextRevealMapReset(&w.RevealMap);
    char buffer[kLineFetch];
    AdvScriptGetString(buffer, m, idText, sizeof buffer);
    AdvTextLineRead(m, ReadIndex(buffer));
    AdvTextMacroExpand(m, w.szText, sizeof w.szText, buffer + kStringPrefix);
    w.nCurX = w.nCurY = 0;
    w.dwTimeOffset = 0;
    const KivHandle sprite = TextSprite(w);
    w.nDrawWidth = int32_t(AdvTextDraw(m, sprite, w.szText, &w.nCurX, &w.nCurY, w.nTextW,
                                       w.nTextH, w.nFontSize, w.nRubySize, w.dwColor1,
                                       w.dwColor2, &w.RevealMap, &GlyphRectsCurrent));
    // Example: a reveal extent of 500 comes back from AdvTextDraw as 564, and space skip makes it
    // 628. While skipping, the drawing returns 0 and only this addition remains.
    if (TextReveal.bSpaceSkip) w.nDrawWidth += int32_t(kSoftEdge);
    // With line time and text speed both 0 the map is not built and stays not ready, as the reset
    // above left it.
    if (w.dwLineTime || TextSpeed(m)) AdvTextRevealMapBuild(m, sprite, &w.RevealMap);
    TextLinePendingBacklogText(m, w.szText);
}

void AdvTextLineAppend(ScriptMachine* m, uint32_t text) {
    TextWindow& w = m->textWindow;
    char buffer[kLineFetch];
    AdvScriptGetString(buffer, m, text, sizeof buffer);
    AdvTextLineRead(m, ReadIndex(buffer));
    char more[ADV_TEXT_BYTES];
    AdvTextMacroExpand(m, more, sizeof more, buffer + kStringPrefix);
    // Must be worked out before the next statement enlarges nDrawWidth: it is based on the extent
    // of the part already drawn, not on that of the new piece.
    w.dwTimeOffset = AdvTextPerGlyph(w.nDrawWidth, w.nFontSize, TextSpeed(m));
    const KivHandle sprite = TextSprite(w);
    // The pen still stands after the last glyph, so the piece continues the line, and the extents
    // add up: 564 plus a piece returning 264 gives 828. AdvTextDraw empties the rectangle list
    // first, so the earlier glyphs must have been saved by then.
    w.nDrawWidth += int32_t(AdvTextDraw(m, sprite, more, &w.nCurX, &w.nCurY, w.nTextW, w.nTextH,
                                        w.nFontSize, w.nRubySize, w.dwColor1, w.dwColor2,
                                        &w.RevealMap, &GlyphRectsCurrent));
    AdvTextRevealMapBuild(m, sprite, &w.RevealMap);
    // szText grows to the whole line, so the trace, get_text and AdvTextSpeaker see the joined
    // text.
    AdvStrCat(w.szText, sizeof w.szText, more);
    TextLinePendingBacklogText(m, w.szText);
}

void AdvTextVoiceStart(ScriptMachine* m, uint32_t idVoice) {
    TextWindow& w = m->textWindow;
    w.szVoice[0] = 0;
    int played = 0;
    char file[ADV_FILE_NAME_BYTES] = {};
    if (idVoice != ADV_TEXT_NO_STRING) {
        AdvScriptGetFileName(file, m, idVoice, 1);
        // A voice that AdvVoiceProtagonistDrops rejects is treated like a line without voice:
        // szVoice stays empty.
        if (!AdvVoiceProtagonistDrops(file)) played = TextLinePendingVoicePlay(m, file);
    }
    if (played) {
        AdvStrCopy(w.szVoice, sizeof w.szVoice, file);
        TextLinePendingVoiceCallStart(m);
        TextLinePendingBacklogVoice(m, w.szVoice);
        KivDebugPrintf(10, 0, "text : voice %s", w.szVoice);
        w.dwLineParts |= 2;
    } else if (m->soundSettings.bVoiceCut) {
        // Without voice cut, an unvoiced line lets the voice of the line before play on.
        TextLinePendingVoiceRelease(m);
    }
}

// ---------------------------------------------------------------------------------------------
// The asynchronous road

int AdvTextLineAsync(ScriptMachine* m, uint32_t voice, uint32_t name, uint32_t text,
                     uint32_t time, uint32_t kind) {
    TextWindow& w = m->textWindow;
    ScriptPointTrace(m);
    TextPending = {voice, name, text, time, kind};
    // Cleared before the first early return, so no poll of an earlier load remains hooked
    // whichever way this command ends.
    AdvAsyncHook = nullptr;
    if (!w.bInit) return NotInitialised("text*");
    w.idName = name;
    w.idText = text;
    w.idVoice = voice;
    // Stays 0 while the voice loads; AdvTextLineFinish sets the real kind from TextPending.
    w.dwLineFlags = 0;
    w.dwLineParts = 0;
    w.dwLineTime = time;
    w.bExternal = 0;
    if (AdvSceneSkipCancel(m, 1)) return 1;
    bVoiceLoading = 1;
    // 0 means a load is running and the rest is left to AdvTextVoiceLoadDone. 1 means there is
    // nothing to wait for, and the line is drawn in this same call.
    if (AdvTextVoiceLoadAsync(m, voice) == 0) {
        // The script step polls the load instead of running the script until it is done.
        AdvAsyncHook = AdvTextVoiceLoadDone;
        return 1;
    }
    bVoiceLoading = 0;
    w.szText[0] = 0;
    AdvTextColorGet(m);
    if (kind == ADV_TEXT_LINE_KIND_N)
        TextLinePendingBacklogRecording(m, 0);
    else
        TextLinePendingBacklogOpen(m);
    AdvTextNameDraw(m, name);
    AdvTextLineDraw(m, text);
    AdvStrCopy(w.szVoice, sizeof w.szVoice, szTextVoicePlayed);
    TextLinePendingVoiceCallStart(m);
    if (w.szVoice[0]) {
        TextLinePendingBacklogVoice(m, w.szVoice);
        KivDebugPrintf(10, 0, "text* : voice %s", w.szVoice);
        w.dwLineParts |= 2;
    }
    AdvTextLineFinish(m);
    return 1;
}

// Returns 1 when the voice is settled at once (no name, a dropped voice, or skipping) and 0 when a
// background load has been started.
int AdvTextVoiceLoadAsync(ScriptMachine* m, uint32_t idVoice) {
    szTextVoiceLoadName[0] = 0;
    szTextVoicePlayed[0] = 0;
    m->textWindow.szVoice[0] = 0;
    char* name = szTextVoiceLoadName;
    if (idVoice != ADV_TEXT_NO_STRING) AdvScriptGetFileName(name, m, idVoice, 1);
    if (!name[0] || AdvVoiceProtagonistDrops(name)) {
        if (m->soundSettings.bVoiceCut) TextLinePendingVoiceRelease(m);
        return 1;
    }
    AdvVoiceChannelRelease(m, -1);
    m->sound.dwVoiceWait = 0;
    if (AdvSkipIsOf(m) & kSkipVoice) {
        // While skipping the voice is only read ahead, as a skip-aware play does.
        AdvVoicePlay(m, 0, name, 0, 0, 1);
        AdvStrCopy(szTextVoicePlayed, sizeof szTextVoicePlayed, name);
        return 1;
    }
    VoiceLoadRequest* request = AdvVoiceRequest();
    *request = {m, 0, name, 0, 0};
    // The request is filled and the worker reset and given its parameter before the work process
    // is attached, because the worker may start running at that moment.
    VoiceLoadWorker* worker = AdvVoiceWorker();
    worker->Reset();
    worker->SetParam(request);
    KivAttachWorkProcess(AdvVoiceWorkerRun, worker);
    return 0;
}

void AdvTextVoiceLoadDone(ScriptMachine* m) {
    VoiceLoadWorker* worker = AdvVoiceWorker();
    // Returns at once until the load is done, so a step never blocks. The hook is removed before
    // drawing, which makes the rest run once for each load.
    if (!worker->IsDone()) return;
    AdvAsyncHook = nullptr;
    TextWindow& w = m->textWindow;
    w.szText[0] = 0;
    AdvTextColorGet(m);
    if (TextPending.dwFlags == ADV_TEXT_LINE_KIND_N)
        TextLinePendingBacklogRecording(m, 0);
    else
        TextLinePendingBacklogOpen(m);
    AdvTextNameDraw(m, TextPending.dwName);
    AdvTextLineDraw(m, TextPending.dwText);
    bVoiceLoading = 0;
    // Only result 2 starts a voice. With any other result the line still appears, with szVoice
    // empty as AdvTextVoiceLoadAsync left it.
    if (worker->GetResult() == 2) {
        const VoiceLoadRequest* request = AdvVoiceRequest();
        AdvVoiceStartLoaded(m, request->dwFlags, int32_t(request->dwFadeMs));
        AdvStrCopy(w.szVoice, sizeof w.szVoice, szTextVoiceLoadName);
        TextLinePendingVoiceCallStart(m);
        TextLinePendingBacklogVoice(m, w.szVoice);
        KivDebugPrintf(10, 0, "text : voice %s", w.szVoice);
        w.dwLineParts |= 2;
    }
    AdvTextLineFinish(m);
}

void AdvTextLineFinish(ScriptMachine* m) {
    TextWindow& w = m->textWindow;
    const uint32_t kind = TextPending.dwFlags;
    w.dwLineFlags = kind;
    if (kind != ADV_TEXT_LINE_KIND_N) {
        // The pc still belongs to the waiting command, since the script does not run while the
        // load is polled.
        TextLinePendingBacklogCommit(m, m->runner.dwPc - 12);
        SaveTextSet(m, w.szText);
    }
    AdvTextColorReset(m);
    DurationStart(m, TextPending.dwTime);
    w.bForceNext = 0;
    if (kind == ADV_TEXT_LINE_KIND_N) TextLinePendingBacklogRecording(m, 1);
    AdvTextWindowView(m, 1);
    KivDebugPrintf(10, 0, "text*  %s", w.szText);
    if (Skipping(m)) TextLinePendingActionClearReserved(m);
    // LineCommand sends only the timed kinds here, text, text_w and text_n, and of these text_w
    // alone does not wait.
    if (kind != ADV_TEXT_LINE_KIND_W) AdvScriptPointPush(m);
    if (kind != ADV_TEXT_LINE_KIND_N && w.nMode == 1) AdvTextPageAppend(m);
    AdvTextIconPlace(m);
    m->runner.bStop = 1;
}

// ---------------------------------------------------------------------------------------------

void AdvTextSpeaker(ScriptMachine* m, const char** name, const char** voice, const char** text) {
    // The pointers lead into the window's own buffers, whose contents change with the next line; a
    // caller that needs the strings longer must copy them.
    const TextWindow& w = m->textWindow;
    *name = w.szName;
    *voice = w.szVoice;
    *text = w.szText;
}

// ---------------------------------------------------------------------------------------------
// Commands

int AdvCmdText(ScriptMachine* m) { return LineCommand(m, kText); }
int AdvCmdTextW(ScriptMachine* m) { return LineCommand(m, kTextW); }
int AdvCmdTextA(ScriptMachine* m) { return LineCommand(m, kTextA); }
int AdvCmdTextWa(ScriptMachine* m) { return LineCommand(m, kTextWa); }
int AdvCmdTextN(ScriptMachine* m) { return LineCommand(m, kTextN); }

int AdvCmdTextCat(ScriptMachine* m) {
    TextWindow& w = m->textWindow;
    ScriptPointTrace(m);
    AdvClickLatchArm(0);
    AdvNoWaitEndClear();
    // Must come before AdvTextLineAppend, whose drawing empties GlyphRectsCurrent; otherwise the
    // glyphs already on screen would be lost from the list of those that stay visible.
    AdvGlyphRectsAppend(&GlyphRectsShown, GlyphRectsCurrent);
    const uint32_t voice = AdvScriptPopArg(m);
    const uint32_t name = AdvScriptPopArg(m);
    const uint32_t text = AdvScriptPopArg(m);
    const uint32_t time = AdvScriptPopArg(m);
    if (!w.bInit) return NotInitialised("text_cat");
    w.idName = name;
    w.idVoice = voice;
    // Takes the id stored by the last set_history or set_history_save_point, not the id of the
    // piece popped above, which is only drawn.
    w.idText = w.idHistoryText;
    w.dwLineFlags = ADV_TEXT_LINE_KIND_TEXT;
    w.dwLineTime = time;
    w.bExternal = 0;
    // The backlog already has its record from set_history, so the name and text drawn here must
    // not be written over it.
    TextLinePendingBacklogRecording(m, 0);
    AdvTextColorGet(m);
    AdvTextNameDraw(m, name);
    AdvTextLineAppend(m, text);
    AdvTextColorReset(m);
    DurationStart(m, time);
    w.bForceNext = 0;
    TextLinePendingBacklogRecording(m, 1);
    // Runs a reveal step before the window is shown, when the new duration, start time and offset
    // are already set.
    AdvTextRevealStep(m, 0);
    AdvTextWindowView(m, 1);
    if (Skipping(m)) TextLinePendingActionClearReserved(m);
    AdvTextIconPlace(m);
    AdvScriptPointPush(m);
    m->runner.bStop = 1;
    KivDebugPrintf(10, 0, "text_cat  %s", w.szText);
    return 1;
}

int AdvCmdSetHistory(ScriptMachine* m) { return HistoryLine(m, 5); }
int AdvCmdSetHistorySavePoint(ScriptMachine* m) { return HistoryLine(m, 6); }

int AdvCmdTextClear(ScriptMachine* m) {
    TextWindow& w = m->textWindow;
    if (!w.bInit) return NotInitialised("text_clear");
    AdvTextSpriteClear(m, w.lpTextNode);
    AdvTextSpriteClear(m, w.lpNameNode);
    w.szName[0] = 0;
    w.szText[0] = 0;
    w.szVoice[0] = 0;
    w.idName = 0;
    w.idText = 0;
    w.dwLineParts = 0;
    w.nDrawWidth = 0;
    // Reads the line flags to decide whether a script point goes too, so nothing above may clear
    // them.
    LineDrop(m);
    if (w.nMode == 1) {
        AdvTextSpriteClear(m, w.lpPageNode);
        AdvTextPageClearLines(&w);
    }
    KivDebugPrintf(10, 0, "text_clear");
    return 1;
}

int AdvCmdTextVoicePlay(ScriptMachine* m) {
    TextWindow& w = m->textWindow;
    const uint32_t loop = AdvScriptPopArg(m);
    if (!w.bInit) return NotInitialised("text_voice_play");
    AdvVoiceChannelRelease(m, -1);
    // Replays the file left in szVoice by the last line, set_history included. Any non-zero loop
    // argument becomes flag 1, and the final 0 makes this play ignore skipping, unlike a line's
    // own voice.
    AdvVoicePlay(m, 0, w.szVoice, loop != 0 ? 1 : 0, 0, 0);
    KivDebugPrintf(10, 0, "text_voice_play %d : %s", int32_t(loop), w.szVoice);
    return 1;
}

int AdvCmdTextHistoryEnable(ScriptMachine* m) {
    TextLinePendingBacklogRecording(m, AdvScriptPopArg(m) != 0);
    return 1;
}

int AdvCmdTextSetInputFlag(ScriptMachine* m) {
    // Lasts only until the next line is set up, because LineCommand, AdvTextLineFinish and
    // text_cat each put it back to 0.
    m->textWindow.bForceNext = 1;
    return 1;
}

int AdvCmdEnableVoiceCut(ScriptMachine* m) {
    const uint32_t on = AdvScriptPopArg(m);
    // The number is stored as given, so is_voice_cut returns the same value; the code here tests
    // it only for non-zero.
    m->soundSettings.bVoiceCut = on;
    KivDebugPrintf(10, 0, "enable_voice_cut %d", int32_t(on));
    return 1;
}

int AdvCmdIsVoiceCut(ScriptMachine* m) {
    const int32_t on = int32_t(m->soundSettings.bVoiceCut);
    AdvScriptSetResult(m, on);
    KivDebugPrintf(10, 0, "[%d]is_voice_cut", on);
    return 1;
}

int AdvCmdGetText(ScriptMachine* m) {
    const TextWindow& w = m->textWindow;
    // A braced list is evaluated from left to right, so the first value popped receives the name,
    // the second the voice and the third the text.
    const uint32_t refs[3] = {AdvScriptPopArg(m), AdvScriptPopArg(m), AdvScriptPopArg(m)};
    int32_t slots[3];
    // All three references are checked before anything is copied, so a wrong one gives result 0
    // and leaves every slot as it was.
    for (int i = 0; i < 3; ++i) {
        // Bit 28 with a number past the slots names no slot either.
        slots[i] = AdvStringRefSlotIndex(refs[i]);
        if (slots[i] < 0) {
            KivDebugPrintf(0, 0, "Get Tex : string型以外の型を指定しました。");
            AdvScriptSetResult(m, 0);
            return 0;
        }
    }
    KivDebugPrintf(10, 0, "Get Text %s %s %s", w.szName, w.szVoice, w.szText);
    const char* from[3] = {w.szName, w.szVoice, w.szText};
    for (int i = 0; i < 3; ++i)
        AdvStrCopy(AdvScriptGetSlot(m, uint32_t(slots[i])), ADV_STRING_SLOT_BYTES, from[i]);
    AdvScriptSetResult(m, 1);
    return 1;
}

int AdvCmdTextSetVoiceAsync(ScriptMachine* m) {
    const uint32_t on = AdvScriptPopArg(m);
    // The result is the old setting, read before it is overwritten, so a script can restore it
    // later.
    AdvScriptSetResult(m, int32_t(TextWindowSetup.bVoiceAsync));
    TextWindowSetup.bVoiceAsync = on;
    return 1;
}

int AdvCmdTextClearBuffer(ScriptMachine* m) {
    // Zeroes both buffers in full and touches neither sprites nor line flags; text_clear, in turn,
    // does not touch the save text.
    std::memset(m->textWindow.szText, 0, sizeof m->textWindow.szText);
    std::memset(m->save.szSaveText, 0, sizeof m->save.szSaveText);
    return 1;
}
