// Text on layers: sp_text (a text sprite, or text drawn onto a layer's picture and kept for
// redrawing), draw_text (marked-up text drawn with the message window's renderer) and
// sp_text_get_size.
#include <cstring>

#include "core/adv_script.h"
#include "graphics/layer.h"
#include "graphics/layer_commands.h"
#include "graphics/layer_commands_internal.h"
#include "platform/kiv/kiv.h"

using namespace layercmd;

namespace {

// AdvScriptGetString's buffer for a layer text: the 4-byte prefix and up to 255 text bytes.
constexpr uint32_t kTextBuffer = ADV_TAG_TEXT_MAX;
constexpr uint32_t kTextPrefix = 4;

// Null until AdvLayerCommandsSetTextDraw installs a renderer; while it is null, draw_text falls
// back to KIV's plain text drawing.
AdvLayerTextDrawProc g_textDraw;

// Copies the font state at the moment of the command, so a kept text carries its own type, effect,
// size and colours and does not depend on what the script selects later.
TagText CurrentFontText(const char* text, int32_t x, int32_t y) {
    TagText tag;
    tag.dwKind = 1;
    tag.dwFontType = uint32_t(KivFontGetType());
    tag.dwFontEffect = uint32_t(KivFontGetEffect());
    tag.dwFontSize = uint32_t(KivFontGetFontSize());
    KivFontGetColor(&tag.dwColor1, &tag.dwColor2);
    tag.nX = x;
    tag.nY = y;
    tag.text = text;
    return tag;
}

// Returns 0 so that a caller can log the failure and hand back the failed command result in one
// statement.
int TextError(const char* text) {
    KivDebugPrintf(0, 0, "sp_text create error[%s]", text);
    return 0;
}

// A new text sprite on an empty layer.
int CreateTextLayer(ScriptMachine* m, uint32_t layer, const char* text, int32_t x, int32_t y,
                    int32_t z) {
    SpriteNode* node = AdvSpriteNodeAlloc(ADV_NODE_KIND_LAYER, layer);
    if (!node) return TextError(text);
    node->hSprite = KivSpriteCreateText(KivRenderGetActive(), text, AdvLayerPriority(m, layer), -1);
    if (!node->hSprite) {
        // The layer does not point at the node yet, so it must be given back here.
        AdvSpriteNodeRelease(node);
        return TextError(text);
    }
    // Kept only once the sprite exists: a failed creation leaves no text entry behind on the
    // layer.
    AdvLayerTextAdd(m, layer, CurrentFontText(text, x, y));
    KivSpriteInfo info;
    KivSpriteGetInfo(node->hSprite, &info);
    const int32_t pos[3] = {x, y, z};
    for (int i = 0; i < 3; ++i) {
        node->nPos[i] = pos[i];
        node->fPos[i] = float(pos[i]);
    }
    // A node with name 0 is written to a snapshot as an empty layer, so a pure text sprite is not
    // saved there.
    node->dwName = 0;
    NodeFromSpriteInfo(node, info);
    AdvLayerGet(m, layer)->pNode = node;
    Queue(m, OP_SP_TEXT, layer);
    return 1;
}

}  // namespace

