// The WAV reader: RIFF chunks walked with every size checked against the file, PCM of 8 to 32
// bits and float of 32 or 64 bits, mono or stereo, any rate, the extensible format, chunks of odd
// size (padded to even). A data chunk that the file cuts short plays what is there.
#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/host/host.h"
#include "platform/kiv/kiv_sound_internal.h"

namespace kiv {

namespace {

constexpr uint16_t kFormatPcm = 1;
constexpr uint16_t kFormatFloat = 3;
constexpr uint16_t kFormatExtensible = 0xFFFE;
constexpr uint32_t kMaxRate = 768000;
constexpr uint32_t kChunkFrames = 4096;

uint16_t Le16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
// Each byte is widened before its shift: as a plain int, a top byte of 0x80 or more would be
// shifted into the sign bit.
uint32_t Le32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

bool Fail(std::string* error, const char* reason) {
    if (error) *error = reason;
    return false;
}

}  // namespace

// Offsets count from the start of the WAV data, not of the file that holds it. The result is
// gathered in a local and copied out at the end, so *format is unchanged on failure.
bool WavParse(const ByteSource& read, uint64_t fileSize, WavFormat* format, std::string* error) {
    uint8_t head[12];
    if (fileSize < 12 || !read(0, head, 12) || std::memcmp(head, "RIFF", 4) != 0 ||
        std::memcmp(head + 8, "WAVE", 4) != 0)
        return Fail(error, "not a RIFF WAVE file");
    // The RIFF size is not trusted: the chunks run to the end of the file.
    bool haveFormat = false, haveData = false;
    uint16_t tag = 0;
    uint64_t dataSize = 0;
    WavFormat f;
    // The chunks may come in either order, and of each kind the first counts. The condition keeps
    // `available` from going below zero, and `at` grows by at least 8 a turn, so chunks of size 0
    // can't hold the loop.
    for (uint64_t at = 12; at + 8 <= fileSize;) {
        uint8_t chunk[8];
        // Not a failure in itself: what was found before it may be enough, as the checks after the
        // loop decide.
        if (!read(at, chunk, 8)) break;
        const uint64_t size = Le32(chunk + 4);
        const uint64_t body = at + 8;
        const uint64_t available = fileSize - body;
        if (std::memcmp(chunk, "fmt ", 4) == 0 && !haveFormat) {
            uint8_t fmt[40] = {};
            if (size < 16 || available < 16) return Fail(error, "format chunk cut short");
            // Takes at most the 40 bytes of the extensible layout; a plain chunk of 16 or 18 bytes
            // is read as it is.
            const size_t want = size_t(std::min<uint64_t>({size, available, sizeof fmt}));
            if (!read(body, fmt, want)) return Fail(error, "format chunk cut short");
            tag = Le16(fmt);
            f.channels = Le16(fmt + 2);
            f.rate = Le32(fmt + 4);
            f.blockAlign = Le16(fmt + 12);
            f.bits = Le16(fmt + 14);
            if (tag == kFormatExtensible) {
                if (want < 40) return Fail(error, "extensible format chunk cut short");
                tag = Le16(fmt + 24);  // the first two bytes of the sub-format GUID
            }
            haveFormat = true;
        } else if (std::memcmp(chunk, "data", 4) == 0 && !haveData) {
            f.dataOffset = body;
            // A chunk that claims 1000 bytes with 600 left in the file counts as 600.
            dataSize = std::min(size, available);
            haveData = true;
        }
        // The padding byte is not part of the size: a body of 5 bytes puts the next chunk 6 after
        // its start.
        at = body + size + (size & 1);
    }
    if (!haveFormat) return Fail(error, "no format chunk");
    if (!haveData) return Fail(error, "no data chunk");
    if (tag == kFormatPcm) {
        if (f.bits != 8 && f.bits != 16 && f.bits != 24 && f.bits != 32)
            return Fail(error, "unsupported PCM sample size");
    } else if (tag == kFormatFloat) {
        if (f.bits != 32 && f.bits != 64) return Fail(error, "unsupported float sample size");
        f.isFloat = true;
    } else {
        return Fail(error, "unsupported sample format");
    }
    if (f.channels != 1 && f.channels != 2) return Fail(error, "only mono and stereo play");
    if (f.rate == 0 || f.rate > kMaxRate) return Fail(error, "sample rate out of range");
    // Samples must be packed without padding, as WavConvert steps by bits / 8: 24-bit stereo needs
    // 6. Since channels and bits have passed their checks, this also rules out a division by zero
    // below.
    if (f.blockAlign != f.channels * (f.bits / 8)) return Fail(error, "bad block size");
    // Rounds down: 603 bytes at 4 a frame give 150 frames, and the last 3 bytes are never played.
    f.frames = dataSize / f.blockAlign;
    if (f.frames == 0) return Fail(error, "no samples");
    *format = f;
    return true;
}

// Relies on a format that WavParse accepted; `in` must hold frames x blockAlign bytes, and `out`
// needs room for frames x channels floats.
void WavConvert(const WavFormat& f, const uint8_t* in, uint32_t frames, float* out) {
    const size_t samples = size_t(frames) * f.channels;
    const uint8_t* p = in;
    for (size_t i = 0; i < samples; ++i) {
        float v = 0;
        if (f.isFloat) {
            if (f.bits == 32) {
                uint32_t u = Le32(p);
                float x;
                std::memcpy(&x, &u, 4);
                v = x;
            } else {
                uint64_t u = uint64_t(Le32(p)) | uint64_t(Le32(p + 4)) << 32;
                double x;
                std::memcpy(&x, &u, 8);
                v = float(x);
            }
            // Written as a negation so that NaN, which fails every comparison, lands here too.
            if (!(v >= -1.0f)) v = v != v ? 0.0f : -1.0f;  // NaN is silence
            if (v > 1.0f) v = 1.0f;
        } else {
            switch (f.bits) {
                // 8-bit samples are unsigned with silence at 128: 0 gives -1, 255 gives about
                // 0.992. The wider sizes are signed.
                case 8: v = float(int(p[0]) - 128) / 128.0f; break;
                case 16: v = float(int16_t(Le16(p))) / 32768.0f; break;
                // The three bytes go to the top of a 32-bit word, and the shift back down by 8
                // spreads the sign: FF FF FF becomes FFFFFF00, then -1.
                case 24: v = float(int32_t(uint32_t(p[0]) << 8 | uint32_t(p[1]) << 16 |
                                           uint32_t(p[2]) << 24) >> 8) / 8388608.0f; break;
                default: v = float(double(int32_t(Le32(p))) / 2147483648.0); break;
            }
        }
        out[i] = v;
        p += f.bits / 8;
    }
}

namespace {

// Plays the samples that WavParse located: each Read fetches raw bytes in pieces of up to 4096
// frames into raw_ and converts them straight into the caller's buffer. It owns the file from
// construction on.
class WavSource : public SoundSource {
  public:
    WavSource(HostFile* file, uint64_t base, const WavFormat& format)
        : file_(file), base_(base), format_(format), raw_(size_t(kChunkFrames) * format.blockAlign) {
        channels = format.channels;
        rate = format.rate;
        frames = format.frames;
    }
    ~WavSource() override { HostFileClose(file_); }

