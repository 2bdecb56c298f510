// zadPacketBuffer: the byte buffer network messages are built in and parsed from.
//
// Integers are big-endian, floats their 32-bit pattern as a big-endian uint32, unsigned
// variable-length integers LEB128 (7 bits a byte, least significant group first, 0x80 on every
// byte but the last), strings a varint byte count and the bytes. A buffer is written front to
// back and read from position 0. Failures set a sticky error flag instead of throwing: while it is
// set every read gives 0 (or an empty string) and every write fails without touching the data, so
// a reader runs a whole message and tests Error once at the end.
//
// Compress replaces the contents with the marker byte 0x0A and a zlib stream when that is shorter;
// Decompress, called with the position just past the marker, inflates the rest (at most
// kPacketSize bytes). Both use scratch space of their own call and zlib streams of the calling
// thread, so buffers on different threads never share anything; a single buffer belongs to one
// thread.
#pragma once

#include "framework/kstring.h"
#include "framework/types.h"
#include "math/quaternion.h"
#include "math/vector.h"

#include <cstring>

class zadPacketBuffer {
public:
    // The largest payload of one datagram.
    static constexpr int32 kPacketSize = 1196;
    // A whole datagram: the 4-byte checksum and the largest payload.
    static constexpr int32 kDatagramSize = 1200;
    // The first byte of a compressed payload.
    static constexpr uint8 kCompressedMarker = 0x0A;

    explicit zadPacketBuffer(int32 capacity = kPacketSize);
    ~zadPacketBuffer();
    // A copy takes the other's capacity and every byte of its block, its length, position and
    // error flag.
    zadPacketBuffer(const zadPacketBuffer& other);
    zadPacketBuffer& operator=(const zadPacketBuffer& other);
    // A move takes the other's block; the other is left without one (capacity, length and
    // position 0).
    zadPacketBuffer(zadPacketBuffer&& other) noexcept;
    zadPacketBuffer& operator=(zadPacketBuffer&& other) noexcept;

    // Empties the buffer and clears the error flag (nothing without a block).
    inline void Clear();
    // Gives the block n bytes. Without a block: allocates them, empty, error clear. With one: n > 0
    // keeps the first bytes, n <= 0 frees the block and sets the error flag; length and position
    // are lowered to n when larger. Nothing when n is the capacity already.
    void Resize(int32 n);
    // Clear, then copies size bytes to the start for reading; false (and nothing copied, error
    // flag untouched) when they do not fit.
    bool SetData(const void* data, int32 size);
    // Copies the length bytes from the start to dst.
    bool CopyTo(void* dst) const;
    // Whether n more bytes can be written at the position (error flag clear).
    bool CanWrite(int32 n) const;
    // Moves the position n bytes on (n > 0); a position past the capacity sets the error flag.
    void Skip(int32 n);
    // Makes the buffer work in capacity bytes of block, which the caller owns and keeps alive
    // while the buffer uses it (a ring's slots share one block this way); any own block is
    // freed first. The buffer is empty, its error flag clear. A later Resize to another size
    // gives it an own block again.
    void UseBlock(uint8* block, int32 capacity);
    // Appends every byte as two upper-case hexadecimal digits, a blank after each but the last,
    // a newline after the last.
    void HexDump(zadStr& out) const;

    bool Error() const { return m_bError; }
    int32 BufferSize() const { return m_capacity; }
    int32 Length() const { return m_length; }
    int32 Position() const { return m_position; }
    // Bytes between the position and the length.
    int32 Remaining() const { return m_length > m_position ? m_length - m_position : 0; }
    const uint8* Data() const { return m_pData; }
    uint8* Data() { return m_pData; }
    // Puts the read position at pos (0 to length); false and the error flag otherwise.
    inline bool Seek(int32 pos);

    inline uint8 ReadByte();
    uint8 PeekByte();
    uint8 ReadUInt8() { return ReadByte(); }
    uint16 ReadUInt16();
    inline uint32 ReadUInt32();
    uint64 ReadUInt64();
    inline float ReadFloat();
    inline zadVec3 ReadVec3();
    inline zadQuat ReadQuat();
    inline uint64 ReadVarInt();
    // A varint byte count and that many bytes; a count past the bytes left sets the error flag and
    // gives an empty string (the position stays after the count).
    zadStr ReadString();
    // Clears dst and copies n bytes from the position into it (dst's length n, position 0); false
    // with the error flag on both when n is negative or passes dst's capacity or the bytes left.
    bool ReadBuffer(zadPacketBuffer& dst, int32 n);

