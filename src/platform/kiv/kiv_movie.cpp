// Movie sprites and the full-screen movie, decoded with libavformat / libavcodec and turned
// into sprite pixels with libswscale. A movie's frames are counted from the start of its pass:
// frame i of a pass that began at time T shows from T + i x (1000 / frame rate) ms on, so what is
// on screen depends on KIV's clock alone.
#include <algorithm>
#include <climits>
#include <cmath>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/log.h>
#include <libswscale/swscale.h>
}

#include "platform/host/host.h"
#include "platform/kiv/kiv.h"
#include "platform/kiv/kiv_internal.h"
#include "platform/kiv/kiv_sound_internal.h"

namespace {

// The largest picture a movie may have: the sprite limit.
constexpr int64_t kMaxPixels = int64_t(16384) * 4096;

// One open movie file, read through KIV's file access (folders and archives alike).
class MovieDecoder {
  public:
    ~MovieDecoder() { Close(); }

    // Opens the file's best stream of `type`: the picture, or (for a sound track) the sound.
    bool Open(const char* name, AVMediaType type, bool* missing, std::string* error) {
        KivFileInfo info = {};
        file_ = KivFileCreate(name, &info);
        if (!file_) {
            *missing = true;
            return false;
        }
        base_ = info.dwOffset;
        size_ = info.dwSize;
        constexpr int kBuffer = 1 << 16;
        uint8_t* buffer = static_cast<uint8_t*>(av_malloc(kBuffer));
        io_ = buffer ? avio_alloc_context(buffer, kBuffer, 0, this, Read, nullptr, Seek) : nullptr;
        if (!io_) {
            av_free(buffer);
            return Fail(error, "out of memory");
        }
        format_ = avformat_alloc_context();
        if (!format_) return Fail(error, "out of memory");
        format_->pb = io_;
        format_->flags |= AVFMT_FLAG_CUSTOM_IO;
        if (avformat_open_input(&format_, nullptr, nullptr, nullptr) < 0) {
            format_ = nullptr;  // freed by the failed open
            return Fail(error, "not a movie");
        }
        if (avformat_find_stream_info(format_, nullptr) < 0) return Fail(error, "no streams");
        const AVCodec* codec = nullptr;
        const int video = av_find_best_stream(format_, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
        stream_ = av_find_best_stream(format_, type, -1, type == AVMEDIA_TYPE_AUDIO ? video : -1,
                                      &codec, 0);
        if (stream_ < 0 || !codec) return Fail(error, "no video stream that can be decoded");
        AVStream* stream = format_->streams[stream_];
        codec_ = avcodec_alloc_context3(codec);
        if (!codec_ || avcodec_parameters_to_context(codec_, stream->codecpar) < 0 ||
            avcodec_open2(codec_, codec, nullptr) < 0) {
            return Fail(error, "the video cannot be decoded");
        }
        frame_ = av_frame_alloc();
        packet_ = av_packet_alloc();
        if (!frame_ || !packet_) return Fail(error, "out of memory");
        if (type == AVMEDIA_TYPE_AUDIO) return OpenSound(video, error);
        width_ = codec_->width, height_ = codec_->height;
        if (width_ <= 0 || height_ <= 0 || int64_t(width_) * height_ > kMaxPixels)
            return Fail(error, "bad picture size");
        AVRational rate = av_guess_frame_rate(format_, stream, nullptr);
        double fps = rate.num > 0 && rate.den > 0 ? av_q2d(rate) : 0.0;
        frameMs_ = fps >= 1.0 && fps <= 240.0 ? 1000.0 / fps : 1000.0 / 30.0;
        return true;
    }

    int Width() const { return width_; }
    int Height() const { return height_; }
    double FrameMs() const { return frameMs_; }

    // Decodes the next frame into `pixels` (rows `pitch` pixels apart). False at the end of the
    // movie or on a decoding error.
    bool Next(uint32_t* pixels, int32_t pitch) {
        if (!Receive()) return false;
        Convert(pixels, pitch);
        av_frame_unref(frame_);
        return true;
    }

    bool Rewind() {
        drained_ = false;
        avcodec_flush_buffers(codec_);
        if (avformat_seek_file(format_, -1, INT64_MIN, 0, 0, 0) >= 0) return true;
        if (av_seek_frame(format_, stream_, 0, AVSEEK_FLAG_BYTE | AVSEEK_FLAG_BACKWARD) >= 0)
            return true;
        return avio_seek(io_, 0, SEEK_SET) >= 0 && (avformat_flush(format_), true);
    }

    // The sound track: channels (1 or 2; a wider track gives its first two) and rate; its
    // sample frames count from where the picture starts.
    uint32_t SoundChannels() const { return channels_; }
    uint32_t SoundRate() const { return uint32_t(codec_->sample_rate); }

    // The next `frames` sample frames as floats (interleaved); fewer only at the end. A gap in
    // the track's timestamps is silence, what lies before the position is dropped.
    uint32_t ReadSound(float* out, uint32_t frames) {
        uint32_t done = 0;
        while (done < frames) {
            if (pendingAt_ < pending_.size()) {
                const uint32_t n = uint32_t(
                    std::min<size_t>(frames - done, (pending_.size() - pendingAt_) / channels_));
                std::copy_n(pending_.begin() + long(pendingAt_), size_t(n) * channels_,
                            out + size_t(done) * channels_);
                pendingAt_ += size_t(n) * channels_;
                done += n;
                soundPos_ += n;
                continue;
            }
            if (!Receive()) break;
            DecodeSound();
            av_frame_unref(frame_);
        }
        return done;
    }

    bool SeekSound(uint64_t frame) {
        pending_.clear();
        pendingAt_ = 0;
        drained_ = false;
        avcodec_flush_buffers(codec_);
        soundPos_ = frame;
        const AVRational rate = {1, codec_->sample_rate};
        const int64_t ts = origin_ + av_rescale_q(int64_t(frame), rate, TimeBase());
        if (av_seek_frame(format_, stream_, ts, AVSEEK_FLAG_BACKWARD) >= 0) return true;
        return Rewind();
    }

  private:
    AVRational TimeBase() const { return format_->streams[stream_]->time_base; }

    bool OpenSound(int video, std::string* error) {
        channels_ = uint32_t(std::min(codec_->ch_layout.nb_channels, 2));
        if (channels_ == 0 || codec_->sample_rate <= 0 || codec_->sample_rate > 768000)
            return Fail(error, "bad sound format");
        AVStream* stream = format_->streams[stream_];
        // Sound frame 0 is where the picture starts.
        origin_ = stream->start_time != AV_NOPTS_VALUE ? stream->start_time : 0;
        if (video >= 0 && format_->streams[video]->start_time != AV_NOPTS_VALUE)
            origin_ = av_rescale_q(format_->streams[video]->start_time,
                                   format_->streams[video]->time_base, TimeBase());
        return true;
    }

    // The next decoded frame of the stream into frame_. False at the end or on an error.
    bool Receive() {
        for (;;) {
            int got = avcodec_receive_frame(codec_, frame_);
            if (got == 0) return true;
            if (got != AVERROR(EAGAIN)) return false;  // drained, or an error
            if (drained_) return false;
            int read = av_read_frame(format_, packet_);
            if (read < 0) {
                drained_ = true;
                avcodec_send_packet(codec_, nullptr);
                continue;
            }
            if (packet_->stream_index == stream_) avcodec_send_packet(codec_, packet_);
            av_packet_unref(packet_);
        }
    }

    // Sample `i` of channel `c` of frame_ as a float.
    float Sample(int c, int i) const {
        const AVSampleFormat format = AVSampleFormat(frame_->format);
        const bool planar = av_sample_fmt_is_planar(format) != 0;
        const int all = frame_->ch_layout.nb_channels;
        const uint8_t* plane = frame_->extended_data[planar ? c : 0];
        const int at = planar ? i : i * all + c;
        switch (av_get_packed_sample_fmt(format)) {
            case AV_SAMPLE_FMT_U8: return (float(plane[at]) - 128.0f) / 128.0f;
            case AV_SAMPLE_FMT_S16:
                return float(reinterpret_cast<const int16_t*>(plane)[at]) / 32768.0f;
            case AV_SAMPLE_FMT_S32:
                return float(double(reinterpret_cast<const int32_t*>(plane)[at]) / 2147483648.0);
            case AV_SAMPLE_FMT_FLT: return reinterpret_cast<const float*>(plane)[at];
            case AV_SAMPLE_FMT_DBL: return float(reinterpret_cast<const double*>(plane)[at]);
            default: return 0.0f;
        }
    }

    // Appends frame_'s samples that lie at or after the position, after silence for a gap.
    void DecodeSound() {
        const int count = frame_->nb_samples;
        if (count <= 0 || frame_->ch_layout.nb_channels < int(channels_)) return;
        pending_.erase(pending_.begin(), pending_.begin() + long(pendingAt_));
        pendingAt_ = 0;
        int64_t at = int64_t(soundPos_);
        const int64_t pts = frame_->best_effort_timestamp;
        if (pts != AV_NOPTS_VALUE)
            at = av_rescale_q(pts - origin_, TimeBase(), AVRational{1, codec_->sample_rate});
        int first = 0;
        if (at < int64_t(soundPos_)) first = int(std::min<int64_t>(count, int64_t(soundPos_) - at));
        // A gap of up to a second is filled; a longer jump is taken as it comes.
        const int64_t gap = at - int64_t(soundPos_);
        if (gap > 0 && gap <= codec_->sample_rate)
            pending_.insert(pending_.end(), size_t(gap) * channels_, 0.0f);
        for (int i = first; i < count; ++i)
            for (uint32_t c = 0; c < channels_; ++c) pending_.push_back(Sample(int(c), i));
    }

    bool Fail(std::string* error, const char* text) {
        *error = text;
        Close();
        return false;
    }

    void Close() {
        sws_freeContext(scale_), scale_ = nullptr;
        av_packet_free(&packet_);
        av_frame_free(&frame_);
        avcodec_free_context(&codec_);
        if (format_) avformat_close_input(&format_);
        if (io_) av_freep(&io_->buffer);
        avio_context_free(&io_);
        if (file_) HostFileClose(file_), file_ = nullptr;
    }

    void Convert(uint32_t* pixels, int32_t pitch) {
        scale_ = sws_getCachedContext(scale_, frame_->width, frame_->height,
                                      AVPixelFormat(frame_->format), width_, height_,
                                      AV_PIX_FMT_BGRA, SWS_BILINEAR, nullptr, nullptr, nullptr);
        if (!scale_ || !pixels) return;
        uint8_t* planes[4] = {reinterpret_cast<uint8_t*>(pixels), nullptr, nullptr, nullptr};
        int strides[4] = {pitch * 4, 0, 0, 0};
        // A source without alpha comes out opaque: the converter fills the alpha bytes.
        sws_scale(scale_, frame_->data, frame_->linesize, 0, frame_->height, planes, strides);
    }

    static int Read(void* opaque, uint8_t* buffer, int size) {
        MovieDecoder* d = static_cast<MovieDecoder*>(opaque);
        int64_t left = d->size_ - d->pos_;
        if (left <= 0) return AVERROR_EOF;
        uint32_t want = uint32_t(std::min<int64_t>(left, size)), got = 0;
        if (HostFileSeek(d->file_, d->base_ + d->pos_, 0) < 0 ||
            !HostFileRead(d->file_, buffer, want, &got) || got == 0) {
            return AVERROR_EOF;
        }
        d->pos_ += got;
        return int(got);
    }

    static int64_t Seek(void* opaque, int64_t offset, int whence) {
        MovieDecoder* d = static_cast<MovieDecoder*>(opaque);
        if (whence & AVSEEK_SIZE) return d->size_;
        int64_t to = -1;
        switch (whence & ~AVSEEK_FORCE) {
            case SEEK_SET: to = offset; break;
            case SEEK_CUR: to = d->pos_ + offset; break;
            case SEEK_END: to = d->size_ + offset; break;
        }
        if (to < 0 || to > d->size_) return -1;
        d->pos_ = to;
        return to;
    }

    HostFile* file_ = nullptr;
    int64_t base_ = 0, size_ = 0, pos_ = 0;
    AVIOContext* io_ = nullptr;
    AVFormatContext* format_ = nullptr;
    AVCodecContext* codec_ = nullptr;
    SwsContext* scale_ = nullptr;
    AVFrame* frame_ = nullptr;
    AVPacket* packet_ = nullptr;
    int stream_ = -1;
    int width_ = 0, height_ = 0;
    double frameMs_ = 1000.0 / 30.0;
    bool drained_ = false;
    uint32_t channels_ = 0;
    int64_t origin_ = 0;  // the track's timestamp of sound frame 0
    uint64_t soundPos_ = 0;
    std::vector<float> pending_;  // decoded, not yet read
    size_t pendingAt_ = 0;
};

// A movie's sound track as a mixer source, on its own opening of the file (the mixer reads it
// from its own thread, at its own pace).
class MovieSoundSource final : public kiv::SoundSource {
  public:
    explicit MovieSoundSource(std::unique_ptr<MovieDecoder> decoder)
        : decoder_(std::move(decoder)) {
        channels = decoder_->SoundChannels();
        rate = decoder_->SoundRate();
        // A movie file's durations are estimates: the track ends where its packets do.
        frames = uint64_t(1) << 40;
        lengthKnown = false;
    }
    uint32_t Read(float* out, uint32_t count) override { return decoder_->ReadSound(out, count); }
    bool Seek(uint64_t frame) override { return decoder_->SeekSound(frame); }

