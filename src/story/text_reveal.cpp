#include "story/text_reveal.h"

#include <algorithm>
#include <cstring>

#include "core/adv_script.h"
#include "core/adv_string.h"
#include "core/adv_tables.h"
#include "platform/kiv/kiv.h"
#include "story/text_wait.h"
#include "story/text_window.h"
#include "story/voice.h"

namespace {

constexpr int32_t kSoftEdge = 64;
constexpr uint32_t kHoldExtra = 500;  // ms a sample stays whole beyond its auto hold
constexpr int32_t kSamplePriority = 4866;
constexpr size_t kSampleText = 4098;

bool Skipping(ScriptMachine* m) { return (AdvSkipIsOf(m) & ADV_SKIP_MASK) != 0; }

struct Margins {
    int32_t left, top, right, bottom;
};

// Outline and shadow pixels that the font effect draws outside the reported rectangle.
Margins MarginsOf(int32_t effect) {
    switch (effect) {
        case 0:
            return {-1, 0, 4, 1};
        case 1:
        case 2:
            return {-2, 0, 4, 2};
        case 3:
            return {-3, 0, 4, 4};
        default:
            return {0, 0, 0, 0};
    }
}

// The part of the map that lies over locked pixels.
struct Area {
    uint32_t* pixels;
    int32_t pitch;
    int32_t width;
    int32_t height;
};

Area Lock(KivHandle sprite, const TextRevealMap* map) {
    Area a = {};
    int32_t h = 0;
    a.pixels = KivSpriteLock(sprite, &a.pitch, &h);
    a.width = std::min(map->nWidth, a.pitch);
    a.height = std::min(map->nHeight, h);
    return a;
}

// Moves a pixel's alpha into the map. A pixel that two widened rectangles share keeps the alpha
// it had.
inline void Take(const Area& a, TextRevealMap* map, int32_t x, int32_t y, uint32_t order) {
    uint32_t& px = a.pixels[int64_t(y) * a.pitch + x];
    const size_t at = size_t(y) * size_t(map->nWidth) + size_t(x);
    map->lpAlpha[at] = std::max<uint8_t>(map->lpAlpha[at], uint8_t(px >> 24));
    px &= 0x00FFFFFFu;
    map->lpOrder[at] = order;
}

void LinearMap(const Area& a, TextRevealMap* map) {
    const int32_t line = std::max(map->nLineHeight, 1);
    for (int32_t y = 0; y < a.height; ++y) {
        const uint32_t base = uint32_t(y / line) * uint32_t(map->nWidth);
        for (int32_t x = 0; x < a.width; ++x) Take(a, map, x, y, base + uint32_t(x));
    }
}

// Glyph by glyph (pixel = false) or in columns inside each glyph (pixel = true).
void GlyphMap(const Area& a, TextRevealMap* map, bool pixel) {
    const Margins margin = MarginsOf(KivFontGetEffect());
    const size_t shown = GlyphRectsShown.size();
    const size_t total = shown + GlyphRectsCurrent.size();
    auto at = [&](size_t i) -> const GlyphRect& {
        return i < shown ? GlyphRectsShown[i] : GlyphRectsCurrent[i - shown];
    };
    uint32_t offset = 0;
    for (size_t i = 0; i < total; ++i) {
        const GlyphRect& r = at(i);
        const bool current = i >= shown;
        const bool lineStart = i == 0 || r.top > at(i - 1).top;
        const bool lineEnd = current && (i + 1 == total || at(i + 1).top > r.top);
        const int32_t left = std::max(0, r.left + (lineStart ? margin.left : 0));
        const int32_t top = std::max(0, r.top + margin.top);
        const int32_t right = std::min(a.width, r.right + (lineEnd ? margin.right : 0));
        const int32_t bottom = std::min(a.height, r.bottom + margin.bottom);
        for (int32_t y = top; y < bottom; ++y)
            for (int32_t x = left; x < right; ++x) {
                uint32_t order = 0;
                if (current) order = offset + (pixel ? uint32_t(x - left) : 0);
                Take(a, map, x, y, order);
            }
        if (current) offset += uint32_t(r.right - r.left);
    }
}

// The sample task's block.
struct TimeCheckData {
    KivHandle hSprite;
    int32_t nX, nY;
    uint32_t dwHoldTime;  // ms; 0 while revealing
    uint32_t dwHoldStart;
    int32_t nExtent;
    int32_t nThreshold;
    uint32_t bStarted;
    uint16_t wFontSize, wFontType, wFontEffect;
    char szText[kSampleText];
    uint32_t dwRevealStart;
    TextRevealMap map;
};

TimeCheckData* g_sample;  // the running sample task's block
bool g_sampleRevealing;

const SystemSettings& Settings() { return AdvGetTaskData()->settings; }

void SampleWait(void* data);

void SampleReveal(void* data) {
    TimeCheckData* d = static_cast<TimeCheckData*>(data);
    const uint32_t now = KivtimeGetTime();
    const uint32_t speed = Settings().dwTextSpeed;
    const int32_t full = d->nExtent + kSoftEdge;
    if (speed == 0) {
        d->nThreshold = full;
        AdvTextRevealApply(d->hSprite, &d->map, d->nThreshold);
        AdvVoiceCallEnd();
        return;
    }
    const uint32_t duration = AdvTextPerGlyph(d->nExtent, d->wFontSize, speed);
    const uint32_t e = std::min(now - d->dwRevealStart, duration);
    d->nThreshold = duration ? int32_t(float(e) / float(duration) * float(full)) : full;
    AdvTextRevealApply(d->hSprite, &d->map, d->nThreshold);
    if (e >= duration) {
        d->dwHoldTime =
            AdvTextPerGlyph(d->nExtent, d->wFontSize, Settings().dwAutoSpeed) + kHoldExtra;
        d->dwHoldStart = now;
        g_sampleRevealing = false;
        KivTaskChangeNext(SampleWait);
    }
    AdvVoiceCallEnd();
}

void SampleWait(void* data) {
    TimeCheckData* d = static_cast<TimeCheckData*>(data);
    const uint32_t now = KivtimeGetTime();
    if (now - d->dwHoldStart < d->dwHoldTime) return;
    d->dwHoldTime = 0;
    d->dwRevealStart = now;
    d->map.nLineHeight = d->map.nBaseLineHeight;
    AdvGlyphRectsCopy(&GlyphRectsCurrent, GlyphRectsSample);
    AdvTextRevealMapBuild(AdvGetMachine(), d->hSprite, &d->map);
    g_sampleRevealing = true;
    KivTaskChangeNext(SampleReveal);
}

void SampleFirst(void* data) {
    static_cast<TimeCheckData*>(data)->bStarted = 1;
    KivTaskChangeNextImm(SampleWait);
}

void SampleExit(void* data) {
    TimeCheckData* d = static_cast<TimeCheckData*>(data);
    // A sample freed before its first step has its sprite too.
    KivSpriteRelease(KivRenderGetActive(), d->hSprite);
    d->hSprite = 0;
    AdvTextRevealMapFree(&d->map);
    d->bStarted = 0;
    if (g_sample == d) {
        g_sample = nullptr;
        g_sampleRevealing = false;
    }
}

}  // namespace

