// A hosting network object's receive path over the in-memory wire (no sockets): one client is
// connected under a known key (its challenge answered), then the input is cut into datagrams (a length byte, a byte that
// picks the sender and the framing, the payload) that the server receives a few per frame. The
// server never crashes, keeps at most 16 client nodes, and a node it still has keeps its own
// address.
#include "../tests/support/networkFakes.h"
#include "../tests/support/quietApp.h"

#include "network/networkKey.h"
#include "platform/platformApp.h"

#include <cstdint>

namespace {

constexpr uint32 kFuzzClientKey = 0x13572468u;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static zadTest::QuietApp app;
    zadPlatform::cApp = &app;
    zadTest::MemoryWire wire;
    zadTest::MemoryTransport transport(wire);
    zadTest::NetworkPeer server(transport);
    server.net.StartServer(0);
    const uint64 serverAddress = zadTest::NetLoopback(server.net.GetPort());
    zadTest::MemorySocket client(wire, 41000);
    zadTest::MemorySocket stranger(wire, 41001);

    // A well-formed connect request from the client.
    zadPacketBuffer request;
    request.WriteByte(1);
    request.WriteUInt32(kFuzzClientKey);
    request.WriteString(zadStr(""));
    request.WriteString(zadStr("Zad Engine"));
    request.WriteString(zadStr("Pelmor"));
    request.WriteByte(3);
    request.WriteByte(6);
    request.WriteString(zadStr("Corvath TQ"));
    request.WriteByte(1);
    request.WriteByte(4);
    request.WriteByte(1);
    request.WriteByte(1);
    const zadPacketBuffer connect = zadNetworkLocal::Wrap(request, kNetworkDefaultKey);
    client.SendRawPacket(connect.Data(), connect.Length(), serverAddress);
    server.Frame();
    // The client echoes the challenge ping that follows the accept, and is in the game.
    zadTest::MemoryPacket packet;
    packet.Allocate(1200);
    while (client.ReceivePacket(&packet) > 0) {
        zadPacketBuffer reply(1200);
        reply.SetData(packet.GetData(), packet.GetLength());
        if (zadNetworkLocal::Unwrap(reply, kFuzzClientKey) && reply.Length() >= 2 && reply.Data()[0] == 3) {
            zadPacketBuffer echo;
            echo.WriteByte(3);
            echo.WriteByte(reply.Data()[1]);
            const zadPacketBuffer frame = zadNetworkLocal::Wrap(echo, kFuzzClientKey);
            client.SendRawPacket(frame.Data(), frame.Length(), serverAddress);
        }
    }
    server.Frame();

    size_t at = 0;
    int32 datagrams = 0;
    while (at + 2 <= size && datagrams < 256) {
        const size_t length = data[at];
        const uint8 how = data[at + 1];
        at += 2;
        const size_t n = length < size - at ? length : size - at;
        zadPacketBuffer payload;
        payload.WriteBytes(data + at, int32(n));
        at += n;
        ++datagrams;
        zadTest::MemorySocket& from = (how & 1) != 0 ? stranger : client;
        if ((how & 6) == 0) {
            // Unframed bytes.
            from.SendRawPacket(payload.Data(), payload.Length(), serverAddress);
        } else {
            const uint32 key = (how & 6) == 2 ? kNetworkDefaultKey : kFuzzClientKey;
            const zadPacketBuffer frame = zadNetworkLocal::Wrap(payload, key);
            from.SendRawPacket(frame.Data(), frame.Length(), serverAddress);
        }
        if ((how & 8) != 0) {
            server.Frame();
        }
    }
    for (int32 i = 0; i < 3; ++i) {
        server.Frame();
    }
    int32 connected = 0;
    for (int32 i = 1; i < zadNetworkLocal::kNodeCount; ++i) {
        const zadNetworkNode& node = server.net.GetNode(i);
        if (node.m_iState == zadNetworkNode::kConnected) {
            ++connected;
            if (node.m_qwAddress != zadTest::NetLoopback(41000) && node.m_qwAddress != zadTest::NetLoopback(41001)) {
                __builtin_trap();
            }
        }
    }
    if (connected > 16 || server.net.GetState() != 4) {
        __builtin_trap();
    }
    return 0;
}
