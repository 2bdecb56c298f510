/*
 * Runs the single-player game: lives, gold, heat, a countdown, a defended object and an enemy
 * count, stepped by Tick. Overheating, running out of time or losing the defended object sets
 * m_nLives to 0 and kills the ship; once its death state is DEATHSTATE_RESPAWN, Tick calls
 * LoseLife, which finds no life left and sets m_bGameOver, unless the infinite-lives cheat is on.
 * RespawnAtRestartPoint comes right after LoseLife and does nothing when the game is over. From
 * then on Tick only ticks the pilot and waits to go to the title screen.
 */
#include "game/gameMode/gameModeSP.h"

#include "core/archive.h"
#include "core/cvar.h"
#include "framework/assert.h"
#include "framework/dict.h"
#include "game/actor.h"
#include "game/bgObject/bgObject.h"
#include "game/corvathGame.h"
#include "game/corvathProfile.h"
#include "game/enemy/corvathEnemy.h"
#include "game/game.h"
#include "game/gameObjectHelper.h"
#include "game/gameMode/levelStats.h"
#include "game/gameState/gameState.h"
#include "game/hudWidgets/hud.h"
#include "game/level/corvathLevel.h"
#include "game/menu/menuManager.h"
#include "game/player/player.h"
#include "game/sfx/corvathSFX.h"
#include "platform/platformApp.h"
#include "platform/timer.h"
#include "social/socialManager.h"

#include <cmath>
#include <cstdio>

namespace {
// Registers the mode records in their fixed order before this unit's own record.
[[maybe_unused]] const bool sGameModeSPOrdered = GameMode_RegisterClasses();

// The infinite-lives cheat bit of the game instance's cheat flags.
constexpr uint32 kGameModeSPInfiniteLives = 0x4;

// Divides as double, so fractions of a second survive: 1500000 gives 1.5.
double GameModeSPTimerSeconds()
{
    return double(Timer_Microseconds()) / 1000000.0;
}
} // namespace

ZAD_IMPLEMENT_CLASS(zadGameModeSP, zadGameMode)

double zadGameModeSP::s_levelStartTime = 0.0;
// SpawnPlayer reads the time through this pointer, so another clock can be put in without changing
// it.
double (*zadGameModeSP::s_pfnNow)() = &GameModeSPTimerSeconds;

zadGameModeSP::zadGameModeSP()
{
    m_flags = GMF_PAUSE_IN_MENU | GMF_CHEATS;
    m_fGameOverTime = 0.0f;
}

zadPlayer& zadGameModeSP::Pilot()
{
    zadGameInstance& game = GameInstance();
    const int32 id = game.m_clientPlayerID[0];
    ZAD_ASSERT_MSG(id >= 0 && id < MAX_PLAYERS,
                   "m_clientPlayerID[localnum] >= 0 && m_clientPlayerID[localnum] < MAX_PLAYERS");
    return game.m_players[id < MAX_PLAYERS ? id : 0];
}

// Callers pass both "$" names and text already translated, as LoseLife does for its different
// messages.
void zadGameModeSP::TellPilot(const char* text)
{
    static const uint8 kGameModeSPGreen[4] = {0, 255, 0, 255};
    Pilot().ShowTopMessage(text, kGameModeSPGreen, kMessageTics);
}

// Never passes the target: 99.5 toward 100 with step 1 gives 100. The step must not be negative,
// or the value would move away.
float zadGameModeSP::MoveToward(float value, float target, float step)
{
    if (value < target) {
        return value + step < target ? value + step : target;
    }
    if (value > target) {
        return value - step > target ? value - step : target;
    }
    return value;
}

// Lives and gold are not touched here; NewGame takes them from the profile.
void zadGameModeSP::Init()
{
    m_flags = GMF_PAUSE_IN_MENU | GMF_CHEATS;
    m_name = "Singleplayer";
    m_fClock = 0.0f;
    m_bClockRunning = false;
    m_bEnemyCount = false;
    m_nEnemies = 0;
    m_fGameOverTime = 0.0f;
    m_bDiedInLevel = false;
    m_fHeat = 0.0f;
    m_fHeatShown = 0.0f;
}

void zadGameModeSP::NewGame()
{
    zadPlatform::cApp->DevPrint("-----zadGameModeSP::NewGame: Initializing a new game-----\n");
    Pilot().Reset();
    // A damaged profile could hold a negative count: it never starts a game over.
    const int32 lives = zadGame::cProfile->GetStatInt(zadCorvathProfile::kStatLives);
    const int32 gold = zadGame::cProfile->GetStatInt(zadCorvathProfile::kStatGold);
    // Starting with 0 lives is allowed: the pilot still flies, and the first death ends the game.
    m_nLives = lives > 0 ? lives : 0;
    m_nGold = gold > 0 ? gold : 0;
    m_bGameOver = false;
    m_bDiedInLevel = false;
    m_fHeat = 0.0f;
    m_fHeatShown = 0.0f;
}