uint32_t AdvTextPerGlyph(int32_t extent, int32_t fontSize, uint32_t speed) {
    if (fontSize == 0) return 0;
    return uint32_t(extent / fontSize) * speed;
}

uint32_t AdvTextRevealDuration(uint32_t lineTime, int32_t drawWidth, int32_t fontSize,
                               uint32_t textSpeed) {
    return lineTime ? lineTime : AdvTextPerGlyph(drawWidth, fontSize, textSpeed);
}

int AdvTextRevealMapBuild(ScriptMachine* m, KivHandle sprite, TextRevealMap* map) {
    if (Skipping(m)) return 1;
    const Area a = Lock(sprite, map);
    if (!a.pixels) return 0;
    if (map->lpAlpha && map->lpOrder) {
        std::memset(map->lpAlpha, 0, map->dwSize);
        std::memset(map->lpOrder, 0, size_t(map->dwSize) * sizeof(uint32_t));
        if (TextReveal.dwType != 0)
            GlyphMap(a, map, false);
        else if (TextReveal.bSoftEdge && !TextReveal.bSpaceSkip)
            LinearMap(a, map);
        else
            GlyphMap(a, map, true);
        map->bReady = 1;
    }
    KivSpriteUnlock(sprite);
    return 1;
}

void AdvTextRevealApply(KivHandle sprite, const TextRevealMap* map, int32_t threshold) {
    if (!map->bReady || !map->lpAlpha) return;
    const Area a = Lock(sprite, map);
    if (!a.pixels) return;
    const int64_t t = threshold;
    const int64_t low = std::max<int64_t>(t - kSoftEdge, 0);
    for (int32_t y = 0; y < a.height; ++y)
        for (int32_t x = 0; x < a.width; ++x) {
            const size_t at = size_t(y) * size_t(map->nWidth) + size_t(x);
            const int64_t order = map->lpOrder[at];
            const uint32_t saved = map->lpAlpha[at];
            uint32_t alpha = 0;
            if (low > order)
                alpha = saved;
            else if (t > order && saved)
                alpha = TextReveal.bSoftEdge ? uint32_t(((low - order + kSoftEdge) * saved) >> 6)
                                             : saved;
            uint32_t& px = a.pixels[int64_t(y) * a.pitch + x];
            px = (px & 0x00FFFFFFu) | alpha << 24;
        }
    KivSpriteUnlock(sprite);
}

