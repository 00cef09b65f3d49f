// Sprite transitions and the whole-screen effect: their state, the end of each at its time, and
// the plan of the screen that the compositor draws.
//
// Locks: the sprite store's lock is always taken before this module's, never after, and this
// module calls no sprite function while it holds its own lock (the "from" pictures of ended
// transitions are released after it is left).
#include "platform/kiv/kiv_effect.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/kiv/compositor.h"
#include "platform/kiv/kiv.h"
#include "platform/kiv/kiv_internal.h"

namespace {

struct Transition {
    int32_t nState = KIV_TRANSITION_NONE;
    KivHandle hTo = 0;
    KivHandle hFrom = 0;  // owned: released when the transition ends or is cancelled
    int32_t nType = 0;
    uint32_t dwStart = 0;
    uint32_t dwTime = 0;
};

struct Effect {
    bool bActive = false;
    int32_t nKind = 0;
    int32_t nValue = 0;
    uint32_t dwStart = 0;
    uint32_t dwTime = 0;
    std::shared_ptr<const std::vector<uint32_t>> from;
};

// Handles and their places, sorted once filled; a handle added twice finds its first place.
class HandleIndex {
  public:
    void Clear() { pairs_.clear(); }
    void Add(KivHandle handle, size_t place) { pairs_.push_back({handle, place}); }
    void Sort() { std::sort(pairs_.begin(), pairs_.end()); }
    bool Find(KivHandle handle, size_t* place) const {
        auto it = std::lower_bound(pairs_.begin(), pairs_.end(), std::pair<KivHandle, size_t>(handle, 0));
        if (it == pairs_.end() || it->first != handle) return false;
        *place = it->second;
        return true;
    }

  private:
    std::vector<std::pair<KivHandle, size_t>> pairs_;
};

struct EffectState {
    std::mutex lock;
    kiv::HandleTable<Transition> transitions;
    Effect effect;
    // The screen the player saw last; its items point at pixels that the sprite store keeps
    // until the next presentation.
    KivScreenPlan presented;
    bool bPresented = false;
    // KivEffectPlan's look-ups, kept between frames.
    HandleIndex at, asTo, asFrom;
    std::vector<const Transition*> order;
};

EffectState& State() {
    static EffectState state;
    return state;
}

// Milliseconds since `start`, 0 before it.
inline uint32_t Elapsed(uint32_t now, uint32_t start) {
    int32_t d = int32_t(now - start);
    return d < 0 ? 0u : uint32_t(d);
}

inline float Progress(uint32_t now, uint32_t start, uint32_t time) {
    if (time == 0) return 1.0f;
    uint32_t e = Elapsed(now, start);
    return e >= time ? 1.0f : float(double(e) / double(time));
}

// Ends what has run its time; the pictures to release are added to `release`. Lock held.
void Sweep(EffectState& s, uint32_t now, std::vector<KivHandle>* release) {
    s.transitions.ForEach([&](Transition* t) {
        if (t->nState != KIV_TRANSITION_RUNNING || Elapsed(now, t->dwStart) < t->dwTime) return;
        t->nState = KIV_TRANSITION_ENDED;
        if (t->hFrom) release->push_back(t->hFrom);
        t->hFrom = 0;
    });
    Effect& e = s.effect;
    if (e.bActive && Elapsed(now, e.dwStart) >= e.dwTime) e = Effect();
}

// Clears the handle's transition; its picture to release goes to `release`. Lock held.
bool Clear(Transition* t, std::vector<KivHandle>* release) {
    if (t->nState == KIV_TRANSITION_NONE) return false;
    if (t->hFrom) release->push_back(t->hFrom);
    *t = Transition();
    return true;
}

void ReleaseSprites(const std::vector<KivHandle>& sprites) {
    KivHandle renderer = KivRenderGetActive();
    for (KivHandle h : sprites) KivSpriteRelease(renderer, h);
}

// Sweeps at the present time and releases what ended.
void SweepNow() {
    EffectState& s = State();
    std::vector<KivHandle> release;
    {
        std::lock_guard<std::mutex> guard(s.lock);
        Sweep(s, KivtimeGetTime(), &release);
    }
    ReleaseSprites(release);
}

// The sprite transition kinds: 0 the fade over the old picture, 1 the cross-fade, then the
// effect kinds.
void SpriteKind(int32_t type, int32_t* kind, bool* overlay) {
    *overlay = type == 0;
    *kind = type <= 1 ? int32_t(KIV_EFFECT_CROSSFADE) : KivEffectKind(type);
}

}  // namespace

