// Pictures as KIV decodes them: PNG, JPEG, BMP and TGA, taken from the bytes.
#include <turbojpeg.h>

#include "fuzz/fuzz_support.h"
#include "platform/kiv/compositor.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    KivImage image;
    std::string error;
    // A failed decode is an accepted result. A successful one must hold one pixel per position,
    // width times height, and the trap turns a mismatch into a crash the fuzzer reports.
    if (KivImageDecode(data, size, &image, &error) &&
        image.pixels.size() != size_t(image.nWidth) * size_t(image.nHeight))
        __builtin_trap();
    int32_t w = 0, h = 0;
    KivImageReadSize(data, size, &w, &h, &error);
    return 0;
}

void AdvFuzzSeeds(std::vector<FuzzBytes>* seeds) {
    std::vector<uint32_t> px = {0xFFFF0000, 0x8000FF00, 0x000000FF, 0xFFFFFFFF, 0xFF000000, 0xFF848484};
    FuzzBytes png;
    KivImageEncodePng(px.data(), 3, 2, &png);
    seeds->push_back(png);
    tjhandle tj = tjInitCompress();
    unsigned char* jpeg = nullptr;
    unsigned long jpegSize = 0;
    for (int flags : {0, TJFLAG_PROGRESSIVE}) {
        // The row pitch of 12 is 3 pixels of 4 bytes. On a little-endian machine 0xFFFF0000 lies
        // in memory as 00 00 FF FF, which is BGRA order. The first pass allocates the buffer and
        // the second may reuse it, so each result is copied out at once and the buffer freed after
        // the loop.
        if (tjCompress2(tj, reinterpret_cast<const unsigned char*>(px.data()), 3, 12, 2, TJPF_BGRA,
                        &jpeg, &jpegSize, TJSAMP_420, 80, flags) == 0)
            seeds->push_back(FuzzBytes(jpeg, jpeg + jpegSize));
    }
    tjFree(jpeg);
    tjDestroy(tj);
    // A 2 x 2 BMP of 8 bits with a 2-entry table, and a run-length TGA of 24 bits.
    FuzzBytes bmp = {'B', 'M', 70, 0, 0, 0, 0, 0, 0, 0, 62, 0, 0, 0, 40, 0, 0, 0, 2, 0, 0, 0,
                     2, 0, 0, 0, 1, 0, 8, 0, 0, 0, 0, 0, 8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                     2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 255, 0, 255, 255, 255, 0, 0, 1, 0, 0, 1, 0, 0, 0};
    seeds->push_back(bmp);
    // 0x81 repeats one pixel twice and 0x01 introduces two literal pixels, which together fill the
    // 2 x 2 picture.
    FuzzBytes tga = {0, 0, 10, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 2, 0, 24, 0x20,
                     0x81, 1, 2, 3, 0x01, 4, 5, 6, 7, 8, 9};
    seeds->push_back(tga);
}
