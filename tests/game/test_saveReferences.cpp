// ctest-process: shared
#include "support/gameObjectHelpers.h"

#include "core/archive.h"

#include <algorithm>
#include <cstring>

// Saves the listed objects as a save's object section, ends the level and loads them back into
// the same (now empty) list; pointers are restored by the fix-up tables.
class SaveReferencesTest : public GameObjectTest {
protected:
    bool SaveAndReload()
    {
        zadArchive save;
        save.Create();
        list.SaveObjects(save);
        const uint32 savedCounter = zadGameObject::GetObjectCounter();
        list.RemoveAllGameObjects();
        app.warnings.clear();
        TestEvents().clear();
        zadArchive reader(save);
        const bool ok = list.LoadObjects(reader, savedCounter);
        if (ok) {
            zadRefCountLookupBase::RestoreAll(ids);
        }
        ids.Clear();
        return ok;
    }

    // The listed object with this saved value.
    template <typename T = zadTestThing>
    T* Find(int32 value)
    {
        for (zadGameObject* o : Listed()) {
            zadTestThing* t = zadObject::Cast<zadTestThing>(o);
            if (t && t->m_iValue == value) {
                return t;
            }
        }
        return nullptr;
    }
};

TEST_F(SaveReferencesTest, AGraphWithCyclesAndArraysComesBackWithPointersAndCounts)
{
    zadTestThing* a = MakeThing(1);
    zadTestThing* b = MakeThing(2);
    zadTestThing* c = MakeThing(3);
    zadActor* actor = new zadActor();
    zadTestThing* gone = MakeThing(4);
    a->SetHeldObject(b); // a cycle of held objects
    b->SetHeldObject(a);
    a->m_other.Assign(a); // a reference to itself
    c->m_actor.Assign(actor);
    c->m_refs.Push(zadGameObjectRefT<zadGameObject>(a));
    c->m_refs.Push(zadGameObjectRefT<zadGameObject>());
    c->m_refs.Push(zadGameObjectRefT<zadGameObject>(gone));
    c->m_refs.Push(zadGameObjectRefT<zadGameObject>(actor));
    gone->Remove(); // removed at save time: written as 0, not saved itself
    b->m_other.Assign(gone);
    const uint32 idA = a->GetObjectID(), idB = b->GetObjectID(), idActor = actor->GetObjectID();
    const uint32 counter = zadGameObject::GetObjectCounter();

    ASSERT_TRUE(SaveAndReload());
    EXPECT_TRUE(app.warnings.empty());
    ASSERT_EQ(Listed().size(), 4u);
    a = Find(1);
    b = Find(2);
    c = Find(3);
    ASSERT_TRUE(a && b && c);
    actor = zadObject::Cast<zadActor>(Listed()[3]);
    ASSERT_NE(actor, nullptr);
    EXPECT_EQ(a->GetObjectID(), idA);
    EXPECT_EQ(b->GetObjectID(), idB);
    EXPECT_EQ(actor->GetObjectID(), idActor);
    EXPECT_EQ(zadGameObject::GetObjectCounter(), counter) << "ids stay unique after the load";

    EXPECT_EQ(a->GetHeldObject(), b);
    EXPECT_EQ(b->GetHeldObject(), a);
    EXPECT_EQ(a->m_other.Get(), a);
    EXPECT_EQ(b->m_other.Get(), nullptr) << "the removed object came back null";
    EXPECT_EQ(c->m_actor.Get(), actor);
    ASSERT_EQ(c->m_refs.Length(), 4u);
    EXPECT_EQ(c->m_refs[0].Get(), a);
    EXPECT_EQ(c->m_refs[1].Get(), nullptr);
    EXPECT_EQ(c->m_refs[2].Get(), nullptr);
    EXPECT_EQ(c->m_refs[3].Get(), actor);
    // Counts are those of the restored references, not the saved numbers.
    EXPECT_EQ(a->GetRefCount(), 3); // b's held, its own m_other, c's array
    EXPECT_EQ(b->GetRefCount(), 1);
    EXPECT_EQ(c->GetRefCount(), 0);
    EXPECT_EQ(actor->GetRefCount(), 2);
    for (zadRefCountLookupBase* lookup : {static_cast<zadRefCountLookupBase*>(&zadRefCountLookup<zadGameObject>::Get()),
                                          static_cast<zadRefCountLookupBase*>(&zadRefCountLookup<zadActor>::Get())}) {
        EXPECT_EQ(lookup->GetPendingCount(), 0u) << "a second load starts clean";
    }
    EXPECT_FALSE(zadRefCountLookupBase::AnyPending());
    // The fix-up table of plain references is the one the helper names.
    EXPECT_EQ(zadGame::cObjectHelper->GetObjectLookup(), &zadRefCountLookup<zadGameObject>::Get());
}

