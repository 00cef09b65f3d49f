// The story line commands as advrun runs them: when the script goes on after each kind of line,
// what the line leaves for get_text and the save text, the refusals before text_init, and the
// traces of a line inside a gosub and on the asynchronous road.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/game_fixture.h"
#include "support/sound_fixture.h"
#include "support/text_game.h"

using namespace testsupport;

namespace {

const char* const kInit = kTextGameStart;
const char* const kIdle = kTextGameIdle;

std::string Clicks(const std::vector<int>& frames) {
    std::string text;
    for (int f : frames) text += std::to_string(f) + " click 10 10\n";
    return text;
}

// The frame of the first trace line at target 10 with `text` after the first one with `after`
// (from the start when `after` is empty); -1 if none.
int FrameOf(const std::vector<TraceLine>& trace, const std::string& text,
            const std::string& after = "") {
    size_t i = 0;
    if (!after.empty())
        while (i < trace.size() && trace[i++].text != after) {
        }
    for (; i < trace.size(); ++i)
        if (trace[i].target == "10" && trace[i].text == text) return int(trace[i].frame);
    return -1;
}

GameFolder::Run RunGame(GameFolder& game, const std::string& body, const std::vector<int>& clicks,
                        int frames) {
    std::string output;
    EXPECT_TRUE(game.Assemble(kInit + body + kIdle, &output)) << output;
    const std::string input = game.root() + "/input.txt";
    WriteText(input, Clicks(clicks));
    return game.Start({"--frames", std::to_string(frames), "--input", input});
}

}  // namespace

// Each kind ends by its own rule; the command after it runs in the frame after the line ended.
TEST(TextLineE2E, EachKindLetsTheScriptGoOnInItsFrame) {
    struct Case {
        const char* line;
        const char* trace;
        std::vector<int> clicks;
        int next;  // frame of the command after the line (the line runs in frame 1)
    } cases[] = {
        // held for a click given once the reveal (100 ms) is over
        {"call text 0x0FFFFFFF, \"Name\", \"Hello\", 100", "text  Hello", {20}, 21},
        // next frame, the reveal running on
        {"call text_w 0x0FFFFFFF, \"Name\", \"Hello\", 100", "text_w  Hello", {}, 2},
        // held to the reveal's end: frame 32 is the first more than 500 ms past frame 1
        {"call text_n 0x0FFFFFFF, \"Name\", \"Hello\", 500", "text_n  Hello", {}, 33},
        // shown at once, then a click
        {"call text_a 0x0FFFFFFF, \"Name\", \"Hello\"", "text_a  Hello", {12}, 13},
        {"call text_wa 0x0FFFFFFF, \"Name\", \"Hello\"", "text_wa  Hello", {}, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        GameFolder game("TextLineKinds");
        game.WriteVersion("VGA");
        GameFolder::Run run =
            RunGame(game, std::string("    ") + c.line + "\n    call text_show 0\n", c.clicks, 40);
        ASSERT_EQ(run.status, 0) << run.output;
        EXPECT_EQ(FrameOf(run.trace, c.trace), 1);
        EXPECT_EQ(FrameOf(run.trace, "text_show 0", c.trace), c.next);
    }
}

TEST(TextLineE2E, LineTracesItsPointAndLeavesItsTextsForGetText) {
    GameFolder game("TextLineGetText");
    game.WriteVersion("VGA");
    GameFolder::Run run = RunGame(game, R"(
    call text 0x0FFFFFFF, "Name", "Hello", 100
    call get_text slot(0), slot(1), slot(2) -> v1
    call text_a 0x0FFFFFFF, 0x0FFFFFFF, "At once"
    call text_cat 0x0FFFFFFF, 0x0FFFFFFF, " more", 0
    call get_text slot(3), slot(4), slot(5) -> v2
    call text_n 0x0FFFFFFF, 0x0FFFFFFF, "Not kept", 0
    gosub gosub_line
    call get_text 7, slot(6), slot(6) -> v3
    call get_text slot(6), slot(16), slot(6) -> v4
    jmp idle
gosub_line:
    call text_wa 0x0FFFFFFF, 0x0FFFFFFF, "Inside"
    ret
)",
                                  {20, 30, 40, 45}, 150);
    ASSERT_EQ(run.status, 0) << run.output;
    // The first line: its call is the third of the script (text_init, text_show: 12 bytes each,
    // after the 0x8C bytes before the first call).
    const std::vector<std::string> texts = TraceTexts(run.trace, "10");
    size_t at = 0;
    while (at < texts.size() && texts[at].rfind("script_point", 0) != 0) ++at;
    ASSERT_LT(at + 1, texts.size());
    unsigned pc = 0, own = 0;
    ASSERT_EQ(std::sscanf(texts[at].c_str(), "script_point %08x(%08x)", &pc, &own), 2);
    EXPECT_EQ(pc, own + 12);
    EXPECT_EQ(texts[at + 1], "text  Hello");
    EXPECT_TRUE(TraceHas(run.trace, "10", "text_cat  At once more"));
    EXPECT_TRUE(TraceHas(run.trace, "10", "Get Text Name  Hello"));

    // Inside the gosub the return entry is listed.
    bool listed = false;
    for (const std::string& t : texts) listed |= t.rfind("ret stack ", 0) == 0 && t.size() > 14 &&
                                                 t.substr(t.size() - 4) == " 1/1";
    EXPECT_TRUE(listed);

    const std::vector<int64_t> var = DumpNumbers(run.dump, "var");
    EXPECT_EQ(var.at(1), 1);
    EXPECT_EQ(var.at(2), 1);
    // A numeric destination and a slot past the sixteen are refused alike.
    EXPECT_EQ(var.at(3), 0);
    EXPECT_EQ(var.at(4), 0);
    const std::vector<std::string> errors = TraceTexts(run.trace, "0");
    int refused = 0, internal = 0;
    for (const std::string& e : errors) {
        refused += e.rfind(U8(u8"Get Tex : string型以外の型を指定しました。"), 0) == 0;
        internal += e.find(U8(u8"内部エラー code = [0x00020023]")) != std::string::npos;
    }
    EXPECT_GE(refused, 1);  // the trace may fold the repeated line
    EXPECT_EQ(internal, 2);
    EXPECT_NE(run.dump.find(R"("slots": ["Name","","Hello","","","At once more","","")"),
              std::string::npos)
        << DumpObject(run.dump, "save");
    // text_n leaves the save text to the line before it; the gosub's line takes it.
    EXPECT_EQ(DumpString(DumpObject(run.dump, "save"), "text"), "Inside");
    EXPECT_EQ(DumpNumbers(DumpObject(run.dump, "save"), "valid").at(0), 1);
}

