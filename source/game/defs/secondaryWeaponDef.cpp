/*
 * Reads secondary weapons from one text file into a name-keyed table, with a second table from
 * select slot to weapon for owned weapons. Both are filled in a single pass over the file, and the
 * slot table points into the first one. Definitions read later under a known name update the
 * existing entry, where some fields survive a missing key. Save games store the weapon's name and
 * look it up on loading.
 */
#include "game/defs/secondaryWeaponDef.h"

#include "core/archive.h"

namespace {

// Changes one bit of flags only if the key is present, which GetBool's result tells. With flags 5,
// a key set to 0 for bit 1 gives 5 & ~1 = 4, a key set to 1 for bit 2 then gives 6, and an absent
// key leaves 6.
void ReadFlag(const zadDict& dict, const char* key, uint16 bit, uint16& flags)
{
    bool on = false;
    if (dict.GetBool(key, on)) {
        flags = on ? static_cast<uint16>(flags | bit) : static_cast<uint16>(flags & ~bit);
    }
}

} // namespace

zadSecondaryWeaponDefinition& zadSecondaryWeaponDefinition::Instance()
{
    static zadSecondaryWeaponDefinition instance;
    return instance;
}

zadSecondaryWeaponInfo* zadSecondaryWeaponDefinition::LookupDefault() const
{
    return Defs_FindFirst(m_weapons, [](const zadSecondaryWeaponInfo& w) { return w.bDefault; });
}

zadSecondaryWeaponInfo* zadSecondaryWeaponDefinition::LookupWeaponID(int32 id) const
{
    if (id < 0) {
        return nullptr;
    }
    return Defs_FindFirst(m_weapons, [id](const zadSecondaryWeaponInfo& w) { return w.weaponID == id; });
}

zadSecondaryWeaponInfo* zadSecondaryWeaponDefinition::LookupSelectSlot(int32 slot) const
{
    // Narrowed as in ReadDefinitions to match the stored keys. Only slots 0 to 127 are registered,
    // so a query that narrows to a negative number returns null.
    const auto* node = m_selectSlots.Find(static_cast<int8>(static_cast<uint8>(slot)));
    return node ? node->value : nullptr;
}

void zadSecondaryWeaponDefinition::AppendWeaponNames(zadArray<zadStr>& names) const
{
    Defs_ForEachEntry(m_weapons, [&names](const zadSecondaryWeaponInfo& w) { names.Push(w.name); });
}

void zadSecondaryWeaponDefinition::Read()
{
    zadDefFile file;
    if (Defs_ReadWholeFile(kFileName, file)) {
        ReadDefinitions(file);
    }
}

void zadSecondaryWeaponDefinition::ReadDefinitions(const zadDefFile& file)
{
    Defs_ForEachDefinition(file, [this](const zadStr& name, const zadDict& dict) {
        zadSecondaryWeaponInfo& w = Defs_FindOrAdd(m_weapons, name);
        // Tested first because GetInt would overwrite the old value even without the key; fireType
        // below is treated likewise.
        if (dict.HasKey("weaponClass")) {
            dict.GetInt("weaponClass", w.weaponClass);
        }
        if (dict.HasKey("fireType")) {
            dict.GetInt("fireType", w.fireType);
        }
        dict.GetFloat("size", w.size);
        dict.GetInt("fireDelay", w.fireDelay);
        dict.GetInt("viewCone", w.viewCone);
        dict.GetFloat("shield", w.shield);
        dict.GetFloat("damage", w.damage);
        dict.GetFloat("collideRadius", w.collideRadius);
        dict.GetFloat("lookSpeed", w.lookSpeed);
        ReadFlag(dict, "bCanBeShot", SECONDARY_CANBESHOT, w.flags);
        ReadFlag(dict, "bCanBeTargeted", SECONDARY_CANBETARGETED, w.flags);
        ReadFlag(dict, "bNoIncoming", SECONDARY_NOINCOMING, w.flags);
        dict.GetString("particle_1", w.particle_1);
        dict.GetString("particle_2", w.particle_2);
        dict.GetInt("maxAmmo", w.maxAmmo);
        dict.GetInt("ammoConsumption", w.ammoConsumption);
        dict.GetBool("bDefault", w.bDefault);
        dict.GetBool("bTargetingHud", w.bTargetingHud);
        dict.GetInt("initialAmmo", w.initialAmmo);
        dict.GetInt("weaponID", w.weaponID);
        dict.GetString("bikeCompPrefix", w.bikeCompPrefix);
        int32 slot = 0;
        // An absent key must give -1, since 0 is a valid slot that the weapon would otherwise
        // claim.
        w.selectSlot = dict.GetInt("selectSlot", slot) ? static_cast<int8>(static_cast<uint8>(slot)) : int8(-1);
        dict.GetString("cheatWeapon1", w.cheatWeapon[0]);
        dict.GetString("cheatWeapon2", w.cheatWeapon[1]);
        if (w.selectSlot >= 0) {
            if (!m_selectSlots.Find(w.selectSlot)) {
                // Keeps a pointer to the table entry, not a copy, so a later reading of the same
                // weapon shows through the slot as well.
                m_selectSlots.Add(w.selectSlot, &w);
            }
            // Only ever raised. GetSelectSlotCount returns this plus one, gaps included: with
            // slots 0, 2 and 5 claimed it returns 6.
            if (w.selectSlot > m_highestSelectSlot) {
                m_highestSelectSlot = w.selectSlot;
            }
        }
        w.name = name;
    });
}

void Defs_WriteSecondaryWeapon(zadArchive& archive, const zadSecondaryWeaponInfo* weapon)
{
    zadArchive nested;
    nested.Create();
    nested << (weapon ? weapon->name.c_str() : "");
    archive << nested;
}

void Defs_ReadSecondaryWeapon(zadArchive& archive, zadSecondaryWeaponInfo*& weapon)
{
    zadArchive nested;
    archive >> nested;
    zadStr name;
    nested >> name;
    if (!name.IsEmpty()) {
        weapon = zadSecondaryWeaponDefinition::Find(name.c_str());
    }
}
