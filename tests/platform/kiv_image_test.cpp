// KIV's picture decoders: every BMP and TGA depth and orientation gives the same picture, bad
// files are refused with a reason, and the libraries' paths refuse what they must.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "platform/kiv/compositor.h"

namespace {

// The 3 x 2 test picture, top row first: red, green, blue / white, black, grey.
const std::vector<uint32_t> kPicture = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF,
                                        0xFFFFFFFF, 0xFF000000, 0xFF848484};
// The same with alpha.
const std::vector<uint32_t> kAlphaPicture = {0x80FF0000, 0xFF00FF00, 0x000000FF,
                                             0x40FFFFFF, 0xFF000000, 0xC0848484};
// With three pixels across, a 24-bit BMP row is 9 bytes and must be padded to 12, and 1-bit and
// 4-bit rows end in the middle of a byte, so row padding matters at every BMP depth but 32.
constexpr int kW = 3, kH = 2;

using Bytes = std::vector<uint8_t>;
// Low byte first, the order both formats use for their numbers; bits above the low sixteen are
// dropped.
void Put16(Bytes* v, uint32_t x) {
    v->push_back(uint8_t(x));
    v->push_back(uint8_t(x >> 8));
}
void Put32(Bytes* v, uint32_t x) {
    Put16(v, x & 0xFFFF);
    Put16(v, x >> 16);
}
// Colours are 0xAARRGGBB, the layout the decoded pixels are compared in.
uint32_t R(uint32_t c) { return c >> 16 & 0xFF; }
uint32_t G(uint32_t c) { return c >> 8 & 0xFF; }
uint32_t B(uint32_t c) { return c & 0xFF; }
uint32_t A(uint32_t c) { return c >> 24; }
// Keeps the top five bits of each channel and leaves bit 15 clear. Grey 0x84 becomes 16, and
// widening by repeating the top bits, 16 << 3 | 16 >> 2, gives 0x84 again, so the 16-bit cases can
// ask for an exact match.
uint32_t To555(uint32_t c) { return (R(c) >> 3) << 10 | (G(c) >> 3) << 5 | B(c) >> 3; }

// A pixel writer appends one pixel's bits to a row, as a bit string (MSB first) packed later.
using PixelBits = std::function<void(std::vector<bool>*, uint32_t colour)>;
// Whole-byte values go out low byte first, so 0x7C00 becomes the bytes 00 7C. Palette indices go
// out high bit first, which puts the leftmost pixel in the high bits: the 4-bit indices 0, 1, 2
// pack to 01 20 once the row is padded.
void PutBits(std::vector<bool>* bits, uint32_t value, int count, bool littleEndianBytes) {
    if (littleEndianBytes && count % 8 == 0) {
        for (int byte = 0; byte < count / 8; ++byte)
            for (int k = 7; k >= 0; --k) bits->push_back(value >> (byte * 8 + k) & 1);
        return;
    }
    for (int k = count - 1; k >= 0; --k) bits->push_back(value >> k & 1);
}

// Only the depth has to be given. A headerSize of 12 selects the old short header, which has no
// room for compression or masks and is written without a negative height, so topDown must stay
// false with it.
struct BmpSpec {
    int bits;
    bool topDown = false;
    uint32_t compression = 0;
    std::vector<uint32_t> masks = {};  // after the header, for bit fields
    std::vector<uint32_t> table = {};  // colour table
    int headerSize = 40;
};

