// ctest-process: shared
#include "support/gameObjectHelpers.h"

#include "core/archive.h"
#include "framework/dict.h"

#include <cmath>
#include <cstring>

// --- counted references ---

TEST_F(GameObjectTest, CountsNeverGoBelowZeroAndReassigningTheSameObjectChangesNothing)
{
    zadTestThing* a = MakeThing(1);
    zadTestThing* b = MakeThing(2);
    // The count is already zero here, so this release has nothing to give back. A count that
    // slipped to -1 would make the reference taken next read 0 instead of 1.
    a->ReleaseRef();
    EXPECT_EQ(a->GetRefCount(), 0);
    {
        zadGameObjectRef ref(a);
        EXPECT_EQ(a->GetRefCount(), 1);
        // Self-assignment has to net to zero: the reference gives up its count on a and takes one
        // again, or leaves both alone.
        ref.Assign(a);
        EXPECT_EQ(a->GetRefCount(), 1);
        zadGameObjectRef copy(ref);
        EXPECT_EQ(a->GetRefCount(), 2);
        // The temporary holds b only for this statement. Afterwards copy is the one holder of b,
        // and a has dropped from 2 to 1 because copy let go of it.
        copy = zadGameObjectRef(b);
        EXPECT_EQ(a->GetRefCount(), 1);
        EXPECT_EQ(b->GetRefCount(), 1);
        ref.Release();
        EXPECT_FALSE(ref.IsValid());
        EXPECT_EQ(a->GetRefCount(), 0);
    }
    // Leaving the block destroyed copy, which held the last count on b.
    EXPECT_EQ(b->GetRefCount(), 0);
}

TEST_F(GameObjectTest, ArraysOfReferencesReleaseWhatTheyCutOff)
{
    zadTestThing* a = MakeThing(1);
    {
        zadArray<zadGameObjectRefT<zadGameObject>> refs;
        for (int i = 0; i < 100; ++i) { // past one growth step
            refs.Push(zadGameObjectRefT<zadGameObject>(a));
        }
        // One count per element must survive the move to larger storage: neither lost with the old
        // elements nor doubled with the new ones.
        EXPECT_EQ(a->GetRefCount(), 100);
        refs.Pop();
        EXPECT_EQ(a->GetRefCount(), 99);
        refs.RemoveIndex(0);
        EXPECT_EQ(a->GetRefCount(), 98);
        // Shrinking from 98 to 10 has to destroy the 88 references cut off, not just lower the
        // element count. The last ten are given back when the array itself goes out of scope.
        refs.Resize(10);
        EXPECT_EQ(a->GetRefCount(), 10);
    }
    EXPECT_EQ(a->GetRefCount(), 0);
}

TEST_F(GameObjectTest, IdsRiseFromTheCounterAndConstructionLinksAtTheTail)
{
    // Ids are compared with the counter as it stands now, so the test does not depend on how many
    // objects were made earlier. The counter holds the last id given out, which makes the next one
    // before + 1.
    const uint32 before = zadGameObject::GetObjectCounter();
    zadTestThing* a = MakeThing(1);
    zadTestThing* b = MakeThing(2);
    EXPECT_EQ(a->GetObjectID(), before + 1);
    EXPECT_EQ(b->GetObjectID(), before + 2);
    EXPECT_EQ(Listed(), (std::vector<zadGameObject*>{a, b}));
    EXPECT_EQ(a->m_netID, -1);
    EXPECT_EQ(a->m_scale.x, 1.0f);
    EXPECT_FALSE(a->IsRemoved());
    // Remove only marks the object, which stays usable. Being ready for removal takes both the
    // mark and a count of zero, so the AddRef below holds it back. Spawn then takes the mark off
    // again.
    a->Remove();
    EXPECT_TRUE(a->IsReadyForRemoval());
    a->AddRef();
    EXPECT_FALSE(a->IsReadyForRemoval());
    a->ReleaseRef();
    a->Spawn();
    EXPECT_FALSE(a->IsRemoved());
}

// A big object with every byte of its own checked for the zero fill.
class zadTestBulky : public zadGameObject {
    ZAD_DECLARE_CLASS(zadTestBulky)
public:
    void Tick() override {}
    uint8 m_bytes[3000];
};
ZAD_IMPLEMENT_CLASS(zadTestBulky, zadGameObject)

