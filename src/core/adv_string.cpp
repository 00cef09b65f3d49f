/*
 * Byte-level text helpers for Shift-JIS strings, plus two path helpers built on the host layer.
 * Two character rules are in use: copying, appending and directory creation go by the
 * AdvIsLeadByte ranges, while case changes and field scanning pair a byte of 0x80 or above with
 * the one after it. The bounded writers stop before a character that does not fit, so a cut never
 * leaves half of one. No state is kept between calls, and output goes to buffers the caller owns.
 */
#include "core/adv_string.h"

#include <cstring>

#include "platform/host/host.h"

namespace {

typedef unsigned char uchar;

// Unsigned, so that tests such as c >= 0x80 also work where plain char is signed.
inline uchar At(const char* text, size_t i) { return uchar(text[i]); }

inline uchar FoldLower(uchar c) { return (c >= 'A' && c <= 'Z') ? uchar(c + 32) : c; }

// Bytes the high-bit rule takes for the character at text[i] (which is not the terminator).
inline size_t HighBitLength(const char* text, size_t i) {
    // A high byte right before the terminator counts as one, which keeps scans from stepping past
    // the end. 0xB1 takes two bytes here but is a single character to AdvIsLeadByte.
    return (At(text, i) >= 0x80 && text[i + 1] != 0) ? 2 : 1;
}

}  // namespace

int AdvIsLeadByte(unsigned char byte) {
    return ((byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC)) ? 1 : 0;
}

// Returns the bytes stored without the terminator. With dstSize 4 and "ab" plus a two-byte
// character, 2 + 2 exceeds 3, so "ab" is stored and 2 returned.
size_t AdvStrCopy(char* dst, size_t dstSize, const char* src) {
    if (!dst || dstSize == 0) return 0;
    if (!src) src = "";
    size_t i = 0;
    while (src[i] != 0) {
        size_t n = (AdvIsLeadByte(At(src, i)) && src[i + 1] != 0) ? 2 : 1;
        if (i + n > dstSize - 1) break;
        dst[i] = src[i];
        if (n == 2) dst[i + 1] = src[i + 1];
        i += n;
    }
    dst[i] = 0;
    return i;
}

// Returns only the bytes appended, not the total length.
size_t AdvStrCat(char* dst, size_t dstSize, const char* src) {
    if (!dst || dstSize == 0) return 0;
    size_t length = strnlen(dst, dstSize);
    // No terminator within dstSize: there is no end to append at, so dst stays as it is.
    if (length == dstSize) return 0;
    return AdvStrCopy(dst + length, dstSize - length, src);
}

namespace {

// Changes every single-byte character with `change`; a two-byte character (high-bit rule) is
// passed over whole, so its trail byte is never taken for a letter.
template <typename Change>
int ChangeCase(char* text, Change change) {
    if (!text) return 1;
    for (size_t i = 0; text[i] != 0;) {
        uchar c = At(text, i);
        if (c >= 0x80) {
            i += HighBitLength(text, i);
            continue;
        }
        text[i] = char(change(c));
        ++i;
    }
    return 1;
}

}  // namespace

int AdvStringToUpper(char* text) {
    return ChangeCase(text, [](uchar c) { return c >= 'a' && c <= 'z' ? uchar(c - 32) : c; });
}

int AdvStringToLower(char* text) { return ChangeCase(text, FoldLower); }

int AdvStringCompareNoCase(const char* a, const char* b, size_t count) {
    // Set while the next byte is the second of a pair. Such bytes are compared unfolded, so 0x83
    // 0x41 and 0x83 0x61 differ although 0x41 and 0x61 are letters.
    bool trail = false;
    for (size_t i = 0; i < count; ++i) {
        uchar ca = At(a, i);
        uchar cb = At(b, i);
        if (!trail) {
            ca = FoldLower(ca);
            cb = FoldLower(cb);
        }
        if (ca != cb) return int(ca) - int(cb);
        if (ca == 0) return 0;
        // Equal bytes: both strings are at the same place in their characters.
        trail = !trail && ca >= 0x80;
    }
    return 0;
}

// Returns the bytes consumed including the stopper or terminator, whether or not they fitted:
// "ab,c" with set "," stores "ab" and returns 3, the offset of "c".
size_t AdvStringCopyUntil(char* dst, size_t dstSize, const char* src, const char* set,
                          size_t limit) {
    if (!src) src = "";
    if (!set) set = "";
    bool full = (dst == 0 || dstSize == 0);
    if (!full) dst[0] = 0;
    size_t stored = 0;
    size_t count = 0;
    for (;;) {
        uchar c = At(src, count);
        if (c == 0) return count + 1;
        size_t n = 1;
        if (c >= 0x80) {
            n = HighBitLength(src, count);
        } else if (std::strchr(set, c) != 0) {
            return count + 1;
        }
        // Once a character does not fit, nothing after it is stored either.
        if (!full && stored + n <= dstSize - 1) {
            std::memcpy(dst + stored, src + count, n);
            stored += n;
            dst[stored] = 0;
        } else {
            full = true;
        }
        count += n;
        // Tested after the character is taken, so limit 2 on "abcd" consumes three bytes and
        // returns 4.
        if (count > limit) return count + 1;
    }
}

