/*
 * Keeps the player's lasting state in system.dat in the save folder and registers the archives KIV
 * searches. Loading decodes the whole file into temporaries, commits them to the task only when
 * everything fits, then passes the settings on to KIV and the sound code. Creating fills in
 * defaults, sizes the two flag blocks from counts in the data tables and saves at once. The file
 * has no field names or offsets, so the encoder's write order is the format and the decoder must
 * repeat it exactly. The task owns both flag blocks, which come from KIV's allocator.
 */
#include "core/adv_system_data.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "core/adv_bytes.h"
#include "core/adv_format.h"
#include "core/adv_startup.h"
#include "core/adv_string.h"
#include "core/script_machine.h"
#include "platform/host/host.h"
#include "platform/kiv/kiv.h"
#include "story/sound.h"

namespace {

std::string SavePath(const char* name) {
    char path[600];
    AdvFormat(path, sizeof path, "%s\\%s", SaveDir, name);
    return path;
}

// Written field by field, so the file does not depend on the layout of the structure. The twelve
// numbers take 48 bytes; any field added, dropped or moved here must be matched in ReadSettings
// and makes older files unreadable.
void WriteSettings(ByteWriter& out, const SystemSettings& s) {
    out.U32(s.dwScriptStamp);
    out.U32(s.bAllMosaicThumbnail);
    out.U32(s.dwWindowMode);
    out.U32(s.bSkipUnread);
    out.U32(s.bEffect);
    out.U32(s.bAspectPosition);
    out.I32(s.nLastSaveSlot);
    out.U32(s.dwAutoSpeed);
    out.U32(s.dwTextSpeed);
    out.U32(s.dwCursorHideTime);
    out.I32(s.nWindowBaseImage);
    out.I32(s.nWindowAlpha);
    // Unused entries are written too, which keeps this part of the file at a fixed size.
    for (const NameColourEntry& e : s.nameColour) {
        out.U32(e.bUsed);
        out.U32(e.dwColour1);
        out.U32(e.dwColour2);
        out.U32(e.dwNameLength);
        out.Bytes(e.szName, sizeof e.szName);
    }
}

// A short file is not noticed here; AdvSystemDataDecode asks the reader afterwards whether
// everything was there.
void ReadSettings(ByteReader& in, SystemSettings& s) {
    s.dwScriptStamp = in.U32();
    s.bAllMosaicThumbnail = in.U32();
    s.dwWindowMode = in.U32();
    s.bSkipUnread = in.U32();
    s.bEffect = in.U32();
    s.bAspectPosition = in.U32();
    s.nLastSaveSlot = in.I32();
    s.dwAutoSpeed = in.U32();
    s.dwTextSpeed = in.U32();
    s.dwCursorHideTime = in.U32();
    s.nWindowBaseImage = in.I32();
    s.nWindowAlpha = in.I32();
    for (NameColourEntry& e : s.nameColour) {
        e.bUsed = in.U32();
        e.dwColour1 = in.U32();
        e.dwColour2 = in.U32();
        e.dwNameLength = in.U32();
        in.Bytes(e.szName, sizeof e.szName);
        // The bytes come from a file and may fill the whole field, so the terminator is forced.
        e.szName[sizeof e.szName - 1] = 0;
    }
}

// A flag block with its size; a block not allocated is written as zeros.
void WriteFlagBlock(ByteWriter& out, const uint8_t* block, uint32_t size) {
    // The size goes out even for a missing block, so the reader can still find what follows.
    out.U32(size);
    if (block) out.Bytes(block, size);
    else out.Zeros(size);
}

// Replaces a flag block of the task data.
void SetBlock(uint8_t** block, uint32_t* blockSize, uint8_t* data, uint32_t size) {
    // Takes ownership of `data`, which must come from KivMemoryAlloc because the next replacement
    // frees it with KivMemoryFree.
    if (*block) KivMemoryFree(*block);
    *block = data;
    *blockSize = size;
}

void ApplySettings(const SystemSettings& s) {
    // These are the settings that KIV holds a copy of; the others are just kept in the task.
    KivEffectEnable(s.bEffect);
    KivWindowChangeMode(s.dwWindowMode);
    KivCursorSetAutoHideTime(s.dwCursorHideTime);
}

// Allocates a zeroed flag block of `size` bytes.
uint8_t* AllocateFlags(uint32_t size) { return static_cast<uint8_t*>(KivMemoryAlloc(size, 1)); }

// Makes an archive a search location and opens it once, as registering it requires.
void RegisterArchive(const char* name) {
    // The four bytes read below are thrown away, as opening the archive is the purpose. One that
    // cannot be opened is passed over without an error.
    KivSystemPathSet(name);
    char pac[ADV_PATH_BYTES + 8];
    AdvFormat(pac, sizeof pac, "%s.pac", name);
    KivFileInfo info;
    if (HostFile* archive = KivFileCreate(pac, &info)) {
        uint8_t head[4];
        uint32_t got = 0;
        HostFileRead(archive, head, 4, &got);
        HostFileClose(archive);
    }
}

}  // namespace

