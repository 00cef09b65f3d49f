/*
 * Turns the bytes of a whole BMP or TGA into 32-bit pixels, and packs, copies, flips and converts
 * such pixels. AdvImageDecode lets ReadLayout check the header and the extent of the pixel data
 * first, so its row loops can index the file directly; the colour table alone is checked later, as
 * pixels select entries. Pixel buffers come from calloc and belong to the DecodedImage until
 * AdvImageRelease. The routines share no state, and the copying ones compare sizes before the
 * first write.
 */
#include "graphics/image_decode.h"

#include <cstdlib>
#include <cstring>

#include "core/adv_bytes.h"
#include "platform/kiv/kiv.h"

namespace {

// The decoder's complaints go to the debug output, which here is the main trace.
void DebugOutput(const char* text) { KivDebugPrintf(0, 0, "%s", text); }

constexpr char kIndexColor[] = "err : match / tga index color";
constexpr char kBroken[] = "err : load memory / bloken?";

// The table is taken to start right behind a 14-byte file header and a 40-byte info header, 14 +
// 40 = 54.
constexpr uint32_t kBmpColorTable = 54;  // colour-table entries: blue, green, red, reserved
constexpr uint32_t kTgaHeader = 18;

bool IsBmp(const uint8_t* data, size_t size) {
    return size >= 2 && data[0] == 'B' && data[1] == 'M';
}

// What the decoder needs to know of a file before it reads any pixel.
struct ImageLayout {
    bool bmp;
    uint32_t width;
    uint32_t height;
    uint32_t bits;
    bool topDown;  // the file's first row is the top row
    // Offset and stride are 64-bit so that the end of the pixel data can be summed without
    // wrapping.
    uint64_t dataOffset;
    uint64_t stride;  // bytes from one row of the file to the next
};

enum class LayoutResult { kOk, kIndexColor, kBroken };

// Walks the header with one reader and asks ok() once after the last field, before any value is
// used. *out is written on success alone, so after another result the caller's layout holds
// nothing usable.
LayoutResult ReadLayout(const uint8_t* data, size_t size, ImageLayout* out) {
    ImageLayout l{};
    l.bmp = IsBmp(data, size);
    ByteReader r(data, size);
    if (l.bmp) {
        // Byte 10 holds the pixel data offset. Skipping the 4-byte header size then leads to the
        // width at 18, the height at 22 and, past the plane count, the bit depth at 28.
        r.Skip(10);
        l.dataOffset = r.U32();
        r.Skip(4);
        l.width = r.U32();
        int32_t height = r.I32();
        r.Skip(2);
        l.bits = r.U8();
        if (!r.ok()) return LayoutResult::kBroken;
        // A negative height is the format's mark of rows stored top row first.
        l.topDown = height < 0;
        // Widening before the negation matters for -2147483648, whose positive value does not fit
        // in int32_t.
        l.height = l.topDown ? uint32_t(-int64_t(height)) : uint32_t(height);
    } else {
        // Byte 1 is the colour-map type, the width is at 12, the height at 14 and the depth at 16.
        // The last skip covers byte 17, so ok() also proves that all 18 header bytes are there.
        r.Skip(1);
        uint8_t colorMapType = r.U8();
        r.Skip(10);
        l.width = r.U16();
        l.height = r.U16();
        l.bits = r.U8();
        r.Skip(kTgaHeader - 17);
        if (!r.ok()) return LayoutResult::kBroken;
        if (colorMapType == 1) return LayoutResult::kIndexColor;
        l.topDown = false;
        l.dataOffset = kTgaHeader;
    }
    if (l.bits != 8 && l.bits != 24 && l.bits != 32) return LayoutResult::kBroken;
    // A zero height must be refused here, because the end computed below uses height - 1.
    if (l.width == 0 || l.height == 0) return LayoutResult::kBroken;
    if (uint64_t(l.width) * l.height > ADV_IMAGE_MAX_PIXELS) return LayoutResult::kBroken;

    const uint64_t rowBytes = uint64_t(l.width) * (l.bits / 8);
    // BMP rows are padded to a multiple of four bytes, TGA rows are not. A row of 5 pixels at 24
    // bits has 15 bytes: stride 16 in a BMP, 15 in a TGA. With two rows from offset 54 the BMP
    // must reach byte 54 + 16 + 15 = 85.
    l.stride = l.bmp ? (rowBytes + 3) & ~uint64_t(3) : rowBytes;
    // The last row needs no padding after it: only the bytes that are read must be in the file.
    const uint64_t end = l.dataOffset + l.stride * (l.height - 1) + rowBytes;
    if (end > size) return LayoutResult::kBroken;
    *out = l;
    return LayoutResult::kOk;
}

uint32_t Opaque(uint32_t red, uint32_t green, uint32_t blue) {
    return 0xFF000000u | red << 16 | green << 8 | blue;
}

// Whether `rows` rows of `rowBytes` bytes, starting at byte `column` of rows firstRow,
// firstRow + 1, ... of a buffer with `pitch` bytes per row, lie inside its `size` bytes.
bool RowsFit(size_t size, uint64_t firstRow, uint64_t column, uint64_t pitch, uint64_t rowBytes,
             uint64_t rows) {
    // An empty copy fits anywhere, whatever the position. Otherwise it is enough to test the last
    // row, since the earlier ones end no later. Example: size 100, pitch 16, rows 2 to 5, column
    // 4, 16 bytes per row: the last row starts at 80, and 100 - 80 - 4 leaves exactly 16.
    if (rows == 0 || rowBytes == 0) return true;
    const uint64_t lastRow = firstRow + rows - 1;  // below 2^33: no wrap
    // Dividing instead of multiplying keeps a huge row and pitch from wrapping; after this test
    // lastRow * pitch cannot exceed size.
    if (pitch != 0 && lastRow > size / pitch) return false;
    const uint64_t start = lastRow * pitch;  // at most size
    if (column > size - start) return false;
    return rowBytes <= size - start - column;
}

// Whether width x height pixels of `bytesPerPixel` bytes fit in `capacity` bytes.
bool PixelsFit(uint64_t capacity, uint32_t width, uint32_t height, uint32_t bytesPerPixel) {
    // The capacity is divided because pixels * bytesPerPixel could pass 64 bits.
    const uint64_t pixels = uint64_t(width) * height;
    return pixels <= capacity / bytesPerPixel;
}

}  // namespace

