/*
 * Runs a multiplayer match from a rules table. Tick moves the players, the respawns, the clock and
 * the mode's own step, while kills and bounty time both lead to Score, where points rise and
 * sv_pointlimit is tested. m_bGameOver is the shared stop: once the clock, a limit or EndGame sets
 * it, clock, scoring and goal updates stand still until a reset clears it, though players still
 * tick and respawn. SpawnPlayer and RespawnPlayer both place the ship through PlaceAtStart, which
 * does nothing without one, so SpawnPuppet has to come first.
 */
#include "game/gameMode/gameModeMatch.h"

#include "core/cvar.h"
#include "core/networkState.h"
#include "framework/assert.h"
#include "game/actor.h"
#include "game/corvathGame.h"
#include "game/game.h"
#include "game/gameCommands.h"
#include "game/hudWidgets/hud.h"
#include "game/level/corvathLevel.h"
#include "game/player/player.h"
#include "math/scalarMath.h"
#include "platform/platformApp.h"

namespace {

// An id out of range asserts and then falls back to slot 0, so the reference stays inside
// m_players: with 16 slots, both -1 and 16 give player 0.
zadPlayer& GameModeMatchPlayer(int32 id)
{
    ZAD_ASSERT_MSG(id >= 0 && id < MAX_PLAYERS, "id >= 0 && id < MAX_PLAYERS");
    return GameInstance().m_players[id >= 0 && id < MAX_PLAYERS ? id : 0];
}

// Needs a loaded level and an index from 0 to StartCount() - 1; ChooseSpawnPoint keeps to both.
const zadCorvathPlayerStart& GameModeMatchStart(int32 index)
{
    return zadCorvathGame::GetLevel()->m_playerStarts[uint64(index)];
}

// Whether score has reached sv_pointlimit (0 or less: no limit). Read as a float, so that a
// limit of any size compares without overflow.
bool GameModeMatchReachedLimit(int32 score)
{
    // Both sides are compared as doubles because a float holds whole numbers exactly only up to
    // 16777216; a score of 16777217 would be rounded. With a limit of 20, 19 is below it and 20
    // reaches it.
    const float limit = sv_pointlimit.GetFloat();
    return limit > 0.0f && double(score) >= double(limit);
}

} // namespace

zadGameModeMatch::zadGameModeMatch(const zadMatchRules& rules, float* bountyHoldTime)
    : m_rules(rules), m_pBountyHoldTime(bountyHoldTime)
{
    // m_aPlayerStart is sized by the header's own constant but indexed by ids up to MAX_PLAYERS -
    // 1, so the two must change together.
    static_assert(kPlayerSlots == MAX_PLAYERS, "one remembered start per player id");
    m_flags = GMF_PAUSE_IN_MENU | GMF_CHEATS;
    for (int32& start : m_aPlayerStart) {
        // 0 is a real start, so "none" has to be -1.
        start = -1;
    }
}

bool zadGameModeMatch::IsAuthoritative()
{
    const int32 net = zad::cNetworkState->GetState();
    return net == NETSTATE_NONE || net == NETSTATE_HOSTING;
}

// The player keeps the ship object. Its hull of 0 also makes ChooseSpawnPoint pass over it when
// measuring distances to live ships.
void zadGameModeMatch::TakeOutOfPlay(zadPuppet* ship)
{
    ship->m_shield = 0.0f;
    ship->m_hull = 0.0f;
    ship->m_dwPuppetFlags |= PSF_KILLED | PSF_INVULNERABLE;
    ship->m_actorFlags |= zadActor::kFlagHidden;
}

// No level and a level without starts both give 0, so callers need one test for the two cases.
int32 zadGameModeMatch::StartCount()
{
    const zadCorvathLevel* level = zadCorvathGame::GetLevel().Get();
    return level != nullptr ? int32(level->m_playerStarts.Length()) : 0;
}

void zadGameModeMatch::Init()
{
    // Drops the flags the constructor set. The remembered starts in m_aPlayerStart are left alone.
    m_flags = 0;
    m_name = m_rules.name;
    m_fClock = 0.0f;
    m_fClockSendTime = 0.0f;
    m_bClockRunning = false;
    m_bGameOver = false;
}

