// Start-up and shutdown of advrun as a player meets them: the version block, the first-run
// window, "config.dat", the single-instance lock and the script-stamp question.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>

#include "core/adv_bytes.h"
#include "platform/host/host.h"
#include "support/game_fixture.h"

using namespace testsupport;

namespace {

const char kEmptyScript[] = ".stamp 7\nstart:\n    end\n";

std::vector<uint32_t> Words(const std::string& path) {
    std::vector<uint8_t> bytes;
    ReadBytes(path, &bytes);
    std::vector<uint32_t> words;
    ByteReader in(bytes);
    while (in.remaining() >= 4) words.push_back(in.U32());
    return words;
}

std::set<std::string> FolderNames(const std::string& folder) {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.insert(entry.path().filename().string());
    return names;
}

const TraceLine* FindBox(const GameFolder::Run& run, const std::string& caption) {
    for (const TraceLine& t : run.trace)
        if (t.target == "box" && !t.fields.empty() && t.fields[0] == caption) return &t;
    return nullptr;
}

}  // namespace

TEST(Startup, VersionBlockFailuresStopWithTheirMessage) {
    struct Case {
        const char* product;
        std::string version;  // empty: no version.ini
        std::string message;
    } cases[] = {
        {"VerMissing", "", U8(u8"ファイル情報が見つかりませんでした。[0x0001]")},
        {"VerNoSection", "[Other]\nCompanyName=a\n", U8(u8"ファイル情報が見つかりませんでした。[0x0003]")},
        {"VerNoCompany", "[Version]\nProductName=p\nOriginalFilename=x.exe\n",
         U8(u8"ファイル情報に会社名が見つかりませんでした。[0x0004]")},
        {"VerNoProduct", "[Version]\nCompanyName=c\nOriginalFilename=x.exe\n",
         U8(u8"ファイル情報に製品名が見つかりませんでした。[0x0006]")},
        {"VerNoExe", "[Version]\nCompanyName=c\nProductName=VerNoExe\n",
         U8(u8"ファイル情報に実行ファイル名が見つかりませんでした。[0x0007]")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.product);
        GameFolder game(c.product);
        if (!c.version.empty()) WriteText(game.path("version.ini"), c.version);
        GameFolder::Run run = game.Start({"--frames", "5"});
        EXPECT_EQ(run.status, 1);
        const TraceLine* box = FindBox(run, U8(u8"起動エラー"));
        ASSERT_NE(box, nullptr);
        ASSERT_EQ(box->fields.size(), 3u);
        EXPECT_EQ(box->fields[1], c.message);
        EXPECT_FALSE(Exists(game.save() + "/config.dat"));
    }
}

TEST(Startup, NoScriptFailsTheStartAndWritesConfig) {
    GameFolder game("NoScript");
    game.WriteVersion();
    GameFolder::Run run = game.Start({"--frames", "5"});
    EXPECT_EQ(run.status, 1) << run.output;
    EXPECT_NE(run.output.find(U8(u8"advrun: システムファイルの作成に失敗。[Script.rc]")),
              std::string::npos)
        << run.output;
    // The first-run window comes first (no system.dat yet), then the reason the script cannot
    // start.
    EXPECT_NE(FindBox(run, "NoScript"), nullptr);
    EXPECT_TRUE(TraceHas(run.trace, "err", U8(u8"システムファイルの作成に失敗。[Script.rc]")));
    std::vector<uint32_t> config = Words(game.save() + "/config.dat");
    ASSERT_EQ(config.size(), 9u);
    // Centred at the screen size, display flags with bit 3 set at exit.
    EXPECT_EQ(config[2], 1280u);
    EXPECT_EQ(config[3], 720u);
    EXPECT_TRUE(config[4] & 8u);
    // Nothing was created that could not be built whole.
    EXPECT_FALSE(Exists(game.save() + "/system.dat"));
}

TEST(Startup, ScreenSizeFromBuildOptions) {
    struct Case {
        const char* product;
        const char* comments;
        uint32_t width, height;
    } cases[] = {
        {"SizeSvga", " SVGA", 800, 600},   {"SizeVga", " VGA", 640, 480},
        {"SizeW600", " W600P", 960, 600}, {"SizeFhd", " FHD", 1920, 1080},
        {"SizeNone", "", 1280, 720},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.product);
        GameFolder game(c.product);
        game.WriteVersion(c.comments);
        game.Start({"--frames", "1"});
        std::vector<uint32_t> config = Words(game.save() + "/config.dat");
        ASSERT_EQ(config.size(), 9u);
        EXPECT_EQ(config[2], c.width);
        EXPECT_EQ(config[3], c.height);
    }
}

