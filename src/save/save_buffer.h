// The save buffer: the current snapshot of the whole game, the previous one in packed form, and
// the header values that every snapshot carries (title, save text, thumbnail, save font).
#pragma once

#include <cstddef>
#include <cstdint>

enum : uint32_t {
    ADV_SAVE_BUFFER_BYTES = 0x200000,  // each of the state buffer and the packed buffer
    ADV_SAVE_TEXT_BYTES = 4096,
};

struct SaveBuffer {
    uint32_t bMosaic;          // thumbnails are made as mosaics
    int32_t nThumbnailWidth;   // pixels
    int32_t nThumbnailHeight;  // pixels
    uint32_t bAutoThumbnail;   // each snapshot first captures the screen into the thumbnail
    uint8_t* lpThumbnail;      // BGRA pixels, rows of nThumbnailWidth packed one after the other
    uint32_t dwThumbnailSize;  // width * height * 4
    int32_t nTextMaxWidth;     // save_set_text_rect
    int32_t nTextMaxHeight;
    uint32_t dwSnapshotPc;  // script position the restore continues from
    uint32_t dwTitle;       // StringRef of save_set_title, kept as the value
    uint16_t wFontSize;
    uint16_t wFontType;
    uint16_t wFontEffect;
    uint32_t dwFontColour[2];  // text colour, effect colour
    int32_t nAfterLoadLabel;   // code offset of the label a load jumps to; -1 none
    uint32_t bValid;           // the state buffer holds a whole snapshot
    uint32_t bLock;            // save points take no snapshot
    uint8_t* lpState;          // ADV_SAVE_BUFFER_BYTES: the current snapshot
    uint32_t dwPosition;       // write position while saving, read position while restoring
    uint32_t dwEnd;            // size of the snapshot being restored
    uint8_t* lpPacked;         // ADV_SAVE_BUFFER_BYTES: the previous snapshot, packed
    uint32_t dwPrevRawSize;    // size of the previous snapshot; 0 = none
    uint32_t dwPrevPackedSize;
    char szSaveText[ADV_SAVE_TEXT_BYTES];

    // The two words kept after the history point: the engine only clears them, but every
    // snapshot carries them.
    uint32_t dwHistoryReserved[2];
    // History words of the last restored snapshot (SystemMemory words 509 and 511 when it was
    // taken). They do not go back into SystemMemory by themselves; load and history_load use them.
    int32_t nRestoredHistoryId;
    int32_t nRestoredHistoryCounter;
    // ADV_SAVE_BUFFER_BYTES: a slot file, a history file or the unpacked previous snapshot is
    // read and checked here before anything of the game changes.
    uint8_t* lpWork;
};

// Start-up: the thumbnail of (screen width / 10) x (screen height / 10) pixels and the two
// buffers. Returns 1, or 0 when an allocation failed (then nothing stays allocated).
int AdvSaveBufferInit(SaveBuffer* sb, uint32_t screenWidth, uint32_t screenHeight);
// Part of the script reset: after-load label -1, no snapshot, save points unlocked, automatic
// thumbnail on. Buffers, save text, title, save font and the previous snapshot stay.
void AdvSaveBufferReset(SaveBuffer* sb);
// Shutdown: frees the three blocks.
void AdvSaveBufferRelease(SaveBuffer* sb);

// Packs the current snapshot as the previous one. Returns 1; 0 when the current snapshot is not
// valid or its packed form does not fit, and then no previous snapshot is held.
int AdvStatePack(SaveBuffer* sb);
// Unpacks the previous snapshot into the state buffer: end = its size, position = 0. Returns 1;
// 0 when no previous snapshot is held or its packed form is damaged (the state buffer may then
// hold part of it, and the current snapshot is no longer valid).
int AdvStateUnpack(SaveBuffer* sb);
// Drops the previous snapshot.
inline void AdvStateDropPrevious(SaveBuffer* sb) { sb->dwPrevRawSize = 0; }