// Takes tics, not seconds: 3600 is one minute. It also starts a clock that ResetMatch left stopped
// for want of a time limit.
void zadGameModeMatch::SetClock(float tics)
{
    m_fClock = tics;
    m_bClockRunning = true;
}

// Only raises the flag that IsGameOver reports; clock and scoring stop when they next test it.
void zadGameModeMatch::EndGame(int32 playerId)
{
    m_bGameOver = true;
}

// ---- the match ----------------------------------------------------------------------------------------------

zadPuppet* zadGameModeMatch::SpawnPuppet(int32 playerId)
{
    zadCorvathLevel* level = zadCorvathGame::GetLevel().Get();
    ZAD_ASSERT_MSG(level != nullptr, "zadCorvathGame::GetLevel().IsValid()");
    if (level == nullptr) {
        return nullptr;
    }
    if (level->m_playerStarts.Length() == 0) {
        // Nowhere to put a pilot: the level is not one for multiplayer.
        if (playerId == 0) {
            // Only id 0 warns and leaves for the title screen, so a refused level is reported once
            // and not for each player id.
            zadPlatform::cApp->Warning("%s: level \"%s\" has no player starts; it cannot be played in multiplayer\n",
                                       m_rules.name, level->m_mapName.c_str());
            GameInstance().ReturnToTitle();
        }
        return nullptr;
    }
    // The class is found by name; a missing record and an object of another type both end as null
    // and reach the Error below.
    const zadRuntimeClass* cls = zadRuntimeClass::Find("zadPuppet");
    zadPuppet* ship = cls != nullptr ? zadObject::Cast<zadPuppet>(cls->Create()) : nullptr;
    if (ship == nullptr) {
        zadPlatform::cApp->Error("Could not construct an object of class %s", "zadPuppet");
    }
    // Ids past the level's starts stay unplaced until SpawnPlayer chooses a start.
    ship->MoveToPlayerStart(playerId);
    // By the time Spawn runs, the ship has its place and its player.
    ship->AttachToPlayer(playerId);
    ship->Spawn();
    return ship;
}

void zadGameModeMatch::NewGame()
{
    zadPlatform::cApp->DevPrint("-----%s::NewGame: Initializing a new game-----\n", m_rules.className);
    for (int32 id = 0; id < MAX_PLAYERS; ++id) {
        zadPlayer& player = GameModeMatchPlayer(id);
        player.Reset();
        if (!player.m_bInGame && player.GetPuppet() != nullptr) {
            // Comes after Reset, so that whatever Reset does to the ship, an empty slot ends
            // without shield or hull.
            TakeOutOfPlay(player.GetPuppet());
        }
    }
    m_bGameOver = false;
}

// The clock widget is given the address of m_fClock, so ResetMatch can set the value after the HUD
// is built.
void zadGameModeMatch::SetupHud()
{
    BuildHud();
    ResetMatch();
}

void zadGameModeMatch::ResetMatch()
{
    m_bClockRunning = false;
    m_bGameOver = false;
    m_fClock = 0.0f;
    m_fClockSendTime = 0.0f;
    Cheat_TurnOff();
    for (int32& score : teamScores) {
        score = 0;
        if (IsAuthoritative()) {
            zadGame::cNetworkMessages->SendTeamScores();
        }
    }
    // Seconds to tics in floating point: any limit runs, a long one runs long.
    const float seconds = sv_timelimit.GetFloat();
    // A limit of 300 starts the clock at 300 * 60 = 18000 tics. At 0 or less the clock stays
    // stopped and does not end the match.
    if (seconds > 0.0f) {
        m_bClockRunning = true;
        m_fClock = seconds * 60.0f;
    }
}

void zadGameModeMatch::ResetPlayer(int32 playerId, int32 flags)
{
    zadPlayer& player = GameModeMatchPlayer(playerId);
    player.m_restartPoints.Clear();
    player.ReleasePuppet();
    player.m_state = PLAYERSTATE_PRESENT;
    player.ResetWeapons();
}

