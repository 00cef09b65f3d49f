/*
 * Loads the script image and its four tables into memory blocks owned by the ScriptMachine, then
 * answers lookups against them: label to value, file number to name, name to file number. Image
 * and tables are all read by AdvDataFileRead and are given back with KivMemoryFree. Resolving a
 * name for the script can also record its use: as two bits in the task's access map for names in
 * "File.dat", or as an entry in the access list for other names. That list is filled from
 * "access.dat" and written back scrambled. Table lookups depend on an earlier load and find
 * nothing while their table is absent.
 */
#include "core/adv_tables.h"

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/adv_bytes.h"
#include "core/adv_scramble.h"
#include "core/adv_script.h"
#include "core/adv_startup.h"
#include "core/adv_string.h"
#include "platform/host/host.h"
#include "platform/kiv/kiv.h"

namespace {

// Pointer and size are cleared together with the block, so lookups that test them see an absent
// table instead of freed memory.
void FreeImage(uint8_t** image, uint32_t* size) {
    KivMemoryFree(*image);
    *image = nullptr;
    *size = 0;
}

std::string SaveFilePath(const char* name) { return std::string(SaveDir) + "\\" + name; }

// A name field of up to `size` bytes that may lack its terminator, as a terminated string.
std::string FieldText(const uint8_t* field, size_t size) {
    // The search stops at the field's end: "A.OGG" followed by zeros gives n = 5, while a name
    // that fills all 32 bytes has no zero and gives n = 32.
    const void* end = std::memchr(field, 0, size);
    size_t n = end ? size_t(static_cast<const uint8_t*>(end) - field) : size;
    return std::string(reinterpret_cast<const char*>(field), n);
}

}  // namespace

// The outputs are overwritten at once without freeing what they held, so the caller must release
// an old block first. On success the new block belongs to the caller.
bool AdvDataFileRead(const char* name, uint8_t** image, uint32_t* size) {
    *image = nullptr;
    *size = 0;
    KivFileInfo info = {};
    HostFile* file = KivFileCreate(name, &info);
    if (!file) return false;
    uint8_t* block = static_cast<uint8_t*>(KivMemoryAlloc(info.dwSize, 0));
    // The data may lie inside a larger archive, so reading starts at the offset KivFileCreate
    // reported and covers just dwSize bytes.
    bool ok = block && KivFileSetFilePointer(file, info.dwOffset, 0) >= 0;
    uint32_t done = 0;
    // A read may deliver less than asked, so the loop goes on from `done`. A read of zero bytes
    // before the end counts as failure; otherwise a truncated file would keep the loop running
    // forever.
    while (ok && done < info.dwSize) {
        uint32_t got = 0;
        if (!HostFileRead(file, block + done, info.dwSize - done, &got) || got == 0) ok = false;
        done += got;
    }
    HostFileClose(file);
    if (!ok) {
        KivMemoryFree(block);
        return false;
    }
    *image = block;
    *size = info.dwSize;
    return true;
}


bool AdvDataTableLoad(const char* name, uint8_t** image, uint32_t* size) {
    if (!AdvDataFileRead(name, image, size)) return false;
    // This test has to precede the subtraction below: with a 10-byte file, 10 - 16 would wrap to
    // almost 4 GiB.
    if (*size < ADV_TABLE_HEADER_BYTES) {
        FreeImage(image, size);
        return false;
    }
    // Unscrambling works in place and leaves the '$' in the header, so the mark does not tell
    // whether the body has been treated already. It must happen once per load.
    if ((*image)[0] == '$') AdvUnscramble(*image + ADV_TABLE_HEADER_BYTES, *size - ADV_TABLE_HEADER_BYTES);
    return true;
}

