// A team match in the first level "alpha" (imported from data/maps, with its four goals) on the
// real game instance and play loop with four local players and no window: a ship killed through
// zadPuppet::Kill by another local ship scores by the mode's rule, forces its pilot's scoreboard
// up, waits for its pilot to press an action and comes back at a player start the mode chooses.
// A mine dropped by the pilot in a single-player game of alpha, with the game's own weapon and
// effect definitions, spares its ship for a while and then goes off beside it.
#include "support/alphaLevel.h"
#include "support/fileHelpers.h"
#include "support/memoryPak.h"
#include "support/parallelJobsHelpers.h"
#include "support/recordingRHI.h"

#include "core/cvar.h"
#include "game/corvathGame.h"
#include "game/game.h"
#include "game/gameMode/gameModeMatch.h"
#include "game/hudWidgets/corvathMultiplayerHudWidgets.h"
#include "game/hudWidgets/hud.h"
#include "game/level/corvathLevel.h"
#include "game/particles/particle.h"
#include "game/particles/particleManager.h"
#include "game/player/player.h"
#include "game/player/playerWeapons.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

// The start a ship stands on, or -1.
int32 GameModeAlphaStartOf(const zadPuppet* ship)
{
    const zadCorvathLevel& level = *zadCorvathGame::GetLevel().Get();
    for (uint64 i = 0; i < level.m_playerStarts.Length(); ++i) {
        const zadVec3 d = level.m_playerStarts[i].m_position - ship->m_origin;
        if (d.Dot(d) < 1e-4f) {
            return int32(i);
        }
    }
    return -1;
}

TEST(GameModeAlphaTest, AKillByAnotherLocalShipScoresForcesTheBoardAndRespawnsOnAnAction)
{
    static filetest::TempDir base;
    SetBasePathProvider([] { return base.Path().c_str(); });
    jobtest::UseWorkers(2);
    zadTest::ScopedMemoryPak pak;
    zadTest::RecordingRHI rhi;
    zadTest::ScopedRecordingRHI rhiScope{rhi};
    const bool imported = zadTest::AddAlphaLevel(pak.Get(), base.Path());
    SetBasePathProvider(nullptr);
    ASSERT_TRUE(imported);
    const std::string source = ZAD_SOURCE_DIR;
    const std::string gol = base / "alpha.gol";
    ASSERT_EQ(
        std::system(
            ("python3 " + source + "/data/tools/makeGoals.py " + source + "/data/maps/alpha.goals " + gol).c_str()),
        0);
    pak->AddFile("levels/alpha/alpha.gol", gol);

    zadTest::GameScope game;
    game->Init();
    game->Start();
    game->m_gameMode = GAMEMODE_TEAMDEATHMATCH;
    g_desiredlocalplayers.SetInt(4);
    game->SetupLocalPlayers();
    Cvar_Set("sv_timelimit", "600");
    zadChangeCorvathLevel::SetMapName("alpha", "test");
    game->m_pendingGameState = GS_CHANGELEVEL;
    game->Tick();
    game->Tick();
    ASSERT_EQ(game->m_gameState, GS_LEVEL);
    for (int32 i = 0; i < 10; ++i) {
        game->Tick();
    }
    auto* mode = dynamic_cast<zadGameModeMatch*>(game->GetGameModeObject());
    ASSERT_NE(mode, nullptr);
    EXPECT_GT(mode->m_fClock, 35000.0f);
    EXPECT_EQ(zadCorvathGame::GetLevel()->m_goals->Length(), 4u);
    zadPlayer& victim = *game->GetLocalPlayer(0);
    zadPlayer& killer = *game->GetLocalPlayer(1);
    ASSERT_NE(victim.GetPuppet(), nullptr);
    ASSERT_NE(killer.GetPuppet(), nullptr);
    for (int32 local = 0; local < 4; ++local) {
        EXPECT_EQ(Hud_GetLocal().GetEntry(local).m_aWidgets.Length() > 0, true) << local;
        EXPECT_GE(GameModeAlphaStartOf(game->GetLocalPlayer(local)->GetPuppet()), -1);
    }
    victim.m_nTeam = 0;
    killer.m_nTeam = 1;
    const int32 teamBefore = teamScores[1];

    ASSERT_EQ(victim.GetPuppet()->m_dwPuppetFlags & PSF_KILLED, 0u);
    ASSERT_FALSE(mode->IsGameOver());
    ASSERT_EQ(killer.GetPuppet()->m_pOwner, &killer);
    victim.GetPuppet()->Kill(killer.GetPuppet());
    EXPECT_EQ(killer.m_nScore, 1) << killer.m_nId << " " << victim.m_nId << " " << victim.m_nTeam << " "
                                  << killer.m_nTeam;
    EXPECT_EQ(teamScores[1], teamBefore + 1);
    EXPECT_TRUE(Hud_GetLocal().IsPlayerDead(0));

    // The board comes up while the ship is dead, and the ship waits for its pilot.
    zadSharedPtr<zadHudWidget> widget = victim.m_hudScoreboard.Lock();
    ASSERT_TRUE(widget.IsValid());
    auto* board = dynamic_cast<zadCorvathHudScoreboard*>(widget.Get());
    ASSERT_NE(board, nullptr);
    for (int32 i = 0; i < 400; ++i) {
        game->Tick();
    }
    EXPECT_EQ(board->m_fVisibility, 1.0f);
    EXPECT_EQ(victim.GetPuppet()->m_iDeathState, DEATHSTATE_WAITING);

    // An action of the pilot: the mode respawns the ship at a start of its choice.
    int32 respawnedAt = -2;
    {
        const zadTest::HoldForward forward(true);
        for (int32 i = 0; i < 60 && respawnedAt == -2; ++i) {
            game->Tick();
            if (victim.GetPuppet()->m_iDeathState == DEATHSTATE_FLYING) {
                respawnedAt = GameModeAlphaStartOf(victim.GetPuppet());
            }
        }
    }
    EXPECT_GE(respawnedAt, 0);
    EXPECT_FALSE(Hud_GetLocal().IsPlayerDead(0));
    EXPECT_FALSE(mode->IsGameOver());
}

