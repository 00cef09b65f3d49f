// Screen effects. Each effect is off, running or stopping; its update runs once a frame from
// the script step while its job bit is set. Particles fall from their start to the floor in their
// cycle time, drift with the wind and sway along the sine table; the shake draws new offsets
// every frame into the nodes' per-frame shake offsets, which the frame clears again.
#include "graphics/screen_effect.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "core/adv_script.h"
#include "core/adv_startup.h"
#include "core/adv_tables.h"
#include "core/script_machine.h"
#include "graphics/action_ease.h"
#include "graphics/graphic_load.h"
#include "graphics/layer.h"
#include "graphics/sprite_node.h"
#include "save/snapshot.h"

namespace {

AdvEffectWindowNodeProc g_windowNode;

uint32_t Now() { return KivtimeGetTime(); }
bool Input() { return AdvSkipIs() != 0; }

// Gives an offset centred on 0: a range of 15 yields -7..7, a range of 10 yields -5..4, and a
// range of 1 yields 0.
int32_t Draw(uint32_t range) {
    range = std::max(range, 1u);  // an endless shake of amplitude 0 has nothing to draw from
    return int32_t(KivRandomEx() % range) - int32_t(range >> 1);
}

void DrawPair(uint32_t mode, uint32_t range, int32_t* dx, int32_t* dy) {
    *dx = *dy = 0;
    if (mode == 0) {
        *dy = Draw(range);
    } else if (mode == 1) {
        *dx = Draw(range);
    } else if (mode == 2) {
        *dx = Draw(range);
        *dy = Draw(range);
    }
}

SpriteNode* WindowNode(ScriptMachine* m) { return g_windowNode ? g_windowNode(m) : nullptr; }

void SetShake(SpriteNode* node, int32_t dx, int32_t dy) {
    if (!node) return;
    node->frame.nShake[0] = dx;
    node->frame.nShake[1] = dy;
}

// Pops the script point an effect holds the script with, when it holds one.
void ReleaseWait(ScriptMachine* m, uint32_t flag) {
    ScreenEffectBlock& e = m->effect;
    // The flag in dwWait records that a point was pushed. Testing and clearing it pairs each pop
    // with one push, so a second release does nothing.
    if (!(e.dwWait & flag)) return;
    AdvScriptPointPop(m);
    e.dwWait &= ~flag;
}

// An earlier hold under the same flag is popped first, so a shake or flush given again while one
// is running does not pile up script points.
void HoldWith(ScriptMachine* m, uint32_t flag) {
    ReleaseWait(m, flag);
    m->effect.dwWait |= flag;
    AdvScriptPointPush(m);
}

void ReleaseFlash(ScriptMachine* m) {
    ScreenEffectBlock& e = m->effect;
    if (e.flash.hSprite) KivSpriteRelease(m->hRenderer, e.flash.hSprite);
    std::memset(&e.flash, 0, sizeof e.flash);
}

template <typename Particle>
SnowFlake& Fall(Particle& p);
template <>
SnowFlake& Fall(SnowFlake& p) {
    return p;
}
template <>
SnowFlake& Fall(SakuraPetal& p) {
    return p.fall;
}

template <typename Particle, size_t N>
void ReleaseParticles(ScriptMachine* m, Particle (&particles)[N]) {
    // Walks the whole array and not dwCount, because the commands make a sprite for every slot
    // whatever the count. Slots without a handle are passed over, as after a load that failed
    // midway.
    for (Particle& p : particles)
        if (Fall(p).hSprite) KivSpriteRelease(m->hRenderer, Fall(p).hSprite);
    std::memset(particles, 0, sizeof particles);
}

// Where a fresh particle starts, when the script leaves the placing to the effect.
void Place(SnowFlake& f, int32_t wind, int32_t c) {
    const int32_t w = int32_t(ScreenWidth), h = int32_t(ScreenHeight);
    // x is where the particle lands, up to a quarter screen beyond either side: with a width of
    // 800 it lies in -200..999. The start is set back by the wind, so a wind of 100 carries the
    // particle 100 pixels right on its way down.
    const int32_t x = int32_t(KivRandomEx() % uint32_t(std::max(w + w / 2, 1))) - w / 4;
    f.nEndX = x;
    f.nX = x - wind;
    // The random height above the top spreads the arrivals over time. With h 600 and c 20, nY lies
    // in -1219..-20 and the floor is 620, just below the screen.
    f.nY = -(int32_t(KivRandomEx() % uint32_t(std::max(2 * h, 1))) + c);
    f.nFloorY = h + c;
    f.dwCycleStart = Now();
}

// One frame of a falling particle.
void Move(SnowFlake& f, uint32_t now) {
    uint32_t t = now - f.dwCycleStart;
    if (t >= f.dwCycleTime) {
        // Past the end, t is held at the cycle time, so this frame shows the particle on the floor
        // and the jump to the top comes with the next.
        t = f.dwCycleTime;
        f.dwCycleStart = now;  // the next cycle starts from the top again
    }
    // The phase goes on by one each call, so the sway follows the frame count while the fall
    // follows the clock. The mask keeps the table index in 0..511.
    const uint32_t a = f.dwPhase & 511;
    ++f.dwPhase;
    // A cycle of no length (a particle the script placed itself and never timed) stays put.
    const float p = f.dwCycleTime ? float(t) / float(f.dwCycleTime) : 0.0f;
    // Offsets are relative to the start position: from -600 to a floor of 620, half the cycle
    // gives 610. In dx the two minus signs cancel, so a table value of 0.5 adds 25 to the drift.
    const int32_t dy = AdvTruncInt(float(f.nFloorY - f.nY) * p);
    const int32_t dx = AdvTruncInt(float(f.nEndX - f.nX) * p) - AdvTruncInt(AdvSineTable[a] * -50.0f);
    KivSpriteSetOffsetPos(f.hSprite, float(dx), float(dy));
}

// The fading-out colour of a stopping effect; 1 when the fade is over.
template <typename Header>
bool Fade(const Header& header, uint32_t now, uint32_t* colour) {
    // Elapsed time is capped so that alpha does not go below 0. At 250 of 1000 ms, 0.75 * 255 is
    // cut to 191, giving 0xBFFFFFFF. A stop time of 0 skips the division and reports the end at
    // once.
    const uint32_t e = std::min(now - header.dwStopStart, header.dwStopTime);
    *colour = header.dwStopTime
                  ? (uint32_t(AdvTruncInt((1.0f - float(e) / float(header.dwStopTime)) * 255.0f)) &
                     0xFF) << 24 | 0xFFFFFF
                  : 0xFFFFFFFFu;
    return e >= header.dwStopTime;
}

// Serves both particle effects. In state 2 it tints the particles with the fading colour and, once
// the fade is over, frees them, clears the header and returns 1, on which AdvEffectJobs drops the
// job bit. Until then the movement below goes on, so a stopping effect fades in motion.
template <typename Particle, size_t N, typename Header>
int UpdateParticles(ScriptMachine* m, Particle (&particles)[N], Header& header, bool petals) {
    const uint32_t now = Now();
    // Sprites exist for all N slots, but only the first dwCount are moved or faded. The minimum
    // keeps the loops inside the array.
    const uint32_t count = std::min<uint32_t>(header.dwCount, N);
    if (header.dwState == 2) {
        uint32_t colour;
        const bool over = Fade(header, now, &colour);
        for (uint32_t i = 0; i < count; ++i) KivSpriteSetColor(Fall(particles[i]).hSprite, colour);
        if (over) {
            ReleaseParticles(m, particles);
            std::memset(&header, 0, sizeof header);
            return 1;
        }
    }
    for (uint32_t i = 0; i < count; ++i) {
        Particle& p = particles[i];
        if constexpr (std::is_same_v<Particle, SakuraPetal>) {
            if (petals && now - p.dwFrameTime >= p.dwFrameInterval) {
                p.wFrame = uint16_t((p.wFrame + 1) & 7);
                KivSpriteRectSetPos(p.fall.hSprite, p.wFrame, 0);
                p.dwFrameTime = now;
            }
        }
        Move(Fall(p), now);
    }
    return 0;
}

int32_t ClampWind(int32_t wind) { return std::clamp(wind, -512, 512); }

}  // namespace