TEST(Startup, FirstRunWindowOnlyWithoutSystemDat) {
    GameFolder game("FirstRun");
    game.WriteVersion();
    ASSERT_TRUE(game.Assemble(kEmptyScript));
    GameFolder::Run first = game.Start({"--frames", "2", "--answer", "yes"});
    EXPECT_EQ(first.status, 0) << first.output;
    const TraceLine* box = FindBox(first, "FirstRun");
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->fields.back(), "yes");
    ASSERT_TRUE(Exists(game.save() + "/system.dat"));
    GameFolder::Run second = game.Start({"--frames", "2"});
    EXPECT_EQ(FindBox(second, "FirstRun"), nullptr);

    // A system.dat that is a folder counts as missing.
    GameFolder folder("FirstRunFolder");
    folder.WriteVersion();
    ASSERT_TRUE(folder.Assemble(kEmptyScript));
    std::system(("mkdir -p '" + folder.save() + "/system.dat'").c_str());
    GameFolder::Run run = folder.Start({"--frames", "2"});
    EXPECT_NE(FindBox(run, "FirstRunFolder"), nullptr);
}

TEST(Startup, NoWindowOptionSkipsTheWindowAndDeletesWithoutAsking) {
    GameFolder game("NoWindow");
    game.WriteVersion(" -DISWND");
    ASSERT_TRUE(game.Assemble(".stamp 1\nstart:\n    end\n"));
    GameFolder::Run first = game.Start({"--frames", "2"});
    EXPECT_EQ(FindBox(first, "NoWindow"), nullptr);
    WriteText(game.save() + "/save001.dat", "x");
    ASSERT_TRUE(game.Assemble(".stamp 2\nstart:\n    end\n"));
    GameFolder::Run second = game.Start({"--frames", "2", "--answer", "no"});
    EXPECT_EQ(second.status, 0);
    EXPECT_EQ(FindBox(second, U8(u8"検証結果")), nullptr);
    EXPECT_FALSE(Exists(game.save() + "/save001.dat"));
}

TEST(Startup, ChangedScriptAsksBeforeDeletingData) {
    GameFolder game("StampCheck");
    game.WriteVersion();
    ASSERT_TRUE(game.Assemble(".stamp 1\nstart:\n    end\n"));
    game.Start({"--frames", "2"});
    std::string systemDat = game.save() + "/system.dat";
    ASSERT_TRUE(Exists(systemDat));
    for (const char* name : {"save001.dat", "shot.jpg", "KEEP.DAT", "notes.txt"})
        WriteText(game.save() + "/" + name, "x");

    ASSERT_TRUE(game.Assemble(".stamp 2\nstart:\n    end\n"));
    GameFolder::Run declined = game.Start({"--frames", "2", "--answer", "no"});
    EXPECT_EQ(declined.status, 0);
    const TraceLine* box = FindBox(declined, U8(u8"検証結果"));
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->fields[1],
              U8(u8"スクリプトファイルが更新されています。\\nシステムデータ/セーブデータを削除しますか？"));
    EXPECT_EQ(box->fields[2], "no");
    EXPECT_TRUE(Exists(game.save() + "/save001.dat"));
    std::vector<uint8_t> old;
    ASSERT_TRUE(ReadBytes(systemDat, &old));
    EXPECT_EQ(ByteReader(old.data() + 2, 4).U32(), 1u);  // the old stamp stays

    GameFolder::Run accepted = game.Start({"--frames", "2", "--answer", "yes"});
    EXPECT_EQ(accepted.status, 0);
    EXPECT_FALSE(Exists(game.save() + "/save001.dat"));
    EXPECT_FALSE(Exists(game.save() + "/shot.jpg"));
    EXPECT_TRUE(Exists(game.save() + "/KEEP.DAT"));
    EXPECT_TRUE(Exists(game.save() + "/notes.txt"));
    // system.dat went with the data and came back with the new stamp.
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(ReadBytes(systemDat, &bytes));
    EXPECT_EQ(ByteReader(bytes.data() + 2, 4).U32(), 2u);
}

TEST(Startup, ShortConfigIsReplacedByACentredOne) {
    GameFolder game("ShortConfig");
    game.WriteVersion();
    ASSERT_TRUE(game.Assemble(".stamp 1\nstart:\n    end\n"));
    game.Start({"--frames", "1"});
    WriteBytes(game.save() + "/config.dat", std::vector<uint8_t>(35, 0xEE));
    // Declining the stamp question ends the run before config.dat is written at exit, so what
    // is left is the file written at start.
    ASSERT_TRUE(game.Assemble(".stamp 2\nstart:\n    end\n"));
    GameFolder::Run run = game.Start({"--frames", "1", "--answer", "no"});
    EXPECT_EQ(run.status, 0);
    std::vector<uint32_t> config = Words(game.save() + "/config.dat");
    ASSERT_EQ(config.size(), 9u);
    EXPECT_EQ(config[2], 1280u);
    EXPECT_EQ(config[3], 720u);
    EXPECT_EQ(config[8], 1u);
}

