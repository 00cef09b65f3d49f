// Favourites: voiced lines the player keeps (number, flag, speaker, voice file, text), held in one
// store of 1,024 records for the program and kept in a text file that the script names, and a
// table of 4,096 free words for the script. Not part of a snapshot: the store outlives resets
// and loads.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/script_machine.h"

enum : uint32_t {
    ADV_FAV_RECORDS = 1024,
    ADV_FAV_NAME_BYTES = 255,
    ADV_FAV_TEXT_BYTES = 255,
    ADV_FAV_VOICE_BYTES = 32,
    ADV_FAV_FILE_BYTES = 4096,
    ADV_FAV_MEM_WORDS = 4096,
};

struct FavRecord {
    int32_t number;  // the script's number for the line; -1 deleted
    char szName[ADV_FAV_NAME_BYTES];
    char szText[ADV_FAV_TEXT_BYTES];  // without markup tags
    char szVoice[ADV_FAV_VOICE_BYTES];
    int8_t flag;
};

struct FavStore {
    int32_t count;  // records in use from index 0; a deleted record keeps its place
    FavRecord records[ADV_FAV_RECORDS];
    char szFile[ADV_FAV_FILE_BYTES];  // the favourites file; empty = none
    uint32_t favmem[ADV_FAV_MEM_WORDS];
    int32_t nMax;  // records favadd may create; set only by favsetmax
};
extern FavStore Favourites;

// AdvFavRead's result for a file that opened but does not follow the format (logged; the store
// is left as it was).
constexpr int32_t ADV_FAV_READ_BAD = -2;

// Adds a record at index count: a negative number becomes the highest number in use + 1 (0 on an
// empty store). The number given, or -1 when the store is full (1,024 records or the maximum).
int32_t AdvFavAdd(int32_t number, const char* name, const char* voice, const char* text);
// Writes the live records to the favourites file, one line each. False when it failed.
bool AdvFavWrite(void);
// Reads the favourites file over the first records: the count read, -1 when the file does not
// open, ADV_FAV_READ_BAD when it is not a favourites file (nothing changed).
int32_t AdvFavRead(void);
// The same reader on bytes in memory; `what` names them in the error line.
int32_t AdvFavParse(const char* data, size_t size, const char* what);
// Adds backlog record `index` as a favourite (the file read first and written after when one is
// set). 1 when added; on failure the "cannot add" sound plays, a box tells the player, 0.
int AdvHisFavAdd(ScriptMachine* machine, int32_t index);

int AdvCmdFavinit(ScriptMachine* machine);      // 0x12003c favinit
int AdvCmdFavadd(ScriptMachine* machine);       // 0x12003d favadd
int AdvCmdFavdel(ScriptMachine* machine);       // 0x12003e favdel
int AdvCmdFavswap(ScriptMachine* machine);      // 0x12003f favswap
int AdvCmdFavload(ScriptMachine* machine);      // 0x120040 favload
int AdvCmdFavsave(ScriptMachine* machine);      // 0x120041 favsave
int AdvCmdFavget(ScriptMachine* machine);       // 0x120042 favget
int AdvCmdFavgetflag(ScriptMachine* machine);   // 0x120043 favgetflag
int AdvCmdFavsetflag(ScriptMachine* machine);   // 0x120044 favsetflag
int AdvCmdFavsetfile(ScriptMachine* machine);   // 0x120045 favsetfile
int AdvCmdFavsearchno(ScriptMachine* machine);  // 0x120046 favsearchno
int AdvCmdFavsync(ScriptMachine* machine);      // 0x120047 favsync
int AdvCmdFavsetmem(ScriptMachine* machine);    // 0x120048 favsetmem
int AdvCmdFavgetmem(ScriptMachine* machine);    // 0x120049 favgetmem
int AdvCmdFavsetmax(ScriptMachine* machine);    // 0x12004f favsetmax