// The table may lie inside an archive, so `offset` is counted from where its data starts; the sum
// is made in 64 bits and cannot wrap. `value` is left alone when the file does not open, but is
// written after a short read, so callers must go by the result.
bool AdvDataFileReadWord(const char* name, uint32_t offset, uint32_t* value) {
    KivFileInfo info;
    HostFile* file = KivFileCreate(name, &info);
    if (!file) return false;
    uint8_t b[4] = {};
    uint32_t got = 0;
    bool ok = KivFileSetFilePointer(file, int64_t(info.dwOffset) + offset, 0) >= 0 &&
              HostFileRead(file, b, 4, &got) && got == 4;
    HostFileClose(file);
    *value = ByteReader(b, 4).U32();
    return ok;
}

void AdvSystemSettingsDefault(AdvTaskData* task) {
    SystemSettings& s = task->settings;
    // Everything not set below defaults to zero, including the script stamp, which
    // AdvSystemDataCreate fills in afterwards.
    std::memset(&s, 0, sizeof s);
    s.bEffect = 1;
    s.bAspectPosition = 1;
    s.nLastSaveSlot = -1;
    s.dwAutoSpeed = 50;
    s.dwTextSpeed = 50;
    s.nWindowBaseImage = -1;
    s.nWindowAlpha = -1;
    AdvSoundSettingsDefault(&task->machine.soundSettings);
}

std::vector<uint8_t> AdvSystemDataEncode(const AdvTaskData* task) {
    std::vector<uint8_t> bytes;
    ByteWriter out(&bytes);
    // The order is header, settings, sound volumes, system memory, read-text flags, access map;
    // AdvSystemDataDecode walks the same sequence.
    out.U16(ADV_SYSTEM_DAT_HEADER);
    WriteSettings(out, task->settings);
    AdvSoundVolumeWrite(out, &task->machine.soundSettings);
    out.U32Array(task->machine.nSystemMemory);
    WriteFlagBlock(out, task->lpReadText, task->dwReadTextSize);
    WriteFlagBlock(out, task->lpAccessMap, task->dwAccessMapSize);
    return bytes;
}

bool AdvSystemDataDecode(const std::vector<uint8_t>& file, AdvTaskData* task) {
    ByteReader in(file);
    in.U16();  // the header is not checked
    // Everything is read into locals first, so a false return leaves the task as it was.
    SystemSettings settings;
    ReadSettings(in, settings);
    SoundSettings sound;
    AdvSoundVolumeRead(in, &sound);
    int32_t systemMemory[ADV_SYSTEM_MEMORY_WORDS];
    in.U32Array(systemMemory);
    uint32_t readSize = in.U32();
    // The first look at whether the reads above succeeded. The size is also held against what is
    // left, before anything is skipped or allocated: a block claiming 1000 bytes with 400
    // remaining is refused.
    if (!in.ok() || readSize > in.remaining()) return false;
    size_t readAt = in.position();
    in.Skip(readSize);
    uint32_t mapSize = in.U32();
    if (!in.ok() || mapSize > in.remaining()) return false;
    size_t mapAt = in.position();

    uint8_t* readText = AllocateFlags(readSize);
    uint8_t* accessMap = AllocateFlags(mapSize);
    // An empty block may come back as null, so null counts as a failure only when bytes were asked
    // for.
    if ((readSize && !readText) || (mapSize && !accessMap)) {
        KivMemoryFree(readText);
        KivMemoryFree(accessMap);
        KivErrorLogPrintf(!readText ? "システムファイルの読み込みに失敗。[memory allocate error : 0x00]"
                                    : "システムファイルの読み込みに失敗。[memory allocate error : 0x01]");
        return false;
    }
    if (readSize) std::memcpy(readText, file.data() + readAt, readSize);
    if (mapSize) std::memcpy(accessMap, file.data() + mapAt, mapSize);

    // Nothing can fail from here on, so the task never ends up with a mixture of old and new data.
    task->settings = settings;
    task->machine.soundSettings = sound;
    std::memcpy(task->machine.nSystemMemory, systemMemory, sizeof systemMemory);
    SetBlock(&task->lpReadText, &task->dwReadTextSize, readText, readSize);
    SetBlock(&task->lpAccessMap, &task->dwAccessMapSize, accessMap, mapSize);
    return true;
}

