// The layer block of the snapshot: the eight face entries, then for each of layers 0..63 either
// the word 0 (an empty layer, one being cleared by a transition, or a picture without a name) or
// the layer's node and record, its texts and its kept name.
//
// A save file is outside data: the block is first read whole and checked (AdvGraphicParse), and
// only a block that passes is rebuilt into the layers (AdvGraphicLoad, the same reading).
#include <cstring>

#include "core/adv_bytes.h"
#include "core/adv_script.h"
#include "core/adv_tables.h"
#include "graphics/graphic_load.h"
#include "graphics/layer.h"
#include "graphics/sprite_node_save.h"
#include "platform/kiv/kiv.h"
#include "save/snapshot.h"

namespace {

enum : uint32_t {
    ANIME_SLOTS = 128,  // nAnime is 1..128, 0 none
    TEXT_ENTRY_WORDS = 8,
};

// ---------------------------------------------------------------------------------------------
// Field by field

void WriteRecord(ByteWriter& w, const GraphicDatRecord& r) {
    w.Bytes(r.szName, sizeof r.szName);
    w.U32(r.dwFlags);
    w.Bytes(r.szFile, sizeof r.szFile);
    w.Bytes(r.szAnime, sizeof r.szAnime);
    w.I32(r.nPriorityStep);
    w.I32(r.nRenderMode);
    w.I32(r.nOffsetX);
    w.I32(r.nOffsetY);
    w.I32(r.nScale);
    w.U32(r.dwColor);
    w.I32(r.nCenterX);
    w.I32(r.nCenterY);
}

void ReadRecord(ByteReader& r, GraphicDatRecord* g) {
    r.Bytes(g->szName, sizeof g->szName);
    g->dwFlags = r.U32();
    r.Bytes(g->szFile, sizeof g->szFile);
    r.Bytes(g->szAnime, sizeof g->szAnime);
    g->nPriorityStep = r.I32();
    g->nRenderMode = r.I32();
    g->nOffsetX = r.I32();
    g->nOffsetY = r.I32();
    g->nScale = r.I32();
    g->dwColor = r.U32();
    g->nCenterX = r.I32();
    g->nCenterY = r.I32();
    // The names are used as text.
    g->szFile[sizeof g->szFile - 1] = 0;
    g->szAnime[sizeof g->szAnime - 1] = 0;
}

void WriteOp(ByteWriter& w, const GraphicLayerOp& op) {
    w.U32(op.dwKind);
    w.U32(op.dwSource);
    w.I32(op.nDstX);
    w.I32(op.nDstY);
    w.I32(op.nSrcX);
    w.I32(op.nSrcY);
    w.I32(op.nWidth);
    w.I32(op.nHeight);
    w.Bytes(op.szName, sizeof op.szName);
}

void ReadOp(ByteReader& r, GraphicLayerOp* op) {
    op->dwKind = r.U32();
    op->dwSource = r.U32();
    op->nDstX = r.I32();
    op->nDstY = r.I32();
    op->nSrcX = r.I32();
    op->nSrcY = r.I32();
    op->nWidth = r.I32();
    op->nHeight = r.I32();
    r.Bytes(op->szName, sizeof op->szName);
}

// One saved layer as read, before anything is built from it.
struct SavedLayer {
    uint32_t dwName;
    KivSpriteInfo info;
    SpriteNode base;  // base values, attr, nAnime, szName
    uint32_t dwFlags;
    int32_t nUserValue;
    uint32_t nShakeMode;
    int32_t nShakeWidth;
    uint32_t dwShakeTime;
    uint32_t dwShakeStart;
    uint32_t dwMovieParam;
    GraphicLayerOp op[ADV_LAYER_OPS];
    TagTextList texts;
};

bool Terminated(const char* text, size_t size) { return std::memchr(text, 0, size) != nullptr; }

// A name operand of the script: a string slot, or a record of "File.dat".
bool NameValid(const ScriptMachine* live, uint32_t ref) {
    if (AdvStringRefIsSlot(ref)) return true;  // the kept name is used
    return ref < AdvFileListCount(&live->data);
}

// Reads one layer's entry after its nonzero name word. A reason, or 0 when it is acceptable.
const char* ReadLayer(ByteReader& r, const ScriptMachine* live, SavedLayer* s) {
    uint8_t info[KIV_SPRITE_INFO_BYTES];
    r.Bytes(info, sizeof info);
    KivSpriteInfoRead(info, &s->info);
    AdvSpriteNodeReadPlacement(r, &s->base);
    ReadRecord(r, &s->base.attr);
    s->base.nAnime = r.U32();
    s->dwFlags = r.U32();
    s->nUserValue = r.I32();
    s->nShakeMode = r.U32();
    s->nShakeWidth = r.I32();
    s->dwShakeTime = r.U32();
    s->dwShakeStart = r.U32();
    s->dwMovieParam = r.U32();
    for (GraphicLayerOp& op : s->op) ReadOp(r, &op);
    const uint32_t count = r.U32();
    if (!r.ok()) return nullptr;  // cut short: the caller reports it
    if (count > r.remaining() / ((TEXT_ENTRY_WORDS + 1) * 4)) return "text count";
    s->texts.clear();
    for (uint32_t i = 0; i < count; ++i) {
        TagText t;
        t.dwKind = r.U32();
        t.dwFontType = r.U32();
        t.dwFontEffect = r.U32();
        t.dwFontSize = r.U32();
        t.dwColor1 = r.U32();
        t.dwColor2 = r.U32();
        t.nX = r.I32();
        t.nY = r.I32();
        const uint32_t length = r.U32();
        if (!r.ok()) return nullptr;
        if (length > ADV_TAG_TEXT_MAX) {
            KivDebugPrintf(0, 0, "error layerEx over string count=%d", int(i));
            return "text length";
        }
        if (length > r.remaining()) return nullptr;
        t.text.resize(length);
        r.Bytes(t.text.data(), length);
        if (t.text.find('\0') != std::string::npos) return "text with a zero byte";
        if (length) s->texts.push_back(std::move(t));  // an empty text is dropped
    }
    if (AdvStringRefIsSlot(s->dwName)) {
        r.Bytes(s->base.szName, sizeof s->base.szName);
        if (!Terminated(s->base.szName, sizeof s->base.szName)) return "name not terminated";
    } else if (!NameValid(live, s->dwName)) {
        return "image name";
    }
    if (!r.ok()) return nullptr;

    if (s->info.nWidth <= 0 || s->info.nHeight <= 0) return "picture size";
    if (s->base.nAnime > ANIME_SLOTS) return "animation slot";
    if (s->dwFlags & ADV_LAYER_FLAG_OPS) {
        for (const GraphicLayerOp& op : s->op) {
            if (op.dwKind & ADV_LAYER_OP_CHILD) {
                if (op.dwSource >= ADV_LAYERS) return "child layer";
                continue;
            }
            switch (op.dwKind) {
                case ADV_LAYER_OP_MIX_FILE:
                case ADV_LAYER_OP_COPY_FILE:
                case ADV_LAYER_OP_MASK:
                    if (!NameValid(live, op.dwSource)) return "operation file name";
                    if (AdvStringRefIsSlot(op.dwSource) && !Terminated(op.szName, sizeof op.szName))
                        return "operation name not terminated";
                    break;
                case ADV_LAYER_OP_COPY_LAYER:
                    if (op.dwSource >= ADV_LAYERS) return "operation source layer";
                    break;
                case ADV_LAYER_OP_BOX_BLUR:
                    if (op.dwSource >= ADV_LAYERS || uint32_t(op.nDstX) >= ADV_LAYERS)
                        return "blur layer";
                    break;
                default:
                    break;  // other kinds do nothing
            }
        }
    }
    return nullptr;
}

// The image name of a saved layer, and the graphic.dat record it is built with.
void ResolveName(ScriptMachine* m, const SavedLayer& s, char name[ADV_FILE_NAME_BYTES],
                 GraphicDatRecord* record, int mark = 1) {
    if (AdvStringRefIsSlot(s.dwName)) {
        std::memcpy(name, s.base.szName, ADV_FILE_NAME_BYTES);
        name[ADV_FILE_NAME_BYTES - 1] = 0;
    } else {
        AdvScriptGetFileName(name, m, s.dwName, mark);
    }
    if (AdvGraphicDatFind(name, record)) {
        if (record->szFile[0]) std::memcpy(name, record->szFile, ADV_FILE_NAME_BYTES);
    } else if (s.base.attr.dwFlags) {
        *record = s.base.attr;
    }
}

void Rebuild(ScriptMachine* m, uint32_t n, SavedLayer& s) {
    GraphicLayer* layer = AdvLayerGet(m, n);
    SpriteNode* node = AdvSpriteNodeAlloc(ADV_NODE_KIND_LAYER, n);
    if (!node) return;
    // The base values, the attribute record and the kept name, as saved.
    std::memcpy(node->nPos, s.base.nPos, sizeof node->nPos);
    std::memcpy(node->nPosOffset, s.base.nPosOffset, sizeof node->nPosOffset);
    std::memcpy(node->nRotate, s.base.nRotate, sizeof node->nRotate);
    std::memcpy(node->nRotateOffset, s.base.nRotateOffset, sizeof node->nRotateOffset);
    node->bRect = s.base.bRect;
    node->rcRect = s.base.rcRect;
    node->fScale = s.base.fScale;
    node->fScaleOffset = s.base.fScaleOffset;
    node->dwColor = s.base.dwColor;
    std::memcpy(node->nColorOffset, s.base.nColorOffset, sizeof node->nColorOffset);
    node->nAspectType = s.base.nAspectType;
    std::memcpy(node->fPos, s.base.fPos, sizeof node->fPos);
    std::memcpy(node->fPosOffset, s.base.fPosOffset, sizeof node->fPosOffset);
    std::memcpy(node->fRotate, s.base.fRotate, sizeof node->fRotate);
    std::memcpy(node->fRotateOffset, s.base.fRotateOffset, sizeof node->fRotateOffset);
    node->attr = s.base.attr;
    std::memcpy(node->szName, s.base.szName, sizeof node->szName);
    const bool animated = s.base.nAnime != 0;  // the slot itself went with the reset

    layer->dwFlags = s.dwFlags;
    layer->nUserValue = s.nUserValue;
    layer->nShakeMode = s.nShakeMode;
    layer->nShakeWidth = s.nShakeWidth;
    layer->dwShakeTime = s.dwShakeTime;
    layer->dwShakeStart = s.dwShakeStart;
    layer->dwMovieParam = s.dwMovieParam;
    std::memcpy(layer->op, s.op, sizeof layer->op);

    TagTextList* texts = layer->VecTagTextPtr;
    if (!texts->empty()) KivDebugPrintf(0, 0, "error AdvGraphicLoad: prev VecTagTextPtr");
    for (TagText& t : s.texts) texts->push_back(std::move(t));

    char name[ADV_FILE_NAME_BYTES];
    GraphicDatRecord record = {};
    ResolveName(m, s, name, &record);
    node->hSprite = AdvSpriteLoadUnlocked(name, s.info.nWidth, s.info.nHeight, s.info.nPriority);
    if (!node->hSprite) {
        // The picture is gone from the game's files: the layer stays empty (the loader logged
        // the name).
        AdvLayerReleaseNow(m, n);
        return;
    }
    KivSpriteSetInfo(node->hSprite, &s.info);
    node->dwName = s.dwName;
    layer->pNode = node;

    // Layers come back in order 0..63: a copy from a lower layer finds its source again.
    if (layer->dwFlags & ADV_LAYER_FLAG_OPS) AdvLayerReplayOps(m, n);
    AdvLayerTextRedraw(m, n);
    AdvLayerFiltersApply(m, n);
    if ((layer->dwFlags & ADV_LAYER_FLAG_SHAKE) && layer->dwShakeTime == 0xFFFFFFFFu)
        layer->dwShakeStart = KivtimeGetTime();
    if (layer->dwFlags & ADV_LAYER_FLAG_MOVIE) KivMSpritePlay(node->hSprite, layer->dwMovieParam);
    if (animated) {
        AdvGraphicDatApply(node, &record, ADV_GRAPHIC_FLAG_RENDER_MODE | ADV_GRAPHIC_FLAG_ANIME);
        AdvLayerAnimeStart(node->nAnime);
    } else {
        AdvGraphicDatApply(node, &record, ADV_GRAPHIC_FLAG_RENDER_MODE);
    }
}

// What a snapshot may make the engine allocate for its pictures: each within the sprite limit,
// the colour pictures (whose size only the snapshot gives) within 256 MiB together, and a
// picture from a file no larger than the file's own.
constexpr uint64_t kMaxLayerPixels = uint64_t(16384) * 4096;
constexpr uint64_t kMaxColourPixels = uint64_t(1) << 26;

const char* CheckPicture(const ScriptMachine* live, const SavedLayer& s, uint64_t* colourPixels) {
    const uint64_t pixels = uint64_t(s.info.nWidth) * uint64_t(s.info.nHeight);
    if (pixels > kMaxLayerPixels) return "picture size";
    char name[ADV_FILE_NAME_BYTES];
    GraphicDatRecord record = {};
    // The parse reads the live machine's tables only; nothing is marked as seen.
    ResolveName(const_cast<ScriptMachine*>(live), s, name, &record, 0);
    if (name[0] == '#') {
        *colourPixels += pixels;
        return *colourPixels > kMaxColourPixels ? "picture size" : nullptr;
    }
    KivHandle sprite = AdvSpriteLoadMode(name, s.info.nWidth, s.info.nHeight, 0, true);
    if (!sprite) return nullptr;  // a picture gone from the files leaves its layer empty
    KivSpriteInfo file;
    bool fits = KivSpriteGetInfo(sprite, &file) && s.info.nWidth <= file.nWidth &&
                s.info.nHeight <= file.nHeight;
    KivSpriteRelease(0, sprite);
    return fits ? nullptr : "picture size";
}

// Reads the whole block; with `m` each layer is rebuilt as it is read.
const char* ReadBlock(ByteReader& r, const ScriptMachine* live, ScriptMachine* m) {
    FaceEntry faces[ADV_FACES];
    for (FaceEntry& f : faces) {
        f.dwLayer = r.U32();
        f.nPriorityOffset = r.I32();
        f.nX = r.I32();
        f.nY = r.I32();
        if (f.dwLayer != ADV_LAYER_NONE && f.dwLayer >= ADV_LAYERS) return "face layer";
    }
    if (m) std::memcpy(static_cast<void*>(m->faces), faces, sizeof faces);
    SavedLayer saved;
    uint64_t colourPixels = 0;
    for (uint32_t n = 0; n < ADV_LAYERS_SAVED; ++n) {
        saved.dwName = r.U32();
        if (!r.ok()) return nullptr;
        if (saved.dwName == 0) continue;
        saved.base = SpriteNode();
        if (const char* reason = ReadLayer(r, live, &saved)) return reason;
        if (!r.ok()) return nullptr;
        if (!m)
            if (const char* reason = CheckPicture(live, saved, &colourPixels)) return reason;
        if (m) Rebuild(m, n, saved);
    }
    return nullptr;
}

}  // namespace