    inline bool WriteByte(uint8 value);
    bool WriteUInt8(uint8 value) { return WriteByte(value); }
    bool WriteUInt16(int32 value);
    inline bool WriteUInt32(uint32 value);
    bool WriteUInt64(uint64 value);
    inline bool WriteFloat(float value);
    inline bool WriteVec3(const zadVec3& value);
    inline bool WriteQuat(const zadQuat& value);
    inline bool WriteVarInt(uint64 value);
    bool WriteString(const zadStr& value);
    bool WriteString(const char* text, int32 length);
    // Appends the other's length bytes from its start.
    bool WriteBuffer(const zadPacketBuffer& other);
    bool WriteBytes(const void* data, int32 n);

    // The marker and a zlib stream of the contents when that is strictly shorter; whether it did.
    bool Compress();
    // Inflates the bytes from the position to the length into the buffer (capacity kPacketSize,
    // position 0); false when they do not inflate or inflate to more than kPacketSize bytes.
    bool Decompress();

    // Bytes v takes as a varint.
    static int32 VarIntSize(uint64 v);

    // A run of fields behind one bounds test (a per-tic update entry): BeginWriteRun(n) gives the
    // place to write when n bytes fit at the position, else null and nothing changed, so that the
    // caller writes field by field under the usual rule; the PacketRun_Put helpers below write
    // without tests, and EndWriteRun(end) moves the position (and the length) to end.
    // BeginReadRun(n) gives the place to read when n bytes remain (error flag clear), else null and
    // nothing changed; the PacketRun_Get helpers read, and EndReadRun(end) moves the position to
    // end. A run reads and writes the same bytes as the fields one by one.
    inline uint8* BeginWriteRun(int32 n);
    inline void EndWriteRun(const uint8* end);
    inline const uint8* BeginReadRun(int32 n) const;
    inline void EndReadRun(const uint8* end);

private:
    bool CanRead(int32 n);
    // n floats (a vector's or quaternion's components) with one bounds test when they all fit;
    // otherwise one by one, so what fits is written or read and the rest sets the error flag.
    inline bool WriteFloats(const float* values, int32 n);
    inline void ReadFloats(float* values, int32 n);
    // The varint paths for values of more than one byte.
    uint64 ReadVarIntSlow();
    bool WriteVarIntSlow(uint64 value);
    bool Reserve(int32 n);
    void Advance(int32 n);
    // Frees the block when the buffer owns it; no block afterwards.
    void ReleaseBlock();

    // 0 whenever there is no block, so a write's bounds test also covers a missing block.
    int32 m_capacity = 0;
    uint8* m_pData = nullptr;
    int32 m_length = 0;
    int32 m_position = 0;
    bool m_bError = false;
    // False while the block is lent by UseBlock.
    bool m_bOwnsBlock = true;
};

// The fields every message is made of are inline: one bounds test, then the bytes.

inline void zadPacketBuffer::Clear()
{
    if (m_pData != nullptr) {
        m_length = 0;
        m_position = 0;
        m_bError = false;
    }
}

inline bool zadPacketBuffer::Seek(int32 pos)
{
    if (pos < 0 || pos > m_length) {
        m_bError = true;
        return false;
    }
    m_position = pos;
    return true;
}

inline uint8 zadPacketBuffer::ReadByte()
{
    if (!m_bError && m_position < m_length) {
        return m_pData[m_position++];
    }
    m_bError = true;
    return 0;
}

// The four bytes of a big-endian value and back. One 4-byte copy instead of four byte stores:
// byte stores may alias the buffer's own fields, which would then be read again after each.
inline uint32 PacketBuffer_BigEndian32(uint32 value)
{
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    return __builtin_bswap32(value);
#else
    return value;
#endif
}

