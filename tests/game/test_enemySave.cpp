// The enemy's saved blocks on the "flight" level: an enemy written as an object and read back
// keeps its spawn record, state, timers and brain (re-created by class, in its saved mode), its
// leader comes back through the fix-up (none when the leader was removed before the save), and
// values a load cannot use refuse the record.
#include "support/puppetHelpers.h"

#include "core/archive.h"
#include "core/defManager.h"
#include "game/corvathGame.h"
#include "game/defs/enemyDef.h"
#include "game/enemy/corvathAIBrain.h"
#include "game/enemy/corvathEnemy.h"
#include "game/gameObjectHelper.h"
#include "game/level/corvathLevel.h"
#include "game/refCountLookup.h"
#include "game/saveManager.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

using namespace zadTest;

namespace {

void EnemySaveDefinitions()
{
    static const bool read = [] {
        zadDefBlockTable blocks;
        Defs_ReadBlocksFromText(blocks, "Enemy", "defs/enemies.txt",
                                "Enemy 1 { brainClass zadCorvathAIBrainFly initialMode MODE_Idle shield 40 radius 20 "
                                "viewCone 70 maxSpeed.move 2 acceleration.move 0.1 ai.thinkTime 12 ai.thinkRange "
                                "2500 ai.idleTime 120 ai.scanTime 120 }\n"
                                "Enemy 2 { brainClass zadCorvathAIBrainTurret initialMode MODE_Scan shield 120 "
                                "radius 40 viewCone 120 ai.thinkTime 6 ai.thinkRange 3000 }\n"
                                "Enemy 4 { brainClass zadCorvathAIBrainJump initialMode MODE_FollowPath shield 50 "
                                "radius 30 ai.idleTime 24 }\n"
                                "Enemy 5 { brainClass zadCorvathAIBrainSpline initialMode MODE_FollowPath shield "
                                "35 radius 30 maxSpeed.move 10 }\n"
                                "Enemy 6 { brainClass zadCorvathAIBrainCrawl initialMode MODE_FollowPath shield 30 "
                                "radius 30 maxSpeed.move 4 acceleration.move 0.5 deacceleration.move 0.2 "
                                "ai.thinkRange 20000 }\n"
                                "Enemy 10 { brainClass zadCorvathAIBrainExogenon initialMode MODE_Idle shield 500 "
                                "radius 60 maxSpeed.turn 4 acceleration.turn 0.5 deacceleration.turn 0.2 "
                                "ai.thinkRange 20000 }\n");
        zadEnemyInfoDefinition::Instance().ApplyBlocks(blocks);
        return true;
    }();
    (void)read;
}

class EnemySaveTest : public PuppetTest {
protected:
    void SetUp() override
    {
        PuppetTest::SetUp();
        EnemySaveDefinitions();
        NMERecord a;
        a.origin = {1, 2, 3};
        a.leaderIndex = 1;
        NMERecord b;
        b.origin = {100, 0, 0};
        b.type = 2;
        LevelFixture f = FlightLevel();
        f.extraFiles.push_back({"nme", WriteNME({a, b})});
        Install(f);
        ASSERT_TRUE(LoadMap("levels/flight/flight"));
        m_app.log.clear();
    }

    static zadCorvathEnemy* Enemy(int32 index)
    {
        zadCorvathEnemy* e = zadCorvathEnemy::FindByIndex(index);
        return e != nullptr && !e->IsRemoved() ? e : nullptr;
    }

