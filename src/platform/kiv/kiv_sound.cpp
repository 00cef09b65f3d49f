// Sounds and the mixer.
//
// Every sound streams from its file through its source; a sound whose rate is not 48 kHz goes
// through its own libsamplerate converter, fed by the source (loops are joined before the
// converter, so a loop has no seam). A sound that is not looping lasts ceil(frames x 48000 / rate)
// output frames, counted by the mixer whatever the converter yields, so its end time is exact.
// A stop at once (KivSoundStop, a restart, a release while playing) keeps the next 5 ms of the
// sound in a tail that fades to silence, so that nothing clicks.
#include <samplerate.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/host/host.h"
#include "platform/kiv/kiv.h"
#include "platform/kiv/kiv_internal.h"
#include "platform/kiv/kiv_sound_internal.h"

namespace {

constexpr uint32_t kBlock = 1024;     // frames mixed at a time
constexpr uint32_t kRampFrames = KIV_SOUND_RATE / 200;  // 5 ms
constexpr int kTails = 16;
constexpr int32_t kLevelMax = 10000;
constexpr int32_t kCategories = 7;  // 0 (movies) .. 6
constexpr int32_t kVoiceCategory = 1;  // the category that the voice speed applies to
constexpr float kVoiceSpeedMin = -75, kVoiceSpeedMax = 300;  // 25 % .. 400 %

struct Sound {
    KivHandle handle = 0;
    int32_t category = 0;
    std::unique_ptr<kiv::SoundSource> source;
    SRC_STATE* resampler = nullptr;
    double ratio = 1;  // output frames per source frame
    std::vector<float> feed;  // what the converter takes from the source
    uint64_t loopStart = 0, loopEnd = 0;
    uint64_t outLength = 0;

    bool playing = false;
    bool loop = false;
    uint64_t sourcePos = 0;  // next frame of the source
    uint64_t outPos = 0;     // output frames played since the start
    int32_t level = kLevelMax;
    int32_t pan = 0;
    float fade = 1;        // gain of the fade now
    float fadeStep = 0;    // per output frame
    uint64_t fadeLeft = 0; // frames until the fade ends
    bool stopAtFadeEnd = false;
    bool paused = false;      // KivSoundPause: fading to silence, then held
    bool held = false;        // paused and silent: the position holds
    int32_t slot = 0;         // its KIV channel number; -1 for a movie's sound, which has none
    uint64_t started = 0;     // when it last started, in starts counted
    uint32_t loops = 0;       // loops done since the start
    // A voice at another speed goes through its time stretch from the first frame so played
    // until its next start (so a change back to normal speed does not jump).
    std::unique_ptr<kiv::TimeStretch> stretch;
    bool stretching = false;
    uint64_t stretchBase = 0;  // outPos where the stretch began