TEST(Startup, ConfigWordsCarryAndSwitchesApply) {
    GameFolder game("ConfigWords");
    game.WriteVersion();
    ASSERT_TRUE(game.Assemble(kEmptyScript));
    std::vector<uint8_t> config;
    ByteWriter out(&config);
    for (uint32_t w : {10u, 20u, 1000u, 600u, 0x31u, 0xAu, 0xCu, 0xBu, 0xDu}) out.U32(w);
    WriteBytes(game.save() + "/config.dat", config);
    game.Start({"--frames", "1"}, {"/NA", "/VS"});
    std::vector<uint32_t> words = Words(game.save() + "/config.dat");
    ASSERT_EQ(words.size(), 9u);
    EXPECT_EQ(words[0], 10u);
    EXPECT_EQ(words[1], 20u);
    EXPECT_EQ(words[2], 1000u);
    EXPECT_EQ(words[3], 600u);
    EXPECT_EQ(words[4], 0x38u);  // NA cleared bit 0, exit set bit 3
    EXPECT_EQ(words[5], 0xAu);
    EXPECT_EQ(words[6], 0xCu);
    EXPECT_EQ(words[7], 0u);     // VS
    EXPECT_EQ(words[8], 0xDu);
}

TEST(Startup, SecondInstanceReturnsAtOnce) {
    GameFolder game("TwoInstances");
    game.WriteVersion();
    ASSERT_TRUE(game.Assemble(kEmptyScript));
    // Hold the product's lock from this process, as a running game would.
    std::string runtime = game.root() + "/runtime";
    setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    bool already = false;
    HostSemaphore* lock = HostSemaphoreCreate("TwoInstances", &already);
    ASSERT_NE(lock, nullptr);
    GameFolder::Run run = game.Start({"--frames", "2"});
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(run.trace.empty());
    EXPECT_FALSE(Exists(game.save() + "/system.dat"));
    HostSemaphoreClose(lock);
    EXPECT_EQ(game.Start({"--frames", "2"}).status, 0);
}

TEST(Startup, UnwritableSaveFolderIsAStartupError) {
    GameFolder game("SaveFolderFails");
    game.WriteVersion();
    // A file where the save folder should be: the folder cannot be created.
    WriteText(game.save(), "not a folder");
    GameFolder::Run run = game.Start({"--frames", "1"});
    EXPECT_EQ(run.status, 1);
    const TraceLine* box = FindBox(run, U8(u8"起動エラー"));
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->fields[1].rfind(U8(u8"セーブフォルダの作成に失敗しました。"), 0), 0u);
}

// Files written at exit go through a temporary file: when the disk refuses the new bytes, the
// old "config.dat" and "system.dat" stay whole and no temporary is left behind.
TEST(Startup, SystemFilesSurviveWritesThatFailAtExit) {
    GameFolder game("ExitWriteFails");
    game.WriteVersion();
    ASSERT_TRUE(game.Assemble(kEmptyScript));
    ASSERT_EQ(game.Start({"--frames", "1"}).status, 0);
    // Bit 3 is off, so the exit step wants to write other bytes than these.
    std::vector<uint8_t> config;
    ByteWriter out(&config);
    for (uint32_t w : {10u, 20u, 1000u, 600u, 0x31u, 0xAu, 0xCu, 0xBu, 0xDu}) out.U32(w);
    WriteBytes(game.save() + "/config.dat", config);
    std::vector<uint8_t> system;
    ASSERT_TRUE(ReadBytes(game.save() + "/system.dat", &system));
    std::set<std::string> before = FolderNames(game.save());

    // No file may grow; the signal is ignored so that the write fails instead.
    ProcessResult r = RunProcess({"/bin/sh", "-c", "trap '' XFSZ; ulimit -f 0; exec \"$@\"", "sh",
                                  ADVRUN_PATH, "--headless", "--frames", "1", game.dir()},
                                 game.Environment());
    EXPECT_EQ(r.status, 0) << r.output;
    std::vector<uint8_t> after;
    ASSERT_TRUE(ReadBytes(game.save() + "/config.dat", &after));
    EXPECT_EQ(after, config);
    ASSERT_TRUE(ReadBytes(game.save() + "/system.dat", &after));
    EXPECT_EQ(after, system);
    EXPECT_EQ(FolderNames(game.save()), before);
}

