/*
 * Packs runs of equal 32-bit words and unpacks them again, both through bounded byte cursors whose
 * ok() state decides the result at the end. The packer writes each group's flag byte before its
 * items are known and patches it afterwards. The unpacker walks the same groups until the input
 * runs out, as the format stores no length.
 */
#include "save/save_rle.h"

#include "core/adv_bytes.h"

namespace {

// Word i of the input, the bytes past its end taken as zero.
uint32_t InputWord(const uint8_t* input, size_t size, size_t index) {
    uint8_t b[4] = {};
    size_t at = index * 4;
    for (size_t k = 0; k < 4 && at + k < size; ++k) b[k] = input[at + k];
    return uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
}

}  // namespace

size_t SaveRlePack(const uint8_t* input, size_t size, uint8_t* output, size_t limit) {
    ByteWriter out(output, limit);
    const size_t words = (size + 3) / 4;

    size_t flagAt = out.position();
    out.U8(0);
    uint32_t bit = 1;
    size_t i = 0;
    while (i < words && out.ok()) {
        if (bit == 0x100) {
            // A new group opens only when another item is due, so exactly 8 items leave no flag
            // byte dangling at the end.
            flagAt = out.position();
            out.U8(0);
            bit = 1;
        }
        const uint32_t w = InputWord(input, size, i);
        out.U32(w);
        ++i;
        if (i < words && InputWord(input, size, i) == w) {
            ++i;
            uint32_t r = 1;
            // One item covers at most 256 words: 300 equal words become an item with r = 255, then
            // a second with r = 43.
            while (i < words && r < 255 && InputWord(input, size, i) == w) {
                ++i;
                ++r;
            }
            out.U8(uint8_t(r));
            if (out.ok()) output[flagAt] |= uint8_t(bit);
        }
        bit <<= 1;
    }
    return out.ok() ? out.position() : 0;
}

int64_t SaveRleUnpack(const uint8_t* packed, size_t size, uint8_t* output, size_t limit) {
    ByteReader in(packed, size);
    ByteWriter out(output, limit);

    uint8_t flags = in.U8();
    uint32_t bit = 1;
    while (in.ok() && out.ok() && in.remaining() > 0) {
        if (bit == 0x100) {
            flags = in.U8();
            bit = 1;
            // A flag byte with nothing after it ends the data.
            if (in.remaining() == 0) break;
        }
        const uint32_t w = in.U32();
        uint32_t repeat = (flags & bit) ? in.U8() : 0;
        if (!in.ok()) break;
        out.U32(w);
        while (repeat-- > 0 && out.ok()) out.U32(w);
        bit <<= 1;
    }
    if (!in.ok() || !out.ok()) return -1;
    return int64_t(out.position());
}