// ---- the tic ------------------------------------------------------------------------------------------------

void zadGameModeMatch::Tick()
{
    // Players go first, so a ship that reaches DEATHSTATE_RESPAWN in this step is respawned in the
    // same tic.
    TickPlayers();

    const bool authoritative = IsAuthoritative();
    if (authoritative) {
        for (int32 id = 0; id < MAX_PLAYERS; ++id) {
            zadPlayer& player = GameModeMatchPlayer(id);
            const zadPuppet* ship = player.GetPuppet();
            if (ship != nullptr && ship->m_iDeathState == DEATHSTATE_RESPAWN) {
                // With -1 RespawnPlayer chooses the start itself and sends it to the clients.
                RespawnPlayer(&player, -1);
            }
        }
    }

    // Clients count as well, so their clock runs on between the host's messages. The step stops at
    // zero: 0.4 becomes 0, not -0.6.
    if (m_bClockRunning && !m_bGameOver) {
        if (m_fClock > 0.0f) {
            m_fClock = m_fClock - 1.0f > 0.0f ? m_fClock - 1.0f : 0.0f;
        } else if (m_fClock < 0.0f) {
            m_fClock = m_fClock + 1.0f < 0.0f ? m_fClock + 1.0f : 0.0f;
        }
        if (authoritative) {
            m_fClockSendTime += kTicSeconds;
            if (m_fClockSendTime >= kClockSendSeconds) {
                // A send falls due after about 300 tics. Subtracting the interval, rather than
                // zeroing the sum, carries the remainder over.
                m_fClockSendTime -= kClockSendSeconds;
                zadGame::cNetworkMessages->SendClock(m_fClock);
            }
            // A clock at 1 falls to 0 above and ends the match in this same tic.
            if (m_fClock <= 0.0f) {
                m_bGameOver = true;
            }
        }
    }

    // Runs after the clock, so a match that time has just ended gives no more bounty time and
    // updates no goals.
    switch (m_rules.tic) {
    case MATCHTIC_BOUNTY:
        TickBounty();
        break;
    case MATCHTIC_GOALS:
        if (!m_bGameOver) {
            GameMode_UpdateGoalTeams();
        }
        break;
    default:
        break;
    }
}

void zadGameModeMatch::TickBounty()
{
    if (!IsAuthoritative() || m_bGameOver || m_pBountyHoldTime == nullptr) {
        return;
    }
    zadPlayer* holder = nullptr;
    // Stops at the lowest id that carries the bounty, so at most one pilot earns time in a tic.
    for (int32 id = 0; id < MAX_PLAYERS && holder == nullptr; ++id) {
        zadPlayer& player = GameModeMatchPlayer(id);
        const zadPuppet* ship = player.GetPuppet();
        if (player.m_bInGame && ship != nullptr && (uint32(ship->m_objectFlags) & kShipFlagBounty) != 0) {
            holder = &player;
        }
    }
    // The time is not tied to a pilot: if the bounty changes hands at 7 seconds with no tic in
    // between without a holder, the new one scores after 3 more.
    float& held = *m_pBountyHoldTime;
    if (holder == nullptr) {
        held = 0.0f;
        return;
    }
    held += kTicSeconds;
    if (held < kBountySeconds) {
        return;
    }
    // Keeps what lies over ten seconds, so rounding in the sum of 1/60 steps does not lengthen the
    // next round.
    held -= kBountySeconds;
    Score(*holder, m_rules.limit == MATCHLIMIT_TEAM);
}

// Both callers have already checked that this side is authoritative and the match still running;
// Score tests neither.
void zadGameModeMatch::Score(zadPlayer& scorer, bool teamPoint)
{
    ++scorer.m_nScore;
    zadGame::cNetworkMessages->SendPlayerScore(&scorer);
    const int32 team = scorer.m_nTeam;
    if (teamPoint && GameMode_IsTeam(team)) {
        ++teamScores[team];
        zadGame::cNetworkMessages->SendTeamScores();
    }
    // Tested after the point is added, so with a limit of 20 the twentieth point itself ends the
    // match.
    if (m_rules.limit == MATCHLIMIT_PLAYER && GameModeMatchReachedLimit(scorer.m_nScore)) {
        m_bGameOver = true;
    } else if (m_rules.limit == MATCHLIMIT_TEAM && GameMode_IsTeam(team) &&
               GameModeMatchReachedLimit(teamScores[team])) {
        m_bGameOver = true;
    }
}

