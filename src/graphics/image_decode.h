// The system's own image decoder and pixel helpers.
//
// Pictures are decoded by KIV; the engine decodes one kind of file itself, the alpha mask of an
// image operation: an uncompressed BMP or TGA read whole into memory and turned into a 32-bit
// pixel buffer that goes to KIV. Beside it: pixel converters, row flips, blits and a 32-bit
// run-length codec (the snapshot packing's format).
//
// A pixel is the 32-bit value alpha << 24 | red << 16 | green << 8 | blue (in memory: blue,
// green, red, alpha). Rows follow each other without padding, the top row first.
//
// Every routine is told the size of each buffer it reads or writes and refuses (0), writing
// nothing, when the work would pass an end.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

// A decoded picture. The pixels are allocated by the decoder (or AdvImageCreate) and freed with
// AdvImageRelease; dwSize = dwWidth x dwHeight x 4.
struct DecodedImage {
    uint32_t dwWidth;
    uint32_t dwHeight;
    uint32_t* lpPixels;
    uint32_t dwSize;  // bytes
};

// The largest picture the decoder makes: 2^28 pixels (1 GiB of pixels, so that dwSize fits).
constexpr uint64_t ADV_IMAGE_MAX_PIXELS = uint64_t(1) << 28;

// Decodes a BMP ("BM" at offset 0) or, failing that, a TGA from the bytes of a whole file.
// Depths: BMP 8 (colour table), 24 and 32; TGA 8 (grey), 24 and 32. The file's bottom row
// becomes the last row of the buffer (a BMP with a negative height is stored top-down and is
// read so). Returns 1, or 0 with the record zeroed: a colour-mapped TGA, another depth, a zero
// or too large size, or a header or pixel data that pass the end of the file. The record is
// overwritten; release any pixels it held first.
int AdvImageDecode(DecodedImage* image, const uint8_t* data, size_t size);

// Frees the pixels when present and zeroes the record.
void AdvImageRelease(DecodedImage* image);

// Allocates a zeroed width x height buffer and sets the record; returns the pixels, or 0 (the
// record zeroed) for a zero or too large size or a failed allocation.
uint32_t* AdvImageCreate(DecodedImage* image, uint32_t width, uint32_t height);

// Sets the alpha of every pixel of the image from a file's bytes, going from the last pixel
// backwards: for a TGA the inverse of each byte from offset 18; for a BMP the inverse of the
// blue value of the colour-table entry (from offset 54) that each byte from the pixel data
// offset selects. Colour bytes stay. Returns 1, or 0 with the image unchanged when it has no
// pixels or the file does not hold what would be read.
int AdvImageAlphaFromFile(DecodedImage* image, const uint8_t* data, size_t size);

// The 32-bit run-length format: a flag byte before each group of up to eight items; item k is a
// little-endian word followed, when bit k of the flag byte is set, by a repeat byte n (the word
// stands n + 1 times).
//
// Unpacks in[0 .. inSize) into out (outSize bytes). Returns the bytes written, or 0 when the data
// end inside an item or would unpack past outSize.
size_t AdvRleDecode32(uint32_t* out, size_t outSize, const uint8_t* in, size_t inSize);
// Packs `size` bytes of words into out (outSize bytes); runs of at most 255 repeats. Returns the
// bytes written (1 for no words), or 0 when size is not a multiple of 4 or the packed form does
// not fit. At most size + size / 32 + 1 bytes are needed.
size_t AdvRleEncode32(uint8_t* out, size_t outSize, const uint32_t* words, size_t size);

// Copies width x height 32-bit pixels row by row from the start of src to pixel (x, y) of dst,
// each buffer with its own pitch in bytes. 1, or 0 (nothing copied) when a row would pass the
// end of either buffer.
int AdvBlit32(std::span<uint8_t> dst, uint32_t x, uint32_t y, uint32_t dstPitch, uint32_t width,
              uint32_t height, std::span<const uint8_t> src, uint32_t srcPitch);
// The same for bytes, from byte position (srcX, srcY) of src.
int AdvBlit8(std::span<uint8_t> dst, uint32_t x, uint32_t y, uint32_t dstPitch, uint32_t width,
             uint32_t height, std::span<const uint8_t> src, uint32_t srcX, uint32_t srcY,
             uint32_t srcPitch);

// Packed 24-bit pixels (blue, green, red) to 32-bit pixels with alpha 0xFF, in the same row
// order; the Reverse form writes the rows in reverse order. 1, or 0 when a buffer is too small.
int AdvConvert24To32(std::span<uint32_t> dst, std::span<const uint8_t> src, uint32_t width,
                     uint32_t height);
int AdvConvert24To32Reverse(std::span<uint32_t> dst, std::span<const uint8_t> src, uint32_t width,
                            uint32_t height);

// Copies packed rows of 8-, 24- or 32-bit pixels in reverse row order (dst and src must not
// overlap). 1, or 0 when a buffer is too small.
int AdvFlipRows8(std::span<uint8_t> dst, std::span<const uint8_t> src, uint32_t width,
                 uint32_t height);
int AdvFlipRows24(std::span<uint8_t> dst, std::span<const uint8_t> src, uint32_t width,
                  uint32_t height);
int AdvFlipRows32(std::span<uint32_t> dst, std::span<const uint32_t> src, uint32_t width,
                  uint32_t height);
