// The game's reports to the online platform: kill and roster achievements, the rich-presence
// dictionary of what the local player is doing, and the lobby data a host publishes.
#include "core/cvar.h"
#include "core/networkState.h"
#include "framework/delegate.h"
#include "framework/dict.h"
#include "game/corvathGame.h"
#include "game/corvathProfile.h"
#include "game/defs/mapInfoDef.h"
#include "game/defs/playerSkinDef.h"
#include "game/game.h"
#include "game/level/corvathLevel.h"
#include "game/player/player.h"
#include "social/socialManager.h"

#include <cstring>

namespace {

// Pairs an enemy type number with the platform's name for the achievement its kill unlocks.
struct KillAchievement {
    uint32 type;
    const char* name;
};

// Searched row by row, so the types may have gaps (41 is followed by 55) and need no order; if a
// type were listed twice, the first row would win.
const KillAchievement kKillAchievements[] = {
    {23, "ACH_AVATAR"},    {24, "ACH_FLESHMORPH"}, {25, "ACH_EXO"},       {26, "ACH_BOUNTY_2"},
    {27, "ACH_BOUNTY_1"},  {28, "ACH_BOUNTY_12"},  {29, "ACH_BOUNTY_11"}, {30, "ACH_BOUNTY_8"},
    {31, "ACH_BOUNTY_16"}, {32, "ACH_BOUNTY_15"},  {33, "ACH_BOUNTY_13"}, {34, "ACH_BOUNTY_6"},
    {35, "ACH_BOUNTY_9"},  {36, "ACH_BOUNTY_4"},   {37, "ACH_BOUNTY_10"}, {38, "ACH_BOUNTY_14"},
    {39, "ACH_BOUNTY_7"},  {40, "ACH_BOUNTY_3"},   {41, "ACH_BOUNTY_5"},  {55, "ACH_BOUNTY_17"},
    {102, "ACH_RAMQAN"},   {104, "ACH_MALDROID"},
};

// The last path component ("levels/alpha/alpha" gives "alpha").
zadStr AchievementMapFile(const char* path)
{
    const char* slash = std::strrchr(path, '/');
    return zadStr(slash != nullptr ? slash + 1 : path);
}

} // namespace

// The result points at a string literal of the table, so the caller must not free it; a type
// without a row gives null.
const char* CorvathGame_KillAchievement(uint32 enemyType)
{
    for (const KillAchievement& row : kKillAchievements) {
        if (row.type == enemyType) {
            return row.name;
        }
    }
    return nullptr;
}

void zadCorvathGame::UnlockKillAchievement(uint32 enemyType)
{
    if (const char* name = CorvathGame_KillAchievement(enemyType)) {
        zad::cAchievements->Unlock(name);
    }
}

// Looks for a reason not to unlock: the first counted skin whose profile stat is 0 ends the
// search. Names without a definition and skins with a negative statID do not count and cannot
// block the achievement.
void zadCorvathGame::CheckAllSkinsAchievement()
{
    if (zad::cAchievements->IsUnlocked("ACH_UNLOCKALLCHARS")) {
        return;
    }
    zadArray<zadStr> names;
    zadCorvathPlayerSkinDefinition::GetSkinNames(names);
    for (uint32 i = 0; i < names.Length(); ++i) {
        zadCorvathPlayerSkinInfo* skin = zadCorvathPlayerSkinDefinition::Find(names[i].c_str());
        if (skin == nullptr) {
            continue;
        }
        // Called before any field of the skin is read, here and in UpdatePresence; keep that
        // order.
        skin->ResolveBikeMods();
        if (skin->statID < 0) {
            continue;
        }
        // Each counted skin has its own profile stat: statID 7 is looked up as "stat.skin_7".
        const zadStr key = zadStr("stat.skin_") + skin->statID;
        if (zadGame::cProfile->GetStatInt(key.c_str()) == 0) {
            return;
        }
    }
    zad::cAchievements->Unlock("ACH_UNLOCKALLCHARS");
}

