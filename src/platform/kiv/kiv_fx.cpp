// The raster effects' state: one for the screen, one per sprite. The compositor asks for the
// wave of each sprite it draws and for the screen's; the amplitude and phase come from KIV's
// clock, so a headless frame shows the same wave every run.
#include <algorithm>
#include <atomic>
#include <mutex>
#include <unordered_map>

#include "platform/kiv/compositor.h"
#include "platform/kiv/kiv.h"
#include "platform/kiv/kiv_internal.h"

namespace {

struct Wave {
    bool bActive = false;
    KivFxRasterParam param = {};
    uint32_t dwStart = 0;
    bool bStopping = false;
    uint32_t dwStopStart = 0;
    uint32_t dwStopTime = 0;
    int32_t nPriority = 0;  // the screen's: from this priority back
};

struct FxState {
    std::mutex lock;
    Wave screen;
    std::unordered_map<KivHandle, Wave> sprites;
};

// Sprites with a wave, read without the lock: the compositor asks for every sprite it draws,
// and most frames no sprite has one.
std::atomic<size_t> g_spriteWaves{0};

FxState& State() {
    static FxState state;
    return state;
}

bool IsScreen(const void* target, uint32_t mask) {
    return !target || (mask & KIV_FX_SCREEN) != 0;
}

// The wave as it stands now; an effect whose fade-out is over ends here. False when none runs.
bool Now(Wave& w, uint32_t now, float* amplitude, float* count, float* phase) {
    if (!w.bActive) return false;
    float scale = 1.0f;
    if (w.bStopping) {
        const uint32_t e = now - w.dwStopStart;
        if (e >= w.dwStopTime) {
            w = Wave();
            return false;
        }
        scale = 1.0f - float(e) / float(w.dwStopTime);
    }
    *amplitude = w.param.fStrengthA * scale;
    *count = w.param.fStrengthB;
    *phase = w.param.dwTime ? float(double((now - w.dwStart) % w.param.dwTime) / w.param.dwTime)
                            : 0.0f;
    return true;
}

void Start(Wave& w, const KivFxRasterParam* param) {
    w = Wave();
    w.bActive = true;
    if (param) w.param = *param;
    w.dwStart = KivtimeGetTime();
}

void Stop(Wave& w, uint32_t ms) {
    if (!w.bActive) return;
    if (ms == 0) {
        w = Wave();
        return;
    }
    w.bStopping = true;
    w.dwStopStart = KivtimeGetTime();
    w.dwStopTime = ms;
}

}  // namespace

namespace kiv {

void FxSpriteWave(KivHandle sprite, KivDrawItem* item) {
    if (g_spriteWaves.load(std::memory_order_relaxed) == 0) return;
    FxState& s = State();
    std::lock_guard<std::mutex> guard(s.lock);
    auto it = s.sprites.find(sprite);
    if (it == s.sprites.end()) return;
    if (!Now(it->second, KivtimeGetTime(), &item->fWaveAmplitude, &item->fWaveCount,
             &item->fWavePhase)) {
        s.sprites.erase(it);
        g_spriteWaves.store(s.sprites.size());
    }
}

void FxScreenWave(KivScreenPlan* plan) {
    FxState& s = State();
    std::lock_guard<std::mutex> guard(s.lock);
    plan->bRaster = Now(s.screen, KivtimeGetTime(), &plan->fRasterAmplitude, &plan->fRasterCount,
                        &plan->fRasterPhase);
    plan->nRasterPriority = s.screen.nPriority;
}

void FxReleaseAll() {
    FxState& s = State();
    std::lock_guard<std::mutex> guard(s.lock);
    s.screen = Wave();
    s.sprites.clear();
    g_spriteWaves.store(0);
}

}  // namespace kiv

void KivSetFxEffect(const void* target, uint32_t flags, int32_t mode, uint32_t ms,
                    const KivFxRasterParam* param) {
    FxState& s = State();
    std::lock_guard<std::mutex> guard(s.lock);
    if (IsScreen(target, flags)) {
        if (mode == KIV_FX_START) {
            Start(s.screen, param);
            s.screen.nPriority = target ? *static_cast<const int32_t*>(target) : INT32_MAX;
        } else if (mode == KIV_FX_STOP) {
            Stop(s.screen, ms);
        }
        return;
    }
    const KivHandle sprite = *static_cast<const KivHandle*>(target);
    if (mode == KIV_FX_START) {
        if (KivSpriteGetWidth(sprite) > 0) Start(s.sprites[sprite], param);
        g_spriteWaves.store(s.sprites.size());
    } else if (mode == KIV_FX_STOP) {
        auto it = s.sprites.find(sprite);
        if (it != s.sprites.end()) Stop(it->second, ms);
    }
}

int KivGetFxEffectState(const void* target, uint32_t mask) {
    if (IsScreen(target, mask)) {
        FxState& s = State();
        std::lock_guard<std::mutex> guard(s.lock);
        float a, c, p;
        return Now(s.screen, KivtimeGetTime(), &a, &c, &p) ? 1 : 0;
    }
    return KivSpriteGetFxEffectState(*static_cast<const KivHandle*>(target));
}

int KivSpriteGetFxEffectState(KivHandle sprite) {
    FxState& s = State();
    std::lock_guard<std::mutex> guard(s.lock);
    auto it = s.sprites.find(sprite);
    if (it == s.sprites.end()) return 0;
    float a, c, p;
    if (KivSpriteGetWidth(sprite) > 0 && Now(it->second, KivtimeGetTime(), &a, &c, &p)) return 1;
    s.sprites.erase(it);
    g_spriteWaves.store(s.sprites.size());
    return 0;
}

void KivReleaseFxEffect(const void* target, uint32_t mask) {
    FxState& s = State();
    std::lock_guard<std::mutex> guard(s.lock);
    if (IsScreen(target, mask)) {
        s.screen = Wave();
        return;
    }
    s.sprites.erase(*static_cast<const KivHandle*>(target));
    g_spriteWaves.store(s.sprites.size());
}
