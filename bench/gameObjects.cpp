// The game object loop and the save game's object section.
//
// ObjectLoop: 10 000 objects (and 1 000, which stay in the core's own cache), 1 % of them
// removing themselves each tic and as many new ones made after it, so the population stays
// level. "Zad" runs zadGameObjectList::TickObjects (pre-tick, frozen test, skip test, tick,
// deferred deletion); "Vector" is the floor a user would write instead: the same objects in a
// std::vector, ticked through the same virtual call, the removed ones deleted with an
// erase-remove pass (no pre-tick or skip test). "List" walks the objects' own intrusive list the
// same plain way (tick, then delete the removed one), without the loop's other calls: the
// difference between List and Vector is the price of following the links, the one between Zad
// and List that of the loop's bookkeeping. All make and delete the same objects in the same
// order.
//
// SaveLoad: 5 000 objects, each holding a reference to another and one to an actor, saved as an
// object section and loaded back with the references restored; the counters give the section's
// bytes per object.
#include "core/archive.h"
#include "game/actor.h"
#include "game/gameObjectHelper.h"
#include "game/objectList.h"
#include "game/refCountLookup.h"
#include "platform/platformApp.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

namespace {

constexpr int kObjects = 10000;
constexpr uint32 kRemovedPerTic = 100; // 1 %

uint32 sTic = 0;
uint32 sDeleted = 0;

class zadBenchThing : public zadGameObject {
    ZAD_DECLARE_CLASS(zadBenchThing)
public:
    ~zadBenchThing() override { ++sDeleted; }
    void Tick() override
    {
        m_origin.x += 1.0f;
        if (m_serial % kRemovedPerTic == sTic % kRemovedPerTic) {
            Remove();
        }
    }
    uint32 m_serial;
};

class zadBenchLinked : public zadActor {
    ZAD_DECLARE_CLASS(zadBenchLinked)
public:
    void Save(zadArchive& archive) override
    {
        zadActor::Save(archive);
        Archive_WriteObjectRef(archive, m_other);
        Archive_WriteObjectRef(archive, m_actor);
    }
    void Load(zadArchive& archive) override
    {
        zadActor::Load(archive);
        Archive_ReadObjectRef(archive, m_other);
        Archive_ReadObjectRef(archive, m_actor);
    }
    zadGameObjectRefT<zadGameObject> m_other;
    zadGameObjectRefT<zadActor> m_actor;
};

// Objects made by the benchmarks join a list of the benchmark's own.
struct ScopedList {
    ScopedList() { old = zadGameObjectHelperLocal::Get().SetObjectList(&list); }
    ~ScopedList()
    {
        list.RemoveAllGameObjects();
        zadGameObjectHelperLocal::Get().SetObjectList(old);
    }
    zadGameObjectList list;
    zadGameObjectList* old;
};

zadBenchThing* MakeThing(uint32& serial)
{
    zadBenchThing* thing = new zadBenchThing();
    thing->m_serial = serial++;
    return thing;
}

void BM_ObjectLoop_Zad(benchmark::State& state)
{
    ScopedList scoped;
    uint32 serial = 0;
    const int64_t count = state.range(0);
    for (int64_t i = 0; i < count; ++i) {
        MakeThing(serial);
    }
    for (auto _ : state) {
        ++sTic;
        const uint32 deletedBefore = sDeleted;
        scoped.list.TickObjects();
        for (uint32 i = deletedBefore; i < sDeleted; ++i) {
            MakeThing(serial);
        }
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * count);
}

void BM_ObjectLoop_List(benchmark::State& state)
{
    ScopedList scoped;
    uint32 serial = 0;
    const int64_t count = state.range(0);
    for (int64_t i = 0; i < count; ++i) {
        MakeThing(serial);
    }
    zadLinkList<zadGameObject>& head = scoped.list.GetHead();
    for (auto _ : state) {
        ++sTic;
        const uint32 deletedBefore = sDeleted;
        zadLinkList<zadGameObject>* node = head.Next();
        while (node != &head) {
            zadGameObject* object = node->Owner();
            node = node->Next();
            object->Tick();
            if (object->IsReadyForRemoval()) {
                object->OnRemove();
                delete object;
            }
        }
        for (uint32 i = deletedBefore; i < sDeleted; ++i) {
            MakeThing(serial);
        }
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * count);
}

void BM_ObjectLoop_Vector(benchmark::State& state)
{
    ScopedList scoped; // the objects still link themselves into a list, as they would in the game
    uint32 serial = 0;
    const int64_t count = state.range(0);
    std::vector<zadGameObject*> objects;
    for (int64_t i = 0; i < count; ++i) {
        objects.push_back(MakeThing(serial));
    }
    for (auto _ : state) {
        ++sTic;
        for (zadGameObject* object : objects) {
            object->Tick();
        }
        const size_t before = objects.size();
        objects.erase(std::remove_if(objects.begin(), objects.end(),
                                     [](zadGameObject* o) {
                                         if (o->IsReadyForRemoval()) {
                                             o->OnRemove();
                                             delete o;
                                             return true;
                                         }
                                         return false;
                                     }),
                      objects.end());
        for (size_t i = objects.size(); i < before; ++i) {
            objects.push_back(MakeThing(serial));
        }
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * count);
}

class QuietApp : public zadPlatformApp {
public:
    void LogOutput(const char* text) override {}
};

void BM_SaveLoad5000(benchmark::State& state)
{
    QuietApp quiet;
    zadPlatformApp* oldApp = zadPlatform::cApp;
    zadPlatform::cApp = &quiet;
    ScopedList scoped;
    zadGameObjectIdTable ids;
    zadGameObjectIdTable* oldIds = zadGameObjectHelperLocal::Get().SetObjectIdTable(&ids);
    constexpr int kCount = 5000;
    std::vector<zadBenchLinked*> objects;
    for (int i = 0; i < kCount; ++i) {
        objects.push_back(new zadBenchLinked());
    }
    for (int i = 0; i < kCount; ++i) {
        objects[size_t(i)]->m_other.Assign(objects[size_t((i * 7 + 3) % kCount)]);
        objects[size_t(i)]->m_actor.Assign(objects[size_t((i + 1) % kCount)]);
        objects[size_t(i)]->SetHeldObject(objects[size_t((i * 13 + 5) % kCount)]);
    }
    int32 bytes = 0;
    bool ok = true;
    for (auto _ : state) {
        zadArchive save;
        save.Create();
        scoped.list.SaveObjects(save);
        const uint32 counter = zadGameObject::GetObjectCounter();
        bytes = save.GetTotalSize();
        scoped.list.RemoveAllGameObjects();
        zadArchive reader(save);
        ok = ok && scoped.list.LoadObjects(reader, counter);
        zadRefCountLookupBase::RestoreAll(ids);
        ids.Clear();
    }
    if (!ok) {
        state.SkipWithError("the load failed");
    }
    state.counters["bytes_per_object"] = double(bytes) / kCount;
    state.counters["objects"] = kCount;
    // The objects go (with their warnings about one another) while the quiet app still listens.
    scoped.list.RemoveAllGameObjects();
    zadGameObjectHelperLocal::Get().SetObjectIdTable(oldIds);
    zadPlatform::cApp = oldApp;
}

} // namespace

ZAD_IMPLEMENT_CLASS(zadBenchThing, zadGameObject)
ZAD_IMPLEMENT_CLASS(zadBenchLinked, zadActor)

BENCHMARK(BM_ObjectLoop_Zad)->Arg(kObjects)->Arg(1000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ObjectLoop_List)->Arg(kObjects)->Arg(1000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ObjectLoop_Vector)->Arg(kObjects)->Arg(1000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SaveLoad5000)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
