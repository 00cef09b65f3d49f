/*
 * Checks that command codes, names and handlers agree in the dispatch lookups, and that argument
 * signatures parse as their grammar says. A code carries its group in the high 16 bits and its
 * index in the low 16. The lookups are compared with two tables: one expanded from the command
 * list header, and one of group sizes written out by hand, which has to change whenever a group
 * grows. No handler is called and no machine is needed; handlers are only compared as pointers.
 */
#include "core/adv_dispatch.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

#include "core/adv_command_handlers.h"
#include "core/adv_command_signature.h"

namespace {

struct ListedCommand {
    uint32_t code;
    const char* name;
    AdvCommandHandler handler;
};

// Each row of the list header becomes one entry here, in the header's order, which the sorting
// check below relies on. The handler may be null for a command that has a name only.
const ListedCommand kListed[] = {
#define ADV_COMMAND(group, index, name, handler) \
    {uint32_t(group) << 16 | uint32_t(index), #name, handler},
#include "core/adv_command_list.h"
#undef ADV_COMMAND
};

// Number of indices of each group's table.
struct GroupRange {
    uint32_t group;
    uint32_t size;
};

// Covers the groups 0x02 to 0x17 without a gap. The size is one more than the last index: group
// 0x0C with size 3 ends at code 0x0C0002.
const GroupRange kRanges[] = {
    {0x02, 60},  {0x03, 67}, {0x04, 19}, {0x05, 15}, {0x06, 11}, {0x07, 13}, {0x08, 45}, {0x09, 63},
    {0x0A, 41},  {0x0B, 12}, {0x0C, 3},  {0x0D, 31}, {0x0E, 26}, {0x0F, 14}, {0x10, 6},  {0x11, 40},
    {0x12, 127}, {0x13, 4},  {0x14, 12}, {0x15, 5},  {0x16, 3},  {0x17, 3},
};

uint32_t RangeOf(uint32_t group) {
    for (const GroupRange& r : kRanges)
        if (r.group == group) return r.size;
    // A size of 0 makes the range check fail for a listed command of an unknown group, since no
    // index is below 0.
    return 0;
}

TEST(AdvDispatch, LooksUpCodesThroughTheGroupTables) {
    struct Case {
        uint32_t code;
        const char* name;  // null: no command there
    };
    const Case cases[] = {
        {0x020000, "text_init"}, {0x030002, "sp_set"}, {0x090012, "key_canncel"},
        {0x12002C, "edit"},      {0x17, nullptr},      // group 0
        {0x010001, nullptr},                           // core instructions are not dispatched
        {0x010017, nullptr},     {0x02003C, nullptr},  // one past the group's last index
        {0x02FFFF, nullptr},     {0x030043, nullptr},  {0x12007F, nullptr},
        {0x170003, nullptr},     {0x180000, nullptr},  // groups past the table
        {0xFFFF0000, nullptr},   {0x030000, nullptr},  // empty entries inside a group
        {0x030001, nullptr},     {0x03000A, nullptr},  {0x080002, nullptr},
        {0x0A0012, nullptr},     {0x0A0013, nullptr},  {0x0A0014, nullptr},
        {0x110016, nullptr},     {0x120000, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << "code 0x" << c.code);
        const char* name = AdvCommandName(c.code);
        if (c.name) {
            ASSERT_NE(name, nullptr);
            EXPECT_STREQ(name, c.name);
        } else {
            EXPECT_EQ(name, nullptr);
            // A code without a name must have no handler either.
            EXPECT_EQ(AdvCommandGetHandler(c.code), nullptr);
        }
    }
}

TEST(AdvDispatch, EachGroupTableEndsAtItsLastIndex) {
    for (const GroupRange& r : kRanges) {
        SCOPED_TRACE(testing::Message() << std::hex << "group 0x" << r.group);
        // The last index must hold a named command, so a size that is too large fails here and one
        // that is too small fails on the next line.
        EXPECT_NE(AdvCommandName(r.group << 16 | (r.size - 1)), nullptr);
        EXPECT_EQ(AdvCommandName(r.group << 16 | r.size), nullptr);
        EXPECT_EQ(AdvCommandGetHandler(r.group << 16 | r.size), nullptr);
    }
}

TEST(AdvDispatch, EveryListedCommandIsReachableByCodeAndName) {
    std::set<std::string> names;
    uint32_t previous = 0;
    for (const ListedCommand& c : kListed) {
        SCOPED_TRACE(c.name);
        // Strictly greater, so a repeated code fails as well as one out of order.
        EXPECT_GT(c.code, previous) << "the list is sorted by code, each code once";
        previous = c.code;
        EXPECT_TRUE(names.insert(c.name).second) << "name listed twice";
        EXPECT_LT(c.code & 0xFFFF, RangeOf(c.code >> 16)) << "outside its group's table";
        EXPECT_STREQ(AdvCommandName(c.code), c.name);
        EXPECT_EQ(AdvCommandFind(c.name), c.code);
        // Compared even when the listed handler is null: the lookup must then give null too.
        EXPECT_EQ(AdvCommandGetHandler(c.code), c.handler);
    }
    EXPECT_EQ(AdvCommandFind("no_such_command"), ADV_COMMAND_NONE);
    EXPECT_EQ(AdvCommandFind("mov"), ADV_COMMAND_NONE);  // core instructions are not commands
    EXPECT_EQ(AdvCommandFind(""), ADV_COMMAND_NONE);
}

// The signature grammar that the compile-time check holds every argument line to.
TEST(AdvDispatch, SignaturesReadAsTheirGrammarSays) {
    struct Case {
        const char* text;
        bool valid, checked, result;
        uint32_t count;
        // Compared only when count is above 0; in rows without arguments the value is a filler.
        AdvArgKind first;
    };
    const Case cases[] = {
        {"num layer, file name, text t", true, true, false, 3, ADV_ARG_NUM},
        {"slot s, any v -> result", true, true, true, 2, ADV_ARG_SLOT},
        {"-> result", true, true, true, 0, ADV_ARG_NUM},
        {"", true, true, false, 0, ADV_ARG_NUM},
        {"?", true, false, false, 0, ADV_ARG_NUM},
        {"label l", true, true, false, 1, ADV_ARG_LABEL},
        {"number x", false, true, false, 0, ADV_ARG_NUM},  // unknown kind
        {"num", false, true, false, 0, ADV_ARG_NUM},       // no name
        {"num a,", false, true, false, 1, ADV_ARG_NUM},
        {"num a, ", false, true, false, 1, ADV_ARG_NUM},
        {"num Big", false, true, false, 0, ADV_ARG_NUM},
        {"num a-> result", false, true, true, 0, ADV_ARG_NUM},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        AdvCommandSignature sig = AdvParseSignature(c.text);
        EXPECT_EQ(sig.valid, c.valid);
        // For an invalid signature only the verdict is checked, so the other values in those rows
        // have no effect.
        if (!c.valid) continue;
        EXPECT_EQ(sig.checked, c.checked);
        EXPECT_EQ(sig.result, c.result);
        EXPECT_EQ(sig.count, c.count);
        if (c.count > 0) {
            EXPECT_EQ(sig.args[0].kind, c.first);
        }
    }
    // The second argument's name must come back without the comma, the space or the kind before
    // it.
    AdvCommandSignature sig = AdvParseSignature("num layer, file name");
    EXPECT_EQ(sig.args[1].name, "name");
}

}  // namespace