    ~Sound() {
        if (resampler) src_delete(resampler);
    }
};

struct Tail {
    float samples[kRampFrames * 2];
    uint32_t length = 0;
    uint32_t position = 0;
};

std::mutex gMutex;
std::map<KivHandle, std::unique_ptr<Sound>> gSounds;
std::vector<Sound*> gSlots;  // KIV channel n: the sound in slot n, null when free
KivHandle gLastHandle = 0;
uint64_t gStarts = 0;
int32_t gPrimary = kLevelMax;
float gVoiceSpeed = 0;  // KivSetVoiceSpeed
int32_t gCategory[kCategories] = {kLevelMax, kLevelMax, kLevelMax, kLevelMax,
                                  kLevelMax, kLevelMax, kLevelMax};
Tail gTails[kTails];
float gScratch[kBlock * 2];  // one sound's frames, as its source gives them
float gMix[kBlock * 2];

int32_t Clamp(int32_t v, int32_t lo, int32_t hi) { return v < lo ? lo : v > hi ? hi : v; }

Sound* Find(KivHandle handle) {
    if (handle == 0) return nullptr;
    auto it = gSounds.find(handle);
    return it == gSounds.end() ? nullptr : it->second.get();
}

void Trace(const char* format, ...) __attribute__((format(printf, 1, 2)));
void Trace(const char* format, ...) {
    if (!kiv::TraceIsOpen()) return;
    va_list args;
    va_start(args, format);
    kiv::DebugTagVPrintf("snd", format, args);
    va_end(args);
}

// Source frames from the position on, joining the loop: a looping sound runs to its loop end
// and goes on at its loop start; any other runs to the end of its source.
uint32_t Pull(Sound& s, float* out, uint32_t frames) {
    const uint32_t channels = s.source->channels;
    uint32_t done = 0;
    bool justSeeked = false;
    while (done < frames) {
        const uint64_t end = s.loop ? s.loopEnd : s.source->frames;
        if (s.sourcePos >= end) {
            if (!s.loop || justSeeked || !s.source->Seek(s.loopStart)) break;
            s.sourcePos = s.loopStart;
            s.loops++;
            justSeeked = true;
            continue;
        }
        uint32_t n = uint32_t(std::min<uint64_t>(frames - done, end - s.sourcePos));
        uint32_t got = s.source->Read(out + size_t(done) * channels, n);
        done += got;
        s.sourcePos += got;
        if (got > 0) justSeeked = false;
        if (got < n) s.sourcePos = end;  // the decoder ended early: that is the end
        if (got == 0 && justSeeked) break;
    }
    return done;
}

long Feed(void* data, float** out) {
    Sound* s = static_cast<Sound*>(data);
    *out = s->feed.data();
    return long(Pull(*s, s->feed.data(), kBlock));
}

// Back to the start, not playing; the converter forgets what it held.
void Rewind(Sound& s) {
    s.playing = false;
    s.source->Seek(0);
    s.sourcePos = 0;
    s.outPos = 0;
    s.fade = 1;
    s.fadeStep = 0;
    s.fadeLeft = 0;
    s.stopAtFadeEnd = false;
    s.paused = false;
    s.held = false;
    s.loops = 0;
    if (s.resampler) src_reset(s.resampler);
    s.stretching = false;
    s.stretchBase = 0;
    if (s.stretch) s.stretch->Reset();
}

// The next 48 kHz frames of the sound (converted, loops joined); fewer only past its end.
long Produce(Sound& s, float* out, uint32_t n) {
    long got =
        s.resampler ? src_callback_read(s.resampler, s.ratio, long(n), out) : long(Pull(s, out, n));
    return got < 0 ? 0 : got;
}

uint32_t StretchPull(void* context, float* out, uint32_t n) {
    return uint32_t(Produce(*static_cast<Sound*>(context), out, n));
}

// Input frames per output frame: the voice speed for a voice, else 1.
double SpeedOf(const Sound& s) {
    return s.category == kVoiceCategory ? 1.0 + double(gVoiceSpeed) / 100.0 : 1.0;
}

// Adds the next `frames` output frames of the sound into `mix` (stereo) and moves it on.
void RenderSound(Sound& s, float* mix, uint32_t frames) {
    const uint32_t channels = s.source->channels;
    uint32_t done = 0;
    while (done < frames && s.playing && !s.held) {
        const double speed = SpeedOf(s);
        if (speed != 1.0 && !s.stretching) {
            if (!s.stretch) s.stretch = std::make_unique<kiv::TimeStretch>(channels);
            s.stretch->Reset();
            s.stretching = true;
            s.stretchBase = s.outPos;
        }
        uint32_t n = std::min(kBlock, frames - done);
        if (!s.loop) {
            const uint64_t left = s.outLength - s.outPos;
            n = uint32_t(std::min<uint64_t>(
                n, s.stretching ? uint64_t(std::ceil(double(left) / speed)) : left));
        }
        if (s.fadeLeft) n = uint32_t(std::min<uint64_t>(n, s.fadeLeft));
        long got = n;
        if (s.stretching) {
            s.stretch->Render(gScratch, n, speed, StretchPull, &s);
        } else {
            got = Produce(s, gScratch, n);
            if (got == 0 && !s.loop && !s.source->lengthKnown) {
                s.playing = false;
                return;
            }
            std::fill(gScratch + size_t(got) * channels, gScratch + size_t(n) * channels, 0.0f);
        }

        const double level = double(gPrimary) * gCategory[s.category] * s.level / 1e12;
        const float left = float(level * std::min(1.0, 1.0 - s.pan / 10000.0));
        const float right = float(level * std::min(1.0, 1.0 + s.pan / 10000.0));
        float* o = mix + size_t(done) * 2;
        for (uint32_t i = 0; i < n; ++i) {
            const float g = s.fadeLeft ? s.fade + s.fadeStep * float(i) : s.fade;
            const float l = gScratch[size_t(i) * channels];
            const float r = channels == 2 ? gScratch[size_t(i) * 2 + 1] : l;
            o[2 * i] += l * left * g;
            o[2 * i + 1] += r * right * g;
        }
        if (s.fadeLeft) {
            s.fadeLeft -= n;
            s.fade += s.fadeStep * float(n);
            if (s.fadeLeft == 0) {
                s.fade = s.stopAtFadeEnd || s.paused ? 0.0f : 1.0f;
                s.fadeStep = 0;
                if (s.stopAtFadeEnd) {
                    Rewind(s);
                    return;
                }
                if (s.paused) s.held = true;  // after this block's frames
            }
        }
        s.outPos = s.stretching ? s.stretchBase + uint64_t(s.stretch->Consumed()) : s.outPos + n;
        done += n;
        if (!s.loop && s.outPos >= s.outLength) s.playing = false;
    }
}

// Stops a playing sound at once; its next 5 ms fade out in a tail when one is free.
void StopNow(Sound& s) {
    if (!s.playing) return;
    for (Tail& t : gTails) {
        if (t.position < t.length) continue;
        std::fill(std::begin(t.samples), std::end(t.samples), 0.0f);
        RenderSound(s, t.samples, kRampFrames);
        for (uint32_t i = 0; i < kRampFrames; ++i) {
            const float g = 1.0f - float(i + 1) / float(kRampFrames);
            t.samples[2 * i] *= g;
            t.samples[2 * i + 1] *= g;
        }
        t.length = kRampFrames;
        t.position = 0;
        break;
    }
    Rewind(s);
}

void Start(Sound& s, int32_t loop, int32_t ms) {
    StopNow(s);
    Rewind(s);
    s.loop = loop != 0;
    s.playing = true;
    s.started = ++gStarts;
    s.outLength = uint64_t(std::ceil(double(s.source->frames) * s.ratio));
    if (ms > 0) {
        s.fadeLeft = uint64_t(ms) * KIV_SOUND_RATE / 1000;
        s.fade = 0;
        s.fadeStep = 1.0f / float(s.fadeLeft);
    }
}

// Fades from the gain it has now to `target` over ms (at once for 0).
void FadeTo(Sound& s, float target, int32_t ms) {
    if (ms <= 0) {
        s.fade = target;
        s.fadeStep = 0;
        s.fadeLeft = 0;
        return;
    }
    s.fadeLeft = uint64_t(ms) * KIV_SOUND_RATE / 1000;
    s.fadeStep = (target - s.fade) / float(s.fadeLeft);
}

void Forget(KivHandle handle) {
    auto it = gSounds.find(handle);
    if (it == gSounds.end()) return;
    StopNow(*it->second);
    if (it->second->slot >= 0) gSlots[size_t(it->second->slot)] = nullptr;
    gSounds.erase(it);
}

int32_t StateOf(const Sound& s) {
    if (!s.playing) return 0;
    if (s.paused) return 3;
    return s.stopAtFadeEnd ? 2 : 1;
}

Sound* SlotSound(int32_t channel) {
    return channel >= 0 && size_t(channel) < gSlots.size() ? gSlots[size_t(channel)] : nullptr;
}

std::string LoopText(const KivSoundLoop* loop) {
    if (!loop) return "0";
    char text[64];
    std::snprintf(text, sizeof text, "{%u, %u, %u, %u}", loop->dwLoopPoint, loop->dwValue[0],
                  loop->dwValue[1], loop->dwValue[2]);
    return text;
}

// Opens the file as a sound; null when it is missing (no message) or does not decode (logged).
std::unique_ptr<kiv::SoundSource> OpenSource(const char* path) {
    KivFileInfo info = {};
    HostFile* file = KivFileCreate(path, &info);
    if (!file) return nullptr;
    uint8_t magic[4] = {};
    uint32_t got = 0;
    std::string error = "unknown sound format";
    std::unique_ptr<kiv::SoundSource> source;
    bool read = HostFileSeek(file, info.dwOffset, 0) >= 0 && HostFileRead(file, magic, 4, &got) &&
                got == 4;
    if (read && std::memcmp(magic, "OggS", 4) == 0)
        source = kiv::SoundSourceOpenOgg(file, info, &error);
    else if (read && std::memcmp(magic, "RIFF", 4) == 0)
        source = kiv::SoundSourceOpenWav(file, info, &error);
    else
        HostFileClose(file);
    if (!source) KivErrorLogPrintf("sound decode error [%s] : %s", path, error.c_str());
    return source;
}

// Gives the source its mixer record and, for a loaded sound, its KIV channel. Lock held.
KivHandle Register(std::unique_ptr<kiv::SoundSource> source, int32_t category,
                   const KivSoundLoop* loop, const char* name, bool channel) {
    auto s = std::make_unique<Sound>();
    s->category = category;
    s->ratio = double(KIV_SOUND_RATE) / double(source->rate);
    s->loopEnd = source->frames;
    if (loop && loop->dwLoopPoint) {
        if (loop->dwValue[1] != 0 && loop->dwValue[1] < source->frames)
            s->loopEnd = loop->dwValue[1];
        if (loop->dwValue[0] < s->loopEnd) s->loopStart = loop->dwValue[0];
    }
    s->feed.resize(size_t(kBlock) * source->channels);
    if (source->rate != KIV_SOUND_RATE) {
        int error = 0;
        s->resampler =
            src_callback_new(Feed, SRC_SINC_FASTEST, int(source->channels), &error, s.get());
        if (!s->resampler) {
            KivErrorLogPrintf("sound decode error [%s] : %s", name, src_strerror(error));
            return 0;
        }
    }
    s->source = std::move(source);
    KivHandle handle = ++gLastHandle;
    if (handle == 0) handle = ++gLastHandle;
    s->handle = handle;
    s->slot = -1;
    if (channel) {
        size_t slot = 0;
        while (slot < gSlots.size() && gSlots[slot]) ++slot;
        if (slot == gSlots.size()) gSlots.push_back(nullptr);
        gSlots[slot] = s.get();
        s->slot = int32_t(slot);
    }
    gSounds[handle] = std::move(s);
    return handle;
}

}  // namespace

