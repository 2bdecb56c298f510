// Enemies on the "flight" level: the enemy file's reader (malformed files, refused records, the
// axis swap, leaders), the generation types and the trigger event that generates, the missing
// definition and brain class, a model that did not load, damage's gates, death and its drop
// warnings, the voice and the skin's tone at a kill, the turret angle wrap, the brains' named
// modes, the weapons they learn, their lead on a moving ship and their way back to the path goal,
// and the cloak's fade in the drawn record.
#include "support/audioFakes.h"
#include "support/cvarHelpers.h"
#include "support/modelHelpers.h"
#include "support/particleFakes.h"
#include "support/puppetHelpers.h"
#include "support/renderFakes.h"
#include "support/screenPassFakes.h"
#include "support/unservedRenderCommands.h"
#include "support/waveWriter.h"
#include "support/worldLevels.h"

#include "core/defManager.h"
#include "framework/delegate.h"
#include "game/corvathGame.h"
#include "game/corvathProfile.h"
#include "game/defs/mapInfoDef.h"
#include "game/defs/pickupDef.h"
#include "game/gameMode/gameMode.h"
#include "game/gameState/gameState.h"
#include "game/hudWidgets/corvathHudWidgetTopMsg.h"
#include "game/level/corvathPickup.h"
#include "social/socialManager.h"
#include "game/defs/animSeqDef.h"
#include "game/defs/enemyGunDef.h"
#include "game/defs/firePositionDef.h"
#include "game/defs/primaryWeaponDef.h"
#include "game/defs/secondaryWeaponDef.h"
#include "game/defs/enemyDef.h"
#include "game/enemy/corvathAIBrain.h"
#include "game/enemy/corvathEnemy.h"
#include "game/level/corvathLevel.h"
#include "game/level/corvathWorldEvents.h"
#include "game/model/corvathMX.h"
#include "game/model/modelDraw.h"
#include "game/player/playerWeapons.h"
#include "game/sfx/corvathSFX.h"
#include "math/scalarMath.h"
#include "platform/thread.h"
#include "renderer/renderCommandList.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

using namespace zadTest;

namespace {

constexpr float kEnemyTestTics = 50.704227f;

// 1 a flyer, 2 a turret, 3 an enemy whose brain class does not exist; none has a model. 19 a
// dogfighter that learns the weapons fired at it and leads its aim fully; 20 to 22 flyers of the MX
// models "box.mx", "missing.mx" and "broken.mx".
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
                                "bVictoryVoice 1 }\n"
                                "Enemy 14 { brainClass zadCorvathAIBrainFly initialMode MODE_Idle shield 10 radius 20 "
                                "statID 3 galleryID 2 }\n"
                                "Enemy 15 { brainClass zadCorvathAIBrainFly initialMode MODE_Idle shield 10 radius 20 "
                                "ai.bRandomizeSecondaryFirePosition 1 }\n"
                                "Enemy 16 { brainClass zadCorvathAIBrainFly initialMode MODE_Idle shield 10 radius 20 "
                                "ai.idleTime 30 ai.scanTime 90 }\n"
                                "Enemy 17 { brainClass zadCorvathAIBrainCrawl initialMode MODE_FollowPath shield 30 "
                                "radius 30 maxSpeed.move 4 acceleration.move 0.5 deacceleration.move 0.2 "
                                "ai.thinkRange 20000 ai.bCrawlFollowTarget 1 }\n"
                                "Enemy 18 { brainClass zadCorvathAIBrainCrawl initialMode MODE_FollowPath shield 30 "
                                "radius 30 acceleration.move 0.5 deacceleration.move 0.2 ai.thinkRange 20000 }\n"
                                "Enemy 19 { brainClass zadCorvathAIBrainFly initialMode MODE_DogFight shield 40 "
                                "radius 20 viewCone 70 minRange 200 maxRange 400 powerLevel 1 ai.thinkTime 1 "
                                "ai.thinkRange 5000 ai.anticipateMove 1 ai.bWeaponKnowledge 1 }\n"
                                "Enemy 20 { brainClass zadCorvathAIBrainFly initialMode MODE_Idle shield 10 radius 20 "
                                "model box.mx }\n"
                                "Enemy 21 { brainClass zadCorvathAIBrainFly initialMode MODE_Idle shield 10 radius 20 "
                                "model missing.mx }\n"
                                "Enemy 22 { brainClass zadCorvathAIBrainFly initialMode MODE_Idle shield 10 radius 20 "
                                "model broken.mx }\n");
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
    EXPECT_NE(m_app.log.find("zadCorvathAIBrainNothing is an invalid AI brain class"), std::string::npos) << m_app.log;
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
    // The one-hit cheat: any hit takes the whole shield.
    GameInstance().m_cheatFlags |= 0x2000u;
    l.TakeDamage(nullptr, 0.5f, at, dir, 1);
    GameInstance().m_cheatFlags &= ~0x2000u;
    EXPECT_EQ(l.m_shield, 0.0f);
    EXPECT_EQ(l.m_lastDamage.fAmount, full);
    // Not active (dying): ignored.
    const int32 state = f.m_state;
    f.m_state = zadCorvathEnemy::STATE_DEAD;
    f.m_bCannotDie = false;
    f.TakeDamage(&l, 100, at, dir, 1);
    EXPECT_EQ(f.m_shield, 1.0f);
    f.m_state = state;
}

// The death trigger mods (here "deaths" += 1) run once per enemy: at the hit that a cannot-die
// enemy survives with 1 shield, at a death, at a removal without one; never again after that.
TEST_F(EnemyTest, DeathTriggerModsRunOnceWhicheverWayTheEnemyGoes)
{
    TRGFile trg;
    trg.vars = {{"deaths", 0, {}}};
    trg.mods = {{2, 0, 1, 0.0f, kTRGEnd}};
    NMERecord survivor;
    survivor.deathTriggerMod = 0;
    NMERecord killed = survivor;
    killed.origin = {200, 0, 0};
    NMERecord removed = survivor;
    removed.origin = {400, 0, 0};
    NMERecord outOfRange = survivor;
    outOfRange.origin = {600, 0, 0};
    outOfRange.deathTriggerMod = 5;
    LevelFixture f = FlightLevel();
    f.extraFiles.push_back({"nme", WriteNME({survivor, killed, removed, outOfRange})});
    f.extraFiles.push_back({"trg", WriteTRG(trg)});
    Install(f);
    ASSERT_TRUE(LoadMap("levels/flight/flight"));
    zadCorvathTriggerVar* deaths = zadCorvathGame::GetLevel()->m_triggerSystem.FindModVariable("deaths");
    ASSERT_NE(deaths, nullptr);
    const zadVec3 at(0, 0, 0), dir(1, 0, 0);

    zadCorvathEnemy& s = *Enemy(0);
    s.m_bCannotDie = true;
    s.TakeDamage(nullptr, 100, at, dir, 1);
    EXPECT_EQ(s.m_shield, 1.0f);
    EXPECT_EQ(deaths->m_iValue, 1);
    s.TakeDamage(nullptr, 100, at, dir, 1);
    EXPECT_EQ(s.m_shield, 1.0f);
    EXPECT_EQ(deaths->m_iValue, 1);
    // Once it can die, its death and removal run nothing more.
    s.m_bCannotDie = false;
    s.m_radius = 200.0f; // dies at once, without a death mode
    s.TakeDamage(nullptr, 100, at, dir, 1);
    Ticks(s, 3);
    EXPECT_TRUE(s.IsRemoved());
    EXPECT_EQ(deaths->m_iValue, 1);

    zadCorvathEnemy& k = *Enemy(1);
    k.m_radius = 200.0f;
    k.TakeDamage(nullptr, 100, zadVec3(200, 0, 0), dir, 1);
    Ticks(k, 3);
    EXPECT_TRUE(k.IsRemoved());
    EXPECT_EQ(deaths->m_iValue, 2);

    Enemy(2)->Remove();
    EXPECT_EQ(deaths->m_iValue, 3);
    // An index past the level's mods attaches none.
    Enemy(3)->Remove();
    EXPECT_EQ(deaths->m_iValue, 3);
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

// An enemy's MX model is read when it spawns: one the reader refused (no such file, or not a
// model) is reported at the enemy's first tic and the enemy removed; one that loaded stays.
TEST_F(EnemyTest, AnEnemyWhoseModelDidNotLoadIsReportedAndRemovedAtItsFirstTic)
{
    m_pak->Add("models/box.mx", BoxModelBytes(10, 10));
    m_pak->Add("models/broken.mx", "TYMO but not a model");
    struct Case {
        const char* name;
        uint16_t type;
        const char* warning; // "" for none
    };
    const Case cases[] = {
        {"a model that loaded", 20, ""},
        {"no such file", 21, "warning: zadCorvathEnemy::Spawn: Enemy 1 has no valid model for missing.mx\n"},
        {"not a model", 22, "warning: zadCorvathEnemy::Spawn: Enemy 2 has no valid model for broken.mx\n"},
    };
    std::vector<NMERecord> records;
    for (const Case& c : cases) {
        NMERecord r;
        r.type = c.type;
        r.origin = {float(records.size()) * 100.0f, 0, 0};
        records.push_back(r);
    }
    Load(records);
    for (int32 i = 0; i < 3; ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.name);
        zadCorvathEnemy* e = Enemy(i);
        ASSERT_NE(e, nullptr);
        ASSERT_TRUE(e->m_model);
        m_app.log.clear();
        e->Tick();
        EXPECT_EQ(e->IsRemoved(), c.warning[0] != '\0');
        EXPECT_EQ(m_app.log, c.warning);
        e->Tick(); // once
        EXPECT_EQ(m_app.log, c.warning);
    }
}

