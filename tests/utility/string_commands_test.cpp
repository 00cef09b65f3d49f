// The string commands and string queries on a live machine: results, slot texts, traces, the
// wrong-type paths, the formatter's items, the slot bounds, and the append file with dir_exist.
#include "utility/string_commands.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "core/adv_command_handlers.h"
#include "utility/utility_fixture.h"

namespace {

// Runs the string commands through the fixture's Call, or by pushing arguments by hand, and
// compares result, slot text and trace with tables of cases. Put loads a text into one of the
// machine's slots and hands back its reference, Lit and File supply the other operands, and
// Result, SlotText and Texts read back what the command left. Slots keep their texts between
// calls, so the loops reload the ones they compare before the command runs. The append target is a
// global outside the machine, which SetUp clears after the base set-up. The later tests go on to
// the slot bounds, failures inside a running script and real files in the test's folder.
class StringCommandsTest : public UtilityFixture {
protected:
    void SetUp() override {
        UtilityFixture::SetUp();
        std::memset(AdvAppendTarget, 0, sizeof AdvAppendTarget);
    }
};

// Test sources are Shift-JIS; the trace is UTF-8.
std::string Wrong(const char* command) {
    return std::string(command) + U8(u8" : string型以外の型を指定しました。");
}

// ---------------------------------------------------------------------------------------------

TEST_F(StringCommandsTest, StringHandsOutTheSlotsInTurnEachCleared) {
    std::vector<std::string> expected;
    // Seventeen rounds for sixteen slots: the last one must wrap round to slot 0 and hand it out
    // again.
    for (uint32_t i = 0; i < 17; ++i) {
        // The slot is filled to its last byte without a terminator, so the zero count below proves
        // that the whole slot was cleared and not just its first byte.
        std::memset(m_->szSlot[i % 16], 'x', ADV_STRING_SLOT_BYTES);
        Call(AdvCmdString, {0});
        EXPECT_EQ(uint32_t(Result()), SlotRef(i % 16));
        const char* slot = m_->szSlot[i % 16];
        EXPECT_EQ(std::count(slot, slot + ADV_STRING_SLOT_BYTES, 0), ADV_STRING_SLOT_BYTES);
        expected.push_back("string " + std::to_string(i % 16));
    }
    EXPECT_EQ(Texts("10"), expected);
}

// One command on slot 0 (holding `before`): its result, slot 0's text afterwards, its trace.
TEST_F(StringCommandsTest, CommandsGiveTheirResultsTextsAndTraces) {
    const uint32_t s0 = SlotRef(0), s1 = SlotRef(1);
    // The result variable still holds this marker when a command writes no result, which keeps "no
    // result" apart from a result of 0.
    const uint32_t none = uint32_t(kUntouched);
    struct Case {
        const char* what;
        AdvCommandHandler handler;
        std::vector<uint32_t> args;
        const char* before;
        const char* other;  // slot 1
        uint32_t result;
        const char* after;
        std::string trace10;
        std::string trace0;
    };
    // Some rows need their arithmetic. strcpy with -1 copies the bytes without a terminator, so
    // "abc" over "xyzw" gives "abcw", while length 5 also writes zeros. strgetcf reads the digits
    // "012" as 12, and a count of 0 returns the one byte 'G', 71. strreplace overwrites in place
    // at the first match and moves nothing: "GO" over "WORLD" leaves "GORLD", and "BG012" written
    // at the first dot of "a..b" runs over the rest. ア ends in the byte of 'A' in Shift-JIS, which
    // must not count as a match. strcut returns the number of characters before the cut.
    const std::vector<Case> cases = {
        {"strcpy -1 keeps the tail", AdvCmdStrcpy, {s0, Lit(1), uint32_t(-1)}, "xyzw", "", none,
         "abcw", "", ""},
        {"strcpy 5 ends the text", AdvCmdStrcpy, {s0, Lit(1), 5}, "xyzw", "", none, "abc", "", ""},
        {"strcpy 2", AdvCmdStrcpy, {s0, s1, 2}, "xyzw", "hello", none, "hezw", "", ""},
        {"strcpyf upper-cases a slot", AdvCmdStrcpyf, {s0, s1, uint32_t(-1)}, "", "bg01", none,
         "BG01", "", ""},
        {"strcpyf keeps http", AdvCmdStrcpyf, {s0, s1, uint32_t(-1)}, "", "http://a", none,
         "http://a", "", ""},
        {"strcat", AdvCmdStrcat, {s0, Lit(0)}, "my", "", none, "mytxt", "", ""},
        {"strcatf of a record", AdvCmdStrcatf, {s0, File("BG012")}, "<", "", none, "<BG012", "",
         ""},
        {"strlenf", AdvCmdStrlenf, {File("BG012")}, "", "", 5, "", "[5]strlenf BG012", ""},
        {"strgetcf digits", AdvCmdStrgetcf, {File("BG012"), 2, 3}, "", "", 12, "",
         "[12]strgetcf BG012, 2, 3", ""},
        {"strgetcf past the name", AdvCmdStrgetcf, {File("BG012"), 2, 4}, "", "", 0, "", "", ""},
        {"strgetcf one byte", AdvCmdStrgetcf, {File("BG012"), 1, 0}, "", "", 'G', "",
         "[71]strgetcf BG012, 1, 0", ""},
        {"strgetcf negative position", AdvCmdStrgetcf, {File("BG012"), uint32_t(-1), 0}, "", "",
         0, "", "", ""},
        {"strgetcf negative count", AdvCmdStrgetcf, {File("BG012"), 0, uint32_t(-3)}, "", "", 0,
         "", "", ""},
        {"strgetcf past the buffer", AdvCmdStrgetcf, {File("BG012"), 4000, 96}, "", "", 0, "", "",
         ""},
        {"strcmpf finds", AdvCmdStrcmpf, {s0, s1}, "Hello.PNG", "png", 1, "Hello.PNG", "", ""},
        {"strcmpf the other way", AdvCmdStrcmpf, {s1, s0}, "Hello.PNG", "png", 0, "Hello.PNG", "",
         ""},
        {"strcmpf no match in a trail byte", AdvCmdStrcmpf, {s0, s1}, "ア", "a", 0, "ア", "", ""},
        {"strreplace shorter", AdvCmdStrreplace, {s0, s1, SlotRef(2)}, "HELLO WORLD", "WORLD",
         none, "HELLO GORLD", "", ""},
        {"strreplace a record", AdvCmdStrreplace, {s0, s1, File("BG012")}, "HELLO WORLD", "WORLD",
         none, "HELLO BG012", "", ""},
        {"strreplace longer", AdvCmdStrreplace, {s0, s1, File("BG012")}, "a..b", ".", none,
         "aBG012", "", ""},
        {"strreplace on a boundary", AdvCmdStrreplace, {s0, s1, SlotRef(2)}, "アA", "A", none,
         "アGO", "", ""},
        {"strreplace in place", AdvCmdStrreplace, {s0, s1, s1}, "HELLO WORLD", "WORLD", none,
         "HELLO WORLD", "", ""},
        {"strreplace not found", AdvCmdStrreplace, {s0, s1, File("BG012")}, "abc", "Q", none,
         "abc", "", ""},
        {"strslim", AdvCmdStrslim, {s0}, "<c#FF0000>赤</c>字", "", 1, "赤字",
         U8(u8"strslim [<c#FF0000>赤</c>字][赤字]"), ""},
        {"strslim open bracket stays", AdvCmdStrslim, {s0}, "a<b>c<d", "", 1, "ac<d",
         "strslim [a<b>c<d][ac<d]", ""},
        {"strcut full width", AdvCmdStrcut, {s0, 3}, "あいうえお", "", 5, "あいう",
         U8(u8"strcut [あいう][3]"), ""},
        {"strcut mixed", AdvCmdStrcut, {s0, 1}, "aあい", "", 3, "a", "strcut [a][1]", ""},
        {"strcut single byte", AdvCmdStrcut, {s0, 1}, "abcde", "", 5, "abc", "strcut [abc][1]",
         ""},
        {"strcut CR and the next byte are one", AdvCmdStrcut, {s0, 5}, "a\rb", "", 2, "a\rb", "-",
         ""},
        {"strcut negative width", AdvCmdStrcut, {s0, uint32_t(-2)}, "abc", "", 3, "abc",
         "strcut [abc][-2]", ""},
        {"get_char", AdvCmdGetChar, {s0, 1, 1}, "abcde", "", 'b', "abcde", "", ""},
        {"get_char a lead byte", AdvCmdGetChar, {s0, 0, 1}, "あ", "", uint32_t(int8_t(0x82)), "あ",
         "", ""},
        {"get_char at the end", AdvCmdGetChar, {s0, 5, 0}, "abcde", "", 0, "abcde", "", ""},
        {"get_char past the end", AdvCmdGetChar, {s0, 6, 0}, "abcde", "", none, "abcde", "",
         U8(u8"get_char : 文字の位置指定がオーバーしています。[6/5]")},
        {"strlen", AdvCmdStrlen, {Lit(2)}, "", "", 6, "", U8(u8"[6]strlen あいう"), ""},
        {"strlen empty", AdvCmdStrlen, {ADV_STRINGREF_EMPTY}, "", "", 0, "", "[0]strlen ", ""},
        {"stricmp", AdvCmdStricmp, {Lit(3), Lit(4)}, "", "", 0, "", "", ""},
        {"stricmp trail bytes", AdvCmdStricmp, {Lit(5), Lit(6)}, "", "", 1, "", "", ""},
        {"substr rest", AdvCmdSubstr, {s0, Lit(7), 2, uint32_t(-1)}, "zz", "", none, "cde", "", ""},
        {"substr part", AdvCmdSubstr, {s0, Lit(7), 1, 2}, "zz", "", none, "bc", "", ""},
        {"substr past the text", AdvCmdSubstr, {s0, Lit(7), 3, 9}, "zz", "", none, "de", "", ""},
        {"substr start past the text", AdvCmdSubstr, {s0, Lit(7), 5, 1}, "zz", "", none, "", "",
         ""},
        {"substr negative start", AdvCmdSubstr, {s0, Lit(7), uint32_t(-1), 2}, "zz", "", none, "",
         "", ""},
        {"substr negative length", AdvCmdSubstr, {s0, Lit(7), 1, uint32_t(-2)}, "zz", "", none, "",
         "", ""},
        {"substr of its own slot", AdvCmdSubstr, {s0, s0, 1, 2}, "wxyz", "", none, "xy", "", ""},
        {"get_str_char", AdvCmdGetStrChar, {Lit(8), 1}, "", "", 'b', "", "", ""},
        {"get_str_char at the end", AdvCmdGetStrChar, {Lit(8), 2}, "", "", 0, "", "", ""},
        {"is_string", AdvCmdIsString, {s1}, "", "", 1, "", "", ""},
        {"is_string of a number", AdvCmdIsString, {5}, "", "", 0, "", "", ""},
        {"is_string past the slots", AdvCmdIsString, {0x10000010}, "", "", 0, "", "", ""},
    };
    // Slot 2 is the replacement text of the strreplace rows. It is set once because no row names
    // it as a destination.
    Put(2, "GO");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Put(0, c.before);
        Put(1, c.other);
        // The handler returns 1 even for the rows that refuse their arguments, such as get_char
        // past the end. Those show in the result and the trace, not in the return value.
        EXPECT_EQ(Call(c.handler, c.args), 1);
        EXPECT_EQ(uint32_t(Result()), c.result);
        EXPECT_EQ(SlotText(0), c.after);
        // Taking the trace empties it, so it is taken once and then filtered for both levels. A
        // second Trace() would find nothing for level 0.
        std::vector<testsupport::TraceLine> trace = Trace();
        std::vector<std::string> t10 = testsupport::TraceTexts(trace, "10");
        std::vector<std::string> t0 = testsupport::TraceTexts(trace, "0");
        // "-" leaves the level 10 trace of that row uncompared, while an empty string demands that
        // there is no line at all.
        if (c.trace10 != "-") {
            EXPECT_EQ(t10, c.trace10.empty() ? std::vector<std::string>{}
                                             : std::vector<std::string>{c.trace10});
        }
        EXPECT_EQ(t0, c.trace0.empty() ? std::vector<std::string>{}
                                       : std::vector<std::string>{c.trace0});
    }
}

