/*
 * Packs IPv4 addresses and ports into 64-bit values and carries datagrams between them over POSIX
 * sockets. The packed bytes are already in network order, so they are copied to and from
 * sockaddr_in without swapping on any host. CreateSocket opens, unblocks and binds a socket; that
 * socket sends from a packet's block to the packet's stored address, and a receive fills both, so
 * a received packet already holds the address to reply to. CreateSocket and ResolveAddress leave
 * their failure text in one buffer of the single global instance, where a later failure overwrites
 * it.
 */
#include "network/networkUDP.h"

#include "platform/platformApp.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <sys/socket.h>
#include <unistd.h>

uint64 NetAddress_Make(uint8 a, uint8 b, uint8 c, uint8 d, uint16 port)
{
    const uint8 bytes[8] = {a, b, c, d, uint8(port >> 8), uint8(port), 0, 0};
    uint64 address;
    std::memcpy(&address, bytes, sizeof(address));
    return address;
}

uint8 NetAddress_Octet(uint64 address, int32 i)
{
    uint8 bytes[8];
    std::memcpy(bytes, &address, sizeof(bytes));
    // The mask keeps the index inside the four octets: 4 wraps to 0 and never reaches the port
    // bytes.
    return bytes[i & 3];
}

uint16 NetAddress_Port(uint64 address)
{
    uint8 bytes[8];
    std::memcpy(bytes, &address, sizeof(bytes));
    return uint16((bytes[4] << 8) | bytes[5]);
}

zadStr NetAddress_IPText(uint64 address)
{
    return zadStr(zadStr::Format("%d.%d.%d.%d", NetAddress_Octet(address, 0), NetAddress_Octet(address, 1),
                                 NetAddress_Octet(address, 2), NetAddress_Octet(address, 3)));
}

zadStr NetAddress_Text(uint64 address)
{
    return zadStr(zadStr::Format("%d.%d.%d.%d:%d", NetAddress_Octet(address, 0), NetAddress_Octet(address, 1),
                                 NetAddress_Octet(address, 2), NetAddress_Octet(address, 3), NetAddress_Port(address)));
}

bool NetAddress_IsUnicast(uint64 address)
{
    const uint8 first = NetAddress_Octet(address, 0);
    if (first == 0 || (first >= 224 && first <= 239) || NetAddress_Port(address) == 0) {
        return false;
    }
    return !(first == 255 && NetAddress_Octet(address, 1) == 255 && NetAddress_Octet(address, 2) == 255 &&
             NetAddress_Octet(address, 3) == 255);
}

namespace {

sockaddr_in NetworkUDPToSockaddr(uint64 address)
{
    sockaddr_in out = {};
    out.sin_family = AF_INET;
    uint8 bytes[8];
    std::memcpy(bytes, &address, sizeof(bytes));
    std::memcpy(&out.sin_addr.s_addr, bytes, 4);
    std::memcpy(&out.sin_port, bytes + 4, 2);
    return out;
}

uint64 NetworkUDPFromSockaddr(const sockaddr_in& in)
{
    // The last two bytes stay zero, so the same peer always gives the same 64-bit value and
    // addresses can be compared as integers.
    uint8 bytes[8] = {};
    std::memcpy(bytes, &in.sin_addr.s_addr, 4);
    std::memcpy(bytes + 4, &in.sin_port, 2);
    uint64 address;
    std::memcpy(&address, bytes, sizeof(address));
    return address;
}

// Constant initialisation makes the instance usable from other files' static constructors,
// whatever order they run in.
constinit zadNetworkUDPBSD sNetworkUDPBSD;

} // namespace

namespace zad {
constinit zadNetworkUDP* cNetworkUDP = &sNetworkUDPBSD;
} // namespace zad

zadNetworkPacketBSD::~zadNetworkPacketBSD()
{
    std::free(m_pData);
}

