/*
 * Manages the script machine's graphic layers: their release, shaking, transitions, child layers
 * and redrawn texts. A layer's picture normally sits on its node; for a transition it moves to
 * hTransFrom, a new one may take its place on the node, and a display operation is queued.
 * AdvLayerUpdate then runs per frame, ends finished transitions and lets children follow their
 * parents. Text lists and release counts are kept here by layer number, apart from the records,
 * because a release zeroes the whole record.
 */
#include "graphics/layer.h"

#include <cmath>
#include <cstring>

#include "core/adv_script.h"
#include "core/adv_startup.h"
#include "core/adv_tables.h"
#include "graphics/display_op.h"
#include "graphics/fx_slot.h"
#include "platform/kiv/kiv.h"

namespace {

// The text lists live outside the records: clearing a record keeps its list.
TagTextList g_layerText[ADV_LAYERS];
// Being outside the record, the count survives the clearing in Release. A load job that notes it
// beforehand can tell that its layer has been released since.
uint32_t g_releaseCount[ADV_LAYERS];
AdvLayerAnimeStartProc g_animeStart;

// 32-bit sums wrap, as script values do.
inline int32_t Add(int32_t a, int32_t b) { return int32_t(uint32_t(a) + uint32_t(b)); }
inline int32_t Sub(int32_t a, int32_t b) { return int32_t(uint32_t(a) - uint32_t(b)); }

// Must be repeated after a record has been zeroed, since the pointer is cleared with it.
void Bind(GraphicLayer* layer, uint32_t n) { layer->VecTagTextPtr = &g_layerText[n]; }

// The pictures a layer holds beside its node's sprite, each once.
int HeldPictures(const GraphicLayer* layer, KivHandle out[2]) {
    // The node's sprite is left out because it goes with the node; listing it here would release
    // it twice. With from = A, to = B and B on the node, the result is A alone.
    KivHandle own = layer->pNode ? layer->pNode->hSprite : 0;
    int n = 0;
    if (layer->hTransFrom && layer->hTransFrom != own) out[n++] = layer->hTransFrom;
    if (layer->hTransTo && layer->hTransTo != own && layer->hTransTo != layer->hTransFrom)
        out[n++] = layer->hTransTo;
    return n;
}

// Empties one layer. When queued, the pictures and the node are handed to the display queue;
// otherwise they are released at once. The transition handle, the text list and the record are
// cleared immediately in both cases.
void Release(ScriptMachine* m, uint32_t n, bool queued) {
    GraphicLayer* layer = AdvLayerGet(m, n);
    if (!layer) return;
    // The count rises even when the layer is already empty, so a load still on its way to an empty
    // layer is called off too.
    ++g_releaseCount[n];
    // A clearing transition that has not started yet holds the old picture: it leaves with the
    // node.
    if (queued && layer->nTransState == ADV_TRANS_CLEAR && layer->pNode && layer->hTransFrom) {
        layer->pNode->hSprite = layer->hTransFrom;
        layer->hTransFrom = 0;
    }
    // Pictures kept for a transition or by a copy have no owner but the layer.
    KivHandle held[2];
    // This list must be made after the old picture may have gone back to the node, or that picture
    // would be released both here and with the node.
    int count = HeldPictures(layer, held);
    for (int i = 0; i < count; ++i) {
        if (queued)
            AdvDisplayQueueRelease(m, held[i]);
        else
            KivSpriteRelease(KivRenderGetActive(), held[i]);
    }
    if (layer->nFxSlot) AdvFxSlotRelease(m, layer->nFxSlot);
    if (queued)
        AdvSpriteNodeReleaseQueued(layer->pNode);
    else
        AdvSpriteNodeRelease(layer->pNode);
    if (layer->hTransition) KivSpriteReleaseTransitionHandle(layer->hTransition);
    g_layerText[n].clear();
    // Zeroing also wipes the pointer to the text list, which is why Bind follows directly.
    std::memset(static_cast<void*>(layer), 0, sizeof *layer);
    Bind(layer, n);
}

// The children linked in the layer's slots that exist as layers.
template <typename F>
void ForEachChild(ScriptMachine* m, const GraphicLayer* layer, F f) {
    // Goes by the slots, so a child linked in two slots is visited twice. A source number outside
    // the layer table is passed over.
    for (const GraphicLayerOp& op : layer->op)
        if ((op.dwKind & ADV_LAYER_OP_CHILD) && op.dwSource < ADV_LAYERS) f(m->layers[op.dwSource]);
}

void Queue(ScriptMachine* m, uint32_t opcode, uint32_t target) {
    DisplayOp op = {};
    op.dwOp = opcode;
    op.dwTarget = target;
    AdvDisplayOpPush(m, &op);
}

}  // namespace

