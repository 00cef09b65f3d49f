// KIV: the platform library the engine runs on. Frame loop and tasks, the work thread and its
// render lock, lists, memory, data files and archives, the debug trace and error log, time,
// random numbers and input; sprites, fonts, thumbnails and sounds in the headers included at the
// end. Later modules add buttons and movies here.
//
// Text passed in and out is Shift-JIS (code page 932), as the engine keeps it. Handles are
// 32-bit ids; 0 is never a valid handle, and a call with a released or unknown handle does nothing.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>

struct HostFile;  // platform/host/host.h

typedef uint32_t KivHandle;

// ---------------------------------------------------------------------------------------------
// Lifecycle

typedef int (*KivStartProc)(void);

// KIV's start-up parameters. The engine fills the fields it owns; "config.dat" keeps nine words.
struct KivSystemParameters {
    void* hInstance;              // module handle passed to WinMain
    uint32_t bFullScreen;         // start in full screen
    uint32_t dwReserved0;         // always 0
    const char* lpWindowTitle;    // product name
    const char* lpWindowClass;    // product name
    uint32_t dwIcon;              // icon resource number (101)
    uint32_t dwFrameRate;         // 60
    int32_t nWindowX;
    int32_t nWindowY;
    int32_t nWindowWidth;
    int32_t nWindowHeight;
    uint32_t dwScreenWidth;
    uint32_t dwScreenHeight;
    uint32_t dwReserved1;         // 0x5FF
    uint32_t dwReserved2;         // 0x5FF
    KivStartProc lpStartFunc;     // called first by KivRun
    uint32_t dwConfigA;
    uint32_t dwDisplayFlags;
    uint32_t dwConfigB;
    uint32_t dwConfigC;
    uint32_t dwConfigD;
};

struct KivPoint {
    int32_t x;
    int32_t y;
};

// Starts the device that the executable configured (KivDeviceConfigure): opens the trace and
// the error log. 0 when it cannot start (no device configured, the trace cannot be opened).
int KivDeviceStart(void);
void KivDefaultCreate(KivSystemParameters* params);
int KivInit(const KivSystemParameters* params);  // nonzero on success
void KivRun(void);                                // start function, then frames until KivEnd
void KivEnd(void);                                // ends the loop after the current frame
int KivIsEnd(void);                               // 1 once KivEnd was called
void KivGetSystemParameters(KivSystemParameters* params);
void KivUninit(void);

// The window and window-level state that the engine reads and sets (the headless device keeps
// the window's values as state, on a desktop of 1920 x 1080).
//
// The window shows the screen (the screen width and height of the parameters) scaled to fit
// its client area at the screen's aspect ratio. Its place and size are the client area's, in
// desktop pixels; KivGetSystemParameters answers those of window mode, also while full screen.
void KivWindowGetPosCenter(KivPoint* point, int32_t width, int32_t height);  // on the desktop
void KivWindowChangeMode(uint32_t fullScreen);
uint32_t KivCheckWindowMode(void);  // 1 full screen, 0 window
void KivChangeWindowSize(int32_t width, int32_t height);  // the window-mode size
// The window's caption (Shift-JIS, shown converted to UTF-8); starts as the parameters'
// lpWindowTitle. Headless it is kept as a value.
void KivWindowSetTitle(const char* title);
const char* KivWindowGetTitle(void);
void KivWindowGetPos(int32_t* x, int32_t* y);             // where the client area is now
void KivGetWindowSize(int32_t* width, int32_t* height);   // the client area now
// Aspect modes 0 to 3 are kept as a value; the screen always keeps its aspect ratio.
void KivChangeAspectMode(uint32_t mode);
uint32_t KivCheckAspectMode(void);
// Whether the player may switch between window and full screen: while off, the window-mode key
// (KIV_KEYEX_WINDOWMODE) reports nothing. On at KivInit.
void KivWindowChangeEnable(uint32_t enable);
uint32_t KivWindowChangeEnableIs(void);
int IsActive(void);  // 1 when the game window has the focus
void KivEffectEnable(uint32_t enable);
uint32_t KivEffectEnableIs(void);
// The mouse cursor over the window. With `system` 1, `name` is a resource number (0x7F00: the
// arrow; KivResourceName makes one); with 0, a ".tga" (or other picture) found with
// KivFileCreate, whose pixel (hotX, hotY) is the pointer's point. A picture that cannot be found
// or read is logged at target 0 and leaves the cursor as it was.
void KivSetCursor(const char* name, uint32_t system, int32_t hotX, int32_t hotY);
inline const char* KivResourceName(uint32_t id) {
    return reinterpret_cast<const char*>(static_cast<uintptr_t>(id));
}
// Hides the pointer after that many ms without motion (0: never).
void KivCursorSetAutoHideTime(uint32_t ms);
void KivFrameRateSet(int32_t rate);  // frames a second with a window; -1 unlimited
int32_t KivFrameRateGet(void);
void KivEndUpdate(uint32_t value);

