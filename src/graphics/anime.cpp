/*
 * Plays byte-code animations on sprite nodes, up to 128 at a time. AdvAnimeLoad reads a script
 * into a free slot. AdvAnimeExec decodes ops and RunOp turns the timed ones into step records,
 * which AdvAnimeUpdate advances once a frame until each one reports that it is done. A running
 * step shows through the node's frame offsets, a finished one goes into its animation block, and
 * AdvAnimeRelease folds or drops that block. Slots, sub-animations and recycled steps live in
 * module-wide tables without locks, and AdvAnimeReleaseAll must run before other modules can reach
 * the loader, since it registers the callbacks.
 */
#include "graphics/anime.h"

#include <cmath>
#include <cstring>

#include "core/adv_bytes.h"
#include "core/adv_format.h"
#include "core/adv_script.h"
#include "core/script_machine.h"
#include "graphics/action_ease.h"
#include "graphics/graphic_load.h"
#include "graphics/layer.h"
#include "graphics/layer_commands.h"
#include "platform/host/host.h"
#include "platform/kiv/kiv.h"

namespace {

// These are the byte values found in the script files, so they cannot be renumbered. A byte
// without a name here falls to the default case of RunOp and ends the script.
enum : uint8_t {
    OP_MOVE = 0x00,
    OP_WAIT = 0x01,
    OP_SCALE = 0x02,
    OP_ALPHA = 0x03,
    OP_ROTATE = 0x04,
    OP_MOVE_NOW = 0x07,
    OP_RANDOM_WAIT = 0x08,
    OP_JUMP = 0x0A,
    OP_SUB = 0x0B,
    OP_RECT_POS = 0x0C,
    OP_RECT = 0x0D,
    OP_MOVE_ACCEL = 0x0E,
    OP_MOVE_DECEL = 0x0F,
    OP_MOVE_TO = 0x11,
    OP_MOVE_SINE = 0x12,
    OP_KEEP = 0x13,
    OP_STEP_MOVE = 0x14,
    OP_CIRCLE = 0x15,
    OP_CIRCLE_ONCE = 0x16,
    OP_PROLOGUE = 0xFC,
    OP_PROLOGUE_END = 0xFD,
    OP_WAIT_EX = 0xFE,
};

// The easing flag word of the eased moves.
constexpr uint32_t MOVE_ACCEL = 1, MOVE_DECEL = 2, MOVE_SINE = 4;

// As the operand of a plain or random wait this means no end; OP_WAIT_EX takes the same value as
// an ordinary number of milliseconds.
constexpr uint32_t kForever = 0xFFFFFFFF;
constexpr uint32_t kSceneSkipBit = 16;
// Sizes the operand array in AdvAnimeExec, which is filled without a further bounds check, so no
// entry of the operand table may exceed it.
constexpr uint32_t kMaxOperands = 9;

// Operand words of each op; the ops that end the script have none.
struct OperandTable {
    // Indexed by the raw op byte, so it needs all 256 entries. Bytes not set below keep 0 and
    // consume no operands.
    uint8_t words[256] = {};
    constexpr OperandTable() {
        words[OP_MOVE] = words[OP_MOVE_ACCEL] = words[OP_MOVE_DECEL] = words[OP_MOVE_SINE] = 4;
        words[OP_WAIT] = words[OP_WAIT_EX] = words[OP_JUMP] = 1;
        words[OP_SCALE] = words[OP_ALPHA] = words[OP_RANDOM_WAIT] = 2;
        words[OP_SUB] = words[OP_RECT_POS] = 2;
        words[OP_ROTATE] = words[OP_RECT] = 4;
        words[OP_MOVE_NOW] = words[OP_STEP_MOVE] = 3;
        words[OP_MOVE_TO] = 5;
        words[OP_CIRCLE] = words[OP_CIRCLE_ONCE] = kMaxOperands;
    }
};
constexpr OperandTable kOperands;

// The records of the step kinds.
struct MoveStep {
    // Moves carry an integer and a float form because the node keeps both. OP_MOVE_TO can give
    // them different values, as the float position may hold a fraction.
    int32_t d[3];
    float fd[3];
    uint32_t mode;  // ActionEase mode
};
struct ScaleStep {
    int32_t change;  // percent
};
struct AlphaStep {
    int16_t change;
};
struct RotateStep {
    int32_t r[3];
};
struct CircleStep {
    // Index 0 is x and 1 is y. Each axis has its own angle and radius, so ellipses and swings
    // along a line are possible too. Angles count 512 to a full turn.
    int32_t angle[2], radius[2], angleChange[2], radiusChange[2];
    uint32_t keep;  // the end offset stays in the animation block
};
struct WaitStep {
    // Measured from the step's dwStart; dwDuration stays 0 for a wait.
    uint32_t ms;
    uint32_t forever;
};
struct StepMoveStep {
    int32_t target[2];
    uint32_t interval;
    uint32_t last;   // time of the last move
    // A unit vector, so each move covers a distance of one whatever the direction.
    float dir[2];    // cos and sin of the direction
    float cur[2];    // the distance covered
};

}  // namespace

// One running effect of a slot. The update function decides which member of the union is valid, so
// the two function pointers and the data must be set together. Records are cleared with memset and
// recycled, so members must stay plain data.
struct AniStep {
    int (*pfnUpdate)(AniSlot* slot, AniStep* step);   // 0 when the step is done
    // May be null: a wait has nothing to apply when it is cut short.
    void (*pfnRest)(AniSlot* slot, AniStep* step);    // applies the whole change at once
    AniStep* pNext;
    uint32_t dwStart;
    uint32_t dwDuration;
    union {
        MoveStep move;
        ScaleStep scale;
        AlphaStep alpha;
        RotateStep rotate;
        CircleStep circle;
        WaitStep wait;
        StepMoveStep stepMove;
    } data;
};