TEST_F(GameObjectTest, ObjectsMadeInARowLieInRisingAddressesAndComeZeroFilled)
{
    // Dirty memory first: objects that went leave their bytes behind.
    for (int round = 0; round < 2; ++round) {
        std::vector<zadTestThing*> things;
        for (int32 i = 0; i < 300; ++i) {
            things.push_back(MakeThing(i + 1));
        }
        // Within a slab each object lies above the one before it; a new slab may lie anywhere,
        // but there are few of them.
        int32 drops = 0;
        for (size_t i = 0; i < things.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_FALSE(things[i]->m_bRemoveInTick);
            EXPECT_FALSE(things[i]->m_bSkip);
            EXPECT_EQ(things[i]->m_iValue, int32(i + 1));
            const uintptr_t at = reinterpret_cast<uintptr_t>(things[i]);
            // The first object has no predecessor; 0 stands in for it, so it can't count as a
            // drop.
            const uintptr_t before = i > 0 ? reinterpret_cast<uintptr_t>(things[i - 1]) : 0;
            if (at < before) {
                ++drops;
            } else if (i > 0) {
                // A gap of at least one object size shows that neighbours do not overlap.
                EXPECT_GE(at - before, sizeof(zadTestThing));
            }
        }
        // Whole-number division sets the limit. If an object took 200 bytes, 300 * 200 / 8192
        // would give 7, so up to 7 drops would pass and 8 would fail.
        EXPECT_LT(drops, 300 * int32(sizeof(zadTestThing)) / 8192 + 1);
        // Non-zero values are left behind on purpose: if the second round gets this memory back
        // uncleared, m_bSkip reads true there and the check above fails.
        for (zadTestThing* thing : things) {
            thing->m_iValue = -1;
            thing->m_bSkip = true;
        }
        // The pointers in things must not be used after this call; the vector is built anew in the
        // next round.
        list.RemoveAllGameObjects();
    }

    for (int round = 0; round < 2; ++round) {
        zadTestBulky* bulky = new zadTestBulky();
        zadTestThing* small = MakeThing(5);
        for (uint8 byte : bulky->m_bytes) {
            ASSERT_EQ(byte, 0);
        }
        // Filling the whole array after the zero check serves twice. It dirties the memory for the
        // next round, and the two checks below show that the write reached neither the list links
        // nor the small object.
        std::memset(bulky->m_bytes, 0xAB, sizeof(bulky->m_bytes));
        EXPECT_EQ(Listed(), (std::vector<zadGameObject*>{bulky, small}));
        EXPECT_EQ(small->m_iValue, 5);
        list.RemoveAllGameObjects();
    }
}

TEST(GameObjectClass, IsAbstractAndActorIsMadeByName)
{
    // Asking for an abstract class by name yields null, so callers that construct from a name have
    // to check the result.
    EXPECT_EQ(zadObject::ConstructObject("zadGameObject"), nullptr);
    const zadRuntimeClass* actorClass = zadRuntimeClass::Find("zadActor");
    ASSERT_NE(actorClass, nullptr);
    EXPECT_STREQ(actorClass->GetParent()->GetName(), "zadGameObject");
    EXPECT_STREQ(actorClass->GetParent()->GetParent()->GetName(), "zadObject");
}

// --- placement ---

