// Layer image commands: images and faces put on layers, releases, visibility, queries and
// animation scripts. Texts are in layer_commands_text.cpp, the asynchronous load in
// layer_commands_load.cpp.
#include "graphics/layer_commands.h"

#include <cstring>

#include "core/adv_script.h"
#include "core/adv_startup.h"
#include "core/adv_string.h"
#include "core/adv_tables.h"
#include "graphics/graphic_load.h"
#include "graphics/layer.h"
#include "graphics/layer_commands_internal.h"
#include "platform/kiv/kiv.h"

namespace layercmd {

// Accepts 0 up to count - 1. A refused value is logged here, so callers simply return 0 without a
// message of their own.
int CheckRange(int32_t value, int32_t count) {
    if (value >= 0 && value < count) return 1;
    KivDebugPrintf(0, 0, "graph error : 範囲外の値を指定しています。no = %d", value);
    return 0;
}

// Refuses -1 like any other negative number, so a command that gives -1 a meaning, as sp_cls does,
// has to test for it before calling this.
int CheckLayer(int32_t layer) { return CheckRange(layer, int32_t(ADV_LAYERS)); }

// Fills one display entry with the first parameter only; the others stay zero. What `target` means
// depends on the op: a layer number for the set and draw ops, a sprite handle for show and hide,
// an animation slot for the anime start.
void Queue(ScriptMachine* m, uint32_t op, uint32_t target, uint32_t p0) {
    DisplayOp entry = {};
    entry.dwOp = op;
    entry.dwTarget = target;
    entry.dwParam[0] = p0;
    AdvDisplayOpPush(m, &entry);
}

int Skipping(void) { return (AdvSkipIs() & ADV_SKIP_MASK) != 0; }

// Copies rotation, scale and colour from the loaded sprite into the node. The integer rotation
// drops the fraction towards zero (12.7 gives 12) while the float one keeps it. Scale and colour
// are overwritten here, so values from graphic.dat must be set after this call.
void NodeFromSpriteInfo(SpriteNode* node, const KivSpriteInfo& info) {
    const float rotate[3] = {info.fRotateX, info.fRotateY, info.fRotateZ};
    for (int i = 0; i < 3; ++i) {
        node->nRotate[i] = int32_t(rotate[i]);
        node->fRotate[i] = rotate[i];
    }
    node->fScale = info.fScale;
    node->dwColor = info.dwColor;
}

}  // namespace layercmd

using namespace layercmd;

