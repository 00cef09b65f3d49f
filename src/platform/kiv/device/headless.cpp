// The headless device: frames come as fast as they run, input comes from a script of timed
// events, and the run ends after a set number of frames (or when the game ends it).
//
// Each frame, before the tasks run, the events of that frame are applied in script order.
// Only this device exists so far; a configuration that asks for a window runs headless too.
#include <algorithm>
#include <string>

#include "platform/kiv/kiv.h"
#include "platform/kiv/kiv_device.h"
#include "platform/kiv/kiv_internal.h"

namespace {

KivDeviceOptions gOptions;
size_t gNextEvent = 0;
bool gConfigured = false;

}  // namespace

namespace kiv {

const KivDeviceOptions& DeviceOptions() { return gOptions; }

void DeviceRunStart() { gNextEvent = 0; }

void DeviceFrameBegin(uint32_t frame) {
    const std::vector<KivInputEvent>& input = gOptions.input;
    while (gNextEvent < input.size() && input[gNextEvent].frame <= frame) {
        if (input[gNextEvent].frame == frame) InputApply(input[gNextEvent]);
        gNextEvent++;
    }
}

bool DeviceFramesDone(uint64_t framesRun) {
    return gOptions.frames >= 0 && framesRun >= static_cast<uint64_t>(gOptions.frames);
}

}  // namespace kiv

bool KivDeviceConfigure(const KivDeviceOptions& options, std::string* error) {
    if (!kiv::TraceOpen(options.traceFile, error)) return false;
    kiv::ExitStatusReset();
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

// There is no window to open: the device is ready once it is configured.
int KivDeviceStart(void) { return gConfigured ? 1 : 0; }

void KivDeviceShutdown(void) {
    kiv::TraceClose();
    kiv::ErrorLogClose();
}