// Binds the text list on first access, so a record that was zeroed elsewhere works without
// separate setup. Null for a missing machine or a number out of range.
GraphicLayer* AdvLayerGet(ScriptMachine* m, uint32_t layer) {
    if (!m || layer >= ADV_LAYERS) return nullptr;
    GraphicLayer* record = &m->layers[layer];
    if (!record->VecTagTextPtr) Bind(record, layer);
    return record;
}

SpriteNode* AdvLayerNode(ScriptMachine* m, uint32_t layer) {
    GraphicLayer* record = AdvLayerGet(m, layer);
    return record ? record->pNode : nullptr;
}

int32_t AdvLayerIndexOf(const ScriptMachine* m, const GraphicLayer* record) {
    if (!m || record < m->layers || record >= m->layers + ADV_LAYERS) return -1;
    return int32_t(record - m->layers);
}

int32_t AdvLayerPriority(const ScriptMachine* m, uint32_t layer) {
    // Higher layer numbers get lower values: layer 3 lies one below layer 2.
    return Add(Sub(m->nLayerPriorityBase, int32_t(layer)), ADV_LAYER_PRIORITY_TOP);
}

int32_t AdvFacePriority(const ScriptMachine* m, uint32_t face) {
    if (face >= ADV_FACES) return 0;
    const FaceEntry& f = m->faces[face];
    return Sub(AdvLayerPriority(m, f.dwLayer), f.nPriorityOffset);
}

// ---------------------------------------------------------------------------------------------
// Standing positions

int32_t AdvStandPosX(int32_t code, int32_t width) {
    const int32_t screen = int32_t(ScreenWidth);
    // With the option, codes 0 to 20 place the picture's centre in twentieths of the screen;
    // without it, codes 1 to 9 do so in eighths. On a screen 1280 wide, a picture of width 400 is
    // centred by code 10 (64 * 10 - 200 = 440) or code 5 (160 * 4 - 200 = 440). Codes outside the
    // range put it just beyond the left or right edge.
    if (GraphicPositionOption) {
        if (code < 0) return -width;
        if (code > 20) return screen;
        return screen / 20 * code - (width >> 1);
    }
    if (code <= 0) return -width;
    if (code >= 10) return screen;
    return screen / 8 * (code - 1) - (width >> 1);
}

int32_t AdvStandPosY(int32_t code, int32_t height) {
    const int32_t screen = int32_t(ScreenHeight);
    // Code 1 puts the picture's middle on the bottom edge, code 2 its lower edge there, and other
    // codes align it with the top. Screen height 720 and picture height 600 give 420, 120 and 0.
    switch (code) {
        case 1:
            return screen - (height >> 1);
        case 2:
            return screen - height;
        default:
            return 0;
    }
}

float AdvStandPosXFloat(int32_t code, int32_t width) { return float(AdvStandPosX(code, width)); }
float AdvStandPosYFloat(int32_t code, int32_t height) { return float(AdvStandPosY(code, height)); }

// ---------------------------------------------------------------------------------------------
// Release and reset

void AdvLayerRelease(ScriptMachine* m, uint32_t layer) {
    // A pending asynchronous load is not waited for: its job runs only between frames, so a
    // wait here could never see it finish. The job finds the release count changed instead.
    Release(m, layer, true);
}

void AdvLayerReleaseNow(ScriptMachine* m, uint32_t layer) { Release(m, layer, false); }

void AdvLayerResetAll(ScriptMachine* m) {
    for (uint32_t n = 0; n < ADV_LAYERS; ++n) AdvLayerReleaseNow(m, n);
    // All bytes 0xFF make each entry's layer number 0xFFFFFFFF, which AdvLayerGet rejects. Zeros
    // would instead tie every face to layer 0.
    std::memset(static_cast<void*>(m->faces), 0xFF, sizeof m->faces);
    for (TagTextList& list : g_layerText) list.clear();
}

uint32_t AdvLayerReleaseCount(uint32_t layer) {
    return layer < ADV_LAYERS ? g_releaseCount[layer] : 0;
}

