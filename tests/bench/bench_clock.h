// The benchmarks' own clock, for the cases that time an engine path and its reference in the
// same iteration. <chrono> does not build with the Shift-JIS execution character set; the POSIX
// clock does.
#pragma once

#include <time.h>

inline double BenchNow() {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}
