// Value tables: the normaliser and tokeniser, reading values and strings through a handle, the
// bounds of every read, and handles that name no open table.
#include "utility/value_tables.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "utility/utility_fixture.h"

namespace {

// The tests' numbers rest on T.TXT: three numbers and the string "a b", so four values followed by
// a 5-byte string area. Changing that text shifts the seek and bounds cases as well.
class ValueTablesTest : public UtilityFixture {
protected:
    void SetUp() override {
        UtilityFixture::SetUp();
        m_->hTableList = KivListCreate();
        ASSERT_TRUE(testsupport::WriteText(root_ + "/T.TXT", "10,-20,+30\r\n\"a b\"\r\n"));
    }
    // Tables a test left open still sit in the list, so they are popped and freed one by one
    // before the list itself is released.
    void TearDown() override {
        while (void* table = KivListPopFirst(m_->hTableList)) KivMemoryFree(table);
        KivListRelease(m_->hTableList);
        m_->hTableList = 0;
        UtilityFixture::TearDown();
    }

    // The name goes into slot 5, which leaves slot 2 to the tests' own strings. A failed open
    // gives handle 0.
    uint32_t Open(const char* name) {
        Call(AdvCmdOpenFile, {Put(5, name)});
        return uint32_t(Result());
    }
    int32_t Read(uint32_t handle, int32_t first, int32_t count) {
        Call(AdvCmdReadFile, {handle, uint32_t(first), uint32_t(count)});
        return Result();
    }
    // n counts 4-byte values, not bytes. Origin 0 is the start, 1 the current position and 2 the
    // end of the table.
    void Seek(uint32_t handle, int32_t n, int32_t origin) {
        Call(AdvCmdSetFilePointer, {handle, uint32_t(n), uint32_t(origin)});
    }
    std::vector<int32_t> Temp(size_t first, size_t count) const {
        return std::vector<int32_t>(m_->nTempMemory + first, m_->nTempMemory + first + count);
    }
};

std::vector<uint32_t> Values(const std::string& text, std::string* strings = nullptr) {
    std::vector<uint32_t> values;
    std::string area;
    // EXPECT and not ASSERT, because a gtest ASSERT returns without a value and so needs a void
    // function.
    EXPECT_TRUE(AdvValueTableParse(text.data(), text.size(), &values, &area));
    if (strings) *strings = area;
    return values;
}

TEST(ValueTableParse, TokensAsTheTextGivesThem) {
    const uint32_t s0 = ADV_TABLE_STRING_BIT;
    struct Case {
        const char* what;
        std::string text;
        std::vector<uint32_t> values;
    };
    // In the comment case the line end goes with the comment, so 2 and the following 3 form one
    // token, 23. A quoted "a,b" splits at the comma: the first half is a string, the second does
    // not start as a number and gives 0. A comma at the very end adds no value.
    const std::vector<Case> cases = {
        {"blank and empty lines give nothing", "\r\n  \t\r\n1, 2\r\n\r\n \r\n3", {1, 2, 3}},
        {"a comment joins the next line", "1,2 // c\r\n3,4\r\n", {1, 23, 4}},
        {"a comment on its own line", "// head\r\n5\r\n", {5}},
        {"signs and letters", "-12ab,+7,x,-,", {uint32_t(-12), 7, 0, 0}},
        {"an empty token is 0", "1,,2", {1, 0, 2}},
        {"a comma ends a quoted string", "\"a,b\",9", {s0, 0, 9}},
        {"a doubled quote ends the string", "\"\"x\"", {s0}},
        {"strings follow each other", "\"ab\",\"c\"", {s0, s0 | 4}},
        {"an unclosed quote runs to the end", "\"a b", {s0}},
        {"blanks inside quotes stay", "\" x \"", {s0}},
    };
    for (const Case& c : cases) EXPECT_EQ(Values(c.text), c.values) << c.what;

    std::string strings;
    Values("\"ab\",\"c\",\"\" x \"", &strings);
    // A string is stored as a 16-bit length, low byte first, then its bytes without a terminator.
    // "ab" takes 4 bytes, which is why the second string above has the value s0 | 4.
    EXPECT_EQ(strings, std::string("\x02\x00" "ab" "\x01\x00" "c" "\x00\x00", 9));
    // A token is at most 512 bytes: the rest of a longer one is the next token.
    std::vector<uint32_t> longToken = Values(std::string(511, '0') + "12,3");
    // The 511 zeros and the 1 fill the first token, the 2 is left over as the second, and the
    // comma starts the third.
    EXPECT_EQ(longToken, (std::vector<uint32_t>{1, 2, 3}));
}

TEST_F(ValueTablesTest, ReadsValuesAndStringsInOrder) {
    uint32_t h = Open("t.txt");
    ASSERT_NE(h, 0u);
    EXPECT_EQ(Read(h, 0, 4), 1);
    EXPECT_EQ(Temp(0, 4), (std::vector<int32_t>{10, -20, 30, int32_t(0x80000000)}));
    Call(AdvCmdFileString, {h, 0x80000000u, Put(2, "old")});
    EXPECT_EQ(SlotText(2), "a b");
    EXPECT_EQ(Read(h, 0, 1), 0);
    EXPECT_EQ(Texts("10"), std::vector<std::string>{"read_file eof"});

    Seek(h, 0, 0);
    // 250 + 7 = 257 passes the 256 cells a read may fill, while 252 + 4 = 256 just fits. The
    // refused read must leave the position at 0, or the next one would not begin with 10.
    EXPECT_EQ(Read(h, 250, 7), 0);
    EXPECT_EQ(Read(h, 252, 4), 1);
    EXPECT_EQ(Temp(252, 4), (std::vector<int32_t>{10, -20, 30, int32_t(0x80000000)}));
    // The last read left the position at value 4, and 4 - 3 = 1 is where -20 stands.
    Seek(h, -3, 1);
    EXPECT_EQ(Read(h, 0, 2), 1);
    EXPECT_EQ(Temp(0, 2), (std::vector<int32_t>{-20, 30}));
    Seek(h, -1, 2);  // 4 bytes before the end of the whole table: inside the string area
    EXPECT_EQ(Read(h, 0, 1), 0);

    ASSERT_TRUE(testsupport::WriteText(root_ + "/C.TXT", "1,2 // c\r\n3,4\r\n"));
    uint32_t c = Open("c.txt");
    EXPECT_NE(c, h);
    EXPECT_EQ(Read(c, 0, 3), 1);
    EXPECT_EQ(Temp(0, 3), (std::vector<int32_t>{1, 23, 4}));
}

TEST_F(ValueTablesTest, ReadsOutsideTheirBoundsAreRefused) {
    uint32_t h = Open("t.txt");
    m_->nTempMemory[256] = 77;
    struct Case {
        int32_t first, count;
    };
    for (const Case& c : std::vector<Case>{{-1, 1}, {0, -1}, {255, 2}, {0, 5}, {-4, 4}})
        EXPECT_EQ(Read(h, c.first, c.count), 0) << c.first << "," << c.count;
    Seek(h, 0x3FFFFFFF, 0);  // position 0xFFFFFFFC: + 4 must not wrap to 0
    EXPECT_EQ(Read(h, 0, 1), 0);
    Seek(h, 0, 0);
    EXPECT_EQ(Read(h, 0, 0), 1);
    EXPECT_EQ(m_->nTempMemory[256], 77);
    // Five refused reads in the loop plus the one at the wrapped position; reading zero values
    // succeeds and logs nothing.
    EXPECT_EQ(Texts("10").size(), 6u);

    // file_string needs a string value inside the string area and a slot to copy into.
    Put(2, "kept");
    // 5 lacks the string bit. Offset 4 leaves one byte of the five, too few for a length. Offset 1
    // takes the bytes 00 61 as length 0x6100, far past the end. The last value's offset is
    // 0x7FFFFFFF.
    for (uint32_t value : {5u, 0x80000004u, 0x80000001u, 0xFFFFFFFFu}) {
        Call(AdvCmdFileString, {h, value, SlotRef(2)});
        char line[32];
        std::snprintf(line, sizeof line, "file_string error %08X", value);
        EXPECT_EQ(Texts("0"), std::vector<std::string>{line});
    }
    Call(AdvCmdFileString, {h, 0x80000000u, 0x10000010u});
    EXPECT_EQ(Texts("0"), std::vector<std::string>{"file_string error 80000000"});
    EXPECT_EQ(SlotText(2), "kept");
}

TEST_F(ValueTablesTest, AStringTokenEndsAtTheTokenLimit) {
    ASSERT_TRUE(testsupport::WriteText(root_ + "/L.TXT", "\"" + std::string(600, 'a') + "\""));
    uint32_t h = Open("l.txt");
    Call(AdvCmdFileString, {h, 0x80000000u, SlotRef(2)});
    EXPECT_EQ(SlotText(2), std::string(511, 'a'));  // the token's 512 bytes less the quote
}

TEST_F(ValueTablesTest, HandlesThatNameNoOpenTableAreRefused) {
    uint32_t h = Open("t.txt");
    Call(AdvCmdCloseFile, {h});
    EXPECT_EQ(KivListGetDataCount(m_->hTableList, ADV_TABLE_LIST_KIND), 0u);
    uint32_t again = Open("t.txt");
    EXPECT_NE(again, h);  // a closed table's id is not handed out again
    // A closed handle, zero and an id not yet given out must be refused alike by the four
    // commands.
    for (uint32_t bad : {h, 0u, again + 1000}) {
        EXPECT_EQ(Read(bad, 0, 1), 0);
        Call(AdvCmdSetFilePointer, {bad, 0, 0});
        Call(AdvCmdFileString, {bad, 0x80000000u, SlotRef(2)});
        Call(AdvCmdCloseFile, {bad});
        EXPECT_EQ(Texts("0"), (std::vector<std::string>{"read_file not handle",
                                                        "set_file_pointer not handle",
                                                        "file_string not handle",
                                                        "close_file not handle"}));
    }
    // Call presets the result before each command, so this speaks for the last one, close_file,
    // which writes no result.
    EXPECT_EQ(Result(), kUntouched);
    // A reset closes nothing.
    AdvScriptReset(m_);
    EXPECT_EQ(Read(again, 0, 1), 1);
}

TEST_F(ValueTablesTest, MissingAndEscapingNamesOpenNothing) {
    // With sub present, a path through it cannot fail just because the directory is missing.
    ASSERT_TRUE(HostCreateDirectory("sub"));
    for (const char* name : {"none.txt", "..\\t.txt", "/t.txt", "sub/../../t.txt"}) {
        EXPECT_EQ(Open(name), 0u);
        std::string upper = name;
        AdvStringToUpper(upper.data());
        EXPECT_EQ(Texts("0"), std::vector<std::string>{"open_file error : " + upper});
    }
    EXPECT_NE(Open("sub/../t.txt"), 0u);
    // The four failed opens left no entry in the list.
    EXPECT_EQ(KivListGetDataCount(m_->hTableList, ADV_TABLE_LIST_KIND), 1u);
}

}  // namespace