    // The enemy as its record (WriteObject), read back as a new object with the references
    // restored; null when the record was refused.
    zadCorvathEnemy* RoundTrip(zadCorvathEnemy& enemy)
    {
        zadArchive out;
        out.Create();
        out.WriteObject(&enemy);
        const void* data = nullptr;
        int32 size = 0;
        out.GetData(&data, &size);
        m_bytes.assign(static_cast<const char*>(data), size_t(size));
        // The enemy-record fuzz target's seeds are these records (ZAD_ENEMY_SEED_DIR=folder).
        if (const char* folder = std::getenv("ZAD_ENEMY_SEED_DIR")) {
            static int sSeed = 0;
            std::ofstream(std::string(folder) + "/enemy" + std::to_string(sSeed++), std::ios::binary) << m_bytes;
        }
        zadArchive in(m_bytes.data(), int32(m_bytes.size()));
        zadCorvathEnemy* loaded = nullptr;
        in.ReadObject(loaded);
        // The level's other enemies stand for the rest of a loaded save.
        zadGameObjectIdTable& ids = zadGameObjectHelperLocal::Get().GetIdTable();
        for (int32 index = 0; index < 2; ++index) {
            zadCorvathEnemy* other = Enemy(index);
            if (other != nullptr && other != &enemy && other != loaded && !ids.Find(other->GetObjectID())) {
                ids.Add(other->GetObjectID(), other);
            }
        }
        zadRefCountLookupBase::RestoreAll(ids);
        ids.Clear();
        return loaded;
    }

