// What the sound parts of KIV share: the sample sources that the decoders open and the mixer
// reads, and the RIFF reader on its own (so that it can be tested and fuzzed on bytes).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/kiv/kiv.h"

namespace kiv {

// The layout of a WAV file's samples.
struct WavFormat {
    uint32_t channels = 0;     // 1 or 2
    uint32_t rate = 0;         // frames a second
    uint32_t bits = 0;         // per sample: PCM 8, 16, 24, 32; float 32, 64
    bool isFloat = false;
    uint32_t blockAlign = 0;   // bytes a frame
    uint64_t dataOffset = 0;   // of the first sample, from the start of the file
    uint64_t frames = 0;       // whole frames the file holds (a cut-short data chunk counts what is there)
};

// Reads `size` bytes at `offset` of the file into `out`; false when they are not all there.
typedef std::function<bool(uint64_t offset, void* out, size_t size)> ByteSource;

// Walks the RIFF chunks of a file of `fileSize` bytes. False with a reason when it is not a WAV
// file this reader plays: not RIFF/WAVE, no "fmt " or "data" chunk, an unknown sample format,
// more than two channels, a rate outside 1..768000, or no whole frame.
bool WavParse(const ByteSource& read, uint64_t fileSize, WavFormat* format, std::string* error);
// Converts `frames` frames of raw samples to floats (-1..1), interleaved as in the file.
void WavConvert(const WavFormat& format, const uint8_t* in, uint32_t frames, float* out);

// A stream of float frames (interleaved, `channels` a frame) at `rate`, `frames` long.
class SoundSource {
  public:
    virtual ~SoundSource() = default;
    // Up to `frames` frames from the position on; fewer only at the end (0 there or on failure).
    virtual uint32_t Read(float* out, uint32_t frames) = 0;
    virtual bool Seek(uint64_t frame) = 0;
    uint32_t channels = 0;
    uint32_t rate = 0;
    uint64_t frames = 0;
    // False for a stream whose length is only estimated (`frames` is then an upper bound): it
    // ends where its reads run dry.
    bool lengthKnown = true;
};

// Opens the data of `file` (at info.dwOffset, info.dwSize bytes) as a sound; takes the file
// (closes it on failure too). Null with a reason when it does not decode.
std::unique_ptr<SoundSource> SoundSourceOpenWav(HostFile* file, const KivFileInfo& info,
                                                std::string* error);
std::unique_ptr<SoundSource> SoundSourceOpenOgg(HostFile* file, const KivFileInfo& info,
                                                std::string* error);

// Plays a 48 kHz stream faster or slower at the same pitch (a WSOLA time stretch, for the
// voices): output frames are made from input pulled through `pull`, which fills up to n frames
// and returns how many (the rest are taken as silence). It allocates only when it is made.
class TimeStretch {
  public:
    typedef uint32_t (*Pull)(void* context, float* out, uint32_t frames);
    explicit TimeStretch(uint32_t channels);
    void Reset();  // a new start: nothing held
    // `frames` output frames at `speed` input frames per output frame (limited to 1/4 .. 4).
    void Render(float* out, uint32_t frames, double speed, Pull pull, void* context);
    // Input frames that the output handed out so far stands for.
    double Consumed() const { return consumed_; }

  private:
    void Fill(int64_t to, Pull pull, void* context);
    void Drop(int64_t from);
    float Mono(int64_t frame) const;
    void Step(double speed, Pull pull, void* context);

    uint32_t channels_;
    std::vector<float> window_, input_, tail_, ready_;
    int64_t inBase_ = 0, inHave_ = 0;  // input_ holds frames [inBase_, inBase_ + inHave_)
    int64_t previous_ = 0;             // where the last piece began
    bool havePrevious_ = false;
    double nominal_ = 0;  // where the next piece would begin at the speed alone
    int64_t readyAt_ = 0, readyHave_ = 0;
    double consumed_ = 0;
};

// A sound from a source that no file names (a movie's sound track), on any category 0..6; it
// joins the mixer as a loaded sound does and is played, stopped and released with KIV's calls,
// but takes no KIV channel (the channel numbers of loaded sounds stay as they were).
// `name` is what the trace shows. 0 when the source is null or its converter cannot be made.
KivHandle SoundCreate(std::unique_ptr<SoundSource> source, int32_t category, const char* name);
// Plays the sound once from source frame `frame` on (0: from the start).
void SoundPlayAt(KivHandle sound, uint64_t frame);

}  // namespace kiv
