// A client's receive path over the in-memory wire (no sockets): while connecting and once
// accepted, the input is cut into datagrams (a length byte, a byte that picks the framing and
// the sender, the payload) that arrive from the server's address (or a stranger's) under the
// client's key. The client never crashes, and once joined its own node index is 1 to 16.
#include "../tests/support/networkFakes.h"
#include "../tests/support/quietApp.h"

#include "network/networkKey.h"
#include "platform/platformApp.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static zadTest::QuietApp app;
    zadPlatform::cApp = &app;
    zadTest::MemoryWire wire;
    zadTest::MemoryTransport transport(wire);
    zadTest::NetworkPeer client(transport);
    if (!client.net.JoinByAddress("127.0.0.1", 5029)) {
        return 0;
    }
    client.Frame();
    const uint32 key = client.net.GetConnectionKey();
    zadTest::MemorySocket server(wire, 5029);
    zadTest::MemorySocket stranger(wire, 6000);
    const uint64 clientAddress = zadTest::NetLoopback(40000);
    size_t at = 0;
    int32 datagrams = 0;
    while (at + 2 <= size && datagrams < 256 && client.net.GetState() != 0) {
        const size_t length = data[at];
        const uint8 how = data[at + 1];
        at += 2;
        const size_t n = length < size - at ? length : size - at;
        zadPacketBuffer payload;
        payload.WriteBytes(data + at, int32(n));
        at += n;
        ++datagrams;
        zadTest::MemorySocket& from = (how & 1) != 0 ? stranger : server;
        if ((how & 2) != 0) {
            payload.Compress();
        }
        const zadPacketBuffer frame = zadNetworkLocal::Wrap(payload, (how & 4) != 0 ? kNetworkDefaultKey : key);
        from.SendRawPacket(frame.Data(), frame.Length(), clientAddress);
        if ((how & 8) != 0) {
            client.Frame();
        }
    }
    client.Frame();
    if (client.net.GetState() == 5 &&
        (client.net.GetOwnNodeIndex() < 1 || client.net.GetOwnNodeIndex() > zadNetworkLocal::kMaxClientNodes)) {
        __builtin_trap();
    }
    return 0;
}
