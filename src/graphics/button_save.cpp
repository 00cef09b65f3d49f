// The button block of the snapshot: groups 0..3, each its initialised word and, when set, its
// sound names, style slots and 128 entries (an image value, 0 for an empty slot, then the slot,
// the sprite state, the node's base values and, for a name held in a string slot, the name).
//
// A save file is outside data: the block is read whole and checked before anything is built
// (labels inside the code, style ids, image values, names ending in their field); the apply
// reads it again from the image and rebuilds the objects, sounds and sprites.
#include <cstring>

#include "core/adv_bytes.h"
#include "core/adv_script.h"
#include "core/adv_startup.h"
#include "core/adv_string.h"
#include "core/adv_tables.h"
#include "graphics/button.h"
#include "graphics/graphic_load.h"
#include "graphics/layer.h"
#include "graphics/sprite_node_save.h"
#include "platform/kiv/kiv.h"
#include "save/snapshot.h"

namespace {

constexpr uint32_t kNameBytes = 32;
constexpr uint32_t kRestoreMask = ADV_GRAPHIC_FLAG_RENDER_MODE | ADV_GRAPHIC_FLAG_ANIME;


void WriteSlot(ByteWriter& w, const ButtonSlot& s) {
    w.U32(0);  // the node: a reference of the running game, rebuilt on load
    w.U32(s.dwClickLabel);
    w.U32(s.dwHoverLabel);
    w.U32(s.dwLeaveLabel);
    w.U32(s.dwReserved);
    w.I32(s.nLinkedId);
    w.I32(s.nTips);
    w.U32(s.dwFlags);
}

void ReadSlot(ByteReader& r, ButtonSlot* s) {
    r.Skip(4);
    s->dwClickLabel = r.U32();
    s->dwHoverLabel = r.U32();
    s->dwLeaveLabel = r.U32();
    s->dwReserved = r.U32();
    s->nLinkedId = r.I32();
    s->nTips = r.I32();
    s->dwFlags = r.U32();
}

// Loads the sound of a restored group; one that cannot be loaded is logged and left out.
KivHandle RestoreSound(ScriptMachine* m, uint32_t ref, int32_t group) {
    if (!ref) return 0;
    const KivHandle sound = AdvButtonSoundLoad(m, ref);
    if (!sound) KivDebugPrintf(0, 0, "btn load [%d] : sound %d not loaded", group, int32_t(ref));
    return sound;
}

// Rebuilds one saved button; the slot stays empty (logged) when its picture cannot be loaded.
void RestoreButton(ScriptMachine* m, ByteReader& r, uint32_t gi, uint32_t id, uint32_t image) {
    ButtonGroup& g = m->buttons.groups[gi];
    ButtonSlot& s = g.slots[id];
    ReadSlot(r, &s);
    SpriteNode* node = AdvSpriteNodeAlloc(ADV_NODE_KIND_BUTTON, ADV_BUTTON_SLOTS * gi + id);
    uint8_t bytes[KIV_SPRITE_INFO_BYTES];
    r.Bytes(bytes, sizeof bytes);
    KivSpriteInfo info;
    KivSpriteInfoRead(bytes, &info);
    SpriteNode base = {};
    AdvSpriteNodeReadPlacement(r, &base);
    char saved[kNameBytes] = {};
    if (AdvStringRefIsSlot(image)) r.Bytes(saved, sizeof saved);
    if (!node) return;
    AdvSpriteNodeCopyState(node, &base);
    char name[ADV_FILE_NAME_BYTES];
    if (AdvStringRefIsSlot(image)) {
        AdvStrCopy(name, sizeof name, saved);
        AdvStrCopy(node->szName, sizeof node->szName, saved);
    } else {
        AdvScriptGetFileName(name, m, image, 1);
    }
    char file[ADV_FILE_NAME_BYTES];
    AdvStrCopy(file, sizeof file, name);
    GraphicDatRecord attr;
    if (AdvGraphicDatFind(name, &attr) && attr.szFile[0]) AdvStrCopy(file, sizeof file, attr.szFile);
    const KivHandle sprite =
        file[0] ? AdvSpriteLoadUnlocked(file, int32_t(ScreenWidth), int32_t(ScreenHeight),
                                        info.nPriority)
                : 0;
    if (!sprite) {
        KivDebugPrintf(0, 0, "btn load [%d][%d] : image %s not loaded", int32_t(gi), int32_t(id),
                       file);
        AdvSpriteNodeRelease(node);
        std::memset(static_cast<void*>(&s), 0, sizeof s);
        return;
    }
    node->hSprite = sprite;
    KivButtonEntry(g.hButton, sprite);
    KivSpriteSetInfo(sprite, &info);
    AdvGraphicDatApply(node, &attr, kRestoreMask);
    node->dwName = image;
    s.lpNode = node;
}

}  // namespace