namespace {

// Null until AdvLayerCommandsSetAnimeRelease is called; until then ReleaseAnime does nothing.
AdvSpriteNodeAnimeReleaseProc g_animeRelease;

// Compared with a face entry's x and y. It equals the 0xFFFFFFFF that a reset leaves in every face
// entry, and also a script value of -1.
constexpr uint32_t kFacePosNone = 0xFFFFFFFF;
constexpr int32_t kKivPosition = 65535;  // sp_set_ex: x and y both this take KIV's position

void ReleaseAnime(SpriteNode* node) {
    if (node->nAnime && g_animeRelease) g_animeRelease(node);
}

// Makes way for a new picture on the layer. A picture kept for a coming transition stays: only
// the node goes.
void ReleaseShown(ScriptMachine* m, uint32_t layer) {
    // Callers must have checked the layer number already: the record is used below without a null
    // test.
    AdvLayerLoadFinish(layer);
    GraphicLayer* record = AdvLayerGet(m, layer);
    // AdvLayerRelease would zero the whole record and take the kept picture with it, so in this
    // case the node is released by itself and the record lives on for the transition to be staged.
    if (record->bCopied) {
        if (record->pNode) {
            AdvSpriteNodeRelease(record->pNode);
            record->pNode = nullptr;
        }
    } else if (record->pNode) {
        AdvLayerRelease(m, layer);
    }
}

void ReleaseLayer(ScriptMachine* m, uint32_t layer) {
    AdvLayerLoadFinish(layer);
    // The test is for a node, not for a sprite: a node whose sprite was taken as a transition's
    // starting image still leads to a full release of the layer.
    if (AdvLayerNode(m, layer)) AdvLayerRelease(m, layer);
}

// Stores the image name in the node: the operand, and for a string-slot name the name itself.
void NameNode(SpriteNode* node, uint32_t ref, const char* name) {
    node->dwName = ref;
    // A string slot can be rewritten by the script later, so its number alone would not tell which
    // image was loaded; the text is kept beside it.
    if (AdvStringRefIsSlot(ref)) AdvStrCopy(node->szName, sizeof node->szName, name);
}

// Chooses how x and y are read, which priority is used and where the graphic.dat offset goes; the
// rest of the flow is shared.
enum class SetKind { kStand, kPixel, kFace };

struct SetImage {
    SetKind kind;
    uint32_t dwOp;
    uint32_t dwName;
    int32_t nLayer;
    uint32_t nFace;   // kFace
    int32_t x, y, z;  // position codes (kStand), pixels (kPixel, kFace: added to the base)
};

// The flow of sp_set, sp_set_ex and face_set.
int SetImageOnLayer(ScriptMachine* m, const SetImage& s) {
    if (!CheckLayer(s.nLayer)) return 0;
    uint32_t layer = uint32_t(s.nLayer);
    // The old picture goes before the new one is looked up, so a name that cannot be resolved or a
    // sprite that fails to load leaves the layer without a node.
    ReleaseShown(m, layer);
    // An empty name is a valid way to clear the layer: the release is done and the command counts
    // as successful.
    if (s.dwName == ADV_STRINGREF_EMPTY) return 1;

    char name[ADV_FILE_NAME_BYTES];
    if (!AdvScriptGetFileName(name, m, s.dwName, 1)) return 0;
    if (s.kind == SetKind::kFace)
        KivDebugPrintf(10, 0, "face_set  %s, %d, %d, %d", name, s.nFace, s.x, s.y);
    // Worked example: on layer 3 with a priority base of 0, sp_set starts from 4996. A graphic.dat
    // record with priority step 2 adds 268, giving 5264, which is further back.
    int32_t priority =
        s.kind == SetKind::kFace ? AdvFacePriority(m, s.nFace) : AdvLayerPriority(m, layer);
    GraphicDatRecord record;
    char file[ADV_FILE_NAME_BYTES];
    AdvStrCopy(file, sizeof file, name);
    if (AdvGraphicDatFind(name, &record)) {
        // The record may name another file to load. Only `file` changes; the node is still named
        // from `name`, so later queries see what the script asked for.
        if (record.szFile[0]) AdvStrCopy(file, sizeof file, record.szFile);
        priority += ADV_PRIORITY_STEP * record.nPriorityStep;
    }

    SpriteNode* node = AdvSpriteNodeAlloc(ADV_NODE_KIND_LAYER, layer);
    if (!node) return 0;
    node->hSprite =
        AdvSpriteLoadUnlocked(file, int32_t(ScreenWidth), int32_t(ScreenHeight), priority);
    if (!node->hSprite) {
        // The record does not point to the node yet, so releasing the node is all the cleanup
        // needed.
        AdvSpriteNodeRelease(node);
        return 0;
    }

    KivSpriteInfo info;
    KivSpriteGetInfo(node->hSprite, &info);
    int32_t pos[3] = {0, 0, 0};
    float fpos[3] = {0, 0, 0};
    switch (s.kind) {
        case SetKind::kStand:
            // The integer and float positions are computed separately, so the float one need not
            // be a rounded pixel value. z stays 0 for this kind.
            pos[0] = AdvStandPosX(s.x, info.nWidth);
            pos[1] = AdvStandPosY(s.y, info.nHeight);
            fpos[0] = AdvStandPosXFloat(s.x, info.nWidth);
            fpos[1] = AdvStandPosYFloat(s.y, info.nHeight);
            break;
        case SetKind::kPixel:
            // Both coordinates must be 65535. If just one is, it is taken as an ordinary pixel
            // position; if both are, the z operand is ignored and z stays 0.
            if (s.x == kKivPosition && s.y == kKivPosition) {
                pos[0] = int32_t(info.fX);
                pos[1] = int32_t(info.fY);
            } else {
                pos[0] = s.x;
                pos[1] = s.y;
                pos[2] = s.z;
            }
            for (int i = 0; i < 3; ++i) fpos[i] = float(pos[i]);
            break;
        case SetKind::kFace: {
            const FaceEntry& face = m->faces[s.nFace];
            // One missing coordinate is enough to fall back to the sprite's own position for both.
            if (uint32_t(face.nX) != kFacePosNone && uint32_t(face.nY) != kFacePosNone) {
                // The entry's point is the middle of the picture's bottom edge. With entry (100,
                // 400) and a displayed size of 61 x 200, x is 100 - 30 = 70 and y is 400 - 200 =
                // 200; the script's x and y are added afterwards.
                pos[0] = face.nX - (info.nDispWidth >> 1);
                pos[1] = face.nY - info.nDispHeight;
                fpos[0] = float(pos[0]);
                fpos[1] = float(pos[1]);
            } else {
                pos[0] = int32_t(info.fX);
                pos[1] = int32_t(info.fY);
                fpos[0] = info.fX;
                fpos[1] = info.fY;
            }
            pos[0] += s.x;
            pos[1] += s.y;
            fpos[0] += float(s.x);
            fpos[1] += float(s.y);
            break;
        }
    }
    for (int i = 0; i < 3; ++i) {
        node->nPos[i] = pos[i];
        node->fPos[i] = fpos[i];
    }
    // A face keeps the graphic.dat offset apart from its position, in the node's offset fields.
    // The other kinds add it into the position itself, so it can't be told from the script's
    // coordinates afterwards.
    if (s.kind == SetKind::kFace) {
        node->nPosOffset[0] = record.nOffsetX;
        node->nPosOffset[1] = record.nOffsetY;
        node->fPosOffset[0] = float(record.nOffsetX);
        node->fPosOffset[1] = float(record.nOffsetY);
    } else {
        node->nPos[0] += record.nOffsetX;
        node->nPos[1] += record.nOffsetY;
        node->fPos[0] += float(record.nOffsetX);
        node->fPos[1] += float(record.nOffsetY);
    }
    NodeFromSpriteInfo(node, info);
    // The record's scale is a percentage: 150 gives 1.5. This and the colour replace what
    // NodeFromSpriteInfo has just copied, and only when the record's flag says it has a value.
    if (record.dwFlags & ADV_GRAPHIC_FLAG_SCALE) node->fScale = float(record.nScale / 100.0);
    if (record.dwFlags & ADV_GRAPHIC_FLAG_COLOR) node->dwColor = record.dwColor;
    NameNode(node, s.dwName, name);

    AdvGraphicDatApply(node, &record, 0xFFFFFFFF);
    // From here on the layer owns the node. The link is made before the display op is queued,
    // because that op names the layer and not the sprite.
    AdvLayerGet(m, layer)->pNode = node;
    AdvSpriteNodeApply(node);
    if (s.kind == SetKind::kStand)
        KivDebugPrintf(10, 0, "sp_set  %s, %d, %d", file, s.nLayer, priority);
    else if (s.kind == SetKind::kPixel)
        KivDebugPrintf(10, 0, "sp_set_ex  %s, %d, %d, %d, %d", file, s.nLayer, s.x, s.y, s.z);
    Queue(m, s.dwOp, layer);
    return 1;
}

int32_t PopI(ScriptMachine* m) { return int32_t(AdvScriptPopArg(m)); }

}  // namespace

