// The assembler run as a program: source in, the five files' bytes out.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "core/adv_scramble.h"
#include "support/game_fixture.h"

namespace {

using testsupport::U8;

// Script.src must stay first: the scramble test takes entry 0 as the file that stays plain and
// starts its loop over the tables at 1.
const char* const kFileNames[] = {"Script.src", "Point.dat", "Mem.dat", "Text.dat", "File.dat"};

// Gives a test its own temporary directory holding prog.asm and the out directory. Repeated calls
// of Assemble in one test write to the same places, so a test that compares two runs has to read
// the first run's files before it starts the second.
class AdvasmTest : public testing::Test {
  protected:
    void SetUp() override {
        dir_ = testsupport::MakeTempDir("advasm");
        ASSERT_FALSE(dir_.empty());
    }
    void TearDown() override { testsupport::RemoveTree(dir_); }

    // Writes prog.asm and assembles it into OUT; returns the assembler's output.
    testsupport::ProcessResult Assemble(const std::string& source,
                                        const std::vector<std::string>& flags = {}) {
        // EXPECT and not ASSERT, because gtest's ASSERT macros return without a value and so need
        // a void function.
        EXPECT_TRUE(testsupport::WriteText(dir_ + "/prog.asm", source));
        std::vector<std::string> args = {ADVASM_PATH, "-o", out()};
        args.insert(args.end(), flags.begin(), flags.end());
        args.push_back(dir_ + "/prog.asm");
        return testsupport::RunProcess(args);
    }
    std::vector<uint8_t> Read(const std::string& name) {
        std::vector<uint8_t> bytes;
        EXPECT_TRUE(testsupport::ReadBytes(out() + "/" + name, &bytes)) << name;
        return bytes;
    }
    std::string out() const { return dir_ + "/out"; }

