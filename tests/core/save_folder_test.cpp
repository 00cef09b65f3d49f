// The save-folder choice over an injected environment, and the command-line switches.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "core/adv_save_folder.h"
#include "core/adv_startup.h"
#include "platform/host/host.h"
#include "platform/kiv/kiv.h"
#include "platform/kiv/kiv_device.h"
#include "support/game_fixture.h"

using namespace testsupport;

namespace {

// Runs the save-folder choice over folders under one temporary root and a replaced environment,
// then checks the command-line switches on their own. The fixture fills the map and hands FakeEnv
// to the host layer before each of its tests. A test either builds a CSaveFolder from a record and
// asks it for mode and path, or calls AdvSaveFolderSelect, which works from global names and
// leaves its answer in SaveDir. The second way needs UseStartupNames first, and its trace is read
// after KivDeviceShutdown.
std::map<std::string, std::string> g_env;

// The pointer belongs to the string in g_env and holds until that entry changes. A name outside
// the map gives null, as getenv does, so the machine's own variables cannot leak into a result.
const char* FakeEnv(const char* name) {
    auto it = g_env.find(name);
    return it == g_env.end() ? nullptr : it->second.c_str();
}

class SaveFolderTest : public ::testing::Test {
protected:
    void SetUp() override {
        root_ = MakeTempDir("savefolder");
        // The assignment replaces the whole map, so no entry of an earlier test survives.
        g_env = {{"HOME", root_ + "/home"},
                 {"XDG_DATA_HOME", root_ + "/data-home"},
                 {"XDG_DATA_DIRS", root_ + "/shared"},
                 {"XDG_CONFIG_HOME", root_ + "/config"}};
        HostSetEnvSource(FakeEnv);
    }
    void TearDown() override {
        HostSetEnvSource(nullptr);
        // Cleared after every test, so the lambda of the disc test does not decide the drive type
        // in the next one.
        HostSetDriveTypeSource(nullptr);
        // Without this check a test that never called UseStartupNames would copy the empty saved_
        // strings over the globals.
        if (named_)
            for (int i = 0; i < 5; ++i) std::snprintf(globals_[i], ADV_PATH_BYTES, "%s", saved_[i]);
        RemoveTree(root_);
    }

    SaveFolderPath Record(const std::string& exeFolder, const char* second = "") {
        SaveFolderPath r = {};
        std::snprintf(r.szExeFolder, 260, "%s", exeFolder.c_str());
        std::snprintf(r.szCompanyFolder, 260, "%s", "Maker");
        std::snprintf(r.szSecondFolder, 260, "%s", second);
        std::snprintf(r.szExecutableName, 260, "%s", "game.exe");
        std::snprintf(r.szProductName, 260, "%s", "Product");
        return r;
    }

    // The start-up's names as AdvSaveFolderSelect reads them, and a trace for its notice; both
    // are put back after the test.
    void UseStartupNames() {
        // Paired by index with globals_, so both lists must keep the same order. The last entry
        // empties SaveDir, so a path found there later was put there by the call under test.
        const char* values[5] = {"Maker", "", "game.exe", "Product", ""};
        for (int i = 0; i < 5; ++i) {
            std::snprintf(saved_[i], ADV_PATH_BYTES, "%s", globals_[i]);
            std::snprintf(globals_[i], ADV_PATH_BYTES, "%s", values[i]);
        }
        // Set before the assertion below: if configuring the device fails, TearDown still puts the
        // five globals back.
        named_ = true;
        KivDeviceOptions options;
        options.traceFile = root_ + "/trace.txt";
        options.errorLogFile = root_ + "/error.log";
        ASSERT_TRUE(KivDeviceConfigure(options, nullptr));
    }

    std::string root_;
    char* globals_[5] = {g_szCompanyFolder, g_szSecondFolder, g_szExecutableName,
                         g_szProductName, SaveDir};
    char saved_[5][ADV_PATH_BYTES] = {};
    bool named_ = false;
};

}  // namespace

