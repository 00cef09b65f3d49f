/*
 * Turns the running game state into one flat byte image and back, through a single ordered table
 * of blocks that each save, parse and apply their part. Saving walks the table once into the state
 * buffer. Loading walks it twice: first the blocks are parsed and checked into a staged machine,
 * and only when the whole image passed is the live machine reset and each block applied. The
 * thumbnail and the return list stay in the image, and the stage keeps just their offsets for the
 * apply pass. Save points, rewinding and the finish after a load are built on these walks.
 */
#include "save/snapshot.h"

#include <algorithm>
#include <cstring>

#include "core/adv_bytes.h"
#include "core/adv_script.h"
#include "core/adv_tables.h"
#include "core/adv_thread.h"
#include "core/script_machine.h"
#include "graphics/action.h"
#include "graphics/button.h"
#include "graphics/fx_slot.h"
#include "graphics/screen_effect.h"
#include "utility/player_name.h"
#include "graphics/layer.h"
#include "platform/kiv/kiv.h"
#include "story/backlog.h"
#include "story/bgm.h"
#include "story/se.h"
#include "story/select.h"
#include "story/voice.h"
#include "story/text_window.h"

namespace {

enum : uint32_t {
    HISTORY_ID_WORD = 509,       // SystemMemory: the current history-snapshot id
    HISTORY_COUNTER_WORD = 511,  // SystemMemory: the history-snapshot counter
};

// ---------------------------------------------------------------------------------------------
// Header: lock word, title, save text, mosaic flag, snapshot position, after-load label,
// thumbnail width, height and size, automatic thumbnail flag, thumbnail pixels.

void SaveHeader(const ScriptMachine& m, ByteWriter& w) {
    // The field order is a file layout that AdvSaveFileWrite also addresses by number: after two
    // words and 4096 bytes of text plus three more words, width lies at 4116, height at 4120 and
    // the pixel size at 4124. Moving a field here breaks those offsets.
    const SaveBuffer& sb = m.save;
    w.U32(0);  // lock word: only save_lock sets it, inside a slot file
    w.U32(sb.dwTitle);
    w.Bytes(sb.szSaveText, ADV_SAVE_TEXT_BYTES);
    w.U32(sb.bMosaic);
    w.U32(sb.dwSnapshotPc);
    w.I32(sb.nAfterLoadLabel);
    w.I32(sb.nThumbnailWidth);
    w.I32(sb.nThumbnailHeight);
    w.U32(sb.dwThumbnailSize);
    w.U32(sb.bAutoThumbnail);
    w.Bytes(sb.lpThumbnail, sb.dwThumbnailSize);
}

// Returns a reason for refusal or null; null also covers a read past the end, which ParseAll
// detects through r.ok(). Values go to the staged machine, while checks that depend on the loaded
// script use the live one.
const char* ParseHeader(ByteReader& r, SnapshotStage& stage) {
    SaveBuffer& sb = stage.lpMachine->save;
    const ScriptMachine& live = *stage.lpLive;
    r.Skip(4);
    sb.dwTitle = r.U32();
    r.Bytes(sb.szSaveText, ADV_SAVE_TEXT_BYTES);
    sb.bMosaic = r.U32();
    sb.dwSnapshotPc = r.U32();
    sb.nAfterLoadLabel = r.I32();
    sb.nThumbnailWidth = r.I32();
    sb.nThumbnailHeight = r.I32();
    // Compared below with the live block and with width * height * 4, computed in 64 bits: 65536
    // by 65536 would wrap to 0 in 32 bits and pass for an empty thumbnail.
    sb.dwThumbnailSize = r.U32();
    sb.bAutoThumbnail = r.U32();
    if (!r.ok()) return nullptr;  // reported as cut short

    if (!std::memchr(sb.szSaveText, 0, ADV_SAVE_TEXT_BYTES)) return "save text not terminated";
    // The pixels must fit the thumbnail block as it is now.
    if (sb.dwThumbnailSize != live.save.dwThumbnailSize || sb.nThumbnailWidth < 0 ||
        sb.nThumbnailHeight < 0 ||
        uint64_t(sb.nThumbnailWidth) * uint64_t(sb.nThumbnailHeight) * 4 != sb.dwThumbnailSize)
        return "thumbnail size";
    if (!AdvScriptPcValid(&live, sb.dwSnapshotPc)) return "snapshot position";
    if (sb.nAfterLoadLabel != -1 &&
        (sb.nAfterLoadLabel < 0 ||
         !AdvScriptPcValid(&live, live.runner.dwCodeBase + uint32_t(sb.nAfterLoadLabel))))
        return "after-load label";
    // Only the offset of the pixels is staged; ApplyHeader copies them from the image. The skip
    // still makes a truncated image fail, since ParseAll tests the reader after each block.
    stage.thumbnailAt = r.position();
    r.Skip(sb.dwThumbnailSize);
    return nullptr;
}

void ApplyHeader(ScriptMachine& m, const SnapshotStage& stage) {
    SaveBuffer& sb = m.save;
    const SaveBuffer& in = stage.lpMachine->save;
    sb.dwTitle = in.dwTitle;
    std::memcpy(sb.szSaveText, in.szSaveText, ADV_SAVE_TEXT_BYTES);
    sb.bMosaic = in.bMosaic;
    sb.dwSnapshotPc = in.dwSnapshotPc;
    sb.nAfterLoadLabel = in.nAfterLoadLabel;
    sb.nThumbnailWidth = in.nThumbnailWidth;
    sb.nThumbnailHeight = in.nThumbnailHeight;
    sb.dwThumbnailSize = in.dwThumbnailSize;
    sb.bAutoThumbnail = in.bAutoThumbnail;
    ByteReader pixels(stage.lpData, stage.size, stage.thumbnailAt);
    pixels.Bytes(sb.lpThumbnail, sb.dwThumbnailSize);
}

// ---------------------------------------------------------------------------------------------
// The machine's own areas. The interpreter's chunk loaders check each chunk whole (size, depths,
// next slot, frame base and top, terminated slots); they read into the stage, and the apply step
// moves the area over.

const char* Chunk(bool loaded) { return loaded ? nullptr : "bad or cut short"; }

void SaveUserMemory(const ScriptMachine& m, ByteWriter& w) { AdvScriptSaveUserMemory(w, &m); }
const char* ParseUserMemory(ByteReader& r, SnapshotStage& s) {
    return Chunk(AdvScriptLoadUserMemory(r, s.lpMachine));
}
void ApplyUserMemory(ScriptMachine& m, const SnapshotStage& s) {
    std::copy(std::begin(s.lpMachine->nUserMemory), std::end(s.lpMachine->nUserMemory),
              m.nUserMemory);
}

void SaveMemoryStack(const ScriptMachine& m, ByteWriter& w) { AdvScriptSaveMemoryStack(w, &m); }
const char* ParseMemoryStack(ByteReader& r, SnapshotStage& s) {
    return Chunk(AdvScriptLoadMemoryStack(r, s.lpMachine));
}
// The whole array is copied along with the depth, so entries above the depth also come from the
// stage and not from the live machine.
void ApplyMemoryStack(ScriptMachine& m, const SnapshotStage& s) {
    m.nMemoryStackDepth = s.lpMachine->nMemoryStackDepth;
    std::memcpy(m.nMemoryStack, s.lpMachine->nMemoryStack, sizeof m.nMemoryStack);
}

void SaveStringSlots(const ScriptMachine& m, ByteWriter& w) { AdvScriptSaveStringSlots(w, &m); }
const char* ParseStringSlots(ByteReader& r, SnapshotStage& s) {
    return Chunk(AdvScriptLoadStringSlots(r, s.lpMachine));
}
void ApplyStringSlots(ScriptMachine& m, const SnapshotStage& s) {
    m.dwNextSlot = s.lpMachine->dwNextSlot;
    std::memcpy(m.szSlot, s.lpMachine->szSlot, sizeof m.szSlot);
}

void SaveArgStack(const ScriptMachine& m, ByteWriter& w) { AdvScriptSaveArgStack(w, &m); }
const char* ParseArgStack(ByteReader& r, SnapshotStage& s) {
    return Chunk(AdvScriptLoadArgStack(r, s.lpMachine));
}
void ApplyArgStack(ScriptMachine& m, const SnapshotStage& s) {
    m.nArgDepth = s.lpMachine->nArgDepth;
    std::copy(std::begin(s.lpMachine->dwArg), std::end(s.lpMachine->dwArg), m.dwArg);
}

void SaveFrame(const ScriptMachine& m, ByteWriter& w) { AdvScriptSaveFrame(w, &m); }
const char* ParseFrame(ByteReader& r, SnapshotStage& s) {
    return Chunk(AdvScriptLoadFrame(r, s.lpMachine));
}
void ApplyFrame(ScriptMachine& m, const SnapshotStage& s) {
    m.nFrameBase = s.lpMachine->nFrameBase;
    m.nFrameTop = s.lpMachine->nFrameTop;
    std::copy(std::begin(s.lpMachine->nFrame), std::end(s.lpMachine->nFrame), m.nFrame);
}

// ---------------------------------------------------------------------------------------------
// Single words.

void SaveLayerPriorityBase(const ScriptMachine& m, ByteWriter& w) { w.I32(m.nLayerPriorityBase); }
const char* ParseLayerPriorityBase(ByteReader& r, SnapshotStage& s) {
    s.lpMachine->nLayerPriorityBase = r.I32();
    return nullptr;
}
void ApplyLayerPriorityBase(ScriptMachine& m, const SnapshotStage& s) {
    m.nLayerPriorityBase = s.lpMachine->nLayerPriorityBase;
}

// Only the key mask of key_canncel is kept.
void SaveKeyCancel(const ScriptMachine& m, ByteWriter& w) { w.U32(m.dwKeyCancelMask); }
const char* ParseKeyCancel(ByteReader& r, SnapshotStage& s) {
    s.lpMachine->dwKeyCancelMask = r.U32();
    return nullptr;
}
void ApplyKeyCancel(ScriptMachine& m, const SnapshotStage& s) {
    m.dwKeyCancelMask = s.lpMachine->dwKeyCancelMask;
}

void SaveHistoryReserved(const ScriptMachine& m, ByteWriter& w) {
    w.U32(m.save.dwHistoryReserved[0]);
    w.U32(m.save.dwHistoryReserved[1]);
}
const char* ParseHistoryReserved(ByteReader& r, SnapshotStage& s) {
    s.lpMachine->save.dwHistoryReserved[0] = r.U32();
    s.lpMachine->save.dwHistoryReserved[1] = r.U32();
    return nullptr;
}
void ApplyHistoryReserved(ScriptMachine& m, const SnapshotStage& s) {
    m.save.dwHistoryReserved[0] = s.lpMachine->save.dwHistoryReserved[0];
    m.save.dwHistoryReserved[1] = s.lpMachine->save.dwHistoryReserved[1];
}

// SystemMemory words 509 and 511 go into the snapshot; they come back as the restored history id
// and counter, not into SystemMemory.
void SaveHistoryWords(const ScriptMachine& m, ByteWriter& w) {
    w.I32(m.nSystemMemory[HISTORY_ID_WORD]);
    w.I32(m.nSystemMemory[HISTORY_COUNTER_WORD]);
}
// Staged under other names than they were saved from, so that AdvSaveRestoreFinish can choose
// which of the two decides the new word 509.
const char* ParseHistoryWords(ByteReader& r, SnapshotStage& s) {
    s.lpMachine->save.nRestoredHistoryId = r.I32();
    s.lpMachine->save.nRestoredHistoryCounter = r.I32();
    return nullptr;
}
void ApplyHistoryWords(ScriptMachine& m, const SnapshotStage& s) {
    m.save.nRestoredHistoryId = s.lpMachine->save.nRestoredHistoryId;
    m.save.nRestoredHistoryCounter = s.lpMachine->save.nRestoredHistoryCounter;
}

// ---------------------------------------------------------------------------------------------
// Return list: the count, then the positions of channel 2, oldest first. Types are not kept:
// every entry comes back as a plain return (type 0).

void SaveReturnList(const ScriptMachine& m, ByteWriter& w) {
    // Index 0 is the newest entry, so counting down writes the oldest first: with 3 entries the
    // order is 2, 1, 0. ApplyReturnList can then push them in file order and end with the newest
    // on top.
    const uint32_t count = KivListGetDataCount(m.hEngineList, ADV_LIST_RETURN);
    w.U32(count);
    for (uint32_t i = count; i-- > 0;) {
        const DataEntry* e =
            static_cast<const DataEntry*>(KivListGetData(m.hEngineList, ADV_LIST_RETURN, i));
        // A missing entry still takes its word, as the count is already written and a gap would
        // shift what follows.
        w.U32(e ? e->dwPc : 0);
    }
}

const char* ParseReturnList(ByteReader& r, SnapshotStage& s) {
    const uint32_t count = r.U32();
    if (!r.ok()) return nullptr;
    // Dividing what remains avoids the overflow of count * 4 and bounds the loop below: with 40
    // bytes left, at most 10 entries pass.
    if (count > r.remaining() / 4) return "return list count";
    s.dwReturnCount = count;
    s.returnAt = r.position();
    for (uint32_t i = 0; i < count; ++i)
        if (!AdvScriptPcValid(s.lpLive, r.U32())) return "return position";
    return nullptr;
}

void ApplyReturnList(ScriptMachine& m, const SnapshotStage& s) {
    ByteReader r(s.lpData, s.size, s.returnAt);
    for (uint32_t i = 0; i < s.dwReturnCount; ++i)
        AdvDataEntryPush(&m, ADV_LIST_RETURN, r.U32(), ADV_RET_GOSUB);
}

// ---------------------------------------------------------------------------------------------
// The snapshot order. A module adds its line at its place; the numbers are the block positions
// of the file layout.

const SnapshotBlock kBlocks[] = {
    {"header", SaveHeader, ParseHeader, ApplyHeader},
    {"user memory", SaveUserMemory, ParseUserMemory, ApplyUserMemory},      // 1
    {"memory stack", SaveMemoryStack, ParseMemoryStack, ApplyMemoryStack},  // 2
    {"string slots", SaveStringSlots, ParseStringSlots, ApplyStringSlots},  // 3
    {"layer priority base", SaveLayerPriorityBase, ParseLayerPriorityBase,
     ApplyLayerPriorityBase},                                                               // 4
    {"key cancel", SaveKeyCancel, ParseKeyCancel, ApplyKeyCancel},                          // 5
    {"history reserved", SaveHistoryReserved, ParseHistoryReserved, ApplyHistoryReserved},  // 6
    {"history words", SaveHistoryWords, ParseHistoryWords, ApplyHistoryWords},              // 7, 8
    {"argument stack", SaveArgStack, ParseArgStack, ApplyArgStack},                         // 9
    {"frame", SaveFrame, ParseFrame, ApplyFrame},                                           // 10
    {"player name", AdvPlayerNameSave, AdvPlayerNameParse, AdvPlayerNameApply},         // 11
    {"buttons", AdvButtonSnapshotSave, AdvButtonSnapshotParse, AdvButtonSnapshotApply},  // 12
    {"choices", AdvSelectSave, AdvSelectParse, AdvSelectApply},                           // 13
    {"script thread", AdvThreadSnapshotSave, AdvThreadSnapshotParse, AdvThreadSnapshotApply},  // 14
    {"layers", AdvGraphicSnapshotSave, AdvGraphicSnapshotParse, AdvGraphicSnapshotApply},  // 15
    {"screen effects", AdvEffectSave, AdvEffectParse, AdvEffectApply},                    // 16
    {"raster effect slots", AdvFxSave, AdvFxParse, AdvFxApply},                           // 17
    {"music", AdvBgmSnapshotSave, AdvBgmSnapshotParse, AdvBgmSnapshotApply},              // 18
    {"sound effects", AdvSeSnapshotSave, AdvSeSnapshotParse, AdvSeSnapshotApply},         // 19
    {"voice", AdvVoiceSnapshotSave, AdvVoiceSnapshotParse, AdvVoiceSnapshotApply},        // 20
    {"backlog", AdvBacklogSave, AdvBacklogParse, AdvBacklogApply},                        // 21
    {"message window", AdvTextWindowSave, AdvTextWindowSnapshotParse,
     AdvTextWindowSnapshotApply},  // 22
    {"action sets", AdvActionSave, AdvActionLoad, AdvActionApply},  // 23
    {"return list", SaveReturnList, ParseReturnList, ApplyReturnList},  // 24
};

// Saving, parsing and applying share this table, and no tags are written between blocks.
// Inserting, removing or reordering an entry therefore changes the file layout, and slots written
// before the change would be misread or refused.
const size_t kBlockCount = sizeof kBlocks / sizeof kBlocks[0];

// Parses and checks the whole image into the stage. False, logged, when it does not pass.
bool ParseAll(ByteReader& r, SnapshotStage& stage) {
    for (size_t i = 0; i < kBlockCount; ++i) {
        const size_t at = r.position();
        const char* reason = kBlocks[i].parse(r, stage);
        // A block may return null after a short read, so the reader's state is tested here, before
        // the next block; a block's own reason takes precedence.
        if (!reason && !r.ok()) reason = "cut short";
        if (reason) {
            KivDebugPrintf(0, 0, "load error");
            KivDebugPrintf(0, 0, "snapshot refused: %s : %s (offset %u)", kBlocks[i].lpName, reason,
                           unsigned(at));
            return false;
        }
    }
    if (!r.AtEnd()) {
        KivDebugPrintf(0, 0, "load error");
        KivDebugPrintf(0, 0, "snapshot refused: %u bytes after the last block (of %u)",
                       unsigned(r.remaining()), unsigned(stage.size));
        return false;
    }
    return true;
}

}  // namespace

