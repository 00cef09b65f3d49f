// Sound files as KIV loads them: the WAV reader (and the Ogg path by its magic), then a play
// that the mixer renders for a moment.
#include <cstring>

#include "fuzz/fuzz_support.h"
#include "platform/kiv/kiv.h"
#include "support/sound_fixture.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::InitKiv();
    const bool ogg = size >= 4 && std::memcmp(data, "OggS", 4) == 0;
    const char* name = ogg ? "x.ogg" : "x.wav";
    fuzz::Write(name, data, size);
    KivHandle sound = KivSoundLoad(name, 5, nullptr);
    if (sound) {
        KivSoundPlay(sound, 1);
        static float out[2 * 4800];
        KivSoundRender(out, 4800);
        KivSoundRelease(sound);
    }
    return 0;
}

namespace {

void U16(FuzzBytes& b, uint32_t v) { b.push_back(uint8_t(v)), b.push_back(uint8_t(v >> 8)); }
void U32(FuzzBytes& b, uint32_t v) { U16(b, v & 0xFFFF), U16(b, v >> 16); }
void Tag(FuzzBytes& b, const char* t) { b.insert(b.end(), t, t + 4); }

FuzzBytes Wav(uint16_t format, uint16_t channels, uint32_t rate, uint16_t bits, uint32_t frames) {
    const uint32_t block = channels * bits / 8, bytes = block * frames;
    FuzzBytes b;
    Tag(b, "RIFF"), U32(b, 36 + bytes), Tag(b, "WAVE");
    Tag(b, "fmt "), U32(b, 16), U16(b, format), U16(b, channels), U32(b, rate);
    U32(b, rate * block), U16(b, uint16_t(block)), U16(b, bits);
    Tag(b, "data"), U32(b, bytes);
    for (uint32_t i = 0; i < bytes; ++i) b.push_back(uint8_t(i * 37));
    return b;
}

}  // namespace

void AdvFuzzSeeds(std::vector<FuzzBytes>* seeds) {
    seeds->push_back(Wav(1, 1, 48000, 16, 64));
    seeds->push_back(Wav(1, 2, 22050, 8, 64));
    seeds->push_back(Wav(3, 2, 44100, 32, 16));
    seeds->push_back(Wav(1, 1, 11025, 24, 16));
    // Ogg Vorbis, mono and stereo: short enough that the render reaches the end of the stream.
    seeds->push_back(testsupport::OggBytes(1, 22050, testsupport::Sine(1, 22050, 400, 440, 0.5)));
    seeds->push_back(testsupport::OggBytes(2, 44100, testsupport::Sine(2, 44100, 2000, 220, 0.3)));
}
