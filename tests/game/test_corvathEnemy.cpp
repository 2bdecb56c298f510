// Enemies on the "flight" level: the enemy file's reader (malformed files, refused records, the
// axis swap, leaders), the generation types and the trigger event that generates, the missing
// definition and brain class, damage's gates, death and its drop warnings, the turret angle wrap
// and the brains' named modes.
#include "support/audioFakes.h"
#include "support/puppetHelpers.h"

#include "core/defManager.h"
#include "framework/delegate.h"
#include "game/corvathGame.h"
#include "game/defs/animSeqDef.h"
#include "game/defs/enemyDef.h"
#include "game/enemy/corvathAIBrain.h"
#include "game/enemy/corvathEnemy.h"
#include "game/level/corvathLevel.h"
#include "game/level/corvathWorldEvents.h"
#include "math/scalarMath.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <set>
#include <string>
#include <vector>

using namespace zadTest;

namespace {

constexpr float kEnemyTestTics = 50.704227f;

// 1 a flyer, 2 a turret, 3 an enemy whose brain class does not exist; none has a model.
void ReadEnemyTestDefinitions()
{
    static const bool read = [] {
        zadDefBlockTable blocks;
        Defs_ReadBlocksFromText(blocks, "Enemy", "defs/enemies.txt",
                                "Enemy 1 { brainClass zadCorvathAIBrainFly initialMode MODE_Idle shield 40 radius 20 "
                                "viewCone 70 maxSpeed.move 2 acceleration.move 0.1 ai.thinkTime 12 ai.thinkRange "
                                "2500 ai.idleTime 120 ai.scanTime 120 }\n"
                                "Enemy 2 { brainClass zadCorvathAIBrainTurret initialMode MODE_Scan shield 120 "
                                "radius 40 viewCone 120 ai.thinkTime 6 ai.thinkRange 3000 }\n"
                                "Enemy 3 { brainClass zadCorvathAIBrainNothing initialMode MODE_Idle shield 10 "
                                "radius 10 }\n"
                                "Enemy 4 { brainClass zadCorvathAIBrainJump initialMode MODE_FollowPath shield 50 "
                                "radius 30 ai.idleTime 24 }\n"
                                "Enemy 5 { brainClass zadCorvathAIBrainSpline initialMode MODE_FollowPath shield "
                                "35 radius 30 maxSpeed.move 10 }\n"
                                "Enemy 6 { brainClass zadCorvathAIBrainCrawl initialMode MODE_FollowPath shield 30 "
                                "radius 30 maxSpeed.move 4 acceleration.move 0.5 deacceleration.move 0.2 "
                                "maxSpeed.turn 4 acceleration.turn 0.5 deacceleration.turn 0.2 ai.thinkRange 20000 "
                                "ai.bDontStopAndTurn 1 }\n"
                                "Enemy 10 { brainClass zadCorvathAIBrainExogenon initialMode MODE_Idle shield 500 "
                                "radius 60 maxSpeed.turn 4 acceleration.turn 0.5 deacceleration.turn 0.2 "
                                "ai.thinkRange 20000 }\n"
                                "Enemy 11 { brainClass zadCorvathAIBrainFleshmorph initialMode MODE_Idle shield 500 "
                                "radius 80 maxSpeed.move 1 acceleration.move 0.2 deacceleration.move 0.1 viewCone "
                                "120 ai.thinkRange 20000 }\n"
                                "Enemy 12 { brainClass zadCorvathAIBrainFly initialMode MODE_Idle shield 10 radius 20 "
                                "voicePrefix SEN }\n"
                                "Enemy 13 { brainClass zadCorvathAIBrainFly initialMode MODE_Idle shield 10 radius 20 "
                                "bVictoryVoice 1 }\n");
        zadEnemyInfoDefinition::Instance().ApplyBlocks(blocks);
        return true;
    }();
    (void)read;
}

class EnemyTest : public PuppetTest {
protected:
    void SetUp() override
    {
        PuppetTest::SetUp();
        ReadEnemyTestDefinitions();
    }

    void LoadWith(const std::string& nme)
    {
        LevelFixture f = FlightLevel();
        f.extraFiles.push_back({"nme", nme});
        Install(f);
        m_app.log.clear();
        ASSERT_TRUE(LoadMap("levels/flight/flight"));
    }
    void Load(const std::vector<NMERecord>& records) { LoadWith(WriteNME(records)); }
    void LoadWithNodes(const std::vector<NMERecord>& records, const std::vector<NODNode>& nodes)
    {
        LevelFixture f = FlightLevel();
        f.extraFiles.push_back({"nme", WriteNME(records)});
        f.extraFiles.push_back({"nod", WriteNOD(nodes)});
        Install(f);
        m_app.log.clear();
        ASSERT_TRUE(LoadMap("levels/flight/flight"));
    }

