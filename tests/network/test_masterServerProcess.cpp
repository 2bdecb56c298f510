// The network object against a real corvath-master on 127.0.0.1 (started by the test with 450
// seeded servers on a port the system chooses): a host's heartbeat lists it, and listmaster walks
// the master's pages, lists the duplicate once and finds the host among the browser's entries.
#include "support/networkFakes.h"
#include "support/recordingApp.h"

#include "core/cvar.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <poll.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace zadTest;

namespace {

// corvath-master as a child process; its first line names its port.
class MasterProcess {
public:
    explicit MasterProcess(int32 seed)
    {
        int out[2];
        if (pipe(out) != 0) {
            return;
        }
        const std::string seedText = std::to_string(seed);
        m_pid = fork();
        if (m_pid == 0) {
            dup2(out[1], STDOUT_FILENO);
            close(out[0]);
            close(out[1]);
            execl(ZAD_MASTER_EXE, ZAD_MASTER_EXE, "0", "--seed", seedText.c_str(), static_cast<char*>(nullptr));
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
    ~MasterProcess()
    {
        if (m_pid > 0) {
            kill(m_pid, SIGTERM);
            int status = 0;
            waitpid(m_pid, &status, 0);
        }
    }
    int32 Port() const { return m_port; }

private:
    pid_t m_pid = -1;
    int32 m_port = 0;
};

TEST(MasterServerProcess, ListmasterFindsTheHostAmongTheSeededServers)
{
    RecordingApp app;
    zadPlatformApp* previous = zadPlatform::cApp;
    zadPlatform::cApp = &app;
    MasterProcess master(450);
    ASSERT_NE(master.Port(), 0);
    Cvar_Find("sv_masterserver")->Set(("127.0.0.1:" + std::to_string(master.Port())).c_str());
    {
        NetworkPeer host(*zad::cNetworkUDP);
        NetworkPeer browser(*zad::cNetworkUDP);
        host.net.StartServer(0);
        host.net.SetChallengeInfo("alpha", "Host", 0);
        // The heartbeat is on its way; the list is asked for a moment later.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        browser.net.SendMasterServerListRequest();
        bool found = false;
        for (int32 f = 0; f < 2000 && !found; ++f) {
            host.Frame();
            browser.Frame();
            if (browser.net.GetBrowserState() == 1) {
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
            const zadArray<zadNetworkBrowserEntry>& entries = browser.net.GetBrowserEntries();
            for (uint32 i = 0; i < entries.Length(); ++i) {
                found = found || entries[i].m_qwAddress == NetAddress_Make(127, 0, 0, 1, host.net.GetPort());
            }
        }
        EXPECT_TRUE(app.Contains("Master server lists 451 servers")) << app.log.substr(0, 2000);
        EXPECT_TRUE(found);
        EXPECT_TRUE(app.Contains(":" + std::to_string(host.net.GetPort()) + ": alpha, Host, Singleplayer"));
    }
    Cvar_Find("sv_masterserver")->Set("localhost:20700");
    zadPlatform::cApp = previous;
}

} // namespace