void AdvEffectSetWindowNode(AdvEffectWindowNodeProc proc) { g_windowNode = proc; }

// ---------------------------------------------------------------------------------------------
// Commands

int AdvCmdEffectStop(ScriptMachine* m) {
    const uint32_t mask = AdvScriptPopArg(m);
    uint32_t ms = AdvScriptPopArg(m);
    if (Input()) {
        // With a time of 0 the next update finds the shake or particle fade already finished.
        ms = 0;
        KivDebugPrintf(10, 0, "effect_stop skip");
    } else {
        KivDebugPrintf(10, 0, "effect_stop %d, %d", int32_t(mask), int32_t(ms));
    }
    ScreenEffectBlock& e = m->effect;
    const uint32_t now = Now();
    if (mask & ADV_EFFECT_SHAKE) {
        // A shake stop also lets go of a flash's hold, whether or not a shake is running. The
        // flash itself stays until AdvEffectJobs finds its time over.
        ReleaseWait(m, ADV_EFFECT_FLASH);
        if (e.shake.dwState == 1) {
            // The update does not look at dwState: the new start and time alone make even an
            // endless shake die down from full amplitude over ms. The hold goes at once, so the
            // script runs on meanwhile.
            e.shake.dwState = 2, e.shake.dwStart = now, e.shake.dwTime = ms;
            ReleaseWait(m, ADV_EFFECT_SHAKE);
        }
    }
    if ((mask & ADV_EFFECT_SNOW) && e.snow.dwState == 1)
        e.snow.dwState = 2, e.snow.dwStopTime = ms, e.snow.dwStopStart = now;
    if ((mask & ADV_EFFECT_SAKURA) && e.sakura.dwState == 1)
        e.sakura.dwState = 2, e.sakura.dwStopTime = ms, e.sakura.dwStopStart = now;
    if ((mask & ADV_EFFECT_RASTER) && e.raster.dwState == 1) {
        e.raster.dwState = 2;
        KivSetFxEffect(&e.raster.dwLayer, KIV_FX_SCREEN, KIV_FX_STOP, ms, nullptr);
    }
    return 1;
}

