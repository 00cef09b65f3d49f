// The Shift-JIS string routines and the folder helpers.
#include "core/adv_string.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/host/host.h"

namespace {

namespace fs = std::filesystem;

// "表" is 0x95 0x5C in Shift-JIS: its trail byte is the backslash.
const char kHyou[] = "\x95\x5C";

TEST(AdvStringTest, LeadByteFollowsTheShiftJisRanges) {
    struct Case {
        unsigned char byte;
        int lead;
    } cases[] = {{'A', 0},  {0x5C, 0}, {0x80, 0}, {0x81, 1}, {0x9F, 1}, {0xA0, 0},
                 {0xA1, 0}, {0xDF, 0}, {0xE0, 1}, {0xFC, 1}, {0xFD, 0}, {0xFF, 0}};
    for (const Case& c : cases) EXPECT_EQ(AdvIsLeadByte(c.byte), c.lead) << int(c.byte);
}

TEST(AdvStringTest, StrCopyCutsOnCharacterBoundaryAndNeverPassesTheSize) {
    struct Case {
        const char* src;
        size_t size;
        const char* expected;
        size_t copied;
    } cases[] = {
        {"abc", 10, "abc", 3},
        {"abc", 4, "abc", 3},
        {"abc", 3, "ab", 2},
        {"abc", 1, "", 0},
        {"a\x95\x5C", 3, "a", 1},         // the two-byte character does not fit whole
        {"a\x95\x5C", 4, "a\x95\x5C", 3},
        {"\xB1\xB2", 2, "\xB1", 1},       // half-width katakana are single bytes
        {"ab\x81", 4, "ab\x81", 3},       // a lead byte at the end is taken alone
        {nullptr, 4, "", 0},
    };
    for (const Case& c : cases) {
        char buffer[16];
        std::memset(buffer, 'Z', sizeof buffer);
        EXPECT_EQ(AdvStrCopy(buffer, c.size, c.src), c.copied) << c.expected;
        EXPECT_STREQ(buffer, c.expected);
        for (size_t i = c.size; i < sizeof buffer; ++i) ASSERT_EQ(buffer[i], 'Z') << i;
    }
    char untouched[2] = {'Q', 'Q'};
    EXPECT_EQ(AdvStrCopy(untouched, 0, "abc"), 0u);
    EXPECT_EQ(untouched[0], 'Q');
}

TEST(AdvStringTest, StrCatAppendsWithinTheSize) {
    struct Case {
        const char* start;
        const char* add;
        size_t size;
        const char* expected;
        size_t appended;
    } cases[] = {
        {"ab", "cd", 8, "abcd", 2},
        {"ab", "cd", 4, "abc", 1},
        {"ab", "\x95\x5C" "c", 4, "ab", 0},
        {"", "xyz", 3, "xy", 2},
    };
    for (const Case& c : cases) {
        char buffer[16];
        std::memset(buffer, 'Z', sizeof buffer);
        std::strcpy(buffer, c.start);
        EXPECT_EQ(AdvStrCat(buffer, c.size, c.add), c.appended) << c.expected;
        EXPECT_STREQ(buffer, c.expected);
        for (size_t i = c.size; i < sizeof buffer; ++i) ASSERT_EQ(buffer[i], 'Z') << i;
    }
    char unterminated[4] = {'a', 'b', 'c', 'd'};
    EXPECT_EQ(AdvStrCat(unterminated, sizeof unterminated, "x"), 0u);
    EXPECT_EQ(std::memcmp(unterminated, "abcd", 4), 0);
}

TEST(AdvStringTest, CaseChangesLeaveTrailBytesAlone) {
    struct Case {
        const char* text;
        const char* upper;
        const char* lower;
    } cases[] = {
        {"abcXYZ09", "ABCXYZ09", "abcxyz09"},
        // ア (0x83 'A') and ヂ (0x83 'a'): the trail letters stay as they are.
        {"\x83" "A" "b", "\x83" "AB", "\x83" "Ab"},
        {"\x83" "a" "B", "\x83" "aB", "\x83" "ab"},
        // The high-bit rule also pairs a half-width katakana byte with the byte after it.
        {"\xB1" "ab", "\xB1" "aB", "\xB1" "ab"},
        {"\xB1" "AB", "\xB1" "AB", "\xB1" "Ab"},
        {"a\x82", "A\x82", "a\x82"},  // a byte >= 0x80 before the end is taken alone
        {"", "", ""},
    };
    for (const Case& c : cases) {
        std::string upper = c.text;
        EXPECT_EQ(AdvStringToUpper(upper.data()), 1);
        EXPECT_EQ(upper, c.upper);
        std::string lower = c.text;
        EXPECT_EQ(AdvStringToLower(lower.data()), 1);
        EXPECT_EQ(lower, c.lower);
    }
}

TEST(AdvStringTest, CompareNoCaseFoldsOnlyLetterCharacters) {
    struct Case {
        const char* a;
        const char* b;
        size_t count;
        int sign;
    } cases[] = {
        {"Voice01", "VO", 2, 0},
        {"abc", "ABC", 3, 0},
        {"abc", "ABD", 3, -1},
        {"abd", "ABC", 3, 1},
        {"ab", "abc", 3, -1},
        {"abX", "ABy", 2, 0},
        {"\x83" "A", "\x83" "a", 2, -1},  // ア and ヂ differ
        {"\x83" "Ax", "\x83" "AX", 3, 0},
        {"C:\\Games", "c:\\gAMES\\Title", 8, 0},
    };
    for (const Case& c : cases) {
        int r = AdvStringCompareNoCase(c.a, c.b, c.count);
        EXPECT_EQ((r > 0) - (r < 0), c.sign) << c.a << " / " << c.b;
    }
}

TEST(AdvStringTest, CopyUntilStopsAtTheSetOrTheLimit) {
    struct Case {
        const char* src;
        const char* set;
        size_t limit;
        size_t size;
        const char* expected;
        size_t skip;
    } cases[] = {
        {"key=value", "=", 100, 64, "key", 4},
        {"a;b,c", ",;", 100, 64, "a", 2},
        {"=x", "=", 100, 64, "", 1},
        {"abc", "=", 100, 64, "abc", 4},  // the source ends: one past its end
        {"", "=", 100, 64, "", 1},
        // A trail byte equal to a delimiter is taken with its lead byte.
        {"\x95\x5C\\b", "\\", 100, 64, "\x95\x5C", 3},
        // The limit: the walk ends once more than `limit` bytes were taken.
        {"abcdef=", "=", 2, 64, "abc", 4},
        {"a\x95\x5C" "cd", "=", 1, 64, "a\x95\x5C", 4},
        // The destination: cut on a character boundary, the source position unchanged.
        {"abcdef=g", "=", 100, 4, "abc", 7},
        {"ab\x95\x5C" "c=", "=", 100, 4, "ab", 6},
        {"abc=", "=", 100, 0, nullptr, 4},
    };
    for (const Case& c : cases) {
        char buffer[16];
        std::memset(buffer, 'Z', sizeof buffer);
        EXPECT_EQ(AdvStringCopyUntil(buffer, c.size, c.src, c.set, c.limit), c.skip) << c.src;
        if (c.expected) {
            EXPECT_STREQ(buffer, c.expected) << c.src;
        }
        for (size_t i = c.size; i < sizeof buffer; ++i) ASSERT_EQ(buffer[i], 'Z') << c.src;
    }
}

TEST(AdvStringTest, GetFieldTakesDelimitedFields) {
    struct Case {
        const char* src;
        int32_t field;
        char delimiter;
        size_t size;
        const char* expected;  // nullptr: the destination is left as it was
        size_t result;
    } cases[] = {
        {"a,b,,c", 0, ',', 16, "a", 2},
        {"a,b,,c", 1, ',', 16, "b", 2},
        {"a,b,,c", 2, ',', 16, "", 1},
        {"a,b,,c", 3, ',', 16, "c", 2},
        {"a,b,,c", 4, ',', 16, nullptr, 0},
        {"a,", 1, ',', 16, "", 1},
        {"a,b", -1, ',', 16, "a", 2},
        // A trail byte equal to the delimiter does not split a field.
        {"\x95\x5C\\x\\y", 0, '\\', 16, "\x95\x5C", 3},
        {"\x95\x5C\\x\\y", 1, '\\', 16, "x", 2},
        {"\x83" "A" "xA" "y", 1, 'A', 16, "y", 2},
        {"ab\x82", 0, ',', 16, "ab\x82", 4},  // a lead byte at the end is copied alone
        // A field longer than the destination is cut on a character boundary.
        {"abcdef,g", 0, ',', 4, "abc", 4},
        {"a\x95\x5C" "b", 0, ',', 3, "a", 2},
    };
    for (const Case& c : cases) {
        char buffer[16];
        std::memset(buffer, 'Z', sizeof buffer);
        buffer[0] = 'Q';
        EXPECT_EQ(AdvStringGetField(buffer, c.size, c.src, c.field, c.delimiter), c.result)
            << c.src << " #" << c.field;
        if (c.expected) {
            EXPECT_STREQ(buffer, c.expected) << c.src << " #" << c.field;
        } else {
            EXPECT_EQ(buffer[0], 'Q');
        }
        for (size_t i = c.size; i < sizeof buffer; ++i) ASSERT_EQ(buffer[i], 'Z') << c.src;
    }
}

TEST(AdvStringTest, StripCharsKeepsTheOtherBytesAndClearsTheRest) {
    char buffer[ADV_STRIP_BUFFER_SIZE];
    std::memset(buffer, 'Z', sizeof buffer);
    std::strcpy(buffer, " name\t1\r\n");
    EXPECT_EQ(AdvStringStripChars(buffer, "\r\n \t", std::strlen(buffer), 4), 5u);
    EXPECT_STREQ(buffer, "name1");
    for (size_t i = 5; i < sizeof buffer; ++i) ASSERT_EQ(buffer[i], 0) << i;

    std::strcpy(buffer, "a\tb c");
    EXPECT_EQ(AdvStringStripChars(buffer, "\t ", 5, 1), 4u);  // only the first byte of the set
    EXPECT_STREQ(buffer, "ab c");

    EXPECT_EQ(AdvStringStripChars(buffer, "\t", 0, 1), 0u);
    EXPECT_STREQ(buffer, "");

    // A length past the buffer is cut so that the kept bytes and their terminator fit.
    std::memset(buffer, 'a', sizeof buffer);
    EXPECT_EQ(AdvStringStripChars(buffer, "\t", 1000, 1), ADV_STRIP_BUFFER_SIZE - 1);
    EXPECT_EQ(buffer[ADV_STRIP_BUFFER_SIZE - 1], 0);
}

TEST(AdvStringTest, HexParse) {
    struct Case {
        const char* text;
        uint32_t value;
        int32_t count;
    } cases[] = {
        {"FF8000ff", 0xFF8000FFu, 8},
        {"0x1F", 31, 4},
        {"0X1f", 31, 4},
        {"12zz", 18, 2},
        {"zz", 0, 0},
        {"", 0, 0},
        {"ffffffff", 0xFFFFFFFFu, 8},
        {"123456789", 0x2345678Au, 9},  // a ninth digit is added at the lowest position again
        {"1x2", 2, 3},
    };
    for (const Case& c : cases) {
        int32_t count = -1;
        EXPECT_EQ(AdvStringHexParse(c.text, &count), c.value) << c.text;
        EXPECT_EQ(count, c.count) << c.text;
    }
    EXPECT_EQ(AdvStringHexParse("7f", nullptr), 127u);
}

TEST(AdvStringTest, DecParse) {
    struct Case {
        const char* text;
        int32_t value;
        int32_t count;
    } cases[] = {
        {"-12ab", -12, 2},   {"+", 0, 0},          {"-", 0, 0},
        {"", 0, 0},          {"123", 123, 3},      {"+7,", 7, 1},
        {" 5", 0, 0},        {"007", 7, 3},        {"2147483648", INT32_MIN, 10},
        {"-2147483648", INT32_MIN, 10},            {"4294967297", 1, 10},
    };
    for (const Case& c : cases) {
        int32_t count = -1;
        EXPECT_EQ(AdvStringDecParse(c.text, &count), c.value) << c.text;
        EXPECT_EQ(count, c.count) << c.text;
    }
}

TEST(AdvStringTest, LineLengthCountsTheLineEnd) {
    struct Case {
        const char* text;
        size_t length;
    } cases[] = {{"", 0},         {"abc", 3},     {"ab\r\ncd", 4}, {"ab\rcd", 3},
                 {"ab\ncd", 3},   {"\n\r", 1},    {"\r\n", 2},     {"ab\r", 3}};
    for (const Case& c : cases) EXPECT_EQ(AdvStringLineLength(c.text), c.length) << c.text;
}

// A fresh folder for the folder tests, as a POSIX path and as engine text with '\'.
class AdvFolderTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string name = std::string("adv_string_test_") +
                           ::testing::UnitTest::GetInstance()->current_test_info()->name() +
                           "_" + std::to_string(::getpid());
        root_ = fs::temp_directory_path() / name;
        fs::remove_all(root_);
        fs::create_directories(root_);
        engine_ = HostPathFromPosix(root_.string());
        for (char& c : engine_)
            if (c == '/') c = '\\';
    }
    void TearDown() override { fs::remove_all(root_); }

    fs::path root_;
    std::string engine_;  // ASCII, so '/' could be swapped byte by byte
};