// Touch input. No touch device is known to this platform: KivIsTouch answers 0 and no gesture
// is delivered; the switches are kept as values.
int KivIsTouch(void);
void KivTouchEnable(uint32_t enable);  // 1 or 0
void KivTouchMode(uint32_t mode);      // 1 or 0
uint32_t KivIsTouchMode(void);
// A gesture record: the 48 bytes of the Windows gesture record (size, flags, id, target window,
// location x and y as i16, instance id, sequence id, 4 bytes of alignment, u64 argument, size
// of the extra arguments, 4 bytes of alignment), little-endian.
enum : uint32_t { KIV_GESTURE_RECORD_BYTES = 48 };
typedef void (*KivGestureProc)(const uint8_t* record);
// The function KIV calls with each gesture, on the main thread between frames (0: none).
void KivSetGesture(KivGestureProc callback);
KivGestureProc KivGetGesture(void);
// The power-saving byte; kept as a value.
void KivSetPow(uint8_t value);
uint8_t KivGetPow(void);

// Renderer handle of the engine (one renderer; the handle only identifies it).
KivHandle KivRenderInit(void);
void KivRenderSetActive(KivHandle renderer);
KivHandle KivRenderGetActive(void);
void KivRenderUninit(KivHandle renderer);
int Kiv3DIs(void);
// The 3D core's figures, meaningful only while Kiv3DIs() is nonzero; this platform draws in
// software, so all of them are 0 here.
struct KivCore {
    uint32_t dwValue;     // the first core word
    uint32_t dwValue2;    // the second core word
    uint32_t dwFeatures;  // bit 1: the core feature
};
const KivCore* KivGetCore(void);
uint32_t KivCoreAdapterCount(void);
// The adapter's current display mode: width, height, refresh rate, format. 0 when unknown.
int KivCoreDisplayMode(uint32_t adapter, uint32_t mode[4]);
uint64_t KivCoreTextureMemory(void);  // available texture memory in bytes

// ---------------------------------------------------------------------------------------------
// Tasks

typedef void (*KivTaskProc)(void* data);

// Creates a task that runs `step` once a frame (in creation order) and `exit` when KIV ends it.
// The data block of `size` bytes is zeroed and handed to both. Returns 0 on failure.
KivHandle KivTaskCreate(KivTaskProc step, KivTaskProc exit, uint32_t size, void** data, int kind,
                        int reserved, const char* name);
void KivTaskSetTaskData(KivHandle task);  // its block becomes what KivTaskGetTaskData(0) returns
void* KivTaskGetTaskData(int index);
void KivTaskChangeNext(KivTaskProc step);     // the running task's step, from the next frame
void KivTaskChangeNextImm(KivTaskProc step);  // the running task's step, at once
void KivTaskFree(KivHandle task);
void KivTaskReProcess(KivHandle task);

// ---------------------------------------------------------------------------------------------
// Work thread and render lock
//
// Jobs run one at a time on a real thread. A job holds the render lock while it works and leaves
// it only around file loading. The headless device interleaves the jobs with the frames in a
// fixed way, so a run gives the same result every time.

typedef void (*KivJobProc)(void* arg);

int KivAttachWorkProcess(KivJobProc job, void* arg);  // 1 when queued
int KivAttachProcess(KivJobProc job, void* arg);      // runs on the main thread, returns after
int KivIsWorkThreadId(void);                          // nonzero on the work thread
void KivRenderLockEnter(void);
void KivRenderLockLeave(void);
void KivSleep(uint32_t ms);  // on the work thread: gives the frames a turn
int KivWorkIdle(void);        // 1 when no job is queued or running

// ---------------------------------------------------------------------------------------------
// Lists of kind-tagged entries

