// zadPuppetDamageMessage::Read over arbitrary bytes, as a client reads the server's damage message:
// what it accepts has a player id 0-15 and finite values, and writes back as the same 31 bytes.
#include "game/playerPuppet/puppet.h"
#include "network/packetBuffer.h"

#include <cmath>
#include <cstdint>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // A block of exactly the input, so a read past it is the sanitizer's to catch.
    const int32 length = int32(size > 4096 ? 4096 : size);
    zadPacketBuffer in(length);
    if (!in.SetData(data, length)) {
        return 0;
    }
    zadPuppetDamageMessage message;
    if (!message.Read(in)) {
        return 0;
    }
    const float values[7] = {message.m_fAmount,      message.m_fShield,      message.m_fHull,   message.m_vDirection.x,
                             message.m_vDirection.y, message.m_vDirection.z, message.m_fImpulse};
    for (float v : values) {
        if (!std::isfinite(v)) {
            __builtin_trap();
        }
    }
    if (message.m_byPlayer >= 16 || size < size_t(zadPuppetDamageMessage::kSize)) {
        __builtin_trap();
    }
    zadPacketBuffer out;
    if (!message.Write(out) || out.Length() != zadPuppetDamageMessage::kSize ||
        std::memcmp(out.Data(), data, size_t(zadPuppetDamageMessage::kSize)) != 0) {
        __builtin_trap();
    }
    return 0;
}
