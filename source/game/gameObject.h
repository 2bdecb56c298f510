// zadGameObject: the base of everything that lives in the game's object list and is ticked,
// saved and removed by the game (actors, level objects, particles, trails), and
// zadGameObjectRef, the counted reference through which objects point at each other.
//
// A game object links itself at the tail of the game's object list when it is constructed (the
// list the game object helper names), so the list runs in construction order. It carries its
// placement (origin, scale, yaw, pitch, roll), an intrusive reference count, one counted
// reference of its own (the held object: an enemy's target, a particle's emitter), a network
// slot, a process-unique object id that save games use to restore references, and the removed
// flag. Removal takes two steps: Remove flags the object; the object loop takes it out of the
// list and deletes it once no counted reference holds it (see objectList.h).
//
// Reference counts change with atomic instructions only and never go below 0: a drop on an
// object whose count is already 0 leaves it at 0. A count of 0 deletes nothing by itself.
//
// Axes: local X right, Y forward, Z up; yaw 0 faces +Y and positive pitch looks toward +Z.
//
// Save layout (one archive block each, in this order): origin (12 bytes), scale (12), yaw,
// pitch, roll (4 each), spawn time (int32), network id (int16), reference count (int32),
// object id (uint32), removed (int32 1 or 0), held object's id (uint32; 0 for none or a removed
// one). Loading ignores the saved count (the restored references rebuild it), queues the held
// reference for the fix-up after the load (refCountLookup.h) and enters the object in the
// object-id table under its saved id.
#pragma once

#include "core/object.h"
#include "framework/hashTable.h"
#include "framework/linkList.h"
#include "framework/types.h"
#include "math/quaternion.h"
#include "math/vector.h"

#include <atomic>

class zadGameObject;

// Object id -> game object, filled while a save game loads.
typedef zadHashTable<uint32, zadGameObject*> zadGameObjectIdTable;

// Whether object was deleted by the level end that is running now (its memory is gone; a
// reference member of an object deleted after it must not count down on it).
bool GameObject_IsDeletedAtLevelEnd(const zadGameObject* object);

// A pointer that holds one count on a game object. Copying a reference adds a count; destroying
// or releasing it drops the count. Arrays of references (zadArray) drop each element's count
// when elements are cut off, cleared or destroyed.
class zadGameObjectRef {
public:
    zadGameObjectRef() : m_pObject(nullptr) {}
    explicit zadGameObjectRef(zadGameObject* object) : m_pObject(nullptr) { Assign(object); }
    zadGameObjectRef(const zadGameObjectRef& other) : m_pObject(nullptr) { Assign(other.m_pObject); }
    ~zadGameObjectRef();

    zadGameObjectRef& operator=(const zadGameObjectRef& other)
    {
        Assign(other.m_pObject);
        return *this;
    }

    // Holds object instead of the current one: nothing when it is the one already held;
    // otherwise the old object's count is dropped, the pointer stored and the new one counted.
    void Assign(zadGameObject* object);
    // Drops the count on the held object (if any) and clears the pointer.
    void Release();

    zadGameObject* Get() const { return m_pObject; }
    bool IsValid() const { return m_pObject != nullptr; }
    bool operator==(const zadGameObjectRef& other) const { return m_pObject == other.m_pObject; }
    bool operator==(const zadGameObject* object) const { return m_pObject == object; }
    bool operator==(std::nullptr_t) const { return m_pObject == nullptr; }

protected:
    zadGameObject* m_pObject;
};

// A counted reference whose declared class is T (a zadGameObject class). Its reads and writes in
// save games use the fix-up table of T.
template <typename T>
class zadGameObjectRefT : public zadGameObjectRef {
public:
    zadGameObjectRefT() = default;
    explicit zadGameObjectRefT(T* object) : zadGameObjectRef(object) {}

    zadGameObjectRefT& operator=(T* object)
    {
        Assign(object);
        return *this;
    }

    T* Get() const { return static_cast<T*>(m_pObject); }
    T* operator->() const { return Get(); }
    T& operator*() const { return *Get(); }
};

