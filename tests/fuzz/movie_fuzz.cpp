// Movie files as KIV plays them: a movie sprite whose picture and sound track decode, played
// for a few frames while the mixer renders its sound, then looped from a later frame.
#include <cstdio>

#include "fuzz/fuzz_support.h"
#include "platform/kiv/kiv.h"
#include "platform/kiv/kiv_internal.h"
#include "support/movie_writer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::InitKiv();
    fuzz::Write("x.mpg", data, size);
    KivHandle sprite = KivMSpriteLoad(0, "x.mpg", 0);
    if (!sprite) return 0;
    static float out[2 * 2400];
    KivMSpritePlay(sprite, 0);
    for (uint32_t frame = 1; frame <= 4; ++frame) {
        kiv::ClockSetFrame(frame * 3);
        kiv::MovieFrame();
        KivSoundRender(out, 2400);
    }
    KivMSpriteSetLoopPoint(sprite, 2, 4);
    KivMSpritePlay(sprite, 1);
    KivSoundRender(out, 2400);
    KivSpriteRelease(0, sprite);
    kiv::MovieFrame();
    kiv::ClockSetFrame(0);
    return 0;
}

void AdvFuzzSeeds(std::vector<FuzzBytes>* seeds) {
    const std::string path = fuzz::Folder() + "/seed.mpg";
    for (int tone : {0, 440}) {
        FuzzBytes bytes;
        if (!testsupport::WriteGreyMovie(path, 16, 16, 3, tone)) continue;
        if (FILE* f = std::fopen(path.c_str(), "rb")) {
            int c;
            while ((c = std::fgetc(f)) != EOF) bytes.push_back(uint8_t(c));
            std::fclose(f);
        }
        seeds->push_back(bytes);
    }
    fuzz::Remove("seed.mpg");
}
