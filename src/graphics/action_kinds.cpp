// The action kinds that change a layer through its node's offset blocks: moves, shakes, fades,
// rotations, scales, colour and rectangle changes and circular motions, and the kind table.
//
// UPDATE writes the whole in-between change into the node's frame block (which the frame step
// zeroes before the script step), so it is progress x change, not an increment; END puts the
// whole change into the commit block, where it stays until the set ends and the commit fold adds
// it to the base values; RELEASE does the same for an entry that never started. The rounding
// offset (+0.5 or -0.5 by the sign of a change) makes an integer offset reach the whole change
// only at the end.
#include "graphics/action_kinds.h"

#include <cmath>

#include "graphics/action.h"
#include "graphics/action_ease.h"
#include "graphics/layer.h"
#include "graphics/sprite_node.h"
#include "platform/kiv/kiv.h"
#include "story/script_info.h"

using namespace actionkind;

namespace {

// What every layer kind's task begins with.
struct TaskHead {
    SpriteNode* node;    // 0: the entry names no node, and the task does nothing
    const char* lpName;  // for the missing-layer message
    uint32_t dwStart;
    uint32_t dwDuration;
};

void InitHead(TaskHead* head, const ActionEntry* entry, const char* name) {
    head->node = EntryNode(entry);
    head->lpName = name;
    // The clock of a task starts when CREATE succeeds. Start and duration are copied into the
    // task, so UPDATE and END never need the entry again.
    head->dwStart = KivtimeGetTime();
    head->dwDuration = entry->dwTime;
}

// The memory is raw and no constructor runs, so a task type must be plain data with a TaskHead
// member called head. A null result goes back through CREATE, which leaves the entry pending for
// another try.
template <typename Task>
Task* MakeTask(const ActionEntry* entry, const char* name) {
    Task* task = static_cast<Task*>(NewTask(sizeof(Task)));
    if (task) InitHead(&task->head, entry, name);
    return task;
}

// The node an UPDATE may write: none (silently) without a node, none (with the message) without
// a sprite.
SpriteNode* UpdateNode(const TaskHead& head) {
    // The checks run again on every update, so a layer whose sprite is missing prints its message
    // each time. The END functions test only the node: the final change is committed even if no
    // update could be shown.
    if (!head.node) return nullptr;
    if (!head.node->hSprite) {
        MissingSprite(head.lpName);
        return nullptr;
    }
    return head.node;
}

// The part done: the curve of `mode` at min(elapsed + extra, duration).
float Progress(const TaskHead& head, uint32_t mode, uint32_t extra = 0) {
    // The unsigned subtraction gives the right elapsed time even if the millisecond clock wraps.
    // ActionEase needs t within the duration, hence the cap: 520 ms into a 500 ms entry counts as
    // 500. With an extra of 1 the whole change is already reached at 499 ms.
    uint32_t t = KivtimeGetTime() - head.dwStart + extra;
    if (t > head.dwDuration) t = head.dwDuration;
    return ActionEase(mode, t, head.dwDuration);
}

// For a change of 10, cutting 10.5 x f gives 5 at f = 0.5 and 10 at both f = 0.96 and f = 1;
// without the offset f = 0.96 would still show 9. The sign has to follow the change because the
// cut goes towards zero.
float Rounding(int32_t delta) { return delta >= 0 ? 0.5f : -0.5f; }

// 32-bit sums wrap, as script values do.
inline int32_t Add(int32_t a, int32_t b) { return int32_t(uint32_t(a) + uint32_t(b)); }
// The detour through uint32_t is what makes the wrap defined; overflow of signed values would be
// undefined behaviour.
inline int32_t Sub(int32_t a, int32_t b) { return int32_t(uint32_t(a) - uint32_t(b)); }
inline void AddTo(int32_t& to, int32_t v) { to = Add(to, v); }

// Params are stored unsigned; the cast brings back the script's sign, so 0xFFFFFFF6 is a change of
// -10.
int32_t P(const ActionEntry* entry, uint32_t index) { return int32_t(entry->param[index]); }
// Keeps the low 16 bits only, so a value outside -32768..32767 changes: 40000 becomes -25536.
int16_t P16(const ActionEntry* entry, uint32_t index) { return int16_t(entry->param[index]); }

// Frees what NewTask allocated. An END calls it last, after its final reads of the task.
void Done(void* task) { KivMemoryFree(task); }

// ---------------------------------------------------------------------------------------------
// Three-axis changes: moves (position) and rotations, each with its curve.

struct AxesTask {
    TaskHead head;
    uint32_t dwMode;   // ActionEase mode
    uint32_t dwExtra;  // added to the elapsed time (the eased moves look one ms ahead)
    bool bRotate;
    // END commits d exactly. fd and r serve the updates only: the same change as a float, and its
    // rounding offset.
    int32_t d[3];
    float fd[3];
    float r[3];
};

// The index first names the param with the x change; y and z follow it. It is 1 for most kinds and
// 2 for the eased rotation, whose param 1 is the mode. The matching RELEASE must use the same
// index.
void* AxesCreate(const ActionEntry* entry, const char* name, bool rotate, uint32_t mode,
                 uint32_t extra, uint32_t first) {
    AxesTask* task = MakeTask<AxesTask>(entry, name);
    if (!task) return nullptr;
    task->dwMode = mode;
    task->dwExtra = extra;
    task->bRotate = rotate;
    for (int i = 0; i < 3; ++i) {
        task->d[i] = P(entry, first + uint32_t(i));
        task->fd[i] = float(task->d[i]);
        task->r[i] = Rounding(task->d[i]);
    }
    return task;
}

void AxesUpdate(void* p) {
    AxesTask* task = static_cast<AxesTask*>(p);
    SpriteNode* node = UpdateNode(task->head);
    if (!node) return;
    const float f = Progress(task->head, task->dwMode, task->dwExtra);
    int32_t* whole = task->bRotate ? node->frame.nRotate1 : node->frame.nPos1;
    float* part = task->bRotate ? node->frame.fRotate1 : node->frame.fPos1;
    for (int i = 0; i < 3; ++i) {
        // Added rather than assigned, so several entries that move one node in the same frame sum
        // up. A change of -7 at f = 0.5 gives -7.5 x 0.5 = -3.75, cut to -3.
        AddTo(whole[i], AdvTruncInt((float(task->d[i]) + task->r[i]) * f));
        part[i] += (task->fd[i] + task->r[i]) * f;
    }
}

// Shared by END and RELEASE, so an entry leaves the same lasting change whether it ran or was
// skipped.
void AxesCommit(SpriteNode* node, bool rotate, const int32_t d[3]) {
    int32_t* whole = rotate ? node->commit.nRotate : node->commit.nPos;
    float* part = rotate ? node->commit.fRotate : node->commit.fPos;
    for (int i = 0; i < 3; ++i) {
        AddTo(whole[i], d[i]);
        part[i] += float(d[i]);
    }
}

void AxesEnd(void* p) {
    AxesTask* task = static_cast<AxesTask*>(p);
    if (task->head.node) AxesCommit(task->head.node, task->bRotate, task->d);
    Done(task);
}

// No task exists for an entry that never started, so the change is read from the entry again.
void AxesRelease(const ActionEntry* entry, bool rotate, uint32_t first) {
    SpriteNode* node = EntryNode(entry);
    if (!node) return;
    const int32_t d[3] = {P(entry, first), P(entry, first + 1), P(entry, first + 2)};
    AxesCommit(node, rotate, d);
}

void* StraightCreate(const ActionEntry* e) {
    return AxesCreate(e, "ActionStraight", false, ADV_EASE_LINEAR, 0, 1);
}
void* DeceleCreate(const ActionEntry* e) {
    return AxesCreate(e, "ActionDecele", false, ADV_EASE_DECELERATE, 1, 1);
}
void* AcceleCreate(const ActionEntry* e) {
    return AxesCreate(e, "ActionAccele", false, ADV_EASE_ACCELERATE, 1, 1);
}
void* Straight2Create(const ActionEntry* e) {
    return AxesCreate(e, "ActionStraight2", false, ADV_EASE_SINE, 0, 1);
}
void* RotateCreate(const ActionEntry* e) {
    return AxesCreate(e, "ActionRotate", true, ADV_EASE_LINEAR, 0, 1);
}
// The mode comes from the script unchecked; ActionEase treats any value it does not know as
// linear.
void* RotateExCreate(const ActionEntry* e) {
    return AxesCreate(e, "ActionRotateEx", true, e->param[1], 0, 2);
}
void MoveRelease(const ActionEntry* e) { AxesRelease(e, false, 1); }
void RotateRelease(const ActionEntry* e) { AxesRelease(e, true, 1); }
void RotateExRelease(const ActionEntry* e) { AxesRelease(e, true, 2); }

// ---------------------------------------------------------------------------------------------
// Shakes: the shake offset is assigned, not added.

struct ShakeTask {
    TaskHead head;
    uint32_t dwDirection;  // 0 vertical, 1 horizontal, 2 both, other none
    int32_t nAmplitude;
};

void* ShakeCreate(const ActionEntry* entry) {
    ShakeTask* task = MakeTask<ShakeTask>(entry, "ActionShake");
    if (!task) return nullptr;
    task->dwDirection = entry->param[1];
    task->nAmplitude = P(entry, 2);
    return task;
}

// A random offset of -(range >> 1) .. range - 1 - (range >> 1), in unsigned arithmetic.
int32_t ShakeDraw(uint32_t range) { return int32_t(KivRandomEx() % range - (range >> 1)); }

void ShakeUpdate(void* p) {
    ShakeTask* task = static_cast<ShakeTask*>(p);
    SpriteNode* node = UpdateNode(task->head);
    if (!node) return;
    const float f = Progress(task->head, ADV_EASE_LINEAR);
    // The amplitude shrinks in a straight line to 0. With an amplitude of 10 at f = 0.5, a is 5
    // and the range 6, which draws -3..2; at f = 1 the range is 1 and the only draw is 0.
    const int32_t a = AdvTruncInt((1.0f - f) * float(task->nAmplitude));
    uint32_t range = uint32_t(a) + 1;
    // An a of -1 would give a range of 0, and ShakeDraw takes a remainder by it.
    if (range == 0) range = 1;
    // Because the offset is assigned, the last shake to update wins when two act on one node.
    int32_t* shake = node->frame.nShake;
    switch (task->dwDirection) {
        case 0:
            shake[0] = 0;
            shake[1] = ShakeDraw(range);
            break;
        case 1:
            shake[0] = ShakeDraw(range);
            shake[1] = 0;
            break;
        case 2:
            shake[0] = ShakeDraw(range);
            shake[1] = ShakeDraw(range);
            break;
        default:
            shake[0] = shake[1] = 0;
            break;
    }
}

void ShakeStop(void* p) {
    // Both shake kinds end here, and the cast works only while TaskHead is the first member of
    // their tasks. Nothing is committed, since a shake leaves no lasting change; for the same
    // reason the shakes have no RELEASE in the table.
    TaskHead* head = static_cast<TaskHead*>(p);
    if (head->node) head->node->frame.nShake[0] = head->node->frame.nShake[1] = 0;
    Done(p);
}

struct Shake2Task {
    TaskHead head;
    uint32_t dwMode;  // 0 vertical, 1 horizontal, 2 and 3 the same dying away
    int32_t nAmplitude;
    uint32_t dwPeriod;  // ms of one swing, at least 1
    uint32_t dwCycleStart;
};

void* Shake2Create(const ActionEntry* entry) {
    Shake2Task* task = MakeTask<Shake2Task>(entry, "ActionShake2");
    if (!task) return nullptr;
    task->dwMode = entry->param[1];
    task->nAmplitude = P(entry, 2);
    // A period of 0 would divide by zero.
    task->dwPeriod = entry->param[3] ? entry->param[3] : 1;
    // The first swing starts together with the task, so the offset begins at 0.
    task->dwCycleStart = task->head.dwStart;
    return task;
}

void Shake2Update(void* p) {
    Shake2Task* task = static_cast<Shake2Task*>(p);
    SpriteNode* node = UpdateNode(task->head);
    if (!node) return;
    const uint32_t now = KivtimeGetTime();
    // One period is one full sine wave. With a period of 200 ms, 50 ms gives c = 0.25, 90 degrees
    // and the full amplitude; 150 ms gives the full amplitude the other way.
    float c = float(now - task->dwCycleStart) / float(task->dwPeriod);
    if (c > 1.0f) {
        // The next swing counts from this frame, not from the exact end of the period, so the
        // overshoot of a late frame is dropped. This frame shows c = 1, where the sine is
        // practically 0.
        task->dwCycleStart = now;
        c = 1.0f;
    }
    // The angle is cut to whole degrees before the sine is taken.
    const int32_t angle = AdvTruncInt(c * 360.0f);
    const float s = float(std::sin(double(float(angle) * 3.141592f / 180.0f)));
    int32_t amplitude = task->nAmplitude;
    if (task->dwMode == 2 || task->dwMode == 3) {
        const float passed = float(now - task->head.dwStart) / float(task->head.dwDuration);
        // Modes 2 and 3 scale the amplitude by the time left: 20 becomes 10 halfway through the
        // duration.
        amplitude = AdvTruncInt((1.0f - passed) * float(task->nAmplitude));
    }
    const int32_t swing = AdvTruncInt(s * float(amplitude));
    int32_t* shake = node->frame.nShake;
    switch (task->dwMode) {
        case 0:
        case 2:
            shake[0] = 0;
            shake[1] = swing;
            break;
        case 1:
        case 3:
            shake[0] = swing;
            shake[1] = 0;
            break;
        default:
            shake[0] = shake[1] = 0;
            break;
    }
}

// ---------------------------------------------------------------------------------------------
// Alpha, scale and colour.

struct AlphaTask {
    TaskHead head;
    int16_t nChange;
};

void* AlphaCreate(const ActionEntry* entry) {
    AlphaTask* task = MakeTask<AlphaTask>(entry, "ActionAlpha");
    if (task) task->nChange = P16(entry, 1);
    return task;
}

void AlphaUpdate(void* p) {
    AlphaTask* task = static_cast<AlphaTask*>(p);
    SpriteNode* node = task->head.node;
    if (!node || !node->hSprite) return;  // no message for this kind
    const float f = Progress(task->head, ADV_EASE_LINEAR);
    int16_t& a = node->frame.nColor1[ADV_COLOR_A];
    // There is no rounding offset here, so the full change shows only at f = 1: a change of -255
    // gives -127 at f = 0.5 and -252 at f = 0.99.
    a = int16_t(a + AdvTruncInt(f * float(task->nChange)));
}

void AlphaCommit(SpriteNode* node, int16_t change) {
    int16_t& a = node->commit.nColor[ADV_COLOR_A];
    a = int16_t(a + change);
}

void AlphaEnd(void* p) {
    AlphaTask* task = static_cast<AlphaTask*>(p);
    if (task->head.node) AlphaCommit(task->head.node, task->nChange);
    Done(task);
}

void AlphaRelease(const ActionEntry* entry) {
    // Reads param 1 through the same 16-bit cut as AlphaCreate, so a skipped fade ends at the same
    // alpha as a played one.
    if (SpriteNode* node = EntryNode(entry)) AlphaCommit(node, P16(entry, 1));
}

struct ScaleTask {
    TaskHead head;
    uint32_t dwMode;
    bool bSecondSet;  // the plain scale writes the second frame set, the eased one the first
    int32_t nChange;  // percent
};

void* ScaleCreateWith(const ActionEntry* entry, const char* name, uint32_t mode, bool second,
                      int32_t change) {
    ScaleTask* task = MakeTask<ScaleTask>(entry, name);
    if (!task) return nullptr;
    task->dwMode = mode;
    task->bSecondSet = second;
    task->nChange = change;
    return task;
}

void* ScaleCreate(const ActionEntry* e) {
    // The change is param 1 here; in ScaleExCreate param 1 is the mode and the change moves to
    // param 2. The two RELEASE functions below use the same indices.
    return ScaleCreateWith(e, "ActionScale", ADV_EASE_LINEAR, true, P(e, 1));
}
void* ScaleExCreate(const ActionEntry* e) {
    return ScaleCreateWith(e, "ActionScaleEx", e->param[1], false, P(e, 2));
}

void ScaleUpdate(void* p) {
    ScaleTask* task = static_cast<ScaleTask*>(p);
    SpriteNode* node = UpdateNode(task->head);
    if (!node) return;
    // Percent becomes a scale offset: a change of 50 adds 0.25 at f = 0.5, and END commits 0.5.
    // Both kinds commit into the one fScale, whichever frame set their updates used.
    const float f = Progress(task->head, task->dwMode);
    (task->bSecondSet ? node->frame.fScale2 : node->frame.fScale1) +=
        f * float(task->nChange) / 100.0f;
}

void ScaleEnd(void* p) {
    ScaleTask* task = static_cast<ScaleTask*>(p);
    if (task->head.node) task->head.node->commit.fScale += float(task->nChange) / 100.0f;
    Done(task);
}

void ScaleReleaseAt(const ActionEntry* entry, uint32_t index) {
    if (SpriteNode* node = EntryNode(entry)) node->commit.fScale += float(P(entry, index)) / 100.0f;
}
void ScaleRelease(const ActionEntry* e) { ScaleReleaseAt(e, 1); }
void ScaleExRelease(const ActionEntry* e) { ScaleReleaseAt(e, 2); }

struct ColorTask {
    TaskHead head;
    int16_t nChange[3];  // red, green, blue
};

void* ColorCreate(const ActionEntry* entry) {
    ColorTask* task = MakeTask<ColorTask>(entry, "ActionColor");
    if (!task) return nullptr;
    for (uint32_t k = 0; k < 3; ++k) task->nChange[k] = P16(entry, 1 + k);
    return task;
}

void ColorUpdate(void* p) {
    ColorTask* task = static_cast<ColorTask*>(p);
    SpriteNode* node = UpdateNode(task->head);
    if (!node) return;
    const float f = Progress(task->head, ADV_EASE_LINEAR);
    for (uint32_t k = 0; k < 3; ++k) {
        // Relies on the red, green and blue indices following each other from ADV_COLOR_R, in the
        // order of params 1 to 3. ColorCommit relies on the same order.
        int16_t& c = node->frame.nColor1[ADV_COLOR_R + k];
        c = int16_t(c + AdvTruncInt(float(task->nChange[k]) * f));
    }
}

void ColorCommit(SpriteNode* node, const int16_t change[3]) {
    for (uint32_t k = 0; k < 3; ++k) {
        int16_t& c = node->commit.nColor[ADV_COLOR_R + k];
        c = int16_t(c + change[k]);
    }
}

void ColorEnd(void* p) {
    ColorTask* task = static_cast<ColorTask*>(p);
    if (task->head.node) ColorCommit(task->head.node, task->nChange);
    Done(task);
}

void ColorRelease(const ActionEntry* entry) {
    SpriteNode* node = EntryNode(entry);
    if (!node) return;
    const int16_t change[3] = {P16(entry, 1), P16(entry, 2), P16(entry, 3)};
    ColorCommit(node, change);
}

// ---------------------------------------------------------------------------------------------
// The standing-position move: only x, towards the x of a standing-position code.

struct MoveposTask {
    TaskHead head;
    uint32_t dwMode;
    int32_t nDx;
    float fDx;
    float fRounding;
};

// The x for a position code depends on the sprite's width, so the target has to be worked out from
// the node's own sprite and cannot be fixed when the entry is added.
int32_t MoveposTarget(const SpriteNode* node, int32_t code) {
    KivSpriteInfo info;
    KivSpriteGetInfo(node->hSprite, &info);
    return AdvStandPosX(code, info.nWidth);
}

void* MoveposCreate(const ActionEntry* entry) {
    MoveposTask* task = MakeTask<MoveposTask>(entry, "ActionMovepos");
    if (!task) return nullptr;
    task->dwMode = entry->param[2];
    if (SpriteNode* node = task->head.node) {
        const int32_t target = MoveposTarget(node, P(entry, 1));
        int32_t pos[3];
        float fpos[3];
        // The distance is measured once, at the start, so later position changes do not redirect
        // the move. A target of 320 from x = 100 gives nDx = 220, and a linear update at f = 0.5
        // adds 220.5 x 0.5, cut to 110.
        AdvSpriteNodeLayerPos(node, pos, fpos);
        task->nDx = Sub(target, pos[0]);
        task->fDx = float(target) - float(pos[0]);
        task->fRounding = Rounding(task->nDx);
    }
    return task;
}

void MoveposUpdate(void* p) {
    MoveposTask* task = static_cast<MoveposTask*>(p);
    SpriteNode* node = UpdateNode(task->head);
    if (!node) return;
    const float f = Progress(task->head, task->dwMode);
    AddTo(node->frame.nPos1[0], AdvTruncInt((float(task->nDx) + task->fRounding) * f));
}

void MoveposEnd(void* p) {
    MoveposTask* task = static_cast<MoveposTask*>(p);
    // Commits the distance measured at the start; the target is not worked out again.
    if (SpriteNode* node = task->head.node) {
        AddTo(node->commit.nPos[0], task->nDx);
        node->commit.fPos[0] += task->fDx;
    }
    Done(task);
}

void MoveposRelease(const ActionEntry* entry) {
    SpriteNode* node = EntryNode(entry);
    if (!node) return;
    const int32_t target = MoveposTarget(node, P(entry, 1));
    // The present x is the sum of the base, the offset, the commit and the frame parts, so earlier
    // moves of the same set count. With a target of 400, a base of 100 and 50 already committed, x
    // is 150; adding 250 makes the commit 300, which with the base gives 400.
    const int32_t at =
        Add(Add(Add(node->frame.nPos1[0], node->commit.nPos[0]), node->nPosOffset[0]), node->nPos[0]);
    AddTo(node->commit.nPos[0], Sub(target, at));
    node->commit.fPos[0] += float(target) - (node->commit.fPos[0] + node->frame.fPos1[0] +
                                             node->fPosOffset[0] + node->fPos[0]);
}

// ---------------------------------------------------------------------------------------------
// The source rectangle's change, per component.

struct MoveRectTask {
    TaskHead head;
    uint32_t dwMode;
    int32_t d[4];  // left, top, right, bottom
    float r[4];
};

void* MoveRectCreate(const ActionEntry* entry) {
    MoveRectTask* task = MakeTask<MoveRectTask>(entry, "ActionMoveRect");
    if (!task) return nullptr;
    // Only the low 16 bits of param 1 select the mode, so 0x10002 acts as 2.
    task->dwMode = uint16_t(entry->param[1]);
    for (uint32_t k = 0; k < 4; ++k) {
        task->d[k] = P(entry, 2 + k);
        task->r[k] = Rounding(task->d[k]);
    }
    return task;
}

void MoveRectUpdate(void* p) {
    MoveRectTask* task = static_cast<MoveRectTask*>(p);
    SpriteNode* node = UpdateNode(task->head);
    if (!node) return;
    // The extra 1 looks one ms ahead, as the accelerated and decelerated moves do.
    const float f = Progress(task->head, task->dwMode, 1);
    for (int k = 0; k < 4; ++k)
        AddTo(node->frame.nRect[k], AdvTruncInt((float(task->d[k]) + task->r[k]) * f));
}

void RectCommit(SpriteNode* node, const int32_t d[4]) {
    for (int k = 0; k < 4; ++k) AddTo(node->commit.nRect[k], d[k]);
}

void MoveRectEnd(void* p) {
    MoveRectTask* task = static_cast<MoveRectTask*>(p);
    if (task->head.node) RectCommit(task->head.node, task->d);
    Done(task);
}

void MoveRectRelease(const ActionEntry* entry) {
    SpriteNode* node = EntryNode(entry);
    if (!node) return;
    // The same params 2 to 5 that MoveRectCreate reads; param 1 holds the mode.
    const int32_t d[4] = {P(entry, 2), P(entry, 3), P(entry, 4), P(entry, 5)};
    RectCommit(node, d);
}

// ---------------------------------------------------------------------------------------------
// Circular motion in the second frame set: x = radius x times the sine of angle x, y = radius y
// times the cosine of angle y (angles in 1/512 turns).

enum : uint32_t {
    // The order is that of entry params 1 to 10: an index here is the param number less one, so
    // CIRCLE_MODE (8) is param 9 and CIRCLE_KEEP (9) is param 10, where AddEntry puts them.
    CIRCLE_ANGLE_X, CIRCLE_ANGLE_Y, CIRCLE_RADIUS_X, CIRCLE_RADIUS_Y, CIRCLE_TURN_X,
    CIRCLE_TURN_Y, CIRCLE_GROW_X, CIRCLE_GROW_Y, CIRCLE_MODE, CIRCLE_KEEP, CIRCLE_PARAMS,
};

struct CircleTask {
    TaskHead head;
    int32_t p[CIRCLE_PARAMS];  // entry params 1..10
};

void* CircleCreate(const ActionEntry* entry) {
    CircleTask* task = MakeTask<CircleTask>(entry, "ActionCircle");
    if (!task) return nullptr;
    for (uint32_t k = 0; k < CIRCLE_PARAMS; ++k) task->p[k] = P(entry, 1 + k);
    return task;
}

int32_t CircleTerm(int32_t radius, int32_t angle, int32_t quarter) {
    // A quarter of 128 turns the sine into a cosine: radius 100 at angle 0 reads entry 128 and
    // gives 100. The mask wraps any angle into the table, negative ones too, so -1 reads entry
    // 511.
    return AdvTruncInt(float(radius) * AdvSineTable[(uint32_t(angle) + uint32_t(quarter)) & 511]);
}

// The offset at the end of the motion, from params 1..8 (task->p or the entry's).
void CircleEndOffset(const int32_t* p, int32_t* x, int32_t* y) {
    *x = CircleTerm(Add(p[CIRCLE_RADIUS_X], p[CIRCLE_GROW_X]),
                    Add(p[CIRCLE_ANGLE_X], p[CIRCLE_TURN_X]), 0);
    *y = CircleTerm(Add(p[CIRCLE_RADIUS_Y], p[CIRCLE_GROW_Y]),
                    Add(p[CIRCLE_ANGLE_Y], p[CIRCLE_TURN_Y]), 128);
}

void CircleUpdate(void* v) {
    CircleTask* task = static_cast<CircleTask*>(v);
    SpriteNode* node = UpdateNode(task->head);
    if (!node) return;
    const int32_t* p = task->p;
    const float f = Progress(task->head, uint32_t(p[CIRCLE_MODE]));
    // Radius and angle both move along the curve. With radii of 100 growing by 100, angles from 0
    // and turns of 512, f = 0.25 gives a radius of 125 and an angle of 128, so x is 125 and y is
    // 0. At f = 0 the offset is the start point on the circle, not zero.
    auto part = [f](int32_t change) { return AdvTruncInt(float(change) * f); };
    AddTo(node->frame.nPos2[0], CircleTerm(Add(p[CIRCLE_RADIUS_X], part(p[CIRCLE_GROW_X])),
                                           Add(p[CIRCLE_ANGLE_X], part(p[CIRCLE_TURN_X])), 0));
    AddTo(node->frame.nPos2[1], CircleTerm(Add(p[CIRCLE_RADIUS_Y], part(p[CIRCLE_GROW_Y])),
                                           Add(p[CIRCLE_ANGLE_Y], part(p[CIRCLE_TURN_Y])), 128));
}

void CircleEnd(void* v) {
    CircleTask* task = static_cast<CircleTask*>(v);
    if (SpriteNode* node = task->head.node) {
        int32_t x, y;
        // The full turn and growth are used, whatever the last update showed, so a slow frame
        // cannot leave the layer short of its end point.
        CircleEndOffset(task->p, &x, &y);
        // The keeping form stays at the end point; the reverting one shows it for this frame.
        int32_t* pos = task->p[CIRCLE_KEEP] ? node->commit.nPos : node->frame.nPos2;
        AddTo(pos[0], x);
        AddTo(pos[1], y);
    }
    Done(task);
}

void CircleRelease(const ActionEntry* entry) {
    SpriteNode* node = EntryNode(entry);
    // The reverting form leaves nothing behind when it ends, so an entry of it that never started
    // has nothing to commit.
    if (!node || !entry->param[1 + CIRCLE_KEEP]) return;
    int32_t p[CIRCLE_PARAMS];
    for (uint32_t k = 0; k < CIRCLE_PARAMS; ++k) p[k] = P(entry, 1 + k);
    int32_t x, y;
    CircleEndOffset(p, &x, &y);
    AddTo(node->commit.nPos[0], x);
    AddTo(node->commit.nPos[1], y);
}

// ---------------------------------------------------------------------------------------------

const ActionKindCallbacks kKinds[ADV_ACTION_KINDS] = {
    {"ActionStraight", StraightCreate, AxesUpdate, AxesEnd, MoveRelease},
    {"ActionShake", ShakeCreate, ShakeUpdate, ShakeStop, nullptr},
    {"ActionAlpha", AlphaCreate, AlphaUpdate, AlphaEnd, AlphaRelease},
    {"ActionWait", nullptr, nullptr, nullptr, nullptr},
    {"ActionRotate", RotateCreate, AxesUpdate, AxesEnd, RotateRelease},
    {"ActionScale", ScaleCreate, ScaleUpdate, ScaleEnd, ScaleRelease},
    {"ActionMovepos", MoveposCreate, MoveposUpdate, MoveposEnd, MoveposRelease},
    {"ActionDecele", DeceleCreate, AxesUpdate, AxesEnd, MoveRelease},
    {"ActionAccele", AcceleCreate, AxesUpdate, AxesEnd, MoveRelease},
    {"ActionSe", SeCreate, nullptr, nullptr, nullptr},
    {"ActionShake2", Shake2Create, Shake2Update, ShakeStop, nullptr},
    {"ActionAnimation", AnimationCreate, nullptr, nullptr, nullptr},
    {"ActionAnimationEx", AnimationExCreate, nullptr, nullptr, nullptr},
    {"ActionScaleEx", ScaleExCreate, ScaleUpdate, ScaleEnd, ScaleExRelease},
    {"ActionRotateEx", RotateExCreate, AxesUpdate, AxesEnd, RotateExRelease},
    {"ActionStraight2", Straight2Create, AxesUpdate, AxesEnd, MoveRelease},
    {"ActionMoveRect", MoveRectCreate, MoveRectUpdate, MoveRectEnd, MoveRectRelease},
    {"ActionColor", ColorCreate, ColorUpdate, ColorEnd, ColorRelease},
    {"ActionCircle", CircleCreate, CircleUpdate, CircleEnd, CircleRelease},
    {"ActionCircleRevert", CircleCreate, CircleUpdate, CircleEnd, CircleRelease},
    {"ActionMaskIn", MaskInCreate, MaskInUpdate, MaskInEnd, nullptr},
    {"ActionMaskOut", MaskOutCreate, MaskOutUpdate, MaskOutEnd, nullptr},
    {"ActionShow", ShowCreate, nullptr, nullptr, nullptr},
    {"ActionHide", HideCreate, nullptr, nullptr, nullptr},
};

// Stands in for unknown kinds, so ActionKindGet never returns null and callers have only the
// single callbacks to test.
const ActionKindCallbacks kNoKind = {"", nullptr, nullptr, nullptr, nullptr};

}  // namespace

