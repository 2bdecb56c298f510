// Cheats beyond the cheat commands: one hidden virtual console variable per cheat ("cvar_god" style
// switches for menus and configuration lines), the cheat codes a player types in a menu to unlock
// ("enter") cheats, the entered flags stored scrambled in the archived "cm_password", and the rule
// that an achievement-blocking cheat disables achievements until cheats are turned off.
//
// The active cheats are bits of zadGameInstance::m_cheatFlags, toggled by the cheat commands
// (gameCommands.cpp); a cheat variable only runs its command when its value differs from the bit.
// Game thread only.
#pragma once

#include "framework/kstring.h"
#include "framework/types.h"

struct zadCvar;

// The number of entered-cheat flags (index i is bit i of an entered mask).
constexpr int32 kNumEnteredCheats = 18;
// Bits of m_cheatFlags that block achievements, and the bits that survive Cheat_TurnOff.
constexpr uint32 kCheatAchievementMask = 0x4003a6efu;
constexpr uint32 kCheatKeepMask = 0xbffc5910u;
// The fixed value cm_password's number is exclusive-ored with; its unsigned decimal text is the
// default of cm_password and decodes to no entered cheat.
constexpr uint32 kCheatScrambleMask = 0x5a3c96e1u;

// The cheat variables' callbacks: "1"/"0" from the row's bit ("" for a name without a row); a set
// whose wish ("on" unless the text starts with '0') differs from the bit runs the row's command.
const char* Cheat_GetCvar(zadCvar* cvar);
void Cheat_SetCvar(zadCvar* cvar, const char* value);

// A code typed in a menu (any letter case): marks its cheats entered, plays its voice line through
// the local pilot's voice and, when message is given, stores the translation of its message key.
// False (and nothing changed) for an unknown code.
bool Cheat_EnterCode(const char* code, zadStr* message = nullptr);
// The menus' name for Cheat_EnterCode.
inline bool Cheat_CheckCode(const char* code, zadStr* message = nullptr)
{
    return Cheat_EnterCode(code, message);
}
bool Cheat_IsEntered(int32 index);
// True when the flag was not set before.
bool Cheat_MarkEntered(int32 index);
// True when any flag of bits 0-17 was newly set.
bool Cheat_MarkEnteredMask(uint32 mask);
void Cheat_ClearEnteredMask(uint32 mask);
// The entered flags as a mask (bit i = flag i).
uint32 Cheat_EnteredMask();
// The mask of the code's row (any letter case), 0 for none.
uint32 Cheat_FlagsForCode(const char* code);
// The code of the first row whose mask has the bit; null for none.
const char* Cheat_CodeForFlagBit(int32 bit);
int32 Cheat_MaxCodeLength();
// The name key of entered flag index ("$cheat_invincibility" ...); null outside 0-17.
const char* Cheat_NameKey(int32 index);
// state 0/1: "<name> <off/on>\n"; any other state: the translated name alone.
void Cheat_StatusText(zadStr* out, int32 index, int32 state);

// Once until Cheat_TurnOff: warns that achievements are disabled and sets the cheats-used gate.
void Cheat_WarnEnabled();
// Clears the gate and every achievement-blocking bit (m_cheatFlags keeps kCheatKeepMask); says so
// when a cleared bit was set.
void Cheat_TurnOff();

// cm_password <-> the entered flags. Encode runs before the configuration is written; decode is
// cm_password's change callback.
void Cheat_EncodeEntered();
void Cheat_DecodeEntered();
// The scramble in both directions (exposed for tests).
uint32 Cheat_ScrambleMask(uint32 mask);
uint32 Cheat_UnscrambleValue(uint32 value);

extern zadCvar cm_password;
