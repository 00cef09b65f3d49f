/*
 * Encodes a short movie through FFmpeg's libraries and works out from a pixel which of its frames
 * is shown. WriteGreyMovie sends one picture at a time, writes the packets that come out, then
 * lets Tone catch up to the same moment, with both streams sharing one muxer and one packet. Once
 * the muxer exists, failures collect in `ok` instead of returning, so the clean-up at the end is
 * reached. GreyFrame repeats the grey formula of the writer, and the two must change together.
 */
#include "support/movie_writer.h"

#include <cmath>
#include <cstdlib>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

namespace testsupport {

namespace {

// The sound track's encoder: a sine of `hz` for `seconds`.
struct Tone {
    // Null until Open() gets as far as the encoder, which is how WriteGreyMovie tells that there
    // is no sound.
    AVCodecContext* c = nullptr;
    AVStream* stream = nullptr;
    AVFrame* frame = nullptr;
    // Both count samples per channel. `next` doubles as the timestamp, because the time base is
    // one sample.
    int64_t next = 0, total = 0;
    int hz = 0;

    // Must run before the file header is written, since it adds a stream. The muxer owns that
    // stream; the context and the frame belong to this struct.
    bool Open(AVFormatContext* format, int toneHz, double seconds) {
        const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_MP2);
        if (!codec) return false;
        hz = toneHz;
        stream = avformat_new_stream(format, nullptr);
        c = avcodec_alloc_context3(codec);
        c->sample_rate = 44100;
        c->sample_fmt = AV_SAMPLE_FMT_S16;
        c->bit_rate = 192000;
        av_channel_layout_default(&c->ch_layout, 2);
        c->time_base = AVRational{1, c->sample_rate};
        if (avcodec_open2(c, codec, nullptr) < 0 ||
            avcodec_parameters_from_context(stream->codecpar, c) < 0)
            return false;
        stream->time_base = c->time_base;
        frame = av_frame_alloc();
        frame->format = c->sample_fmt;
        // The encoder sets its frame size when it is opened, so the frame can only be laid out
        // afterwards. For MP2 it is 1152 samples.
        frame->nb_samples = c->frame_size;
        frame->sample_rate = c->sample_rate;
        av_channel_layout_copy(&frame->ch_layout, &c->ch_layout);
        total = int64_t(seconds * c->sample_rate);
        return av_frame_get_buffer(frame, 0) >= 0;
    }
    // The next frame of samples, or false once the tone is all sent.
    bool Send() {
        if (next >= total) return false;
        // The encoder may still hold a reference to the last buffer; this gives the frame one of
        // its own before it is overwritten.
        av_frame_make_writable(frame);
        int16_t* samples = reinterpret_cast<int16_t*>(frame->data[0]);
        for (int i = 0; i < frame->nb_samples; ++i) {
            const double t = double(next + i) / c->sample_rate;
            // The last frame is filled up with silence: one second is 44100 samples, sent as 39
            // frames of 1152, the final 828 samples being zero.
            const int16_t v = next + i < total ? int16_t(16384 * std::sin(2 * M_PI * hz * t)) : 0;
            samples[2 * i] = samples[2 * i + 1] = v;
        }
        frame->pts = next;
        next += frame->nb_samples;
        return avcodec_send_frame(c, frame) >= 0;
    }
    ~Tone() {
        av_frame_free(&frame);
        avcodec_free_context(&c);
    }
};

}  // namespace