  private:
    std::unique_ptr<MovieDecoder> decoder_;
};

// The sound of a movie sprite: a mixer sound of category 0, released with the sprite.
class MovieSound {
  public:
    MovieSound() = default;
    explicit MovieSound(KivHandle sound) : sound_(sound) {}
    MovieSound(MovieSound&& other) noexcept : sound_(other.sound_) { other.sound_ = 0; }
    MovieSound& operator=(MovieSound&& other) noexcept {
        std::swap(sound_, other.sound_);
        return *this;
    }
    ~MovieSound() {
        if (sound_) KivSoundRelease(sound_);
    }
    KivHandle get() const { return sound_; }

  private:
    KivHandle sound_ = 0;
};

struct MovieSprite {
    std::unique_ptr<MovieDecoder> decoder;
    MovieSound sound;
    double soundRate = 0;  // its sample frames a second
    bool bPlaying = false, bLocked = false, bEnded = false, bLoop = false;
    int32_t nLoopStart = 0, nLoopEnd = 0;
    int64_t nNext = 0;         // index of the frame the decoder gives next
    int64_t nPassFirst = 0;    // first frame of the current pass
    uint32_t dwPassStart = 0;  // time at which the pass's first frame shows
    uint32_t dwLockTime = 0;
};

struct FullScreenMovie {
    KivHandle hMovie = 0;
    KivHandle hCover = 0;
    uint32_t dwFlags = 0;
};

struct MovieState {
    std::mutex lock;
    std::map<KivHandle, MovieSprite> sprites;
    FullScreenMovie screen;
    int32_t nVolumeType = 0;
};

MovieState& State() {
    static MovieState state;
    return state;
}

bool SpriteAlive(KivHandle sprite) { return KivSpriteGetWidth(sprite) > 0; }

// The record of a live movie sprite, or 0; a released sprite's movie is dropped. Lock held.
MovieSprite* Find(MovieState& s, KivHandle sprite) {
    auto it = s.sprites.find(sprite);
    if (it == s.sprites.end()) return nullptr;
    if (!SpriteAlive(sprite)) {
        s.sprites.erase(it);
        return nullptr;
    }
    return &it->second;
}

// Decodes the next frame into the sprite. False at the movie's end.
bool DecodeInto(KivHandle sprite, MovieSprite& m) {
    int32_t pitch = 0, height = 0;
    uint32_t* pixels = KivSpriteLock(sprite, &pitch, &height);
    bool ok = m.decoder->Next(pixels, pitch);
    KivSpriteUnlock(sprite);
    if (ok) ++m.nNext;
    return ok;
}

// Back to the start, then forward until `first` is the next frame (the one before it shown).
void SeekFrame(KivHandle sprite, MovieSprite& m, int64_t first) {
    m.decoder->Rewind();
    m.nNext = 0;
    while (m.nNext < first && DecodeInto(sprite, m)) {
    }
}

// The sound plays from where the pass's first frame is, so the two keep together.
void StartPass(KivHandle sprite, MovieSprite& m, int64_t first, uint32_t now) {
    SeekFrame(sprite, m, first);
    m.nPassFirst = m.nNext;
    m.dwPassStart = now;
    if (m.sound.get()) {
        const double seconds = double(m.nPassFirst) * m.decoder->FrameMs() / 1000.0;
        kiv::SoundPlayAt(m.sound.get(), uint64_t(seconds * m.soundRate));
    }
}

void EndPlay(MovieSprite& m) {
    m.bPlaying = false, m.bEnded = true;
    if (m.sound.get()) KivSoundStop(m.sound.get());
}

// Shows the frame due now; a looping movie goes round as often as the time asks.
void Advance(KivHandle sprite, MovieSprite& m, uint32_t now) {
    const double frameMs = m.decoder->FrameMs();
    for (int guard = 0; guard < 4; ++guard) {
        const int64_t due = m.nPassFirst + int64_t(double(now - m.dwPassStart) / frameMs);
        const int64_t end = m.bLoop && m.nLoopEnd > 0 ? m.nLoopEnd : INT64_MAX;
        bool atEnd = false;
        while (m.nNext <= due) {
            if (m.nNext >= end || !DecodeInto(sprite, m)) {
                atEnd = true;
                break;
            }
        }
        if (!atEnd) return;
        if (!m.bLoop) {
            EndPlay(m);
            return;
        }
        // The pass ended at frame nNext: the next pass starts when that frame was due.
        const uint32_t boundary =
            m.dwPassStart + uint32_t(double(m.nNext - m.nPassFirst) * frameMs);
        const int64_t first = std::max<int64_t>(0, m.nLoopStart);
        StartPass(sprite, m, first, boundary);
        if (m.nNext != first) {  // the loop start lies past the end: nothing to loop over
            EndPlay(m);
            return;
        }
    }
    // A pass shorter than a frame of KIV's: start the next pass now.
    m.dwPassStart = now;
}

void EndFullScreen(MovieState& s) {
    if (s.screen.hMovie) {
        s.sprites.erase(s.screen.hMovie);
        KivSpriteRelease(0, s.screen.hMovie);
    }
    if (s.screen.hCover) KivSpriteRelease(0, s.screen.hCover);
    s.screen = FullScreenMovie();
}

// Opens a movie sprite. Lock not held (decoding takes time; the work thread loads too).
KivHandle Load(const char* name, int32_t priority) {
    static std::once_flag quiet;
    std::call_once(quiet, [] { av_log_set_level(AV_LOG_QUIET); });
    auto decoder = std::make_unique<MovieDecoder>();
    bool missing = false;
    std::string error;
    if (!name || !decoder->Open(name, AVMEDIA_TYPE_VIDEO, &missing, &error)) {
        if (name && !missing) KivDebugPrintf(0, 0, "movie decode error [%s] : %s", name, error.c_str());
        return 0;
    }
    KivHandle sprite = KivSpriteCreate(0, decoder->Width(), decoder->Height(), priority);
    if (!sprite) return 0;
    MovieSprite m;
    m.decoder = std::move(decoder);
    // The sound track, when there is one that decodes; a movie without plays silent.
    auto track = std::make_unique<MovieDecoder>();
    if (track->Open(name, AVMEDIA_TYPE_AUDIO, &missing, &error)) {
        m.soundRate = track->SoundRate();
        m.sound = MovieSound(
            kiv::SoundCreate(std::make_unique<MovieSoundSource>(std::move(track)), 0, name));
    }
    DecodeInto(sprite, m);  // the first frame shows until the movie plays
    MovieState& s = State();
    std::lock_guard<std::mutex> guard(s.lock);
    s.sprites[sprite] = std::move(m);
    return sprite;
}

}  // namespace

namespace kiv {

void MovieFrame() {
    MovieState& s = State();
    std::lock_guard<std::mutex> guard(s.lock);
    const uint32_t now = KivtimeGetTime();
    for (auto it = s.sprites.begin(); it != s.sprites.end();) {
        if (!SpriteAlive(it->first)) {
            it = s.sprites.erase(it);
            continue;
        }
        MovieSprite& m = it->second;
        if (m.bPlaying && !m.bLocked) Advance(it->first, m, now);
        ++it;
    }
    if (!s.screen.hMovie) return;
    const uint32_t skip = KIV_KEY_CLICK | KIV_KEY_ESC | KIV_KEY_ENTER | KIV_KEY_SPACE;
    MovieSprite* m = Find(s, s.screen.hMovie);
    if (!m || !m->bPlaying || (KivInputGetKeyPush() & skip)) EndFullScreen(s);
}

void MovieReleaseAll() {
    MovieState& s = State();
    std::lock_guard<std::mutex> guard(s.lock);
    s.sprites.clear();
    s.screen = FullScreenMovie();
    s.nVolumeType = 0;
}

}  // namespace kiv

// A missing file is not logged: the image loader tries each extension in turn.
KivHandle KivMSpriteLoad(KivHandle, const char* name, int32_t priority) {
    return Load(name, priority);
}

KivHandle KivMSpriteInfoCreate(const char* name, int32_t, int32_t, int32_t priority) {
    return Load(name, priority);
}

int KivMSpriteCheck(KivHandle sprite) {
    MovieState& s = State();
    std::lock_guard<std::mutex> guard(s.lock);
    return Find(s, sprite) ? 1 : 0;
}

int KivMSpritePlay(KivHandle sprite, uint32_t loop) {
    MovieState& s = State();
    std::lock_guard<std::mutex> guard(s.lock);
    MovieSprite* m = Find(s, sprite);
    if (!m) return 0;
    m->bLoop = loop != 0;
    m->bPlaying = true, m->bLocked = false, m->bEnded = false;
    StartPass(sprite, *m, m->bLoop ? std::max(0, m->nLoopStart) : 0, KivtimeGetTime());
    Advance(sprite, *m, KivtimeGetTime());  // the pass's first frame shows at once
    return 1;
}

void KivMSpriteStop(KivHandle sprite) {
    MovieState& s = State();
    std::lock_guard<std::mutex> guard(s.lock);
    MovieSprite* m = Find(s, sprite);
    if (!m) return;
    m->bPlaying = false, m->bLocked = false;
    if (m->sound.get()) KivSoundStop(m->sound.get());
}

void KivMSpriteLock(KivHandle sprite) {
    MovieState& s = State();
    std::lock_guard<std::mutex> guard(s.lock);
    MovieSprite* m = Find(s, sprite);
    if (!m || m->bLocked) return;
    m->bLocked = true;
    m->dwLockTime = KivtimeGetTime();
    if (m->sound.get()) KivSoundPause(m->sound.get(), 1, 0);
}

void KivMSpriteUnlock(KivHandle sprite) {
    MovieState& s = State();
    std::lock_guard<std::mutex> guard(s.lock);
    MovieSprite* m = Find(s, sprite);
    if (!m || !m->bLocked) return;
    m->bLocked = false;
    m->dwPassStart += KivtimeGetTime() - m->dwLockTime;  // the held time does not count
    if (m->sound.get()) KivSoundPause(m->sound.get(), 0, 0);
}

void KivMSpriteSetLoop(KivHandle sprite, uint32_t loop) {
    MovieState& s = State();
    std::lock_guard<std::mutex> guard(s.lock);
    if (MovieSprite* m = Find(s, sprite)) m->bLoop = loop != 0;
}

void KivMSpriteSetLoopPoint(KivHandle sprite, int32_t start, int32_t end) {
    MovieState& s = State();
    std::lock_guard<std::mutex> guard(s.lock);
    if (MovieSprite* m = Find(s, sprite)) m->nLoopStart = start, m->nLoopEnd = end;
}

uint32_t KivMSpriteGetState(KivHandle sprite) {
    MovieState& s = State();
    std::lock_guard<std::mutex> guard(s.lock);
    MovieSprite* m = Find(s, sprite);
    if (!m) return 0;
    uint32_t state = 0;
    if (m->bPlaying) state |= KIV_MSPRITE_PLAYING;
    if (m->bLocked) state |= KIV_MSPRITE_LOCKED;
    if (m->bEnded) state |= KIV_MSPRITE_ENDED;
    return state;
}

int KivVideoPlay(const char* name, uint32_t flags) {
    {
        MovieState& s = State();
        std::lock_guard<std::mutex> guard(s.lock);
        EndFullScreen(s);
    }
    KivHandle movie = Load(name, INT32_MIN);
    if (!movie) return 0;
    int32_t screenWidth = 0, screenHeight = 0;
    KivSpriteGetScreenSize(&screenWidth, &screenHeight);
    const int32_t width = KivSpriteGetWidth(movie), height = KivSpriteGetHeight(movie);
    // Fitted to the screen at its own aspect; scaling is about the picture's centre.
    const float scale = std::min(float(screenWidth) / float(width), float(screenHeight) / float(height));
    KivSpriteSetScale(movie, scale);
    KivSpriteSetPos(movie, float(screenWidth - width) / 2.0f, float(screenHeight - height) / 2.0f, 0);
    KivSpriteViewCtrl(movie, 1);
    KivHandle cover = KivSpriteCreate(0, screenWidth, screenHeight, INT32_MIN + 1);
    KivSpritePaint(cover, nullptr, 0xFF000000u);
    KivSpriteViewCtrl(cover, 1);
    KivMSpritePlay(movie, 0);
    MovieState& s = State();
    std::lock_guard<std::mutex> guard(s.lock);
    s.screen = {movie, cover, flags};
    return 1;
}

int IsMovie(void) {
    MovieState& s = State();
    std::lock_guard<std::mutex> guard(s.lock);
    return s.screen.hMovie ? 1 : 0;
}

void KivSetVideoVolumeType(int32_t type) {
    MovieState& s = State();
    std::lock_guard<std::mutex> guard(s.lock);
    s.nVolumeType = type;
}

int32_t KivGetVideoVolumeType(void) {
    MovieState& s = State();
    std::lock_guard<std::mutex> guard(s.lock);
    return s.nVolumeType;
}
