// The entered cheats until the front end's cheat unit: flags kept in memory only, and the code
// table's codes with the cheat numbers each unlocks.
#include "game/corvathCheats.h"

#include "game/game.h"
#include "platform/platformApp.h"
#include "social/socialManager.h"

namespace {

// Index i is bit i of the masks below; the flags start clear in a new run and do not touch
// cm_password.
bool sCheatsDefaultEntered[kNumEnteredCheats] = {};

struct CheatsDefaultCode {
    const char* code;
    uint32 mask;
};
// No row has mask 0x100, so Cheat_CodeForFlagBit(8) returns null.
const CheatsDefaultCode kCheatsDefaultCodes[17] = {
    {"OAKTRIP", 0x1},      {"HOPSCALE", 0x2},      {"GLASSRIVER", 0x4}, {"RRLLUDUDAB", 0x8},    {"SILVERMAPLE", 0x10},
    {"GINRAFT", 0x20},     {"TEAPOTSONG", 0x40},   {"BRASSKNOT", 0x80}, {"PINGPANG", 0x200},    {"KRBL", 0x400},
    {"PXMRA", 0x800},      {"YUMSOUPCAN", 0x1000}, {"TWOP", 0x2000},    {"BLUESIGNAL", 0x4000}, {"CLOCKBOY", 0x8000},
    {"WEAREOWL", 0x10000}, {"PLAINIRON", 0x20000},
};

} // namespace

// corvathCheats.cpp defines this function and the other four here under the same names, so a
// program can link just one of the two files.
bool Cheat_IsEntered(int32 index)
{
    return index >= 0 && index < kNumEnteredCheats && sCheatsDefaultEntered[index];
}

bool Cheat_MarkEntered(int32 index)
{
    if (index < 0 || index >= kNumEnteredCheats || sCheatsDefaultEntered[index]) {
        return false;
    }
    sCheatsDefaultEntered[index] = true;
    return true;
}

// Bits from 18 up are ignored; mask 0x5 clears flags 0 and 2.
void Cheat_ClearEnteredMask(uint32 mask)
{
    for (int32 i = 0; i < kNumEnteredCheats; ++i) {
        if ((mask & (1u << i)) != 0) {
            sCheatsDefaultEntered[i] = false;
        }
    }
}

const char* Cheat_CodeForFlagBit(int32 bit)
{
    if (bit < 0 || bit >= 32) {
        return nullptr;
    }
    for (const CheatsDefaultCode& row : kCheatsDefaultCodes) {
        if ((row.mask & (1u << bit)) != 0) {
            return row.code;
        }
    }
    return nullptr;
}

void Cheat_TurnOff()
{
    static const uint8 kCheatsDefaultColour[4] = {0, 255, 255, 255};
    zad::cSocial->SetCheatsUsed(false);
    zadGameInstance& game = GameInstance();
    // Taken before the mask is applied, which would make it false. The bits of flags 0x4010 are
    // both in the keep mask, so they survive and no message is printed.
    const bool blocked = (game.m_cheatFlags & ~kCheatKeepMask) != 0;
    game.m_cheatFlags &= kCheatKeepMask;
    if (blocked) {
        zadPlatform::cApp->PrintColor(kCheatsDefaultColour, "Cheats turned off; achievements have been re-enabled.\n");
    }
}
