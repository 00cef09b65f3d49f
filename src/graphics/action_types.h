// The records of the action sets, kept in the script machine. An action is one timed change of
// a layer (or the start of a sound effect) described by a 72-byte entry; the entries of a line
// run one after another, the lines of a set side by side, the sets independently.
#pragma once

#include <cstdint>

enum : uint32_t {
    ADV_ACTION_SETS = 16,
    ADV_ACTION_LINES = 54,
    ADV_ACTION_ENTRIES = 120,
    ADV_ACTION_PARAMS = 16,
    ADV_ACTION_KINDS = 24,
    ADV_ACTION_ENTRY_BYTES = 72,
    ADV_ACTION_LINE_BYTES = 8 + ADV_ACTION_ENTRIES * ADV_ACTION_ENTRY_BYTES,  // 8,648 in a file
    ADV_ACTION_END_MARK = 0xFFFFFFFF,  // ends a set's lines in a snapshot
};

// Set modes.
enum : uint32_t {
    ADV_ACTION_RUN = 1,       // for a fixed time
    ADV_ACTION_SYNC_RUN = 2,  // the script waits until the set ends; any input ends it
    ADV_ACTION_LOOP_RUN = 3,  // the lines repeat a number of times (0xFFFFFFFF endless)
};

// The kinds, the index of the kind table.
enum ActionKind : uint32_t {
    ADV_ACTION_STRAIGHT = 0,
    ADV_ACTION_SHAKE = 1,
    ADV_ACTION_ALPHA = 2,
    ADV_ACTION_WAIT = 3,
    ADV_ACTION_ROTATE = 4,
    ADV_ACTION_SCALE = 5,
    ADV_ACTION_MOVEPOS = 6,
    ADV_ACTION_DECELE = 7,
    ADV_ACTION_ACCELE = 8,
    ADV_ACTION_SE = 9,
    ADV_ACTION_SHAKE2 = 10,
    ADV_ACTION_ANIMATION = 11,
    ADV_ACTION_ANIMATION_EX = 12,
    ADV_ACTION_SCALE_EX = 13,
    ADV_ACTION_ROTATE_EX = 14,
    ADV_ACTION_STRAIGHT2 = 15,
    ADV_ACTION_MOVE_RECT = 16,
    ADV_ACTION_COLOR = 17,
    ADV_ACTION_CIRCLE = 18,
    ADV_ACTION_CIRCLE_REVERT = 19,
    ADV_ACTION_MASK_IN = 20,
    ADV_ACTION_MASK_OUT = 21,
    ADV_ACTION_SHOW = 22,
    ADV_ACTION_HIDE = 23,
};

// For the layer kinds param 0 is a sprite node index (ADV_SPRITE_NODE_NONE: no node); the other
// parameters are the kind's own.
struct ActionEntry {
    uint32_t param[ADV_ACTION_PARAMS];
    uint32_t nKind;
    uint32_t dwTime;  // ms, 0 allowed
};
static_assert(sizeof(ActionEntry) == ADV_ACTION_ENTRY_BYTES, "an action entry is 72 bytes");

struct ActionLineState {
    uint32_t bRunning;   // the current entry has started and not ended
    uint32_t dwEndTime;  // end of the current entry, in ms from the set's start (accumulated)
    int32_t nCurrent;
};

struct ActionLine {
    int32_t nCount;  // 0..120
    void* pTask;     // the current entry's task; 0 none
    ActionEntry entries[ADV_ACTION_ENTRIES];
};

struct ActionSet {
    uint32_t bActive;
    uint32_t bFinished;  // an endless loop set completed a cycle in this driver pass
    int32_t nLineMark;
    uint32_t dwReserved;
    uint32_t dwStartTime;  // of the set, or of its current loop cycle
    uint32_t dwTime;       // modes 1 and 2: ms; mode 3: the loops left, 0xFFFFFFFF endless
    uint32_t nMode;
    ActionLineState state[ADV_ACTION_LINES];
    ActionLine lines[ADV_ACTION_LINES];
};

struct ActionManager {
    uint32_t nCurrentSet;  // the set the adders fill and set number -1 means
    uint32_t bClearReserve[ADV_ACTION_SETS];  // end the set at the next text advance
    ActionSet sets[ADV_ACTION_SETS];
    uint32_t nPushedSet;
    ActionSet* pPushedSet;  // the copy action_push holds; 0 none
    uint32_t bSyncWaiting;
    int32_t nSyncWaitSet;
};
