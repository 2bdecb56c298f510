/*
 * Writes and reads a packet's payload through one block of bytes and one cursor, and packs it with
 * zlib. Reads and writes share m_position: writes are bounded by m_capacity and push m_length
 * forward, reads are bounded by m_length. Once an access does not fit, m_bError makes later
 * CanRead and Reserve calls fail too, so a caller can run a series of operations and test the flag
 * at the end. The block is either owned or lent through UseBlock, and ReleaseBlock frees only an
 * owned one.
 */
#include "network/packetBuffer.h"

#include "math/quaternion.h"
#include "math/vector.h"

#include <cstdlib>
#include <cstring>
#include <zlib.h>

namespace {

// Blocks must come from the malloc family, because ReleaseBlock passes them to free and Resize to
// realloc. The memory starts zeroed.
uint8* PacketBufferAllocate(int32 n)
{
    return static_cast<uint8*>(std::calloc(size_t(n), 1));
}

// Each thread's zlib streams, made on its first compression and reset for every later one: a
// stream's set-up allocates far more than a datagram's payload, and its tables would otherwise be
// made and freed for each packet. The streams keep zlib's default settings, so the bytes are those
// of compress and uncompress.
struct PacketBufferStreams {
    // Zeroed members make zlib use its default allocator.
    z_stream deflater{};
    z_stream inflater{};
    // Set only when the init succeeds, so a failed one is tried again on the next call and the
    // destructor ends only streams that were set up.
    bool bDeflaterReady = false;
    bool bInflaterReady = false;

    PacketBufferStreams() = default;
    // A copy would share zlib's internal state, and both destructors would then end it.
    PacketBufferStreams(const PacketBufferStreams&) = delete;
    PacketBufferStreams& operator=(const PacketBufferStreams&) = delete;
    ~PacketBufferStreams()
    {
        if (bDeflaterReady) {
            deflateEnd(&deflater);
        }
        if (bInflaterReady) {
            inflateEnd(&inflater);
        }
    }

    z_stream* Deflater()
    {
        if (bDeflaterReady) {
            return deflateReset(&deflater) == Z_OK ? &deflater : nullptr;
        }
        bDeflaterReady = deflateInit(&deflater, Z_DEFAULT_COMPRESSION) == Z_OK;
        return bDeflaterReady ? &deflater : nullptr;
    }

    z_stream* Inflater()
    {
        if (bInflaterReady) {
            return inflateReset(&inflater) == Z_OK ? &inflater : nullptr;
        }
        bInflaterReady = inflateInit(&inflater) == Z_OK;
        return bInflaterReady ? &inflater : nullptr;
    }
};

PacketBufferStreams& PacketBufferThreadStreams()
{
    // One set per thread lets threads compress at the same time without a lock. The stream a
    // caller gets is valid until the same thread asks for it again, which resets it.
    thread_local PacketBufferStreams streams;
    return streams;
}

} // namespace

zadPacketBuffer::zadPacketBuffer(int32 capacity)
{
    if (capacity > 0) {
        m_pData = PacketBufferAllocate(capacity);
        m_capacity = m_pData != nullptr ? capacity : 0;
        m_bError = m_pData == nullptr;
    }
}

zadPacketBuffer::~zadPacketBuffer()
{
    ReleaseBlock();
}

void zadPacketBuffer::ReleaseBlock()
{
    if (m_bOwnsBlock) {
        std::free(m_pData);
    }
    m_pData = nullptr;
    m_capacity = 0;
    // An empty buffer counts as owning, so the next block allocated for it is freed normally.
    m_bOwnsBlock = true;
}

void zadPacketBuffer::UseBlock(uint8* block, int32 capacity)
{
    // An owned block is freed here, so the block passed in must not be this buffer's own. A lent
    // block has to outlive its use by the buffer. It starts with length 0: whatever it already
    // holds is room to write, not data to read.
    ReleaseBlock();
    m_pData = capacity > 0 ? block : nullptr;
    m_capacity = m_pData != nullptr ? capacity : 0;
    m_bOwnsBlock = m_pData == nullptr;
    m_length = 0;
    m_position = 0;
    m_bError = false;
}

zadPacketBuffer::zadPacketBuffer(const zadPacketBuffer& other)
{
    *this = other;
}

zadPacketBuffer& zadPacketBuffer::operator=(const zadPacketBuffer& other)
{
    if (this == &other) {
        return *this;
    }
    // With equal capacities the present block is kept, even a lent one, and the copy is written
    // into the lender's memory. Otherwise the copy gets a block of its own.
    if (m_capacity != other.m_capacity || m_pData == nullptr) {
        ReleaseBlock();
        m_pData = other.m_capacity > 0 ? PacketBufferAllocate(other.m_capacity) : nullptr;
        m_capacity = m_pData != nullptr ? other.m_capacity : 0;
    }
    if (m_pData != nullptr && other.m_pData != nullptr) {
        // The whole capacity is copied, not just m_length bytes.
        std::memcpy(m_pData, other.m_pData, size_t(m_capacity));
    }
    m_length = other.m_length < m_capacity ? other.m_length : m_capacity;
    m_position = other.m_position;
    m_bError = other.m_bError || (other.m_capacity > 0 && m_pData == nullptr);
    return *this;
}

