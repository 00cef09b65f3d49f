// Records of the script thread and the script messages, held in the ScriptMachine.
#pragma once

#include <cstdint>

enum : uint32_t {
    ADV_MESSAGE_SLOTS = 8,
    ADV_MESSAGE_WINDOW_MODE = 0,  // the window-mode key; param 1 when the game runs in a window
    ADV_MESSAGE_UNREAD = 1,       // a refused skip over unread text; param 0
    ADV_MESSAGE_SELECT = 2,       // a choice starts (param 0) or has been made (param 1)
};

// The routine that runs beside the main script once a frame.
struct ThreadRecord {
    uint32_t bActive;        // 1 after create_thread, 0 after exit_thread
    uint32_t bEnabled;       // nonzero while the thread may run
    uint32_t dwStarted;      // turns begun and not yet returned
    uint32_t dwStartOffset;  // code offset (from the code base) at which a turn begins
    uint32_t dwLabel;        // the label number given to create_thread
};

struct MessageSlot {
    uint32_t bPosted;  // posted and not yet fetched
    uint32_t dwParam;
};

// Eight engine messages and the one handler that receives them (72 bytes).
struct MessageBlock {
    uint32_t bPending;        // a message was posted since the last dispatch
    uint32_t dwHandlerOffset; // code offset of the handler label; 0 none
    MessageSlot slot[ADV_MESSAGE_SLOTS];
};
static_assert(sizeof(ThreadRecord) == 20, "the thread record is five words");
static_assert(sizeof(MessageBlock) == 72, "the message block is 72 bytes");
