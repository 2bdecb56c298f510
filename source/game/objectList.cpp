#include "game/objectList.h"

#include "core/stats.h"
#include "framework/array.h"
#include "framework/hashTable.h"
#include "game/gameCoreStats.h"
#include "game/gameObjectHelper.h"
#include "platform/platformApp.h"

#include <cstdint>

namespace {
bool sObjectsFrozen = false;

zadGameObjectListHost sDefaultHost;

// While RemoveAllGameObjects deletes, the objects it has deleted so far: a reference member of
// an object deleted later must not count down on them.
const zadHashTable<zadGameObject*, bool>* sDeletedAtLevelEnd = nullptr;

void WarnLeftoverReferences(zadGameObject* object, int32 count)
{
    zadPlatform::cApp->Warning("zadGameInstance::RemoveGameObject: Object %p (%s) still has %i references\n",
                               static_cast<void*>(object), object->GetClassName(), int(count));
}
} // namespace

const zadRuntimeClass* zadGameObjectListHost::GetFrozenTickClass()
{
    return zadRuntimeClass::Find("zadPuppet");
}

bool GameObject_IsDeletedAtLevelEnd(const zadGameObject* object)
{
    return sDeletedAtLevelEnd && sDeletedAtLevelEnd->Find(const_cast<zadGameObject*>(object));
}

zadGameObjectList::zadGameObjectList(zadGameObjectListHost* host) : m_processedObjects(0), m_pHost(host) {}

zadGameObjectList::~zadGameObjectList()
{
    while (!m_head.IsEmpty()) {
        m_head.Next()->Remove();
    }
}

void zadGameObjectList::SetHost(zadGameObjectListHost* host)
{
    m_pHost = host;
}

zadGameObjectListHost* zadGameObjectList::Host() const
{
    return m_pHost ? m_pHost : &sDefaultHost;
}

bool zadGameObjectList::AreObjectsFrozen()
{
    return sObjectsFrozen;
}

void zadGameObjectList::SetObjectsFrozen(bool frozen)
{
    sObjectsFrozen = frozen;
}

void zadGameObjectList::TickObjects()
{
    m_processedObjects = 0;
    const bool frozen = sObjectsFrozen;
    const zadRuntimeClass* frozenTickClass = frozen ? Host()->GetFrozenTickClass() : nullptr;

    // The cursor stands on the node before the current object.
    zadLinkList<zadGameObject>* cursor = &m_head;
    while (!m_head.IsEmpty() && cursor->Next() != &m_head) {
        zadLinkList<zadGameObject>* node = cursor->Next();
        zadGameObject* object = node->Owner();
        // Walking a list waits on memory at every step: the next object's address is known only
        // once the current one has been read. Its first two cache lines (the link, the class's
        // table and the placement most objects tick) are fetched now, while this one ticks.
        const uintptr_t next = reinterpret_cast<uintptr_t>(node->Next());
        __builtin_prefetch(reinterpret_cast<const void*>(next));
        __builtin_prefetch(reinterpret_cast<const void*>(next + 64));

        if (!object->m_bTickOnly || frozen) {
            object->PreTick();
            if (frozen) {
                const zadRuntimeClass* cls = object->GetClass();
                if (!cls || !frozenTickClass || !cls->IsA(frozenTickClass)) {
                    cursor = cursor->Next();
                    continue;
                }
            }
            if (object->SkipTick()) {
                cursor = cursor->Next();
                continue;
            }
        }
        object->Tick();
        ++m_processedObjects;
        if (object->IsReadyForRemoval()) {
            // The cursor stays where it stands, so the object after the removed one comes next.
            // (It must not step back and forward again: in a list of one object the node before
            // the cursor is the object that goes.)
            object->OnRemove();
            RemoveGameObject(object);
            continue;
        }
        cursor = cursor->Next();
    }
    GameCore_ProcessedObjects().Set(m_processedObjects);
}

void zadGameObjectList::RemoveGameObject(zadGameObject* object)
{
    if (!object) {
        return;
    }
    const int32 count = object->GetRefCount();
    if (count != 0) {
        WarnLeftoverReferences(object, count);
    }
    if (object->CanDelete()) {
        delete object;
    }
}