// The new image is checked completely before the old one is freed, so a failed load leaves the
// runner with the code it had.
bool AdvScriptImageLoad(ScriptMachine* m) {
    uint8_t* image = nullptr;
    uint32_t size = 0;
    if (!AdvDataFileRead("Script.src", &image, &size)) return false;
    ByteReader header(image, size);
    uint8_t magic[4];
    header.Bytes(magic, 4);
    header.U32();  // script stamp: compared with "system.dat" at start
    uint32_t entry = header.U32();
    // The entry pc counts from the start of the file, not from the end of the header. With the
    // code base at 12, an entry of 8 lies in the header and fails, 14 fails the alignment test,
    // and 12 passes.
    bool ok = header.ok() && std::memcmp(magic, "Sv20", 4) == 0 && entry >= ADV_CODE_BASE &&
              entry <= size && entry % 4 == 0;
    if (!ok) {
        FreeImage(&image, &size);
        return false;
    }
    ScriptRunner& r = m->runner;
    if (r.lpCode) KivMemoryFree(r.lpCode);
    // The runner takes over the block here; from now on AdvScriptImageRelease or the next load
    // frees it.
    r.lpCode = image;
    r.dwCodeSize = size;
    r.dwCodeBase = ADV_CODE_BASE;
    r.dwEntryPc = entry;
    r.dwPc = entry;
    AdvScriptCodeChanged(m);
    return true;
}

const char* AdvScriptLoadAll(ScriptMachine* m) {
    if (!AdvScriptImageLoad(m)) return "script load error";
    DataFileBlock& d = m->data;
    struct Table {
        const char* name;
        uint8_t** image;
        uint32_t* size;
        const char* failure;
    };
    // Each row points at the fields of the DataFileBlock, so the loop fills the machine directly
    // and stops at the first table that fails.
    const Table tables[] = {
        {"File.dat", &d.lpFileList, &d.dwFileListSize, "filelist load error"},
        {"Text.dat", &d.lpTextList, &d.dwTextListSize, "textlist load error"},
        {"Mem.dat", &d.lpMemList, &d.dwMemListSize, "tablelist load error"},
        {"Point.dat", &d.lpPointList, &d.dwPointListSize, "pointlist load error"},
    };
    for (const Table& t : tables) {
        // Unlike the script image, the old table goes before the new one is read. A failed reload
        // therefore leaves this table empty and the later ones untouched.
        if (*t.image) FreeImage(t.image, t.size);
        if (!AdvDataTableLoad(t.name, t.image, t.size)) return t.failure;
    }
    AdvScriptCodeChanged(m);  // the jumps are decoded against "Point.dat"
    return nullptr;
}

void AdvScriptImageRelease(ScriptMachine* m) {
    ScriptRunner& r = m->runner;
    FreeImage(&r.lpCode, &r.dwCodeSize);
    DataFileBlock& d = m->data;
    FreeImage(&d.lpFileList, &d.dwFileListSize);
    FreeImage(&d.lpTextList, &d.dwTextListSize);
    FreeImage(&d.lpMemList, &d.dwMemListSize);
    FreeImage(&d.lpPointList, &d.dwPointListSize);
    AdvScriptCodeChanged(m);
}

// Labels count backwards from the end of the table. In a 28-byte "Point.dat" there are (28 - 16) /
// 4 = 3 labels: label 1 is the word at offset 24 and label 3 the one at 16. Label 4 would fall
// into the header and is refused.
bool AdvLabelValue(const ScriptMachine* m, uint32_t label, uint32_t* value) {
    if (label == 0) {
        *value = 0;
        return true;
    }
    const DataFileBlock& d = m->data;
    if (!d.lpPointList || d.dwPointListSize < ADV_TABLE_HEADER_BYTES) return false;
    uint32_t count = (d.dwPointListSize - ADV_TABLE_HEADER_BYTES) / 4;
    if (label > count) return false;
    ByteReader in(d.lpPointList, d.dwPointListSize, d.dwPointListSize - 4 * size_t(label));
    *value = in.U32();
    return in.ok();
}

// ---------------------------------------------------------------------------------------------