int AdvImageDecode(DecodedImage* image, const uint8_t* data, size_t size) {
    if (!image) return 0;
    *image = DecodedImage{};
    // Null data thus takes the path of a file that is too short, with the same message.
    if (!data) size = 0;

    ImageLayout l;
    switch (ReadLayout(data, size, &l)) {
        case LayoutResult::kOk:
            break;
        case LayoutResult::kIndexColor:
            DebugOutput(kIndexColor);
            return 0;
        case LayoutResult::kBroken:
            DebugOutput(kBroken);
            return 0;
    }

    const size_t pixels = size_t(l.width) * l.height;
    uint32_t* out = static_cast<uint32_t*>(std::calloc(pixels, sizeof(uint32_t)));
    if (!out) return 0;

    for (uint32_t row = 0; row < l.height; ++row) {
        const uint8_t* src = data + l.dataOffset + row * l.stride;
        // Rows stored bottom first are turned over here: with height 3, file rows 0, 1 and 2 go to
        // buffer rows 2, 1 and 0.
        uint32_t* dst = out + size_t(l.topDown ? row : l.height - 1 - row) * l.width;
        switch (l.bits) {
            case 8:
                for (uint32_t x = 0; x < l.width; ++x) {
                    const uint8_t v = src[x];
                    if (!l.bmp) {
                        dst[x] = Opaque(v, v, v);
                        continue;
                    }
                    // ReadLayout has vouched for the pixel data but not for the colour table, so
                    // the entry is tested per pixel. Three of its four bytes are read: value 255
                    // selects byte 1074 and needs a file of at least 1077 bytes. The record is
                    // still zeroed at this point, so freeing the buffer leaves no pointer to it.
                    const size_t entry = kBmpColorTable + size_t(v) * 4;
                    if (entry + 3 > size) {  // the colour table passes the end of the file
                        std::free(out);
                        DebugOutput(kBroken);
                        return 0;
                    }
                    dst[x] = Opaque(data[entry + 2], data[entry + 1], data[entry]);
                }
                break;
            case 24:
                for (uint32_t x = 0; x < l.width; ++x, src += 3)
                    dst[x] = Opaque(src[2], src[1], src[0]);
                break;
            // Here the file's own alpha is kept, while the other depths are made opaque. Building
            // the word from bytes makes the result independent of the alignment of the source.
            default:  // 32
                for (uint32_t x = 0; x < l.width; ++x, src += 4)
                    dst[x] = uint32_t(src[0]) | uint32_t(src[1]) << 8 | uint32_t(src[2]) << 16 |
                             uint32_t(src[3]) << 24;
                break;
        }
    }

    image->dwWidth = l.width;
    image->dwHeight = l.height;
    image->lpPixels = out;
    image->dwSize = uint32_t(pixels * 4);
    return 1;
}

// Zeroing the record afterwards means that a second call finds no pixels to free.
void AdvImageRelease(DecodedImage* image) {
    if (!image) return;
    if (image->lpPixels) std::free(image->lpPixels);
    *image = DecodedImage{};
}