// Enemies spawned on the game thread while the render side serves no flush: the spawn's wait for
// the model's read gives up, so at their first tics no read has run yet and none is removed or
// reported. Once the render side has read the models, the one that loaded stays and the refused
// ones go, each with its warning.
TEST_F(EnemyTest, AnEnemyWhoseModelIsNotReadYetWaitsForTheRead)
{
    m_pak->Add("models/box.mx", BoxModelBytes(10, 10));
    m_pak->Add("models/broken.mx", "TYMO but not a model");
    Load({});
    std::vector<NMERecord> records;
    for (uint16_t type : {20, 21, 22}) {
        NMERecord r;
        r.type = type;
        r.origin = {float(records.size()) * 100.0f, 0, 0};
        records.push_back(r);
    }
    const std::string nme = WriteNME(records);

    zadTest::UnservedRenderCommands render;
    zadRenderCommandList& commands = render.Commands();
    const auto onGameThread = [&](std::function<void()> work) { render.GameThread(std::move(work)).join(); };
    onGameThread([&] {
        ASSERT_TRUE(Enemy_LoadNME(Level(), reinterpret_cast<const uint8*>(nme.data()), nme.size(), "enemies.nme"));
        for (int32 tic = 0; tic < 3; ++tic) {
            for (int32 i = 0; i < 3; ++i) {
                ASSERT_NE(Enemy(i), nullptr) << "enemy " << i << " tic " << tic;
                Enemy(i)->Tick();
            }
        }
    });
    EXPECT_EQ(m_app.log.find("no valid model"), std::string::npos) << m_app.log;
    for (int32 i = 0; i < 3; ++i) {
        ASSERT_NE(Enemy(i), nullptr);
        EXPECT_FALSE(Enemy(i)->m_model->HasFinishedRead());
    }
    // The render side's frame: the reads run.
    commands.RunOtherThreadWork();
    commands.ExecuteCommands(commands.m_current.load());
    m_app.log.clear();
    onGameThread([&] {
        for (int32 i = 0; i < 3; ++i) {
            Enemy(i)->Tick();
        }
    });
    EXPECT_NE(Enemy(0), nullptr);
    EXPECT_EQ(Enemy(1), nullptr);
    EXPECT_EQ(Enemy(2), nullptr);
    EXPECT_EQ(m_app.log, "warning: zadCorvathEnemy::Spawn: Enemy 1 has no valid model for missing.mx\n"
                         "warning: zadCorvathEnemy::Spawn: Enemy 2 has no valid model for broken.mx\n");
}

// The gather of an MX-model enemy: its record carries the object flags; while the cloak's fade
// runs (cloaking or uncloaking) it is translucent and its alpha is the light's times the opacity
// (1 - 0.65 x fade); an uncloaked enemy with no fade left is drawn opaque at full alpha.
class EnemyDrawTest : public EnemyTest {
protected:
    void SetUp() override
    {
        EnemyTest::SetUp();
        m_window = std::make_unique<ScopedWindowSize>(640, 360);
        Render_GetCommandList().Init();
        Render_GetCommandList().m_bThreaded = false;
        m_pak->Add("models/box.mx", BoxModelBytes(10, 10));
    }
    void TearDown() override
    {
        SubView_GetList().DestroyBuffer(0);
        SubView_GetList().DestroyBuffer(1);
        EnemyTest::TearDown();
        Render_GetCommandList().Shutdown();
        Render_GetCommandList().m_bThreaded = true;
        m_window.reset();
    }
    // A gathered sub-view 600 units behind the origin looking along +x (nobody's).
    std::vector<zadModelDrawRecord> Gather()
    {
        zadCorvathLocalSubView* view = SubView_GetList().Add(0, 0);
        SetupWorldView(view->m_view, zadVec3(-600, 0, 0), 0.0f);
        view->m_width = 640;
        view->m_height = 360;
        view->m_iLocalPlayer = -1;
        SubView_GetList().BuildSubViews();
        std::vector<zadModelDrawRecord> out;
        for (auto* node = view->m_models.Head(); node != nullptr; node = node->pNext) {
            out.push_back(node->payload);
        }
        SubView_GetList().DestroyBuffer(zadCorvathLocalSubViewList::CurrentBuffer());
        return out;
    }

    std::unique_ptr<ScopedWindowSize> m_window;
};

TEST_F(EnemyDrawTest, ACloakingModelEnemyFadesThroughTheTranslucentPass)
{
    NMERecord r;
    r.type = 20;
    Load({r});
    zadCorvathEnemy& e = *Enemy(0);
    ASSERT_TRUE(e.m_model && e.m_model->IsReady());
    const std::vector<zadModelDrawRecord> opaque = Gather();
    ASSERT_EQ(opaque.size(), 1u);
    const float light = opaque[0].m_fAmbientColor[3];
    ASSERT_GT(light, 0.0f);
    EXPECT_EQ(opaque[0].m_dwFlags, uint32(e.m_objectFlags));
    EXPECT_EQ(opaque[0].m_dwFlags & zadModelDrawRecord::kFlagTranslucent, 0u);
    struct Case {
        const char* name;
        bool cloaked;
        int32 tics; // of the enemy, after the last row
        float fade;
    };
    const Case cases[] = {
        {"cloaking, a quarter of the way", true, 15, 0.25f},
        {"cloaked", true, 45, 1.0f},
        {"uncloaking, half way back", false, 30, 0.5f},
        {"uncloaked", false, 30, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.cloaked) {
            e.m_objectFlags |= zadCorvathEnemy::kFlagCloaked;
        } else {
            e.m_objectFlags &= ~int32(zadCorvathEnemy::kFlagCloaked);
        }
        Ticks(e, c.tics);
        ASSERT_NEAR(e.m_fFade, c.fade, 1e-4f);
        const std::vector<zadModelDrawRecord> records = Gather();
        ASSERT_EQ(records.size(), 1u);
        const bool translucent = c.fade > 0.0f;
        EXPECT_EQ(records[0].m_dwFlags & ~uint32(zadModelDrawRecord::kFlagTranslucent),
                  uint32(e.m_objectFlags) & ~uint32(zadModelDrawRecord::kFlagTranslucent));
        EXPECT_EQ((records[0].m_dwFlags & zadModelDrawRecord::kFlagTranslucent) != 0, translucent || c.cloaked);
        EXPECT_NEAR(records[0].m_fAmbientColor[3], light * (1.0f - 0.65f * c.fade), 1e-5f);
    }
}

// ---- kills: drops and grants ----------------------------------------------------------------------

class EnemyKillProfile final : public zadCorvathProfile {
public:
    int32 GetStatInt(const char* key) override
    {
        const auto it = stats.find(key);
        return it != stats.end() ? it->second : 0;
    }
    void SetStatInt(const char* key, int32 value) override { stats[key] = value; }
    bool IsCrystalCollectedFromNME(int32, int32 enemyId) override { return enemyId == collectedEnemy; }
    std::map<std::string, int32> stats;
    int32 collectedEnemy = -1;
};

class EnemyKillAchievements final : public zadSocialAchievements {
public:
    bool Unlock(const char* name) override
    {
        log.push_back(std::string("unlock ") + name);
        return true;
    }
    bool IsUnlocked(const char*) override { return false; }
    bool SetStat(int32, const char* name, int32 value, bool add) override
    {
        log.push_back(std::string("stat ") + name + " " + std::to_string(value) + (add ? " add" : ""));
        return true;
    }
    std::vector<std::string> log;
};

// Keeps the developer messages (the crystal's) beside the fixture's log.
class EnemyKillDevApp final : public LevelWarningApp {
public:
    void DevPrint(const char* fmt, ...) override
    {
        char text[512];
        va_list args;
        va_start(args, fmt);
        std::vsnprintf(text, sizeof(text), fmt, args);
        va_end(args);
        dev += text;
    }
    std::string dev;
};

class EnemyKillTopMsg final : public zadCorvathHudTopMsg {
public:
    EnemyKillTopMsg() : zadCorvathHudTopMsg(nullptr) {}
    void AddMessage(const char* text, const uint8[4], int32) override { lines.push_back(text); }
    std::vector<std::string> lines;
};

