// The backlog: the last 128 lines the message window showed, with their speaker, voice, script
// position and history-snapshot id. The text commands record each line through AdvBacklogWrite;
// the backlog window shows the records; every snapshot carries the whole store.
//
// A line is recorded as:
//   AdvBacklogWrite(m, 0, 0, ADV_BACKLOG_NEW);
//   AdvBacklogWrite(m, name, nameLength, ADV_BACKLOG_NAME);   // name 0: a line without speaker
//   AdvBacklogWrite(m, text, textLength, ADV_BACKLOG_TEXT);
//   AdvBacklogWrite(m, voice, voiceLength, ADV_BACKLOG_VOICE);
//   AdvBacklogWrite(m, 0, 0, ADV_BACKLOG_COMMIT);              // or ADV_BACKLOG_COMMIT_SAVE
// Nothing is recorded while the store's disabled flag is set.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/adv_bytes.h"
#include "core/script_machine.h"
#include "save/snapshot.h"

enum : uint32_t {
    ADV_BACKLOG_NAME = 1,
    ADV_BACKLOG_TEXT = 2,
    ADV_BACKLOG_VOICE = 3,
    ADV_BACKLOG_NEW = 4,          // a new record 0; the oldest is dropped
    ADV_BACKLOG_COMMIT = 5,       // at the current script position
    ADV_BACKLOG_COMMIT_SAVE = 6,  // at the position of the snapshot in the save buffer
};

// The writer. `text` holds at least `length` bytes (a NUL ends the copy sooner); modes 1..3 copy
// at most the field's size less one, terminate and repair a cut double-byte character. Any other
// mode does nothing.
void AdvBacklogWrite(ScriptMachine* machine, const char* text, size_t length, uint32_t mode);
// The commit at a given script position (the line command's own pc): record 0's position and
// history id, the count + 1. The commit modes of the writer call it with theirs.
void AdvBacklogCommitAt(ScriptMachine* machine, uint32_t pc);

// Shift-JIS repair of a field after a cut copy of `length` bytes: a lead byte left without its
// trail byte at the end becomes the terminator.
void AdvBacklogCutSjis(char* text, size_t length);
bool AdvBacklogIsLead(uint8_t byte);
bool AdvBacklogIsTrail(uint8_t byte);

// Empties the store: records, count and disabled flag.
void AdvBacklogClear(ScriptMachine* machine);

// The snapshot chunk: u32 count, then the 128 records.
void AdvBacklogSave(const ScriptMachine& machine, ByteWriter& out);
const char* AdvBacklogParse(ByteReader& in, SnapshotStage& stage);
void AdvBacklogApply(ScriptMachine& machine, const SnapshotStage& stage);

// Builds the window's lines from record `scroll` (newer to older) upward from the bottom of the
// clip rectangle; the lines of the previous build go first. A position past the record count
// builds nothing.
void AdvBacklogBuild(ScriptMachine* machine, int32_t scroll);

enum : uint32_t { ADV_BACKLOG_BUTTON_FACE = 0, ADV_BACKLOG_BUTTON_JUMP = 1 };
// One per-line button of the window: button `line` of `group` from the image `name`, placed at
// (x, y), with the click and hover labels (label numbers; 0 none), shown. `kind` says which of
// the line's two buttons it is. 0 when the group is not set up or the image does not load.
KivHandle AdvBacklogButtonSet(ScriptMachine* machine, uint32_t group, uint32_t line,
                              const char* name, int32_t x, int32_t y, uint32_t click,
                              uint32_t hover, uint32_t kind);

// The face-button image of a line whose voice begins with "VO" (any case): "IC" and the voice
// name's third and fourth characters when the third is a digit, else "IC99". 0 for another voice.
int AdvBacklogFaceImageName(const char* voice, char out[8]);
