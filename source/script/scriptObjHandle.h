// zadScriptObjHandle: the engine object behind the script type "ref", a handle to an object of
// any script reference type together with the object's type. While both are set it owns one
// reference to the object, counted through the script manager's engine.
#pragma once

#include "framework/types.h"

#include <cstring>

// The script library's names (namespace AngelScript, see angelscript.h with AS_DEBIAN_LIB).
namespace AngelScript {
class asITypeInfo;
} // namespace AngelScript
using AngelScript::asITypeInfo;

// Packed to 4 bytes: the script stack aligns values to 4 bytes only.
#pragma pack(push, 4)
class zadScriptObjHandle {
public:
    zadScriptObjHandle() = default;
    zadScriptObjHandle(const zadScriptObjHandle& other);
    ~zadScriptObjHandle();
    zadScriptObjHandle& operator=(const zadScriptObjHandle& other) { return AssignRef(other); }

    // Holds object (of type) instead; nothing when it already holds object.
    void Set(void* object, asITypeInfo* type);
    // Gives back the held reference and empties the handle.
    void Release();
    // Takes the other handle's object and type (nothing when it holds the same object).
    zadScriptObjHandle& AssignRef(const zadScriptObjHandle& other);
    // Takes the object at address (the handle stored there when typeId has the handle bit); a
    // type id of 0 empties the handle.
    zadScriptObjHandle& Assign(void* address, int32 typeId);
    bool Equals(const zadScriptObjHandle& other) const;
    // The object the argument designates is the held one (the type is not compared).
    bool EqualsAny(void* address, int32 typeId) const;
    // The held object as a handle of the requested type (typeId has the handle bit), with a
    // reference added; null when it does not convert.
    void Cast(void* out, int32 typeId) const;

    void* GetRef() const { return m_ref; }
    asITypeInfo* GetType() const { return m_type; }

private:
    void AddRefHeld();

    uint64 m_spare = 0;
    void* m_ref = nullptr;
    asITypeInfo* m_type = nullptr;
};
#pragma pack(pop)
