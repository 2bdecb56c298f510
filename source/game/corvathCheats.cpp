/*
 * Keeps two separate sets of cheat bits: the entered flags in sEnteredCheats, which record what
 * has been unlocked, and the active bits in the game instance's m_cheatFlags. A typed code goes
 * through kCheatCodeTable to a mask of entered flags, a voice line and a translated message. A
 * switch goes through kCheatCvarTable to its active bit, and a set runs a console command instead
 * of writing that bit. The entered flags travel to and from cm_password as a scrambled number.
 * Cheat_TurnOff clears active bits but leaves the entered flags alone.
 */
#include "game/corvathCheats.h"

#include "core/cmd.h"
#include "core/cvar.h"
#include "framework/kstring.h"
#include "game/defs/playerSkinDef.h"
#include "game/corvathBikerVoice.h"
#include "game/game.h"
#include "game/menu/translation.h"
#include "game/player/player.h"
#include "game/player/playerCmd.h"
#include "platform/platformApp.h"
#include "social/socialManager.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

namespace {

struct zadCheatCvarRow {
    zadCvar* cvar;
    const char* command;
    // A bit of m_cheatFlags, not of an entered mask; the two numberings differ in their low bits.
    uint32 bit;
};

struct zadCheatCodeRow {
    const char* code;
    const char* messageKey;
    uint32 mask;
    int32 voiceLine;
};

constexpr int32 kNoVoiceLine = 9;

// Ordered by entered-flag index, which is not the bit order of kCheatCvarTable: index 0 is
// invincibility, whose active bit is 0x2, while infinite ammo has index 2 and active bit 0x1. From
// index 4 on the two agree.
const char* const kCheatNameKeys[kNumEnteredCheats] = {
    "$cheat_invincibility", "$cheat_allweapons",    "$cheat_infiniteammo", "$cheat_infinitelives",
    "$cheat_gouraud",       "$cheat_rumtide",       "$cheat_teapotsong",   "$cheat_thebrassknot",
    "$cheat_altmodels",     "$cheat_infinitenitro", "$cheat_allmap",       "$cheat_psychedelic",
    "$cheat_gore",          "$cheat_ultradamage",   "$cheat_wireframe",    "$cheat_freezeenemies",
    "$cheat_stealth",       "$cheat_superrorozuz",
};

// The number in a message key is the flag index plus one: PINGPANG has mask 0x200, index 9, and
// key 10. No row has mask 0x100, so index 8 cannot be unlocked by a code and key 9 is absent.
const zadCheatCodeRow kCheatCodeTable[] = {
    {"OAKTRIP", "$cheat_entered_1", 0x1, 0},        {"HOPSCALE", "$cheat_entered_2", 0x2, 3},
    {"GLASSRIVER", "$cheat_entered_3", 0x4, 3},     {"RRLLUDUDAB", "$cheat_entered_4", 0x8, 1},
    {"SILVERMAPLE", "$cheat_entered_5", 0x10, 0},   {"GINRAFT", "$cheat_entered_6", 0x20, 3},
    {"TEAPOTSONG", "$cheat_entered_7", 0x40, 3},    {"BRASSKNOT", "$cheat_entered_8", 0x80, 1},
    {"PINGPANG", "$cheat_entered_10", 0x200, 0},    {"KRBL", "$cheat_entered_11", 0x400, 0},
    {"PXMRA", "$cheat_entered_12", 0x800, 6},       {"YUMSOUPCAN", "$cheat_entered_13", 0x1000, 7},
    {"TWOP", "$cheat_entered_14", 0x2000, 1},       {"BLUESIGNAL", "$cheat_entered_15", 0x4000, 0},
    {"CLOCKBOY", "$cheat_entered_16", 0x8000, 5},   {"WEAREOWL", "$cheat_entered_17", 0x10000, 0},
    {"PLAINIRON", "$cheat_entered_18", 0x20000, 1},
};

bool sEnteredCheats[kNumEnteredCheats] = {};

void CorvathCheats_OnPasswordChanged(zadCvar*)
{
    Cheat_DecodeEntered();
}

} // namespace