// Pixels are built first and the info block second, because the file header in front of them holds
// sizes and an offset that depend on both.
Bytes MakeBmp(const BmpSpec& s, const std::vector<uint32_t>& picture) {
    Bytes head;
    Bytes pixels;
    for (int row = 0; row < kH; ++row) {
        // BMP stores the bottom row first unless the height is negative, so without topDown file
        // row 0 is picture row 1.
        int y = s.topDown ? row : kH - 1 - row;
        std::vector<bool> bits;
        for (int x = 0; x < kW; ++x) {
            uint32_t c = picture[y * kW + x];
            uint32_t v = c;
            if (s.bits <= 8) {
                // The picture may use only colours from the table: one that is missing keeps its
                // colour value as v, and its low bits would be written as an index.
                for (size_t i = 0; i < s.table.size(); ++i)
                    if (s.table[i] == c) v = uint32_t(i);
                PutBits(&bits, v, s.bits, false);
            } else if (s.bits == 16) {
                // Any masks at 16 bits mean 5-6-5 here, so a spec has to pass the matching mask
                // values. Green keeps six bits: 0x84 becomes 33, which widens to 0x86, and that is
                // why the 565 case allows a difference of 2.
                v = s.masks.empty() ? To555(c)
                                    : (R(c) >> 3) << 11 | (G(c) >> 2) << 5 | B(c) >> 3;
                PutBits(&bits, v, 16, true);
            } else if (s.bits == 24) {
                // On disk this is blue, green, red; alpha is cut off first.
                PutBits(&bits, c & 0xFFFFFF, 24, true);
            } else {
                PutBits(&bits, s.masks.size() == 4 ? (A(c) << 24 | (c & 0xFFFFFF)) : c, 32, true);
            }
        }
        while (bits.size() % 32) bits.push_back(false);
        // The padding has made the bit count a multiple of 32, so reading eight bits at a time
        // stays in range: three 24-bit pixels are 72 bits, padded to 96, or 12 bytes.
        for (size_t i = 0; i < bits.size(); i += 8) {
            uint8_t byte = 0;
            for (int k = 0; k < 8; ++k) byte = uint8_t(byte << 1 | bits[i + k]);
            pixels.push_back(byte);
        }
    }
    Bytes info;
    Put32(&info, uint32_t(s.headerSize));
    if (s.headerSize == 12) {
        Put16(&info, kW);
        Put16(&info, kH);
        Put16(&info, 1);
        Put16(&info, uint32_t(s.bits));
    } else {
        Put32(&info, kW);
        // A negative height marks a top-down picture; -2 is written as 0xFFFFFFFE.
        Put32(&info, uint32_t(s.topDown ? -kH : kH));
        Put16(&info, 1);
        Put16(&info, uint32_t(s.bits));
        Put32(&info, s.compression);
        Put32(&info, uint32_t(pixels.size()));
        Put32(&info, 0);
        Put32(&info, 0);
        Put32(&info, uint32_t(s.table.size()));
        Put32(&info, 0);
        // The masks follow the 40 header bytes and are not counted in headerSize, but they do move
        // the pixel offset, since that is taken from the size of info.
        for (uint32_t m : s.masks) Put32(&info, m);
    }
    for (uint32_t c : s.table) {
        info.push_back(uint8_t(B(c)));
        info.push_back(uint8_t(G(c)));
        info.push_back(uint8_t(R(c)));
        // Table entries take four bytes, the last one unused, except after the old header, where
        // they take three.
        if (s.headerSize != 12) info.push_back(0);
    }
    head = {'B', 'M'};
    // The 14 is the size of the file header itself. For the plain 24-bit picture the pixels start
    // at 14 + 40 = 54 and the file is 54 + 24 = 78 bytes.
    Put32(&head, uint32_t(14 + info.size() + pixels.size()));
    Put32(&head, 0);
    Put32(&head, uint32_t(14 + info.size()));
    head.insert(head.end(), info.begin(), info.end());
    head.insert(head.end(), pixels.begin(), pixels.end());
    return head;
}

// Bit 3 of the type marks run-length packing, and the low three bits give the kind: 1 mapped, 2
// true colour, 3 grey. In the descriptor 0x20 means top row first, 0x10 means right to left, and
// the low four bits count the alpha bits, so 0x28 is top-down with 8 bits of alpha.
struct TgaSpec {
    int type;  // 1, 2, 3, 9, 10, 11
    int bits;
    uint8_t descriptor = 0;
    std::vector<uint32_t> map = {};  // colour map of 24-bit entries
};