namespace {

// Slot number n is element n - 1, which leaves 0 free to mean no animation in a node's nAnime.
AniSlot g_slot[ADV_ANIME_SLOTS];
// The head of the in-use list; never handed out.
AniSlot g_head;
// Sub-animation k of slot n lives in g_sub[n - 1][k].
AniSlot g_sub[ADV_ANIME_SLOTS][ADV_ANIME_SUBS];
// Freed steps, kept for the next ones: a running scene allocates no step records once it has
// as many as it needs at a time.
AniStep* g_freeSteps;

// The sums go through unsigned arithmetic, so extreme values from a script wrap around instead of
// being signed overflow, which C++ leaves undefined.
inline int32_t Add(int32_t a, int32_t b) { return int32_t(uint32_t(a) + uint32_t(b)); }
inline int32_t Sub(int32_t a, int32_t b) { return int32_t(uint32_t(a) - uint32_t(b)); }
inline int16_t Add16(int16_t a, int16_t b) { return int16_t(uint16_t(a) + uint16_t(b)); }

uint32_t WordAt(const uint8_t* data, uint32_t size, uint32_t offset) {
    return ByteReader(data, size, offset).U32();
}

// Sub-animations live in g_sub and fail this test, which is how AdvAnimeRelease ignores them.
bool IsSlot(const AniSlot* slot) { return slot >= g_slot && slot < g_slot + ADV_ANIME_SLOTS; }
// Valid for elements of g_slot alone; a sub-animation has no number.
uint32_t NumberOf(const AniSlot* slot) { return uint32_t(slot - g_slot) + 1; }

// A sub-animation's own szPath stays empty, so messages name the file of the slot that started it.
const char* PathOf(const AniSlot* slot) {
    return slot->pParent ? slot->pParent->szPath : slot->szPath;
}

ScriptMachine* Machine() {
    AdvTaskData* task = AdvGetTaskData();
    return task ? &task->machine : nullptr;
}

// Without task data there is no script machine to ask, and this counts as no skip running.
uint32_t SkipBits() { return Machine() ? AdvSkipIs() : 0; }

// ---------------------------------------------------------------------------------------------
// Steps

AniStep* NewStep(AniSlot* slot, int (*update)(AniSlot*, AniStep*),
                 void (*rest)(AniSlot*, AniStep*), uint32_t duration) {
    // Takes a recycled record first and allocates when there is none. The record still holds its
    // previous use, hence the memset. On failure the callers leave out the effect and the script
    // goes on.
    AniStep* step = g_freeSteps;
    if (step)
        g_freeSteps = step->pNext;
    else
        step = static_cast<AniStep*>(KivMemoryAlloc(sizeof(AniStep), 0));
    if (!step) return nullptr;
    std::memset(static_cast<void*>(step), 0, sizeof *step);
    step->pfnUpdate = update;
    step->pfnRest = rest;
    step->dwStart = KivtimeGetTime();
    step->dwDuration = duration;
    // Putting the step at the front is fine because ops run before AdvAnimeUpdate starts walking
    // the list, not during the walk.
    step->pNext = slot->pSteps;
    slot->pSteps = step;
    return step;
}

void FreeStep(AniStep* step) {
    // Overwrites pNext, so the caller must have taken the step out of its slot's list first.
    step->pNext = g_freeSteps;
    g_freeSteps = step;
}

// Frees every step of the slot, applying the rest of each first when `rest`.
void FinishSteps(AniSlot* slot, bool rest) {
    while (AniStep* step = slot->pSteps) {
        // The step leaves the list before its rest function runs, and its record goes back to the
        // pool only afterwards, since the rest function still reads the data.
        slot->pSteps = step->pNext;
        if (rest && step->pfnRest) step->pfnRest(slot, step);
        FreeStep(step);
    }
}

// Frees the recycled records alone; steps still in a slot's list are not reached.
void FreePool() {
    while (AniStep* step = g_freeSteps) {
        g_freeSteps = step->pNext;
        KivMemoryFree(step);
    }
}

// Time into the step, at most its duration.
uint32_t Elapsed(const AniStep* step) {
    // The unsigned difference stays right when the clock wraps: from 0xFFFFFFF0 to 0x10 it gives
    // 32 ms.
    uint32_t elapsed = KivtimeGetTime() - step->dwStart;
    return elapsed < step->dwDuration ? elapsed : step->dwDuration;
}

void AddPos(int32_t* pos, float* fpos, const int32_t* d, const float* fd, float f, int axes) {
    for (int i = 0; i < axes; ++i) {
        // The integer form drops the fraction at each call, the float form keeps it: a change of 5
        // at f = 0.5 adds 2 to pos and 2.5 to fpos.
        pos[i] = Add(pos[i], AdvTruncInt(float(d[i]) * f));
        fpos[i] += fd[i] * f;
    }
}

// Adds a whole change: d to the integer form, fd (d as floats when fd is 0) to the float form.
void AddWhole(int32_t* pos, float* fpos, const int32_t* d, const float* fd, int axes) {
    for (int i = 0; i < axes; ++i) {
        pos[i] = Add(pos[i], d[i]);
        fpos[i] += fd ? fd[i] : float(d[i]);
    }
}

// The pattern of the timed steps. While time is left, the whole progress since the start, not the
// increment since the last frame, goes to the frame offsets, which therefore have to start each
// frame from zero. With d = 100 and f = 0.25 that is 25. On the last call the change goes to the
// animation block instead, where it stays, and 0 has the step freed.
int MoveUpdate(AniSlot* slot, AniStep* step) {
    const MoveStep& m = step->data.move;
    const uint32_t t = Elapsed(step);
    const float f = ActionEase(m.mode, t, step->dwDuration);
    SpriteNode* node = slot->pNode;
    if (t < step->dwDuration) {
        AddPos(node->frame.nPos2, node->frame.fPos2, m.d, m.fd, f, 3);
        return 1;
    }
    AddPos(node->anime.nPos, node->anime.fPos, m.d, m.fd, f, 3);
    return 0;
}

// Applies the full change without easing. The frame offsets do not count as progress made, so
// nothing has to be subtracted for the part already shown.
void MoveRest(AniSlot* slot, AniStep* step) {
    const MoveStep& m = step->data.move;
    AddWhole(slot->pNode->anime.nPos, slot->pNode->anime.fPos, m.d, m.fd, 3);
}

int ScaleUpdate(AniSlot* slot, AniStep* step) {
    const uint32_t t = Elapsed(step);
    const float f = ActionEase(ADV_EASE_LINEAR, t, step->dwDuration);
    // Percent becomes a factor offset: a change of 50 at f = 0.5 adds 0.25 to the scale.
    const float v = float(double(f * float(step->data.scale.change)) / 100.0);
    SpriteNode* node = slot->pNode;
    if (t < step->dwDuration) {
        node->frame.fScale2 += v;
        return 1;
    }
    node->anime.fScale += v;
    return 0;
}

void ScaleRest(AniSlot* slot, AniStep* step) {
    slot->pNode->anime.fScale += float(step->data.scale.change / 100.0);
}

int AlphaUpdate(AniSlot* slot, AniStep* step) {
    const uint32_t t = Elapsed(step);
    const float f = ActionEase(ADV_EASE_LINEAR, t, step->dwDuration);
    // Truncated to 16 bits and added with wraparound; the clamp to 0..255 comes in Fold, when the
    // offset enters a colour.
    const int16_t v = int16_t(AdvTruncInt(f * float(step->data.alpha.change)));
    SpriteNode* node = slot->pNode;
    if (t < step->dwDuration) {
        node->frame.nColor2[ADV_COLOR_A] = Add16(node->frame.nColor2[ADV_COLOR_A], v);
        return 1;
    }
    node->anime.nColor[ADV_COLOR_A] = Add16(node->anime.nColor[ADV_COLOR_A], v);
    return 0;
}

void AlphaRest(AniSlot* slot, AniStep* step) {
    SpriteNode* node = slot->pNode;
    node->anime.nColor[ADV_COLOR_A] =
        Add16(node->anime.nColor[ADV_COLOR_A], step->data.alpha.change);
    // Clears the partial fade an earlier update may have left for this frame, which would
    // otherwise show on top of the whole change.
    node->frame.nColor2[ADV_COLOR_A] = 0;
}

int RotateUpdate(AniSlot* slot, AniStep* step) {
    const RotateStep& r = step->data.rotate;
    const uint32_t t = Elapsed(step);
    const float f = ActionEase(ADV_EASE_LINEAR, t, step->dwDuration);
    // Rotation operands are whole numbers; the float copy lets the float form move by fractions
    // between them.
    const float fr[3] = {float(r.r[0]), float(r.r[1]), float(r.r[2])};
    SpriteNode* node = slot->pNode;
    if (t < step->dwDuration) {
        AddPos(node->frame.nRotate2, node->frame.fRotate2, r.r, fr, f, 3);
        return 1;
    }
    AddPos(node->anime.nRotate, node->anime.fRotate, r.r, fr, f, 3);
    return 0;
}

void RotateRest(AniSlot* slot, AniStep* step) {
    AddWhole(slot->pNode->anime.nRotate, slot->pNode->anime.fRotate, step->data.rotate.r,
             nullptr, 3);
}

// The circle's offset after the part f of its change; y takes the cosine.
void CircleAt(const CircleStep& c, float f, int32_t out[2]) {
    for (int i = 0; i < 2; ++i) {
        // The offset is a place on the circle, not a distance from the starting point, so a node
        // with a radius is displaced from the first frame on. With radius 100, radiusChange -50
        // and f = 0.5 the radius used is 75.
        const int32_t radius = Add(c.radius[i], AdvTruncInt(float(c.radiusChange[i]) * f));
        // Adding 128, a quarter of 512, turns the sine into a cosine for y. The sum is unsigned
        // and masked, so negative or large angles wrap: -1 reads entry 511.
        const uint32_t angle = uint32_t(c.angle[i]) +
                               uint32_t(AdvTruncInt(float(c.angleChange[i]) * f)) +
                               (i ? 128u : 0u);
        out[i] = AdvTruncInt(float(radius) * AdvSineTable[angle & 511]);
    }
}

int CircleUpdate(AniSlot* slot, AniStep* step) {
    const CircleStep& c = step->data.circle;
    const uint32_t t = Elapsed(step);
    int32_t offset[2];
    CircleAt(c, ActionEase(ADV_EASE_LINEAR, t, step->dwDuration), offset);
    SpriteNode* node = slot->pNode;
    const bool done = t >= step->dwDuration;
    // Without keep the end offset shows for the last frame only.
    if (done && c.keep)
        AddWhole(node->anime.nPos, node->anime.fPos, offset, nullptr, 2);
    else
        AddWhole(node->frame.nPos2, node->frame.fPos2, offset, nullptr, 2);
    return done ? 0 : 1;
}

void CircleRest(AniSlot* slot, AniStep* step) {
    const CircleStep& c = step->data.circle;
    // A circle without keep leaves nothing behind, so completing it early changes nothing on the
    // node.
    if (!c.keep) return;
    int32_t offset[2];
    CircleAt(c, 1.0f, offset);
    AddWhole(slot->pNode->anime.nPos, slot->pNode->anime.fPos, offset, nullptr, 2);
}

int WaitUpdate(AniSlot* slot, AniStep* step) {
    const WaitStep& w = step->data.wait;
    // A wait of 0 ms still costs a frame: it ends on its first update, after the interpreter has
    // returned, and the next op runs in the following frame.
    if (w.forever || KivtimeGetTime() - step->dwStart < w.ms) return 1;
    // AdvAnimeUpdate calls the interpreter again once the state is no longer waiting.
    slot->nState = ADV_ANIME_RUNNING;
    return 0;
}

// Half away from zero, so that a target with a negative axis is met as its mirror is.
int32_t RoundAxis(float v) { return AdvTruncInt(std::round(v)); }

void StepMoveRest(AniSlot* slot, AniStep* step) {
    AddWhole(slot->pNode->anime.nPos, slot->pNode->anime.fPos, step->data.stepMove.target,
             nullptr, 2);
}

// Moves the node in unit steps towards the target. For a target of (3, 4) the direction is (0.6,
// 0.8); after four moves the distance (2.4, 3.2) rounds to (2, 3), after the fifth it rounds to
// the target. The exact target, not the sum of the moves, then goes to the animation block.
int StepMoveUpdate(AniSlot* slot, AniStep* step) {
    StepMoveStep& m = step->data.stepMove;
    // No move reaches (0, 0): it is where the step starts.
    bool arrived = m.target[0] == 0 && m.target[1] == 0;
    const uint32_t now = KivtimeGetTime();
    // At most one move is made per update however much time has passed, so with an interval
    // shorter than a frame the speed follows the frame rate.
    if (!arrived && now - m.last >= m.interval) {
        m.last = now;
        m.cur[0] += m.dir[0];
        m.cur[1] += m.dir[1];
        arrived = RoundAxis(m.cur[0]) == m.target[0] && RoundAxis(m.cur[1]) == m.target[1];
    }
    if (arrived) {
        StepMoveRest(slot, step);
        return 0;
    }
    SpriteFrameOffsets& f = slot->pNode->frame;
    for (int i = 0; i < 2; ++i) {
        f.nPos2[i] = Add(f.nPos2[i], AdvTruncInt(m.cur[i]));
        f.fPos2[i] += m.cur[i];
    }
    return 1;
}

// ---------------------------------------------------------------------------------------------
// Ops

enum OpResult { OP_NEXT, OP_PAUSE, OP_END, OP_BAD };

// A duration of 0 becomes 1 ms, so ActionEase is never asked for a position within an empty span.
inline uint32_t Duration(uint32_t ms) { return ms ? ms : 1; }

uint32_t EaseOfFlags(uint32_t flags) {
    // The first matching flag wins. OP_MOVE_TO passes its flag word straight from the script, so
    // several can be set: 3 decelerates.
    if (flags & MOVE_DECEL) return ADV_EASE_DECELERATE;
    if (flags & MOVE_ACCEL) return ADV_EASE_ACCELERATE;
    if (flags & MOVE_SINE) return ADV_EASE_SINE;
    return ADV_EASE_LINEAR;
}

void StartMove(AniSlot* slot, uint32_t flags, const int32_t d[3], const float fd[3],
               uint32_t ms) {
    AniStep* step = NewStep(slot, MoveUpdate, MoveRest, Duration(ms));
    if (!step) return;
    MoveStep& m = step->data.move;
    std::memcpy(m.d, d, sizeof m.d);
    std::memcpy(m.fd, fd, sizeof m.fd);
    m.mode = EaseOfFlags(flags);
}

void StartWait(AniSlot* slot, uint32_t ms, bool foreverAtMax) {
    AniStep* step = NewStep(slot, WaitUpdate, nullptr, 0);
    if (!step) return;  // nothing to wait for
    step->data.wait.ms = ms;
    // Random waits use foreverAtMax too, so equal bounds of 0xFFFFFFFF give a wait without end.
    step->data.wait.forever = foreverAtMax && ms == kForever;
    // Set after the step exists. Without a step nothing would set the slot running again.
    slot->nState = ADV_ANIME_WAITING;
}

// Label i's target, when its table word lies in the file and the target inside it.
bool LabelTarget(const AniSlot* slot, uint32_t label, uint32_t* target) {
    // Computed in 64 bits so that a huge label cannot wrap into range: label 0xFFFFFFFF would come
    // out as 8 in 32 bits. In a file of 100 bytes, label 2 is read at offset 80.
    const uint64_t back = 12 + 4 * uint64_t(label);
    if (back > slot->dwSize) return false;
    const uint32_t to = WordAt(slot->pScript, slot->dwSize, uint32_t(slot->dwSize - back));
    if (to >= slot->dwSize) return false;
    *target = to;
    // The output is written on success alone, so a failed jump leaves the cursor as it was.
    return true;
}

void StartSub(AniSlot* slot, uint32_t k, uint32_t cursor) {
    // Restarting a running sub-animation first applies what is left of its steps, so the new one
    // builds on their end values. Old and new use the same record, which is why it is cleared.
    if (AniSlot* old = slot->pSub[k]) {
        FinishSteps(old, true);
        std::memset(static_cast<void*>(old), 0, sizeof *old);
    }
    // NumberOf needs a real slot; RunOp ensures that by ignoring OP_SUB inside a sub-animation.
    AniSlot* sub = &g_sub[NumberOf(slot) - 1][k];
    std::memset(static_cast<void*>(sub), 0, sizeof *sub);
    sub->bUsed = 1;
    sub->pNode = slot->pNode;
    // Shared with the slot, which owns the memory; freeing a sub-animation must not free the
    // script.
    sub->pScript = slot->pScript;
    sub->dwSize = slot->dwSize;
    sub->dwCursor = cursor;
    sub->pParent = slot;
    slot->pSub[k] = sub;
}

OpResult RunOp(AniSlot* slot, uint8_t op, const uint32_t* w) {
    SpriteNode* node = slot->pNode;
    // The same operand words seen as signed values, for positions and changes that can be
    // negative.
    const int32_t* v = reinterpret_cast<const int32_t*>(w);
    switch (op) {
        case OP_MOVE:
        case OP_MOVE_ACCEL:
        case OP_MOVE_DECEL:
        case OP_MOVE_SINE: {
            const uint32_t flags = op == OP_MOVE         ? 0u
                                   : op == OP_MOVE_ACCEL ? MOVE_ACCEL
                                   : op == OP_MOVE_DECEL ? MOVE_DECEL
                                                         : MOVE_SINE;
            // Through float these lose exactness beyond 24 bits, while the integer form keeps the
            // full value.
            const float fd[3] = {float(v[0]), float(v[1]), float(v[2])};
            StartMove(slot, flags, v, fd, w[3]);
            return OP_NEXT;
        }
        case OP_MOVE_TO: {
            // The way from where the node stands now to the target.
            int32_t d[3];
            float fd[3];
            for (int i = 0; i < 3; ++i) {
                // With a target of 200, an offset of 20 and a position of 50 the move is 130.
                d[i] = Sub(Sub(v[1 + i], node->nPosOffset[i]), node->nPos[i]);
                fd[i] = float(v[1 + i]) - (node->fPosOffset[i] + node->fPos[i]);
            }
            StartMove(slot, w[0], d, fd, w[4]);
            return OP_NEXT;
        }
        case OP_WAIT:
            StartWait(slot, w[0], true);
            return OP_NEXT;
        case OP_WAIT_EX:
            StartWait(slot, w[0], false);
            return OP_NEXT;
        case OP_RANDOM_WAIT: {
            const int32_t lo = v[0], hi = v[1];
            // The upper bound is excluded: 100 and 300 give 100 to 299 ms. Equal or reversed
            // bounds give the lower operand and avoid a modulo by zero.
            const uint32_t ms =
                hi > lo ? KivRandom() % (uint32_t(hi) - uint32_t(lo)) + uint32_t(lo) : uint32_t(lo);
            StartWait(slot, ms, true);
            return OP_NEXT;
        }
        case OP_SCALE:
            if (AniStep* step = NewStep(slot, ScaleUpdate, ScaleRest, Duration(w[1])))
                step->data.scale.change = v[0];
            return OP_NEXT;
        case OP_ALPHA:
            if (AniStep* step = NewStep(slot, AlphaUpdate, AlphaRest, Duration(w[1])))
                step->data.alpha.change = int16_t(w[0]);
            return OP_NEXT;
        case OP_ROTATE:
            if (AniStep* step = NewStep(slot, RotateUpdate, RotateRest, Duration(w[3])))
                std::memcpy(step->data.rotate.r, v, sizeof step->data.rotate.r);
            return OP_NEXT;
        case OP_CIRCLE:
        case OP_CIRCLE_ONCE:
            if (AniStep* step = NewStep(slot, CircleUpdate, CircleRest, Duration(w[8]))) {
                CircleStep& c = step->data.circle;
                for (int i = 0; i < 2; ++i) {
                    c.angle[i] = v[i];
                    c.radius[i] = v[2 + i];
                    c.angleChange[i] = v[4 + i];
                    c.radiusChange[i] = v[6 + i];
                }
                c.keep = op == OP_CIRCLE;
            }
            return OP_NEXT;
        case OP_STEP_MOVE:
            if (AniStep* step = NewStep(slot, StepMoveUpdate, StepMoveRest, 0)) {
                StepMoveStep& m = step->data.stepMove;
                m.target[0] = v[0];
                m.target[1] = v[1];
                m.interval = w[2];
                // The first move comes one full interval after the start.
                m.last = step->dwStart;
                const double angle = std::atan2(double(v[1]), double(v[0]));
                m.dir[0] = float(std::cos(angle));
                m.dir[1] = float(std::sin(angle));
                slot->nState = ADV_ANIME_WAITING;
            }
            return OP_NEXT;
        case OP_MOVE_NOW:
            // Goes straight into the animation block without a step, so it takes effect at once
            // and lasts like a finished move.
            AddWhole(node->anime.nPos, node->anime.fPos, v, nullptr, 3);
            return OP_NEXT;
        case OP_JUMP:
            // AdvAnimeExec has already set the cursor behind the operands, so the target written
            // here replaces it.
            return LabelTarget(slot, w[0], &slot->dwCursor) ? OP_NEXT : OP_BAD;
        case OP_SUB: {
            // Sub-animations run one level deep: the frame step updates no deeper.
            if (slot->pParent) return OP_NEXT;
            uint32_t cursor;
            // The index is checked before StartSub uses it on pSub and g_sub.
            if (w[0] >= ADV_ANIME_SUBS || !LabelTarget(slot, w[1], &cursor)) return OP_BAD;
            StartSub(slot, w[0], cursor);
            return OP_NEXT;
        }
        case OP_RECT_POS:
            KivSpriteRectSetPos(node->hSprite, v[0], v[1]);
            return OP_NEXT;
        case OP_RECT: {
            // The operands are a position and a size, while KivRect takes edges: 10, 20, 30, 40
            // becomes 10, 20, 40, 60.
            const KivRect rect = {v[0], v[1], Add(v[0], v[2]), Add(v[1], v[3])};
            KivSpriteSetRect(node->hSprite, &rect);
            return OP_NEXT;
        }
        case OP_KEEP:
            slot->bRevert = 0;
            return OP_NEXT;
        case OP_PROLOGUE:
            return OP_NEXT;
        case OP_PROLOGUE_END:
            // Outside the load-time run this op does nothing, so a script may pass it again, for
            // instance in a loop.
            if (slot->nState != ADV_ANIME_PROLOGUE) return OP_NEXT;
            slot->nState = ADV_ANIME_RUNNING;
            return OP_PAUSE;
        default:
            return OP_END;
    }
}

int Malformed(const AniSlot* slot, uint32_t offset) {
    KivDebugPrintf(0, 0, "anime script error [%s] offset %d", PathOf(slot), int(offset));
    return 0;
}

// ---------------------------------------------------------------------------------------------
// Slots

void Link(AniSlot* slot) {
    // The head is a real record, so the first slot has a predecessor too and Unlink needs no
    // special case. New slots go to the front.
    slot->pPrev = &g_head;
    slot->pNext = g_head.pNext;
    if (g_head.pNext) g_head.pNext->pPrev = slot;
    g_head.pNext = slot;
}

void Unlink(AniSlot* slot) {
    if (slot->pPrev) slot->pPrev->pNext = slot->pNext;
    if (slot->pNext) slot->pNext->pPrev = slot->pPrev;
    slot->pPrev = slot->pNext = nullptr;
}

// Pass rest as true to apply what is left of the steps, false to drop them. The script memory
// belongs to the slot and is left alone.
void FreeSub(AniSlot* slot, uint32_t k, bool rest) {
    AniSlot* sub = slot->pSub[k];
    if (!sub) return;
    FinishSteps(sub, rest);
    std::memset(static_cast<void*>(sub), 0, sizeof *sub);
    slot->pSub[k] = nullptr;
}

inline uint32_t ColorByte(uint32_t argb, uint32_t channel) {
    // Channel 0 is the top byte, channel 3 the lowest: channel 1 of 0x80FF4020 is 0xFF.
    return (argb >> (24 - 8 * channel)) & 0xFF;
}

// The animation block becomes part of the node's offsets. A child layer's colour follows its
// parent's each frame from its colour offset, so there the offset keeps it; any other node
// takes it into its colour.
void Fold(SpriteNode* node) {
    const SpriteOffsetSet& a = node->anime;
    for (int i = 0; i < 3; ++i) {
        node->nPosOffset[i] = Add(node->nPosOffset[i], a.nPos[i]);
        node->nRotateOffset[i] = Add(node->nRotateOffset[i], a.nRotate[i]);
        node->fPosOffset[i] += a.fPos[i];
        node->fRotateOffset[i] += a.fRotate[i];
    }
    node->fScaleOffset += a.fScale;
    const ScriptMachine* m = Machine();
    if (m && AdvLayerIsChild(m, node)) {
        for (uint32_t k = 0; k < 4; ++k)
            node->nColorOffset[k] = Add16(node->nColorOffset[k], a.nColor[k]);
        return;
    }
    uint32_t color = 0;
    for (uint32_t k = 0; k < 4; ++k) {
        // Added in 32 bits and then clamped: 0xF0 with an offset of 32 gives 255, and 0x10 with an
        // offset of -32 gives 0.
        int32_t c = int32_t(ColorByte(node->dwColor, k)) + a.nColor[k];
        c = c < 0 ? 0 : c > 255 ? 255 : c;
        color |= uint32_t(c) << (24 - 8 * k);
    }
    node->dwColor = color;
    std::memset(node->nColorOffset, 0, sizeof node->nColorOffset);
}

bool ReadWhole(HostFile* file, uint8_t* buffer, uint32_t size) {
    uint32_t done = 0;
    while (done < size) {
        uint32_t got = 0;
        // A read may return fewer bytes than asked for, hence the loop. Zero bytes counts as
        // failure, otherwise a file shorter than its stated size would loop forever.
        if (!HostFileRead(file, buffer + done, size - done, &got) || got == 0) return false;
        done += got;
    }
    return true;
}

// Swaps the arguments into the order of the callback that graphic.dat expects.
int LoadForNode(SpriteNode* node, const char* name) { return AdvAnimeLoad(name, node); }

void RegisterServices() {
    AdvSpriteNodeSetAnimeRelease(AdvAnimeReleaseNode);
    AdvLayerCommandsSetAnimeRelease(AdvAnimeReleaseNode);
    AdvGraphicDatSetAnimeLoad(LoadForNode);
    AdvLayerSetAnimeStart(AdvAnimeStart);
}

}  // namespace

