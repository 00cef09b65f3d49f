// Dispatch of engine commands: the static two-level table (group, then index) that the core
// instruction `call` goes through, and the name lookup used by traces, tools and tests.
#pragma once

#include <cstdint>

struct ScriptMachine;

// Returns 1 when the command did its work, 0 on an internal failure.
typedef int (*AdvCommandHandler)(ScriptMachine* machine);

enum : uint32_t {
    ADV_COMMAND_GROUPS = 24,  // indexed by code >> 16; groups 0 and 1 have no table
    ADV_COMMAND_NONE = 0xFFFFFFFFu,
};

// The handler of a command code; null for a group without a table, an index outside its
// group's table or an empty entry. Two array lookups, no search.
AdvCommandHandler AdvCommandGetHandler(uint32_t code);

// The command's name, or null when the code names no command.
const char* AdvCommandName(uint32_t code);

// The code of the command with this name (exact match), or ADV_COMMAND_NONE. Searches the
// list: for tools and tests, not for the interpreter.
uint32_t AdvCommandFind(const char* name);
