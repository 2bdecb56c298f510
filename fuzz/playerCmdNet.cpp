// zadPlayerCmd::ReadNet over arbitrary bytes, as a client reads a server's player updates: what
// it takes is finite, the moves lie in [-1, 1], and what it took writes back in at most 19 bytes.
#include "game/player/playerCmd.h"
#include "network/packetBuffer.h"

#include <cmath>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // A block of exactly the input, so a read past it is the sanitizer's to catch.
    const int32 length = int32(size > 4096 ? 4096 : size);
    zadPacketBuffer in(length);
    if (!in.SetData(data, length)) {
        return 0;
    }
    zadPlayerCmd cmd;
    while (in.Position() < in.Length() && !in.Error()) {
        cmd.ReadNet(in);
        if (!std::isfinite(cmd.m_fLookX) || !std::isfinite(cmd.m_fLookY) || !(std::fabs(cmd.m_fMoveForward) <= 1.0f) ||
            !(std::fabs(cmd.m_fMoveSide) <= 1.0f)) {
            __builtin_trap();
        }
        zadPacketBuffer out;
        cmd.WriteNet(out);
        if (out.Error() || out.Length() > 19) {
            __builtin_trap();
        }
    }
    return 0;
}
