// Fuzz target: the pilot ship's record of a save game from elsewhere (WriteObject's class name,
// then the ship's blocks 2-31 with its kick springs and model state), read into the game instance
// whose first local player owns it, against a level of three groups built in code, then its
// fix-ups restored as a loaded save's are. A refused record must leave no ship or pending fix-up
// behind; any crash, overrun or leak is a finding.
#include "game/game.h"
#include "game/playerPuppet/puppet.h"
#include "game/sfx/corvathSFX.h"
#include "saveRecordTarget.h"
#include "targetSetup.h"

namespace {

// The sound service's harmless defaults: nothing plays.
zadCorvathSFX sShipRecordSFX;

void ShipRecordSetUp()
{
    static const bool sReady = [] {
        // An empty package: the ship's skin model is looked for and not found.
        fuzzSetup::MountTemporaryBase();
        fuzzRecord::Level();
        zadGameInstance& game = GameInstance();
        for (int32 i = 0; i < MAX_LOCALPLAYERS; ++i) {
            game.m_clientPlayerID[i] = uint8(i);
            game.m_localPlayerActive[i] = i == 0;
            game.m_localPlayers[i] = &game.m_players[i];
        }
        return true;
    }();
    (void)sReady;
}

zadGameObjectListHost sShipRecordHost;
zadGameObjectList sShipRecordList{&sShipRecordHost};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzSetup::QuietParsing();
    zadGame::cSFX = &sShipRecordSFX;
    ShipRecordSetUp();
    fuzzRecord::ReadObject<zadPuppet>(data, size, sShipRecordList,
                                      [] { GameInstance().m_players[0].m_pActor.Release(); });
    return 0;
}