int AdvCmdShake(ScriptMachine* m) {
    ScreenEffectBlock& e = m->effect;
    const uint32_t mode = AdvScriptPopArg(m);
    const uint32_t amplitude = AdvScriptPopArg(m);
    const uint32_t time = AdvScriptPopArg(m);
    const uint32_t targets = AdvScriptPopArg(m);
    KivDebugPrintf(10, 0, "shake %d, %d, %d, %d", int32_t(mode), int32_t(amplitude), int32_t(time),
                   int32_t(targets));
    e.shake.dwMode = mode, e.shake.dwAmplitude = amplitude;
    e.shake.dwTimeArg = time, e.shake.dwTarget = targets;
    // Disabled effects or a skip cancel a timed shake only; an endless one starts regardless.
    if (time != 0xFFFFFFFFu && (!KivEffectEnableIs() || Input())) {
        KivDebugPrintf(10, 0, "shake off");
        return 1;
    }
    e.shake.dwStart = Now();
    e.shake.dwTime = time;
    e.shake.dwState = 1;
    e.dwJobs |= ADV_EFFECT_SHAKE;
    // An endless shake takes no hold: it ends through effect_stop, which a held script could not
    // reach.
    if (time != 0xFFFFFFFFu) {
        HoldWith(m, ADV_EFFECT_SHAKE);
        m->runner.bStop = 1;
    }
    return 1;
}

int AdvCmdFlush(ScriptMachine* m) {
    ScreenEffectBlock& e = m->effect;
    const uint32_t red = AdvScriptPopArg(m);
    const uint32_t green = AdvScriptPopArg(m);
    const uint32_t blue = AdvScriptPopArg(m);
    const uint32_t ms = AdvScriptPopArg(m);
    m->runner.bStop = 1;
    if (!KivEffectEnableIs() || Input()) {
        KivDebugPrintf(10, 0, "flush off");
        return 1;
    }
    // Each channel is cut to a byte under full alpha: 255, 128, 0 gives 0xFFFF8000.
    const uint32_t colour = 0xFF000000u | (red & 0xFF) << 16 | (green & 0xFF) << 8 | (blue & 0xFF);
    KivDebugPrintf(10, 0, "flush 0x%06X", colour);
    // Must come before the create, which overwrites the handle of a flash still showing.
    ReleaseFlash(m);
    e.flash.hSprite = KivSpriteCreate(m->hRenderer, int32_t(ScreenWidth), int32_t(ScreenHeight), 0);
    KivSpriteViewCtrl(e.flash.hSprite, 1);
    KivSpritePaint(e.flash.hSprite, nullptr, colour);
    e.flash.dwTime = ms, e.flash.dwStart = Now(), e.flash.bActive = 1;
    e.dwJobs |= ADV_EFFECT_FLASH;
    HoldWith(m, ADV_EFFECT_FLASH);
    return 1;
}