// Fields count from 0: field 1 of "a,b,c" stores "b" and returns 2, the stored length plus one. An
// empty field gives 1; a missing one gives 0 and leaves dst untouched.
size_t AdvStringGetField(char* dst, size_t dstSize, const char* src, int32_t field,
                         char delimiter) {
    if (!src) return 0;
    const uchar delim = uchar(delimiter);
    size_t i = 0;
    for (int32_t seen = 0; seen < field;) {
        uchar c = At(src, i);
        if (c == 0) return 0;
        if (c >= 0x80) {
            i += HighBitLength(src, i);
            continue;
        }
        ++i;
        if (c == delim) ++seen;
    }
    bool full = (dst == 0 || dstSize == 0);
    size_t stored = 0;
    for (;;) {
        uchar c = At(src, i);
        if (c == 0) break;
        size_t n = 1;
        if (c >= 0x80) {
            n = HighBitLength(src, i);
        } else if (c == delim) {
            break;
        }
        if (!full && stored + n <= dstSize - 1) {
            std::memcpy(dst + stored, src + i, n);
            stored += n;
        } else {
            full = true;
        }
        i += n;
    }
    if (dst && dstSize > 0) dst[stored] = 0;
    return stored + 1;
}

// The buffer must hold ADV_STRIP_BUFFER_SIZE bytes whatever the length, because all of it is
// cleared before the kept bytes go back.
size_t AdvStringStripChars(char* buffer, const char* set, size_t length, size_t setSize) {
    if (!buffer) return 0;
    // Leaves at least one zero byte behind the result.
    if (length > ADV_STRIP_BUFFER_SIZE - 1) length = ADV_STRIP_BUFFER_SIZE - 1;
    if (!set) setSize = 0;
    char copy[ADV_STRIP_BUFFER_SIZE];
    std::memcpy(copy, buffer, length);
    std::memset(buffer, 0, ADV_STRIP_BUFFER_SIZE);
    size_t kept = 0;
    for (size_t i = 0; i < length; ++i) {
        if (setSize > 0 && std::memchr(set, copy[i], setSize) != 0) continue;
        buffer[kept++] = copy[i];
    }
    return kept;
}

uint32_t AdvStringHexParse(const char* text, int32_t* count) {
    if (!text) text = "";
    size_t scanned = 0;
    for (;; ++scanned) {
        uchar c = FoldLower(At(text, scanned));
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || c == 'x')) break;
    }
    if (count) *count = int32_t(scanned);
    uint32_t value = 0;
    uint32_t shift = 0;
    // Digits are summed from the right until an x: "0x1F" gives 15 + 16 = 31, with count 4 since
    // the prefix is counted too.
    for (size_t j = scanned; j-- > 0;) {
        uchar c = FoldLower(At(text, j));
        if (c == 'x') break;
        uint32_t digit = (c <= '9') ? uint32_t(c - '0') : uint32_t(c - 'a' + 10);
        // A ninth digit from the right lands on the lowest position again.
        value += digit << (shift & 31);
        shift += 4;
    }
    return value;
}

int32_t AdvStringDecParse(const char* text, int32_t* count) {
    if (!text) text = "";
    size_t i = 0;
    bool negative = false;
    if (text[0] == '+' || text[0] == '-') {
        negative = text[0] == '-';
        i = 1;
    }
    // Unsigned, so too many digits wrap around instead of overflowing a signed value.
    uint32_t value = 0;
    int32_t digits = 0;
    for (; text[i] >= '0' && text[i] <= '9'; ++i, ++digits) {
        value = value * 10u + uint32_t(text[i] - '0');
    }
    // The sign is not counted: "-12" gives -12 and count 2.
    if (count) *count = digits;
    return int32_t(negative ? 0u - value : value);
}

// The length includes the line break: "ab\r\n" gives 4, "ab\n" 3, and "ab" without a break 2.
size_t AdvStringLineLength(const char* text) {
    if (!text) return 0;
    size_t i = 0;
    while (text[i] != 0 && text[i] != '\r' && text[i] != '\n') ++i;
    if (text[i] == '\r') return text[i + 1] == '\n' ? i + 2 : i + 1;
    if (text[i] == '\n') return i + 1;
    return i;
}

int AdvPathExists(const char* path) {
    if (!path || path[0] == 0) return 0;
    return HostPathKind(path);
}

int AdvCreateDirectoryTree(const char* path) {
    constexpr size_t kMaxPath = 260;
    if (!path) return 0;
    // Looking one byte beyond the limit tells a path that is too long from one of exactly 260.
    size_t length = strnlen(path, kMaxPath + 1);
    if (length == 0 || length > kMaxPath) return 0;
    if (path[0] != '/' && path[0] != '\\') return 0;
    char prefix[kMaxPath + 1];
    // Starts behind the root separator, so "/a/b" creates "/a/" and then "/a/b".
    size_t position = 1;
    while (position < length) {
        // Take the next component with its separator (Shift-JIS rule: a trail byte 0x5C is no
        // separator); a lead byte at the end stops there.
        while (position < length) {
            uchar c = At(path, position);
            if (AdvIsLeadByte(c)) {
                position = (position + 2 <= length) ? position + 2 : length;
                continue;
            }
            ++position;
            if (c == '\\' || c == '/') break;
        }
        std::memcpy(prefix, path, position);
        prefix[position] = 0;
        // A failed create is accepted when the prefix is already there as kind 2; otherwise the
        // walk ends, and folders made so far remain.
        if (!HostCreateDirectory(prefix) && HostPathKind(prefix) != 2) return 0;
    }
    return 1;
}
