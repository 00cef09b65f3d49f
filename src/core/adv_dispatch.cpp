#include "core/adv_dispatch.h"

#include <array>
#include <cstring>
#include <string_view>
#include <utility>

#include "core/adv_command_handlers.h"
#include "core/adv_command_signature.h"

namespace {

struct CommandEntry {
    uint32_t code;
    AdvCommandHandler handler;
    const char* name;
};

constexpr CommandEntry kCommands[] = {
#define ADV_COMMAND(group, index, name, handler) \
    {uint32_t(group) << 16 | uint32_t(index), handler, #name},
#include "core/adv_command_list.h"
#undef ADV_COMMAND
};

constexpr size_t kCommandCount = sizeof kCommands / sizeof kCommands[0];

// Number of indices of each group's table (the highest index + 1). Group 1 is run by the
// interpreter itself and never dispatched.
constexpr uint32_t kGroupSize[ADV_COMMAND_GROUPS] = {
    0,    // 0x00
    0,    // 0x01 core instructions
    60,   // 0x02 message window and text
    67,   // 0x03 sprites and layers
    19,   // 0x04 music
    15,   // 0x05 sound effects
    11,   // 0x06 choices
    13,   // 0x07 waits
    45,   // 0x08 buttons
    63,   // 0x09 system
    41,   // 0x0A save and load
    12,   // 0x0B movies
    3,    // 0x0C key triggers
    31,   // 0x0D voices
    26,   // 0x0E backlog
    14,   // 0x0F debug and window text
    6,    // 0x10 screen effects
    40,   // 0x11 actions
    127,  // 0x12 utility
    4,    // 0x13 raster effects
    12,   // 0x14 maths
    5,    // 0x15 script thread
    3,    // 0x16 display queue
    3,    // 0x17 script messages
};

constexpr bool ListIsSortedAndInRange() {
    for (size_t i = 0; i < kCommandCount; ++i) {
        uint32_t group = kCommands[i].code >> 16;
        if (group >= ADV_COMMAND_GROUPS || (kCommands[i].code & 0xFFFF) >= kGroupSize[group])
            return false;
        if (i > 0 && kCommands[i - 1].code >= kCommands[i].code) return false;
    }
    return true;
}
static_assert(ListIsSortedAndInRange(),
              "adv_command_list.h: codes must be unique, sorted and inside their group's table");

// The argument list runs beside the command list, line for line.
struct CommandArgs {
    std::string_view name;
    std::string_view signature;
};

constexpr CommandArgs kCommandArgs[] = {
#define ADV_COMMAND_ARGS(name, signature) {#name, signature},
#include "core/adv_command_args.h"
#undef ADV_COMMAND_ARGS
};

static_assert(sizeof kCommandArgs / sizeof kCommandArgs[0] == kCommandCount,
              "adv_command_args.h must have one line per command of adv_command_list.h");

constexpr bool ArgsFollowTheList() {
    for (size_t i = 0; i < kCommandCount; ++i)
        if (kCommandArgs[i].name != kCommands[i].name) return false;
    return true;
}
static_assert(ArgsFollowTheList(),
              "adv_command_args.h must name the commands of adv_command_list.h in the same order");

constexpr bool SignaturesAreWellFormed() {
    for (const CommandArgs& a : kCommandArgs)
        if (!AdvParseSignature(a.signature).valid) return false;
    return true;
}
static_assert(SignaturesAreWellFormed(),
              "adv_command_args.h: a signature does not follow the grammar given at its top");

template <uint32_t Group>
struct GroupTable {
    static constexpr std::array<AdvCommandHandler, kGroupSize[Group]> handlers = [] {
        std::array<AdvCommandHandler, kGroupSize[Group]> table{};
        for (const CommandEntry& e : kCommands)
            if (e.code >> 16 == Group) table[e.code & 0xFFFF] = e.handler;
        return table;
    }();
    static constexpr std::array<const char*, kGroupSize[Group]> names = [] {
        std::array<const char*, kGroupSize[Group]> table{};
        for (const CommandEntry& e : kCommands)
            if (e.code >> 16 == Group) table[e.code & 0xFFFF] = e.name;
        return table;
    }();
};

struct GroupEntry {
    const AdvCommandHandler* handlers;
    const char* const* names;
    uint32_t size;
};

template <uint32_t Group>
constexpr GroupEntry MakeGroup() {
    if constexpr (kGroupSize[Group] == 0) {
        return {nullptr, nullptr, 0};
    } else {
        return {GroupTable<Group>::handlers.data(), GroupTable<Group>::names.data(),
                kGroupSize[Group]};
    }
}

template <uint32_t... Groups>
constexpr std::array<GroupEntry, sizeof...(Groups)> MakeGroups(
    std::integer_sequence<uint32_t, Groups...>) {
    return {MakeGroup<Groups>()...};
}

constexpr std::array<GroupEntry, ADV_COMMAND_GROUPS> kGroups =
    MakeGroups(std::make_integer_sequence<uint32_t, ADV_COMMAND_GROUPS>());

// The group's entry for a code, or null when the code lies outside every table.
const GroupEntry* FindSlot(uint32_t code, uint32_t* index) {
    uint32_t group = code >> 16;
    if (group >= ADV_COMMAND_GROUPS) return nullptr;
    const GroupEntry* entry = &kGroups[group];
    *index = code & 0xFFFF;
    return *index < entry->size ? entry : nullptr;
}

}  // namespace

AdvCommandHandler AdvCommandGetHandler(uint32_t code) {
    uint32_t index = 0;
    const GroupEntry* group = FindSlot(code, &index);
    return group ? group->handlers[index] : nullptr;
}

const char* AdvCommandName(uint32_t code) {
    uint32_t index = 0;
    const GroupEntry* group = FindSlot(code, &index);
    return group ? group->names[index] : nullptr;
}

uint32_t AdvCommandFind(const char* name) {
    if (!name) return ADV_COMMAND_NONE;
    for (const CommandEntry& e : kCommands)
        if (std::strcmp(e.name, name) == 0) return e.code;
    return ADV_COMMAND_NONE;
}
