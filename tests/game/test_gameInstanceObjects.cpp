// ctest-process: shared
// The game instance's object list driven through the instance: objects ticked by the game's tic
// (a play-loop state that runs the object loop), deferred removal, level end from the state's
// Stop, the frozen rule with the instance's own frozen-tick class, and save games that carry the
// object counter and the objects.
#include "support/gameFakes.h"
#include "support/gameObjectHelpers.h"

#include "core/archive.h"
#include "game/corvathGame.h"
#include "game/game.h"
#include "game/gameState/gameState.h"
#include "game/trails/trailManager.h"
#include "game/particles/particleManager.h"
#include "game/saveManager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

namespace fs = std::filesystem;
using Events = std::vector<std::string>;
using zadTest::GameEvents;

namespace {

// The play loop's share of the object list: each tic runs the object loop, Stop ends the level.
class ObjectPlayLoop : public zadGameState {
    ZAD_DECLARE_CLASS(ObjectPlayLoop)
public:
    void Tick() override { GameInstance().TickObjects(); }
    void Stop() override { GameInstance().RemoveAllGameObjects(); }
};
ZAD_IMPLEMENT_CLASS(ObjectPlayLoop, zadGameState)

} // namespace

// The frozen rule looks the player's ship up by its class name ("zadPuppet"); these ships record
// their calls.
namespace frozenRule {
class TestShip : public ::zadPuppet {
    ZAD_DECLARE_CLASS(TestShip)
public:
    void PreTick() override { TestEvents().push_back("pre:ship"); }
    void Tick() override { TestEvents().push_back("tick:ship"); }
};
ZAD_IMPLEMENT_CLASS(TestShip, ::zadPuppet)

class TestRacer : public TestShip {
    ZAD_DECLARE_CLASS(TestRacer)
public:
    void PreTick() override { TestEvents().push_back("pre:racer"); }
    void Tick() override { TestEvents().push_back("tick:racer"); }
};
ZAD_IMPLEMENT_CLASS(TestRacer, TestShip)
} // namespace frozenRule

class InstanceObjectsTest : public testing::Test {
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/zad_gameobj_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        m_dir = pattern;
        m_fakes.app.m_prefPath = m_dir.string() + "/";
        m_savedLevel = GameState_ReplaceClass(GS_LEVEL, &ObjectPlayLoop::StaticClass());
        m_savedLocal = zadGame::cLocal;
        m_game = new zadGameInstance();
        zadGame::cLocal = m_game;
        zadCorvathGame::DestroyLevel();
        zadGameObjectList::SetObjectsFrozen(false);
        m_game->Init();
        m_game->Start();
        m_game->m_pendingGameState = GS_LEVEL;
        m_game->Tick();
        ASSERT_EQ(m_game->m_gameState, GS_LEVEL);
        TestEvents().clear();
        GameEvents().clear();
        m_fakes.app.log.clear();
    }

    void TearDown() override
    {
        zadGameObjectList::SetObjectsFrozen(false);
        m_game->RemoveAllGameObjects();
        zadRefCountLookupBase::DiscardAllPending();
        zadGameObjectHelperLocal::Get().GetIdTable().Clear();
        delete m_game;
        zadGame::cLocal = m_savedLocal;
        GameState_ReplaceClass(GS_LEVEL, m_savedLevel);
        zadCorvathGame::DestroyLevel();
        std::error_code ec;
        fs::remove_all(m_dir, ec);
    }

    zadTestThing* MakeThing(int32 value)
    {
        zadTestThing* thing = new zadTestThing();
        thing->m_iValue = value;
        return thing;
    }

    // The things of the instance's list by their values, in list order (other objects as -1).
    std::vector<int32> ListedValues()
    {
        std::vector<int32> out;
        zadLinkList<zadGameObject>& head = m_game->m_gameObjects.GetHead();
        for (zadLinkList<zadGameObject>* n = head.Next(); n != &head; n = n->Next()) {
            zadTestThing* thing = zadObject::Cast<zadTestThing>(n->Owner());
            out.push_back(thing ? thing->m_iValue : -1);
        }
        return out;
    }

    zadTestThing* FindThing(int32 value)
    {
        zadLinkList<zadGameObject>& head = m_game->m_gameObjects.GetHead();
        for (zadLinkList<zadGameObject>* n = head.Next(); n != &head; n = n->Next()) {
            zadTestThing* thing = zadObject::Cast<zadTestThing>(n->Owner());
            if (thing && thing->m_iValue == value) {
                return thing;
            }
        }
        return nullptr;
    }

    int32 CountInLog(const std::string& text)
    {
        int32 count = 0;
        for (size_t at = m_fakes.app.log.find(text); at != std::string::npos; at = m_fakes.app.log.find(text, at + 1)) {
            ++count;
        }
        return count;
    }

    fs::path m_dir;
    zadTest::GameFakes m_fakes;
    zadGameInstance* m_game = nullptr;
    const zadRuntimeClass* m_savedLevel = nullptr;
    zadGameLocal* m_savedLocal = nullptr;
};

