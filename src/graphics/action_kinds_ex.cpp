// The action kinds that do something other than add offsets to a node: the start of a sound
// effect, the two source-rectangle kinds, the mask wipes and show and hide of a script layer.
// Several start only when what they need is there: their CREATE then gives no task and the
// driver tries again next frame.
#include <cstring>

#include "core/script_machine.h"
#include "graphics/action.h"
#include "graphics/action_ease.h"
#include "graphics/action_kinds.h"
#include "graphics/layer.h"
#include "graphics/sprite_node.h"
#include "platform/kiv/kiv.h"

namespace actionkind {

namespace {

enum : uint32_t {
    MASK_BAND = 31,  // grey levels of the soft band in front of a wipe (32 with its edge)
};

KivRect NodeBaseRect(const SpriteNode* node) { return node->rcRect; }

void SetCommitRect(SpriteNode* node, const KivRect& rect) {
    int32_t* c = node->commit.nRect;
    c[0] = rect.left, c[1] = rect.top, c[2] = rect.right, c[3] = rect.bottom;
    if (node->bRect) {
        // base + commit is the new rectangle when the push and the commit fold add them.
        const KivRect base = NodeBaseRect(node);
        c[0] = int32_t(uint32_t(c[0]) - uint32_t(base.left));
        c[1] = int32_t(uint32_t(c[1]) - uint32_t(base.top));
        c[2] = int32_t(uint32_t(c[2]) - uint32_t(base.right));
        c[3] = int32_t(uint32_t(c[3]) - uint32_t(base.bottom));
    }
}

KivRect CommitRect(const SpriteNode* node) {
    const int32_t* c = node->commit.nRect;
    return KivRect{c[0], c[1], c[2], c[3]};
}

// ---------------------------------------------------------------------------------------------
// Mask wipes

struct MaskTask {
    SpriteNode* from;
    SpriteNode* to;
    SpriteNode* mask;
    uint8_t level;
    uint32_t dwStart;
    uint32_t dwDuration;
};

SpriteNode* ImageNode(uint32_t imageNo) {
    return AdvSpriteNodeFromIndex(AdvImageNoToNode(imageNo));
}

bool HasImage(const SpriteNode* node) { return node && node->hSprite; }

int32_t Min(int32_t a, int32_t b) { return a < b ? a : b; }

// The width and height the three pictures share (a mask without a sprite does not count): no
// pass of a wipe touches a pixel outside it.
void SharedSize(const MaskTask& task, int32_t* width, int32_t* height) {
    *width = Min(KivSpriteGetWidth(task.from->hSprite), KivSpriteGetWidth(task.to->hSprite));
    *height = Min(KivSpriteGetHeight(task.from->hSprite), KivSpriteGetHeight(task.to->hSprite));
    if (HasImage(task.mask)) {
        *width = Min(*width, KivSpriteGetWidth(task.mask->hSprite));
        *height = Min(*height, KivSpriteGetHeight(task.mask->hSprite));
    }
}

// One picture's pixels, locked while the record lives.
struct Locked {
    explicit Locked(const SpriteNode* node) : sprite(node ? node->hSprite : 0) {
        pixels = KivSpriteLock(sprite, &pitch, nullptr);
    }
    ~Locked() {
        if (pixels) KivSpriteUnlock(sprite);
    }
    uint32_t* Row(int32_t y) const { return pixels + size_t(y) * size_t(pitch); }

