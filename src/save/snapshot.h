// The snapshot: one flat image of the script machine and of every module's records, written at
// each save point into the save buffer's state buffer. A slot file holds the same image.
//
// A restore never trusts the image: every block is first parsed into a staging machine and
// checked (sizes, depths, indices, script positions, and that the blocks end exactly at the end
// of the image). Only a snapshot that passes as a whole resets the running machine and is applied;
// a bad one is refused with "load error" at target 0 and the game goes on as it was.
#pragma once

#include <cstddef>
#include <cstdint>

class ByteReader;
class ByteWriter;
struct ScriptMachine;

enum : uint32_t {
    ADV_SNAPSHOT_HEADER_BYTES = 4132,  // the header up to the thumbnail pixels
};

// A snapshot being restored. The blocks are parsed into `lpMachine`, a zeroed area of the size of
// a ScriptMachine; what cannot be held there (the thumbnail, the return list) is kept as a place
// in the image, which stays unchanged until the stage is applied.
struct SnapshotStage {
    const ScriptMachine* lpLive;  // the running machine, for the checks that depend on it
    ScriptMachine* lpMachine;
    const uint8_t* lpData;  // the image
    size_t size;
    size_t thumbnailAt;  // offset of the thumbnail pixels
    size_t returnAt;     // offset of the first return position
    uint32_t dwReturnCount;
    size_t layersAt;     // offset of the layer block
    size_t buttonsAt;    // offset of the button block
    size_t windowAt;     // offset of the message window's chunk
};

// One block of the snapshot. `parse` reads the block from the image into the stage and returns
// 0 when it is acceptable, else a short reason. `apply` moves the staged block into the running
// machine, which the script reset has just returned to its start state.
struct SnapshotBlock {
    const char* lpName;
    void (*save)(const ScriptMachine& m, ByteWriter& w);
    const char* (*parse)(ByteReader& r, SnapshotStage& stage);
    void (*apply)(ScriptMachine& m, const SnapshotStage& stage);
};

// Checks that the blocks' parsers make against the running game: a name reference that is a
// string slot or a "File.dat" record; a code offset (0 for none, or a place a run may go on from).
bool AdvSnapshotRefValid(const ScriptMachine* live, uint32_t ref);
bool AdvSnapshotOffsetValid(const ScriptMachine* live, uint32_t offset);

// Writes a whole snapshot into the state buffer from the write position (the caller has set the
// snapshot position and the write position). Returns 1 and marks the snapshot valid; when a piece
// would pass the end of the buffer, logs "save buffer over", marks it not valid and returns 0.
int AdvStateSave(ScriptMachine* m);
// Reduces the screen into the thumbnail now: a mosaic with the mosaic flag or the all-mosaic
// setting, else plain.
void AdvThumbnailCapture(ScriptMachine* m);
int AdvThumbnailIsMosaic(const ScriptMachine* m);

// Restores the whole engine from the snapshot in the state buffer (end = its size). The image is
// parsed and checked first; when it passes, the script reset runs, every block is applied and the
// program counter becomes the snapshot position, and 1 is returned. A refused image changes
// nothing but the save buffer's valid flag (it no longer holds a snapshot) and returns 0.
int AdvStateLoad(ScriptMachine* m);
// The same from bytes read elsewhere (a slot file in the work buffer): they are checked whole
// first and become the state buffer's snapshot only once they passed; a refused image leaves the
// game, the snapshot held and its valid flag as they were. Returns 1 or 0.
int AdvStateLoadBytes(ScriptMachine* m, const uint8_t* data, uint32_t size);

// The save-point pattern: unless save points are locked, snapshot position = pc, write position
// 0, AdvStateSave. Returns 1 when a valid snapshot was taken.
int AdvSavePointTake(ScriptMachine* m, uint32_t pc);

// Returns the engine to the snapshot just taken, and no button reacts for 100 ms. Does nothing and
// returns 0 while save points are locked (no snapshot was taken now, so the one held is stale) or
// when none is valid.
int AdvSavePointRewind(ScriptMachine* m);
// AdvSavePointRewind, then the after-load jump.
int AdvSavePointRestore(ScriptMachine* m);

// The jump that ends a restore: with no after-load label, stop so that the script goes on from the
// restored position next frame; else return there after running the label.
void AdvSaveAfterLoadJump(ScriptMachine* m);

// The steps that follow a successful AdvStateLoad in `load` (history = 0) and `history_load`
// (history = 1): history id word, previous snapshot dropped, a fresh snapshot at the restored
// position, and the jump (history_load always stops).
void AdvSaveRestoreFinish(ScriptMachine* m, int history);
