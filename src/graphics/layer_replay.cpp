// The image operations recorded in a layer's slots, applied when a command records them and
// replayed when a snapshot is loaded, and the sprite options that set_filter records.
#include <cstring>
#include <vector>

#include "core/adv_script.h"
#include "core/adv_startup.h"
#include "core/adv_string.h"
#include "core/adv_tables.h"
#include "graphics/graphic_load.h"
#include "graphics/image_decode.h"
#include "graphics/layer.h"
#include "platform/host/host.h"
#include "platform/kiv/kiv.h"

namespace {

// Only the bits in ADV_SKIP_MASK count; a skip state made of other bits still draws.
bool Skipping(ScriptMachine* m) { return (AdvSkipIsOf(m) & ADV_SKIP_MASK) != 0; }

// Gives 0 for a layer without a node, which the layer copy below uses to pass over an empty
// source.
KivHandle LayerSprite(ScriptMachine* m, uint32_t layer) {
    const SpriteNode* node = AdvLayerNode(m, layer);
    return node ? node->hSprite : 0;
}

// The file name of an operation: the kept name for a string-slot name, else the file named.
void OpName(ScriptMachine* m, const GraphicLayerOp* op, char name[ADV_FILE_NAME_BYTES]) {
    // The name recorded with the operation is used and the string slot is not read, so a later
    // change of the slot cannot alter the replay.
    if (AdvStringRefIsSlot(op->dwSource)) {
        AdvStrCopy(name, ADV_FILE_NAME_BYTES, op->szName);
        return;
    }
    // A failed lookup leaves an empty name, which LoadOpPicture takes as no picture.
    if (!AdvScriptGetFileName(name, m, op->dwSource, 1)) name[0] = 0;
}

// A picture loaded for one operation, released afterwards.
KivHandle LoadOpPicture(ScriptMachine* m, const GraphicLayerOp* op) {
    char name[ADV_FILE_NAME_BYTES];
    OpName(m, op, name);
    if (!name[0]) return 0;
    return AdvSpriteLoadUnlocked(name, int32_t(ScreenWidth), int32_t(ScreenHeight), 0);
}

// Filter number -> KIV sprite option.
constexpr uint32_t kFilterOption[] = {0,     1,     2,     3,     4,     0x105, 0x205,
                                      0x305, 0x405, 0x505, 0x605, 0x705, 0x805, 0xFFFFFFFF};
constexpr int32_t kFilters = int32_t(sizeof kFilterOption / sizeof kFilterOption[0]);

}  // namespace

// Returns 0 when the picture cannot be loaded, unlike AdvLayerReplayCopyFile, which does nothing
// and still returns 1.
int AdvLayerReplayMixFile(ScriptMachine* m, uint32_t layer, const GraphicLayerOp* op) {
    KivHandle picture = LoadOpPicture(m, op);
    if (!picture) return 0;
    KivMixSpriteToSprite(LayerSprite(m, layer), op->nDstX, op->nDstY, op->nWidth, op->nHeight,
                         picture, op->nSrcX, op->nSrcY);
    KivSpriteRelease(KivRenderGetActive(), picture);
    return 1;
}

// Copies from the source layer as it stands at this moment, so the result depends on what has
// already been drawn there. An empty source is no error.
int AdvLayerReplayCopyLayer(ScriptMachine* m, uint32_t layer, const GraphicLayerOp* op) {
    KivHandle source = LayerSprite(m, op->dwSource);
    if (source)
        KivCopySpriteToSpriteRGB(LayerSprite(m, layer), op->nDstX, op->nDstY, source, op->nSrcX,
                                 op->nSrcY, op->nWidth, op->nHeight);
    return 1;
}

int AdvLayerReplayCopyFile(ScriptMachine* m, uint32_t layer, const GraphicLayerOp* op) {
    KivHandle picture = LoadOpPicture(m, op);
    if (picture) {
        KivCopySpriteToSpriteRGB(LayerSprite(m, layer), op->nDstX, op->nDstY, picture, op->nSrcX,
                                 op->nSrcY, op->nWidth, op->nHeight);
        KivSpriteRelease(KivRenderGetActive(), picture);
    }
    return 1;
}