int32 zadNetworkPacketBSD::Allocate(int32 size)
{
    // The old block goes first, so its contents are lost even when the new allocation fails, and
    // pointers taken from GetData no longer hold. A size of 0 or less leaves the packet without a
    // block and returns -1.
    std::free(m_pData);
    m_pData = size > 0 ? static_cast<uint8*>(std::calloc(size_t(size), 1)) : nullptr;
    m_iCapacity = m_pData != nullptr ? size : 0;
    m_iLength = 0;
    return m_pData != nullptr ? size : -1;
}

void zadNetworkPacketBSD::SetAddress(uint64 address)
{
    m_address = NetworkUDPToSockaddr(address);
}

uint64 zadNetworkPacketBSD::GetAddress()
{
    return NetworkUDPFromSockaddr(m_address);
}

zadNetworkSocketBSD::~zadNetworkSocketBSD()
{
    if (m_handle >= 0) {
        close(m_handle);
    }
}

int32 zadNetworkSocketBSD::Bind(const uint64& address)
{
    sockaddr_in local = {};
    local.sin_family = AF_INET;
    // The address's octets are ignored; only its port counts.
    local.sin_addr.s_addr = htonl(INADDR_ANY);
    local.sin_port = htons(NetAddress_Port(address));
    return bind(m_handle, reinterpret_cast<const sockaddr*>(&local), sizeof(local));
}

int32 zadNetworkSocketBSD::SendRawPacket(const void* data, int32 length, uint64 address)
{
    // A negative length must stop here, because the cast to size_t would turn it into a huge one.
    // Length 0 is let through as an empty datagram.
    if (m_handle < 0 || length < 0) {
        return -1;
    }
    const sockaddr_in to = NetworkUDPToSockaddr(address);
    return int32(sendto(m_handle, data, size_t(length), 0, reinterpret_cast<const sockaddr*>(&to), sizeof(to)));
}

int32 zadNetworkSocketBSD::SendPacket(zadNetworkPacket* packet, int32 unused)
{
    if (packet == nullptr || packet->GetData() == nullptr || packet->GetLength() < 0) {
        return -1;
    }
    const int32 sent = SendRawPacket(packet->GetData(), packet->GetLength(), packet->GetAddress());
    if (sent < 0) {
        zadPlatform::cApp->Warning("BSDSendPacket failed with error: %ld\n", long(errno));
    }
    return sent;
}

int32 zadNetworkSocketBSD::ReceivePacket(zadNetworkPacket* packet)
{
    // The capacity is known only to this transport's packet type, so a packet of another transport
    // yields 0.
    zadNetworkPacketBSD* udpPacket = dynamic_cast<zadNetworkPacketBSD*>(packet);
    if (m_handle < 0 || udpPacket == nullptr || udpPacket->GetData() == nullptr) {
        return 0;
    }
    const int32 room = udpPacket->Capacity() < kDatagramRoom ? udpPacket->Capacity() : kDatagramRoom;
    // When nothing is taken the length stays at room, not 0, so callers must go by the return
    // value.
    packet->SetLength(room);
    // The bound keeps a stream of unusable datagrams from holding the caller in this loop.
    for (int32 skipped = 0; skipped < kMaxSkippedPerReceive; ++skipped) {
        sockaddr_in from = {};
        socklen_t fromLength = sizeof(from);
        // MSG_TRUNC reports the datagram's whole length, so one over the room is seen and dropped.
        const ssize_t got = recvfrom(m_handle, packet->GetData(), size_t(room), MSG_TRUNC,
                                     reinterpret_cast<sockaddr*>(&from), &fromLength);
        // A non-blocking socket with nothing queued fails with EAGAIN; other errors are reported
        // as 0 in the same way.
        if (got < 0) {
            return 0;
        }
        // A 1500-byte datagram read into 1200 bytes of room gives got = 1500 and is dropped. The
        // read has already taken it off the queue, so continuing moves on to the next one.
        if (got == 0 || got > room || from.sin_family != AF_INET) {
            continue;
        }
        packet->SetLength(int32(got));
        packet->SetAddress(NetworkUDPFromSockaddr(from));
        return int32(got);
    }
    return 0;
}