// ---------------------------------------------------------------------------------------------

int AdvAnimeLoad(const char* name, SpriteNode* node) {
    // The old animation is released before the search for a slot, so its slot can be used again
    // even when all are taken. It is also gone when the new file fails to load. Until bUsed is set
    // further down, an early return leaves the slot free.
    if (!node) return 0;
    // A node holds one animation.
    AdvAnimeReleaseNode(node);
    node->nAnime = 0;
    char path[ADV_ANIME_PATH_BYTES];
    AdvFormat(path, sizeof path, "%s.ani", name ? name : "");

    AniSlot* slot = nullptr;
    for (AniSlot& s : g_slot)
        if (!s.bUsed) {
            slot = &s;
            break;
        }
    if (!slot) {
        KivDebugPrintf(0, 0, "anime slot full [%s]", path);
        return 0;
    }
    std::memset(static_cast<void*>(slot), 0, sizeof *slot);

    KivFileInfo info = {};
    HostFile* file = KivFileCreate(path, &info);
    if (!file) {
        KivDebugPrintf(0, 0, "[%s] の読み込みに失敗", path);
        return 0;
    }
    const uint32_t size = info.dwSize;
    // Too short for its start offset and the word before it.
    if (size < 8) {
        HostFileClose(file);
        KivDebugPrintf(0, 0, "[%s] の読み込みに失敗", path);
        return 0;
    }
    uint8_t* script = static_cast<uint8_t*>(KivMemoryAlloc(size, 0));
    if (!script) {
        HostFileClose(file);
        KivDebugPrintf(0, 0, "[%s] の読み込みに失敗。-1", path);
        return 0;
    }
    const bool whole = ReadWhole(file, script, size);
    HostFileClose(file);
    if (!whole) {
        KivMemoryFree(script);
        KivDebugPrintf(0, 0, "Read Error [%s]", path);
        return 0;
    }
    // The start offset is the last word of the file. It is checked here because script[start] is
    // read directly below.
    const uint32_t start = WordAt(script, size, size - 4);
    if (start >= size) {
        KivMemoryFree(script);
        KivDebugPrintf(0, 0, "[%s] の読み込みに失敗", path);
        return 0;
    }

    slot->bUsed = 1;
    slot->bRevert = 1;
    slot->pNode = node;
    slot->pScript = script;
    slot->dwSize = size;
    slot->nState = ADV_ANIME_RUNNING;
    std::memcpy(slot->szPath, path, sizeof slot->szPath);
    Link(slot);
    // The link and the number are in place before any op runs, since a script that ends during
    // loading goes through AdvAnimeRelease, which undoes both.
    node->nAnime = NumberOf(slot);
    slot->dwCursor = start;

    if (script[start] == OP_PROLOGUE) {
        slot->nState = ADV_ANIME_PROLOGUE;
        // A prologue that ends the script leaves nothing to start at the flush.
        if (!AdvAnimeExec(slot)) {
            AdvAnimeRelease(slot);
            return 1;
        }
    }
    // After a prologue the cursor stands behind its end mark, so the display flush, or the call
    // below during a skip, carries on from there.
    if ((SkipBits() & ADV_SKIP_MASK) == 0)
        slot->nState = ADV_ANIME_LOADED;
    else if (!AdvAnimeExec(slot))
        AdvAnimeRelease(slot);
    return 1;
}