TEST(Startup, FailedConfigWriteAtExitIsReportedAndShutdownGoesOn) {
    GameFolder game("ConfigIsAFolder");
    game.WriteVersion();
    ASSERT_TRUE(game.Assemble(kEmptyScript));
    std::filesystem::create_directories(game.save() + "/config.dat");
    GameFolder::Run run = game.Start({"--frames", "1"});
    EXPECT_EQ(run.status, 0);
    const TraceLine* box = FindBox(run, U8(u8"エラー報告"));
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->fields[1].rfind(U8(u8"コンフィグ情報の保存に失敗しました。\\n"), 0), 0u);
    EXPECT_NE(box->fields[1].find("config.dat"), std::string::npos);
    EXPECT_TRUE(Exists(game.save() + "/system.dat"));
}

// A version text longer than its 260-byte field keeps whole characters only: 129 two-byte
// characters (258 bytes), never the lead byte of the 130th.
TEST(Startup, LongVersionTextsAreCutOnACharacterBoundary) {
    GameFolder game("LongProduct");
    std::string product;
    for (int i = 0; i < 200; ++i) product += U8(u8"あ");
    WriteText(game.path("version.ini"), "[Version]\nCompanyName=c\nProductName=" + product +
                                            "\nOriginalFilename=x.exe\nComments=\n");
    ASSERT_TRUE(game.Assemble(kEmptyScript));
    GameFolder::Run run = game.Start({"--frames", "1"});
    EXPECT_EQ(run.status, 0) << run.output;
    std::string cut;
    for (int i = 0; i < 129; ++i) cut += U8(u8"あ");
    EXPECT_NE(FindBox(run, cut), nullptr) << "the first-run window is titled with the product";
}

TEST(Advrun, ABadInputLineStopsBeforeAnythingRuns) {
    GameFolder game("BadInput");
    game.WriteVersion();
    ASSERT_TRUE(game.Assemble(kEmptyScript));
    std::string input = game.root() + "/in.txt";
    WriteText(input, "0 key esc\n3 jump\n");
    GameFolder::Run run = game.Start({"--frames", "1", "--input", input});
    EXPECT_NE(run.status, 0);
    EXPECT_NE(run.output.find(input + ":2: unknown event 'jump'"), std::string::npos) << run.output;
    EXPECT_TRUE(run.trace.empty());
    EXPECT_FALSE(Exists(game.save()));
}

// A screenshot of a frame that the run never reached is reported and fails the run; the ones
// that were taken are still written.
TEST(Advrun, AScreenshotWhoseFrameNeverCameFailsTheRun) {
    GameFolder game("UnmetShot");
    game.WriteVersion();
    ASSERT_TRUE(game.Assemble("    call run 0, 300, 0\n    end\n"));  // ends at frame 19
    const std::string early = game.root() + "/early.png", late = game.root() + "/late.png";
    GameFolder::Run run = game.Start(
        {"--frames", "40", "--screenshot", "2:" + early, "--screenshot", "30:" + late});
    EXPECT_EQ(run.status, 1) << run.output;
    EXPECT_NE(run.output.find("advrun: no screenshot " + late +
                              ": frame 30 never came (the run ended first)"),
              std::string::npos)
        << run.output;
    EXPECT_EQ(run.output.find("frame 2 "), std::string::npos) << run.output;
    EXPECT_TRUE(Exists(early));
    EXPECT_FALSE(Exists(late));
}

TEST(Advrun, HelpListsEveryOption) {
    ProcessResult r = RunProcess({ADVRUN_PATH, "--help"});
    EXPECT_EQ(r.status, 0);
    for (const char* option : {"--headless", "--frames N", "--input FILE", "--trace FILE",
                               "--dump FILE", "--answer", "--seed N", "--screenshot", "--help"})
        EXPECT_NE(r.output.find(option), std::string::npos) << option;
}

TEST(Startup, GameFolderTooLongForItsFieldIsAStartupError) {
    GameFolder game("LongFolder");
    std::string deep = game.dir();
    while (deep.size() < 300) deep += "/abcdefghijklmnopqrstuvwxyz";
    ASSERT_EQ(std::system(("mkdir -p '" + deep + "'").c_str()), 0);
    WriteText(deep + "/version.ini", "[Version]\nCompanyName=c\nProductName=LongFolder\n"
                                     "OriginalFilename=x.exe\n");
    std::string trace = game.root() + "/long-trace.txt";
    ProcessResult r = RunProcess({ADVRUN_PATH, "--headless", "--frames", "1", "--trace", trace, deep},
                                 game.Environment());
    EXPECT_EQ(r.status, 1);
    std::vector<TraceLine> lines = ParseTrace(ReadText(trace));
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].fields[0], U8(u8"起動エラー"));
    EXPECT_EQ(lines[0].fields[1].rfind(U8(u8"ゲームフォルダのパスが長すぎます。"), 0), 0u);
    EXPECT_FALSE(Exists(deep + "/save"));
}