// The 17 cheat switches: hidden and virtual, reading and writing m_cheatFlags through the rows.
ZAD_CVAR_DEFINE_VIRTUAL(cvar_invincibility, "cvar_invincibility", Cheat_GetCvar, Cheat_SetCvar);
ZAD_CVAR_DEFINE_VIRTUAL(cvar_infiniteammo, "cvar_infiniteammo", Cheat_GetCvar, Cheat_SetCvar);
ZAD_CVAR_DEFINE_VIRTUAL(cvar_infinitelives, "cvar_infinitelives", Cheat_GetCvar, Cheat_SetCvar);
ZAD_CVAR_DEFINE_VIRTUAL(cvar_gouraud, "cvar_gouraud", Cheat_GetCvar, Cheat_SetCvar);
ZAD_CVAR_DEFINE_VIRTUAL(cvar_rumtide, "cvar_rumtide", Cheat_GetCvar, Cheat_SetCvar);
ZAD_CVAR_DEFINE_VIRTUAL(cvar_teapotsong, "cvar_teapotsong", Cheat_GetCvar, Cheat_SetCvar);
ZAD_CVAR_DEFINE_VIRTUAL(cvar_brassknot, "cvar_brassknot", Cheat_GetCvar, Cheat_SetCvar);
ZAD_CVAR_DEFINE_VIRTUAL(cvar_altmodels, "cvar_altmodels", Cheat_GetCvar, Cheat_SetCvar);
ZAD_CVAR_DEFINE_VIRTUAL(cvar_infinitenitro, "cvar_infinitenitro", Cheat_GetCvar, Cheat_SetCvar);
ZAD_CVAR_DEFINE_VIRTUAL(cvar_allmap, "cvar_allmap", Cheat_GetCvar, Cheat_SetCvar);
ZAD_CVAR_DEFINE_VIRTUAL(cvar_psychedelic, "cvar_psychedelic", Cheat_GetCvar, Cheat_SetCvar);
ZAD_CVAR_DEFINE_VIRTUAL(cvar_gore, "cvar_gore", Cheat_GetCvar, Cheat_SetCvar);
ZAD_CVAR_DEFINE_VIRTUAL(cvar_ultradamage, "cvar_ultradamage", Cheat_GetCvar, Cheat_SetCvar);
ZAD_CVAR_DEFINE_VIRTUAL(cvar_wireframe, "cvar_wireframe", Cheat_GetCvar, Cheat_SetCvar);
ZAD_CVAR_DEFINE_VIRTUAL(cvar_freezeenemies, "cvar_freezeenemies", Cheat_GetCvar, Cheat_SetCvar);
ZAD_CVAR_DEFINE_VIRTUAL(cvar_stealth, "cvar_stealth", Cheat_GetCvar, Cheat_SetCvar);
ZAD_CVAR_DEFINE_VIRTUAL(cvar_superrorozuz, "cvar_superrorozuz", Cheat_GetCvar, Cheat_SetCvar);

// The default is the unsigned decimal text of kCheatScrambleMask (checked by the tests).
ZAD_CVAR_DEFINE_CALLBACK(cm_password, "cm_password", "1513920225", "It's a secret to everybody.",
                         CVF_STRING | CVF_ARCHIVE, CorvathCheats_OnPasswordChanged);

namespace {

// Joins a switch to the command that toggles it and to the bit that tells its state. Bit and
// command must belong together: Cheat_SetCvar compares the bit and then relies on the command to
// flip it.
const zadCheatCvarRow kCheatCvarTable[] = {
    {&cvar_invincibility, "god", 0x2},
    {&cvar_infiniteammo, "infiniteammo", 0x1},
    {&cvar_infinitelives, "infinitelives", 0x4},
    {&cvar_gouraud, "gouraudmode", 0x10},
    {&cvar_rumtide, "rumtide", 0x20},
    {&cvar_teapotsong, "teapotsong", 0x40},
    {&cvar_brassknot, "thebrassknot", 0x80},
    {&cvar_altmodels, "cheatmodels", 0x100},
    {&cvar_infinitenitro, "infinitenitro", 0x200},
    {&cvar_allmap, "allmap", 0x400},
    {&cvar_psychedelic, "psychedelicmode", 0x800},
    {&cvar_gore, "goremode", 0x1000},
    {&cvar_ultradamage, "ultradamage", 0x2000},
    {&cvar_wireframe, "wireframe", 0x4000},
    {&cvar_freezeenemies, "freezeEnemies", 0x8000},
    {&cvar_stealth, "givestealth", 0x10000},
    {&cvar_superrorozuz, "givegoldenpowerpod", 0x20000},
};

// Matches by name without regard to case, so the pointer passed in need not be the one in the
// table. Returns null for a null variable, a null name or a name without a row.
const zadCheatCvarRow* CorvathCheats_FindRow(const zadCvar* cvar)
{
    if (cvar == nullptr || cvar->name == nullptr) {
        return nullptr;
    }
    for (const zadCheatCvarRow& row : kCheatCvarTable) {
        if (strcasecmp(row.cvar->name, cvar->name) == 0) {
            return &row;
        }
    }
    return nullptr;
}

const zadCheatCodeRow* CorvathCheats_FindCode(const char* code)
{
    if (code == nullptr) {
        return nullptr;
    }
    for (const zadCheatCodeRow& row : kCheatCodeTable) {
        if (strcasecmp(row.code, code) == 0) {
            return &row;
        }
    }
    return nullptr;
}

// The byte permutation of the scramble: byte 0 -> 2, 1 -> 0, 2 -> 3, 3 -> 1.
uint32 CorvathCheats_Permute(uint32 m)
{
    const uint32 b0 = m & 0xff, b1 = (m >> 8) & 0xff, b2 = (m >> 16) & 0xff, b3 = m >> 24;
    return (b1 << 0) | (b3 << 8) | (b0 << 16) | (b2 << 24);
}

// Puts the bytes back where CorvathCheats_Permute took them from: 0x00010000 has its set bit in
// byte 2, which returns to byte 0 and gives 0x1.
uint32 CorvathCheats_Unpermute(uint32 p)
{
    const uint32 b1 = p & 0xff, b3 = (p >> 8) & 0xff, b0 = (p >> 16) & 0xff, b2 = p >> 24;
    return b0 | (b1 << 8) | (b2 << 16) | (b3 << 24);
}

} // namespace

