// The debug trace (one UTF-8 line per text line, with the frame and the target) and the
// persistent error log.
#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "platform/host/host.h"
#include "platform/kiv/kiv.h"
#include "platform/kiv/kiv_device.h"
#include "support/game_fixture.h"

namespace {

using testsupport::U8;

// Each test gets its own temporary folder, with the device set up to trace into trace.txt and log
// errors into error.log there. Output is checked only after a shutdown: Trace() shuts the device
// down and then reads the file, so a test that prints more afterwards has to call Configure again
// first.
class KivTraceTest : public ::testing::Test {
  protected:
    void SetUp() override {
        root_ = testsupport::MakeTempDir("kivtrace");
        ASSERT_FALSE(root_.empty());
        Configure(root_ + "/error.log");
    }
    void TearDown() override {
        // Comes before the folder is removed, since the device writes its files there. After a
        // test that ended in Trace() this is a second shutdown in a row.
        KivDeviceShutdown();
        testsupport::RemoveTree(root_);
    }
    // An empty errorLog selects the default log path. A failed assertion here leaves only this
    // helper; the calling test runs on.
    void Configure(const std::string& errorLog) {
        KivDeviceOptions options;
        options.traceFile = root_ + "/trace.txt";
        options.errorLogFile = errorLog;
        std::string error;
        ASSERT_TRUE(KivDeviceConfigure(options, &error)) << error;
    }
    std::string Trace() {
        KivDeviceShutdown();  // flushes
        return testsupport::ReadText(root_ + "/trace.txt");
    }
    std::string root_;
};

TEST_F(KivTraceTest, OneLinePerTextLine) {
    KivDebugPrintf(0, 0, "[%d]%s", 12, "内部エラー");
    KivDebugPrintf(10, 0, "cancel history skip select\n pont=%x save=%x", 0x1f, 2);
    KivDebugPrintf(16, 0, "trailing newline\n");
    KivDebugPrintf(0, 0, "%s", "");
    // CR LF counts as one line break and the second LF as another, so this gives "a", an empty
    // line and "b".
    KivDebugPrintf(0, 0, "a\r\n\nb");
    // In Shift-JIS 0x82 opens a two-byte character, which the end of the text cuts off here; such
    // bytes come out as \x and two hex digits.
    KivDebugPrintf(0, 0, "bad \x80 byte, cut \x82");
    EXPECT_EQ(Trace(), U8(u8"0\t0\t[12]内部エラー\n") +
                           "0\t10\tcancel history skip select\n"
                           "0\t10\t pont=1f save=2\n"
                           "0\t16\ttrailing newline\n"
                           "0\t0\t\n"
                           "0\t0\ta\n"
                           "0\t0\t\n"
                           "0\t0\tb\n"
                           "0\t0\tbad \\x80 byte, cut \\x82\n");
}

// Inside a repeat window an error line repeats once, other lines a hundred times; the window's
// end writes what was held back with its count.
TEST_F(KivTraceTest, RepeatedLinesInAWindowAreWrittenOnceThenCounted) {
    KivDebugRepeatsBegin();
    KivDebugRepeatsBegin();  // nested: only the outer end counts
    for (int i = 0; i < 5; ++i) {
        KivDebugPrintf(0, 0, "[%d]bad", 8);
        KivErrorLogPrintf("no file");
    }
    // Repeats are told apart by the formatted text, not the format string: [9]bad is a line of its
    // own and, printed once, gets no count.
    KivDebugPrintf(0, 0, "[%d]bad", 9);
    for (int i = 0; i < 150; ++i) KivDebugPrintf(10, 0, "ret");
    KivDebugRepeatsEnd();
    // Marks the place of the inner end: in the expected trace the counts come after this line, not
    // before it.
    KivDebugPrintf(0, 0, "inner end");
    KivDebugRepeatsEnd();
    KivDebugPrintf(0, 0, "[%d]bad", 8);  // a new window, or none: written again
    std::string trace = Trace();
    std::string want = "0\t0\t[8]bad\n0\terr\tno file\n0\t0\t[9]bad\n";
    for (int i = 0; i < 100; ++i) want += "0\t10\tret\n";
    want += "0\t0\tinner end\n"
            "0\t0\t[8]bad (5 times)\n0\terr\tno file (5 times)\n0\t10\tret (150 times)\n"
            "0\t0\t[8]bad\n";
    EXPECT_EQ(trace, want);
    std::string log = testsupport::ReadText(root_ + "/error.log");
    EXPECT_NE(log.find("\tno file\n"), std::string::npos);
    EXPECT_NE(log.find("\tno file (5 times)\n"), std::string::npos);
}

TEST_F(KivTraceTest, BoxLinesKeepNewlinesAsBackslashN) {
    KivTraceBox(
        "検証結果",
        "スクリプトファイルが更新されています。\nシステムデータ/セーブデータを削除しますか？",
        "yes");
    EXPECT_EQ(Trace(),
              U8(u8"0\tbox\t検証結果\tスクリプトファイルが更新されています。\\nシステムデータ/"
                 u8"セーブデータを削除しますか？\tyes\n"));
}

TEST_F(KivTraceTest, ErrorsGoToTheTraceAndTheErrorLog) {
    KivErrorLogPrintf("[%d]memory allocate error DataEntry", 40);
    KivErrorLogPrintf("メモリ不足発生 : code[0x%08X]", 0x1000Au);
    EXPECT_EQ(Trace(), U8(u8"0\terr\t[40]memory allocate error DataEntry\n"
                          u8"0\terr\tメモリ不足発生 : code[0x0001000A]\n"));
    std::string log = testsupport::ReadText(root_ + "/error.log");
    // The time stamp varies, so a pattern stands in for it; regex_match has to cover the whole
    // file, so the log holds these two lines and nothing else.
    std::regex expected(
        U8(u8"\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\t\\[40\\]memory allocate error DataEntry\n"
           u8"\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\tメモリ不足発生 : code\\[0x0001000A\\]\n"));
    EXPECT_TRUE(std::regex_match(log, expected)) << log;

    // The log is appended to across runs; a log that cannot be opened is no failure.
    Configure(root_ + "/error.log");
    KivErrorLogPrintf("again");
    KivDeviceShutdown();
    EXPECT_NE(testsupport::ReadText(root_ + "/error.log").find("\tagain\n"), std::string::npos);
    Configure(root_ + "/no/such/folder/error.log");
    KivErrorLogPrintf("lost");
    // The whole trace is this one line, although two earlier runs used the same path: unlike the
    // error log, the trace starts empty with each run.
    EXPECT_EQ(Trace(), "0\terr\tlost\n");
}

// Globals, because HostSetEnvSource takes a plain function that can carry no state of its own.
std::string g_stateHome, g_home;
const char* FakeEnv(const char* name) {
    std::string key = name;
    // An empty g_stateHome makes the variable look unset.
    if (key == "XDG_STATE_HOME" && !g_stateHome.empty()) return g_stateHome.c_str();
    if (key == "HOME") return g_home.c_str();
    return nullptr;
}

TEST_F(KivTraceTest, DefaultErrorLogIsUnderTheXdgStateFolder) {
    HostSetEnvSource(FakeEnv);
    g_home = root_ + "/home";
    // The first pass finds XDG_STATE_HOME set; the second finds it unset and falls back to
    // .local/state under HOME. The test creates neither folder, so the device has to.
    for (std::string stateHome : {root_ + "/state", std::string()}) {
        g_stateHome = stateHome;
        Configure("");
        KivErrorLogPrintf("logged");
        KivDeviceShutdown();
    }
    // The source outlives the fixture, so it is taken out before later tests run.
    HostSetEnvSource(nullptr);
    for (const char* path : {"/state/advrun/error.log", "/home/.local/state/advrun/error.log"})
        EXPECT_NE(testsupport::ReadText(root_ + path).find("\tlogged\n"), std::string::npos)
            << path;
}

// The frame column follows the loop: 0 before it, n in frame n, the count in the exit steps.
void TracingStep(void*) {
    KivDebugPrintf(0, 0, "step");
    // Ending in frame 1 still completes that frame, so the exit step sees a count of 2.
    if (KivGetFrameCount() == 1) KivEnd();
}
void TracingExit(void*) { KivDebugPrintf(0, 0, "exit"); }
int TracingStart() {
    KivDebugPrintf(0, 0, "start");
    KivTaskCreate(TracingStep, TracingExit, 4, nullptr, 1, 0, "t");
    return 1;
}

TEST_F(KivTraceTest, FrameColumnFollowsTheLoop) {
    KivSystemParameters params;
    KivDefaultCreate(&params);
    params.lpStartFunc = TracingStart;
    ASSERT_EQ(KivInit(&params), 1);
    KivRun();
    KivUninit();
    EXPECT_EQ(Trace(), "0\t0\tstart\n0\t0\tstep\n1\t0\tstep\n2\t0\texit\n");
}

// Needs no fixture, as nothing gets written. An error log that cannot be opened is passed over,
// but a trace fails the configuration, and the message has to name the path.
TEST(KivTraceOpenTest, ATraceThatCannotBeOpenedIsAnError) {
    KivDeviceOptions options;
    options.traceFile = "/nonexistent-folder/trace.txt";
    std::string error;
    EXPECT_FALSE(KivDeviceConfigure(options, &error));
    EXPECT_NE(error.find("/nonexistent-folder/trace.txt"), std::string::npos);
}

}  // namespace