zadPacketBuffer::zadPacketBuffer(zadPacketBuffer&& other) noexcept
{
    *this = static_cast<zadPacketBuffer&&>(other);
}

zadPacketBuffer& zadPacketBuffer::operator=(zadPacketBuffer&& other) noexcept
{
    if (this == &other) {
        return *this;
    }
    ReleaseBlock();
    m_pData = other.m_pData;
    // The ownership flag travels with the block, so a lent block is still not freed by its new
    // holder. The source ends up empty and owning, and its destructor then frees nothing.
    m_bOwnsBlock = other.m_bOwnsBlock;
    m_capacity = other.m_capacity;
    m_length = other.m_length;
    m_position = other.m_position;
    m_bError = other.m_bError;
    other.m_pData = nullptr;
    other.m_bOwnsBlock = true;
    other.m_capacity = 0;
    other.m_length = 0;
    other.m_position = 0;
    return *this;
}

void zadPacketBuffer::Resize(int32 n)
{
    // The same size is a no-op that leaves length, position and error untouched.
    if (n == m_capacity && (m_pData != nullptr || n <= 0)) {
        return;
    }
    if (m_pData == nullptr) {
        m_pData = n > 0 ? PacketBufferAllocate(n) : nullptr;
        m_capacity = m_pData != nullptr ? n : 0;
        m_length = 0;
        m_position = 0;
        // Without a block, a successful allocation also clears an earlier error, and a failed one
        // sets it.
        m_bError = m_pData == nullptr;
        return;
    }
    if (n <= 0) {
        ReleaseBlock();
        m_capacity = 0;
        m_length = 0;
        m_position = 0;
        m_bError = true;
        return;
    }
    // The new block is held apart from m_pData: if realloc or the allocation fails, the old block
    // with its contents and capacity stays in use and only the error is set.
    uint8* grown = nullptr;
    if (m_bOwnsBlock) {
        grown = static_cast<uint8*>(std::realloc(m_pData, size_t(n)));
    } else if ((grown = PacketBufferAllocate(n)) != nullptr) {
        // A lent block is copied into an own one; the lender keeps its memory.
        std::memcpy(grown, m_pData, size_t(n < m_capacity ? n : m_capacity));
        m_bOwnsBlock = true;
    }
    if (grown == nullptr) {
        m_bError = true;
        return;
    }
    // realloc leaves the added bytes undefined, so they are zeroed to match a fresh block.
    // m_capacity must still hold the old size here.
    if (n > m_capacity) {
        std::memset(grown + m_capacity, 0, size_t(n - m_capacity));
    }
    m_pData = grown;
    m_capacity = n;
    if (m_length > n) {
        m_length = n;
    }
    if (m_position > n) {
        m_position = n;
    }
}

bool zadPacketBuffer::SetData(const void* data, int32 size)
{
    Clear();
    if (size < 0 || size > m_capacity) {
        return false;
    }
    if (size > 0) {
        std::memcpy(m_pData, data, size_t(size));
    }
    m_length = size;
    m_position = 0;
    return true;
}

bool zadPacketBuffer::CopyTo(void* dst) const
{
    // The whole payload from the start is copied, whatever the position; dst must have room for
    // m_length bytes, which is not checked.
    if (m_length > 0) {
        std::memcpy(dst, m_pData, size_t(m_length));
    }
    return true;
}

bool zadPacketBuffer::CanWrite(int32 n) const
{
    // Subtracting instead of adding n to the position avoids overflow for a large n. This test
    // leaves the error flag alone; Reserve is the one that sets it.
    return !m_bError && m_pData != nullptr && n >= 0 && m_capacity - m_position >= n;
}

void zadPacketBuffer::Skip(int32 n)
{
    if (n <= 0) {
        return;
    }
    // The bound is the capacity, not the length, and m_length does not move. With capacity 16 and
    // position 14, Skip(4) stops at 16 and sets the error.
    if (n > m_capacity - m_position) {
        m_position = m_capacity;
        m_bError = true;
        return;
    }
    m_position += n;
}

void zadPacketBuffer::HexDump(zadStr& out) const
{
    static constexpr char kHexDigits[] = "0123456789ABCDEF";
    for (int32 i = 0; i < m_length; ++i) {
        const char text[3] = {kHexDigits[m_pData[i] >> 4], kHexDigits[m_pData[i] & 15], i + 1 < m_length ? ' ' : '\n'};
        out.Append(text, 3);
    }
}