// ---------------------------------------------------------------------------------------------
// Images

int AdvCmdSpSet(ScriptMachine* m) {
    // Operands are popped in the order the script command lists them. Here and in the other
    // commands all of them are popped before the first check, so a refused command leaves none
    // unread.
    SetImage s = {};
    s.kind = SetKind::kStand;
    s.dwOp = OP_SP_SET;
    s.dwName = AdvScriptPopArg(m);
    s.nLayer = PopI(m);
    s.x = PopI(m);
    s.y = PopI(m);
    return SetImageOnLayer(m, s);
}

int AdvCmdSpSetEx(ScriptMachine* m) {
    SetImage s = {};
    s.kind = SetKind::kPixel;
    s.dwOp = OP_SP_SET_EX;
    s.dwName = AdvScriptPopArg(m);
    s.nLayer = PopI(m);
    s.x = PopI(m);
    s.y = PopI(m);
    s.z = PopI(m);
    return SetImageOnLayer(m, s);
}

int AdvCmdFaceSet(ScriptMachine* m) {
    SetImage s = {};
    s.kind = SetKind::kFace;
    s.dwOp = OP_FACE_SET;
    s.dwName = AdvScriptPopArg(m);
    int32_t face = PopI(m);
    s.x = PopI(m);
    s.y = PopI(m);
    if (!CheckRange(face, int32_t(ADV_FACES))) return 0;
    s.nFace = uint32_t(face);
    // An entry that was never set up since the reset holds 0xFFFFFFFF, which becomes -1 here and
    // is refused by the layer check in SetImageOnLayer.
    s.nLayer = int32_t(m->faces[face].dwLayer);
    return SetImageOnLayer(m, s);
}

