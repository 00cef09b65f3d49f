// BMP and TGA pictures, decoded here: both are simple enough that a decoder of our own, which
// checks every size against the bytes it has, is safer than a general library.
//
// BMP: 1, 4 and 8 bits with a colour table, 16 bits (5-5-5 or bit fields), 24 bits, 32 bits
// (its fourth byte is alpha unless every one is 0, and bit fields with or without an alpha
// mask); rows bottom-up, or top-down with a negative height. Run-length BMPs are refused.
// TGA: colour-mapped (8 or 16-bit indices into 15-, 16-, 24- or 32-bit entries), true colour (15,
// 16, 24, 32 bits) and grey (8 bits, or 16 with alpha), each raw or run-length; rows bottom-up or
// top-down, columns left-right or right-left as the descriptor says.
#include <algorithm>
#include <cstring>

#include "platform/kiv/compositor.h"
#include "platform/kiv/kiv_internal.h"

namespace {

uint32_t U16At(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8; }
uint32_t U32At(const uint8_t* p) { return U16At(p) | U16At(p + 2) << 16; }

uint32_t Argb(uint32_t a, uint32_t r, uint32_t g, uint32_t b) {
    return a << 24 | r << 16 | g << 8 | b;
}

// 5-bit channels widened to 8 bits.
uint32_t From555(uint32_t v) {
    auto c = [](uint32_t x) { return (x << 3) | (x >> 2); };
    return Argb(0xFF, c(v >> 10 & 31), c(v >> 5 & 31), c(v & 31));
}

bool SizeOk(int64_t width, int64_t height, std::string* error) {
    if (width <= 0 || height <= 0) {
        *error = "empty picture";
        return false;
    }
    if (width * height > kiv::kMaxImagePixels) {
        *error = "picture too large";
        return false;
    }
    return true;
}

// A channel by its bit mask, widened to 8 bits; a mask of no bits gives `none`.
struct Channel {
    uint32_t shift = 0;
    uint32_t bits = 0;
    static Channel Of(uint32_t mask) {
        Channel c;
        if (!mask) return c;
        while (!(mask & 1)) mask >>= 1, c.shift++;
        while (mask & 1) mask >>= 1, c.bits++;
        if (mask) c.bits = 0;  // bits that do not follow each other: not a channel
        return c;
    }
    uint32_t Get(uint32_t v, uint32_t none) const {
        if (!bits) return none;
        uint32_t x = (v >> shift) & ((bits >= 32 ? 0 : (1u << bits)) - 1);
        if (bits >= 8) return x >> (bits - 8);
        const uint32_t max = (1u << bits) - 1;
        return (x * 255 + max / 2) / max;
    }
};

bool DecodeBmp(const uint8_t* data, size_t size, KivImage* image, std::string* error) {
    if (size < 26) {
        *error = "BMP header cut";
        return false;
    }
    const uint64_t dataOffset = U32At(data + 10);
    const uint32_t headerSize = U32At(data + 14);
    int64_t width, height;
    uint32_t bits, compression = 0, colours = 0;
    uint64_t tableAt = 14 + uint64_t(headerSize);
    uint32_t entryBytes = 4;
    uint32_t masks[4] = {0, 0, 0, 0};
    if (headerSize == 12) {
        width = U16At(data + 18);
        height = int16_t(U16At(data + 20));
        bits = U16At(data + 24);
        entryBytes = 3;
    } else if (headerSize >= 40 && uint64_t(headerSize) + 14 <= size) {
        width = int32_t(U32At(data + 18));
        height = int32_t(U32At(data + 22));
        bits = U16At(data + 28);
        compression = U32At(data + 30);
        colours = U32At(data + 46);
        if (compression == 3 || compression == 6) {
            // Masks inside a larger header, or after the basic one.
            uint32_t count = compression == 6 ? 4 : 3;
            uint64_t at = 54;
            if (headerSize == 40) tableAt += 4 * count;
            if (at + 4 * count > size) {
                *error = "BMP header cut";
                return false;
            }
            for (uint32_t i = 0; i < count; ++i) masks[i] = U32At(data + at + 4 * i);
            if (headerSize >= 56 && compression == 3) masks[3] = U32At(data + 66);
        }
    } else {
        *error = "BMP header cut";
        return false;
    }
    if (compression != 0 && compression != 3 && compression != 6) {
        *error = "BMP compression not supported";
        return false;
    }
    if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32) {
        *error = "BMP depth not supported";
        return false;
    }
    const bool topDown = height < 0;
    if (topDown) height = -height;
    if (!SizeOk(width, height, error)) return false;

