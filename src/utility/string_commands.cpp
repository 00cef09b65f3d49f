/*
 * Carries out the string commands, which work on the script machine's fixed set of text slots. A
 * command pops all its operands first, reads source texts into local buffers with ReadText or
 * ReadName, and writes through the slot that DestinationSlot finds. Because sources are copied
 * before the write, a slot may be both source and destination. A destination that is no slot is
 * logged and nothing is written. Lengths and positions are in bytes, except in strcut, which
 * counts characters.
 */
#include "utility/string_commands.h"

#include <cstring>
#include <string>

#include "core/adv_script.h"
#include "core/adv_string.h"
#include "core/adv_tables.h"
#include "platform/kiv/kiv.h"
#include "utility/string_internal.h"

namespace advstr {

// The returned pointer leads into the caller's buffer, so it is valid only as long as that object
// lives.
const char* ReadText(ScriptMachine* m, uint32_t ref, PlainText* out) {
    AdvScriptGetString(out->buffer, m, ref, sizeof out->buffer);
    return out->text();
}

const char* ReadName(ScriptMachine* m, uint32_t ref, NameText* out) {
    AdvScriptGetFileName(out->text, sizeof out->text, m, ref, 0);
    return out->text;
}

// The pointer is the slot itself, not a copy: writes through it change what later commands read.
char* DestinationSlot(ScriptMachine* m, uint32_t ref) {
    int32_t index = AdvStringRefSlotIndex(ref);
    return index < 0 ? nullptr : m->szSlot[index];
}

void WrongType(const char* command) {
    KivDebugPrintf(0, 0, "%s : string型以外の型を指定しました。", command);
}

void SlotPut(char* slot, size_t offset, const char* text, size_t count) {
    // Keeps the subtraction below from wrapping around when the offset lies past the end.
    if (offset > kSlotText) offset = kSlotText;
    size_t room = kSlotText - offset;
    size_t length = std::strlen(text);
    // Only when both the count and the text exceed the room must the text itself be cut. At offset
    // 2040 the room is 6: a 10-byte text goes through AdvStrCopy with 7 bytes, terminator
    // included. A 3-byte text with count 10 goes on below, where 3 bytes are copied and 3 are
    // zeroed.
    if (count > room && length > room) {
        AdvStrCopy(slot + offset, room + 1, text);
        return;
    }
    if (count > room) count = room;
    size_t copy = length < count ? length : count;
    std::memcpy(slot + offset, text, copy);
    // Clears nothing when the text fills the count, so slot bytes behind the written range
    // survive.
    std::memset(slot + offset + copy, 0, count - copy);
    slot[kSlotText] = 0;
}

}  // namespace advstr

using namespace advstr;

namespace {

typedef unsigned char uchar;

int32_t PopI(ScriptMachine* m) { return int32_t(AdvScriptPopArg(m)); }

// Offset of the first occurrence of `find` in `text` that starts on a character boundary (high-bit
// rule), or -1. With `foldCase` ASCII letters compare without case; trail bytes always exactly.
ptrdiff_t FindText(const char* text, const char* find, bool foldCase) {
    // With a length of 0 strncmp reports a match at once, so an exact search for an empty text
    // gives offset 0.
    size_t n = std::strlen(find);
    // The end of the text is tested after the comparison, and the step passes over trail bytes, so
    // no match can start in the middle of a character.
    for (size_t i = 0;; i += HighBitStep(text, i)) {
        bool same = foldCase ? AdvStringCompareNoCase(text + i, find, n) == 0
                             : std::strncmp(text + i, find, n) == 0;
        if (same) return ptrdiff_t(i);
        if (text[i] == 0) return -1;
    }
}

// strcpy and strcpyf: `length` bytes (-1: the source's length) over the start of the slot.
void CopyInto(char* slot, const char* text, int32_t length) {
    // A length of 2 puts "ab" of "abcd" over "wxyz" and leaves "abyz". A negative length other
    // than -1 becomes the largest count, which makes SlotPut clear the rest of the slot behind the
    // text.
    size_t count = length == -1 ? std::strlen(text) : length < 0 ? SIZE_MAX : size_t(length);
    SlotPut(slot, 0, text, count);
}

// ----- wsprint -------------------------------------------------------------------------------

// The output buffer: pieces are appended until one does not fit, which is cut on a character
// boundary; nothing after it is taken.
struct Output {
    char* text;
    size_t size;  // including the terminator
    size_t length = 0;
    bool full = false;