    std::vector<zadCorvathEnemy*> Enemies()
    {
        std::vector<zadCorvathEnemy*> out;
        zadLinkList<zadGameObject>* head = zadGameObjectHelperLocal::Get().GetObjectList();
        for (zadLinkList<zadGameObject>* n = head->Next(); n != head; n = n->Next()) {
            if (zadCorvathEnemy* e = zadObject::Cast<zadCorvathEnemy>(n->Owner())) {
                if (!e->IsRemoved()) {
                    out.push_back(e);
                }
            }
        }
        return out;
    }
    // The live enemy of that file index, or null.
    zadCorvathEnemy* Enemy(int32 index)
    {
        zadCorvathEnemy* e = zadCorvathEnemy::FindByIndex(index);
        return e != nullptr && !e->IsRemoved() ? e : nullptr;
    }
    static void Ticks(zadCorvathEnemy& e, int32 n)
    {
        for (int32 i = 0; i < n && !e.IsRemoved(); ++i) {
            e.Tick();
        }
    }
};

// ---- the reader ----------------------------------------------------------------------------------------

TEST_F(EnemyTest, MalformedFilesMakeNoEnemyAndTheLevelStillLoads)
{
    for (const auto& [name, bytes] : MalformedNMEFiles()) {
        LoadWith(bytes);
        EXPECT_TRUE(Enemies().empty()) << name;
        EXPECT_NE(m_app.log.find("Incompatible NME file"), std::string::npos) << name << ": " << m_app.log;
    }
    LoadWith(WriteNME({}));
    EXPECT_TRUE(Enemies().empty());
    EXPECT_EQ(m_app.log.find("NME"), std::string::npos) << m_app.log;
}

TEST_F(EnemyTest, ARefusedRecordKeepsItsIndexWithoutAnEnemy)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* name;
        NMERecord record;
        const char* warning;
    };
    NMERecord group;
    group.group = 99;
    NMERecord notANumber;
    notANumber.origin = {0, nan, 0};
    NMERecord noFrame;
    noFrame.forward = {0, 1, 0}; // along the up vector: no side axis
    NMERecord infinite;
    infinite.genDelay = std::numeric_limits<float>::infinity();
    const Case cases[] = {
        {"group the level lacks", group, "Enemy 1 lies in group 99"},
        {"position not a number", notANumber, "Enemy 1 has a position or direction"},
        {"no frame", noFrame, "Enemy 1 has a position or direction"},
        {"infinite delay", infinite, "Enemy 1 has a position or direction"},
    };
    for (const Case& c : cases) {
        NMERecord follower;
        follower.leaderIndex = 1; // the refused one: no leader
        Load({NMERecord(), c.record, follower});
        EXPECT_NE(Enemy(0), nullptr) << c.name;
        EXPECT_EQ(Enemy(1), nullptr) << c.name;
        ASSERT_NE(Enemy(2), nullptr) << c.name;
        EXPECT_EQ(Enemy(2)->Leader(), nullptr) << c.name;
        EXPECT_NE(m_app.log.find(c.warning), std::string::npos) << c.name << ": " << m_app.log;
    }
}

TEST_F(EnemyTest, RecordsTurnIntoWorldAxesAndLeadersLinkAfterEverySpawn)
{
    NMERecord a;
    a.origin = {1, 2, 3};
    a.leaderIndex = 1; // a later record
    a.pickupType = 5;
    NMERecord b;
    b.origin = {100, 0, 0};
    b.leaderIndex = 0;
    NMERecord c;
    c.origin = {200, 0, 0};
    c.leaderIndex = 7; // beyond the file
    Load({a, b, c});
    zadCorvathEnemy* e0 = Enemy(0);
    zadCorvathEnemy* e1 = Enemy(1);
    zadCorvathEnemy* e2 = Enemy(2);
    ASSERT_TRUE(e0 != nullptr && e1 != nullptr && e2 != nullptr);
    EXPECT_EQ(e0->m_origin.x, 1.0f);
    EXPECT_EQ(e0->m_origin.y, 3.0f);
    EXPECT_EQ(e0->m_origin.z, 2.0f);
    EXPECT_EQ(e0->m_spawn.pickupType, 5);
    EXPECT_EQ(e0->m_nPickupId, 5);
    EXPECT_EQ(e0->Leader(), e1);
    EXPECT_EQ(e1->Leader(), e0);
    EXPECT_EQ(e2->Leader(), nullptr);
    EXPECT_NE(m_app.log.find("Enemy 2 names leader 7"), std::string::npos) << m_app.log;
    // The file's forward (level z) is world y: the enemy faces +y.
    EXPECT_NEAR(e0->m_rotation.m[1][1], 1.0f, 1e-5f);
    EXPECT_EQ(e0->m_spawn.index, 0);
    EXPECT_EQ(e2->m_spawn.index, 2);
}

// ---- generation --------------------------------------------------------------------------------------

