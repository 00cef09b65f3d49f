// What the parts of KIV share among themselves (not for the engine): the handle table, and the
// calls by which the frame loop drives the clock, the input, the work thread and the device.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/host/host.h"
#include "platform/kiv/kiv.h"
#include "platform/kiv/kiv_device.h"

struct KivDrawItem;    // compositor.h
struct KivScreenPlan;

// Opens a file that KIV has already found on disk, by its POSIX path (host_file.cpp); the name
// is not converted again, so a name that does not survive the trip through code page 932
// still opens. 0 when it cannot be opened or is a folder.
HostFile* HostFileOpenPosix(const std::string& posixPath);
// HostFileWriteAll for a POSIX path: through a temporary file renamed over the old one.
bool HostFileWriteAllPosix(const std::string& posixPath, const void* data, size_t size);

struct KivImage;

namespace kiv {

// The largest picture KIV decodes: a 16384 x 4096 sheet, 256 MiB of pixels.
constexpr int64_t kMaxImagePixels = int64_t(16384) * 4096;
// BMP and TGA (kiv_bitmap.cpp): what the data look like, their size, and their pixels.
bool IsBmp(const uint8_t* data, size_t size);
bool IsTga(const uint8_t* data, size_t size);
bool BitmapSize(const uint8_t* data, size_t size, int32_t* width, int32_t* height,
                std::string* error);
bool BitmapDecode(const uint8_t* data, size_t size, KivImage* image, std::string* error);

// Handles are a slot index (low 20 bits, from 1) and the slot's generation (high 12 bits,
// never 0), so that a released handle, or 0, finds nothing even after its slot is reused.
template <class T>
class HandleTable {
  public:
    KivHandle Add(T* object) {
        uint32_t index;
        if (!free_.empty()) {
            index = free_.back();
            free_.pop_back();
        } else {
            if (slots_.size() >= kIndexMask) return 0;
            index = static_cast<uint32_t>(slots_.size());
            slots_.push_back(Slot{});
        }
        Slot& slot = slots_[index];
        slot.generation = slot.generation % kGenerationMax + 1;
        slot.object = object;
        return (slot.generation << kIndexBits) | (index + 1);
    }
    T* Get(KivHandle handle) const {
        uint32_t index = (handle & kIndexMask) - 1;
        if ((handle & kIndexMask) == 0 || index >= slots_.size()) return nullptr;
        const Slot& slot = slots_[index];
        if (slot.object == nullptr || slot.generation != (handle >> kIndexBits)) return nullptr;
        return slot.object;
    }
    // Forgets the handle and returns its object (0 when the handle was not live).
    T* Remove(KivHandle handle) {
        T* object = Get(handle);
        if (!object) return nullptr;
        slots_[(handle & kIndexMask) - 1].object = nullptr;
        free_.push_back((handle & kIndexMask) - 1);
        return object;
    }
    // Calls f for every live object, in slot order.
    template <class F>
    void ForEach(F f) const {
        for (const Slot& slot : slots_)
            if (slot.object) f(slot.object);
    }
    // Every live object, in slot order.
    std::vector<T*> Objects() const {
        std::vector<T*> out;
        for (const Slot& slot : slots_)
            if (slot.object) out.push_back(slot.object);
        return out;
    }
    // Forgets every handle; generations stay, so old handles stay dead.
    void Clear() {
        free_.clear();
        for (uint32_t i = static_cast<uint32_t>(slots_.size()); i-- > 0;) {
            slots_[i].object = nullptr;
            free_.push_back(i);
        }
    }

