/*
 * Keeps a list of favourite lines in one global store and saves it as a text file with one quoted,
 * comma-separated record per line. Lines come in from the message window, from script texts or
 * from the backlog, and all go through AdvFavAdd. Scripts address records by index from 0 to count
 * - 1. Changes stay in memory until the store is written, except that AdvHisFavAdd reads the file
 * before adding and writes it after. A deleted record keeps its place with number -1; writing
 * leaves it out, and reading the file back closes the gap.
 */
#include "utility/favourites.h"

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "core/adv_script.h"
#include "core/adv_string.h"
#include "platform/host/host.h"
#include "platform/kiv/kiv.h"
#include "story/backlog.h"
#include "utility/string_internal.h"

using namespace advstr;

FavStore Favourites;

namespace {

constexpr size_t kNumberChars = 7;  // a number or flag field of the file holds at most this many
constexpr uint32_t kTopmost = 0x40000;
constexpr uint32_t kNoFile = 0xFFFFFFFF;  // favinit: keep the file name
constexpr uint32_t kCannotAddSound = 2;   // the backlog window's sound of history_set_face_btn

FavStore& F() { return Favourites; }

int32_t PopI(ScriptMachine* m) { return int32_t(AdvScriptPopArg(m)); }

// The bound is the used count, not the table's capacity. Deleted records still pass, since they
// keep their index.
bool InRange(int32_t index) { return index >= 0 && index < F().count; }
// An empty name means the list lives in memory only; the commands test this before they go to the
// disk.
bool HasFile() { return F().szFile[0] != 0; }

// Copies `length` bytes into a field of `size`, cut to fit with its terminator on a character
// boundary. A NUL inside ends the text sooner.
void CopyField(char* field, size_t size, const char* text, size_t length) {
    // The source is a stretch of the file's bytes with no terminator of its own, so the length
    // governs the copy and the terminator is added afterwards.
    if (length > size - 1) length = size - 1;
    std::memcpy(field, text, length);
    field[length] = 0;
    AdvBacklogCutSjis(field, length);
}

// The text from its first 255 bytes without its tags ("<" to the next ">", wherever that is),
// at most 254 bytes kept.
void StripTags(char* out, const char* text) {
    const size_t limit = ADV_FAV_TEXT_BYTES;
    const size_t length = std::strlen(text);
    size_t kept = 0;
    // The limit applies to the source position, tags included, so a text with many tags keeps
    // fewer characters. Plain byte searches are enough here because '<' and '>' lie below 0x40,
    // where Shift-JIS trail bytes start.
    for (size_t i = 0; i < limit && i < length; ++i) {
        if (text[i] == '<') {
            const char* close = std::strchr(text + i, '>');
            // A tag that is never closed ends the text: "ab<cd" keeps "ab".
            if (!close) break;
            // This lands on the '>' and the loop's own step moves past it, so "<b>Hi</b>" keeps
            // "Hi". A tag that closes beyond the limit ends the loop.
            i = size_t(close - text);
            continue;
        }
        if (kept < ADV_FAV_TEXT_BYTES - 1) out[kept++] = text[i];
    }
    out[kept] = 0;
    AdvBacklogCutSjis(out, kept);
}

void SetFile(ScriptMachine* m, uint32_t ref) {
    PlainText name;
    AdvStrCopy(F().szFile, sizeof F().szFile, ReadText(m, ref, &name));
}

// ---------------------------------------------------------------------------------------------
// The file's reader: one pass validates, a second fills the records, so that a file that breaks
// the format changes nothing.

struct FavCursor {
    const char* data;
    size_t size;
    size_t at;
    // Moves only on a match, so a caller may try an optional character and ignore the answer, as
    // Scan does with the CR.
    bool Take(char c) {
        if (at >= size || data[at] != c) return false;
        ++at;
        return true;
    }
};

// A number field: an optional sign and 1..7 characters of digits in all, ended by a comma.
bool Number(FavCursor& c, int32_t* value) {
    // The search is bounded by the remaining size, because the file's bytes carry no terminator.
    // At the end of the data nothing is found and the field fails.
    const void* comma = std::memchr(c.data + c.at, ',', c.size - c.at);
    if (!comma) return false;
    const size_t length = size_t(static_cast<const char*>(comma) - (c.data + c.at));
    if (length == 0 || length > kNumberChars) return false;
    char text[kNumberChars + 1] = {};
    std::memcpy(text, c.data + c.at, length);
    int32_t digits = 0;
    *value = AdvStringDecParse(text, &digits);
    // Digits and sign together must fill the whole field: "-12" is 2 + 1 = 3 characters and
    // passes, "12a" has 2 digits in 3 characters and fails, and a lone "-" has no digits.
    const size_t sign = text[0] == '-' || text[0] == '+';
    if (digits == 0 || size_t(digits) + sign != length) return false;
    c.at += length + 1;
    return true;
}

// A field in double quotes: the bytes up to the next double quote, cut to the record's field.
bool Quoted(FavCursor& c, char* field, size_t size) {
    if (!c.Take('"')) return false;
    const void* close = std::memchr(c.data + c.at, '"', c.size - c.at);
    if (!close) return false;
    const size_t length = size_t(static_cast<const char*>(close) - (c.data + c.at));
    if (field) CopyField(field, size, c.data + c.at, length);
    // The cursor passes the whole field and its closing quote even when the copy was cut shorter,
    // so a long text does not upset the fields after it.
    c.at += length + 1;
    return true;
}

// Reads the records into `out` (0: only checks). The count, or ADV_FAV_READ_BAD with the
// 1-based line in *line.
int32_t Scan(const char* data, size_t size, FavRecord* out, int32_t* line) {
    FavCursor c = {data, size, 0};
    int32_t count = 0;
    // Lines beyond the table's capacity are neither read nor checked.
    while (count < int32_t(ADV_FAV_RECORDS) && c.at < c.size) {
        *line = count + 1;
        FavRecord* r = out ? &out[count] : nullptr;
        // Number needs a place to write even when nothing is to be stored, so the checking pass
        // uses this throwaway record and passes null for the texts.
        FavRecord scratch;
        if (!r) r = &scratch;
        int32_t flag = 0;
        if (!Number(c, &r->number) || !Number(c, &flag)) return ADV_FAV_READ_BAD;
        // Number accepts more than the cast keeps: a flag of 200 in the file becomes -56.
        r->flag = int8_t(flag);
        char* name = out ? r->szName : nullptr;
        char* voice = out ? r->szVoice : nullptr;
        char* text = out ? r->szText : nullptr;
        if (!Quoted(c, name, ADV_FAV_NAME_BYTES) || !c.Take(',') ||
            !Quoted(c, voice, ADV_FAV_VOICE_BYTES) || !c.Take(',') ||
            !Quoted(c, text, ADV_FAV_TEXT_BYTES))
            return ADV_FAV_READ_BAD;
        // The line end: CR LF as written, a lone LF, or the end of the file.
        c.Take('\r');
        if (!c.Take('\n') && c.at < c.size) return ADV_FAV_READ_BAD;
        ++count;
    }
    return count;
}

void AppendLine(std::string* out, const FavRecord& r) {
    std::string number = std::to_string(r.number);
    // Pads with zeros to six digits: 12 becomes "000012", while 1234567 is written as it is.
    // AdvFavWrite passes no negative numbers, so a sign never ends up behind the zeros.
    if (number.size() < 6) number.insert(0, 6 - number.size(), '0');
    *out += number;
    *out += ',';
    *out += std::to_string(int32_t(r.flag));
    *out += ",\"";
    *out += r.szName;
    *out += "\",\"";
    *out += r.szVoice;
    *out += "\",\"";
    *out += r.szText;
    *out += "\"\r\n";
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// The store

int32_t AdvFavAdd(int32_t number, const char* name, const char* voice, const char* text) {
    FavStore& s = F();
    // Two limits apply, the table's size and the one set by favsetmax; an nMax of 0 refuses every
    // add. Reading a file checks only the table's size.
    if (s.count >= int32_t(ADV_FAV_RECORDS) || s.count >= s.nMax) return -1;
    if (number < 0) {
        int32_t highest = -1;
        // A negative number asks for the next free one: with 3 and 7 in the list the new record
        // gets 8. Deleted records hold -1 and do not count, so a list of nothing but those starts
        // again at 0. A number given by the caller is taken without a check for duplicates.
        for (int32_t i = 0; i < s.count; ++i)
            if (s.records[i].number > highest) highest = s.records[i].number;
        number = s.count == 0 ? 0 : highest + 1;
    }
    FavRecord& r = s.records[s.count];
    // Clears what an earlier record may have left in this place, the flag included, since no flag
    // is passed in.
    std::memset(&r, 0, sizeof r);
    r.number = number;
    AdvStrCopy(r.szName, sizeof r.szName, name);
    StripTags(r.szText, text);
    AdvStrCopy(r.szVoice, sizeof r.szVoice, voice);
    ++s.count;
    return number;
}

bool AdvFavWrite(void) {
    const FavStore& s = F();
    std::string bytes;
    // Leaves out deleted records but does not remove them from memory, so after a write the file's
    // positions can differ from the indexes in the store. The callers check for an empty file name
    // first.
    for (int32_t i = 0; i < s.count; ++i)
        if (s.records[i].number >= 0) AppendLine(&bytes, s.records[i]);
    return HostFileWriteAll(s.szFile, bytes.data(), bytes.size());
}

int32_t AdvFavParse(const char* data, size_t size, const char* what) {
    int32_t line = 0;
    if (Scan(data, size, nullptr, &line) == ADV_FAV_READ_BAD) {
        KivDebugPrintf(0, 0, "favourites file error [%s] line %d", what, line);
        return ADV_FAV_READ_BAD;
    }
    // The same bytes have just passed the same checks, so this pass succeeds. It replaces the
    // whole list; records past the new count keep old contents, but InRange shuts them out.
    F().count = Scan(data, size, F().records, &line);
    return F().count;
}

int32_t AdvFavRead(void) {
    std::vector<uint8_t> data;
    // An unreadable file gives -1, apart from ADV_FAV_READ_BAD, because AdvHisFavAdd goes on after
    // the first and stops at the second.
    if (!HostFileReadAll(F().szFile, &data)) return -1;
    return AdvFavParse(reinterpret_cast<const char*>(data.data()), data.size(), F().szFile);
}

// Reading first makes the new line join what the file holds, and changes in memory that were not
// saved are replaced. If the file cannot be read, the line joins the records in memory.
int AdvHisFavAdd(ScriptMachine* m, int32_t index) {
    if (index < 0 || index >= int32_t(ADV_BACKLOG_RECORDS)) {
        KivDebugPrintf(0, 0, "his_favadd : invalid param %d", index);
        return 0;
    }
    // A file that is not a favourites file is left alone: adding would write over it.
    if (HasFile() && AdvFavRead() == ADV_FAV_READ_BAD) return 0;
    const BacklogRecord& r = m->backlog.record[index];
    if (AdvFavAdd(-1, r.szName, r.szVoice, r.szText) < 0) {
        if (KivHandle sound = m->backlog.window.hSound[kCannotAddSound]) KivSoundPlay(sound, 0);
        KivDebugPrintf(0, 0, "his_favadd : 追加出来ませんでした。");
        HostMessageBox("お気に入り音声の登録がいっぱいです。", "エラー", kTopmost);
        return 0;
    }
    KivDebugPrintf(10, 0, "his_favadd [%d][%s][%s][%s]", -1, r.szName, r.szText, r.szVoice);
    // Saved at once, whereas favadd leaves that to favsave or favsync.
    if (HasFile()) AdvFavWrite();
    return 1;
}

// ---------------------------------------------------------------------------------------------
// Commands

int AdvCmdFavinit(ScriptMachine* m) {
    const uint32_t ref = AdvScriptPopArg(m);
    FavStore& s = F();
    // The limit from favsetmax is carried across the clearing, which wipes the records, the count
    // and the favmem words.
    const int32_t max = s.nMax;
    std::memset(&s, 0, sizeof s);
    s.nMax = max;
    if (ref != kNoFile) SetFile(m, ref);
    return 1;
}

int AdvCmdFavadd(ScriptMachine* m) {
    const int32_t number = PopI(m);
    const uint32_t nameRef = AdvScriptPopArg(m);
    const uint32_t voiceRef = AdvScriptPopArg(m);
    const uint32_t textRef = AdvScriptPopArg(m);
    // Declared outside the branch because the texts pointers may refer to these objects until the
    // last log line.
    PlainText name, voice, text;
    const char* texts[3];
    // A name reference of 0 selects the current line; the voice and text references are still
    // popped but ignored.
    if (nameRef == 0) {
        // The line the message window holds now.
        const TextWindow& w = m->textWindow;
        texts[0] = w.szName, texts[1] = w.szVoice, texts[2] = w.szText;
    } else {
        texts[0] = ReadText(m, nameRef, &name);
        texts[1] = ReadText(m, voiceRef, &voice);
        texts[2] = ReadText(m, textRef, &text);
    }
    const int32_t result = AdvFavAdd(number, texts[0], texts[1], texts[2]);
    // The script gets the number the record was stored under, which for a negative argument is the
    // one AdvFavAdd picked.
    AdvScriptSetResult(m, result);
    if (result < 0) {
        KivDebugPrintf(0, 0, "favadd : 追加出来ませんでした。");
        return 1;
    }
    KivDebugPrintf(10, 0, "favadd [%d][%s][%s][%s]", number, texts[0], texts[1], texts[2]);
    return 1;
}

int AdvCmdFavdel(ScriptMachine* m) {
    const int32_t index = PopI(m);
    if (!InRange(index)) {
        KivDebugPrintf(0, 0, "favdel : 削除出来ませんでした。");
        AdvScriptSetResult(m, 0);
        return 1;
    }
    FavRecord& r = F().records[index];
    // The record is blanked rather than removed, so the indexes behind it do not shift under a
    // running script. The count stays the same, so the gap still uses up a place until the file is
    // written and read back.
    std::memset(&r, 0, sizeof r);
    r.number = -1;
    KivDebugPrintf(10, 0, "favdel [%d]", index);
    AdvScriptSetResult(m, 1);
    return 1;
}

int AdvCmdFavswap(ScriptMachine* m) {
    const int32_t a = PopI(m), b = PopI(m);
    if (!InRange(a) || !InRange(b)) {
        KivDebugPrintf(0, 0, "favswap [%d][%d] : 入替え出来ませんでした。", a, b);
        AdvScriptSetResult(m, 0);
        return 1;
    }
    // Records are written in index order, so a swap also changes their order in the file at the
    // next save.
    std::swap(F().records[a], F().records[b]);
    KivDebugPrintf(10, 0, "favswap [%d][%d]", a, b);
    AdvScriptSetResult(m, 1);
    return 1;
}

int AdvCmdFavload(ScriptMachine* m) {
    int32_t result = -1;
    if (HasFile()) result = AdvFavRead();
    // For the script a malformed file is the same as an unreadable one. In both cases the records
    // in memory stay as they were.
    if (result == ADV_FAV_READ_BAD) result = -1;
    if (result == 0)
        KivDebugPrintf(10, 0, "favload error [%s]", F().szFile);
    else
        KivDebugPrintf(10, 0, "favload [%s]", F().szFile);
    AdvScriptSetResult(m, result);
    return 1;
}

int AdvCmdFavsave(ScriptMachine* m) {
    // A list without live records is saved as an empty file, which loads again as 0 records.
    const bool ok = HasFile() && AdvFavWrite();
    KivDebugPrintf(ok ? 10 : 0, 0, ok ? "favsave [%s]" : "favsave error [%s]", F().szFile);
    AdvScriptSetResult(m, ok ? 1 : 0);
    return 1;
}

int AdvCmdFavget(ScriptMachine* m) {
    const int32_t index = PopI(m);
    const int32_t field = PopI(m);
    const uint32_t dst = AdvScriptPopArg(m);
    if (!InRange(index)) {
        KivDebugPrintf(0, 0, "favget error [%d]", index);
        AdvScriptSetResult(m, -1);
        return 1;
    }
    const FavRecord& r = F().records[index];
    char* slot = DestinationSlot(m, dst);
    // A string destination is emptied and the result preset to 1 before the field is looked at.
    // The number and flag branches then overwrite that result with their value, and an unknown
    // field with -1.
    if (slot) {
        std::memset(slot, 0, ADV_STRING_SLOT_BYTES);
        AdvScriptSetResult(m, 1);
    }
    if (field == 0) {
        KivDebugPrintf(10, 0, "favget %d num [%d]", index, r.number);
        AdvScriptSetResult(m, r.number);
    } else if (field == 1) {
        KivDebugPrintf(10, 0, "favget %d flag [%d]", index, int32_t(r.flag));
        AdvScriptSetResult(m, r.flag);
    } else if (!slot) {
        KivDebugPrintf(0, 0, "favget[%d] : string型以外の型を指定しました。", index);
    } else if (field >= 2 && field <= 4) {
        static const char* const kTraces[3] = {"favget %d name [%s]", "favget %d voice [%s]",
                                               "favget %d text [%s]"};
        const char* const texts[3] = {r.szName, r.szVoice, r.szText};
        // Fields 2, 3 and 4 map to entries 0, 1 and 2, so both tables must keep the order name,
        // voice, text.
        AdvStrCopy(slot, ADV_STRING_SLOT_BYTES, texts[field - 2]);
        KivDebugPrintf(10, 0, kTraces[field - 2], index, slot);
    } else {
        KivDebugPrintf(0, 0, "favget error [%d][%d]", index, field);
        AdvScriptSetResult(m, -1);
    }
    return 1;
}

int AdvCmdFavgetflag(ScriptMachine* m) {
    const int32_t index = PopI(m);
    if (!InRange(index)) {
        KivDebugPrintf(0, 0, "favgetflag [%d]: 削除出来ませんでした。", index);
        // A bad index gives 0 here, the same as a cleared flag, while favget answers -1 for it.
        AdvScriptSetResult(m, 0);
        return 1;
    }
    KivDebugPrintf(10, 0, "favgetflag [%d]", index);
    AdvScriptSetResult(m, F().records[index].flag);
    return 1;
}

int AdvCmdFavsetflag(ScriptMachine* m) {
    const int32_t index = PopI(m), value = PopI(m);
    if (!InRange(index)) {
        KivDebugPrintf(0, 0, "favsetflag [%d, %d]: 削除出来ませんでした。", index, value);
        AdvScriptSetResult(m, 0);
        return 1;
    }
    // Narrowed to a signed byte, as in Scan, so values from -128 to 127 survive.
    F().records[index].flag = int8_t(value);
    KivDebugPrintf(10, 0, "favsetflag [%d, %d]", index, value);
    AdvScriptSetResult(m, 1);
    return 1;
}

int AdvCmdFavsetfile(ScriptMachine* m) {
    // Only the name changes; the records stay until a load and the file until a save.
    SetFile(m, AdvScriptPopArg(m));
    return 1;
}

int AdvCmdFavsearchno(ScriptMachine* m) {
    const int32_t number = PopI(m);
    // Returns the index, not the number, and the first match wins when a number occurs twice.
    // Searching for -1 finds the first deleted record.
    for (int32_t i = 0; i < F().count; ++i) {
        if (F().records[i].number != number) continue;
        // The line as the game's developers know it: the index never reached its text.
        KivDebugPrintf(10, 0, "favsearchno [%d,$d]", number);
        AdvScriptSetResult(m, i);
        return 1;
    }
    KivDebugPrintf(0, 0, "favsearchno not found [%d]", number);
    AdvScriptSetResult(m, -1);
    return 1;
}

int AdvCmdFavsync(ScriptMachine* /*m*/) {
    if (!HasFile()) return 1;
    // The write has to come first, or the read would discard unsaved changes. Reading back then
    // closes the gaps: after deleting index 1 of three records, the former index 2 is found at 1.
    AdvFavWrite();
    AdvFavRead();
    return 1;
}

int AdvCmdFavsetmem(ScriptMachine* m) {
    const uint32_t index = AdvScriptPopArg(m), value = AdvScriptPopArg(m);
    // The index is popped unsigned, so -1 becomes 0xFFFFFFFF and one comparison refuses negative
    // values too.
    if (index >= ADV_FAV_MEM_WORDS) {
        KivDebugPrintf(0, 0, "favsetmem : 範囲オーバーです[%d]", int32_t(index));
        AdvScriptSetResult(m, 0);
        return 1;
    }
    // These words are not part of the file: saving leaves them out, loading does not touch them
    // and favinit clears them.
    F().favmem[index] = value;
    return 1;
}

int AdvCmdFavgetmem(ScriptMachine* m) {
    const uint32_t index = AdvScriptPopArg(m);
    if (index >= ADV_FAV_MEM_WORDS) {
        KivDebugPrintf(0, 0, "favgetmem : 範囲オーバーです[%d]", int32_t(index));
        AdvScriptSetResult(m, 0);
        return 1;
    }
    AdvScriptSetResult(m, int32_t(F().favmem[index]));
    return 1;
}

int AdvCmdFavsetmax(ScriptMachine* m) {
    // Stored without a check. A value above the table's size gains nothing, since AdvFavAdd tests
    // both, and one below the current count removes no records but blocks further adds.
    F().nMax = PopI(m);
    return 1;
}