TEST_F(SaveReferencesTest, MissingAndWrongClassReferencesWarnAndStayNull)
{
    zadTestThing* c = MakeThing(3);
    zadTestThing* notAnActor = MakeThing(5);
    // Block 11 (the held object) names an id that the save does not hold; the actor reference
    // names an object of another class.
    c->m_actor.Assign(reinterpret_cast<zadActor*>(notAnActor));
    const uint32 wrongId = notAnActor->GetObjectID();
    zadArchive save;
    save.Create();
    list.SaveObjects(save);
    c->m_actor.Release();
    list.RemoveAllGameObjects();
    app.warnings.clear();

    zadArchive reader(save);
    ASSERT_TRUE(list.LoadObjects(reader, 0));
    c = Find(3);
    zadRefCountLookup<zadGameObject>::Get().AddPending(&c->m_other, 987654);
    zadRefCountLookupBase::RestoreAll(ids);
    ids.Clear();
    // The tables run in the order of their first use in the process, so either may come first.
    ASSERT_EQ(app.warnings.size(), 2u);
    std::sort(app.warnings.begin(), app.warnings.end(), [](const std::string& a, const std::string& b) {
        return a.find("null") != std::string::npos && b.find("null") == std::string::npos;
    });
    EXPECT_EQ(app.warnings[0], "zadRefCountLookup::RestoreRefCountPointers: object referenced as 987654 is null\n");
    EXPECT_EQ(app.warnings[1], "zadRefCountLookup::RestoreRefCountPointers: object referenced as " +
                                   std::to_string(wrongId) +
                                   " is of wrong class (suppose to be zadActor but its zadTestThing)\n");
    EXPECT_EQ(c->m_other.Get(), nullptr);
    EXPECT_EQ(c->m_actor.Get(), nullptr);
    EXPECT_EQ(Find(5)->GetRefCount(), 0);
}

TEST_F(SaveReferencesTest, EntriesForOneSlotApplyInOrderAndAHeldPointerChangesNoCount)
{
    zadTestThing* first = MakeThing(1);
    zadTestThing* second = MakeThing(2);
    zadTestThing* holder = MakeThing(3);
    ids.Add(first->GetObjectID(), first);
    ids.Add(second->GetObjectID(), second);
    zadRefCountLookup<zadGameObject>& lookup = zadRefCountLookup<zadGameObject>::Get();

    lookup.AddPending(&holder->m_other, first->GetObjectID());
    lookup.AddPending(&holder->m_other, second->GetObjectID());
    lookup.RestoreRefCountPointers(ids);
    EXPECT_EQ(holder->m_other.Get(), second);
    EXPECT_EQ(first->GetRefCount(), 0);
    EXPECT_EQ(second->GetRefCount(), 1);

    lookup.AddPending(&holder->m_other, second->GetObjectID());
    lookup.RestoreRefCountPointers(ids);
    EXPECT_EQ(second->GetRefCount(), 1);
    EXPECT_EQ(lookup.GetPendingCount(), 0u);
    ids.Clear();
}

TEST_F(SaveReferencesTest, IntArraysUseTheNestedForm)
{
    zadArray<int32> values;
    values.Push(5);
    values.Push(-7);
    values.Push(1 << 30);
    zadArchive archive;
    archive.Create();
    Archive_WriteIntArray(archive, values);
    zadArray<int32> back;
    for (int i = 0; i < 9; ++i) {
        back.Push(99);
    }
    zadArchive reader(archive);
    Archive_ReadIntArray(reader, back);
    ASSERT_EQ(back.Length(), 3u);
    EXPECT_EQ(back[1], -7);
    EXPECT_EQ(back[2], 1 << 30);
}

// --- damaged object sections ---

namespace {
// An object block as WriteObject makes it, with the class name and data chosen by the test.
zadArchive ObjectBlock(const char* className, int32 blocksOfData, uint32 objectId)
{
    zadArchive object;
    object.Create();
    object << className << int32(0);
    const float zeros[3] = {0, 0, 0};
    for (int32 i = 0; i < blocksOfData; ++i) {
        if (i == 8) {
            object << objectId;
        } else {
            object.AddBlock(zeros, i < 2 ? 12 : 4);
        }
    }
    return object;
}

zadArchive Section(const std::vector<zadArchive>& objects)
{
    zadArchive section;
    section.Create();
    for (const zadArchive& o : objects) {
        section << o;
    }
    zadArchive outer;
    outer.Create();
    outer << section;
    return outer;
}
} // namespace

// A plain zadObject class that is registered but is no game object.
class zadTestNotAGameObject : public zadObject {
    ZAD_DECLARE_CLASS(zadTestNotAGameObject)
};
ZAD_IMPLEMENT_CLASS(zadTestNotAGameObject, zadObject)

