#include "game/gameCommands.h"

#include "core/cmd.h"
#include "core/cvar.h"
#include "core/interpolants.h"
#include "core/networkState.h"
#include "framework/kstring.h"
#include "game/corvathGame.h"
#include "game/defs/primaryWeaponDef.h"
#include "game/defs/secondaryWeaponDef.h"
#include "game/game.h"
#include "game/gameMode/gameMode.h"
#include "game/gameState/gameState.h"
#include "game/hudWidgets/corvathMultiplayerHudWidgets.h"
#include "game/hudWidgets/hudWidget.h"
#include "game/level/corvathLevel.h"
#include "game/objectList.h"
#include "math/matrix.h"
#include "math/quaternion.h"
#include "platform/platformApp.h"
#include "social/socialManager.h"

#include <clocale>
#include <cmath>
#include <cstdlib>
#include <locale.h>

namespace {

const uint8 kCheatColour[4] = {255, 0, 0, 255};
constexpr float kGoldenPodTics = 59940.0f;

// The player that local slot 0 controls, and its ship.
zadPlayer* FirstLocalPlayer()
{
    return GameInstance().GetLocalPlayer(0);
}

zadPuppet* FirstLocalShip()
{
    zadPlayer* player = FirstLocalPlayer();
    return player != nullptr ? player->GetPuppet() : nullptr;
}

// Toggles a bit of the cheat flags; true when it is now on.
bool ToggleCheatBit(uint32 bit)
{
    uint32& flags = GameInstance().m_cheatFlags;
    flags ^= bit;
    return (flags & bit) != 0;
}

// A whole console argument as a finite number (C locale); false for anything else.
bool ParseFinite(const char* text, float& out)
{
    static const locale_t cLocale = newlocale(LC_NUMERIC_MASK, "C", locale_t(0));
    char* end = nullptr;
    const double value = strtod_l(text, &end, cLocale);
    if (end == text || *end != '\0' || !std::isfinite(value) || std::fabs(value) > 3.4e38) {
        return false;
    }
    out = float(value);
    return true;
}

// Into -pi..pi by a remainder, so that a huge angle costs no more than a small one (stepping by 2 pi
// never moves a float beyond 2^26 or so).
float WrapAngle(float angle)
{
    const float pi = 3.14159265f;
    float wrapped = std::fmod(angle, 2.0f * pi);
    if (wrapped < -pi) {
        wrapped += 2.0f * pi;
    } else if (wrapped > pi) {
        wrapped -= 2.0f * pi;
    }
    return wrapped;
}

bool NetworkSessionRuns()
{
    const int32 net = zad::cNetworkState->GetState();
    return net == NETSTATE_HOSTING || net == NETSTATE_JOINED;
}

// ---- level start ----------------------------------------------------------------------------

void Game_FreezeObjects_f()
{
    zadGameObjectList::SetObjectsFrozen(!zadGameObjectList::AreObjectsFrozen());
}

void Game_NewGame_f()
{
    zadGameInstance& game = GameInstance();
    if (game.m_gameMode == GAMEMODE_SINGLEPLAYER) {
        game.StartSinglePlayerGame();
    }
}

// "map" and "netmap": the checks they share; the map name when the level may change.
const char* MapNameOrNull(const char* usage, const char* caller)
{
    if (Cmd_Argc() != 2 && Cmd_Argc() != 3) {
        zadPlatform::cApp->Print("%s", usage);
        return nullptr;
    }
    if (NetworkSessionRuns()) {
        zadPlatform::cApp->Print("Shutdown the network first before changing map\n");
        return nullptr;
    }
    const char* name = Cmd_Argv(1);
    if (!zadChangeCorvathLevel::IsValidMapName(name)) {
        zadPlatform::cApp->Warning("%s: \"%s\" is not a map name (letters, digits, '_' and '-' only)\n", caller, name);
        return nullptr;
    }
    return name;
}

void StartLevel(const char* name, int32 gameMode, int32 localPlayers, const char* caller)
{
    Cheat_WarnEnabled();
    zadGameInstance& game = GameInstance();
    game.m_gameMode = gameMode;
    g_desiredlocalplayers.SetInt(localPlayers);
    game.SetupLocalPlayers();
    zadChangeCorvathLevel::SetMapName(name, caller);
    game.m_pendingGameState = GS_CHANGELEVEL;
}

// "map" name [difficulty]: a single-player game on the map. The second argument is accepted
// and not used.
void Game_Map_f()
{
    if (const char* name = MapNameOrNull("map <filename> <difficulty (optional)>\n", "map")) {
        StartLevel(name, GAMEMODE_SINGLEPLAYER, 1, "map");
    }
}

// "netmap" name [players]: a game of sv_gamemode with 1-8 local players.
void Game_NetMap_f()
{
    const char* name = MapNameOrNull("netmap <filename> <players (optional)>\n", "netmap");
    if (name == nullptr) {
        return;
    }
    int32 players = Cmd_Argc() == 3 ? int32(std::strtol(Cmd_Argv(2), nullptr, 10)) : 1;
    players = players < 1 ? 1 : (players > 8 ? 8 : players);
    StartLevel(name, sv_gamemode.GetInt(), players, "netmap");
}

// "bugitgo" x y z regionidx yaw pitch roll: the line a bug report writes.
void Game_BugItGo_f()
{
    zadGameInstance& game = GameInstance();
    if (game.m_gameState != GS_LEVEL || game.m_gameMode != GAMEMODE_SINGLEPLAYER) {
        return;
    }
    const char* usage = "bugitgo <x y z regionidx yaw pitch roll>\n";
    if (Cmd_Argc() != 8) {
        zadPlatform::cApp->Print("%s", usage);
        return;
    }
    float values[7];
    for (int32 i = 0; i < 7; ++i) {
        if (!ParseFinite(Cmd_Argv(i + 1), values[i])) {
            zadPlatform::cApp->Print("%s", usage);
            return;
        }
    }
    const zadCorvathLevel* level = zadCorvathGame::GetLevel().Get();
    const float group = values[3];
    if (level == nullptr || group < 0.0f || group >= float(level->GroupCount()) || group != std::floor(group)) {
        zadPlatform::cApp->Print("%s", usage);
        return;
    }
    zadPuppet* ship = FirstLocalShip();
    if (ship == nullptr) {
        return;
    }
    ship->m_origin = zadVec3(values[0], values[1], values[2]);
    // The room that holds the place: the one the report names when it does (a place on a doorway
    // is in both rooms), else the first that does (a report taken right after a doorway may name
    // the room left), else the named one.
    int32 room = int32(group);
    if (!level->PointInGroup(ship->m_origin, uint32(room))) {
        for (uint32 g = 0; g < level->GroupCount(); ++g) {
            if (level->PointInGroup(ship->m_origin, g)) {
                room = int32(g);
                break;
            }
        }
    }
    ship->m_group = room;
    ship->m_yaw = WrapAngle(values[4]);
    ship->m_pitch = WrapAngle(values[5]);
    ship->m_roll = WrapAngle(values[6]);
    // The ship flies by its orientation, from which each tic takes the yaw and pitch again: the
    // angles turn the ship only through it. They are the Euler angles the report reads from the
    // rotation (yaw about Z, pitch about X, roll about the forward Y axis).
    zadMatrix rotation;
    rotation.FromEuler(ship->m_pitch, ship->m_roll, ship->m_yaw);
    ship->m_orientation = rotation.ToQuat();
    ship->m_rotation.FromQuat(ship->m_orientation);
    ship->m_invRotation = ship->m_rotation;
    ship->m_invRotation.Transpose();
    // Put down at rest and linked into the rooms it touches there, with its rescue points starting
    // at the new place: a speed kept from before would carry it off the reported place, and a rescue
    // (when it leaves the rooms) would take it back to where it was before the jump.
    ship->m_velocity = zadVec3(0.0f, 0.0f, 0.0f);
    ship->m_move = zadVec3(0.0f, 0.0f, 0.0f);
    ship->m_thrust = zadVec3(0.0f, 0.0f, 0.0f);
    ship->UpdateBounds();
    ship->LinkToGroups();
    ship->ResetBreadcrumbs();
}

// ---- cheats -----------------------------------------------------------------------------------

void Cheat_Noclip_f()
{
    if (!Cheat_CheckAllowed(CHEAT_NEEDS_LEVEL | CHEAT_NEEDS_SHIP | CHEAT_MARKS)) {
        return;
    }
    zadPuppet* ship = FirstLocalShip();
    if ((ship->m_dwPuppetFlags & PSF_NOCLIP) == 0) {
        ship->m_dwPuppetFlags |= PSF_NOCLIP;
        return;
    }
    ship->m_dwPuppetFlags &= ~uint32(PSF_NOCLIP);
    const zadCorvathLevel* level = zadCorvathGame::GetLevel().Get();
    if (level == nullptr || (ship->m_group >= 0 && level->PointInGroup(ship->m_origin, uint32(ship->m_group)))) {
        return;
    }
    for (uint32 group = 0; group < level->GroupCount(); ++group) {
        if (level->PointInGroup(ship->m_origin, group)) {
            ship->SetGroup(int32(group));
            return;
        }
    }
}

// A cheat that toggles one ship flag with its cheat bit and says so.
void ToggleShipCheat(uint32 bit, uint32 shipFlag, const char* enabled, const char* disabled, const char* key)
{
    if (!Cheat_CheckAllowed(CHEAT_NEEDS_LEVEL | CHEAT_NEEDS_SHIP | CHEAT_MARKS)) {
        return;
    }
    const bool on = ToggleCheatBit(bit);
    zadPlatform::cApp->Print("%s", on ? enabled : disabled);
    if (on && key != nullptr) {
        ShowTopMessageToAll(key, kCheatColour);
    }
    FirstLocalShip()->m_dwPuppetFlags ^= shipFlag;
}

void Cheat_God_f()
{
    ToggleShipCheat(0x2, PSF_INVULNERABLE, "God mode enabled\n", "God mode disabled\n", "$cheat_used_1");
}

void Cheat_Demigod_f()
{
    ToggleShipCheat(0x8, PSF_HULL_KEPT, "Demigod mode enabled\n", "Demigod mode disabled\n", nullptr);
}

void Cheat_Suicide_f()
{
    if (!Cheat_CheckAllowed(CHEAT_NEEDS_LEVEL | CHEAT_NEEDS_SHIP)) {
        return;
    }
    zadPuppet* ship = FirstLocalShip();
    ship->TakeDamage(ship, 100000.0f, ship->m_origin, zadVec3(0.0f, 1.0f, 0.0f), 1.0f);
}

void Cheat_GiveWeapons_f()
{
    if (!Cheat_CheckAllowed(CHEAT_NEEDS_LEVEL | CHEAT_NEEDS_SHIP | CHEAT_MARKS)) {
        return;
    }
    zadPlayer* player = FirstLocalPlayer();
    zadArray<zadStr> names(32);
    zadPrimaryWeaponDefinition::GetWeaponNames(names);
    for (uint32 i = 0; i < names.Length(); ++i) {
        player->GivePrimaryWeapon(names[i].c_str());
    }
    names.Clear();
    zadSecondaryWeaponDefinition::GetWeaponNames(names);
    for (uint32 i = 0; i < names.Length(); ++i) {
        player->GiveSecondaryWeapon(names[i].c_str(), 1);
    }
    zadPlatform::cApp->Print("Got weapons\n");
    ShowTopMessageToAll("$cheat_used_2", kCheatColour);
}

// The cheats that only toggle their bit: checks, bit, the console lines (null: none) and the key
// shown when they switch on.
struct zadToggleCheat {
    uint32 checks;
    uint32 bit;
    const char* enabled;
    const char* disabled;
    const char* key;
};

constexpr uint32 kGate = 0;
constexpr zadToggleCheat kToggleCheats[] = {
    {CHEAT_MARKS, 0x1, "Infinite ammo enabled\n", "Infinite ammo disabled\n", "$cheat_used_3"},   // 0 infiniteammo
    {CHEAT_MARKS, 0x4, "Infinite lives enabled\n", "Infinite lives disabled\n", "$cheat_used_4"}, // 1 infinitelives
    {CHEAT_MARKS, 0x20, nullptr, nullptr, "$cheat_used_6"},                                       // 2 rumtide
    {CHEAT_MARKS, 0x40, nullptr, nullptr, "$cheat_used_7"},                                       // 3 teapotsong
    {CHEAT_MARKS, 0x80, nullptr, nullptr, "$cheat_used_8"},                                       // 4 thebrassknot
    {CHEAT_MARKS, 0x400, nullptr, nullptr, "$cheat_used_11"},                                     // 5 allmap
    {kGate, 0x800, nullptr, nullptr, "$cheat_used_12"},                                           // 6 psychedelicmode
    {kGate, 0x1000, nullptr, nullptr, "$cheat_used_13"},                                          // 7 goremode
    {CHEAT_MARKS, 0x2000, nullptr, nullptr, "$cheat_used_14"},                                    // 8 ultradamage
    {kGate, 0x4000, nullptr, nullptr, "$cheat_used_15"},                                          // 9 wireframe
    {CHEAT_MARKS, 0x8000, nullptr, nullptr, "$cheat_used_16"},                                    // 10 freezeEnemies
    {CHEAT_MARKS, 0x10000, nullptr, nullptr, "$cheat_used_17"},                                   // 11 givestealth
};

// Runs a toggle cheat; true when it switched on.
bool RunToggleCheat(const zadToggleCheat& cheat)
{
    if (!Cheat_CheckAllowed(cheat.checks)) {
        return false;
    }
    const bool on = ToggleCheatBit(cheat.bit);
    const char* line = on ? cheat.enabled : cheat.disabled;
    if (line != nullptr) {
        zadPlatform::cApp->Print("%s", line);
    }
    if (on) {
        ShowTopMessageToAll(cheat.key, kCheatColour);
    }
    return on;
}

template <int32 Row>
void Cheat_Toggle_f()
{
    RunToggleCheat(kToggleCheats[Row]);
}

void Cheat_GouraudMode_f()
{
    if (!Cheat_CheckAllowed(kGate)) {
        return;
    }
    zadCvar* sceneColor = Cvar_Find("r_showSceneColor");
    if (sceneColor == nullptr) {
        return;
    }
    if (ToggleCheatBit(0x10)) {
        sceneColor->SetInt(1);
        ShowTopMessageToAll("$cheat_used_5", kCheatColour);
    } else {
        sceneColor->SetInt(0);
    }
}

void Cheat_CheatModels_f()
{
    zadGameInstance& game = GameInstance();
    if (ToggleCheatBit(0x100)) {
        ShowTopMessageToAll("$cheat_used_9", kCheatColour);
    }
    if (game.m_gameState != GS_LEVEL) {
        return;
    }
    for (zadPlayer& player : game.m_players) {
        if (player.m_bInGame && player.GetPuppet() != nullptr) {
            player.GetPuppet()->LoadSkinModel();
        }
    }
    zad::cInterpolantManager->StorePreviousValues();
}

void Cheat_InfiniteNitro_f()
{
    if (!RunToggleCheat({CHEAT_MARKS, 0x200, nullptr, nullptr, "$cheat_used_10"})) {
        return;
    }
    if (zadPlayer* player = FirstLocalPlayer()) {
        player->AddNitro(100.0f);
    }
}

void Cheat_GiveGoldenPowerPod_f()
{
    if (!Cheat_CheckAllowed(CHEAT_NEEDS_LEVEL | CHEAT_MARKS)) {
        return;
    }
    zadPlayer* player = FirstLocalPlayer();
    if (ToggleCheatBit(0x20000)) {
        ShowTopMessageToAll("$cheat_used_18", kCheatColour);
        if (player != nullptr) {
            player->GiveGoldenPowerPod(kGoldenPodTics);
        }
    } else if (player != nullptr) {
        // Ends at the player's next update.
        player->m_fGoldenPodTime = 1.0f;
    }
}

void Cheat_GiveOrbital_f()
{
    if (Cheat_CheckAllowed(CHEAT_NEEDS_LEVEL | CHEAT_NEEDS_SHIP | CHEAT_MARKS) && FirstLocalPlayer()->AddOrbital()) {
        zadPlatform::cApp->Print("Orbital added\n");
    }
}

void Cheat_GiveNitro_f()
{
    if (!Cheat_CheckAllowed(CHEAT_NEEDS_LEVEL | CHEAT_NEEDS_SHIP | CHEAT_MARKS)) {
        return;
    }
    FirstLocalPlayer()->AddNitro(100.0f);
    zadPlatform::cApp->Print("Nitro added\n");
}

void Cheat_GivePower_f()
{
    if (!Cheat_CheckAllowed(CHEAT_NEEDS_LEVEL | CHEAT_NEEDS_SHIP | CHEAT_MARKS)) {
        return;
    }
    zadPlayer* player = FirstLocalPlayer();
    if (player->m_byPowerLevel < 2) {
        ++player->m_byPowerLevel;
    } else if ((player->GetPuppet()->m_dwShipFlags & SHIPFLAG_GOLDENPOWERPOD) != 0 && player->m_bySavedPowerLevel < 2) {
        ++player->m_bySavedPowerLevel;
    }
    zadPlatform::cApp->Print("Now at powerlevel %i\n", int32(player->m_byPowerLevel));
}

// ---- weapons, scoreboard and menus -------------------------------------------------------------

int32 CommandLocalPlayer()
{
    const int32 set = Cmd_InputSet();
    return set >= 0 && set < MAX_LOCALPLAYERS ? set : 0;
}

// The command's local player while a level runs and its ship exists; else null.
zadPlayer* CommandPlayerWithShip()
{
    zadGameInstance& game = GameInstance();
    if (game.m_gameState != GS_LEVEL) {
        return nullptr;
    }
    const int32 local = CommandLocalPlayer();
    zadPlayer* player = game.IsLocalPlayerActive(local) ? game.GetLocalPlayer(local) : nullptr;
    return player != nullptr && player->GetPuppet() != nullptr ? player : nullptr;
}

// Runs step for the command's local player while a level runs and its ship exists.
template <typename F>
void ForCommandPlayer(const F& step)
{
    if (zadPlayer* player = CommandPlayerWithShip()) {
        step(*player);
    }
}

void Game_NextPrimary_f()
{
    ForCommandPlayer([](zadPlayer& player) { player.NextPrimaryWeapon(false); });
}

void Game_PrevPrimary_f()
{
    ForCommandPlayer([](zadPlayer& player) { player.PrevPrimaryWeapon(); });
}

void Game_NextSecondary_f()
{
    ForCommandPlayer([](zadPlayer& player) { player.NextSecondaryWeapon(false); });
}

void Game_PrevSecondary_f()
{
    ForCommandPlayer([](zadPlayer& player) { player.PrevSecondaryWeapon(); });
}

void Game_Scoreboard_f()
{
    ForCommandPlayer([](zadPlayer& player) {
        const zadSharedPtr<zadHudWidget> widget = player.m_hudScoreboard.Lock();
        auto* board = widget.IsValid() ? dynamic_cast<zadCorvathHudScoreboard*>(widget.Get()) : nullptr;
        if (board != nullptr) {
            board->Toggle();
        }
    });
}

template <uint32 Bit>
void Menu_Command_f()
{
    GameInstance().m_menuCommands[CommandLocalPlayer()] |= Bit;
}

void Menu_Select_f()
{
    const bool alternative = Cmd_Argc() == 2 && std::strtol(Cmd_Argv(1), nullptr, 10) == 1;
    GameInstance().m_menuCommands[CommandLocalPlayer()] |= alternative ? MENUCMD_SELECT_ALT : MENUCMD_SELECT;
}

// ---- the table ----------------------------------------------------------------------------------

constinit zadCmd sGameCommands[kNumGameCommands] = {
    {"freezeobjects", Game_FreezeObjects_f},
    {"newGame", Game_NewGame_f},
    {"map", Game_Map_f},
    {"netmap", Game_NetMap_f},
    {"bugitgo", Game_BugItGo_f},
    {"noclip", Cheat_Noclip_f},
    {"god", Cheat_God_f},
    {"demigod", Cheat_Demigod_f},
    {"suicide", Cheat_Suicide_f},
    {"giveweapons", Cheat_GiveWeapons_f},
    {"infiniteammo", Cheat_Toggle_f<0>},
    {"infinitelives", Cheat_Toggle_f<1>},
    {"gouraudmode", Cheat_GouraudMode_f},
    {"rumtide", Cheat_Toggle_f<2>},
    {"teapotsong", Cheat_Toggle_f<3>},
    {"thebrassknot", Cheat_Toggle_f<4>},
    {"cheatmodels", Cheat_CheatModels_f},
    {"infinitenitro", Cheat_InfiniteNitro_f},
    {"allmap", Cheat_Toggle_f<5>},
    {"psychedelicmode", Cheat_Toggle_f<6>},
    {"goremode", Cheat_Toggle_f<7>},
    {"ultradamage", Cheat_Toggle_f<8>},
    {"wireframe", Cheat_Toggle_f<9>},
    {"freezeEnemies", Cheat_Toggle_f<10>},
    {"givestealth", Cheat_Toggle_f<11>},
    {"givegoldenpowerpod", Cheat_GiveGoldenPowerPod_f},
    {"giveorbital", Cheat_GiveOrbital_f},
    {"givenitro", Cheat_GiveNitro_f},
    {"givepower", Cheat_GivePower_f},
    {"nextprimary", Game_NextPrimary_f},
    {"prevprimary", Game_PrevPrimary_f},
    {"nextsecondary", Game_NextSecondary_f},
    {"prevsecondary", Game_PrevSecondary_f},
    {"scoreboard", Game_Scoreboard_f},
    {"menu_up", Menu_Command_f<MENUCMD_UP>},
    {"menu_right", Menu_Command_f<MENUCMD_RIGHT>},
    {"menu_down", Menu_Command_f<MENUCMD_DOWN>},
    {"menu_left", Menu_Command_f<MENUCMD_LEFT>},
    {"menu_cancel", Menu_Command_f<MENUCMD_CANCEL>},
    {"menu_back", Menu_Command_f<MENUCMD_BACK>},
    {"menu_activate", Menu_Command_f<MENUCMD_ACTIVATE>},
    {"menu_quicksave", Menu_Command_f<MENUCMD_QUICKSAVE>},
    {"menu_quickload", Menu_Command_f<MENUCMD_QUICKLOAD>},
    {"menu_delete", Menu_Command_f<MENUCMD_DELETE>},
    {"menu_select", Menu_Select_f},
};

} // namespace

