#include "network/packetBuffer.h"

#include <cstring>

zadPacketBuffer::zadPacketBuffer(int32 capacity)
{
    if (capacity > 0) {
        m_pData = new uint8[size_t(capacity)]();
        m_capacity = capacity;
    }
}

zadPacketBuffer::~zadPacketBuffer()
{
    delete[] m_pData;
}

void zadPacketBuffer::Clear()
{
    if (m_pData != nullptr) {
        m_length = 0;
        m_position = 0;
        m_bError = false;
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

bool zadPacketBuffer::CanRead(int32 n)
{
    if (m_bError || m_length - m_position < n) {
        m_bError = true;
        return false;
    }
    return true;
}

bool zadPacketBuffer::CanWrite(int32 n)
{
    if (m_bError || m_pData == nullptr || m_capacity - m_position < n) {
        m_bError = true;
        return false;
    }
    return true;
}

uint8 zadPacketBuffer::ReadByte()
{
    if (!CanRead(1)) {
        return 0;
    }
    return m_pData[m_position++];
}

uint32 zadPacketBuffer::ReadUInt32()
{
    if (!CanRead(4)) {
        return 0;
    }
    const uint8* p = m_pData + m_position;
    m_position += 4;
    return (uint32(p[0]) << 24) | (uint32(p[1]) << 16) | (uint32(p[2]) << 8) | uint32(p[3]);
}

float zadPacketBuffer::ReadFloat()
{
    const uint32 bits = ReadUInt32();
    float value;
    std::memcpy(&value, &bits, sizeof(value));
    return value;
}

uint64 zadPacketBuffer::ReadVarInt()
{
    uint64 value = 0;
    uint32 shift = 0;
    while (true) {
        if (!CanRead(1)) {
            return value;
        }
        const uint8 byte = m_pData[m_position++];
        value |= uint64(byte & 0x7F) << (shift & 63);
        shift += 7;
        if ((byte & 0x80) == 0) {
            return value;
        }
    }
}

bool zadPacketBuffer::WriteByte(uint8 value)
{
    if (!CanWrite(1)) {
        return false;
    }
    m_pData[m_position++] = value;
    m_length = m_position > m_length ? m_position : m_length;
    return true;
}

bool zadPacketBuffer::WriteUInt32(uint32 value)
{
    if (!CanWrite(4)) {
        return false;
    }
    uint8* p = m_pData + m_position;
    p[0] = uint8(value >> 24);
    p[1] = uint8(value >> 16);
    p[2] = uint8(value >> 8);
    p[3] = uint8(value);
    m_position += 4;
    m_length = m_position > m_length ? m_position : m_length;
    return true;
}

bool zadPacketBuffer::WriteFloat(float value)
{
    uint32 bits;
    std::memcpy(&bits, &value, sizeof(bits));
    return WriteUInt32(bits);
}

int32 zadPacketBuffer::VarIntSize(uint64 v)
{
    int32 size = 1;
    while (v >= 128) {
        v >>= 7;
        ++size;
    }
    return size;
}

bool zadPacketBuffer::WriteVarInt(uint64 value)
{
    if (!CanWrite(VarIntSize(value))) {
        return false;
    }
    while (value > 127) {
        m_pData[m_position++] = uint8((value & 0x7F) | 0x80);
        value >>= 7;
    }
    m_pData[m_position++] = uint8(value);
    m_length = m_position > m_length ? m_position : m_length;
    return true;
}