zadPuppet* zadGameModeSP::SpawnPuppet(int32 playerId)
{
    zadCorvathLevel* level = zadCorvathGame::GetLevel().Get();
    ZAD_ASSERT_MSG(level != nullptr, "zadCorvathGame::GetLevel().IsValid()");
    // Only player 0 gets a ship in this mode; other ids get null without an error.
    if (playerId != 0 || level == nullptr) {
        return nullptr;
    }
    const zadRuntimeClass* cls = zadRuntimeClass::Find("zadPuppet");
    zadPuppet* ship = cls != nullptr ? zadObject::Cast<zadPuppet>(cls->Create()) : nullptr;
    if (ship == nullptr) {
        zadPlatform::cApp->Error("Could not construct an object of class %s", "zadPuppet");
    }
    ship->MoveToPlayerStart(0);
    ship->AttachToPlayer(0);
    zadGameInstance& game = GameInstance();
    game.m_players[0].InitLocalIdentity(game.GetLocalPlayerNum(&game.m_players[0]));
    ship->Spawn();
    return ship;
}

void zadGameModeSP::EndGame(int32 playerId)
{
    GameInstance().ReturnToTitle();
}

// Only the HUD changes here. The life is taken later, when Tick sees DEATHSTATE_RESPAWN.
void zadGameModeSP::OnPlayerKilled(zadPlayer* victim, zadCorvathObject* killer)
{
    const int32 localNum = victim != nullptr ? GameInstance().GetLocalPlayerNum(victim) : -1;
    if (localNum >= 0 && localNum < MAX_LOCALPLAYERS) {
        Hud_GetLocal().SetPlayerDead(localNum, true);
    }
}

void zadGameModeSP::SpawnPlayer(int32 playerId, int32 startIndex)
{
    if (playerId != 0) {
        return;
    }
    zadGameInstance& game = GameInstance();
    zadPlayer& pilot = game.m_players[0];
    pilot.m_state = PLAYERSTATE_PRESENT;
    game.SetPlayerActiveInGame(0);
    pilot.m_restartPoints.Reset();
    pilot.m_restartPoints.MoveShipToCurrent(pilot);
    s_levelStartTime = s_pfnNow();
}

void zadGameModeSP::ResetPlayer(int32 playerId, int32 flags)
{
    if (playerId != 0) {
        return;
    }
    zadPlayer& pilot = GameInstance().m_players[0];
    pilot.m_restartPoints.Clear();
    pilot.ReleasePuppet();
}

void zadGameModeSP::UpdateRestartPoint(int32 playerId)
{
    ZAD_ASSERT_MSG(playerId >= 0 && playerId < MAX_PLAYERS, "id >= 0 && id < MAX_PLAYERS");
    if (playerId < 0 || playerId >= MAX_PLAYERS) {
        return;
    }
    zadPlayer& player = GameInstance().m_players[playerId];
    zadPuppet* ship = player.GetPuppet();
    // A killed ship must not activate a restart point, even if it is still moving through one.
    if (ship == nullptr || (ship->m_dwPuppetFlags & PSF_KILLED) != 0 || !ship->m_bAlive) {
        return;
    }
    player.m_restartPoints.CheckActivation(player, ship->m_origin, ship->m_group);
}

// Reports that the level is finished. A lost game is kept in m_bGameOver and does not show here.
bool zadGameModeSP::IsGameOver()
{
    const zadCorvathLevel* level = zadCorvathGame::GetLevel().Get();
    // The level's end trigger variable, or the completed flag a played demo sets at its end.
    return level != nullptr && (level->m_triggerSystem.IsLevelEnd() || level->m_levelCompleted != 0);
}

void zadGameModeSP::SetClock(float tics)
{
    m_fClock = tics;
    m_bClockRunning = true;
}

// ---- the tic ------------------------------------------------------------------------------------------------

