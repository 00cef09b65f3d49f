// The voices' time stretch (WSOLA): the sound is cut into 20 ms pieces under a Hann window that
// are laid down again every 10 ms; the pieces are taken `speed` x 10 ms apart in the sound, each
// shifted by up to 5 ms to where it best continues the piece before it (the normalised
// correlation over their overlap). The windows sum to one, so at speed 1 the sound comes back as
// it was; faster, speech is shorter at the same pitch.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/kiv/kiv_sound_internal.h"

namespace {

constexpr int64_t kWindow = 960;         // 20 ms at 48 kHz
constexpr int64_t kHop = kWindow / 2;    // output frames a piece adds
constexpr int64_t kTolerance = 240;      // 5 ms each way
constexpr int64_t kCorrelationStep = 4;  // every 4th frame of the overlap is compared
constexpr double kMaxSpeed = 4.0;
// The input held: the piece's reach at the highest speed, with room to read ahead.
constexpr int64_t kCapacity = 2 * (kWindow + 2 * kTolerance + int64_t(kHop * kMaxSpeed)) + 2048;

}  // namespace

namespace kiv {

TimeStretch::TimeStretch(uint32_t channels)
    : channels_(channels == 2 ? 2 : 1),
      window_(size_t(kWindow)),
      input_(size_t(kCapacity) * channels_),
      tail_(size_t(kHop) * channels_),
      ready_(size_t(kHop) * channels_) {
    for (int64_t n = 0; n < kWindow; ++n)
        window_[size_t(n)] = float(0.5 - 0.5 * std::cos(2.0 * M_PI * double(n) / double(kWindow)));
    Reset();
}

void TimeStretch::Reset() {
    // The first piece starts half a window before the sound, over silence: its second half is
    // the sound's start, faded out, which the next piece's rising half completes.
    inBase_ = -kHop;
    inHave_ = kHop;
    std::fill(input_.begin(), input_.end(), 0.0f);
    std::fill(tail_.begin(), tail_.end(), 0.0f);
    previous_ = 0;
    havePrevious_ = false;
    nominal_ = double(-kHop);
    readyAt_ = readyHave_ = 0;
    consumed_ = 0;
}

// Makes input frames [inBase_, to) present, pulling from the source.
void TimeStretch::Fill(int64_t to, Pull pull, void* context) {
    while (inBase_ + inHave_ < to) {
        const int64_t room = kCapacity - inHave_;
        const int64_t want = std::min(room, to - (inBase_ + inHave_));
        if (want <= 0) break;
        float* at = input_.data() + size_t(inHave_) * channels_;
        const uint32_t got = pull(context, at, uint32_t(want));
        std::fill(at + size_t(got) * channels_, at + size_t(want) * channels_, 0.0f);
        inHave_ += want;
    }
}

// Drops input before `from`.
void TimeStretch::Drop(int64_t from) {
    const int64_t n = std::min(inHave_, from - inBase_);
    if (n <= 0) return;
    std::memmove(input_.data(), input_.data() + size_t(n) * channels_,
                 size_t(inHave_ - n) * channels_ * sizeof(float));
    inBase_ += n;
    inHave_ -= n;
}

float TimeStretch::Mono(int64_t frame) const {
    const float* p = input_.data() + size_t(frame - inBase_) * channels_;
    return channels_ == 2 ? p[0] + p[1] : p[0];
}

void TimeStretch::Step(double speed, Pull pull, void* context) {
    const int64_t target = int64_t(std::llround(nominal_));
    int64_t lo = target, hi = target;
    if (havePrevious_) lo = target - kTolerance, hi = target + kTolerance;
    lo = std::max(lo, inBase_);
    hi = std::max(hi, lo);
    const int64_t natural = previous_ + kHop;  // where the last piece would have gone on
    Fill(std::max(hi + kWindow, havePrevious_ ? natural + kHop : 0), pull, context);
    int64_t best = std::clamp(target, lo, hi);
    if (havePrevious_) {
        double bestScore = -1e30;
        for (int64_t c = lo; c <= hi; ++c) {
            double dot = 0, energy = 1e-9;
            for (int64_t n = 0; n < kHop; n += kCorrelationStep) {
                const double x = Mono(c + n);
                dot += x * Mono(natural + n);
                energy += x * x;
            }
            const double score = dot / std::sqrt(energy);
            if (score > bestScore) bestScore = score, best = c;
        }
    }
    for (int64_t n = 0; n < kHop; ++n)
        for (uint32_t ch = 0; ch < channels_; ++ch) {
            const size_t o = size_t(n) * channels_ + ch;
            const float* p = input_.data() + size_t(best - inBase_) * channels_;
            ready_[o] = tail_[o] + window_[size_t(n)] * p[size_t(n) * channels_ + ch];
            tail_[o] = window_[size_t(n + kHop)] * p[size_t(n + kHop) * channels_ + ch];
        }
    readyAt_ = 0;
    // The very first piece gives only its fading half (kept in the tail): nothing to hand out.
    readyHave_ = havePrevious_ ? kHop : 0;
    previous_ = best;
    havePrevious_ = true;
    nominal_ += double(kHop) * speed;
    Drop(std::min(int64_t(std::llround(nominal_)) - kTolerance, previous_ + kHop));
}

void TimeStretch::Render(float* out, uint32_t frames, double speed, Pull pull, void* context) {
    speed = std::clamp(speed, 1.0 / kMaxSpeed, kMaxSpeed);
    uint32_t done = 0;
    while (done < frames) {
        if (readyAt_ == readyHave_) {
            Step(speed, pull, context);
            continue;
        }
        const int64_t n = std::min<int64_t>(frames - done, readyHave_ - readyAt_);
        std::copy_n(ready_.data() + size_t(readyAt_) * channels_, size_t(n) * channels_,
                    out + size_t(done) * channels_);
        readyAt_ += n;
        done += uint32_t(n);
        consumed_ += double(n) * speed;
    }
}

}  // namespace kiv