    KivHandle sprite;
    uint32_t* pixels = nullptr;
    int32_t pitch = 0;
};

uint32_t Alpha(uint32_t argb) { return argb >> 24; }
uint32_t WithAlpha(uint32_t argb, uint32_t alpha) { return (argb & 0x00FFFFFF) | alpha << 24; }

// from's pixels into to, whole or with alpha 0.
void MaskCopy(const MaskTask& task, bool invisible) {
    if (!HasImage(task.from) || !HasImage(task.to)) return;
    int32_t width, height;
    SharedSize(task, &width, &height);
    if (!invisible) {
        KivCopySpriteToSpriteRGB(task.to->hSprite, 0, 0, task.from->hSprite, 0, 0, width, height);
        return;
    }
    Locked from(task.from), to(task.to);
    if (!from.pixels || !to.pixels) return;
    for (int32_t y = 0; y < height; ++y) {
        const uint32_t* src = from.Row(y);
        uint32_t* dst = to.Row(y);
        for (int32_t x = 0; x < width; ++x) dst[x] = WithAlpha(src[x], 0);
    }
}

void* MaskCreate(const ActionEntry* entry, bool in) {
    SpriteNode* from = ImageNode(entry->param[0]);
    SpriteNode* mask = ImageNode(entry->param[1]);
    SpriteNode* to = ImageNode(entry->param[2]);
    const char* missing = !HasImage(from)   ? "action_set_mask not [from] Image"
                          : !HasImage(mask) ? "action_set_mask not [msak] Image"
                          : !HasImage(to)   ? "action_set_mask not [to] Image"
                                            : nullptr;
    if (missing) {
        KivDebugPrintf(0, 0, "%s", missing);
        ScriptInfoPrint();
        return nullptr;
    }
    MaskTask* task = static_cast<MaskTask*>(NewTask(sizeof(MaskTask)));
    if (!task) return nullptr;
    task->from = from;
    task->to = to;
    task->mask = mask;
    task->level = 0;
    task->dwDuration = entry->dwTime;
    task->dwStart = KivtimeGetTime();
    KivSpriteInfo maskInfo, toInfo;
    KivSpriteGetInfo(mask->hSprite, &maskInfo);
    KivSpriteGetInfo(to->hSprite, &toInfo);
    if (maskInfo.nWidth != toInfo.nWidth || maskInfo.nHeight != toInfo.nHeight) {
        KivDebugPrintf(0, 0, "action_set_mask size error w=[%d]!=[%d] h=[%d]!=[%d]",
                       maskInfo.nWidth, toInfo.nWidth, maskInfo.nHeight, toInfo.nHeight);
        ScriptInfoPrint();
    }
    // The wipe in starts from an invisible picture, the wipe out from the whole one.
    MaskCopy(*task, in);
    return task;
}

void MaskUpdate(void* p, bool in) {
    MaskTask* task = static_cast<MaskTask*>(p);
    if (!HasImage(task->from) || !HasImage(task->to) || !HasImage(task->mask)) return;
    uint32_t t = KivtimeGetTime() - task->dwStart;
    if (t > task->dwDuration) t = task->dwDuration;
    task->level = uint8_t(AdvTruncInt(float(t) / float(task->dwDuration) * 255.0f) & 255);
    const uint32_t level = task->level;
    const uint32_t edge = level + MASK_BAND < 255 ? level + MASK_BAND : 255;
    int32_t width, height;
    SharedSize(*task, &width, &height);
    Locked from(task->from), to(task->to), mask(task->mask);
    if (!from.pixels || !to.pixels || !mask.pixels) return;
    for (int32_t y = 0; y < height; ++y) {
        const uint32_t* src = from.Row(y);
        const uint32_t* grey = mask.Row(y);
        uint32_t* dst = to.Row(y);
        for (int32_t x = 0; x < width; ++x) {
            // White parts of the mask turn first.
            const uint32_t m = 255 - (grey[x] & 0xFF);
            const uint32_t a = Alpha(src[x]);
            uint32_t out;
            if (m < level)
                out = in ? a : 0;
            else if (m < edge)
                out = in ? ((edge - m) * a) >> 5 : a - (((edge - m) * a) >> 5);
            else
                out = in ? 0 : a;
            dst[x] = WithAlpha(dst[x], out & 0xFF);
        }
    }
}

void MaskEnd(void* p, bool in) {
    MaskCopy(*static_cast<MaskTask*>(p), !in);
    KivMemoryFree(p);
}

// ---------------------------------------------------------------------------------------------

void* ShowHide(const ActionEntry* entry, bool show) {
    const uint32_t n = entry->param[0];
    if (n >= ADV_NODE_LAYER_COUNT) {
        KivDebugPrintf(0, 0, "graph error : 範囲外の値を指定しています。no = %d", int32_t(n));
        return nullptr;
    }
    SpriteNode* node = AdvLayerNode(AdvGetMachine(), n);
    if (!node) {
        if (show) KivDebugPrintf(0, 0, "action_show(%d) : レイヤーがありません", int32_t(n));
        return nullptr;
    }
    // At once, not through the display queue.
    KivSpriteViewCtrl(node->hSprite, show ? 1 : 0);
    return &ActionStartedMarker;
}

}  // namespace

void* SeCreate(const ActionEntry* entry) {
    const uint32_t channel = entry->param[0];
    if (channel >= ADV_SE_CHANNELS) {
        // The entry takes its time without a sound.
        KivDebugPrintf(0, 0, "action_se channel error [%d]", int32_t(channel));
        return &ActionStartedMarker;
    }
    // The channel is the sound commands' to load; a free one plays nothing.
    SeChannel& ch = AdvGetMachine()->sound.se[channel];
    const int32_t loop = int32_t(entry->param[1]);
    if (loop) ch.dwFlags |= ADV_SE_LOOP;
    if (entry->param[2]) {
        ch.dwFlags |= ADV_SE_FADE;
        KivSoundPlayFade(ch.hSound, loop, int32_t(entry->dwTime));
    } else {
        KivSoundPlay(ch.hSound, loop);
    }
    return &ActionStartedMarker;
}

void* AnimationCreate(const ActionEntry* entry) {
    SpriteNode* node = EntryNode(entry);
    if (!node) return nullptr;
    if (!node->hSprite) {
        MissingSprite("ActionAnimation");
        return nullptr;
    }
    KivSpriteRectSetPos(node->hSprite, int32_t(entry->param[1]), int32_t(entry->param[2]));
    KivRect rect;
    KivSpriteGetRect(node->hSprite, &rect);
    SetCommitRect(node, rect);
    return nullptr;
}

void* AnimationExCreate(const ActionEntry* entry) {
    SpriteNode* node = EntryNode(entry);
    if (!node) return nullptr;
    if (!node->hSprite) {
        MissingSprite("ActionAnimationEx");
        return nullptr;
    }
    const int32_t x = int32_t(entry->param[1]), y = int32_t(entry->param[2]);
    const KivRect rect = {x, y, int32_t(uint32_t(x) + entry->param[3]),
                          int32_t(uint32_t(y) + entry->param[4])};
    SetCommitRect(node, rect);
    const KivRect set = CommitRect(node);
    KivSpriteSetRect(node->hSprite, &set);
    return nullptr;
}

void* MaskInCreate(const ActionEntry* entry) { return MaskCreate(entry, true); }
void* MaskOutCreate(const ActionEntry* entry) { return MaskCreate(entry, false); }
void MaskInUpdate(void* task) { MaskUpdate(task, true); }
void MaskOutUpdate(void* task) { MaskUpdate(task, false); }
void MaskInEnd(void* task) { MaskEnd(task, true); }
void MaskOutEnd(void* task) { MaskEnd(task, false); }
void* ShowCreate(const ActionEntry* entry) { return ShowHide(entry, true); }
void* HideCreate(const ActionEntry* entry) { return ShowHide(entry, false); }

}  // namespace actionkind
