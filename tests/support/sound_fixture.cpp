/*
 * Builds WAV and Ogg Vorbis files in memory from given samples. WavBytes lays out the RIFF chunks
 * by hand, low byte first, and its spec can ask for unusual layouts; OggBytes runs libvorbis and
 * collects the pages. Both take interleaved samples with full scale at 1, WavBytes as doubles and
 * OggBytes as floats, so the result of Sine can go straight to OggBytes.
 */
#include "support/sound_fixture.h"

#include <vorbis/vorbisenc.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace testsupport {

namespace {

void Put16(std::vector<uint8_t>& out, uint32_t v) {
    out.push_back(uint8_t(v));
    out.push_back(uint8_t(v >> 8));
}
void Put32(std::vector<uint8_t>& out, uint32_t v) {
    Put16(out, v & 0xFFFF);
    Put16(out, v >> 16);
}
void PutTag(std::vector<uint8_t>& out, const char* tag) {
    for (int i = 0; i < 4; ++i) out.push_back(uint8_t(tag[i]));
}

// Format 3 is floating point, where each width other than 32 bits is written as a 64-bit double,
// low word first. Other formats are written as integers.
void PutSample(std::vector<uint8_t>& out, const WavSpec& spec, double v) {
    if (spec.format == 3) {
        if (spec.bits == 32) {
            float f = float(v);
            uint32_t u;
            std::memcpy(&u, &f, 4);
            Put32(out, u);
        } else {
            uint64_t u;
            std::memcpy(&u, &v, 8);
            Put32(out, uint32_t(u));
            Put32(out, uint32_t(u >> 32));
        }
        return;
    }
    switch (spec.bits) {
        // 8-bit samples are unsigned around 128: 0 gives 128, 0.5 gives 192 and -1 gives 0. The
        // value must stay below 0.996 to fit the byte.
        case 8: out.push_back(uint8_t(std::lround(v * 128) + 128)); break;
        // Negative values keep their two's complement low bits: -0.5 rounds to -16384 and is
        // stored as 0xC000.
        case 16: Put16(out, uint32_t(int32_t(std::lround(v * 32767)))); break;
        case 24: {
            uint32_t u = uint32_t(int32_t(std::lround(v * 8388607)));
            out.push_back(uint8_t(u));
            out.push_back(uint8_t(u >> 8));
            out.push_back(uint8_t(u >> 16));
            break;
        }
        default: Put32(out, uint32_t(int32_t(std::llround(v * 2147483647.0)))); break;
    }
}

}  // namespace