TEST_F(AdvFolderTest, CreateDirectoryTreeCreatesEveryLevel) {
    std::string path = engine_ + "\\a\\b\\c";
    EXPECT_EQ(AdvCreateDirectoryTree(path.c_str()), 1);
    EXPECT_TRUE(fs::is_directory(root_ / "a" / "b" / "c"));
    EXPECT_EQ(AdvCreateDirectoryTree(path.c_str()), 1);  // all there already
    EXPECT_EQ(AdvCreateDirectoryTree((engine_ + "/a/d/").c_str()), 1);
    EXPECT_TRUE(fs::is_directory(root_ / "a" / "d"));
}

TEST_F(AdvFolderTest, CreateDirectoryTreeKeepsTwoByteCharactersWhole) {
    // 表 ends in 0x5C: no folder may be cut at its trail byte.
    std::string path = engine_ + "\\" + kHyou + "\\\x8E\x71";  // 表\子
    EXPECT_EQ(AdvCreateDirectoryTree(path.c_str()), 1);
    EXPECT_TRUE(fs::is_directory(root_ / "\xE8\xA1\xA8" / "\xE5\xAD\x90"));
    EXPECT_EQ(std::distance(fs::directory_iterator(root_), fs::directory_iterator()), 1);
    EXPECT_EQ(AdvPathExists(path.c_str()), 2);
}