// ---------------------------------------------------------------------------------------------
// The frame

namespace {

int32_t ShakeValue(int32_t width) {
    // Guards the division below. With a non-negative random number, width 10 gives values from -5
    // to 4.
    if (width == 0) return 0;
    int32_t r = int32_t(int64_t(KivRandomEx()) % int64_t(width));
    return r - (width >> 1);
}

void Shake(ScriptMachine* m, GraphicLayer* layer, uint32_t now) {
    SpriteNode* node = layer->pNode;
    // The time 0xFFFFFFFF means a shake without end. The unsigned subtraction stays right when the
    // clock wraps: start 0xFFFFFFF0 and now 0x10 make 32 elapsed.
    if (layer->dwShakeTime != 0xFFFFFFFFu && now - layer->dwShakeStart >= layer->dwShakeTime) {
        auto stop = [](GraphicLayer& l) {
            l.dwFlags &= ~uint32_t(ADV_LAYER_FLAG_SHAKE);
            l.nShakeMode = 0, l.nShakeWidth = 0, l.dwShakeTime = 0, l.dwShakeStart = 0;
        };
        stop(*layer);
        ForEachChild(m, layer, stop);
        return;
    }
    int32_t* shake = node->frame.nShake;
    // Mode 0 shakes vertically, 1 horizontally and 2 both ways, with a separate random value per
    // axis. Another mode returns before the children are touched.
    switch (layer->nShakeMode) {
        case 0:
            shake[1] = ShakeValue(layer->nShakeWidth);
            break;
        case 1:
            shake[0] = ShakeValue(layer->nShakeWidth);
            break;
        case 2:
            shake[0] = ShakeValue(layer->nShakeWidth);
            shake[1] = ShakeValue(layer->nShakeWidth);
            break;
        default:
            return;
    }
    const uint32_t mode = layer->nShakeMode;
    // Children take over the parent's random values instead of drawing their own, so the group
    // moves as one. The axis that the mode does not shake keeps its value.
    ForEachChild(m, layer, [&](GraphicLayer& child) {
        if (!child.pNode) return;
        if (mode != 0) child.pNode->frame.nShake[0] = shake[0];
        if (mode != 1) child.pNode->frame.nShake[1] = shake[1];
    });
}

}  // namespace

void AdvLayerUpdate(ScriptMachine* m) {
    // One time is read for the whole pass, so all layers are judged by the same moment.
    const uint32_t now = KivtimeGetTime();
    for (uint32_t n = 0; n < ADV_LAYERS; ++n) {
        GraphicLayer* layer = AdvLayerGet(m, n);
        if (!layer->pNode) continue;
        if (layer->dwFlags & ADV_LAYER_FLAG_SHAKE) Shake(m, layer, now);
        if (layer->hTransition &&
            KivSpriteGetTransitionState(layer->hTransition) == KIV_TRANSITION_ENDED) {
            KivSpriteCancelTransition(layer->hTransition);
            if (layer->nTransState == ADV_TRANS_CLEAR) {
                // Must come before the release, which would otherwise hand the node's sprite on to
                // be released once more.
                layer->pNode->hSprite = 0;  // the transition has released the old picture
                AdvLayerReleaseNow(m, n);
            }
            layer->nTransState = ADV_TRANS_NONE;
        }
    }
    // A second pass, so that children follow after ended transitions have removed their layers.
    // Layers go in rising order: in a chain whose numbers rise from parent to child, the last
    // child gets this frame's values as well.
    for (uint32_t n = 0; n < ADV_LAYERS_SAVED; ++n) {
        GraphicLayer* layer = &m->layers[n];
        if (!layer->pNode || !(layer->dwFlags & ADV_LAYER_FLAG_OPS)) continue;
        ForEachChild(m, layer, [&](GraphicLayer& child) {
            if (child.pNode && child.pNode != layer->pNode)
                AdvLayerChildFollow(child.pNode, layer->pNode);
        });
    }
}

// ---------------------------------------------------------------------------------------------
// Faces

void AdvFaceLayerView(ScriptMachine* m, int32_t view) {
    for (const FaceEntry& face : m->faces) {
        // An unused face entry holds a layer number out of range, gets no node here and is
        // skipped.
        SpriteNode* node = AdvLayerNode(m, face.dwLayer);
        if (!node) continue;
        const GraphicLayer& layer = m->layers[face.dwLayer];
        // During a transition the old picture is still on the screen beside the new one, so both
        // must change their view.
        if (layer.nTransState != ADV_TRANS_NONE) KivSpriteViewCtrl(layer.hTransFrom, view);
        KivSpriteViewCtrl(node->hSprite, view);
    }
}