    uint32_t Read(float* out, uint32_t want) override {
        uint32_t done = 0;
        while (done < want && position_ < frames) {
            uint32_t n = uint32_t(std::min<uint64_t>({want - done, kChunkFrames, frames - position_}));
            // Frame 100 of 16-bit stereo with its data at 44 lies at base + 44 + 400.
            uint64_t at = base_ + format_.dataOffset + position_ * format_.blockAlign;
            uint32_t bytes = n * format_.blockAlign, got = 0;
            // A piece that comes short is dropped whole and position_ stays before it, so the next
            // Read tries the same frames again.
            if (HostFileSeek(file_, int64_t(at), 0) < 0 ||
                !HostFileRead(file_, raw_.data(), bytes, &got) || got != bytes)
                break;
            WavConvert(format_, raw_.data(), n, out + size_t(done) * channels);
            done += n;
            position_ += n;
        }
        return done;
    }
    // Moves the frame counter only, since Read seeks the file itself. The end is allowed, and
    // reads from there give 0.
    bool Seek(uint64_t frame) override {
        if (frame > frames) return false;
        position_ = frame;
        return true;
    }

  private:
    HostFile* file_;
    uint64_t base_;
    WavFormat format_;
    std::vector<uint8_t> raw_;
    uint64_t position_ = 0;
};

}  // namespace

std::unique_ptr<SoundSource> SoundSourceOpenWav(HostFile* file, const KivFileInfo& info,
                                                std::string* error) {
    const uint64_t base = info.dwOffset;
    // Shifts the parser's offsets by the start of the data in the file, and treats a short read as
    // a failure, as ByteSource demands.
    ByteSource read = [file, base](uint64_t offset, void* out, size_t size) {
        uint32_t got = 0;
        return HostFileSeek(file, int64_t(base + offset), 0) >= 0 &&
               HostFileRead(file, out, uint32_t(size), &got) && got == size;
    };
    WavFormat format;
    if (!WavParse(read, info.dwSize, &format, error)) {
        // No WavSource exists yet to own the file, so it is closed here.
        HostFileClose(file);
        return nullptr;
    }
    return std::make_unique<WavSource>(file, base, format);
}

}  // namespace kiv
