// Helpers of the ship and player tests: the "flight" level loaded through the real loader, the
// bike mods and player skins read from definition text, and ships made by the game mode's
// creation sequence (construct, MoveToPlayerStart, AttachToPlayer, Spawn) for the game
// instance's player records, which the fixture empties before and after every test.
#pragma once

#include "support/corvathObjectHelpers.h"

#include "core/actions.h"
#include "game/defs/bikeModDef.h"
#include "game/defs/definitions.h"
#include "game/defs/playerSkinDef.h"
#include "game/game.h"
#include "game/player/player.h"
#include "math/scalarMath.h"

#include <gtest/gtest.h>

namespace zadTest {

// The handling of the tests: the standard mod (every key at 1), a water mod, a mod with start
// nitro, skins of every model kind and one whose bike mod does not exist.
// Read again for every test: a test earlier in the process may have read other definitions of
// these names (the game's own set, say) over them.
inline void ReadPuppetDefinitions()
{
    zadDefFile mods;
    Defs_ParseText("defs/bikeMods.txt", "Mod_Standard { }\nMod_Water { maxSpeed.move 0.5 }\nMod_Nitro { startNitro 40 }\n",
                   mods);
    zadBikeModDefinition::Instance().ReadDefinitions(mods);
    zadDefFile skins;
    Defs_ParseText("defs/playerSkins.txt",
                   "Skin_Dadidured { bikeMod Mod_Standard bikeModInWater Mod_Water model ship.MX altModel "
                   "alt.Cob }\n"
                   "Skin_Cob { bikeMod Mod_Standard model \"models/ship.COB\" }\n"
                   "Skin_Plain { bikeMod Mod_Standard model shipfile altModel \"\" }\n"
                   "Skin_NoMod { bikeMod Mod_Missing model x.mx }\n"
                   "Skin_Nitro { bikeMod Mod_Nitro bikeModInWater Mod_Water model ship.MX }\n",
                   skins);
    zadCorvathPlayerSkinDefinition::Instance().ReadDefinitions(skins);
}

class PuppetTest : public LevelObjectTest {
protected:
    void SetUp() override
    {
        LevelObjectTest::SetUp();
        ReadPuppetDefinitions();
        ResetPlayers();
        zadMath::SeedRandom(1);
    }
    void TearDown() override
    {
        ResetPlayers();
        LevelObjectTest::TearDown();
    }
    static void ResetPlayers()
    {
        zadGameInstance& game = GameInstance();
        for (int32 i = 0; i < MAX_PLAYERS; ++i) {
            zadPlayer& p = game.m_players[i];
            p.m_pActor.Release();
            p.m_bInGame = false;
            p.m_state = PLAYERSTATE_NONE;
            p.m_cmdBuffers.Clear();
            p.m_cmd = zadPlayerCmd();
            p.m_oldCmd = zadPlayerCmd();
            p.m_nTeam = -1;
            p.m_nId = i;
            p.m_skin = "Skin_Dadidured";
            p.m_fNitro = 0.0f;
            p.m_dwFireLock = 0;
            p.m_restartPoints = zadCorvathRestartPointTracker();
            p.m_hudTopMsg.Reset();
            p.m_byExpectedSync = 0;
        }
        for (int32 i = 0; i < MAX_LOCALPLAYERS; ++i) {
            game.m_clientPlayerID[i] = uint8(i);
            game.m_localPlayerActive[i] = i == 0;
            game.m_localPlayers[i] = &game.m_players[i];
        }
        game.m_gameMode = 0;
        game.m_cheatFlags = 0;
        game.m_gameState = 0;
    }

    void LoadFlight()
    {
        Install(FlightLevel());
        ASSERT_TRUE(LoadMap("levels/flight/flight"));
    }

    zadPlayer& Player(int32 id) { return GameInstance().m_players[id]; }

    // The creation sequence of the game modes, then the player's reset and activation.
    zadPuppet* SpawnShip(int32 id)
    {
        zadPuppet* ship = new zadPuppet();
        ship->MoveToPlayerStart(id);
        ship->AttachToPlayer(id);
        ship->Spawn();
        Player(id).Reset();
        Player(id).m_state = PLAYERSTATE_ACTIVE;
        Player(id).m_bInGame = true;
        return ship;
    }

    // One tic of a local player: the command's hold counters follow the mask, then the player's
    // and the ship's ticks, then the command becomes the previous one.
    // One tic of the player and its ship with this input. wheelOpen: the player's quick-select
    // step leaves a wheel open for the ship's tic (test worlds have no HUD wheels).
    void Tic(zadPlayer& player, uint16 actions, float lookX = 0.0f, float lookY = 0.0f, bool wheelOpen = false)
    {
        zadPlayerCmd& cmd = player.m_cmd;
        cmd.m_wActions = actions;
        for (int32 n = 0; n < NUMINPUTACTIONS; ++n) {
            cmd.m_wHoldTics[n] = (actions & (1u << n)) != 0 ? uint16(cmd.m_wHoldTics[n] + 1) : uint16(0);
        }
        cmd.m_fLookX = lookX;
        cmd.m_fLookY = lookY;
        player.Tick();
        if (wheelOpen) {
            player.m_bQuickSelectOpen = true;
        }
        if (player.m_pActor != nullptr) {
            player.m_pActor->Tick();
        }
        player.m_oldCmd.CopyInput(cmd);
    }
};

} // namespace zadTest
