// advrun as a new user meets it when things go wrong: failed writes are said with their path
// and reason, failures reach the console and the exit status, the command line refuses what it
// cannot take, and what a killed run left half-written is cleared away.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/game_fixture.h"

using namespace testsupport;

namespace {

// The smallest script that starts and ends cleanly, so a failure in these tests comes from the
// files or arguments a test sets up, not from the game.
const char kScript[] = ".stamp 1\nstart:\n    end\n";

bool Has(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// The pid of a process that has ended.
long DeadPid() {
    // The child leaves through _exit, which runs no exit handlers and flushes no stdio buffers
    // copied from the test process.
    pid_t child = fork();
    if (child == 0) _exit(0);
    int status = 0;
    // Until it is reaped, an ended child stays a zombie and its pid still counts as existing, so
    // the wait has to come before the pid is returned.
    waitpid(child, &status, 0);
    return long(child);
}

}  // namespace

TEST(Robustness, EveryFailedWriteIsSaidWithItsPathAndReason) {
    GameFolder game("WritesFail");
    game.WriteVersion();
    ASSERT_TRUE(game.Assemble(kScript));
    // Folders where the files should be: each write fails with "Is a directory".
    for (const char* name : {"system.dat", "access.dat", "config.dat"})
        std::filesystem::create_directories(game.save() + "/" + name);
    // A folder in the way stops the write even for root, which file permissions would not. The run
    // still ends with status 0: a failed save is reported but does not end the game.
    GameFolder::Run run = game.Start({"--frames", "2"});
    EXPECT_EQ(run.status, 0) << run.output;
    const std::string save = game.dir() + "\\save\\";  // paths as the engine forms them
    for (const std::string& line :
         {U8(u8"システムファイルの書き込みに失敗。[") + save + "system.dat : Is a directory]",
          U8(u8"アクセスファイルの書き込みに失敗。[") + save + "access.dat : Is a directory]",
          U8(u8"コンフィグ情報の保存に失敗しました。[") + save + "config.dat : Is a directory]"}) {
        // Each message must arrive twice: in the trace under target "err", and on the console with
        // the "advrun: " prefix.
        EXPECT_TRUE(TraceHas(run.trace, "err", line)) << line;
        EXPECT_TRUE(Has(run.output, "advrun: " + line)) << run.output;
    }
    // The defaults were not written, so they were not "created".
    EXPECT_FALSE(TraceHas(run.trace, "err", U8(u8"システムファイルを作成。")));
}

TEST(Robustness, DumpAndScreenshotFailuresEndWithStatusOne) {
    GameFolder game("OutputsFail");
    game.WriteVersion();
    ASSERT_TRUE(game.Assemble(kScript));
    // The parent folders do not exist and are not created for the dump. Unlike a failed save, a
    // failed output the user asked for gives status 1.
    std::string missing = game.root() + "/no/such/folder/dump.json";
    ProcessResult dump = RunProcess(
        {ADVRUN_PATH, "--headless", "--frames", "2", "--dump", missing, game.dir()},
        game.Environment());
    EXPECT_EQ(dump.status, 1) << dump.output;
    EXPECT_TRUE(Has(dump.output, "dump write error [" + missing + "] No such file or directory"))
        << dump.output;

    std::string folder = game.root() + "/shots";
    std::filesystem::create_directories(folder);
    // Frame 1 lies within the three frames run, so the screenshot is really attempted, onto a path
    // that is already a folder.
    ProcessResult shot = RunProcess(
        {ADVRUN_PATH, "--headless", "--frames", "3", "--screenshot", "1:" + folder, game.dir()},
        game.Environment());
    EXPECT_EQ(shot.status, 1) << shot.output;
    EXPECT_TRUE(Has(shot.output, "Is a directory")) << shot.output;
}

TEST(Robustness, StartFailuresReachTheConsole) {
    GameFolder noVersion("NoVersionIni");
    ProcessResult r = RunProcess({ADVRUN_PATH, "--headless", "--frames", "2", noVersion.dir()},
                                 noVersion.Environment());
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(Has(r.output, U8(u8"advrun: [起動エラー] ファイル情報が見つかりませんでした。[0x0001]")))
        << r.output;

    GameFolder noScript("NoScriptSrc");
    // With the version file present the start gets past the previous failure and stops at the
    // script, since nothing was assembled.
    noScript.WriteVersion();
    r = RunProcess({ADVRUN_PATH, "--headless", "--frames", "2", noScript.dir()},
                   noScript.Environment());
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(Has(r.output, "[Script.rc]")) << r.output;
}

TEST(Robustness, CommandLineRefusesNumbersOutOfRangeAndTakesFolderNamesAsBytes) {
    // 99999999999999999999 is above the 64-bit maximum of about 1.8e19, and 12x has digits
    // followed by a letter. A refused argument gives status 2, apart from the 1 of a failed run.
    for (const char* number : {"99999999999999999999", "-1", "12x", ""}) {
        ProcessResult r = RunProcess({ADVRUN_PATH, "--headless", "--frames", number, "."});
        EXPECT_EQ(r.status, 2) << number;
        EXPECT_TRUE(Has(r.output, "bad value for --frames")) << r.output;
    }

    GameFolder game("BytesName");
    // The bytes FF and FE never occur in valid UTF-8, so any conversion of the name on the way
    // would lose the folder.
    std::string odd = game.root() + "/game\xff\xfe";
    std::filesystem::rename(game.dir(), odd);
    std::filesystem::create_directories(game.dir());
    // The helpers write under game.dir(), so the game is built there and moved to the odd name
    // last. The remove before that move deletes only an empty folder.
    game.WriteVersion();
    ASSERT_TRUE(game.Assemble(kScript));
    std::filesystem::remove(odd);
    std::filesystem::rename(game.dir(), odd);
    ProcessResult r = RunProcess({ADVRUN_PATH, "--headless", "--frames", "2", odd},
                                 game.Environment());
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_TRUE(Exists(odd + "/save/system.dat"));
}

TEST(Robustness, TemporariesOfDeadRunsAreRemovedAndThoseOfLiveOnesKept) {
    GameFolder game("StaleTemporaries");
    game.WriteVersion();
    ASSERT_TRUE(game.Assemble(kScript));
    ASSERT_EQ(game.Start({"--frames", "1"}).status, 0);
    // A temporary is named after its file, then ".tmp", the pid of its writer and a number. The
    // live one carries this test's own pid, which exists throughout the second run; notes.tmp1.txt
    // ends in letters and so does not fit the pattern.
    std::string dead = game.save() + "/system.dat.tmp" + std::to_string(DeadPid()) + ".0";
    std::string live = game.save() + "/save001.dat.tmp" + std::to_string(long(getpid())) + ".3";
    std::string other = game.save() + "/notes.tmp1.txt";
    for (const std::string& path : {dead, live, other}) WriteText(path, "half");
    ASSERT_EQ(game.Start({"--frames", "1"}).status, 0);
    EXPECT_FALSE(Exists(dead));
    EXPECT_TRUE(Exists(live));
    EXPECT_TRUE(Exists(other));
}