int AdvAnimeExec(AniSlot* slot) {
    if (!slot || !slot->bUsed || !slot->pScript) return 0;
    for (uint32_t count = 0;; ++count) {
        // Counts the ops of this call, not of the script's life. Reaching the limit ends the
        // script like a normal end, and the callers then release the slot.
        if (count == ADV_ANIME_OP_BUDGET) {
            KivDebugPrintf(0, 0, "anime no wait [%s]", PathOf(slot));
            return 0;
        }
        const uint32_t at = slot->dwCursor;
        if (at >= slot->dwSize) return Malformed(slot, at);
        const uint8_t op = slot->pScript[at];
        ByteReader in(slot->pScript, slot->dwSize, size_t(at) + 1);
        uint32_t w[kMaxOperands] = {};
        // Operands are read before anything is executed, so an op cut off by the end of the file
        // has no partial effect.
        for (uint32_t i = 0; i < kOperands.words[op]; ++i) w[i] = in.U32();
        if (!in.ok()) return Malformed(slot, at);
        // Must come before RunOp, because a jump overwrites the cursor.
        slot->dwCursor = uint32_t(in.position());
        switch (RunOp(slot, op, w)) {
            case OP_NEXT:
                break;
            case OP_PAUSE:
                return 1;
            case OP_END:
                return 0;
            case OP_BAD:
                return Malformed(slot, at);
        }
        if (SkipBits() & kSceneSkipBit) {
            // A scene skip completes every step at once; a loop goes round once a call.
            if (slot->nState == ADV_ANIME_WAITING) {
                // This also passes waits without end. Steps that were started without a wait after
                // them go on running until the script reaches one.
                FinishSteps(slot, true);
                slot->nState = ADV_ANIME_RUNNING;
            } else if (op == OP_JUMP) {
                return 1;
            }
        } else if (slot->nState == ADV_ANIME_WAITING) {
            return 1;
        }
    }
}

