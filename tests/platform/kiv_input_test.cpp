// KIV input: the key names, the input-script parser, and what each frame reports.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/kiv/kiv.h"
#include "platform/kiv/kiv_device.h"

namespace {

// The overlap check and the full mask at the end together show that each of the 32 bits belongs to
// exactly one plain name.
TEST(KivInputTest, KeyNamesAreUniqueAndFound) {
    size_t count = 0;
    const KivKeyName* keys = KivKeyNames(&count);
    ASSERT_EQ(count, 33u);
    uint32_t bits = 0;
    for (size_t i = 0; i < count; i++) {
        // Comparing addresses also catches duplicates: a name can lead back to only one entry, so
        // a second entry with it would fail.
        EXPECT_EQ(KivKeyFind(keys[i].name), &keys[i]);
        // Entries marked ex are reported apart from the plain keys, so their bits may coincide
        // with plain ones.
        if (!keys[i].ex) {
            EXPECT_EQ(bits & keys[i].bit, 0u) << keys[i].name;
            bits |= keys[i].bit;
        }
    }
    EXPECT_EQ(bits, 0xFFFFFFFFu);  // every key bit has a name
    EXPECT_EQ(KivKeyFind("f9")->bit, KIV_KEY_F9);
    EXPECT_EQ(KivKeyFind("windowmode")->ex, 1);
    // Lookup is case-sensitive: the script's name for this key is "enter".
    EXPECT_EQ(KivKeyFind("Enter"), nullptr);
}

TEST(KivInputTest, ScriptParserAcceptsEveryVerbAndSortsByFrame) {
    std::vector<KivInputEvent> events;
    // Starts non-empty so that the check below proves a successful parse clears it.
    std::string error = "x";
    // The text also mixes in a CRLF ending, a blank line, leading spaces, a tab and a last line
    // with no newline.
    ASSERT_TRUE(
        KivInputScriptParse("# a comment\n"
                            "5 click 10 -20   # trailing comment\r\n"
                            "\n"
                            "  2\tmove 3 4\n"
                            "5 wheel -2\n"
                            "2 key enter\n"
                            "7 hold ctrl\n"
                            "9 release ctrl\n"
                            "3 key windowmode",
                            "in.txt", &events, &error));
    EXPECT_EQ(error, "");
    ASSERT_EQ(events.size(), 7u);
    // Sorted by frame; one frame's events keep their order.
    EXPECT_EQ(events[0].frame, 2u);
    // Frame 2 has a move and then a key, as in the script, although a line for frame 5 stands
    // between them.
    EXPECT_EQ(events[0].type, KIV_INPUT_MOVE);
    EXPECT_EQ(events[0].x, 3);
    EXPECT_EQ(events[1].type, KIV_INPUT_KEY);
    EXPECT_EQ(events[1].bit, KIV_KEY_ENTER);
    EXPECT_EQ(events[2].frame, 3u);
    EXPECT_EQ(events[2].ex, 1);
    EXPECT_EQ(events[3].type, KIV_INPUT_CLICK);
    EXPECT_EQ(events[3].y, -20);
    EXPECT_EQ(events[4].type, KIV_INPUT_WHEEL);
    EXPECT_EQ(events[4].wheel, -2);
    EXPECT_EQ(events[5].type, KIV_INPUT_HOLD);
    EXPECT_EQ(events[6].type, KIV_INPUT_RELEASE);
}

TEST(KivInputTest, ScriptParserRejectsBadLinesWithFileAndLine) {
    // Every bad line follows one good line, so the 2 in each message shows that lines are counted
    // from 1. Numbers must be used up whole, so '1x' fails, and 4294967296 is one more than 32
    // bits can hold.
    struct Case {
        const char* line;
        const char* error;
    } cases[] = {
        {"1 jump", "in.txt:2: unknown event 'jump'"},
        {"1 key enterr", "in.txt:2: unknown key 'enterr'"},
        {"1 key", "in.txt:2: 'key' takes one key name"},
        {"1 key enter space", "in.txt:2: 'key' takes one key name"},
        {"1 click 10", "in.txt:2: 'click' takes X and Y"},
        {"1 click 10 20 30", "in.txt:2: 'click' takes X and Y"},
        {"1 move 1x 2", "in.txt:2: bad number '1x'"},
        {"1 wheel", "in.txt:2: 'wheel' takes one number"},
        {"1 wheel up", "in.txt:2: bad number 'up'"},
        {"-1 key esc", "in.txt:2: bad frame number '-1'"},
        {"x key esc", "in.txt:2: bad frame number 'x'"},
        {"4294967296 key esc", "in.txt:2: bad frame number '4294967296'"},
        {"7", "in.txt:2: missing event after the frame number"},
    };
    for (const Case& c : cases) {
        std::vector<KivInputEvent> events(1);
        std::string error;
        EXPECT_FALSE(
            KivInputScriptParse(std::string("0 key esc\n") + c.line, "in.txt", &events, &error));
        EXPECT_EQ(error, c.error) << c.line;
    }
}

// One line per frame: push, pull, on, ex, wheel and the mouse, as a task sees them.
std::vector<std::string> g_frames;
// Runs as a task and records the state before changing anything, so the effect of a cancel or a
// cursor move shows in the next frame's line.
void ReportStep(void*) {
    char line[160];
    std::snprintf(line, sizeof line, "push=%x pull=%x on=%x onex=%x ex=%x wheel=%d mouse=%d,%d",
                  KivInputGetKeyPush(), KivInputGetKeyPull(), KivInputGetKeyOn(),
                  KivInputGetKeyOnEx(), KivInputGetKeyEx(), KivInputGetWheel(), KivInputGetMouseX(),
                  KivInputGetMouseY());
    g_frames.push_back(line);
    // Ctrl is still held here. After the cancel, its release in frame 6 must not show up as a
    // pull.
    if (KivGetFrameCount() == 5) KivInputKeyCancel(KIV_KEY_CTRL, 0);
    if (KivGetFrameCount() == 6) {
        KivInputClear();
        // Added to the line just recorded, to show that the clear works at once, within the same
        // frame.
        g_frames.back() += std::string(" | cleared push=") + std::to_string(KivInputGetKeyPush());
        KivCursorSetPos(1, 2);
    }
}
// Handed over as the start function, so the task exists by the time the frames are run.
int ReportStart() {
    KivTaskCreate(ReportStep, nullptr, 4, nullptr, 1, 0, "report");
    return 1;
}

TEST(KivInputTest, EventsApplyInTheirFrameAndOneFrameValuesEnd) {
    std::vector<KivInputEvent> events;
    ASSERT_TRUE(
        KivInputScriptParse("0 click 100 200\n"
                            "1 wheel 3\n"
                            "1 key enter\n"
                            "2 hold ctrl\n"
                            "3 key windowmode\n"
                            "4 move 5 6\n"
                            "6 hold space\n"
                            "6 release ctrl\n"
                            "7 release space\n",
                            "in", &events, nullptr));
    // The device gets its options before KivInit. Eight frames, 0 to 7, give the eight expected
    // lines.
    KivDeviceOptions options;
    options.frames = 8;
    options.input = events;
    ASSERT_TRUE(KivDeviceConfigure(options, nullptr));
    KivSystemParameters params;
    // Fills in the defaults first, so that the start function set next is not overwritten.
    KivDefaultCreate(&params);
    params.lpStartFunc = ReportStart;
    ASSERT_EQ(KivInit(&params), 1);
    g_frames.clear();
    KivRun();
    // Shut down before the comparison, so a mismatch does not leave the device running for later
    // tests.
    KivUninit();
    KivDeviceShutdown();
    // A click or key event shows push and pull in one frame and never on, while a hold pushes once
    // and stays on until released. The wheel, push, pull and ex values last one frame; the mouse
    // position stays. In frame 7 the release of space still gives a pull, even though the input
    // was cleared in frame 6.
    std::vector<std::string> expected = {
        "push=800000 pull=800000 on=0 onex=0 ex=0 wheel=0 mouse=100,200",
        "push=2 pull=2 on=0 onex=0 ex=0 wheel=3 mouse=100,200",
        "push=8 pull=0 on=8 onex=8 ex=0 wheel=0 mouse=100,200",
        "push=0 pull=0 on=8 onex=8 ex=8 wheel=0 mouse=100,200",
        "push=0 pull=0 on=8 onex=8 ex=0 wheel=0 mouse=5,6",
        "push=0 pull=0 on=8 onex=8 ex=0 wheel=0 mouse=5,6",  // ctrl is cancelled after this
        "push=4 pull=0 on=4 onex=4 ex=0 wheel=0 mouse=5,6 | cleared push=0",
        "push=0 pull=4 on=0 onex=0 ex=0 wheel=0 mouse=1,2",
    };
    EXPECT_EQ(g_frames, expected);
}

}  // namespace