const char* Cheat_GetCvar(zadCvar* cvar)
{
    const zadCheatCvarRow* row = CorvathCheats_FindRow(cvar);
    if (row == nullptr) {
        return "";
    }
    return (GameInstance().m_cheatFlags & row->bit) != 0 ? "1" : "0";
}

void Cheat_SetCvar(zadCvar* cvar, const char* value)
{
    const zadCheatCvarRow* row = CorvathCheats_FindRow(cvar);
    if (row == nullptr) {
        return;
    }
    const bool on = (GameInstance().m_cheatFlags & row->bit) != 0;
    // Only a leading '0' means off, so null, an empty text and "false" ask for on, while "0.5"
    // asks for off.
    const bool wanted = value == nullptr || value[0] != '0';
    // The command toggles, so running it when the bit already has the wanted state would switch
    // the cheat the wrong way.
    if (on != wanted) {
        Cmd_Execute(row->command);
    }
}

bool Cheat_EnterCode(const char* code, zadStr* message)
{
    const zadCheatCodeRow* row = CorvathCheats_FindCode(code);
    if (row == nullptr) {
        return false;
    }
    // The result is ignored: typing a code again still succeeds and gives the voice line and
    // message once more.
    Cheat_MarkEnteredMask(row->mask);
    if (row->voiceLine != kNoVoiceLine) {
        // The pilot's voice of the local skin says the line.
        if (const zadCorvathPlayerSkinInfo* skin =
                zadCorvathPlayerSkinDefinition::FindResolved(g_playerSkin.GetString())) {
            PlayBikerVoiceLine(skin->voicePrefix.c_str(), row->voiceLine);
        }
    }
    if (message != nullptr) {
        *message = zadTranslation::Translate(row->messageKey);
    }
    return true;
}

bool Cheat_IsEntered(int32 index)
{
    return index >= 0 && index < kNumEnteredCheats && sEnteredCheats[index];
}

bool Cheat_MarkEntered(int32 index)
{
    if (index < 0 || index >= kNumEnteredCheats || sEnteredCheats[index]) {
        return false;
    }
    sEnteredCheats[index] = true;
    return true;
}

// With flag 1 already set, mask 0x6 sets flag 2 and returns true; the same call again returns
// false. Bits from 18 up are ignored.
bool Cheat_MarkEnteredMask(uint32 mask)
{
    bool any = false;
    for (int32 i = 0; i < kNumEnteredCheats; ++i) {
        if ((mask & (1u << i)) != 0 && Cheat_MarkEntered(i)) {
            any = true;
        }
    }
    return any;
}

void Cheat_ClearEnteredMask(uint32 mask)
{
    for (int32 i = 0; i < kNumEnteredCheats; ++i) {
        if ((mask & (1u << i)) != 0) {
            sEnteredCheats[i] = false;
        }
    }
}

uint32 Cheat_EnteredMask()
{
    uint32 mask = 0;
    for (int32 i = 0; i < kNumEnteredCheats; ++i) {
        if (sEnteredCheats[i]) {
            mask |= 1u << i;
        }
    }
    return mask;
}