int AdvAnimeUpdate(AniSlot* slot) {
    if (!slot || !slot->bUsed) return 0;
    if (slot->nState == ADV_ANIME_LOADED) return 1;
    // A script that ends here returns before its steps are updated; the caller decides whether
    // their remaining changes are applied or dropped.
    if (slot->nState != ADV_ANIME_WAITING && !AdvAnimeExec(slot)) return 0;
    // Walks by the address of the link, so a finished step can be taken out without tracking its
    // predecessor. A wait that ends here lets the script go on in the next frame, not in this one.
    for (AniStep** link = &slot->pSteps; *link;) {
        AniStep* step = *link;
        if (step->pfnUpdate(slot, step)) {
            link = &step->pNext;
        } else {
            *link = step->pNext;
            FreeStep(step);
        }
    }
    return 1;
}

void AdvAnimeStart(uint32_t number) {
    AniSlot* slot = AdvAnimeGetSlot(number);
    // The state test makes a second start harmless: a script already running is not advanced an
    // extra time.
    if (!slot || !slot->bUsed || slot->nState != ADV_ANIME_LOADED) return;
    slot->nState = ADV_ANIME_RUNNING;
    if (!AdvAnimeExec(slot)) AdvAnimeRelease(slot);
}

void AdvAnimeRelease(AniSlot* slot) {
    if (!IsSlot(slot) || !slot->bUsed) return;
    // Sub-animations go first: they write to the same node and read the script freed below, and
    // their completed changes must be in the animation block before Fold takes it over.
    for (uint32_t k = 0; k < ADV_ANIME_SUBS; ++k) FreeSub(slot, k, true);
    FinishSteps(slot, true);
    KivMemoryFree(slot->pScript);
    if (SpriteNode* node = slot->pNode) {
        // The node may already carry another number, which must not be cleared.
        if (node->nAnime == NumberOf(slot)) node->nAnime = 0;
        SpriteFrameOffsets& f = node->frame;
        // Removes the partial progress shown this frame; the steps completed above have put their
        // whole changes into the animation block.
        std::memset(f.nPos2, 0, sizeof f.nPos2);
        std::memset(f.nRotate2, 0, sizeof f.nRotate2);
        f.fScale2 = 0;
        f.nColor2[ADV_COLOR_A] = 0;
        std::memset(f.fPos2, 0, sizeof f.fPos2);
        std::memset(f.fRotate2, 0, sizeof f.fRotate2);
        // Has to come before the animation block is cleared, since Fold reads it.
        if (!slot->bRevert) Fold(node);
        std::memset(&node->anime, 0, sizeof node->anime);
    }
    Unlink(slot);
    std::memset(static_cast<void*>(slot), 0, sizeof *slot);
}

