// Sound files made in the test: WAV files of any layout, and Ogg Vorbis files encoded with
// libvorbisenc.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace testsupport {

struct WavSpec {
    uint16_t format = 1;  // 1 PCM, 3 float
    uint16_t channels = 1;
    uint32_t rate = 48000;
    uint16_t bits = 16;
    bool extensible = false;  // the format goes into the sub-format of a 0xFFFE chunk
    bool oddChunk = false;    // a 3-byte "LIST" chunk (padded) before "fmt "
    bool dataFirst = false;   // the "data" chunk before "fmt "
    uint32_t claimFrames = 0; // frames the data chunk claims (0: as many as there are)
};

// A WAV file of the interleaved samples (-1..1).
std::vector<uint8_t> WavBytes(const WavSpec& spec, const std::vector<double>& samples);
// `frames` frames of a constant value on every channel.
std::vector<uint8_t> WavConstant(uint32_t rate, uint16_t channels, uint32_t frames, double value);
// An Ogg Vorbis file of the interleaved samples.
std::vector<uint8_t> OggBytes(int channels, long rate, const std::vector<float>& samples);
// A sine of `amplitude` at `hz`, `frames` frames on each channel.
std::vector<float> Sine(int channels, long rate, uint32_t frames, double hz, double amplitude);

}  // namespace testsupport
