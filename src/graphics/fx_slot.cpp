// Raster effect slots. A slot is free, running or stopping; a stopping slot is freed by the next
// fx_raster_start once KIV reports its wave over, or at once by fx_effect_cls or the release of
// its layer. Layers name their slot as slot index + 1 in nFxSlot (0: none).
#include "graphics/fx_slot.h"

#include <cstring>

#include "core/adv_script.h"
#include "core/script_machine.h"
#include "graphics/layer.h"
#include "graphics/sprite_node.h"
#include "platform/kiv/kiv.h"
#include "save/snapshot.h"

namespace {

// The wait fields carry fx_effect_wait from one run of the command to the next. The sentinel holds
// no effect: it gives the newest slot a real pPrev, so linking and unlinking need no case for the
// head of the list.
struct FxBlock {
    uint32_t bWaiting;
    uint32_t dwWaitLayer;
    FxSlot sentinel;  // its pNext is the newest slot
    FxSlot slots[ADV_FX_SLOTS];
};

FxBlock g_fx;

// Turns a layer's nFxSlot into its slot: 1 gives slots[0], 8 gives slots[7]. 0 and numbers past
// the end give null, which callers take as no effect.
FxSlot* SlotOf(uint32_t number) {
    return number >= 1 && number <= ADV_FX_SLOTS ? &g_fx.slots[number - 1] : nullptr;
}

uint32_t NumberOf(const FxSlot* slot) { return uint32_t(slot - g_fx.slots) + 1; }

void Unlink(FxSlot* slot) {
    if (slot->pPrev) slot->pPrev->pNext = slot->pNext;
    if (slot->pNext) slot->pNext->pPrev = slot->pPrev;
    if (slot->lpParam) KivMemoryFree(slot->lpParam);
    std::memset(slot, 0, sizeof *slot);
}

void LinkFirst(FxSlot* slot) {
    slot->pPrev = &g_fx.sentinel;
    slot->pNext = g_fx.sentinel.pNext;
    if (slot->pNext) slot->pNext->pPrev = slot;
    g_fx.sentinel.pNext = slot;
}

// The layer's node, whose first word is the sprite handle KIV takes; 0 without one.
SpriteNode* Target(ScriptMachine* m, uint32_t layer) { return AdvLayerNode(m, layer); }

// Frees the slot, and the layer's mention of it, so that a reuse of the slot is not taken for
// the layer's own effect.
void Free(ScriptMachine* m, FxSlot* slot) {
    // Must run before Unlink, which clears dwTarget. The layer's number is cleared only while it
    // still names this slot, as the layer may have moved on to another.
    if (GraphicLayer* layer = AdvLayerGet(m, slot->dwTarget))
        if (layer->nFxSlot == NumberOf(slot)) layer->nFxSlot = 0;
    Unlink(slot);
}

}  // namespace

void AdvFxSlotRelease(ScriptMachine* m, uint32_t number) {
    FxSlot* slot = SlotOf(number);
    if (!slot || slot->dwState == 0) return;
    if (SpriteNode* node = Target(m, slot->dwTarget))
        KivReleaseFxEffect(&node->hSprite, KIV_FX_ALL_SPRITE);
    Free(m, slot);
}

void AdvFxReset(ScriptMachine*) {
    // The parameter blocks are freed first because the memset drops the pointers to them; it also
    // ends a pending wait.
    for (FxSlot& slot : g_fx.slots)
        if (slot.lpParam) KivMemoryFree(slot.lpParam);
    std::memset(&g_fx, 0, sizeof g_fx);
}

int AdvCmdFxRasterStart(ScriptMachine* m) {
    const uint32_t layer = AdvScriptPopArg(m);
    const uint32_t a = AdvScriptPopArg(m);
    const uint32_t b = AdvScriptPopArg(m);
    const uint32_t time = AdvScriptPopArg(m);
    SpriteNode* node = Target(m, layer);
    if (!node) return 1;
    GraphicLayer* record = AdvLayerGet(m, layer);
    int32_t* param = static_cast<int32_t*>(KivMemoryAlloc(12, 0));
    if (!param) return 0;
    param[0] = int32_t(a), param[1] = int32_t(b), param[2] = int32_t(time);
    // Stopping slots are collected before the search for a free one: a slot goes once its layer
    // has no node or KIV reports no effect on the sprite.
    for (FxSlot& slot : g_fx.slots) {
        if (slot.dwState != 2) continue;
        SpriteNode* target = Target(m, slot.dwTarget);
        if (!target || !KivSpriteGetFxEffectState(target->hSprite)) Free(m, &slot);
    }
    // A layer runs one wave: a new one takes the place of the old.
    if (record->nFxSlot) AdvFxSlotRelease(m, record->nFxSlot);
    FxSlot* slot = nullptr;
    for (FxSlot& s : g_fx.slots)
        if (s.dwState == 0) {
            slot = &s;
            break;
        }
    // Reached when other layers hold all eight slots, as the layer's own slot was freed above.
    // param belongs to no slot yet, so it is freed here, and the script goes on without the wave.
    if (!slot) {
        KivDebugPrintf(0, 0, "fx_raster_start : slot full [%d]", int32_t(layer));
        KivMemoryFree(param);
        return 1;
    }
    slot->dwTarget = layer, slot->dwType = 0, slot->dwState = 1, slot->lpParam = param;
    LinkFirst(slot);
    record->nFxSlot = NumberOf(slot);
    KivDebugPrintf(10, 0, "fx_raster_start %d, %d, %d, %d", int32_t(layer), int32_t(a),
                   int32_t(b), int32_t(time));
    // a and b are percentages: 150 becomes 1.5. The slot keeps the unscaled integers, so a load
    // can pass them through this command again unchanged.
    const KivFxRasterParam wave = {time, float(a) * 0.01f, float(b) * 0.01f};
    KivSetFxEffect(&node->hSprite, 0, KIV_FX_START, time, &wave);
    return 1;
}