const ActionKindCallbacks* ActionKindGet(uint32_t kind) {
    // The kind is the index into the table, so its rows must stay in the order of the ADV_ACTION_*
    // values.
    return kind < ADV_ACTION_KINDS ? &kKinds[kind] : &kNoKind;
}

bool ActionKindUsesNode(uint32_t kind) {
    // The kinds listed are those whose adders pass no ADD_DECODE, so their param 0 is not a node
    // index. A new kind of that sort has to be added here, or its param 0 would be taken for a
    // node.
    switch (kind) {
        case ADV_ACTION_WAIT:
        case ADV_ACTION_SE:
        case ADV_ACTION_MASK_IN:
        case ADV_ACTION_MASK_OUT:
        case ADV_ACTION_SHOW:
        case ADV_ACTION_HIDE:
            return false;
        default:
            return kind < ADV_ACTION_KINDS;
    }
}

namespace actionkind {

SpriteNode* EntryNode(const ActionEntry* entry) {
    // Holds only for entries whose param 0 was translated when they were added. The result can be
    // null, which the layer kinds take as nothing to do.
    return AdvSpriteNodeFromIndex(entry->param[0]);
}

// Pairs with KivMemoryFree, which the layer kinds reach through Done; a task has to come from here
// to be freed there.
void* NewTask(uint32_t size) { return KivMemoryAlloc(size, 1); }

// The kind callbacks are not handed the machine, so it is fetched globally.
void ScriptInfoPrint() { AdvScriptInfoPrint(AdvGetMachine()); }

void MissingSprite(const char* kindName) {
    // The message says that the layer of the named kind is missing; the script information printed
    // after it helps to find the command concerned.
    KivDebugPrintf(0, 0, "%sのレイヤーがない", kindName);
    ScriptInfoPrint();
}

}  // namespace actionkind