TEST_F(StringCommandsTest, StrcpyPastTheTextFillsZerosUpToTheLength) {
    Put(0, "xyzwvu");
    Call(AdvCmdStrcpy, {SlotRef(0), Lit(1), 5});
    // Seven raw bytes are compared because a text comparison would end at the first zero. Length 5
    // writes "abc" and two zeros over "xyzwv", and the 'u' at index 5 survives.
    EXPECT_EQ(std::string(m_->szSlot[0], 7), std::string("abc\0\0u\0", 7));
}

// Every destination refuses a value that names no slot, bit 28 with a large index included,
// with its own message, and leaves every slot as it was.
TEST_F(StringCommandsTest, WrongDestinationTypesChangeNothing) {
    struct Case {
        const char* name;
        AdvCommandHandler handler;
        // The arguments after the destination. The loop puts the bad value in front of them.
        std::vector<uint32_t> rest;
        // strslim and strcut report 0 when they refuse, and the other commands leave the result
        // variable alone.
        uint32_t result;
    };
    const uint32_t none = uint32_t(kUntouched);
    const std::vector<Case> cases = {
        {"strcpy", AdvCmdStrcpy, {Lit(1), uint32_t(-1)}, none},
        {"strcpyf", AdvCmdStrcpyf, {Lit(1), uint32_t(-1)}, none},
        {"strcat", AdvCmdStrcat, {Lit(1)}, none},
        {"strcatf", AdvCmdStrcatf, {0}, none},
        {"strreplace", AdvCmdStrreplace, {0, 0}, none},
        {"wsprint", AdvCmdWsprint, {Lit(0), 1, 2, 3, 4, 5, 6, 7, 8}, none},
        {"strslim", AdvCmdStrslim, {}, 0},
        {"strcut", AdvCmdStrcut, {1}, 0},
        {"get_char", AdvCmdGetChar, {0, 0}, none},
        {"substr", AdvCmdSubstr, {Lit(1), 0, uint32_t(-1)}, none},
    };
    // A plain number, a slot reference with index 16, one past the last slot, and the empty-text
    // reference, which is valid as a source (strlen gives 0 for it) but not as a destination.
    for (uint32_t bad : {5u, 0x10000010u, uint32_t(ADV_STRINGREF_EMPTY)}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + " " + std::to_string(bad));
            // The brackets matter: strslim removes a closed <...>, so had it worked on one of
            // these slots the text would come back empty.
            for (uint32_t i = 0; i < ADV_STRING_SLOTS; ++i) Put(i, "<keep>");
            std::vector<uint32_t> args = {bad};
            args.insert(args.end(), c.rest.begin(), c.rest.end());
            // Arguments are pushed last first, so that the destination lies on top and is popped
            // first.
            for (auto it = args.rbegin(); it != args.rend(); ++it) AdvScriptPushArg(m_, *it);
            m_->dwResultIndex = kOut;
            // Primed by hand, since this loop does not go through Call. Without it a result left
            // by the previous command could pass for this one's.
            m_->nVar[kOut] = kUntouched;
            EXPECT_EQ(c.handler(m_), 1);
            // A refusing command must still pop all its arguments, or the next command would take
            // the leftovers for its own.
            EXPECT_EQ(m_->nArgDepth, 0);
            EXPECT_EQ(uint32_t(Result()), c.result);
            for (uint32_t i = 0; i < ADV_STRING_SLOTS; ++i) EXPECT_EQ(SlotText(i), "<keep>");
            EXPECT_EQ(Texts("0"), std::vector<std::string>{Wrong(c.name)});
        }
    }
}