bool zadPacketBuffer::CanRead(int32 n)
{
    // Unlike CanWrite this measures against m_length, so bytes of the block that were never filled
    // cannot be read.
    if (m_bError || n < 0 || m_length - m_position < n) {
        m_bError = true;
        return false;
    }
    return true;
}

bool zadPacketBuffer::Reserve(int32 n)
{
    if (!CanWrite(n)) {
        m_bError = true;
        return false;
    }
    return true;
}

void zadPacketBuffer::Advance(int32 n)
{
    m_position += n;
    // The length only grows: with length 10 and position 2, writing 4 bytes moves the position to
    // 6 and leaves the length at 10, so earlier bytes can be overwritten in place.
    if (m_position > m_length) {
        m_length = m_position;
    }
}

uint8 zadPacketBuffer::PeekByte()
{
    if (!CanRead(1)) {
        return 0;
    }
    return m_pData[m_position];
}

uint16 zadPacketBuffer::ReadUInt16()
{
    if (!CanRead(2)) {
        return 0;
    }
    const uint8* p = m_pData + m_position;
    m_position += 2;
    return uint16((uint32(p[0]) << 8) | uint32(p[1]));
}

uint64 zadPacketBuffer::ReadUInt64()
{
    // All eight bytes are checked first, so a short buffer does not lose its first half to a
    // failed read.
    if (!CanRead(8)) {
        return 0;
    }
    // Read in a statement of its own because the operands of | have no fixed evaluation order, and
    // the high word comes first in the buffer.
    const uint64 high = ReadUInt32();
    return (high << 32) | ReadUInt32();
}

uint64 zadPacketBuffer::ReadVarIntSlow()
{
    uint64 value = 0;
    uint32 shift = 0;
    while (true) {
        if (!CanRead(1)) {
            return value;
        }
        const uint8 byte = m_pData[m_position++];
        // Each byte brings seven bits, lowest first: 0xAC 0x02 gives 44 + (2 << 7) = 300. The mask
        // keeps the shift below 64, past which it would be undefined. Data that ends too early
        // returns the bits so far with the error set.
        value |= uint64(byte & 0x7F) << (shift & 63);
        shift += 7;
        if ((byte & 0x80) == 0) {
            return value;
        }
    }
}

zadStr zadPacketBuffer::ReadString()
{
    const uint64 count = ReadVarInt();
    if (m_bError) {
        return zadStr();
    }
    // Compared at 64 bits before the cast: a count of 2^32 + 5 would otherwise narrow to 5 and
    // pass.
    if (count > uint64(Remaining())) {
        m_bError = true;
        return zadStr();
    }
    zadStr text;
    text.Assign(reinterpret_cast<const char*>(m_pData + m_position), int32(count));
    m_position += int32(count);
    return text;
}

bool zadPacketBuffer::ReadBuffer(zadPacketBuffer& dst, int32 n)
{
    dst.Clear();
    // dst is not grown; it must already have a block of at least n bytes, even for n = 0. On
    // failure both buffers get the error, so checking either one is enough.
    if (m_bError || n < 0 || n > dst.m_capacity || n > Remaining() || dst.m_pData == nullptr) {
        m_bError = true;
        dst.m_bError = true;
        return false;
    }
    if (n > 0) {
        std::memcpy(dst.m_pData, m_pData + m_position, size_t(n));
    }
    dst.m_length = n;
    dst.m_position = 0;
    m_position += n;
    return true;
}

bool zadPacketBuffer::WriteUInt16(int32 value)
{
    if (!Reserve(2)) {
        return false;
    }
    // High byte first, and only the low 16 bits are kept: 0x1234 is written as 0x12, 0x34, and
    // 65537 as 0, 1.
    m_pData[m_position] = uint8(value >> 8);
    m_pData[m_position + 1] = uint8(value);
    Advance(2);
    return true;
}

bool zadPacketBuffer::WriteUInt64(uint64 value)
{
    // Reserving both halves together means a full buffer never ends up with only the high word.
    if (!Reserve(8)) {
        return false;
    }
    WriteUInt32(uint32(value >> 32));
    return WriteUInt32(uint32(value));
}

int32 zadPacketBuffer::VarIntSize(uint64 v)
{
    int32 size = 1;
    // One byte for each seven bits: 127 takes one, 128 takes two, and 0 still takes one. It must
    // agree with WriteVarIntSlow, which reserves this many bytes.
    while (v >= 128) {
        v >>= 7;
        ++size;
    }
    return size;
}

