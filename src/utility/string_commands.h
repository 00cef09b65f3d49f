// The string commands of the utility group: string slots handed out, copied, appended,
// formatted, cut and examined; string queries; and the append file, a text file named once and
// then written line by line.
//
// Destinations are string slots, 0x10000000 | 0..15 (AdvStringRefSlotIndex); any other value
// takes the command's wrong-type path and changes nothing. Plain texts are read with
// AdvScriptGetString into 4,096 bytes; file-name operands with AdvScriptGetFileName, not marked
// seen, a slot's whole text. Every write into a slot ends by byte 2,046, which stays 0.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/script_machine.h"

enum : uint32_t {
    ADV_TEXT_BUFFER_BYTES = 4096,   // a plain text operand with its 4-byte prefix
    ADV_APPEND_TARGET_BYTES = 260,  // the append target's name with its terminator
};

// The file that append_file writes to: set by truncate_file and append_set_file, empty at start,
// not part of a snapshot and kept across a reset.
extern char AdvAppendTarget[ADV_APPEND_TARGET_BYTES];

// The formatter of wsprint: `format` with the items %% %' %n, %s %S %t %T (a plain text), %f %F
// (a file name) and integer conversions "%[-+ 0#][width][.precision](d|D|x|X|c)", taking the
// eight `values` in order. Anything else after a '%' is copied as text. The output is cut to
// outSize - 1 bytes on a character boundary and terminated. Returns its length.
size_t AdvWsprintFormat(ScriptMachine* machine, const char* format, const uint32_t values[8],
                        char* out, size_t outSize);

int AdvCmdString(ScriptMachine* machine);
int AdvCmdIsString(ScriptMachine* machine);
int AdvCmdStrcpy(ScriptMachine* machine);
int AdvCmdStrcpyf(ScriptMachine* machine);
int AdvCmdStrcat(ScriptMachine* machine);
int AdvCmdStrcatf(ScriptMachine* machine);
int AdvCmdStrlenf(ScriptMachine* machine);
int AdvCmdStrgetcf(ScriptMachine* machine);
int AdvCmdStrcmpf(ScriptMachine* machine);
int AdvCmdStrreplace(ScriptMachine* machine);
int AdvCmdWsprint(ScriptMachine* machine);
int AdvCmdStrslim(ScriptMachine* machine);
int AdvCmdStrcut(ScriptMachine* machine);
int AdvCmdGetChar(ScriptMachine* machine);

int AdvCmdStrlen(ScriptMachine* machine);
int AdvCmdStricmp(ScriptMachine* machine);
int AdvCmdSubstr(ScriptMachine* machine);
int AdvCmdGetStrChar(ScriptMachine* machine);
int AdvCmdTruncateFile(ScriptMachine* machine);
int AdvCmdAppendSetFile(ScriptMachine* machine);
int AdvCmdAppendFile(ScriptMachine* machine);
int AdvCmdDirExist(ScriptMachine* machine);
