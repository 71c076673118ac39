// An X server of the test program's own for the window tests that start windows (the game
// binary, an SDL session): Xvfb picks a free display itself and writes its number to a pipe
// (-displayfd), so parallel test programs never race for one.
//
//     const auto* const gServer =
//         ::testing::AddGlobalTestEnvironment(new XServer("SDL_AUDIODRIVER=dummy"));
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

extern char** environ;

namespace desktoptest {

class XServer : public ::testing::Environment {
  public:
    // `settings`: "NAME=VALUE" pairs separated by "|", set once the display is known (what the
    // programs the tests start need, e.g. SDL's silent audio driver).
    explicit XServer(std::string settings) : settings_(std::move(settings)) {}
    void SetUp() override {
        int fds[2];
        ASSERT_EQ(pipe(fds), 0);
        const std::string fd = std::to_string(fds[1]);
        std::vector<std::string> args = {VEL_XVFB, "-displayfd",  fd,          "-screen",
                                         "0",      "1024x768x24", "-nolisten", "tcp"};
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addclose(&actions, fds[0]);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        const int spawned = posix_spawn(&pid_, VEL_XVFB, &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        close(fds[1]);
        ASSERT_EQ(spawned, 0) << "cannot start " << VEL_XVFB;
        std::string number;
        char c = 0;
        while (read(fds[0], &c, 1) == 1 && c != '\n') number += c;
        close(fds[0]);
        ASSERT_FALSE(number.empty()) << "Xvfb did not report its display";
        setenv("DISPLAY", (":" + number).c_str(), 1);
        std::istringstream settings(settings_);
        for (std::string kv; std::getline(settings, kv, '|');)
            if (const size_t eq = kv.find('='); eq != std::string::npos)
                setenv(kv.substr(0, eq).c_str(), kv.substr(eq + 1).c_str(), 1);
    }
    void TearDown() override {
        if (pid_ <= 0) return;
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
    }

  private:
    std::string settings_;
    pid_t pid_ = -1;
};

}  // namespace desktoptest
