// A componented model as the collision queries reach it: the trace of a segment against its
// parts. The model itself comes with the model renderer; until then nothing is ever hit.
#pragma once

#include "framework/types.h"
#include "math/vector.h"

// What zadCorvathComponentedObject::Trace found.
struct zadCorvathComponentTrace {
    float m_fraction = 1.0f; // along the segment, 0 at its start
    zadVec3 m_normal;
    zadVec3 m_point;
    uint8 m_componentFlags = 0; // the flag byte of the hit component
    uint8 m_partFlags = 0;      // the flag byte of the hit part
};

class zadCorvathComponentedObject {
public:
    zadCorvathComponentedObject() = default;
    virtual ~zadCorvathComponentedObject() = default;
    zadCorvathComponentedObject(const zadCorvathComponentedObject&) = delete;
    zadCorvathComponentedObject& operator=(const zadCorvathComponentedObject&) = delete;

    // The segment start -> end swept by radius against the model; true on a hit.
    virtual bool Trace(const zadVec3& start, const zadVec3& end, float radius, zadCorvathComponentTrace& result)
    {
        return false;
    }
};
