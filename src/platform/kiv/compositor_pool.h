// The compositor's workers: threads started once and kept, that draw bands of a frame together
// with the calling thread. Only the compositor includes this header.
#pragma once

#include <cstdint>

namespace kiv {

// Threads that draw at once: the machine's cores, at most 4 (blending is bound by memory: more
// threads only share its bandwidth, and spend more processor time for it).
uint32_t BandWorkers();
// Runs band(context, i) for every i in [0, count), spread over the workers and the calling
// thread, and returns once all have run. Nothing is allocated or started per call. A call from a
// band, or while another thread's call runs, works on the caller's own thread or waits its turn.
void BandsRun(uint32_t count, void (*band)(void* context, uint32_t index), void* context);

}  // namespace kiv