int AdvCmdSnow(ScriptMachine* m) {
    ScreenEffectBlock& e = m->effect;
    const uint32_t ref = AdvScriptPopArg(m);
    const uint32_t place = AdvScriptPopArg(m);
    int32_t wind = int32_t(AdvScriptPopArg(m));
    uint32_t count = AdvScriptPopArg(m);
    count = count > ADV_SNOW_FLAKES ? ADV_SNOW_FLAKES : (count == 0 ? 1 : count);
    wind = ClampWind(wind);
    if (wind == 0) wind = 1;
    char name[32];
    AdvScriptGetFileName(name, m, ref, 1);
    KivDebugPrintf(10, 0, "snow %s, %d, %d, %d", name, int32_t(place), wind, int32_t(count));
    // Snow given while snow falls starts over: the old flakes go first.
    if (e.snow.dwState) ReleaseParticles(m, e.flakes);
    e.snow.dwName = ref, e.snow.dwPlace = place, e.snow.dwCount = count, e.snow.nWind = wind;
    // The stronger the wind, the shorter the fall: wind 100 gives calm 412 and speed 412 / 51 + 1
    // = 9, while wind 512 gives calm 0 and speed 1.
    const int32_t calm = 512 - std::abs(wind);
    const int32_t speed = calm / 51 + 1;
    for (uint32_t i = 0; i < ADV_SNOW_FLAKES; ++i) {
        SnowFlake& f = e.flakes[i];
        const int32_t k = int32_t(i % 3);
        f.hSprite = AdvSpriteLoadUnlocked(name, int32_t(ScreenWidth), int32_t(ScreenHeight),
                                          (499 - k) * 10);
        if (!f.hSprite) {
            KivDebugPrintf(0, 0, "[%d]スプライトの読み込みに失敗。[%s]", int32_t(m->runner.dwPc), name);
            e.dwJobs |= ADV_EFFECT_SNOW;  // the flakes made so far fall and are released
            e.snow.dwState = 1;
            return 0;
        }
        KivSpriteViewCtrl(f.hSprite, 1);
        KivSpriteInfo info;
        KivSpriteGetInfo(f.hSprite, &info);
        f.dwPhase = KivRandomEx() & 511;
        if (place == 0) {
            Place(f, wind, info.nDispHeight);
            // speed acts as ms per pixel: 1000 pixels at wind 100 and k 2 take 9000 - 824 = 8176
            // ms. The value must be positive before the cast; as speed exceeds calm / 51, a
            // distance of 102 pixels or more ensures it.
            f.dwCycleTime = uint32_t((f.nFloorY - f.nY) * speed - k * calm);
            KivSpriteSetPos(f.hSprite, float(f.nX), float(f.nY), 0);
            KivSpriteRectSetPos(f.hSprite, k, 0);
        }
    }
    e.dwJobs |= ADV_EFFECT_SNOW;
    e.snow.dwState = 1;
    return 1;
}