bool zadPacketBuffer::WriteVarIntSlow(uint64 value)
{
    if (!Reserve(VarIntSize(value))) {
        return false;
    }
    int32 n = 0;
    while (value > 127) {
        // The high bit says that more bytes follow: 300 is written as 0xAC (44 with the high bit)
        // and then 0x02.
        m_pData[m_position + n++] = uint8((value & 0x7F) | 0x80);
        value >>= 7;
    }
    m_pData[m_position + n++] = uint8(value);
    Advance(n);
    return true;
}

bool zadPacketBuffer::WriteString(const zadStr& value)
{
    return WriteString(value.c_str(), value.Length());
}

bool zadPacketBuffer::WriteString(const char* text, int32 length)
{
    // The prefix and the text are reserved as one, so a string that does not fit writes nothing,
    // not even its length. A 200-byte text needs 2 + 200 bytes.
    if (length < 0 || !Reserve(VarIntSize(uint64(length)) + length)) {
        m_bError = true;
        return false;
    }
    WriteVarInt(uint64(length));
    if (length > 0) {
        std::memcpy(m_pData + m_position, text, size_t(length));
        Advance(length);
    }
    return true;
}

bool zadPacketBuffer::WriteBuffer(const zadPacketBuffer& other)
{
    // The test is of the lengths alone (a buffer being filled from its start).
    if (m_pData == nullptr || m_length + other.m_length > m_capacity || m_position + other.m_length > m_capacity) {
        m_bError = true;
        return false;
    }
    if (other.m_length > 0) {
        // The other buffer's payload is taken from its start, whatever its position.
        std::memcpy(m_pData + m_position, other.m_pData, size_t(other.m_length));
        Advance(other.m_length);
    }
    return true;
}

bool zadPacketBuffer::WriteBytes(const void* data, int32 n)
{
    if (!Reserve(n)) {
        return false;
    }
    if (n > 0) {
        std::memcpy(m_pData + m_position, data, size_t(n));
        Advance(n);
    }
    return true;
}

bool zadPacketBuffer::Compress()
{
    // The capacity limit keeps deflate's output inside the scratch, which has kDatagramSize bytes
    // including the marker.
    if (m_pData == nullptr || m_length <= 0 || m_capacity > kDatagramSize) {
        return false;
    }
    uint8 scratch[kDatagramSize];
    scratch[0] = kCompressedMarker;
    z_stream* stream = PacketBufferThreadStreams().Deflater();
    if (stream == nullptr) {
        return false;
    }
    stream->next_in = m_pData;
    stream->avail_in = uInt(m_length);
    stream->next_out = scratch + 1;
    stream->avail_out = uInt(m_capacity - 1);
    // Too little room for the whole stream ends here. The block is untouched until the copy below,
    // so after a false return the plain payload is still there to send.
    if (deflate(stream, Z_FINISH) != Z_STREAM_END) {
        return false;
    }
    const uLong packed = stream->total_out;
    // Packing must save at least one byte with the marker counted: for a length of 100, a stream
    // of 98 is kept (99 in all) and one of 99 is refused.
    if (int64(packed) + 1 >= int64(m_length)) {
        return false;
    }
    std::memcpy(m_pData, scratch, size_t(packed) + 1);
    m_length = int32(packed) + 1;
    m_position = m_length;
    return true;
}

bool zadPacketBuffer::Decompress()
{
    // The scratch is larger than the limit so that an over-long payload is seen, not cut.
    static constexpr int32 kInflateScratch = 2000;
    if (m_bError || m_pData == nullptr || m_position > m_length) {
        return false;
    }
    // The stream is taken from the current position, so the caller must have read past the marker
    // that Compress puts in front.
    const int32 packedLength = m_length - m_position;
    if (packedLength > kPacketSize) {
        m_bError = true;
        return false;
    }
    z_stream* stream = PacketBufferThreadStreams().Inflater();
    if (stream == nullptr) {
        return false;
    }
    // The output needs its own space, because the packed bytes still lie in the block that will
    // receive it.
    uint8 inflated[kInflateScratch];
    stream->next_in = m_pData + m_position;
    stream->avail_in = uInt(packedLength);
    stream->next_out = inflated;
    stream->avail_out = uInt(kInflateScratch);
    // Only a whole stream counts; one that needs more room than the scratch has is refused.
    if (inflate(stream, Z_FINISH) != Z_STREAM_END || stream->total_out > uLong(kPacketSize)) {
        return false;
    }
    const uLong inflatedLength = stream->total_out;
    // The block may move here, and a lent one of another size is replaced by an owned copy, so
    // pointers into the old block no longer hold. If the allocation fails the capacity stays as it
    // was, which the next test catches.
    Resize(kPacketSize);
    if (m_capacity != kPacketSize) {
        return false;
    }
    std::memcpy(m_pData, inflated, size_t(inflatedLength));
    m_length = int32(inflatedLength);
    m_position = 0;
    m_bError = false;
    return true;
}