    std::string dir_;
};

// Appends the low byte first, as the words lie in the files: 0x01001B becomes 1B 00 01 00.
void PutU32(std::vector<uint8_t>* v, uint32_t w) {
    for (int i = 0; i < 4; ++i) v->push_back(uint8_t(w >> (8 * i)));
}

std::vector<uint8_t> Words(std::initializer_list<uint32_t> words) {
    std::vector<uint8_t> v;
    for (uint32_t w : words) PutU32(&v, w);
    return v;
}

std::vector<uint8_t> Concat(std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// padTo only lengthens, with zeros: "BG/A.PNG" padded to 32 gets 24 of them, while a string longer
// than padTo is not cut.
std::vector<uint8_t> Bytes(const std::string& s, size_t padTo = 0) {
    std::vector<uint8_t> v(s.begin(), s.end());
    if (v.size() < padTo) v.resize(padTo, 0);
    return v;
}

// Every operand class, `li` of a non-immediate, a call with its arguments, both jump forms and
// all four tables.
const std::string kProgram =
    U8(u8R"(; a small program
.stamp 0xC0FFEE
.entry main
.mem tbl 7, -1, @main
.file "se/Bell.ogg"
.scratch v9
data:   .word 0xDEADBEEF
main:   mov v1, u[v2]
        ADD s[v3], a4           ; names are case-insensitive
        sub t[v5], t[v6+2]
        imul m[v7+tbl], mm[v8+1]
        idiv f3, fb
        mov v0, -5
        call 0x070000 100, "あ", file("bg/A.png"), slot(2) -> v4   ; a raw code: unchecked
        mov v0, "b\tc"
        jz main, v1
        lnot v2
        gosub data
last:   end
)");

// Whole files are compared, so the expected words also fix the operand encoding: the top four bits
// give the class, the low bits the register and the bits from 16 up the offset, which makes
// t[v6+2] 0x50020006. The byte positions in the comments count from the first code word. The entry
// pc counts the 12-byte header as well, so main, at 4, is entered at 16.
TEST_F(AdvasmTest, WritesTheFiveFilesByteForByte) {
    testsupport::ProcessResult r = Assemble(kProgram);
    ASSERT_EQ(r.status, 0) << r.output;

    // clang-format off
    std::vector<uint8_t> script = Concat(Bytes("Sv20"), Words({
        0x00C0FFEE, 12 + 4,                       // stamp, entry pc (main)
        0xDEADBEEF,                               // 0 data
        0x010001, 0x40000001, 0x10000002,         // 4 main: mov v1, u[v2]
        0x010002, 0x20000003, 0x30000004,         // 16 add s[v3], a4
        0x010003, 0x50000005, 0x50020006,         // 28 sub t[v5], t[v6+2]
        0x010004, 0x60000007, 0x70010008,         // 40 imul m[v7+tbl], mm[v8+1]
        0x010005, 0x80000003, 0x90000000,         // 52 idiv f3, fb
        0x010001, 0x40000000, 0xFFFFFFFB,         // 64 mov v0, -5
        0x010001, 0x40000009, 0x01000000,         // 76 slot(2) through the scratch v9
        0x01001B, 0x40000009, 4,
        0x010007, 0x40000009, 2,
        0x01001F, 0x40000009,                     // 112 push v9
        0x01001F, 0,                              // push file index of BG/A.PNG
        0x01001F, 16,                             // push the offset of "あ"
        0x01001F, 100,                            // push 100: the last pushed is popped first
        0x010017, 0x070000, 4,                    // 144 call wait, result into v4
        0x010001, 0x40000000, 23,                 // 156 mov v0, "b\tc"
        0x01000A, 2, 0x40000001,                  // 168 jz main (label 2), v1
        0x010014, 2,                              // 180 lnot v2
        0x01000B, 1,                              // 188 gosub data (label 1)
        0x010015,                                 // 196 last: end
    }));
    // clang-format on
    EXPECT_EQ(Read("Script.src"), script);

    // Labels 1 data, 2 main, 3 last, stored from the end: label i at size - 4i.
    EXPECT_EQ(Read("Point.dat"), Concat(Bytes(".PNT"), Words({1, 12, 3, 196, 4, 0})));
    // After the leading 1 come the 12 bytes of data and their 3 words. The word for @main holds
    // the label's number, 2, and not its position, 4.
    EXPECT_EQ(Read("Mem.dat"), Concat(Bytes(".MEM"), Words({1, 12, 3, 7, 0xFFFFFFFF, 2})));

    // A text takes a four-byte read index, its CP932 bytes and a zero: 4 + 2 + 1 = 7 bytes for the
    // first and 4 + 3 + 1 = 8 for the second, hence 15 bytes and 2 texts in the header. The script
    // refers to a text by the offset of its read index, header included: 16, then 16 + 7 = 23.
    std::vector<uint8_t> text = Concat(Bytes(".TXT"), Words({1, 15, 2}));
    text = Concat(text, Words({0}));  // read index 0 at offset 16: "あ" in CP932
    text = Concat(text, {0x82, 0xA0, 0});
    text = Concat(text, Words({1}));  // read index 1 at offset 23
    text = Concat(text, {'b', '\t', 'c', 0});
    EXPECT_EQ(Read("Text.dat"), text);

    // Names are stored in upper case in 32-byte fields, 2 * 32 = 64 bytes. BG/A.PNG has index 0
    // although .file names se/Bell.ogg earlier in the source, and the script's push of file index
    // 0 depends on that order.
    std::vector<uint8_t> files = Concat(Bytes(".FIL"), Words({1, 64, 2}));
    files = Concat(files, Bytes("BG/A.PNG", 32));
    files = Concat(files, Bytes("SE/BELL.OGG", 32));
    EXPECT_EQ(Read("File.dat"), files);
}

// Scrambling may be asked for by the --scramble flag or by a .scramble line in the source, and
// both must give the same result. In a scrambled table the first byte turns into '$', bytes 1 to
// 15 stay readable, and the bytes from 16 on are the ones AdvUnscramble restores.
TEST_F(AdvasmTest, ScrambledTablesUnscrambleToThePlainOnes) {
    ASSERT_EQ(Assemble(kProgram).status, 0);
    // Kept in memory because the scrambled runs below write over the files in out.
    std::vector<std::vector<uint8_t>> plain;
    for (const char* name : kFileNames) plain.push_back(Read(name));

    for (const std::vector<std::string>& flags :
         {std::vector<std::string>{"--scramble"}, std::vector<std::string>{}}) {
        // Exactly one of the two requests is active in a pass: the empty flag list goes with the
        // source that carries the directive.
        std::string source = flags.empty() ? ".scramble\n" + kProgram : kProgram;
        testsupport::ProcessResult r = Assemble(source, flags);
        ASSERT_EQ(r.status, 0) << r.output;
        EXPECT_EQ(Read("Script.src"), plain[0]) << "the script image is never scrambled";
        for (size_t i = 1; i < 5; ++i) {
            SCOPED_TRACE(kFileNames[i]);
            std::vector<uint8_t> bytes = Read(kFileNames[i]);
            // Must be an ASSERT: the std::equal calls below walk the plain file by the length of
            // the scrambled one and would run past its end if that were shorter.
            ASSERT_EQ(bytes.size(), plain[i].size());
            EXPECT_EQ(bytes[0], '$');
            EXPECT_TRUE(std::equal(bytes.begin() + 1, bytes.begin() + 16, plain[i].begin() + 1));
            // Without this check, a run that only changed the first byte could go unnoticed if
            // unscrambling did nothing either.
            EXPECT_FALSE(std::equal(bytes.begin() + 16, bytes.end(), plain[i].begin() + 16));
            AdvUnscramble(bytes.data() + 16, bytes.size() - 16);
            EXPECT_TRUE(std::equal(bytes.begin() + 16, bytes.end(), plain[i].begin() + 16));
        }
    }
}

// Cases here must all fail to assemble. They share one out directory, so a case that succeeded
// would leave files behind and break the check for absent files in the cases after it.
TEST_F(AdvasmTest, ReportsErrorsWithFileAndLineAndWritesNothing) {
    struct Case {
        std::string source;
        int line;
        std::string message;
    };
    const Case cases[] = {
        {"nop\nfrobnicate v1\n", 2, "unknown instruction 'frobnicate'"},
        {"call no_such_command 1\n", 1, "unknown command 'no_such_command'"},
        {"nop\njmp nowhere\n", 2, "undefined label 'nowhere'"},
        {"push @nowhere\n", 1, "undefined label 'nowhere'"},
        {".entry nowhere\nend\n", 1, "undefined label 'nowhere'"},
        {"x: nop\n\nx: end\n", 3, "duplicate label 'x' (first defined at line 1)"},
        {"mov v0, 0x12345678\n", 1,
         "immediate 0x12345678 cannot be encoded as an operand; load it with li"},
        {"push slot(3)\n", 1, "immediate slot(3) cannot be encoded as an operand; load it with li"},
        {"mov v0, q[v1]\n", 1, "bad operand 'q[...]'"},
        {"mov v255, 1\n", 1, "bad operand 'v255'"},
        {"mov t[v0+4096], 1\n", 1, "offset 4096 out of range (0..4095)"},
        {"mov v0\n", 1, "missing operand"},
        {"mov v0, \"abc ; no end\n", 1, "unterminated string literal"},
        {"call strcpy slot(1), \"a\", 3\n", 1,
         "argument 1 (slot(1)) is not an immediate; name a scratch variable with .scratch vN"},
        {U8(u8"mov v0, \"\U0001F600\"\n"), 1, "character U+1F600 has no CP932 form"},
        {"mov v0, 99999999999\n", 1, "number '99999999999' does not fit in 32 bits"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source);
        testsupport::ProcessResult r = Assemble(c.source);
        EXPECT_EQ(r.status, 1);
        // The message starts with the path just as Assemble passed it on the command line,
        // directory included.
        std::string expected =
            dir_ + "/prog.asm:" + std::to_string(c.line) + ": error: " + c.message;
        EXPECT_NE(r.output.find(expected), std::string::npos) << r.output;
        for (const char* name : kFileNames)
            EXPECT_FALSE(testsupport::Exists(out() + "/" + name)) << name;
    }
}

// A `call` by name is held to its command's arguments: their number and the kind of each
// constant. Registers pass whatever they hold; raw codes are not checked.
TEST_F(AdvasmTest, ChecksCallArgumentsAgainstTheCommand) {
    const std::string head = ".scratch v9\n.mem tbl 1, 2\nthere: nop\n";
    struct Case {
        std::string call;
        std::string message;  // empty: assembles
    };
    // The accepted calls come first and show how far the check goes: a register, a plain number or
    // a raw command code passes where a constant of the wrong kind would not. The rejected ones
    // spell out the whole message, including the command's parameter list where the count or a
    // file name is wrong.
    const Case cases[] = {
        {"call run 0, 300, 0", ""},
        {"call sp_create 0, file(\"#FF203040\"), 0, 0, 1280, 720", ""},
        {"call sp_set v3, 0, 10, 2", ""},  // a register holds any kind
        {"call sp_set slot(2), tbl, 10, 2", ""},
        {"call text empty, \"name\", \"line\", 0", ""},
        {"call lpush @there", ""},
        {"call lpush 0", ""},  // numbers go everywhere
        {"call strcpy slot(1), slot(2), 3", ""},
        {"call get_mouse_pos -1, 10", ""},
        {"call random 1, 6 -> v2", ""},
        {"call debug_output \"%d%t%f\", 1, \"t\", file(\"A\"), @there, slot(1), empty, 0", ""},
        {"call 0x160000 1", ""},  // raw codes stay unchecked, for tests of bad streams
        {"call run 0, 300",
         "call run: 2 arguments given, 3 expected; run takes type (a number), time (a number), "
         "value (a number)"},
        {"call run_no_wait 1", "call run_no_wait: 1 argument given, 0 expected; run_no_wait takes "
                               "no arguments"},
        {"call sp_create 0, \"#FF203040\", 0, 0, 1280, 720",
         "call sp_create: argument 2 (name) must be a file name or File.dat record, not a text "
         "literal; sp_create takes layer (a number), name (a file name or File.dat record), x (a "
         "number), y (a number), width (a number), height (a number)"},
        {"call wait @there, 0", "call wait: argument 1 (ms) must be a number, not a label"},
        {"call lpush \"x\"", "call lpush: argument 1 (label) must be a label, not a text literal"},
        {"call strcpy \"x\", \"y\", 3",
         "call strcpy: argument 1 (slot) must be a string slot, not a text literal"},
        {"call debug_print file(\"A\")",
         "call debug_print: argument 1 (text) must be a text, not file(...)"},
        {"call get_mouse_pos empty, 0",
         "call get_mouse_pos: argument 1 (x_index) must be the index of a local word that "
         "receives a result, not empty"},
        {"call sp_set_pos slot(1), 3", "call sp_set_pos: argument 1 (layer) must be a number, not slot(N)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.call);
        testsupport::ProcessResult r = Assemble(head + c.call + "\nend\n");
        // An accepted call leaves its files in out, which is why this test, unlike the one for
        // source errors, does not look for absent files.
        if (c.message.empty()) {
            EXPECT_EQ(r.status, 0) << r.output;
            continue;
        }
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.output.find(dir_ + "/prog.asm:4: error: " + c.message), std::string::npos)
            << r.output;
    }
}

TEST_F(AdvasmTest, ReportsEveryErrorOfTheSource) {
    testsupport::ProcessResult r = Assemble("bogus\nnop\njmp away\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.output.find("prog.asm:1: error: unknown instruction 'bogus'"), std::string::npos);
    EXPECT_NE(r.output.find("prog.asm:3: error: undefined label 'away'"), std::string::npos);
}

}  // namespace