TEST_F(InstanceObjectsTest, TheGameTicTicksTheInstancesObjectsAndDeletesRemovedOnesRightAfterTheirTick)
{
    EXPECT_EQ(&zadGameObjectHelperLocal::Get().GetList(), &m_game->m_gameObjects)
        << "Init makes the instance's list the one new objects join";
    MakeThing(1);
    MakeThing(2)->m_bRemoveInTick = true;
    MakeThing(3);
    m_game->Tick();
    EXPECT_EQ(TestEvents(), (Events{"pre:1", "tick:1", "pre:2", "tick:2", "dtor:2", "pre:3", "tick:3"}));
    EXPECT_EQ(m_game->GetProcessedObjects(), 3);
    EXPECT_EQ(ListedValues(), (std::vector<int32>{1, 3}));

    // A paused game runs no state tic, so no object loop; neither does a tic that changes state.
    TestEvents().clear();
    m_game->m_bPaused = true;
    m_game->Tick();
    m_game->m_bPaused = false;
    m_game->m_pendingGameState = GS_LEVEL;
    m_game->Tick();
    EXPECT_EQ(TestEvents(), (Events{"dtor:1", "dtor:3"})) << "only the level end of the old play loop's Stop";
    EXPECT_TRUE(m_game->m_gameObjects.IsEmpty());
}

TEST_F(InstanceObjectsTest, ARemovedObjectIsDeletedOnlyOnceNothingRefersToIt)
{
    zadTestThing* kept = MakeThing(1);
    zadTestThing* holder = MakeThing(2);
    holder->m_other.Assign(kept);
    kept->Remove();

    for (int tic = 0; tic < 2; ++tic) {
        m_game->Tick();
    }
    EXPECT_EQ(TestEvents(), (Events{"pre:1", "tick:1", "pre:2", "tick:2", "pre:1", "tick:1", "pre:2", "tick:2"}))
        << "still referenced: ticked every tic and kept";
    TestEvents().clear();
    holder->m_other.Release();
    m_game->Tick();
    EXPECT_EQ(TestEvents(), (Events{"pre:1", "tick:1", "dtor:1", "pre:2", "tick:2"}));
    EXPECT_EQ(ListedValues(), (std::vector<int32>{2}));
    EXPECT_EQ(m_fakes.app.log.find("still has"), std::string::npos);

    // The instance's own RemoveGameObject deletes an object taken out of the list even with a
    // count left on it, and says so.
    holder->AddRef();
    holder->OnRemove();
    m_game->RemoveGameObject(holder);
    EXPECT_EQ(CountInLog(" (zadTestThing) still has 1 references"), 1) << m_fakes.app.log;
    EXPECT_TRUE(m_game->m_gameObjects.IsEmpty());
}

