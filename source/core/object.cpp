/*
 * Keeps a process-wide registry of class records and answers kind tests and create-by-name
 * requests from it. Each record's constructor links it into one list of all records and one hash
 * bucket, and no code here unlinks it. A lookup hashes the name, scans that bucket and hands the
 * record on, either to a walk up the parent links or to its create function. Objects reach their
 * record through the virtual GetClass, so the object methods mostly forward to the record.
 */
#include "core/object.h"

#include "core/cmd.h"
#include "core/taggedMemory.h"
#include "framework/assert.h"
#include "platform/platformApp.h"

#include <cstdlib>
#include <cstring>

namespace {

// The registry: the registration counter, the all-classes list (newest first) and the name
// buckets. Records register from static initialisers in any translation unit, so the registry
// is created on first use.
struct zadRuntimeClassRegistry {
    int32 counter = 0;
    const zadRuntimeClass* head = nullptr;
    const zadRuntimeClass* buckets[zadRuntimeClass::kBucketCount] = {};
};

zadRuntimeClassRegistry& Registry()
{
    static zadRuntimeClassRegistry registry;
    return registry;
}

const uint8 kGreen[4] = {0, 255, 0, 255};

} // namespace

// ---------------------------------------------------------------------------------------------
// zadRuntimeClass

zadRuntimeClass::zadRuntimeClass(const char* name, const zadRuntimeClass* parent, CreateFunction create)
    : m_pfnCreate(create), m_iTypeId(0), m_szName(name), m_pNext(nullptr), m_pParent(parent), m_pHashNext(nullptr)
{
    zadRuntimeClassRegistry& registry = Registry();
    // Incrementing before the assignment makes the first id 1, so 0 never belongs to a registered
    // record.
    m_iTypeId = ++registry.counter;
    m_pNext = registry.head;
    // The registry keeps the address of the record itself, and the record keeps the name pointer
    // without copying the text, so both must stay valid for as long as lookups can happen.
    registry.head = this;
    const uint32 bucket = HashName(name);
    m_pHashNext = registry.buckets[bucket];
    registry.buckets[bucket] = this;
}

uint32 zadRuntimeClass::HashName(const char* name)
{
    uint32 h = 0;
    if (name) {
        for (const char* c = name; *c; ++c) {
            // The casts make a byte above 127 count as negative whether or not plain char is
            // signed, so buckets agree across platforms; the sum wraps modulo 2^32. "AB" gives 65
            // * 65599 + 66 = 4264001, which is bucket 103.
            h = h * 65599u + uint32(int32(int8(*c)));
        }
    }
    return h % kBucketCount;
}

const zadRuntimeClass* zadRuntimeClass::Find(const char* name)
{
    if (!name) {
        return nullptr;
    }
    for (const zadRuntimeClass* cls = Registry().buckets[HashName(name)]; cls; cls = cls->m_pHashNext) {
        // Different names can share a bucket, so the full text decides.
        if (std::strcmp(cls->m_szName, name) == 0) {
            return cls;
        }
    }
    return nullptr;
}

const zadRuntimeClass* zadRuntimeClass::GetFirst()
{
    return Registry().head;
}

bool zadRuntimeClass::IsA(const zadRuntimeClass* cls) const
{
    if (!cls) {
        return false;
    }
    for (const zadRuntimeClass* record = this; record; record = record->m_pParent) {
        if (record->m_iTypeId == cls->m_iTypeId) {
            return true;
        }
    }
    return false;
}

bool zadRuntimeClass::IsA(const char* className) const
{
    // An unknown name makes Find return null, which the pointer overload answers with false.
    return IsA(Find(className));
}

// ---------------------------------------------------------------------------------------------
// zadObject

const zadRuntimeClass& zadObject::StaticClass()
{
    // The null parent ends every walk up the parent links.
    static const zadRuntimeClass record("zadObject", nullptr, []() -> zadObject* { return nullptr; });
    return record;
}

namespace {
// Initialising this reference forces the record to register even if nothing else asks for it.
[[maybe_unused]] const zadRuntimeClass& zadRegistered_zadObject = zadObject::StaticClass();
}

void* zadObject::operator new(size_t size)
{
    return ZAD_CALLOC(size ? size : 1, zadTaggedMemory::ObjectHeap);
}

void zadObject::operator delete(void* ptr)
{
    if (ptr) {
        ZAD_FREE(ptr);
    }
}

bool zadObject::IsA(const zadRuntimeClass* cls) const
{
    // GetClass is virtual, so the test starts at the object's most derived class, not at the
    // static type of the pointer.
    return GetClass()->IsA(cls);
}

bool zadObject::IsAClassName(const zadStr& className) const
{
    return IsA(zadRuntimeClass::Find(className.c_str()));
}

const char* zadObject::GetClassName() const
{
    return GetClass()->GetName();
}

zadStr zadObject::GetClassNameStr() const
{
    return zadStr(GetClassName());
}

const char* zadObject::GetParentClassName() const
{
    const zadRuntimeClass* parent = GetClass()->GetParent();
    return parent ? parent->GetName() : nullptr;
}

zadStr zadObject::GetParentClassNameStr() const
{
    const char* name = GetParentClassName();
    return name ? zadStr(name) : zadStr();
}

zadObject* zadObject::ConstructObject(const char* className)
{
    const zadRuntimeClass* cls = zadRuntimeClass::Find(className);
    return cls ? cls->Create() : nullptr;
}

void zadObject::FailConstruct(const char* className)
{
    zadPlatform::cApp->Error("zadObject::ConstructObject: could not construct object (\"%s\")\n", className);
    std::abort(); // the error service never returns
}

void zadObject::ListRuntimeClasses()
{
    zadPlatform::cApp->PrintColor(kGreen, "-------------- Runtime Classes ---------------\n");
    for (const zadRuntimeClass* cls = zadRuntimeClass::GetFirst(); cls; cls = cls->Next()) {
        const zadRuntimeClass* parent = cls->GetParent();
        // Ids come out in descending order, ending with zadObject as id 1 and "(no parent)".
        zadPlatform::cApp->Print("%s %s %i\n", cls->GetName(), parent ? parent->GetName() : "(no parent)",
                                 cls->GetTypeId());
    }
    zadPlatform::cApp->PrintColor(kGreen, "----------------------------------------------\n\n");
}

void zadObject::Init()
{
    // A name already taken by a variable, a command or an action is refused (and reported) by
    // the command registry.
    Cmd_AddCommand("listRuntimeClasses", &zadObject::ListRuntimeClasses);
    // Printed whether or not the command was accepted.
    zadPlatform::cApp->Print("Runtime Object Initialized\n");
}
