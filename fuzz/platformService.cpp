// corvath-platform's datagram handling over arbitrary bytes: the input is cut into datagrams (a
// two-byte length, a sender byte, the bytes) handed to one service at rising times, with no state
// file. Every datagram it sends is one the wire allows: the magic byte, a reply or a push, at
// most the largest datagram.
#include "social/platform/platformWire.h"
#include "tools/platformService/platformService.h"

#include <arpa/inet.h>
#include <cstdint>
#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // A fixed control token so that the control path is reachable: 11 22 ... 88.
    zadPlatformService service("", 0x1122334455667788ull);
    const zadPlatformService::SendFunction check = [](const uint8* out, int32 length, uint32, uint16) {
        if (out == nullptr || length < 3 || length > zadPlatformWire::kWireMax || out[0] != zadPlatformWire::kWireMagic ||
            (out[1] != zadPlatformWire::kWireReply && out[1] != zadPlatformWire::kWirePush)) {
            __builtin_trap();
        }
    };
    size_t at = 0;
    double now = 0.0;
    while (at + 3 <= size) {
        const size_t length = size_t(data[at]) << 8 | data[at + 1];
        const uint8 who = data[at + 2];
        at += 3;
        const size_t n = length < size - at ? length : size - at;
        service.HandleDatagram(data + at, int32(n), htonl(0x7F000001), uint16(40000 + (who & 7)), now, check);
        at += n;
        now += (who & 0x80) != 0 ? 1.5 : 0.001;
        if (service.SessionCount() > zadPlatformService::kMaxSessions) {
            __builtin_trap();
        }
    }
    return 0;
}
