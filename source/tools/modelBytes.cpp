// Little-endian model file records (see modelBytes.h).
#include "tools/modelBytes.h"

#include <cstring>

// Low byte first whatever the host's byte order: 0x1234 gives 34 12. The wider writers all come
// down to this.
void zadModelBytes::U16(uint16 v)
{
    U8(uint8(v));
    U8(uint8(v >> 8));
}

void zadModelBytes::U32(uint32 v)
{
    U16(uint16(v));
    U16(uint16(v >> 16));
}

void zadModelBytes::F32(float v)
{
    // Copies the bit pattern, so no value is rounded or converted on the way.
    uint32 bits;
    std::memcpy(&bits, &v, 4);
    U32(bits);
}

void zadModelBytes::Vec3(float x, float y, float z)
{
    F32(x);
    F32(y);
    F32(z);
}

// The text must not be null, and it ends at its first NUL; an empty text still writes one byte.
void zadModelBytes::Str(const char* text)
{
    for (const char* p = text; *p != '\0'; ++p) {
        U8(uint8(*p));
    }
    U8(0);
}

void zadModelBytes::Zero(uint32 n)
{
    for (uint32 i = 0; i < n; ++i) {
        U8(0);
    }
}

void zadModelBytes::Header()
{
    U8('T');
    U8('Y');
    U8('M');
    U8('O');
    S32(2);
}

// The colour starts at byte 16, after the position and four zero bytes, which puts alpha at byte
// 19, where Tools_MarkMXTranslucent changes it.
void zadModelBytes::MXVertex(float x, float y, float z, const uint8 bgra[4], float u, float v)
{
    Vec3(x, y, z);
    Zero(4);
    for (int32 i = 0; i < 4; ++i) {
        U8(bgra[i]);
    }
    Zero(4);
    F32(u);
    F32(v);
}

void zadModelBytes::MXList(int16 groupFlags, int16 vertexCount)
{
    Zero(2);
    S16(groupFlags);
    S16(vertexCount);
}

void zadModelBytes::MXTexGroup(int16 textureIndex, int16 triangleCount)
{
    Zero(6);
    S16(textureIndex);
    S16(triangleCount);
}

void zadModelBytes::MXTriangle(int16 a, int16 b, int16 c, float nx, float ny, float nz)
{
    S16(a);
    S16(b);
    S16(c);
    Zero(2);
    Vec3(nx, ny, nz);
}

// Unlike MXVertex, the colour follows the position directly at byte 12, and the flags take the
// last four bytes.
void zadModelBytes::MXFrameVertex(float x, float y, float z, const uint8 bgra[4], float u, float v, uint32 flags)
{
    Vec3(x, y, z);
    for (int32 i = 0; i < 4; ++i) {
        U8(bgra[i]);
    }
    Zero(4);
    F32(u);
    F32(v);
    U32(flags);
}

// Takes 38 bytes, or 40 with the link. A reader cannot tell the two apart from the record itself,
// so withLink must agree with the model's animation layout.
void zadModelBytes::MXFirePoint(bool withLink, int16 link, uint16 id, const float position[3], const float direction[3],
                                const float up[3])
{
    if (withLink) {
        S16(link);
    }
    U16(id);
    Vec3(position[0], position[1], position[2]);
    Vec3(direction[0], direction[1], direction[2]);
    Vec3(up[0], up[1], up[2]);
}

// 58 fixed bytes, then the sound text, then 8 more bytes, so the record's length varies with the
// sound.
void zadModelBytes::MXSpotFx(uint16 type, const float position[3], const float direction[3], const float up[3],
                             float delay, float onTime, float offTime, uint16 primary, uint16 secondary,
                             const uint8 bgra[4], const char* sound, float volume, float parameter)
{
    U16(type);
    Vec3(position[0], position[1], position[2]);
    Vec3(direction[0], direction[1], direction[2]);
    Vec3(up[0], up[1], up[2]);
    F32(delay);
    F32(onTime);
    F32(offTime);
    U16(primary);
    U16(secondary);
    for (int32 i = 0; i < 4; ++i) {
        U8(bgra[i]);
    }
    Str(sound);
    F32(volume);
    F32(parameter);
}

// Each key record opens with a 16-bit kind: 0 here, 1 for rotation, 2 for frame, and 3 for both
// state and sound.
void zadModelBytes::COBKeyTranslation(float start, float duration, float x, float y, float z, bool flag)
{
    S16(0);
    F32(start);
    F32(duration);
    Vec3(x, y, z);
    U16(flag ? 1 : 0);
}

void zadModelBytes::COBKeyRotation(float start, float duration, const float axis[3], const float pivot[3],
                                   float degrees, bool localAxis)
{
    S16(1);
    F32(start);
    F32(duration);
    Vec3(axis[0], axis[1], axis[2]);
    Vec3(pivot[0], pivot[1], pivot[2]);
    F32(degrees);
    U16(localAxis ? 1 : 0);
}

void zadModelBytes::COBKeyFrame(float start, float duration)
{
    S16(2);
    F32(start);
    F32(duration);
}

void zadModelBytes::COBKeyState(float start, float duration, int16 value)
{
    S16(3);
    F32(start);
    F32(duration);
    // Kind 3 is split by this second number: 0 means a 16-bit value follows, 1 means a sound text
    // follows.
    U16(0);
    S16(value);
}

void zadModelBytes::COBKeySound(float start, float duration, const char* sound)
{
    S16(3);
    F32(start);
    F32(duration);
    U16(1);
    Str(sound);
}

// 32 bytes. For types 1 and 2 the caller must write the plane count and the planes itself,
// straight after this.
void zadModelBytes::COBZone(uint16 type, bool flag, float damage, const float centre[3], const float halfSize[3])
{
    U16(type);
    U16(flag ? 1 : 0);
    F32(damage);
    Vec3(centre[0], centre[1], centre[2]);
    Vec3(halfSize[0], halfSize[1], halfSize[2]);
}

// 22 bytes, with the flag between the distance and the damage.
void zadModelBytes::COBPlane(float nx, float ny, float nz, float distance, bool flag, float damage)
{
    Vec3(nx, ny, nz);
    F32(distance);
    U16(flag ? 1 : 0);
    F32(damage);
}