KivHandle KivListCreate(void);
int KivListPush(KivHandle list, void* data, uint32_t kind);      // at the front
int KivListPushLast(KivHandle list, void* data, uint32_t kind);  // at the end
void* KivListPop(KivHandle list, uint32_t kind);  // frontmost entry of that kind, 0 when none
void* KivListPopFirst(KivHandle list);            // frontmost entry of any kind
// The frontmost entry of kind `first`, or when there is none of kind `second` (one look through
// the list); *kind says which was taken. 0 when there is neither.
void* KivListPopEither(KivHandle list, uint32_t first, uint32_t second, uint32_t* kind);
uint32_t KivListGetDataCount(KivHandle list, uint32_t kind);
void* KivListGetData(KivHandle list, uint32_t kind, uint32_t index);  // index from the front
void* KivListFind(KivHandle list);      // frontmost entry; starts a walk
void* KivListFindNext(KivHandle list);  // next entry of the walk, 0 at the end
int KivListDelete(KivHandle list, void* data);  // 1 when it was on the list
void KivListRelease(KivHandle list);             // entries are the caller's to free

// ---------------------------------------------------------------------------------------------
// Memory

void* KivMemoryAlloc(size_t size, int flag);  // zeroed; 0 on failure
void KivMemoryFree(void* block);
int32_t KivGetAllocCount(void);
// KIV's scratch memory: pool 0 holds KIV_MEMORY_POOL_BYTES for a caller that uses it at once and
// keeps nothing in it (a stored thumbnail on its way into a sprite). Made on first use and kept
// for the process; 0 for another index, or when it cannot be made. Main thread only.
enum : uint32_t { KIV_MEMORY_POOL_BYTES = 16u << 20 };
void* GetMemoryPool(int index);

// ---------------------------------------------------------------------------------------------
// Data files
//
// KivFileCreate looks a name up in the search locations (folders and ".pac" archives, the newest
// first, then the game folder), ignoring ASCII case, and opens it. The handle is read with
// HostFileRead and closed with HostFileClose; its data start at `dwOffset` and run `dwSize` bytes.

struct KivFileInfo {
    uint32_t dwOffset;
    uint32_t dwReserved;
    uint32_t dwSize;
};

HostFile* KivFileCreate(const char* name, KivFileInfo* info);  // 0 when not found
// 1 when a lookup finds the name, whether or not it can then be opened and read.
int KivFileExists(const char* name);
// Moves the file position: origin 0 from the start, 1 from the current position, 2 from the end.
// Returns the new position, or -1.
int64_t KivFileSetFilePointer(HostFile* file, int64_t offset, int origin);
void KivSystemPathSet(const char* path);  // a folder or the base name of a ".pac" archive
void KivSystemPathClear(void);
const char* KivGetFilePath(const char* name);  // the game folder

// ---------------------------------------------------------------------------------------------
// Debug trace and error log