uint32_t* AdvImageCreate(DecodedImage* image, uint32_t width, uint32_t height) {
    if (!image) return nullptr;
    *image = DecodedImage{};
    // The product is taken in 64 bits; two large 32-bit sides could otherwise wrap to a small,
    // accepted count.
    if (width == 0 || height == 0 || uint64_t(width) * height > ADV_IMAGE_MAX_PIXELS)
        return nullptr;
    const size_t pixels = size_t(width) * height;
    uint32_t* out = static_cast<uint32_t*>(std::calloc(pixels, sizeof(uint32_t)));
    if (!out) return nullptr;
    image->dwWidth = width;
    image->dwHeight = height;
    image->lpPixels = out;
    image->dwSize = uint32_t(pixels * 4);
    return out;
}

// Reads one byte per pixel in a single run from the data offset, using the image's pixel count
// rather than the file's own width and height. All checks come before the first write, which is
// what leaves the image unchanged on failure.
int AdvImageAlphaFromFile(DecodedImage* image, const uint8_t* data, size_t size) {
    if (!image || !image->lpPixels || !data) return 0;
    const uint64_t pixels = uint64_t(image->dwWidth) * image->dwHeight;
    if (pixels == 0 || pixels > image->dwSize / 4) return 0;  // a record that does not add up

    const bool bmp = IsBmp(data, size);
    uint64_t offset = kTgaHeader;
    if (bmp) {
        ByteReader r(data, size, 10);
        offset = r.U32();
        if (!r.ok()) return 0;
    }
    // The order of the two tests matters: size - offset would wrap if offset were larger than
    // size.
    if (offset > size || pixels > size - offset) return 0;
    const uint8_t* src = data + offset;

    if (bmp) {  // every entry that a byte selects must be in the file
        uint8_t highest = 0;
        // A separate pass finds the largest index, so that a table that is too short is noticed
        // before any alpha has changed. Index 255 needs byte 54 + 1020 = 1074 to exist.
        for (uint64_t k = 0; k < pixels; ++k)
            if (src[k] > highest) highest = src[k];
        if (kBmpColorTable + size_t(highest) * 4 >= size) return 0;
    }

    uint32_t* px = image->lpPixels;
    for (uint64_t k = 0; k < pixels; ++k) {
        const uint8_t v = bmp ? data[kBmpColorTable + size_t(src[k]) * 4] : src[k];
        // The first byte sets the last pixel: with 4 pixels, byte 0 goes to pixel 3. A mask value
        // of 0 becomes alpha 255, and 255 becomes alpha 0.
        uint32_t& p = px[pixels - 1 - k];
        p = (p & 0x00FFFFFFu) | uint32_t(uint8_t(~v)) << 24;
    }
    return 1;
}

size_t AdvRleDecode32(uint32_t* out, size_t outSize, const uint8_t* in, size_t inSize) {
    if (!in || inSize == 0) return 0;
    // Without an output buffer the capacity is zero, so the first complete item is refused.
    const size_t capacity = out ? outSize / 4 : 0;
    ByteReader r(in, inSize);
    size_t written = 0;
    uint8_t flags = r.U8();
    uint32_t bit = 1;
    while (r.remaining() > 0) {
        if (bit == 0x100) {
            flags = r.U8();
            bit = 1;
            if (r.remaining() == 0) break;  // a flag byte with nothing after it ends the data
        }
        const uint32_t word = r.U32();
        // The bytes 01 AA BB CC DD 02 give the word 0xDDCCBBAA with its flag bit set and n = 2:
        // three copies, 12 bytes returned.
        const size_t copies = size_t((flags & bit) ? r.U8() : 0) + 1;
        if (!r.ok()) return 0;  // cut inside an item
        if (copies > capacity - written) return 0;
        for (size_t i = 0; i < copies; ++i) out[written++] = word;
        bit <<= 1;
    }
    return written * 4;
}

size_t AdvRleEncode32(uint8_t* out, size_t outSize, const uint32_t* words, size_t size) {
    if (size % 4 != 0 || !out || (size && !words)) return 0;
    const size_t count = size / 4;
    ByteWriter w(out, outSize);
    // The flag byte is reserved before its items are known and patched through flagAt as runs turn
    // up. It is written even for no words, hence the result 1.
    size_t flagAt = w.position();
    w.U8(0);
    uint32_t bit = 1;
    size_t i = 0;
    while (i < count && w.ok()) {
        if (bit == 0x100) {
            flagAt = w.position();
            w.U8(0);
            bit = 1;
        }
        const uint32_t word = words[i++];
        w.U32(word);
        uint32_t repeats = 0;
        // The limit is what one repeat byte can hold. A run of 300 equal words becomes an item
        // with 255 repeats and one with 43: 1 + 5 + 5 = 11 bytes.
        while (i < count && repeats < 255 && words[i] == word) {
            ++i;
            ++repeats;
        }
        if (repeats) {
            w.U8(uint8_t(repeats));
            // out is patched directly, past the writer's own bounds, so this is done just while
            // the writer has not failed.
            if (w.ok()) out[flagAt] |= uint8_t(bit);
        }
        bit <<= 1;
    }
    return w.ok() ? w.position() : 0;
}

