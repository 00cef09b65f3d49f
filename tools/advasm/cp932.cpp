/*
 * UTF-8 becomes CP932 in two passes over the same string: the first decodes it and rejects
 * malformed input before a converter is opened, the second hands iconv one character at a time and
 * appends the bytes it returns. The second pass uses the decoded length without testing it for 0,
 * so it depends on the first. Upper-casing stands apart and works on bytes that are already CP932.
 */
#include "cp932.h"

#include <iconv.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>

namespace advasm {

namespace {

// Length of the valid UTF-8 sequence at s[i] and its code point, or 0 when it is malformed.
size_t DecodeUtf8(const std::string& s, size_t i, uint32_t* code) {
    uint8_t b = uint8_t(s[i]);
    size_t length;
    uint32_t c;
    uint32_t minimum;
    if (b < 0x80) {
        *code = b;
        return 1;
    } else if ((b & 0xE0) == 0xC0) {
        length = 2, c = b & 0x1F, minimum = 0x80;
    } else if ((b & 0xF0) == 0xE0) {
        length = 3, c = b & 0x0F, minimum = 0x800;
    } else if ((b & 0xF8) == 0xF0) {
        length = 4, c = b & 0x07, minimum = 0x10000;
    } else {
        return 0;
    }
    // Both loops that call this keep i below s.size(), so the subtraction cannot wrap. A sequence
    // cut short by the end counts as malformed.
    if (s.size() - i < length) return 0;
    for (size_t k = 1; k < length; ++k) {
        uint8_t t = uint8_t(s[i + k]);
        if ((t & 0xC0) != 0x80) return 0;
        c = c << 6 | (t & 0x3F);
    }
    // Refuses overlong forms, surrogates and values past U+10FFFF: C0 80 decodes to 0, below the
    // two-byte minimum 0x80.
    if (c < minimum || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return 0;
    *code = c;
    return length;
}

std::string CodePointName(uint32_t code) {
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "U+%04X", unsigned(code));
    return buffer;
}

}  // namespace

bool Utf8ToCp932(const std::string& utf8, std::string* cp932, std::string* error) {
    cp932->clear();
    for (size_t i = 0; i < utf8.size();) {
        uint32_t code = 0;
        size_t length = DecodeUtf8(utf8, i, &code);
        if (length == 0) {
            *error = "text is not valid UTF-8";
            return false;
        }
        i += length;
    }
    iconv_t cd = iconv_open("CP932", "UTF-8");
    if (cd == iconv_t(-1)) {
        *error = "the CP932 conversion is not available";
        return false;
    }
    // One character at a time, so that the one without a CP932 form can be named.
    bool ok = true;
    for (size_t i = 0; i < utf8.size() && ok;) {
        uint32_t code = 0;
        size_t length = DecodeUtf8(utf8, i, &code);
        char in[4];
        for (size_t k = 0; k < length; ++k) in[k] = utf8[i + k];
        char out[8];
        char* inPtr = in;
        size_t inLeft = length;
        char* outPtr = out;
        size_t outLeft = sizeof out;
        if (iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft) == size_t(-1) || inLeft != 0) {
            *error = "character " + CodePointName(code) + " has no CP932 form";
            ok = false;
            break;
        }
        cp932->append(out, size_t(outPtr - out));
        i += length;
    }
    // A failed character leaves the loop by break, not return, so that the descriptor is closed
    // here too.
    iconv_close(cd);
    return ok;
}

std::string UpperCaseCp932(const std::string& name) {
    std::string upper = name;
    for (size_t i = 0; i < upper.size(); ++i) {
        uint8_t b = uint8_t(upper[i]);
        if (b & 0x80) {
            // A CP932 trail byte may equal an ASCII letter: in 83 61 the 61 must not become 41.
            ++i;
        } else if (b >= 'a' && b <= 'z') {
            upper[i] = char(b - 'a' + 'A');
        }
    }
    return upper;
}

}  // namespace advasm