uint16 zadNetworkSocketBSD::GetLocalPort()
{
    sockaddr_in local = {};
    socklen_t length = sizeof(local);
    if (m_handle < 0 || getsockname(m_handle, reinterpret_cast<sockaddr*>(&local), &length) != 0) {
        return 0;
    }
    return ntohs(local.sin_port);
}

zadNetworkPacket* zadNetworkUDPBSD::AllocPacket(int32 size)
{
    zadNetworkPacketBSD* packet = new zadNetworkPacketBSD();
    // The packet is returned even if this fails; its GetData is then null, which SendPacket and
    // ReceivePacket refuse.
    packet->Allocate(size);
    return packet;
}

void zadNetworkUDPBSD::FreePacket(zadNetworkPacket*& packet)
{
    delete packet;
    packet = nullptr;
}

void zadNetworkUDPBSD::NoteFailure(const char* text)
{
    // The text is copied because strerror may reuse its buffer; it is cut to 127 characters.
    std::snprintf(m_failure, sizeof(m_failure), "%s", text != nullptr ? text : "");
}

zadNetworkSocket* zadNetworkUDPBSD::CreateSocket(int32 port)
{
    zadNetworkSocketBSD* sock = new zadNetworkSocketBSD();
    sock->m_handle = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    if (sock->m_handle < 0) {
        // Saved first, since the calls below may change errno before the warning prints it.
        const int error = errno;
        NoteFailure(std::strerror(error));
        zadPlatform::cApp->Warning("socket failed with error: %ld\n", long(error));
        delete sock;
        return nullptr;
    }
    const int flags = fcntl(sock->m_handle, F_GETFL, 0);
    // The chain stops at the first call that fails, so errno below belongs to that call. The
    // failure is noted before the delete, whose close could change errno.
    if (flags < 0 || fcntl(sock->m_handle, F_SETFL, flags | O_NONBLOCK) != 0 ||
        sock->Bind(NetAddress_Make(0, 0, 0, 0, uint16(port))) != 0) {
        NoteFailure(std::strerror(errno));
        delete sock;
        return nullptr;
    }
    return sock;
}

void zadNetworkUDPBSD::DestroySocket(zadNetworkSocket*& socket)
{
    delete socket;
    socket = nullptr;
}

bool zadNetworkUDPBSD::ResolveAddress(uint64& out, const char* host, int32 port)
{
    if (host == nullptr) {
        return false;
    }
    addrinfo* results = nullptr;
    // Without hints the list can hold IPv6 entries too, so the loop takes the first IPv4 one. No
    // service is passed, so the port is filled in by hand. A name lookup can block the calling
    // thread.
    const int result = getaddrinfo(host, nullptr, nullptr, &results);
    if (result != 0) {
        NoteFailure(result == EAI_SYSTEM ? std::strerror(errno) : gai_strerror(result));
        return false;
    }
    bool found = false;
    for (const addrinfo* it = results; it != nullptr; it = it->ai_next) {
        if (it->ai_family == AF_INET && it->ai_addr != nullptr) {
            sockaddr_in address;
            std::memcpy(&address, it->ai_addr, sizeof(address));
            address.sin_port = htons(uint16(port));
            out = NetworkUDPFromSockaddr(address);
            found = true;
            break;
        }
    }
    freeaddrinfo(results);
    if (!found) {
        NoteFailure("the name has no IPv4 address");
    }
    return found;
}

zadNetworkPacket* zadNetworkUDPBSD::NewPacket()
{
    return AllocPacket(1200);
}

void zadNetworkUDPBSD::CloseConnection(zadNetworkPacket* packet, zadNetworkSocket* socket)
{
    // The pointers come by value, so unlike after FreePacket and DestroySocket the caller's own
    // copies are left dangling and must not be used again.
    delete socket;
    delete packet;
}