TEST_F(SaveFolderTest, ChoiceTable) {
    std::string ini = root_ + "/data-home/Maker/game.ini";
    std::string docs = root_ + "/home/Documents";
    struct Case {
        const char* name;
        std::string exeFolder;
        std::string iniText;  // empty: no installer INI
        const char* second;
        bool skip;
        // 0 is the folder beside the game, 1 the one under the documents, 2 the one from the
        // installer INI. An INI that lacks the key still gives mode 2, with an empty path.
        int mode;
        std::string path;
    } cases[] = {
        {"beside the game", root_ + "/games/g", "", "", false, 0, root_ + "/games/g\\save"},
        {"installer INI", root_ + "/games/g", "[INSTALL]\nSaveFold=/srv/saves\n", "", false, 2,
         "/srv/saves"},
        {"INI without the key", root_ + "/games/g", "[INSTALL]\n", "", false, 2, ""},
        {"trial ignores the INI", root_ + "/games/g", "[INSTALL]\nSaveFold=/srv/saves\n", "",
         true, 0, root_ + "/games/g\\save"},
        {"system folder", root_ + "/shared/games/g", "", "", false, 1,
         docs + "\\Maker\\Product\\save"},
        {"system folder, second folder", root_ + "/shared/games/g", "", "Sub", false, 1,
         docs + "\\Maker\\Sub\\Product\\save"},
        {"only a name prefix of a system folder", root_ + "/sharedX/g", "", "", false, 0,
         root_ + "/sharedX/g\\save"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The INI of one case would otherwise decide the next: the system-folder case follows one
        // that wrote SaveFold and expects mode 1, not 2.
        RemoveTree(root_ + "/data-home");
        if (!c.iniText.empty()) WriteText(ini, c.iniText);
        SaveFolderPath record = Record(c.exeFolder, c.second);
        CSaveFolder folder(&record, c.skip);
        EXPECT_EQ(folder.GetMode(), c.mode);
        EXPECT_EQ(std::string(folder.GetPath()), c.path);
    }
}

TEST_F(SaveFolderTest, DocumentsFolderFromUserDirs) {
    // $HOME is expanded from the injected HOME, so the documents folder becomes root_/home/Docs.
    // Without this file the same record would end under root_/home/Documents, as in the table
    // above.
    WriteText(root_ + "/config/user-dirs.dirs", "XDG_DOCUMENTS_DIR=\"$HOME/Docs\"\n");
    SaveFolderPath record = Record(root_ + "/shared/g");
    CSaveFolder folder(&record);
    EXPECT_EQ(std::string(folder.GetPath()), root_ + "/home/Docs\\Maker\\Product\\save");
}

TEST_F(SaveFolderTest, NoticeOnlyWhileTheDocumentsFolderIsMissing) {
    UseStartupNames();

    const std::string system = root_ + "/shared/games/g";
    const std::string documents = root_ + "/home/Documents\\Maker\\Product\\save";
    AdvSaveFolderSelect(system.c_str(), 0);
    EXPECT_EQ(std::string(SaveDir), documents);
    // The second start finds the folder made by the first.
    ASSERT_TRUE(WriteText(root_ + "/home/Documents/Maker/Product/save/system.dat", ""));
    AdvSaveFolderSelect(system.c_str(), 0);
    EXPECT_EQ(std::string(SaveDir), documents);
    // Beside the game, also on a network share, nobody is told.
    AdvSaveFolderSelect((root_ + "/games/g").c_str(), 0);
    EXPECT_EQ(std::string(SaveDir), root_ + "/games/g\\save");
    AdvSaveFolderSelect("\\\\server\\games", 0);
    EXPECT_EQ(std::string(SaveDir), "\\\\server\\games\\save");

    // All four calls above share this trace, which is read once the device is down. A size of 1
    // therefore shows that the first call alone raised a box.
    KivDeviceShutdown();
    std::vector<TraceLine> trace = ParseTrace(ReadText(root_ + "/trace.txt"));
    ASSERT_EQ(trace.size(), 1u);
    EXPECT_EQ(trace[0].target, "box");
    EXPECT_EQ(trace[0].fields,
              (std::vector<std::string>{U8(u8"システムフォルダからの起動"),
                                        U8(u8"セーブフォルダを ") + documents +
                                            U8(u8" に作成します。"),
                                        "ok"}));
}

// A game started from a disc cannot save beside itself: the folder goes under the documents, and
// the player is told once, with the disc's caption, while that folder does not exist yet.
TEST_F(SaveFolderTest, DiscMovesTheFolderUnderTheDocumentsAndSaysSo) {
    // Every path now reports type 5. The folder lies outside root_/shared and would get mode 0 by
    // its path, so the drive type alone brings about mode 1.
    HostSetDriveTypeSource([](const char*) { return 5; });
    SaveFolderPath record = Record(root_ + "/media/cdrom");
    CSaveFolder folder(&record);
    EXPECT_EQ(folder.GetDriveType(), 5);
    EXPECT_EQ(folder.GetMode(), 1);
    const std::string documents = root_ + "/home/Documents\\Maker\\Product\\save";
    EXPECT_EQ(std::string(folder.GetPath()), documents);

    // These names match those in Record, so the select call must arrive at the same documents path
    // as the object above.
    UseStartupNames();
    AdvSaveFolderSelect((root_ + "/media/cdrom").c_str(), 0);
    EXPECT_EQ(std::string(SaveDir), documents);
    KivDeviceShutdown();

    std::vector<TraceLine> trace = ParseTrace(ReadText(root_ + "/trace.txt"));
    ASSERT_EQ(trace.size(), 1u);
    EXPECT_EQ(trace[0].fields,
              (std::vector<std::string>{U8(u8"ディスクメディアドライブからの起動"),
                                        U8(u8"セーブフォルダを ") + documents +
                                            U8(u8" に作成します。"),
                                        "ok"}));
}

TEST_F(SaveFolderTest, NetworkShareKeepsTheFolderBesideTheGame) {
    SaveFolderPath record = Record("\\\\server\\games");
    CSaveFolder folder(&record);
    // No drive-type source is installed here; the path with two leading backslashes yields 4,
    // which leads to mode 0 where the disc's 5 led to mode 1.
    EXPECT_EQ(folder.GetDriveType(), 4);
    EXPECT_EQ(folder.GetMode(), 0);
    EXPECT_EQ(std::string(folder.GetPath()), "\\\\server\\games\\save");
}

TEST(StartupSwitches, ApplyInOrder) {
    struct Case {
        const char* line;
        // /DX sets bit 0x8 and /DIB clears it, so the later one wins: "/DIB /DX" turns 0x0 into
        // 0x8, the reverse order turns 0x8 into 0x0. /NA clears bit 0x1 and leaves the rest, 0x9
        // to 0x8.
        uint32_t flagsBefore, flagsAfter;
        uint32_t configB;
        uint32_t movieSkip;
    } cases[] = {
        {"", 0x1, 0x1, 5, 0},
        {"/DIB /DX", 0x0, 0x8, 5, 0},
        {"/DX /DIB", 0x8, 0x0, 5, 0},
        {"/NA", 0x9, 0x8, 5, 0},
        {"/VS", 0x0, 0x0, 0, 0},
        {"/MOVIESKIP/NA", 0x1, 0x0, 5, 1},
        {"/dx /Na", 0x1, 0x1, 5, 0},  // switches are case-sensitive
        {"x/ /DX", 0x0, 0x8, 5, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        KivSystemParameters p = {};
        p.dwDisplayFlags = c.flagsBefore;
        // A nonzero start makes the 0 written by /VS distinguishable from a field left alone.
        p.dwConfigB = 5;
        // This switch is a global outside p, so the 1 from the /MOVIESKIP case would otherwise
        // still stand in the cases after it.
        MovieSkipSwitch = 0;
        AdvApplySwitches(&p, c.line);
        EXPECT_EQ(p.dwDisplayFlags, c.flagsAfter);
        EXPECT_EQ(p.dwConfigB, c.configB);
        EXPECT_EQ(MovieSkipSwitch, c.movieSkip);
    }
}
