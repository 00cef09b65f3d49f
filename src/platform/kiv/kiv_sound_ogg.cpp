// Ogg Vorbis sounds, decoded by libvorbisfile straight from the file handle (an archive entry
// is a memory file and reads alike), a piece at a time as the mixer asks.
#include <vorbis/vorbisfile.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "platform/host/host.h"
#include "platform/kiv/kiv_sound_internal.h"

namespace kiv {

namespace {

// What the vorbisfile callbacks get as their data pointer: a window of size bytes at base inside
// the file. position counts from base, not from the start of the file, and stays within 0..size,
// so the decoder can't run into whatever follows the data.
struct OggFile {
    HostFile* file;
    int64_t base;  // where the data start in the file
    int64_t size;
    int64_t position;
};

// Works like fread, returning whole items rather than bytes; 0 stands for the end and for a failed
// read alike. It seeks before each read because SeekProc moves only position, never the file
// handle.
size_t ReadProc(void* out, size_t size, size_t count, void* data) {
    OggFile* f = static_cast<OggFile*>(data);
    if (size == 0 || count == 0) return 0;
    int64_t want = int64_t(std::min<size_t>(size * count, 1u << 30));
    want = std::min<int64_t>(want, f->size - f->position);
    if (want <= 0) return 0;
    uint32_t got = 0;
    if (HostFileSeek(f->file, f->base + f->position, 0) < 0 ||
        !HostFileRead(f->file, out, uint32_t(want), &got))
        return 0;
    f->position += got;
    return got / size;
}

// An offset from the end is added to size: -100 in 1000 bytes gives 900. The end itself is a valid
// target; one outside the window returns -1 and leaves position as it was.
int SeekProc(void* data, ogg_int64_t offset, int origin) {
    OggFile* f = static_cast<OggFile*>(data);
    int64_t to = origin == SEEK_SET ? offset : origin == SEEK_CUR ? f->position + offset
                                                                   : f->size + offset;
    if (to < 0 || to > f->size) return -1;
    f->position = to;
    return 0;
}

long TellProc(void* data) { return long(static_cast<OggFile*>(data)->position); }

class OggSource : public SoundSource {
  public:
    ~OggSource() override {
        // ov_clear is only for a stream that opened; it goes first, while the file is still there.
        // With no close callback given, closing the file is left to this destructor, also after a
        // failed Open.
        if (open_) ov_clear(&vorbis_);
        HostFileClose(file_.file);
    }

    bool Open(HostFile* file, const KivFileInfo& info, std::string* error) {
        file_ = {file, int64_t(info.dwOffset), int64_t(info.dwSize), 0};
        ov_callbacks callbacks = {ReadProc, SeekProc, nullptr, TellProc};
        // The decoder keeps the address of file_, so this object must stay where it is once
        // opened.
        if (ov_open_callbacks(&file_, &vorbis_, nullptr, 0, callbacks) != 0) {
            *error = "not an Ogg Vorbis stream";
            return false;
        }
        open_ = true;
        vorbis_info* vi = ov_info(&vorbis_, -1);
        // Negative when the length can't be told, so the test below refuses that along with an
        // empty stream.
        ogg_int64_t total = ov_pcm_total(&vorbis_, -1);
        if (!vi || (vi->channels != 1 && vi->channels != 2)) {
            *error = "only mono and stereo play";
            return false;
        }
        if (vi->rate <= 0 || vi->rate > 768000) {
            *error = "sample rate out of range";
            return false;
        }
        if (total <= 0) {
            *error = "no samples";
            return false;
        }
        channels = uint32_t(vi->channels);
        rate = uint32_t(vi->rate);
        frames = uint64_t(total);
        return true;
    }

    uint32_t Read(float* out, uint32_t want) override {
        uint32_t done = 0;
        int holes = 0;
        while (done < want) {
            float** pcm = nullptr;
            int section = 0;
            long n = ov_read_float(&vorbis_, &pcm, int(std::min<uint32_t>(want - done, 4096)),
                                   &section);
            // The count starts afresh in each call: 63 gaps are skipped, the 64th ends the read
            // with what is done so far.
            if (n == OV_HOLE && ++holes < 64) continue;  // a gap in the stream: go on after it
            if (n <= 0) break;
            // The decoder hands out one array per channel; the mixer wants them interleaved.
            for (long i = 0; i < n; ++i)
                for (uint32_t c = 0; c < channels; ++c)
                    out[(size_t(done) + size_t(i)) * channels + c] = pcm[c][i];
            done += uint32_t(n);
        }
        return done;
    }

    bool Seek(uint64_t frame) override {
        return ov_pcm_seek(&vorbis_, ogg_int64_t(frame)) == 0;
    }

  private:
    OggFile file_ = {};
    OggVorbis_File vorbis_ = {};
    bool open_ = false;
};

}  // namespace

std::unique_ptr<SoundSource> SoundSourceOpenOgg(HostFile* file, const KivFileInfo& info,
                                                std::string* error) {
    auto source = std::make_unique<OggSource>();
    if (!source->Open(file, info, error)) return nullptr;  // the source closes the file
    return source;
}

}  // namespace kiv
