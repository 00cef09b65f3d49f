// Local time.
#include <ctime>

#include "platform/host/host.h"

namespace {

void FromUnix(const struct timespec& now, HostLocalTime* time) {
    struct tm local;
    // Fails when the year does not fit in tm_year; the caller then gets a fixed time instead of an
    // unfilled struct.
    if (!localtime_r(&now.tv_sec, &local)) {
        *time = HostLocalTime{1601, 1, 1, 1, 0, 0, 0, 0};
        return;
    }
    time->wYear = uint16_t(local.tm_year + 1900);
    time->wMonth = uint16_t(local.tm_mon + 1);
    time->wDayOfWeek = uint16_t(local.tm_wday);  // 0 Sunday, as on Windows
    time->wDay = uint16_t(local.tm_mday);
    time->wHour = uint16_t(local.tm_hour);
    time->wMinute = uint16_t(local.tm_min);
    time->wSecond = uint16_t(local.tm_sec > 59 ? 59 : local.tm_sec);  // no leap second field
    time->wMilliseconds = uint16_t(now.tv_nsec / 1000000);
}

}  // namespace

void HostGetLocalTime(HostLocalTime* time) {
    if (!time) return;
    struct timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    FromUnix(now, time);
}

void HostFileTimeToLocalTime(uint64_t filetime, HostLocalTime* time) {
    if (!time) return;
    struct timespec at = {};
    // Ticks of 100 ns, rebased to the Unix epoch. The test keeps the unsigned subtraction from
    // wrapping; an earlier time leaves `at` zero and so gives the epoch itself in local time.
    // 15000000 ticks past it become 1 s and 500000000 ns, hence 500 in wMilliseconds.
    if (filetime >= 116444736000000000ull) {
        const uint64_t unix100 = filetime - 116444736000000000ull;
        at.tv_sec = time_t(unix100 / 10000000ull);
        at.tv_nsec = long(unix100 % 10000000ull) * 100;
    }
    FromUnix(at, time);
}