KivHandle KivSoundLoad(const char* path, int32_t category, const KivSoundLoop* loop) {
    std::lock_guard<std::mutex> lock(gMutex);
    const char* name = path ? path : "";
    KivHandle handle = 0;
    if (category < 1 || category > 6) {
        KivErrorLogPrintf("sound category error [%s] : %d", name, category);
    } else if (std::unique_ptr<kiv::SoundSource> source = OpenSource(name)) {
        handle = Register(std::move(source), category, loop, name, true);
    }
    Trace("KivSoundLoad %s, %d, %s = %u", name, category, LoopText(loop).c_str(), handle);
    return handle;
}

KivHandle kiv::SoundCreate(std::unique_ptr<SoundSource> source, int32_t category,
                           const char* name) {
    if (!source || category < 0 || category >= kCategories) return 0;
    std::lock_guard<std::mutex> lock(gMutex);
    KivHandle handle = Register(std::move(source), category, nullptr, name ? name : "", false);
    Trace("KivSoundLoad %s, %d, 0 = %u", name ? name : "", category, handle);
    return handle;
}

void kiv::SoundPlayAt(KivHandle sound, uint64_t frame) {
    std::lock_guard<std::mutex> lock(gMutex);
    Sound* s = Find(sound);
    if (!s) return;
    Trace("KivSoundPlay %u, 0", sound);
    Start(*s, 0, 0);
    if (frame == 0 || frame >= s->source->frames || !s->source->Seek(frame)) return;
    s->sourcePos = frame;
    s->outPos = uint64_t(std::ceil(double(frame) * s->ratio));
}