// Returns 1 when loaded, 0 when no system.dat stands in the way of creating one, and -1 when a
// file is there that must not be overwritten.
int AdvSystemDataLoad(AdvTaskData* task) {
    std::string path = SavePath("system.dat");
    std::vector<uint8_t> file;
    if (!HostFileReadAll(path.c_str(), &file)) {
        KivErrorLogPrintf("システムファイルの読み込みに失敗。[file open error]");
        // There but unreadable: the defaults must not take its place.
        return HostPathKind(path.c_str()) == 1 ? -1 : 0;
    }
    if (!AdvSystemDataDecode(file, task)) {
        KivErrorLogPrintf("システムファイルの読み込みに失敗。[file size error]");
        // A damaged file is kept aside, replacing an older one, before the defaults are made.
        std::string bad = path + ".bad";
        if (HostPathKind(bad.c_str()) == 1) HostDeleteFile(bad.c_str());
        // If the move fails, the damaged file still holds the name system.dat and creating
        // defaults would write over it, hence -1.
        if (!HostMoveFile(path.c_str(), bad.c_str())) {
            KivErrorLogPrintf("システムファイルを退避できません。[%s]", bad.c_str());
            return -1;
        }
        KivErrorLogPrintf("壊れたシステムファイルを退避しました。[%s]", bad.c_str());
        return 0;
    }
    ApplySettings(task->settings);
    AdvSoundSettingsApplyRead(&task->machine.soundSettings);
    return 1;
}

int AdvSystemDataCreate(AdvTaskData* task) {
    AdvSystemSettingsDefault(task);
    AdvSoundSettingsApplyCreated(&task->machine.soundSettings);

    // Must follow the defaults, which clear the whole settings record and would wipe the stamp.
    if (!AdvDataFileReadWord("Script.src", 4, &task->settings.dwScriptStamp)) {
        KivErrorLogPrintf("システムファイルの作成に失敗。[Script.rc]");
        return 0;
    }

    // One row per flag block, so both go through the same steps. Text.dat has 8 entries to a byte,
    // one bit each; File.dat has 4, two bits each.
    struct FlagBlock {
        const char* table;        // the table whose count sizes the block
        uint32_t limit;           // a count above it is worth a warning
        const char* warning;
        uint32_t perByte;         // entries a byte holds
        const char* missing;      // log lines
        const char* noMemory;
        uint8_t** block;
        uint32_t* size;
    } blocks[] = {
        {"Text.dat", 200000,
         "テキストワード数が基準値をオーバーしました。\n管理者に報告してください。", 8,
         "システムファイルの作成に失敗。[Text.dat]", "システムファイルの作成に失敗。[メモリ不足 : 0x00]",
         &task->lpReadText, &task->dwReadTextSize},
        {"File.dat", 0xFFFF,
         "画像ファイル数が基準値をオーバーしました。\n管理者に報告してください。", 4,
         "システムファイルの作成に失敗。[File.dat]", "システムファイルの作成に失敗。[メモリ不足 : 0x01]",
         &task->lpAccessMap, &task->dwAccessMapSize},
    };
    for (const FlagBlock& f : blocks) {
        uint32_t count = 0;
        if (!AdvDataFileReadWord(f.table, 12, &count)) {
            KivErrorLogPrintf("%s", f.missing);
            return 0;
        }
        // Only a warning: the block is still made for the full count.
        if (count > f.limit) HostMessageBox(f.warning, "警告", 0x40030);
        // The added byte covers the remainder and avoids an empty block: with 8 to a byte, 10
        // entries take 2 bytes, 16 take 3 and 0 take 1.
        uint32_t size = count / f.perByte + 1;
        uint8_t* data = AllocateFlags(size);
        if (!data) {
            KivErrorLogPrintf("%s", f.noMemory);
            return 0;
        }
        SetBlock(f.block, f.size, data, size);
    }

    // The defaults stand even when they cannot be written; the failure is logged.
    if (AdvSystemDataSave(task)) KivErrorLogPrintf("システムファイルを作成。");
    return 1;
}

