// The record of the choices inside ScriptMachine: what select_init and its kin configure, and the
// options of the run on screen. Plain data, all zero at start.
#pragma once

#include <cstdint>

#include "platform/kiv/kiv.h"

enum : uint32_t {
    ADV_SELECT_OPTIONS = 16,      // slots; a run holds at most 15 entries
    ADV_SELECT_TEXT_BYTES = 260,  // an option's text
    ADV_SELECT_SHOWN = 0x1,       // option flags: the entry is shown
    ADV_SELECT_SELECTABLE = 0x2,  // it reacts to the pointer and can be taken
    ADV_SELECT_TAKEN = 0x200,     // input state: the option was taken this frame
};

struct SelectBlock {
    uint32_t bVisible;      // set by select_begin and text_show; while 0 no input is taken
    uint32_t bLock;         // select_lock: every option uses rows 0 and 1
    int32_t nCount;         // options of the current run
    int32_t nCursor;        // keyboard cursor (option index), -1 none
    uint32_t dwBackName;    // file-name operand of the back image
    uint32_t dwNormalColor;  // ARGB, alpha forced to 0xFF
    uint32_t dwHoverColor;
    uint32_t dwThirdColor;  // kept and saved, not drawn
    // Low 16 bits this frame's state (0 none, option + 1 under the pointer, | 0x200 taken), high
    // 16 bits the previous frame's.
    uint32_t dwState;
    uint32_t dwDecide;  // callbacks: code offsets, 0 none
    uint32_t dwHover;
    uint32_t dwLeave;
    KivHandle hBack[ADV_SELECT_OPTIONS];
    KivHandle hText[ADV_SELECT_OPTIONS];
    uint32_t dwTarget[ADV_SELECT_OPTIONS];  // code offsets of the options' labels
    int32_t nRow[ADV_SELECT_OPTIONS];       // row offsets
    uint32_t dwFlags[ADV_SELECT_OPTIONS];   // ADV_SELECT_SHOWN, ADV_SELECT_SELECTABLE
    char szText[ADV_SELECT_OPTIONS][ADV_SELECT_TEXT_BYTES];
};