TEST_F(EnemyTest, GenerationTypesAndTheTriggerEvent)
{
    NMERecord present;
    NMERecord delayed;
    delayed.genType = 1;
    delayed.genDelay = 2;
    NMERecord waiting;
    waiting.genType = 2;
    waiting.genDelay = 1;
    Load({present, delayed, waiting});
    zadCorvathEnemy& p = *Enemy(0);
    zadCorvathEnemy& d = *Enemy(1);
    zadCorvathEnemy& w = *Enemy(2);
    EXPECT_EQ(p.m_state, zadCorvathEnemy::STATE_ACTIVE);
    EXPECT_FALSE(p.IsHidden());
    EXPECT_TRUE(d.IsHidden());
    EXPECT_EQ(d.m_state, zadCorvathEnemy::STATE_WAITING);
    // No ship sees the spot: the delayed enemy is active once its delay has run.
    const int32 delay = int32(std::ceil(2.0f * kEnemyTestTics));
    Ticks(d, delay - 1);
    EXPECT_EQ(d.m_state, zadCorvathEnemy::STATE_WAITING);
    Ticks(d, 1);
    EXPECT_EQ(d.m_state, zadCorvathEnemy::STATE_ACTIVE);
    EXPECT_FALSE(d.IsHidden());
    // The waiting enemy stays until the event names it; a second event while its delay runs
    // changes nothing.
    Ticks(w, 500);
    EXPECT_EQ(w.m_state, zadCorvathEnemy::STATE_WAITING);
    zadGame::cEnemyTriggers->ActivateEnemyByTriggerNumber(2);
    Ticks(w, 10);
    zadGame::cEnemyTriggers->ActivateEnemyByTriggerNumber(2);
    EXPECT_EQ(w.m_state, zadCorvathEnemy::STATE_WAITING);
    Ticks(w, int32(std::ceil(kEnemyTestTics)) - 10);
    EXPECT_EQ(w.m_state, zadCorvathEnemy::STATE_ACTIVE);
    // An index no enemy has does nothing.
    zadGame::cEnemyTriggers->ActivateEnemyByTriggerNumber(40);
}

TEST_F(EnemyTest, AMissingDefinitionRemovesTheEnemyAndABadBrainLeavesItWithoutOne)
{
    NMERecord missing;
    missing.type = 9;
    NMERecord badBrain;
    badBrain.type = 3;
    Load({missing, badBrain});
    EXPECT_EQ(Enemy(0), nullptr);
    EXPECT_NE(m_app.log.find("Enemy 0 has no valid enemy definition (type: 9)"), std::string::npos) << m_app.log;
    zadCorvathEnemy* e = Enemy(1);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->Brain(), nullptr);
    EXPECT_NE(m_app.log.find("zadCorvathAIBrainNothing is an invalid AI brain class"), std::string::npos)
        << m_app.log;
    // It can still be hit.
    zadVec3 point, normal;
    bool flag = false;
    EXPECT_TRUE(e->Trace(zadVec3(-100, 0, 0), zadVec3(100, 0, 0), point, normal, flag, nullptr));
    EXPECT_NEAR(point.x, -10.0f, 1e-3f);
}

// ---- damage and death ----------------------------------------------------------------------------

TEST_F(EnemyTest, DamageGates)
{
    NMERecord leader;
    NMERecord follower;
    follower.origin = {100, 0, 0};
    follower.leaderIndex = 0;
    NMERecord hidden;
    hidden.genType = 1;
    hidden.genDelay = 5;
    Load({leader, follower, hidden});
    zadCorvathEnemy& l = *Enemy(0);
    zadCorvathEnemy& f = *Enemy(1);
    const float full = l.m_shield;
    ASSERT_EQ(full, 40.0f);
    const zadVec3 at(0, 0, 0), dir(1, 0, 0);
    l.TakeDamage(&l, 5, at, dir, 1); // itself
    l.TakeDamage(&f, 5, at, dir, 1); // its follower
    Enemy(2)->TakeDamage(nullptr, 5, at, dir, 1);
    EXPECT_EQ(l.m_shield, full);
    EXPECT_EQ(Enemy(2)->m_shield, full);
    // Invulnerable: no damage, one draw of the game's generator.
    l.m_objectFlags |= zadCorvathEnemy::kFlagInvulnerable;
    zadMath::SeedRandom(7);
    l.TakeDamage(nullptr, 5, at, dir, 1);
    const int32 next = zadMath::Rand();
    zadMath::SeedRandom(7);
    zadMath::Rand();
    EXPECT_EQ(zadMath::Rand(), next);
    EXPECT_EQ(l.m_shield, full);
    l.m_objectFlags &= ~zadCorvathEnemy::kFlagInvulnerable;
    // An ordinary hit, recorded.
    l.TakeDamage(&f, 0, at, dir, 1);
    f.TakeDamage(&l, 12, zadVec3(90, 0, 0), dir, 3);
    EXPECT_EQ(f.m_shield, full - 12.0f);
    EXPECT_EQ(f.m_lastDamage.fAmount, 12.0f);
    EXPECT_EQ(f.m_lastDamage.fForce, 3.0f);
    // Cannot die: the shield stays at 1.
    f.m_bCannotDie = true;
    f.TakeDamage(&l, 100, at, dir, 1);
    EXPECT_EQ(f.m_shield, 1.0f);
}

TEST_F(EnemyTest, ADeadFlyerIsKilledAndAnUnknownDropWarns)
{
    NMERecord r;
    r.pickupType = 999; // no such pickup
    Load({r});
    zadCorvathEnemy& e = *Enemy(0);
    e.m_radius = 200.0f; // large: it dies at once, without a death mode
    e.TakeDamage(nullptr, 100, zadVec3(0, 0, 0), zadVec3(1, 0, 0), 1);
    EXPECT_LE(e.m_shield, 0.0f);
    Ticks(e, 3);
    EXPECT_TRUE(e.IsRemoved());
    EXPECT_NE(m_app.log.find("Unknown pickup (999) spawned from enemy 0"), std::string::npos) << m_app.log;
}

// ---- guns and brains -----------------------------------------------------------------------------