void KivSoundPlay(KivHandle sound, int32_t loop) {
    std::lock_guard<std::mutex> lock(gMutex);
    Sound* s = Find(sound);
    if (!s) return;
    Trace("KivSoundPlay %u, %d", sound, loop);
    Start(*s, loop, 0);
}

void KivSoundPlayFade(KivHandle sound, int32_t loop, int32_t ms) {
    std::lock_guard<std::mutex> lock(gMutex);
    Sound* s = Find(sound);
    if (!s) return;
    Trace("KivSoundPlayFade %u, %d, %d", sound, loop, ms);
    Start(*s, loop, ms);
}

void KivSoundStop(KivHandle sound) {
    std::lock_guard<std::mutex> lock(gMutex);
    Sound* s = Find(sound);
    if (!s) return;
    Trace("KivSoundStop %u", sound);
    StopNow(*s);
}

void KivSoundStopFade(KivHandle sound, int32_t ms) {
    std::lock_guard<std::mutex> lock(gMutex);
    Sound* s = Find(sound);
    if (!s) return;
    Trace("KivSoundStopFade %u, %d", sound, ms);
    if (!s->playing) return;
    if (ms <= 0) {
        StopNow(*s);
        return;
    }
    // From the gain it has now (part way into a fade-in, perhaps) down to silence.
    s->held = false;
    FadeTo(*s, 0.0f, ms);
    s->stopAtFadeEnd = true;
}