TEST_F(StringCommandsTest, WsprintFormatsItsItemsInOrder) {
    Put(2, "bg02");
    const uint32_t text = Lit(0), record = File("BG012");
    struct Case {
        const char* format;
        std::vector<uint32_t> values;
        std::string out;
    };
    // Only a recognised directive takes a value: "%5s" is copied as it stands, so the 5 goes to
    // the following %d. %n, %% and %' take none either. Flags follow printf: '-' beats '0' ("1
    // "), a precision switches zero padding off ("     002"), %.0d of 0 prints nothing and %#x of
    // 0 has no prefix. In "%%%" the first two make one percent sign and the lone last one is
    // copied. After the eighth value %d and %s print nothing, but %n still works.
    const std::vector<Case> cases = {
        {"%d-%05d%n%%", {7, 42}, "7-00042\r\n%"},
        {"a%'b", {}, "a\"b"},
        {"%5s|%d", {5}, "%5s|5"},
        {"[%s][%f]", {text, record}, "[txt][BG012]"},
        {"[%S][%T][%t][%F]", {text, SlotRef(2), SlotRef(2), SlotRef(2)}, "[txt][bg02][bg02][BG02]"},
        {"%D,%x,%X,%c", {uint32_t(-3), 255, 255, 'Q'}, "-3,ff,FF,Q"},
        {"[%-4d][%+d][% d][%4d][%.3d][%#x][%#X][%3c]", {7, 7, 7, uint32_t(-7), 7, 26, 26, 'z'},
         "[7   ][+7][ 7][  -7][007][0x1a][0X1A][  z]"},
        {"%-05d|%08.3d|%.0d|%#x", {1, 2, 0, 0}, "1    |     002||0"},
        {"%d", {0x80000000u}, "-2147483648"},
        {"%x", {0xFFFFFFFFu}, "ffffffff"},
        {"%%%", {}, "%%"},
        {"%q%5.2.d|%l d", {9, 8}, "%q%5.2.d|%l d"},
        {"%d%d%d%d%d%d%d%d|%d|%s|%n", {1, 2, 3, 4, 5, 6, 7, 8}, "12345678|||\r\n"},
        {"100%", {}, "100%"},
        {"あ%dい", {3}, "あ3い"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format);
        // The format sits in slot 3, because slot 0 is the destination and slot 2 holds the "bg02"
        // that some rows print.
        const uint32_t format = Put(3, c.format);
        std::vector<uint32_t> args = {SlotRef(0), format};
        // The command takes eight values whatever the format asks for, so short rows are filled up
        // with zeros. With destination and format that makes ten arguments.
        for (size_t i = 0; i < 8; ++i) args.push_back(i < c.values.size() ? c.values[i] : 0);
        for (auto it = args.rbegin(); it != args.rend(); ++it) AdvScriptPushArg(m_, *it);
        // Leaves an old text in the destination, which the output must replace and not extend.
        Put(0, "old");
        EXPECT_EQ(AdvCmdWsprint(m_), 1);
        EXPECT_EQ(m_->nArgDepth, 0) << "ten pops";
        EXPECT_EQ(SlotText(0), c.out);
    }
}

