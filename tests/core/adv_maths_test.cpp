// The maths commands through assembled scripts: fixed-point results truncated toward zero,
// non-finite results as 0x80000000, random ranges, and the trace lines.
#include "core/adv_script_fixture.h"

namespace {

class MathsTest : public ScriptFixture {};

// Values are fixed-point with 10000 as 1.0, angles in radians: sin 15708 is just under 1.0 and
// truncates to 9999, while div -10000, 30000 gives -3333, where rounding down would give -3334.
TEST_F(MathsTest, FixedPointFunctionsTruncateAndMarkNonFiniteResults) {
    struct Case {
        const char* call;
        int32_t expected;
    };
    const Case cases[] = {
        {"sin 15708", 9999},          {"sin -5000", -4794},         {"cos 0", 10000},
        {"atan 10000", 7853},         {"tan 0", 0},                 {"sqrt 20000", 14142},
        {"pow 20000, 5000", 14142},   {"log 10000", 0},             {"log10 1000000", 20000},
        {"mul 30000, 25000", 75000},  {"mul 3, 3", 0},              {"div 10000, 30000", 3333},
        {"div -10000, 30000", -3333}, {"div 5, 0", INT32_MIN},      {"div 0, 0", INT32_MIN},
        {"log 0", INT32_MIN},         {"sqrt -1", INT32_MIN},       {"mul 2000000000, 2000000000", INT32_MIN},
        {"abs -7", 7},                {"abs 0x80000000", INT32_MIN}, {"random 5, 5", 5},
        {"random 9, 3", 9},           {"random -2147483648, 2147483647", 0},
    };
    std::string source = ".scratch v250\n";
    // Case n of the table, counted from 1, leaves its result in v n, so the full-range random
    // call, the last case, is v23.
    int v = 1;
    for (const Case& c : cases) source += "call " + std::string(c.call) + " -> v" + std::to_string(v++) + "\n";
    source += "end\n";
    Load(source);
    // The script later runs from this same seed. Even random 5, 5 and random 9, 3 use up a number
    // each, so the third one drawn here is the one the last case gets.
    KivRandomSeed(7);
    KivRandomEx(), KivRandomEx();  // the two random calls before the full-range one
    const uint32_t wide = KivRandomEx();
    KivRandomSeed(7);
    AdvScriptRun(m_);
    v = 1;
    for (const Case& c : cases) {
        // The sum is taken in 64 bits because wide can exceed an int32_t: 0 gives -2147483648 and
        // 0xFFFFFFFF gives 2147483647. Adding a case before the last one shifts the 23.
        const int32_t expected = v == 23 ? int32_t(int64_t(INT32_MIN) + wide) : c.expected;
        EXPECT_EQ(m_->nVar[v], expected) << c.call;
        ++v;
    }
}

TEST_F(MathsTest, RandomStaysInItsRangeAndTraces) {
    // A comparison overwrites its first operand with 0 or 1, so the drawn number is copied to v4
    // before each test. A number outside 1 to 6 jumps to bad and sets v9; v2 counts the good
    // rounds up to 500.
    Load("li v2, 0\nloop:\ncall random 1, 6 -> v1\nmov v4, v1\nge v4, 1\njz bad, v4\n"
         "mov v4, v1\nle v4, 6\njz bad, v4\nadd v2, 1\nmov v3, v2\nge v3, 500\njz loop, v3\n"
         "end\nbad:\nli v9, 1\nend\n");
    AdvScriptRun(m_);
    EXPECT_EQ(m_->nVar[9], 0);
    EXPECT_EQ(m_->nVar[2], 500);
    Load("call pow 20000, 5000 -> v1\ncall mul 3, 4 -> v1\ncall div 1, 2 -> v1\n"
         "call abs -3 -> v1\ncall random 4, 4 -> v1\nend\n");
    // Drops the lines traced so far; the loop's random calls would otherwise be among those
    // compared below.
    Trace();
    AdvScriptRun(m_);
    const std::vector<std::string> expected = {"[14142] pow 20000 ^ 5000", "[0] mul 3 * 4",
                                               "[5000] div 1 / 2", "[3] abs -3",
                                               "[4] random 4, 4"};
    std::vector<std::string> texts = Texts("10");
    std::vector<std::string> maths;
    for (const std::string& t : texts) {
        if (t.find("] pow") != std::string::npos || t.find("] mul") != std::string::npos ||
            t.find("] div") != std::string::npos || t.find("] abs") != std::string::npos ||
            t.find("] random") != std::string::npos) {
            maths.push_back(t);
        }
    }
    EXPECT_EQ(maths, expected);
}

}  // namespace