    void Put(const char* data, size_t n) {
        if (full) return;
        // One byte is held back for the terminator, so size must be at least 1.
        size_t room = size - 1 - length;
        if (n > room) {
            // Finds the longest run of whole characters that fits. With room 3 and two double-byte
            // characters, the second would end at 4, so only 2 bytes are kept.
            size_t keep = 0;
            for (size_t i = 0; i < room;) {
                size_t step = AdvIsLeadByte(uchar(data[i])) && i + 1 < n ? 2 : 1;
                if (i + step > room) break;
                i += step;
                keep = i;
            }
            n = keep;
            // Set even when no byte was kept. Otherwise a later, shorter piece could still slip in
            // behind the gap.
            full = true;
        }
        std::memcpy(text + length, data, n);
        length += n;
        text[length] = 0;
    }
    void Put(const char* data) { Put(data, std::strlen(data)); }
    void Repeat(char c, size_t n) {
        // Stops once the buffer is full, so a large width costs no more steps than the buffer has
        // bytes.
        for (; n > 0 && !full; --n) Put(&c, 1);
    }
};

constexpr int32_t kMaxWidth = 4095;  // no item is wider than the output

struct IntegerItem {
    bool left = false, plus = false, space = false, zero = false, alternate = false;
    int32_t width = 0;
    // -1 means that no precision was given, which differs from 0: value 0 prints "0" without a
    // precision and nothing with precision 0.
    int32_t precision = -1;
    char conversion = 0;
};

int32_t ParseCount(const char*& p) {
    int32_t n = 0;
    for (; *p >= '0' && *p <= '9'; ++p) {
        n = n * 10 + (*p - '0');
        // Limiting after each digit keeps the next multiplication far from overflow: "99999" gives
        // 4095. No digits at all give 0, so "%.d" has precision 0.
        if (n > kMaxWidth) n = kMaxWidth;
    }
    return n;
}

// Parses "[-+ 0#][width][.precision](d|D|x|X|c)" right after a '%'. Returns the bytes taken, or
// 0 when the text there is not of that form.
size_t ParseIntegerItem(const char* start, IntegerItem* item) {
    const char* p = start;
    // Zeros are flags only before the first other digit: "%08X" is the zero flag with width 8,
    // "%10d" is plain width 10.
    for (;; ++p) {
        if (*p == '-') item->left = true;
        else if (*p == '+') item->plus = true;
        else if (*p == ' ') item->space = true;
        else if (*p == '0') item->zero = true;
        else if (*p == '#') item->alternate = true;
        else break;
    }
    item->width = ParseCount(p);
    if (*p == '.') {
        ++p;
        item->precision = ParseCount(p);
    }
    // The terminator is tested first because strchr also finds it and would accept an item cut off
    // by the end of the format.
    if (*p == 0 || !std::strchr("dDxXc", *p)) return 0;
    item->conversion = *p == 'D' ? 'd' : *p;
    return size_t(p + 1 - start);
}

// Builds sign or base prefix and digits apart, since zero padding belongs between them and space
// padding outside.
void PutInteger(Output* out, const IntegerItem& item, uint32_t value) {
    std::string prefix, digits;
    if (item.conversion == 'c') {
        // A zero byte is left out, as it would end the text early; the width still pads with
        // spaces.
        if (uchar(value) != 0) digits.push_back(char(value));
    } else {
        uint64_t magnitude = value;
        if (item.conversion == 'd') {
            int32_t v = int32_t(value);
            // Widened before the sign change, because the lowest 32-bit value, -2147483648, has no
            // positive counterpart in 32 bits.
            magnitude = v < 0 ? uint64_t(-int64_t(v)) : uint64_t(v);
            if (v < 0) prefix = "-";
            else if (item.plus) prefix = "+";
            else if (item.space) prefix = " ";
        } else if (item.alternate && value != 0) {
            prefix = item.conversion == 'x' ? "0x" : "0X";
        }
        const char* set = item.conversion == 'X' ? "0123456789ABCDEF" : "0123456789abcdef";
        uint32_t base = item.conversion == 'd' ? 10 : 16;
        // Digits come out lowest first and are put in front. Zero yields none, which the next test
        // turns into "0" unless a precision was given.
        for (; magnitude > 0; magnitude /= base) digits.insert(digits.begin(), set[magnitude % base]);
        if (item.precision < 0 && digits.empty()) digits = "0";
        if (item.precision > int32_t(digits.size()))
            digits.insert(0, size_t(item.precision) - digits.size(), '0');
    }
    size_t body = prefix.size() + digits.size();
    size_t pad = size_t(item.width) > body ? size_t(item.width) - body : 0;
    // A precision or left alignment switches zero padding off: "%05d" of -42 gives "-0042",
    // "%6.3d" of 42 gives three spaces and "042".
    bool zeroPad = item.zero && !item.left && item.precision < 0 && item.conversion != 'c';
    if (!item.left && !zeroPad) out->Repeat(' ', pad);
    out->Put(prefix.data(), prefix.size());
    if (zeroPad) out->Repeat('0', pad);
    out->Put(digits.data(), digits.size());
    if (item.left) out->Repeat(' ', pad);
}

}  // namespace

