// The records of the 128 script layers, the face entries and the run state, as the script
// machine holds them (graphics/layer.h and graphics/display_op.h work on them).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct SpriteNode;

enum : uint32_t {
    ADV_LAYERS = 128,
    ADV_LAYERS_SAVED = 64,  // layers 0..63 lead children and are kept in snapshots
    ADV_FACES = 8,
    ADV_LAYER_OPS = 8,
    ADV_LAYER_NONE = 0xFFFFFFFF,
    ADV_TAG_TEXT_MAX = 260,  // bytes of a layer text
};

// GraphicLayer dwFlags.
enum : uint32_t {
    ADV_LAYER_FLAG_OPS = 0x40000,  // image operations or child links present
    ADV_LAYER_FLAG_SHAKE = 0x200000,
    ADV_LAYER_FLAG_MOVIE = 0x400000,    // a movie sprite plays on the layer
    ADV_LAYER_FLAG_LOADING = 0x800000,  // an asynchronous load is pending (sp_load)
    ADV_LAYER_FLAG_LOCK = 0x1000000,    // sp_lock: the whole-screen shake leaves the layer alone
    ADV_LAYER_FLAG_FILTERS = 0x3FFE,    // 1 << f for each filter f = 1..13 of set_filter
};

// GraphicLayer nTransState.
enum : uint32_t {
    ADV_TRANS_NONE = 0,
    ADV_TRANS_CLEAR = 1,  // a transition that removes the picture is staged or running
    ADV_TRANS_IMAGE = 2,  // a transition to a new picture is staged or running
};

// Operation kinds (GraphicLayerOp dwKind, low bits); bit 28 marks a child link.
enum : uint32_t {
    ADV_LAYER_OP_MIX_FILE = 1,
    ADV_LAYER_OP_COPY_LAYER = 2,
    ADV_LAYER_OP_COPY_FILE = 3,
    ADV_LAYER_OP_MASK = 4,
    ADV_LAYER_OP_BOX_BLUR = 5,
    ADV_LAYER_OP_CHILD = 0x10000000,
};

// One image operation applied to the layer's picture (replayed after a load), or a child link.
struct GraphicLayerOp {
    uint32_t dwKind;
    uint32_t dwSource;  // name operand (kinds 1, 3, 4), source layer (2, 5), child layer (link)
    int32_t nDstX;      // kind 5: destination layer, value 1, value 2, value 3
    int32_t nDstY;
    int32_t nSrcX;
    int32_t nSrcY;
    int32_t nWidth;
    int32_t nHeight;
    char szName[32];  // the file name when dwSource is a string-slot reference
};

// A text drawn onto a layer, redrawn after a load.
struct TagText {
    uint32_t dwKind;  // always 1
    uint32_t dwFontType;
    uint32_t dwFontEffect;
    uint32_t dwFontSize;
    uint32_t dwColor1;
    uint32_t dwColor2;
    int32_t nX;
    int32_t nY;
    std::string text;
};
typedef std::vector<TagText> TagTextList;

struct GraphicLayer {
    SpriteNode* pNode;  // the layer's node (16 + layer); 0 when the layer is empty
    uint32_t nFxSlot;   // raster effect slot bound to the layer; 0 none
    int32_t nUserValue;
    uint32_t dwFlags;
    uint32_t nTransState;  // ADV_TRANS_*
    uint32_t bCopied;      // the previous picture is held as a transition's starting image
    uint32_t hTransition;  // KIV transition handle, kept until the layer is released
    uint32_t hTransTo;     // sprite the staged transition ends on
    uint32_t hTransFrom;   // sprite the staged transition starts from
    uint32_t nTransType;
    uint32_t nTransTime;   // ms
    uint32_t nShakeMode;   // 0 vertical, 1 horizontal, 2 both
    int32_t nShakeWidth;   // pixels
    uint32_t dwShakeTime;  // ms; 0xFFFFFFFF endless
    uint32_t dwShakeStart;
    uint32_t dwMovieParam;
    GraphicLayerOp op[ADV_LAYER_OPS];
    // The layer's text list; it lives outside the record, so that clearing the record keeps it.
    TagTextList* VecTagTextPtr;
};

struct FaceEntry {
    uint32_t dwLayer;         // ADV_LAYER_NONE: no face
    int32_t nPriorityOffset;  // -134 x the step given to face_init
    int32_t nX;               // 0xFFFFFFFF: where KIV puts the loaded image
    int32_t nY;
};

// run_stack: runs held back while the mode is on.
enum : uint32_t {
    ADV_RUN_PENDING_NONE = 0,
    ADV_RUN_PENDING_RUN = 1,
    ADV_RUN_PENDING_NO_WAIT = 2,
};
struct AdvRunStackState {
    uint8_t bMode;
    uint32_t dwPendingKind;
    uint32_t dwType;
    uint32_t dwTime;
    uint32_t dwValue;
};
