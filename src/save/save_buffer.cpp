/*
 * Allocates the blocks that hold the snapshots, and turns the current snapshot into the packed
 * previous one and back. Packing reads the first dwPosition bytes of lpState into lpPacked;
 * unpacking fills lpState again and rewinds dwPosition for the reader. Both sides meet in
 * dwPrevRawSize, where zero means that nothing is held, so a failed pack also gives up the older
 * packed snapshot. Init has to run first, because release frees whatever the pointers contain.
 */
#include "save/save_buffer.h"

#include "platform/kiv/kiv.h"
#include "save/save_rle.h"

namespace {

void FreeBlocks(SaveBuffer* sb) {
    if (sb->lpWork) KivMemoryFree(sb->lpWork);
    if (sb->lpThumbnail) KivMemoryFree(sb->lpThumbnail);
    if (sb->lpPacked) KivMemoryFree(sb->lpPacked);
    if (sb->lpState) KivMemoryFree(sb->lpState);
    sb->lpWork = nullptr;
    sb->lpThumbnail = nullptr;
    sb->lpPacked = nullptr;
    sb->lpState = nullptr;
}

}  // namespace

int AdvSaveBufferInit(SaveBuffer* sb, uint32_t screenWidth, uint32_t screenHeight) {
    sb->nThumbnailWidth = int32_t(screenWidth / 10);
    sb->nThumbnailHeight = int32_t(screenHeight / 10);
    // A 1280 x 720 screen gives 128 x 72 pixels and 128 * 72 * 4 = 36864 bytes.
    sb->dwThumbnailSize = uint32_t(sb->nThumbnailWidth) * uint32_t(sb->nThumbnailHeight) * 4;
    sb->bAutoThumbnail = 1;
    sb->dwSnapshotPc = 0;
    sb->dwPrevRawSize = 0;
    sb->dwPrevPackedSize = 0;
    sb->bValid = 0;
    sb->bLock = 0;
    sb->dwPosition = 0;
    sb->dwEnd = 0;

    sb->lpState = static_cast<uint8_t*>(KivMemoryAlloc(ADV_SAVE_BUFFER_BYTES, 1));
    sb->lpPacked = static_cast<uint8_t*>(KivMemoryAlloc(ADV_SAVE_BUFFER_BYTES, 1));
    sb->lpThumbnail = static_cast<uint8_t*>(KivMemoryAlloc(sb->dwThumbnailSize, 0));
    sb->lpWork = static_cast<uint8_t*>(KivMemoryAlloc(ADV_SAVE_BUFFER_BYTES, 0));
    // One check after all four requests is enough because FreeBlocks skips null pointers; it also
    // nulls them, so a later release frees nothing twice.
    if (!sb->lpState || !sb->lpPacked || !sb->lpThumbnail || !sb->lpWork) {
        FreeBlocks(sb);
        return 0;
    }
    return 1;
}

void AdvSaveBufferReset(SaveBuffer* sb) {
    sb->nAfterLoadLabel = -1;
    sb->bValid = 0;
    sb->bLock = 0;
    sb->bAutoThumbnail = 1;
}

void AdvSaveBufferRelease(SaveBuffer* sb) { FreeBlocks(sb); }

int AdvStatePack(SaveBuffer* sb) {
    // A snapshot that lost a piece is no state to return to.
    if (!sb->bValid || sb->dwPosition > ADV_SAVE_BUFFER_BYTES) {
        sb->dwPrevRawSize = 0;
        return 0;
    }
    size_t packed = SaveRlePack(sb->lpState, sb->dwPosition, sb->lpPacked, ADV_SAVE_BUFFER_BYTES);
    if (packed == 0) {
        KivDebugPrintf(0, 0, "save buffer over");
        sb->dwPrevRawSize = 0;
        return 0;
    }
    sb->dwPrevRawSize = sb->dwPosition;
    sb->dwPrevPackedSize = uint32_t(packed);
    return 1;
}

int AdvStateUnpack(SaveBuffer* sb) {
    if (sb->dwPrevRawSize == 0 || sb->dwPrevPackedSize > ADV_SAVE_BUFFER_BYTES) return 0;
    // The state buffer is about to be overwritten: it no longer holds the current snapshot.
    sb->bValid = 0;
    int64_t n =
        SaveRleUnpack(sb->lpPacked, sb->dwPrevPackedSize, sb->lpState, ADV_SAVE_BUFFER_BYTES);
    // A result shorter than the recorded size counts as damage, while a longer one passes and is
    // cut to dwPrevRawSize through dwEnd.
    if (n < 0 || uint64_t(n) < sb->dwPrevRawSize) {
        KivDebugPrintf(0, 0, "load error");
        return 0;
    }
    sb->dwEnd = sb->dwPrevRawSize;
    sb->dwPosition = 0;
    return 1;
}
