/*
 * Fills the pickup table from the kept blocks and sizes the players' counters from the highest
 * type found. ApplyBlocks first removes blocks with unusable numbers, then fills the entries, then
 * reports the counter count through the definition hooks. Each entry points at its blocks in the
 * kept table, so that table must not be cleared on its own while entries are in use. The weapon
 * searches go through those pointers to look at single blocks, not at the merged entry.
 */
#include "game/defs/pickupDef.h"

#include "platform/platformApp.h"

namespace {

// Runs once per block on the same entry, so a later block overwrites what an earlier one gave.
void ReadBlock(zadPickupInfo& p, const zadDict& dict)
{
    dict.GetString("model", p.model);
    dict.GetString("class", p.className);
    dict.GetBool("bSpawnLight", p.bSpawnLight);
    dict.GetFloat("lightRadius", p.lightRadius);
    dict.GetColor("lightColor", p.lightColor);
    dict.GetString("message", p.message);
    dict.GetString("rejectMessage", p.rejectMessage);
    // Without their keys the four sounds become -1, and further down bSpeech becomes true and
    // giveAmount 1; the struct itself starts them at 0 and false.
    dict.GetInt("messageSfx", p.messageSfx, -1);
    dict.GetInt("triggerSfx", p.triggerSfx, -1);
    dict.GetInt("rejectSfx", p.rejectSfx, -1);
    dict.GetInt("generalSfx", p.generalSfx, -1);
    dict.GetString("messageCompPrefix", p.messageCompPrefix);
    dict.GetString("rejectCompPrefix", p.rejectCompPrefix);
    dict.GetBool("bSpeech", p.bSpeech, true);
    dict.GetBool("bShowTextAnyway", p.bShowTextAnyway);
    dict.GetString("weaponDef", p.weaponDef);
    dict.GetString("ammoDef", p.ammoDef);
    dict.GetInt("giveAmount", p.giveAmount, 1);
    dict.GetBool("bFilterBounty", p.bFilterBounty);
    dict.GetBool("bFilterFlag", p.bFilterFlag);
    dict.GetString("svCvar", p.svCvar);
    dict.GetInt("spawnIfHave", p.spawnIfHave, -1);
}

} // namespace

zadPickupInfoDefinition& zadPickupInfoDefinition::Instance()
{
    static zadPickupInfoDefinition instance;
    return instance;
}

zadPickupInfo* zadPickupInfoDefinition::FindByClass(const zadStr& className)
{
    zadPickupInfo* found = nullptr;
    Instance().ForEachPickup([&](zadPickupInfo& p) {
        // The visitor can't stop the walk, so testing found keeps the first match from being
        // replaced by a later one.
        if (!found && !p.className.Differs(className)) {
            found = &p;
        }
    });
    return found;
}

zadPickupInfo* zadPickupInfoDefinition::FindPrimaryWeaponPickup(const zadStr& weaponName)
{
    return Instance().FindWeaponPickup("zadCorvathPrimaryWeaponPickup", weaponName);
}

zadPickupInfo* zadPickupInfoDefinition::FindSecondaryWeaponPickup(const zadStr& weaponName)
{
    return Instance().FindWeaponPickup("zadCorvathSecondaryWeaponPickup", weaponName);
}

zadPickupInfo* zadPickupInfoDefinition::FindWeaponPickup(const char* className, const zadStr& weaponName) const
{
    zadPickupInfo* found = nullptr;
    ForEachPickup([&](zadPickupInfo& p) {
        // The check of blocks must stay ahead of the loop, which dereferences it.
        if (found || p.className.Differs(className) || !p.blocks) {
            return;
        }
        for (uint32 i = 0; i < p.blocks->Length(); ++i) {
            zadStr weapon;
            // The block's own key is read, not p.weaponDef: a type whose two blocks name Pulse and
            // then Fusion is found under both names, though the merged field holds Fusion.
            if ((*p.blocks)[i].m_dictionary->GetString("weaponDef", weapon) && !weapon.Differs(weaponName)) {
                found = &p;
                return;
            }
        }
    });
    return found;
}

void zadPickupInfoDefinition::Read()
{
    Defs_LoadBlocks(m_blocks, kBlockName);
    ApplyBlocks();
}

void zadPickupInfoDefinition::ApplyBlocks()
{
    // Types out of range are refused before anything is sized from them.
    zadArray<int32> refused;
    Defs_ForEachNumber(m_blocks, [&](int32 number, const zadArray<zadDefBlock>& blocks) {
        if (number >= 0 && number <= kMaxPickupType) {
            return;
        }
        // Only noted here, because removing the number now would change the table during its own
        // walk.
        refused.Push(number);
        for (uint32 i = 0; i < blocks.Length(); ++i) {
            const char* file = blocks[i].m_fileName.c_str();
            zadPlatform::cApp->Warning(
                "zadPickupInfoDefinition::ApplyBlocks: %s, line %i: Pickup %i is outside the pickup types 0 to %i; "
                "the block is ignored\n",
                file, Defs_FindBlockLine(file, kBlockName, number), number, kMaxPickupType);
        }
    });
    // Once removed, these blocks reach neither the pass below nor callers of GetBlocks.
    for (uint32 i = 0; i < refused.Length(); ++i) {
        m_blocks.Remove(refused[i]);
    }

    bool any = false;
    uint32 highest = 0;
    Defs_ForEachNumber(m_blocks, [&](int32 number, const zadArray<zadDefBlock>& blocks) {
        zadPickupInfo& p = Defs_FindOrAdd(m_pickups, number);
        // Stores the address of the table's own array, which is why the removals had to be
        // finished before this pass.
        p.blocks = &blocks;
        p.type = number;
        any = true;
        // The first pass left no negative numbers, so the cast keeps the value.
        if (static_cast<uint32>(number) > highest) {
            highest = static_cast<uint32>(number);
        }
        for (uint32 i = 0; i < blocks.Length(); ++i) {
            ReadBlock(p, *blocks[i].m_dictionary);
        }
    });
    // Types 0, 3 and 7 give a highest of 7 and 8 counters, indexed 0 to 7; the range check caps
    // the count at 1024. The any flag tells a lone type 0, which needs one counter, from no blocks
    // at all, where the previous count stands and the hook is not called.
    if (any) {
        m_dwCounterCount = highest + 1;
        zad::cDefinitionHooks->ResizePickupCounts(m_dwCounterCount);
    }
}