TEST_F(GameObjectTest, PlacementHelpersFollowTheAxes)
{
    zadTestThing* t = MakeThing(1);
    t->m_origin = zadVec3(10.0f, 20.0f, 30.0f);
    t->m_scale = zadVec3(2.0f, 3.0f, 4.0f);
    // Scale is applied before the origin is added: 1 * 2 + 10 = 12, 1 * 3 + 20 = 23 and 1 * 4 + 30
    // = 34. Adding first would give 22 for x.
    zadVec3 w = t->LocalToWorld(zadVec3(1.0f, 1.0f, 1.0f));
    // The rotation is normalised with the fast inverse square root (about 0.2 %).
    EXPECT_NEAR(w.x, 12.0f, 2e-2f);
    EXPECT_NEAR(w.y, 23.0f, 2e-2f);
    EXPECT_NEAR(w.z, 34.0f, 2e-2f);

    const float halfPi = 1.57079632679f;
    t->m_yaw = halfPi; // facing +X
    zadVec3 f = t->GetForward();
    EXPECT_NEAR(f.x, 1.0f, 1e-5f);
    EXPECT_NEAR(f.y, 0.0f, 1e-5f);
    EXPECT_NEAR(f.z, 0.0f, 1e-5f);
    // Turning to yaw pi/2 turns local forward (+Y) onto world +X.
    t->m_scale = zadVec3(1.0f, 1.0f, 1.0f);
    t->m_origin = zadVec3(0.0f, 0.0f, 0.0f);
    w = t->LocalToWorld(zadVec3(0.0f, 1.0f, 0.0f));
    EXPECT_NEAR(std::fabs(w.x), 1.0f, 1e-2f);
    EXPECT_NEAR(w.y, 0.0f, 1e-4f);
    const zadQuat q = t->GetRotation();
    // Normalised with the fast inverse square root, which is good to about 0.2 %.
    EXPECT_NEAR(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w, 1.0f, 1e-2f);

    t->m_yaw = 0.0f;
    t->m_pitch = halfPi;
    f = t->GetForward();
    EXPECT_NEAR(f.z, 1.0f, 1e-5f) << "positive pitch looks up";

    t->m_pitch = 0.0f;
    struct Case {
        zadVec3 point;
        float angle;
    } cases[] = {
        {zadVec3(0.0f, 10.0f, 5.0f), 0.0f},   // straight ahead
        {zadVec3(10.0f, 0.0f, 0.0f), halfPi}, // to the right: clockwise, positive
        {zadVec3(-10.0f, 0.0f, 0.0f), -halfPi}, {zadVec3(0.0f, -10.0f, 0.0f), 2.0f * halfPi},
        {zadVec3(0.0f, 0.0f, 99.0f), 0.0f}, // above the origin
    };
    // The direction is normalised with the fast inverse square root; near the ends of acos its
    // 0.2 % error grows to a few hundredths of a radian.
    for (const Case& c : cases) {
        // Height plays no part in the angle. The point straight above has no direction in the
        // plane at all and must still give 0; a NaN from dividing by zero length would fail this
        // comparison.
        EXPECT_NEAR(std::fabs(t->YawToPoint2D(c.point)), std::fabs(c.angle), 0.06f);
        // The sign is checked only where it means something. At 0 there is none, and straight
        // behind, at about 3.14, a half turn left or right is equally correct.
        if (c.angle != 0.0f && std::fabs(c.angle) < 3.0f) {
            EXPECT_EQ(t->YawToPoint2D(c.point) > 0.0f, c.angle > 0.0f);
        }
    }
}

// --- actors ---

TEST_F(GameObjectTest, ActorsStayInsideTheWorldSphere)
{
    // The limit is inclusive: exactly 40000 stays, 40000.1 leaves. The last row has each axis
    // below the limit but a length of about 42426, so a test per axis would miss it.
    struct Case {
        zadVec3 origin;
        bool leaves;
    } cases[] = {
        {zadVec3(40000.0f, 0.0f, 0.0f), false},
        {zadVec3(0.0f, 0.0f, -40000.0f), false},
        {zadVec3(40000.1f, 0.0f, 0.0f), true},
        {zadVec3(30000.0f, 30000.0f, 0.0f), true},
    };
    for (const Case& c : cases) {
        zadActor* actor = new zadActor();
        actor->m_origin = c.origin;
        // The mark is set so that the check below can see the tick clear it, whether or not the
        // actor leaves.
        actor->m_actorFlags = zadActor::kFlagRestored;
        actor->Tick();
        EXPECT_EQ(actor->IsRemoved(), c.leaves) << c.origin.x;
        EXPECT_EQ(actor->m_actorTicks, 1);
        EXPECT_EQ(actor->m_actorFlags, 0);
        if (c.leaves) {
            // Lengths come from the fast inverse square root (about 0.2 %).
            const zadVec3& o = actor->m_origin;
            const float length = std::sqrt(o.x * o.x + o.y * o.y + o.z * o.z);
            // An actor that leaves is also pulled back onto the sphere. An error of 0.2 % of 40000
            // is 80, which fits the tolerance of 100.
            EXPECT_NEAR(length, 40000.0f, 100.0f);
            // Parallel vectors have a zero cross product. Its length is measured against the
            // squared radius, so the limit amounts to an angle of about 1e-4 radians.
            const zadVec3 cross = o.Cross(c.origin);
            EXPECT_LT(std::sqrt(cross.UnitSq()), 1e-4f * length * length) << "direction kept";
        } else {
            // Exact comparison is intended: an actor inside the sphere must keep its origin
            // untouched, not get it back through a rescale that rounds.
            EXPECT_EQ(actor->m_origin.x, c.origin.x);
            EXPECT_EQ(actor->m_origin.z, c.origin.z);
        }
    }
}

