// The system's own BMP/TGA decoder (every depth, row order and padding, and the refusal of
// broken files), the alpha-from-file routine, the 32-bit run-length codec and the pixel helpers.
#include "graphics/image_decode.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

#include "core/adv_bytes.h"
#include "platform/kiv/kiv_internal.h"
#include "support/game_fixture.h"

namespace {

using Bytes = std::vector<uint8_t>;

// A BMP with a 40-byte info header; `rows` are the file's rows in file order, without padding
// (it is added). `palette` holds the colour-table entries as blue, green, red, reserved words.
Bytes Bmp(uint32_t width, int32_t height, uint16_t bits, const std::vector<Bytes>& rows,
          const std::vector<uint32_t>& palette = {}, bool padLastRow = true) {
    // Earlier rows always end on a multiple of four, so padding the running total pads the current
    // row as well.
    Bytes data;
    for (size_t i = 0; i < rows.size(); ++i) {
        data.insert(data.end(), rows[i].begin(), rows[i].end());
        if (i + 1 < rows.size() || padLastRow)
            while (data.size() % 4) data.push_back(0xEE);  // padding no pixel may take
    }
    // The pixels start after 14 bytes of file header, 40 of info header and four per colour-table
    // entry; three entries give 54 + 12 = 66.
    const uint32_t offset = 54 + uint32_t(palette.size()) * 4;
    Bytes out;
    ByteWriter w(&out);
    w.U8('B');
    w.U8('M');
    w.U32(offset + uint32_t(data.size()));
    w.U32(0);
    w.U32(offset);
    w.U32(40);
    w.U32(width);
    // Written as signed, because a negative height is how a BMP states that its rows run from top
    // to bottom.
    w.I32(height);
    w.U16(1);
    w.U16(bits);
    // These are the remaining info-header fields, among them compression and the number of colours
    // used. With zero there the header gives no explicit table length.
    w.Zeros(24);
    for (uint32_t entry : palette) w.U32(entry);
    w.Bytes(data.data(), data.size());
    return out;
}

// Builds the 18-byte header followed by the pixel data as given. Type 2 is written even for 8-bit
// files, and type 1 only together with a colour map. TGA rows have no padding, so the data is
// taken unchanged.
Bytes Tga(uint16_t width, uint16_t height, uint8_t bits, const Bytes& data,
          uint8_t colorMapType = 0) {
    Bytes out;
    ByteWriter w(&out);
    w.U8(0);
    w.U8(colorMapType);
    w.U8(colorMapType ? 1 : 2);
    w.Zeros(9);
    w.U16(width);
    w.U16(height);
    w.U8(bits);
    // A zero descriptor puts the origin at the bottom left, so the first row in the file is the
    // lowest one in the picture.
    w.U8(0);
    w.Bytes(data.data(), data.size());
    return out;
}

// Makes a copy, so the result stays valid after the image is released; it must be called before
// that.
std::vector<uint32_t> Pixels(const DecodedImage& image) {
    return std::vector<uint32_t>(image.lpPixels, image.lpPixels + image.dwWidth * image.dwHeight);
}

// Decodes and checks the record's shape; returns the pixels top row first.
std::vector<uint32_t> Decode(const Bytes& file, uint32_t width, uint32_t height) {
    DecodedImage image;
    EXPECT_EQ(AdvImageDecode(&image, file.data(), file.size()), 1);
    EXPECT_EQ(image.dwWidth, width);
    EXPECT_EQ(image.dwHeight, height);
    EXPECT_EQ(image.dwSize, width * height * 4);
    // The checks above do not stop the test on failure, so a refused file has to be caught here
    // before its pixels are copied.
    if (!image.lpPixels) return {};
    std::vector<uint32_t> pixels = Pixels(image);
    AdvImageRelease(&image);
    return pixels;
}

// ---------------------------------------------------------------------------------------------
// Decoding

TEST(ImageDecode, Tga32KeepsAlphaAndPutsTheFirstFileRowLast) {
    // File rows: P0 P1 (bottom), P2 P3 (top).
    Bytes file = Tga(2, 2, 32,
                     {0x01, 0x02, 0x03, 0x04, 0x11, 0x12, 0x13, 0x14,  //
                      0x21, 0x22, 0x23, 0x24, 0x31, 0x32, 0x33, 0x00});
    // The bytes of a pixel are blue, green, red, alpha: 0x21 0x22 0x23 0x24 reads as 0x24232221.
    // The last pixel's alpha of 0 must stay 0 and not be turned opaque.
    EXPECT_EQ(Decode(file, 2, 2),
              (std::vector<uint32_t>{0x24232221, 0x00333231, 0x04030201, 0x14131211}));
}

TEST(ImageDecode, Tga24And8AreOpaqueAndUnpadded) {
    // 3 x 2 at 24 bits: 9 bytes a row, no padding between rows.
    Bytes t24 = Tga(3, 2, 24,
                    {0x10, 0x20, 0x30, 0x11, 0x21, 0x31, 0x12, 0x22, 0x32,  //
                     0x40, 0x50, 0x60, 0x41, 0x51, 0x61, 0x42, 0x52, 0x62});
    // Three bytes make one pixel and alpha is set to 0xFF: 0x40 0x50 0x60 becomes 0xFF605040.
    EXPECT_EQ(Decode(t24, 3, 2), (std::vector<uint32_t>{0xFF605040, 0xFF615141, 0xFF625242,
                                                        0xFF302010, 0xFF312111, 0xFF322212}));
    // Each byte is a grey level copied to all three channels, so 0x40 gives 0xFF404040. A row of
    // three bytes would shift the second row by one if it were treated as padded to four.
    Bytes t8 = Tga(3, 2, 8, {0x40, 0x00, 0xFF, 0x01, 0x02, 0x03});
    EXPECT_EQ(Decode(t8, 3, 2), (std::vector<uint32_t>{0xFF010101, 0xFF020202, 0xFF030303,
                                                       0xFF404040, 0xFF000000, 0xFFFFFFFF}));
}

TEST(ImageDecode, Bmp24SkipsRowPadding) {
    // 3 pixels = 9 bytes, padded to 12: the padding is no pixel of the next row.
    Bytes one = Bmp(3, 1, 24, {{0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09}});
    EXPECT_EQ(Decode(one, 3, 1), (std::vector<uint32_t>{0xFF030201, 0xFF060504, 0xFF090807}));
    Bytes two = Bmp(3, 2, 24,
                    {{0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09},
                     {0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17, 0x18, 0x19}});
    // The second file row becomes the top one. If the three padding bytes were read as a pixel,
    // 0xEE would turn up in the result.
    EXPECT_EQ(Decode(two, 3, 2), (std::vector<uint32_t>{0xFF131211, 0xFF161514, 0xFF191817,
                                                        0xFF030201, 0xFF060504, 0xFF090807}));
}

TEST(ImageDecode, Bmp8LooksUpTheColourTableAndSkipsPadding) {
    const std::vector<uint32_t> palette = {0x00102030, 0x00405060, 0x00708090};
    // 3 bytes a row, padded to 4.
    Bytes file = Bmp(3, 2, 8, {{0, 1, 2}, {2, 2, 1}}, palette);
    // The top row is the second file row, entries 2, 2, 1. The reserved byte of each entry is 0 in
    // the table but comes out as alpha 0xFF.
    EXPECT_EQ(Decode(file, 3, 2), (std::vector<uint32_t>{0xFF708090, 0xFF708090, 0xFF405060,
                                                         0xFF102030, 0xFF405060, 0xFF708090}));
}

TEST(ImageDecode, Bmp32KeepsAlpha) {
    Bytes file = Bmp(2, 2, 32, {{1, 2, 3, 4, 5, 6, 7, 8}, {9, 10, 11, 0x80, 13, 14, 15, 0}});
    // The fourth byte is kept as alpha whatever its value, so 0x80 and 0 both come through
    // unchanged.
    EXPECT_EQ(Decode(file, 2, 2),
              (std::vector<uint32_t>{0x800B0A09, 0x000F0E0D, 0x04030201, 0x08070605}));
}

TEST(ImageDecode, BmpWithNegativeHeightIsTopDown) {
    Bytes file = Bmp(3, -2, 24,
                     {{0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09},
                      {0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17, 0x18, 0x19}});
    // The height is reported as 2, without the sign, and the rows stay in file order.
    EXPECT_EQ(Decode(file, 3, 2), (std::vector<uint32_t>{0xFF030201, 0xFF060504, 0xFF090807,
                                                         0xFF131211, 0xFF161514, 0xFF191817}));
}

TEST(ImageDecode, BmpWhoseLastRowLacksPaddingIsRead) {
    // The first row is padded from 3 to 4 bytes and the last is not, so the file has 54 + 4 + 3 =
    // 61 bytes. A size check that demanded 62 would refuse it.
    Bytes file = Bmp(1, 2, 24, {{1, 2, 3}, {4, 5, 6}}, {}, false);
    EXPECT_EQ(Decode(file, 1, 2), (std::vector<uint32_t>{0xFF060504, 0xFF030201}));
}

// Opens the trace directly, without configuring a device, because the decoder's messages are all
// these tests need.
class ImageDecodeRefusal : public ::testing::Test {
  protected:
    void SetUp() override {
        // Tests run in parallel processes: each gets a trace of its own.
        trace_ = ::testing::TempDir() + "image_decode_trace_" + std::to_string(::getpid()) + ".txt";
        ASSERT_TRUE(kiv::TraceOpen(trace_, nullptr));
    }
    void TearDown() override { kiv::TraceClose(); }