// Writes that reach the end of a slot stop at byte 2,046, which stays 0; the next slot is intact.
TEST_F(StringCommandsTest, WritesStopAtTheEndOfTheSlot) {
    const std::string full(2046, 'a');
    std::string wide;
    // 1,023 two-byte characters are 2,046 bytes, exactly what a slot's text can hold.
    for (int i = 0; i < 1023; ++i) wide += "あ";
    const uint32_t longText = Lit(12);  // 2,201 bytes: "x", then two-byte characters
    // Checks the byte at the limit, the length of the text and the neighbouring slot, where an
    // overrun would show first.
    auto check = [&](const char* what, size_t length) {
        SCOPED_TRACE(what);
        EXPECT_EQ(m_->szSlot[0][2046], 0);
        EXPECT_EQ(std::strlen(m_->szSlot[0]), length);
        EXPECT_EQ(SlotText(1), "next");
    };
    Put(1, "next");
    Put(2, wide.c_str());
    Put(0, "");
    Call(AdvCmdStrcpy, {SlotRef(0), longText, 5000});
    // The "x" puts the two-byte characters on odd offsets: 1 + 2 * 1,022 = 2,045. One more would
    // end at 2,047, so it is left out whole instead of being split.
    check("strcpy past the slot", 2045);
    Put(0, "b");
    Call(AdvCmdStrcpy, {SlotRef(0), longText, uint32_t(-1)});
    check("strcpy -1", 2045);
    Put(0, "b");
    Call(AdvCmdStrcpyf, {SlotRef(0), SlotRef(2), 4000});
    // Here the characters start at offset 0 and fill the 2,046 bytes exactly, although a length of
    // 4,000 was asked for.
    check("strcpyf", 2046);
    Put(0, full.substr(0, 2000).c_str());
    Call(AdvCmdStrcat, {SlotRef(0), SlotRef(2)});
    // 46 bytes are free after the 2,000, room for 23 whole characters.
    check("strcat cuts on a character", 2000 + 46);
    Put(0, full.substr(0, 2040).c_str());
    Call(AdvCmdStrcatf, {SlotRef(0), File("BG012")});
    // 2,040 + 5 = 2,045: the record's name fits, with one byte to spare.
    check("strcatf", 2045);
    Put(0, (full.substr(0, 2000) + "WORLD").c_str());
    Put(3, "WORLD");
    // The match starts at 2,000 and the replacement is far longer than "WORLD", so it runs on to
    // the limit.
    Call(AdvCmdStrreplace, {SlotRef(0), SlotRef(3), SlotRef(2)});
    check("strreplace", 2046);
    Put(0, "");
    Put(3, "%s%s%d");
    // The formatted text is 2 * 2,046 + 1 = 4,093 bytes, which the formatter's own buffer can
    // hold. The cut happens when it is stored in the slot.
    Call(AdvCmdWsprint, {SlotRef(0), SlotRef(3), SlotRef(2), SlotRef(2), 1, 0, 0, 0, 0, 0});
    check("wsprint", 2046);
    Put(0, "");
    Call(AdvCmdSubstr, {SlotRef(0), longText, 0, uint32_t(-1)});
    check("substr", 2045);
}

