// Layer transitions (staged now, started by the next `run`), the sprite filter and the render
// mode. The layer records and the staging itself are graphics/layer.cpp's.
#include "graphics/layer_commands_transition.h"

#include "core/adv_script.h"
#include "core/adv_startup.h"
#include "core/adv_string.h"
#include "core/adv_tables.h"
#include "graphics/display_op.h"
#include "graphics/graphic_load.h"
#include "graphics/layer.h"
#include "graphics/layer_commands.h"
#include "graphics/layer_commands_internal.h"
#include "platform/kiv/kiv.h"

using namespace layercmd;

namespace {

int32_t PopI(ScriptMachine* m) { return int32_t(AdvScriptPopArg(m)); }

// KIV's sprite transition type of a script type: 0 and 1 are the table's; 2..100 are KIV's own
// kinds and pass through; anything else is taken as 0.
uint32_t TransitionType(uint32_t type) { return type <= KIV_EFFECT_TYPE_MAX ? type : 0; }

constexpr uint32_t kKindMask = 0xF0000000;  // what clearing a slot's kind keeps: bit 28 and up

}  // namespace

int AdvCmdSpCopyImage(ScriptMachine* m) {
    int32_t layer = PopI(m);
    if (!CheckLayer(layer)) return 0;
    KivDebugPrintf(10, 0, "sp_copy_image %d", layer);
    AdvLayerLoadFinish(uint32_t(layer));
    AdvLayerCopyImage(m, uint32_t(layer));
    return 1;
}

int AdvCmdSpTransition(ScriptMachine* m) {
    int32_t layer = PopI(m);
    int32_t type = PopI(m);
    int32_t time = PopI(m);
    if (!CheckLayer(layer)) return 0;
    switch (AdvLayerStageTransition(m, uint32_t(layer), TransitionType(uint32_t(type)),
                                    uint32_t(time))) {
        case ADV_STAGE_FAILED:
            KivDebugPrintf(0, 0, "sprite create transition handle error");
            return 0;
        case ADV_STAGE_STAGED:
            KivDebugPrintf(10, 0, "sp_transition %d, %d, %d", layer, type, time);
            return 1;
        case ADV_STAGE_SKIPPED:
            KivDebugPrintf(10, 0, "[skip]sp_transition %d, %d, %d", layer, type, time);
            return 1;
        default:
            return 1;  // an empty layer
    }
}

int AdvCmdSpClsTransition(ScriptMachine* m) {
    int32_t layer = PopI(m);
    int32_t type = PopI(m);
    int32_t time = PopI(m);
    if (!CheckLayer(layer)) return 0;
    AdvLayerLoadFinish(uint32_t(layer));
    switch (AdvLayerStageClear(m, uint32_t(layer), TransitionType(uint32_t(type)),
                               uint32_t(time))) {
        case ADV_STAGE_FAILED:
            KivDebugPrintf(0, 0, "sprite create transition handle error [cls]");
            return 0;
        case ADV_STAGE_NONE:
            return 1;  // an empty layer, or one already being cleared: silent
        default:
            KivDebugPrintf(10, 0, "sp_cls_transition  %d, %d, %d", layer, type, time);
            return 1;
    }
}