    // The main-log lines written so far (the trace starts afresh).
    std::vector<std::string> Log() {
        // Closing first makes sure that the lines have reached the file. Reopening the same path
        // starts it empty, so each call returns only what was logged since the previous one.
        kiv::TraceClose();
        std::vector<std::string> lines =
            testsupport::TraceTexts(testsupport::ParseTrace(testsupport::ReadText(trace_)), "0");
        kiv::TraceOpen(trace_, nullptr);
        return lines;
    }

    std::string trace_;
};

TEST_F(ImageDecodeRefusal, BrokenFilesAreRefusedWithTheirMessage) {
    // The messages are compared letter for letter, including their spelling.
    const std::string broken = "err : load memory / bloken?";
    const std::string indexed = "err : match / tga index color";
    Bytes tga24 = Tga(2, 2, 24, Bytes(12, 0x55));
    Bytes bmp24 = Bmp(3, 2, 24, {Bytes(9, 1), Bytes(9, 2)});
    // Three entries put the pixels at 54 + 12 = 66, and the padded row ends the file at 70. Entry
    // 5 would start at 54 + 5 * 4 = 74.
    Bytes bmp8 = Bmp(2, 1, 8, {{0, 5}}, {1, 2, 3});  // entry 5 would lie past the file's end

    // The file is passed by value, so each case alters a copy and the three base files stay whole.
    // The offsets used below are 10 for the data offset, 18 for the width and 22 for the height.
    auto withU32 = [](Bytes b, size_t at, uint32_t v) {
        ByteWriter(b.data(), b.size(), at).U32(v);
        return b;
    };
    auto cut = [](Bytes b, size_t size) {
        b.resize(size);
        return b;
    };
    // Each case names the defect, the file and the one message expected for it. A colour-mapped
    // TGA has a message of its own; the others share the general one.
    struct Case {
        const char* what;
        Bytes file;
        std::string message;
    };
    // The sizes sit right at the limits. A BMP's depth is at byte 28, so 28 bytes just lack it.
    // Data offset 0xFFFFFFF0 plus 24 bytes of rows wraps to 8 in 32 bits and would seem to lie
    // inside the file. 65536 x 65536 pixels wrap to 0, and -2^31 has no positive counterpart in 32
    // bits.
    const Case cases[] = {
        {"a 16-bit TGA", Tga(2, 1, 16, Bytes(4, 0)), broken},
        {"a colour-mapped TGA", Tga(2, 1, 8, Bytes(2, 0), 1), indexed},
        {"a 4-bit BMP", Bmp(2, 1, 4, {{0}}, {0, 0}), broken},
        {"an empty file", Bytes(), broken},
        {"a TGA header of 17 bytes", cut(tga24, 17), broken},
        {"a BMP header cut before the depth", cut(bmp24, 28), broken},
        {"TGA pixels one byte short", cut(tga24, tga24.size() - 1), broken},
        {"BMP pixels one byte short of the last row", cut(bmp24, 54 + 12 + 8), broken},
        {"a BMP data offset past the end", withU32(bmp24, 10, 0x10000), broken},
        {"a BMP data offset that wraps 32 bits", withU32(bmp24, 10, 0xFFFFFFF0), broken},
        {"a zero-width TGA", Tga(0, 2, 24, {}), broken},
        {"a BMP of 65536 x 65536", withU32(withU32(bmp24, 18, 0x10000), 22, 0x10000), broken},
        {"a BMP whose size x 4 passes 32 bits", withU32(withU32(bmp24, 18, 0x40000000), 22, 4),
         broken},
        {"a BMP of height -2^31", withU32(bmp24, 22, 0x80000000), broken},
        {"a colour-table entry past the end", bmp8, broken},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        uint32_t stale = 0;
        // The record starts with junk and a pointer to a local variable. A refusal must overwrite
        // every field and must not release the old pointer, which never came from the allocator.
        DecodedImage image{7, 7, &stale, 7};
        EXPECT_EQ(AdvImageDecode(&image, c.file.data(), c.file.size()), 0);
        EXPECT_EQ(image.dwWidth, 0u);
        EXPECT_EQ(image.dwHeight, 0u);
        EXPECT_EQ(image.lpPixels, nullptr);
        EXPECT_EQ(image.dwSize, 0u);
        // Exactly one message for each refusal. The call also empties the log for the next case.
        EXPECT_EQ(Log(), std::vector<std::string>{c.message});
    }
}

// ---------------------------------------------------------------------------------------------
// Records

TEST(ImageRecord, CreateZeroFillsAndReleaseEmpties) {
    DecodedImage image;
    uint32_t* pixels = AdvImageCreate(&image, 3, 2);
    ASSERT_NE(pixels, nullptr);
    EXPECT_EQ(image.lpPixels, pixels);
    EXPECT_EQ(image.dwWidth, 3u);
    EXPECT_EQ(image.dwHeight, 2u);
    // dwSize counts bytes, not pixels: 3 * 2 * 4 = 24.
    EXPECT_EQ(image.dwSize, 24u);
    EXPECT_EQ(Pixels(image), std::vector<uint32_t>(6, 0));
    AdvImageRelease(&image);
    EXPECT_EQ(image.lpPixels, nullptr);
    EXPECT_EQ(image.dwSize, 0u);
    AdvImageRelease(&image);  // a second release does nothing

    EXPECT_EQ(AdvImageCreate(&image, 0, 5), nullptr);
    // 0x10000 * 0x10000 is 2^32, which becomes 0 in 32 bits; the size has to be checked before it
    // is cut down. Failure leaves an empty record.
    EXPECT_EQ(AdvImageCreate(&image, 0x10000, 0x10000), nullptr);
    EXPECT_EQ(image.lpPixels, nullptr);
    EXPECT_EQ(image.dwWidth, 0u);
}

TEST(ImageAlphaFromFile, InvertsTheFileBytesFromTheLastPixelBackwards) {
    DecodedImage image;
    ASSERT_NE(AdvImageCreate(&image, 2, 2), nullptr);
    // Alpha starts at 0 and the last digit numbers the pixels, so the results show both which
    // pixel received which byte and that the colour is untouched.
    for (uint32_t i = 0; i < 4; ++i) image.lpPixels[i] = 0x00ABCDE0 + i;

    // The first file byte goes to the last pixel as 255 minus its value: 0x00 gives pixel 3 alpha
    // 0xFF, 0x10 gives pixel 2 0xEF, 0xFE gives pixel 1 0x01, and 0xFF gives pixel 0 zero.
    Bytes tga = Tga(2, 2, 8, {0x00, 0x10, 0xFE, 0xFF});
    ASSERT_EQ(AdvImageAlphaFromFile(&image, tga.data(), tga.size()), 1);
    EXPECT_EQ(Pixels(image),
              (std::vector<uint32_t>{0x00ABCDE0, 0x01ABCDE1, 0xEFABCDE2, 0xFFABCDE3}));

    // BMP: the blue byte of the entry each byte selects; the bytes are taken one after another.
    Bytes bmp = Bmp(4, 1, 8, {{2, 0, 1, 1}}, {0x000000F0, 0x0000000F, 0x00FFFF00});
    ASSERT_EQ(AdvImageAlphaFromFile(&image, bmp.data(), bmp.size()), 1);
    EXPECT_EQ(Pixels(image),
              (std::vector<uint32_t>{0xF0ABCDE0, 0xF0ABCDE1, 0x0FABCDE2, 0xFFABCDE3}));

    // Refused, with the image unchanged: too few bytes, an entry past the end, no pixels.
    const std::vector<uint32_t> before = Pixels(image);
    Bytes shortTga = Tga(2, 2, 8, {1, 2, 3});
    EXPECT_EQ(AdvImageAlphaFromFile(&image, shortTga.data(), shortTga.size()), 0);
    // Entry 4 would start at 54 + 16 = 70, exactly the end of the file. The bad byte is the last
    // one used, so checking while writing would already have changed three pixels; all of them
    // must be checked first.
    Bytes farEntry = Bmp(4, 1, 8, {{0, 0, 0, 4}}, {0, 0, 0});  // entry 4 is past the end
    EXPECT_EQ(AdvImageAlphaFromFile(&image, farEntry.data(), farEntry.size()), 0);
    EXPECT_EQ(Pixels(image), before);
    AdvImageRelease(&image);
    EXPECT_EQ(AdvImageAlphaFromFile(&image, tga.data(), tga.size()), 0);
}

// ---------------------------------------------------------------------------------------------
// Run-length codec

Bytes Encode(const std::vector<uint32_t>& words, size_t limit = 0x10000) {
    // The limit is the room offered to the encoder in bytes. The encoder returns the number of
    // bytes written, or 0 when it refuses, so a refusal shows up as an empty result.
    Bytes out(limit);
    out.resize(AdvRleEncode32(out.data(), out.size(), words.data(), words.size() * 4));
    return out;
}

std::vector<uint32_t> DecodeRle(const Bytes& packed, size_t words = 0x4000) {
    // The codec counts in bytes and the vector in words, hence the factor of four in both
    // directions.
    std::vector<uint32_t> out(words);
    out.resize(AdvRleDecode32(out.data(), out.size() * 4, packed.data(), packed.size()) / 4);
    return out;
}

TEST(ImageRle, PacksRunsIntoRepeatBytes) {
    const uint32_t a = 0x11223344, b = 0xAABBCCDD, c = 0x00000001;
    // The leading byte holds one flag per item, lowest bit first; a set bit means that a repeat
    // byte follows the word. 0x05 is binary 101, so the first and third items repeat. The repeat
    // byte counts the extra copies: 2 stands for three words in all.
    const Bytes expected = {0x05, 0x44, 0x33, 0x22, 0x11, 2,  // a three times
                            0xDD, 0xCC, 0xBB, 0xAA,           // b once
                            0x01, 0x00, 0x00, 0x00, 1};       // c twice
    EXPECT_EQ(Encode({a, a, a, b, c, c}), expected);
    EXPECT_EQ(DecodeRle(expected), (std::vector<uint32_t>{a, a, a, b, c, c}));
    // Even empty input produces a flag byte, so the encoder's return value of 0 is left to mean
    // refusal.
    EXPECT_EQ(Encode({}), Bytes{0});
}

TEST(ImageRle, RoundTripsLongRunsAndManyGroups) {
    // One word plus 255 repeats covers 256, so 300 equal words become two items, the second with a
    // repeat byte of 43.
    std::vector<uint32_t> words(300, 7);  // 256 + 44: a run is cut at 255 repeats
    for (uint32_t i = 0; i < 40; ++i) words.push_back(i * 0x01010101u);  // past eight items
    words.insert(words.end(), 3, 9);
    Bytes packed = Encode(words);
    // 2 + 40 + 1 items need six flag bytes at eight items each. The total is 6 + 10 + 160 + 5 =
    // 181 bytes.
    EXPECT_EQ(packed.size(), 6 + (5 + 5) + 40 * 4 + 5);  // 43 items: six flag bytes
    EXPECT_EQ(DecodeRle(packed), words);

    // No two equal words: the stated bound is enough, one byte less is not.
    std::vector<uint32_t> distinct;
    for (uint32_t i = 0; i < 17; ++i) distinct.push_back(i);
    // The worst case has no repeats: 68 bytes of words plus one flag byte for every eight words
    // begun. The formula gives 68 + 2 + 1 = 71, exactly what 17 items need.
    const size_t bound = 17 * 4 + 17 * 4 / 32 + 1;
    EXPECT_EQ(Encode(distinct, bound).size(), 17 * 4 + 3);
    EXPECT_EQ(Encode(distinct, 17 * 4 + 2).size(), 0u);
}

TEST(ImageRle, RefusesWhatItCannotDoSafely) {
    uint8_t out[8];
    const uint32_t words[2] = {1, 2};
    EXPECT_EQ(AdvRleEncode32(out, sizeof out, words, 7), 0u);  // not whole words

    // The repeat byte 3 means four words, 16 bytes in all. With room for only three words the
    // decoder returns nothing at all, not the part that would fit.
    const Bytes packed = {0x01, 0x04, 0x03, 0x02, 0x01, 3};  // one word, four times
    EXPECT_EQ(DecodeRle(packed, 4),
              (std::vector<uint32_t>{0x01020304, 0x01020304, 0x01020304, 0x01020304}));
    EXPECT_TRUE(DecodeRle(packed, 3).empty());                       // would pass the end
    EXPECT_TRUE(DecodeRle({0x01, 0x04, 0x03, 0x02, 0x01}).empty());  // repeat byte missing
    EXPECT_TRUE(DecodeRle({0x00, 0x04, 0x03, 0x02}).empty());        // cut inside a word
}

// ---------------------------------------------------------------------------------------------
// Pixel helpers

TEST(ImagePixelHelpers, BlitsCopyRowsToTheirPlace) {
    // 4 x 3 destination of 32-bit pixels; a 2 x 2 source with a pitch of 3 pixels.
    std::vector<uint32_t> dst(12, 0);
    const std::vector<uint32_t> src = {1, 2, 0xEE, 3, 4, 0xEE};
    // The span only points into the vector, which must outlive the call and must not be resized
    // meanwhile.
    auto bytes = [](std::vector<uint32_t>& v) {
        return std::span<uint8_t>(reinterpret_cast<uint8_t*>(v.data()), v.size() * 4);
    };
    auto cbytes = [](const std::vector<uint32_t>& v) {
        return std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(v.data()), v.size() * 4);
    };
    // Positions and sizes are in pixels but both pitches are in bytes, 16 for a destination row
    // and 12 for a source row. Rows 1 and 2 from column 2 are pixels 6, 7 and 10, 11. The 0xEE at
    // the end of each source row must not be copied.
    ASSERT_EQ(AdvBlit32(bytes(dst), 2, 1, 16, 2, 2, cbytes(src), 12), 1);
    EXPECT_EQ(dst, (std::vector<uint32_t>{0, 0, 0, 0, 0, 0, 1, 2, 0, 0, 3, 4}));

