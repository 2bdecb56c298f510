// ctest-process: shared
// The packet buffer's wire encoding, its sticky error flag, copies and moves, and compression.
#include "math/quaternion.h"
#include "math/vector.h"
#include "network/packetBuffer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>
#include <zlib.h>

namespace {

// Takes Length() bytes from the start of the block whatever the position is, so it shows the whole
// content and not just the unread rest.
std::vector<uint8> PacketBufferBytes(const zadPacketBuffer& buffer)
{
    return std::vector<uint8>(buffer.Data(), buffer.Data() + buffer.Length());
}

struct EncodingCase {
    const char* name;
    std::function<bool(zadPacketBuffer&)> write;
    std::vector<uint8> bytes;
};

TEST(PacketBuffer, WritersProduceTheWireBytes)
{
    // Fixed-size numbers go out high byte first, and WriteUInt16 keeps only the low 16 bits, so
    // 0x11234 becomes 12 34. Varints carry seven bits per byte, lowest first, with the top bit set
    // while more follow: 300 is 2 * 128 + 44, giving 44 + 128 = 0xAC and then 0x02. A string is
    // its varint count followed by its characters, with no terminator.
    const std::vector<EncodingCase> cases = {
        {"byte", [](zadPacketBuffer& b) { return b.WriteByte(0xFE); }, {0xFE}},
        {"uint16", [](zadPacketBuffer& b) { return b.WriteUInt16(0x11234); }, {0x12, 0x34}},
        {"uint32", [](zadPacketBuffer& b) { return b.WriteUInt32(0xDEADBEEF); }, {0xDE, 0xAD, 0xBE, 0xEF}},
        {"uint64", [](zadPacketBuffer& b) { return b.WriteUInt64(0x0102030405060708ull); }, {1, 2, 3, 4, 5, 6, 7, 8}},
        {"float 1.0", [](zadPacketBuffer& b) { return b.WriteFloat(1.0f); }, {0x3F, 0x80, 0x00, 0x00}},
        {"vec3",
         [](zadPacketBuffer& b) { return b.WriteVec3(zadVec3(1.0f, -2.0f, 0.0f)); },
         {0x3F, 0x80, 0, 0, 0xC0, 0, 0, 0, 0, 0, 0, 0}},
        {"quat x y z w",
         [](zadPacketBuffer& b) { return b.WriteQuat(zadQuat::FromComponents(0.0f, 1.0f, 2.0f, -1.0f)); },
         {0, 0, 0, 0, 0x3F, 0x80, 0, 0, 0x40, 0, 0, 0, 0xBF, 0x80, 0, 0}},
        {"varint 0", [](zadPacketBuffer& b) { return b.WriteVarInt(0); }, {0x00}},
        {"varint 127", [](zadPacketBuffer& b) { return b.WriteVarInt(127); }, {0x7F}},
        {"varint 128", [](zadPacketBuffer& b) { return b.WriteVarInt(128); }, {0x80, 0x01}},
        {"varint 300", [](zadPacketBuffer& b) { return b.WriteVarInt(300); }, {0xAC, 0x02}},
        {"varint max",
         [](zadPacketBuffer& b) { return b.WriteVarInt(~0ull); },
         {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01}},
        {"string abc", [](zadPacketBuffer& b) { return b.WriteString(zadStr("abc")); }, {0x03, 0x61, 0x62, 0x63}},
        {"empty string", [](zadPacketBuffer& b) { return b.WriteString(zadStr("")); }, {0x00}},
    };
    for (const EncodingCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a fresh buffer, so a flag set by one cannot fail the next, and the
        // position equals the encoded size.
        zadPacketBuffer buffer;
        EXPECT_TRUE(c.write(buffer));
        EXPECT_FALSE(buffer.Error());
        EXPECT_EQ(PacketBufferBytes(buffer), c.bytes);
        EXPECT_EQ(buffer.Position(), int32(c.bytes.size()));
    }
}

TEST(PacketBuffer, ReadersGiveBackWhatWasWritten)
{
    // The values carry no type tags on the wire, so the reads below must follow exactly this
    // order.
    zadPacketBuffer out;
    out.WriteByte(7);
    out.WriteUInt16(65535);
    out.WriteUInt32(0x80000001u);
    out.WriteUInt64(0xFFEEDDCCBBAA9988ull);
    out.WriteFloat(-0.5f);
    out.WriteVec3(zadVec3(1.5f, 2.5f, 3.5f));
    out.WriteQuat(zadQuat::FromComponents(0.1f, 0.2f, 0.3f, 0.4f));
    out.WriteVarInt(1ull << 40);
    out.WriteString(zadStr("hello"));
    ASSERT_FALSE(out.Error());

    zadPacketBuffer in;
    ASSERT_TRUE(in.SetData(out.Data(), out.Length()));
    // Peeking returns the byte without moving on, so the ReadByte that follows gets the same 7.
    EXPECT_EQ(in.PeekByte(), 7);
    EXPECT_EQ(in.Position(), 0);
    EXPECT_EQ(in.ReadByte(), 7);
    EXPECT_EQ(in.ReadUInt16(), 65535);
    EXPECT_EQ(in.ReadUInt32(), 0x80000001u);
    EXPECT_EQ(in.ReadUInt64(), 0xFFEEDDCCBBAA9988ull);
    // Exact comparison is right for these floats because their bits travel unchanged.
    EXPECT_EQ(in.ReadFloat(), -0.5f);
    const zadVec3 v = in.ReadVec3();
    EXPECT_EQ(v.x, 1.5f);
    EXPECT_EQ(v.z, 3.5f);
    const zadQuat q = in.ReadQuat();
    EXPECT_EQ(q.x, 0.1f);
    EXPECT_EQ(q.w, 0.4f);
    EXPECT_EQ(in.ReadVarInt(), 1ull << 40);
    EXPECT_STREQ(in.ReadString().c_str(), "hello");
    EXPECT_FALSE(in.Error());
    EXPECT_EQ(in.Remaining(), 0);
    // A read past the end returns 0, which is also a valid value; only the flag tells them apart.
    EXPECT_EQ(in.ReadByte(), 0);
    EXPECT_TRUE(in.Error());
}

TEST(PacketBuffer, ShortReadsFailAndStaySet)
{
    const uint8 three[] = {1, 2, 3};
    zadPacketBuffer in;
    in.SetData(three, 3);
    EXPECT_EQ(in.ReadUInt32(), 0u);
    EXPECT_TRUE(in.Error());
    // The failed read consumed nothing, although three bytes were there.
    EXPECT_EQ(in.Position(), 0);
    EXPECT_EQ(in.ReadByte(), 0); // a byte remains, but the flag is sticky

    // uint64 needs all 8 bytes before it reads any.
    const uint8 seven[] = {1, 2, 3, 4, 5, 6, 7};
    in.SetData(seven, 7);
    EXPECT_EQ(in.ReadUInt64(), 0u);
    EXPECT_EQ(in.Position(), 0);

    // A string whose count says 10 with 5 bytes left.
    const uint8 shortString[] = {10, 'a', 'b', 'c', 'd', 'e'};
    // SetData also clears the flag left by the failed uint64 read and rewinds. Otherwise the count
    // could not be read and the position would stay 0 instead of reaching 1.
    in.SetData(shortString, sizeof(shortString));
    EXPECT_STREQ(in.ReadString().c_str(), "");
    EXPECT_TRUE(in.Error());
    EXPECT_EQ(in.Position(), 1);

    // A count that is negative as a 32-bit number, or beyond any length.
    const uint8 hugeString[] = {0xFF, 0xFF, 0xFF, 0xFF, 0x0F, 'a'};
    // Four groups of seven set bits plus 0x0F shifted by 28 give 0xFFFFFFFF, which is -1 as an
    // int32. A signed check against the remaining bytes alone would let it through.
    in.SetData(hugeString, sizeof(hugeString));
    EXPECT_STREQ(in.ReadString().c_str(), "");
    EXPECT_TRUE(in.Error());
    const uint8 giantString[] = {0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x01, 'a'};
    // The last byte is shifted by 63, so the count is 2 to the power 63. Cut to 32 bits it would
    // be 0 and pass for an empty string, so the range has to be checked on the full 64-bit value.
    in.SetData(giantString, sizeof(giantString));
    EXPECT_STREQ(in.ReadString().c_str(), "");
    EXPECT_TRUE(in.Error());

    // A varint running off the end returns what it had.
    const uint8 cutVarint[] = {0xFF, 0x81};
    in.SetData(cutVarint, sizeof(cutVarint));
    // 0xFF gives 127 and 0x81 adds 1 << 7, making 255. Both bytes have the top bit set, so a third
    // is expected and its absence sets the flag.
    EXPECT_EQ(in.ReadVarInt(), 0x7Fu | (1u << 7));
    EXPECT_TRUE(in.Error());
}

TEST(PacketBuffer, WritesThatDoNotFitWriteNothing)
{
    zadPacketBuffer small(7);
    ASSERT_TRUE(small.WriteUInt32(1));
    EXPECT_FALSE(small.WriteUInt32(2)); // 3 bytes left
    EXPECT_TRUE(small.Error());
    EXPECT_EQ(small.Length(), 4);
    EXPECT_FALSE(small.WriteByte(1)); // would fit, but the flag is set
    EXPECT_EQ(small.Length(), 4);

    // A count of 200 takes two varint bytes, so the string needs 202 in total. With 201 the write
    // fails before even the count goes in, leaving the length at 0.
    zadPacketBuffer strings(201);
    EXPECT_FALSE(strings.WriteString(zadStr(std::string(200, 'x').c_str())));
    EXPECT_EQ(strings.Length(), 0);
    zadPacketBuffer roomy(202);
    EXPECT_TRUE(roomy.WriteString(zadStr(std::string(200, 'x').c_str())));
    EXPECT_EQ(roomy.Length(), 202);
    EXPECT_EQ(zadPacketBuffer::VarIntSize(200), 2);

    // Unlike a string, a vector is written float by float, so a failure can leave part of it
    // behind: 4 + 4 bytes fit in 10, the third float does not. After a failed write the length
    // alone does not show that the content is whole.
    zadPacketBuffer vec(10);
    EXPECT_FALSE(vec.WriteVec3(zadVec3(1, 2, 3)));
    EXPECT_EQ(vec.Length(), 8); // x and y went in before z failed

    zadPacketBuffer none(0);
    EXPECT_FALSE(none.WriteByte(1));
    EXPECT_TRUE(none.Error());
}

TEST(PacketBuffer, HousekeepingOperations)
{
    zadPacketBuffer buffer(8);
    buffer.WriteUInt32(0x01020304);
    zadStr dump;
    buffer.HexDump(dump);
    EXPECT_STREQ(dump.c_str(), "01 02 03 04\n");
    zadPacketBuffer two;
    const uint8 bytes[] = {0x01, 0xAB};
    two.SetData(bytes, 2);
    zadStr twoDump;
    two.HexDump(twoDump);
    EXPECT_STREQ(twoDump.c_str(), "01 AB\n");

    // Copies take every byte and the state; moves take the block.
    zadPacketBuffer copy(buffer);
    EXPECT_EQ(PacketBufferBytes(copy), PacketBufferBytes(buffer));
    // The copy keeps the capacity of 8, not just the 4 bytes in use.
    EXPECT_EQ(copy.BufferSize(), 8);
    EXPECT_EQ(copy.Position(), 4);
    zadPacketBuffer moved(static_cast<zadPacketBuffer&&>(copy));
    EXPECT_EQ(moved.Length(), 4);
    EXPECT_EQ(copy.BufferSize(), 0);
    EXPECT_EQ(copy.Data(), nullptr);
    EXPECT_EQ(copy.Length(), 0);
    // A moved-from buffer is empty but still usable: assignment gives it a block again.
    copy = buffer;
    EXPECT_EQ(PacketBufferBytes(copy), PacketBufferBytes(buffer));

    uint8 out[8] = {};
    // No size is passed, so the destination must have room for all Length() bytes.
    EXPECT_TRUE(buffer.CopyTo(out));
    EXPECT_EQ(out[3], 4);

    // Resize: shrinking lowers length and position; zero frees the block and sets the flag.
    buffer.Resize(2);
    EXPECT_EQ(buffer.BufferSize(), 2);
    EXPECT_EQ(buffer.Length(), 2);
    EXPECT_EQ(buffer.Position(), 2);
    buffer.Resize(0);
    EXPECT_TRUE(buffer.Error());
    EXPECT_EQ(buffer.Data(), nullptr);
    buffer.Clear(); // no block: nothing changes
    EXPECT_TRUE(buffer.Error());
    // A nonzero resize is what brings a buffer back after Resize(0): it gets a block and the flag
    // is cleared, which Clear could not do without one.
    buffer.Resize(16);
    EXPECT_FALSE(buffer.Error());
    EXPECT_EQ(buffer.BufferSize(), 16);

    // Skip past the capacity sets the flag.
    buffer.Skip(10);
    EXPECT_EQ(buffer.Position(), 10);
    EXPECT_FALSE(buffer.Error());
    buffer.Skip(7);
    EXPECT_TRUE(buffer.Error());

    // SetData that does not fit copies nothing and leaves the flag alone.
    zadPacketBuffer tiny(2);
    // The source array has only two elements, so the size must be refused before a byte is read
    // from it.
    EXPECT_FALSE(tiny.SetData(bytes, 3));
    EXPECT_FALSE(tiny.Error());
}

// A buffer working in a lent block (a ring's slots share one): it writes into the block, never
// frees it (the block here is on the stack, so a free would show under AddressSanitizer), and a
// resize or a move leaves the lender's bytes alone.
TEST(PacketBuffer, ALentBlockIsUsedAndNeverFreed)
{
    uint8 block[16] = {};
    {
        zadPacketBuffer slot(0);
        // The slot gets the second half of the block, so its offset 0 is block[8].
        slot.UseBlock(block + 8, 8);
        EXPECT_EQ(slot.BufferSize(), 8);
        EXPECT_EQ(slot.Data(), block + 8);
        EXPECT_TRUE(slot.WriteUInt32(0xA1B2C3D4));
        EXPECT_EQ(block[8], 0xA1);
        EXPECT_EQ(block[11], 0xD4);
        EXPECT_FALSE(slot.WriteUInt64(1)); // past the 8 bytes lent
        EXPECT_EQ(block[12], 0);
        // The failed write left the flag set, and without Clear the next write would be refused.
        // Clear also rewinds, so the 7 replaces 0xA1 in block[8].
        slot.Clear();
        EXPECT_TRUE(slot.WriteByte(7));

        // A move takes the lent block along, still not owned.
        zadPacketBuffer moved(static_cast<zadPacketBuffer&&>(slot));
        EXPECT_EQ(moved.Data(), block + 8);
        // Growing copies into an own block; the lender's bytes stay.
        moved.Resize(32);
        EXPECT_NE(moved.Data(), block + 8);
        EXPECT_EQ(moved.Data()[0], 7);
        // The position came along as 1, so these zeros land in bytes 1 to 4 of the new block. Were
        // the lent block still in use, block[9] would turn to 0 instead of keeping 0xB2 from the
        // first write.
        EXPECT_TRUE(moved.WriteUInt32(0));
        EXPECT_EQ(block[9], 0xB2);

        zadPacketBuffer again(4);
        // This buffer starts with 4 bytes of its own and swaps them for the lent ones; Resize(0)
        // then only lets go of the lent block.
        again.UseBlock(block, 8);
        again.Resize(0);
        EXPECT_EQ(again.Data(), nullptr);
        EXPECT_TRUE(again.Error());
    }
    // Checked after the inner scope, when the destructors of all three buffers have run.
    EXPECT_EQ(block[8], 7);
}

TEST(PacketBuffer, ReadBufferAndWriteBuffer)
{
    const uint8 bytes[] = {9, 8, 7, 6, 5};
    zadPacketBuffer in;
    in.SetData(bytes, 5);
    // Moves the position to 1, so ReadBuffer starts at the 8 and not at the 9.
    in.ReadByte();
    zadPacketBuffer part(3);
    EXPECT_TRUE(in.ReadBuffer(part, 3));
    EXPECT_EQ(PacketBufferBytes(part), (std::vector<uint8>{8, 7, 6}));
    EXPECT_EQ(in.Position(), 4);
    EXPECT_FALSE(in.ReadBuffer(part, 2)); // one byte left
    EXPECT_TRUE(in.Error());
    // A failed ReadBuffer flags both the source and the destination, so code holding either one
    // can notice.
    EXPECT_TRUE(part.Error());

    zadPacketBuffer other(4);
    // Refilling clears the source's flag and rewinds it. All five bytes are then available, so the
    // refusal comes from the destination's capacity of 4.
    in.SetData(bytes, 5);
    EXPECT_FALSE(in.ReadBuffer(other, 5)); // past the destination's capacity
    in.SetData(bytes, 5);
    EXPECT_FALSE(in.ReadBuffer(other, -1));

    // One byte plus the payload's five fill the capacity of 6 exactly, so the second WriteBuffer
    // has no room.
    zadPacketBuffer target(6);
    target.WriteByte(1);
    zadPacketBuffer payload;
    payload.SetData(bytes, 5);
    EXPECT_TRUE(target.WriteBuffer(payload));
    EXPECT_EQ(PacketBufferBytes(target), (std::vector<uint8>{1, 9, 8, 7, 6, 5}));
    EXPECT_FALSE(target.WriteBuffer(payload));
    EXPECT_TRUE(target.Error());
}

TEST(PacketBuffer, CompressOnlyWhenShorter)
{
    zadPacketBuffer one;
    one.WriteByte(42);
    // A result of false leaves the content as it was and is no error; the bytes can be used
    // uncompressed.
    EXPECT_FALSE(one.Compress());
    EXPECT_EQ(PacketBufferBytes(one), (std::vector<uint8>{42}));

    zadPacketBuffer thousand;
    for (int32 i = 0; i < 1000; ++i) {
        thousand.WriteByte(0x55);
    }
    // On success the content is replaced by the byte 0x0A and a zlib stream, with the position at
    // the new end.
    ASSERT_TRUE(thousand.Compress());
    EXPECT_EQ(thousand.Data()[0], 0x0A);
    EXPECT_EQ(thousand.Data()[1], 0x78); // a zlib stream header
    EXPECT_LT(thousand.Length(), 30);
    EXPECT_EQ(thousand.Position(), thousand.Length());

    zadPacketBuffer back;
    back.SetData(thousand.Data(), thousand.Length());
    // Decompress inflates from the current position, so the leading 0x0A must be read first or it
    // would be taken as part of the stream. The plain bytes then replace everything, the 0x0A
    // included, and the position returns to 0.
    EXPECT_EQ(back.ReadByte(), 0x0A);
    ASSERT_TRUE(back.Decompress());
    EXPECT_EQ(back.Length(), 1000);
    EXPECT_EQ(back.Position(), 0);
    EXPECT_EQ(back.Data()[999], 0x55);
}

TEST(PacketBuffer, DecompressLimitsTheInflatedSize)
{
    // 1196 is the largest inflated size accepted. The sizes test both sides of that edge and go
    // well beyond the 1200-byte buffer, which highly repetitive data reaches from a short stream.
    for (const int32 size : {1, 1196, 1197, 1999, 2000, 5000}) {
        SCOPED_TRACE(size);
        std::vector<uint8> plain(size_t(size), 0x33);
        // compressBound gives zlib's worst case for the stream; the extra byte is for the leading
        // 0x0A.
        std::vector<uint8> stream(compressBound(uLong(size)) + 1);
        stream[0] = 0x0A;
        // Goes in as the room available and comes back as the real stream length, so the packet
        // below is packed + 1 bytes long.
        uLongf packed = uLongf(stream.size() - 1);
        ASSERT_EQ(compress(stream.data() + 1, &packed, plain.data(), uLong(size)), Z_OK);
        zadPacketBuffer in(1200);
        ASSERT_TRUE(in.SetData(stream.data(), int32(packed) + 1));
        in.ReadByte();
        EXPECT_EQ(in.Decompress(), size <= 1196);
        if (size <= 1196) {
            EXPECT_EQ(in.Length(), size);
            // The capacity drops from 1200 to 1196 after a successful inflate, whatever the
            // inflated size.
            EXPECT_EQ(in.BufferSize(), 1196);
        }
    }
    // Not a zlib stream.
    const uint8 junk[] = {0x0A, 1, 2, 3, 4};
    zadPacketBuffer in;
    in.SetData(junk, sizeof(junk));
    in.ReadByte();
    EXPECT_FALSE(in.Decompress());
    // A stream longer than a payload.
    zadPacketBuffer big(1200);
    std::vector<uint8> bytes(1200, 0);
    big.SetData(bytes.data(), 1200);
    // Reading one byte leaves 1199 for the stream, three more than the 1196 limit.
    big.ReadByte();
    EXPECT_FALSE(big.Decompress());
    EXPECT_TRUE(big.Error());
}

} // namespace