bool AdvSnapshotRefValid(const ScriptMachine* live, uint32_t ref) {
    if (AdvStringRefIsSlot(ref)) return AdvStringRefSlotIndex(ref) >= 0;
    return ref < AdvFileListCount(&live->data);
}

// Offset 0 passes without a check. The sum is formed in 64 bits because base 0x1000 plus offset
// 0xfffff000 would wrap to 0 in 32 bits and be judged as another position.
bool AdvSnapshotOffsetValid(const ScriptMachine* live, uint32_t offset) {
    if (offset == 0) return true;
    const uint64_t target = uint64_t(live->runner.dwCodeBase) + offset;
    return target <= UINT32_MAX && AdvScriptPcValid(live, uint32_t(target));
}

int AdvThumbnailIsMosaic(const ScriptMachine* m) {
    // The all-mosaic switch lives in the settings of the task that holds this machine.
    const AdvTaskData* task = static_cast<const AdvTaskData*>(KivTaskGetTaskData(0));
    // The address test ties the switch to the task's own machine; another machine, or a call with
    // no task data, goes by its bMosaic alone.
    const bool allMosaic = task && &task->machine == m && task->settings.bAllMosaicThumbnail;
    return m->save.bMosaic || allMosaic;
}

void AdvThumbnailCapture(ScriptMachine* m) {
    SaveBuffer& sb = m->save;
    if (!sb.lpThumbnail) return;
    if (AdvThumbnailIsMosaic(m))
        KivThumbnailCreateMosaic(sb.lpThumbnail, sb.dwThumbnailSize, sb.nThumbnailWidth,
                                 sb.nThumbnailHeight, 6);
    else
        KivThumbnailCreate(sb.lpThumbnail, sb.dwThumbnailSize, sb.nThumbnailWidth,
                           sb.nThumbnailHeight);
}