void AdvAnimeReleaseNode(SpriteNode* node) {
    if (!node || !node->nAnime) return;
    AniSlot* slot = AdvAnimeGetSlot(node->nAnime);
    // Slot numbers are reused, so the number alone does not prove that the slot still belongs to
    // this node.
    if (slot && slot->bUsed && slot->pNode == node)
        AdvAnimeRelease(slot);
    else
        node->nAnime = 0;  // names another node's slot, or none
}

void AdvAnimeReleaseAll(void) {
    RegisterServices();
    for (AniSlot& slot : g_slot)
        if (slot.bUsed) AdvAnimeRelease(&slot);
    g_head.pPrev = g_head.pNext = nullptr;
    // Comes last because the releases above put their steps into this pool.
    FreePool();
}

void AdvAnimeUpdateAll(void) {
    for (AniSlot* slot = g_head.pNext; slot;) {
        // Taken before the updates, because a release clears the slot and its links.
        AniSlot* next = slot->pNext;
        // Sub-animations run before their slot, so one started by the slot in this pass gets its
        // first update in the next frame. When one ends, its unfinished steps are dropped without
        // applying the rest, unlike at the release of the whole slot.
        for (uint32_t k = 0; k < ADV_ANIME_SUBS; ++k)
            if (slot->pSub[k] && !AdvAnimeUpdate(slot->pSub[k])) FreeSub(slot, k, false);
        if (!AdvAnimeUpdate(slot)) AdvAnimeRelease(slot);
        slot = next;
    }
}

