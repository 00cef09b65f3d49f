// The tips dictionary: the script's glossary, read from a CSV table of key, reading and two
// texts, searched by key, sorted by reading, grouped by the kana row of the reading, with two
// access flags per record kept in a small file of their own. One dictionary for the program,
// in static storage; not part of a snapshot.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/script_machine.h"

struct TipsRecord {
    int32_t dic_no;  // row number at load time; moves with its record
    std::string key;
    std::string reading;
    std::string text1;
    std::string text2;
    int32_t nKanaRow;  // 0 あ .. 9 わ (with ん); -1 none
    uint8_t bFlagA;
    uint8_t bFlagB;
};

struct TipsDictionary {
    int32_t count;
    std::string accessFile;  // the access file name of the last tips_csv_read
    std::vector<TipsRecord> records;
};
extern TipsDictionary TipsDic;

// A reader over the table's bytes.
struct TipsCsvReader {
    const char* data;
    size_t position;
    size_t size;
};
// Reads the next field into `field`. 0 when the position is already at the end of the data.
int AdvTipsCsvRead(TipsCsvReader* reader, std::string* field);
// The kana row of a reading's first character: a two-byte character found whole in the six kana
// tables gives its cell / 5; anything else -1.
int32_t AdvTipsKanaRow(const char* reading);
// Parses a table's bytes into records (four fields each, a short last group dropped), rows -1,
// flags 0.
std::vector<TipsRecord> AdvTipsParse(const char* data, size_t size);

int AdvCmdTipsCsvRead(ScriptMachine* machine);
int AdvCmdTipsCsvGet(ScriptMachine* machine);
int AdvCmdTipsCsvSearch(ScriptMachine* machine);
int AdvCmdTipsCsvSort(ScriptMachine* machine);
int AdvCmdTipsAccSet(ScriptMachine* machine);
int AdvCmdTipsAccSave(ScriptMachine* machine);
