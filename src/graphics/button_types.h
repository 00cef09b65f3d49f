// The records of the buttons: the manager inside ScriptMachine, its 16 groups of 128 slots, and
// the 32 key-trigger slots that follow them. Plain data, all zero at start but the style slots,
// which the reset sets to -1.
#pragma once

#include <cstdint>

#include "graphics/sprite_node.h"
#include "platform/kiv/kiv.h"

enum : uint32_t {
    ADV_BUTTON_GROUPS = 16,
    ADV_BUTTON_SLOTS = 128,
    ADV_BUTTON_STYLES = 6,
    ADV_BUTTON_SAVED_GROUPS = 4,  // the snapshot keeps groups 0..3
    ADV_BUTTON_SLOT_BYTES = 32,
    ADV_BUTTON_FLAG_DISABLED = 0x1,
    ADV_SYSTEM_BUTTONS = 32,
};

// Style slot indexes, in the order of ButtonGroup::nStyle.
enum : uint32_t {
    ADV_BTN_STYLE_SLOT_SKIP = 0,
    ADV_BTN_STYLE_SLOT_AUTO = 1,
    ADV_BTN_STYLE_SLOT_VOICE = 2,
    ADV_BTN_STYLE_SLOT_NAME = 3,
    ADV_BTN_STYLE_SLOT_REC = 4,  // BTN_STYLE_REC and BTN_STYLE_REC2
    ADV_BTN_STYLE_SLOT_VOICE2 = 5,
};

struct ButtonSlot {
    SpriteNode* lpNode;     // none = empty slot
    uint32_t dwClickLabel;  // code offsets; 0 none
    uint32_t dwHoverLabel;
    uint32_t dwLeaveLabel;
    uint32_t dwReserved;
    int32_t nLinkedId;
    int32_t nTips;
    uint32_t dwFlags;       // ADV_BUTTON_FLAG_*
};

struct ButtonGroup {
    int32_t bInit;
    int32_t bSlideReleased;
    int32_t bLocked;
    uint32_t dwLockTime;   // 0xFFFFFFFF: until btn_unlock
    uint32_t dwLockStart;
    int32_t nLastClicked;
    int32_t nHovered;
    int32_t nLastLeft;
    KivHandle hButton;     // KIV button object
    ButtonSlot* lpHoverSlot;
    uint32_t dwClickSound;  // StringRef; 0 none
    uint32_t dwHoverSound;
    ButtonSlot slots[ADV_BUTTON_SLOTS];
    SpriteNode* lpHoverNode;
    KivSpriteInfo hoverInfo;  // the hovered button's sprite state when its hover began
    int32_t nStyle[ADV_BUTTON_STYLES];
    int32_t nToggle;
};

struct ButtonManager {
    uint8_t bReleaseMode;      // 1: the advance keys are the released ones
    uint32_t dwInvalidStart;
    uint32_t dwInvalidTime;    // 0 none; 0xFFFFFFFF until set again
    int32_t bRunSkip;
    ButtonGroup groups[ADV_BUTTON_GROUPS];
};

// A key trigger.
struct SystemButton {
    uint32_t bInit;
    uint32_t bEnable;
    uint32_t dwHeldMask;  // 0xFFFFFFFF: fires again while its key is held
    uint32_t dwLabel;     // code offset; 0 none
};
