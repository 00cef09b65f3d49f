// The system queries of the utility group: network and touch state, the 3D core, memory and disk
// figures, the system's version, touch gestures that call into the script, the clocks, sleeping,
// the allocation count, the click recorder, formatted debug output and a few one-word settings.
#pragma once

#include <cstdint>

#include "platform/kiv/kiv.h"

struct ScriptMachine;

enum : uint32_t {
    ADV_GESTURE_FIRST = 3,  // zoom; 4 pan, 5 rotate, 6 two-finger tap
    ADV_GESTURE_LAST = 7,   // press and tap
    ADV_DEBUG_OUTPUT_CHARS = 2047,
};

// The gesture state in the ScriptMachine: the last record KIV reported and the label (a code
// offset from the code base; 0 none) that each gesture id 3..7 calls.
struct GestureState {
    uint8_t record[KIV_GESTURE_RECORD_BYTES];
    uint32_t dwLabel[ADV_GESTURE_LAST - ADV_GESTURE_FIRST + 1];
};

// The one-byte user flag (get_user_flag, set_user_flag): global, 0 or 1.
extern uint8_t AdvUserFlag;

// Pops the format and seven values and, while the debug switch is on, prints the formatted text
// at `level` (the output holds at most 2,047 characters): %d %x (eight upper-case digits) %f (a
// file name) %t (a text), in either case, and %<digits>d with a field width. Any other directive
// prints nothing and takes no value. Returns 1.
int AdvDebugOutputCore(ScriptMachine* machine, int level);
// The function KIV calls with each gesture: keeps the record and, for a gesture id 3..7 with a
// label, makes the script run the label and come back to where it was.
void AdvGestureCallback(const uint8_t* record);

int AdvCmdIsNetwork(ScriptMachine* machine);
int AdvCmdIsTouch(ScriptMachine* machine);
int AdvCmdDebugOutputError(ScriptMachine* machine);
int AdvCmdTouchEnable(ScriptMachine* machine);
int AdvCmdDebugOutputTrace(ScriptMachine* machine);
int AdvCmdGetCoreValue(ScriptMachine* machine);
int AdvCmdGetCoreValue2(ScriptMachine* machine);
int AdvCmdIsCoreFeature(ScriptMachine* machine);
int AdvCmdIs3d(ScriptMachine* machine);
int AdvCmdGetMemoryStatus(ScriptMachine* machine);
int AdvCmdGetDiskFree(ScriptMachine* machine);
int AdvCmdGetOsVersion(ScriptMachine* machine);
int AdvCmdGetCoreDeviceInfo(ScriptMachine* machine);
int AdvCmdSetTouchMode(ScriptMachine* machine);
int AdvCmdIsTouchMode(ScriptMachine* machine);
int AdvCmdGestureCallSet(ScriptMachine* machine);
int AdvCmdGestureCallReset(ScriptMachine* machine);
int AdvCmdGetGestureInfo(ScriptMachine* machine);
int AdvCmdSetPow(ScriptMachine* machine);
int AdvCmdGetSceneSkip(ScriptMachine* machine);
int AdvCmdGetVideoMemory(ScriptMachine* machine);
int AdvCmdIsThumbnailMosaic(ScriptMachine* machine);
int AdvCmdSetSpareWord(ScriptMachine* machine);
int AdvCmdGetUserFlag(ScriptMachine* machine);
int AdvCmdSetUserFlag(ScriptMachine* machine);
int AdvCmdGetTimeMs(ScriptMachine* machine);
int AdvCmdSleep(ScriptMachine* machine);
int AdvCmdGetAllocCount(ScriptMachine* machine);
int AdvCmdBeginSkip(ScriptMachine* machine);
int AdvCmdEndSkip(ScriptMachine* machine);
int AdvCmdGetBeginSkipKeystate(ScriptMachine* machine);