TEST_F(InstanceObjectsTest, LevelEndClearsTheNetPoolAndThePlayersShipsAndReportsOutsideReferences)
{
    zadPuppet ship;
    ship.m_link.Remove(); // owned by the test, not by the object list
    for (int32 id : {0, 5}) {
        m_game->m_players[id].m_pActor = &ship;
        m_game->m_players[id].m_state = PLAYERSTATE_ACTIVE;
    }
    MakeThing(1);
    zadTestThing* outside = MakeThing(2);
    outside->AddRef(); // held by something outside the list, a HUD say
    outside->AddRef();
    zadTestThing* holder = MakeThing(3);
    holder->SetHeldObject(MakeThing(4));

    m_game->ReturnToTitle();
    m_game->Tick(); // the play loop's Stop ends the level

    EXPECT_NE(std::find(GameEvents().begin(), GameEvents().end(), "Net::NetObjClearPool"), GameEvents().end());
    for (const zadPlayer& player : m_game->m_players) {
        EXPECT_EQ(player.m_pActor, nullptr);
        EXPECT_EQ(player.m_state, PLAYERSTATE_PRESENT);
    }
    EXPECT_TRUE(m_game->m_gameObjects.IsEmpty());
    EXPECT_EQ(TestEvents(), (Events{"dtor:1", "dtor:2", "dtor:3", "dtor:4"}));
    EXPECT_EQ(CountInLog("still has"), 1) << m_fakes.app.log;
    EXPECT_EQ(CountInLog(" (zadTestThing) still has 2 references"), 1) << m_fakes.app.log;
}

TEST_F(InstanceObjectsTest, FrozenObjectsGetPreTickButOnlyThePlayersShipsAreTicked)
{
    MakeThing(1)->m_bRemoveInTick = true;
    new frozenRule::TestShip();
    zadTestThing* removed = MakeThing(2);
    removed->Remove();
    new frozenRule::TestRacer();

    zadGameObjectList::SetObjectsFrozen(true);
    EXPECT_TRUE(m_game->AreObjectsFrozen());
    m_game->Tick();
    EXPECT_EQ(TestEvents(), (Events{"pre:1", "pre:ship", "tick:ship", "pre:2", "pre:racer", "tick:racer"}));
    EXPECT_EQ(m_game->GetProcessedObjects(), 2);
    EXPECT_EQ(ListedValues(), (std::vector<int32>{1, -1, 2, -1})) << "removed objects wait for the thaw";

    zadGameObjectList::SetObjectsFrozen(false);
    EXPECT_FALSE(m_game->AreObjectsFrozen());
    TestEvents().clear();
    m_game->Tick();
    EXPECT_EQ(TestEvents(), (Events{"pre:1", "tick:1", "dtor:1", "pre:ship", "tick:ship", "pre:2", "tick:2", "dtor:2",
                                    "pre:racer", "tick:racer"}));
    EXPECT_EQ(m_game->GetProcessedObjects(), 4);
}

// ---------------------------------------------------------------------------------------------
// Save games

namespace {
// A save's bytes, to be read from the start as a file would be.
std::vector<uint8> BytesOf(const zadArchive& save)
{
    const void* data = nullptr;
    int32 size = 0;
    save.GetData(&data, &size);
    return std::vector<uint8>(static_cast<const uint8*>(data), static_cast<const uint8*>(data) + size);
}

// The instance's nested archive of a save.
zadArchive NestedOf(const zadArchive& save)
{
    std::vector<uint8> bytes = BytesOf(save);
    zadArchive reader(bytes.data(), int32(bytes.size()));
    zadArchive nested;
    reader >> nested;
    return nested;
}
} // namespace

