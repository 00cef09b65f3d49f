// Save slot files. A slot holds one snapshot exactly as the state buffer does. Writing goes
// through a temporary file, reading goes into a work buffer of its own, and a slot's bytes reach
// the state buffer only once the whole image was checked, so that neither a failed save nor a
// damaged slot can cost the player the snapshot or the file held.
#include "save/save_file.h"

#include <cstring>

#include "core/adv_format.h"
#include "core/adv_startup.h"
#include "core/script_machine.h"
#include "platform/kiv/kiv.h"

namespace {

int g_historyEnabled;

struct KeptFont {
    uint32_t dwColour[2];
    int32_t nSize, nType, nEffect;
} g_kept;

}  // namespace

bool AdvSaveSlotPath(int32_t slot, char* path, size_t size) {
    path[0] = 0;
    if (slot == -1) {
        AdvFormat(path, size, "%s\\%s", SaveDir, "continue.dat");
        return true;
    }
    if (slot < 0 || slot > 999) return false;
    AdvFormat(path, size, "%s\\save%03d.dat", SaveDir, int(slot));
    return true;
}

bool AdvHistoryPath(uint32_t id, char* path, size_t size) {
    const size_t length = AdvFormat(path, size, "%s\\hist%08x.dat", SaveDir, unsigned(id));
    return length + 1 < ADV_SAVE_PATH_BYTES && length + 1 < size;
}

int AdvSaveFileWrite(ScriptMachine* m, const char* path) {
    SaveBuffer& sb = m->save;
    const uint32_t size = sb.dwPosition;
    // The header gets the thumbnail and save text of now, the rest stays the save point's. A
    // thumbnail of another size than the snapshot's would not fit its place: it stays as taken.
    if (size >= ADV_SAVE_HEADER_BYTES + sb.dwThumbnailSize && sb.lpThumbnail) {
        uint32_t w = 0, h = 0, bytes = 0;
        std::memcpy(&w, sb.lpState + 4116, 4), std::memcpy(&h, sb.lpState + 4120, 4);
        std::memcpy(&bytes, sb.lpState + 4124, 4);
        if (int32_t(w) == sb.nThumbnailWidth && int32_t(h) == sb.nThumbnailHeight &&
            bytes == sb.dwThumbnailSize)
            std::memcpy(sb.lpState + ADV_SAVE_HEADER_BYTES, sb.lpThumbnail, sb.dwThumbnailSize);
    }
    if (size >= 8 + ADV_SAVE_TEXT_BYTES) std::memcpy(sb.lpState + 8, sb.szSaveText, ADV_SAVE_TEXT_BYTES);
    if (HostFileWriteAll(path, sb.lpState, size)) return 1;
    // A slot that cannot be made is the game's fault (the log); a write that falls short is the
    // player's full disk (the box). Either way the slot held before is still there.
    if (!HostLastWriteCreated()) {
        KivDebugPrintf(0, 0, "save error [%s]", path);
        return 0;
    }
    HostMessageBox("セーブに失敗しました。\n保存先の容量が不足していないか確認してください。",
                   g_szProductName, 0x40030);
    return 0;
}

int AdvSaveFileRead(SaveBuffer* sb, const char* path, const uint8_t** data, uint32_t* size) {
    HostFile* file = HostFileOpenRead(path);
    const uint32_t length = file ? HostFileSize(file) : 0;
    bool ok = file && sb->lpWork && length >= ADV_SAVE_HEADER_BYTES &&
              length <= ADV_SAVE_BUFFER_BYTES;
    if (ok) {
        uint32_t read = 0;
        ok = HostFileRead(file, sb->lpWork, length, &read) && read == length;
    }
    if (file) HostFileClose(file);
    if (!ok) {
        KivDebugPrintf(0, 0, "load error [%s]", path);
        return 0;
    }
    *data = sb->lpWork;
    *size = length;
    return 1;
}

bool AdvSaveFileReadAt(const char* path, uint32_t offset, void* out, uint32_t size) {
    HostFile* file = HostFileOpenRead(path);
    if (!file) return false;
    uint32_t read = 0;
    const bool ok = HostFileSeek(file, offset, 0) == int64_t(offset) &&
                    HostFileRead(file, out, size, &read) && read == size;
    HostFileClose(file);
    return ok;
}

bool AdvSaveFileTime(const char* path, HostLocalTime* time) {
    const uint64_t filetime = HostFileWriteTime(path);
    if (!filetime) return false;
    HostFileTimeToLocalTime(filetime, time);
    return true;
}

bool AdvSaveTimeText(const HostLocalTime& t, bool date, uint32_t style, char* out, size_t size) {
    static const char* const kWeekdays[7] = {"日", "月", "火", "水", "木", "金", "土"};
    if (date) {
        if (style == 0) return AdvFormat(out, size, "%02d/%02d/%02d", t.wYear, t.wMonth, t.wDay), true;
        if (style == 1)
            return AdvFormat(out, size, "%02d/%02d/%02d (%s)", t.wYear, t.wMonth, t.wDay,
                             kWeekdays[t.wDayOfWeek % 7]),
                   true;
        return false;
    }
    switch (style) {
        case 0: AdvFormat(out, size, "%02d:%02d:%02d", t.wHour, t.wMinute, t.wSecond); return true;
        case 1: AdvFormat(out, size, "%02d時%02d分%02d秒", t.wHour, t.wMinute, t.wSecond); return true;
        case 2: AdvFormat(out, size, "%02d:%02d", t.wHour, t.wMinute); return true;
        case 3: AdvFormat(out, size, "%02d時%02d分", t.wHour, t.wMinute); return true;
        default: return false;
    }
}

void AdvHistorySetEnabled(int enabled) { g_historyEnabled = enabled != 0; }
int AdvHistoryIsEnabled(void) { return g_historyEnabled; }

void AdvHistorySave(ScriptMachine* m) {
    if (!g_historyEnabled) return;
    int32_t& counter = m->nSystemMemory[511];
    counter += 1;
    m->nSystemMemory[509] = counter;
    m->dwHistoryPoint = uint32_t(counter);
    char path[ADV_SAVE_PATH_BYTES];
    if (!AdvHistoryPath(uint32_t(counter), path, sizeof path)) return;
    AdvSaveFileWrite(m, path);
    KivDebugPrintf(10, 0, "history_save %s", path);
}

void AdvSaveFontApply(ScriptMachine* m) {
    const SaveBuffer& sb = m->save;
    KivFontGetColor(&g_kept.dwColour[0], &g_kept.dwColour[1]);
    g_kept.nSize = KivFontGetFontSize(), g_kept.nType = KivFontGetType();
    g_kept.nEffect = KivFontGetEffect();
    KivFontSetColor(sb.dwFontColour[0], sb.dwFontColour[1]);
    KivFontSetFontSize(sb.wFontSize);
    KivFontSetType(sb.wFontType);
    KivFontSetEffect(sb.wFontEffect);
}

void AdvSaveFontRestore(void) {
    KivFontSetColor(g_kept.dwColour[0], g_kept.dwColour[1]);
    KivFontSetFontSize(g_kept.nSize);
    KivFontSetType(g_kept.nType);
    KivFontSetEffect(g_kept.nEffect);
}