TEST(EnemyGun, TurretAnglesWrapIntoTheHalfOpenCircle)
{
    const float pi = 3.14159265358979f;
    const struct {
        float in;
        float out;
    } cases[] = {
        {0.0f, 0.0f},
        {pi, pi},
        {-pi, pi},
        {3.0f * pi, pi},
        {pi + 0.5f, -pi + 0.5f},
        {-pi - 0.5f, pi - 0.5f},
        {0.5236f, 0.5236f},
    };
    for (const auto& c : cases) {
        EXPECT_NEAR(Enemy_WrapAngle(c.in), c.out, 1e-4f) << c.in;
    }
    // Huge and non-finite angles end at once.
    EXPECT_LE(std::fabs(Enemy_WrapAngle(1e30f)), pi);
    EXPECT_EQ(Enemy_WrapAngle(std::numeric_limits<float>::quiet_NaN()), 0.0f);
    EXPECT_EQ(Enemy_WrapAngle(std::numeric_limits<float>::infinity()), 0.0f);
}

TEST_F(EnemyTest, BrainsBindTheTwentyTwoModesAndStartInTheirInitialMode)
{
    NMERecord flyer;
    NMERecord turret;
    turret.type = 2;
    turret.origin = {500, 0, 0};
    Load({flyer, turret});
    zadCorvathAIBrain* fly = Enemy(0)->Brain();
    ASSERT_NE(fly, nullptr);
    EXPECT_STREQ(fly->ModeName(), "MODE_Idle");
    for (const char* name : zadCorvathAIBrainCommon::kModeNames) {
        EXPECT_NE(fly->m_delegates.Find(name), nullptr) << name;
    }
    EXPECT_STREQ(zadCorvathAIBrainCommon::kModeNames[0], "MODE_Player");
    EXPECT_STREQ(zadCorvathAIBrainCommon::kModeNames[21], "MODE_Flock");
    EXPECT_FALSE(fly->SetMode("MODE_Nothing"));
    EXPECT_STREQ(fly->ModeName(), "");
    zadCorvathAIBrain* turretBrain = Enemy(1)->Brain();
    ASSERT_NE(turretBrain, nullptr);
    EXPECT_STREQ(turretBrain->ModeName(), "MODE_Scan");
    // Without a ship to find the turret closes into Idle; the flyer idles, then scans.
    Ticks(*Enemy(1), 2);
    EXPECT_STREQ(turretBrain->ModeName(), "MODE_Idle");
    ASSERT_TRUE(fly->SetMode("MODE_Idle"));
    fly->m_fModeTime = 0.0f;
    Ticks(*Enemy(0), 1);
    EXPECT_STREQ(fly->ModeName(), "MODE_Scan");
}

// ---- the jumping and gliding brains ---------------------------------------------------------------

// Five sequences that end as they start: an enemy given them takes each at once and never waits.
zadAnimSeqList& EnemyTestInstantSequences()
{
    static zadAnimSeqList list = [] {
        zadAnimSeqList l(5);
        for (uint64 i = 0; i < 5; ++i) {
            l[i] = zadAnimSeq{float(i), float(i)};
        }
        return l;
    }();
    return list;
}

TEST_F(EnemyTest, AJumpTakesSeventyFiveTicsAndRisesByTheTargetNodesHeight)
{
    // Group 0's floor is at world z -2000. Node 0 stands 200 above it, node 1 (its only link)
    // 300 above it and 800 along x: the arc rises by 300 over the landing point at its middle.
    NODNode from{0, {0, -1800, 0}, 0, 1, 0, {1}};
    NODNode to{0, {800, -1700, 0}, 0, 1, 0, {0}};
    NMERecord hopper;
    hopper.type = 4;
    hopper.origin = {0, -2000, 0};
    LoadWithNodes({hopper}, {from, to});
    zadCorvathEnemy& e = *Enemy(0);
    e.m_pAnimSeq = &EnemyTestInstantSequences();
    auto* brain = zadObject::Cast<zadCorvathAIBrainJump>(e.Brain());
    ASSERT_NE(brain, nullptr);
    ASSERT_NE(e.m_pNearestNode, nullptr);
    brain->StartJump();
    ASSERT_TRUE(brain->m_bJumping);
    ASSERT_NE(brain->m_pJumpNode, nullptr);
    EXPECT_NEAR(brain->m_pJumpNode->m_position.x, 800.0f, 1e-3f);
    EXPECT_EQ(e.CurrentAnimation(), 2);
    // The landing point is the floor below the node (the trace stops just above it).
    EXPECT_NEAR(brain->m_vJumpEnd.x, 800.0f, 1e-3f);
    const float floor = brain->m_vJumpEnd.z;
    EXPECT_NEAR(floor, -2000.0f, 5.0f);
    const float rise = -1700.0f - floor;
    const zadVec3 start = brain->m_vJumpStart;
    float highest = -1e30f;
    int32 tics = 0;
    while (brain->m_bJumping && tics < 200) {
        brain->Think();
        ++tics;
        if (tics == 37) {
            // u = 37/75: on the line plus 300 x 4u(1 - u).
            const float u = 37.0f / 75.0f;
            EXPECT_NEAR(e.m_origin.x, start.x + 800.0f * u, 1e-2f);
            EXPECT_NEAR(e.m_origin.z, start.z + (floor - start.z) * u + rise * 4.0f * (u - u * u), 1e-2f);
        }
        highest = std::fmax(highest, e.m_origin.z);
    }
    EXPECT_EQ(tics, 75);
    EXPECT_EQ(e.CurrentAnimation(), 4);
    EXPECT_NEAR(highest, 0.5f * (start.z + floor) + rise, 0.5f);
    // On the ground again it stands on the floor.
    brain->Think();
    EXPECT_NEAR(e.m_origin.z, floor, 1e-2f);
    EXPECT_FALSE(brain->m_bJumping);
}

