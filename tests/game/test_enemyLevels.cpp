// The enemies of the real levels (imported from data/maps) in single player, seeded, with no window:
//  - golden event logs of the bosses on "beta" (the Exogenon's cycle twice, the Fleshmorph's cycle
//    once) and of the crawlers' meeting in alpha's annex, with the ship held at a fixed spot: mode
//    changes by name, the spots the Exogenon rises at, shots (effect and flags, from recording
//    particles), the Fleshmorph's thrust tics per mode and its snaps home, the crawlers' nodes
//    reached and back-offs. Two runs give the same log.
//  - each brain written with WriteObject mid-cycle and read back as a new enemy in place of the
//    old one: run on, its field dump equals that of the run without the round trip.
#include "support/importedLevels.h"
#include "support/particleFakes.h"
#include "support/recordingRHI.h"

#include "core/archive.h"
#include "game/corvathGame.h"
#include "game/defs/definitions.h"
#include "game/defs/enemyDef.h"
#include "game/defs/pickupDef.h"
#include "game/enemy/corvathAIBrain.h"
#include "game/enemy/corvathEnemy.h"
#include "game/game.h"
#include "game/gameObjectHelper.h"
#include "game/level/corvathLevel.h"
#include "game/player/player.h"
#include "game/playerPuppet/puppet.h"
#include "game/refCountLookup.h"
#include "math/scalarMath.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Group numbers of beta (start 0, hall 1, arena 2) and alpha's annex (7).
constexpr int32 kEnemyLevelsHall = 1;
constexpr int32 kEnemyLevelsArena = 2;
constexpr int32 kEnemyLevelsAnnex = 7;

std::string EnemyLevelsNumber(float v)
{
    char text[32];
    std::snprintf(text, sizeof(text), "%.1f", double(v));
    return text;
}

// The package of the whole file: alpha and beta imported, the built models and textures.
class EnemyLevelsTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        s_levels = new zadTest::ImportedLevels({"alpha", "beta"});
        s_bImported = s_levels->Imported() &&
                      s_levels->AddFolders(ZAD_DATA_STAGE_DIR, {"models", "textures"}, zadTest::kTopFilesOnly);
    }
    static void TearDownTestSuite()
    {
        delete s_levels;
        s_levels = nullptr;
    }
    void SetUp() override { ASSERT_TRUE(s_bImported); }

    static zadTest::ImportedLevels* s_levels;
    static bool s_bImported;
    zadTest::RecordingRHI m_rhi;
    zadTest::ScopedRecordingRHI m_rhiScope{m_rhi};
};

zadTest::ImportedLevels* EnemyLevelsTest::s_levels = nullptr;
bool EnemyLevelsTest::s_bImported = false;

// A seeded run of a level with the ship held at one spot; keep (when not empty) names the file
// indices of the enemies that stay, the others are removed before the first tic.
struct EnemyLevelsRun {
    const char* map;
    zadVec3 shipOrigin;
    int32 shipGroup;
    std::vector<int32> keep;
};

bool EnemyLevelsBegin(zadGameInstance& game, const EnemyLevelsRun& run)
{
    game.Init();
    game.Start();
    zadTest::ReadEnemyAndPickupBlocks();
    zadChangeCorvathLevel::SetMapName(run.map, "test");
    game.m_pendingGameState = GS_CHANGELEVEL;
    game.Tick();
    game.Tick();
    if (game.m_gameState != GS_LEVEL || game.m_players[0].GetPuppet() == nullptr) {
        return false;
    }
    if (!run.keep.empty()) {
        for (int32 index = 0; index < 64; ++index) {
            zadCorvathEnemy* e = zadCorvathEnemy::FindByIndex(index);
            bool kept = false;
            for (int32 k : run.keep) {
                kept = kept || k == index;
            }
            if (e != nullptr && !e->IsRemoved() && !kept) {
                e->Remove();
            }
        }
    }
    zadMath::SeedRandom(5657);
    return true;
}

void EnemyLevelsHoldShip(zadGameInstance& game, const EnemyLevelsRun& run)
{
    if (zadPuppet* ship = game.m_players[0].GetPuppet()) {
        ship->m_origin = run.shipOrigin;
        ship->m_group = run.shipGroup;
        ship->m_velocity = zadVec3(0, 0, 0);
        ship->m_thrust = zadVec3(0, 0, 0);
        ship->LinkToGroups();
    }
}

