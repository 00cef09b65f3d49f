// What both devices share: the options, the input script applied on top of real input, the frame
// limit, and the choice of the device.
//
// Each frame, before the tasks run, the device applies the real input of that frame, then the
// events of the input script for that frame in script order. Then, unless the device's sound
// output pulls the mixer itself, the sounds are mixed up to the frame's time and dropped: a sound
// that lasts L ms and starts in frame F has ended by the first frame n with
// time(n) - time(F) >= L. The mixer is never run by both.
#include <algorithm>
#include <string>

#include "platform/kiv/device/device.h"
#include "platform/kiv/kiv.h"
#include "platform/kiv/kiv_device.h"
#include "platform/kiv/kiv_internal.h"

namespace {

KivDeviceOptions gOptions;
size_t gNextEvent = 0;
uint64_t gSoundFrames = 0;  // output frames the mixer has run in this run
bool gConfigured = false;
kiv::Device* gDevice = nullptr;

}  // namespace

namespace kiv {

Device& CurrentDevice() { return gDevice ? *gDevice : *HeadlessDevice(); }

const KivDeviceOptions& DeviceOptions() { return gOptions; }

bool DeviceFrameClock() { return gOptions.headless || gOptions.frameClock; }

void DeviceRunStart() {
    gNextEvent = 0;
    gSoundFrames = 0;
    ClockStart(!DeviceFrameClock());
    CurrentDevice().RunStart();
}

void DeviceFrameBegin(uint32_t frame) {
    CurrentDevice().FrameBegin(frame, DeviceFrameClock() ? -1 : KivFrameRateGet());
    const std::vector<KivInputEvent>& input = gOptions.input;
    while (gNextEvent < input.size() && input[gNextEvent].frame <= frame) {
        if (input[gNextEvent].frame == frame) InputApply(input[gNextEvent]);
        gNextEvent++;
    }
    if (CurrentDevice().PlaysSound()) return;
    const uint64_t soundTarget = uint64_t(KivtimeGetTime()) * (KIV_SOUND_RATE / 1000);
    if (soundTarget > gSoundFrames) {
        KivSoundRender(nullptr, uint32_t(soundTarget - gSoundFrames));
        gSoundFrames = soundTarget;
    }
}

bool DeviceFramesDone(uint64_t framesRun) {
    if (CurrentDevice().Closed()) return true;
    return gOptions.frames >= 0 && framesRun >= static_cast<uint64_t>(gOptions.frames);
}

}  // namespace kiv

bool KivDeviceConfigure(const KivDeviceOptions& options, std::string* error) {
    if (!kiv::TraceOpen(options.traceFile, error)) return false;
    kiv::ExitStatusReset();
    kiv::Device* next = options.headless ? kiv::HeadlessDevice() : kiv::WindowDevice();
    if (gDevice && gDevice != next) gDevice->Stop();
    gDevice = next;
    gOptions = options;
    std::stable_sort(
        gOptions.input.begin(), gOptions.input.end(),
        [](const KivInputEvent& a, const KivInputEvent& b) { return a.frame < b.frame; });
    gNextEvent = 0;
    kiv::ErrorLogSetFile(options.errorLogFile);
    kiv::DebugSetEnabled(options.debug);
    KivRandomSeed(options.seed);
    gConfigured = true;
    if (error) error->clear();
    return true;
}

int KivDeviceStart(void) { return gConfigured ? kiv::CurrentDevice().Start() : 0; }

void KivDeviceShutdown(void) {
    kiv::CurrentDevice().Stop();
    kiv::TraceClose();
    kiv::ErrorLogClose();
}