    std::vector<uint8_t> d8(12, 0);
    const std::vector<uint8_t> s8 = {1, 2, 3, 4, 5, 6, 7, 8, 9};  // 3 x 3, pitch 3
    // Here the source has a start position too: (1, 1) with pitch 3 is byte 4, so the rows 5, 6
    // and 8, 9 are taken.
    ASSERT_EQ(AdvBlit8(d8, 0, 1, 4, 2, 2, s8, 1, 1, 3), 1);
    EXPECT_EQ(d8, (std::vector<uint8_t>{0, 0, 0, 0, 5, 6, 0, 0, 8, 9, 0, 0}));
}

TEST(ImagePixelHelpers, BlitsRefuseRowsPastEitherEnd) {
    struct Case {
        const char* what;
        uint32_t x, y, width, height;  // into a 4 x 3 destination, pitch 16
        uint32_t srcPitch;             // from a source of 24 bytes
        int result;
    };
    // The first case ends at 2 * 16 + 2 * 4 + 8 = 48, the last byte of the destination, and is
    // allowed. A source pitch of 20 needs 20 + 8 = 28 of 24 bytes. In the wrapping case, x * 4 + 4
    // becomes 0 in 32 bits and would pass a check made at that width.
    const Case cases[] = {
        {"the bottom-right corner exactly", 2, 1, 2, 2, 12, 1},
        {"nothing to copy", 9, 9, 0, 0, 12, 1},
        {"one row too many", 2, 2, 2, 2, 12, 0},
        {"past the last byte by one pixel", 3, 2, 2, 1, 12, 0},
        {"a source row past its end", 0, 0, 2, 2, 20, 0},
        {"a position that wraps", 0xFFFFFFFF, 0, 1, 1, 12, 0},
        {"a huge pitch", 0, 0, 1, 2, 0xFFFFFFFF, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> dst(48, 0), src(24, 0xAB);
        EXPECT_EQ(AdvBlit32(dst, c.x, c.y, 16, c.width, c.height, src, c.srcPitch), c.result);
        // A refusal must write nothing, not even the rows that would fit; with "one row too many"
        // the first row lies inside the buffer.
        if (!c.result) {
            EXPECT_EQ(dst, std::vector<uint8_t>(48, 0));
        }
        // The byte blit over the same rows, from (srcX, srcY) = (1, 0): one byte further on.
        std::vector<uint8_t> d8(12, 0), s8(7, 1);
        // Dividing the pitch by four turns the 32-bit layout into a byte layout, and seven source
        // bytes match six pixels plus the start at column 1. Each case must therefore have the
        // same outcome as before.
        const int r8 = AdvBlit8(d8, c.x, c.y, 4, c.width, c.height, s8, 1, 0, c.srcPitch / 4);
        EXPECT_EQ(r8, c.result);
    }
}

TEST(ImagePixelHelpers, ConvertAndFlipRows) {
    const std::vector<uint8_t> rgb = {1, 2, 3, 4,  5,  6,  // row 0: two pixels
                                      7, 8, 9, 10, 11, 12};
    std::vector<uint32_t> out(4);
    ASSERT_EQ(AdvConvert24To32(out, rgb, 2, 2), 1);
    EXPECT_EQ(out, (std::vector<uint32_t>{0xFF030201, 0xFF060504, 0xFF090807, 0xFF0C0B0A}));
    // Only the order of the rows is reversed; the pixels within a row keep theirs.
    ASSERT_EQ(AdvConvert24To32Reverse(out, rgb, 2, 2), 1);
    EXPECT_EQ(out, (std::vector<uint32_t>{0xFF090807, 0xFF0C0B0A, 0xFF030201, 0xFF060504}));
    std::vector<uint32_t> small(3, 0);
    // Four pixels need four words of output and twelve bytes of input. Each check falls one short,
    // first in the output and then in the input.
    EXPECT_EQ(AdvConvert24To32(small, rgb, 2, 2), 0);
    EXPECT_EQ(AdvConvert24To32Reverse(out, std::span<const uint8_t>(rgb).first(11), 2, 2), 0);

    std::vector<uint8_t> f8(6);
    ASSERT_EQ(AdvFlipRows8(f8, std::vector<uint8_t>{1, 2, 3, 4, 5, 6}, 3, 2), 1);
    EXPECT_EQ(f8, (std::vector<uint8_t>{4, 5, 6, 1, 2, 3}));
    std::vector<uint8_t> f24(12);
    // Moves whole rows of six bytes, so the three bytes of a pixel stay in order.
    ASSERT_EQ(AdvFlipRows24(f24, rgb, 2, 2), 1);
    EXPECT_EQ(f24, (std::vector<uint8_t>{7, 8, 9, 10, 11, 12, 1, 2, 3, 4, 5, 6}));
    std::vector<uint32_t> f32(6);
    // With three rows the middle one stays where it is and the outer two change places.
    ASSERT_EQ(AdvFlipRows32(f32, std::vector<uint32_t>{1, 2, 3, 4, 5, 6}, 2, 3), 1);
    EXPECT_EQ(f32, (std::vector<uint32_t>{5, 6, 3, 4, 1, 2}));

    EXPECT_EQ(AdvFlipRows8(f8, std::vector<uint8_t>(5), 3, 2), 0);
    EXPECT_EQ(AdvFlipRows24(std::span<uint8_t>(f24).first(11), rgb, 2, 2), 0);
    // The pixel count is 2^60, which is 0 in 32 bits, so a product cut to that width would pass
    // the length check.
    EXPECT_EQ(AdvFlipRows32(f32, std::vector<uint32_t>(6), 0x40000000, 0x40000000), 0);
}

}  // namespace