TEST_F(EnemyTest, AJumperWithoutANodeRestsAndTriesAgain)
{
    NMERecord hopper;
    hopper.type = 4;
    hopper.origin = {0, -2000, 0};
    Load({hopper}); // no path nodes at all
    zadCorvathEnemy& e = *Enemy(0);
    e.m_pAnimSeq = &EnemyTestInstantSequences();
    auto* brain = zadObject::Cast<zadCorvathAIBrainJump>(e.Brain());
    ASSERT_NE(brain, nullptr);
    brain->StartJump();
    EXPECT_FALSE(brain->m_bJumping);
    EXPECT_EQ(e.CurrentAnimation(), 0);
    EXPECT_EQ(brain->m_fModeTime, e.EnemyInfo()->idleTime);
    EXPECT_GT(brain->m_fModeTime, 0.0f);
}

// A square of four nodes (world z 0, 400 on a side) linked round both ways; flags per node.
std::vector<NODNode> EnemyTestLoop(uint16_t flagsOfThird)
{
    return {NODNode{0, {0, 0, 0}, 0, 1, 0, {1, 3}}, NODNode{0, {400, 0, 0}, 0, 1, 0, {2, 0}},
            NODNode{0, {400, 0, 400}, 0, 1, flagsOfThird, {3, 1}}, NODNode{0, {0, 0, 400}, 0, 1, 0, {0, 2}}};
}

TEST_F(EnemyTest, AGliderCoversItsDistanceATicAlongTheCurve)
{
    NMERecord glider;
    glider.type = 5;
    LoadWithNodes({glider}, EnemyTestLoop(0));
    zadCorvathEnemy& e = *Enemy(0);
    auto* brain = zadObject::Cast<zadCorvathAIBrainSpline>(e.Brain());
    ASSERT_NE(brain, nullptr);
    const float s = 0.65f * 10.0f;
    zadVec3 last = e.m_origin;
    zadVec3 corner;
    bool turned = false;
    int32 crossings = 0;
    for (int32 tic = 0; tic < 120; ++tic) {
        const zadCorvathPathNode* segment = brain->m_pSplineNodes[1];
        e.Tick();
        ASSERT_FALSE(e.IsRemoved());
        const zadVec3 step = e.m_origin - last;
        const float d = std::sqrt(step.Dot(step));
        // Each tic ends with the sub-step that reached S, a tenth of S at most beyond it; a tic
        // that crosses a node ends with the crossing sub-step.
        if (segment == brain->m_pSplineNodes[1] || segment == nullptr) {
            EXPECT_GT(d, 0.95f * s) << tic;
        } else {
            ++crossings;
            EXPECT_GT(d, 0.0f) << tic;
        }
        EXPECT_LT(d, 1.15f * s) << tic;
        EXPECT_NEAR(e.m_origin.z, 0.0f, 1e-3f) << tic;
        last = e.m_origin;
        if (brain->m_pSplineNodes[1] != nullptr && brain->m_pSplineNodes[1]->m_index == 1 && !turned) {
            turned = true;
            corner = e.m_origin;
        }
    }
    // It passed the second node and turned along the square's next side.
    ASSERT_TRUE(turned);
    EXPECT_NEAR(corner.x, 400.0f, 2.0f * s);
    EXPECT_GT(e.m_origin.y, 100.0f);
    // The curve runs through the nodes: the first control points are the start node twice.
    EXPECT_EQ(brain->m_pSplineNodes[0]->m_index, 0);
    EXPECT_EQ(brain->m_pSplineNodes[2]->m_index, 2);
    EXPECT_EQ(crossings, 1);
}

TEST_F(EnemyTest, AGliderEndsAtAFlaggedNode)
{
    NMERecord glider;
    glider.type = 5;
    LoadWithNodes({glider}, EnemyTestLoop(zadCorvathAIBrainSpline::kFlagEndOfFlight));
    zadCorvathEnemy* e = Enemy(0);
    ASSERT_NE(e, nullptr);
    // Killed inside its own Think once the flagged node is the end of its segment; the brain
    // goes after Think has returned (ASan checks it).
    int32 tics = 0;
    while (!e->IsRemoved() && tics < 400) {
        e->Tick();
        ++tics;
    }
    EXPECT_TRUE(e->IsRemoved());
    EXPECT_LT(tics, int32(400.0f / 6.5f) + 5);
}

TEST_F(EnemyTest, AGliderHoldsOnAZeroLengthSegment)
{
    // One node without links: its segment has no length; the glider waits there, no NaN.
    NMERecord alone;
    alone.type = 5;
    alone.origin = {10, 0, 0};
    LoadWithNodes({alone}, {NODNode{0, {0, 0, 0}, 0, 1, 0, {}}});
    zadCorvathEnemy& g = *Enemy(0);
    for (int32 tic = 0; tic < 10; ++tic) {
        g.Tick();
    }
    EXPECT_FALSE(g.IsRemoved());
    EXPECT_EQ(g.m_origin.x, 10.0f);
    EXPECT_TRUE(std::isfinite(g.m_rotation.m[1][1]));
}

