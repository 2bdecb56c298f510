// corvath-platform: the project's stand-in for an outside online platform, on UDP at 127.0.0.1
// only. Several game processes share it: they sign in as users, meet in lobbies and send each
// other peer-to-peer packets through its relay (platformService.h).
//
//   corvath-platform [--port n] [--state dir]
//       port 20701 when absent (0: the system's choice); the first line printed is "port <n>".
//       dir (default "."): "platform.txt" holds every user's statistics and achievements,
//       "ctl.token" (mode 0600) the token of the control commands. Runs until SIGINT or SIGTERM.
//
//   corvath-platform --ctl [--port n] [--state dir] <command>
//       invite <from> <to> <text>        an invitation from one user to another
//       join-request <from> <to> <text>  a join request the user <to> made through <from>
//       overlay <user> <state> <0|1>     the user's overlay state and visibility
//       print <user>                     the user's presence, statistics and achievements
//     Exits 0 when the service did it, 1 when it refused, 2 for a usage error or no answer.
#include "social/platform/platformWire.h"
#include "tools/platformService/platformService.h"

#include <arpa/inet.h>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

using namespace zadPlatformWire;

namespace {

constexpr long kPlatformDefaultPort = 20701;
volatile std::sig_atomic_t sPlatformStop = 0;

void PlatformOnSignal(int)
{
    sPlatformStop = 1;
}

int PlatformUsage()
{
    std::fprintf(stderr, "usage: corvath-platform [--port n] [--state dir]\n"
                         "       corvath-platform --ctl [--port n] [--state dir] invite|join-request <from> <to> "
                         "<text> | overlay <user> <state> <0|1> | print <user>\n");
    return 2;
}

bool PlatformParseLong(const char* text, long low, long high, long& out)
{
    char* end = nullptr;
    out = std::strtol(text, &end, 10);
    return end != text && *end == '\0' && out >= low && out <= high;
}

double PlatformNow()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

zadStr PlatformPath(const char* dir, const char* name)
{
    zadStr path(dir);
    if (!path.IsEmpty() && path.c_str()[path.Length() - 1] != '/') {
        path += "/";
    }
    path += name;
    return path;
}

// The token is made readable by its owner only from the moment it exists, so it has a writer of
// its own rather than the file service's (whose new files take the umask's mode): the bytes are
// forced to the disk before the file takes the old token's place, and a failed step leaves no
// temporary file and no open descriptor.
bool PlatformWriteToken(const zadStr& path, uint64 token)
{
    const zadStr temp = path + ".tmp";
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        return false;
    }
    char text[32];
    const int n = std::snprintf(text, sizeof(text), "%016llx\n", (unsigned long long)token);
    bool ok = ::write(fd, text, size_t(n)) == n && ::fsync(fd) == 0;
    ok = ::close(fd) == 0 && ok;
    ok = ok && std::rename(temp.c_str(), path.c_str()) == 0;
    if (!ok) {
        ::unlink(temp.c_str());
    }
    return ok;
}

bool PlatformReadToken(const zadStr& path, uint64& token)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    char text[40] = {};
    const ssize_t got = ::read(fd, text, sizeof(text) - 1);
    ::close(fd);
    if (got <= 0) {
        return false;
    }
    char* end = nullptr;
    token = std::strtoull(text, &end, 16);
    return end != text && token != 0;
}