int AdvCmdFxRasterStop(ScriptMachine* m) {
    const uint32_t layer = AdvScriptPopArg(m);
    const uint32_t ms = AdvScriptPopArg(m);
    GraphicLayer* record = AdvLayerGet(m, layer);
    FxSlot* slot = record ? SlotOf(record->nFxSlot) : nullptr;
    if (slot && slot->dwState) {
        // The slot stays taken and the layer keeps its number while the wave ends, so a later
        // start or fx_effect_cls on this layer can still release it.
        slot->dwState = 2;
        if (SpriteNode* node = Target(m, layer))
            KivSetFxEffect(&node->hSprite, 0, KIV_FX_STOP, ms, nullptr);
    }
    KivDebugPrintf(10, 0, "fx_raster_stop %d, %d", int32_t(layer), int32_t(ms));
    return 1;
}

int AdvCmdFxEffectWait(ScriptMachine* m) {
    // The command is repeated until the effect is over, but its argument is popped only on the
    // first run, so bWaiting guards the pop and dwWaitLayer keeps the layer.
    if (!g_fx.bWaiting) {
        g_fx.dwWaitLayer = AdvScriptPopArg(m);
        g_fx.bWaiting = 1;
        KivDebugPrintf(10, 0, "fx_effect_wait %d", int32_t(g_fx.dwWaitLayer));
    }
    SpriteNode* node = Target(m, g_fx.dwWaitLayer);
    if (!node || AdvSkipIs() != 0 || !KivGetFxEffectState(&node->hSprite, KIV_FX_ALL_SPRITE)) {
        g_fx.bWaiting = 0;
        return 1;
    }
    AdvCommandRepeat(m);
    m->runner.bStop = 1;
    return 1;
}

int AdvCmdFxEffectCls(ScriptMachine* m) {
    const uint32_t layer = AdvScriptPopArg(m);
    GraphicLayer* record = AdvLayerGet(m, layer);
    if (record && record->nFxSlot) {
        AdvFxSlotRelease(m, record->nFxSlot);
        record->nFxSlot = 0;
    }
    KivDebugPrintf(10, 0, "fx_effect_cls %d", int32_t(layer));
    return 1;
}

// ---------------------------------------------------------------------------------------------
// The snapshot block: the running slots, newest first, each started again by fx_raster_start.

namespace {

struct StagedFx {
    uint32_t dwCount;
    uint32_t dwArgs[ADV_FX_SLOTS][4];  // layer, a, b, time
};

StagedFx g_staged;

}  // namespace

void AdvFxSave(const ScriptMachine&, ByteWriter& w) {
    for (const FxSlot* slot = g_fx.sentinel.pNext; slot; slot = slot->pNext) {
        w.U32(slot->dwState);
        // A stopping slot leaves just its state word, 2, which the parser reads over; a running
        // one adds its layer, type and three parameters.
        if (slot->dwState != 1) continue;
        w.U32(slot->dwTarget);
        w.U32(slot->dwType);
        if (slot->dwType == 0)
            for (int i = 0; i < 3; ++i) w.U32(slot->lpParam ? uint32_t(slot->lpParam[i]) : 0);
    }
    w.U32(0xFFFFFFFFu);
}

const char* AdvFxParse(ByteReader& r, SnapshotStage&) {
    StagedFx staged = {};
    for (uint32_t entries = 0;; ++entries) {
        const uint32_t state = r.U32();
        if (!r.ok()) return "cut short";
        if (state == 0xFFFFFFFFu) break;
        // Tested after the end mark, so eight entries and the mark pass and a ninth entry fails.
        // This also keeps dwCount within dwArgs.
        if (entries >= ADV_FX_SLOTS) return "more raster slots than there are";
        if (state == 2) continue;
        if (state != 1) return "raster slot state";
        const uint32_t layer = r.U32();
        if (r.U32() != 0) return "raster slot type";
        if (layer >= ADV_LAYERS) return "raster slot layer";
        uint32_t* args = staged.dwArgs[staged.dwCount++];
        args[0] = layer;
        for (int i = 1; i < 4; ++i) args[i] = r.U32();
    }
    // Staged only once the whole block has parsed, so a bad block leaves the former staging as it
    // was.
    g_staged = staged;
    return nullptr;
}

void AdvFxApply(ScriptMachine& m, const SnapshotStage&) {
    const StagedFx staged = g_staged;
    for (uint32_t i = 0; i < staged.dwCount; ++i) {
        // Pushed last to first, so that fx_raster_start pops the layer first and the time last.
        for (int k = 3; k >= 0; --k) AdvScriptPushArg(&m, staged.dwArgs[i][k]);
        AdvCmdFxRasterStart(&m);
    }
}
