// Changes to a layer's picture in place: the image operations (recorded in the layer's slots so
// that a loaded snapshot replays them, and applied at once), paint, alpha, single pixels, and
// the child links that share the slots.
#include <cstring>

#include "core/adv_script.h"
#include "core/adv_string.h"
#include "core/adv_tables.h"
#include "graphics/layer.h"
#include "graphics/layer_commands_internal.h"
#include "graphics/layer_commands_transition.h"
#include "platform/kiv/kiv.h"

using namespace layercmd;

namespace {

int32_t PopI(ScriptMachine* m) { return int32_t(AdvScriptPopArg(m)); }

// One image operation as a command gives it.
struct OpRequest {
    uint32_t kind;
    int32_t layer;
    uint32_t source;    // name operand (kinds 1, 3, 4) or source layer (2, 5)
    int32_t values[6];  // dst x, dst y, src x, src y, width, height; kind 5: dst, 3 blur values
    int32_t slot;
};

bool NamedKind(uint32_t kind) {
    return kind == ADV_LAYER_OP_MIX_FILE || kind == ADV_LAYER_OP_COPY_FILE ||
           kind == ADV_LAYER_OP_MASK;
}

// Checks the request and writes it into its slot. 1 when it was recorded; 0 with *result the
// command's answer otherwise (0 for a bad number, 1 when there is nothing to do).
int Record(ScriptMachine* m, const OpRequest& r, int* result) {
    *result = 0;
    if (!CheckLayer(r.layer) || !CheckRange(r.slot, int32_t(ADV_LAYER_OPS))) return 0;
    if (!NamedKind(r.kind) && !CheckLayer(int32_t(r.source))) return 0;
    *result = 1;
    if (NamedKind(r.kind) && r.source == ADV_STRINGREF_EMPTY) return 0;
    GraphicLayer* layer = AdvLayerGet(m, uint32_t(r.layer));
    if (!layer->pNode) return 0;
    if (!NamedKind(r.kind) && !AdvLayerNode(m, r.source)) return 0;

    layer->dwFlags |= ADV_LAYER_FLAG_OPS;
    // A slot holds an operation or a child link, never both: the operation replaces a link.
    GraphicLayerOp& op = layer->op[r.slot];
    std::memset(&op, 0, sizeof op);
    op.dwKind = r.kind;
    op.dwSource = r.source;
    op.nDstX = r.values[0];
    op.nDstY = r.values[1];
    op.nSrcX = r.values[2];
    op.nSrcY = r.values[3];
    op.nWidth = r.values[4];
    op.nHeight = r.values[5];
    // A string slot's text can change afterwards: the replay needs the name as it is now.
    if (NamedKind(r.kind) && AdvStringRefIsSlot(r.source))
        AdvScriptGetFileName(op.szName, m, r.source, 1);
    return 1;
}

// sp_mix_file_to_sprite, sp_bitblt, sp_set_mask, sp_bitblt_file: layer, dst x, dst y, width,
// height, name or source layer, src x, src y, slot. Mix and mask answer the replay's result.
int RectOperation(ScriptMachine* m, uint32_t kind, const char* command) {
    OpRequest r = {};
    r.kind = kind;
    r.layer = PopI(m);
    const int32_t dx = PopI(m), dy = PopI(m), w = PopI(m), h = PopI(m);
    r.source = AdvScriptPopArg(m);
    const int32_t sx = PopI(m), sy = PopI(m);
    r.slot = PopI(m);
    const int32_t values[6] = {dx, dy, sx, sy, w, h};
    std::memcpy(r.values, values, sizeof values);
    int result = 0;
    if (!Record(m, r, &result)) return result;
    KivDebugPrintf(10, 0, "%s %d, %d, %d, %d, %d, %d, %d, %d, %d", command, r.layer, dx, dy, w, h,
                   int32_t(r.source), sx, sy, r.slot);
    const int replayed = AdvLayerReplaySlot(m, uint32_t(r.layer), uint32_t(r.slot));
    return kind == ADV_LAYER_OP_MIX_FILE || kind == ADV_LAYER_OP_MASK ? replayed : 1;
}

// A layer argument of the pixel commands: -1..127; -1 has no node.
int CheckPixelLayer(int32_t layer) { return layer == -1 || CheckLayer(layer); }

// Whether a slot still holds an operation or a child link.
bool AnySlotUsed(const GraphicLayer* layer) {
    for (const GraphicLayerOp& op : layer->op)
        if (op.dwKind) return true;
    return false;
}

}  // namespace

