// The save and load commands. Slots are checked (0..999, -1 the continue file where it may be
// read), a load reads and checks the whole slot before the game is touched, and slot files are
// replaced through temporary files, so that a failure never costs the player a save.
#include "save/save_commands.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "core/adv_format.h"
#include "core/adv_script.h"
#include "core/adv_startup.h"
#include "core/adv_system_commands.h"
#include "core/adv_system_data.h"
#include "core/adv_tables.h"
#include "graphics/display_op.h"
#include "graphics/graphic_load.h"
#include "graphics/layer.h"
#include "graphics/sprite_node.h"
#include "save/save_buffer.h"
#include "save/save_file.h"
#include "save/save_rle.h"
#include "save/snapshot.h"
#include "story/text_layout.h"

namespace {

constexpr char kNoSave[] = "No SaveData. Therefore disregards";

// Each call consumes an argument, so the order of the calls is the command's argument format.
// Declarations such as x = PopInt(m), y = PopInt(m) are evaluated left to right; the same two
// calls inside one argument list would have no fixed order.
uint32_t Pop(ScriptMachine* m) { return AdvScriptPopArg(m); }
int32_t PopInt(ScriptMachine* m) { return int32_t(AdvScriptPopArg(m)); }

// The script sees the value set here, while the returned 1 is the handler's own status. Result(m,
// 0) therefore reports a failure to the script although the command itself returns 1.
int Result(ScriptMachine* m, int32_t value) {
    AdvScriptSetResult(m, value);
    return 1;
}

int32_t& LastSlot(ScriptMachine* m) { return AdvTaskOf(m)->settings.nLastSaveSlot; }

// The path of a slot that may be written or moved: 0..999 (and -1 where `continueOk`).
bool SlotPath(int32_t slot, char* path, size_t size, bool continueOk) {
    if (slot == -1 && !continueOk) return false;
    return AdvSaveSlotPath(slot, path, size);
}

bool BadSlot(int32_t slot) {
    KivDebugPrintf(0, 0, "error : save file no [%d]", slot);
    return false;
}

// A slot file that queries read: its path when it exists, else "No SaveData..." and false.
bool ExistingSlot(int32_t slot, char* path, size_t size) {
    if (!AdvSaveSlotPath(slot, path, size) || HostPathKind(path) != 1) {
        KivDebugPrintf(10, 0, kNoSave);
        return false;
    }
    return true;
}

// Builds the word from bytes, lowest first, so it needs no alignment and does not depend on the
// machine's byte order: 10 27 00 00 gives 0x2710, which is 10000.
uint32_t WordAt(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// UserMemory word `index` of a slot or history file: after the file's own thumbnail.
bool UserMemoryWord(const char* path, int32_t index, int32_t* value) {
    if (index < 0 || index >= int32_t(ADV_USER_MEMORY_WORDS)) return false;
    uint8_t size[4];
    // 4124 holds the byte size of the stored thumbnail, the third word of the block that
    // AdvCmdThumbnailSet reads at 4116. The user memory has no fixed offset because that size
    // varies.
    if (!AdvSaveFileReadAt(path, 4124, size, 4)) return false;
    uint8_t word[4];
    // The sum is 64 bits wide since the size comes from the file and could wrap a 32-bit one. A
    // thumbnail of 36864 bytes and index 10 give ADV_SAVE_HEADER_BYTES + 36864 + 40. The limit
    // below makes the cast to uint32_t lossless.
    const uint64_t at = uint64_t(ADV_SAVE_HEADER_BYTES) + WordAt(size) + 4ull * uint32_t(index);
    if (at > ADV_SAVE_BUFFER_BYTES || !AdvSaveFileReadAt(path, uint32_t(at), word, 4)) return false;
    *value = int32_t(WordAt(word));
    return true;
}

// Draws a slot's text into the layer (its sprite, or a new text sprite) and queues the op that
// shows it at the next run.
void DrawSlotText(ScriptMachine* m, uint32_t layer, const char* text, int32_t x, int32_t y,
                  uint32_t op, bool sizeOnly) {
    GraphicLayer* record = AdvLayerGet(m, layer);
    if (!record) return;
    // The font settings outlive this call, so they are put back below. An early return between the
    // change and its matching restore would leave the save font in force for other text.
    const int32_t keptSize = KivFontGetFontSize();
    if (sizeOnly)
        KivFontSetFontSize(m->save.wFontSize);
    else
        AdvSaveFontApply(m);
    // A sprite already on the layer gets the text drawn at x, y inside it. Otherwise a new sprite
    // is made for the text, and x, y become the node's position.
    if (SpriteNode* node = record->pNode) {
        KivSpriteCreateTextEx(node->hSprite, text, x, y, -1);
    } else if (SpriteNode* fresh = AdvSpriteNodeAlloc(ADV_NODE_KIND_LAYER, layer)) {
        fresh->hSprite = KivSpriteCreateText(KivRenderGetActive(), text,
                                             m->nLayerPriorityBase + 4866, -1);
        fresh->nPos[0] = x, fresh->nPos[1] = y;
        if (sizeOnly) fresh->fPos[0] = float(x), fresh->fPos[1] = float(y);
        record->pNode = fresh;
    }
    if (sizeOnly)
        KivFontSetFontSize(keptSize);
    else
        AdvSaveFontRestore();
    DisplayOp queued = {};
    queued.dwOp = op;
    queued.dwTarget = layer;
    AdvDisplayOpPush(m, &queued);
}

int DrawDate(ScriptMachine* m, bool date, uint32_t op) {
    const uint32_t layer = Pop(m);
    const int32_t slot = PopInt(m);
    const int32_t x = PopInt(m), y = PopInt(m);
    const uint32_t style = Pop(m);
    char path[ADV_SAVE_PATH_BYTES], text[64];
    HostLocalTime t;
    if (!ExistingSlot(slot, path, sizeof path)) {
        KivDebugPrintf(0, 0, "open error SaveFileNo(%d)", slot);
        return 1;
    }
    if (!AdvSaveFileTime(path, &t) || !AdvSaveTimeText(t, date, style, text, sizeof text)) return 1;
    DrawSlotText(m, layer, text, x, y, op, false);
    return 1;
}

// The popped values are indexes of script locals that receive the parts: year, month, day and
// weekday for a date; hour, minute and second for a time. When the file is missing or its time
// cannot be read, nothing is stored in them.
int DateValues(ScriptMachine* m, bool date) {
    const int32_t slot = PopInt(m);
    int32_t index[4] = {-1, -1, -1, -1};
    for (int i = 0; i < (date ? 4 : 3); ++i) index[i] = PopInt(m);
    char path[ADV_SAVE_PATH_BYTES];
    HostLocalTime t;
    if (!ExistingSlot(slot, path, sizeof path)) return 1;
    if (!AdvSaveFileTime(path, &t)) {
        KivDebugPrintf(0, 0, "open error SaveFileNo(%d)", slot);
        return 1;
    }
    const int32_t values[4] = {date ? t.wYear : t.wHour, date ? t.wMonth : t.wMinute,
                               date ? t.wDay : t.wSecond, t.wDayOfWeek};
    for (int i = 0; i < (date ? 4 : 3); ++i) AdvLocalsStore(m, index[i], values[i]);
    return 1;
}

// A load from checked bytes, then the steps every load takes.
bool Restore(ScriptMachine* m, const uint8_t* data, uint32_t size, int history) {
    if (!AdvStateLoadBytes(m, data, size)) return false;
    AdvSaveRestoreFinish(m, history);
    return true;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Saving and loading

int AdvCmdSave(ScriptMachine* m) {
    const int32_t slot = PopInt(m);
    const uint32_t remember = Pop(m);
    if (!m->save.bValid) return 1;  // nothing to save before the first save point
    char path[ADV_SAVE_PATH_BYTES];
    if (!SlotPath(slot, path, sizeof path, false)) return BadSlot(slot), 1;
    const int written = AdvSaveFileWrite(m, path);
    if (written && remember) LastSlot(m) = slot;  // only a save that is there counts
    KivDebugPrintf(10, 0, "save  %s", path);
    return 1;
}

// Slot 1000 means the previous snapshot held in memory; other numbers go to slot files. No result
// is set on any path, so a failed load is not reported to the script.
int AdvCmdLoad(ScriptMachine* m) {
    const int32_t slot = PopInt(m);
    SaveBuffer& sb = m->save;
    if (slot == 1000) {
        KivDebugPrintf(10, 0, "load prev");
        // The packed data goes into the work block and not through AdvStateUnpack, which would
        // clear bValid and overwrite lpState before the data is known to be whole.
        uint8_t* unpacked = sb.lpWork;
        // -1 marks that nothing is held, and it differs from a dwPrevRawSize of 0, so the test
        // below takes the error branch. The unpacked size has to match exactly, which also makes
        // the cast to uint32_t exact.
        const int64_t size = sb.dwPrevRawSize && unpacked ? SaveRleUnpack(sb.lpPacked, sb.dwPrevPackedSize,
                                                              unpacked, ADV_SAVE_BUFFER_BYTES)
                                              : -1;
        if (size != int64_t(sb.dwPrevRawSize) || !Restore(m, unpacked, uint32_t(size), 0))
            KivDebugPrintf(0, 0, "load error [prev]");
        return 1;
    }
    char path[ADV_SAVE_PATH_BYTES];
    if (!SlotPath(slot, path, sizeof path, false)) {
        KivDebugPrintf(0, 0, "error : load file no [%d]", slot);
        return 1;
    }
    KivDebugPrintf(10, 0, "load %s", path);
    const uint8_t* data = nullptr;
    uint32_t size = 0;
    // The file is read into the save buffer's work block, so data is borrowed and must not be
    // freed here.
    if (AdvSaveFileRead(&m->save, path, &data, &size) && !Restore(m, data, size, 0))
        KivDebugPrintf(0, 0, "load error [%s]", path);
    return 1;
}

// n = 1000 keeps the current snapshot as the previous one and takes no new one, so it has to come
// before the save point that replaces the current one. Any other n takes a snapshot at the present
// script position, and n itself is just logged. A failed pack is not returned, but is_prev_data
// then gives 0.
int AdvCmdSavePoint(ScriptMachine* m) {
    const int32_t n = PopInt(m);
    if (n == 1000)
        AdvStatePack(&m->save);
    else
        AdvSavePointTake(m, m->runner.dwPc);
    KivDebugPrintf(10, 0, "save_point %d", n);
    return 1;
}

// Just the marks are cleared; the blocks stay allocated. Afterwards save writes nothing until a
// new snapshot is taken, and load 1000 fails until one is packed again.
int AdvCmdSavePointClear(ScriptMachine* m) {
    m->save.bValid = 0;
    AdvStateDropPrevious(&m->save);
    KivDebugPrintf(10, 0, "save_point_clear");
    return 1;
}

// AdvSaveBufferReset also clears the lock. save_point 1000 still works under it, because
// AdvStatePack does not look at bLock.
int AdvCmdSavePointLock(ScriptMachine* m) {
    const uint32_t value = Pop(m);
    m->save.bLock = value;
    KivDebugPrintf(10, 0, "save_point_lock %d", int32_t(value));
    return 1;
}

int AdvCmdIsPrevData(ScriptMachine* m) {
    const int32_t held = m->save.dwPrevRawSize != 0;
    KivDebugPrintf(10, 0, "[%d] is_prev_data", held);
    return Result(m, held);
}

// The label is resolved to a code offset now, not at load time. 0xFFFFFFFF, which is -1 as a
// signed value, removes the setting; an unknown label is logged and leaves the earlier one in
// place.
int AdvCmdSetLoadAfterProcess(ScriptMachine* m) {
    const uint32_t label = Pop(m);
    uint32_t offset = 0;
    if (label == 0xFFFFFFFFu)
        m->save.nAfterLoadLabel = -1;
    else if (AdvLabelValue(m, label, &offset))
        m->save.nAfterLoadLabel = int32_t(offset);
    else
        KivDebugPrintf(0, 0, "[%d]label number out of range %u", int32_t(m->dwInstructionPc), label);
    KivDebugPrintf(10, 0, "set_load_after_process %d", int32_t(label));
    return 1;
}

int AdvCmdSaveSystem(ScriptMachine* m) {
    AdvTaskData* task = AdvTaskOf(m);
    AdvSystemDataSave(task);
    AdvAccessListSave(task);
    return 1;
}

// ---------------------------------------------------------------------------------------------
// The next save's header

int AdvCmdSaveSetTitle(ScriptMachine* m) {
    // The reference is kept, not the text: save_get_title reads it back from the slot and resolves
    // it then. The lookup below serves just the debug line.
    const uint32_t value = Pop(m);
    m->save.dwTitle = value;
    if (KivDebugIs()) {
        char text[260];
        AdvScriptGetString(text, m, value, sizeof text);
        KivDebugPrintf(10, 0, "save_set_title %s", text + 4);
    }
    return 1;
}

int AdvCmdSaveSetText(ScriptMachine* m) {
    // The buffer is static, so the command is not reentrant. The string starts 4 bytes in, which
    // accounts for the extra length. Macros are expanded now, so the stored text keeps the values
    // of this moment.
    static char text[ADV_SAVE_TEXT_BYTES + 4];
    AdvScriptGetString(text, m, Pop(m), sizeof text);
    AdvTextMacroExpand(m, m->save.szSaveText, ADV_SAVE_TEXT_BYTES, text + 4);
    KivDebugPrintf(10, 0, "save_set_text %s", m->save.szSaveText);
    return 1;
}

// The limits are applied when get_save_text draws, not when the text is stored, so a change also
// affects how existing saves are shown.
int AdvCmdSaveSetTextRect(ScriptMachine* m) {
    m->save.nTextMaxWidth = PopInt(m);
    m->save.nTextMaxHeight = PopInt(m);
    KivDebugPrintf(10, 0, "save_set_text_rect  %d, %d", m->save.nTextMaxWidth,
                   m->save.nTextMaxHeight);
    return 1;
}

int AdvCmdSaveSetFontSize(ScriptMachine* m) {
    m->save.wFontSize = uint16_t(Pop(m));
    KivDebugPrintf(10, 0, "save_set_font_size %d", m->save.wFontSize);
    return 1;
}

int AdvCmdSaveSetFontType(ScriptMachine* m) {
    m->save.wFontType = uint16_t(Pop(m));
    KivDebugPrintf(10, 0, "save_set_font_type %d", m->save.wFontType);
    return 1;
}

int AdvCmdSaveSetFontEffect(ScriptMachine* m) {
    m->save.wFontEffect = uint16_t(Pop(m));
    KivDebugPrintf(10, 0, "save_set_font_effect %d", m->save.wFontEffect);
    return 1;
}

int AdvCmdSaveSetFontColor(ScriptMachine* m) {
    m->save.dwFontColour[0] = Pop(m);
    m->save.dwFontColour[1] = Pop(m);
    KivDebugPrintf(10, 0, "save_set_font_color 0x%06X, 0x%06X", m->save.dwFontColour[0],
                   m->save.dwFontColour[1]);
    return 1;
}

int AdvCmdSaveThumbnailMosaicSet(ScriptMachine* m) {
    m->save.bMosaic = Pop(m);
    KivDebugPrintf(10, 0, "save_thumbnail_mosaic_set %d", int32_t(m->save.bMosaic));
    return 1;
}

int AdvCmdSaveSetThumbnailSize(ScriptMachine* m) {
    const int32_t width = PopInt(m), height = PopInt(m);
    KivDebugPrintf(10, 0, "save_set_thumbnail_size  %d, %d", width, height);
    SaveBuffer& sb = m->save;
    // Negative sides count as 0, and the largest possible product, (2^31 - 1)^2 * 4, still fits 64
    // bits, so the limit test sees the true size. 1024 x 512 needs 2097152 bytes and is just
    // accepted.
    const uint64_t bytes = uint64_t(std::max(width, 0)) * uint64_t(std::max(height, 0)) * 4;
    if (width <= 0 || height <= 0 || bytes > ADV_SAVE_BUFFER_BYTES) {
        KivDebugPrintf(0, 0, "save_set_thumbnail_size : size error %d, %d", width, height);
        return 1;
    }
    // The new block is obtained before the old one is freed, so a failed allocation leaves the old
    // thumbnail and its measures in agreement. Pointer, sides and byte size must change together.
    uint8_t* block = static_cast<uint8_t*>(KivMemoryAlloc(uint32_t(bytes), 0));
    if (!block) return 0;
    std::memset(block, 0, size_t(bytes));
    KivMemoryFree(sb.lpThumbnail);
    sb.lpThumbnail = block;
    sb.nThumbnailWidth = width, sb.nThumbnailHeight = height;
    sb.dwThumbnailSize = uint32_t(bytes);
    return 1;
}

// With the automatic thumbnail off, the picture chosen by load_thumbnail is in place, and a
// capture would overwrite it.
int AdvCmdThumbnailRenew(ScriptMachine* m) {
    if (!m->save.bAutoThumbnail) return 1;
    AdvThumbnailCapture(m);
    KivDebugPrintf(10, 0, "thumbnail_renew");
    return 1;
}

int AdvCmdLoadThumbnail(ScriptMachine* m) {
    const uint32_t ref = Pop(m);
    SaveBuffer& sb = m->save;
    // An empty reference hands the thumbnail back to automatic capture; the old pixels stay until
    // the next capture.
    if (ref == ADV_STRINGREF_EMPTY) {
        sb.bAutoThumbnail = 1;
        return 1;
    }
    char name[32];
    AdvScriptGetFileName(name, m, ref, 1);
    KivDebugPrintf(10, 0, "load_thumbnail %s", name);
    // Switched off before the load, so even a picture that fails to load is not replaced by an
    // automatic screen capture.
    sb.bAutoThumbnail = 0;
    KivHandle sprite = AdvSpriteLoadUnlocked(name, int32_t(ScreenWidth), int32_t(ScreenHeight), 0);
    int32_t pitch = 0, height = 0;
    const uint32_t* pixels = sprite ? KivSpriteLock(sprite, &pitch, &height) : nullptr;
    const int32_t width = sprite ? KivSpriteGetWidth(sprite) : 0;
    bool made = false;
    // The picture goes through a block of its own; one that cannot be had leaves a black
    // thumbnail.
    uint32_t* copy = pixels && width > 0 && height > 0
                         ? static_cast<uint32_t*>(KivMemoryAlloc(size_t(width) * size_t(height) * 4, 0))
                         : nullptr;
    if (copy) {
        // The thumbnail makers take no pitch, so the rows are packed tightly here. With width 800
        // and pitch 1024 pixels, row 2 is read at pixel 2048 and written at pixel 1600.
        for (int32_t row = 0; row < height; ++row)
            std::memcpy(copy + size_t(row) * size_t(width), pixels + int64_t(row) * pitch,
                        size_t(width) * 4);
        made = AdvThumbnailIsMosaic(m)
                   ? KivThumbnailCreateMosaicEx(sb.lpThumbnail, sb.dwThumbnailSize,
                                                sb.nThumbnailWidth, sb.nThumbnailHeight, copy,
                                                width, height, 6)
                   : KivThumbnailCreateEx(sb.lpThumbnail, sb.dwThumbnailSize, sb.nThumbnailWidth,
                                          sb.nThumbnailHeight, copy, width, height);
        KivMemoryFree(copy);
    }
    if (sprite) KivSpriteUnlock(sprite), KivSpriteRelease(KivRenderGetActive(), sprite);
    if (!made && sb.lpThumbnail) std::memset(sb.lpThumbnail, 0, sb.dwThumbnailSize);
    return 1;
}

// ---------------------------------------------------------------------------------------------
// Slot queries

int AdvCmdIsSave(ScriptMachine* m) {
    const int32_t slot = PopInt(m);
    // Opening the file and asking for its size makes an empty file count as no save, which
    // ExistingSlot would let through.
    auto there = [](int32_t n) {
        char path[ADV_SAVE_PATH_BYTES];
        if (!AdvSaveSlotPath(n, path, sizeof path)) return false;
        HostFile* file = HostFileOpenRead(path);
        const bool some = file && HostFileSize(file) > 0;
        if (file) HostFileClose(file);
        return some;
    };
    int32_t result = 0;
    if (slot == -1) {
        // Asks whether any slot is used and stops at the first hit; with no saves at all it tries
        // 1000 paths. Here -1 means this search, not the continue file.
        for (int32_t n = 0; n <= 999 && !result; ++n) result = there(n);
    } else {
        result = slot >= 0 && slot <= 999 && there(slot);
    }
    KivDebugPrintf(10, 0, "[%d] is_save %d", result, slot);
    return Result(m, result);
}

int AdvCmdSaveGetUserMemory(ScriptMachine* m) {
    const int32_t slot = PopInt(m);
    const int32_t index = PopInt(m);
    char path[ADV_SAVE_PATH_BYTES];
    int32_t value = 0;
    // On failure no result is set, in contrast to is_save_lock, which answers 0.
    if (!AdvSaveSlotPath(slot, path, sizeof path) || !UserMemoryWord(path, index, &value)) {
        KivDebugPrintf(0, 0, "open error SaveFileNo(%d)", slot);
        return 1;
    }
    KivDebugPrintf(10, 0, "[%d] save_get_usermemory", value);
    return Result(m, value);
}

int AdvCmdSaveGetTimeValue(ScriptMachine* m) { return DateValues(m, false); }
int AdvCmdSaveGetDateValue(ScriptMachine* m) { return DateValues(m, true); }
int AdvCmdSaveGetTime(ScriptMachine* m) { return DrawDate(m, false, ADV_DISPLAY_SAVE_TIME); }
int AdvCmdSaveGetDate(ScriptMachine* m) { return DrawDate(m, true, ADV_DISPLAY_SAVE_DATE); }

int AdvCmdSaveGetTitle(ScriptMachine* m) {
    const uint32_t layer = Pop(m);
    const int32_t slot = PopInt(m);
    const int32_t x = PopInt(m), y = PopInt(m);
    KivDebugPrintf(10, 0, "save_get_title  %d, %d, %d, %d", int32_t(layer), slot, x, y);
    char path[ADV_SAVE_PATH_BYTES];
    uint8_t title[4];
    // The file begins with the lock word at 0, then the title reference at 4 and the save text
    // from 8 to 4103.
    if (!ExistingSlot(slot, path, sizeof path) || !AdvSaveFileReadAt(path, 4, title, 4)) {
        KivDebugPrintf(0, 0, "open error SaveFileNo(%d)", slot);
        return 1;
    }
    char text[260];
    AdvScriptGetString(text, m, WordAt(title), sizeof text);
    DrawSlotText(m, layer, text + 4, x, y, ADV_DISPLAY_SAVE_TITLE, true);
    return 1;
}

int AdvCmdGetSaveText(ScriptMachine* m) {
    const uint32_t layer = Pop(m);
    const int32_t slot = PopInt(m);
    const int32_t x = PopInt(m), y = PopInt(m);
    KivDebugPrintf(10, 0, "get_save_text  %d, %d, %d, %d", int32_t(layer), slot, x, y);
    char path[ADV_SAVE_PATH_BYTES];
    // saved has one byte more than the stored field, so a terminator fits even behind a text that
    // fills all 4096 bytes.
    static char saved[ADV_SAVE_TEXT_BYTES + 1], cut[ADV_SAVE_TEXT_BYTES];
    if (!ExistingSlot(slot, path, sizeof path) ||
        !AdvSaveFileReadAt(path, 8, saved, ADV_SAVE_TEXT_BYTES)) {
        KivDebugPrintf(0, 0, "open error SaveFileNo(%d)", slot);
        return 1;
    }
    saved[ADV_SAVE_TEXT_BYTES] = 0;
    const SaveBuffer& sb = m->save;
    AdvTextCutToWidth(cut, sizeof cut, saved, sb.nTextMaxWidth, sb.nTextMaxHeight, sb.wFontSize);
    DrawSlotText(m, layer, cut, x, y, ADV_DISPLAY_SAVE_TEXT, false);
    return 1;
}

// The header block gives the sides and the size, the pixels go through KIV's memory pool, and the
// copy into the sprite comes last. Nothing on the layer changes until the whole picture has been
// read.
int AdvCmdThumbnailSet(ScriptMachine* m) {
    const uint32_t layer = Pop(m);
    const int32_t slot = PopInt(m);
    int32_t x = PopInt(m), y = PopInt(m);
    char path[ADV_SAVE_PATH_BYTES];
    uint8_t head[16];
    if (!ExistingSlot(slot, path, sizeof path) || !AdvSaveFileReadAt(path, 4116, head, 16)) {
        KivDebugPrintf(0, 0, "open error SaveFileNo(%d)", slot);
        return 1;
    }
    const int32_t width = int32_t(WordAt(head)), height = int32_t(WordAt(head + 4));
    const uint32_t size = WordAt(head + 8);
    // The stored size is checked against its own sides, the screen and KIV's pool before
    // anything is read.
    const uint32_t* pixels = static_cast<const uint32_t*>(GetMemoryPool(0));
    if (width <= 0 || height <= 0 || width > int32_t(ScreenWidth) || height > int32_t(ScreenHeight) ||
        uint64_t(width) * uint64_t(height) * 4 != size || size > KIV_MEMORY_POOL_BYTES || !pixels) {
        KivDebugPrintf(0, 0, "open error SaveFileNo(%d)", slot);
        return 1;
    }
    // pixels points to this same pool, so nothing that reuses the pool may run between this read
    // and the copy loop.
    if (!AdvSaveFileReadAt(path, ADV_SAVE_HEADER_BYTES, GetMemoryPool(0), size)) {
        KivDebugPrintf(0, 0, "open error SaveFileNo(%d)", slot);
        return 1;
    }
    GraphicLayer* record = AdvLayerGet(m, layer);
    if (!record) return 1;
    KivHandle sprite = record->pNode ? record->pNode->hSprite : 0;
    // A new sprite is placed at x, y and filled from its corner, hence the reset to 0; an existing
    // sprite stays put and takes the picture at that offset. With x = 40 and y = 30 the first
    // pixel goes to out[0] in a new sprite and to out[30 * pitch + 40] in an existing one.
    if (!record->pNode) {
        SpriteNode* node = AdvSpriteNodeAlloc(ADV_NODE_KIND_LAYER, layer);
        if (!node) return 1;
        sprite = KivSpriteCreate(KivRenderGetActive(), width, height, m->nLayerPriorityBase + 4866);
        node->hSprite = sprite;
        node->nPos[0] = x, node->nPos[1] = y;
        KivSpriteSetPos(sprite, float(x), float(y), 0.0f);
        record->pNode = node;
        x = y = 0;
    }
    int32_t pitch = 0, spriteHeight = 0;
    if (uint32_t* out = KivSpriteLock(sprite, &pitch, &spriteHeight)) {
        // Cut to the sprite on every side.
        for (int32_t row = 0; row < height; ++row) {
            const int32_t ty = y + row;
            if (ty < 0 || ty >= spriteHeight) continue;
            for (int32_t col = 0; col < width; ++col) {
                const int32_t tx = x + col;
                if (tx >= 0 && tx < pitch) out[int64_t(ty) * pitch + tx] = pixels[size_t(row) * width + col];
            }
        }
        KivSpriteUnlock(sprite);
    }
    KivDebugPrintf(10, 0, "thumbnail_set  %d, %d, %d, %d", int32_t(layer), slot, x, y);
    DisplayOp queued = {};
    queued.dwOp = ADV_DISPLAY_SAVE_THUMBNAIL;
    queued.dwTarget = layer;
    AdvDisplayOpPush(m, &queued);
    return 1;
}

// Gives the slot of the last remembered save. Copy and move let it follow the file, and deleting
// that file makes it -1.
int AdvCmdGetNewSavefile(ScriptMachine* m) {
    const int32_t slot = LastSlot(m);
    KivDebugPrintf(10, 0, "[%d] get_new_savefile", slot);
    return Result(m, slot);
}

// ---------------------------------------------------------------------------------------------
// Slot files

int AdvCmdDeleteFile(ScriptMachine* m) {
    const int32_t slot = PopInt(m);
    char path[ADV_SAVE_PATH_BYTES];
    if (!AdvSaveSlotPath(slot, path, sizeof path)) return BadSlot(slot), Result(m, 0);
    const int32_t deleted = HostDeleteFile(path) ? 1 : 0;
    if (deleted && LastSlot(m) == slot) LastSlot(m) = -1;
    KivDebugPrintf(10, 0, "delete_file %s", path);
    return Result(m, deleted);
}

int AdvCmdCopyFile(ScriptMachine* m) {
    const int32_t to = PopInt(m), from = PopInt(m);
    char target[ADV_SAVE_PATH_BYTES], source[ADV_SAVE_PATH_BYTES];
    if (!SlotPath(to, target, sizeof target, false)) return BadSlot(to), Result(m, 0);
    if (!SlotPath(from, source, sizeof source, false)) return BadSlot(from), Result(m, 0);
    const int32_t copied = HostCopyFile(source, target) ? 1 : 0;
    if (copied && LastSlot(m) == from) LastSlot(m) = to;
    KivDebugPrintf(10, 0, "copy_file %s, %s", target, source);
    return Result(m, copied);
}

// Exchanges two slots: with both files present, B goes to the swap file, A to B's path, and the
// swap file to A's path. A single file is simply moved to the other path, and with neither present
// the command still succeeds.
int AdvCmdMoveFile(ScriptMachine* m) {
    const int32_t a = PopInt(m), b = PopInt(m);
    char pathA[ADV_SAVE_PATH_BYTES], pathB[ADV_SAVE_PATH_BYTES], temp[ADV_SAVE_PATH_BYTES];
    if (!SlotPath(a, pathA, sizeof pathA, true)) return BadSlot(a), Result(m, 0);
    if (!SlotPath(b, pathB, sizeof pathB, false)) return BadSlot(b), Result(m, 0);
    AdvFormat(temp, sizeof temp, "%s\\save_tmp.dat", SaveDir);
    KivDebugPrintf(10, 0, "move_file %s, %s", pathA, pathB);
    // With a = -1 hasA stays false, so the continue file is not moved into b; b's file goes to the
    // continue path.
    const bool hasA = a != -1 && HostPathKind(pathA) == 1, hasB = HostPathKind(pathB) == 1;
    // Each step undoes the ones before when it fails, so that neither file is ever lost and the
    // swap file never goes while it holds the only copy.
    if (hasB && !HostMoveFile(pathB, temp)) return Result(m, 0);
    if (hasA && !HostMoveFile(pathA, pathB)) {
        if (hasB) HostMoveFile(temp, pathB);
        return Result(m, 0);
    }
    if (hasB && !HostMoveFile(temp, pathA)) {
        // A's file has to leave pathB first, or the swap file could not go back there.
        if (hasA) HostMoveFile(pathB, pathA);
        HostMoveFile(temp, pathB);
        return Result(m, 0);
    }
    int32_t& last = LastSlot(m);
    // The else matters: once last has changed from b to a, a second plain test would turn it back
    // into b.
    if (last == b)
        last = a;
    else if (last == a)
        last = b;
    return Result(m, 1);
}

// Replaces the first word of the slot file by rewriting the whole file. Delete, copy and move do
// not consult that word; a script asks for it through is_save_lock.
int AdvCmdSaveLock(ScriptMachine* m) {
    const int32_t slot = PopInt(m);
    const uint32_t value = Pop(m);
    char path[ADV_SAVE_PATH_BYTES];
    std::vector<uint8_t> bytes;
    bool ok = ExistingSlot(slot, path, sizeof path) && HostFileReadAll(path, &bytes) &&
              bytes.size() >= 4;
    // Read before the write, because writing the file changes its time.
    const uint64_t kept = ok ? HostFileWriteTime(path) : 0;
    if (ok) {
        for (int i = 0; i < 4; ++i) bytes[size_t(i)] = uint8_t(value >> (8 * i));
        ok = HostFileWriteAll(path, bytes.data(), bytes.size());
        if (ok) HostFileSetWriteTime(path, kept);  // the slot's date stays the save's
    }
    if (!ok) {
        KivDebugPrintf(0, 0, "save_lock not open SaveFileNo(%d)", slot);
        return 1;
    }
    KivDebugPrintf(10, 0, "save_lock %d, %d", slot, int32_t(value));
    return 1;
}

int AdvCmdIsSaveLock(ScriptMachine* m) {
    const int32_t slot = PopInt(m);
    char path[ADV_SAVE_PATH_BYTES];
    uint8_t word[4] = {0, 0, 0, 0};
    int32_t lock = 0;
    if (AdvSaveSlotPath(slot, path, sizeof path) && AdvSaveFileReadAt(path, 0, word, 4))
        lock = int32_t(WordAt(word));
    KivDebugPrintf(10, 0, "[%d] is_save_lock", lock);
    return Result(m, lock);
}

// ---------------------------------------------------------------------------------------------
// History snapshots

int AdvCmdHistorySave(ScriptMachine* m) {
    AdvHistorySave(m);
    return 1;
}

int AdvCmdHistoryLoad(ScriptMachine* m) {
    const uint32_t id = Pop(m);
    // These two are carried across the restore, which may replace them, and are put back only
    // after it succeeded.
    const uint32_t skip = m->bHistorySkip, target = m->dwHistoryTarget;
    char path[ADV_SAVE_PATH_BYTES];
    HostFile* file = AdvHistoryPath(id, path, sizeof path) ? HostFileOpenRead(path) : nullptr;
    if (!file) {
        KivDebugPrintf(0, 0, "history_load [%s] - path not enough length or not found", path);
        return Result(m, 0);
    }
    HostFileClose(file);
    KivDebugPrintf(10, 0, "history_load [%s]", path);
    const uint8_t* data = nullptr;
    uint32_t size = 0;
    if (!AdvSaveFileRead(&m->save, path, &data, &size)) return Result(m, 0);
    if (!Restore(m, data, size, 1)) {
        KivDebugPrintf(0, 0, "load error [%s]", path);
        return Result(m, 0);
    }
    m->bHistorySkip = skip, m->dwHistoryTarget = target;
    KivDebugPrintf(10, 0, "history_load ok [%s]", path);
    // Set after the restore, so that loading the old state cannot replace it. -1 reports success
    // and 0 failure.
    return Result(m, -1);
}

int AdvCmdIsHistorySave(ScriptMachine* m) {
    const uint32_t id = Pop(m);
    char path[ADV_SAVE_PATH_BYTES];
    HostFile* file = AdvHistoryPath(id, path, sizeof path) ? HostFileOpenRead(path) : nullptr;
    if (file) HostFileClose(file);
    return Result(m, file ? 1 : 0);
}

// History files are read with the same offsets as slot files, through UserMemoryWord. No result is
// set when the file is missing or the word cannot be read.
int AdvCmdHistsaveGetUserMemory(ScriptMachine* m) {
    const uint32_t id = Pop(m);
    const int32_t index = PopInt(m);
    char path[ADV_SAVE_PATH_BYTES];
    if (!AdvHistoryPath(id, path, sizeof path) || HostPathKind(path) != 1) {
        KivDebugPrintf(10, 0, kNoSave);
        return 1;
    }
    int32_t value = 0;
    if (!UserMemoryWord(path, index, &value)) {
        KivDebugPrintf(0, 0, "open error SaveFileNo(%d)", int32_t(id));
        return 1;
    }
    KivDebugPrintf(10, 0, "[%d] histsave_get_usermemory", value);
    return Result(m, value);
}