void PutTgaPixel(Bytes* v, const TgaSpec& s, uint32_t c) {
    // Masking with 7 treats types 1 and 9 alike. Each colour must stand in the map exactly once,
    // because one byte is written for every matching entry.
    if ((s.type & 7) == 1) {
        for (size_t i = 0; i < s.map.size(); ++i)
            if (s.map[i] == c) v->push_back(uint8_t(i));
    } else if ((s.type & 7) == 3) {
        // Blue stands for all three channels, so the picture has to be grey.
        v->push_back(uint8_t(B(c)));
    } else if (s.bits == 16) {
        Put16(v, To555(c));
    } else {
        v->push_back(uint8_t(B(c)));
        v->push_back(uint8_t(G(c)));
        v->push_back(uint8_t(R(c)));
        if (s.bits == 32) v->push_back(uint8_t(A(c)));
    }
}

Bytes MakeTga(const TgaSpec& s, const std::vector<uint32_t>& picture) {
    Bytes v = {3, uint8_t(s.map.empty() ? 0 : 1), uint8_t(s.type)};
    // These fields fix the offsets that the damaged files patch: the width lies at bytes 12 and
    // 13, the height at 14 and 15.
    Put16(&v, 0);
    Put16(&v, uint32_t(s.map.size()));
    v.push_back(s.map.empty() ? 0 : 24);
    Put16(&v, 0);
    Put16(&v, 0);
    Put16(&v, kW);
    Put16(&v, kH);
    v.push_back(uint8_t(s.bits));
    v.push_back(s.descriptor);
    v.insert(v.end(), {'i', 'd', '!'});  // the image id, passed over
    for (uint32_t c : s.map) {
        v.push_back(uint8_t(B(c)));
        v.push_back(uint8_t(G(c)));
        v.push_back(uint8_t(R(c)));
    }
    // Pixels are first laid out in file order, so the packing below can treat the picture as one
    // sequence without regard to rows.
    std::vector<uint32_t> order;
    for (int row = 0; row < kH; ++row) {
        // Each descriptor bit flips one axis. With neither set, the file starts at the bottom left
        // pixel.
        int y = (s.descriptor & 0x20) ? row : kH - 1 - row;
        for (int col = 0; col < kW; ++col) {
            int x = (s.descriptor & 0x10) ? kW - 1 - col : col;
            order.push_back(picture[y * kW + x]);
        }
    }
    if (!(s.type & 8)) {
        for (uint32_t c : order) PutTgaPixel(&v, s, c);
        return v;
    }
    // Run-length: a run of the first two pixels when they match, raw packets otherwise; packets
    // cross row ends.
    size_t i = 0;
    while (i < order.size()) {
        if (i + 1 < order.size() && order[i] == order[i + 1]) {
            // A packet holds at most 128 pixels, and nothing here splits longer runs, so the
            // pictures must stay small. The runs picture stored top-down gives 0x83 red, 0x81
            // black, and its first run of four crosses the end of a three-pixel row.
            size_t n = 2;
            while (i + n < order.size() && order[i + n] == order[i]) ++n;
            v.push_back(uint8_t(0x80 | (n - 1)));
            PutTgaPixel(&v, s, order[i]);
            i += n;
        } else {
            // A raw packet takes up to four pixels even if a run begins inside it. Stored
            // bottom-up, the runs picture is red, black, black, red, red, red: one raw packet of
            // four, then a run of two.
            size_t n = std::min<size_t>(4, order.size() - i);
            v.push_back(uint8_t(n - 1));
            for (size_t k = 0; k < n; ++k) PutTgaPixel(&v, s, order[i + k]);
            i += n;
        }
    }
    return v;
}

// Compares alpha, red, green and blue separately, so a small error in one channel can't be hidden
// by a carry into the next.
bool Close(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b, int tolerance) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        for (int s = 0; s < 32; s += 8) {
            int d = int(a[i] >> s & 0xFF) - int(b[i] >> s & 0xFF);
            if (d > tolerance || d < -tolerance) return false;
        }
    return true;
}

}  // namespace

