// The enemies of the real level "alpha" (imported from data/maps) in single player, seeded, with no
// window, for 1500 tics while the ship is held at fixed spots in the bend, the glasshouse, the
// vault and the annex: their log of spawns, life states, mode changes by name, shots (effect and
// flags, from recording particles), damage, deaths, drops, the profile keys and the kill counter
// equals a golden text, and two runs give the same log. The crawlers' nodes reached and back-offs
// and the hopper's jumps are logged too. The drone is hit below half its shield
// (its escort breaks formation) and then killed, the hopper too.
#include "support/importedLevels.h"
#include "support/particleFakes.h"

#include "game/corvathGame.h"
#include "game/corvathProfile.h"
#include "game/defs/definitions.h"
#include "game/defs/enemyDef.h"
#include "game/defs/pickupDef.h"
#include "game/enemy/corvathAIBrain.h"
#include "game/enemy/corvathEnemy.h"
#include "game/game.h"
#include "game/gameMode/levelStats.h"
#include "game/gameObjectHelper.h"
#include "game/level/corvathLevel.h"
#include "game/level/corvathPickup.h"
#include "game/particles/particle.h"
#include "game/particles/particleDefs.h"
#include "game/particles/particleManager.h"
#include "game/player/player.h"
#include "game/playerPuppet/puppet.h"
#include "math/scalarMath.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

