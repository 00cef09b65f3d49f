// Shift-JIS string routines and the folder helpers the engine shares. No state: every routine
// works on the buffers its caller gives.
//
// Two lead-byte rules are in use:
// - Shift-JIS rule (AdvIsLeadByte): 0x81..0x9F and 0xE0..0xFC start a two-byte character; the
//   half-width katakana 0xA1..0xDF are single bytes. Paths and bounded copies follow it.
// - High-bit rule: every byte >= 0x80 starts a two-byte character and the byte after it is taken
//   with it unexamined (a byte >= 0x80 right before the terminator is taken alone). Fields, case
//   changes and comparisons follow it.
// Under either rule a trail byte is never taken for a delimiter, a letter or a backslash.
#pragma once

#include <cstddef>
#include <cstdint>

// 1 when the byte starts a two-byte Shift-JIS character.
int AdvIsLeadByte(unsigned char byte);

// Bounded copy for fixed fields: at most dstSize - 1 bytes of `src`, cut before a two-byte
// character that would not fit whole; always terminated (dstSize 0 writes nothing). Returns the
// number of bytes copied.
size_t AdvStrCopy(char* dst, size_t dstSize, const char* src);
// Appends `src` to the text in `dst` the same way. Returns the number of bytes appended; a `dst`
// without a terminator inside dstSize is left alone (0).
size_t AdvStrCat(char* dst, size_t dstSize, const char* src);

// ASCII letters to upper / lower case in place, trail bytes untouched (high-bit rule). Return 1.
int AdvStringToUpper(char* text);
int AdvStringToLower(char* text);
// Compares at most `count` bytes ignoring ASCII case (trail bytes compare exactly, high-bit
// rule). <0, 0 or >0 like strncmp.
int AdvStringCompareNoCase(const char* a, const char* b, size_t count);

// Copies `src` into `dst` up to the first byte of `set` (not copied) or the end of `src`; two-byte
// characters are copied whole and never compared with the set. The walk also stops once more than
// `limit` bytes were taken. Returns the number of source bytes to skip to reach the next item:
// the offset just past the delimiter, or the taken count + 1 (past the end when the source ended).
// `dst` receives at most dstSize - 1 bytes, cut on a character boundary, and is always terminated.
size_t AdvStringCopyUntil(char* dst, size_t dstSize, const char* src, const char* set,
                          size_t limit);

// Copies field `field` (0 = first; below 0 counts as 0) of `src`, fields separated by
// `delimiter`, into `dst` (at most dstSize - 1 bytes, cut on a character boundary, terminated).
// Returns 0 when the field does not exist (dst untouched), else the bytes stored + 1.
size_t AdvStringGetField(char* dst, size_t dstSize, const char* src, int32_t field,
                         char delimiter);

// The buffer size AdvStringStripChars works on.
constexpr size_t ADV_STRIP_BUFFER_SIZE = 260;
// Keeps, in order, each of the first `length` bytes of the 260-byte `buffer` that is not one of
// the `setSize` bytes of `set`; the rest of the buffer is cleared. Byte by byte (callers strip
// ASCII only). `length` is cut to 259. Returns the number of bytes kept.
size_t AdvStringStripChars(char* buffer, const char* set, size_t length, size_t setSize);

// Hexadecimal digits (and 'x') from the start, ignoring case; the digits after the last 'x' make
// the value, the k-th from the right shifted by 4k modulo 32 bits and added. `count` (may be 0)
// gets the number of characters scanned.
uint32_t AdvStringHexParse(const char* text, int32_t* count);
// Optional '+' or '-', then decimal digits in wrapping 32-bit arithmetic. `count` (may be 0)
// gets the number of digits.
int32_t AdvStringDecParse(const char* text, int32_t* count);
// Length of the first line with its line end (CR LF 2, a lone CR or LF 1); the whole length
// when there is no line end.
size_t AdvStringLineLength(const char* text);

// 0 nothing there, 1 a file, 2 a folder.
int AdvPathExists(const char* path);
// Creates every missing folder of an absolute path ('/' or '\' first, at most 260 bytes,
// components separated by '\' or '/'), from the top down. 1 when all of them exist afterwards.
int AdvCreateDirectoryTree(const char* path);