void zadGameModeMatch::OnPlayerKilled(zadPlayer* victim, zadCorvathObject* killer)
{
    zadGameInstance& game = GameInstance();
    // The HUD part stands before the authority test, so a client also marks its own local player
    // as dead.
    const int32 localNum = victim != nullptr ? game.GetLocalPlayerNum(victim) : -1;
    if (localNum >= 0 && localNum < MAX_LOCALPLAYERS) {
        Hud_GetLocal().SetPlayerDead(localNum, true);
    }
    if (!IsAuthoritative() || killer == nullptr || m_bGameOver || victim == nullptr) {
        return;
    }
    // Only a ship with an owner can be credited. A kill by anything else, or of oneself, gives no
    // point and takes none away.
    const zadPuppet* shooter = zadObject::Cast<zadPuppet>(killer);
    zadPlayer* scorer = shooter != nullptr ? shooter->m_pOwner : nullptr;
    if (scorer == nullptr || scorer == victim) {
        return;
    }
    // Teams outside 0-3 are no team: two such pilots are not team mates.
    const bool sameTeam = GameMode_IsTeam(scorer->m_nTeam) && scorer->m_nTeam == victim->m_nTeam;
    const zadPuppet* victimShip = victim->GetPuppet();
    // The flag must still be on the victim's ship at this moment; without it the bounty rules do
    // not count the kill.
    const bool bounty = victimShip != nullptr && (uint32(victimShip->m_objectFlags) & kShipFlagBounty) != 0;
    bool counts = false;
    switch (m_rules.kill) {
    case MATCHKILL_ALWAYS:
        counts = true;
        break;
    case MATCHKILL_BOUNTY:
        counts = bounty;
        break;
    case MATCHKILL_BOUNTY_OTHER_TEAM:
        counts = bounty && !sameTeam;
        break;
    case MATCHKILL_OTHER_TEAM:
        counts = !sameTeam;
        break;
    }
    if (counts) {
        Score(*scorer, m_rules.teamScoreOnKill);
    }
}

// ---- spawns -------------------------------------------------------------------------------------------------

int32 zadGameModeMatch::ChooseSpawnPoint(zadPlayer* self)
{
    // Three passes, each less strict than the one before; the last no longer looks at mines, so
    // that some start is found.
    const zadCorvathLevel* level = zadCorvathGame::GetLevel().Get();
    ZAD_ASSERT_MSG(level != nullptr, "upLevel.IsValid()");
    const int32 n = StartCount();
    ZAD_ASSERT_MSG(n > 0, "upLevel->PlayerStarts().Length() > 0");
    if (n <= 0 || self == nullptr) {
        return -1;
    }
    if (n < 2) {
        return zadMath::RandMax(n);
    }
    // A random first index spreads the choice while each start is still tried once: with n = 4 and
    // offset 3 the order is 3, 0, 1, 2.
    const int32 offset = zadMath::RandMax(n);
    for (int32 i = 0; i < n; ++i) {
        const int32 k = (i + offset) % n;
        if (!IsPlayerStartVisibleToOthers(*self, uint32(k)) && !IsMineNearPoint(GameModeMatchStart(k).m_position)) {
            return k;
        }
    }
    for (int32 i = 0; i < n; ++i) {
        const int32 k = (i + offset) % n;
        if (!IsPlayerStartNearOthers(*self, uint32(k)) && !IsMineNearPoint(GameModeMatchStart(k).m_position)) {
            return k;
        }
    }
    // Every start is seen or near: the one whose nearest live ship is farthest; ties to the lowest.
    float best = 0.0f;
    int32 answer = -1;
    zadGameInstance& game = GameInstance();
    for (int32 k = 0; k < n; ++k) {
        const zadVec3& position = GameModeMatchStart(k).m_position;
        // Larger than any real squared distance, so with no other live ship every start ties and
        // start 0 is taken.
        float nearest = 1e30f;
        for (int32 id = 0; id < MAX_PLAYERS; ++id) {
            const zadPuppet* ship = game.m_players[id].GetPuppet();
            if (ship == nullptr || ship == self->GetPuppet() || !(ship->m_hull > 0.0f)) {
                continue;
            }
            const zadVec3 d = ship->m_origin - position;
            // Squared lengths rank the same as lengths (9 < 16 as 3 < 4), so no root is needed.
            const float squared = d.Dot(d);
            nearest = squared < nearest ? squared : nearest;
        }
        if (nearest > best) {
            best = nearest;
            answer = k;
        }
    }
    // If a live ship sits exactly on each start, no distance exceeds 0, answer stays -1 and a
    // random start is used.
    return answer >= 0 ? answer : zadMath::RandMax(n);
}