    // The colour table: `colours` entries, or all that the depth can index.
    uint32_t table[256];
    if (bits <= 8) {
        uint32_t count = colours && colours < (1u << bits) ? colours : (1u << bits);
        std::fill(table, table + 256, 0xFF000000u);
        for (uint32_t i = 0; i < count; ++i) {
            uint64_t at = tableAt + uint64_t(i) * entryBytes;
            if (at + 3 > size) break;  // a table cut short leaves the rest black
            table[i] = Argb(0xFF, data[at + 2], data[at + 1], data[at]);
        }
    }
    if (bits == 16 && compression == 0) masks[0] = 0x7C00, masks[1] = 0x03E0, masks[2] = 0x001F;
    const bool fields = bits == 16 || (bits == 32 && compression != 0);
    const Channel red = Channel::Of(masks[0]), green = Channel::Of(masks[1]),
                  blue = Channel::Of(masks[2]), alpha = Channel::Of(masks[3]);

    const uint64_t stride = ((uint64_t(width) * bits + 31) / 32) * 4;
    const uint64_t rowBytes = (uint64_t(width) * bits + 7) / 8;
    if (dataOffset > size || stride * uint64_t(height - 1) + rowBytes > size - dataOffset) {
        *error = "BMP pixels cut";
        return false;
    }
    image->nWidth = int32_t(width);
    image->nHeight = int32_t(height);
    image->pixels.resize(size_t(width) * size_t(height));
    bool anyAlpha = false;
    for (int64_t row = 0; row < height; ++row) {
        const uint8_t* src = data + dataOffset + uint64_t(row) * stride;
        uint32_t* dst = image->pixels.data() + size_t(topDown ? row : height - 1 - row) * width;
        for (int64_t x = 0; x < width; ++x) {
            uint32_t v;
            switch (bits) {
                case 1: v = table[src[x >> 3] >> (7 - (x & 7)) & 1]; break;
                case 4: v = table[src[x >> 1] >> ((x & 1) ? 0 : 4) & 15]; break;
                case 8: v = table[src[x]]; break;
                case 16: {
                    uint32_t w = U16At(src + 2 * x);
                    v = Argb(alpha.Get(w, 0xFF), red.Get(w, 0), green.Get(w, 0), blue.Get(w, 0));
                    break;
                }
                case 24: v = Argb(0xFF, src[3 * x + 2], src[3 * x + 1], src[3 * x]); break;
                default: {
                    uint32_t w = U32At(src + 4 * x);
                    v = fields ? Argb(alpha.Get(w, 0xFF), red.Get(w, 0), green.Get(w, 0),
                                      blue.Get(w, 0))
                               : w;
                    if (!fields && (w >> 24)) anyAlpha = true;
                }
            }
            dst[x] = v;
        }
    }
    // A plain 32-bit BMP whose fourth bytes are all 0 has no alpha: it is opaque.
    if (bits == 32 && !fields && !anyAlpha)
        for (uint32_t& p : image->pixels) p |= 0xFF000000u;
    return true;
}

struct TgaHeader {
    uint32_t idLength, mapType, type, mapFirst, mapLength, mapBits, width, height, bits, descriptor;
};

bool ReadTgaHeader(const uint8_t* data, size_t size, TgaHeader* h) {
    if (size < 18) return false;
    *h = TgaHeader{data[0],          data[1],          data[2],  U16At(data + 3), U16At(data + 5),
                   data[7],          U16At(data + 12), U16At(data + 14), data[16], data[17]};
    const uint32_t base = h->type & ~8u;
    if (h->mapType > 1 || (h->type != base && h->type != base + 8) || base < 1 || base > 3)
        return false;
    if (base == 1 && (h->mapType != 1 || (h->bits != 8 && h->bits != 16))) return false;
    if (h->mapType == 1 && h->mapBits != 15 && h->mapBits != 16 && h->mapBits != 24 &&
        h->mapBits != 32)
        return false;
    if (base == 2 && h->bits != 15 && h->bits != 16 && h->bits != 24 && h->bits != 32) return false;
    if (base == 3 && h->bits != 8 && h->bits != 16) return false;
    return true;
}

// One TGA pixel value of `bytes` bytes to a colour; `grey` for the grey types.
uint32_t TgaColour(const uint8_t* p, uint32_t bits, bool grey) {
    if (grey) return bits == 8 ? Argb(0xFF, p[0], p[0], p[0]) : Argb(p[1], p[0], p[0], p[0]);
    switch (bits) {
        case 15:
        case 16: return From555(U16At(p));
        case 24: return Argb(0xFF, p[2], p[1], p[0]);
        default: return Argb(p[3], p[2], p[1], p[0]);
    }
}

