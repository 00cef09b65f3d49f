// The frame of a game that tells story lines: the message window set up and shown at the start,
// and an idle loop after the lines, so that a run keeps its frames going.
#pragma once

namespace testsupport {

inline constexpr const char* kTextGameStart = R"(
.entry start
.scratch v99
start:
    call text_init 24, 0, 0, 560, 100, 0, 0, 0
    call text_show 0
)";

inline constexpr const char* kTextGameIdle = R"(
idle:
    call text_hide 1
    jmp idle
)";

}  // namespace testsupport
