// Starting the headless device: KivDeviceConfigure has opened the trace and set the options
// already, and there is no window to open, so it is always ready.
#include "platform/kiv/kiv.h"

int KivDeviceStart(void) { return 1; }
