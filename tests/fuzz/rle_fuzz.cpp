// The 32-bit run-length codec of the snapshot packing: decoding any bytes stays in its buffer,
// and what it decodes packs and unpacks to the same words.
#include <cstring>

#include "fuzz/fuzz_support.h"
#include "graphics/image_decode.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static uint32_t words[4096], again[4096];
    static uint8_t packed[4096 * 4 + 4096 / 8 + 16];
    size_t bytes = AdvRleDecode32(words, sizeof words, data, size);
    if (bytes % 4 != 0 || bytes > sizeof words) __builtin_trap();
    if (bytes == 0) return 0;
    size_t n = AdvRleEncode32(packed, sizeof packed, words, bytes);
    if (n == 0) __builtin_trap();
    if (AdvRleDecode32(again, sizeof again, packed, n) != bytes) __builtin_trap();
    if (std::memcmp(words, again, bytes) != 0) __builtin_trap();
    return 0;
}

void AdvFuzzSeeds(std::vector<FuzzBytes>* seeds) {
    std::vector<uint32_t> words = {1, 1, 1, 2, 3, 3, 0xFFFFFFFF, 0, 0, 0, 0, 0, 0, 0, 0, 0, 7};
    uint8_t packed[256];
    size_t n = AdvRleEncode32(packed, sizeof packed, words.data(), words.size() * 4);
    seeds->push_back(FuzzBytes(packed, packed + n));
    std::vector<uint32_t> run(600, 0xABCDEF01u);
    uint8_t packedRun[64];
    n = AdvRleEncode32(packedRun, sizeof packedRun, run.data(), run.size() * 4);
    seeds->push_back(FuzzBytes(packedRun, packedRun + n));
}
