// Fuzz target: the pilot ship's record of a save game from elsewhere (WriteObject's class name,
// then the ship's blocks 2-31 with its kick springs and model state), read into the game instance
// whose first local player owns it, against a level of three groups built in code, then its
// fix-ups restored as a loaded save's are. A refused record must leave no ship or pending fix-up
// behind; any crash, overrun or leak is a finding.
#include "core/archive.h"
#include "game/corvathGame.h"
#include "game/game.h"
#include "game/gameObjectHelper.h"
#include "game/level/corvathLevel.h"
#include "game/objectList.h"
#include "game/playerPuppet/puppet.h"
#include "game/refCountLookup.h"
#include "game/sfx/corvathSFX.h"
#include "targetSetup.h"

#include <cstdlib>
#include <cstring>

namespace {

// The sound service's harmless defaults: nothing plays.
zadCorvathSFX sShipRecordSFX;

void ShipRecordSetUp()
{
    static const bool sReady = [] {
        // An empty package: the ship's skin model is looked for and not found.
        fuzzSetup::MountTemporaryBase();
        zadCorvathLevel& level = zadCorvathGame::CreateLevel();
        level.m_groups.Init(3);
        for (uint32 g = 0; g < 3; ++g) {
            level.m_groups[g].m_number = int32(g);
        }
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
    if (size > (1u << 20)) {
        return 0;
    }
    void* copy = std::malloc(size + 1);
    if (copy == nullptr) {
        return 0;
    }
    if (size != 0) {
        std::memcpy(copy, data, size);
    }
    zadGameObjectHelperLocal& helper = zadGameObjectHelperLocal::Get();
    zadGameObjectList* previous = helper.SetObjectList(&sShipRecordList);
    {
        zadArchive archive(copy, int32(size));
        zadPuppet* ship = nullptr;
        archive.ReadObject(ship);
        if (ship != nullptr) {
            zadRefCountLookupBase::RestoreAll(helper.GetIdTable());
        }
    }
    zadRefCountLookupBase::DiscardAllPending();
    helper.GetIdTable().Clear();
    sShipRecordList.RemoveAllGameObjects();
    GameInstance().m_players[0].m_pActor.Release();
    helper.SetObjectList(previous);
    std::free(copy);
    return 0;
}
