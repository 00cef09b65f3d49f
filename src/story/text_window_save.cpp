// The message window's chunk of the snapshot: the word bInit (and nothing more before text_init),
// the modes and sizes, the page, the placement of the text, name and page nodes, the base and the
// three icons with their sprite records, and the current line's name, text and voice.
//
// A save file is outside data: the chunk is first read whole and checked (AdvTextWindowParse),
// and only a chunk that passes is rebuilt into the window (AdvTextWindowLoad, the same reading).
#include <cstring>

#include "core/adv_bytes.h"
#include "core/adv_script.h"
#include "core/adv_startup.h"
#include "core/adv_tables.h"
#include "graphics/button.h"
#include "graphics/graphic_load.h"
#include "graphics/layer.h"
#include "graphics/sprite_node_save.h"
#include "platform/kiv/kiv.h"
#include "save/snapshot.h"
#include "story/text_window.h"

namespace {

enum : uint32_t {
    SIZES_WORDS = 8,
    PAGE_WORDS = 9,
    ICON_REST_BYTES = ADV_NODE_PLACEMENT_BYTES + 4,  // placement and animation time
    MAX_GROUP = 15,
};

void WritePlacement(ByteWriter& w, const SpriteNode* node) {
    static const SpriteNode kNone = {};
    AdvSpriteNodeWritePlacement(w, node ? *node : kNone);
}

// The base or an icon: its file-name operand, then its sprite record and placement; 0 alone when
// there is none. True when the image was written.
bool WriteImage(ByteWriter& w, const SpriteNode* node) {
    KivSpriteInfo info;
    if (!node || !node->dwName || !KivSpriteGetInfo(node->hSprite, &info)) {
        w.U32(0);
        return false;
    }
    w.U32(node->dwName);
    uint8_t bytes[KIV_SPRITE_INFO_BYTES];
    KivSpriteInfoWrite(&info, bytes);
    w.Bytes(bytes, sizeof bytes);
    AdvSpriteNodeWritePlacement(w, *node);
    return true;
}

bool Terminated(const char* text, size_t size) { return std::memchr(text, 0, size) != nullptr; }

// A file-name operand of the script: a string slot or a record of "File.dat".
bool NameValid(const ScriptMachine* live, uint32_t ref) {
    if (AdvStringRefIsSlot(ref)) return (ref & ~uint32_t(ADV_STRINGREF_SLOT)) < ADV_STRING_SLOTS;
    return ref < AdvFileListCount(&live->data);
}

// Reads a fixed text field and reports whether it ends inside it.
bool ReadText(ByteReader& r, char* field, size_t size) {
    r.Bytes(field, size);
    return Terminated(field, size);
}

// Reads the saved sprite record, loads the image onto node n and places it as saved: hidden, its
// record given back, the attributes of its graphic.dat record that a load restores. 0 when the
// image is gone (the rest of its entry is skipped by the caller).
SpriteNode* LoadImage(ScriptMachine* m, ByteReader& r, uint32_t n, uint32_t ref, int32_t width,
                      int32_t height) {
    uint8_t bytes[KIV_SPRITE_INFO_BYTES];
    r.Bytes(bytes, sizeof bytes);
    KivSpriteInfo info;
    KivSpriteInfoRead(bytes, &info);
    GraphicDatRecord attr;
    SpriteNode* node = AdvTextImageLoad(m, n, ref, 0, 0, width, height, info.nPriority, &attr);
    if (!node) {
        r.Skip(ADV_NODE_PLACEMENT_BYTES);
        return nullptr;
    }
    AdvSpriteNodeReadPlacement(r, node);
    if (n == ADV_TEXT_NODE_BASE) {
        const int32_t alpha = AdvTaskOf(m)->settings.nWindowAlpha;
        if (alpha != -1)
            node->dwColor = (node->dwColor & 0x00FFFFFFu) | uint32_t(alpha & 0xFF) << 24;
    }
    KivSpriteSetInfo(node->hSprite, &info);
    AdvGraphicDatApply(node, &attr, ADV_GRAPHIC_FLAG_RENDER_MODE | ADV_GRAPHIC_FLAG_ANIME);
    AdvLayerAnimeStart(node->nAnime);
    KivSpriteViewCtrl(node->hSprite, 0);
    return node;
}

}  // namespace

