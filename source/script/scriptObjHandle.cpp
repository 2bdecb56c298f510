// "ref": a script value that holds a handle to an object of any reference type together with
// its type, so that scripts can keep, compare and pass handles without knowing their type and
// cast them back later. While it holds an object with its type it owns one reference to it.
#include "script/scriptObjHandle.h"

#include "framework/assert.h"
#include "framework/kstring.h"
#include "script/scriptBindings.h"

#include <angelscript.h>

#include <new>

namespace {
// Keeps a counted object pointer paired with its type, and reaches the script engine through this
// one shared pointer. Registration sets it before any "ref" can exist, and the counting calls use
// it without a null check. Values enter through Assign or AssignRef, which drop the old reference
// and take a new one, and leave through Cast, which gives the receiver a reference of its own. An
// object counts as held only while both m_ref and m_type are set.
asIScriptEngine* sObjHandleEngine = nullptr;

// Handles in script variables may lie on 4-byte boundaries: read and written bytewise.
void* ObjHandleRead(const void* address)
{
    // A null address reads as a null handle, so callers need no test of their own.
    void* handle = nullptr;
    if (address != nullptr) {
        std::memcpy(&handle, address, sizeof(handle));
    }
    return handle;
}
void ObjHandleWrite(void* address, void* handle)
{
    // Copies the pointer's bytes without touching any count: whoever calls this must already have
    // added the reference that the destination will own.
    std::memcpy(address, &handle, sizeof(handle));
}
} // namespace

asIScriptEngine* ScriptObjHandle_GetEngine()
{
    return sObjHandleEngine;
}
void ScriptObjHandle_SetEngine(asIScriptEngine* engine)
{
    sObjHandleEngine = engine;
}

zadScriptObjHandle::zadScriptObjHandle(const zadScriptObjHandle& other)
    : m_spare(other.m_spare), m_ref(other.m_ref), m_type(other.m_type)
{
    // The fields were copied bit for bit, so without this the two handles would share one
    // reference and release it twice.
    AddRefHeld();
}

zadScriptObjHandle::~zadScriptObjHandle()
{
    Release();
}

void zadScriptObjHandle::AddRefHeld()
{
    // An object can be stored without a type, when the engine finds no type info for an id. Such a
    // pointer is not counted, and Release applies the same test so that the two stay balanced.
    if (m_ref != nullptr && m_type != nullptr) {
        sObjHandleEngine->AddRefScriptObject(m_ref, m_type);
    }
}

void zadScriptObjHandle::Release()
{
    if (m_ref != nullptr && m_type != nullptr) {
        void* object = m_ref;
        asITypeInfo* type = m_type;
        // The fields are emptied before the engine call, because releasing the last reference can
        // run a script destructor that may reach this handle again. It then finds nothing held and
        // can't release twice.
        m_spare = 0;
        m_ref = nullptr;
        m_type = nullptr;
        sObjHandleEngine->ReleaseScriptObject(object, type);
    }
}

void zadScriptObjHandle::Set(void* object, asITypeInfo* type)
{
    // Returns early for the object already held. With a count of 1, releasing first would destroy
    // the object before AddRefHeld could keep it. The stored type also stays as it is.
    if (object == m_ref) {
        return;
    }
    Release();
    m_ref = object;
    m_type = type;
    AddRefHeld();
}

zadScriptObjHandle& zadScriptObjHandle::AssignRef(const zadScriptObjHandle& other)
{
    // Covers self-assignment as well as another handle to the same object; in both cases the count
    // is already right.
    if (other.m_ref == m_ref) {
        return *this;
    }
    Release();
    m_spare = other.m_spare;
    m_ref = other.m_ref;
    m_type = other.m_type;
    AddRefHeld();
    return *this;
}

