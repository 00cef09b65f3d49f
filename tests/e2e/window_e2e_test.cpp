// advrun with a window, as a player starts it: without a display it says to use --headless; under
// a private X server on the frame clock it writes what the headless run writes.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/game_fixture.h"
#include "support/xvfb.h"

namespace {

using testsupport::GameFolder;
using testsupport::ProcessResult;
using testsupport::ReadText;
using testsupport::RunProcess;

// SDL_VIDEODRIVER is emptied along with the display names, since a driver named there, such as
// SDL's dummy, could open a window with no display at all.
const std::vector<std::string> kNoDisplay = {"DISPLAY=", "WAYLAND_DISPLAY=", "SDL_VIDEODRIVER="};

// The save folder is dropped so that saves left in the demo's source folder cannot change a run.
// The name must be new under the home folder, because the recursive copy throws when a file
// already exists at its destination.
std::string DemoCopy(const GameFolder& home, const std::string& name) {
    std::string demo = home.root() + "/" + name;
    std::filesystem::copy(ADV_DEMO_DIR, demo, std::filesystem::copy_options::recursive);
    std::filesystem::remove_all(demo + "/save");
    return demo;
}

TEST(WindowE2E, WithoutADisplayTheWindowRunFailsNamingHeadless) {
    GameFolder home("WindowNoDisplay");
    std::string demo = DemoCopy(home, "demo");
    std::vector<std::string> environment = home.Environment();
    environment.insert(environment.end(), kNoDisplay.begin(), kNoDisplay.end());
    ProcessResult r = RunProcess({ADVRUN_PATH, "--frames", "1", demo}, environment);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.output.find("--headless"), std::string::npos) << r.output;
    EXPECT_FALSE(testsupport::Exists(demo + "/save")) << "nothing was started";

    // The same copy in the same emptied environment now has to succeed, which ties the failure
    // above to the window and not to the demo.
    r = RunProcess({ADVRUN_PATH, "--headless", "--frames", "1", "--answer", "no", demo},
                   environment);
    EXPECT_EQ(r.status, 0) << r.output;
}

TEST(WindowE2E, DemoInAWindowOnTheFrameClockWritesWhatTheHeadlessRunWrites) {
    REQUIRE_PRIVATE_DISPLAY();
    GameFolder home("WindowDemo");
    const std::string input = home.root() + "/input.txt";
    ASSERT_TRUE(testsupport::WriteText(input,
                                       "3 move 600 400\n5 click 640 360\n8 key enter\n"
                                       "9 hold ctrl\n15 release ctrl\n18 wheel -1\n20 key space\n"));
    std::string outputs[2];
    // Index 0 is the window run, 1 the headless one. Each gets its own copy, so nothing the first
    // run writes there can reach the second.
    for (int headless = 0; headless < 2; ++headless) {
        const std::string tag = headless ? "headless" : "window";
        std::string demo = DemoCopy(home, tag);
        std::string out = home.root() + "/" + tag;
        std::vector<std::string> args = {ADVRUN_PATH};
        if (headless) args.push_back("--headless");
        // Trace and picture land beside the demo copy, not in it: window.trace and window.png next
        // to the folder window.
        std::vector<std::string> rest = {
            "--frame-clock", "--frames", "21", "--input", input, "--answer", "yes",
            "--trace", out + ".trace", "--screenshot", "20:" + out + ".png", demo};
        args.insert(args.end(), rest.begin(), rest.end());
        ProcessResult r = RunProcess(args, home.Environment());
        ASSERT_EQ(r.status, 0) << tag << ": " << r.output;
        outputs[headless] = out;
    }
    EXPECT_EQ(ReadText(outputs[0] + ".trace"), ReadText(outputs[1] + ".trace"));
    // Two empty traces would pass the comparison above.
    EXPECT_FALSE(ReadText(outputs[0] + ".trace").empty());
    // Frame 20 is in the middle of the title's fade.
    std::vector<uint8_t> window, headless;
    ASSERT_TRUE(testsupport::ReadBytes(outputs[0] + ".png", &window));
    ASSERT_TRUE(testsupport::ReadBytes(outputs[1] + ".png", &headless));
    // The files are compared whole; a plain == keeps a mismatch from printing both as byte lists.
    EXPECT_TRUE(window == headless);
}

}  // namespace
