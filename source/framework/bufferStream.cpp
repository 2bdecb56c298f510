/*
 * Carries binary values through memory or files one byte at a time. The base class composes
 * integers, floats, vectors and strings from the virtual byte calls, so a concrete stream needs to
 * supply only those and its storage. The memory stream and the file reader advance the inherited
 * position, while the file writer gathers bytes in a buffer. A failed write is remembered until
 * the file is closed, so the result of Close tells a caller whether the output is complete.
 */
#include "framework/bufferStream.h"

#include "framework/assert.h"
#include "framework/fileHandle.h"
#include "framework/hooks.h"
#include "math/vector.h"

#include <cstring>

// ---- multi-byte values ------------------------------------------------------------------------

uint32 zadBufferStream::ReadUInt32()
{
    // Separate statements fix the order of the reads; within one expression the compiler could
    // choose it. The bytes 78 56 34 12 (hex) give 0x12345678.
    uint32 b0 = ReadByte();
    uint32 b1 = ReadByte();
    uint32 b2 = ReadByte();
    uint32 b3 = ReadByte();
    return b0 | (b1 << 8) | (b2 << 16) | (b3 << 24);
}

int32 zadBufferStream::ReadInt32()
{
    return static_cast<int32>(ReadUInt32());
}

float zadBufferStream::ReadFloat()
{
    uint32 bits = ReadUInt32();
    float value;
    std::memcpy(&value, &bits, sizeof(value));
    return value;
}

zadVec3 zadBufferStream::ReadVec3()
{
    // Named variables keep x, y, z in stream order, because the evaluation order of constructor
    // arguments in parentheses is unspecified.
    float x = ReadFloat();
    float y = ReadFloat();
    float z = ReadFloat();
    return zadVec3(x, y, z);
}

zadStr zadBufferStream::ReadString()
{
    zadStr text;
    for (;;) {
        // A failed read gives 0 in the reading streams, so a text without its terminator stops at
        // the end of the data.
        uint8 c = ReadByte();
        if (c == 0) {
            break;
        }
        text += static_cast<char>(c);
    }
    return text;
}

void zadBufferStream::WriteUInt16(uint16 value)
{
    WriteByte(static_cast<uint8>(value & 0xFF));
    WriteByte(static_cast<uint8>(value >> 8));
}

void zadBufferStream::WriteUInt32(uint32 value)
{
    WriteByte(static_cast<uint8>(value & 0xFF));
    WriteByte(static_cast<uint8>((value >> 8) & 0xFF));
    WriteByte(static_cast<uint8>((value >> 16) & 0xFF));
    WriteByte(static_cast<uint8>(value >> 24));
}

void zadBufferStream::WriteInt32(int32 value)
{
    WriteUInt32(static_cast<uint32>(value));
}

void zadBufferStream::WriteFloat(float value)
{
    uint32 bits;
    std::memcpy(&bits, &value, sizeof(bits));
    WriteUInt32(bits);
}

void zadBufferStream::WriteFloat2(const float v[2])
{
    WriteFloat(v[0]);
    WriteFloat(v[1]);
}

// ---- memory stream ----------------------------------------------------------------------------

zadBufferStreamDirect::zadBufferStreamDirect(uint8* buffer, uint64 size) : m_pBuffer(buffer)
{
    m_dwReadOffset = 0;
    m_dwSize = size;
}

uint8 zadBufferStreamDirect::ReadByte()
{
    ZAD_ASSERT_MSG(m_dwReadOffset < m_dwSize, "m_dwReadOffset >= 0 && m_dwReadOffset < m_dwSize");
    uint8 value = 0;
    // The range is tested again because an assertion handler may return.
    if (m_dwReadOffset < m_dwSize && m_pBuffer) {
        value = m_pBuffer[m_dwReadOffset];
    }
    m_dwReadOffset++;
    return value;
}

void zadBufferStreamDirect::WriteByte(uint8 value)
{
    ZAD_ASSERT_MSG(m_dwReadOffset < m_dwSize, "m_dwReadOffset >= 0 && m_dwReadOffset < m_dwSize");
    // Past the end nothing is stored: the bytes already written stay as they are.
    if (m_dwReadOffset < m_dwSize && m_pBuffer) {
        m_pBuffer[m_dwReadOffset] = value;
    }
    m_dwReadOffset++;
}

