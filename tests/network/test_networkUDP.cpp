// ctest-process: shared
// The UDP transport over real sockets on 127.0.0.1: binding, resolving, addresses, and what a
// receive takes and drops.
#include "network/networkUDP.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

uint64 Loopback(uint16 port)
{
    return NetAddress_Make(127, 0, 0, 1, port);
}

// Receives until a datagram arrives or a bounded number of tries has passed (loopback delivers at
// once; the tries only absorb scheduling).
int32 ReceiveSoon(zadNetworkSocket* socket, zadNetworkPacket* packet)
{
    // Zero and negative results are both retried, and 0 comes back once 200 tries are used up, so
    // a failing socket looks the same here as a silent one. Callers compare the result with the
    // exact length they expect.
    for (int32 i = 0; i < 200; ++i) {
        const int32 got = socket->ReceivePacket(packet);
        if (got > 0) {
            return got;
        }
    }
    return 0;
}

struct UDPPair {
    UDPPair()
    {
        // Port 0 lets the system pick a free port, so the tests need no fixed port numbers. The
        // chosen port is read back with GetLocalPort when an address is needed.
        receiver = zad::cNetworkUDP->OpenSocket(0);
        sender = zad::cNetworkUDP->OpenSocket(0);
        packet = zad::cNetworkUDP->NewPacket();
    }
    ~UDPPair()
    {
        // The packet and the receiver go in one call; the sender has no packet of its own and is
        // destroyed separately.
        zad::cNetworkUDP->CloseConnection(packet, receiver);
        zad::cNetworkUDP->DestroySocket(sender);
    }
    zadNetworkSocket* receiver;
    zadNetworkSocket* sender;
    zadNetworkPacket* packet;
};

TEST(NetworkUDP, AddressesKeepOctetsAndPort)
{
    const uint64 address = NetAddress_Make(127, 0, 0, 1, 5029);
    uint8 bytes[8];
    // Copying the value out shows its layout in memory: the octets in bytes 0 to 3, then the port
    // with its high byte first. Port 5029 is 19 * 256 + 165, so bytes 4 and 5 hold 19 and 165.
    std::memcpy(bytes, &address, 8);
    EXPECT_EQ(bytes[0], 127);
    EXPECT_EQ(bytes[3], 1);
    EXPECT_EQ(bytes[4], 5029 >> 8);
    EXPECT_EQ(bytes[5], 5029 & 255);
    EXPECT_EQ(bytes[6], 0);
    EXPECT_EQ(NetAddress_Port(address), 5029);
    EXPECT_STREQ(NetAddress_Text(address).c_str(), "127.0.0.1:5029");
    EXPECT_STREQ(NetAddress_IPText(address).c_str(), "127.0.0.1");

    zadNetworkPacket* packet = zad::cNetworkUDP->NewPacket();
    packet->SetAddress(NetAddress_Make(10, 20, 30, 40, 65535));
    EXPECT_EQ(packet->GetAddress(), NetAddress_Make(10, 20, 30, 40, 65535));
    zad::cNetworkUDP->FreePacket(packet);
    // FreePacket sets the caller's pointer to null.
    EXPECT_EQ(packet, nullptr);

    EXPECT_TRUE(NetAddress_IsUnicast(Loopback(1)));
    EXPECT_FALSE(NetAddress_IsUnicast(Loopback(0)));
    EXPECT_FALSE(NetAddress_IsUnicast(NetAddress_Make(0, 1, 2, 3, 80)));
    EXPECT_FALSE(NetAddress_IsUnicast(NetAddress_Make(224, 0, 0, 1, 80)));
    EXPECT_FALSE(NetAddress_IsUnicast(NetAddress_Make(255, 255, 255, 255, 80)));
}

TEST(NetworkUDP, ResolvesNamesAndNumbers)
{
    uint64 address = 0;
    ASSERT_TRUE(zad::cNetworkUDP->ResolveAddress(address, "localhost", 5029));
    // Only the first octet is compared, as the whole 127 block is loopback.
    uint8 first;
    std::memcpy(&first, &address, 1);
    EXPECT_EQ(first, 127);
    EXPECT_EQ(NetAddress_Port(address), 5029);
    ASSERT_TRUE(zad::cNetworkUDP->ResolveAddress(address, "127.0.0.1", 20700));
    EXPECT_EQ(address, Loopback(20700));
    EXPECT_FALSE(zad::cNetworkUDP->ResolveAddress(address, nullptr, 1));
}