void KivSoundPause(KivHandle sound, int32_t pause, int32_t ms) {
    std::lock_guard<std::mutex> lock(gMutex);
    Sound* s = Find(sound);
    if (!s) return;
    Trace("KivSoundPause %u, %d, %d", sound, pause, ms);
    if (!s->playing || s->stopAtFadeEnd || (pause != 0) == s->paused) return;
    s->paused = pause != 0;
    if (s->paused) {
        FadeTo(*s, 0.0f, ms);
        if (ms <= 0) s->held = true;
    } else {
        s->held = false;
        FadeTo(*s, 1.0f, ms);
    }
}

void KivSoundReleaseEx(int32_t category) {
    std::lock_guard<std::mutex> lock(gMutex);
    Trace("KivSoundReleaseEx %d", category);
    std::vector<KivHandle> doomed;
    for (auto& entry : gSounds)
        if (entry.second->category == category) doomed.push_back(entry.first);
    for (KivHandle handle : doomed) Forget(handle);
}

int32_t KivSoundGetChannelCount(int32_t category) {
    std::lock_guard<std::mutex> lock(gMutex);
    int32_t count = 0;
    for (auto& entry : gSounds)
        if (entry.second->category == category && entry.second->playing) ++count;
    return count;
}

int32_t KivSoundGetState(KivHandle sound) {
    std::lock_guard<std::mutex> lock(gMutex);
    Sound* s = Find(sound);
    return s ? StateOf(*s) : 0;
}

int32_t KivSoundGetVolumeChannel(KivHandle sound) {
    std::lock_guard<std::mutex> lock(gMutex);
    Sound* s = Find(sound);
    return s ? s->level : 0;
}

int32_t KivSoundGetNowChannel(void) {
    std::lock_guard<std::mutex> lock(gMutex);
    const Sound* last = nullptr;
    for (auto& entry : gSounds) {
        const Sound& s = *entry.second;
        if (s.category == 3 && s.playing && (!last || s.started > last->started)) last = &s;
    }
    return last ? last->slot : -1;
}

int32_t KivSoundGetStatus(int32_t channel) {
    std::lock_guard<std::mutex> lock(gMutex);
    Sound* s = SlotSound(channel);
    return s ? StateOf(*s) : -1;
}

