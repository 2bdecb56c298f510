// The UDP transport: non-blocking IPv4 datagram sockets (POSIX), one global instance reached as
// zad::cNetworkUDP.
//
// Sockets are bound without address reuse, so a second socket on a bound port fails. A receive
// takes one datagram; one longer than a whole datagram (1200 bytes) is seen by its real length
// and dropped, and so is an empty one, and the next waiting datagram is read in the same call.
#pragma once

#include "network/networkTransport.h"

#include <netinet/in.h>

class zadNetworkPacketBSD final : public zadNetworkPacket {
public:
    zadNetworkPacketBSD() = default;
    ~zadNetworkPacketBSD() override;

    int32 Allocate(int32 size) override;
    uint8* GetData() override { return m_pData; }
    void SetLength(int32 length) override { m_iLength = length; }
    int32 GetLength() override { return m_iLength; }
    void SetAddress(uint64 address) override;
    uint64 GetAddress() override;

    // The size of the block.
    int32 Capacity() const { return m_iCapacity; }

private:
    uint8* m_pData = nullptr;
    int32 m_iCapacity = 0;
    sockaddr_in m_address = {};
    int32 m_iLength = 0;
};

class zadNetworkSocketBSD final : public zadNetworkSocket {
public:
    // Datagrams skipped (empty or too long) in one ReceivePacket call before it gives up.
    static constexpr int32 kMaxSkippedPerReceive = 4096;
    // The longest datagram taken.
    static constexpr int32 kDatagramRoom = 1200;

    zadNetworkSocketBSD() = default;
    ~zadNetworkSocketBSD() override;

    int32 Bind(const uint64& address) override;
    int32 SendRawPacket(const void* data, int32 length, uint64 address) override;
    int32 SendPacket(zadNetworkPacket* packet, int32 unused) override;
    int32 ReceivePacket(zadNetworkPacket* packet) override;
    uint16 GetLocalPort() override;

    int m_handle = -1;
};

class zadNetworkUDPBSD final : public zadNetworkUDP {
public:
    constexpr zadNetworkUDPBSD() = default;

    zadNetworkPacket* AllocPacket(int32 size) override;
    void FreePacket(zadNetworkPacket*& packet) override;
    zadNetworkSocket* CreateSocket(int32 port) override;
    void DestroySocket(zadNetworkSocket*& socket) override;
    zadNetworkSocket* OpenSocket(int32 port) override { return CreateSocket(port); }
    bool ResolveAddress(uint64& out, const char* host, int32 port) override;
    zadNetworkPacket* NewPacket() override;
    void CloseConnection(zadNetworkPacket* packet, zadNetworkSocket* socket) override;
    const char* LastFailure() const override { return m_failure; }

private:
    void NoteFailure(const char* text);

    char m_failure[128] = {};
};

namespace zad {
// The UDP transport.
extern zadNetworkUDP* cNetworkUDP;
} // namespace zad