int AdvLayerIsFace(const ScriptMachine* m, uint32_t layer) {
    for (const FaceEntry& face : m->faces)
        if (face.dwLayer == layer) return 1;
    return 0;
}

// ---------------------------------------------------------------------------------------------
// Transitions

KivHandle AdvLayerTransitionHandle(ScriptMachine* m, uint32_t n) {
    GraphicLayer* layer = AdvLayerGet(m, n);
    if (!layer) return 0;
    // Created on first use and kept for later transitions until the layer is released.
    if (!layer->hTransition) layer->hTransition = KivSpriteCreateTransitionHandle();
    return layer->hTransition;
}

void AdvLayerTransitionCancel(ScriptMachine* m, uint32_t n) {
    GraphicLayer* layer = AdvLayerGet(m, n);
    if (!layer || layer->nTransState == ADV_TRANS_NONE) return;
    // When KIV does not cancel, the state stays as it is, so the transition still counts as
    // running.
    if (!KivSpriteCancelTransition(layer->hTransition)) return;
    // Cancelling a clearing transition completes the clearing: the record is zeroed and its node
    // is gone. Callers must look at pNode again afterwards.
    if (layer->nTransState == ADV_TRANS_CLEAR) {
        if (layer->pNode) layer->pNode->hSprite = 0;
        AdvLayerReleaseNow(m, n);
        return;
    }
    layer->nTransState = ADV_TRANS_NONE;
}

void AdvLayerCopyImage(ScriptMachine* m, uint32_t n) {
    GraphicLayer* layer = AdvLayerGet(m, n);
    if (!layer) return;
    AdvLayerTransitionCancel(m, n);
    // A picture kept before and never used would stay on the screen without an owner.
    KivHandle held[2];
    // Comes after the cancel, which may have emptied the layer. The list is then empty too, and
    // the lines below find no node.
    int count = HeldPictures(layer, held);
    for (int i = 0; i < count; ++i) AdvDisplayQueueRelease(m, held[i]);
    layer->hTransTo = 0;
    layer->bCopied = 1;
    // The picture changes owner here: the node is left empty for a new one, and the old one waits
    // for AdvLayerStageTransition.
    layer->hTransFrom = layer->pNode ? layer->pNode->hSprite : 0;
    if (layer->pNode) layer->pNode->hSprite = 0;
}

int AdvLayerStageTransition(ScriptMachine* m, uint32_t n, uint32_t type, uint32_t time) {
    GraphicLayer* layer = AdvLayerGet(m, n);
    if (!layer || !AdvLayerTransitionHandle(m, n)) return ADV_STAGE_FAILED;
    if (!layer->pNode) return ADV_STAGE_NONE;
    // The new picture is now named twice, by the node and by hTransTo; HeldPictures allows for
    // that.
    layer->hTransTo = layer->pNode->hSprite;
    layer->nTransTime = time;
    layer->nTransType = type;
    // A transition is staged just when nothing is being skipped and effects are enabled; otherwise
    // the new picture is shown directly through the queue.
    if (AdvSkipIsOf(m) == 0 && KivEffectEnableIs()) {
        layer->nTransState = ADV_TRANS_IMAGE;
        Queue(m, ADV_DISPLAY_TRANSITION, n);
        return ADV_STAGE_STAGED;
    }
    // When both are the same picture it is still on the node and must stay. Clearing hTransFrom
    // afterwards keeps a later release from releasing it again.
    if (layer->hTransFrom != layer->hTransTo)
        KivSpriteRelease(KivRenderGetActive(), layer->hTransFrom);
    layer->hTransFrom = 0;
    layer->bCopied = 0;
    layer->nTransState = ADV_TRANS_NONE;
    Queue(m, ADV_DISPLAY_SET, n);
    return ADV_STAGE_SKIPPED;
}

