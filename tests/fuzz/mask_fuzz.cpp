// The engine's own mask decoder (uncompressed BMP and TGA) and the alpha taken from a file.
#include "fuzz/fuzz_support.h"
#include "graphics/image_decode.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::InitKiv();
    DecodedImage image{};
    if (AdvImageDecode(&image, data, size)) {
        AdvImageAlphaFromFile(&image, data, size);
        AdvImageRelease(&image);
    }
    // This pass runs even when the decode above fails. The target is always 4 x 4, so the file's
    // own size can differ from that of the image receiving the alpha.
    DecodedImage blank{};
    if (AdvImageCreate(&blank, 4, 4)) {
        AdvImageAlphaFromFile(&blank, data, size);
        AdvImageRelease(&blank);
    }
    return 0;
}

void AdvFuzzSeeds(std::vector<FuzzBytes>* seeds) {
    // Pixels start at 62: 14 + 40 header bytes and two 4-byte palette entries. Each 2-pixel row is
    // padded to 4 bytes, giving 70 in all.
    FuzzBytes bmp = {'B', 'M', 70, 0, 0, 0, 0, 0, 0, 0, 62, 0, 0, 0, 40, 0, 0, 0, 2, 0, 0, 0,
                     2, 0, 0, 0, 1, 0, 8, 0, 0, 0, 0, 0, 8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                     2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 255, 0, 255, 255, 255, 0, 0, 1, 0, 0, 1, 0, 0, 0};
    seeds->push_back(bmp);
    FuzzBytes tga = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 1, 0, 32, 8,
                     1, 2, 3, 4, 5, 6, 7, 8};
    seeds->push_back(tga);
    // An 8-bit grey TGA of 4 x 4, the same size as the blank image above.
    FuzzBytes grey = {0, 0, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 4, 0, 4, 0, 8, 0};
    for (int i = 0; i < 16; ++i) grey.push_back(uint8_t(i * 16));
    seeds->push_back(grey);
}