int AdvCmdSpMixFileToSprite(ScriptMachine* m) {
    return RectOperation(m, ADV_LAYER_OP_MIX_FILE, "sp_mix_file_to_sprite");
}

int AdvCmdSpBitblt(ScriptMachine* m) {
    return RectOperation(m, ADV_LAYER_OP_COPY_LAYER, "sp_bitblt");
}

int AdvCmdSpSetMask(ScriptMachine* m) { return RectOperation(m, ADV_LAYER_OP_MASK, "sp_set_mask"); }

int AdvCmdSpBitbltFile(ScriptMachine* m) {
    return RectOperation(m, ADV_LAYER_OP_COPY_FILE, "sp_bitblt_file");
}

int AdvCmdSpBoxblur(ScriptMachine* m) {
    OpRequest r = {};
    r.kind = ADV_LAYER_OP_BOX_BLUR;
    r.layer = PopI(m);
    r.source = AdvScriptPopArg(m);
    const int32_t v1 = PopI(m), v2 = PopI(m), v3 = PopI(m);
    r.slot = PopI(m);
    // The slot names the destination (this layer) itself.
    const int32_t values[6] = {r.layer, v1, v2, v3, 0, 0};
    std::memcpy(r.values, values, sizeof values);
    int result = 0;
    if (!Record(m, r, &result)) return result;
    if (Skipping()) return 1;  // recorded only
    AdvLayerReplaySlot(m, uint32_t(r.layer), uint32_t(r.slot));
    KivDebugPrintf(10, 0, "sp_boxblur  %d, %d, %d, %d, %d", r.layer, int32_t(r.source), v1, v2,
                   v3);
    return 1;
}

int AdvCmdSpPaint(ScriptMachine* m) {
    const int32_t layer = PopI(m);
    const uint32_t ref = AdvScriptPopArg(m);
    const int32_t x = PopI(m), y = PopI(m), w = PopI(m), h = PopI(m);
    if (!CheckLayer(layer)) return 0;
    uint32_t colour = 0;
    char name[ADV_FILE_NAME_BYTES];
    if (ref != ADV_STRINGREF_EMPTY && AdvScriptGetFileName(name, m, ref, 1) && name[0])
        colour = AdvStringHexParse(name + 1, nullptr);
    KivDebugPrintf(10, 0, "sp_paint %d, 0x%08X, %d, %d, %d, %d", layer, colour, x, y, w, h);
    SpriteNode* node = AdvLayerNode(m, uint32_t(layer));
    if (!node) return 1;
    if (x == 0 && y == 0 && w == 0 && h == 0) {
        KivSpritePaint(node->hSprite, nullptr, colour);
    } else {
        const KivRect rect = {x, y, x + w, y + h};
        KivSpritePaint(node->hSprite, &rect, colour);
    }
    AdvLayerTextClear(m, uint32_t(layer));  // the paint covers the texts drawn on the layer
    return 1;
}