// A tick count read from a saved game may stand at the largest value: the next tick wraps.
TEST_F(GameObjectTest, TheTickCountWrapsAtTheLargestValue)
{
    zadActor* actor = new zadActor();
    // Signed overflow is undefined in C++, so a plain increment of an int32 would not guarantee
    // the wrap expected here.
    actor->m_actorTicks = INT32_MAX;
    actor->Tick();
    EXPECT_EQ(actor->m_actorTicks, INT32_MIN);
}

TEST_F(GameObjectTest, RemovedActorTickChangesNothing)
{
    zadActor* actor = new zadActor();
    actor->m_actorTicks = 5;
    actor->m_actorFlags = zadActor::kFlagRestored;
    // This origin lies far outside the sphere, so an unchanged x shows that a removed actor skips
    // the boundary step as well as the count and the flags.
    actor->m_origin = zadVec3(90000.0f, 0.0f, 0.0f);
    actor->Remove();
    actor->Tick();
    EXPECT_EQ(actor->m_actorTicks, 5);
    EXPECT_EQ(actor->m_actorFlags, zadActor::kFlagRestored);
    EXPECT_EQ(actor->m_origin.x, 90000.0f);
}

TEST_F(GameObjectTest, SpawnReadsFlagsHidden)
{
    // A key that is present decides the hidden bit: "0" clears it and "2" sets it, while other
    // bits such as 0x40 stay. Without the key or without a dictionary the bit keeps its earlier
    // value.
    struct Case {
        const char* value; // null: no key
        bool dict;
        int32 before;
        int32 after;
    } cases[] = {
        {"0", true, zadActor::kFlagHidden | 0x40, 0x40},
        {"2", true, 0, zadActor::kFlagHidden},
        {nullptr, true, zadActor::kFlagHidden, zadActor::kFlagHidden},
        {nullptr, false, zadActor::kFlagHidden, zadActor::kFlagHidden},
    };
    for (const Case& c : cases) {
        zadDict dict;
        // This decoy differs only in case. In the first row a lookup that ignored case could find
        // its "1" and leave the actor hidden.
        dict.Add("Flags.Hidden", "1"); // keys are case-sensitive
        if (c.value) {
            dict.Add("flags.hidden", c.value);
        }
        zadActor* actor = new zadActor();
        actor->m_pSpawnDict = c.dict ? &dict : nullptr;
        actor->m_actorFlags = c.before;
        // Without the restored mark Spawn starts the count afresh, so the 9 must become 0.
        actor->m_actorTicks = 9;
        actor->Remove();
        actor->Spawn();
        EXPECT_EQ(actor->m_actorFlags, c.after) << (c.value ? c.value : "none");
        EXPECT_EQ(actor->m_actorTicks, 0);
        EXPECT_FALSE(actor->IsRemoved());
        // The actor outlives this pass of the loop but the dictionary does not, so the pointer has
        // to be cleared before dict is destroyed.
        actor->m_pSpawnDict = nullptr;
    }
}

TEST_F(GameObjectTest, ActorSaveLoadAddsTheRestoredMarkAndSpawnKeepsIt)
{
    zadActor* actor = new zadActor();
    actor->m_actorTicks = 77;
    actor->m_actorFlags = zadActor::kFlagHidden | 0x100;
    actor->m_origin = zadVec3(1.0f, 2.0f, 3.0f);
    actor->m_yaw = 0.5f;
    zadArchive archive;
    archive.Create();
    archive.WriteObject(actor);

    zadArchive reader(archive);
    zadActor* loaded = nullptr;
    reader.ReadObject(loaded);
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(loaded->GetClass(), &zadActor::StaticClass());
    EXPECT_EQ(loaded->m_actorTicks, 77);
    // Loading adds the mark to the saved bits instead of replacing them; the 0x100 bit has to come
    // through as well.
    EXPECT_EQ(loaded->m_actorFlags, zadActor::kFlagHidden | 0x100 | zadActor::kFlagRestored);
    EXPECT_EQ(loaded->m_origin.z, 3.0f);
    EXPECT_EQ(loaded->m_yaw, 0.5f);
    // The id is restored from the save, not drawn from the counter, so here two live objects carry
    // the same one.
    EXPECT_EQ(loaded->GetObjectID(), actor->GetObjectID());
    EXPECT_STREQ(loaded->GetScriptTypeName(), "zActor");
    EXPECT_TRUE(loaded->IsInstanceOf<zadGameObject>());

    loaded->Spawn(); // restored: keeps what it loaded
    EXPECT_EQ(loaded->m_actorTicks, 77);
    // The first tick after loading uses up the mark. A later Spawn would then reset the tick count
    // like that of any fresh actor.
    loaded->Tick();
    EXPECT_EQ(loaded->m_actorTicks, 78);
    EXPECT_EQ(loaded->m_actorFlags & zadActor::kFlagRestored, 0);
    ids.Clear();
}

