// A team match in the first level "alpha" (imported from data/maps, with its four goals) on the
// real game instance and play loop with four local players and no window: a ship killed through
// zadPuppet::Kill by another local ship scores by the mode's rule, forces its pilot's scoreboard
// up, waits for its pilot to press an action and comes back at a player start the mode chooses.
// A mine dropped by the pilot in a single-player game of alpha, with the game's own weapon and
// effect definitions, spares its ship for a while and then goes off beside it; held Pulse fire
// from beyond its blast shoots one down. The ship put down by a bug report's "bugitgo" line stays
// in the room that holds it and is never thrown back to where it was before.
#include "support/importedLevels.h"

#include "core/cmd.h"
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

#include <algorithm>
#include <cstdlib>
#include <optional>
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
    zadTest::HeadlessLevels alpha;
    ASSERT_TRUE(alpha.Imported());
    const std::string source = ZAD_SOURCE_DIR;
    const std::string gol = alpha / "alpha.gol";
    ASSERT_EQ(
        std::system(
            ("python3 " + source + "/data/tools/makeGoals.py " + source + "/data/maps/alpha.goals " + gol).c_str()),
        0);
    alpha->AddFile("levels/alpha/alpha.gol", gol);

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

// Alpha begun in single player through the real loader, with the game's own weapon and effect
// definitions (data/particles), and the pilot holding `mines` ProxMines.
class GameModeAlphaMineTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_alpha.Imported());
        ASSERT_TRUE(m_alpha.AddFolders(std::string(ZAD_SOURCE_DIR) + "/data", {"particles"}, zadTest::kTopFilesOnly));
        m_game.emplace();
        ASSERT_TRUE(zadTest::BeginAlpha(**m_game));
        m_pilot = &(*m_game)->m_players[0];
        m_ship = m_pilot->GetPuppet();
        ASSERT_NE(m_ship, nullptr);
        ASSERT_TRUE(m_pilot->GiveSecondaryWeapon("ProxMine", 2));
        ASSERT_NE(m_pilot->CurrentSecondary(), nullptr);
    }

    // Drops a mine behind the ship; null when none (or more than one) lies in the level.
    zadParticle* DropMine()
    {
        m_pilot->CurrentSecondary()->Fire();
        const std::vector<zadParticle*> mines = GameModeAlphaMines();
        return mines.size() == 1 ? mines[0] : nullptr;
    }

    void Tick(int32 tics)
    {
        for (int32 i = 0; i < tics; ++i) {
            (*m_game)->Tick();
        }
    }

    zadTest::HeadlessLevels m_alpha;
    std::optional<zadTest::GameScope> m_game;
    zadPlayer* m_pilot = nullptr;
    zadPuppet* m_ship = nullptr;
};

// A mine the pilot drops in alpha lies behind the ship, spares it for 150 tics and then goes off
// beside it: the blast takes about half of the full shield, so the HUD's bar (the shield's share
// of its full value) falls clearly.
TEST_F(GameModeAlphaMineTest, AMineDroppedBesideItsShipGoesOffOnceItsGraceIsOver)
{
    const float shield = m_ship->m_shield;
    const float full = m_ship->GetMaxShield();
    EXPECT_EQ(shield, full);
    zadParticle* mine = DropMine();
    ASSERT_NE(mine, nullptr);
    EXPECT_EQ(m_pilot->CurrentSecondary()->m_iAmmo, 1);
    EXPECT_NE(mine->m_proxy.Get(), nullptr);
    Tick(140);
    ASSERT_EQ(GameModeAlphaMines().size(), 1u) << "the mine is gone within its owner's grace";
    EXPECT_EQ(m_ship->m_shield, shield);
    const float distance = mine->m_origin.Distance(m_ship->m_origin);
    EXPECT_LT(distance, 200.0f);
    Tick(30);
    EXPECT_TRUE(GameModeAlphaMines().empty()) << "the mine did not go off";
    EXPECT_LT(m_ship->m_shield, shield - 0.25f * full);
}