int AdvStateSave(ScriptMachine* m) {
    SaveBuffer& sb = m->save;
    if (sb.bAutoThumbnail) AdvThumbnailCapture(m);
    // A missing state buffer gives a limit of 0, so the first write fails and the save is refused
    // below instead of writing through null.
    const size_t limit = sb.lpState ? size_t(ADV_SAVE_BUFFER_BYTES) : 0;
    // Writing starts at dwPosition, not at 0; AdvSavePointTake clears it first so that the image
    // begins at the buffer's start.
    ByteWriter w(sb.lpState, limit, std::min<size_t>(sb.dwPosition, limit));
    for (size_t i = 0; i < kBlockCount && w.ok(); ++i) kBlocks[i].save(*m, w);
    sb.dwPosition = uint32_t(w.position());
    if (!w.ok()) {
        // A snapshot with a hole would misplace every block after it: refuse it whole.
        KivDebugPrintf(0, 0, "save buffer over");
        // The earlier image in this buffer may already be partly overwritten, so it cannot go on
        // counting as valid.
        sb.bValid = 0;
        return 0;
    }
    sb.bValid = 1;
    return 1;
}

namespace {

// Parses `data` whole; only when it passed, the machine is reset, the bytes become the state
// buffer's snapshot (when they are not already there) and every block is applied.
int LoadFrom(ScriptMachine* m, const uint8_t* data, uint32_t size, bool keepValidOnRefusal) {
    // On refusal, keepValidOnRefusal tells whether the image in the state buffer still counts: it
    // does when the refused bytes came from elsewhere, it does not when they were that very image.
    SaveBuffer& sb = m->save;
    if (!sb.lpState || !data || size > ADV_SAVE_BUFFER_BYTES) {
        KivDebugPrintf(0, 0, "load error");
        if (!keepValidOnRefusal) sb.bValid = 0;
        return 0;
    }
    ScriptMachine* staged = static_cast<ScriptMachine*>(KivMemoryAlloc(sizeof(ScriptMachine), 1));
    if (!staged) {
        KivErrorLogPrintf("[%d]memory allocate error snapshot", int(m->runner.dwPc));
        if (!keepValidOnRefusal) sb.bValid = 0;
        return 0;
    }
    SnapshotStage stage = {};
    stage.lpLive = m;
    stage.lpMachine = staged;
    stage.lpData = data;
    stage.size = size;

    ByteReader r(data, size);
    if (!ParseAll(r, stage)) {
        KivMemoryFree(staged);
        if (!keepValidOnRefusal) sb.bValid = 0;
        return 0;
    }

    // From here there is no way back: the apply functions report no failure, so whatever can be
    // refused must be refused in the parse pass.
    AdvScriptReset(m);
    // Bytes from a slot replace the held snapshot only now; when the source is the state buffer
    // itself, a memcpy onto the same range would be undefined.
    if (data != sb.lpState) std::memcpy(sb.lpState, data, size);
    sb.dwEnd = size;
    stage.lpData = sb.lpState;  // the blocks re-read what they staged by offset
    for (size_t i = 0; i < kBlockCount; ++i) kBlocks[i].apply(*m, stage);
    KivMemoryFree(staged);
    // AdvSaveFileWrite and AdvSavePointRewind take dwPosition as the length of the held image, so
    // it must cover the image just loaded.
    sb.dwPosition = sb.dwEnd;
    m->runner.dwPc = sb.dwSnapshotPc;
    return 1;
}

}  // namespace

