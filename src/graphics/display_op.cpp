/*
 * Carries out the display changes that wait in the machine's ADV_LIST_DISPLAY list. A flush pops
 * each op, applies it to its layer, button, sprite or animation, and frees it. The run commands
 * choose when that happens, and whether an effect follows and the script stops; in stack mode they
 * only note the request, and switching the mode off carries it out. Window, speaker and button
 * work goes through optional hooks. AdvDisplayReset installs the callback through which released
 * nodes queue their sprites.
 */
#include "graphics/display_op.h"

#include <cstring>

#include "core/adv_script.h"
#include "core/adv_startup.h"
#include "graphics/graphic_load.h"
#include "graphics/layer.h"
#include "graphics/sprite_node.h"
#include "platform/kiv/kiv.h"

// Holds for one flush: callers set it to 1 just before flushing, StartTransition reads it, and the
// end of the flush clears it.
uint32_t RunForceFlag;

namespace {

AdvDisplayHooks g_hooks;

constexpr uint32_t kButtonBlockMs = 100;

// What the queued release of a node does: the sprite stays until the next flush.
void QueueNodeRelease(KivHandle sprite) {
    AdvTaskData* task = AdvGetTaskData();
    // Without task data the machine is null, and AdvDisplayQueueRelease then releases the sprite
    // at once instead of queueing it.
    AdvDisplayQueueRelease(task ? &task->machine : nullptr, sprite);
}

void LogLostLayer(ScriptMachine* m, const char* format, uint32_t layer) {
    KivDebugPrintf(0, 0, format, int(layer));
    const char *name = "", *voice = "", *text = "";
    if (g_hooks.lpSpeaker) g_hooks.lpSpeaker(m, &name, &voice, &text);
    // The hook may set any of the three to null, which %s must not receive.
    KivDebugPrintf(0, 0, "name=%s / voice=%s / %s", name ? name : "", voice ? voice : "",
                   text ? text : "");
}

// Shows a layer and starts its node's animation when that waits for the flush.
void ShowLayer(ScriptMachine* m, const DisplayOp& op) {
    SpriteNode* node = AdvLayerNode(m, op.dwTarget);
    if (!node) {
        LogLostLayer(m, "run error : 既に消されたレイヤーを表示しようとしています。drawlayer = %d",
                     op.dwTarget);
        return;
    }
    // Only a face depends on the window: the hook's answer decides its visibility, and without a
    // hook it is shown. The animation starts even when the answer is 0.
    int32_t view = 1;
    if (op.dwOp == ADV_DISPLAY_FACE && g_hooks.lpWindowVisible) view = g_hooks.lpWindowVisible(m);
    KivSpriteViewCtrl(node->hSprite, view);
    AdvLayerAnimeStart(node->nAnime);
}

// Hands the layer's two held pictures to the renderer as a transition. A layer in state
// ADV_TRANS_NONE is left as it is. ADV_DISPLAY_CLEAR_TRANSITION also comes here, but only
// ADV_DISPLAY_TRANSITION shows the node and starts its animation.
void StartTransition(ScriptMachine* m, const DisplayOp& op, KivHandle renderer) {
    GraphicLayer* layer = AdvLayerGet(m, op.dwTarget);
    if (!layer || layer->nTransState == ADV_TRANS_NONE) return;
    if (SpriteNode* node = layer->pNode) {
        if (op.dwOp == ADV_DISPLAY_TRANSITION) {
            KivSpriteViewCtrl(node->hSprite, 1);
            AdvLayerAnimeStart(node->nAnime);
        }
        // A forced run passes the layer's own nTransTime on; a normal run passes 0 and clears the
        // field, so a later forced flush does not pick up the old value.
        uint32_t time = 0;
        if (RunForceFlag)
            time = layer->nTransTime;
        else
            layer->nTransTime = 0;
        // The transition takes over the starting picture and releases it when it ends.
        KivSpriteSetTransition(renderer, layer->hTransTo, layer->hTransFrom,
                               int32_t(layer->nTransType), KivtimeGetTime(), time,
                               layer->hTransition);
    } else {
        LogLostLayer(m, "run error : 既に消されたレイヤーを表示しようとしています。tran layer = %d",
                     op.dwTarget);
        // Nobody would own the held pictures any more.
        KivSpriteRelease(renderer, layer->hTransFrom);
        // Both handles can name the same sprite, which must be released once: with 7 and 7 only
        // the first call runs, with 7 and 9 both do.
        if (layer->hTransTo != layer->hTransFrom) KivSpriteRelease(renderer, layer->hTransTo);
    }
    // In either branch the handles have been given away or released, so the layer must forget them
    // or a later step would use them again.
    layer->bCopied = 0;
    layer->hTransTo = 0;
    layer->hTransFrom = 0;
}

void ApplyButton(ScriptMachine* m, const DisplayOp& op) {
    if (g_hooks.lpButtonApply) {
        g_hooks.lpButtonApply(m, &op);
        return;
    }
    // Fallback without a button module: group (dwTarget) and id (dwParam[0]) give an image number,
    // and that gives the node. A button already gone is skipped silently, unlike a lost layer.
    const SpriteNode* node =
        AdvSpriteNodeFromIndex(AdvImageNoToNode(AdvButtonImageNo(op.dwTarget, op.dwParam[0])));
    if (!node || !node->hSprite) return;
    switch (op.dwOp) {
        case ADV_DISPLAY_BUTTON_SET:
            KivSpriteViewCtrl(node->hSprite, 1);
            AdvLayerAnimeStart(node->nAnime);
            break;
        case ADV_DISPLAY_BUTTON_HIDE:
        case ADV_DISPLAY_BUTTON_SHOW:
            KivSpriteViewCtrl(node->hSprite, int32_t(op.dwParam[1]));
            break;
        default:
            break;  // the toggle state belongs to the button module
    }
}

// The meaning of dwTarget depends on the op: a layer number for ShowLayer and StartTransition, a
// sprite handle for release, show and hide, a button group for the button ops, and an animation
// for ADV_DISPLAY_ANIME.
void Apply(ScriptMachine* m, const DisplayOp& op, KivHandle renderer) {
    switch (op.dwOp) {
        case ADV_DISPLAY_SET:
        case ADV_DISPLAY_SET_EX:
        case ADV_DISPLAY_FACE:
        case ADV_DISPLAY_TEXT:
        case ADV_DISPLAY_DRAW:
        case ADV_DISPLAY_SAVE_THUMBNAIL:
        case ADV_DISPLAY_SAVE_TITLE:
        case ADV_DISPLAY_SAVE_DATE:
        case ADV_DISPLAY_SAVE_TIME:
        case ADV_DISPLAY_SAVE_TEXT:
            ShowLayer(m, op);
            break;
        case ADV_DISPLAY_RELEASE:
            KivSpriteRelease(renderer, op.dwTarget);
            break;
        case ADV_DISPLAY_CLEAR_TRANSITION:
        case ADV_DISPLAY_TRANSITION:
            StartTransition(m, op, renderer);
            break;
        case ADV_DISPLAY_SHOW:
        case ADV_DISPLAY_HIDE:
            KivSpriteViewCtrl(op.dwTarget, int32_t(op.dwParam[0]));
            break;
        case ADV_DISPLAY_BUTTON_SET:
        case ADV_DISPLAY_BUTTON_HIDE:
        case ADV_DISPLAY_BUTTON_SHOW:
        case ADV_DISPLAY_BUTTON_TOGGLE:
            ApplyButton(m, op);
            break;
        case ADV_DISPLAY_ANIME:
            AdvLayerAnimeStart(op.dwTarget);
            break;
        default:
            break;
    }
}

void RegisterServices() { AdvSpriteNodeSetQueueRelease(QueueNodeRelease); }

void BlockButtons(ScriptMachine* m) {
    if (g_hooks.lpButtonBlock) g_hooks.lpButtonBlock(m, kButtonBlockMs);
}

}  // namespace

