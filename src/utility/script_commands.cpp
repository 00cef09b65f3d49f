/*
 * Runs the script-machine, window, desktop and file-flag commands. Each command pops its operands
 * from the script machine in the order the script gives them, acts on the machine or the platform,
 * and returns 1 even when an operand is bad. The file-flag commands share one path: Resolve turns
 * the operand into a record number or a free name, then the flags are found in the two-bit map for
 * a record or in the access list for a name.
 */
#include "utility/script_commands.h"

#include <atomic>
#include <cstring>

#include "core/adv_script.h"
#include "core/adv_string.h"
#include "core/adv_tables.h"
#include "core/script_machine.h"
#include "platform/host/host.h"
#include "platform/kiv/kiv.h"
#include "save/snapshot.h"
#include "utility/string_internal.h"
#include "save/save_file.h"

using namespace advstr;

namespace {

int Result(ScriptMachine* m, int32_t value) {
    AdvScriptSetResult(m, value);
    return 1;
}

// ----- file flags -----------------------------------------------------------------------------

// What a name argument names: a "File.dat" record (record >= 0), or a name outside it.
struct AccessName {
    // -1 means that the name is not in the file list, so the access list holds its flags.
    int32_t record = -1;
    char name[ADV_FILE_NAME_BYTES] = {};
};

// False for a record number outside "File.dat" (logged) or a bad slot.
bool Resolve(ScriptMachine* m, uint32_t ref, AccessName* out) {
    if (!AdvStringRefIsSlot(ref)) {
        if (ref >= AdvFileListCount(&m->data)) {
            KivDebugPrintf(0, 0, "[%d]file list index out of range %u", m->dwInstructionPc, ref);
            return false;
        }
        // The name stays empty here; callers use it only when the record is negative.
        out->record = int32_t(ref);
        return true;
    }
    if (!AdvScriptGetFileName(out->name, sizeof out->name, m, ref, 0)) return false;
    out->record = AdvFileListFind(&m->data, out->name);
    return true;
}

// The 2-bit cell of a record in the AccessMap, or 0 when the map does not reach it.
uint8_t* Cell(AdvTaskData* task, int32_t record, uint32_t* shift) {
    // Four records share a byte: record 6 lies in byte 1 at shift 4, so a one-byte map reaches
    // only records 0 to 3.
    if (!task->lpAccessMap || uint32_t(record) / 4 >= task->dwAccessMapSize) return nullptr;
    *shift = 2 * (uint32_t(record) % 4);
    return &task->lpAccessMap[record / 4];
}

void ClearCellBits(AdvTaskData* task, int32_t record, uint8_t bits) {
    uint32_t shift = 0;
    // The mask moves to the record's own position, so the other three records in the byte keep
    // their flags.
    if (uint8_t* cell = Cell(task, record, &shift)) *cell = uint8_t(*cell & ~(bits << shift));
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// The script machine

int AdvCmdSetLastProcess(ScriptMachine* m) {
    uint32_t label = AdvScriptPopArg(m);
    uint32_t value = 0;
    // Label 0 skips the lookup and stores 0, which clears the exit label. A label that cannot be
    // resolved is logged and ends the same way.
    if (label && !AdvLabelValue(m, label, &value)) {
        KivDebugPrintf(0, 0, "[%d]label out of range %u", m->dwInstructionPc, label);
        value = 0;
    }
    m->runner.dwExitLabel = value;
    KivDebugPrintf(10, 0, "set_last_process 0x%08X", value);
    return 1;
}

int AdvCmdStartWorkProcess(ScriptMachine* m) {
    // The flag is a plain field of the runner, so each access from here goes through an atomic
    // view of it.
    std::atomic_ref<uint32_t> workThread(m->runner.bWorkThread);
    if (AdvSkipIsOf(m) != 0 || workThread.load()) return 1;
    // Raised before the attach, so that the work process finds it set from its first step; a
    // failed attach takes it back. The stop flag stays set either way.
    workThread.store(1);
    m->runner.bStop = 1;
    if (!KivAttachWorkProcess(AdvScriptWorkProcess, m)) workThread.store(0);
    return 1;
}

int AdvCmdEndWorkProcess(ScriptMachine* m) {
    // Only lowers the flag; nothing here waits for the work process to finish.
    std::atomic_ref<uint32_t>(m->runner.bWorkThread).store(0);
    return 1;
}

int AdvCmdSetHistoryPoint(ScriptMachine* m) {
    // The point, the cleared words and the save point are all in place before AdvHistorySave runs.
    m->dwHistoryPoint = m->runner.dwPc;
    m->save.dwHistoryReserved[0] = m->save.dwHistoryReserved[1] = 0;
    AdvSavePointTake(m, m->runner.dwPc);
    AdvHistorySave(m);
    return 1;
}

int AdvCmdClearHistoryPoint(ScriptMachine* m) {
    // Drops the point only; a history saved earlier is not touched here.
    m->dwHistoryPoint = 0;
    m->save.dwHistoryReserved[0] = m->save.dwHistoryReserved[1] = 0;
    return 1;
}

// The division drops the last decimal digit of the clock: 12345 gives 1234.
int AdvCmdGetTick(ScriptMachine* m) { return Result(m, int32_t(KivtimeGetTime() / 10)); }

int AdvCmdGetStartupWord(ScriptMachine* m) { return Result(m, 0); }

int AdvCmdIsDebug(ScriptMachine* m) { return Result(m, KivDebugIs()); }

// ---------------------------------------------------------------------------------------------
// The window and the desktop

int AdvCmdSetWindowTitle(ScriptMachine* m) {
    uint32_t ref = AdvScriptPopArg(m);
    if (ref != ADV_STRINGREF_EMPTY) {
        // The text starts after a 4-byte prefix, so the buffer leaves room for 255 bytes of
        // caption and the terminator.
        char title[260];
        AdvScriptGetString(title, m, ref, sizeof title);
        KivWindowSetTitle(title + 4);
    }
    // Set for an empty operand too, although the caption then stays as it was.
    m->runner.bStop = 1;
    return 1;
}

int AdvCmdAppExec(ScriptMachine* m) {
    NameText name;
    ReadName(m, AdvScriptPopArg(m), &name);
    // Relative names are looked up below the game folder, which stands for the current folder.
    HostShellOpen(name.text);
    KivDebugPrintf(10, 0, "app_exec  %s", name.text);
    return 1;
}

// ---------------------------------------------------------------------------------------------
// File flags

int AdvCmdSetAccess(ScriptMachine* m) {
    AccessName a;
    if (!Resolve(m, AdvScriptPopArg(m), &a)) return 1;
    AdvTaskData* task = AdvTaskOf(m);
    if (a.record >= 0) {
        // A record needs no entry of its own, while a name is added on first use. A name already
        // listed keeps its flags, so one that has lost its new flag does not become new again.
        AdvAccessMapMark(task, uint32_t(a.record));
    } else if (!AdvAccessListFind(task, a.name) &&
               !AdvAccessListAdd(task, a.name, ADV_ACCESS_SEEN | ADV_ACCESS_NEW)) {
        KivDebugPrintf(10, 0, "entry filename buffer over '%s'", a.name);
    }
    return 1;
}

int AdvCmdUpdateAccess(ScriptMachine* m) {
    AccessName a;
    if (!Resolve(m, AdvScriptPopArg(m), &a)) return 1;
    AdvTaskData* task = AdvTaskOf(m);
    if (a.record >= 0) {
        ClearCellBits(task, a.record, ADV_ACCESS_NEW);
        KivDebugPrintf(10, 0, "update_access %d", a.record);
    } else if (uint8_t* entry = AdvAccessListFind(task, a.name)) {
        // The flags are the byte right behind the fixed-size name field of the entry. Only the new
        // flag goes; the seen flag stays.
        entry[ADV_FILE_NAME_BYTES] = uint8_t(entry[ADV_FILE_NAME_BYTES] & ~ADV_ACCESS_NEW);
        KivDebugPrintf(10, 0, "update_access '%s'", a.name);
    } else {
        KivDebugPrintf(10, 0, "update_access entry not file '%s'", a.name);
    }
    return 1;
}

int AdvCmdResetAccess(ScriptMachine* m) {
    AccessName a;
    if (!Resolve(m, AdvScriptPopArg(m), &a)) return 1;
    AdvTaskData* task = AdvTaskOf(m);
    // A listed name keeps its entry with zero flags, which get_access reads just like a name that
    // is not listed.
    if (a.record >= 0)
        ClearCellBits(task, a.record, ADV_ACCESS_SEEN | ADV_ACCESS_NEW);
    else if (uint8_t* entry = AdvAccessListFind(task, a.name))
        entry[ADV_FILE_NAME_BYTES] = 0;
    return 1;
}

int AdvCmdGetAccess(ScriptMachine* m) {
    uint32_t refs[8];
    // All eight operands are popped before any is examined, so skipped ones still leave the
    // argument list.
    for (uint32_t& ref : refs) ref = AdvScriptPopArg(m);
    AdvTaskData* task = AdvTaskOf(m);
    // The flags of all named files are combined with OR: the result has the new flag if at least
    // one of them is new. Empty, bad and unlisted operands add nothing.
    int32_t flags = 0;
    for (uint32_t ref : refs) {
        AccessName a;
        if (ref == ADV_STRINGREF_EMPTY || !Resolve(m, ref, &a)) continue;
        uint32_t shift = 0;
        if (a.record < 0) {
            if (const uint8_t* entry = AdvAccessListFind(task, a.name))
                flags |= entry[ADV_FILE_NAME_BYTES];
        } else if (const uint8_t* cell = Cell(task, a.record, &shift)) {
            flags |= (*cell >> shift) & (ADV_ACCESS_SEEN | ADV_ACCESS_NEW);
        }
    }
    return Result(m, flags);
}