void AdvButtonSnapshotSave(const ScriptMachine& m, ByteWriter& w) {
    for (uint32_t gi = 0; gi < ADV_BUTTON_SAVED_GROUPS; ++gi) {
        const ButtonGroup& g = m.buttons.groups[gi];
        w.U32(uint32_t(g.bInit));
        if (!g.bInit) continue;
        w.U32(g.dwClickSound);
        w.U32(g.dwHoverSound);
        for (int32_t style : g.nStyle) w.I32(style);
        for (const ButtonSlot& s : g.slots) {
            const uint32_t image = s.lpNode ? s.lpNode->dwName : 0;
            w.U32(image);
            if (!image) continue;
            WriteSlot(w, s);
            KivSpriteInfo info;
            if (g.lpHoverSlot == &s)
                info = g.hoverInfo;
            else
                KivSpriteGetInfo(s.lpNode->hSprite, &info);
            uint8_t bytes[KIV_SPRITE_INFO_BYTES];
            KivSpriteInfoWrite(&info, bytes);
            w.Bytes(bytes, sizeof bytes);
            AdvSpriteNodeWritePlacement(w, *s.lpNode);
            if (AdvStringRefIsSlot(image)) {
                char name[kNameBytes] = {};
                AdvStrCopy(name, sizeof name, s.lpNode->szName);
                w.Bytes(name, sizeof name);
            }
        }
    }
}

const char* AdvButtonSnapshotParse(ByteReader& r, SnapshotStage& stage) {
    const ScriptMachine* live = stage.lpLive;
    stage.buttonsAt = r.position();
    for (uint32_t gi = 0; gi < ADV_BUTTON_SAVED_GROUPS; ++gi) {
        if (!r.U32()) continue;
        for (int i = 0; i < 2; ++i) {
            const uint32_t sound = r.U32();
            if (sound && !AdvSnapshotRefValid(live, sound)) return "button sound name";
        }
        for (uint32_t i = 0; i < ADV_BUTTON_STYLES; ++i) {
            const int32_t style = r.I32();
            if (style < -1 || style >= int32_t(ADV_BUTTON_SLOTS)) return "button style id";
        }
        for (uint32_t id = 0; id < ADV_BUTTON_SLOTS; ++id) {
            const uint32_t image = r.U32();
            if (!r.ok()) return nullptr;
            if (!image) continue;
            if (!AdvSnapshotRefValid(live, image)) return "button image";
            ButtonSlot s;
            ReadSlot(r, &s);
            if (!AdvSnapshotOffsetValid(live, s.dwClickLabel) ||
                !AdvSnapshotOffsetValid(live, s.dwHoverLabel) ||
                !AdvSnapshotOffsetValid(live, s.dwLeaveLabel))
                return "button label";
            r.Skip(size_t(KIV_SPRITE_INFO_BYTES) + ADV_NODE_PLACEMENT_BYTES);
            if (AdvStringRefIsSlot(image)) {
                char name[kNameBytes];
                r.Bytes(name, sizeof name);
                if (r.ok() && !std::memchr(name, 0, sizeof name)) return "button image name";
            }
        }
    }
    return nullptr;
}

void AdvButtonSnapshotApply(ScriptMachine& m, const SnapshotStage& stage) {
    ByteReader r(stage.lpData, stage.size, stage.buttonsAt);
    for (uint32_t gi = 0; gi < ADV_BUTTON_SAVED_GROUPS; ++gi) {
        ButtonGroup& g = m.buttons.groups[gi];
        const uint32_t init = r.U32();
        if (!init) continue;
        g.bInit = int32_t(init);
        g.dwClickSound = r.U32();
        g.dwHoverSound = r.U32();
        for (int32_t& style : g.nStyle) style = r.I32();
        const KivHandle click = RestoreSound(&m, g.dwClickSound, int32_t(gi));
        const KivHandle hover = RestoreSound(&m, g.dwHoverSound, int32_t(gi));
        g.hButton = KivButtonCreateEx(click, hover, 0);
        for (uint32_t id = 0; id < ADV_BUTTON_SLOTS; ++id) {
            const uint32_t image = r.U32();
            if (image) RestoreButton(&m, r, gi, id, image);
        }
    }
    m.buttons.dwInvalidStart = 0;
    m.buttons.dwInvalidTime = 0;
}
