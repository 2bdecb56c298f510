// Runtime classes: objects created by class name, kind tests and the class registry.
//
// Every class whose objects are created by name, tested for kind at run time or written into
// a save derives from zadObject and owns one constant class record, a zadRuntimeClass. Records
// register themselves during static initialisation, each the first time it is asked for
// (construct on first use), and a record asks for its parent's record first; zadObject's record
// is therefore always the first and gets type id 1. Records are found by exact, case-sensitive
// name in 127 hash buckets (h = h * 65599 + signed byte); kind tests compare type ids along
// the parent links.
//
// A class declares its record with ZAD_DECLARE_CLASS(Class) inside its body (the members after
// it are private until an access specifier follows) and defines it in one source file, at
// global scope, with ZAD_IMPLEMENT_CLASS(Class, Parent), or ZAD_IMPLEMENT_ABSTRACT_CLASS for a
// class that is never created by name. The definition also registers the record during static
// initialisation, so every class is known before main.
//
// Objects come from the "object" tagged heap, zero-filled before their constructor runs.
#pragma once

#include "framework/kstring.h"
#include "framework/types.h"

#include <cstddef>

class zadObject;
class zadArchive;

class zadRuntimeClass {
public:
    typedef zadObject* (*CreateFunction)();

    static constexpr uint32 kBucketCount = 127;

    // Registers the record: the next type id, the head of the all-classes list and the head of
    // its name's bucket. Nothing checks for duplicates; the later of two equal names is found.
    zadRuntimeClass(const char* name, const zadRuntimeClass* parent, CreateFunction create);
    zadRuntimeClass(const zadRuntimeClass&) = delete;
    zadRuntimeClass& operator=(const zadRuntimeClass&) = delete;

    // The record of exactly this name, or null (also for a null name).
    static const zadRuntimeClass* Find(const char* name);
    // Bucket of a name: h = h * 65599 + signed byte, modulo 127.
    static uint32 HashName(const char* name);
    // The most recently registered record; Next() walks towards the first.
    static const zadRuntimeClass* GetFirst();

    // This record or one of its ancestors has the type id of the record named className.
    bool IsA(const char* className) const;
    // This record or one of its ancestors has cls's type id.
    bool IsA(const zadRuntimeClass* cls) const;
    bool operator==(const zadRuntimeClass& other) const { return m_iTypeId == other.m_iTypeId; }

    // A new default-constructed object of exactly this class; null for an abstract class.
    zadObject* Create() const { return m_pfnCreate(); }

    int32 GetTypeId() const { return m_iTypeId; }
    const char* GetName() const { return m_szName; }
    const zadRuntimeClass* GetParent() const { return m_pParent; }
    const zadRuntimeClass* Next() const { return m_pNext; }

private:
    CreateFunction m_pfnCreate;
    int32 m_iTypeId;
    const char* m_szName;
    const zadRuntimeClass* m_pNext;     // registered just before this one
    const zadRuntimeClass* m_pParent;   // the direct base's record; null only for zadObject
    const zadRuntimeClass* m_pHashNext; // next record of the same bucket
};

// Declares a class's record, its create function and its GetClass override.
#define ZAD_DECLARE_CLASS(Class)                     \
public:                                              \
    static const zadRuntimeClass& StaticClass();     \
    static zadObject* CreateInstance();              \
    const zadRuntimeClass* GetClass() const override \
    {                                                \
        return &StaticClass();                       \
    }                                                \
                                                     \
private:

#define ZAD_IMPLEMENT_CLASS_WITH(Class, Parent, createBody)                                          \
    zadObject* Class::CreateInstance()                                                               \
    {                                                                                                \
        createBody;                                                                                  \
    }                                                                                                \
    const zadRuntimeClass& Class::StaticClass()                                                      \
    {                                                                                                \
        static const zadRuntimeClass record(#Class, &Parent::StaticClass(), &Class::CreateInstance); \
        return record;                                                                               \
    }                                                                                                \
    namespace {                                                                                      \
    [[maybe_unused]] const zadRuntimeClass& zadRegistered_##Class = Class::StaticClass();            \
    }

// Defines the record of a class that is created by name.
#define ZAD_IMPLEMENT_CLASS(Class, Parent) ZAD_IMPLEMENT_CLASS_WITH(Class, Parent, return new Class)
// Defines the record of an abstract class: its create function returns null.
#define ZAD_IMPLEMENT_ABSTRACT_CLASS(Class, Parent) ZAD_IMPLEMENT_CLASS_WITH(Class, Parent, return nullptr)

class zadObject {
public:
    zadObject() = default;

    // The object's class record.
    virtual const zadRuntimeClass* GetClass() const { return &StaticClass(); }
    virtual ~zadObject() = default;
    // Appends the object's own data to an archive; a subclass calls its parent's first.
    virtual void Save(zadArchive& archive) {}
    // Reads back what Save wrote, in the same order.
    virtual void Load(zadArchive& archive) {}

    static const zadRuntimeClass& StaticClass();

    // Memory from the "object" heap, zero-filled before the constructor runs.
    static void* operator new(size_t size);
    static void operator delete(void* ptr);

    // The object's class is cls or derives from it.
    bool IsA(const zadRuntimeClass* cls) const;
    // The same against the record that className finds; false for an unknown name.
    bool IsAClassName(const zadStr& className) const;

    template <typename T>
    bool IsInstanceOf() const
    {
        return IsA(&T::StaticClass());
    }

    // obj when it is a T or derives from it, else null (also for a null obj).
    template <typename T>
    static T* Cast(zadObject* obj)
    {
        return obj && obj->IsA(&T::StaticClass()) ? static_cast<T*>(obj) : nullptr;
    }
    template <typename T>
    static const T* Cast(const zadObject* obj)
    {
        return obj && obj->IsA(&T::StaticClass()) ? static_cast<const T*>(obj) : nullptr;
    }

    const char* GetClassName() const;
    zadStr GetClassNameStr() const;
    // The parent class's name; null (or empty) when there is none.
    const char* GetParentClassName() const;
    zadStr GetParentClassNameStr() const;

    // A new object of the class named className; null for a null or unknown name and for an
    // abstract class. Checks no base class and reports nothing.
    static zadObject* ConstructObject(const char* className);

    // A new T; a class that yields no object (abstract, out of memory) is a fatal error.
    template <typename T>
    static T* ConstructObject()
    {
        zadObject* obj = T::StaticClass().Create();
        if (!obj) {
            FailConstruct(T::StaticClass().GetName());
        }
        return static_cast<T*>(obj);
    }

    // Engine start-up: registers the console command "listRuntimeClasses" and reports.
    static void Init();
    // The handler of "listRuntimeClasses": prints every record, newest first.
    static void ListRuntimeClasses();

private:
    [[noreturn]] static void FailConstruct(const char* className);
};