namespace {

struct EnemyAlphaSpot {
    int32 fromTic;
    zadVec3 origin;
    int32 group; // hall 0, gallery 1, pumps 2, bend 3, glasshouse 4, cistern 5, vault 6, annex 7
};

const EnemyAlphaSpot kEnemyAlphaSpots[] = {
    {0, zadVec3(1280, 768, 128), 3},
    {500, zadVec3(1408, 1280, 128), 4},
    {900, zadVec3(256, 1280, 96), 6},
    {1200, zadVec3(256, 768, 160), 7},
};

struct EnemyAlphaSeen {
    std::string mode;
    int32 state = -1;
    float shield = 0.0f;
    bool removed = false;
    bool present = false;
    int32 node = -1;
    bool busy = false;
};

std::string EnemyAlphaNumber(float v)
{
    char text[32];
    std::snprintf(text, sizeof(text), "%.1f", double(v));
    return text;
}

// The enemy with that name's file index in alpha: the map's enemies in their order.
zadCorvathEnemy* EnemyAlphaByIndex(int32 index)
{
    zadCorvathEnemy* e = zadCorvathEnemy::FindByIndex(index);
    return e != nullptr && !e->IsRemoved() ? e : nullptr;
}

// A profile that keeps its statistics for the run and logs what is stored.
class EnemyAlphaProfile : public zadCorvathProfile {
public:
    explicit EnemyAlphaProfile(std::ostringstream& log, const int32& tic) : m_log(log), m_tic(tic) {}
    int32 GetStatInt(const char* key) override
    {
        const auto it = m_stats.find(key);
        return it != m_stats.end() ? it->second : zadCorvathProfile::GetStatInt(key);
    }
    void SetStatInt(const char* key, int32 value) override
    {
        m_log << "tic " << m_tic << " profile " << key << " " << value << "\n";
        m_stats[key] = value;
    }

private:
    std::ostringstream& m_log;
    const int32& m_tic;
    std::map<std::string, int32> m_stats;
};

// As zadTest::BeginAlpha, with the blocks read after the game's start.
bool EnemyAlphaBegin(zadGameInstance& game)
{
    game.Init();
    game.Start();
    zadTest::ReadEnemyAndPickupBlocks();
    zadChangeCorvathLevel::SetMapName("alpha", "test");
    game.m_pendingGameState = GS_CHANGELEVEL;
    game.Tick();
    game.Tick();
    return game.m_gameState == GS_LEVEL && game.m_players[0].GetPuppet() != nullptr;
}

std::string RunEnemyAlpha()
{
    zadTest::ScopedRecordingParticles recorder;
    zadTest::GameScope game;
    if (!EnemyAlphaBegin(*game)) {
        ADD_FAILURE() << "alpha did not begin";
        return {};
    }
    // Seeded once the level is in (its load draws as many numbers as its models' loads take).
    zadMath::SeedRandom(5556);
    std::ostringstream log;
    int32 tic = 0;
    EnemyAlphaProfile profile(log, tic);
    zadCorvathProfile* const savedProfile = zadGame::cProfile;
    zadGame::cProfile = &profile;
    // The enemies' shots and death effects as they are spawned (the level's spot effects are not
    // logged).
    recorder.particles.countOnly = true;
    recorder.particles.onSpawn = [&](const zadTest::RecordingParticles::Shot& s) {
        if (const zadCorvathEnemy* owner = zadObject::Cast<zadCorvathEnemy>(s.attachTo)) {
            log << "tic " << tic << " shot " << s.effect << " flags " << s.flags << " by enemy "
                << owner->m_spawn.index << "\n";
        }
    };
    std::map<int32, EnemyAlphaSeen> seen;
    int32 pickups = 0;
    int32 kills = LevelStats().m_nKills;
    const int32 globalKills = zadGame::cSinglePlayerKills;
    for (tic = 0; tic < 1500; ++tic) {
        // The ship held at its spot.
        zadPuppet* ship = game->m_players[0].GetPuppet();
        if (ship != nullptr) {
            const EnemyAlphaSpot* spot = &kEnemyAlphaSpots[0];
            for (const EnemyAlphaSpot& s : kEnemyAlphaSpots) {
                if (tic >= s.fromTic) {
                    spot = &s;
                }
            }
            ship->m_origin = spot->origin;
            ship->m_group = spot->group;
            ship->m_velocity = zadVec3(0, 0, 0);
            ship->m_thrust = zadVec3(0, 0, 0);
            ship->LinkToGroups();
        }
        // The hits: the drone (file index 0) below half, then killed; the hopper (5) killed.
        if (tic == 300 || tic == 420 || tic == 1350) {
            zadCorvathEnemy* target = EnemyAlphaByIndex(tic == 1350 ? 5 : 0);
            if (target != nullptr) {
                target->TakeDamage(ship, tic == 300 ? 0.6f * target->m_shield : 1000.0f, target->m_origin,
                                   zadVec3(1, 0, 0), 1.0f);
                log << "tic " << tic << " hit enemy " << target->m_spawn.index << "\n";
            }
        }
        game->Tick();

        for (auto& [index, was] : seen) {
            was.present = false;
        }
        zadLinkList<zadGameObject>* head = zadGameObjectHelperLocal::Get().GetObjectList();
        int32 pickupCount = 0;
        for (zadLinkList<zadGameObject>* n = head->Next(); n != head; n = n->Next()) {
            if (zadCorvathPickup* p = zadObject::Cast<zadCorvathPickup>(n->Owner())) {
                pickupCount += p->IsRemoved() ? 0 : 1;
            }
            zadCorvathEnemy* e = zadObject::Cast<zadCorvathEnemy>(n->Owner());
            if (e == nullptr) {
                continue;
            }
            const int32 index = e->m_spawn.index;
            EnemyAlphaSeen& was = seen[index];
            if (e->IsRemoved()) {
                continue;
            }
            was.present = true;
            if (was.state == -1) {
                log << "tic " << tic << " enemy " << index << " spawn type " << e->m_spawn.type << " genType "
                    << e->m_spawn.genType << "\n";
            }
            if (e->m_state != was.state) {
                log << "tic " << tic << " enemy " << index << " state " << e->m_state << "\n";
                was.state = e->m_state;
            }
            const std::string mode = e->Brain() != nullptr ? e->Brain()->ModeName() : "";
            if (mode != was.mode) {
                log << "tic " << tic << " enemy " << index << " mode " << mode << "\n";
                was.mode = mode;
            }
            // The crawlers' nodes reached and back-offs, the hopper's jumps.
            if (auto* crawl = zadObject::Cast<zadCorvathAIBrainCrawl>(e->Brain())) {
                const int32 reached = crawl->m_pPrevNode != nullptr ? crawl->m_pPrevNode->m_index : -1;
                if (reached != was.node) {
                    log << "tic " << tic << " enemy " << index << " reached node " << reached << "\n";
                    was.node = reached;
                }
                if (crawl->m_fBrainTime > 0.0f && !was.busy) {
                    log << "tic " << tic << " enemy " << index << " backs off " << EnemyAlphaNumber(crawl->m_fBrainTime)
                        << "\n";
                }
                was.busy = crawl->m_fBrainTime > 0.0f;
            }
            if (auto* jump = zadObject::Cast<zadCorvathAIBrainJump>(e->Brain())) {
                if (jump->m_bJumping && !was.busy && jump->m_pJumpNode != nullptr) {
                    log << "tic " << tic << " enemy " << index << " jumps to node " << jump->m_pJumpNode->m_index
                        << "\n";
                }
                was.busy = jump->m_bJumping;
            }
            if (EnemyAlphaNumber(e->m_shield) != EnemyAlphaNumber(was.shield)) {
                log << "tic " << tic << " enemy " << index << " shield " << EnemyAlphaNumber(e->m_shield) << "\n";
                was.shield = e->m_shield;
            }
        }
        for (auto& [index, was] : seen) {
            if (!was.present && !was.removed) {
                was.removed = true;
                log << "tic " << tic << " enemy " << index << " removed\n";
            }
        }
        if (pickupCount != pickups) {
            log << "tic " << tic << " pickups " << pickupCount << "\n";
            pickups = pickupCount;
        }
        if (LevelStats().m_nKills != kills) {
            kills = LevelStats().m_nKills;
            log << "tic " << tic << " kills " << kills << " single-player kills "
                << (zadGame::cSinglePlayerKills - globalKills) << "\n";
        }
    }
    zadGame::cProfile = savedProfile;
    return log.str();
}

TEST(EnemyAlphaTest, FifteenHundredTicsOfAlphasEnemiesMatchTheGoldenLog)
{
    namespace fs = std::filesystem;
    zadTest::HeadlessLevels alpha;
    ASSERT_TRUE(alpha.Imported());
    // The models the build made: the enemies' and the pickups' (a pickup without its model goes).
    ASSERT_TRUE(alpha.AddFolders(ZAD_DATA_STAGE_DIR, {"models", "textures"}, zadTest::kTopFilesOnly));

    const std::string first = RunEnemyAlpha();
    const std::string second = RunEnemyAlpha();
    EXPECT_EQ(first, second) << "two seeded runs differ";
    // What the run must show whatever the golden holds.
    EXPECT_NE(first.find("enemy 0 mode MODE_"), std::string::npos);
    EXPECT_NE(first.find("enemy 0 removed"), std::string::npos) << first;
    EXPECT_NE(first.find("kills 1 single-player kills 1"), std::string::npos) << first;
    EXPECT_NE(first.find("profile stat.skin_1 1"), std::string::npos) << first;

    const fs::path golden = fs::path(ZAD_TEST_DATA_DIR) / "enemies_alpha.golden";
    if (std::getenv("ZAD_UPDATE_GOLDEN") != nullptr) {
        std::ofstream(golden, std::ios::binary) << first;
        return;
    }
    std::ifstream in(golden, std::ios::binary);
    std::stringstream expected;
    expected << in.rdbuf();
    if (expected.str() != first) {
        const fs::path actual = fs::temp_directory_path() / "enemies_alpha.actual.txt";
        std::ofstream(actual, std::ios::binary) << first;
        ADD_FAILURE() << "the log differs from " << golden << "; it is in " << actual;
    }
}

} // namespace