// Pickups 1 shield, 2 and 3 general ammunition, 4 a primary weapon, 6 a crystal, 7 a class that does
// not exist; the flight level is single-player level 0; player 0 flies with a top-message widget in
// the play loop of the single-player mode, with the profile and achievements recorded.
class EnemyKillTest : public EnemyTest {
protected:
    void SetUp() override
    {
        EnemyTest::SetUp();
        zadDefBlockTable& pickups = zadPickupInfoDefinition::Instance().GetBlocks();
        pickups.Clear();
        Defs_ReadBlocksFromText(pickups, "Pickup", "defs/pickups.txt",
                                "Pickup 1 { class zadCorvathShieldPickup model none }\n"
                                "Pickup 2 { class zadCorvathPickup model none bGeneralAmmo 1 }\n"
                                "Pickup 3 { class zadCorvathPickup model none bGeneralAmmo 1 }\n"
                                "Pickup 4 { class zadCorvathPrimaryWeaponPickup model none }\n"
                                "Pickup 5 { class zadCorvathPickup model none bGeneralAmmo 0 }\n"
                                "Pickup 6 { class zadCorvathCrystalPickup model none }\n"
                                "Pickup 7 { class zadCorvathNoSuchPickup model none }\n");
        zadPickupInfoDefinition::Instance().ApplyBlocks();
        EnemyKillLevels("SP_Level 0 { filename flight }\n");
        m_savedProfile = zadGame::cProfile;
        zadGame::cProfile = &m_profile;
        m_savedAchievements = zad::cAchievements;
        zad::cAchievements = &m_achievements;
        zadGameInstance& game = GameInstance();
        m_savedMode = game.m_pGameMode.Release();
        game.m_pGameMode.Reset(new zadGameMode());
        m_savedState = game.m_gameState;
        game.m_gameState = GS_LEVEL;
        m_savedCheats = game.m_cheatFlags;
        game.m_cheatFlags = 0;
        game.m_gameMode = 0;
    }
    void TearDown() override
    {
        zadGameInstance& game = GameInstance();
        game.m_gameMode = 0;
        game.m_cheatFlags = m_savedCheats;
        game.m_gameState = m_savedState;
        game.m_pGameMode.Reset(m_savedMode);
        zad::cAchievements = m_savedAchievements;
        zadGame::cProfile = m_savedProfile;
        EnemyKillLevels("");
        zadPickupInfoDefinition::Instance().GetBlocks().Clear();
        zadPickupInfoDefinition::Instance().ApplyBlocks();
        EnemyTest::TearDown();
    }
    static void EnemyKillLevels(const char* text)
    {
        zadMapInfoDefinition& levels = zadMapInfoDefinition::Instance();
        levels.GetSPLevelBlocks().Clear();
        Defs_ReadBlocksFromText(levels.GetSPLevelBlocks(), "SP_Level", "defs/levels.txt", text);
        levels.ApplyBlocks();
    }
    // Enemies of type 14 carrying these pickups (the live ones returned in file order), and player
    // 0's ship holding ammunition in all. The pickups and the ship of an earlier load go first.
    std::vector<zadCorvathEnemy*> LoadCarrying(const std::vector<int16_t>& carried, int32 ammunition)
    {
        zadLinkList<zadGameObject>* head = zadGameObjectHelperLocal::Get().GetObjectList();
        for (zadLinkList<zadGameObject>* n = head->Next(); n != head; n = n->Next()) {
            zadCorvathPickup* p = zadObject::Cast<zadCorvathPickup>(n->Owner());
            if (p != nullptr && !p->IsRemoved()) {
                p->Remove();
            }
        }
        ResetPlayers();
        if (m_ship != nullptr && !m_ship->IsRemoved()) {
            m_ship->Remove();
        }
        std::vector<NMERecord> records;
        for (int16_t pickup : carried) {
            NMERecord r;
            r.type = 14;
            r.pickupType = pickup;
            r.origin = {float(records.size()) * 60.0f, 0, 0};
            records.push_back(r);
        }
        Load(records);
        m_ship = SpawnShip(0);
        m_topMsg = new EnemyKillTopMsg();
        m_topMsgHold = zadSharedPtr<zadHudWidget>(m_topMsg);
        Player(0).m_hudTopMsg = m_topMsgHold;
        auto& pools = Player(0).m_ammoPools;
        for (auto& node : pools) {
            node.value = 0;
        }
        static const zadPrimaryAmmoInfo kAmmo{};
        auto* pool = pools.Find(&kAmmo);
        if (pool == nullptr) {
            pool = pools.Add(&kAmmo, 0);
        }
        pool->value = ammunition;
        GameInstance().m_gameState = GS_LEVEL; // in the play loop
        std::vector<zadCorvathEnemy*> live = Enemies();
        std::sort(live.begin(), live.end(), [](const zadCorvathEnemy* a, const zadCorvathEnemy* b) {
            return a->m_spawn.index < b->m_spawn.index;
        });
        EXPECT_EQ(live.size(), carried.size());
        return live;
    }
    // The pickup types thrown out by enemy index, in order.
    std::vector<int32> Thrown(int32 index)
    {
        std::vector<int32> out;
        zadLinkList<zadGameObject>* head = zadGameObjectHelperLocal::Get().GetObjectList();
        for (zadLinkList<zadGameObject>* n = head->Next(); n != head; n = n->Next()) {
            const zadCorvathPickup* p = zadObject::Cast<zadCorvathPickup>(n->Owner());
            if (p != nullptr && !p->IsRemoved() && p->m_nDropEnemyId == index && p->m_pPickupInfo != nullptr) {
                out.push_back(int32(p->m_pPickupInfo->type));
            }
        }
        std::sort(out.begin(), out.end());
        return out;
    }

    EnemyKillProfile m_profile;
    EnemyKillAchievements m_achievements;
    EnemyKillTopMsg* m_topMsg = nullptr;
    zadSharedPtr<zadHudWidget> m_topMsgHold;
    zadPuppet* m_ship = nullptr;
    zadCorvathProfile* m_savedProfile = nullptr;
    zadSocialAchievements* m_savedAchievements = nullptr;
    zadGameMode* m_savedMode = nullptr;
    int32 m_savedState = 0;
    uint32 m_savedCheats = 0;
};