TEST_F(AdvFolderTest, CreateDirectoryTreeRefusesBadPaths) {
    std::ofstream(root_ / "file") << "x";
    std::string longPath = engine_ + "\\";
    longPath += std::string(261 - longPath.size(), 'x');
    const std::string bad[] = {
        "", "a\\b", "C:\\a", longPath, engine_ + "\\file\\sub",
    };
    for (const std::string& path : bad) EXPECT_EQ(AdvCreateDirectoryTree(path.c_str()), 0) << path;
    EXPECT_FALSE(fs::exists(root_ / std::string(longPath.substr(engine_.size() + 1))));

    // 260 bytes is still allowed.
    std::string fits = engine_ + "\\";
    while (fits.size() + 51 <= 260) fits += std::string(50, 'y') + "\\";
    fits += std::string(260 - fits.size(), 'z');
    ASSERT_EQ(fits.size(), 260u);
    EXPECT_EQ(AdvCreateDirectoryTree(fits.c_str()), 1);
    EXPECT_EQ(AdvPathExists(fits.c_str()), 2);
}

TEST_F(AdvFolderTest, PathExistsTellsFilesFromFolders) {
    std::ofstream(root_ / "file") << "x";
    EXPECT_EQ(AdvPathExists((engine_ + "\\file").c_str()), 1);
    EXPECT_EQ(AdvPathExists(engine_.c_str()), 2);
    EXPECT_EQ(AdvPathExists((engine_ + "\\none").c_str()), 0);
    EXPECT_EQ(AdvPathExists(""), 0);
}

}  // namespace