// Stores into the block go through enumeration types of their own. A store of a plain byte (or
// a memcpy) may alias any object, the buffer's own fields too, so the compiler would load those
// again after each store; a store of an enumeration cannot alias an int, a bool or a pointer, so
// a run of fields keeps position, capacity and block in registers. The stored bytes are the same.
enum class PacketBuffer_Octet : uint8 {};
enum class PacketBuffer_Word : uint32 {};
typedef PacketBuffer_Word PacketBuffer_UnalignedWord __attribute__((aligned(1)));

inline void PacketBuffer_Store8(uint8* dst, uint8 value)
{
    *reinterpret_cast<PacketBuffer_Octet*>(dst) = PacketBuffer_Octet(value);
}

inline void PacketBuffer_Store32(uint8* dst, uint32 bits)
{
    *reinterpret_cast<PacketBuffer_UnalignedWord*>(dst) = PacketBuffer_Word(bits);
}

inline uint32 zadPacketBuffer::ReadUInt32()
{
    const int32 position = m_position;
    if (!m_bError && m_length - position >= 4) {
        uint32 big;
        std::memcpy(&big, m_pData + position, 4);
        m_position = position + 4;
        return PacketBuffer_BigEndian32(big);
    }
    m_bError = true;
    return 0;
}

inline float zadPacketBuffer::ReadFloat()
{
    const uint32 bits = ReadUInt32();
    float value;
    std::memcpy(&value, &bits, sizeof(value));
    return value;
}

inline uint64 zadPacketBuffer::ReadVarInt()
{
    if (!m_bError && m_position < m_length && m_pData[m_position] < 0x80) {
        return m_pData[m_position++];
    }
    return ReadVarIntSlow();
}

inline bool zadPacketBuffer::WriteByte(uint8 value)
{
    const int32 position = m_position;
    if (!m_bError && position < m_capacity) {
        const int32 length = m_length;
        PacketBuffer_Store8(m_pData + position, value);
        m_position = position + 1;
        m_length = position + 1 > length ? position + 1 : length;
        return true;
    }
    m_bError = true;
    return false;
}

inline bool zadPacketBuffer::WriteUInt32(uint32 value)
{
    const int32 position = m_position;
    uint8* const data = m_pData;
    if (!m_bError && m_capacity - position >= 4) {
        const int32 length = m_length;
        PacketBuffer_Store32(data + position, PacketBuffer_BigEndian32(value));
        m_position = position + 4;
        m_length = position + 4 > length ? position + 4 : length;
        return true;
    }
    m_bError = true;
    return false;
}

inline bool zadPacketBuffer::WriteFloat(float value)
{
    uint32 bits;
    std::memcpy(&bits, &value, sizeof(bits));
    return WriteUInt32(bits);
}

inline bool zadPacketBuffer::WriteVarInt(uint64 value)
{
    return value < 0x80 ? WriteByte(uint8(value)) : WriteVarIntSlow(value);
}

inline bool zadPacketBuffer::WriteFloats(const float* values, int32 n)
{
    const int32 position = m_position;
    uint8* const data = m_pData;
    if (!m_bError && m_capacity - position >= 4 * n) {
        const int32 length = m_length;
        for (int32 i = 0; i < n; ++i) {
            uint32 bits;
            std::memcpy(&bits, &values[i], 4);
            PacketBuffer_Store32(data + position + 4 * i, PacketBuffer_BigEndian32(bits));
        }
        const int32 end = position + 4 * n;
        m_position = end;
        m_length = end > length ? end : length;
        return true;
    }
    bool ok = true;
    for (int32 i = 0; i < n; ++i) {
        ok = WriteFloat(values[i]) && ok;
    }
    return ok;
}

inline void zadPacketBuffer::ReadFloats(float* values, int32 n)
{
    const int32 position = m_position;
    if (!m_bError && m_length - position >= 4 * n) {
        for (int32 i = 0; i < n; ++i) {
            uint32 bits;
            std::memcpy(&bits, m_pData + position + 4 * i, 4);
            bits = PacketBuffer_BigEndian32(bits);
            std::memcpy(&values[i], &bits, 4);
        }
        m_position = position + 4 * n;
        return;
    }
    for (int32 i = 0; i < n; ++i) {
        values[i] = ReadFloat();
    }
}

inline zadVec3 zadPacketBuffer::ReadVec3()
{
    float v[3];
    ReadFloats(v, 3);
    return zadVec3(v[0], v[1], v[2]);
}