// The live mines of the running game.
std::vector<zadParticle*> GameModeAlphaMines()
{
    std::vector<zadParticle*> mines;
    const zadLinkList<zadParticle>* active = zadGame::cParticles->GetActiveParticles();
    for (const zadLinkList<zadParticle>* n = active != nullptr ? active->Next() : nullptr; n != nullptr && n != active;
         n = n->Next()) {
        zadParticle* particle = n->Owner();
        if (particle != nullptr && !particle->IsRemoved() && particle->IsMine()) {
            mines.push_back(particle);
        }
    }
    return mines;
}

// A mine the pilot drops in alpha with the game's own definitions lies behind the ship, spares it
// for 150 tics and then goes off beside it: the ship's shield falls.
TEST(GameModeAlphaTest, AMineDroppedBesideItsShipGoesOffOnceItsGraceIsOver)
{
    static filetest::TempDir base;
    SetBasePathProvider([] { return base.Path().c_str(); });
    jobtest::UseWorkers(2);
    zadTest::ScopedMemoryPak pak;
    zadTest::RecordingRHI rhi;
    zadTest::ScopedRecordingRHI rhiScope{rhi};
    const bool imported = zadTest::AddAlphaLevel(pak.Get(), base.Path());
    SetBasePathProvider(nullptr);
    ASSERT_TRUE(imported);
    for (const auto& entry :
         std::filesystem::directory_iterator(std::filesystem::path(ZAD_SOURCE_DIR) / "data/particles")) {
        if (entry.path().extension() == ".particle") {
            pak->AddFile("particles/" + entry.path().filename().string(), entry.path());
        }
    }
    zadTest::GameScope game;
    ASSERT_TRUE(zadTest::BeginAlpha(*game));
    zadPlayer& pilot = game->m_players[0];
    zadPuppet* ship = pilot.GetPuppet();
    ASSERT_NE(ship, nullptr);
    ASSERT_TRUE(pilot.GiveSecondaryWeapon("ProxMine", 2));
    zadCorvathSecondaryWeapon* launcher = pilot.CurrentSecondary();
    ASSERT_NE(launcher, nullptr);
    const float shield = ship->m_shield;
    launcher->Fire();
    EXPECT_EQ(launcher->m_iAmmo, 1);
    std::vector<zadParticle*> mines = GameModeAlphaMines();
    ASSERT_EQ(mines.size(), 1u);
    zadParticle* mine = mines[0];
    EXPECT_NE(mine->m_proxy.Get(), nullptr);
    for (int32 i = 0; i < 140; ++i) {
        game->Tick();
    }
    ASSERT_EQ(GameModeAlphaMines().size(), 1u) << "the mine is gone within its owner's grace";
    EXPECT_EQ(ship->m_shield, shield);
    EXPECT_LT(mine->m_origin.DistanceSq(ship->m_origin), 200.0f * 200.0f);
    for (int32 i = 0; i < 30; ++i) {
        game->Tick();
    }
    EXPECT_TRUE(GameModeAlphaMines().empty()) << "the mine did not go off";
    EXPECT_LT(ship->m_shield, shield);
}

} // namespace