int AdvCmdSpFillAlpha(ScriptMachine* m) {
    const int32_t layer = PopI(m);
    const uint32_t alpha = AdvScriptPopArg(m) & 0xFF;
    if (!CheckLayer(layer)) return 0;
    SpriteNode* node = AdvLayerNode(m, uint32_t(layer));
    if (!node) return 1;
    KivSpriteInfo info;
    KivSpriteGetInfo(node->hSprite, &info);
    int32_t pitch = 0, height = 0;
    uint32_t* pixels = KivSpriteLock(node->hSprite, &pitch, &height);
    if (pixels) {
        const int32_t rows = info.nHeight < height ? info.nHeight : height;
        const int32_t columns = info.nWidth < pitch ? info.nWidth : pitch;
        for (int32_t row = 0; row < rows; ++row) {
            uint32_t* p = pixels + int64_t(row) * pitch;
            for (int32_t x = 0; x < columns; ++x) p[x] = (p[x] & 0x00FFFFFFu) | alpha << 24;
        }
    }
    KivSpriteUnlock(node->hSprite);
    return 1;
}

int AdvCmdSpGetPixel(ScriptMachine* m) {
    const int32_t layer = PopI(m);
    const int32_t x = PopI(m), y = PopI(m);
    AdvScriptSetResult(m, 0);
    if (!CheckPixelLayer(layer)) return 0;
    if (Skipping()) return 1;
    const SpriteNode* node = layer == -1 ? nullptr : AdvLayerNode(m, uint32_t(layer));
    if (!node) {
        KivDebugPrintf(0, 0, "error, sp_get_pixel  %d, %d, %d", layer, x, y);
        return 0;
    }
    AdvScriptSetResult(m, int32_t(KivGetPixel(node->hSprite, x, y)));
    KivDebugPrintf(10, 0, "sp_get_pixel  %d, %d, %d", layer, x, y);
    return 1;
}

int AdvCmdSpSetPixel(ScriptMachine* m) {
    const int32_t layer = PopI(m);
    const int32_t x = PopI(m), y = PopI(m);
    const uint32_t colour = AdvScriptPopArg(m);
    if (!CheckPixelLayer(layer)) return 0;
    if (Skipping()) return 1;
    const SpriteNode* node = layer == -1 ? nullptr : AdvLayerNode(m, uint32_t(layer));
    if (!node) {
        KivDebugPrintf(0, 0, "error, sp_set_pixel  %d, %d, %d, (hex)%08X", layer, x, y, colour);
        return 0;
    }
    KivSetPixel(node->hSprite, x, y, colour);
    KivDebugPrintf(10, 0, "sp_set_pixel  %d, %d, %d, (hex)%08X", layer, x, y, colour);
    return 1;
}

int AdvCmdSpSetChild(ScriptMachine* m) {
    const int32_t parent = PopI(m);
    const int32_t child = PopI(m);
    const int32_t x = PopI(m), y = PopI(m);
    const int32_t slot = PopI(m);
    if (!CheckLayer(parent) || (child != -1 && !CheckLayer(child)) ||
        !CheckRange(slot, int32_t(ADV_LAYER_OPS)))
        return 0;
    KivDebugPrintf(10, 0, "sp_set_child %d, %d, %d, %d, %d", parent, child, x, y, slot);
    GraphicLayer* record = AdvLayerGet(m, uint32_t(parent));
    if (!record->pNode) return 1;
    GraphicLayerOp& op = record->op[slot];
    if (child == -1) {
        std::memset(&op, 0, sizeof op);
        op.dwSource = ADV_LAYER_NONE;
    } else if (SpriteNode* node = AdvLayerNode(m, uint32_t(child))) {
        AdvLayerChildLinkOffsets(node, record->pNode, x, y);
        // A slot holds a link or an operation, never both: the link replaces an operation.
        std::memset(&op, 0, sizeof op);
        op.dwKind = ADV_LAYER_OP_CHILD;
        op.dwSource = uint32_t(child);
        record->dwFlags |= ADV_LAYER_FLAG_OPS;
    }
    if (!AnySlotUsed(record)) record->dwFlags &= ~uint32_t(ADV_LAYER_FLAG_OPS);
    return 1;
}