// Loads the mask file whole, decodes it and applies it to the layer's alpha. Returns 0 when the
// file cannot be opened, is empty, is read short or does not decode; the sprite is then untouched.
int AdvLayerReplayMask(ScriptMachine* m, uint32_t layer, const GraphicLayerOp* op) {
    // The 4 extra bytes hold the ".tga" added below, even when the name fills its own buffer.
    char name[ADV_FILE_NAME_BYTES + 4];
    OpName(m, op, name);
    std::strcat(name, ".tga");
    KivFileInfo info = {};
    HostFile* file = KivFileCreate(name, &info);
    if (!file) return 0;
    std::vector<uint8_t> data(info.dwSize);
    uint32_t read = 0;
    const bool ok = info.dwSize > 0 && HostFileRead(file, data.data(), info.dwSize, &read) &&
                    read == info.dwSize;
    // Closed before the result is looked at, so the failure return below does not leave the file
    // open.
    HostFileClose(file);
    DecodedImage image = {};
    if (!ok || !AdvImageDecode(&image, data.data(), data.size())) return 0;
    // Only borrows the decoded pixels, so the image must not be released until the mask call has
    // returned.
    const KivPixelImage pixels = {image.dwWidth, image.dwHeight, image.lpPixels, image.dwSize};
    KivSpriteMaskAlpha(LayerSprite(m, layer), op->nDstX, op->nDstY, op->nWidth, op->nHeight,
                       &pixels, op->nSrcX, op->nSrcY);
    AdvImageRelease(&image);
    return 1;
}

int AdvLayerReplayBoxBlur(ScriptMachine* m, uint32_t, const GraphicLayerOp* op) {
    // The slot names both layers: the destination in its first integer, the source.
    const SpriteNode* dst = AdvLayerNode(m, uint32_t(op->nDstX));
    const SpriteNode* src = AdvLayerNode(m, op->dwSource);
    // nDstY, nSrcX and nSrcY are not coordinates here: they go on as the filter's remaining
    // arguments. With either layer empty nothing happens.
    if (dst && src) KivBoxBlurFilter(dst->hSprite, src->hSprite, op->nDstY, op->nSrcX, op->nSrcY);
    return 1;
}

// Runs one slot's operation. Returns 1 also when there is nothing to do: no record, a slot number
// out of range, another kind, or a file operation or layer copy while skipping.
int AdvLayerReplaySlot(ScriptMachine* m, uint32_t layer, uint32_t slot) {
    const GraphicLayer* record = AdvLayerGet(m, layer);
    if (!record || slot >= ADV_LAYER_OPS) return 1;
    const GraphicLayerOp* op = &record->op[slot];
    // The child link is a bit beside the kind, so it is taken off before comparing; otherwise a
    // slot carrying both would match no operation.
    const uint32_t kind = op->dwKind & ~uint32_t(ADV_LAYER_OP_CHILD);
    // Tested ahead of the skip check, so a blur is applied even while skipping.
    if (kind == ADV_LAYER_OP_BOX_BLUR) return AdvLayerReplayBoxBlur(m, layer, op);
    // The range test lets through whatever lies between the two kinds, and the default case below
    // treats the rest as a mask: a new kind placed inside the range needs its own case.
    if (kind < ADV_LAYER_OP_MIX_FILE || kind > ADV_LAYER_OP_MASK || Skipping(m)) return 1;
    switch (kind) {
        case ADV_LAYER_OP_MIX_FILE:
            return AdvLayerReplayMixFile(m, layer, op);
        case ADV_LAYER_OP_COPY_LAYER:
            return AdvLayerReplayCopyLayer(m, layer, op);
        case ADV_LAYER_OP_COPY_FILE:
            return AdvLayerReplayCopyFile(m, layer, op);
        default:
            return AdvLayerReplayMask(m, layer, op);
    }
}

// Slots run in ascending order because a later operation works on the picture the earlier ones
// left.
void AdvLayerReplayOps(ScriptMachine* m, uint32_t layer) {
    // A slot whose file is gone does nothing; the slots after it still replay.
    for (uint32_t slot = 0; slot < ADV_LAYER_OPS; ++slot) AdvLayerReplaySlot(m, layer, slot);
}

// Numbers 0..13 index the table: 5 gives 0x105 and 13 gives 0xFFFFFFFF, while -1 or 14 gives 0.
// set_filter takes an option of 0 as the order to clear the layer's filter flags.
uint32_t AdvLayerFilterOption(int32_t filter) {
    return filter >= 0 && filter < kFilters ? kFilterOption[filter] : 0;
}

// While skipping the sprite is left alone, but set_filter still updates the layer's flags.
void AdvLayerSetOption(ScriptMachine* m, KivHandle sprite, uint32_t option) {
    if (!Skipping(m)) KivSpriteSetOption(sprite, option);
}

// Turns the recorded flag bits back into sprite options, lowest first: bits 2 and 6 set option 2,
// then 0x205. Bit 0 is left out because filter 0 has option 0 and set_filter never records it.
void AdvLayerFiltersApply(ScriptMachine* m, uint32_t layer) {
    const GraphicLayer* record = AdvLayerGet(m, layer);
    if (!record || !record->pNode) return;
    for (int32_t filter = 1; filter < kFilters; ++filter)
        if (record->dwFlags & (1u << filter))
            AdvLayerSetOption(m, record->pNode->hSprite, AdvLayerFilterOption(filter));
}