int32_t KivEffectKind(int32_t type) {
    if (type <= 0 || type > KIV_EFFECT_TYPE_MAX) return KIV_EFFECT_CROSSFADE;
    return (type - 1) % (KIV_EFFECT_KINDS - 1) + 1;
}

// ---------------------------------------------------------------------------------------------
// Sprite transitions

KivHandle KivSpriteCreateTransitionHandle(void) {
    EffectState& s = State();
    std::lock_guard<std::mutex> guard(s.lock);
    Transition* t = new Transition;
    KivHandle h = s.transitions.Add(t);
    if (!h) delete t;
    return h;
}

void KivSpriteReleaseTransitionHandle(KivHandle transition) {
    EffectState& s = State();
    std::vector<KivHandle> release;
    {
        std::lock_guard<std::mutex> guard(s.lock);
        Transition* t = s.transitions.Remove(transition);
        if (!t) return;
        Clear(t, &release);
        delete t;
    }
    ReleaseSprites(release);
}

int KivSpriteSetTransition(KivHandle, KivHandle to, KivHandle from, int32_t type, uint32_t start,
                           uint32_t time, KivHandle transition) {
    EffectState& s = State();
    std::vector<KivHandle> release;
    int done = 0;
    {
        std::lock_guard<std::mutex> guard(s.lock);
        if (Transition* t = s.transitions.Get(transition)) {
            Clear(t, &release);
            t->nState = KIV_TRANSITION_RUNNING;
            t->hTo = to;
            t->hFrom = from == to ? 0 : from;  // a picture cannot leave for itself
            t->nType = type;
            t->dwStart = start;
            t->dwTime = time;
            Sweep(s, KivtimeGetTime(), &release);  // a time of 0 is over at once
            done = 1;
        }
    }
    ReleaseSprites(release);
    return done;
}

int32_t KivSpriteGetTransitionState(KivHandle transition) {
    SweepNow();
    EffectState& s = State();
    std::lock_guard<std::mutex> guard(s.lock);
    Transition* t = s.transitions.Get(transition);
    return t ? t->nState : int32_t(KIV_TRANSITION_NONE);
}

int KivSpriteCancelTransition(KivHandle transition) {
    EffectState& s = State();
    std::vector<KivHandle> release;
    bool cleared = false;
    {
        std::lock_guard<std::mutex> guard(s.lock);
        if (Transition* t = s.transitions.Get(transition)) cleared = Clear(t, &release);
    }
    ReleaseSprites(release);
    return cleared ? 1 : 0;
}

// ---------------------------------------------------------------------------------------------
// Whole-screen effects

int KivEffectEx(int32_t type, uint32_t time, int32_t value, int32_t) {
    if (type < 0 || type > KIV_EFFECT_TYPE_MAX) return 0;
    SweepNow();
    EffectState& s = State();
    if (!KivEffectEnableIs() || time == 0) {
        std::lock_guard<std::mutex> guard(s.lock);
        s.effect = Effect();
        return 0;
    }
    // The old scene: the screen last presented, drawn while the store keeps its pixels.
    auto from = std::make_shared<std::vector<uint32_t>>();
    KivSpriteVisitScreen(false, [&](int32_t w, int32_t h, const std::vector<KivShownSprite>&) {
        std::lock_guard<std::mutex> guard(s.lock);
        from->assign(size_t(w) * size_t(h), 0xFF000000u);  // nothing presented yet: black
        if (s.bPresented && s.presented.nWidth == w && s.presented.nHeight == h)
            KivComposePlan(s.presented, from->data());
        Effect& e = s.effect;
        e.bActive = true;
        e.nKind = KivEffectKind(type);
        e.nValue = value;
        e.dwStart = KivtimeGetTime();
        e.dwTime = time;
        e.from = std::move(from);
    });
    return 1;
}

int KivEffectIs(void) {
    SweepNow();
    EffectState& s = State();
    std::lock_guard<std::mutex> guard(s.lock);
    return s.effect.bActive ? 1 : 0;
}