namespace {

// Every entry of a folder with its bytes (a symbolic link by its target), to show that a run
// left it as it was.
std::map<std::string, std::string> FolderState(const std::string& folder) {
    std::map<std::string, std::string> state;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        std::string name = entry.path().filename().string();
        if (entry.is_symlink()) state[name] = "-> " + std::filesystem::read_symlink(entry).string();
        else state[name] = ReadText(entry.path().string());
    }
    return state;
}

// A file that is there but cannot be read: root reads whatever the mode says, so a link to
// memory that no read can reach gives the I/O error instead.
void MakeUnreadable(const std::string& path) {
    std::filesystem::remove(path);
    std::filesystem::create_symlink("/proc/self/mem", path);
}

}  // namespace

// A script that is there but cannot be read, or is too short for its stamp, is no update: the
// start fails and the saves stay.
TEST(Startup, UnreadableScriptIsAStartupErrorAndKeepsTheSaves) {
    for (int unreadable = 0; unreadable < 2; ++unreadable) {
        SCOPED_TRACE(unreadable ? "unreadable" : "6 bytes");
        GameFolder game(unreadable ? "ScriptUnreadable" : "ScriptShort");
        game.WriteVersion();
        ASSERT_TRUE(game.Assemble(".stamp 1\nstart:\n    end\n"));
        ASSERT_EQ(game.Start({"--frames", "1"}).status, 0);
        WriteText(game.save() + "/save001.dat", "a save");
        if (unreadable) MakeUnreadable(game.path("Script.src"));
        else WriteText(game.path("Script.src"), "Sv20\x01\x02");
        std::map<std::string, std::string> before = FolderState(game.save());

        GameFolder::Run run = game.Start({"--frames", "30", "--answer", "yes"});
        EXPECT_EQ(run.status, 1) << run.output;
        EXPECT_EQ(FindBox(run, U8(u8"検証結果")), nullptr);
        const TraceLine* box = FindBox(run, U8(u8"起動エラー"));
        ASSERT_NE(box, nullptr);
        EXPECT_NE(box->fields[1].find("Script.src"), std::string::npos);
        EXPECT_EQ(FolderState(game.save()), before);
    }
}

// A "system.dat" that cannot be read is never replaced; a damaged one is kept aside as
// "system.dat.bad" (the newest damaged copy) and the defaults take its place.
TEST(Startup, SystemDatThatCannotBeReadStaysAndADamagedOneIsKeptAside) {
    GameFolder game("SystemDatKept");
    game.WriteVersion();
    ASSERT_TRUE(game.Assemble(kEmptyScript));
    ASSERT_EQ(game.Start({"--frames", "1"}).status, 0);
    std::string systemDat = game.save() + "/system.dat";
    std::vector<uint8_t> good;
    ASSERT_TRUE(ReadBytes(systemDat, &good));

    MakeUnreadable(systemDat);
    std::map<std::string, std::string> before = FolderState(game.save());
    GameFolder::Run unreadable = game.Start({"--frames", "1"});
    EXPECT_EQ(unreadable.status, 1) << unreadable.output;
    EXPECT_NE(FindBox(unreadable, U8(u8"起動エラー")), nullptr);
    EXPECT_EQ(FolderState(game.save()), before);

    // Too short for a stamp, then cut after the stamp (which matches, so no update is asked).
    std::string cut(good.begin(), good.begin() + 100);
    for (const std::string& damage : {std::string("bad"), cut}) {
        std::filesystem::remove(systemDat);
        WriteText(systemDat, damage);
        GameFolder::Run run = game.Start({"--frames", "1"});
        EXPECT_EQ(run.status, 0) << run.output;
        EXPECT_EQ(FindBox(run, U8(u8"検証結果")), nullptr);
        EXPECT_TRUE(TraceHas(run.trace, "err", U8(u8"システムファイルを作成。")));
        EXPECT_EQ(ReadText(systemDat + ".bad"), damage);
        std::vector<uint8_t> fresh;
        ASSERT_TRUE(ReadBytes(systemDat, &fresh));
        EXPECT_EQ(fresh.size(), good.size());
    }
}
