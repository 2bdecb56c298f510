// Byte streams under the binary file readers and writers.
//
// The interface is byte-at-a-time: every multi-byte value is assembled from single-byte reads
// in little-endian order, so the same reader code works over memory and over files.
// zadBufferStreamDirect runs over a caller's memory, zadBufferStreamFileRead and
// zadBufferStreamFileWrite over a file of the platform file service. A stream belongs to one
// thread at a time.
#pragma once

#include "framework/array.h"
#include "framework/kstring.h"
#include "framework/nonCopyable.h"
#include "framework/sharedPtr.h"
#include "framework/types.h"

class zadFileHandle;
class zadVec3;

class zadBufferStream : public zadNonCopyable {
public:
    zadBufferStream() = default;
    virtual ~zadBufferStream() = default;

    virtual uint8 ReadByte() = 0;
    virtual void WriteByte(uint8 value) = 0;
    virtual uint64 Tell() { return m_dwReadOffset; }
    virtual uint64 Size() { return m_dwSize; }
    // Sets the position; a position beyond the size is accepted (reading there then fails).
    virtual void Seek(uint64 position) { m_dwReadOffset = position; }
    virtual uint8* GetBuffer() { return nullptr; }
    virtual uint8* GetCurrentPointer() { return nullptr; }
    virtual bool WriteToFile(const char* path) { return false; }
    virtual bool IsAtEnd() { return m_dwReadOffset >= m_dwSize; }
    // Whether n more bytes can be read. A position beyond the size has no bytes at all.
    virtual bool HasBytes(uint64 n) { return m_dwReadOffset <= m_dwSize && m_dwSize - m_dwReadOffset >= n; }

    // Little-endian values, one byte at a time. Signed values and floats are reinterpreted bit
    // for bit.
    uint32 ReadUInt32();
    int32 ReadInt32();
    float ReadFloat();
    zadVec3 ReadVec3();
    // Bytes up to and excluding a 0 byte, which is consumed.
    zadStr ReadString();
    void WriteUInt16(uint16 value);
    void WriteUInt32(uint32 value);
    void WriteInt32(int32 value);
    void WriteFloat(float value);
    // v[0] then v[1], each as WriteFloat.
    void WriteFloat2(const float v[2]);

protected:
    uint64 m_dwReadOffset = 0;
    uint64 m_dwSize = 0;
};

// A stream over a caller's memory, which the stream does not own.
class zadBufferStreamDirect : public zadBufferStream {
public:
    zadBufferStreamDirect() = default;
    zadBufferStreamDirect(uint8* buffer, uint64 size);
    ~zadBufferStreamDirect() override = default;

    // Reading or writing at or past the end is an assertion failure; past it a read gives 0
    // and a write stores nothing, and the position still advances.
    uint8 ReadByte() override;
    void WriteByte(uint8 value) override;
    uint8* GetBuffer() override { return m_pBuffer; }
    uint8* GetCurrentPointer() override { return m_pBuffer ? m_pBuffer + m_dwReadOffset : nullptr; }
    // Writes all m_dwSize bytes to path (created or replaced), whatever the position.
    bool WriteToFile(const char* path) override;

protected:
    uint8* m_pBuffer = nullptr;
};

// A stream that reads a file one byte per seek and read.
class zadBufferStreamFileRead : public zadBufferStream {
public:
    zadBufferStreamFileRead() = default;
    ~zadBufferStreamFileRead() override = default;

    // Opens path for reading and records its size; the position is not changed.
    bool Open(const char* path);

    uint8 ReadByte() override;
    void WriteByte(uint8 value) override;

protected:
    zadSharedPtr<zadFileHandle> m_pHandle;
};

// A stream that appends each byte to a file. Bytes are gathered in a buffer of kBufferSize and
// reach the file a buffer at a time. Its position and size stay 0.
//
// The file is a replacement: it takes the place of an older file of the same name only when it
// is closed with every byte written, so a failed write leaves the previous file as it was.
class zadBufferStreamFileWrite : public zadBufferStream {
public:
    static constexpr uint32 kBufferSize = 64 * 1024;

    zadBufferStreamFileWrite() = default;
    // Closes the file (see Close).
    ~zadBufferStreamFileWrite() override;

    // Creates or replaces path; a file still open is closed first.
    bool Open(const char* path);

    uint8 ReadByte() override;
    void WriteByte(uint8 value) override;

    // Writes the buffered bytes and closes the file. True when a file was open and every byte
    // written since Open reached it; on false the replacement is given up.
    bool Close();

protected:
    bool Flush();

    zadSharedPtr<zadFileHandle> m_pHandle;
    zadFixedArray<uint8> m_aBuffer;
    uint32 m_nBuffered = 0;
    bool m_bFailed = false;
};
