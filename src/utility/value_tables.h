// Value tables: comma-separated text files of numbers and quoted strings, parsed into a table of
// 32-bit values and packed strings that the script reads through a handle.
//
// A handle is the id of a table record on the machine's open-table list (kind 256), never an
// address: non-zero, not handed out again for at least 2^32 - 1 opens, and checked by every
// command, so that a closed table or a value kept from an earlier run reads as no handle.
// Tables are freed at shutdown with the list, not by a reset.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/script_machine.h"

enum : uint32_t {
    ADV_TABLE_LIST_KIND = 256,
    ADV_TABLE_STRING_BIT = 0x80000000u,  // a value that stands for a string entry
    ADV_TABLE_TOKEN_BYTES = 512,
    ADV_TABLE_READ_LIMIT = 256,          // read_file fills TempMemory words 0..255
};

// The record of an open table; the table itself follows it in the same block: the values, then
// the string area of {u16 length, bytes} entries.
struct DataFileHandle {
    uint32_t dwId;
    uint32_t dwPosition;   // read position in bytes from the start of the value area
    uint32_t dwTotalSize;  // bytes of the whole table
    uint32_t dwValueSize;  // bytes of the value area; the string area begins here
    uint8_t* Data() { return reinterpret_cast<uint8_t*>(this + 1); }
};

// Drops white space outside double quotes (a line feed stays when its line has text), "//"
// comments with the line end after them, and keeps quoted runs as they are.
std::string AdvValueTableNormalise(const char* text, size_t size);
// Parses a file's text into its values (file order) and string area. False when the table would
// not fit in 32-bit offsets.
bool AdvValueTableParse(const char* text, size_t size, std::vector<uint32_t>* values,
                        std::string* strings);
// The open table with this handle, or null.
DataFileHandle* AdvValueTableFind(ScriptMachine* machine, uint32_t handle);

int AdvCmdOpenFile(ScriptMachine* machine);
int AdvCmdReadFile(ScriptMachine* machine);
int AdvCmdCloseFile(ScriptMachine* machine);
int AdvCmdSetFilePointer(ScriptMachine* machine);
int AdvCmdFileString(ScriptMachine* machine);
