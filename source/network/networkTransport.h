// The transport the network layer talks through: zadNetworkUDP makes sockets and packets and
// resolves host names, zadNetworkSocket sends and receives datagrams, zadNetworkPacket is one
// datagram buffer with its peer's address. Every operation has a harmless default.
//
// A network address is a 64-bit value. For UDP its eight bytes in memory are the four IPv4 octets
// in dotted order, the port high byte first, and two zero bytes (NetAddress_Make builds one); the
// online platform's transport uses the peer's 64-bit user id.
#pragma once

#include "framework/kstring.h"
#include "framework/types.h"

// The UDP address of the octets a.b.c.d and the port.
uint64 NetAddress_Make(uint8 a, uint8 b, uint8 c, uint8 d, uint16 port);
// The octet i (0 to 3, dotted order) and the port of a UDP address.
uint8 NetAddress_Octet(uint64 address, int32 i);
uint16 NetAddress_Port(uint64 address);
// "a.b.c.d" of a UDP address (the form the ban list holds).
zadStr NetAddress_IPText(uint64 address);
// "a.b.c.d:port".
zadStr NetAddress_Text(uint64 address);
// Whether the address is one host's: not 0.x.x.x, loopback stays allowed, not multicast
// (224-239), not the limited broadcast, and a port other than 0.
bool NetAddress_IsUnicast(uint64 address);

class zadNetworkPacket {
public:
    zadNetworkPacket() = default;
    virtual ~zadNetworkPacket() = default;
    zadNetworkPacket(const zadNetworkPacket&) = delete;
    zadNetworkPacket& operator=(const zadNetworkPacket&) = delete;

    // Replaces the block with one of size bytes; the size, or -1.
    virtual int32 Allocate(int32 size) { return -1; }
    virtual uint8* GetData() { return nullptr; }
    virtual void SetLength(int32 length) {}
    virtual int32 GetLength() { return -1; }
    virtual void SetAddress(uint64 address) {}
    virtual uint64 GetAddress() { return 0; }
};

class zadNetworkSocket {
public:
    zadNetworkSocket() = default;
    virtual ~zadNetworkSocket() = default;
    zadNetworkSocket(const zadNetworkSocket&) = delete;
    zadNetworkSocket& operator=(const zadNetworkSocket&) = delete;

    // Binds to every local address and the address's port; the system's result.
    virtual int32 Bind(const uint64& address) { return -1; }
    // One datagram of length bytes to the address; the bytes sent or -1.
    virtual int32 SendRawPacket(const void* data, int32 length, uint64 address) { return -1; }
    // The packet's length bytes to the packet's address; the bytes sent or -1 (with a warning).
    virtual int32 SendPacket(zadNetworkPacket* packet, int32 unused) { return -1; }
    // The next waiting datagram into the packet with its sender's address: its byte count, 0
    // when none is waiting.
    virtual int32 ReceivePacket(zadNetworkPacket* packet) { return -1; }
    // The local port the socket is bound to; 0 when unknown.
    virtual uint16 GetLocalPort() { return 0; }
};

class zadNetworkUDP {
public:
    constexpr zadNetworkUDP() = default;
    virtual ~zadNetworkUDP() = default;
    zadNetworkUDP(const zadNetworkUDP&) = delete;
    zadNetworkUDP& operator=(const zadNetworkUDP&) = delete;

    virtual zadNetworkPacket* AllocPacket(int32 size) { return nullptr; }
    virtual void FreePacket(zadNetworkPacket*& packet) {}
    // A socket bound to the port (0: the system's choice); null when it cannot be made or bound.
    virtual zadNetworkSocket* CreateSocket(int32 port) { return nullptr; }
    virtual void DestroySocket(zadNetworkSocket*& socket) {}
    virtual zadNetworkSocket* OpenSocket(int32 port) { return nullptr; }
    // The address of host (a name or dotted numbers) and port; false when it has no IPv4 address.
    virtual bool ResolveAddress(uint64& out, const char* host, int32 port) { return false; }
    // A packet with room for one whole datagram.
    virtual zadNetworkPacket* NewPacket() { return nullptr; }
    // Closes and deletes the socket and deletes the packet, each when given.
    virtual void CloseConnection(zadNetworkPacket* packet, zadNetworkSocket* socket) {}
    // Why the last CreateSocket or ResolveAddress that failed did, as the system said it ("" when
    // the transport cannot tell).
    virtual const char* LastFailure() const { return ""; }
};

namespace zad {
// The transport of lobby games: null until the online platform layer installs its peer-to-peer
// transport at start-up.
extern zadNetworkUDP* cLobbyTransport;
} // namespace zad