int AdvTextRevealStep(ScriptMachine* m, uint32_t advance) {
    TextWindow& w = m->textWindow;
    if (uint32_t latched = AdvClickLatchRead()) advance |= latched;
    const KivHandle sprite = w.lpTextNode ? w.lpTextNode->hSprite : 0;
    const int32_t full = w.nDrawWidth + kSoftEdge;
    if (!advance && (w.dwLineTime || AdvTaskOf(m)->settings.dwTextSpeed)) {
        const uint32_t elapsed = KivtimeGetTime() - w.dwStartTime + w.dwTimeOffset;
        if (w.dwDuration == 0) {
            // Nothing to spread over: the line shows whole at once.
            AdvTextRevealApply(sprite, &w.RevealMap, full);
            AdvVoiceCallEnd();
            return 1;
        }
        const uint32_t e = std::min(elapsed, w.dwDuration);
        const int32_t t = int32_t(float(e) / float(w.dwDuration) * float(full));
        AdvTextRevealApply(sprite, &w.RevealMap, t);
        AdvVoiceCallEnd();
        return w.dwDuration < elapsed;
    }
    AdvTextRevealApply(sprite, &w.RevealMap, full);
    AdvVoiceCallEnd();
    return 1;
}

KivHandle AdvTextTimeCheckTaskCreate(ScriptMachine* m, const char* text, int32_t x, int32_t y,
                                     int32_t w, int32_t h) {
    void* data = nullptr;
    const KivHandle task = KivTaskCreate(SampleFirst, SampleExit, uint32_t(sizeof(TimeCheckData)),
                                         &data, 2, 0, "AdvTextTimeCheckTask");
    if (!task || !data) return 0;
    TimeCheckData* d = static_cast<TimeCheckData*>(data);
    AdvStrCopy(d->szText, sizeof d->szText, text ? text : "");
    d->nX = x;
    d->nY = y;
    const int32_t fontSize = KivFontGetFontSize();
    d->wFontSize = uint16_t(fontSize);
    d->wFontType = uint16_t(KivFontGetType());
    d->wFontEffect = uint16_t(KivFontGetEffect());
    const int64_t width = (int64_t(w) + 3) & ~int64_t(3);
    const int64_t area = int64_t(fontSize) + width;
    auto side = [](int64_t v) { return v > INT32_MAX ? INT32_MAX : int32_t(v); };
    d->hSprite = KivSpriteCreate(KivRenderGetActive(), side(AdvTextPow2(area)),
                                 side(AdvTextPow2(int64_t(TextLayout.nHeightOffset) + h)),
                                 m->nLayerPriorityBase + kSamplePriority);
    KivSpriteSetPos(d->hSprite, float(x), float(y), 0);
    AdvTextRevealMapSetup(side(area), h, fontSize, 0, &d->map);
    uint32_t c1 = 0, c2 = 0;
    KivFontGetColor(&c1, &c2);
    // Without a sprite the drawing only measures.
    d->nExtent = int32_t(AdvTextDraw(m, d->hSprite, d->szText, nullptr, nullptr, side(width), h,
                                     fontSize, 0, c1, c2, &d->map, &GlyphRectsCurrent));
    AdvGlyphRectsCopy(&GlyphRectsSample, GlyphRectsCurrent);
    KivSpriteViewCtrl(d->hSprite, 1);
    g_sample = d;
    g_sampleRevealing = false;
    return task;
}

int AdvTextTimeCheckReset(void) {
    TimeCheckData* d = g_sample;
    if (!d || !g_sampleRevealing || d->dwHoldTime != 0) return 1;
    int32_t pitch = 0, height = 0;
    uint32_t* pixels = KivSpriteLock(d->hSprite, &pitch, &height);
    if (!pixels) return 0;
    for (int64_t i = 0; i < int64_t(pitch) * height; ++i) pixels[i] &= 0x00FFFFFFu;
    KivSpriteUnlock(d->hSprite);
    AdvTextRevealApply(d->hSprite, &d->map, d->nThreshold);
    return 1;
}
