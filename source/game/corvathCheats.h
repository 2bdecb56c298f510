// The entered cheats as the menus read them: 18 flags, one per cheat number, set when the player
// typed a code that unlocks the cheat; the table of codes; and turning the achievement-blocking
// cheats off. The cheat codes, their menus and their storage come with the front end, which
// replaces this unit (corvathCheatsDefault.cpp). Game thread only.
#pragma once

#include "framework/types.h"

// The number of entered-cheat flags (index i is bit i of an entered mask).
constexpr int32 kNumEnteredCheats = 18;
// Bits of m_cheatFlags that block achievements, and the bits that survive Cheat_TurnOff.
constexpr uint32 kCheatAchievementMask = 0x4003a6efu;
constexpr uint32 kCheatKeepMask = 0xbffc5910u;

bool Cheat_IsEntered(int32 index);
// True when the flag was not set before.
bool Cheat_MarkEntered(int32 index);
void Cheat_ClearEnteredMask(uint32 mask);
// The code of the first row whose mask has the bit; null for none.
const char* Cheat_CodeForFlagBit(int32 bit);
// Clears the cheats-used gate and every achievement-blocking bit (m_cheatFlags keeps
// kCheatKeepMask); says so when a cleared bit was set.
void Cheat_TurnOff();