int PlatformControl(long port, const char* stateDir, int argc, char** argv, int first)
{
    if (first >= argc) {
        return PlatformUsage();
    }
    uint64 token = 0;
    if (!PlatformReadToken(PlatformPath(stateDir, "ctl.token"), token)) {
        std::fprintf(stderr, "corvath-platform: cannot read the control token\n");
        return 2;
    }
    const char* command = argv[first];
    const int count = argc - first - 1;
    char** args = argv + first + 1;
    zadPacketBuffer request(kWireMax);
    request.WriteByte(kWireMagic);
    request.WriteByte(kWireControl);
    request.WriteUInt64(token);
    request.WriteUInt32(1);
    if ((std::strcmp(command, "invite") == 0 || std::strcmp(command, "join-request") == 0) && count == 3) {
        request.WriteByte(std::strcmp(command, "invite") == 0 ? kCtlInvite : kCtlJoinRequest);
        request.WriteString(zadStr(args[0]));
        request.WriteString(zadStr(args[1]));
        request.WriteString(zadStr(args[2]));
    } else if (std::strcmp(command, "overlay") == 0 && count == 3) {
        long state = 0;
        long visible = 0;
        if (!PlatformParseLong(args[1], 0, 4, state) || !PlatformParseLong(args[2], 0, 1, visible)) {
            return PlatformUsage();
        }
        request.WriteByte(kCtlOverlay);
        request.WriteString(zadStr(args[0]));
        request.WriteUInt32(uint32(state));
        request.WriteByte(uint8(visible));
    } else if (std::strcmp(command, "print") == 0 && count == 1) {
        request.WriteByte(kCtlPrint);
        request.WriteString(zadStr(args[0]));
    } else {
        return PlatformUsage();
    }
    if (request.Error()) {
        return PlatformUsage();
    }
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return 2;
    }
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    to.sin_port = htons(uint16(port));
    for (int attempt = 0; attempt < 8; ++attempt) {
        (void)::sendto(fd, request.Data(), size_t(request.Length()), 0, reinterpret_cast<sockaddr*>(&to), sizeof(to));
        pollfd wait{fd, POLLIN, 0};
        if (::poll(&wait, 1, 250) <= 0) {
            continue;
        }
        uint8 data[kWireMax];
        sockaddr_in from{};
        socklen_t fromLength = sizeof(from);
        const ssize_t got =
            ::recvfrom(fd, data, sizeof(data), 0, reinterpret_cast<sockaddr*>(&from), &fromLength);
        if (got < 7 || from.sin_port != to.sin_port || data[0] != kWireMagic || data[1] != kWireReply) {
            continue;
        }
        ::close(fd);
        if (data[6] != kOk) {
            std::fprintf(stderr, "corvath-platform: refused\n");
            return 1;
        }
        zadPacketBuffer reply{int32(got)};
        reply.SetData(data + 7, int32(got) - 7);
        if (std::strcmp(command, "print") == 0) {
            const zadStr text = reply.ReadString();
            std::fputs(text.c_str(), stdout);
        }
        return 0;
    }
    ::close(fd);
    std::fprintf(stderr, "corvath-platform: no answer\n");
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    long port = kPlatformDefaultPort;
    const char* stateDir = ".";
    bool control = false;
    int i = 1;
    for (; i < argc; ++i) {
        if (std::strcmp(argv[i], "--ctl") == 0) {
            control = true;
        } else if (std::strcmp(argv[i], "--port") == 0 && i + 1 < argc) {
            if (!PlatformParseLong(argv[++i], 0, 65535, port)) {
                return PlatformUsage();
            }
        } else if (std::strcmp(argv[i], "--state") == 0 && i + 1 < argc) {
            stateDir = argv[++i];
        } else if (control) {
            break;
        } else {
            return PlatformUsage();
        }
    }
    if (control) {
        return PlatformControl(port, stateDir, argc, argv, i);
    }

    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(uint16(port));
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
        std::fprintf(stderr, "corvath-platform: cannot bind 127.0.0.1:%ld\n", port);
        return 1;
    }
    // The relay takes every member's traffic on this one socket: room for a burst of a second of
    // 16 players' datagrams (the system may grant less; the default holds about a hundred).
    const int receiveBytes = 2 * 1024 * 1024;
    (void)::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receiveBytes, sizeof(receiveBytes));
    socklen_t length = sizeof(address);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    const uint64 controlToken = zadPlatformService::RandomToken();
    if (controlToken == 0 || !PlatformWriteToken(PlatformPath(stateDir, "ctl.token"), controlToken)) {
        std::fprintf(stderr, "corvath-platform: cannot write the control token\n");
        return 1;
    }
    zadPlatformService service(PlatformPath(stateDir, "platform.txt").c_str(), controlToken);
    std::printf("port %d\n", int(ntohs(address.sin_port)));
    std::fflush(stdout);

    std::signal(SIGINT, PlatformOnSignal);
    std::signal(SIGTERM, PlatformOnSignal);
    const auto send = [fd](const uint8* data, int32 size, uint32 ip, uint16 toPort) {
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_addr.s_addr = ip;
        to.sin_port = htons(toPort);
        (void)::sendto(fd, data, size_t(size), 0, reinterpret_cast<sockaddr*>(&to), sizeof(to));
    };
    // One blocking receive a datagram (a relayed packet costs a receive and a send); the
    // timeout lets the loop see a stop signal within 200 ms.
    timeval receiveWait{0, 200000};
    (void)::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &receiveWait, sizeof(receiveWait));
    uint8 data[kWireMax + 1];
    while (sPlatformStop == 0) {
        sockaddr_in from{};
        socklen_t fromLength = sizeof(from);
        const ssize_t got =
            ::recvfrom(fd, data, sizeof(data), MSG_TRUNC, reinterpret_cast<sockaddr*>(&from), &fromLength);
        if (got < 0) {
            continue; // the timeout or a signal
        }
        // Only local processes: anything else, and over-long datagrams, are dropped.
        if (got > kWireMax || from.sin_addr.s_addr != htonl(INADDR_LOOPBACK)) {
            continue;
        }
        service.HandleDatagram(data, int32(got), from.sin_addr.s_addr, ntohs(from.sin_port), PlatformNow(), send);
    }
    ::close(fd);
    return 0;
}