uint32_t AdvFileListCount(const DataFileBlock* d) {
    if (!d->lpFileList || d->dwFileListSize < ADV_TABLE_HEADER_BYTES) return 0;
    return (d->dwFileListSize - ADV_TABLE_HEADER_BYTES) / ADV_FILE_NAME_BYTES;
}

// The search relies on records sorted in ascending order of their bytes. The key is padded with
// zeros to the full 32 bytes because whole records are compared; a longer name is cut to 32.
int32_t AdvFileListFind(const DataFileBlock* d, const char* name) {
    uint8_t key[ADV_FILE_NAME_BYTES] = {};
    for (size_t i = 0; i < sizeof key && name[i]; ++i) key[i] = uint8_t(name[i]);
    uint32_t low = 0;
    uint32_t high = AdvFileListCount(d);
    while (low < high) {
        uint32_t mid = low + (high - low) / 2;
        const uint8_t* record = d->lpFileList + ADV_TABLE_HEADER_BYTES + size_t(mid) * ADV_FILE_NAME_BYTES;
        int order = std::memcmp(key, record, ADV_FILE_NAME_BYTES);
        if (order == 0) return int32_t(mid);
        if (order < 0) high = mid;
        else low = mid + 1;
    }
    return -1;
}

// Steps back from the member to the structure around it. This is valid just for a machine embedded
// in an AdvTaskData; a ScriptMachine allocated by itself would yield a wild pointer.
AdvTaskData* AdvTaskOf(ScriptMachine* m) {
    return reinterpret_cast<AdvTaskData*>(reinterpret_cast<char*>(m) - offsetof(AdvTaskData, machine));
}

void AdvAccessMapMark(AdvTaskData* task, uint32_t record) {
    if (!task->lpAccessMap || record / 4 >= task->dwAccessMapSize) return;
    uint8_t& cell = task->lpAccessMap[record / 4];
    // Four records share a byte, two bits each: record 5 is in byte 1 at shift 2, so its first
    // sight sets 3 << 2 = 0x0C.
    uint32_t shift = 2 * (record % 4);
    // ADV_ACCESS_NEW is set only together with the first ADV_ACCESS_SEEN. Once it has been cleared
    // elsewhere, later uses of the file do not bring it back.
    if (!(cell >> shift & ADV_ACCESS_SEEN)) cell |= uint8_t((ADV_ACCESS_SEEN | ADV_ACCESS_NEW) << shift);
}

int AdvScriptGetFileName(char* dst, size_t dstSize, ScriptMachine* m, uint32_t ref, int mark) {
    if (!dst || dstSize == 0) return 0;
    std::memset(dst, 0, dstSize);
    AdvTaskData* task = AdvTaskOf(m);
    if (!AdvStringRefIsSlot(ref)) {
        if (ref >= AdvFileListCount(&m->data)) {
            KivDebugPrintf(0, 0, "[%d]file list index out of range %u", m->dwInstructionPc, ref);
            return 0;
        }
        if (mark) AdvAccessMapMark(task, ref);
        const uint8_t* record = m->data.lpFileList + ADV_TABLE_HEADER_BYTES + size_t(ref) * ADV_FILE_NAME_BYTES;
        // A 32-byte name has no terminator in the table, so it passes through FieldText before
        // being copied as a string.
        AdvStrCopy(dst, dstSize, FieldText(record, ADV_FILE_NAME_BYTES).c_str());
        return 1;
    }
    uint32_t slot = ref & ~ADV_STRINGREF_SLOT;
    if (slot >= ADV_STRING_SLOTS) {
        KivDebugPrintf(0, 0, "[%d]string slot out of range %u", m->dwInstructionPc, slot);
        return 0;
    }
    AdvStrCopy(dst, dstSize, m->szSlot[slot]);
    // Such a name keeps its case and returns before the marking, so it enters neither the map nor
    // the list.
    if (std::strncmp(dst, "http", 4) == 0) return 1;
    // Only the copy in dst is changed; the string slot keeps its own spelling.
    AdvStringToUpper(dst);
    if (!mark) return 1;
    // The recorded name is cut to the same length whatever dstSize is, so callers with large and
    // small buffers share one record.
    char name[ADV_FILE_NAME_BYTES];
    AdvStrCopy(name, sizeof name, dst);
    int32_t record = AdvFileListFind(&m->data, name);
    if (record >= 0) {
        AdvAccessMapMark(task, uint32_t(record));
    } else if (!AdvAccessListFind(task, name) &&
               !AdvAccessListAdd(task, name, ADV_ACCESS_SEEN | ADV_ACCESS_NEW)) {
        KivDebugPrintf(10, 0, "entry filename buffer over '%s'", name);
    }
    return 1;
}