TEST_F(InstanceObjectsTest, ASaveCarriesTheObjectCounterAndTheObjectsAndLoadsThemBack)
{
    zadTestThing* a = MakeThing(1);
    zadTestThing* b = MakeThing(2);
    zadTestThing* c = MakeThing(3);
    zadTestThing* gone = MakeThing(4);
    a->m_other.Assign(b); // a cycle
    b->m_other.Assign(a);
    c->m_refs.Push(zadGameObjectRefT<zadGameObject>(a));
    c->m_refs.Push(zadGameObjectRefT<zadGameObject>());
    c->m_refs.Push(zadGameObjectRefT<zadGameObject>(b));
    c->m_other.Assign(gone);
    gone->Remove(); // still referenced, so listed, but a removed object is not saved
    const uint32 idA = a->GetObjectID();
    const uint32 idB = b->GetObjectID();
    const uint32 counter = zadGameObject::GetObjectCounter();

    zadArchive save;
    save.Create();
    ASSERT_TRUE(m_game->SaveGame(save));
    zadArchive nested = NestedOf(save);
    ASSERT_EQ(nested.GetBlockCount(), 21);
    nested.SeekBlock(18);
    int32 savedCounter = 0;
    zadArchive objects;
    nested >> savedCounter >> objects;
    ASSERT_FALSE(nested.HasFailed());
    EXPECT_EQ(uint32(savedCounter), counter);
    EXPECT_EQ(objects.GetBlockCount(), 3);

    // The level ends, a few objects of the next level come and go, then the save is loaded.
    m_game->RemoveAllGameObjects();
    zadGameObject::SetObjectCounter(1);
    MakeThing(9);
    m_game->RemoveAllGameObjects();
    m_fakes.app.log.clear();
    TestEvents().clear();
    std::vector<uint8> bytes = BytesOf(save);
    zadArchive reader(bytes.data(), int32(bytes.size()));
    ASSERT_TRUE(m_game->LoadGame(reader)) << m_fakes.app.log;
    zadRefCountLookupBase::RestoreAll(zadGameObjectHelperLocal::Get().GetIdTable());
    zadGameObjectHelperLocal::Get().GetIdTable().Clear();

    EXPECT_EQ(zadGameObject::GetObjectCounter(), counter);
    EXPECT_EQ(ListedValues(), (std::vector<int32>{1, 2, 3}));
    zadTestThing* la = FindThing(1);
    zadTestThing* lb = FindThing(2);
    zadTestThing* lc = FindThing(3);
    ASSERT_TRUE(la && lb && lc);
    EXPECT_EQ(la->GetObjectID(), idA);
    EXPECT_EQ(lb->GetObjectID(), idB);
    EXPECT_EQ(la->m_other.Get(), lb);
    EXPECT_EQ(lb->m_other.Get(), la);
    EXPECT_FALSE(lc->m_other.IsValid()) << "the removed object was saved as no reference";
    ASSERT_EQ(lc->m_refs.Length(), 3u);
    EXPECT_EQ(lc->m_refs[0].Get(), la);
    EXPECT_FALSE(lc->m_refs[1].IsValid());
    EXPECT_EQ(lc->m_refs[2].Get(), lb);
    EXPECT_EQ(la->GetRefCount(), 2);
    EXPECT_EQ(lb->GetRefCount(), 2);
    EXPECT_EQ(lc->GetRefCount(), 0);

    // The loaded objects are the instance's: the game's tic ticks them, and new ones take new ids.
    m_game->Tick();
    EXPECT_EQ(TestEvents(), (Events{"pre:1", "tick:1", "pre:2", "tick:2", "pre:3", "tick:3"}));
    EXPECT_EQ(MakeThing(5)->GetObjectID(), counter + 1);
}

TEST_F(InstanceObjectsTest, ADamagedObjectSectionLoadsNothingAndChangesNothing)
{
    MakeThing(1);
    MakeThing(2);
    zadArchive save;
    save.Create();
    ASSERT_TRUE(m_game->SaveGame(save));
    zadArchive nested = NestedOf(save);

    // The save with block 19 and 20 replaced.
    auto withObjects = [&](int32 counter, const zadArchive& section) {
        zadArchive in;
        in.Create();
        for (int32 i = 0; i < 19; ++i) {
            in.AddBlockFrom(nested, i);
        }
        in << counter << section;
        zadArchive outer;
        outer.Create();
        outer << in;
        return BytesOf(outer);
    };
    zadArchive goodSection;
    nested.SeekBlock(19);
    nested >> goodSection;
    ASSERT_EQ(goodSection.GetBlockCount(), 2);

    zadGameState notAnObject;
    zadArchive foreign;
    foreign.Create();
    foreign.AddBlockFrom(goodSection, 0);
    foreign.WriteObject(&notAnObject);
    zadArchive repeated;
    repeated.Create();
    repeated.AddBlockFrom(goodSection, 0);
    repeated.AddBlockFrom(goodSection, 0);
    zadArchive cut;
    cut.Create();
    cut.AddBlockFrom(goodSection, 0);
    {
        zadArchive thing;
        thing.Create();
        thing << "zadTestThing" << int32(0);
        cut << thing;
    }

    struct Case {
        const char* what;
        std::vector<uint8> bytes;
    };
    std::vector<Case> cases;
    cases.push_back({"a game state among the objects", withObjects(100, foreign)});
    cases.push_back({"one id twice", withObjects(100, repeated)});
    cases.push_back({"an object block cut short", withObjects(100, cut)});
    cases.push_back({"a negative object counter", withObjects(-5, goodSection)});
    m_game->RemoveAllGameObjects();
    MakeThing(7);
    for (Case& c : cases) {
        SCOPED_TRACE(c.what);
        m_fakes.app.log.clear();
        TestEvents().clear();
        const uint32 counter = zadGameObject::GetObjectCounter();
        zadGameState* state = m_game->GetGameStateObject();
        zadArchive reader(c.bytes.data(), int32(c.bytes.size()));
        EXPECT_FALSE(m_game->LoadGame(reader));
        EXPECT_NE(m_fakes.app.log.find("zadGameInstance::LoadGame: "), std::string::npos) << m_fakes.app.log;
        EXPECT_EQ(ListedValues(), (std::vector<int32>{7})) << "what the load made is gone again";
        EXPECT_EQ(zadGameObject::GetObjectCounter(), counter);
        EXPECT_EQ(m_game->GetGameStateObject(), state);
        EXPECT_EQ(zadGameObjectHelperLocal::Get().GetIdTable().Count(), 0);
    }
}