zadCorvathEnemy* EnemyLevelsByIndex(int32 index)
{
    zadCorvathEnemy* e = zadCorvathEnemy::FindByIndex(index);
    return e != nullptr && !e->IsRemoved() ? e : nullptr;
}

// ---- golden logs ----------------------------------------------------------------------------------------

struct EnemyLevelsSeen {
    std::string mode;
    int32 node = -1;
    bool busy = false;
    int32 thrust = 0;
    zadVec3 origin;
};

std::string EnemyLevelsLog(const EnemyLevelsRun& run, int32 tics)
{
    zadTest::ScopedRecordingParticles recorder;
    zadTest::GameScope game;
    if (!EnemyLevelsBegin(*game, run)) {
        ADD_FAILURE() << run.map << " did not begin";
        return {};
    }
    std::ostringstream log;
    int32 tic = 0;
    // The Fleshmorph's barrages by type id, as the game's effect definitions number them.
    recorder.particles.effectNames.resize(83);
    recorder.particles.effectNames[80] = "particles/boss_barrage.particle";
    recorder.particles.effectNames[82] = "particles/boss_barrage2.particle";
    recorder.particles.countOnly = true;
    recorder.particles.onSpawn = [&](const zadTest::RecordingParticles::Shot& s) {
        if (const zadCorvathEnemy* owner = zadObject::Cast<zadCorvathEnemy>(s.attachTo)) {
            log << "tic " << tic << " shot " << s.effect << " flags " << s.flags << " by enemy "
                << owner->m_spawn.index << "\n";
        }
    };
    std::map<int32, EnemyLevelsSeen> seen;
    for (tic = 0; tic < tics; ++tic) {
        EnemyLevelsHoldShip(*game, run);
        game->Tick();
        for (int32 index = 0; index < 64; ++index) {
            zadCorvathEnemy* e = EnemyLevelsByIndex(index);
            if (e == nullptr || e->Brain() == nullptr) {
                continue;
            }
            EnemyLevelsSeen& was = seen[index];
            zadCorvathAIBrain* brain = e->Brain();
            const std::string mode = brain->ModeName();
            if (mode != was.mode) {
                if (was.thrust != 0) {
                    log << "tic " << tic << " enemy " << index << " thrust " << was.thrust << " tics\n";
                    was.thrust = 0;
                }
                log << "tic " << tic << " enemy " << index << " mode " << mode << "\n";
                if (zadObject::Cast<zadCorvathAIBrainExogenon>(brain) != nullptr && mode == "MODE_MoveDown") {
                    const auto& spots = zadCorvathAIBrainExogenon::Spots();
                    for (uint32 i = 0; i < spots.Length(); ++i) {
                        if (spots[i].position.x == e->m_origin.x && spots[i].position.y == e->m_origin.y) {
                            log << "tic " << tic << " enemy " << index << " rises at spot " << i << " group "
                                << e->m_group << "\n";
                        }
                    }
                }
                was.mode = mode;
            }
            if (auto* flesh = zadObject::Cast<zadCorvathAIBrainFleshmorph>(brain)) {
                was.thrust += (e->m_dwControl & 0x3) != 0 ? 1 : 0;
                const zadVec3 d = e->m_origin - flesh->m_vHome;
                const zadVec3 before = was.origin - flesh->m_vHome;
                if (d.Dot(d) == 0.0f && before.Dot(before) > 0.0f && tic > 0) {
                    char offset[64];
                    std::snprintf(offset, sizeof(offset), "%.4f %.4f %.4f", double(before.x), double(before.y),
                                  double(before.z));
                    log << "tic " << tic << " enemy " << index << " home from " << offset << "\n";
                }
                if (tic % 250 == 0) {
                    log << "tic " << tic << " enemy " << index << " ahead " << EnemyLevelsNumber(d.x) << "\n";
                }
            }
            if (auto* crawl = zadObject::Cast<zadCorvathAIBrainCrawl>(brain)) {
                const int32 reached = crawl->m_pPrevNode != nullptr ? crawl->m_pPrevNode->m_index : -1;
                if (reached != was.node) {
                    log << "tic " << tic << " enemy " << index << " reached node " << reached << "\n";
                    was.node = reached;
                }
                if (crawl->m_fBrainTime > 0.0f && !was.busy) {
                    log << "tic " << tic << " enemy " << index << " backs off "
                        << EnemyLevelsNumber(crawl->m_fBrainTime) << "\n";
                }
                was.busy = crawl->m_fBrainTime > 0.0f;
            }
            was.origin = e->m_origin;
        }
    }
    return log.str();
}