// ---- the crawling brain -----------------------------------------------------------------------------

// Crawl nodes 200 above group 0's floor (world z -2000) along world x, linked in a chain both ways.
std::vector<NODNode> EnemyTestCrawlChain(const std::vector<float>& xs)
{
    std::vector<NODNode> nodes;
    for (size_t i = 0; i < xs.size(); ++i) {
        NODNode n{0, {xs[i], -1800, 0}, 0, 1, 0x1, {}};
        if (i > 0) {
            n.links.push_back(int32_t(i - 1));
        }
        if (i + 1 < xs.size()) {
            n.links.push_back(int32_t(i + 1));
        }
        nodes.push_back(n);
    }
    return nodes;
}

TEST_F(EnemyTest, ACrawlerWalksFromGroundPointToGroundPointOnTheFloor)
{
    NMERecord crawler;
    crawler.type = 6;
    crawler.origin = {-600, -1900, 0};
    LoadWithNodes({crawler}, EnemyTestCrawlChain({-600, 600}));
    ASSERT_NE(SpawnShip(0), nullptr); // a ship in range wakes the crawler
    zadCorvathEnemy& e = *Enemy(0);
    auto* brain = zadObject::Cast<zadCorvathAIBrainCrawl>(e.Brain());
    ASSERT_NE(brain, nullptr);
    ASSERT_NE(e.m_pNearestNode, nullptr);
    const float ground = e.m_pNearestNode->m_floorPoint.z;
    EXPECT_NEAR(ground, -2000.0f + 75.0f, 5.0f);
    float farthest = -1e30f;
    bool backAtStart = false;
    for (int32 tic = 0; tic < 3000 && !backAtStart; ++tic) {
        e.Tick();
        ASSERT_FALSE(e.IsRemoved());
        ASSERT_TRUE(std::isfinite(e.m_origin.x) && std::isfinite(e.m_rotation.m[1][1])) << tic;
        if (tic > 0) {
            // Pressed onto the floor: 75 units above it.
            EXPECT_NEAR(e.m_origin.z, ground, 1.0f) << tic;
        }
        if (farthest < 0.0f && e.m_origin.x >= 0.0f) {
            // Half way out it faces along its way (+x): its heading turned toward the node.
            EXPECT_GT(e.m_rotation.m[1][0], 0.9f) << tic;
        }
        farthest = std::fmax(farthest, e.m_origin.x);
        backAtStart = farthest > 500.0f && e.m_origin.x < -500.0f;
    }
    // It reached the far node (within 75 units) and came back.
    EXPECT_GT(farthest, 600.0f - 76.0f);
    EXPECT_TRUE(backAtStart);
    EXPECT_EQ(brain->m_fCrawlScale, 1.0f);
}

TEST_F(EnemyTest, TwoCrawlersThatMeetPushApartAndTheBlockedOneTurnsBack)
{
    NMERecord west;
    west.type = 6;
    west.origin = {-600, -1900, 0};
    NMERecord east = west;
    east.origin = {600, -1900, 0};
    LoadWithNodes({west, east}, EnemyTestCrawlChain({-600, 0, 600}));
    ASSERT_NE(SpawnShip(0), nullptr);
    zadCorvathEnemy& a = *Enemy(0);
    zadCorvathEnemy& b = *Enemy(1);
    auto* brainA = zadObject::Cast<zadCorvathAIBrainCrawl>(a.Brain());
    auto* brainB = zadObject::Cast<zadCorvathAIBrainCrawl>(b.Brain());
    ASSERT_TRUE(brainA != nullptr && brainB != nullptr);
    float closest = 1e30f;
    bool backedOff = false;
    for (int32 tic = 0; tic < 1500; ++tic) {
        a.Tick();
        b.Tick();
        const zadVec3 d = a.m_origin - b.m_origin;
        closest = std::fmin(closest, std::sqrt(d.Dot(d)));
        for (auto* brain : {brainA, brainB}) {
            if (brain->m_fBrainTime > 0.0f) {
                backedOff = true;
                EXPECT_LE(brain->m_fBrainTime, 60.0f);
            }
        }
    }
    EXPECT_TRUE(backedOff);
    // They never pass through each other.
    EXPECT_GT(closest, 30.0f + 30.0f);
}

// ---- the sweeping boss ------------------------------------------------------------------------------

