// The script image "Script.src" and its tables "File.dat", "Text.dat", "Mem.dat", "Point.dat":
// loading, label values, file names and their seen flags, and the access list of names used
// outside "File.dat" with its file "access.dat".
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/script_machine.h"

enum : uint32_t {
    ADV_TABLE_HEADER_BYTES = 16,
    ADV_FILE_NAME_BYTES = 32,     // a "File.dat" record, an access-list name
    ADV_ACCESS_RECORD_BYTES = 33, // name and flag
    ADV_ACCESS_SEEN = 1,          // AccessMap cell and access-list flag bits
    ADV_ACCESS_NEW = 2,
};

// Loads "Script.src" into the runner: the whole file, magic "Sv20", entry pc from the header
// (inside the code and a multiple of 4); pc = entry pc, code base 12. False on any failure,
// with nothing kept.
bool AdvScriptImageLoad(ScriptMachine* machine);
// Reads data file `name` whole through KivFileCreate (search locations, archives, the game
// folder) into a new block from KivMemoryAlloc. False (nothing kept) when it is missing, cannot
// be allocated or reads short.
bool AdvDataFileRead(const char* name, uint8_t** image, uint32_t* size);
// Loads a table whole; a body marked '$' is unscrambled. False when the file is missing,
// shorter than its header, or cannot be read or allocated (nothing kept).
bool AdvDataTableLoad(const char* name, uint8_t** image, uint32_t* size);
// The image and the four tables in their order. Null on success, else the failure's text
// ("script load error", "filelist load error", "textlist load error", "tablelist load error",
// "pointlist load error"); what was loaded stays until AdvScriptImageRelease.
const char* AdvScriptLoadAll(ScriptMachine* machine);
// Frees the code image and the four tables.
void AdvScriptImageRelease(ScriptMachine* machine);

// The value of label number `label` (0 for label 0). False for a label beyond "Point.dat".
bool AdvLabelValue(const ScriptMachine* machine, uint32_t label, uint32_t* value);

// Number of 32-byte records in "File.dat".
uint32_t AdvFileListCount(const DataFileBlock* data);
// Record index of `name` in "File.dat" (binary search by unsigned bytes), or -1.
int32_t AdvFileListFind(const DataFileBlock* data, const char* name);

// The task data that holds `machine`.
AdvTaskData* AdvTaskOf(ScriptMachine* machine);

// The file name that `ref` names, into dst (dstSize bytes, always terminated): a "File.dat"
// record, or with bit 28 a string slot's text, upper-cased unless it starts with "http", cut to
// dstSize - 1 bytes on a character boundary. With `mark` the use is recorded (seen flags, access
// list) under the name cut to 31 bytes. 1, or 0 for a bad record or slot (logged; dst empty).
int AdvScriptGetFileName(char* dst, size_t dstSize, ScriptMachine* machine, uint32_t ref,
                         int mark);
// The name as a file is opened by: dst holds ADV_FILE_NAME_BYTES.
inline int AdvScriptGetFileName(char* dst, ScriptMachine* machine, uint32_t ref, int mark) {
    return AdvScriptGetFileName(dst, ADV_FILE_NAME_BYTES, machine, ref, mark);
}
// Marks "File.dat" record `record` seen (and new at its first sight) in the AccessMap.
void AdvAccessMapMark(AdvTaskData* task, uint32_t record);

// Access list entries are 33-byte blocks: name[32], u8 flag.
uint8_t* AdvAccessListFind(AdvTaskData* task, const char* name);  // 0 when absent
int AdvAccessListAdd(AdvTaskData* task, const char* name, uint8_t flag);  // 1 or 0
// Writes "access.dat" into the save folder. 1, or 0 without a list or when the write fails.
int AdvAccessListSave(AdvTaskData* task);
// Reads "access.dat" from the save folder into the list; a partial record at the end is
// dropped. 1 when there was something to read, 0 when the file is missing or empty.
int AdvAccessListRead(AdvTaskData* task);
// Pops and frees every entry; the list itself stays.
void AdvAccessListFree(AdvTaskData* task);