int32_t KivSoundGetParam(int32_t channel, int32_t index) {
    std::lock_guard<std::mutex> lock(gMutex);
    Sound* s = SlotSound(channel);
    if (!s) return -1;
    const uint64_t rate = s->source->rate;
    switch (index) {
        case 0: return int32_t(s->sourcePos * 1000 / rate);
        case 1: return int32_t(s->source->frames * 1000 / rate);
        case 2: return int32_t(s->loops);
        case 3: return int32_t(s->sourcePos);
        default: return -1;
    }
}

void KivSoundRelease(KivHandle sound) {
    std::lock_guard<std::mutex> lock(gMutex);
    Sound* s = Find(sound);
    if (!s) return;
    Trace("KivSoundRelease %u", sound);
    Forget(sound);
}

int KivSoundPlayIs(KivHandle sound) {
    std::lock_guard<std::mutex> lock(gMutex);
    Sound* s = Find(sound);
    return s && s->playing ? 1 : 0;
}

void KivSoundSetPrimaryVolume(int32_t level) {
    std::lock_guard<std::mutex> lock(gMutex);
    Trace("KivSoundSetPrimaryVolume %d", level);
    gPrimary = Clamp(level, 0, kLevelMax);
}

void KivSoundSetVolume(int32_t level, int32_t category) {
    std::lock_guard<std::mutex> lock(gMutex);
    Trace("KivSoundSetVolume %d, %d", level, category);
    if (category >= 0 && category < kCategories) gCategory[category] = Clamp(level, 0, kLevelMax);
}

void KivSoundSetVolumeChannel(KivHandle sound, int32_t level) {
    std::lock_guard<std::mutex> lock(gMutex);
    Sound* s = Find(sound);
    if (!s) return;
    Trace("KivSoundSetVolumeChannel %u, %d", sound, level);
    s->level = Clamp(level, 0, kLevelMax);
}

void KivSoundSetPanChannel(KivHandle sound, int32_t pan) {
    std::lock_guard<std::mutex> lock(gMutex);
    Sound* s = Find(sound);
    if (!s) return;
    Trace("KivSoundSetPanChannel %u, %d", sound, pan);
    s->pan = Clamp(pan, -kLevelMax, kLevelMax);
}

void KivSoundRender(float* out, uint32_t frames) {
    std::lock_guard<std::mutex> lock(gMutex);
    while (frames > 0) {
        const uint32_t n = std::min(kBlock, frames);
        std::fill(gMix, gMix + size_t(n) * 2, 0.0f);
        for (auto& entry : gSounds)
            if (entry.second->playing) RenderSound(*entry.second, gMix, n);
        for (Tail& t : gTails) {
            const uint32_t m = std::min(n, t.length - t.position);
            for (uint32_t i = 0; i < 2 * m; ++i) gMix[i] += t.samples[2 * t.position + i];
            t.position += m;
        }
        if (out) {
            for (uint32_t i = 0; i < 2 * n; ++i) out[i] = std::clamp(gMix[i], -1.0f, 1.0f);
            out += size_t(n) * 2;
        }
        frames -= n;
    }
}

float KivSetVoiceSpeed(float offset) {
    std::lock_guard<std::mutex> lock(gMutex);
    gVoiceSpeed = std::isfinite(offset) ? std::clamp(offset, kVoiceSpeedMin, kVoiceSpeedMax) : 0.0f;
    return gVoiceSpeed;
}

float KivGetVoiceSpeed(void) {
    std::lock_guard<std::mutex> lock(gMutex);
    return gVoiceSpeed;
}

void KivSoundSystemReset(void) {
    std::lock_guard<std::mutex> lock(gMutex);
    gVoiceSpeed = 0;
    gSounds.clear();
    gSlots.clear();
    gPrimary = kLevelMax;
    std::fill(std::begin(gCategory), std::end(gCategory), kLevelMax);
    for (Tail& t : gTails) t.length = t.position = 0;
}