void AdvTextWindowSave(const ScriptMachine& m, ByteWriter& w) {
    const TextWindow& t = m.textWindow;
    w.U32(t.bInit);
    if (!t.bInit) return;
    w.U32(t.nMode);
    w.U32(t.nIconMode);
    for (int32_t v :
         {t.nFontSize, t.nRubySize, t.nTextX, t.nTextY, t.nTextW, t.nTextH, t.nNameX, t.nNameY})
        w.I32(v);
    w.U16(t.nBtnGroup);
    w.U16(0);
    for (int32_t v : {t.nPageX, t.nPageY, t.nPageW, t.nPageH, int32_t(t.bPageName), t.nPageCurX,
                      t.nPageCurY, t.nPageIconX, t.nPageIconY})
        w.I32(v);
    w.Bytes(t.szPage, sizeof t.szPage);
    WritePlacement(w, t.lpTextNode);
    WritePlacement(w, t.lpNameNode);
    if (t.nMode == 1) WritePlacement(w, t.lpPageNode);
    WriteImage(w, t.lpBaseNode);
    for (const TextWindowIcon& icon : t.Icon)
        if (WriteImage(w, icon.lpNode)) w.U32(KivAnimationGetTime(icon.hAnime));
    w.Bytes(t.szName, sizeof t.szName);
    w.Bytes(t.szText, sizeof t.szText);
    w.Bytes(t.szVoice, sizeof t.szVoice);
}

const char* AdvTextWindowParse(ByteReader& r, const ScriptMachine* live) {
    if (r.U32() == 0) return nullptr;
    const uint32_t mode = r.U32();
    const uint32_t iconMode = r.U32();
    r.Skip(SIZES_WORDS * 4);
    const uint32_t group = r.U16();
    r.Skip(2);
    if (!r.ok()) return nullptr;
    if (mode > 2) return "window mode";
    if (iconMode > 1) return "icon mode";
    if (group > MAX_GROUP && group != ADV_TEXT_NO_GROUP) return "button group";
    r.Skip(PAGE_WORDS * 4);
    char text[ADV_TEXT_BYTES];
    if (!ReadText(r, text, ADV_TEXT_PAGE_BYTES) && r.ok()) return "page text not terminated";
    r.Skip(ADV_NODE_PLACEMENT_BYTES * (mode == 1 ? 3 : 2));
    for (uint32_t image = 0; image < 1 + ADV_TEXT_ICONS; ++image) {
        const uint32_t ref = r.U32();
        if (!r.ok()) return nullptr;
        if (!ref) continue;
        if (!NameValid(live, ref)) return image == 0 ? "base image name" : "icon image name";
        r.Skip(KIV_SPRITE_INFO_BYTES +
               (image == 0 ? uint32_t(ADV_NODE_PLACEMENT_BYTES) : uint32_t(ICON_REST_BYTES)));
    }
    if (!ReadText(r, text, ADV_TEXT_NAME_BYTES) && r.ok()) return "name not terminated";
    if (!ReadText(r, text, ADV_TEXT_BYTES) && r.ok()) return "text not terminated";
    if (!ReadText(r, text, ADV_TEXT_VOICE_BYTES) && r.ok()) return "voice not terminated";
    return nullptr;
}