size_t AdvWsprintFormat(ScriptMachine* m, const char* format, const uint32_t values[8],
                        char* text, size_t size) {
    if (!text || size == 0) return 0;
    text[0] = 0;
    // The buffer is passed with its full size; Output keeps it terminated after each piece, so it
    // can be returned at any point.
    Output out{text, size};
    size_t next = 0;  // the next value
    const char* p = format;
    while (*p != 0 && !out.full) {
        const char* percent = std::strchr(p, '%');
        if (!percent) {
            out.Put(p);
            break;
        }
        out.Put(p, size_t(percent - p));
        char c = percent[1];
        // For a percent sign at the very end this points past the terminator. The last branch puts
        // it right: no item is parsed, and the scan resumes one byte after the sign.
        p = percent + 2;
        if (c == '%') {
            out.Put("%");
        } else if (c == '\'') {
            out.Put("\"");
        } else if (c == 'n') {
            out.Put("\r\n");
        } else if (c && std::strchr("sStTfF", c)) {
            // A ninth item has no value left and prints nothing, but the rest of the format is
            // still copied.
            if (next >= 8) continue;
            uint32_t value = values[next++];
            if (c == 'f' || c == 'F') {
                NameText name;
                out.Put(ReadName(m, value, &name));
            } else {
                PlainText plain;
                out.Put(ReadText(m, value, &plain));
            }
        } else {
            IntegerItem item;
            size_t used = ParseIntegerItem(percent + 1, &item);
            if (used == 0) {
                // Not an item: the percent sign is text, and the scan goes on after it.
                out.Put("%");
                p = percent + 1;
                continue;
            }
            p = percent + 1 + used;
            // The item's text has already been passed over, so it does not show up as plain text
            // when the values have run out.
            if (next >= 8) continue;
            PutInteger(&out, item, values[next++]);
        }
    }
    return out.length;
}

// ---------------------------------------------------------------------------------------------

int AdvCmdString(ScriptMachine* m) {
    // The operand is popped to keep the argument list in step; its value is not used.
    AdvScriptPopArg(m);
    // Slots are handed out in a ring and cleared on the way out. With 16 slots the 17th call
    // returns the first one again, so a script that still holds its reference sees that text
    // vanish.
    uint32_t index = m->dwNextSlot % ADV_STRING_SLOTS;
    std::memset(m->szSlot[index], 0, ADV_STRING_SLOT_BYTES);
    m->dwNextSlot = (index + 1) % ADV_STRING_SLOTS;
    KivDebugPrintf(10, 0, "string %d", int(index));
    // The result is a reference and not an index: slot 3 gives 0x10000003.
    AdvScriptSetResult(m, int32_t(ADV_STRINGREF_SLOT | index));
    return 1;
}

int AdvCmdIsString(ScriptMachine* m) {
    uint32_t value = AdvScriptPopArg(m);
    // Tests only the form of the value, not whether the slot was ever handed out.
    AdvScriptSetResult(m, AdvStringRefSlotIndex(value) >= 0 ? 1 : 0);
    return 1;
}

int AdvCmdStrcpy(ScriptMachine* m) {
    uint32_t dst = AdvScriptPopArg(m);
    uint32_t src = AdvScriptPopArg(m);
    int32_t length = PopI(m);
    char* slot = DestinationSlot(m, dst);
    if (!slot) {
        WrongType("strcpy");
        return 1;
    }
    PlainText text;
    // SlotPut adds no terminator of its own, so a shorter source leaves the tail of a longer old
    // text in place.
    CopyInto(slot, ReadText(m, src, &text), length);
    return 1;
}

int AdvCmdStrcpyf(ScriptMachine* m) {
    uint32_t dst = AdvScriptPopArg(m);
    uint32_t src = AdvScriptPopArg(m);
    int32_t length = PopI(m);
    char* slot = DestinationSlot(m, dst);
    if (!slot) {
        WrongType("strcpyf");
        return 1;
    }
    NameText name;
    // Same copy as strcpy, but the source is read as a file name, so it may also be a record
    // number.
    CopyInto(slot, ReadName(m, src, &name), length);
    return 1;
}