void zadGameObjectList::RemoveAllGameObjects()
{
    zadGameObjectListHost* host = Host();
    host->ClearNetObjectPool();
    host->ReleasePlayerPuppets();

    zadArray<zadGameObject*> collected(64);
    for (zadLinkList<zadGameObject>* node = m_head.Next(); node != &m_head; node = node->Next()) {
        zadGameObject* object = node->Owner();
        object->m_pHeldObject.Release();
        object->Remove();
        collected.Push(object);
    }
    for (uint32 i = 0; i < collected.Length(); ++i) {
        collected[i]->OnRemove();
    }

    zadHashTable<zadGameObject*, bool> deleted;
    const zadHashTable<zadGameObject*, bool>* outer = sDeletedAtLevelEnd;
    sDeletedAtLevelEnd = &deleted;
    for (uint32 i = 0; i < collected.Length(); ++i) {
        zadGameObject* object = collected[i];
        const int32 count = object->GetRefCount();
        if (count != 0) {
            WarnLeftoverReferences(object, count);
        }
        if (object->CanDelete()) {
            deleted.Add(object, true);
            delete object;
        }
    }
    sDeletedAtLevelEnd = outer;

    while (!m_head.IsEmpty()) {
        m_head.Next()->Remove();
    }
    m_head.Init();
    collected.Clear();
}

void zadGameObjectList::SaveObjects(zadArchive& archive)
{
    zadArchive section;
    section.Create();
    for (zadLinkList<zadGameObject>* node = m_head.Next(); node != &m_head; node = node->Next()) {
        zadGameObject* object = node->Owner();
        if (!object->IsRemoved()) {
            section.WriteObject(object);
        }
    }
    archive << section;
}

bool zadGameObjectList::LoadObjects(zadArchive& archive, uint32 savedCounter)
{
    zadArchive section;
    archive.ReadAttached(section);
    if (section.HasFailed()) {
        zadPlatform::cApp->Warning("zadGameObjectList::LoadObjects: the object section is damaged\n");
        return false;
    }

    // New objects join the list the helper names; this list must be that one.
    zadGameObjectHelperLocal& helper = zadGameObjectHelperLocal::Get();
    zadGameObjectList* previousList = helper.SetObjectList(this);
    // A load that fails hands the ids its objects drew back.
    const uint32 counterBefore = zadGameObject::GetObjectCounter();

    zadArray<zadGameObject*> loaded(64);
    zadHashTable<uint32, zadGameObject*> ids;
    uint32 highestId = 0;
    bool ok = true;
    const int32 count = section.GetBlockCount();
    for (int32 i = 0; i < count; ++i) {
        zadGameObject* object = nullptr;
        section.ReadObject(object);
        if (!object || section.HasFailed()) {
            zadPlatform::cApp->Warning("zadGameObjectList::LoadObjects: object %d of %d could not be read\n", int(i),
                                       int(count));
            ok = false;
            break;
        }
        loaded.Push(object);
        const uint32 objectId = object->GetObjectID();
        if (objectId > kMaxObjectId) {
            // The counter follows the highest id and is saved as a signed 32-bit number: a later
            // save of this game could not be loaded again.
            zadPlatform::cApp->Warning("zadGameObjectList::LoadObjects: object %d (%s) has the id %u, above the "
                                       "highest object id %u\n",
                                       int(i), object->GetClassName(), objectId, kMaxObjectId);
            ok = false;
            break;
        }
        if (objectId == 0 || ids.Find(objectId)) {
            zadPlatform::cApp->Warning(
                "zadGameObjectList::LoadObjects: object %d (%s) has the invalid or repeated id %u\n", int(i),
                object->GetClassName(), objectId);
            ok = false;
            break;
        }
        ids.Add(objectId, object);
        if (objectId > highestId) {
            highestId = objectId;
        }
    }
    helper.SetObjectList(previousList);

    if (!ok) {
        // Their queued references and id-table entries leave with them.
        for (uint32 i = loaded.Length(); i > 0; --i) {
            zadGameObject* object = loaded[i - 1];
            object->OnRemove();
            delete object;
        }
        zadGameObject::SetObjectCounter(counterBefore);
        return false;
    }
    // Objects that outlive the load keep their ids (the particle pool's idle particles are made
    // before it and live on): the counter never goes back below an id already handed out, so a
    // new object cannot repeat one of theirs and make the next save unloadable.
    uint32 counter = savedCounter > highestId ? savedCounter : highestId;
    if (counterBefore > counter) {
        counter = counterBefore;
    }
    zadGameObject::SetObjectCounter(counter);
    return true;
}
