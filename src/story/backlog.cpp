/*
 * Records message lines into a fixed array, newest first, and moves that array between snapshots,
 * the running machine and script string slots. A line is built in place in record 0: the new mode
 * shifts the array and clears the slot, the field modes fill it, and a commit stamps its position
 * and id and raises the count. Writes and commits return early while the disabled flag is set.
 * Saving and parsing must walk the fields in the same order, and a parsed store reaches the
 * running machine only through the apply step.
 */
#include "story/backlog.h"

#include <cstring>

#include "core/adv_script.h"
#include "core/adv_string.h"
#include "platform/kiv/kiv.h"

namespace {

constexpr uint32_t kHistoryIdWord = 509;  // SystemMemory: the current history-snapshot id

// Copies at most size - 1 bytes of text (a NUL ends it sooner), terminates and repairs the cut.
void FieldCopy(char* field, size_t size, const char* text, size_t length) {
    // Room for the terminator comes off first: a 64-byte name field given 100 bytes takes 63, and
    // the search for an earlier NUL stays inside those bytes.
    size_t n = length < size - 1 ? length : size - 1;
    const void* end = std::memchr(text, 0, n);
    if (end) n = size_t(static_cast<const char*>(end) - text);
    std::memcpy(field, text, n);
    field[n] = 0;
    AdvBacklogCutSjis(field, n);
}

// Turns a pc into an offset from the code base: base 0x1000 and pc 0x1240 give 0x240. A pc below
// the base gives 0 instead of wrapping.
uint32_t CodeOffset(const ScriptMachine* m, uint32_t pc) {
    return pc >= m->runner.dwCodeBase ? pc - m->runner.dwCodeBase : 0;
}

}  // namespace

bool AdvBacklogIsLead(uint8_t b) { return (b >= 0x80 && b <= 0x9F) || (b >= 0xE0 && b <= 0xEF); }

bool AdvBacklogIsTrail(uint8_t b) { return (b >= 0x40 && b <= 0x7E) || (b >= 0x80 && b <= 0xFC); }

// Walks from the start because a trail byte can have the value of a lead byte, so the last byte
// alone decides nothing. For 41 82 A0 82 with length 4, the pair 82 A0 is stepped over and the
// final 82 becomes the terminator.
void AdvBacklogCutSjis(char* text, size_t length) {
    size_t i = 0;
    while (i < length) {
        const uint8_t b = uint8_t(text[i]);
        if (!AdvBacklogIsLead(b)) {
            ++i;
            continue;
        }
        if (i + 1 >= length) {
            text[i] = 0;  // the cut fell between a lead byte and its trail
            return;
        }
        // A lead byte with an invalid trail ends the walk and leaves the text as it is.
        if (!AdvBacklogIsTrail(uint8_t(text[i + 1]))) return;
        i += 2;
    }
}

void AdvBacklogCommitAt(ScriptMachine* m, uint32_t pc) {
    BacklogStore& s = m->backlog;
    if (s.bDisabled) return;
    BacklogRecord& r = s.record[0];
    r.dwPc = CodeOffset(m, pc);
    r.dwSaveId = uint32_t(m->nSystemMemory[kHistoryIdWord]);
    // The count stops at 128; from then on each new record pushes out the oldest one.
    if (s.dwCount < ADV_BACKLOG_RECORDS) ++s.dwCount;
}

void AdvBacklogWrite(ScriptMachine* m, const char* text, size_t length, uint32_t mode) {
    BacklogStore& s = m->backlog;
    if (s.bDisabled) return;
    BacklogRecord& r = s.record[0];
    switch (mode) {
        case ADV_BACKLOG_NAME:
            if (!text) {
                std::memset(r.szName, 0, sizeof r.szName);
                // The marker sits behind the NUL, so the name still reads as an empty C string
                // while the window can recognise a line without a speaker.
                r.szName[1] = char(0x81);
            } else {
                FieldCopy(r.szName, sizeof r.szName, text, length);
            }
            break;
        case ADV_BACKLOG_TEXT:
            FieldCopy(r.szText, sizeof r.szText, text ? text : "", text ? length : 0);
            break;
        case ADV_BACKLOG_VOICE:
            FieldCopy(r.szVoice, sizeof r.szVoice, text ? text : "", text ? length : 0);
            break;
        case ADV_BACKLOG_NEW:
            // The ranges overlap, hence memmove; record 127 falls out. The count rises only at the
            // commit, so until then loops bounded by it miss the oldest line of a store that is
            // not yet full.
            std::memmove(&s.record[1], &s.record[0],
                         sizeof(BacklogRecord) * (ADV_BACKLOG_RECORDS - 1));
            std::memset(&r, 0, sizeof r);
            r.dwFace = m->backlogSwitches.dwFaceMark;
            break;
        case ADV_BACKLOG_COMMIT:
        case ADV_BACKLOG_COMMIT_SAVE:
            AdvBacklogCommitAt(m, mode == ADV_BACKLOG_COMMIT ? m->runner.dwPc : m->save.dwSnapshotPc);
            break;
        default:
            break;
    }
}

