// Saving and loading as a player does it, in two runs of advrun: a save made inside three nested
// gosubs holds its header, its UserMemory and its return list; a new run loads it and returns
// through the three levels; slot bookkeeping; a missing slot changes nothing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/game_fixture.h"

using namespace testsupport;

namespace {

uint32_t Word(const std::vector<uint8_t>& b, size_t at) {
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 |
           uint32_t(b[at + 3]) << 24;
}

std::vector<std::string> Returns(const GameFolder::Run& run) {
    std::vector<std::string> found;
    for (const std::string& t : TraceTexts(run.trace, "10"))
        if (t.rfind("ret [", 0) == 0) found.push_back(t);
    return found;
}

TEST(SaveE2E, ASaveInsideNestedGosubsLoadsInANewRunAndReturnsThroughThem) {
    GameFolder game("SaveNested");
    game.WriteVersion();
    std::string output;
    ASSERT_TRUE(game.Assemble(R"(
    call is_save 1 -> v20
    jz first, v20
    call save_point 0
    call load 5
    call save 2, 0
    call load 1
    end
first:
    call save 0, 0
    li v2, 5
    mov u[v2], 77
    gosub a
    end
a:
    gosub b
    ret
b:
    gosub c
    ret
c:
    call save_point 0
    call save_set_text "ABC"
    call save 1, 1
    call get_new_savefile -> v10
    call copy_file 3, 1 -> v14
    call get_new_savefile -> v11
    call delete_file 3 -> v15
    call get_new_savefile -> v12
    call save 1000, 0
    li v2, 5
    mov v16, u[v2]
    ret
)", &output)) << output;

    GameFolder::Run first = game.Start({"--frames", "5"});
    ASSERT_EQ(first.status, 0) << first.output;
    EXPECT_FALSE(Exists(game.save() + "/save000.dat"));  // nothing before a save point
    std::vector<int64_t> var = DumpNumbers(first.dump, "var");
    EXPECT_EQ(var[10], 1);
    EXPECT_EQ(var[14], 1);
    EXPECT_EQ(var[11], 3);
    EXPECT_EQ(var[15], 1);
    EXPECT_EQ(var[12], -1);
    EXPECT_TRUE(TraceHas(first.trace, "0", "error : save file no [1000]"));

    std::vector<uint8_t> slot;
    ASSERT_TRUE(ReadBytes(game.save() + "/save001.dat", &slot));
    ASSERT_GT(slot.size(), 41020u);
    EXPECT_EQ(Word(slot, 0), 0u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(slot.data() + 8)), "ABC");
    EXPECT_EQ(Word(slot, 4112), 0xFFFFFFFFu);
    EXPECT_EQ(Word(slot, 4116), 128u);
    EXPECT_EQ(Word(slot, 4120), 72u);
    EXPECT_EQ(Word(slot, 4124), 36864u);
    EXPECT_EQ(Word(slot, 4128), 1u);
    EXPECT_EQ(Word(slot, 41016), 77u);  // UserMemory word 5
    const size_t n = slot.size();
    EXPECT_EQ(Word(slot, n - 16), 3u);  // the return list: count, outermost first
    EXPECT_LT(Word(slot, n - 12), Word(slot, n - 8));
    EXPECT_LT(Word(slot, n - 8), Word(slot, n - 4));

    // The second run finds slot 1: a save point, a missing slot (nothing changes: the save after
    // it writes the snapshot held), then the real load returns through the three gosubs.
    GameFolder::Run second = game.Start({"--frames", "5"});
    ASSERT_EQ(second.status, 0) << second.output;
    bool missing = false;
    for (const std::string& t : TraceTexts(second.trace, "0"))
        missing |= t.rfind("load error [", 0) == 0 && t.find("save005.dat]") != std::string::npos;
    EXPECT_TRUE(missing);
    EXPECT_TRUE(Exists(game.save() + "/save002.dat"));  // the snapshot held is still there
    const std::vector<std::string> rets = Returns(second);
    ASSERT_EQ(rets.size(), 3u);
    for (const std::string& r : rets) EXPECT_NE(r.find("stack(0)"), std::string::npos) << r;
    EXPECT_EQ(DumpNumbers(second.dump, "var")[16], 77);
}

}  // namespace
