/*
 * Transforms a buffer in place, word by word: the low byte is rotated by a count that starts at 3
 * and grows by one per word, and the word is XORed with two constants. AdvUnscramble rotates left,
 * then XORs; AdvScramble does the inverse steps in reverse order, so a change to one needs its
 * mirror in the other.
 */
#include "core/adv_scramble.h"

namespace {

// Chosen once; every table and "access.dat" ever written depends on them.
constexpr uint32_t kScrambleKeyA = 0x5A3C96E1u;
constexpr uint32_t kScrambleKeyB = 0x1F2E4D8Bu;
constexpr uint32_t kScrambleStartCount = 3;

uint32_t LoadWord(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

void StoreWord(uint8_t* p, uint32_t w) {
    p[0] = uint8_t(w);
    p[1] = uint8_t(w >> 8);
    p[2] = uint8_t(w >> 16);
    p[3] = uint8_t(w >> 24);
}

uint8_t RotateLeft8(uint8_t b, uint32_t count) {
    // The rotation repeats after eight words: count 11 turns by 3 again.
    count &= 7;
    return count ? uint8_t(b << count | b >> (8 - count)) : b;
}

uint8_t RotateRight8(uint8_t b, uint32_t count) {
    count &= 7;
    return count ? uint8_t(b >> count | b << (8 - count)) : b;
}

}  // namespace

void AdvUnscramble(uint8_t* data, size_t size) {
    uint32_t count = kScrambleStartCount;
    for (size_t i = 0; i + 4 <= size; i += 4, ++count) {
        uint32_t w = LoadWord(data + i);
        w = (w & ~0xFFu) | RotateLeft8(uint8_t(w), count);
        StoreWord(data + i, w ^ kScrambleKeyA ^ kScrambleKeyB);
    }
}

void AdvScramble(uint8_t* data, size_t size) {
    uint32_t count = kScrambleStartCount;
    for (size_t i = 0; i + 4 <= size; i += 4, ++count) {
        uint32_t w = LoadWord(data + i) ^ kScrambleKeyA ^ kScrambleKeyB;
        StoreWord(data + i, (w & ~0xFFu) | RotateRight8(uint8_t(w), count));
    }
}