int AdvStateLoad(ScriptMachine* m) {
    SaveBuffer& sb = m->save;
    return LoadFrom(m, sb.lpState, sb.dwEnd, false);
}

int AdvStateLoadBytes(ScriptMachine* m, const uint8_t* data, uint32_t size) {
    return LoadFrom(m, data, size, true);
}

// Starts a new image over the old one. The position is set before AdvStateSave because SaveHeader
// writes it; under the lock the held image and its position stay as they are.
int AdvSavePointTake(ScriptMachine* m, uint32_t pc) {
    SaveBuffer& sb = m->save;
    if (sb.bLock) return 0;
    sb.dwSnapshotPc = pc;
    sb.dwPosition = 0;
    return AdvStateSave(m);
}

int AdvSavePointRewind(ScriptMachine* m) {
    SaveBuffer& sb = m->save;
    if (sb.bLock || !sb.bValid) return 0;
    // The last save left its length in dwPosition; it becomes the end for the load, and LoadFrom
    // sets dwPosition back to it once the image is applied.
    sb.dwEnd = sb.dwPosition;
    sb.dwPosition = 0;
    if (!AdvStateLoad(m)) return 0;
    // LoadFrom lowers bValid on refusal but does not raise it, so a successful rewind marks the
    // image valid here.
    sb.bValid = 1;
    AdvButtonBlock(m, ADV_BUTTON_CLICK_INVALID_MS);  // no button reacts for a moment
    return 1;
}

