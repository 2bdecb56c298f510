// A private X server for tests that open windows: Xvfb started with -displayfd, so it picks a
// free display number itself and reports it once it accepts clients.
#pragma once

#include <signal.h>
#include <spawn.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

extern char** environ;

namespace zadTest {

class Xvfb {
public:
    Xvfb() = default;
    ~Xvfb() { Stop(); }
    Xvfb(const Xvfb&) = delete;
    Xvfb& operator=(const Xvfb&) = delete;

    // Starts the server with one screen of the given geometry ("1024x768x24"). Returns the
    // display (":N"), or an empty text when Xvfb (package xvfb) cannot be started.
    std::string Start(const std::string& screen)
    {
        int fds[2];
        if (pipe(fds) != 0) {
            return {};
        }
        const std::string fdText = std::to_string(fds[1]);
        const char* argv[] = {"Xvfb",         "-displayfd", fdText.c_str(), "-screen", "0",
                              screen.c_str(), "-nolisten",  "tcp",          nullptr};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addclose(&actions, fds[0]);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", 0x1 /* O_WRONLY */, 0);
        const int rc = posix_spawnp(&m_pid, "Xvfb", &actions, nullptr, const_cast<char* const*>(argv), environ);
        posix_spawn_file_actions_destroy(&actions);
        close(fds[1]);
        if (rc != 0) {
            close(fds[0]);
            m_pid = -1;
            return {};
        }
        std::string number;
        char c;
        while (read(fds[0], &c, 1) == 1 && c != '\n') {
            number += c;
        }
        close(fds[0]);
        if (number.empty()) {
            Stop();
            return {};
        }
        m_display = ":" + number;
        return m_display;
    }

    void Stop()
    {
        if (m_pid > 0) {
            kill(m_pid, SIGTERM);
            waitpid(m_pid, nullptr, 0);
            m_pid = -1;
        }
        m_display.clear();
    }

    const std::string& Display() const { return m_display; }

private:
    pid_t m_pid = -1;
    std::string m_display;
};

} // namespace zadTest