int AdvCmdSpText(ScriptMachine* m) {
    uint32_t target = AdvScriptPopArg(m);
    uint32_t ref = AdvScriptPopArg(m);
    int32_t x = int32_t(AdvScriptPopArg(m));
    int32_t y = int32_t(AdvScriptPopArg(m));
    int32_t z = int32_t(AdvScriptPopArg(m));
    char buffer[kTextBuffer];
    AdvScriptGetString(buffer, m, ref, sizeof buffer);
    const char* text = buffer + kTextPrefix;
    KivDebugPrintf(10, 0, "sp_text  %d, %s, %d, %d, %d", int32_t(target), text, x, y, z);

    // The target is unsigned, so a negative script value also lands in this branch and is looked
    // up as an image number.
    if (target >= ADV_LAYERS) {
        // An image number: drawn onto that node's picture, not kept.
        const SpriteNode* node = AdvSpriteNodeFromIndex(AdvImageNoToNode(target));
        if (!node || !KivSpriteCreateTextEx(node->hSprite, text, x, y, -1)) return TextError(text);
        return 1;
    }
    SpriteNode* node = AdvLayerNode(m, target);
    // An empty layer gets its sprite and node even while skipping; the skip test below concerns
    // only drawing onto an existing picture.
    if (!node) return CreateTextLayer(m, target, text, x, y, z);
    // Drawn onto the layer's picture and kept, so that a load draws it again. While skipping
    // only the keeping is done.
    if (!Skipping() && !KivSpriteCreateTextEx(node->hSprite, text, x, y, -1))
        return TextError(text);
    AdvLayerTextAdd(m, target, CurrentFontText(text, x, y));
    return 1;
}

// Only a bad layer number makes this command fail: an empty layer is passed over, and a drawing
// error is logged but still returns 1. The text is not added to the layer's kept texts, and the
// fifth argument is used in the log alone.
int AdvCmdDrawText(ScriptMachine* m) {
    int32_t layer = int32_t(AdvScriptPopArg(m));
    uint32_t ref = AdvScriptPopArg(m);
    int32_t x = int32_t(AdvScriptPopArg(m));
    int32_t y = int32_t(AdvScriptPopArg(m));
    int32_t fifth = int32_t(AdvScriptPopArg(m));
    if (!CheckLayer(layer)) return 0;
    SpriteNode* node = AdvLayerNode(m, uint32_t(layer));
    if (!node) return 1;
    char buffer[kTextBuffer];
    AdvScriptGetString(buffer, m, ref, sizeof buffer);
    const char* text = buffer + kTextPrefix;
    uint32_t drawn;
    if (g_textDraw) {
        // The position goes in by address, so the log below shows whatever the renderer leaves in
        // x and y.
        drawn = g_textDraw(m, node->hSprite, text, &x, &y);
    } else {
        drawn = uint32_t(KivSpriteCreateTextEx(node->hSprite, text, x, y, -1));
        KivSize size = {0, 0};
        // Moves x past the drawn text for the log; x is a local and nothing else reads it
        // afterwards.
        if (drawn && KivFontGetSize(text, &size)) x += size.cx;
    }
    if (!drawn)
        KivDebugPrintf(0, 0, "draw_text err %d, %s, %d, %d, %d", layer, text, x, y, fifth);
    else
        KivDebugPrintf(10, 0, "draw_text  %d, %s, %d, %d, %d", layer, text, x, y, fifth);
    return 1;
}

int AdvCmdSpTextGetSize(ScriptMachine* m) {
    uint32_t ref = AdvScriptPopArg(m);
    char buffer[kTextBuffer];
    AdvScriptGetString(buffer, m, ref, sizeof buffer);
    const char* text = buffer + kTextPrefix;
    KivSize size = {0, 0};
    KivFontGetSize(text, &size);
    // Height goes in the upper 16 bits and width in the lower: 200 wide and 24 high gives 24 << 16
    // | 200 = &H001800C8. The mask keeps a width over 65535 from spilling into the height.
    uint32_t result = uint32_t(size.cy) << 16 | (uint32_t(size.cx) & 0xFFFF);
    AdvScriptSetResult(m, int32_t(result));
    KivDebugPrintf(10, 0, "sp_text_get_size  %s, (w=%d [%08X], h=%d [%08X]) / ret=&H%08X", text,
                   size.cx, uint32_t(size.cx), size.cy, uint32_t(size.cy), result);
    return 1;
}

// Replaces the previous renderer; passing null brings the plain fallback back.
void AdvLayerCommandsSetTextDraw(AdvLayerTextDrawProc draw) { g_textDraw = draw; }
