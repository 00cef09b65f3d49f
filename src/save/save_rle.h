// Run-length packing of a snapshot, over 32-bit words.
//
// The packed form is a sequence of groups: one flag byte, then up to 8 items. Item k of a group is
// a little-endian word, followed by one repeat byte r (1..255: the word stands r more times) when
// bit k of the group's flag byte is set. The input is read as words; a last partial word is
// padded with zeros, so the unpacked length is the input length rounded up to 4.
#pragma once

#include <cstddef>
#include <cstdint>

// Packs size bytes of input into output[0 .. limit). Returns the number of bytes written (1 for
// an empty input), or 0 when the packed form does not fit in limit.
size_t SaveRlePack(const uint8_t* input, size_t size, uint8_t* output, size_t limit);

// Unpacks size bytes of packed data into output[0 .. limit). Returns the number of bytes written
// (a multiple of 4), or -1 when the data are cut short or would unpack past limit.
int64_t SaveRleUnpack(const uint8_t* packed, size_t size, uint8_t* output, size_t limit);