void KivUpdateTime(void) { SweepNow(); }

// ---------------------------------------------------------------------------------------------
// The screen

void KivEffectPlan(int32_t width, int32_t height, const std::vector<KivShownSprite>& shown,
                   bool present, KivScreenPlan* plan) {
    EffectState& s = State();
    std::lock_guard<std::mutex> guard(s.lock);
    const uint32_t now = KivtimeGetTime();
    plan->nWidth = width;
    plan->nHeight = height;
    plan->ops.clear();
    plan->ops.reserve(shown.size());

    // Shown sprite -> its place; each picture that takes part in a transition -> the transition.
    HandleIndex &at = s.at, &asTo = s.asTo, &asFrom = s.asFrom;
    at.Clear(), asTo.Clear(), asFrom.Clear();
    s.order.clear();
    for (size_t i = 0; i < shown.size(); ++i) at.Add(shown[i].hSprite, i);
    s.transitions.ForEach([&](const Transition* t) {
        if (t->nState == KIV_TRANSITION_NONE) return;
        const size_t index = s.order.size();
        s.order.push_back(t);
        if (t->hFrom) asFrom.Add(t->hFrom, index);  // an ended one's picture is on its way out
        if (t->nState == KIV_TRANSITION_RUNNING && t->hTo) asTo.Add(t->hTo, index);
    });
    at.Sort(), asTo.Sort(), asFrom.Sort();
    auto transitionOp = [&](const Transition* t) {
        KivDrawOp op;
        op.bTransition = true;
        SpriteKind(t->nType, &op.nKind, &op.bOverlay);
        op.fProgress = Progress(now, t->dwStart, t->dwTime);
        size_t place;
        if (t->hTo && at.Find(t->hTo, &place)) op.to = shown[place].item, op.bTo = true;
        if (t->hFrom && at.Find(t->hFrom, &place)) op.from = shown[place].item, op.bFrom = true;
        plan->ops.push_back(op);
    };
    for (const KivShownSprite& sprite : shown) {
        size_t index, place;
        if (asTo.Find(sprite.hSprite, &index)) {
            transitionOp(s.order[index]);
            continue;
        }
        if (asFrom.Find(sprite.hSprite, &index)) {
            const Transition* t = s.order[index];
            // Drawn here only when its transition runs and the new picture is not shown.
            if (t->nState == KIV_TRANSITION_RUNNING && (!t->hTo || !at.Find(t->hTo, &place)))
                transitionOp(t);
            continue;
        }
        KivDrawOp op;
        op.to = sprite.item;
        op.bTo = true;
        plan->ops.push_back(op);
    }

    const Effect& e = s.effect;
    plan->bEffect = e.bActive && e.from && e.from->size() == size_t(width) * size_t(height);
    plan->effectFrom = plan->bEffect ? e.from : nullptr;
    plan->nEffectKind = e.nKind;
    plan->nEffectValue = e.nValue;
    plan->fEffectProgress = Progress(now, e.dwStart, e.dwTime);
    kiv::FxScreenWave(plan);

    if (present) {
        s.presented = *plan;
        s.bPresented = true;
    }
}

void KivEffectReleaseAll(void) {
    EffectState& s = State();
    std::lock_guard<std::mutex> guard(s.lock);
    for (Transition* t : s.transitions.Objects()) delete t;
    s.transitions.Clear();
    s.effect = Effect();
    s.presented = KivScreenPlan();
    s.bPresented = false;
}

void KivComposeScreen(std::vector<uint32_t>* frame, int32_t* width, int32_t* height) {
    // The plan is kept between calls, and the visitor captures one pointer, so that a call
    // allocates nothing once the frame has its size.
    static thread_local KivScreenPlan plan;
    struct Out {
        std::vector<uint32_t>* frame;
        int32_t *width, *height;
    } out = {frame, width, height};
    KivSpriteVisitScreen(false, [o = &out](int32_t w, int32_t h,
                                           const std::vector<KivShownSprite>& shown) {
        KivEffectPlan(w, h, shown, false, &plan);
        *o->width = w;
        *o->height = h;
        o->frame->resize(size_t(w) * size_t(h));
        KivComposePlan(plan, o->frame->data());
        plan.effectFrom.reset();  // the old screen is the effect's to keep, not this plan's
    });
}