TEST_F(EnemyTest, TheFirstExogenonRisesAtSpotsAwayFromTheShipAndTheOthersWaitHidden)
{
    // The ship starts at the level's player start, the origin: the middle spot lies under it.
    NMERecord near;
    near.type = 10;
    near.origin = {-1400, 0, 0};
    NMERecord middle = near;
    middle.origin = {0, 0, 0};
    NMERecord far = near;
    far.origin = {1200, 0, 0};
    Load({near, middle, far});
    ASSERT_NE(SpawnShip(0), nullptr);
    ASSERT_EQ(zadCorvathAIBrainExogenon::Spots().Length(), 3u);
    zadCorvathEnemy& boss = *Enemy(0);
    EXPECT_EQ(boss.m_state, zadCorvathEnemy::STATE_ACTIVE);
    for (int32 i : {1, 2}) {
        EXPECT_EQ(Enemy(i)->m_state, zadCorvathEnemy::STATE_WAITING) << i;
        EXPECT_TRUE(Enemy(i)->IsHidden()) << i;
    }
    boss.m_pAnimSeq = &EnemyTestInstantSequences();
    auto* brain = zadObject::Cast<zadCorvathAIBrainExogenon>(boss.Brain());
    ASSERT_NE(brain, nullptr);
    EXPECT_FALSE(brain->CanBeFrozen());
    std::set<std::string> modes;
    std::set<int32> risenAt;
    std::string last = brain->ModeName();
    int32 idleTics = 0;
    for (int32 tic = 0; tic < 4000; ++tic) {
        boss.Tick();
        ASSERT_FALSE(boss.IsRemoved());
        const std::string mode = brain->ModeName();
        modes.insert(mode);
        if (mode == "MODE_MoveDown" && last != mode) {
            risenAt.insert(int32(std::lround(boss.m_origin.x)));
        }
        idleTics = mode == "MODE_Idle" ? idleTics + 1 : 0;
        if (idleTics > 2) {
            // Hidden: parked high above the first spot.
            EXPECT_NEAR(boss.m_origin.x, -1400.0f, 1e-3f) << tic;
            EXPECT_NEAR(boss.m_origin.z, zadCorvathAIBrainExogenon::kParkHeight, 1e-3f) << tic;
        }
        last = mode;
    }
    for (const char* mode : {"MODE_Idle", "MODE_MoveDown", "MODE_Scan", "MODE_Fire", "MODE_Sweep", "MODE_MoveUp"}) {
        EXPECT_EQ(modes.count(mode), 1u) << mode;
    }
    // Only the spots at least 225 units from the ship, both of them over the cycles.
    EXPECT_EQ(risenAt, (std::set<int32>{-1400, 1200}));
}

TEST_F(EnemyTest, ALoneExogenonAlwaysRisesAtItsOwnSpotAndTheSpotsGoWithTheLevel)
{
    NMERecord near;
    near.type = 10; // under the ship at the player start
    Load({near, near});
    ASSERT_EQ(zadCorvathAIBrainExogenon::Spots().Length(), 2u);
    // A new level: the old level's spots are gone, whenever the old brains go.
    Load({near});
    ASSERT_NE(SpawnShip(0), nullptr);
    ASSERT_EQ(zadCorvathAIBrainExogenon::Spots().Length(), 1u);
    zadCorvathEnemy& boss = *Enemy(0);
    EXPECT_EQ(boss.m_state, zadCorvathEnemy::STATE_ACTIVE);
    boss.m_pAnimSeq = &EnemyTestInstantSequences();
    auto* brain = zadObject::Cast<zadCorvathAIBrainExogenon>(boss.Brain());
    ASSERT_NE(brain, nullptr);
    int32 rises = 0;
    std::string last = brain->ModeName();
    for (int32 tic = 0; tic < 2000; ++tic) {
        boss.Tick();
        const std::string mode = brain->ModeName();
        if (mode == "MODE_MoveDown" && last != mode) {
            ++rises;
            EXPECT_NEAR(boss.m_origin.x, 0.0f, 1e-3f);
        }
        last = mode;
    }
    EXPECT_GT(rises, 1);
}

TEST_F(EnemyTest, WithoutAShipTheExogenonWaitsHidden)
{
    NMERecord boss;
    boss.type = 10;
    Load({boss}); // no ship
    zadCorvathEnemy& e = *Enemy(0);
    e.m_pAnimSeq = &EnemyTestInstantSequences();
    auto* brain = zadObject::Cast<zadCorvathAIBrainExogenon>(e.Brain());
    ASSERT_NE(brain, nullptr);
    brain->m_dwFlags |= AISENSE_AWAKE;
    for (int32 tic = 0; tic < 300; ++tic) {
        e.Tick();
    }
    EXPECT_STREQ(brain->ModeName(), "MODE_Idle");
    EXPECT_FALSE(brain->AimAtPlayer());
}

// ---- the lunging boss -------------------------------------------------------------------------------

TEST(EnemyFleshmorph, ThrustSkipsTheSecondsThatAreAMultipleOfFour)
{
    const struct {
        float secondsLeft;
        bool thrust;
    } cases[] = {{15.5f, true}, {13.5f, true}, {12.5f, false}, {12.0f, false}, {11.9f, true},
                 {4.2f, false}, {3.9f, true},  {0.5f, false}};
    for (const auto& c : cases) {
        EXPECT_EQ(zadCorvathAIBrainFleshmorph::ThrustsWith(c.secondsLeft * kEnemyTestTics), c.thrust) << c.secondsLeft;
    }
}