TEST_F(EnemyKillTest, DropsFollowTheAmmunitionAndTheCollectedCrystal)
{
    struct Case {
        const char* name;
        int16_t carried;
        int32 ammunition;
        int32 collectedEnemy;
        std::vector<int32> thrown;
        bool crystalMessage;
    };
    const Case cases[] = {
        {"499: every general ammunition once", -1, 499, -1, {2, 3}, false},
        {"500: no ammunition", -1, 500, -1, {}, false},
        {"the carried pickup", 5, 500, -1, {5}, false},
        {"a crystal not yet collected", 6, 500, -1, {6}, false},
        {"a crystal another enemy gave", 6, 500, 3, {6}, false},
        {"a crystal this enemy gave", 6, 500, 0, {}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<zadCorvathEnemy*> enemies = LoadCarrying({c.carried}, c.ammunition);
        ASSERT_EQ(enemies.size(), 1u);
        m_profile.collectedEnemy = c.collectedEnemy;
        EnemyKillDevApp app;
        zadPlatform::cApp = &app;
        zadCorvathEnemy* e = enemies[0];
        e->Kill();
        zadPlatform::cApp = &m_app;
        EXPECT_TRUE(e->IsRemoved());
        EXPECT_EQ(Thrown(0), c.thrown);
        EXPECT_EQ(app.dev.find("Crystal pickup has already been collected") != std::string::npos, c.crystalMessage)
            << app.dev;
    }
}

TEST_F(EnemyKillTest, TheSkinUnlocksOnceAndGrantsCountOnlyInSinglePlayerWithoutCheats)
{
    struct Case {
        const char* name;
        int32 gameMode;
        uint32 cheats;
        std::vector<std::string> achievements; // per kill, both kills
        int32 kills;                           // the single-player kill counter's rise
        bool profile;
    };
    const Case cases[] = {
        // The first kill unlocks the skin, so the all-skins achievement is weighed (this test's
        // skins all count as unlocked); each kill adds to "EnemyKills".
        {"single player",
         0,
         0,
         {"unlock ACH_UNLOCKALLCHARS", "stat EnemyKills 1 add", "stat EnemyKills 1 add"},
         2,
         true},
        {"multiplayer", 1, 0, {}, 0, true},
        {"cheats used", 0, kCheatFlagCheated, {}, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<zadCorvathEnemy*> enemies = LoadCarrying({-1, -1}, 500);
        ASSERT_EQ(enemies.size(), 2u);
        m_profile.stats.clear();
        m_achievements.log.clear();
        GameInstance().m_gameMode = c.gameMode;
        GameInstance().m_cheatFlags = c.cheats;
        const int32 before = zadGame::cSinglePlayerKills;
        enemies[0]->Kill();
        enemies[1]->Kill();
        EXPECT_EQ(m_achievements.log, c.achievements);
        EXPECT_EQ(zadGame::cSinglePlayerKills - before, c.kills);
        if (c.profile) {
            EXPECT_EQ(m_profile.stats["stat.skin_3"], 1);
            EXPECT_EQ(m_profile.stats["stat.bounty_3"], 1);
            EXPECT_EQ(m_profile.stats["stat.gallery.enemy_2"], 2);
        } else {
            EXPECT_TRUE(m_profile.stats.empty());
        }
        // The message shows in the single-player play loop only, once for the two kills.
        const std::vector<std::string> shown = c.gameMode == 0 && c.cheats == 0
                                                   ? std::vector<std::string>{"New skin unlocked!"}
                                                   : std::vector<std::string>{};
        EXPECT_EQ(m_topMsg->lines, shown);
        GameInstance().m_gameMode = 0;
        GameInstance().m_cheatFlags = 0;
    }
}

TEST_F(EnemyKillTest, ScatterThrowsTheWeaponOnceThenShieldsAndUnknownPickupsWarn)
{
    const std::vector<zadCorvathEnemy*> enemies = LoadCarrying({4, -1, 7}, 500);
    ASSERT_EQ(enemies.size(), 3u);
    zadCorvathEnemy& armed = *enemies[0];
    armed.Scatter();
    EXPECT_EQ(Thrown(0), std::vector<int32>({4}));
    EXPECT_NE(armed.m_objectFlags & zadCorvathEnemy::kFlagScattered, 0);
    EXPECT_EQ(armed.m_spawn.pickupType, -1);
    armed.Scatter();
    EXPECT_EQ(Thrown(0), std::vector<int32>({1, 4}));
    armed.Kill(); // nothing more: the weapon is gone
    EXPECT_EQ(Thrown(0), std::vector<int32>({1, 4}));
    // Without a pickup: a shield each time.
    enemies[1]->Scatter();
    enemies[1]->Scatter();
    EXPECT_EQ(Thrown(1), std::vector<int32>({1, 1}));
    // A definition whose class does not exist: the warning, nothing thrown.
    m_app.log.clear();
    enemies[2]->Kill();
    EXPECT_TRUE(Thrown(2).empty());
    EXPECT_NE(m_app.log.find("Unknown pickup class (zadCorvathNoSuchPickup) spawned from enemy 2"), std::string::npos)
        << m_app.log;
}

// ---- guns and brains -----------------------------------------------------------------------------

// The game's sound 7 (the unlocked skin's tone), through the sound-effect service to the sound
// device: the kill that unlocks the skin sounds it once, everywhere (no source, full volume); the
// next kill of that enemy kind, whose skin is already unlocked, is silent.
TEST_F(EnemyKillTest, TheKillThatUnlocksASkinSoundsTheUnlockTone)
{
    const std::vector<zadCorvathEnemy*> enemies = LoadCarrying({-1, -1}, 500);
    ASSERT_EQ(enemies.size(), 2u);
    ScopedRecordingAudio audio;
    m_pak->Add("sounds/generic/tone_0330.wav", SineWave(330.0, 0.3, 0.2));
    m_pak->Add("sounds/shaders/sfx_007.zsnd", "sounds [1] = {\n type = 7 weight = 1 volume_min = 100 volume_max = 100\n"
                                              " { wavefile = \"sounds/generic/tone_0330.wav\" latentVolume = 1 }\n}\n");
    zadCorvathSFXLocal sfx;
    ASSERT_NE(sfx.LoadShader(zadStr("sounds/shaders/sfx_007.zsnd")), nullptr);
    zadCorvathSFX* const savedSfx = zadGame::cSFX;
    zadGame::cSFX = &sfx;
    m_profile.stats.clear();
    const auto tones = [&] {
        return std::count_if(audio->starts.begin(), audio->starts.end(),
                             [](const RecordingAudio::Start& s) { return s.path == "sounds/generic/tone_0330.wav"; });
    };
    enemies[0]->Kill();
    EXPECT_EQ(m_profile.stats["stat.skin_3"], 1);
    ASSERT_EQ(tones(), 1);
    enemies[1]->Kill();
    EXPECT_EQ(tones(), 1);
    sfx.StopAllSounds();
    zadGame::cSFX = savedSfx;
}

TEST(EnemyGun, TurretAnglesWrapIntoTheHalfOpenCircle)
{
    const float pi = 3.14159265358979f;
    const struct {
        float in;
        float out;
    } cases[] = {
        {0.0f, 0.0f},       {pi, pi}, {-pi, pi}, {3.0f * pi, pi}, {pi + 0.5f, -pi + 0.5f}, {-pi - 0.5f, pi - 0.5f},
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

TEST_F(EnemyTest, TurretGunsStopAtTheirLimitsOrTurnFreelyAndWrap)
{
    NMERecord r;
    Load({r});
    zadCorvathEnemy& e = *Enemy(0);
    const float pi = 3.14159265358979f;
    struct Case {
        const char* name;
        float min, max; // degrees; both 0: free
        float rate;     // degrees a tic
        float yaw;      // after 20 tics
        float yawRate;
    };
    const Case cases[] = {
        {"limited, turning right", -30, 30, 10, 0.5236f, 0.0f},
        {"limited, turning left", -30, 30, -10, -0.5236f, 0.0f},
        {"free: wraps past pi", 0, 0, 10, 200.0f * pi / 180.0f - 2.0f * pi, 10.0f},
        {"free: wraps past -pi", 0, 0, -10, 2.0f * pi - 200.0f * pi / 180.0f, -10.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        zadEnemyGunInfo info;
        info.xRotMin = c.min;
        info.xRotMax = c.max;
        zadCorvathEnemyGun gun;
        gun.m_pGunInfo = &info;
        gun.m_owner = &e;
        for (int32 tic = 0; tic < 20; ++tic) {
            gun.m_fYawRate = tic == 0 || c.min == 0.0f ? c.rate : gun.m_fYawRate; // held by the brain when free
            gun.UpdateTurret();
        }
        EXPECT_NEAR(gun.m_fYaw, c.yaw, 1e-3f);
        EXPECT_NEAR(gun.m_fYawRate, c.yawRate, 1e-4f);
        EXPECT_LE(std::fabs(gun.m_fYaw), pi + 1e-6f);
    }
}

TEST_F(EnemyTest, FireTypesAndFirePositionsGiveTheirShots)
{
    NMERecord plain;
    NMERecord randomised;
    randomised.type = 15;
    randomised.origin = {100, 0, 0};
    Load({plain, randomised});
    zadCorvathEnemy& e = *Enemy(0);
    ScopedRecordingParticles recorder;
    const auto shots = [&](const std::function<void()>& fire) {
        recorder.particles.spawns.clear();
        fire();
        std::string out;
        for (const auto& shot : recorder.particles.spawns) {
            out += shot.effect + "/" + std::to_string(shot.flags) + " ";
        }
        return out;
    };
    // Primary: fireType 0 the first particle, 1 alternating, 2 (or anything else) both; flags 0xA0.
    zadPrimaryWeaponInfo primary;
    primary.particle_1[0] = "a";
    primary.particle_2[0] = "b";
    e.m_pPrimaryWeapon = &primary;
    const struct {
        int32 fireType;
        const char* threeCalls;
    } primaries[] = {
        {0, "a/160 a/160 a/160 "},
        {1, "a/160 b/160 a/160 "},
        {2, "a/160 b/160 a/160 b/160 a/160 b/160 "},
        {4, "a/160 b/160 a/160 b/160 a/160 b/160 "},
    };
    for (const auto& c : primaries) {
        primary.fireType[0] = c.fireType;
        e.m_primaryShots = 0;
        EXPECT_EQ(shots([&] {
                      for (int32 i = 0; i < 3; ++i) {
                          e.FirePrimary();
                      }
                  }),
                  c.threeCalls)
            << c.fireType;
    }
    // Secondary: one shot per fire position (both sides: two), flags 0x120; without positions one
    // from the model's frame; with the randomising flag one from a random position.
    zadSecondaryWeaponInfo secondary;
    secondary.particle_1 = "m";
    secondary.particle_2 = "n";
    zadFixedArray<zadFirePosition> four;
    four.Init(4);
    for (uint64 i = 0; i < 4; ++i) {
        four[i].pos = zadVec3(float(i) * 10.0f, 0, 0);
        four[i].dir = zadVec3(0, 1, 0);
    }
    e.m_pSecondaryWeapon = &secondary;
    secondary.fireType = 0;
    e.m_pFirePositions = &four;
    EXPECT_EQ(shots([&] { e.FireSecondary(); }), "m/288 m/288 m/288 m/288 ");
    secondary.fireType = 2;
    EXPECT_EQ(shots([&] { e.FireSecondary(); }), "m/288 n/288 m/288 n/288 m/288 n/288 m/288 n/288 ");
    e.m_pFirePositions = nullptr;
    EXPECT_EQ(shots([&] { e.FireSecondary(); }), "m/288 n/288 ");
    zadCorvathEnemy& r = *Enemy(1);
    r.m_pSecondaryWeapon = &secondary;
    r.m_pFirePositions = &four;
    secondary.fireType = 0;
    EXPECT_EQ(shots([&] { r.FireSecondary(); }), "m/288 ");
    r.m_pSecondaryWeapon = nullptr;
    r.m_pFirePositions = nullptr;
    // No weapon: nothing.
    e.m_pPrimaryWeapon = nullptr;
    e.m_pSecondaryWeapon = nullptr;
    EXPECT_EQ(shots([&] {
                  e.FirePrimary();
                  e.FireSecondary();
              }),
              "");
}

// A gun's shots tic by tic (the gun's Tick, then the brain's FireGuns, as the enemy's tic runs
// them) with the ship in sight on the gun's axis or off it: a burst gun arms when it points within
// its burst angle and its burst delay (counted from the last arming) has run out, then fires its
// count at its reload pace, even turned away; a gun without bursts fires at its reload pace while
// it points within the angle and the ship is in range.
TEST_F(EnemyTest, BurstsFireTheirCountAtTheReloadPaceAndWaitTheBurstDelay)
{
    NMERecord r; // at the origin, facing +y
    Load({r});
    zadCorvathEnemy& e = *Enemy(0);
    zadCorvathAIBrain& brain = *e.Brain();
    zadPuppet* ship = SpawnShip(0);
    ScopedRecordingParticles recorder;
    zadPrimaryWeaponInfo weapon;
    weapon.particle_1[0] = "shot";
    zadFixedArray<zadFirePosition> muzzle;
    muzzle.Init(1);
    muzzle[0].dir = zadVec3(0, 1, 0);
    struct Case {
        const char* name;
        int32 count;       // burstMasterCount (0: no bursts)
        float delay;       // burstMasterTime, tics
        float reload;      // reloadTime, tics
        float range;       // 0: any
        float shipX;       // the ship 800 ahead, this far to the side
        int32 turnAwayAt;  // the ship moves 800 to the side from this tic on (-1 never)
        const char* shots; // one character a tic: '*' a shot
    };
    const Case cases[] = {
        {"bursts of three, two tics apart, armed every ten", 3, 10, 2, 0, 0, -1, ".*.*.*.....*.*.*.....*.*"},
        {"a burst ends turned away, the next never arms", 3, 10, 2, 0, 0, 4, ".*.*.*.................."},
        {"off the burst angle: never armed", 3, 10, 2, 0, 800, -1, "........................"},
        {"no bursts: the reload pace", 0, 0, 3, 0, 0, -1, "*..*..*..*..*..*..*..*.."},
        {"no bursts, turned away: nothing", 0, 0, 3, 0, 0, 0, "........................"},
        {"no bursts, out of range: nothing", 0, 0, 3, 500, 0, -1, "........................"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        zadEnemyGunInfo info;
        info.burstMasterCount = c.count;
        info.burstMasterTime = c.delay;
        info.reloadTime = c.reload;
        info.burstAngle = 0.1f;
        info.range = c.range;
        info.primaryWeapon = &weapon;
        e.m_guns.Clear();
        e.m_guns.Push(zadCorvathEnemyGun());
        zadCorvathEnemyGun& gun = e.m_guns[0];
        gun.m_owner = &e;
        gun.m_pGunInfo = &info;
        gun.m_pFirePositions = &muzzle;
        ship->m_origin = zadVec3(c.shipX, 800, 0);
        ship->m_group = 0;
        ship->UpdateBounds();
        ship->LinkToGroups();
        e.SetHeldObject(ship);
        recorder.particles.spawns.clear();
        std::string fired;
        for (int32 tic = 0; tic < 24; ++tic) {
            if (tic == c.turnAwayAt) {
                ship->m_origin = zadVec3(800, 800, 0);
                ship->UpdateBounds();
                ship->LinkToGroups();
            }
            const size_t before = recorder.particles.spawns.size();
            gun.Tick();
            brain.m_dwFlags |= AISENSE_SIGHTED;
            brain.FireGuns();
            fired += recorder.particles.spawns.size() > before ? '*' : '.';
        }
        EXPECT_EQ(fired, c.shots);
    }
    e.m_guns.Clear();
}

TEST_F(EnemyTest, AGunWithoutItsOwnerFindsItByIndexOrGivesUp)
{
    NMERecord r;
    Load({r, r});
    zadCorvathEnemyGun gun;
    gun.m_ownerIndex = 1;
    gun.Tick();
    EXPECT_EQ(gun.m_owner.Get(), Enemy(1));
    EXPECT_EQ(gun.m_vMuzzle.x, Enemy(1)->m_origin.x);
    zadCorvathEnemyGun lost;
    lost.m_ownerIndex = 7; // no such record
    lost.Tick();
    EXPECT_EQ(lost.m_owner.Get(), nullptr);
    EXPECT_EQ(lost.m_ownerIndex, -1);
}

TEST_F(EnemyTest, SensesSeeTheShipInTheConeInSightAndFeelItsNose)
{
    NMERecord r; // at the origin, facing +y, view cone 70 degrees
    Load({r});
    zadCorvathEnemy& e = *Enemy(0);
    zadCorvathAIBrain& brain = *e.Brain();
    zadPuppet* ship = SpawnShip(0);
    struct Case {
        const char* name;
        float y;         // the ship's place on the enemy's axis
        bool facesEnemy; // the ship's nose toward the enemy
        int32 shipFlags; // 0x1: hidden (cloaked)
        uint32 expected; // of sighted, has-sighted and faced
    };
    const uint32 seen = AISENSE_SIGHTED | AISENSE_HASSIGHTED;
    const Case cases[] = {
        {"ahead, looking away", 800, false, 0, seen},
        {"ahead, looking at it", 800, true, 0, seen | AISENSE_FACED},
        {"behind, looking at it", -800, true, 0, AISENSE_FACED},
        {"behind, looking away", -800, false, 0, 0},
        {"ahead but cloaked", 800, true, 0x1, AISENSE_FACED},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ship->m_origin = zadVec3(0, c.y, 0);
        ship->m_group = 0;
        const float toward = (c.y > 0.0f) == c.facesEnemy ? -1.0f : 1.0f;
        ship->SetOrientation(zadVec3(0, toward, 0).ToQuatWithUp(zadVec3(0, 0, 1)));
        ship->m_objectFlags = c.shipFlags;
        ship->UpdateBounds();
        ship->LinkToGroups();
        e.SetHeldObject(ship);
        brain.m_dwFlags = 0;
        brain.UpdateSenses(true, false);
        EXPECT_NE(brain.m_dwFlags & AISENSE_AWAKE, 0u);
        EXPECT_EQ(brain.m_dwFlags & (seen | AISENSE_FACED), c.expected);
    }
}

TEST_F(EnemyTest, DodgeOddsFollowTheDifficultyClampedToItsFourRows)
{
    NMERecord r;
    Load({r});
    zadCorvathAIBrain& brain = *Enemy(0)->Brain();
    const struct {
        const char* difficulty;
        float factor;
    } cases[] = {{"-4", 0.25f}, {"0", 0.25f}, {"1", 1.0f}, {"2", 1.75f}, {"3", 2.75f}, {"12", 2.75f}};
    for (const auto& c : cases) {
        ScopedCvar difficulty(g_difficulty, c.difficulty);
        EXPECT_EQ(brain.DodgeFactor(), c.factor) << c.difficulty;
        // A dodge of avoid 0.3 succeeds factor x 30 times in a hundred (at most always).
        zadMath::SeedRandom(11);
        int32 dodged = 0;
        for (int32 i = 0; i < 4000; ++i) {
            dodged += brain.PercentRoll(brain.DodgeFactor() * 0.3f) ? 1 : 0;
        }
        const float expected = std::fmin(c.factor * 0.3f, 1.0f);
        EXPECT_NEAR(float(dodged) / 4000.0f, expected, 0.03f) << c.difficulty;
    }
}

// The ship in front of a dogfighter at the origin (facing +y), 800 ahead and 42 to the side (3
// degrees off its nose), its nose toward the enemy. While it fires its primary the brain learns the
// weapon: the cone it fears narrows to the weapon's accuracy angle (2 degrees at 1024: 2.56 at 800,
// the enemy 3 degrees off stays outside it), and the weapon's minAIDistance (1000) moves the
// distance band from 200-400 to 1000-1200, so at 800 the dogfighter backs off instead of closing.
TEST_F(EnemyTest, AFiredWeaponIsLearntItsAccuracyNarrowsTheFearedConeAndItsDistanceMovesTheBand)
{
    NMERecord r;
    r.type = 19;
    Load({r});
    zadCorvathEnemy& e = *Enemy(0);
    auto* brain = zadObject::Cast<zadCorvathAIBrainFly>(e.Brain());
    ASSERT_NE(brain, nullptr);
    zadPuppet* ship = SpawnShip(0);
    ship->m_origin = zadVec3(42, 800, 0);
    ship->m_group = 0;
    ship->SetOrientation(zadVec3(-42, -800, 0).ToQuatWithUp(zadVec3(0, 0, 1)));
    ship->UpdateBounds();
    ship->LinkToGroups();
    zadPrimaryWeaponInfo weapon;
    weapon.accuracyAngle = 2.0f;
    weapon.minAIDistance = 1000.0f;
    zadCorvathPrimaryWeapon slot(&weapon, &Player(0));
    Player(0).m_pCurrentPrimary = &slot;
    struct Case {
        const char* name;
        int32 shipFlags; // 0x8: the ship fires its primary
        bool learnt;     // the brain knows the weapon afterwards
        bool inCone;     // the enemy counts as inside the ship's firing cone
        uint32 move;     // the range keeping's move bit
    };
    const Case cases[] = {
        {"not firing: the default cone of 10 degrees, the definition's band", 0, false, true, 0x1},
        {"firing: the weapon's cone and band", 0x8, true, false, 0x2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ship->m_objectFlags = c.shipFlags;
        e.SetHeldObject(ship);
        brain->m_dwFlags = 0;
        brain->m_fThinkTime = 0.0f;
        brain->m_fEvadeTime = 0.0f;
        brain->m_pTargetPrimary = nullptr;
        brain->EnterDogFight();
        // The first tic sees the ship; the second weighs what it saw.
        for (int32 tic = 0; tic < 2; ++tic) {
            e.m_dwControl = 0;
            brain->ModeDogFight();
        }
        ASSERT_STREQ(brain->ModeName(), "MODE_DogFight");
        EXPECT_EQ(brain->m_pTargetPrimary, c.learnt ? &weapon : nullptr);
        EXPECT_EQ((brain->m_dwFlags & AISENSE_KNOWPRIMARY) != 0, c.learnt);
        EXPECT_EQ((brain->m_dwFlags & AISENSE_INCONE) != 0, c.inCone);
        EXPECT_EQ(e.m_dwControl & 0x3u, c.move);
    }
    Player(0).m_pCurrentPrimary = nullptr;
}

// Guns and the flyer's own aim lead a moving ship (800 ahead, sliding sideways) by the time their
// shot needs to get there: the distance over the shot's speed (a gun's secondary weapon's, else
// its primary weapon's at the gun's power level; the flyer's primary at its definition's power
// level) times "ai.anticipateMove". A gun without a weapon, and a ship at rest, are aimed at as
// they are.
TEST_F(EnemyTest, GunsAndFlyersLeadAMovingShipByTheirShotsSpeed)
{
    NMERecord r;
    r.type = 19; // at the origin facing +y, power level 1, anticipateMove 1
    Load({r});
    zadCorvathEnemy& e = *Enemy(0);
    auto* brain = zadObject::Cast<zadCorvathAIBrainFly>(e.Brain());
    ASSERT_NE(brain, nullptr);
    zadPuppet* ship = SpawnShip(0);
    ship->m_origin = zadVec3(0, 800, 0);
    ship->m_group = 0;
    ship->SetOrientation(zadVec3(0, -1, 0).ToQuatWithUp(zadVec3(0, 0, 1)));
    ship->UpdateBounds();
    ship->LinkToGroups();
    e.SetHeldObject(ship);
    zadPrimaryWeaponInfo primary;
    primary.lookSpeed[0] = 40.0f;
    primary.lookSpeed[1] = 80.0f;
    primary.lookSpeed[2] = 160.0f;
    zadSecondaryWeaponInfo secondary;
    secondary.lookSpeed = 200.0f;
    zadFixedArray<zadFirePosition> muzzle;
    muzzle.Init(1);
    muzzle[0].dir = zadVec3(0, 1, 0);
    // Where a shot of that speed from `from` meets the ship; the ship itself for speed 0.
    const auto led = [&](const zadVec3& from, float speed) {
        if (speed == 0.0f) {
            return ship->m_origin;
        }
        const zadVec3 side(ship->m_rotation.m[0][0], ship->m_rotation.m[0][1], ship->m_rotation.m[0][2]);
        const zadVec3 velocity = side * ship->m_thrust.x;
        const zadVec3 d = ship->m_origin - from;
        return ship->m_origin + velocity * (std::sqrt(d.Dot(d)) / speed);
    };
    struct Case {
        const char* name;
        bool gunPrimary, gunSecondary;
        float thrust; // the ship's sideways speed
        float speed;  // the speed the aim is led by (0: not led)
    };
    const Case cases[] = {
        {"a primary gun: the speed at its power level", true, false, 10, 80},
        {"a secondary gun", false, true, 10, 200},
        {"a gun of both: the secondary's", true, true, -10, 200},
        {"a gun without a weapon", false, false, 10, 0},
        {"a ship at rest", true, false, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ship->m_thrust = zadVec3(c.thrust, 0, 0);
        zadEnemyGunInfo info;
        info.powerLevel = 1;
        info.primaryWeapon = c.gunPrimary ? &primary : nullptr;
        info.secondaryWeapon = c.gunSecondary ? &secondary : nullptr;
        e.m_guns.Clear();
        e.m_guns.Push(zadCorvathEnemyGun());
        zadCorvathEnemyGun& gun = e.m_guns[0];
        gun.m_owner = &e;
        gun.m_pGunInfo = &info;
        gun.m_pFirePositions = &muzzle;
        gun.Tick();
        // The gun point is the owner's origin (the definition has no gun aim positions).
        brain->AimAt(gun.m_invMatrix, led(e.m_origin, c.speed), e.m_origin);
        const float expectedYaw = brain->m_fAimYaw;
        brain->m_dwFlags |= AISENSE_SIGHTED;
        brain->FireGuns();
        EXPECT_NEAR(gun.m_fDesiredYaw, expectedYaw, 1e-3f);
        if (c.speed != 0.0f && c.thrust != 0.0f) {
            EXPECT_GT(std::fabs(gun.m_fDesiredYaw), 2.0f); // 10 or 4 units a tic for 800 / speed tics
        }
    }
    e.m_guns.Clear();
    // The flyer's own aim: by its primary weapon at the definition's power level (1), or not led.
    for (const bool armed : {true, false}) {
        SCOPED_TRACE(armed ? "the flyer's primary" : "a flyer without a primary");
        ship->m_thrust = zadVec3(10, 0, 0);
        e.m_pPrimaryWeapon = armed ? &primary : nullptr;
        brain->AimAt(e.m_invRotation, led(e.m_origin, armed ? 80.0f : 0.0f), e.m_origin);
        const float expectedYaw = brain->m_fAimYaw;
        brain->AimAt(e.m_invRotation, ship->m_origin, e.m_origin);
        brain->AimAtTarget(*ship);
        EXPECT_NEAR(brain->m_fAimYaw, expectedYaw, 1e-3f);
        EXPECT_EQ(std::fabs(brain->m_fAimYaw) > 2.0f, armed);
    }
    e.m_pPrimaryWeapon = nullptr;
}

// Nodes along world y in group 0: A (y -600) and B (y 0) of mask 1, C (y 600) and D (y 1200) of
// mask 2, linked in a chain. A flyer of mask 1 that has left its own nodes for C and D finds its
// way back through the path goal, the last node of its own it left (B).
TEST_F(EnemyTest, AFlyerOffItsOwnNodesGoesBackTowardItsPathGoal)
{
    NMERecord r; // a flyer of mask 1
    const std::vector<NODNode> nodes = {
        NODNode{0, {0, 0, -600}, 0, 1, 0, {1}},
        NODNode{0, {0, 0, 0}, 0, 1, 0, {0, 2}},
        NODNode{0, {0, 0, 600}, 0, 2, 0, {1, 3}},
        NODNode{0, {0, 0, 1200}, 0, 2, 0, {2}},
    };
    LoadWithNodes({r}, nodes);
    zadCorvathEnemy& e = *Enemy(0);
    auto* brain = zadObject::Cast<zadCorvathAIBrainFly>(e.Brain());
    ASSERT_NE(brain, nullptr);
    zadCorvathLevel& level = *zadCorvathGame::GetLevel().Get();
    ASSERT_EQ(level.m_nodeManager.m_nodes.Length(), 4u);
    zadPuppet* ship = SpawnShip(0); // behind the flyer, in its think range, not in its sight
    ship->m_origin = zadVec3(-1500, 0, 0);
    ship->m_group = 0;
    ship->UpdateBounds();
    ship->LinkToGroups();
    ship->m_pNearestNode = nullptr;
    const auto node = [&](int32 i) -> zadCorvathPathNode* {
        return i < 0 ? nullptr : &level.m_nodeManager.m_nodes[uint64(i)];
    };
    const int32 A = 0, B = 1, C = 2, D = 3, none = -1;
    (void)A;
    // A mode's entry and its tic.
    struct Mode {
        void (zadCorvathAIBrainCommon::*enter)();
        void (zadCorvathAIBrainCommon::*run)();
    };
    const Mode kFollowPath{&zadCorvathAIBrainCommon::EnterFollowPath, &zadCorvathAIBrainCommon::ModeFollowPath};
    const Mode kMoveToTarget{&zadCorvathAIBrainCommon::EnterMoveToTarget, &zadCorvathAIBrainCommon::ModeMoveToTarget};
    const Mode kRetreat{&zadCorvathAIBrainCommon::EnterRetreat, &zadCorvathAIBrainCommon::ModeRetreat};
    struct Case {
        const char* name;
        Mode mode;
        float y;                      // the flyer's place on world y
        int32 heading, current, goal; // m_pNode, the owner's current node and path goal
        int32 heading2, goal2;        // afterwards
        const char* mode2;            // afterwards
        bool stopped;                 // no turn wanted this tic
    };
    const Case cases[] = {
        {"patrolling off its nodes it heads back toward the goal", kFollowPath, 900, D, C, B, B, B, "MODE_FollowPath",
         false},
        {"with no way to the goal it looks around", kFollowPath, 1200, D, D, B, D, B, "MODE_Scan", true},
        {"without a goal it keeps its node", kFollowPath, 900, D, C, none, D, none, "MODE_FollowPath", false},
        {"a chase leaving its nodes marks the last one as the goal", kMoveToTarget, 600, C, B, none, C, B,
         "MODE_MoveToTarget", false},
        {"a retreat off its nodes goes toward the goal", kRetreat, 600, C, C, B, B, B, "MODE_Retreat", false},
        {"a retreat with no way to the goal gives it up", kRetreat, 1200, D, D, B, D, none, "MODE_Retreat", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        e.m_origin = zadVec3(0, c.y, 0);
        e.UpdateBounds();
        e.LinkToGroups();
        e.SetHeldObject(ship);
        (brain->*c.mode.enter)();
        e.SetHeldObject(ship);
        brain->m_fModeTime = 100.0f;
        brain->m_fThinkTime = 0.0f;
        brain->m_dwFlags = 0;
        brain->m_pNode = node(c.heading);
        e.m_pNearestNode = node(c.current);
        e.m_pPrevNode = node(c.goal);
        brain->m_fDesiredYawRate = 0.0f;
        brain->m_fDesiredPitchRate = 0.0f;
        (brain->*c.mode.run)();
        EXPECT_STREQ(brain->ModeName(), c.mode2);
        if (std::strcmp(c.mode2, "MODE_Scan") != 0) {
            EXPECT_EQ(brain->m_pNode, node(c.heading2));
        }
        EXPECT_EQ(e.m_pPrevNode, node(c.goal2));
        if (c.stopped) {
            EXPECT_EQ(brain->m_fDesiredYawRate, 0.0f);
            EXPECT_EQ(brain->m_fDesiredPitchRate, 0.0f);
        }
    }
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
        EXPECT_NE(fly->FindMode(name), nullptr) << name;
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
// Each switcher: its mode, the timer it rolls from one draw of the game's generator (idle and scan
// times differ, so a switcher that rolls the other's time shows), the target it drops and the node
// it forgets; the switchers without a timer draw nothing and keep the timer.
TEST_F(EnemyTest, ModeSwitchersSetTheirModeAndRollTheirTimerFromOneDraw)
{
    NMERecord r;
    r.type = 16;
    Load({r});
    zadCorvathEnemy& e = *Enemy(0);
    auto* brain = zadObject::Cast<zadCorvathAIBrainCommon>(e.Brain());
    ASSERT_NE(brain, nullptr);
    const float idle = e.EnemyInfo()->idleTime;
    const float scan = e.EnemyInfo()->scanTime;
    ASSERT_GT(idle, 0.0f);
    ASSERT_NE(idle, scan);
    zadPuppet* ship = SpawnShip(0);
    zadCorvathPathNode node;
    enum Timer { kKeep, kIdle, kScan, kShort };
    typedef void (zadCorvathAIBrainCommon::*Switcher)();
    const struct {
        Switcher enter;
        const char* mode;
        Timer timer;
        bool dropsTarget;
        bool forgetsNode;
    } cases[] = {
        {&zadCorvathAIBrainCommon::EnterFollowPath, "MODE_FollowPath", kScan, true, false},
        {&zadCorvathAIBrainCommon::EnterIdle, "MODE_Idle", kIdle, true, false},
        {&zadCorvathAIBrainCommon::EnterScan, "MODE_Scan", kScan, true, false},
        {&zadCorvathAIBrainCommon::EnterMoveToTarget, "MODE_MoveToTarget", kKeep, false, true},
        {&zadCorvathAIBrainCommon::EnterFire, "MODE_Fire", kKeep, false, false},
        {&zadCorvathAIBrainCommon::EnterDogFight, "MODE_DogFight", kShort, false, true},
        {&zadCorvathAIBrainCommon::EnterKillMine, "MODE_KillMine", kShort, false, false},
        {&zadCorvathAIBrainCommon::EnterRetreat, "MODE_Retreat", kKeep, false, false},
        {&zadCorvathAIBrainCommon::EnterFormation, "MODE_Formation", kShort, false, false},
        {&zadCorvathAIBrainCommon::EnterDeathCrashBurn, "MODE_DeathCrashBurn", kKeep, false, false},
        {&zadCorvathAIBrainCommon::EnterDeathPingOff, "MODE_DeathPingOff", kKeep, false, false},
        {&zadCorvathAIBrainCommon::EnterDeathPsycho, "MODE_DeathPsycho", kKeep, false, false},
    };
    for (uint32 seed : {3u, 4242u}) {
        for (const auto& c : cases) {
            e.SetTarget(ship);
            brain->m_pNode = &node;
            brain->m_fModeTime = -5.0f;
            brain->m_dwFlags |= AISENSE_HASSIGHTED;
            zadMath::SeedRandom(seed);
            const int32 first = zadMath::Rand();
            const int32 second = zadMath::Rand();
            const float r = float(first & 0x7FFF);
            zadMath::SeedRandom(seed);
            (brain->*c.enter)();
            // One draw for a rolled timer, none otherwise.
            EXPECT_EQ(zadMath::Rand(), c.timer != kKeep ? second : first) << c.mode;
            EXPECT_STREQ(brain->ModeName(), c.mode);
            float expected = -5.0f;
            switch (c.timer) {
            case kIdle:
                expected = idle + idle * r / 32768.0f;
                break;
            case kScan:
                expected = scan + scan * r / 32768.0f;
                break;
            case kShort:
                expected = std::fmod(r, 12.0f) + 12.676057f;
                break;
            case kKeep:
                break;
            }
            EXPECT_FLOAT_EQ(brain->m_fModeTime, expected) << c.mode << " seed " << seed;
            EXPECT_EQ(e.Target() == nullptr, c.dropsTarget) << c.mode;
            EXPECT_EQ(brain->m_pNode == nullptr, c.forgetsNode) << c.mode;
            EXPECT_EQ((brain->m_dwFlags & AISENSE_HASSIGHTED) == 0, std::string(c.mode) == "MODE_MoveToTarget")
                << c.mode;
        }
    }
    brain->m_pNode = nullptr;
    e.DropTarget();
}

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

// A node counts as reached within 75 units of its ground point, or at once when it is disabled,
// wherever the crawler is; a crawler standing on the ground point itself has no direction to move
// in and stays finite; one put on another crawler's very point is pushed out along its own right
// axis to 1.5 times their radii. A definition without a top speed animates the walk at half speed.
TEST_F(EnemyTest, ACrawlerReachesNodesByDistanceOrDisablingAndStaysFiniteOnAnyPoint)
{
    NMERecord west;
    west.type = 6;
    west.origin = {-600, -1900, 0};
    NMERecord east = west;
    east.origin = {600, -1900, 0};
    NMERecord slow = west;
    slow.type = 18; // no maxSpeed.move
    slow.origin = {0, -1900, 800};
    LoadWithNodes({west, east, slow}, EnemyTestCrawlChain({-600, 0, 600}));
    ASSERT_NE(SpawnShip(0), nullptr);
    zadCorvathEnemy& a = *Enemy(0);
    zadCorvathEnemy& b = *Enemy(1);
    auto* brain = zadObject::Cast<zadCorvathAIBrainCrawl>(a.Brain());
    ASSERT_NE(brain, nullptr);
    Ticks(a, 3);
    Ticks(b, 3);
    zadCorvathNodeManager& nodes = zadCorvathGame::GetLevel()->m_nodeManager;
    zadCorvathPathNode* far = nodes.Find(2);
    zadCorvathPathNode* middle = nodes.Find(1);
    ASSERT_TRUE(far != nullptr && middle != nullptr);
    const auto headFor = [&](zadCorvathPathNode* node) {
        brain->m_pNode = node;
        brain->m_pPrevNode = nullptr;
        brain->m_pNextNode = nullptr;
        brain->m_bReachedNode = false;
        a.Tick();
    };
    // 1200 units away: not reached; disabled: reached at once, and the way goes on from it.
    headFor(far);
    EXPECT_EQ(brain->m_pPrevNode, nullptr);
    nodes.SetNodeDisabled(2, true);
    headFor(far);
    EXPECT_EQ(brain->m_pPrevNode, far);
    EXPECT_EQ(brain->m_pNode, middle);
    nodes.SetNodeDisabled(2, false);
    // On the ground point itself: no direction, reached, nothing not a number.
    a.m_origin = middle->m_floorPoint;
    headFor(middle);
    a.Tick();
    EXPECT_EQ(brain->m_pPrevNode, middle);
    for (int32 i = 0; i < 3; ++i) {
        EXPECT_TRUE(std::isfinite(a.m_origin[i]) && std::isfinite(a.m_rotation.m[i][i])) << i;
    }
    // On the other crawler's point: pushed out along its right axis.
    a.m_origin = b.m_origin;
    a.m_group = b.m_group;
    a.LinkToGroups();
    const zadVec3 right(a.m_rotation.m[0][0], a.m_rotation.m[0][1], a.m_rotation.m[0][2]);
    const zadVec3 from = b.m_origin;
    brain->m_fBrainTime = 0.0f;
    a.Tick();
    zadVec3 apart = a.m_origin - from;
    apart.z = 0.0f; // the floor snap sets the height
    EXPECT_NEAR(std::sqrt(apart.Dot(apart)), 1.5f * (30.0f + 30.0f), 1.0f);
    EXPECT_GT(apart.Dot(right) / std::sqrt(apart.Dot(apart)), 0.99f);
    EXPECT_GT(brain->m_fBrainTime, 0.0f) << "the blocked crawler did not back off";
    // Without a top speed the walk animates at 0.5 (it cannot speed up either).
    zadCorvathEnemy& s = *Enemy(2);
    Ticks(s, 3);
    for (int32 tic = 0; tic < 40; ++tic) {
        s.Tick();
        EXPECT_EQ(s.m_fAnimSpeed, 0.5f) << tic;
        EXPECT_TRUE(std::isfinite(s.m_fAnimTime)) << tic;
    }
}

// Idle and Scan count their time only while the crawler is not animating; Idle ends in Scan, Scan in
// Idle, and a Scan entered with no time left stays.
TEST_F(EnemyTest, ACrawlersIdleAndScanWaitForItsAnimationAndAScanEnteredAtZeroStays)
{
    NMERecord crawler;
    crawler.type = 6;
    crawler.origin = {-600, -1900, 0};
    LoadWithNodes({crawler}, EnemyTestCrawlChain({-600, 600}));
    ASSERT_NE(SpawnShip(0), nullptr);
    zadCorvathEnemy& e = *Enemy(0);
    auto* brain = zadObject::Cast<zadCorvathAIBrainCrawl>(e.Brain());
    ASSERT_NE(brain, nullptr);
    ASSERT_EQ(e.m_pAnimSeq, nullptr); // no model: the animating flag stays as set
    const struct {
        void (zadCorvathAIBrainCommon::*enter)();
        const char* mode;
        float time;
        int32 tics;        // not animating: the tics to the change (Idle changes a tic after 0)
        const char* after; // the mode then
    } cases[] = {
        {&zadCorvathAIBrainCommon::EnterIdle, "MODE_Idle", 5.0f, 6, "MODE_Scan"},
        {&zadCorvathAIBrainCommon::EnterScan, "MODE_Scan", 5.0f, 5, "MODE_Idle"},
        {&zadCorvathAIBrainCommon::EnterScan, "MODE_Scan", 0.0f, 20, "MODE_Scan"},
    };
    for (const auto& c : cases) {
        (brain->*c.enter)();
        brain->m_fModeTime = c.time;
        e.m_bAnimating = true;
        Ticks(e, 20);
        EXPECT_STREQ(brain->ModeName(), c.mode) << c.mode << " " << c.time;
        EXPECT_EQ(brain->m_fModeTime, c.time) << c.mode << " counted while animating";
        e.m_bAnimating = false;
        Ticks(e, c.tics - 1);
        EXPECT_STREQ(brain->ModeName(), c.mode) << c.mode << " " << c.time << " changed early";
        e.Tick();
        EXPECT_STREQ(brain->ModeName(), c.after) << c.mode << " " << c.time;
    }
}

// The surface the crawler stands on sets the orientation it turns toward; a trace that finds
// nothing below (2000 units of air) keeps the last one. Either way it turns 5 % of the way a tic.
TEST_F(EnemyTest, ACrawlerKeepsItsSurfaceWhenTheTraceMissesAndTurnsFivePercentATic)
{
    NMERecord onFloor;
    onFloor.type = 6;
    onFloor.origin = {-600, -1900, 0};
    NMERecord inAir = onFloor;
    inAir.origin = {-600, 0, 600}; // file y is world height: 2000 above the floor
    LoadWithNodes({onFloor, inAir}, EnemyTestCrawlChain({-600, 600}));
    ASSERT_NE(SpawnShip(0), nullptr);
    const zadQuat tilted(1.2f, zadVec3(1.0f, 0.0f, 0.0f));
    for (int32 index : {0, 1}) {
        zadCorvathEnemy& e = *Enemy(index);
        auto* brain = zadObject::Cast<zadCorvathAIBrainCrawl>(e.Brain());
        ASSERT_NE(brain, nullptr);
        Ticks(e, 2);
        brain->m_qSurface = zadQuat();
        brain->m_qSurfaceTarget = tilted;
        e.Tick();
        const zadQuat target = brain->m_qSurfaceTarget;
        const bool kept = std::fabs(target.x - tilted.x) + std::fabs(target.w - tilted.w) < 1e-6f;
        EXPECT_EQ(kept, index == 1) << "crawler " << index;
        const zadQuat step = zadQuat().Slerp(target, 0.05f);
        EXPECT_NEAR(brain->m_qSurface.x, step.x, 1e-5f) << index;
        EXPECT_NEAR(brain->m_qSurface.y, step.y, 1e-5f) << index;
        EXPECT_NEAR(brain->m_qSurface.z, step.z, 1e-5f) << index;
        EXPECT_NEAR(brain->m_qSurface.w, step.w, 1e-5f) << index;
    }
}

// A crawler that follows its target heads, from its node, along the link nearest the crawl node
// nearest the target: only enabled crawl nodes of its mask count. Nodes in file axes (file z is
// world y); the current node 0 links west (1) and east (2); the ship stands above the west side,
// where the nearest node is one that must not count, and the nearest that counts (6) lies east.
TEST_F(EnemyTest, AFollowingCrawlerHeadsForTheNearestCrawlNodeOfItsMaskToTheShip)
{
    std::vector<NODNode> nodes = {
        {0, {0, -1800, 0}, 0, 1, 0x1, {1, 2}},   // 0: the crawler's node
        {0, {-400, -1800, 0}, 0, 1, 0x1, {0}},   // 1: west
        {0, {400, -1800, 0}, 0, 1, 0x1, {0}},    // 2: east
        {0, {-200, -1800, 1500}, 0, 1, 0x0, {}}, // 3: under the ship, no crawl flag
        {0, {-200, -1800, 1500}, 0, 2, 0x1, {}}, // 4: under the ship, another mask
        {0, {-200, -1800, 1400}, 0, 1, 0x1, {}}, // 5: near the ship, disabled in one case
        {0, {600, -1800, 1500}, 0, 1, 0x1, {}},  // 6: the nearest that counts when 5 is disabled
    };
    NMERecord crawler;
    crawler.type = 17;
    crawler.origin = {0, -1900, 0};
    LoadWithNodes({crawler}, nodes);
    zadPuppet* ship = SpawnShip(0);
    ASSERT_NE(ship, nullptr);
    ship->m_origin = zadVec3(-200.0f, 1500.0f, -1800.0f);
    zadCorvathEnemy& e = *Enemy(0);
    auto* brain = zadObject::Cast<zadCorvathAIBrainCrawl>(e.Brain());
    ASSERT_NE(brain, nullptr);
    zadCorvathNodeManager& manager = zadCorvathGame::GetLevel()->m_nodeManager;
    // Without a target the path's own way: away from the node it came from (2).
    const struct {
        bool disableFive;
        bool withTarget;
        int32 next;
    } cases[] = {{false, true, 1}, {true, true, 2}, {true, false, 1}};
    for (const auto& c : cases) {
        manager.SetNodeDisabled(5, c.disableFive);
        if (c.withTarget) {
            e.SetTarget(ship);
        } else {
            e.DropTarget();
        }
        e.m_pNearestNode = manager.Find(0);
        brain->m_pNode = manager.Find(0);
        brain->m_pPrevNode = manager.Find(2);
        brain->m_pNextNode = nullptr;
        brain->ChooseNextNode();
        ASSERT_NE(brain->m_pNextNode, nullptr);
        EXPECT_EQ(brain->m_pNextNode->m_index, c.next) << c.disableFive << c.withTarget;
    }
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
    } cases[] = {{15.5f, true}, {13.5f, true}, {12.5f, false}, {12.0f, false},
                 {11.9f, true}, {4.2f, false}, {3.9f, true},   {0.5f, false}};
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
    const std::vector<std::string> cycle = {"MODE_Idle",         "MODE_MoveForward",  "MODE_StopForward",
                                            "MODE_MoveBackward", "MODE_StopBackward", "MODE_MoveForward"};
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

// A named enemy killed while it speaks: its line stops on the sound device at once and the voice
// lets go of the enemy, which the game deletes later (a line following a deleted source would
// read freed memory).
TEST_F(EnemyTest, AKilledEnemyStopsItsLineAndItsVoiceLetsGoOfIt)
{
    zadTest::ScopedRecordingAudio audio;
    m_pak->Add("sounds/biker/SEN_TN.wav", "RIFF");
    NMERecord named;
    named.type = 12;
    Load({named});
    zadCorvathEnemy& e = *Enemy(0);
    Ticks(e, 301); // the first remark
    ASSERT_EQ(audio->starts.size(), 1u);
    const int32 voice = audio->starts[0].voice;
    ASSERT_TRUE(audio->voices[voice].playing);
    ASSERT_EQ(e.m_voice.GetFollowedSource(), &e);
    e.m_state = zadCorvathEnemy::STATE_DEAD;
    e.Tick(); // Kill
    ASSERT_TRUE(e.IsRemoved());
    EXPECT_EQ(std::count(audio->stops.begin(), audio->stops.end(), voice), 1);
    EXPECT_FALSE(audio->voices[voice].inUse);
    EXPECT_FALSE(e.m_voice.IsPlaying());
    EXPECT_EQ(e.m_voice.GetFollowedSource(), nullptr);
}

// A flyer is pushed away from every active enemy within reach, once for each list of the nearby
// walk that holds it (its own group's, then each group of the visibility list in order, a number
// the level lacks passed over), the pushes added up in the walk's order; a friend on its very point
// gives no direction and only marks it blocked; an object of another class gives no push. Here the
// own group is visited twice.
TEST_F(EnemyTest, AFlyerIsPushedByEachFriendWithinReachOncePerListOfTheWalk)
{
    NMERecord owner;
    owner.type = 1;
    owner.origin = {-1500, 0, 0};
    NMERecord near = owner;
    near.origin = {-1490, 3, 0};
    NMERecord farther = owner;
    farther.origin = {-1500, -7, 25};
    NMERecord beyond = owner;
    beyond.origin = {-1500, 0, 41}; // the reach is 20 + 20
    NMERecord onPoint = owner;
    Load({owner, near, farther, beyond, onPoint});
    zadCorvathEnemy& a = *Enemy(0);
    auto* brain = zadObject::Cast<zadCorvathAIBrainFly>(a.Brain());
    ASSERT_NE(brain, nullptr);
    zadCorvathLevel& level = *zadCorvathGame::GetLevel().Get();
    ASSERT_EQ(level.GroupCount(), 2u);
    zadCorvathGroup& own = level.m_groups[uint64(a.m_group)];
    zadFixedArray<uint16> visibility;
    visibility.Init(3);
    visibility[0] = uint16(1 - a.m_group);
    visibility[1] = 999;
    visibility[2] = uint16(a.m_group);
    own.m_directVisibility.Swap(visibility);
    // An object of another class within reach, listed between the friends: it gives no push.
    zadCorvathObject* prop = new zadCorvathObject();
    prop->m_origin = a.m_origin + zadVec3(5.0f, 0.0f, 0.0f);
    prop->m_group = a.m_group;
    prop->m_radius = 10.0f;
    prop->UpdateBounds();
    prop->LinkToGroups();
    Enemy(2)->LinkToGroups();

    // The expected sum, from the iterator's walk.
    const zadEnemyInfo& info = *a.EnemyInfo();
    a.m_velocity = zadVec3(0.0f, 0.0f, 0.0f);
    a.m_dwControl = 0;
    zadVec3 expected(0.0f, 0.0f, 0.0f);
    int32 pushes = 0;
    zadCorvathNearbyObjectIterator it(a.m_group);
    while (zadCorvathObject* object = it.Next()) {
        zadCorvathEnemy* other = zadObject::Cast<zadCorvathEnemy>(object);
        if (other == nullptr || other == &a) {
            continue;
        }
        zadVec3 away = a.m_origin - other->m_origin;
        const float d = away.Unit();
        if (d < 40.0f && d > 1e-6f) {
            expected = expected + away * (1.9f * info.accelerationMove * info.maxSpeedMove / d);
            ++pushes;
        }
    }
    EXPECT_EQ(pushes, 4); // near and farther, each in the own group's list twice
    brain->AvoidFriends();
    EXPECT_EQ(a.m_velocity.x, expected.x);
    EXPECT_EQ(a.m_velocity.y, expected.y);
    EXPECT_EQ(a.m_velocity.z, expected.z);
    EXPECT_GT(expected.Dot(expected), 0.0f);
    EXPECT_NE(a.m_dwControl & 0x20000u, 0u);

    // Alone with the friend on its point: no push, still blocked.
    for (int32 i = 1; i <= 3; ++i) {
        Enemy(i)->Remove();
    }
    prop->Remove();
    a.m_velocity = zadVec3(0.0f, 0.0f, 0.0f);
    a.m_dwControl = 0;
    brain->AvoidFriends();
    EXPECT_EQ(a.m_velocity.Dot(a.m_velocity), 0.0f);
    EXPECT_NE(a.m_dwControl & 0x20000u, 0u);
    own.m_directVisibility.Swap(visibility);
}

} // namespace
