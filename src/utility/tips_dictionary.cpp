/*
 * Loads a glossary table into one global dictionary and lets the script query, sort and flag its
 * records. tips_csv_read cuts the bytes into fields, groups them by four, lays two flags per
 * record over them from the access file and works out the kana rows. The other commands address a
 * record by its current position, which sorting changes, while dic_no keeps the loading order and
 * ties the record to its two bytes in the access file. Flag changes stay in memory until
 * tips_acc_save writes them.
 */
#include "utility/tips_dictionary.h"

#include <cstring>
#include <utility>

#include "core/adv_script.h"
#include "core/adv_string.h"
#include "core/adv_tables.h"
#include "platform/host/host.h"
#include "platform/kiv/kiv.h"
#include "utility/data_name.h"
#include "utility/string_internal.h"

using namespace advstr;

// The count is 0 until a table is loaded, so earlier searches and gets find nothing.
TipsDictionary TipsDic;

namespace {

typedef unsigned char uchar;

// The six kana tables in 50-sound order, five cells a row, a full-width space where a row has no
// character; tried in this order.
const char* const kKanaTables[6] = {
    "あいうえおかきくけこさしすせそたちつてとなにぬねのはひふへほまみむめもや　ゆ　よらりるれろわゐゑを",
    "　　　　　がぎぐげござじずぜぞだぢづでど　　　　　ばびぶべぼ　　　　　　　　　　　　　　　　　　ん",
    "ぁぃぅぇぉ　　　　　　　　　　　　　　　　　　　　ぱぴぷぺぽ　　　　　ゃ　ゅ　ょ　　　　　ゎ　　ん",
    "アイウエオカキクケコサシスセソタチツテトナニヌネノハヒフヘホマミムメモヤ　ユ　ヨラリルレロワヰヱヲ",
    "　　ヴ　　ガギグゲゴザジズゼゾダヂヅデド　　　　　バビブベボ　　　　　　　　　　　　　　　　　　ン",
    "ァィゥェォ　　　　　　　　　　　　　　　　　　　　パピプペポ　　　　　ャ　ュ　ョ　　　　　ヮ　　ン",
};
// The Shift-JIS code of the full-width space that fills the tables. The lookup steps through them
// two bytes at a time, so their literals must be in that encoding at run time.
constexpr uchar kFullWidthSpace[2] = {0x81, 0x40};

int32_t PopI(ScriptMachine* m) { return int32_t(AdvScriptPopArg(m)); }

// Readings compare character by character, a two-byte character as one 16-bit code; a text
// that ends first is the smaller.
int CompareReading(const std::string& a, const std::string& b) {
    size_t i = 0, j = 0;
    for (;;) {
        bool endA = i >= a.size(), endB = j >= b.size();
        // When only `a` has ended this is 0 - 1 = -1, and when both have ended it is 0, meaning
        // equal.
        if (endA || endB) return int(!endA) - int(!endB);
        uint32_t ca = uchar(a[i]), cb = uchar(b[j]);
        // The bytes 82 A0 compare as 0x82A0, so a two-byte character ranks above any single byte.
        // A lead byte that ends the text stands alone.
        if (AdvIsLeadByte(uchar(ca)) && i + 1 < a.size()) ca = ca << 8 | uchar(a[++i]);
        if (AdvIsLeadByte(uchar(cb)) && j + 1 < b.size()) cb = cb << 8 | uchar(b[++j]);
        if (ca != cb) return ca < cb ? -1 : 1;
        ++i, ++j;
    }
}

bool InRange(int32_t index) { return index >= 0 && index < TipsDic.count; }

}  // namespace

// A comma or a carriage return ends a field; a bare line feed is kept as text, so rows need CR LF.
// Double quotes are dropped and do not protect a comma between them. An empty field still returns
// 1.
int AdvTipsCsvRead(TipsCsvReader* r, std::string* field) {
    field->clear();
    if (r->position >= r->size) return 0;
    const char* d = r->data;
    size_t& p = r->position;
    bool keepBlanks = false;  // a double quote or a two-byte character came earlier
    auto skip = [&](char c) {
        if (p < r->size && d[p] == c) ++p;
    };
    while (p < r->size && d[p] != ',' && d[p] != '\r') {
        uchar c = uchar(d[p]);
        if (c == '/' && p + 1 < r->size && d[p + 1] == '/') {
            // The comment goes together with its line feed, and the same field carries on in the
            // next line: abc//x, CR LF, def reads as abcdef.
            const void* lf = std::memchr(d + p, '\n', r->size - p);
            p = lf ? size_t(static_cast<const char*>(lf) - d) + 1 : r->size;
            skip('\r');
            skip('\n');
        } else if (c >= 0x80) {
            // Both bytes are taken at once, so the second is not tested as a separator or blank.
            // If the data ends inside the character, p passes the size by one and is set back
            // after the loop.
            field->push_back(char(c));
            if (p + 1 < r->size) field->push_back(d[p + 1]);
            p += 2;
            keepBlanks = true;
        } else if (c == '"') {
            keepBlanks = true;
            ++p;
        } else if ((c == ' ' || c == 0x08) && !keepBlanks) {
            // Blanks go inside a field as well as before it: a b without quotes becomes ab, while
            // "a b" keeps its blank.
            ++p;
        } else {
            field->push_back(char(c));
            ++p;
        }
    }
    if (p > r->size) p = r->size;
    // A comma directly before the line end takes the line end with it, so a trailing comma adds no
    // empty field.
    skip(',');
    skip('\r');
    skip('\n');
    return 1;
}