namespace {

// The trails' and particles' side of a load, recording the order of their calls.
class SaveOrderTrails : public zadTrailManager {
public:
    void Save(zadArchive& archive) override
    {
        calls.push_back("trails.Save");
        archive << int32(77);
    }
    bool Load(zadArchive& archive) override
    {
        int32 marker = 0;
        archive >> marker;
        calls.push_back("trails.Load " + std::to_string(marker));
        return true;
    }
    std::vector<std::string>& calls;
    explicit SaveOrderTrails(std::vector<std::string>& log) : calls(log) {}
};

class SaveOrderParticles : public zadParticleManager {
public:
    explicit SaveOrderParticles(std::vector<std::string>& log) : calls(log) {}
    void FinishLoad() override { calls.push_back("particles.FinishLoad"); }
    std::vector<std::string>& calls;
};

} // namespace

// The game's part of a save: the instance's blocks, then the trails' block; a load reads the
// objects, then the trails, then the particles finish, and the objects' references are restored.
// A load the instance refuses reads no trails.
TEST_F(InstanceObjectsTest, TheGameBlocksOfASaveCarryTheTrailsAfterTheObjects)
{
    std::vector<std::string> calls;
    SaveOrderTrails trails(calls);
    SaveOrderParticles particles(calls);
    zadTrailManager* savedTrails = zadGame::cTrails;
    zadParticleManager* savedParticles = zadGame::cParticles;
    zadGame::cTrails = &trails;
    zadGame::cParticles = &particles;
    zadTestThing* a = MakeThing(1);
    zadTestThing* b = MakeThing(2);
    a->m_other.Assign(b);

    zadArchive save;
    save.Create();
    ASSERT_TRUE(zadSaveManagerLocal::SaveGameBlocks(save));
    EXPECT_EQ(save.GetBlockCount(), 2) << "the instance's nested blocks, then the trails'";
    EXPECT_EQ(calls, (std::vector<std::string>{"trails.Save"}));

    m_game->RemoveAllGameObjects();
    calls.clear();
    std::vector<uint8> bytes = BytesOf(save);
    zadArchive reader(bytes.data(), int32(bytes.size()));
    ASSERT_TRUE(zadSaveManagerLocal::LoadGameBlocks(reader)) << m_fakes.app.log;
    EXPECT_EQ(calls, (std::vector<std::string>{"trails.Load 77", "particles.FinishLoad"}));
    zadTestThing* la = FindThing(1);
    zadTestThing* lb = FindThing(2);
    ASSERT_TRUE(la && lb);
    EXPECT_EQ(la->m_other.Get(), lb) << "the references were restored";

    // A damaged save: the instance refuses it and nothing else is read.
    calls.clear();
    std::vector<uint8> damaged(bytes.begin(), bytes.begin() + std::ptrdiff_t(bytes.size() / 3));
    zadArchive broken(damaged.data(), int32(damaged.size()));
    EXPECT_FALSE(zadSaveManagerLocal::LoadGameBlocks(broken));
    EXPECT_TRUE(calls.empty());
    zadGame::cTrails = savedTrails;
    zadGame::cParticles = savedParticles;
}