int AdvLayerStageClear(ScriptMachine* m, uint32_t n, uint32_t type, uint32_t time) {
    GraphicLayer* layer = AdvLayerGet(m, n);
    // A clear already under way is left alone. This also means that the cancel below cannot meet a
    // clearing state and empty the layer, so pNode is still valid after it.
    if (!layer || !layer->pNode || layer->nTransState == ADV_TRANS_CLEAR) return ADV_STAGE_NONE;
    if (AdvSkipIsOf(m) != 0 || !KivEffectEnableIs()) {
        AdvLayerRelease(m, n);
        return ADV_STAGE_SKIPPED;
    }
    if (!AdvLayerTransitionHandle(m, n)) return ADV_STAGE_FAILED;
    AdvLayerTransitionCancel(m, n);
    KivHandle held[2];
    int count = HeldPictures(layer, held);
    for (int i = 0; i < count; ++i) AdvDisplayQueueRelease(m, held[i]);
    layer->nTransState = ADV_TRANS_CLEAR;
    layer->bCopied = 1;
    layer->hTransTo = 0;
    // The old picture is taken off the node after the leftover ones have been queued. Should the
    // layer be released before the transition starts, Release puts it back on the node.
    layer->hTransFrom = layer->pNode->hSprite;
    layer->nTransType = type;
    layer->nTransTime = time;
    layer->pNode->hSprite = 0;
    Queue(m, ADV_DISPLAY_CLEAR_TRANSITION, n);
    return ADV_STAGE_STAGED;
}

// ---------------------------------------------------------------------------------------------
// Child layers

void AdvLayerChildLinkOffsets(SpriteNode* child, const SpriteNode* parent, int32_t x, int32_t y) {
    if (!child || !parent) return;
    // These offsets keep the child's difference from its parent, because AdvLayerChildFollow
    // overwrites the child's base values.
    child->nPosOffset[0] = x;
    child->nPosOffset[1] = y;
    child->fPosOffset[0] = float(x);
    child->fPosOffset[1] = float(y);
    for (int i = 0; i < 3; ++i) {
        child->nRotateOffset[i] = Sub(child->nRotate[i], parent->nRotate[i]);
        child->fRotateOffset[i] = child->fRotate[i] - parent->fRotate[i];
    }
    // Stored so that adding the parent's scale gives the product of both: child 0.5 and parent 2.0
    // give 1.0 - 2.0 = -1.0, and 2.0 - 1.0 = 1.0.
    child->fScaleOffset = child->fScale * parent->fScale - parent->fScale;
    // Takes the colour bytes from the highest down, each as its distance from 255: 255 becomes 0
    // and 128 becomes -127.
    for (uint32_t k = 0; k < 4; ++k)
        child->nColorOffset[k] = int16_t(int32_t((child->dwColor >> (24 - 8 * k)) & 0xFF) - 255);
}

void AdvLayerChildFollow(SpriteNode* child, const SpriteNode* parent) {
    if (!child || !parent) return;
    // The child's base values are replaced by the parent's sums, so nothing builds up from frame
    // to frame; the child's own share remains in its offsets.
    child->dwColor = AdvSpriteNodeSumColor(parent);
    const float scale = AdvSpriteNodeSumScale(parent);
    child->fScale = scale;
    int32_t pos[3];
    float fpos[3];
    AdvSpriteNodeSumPos(parent, 0, pos, fpos);
    int32_t rotate[3];
    float frotate[3];
    AdvSpriteNodeSumRotate(parent, rotate, frotate);
    for (int i = 0; i < 3; ++i) {
        child->nPos[i] = pos[i];
        child->nRotate[i] = rotate[i];
        child->fRotate[i] = frotate[i];
        child->fPos[i] = fpos[i];
    }
    child->nAspectType = parent->nAspectType;

    // Scaling about the parent's centre.
    const int32_t pw = KivSpriteGetWidth(parent->hSprite), ph = KivSpriteGetHeight(parent->hSprite);
    const int32_t cw = KivSpriteGetWidth(child->hSprite), ch = KivSpriteGetHeight(child->hSprite);
    int32_t cpos[3];
    float cfpos[3];
    // Must follow the copying above: the child's sum now starts from the parent's position.
    AdvSpriteNodeSumPos(child, 0, cpos, cfpos);
    const int32_t half[2][2] = {{pw >> 1, ph >> 1}, {cw >> 1, ch >> 1}};
    // Shift and division agree for sizes of zero or more; for odd negative ones the shift rounds
    // down and the division towards zero.
    const int32_t halfF[2][2] = {{pw / 2, ph / 2}, {cw / 2, ch / 2}};
    for (int i = 0; i < 2; ++i) {
        // d is the distance between the two centres, and the child is moved so that it becomes d *
        // scale. Parent centre 400, child centre 300 and scale 0.5 give d = 100 and a shift of 50:
        // the child's centre moves to 350.
        int32_t d = Sub(Add(pos[i], half[0][i]), Add(cpos[i], half[1][i]));
        child->nPos[i] = Add(child->nPos[i], Sub(d, int32_t(std::trunc(float(d) * scale))));
        float fd = (fpos[i] + float(halfF[0][i])) - (cfpos[i] + float(halfF[1][i]));
        child->fPos[i] += fd - fd * scale;
    }
}