int AdvDisplayOpFlush(ScriptMachine* m) {
    KivHandle renderer = KivRenderGetActive();
    // Runs until the list is empty, so an op queued while another is applied still belongs to this
    // flush.
    while (DisplayOp* op = static_cast<DisplayOp*>(KivListPop(m->hEngineList, ADV_LIST_DISPLAY))) {
        Apply(m, *op, renderer);
        KivMemoryFree(op);
    }
    // The hook runs before the flag is cleared, so it can still tell a forced flush from a normal
    // one.
    if (g_hooks.lpFlushDone) g_hooks.lpFlushDone(m);
    RunForceFlag = 0;
    return 1;
}

int AdvDisplayOpFlushNoWait(ScriptMachine* m) {
    RunForceFlag = 1;
    KivDebugPrintf(10, 0, "force run_no_wait");
    return AdvDisplayOpFlush(m);
}

// Replaces whatever the cover layer holds with a black picture of screen size and flushes at once,
// along with everything queued before. If the node or picture cannot be had, it returns without
// flushing and the queue keeps waiting.
void AdvRunNoWaitForce(ScriptMachine* m) {
    GraphicLayer* cover = AdvLayerGet(m, ADV_COVER_LAYER);
    if (cover->bCopied) {
        AdvSpriteNodeRelease(cover->pNode);  // the kept picture belongs to a transition
        cover->pNode = nullptr;
    } else if (cover->pNode) {
        AdvLayerRelease(m, ADV_COVER_LAYER);
    }
    SpriteNode* node = AdvSpriteNodeAlloc(ADV_NODE_KIND_LAYER, ADV_COVER_LAYER);
    if (!node) return;
    static const char kBlack[] = "#FF000000";
    node->hSprite = AdvSpriteLoadUnlocked(kBlack, int32_t(ScreenWidth), int32_t(ScreenHeight), 0);
    if (!node->hSprite) {
        AdvSpriteNodeRelease(node);
        return;
    }
    KivSpriteInfo info;
    KivSpriteGetInfo(node->hSprite, &info);
    // The node's base values are read back from the loaded sprite. Positions lose their fraction
    // in both forms (12.7 gives 12 and 12.0), while fRotate keeps the fraction that nRotate drops.
    node->nPos[0] = int32_t(info.fX);
    node->nPos[1] = int32_t(info.fY);
    node->nPos[2] = 0;
    node->fPos[0] = float(node->nPos[0]);
    node->fPos[1] = float(node->nPos[1]);
    node->fPos[2] = 0;
    node->nRotate[0] = int32_t(info.fRotateX);
    node->nRotate[1] = int32_t(info.fRotateY);
    node->nRotate[2] = int32_t(info.fRotateZ);
    node->fRotate[0] = info.fRotateX;
    node->fRotate[1] = info.fRotateY;
    node->fRotate[2] = info.fRotateZ;
    node->fScale = info.fScale;
    node->dwColor = info.dwColor;
    node->dwName = 0;
    // sizeof counts the closing zero, so 10 bytes are copied for the 9 characters.
    std::memcpy(node->szName, kBlack, sizeof kBlack);
    GraphicDatRecord none = {};
    AdvGraphicDatApply(node, &none, 0xFFFFFFFFu);
    cover->pNode = node;
    AdvSpriteNodeApply(node);

    DisplayOp op = {};
    op.dwOp = ADV_DISPLAY_SET_EX;
    op.dwTarget = ADV_COVER_LAYER;
    AdvDisplayOpPush(m, &op);
    AdvDisplayOpFlushNoWait(m);
}