zadScriptObjHandle& zadScriptObjHandle::Assign(void* address, int32 typeId)
{
    // A type id of 0 means the script passed null. The fields are cleared again after Release
    // because Release leaves them alone when an object is stored without its type.
    if (typeId == 0) {
        Release();
        m_ref = nullptr;
        m_type = nullptr;
        return *this;
    }
    void* object = address;
    // For a handle argument, address points at the variable that holds the handle, so the object
    // pointer must be read out of it. Otherwise address is the object itself. The handle bit is
    // then removed so that the lookup works on the object's own type.
    if ((typeId & asTYPEID_OBJHANDLE) != 0) {
        object = ObjHandleRead(address);
        typeId &= ~asTYPEID_OBJHANDLE;
    }
    Set(object, sObjHandleEngine->GetTypeInfoById(typeId));
    return *this;
}

bool zadScriptObjHandle::Equals(const zadScriptObjHandle& other) const
{
    // Stricter than EqualsAny: type and m_spare must match as well as the object.
    return m_spare == other.m_spare && m_ref == other.m_ref && m_type == other.m_type;
}

// Compares object addresses only and ignores the type. Null, passed as type id 0, equals a handle
// that holds no object.
bool zadScriptObjHandle::EqualsAny(void* address, int32 typeId) const
{
    void* object = nullptr;
    if (typeId != 0) {
        object = address;
        if ((typeId & asTYPEID_OBJHANDLE) != 0) {
            object = ObjHandleRead(address);
        }
    }
    return object == m_ref;
}

void zadScriptObjHandle::Cast(void* out, int32 typeId) const
{
    // Written first so that each early return below leaves the script with a null handle and not
    // with leftover bytes.
    ObjHandleWrite(out, nullptr);
    if (m_type == nullptr) {
        return;
    }
    ZAD_ASSERT(typeId & asTYPEID_OBJHANDLE);
    asITypeInfo* requested = sObjHandleEngine->GetTypeInfoById(typeId & ~asTYPEID_OBJHANDLE);
    if (requested == nullptr) {
        return;
    }
    if (requested == m_type) {
        // A held function handle decides for itself whether it fits the requested type.
        if (std::strcmp(m_type->GetName(), "_builtin_function_") == 0) {
            // Matching type info isn't enough for functions: the signature has to fit too, and if
            // it doesn't, the result stays null.
            if (!static_cast<asIScriptFunction*>(m_ref)->IsCompatibleWithTypeId(typeId)) {
                return;
            }
        }
        // The receiver gets its own reference, separate from the one this handle keeps, so either
        // may be released first.
        sObjHandleEngine->AddRefScriptObject(m_ref, m_type);
        ObjHandleWrite(out, m_ref);
        return;
    }
    // Only a script class converts to another type (a base class or an interface it
    // implements); an object of a registered engine class never does.
    if ((m_type->GetFlags() & asOBJ_SCRIPT_OBJECT) == 0) {
        return;
    }
    void* converted = nullptr;
    // A cast that isn't possible leaves converted null, so both the return code and the pointer
    // are tested before anything is written.
    if (sObjHandleEngine->RefCastObject(m_ref, m_type, requested, &converted) >= 0 && converted != nullptr) {
        ObjHandleWrite(out, converted); // RefCastObject added the reference
    }
}

namespace {

void ObjHandleConstruct(zadScriptObjHandle* self)
{
    new (self) zadScriptObjHandle();
}
void ObjHandleCopyConstruct(zadScriptObjHandle* self, const zadScriptObjHandle& other)
{
    new (self) zadScriptObjHandle(other);
}
void ObjHandleConstructAny(zadScriptObjHandle* self, void* address, int typeId)
{
    // Assign reads and may release the current fields, so the raw memory must first become an
    // empty handle.
    new (self) zadScriptObjHandle();
    self->Assign(address, typeId);
}
void ObjHandleDestruct(zadScriptObjHandle* self)
{
    // Ends the value's life without freeing memory, which belongs to the script engine.
    self->~zadScriptObjHandle();
}

} // namespace