int AdvCmdSakura(ScriptMachine* m) {
    ScreenEffectBlock& e = m->effect;
    const uint32_t ref = AdvScriptPopArg(m);
    const uint32_t place = AdvScriptPopArg(m);
    const int32_t wind = ClampWind(int32_t(AdvScriptPopArg(m)));
    uint32_t count = AdvScriptPopArg(m);
    count = count > ADV_SAKURA_PETALS ? ADV_SAKURA_PETALS : (count == 0 ? 1 : count);
    char name[32];
    AdvScriptGetFileName(name, m, ref, 1);
    KivDebugPrintf(10, 0, "sakura %s, %d, %d, %d", name, int32_t(place), wind, int32_t(count));
    // The sheet is loaded and tested before anything is changed, so a failed load leaves petals
    // already falling as they are.
    KivHandle sheet = AdvSpriteLoadUnlocked(name, int32_t(ScreenWidth), int32_t(ScreenHeight), 5000);
    if (!sheet) {
        KivDebugPrintf(0, 0, "sakura graphic load error [%s]", name);
        return 0;
    }
    if (e.sakura.dwState) ReleaseParticles(m, e.petals);
    e.sakura.dwName = ref, e.sakura.dwPlace = place, e.sakura.dwCount = count;
    e.sakura.nWind = wind;
    KivSpriteInfo info;
    KivSpriteGetInfo(sheet, &info);
    const int32_t w = info.nWidth, c = std::max(info.nDispHeight, 1);
    // c divides here, hence its minimum of 1. A sheet 320 high with c 40 has 8 rows, and each
    // petal takes one at random.
    const int32_t rows = std::max(info.nHeight / c, 1);
    for (uint32_t i = 0; i < ADV_SAKURA_PETALS; ++i) {
        SakuraPetal& p = e.petals[i];
        const int32_t k = int32_t(i % 3);
        // k 0, 1 and 2 give the sizes 0.5, 0.75 and 1.
        const float s = 1.0f - float(2 - k) * 0.25f;
        const int32_t row = int32_t(KivRandomEx() % uint32_t(rows));
        const KivRect from = {0, row * c, w, (row + 1) * c};
        const KivRect to = {0, 0, AdvTruncInt(float(w) * s), AdvTruncInt(float(c) * s)};
        p.fall.hSprite = KivSpriteCopy(m->hRenderer, sheet, &from, &to, (500 - k) * 10);
        KivSpriteViewCtrl(p.fall.hSprite, 1);
        p.fall.dwPhase = KivRandomEx() & 511;
        if (place == 0) {
            Place(p.fall, wind, c);
            // 1000 pixels at k 2 take 10000 - 2048 = 7952 ms, so larger petals fall faster; wind
            // plays no part, unlike in snow. At k 2 the distance must be at least 205 pixels to
            // keep the value positive before the cast.
            p.fall.dwCycleTime = uint32_t((p.fall.nFloorY - p.fall.nY) * 10 - k * 1024);
            p.wFrame = 0;
            p.dwFrameInterval = KivRandomEx() % 50 + 50;
            p.dwFrameTime = p.fall.dwCycleStart;
            KivSpriteSetPos(p.fall.hSprite, float(p.fall.nX), float(p.fall.nY), 0);
        }
    }
    KivSpriteRelease(m->hRenderer, sheet);
    e.dwJobs |= ADV_EFFECT_SAKURA;
    e.sakura.dwState = 1;
    return 1;
}

int AdvCmdRaster(ScriptMachine* m) {
    ScreenEffectBlock& e = m->effect;
    e.raster.dwLayer = AdvScriptPopArg(m);
    e.raster.dwStrengthA = AdvScriptPopArg(m);
    e.raster.dwStrengthB = AdvScriptPopArg(m);
    e.raster.dwTime = AdvScriptPopArg(m);
    KivDebugPrintf(10, 0, "raster %d, %d, %d, %d", int32_t(e.raster.dwLayer),
                   int32_t(e.raster.dwStrengthA), int32_t(e.raster.dwStrengthB),
                   int32_t(e.raster.dwTime));
    e.dwJobs |= ADV_EFFECT_RASTER;
    e.raster.dwState = 1;
    // The start call is given a priority worked out from the layer number; a higher layer gives a
    // lower value.
    const int32_t priority = m->nLayerPriorityBase - int32_t(e.raster.dwLayer) + ADV_LAYER_PRIORITY_TOP;
    const KivFxRasterParam param = {e.raster.dwTime, float(e.raster.dwStrengthA) * 0.01f,
                                    float(e.raster.dwStrengthB) * 0.01f};
    KivSetFxEffect(&priority, KIV_FX_SCREEN, KIV_FX_START, e.raster.dwTime, &param);
    m->runner.bStop = 1;
    return 1;
}

// ---------------------------------------------------------------------------------------------
// The frame