int AdvSavePointRestore(ScriptMachine* m) {
    if (!AdvSavePointRewind(m)) return 0;
    AdvSaveAfterLoadJump(m);
    return 1;
}

void AdvSaveAfterLoadJump(ScriptMachine* m) {
    const SaveBuffer& sb = m->save;
    if (sb.nAfterLoadLabel == -1) {
        m->runner.bStop = 1;
        return;
    }
    // The restored position goes onto the return list first, so the label's code runs like a
    // subroutine and can come back to it. With code base 0x1000 and label 0x20, execution goes on
    // at 0x1020.
    AdvDataEntryPush(m, ADV_LIST_RETURN, m->runner.dwPc, ADV_RET_GOSUB);
    m->runner.dwPc = m->runner.dwCodeBase + uint32_t(sb.nAfterLoadLabel);
}

void AdvSaveRestoreFinish(ScriptMachine* m, int history) {
    SaveBuffer& sb = m->save;
    // AdvHistorySave raises the counter and then writes the image taken earlier, so a snapshot
    // taken at counter 7 and written by the next call lands in hist00000008.dat. Restoring it must
    // give id 8, the stored counter plus 1; an ordinary slot gets its stored id back.
    m->nSystemMemory[HISTORY_ID_WORD] =
        history ? sb.nRestoredHistoryCounter + 1 : sb.nRestoredHistoryId;
    for (uint32_t set : {7u, 8u}) ActionSetClear(m, &m->action.sets[set]);
    if (!history) AdvClickLatchReset();
    AdvStateDropPrevious(&sb);
    // Taken before the jump to an after-load label, so the new save point holds the plain restored
    // position and return list, not the label's.
    AdvSavePointTake(m, m->runner.dwPc);
    AdvButtonBlock(m, ADV_BUTTON_CLICK_INVALID_MS);
    if (history)
        m->runner.bStop = 1;
    else
        AdvSaveAfterLoadJump(m);
}
