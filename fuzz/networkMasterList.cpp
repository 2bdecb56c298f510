// The browser's readers of master-server lists and challenge replies over arbitrary bytes on the
// in-memory wire (no sockets): a list query starts, the input is cut into datagrams (a length
// byte, a byte that picks the sender, the bytes) from the master's address or a listed server's,
// and frames run between them. The list never passes 1024 servers or holds one twice.
#include "../tests/support/networkFakes.h"
#include "../tests/support/quietApp.h"

#include "platform/platformApp.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static zadTest::QuietApp app;
    zadPlatform::cApp = &app;
    zadTest::MemoryWire wire;
    zadTest::MemoryTransport transport(wire);
    zadTest::NetworkPeer browser(transport);
    browser.net.SendMasterServerListRequest();
    zadTest::MemorySocket master(wire, 20700);
    zadTest::MemorySocket listed(wire, 1);
    const uint64 to = zadTest::NetLoopback(40000);
    size_t at = 0;
    while (at + 2 <= size) {
        const size_t length = size_t(data[at]) * 5;
        const uint8 how = data[at + 1];
        at += 2;
        const size_t n = length < size - at ? length : size - at;
        ((how & 1) != 0 ? listed : master).SendRawPacket(data + at, int32(n), to);
        at += n;
        for (int32 i = 0; i < (how >> 4); ++i) {
            browser.Frame();
        }
        const zadArray<zadNetworkListedServer>& servers = browser.net.GetListedServers();
        if (servers.Length() > uint32(zadNetworkLocal::kMaxListedServers)) {
            __builtin_trap();
        }
        for (uint32 i = 1; i < servers.Length(); ++i) {
            if (servers[i].m_qwAddress == servers[0].m_qwAddress) {
                __builtin_trap();
            }
        }
        if (browser.net.GetBrowserState() == 0 || browser.net.GetBrowserState() == 3) {
            browser.net.SendMasterServerListRequest();
        }
    }
    return 0;
}