inline zadQuat zadPacketBuffer::ReadQuat()
{
    float v[4];
    ReadFloats(v, 4);
    return zadQuat::FromComponents(v[0], v[1], v[2], v[3]);
}

inline bool zadPacketBuffer::WriteVec3(const zadVec3& value)
{
    const float v[3] = {value.x, value.y, value.z};
    return WriteFloats(v, 3);
}

inline bool zadPacketBuffer::WriteQuat(const zadQuat& value)
{
    const float v[4] = {value.x, value.y, value.z, value.w};
    return WriteFloats(v, 4);
}

inline uint8* zadPacketBuffer::BeginWriteRun(int32 n)
{
    return !m_bError && n >= 0 && m_capacity - m_position >= n ? m_pData + m_position : nullptr;
}

inline void zadPacketBuffer::EndWriteRun(const uint8* end)
{
    const int32 position = int32(end - m_pData);
    m_position = position;
    m_length = position > m_length ? position : m_length;
}

inline const uint8* zadPacketBuffer::BeginReadRun(int32 n) const
{
    return !m_bError && n >= 0 && m_length - m_position >= n ? m_pData + m_position : nullptr;
}

inline void zadPacketBuffer::EndReadRun(const uint8* end)
{
    m_position = int32(end - m_pData);
}

// The fields of a run (see BeginWriteRun): each moves p past what it wrote or read.
inline void PacketRun_PutByte(uint8*& p, uint8 value)
{
    PacketBuffer_Store8(p, value);
    p += 1;
}

inline void PacketRun_PutFloat(uint8*& p, float value)
{
    uint32 bits;
    std::memcpy(&bits, &value, 4);
    PacketBuffer_Store32(p, PacketBuffer_BigEndian32(bits));
    p += 4;
}

// At most 10 bytes.
inline void PacketRun_PutVarInt(uint8*& p, uint64 value)
{
    while (value > 0x7F) {
        PacketBuffer_Store8(p++, uint8((value & 0x7F) | 0x80));
        value >>= 7;
    }
    PacketBuffer_Store8(p++, uint8(value));
}

inline void PacketRun_PutVec3(uint8*& p, const zadVec3& value)
{
    PacketRun_PutFloat(p, value.x);
    PacketRun_PutFloat(p, value.y);
    PacketRun_PutFloat(p, value.z);
}

inline void PacketRun_PutQuat(uint8*& p, const zadQuat& value)
{
    PacketRun_PutFloat(p, value.x);
    PacketRun_PutFloat(p, value.y);
    PacketRun_PutFloat(p, value.z);
    PacketRun_PutFloat(p, value.w);
}

inline float PacketRun_GetFloat(const uint8*& p)
{
    uint32 bits;
    std::memcpy(&bits, p, 4);
    bits = PacketBuffer_BigEndian32(bits);
    p += 4;
    float value;
    std::memcpy(&value, &bits, 4);
    return value;
}

// A varint of at most 10 bytes (a run reserves that much for it); false for a longer one, which the
// caller reads again field by field.
inline bool PacketRun_GetVarInt(const uint8*& p, uint64& value)
{
    if (p[0] < 0x80) {
        value = p[0];
        p += 1;
        return true;
    }
    uint64 v = 0;
    for (int32 i = 0; i < 10; ++i) {
        const uint8 byte = p[i];
        v |= uint64(byte & 0x7F) << ((7 * i) & 63);
        if ((byte & 0x80) == 0) {
            value = v;
            p += i + 1;
            return true;
        }
    }
    return false;
}

inline zadVec3 PacketRun_GetVec3(const uint8*& p)
{
    const float x = PacketRun_GetFloat(p);
    const float y = PacketRun_GetFloat(p);
    const float z = PacketRun_GetFloat(p);
    return zadVec3(x, y, z);
}

inline zadQuat PacketRun_GetQuat(const uint8*& p)
{
    const float x = PacketRun_GetFloat(p);
    const float y = PacketRun_GetFloat(p);
    const float z = PacketRun_GetFloat(p);
    const float w = PacketRun_GetFloat(p);
    return zadQuat::FromComponents(x, y, z, w);
}
