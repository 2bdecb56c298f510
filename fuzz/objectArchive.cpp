// Fuzz target: a save game's object section, as zadGameObjectList::LoadObjects reads it from a
// file that came from another player. Every object is created by the class name in its block;
// references between them are queued and then restored through the fix-up tables; the level is
// then ended. A damaged section must fail the load and leave no object, pending reference or
// id-table entry behind; any crash, overrun or leak is a finding.
#include "core/archive.h"
#include "game/actor.h"
#include "game/gameObjectHelper.h"
#include "game/objectList.h"
#include "game/refCountLookup.h"
#include "platform/platformApp.h"

#include <cstdlib>
#include <cstring>

namespace {

// Refusals print warnings; the fuzzer does not need to see them.
class QuietApp : public zadPlatformApp {
public:
    void LogOutput(const char* text) override {}
};

QuietApp sQuiet;

// A game object class with references of both declared classes and an array of them, as level
// objects save theirs.
class zadFuzzLinked : public zadActor {
    ZAD_DECLARE_CLASS(zadFuzzLinked)
public:
    void Save(zadArchive& archive) override
    {
        zadActor::Save(archive);
        Archive_WriteObjectRef(archive, m_target);
        Archive_WriteObjectRef(archive, m_owner);
        Archive_WriteObjectRefArray(archive, m_links);
        Archive_WriteIntArray(archive, m_values);
    }
    void Load(zadArchive& archive) override
    {
        zadActor::Load(archive);
        Archive_ReadObjectRef(archive, m_target);
        Archive_ReadObjectRef(archive, m_owner);
        Archive_ReadObjectRefArray(archive, m_links);
        Archive_ReadIntArray(archive, m_values);
    }
    zadGameObjectRefT<zadGameObject> m_target;
    zadGameObjectRefT<zadActor> m_owner;
    zadArray<zadGameObjectRefT<zadGameObject>> m_links;
    zadArray<int32> m_values;
};
ZAD_IMPLEMENT_CLASS(zadFuzzLinked, zadActor)

// Writes a small seed section when asked (ZAD_FUZZ_WRITE_SEED=path).
void WriteSeed(const char* path, zadGameObjectList& list)
{
    zadFuzzLinked* a = new zadFuzzLinked();
    zadFuzzLinked* b = new zadFuzzLinked();
    zadActor* c = new zadActor();
    a->m_target.Assign(b);
    b->m_owner.Assign(a);
    a->m_links.Push(zadGameObjectRefT<zadGameObject>(c));
    a->m_links.Push(zadGameObjectRefT<zadGameObject>());
    a->m_values.Push(3);
    c->SetHeldObject(a);
    zadArchive save;
    save.Create();
    list.SaveObjects(save);
    save.WriteToFile(path, false);
    list.RemoveAllGameObjects();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static bool sInit = [] {
        zadPlatform::cApp = &sQuiet;
        return true;
    }();
    (void)sInit;

    zadGameObjectList list;
    zadGameObjectIdTable ids;
    zadGameObjectHelperLocal& helper = zadGameObjectHelperLocal::Get();
    zadGameObjectList* oldList = helper.SetObjectList(&list);
    zadGameObjectIdTable* oldIds = helper.SetObjectIdTable(&ids);

    if (const char* seed = std::getenv("ZAD_FUZZ_WRITE_SEED")) {
        WriteSeed(seed, list);
    }

    if (size <= 1 << 20) {
        void* copy = std::malloc(size);
        std::memcpy(copy, data, size);
        zadArchive archive(copy, int32(size));
        if (list.LoadObjects(archive, 0)) {
            zadRefCountLookupBase::RestoreAll(ids);
            // The loaded objects tick once, as the first tic after a load does.
            list.TickObjects();
        } else if (!list.IsEmpty() || ids.Count() != 0 || zadRefCountLookupBase::AnyPending()) {
            std::abort(); // a failed load left something behind
        }
        zadRefCountLookupBase::DiscardAllPending();
        ids.Clear();
        list.RemoveAllGameObjects();
        std::free(copy);
    }

    helper.SetObjectList(oldList);
    helper.SetObjectIdTable(oldIds);
    return 0;
}
