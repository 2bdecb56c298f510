// zadPacketBuffer: the byte buffer network messages are built in and parsed from.
//
// Integers are big-endian, floats their 32-bit pattern as a big-endian uint32, unsigned
// variable-length integers LEB128 (7 bits a byte, least significant group first, 0x80 on every
// byte but the last). A buffer is written front to back and read from position 0. Failures set a
// sticky error flag instead of throwing: while it is set every read gives 0 and every write fails
// without touching the data, so a reader runs a whole message and tests Error once at the end.
//
// This is the part of the buffer the game's player commands use; the datagram layer adds the
// rest. Game thread only.
#pragma once

#include "framework/types.h"

class zadPacketBuffer {
public:
    // The largest payload of one datagram.
    static constexpr int32 kPacketSize = 1196;

    explicit zadPacketBuffer(int32 capacity = kPacketSize);
    ~zadPacketBuffer();
    zadPacketBuffer(const zadPacketBuffer&) = delete;
    zadPacketBuffer& operator=(const zadPacketBuffer&) = delete;

    // Empties the buffer and clears the error flag.
    void Clear();
    // Clear, then copies size bytes to the start for reading; false (and nothing copied) when
    // they do not fit.
    bool SetData(const void* data, int32 size);

    bool Error() const { return m_bError; }
    int32 BufferSize() const { return m_capacity; }
    int32 Length() const { return m_length; }
    int32 Position() const { return m_position; }
    const uint8* Data() const { return m_pData; }

    uint8 ReadByte();
    uint32 ReadUInt32();
    float ReadFloat();
    uint64 ReadVarInt();

    bool WriteByte(uint8 value);
    bool WriteUInt32(uint32 value);
    bool WriteFloat(float value);
    bool WriteVarInt(uint64 value);

    // Bytes v takes as a varint.
    static int32 VarIntSize(uint64 v);

private:
    bool CanRead(int32 n);
    bool CanWrite(int32 n);

    int32 m_capacity = 0;
    uint8* m_pData = nullptr;
    int32 m_length = 0;
    int32 m_position = 0;
    bool m_bError = false;
};