bool zadBufferStreamDirect::WriteToFile(const char* path)
{
    zadFileHandle* file = Foundation_Files().openFileWrite(path);
    if (!file) {
        return false;
    }
    ZAD_ASSERT(m_dwSize != 0);
    ZAD_ASSERT(m_pBuffer);
    bool ok = m_pBuffer ? file->Write(m_pBuffer, m_dwSize) : false;
    if (!ok) {
        file->Abandon();
    }
    // Commit stands first so that it is called even after a failed write; the result is still
    // false then.
    ok = file->Commit() && ok;
    delete file;
    return ok;
}

// ---- file streams -----------------------------------------------------------------------------

bool zadBufferStreamFileRead::Open(const char* path)
{
    m_pHandle = zadSharedPtr<zadFileHandle>(Foundation_Files().openFileRead(path));
    if (m_pHandle.IsValid()) {
        zadFileHandle* file = m_pHandle.Get();
        int64 start = file->Tell();
        file->SeekFromEnd(0);
        int64 end = file->Tell();
        file->Seek(start);
        // A negative end position counts as size 0 instead of wrapping to a huge unsigned value.
        m_dwSize = end > 0 ? static_cast<uint64>(end) : 0;
    }
    return m_pHandle.IsValid();
}

uint8 zadBufferStreamFileRead::ReadByte()
{
    ZAD_ASSERT_MSG(m_dwReadOffset < m_dwSize, "m_dwReadOffset >= 0 && m_dwReadOffset < m_dwSize");
    ZAD_ASSERT(m_pHandle.IsValid());
    uint8 value = 0;
    if (m_pHandle.IsValid()) {
        zadFileHandle* file = m_pHandle.Get();
        // Seek on the stream changes only m_dwReadOffset, so the file itself is positioned here
        // before each read.
        if (!file->Seek(static_cast<int64>(m_dwReadOffset)) || !file->Read(&value, 1)) {
            value = 0;
        }
    }
    m_dwReadOffset++;
    return value;
}

void zadBufferStreamFileRead::WriteByte(uint8 value)
{
    ZAD_ASSERT(0 && "zadBufferStreamFileRead does not support writing");
}

zadBufferStreamFileWrite::~zadBufferStreamFileWrite()
{
    Close();
}

bool zadBufferStreamFileWrite::Open(const char* path)
{
    // Closing first sends pending bytes to the old file and clears its failure flag, so neither
    // carries over to the new one.
    Close();
    m_pHandle = zadSharedPtr<zadFileHandle>(Foundation_Files().openFileWrite(path));
    if (m_pHandle.IsValid() && m_aBuffer.Length() == 0) {
        m_aBuffer.Init(kBufferSize);
    }
    return m_pHandle.IsValid();
}

bool zadBufferStreamFileWrite::Flush()
{
    if (m_nBuffered != 0 && !m_bFailed && !m_pHandle.Get()->Write(m_aBuffer.Data(), m_nBuffered)) {
        // The failure sticks until Close: later flushes write nothing, yet they still empty the
        // buffer so that WriteByte keeps having room.
        m_bFailed = true;
    }
    m_nBuffered = 0;
    return !m_bFailed;
}

bool zadBufferStreamFileWrite::Close()
{
    if (!m_pHandle.IsValid()) {
        return false;
    }
    bool ok = Flush();
    if (!ok) {
        m_pHandle.Get()->Abandon();
    }
    // The replacement takes the place of the old file here, or the old file stays.
    ok = m_pHandle.Get()->Commit() && ok;
    // Once the handle is gone, a second Close, including the one in the destructor, does nothing
    // and returns false.
    m_pHandle.Reset();
    m_bFailed = false;
    return ok;
}

uint8 zadBufferStreamFileWrite::ReadByte()
{
    ZAD_ASSERT(0 && "zadBufferStreamFileWrite does not support reading");
    return 0;
}

void zadBufferStreamFileWrite::WriteByte(uint8 value)
{
    ZAD_ASSERT(m_pHandle.IsValid());
    if (!m_pHandle.IsValid()) {
        return;
    }
    // A full buffer is flushed only when another byte arrives, so byte 65537 triggers the first
    // write. The result is not needed here, since m_bFailed keeps it for Close.
    if (m_nBuffered == kBufferSize) {
        Flush();
    }
    m_aBuffer.Data()[m_nBuffered++] = value;
}