TEST_F(StringCommandsTest, WsprintOutputIsBoundedAtTheBuffer) {
    std::string wide;
    for (int i = 0; i < 1022; ++i) wide += "あ";
    Put(2, ("x" + wide).c_str());  // 2,045 bytes
    char out[ADV_TEXT_BUFFER_BYTES];
    const uint32_t values[8] = {SlotRef(2), SlotRef(2), SlotRef(2), 0, 0, 0, 0, 0};
    // "a" and two copies make 1 + 2 * 2,045 = 4,091 bytes. Of the third copy "x" and one character
    // still fit, 4,094. The next character would need 4,096, and the limit is 4,095.
    EXPECT_EQ(AdvWsprintFormat(m_, "a%s%s%s", values, out, sizeof out), 4094u);
    // Padding consists of single bytes, so it fills the buffer up to 4,095. The "|" after it finds
    // no room.
    EXPECT_EQ(AdvWsprintFormat(m_, "%4100d|", values, out, sizeof out), 4095u);
}

TEST_F(StringCommandsTest, FailingQueriesReportTheInternalError) {
    // The calls run inside a script because the second message of each failure, the internal error
    // with its code, is expected from the running machine. The script goes on after a failure, so
    // all four calls are reached.
    Load(R"(
.scratch v200
    call get_str_char "ab", 2048 -> v1
    call append_file "x" -> v2
    call truncate_file 5 -> v3
    call append_set_file 0x10000010 -> v4
    end
)");
    // A value that none of the calls returns, so that each variable proves its result was written.
    m_->nVar[1] = m_->nVar[2] = m_->nVar[3] = m_->nVar[4] = 7;
    AdvScriptRun(m_);
    EXPECT_EQ(m_->nVar[1], -1);
    EXPECT_EQ(m_->nVar[2], 0);
    EXPECT_EQ(m_->nVar[3], 0);
    EXPECT_EQ(m_->nVar[4], 0);
    std::vector<std::string> t0 = Texts("0");
    // Two lines for each of the four failures: the command's own message, then the internal error.
    ASSERT_EQ(t0.size(), 8u);
    EXPECT_EQ(t0[0], "get_str_char : string position error");
    EXPECT_NE(t0[1].find(U8(u8"内部エラー code = [0x00120078]")), std::string::npos) << t0[1];
    // SetUp cleared the append target, so there is no file to open.
    EXPECT_EQ(t0[2], "append_file open error ");
    EXPECT_NE(t0[3].find("[0x00120073]"), std::string::npos);
    EXPECT_EQ(t0[4], U8(u8"truncate_file 引数がstring型ではありません"));
    EXPECT_NE(t0[5].find("[0x00120071]"), std::string::npos);
    EXPECT_EQ(t0[6], U8(u8"append_set_file 引数がstring型ではありません"));
    EXPECT_NE(t0[7].find("[0x00120072]"), std::string::npos);
}

