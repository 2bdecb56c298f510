// The game's 45 console commands, registered in one place in this order: "freezeobjects",
// "newGame", "map", "netmap", "bugitgo", the 24 cheats from "noclip" to "givepower", the four
// weapon-cycle commands, "scoreboard" and the eleven "menu_" commands. The game's start-up
// (zadGameInstance::Init) registers them with GameCommands_Register, not a static initialiser:
// this unit lives in a static library, and a program keeps only the units it calls.
//
// The cheats pass the checks of Cheat_CheckAllowed: the game mode must allow cheats (else the
// warning "Cheating has been disabled!"), some need a level or the first local player's ship
// (failing silently), and the marking ones disable the achievements and set the cheated bit of
// the cheat flags. "map" and "netmap" accept only map names of letters, digits, '_' and '-';
// "bugitgo" refuses values that are not finite numbers and a group the level does not have; it
// puts the ship down at rest in the room that holds the place, its rescue points starting there.
#pragma once

#include "framework/types.h"
#include "game/corvathCheats.h"

// Checks of Cheat_CheckAllowed.
enum zadCheatCheck : uint32 {
    CHEAT_NEEDS_LEVEL = 0x1,
    CHEAT_NEEDS_SHIP = 0x2,
    CHEAT_MARKS = 0x4,
};

// The cheat gate, then the level and ship checks, then the marking; true when the cheat may run.
bool Cheat_CheckAllowed(uint32 checks);

// Menu command bits (zadGameInstance::m_menuCommands).
enum zadMenuCommandBits : uint32 {
    MENUCMD_UP = 0x1,
    MENUCMD_RIGHT = 0x2,
    MENUCMD_DOWN = 0x4,
    MENUCMD_LEFT = 0x8,
    MENUCMD_SELECT = 0x10,
    MENUCMD_CANCEL = 0x20,
    MENUCMD_BACK = 0x40,
    MENUCMD_ACTIVATE = 0x80,
    MENUCMD_SELECT_ALT = 0x100,
    MENUCMD_QUICKSAVE = 0x200,
    MENUCMD_QUICKLOAD = 0x400,
    MENUCMD_DELETE = 0x800,
};

// Appends the 45 commands to the command list, in the table's order; once per process (later
// calls do nothing).
void GameCommands_Register();

// The number of game commands and the name of command index (registration order).
constexpr int32 kNumGameCommands = 45;
const char* GameCommands_GetName(int32 index);