void zadGameModeSP::Tick()
{
    zadGameInstance& game = GameInstance();
    zadPlayer& pilot = Pilot();
    pilot.Tick();

    // Each tic adds 1/60 until kGameOverSeconds is reached; the rest of the tic is skipped, so no
    // clock or heat can kill again.
    if (m_bGameOver) {
        m_fGameOverTime = MoveToward(m_fGameOverTime, kGameOverSeconds, 1.0f / 60.0f);
        if (m_fGameOverTime < kGameOverSeconds) {
            return;
        }
        game.m_pendingGameState = GS_TITLE;
        // Loaded before the test, so the count that is raised is the profile's and not m_nLives,
        // which is 0 by now.
        zadGame::cProfile->Load();
        if (zadGame::cProfile->GetStatInt(zadCorvathProfile::kStatLives) < zadCorvathProfile::kNewProfileLives) {
            zadGame::cProfile->SetStatInt(zadCorvathProfile::kStatLives, zadCorvathProfile::kNewProfileLives);
        }
        return;
    }

    zadCorvathLevel* level = zadCorvathGame::GetLevel().Get();
    zadPuppet* ship = pilot.GetPuppet();
    if (ship != nullptr) {
        if (ship->m_iDeathState == DEATHSTATE_RESPAWN) {
            // The order matters: LoseLife may set m_bGameOver, and RespawnAtRestartPoint returns
            // early on it.
            LoseLife();
            RespawnAtRestartPoint();
        } else if (ship->m_iDeathState == DEATHSTATE_FLYING && level != nullptr &&
                   level->m_triggerSystem.m_pDecreaseTemperature != nullptr) {
            // Heat changes only while flying in a level that has the temperature variable; each
            // tic it either falls or rises.
            if (level->m_triggerSystem.ConsumeDecreaseTemperature()) {
                m_fHeat = MoveToward(m_fHeat, 0.0f, kHeatFall);
            } else {
                m_fHeat = MoveToward(m_fHeat, 100.0f, kHeatRise);
            }
            // The shown heat follows m_fHeat by at most kHeatShownStep a tic, and it alone decides
            // the death below.
            m_fHeatShown = MoveToward(m_fHeatShown, m_fHeat, kHeatShownStep);
            if (m_fHeatShown >= 100.0f) {
                // Both go back to 0, so the same overheating does not kill twice.
                m_fHeat = 0.0f;
                m_fHeatShown = 0.0f;
                // With no lives left, the LoseLife that follows this death ends the game instead
                // of allowing a respawn.
                m_nLives = 0;
                TellPilot("$IF_YOU_CANT_TAKE_THE_HEAT");
                TellPilot("$GET_OUT_OF_THE_KITCHEN");
                ship->Kill(nullptr);
            }
        }
    }

    if (m_bClockRunning) {
        m_fClock = MoveToward(m_fClock, 0.0f, 1.0f);
        // Written with "not", so a clock that is no number also counts as run out. Stopping the
        // clock makes this happen once.
        if (!(m_fClock > 0.0f)) {
            m_bClockRunning = false;
            m_nLives = 0;
            TellPilot("$OUT_OF_TIME");
            if (ship != nullptr) {
                ship->Kill(nullptr);
            }
        }
    }

    if (level != nullptr) {
        zadCorvathObject* defended = zadObject::Cast<zadCorvathObject>(level->m_defendObjective.Get());
        // Shield and hull must both be used up: a shield of 0 with a hull of 5 still stands.
        if (defended != nullptr && (!defended->m_bAlive || (defended->m_shield <= 0.0f && defended->m_hull <= 0.0f))) {
            m_nLives = 0;
            // Its own message: the defended object was lost, the time did not run out.
            TellPilot("$DEFEND_OBJECT_LOST");
            if (ship != nullptr) {
                ship->Kill(nullptr);
            }
            // Its model blows apart where it stood, and the object is gone from view.
            if (zadCorvathBGObject* object = zadObject::Cast<zadCorvathBGObject>(defended)) {
                object->m_componentedObject.Explode();
            }
            defended->m_actorFlags |= zadActor::kFlagHidden;
            // Dropping the reference keeps the message, the kill and the explosion from coming
            // again next tic.
            level->m_defendObjective.Release();
        }
    }

    if (m_bEnemyCount) {
        // Only a fall from some enemies to none ends the level, so one that starts with none is
        // not ended at once.
        const int32 before = m_nEnemies;
        m_nEnemies = 0;
        zadLinkList<zadGameObject>& head = *zadGameObjectHelperLocal::Get().GetObjectList();
        // The list is a ring with head as its marker, so the walk is over when it comes back to
        // head.
        for (zadLinkList<zadGameObject>* node = head.Next(); node != &head; node = node->Next()) {
            zadGameObject* object = node->Owner();
            if (object != nullptr && object->IsA(&zadActor::StaticClass()) &&
                object->IsA(&zadCorvathEnemy::StaticClass())) {
                ++m_nEnemies;
            }
        }
        if (m_nEnemies == 0 && before != 0 && level != nullptr && level->m_triggerSystem.m_pLevelEnd != nullptr) {
            level->m_triggerSystem.m_pLevelEnd->m_iValue = 1;
        }
    } else if (level != nullptr && level->m_triggerSystem.m_pNmeCount != nullptr &&
               level->m_triggerSystem.m_pNmeCount->m_iValue != 0) {
        ShowEnemyCounter();
    }
}

