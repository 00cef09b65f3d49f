// The machine's state as one JSON object, for `advrun --dump` and the tests that read it:
// "pc", "var", "user", "system", "temp", "args" (up to the depth), "frame_base", "frame_top",
// "frame" (up to the top), "slots" (UTF-8), "points", "returns" (newest first), "frames".
#pragma once

#include <string>

struct ScriptMachine;

std::string AdvDumpJson(const ScriptMachine* machine);