TEST(KivImage, EveryBmpAndTgaFormGivesThePicture) {
    const std::vector<uint32_t> palette = kPicture;
    const std::vector<uint32_t> greys = {0xFFFFFFFF, 0xFF000000, 0xFF848484,
                                         0xFF000000, 0xFF848484, 0xFFFFFFFF};
    // Only black and white, because the 1-bit file has a table of two entries.
    const std::vector<uint32_t> twoColour = {0xFFFFFFFF, 0xFF000000, 0xFFFFFFFF,
                                             0xFF000000, 0xFF000000, 0xFFFFFFFF};
    std::vector<uint32_t> runs = {0xFFFF0000, 0xFFFF0000, 0xFFFF0000,
                                  0xFFFF0000, 0xFF000000, 0xFF000000};
    std::vector<uint32_t> noAlpha = kPicture;
    // With every alpha byte zero, a 32-bit BMP is expected to come back opaque. The alpha picture
    // has just one zero alpha among others and must keep it.
    for (uint32_t& p : noAlpha) p &= 0x00FFFFFF;
    struct Case {
        const char* name;
        Bytes file;
        std::vector<uint32_t> want;
        int tolerance = 0;
    } cases[] = {
        {"bmp 24", MakeBmp({24}, kPicture), kPicture},
        {"bmp 24 top-down", MakeBmp({24, true}, kPicture), kPicture},
        {"bmp 24 old header", MakeBmp({.bits = 24, .headerSize = 12}, kPicture), kPicture},
        {"bmp 8", MakeBmp({.bits = 8, .table = palette}, kPicture), kPicture},
        {"bmp 8 old header", MakeBmp({.bits = 8, .table = palette, .headerSize = 12}, kPicture),
         kPicture},
        {"bmp 4 top-down", MakeBmp({.bits = 4, .topDown = true, .table = palette}, kPicture),
         kPicture},
        {"bmp 1", MakeBmp({.bits = 1, .table = {0xFF000000, 0xFFFFFFFF}}, twoColour), twoColour},
        {"bmp 16", MakeBmp({16}, kPicture), kPicture},
        {"bmp 16 fields 565",
         MakeBmp({.bits = 16, .compression = 3, .masks = {0xF800, 0x07E0, 0x001F}}, kPicture),
         kPicture, 2},
        {"bmp 32 alpha", MakeBmp({32}, kAlphaPicture), kAlphaPicture},
        {"bmp 32 no alpha", MakeBmp({32}, noAlpha), kPicture},
        {"bmp 32 alpha fields",
         MakeBmp({.bits = 32, .compression = 6,
                  .masks = {0xFF0000, 0xFF00, 0xFF, 0xFF000000u}},
                 kAlphaPicture),
         kAlphaPicture},
        {"tga 24", MakeTga({2, 24}, kPicture), kPicture},
        {"tga 32 top-down", MakeTga({2, 32, 0x28}, kAlphaPicture), kAlphaPicture},
        {"tga 24 right-left", MakeTga({2, 24, 0x10}, kPicture), kPicture},
        {"tga 16", MakeTga({2, 16}, kPicture), kPicture},
        {"tga 24 run-length", MakeTga({10, 24}, runs), runs},
        {"tga 32 run-length top-down", MakeTga({10, 32, 0x28}, kAlphaPicture), kAlphaPicture},
        {"tga mapped", MakeTga({1, 8, 0, palette}, kPicture), kPicture},
        {"tga mapped run-length", MakeTga({9, 8, 0x20, palette}, runs), runs},
        {"tga grey", MakeTga({3, 8}, greys), greys},
        {"tga grey run-length", MakeTga({11, 8}, greys), greys},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KivImage image;
        std::string error;
        ASSERT_TRUE(KivImageDecode(c.file.data(), c.file.size(), &image, &error)) << error;
        EXPECT_EQ(image.nWidth, kW);
        EXPECT_EQ(image.nHeight, kH);
        EXPECT_TRUE(Close(image.pixels, c.want, c.tolerance));
        int32_t w = 0, h = 0;
        // The size is also read on its own and has to agree with the full decode. Folding it into
        // one number, 3 * 10 + 2 = 32, also catches swapped sides.
        EXPECT_TRUE(KivImageReadSize(c.file.data(), c.file.size(), &w, &h, &error)) << error;
        EXPECT_EQ(w * 10 + h, kW * 10 + kH);
    }
}

