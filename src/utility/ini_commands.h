// INI access of the utility group: settings read from INI files and written into the save folder.
// Section and key names compare exactly; the file is a file-name operand, a data name that must
// stay below its folder.
#pragma once

#include <string>

#include "core/script_machine.h"

// The path a read uses: SaveDir\name when that exists, else the game folder's name, else the
// name as a data name (search locations and archives). False for an unsafe or empty name.
bool AdvIniPath(const char* name, std::string* path);

int AdvCmdGetPrivateProfileString(ScriptMachine* machine);
int AdvCmdGetPrivateProfileInt(ScriptMachine* machine);
int AdvCmdWritePrivateProfileString(ScriptMachine* machine);
int AdvCmdWritePrivateProfileInt(ScriptMachine* machine);