// Pulse bolts fired at a mine from 400 units, beyond the reach of its blast (300 + 75): a bolt
// meets the mine's proxy on the 64-unit sphere that traces test proxies with, more than the
// proxy's radius from its centre, so it does a tenth of its damage (0.6 of the ProxMine's 20);
// held fire brings the mine down within a few seconds, and its blast leaves the ship unharmed.
TEST_F(GameModeAlphaMineTest, HeldPulseFireShootsDownAMineFromBeyondItsBlast)
{
    zadParticle* mine = DropMine();
    ASSERT_NE(mine, nullptr);
    zadCorvathParticleObject* proxy = mine->m_proxy.Get();
    ASSERT_NE(proxy, nullptr);
    const float health = proxy->m_health;
    EXPECT_EQ(health, 20.0f);
    Tick(20); // the mine drifts to a stop
    // The ship 400 units down the hall from the mine, facing it (-x).
    const zadVec3 at = mine->m_origin + zadVec3(400.0f, 0.0f, 0.0f);
    const zadCorvathLevel& level = *zadCorvathGame::GetLevel().Get();
    const int32 group = int32(level.FindGroupOfPoint(at));
    // Turned half round about the vertical from the start's heading (+x).
    m_ship->ApplyRemotePosition(at, group, m_ship->m_orientation * zadQuat::FromComponents(0.0f, 0.0f, 1.0f, 0.0f));
    m_ship->m_velocity = zadVec3(0.0f, 0.0f, 0.0f);
    const float shield = m_ship->m_shield;
    zadCorvathPrimaryWeapon* pulse = m_pilot->CurrentPrimary();
    ASSERT_NE(pulse, nullptr);
    const zadVec3 forward(m_ship->m_rotation.m[1][0], m_ship->m_rotation.m[1][1], m_ship->m_rotation.m[1][2]);
    EXPECT_LT(forward.x, -0.99f) << "the ship does not face the mine";
    float firstHit = 0.0f;
    int32 tics = 0;
    while (!GameModeAlphaMines().empty() && tics < 2000) {
        pulse->Fire();
        const float before = proxy->m_health;
        (*m_game)->Tick();
        ++tics;
        if (firstHit == 0.0f && !GameModeAlphaMines().empty() && proxy->m_health < before) {
            firstHit = before - proxy->m_health;
        }
    }
    EXPECT_TRUE(GameModeAlphaMines().empty()) << "held fire did not bring the mine down";
    EXPECT_NEAR(firstHit, 0.6f, 1e-4f);
    EXPECT_LT(tics, 600);
    Tick(10);
    EXPECT_EQ(m_ship->m_shield, shield);
}