void RaiseSetPresence(zadDelegateTable& table, zadDict& presence)
{
    table.Execute("SetPresence", presence);
}

void RaiseFilterChange(zadDelegateTable& table, bool& nearest)
{
    table.Execute("OnFilterChange", nearest);
}

// Works in two stages: the presence dictionary is built and raised in any state, then a hosting
// game also publishes its lobby values. Without a level, the mode and the map come from the server
// cvars instead of the running game.
void zadCorvathGame::UpdatePresence()
{
    zadGameInstance& game = GameInstance();
    zadCorvathLevel* level = GetLevel().Get();
    const bool loaded = level != nullptr;
    const int32 mode = loaded ? game.m_gameMode : sv_gamemode.GetInt();
    const int32 players = game.NumPlayersInGame();

    // The first local player's record; without a valid id the player fields stay empty.
    const uint8 id = game.m_clientPlayerID[0];
    // The bound check keeps an id that stands for no player from indexing past the player array.
    const zadPlayer* player = id < MAX_PLAYERS ? &game.m_players[id] : nullptr;
    zadStr character;
    if (player != nullptr) {
        zadCorvathPlayerSkinInfo* skin = zadCorvathPlayerSkinDefinition::Find(player->m_skin.c_str());
        if (skin != nullptr) {
            skin->ResolveBikeMods();
            character = skin->prettyName;
        } else {
            // A skin without a definition is shown under its raw name rather than left blank.
            character = player->m_skin;
        }
    }

    zadDict presence;
    presence.Add("token", !loaded ? "mainmenu" : (mode == 0 ? "singleplayer" : "multiplayer"));
    presence.Add("details",
                 !loaded ? "In main menu" : (mode == 0 ? "Playing Single Player" : "Playing Multiplayer"));
    presence.Add("state", !loaded ? "" : (mode == 0 ? "Solo" : "Multiplayer"));
    // Mode 0 reports a party of 1 of 1 whatever the player count; any other mode with 5 players
    // reports 5 of 16.
    presence.Add("partySize", mode == 0 ? "1" : zadStr::FromInt(players).c_str());
    presence.Add("maxPartySize", mode == 0 ? "1" : "16");
    presence.Add("mapName", loaded ? level->m_missionName.c_str() : "");
    presence.Add("mapFile", loaded ? level->m_mapPath.c_str() : "");
    presence.Add("characterName", character.c_str());
    RaiseSetPresence(zadDelegateTable::GetSocial(), presence);

    if (zad::cNetworkState->GetState() != NETSTATE_HOSTING) {
        return;
    }
    const zadStr map = AchievementMapFile(loaded ? level->m_mapPath.c_str() : sv_map.GetString());
    int32 mapIndex = 0;
    // Single-player maps are searched first, so a name found in both lists gets its single-player
    // index. A name found in neither keeps 0.
    if (zadMapInfo* info = zadMapInfoDefinition::FindSPLevel(map.c_str())) {
        mapIndex = int32(info->index);
    } else if (zadMapInfo* mp = zadMapInfoDefinition::FindMPLevel(map.c_str())) {
        mapIndex = int32(mp->index);
    }
    // Asked again before every value, so when hosting or the lobby ends between two writes, the
    // remaining ones are skipped.
    const auto publish = [] {
        return zad::cNetworkState->GetState() == NETSTATE_HOSTING &&
               zad::cLobby->GetState() == zadSocialLobby::STATE_INLOBBY;
    };
    if (publish()) {
        zad::cLobby->setGameStatusInt("zPlayers", players);
    }
    if (publish()) {
        zad::cLobby->setGameStatusInt("zMaxPlayers", 16);
    }
    if (publish()) {
        zad::cLobby->setGameStatus("zMap", map.c_str());
    }
    if (publish()) {
        zad::cLobby->setGameStatusInt("zMapIndex", mapIndex);
    }
    if (publish()) {
        zad::cLobby->setGameStatusInt("zGamemode", mode);
    }
}
