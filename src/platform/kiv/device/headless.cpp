// The headless device: frames come as fast as they run, input comes from a script of timed
// events, and the run ends after a set number of frames (or when the game ends it).
//
// Each frame, before the tasks run, the events of that frame are applied in script order, and
// the sounds are mixed up to the frame's time and dropped: a sound that lasts L ms and starts in
// frame F has ended by the first frame n with time(n) - time(F) >= L.
// Only this device exists so far; a configuration that asks for a window runs headless too.
#include <algorithm>
#include <string>

#include "platform/kiv/kiv.h"
#include "platform/kiv/kiv_device.h"
#include "platform/kiv/kiv_internal.h"

namespace {

KivDeviceOptions gOptions;
size_t gNextEvent = 0;
uint64_t gSoundFrames = 0;  // output frames the mixer has run in this run
bool gConfigured = false;

}  // namespace

namespace kiv {

const KivDeviceOptions& DeviceOptions() { return gOptions; }

void DeviceRunStart() {
    gNextEvent = 0;
    gSoundFrames = 0;
}

void DeviceFrameBegin(uint32_t frame) {
    const std::vector<KivInputEvent>& input = gOptions.input;
    while (gNextEvent < input.size() && input[gNextEvent].frame <= frame) {
        if (input[gNextEvent].frame == frame) InputApply(input[gNextEvent]);
        gNextEvent++;
    }
    const uint64_t soundTarget = uint64_t(KivtimeGetTime()) * (KIV_SOUND_RATE / 1000);
    if (soundTarget > gSoundFrames) {
        KivSoundRender(nullptr, uint32_t(soundTarget - gSoundFrames));
        gSoundFrames = soundTarget;
    }
}

bool DeviceFramesDone(uint64_t framesRun) {
    return gOptions.frames >= 0 && framesRun >= static_cast<uint64_t>(gOptions.frames);
}

}  // namespace kiv

bool KivDeviceConfigure(const KivDeviceOptions& options, std::string* error) {
    if (!kiv::TraceOpen(options.traceFile, error)) return false;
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