int AdvBlit32(std::span<uint8_t> dst, uint32_t x, uint32_t y, uint32_t dstPitch, uint32_t width,
              uint32_t height, std::span<const uint8_t> src, uint32_t srcPitch) {
    const uint64_t rowBytes = uint64_t(width) * 4;
    // Both buffers are tested before the first row moves. x is scaled by 4 because RowsFit counts
    // columns in bytes.
    if (!RowsFit(dst.size(), y, uint64_t(x) * 4, dstPitch, rowBytes, height) ||
        !RowsFit(src.size(), 0, 0, srcPitch, rowBytes, height))
        return 0;
    if (rowBytes == 0) return 1;
    for (uint32_t row = 0; row < height; ++row)
        std::memmove(dst.data() + (uint64_t(y) + row) * dstPitch + uint64_t(x) * 4,
                     src.data() + uint64_t(row) * srcPitch, rowBytes);
    return 1;
}

int AdvBlit8(std::span<uint8_t> dst, uint32_t x, uint32_t y, uint32_t dstPitch, uint32_t width,
             uint32_t height, std::span<const uint8_t> src, uint32_t srcX, uint32_t srcY,
             uint32_t srcPitch) {
    if (!RowsFit(dst.size(), y, x, dstPitch, width, height) ||
        !RowsFit(src.size(), srcY, srcX, srcPitch, width, height))
        return 0;
    // With no width the size checks prove nothing about the rows, so the loop must not be entered.
    if (width == 0) return 1;
    for (uint32_t row = 0; row < height; ++row)
        std::memmove(dst.data() + (uint64_t(y) + row) * dstPitch + x,
                     src.data() + (uint64_t(srcY) + row) * srcPitch + srcX, width);
    return 1;
}

namespace {

int Convert24To32(std::span<uint32_t> dst, std::span<const uint8_t> src, uint32_t width,
                  uint32_t height, bool reverse) {
    // dst.size() already counts 32-bit pixels, hence the 1; src.size() counts bytes, three per
    // pixel.
    if (!PixelsFit(dst.size(), width, height, 1) || !PixelsFit(src.size(), width, height, 3))
        return 0;
    for (uint32_t row = 0; row < height; ++row) {
        const uint8_t* s = src.data() + size_t(row) * width * 3;
        uint32_t* d = dst.data() + size_t(reverse ? height - 1 - row : row) * width;
        for (uint32_t x = 0; x < width; ++x, s += 3) d[x] = Opaque(s[2], s[1], s[0]);
    }
    return 1;
}

// Row length is counted in elements of T, not bytes. Flipping in place would fail: row 0 is
// written over the last row before that row has been read.
template <typename T>
int FlipRows(std::span<T> dst, std::span<const T> src, size_t rowElements, uint32_t height) {
    if (rowElements == 0 || height == 0) return 1;
    if (height > dst.size() / rowElements || height > src.size() / rowElements) return 0;
    for (uint32_t row = 0; row < height; ++row)
        std::memmove(dst.data() + size_t(height - 1 - row) * rowElements,
                     src.data() + size_t(row) * rowElements, rowElements * sizeof(T));
    return 1;
}

}  // namespace

int AdvConvert24To32(std::span<uint32_t> dst, std::span<const uint8_t> src, uint32_t width,
                     uint32_t height) {
    return Convert24To32(dst, src, width, height, false);
}

int AdvConvert24To32Reverse(std::span<uint32_t> dst, std::span<const uint8_t> src, uint32_t width,
                            uint32_t height) {
    return Convert24To32(dst, src, width, height, true);
}

int AdvFlipRows8(std::span<uint8_t> dst, std::span<const uint8_t> src, uint32_t width,
                 uint32_t height) {
    return FlipRows<uint8_t>(dst, src, width, height);
}

int AdvFlipRows24(std::span<uint8_t> dst, std::span<const uint8_t> src, uint32_t width,
                  uint32_t height) {
    // A 24-bit pixel is three byte elements; the width is widened before it is multiplied.
    return FlipRows<uint8_t>(dst, src, size_t(width) * 3, height);
}

int AdvFlipRows32(std::span<uint32_t> dst, std::span<const uint32_t> src, uint32_t width,
                  uint32_t height) {
    return FlipRows<uint32_t>(dst, src, width, height);
}
