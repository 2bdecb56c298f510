/*
 * Connects mode ids to the class records from which modes are created, through one table that is
 * filled on first use and can be changed afterwards. Lookup, replacement and the validity test all
 * go through that table, so a replaced class is seen by every later lookup. The unit also holds
 * the goal-team update and the HUD tick for a paused game.
 */
#include "game/gameMode/gameMode.h"

#include "game/corvathGame.h"
#include "game/game.h"
#include "game/gameMode/gameModeBounty.h"
#include "game/gameMode/gameModeCTF.h"
#include "game/gameMode/gameModeDM.h"
#include "game/gameMode/gameModeFlagChase.h"
#include "game/gameMode/gameModeSP.h"
#include "game/gameMode/gameModeTeamBounty.h"
#include "game/gameMode/gameModeTeamDM.h"
#include "game/hudWidgets/hud.h"
#include "game/level/corvathLevel.h"
#include "network/packetBuffer.h"

ZAD_IMPLEMENT_ABSTRACT_CLASS(zadGameMode, zadObject)

int32 teamScores[4] = {};

void GameMode_UpdateGoalTeams()
{
    // Does nothing without a level or when the level has no goal list.
    zadCorvathLevel* level = zadCorvathGame::GetLevel().Get();
    if (level != nullptr && level->m_goals.Get() != nullptr) {
        level->m_goals->UpdateTeams();
    }
}

bool GameMode_RegisterClasses()
{
    // Each record is made on first use: asking for them in this order gives their type ids.
    zadGameMode::StaticClass();
    zadGameModeBounty::StaticClass();
    zadGameModeCTF::StaticClass();
    zadGameModeDM::StaticClass();
    zadGameModeFlagChase::StaticClass();
    zadGameModeSP::StaticClass();
    zadGameModeTeamBounty::StaticClass();
    zadGameModeTeamDM::StaticClass();
    return true;
}

void zadGameMode::TickHud()
{
    if (GameInstance().m_bPaused) {
        zadGame::cHud->Tick();
    }
}

namespace {
// Built here, in one place, on first use: no unit's static initialiser fills it.
const zadRuntimeClass** ModeTable()
{
    // The entries must stand in the order of zadGameModeId, since the id is the index: id 2 gives
    // flag chase. This differs from the registration order above.
    static const zadRuntimeClass* table[GAMEMODE_COUNT] = {
        &zadGameModeSP::StaticClass(),     &zadGameModeDM::StaticClass(),         &zadGameModeFlagChase::StaticClass(),
        &zadGameModeBounty::StaticClass(), &zadGameModeTeamBounty::StaticClass(), &zadGameModeTeamDM::StaticClass(),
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
    // Stored unchecked: a null cls empties the slot, and GameMode_IsValidId then returns false for
    // that id although it is in range.
    ModeTable()[id] = cls;
    return previous;
}

bool GameMode_IsValidId(int32 id)
{
    return GameMode_GetClass(id) != nullptr;
}