void AdvBacklogClear(ScriptMachine* m) {
    BacklogStore& s = m->backlog;
    std::memset(s.record, 0, sizeof s.record);
    s.dwCount = 0;
    s.bDisabled = 0;
}

// ---------------------------------------------------------------------------------------------
// Snapshot chunk

void AdvBacklogSave(const ScriptMachine& m, ByteWriter& w) {
    const BacklogStore& s = m.backlog;
    w.U32(s.dwCount);
    for (const BacklogRecord& r : s.record) {
        // Whole fields are written, not just their text, so the no-name marker behind the NUL
        // survives. The chunk has a fixed size: 4 + 128 * 492 = 62980 bytes.
        w.Bytes(r.szName, sizeof r.szName);
        w.Bytes(r.szText, sizeof r.szText);
        w.Bytes(r.szVoice, sizeof r.szVoice);
        w.U32(r.dwPc);
        w.U32(r.dwSaveId);
        w.U32(r.dwFace);
    }
}

const char* AdvBacklogParse(ByteReader& r, SnapshotStage& stage) {
    BacklogStore& s = stage.lpMachine->backlog;
    s.dwCount = r.U32();
    for (BacklogRecord& rec : s.record) {
        r.Bytes(rec.szName, sizeof rec.szName);
        r.Bytes(rec.szText, sizeof rec.szText);
        r.Bytes(rec.szVoice, sizeof rec.szVoice);
        rec.dwPc = r.U32();
        rec.dwSaveId = r.U32();
        rec.dwFace = r.U32();
    }
    if (!r.ok()) return "cut short";
    if (s.dwCount > ADV_BACKLOG_RECORDS) return "backlog count";
    // Every field is read as a C string later: one without a terminator is refused.
    for (const BacklogRecord& rec : s.record)
        if (!std::memchr(rec.szName, 0, sizeof rec.szName) ||
            !std::memchr(rec.szText, 0, sizeof rec.szText) ||
            !std::memchr(rec.szVoice, 0, sizeof rec.szVoice))
            return "backlog record not terminated";
    return nullptr;
}

void AdvBacklogApply(ScriptMachine& m, const SnapshotStage& stage) {
    const BacklogStore& s = stage.lpMachine->backlog;
    // The disabled flag and the window are not in the chunk, so this step leaves them as the
    // running machine has them.
    m.backlog.dwCount = s.dwCount;
    std::memcpy(m.backlog.record, s.record, sizeof s.record);
}

// ---------------------------------------------------------------------------------------------
// Data commands

namespace {

// The record an index operand names, or null (logged) for one outside the store.
const BacklogRecord* RecordAt(ScriptMachine* m, uint32_t index, const char* command) {
    // The index is unsigned, so an operand of -1 arrives as 0xFFFFFFFF and is refused too. The
    // limit is the size of the store, not the count of committed records.
    if (index < ADV_BACKLOG_RECORDS) return &m->backlog.record[index];
    KivDebugPrintf(0, 0, "%s : invalid param %d", command, int32_t(index));
    return nullptr;
}

}  // namespace

int AdvCmdHistoryGetCount(ScriptMachine* m) {
    AdvScriptSetResult(m, int32_t(m->backlog.dwCount));
    return 1;
}

int AdvCmdHistoryClear(ScriptMachine* m) {
    AdvBacklogClear(m);
    m->save.dwHistoryReserved[0] = 0;
    m->save.dwHistoryReserved[1] = 0;
    KivDebugPrintf(10, 0, "history_clear");
    return 1;
}

int AdvCmdHistoryGetText(ScriptMachine* m) {
    const uint32_t index = AdvScriptPopArg(m);
    const int32_t name = AdvStringRefSlotIndex(AdvScriptPopArg(m));
    const int32_t voice = AdvStringRefSlotIndex(AdvScriptPopArg(m));
    const int32_t text = AdvStringRefSlotIndex(AdvScriptPopArg(m));
    if (name < 0 || voice < 0 || text < 0) {
        KivDebugPrintf(0, 0, "history_get_text : string型以外の型を指定しました。");
        AdvScriptSetResult(m, 0);
        return 0;
    }
    const BacklogRecord* r = RecordAt(m, index, "history_get_text");
    if (!r) {
        AdvScriptSetResult(m, 0);
        return 0;
    }
    AdvStrCopy(AdvScriptGetSlot(m, uint32_t(name)), ADV_STRING_SLOT_BYTES, r->szName);
    AdvStrCopy(AdvScriptGetSlot(m, uint32_t(voice)), ADV_STRING_SLOT_BYTES, r->szVoice);
    AdvStrCopy(AdvScriptGetSlot(m, uint32_t(text)), ADV_STRING_SLOT_BYTES, r->szText);
    KivDebugPrintf(10, 0, "history_get_text %s %s %s", r->szName, r->szVoice, r->szText);
    AdvScriptSetResult(m, int32_t(r->dwPc));
    return 1;
}

int AdvCmdHistoryGetSaveId(ScriptMachine* m) {
    const BacklogRecord* r = RecordAt(m, AdvScriptPopArg(m), "history_get_save_id");
    AdvScriptSetResult(m, r ? int32_t(r->dwSaveId) : 0);
    return r ? 1 : 0;
}
