/*
 * Turns a text file of numbers and quoted strings into a binary table that the script reads
 * through a handle. open_file strips blanks and comments, parses the tokens and puts header,
 * values and strings into one block on the machine's table list. read_file copies values into
 * TempMemory and moves the position on; a string arrives there as a tagged offset, which
 * file_string looks up in the same table. These commands find the table by its id at each call,
 * until close_file takes it off the list and frees it.
 */
#include "utility/value_tables.h"

#include <cstring>

#include "core/adv_script.h"
#include "core/adv_string.h"
#include "core/adv_tables.h"
#include "platform/kiv/kiv.h"
#include "utility/data_name.h"
#include "utility/string_internal.h"

using namespace advstr;

namespace {

// Plain comparisons also work for bytes above 0x7F, which a signed char makes negative and the
// library's isspace does not accept.
bool IsSpace(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f' || c == '\n';
}

// The last id handed out; ids run on across closes, so a closed table's id does not come back
// until the counter wraps.
uint32_t g_lastId;

uint32_t NextId(ScriptMachine* m) {
    do {
        // 0 is passed over because open_file returns it for failure. After a wrap, ids of tables
        // still open are passed over too.
        ++g_lastId;
    } while (g_lastId == 0 || AdvValueTableFind(m, g_lastId));
    return g_lastId;
}

int32_t PopI(ScriptMachine* m) { return int32_t(AdvScriptPopArg(m)); }

// Reads the low byte first, as open_file writes the values, and needs no alignment.
uint32_t LoadLe32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// The table of a handle argument; null, logged with the command's line, when there is none.
DataFileHandle* TableOf(ScriptMachine* m, uint32_t handle, const char* command) {
    DataFileHandle* table = AdvValueTableFind(m, handle);
    if (!table) KivDebugPrintf(0, 0, "%s not handle", command);
    return table;
}

}  // namespace

std::string AdvValueTableNormalise(const char* text, size_t size) {
    std::string out;
    out.reserve(size);
    bool lineEmpty = true;
    for (size_t i = 0; i < size;) {
        char c = text[i];
        if (c == '"') {
            // Quoted text is copied untouched with its quotes, so blanks and // inside it survive.
            // Without a closing quote the rest of the file counts as quoted.
            const void* close = std::memchr(text + i + 1, '"', size - i - 1);
            size_t end = close ? size_t(static_cast<const char*>(close) - text) + 1 : size;
            out.append(text + i, end - i);
            lineEmpty = false;
            i = end;
        } else if (c == '/' && i + 1 < size && text[i + 1] == '/') {
            // The comment and its line end go: the next line joins the text before it.
            const void* lf = std::memchr(text + i, '\n', size - i);
            i = lf ? size_t(static_cast<const char*>(lf) - text) + 1 : size;
        } else if (IsSpace(c)) {
            // A line feed is kept only when its line has put something out, so blank lines add no
            // values.
            if (c == '\n' && !lineEmpty) {
                out.push_back('\n');
                lineEmpty = true;
            }
            ++i;
        } else {
            out.push_back(c);
            lineEmpty = false;
            ++i;
        }
    }
    return out;
}