int AdvCmdSpCreate(ScriptMachine* m) {
    int32_t layer = PopI(m);
    uint32_t ref = AdvScriptPopArg(m);
    int32_t x = PopI(m);
    int32_t y = PopI(m);
    int32_t width = PopI(m);
    int32_t height = PopI(m);
    if (!CheckLayer(layer)) return 0;
    // Unlike the set commands, this releases the whole layer when it has a node, including a
    // picture kept for a transition.
    ReleaseLayer(m, uint32_t(layer));
    if (ref == ADV_STRINGREF_EMPTY) return 1;

    char name[ADV_FILE_NAME_BYTES];
    if (!AdvScriptGetFileName(name, m, ref, 1)) return 0;
    SpriteNode* node = AdvSpriteNodeAlloc(ADV_NODE_KIND_LAYER, uint32_t(layer));
    if (!node) return 0;
    // The script's width and height are passed where the set commands pass the screen size.
    // graphic.dat is not consulted, so no offset, priority step or replacement file applies.
    node->hSprite =
        AdvSpriteLoadUnlocked(name, width, height, AdvLayerPriority(m, uint32_t(layer)));
    if (!node->hSprite) {
        AdvSpriteNodeRelease(node);
        return 0;
    }
    NameNode(node, ref, name);
    node->nPos[0] = x;
    node->nPos[1] = y;
    node->fPos[0] = float(x);
    node->fPos[1] = float(y);
    AdvLayerGet(m, uint32_t(layer))->pNode = node;
    KivDebugPrintf(10, 0, "sp_create %d, %s, %d, %d, %d, %d", layer, name, x, y, width, height);
    // The entry carries the new sprite's handle, not the layer number, with 1 for visible, just as
    // sp_show queues it.
    Queue(m, OP_SP_SHOW, node->hSprite, 1);
    return 1;
}

// ---------------------------------------------------------------------------------------------
// Releases

int AdvCmdSpCls(ScriptMachine* m) {
    int32_t layer = PopI(m);
    if (layer != -1 && !CheckLayer(layer)) return 0;
    KivDebugPrintf(10, 0, "sp_cls  %d", layer);
    if (layer == -1) {
        // Layers without a node are passed over by ReleaseLayer, so clearing everything queues
        // releases just for those in use.
        for (uint32_t n = 0; n < ADV_LAYERS; ++n) ReleaseLayer(m, n);
    } else {
        ReleaseLayer(m, uint32_t(layer));
    }
    return 1;
}

int AdvCmdSpClsEx(ScriptMachine* m) {
    int32_t first = PopI(m);
    int32_t count = PopI(m);
    if (!CheckLayer(first)) return 0;
    KivDebugPrintf(10, 0, "sp_cls_ex  %d, %d", first, count);
    // The sum is made in 64 bits so that a huge count can't overflow, then cut at the last layer:
    // first 120 and count 20 give 140, cut to 128, and layers 120..127 are released. A zero or
    // negative count releases nothing.
    int64_t end = int64_t(first) + count;
    if (end > int64_t(ADV_LAYERS)) end = ADV_LAYERS;
    for (int64_t n = first; n < end; ++n) ReleaseLayer(m, uint32_t(n));
    return 1;
}

// ---------------------------------------------------------------------------------------------
// Faces