void GameCommands_Register()
{
    // Once per process: a record is linked into the command list only once. The whole table goes
    // in, in its order.
    static bool registered = false;
    if (registered) {
        return;
    }
    registered = true;
    for (zadCmd& cmd : sGameCommands) {
        Cmd_Register(&cmd, cmd.name, cmd.handler);
    }
}

const char* GameCommands_GetName(int32 index)
{
    return index >= 0 && index < kNumGameCommands ? sGameCommands[index].name : nullptr;
}

bool Cheat_CheckAllowed(uint32 checks)
{
    zadGameInstance& game = GameInstance();
    const zadGameMode* mode = game.GetGameModeObject();
    if (mode == nullptr || (mode->m_flags & GMF_CHEATS) == 0) {
        zadPlatform::cApp->Warning("Cheating has been disabled!\n");
        return false;
    }
    if ((checks & CHEAT_NEEDS_LEVEL) != 0 && game.m_gameState != GS_LEVEL) {
        return false;
    }
    if ((checks & CHEAT_NEEDS_SHIP) != 0 && FirstLocalShip() == nullptr) {
        return false;
    }
    if ((checks & CHEAT_MARKS) != 0) {
        Cheat_WarnEnabled();
        game.m_cheatFlags |= kCheatFlagCheated;
    }
    return true;
}