int AdvCmdStrcat(ScriptMachine* m) {
    uint32_t dst = AdvScriptPopArg(m);
    uint32_t src = AdvScriptPopArg(m);
    char* slot = DestinationSlot(m, dst);
    if (!slot) {
        WrongType("strcat");
        return 1;
    }
    PlainText text;
    // The limit is the whole slot including its terminator, not the room that is left.
    AdvStrCat(slot, ADV_STRING_SLOT_BYTES, ReadText(m, src, &text));
    return 1;
}

int AdvCmdStrcatf(ScriptMachine* m) {
    uint32_t dst = AdvScriptPopArg(m);
    uint32_t src = AdvScriptPopArg(m);
    char* slot = DestinationSlot(m, dst);
    if (!slot) {
        WrongType("strcatf");
        return 1;
    }
    NameText name;
    AdvStrCat(slot, ADV_STRING_SLOT_BYTES, ReadName(m, src, &name));
    return 1;
}

int AdvCmdStrlenf(ScriptMachine* m) {
    NameText name;
    ReadName(m, AdvScriptPopArg(m), &name);
    // Counts bytes, so a double-byte character adds 2.
    int32_t length = int32_t(std::strlen(name.text));
    KivDebugPrintf(10, 0, "[%d]strlenf %s", length, name.text);
    AdvScriptSetResult(m, length);
    return 1;
}

int AdvCmdStrgetcf(ScriptMachine* m) {
    uint32_t ref = AdvScriptPopArg(m);
    int32_t position = PopI(m);
    int32_t count = PopI(m);
    // The name's buffer: a "File.dat" name, or a slot's text.
    char name[ADV_TEXT_BUFFER_BYTES];
    AdvScriptGetFileName(name, sizeof name, m, ref, 0);
    // Summed in 64 bits, so that two large operands cannot wrap to a small value. The sum must
    // stay below the buffer size because a terminator is written at that very index.
    if (position < 0 || count < 0 || int64_t(position) + count >= int64_t(sizeof name)) {
        AdvScriptSetResult(m, 0);
        return 1;
    }
    int32_t result = 0;
    // Count 0 asks for the byte itself and not for a number. It is sign-extended, so 0x82 gives
    // -126.
    if (count == 0) {
        result = int8_t(name[position]);
    } else {
        name[position + count] = 0;
        uint32_t value = 0;
        for (int32_t i = position; i < position + count; ++i) {
            // One character that is no digit makes the whole result 0; there is no partial number.
            // From "EV012A", position 2 and count 3 give 12, while count 4 gives 0.
            if (name[i] < '0' || name[i] > '9') {
                AdvScriptSetResult(m, 0);
                return 1;
            }
            // Unsigned arithmetic lets a long run of digits wrap instead of overflowing a signed
            // value.
            value = value * 10 + uint32_t(name[i] - '0');
        }
        result = int32_t(value);
    }
    KivDebugPrintf(10, 0, "[%d]strgetcf %s, %d, %d", result, name, position, count);
    AdvScriptSetResult(m, result);
    return 1;
}

int AdvCmdStrcmpf(ScriptMachine* m) {
    uint32_t a = AdvScriptPopArg(m);
    uint32_t b = AdvScriptPopArg(m);
    NameText textA, textB;
    ReadName(m, a, &textA);
    ReadName(m, b, &textB);
    // A containment test, not an ordering: 1 when the second name occurs somewhere in the first,
    // so "BG01.PNG" and "bg01" give 1. Swapping the operands can change the result.
    AdvScriptSetResult(m, FindText(textA.text, textB.text, true) >= 0 ? 1 : 0);
    return 1;
}

int AdvCmdStrreplace(ScriptMachine* m) {
    uint32_t dst = AdvScriptPopArg(m);
    uint32_t findRef = AdvScriptPopArg(m);
    uint32_t replaceRef = AdvScriptPopArg(m);
    char* slot = DestinationSlot(m, dst);
    if (!slot) {
        WrongType("strreplace");
        return 1;
    }
    NameText find, replacement;
    ReadName(m, findRef, &find);
    ReadName(m, replaceRef, &replacement);
    ptrdiff_t at = FindText(slot, find.text, false);
    // The replacement is written over the text from the first exact occurrence on, and nothing is
    // shifted: "X" for "bc" in "abcdef" gives "aXcdef". Later occurrences stay.
    if (at >= 0) SlotPut(slot, size_t(at), replacement.text, std::strlen(replacement.text));
    return 1;
}