void EnemyLevelsCompareGolden(const std::string& log, const char* name)
{
    const fs::path golden = fs::path(ZAD_TEST_DATA_DIR) / name;
    if (std::getenv("ZAD_UPDATE_GOLDEN") != nullptr) {
        std::ofstream(golden, std::ios::binary) << log;
        return;
    }
    std::ifstream in(golden, std::ios::binary);
    std::stringstream expected;
    expected << in.rdbuf();
    if (expected.str() != log) {
        const fs::path actual = fs::temp_directory_path() / (std::string(name) + ".actual.txt");
        std::ofstream(actual, std::ios::binary) << log;
        ADD_FAILURE() << "the log differs from " << golden << "; it is in " << actual;
    }
}

// The ship in the hall's middle, more than 225 units from every spot: the boss rises, scans,
// fires its sweep, sinks and rises again elsewhere.
const EnemyLevelsRun kEnemyLevelsExogenon = {"beta", zadVec3(1024, 256, 200), kEnemyLevelsHall, {0, 1, 2}};
// The ship in the arena ahead of the Fleshmorph, in its view: it lunges, stops and shoots, backs off
// and is home again.
const EnemyLevelsRun kEnemyLevelsFleshmorph = {"beta", zadVec3(-200, 256, 160), kEnemyLevelsArena, {3}};
// The ship in the annex's corner: the crawlers meet and both back off, again and again; the follower
// heads for the ship.
const EnemyLevelsRun kEnemyLevelsCrawlers = {"alpha", zadVec3(448, 960, 160), kEnemyLevelsAnnex, {6, 7, 8}};

TEST_F(EnemyLevelsTest, TheExogenonsCycleTwiceMatchesTheGoldenLog)
{
    const std::string first = EnemyLevelsLog(kEnemyLevelsExogenon, 1000);
    EXPECT_EQ(first, EnemyLevelsLog(kEnemyLevelsExogenon, 1000)) << "two seeded runs differ";
    // Two risings at two different spots, each followed by the sweep.
    const size_t rise = first.find("rises at spot");
    ASSERT_NE(rise, std::string::npos) << first;
    const size_t again = first.find("rises at spot", rise + 1);
    ASSERT_NE(again, std::string::npos) << first;
    EXPECT_NE(first.substr(rise, 15), first.substr(again, 15)) << first;
    EXPECT_NE(first.find("mode MODE_Sweep"), std::string::npos) << first;
    EXPECT_NE(first.find("flags 128 by enemy 0"), std::string::npos) << first;
    EnemyLevelsCompareGolden(first, "enemies_beta_exogenon.golden");
}

TEST_F(EnemyLevelsTest, TheFleshmorphsCycleMatchesTheGoldenLog)
{
    const std::string first = EnemyLevelsLog(kEnemyLevelsFleshmorph, 2900);
    EXPECT_EQ(first, EnemyLevelsLog(kEnemyLevelsFleshmorph, 2900)) << "two seeded runs differ";
    for (const char* mode : {"MODE_MoveForward", "MODE_StopForward", "MODE_MoveBackward", "MODE_StopBackward"}) {
        EXPECT_NE(first.find(mode), std::string::npos) << mode << "\n" << first;
    }
    EXPECT_NE(first.find(" home from "), std::string::npos) << first;
    EnemyLevelsCompareGolden(first, "enemies_beta_fleshmorph.golden");
}

TEST_F(EnemyLevelsTest, TheCrawlersMeetingMatchesTheGoldenLog)
{
    const std::string first = EnemyLevelsLog(kEnemyLevelsCrawlers, 900);
    EXPECT_EQ(first, EnemyLevelsLog(kEnemyLevelsCrawlers, 900)) << "two seeded runs differ";
    for (const char* crawler : {"enemy 6 backs off", "enemy 7 backs off"}) {
        EXPECT_NE(first.find(crawler), std::string::npos) << crawler << "\n" << first;
    }
    EnemyLevelsCompareGolden(first, "enemies_alpha_crawlers.golden");
}