TEST_F(StringCommandsTest, AppendFileWritesLinesToTheTarget) {
    ASSERT_TRUE(testsupport::WriteText(root_ + "/out.txt", "old"));
    // truncate_file does two things: it empties the file and makes it the target, so the
    // append_file calls below pass only their text.
    Call(AdvCmdTruncateFile, {Put(0, "out.txt")});
    EXPECT_STREQ(AdvAppendTarget, "out.txt");
    EXPECT_EQ(testsupport::ReadText(root_ + "/out.txt"), "");
    EXPECT_EQ(Call(AdvCmdAppendFile, {Lit(10)}), 1);
    EXPECT_EQ(Result(), 1);
    EXPECT_EQ(Call(AdvCmdAppendFile, {Lit(11)}), 1);
    // Each text is followed by CR LF, and nothing of "old" is left in front of them.
    EXPECT_EQ(testsupport::ReadText(root_ + "/out.txt"), "a\r\nb\r\n");
    EXPECT_EQ(Texts("10"), (std::vector<std::string>{"[1]append_file a", "[1]append_file b"}));

    // append_set_file names another file without touching it; the target survives a reset.
    ASSERT_TRUE(testsupport::WriteText(root_ + "/log.txt", "1\r\n"));
    Call(AdvCmdAppendSetFile, {Put(0, "log.txt")});
    AdvScriptReset(m_);
    Call(AdvCmdAppendFile, {Put(1, "あ")});
    // The old line is still there, so setting the target did not truncate the file. あ is written
    // as its two Shift-JIS bytes, without conversion to UTF-8.
    EXPECT_EQ(testsupport::ReadText(root_ + "/log.txt"), "1\r\n\x82\xA0\r\n");

    // The target takes at most 259 bytes of the slot's text.
    Call(AdvCmdAppendSetFile, {Put(0, std::string(300, 'n').c_str())});
    EXPECT_EQ(std::strlen(AdvAppendTarget), 259u);
}