TEST_F(EnemyTest, TheFleshmorphLungesWhenItSeesTheShipAndComesHome)
{
    NMERecord boss;
    boss.type = 11;
    boss.origin = {-1500, 0, 0};
    boss.forward = {1, 0, 0}; // toward the ship at the player start
    Load({boss});
    zadCorvathEnemy& e = *Enemy(0);
    e.m_pAnimSeq = &EnemyTestInstantSequences();
    auto* brain = zadObject::Cast<zadCorvathAIBrainFleshmorph>(e.Brain());
    ASSERT_NE(brain, nullptr);
    const zadVec3 home = e.m_origin;
    // No ship: it stays home, testing once a second.
    for (int32 tic = 0; tic < 200; ++tic) {
        e.Tick();
    }
    EXPECT_STREQ(brain->ModeName(), "MODE_Idle");
    EXPECT_EQ(e.m_origin.x, home.x);
    ASSERT_NE(SpawnShip(0), nullptr);
    float farthest = home.x;
    std::vector<std::string> modes;
    bool homeAgain = false;
    for (int32 tic = 0; tic < 3000 && !homeAgain; ++tic) {
        e.Tick();
        ASSERT_FALSE(e.IsRemoved());
        farthest = std::fmax(farthest, e.m_origin.x);
        EXPECT_NEAR(e.m_origin.y, home.y, 1e-2f) << tic; // along its facing only
        const std::string mode = brain->ModeName();
        if (modes.empty() || modes.back() != mode) {
            modes.push_back(mode);
            if (modes.size() > 2 && (mode == "MODE_MoveForward" || mode == "MODE_Idle")) {
                homeAgain = true;
                EXPECT_EQ(e.m_origin.x, home.x);
                EXPECT_EQ(e.m_origin.z, home.z);
            }
        }
    }
    EXPECT_TRUE(homeAgain);
    EXPECT_GT(farthest, home.x + 300.0f);
    const std::vector<std::string> cycle = {"MODE_Idle", "MODE_MoveForward", "MODE_StopForward", "MODE_MoveBackward",
                                            "MODE_StopBackward", "MODE_MoveForward"};
    EXPECT_EQ(modes, cycle);
}

TEST_F(EnemyTest, ReportedProjectilesKeepTheNearest)
{
    Load({NMERecord()});
    zadCorvathAIBrain& brain = *Enemy(0)->Brain();
    brain.ReportIncomingProjectile(zadVec3(10, 0, 0), 100.0f);
    brain.ReportIncomingProjectile(zadVec3(20, 0, 0), 400.0f);
    EXPECT_EQ(brain.m_vIncoming.x, 10.0f);
    EXPECT_EQ(brain.m_fIncomingDistance, 10.0f);
    brain.ReportIncomingProjectile(zadVec3(5, 0, 0), 25.0f);
    EXPECT_EQ(brain.m_vIncoming.x, 5.0f);
    EXPECT_NE(brain.m_dwFlags & AISENSE_INCOMING, 0u);
}

} // namespace

namespace {

// A named enemy's remark (pilot line 5, heard where it is) every 600 tics;
// the pilot's victory callout (line 1) when a ship's hit destroys an enemy that asks for one.
TEST_F(EnemyTest, NamedEnemiesRemarkAndAVictoryVoiceGetsTheCallout)
{
    zadTest::ScopedRecordingAudio audio;
    m_pak->Add("sounds/biker/SEN_TN.wav", "RIFF");
    m_pak->Add("sounds/biker/DAD_VP.wav", "RIFF");
    NMERecord named;
    named.type = 12;
    NMERecord victory;
    victory.type = 13;
    victory.origin = {300, 0, 0};
    Load({named, victory});
    // In play from the start: the first remark after 300 tics, then every 600.
    zadCorvathEnemy& e = *Enemy(0);
    Ticks(e, 300);
    EXPECT_TRUE(audio->starts.empty());
    Ticks(e, 1);
    ASSERT_EQ(audio->starts.size(), 1u);
    EXPECT_EQ(audio->starts[0].path, "sounds/biker/SEN_TN.wav");
    EXPECT_EQ(audio->starts[0].maxDistance, 2240.0f);
    audio->End(audio->starts[0].voice);
    zadDelegateTable::GetGlobal().Execute("OnSoundUpdate");
    Ticks(e, 600);
    EXPECT_EQ(audio->starts.size(), 1u);
    Ticks(e, 1);
    ASSERT_EQ(audio->starts.size(), 2u);
    EXPECT_EQ(audio->starts[1].path, "sounds/biker/SEN_TN.wav");

    zadPuppet* ship = SpawnShip(0);
    zadCorvathPlayerSkinInfo skin;
    skin.voicePrefix = "DAD";
    const zadCorvathPlayerSkinInfo* ownSkin = ship->m_pSkin;
    ship->m_pSkin = &skin;
    const zadVec3 at(0, 0, 0), dir(1, 0, 0);
    e.TakeDamage(ship, 20, at, dir, 1); // no victory voice, random callouts off
    EXPECT_EQ(audio->starts.size(), 2u);
    Enemy(1)->TakeDamage(ship, 5, at, dir, 1); // not yet destroyed
    EXPECT_EQ(audio->starts.size(), 2u);
    Enemy(1)->TakeDamage(ship, 5, at, dir, 1);
    ASSERT_EQ(audio->starts.size(), 3u);
    EXPECT_EQ(audio->starts[2].path, "sounds/biker/DAD_VP.wav");
    EXPECT_EQ(audio->starts[2].flags, uint32(AUDIO_FULLVOLUME));
    Player(0).m_voice.Stop();
    ship->m_pSkin = ownSkin;
}

} // namespace
