// The stand-in online platform against a real corvath-platform on 127.0.0.1 (started here):
// - a 1200-byte round trip between two clients through the relay, beside a bare loopback
//   sendto/recvfrom ping-pong of the same size, in one thread and with a thread answering;
// - an idle ProcessData, beside a bare non-blocking recv on a socket with nothing waiting;
// - the relay with 16 lobby members each sending 60 datagrams of 1200 bytes (one second of
//   traffic per iteration, a tick every 1/60 s): the service's CPU time per second of traffic and
//   the datagrams lost;
// - 200 listed lobbies: from the browser's refresh to the last entry's data.
#include "support/platformFakes.h"
#include "support/quietApp.h"

#include "social/platform/platformClient.h"

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace zadPlatformSDK;

namespace {

class BenchService {
public:
    BenchService()
    {
        char folder[] = "/tmp/zadPlatformBenchXXXXXX";
        m_state = mkdtemp(folder) != nullptr ? folder : "/tmp";
        int out[2];
        if (pipe(out) != 0) {
            return;
        }
        m_pid = fork();
        if (m_pid == 0) {
            dup2(out[1], STDOUT_FILENO);
            close(out[0]);
            close(out[1]);
            execl(ZAD_PLATFORM_EXE, ZAD_PLATFORM_EXE, "--port", "0", "--state", m_state.c_str(),
                  static_cast<char*>(nullptr));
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
        std::sscanf(line.c_str(), "port %d", &m_port);
    }
    ~BenchService()
    {
        if (m_pid > 0) {
            kill(m_pid, SIGTERM);
            int status = 0;
            waitpid(m_pid, &status, 0);
        }
        std::system(("rm -rf '" + m_state + "'").c_str());
    }
    std::string Address() const { return "127.0.0.1:" + std::to_string(m_port); }
    // The service's CPU time in seconds.
    double CpuSeconds() const
    {
        FILE* f = std::fopen(("/proc/" + std::to_string(m_pid) + "/stat").c_str(), "r");
        if (f == nullptr) {
            return 0.0;
        }
        char buffer[1024] = {};
        const size_t n = std::fread(buffer, 1, sizeof(buffer) - 1, f);
        std::fclose(f);
        buffer[n] = '\0';
        const char* p = std::strrchr(buffer, ')');
        unsigned long utime = 0;
        unsigned long stime = 0;
        if (p != nullptr) {
            std::sscanf(p + 2, "%*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %lu %lu", &utime, &stime);
        }
        return double(utime + stime) / double(sysconf(_SC_CLK_TCK));
    }

private:
    pid_t m_pid = -1;
    int m_port = 0;
    std::string m_state;
};

BenchService& Service()
{
    static BenchService service;
    return service;
}

std::unique_ptr<IPlatform> BenchClient(const char* name)
{
    std::unique_ptr<IPlatform> client(PlatformSDK_Create(Service().Address().c_str(), name, ""));
    client->User()->SignIn(0, 0);
    client->ProcessData();
    return client;
}

struct BenchCreated final : ILobbyCreatedListener {
    void OnLobbyCreated(uint64 id, int32) override { lobby = id; }
    uint64 lobby = 0;
};

// count clients, the first hosting a lobby the others joined.
std::vector<std::unique_ptr<IPlatform>> BenchLobby(int count, const std::string& prefix)
{
    std::vector<std::unique_ptr<IPlatform>> clients;
    BenchCreated created;
    for (int i = 0; i < count; ++i) {
        clients.push_back(BenchClient((prefix + std::to_string(i)).c_str()));
    }
    clients[0]->ListenerRegistrar()->Register(kLobbyCreated, &created);
    clients[0]->Matchmaking()->CreateLobby(2, 16, true, 2);
    // The answer may take a while on a loaded machine; without the lobby the relay refuses.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (created.lobby == 0 && std::chrono::steady_clock::now() < deadline) {
        clients[0]->ProcessData();
        if (created.lobby == 0) {
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    }
    clients[0]->ListenerRegistrar()->Unregister(kLobbyCreated, &created);
    for (int i = 1; i < count; ++i) {
        clients[size_t(i)]->Matchmaking()->JoinLobby(created.lobby);
    }
    return clients;
}

bool BenchReceive(IPlatform& client, uint8* buffer)
{
    uint32 size = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (std::chrono::steady_clock::now() < deadline) {
        if (client.Networking()->IsP2PPacketAvailable(size, 0)) {
            uint32 length = 0;
            uint64 sender = 0;
            return client.Networking()->ReadP2PPacket(buffer, 1200, length, sender, 0);
        }
        // Wait on the client's socket as a game's network thread would, leaving the core to
        // the service that relays the packet.
        auto* backend = dynamic_cast<zadPlatformServiceBackend*>(static_cast<zadPlatformClient&>(client).GetBackend());
        pollfd wait = {backend != nullptr ? backend->GetSocket() : -1, POLLIN, 0};
        if (wait.fd < 0) {
            std::this_thread::yield();
        } else {
            (void)poll(&wait, 1, 100);
        }
    }
    return false;
}

void BM_RelayRoundTrip1200(benchmark::State& state)
{
    zadTest::QuietApp app;
    auto clients = BenchLobby(2, "Trip");
    const uint64 a = clients[0]->User()->GetUserID();
    const uint64 b = clients[1]->User()->GetUserID();
    std::vector<uint8> data(1200, 7);
    // The service takes at most kDatagramsPerSecond datagrams a second from one address, so the
    // round trips are paced below that and only the trips themselves are timed.
    auto window = std::chrono::steady_clock::now();
    int inWindow = 0;
    for (auto _ : state) {
        if (++inWindow > 3000) {
            std::this_thread::sleep_until(window + std::chrono::milliseconds(1050));
            window = std::chrono::steady_clock::now();
            inWindow = 1;
        }
        const auto start = std::chrono::steady_clock::now();
        clients[0]->Networking()->SendP2PPacket(b, data.data(), 1200, 2, 0);
        if (!BenchReceive(*clients[1], data.data())) {
            state.SkipWithError("lost");
            break;
        }
        clients[1]->Networking()->SendP2PPacket(a, data.data(), 1200, 2, 0);
        if (!BenchReceive(*clients[0], data.data())) {
            state.SkipWithError("lost");
            break;
        }
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
}
BENCHMARK(BM_RelayRoundTrip1200)->UseManualTime();

// Two UDP sockets bound on 127.0.0.1 and each one's address.
struct BenchSocketPair {
    BenchSocketPair()
    {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(a, reinterpret_cast<sockaddr*>(&address), sizeof(address));
        bind(b, reinterpret_cast<sockaddr*>(&address), sizeof(address));
        socklen_t length = sizeof(toA);
        getsockname(a, reinterpret_cast<sockaddr*>(&toA), &length);
        length = sizeof(toB);
        getsockname(b, reinterpret_cast<sockaddr*>(&toB), &length);
    }
    ~BenchSocketPair()
    {
        close(a);
        close(b);
    }
    const int a = socket(AF_INET, SOCK_DGRAM, 0);
    const int b = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in toA{};
    sockaddr_in toB{};
};

void BM_LoopbackPingPong1200(benchmark::State& state)
{
    const BenchSocketPair pair;
    const int a = pair.a;
    const int b = pair.b;
    sockaddr_in toA = pair.toA;
    sockaddr_in toB = pair.toB;
    std::vector<uint8> data(1200, 7);
    for (auto _ : state) {
        sendto(a, data.data(), 1200, 0, reinterpret_cast<sockaddr*>(&toB), sizeof(toB));
        recvfrom(b, data.data(), 1200, 0, nullptr, nullptr);
        sendto(b, data.data(), 1200, 0, reinterpret_cast<sockaddr*>(&toA), sizeof(toA));
        recvfrom(a, data.data(), 1200, 0, nullptr, nullptr);
    }
}
BENCHMARK(BM_LoopbackPingPong1200)->UseRealTime();

// The same ping-pong with a second party: a thread answers every datagram, as the other client
// does, so each way includes waking the receiver (the relay's clients have two such ways and the
// service between them).
void BM_LoopbackPingPong1200Peer(benchmark::State& state)
{
    const BenchSocketPair pair;
    const int a = pair.a;
    const int b = pair.b;
    sockaddr_in toA = pair.toA;
    sockaddr_in toB = pair.toB;
    std::thread peer([&] {
        std::vector<uint8> echo(1200);
        for (;;) {
            const ssize_t n = recvfrom(b, echo.data(), echo.size(), 0, nullptr, nullptr);
            if (n != 1200) {
                return; // the one-byte datagram ends the peer
            }
            sendto(b, echo.data(), 1200, 0, reinterpret_cast<sockaddr*>(&toA), sizeof(toA));
        }
    });
    std::vector<uint8> data(1200, 7);
    for (auto _ : state) {
        sendto(a, data.data(), 1200, 0, reinterpret_cast<sockaddr*>(&toB), sizeof(toB));
        recvfrom(a, data.data(), 1200, 0, nullptr, nullptr);
    }
    sendto(a, data.data(), 1, 0, reinterpret_cast<sockaddr*>(&toB), sizeof(toB));
    peer.join();
}
BENCHMARK(BM_LoopbackPingPong1200Peer)->UseRealTime();

// And with the answering side in its own process, as two players' games are.
void BM_LoopbackPingPong1200PeerProcess(benchmark::State& state)
{
    const BenchSocketPair pair;
    const int a = pair.a;
    const int b = pair.b;
    sockaddr_in toA = pair.toA;
    sockaddr_in toB = pair.toB;
    const pid_t peer = fork();
    if (peer == 0) {
        uint8 echo[1200];
        while (recvfrom(b, echo, sizeof(echo), 0, nullptr, nullptr) == 1200) {
            sendto(b, echo, 1200, 0, reinterpret_cast<sockaddr*>(&toA), sizeof(toA));
        }
        _exit(0);
    }
    std::vector<uint8> data(1200, 7);
    for (auto _ : state) {
        sendto(a, data.data(), 1200, 0, reinterpret_cast<sockaddr*>(&toB), sizeof(toB));
        recvfrom(a, data.data(), 1200, 0, nullptr, nullptr);
    }
    sendto(a, data.data(), 1, 0, reinterpret_cast<sockaddr*>(&toB), sizeof(toB));
    int status = 0;
    waitpid(peer, &status, 0);
}
BENCHMARK(BM_LoopbackPingPong1200PeerProcess)->UseRealTime();

void BM_IdleProcessData(benchmark::State& state)
{
    zadTest::QuietApp app;
    auto client = BenchClient("Idle");
    for (auto _ : state) {
        client->ProcessData();
    }
}
BENCHMARK(BM_IdleProcessData);

void BM_BareNonBlockingRecv(benchmark::State& state)
{
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK, 0);
    uint8 data[1500];
    for (auto _ : state) {
        benchmark::DoNotOptimize(recv(fd, data, sizeof(data), 0));
    }
    close(fd);
}
BENCHMARK(BM_BareNonBlockingRecv);

// One second of traffic: 16 members, each 60 datagrams of 1200 bytes to the next member.
void BM_Relay16UsersSecond(benchmark::State& state)
{
    zadTest::QuietApp app;
    auto clients = BenchLobby(16, "Load");
    std::vector<uint64> ids;
    for (auto& c : clients) {
        ids.push_back(c->User()->GetUserID());
    }
    std::vector<uint8> data(1200, 3);
    double cpu = 0.0;
    int64 lost = 0;
    int64 seconds = 0;
    for (auto _ : state) {
        const double before = Service().CpuSeconds();
        int64 received = 0;
        // The ticks are paced at 60 Hz, as a game sends them.
        const auto start = std::chrono::steady_clock::now();
        for (int tick = 0; tick < 60; ++tick) {
            std::this_thread::sleep_until(start + std::chrono::microseconds(16667 * tick));
            for (size_t i = 0; i < clients.size(); ++i) {
                clients[i]->Networking()->SendP2PPacket(ids[(i + 1) % ids.size()], data.data(), 1200, 2, 0);
            }
            for (auto& c : clients) {
                uint32 size = 0;
                while (c->Networking()->IsP2PPacketAvailable(size, 0)) {
                    uint32 length = 0;
                    uint64 sender = 0;
                    c->Networking()->ReadP2PPacket(data.data(), 1200, length, sender, 0);
                    ++received;
                }
            }
        }
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(200);
        while (received < 960 && std::chrono::steady_clock::now() < until) {
            for (auto& c : clients) {
                uint32 size = 0;
                while (c->Networking()->IsP2PPacketAvailable(size, 0)) {
                    uint32 length = 0;
                    uint64 sender = 0;
                    c->Networking()->ReadP2PPacket(data.data(), 1200, length, sender, 0);
                    ++received;
                }
            }
        }
        cpu += Service().CpuSeconds() - before;
        lost += 960 - received;
        ++seconds;
    }
    state.counters["service_cpu_percent_of_a_core"] = 100.0 * cpu / double(seconds);
    state.counters["lost"] = double(lost);
}
BENCHMARK(BM_Relay16UsersSecond)->Iterations(5)->UseRealTime();

void BM_Browse200Lobbies(benchmark::State& state)
{
    zadTest::QuietApp app;
    zadPlatformApp* previous = zadPlatform::cApp;
    zadPlatform::cApp = &app;
    auto host = BenchClient("Many");
    BenchCreated created;
    host->ListenerRegistrar()->Register(kLobbyCreated, &created);
    for (int i = 0; i < 200; ++i) {
        created.lobby = 0;
        host->Matchmaking()->CreateLobby(2, 16, true, 2);
        // The answer may take a while on a loaded machine; a lobby that never came ends the run.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (created.lobby == 0 && std::chrono::steady_clock::now() < deadline) {
            host->ProcessData();
            if (created.lobby == 0) {
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            }
        }
        if (created.lobby == 0) {
            state.SkipWithError("a lobby was not created within 5 s");
            host->ListenerRegistrar()->Unregister(kLobbyCreated, &created);
            zadPlatform::cApp = previous;
            return;
        }
        host->Matchmaking()->SetLobbyData(created.lobby, "name", ("Lobby of bench " + std::to_string(i)).c_str());
        host->Matchmaking()->SetLobbyData(created.lobby, "zGamemode", "3");
    }
    host->ListenerRegistrar()->Unregister(kLobbyCreated, &created);
    std::unique_ptr<IPlatform> viewer = BenchClient("Viewer");
    {
        zadTest::PlatformLayerScope scope(viewer.get());
        scope.browser.Init();
        for (auto _ : state) {
            zad::cLobbyMgr->refresh(false, 3);
            int updated = 0;
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
            while (updated < 200) {
                if (std::chrono::steady_clock::now() > deadline) {
                    state.SkipWithError("the list's data did not arrive within 5 s");
                    break;
                }
                zad::cSocial->Update();
                updated = 0;
                for (int i = 0; i < zad::cLobbyMgr->GetNumLobbies(); ++i) {
                    updated += zad::cLobbyMgr->GetLobby(uint32(i)).name.c_str()[0] != 'L' ||
                                       std::strncmp(zad::cLobbyMgr->GetLobby(uint32(i)).name.c_str(), "Lobby of", 8) == 0
                                   ? 1
                                   : 0;
                }
            }
        }
        scope.browser.Shutdown();
    }
    zadPlatform::cApp = previous;
}
BENCHMARK(BM_Browse200Lobbies)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
BENCHMARK_MAIN();