// Takes the sprite over from the caller. If there is no machine or list, or the push fails, it is
// released immediately, so it never stays behind without an owner. A zero handle is ignored.
void AdvDisplayQueueRelease(ScriptMachine* m, KivHandle sprite) {
    if (!sprite) return;
    DisplayOp op = {};
    op.dwOp = ADV_DISPLAY_RELEASE;
    op.dwTarget = sprite;
    if (!m || !m->hEngineList || !AdvDisplayOpPush(m, &op))
        KivSpriteRelease(KivRenderGetActive(), sprite);
}

void AdvDisplayReset(ScriptMachine* m) {
    RegisterServices();
    // Dropping a queued release would leave its sprite on the screen with no owner.
    KivHandle renderer = KivRenderGetActive();
    // Releases are carried out; every other waiting op is dropped unapplied, before the layers it
    // may refer to are reset.
    while (DisplayOp* op = static_cast<DisplayOp*>(KivListPop(m->hEngineList, ADV_LIST_DISPLAY))) {
        if (op->dwOp == ADV_DISPLAY_RELEASE) KivSpriteRelease(renderer, op->dwTarget);
        KivMemoryFree(op);
    }
    AdvLayerResetAll(m);
}

// ---------------------------------------------------------------------------------------------
// Commands

int AdvCmdRun(ScriptMachine* m) {
    const uint32_t type = AdvScriptPopArg(m);
    const uint32_t time = AdvScriptPopArg(m);
    const uint32_t value = AdvScriptPopArg(m);
    // The arguments are already popped, so the script stack stays balanced on this error. The
    // compare is unsigned: a script value of -1 arrives as 0xFFFFFFFF and is refused.
    if (type > ADV_RUN_TYPE_MAX) {
        KivDebugPrintf(0, 0, "run error : 範囲外の値を指定しています。no = %d", int(type));
        return 0;
    }
    KivUpdateTime();
    AdvRunStackState& stack = m->runStack;
    if (stack.bMode) {
        // One request is remembered, so a later run or run_no_wait replaces it. The queued ops
        // stay in the list meanwhile.
        stack.dwPendingKind = ADV_RUN_PENDING_RUN;
        stack.dwType = type;
        stack.dwTime = time;
        stack.dwValue = value;
        return 1;
    }
    AdvDisplayOpFlush(m);
    // The effect starts after the flush, when the queued changes are in place. While skipping, the
    // flush still happens but the effect and the button block are left out.
    if (AdvSkipIsOf(m) == 0) {
        BlockButtons(m);
        KivEffectEx(int32_t(type), time, int32_t(value), 0);
        KivDebugPrintf(10, 0, "run  %d, %d", int(type), int(time));
    } else {
        KivDebugPrintf(10, 0, "run  skip");
    }
    // The script step holds the script while the transition runs.
    m->runner.bStop = 1;
    return 1;
}

