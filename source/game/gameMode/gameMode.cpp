#include "game/gameMode/gameMode.h"

#include "framework/assert.h"
#include "game/corvathGame.h"
#include "game/game.h"
#include "game/level/corvathLevel.h"
#include "game/player/player.h"
#include "network/packetBuffer.h"
#include "platform/platformApp.h"

ZAD_IMPLEMENT_ABSTRACT_CLASS(zadGameMode, zadObject)

namespace {

// The seven modes. Each keeps the base class's operations until its own unit is built; the
// single-player mode already puts the pilot's ship at the level's first player start and runs
// the pilot's per-tic update (weapons, quick-select wheels, restart points) in its tic.
class zadGameModeSP : public zadGameMode {
    ZAD_DECLARE_CLASS(zadGameModeSP)
public:
    zadPuppet* SpawnPuppet(int32 playerId) override;
    void SpawnPlayer(int32 playerId, int32 startIndex) override;
    // The first step of the mode's tic: zadPlayer::Tick on the pilot's record (player 0).
    void Tick() override;
};
class zadGameModeFFA : public zadGameMode {
    ZAD_DECLARE_CLASS(zadGameModeFFA)
};
// The level's goal list assigns goals, glows and places flags every tic of the two flag modes.
void GameMode_UpdateGoalTeams()
{
    if (zadCorvathLevel* level = zadCorvathGame::GetLevel().Get()) {
        level->m_goals->UpdateTeams();
    }
}

class zadGameModeFlagChase : public zadGameMode {
    ZAD_DECLARE_CLASS(zadGameModeFlagChase)
public:
    void Tick() override { GameMode_UpdateGoalTeams(); }
};
class zadGameModeBounty : public zadGameMode {
    ZAD_DECLARE_CLASS(zadGameModeBounty)
};
class zadGameModeTeamBounty : public zadGameMode {
    ZAD_DECLARE_CLASS(zadGameModeTeamBounty)
};
class zadGameModeTDM : public zadGameMode {
    ZAD_DECLARE_CLASS(zadGameModeTDM)
};
class zadGameModeCTF : public zadGameMode {
    ZAD_DECLARE_CLASS(zadGameModeCTF)
public:
    void Tick() override { GameMode_UpdateGoalTeams(); }
};

constinit zadNetworkMessages sNetworkMessages;

} // namespace

ZAD_IMPLEMENT_CLASS(zadGameModeSP, zadGameMode)
ZAD_IMPLEMENT_CLASS(zadGameModeFFA, zadGameMode)
ZAD_IMPLEMENT_CLASS(zadGameModeFlagChase, zadGameMode)
ZAD_IMPLEMENT_CLASS(zadGameModeBounty, zadGameMode)
ZAD_IMPLEMENT_CLASS(zadGameModeTeamBounty, zadGameMode)
ZAD_IMPLEMENT_CLASS(zadGameModeTDM, zadGameMode)
ZAD_IMPLEMENT_CLASS(zadGameModeCTF, zadGameMode)

namespace zadGame {
constinit zadNetworkMessages* cNetworkMessages = &sNetworkMessages;
} // namespace zadGame

void zadNetworkMessages::DoCommand(int32 node, zadPacketBuffer& block)
{
    block.Seek(block.Length());
}

zadPuppet* zadGameModeSP::SpawnPuppet(int32 playerId)
{
    zadCorvathLevel* level = zadCorvathGame::GetLevel().Get();
    ZAD_ASSERT_MSG(level != nullptr, "zadCorvathGame::GetLevel().IsValid()");
    if (playerId != 0 || level == nullptr) {
        return nullptr;
    }
    const zadRuntimeClass* cls = zadRuntimeClass::Find("zadPuppet");
    zadPuppet* ship = cls != nullptr ? zadObject::Cast<zadPuppet>(cls->Create()) : nullptr;
    if (ship == nullptr) {
        zadPlatform::cApp->Error("Could not construct an object of class %s", "zadPuppet");
    }
    // At the level's first player start (facing its direction), the ship of player 0.
    ship->MoveToPlayerStart(0);
    ship->AttachToPlayer(0);
    zadGameInstance& game = GameInstance();
    game.m_players[0].InitLocalIdentity(game.GetLocalPlayerNum(&game.m_players[0]));
    ship->Spawn();
    return ship;
}

void zadGameModeSP::Tick()
{
    GameInstance().m_players[0].Tick();
}

void zadGameModeSP::SpawnPlayer(int32 playerId, int32 startIndex)
{
    if (playerId != 0) {
        return;
    }
    zadGameInstance& game = GameInstance();
    game.m_players[0].m_state = PLAYERSTATE_PRESENT;
    game.SetPlayerActiveInGame(0);
}

namespace {
// Built here, in one place, on first use: no unit's static initialiser fills it.
const zadRuntimeClass** ModeTable()
{
    static const zadRuntimeClass* table[GAMEMODE_COUNT] = {
        &zadGameModeSP::StaticClass(),     &zadGameModeFFA::StaticClass(),        &zadGameModeFlagChase::StaticClass(),
        &zadGameModeBounty::StaticClass(), &zadGameModeTeamBounty::StaticClass(), &zadGameModeTDM::StaticClass(),
        &zadGameModeCTF::StaticClass(),
    };
    return table;
}
} // namespace

const zadRuntimeClass* GameMode_GetClass(int32 id)
{
    if (id < 0 || id >= GAMEMODE_COUNT) {
        return nullptr;
    }
    return ModeTable()[id];
}

const zadRuntimeClass* GameMode_ReplaceClass(int32 id, const zadRuntimeClass* cls)
{
    if (id < 0 || id >= GAMEMODE_COUNT) {
        return nullptr;
    }
    const zadRuntimeClass* previous = ModeTable()[id];
    ModeTable()[id] = cls;
    return previous;
}

bool GameMode_IsValidId(int32 id)
{
    return GameMode_GetClass(id) != nullptr;
}