// ---- save round trips -------------------------------------------------------------------------------------

// The enemy's fields that its brain moves, one line.
std::string EnemyLevelsDump(const zadCorvathEnemy& e)
{
    char text[512];
    const zadCorvathAIBrain* b = e.Brain();
    std::snprintf(text, sizeof(text),
                  "%s state %d hidden %d group %d at %.3f %.3f %.3f q %.4f %.4f %.4f %.4f shield %.2f anim %d %.3f "
                  "%d control %u yaw %.4f move %.3f %.3f %.3f | %s time %.3f flags %x fire %.2f %.2f brain %.2f",
                  e.GetClassName(), e.m_state, (e.m_actorFlags & zadActor::kFlagHidden) != 0 ? 1 : 0, e.m_group,
                  double(e.m_origin.x), double(e.m_origin.y), double(e.m_origin.z), double(e.m_orientation.x),
                  double(e.m_orientation.y), double(e.m_orientation.z), double(e.m_orientation.w),
                  double(e.m_shield), e.CurrentAnimation(), double(e.m_fAnimTime), e.m_bAnimating ? 1 : 0,
                  e.m_dwControl, double(e.m_fYawRate), double(e.m_move.x), double(e.m_move.y), double(e.m_move.z),
                  b != nullptr ? b->ModeName() : "-", b != nullptr ? double(b->m_fModeTime) : 0.0,
                  b != nullptr ? b->m_dwFlags : 0u, b != nullptr ? double(b->m_fPrimaryFireTime) : 0.0,
                  b != nullptr ? double(b->m_fSecondaryFireTime) : 0.0, b != nullptr ? double(b->m_fBrainTime) : 0.0);
    return text;
}

// The dumps of enemy index for tics [from, from + count) of a run; with roundTrip, at tic from the
// enemy is written, read back as a new object (its references and nodes restored) and the old one
// removed.
std::vector<std::string> EnemyLevelsDumps(const EnemyLevelsRun& run, int32 index, int32 from, int32 count,
                                          bool roundTrip, std::string& trouble)
{
    zadTest::ScopedRecordingParticles recorder;
    recorder.particles.countOnly = true;
    zadTest::GameScope game;
    std::vector<std::string> dumps;
    if (!EnemyLevelsBegin(*game, run)) {
        trouble = "the level did not begin";
        return dumps;
    }
    // The escort draws its formation time at the level's beginning, before the run is seeded, and
    // the draws before it vary from run to run: both runs draw it again from the seed.
    for (int32 i = 0; i < 64; ++i) {
        zadCorvathEnemy* e = EnemyLevelsByIndex(i);
        auto* escort = e != nullptr ? zadObject::Cast<zadCorvathAIBrainLittleGeek>(e->Brain()) : nullptr;
        if (escort != nullptr && e->Leader() != nullptr) {
            escort->EnterFormation();
        }
    }
    for (int32 tic = 0; tic < from + count; ++tic) {
        if (tic == from && roundTrip) {
            zadCorvathEnemy* old = EnemyLevelsByIndex(index);
            if (old == nullptr) {
                trouble = "the enemy is gone before the save";
                return dumps;
            }
            zadArchive out;
            out.Create();
            out.WriteObject(old);
            const void* data = nullptr;
            int32 size = 0;
            out.GetData(&data, &size);
            std::string bytes(static_cast<const char*>(data), size_t(size));
            // A saved game keeps the generator's seed; the load (its model's) draws none of the run's.
            const uint64 seed = zadMath::randomSeed;
            zadArchive in(bytes.data(), int32(bytes.size()));
            zadCorvathEnemy* loaded = nullptr;
            in.ReadObject(loaded);
            zadMath::randomSeed = seed;
            if (loaded == nullptr) {
                trouble = "the record was refused";
                return dumps;
            }
            // The loaded enemy takes the old one's place, in the object list too, so that the objects
            // draw from the generator in the same order (the old one's spot goes with it).
            loaded->m_link.Add(old->m_link);
            old->Remove();
            zadGameObjectIdTable& ids = zadGameObjectHelperLocal::Get().GetIdTable();
            zadLinkList<zadGameObject>* head = zadGameObjectHelperLocal::Get().GetObjectList();
            for (zadLinkList<zadGameObject>* n = head->Next(); n != head; n = n->Next()) {
                zadGameObject* object = n->Owner();
                if (object != nullptr && !object->IsRemoved() && !ids.Find(object->GetObjectID())) {
                    ids.Add(object->GetObjectID(), object);
                }
            }
            zadRefCountLookupBase::RestoreAll(ids);
            ids.Clear();
            zadCorvathGame::GetLevel()->m_nodeManager.ResolvePendingNodeRefs();
            // As a loaded game ends: the restored actor's transient data. A loaded game rebuilds the
            // level's spot list from its restored Exogenons in their order: so here.
            loaded->InitTransientData();
            if (zadObject::Cast<zadCorvathAIBrainExogenon>(loaded->Brain()) != nullptr) {
                zadCorvathAIBrainExogenon::ClearSpots();
                for (int32 i = 0; i < 64; ++i) {
                    zadCorvathEnemy* e = EnemyLevelsByIndex(i);
                    if (auto* boss = e != nullptr ? zadObject::Cast<zadCorvathAIBrainExogenon>(e->Brain()) : nullptr) {
                        e->m_actorFlags |= zadActor::kFlagRestored;
                        boss->RegisterSpot();
                    }
                }
            }
        }
        EnemyLevelsHoldShip(*game, run);
        game->Tick();
        if (tic >= from) {
            const zadCorvathEnemy* e = EnemyLevelsByIndex(index);
            // With the generator's seed: the same draws were made.
            dumps.push_back((e != nullptr ? EnemyLevelsDump(*e) : "gone") + " seed " +
                            std::to_string(zadMath::randomSeed));
        }
    }
    return dumps;
}

