// Little-endian bytes of MX model and COB componented-object files, record by record: the writer
// of the COB tool and of the tests' and fuzz seeds' model fixtures. A caller writes the fields in
// file order; the record functions write one whole record each.
#pragma once

#include "framework/array.h"
#include "framework/types.h"

class zadModelBytes {
public:
    zadModelBytes() : m_bytes(4096) {}

    void U8(uint8 v) { m_bytes.Push(v); }
    void U16(uint16 v);
    void S16(int16 v) { U16(uint16(v)); }
    void U32(uint32 v);
    void S32(int32 v) { U32(uint32(v)); }
    void F32(float v);
    void Vec3(float x, float y, float z);
    // The text and its NUL.
    void Str(const char* text);
    void Zero(uint32 n);
    // "TYMO" and version 2.
    void Header();

    // MX records.
    // position (file axes), colour B G R A, texture coordinates; 32 bytes.
    void MXVertex(float x, float y, float z, const uint8 bgra[4], float u, float v);
    // The list's header: 2 reserved bytes, groupFlags, vertex count.
    void MXList(int16 groupFlags, int16 vertexCount);
    // A texture group's header: 6 reserved bytes, texture index, triangle count.
    void MXTexGroup(int16 textureIndex, int16 triangleCount);
    // Indices a, b, c relative to the list's base, 2 reserved bytes, the face normal; 20 bytes.
    void MXTriangle(int16 a, int16 b, int16 c, float nx, float ny, float nz);
    // A frame-vertex record of frame animation; 32 bytes.
    void MXFrameVertex(float x, float y, float z, const uint8 bgra[4], float u, float v, uint32 flags);
    // A fire point: the link only when withLink (models with frame animation).
    void MXFirePoint(bool withLink, int16 link, uint16 id, const float position[3], const float direction[3],
                     const float up[3]);
    void MXSpotFx(uint16 type, const float position[3], const float direction[3], const float up[3], float delay,
                  float onTime, float offTime, uint16 primary, uint16 secondary, const uint8 bgra[4], const char* sound,
                  float volume, float parameter);

    // COB records.
    // A component's model index and key-frame count; then the keys, zone count, zones, child count.
    void COBKeyTranslation(float start, float duration, float x, float y, float z, bool flag);
    void COBKeyRotation(float start, float duration, const float axis[3], const float pivot[3], float degrees,
                        bool localAxis);
    void COBKeyFrame(float start, float duration);
    void COBKeyState(float start, float duration, int16 value);
    void COBKeySound(float start, float duration, const char* sound);
    // type, flag, damage per second, centre and half size (file axes); types 1 and 2 continue
    // with a plane count and the planes.
    void COBZone(uint16 type, bool flag, float damage, const float centre[3], const float halfSize[3]);
    void COBPlane(float nx, float ny, float nz, float distance, bool flag, float damage);

    const uint8* Data() const { return m_bytes.Data(); }
    uint64 Size() const { return m_bytes.Length(); }
    zadArray<uint8>& Bytes() { return m_bytes; }

private:
    zadArray<uint8> m_bytes;
};
