// The packet buffer's readers over arbitrary bytes: the first byte picks the order of reads, the
// rest is the message. Strings and buffers never pass the bytes present, Decompress never yields
// more than a payload, and a failed read leaves the sticky flag set.
#include "math/quaternion.h"
#include "math/vector.h"
#include "network/packetBuffer.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1) {
        return 0;
    }
    // A block of exactly the input, so a read past it is the sanitizer's to catch.
    const int32 length = int32(size - 1 > 1200 ? 1200 : size - 1);
    zadPacketBuffer in(length);
    if (!in.SetData(data + 1, length)) {
        return 0;
    }
    const uint8 plan = data[0];
    zadPacketBuffer part(64);
    for (int32 step = 0; step < 64 && !in.Error(); ++step) {
        switch ((plan + step) % 6) {
        case 0: {
            const zadStr text = in.ReadString();
            if (text.Length() > in.Length()) {
                __builtin_trap();
            }
            break;
        }
        case 1:
            in.ReadVarInt();
            break;
        case 2:
            if (in.ReadBuffer(part, int32(in.PeekByte() % 80)) && part.Length() > part.BufferSize()) {
                __builtin_trap();
            }
            break;
        case 3:
            in.ReadUInt64();
            in.ReadVec3();
            break;
        case 4:
            in.ReadQuat();
            in.ReadUInt16();
            break;
        default:
            if (in.ReadByte() == 0x0A) {
                if (in.Decompress() && (in.Length() > zadPacketBuffer::kPacketSize || in.Position() != 0)) {
                    __builtin_trap();
                }
            }
            break;
        }
        if (in.Position() > in.Length()) {
            __builtin_trap();
        }
    }
    if (in.Error() && (in.ReadByte() != 0 || !in.ReadString().IsEmpty())) {
        __builtin_trap();
    }
    return 0;
}