bool AdvValueTableParse(const char* text, size_t size, std::vector<uint32_t>* values,
                        std::string* strings) {
    values->clear();
    strings->clear();
    std::string normal = AdvValueTableNormalise(text, size);
    const char* p = normal.c_str();
    const size_t length = normal.size();
    for (size_t pos = 0; pos < length;) {
        // A token runs to the next ',' or line feed, at most 512 bytes (the rest of a longer one
        // is the next token); it never ends inside a two-byte character.
        size_t end = pos;
        while (end < length && p[end] != ',' && p[end] != '\n') {
            // The pair counts as one step only if its second byte is no separator, so a stray lead
            // byte cannot swallow a comma.
            size_t step = AdvIsLeadByte(static_cast<unsigned char>(p[end])) && end + 1 < length &&
                                  p[end + 1] != ',' && p[end + 1] != '\n'
                              ? 2
                              : 1;
            if (end + step - pos > ADV_TABLE_TOKEN_BYTES) break;
            end += step;
        }
        std::string token(p + pos, end - pos);
        // A separator is stepped over, but a token stopped by the length limit has none to skip. A
        // separator at the very end adds no value. A comma ends a token even between quotes, so a
        // string cannot contain one.
        pos = end < length && (p[end] == ',' || p[end] == '\n') ? end + 1 : end;
        if (!token.empty() && token[0] == '"') {
            size_t close = token.find('"', 1);
            // Text after the closing quote is dropped; without one, everything after the opening
            // quote is kept.
            std::string body = token.substr(1, close == std::string::npos ? std::string::npos
                                                                           : close - 1);
            if (strings->size() + 2 + body.size() > 0x7FFFFFFFu) return false;
            // For 7,"ab","c" the values are 7, the string bit with offset 0 and the string bit
            // with offset 4. The string bytes are 02 00 a b 01 00 c, each text behind its two-byte
            // length.
            values->push_back(ADV_TABLE_STRING_BIT | uint32_t(strings->size()));
            strings->push_back(char(body.size() & 0xFF));
            strings->push_back(char(body.size() >> 8));
            strings->append(body);
        } else {
            // An empty token is parsed as well, so 1,,3 yields three values and later ones keep
            // their places.
            values->push_back(uint32_t(AdvStringDecParse(token.c_str(), nullptr)));
        }
        if (values->size() > 0x1FFFFFFFu) return false;
    }
    // Added in 64 bits, because the sum must fit the 32-bit dwTotalSize.
    return uint64_t(values->size()) * 4 + strings->size() <= 0xFFFFFFFFu;
}

DataFileHandle* AdvValueTableFind(ScriptMachine* m, uint32_t handle) {
    if (handle == 0 || !m->hTableList) return nullptr;
    for (void* p = KivListFind(m->hTableList); p; p = KivListFindNext(m->hTableList)) {
        DataFileHandle* table = static_cast<DataFileHandle*>(p);
        if (table->dwId == handle) return table;
    }
    return nullptr;
}

int AdvCmdOpenFile(ScriptMachine* m) {
    char name[ADV_FILE_NAME_BYTES];
    AdvScriptGetFileName(name, sizeof name, m, AdvScriptPopArg(m), 0);
    uint8_t* data = nullptr;
    uint32_t size = 0;
    std::vector<uint32_t> values;
    std::string strings;
    bool read = AdvDataNameIsSafe(name) && AdvDataFileRead(name, &data, &size);
    bool parsed = read && AdvValueTableParse(reinterpret_cast<const char*>(data), size, &values,
                                             &strings);
    // The parser has copied what it needs, so the file's bytes are released on success and failure
    // alike.
    KivMemoryFree(data);
    if (!parsed) {
        KivDebugPrintf(0, 0, "open_file error : %s", name);
        AdvScriptSetResult(m, 0);
        return 1;
    }
    uint32_t valueSize = uint32_t(values.size() * 4);
    uint32_t total = valueSize + uint32_t(strings.size());
    // Header, values and strings share one block, so a single free releases a table. Three values
    // and 7 string bytes give a value size of 12 and a total of 19.
    DataFileHandle* table = m->hTableList ? static_cast<DataFileHandle*>(
                                                KivMemoryAlloc(sizeof(DataFileHandle) + total, 0))
                                          : nullptr;
    if (!table) {
        KivDebugPrintf(0, 0, "open_file handle create error");
        AdvScriptSetResult(m, 0);
        return 1;
    }
    table->dwId = NextId(m);
    table->dwPosition = 0;
    table->dwTotalSize = total;
    table->dwValueSize = valueSize;
    uint8_t* out = table->Data();
    for (uint32_t value : values) {
        for (int k = 0; k < 4; ++k) *out++ = uint8_t(value >> (8 * k));
    }
    std::memcpy(out, strings.data(), strings.size());
    // Until the list takes the table, this function owns it and must free it on failure.
    if (!KivListPush(m->hTableList, table, ADV_TABLE_LIST_KIND)) {
        KivMemoryFree(table);
        KivDebugPrintf(0, 0, "open_file handle create error");
        AdvScriptSetResult(m, 0);
        return 1;
    }
    AdvScriptSetResult(m, int32_t(table->dwId));
    return 1;
}

