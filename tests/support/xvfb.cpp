/*
 * Gives a test process an X server of its own and points the environment at it. The first call of
 * PrivateDisplay spawns Xvfb, reads the display number from a pipe and registers StopServer to run
 * at exit. Later calls reuse the outcome kept in the globals, a failure included.
 */
#include "support/xvfb.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

extern char** environ;

namespace testsupport {

namespace {

pid_t g_server = 0;
std::string g_display;
std::string g_why;
bool g_tried = false;

void StopServer() {
    if (g_server <= 0) return;
    kill(g_server, SIGTERM);
    waitpid(g_server, nullptr, 0);
    g_server = 0;
}

// Starts Xvfb with -displayfd, which writes the display number it took once it is ready.
bool StartServer() {
    int fds[2];
    if (pipe(fds) != 0) return (g_why = "no pipe"), false;
    std::string fd = std::to_string(fds[1]);
    std::vector<std::string> args = {"Xvfb", "-displayfd", fd, "-screen", "0", "1280x1024x24",
                                     "-nolisten", "tcp", "-noreset"};
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    int spawned = posix_spawnp(&g_server, "Xvfb", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent's copy of the write end has to go: with it open, an Xvfb that exits without a
    // number would not end the pipe, and the wait would last the full five seconds.
    close(fds[1]);
    if (spawned != 0) {
        close(fds[0]);
        g_server = 0;
        return (g_why = "Xvfb is not installed"), false;
    }
    std::string number;
    pollfd p = {fds[0], POLLIN, 0};
    while (poll(&p, 1, 5000) > 0) {
        char c;
        if (read(fds[0], &c, 1) != 1 || c == '\n') break;
        number += c;
    }
    close(fds[0]);
    if (number.empty()) {
        StopServer();
        return (g_why = "Xvfb did not start"), false;
    }
    g_display = ":" + number;
    std::atexit(StopServer);
    return true;
}

}  // namespace

std::string PrivateDisplay(std::string* why) {
    if (!g_tried) {
        // Set whatever StartServer returns, so a failed start is not tried again by the next test
        // that asks.
        g_tried = true;
        StartServer();
    }
    if (!g_display.empty()) {
        setenv("DISPLAY", g_display.c_str(), 1);
        unsetenv("WAYLAND_DISPLAY");
        unsetenv("SDL_VIDEODRIVER");
    }
    if (why) *why = g_why;
    return g_display;
}

}  // namespace testsupport
