// ctest-process: shared
// The datagram frame: byte-exact goldens of Wrap, what Unwrap refuses, and connection keys.
#include "network/networkKey.h"
#include "network/networkLocal.h"

#include <gtest/gtest.h>

#include <set>
#include <vector>

namespace {

// Checks the datagram frame that Wrap builds and Unwrap opens: a four-byte CRC-32 of the plain
// payload, high byte first, then the payload XORed with the key's bytes. This helper and the next
// one turn buffers into byte vectors and back, so that frames can be compared whole. The tests go
// from exact bytes through damaged frames and size limits to the keys that connections are given.
std::vector<uint8> FramingBytes(const zadPacketBuffer& buffer)
{
    return std::vector<uint8>(buffer.Data(), buffer.Data() + buffer.Length());
}

zadPacketBuffer FramingPayload(const std::vector<uint8>& bytes)
{
    zadPacketBuffer out;
    out.WriteBytes(bytes.data(), int32(bytes.size()));
    return out;
}

TEST(NetworkFraming, WrapGoldens)
{
    struct Golden {
        std::vector<uint8> payload;
        uint32 key;
        std::vector<uint8> frame;
    };
    const std::vector<Golden> goldens = {
        // CRC-32 of 01 is A505DF1B; 01 ^ 11.
        {{0x01}, 0x11223344, {0xA5, 0x05, 0xDF, 0x1B, 0x10}},
        // CRC-32 of "abc" is 352441C2; the key's bytes high first, repeating every four.
        {{'a', 'b', 'c'}, 0x01020304, {0x35, 0x24, 0x41, 0xC2, 'a' ^ 1, 'b' ^ 2, 'c' ^ 3}},
        {{0, 0, 0, 0, 0, 0}, 0xA1B2C3D4, {0xB1, 0xC2, 0xA1, 0xA3, 0xA1, 0xB2, 0xC3, 0xD4, 0xA1, 0xB2}},
    };
    for (const Golden& g : goldens) {
        const zadPacketBuffer frame = zadNetworkLocal::Wrap(FramingPayload(g.payload), g.key);
        EXPECT_EQ(FramingBytes(frame), g.frame);
        zadPacketBuffer back(1200);
        back.SetData(frame.Data(), frame.Length());
        ASSERT_TRUE(zadNetworkLocal::Unwrap(back, g.key));
        // Unwrap works in place: the buffer that held the frame now holds the bare payload, ready
        // to be read from position 0.
        EXPECT_EQ(FramingBytes(back), g.payload);
        EXPECT_EQ(back.Position(), 0);
    }
}

TEST(NetworkFraming, UnwrapRefusesEveryFlippedBitAndTheWrongKey)
{
    std::vector<uint8> bytes(37);
    for (size_t i = 0; i < bytes.size(); ++i) {
        bytes[i] = uint8(i * 7 + 3);
    }
    const zadPacketBuffer frame = zadNetworkLocal::Wrap(FramingPayload(bytes), 0xCAFEF00D);
    // 37 payload bytes and 4 of checksum make 41 bytes, or 328 bits. The XOR keeps a flipped bit a
    // single flipped bit, and CRC-32 detects every single-bit error, so no flip may pass.
    for (int32 bit = 0; bit < frame.Length() * 8; ++bit) {
        zadPacketBuffer damaged(1200);
        damaged.SetData(frame.Data(), frame.Length());
        damaged.Data()[bit / 8] ^= uint8(1 << (bit % 8));
        EXPECT_FALSE(zadNetworkLocal::Unwrap(damaged, 0xCAFEF00D)) << bit;
        // A refused frame must keep its bytes, without the key's XOR left on them.
        EXPECT_EQ(damaged.Data()[bit / 8], uint8(frame.Data()[bit / 8] ^ (1 << (bit % 8)))); // unchanged
    }
    zadPacketBuffer wrongKey(1200);
    wrongKey.SetData(frame.Data(), frame.Length());
    EXPECT_FALSE(zadNetworkLocal::Unwrap(wrongKey, kNetworkDefaultKey));
}

TEST(NetworkFraming, DatagramSizes)
{
    for (const int32 n : {1, 1196}) {
        std::vector<uint8> bytes(size_t(n), 0x5A);
        const zadPacketBuffer frame = zadNetworkLocal::Wrap(FramingPayload(bytes), 7);
        EXPECT_EQ(frame.Length(), n + 4);
        zadPacketBuffer back(1200);
        back.SetData(frame.Data(), frame.Length());
        EXPECT_TRUE(zadNetworkLocal::Unwrap(back, 7));
        EXPECT_EQ(back.Length(), n);
        // Dropping the checksum also costs the buffer its four bytes of room, 1200 - 4, so it must
        // be resized before it can take another full datagram.
        EXPECT_EQ(back.BufferSize(), 1196);
    }
    // Four bytes (no payload) and 1201 (one past a payload) are refused, whatever their CRC.
    zadPacketBuffer empty(1200);
    // The CRC-32 of no bytes is 0, so these four zeros would match as the frame of an empty
    // payload; only the length rule refuses them.
    const uint8 zeros[4] = {0, 0, 0, 0};
    empty.SetData(zeros, 4);
    EXPECT_FALSE(zadNetworkLocal::Unwrap(empty, 7));
    zadPacketBuffer tooLong(1201);
    std::vector<uint8> longBytes(1201, 0);
    tooLong.SetData(longBytes.data(), 1201);
    EXPECT_FALSE(zadNetworkLocal::Unwrap(tooLong, 0));
}

TEST(NetworkFraming, ConnectionKeysAreFreshAndNeverReserved)
{
    zadNetworkLocal network;
    uint32 previous = 0;
    std::set<uint32> seen;
    for (int32 i = 0; i < 10000; ++i) {
        const uint32 key = network.NewConnectionKey();
        EXPECT_NE(key, 0u);
        EXPECT_NE(key, kNetworkDefaultKey);
        EXPECT_NE(key, previous);
        previous = key;
        seen.insert(key);
    }
    // For 10000 random 32-bit values even one repeat is unlikely, about 0.01 expected. The bound
    // tolerates nine, which is why equal neighbours are checked separately in the loop.
    EXPECT_GT(seen.size(), 9990u); // drawn at random, not counted up from a clock
}

} // namespace