TEST_F(GameObjectTest, CopyPlacementTakesPlacementAndACountOnTheHeldObject)
{
    zadDict dict;
    zadActor* source = new zadActor();
    zadActor* target = new zadActor();
    zadTestThing* held = MakeThing(1);
    source->m_pSpawnDict = &dict;
    source->m_origin = zadVec3(4.0f, 5.0f, 6.0f);
    source->m_scale = zadVec3(2.0f, 2.0f, 2.0f);
    source->m_roll = 0.25f;
    source->SetHeldObject(held);
    target->CopyPlacement(*source);
    EXPECT_EQ(target->m_pSpawnDict, &dict);
    EXPECT_EQ(target->m_origin.y, 5.0f);
    EXPECT_EQ(target->m_scale.z, 2.0f);
    EXPECT_EQ(target->m_roll, 0.25f);
    EXPECT_EQ(target->GetHeldObject(), held);
    // One count belongs to source and one to target: copying the held object must take its own
    // count, or the first of the two to let go would leave the other unprotected.
    EXPECT_EQ(held->GetRefCount(), 2);
    // Both actors point at the local dictionary and outlive it, so both pointers are cleared
    // before the test returns.
    source->m_pSpawnDict = nullptr;
    target->m_pSpawnDict = nullptr;
}

// --- save layout, byte by byte ---

namespace {
// An archive image built by hand: int32 block count, offsets, total size, zero padding to the
// header length rounded to 8, then each block padded with zeros to a multiple of 8.
std::vector<uint8> BuildArchive(const std::vector<std::vector<uint8>>& blocks)
{
    const size_t n = blocks.size();
    // One slot for the count, one per block and one for the total. With 11 blocks that is 13 * 4 =
    // 52 bytes, rounded up to 56.
    size_t header = (n + 2) * 4;
    header = (header + 7) & ~size_t(7);
    std::vector<uint8> out(header, 0);
    auto put = [&out](size_t at, uint32 v) { std::memcpy(out.data() + at, &v, 4); };
    put(0, uint32(n));
    for (size_t i = 0; i < n; ++i) {
        // The current size is the block's start, so the offset must be written before the block is
        // appended. The first one equals the rounded header length.
        put(4 + 4 * i, uint32(out.size()));
        std::vector<uint8> b = blocks[i];
        // Twelve bytes of floats grow to 16 and a two-byte value to 8. The offsets mark padded
        // starts, so the unpadded length is not recorded anywhere.
        b.resize((b.size() + 7) & ~size_t(7), 0);
        out.insert(out.end(), b.begin(), b.end());
    }
    put(4 + 4 * n, uint32(out.size()));
    return out;
}

// The type of the argument sets the width of the block, which is why callers spell out int16 or
// int32. T must be trivially copyable, since its raw bytes are taken in the machine's own order.
template <typename T>
std::vector<uint8> Bytes(const T& value)
{
    std::vector<uint8> b(sizeof(T));
    std::memcpy(b.data(), &value, sizeof(T));
    return b;
}

std::vector<uint8> Floats(float a, float b, float c)
{
    std::vector<uint8> out = Bytes(a);
    for (float f : {b, c}) {
        std::vector<uint8> more = Bytes(f);
        out.insert(out.end(), more.begin(), more.end());
    }
    return out;
}

std::vector<uint8> Text(const char* text)
{
    // The closing zero belongs to the block: "zadActor" gives 9 bytes, which BuildArchive pads to
    // 16.
    return std::vector<uint8>(text, text + std::strlen(text) + 1);
}

std::vector<uint8> Image(const zadArchive& archive)
{
    const void* data = nullptr;
    int32 size = 0;
    archive.GetData(&data, &size);
    const uint8* p = static_cast<const uint8*>(data);
    return std::vector<uint8>(p, p + size);
}
} // namespace