TEST_F(EnemyLevelsTest, EveryBrainSavedMidCycleRunsOnAsWithoutTheRoundTrip)
{
    struct Case {
        const char* name;
        EnemyLevelsRun run;
        int32 index;
        int32 from;
    };
    // Alpha's file indices: drone 0, escort 1, turret 2, hopper 5, crawlers 6 to 8, glider 9.
    const Case cases[] = {
        {"fly", {"alpha", zadVec3(1280, 768, 128), 3, {0}}, 0, 150},
        // The escort rides its drone: saved in formation, and after it broke formation.
        {"escort riding", {"alpha", zadVec3(1280, 768, 128), 3, {0, 1}}, 1, 150},
        {"turret", {"alpha", zadVec3(256, 1280, 96), 6, {2}}, 2, 120},
        {"jump", {"alpha", zadVec3(256, 768, 160), kEnemyLevelsAnnex, {5}}, 5, 130},
        {"crawl", {"alpha", zadVec3(448, 960, 160), kEnemyLevelsAnnex, {6}}, 6, 140},
        {"crawl follower", {"alpha", zadVec3(448, 960, 160), kEnemyLevelsAnnex, {8}}, 8, 140},
        {"spline", {"alpha", zadVec3(1408, 1280, 128), 4, {9}}, 9, 110},
        {"exogenon firing", kEnemyLevelsExogenon, 0, 230},
        {"fleshmorph lunging", kEnemyLevelsFleshmorph, 3, 500},
    };
    constexpr int32 kTics = 300;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string trouble;
        const std::vector<std::string> plain = EnemyLevelsDumps(c.run, c.index, c.from, kTics, false, trouble);
        const std::vector<std::string> loaded = EnemyLevelsDumps(c.run, c.index, c.from, kTics, true, trouble);
        ASSERT_TRUE(trouble.empty()) << trouble;
        ASSERT_EQ(plain.size(), loaded.size());
        // Mid-cycle: not in the initial mode at the save.
        EXPECT_EQ(plain[0].find("MODE_Idle time 0.000"), std::string::npos) << plain[0];
        for (size_t i = 0; i < plain.size(); ++i) {
            ASSERT_EQ(plain[i], loaded[i]) << "tic " << c.from + int32(i) << ", the tic before:\n"
                                           << plain[i > 0 ? i - 1 : 0];
        }
    }
}

} // namespace