TEST(KivImage, DamagedPicturesAreRefusedWithAReason) {
    // Each row here is 9 bytes of pixels and 3 of padding, so losing 4 bytes takes the last byte
    // of a pixel.
    Bytes cutBmp = MakeBmp({24}, kPicture);
    cutBmp.resize(cutBmp.size() - 4);  // more than the last row's padding
    // No neighbours match in this picture, so it is all raw packets, and the cut leaves the last
    // pixel one byte of its three.
    Bytes cutRle = MakeTga({10, 24}, kPicture);
    cutRle.resize(cutRle.size() - 2);
    Bytes hugeBmp = MakeBmp({24}, kPicture);
    // The width starts at byte 18, after the 14-byte file header and the 4-byte header size; it
    // becomes 0x7FFFFFFF.
    hugeBmp[18] = 0xFF, hugeBmp[19] = 0xFF, hugeBmp[20] = 0xFF, hugeBmp[21] = 0x7F;
    Bytes rleBmp = MakeBmp({.bits = 8, .compression = 1, .table = kPicture}, kPicture);
    Bytes depthBmp = MakeBmp({24}, kPicture);
    // Byte 28 is the low byte of the bit depth, 14 bytes into the info header.
    depthBmp[28] = 7;
    // A header claiming 4096 x 4096 pixels over a few bytes: refused before any allocation.
    Bytes hugeRle = MakeTga({10, 24}, kPicture);
    hugeRle[12] = hugeRle[14] = 0x00, hugeRle[13] = hugeRle[15] = 0x10;
    Bytes emptyTga = MakeTga({2, 24}, kPicture);
    // Only the width becomes zero; the height stays 2, so one empty side must be enough for a
    // refusal.
    emptyTga[12] = emptyTga[13] = 0;
    Bytes png;
    ASSERT_TRUE(KivImageEncodePng(kPicture.data(), kW, kH, &png));
    Bytes badCrc = png;
    // The signature and the IHDR chunk fill 33 bytes and the next chunk's length four more, so
    // byte 40 is the last letter of that chunk's type, which its CRC covers.
    badCrc[40] ^= 0x55;
    // A JPEG whose Huffman table counts more than 256 codes: the library refuses it.
    Bytes jpeg = {0xFF, 0xD8, 0xFF, 0xC4, 0x00, 0x13, 0x00};
    // Sixteen counts of 32 make 512 codes. The segment length 0x13 is 19: two bytes for itself,
    // one for the table id and these sixteen.
    for (int i = 0; i < 16; ++i) jpeg.push_back(0x20);
    jpeg.insert(jpeg.end(), {0xFF, 0xD9});
    struct Case {
        const char* name;
        Bytes file;
        const char* reason;
    } cases[] = {
        {"bmp cut", cutBmp, "BMP pixels cut"},
        {"tga run-length cut", cutRle, "TGA pixels cut"},
        {"tga run-length too large for its bytes", hugeRle, "TGA pixels cut"},
        {"bmp huge", hugeBmp, "picture too large"},
        {"bmp run-length", rleBmp, "BMP compression not supported"},
        {"bmp depth", depthBmp, "BMP depth not supported"},
        {"tga empty", emptyTga, "empty picture"},
        {"png crc", badCrc, "PNG"},
        {"jpeg huffman", jpeg, "JPEG"},
        {"junk", Bytes(40, 'x'), "unknown picture format"},
    };
    // The reason only has to occur within the message, so library errors may add their own detail.
    // A refused file must also leave no pixels behind.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KivImage image;
        std::string error;
        EXPECT_FALSE(KivImageDecode(c.file.data(), c.file.size(), &image, &error));
        EXPECT_NE(error.find(c.reason), std::string::npos) << error;
        EXPECT_TRUE(image.pixels.empty());
    }
}