class zadGameObject : public zadObject {
    ZAD_DECLARE_CLASS(zadGameObject)
public:
    // Takes the next object id and the engine's tic counter, and links the object at the tail of
    // the game's object list.
    zadGameObject();
    // Drops the held reference. Leaves the list link to OnRemove (a node that is still linked
    // when it dies unlinks itself all the same).
    ~zadGameObject() override;

    // Game objects live in slabs of the "object" heap, zero-filled like every zadObject. A slab
    // hands out its memory in rising addresses and takes nothing back until all of its objects
    // are gone, so objects made one after another (which the list keeps in that order) lie one
    // after another in memory, and the object loop reads ahead of itself instead of waiting on
    // every link. A slab whose objects are all gone is used again or released; one object that
    // lives on keeps its whole slab (16 KB). Objects over 2 KB take a heap block of their own.
    // Game thread only.
    static void* operator new(size_t size);
    static void operator delete(void* ptr);

    void Save(zadArchive& archive) override;
    void Load(zadArchive& archive) override;

    // One fixed game tic.
    virtual void Tick() = 0;
    // Called for every listed object at the start of its turn in the object loop.
    virtual void PreTick() {}
    // Called just before the game deletes the object: leaves the object list and drops the held
    // reference.
    virtual void OnRemove();
    // Asks for the object's removal.
    virtual void Remove() { m_bRemoved = true; }
    // Whether the game may delete the object once it is out of the list (pooled classes keep
    // their objects).
    virtual bool CanDelete() { return true; }
    // (Re)activates the object in the world.
    virtual void Spawn() { m_bRemoved = false; }
    // True to leave the object out of this tic.
    virtual bool SkipTick() { return false; }

    // Counted-reference operations. AddRef increments; ReleaseRef decrements unless the count is
    // already 0 or less (which it then leaves at 0); GetRefCount is an atomic read.
    void AddRef() { m_refCount.fetch_add(1, std::memory_order_seq_cst); }
    void ReleaseRef();
    int32 GetRefCount() const { return m_refCount.load(std::memory_order_seq_cst); }

    // As zadGameObjectRef::Assign on the held object.
    void SetHeldObject(zadGameObject* object) { m_pHeldObject.Assign(object); }
    zadGameObject* GetHeldObject() const { return m_pHeldObject.Get(); }

    // Flagged removed and no longer referenced: the object loop takes it out.
    bool IsReadyForRemoval() const { return m_bRemoved && GetRefCount() <= 0; }
    bool IsRemoved() const { return m_bRemoved; }
    uint32 GetObjectID() const { return m_objectID; }

    // Placement.
    // The unit rotation of the three angles (pitch negated and wrapped into [-pi, pi]).
    zadQuat GetRotation() const;
    // A local point scaled per axis, turned by GetRotation (row vector times its matrix) and
    // moved by the origin.
    zadVec3 LocalToWorld(const zadVec3& point) const;
    // (sin yaw cos pitch, cos yaw cos pitch, sin pitch).
    zadVec3 GetForward() const;
    // Angle in the XY plane from the facing to the direction of point; positive when the point
    // lies clockwise of the facing, 0 when it stands at the origin's XY position.
    float YawToPoint2D(const zadVec3& point) const;

    // The process-wide object counter: the last id handed out (ids are pre-incremented, so the
    // first object gets 1 and 0 never names an object). Save games store and restore it.
    static uint32 GetObjectCounter();
    static void SetObjectCounter(uint32 counter);
    // Gives the object the next id of the counter (an idle object that outlived a load, whose id a
    // restored object may now carry).
    void RenewObjectId();
    // Takes object's entry under objectId out of the id table; other entries stay, in order.
    static void ForgetObjectId(zadGameObjectIdTable& table, uint32 objectId, const zadGameObject* object);

    zadLinkList<zadGameObject> m_link;
    zadVec3 m_origin;
    zadVec3 m_scale;
    float m_yaw;
    float m_pitch;
    float m_roll;
    zadGameObjectRef m_pHeldObject;
    int32 m_spawnTime;
    int16 m_netID;
    std::atomic<int32> m_refCount;
    uint32 m_objectID;
    bool m_bRemoved;
    // Set by a class that has no PreTick and no SkipTick of its own (nor any subclass that has):
    // the object loop then calls its Tick without asking the other two.
    bool m_bTickOnly;
};