TEST_F(GameObjectTest, SavedBlocksOfAGameObjectAndAnActorMatchTheLayoutByteForByte)
{
    zadTestThing* held = MakeThing(1);
    zadActor* actor = new zadActor();
    actor->m_origin = zadVec3(1.5f, -2.0f, 3.25f);
    actor->m_scale = zadVec3(1.0f, 2.0f, 0.5f);
    actor->m_yaw = 0.1f;
    actor->m_pitch = -0.2f;
    actor->m_roll = 0.3f;
    actor->m_spawnTime = 1234;
    actor->m_netID = 17;
    actor->m_actorTicks = 42;
    actor->m_actorFlags = 0x21;
    actor->SetHeldObject(held);
    // Two counts taken by hand and the removed mark give the blocks 2 and 1 expected below, values
    // that a default object would not show.
    actor->AddRef();
    actor->AddRef();
    actor->Remove();

    const std::vector<std::vector<uint8>> gameObjectBlocks = {
        Floats(1.5f, -2.0f, 3.25f),
        Floats(1.0f, 2.0f, 0.5f),
        Bytes(0.1f),
        Bytes(-0.2f),
        Bytes(0.3f),
        Bytes(int32(1234)),
        Bytes(int16(17)),
        Bytes(int32(2)),
        Bytes(actor->GetObjectID()),
        Bytes(int32(1)),
        Bytes(held->GetObjectID()),
    };
    // The actor's two values follow the base's eleven, so its Save has to write the base part
    // first.
    std::vector<std::vector<uint8>> actorBlocks = gameObjectBlocks;
    actorBlocks.push_back(Bytes(int32(42)));
    actorBlocks.push_back(Bytes(int32(0x21)));

    // The actor's own data, and the whole object block as the save writes it.
    zadArchive own;
    own.Create();
    actor->Save(own);
    EXPECT_EQ(Image(own), BuildArchive(actorBlocks));

    std::vector<std::vector<uint8>> objectBlocks = {Text("zadActor"), Bytes(zadActor::StaticClass().GetTypeId())};
    objectBlocks.insert(objectBlocks.end(), actorBlocks.begin(), actorBlocks.end());
    zadArchive outer;
    outer.Create();
    outer.WriteObject(actor);
    // The object becomes a single block of the outer archive, and that block is a complete archive
    // image with its own header. Class name and type id come first inside it, on the same level as
    // the data blocks.
    EXPECT_EQ(Image(outer), BuildArchive({BuildArchive(objectBlocks)}));

    // A plain game object class adds its own blocks after the eleven of the base.
    zadTestThing* thing = MakeThing(5);
    thing->m_origin = zadVec3(1.5f, -2.0f, 3.25f);
    thing->m_scale = zadVec3(1.0f, 2.0f, 0.5f);
    thing->m_yaw = 0.1f;
    thing->m_pitch = -0.2f;
    thing->m_roll = 0.3f;
    thing->m_spawnTime = 1234;
    thing->m_netID = 17;
    thing->AddRef();
    thing->AddRef();
    thing->Remove();
    // The actor holds this object too, but its images were compared above, so marking it now does
    // not disturb them.
    held->Remove(); // a removed held object is saved as 0
    thing->SetHeldObject(held);
    std::vector<std::vector<uint8>> thingBlocks = gameObjectBlocks;
    // Only the object's own id and the held id differ from the actor's base blocks; every other
    // field was given the same value.
    thingBlocks[8] = Bytes(thing->GetObjectID());
    thingBlocks[10] = Bytes(uint32(0));
    zadArchive plain;
    plain.Create();
    // The qualified call bypasses virtual dispatch, so only the base's eleven blocks are written
    // and the class's own are left out.
    thing->zadGameObject::Save(plain);
    EXPECT_EQ(Image(plain), BuildArchive(thingBlocks));
    // The counts taken by hand are given back, since an object that is still counted is not ready
    // for removal.
    actor->ReleaseRef();
    actor->ReleaseRef();
    thing->ReleaseRef();
    thing->ReleaseRef();
}