namespace {

// The ship, unharmed by anything (god mode), under the vault's ceiling turret near the doorway to
// the annex, drifting where the hits push it and put back every four seconds, for 1 500 tics with
// the real particle manager: the turret's seekers lock on to it, and a locked seeker fires its
// lock-on effects every tic. Those name the seeker weapon, whose effect is the seeker itself: each
// locked seeker made two more each tic, and the pool (16 384) was full within a second of the first
// long lock (frames then took seconds). A lock-on effect that is a projectile is not made, and the
// particles alive stay few.
TEST(EnemyAlphaTest, TheVaultTurretsSeekersStayFewAroundAShipThatCannotDie)
{
    zadTest::HeadlessLevels alpha;
    ASSERT_TRUE(alpha.Imported());
    // The models and the effects with what they draw, as the build made them.
    ASSERT_TRUE(alpha.AddFolders(ZAD_DATA_STAGE_DIR,
                                 {"models", "textures", "particles", "trails", "lensflares", "sprites"},
                                 zadTest::kWholeTree));
    zadTest::GameScope game;
    ASSERT_TRUE(EnemyAlphaBegin(*game));
    zadMath::SeedRandom(5556);
    constexpr uint32 kCheatGod = 0x2;
    int32 most = 0, mostSeekers = 0, mostAt = 0;
    for (int32 tic = 0; tic < 1500; ++tic) {
        game->m_cheatFlags |= kCheatGod;
        zadPuppet* ship = game->m_players[0].GetPuppet();
        ASSERT_NE(ship, nullptr);
        if (tic % 240 == 0) {
            ship->m_origin = zadVec3(256, 1160, 100);
            ship->m_group = 6; // the vault
            ship->m_velocity = zadVec3(0, 0, 0);
            ship->m_thrust = zadVec3(0, 0, 0);
            ship->LinkToGroups();
        }
        game->Tick();
        int32 alive = 0, seekers = 0;
        const zadLinkList<zadParticle>* head = zadGame::cParticles->GetActiveParticles();
        for (const zadLinkList<zadParticle>* n = head->Next(); n != head; n = n->Next()) {
            const zadParticle* p = n->Owner();
            if (p->IsRemoved()) {
                continue;
            }
            ++alive;
            const bool seeker =
                p->m_pFile != nullptr && std::strcmp(p->m_pFile->name.c_str(), "particles/seeker.particle") == 0;
            seekers += seeker ? 1 : 0;
        }
        if (alive > most) {
            most = alive;
            mostAt = tic;
        }
        mostSeekers = std::max(mostSeekers, seekers);
        if (alive > 2000) {
            break;
        }
    }
    std::printf("at most %d particles (tic %d), at most %d seekers\n", most, mostAt, mostSeekers);
    EXPECT_GT(mostSeekers, 0) << "the turret fired no seeker";
    EXPECT_LE(mostSeekers, 8);
    EXPECT_LT(most, 400);
}

} // namespace
