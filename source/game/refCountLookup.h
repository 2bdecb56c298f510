// Object references in save games: how a counted reference is written and read, and the
// fix-up tables that put the pointers back once every object of a save has been re-created.
//
// A save never holds a pointer. A reference is written as the referenced object's id (0 for
// none, or for an object flagged removed). Reading it queues {slot, id} in the fix-up table of
// the reference's declared class, zadRefCountLookup<T>; every loaded game object enters the
// object-id table under its saved id. After the whole save has been read, the save manager
// calls RestoreRefCountPointers on every table of zadRefCountLookupBase::GetAll() in order: each
// entry's id is looked up, the object's class is checked against T, and the slot takes the
// object with its count. Missing objects and objects of the wrong class are reported and leave
// the slot as it was. Each table then ends empty, so the next load starts clean.
//
// One table exists per declared class T, made on first use (zadRefCountLookup<T>::Get) and then
// appended to the process-wide list of tables, which keeps them in first-use order for the life
// of the process.
//
// A slot that dies while its entry is still pending (an object whose load failed and was
// deleted) takes its entry with it, so a later fix-up never writes into freed memory. Slots
// must stay where they are between the read and the fix-up: an array of references is not
// grown once its elements are queued.
//
// Game thread only; the first use of each table is a thread-safe local initialisation.
#pragma once

#include "core/archive.h"
#include "framework/array.h"
#include "game/gameObject.h"
#include "framework/assert.h"

#include <atomic>

class zadRefCountLookupBase {
public:
    // One queued reference.
    struct Entry {
        zadGameObjectRef* m_ppSlot; // the member that receives the object
        uint64 m_objectID;          // the saved id of the object it referred to
    };

    zadRefCountLookupBase(const zadRefCountLookupBase&) = delete;
    zadRefCountLookupBase& operator=(const zadRefCountLookupBase&) = delete;
    virtual ~zadRefCountLookupBase();

    // The final pass: every pending entry, in the order added, is resolved through table; the
    // pending list is freed afterwards.
    virtual void RestoreRefCountPointers(const zadGameObjectIdTable& table);

    // The class whose objects this table's slots accept.
    virtual const zadRuntimeClass* GetTargetClass() const { return nullptr; }

    uint32 GetPendingCount() const { return m_pending.Length(); }
    const Entry& GetPending(uint32 index) const { return m_pending[index]; }

    // Every table, in the order of first use (the save manager's list of lookups).
    static zadArray<zadRefCountLookupBase*>& GetAll();
    // RestoreRefCountPointers on every table, in list order.
    static void RestoreAll(const zadGameObjectIdTable& table);
    // Drops every pending entry of every table without touching the slots (a load that failed).
    static void DiscardAllPending();
    // Drops the pending entries whose slot is slot (the slot is going away).
    static void ForgetSlot(const zadGameObjectRef* slot);
    // Whether any table holds a pending entry.
    static bool AnyPending() { return s_pendingTotal.load(std::memory_order_relaxed) != 0; }

protected:
    // Appends the table to GetAll().
    zadRefCountLookupBase();

    // Queues {slot, objectId}; an id of 0 is a programming error and queues nothing.
    void AddPendingSlot(zadGameObjectRef* slot, uint32 objectId);
    void FreePending();

private:
    zadArray<Entry> m_pending{64};
    static std::atomic<int32> s_pendingTotal;
};

template <typename T>
class zadRefCountLookup final : public zadRefCountLookupBase {
public:
    // The table of T, made on first use.
    static zadRefCountLookup& Get()
    {
        static zadRefCountLookup sLookup;
        return sLookup;
    }

    const zadRuntimeClass* GetTargetClass() const override { return &T::StaticClass(); }

    // Queues a reference read from a save; the slot's current value is not touched.
    void AddPending(zadGameObjectRefT<T>* slot, uint32 objectId) { AddPendingSlot(slot, objectId); }

private:
    zadRefCountLookup() = default;
};

// The id under which a reference is saved: the object's id, or 0 for none or a removed object.
uint32 Archive_ObjectRefId(const zadGameObject* object);

// One 4-byte block: the referenced object's id (see Archive_ObjectRefId).
void Archive_WriteObjectRef(zadArchive& archive, const zadGameObjectRef& ref);

// Reads the next block's id; a non-zero id is queued in T's table, 0 leaves the slot alone.
template <typename T>
void Archive_ReadObjectRef(zadArchive& archive, zadGameObjectRefT<T>& ref)
{
    uint32 objectId = 0;
    archive >> objectId;
    if (objectId != 0 && !archive.HasFailed()) {
        zadRefCountLookup<T>::Get().AddPending(&ref, objectId);
    }
}

// One block holding a nested archive with one 4-byte id block per element, in order.
template <typename T>
void Archive_WriteObjectRefArray(zadArchive& archive, const zadArray<zadGameObjectRefT<T>>& refs)
{
    zadArchive nested;
    nested.Create();
    for (uint32 i = 0; i < refs.Length(); ++i) {
        nested << Archive_ObjectRefId(refs[i].Get());
    }
    archive << nested;
}

// Resizes refs to the nested archive's block count (elements cut off drop their counts, new
// ones are null) and queues every element whose id is not 0 in T's table. A damaged nested
// archive fails the outer read and leaves refs alone.
template <typename T>
void Archive_ReadObjectRefArray(zadArchive& archive, zadArray<zadGameObjectRefT<T>>& refs)
{
    zadArchive nested;
    archive.ReadAttached(nested);
    if (nested.HasFailed()) {
        return;
    }
    const int32 count = nested.GetBlockCount() > 0 ? nested.GetBlockCount() : 0;
    while (refs.Length() > uint32(count)) {
        refs.Pop();
    }
    while (refs.Length() < uint32(count)) {
        refs.Push(zadGameObjectRefT<T>());
    }
    for (int32 i = 0; i < count; ++i) {
        uint32 objectId = 0;
        nested >> objectId;
        if (nested.HasFailed()) {
            break;
        }
        if (objectId != 0) {
            zadRefCountLookup<T>::Get().AddPending(&refs[uint32(i)], objectId);
        }
    }
}

// The same nested form with one int32 per block.
void Archive_WriteIntArray(zadArchive& archive, const zadArray<int32>& values);
// Resizes values to the nested block count and copies each block's value.
void Archive_ReadIntArray(zadArchive& archive, zadArray<int32>& values);