// ---------------------------------------------------------------------------------------------

uint8_t* AdvAccessListFind(AdvTaskData* task, const char* name) {
    if (!task->hAccessList) return nullptr;
    for (void* p = KivListFind(task->hAccessList); p; p = KivListFindNext(task->hAccessList)) {
        uint8_t* entry = static_cast<uint8_t*>(p);
        if (FieldText(entry, ADV_FILE_NAME_BYTES) == name) return entry;
    }
    return nullptr;
}

int AdvAccessListAdd(AdvTaskData* task, const char* name, uint8_t flag) {
    size_t length = std::strlen(name);
    if (length > ADV_FILE_NAME_BYTES) return 0;
    uint8_t* entry = static_cast<uint8_t*>(KivMemoryAlloc(ADV_ACCESS_RECORD_BYTES, 1));
    if (!entry) {
        HostMessageBox("メモリが不足している可能性があります。[]", g_szProductName, 0x40030);
        return 0;
    }
    std::memcpy(entry, name, length);
    entry[ADV_FILE_NAME_BYTES] = flag;
    // The list owns the entry once the push succeeds; until then it must be freed here.
    if (!KivListPush(task->hAccessList, entry, 0)) {
        KivMemoryFree(entry);
        return 0;
    }
    return 1;
}

int AdvAccessListSave(AdvTaskData* task) {
    if (!task->hAccessList) return 0;
    std::vector<uint8_t> file;
    ByteWriter out(&file);
    for (void* p = KivListFind(task->hAccessList); p; p = KivListFindNext(task->hAccessList)) {
        const uint8_t* entry = static_cast<const uint8_t*>(p);
        out.Bytes(entry, ADV_FILE_NAME_BYTES);
        out.U8(entry[ADV_FILE_NAME_BYTES]);
    }
    // The file has no header or count, just 33-byte records scrambled as one run: two entries make
    // 66 bytes. An empty list writes an empty file, which AdvAccessListRead reports as nothing to
    // read.
    AdvScramble(file.data(), file.size());
    std::string path = SaveFilePath("access.dat");
    if (!HostFileWriteAll(path.c_str(), file.data(), file.size())) {
        KivErrorLogPrintf("アクセスファイルの書き込みに失敗。[%s : %s]", path.c_str(),
                          HostLastWriteError());
        return 0;
    }
    return 1;
}

int AdvAccessListRead(AdvTaskData* task) {
    std::vector<uint8_t> file;
    if (!HostFileReadAll(SaveFilePath("access.dat").c_str(), &file) || file.empty()) return 0;
    AdvUnscramble(file.data(), file.size());
    // Whole records only: a partial one at the end is what an interrupted write leaves.
    ByteReader in(file);
    while (in.remaining() >= ADV_ACCESS_RECORD_BYTES) {
        uint8_t name[ADV_FILE_NAME_BYTES];
        in.Bytes(name, sizeof name);
        uint8_t flag = in.U8();
        // Entries are appended without a search, so reading into a list that is already filled
        // would double them. One that cannot be added is skipped and the rest still load.
        AdvAccessListAdd(task, FieldText(name, sizeof name).c_str(), flag);
    }
    return 1;
}

void AdvAccessListFree(AdvTaskData* task) {
    if (!task->hAccessList) return;
    while (void* entry = KivListPopFirst(task->hAccessList)) KivMemoryFree(entry);
}