void zadGameModeMatch::PlaceAtStart(zadPlayer& player, int32 index)
{
    zadPuppet* ship = player.GetPuppet();
    if (ship == nullptr) {
        return;
    }
    ZAD_ASSERT_MSG(index >= 0 && index < StartCount(), "index < m_dwLength");
    ship->MoveToPlayerStart(index);
    // Linked after the move, so that it works from the ship's new place.
    ship->LinkToGroups();
    if (player.m_nId >= 0 && player.m_nId < MAX_PLAYERS) {
        m_aPlayerStart[player.m_nId] = index;
    }
}

int32 zadGameModeMatch::PlayerStartIndex(int32 playerId)
{
    if (playerId < 0 || playerId >= MAX_PLAYERS) {
        return -1;
    }
    // A start of an earlier level that this one does not have counts as none.
    return m_aPlayerStart[playerId] < StartCount() ? m_aPlayerStart[playerId] : -1;
}

void zadGameModeMatch::SpawnPlayer(int32 playerId, int32 startIndex)
{
    zadPlayer& player = GameModeMatchPlayer(playerId);
    if (!player.m_bInGame) {
        if (zadPuppet* ship = player.GetPuppet()) {
            TakeOutOfPlay(ship);
        }
        return;
    }
    if (StartCount() <= 0 || player.GetPuppet() == nullptr) {
        // A level refused for multiplayer (SpawnPuppet said so): nothing to place.
        return;
    }
    player.Reset();
    player.m_state = PLAYERSTATE_PRESENT;
    GameInstance().SetPlayerActiveInGame(playerId);
    const int32 k = ChooseSpawnPoint(&player);
    PlaceAtStart(player, k);
    // Zeroed before SendPlayerScore below, so the others are told 0.
    player.m_nScore = 0;
    if (IsAuthoritative()) {
        // A client chooses a start for its own ship too, from what it knows of the others (on
        // joining: their starts, not where they are), and its ship's position is what counts:
        // it is told the host's choice, as after a death.
        zadGame::cNetworkMessages->SendRespawnPlayer(&player, k);
        zadGame::cNetworkMessages->SendPlayerScore(&player);
    }
}

void zadGameModeMatch::RespawnPlayer(zadPlayer* player, int32 startIndex)
{
    const int32 n = StartCount();
    ZAD_ASSERT_MSG(zadCorvathGame::GetLevel().Get() != nullptr, "upLevel.IsValid()");
    if (player == nullptr || n <= 0) {
        return;
    }
    zadGameInstance& game = GameInstance();
    const int32 localNum = game.GetLocalPlayerNum(player);
    if (localNum >= 0 && localNum < MAX_LOCALPLAYERS) {
        Hud_GetLocal().SetPlayerDead(localNum, false);
    }
    // A start the host names that this side does not have counts as none.
    if (startIndex < 0 || startIndex >= n) {
        // Stored back in startIndex because the message below must name the start really used.
        startIndex = ChooseSpawnPoint(player);
    }
    PlaceAtStart(*player, startIndex);
    player->Reset();
    if (IsAuthoritative()) {
        zadGame::cNetworkMessages->SendRespawnPlayer(player, startIndex);
    }
}