int AdvCmdFaceInit(ScriptMachine* m) {
    int32_t face = PopI(m);
    int32_t layer = PopI(m);
    int32_t x = PopI(m);
    int32_t y = PopI(m);
    int32_t step = PopI(m);
    if (!CheckRange(face, int32_t(ADV_FACES))) return 0;
    if (!CheckLayer(layer)) return 0;
    FaceEntry& entry = m->faces[face];
    entry.dwLayer = uint32_t(layer);
    // Stored negated because AdvFacePriority subtracts it: step 2 is stored as -268 and raises the
    // priority by 268, putting the face further back. A negative step brings it forward.
    entry.nPriorityOffset = -ADV_PRIORITY_STEP * step;
    entry.nX = x;
    entry.nY = y;
    KivDebugPrintf(10, 0, "face_init  %d, %d, %d, %d, %d", face, layer, x, y, step);
    return 1;
}

int AdvCmdFaceCls(ScriptMachine* m) {
    int32_t face = PopI(m);
    if (!CheckRange(face, int32_t(ADV_FACES))) return 0;
    KivDebugPrintf(10, 0, "face_cls  %d", face);
    uint32_t layer = m->faces[face].dwLayer;
    // An entry without a layer holds 0xFFFFFFFF and fails this test, so clearing it succeeds and
    // does nothing.
    if (layer < ADV_LAYERS) {
        AdvLayerLoadFinish(layer);
        // The face goes at once instead of at the next display flush. The entry keeps its layer
        // and position, so face_set works again without another face_init.
        AdvLayerReleaseNow(m, layer);
    }
    return 1;
}

// ---------------------------------------------------------------------------------------------
// Visibility

int AdvCmdSpDraw(ScriptMachine* m) {
    int32_t layer = PopI(m);
    if (!CheckLayer(layer)) return 0;
    SpriteNode* node = AdvLayerNode(m, uint32_t(layer));
    // An empty layer is not an error: the script goes on and nothing is queued.
    if (!node || !node->hSprite) {
        KivDebugPrintf(10, 0, "sp_draw skip");
        return 1;
    }
    KivDebugPrintf(10, 0, "sp_draw  %d", layer);
    Queue(m, OP_SP_DRAW, uint32_t(layer));
    return 1;
}

namespace {

int ShowOrHide(ScriptMachine* m, uint32_t op, int32_t show, const char* name) {
    int32_t layer = PopI(m);
    if (!CheckLayer(layer)) return 0;
    KivDebugPrintf(10, 0, "%s %d", name, layer);
    // The sprite handle is read now, not at the flush, so the entry refers to the picture the
    // layer has at this moment. An empty layer queues nothing and still succeeds.
    if (SpriteNode* node = AdvLayerNode(m, uint32_t(layer))) Queue(m, op, node->hSprite, show);
    return 1;
}

}  // namespace

int AdvCmdSpShow(ScriptMachine* m) { return ShowOrHide(m, OP_SP_SHOW, 1, "sp_show"); }

int AdvCmdSpHide(ScriptMachine* m) { return ShowOrHide(m, OP_SP_HIDE, 0, "sp_hide"); }

int AdvCmdGetBackbuffer(ScriptMachine* m) {
    int32_t layer = PopI(m);
    if (!CheckLayer(layer)) return 0;
    KivDebugPrintf(10, 0, "get_backbuffer %d", layer);
    SpriteNode* node = AdvLayerNode(m, uint32_t(layer));
    // Acts on the sprite immediately, without the display queue, and is left out while a skip
    // runs.
    if (node && !Skipping()) KivSpriteBackBafferCopy(node->hSprite);
    return 1;
}

// ---------------------------------------------------------------------------------------------
// Queries

int AdvCmdIsSp(ScriptMachine* m) {
    int32_t value = PopI(m);
    if (value == -1) {
        KivDebugPrintf(10, 0, "error paramater is_sp %d", value);
        AdvScriptSetResult(m, 0);
        return 0;
    }
    if (value < -1) {
        // Called just for its log message; a value below -1 can't pass the check.
        CheckLayer(value);
        return 0;
    }
    if (value < int32_t(ADV_LAYERS)) {
        // For a layer number a node is enough, even one whose sprite was taken for a transition;
        // the image-number branch below also demands a sprite.
        int32_t result = AdvLayerNode(m, uint32_t(value)) ? 1 : 0;
        AdvScriptSetResult(m, result);
        KivDebugPrintf(10, 0, "[%d]is_sp %d", result, value);
        return 1;
    }
    // Values from 128 up are image numbers, so one operand serves for both layers and other images
    // without overlap.
    const SpriteNode* node = AdvSpriteNodeFromIndex(AdvImageNoToNode(uint32_t(value)));
    int32_t result = node && node->hSprite ? 1 : 0;
    AdvScriptSetResult(m, result);
    KivDebugPrintf(10, 0, "[%d]is_sp %x", result, uint32_t(value));
    return 1;
}