void AdvGraphicSave(const ScriptMachine* m, ByteWriter& w) {
    for (const FaceEntry& f : m->faces) {
        w.U32(f.dwLayer);
        w.I32(f.nPriorityOffset);
        w.I32(f.nX);
        w.I32(f.nY);
    }
    for (uint32_t n = 0; n < ADV_LAYERS_SAVED; ++n) {
        const GraphicLayer& layer = m->layers[n];
        const SpriteNode* node = layer.pNode;
        // After a copy the node has no sprite until its new picture comes: the kept picture is
        // the one on the screen.
        KivHandle sprite = node ? node->hSprite : 0;
        if (!sprite && node && layer.bCopied) sprite = layer.hTransFrom;
        KivSpriteInfo info;
        if (!node || layer.nTransState == ADV_TRANS_CLEAR || node->dwName == 0 ||
            !KivSpriteGetInfo(sprite, &info)) {
            w.U32(0);
            continue;
        }
        w.U32(node->dwName);
        uint8_t bytes[KIV_SPRITE_INFO_BYTES];
        KivSpriteInfoWrite(&info, bytes);
        w.Bytes(bytes, sizeof bytes);
        AdvSpriteNodeWritePlacement(w, *node);
        WriteRecord(w, node->attr);
        w.U32(node->nAnime);
        w.U32(layer.dwFlags);
        w.I32(layer.nUserValue);
        w.U32(layer.nShakeMode);
        w.I32(layer.nShakeWidth);
        w.U32(layer.dwShakeTime);
        w.U32(layer.dwShakeStart);
        w.U32(layer.dwMovieParam);
        for (const GraphicLayerOp& op : layer.op) WriteOp(w, op);
        const TagTextList* texts = layer.VecTagTextPtr;
        w.U32(texts ? uint32_t(texts->size()) : 0);
        if (texts) {
            for (size_t i = 0; i < texts->size(); ++i) {
                const TagText& t = (*texts)[i];
                w.U32(t.dwKind);
                w.U32(t.dwFontType);
                w.U32(t.dwFontEffect);
                w.U32(t.dwFontSize);
                w.U32(t.dwColor1);
                w.U32(t.dwColor2);
                w.I32(t.nX);
                w.I32(t.nY);
                if (t.text.size() > ADV_TAG_TEXT_MAX) {
                    KivDebugPrintf(0, 0, "error write layerEx over string count=%d", int(i));
                    w.U32(0);
                    continue;
                }
                w.U32(uint32_t(t.text.size()));
                w.Bytes(t.text.data(), t.text.size());
            }
        }
        if (AdvStringRefIsSlot(node->dwName)) w.Bytes(node->szName, sizeof node->szName);
    }
}

const char* AdvGraphicParse(ByteReader& r, const ScriptMachine* live) {
    return ReadBlock(r, live, nullptr);
}

void AdvGraphicLoad(ScriptMachine* m, ByteReader& r) {
    ReadBlock(r, m, m);
    AdvFaceLayerView(m, 0);  // the message window shows them again with itself
}

void AdvGraphicSnapshotSave(const ScriptMachine& m, ByteWriter& w) { AdvGraphicSave(&m, w); }

const char* AdvGraphicSnapshotParse(ByteReader& r, SnapshotStage& stage) {
    stage.layersAt = r.position();
    return AdvGraphicParse(r, stage.lpLive);
}

void AdvGraphicSnapshotApply(ScriptMachine& m, const SnapshotStage& stage) {
    ByteReader r(stage.lpData, stage.size, stage.layersAt);
    AdvGraphicLoad(&m, r);
}