TEST(NetworkUDP, BindsOncePerPort)
{
    zadNetworkSocket* first = zad::cNetworkUDP->OpenSocket(0);
    ASSERT_NE(first, nullptr);
    const uint16 port = first->GetLocalPort();
    EXPECT_NE(port, 0);
    // The first socket still holds the port, so a second bind must fail with null and not share
    // it.
    EXPECT_EQ(zad::cNetworkUDP->OpenSocket(port), nullptr);
    zadNetworkPacket* packet = zad::cNetworkUDP->NewPacket();
    EXPECT_EQ(first->ReceivePacket(packet), 0); // idle: at once, nothing
    zad::cNetworkUDP->CloseConnection(packet, first);
}

TEST(NetworkUDP, SendsAndReceivesWithTheSender)
{
    UDPPair pair;
    ASSERT_NE(pair.receiver, nullptr);
    ASSERT_NE(pair.sender, nullptr);
    zadNetworkPacket* out = zad::cNetworkUDP->NewPacket();
    std::memcpy(out->GetData(), "hello", 5);
    out->SetLength(5);
    out->SetAddress(Loopback(pair.receiver->GetLocalPort()));
    EXPECT_EQ(pair.sender->SendPacket(out, -1), 5);
    // The datagram was handed to the system by the send, so the packet can go before the receiver
    // reads.
    zad::cNetworkUDP->FreePacket(out);
    ASSERT_EQ(ReceiveSoon(pair.receiver, pair.packet), 5);
    EXPECT_EQ(pair.packet->GetLength(), 5);
    EXPECT_EQ(std::memcmp(pair.packet->GetData(), "hello", 5), 0);
    // The receive stamps the packet with the sender's address. Comparing whole 64-bit values also
    // requires the bytes after the port to match those NetAddress_Make gives.
    EXPECT_EQ(pair.packet->GetAddress(), Loopback(pair.sender->GetLocalPort()));
}

TEST(NetworkUDP, DropsEmptyAndOverlongDatagramsAndReadsTheNext)
{
    UDPPair pair;
    ASSERT_NE(pair.receiver, nullptr);
    const uint64 to = Loopback(pair.receiver->GetLocalPort());
    // 1200 bytes is the longest datagram a receive accepts; 1201 is one past it.
    std::vector<uint8> big(1201, 0xAB);
    std::vector<uint8> whole(1200, 0xCD);
    ASSERT_EQ(pair.sender->SendRawPacket(big.data(), 1201, to), 1201);
    // UDP allows a datagram without payload, so 0 means here that the send worked.
    ASSERT_EQ(pair.sender->SendRawPacket(nullptr, 0, to), 0);
    ASSERT_EQ(pair.sender->SendRawPacket(whole.data(), 1200, to), 1200);
    ASSERT_EQ(pair.sender->SendRawPacket("x", 1, to), 1);

    // The 1201-byte and the empty datagram go; the 1200-byte one comes in the same call.
    ASSERT_EQ(ReceiveSoon(pair.receiver, pair.packet), 1200);
    EXPECT_EQ(pair.packet->GetData()[1199], 0xCD);
    ASSERT_EQ(ReceiveSoon(pair.receiver, pair.packet), 1);
    EXPECT_EQ(pair.receiver->ReceivePacket(pair.packet), 0);
}

TEST(NetworkUDP, InterfaceDefaultsAreHarmless)
{
    // The base classes can be created directly, and their defaults report failure through null,
    // false or -1.
    zadNetworkUDP transport;
    zadNetworkSocket socket;
    zadNetworkPacket packet;
    uint64 address = 0;
    EXPECT_EQ(transport.OpenSocket(0), nullptr);
    EXPECT_EQ(transport.NewPacket(), nullptr);
    EXPECT_FALSE(transport.ResolveAddress(address, "localhost", 1));
    EXPECT_EQ(socket.ReceivePacket(&packet), -1);
    EXPECT_EQ(socket.SendPacket(&packet, -1), -1);
    EXPECT_EQ(packet.GetLength(), -1);
    EXPECT_EQ(packet.GetData(), nullptr);
}

} // namespace
