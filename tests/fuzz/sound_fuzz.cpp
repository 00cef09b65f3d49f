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

// A WAV file of a short tone in the given layout, made by the tests' writer.
FuzzBytes Wav(uint16_t format, uint16_t channels, uint32_t rate, uint16_t bits, uint32_t frames,
              bool extensible = false, bool dataFirst = false) {
    testsupport::WavSpec spec;
    spec.format = format, spec.channels = channels, spec.rate = rate, spec.bits = bits;
    spec.extensible = extensible, spec.dataFirst = dataFirst;
    const std::vector<float> tone = testsupport::Sine(channels, long(rate), frames, 440, 0.5);
    return testsupport::WavBytes(spec, std::vector<double>(tone.begin(), tone.end()));
}

}  // namespace

void AdvFuzzSeeds(std::vector<FuzzBytes>* seeds) {
    seeds->push_back(Wav(1, 1, 48000, 16, 64));
    seeds->push_back(Wav(1, 2, 22050, 8, 64));
    seeds->push_back(Wav(3, 2, 44100, 32, 16));
    seeds->push_back(Wav(1, 1, 11025, 24, 16));
    seeds->push_back(Wav(1, 2, 48000, 16, 32, true));         // WAVE_FORMAT_EXTENSIBLE
    seeds->push_back(Wav(1, 1, 44100, 16, 32, false, true));  // "data" before "fmt "
    // Ogg Vorbis, mono and stereo: short enough that the render reaches the end of the stream.
    seeds->push_back(testsupport::OggBytes(1, 22050, testsupport::Sine(1, 22050, 400, 440, 0.5)));
    seeds->push_back(testsupport::OggBytes(2, 44100, testsupport::Sine(2, 44100, 2000, 220, 0.3)));
}