int32_t AdvTipsKanaRow(const char* reading) {
    uchar lead = uchar(reading[0]);
    if (!AdvIsLeadByte(lead) || reading[1] == 0) return -1;
    // Without this test the space would match the filler between や and ゆ and give row 7.
    if (lead == kFullWidthSpace[0] && uchar(reading[1]) == kFullWidthSpace[1]) return -1;
    for (const char* table : kKanaTables) {
        for (size_t cell = 0; table[2 * cell] != 0; ++cell) {
            // き is cell 6 of the first table and ぎ cell 6 of the second, so both give 6 / 5 = row
            // 1.
            if (table[2 * cell] == reading[0] && table[2 * cell + 1] == reading[1])
                return int32_t(cell / 5);
        }
    }
    return -1;
}

std::vector<TipsRecord> AdvTipsParse(const char* data, size_t size) {
    std::vector<TipsRecord> records;
    TipsCsvReader reader{data, 0, size};
    std::string fields[4];
    size_t taken = 0;
    while (AdvTipsCsvRead(&reader, &fields[taken])) {
        // Fields are counted in fours without regard to line ends: a row that lacks one takes the
        // first field of the next row, and every later record shifts.
        if (++taken < 4) continue;
        taken = 0;
        TipsRecord record{int32_t(records.size()), std::move(fields[0]), std::move(fields[1]),
                          std::move(fields[2]), std::move(fields[3]), -1, 0, 0};
        records.push_back(std::move(record));
    }
    return records;
}

int AdvCmdTipsCsvRead(ScriptMachine* m) {
    uint32_t csv = AdvScriptPopArg(m);
    uint32_t access = AdvScriptPopArg(m);
    char name[ADV_FILE_NAME_BYTES];
    AdvScriptGetFileName(name, sizeof name, m, csv, 0);
    PlainText accessName;
    // The name is replaced and the old records are dropped before the file is opened, so a failed
    // read leaves an empty dictionary.
    TipsDic.accessFile = ReadText(m, access, &accessName);
    TipsDic.records.clear();
    TipsDic.count = 0;

    uint8_t* data = nullptr;
    uint32_t size = 0;
    if (!AdvDataNameIsSafe(name) || !AdvDataFileRead(name, &data, &size)) {
        KivDebugPrintf(0, 0, "tips_csv_read error : %s", name);
        AdvScriptSetResult(m, 0);
        return 1;
    }
    TipsDic.records = AdvTipsParse(reinterpret_cast<const char*>(data), size);
    // The records hold their own copies of the texts, so the file's bytes can go now.
    KivMemoryFree(data);
    TipsDic.count = int32_t(TipsDic.records.size());
    if (TipsDic.count == 0) {
        KivDebugPrintf(0, 0, "tips_csv_read error : %s", name);
        AdvScriptSetResult(m, 0);
        return 1;
    }
    // The access file holds the flags of record dic_no i at bytes 2i and 2i + 1; records past
    // its end keep 0.
    std::vector<uint8_t> flags;
    // A file with 0110 gives record 0 the flags 0 and 1, and record 1 the flags 1 and 0. If it
    // cannot be read, all flags stay 0.
    if (!TipsDic.accessFile.empty() && HostFileReadAll(TipsDic.accessFile.c_str(), &flags)) {
        for (TipsRecord& record : TipsDic.records) {
            size_t at = 2 * size_t(record.dic_no);
            if (at < flags.size()) record.bFlagA = uint8_t(flags[at] - '0');
            if (at + 1 < flags.size()) record.bFlagB = uint8_t(flags[at + 1] - '0');
        }
    }
    for (TipsRecord& record : TipsDic.records) {
        // An empty reading makes the result 0, but the records and count stay loaded, and the rows
        // not yet reached stay -1.
        if (record.reading.empty()) {
            KivDebugPrintf(0, 0, "tips_csv error line %d : %s", record.dic_no, name);
            AdvScriptSetResult(m, 0);
            return 1;
        }
        record.nKanaRow = AdvTipsKanaRow(record.reading.c_str());
    }
    KivDebugPrintf(10, 0, "tips_csv_read [%s] %d", name, TipsDic.count);
    AdvScriptSetResult(m, TipsDic.count);
    return 1;
}