AniSlot* AdvAnimeGetSlot(uint32_t number) {
    // Number 0 is rejected before the subtraction, which would otherwise wrap.
    return number >= 1 && number <= ADV_ANIME_SLOTS ? &g_slot[number - 1] : nullptr;
}

uint32_t AdvAnimeGetState(uint32_t number) {
    const AniSlot* slot = AdvAnimeGetSlot(number);
    return slot && slot->bUsed ? slot->nState : 0;
}

int AdvAnimeIsUsed(uint32_t number) {
    const AniSlot* slot = AdvAnimeGetSlot(number);
    return slot && slot->bUsed ? 1 : 0;
}

void AdvAnimeDump(void) {
    KivDebugPrintf(0, 0, "<anime list>");
    bool listed = false;
    if (ScriptMachine* m = Machine()) {
        for (uint32_t layer = 0; layer < ADV_LAYERS; ++layer) {
            const SpriteNode* node = AdvLayerNode(m, layer);
            // A node without an animation has number 0, for which the state is 0, so it is passed
            // over here.
            if (!node || AdvAnimeGetState(node->nAnime) != ADV_ANIME_WAITING) continue;
            // Prints the slot's index from 0, one less than the number stored in the node.
            KivDebugPrintf(0, 0, "  layer=%d [%d] running", int(layer), int(node->nAnime) - 1);
            listed = true;
        }
    }
    if (!listed) KivDebugPrintf(0, 0, "  nothing...");
}
