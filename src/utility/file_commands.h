// The file, folder and image commands of the utility group: a layer's picture saved as JPEG or
// PNG, a picture file loaded into a layer, one layer's picture stretched into another, files
// deleted and renamed, the temporary, save and program folders, the test whether a data file
// can be opened, and text appended to a text file.
//
// Paths name files on disk, relative to the game folder; file_exist alone looks a name up as
// every data file is (search locations and archives).
#pragma once

#include <cstddef>
#include <string>

struct ScriptMachine;

enum : size_t {
    ADV_PATH_TEXT_BYTES = 260,   // a path operand with its 4-byte prefix: at most 255 bytes
    ADV_TEXT_SAVE_BYTES = 4095,  // what one text_file_save writes at most
};

// The text of text_file_save as it goes into the file: \n becomes CR LF, \' a double quote;
// a backslash before anything else stays, and a two-byte character is copied whole. Cut at
// ADV_TEXT_SAVE_BYTES on a character boundary.
std::string AdvTextFileConvert(const char* text);

int AdvCmdSaveJpeg(ScriptMachine* machine);
int AdvCmdSavePng(ScriptMachine* machine);
int AdvCmdLoadFile(ScriptMachine* machine);
int AdvCmdStretchImage(ScriptMachine* machine);
int AdvCmdFileDelete(ScriptMachine* machine);
int AdvCmdFileRename(ScriptMachine* machine);
int AdvCmdGetTempFolder(ScriptMachine* machine);
int AdvCmdGetSaveFolder(ScriptMachine* machine);
int AdvCmdGetExeFolder(ScriptMachine* machine);
int AdvCmdFileExist(ScriptMachine* machine);
int AdvCmdTextFileSave(ScriptMachine* machine);