int AdvCmdTipsCsvGet(ScriptMachine* m) {
    int32_t index = PopI(m);
    int32_t field = PopI(m);
    uint32_t dst = AdvScriptPopArg(m);
    if (!InRange(index)) {
        KivDebugPrintf(0, 0, "tips_csv_get error : %d %d %d", index, field, int32_t(dst));
        AdvScriptSetResult(m, 0);
        return 1;
    }
    const TipsRecord& record = TipsDic.records[size_t(index)];
    // dic_no is also the result for the text fields 0 to 3, whose text goes to the slot. Flags are
    // returned as signed bytes, so one set to -1 reads back as -1.
    int32_t result = record.dic_no;
    if (field == 4) result = record.nKanaRow;
    else if (field == 5) result = int8_t(record.bFlagA);
    else if (field == 6) result = int8_t(record.bFlagB);
    if (char* slot = DestinationSlot(m, dst)) {
        const std::string* texts[4] = {&record.key, &record.reading, &record.text1, &record.text2};
        // The text is appended to what the slot holds, so a script that wants it alone must empty
        // the slot first.
        if (field >= 0 && field < 4) AdvStrCat(slot, ADV_STRING_SLOT_BYTES, texts[field]->c_str());
        if (field >= 7)
            KivDebugPrintf(10, 0, "tips_csv_get dic_no %d [%d]", index, record.dic_no);
    }
    AdvScriptSetResult(m, result);
    return 1;
}

int AdvCmdTipsCsvSearch(ScriptMachine* m) {
    PlainText key;
    ReadText(m, AdvScriptPopArg(m), &key);
    for (int32_t i = 0; i < TipsDic.count; ++i) {
        // The first equal key wins. The index returned is a position and holds only until the next
        // sort.
        if (TipsDic.records[size_t(i)].key == key.text()) {
            KivDebugPrintf(10, 0, "tips_csv_search %d [%s]", i, key.text());
            AdvScriptSetResult(m, i);
            return 1;
        }
    }
    KivDebugPrintf(0, 0, "tips_csv_search not found [%s]", key.text());
    AdvScriptSetResult(m, -1);
    return 1;
}

int AdvCmdTipsCsvSort(ScriptMachine* /*m*/) {
    // Every pair (i, j), i outer, j != i: the two change places when reading i is below reading
    // j. Equal readings keep the order this gives.
    std::vector<TipsRecord>& r = TipsDic.records;
    // か あ さ: i = 0 brings さ to the front (さ あ か), i = 1 gives あ さ か, and i = 2 gives あ か さ.
    // Another sorting method could order equal readings differently and so change the positions
    // scripts see.
    for (size_t i = 0; i < size_t(TipsDic.count); ++i) {
        for (size_t j = 0; j < size_t(TipsDic.count); ++j) {
            if (j != i && CompareReading(r[i].reading, r[j].reading) < 0) std::swap(r[i], r[j]);
        }
    }
    return 1;
}

int AdvCmdTipsAccSet(ScriptMachine* m) {
    int32_t index = PopI(m);
    int32_t which = PopI(m);
    uint32_t value = AdvScriptPopArg(m);
    // With no records no result is stored, not even -1.
    if (TipsDic.count == 0) return 1;
    if (!InRange(index)) {
        KivDebugPrintf(0, 0, "tips_acc_set : 範囲オーバーです[%d]", index);
        AdvScriptSetResult(m, -1);
        return 1;
    }
    TipsRecord& record = TipsDic.records[size_t(index)];
    // 5 and 6 are the numbers tips_csv_get uses for the same flags. Any other number changes
    // nothing and still results in 0.
    if (which == 0 || which == 5) record.bFlagA = uint8_t(value);
    else if (which == 1 || which == 6) record.bFlagB = uint8_t(value);
    AdvScriptSetResult(m, 0);
    return 1;
}

int AdvCmdTipsAccSave(ScriptMachine* /*m*/) {
    // Record dic_no i at bytes 2i and 2i + 1, every record written.
    std::string bytes(2 * size_t(TipsDic.count), '0');
    for (const TipsRecord& record : TipsDic.records) {
        // Placed by dic_no and not by position, so the file still fits the table when it is loaded
        // again after a sort.
        size_t at = 2 * size_t(record.dic_no);
        if (at + 1 >= bytes.size()) continue;
        bytes[at] = char('0' + record.bFlagA);
        bytes[at + 1] = char('0' + record.bFlagB);
    }
    if (TipsDic.accessFile.empty() ||
        !HostFileWriteAll(TipsDic.accessFile.c_str(), bytes.data(), bytes.size()))
        return 1;
    KivDebugPrintf(10, 0, "tips_acc_save [%s]", TipsDic.accessFile.c_str());
    return 1;
}