bool WriteGreyMovie(const std::string& path, int width, int height, int frames, int toneHz) {
    const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_MPEG1VIDEO);
    if (!codec) return false;
    AVFormatContext* format = nullptr;
    if (avformat_alloc_output_context2(&format, nullptr, "mpeg", path.c_str()) < 0) return false;
    AVStream* stream = avformat_new_stream(format, nullptr);
    AVCodecContext* c = avcodec_alloc_context3(codec);
    c->width = width, c->height = height;
    c->time_base = AVRational{1, 25};
    c->framerate = AVRational{25, 1};
    c->pix_fmt = AV_PIX_FMT_YUV420P;
    c->gop_size = 4;
    c->max_b_frames = 0;
    c->bit_rate = 400000;
    bool ok = avcodec_open2(c, codec, nullptr) >= 0 &&
              avcodec_parameters_from_context(stream->codecpar, c) >= 0;
    stream->time_base = c->time_base;
    Tone tone;
    if (toneHz > 0) ok = ok && tone.Open(format, toneHz, frames / 25.0);
    ok = ok && avio_open(&format->pb, path.c_str(), AVIO_FLAG_WRITE) >= 0 &&
         avformat_write_header(format, nullptr) >= 0;
    AVFrame* frame = av_frame_alloc();
    AVPacket* packet = av_packet_alloc();
    frame->format = c->pix_fmt, frame->width = width, frame->height = height;
    ok = ok && av_frame_get_buffer(frame, 0) >= 0;
    // Timestamps go from the encoder's time base to the stream's, which the muxer may change when
    // it writes the header. The interleaved write takes over the packet's data and leaves it blank
    // for the next receive.
    auto drainOne = [&](AVCodecContext* from, AVStream* to) {
        while (avcodec_receive_packet(from, packet) == 0) {
            av_packet_rescale_ts(packet, from->time_base, to->time_base);
            packet->stream_index = to->index;
            av_interleaved_write_frame(format, packet);
        }
    };
    // The sound runs as far as the picture has come, so the two interleave.
    auto drain = [&] {
        drainOne(c, stream);
        if (!tone.c) return;
        // After 5 pictures this is 8820 samples, so the tone goes on until its eighth frame, at
        // 9216.
        const int64_t upTo = int64_t(double(c->frame_number) / 25.0 * tone.c->sample_rate);
        while (tone.next < upTo && tone.Send()) drainOne(tone.c, tone.stream);
    };
    for (int i = 0; ok && i < frames; ++i) {
        av_frame_make_writable(frame);
        // Rows are addressed through linesize, which can be wider than the picture. Frame 10 is
        // grey 216; the byte wraps from frame 12 on, where 256 becomes 0.
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) frame->data[0][y * frame->linesize[0] + x] = uint8_t(16 + 20 * i);
        // The colour planes are half size each way, and 128 in both means no colour.
        for (int p = 1; p < 3; ++p)
            for (int y = 0; y < height / 2; ++y)
                for (int x = 0; x < width / 2; ++x) frame->data[p][y * frame->linesize[p] + x] = 128;
        frame->pts = i;
        ok = avcodec_send_frame(c, frame) >= 0;
        drain();
    }
    // A null frame tells the encoder that the input is over, so that the drain gets the packets it
    // still holds.
    avcodec_send_frame(c, nullptr);
    drain();
    if (tone.c) {
        while (tone.Send()) drainOne(tone.c, tone.stream);
        avcodec_send_frame(tone.c, nullptr);
        drainOne(tone.c, tone.stream);
    }
    if (ok) av_write_trailer(format);
    av_packet_free(&packet);
    av_frame_free(&frame);
    avcodec_free_context(&c);
    if (format->pb) avio_closep(&format->pb);
    avformat_free_context(format);
    return ok;
}

// Neighbouring frames are about 23 apart after stretching, and only a distance of 11 or less is
// accepted. Frame 3 is written as 76 and expected as 70, so a grey of 72 gives 3.
int GreyFrame(uint32_t argb, int frames) {
    const int grey = int((argb >> 8) & 0xFF);  // green carries the luminance of a grey
    // Video levels 16..235 are stretched to 0..255 on the way out.
    int best = -1, bestDistance = 12;
    for (int i = 0; i < frames; ++i) {
        const int expected = int((16 + 20 * i - 16) * 255.0 / 219.0 + 0.5);
        const int distance = std::abs(expected - grey);
        if (distance < bestDistance) best = i, bestDistance = distance;
    }
    return best;
}

}  // namespace testsupport