int AdvCmdSpSetTransition(ScriptMachine* m) {
    const uint32_t ref = AdvScriptPopArg(m);
    const int32_t layer = PopI(m);
    const int32_t type = PopI(m);
    const int32_t time = PopI(m);
    if (!CheckLayer(layer)) return 0;
    const uint32_t n = uint32_t(layer);
    AdvLayerLoadFinish(n);
    GraphicLayer* record = AdvLayerGet(m, n);
    // The new picture starts without the old one's movie and operations; child links stay.
    record->dwMovieParam = 0;
    for (GraphicLayerOp& op : record->op) op.dwKind &= kKindMask;
    if (ref == ADV_STRINGREF_EMPTY) return 1;
    if (!record->pNode) {
        KivDebugPrintf(0, 0, "sprite transition error : no image [%d]", layer);
        return 0;
    }
    char name[ADV_FILE_NAME_BYTES];
    if (!AdvScriptGetFileName(name, m, ref, 1)) return 0;
    KivDebugPrintf(10, 0, "sp_set_transition  %s, %d, %d, %d", name, layer, type, time);
    if (!AdvLayerTransitionHandle(m, n)) {
        KivDebugPrintf(0, 0, "sprite create transition handle error [%s]", name);
        return 0;
    }
    // Cancelling a clearing transition releases the layer: then there is no picture to leave.
    AdvLayerTransitionCancel(m, n);
    SpriteNode* node = record->pNode;
    if (!node) {
        KivDebugPrintf(0, 0, "sprite transition error : no image [%d]", layer);
        return 0;
    }

    // The old picture becomes the transition's starting image.
    const KivHandle old = node->hSprite;
    KivRect oldRect;
    KivSpriteGetRect(old, &oldRect);
    KivSpriteInfo info;
    KivSpriteGetInfo(old, &info);
    AdvLayerCopyImage(m, n);
    record->nTransType = TransitionType(uint32_t(type));
    record->nTransTime = uint32_t(time);

    char file[ADV_FILE_NAME_BYTES];
    AdvStrCopy(file, sizeof file, name);
    int32_t priority = info.nPriority;
    GraphicDatRecord found;
    if (AdvGraphicDatFind(name, &found)) {
        if (found.szFile[0]) AdvStrCopy(file, sizeof file, found.szFile);
        node->attr = found;
        priority += ADV_PRIORITY_STEP * found.nPriorityStep;
    }
    node->hSprite =
        AdvSpriteLoadUnlocked(file, int32_t(ScreenWidth), int32_t(ScreenHeight), priority);
    if (!node->hSprite) return 0;  // the old picture stays held for a later transition
    record->hTransTo = node->hSprite;
    node->dwName = ref;
    if (AdvStringRefIsSlot(ref)) AdvStrCopy(node->szName, sizeof node->szName, name);
    KivSpriteSetRenderMode(node->hSprite, info.nRenderMode);

    // The new picture is centred on the old one (across, by their right edges).
    KivRect newRect;
    KivSpriteGetRect(node->hSprite, &newRect);
    if (node->bRect) node->rcRect = newRect;
    const int32_t dx = (newRect.right - oldRect.right) >> 1;
    const int32_t dy = ((newRect.bottom - newRect.top) - (oldRect.bottom - oldRect.top)) >> 1;
    node->nPos[0] -= dx;
    node->nPos[1] -= dy;
    node->fPos[0] -= float(dx);
    node->fPos[1] -= float(dy);
    AdvSpriteNodeApply(node);
    // A node that has an animation keeps it running: the flush restarts it.
    const GraphicDatRecord attr = node->attr;
    AdvGraphicDatApply(node, &attr, node->nAnime ? ~uint32_t(ADV_GRAPHIC_FLAG_ANIME) : ~0u);

    if (AdvSkipIsOf(m) == 0 && KivEffectEnableIs()) {
        record->nTransState = ADV_TRANS_IMAGE;
        Queue(m, ADV_DISPLAY_TRANSITION, n);
        return 1;
    }
    // No transition: the old picture leaves and the new one shows at the next flush.
    AdvDisplayQueueRelease(m, record->hTransFrom);
    record->hTransFrom = 0;
    record->bCopied = 0;
    record->nTransState = ADV_TRANS_NONE;
    Queue(m, ADV_DISPLAY_SET, n);
    return 1;
}

int AdvCmdSetFilter(ScriptMachine* m) {
    const int32_t layer = PopI(m);
    const int32_t filter = PopI(m);
    if (layer != -1 && !CheckLayer(layer)) return 0;
    KivDebugPrintf(10, 0, "set_filter  %d, %d", layer, filter);
    const uint32_t option = AdvLayerFilterOption(filter);
    auto set = [&](uint32_t n) {
        GraphicLayer* record = AdvLayerGet(m, n);
        if (!record->pNode) return;
        AdvLayerSetOption(m, record->pNode->hSprite, option);
        // A filter of option 0 clears the filters only: the layer's other flags stay.
        if (option)
            record->dwFlags |= 1u << filter;
        else
            record->dwFlags &= ~uint32_t(ADV_LAYER_FLAG_FILTERS);
    };
    if (layer == -1) {
        for (uint32_t n = 0; n < ADV_LAYERS; ++n) set(n);
    } else {
        set(uint32_t(layer));
    }
    return 1;
}

int AdvCmdSpSetRenderMode(ScriptMachine* m) {
    const int32_t layer = PopI(m);
    const int32_t mode = PopI(m);
    if (!CheckLayer(layer)) return 0;
    // The mode goes to the sprite only; the layer does not keep it.
    if (SpriteNode* node = AdvLayerNode(m, uint32_t(layer)))
        KivSpriteSetRenderMode(node->hSprite, mode + 1);
    return 1;
}