// A bug report's line ("bugitgo") puts the ship down at rest, in the room that holds the place,
// with its rescue points starting there. The ship first waits in the vault and then drifts east
// (as the vault turret's hits leave it) when the line puts it in the cistern, 24 units from the
// glasshouse's doorway. Put down with the cistern named, it stays where it was put; pushed east
// again after the line (a later hit), it is at most rescued to where it was put; put down with
// the glasshouse named (as a report taken at the doorway may say), it is in the cistern all the
// same and flies on (forward, west) through the cistern into the vault. Every tic the ship is in
// the room it counts as in, never jumps far and never comes back to its place in the vault from
// before the line.
TEST(GameModeAlphaTest, ABugReportsLinePutsTheShipDownAtRestInTheRoomThatHoldsThePlace)
{
    zadTest::HeadlessLevels alpha;
    ASSERT_TRUE(alpha.Imported());
    zadTest::GameScope game;
    ASSERT_TRUE(zadTest::BeginAlpha(*game));
    zadPuppet* ship = game->m_players[0].GetPuppet();
    ASSERT_NE(ship, nullptr);
    const zadCorvathLevel& level = *zadCorvathGame::GetLevel().Get();
    constexpr int32 kCistern = 5, kVault = 6;
    struct Case {
        const char* line;
        bool pushedAfter;
        bool fly;
    };
    const Case cases[] = {
        {"bugitgo 1000 1280 110 5 1.5707963 0 0", false, false},
        {"bugitgo 1000 1280 110 5 1.5707963 0 0", true, false},
        {"bugitgo 1010 1270 100 4 1.5707963 0 0", false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        Cmd_Execute("bugitgo 300 1200 150 6 0 0 0");
        for (int32 i = 0; i < 70; ++i) {
            game->Tick();
        }
        ASSERT_EQ(ship->m_group, kVault);
        const zadVec3 before = ship->m_origin;
        ship->m_velocity = zadVec3(5.0f, -3.0f, -2.0f);

        Cmd_Execute(c.line);
        const zadVec3 put = ship->m_origin;
        EXPECT_EQ(ship->m_group, kCistern);
        EXPECT_TRUE(level.PointInGroup(put, uint32(kCistern)));
        if (c.pushedAfter) {
            ship->m_velocity = zadVec3(5.0f, 0.0f, 0.0f);
        }
        const zadTest::HoldForward forward(c.fly);
        zadVec3 last = put;
        float farthestStep = 0.0f;
        float nearestToBefore = put.Distance(before);
        bool inItsRoom = true;
        for (int32 i = 0; i < 600 && (c.fly ? ship->m_origin.x > 400.0f : i < 120); ++i) {
            game->Tick();
            farthestStep = std::max(farthestStep, ship->m_origin.Distance(last));
            nearestToBefore = std::min(nearestToBefore, ship->m_origin.Distance(before));
            last = ship->m_origin;
            if (inItsRoom && !(ship->m_group >= 0 && level.PointInGroup(ship->m_origin, uint32(ship->m_group)))) {
                inItsRoom = false;
                ADD_FAILURE() << "at " << ship->m_origin.x << " " << ship->m_origin.y << " " << ship->m_origin.z
                              << " the ship counts as in room " << ship->m_group;
            }
        }
        EXPECT_LT(farthestStep, 40.0f) << "the ship jumped";
        EXPECT_GT(nearestToBefore, 50.0f) << "the ship came back to where it was before the line";
        if (c.fly) {
            EXPECT_LT(ship->m_origin.x, 400.0f) << "the ship did not reach the vault";
            EXPECT_EQ(ship->m_group, kVault);
        } else if (!c.pushedAfter) {
            EXPECT_LT(ship->m_origin.Distance(put), 0.01f) << "the ship did not stay where it was put";
            EXPECT_EQ(ship->m_group, kCistern);
        }
    }
}

// Turns the ship to face yaw (level, no roll) as the bug report's line does.
void GameModeAlphaFace(zadPuppet& ship, float yaw)
{
    ship.m_yaw = yaw;
    ship.m_pitch = 0.0f;
    ship.m_roll = 0.0f;
    zadMatrix rotation;
    rotation.FromEuler(0.0f, 0.0f, yaw);
    ship.m_orientation = rotation.ToQuat();
    ship.m_rotation.FromQuat(ship.m_orientation);
    ship.m_invRotation = ship.m_rotation;
    ship.m_invRotation.Transpose();
}

// The glasshouse's room holds the space on both sides of its glass pane (a thin closed slab,
// x 1278..1282, y 1088..1472, up to z 160), not the pane itself. A ship put down in the bend
// facing the glasshouse (north) flies through the doorway just west of the pane, turns west
// once past the pane's end and flies on through the glasshouse's west half into the cistern:
// every tic it is in the room it counts as in, it is never thrown back (no step over 40 units)
// and it ends in the cistern. Flown east from the west half, the pane stops it.
TEST(GameModeAlphaTest, TheGlasshouseHoldsBothSidesOfItsPaneWhichAShipCannotPass)
{
    zadTest::HeadlessLevels alpha;
    ASSERT_TRUE(alpha.Imported());
    zadTest::GameScope game;
    ASSERT_TRUE(zadTest::BeginAlpha(*game));
    zadPuppet* ship = game->m_players[0].GetPuppet();
    ASSERT_NE(ship, nullptr);
    const zadCorvathLevel& level = *zadCorvathGame::GetLevel().Get();
    constexpr int32 kBend = 3, kGlasshouse = 4, kCistern = 5;

    // The rooms that hold p, as "4 " for the glasshouse alone.
    const auto roomsOf = [&level](const zadVec3& p) {
        std::string rooms;
        for (uint32 g = 0; g < level.GroupCount(); ++g) {
            if (level.PointInGroup(p, g)) {
                rooms += std::to_string(g) + " ";
            }
        }
        return rooms;
    };
    for (const float z : {8.0f, 96.0f, 159.0f, 200.0f, 250.0f}) {
        for (const float x : {1030.0f, 1150.0f, 1270.0f, 1290.0f, 1500.0f}) {
            for (const float y : {1040.0f, 1280.0f, 1500.0f}) {
                EXPECT_EQ(roomsOf(zadVec3(x, y, z)), "4 ") << x << " " << y << " " << z;
            }
        }
    }
    for (const float y : {1090.0f, 1280.0f, 1470.0f}) {
        for (const float z : {2.0f, 80.0f, 158.0f}) {
            EXPECT_EQ(roomsOf(zadVec3(1280.0f, y, z)), "") << "inside the pane at 1280 " << y << " " << z;
        }
    }

    // Holds forward facing yaw until done() or tics have passed; every tic the ship must be in
    // the room it counts as in and must not jump.
    const auto fly = [&](const char* what, float yaw, int32 tics, const auto& done) {
        SCOPED_TRACE(what);
        GameModeAlphaFace(*ship, yaw);
        const zadTest::HoldForward forward(true);
        zadVec3 last = ship->m_origin;
        float farthestStep = 0.0f;
        bool inItsRoom = true;
        for (int32 i = 0; i < tics && !done(); ++i) {
            game->Tick();
            farthestStep = std::max(farthestStep, ship->m_origin.Distance(last));
            last = ship->m_origin;
            if (inItsRoom && !(ship->m_group >= 0 && level.PointInGroup(ship->m_origin, uint32(ship->m_group)))) {
                inItsRoom = false;
                ADD_FAILURE() << "at " << ship->m_origin.x << " " << ship->m_origin.y << " " << ship->m_origin.z
                              << " the ship counts as in room " << ship->m_group;
            }
        }
        EXPECT_LT(farthestStep, 40.0f) << "the ship jumped (was rescued)";
    };
    // From the bend, north through the doorway's west part: the pane's end passes between the
    // ship's centre and its right side.
    Cmd_Execute("bugitgo 1250 900 96 3 0 0 0");
    ASSERT_EQ(ship->m_group, kBend);
    fly("north", 0.0f, 600, [&] { return ship->m_origin.y > 1260.0f; });
    EXPECT_GT(ship->m_origin.y, 1260.0f) << "the ship did not come past the doorway";
    EXPECT_EQ(ship->m_group, kGlasshouse);
    EXPECT_LT(ship->m_origin.x, 1278.0f);
    // West through the glasshouse's west half into the cistern.
    fly("west", 1.5707963f, 900, [&] { return ship->m_origin.x < 800.0f; });
    EXPECT_LT(ship->m_origin.x, 800.0f) << "the ship did not reach the cistern";
    EXPECT_EQ(ship->m_group, kCistern);
    EXPECT_TRUE(level.PointInGroup(ship->m_origin, uint32(kCistern)));

    // East from the glasshouse's west half: the pane stops the ship west of it.
    Cmd_Execute("bugitgo 1100 1280 96 4 0 0 0");
    ASSERT_EQ(ship->m_group, kGlasshouse);
    fly("east", -1.5707963f, 240, [] { return false; });
    EXPECT_LT(ship->m_origin.x, 1278.0f) << "the ship passed the pane";
    EXPECT_GT(ship->m_origin.x, 1150.0f) << "the ship did not fly up to the pane";
    EXPECT_EQ(ship->m_group, kGlasshouse);
}

} // namespace
