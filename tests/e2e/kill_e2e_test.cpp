// advrun killed at random moments while it starts, runs and writes its files at exit: after each
// kill every file in the save folder is whole (the old one or the new one), and the next start
// clears what the killed run left half-written.
#include <gtest/gtest.h>
#include <signal.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "support/game_fixture.h"

extern char** environ;

using namespace testsupport;

namespace {

// Starts advrun and kills it after `micros` microseconds (or lets it end first).
void RunAndKill(const GameFolder& game, useconds_t micros) {
    std::vector<std::string> args = {ADVRUN_PATH, "--headless", "--frames", "3", game.dir()};
    std::vector<std::string> env = game.Environment();
    env.push_back("ADVRUN_WRITE_PAUSE_MS=30");  // each write holds its temporary for a while
    for (char** e = environ; *e; ++e) {
        std::string entry = *e;
        if (entry.rfind("XDG_", 0) != 0 && entry.rfind("HOME=", 0) != 0) env.push_back(entry);
    }
    std::vector<char*> argv, envp;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    ASSERT_EQ(posix_spawn(&pid, ADVRUN_PATH, &actions, nullptr, argv.data(), envp.data()), 0);
    posix_spawn_file_actions_destroy(&actions);
    usleep(micros);
    kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
}

std::vector<std::string> Temporaries(const std::string& folder) {
    std::vector<std::string> names;
    if (!std::filesystem::exists(folder)) return names;
    for (const auto& e : std::filesystem::directory_iterator(folder)) {
        std::string name = e.path().filename().string();
        if (name.find(".tmp") != std::string::npos) names.push_back(name);
    }
    return names;
}

}  // namespace

TEST(KillTest, FilesStayWholeAndTheNextStartLeavesNoTemporary) {
    GameFolder game("KilledRuns");
    game.WriteVersion();
    ASSERT_TRUE(game.Assemble(".stamp 5\nstart:\n    mov v1, 1\n    end\n"));
    // A whole run first: its files are what every later run writes again.
    ASSERT_EQ(game.Start({"--frames", "3"}).status, 0);
    std::vector<uint8_t> systemDat;
    ASSERT_TRUE(ReadBytes(game.save() + "/system.dat", &systemDat));

    std::mt19937 random(24);
    std::uniform_int_distribution<useconds_t> moment(0, 300000);
    for (int round = 0; round < 16; ++round) {
        SCOPED_TRACE(round);
        // Every third round starts afresh, so that the writes of a first start are hit too.
        if (round % 3 == 0) std::filesystem::remove_all(game.save());
        RunAndKill(game, moment(random));
        std::vector<uint8_t> bytes;
        if (ReadBytes(game.save() + "/system.dat", &bytes)) {
            EXPECT_EQ(bytes, systemDat);
        }
        if (ReadBytes(game.save() + "/config.dat", &bytes)) {
            EXPECT_EQ(bytes.size(), 36u);
        }
        if (ReadBytes(game.save() + "/access.dat", &bytes)) {
            EXPECT_EQ(bytes.size() % 33, 0u);
        }

        GameFolder::Run next = game.Start({"--frames", "1"});
        EXPECT_EQ(next.status, 0) << next.output;
        EXPECT_EQ(Temporaries(game.save()), std::vector<std::string>());
        ASSERT_TRUE(ReadBytes(game.save() + "/system.dat", &bytes));
        EXPECT_EQ(bytes, systemDat);
    }
}