int KivDebugIs(void);
// 1 while a debug line goes anywhere (a trace is open); KivDebugPrintf formats nothing otherwise,
// and a caller may skip the work of building its arguments.
int KivDebugListening(void);
void KivDebugPrintf(int target, int flag, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
void KivDebugVPrintf(int target, const char* format, va_list args);
void KivErrorLogPrintf(const char* format, ...) __attribute__((format(printf, 1, 2)));
void KivDebugWindowCreate(int id, const char* title, int kind);
void KivDebugSetData(int id, void* data, uint32_t words);
void KivDebugSetEBP(void* framBase);
// The state word of the debug windows (shown, placed); 0 at start. Headless it is state only.
int32_t KivDebugWindowGetState(void);
void KivDebugWindowSetState(int32_t state);
void KivDebugSetESP(void* frameTop);
// Between these two (they nest), a line that repeats is written once (error lines: the debug
// output, target 0, and the error log) or its first 100 times (other targets); at the outermost
// end, each line held back is written once more with its count: "TEXT (N times)". The script
// run is such a window, so that a loop of failing commands cannot flood the trace.
void KivDebugRepeatsBegin(void);
void KivDebugRepeatsEnd(void);
// A line for the player's console: standard error, UTF-8, after "advrun: ", unless the trace
// already goes to the console. Error-log lines and message boxes are written so as well.
void KivConsolePrintf(const char* format, ...) __attribute__((format(printf, 1, 2)));
// The exit status of a run that ends normally: 0 unless something failed that the player must
// hear of at the end (a start that could not load its script, a dump or a screenshot that
// could not be written). A second status never replaces the first.
void KivExitStatusSet(int status);
int KivExitStatusGet(void);
// A message box or the first-run window, as the trace shows it.
void KivTraceBox(const char* caption, const char* text, const char* answer);
// Text for an attached debugger, as the trace shows it (target "dbg").
void KivTraceDebugOutput(const char* text);

// ---------------------------------------------------------------------------------------------
// Time and random numbers

uint32_t KivtimeGetTime(void);  // milliseconds
// Blocks the calling thread for `ms` while time is the wall clock's; on the frame clock time
// does not pass by waiting, so it returns at once.
void KivDelay(uint32_t ms);
uint32_t KivGetFrameCount(void);
uint32_t KivRandom(void);    // 0..32767
// 0..0x7FFFFFFF: a value that stays non-negative as a signed script value, so that a signed
// remainder lies between 0 and the divisor.
uint32_t KivRandomEx(void);
void KivRandomSeed(uint32_t seed);

// ---------------------------------------------------------------------------------------------
// Input
//
// Key bits. Push: pressed this frame; pull: released this frame; on: held; on-ex: held, for
// repeating triggers; ex: the extra keys below.

enum : uint32_t {
    KIV_KEY_ESC = 0x00000001,
    KIV_KEY_ENTER = 0x00000002,    // advance key
    KIV_KEY_SPACE = 0x00000004,    // advance key
    KIV_KEY_CTRL = 0x00000008,     // the modifier: held, it skips
    KIV_KEY_SHIFT = 0x00000010,
    KIV_KEY_ALT = 0x00000020,      // held, an advance key does not advance
    KIV_KEY_TAB = 0x00000040,
    KIV_KEY_UP = 0x00000080,       // previous option
    KIV_KEY_DOWN = 0x00000100,     // next option
    KIV_KEY_LEFT = 0x00000200,
    KIV_KEY_RIGHT = 0x00000400,
    KIV_KEY_F1 = 0x00000800,       // F1 to F9: 0x800 << n
    KIV_KEY_F2 = 0x00001000,
    KIV_KEY_F3 = 0x00002000,
    KIV_KEY_F4 = 0x00004000,
    KIV_KEY_F5 = 0x00008000,
    KIV_KEY_F6 = 0x00010000,
    KIV_KEY_F7 = 0x00020000,
    KIV_KEY_F8 = 0x00040000,
    KIV_KEY_F9 = 0x00080000,
    KIV_KEY_F10 = 0x00100000,
    KIV_KEY_F11 = 0x00200000,
    KIV_KEY_F12 = 0x00400000,
    KIV_KEY_CLICK = 0x00800000,    // main (left) mouse button
    KIV_KEY_RCLICK = 0x01000000,   // right mouse button
    KIV_KEY_MCLICK = 0x02000000,   // middle mouse button
    KIV_KEY_PAGEUP = 0x04000000,
    KIV_KEY_PAGEDOWN = 0x08000000,
    KIV_KEY_HOME = 0x10000000,
    KIV_KEY_END = 0x20000000,
    KIV_KEY_TAP = 0x40000000,      // a touch tap
    KIV_KEY_BACKSPACE = 0x80000000,

    KIV_KEY_ADVANCE = KIV_KEY_CLICK | KIV_KEY_ENTER | KIV_KEY_SPACE,  // 0x800006
};

enum : uint32_t {
    KIV_KEYEX_WINDOWMODE = 0x00000008,  // Alt+Enter: toggles window and full screen
};

struct KivKeyName {
    const char* name;  // as the input script writes it
    uint32_t bit;
    int ex;            // 1 for a bit of KivInputGetKeyEx
};
const KivKeyName* KivKeyNames(size_t* count);
const KivKeyName* KivKeyFind(const char* name);

uint32_t KivInputGetKeyPush(void);
uint32_t KivInputGetKeyPull(void);
uint32_t KivInputGetKeyOn(void);
uint32_t KivInputGetKeyOnEx(void);
uint32_t KivInputGetKeyEx(void);
int32_t KivInputGetWheel(void);  // this frame's wheel steps in the low 16 bits, forward > 0
int32_t KivInputGetMouseX(void);
int32_t KivInputGetMouseY(void);
void KivInputClear(void);
void KivInputKeyRepeatClear(void);
void KivInputKeyCancel(uint32_t mask, uint32_t value);
void KivCursorSetPos(int32_t x, int32_t y);  // in screen pixels; moves the real pointer too

#include "platform/kiv/kiv_sprite.h"
#include "platform/kiv/kiv_pixels.h"
#include "platform/kiv/kiv_effect.h"
#include "platform/kiv/kiv_font.h"
#include "platform/kiv/kiv_thumbnail.h"
#include "platform/kiv/kiv_movie.h"
#include "platform/kiv/kiv_button.h"
#include "platform/kiv/kiv_fx.h"
#include "platform/kiv/kiv_sound.h"