// The PNG writer deflates bands of rows on several threads and joins them into one stream:
// whatever the size (one band, many thin bands, rows wider than a band's step), libspng reads
// back exactly the pixels, alpha included.
TEST(KivImage, WrittenPngReadsBackAsThePixels) {
    // The fixed seed makes the noise the same on each run, and it fills all 32 bits, alpha
    // included.
    auto noise = [](int w, int h, uint32_t seed) {
        std::vector<uint32_t> px(size_t(w) * size_t(h));
        for (uint32_t& p : px) p = seed = seed * 1664525u + 1013904223u;
        return px;
    };
    auto file = [](const char* path) {
        Bytes bytes;
        if (FILE* f = std::fopen((std::string(ADV_SOURCE_DIR) + path).c_str(), "rb")) {
            // The int keeps a 0xFF byte distinct from EOF. A file that can't be opened leaves
            // bytes empty, and the decode check below then reports its path.
            for (int c; (c = std::fgetc(f)) != EOF;) bytes.push_back(uint8_t(c));
            std::fclose(f);
        }
        KivImage image;
        std::string error;
        EXPECT_TRUE(KivImageDecode(bytes.data(), bytes.size(), &image, &error)) << path << error;
        return image;
    };
    // A frame as a game shows it: a gradient behind, drawn text over it, a band of noise.
    KivImage frame{1280, 720, std::vector<uint32_t>(size_t(1280) * 720)};
    // The divisors keep each channel within a byte: x / 5 ends at 255 and y / 3 at 239.
    for (int y = 0; y < 720; ++y)
        for (int x = 0; x < 1280; ++x)
            frame.pixels[size_t(y) * 1280 + x] =
                0xFF000000u | uint32_t(x / 5) << 16 | uint32_t(y / 3);
    KivImage layer = file("/tests/data/layer_text_reference.png");
    // Pixels with zero alpha are skipped so the gradient shows through. At offset 100, 300 the
    // layer must be no larger than 1180 x 420 to fit the frame.
    for (int y = 0; y < layer.nHeight; ++y)
        for (int x = 0; x < layer.nWidth; ++x)
            if (layer.pixels[size_t(y) * layer.nWidth + x] >> 24)
                frame.pixels[size_t(y + 300) * 1280 + x + 100] =
                    layer.pixels[size_t(y) * layer.nWidth + x];
    // Covers rows 500 to 599 completely, including any text drawn there.
    const std::vector<uint32_t> stripe = noise(1280, 100, 7);
    std::copy(stripe.begin(), stripe.end(), frame.pixels.begin() + size_t(500) * 1280);
    KivImage text = file("/tests/data/text_reference.png");
    struct Case {
        const char* name;
        int w, h;
        std::vector<uint32_t> pixels;
    } cases[] = {
        {"one pixel", 1, 1, {0x12345678}},
        {"alpha picture", kW, kH, kAlphaPicture},
        {"noise 1280 x 720", 1280, 720, noise(1280, 720, 1)},
        {"noise, odd size", 333, 1001, noise(333, 1001, 2)},
        {"tall and narrow", 40, 16000, noise(40, 16000, 3)},
        {"a row to a step", 16000, 9, noise(16000, 9, 4)},
        {"flat", 640, 480, std::vector<uint32_t>(640 * 480, 0xFF336699)},
        {"game frame", frame.nWidth, frame.nHeight, frame.pixels},
        {"drawn text", text.nWidth, text.nHeight, text.pixels},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes png;
        ASSERT_TRUE(KivImageEncodePng(c.pixels.data(), c.w, c.h, &png));
        KivImage back;
        std::string error;
        ASSERT_TRUE(KivImageDecode(png.data(), png.size(), &back, &error)) << error;
        // One number holds both sides as long as heights stay below 100000; the widest case gives
        // 1600000009, which still fits an int.
        EXPECT_EQ(back.nWidth * 100000 + back.nHeight, c.w * 100000 + c.h);
        // PNG is lossless, so no tolerance is given, and colours under zero alpha must survive
        // too.
        EXPECT_TRUE(back.pixels == c.pixels);
    }
}
