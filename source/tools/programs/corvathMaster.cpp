// corvath-master: the project's stand-in for the outside master server, on UDP.
//
//   corvath-master [port] [--seed n] [--lifetime seconds]
//
// port: the UDP port (20700 when absent; 0 lets the system choose). The first line printed is
// "port <n>". --seed lists n fake servers at 127.0.0.1, ports 21000 up, for tests of the list's
// paging (nothing there answers a challenge). It runs until it is sent SIGINT or SIGTERM.
#include "network/networkKey.h"
#include "network/networkUDP.h"
#include "tools/masterServer/masterServer.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <poll.h>

namespace {

volatile std::sig_atomic_t sMasterStop = 0;

void MasterOnSignal(int)
{
    sMasterStop = 1;
}

bool MasterParseCount(const char* text, long low, long high, long& out)
{
    char* end = nullptr;
    out = std::strtol(text, &end, 10);
    return end != text && *end == '\0' && out >= low && out <= high;
}

int MasterUsage()
{
    std::fprintf(stderr, "usage: corvath-master [port] [--seed n] [--lifetime seconds]\n");
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    long port = kNetworkMasterPort;
    long seed = 0;
    long lifetime = 360;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--seed") == 0 && i + 1 < argc) {
            if (!MasterParseCount(argv[++i], 0, zadMasterServer::kMaxServers, seed)) {
                return MasterUsage();
            }
        } else if (std::strcmp(argv[i], "--lifetime") == 0 && i + 1 < argc) {
            if (!MasterParseCount(argv[++i], 1, 86400, lifetime)) {
                return MasterUsage();
            }
        } else if (!MasterParseCount(argv[i], 0, 65535, port)) {
            return MasterUsage();
        }
    }
    zadNetworkUDPBSD transport;
    zadNetworkSocket* socket = transport.OpenSocket(int32(port));
    if (socket == nullptr) {
        std::fprintf(stderr, "corvath-master: cannot bind UDP port %ld\n", port);
        return 1;
    }
    std::printf("port %u\n", socket->GetLocalPort());
    std::fflush(stdout);
    std::signal(SIGINT, MasterOnSignal);
    std::signal(SIGTERM, MasterOnSignal);

    const auto start = std::chrono::steady_clock::now();
    const auto now = [start] {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    };
    std::unique_ptr<zadMasterServer> master = std::make_unique<zadMasterServer>(double(lifetime));
    for (long i = 0; i < seed; ++i) {
        // Seeded entries never expire while the program runs.
        master->AddServer(NetAddress_Make(127, 0, 0, 1, uint16(21000 + i)), 1.0e12);
    }
    zadNetworkPacket* packet = transport.NewPacket();
    const zadMasterServer::SendFunction send = [socket](const uint8* data, int32 length, uint64 address) {
        socket->SendRawPacket(data, length, address);
    };
    pollfd wait = {};
    wait.fd = static_cast<zadNetworkSocketBSD*>(socket)->m_handle;
    wait.events = POLLIN;
    while (sMasterStop == 0) {
        if (poll(&wait, 1, 200) <= 0) {
            continue;
        }
        for (int32 count = 0; count < 1024; ++count) {
            const int32 received = socket->ReceivePacket(packet);
            if (received <= 0) {
                break;
            }
            master->HandleDatagram(packet->GetData(), received, packet->GetAddress(), now(), send);
        }
    }
    transport.CloseConnection(packet, socket);
    return 0;
}