TEST_F(StringCommandsTest, DirExistFindsFolders) {
    ASSERT_TRUE(HostCreateDirectory("save"));
    ASSERT_TRUE(HostCreateDirectory("save\\Sub1"));
    ASSERT_TRUE(testsupport::WriteText(root_ + "/save/file1.txt", ""));
    struct Case {
        const char* path;
        int32_t result;
    };
    // Wildcards work in the last part of the path only, hence 0 for "sa*\\Sub1". Case is ignored,
    // '/' separates like '\\', and a match that is a file does not count ("file*"). '?' needs a
    // character: "S*b?" takes the 1 of Sub1, but "s*1*?" finds nothing left after it. A trailing
    // backslash gives 0.
    const std::vector<Case> cases = {
        {"save", 1},          {"Script.src", 0},   {"missing", 0},     {"save\\", 0},
        {"save/sub?", 1},     {"save\\SUB*", 1},   {"save\\file*", 0}, {"save\\*", 1},
        {"save\\..", 1},      {"sa*\\Sub1", 0},    {"save\\x?", 0},    {"nothing\\*", 0},
        {"save\\Sub1", 1},    {"save\\.*", 1},    {"save\\*u*1", 1},  {"save\\S*b?", 1},
        {"save\\*x*", 0},     {"save\\s*1*?", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(Call(AdvCmdDirExist, {Put(0, c.path)}), 1);
        EXPECT_EQ(Result(), c.result);
        EXPECT_EQ(Texts("10"), std::vector<std::string>{"[" + std::to_string(c.result) +
                                                        "] dir_exist " + c.path});
    }
    // 260 characters are refused as an error: the handler itself returns 0 here, whereas a folder
    // that is merely not found returns 1 with result 0.
    EXPECT_EQ(Call(AdvCmdDirExist, {Put(0, std::string(260, 'd').c_str())}), 0);
    EXPECT_EQ(Result(), 0);
    EXPECT_EQ(Texts("0"), std::vector<std::string>{"dir_exist: param size over"});
}

}  // namespace