    std::string m_bytes;
};

TEST_F(EnemySaveTest, AnEnemyComesBackWithItsStateBrainAndLeader)
{
    zadCorvathEnemy* e0 = Enemy(0);
    zadCorvathEnemy* e1 = Enemy(1);
    ASSERT_TRUE(e0 != nullptr && e1 != nullptr);
    ASSERT_EQ(e0->Leader(), e1);
    ASSERT_NE(e0->Brain(), nullptr);
    e0->m_fSmokeTime = 12.5f;
    e0->m_fVoiceTime = 77.0f;
    e0->m_bCannotDie = true;
    e0->m_primaryShots = 3;
    e0->m_lastDamage.fAmount = 9.0f;
    e0->m_vLockedMissile = zadVec3(1, 2, 3);
    ASSERT_TRUE(e0->Brain()->SetMode("MODE_Scan"));

    zadCorvathEnemy* copy = RoundTrip(*e0);
    ASSERT_NE(copy, nullptr) << m_app.log;
    EXPECT_EQ(copy->EnemyInfo(), e0->EnemyInfo());
    EXPECT_EQ(copy->m_spawn.index, e0->m_spawn.index);
    EXPECT_EQ(copy->m_state, e0->m_state);
    EXPECT_EQ(copy->m_fSmokeTime, 12.5f);
    EXPECT_EQ(copy->m_fVoiceTime, 77.0f);
    EXPECT_TRUE(copy->m_bCannotDie);
    EXPECT_EQ(copy->m_primaryShots, 3);
    EXPECT_EQ(copy->m_lastDamage.fAmount, 9.0f);
    EXPECT_EQ(copy->m_vLockedMissile.z, 3.0f);
    EXPECT_EQ(copy->Leader(), e1) << m_app.log;
    ASSERT_NE(copy->Brain(), nullptr);
    EXPECT_STREQ(copy->Brain()->GetClassName(), "zadCorvathAIBrainFly");
    EXPECT_EQ(copy->Brain()->m_pOwner, copy);
    // The brain comes back in the mode it was saved in.
    EXPECT_STREQ(copy->Brain()->ModeName(), "MODE_Scan");
    EXPECT_EQ(copy->GetObjectID(), e0->GetObjectID());
}

TEST_F(EnemySaveTest, ALeaderRemovedBeforeTheSaveLoadsAsNone)
{
    zadCorvathEnemy* e0 = Enemy(0);
    zadCorvathEnemy* e1 = Enemy(1);
    ASSERT_TRUE(e0 != nullptr && e1 != nullptr);
    e1->Remove();
    zadCorvathEnemy* copy = RoundTrip(*e0);
    ASSERT_NE(copy, nullptr) << m_app.log;
    EXPECT_EQ(copy->Leader(), nullptr);
}

// The Fly brain's wait-for-node flag is in saves from 1.4.1 on: a record read as one of 1.4.0
// (whose Fly block ends after the retreat flag) loads with the flag clear, a current one keeps it.
TEST_F(EnemySaveTest, AFlyBrainWaitsForANodeOnlyFromSavesThatHoldTheFlag)
{
    zadCorvathEnemy* e0 = Enemy(0);
    ASSERT_NE(e0, nullptr);
    auto* fly = zadObject::Cast<zadCorvathAIBrainFly>(e0->Brain());
    ASSERT_NE(fly, nullptr);
    fly->m_bWaitForNode = true;
    fly->m_bRetreating = true;
    struct Case {
        int32 version;
        bool waits;
    };
    const Case cases[] = {{zadSaveManager::MakeVersion(1, 4, 1), true}, {zadSaveManager::MakeVersion(1, 4, 0), false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.version);
        zadSaveManager::SetSaveVersion(c.version);
        zadCorvathEnemy* copy = RoundTrip(*e0);
        zadSaveManager::SetSaveVersion(zadSaveManager::kCurrentVersion);
        ASSERT_NE(copy, nullptr) << m_app.log;
        auto* loaded = zadObject::Cast<zadCorvathAIBrainFly>(copy->Brain());
        ASSERT_NE(loaded, nullptr);
        EXPECT_EQ(loaded->m_bWaitForNode, c.waits);
        EXPECT_TRUE(loaded->m_bRetreating);
        copy->Remove();
    }
}

// Each change makes a record this game cannot load: it is refused with its reason, and nothing
// of it is left.
TEST_F(EnemySaveTest, ValuesALoadCannotUseRefuseTheRecord)
{
    struct Case {
        const char* name;
        void (*change)(zadCorvathEnemy&);
        const char* reason;
    };
    const Case cases[] = {
        {"a type without a definition", [](zadCorvathEnemy& e) { e.m_spawn.type = 99; }, "has no definition"},
        {"a state out of range", [](zadCorvathEnemy& e) { e.m_state = 9; }, "the state is out of range"},
        {"an animation outside its list", [](zadCorvathEnemy& e) { e.m_animIndex = 4; },
         "the animation is outside its list"},
        {"more guns than the definition lists", [](zadCorvathEnemy& e) { e.m_guns.Push(zadCorvathEnemyGun()); },
         "guns, its definition has 0"},
        // The spawn group is where an Exogenon rises again: it must be one of the level's.
        {"a spawn group the level lacks", [](zadCorvathEnemy& e) { e.m_spawn.group = 7; },
         "the spawn group 7 is not a group of the level"},
        {"a negative spawn group", [](zadCorvathEnemy& e) { e.m_spawn.group = -1; },
         "the spawn group -1 is not a group of the level"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        zadCorvathEnemy* e1 = Enemy(1);
        ASSERT_NE(e1, nullptr);
        // A copy is changed and written; the level's enemy stays as it was.
        zadCorvathEnemy* copy = RoundTrip(*e1);
        ASSERT_NE(copy, nullptr) << m_app.log;
        c.change(*copy);
        m_app.log.clear();
        EXPECT_EQ(RoundTrip(*copy), nullptr);
        EXPECT_NE(m_app.log.find(c.reason), std::string::npos) << m_app.log;
        copy->m_guns.Clear();
        copy->Remove();
    }
}

// A glider's curve is saved as its four nodes: all of them once it flies, none before it has
// started, and the parameter of its place on the curve. A record with only some of the nodes (the
// curve could not be followed: the next tic would read a node that is not there) or a parameter
// that is no finite number (the glider would stand at NaN) is refused with its reason; whole
// curves and none load, the nodes resolved through the level.
TEST_F(EnemySaveTest, AGliderCurveWithOnlySomeOfItsNodesOrNoFiniteParameterIsRefused)
{
    NMERecord fly;
    NMERecord turret;
    turret.type = 2;
    turret.origin = {100, 0, 0};
    NMERecord glider;
    glider.type = 5;
    LevelFixture f = FlightLevel();
    f.extraFiles.push_back({"nme", WriteNME({fly, turret, glider})});
    f.extraFiles.push_back(
        {"nod", WriteNOD({NODNode{0, {0, 0, 0}, 0, 1, 0, {1, 3}}, NODNode{0, {400, 0, 0}, 0, 1, 0, {2, 0}},
                          NODNode{0, {400, 0, 400}, 0, 1, 0, {3, 1}}, NODNode{0, {0, 0, 400}, 0, 1, 0, {0, 2}}})});
    Install(f);
    ASSERT_TRUE(LoadMap("levels/flight/flight"));
    zadCorvathLevel& level = *zadCorvathGame::GetLevel().Get();
    zadCorvathEnemy* e = Enemy(2);
    ASSERT_NE(e, nullptr);
    auto* brain = zadObject::Cast<zadCorvathAIBrainSpline>(e->Brain());
    ASSERT_NE(brain, nullptr);
    e->Tick(); // on its way: the curve's four nodes
    zadCorvathPathNode* curve[4];
    for (int32 i = 0; i < 4; ++i) {
        curve[i] = brain->m_pSplineNodes[i];
        ASSERT_NE(curve[i], nullptr) << i;
    }
    const float t = brain->m_fSplineT;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const char* const notFinite = "the Spline block's curve parameter is not a finite number";
    struct Case {
        const char* name;
        bool kept[4];        // which of the curve's nodes the record names
        float t;             // the curve's parameter
        const char* refusal; // nullptr: it loads
    };
    const Case cases[] = {
        {"the whole curve", {true, true, true, true}, t, nullptr},
        {"not started", {false, false, false, false}, 0.0f, nullptr},
        {"the first node only", {true, false, false, false}, t, "the Spline curve names 1 of its 4 nodes"},
        {"all but the last", {true, true, true, false}, t, "the Spline curve names 3 of its 4 nodes"},
        {"all but the first", {false, true, true, true}, t, "the Spline curve names 3 of its 4 nodes"},
        {"a NaN parameter", {true, true, true, true}, nan, notFinite},
        {"an infinite parameter", {true, true, true, true}, -inf, notFinite},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (int32 i = 0; i < 4; ++i) {
            brain->m_pSplineNodes[i] = c.kept[i] ? curve[i] : nullptr;
        }
        brain->m_fSplineT = c.t;
        m_app.log.clear();
        zadCorvathEnemy* copy = RoundTrip(*e);
        if (c.refusal != nullptr) {
            EXPECT_EQ(copy, nullptr);
            EXPECT_NE(m_app.log.find(c.refusal), std::string::npos) << m_app.log;
            EXPECT_EQ(Archive_PendingPathNodeCount(), 0u);
            continue;
        }
        ASSERT_NE(copy, nullptr) << m_app.log;
        ASSERT_TRUE(level.m_nodeManager.ResolvePendingNodeRefs());
        auto* loaded = zadObject::Cast<zadCorvathAIBrainSpline>(copy->Brain());
        ASSERT_NE(loaded, nullptr);
        for (int32 i = 0; i < 4; ++i) {
            EXPECT_EQ(loaded->m_pSplineNodes[i], c.kept[i] ? curve[i] : nullptr) << i;
        }
        copy->Tick(); // the loaded glider flies on (or starts)
        EXPECT_FALSE(copy->IsRemoved());
        EXPECT_NE(loaded->m_pSplineNodes[3], nullptr);
        copy->Remove();
    }
    for (int32 i = 0; i < 4; ++i) {
        brain->m_pSplineNodes[i] = curve[i];
    }
    brain->m_fSplineT = t;
}

// The values a brain steers, aims, times or places its enemy with are saved as floats: one that
// is no finite number (a jumper's NaN jump start made its origin NaN within three tics of the
// load) refuses the record with the value named, for the base block of every brain (the owner's
// heading, bank and push velocity it keeps too) and the family blocks of the flyer, jumper,
// crawler and Exogenon. The records as the game wrote them load.
TEST_F(EnemySaveTest, BrainValuesThatAreNoFiniteNumberRefuseTheRecord)
{
    NMERecord fly;
    NMERecord turret;
    turret.type = 2;
    turret.origin = {0, -100, 0};
    NMERecord jumper;
    jumper.type = 4;
    jumper.origin = {100, 0, 0};
    NMERecord crawler;
    crawler.type = 6;
    crawler.origin = {-100, 0, 0};
    NMERecord exogenon;
    exogenon.type = 10;
    exogenon.origin = {0, 100, 0};
    LevelFixture f = FlightLevel();
    f.extraFiles.push_back({"nme", WriteNME({fly, turret, jumper, crawler, exogenon})});
    Install(f);
    ASSERT_TRUE(LoadMap("levels/flight/flight"));
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();

    struct Case {
        const char* name;
        int32 enemy;                                 // its spawn index
        void (*change)(zadCorvathAIBrain&, float v); // nullptr: the record as written
        float value;
        const char* refusal;
    };
    const Case cases[] = {
        {"a flyer as written", 0, nullptr, 0.0f, nullptr},
        {"a turret as written", 1, nullptr, 0.0f, nullptr},
        {"a jumper as written", 2, nullptr, 0.0f, nullptr},
        {"a crawler as written", 3, nullptr, 0.0f, nullptr},
        {"an Exogenon as written", 4, nullptr, 0.0f, nullptr},
        {"a jumper in mid-jump", 2,
         [](zadCorvathAIBrain& b, float v) {
             auto& jumper = *zadObject::Cast<zadCorvathAIBrainJump>(&b);
             jumper.m_bJumping = true;
             jumper.m_fJumpTime = v;
             jumper.m_vJumpStart = zadVec3(100, 0, 0);
             jumper.m_vJumpEnd = zadVec3(160, 0, 0);
         },
         10.0f, nullptr},
        {"a search origin", 0, [](zadCorvathAIBrain& b, float v) { b.m_vSearchOrigin.y = v; }, nan,
         "the base block's search origin is not a finite number"},
        {"an aim yaw", 4, [](zadCorvathAIBrain& b, float v) { b.m_fAimYaw = v; }, -inf,
         "the base block's aim yaw is not a finite number"},
        {"an aim pitch", 1, [](zadCorvathAIBrain& b, float v) { b.m_fAimPitch = v; }, nan,
         "the base block's aim pitch is not a finite number"},
        {"a desired yaw rate", 0, [](zadCorvathAIBrain& b, float v) { b.m_fDesiredYawRate = v; }, inf,
         "the base block's desired yaw rate is not a finite number"},
        {"a mode time", 3, [](zadCorvathAIBrain& b, float v) { b.m_fModeTime = v; }, nan,
         "the base block's mode time is not a finite number"},
        {"a think time", 0, [](zadCorvathAIBrain& b, float v) { b.m_fThinkTime = v; }, inf,
         "the base block's think time is not a finite number"},
        {"a brain time", 4, [](zadCorvathAIBrain& b, float v) { b.m_fBrainTime = v; }, nan,
         "the base block's brain time is not a finite number"},
        {"a target distance", 1, [](zadCorvathAIBrain& b, float v) { b.m_fTargetDistance = v; }, nan,
         "the base block's target distance is not a finite number"},
        {"an incoming point", 0, [](zadCorvathAIBrain& b, float v) { b.m_vIncoming.z = v; }, nan,
         "the base block's incoming point is not a finite number"},
        {"the owner's heading", 2, [](zadCorvathAIBrain& b, float v) { b.m_pOwner->m_fHeading = v; }, nan,
         "the base block's owner's heading is not a finite number"},
        {"the owner's push velocity", 0, [](zadCorvathAIBrain& b, float v) { b.m_pOwner->m_vPushVelocity.x = v; }, inf,
         "the base block's owner's push velocity is not a finite number"},
        {"a flyer's restrict time", 0,
         [](zadCorvathAIBrain& b, float v) { zadObject::Cast<zadCorvathAIBrainFly>(&b)->m_fRestrictTime = v; }, nan,
         "the Fly block's restrict time is not a finite number"},
        {"a jump start", 2,
         [](zadCorvathAIBrain& b, float v) { zadObject::Cast<zadCorvathAIBrainJump>(&b)->m_vJumpStart.x = v; }, nan,
         "the Jump block's jump start is not a finite number"},
        {"a jump end", 2,
         [](zadCorvathAIBrain& b, float v) { zadObject::Cast<zadCorvathAIBrainJump>(&b)->m_vJumpEnd.z = v; }, -inf,
         "the Jump block's jump end is not a finite number"},
        {"a jump time", 2,
         [](zadCorvathAIBrain& b, float v) { zadObject::Cast<zadCorvathAIBrainJump>(&b)->m_fJumpTime = v; }, nan,
         "the Jump block's jump time is not a finite number"},
        {"a jumper's surface", 2,
         [](zadCorvathAIBrain& b, float v) { zadObject::Cast<zadCorvathAIBrainJump>(&b)->m_qSurface.w = v; }, nan,
         "the Jump block's surface is not a finite number"},
        {"a jumper's surface target", 2,
         [](zadCorvathAIBrain& b, float v) { zadObject::Cast<zadCorvathAIBrainJump>(&b)->m_qSurfaceTarget.x = v; }, inf,
         "the Jump block's surface target is not a finite number"},
        {"a crawler's surface", 3,
         [](zadCorvathAIBrain& b, float v) { zadObject::Cast<zadCorvathAIBrainCrawl>(&b)->m_qSurface.y = v; }, nan,
         "the Crawl block's surface is not a finite number"},
        {"a crawler's surface target", 3,
         [](zadCorvathAIBrain& b, float v) { zadObject::Cast<zadCorvathAIBrainCrawl>(&b)->m_qSurfaceTarget.w = v; },
         nan, "the Crawl block's surface target is not a finite number"},
        {"a crawl scale", 3,
         [](zadCorvathAIBrain& b, float v) { zadObject::Cast<zadCorvathAIBrainCrawl>(&b)->m_fCrawlScale = v; }, inf,
         "the Crawl block's crawl scale is not a finite number"},
        {"an Exogenon's saved yaw", 4,
         [](zadCorvathAIBrain& b, float v) { zadObject::Cast<zadCorvathAIBrainExogenon>(&b)->m_fSavedYaw = v; }, nan,
         "the Exogenon block's saved yaw is not a finite number"},
        {"an Exogenon's saved pitch", 4,
         [](zadCorvathAIBrain& b, float v) { zadObject::Cast<zadCorvathAIBrainExogenon>(&b)->m_fSavedPitch = v; }, -inf,
         "the Exogenon block's saved pitch is not a finite number"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        zadCorvathEnemy* e = Enemy(c.enemy);
        ASSERT_NE(e, nullptr);
        ASSERT_NE(e->Brain(), nullptr);
        // A copy is changed and written; the level's enemy stays as it was.
        zadCorvathEnemy* copy = RoundTrip(*e);
        ASSERT_NE(copy, nullptr) << m_app.log;
        ASSERT_STREQ(copy->Brain()->GetClassName(), e->Brain()->GetClassName());
        if (c.change != nullptr) {
            c.change(*copy->Brain(), c.value);
        }
        m_app.log.clear();
        zadCorvathEnemy* loaded = RoundTrip(*copy);
        copy->Remove();
        if (c.refusal != nullptr) {
            EXPECT_EQ(loaded, nullptr);
            EXPECT_NE(m_app.log.find(c.refusal), std::string::npos) << m_app.log;
            continue;
        }
        ASSERT_NE(loaded, nullptr) << m_app.log;
        for (int32 tic = 0; tic < 3; ++tic) {
            loaded->Tick();
        }
        EXPECT_TRUE(std::isfinite(loaded->m_origin.x) && std::isfinite(loaded->m_origin.y) &&
                    std::isfinite(loaded->m_origin.z));
        loaded->Remove();
    }
}

} // namespace