void zadGameModeSP::LoseLife()
{
    // Set before the cheat test, so a death counts as one even with infinite lives.
    m_bDiedInLevel = true;
    if ((GameInstance().m_cheatFlags & kGameModeSPInfiniteLives) != 0) {
        return;
    }
    zadPlayer& pilot = Pilot();
    // m_nLives counts the lives in reserve: starting from 2, the first death leaves 1, the second
    // leaves 0, and the third ends the game.
    if (m_nLives <= 0) {
        m_nLives = 0;
        m_bGameOver = true;
        if (zadPuppet* ship = pilot.GetPuppet()) {
            pilot.m_voice.PlayForPuppet(ship, kVoiceLastDeath);
            // Takes the ship out of DEATHSTATE_RESPAWN, so it no longer waits for a respawn.
            ship->m_iDeathState = DEATHSTATE_GAMEOVER;
        }
        return;
    }
    --m_nLives;
    if (m_nLives == 0) {
        TellPilot("$LAST_LIFE");
        return;
    }
    if (m_nLives == 1) {
        TellPilot("$ONE_LIFE_LEFT");
        return;
    }
    zadDict args;
    char number[16];
    // Sixteen bytes hold any int32: the longest needs 11 characters and the closing zero.
    std::snprintf(number, sizeof(number), "%d", m_nLives);
    args.Set("$lives$", number);
    zadStr text;
    zadGame::cTranslation->TranslateWithDict(text, "$LIVES_LEFT", args);
    TellPilot(text.c_str());
}

void zadGameModeSP::RespawnAtRestartPoint()
{
    if (m_bGameOver) {
        return;
    }
    Hud_GetLocal().SetPlayerDead(0, false);
    zadPlayer& pilot = Pilot();
    zadPuppet* ship = pilot.GetPuppet();
    if (ship == nullptr) {
        return;
    }
    // Settled before GetCurrent is asked, since the choice between restart point and level start
    // depends on it.
    pilot.m_restartPoints.ResolvePending();
    if (pilot.m_restartPoints.GetCurrent() != nullptr) {
        pilot.m_restartPoints.MoveShipToCurrent(pilot);
    } else {
        const zadCorvathLevel* level = zadCorvathGame::GetLevel().Get();
        ZAD_ASSERT_MSG(level != nullptr, "upLevel.IsValid()");
        ZAD_ASSERT_MSG(level == nullptr || level->m_playerStarts.Length() > 0, "upLevel->PlayerStarts().Length() > 0");
        ship->MoveToPlayerStart(0);
        ship->LinkToGroups();
    }
    pilot.m_voice.PlayForPuppet(ship, kVoiceRespawn);
    pilot.Reset();
}

// silent holds back only the message; the sound plays either way.
void zadGameModeSP::AddExtraLife(bool silent)
{
    ++m_nLives;
    zadGame::cSFX->PlaySound(kExtraLifeSound, 1.0f, nullptr, nullptr, 0, -1.0f);
    if (!silent) {
        TellPilot("$YOUVE_EARNED_EXTRA_LIFE");
    }
}

void zadGameModeSP::AddGoldBar()
{
    zad::cAchievements->SetStat(0, "gold", 1, true);
    ++m_nGold;
    ++LevelStats().m_nGoldFound;
    // Bars 10, 20, 30 and so on give a life, and its message takes the place of the bar count. The
    // count itself is not reduced.
    if (m_nGold % 10 == 0) {
        AddExtraLife(false);
        return;
    }
    if (m_nGold == 1) {
        TellPilot("$YOU_HAVE_ONE_GOLD_BAR");
        return;
    }
    zadDict args;
    char number[16];
    std::snprintf(number, sizeof(number), "%d", m_nGold);
    args.Set("$bars$", number);
    zadStr text;
    zadGame::cTranslation->TranslateWithDict(text, "$YOU_HAVE_GOLD_BARS", args);
    TellPilot(text.c_str());
}

// Raises only the level's statistic; unlike gold, a crystal brings no message and no life.
void zadGameModeSP::AddCrystal()
{
    ++LevelStats().m_nCrystalsFound;
}