uint32 Cheat_FlagsForCode(const char* code)
{
    const zadCheatCodeRow* row = CorvathCheats_FindCode(code);
    return row != nullptr ? row->mask : 0;
}

const char* Cheat_CodeForFlagBit(int32 bit)
{
    if (bit < 0 || bit > 31) {
        return nullptr;
    }
    for (const zadCheatCodeRow& row : kCheatCodeTable) {
        if ((row.mask & (1u << bit)) != 0) {
            return row.code;
        }
    }
    return nullptr;
}

int32 Cheat_MaxCodeLength()
{
    // Worked out on the first call and kept, as the table is constant. The longest code,
    // SILVERMAPLE, gives 11, without the terminating zero a buffer would also need.
    static const int32 length = [] {
        size_t longest = 0;
        for (const zadCheatCodeRow& row : kCheatCodeTable) {
            longest = std::max(longest, std::strlen(row.code));
        }
        return int32(longest);
    }();
    return length;
}

const char* Cheat_NameKey(int32 index)
{
    return index >= 0 && index < kNumEnteredCheats ? kCheatNameKeys[index] : nullptr;
}

void Cheat_StatusText(zadStr* out, int32 index, int32 state)
{
    // Leaves the text untouched for an index outside 0-17, so the caller's old text remains.
    if (out == nullptr || Cheat_NameKey(index) == nullptr) {
        return;
    }
    const zadStr name = zadTranslation::Translate(kCheatNameKeys[index]);
    if (state == 0 || state == 1) {
        const zadStr status = zadTranslation::Translate(state == 1 ? "$LT_ToggleStatusOn" : "$LT_ToggleStatusOff");
        *out = name;
        *out += " ";
        *out += status;
        *out += "\n";
    } else {
        *out = name;
    }
}

void Cheat_WarnEnabled()
{
    if (!zad::cSocial->CheatsUsed()) {
        zadPlatform::cApp->Warning("Cheats have been enabled. All achievements will be disabled.\n");
        zad::cSocial->SetCheatsUsed(true);
    }
}

void Cheat_TurnOff()
{
    static const uint8 kCheatOffColour[4] = {0, 255, 255, 255};
    zadGameInstance& game = GameInstance();
    // Must be read before the mask is applied, or the message would never appear. Flags 0x12
    // (invincibility and gouraud) have bit 0x2 outside the keep mask, so cleared is true and 0x10
    // remains.
    const bool cleared = (game.m_cheatFlags & ~kCheatKeepMask) != 0;
    game.m_cheatFlags &= kCheatKeepMask;
    zad::cSocial->SetCheatsUsed(false);
    if (cleared) {
        zadPlatform::cApp->PrintColor(kCheatOffColour, "Cheats turned off; achievements have been re-enabled.\n");
    }
}

// Moves the bytes first and then applies the exclusive-or; the inverse must go the other way
// round. Entered mask 0x1 becomes 0x00010000 and then 0x5a3d96e1, which is 1513985761.
uint32 Cheat_ScrambleMask(uint32 mask)
{
    return CorvathCheats_Permute(mask) ^ kCheatScrambleMask;
}

uint32 Cheat_UnscrambleValue(uint32 value)
{
    return CorvathCheats_Unpermute(value ^ kCheatScrambleMask);
}

void Cheat_EncodeEntered()
{
    const uint32 value = Cheat_ScrambleMask(Cheat_EnteredMask());
    char text[16];
    std::snprintf(text, sizeof(text), "%i", int32(value));
    // If the set raises the change callback, Cheat_DecodeEntered rebuilds the same flags, since
    // the two scramble functions undo one another.
    cm_password.Set(text);
}

void Cheat_DecodeEntered()
{
    // strtoul wraps a leading minus sign around, which undoes the signed text of the encoding;
    // text that is not a number reads as 0.
    const char* text = cm_password.GetString();
    const uint32 value = text != nullptr ? uint32(std::strtoul(text, nullptr, 10)) : 0u;
    // The password replaces the flags and does not add to them, so those set since the last
    // Cheat_EncodeEntered are lost unless the new number holds them.
    std::memset(sEnteredCheats, 0, sizeof(sEnteredCheats));
    const uint32 mask = Cheat_UnscrambleValue(value);
    for (int32 i = 0; i < kNumEnteredCheats; ++i) {
        if ((mask & (1u << i)) != 0) {
            sEnteredCheats[i] = true;
        }
    }
}
