/*
 * Keeps the queues of saved object references that wait for their objects, and writes and reads
 * the archive blocks for references and integer arrays. Tables enter a shared list on
 * construction, and the static calls walk that list to resolve, discard or forget entries.
 * Resolving needs a filled id table, so it comes after the objects have been loaded and before
 * that table is cleared.
 */
#include "game/refCountLookup.h"

#include "platform/platformApp.h"

// Equals the sum of all tables' pending lengths, so every change to a pending list needs a
// matching change here.
std::atomic<int32> zadRefCountLookupBase::s_pendingTotal{0};

zadRefCountLookupBase::zadRefCountLookupBase()
{
    GetAll().Push(this);
}

zadRefCountLookupBase::~zadRefCountLookupBase()
{
    // Takes this table's leftover entries out of the shared total, which outlives the table.
    FreePending();
    GetAll().Remove(this);
}

zadArray<zadRefCountLookupBase*>& zadRefCountLookupBase::GetAll()
{
    // First reached from a table's constructor, so the list is complete before any static table is
    // and is destroyed after it; the destructor can still remove itself.
    static zadArray<zadRefCountLookupBase*> sLookups;
    return sLookups;
}

void zadRefCountLookupBase::AddPendingSlot(zadGameObjectRef* slot, uint32 objectId)
{
    ZAD_ASSERT_MSG(objectId != 0, "dwObjectID != 0");
    if (objectId == 0 || !slot) {
        return;
    }
    m_pending.Push(Entry{slot, objectId});
    s_pendingTotal.fetch_add(1, std::memory_order_relaxed);
}

void zadRefCountLookupBase::FreePending()
{
    // The length must be read before Clear makes it 0.
    s_pendingTotal.fetch_sub(int32(m_pending.Length()), std::memory_order_relaxed);
    m_pending.Clear();
}

void zadRefCountLookupBase::RestoreRefCountPointers(const zadGameObjectIdTable& table)
{
    const zadRuntimeClass* target = GetTargetClass();
    for (uint32 i = 0; i < m_pending.Length(); ++i) {
        const Entry entry = m_pending[i];
        const uint32 objectId = uint32(entry.m_objectID);
        const zadGameObjectIdTable::Node* node = table.Find(objectId);
        zadGameObject* object = node ? node->value : nullptr;
        if (!object) {
            zadPlatform::cApp->Warning("zadRefCountLookup::RestoreRefCountPointers: object referenced as %i is null\n",
                                       int(objectId));
            continue;
        }
        // Entries hold untyped slots, so this check is what keeps an object of another class out
        // of a typed reference. A table without a target class refuses every object.
        if (!target || !object->IsA(target)) {
            zadPlatform::cApp->Warning(
                "zadRefCountLookup::RestoreRefCountPointers: object referenced as %i is of wrong "
                "class (suppose to be %s but its %s)\n",
                int(objectId), target ? target->GetName() : "", object->GetClassName());
            continue;
        }
        entry.m_ppSlot->Assign(object);
    }
    // Skipped entries go too; an unresolved reference is not retried.
    FreePending();
}

void zadRefCountLookupBase::RestoreAll(const zadGameObjectIdTable& table)
{
    zadArray<zadRefCountLookupBase*>& all = GetAll();
    for (uint32 i = 0; i < all.Length(); ++i) {
        all[i]->RestoreRefCountPointers(table);
    }
}

void zadRefCountLookupBase::DiscardAllPending()
{
    zadArray<zadRefCountLookupBase*>& all = GetAll();
    for (uint32 i = 0; i < all.Length(); ++i) {
        all[i]->FreePending();
    }
}

void zadRefCountLookupBase::ForgetSlot(const zadGameObjectRef* slot)
{
    zadArray<zadRefCountLookupBase*>& all = GetAll();
    for (uint32 i = 0; i < all.Length(); ++i) {
        zadArray<Entry>& pending = all[i]->m_pending;
        // Walking backwards keeps a removal from shifting entries not yet visited. The walk
        // continues after a match because a slot may be queued twice.
        for (uint32 e = pending.Length(); e > 0; --e) {
            if (pending[e - 1].m_ppSlot == slot) {
                pending.RemoveIndex(e - 1);
                s_pendingTotal.fetch_sub(1, std::memory_order_relaxed);
            }
        }
    }
}

uint32 Archive_ObjectRefId(const zadGameObject* object)
{
    return object && !object->IsRemoved() ? object->GetObjectID() : 0u;
}

void Archive_WriteObjectRef(zadArchive& archive, const zadGameObjectRef& ref)
{
    archive << Archive_ObjectRefId(ref.Get());
}

void Archive_WriteIntArray(zadArchive& archive, const zadArray<int32>& values)
{
    // Nesting makes the array one outer block whatever its length: three values or none still
    // advance the reader by one.
    zadArchive nested;
    nested.Create();
    for (uint32 i = 0; i < values.Length(); ++i) {
        nested << values[i];
    }
    archive << nested;
}

void Archive_ReadIntArray(zadArchive& archive, zadArray<int32>& values)
{
    zadArchive nested;
    archive.ReadAttached(nested);
    if (nested.HasFailed()) {
        return;
    }
    // A negative count becomes 0 here, since as uint32 a -1 would ask for 4294967295 elements.
    const int32 count = nested.GetBlockCount() > 0 ? nested.GetBlockCount() : 0;
    while (values.Length() > uint32(count)) {
        values.Pop();
    }
    while (values.Length() < uint32(count)) {
        values.Push(0);
    }
    for (int32 i = 0; i < count; ++i) {
        nested >> values[uint32(i)];
    }
}