int AdvSystemDataSave(AdvTaskData* task) {
    // The mode is taken from KIV just before encoding, so the file records the window as it is now
    // and not as a script last set it.
    task->settings.dwWindowMode = KivCheckWindowMode();
    std::vector<uint8_t> bytes = AdvSystemDataEncode(task);
    std::string path = SavePath("system.dat");
    if (!HostFileWriteAll(path.c_str(), bytes.data(), bytes.size())) {
        KivErrorLogPrintf("システムファイルの書き込みに失敗。[%s : %s]", path.c_str(),
                          HostLastWriteError());
        return 0;
    }
    return 1;
}

int AdvArchiveSet(int set) {
    // Added before the lookup of archive.dat, and it stays a search location even when this
    // function fails. The list is tried under "data" first and then under "csv".
    KivSystemPathSet("data");

    char path[600];
    KivFileInfo info;
    AdvFormat(path, sizeof path, "%s\\data\\%s", KivGetFilePath("archive.dat"), "archive.dat");
    HostFile* file = KivFileCreate(path, &info);
    if (!file) {
        AdvFormat(path, sizeof path, "%s\\csv\\%s", KivGetFilePath("archive.dat"), "archive.dat");
        file = KivFileCreate(path, &info);
    }
    if (!file) {
        HostMessageBox("ArchiveData Fail", "error", 0x40030);
        return 0;
    }

    // The extra byte, zeroed by the allocation, ends the text for the string routines. The size is
    // widened before the 1 is added.
    char* text = static_cast<char*>(KivMemoryAlloc(size_t(info.dwSize) + 1, 1));
    if (!text) {
        HostFileClose(file);
        HostMessageBox("ArchiveData Memory Allocate", "error", 0x40030);
        return 0;
    }
    uint32_t got = 0;
    bool read = KivFileSetFilePointer(file, info.dwOffset, 0) >= 0 &&
                HostFileRead(file, text, info.dwSize, &got) && got == info.dwSize;
    HostFileClose(file);
    char field[ADV_PATH_BYTES] = {};
    // `set` counts comma-separated fields from 0. A missing field is an error, but one that exists
    // and is empty gives 1, so it registers nothing and succeeds.
    if (!read || !AdvStringGetField(field, sizeof field, text, set, ',')) {
        KivMemoryFree(text);
        HostMessageBox("ArchiveData Read Fail", "error", 0x40030);
        return 0;
    }
    static const char kBlanks[] = "\r\n \t";
    // Blanks go from inside the names as well as around them. The count 4 leaves out the
    // terminator of kBlanks, and `field` must have the full 260 bytes the routine works on.
    AdvStringStripChars(field, kBlanks, uint32_t(std::strlen(field)), 4);

    // Names are separated by '|'; a two-byte character is passed over whole.
    std::string name;
    // The terminator is handled like a separator so that the last name is registered before the
    // loop ends. Empty names are skipped: "bg||se" registers bg and se.
    for (const char* p = field;; ++p) {
        if (*p == 0 || *p == '|') {
            if (!name.empty()) RegisterArchive(name.c_str());
            name.clear();
            if (*p == 0) break;
            continue;
        }
        name += *p;
        // A trail byte can equal '|': in 0x83 0x7C the second byte would otherwise split the name.
        // Testing p[1] keeps the step from passing the terminator.
        if ((static_cast<unsigned char>(*p) & 0x80) && p[1]) name += *++p;
    }
    KivMemoryFree(text);
    return 1;
}

// Removes system.dat along with the saves and their pictures, but not subfolders or a
// system.dat.bad. It returns 0 only when the folder cannot be listed; a file that cannot be
// deleted does not change the result.
int AdvSaveDataDelete(void) {
    std::vector<HostDirEntry> entries;
    if (!HostListDirectory(SaveDir, &entries)) return 0;
    for (const HostDirEntry& e : entries) {
        if (e.folder) continue;
        size_t n = e.name.size();
        // The length test comes first because n - 4 would wrap for a shorter name. The match is
        // case-sensitive, so "A.DAT" stays.
        if (n >= 4 && (e.name.compare(n - 4, 4, ".dat") == 0 || e.name.compare(n - 4, 4, ".jpg") == 0))
            HostDeleteFile(SavePath(e.name.c_str()).c_str());
    }
    return 1;
}