int AdvEffectShakeUpdate(ScriptMachine* m) {
    ScreenEffectBlock& e = m->effect;
    const uint32_t now = Now();
    const uint32_t time = e.shake.dwTime;
    const uint32_t elapsed = std::min(now - e.shake.dwStart, time);
    bool end = false;
    uint32_t range = 0;
    if (time == 0xFFFFFFFFu) {
        range = 2 * e.shake.dwAmplitude;
    } else if (time == 0) {
        end = true;
    } else {
        const float left = 1.0f - float(elapsed) / float(time);
        // The range shrinks evenly with time: amplitude 10 at 250 of 1000 ms gives 0.75 * 20 = 15,
        // so offsets of -7..7.
        range = std::max<uint32_t>(uint32_t(left * 2.0f * float(e.shake.dwAmplitude)), 1);
        end = elapsed >= time || Input();
    }
    if (end) {
        for (uint32_t layer = 0; layer < 64; ++layer) SetShake(AdvLayerNode(m, layer), 0, 0);
        if (e.shake.dwTarget & 1) SetShake(WindowNode(m), 0, 0);
        ReleaseWait(m, ADV_EFFECT_SHAKE);
        std::memset(&e.shake, 0, sizeof e.shake);
        return 1;
    }
    int32_t dx, dy;
    if (e.shake.dwTarget & 1) {
        DrawPair(e.shake.dwMode, range, &dx, &dy);
        SetShake(WindowNode(m), dx, dy);
    }
    // With this bit the layers move by one shared draw and keep their places relative to one
    // another; without it each draws its own. The window's draw is separate either way.
    const bool together = (e.shake.dwTarget & 2) != 0;
    if (together) DrawPair(e.shake.dwMode, range, &dx, &dy);
    for (uint32_t layer = 0; layer < 64; ++layer) {
        SpriteNode* node = AdvLayerNode(m, layer);
        if (!node || (AdvLayerGet(m, layer)->dwFlags & ADV_LAYER_FLAG_LOCK)) continue;
        if (!together) DrawPair(e.shake.dwMode, range, &dx, &dy);
        SetShake(node, dx, dy);
    }
    return 0;
}

int AdvEffectSnowUpdate(ScriptMachine* m) {
    return UpdateParticles(m, m->effect.flakes, m->effect.snow, false);
}

int AdvEffectSakuraUpdate(ScriptMachine* m) {
    return UpdateParticles(m, m->effect.petals, m->effect.sakura, true);
}

int AdvEffectJobs(ScriptMachine* m) {
    ScreenEffectBlock& e = m->effect;
    if ((e.dwJobs & ADV_EFFECT_SHAKE) && AdvEffectShakeUpdate(m)) e.dwJobs &= ~ADV_EFFECT_SHAKE;
    if ((e.dwJobs & ADV_EFFECT_FLASH) && Now() - e.flash.dwStart >= e.flash.dwTime) {
        ReleaseFlash(m);
        // effect_stop may have let go of the flash's hold already: no second pop then.
        ReleaseWait(m, ADV_EFFECT_FLASH);
        e.dwJobs &= ~ADV_EFFECT_FLASH;
        // The jobs below are passed over on the frame a flash ends. Falling is worked out from
        // clock times, so the next call catches up. This is the one path that returns 0.
        return 0;
    }
    if ((e.dwJobs & ADV_EFFECT_SNOW) && AdvEffectSnowUpdate(m)) e.dwJobs &= ~ADV_EFFECT_SNOW;
    if ((e.dwJobs & ADV_EFFECT_SAKURA) && AdvEffectSakuraUpdate(m)) e.dwJobs &= ~ADV_EFFECT_SAKURA;
    // The job stays until a stop has been asked for and KIV reports no effect left. dwState
    // remains 2 afterwards, which AdvEffectSave does not count as running.
    if ((e.dwJobs & ADV_EFFECT_RASTER) && e.raster.dwState == 2 &&
        !KivGetFxEffectState(nullptr, KIV_FX_ALL_SCREEN)) {
        KivReleaseFxEffect(nullptr, KIV_FX_ALL_SCREEN);
        e.dwJobs &= ~ADV_EFFECT_RASTER;
    }
    return 1;
}

void AdvEffectRelease(ScriptMachine* m) {
    ScreenEffectBlock& e = m->effect;
    if (e.dwJobs & ADV_EFFECT_SNOW) ReleaseParticles(m, e.flakes);
    if (e.dwJobs & ADV_EFFECT_SAKURA) ReleaseParticles(m, e.petals);
    if (e.dwJobs & ADV_EFFECT_RASTER) KivReleaseFxEffect(nullptr, KIV_FX_ALL_SCREEN);
    ReleaseFlash(m);
    if (e.dwWait) AdvScriptPointPop(m);
    std::memset(&e, 0, sizeof e);
}

// ---------------------------------------------------------------------------------------------
// The snapshot block: the running effects' arguments, each started afresh by its command.