int AdvCmdRunNoWait(ScriptMachine* m) {
    AdvRunStackState& stack = m->runStack;
    if (stack.bMode) {
        stack.dwPendingKind = ADV_RUN_PENDING_NO_WAIT;
        return 1;
    }
    RunForceFlag = 1;
    KivDebugPrintf(10, 0, "run_no_wait");
    AdvDisplayOpFlush(m);
    return 1;
}

int AdvCmdRunStack(ScriptMachine* m) {
    const uint32_t on = AdvScriptPopArg(m);
    AdvRunStackState& stack = m->runStack;
    if (on) {
        // Entering the mode (again) forgets a run held back before.
        stack.bMode = 1;
        stack.dwPendingKind = ADV_RUN_PENDING_NONE;
        return 1;
    }
    // Leaving the mode carries out the last request: after run and then run_no_wait, it is a
    // forced flush with no effect and no script stop. With nothing pending, no flush happens. The
    // type needs no check here because AdvCmdRun refused bad ones before storing them.
    stack.bMode = 0;
    if (stack.dwPendingKind != ADV_RUN_PENDING_NONE) {
        if (stack.dwPendingKind == ADV_RUN_PENDING_NO_WAIT) RunForceFlag = 1;
        AdvDisplayOpFlush(m);
        if (stack.dwPendingKind == ADV_RUN_PENDING_RUN) {
            if (AdvSkipIsOf(m) == 0) {
                BlockButtons(m);
                KivEffectEx(int32_t(stack.dwType), stack.dwTime, int32_t(stack.dwValue), 0);
                KivDebugPrintf(10, 0, "run_stack[1][%d][%d][%d]", int(stack.dwType),
                               int(stack.dwTime), int(stack.dwValue));
            } else {
                KivDebugPrintf(10, 0, "run_stack[1][skip]");
            }
            m->runner.bStop = 1;
        } else {
            KivDebugPrintf(10, 0, "run_stack[2]");
        }
    }
    stack.dwPendingKind = ADV_RUN_PENDING_NONE;
    return 1;
}

// Merges the given hooks into the installed ones, so modules can each add their own. A null member
// keeps the present hook; only a null pointer removes hooks, and then all of them.
void AdvDisplaySetHooks(const AdvDisplayHooks* hooks) {
    if (!hooks) {
        g_hooks = AdvDisplayHooks();
        return;
    }
    if (hooks->lpButtonApply) g_hooks.lpButtonApply = hooks->lpButtonApply;
    if (hooks->lpWindowVisible) g_hooks.lpWindowVisible = hooks->lpWindowVisible;
    if (hooks->lpSpeaker) g_hooks.lpSpeaker = hooks->lpSpeaker;
    if (hooks->lpButtonBlock) g_hooks.lpButtonBlock = hooks->lpButtonBlock;
    if (hooks->lpFlushDone) g_hooks.lpFlushDone = hooks->lpFlushDone;
}