// Before text_init each line command is refused with its own name; the five kinds are save points
// all the same (text_cat is none), so the snapshot stands at the last of them.
TEST(TextLineE2E, LinesBeforeTextInitAreRefusedAfterTheirSavePoint) {
    GameFolder game("TextLineNoInit");
    game.WriteVersion("VGA");
    std::string output;
    ASSERT_TRUE(game.Assemble(std::string(R"(
.entry start
start:
    call text 0x0FFFFFFF, "a", "b", 0
    call text_w 0x0FFFFFFF, "a", "b", 0
    call text_a 0x0FFFFFFF, "a", "b"
    call text_wa 0x0FFFFFFF, "a", "b"
    call text_n 0x0FFFFFFF, "a", "b", 0
    call text_cat 0x0FFFFFFF, "a", "b", 0
)") + kIdle,
                              &output))
        << output;
    GameFolder::Run run = game.Start({"--frames", "3"});
    ASSERT_EQ(run.status, 0) << run.output;
    std::vector<std::string> refused;
    for (const std::string& e : TraceTexts(run.trace, "0"))
        if (e.rfind("text initialize error : ", 0) == 0) refused.push_back(e.substr(24));
    EXPECT_EQ(refused, (std::vector<std::string>{"text", "text_w", "text_a", "text_wa", "_text_n",
                                                 "text_cat"}));
    // The call of text_n is the fifth: its own pc is the one its script point names.
    unsigned pc = 0, own = 0, last = 0;
    const std::vector<std::string> texts = TraceTexts(run.trace, "10");
    int points = 0;
    for (const std::string& t : texts)
        if (std::sscanf(t.c_str(), "script_point %08x(%08x)", &pc, &own) == 2 && ++points == 5)
            last = own;
    EXPECT_EQ(points, 6);
    const std::string save = DumpObject(run.dump, "save");
    EXPECT_EQ(DumpNumbers(save, "valid").at(0), 1);
    EXPECT_EQ(DumpNumbers(save, "pc").at(0), int64_t(last));
    EXPECT_EQ(DumpNumbers(save, "lock").at(0), 0);
}

// With the asynchronous switch on, a line without voice takes the road without a load: its own
// trace, then the click wait of a synchronous line.
TEST(TextLineE2E, AsynchronousLineWithoutVoiceWaitsForItsClick) {
    GameFolder game("TextLineAsync");
    game.WriteVersion("VGA");
    GameFolder::Run run = RunGame(game, R"(
    call text_set_voice_async 1 -> v1
    call text_set_voice_async 1 -> v2
    call text 0x0FFFFFFF, "Name", "Async", 50
    call text_show 0
)",
                                  {25}, 40);
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(FrameOf(run.trace, "text*  Async"), 1);
    EXPECT_EQ(FrameOf(run.trace, "text_show 0", "text*  Async"), 26);
    EXPECT_EQ(DumpNumbers(run.dump, "var").at(1), 0);
    EXPECT_EQ(DumpNumbers(run.dump, "var").at(2), 1);
    EXPECT_EQ(DumpString(DumpObject(run.dump, "save"), "text"), "Async");
}

// A line with a voice plays it on voice channel 0 and names it; the next voiced line cuts the
// first voice off.
TEST(TextLineE2E, AVoicedLinePlaysItsVoice) {
    GameFolder game("TextLineVoice");
    game.WriteVersion();
    ASSERT_TRUE(WriteBytes(game.path("VO01.wav"), WavConstant(48000, 1, 48000, 0.1)));
    ASSERT_TRUE(WriteBytes(game.path("VO02.wav"), WavConstant(48000, 1, 48000, 0.1)));
    std::string output;
    ASSERT_TRUE(game.Assemble(std::string(kInit) + R"(
    call text_w file("VO01"), "Aya", "One", 0
    call text_w file("VO02"), "Aya", "Two", 0
)" + kIdle, &output)) << output;
    GameFolder::Run run = game.Start({"--frames", "10"});
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_TRUE(TraceHas(run.trace, "10", "text : voice VO01"));
    EXPECT_TRUE(TraceHas(run.trace, "10", "text : voice VO02"));
    int plays = 0, releases = 0;
    for (const std::string& t : TraceTexts(run.trace, "snd")) {
        plays += t.rfind("KivSoundPlay ", 0) == 0;
        releases += t.rfind("KivSoundRelease ", 0) == 0;
    }
    EXPECT_EQ(plays, 2);
    EXPECT_GE(releases, 1);  // the first voice went when the second line came
}