namespace {

struct StagedEffects {
    uint32_t dwRunning;
    uint32_t dwArgs[4][4];  // shake, snow, sakura, raster
};

// The rows of dwArgs, the writes in AdvEffectSave and the command table in AdvEffectApply all
// follow this order and must change together.
constexpr uint32_t kSavedBits[4] = {ADV_EFFECT_SHAKE, ADV_EFFECT_SNOW, ADV_EFFECT_SAKURA,
                                    ADV_EFFECT_RASTER};

// Carries the effects from AdvEffectParse to AdvEffectApply. It is written only after the bits are
// accepted and the arguments read, so a refused block leaves it as it was.
StagedEffects g_staged;

}  // namespace

// Writes a word of running bits, then four words for each set bit: shake and sakura together take
// nine words. Effects in state 2 and a flash are left out, so they do not come back after a load.
void AdvEffectSave(const ScriptMachine& m, ByteWriter& w) {
    const ScreenEffectBlock& e = m.effect;
    uint32_t running = 0;
    if (e.shake.dwState == 1) running |= ADV_EFFECT_SHAKE;
    if (e.snow.dwState == 1) running |= ADV_EFFECT_SNOW;
    if (e.sakura.dwState == 1) running |= ADV_EFFECT_SAKURA;
    if (e.raster.dwState == 1) running |= ADV_EFFECT_RASTER;
    w.U32(running);
    if (running & ADV_EFFECT_SHAKE) {
        w.U32(e.shake.dwMode), w.U32(e.shake.dwAmplitude);
        w.U32(e.shake.dwTimeArg), w.U32(e.shake.dwTarget);
    }
    if (running & ADV_EFFECT_SNOW) {
        w.U32(e.snow.dwName), w.U32(e.snow.dwPlace), w.U32(e.snow.dwCount);
        w.U32(uint32_t(e.snow.nWind));
    }
    if (running & ADV_EFFECT_SAKURA) {
        w.U32(e.sakura.dwName), w.U32(e.sakura.dwPlace), w.U32(e.sakura.dwCount);
        w.U32(uint32_t(e.sakura.nWind));
    }
    if (running & ADV_EFFECT_RASTER) {
        w.U32(e.raster.dwLayer), w.U32(e.raster.dwStrengthA);
        w.U32(e.raster.dwStrengthB), w.U32(e.raster.dwTime);
    }
}

const char* AdvEffectParse(ByteReader& r, SnapshotStage&) {
    StagedEffects staged = {};
    staged.dwRunning = r.U32();
    // The word count behind an unknown bit is not known, so reading on would put later fields out
    // of place.
    if (staged.dwRunning & ~uint32_t(ADV_EFFECT_SHAKE | ADV_EFFECT_SNOW | ADV_EFFECT_SAKURA |
                                     ADV_EFFECT_RASTER))
        return "screen effect bits";
    for (int i = 0; i < 4; ++i)
        if (staged.dwRunning & kSavedBits[i])
            for (uint32_t& v : staged.dwArgs[i]) v = r.U32();
    g_staged = staged;
    return nullptr;
}

void AdvEffectApply(ScriptMachine& m, const SnapshotStage& stage) {
    const StagedEffects staged = g_staged;
    // A timed shake holds the script again at the restored position.
    const uint32_t pc = m.runner.dwPc, stop = m.runner.bStop;
    m.runner.dwPc = stage.lpMachine->save.dwSnapshotPc;
    int (*const commands[4])(ScriptMachine*) = {AdvCmdShake, AdvCmdSnow, AdvCmdSakura, AdvCmdRaster};
    for (int i = 0; i < 4; ++i) {
        if (!(staged.dwRunning & kSavedBits[i])) continue;
        const uint32_t* a = staged.dwArgs[i];
        // Snow and petals are saved as name, placement, count, wind and popped as name,
        // placement, wind, count.
        const uint32_t args[4] = {a[0], a[1], i == 1 || i == 2 ? a[3] : a[2],
                                  i == 1 || i == 2 ? a[2] : a[3]};
        // Pushed last first, so that the name is popped first. Snow saved as name, place, 30, 5 is
        // popped as name, place, 5, 30.
        for (int k = 3; k >= 0; --k) AdvScriptPushArg(&m, args[k]);
        // Running the command itself rebuilds sprites and job bits. Elapsed time is not saved, so
        // a timed shake runs its full time again.
        commands[i](&m);
    }
    // Shake and raster may have set bStop; the values from before the loop are put back for the
    // run in progress.
    m.runner.bStop = stop;
    m.runner.dwPc = pc;
}