int AdvLayerIsChild(const ScriptMachine* m, const SpriteNode* node) {
    // Without this test a null node would match a linked child layer that has no node.
    if (!node) return 0;
    for (uint32_t n = 0; n < ADV_LAYERS_SAVED; ++n) {
        const GraphicLayer& layer = m->layers[n];
        if (!layer.pNode || !(layer.dwFlags & ADV_LAYER_FLAG_OPS)) continue;
        for (const GraphicLayerOp& op : layer.op)
            if ((op.dwKind & ADV_LAYER_OP_CHILD) && op.dwSource < ADV_LAYERS &&
                m->layers[op.dwSource].pNode == node)
                return 1;
    }
    return 0;
}

// ---------------------------------------------------------------------------------------------
// Names and texts

int AdvLayerGetFileName(ScriptMachine* m, uint32_t imageNo, char* buffer) {
    // The buffer must have ADV_FILE_NAME_BYTES bytes; clearing it first leaves an empty name when
    // there is no node or no name.
    std::memset(buffer, 0, ADV_FILE_NAME_BYTES);
    const SpriteNode* node = AdvSpriteNodeFromIndex(AdvImageNoToNode(imageNo));
    if (!node || !node->dwName) return 0;
    // A slot reference is answered from the text kept in the node, with the last byte of the
    // buffer forced to zero. Other references are looked up in the script, whose result is
    // returned.
    if (AdvStringRefIsSlot(node->dwName)) {
        std::memcpy(buffer, node->szName, sizeof node->szName);
        buffer[ADV_FILE_NAME_BYTES - 1] = 0;
        return 1;
    }
    return AdvScriptGetFileName(buffer, m, node->dwName, 0);
}

TagTextList* AdvLayerTextList(ScriptMachine* m, uint32_t layer) {
    GraphicLayer* record = AdvLayerGet(m, layer);
    return record ? record->VecTagTextPtr : nullptr;
}

void AdvLayerTextClear(ScriptMachine* m, uint32_t layer) {
    if (TagTextList* list = AdvLayerTextList(m, layer)) list->clear();
}

void AdvLayerTextAdd(ScriptMachine* m, uint32_t layer, const TagText& text) {
    if (TagTextList* list = AdvLayerTextList(m, layer)) list->push_back(text);
}

void AdvLayerTextRedraw(ScriptMachine* m, uint32_t layer) {
    TagTextList* list = AdvLayerTextList(m, layer);
    if (!list) return;
    const SpriteNode* node = m->layers[layer].pNode;
    for (const TagText& t : *list) {
        // The font settings are shared by all KIV text, so they are saved before and put back
        // after each entry, also when there is no sprite to draw on.
        const int32_t type = KivFontGetType(), effect = KivFontGetEffect();
        const int32_t size = KivFontGetFontSize();
        uint32_t color1 = 0, color2 = 0;
        KivFontGetColor(&color1, &color2);
        KivFontSetType(int32_t(t.dwFontType));
        KivFontSetEffect(int32_t(t.dwFontEffect));
        KivFontSetFontSize(int32_t(t.dwFontSize));
        KivFontSetColor(t.dwColor1, t.dwColor2);
        if (node && node->hSprite)
            KivSpriteCreateTextEx(node->hSprite, t.text.c_str(), t.nX, t.nY, -1);
        else
            KivDebugPrintf(0, 0, "error hSprite or lpImage = nullptr");
        KivFontSetType(type);
        KivFontSetEffect(effect);
        KivFontSetFontSize(size);
        KivFontSetColor(color1, color2);
    }
}

void AdvLayerSetAnimeStart(AdvLayerAnimeStartProc start) { g_animeStart = start; }

void AdvLayerAnimeStart(uint32_t slot) {
    // Slot 0 stands for no animation, and without a registered starter the call does nothing.
    if (slot && g_animeStart) g_animeStart(slot);
}
