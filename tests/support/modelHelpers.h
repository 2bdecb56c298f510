// Helpers of the model tests: the bytes of a small MX box and a level object that owns a
// componented object (its bounds are the tree's, its opacity settable).
#pragma once

#include "game/corvathObject.h"
#include "game/model/corvathCOB.h"
#include "tools/modelBytes.h"

#include <string>

namespace zadTest {

// An MX box without textures: eight corners from -hx to hx along x and -h to h on the other
// axes (file axes), one texture group of two triangles.
inline std::string BoxModelBytes(float hx, float h)
{
    const uint8 white[4] = {255, 255, 255, 255};
    zadModelBytes b;
    b.Header();
    b.S16(0);
    b.S16(1);
    b.S16(1);
    b.MXList(0, 8);
    for (int32 i = 0; i < 8; ++i) {
        b.MXVertex((i & 1) ? hx : -hx, (i & 2) ? h : -h, (i & 4) ? h : -h, white, 0, 0);
    }
    b.S16(1);
    b.MXTexGroup(0, 2);
    b.MXTriangle(0, 1, 2, 0, 0, 1);
    b.MXTriangle(5, 6, 7, 0, 0, 1);
    b.S16(0);
    b.S16(0);
    b.U16(0);
    return std::string(reinterpret_cast<const char*>(b.Data()), size_t(b.Size()));
}

// A box of half size h with two opaque texture groups of two sides each, one per texture
// (texture0, texture1); texture coordinates (x side, y side) of the corner.
inline std::string TwoTextureBoxBytes(float h, const char* texture0, const char* texture1)
{
    const uint8 white[4] = {255, 255, 255, 255};
    zadModelBytes b;
    b.Header();
    b.S16(2);
    b.Str(texture0);
    b.Str(texture1);
    b.S16(1);
    b.S16(1);
    b.MXList(0, 8);
    for (int32 i = 0; i < 8; ++i) {
        b.MXVertex((i & 1) ? h : -h, (i & 2) ? h : -h, (i & 4) ? h : -h, white, float(i & 1), float((i >> 1) & 1));
    }
    b.S16(2);
    b.MXTexGroup(0, 4);
    b.MXTriangle(0, 1, 2, 0, 0, -1);
    b.MXTriangle(1, 3, 2, 0, 0, -1);
    b.MXTriangle(4, 6, 5, 0, 0, 1);
    b.MXTriangle(5, 6, 7, 0, 0, 1);
    b.MXTexGroup(1, 4);
    b.MXTriangle(0, 4, 1, 0, -1, 0);
    b.MXTriangle(1, 4, 5, 0, -1, 0);
    b.MXTriangle(2, 3, 6, 0, 1, 0);
    b.MXTriangle(3, 7, 6, 0, 1, 0);
    b.S16(0);
    b.S16(0);
    b.U16(0);
    return std::string(reinterpret_cast<const char*>(b.Data()), size_t(b.Size()));
}

// A level object whose bounds are those of its componented object (the radius's without one).
class ComponentedOwner : public zadCorvathObject {
public:
    float GetOpacity() override { return opacity; }
    void UpdateBounds() override
    {
        m_bounds.Clear();
        if (cob != nullptr) {
            cob->AddComponentBounds(cob->m_root);
        }
        if (m_bounds.max.x < m_bounds.min.x) {
            zadCorvathObject::UpdateBounds();
        }
    }
    zadCorvathComponentedObject* cob = nullptr;
    float opacity = 1.0f;
};

} // namespace zadTest