void AdvTextWindowLoad(ScriptMachine* m, ByteReader& r) {
    TextWindow& w = m->textWindow;
    w.bInit = r.U32();
    if (!w.bInit) return;
    w.nMode = r.U32();
    w.nIconMode = r.U32();
    w.nFontSize = r.I32();
    w.nRubySize = r.I32();
    w.nTextX = r.I32();
    w.nTextY = r.I32();
    w.nTextW = r.I32();
    w.nTextH = r.I32();
    w.nNameX = r.I32();
    w.nNameY = r.I32();
    w.nBtnGroup = r.U16();
    r.Skip(2);
    w.nPageX = r.I32();
    w.nPageY = r.I32();
    w.nPageW = r.I32();
    w.nPageH = r.I32();
    w.bPageName = r.U32();
    w.nPageCurX = r.I32();
    w.nPageCurY = r.I32();
    w.nPageIconX = r.I32();
    w.nPageIconY = r.I32();
    r.Bytes(w.szPage, sizeof w.szPage);
    if (w.nBtnGroup != ADV_TEXT_NO_GROUP) AdvButtonGroupView(m, w.nBtnGroup, -1, 0);

    const int64_t area = int64_t(w.nFontSize) + w.nTextW;
    AdvTextRevealMapSetup(area > INT32_MAX ? INT32_MAX : int32_t(area), w.nTextH, w.nFontSize,
                          w.nRubySize, &w.RevealMap);
    w.lpTextNode = AdvTextSpriteNodeNew(ADV_TEXT_NODE_TEXT, AdvTextPow2(area),
                                        AdvTextPow2(w.nTextH), TextWindowSetup.nSpritePriority, 0, 0);
    AdvSpriteNodeReadPlacement(r, w.lpTextNode);
    w.lpNameNode = AdvTextSpriteNodeNew(ADV_TEXT_NODE_NAME, ADV_TEXT_NAME_WIDTH,
                                        ADV_TEXT_NAME_HEIGHT, TextWindowSetup.nSpritePriority, 0, 0);
    AdvSpriteNodeReadPlacement(r, w.lpNameNode);
    if (w.nMode == 1) {
        w.lpPageNode = AdvTextSpriteNodeNew(ADV_TEXT_NODE_PAGE, ScreenWidth, ScreenHeight, 0, 0, 0);
        AdvSpriteNodeReadPlacement(r, w.lpPageNode);
    }

    uint32_t base = r.U32();
    if (base) {
        // The base kept in "system.dat" wins over the one of the snapshot.
        const int32_t kept = AdvTaskOf(m)->settings.nWindowBaseImage;
        if (kept != -1) base = uint32_t(kept);
        w.lpBaseNode =
            LoadImage(m, r, ADV_TEXT_NODE_BASE, base, int32_t(ScreenWidth), int32_t(ScreenHeight));
    }
    for (uint32_t i = 0; i < ADV_TEXT_ICONS; ++i) {
        const uint32_t ref = r.U32();
        if (!ref) continue;
        SpriteNode* node = LoadImage(m, r, ADV_TEXT_NODE_ICON + i, ref, 0, 0);
        const uint32_t time = r.U32();
        if (!node) continue;
        w.Icon[i].lpNode = node;
        w.Icon[i].hAnime = KivAnimation(node->hSprite, 1, time);
    }

    w.nIcon = 0;
    AdvTextColorGet(m);
    r.Bytes(w.szName, sizeof w.szName);
    r.Bytes(w.szText, sizeof w.szText);
    r.Bytes(w.szVoice, sizeof w.szVoice);
    if (w.szName[0]) {
        if (KivHandle sprite = w.lpNameNode->hSprite) {
            int32_t x = 0, y = 0;
            AdvTextDraw(m, sprite, w.szName, &x, &y, ADV_TEXT_NAME_WIDTH, ADV_TEXT_NAME_HEIGHT,
                        w.nFontSize, 0, w.dwColor1, w.dwColor2, nullptr, nullptr);
        }
        w.dwLineParts |= 1;
    }
    if (w.szText[0]) {
        if (KivHandle sprite = w.lpTextNode->hSprite) {
            w.nCurX = w.nCurY = 0;
            w.nDrawWidth = int32_t(AdvTextDraw(m, sprite, w.szText, &w.nCurX, &w.nCurY, w.nTextW,
                                               w.nTextH, w.nFontSize, w.nRubySize, w.dwColor1,
                                               w.dwColor2, &w.RevealMap, &GlyphRectsCurrent));
        }
        AdvTextIconPlace(m);
    }
    if (w.szVoice[0]) w.dwLineParts |= 2;
    AdvTextColorReset(m);
}

const char* AdvTextWindowSnapshotParse(ByteReader& r, SnapshotStage& stage) {
    stage.windowAt = r.position();
    return AdvTextWindowParse(r, stage.lpLive);
}

void AdvTextWindowSnapshotApply(ScriptMachine& m, const SnapshotStage& stage) {
    ByteReader r(stage.lpData, stage.size, stage.windowAt);
    AdvTextWindowLoad(&m, r);
}