int AdvCmdReadFile(ScriptMachine* m) {
    uint32_t handle = AdvScriptPopArg(m);
    int32_t first = PopI(m);
    int32_t count = PopI(m);
    DataFileHandle* table = TableOf(m, handle, "read_file");
    if (!table) {
        AdvScriptSetResult(m, 0);
        return 1;
    }
    // Everything is tested before anything is copied, so a read is done whole or not at all. The
    // sums are in 64 bits so that large arguments cannot wrap past the limits. With 12 bytes of
    // values and the position at 8, one value can be read and two give eof.
    if (first < 0 || count < 0 || int64_t(first) + count > int64_t(ADV_TABLE_READ_LIMIT) ||
        uint64_t(table->dwPosition) + 4 * uint64_t(count) > table->dwValueSize) {
        KivDebugPrintf(10, 0, "read_file eof");
        AdvScriptSetResult(m, 0);
        return 1;
    }
    const uint8_t* from = table->Data() + table->dwPosition;
    for (int32_t i = 0; i < count; ++i) m->nTempMemory[first + i] = int32_t(LoadLe32(from + 4 * i));
    table->dwPosition += 4 * uint32_t(count);
    AdvScriptSetResult(m, 1);
    return 1;
}

int AdvCmdCloseFile(ScriptMachine* m) {
    DataFileHandle* table = TableOf(m, AdvScriptPopArg(m), "close_file");
    // The block leaves the list before it is freed; otherwise the next lookup would walk into
    // released memory.
    if (table && KivListDelete(m->hTableList, table)) KivMemoryFree(table);
    return 1;
}

int AdvCmdSetFilePointer(ScriptMachine* m) {
    uint32_t handle = AdvScriptPopArg(m);
    uint32_t n = AdvScriptPopArg(m);
    int32_t origin = PopI(m);
    DataFileHandle* table = TableOf(m, handle, "set_file_pointer");
    if (!table) return 1;
    // `n` counts values, not bytes. The arithmetic wraps, so -1 from the current position adds
    // 0xFFFFFFFC and moves 8 back to 4. The position is not checked here; read_file tests it
    // before use. An unknown origin leaves it alone.
    if (origin == 0) table->dwPosition = 4 * n;
    else if (origin == 1) table->dwPosition += 4 * n;
    else if (origin == 2) table->dwPosition = table->dwTotalSize + 4 * n;
    return 1;
}

int AdvCmdFileString(ScriptMachine* m) {
    uint32_t handle = AdvScriptPopArg(m);
    uint32_t value = AdvScriptPopArg(m);
    uint32_t dst = AdvScriptPopArg(m);
    DataFileHandle* table = TableOf(m, handle, "file_string");
    if (!table) return 1;
    char* slot = DestinationSlot(m, dst);
    uint64_t stringSize = table->dwTotalSize - table->dwValueSize;
    uint64_t offset = value & ~ADV_TABLE_STRING_BIT;
    const uint8_t* entry = nullptr;
    uint64_t length = 0;
    // The two length bytes must lie inside the string area before they are read; the length they
    // give is then tested against the same end. With 4 string bytes, offset 0 and length 2 just
    // fit. A plain number, lacking the string bit, is an error.
    if ((value & ADV_TABLE_STRING_BIT) && slot && offset + 2 <= stringSize) {
        entry = table->Data() + table->dwValueSize + offset;
        length = uint64_t(entry[0]) | uint64_t(entry[1]) << 8;
    }
    if (!entry || offset + 2 + length > stringSize) {
        KivDebugPrintf(0, 0, "file_string error %08X", value);
        return 1;
    }
    // A stored string has no terminating zero, so it is copied into one that has before it goes to
    // the slot.
    std::string text(reinterpret_cast<const char*>(entry + 2), size_t(length));
    AdvStrCopy(slot, ADV_STRING_SLOT_BYTES, text.c_str());
    return 1;
}
