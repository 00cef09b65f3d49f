// Save slots: the files that hold whole snapshots, their header fields, the thumbnail and save
// text that travel with a snapshot, the per-line history snapshots, and the save font.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/host/host.h"

struct SaveBuffer;

struct ScriptMachine;

enum : uint32_t {
    ADV_SAVE_HEADER_BYTES = 4132,  // through the automatic-thumbnail word; the pixels follow
    ADV_SAVE_PATH_BYTES = 520,
};

// The slot's file: 0..999 "save%03d.dat", -1 "continue.dat", in the save folder. False (and an
// empty path) for any other number.
bool AdvSaveSlotPath(int32_t slot, char* path, size_t size);
// "hist%08x.dat" in the save folder. False when the path does not fit 520 bytes.
bool AdvHistoryPath(uint32_t id, char* path, size_t size);

// Writes the snapshot held (its header refreshed with the current thumbnail and save text)
// through a temporary file renamed over the slot, so that a failed save leaves the old one.
// 1 when written; 0 on failure: "save error [%s]" when the file could not be made, the message
// box when the write fell short.
int AdvSaveFileWrite(ScriptMachine* machine, const char* path);
// Reads a slot file whole into the save buffer's work buffer and checks its size (a header at
// least, the state buffer at most). 1 with `data` and `size` set; 0, logged "load error [%s]".
int AdvSaveFileRead(SaveBuffer* save, const char* path, const uint8_t** data, uint32_t* size);

// Reads `size` bytes at `offset` of a slot file. False when it is missing or short.
bool AdvSaveFileReadAt(const char* path, uint32_t offset, void* out, uint32_t size);
// The file's last-write time as local time. False when it is missing.
bool AdvSaveFileTime(const char* path, HostLocalTime* time);
// The text a slot shows for its date (styles 0, 1) or time (styles 0..3); false for a style that
// has none.
bool AdvSaveTimeText(const HostLocalTime& time, bool date, uint32_t style, char* out, size_t size);

// The next history snapshot, while the per-line history is on (the backlog window's
// history_jump_enable switches it): counter word 511 + 1, word 509 = it, the file written.
void AdvHistorySave(ScriptMachine* machine);
void AdvHistorySetEnabled(int enabled);
int AdvHistoryIsEnabled(void);

// The save font into KIV, keeping KIV's own; and KIV's own back.
void AdvSaveFontApply(ScriptMachine* machine);
void AdvSaveFontRestore(void);