int AdvCmdGetFilename(ScriptMachine* m) {
    uint32_t imageNo = AdvScriptPopArg(m);
    uint32_t slot = AdvScriptPopArg(m);
    const SpriteNode* node = AdvSpriteNodeFromIndex(AdvImageNoToNode(imageNo));
    if (!node) {
        KivDebugPrintf(0, 0, "not image : get_filename %d", int32_t(imageNo));
        // The result tells the cases apart: -1 when there is no such node, 0 when the second
        // operand is no string slot, otherwise the node's name operand. All of them return 1, so
        // the script continues.
        AdvScriptSetResult(m, -1);
        return 1;
    }
    if (!AdvStringRefIsSlot(slot)) {
        KivDebugPrintf(0, 0, "get_filename : string型以外の型を指定しました。");
        AdvScriptSetResult(m, 0);
        return 1;
    }
    char name[ADV_FILE_NAME_BYTES];
    if (node->dwName && AdvLayerGetFileName(m, imageNo, name)) {
        // The slot marker is stripped to get the plain slot number. The slot's text is left
        // unchanged when the node has no name.
        char* text = AdvScriptGetSlot(m, slot & ~ADV_STRINGREF_SLOT);
        AdvStrCopy(text, ADV_STRING_SLOT_BYTES, name);
    }
    AdvScriptSetResult(m, int32_t(node->dwName));
    return 1;
}

// ---------------------------------------------------------------------------------------------
// Animation scripts

int AdvCmdSpAnimeClear(ScriptMachine* m) {
    int32_t layer = PopI(m);
    if (!CheckLayer(layer)) return 0;
    KivDebugPrintf(10, 0, "sp_anime_clear %d", layer);
    if (SpriteNode* node = AdvLayerNode(m, uint32_t(layer))) ReleaseAnime(node);
    return 1;
}

int AdvCmdSpSetAnime(ScriptMachine* m) {
    int32_t layer = PopI(m);
    uint32_t ref = AdvScriptPopArg(m);
    int32_t onFlush = PopI(m);
    if (!CheckLayer(layer)) return 0;
    SpriteNode* node = AdvLayerNode(m, uint32_t(layer));
    if (!node) {
        KivDebugPrintf(0, 0, "not image : sp_set_anime %d", layer);
        return 1;
    }
    char name[ADV_FILE_NAME_BYTES];
    if (!AdvScriptGetFileName(name, m, ref, 1)) return 0;
    KivDebugPrintf(10, 0, "sp_set_anime  %d, %s, %d", layer, name, onFlush);
    // Done only after the file name is resolved, so a bad name leaves the present animation in
    // place. It must come before the apply below, while the node still refers to the old slot.
    ReleaseAnime(node);
    GraphicDatRecord attr = node->attr;
    attr.dwFlags |= ADV_GRAPHIC_FLAG_ANIME;
    AdvStrCopy(attr.szAnime, sizeof attr.szAnime, name);
    // Works from a copy of the node's own attributes with the new script name. Passing the anime
    // bit alone, where an image load passes every bit, limits the apply to the animation.
    AdvGraphicDatApply(node, &attr, ADV_GRAPHIC_FLAG_ANIME);
    // nAnime is read after the apply because the old slot has been released. A nonzero third
    // operand delays the start to the display flush, together with the queued picture changes;
    // zero starts the script now.
    if (onFlush)
        Queue(m, OP_ANIME_START, node->nAnime);
    else
        AdvLayerAnimeStart(node->nAnime);
    return 1;
}

// Until this is registered, sp_anime_clear and sp_set_anime go on without releasing the node's
// animation. Passing null brings that state back.
void AdvLayerCommandsSetAnimeRelease(AdvSpriteNodeAnimeReleaseProc release) {
    g_animeRelease = release;
}
