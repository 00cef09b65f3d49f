#include "save/save_rle.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "core/adv_bytes.h"

namespace {

std::vector<uint8_t> Words(const std::vector<uint32_t>& words) {
    std::vector<uint8_t> bytes;
    ByteWriter w(&bytes);
    for (uint32_t v : words) w.U32(v);
    return bytes;
}

std::vector<uint8_t> Pack(const std::vector<uint8_t>& in, size_t limit = 0x200000) {
    std::vector<uint8_t> out(limit);
    size_t n = SaveRlePack(in.data(), in.size(), out.data(), limit);
    out.resize(n);
    return out;
}

std::vector<uint8_t> Unpack(const std::vector<uint8_t>& packed, size_t limit = 0x200000) {
    std::vector<uint8_t> out(limit);
    int64_t n = SaveRleUnpack(packed.data(), packed.size(), out.data(), limit);
    if (n < 0) return {0xEE};  // marks a refusal
    out.resize(size_t(n));
    return out;
}

TEST(SaveRle, ThreeHundredEqualWordsPackToElevenBytes) {
    std::vector<uint8_t> in = Words(std::vector<uint32_t>(300, 0x11223344));
    std::vector<uint8_t> packed = Pack(in);
    const std::vector<uint8_t> expected = {0x03, 0x44, 0x33, 0x22, 0x11, 255,
                                           0x44, 0x33, 0x22, 0x11, 43};
    EXPECT_EQ(packed, expected);
    EXPECT_EQ(Unpack(packed), in);
}

TEST(SaveRle, EmptyInputIsOneFlagByte) {
    std::vector<uint8_t> packed = Pack({});
    EXPECT_EQ(packed, std::vector<uint8_t>{0});
    EXPECT_TRUE(Unpack(packed).empty());
}

TEST(SaveRle, NinthItemStartsANewGroup) {
    // Nine distinct words, the last one repeated once: 8 items, then a group of one item.
    std::vector<uint32_t> words = {1, 2, 3, 4, 5, 6, 7, 8, 9, 9};
    std::vector<uint8_t> packed = Pack(Words(words));
    ASSERT_EQ(packed.size(), 1u + 8 * 4 + 1 + 4 + 1);
    EXPECT_EQ(packed[0], 0x00);
    EXPECT_EQ(packed[33], 0x01);  // second flag byte: item 0 repeats
    EXPECT_EQ(packed[38], 1);
    EXPECT_EQ(Unpack(packed), Words(words));
}

TEST(SaveRle, RunLengthEdges) {
    // Runs of 256 and 257 words: the repeat byte tops out at 255 and the rest starts a new item.
    for (size_t run : {size_t(2), size_t(256), size_t(257), size_t(512)}) {
        std::vector<uint32_t> words(run, 7);
        words.push_back(8);
        std::vector<uint8_t> in = Words(words);
        EXPECT_EQ(Unpack(Pack(in)), in) << run;
    }
}

TEST(SaveRle, PartialLastWordIsPaddedWithZeros) {
    std::vector<uint8_t> in = {1, 2, 3, 4, 5, 6};
    std::vector<uint8_t> unpacked = Unpack(Pack(in));
    EXPECT_EQ(unpacked, (std::vector<uint8_t>{1, 2, 3, 4, 5, 6, 0, 0}));
}

TEST(SaveRle, OutputBoundIsKept) {
    // Four distinct words need 1 + 16 bytes.
    std::vector<uint8_t> in = Words({1, 2, 3, 4});
    EXPECT_EQ(Pack(in, 17).size(), 17u);
    std::vector<uint8_t> out(16, 0xAA);
    EXPECT_EQ(SaveRlePack(in.data(), in.size(), out.data(), 16), 0u);
    EXPECT_EQ(SaveRlePack(in.data(), in.size(), out.data(), 0), 0u);

    // Unpacking stops at its own bound, and refuses data cut inside an item.
    std::vector<uint8_t> packed = Pack(Words(std::vector<uint32_t>(300, 5)));
    EXPECT_EQ(Unpack(packed, 1200).size(), 1200u);
    EXPECT_EQ(Unpack(packed, 1196), std::vector<uint8_t>{0xEE});
    packed.pop_back();  // the last repeat byte
    EXPECT_EQ(Unpack(packed), std::vector<uint8_t>{0xEE});
    EXPECT_EQ(Unpack({0x00, 1, 2}), std::vector<uint8_t>{0xEE});
}

}  // namespace
