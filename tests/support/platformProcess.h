// A real corvath-platform for a test: started on a port the system chooses with its state in a
// folder the test gives (the first line it prints names the port), stopped with SIGTERM at the
// end (after a SIGCONT, in case the test left it stopped).
#pragma once

#include <csignal>
#include <cstdio>
#include <poll.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace zadTest {

class PlatformProcess {
public:
    PlatformProcess(const char* executable, const std::string& stateDir)
    {
        int out[2];
        if (pipe(out) != 0) {
            return;
        }
        m_pid = fork();
        if (m_pid == 0) {
            dup2(out[1], STDOUT_FILENO);
            close(out[0]);
            close(out[1]);
            execl(executable, executable, "--port", "0", "--state", stateDir.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        close(out[1]);
        std::string line;
        pollfd wait = {out[0], POLLIN, 0};
        while (line.find('\n') == std::string::npos && poll(&wait, 1, 10000) > 0) {
            char c;
            if (read(out[0], &c, 1) != 1) {
                break;
            }
            line += c;
        }
        close(out[0]);
        if (std::sscanf(line.c_str(), "port %d", &m_port) != 1) {
            m_port = 0;
        }
    }
    ~PlatformProcess()
    {
        if (m_pid > 0) {
            kill(m_pid, SIGCONT);
            kill(m_pid, SIGTERM);
            int status = 0;
            waitpid(m_pid, &status, 0);
        }
    }
    PlatformProcess(const PlatformProcess&) = delete;
    PlatformProcess& operator=(const PlatformProcess&) = delete;

    std::string Address() const { return "127.0.0.1:" + std::to_string(m_port); }
    int Port() const { return m_port; }
    // SIGSTOP silences the service (it keeps its socket, which goes on taking datagrams), SIGCONT
    // lets it answer again.
    void Signal(int signal) const { kill(m_pid, signal); }

private:
    pid_t m_pid = -1;
    int m_port = 0;
};

} // namespace zadTest