int AdvCmdWsprint(ScriptMachine* m) {
    uint32_t dst = AdvScriptPopArg(m);
    uint32_t formatRef = AdvScriptPopArg(m);
    uint32_t values[8];
    // The command takes eight values however few the format uses, so all of them must be popped.
    for (uint32_t& value : values) value = AdvScriptPopArg(m);
    PlainText format;
    ReadText(m, formatRef, &format);
    char text[ADV_TEXT_BUFFER_BYTES];
    AdvWsprintFormat(m, format.text(), values, text, sizeof text);
    char* slot = DestinationSlot(m, dst);
    if (!slot) {
        WrongType("wsprint");
        return 1;
    }
    // Formatting is finished in a local buffer by now, so the destination may also be the format
    // or one of the values. Output longer than a slot is cut here.
    AdvStrCopy(slot, ADV_STRING_SLOT_BYTES, text);
    return 1;
}

int AdvCmdStrslim(ScriptMachine* m) {
    char* slot = DestinationSlot(m, AdvScriptPopArg(m));
    if (!slot) {
        WrongType("strslim");
        AdvScriptSetResult(m, 0);
        return 1;
    }
    // '<' and '>' lie below every trail byte, so a plain byte scan cannot split a character.
    std::string before = slot;
    std::string after;
    for (const char* p = before.c_str(); *p != 0;) {
        const char* open = std::strchr(p, '<');
        // The first '>' behind the '<' closes it, so nesting is not followed: "<a<b>c>" leaves
        // "c>". Without a '>' the rest is kept, and "a<b" stays whole.
        const char* close = open ? std::strchr(open, '>') : nullptr;
        if (!close) {
            after += p;
            break;
        }
        after.append(p, size_t(open - p));
        p = close + 1;
    }
    // Text is only ever removed, so the result fits the slot it came from.
    AdvStrCopy(slot, ADV_STRING_SLOT_BYTES, after.c_str());
    KivDebugPrintf(10, 0, "strslim [%s][%s]", before.c_str(), slot);
    AdvScriptSetResult(m, 1);
    return 1;
}

int AdvCmdStrcut(ScriptMachine* m) {
    char* slot = DestinationSlot(m, AdvScriptPopArg(m));
    int32_t width = PopI(m);
    if (!slot) {
        WrongType("strcut");
        AdvScriptSetResult(m, 0);
        return 1;
    }
    // A character: a byte >= 0x80 or a CR, each with the byte after it, or any other byte.
    auto step = [slot](size_t i) {
        // A CR is paired with the byte after it, so a CR LF line break counts as one character.
        uchar c = uchar(slot[i]);
        return (c >= 0x80 || c == '\r') && slot[i + 1] != 0 ? size_t(2) : size_t(1);
    };
    size_t length = std::strlen(slot);
    int32_t count = 0;
    for (size_t i = 0; i < length; i += step(i)) ++count;
    // A negative width cuts nothing, which lets a script merely count characters.
    if (count > width && width >= 0) {
        // The width counts full-width characters; the end moves back to a character boundary,
        // so that mixed text never ends inside a two-byte character.
        int64_t end = 2 * int64_t(width);
        // Text no longer than twice the width in bytes stays whole even when it has more
        // characters: "abc" with width 2 is left alone.
        if (end < int64_t(length)) {
            // A byte below 0x80 at the limit is taken in as well. With width 2, "abcdef" becomes
            // "abcde", while five double-byte characters whose bytes are all 0x80 or above become
            // two.
            if (uchar(slot[end]) < 0x80) ++end;
            size_t boundary = 0;
            // Walks from the start because a single byte does not tell whether it begins or ends a
            // character.
            while (boundary < length && int64_t(boundary + step(boundary)) <= end)
                boundary += step(boundary);
            if (boundary < length) slot[boundary] = 0;
        }
    }
    KivDebugPrintf(10, 0, "strcut [%s][%d]", slot, width);
    // The count was taken before the cut, so the script learns the former length.
    AdvScriptSetResult(m, count);
    return 1;
}

int AdvCmdGetChar(ScriptMachine* m) {
    char* slot = DestinationSlot(m, AdvScriptPopArg(m));
    int32_t position = PopI(m);
    // Popped all the same, so that the argument list stays in step.
    PopI(m);  // the flag: it cannot change the result
    if (!slot) {
        WrongType("get_char");
        return 1;
    }
    int32_t length = int32_t(std::strlen(slot));
    // A position equal to the length is allowed and reads the terminator, giving 0. Beyond it the
    // command sets no result at all.
    if (position < 0 || position > length) {
        KivDebugPrintf(0, 0, "get_char : 文字の位置指定がオーバーしています。[%d/%d]", position,
                       length);
        return 1;
    }
    // Sign-extended as in strgetcf: bytes from 0x80 up come back negative.
    AdvScriptSetResult(m, int8_t(slot[position]));
    return 1;
}