TEST_F(SaveReferencesTest, DamagedSectionsFailTheLoadAndKeepNothing)
{
    struct Case {
        const char* name;
        std::vector<zadArchive> objects;
        const char* warning;
    };
    // A good actor block: 11 game object blocks and 2 actor blocks.
    std::vector<Case> cases = {
        {"UnknownClass", {ObjectBlock("zadActor", 13, 500), ObjectBlock("zadNoSuchThing", 13, 501)}, "unknown class"},
        {"NotAGameObject",
         {ObjectBlock("zadActor", 13, 500), ObjectBlock("zadTestNotAGameObject", 13, 501)},
         "is not a zadGameObject"},
        {"AbstractClass", {ObjectBlock("zadGameObject", 11, 501)}, "could not construct"},
        {"TruncatedObject", {ObjectBlock("zadActor", 13, 500), ObjectBlock("zadActor", 9, 501)}, "could not be read"},
        {"RepeatedId", {ObjectBlock("zadActor", 13, 500), ObjectBlock("zadActor", 13, 500)}, "repeated id 500"},
        {"IdZero", {ObjectBlock("zadActor", 13, 0)}, "invalid or repeated id 0"},
        // The counter follows the highest id and is saved as a signed 32-bit number.
        {"IdAboveTheCounter",
         {ObjectBlock("zadActor", 13, 500), ObjectBlock("zadActor", 13, 0x80000000u)},
         "has the id 2147483648, above the highest object id 2147483647"},
        {"IdAllOnes", {ObjectBlock("zadActor", 13, 0xFFFFFFFFu)}, "has the id 4294967295"},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        app.warnings.clear();
        zadArchive save = Section(c.objects);
        zadArchive reader(save);
        const uint32 counter = zadGameObject::GetObjectCounter();
        EXPECT_FALSE(list.LoadObjects(reader, 100000));
        EXPECT_TRUE(list.IsEmpty()) << "what the load made is gone again";
        EXPECT_EQ(ids.Count(), 0u);
        EXPECT_FALSE(zadRefCountLookupBase::AnyPending());
        EXPECT_GE(zadGameObject::GetObjectCounter(), counter);
        EXPECT_LE(zadGameObject::GetObjectCounter(), zadGameObjectList::kMaxObjectId);
        std::string all;
        for (const std::string& w : app.warnings) {
            all += w;
        }
        EXPECT_NE(all.find(c.warning), std::string::npos) << all;
    }

    // The highest id the counter holds still loads, and the counter follows it.
    {
        const uint32 counterBefore = zadGameObject::GetObjectCounter();
        zadArchive save = Section({ObjectBlock("zadActor", 13, zadGameObjectList::kMaxObjectId)});
        zadArchive reader(save);
        EXPECT_TRUE(list.LoadObjects(reader, 100000));
        EXPECT_EQ(zadGameObject::GetObjectCounter(), zadGameObjectList::kMaxObjectId);
        list.RemoveAllGameObjects();
        ids.Clear();
        zadGameObject::SetObjectCounter(counterBefore);
    }

    // A held-object id in a good block queues a slot; a failure after it must drop that entry.
    zadArchive withHeld = ObjectBlock("zadActor", 10, 700);
    withHeld << uint32(12345) << int32(0) << int32(0);
    zadArchive save = Section({withHeld, ObjectBlock("zadActor", 3, 701)});
    zadArchive reader(save);
    EXPECT_FALSE(list.LoadObjects(reader, 0));
    EXPECT_FALSE(zadRefCountLookupBase::AnyPending());

    // Bytes that are no archive at all.
    uint8 junk[40];
    std::memset(junk, 0xEE, sizeof(junk));
    zadArchive bad(junk, int32(sizeof(junk)));
    EXPECT_FALSE(list.LoadObjects(bad, 0));
    EXPECT_TRUE(list.IsEmpty());
}

TEST_F(SaveReferencesTest, AnObjectThatLivesThroughTheLoadKeepsItsIdUnrepeated)
{
    // An object made after the save and living through the load (as the particle pool keeps its
    // idle particles across one) holds an id above the saved counter: objects made after the load
    // must not be given it again, or the next save holds two objects with one id and cannot be
    // loaded.
    MakeThing(1);
    zadArchive save;
    save.Create();
    list.SaveObjects(save);
    const uint32 savedCounter = zadGameObject::GetObjectCounter();
    list.RemoveAllGameObjects();
    zadTestThing* kept = new zadTestThing();
    const uint32 keptId = kept->GetObjectID();
    ASSERT_GT(keptId, savedCounter);
    zadArchive reader(save);
    ASSERT_TRUE(list.LoadObjects(reader, savedCounter));
    ids.Clear();
    zadTestThing* made = MakeThing(2);
    EXPECT_NE(made->GetObjectID(), keptId);
    EXPECT_GT(made->GetObjectID(), keptId);
}