std::vector<uint8_t> WavBytes(const WavSpec& spec, const std::vector<double>& samples) {
    const uint32_t blockAlign = spec.channels * (spec.bits / 8);
    std::vector<uint8_t> fmt;
    // In the extensible form this tag is 0xFFFE and the real format moves into the sub-format
    // below.
    Put16(fmt, spec.extensible ? 0xFFFE : spec.format);
    Put16(fmt, spec.channels);
    Put32(fmt, spec.rate);
    Put32(fmt, spec.rate * blockAlign);
    Put16(fmt, blockAlign);
    Put16(fmt, spec.bits);
    if (spec.extensible) {
        // The size of what follows in the chunk: 2 bytes of valid bits, 4 of speaker mask and 16
        // of GUID.
        Put16(fmt, 22);
        Put16(fmt, spec.bits);
        // The speaker mask: front left and right for stereo, front centre for other channel
        // counts.
        Put32(fmt, spec.channels == 2 ? 3 : 4);
        Put16(fmt, spec.format);  // sub-format GUID: the format, then the fixed tail
        static const uint8_t kTail[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                          0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
        fmt.insert(fmt.end(), kTail, kTail + 14);
    }
    std::vector<uint8_t> data;
    for (double v : samples) PutSample(data, spec, v);
    // A non-zero claimFrames makes the header state a length that need not match the data: 100
    // frames of 16-bit stereo claim 400 bytes, however many follow.
    const uint32_t claim = spec.claimFrames ? spec.claimFrames * blockAlign : uint32_t(data.size());

    std::vector<uint8_t> body;
    PutTag(body, "WAVE");
    auto chunk = [&](const char* tag, const std::vector<uint8_t>& bytes, uint32_t size) {
        PutTag(body, tag);
        Put32(body, size);
        body.insert(body.end(), bytes.begin(), bytes.end());
        // Chunks start at even offsets, so an odd one gets a pad byte that its size does not
        // count. The 3-byte LIST chunk below takes this path.
        if (bytes.size() & 1) body.push_back(0);
    };
    if (spec.oddChunk) chunk("LIST", {'a', 'b', 'c'}, 3);
    if (spec.dataFirst) chunk("data", data, claim);
    chunk("fmt ", fmt, uint32_t(fmt.size()));
    if (!spec.dataFirst) chunk("data", data, claim);
    std::vector<uint8_t> out;
    PutTag(out, "RIFF");
    // Counts the bytes really present from "WAVE" on, whatever the data chunk claims.
    Put32(out, uint32_t(body.size()));
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

std::vector<uint8_t> WavConstant(uint32_t rate, uint16_t channels, uint32_t frames, double value) {
    WavSpec spec;
    spec.rate = rate;
    spec.channels = channels;
    return WavBytes(spec, std::vector<double>(size_t(frames) * channels, value));
}

std::vector<float> Sine(int channels, long rate, uint32_t frames, double hz, double amplitude) {
    std::vector<float> out;
    for (uint32_t i = 0; i < frames; ++i)
        for (int c = 0; c < channels; ++c)
            out.push_back(float(amplitude * std::sin(2 * M_PI * hz * i / double(rate))));
    return out;
}

// The result is empty when the encoder refuses the channel count or rate. `samples` should hold
// whole frames; a partial one at the end is left out.
std::vector<uint8_t> OggBytes(int channels, long rate, const std::vector<float>& samples) {
    std::vector<uint8_t> out;
    vorbis_info vi;
    vorbis_info_init(&vi);
    if (vorbis_encode_init_vbr(&vi, channels, rate, 0.5f) != 0) return out;
    vorbis_comment vc;
    vorbis_comment_init(&vc);
    vorbis_dsp_state vd;
    vorbis_analysis_init(&vd, &vi);
    vorbis_block vb;
    vorbis_block_init(&vd, &vb);
    ogg_stream_state os;
    ogg_stream_init(&os, 1);
    ogg_page og;
    auto page = [&]() {
        out.insert(out.end(), og.header, og.header + og.header_len);
        out.insert(out.end(), og.body, og.body + og.body_len);
    };
    ogg_packet header, comment, code;
    // The three Vorbis headers must come first, in this order. The flush closes their last page
    // early, so that the sound starts on a page of its own.
    vorbis_analysis_headerout(&vd, &vc, &header, &comment, &code);
    ogg_stream_packetin(&os, &header);
    ogg_stream_packetin(&os, &comment);
    ogg_stream_packetin(&os, &code);
    while (ogg_stream_flush(&os, &og)) page();

    // Takes out each block the encoder has ready. Pages are written only as they fill up; the
    // flush at the end writes the remainder.
    auto drain = [&]() {
        while (vorbis_analysis_blockout(&vd, &vb) == 1) {
            vorbis_analysis(&vb, nullptr);
            vorbis_bitrate_addblock(&vb);
            ogg_packet op;
            while (vorbis_bitrate_flushpacket(&vd, &op)) {
                ogg_stream_packetin(&os, &op);
                while (ogg_stream_pageout(&os, &og)) page();
            }
        }
    };
    const size_t frames = samples.size() / size_t(channels);
    // Feeds at most 1024 frames at a time and splits them into one buffer per channel: 2500 frames
    // go in as 1024, 1024 and 452.
    for (size_t at = 0; at < frames; at += 1024) {
        const int n = int(std::min<size_t>(1024, frames - at));
        float** buffer = vorbis_analysis_buffer(&vd, n);
        for (int i = 0; i < n; ++i)
            for (int c = 0; c < channels; ++c) buffer[c][i] = samples[(at + size_t(i)) * size_t(channels) + size_t(c)];
        vorbis_analysis_wrote(&vd, n);
        drain();
    }
    // Zero samples mark the end of the stream. The encoder then releases the blocks it held back,
    // so one more drain is needed.
    vorbis_analysis_wrote(&vd, 0);
    drain();
    while (ogg_stream_flush(&os, &og)) page();
    // Cleared in reverse order of set-up: the block refers to the encoder state, and that state to
    // `vi`, which therefore goes last.
    ogg_stream_clear(&os);
    vorbis_block_clear(&vb);
    vorbis_dsp_clear(&vd);
    vorbis_comment_clear(&vc);
    vorbis_info_clear(&vi);
    return out;
}

}  // namespace testsupport