bool DecodeTga(const uint8_t* data, size_t size, KivImage* image, std::string* error) {
    TgaHeader h;
    if (!ReadTgaHeader(data, size, &h)) {
        *error = "unknown picture format";
        return false;
    }
    if (!SizeOk(h.width, h.height, error)) return false;
    const bool mapped = (h.type & 7) == 1, grey = (h.type & 7) == 3, rle = h.type & 8;
    const uint32_t pixelBytes = (h.bits + 7) / 8;
    uint64_t at = 18 + uint64_t(h.idLength);

    std::vector<uint32_t> map;
    if (h.mapType == 1) {
        const uint32_t entryBytes = (h.mapBits + 7) / 8;
        if (at + uint64_t(h.mapLength) * entryBytes > size) {
            *error = "TGA colour map cut";
            return false;
        }
        if (mapped) {
            map.resize(h.mapLength);
            for (uint32_t i = 0; i < h.mapLength; ++i)
                map[i] = TgaColour(data + at + uint64_t(i) * entryBytes, h.mapBits, false);
        }
        at += uint64_t(h.mapLength) * entryBytes;
    }
    auto colour = [&](const uint8_t* p) -> uint32_t {
        if (!mapped) return TgaColour(p, h.bits, grey);
        uint32_t index = (h.bits == 8 ? p[0] : U16At(p));
        if (index < h.mapFirst || index - h.mapFirst >= map.size()) return 0xFF000000u;
        return map[index - h.mapFirst];
    };

    const size_t count = size_t(h.width) * h.height;
    // No more pixels than the bytes can hold: raw, each its own bytes; run-length, at most 128
    // from each packet of at least two bytes.
    const uint64_t left = at <= size ? size - at : 0;
    if (rle ? uint64_t(count) > left / (1 + pixelBytes) * 128 + 128
            : uint64_t(count) * pixelBytes > left) {
        *error = "TGA pixels cut";
        return false;
    }
    std::vector<uint32_t> pixels(count);
    if (!rle) {
        for (size_t i = 0; i < count; ++i) pixels[i] = colour(data + at + i * pixelBytes);
    } else {
        size_t done = 0;
        while (done < count) {
            if (at >= size) {
                *error = "TGA pixels cut";
                return false;
            }
            const uint8_t head = data[at++];
            const size_t n = std::min<size_t>((head & 0x7F) + 1, count - done);
            const bool run = head & 0x80;
            const uint64_t need = uint64_t(run ? 1 : n) * pixelBytes;
            if (need > size - at) {
                *error = "TGA pixels cut";
                return false;
            }
            if (run) {
                std::fill_n(pixels.begin() + done, n, colour(data + at));
            } else {
                for (size_t i = 0; i < n; ++i) pixels[done + i] = colour(data + at + i * pixelBytes);
            }
            at += need;
            done += n;
        }
    }

    // The descriptor: bit 5 set, the first row is the top one; bit 4 set, rows run right-left.
    const bool topDown = h.descriptor & 0x20, rightLeft = h.descriptor & 0x10;
    image->nWidth = int32_t(h.width);
    image->nHeight = int32_t(h.height);
    image->pixels.resize(count);
    for (uint32_t row = 0; row < h.height; ++row) {
        const uint32_t* src = pixels.data() + size_t(row) * h.width;
        uint32_t* dst = image->pixels.data() + size_t(topDown ? row : h.height - 1 - row) * h.width;
        if (rightLeft) std::reverse_copy(src, src + h.width, dst);
        else std::copy(src, src + h.width, dst);
    }
    return true;
}

}  // namespace

namespace kiv {

bool IsBmp(const uint8_t* data, size_t size) { return size >= 2 && data[0] == 'B' && data[1] == 'M'; }

bool IsTga(const uint8_t* data, size_t size) {
    TgaHeader h;
    return ReadTgaHeader(data, size, &h);
}

bool BitmapSize(const uint8_t* data, size_t size, int32_t* width, int32_t* height,
                std::string* error) {
    int64_t w, h;
    if (IsBmp(data, size)) {
        if (size < 26) {
            *error = "BMP header cut";
            return false;
        }
        if (U32At(data + 14) == 12) {
            w = U16At(data + 18);
            h = int16_t(U16At(data + 20));
        } else {
            w = int32_t(U32At(data + 18));
            h = int32_t(U32At(data + 22));
        }
        if (h < 0) h = -h;
    } else {
        TgaHeader t;
        if (!ReadTgaHeader(data, size, &t)) {
            *error = "unknown picture format";
            return false;
        }
        w = t.width;
        h = t.height;
    }
    if (!SizeOk(w, h, error)) return false;
    *width = int32_t(w);
    *height = int32_t(h);
    return true;
}

bool BitmapDecode(const uint8_t* data, size_t size, KivImage* image, std::string* error) {
    *image = KivImage{};
    bool ok = IsBmp(data, size) ? DecodeBmp(data, size, image, error)
                                : DecodeTga(data, size, image, error);
    if (!ok) *image = KivImage{};
    return ok;
}

}  // namespace kiv
