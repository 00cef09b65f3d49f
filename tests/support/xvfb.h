// A private X server (Xvfb) for the tests of the window: started once per test process on a free
// display, stopped when the process ends.
#pragma once

#include <string>

namespace testsupport {

// The display (":N") of the private server, started on first use; empty with `why` set when it
// cannot start (no Xvfb installed, or it failed).
std::string PrivateDisplay(std::string* why);

}  // namespace testsupport

// Skips the test, with the reason, when the private X server cannot start; otherwise DISPLAY
// names it.
#define REQUIRE_PRIVATE_DISPLAY()                                                       \
    do {                                                                                \
        std::string why_;                                                               \
        if (testsupport::PrivateDisplay(&why_).empty()) GTEST_SKIP() << "no Xvfb: " << why_; \
    } while (0)