  private:
    static constexpr uint32_t kIndexBits = 20;
    static constexpr uint32_t kIndexMask = (1u << kIndexBits) - 1;
    static constexpr uint32_t kGenerationMax = (1u << (32 - kIndexBits)) - 1;
    struct Slot {
        T* object = nullptr;
        uint32_t generation = 0;
    };
    std::vector<Slot> slots_;
    std::vector<uint32_t> free_;
};

// Clock (kiv_time.cpp): the frame counter that time and the trace read. ClockStart begins the
// run's time: with `wall`, milliseconds of a monotonic clock from now, else the frame's time.
void ClockSetFrame(uint32_t frame);
void ClockStart(bool wall);

// Movies (kiv_movie.cpp): the frame due now into every playing movie sprite, the full-screen
// movie ended by its end or a skip key; the release of every movie at KivUninit.
void MovieFrame();
void MovieReleaseAll();

// Raster effects (kiv_fx.cpp): the wave of a sprite drawn now and the screen's, into what the
// compositor draws; the release of every effect at KivUninit.
void FxSpriteWave(KivHandle sprite, KivDrawItem* item);
void FxScreenWave(KivScreenPlan* plan);
void FxReleaseAll();

// Input (kiv_input.cpp).
void InputReset();       // nothing held, no cancel mask, no pointer position (-1, -1)
void InputBeginFrame();  // push, pull and wheel of the last frame end
void InputApply(const KivInputEvent& event);

// Trace and error log (kiv_debug.cpp).
bool TraceOpen(const std::string& file, std::string* error);
void TraceClose();
void ErrorLogSetFile(const std::string& file);  // empty: the default place
void ErrorLogClose();
// The trace lines of KIV's own calls, under a tag in place of a target number ("snd").
void DebugTagPrintf(const char* tag, const char* format, ...) __attribute__((format(printf, 2, 3)));
void DebugTagVPrintf(const char* tag, const char* format, va_list args);
bool TraceIsOpen();  // a trace is being written: worth formatting for
void DebugSetEnabled(bool enabled);
void DebugReset();  // forgets the debug windows and data
void ExitStatusReset();  // a new run: the exit status is 0 again
// What KivDebugSetData registered for a debug window (tests); false when nothing was.
bool DebugGetData(int id, void** data, uint32_t* words);

// Tasks (kiv_task.cpp).
void TaskRunFrame();    // every task's step once, in creation order
void TaskRunExits();    // every task's exit step once, in creation order
void TaskReleaseAll();  // frees every task and its block
bool TaskAnyLive();     // a task that has not ended or been freed

// Work thread (kiv_work.cpp).
void WorkTurn();      // the worker's turn between frames; returns when it gives the turn back
void WorkShutdown();  // stops the worker (a job still running is abandoned where it waits)

// Lists and files (kiv_list.cpp, kiv_file.cpp).
void ListReleaseAll();
void FileReset();
// The whole of a data file found with KivFileCreate; false when it is missing, unreadable or empty.
bool FileReadData(const char* name, std::vector<uint8_t>* data);
// The POSIX path of a file below the game folder named by a relative engine path, each
// component matched exactly or else without ASCII case; empty when there is none.
std::string ResolveGameFile(const char* name);

// The device (device/device.cpp).
const KivDeviceOptions& DeviceOptions();
bool DeviceFrameClock();                // time is the frame's and frames are not paced
void DeviceRunStart();                  // the input script starts again at frame 0
void DeviceFrameBegin(uint32_t frame);  // waits for the frame's time, applies its input
bool DeviceFramesDone(uint64_t framesRun);  // the frame limit is reached or the window closed

// The window-level values (kiv_core.cpp) that the input reads.
bool WindowChangeEnabled();  // the window-mode key may be reported

}  // namespace kiv

namespace kiv {

// Buttons (kiv_button.cpp): the frame's hit test and reports, after the input and before the
// tasks; the release of every object at KivUninit.
void ButtonFrame();
void ButtonReleaseAll();
// Whether a shown item holds the point: its drawn rectangle, scaled about its pivot, and with
// `pixels` only where its pixel has alpha > 0 (the buttons' hit rule, KivSpriteHit's too).
bool DrawItemHolds(const KivDrawItem& item, int32_t x, int32_t y, bool pixels);
// Sound of the button objects: KIV plays and releases the objects' sounds through these (KIV's
// sounds unless a test sets others; null gives KIV's back).
typedef void (*ButtonSoundProc)(KivHandle sound);
void ButtonSetSoundProcs(ButtonSoundProc play, ButtonSoundProc release);

}  // namespace kiv