void ScriptObjHandle_Register(zadScriptRegistry& r)
{
    asIScriptEngine* e = r.m_pEngine;
    // Comes before the registrations so that the engine pointer is in place when the first handle
    // is made.
    ScriptObjHandle_SetEngine(e);
    // asOBJ_ASHANDLE makes scripts treat this value type as a handle, so it takes part in handle
    // syntax such as @r = @obj.
    r.Check(
        e->RegisterObjectType("ref", sizeof(zadScriptObjHandle), asOBJ_VALUE | asOBJ_ASHANDLE | asOBJ_APP_CLASS_CDAK),
        "ref");
    r.Check(e->RegisterObjectBehaviour("ref", asBEHAVE_CONSTRUCT, "void f()", asFUNCTION(ObjHandleConstruct),
                                       asCALL_CDECL_OBJFIRST),
            "ref void f()");
    r.Check(e->RegisterObjectBehaviour("ref", asBEHAVE_CONSTRUCT, "void f(const ref &in)",
                                       asFUNCTION(ObjHandleCopyConstruct), asCALL_CDECL_OBJFIRST),
            "ref void f(const ref &in)");
    r.Check(e->RegisterObjectBehaviour("ref", asBEHAVE_CONSTRUCT, "void f(const ?&in)",
                                       asFUNCTION(ObjHandleConstructAny), asCALL_CDECL_OBJFIRST),
            "ref void f(const ?&in)");
    r.Check(e->RegisterObjectBehaviour("ref", asBEHAVE_DESTRUCT, "void f()", asFUNCTION(ObjHandleDestruct),
                                       asCALL_CDECL_OBJFIRST),
            "ref destructor");
    // The reference cast of the 2.29 series is a pair of cast methods in 2.35.
    r.Check(e->RegisterObjectMethod("ref", "void opCast(?&out)", asMETHOD(zadScriptObjHandle, Cast), asCALL_THISCALL),
            "void opCast(?&out)");
    r.Check(
        e->RegisterObjectMethod("ref", "void opImplCast(?&out)", asMETHOD(zadScriptObjHandle, Cast), asCALL_THISCALL),
        "void opImplCast(?&out)");
    // Handle assignment ("@r = @obj") is opHndlAssign in 2.35; value assignment keeps opAssign.
    static const char* const kAssignNames[2] = {"opAssign", "opHndlAssign"};
    // Static, so the text behind each c_str() stays valid after this function returns.
    static zadStr sDecls[4];
    for (int32 n = 0; n < 2; ++n) {
        const char* name = kAssignNames[n];
        // Each name fills two slots: opAssign uses 0 and 1, opHndlAssign 2 and 3. Slot 3, for
        // example, holds "ref &opHndlAssign(const ?&in)".
        const int32 base = n * 2;
        sDecls[base] = zadStr::Format("ref &%s(const ref &in)", name);
        sDecls[base + 1] = zadStr::Format("ref &%s(const ?&in)", name);
        r.Check(e->RegisterObjectMethod("ref", sDecls[base].c_str(), asMETHOD(zadScriptObjHandle, AssignRef),
                                        asCALL_THISCALL),
                sDecls[base].c_str());
        // A ?&in parameter reaches native code as two arguments, an address and a type id, which
        // is why Assign takes both.
        r.Check(e->RegisterObjectMethod("ref", sDecls[base + 1].c_str(), asMETHOD(zadScriptObjHandle, Assign),
                                        asCALL_THISCALL),
                sDecls[base + 1].c_str());
    }
    r.Check(e->RegisterObjectMethod("ref", "bool opEquals(const ref &in) const", asMETHOD(zadScriptObjHandle, Equals),
                                    asCALL_THISCALL),
            "bool opEquals(const ref &in) const");
    r.Check(e->RegisterObjectMethod("ref", "bool opEquals(const ?&in) const", asMETHOD(zadScriptObjHandle, EqualsAny),
                                    asCALL_THISCALL),
            "bool opEquals(const ?&in) const");
}
