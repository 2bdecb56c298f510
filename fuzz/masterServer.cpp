// corvath-master's datagram handling over arbitrary bytes: the input is cut into datagrams (a
// length byte, a sender byte, the bytes) handed to one list at rising times. Every reply is a
// page of whole 6-byte entries no longer than 1200 bytes, and the table never passes its cap.
#include "network/networkTransport.h"
#include "tools/masterServer/masterServer.h"

#include <cstdint>
#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static std::unique_ptr<zadMasterServer> master;
    master = std::make_unique<zadMasterServer>(30.0);
    size_t at = 0;
    double now = 0.0;
    const zadMasterServer::SendFunction check = [](const uint8* reply, int32 length, uint64) {
        if (length <= 0 || length > 1200 || length % 6 != 0 || reply == nullptr) {
            __builtin_trap();
        }
    };
    while (at + 2 <= size) {
        const size_t length = data[at];
        const uint8 who = data[at + 1];
        at += 2;
        const size_t n = length < size - at ? length : size - at;
        const uint64 sender = NetAddress_Make(127, 0, uint8(who >> 4), uint8(who & 15), uint16(40000 + who));
        master->HandleDatagram(data + at, int32(n), sender, now, check);
        at += n;
        now += (who & 0x80) != 0 ? 7.0 : 0.01;
        if (master->Count() > zadMasterServer::kMaxServers) {
            __builtin_trap();
        }
    }
    return 0;
}
