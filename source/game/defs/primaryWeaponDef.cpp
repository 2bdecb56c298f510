/*
 * Builds the tables of ammunition pools and weapons from two text files and answers lookups by
 * name, id, slot or default flag. Each weapon is linked to its pool while it is parsed, so the
 * pools have to be in place first. The slot table holds pointers to entries of the weapon table
 * and is filled in the same pass. Save games store a weapon's name, which is looked up again on
 * loading.
 */
#include "game/defs/primaryWeaponDef.h"

#include "core/archive.h"

zadPrimaryWeaponDefinition& zadPrimaryWeaponDefinition::Instance()
{
    static zadPrimaryWeaponDefinition instance;
    return instance;
}

zadPrimaryWeaponInfo* zadPrimaryWeaponDefinition::LookupDefault() const
{
    return Defs_FindFirst(m_weapons, [](const zadPrimaryWeaponInfo& w) { return w.bDefault; });
}

zadPrimaryWeaponInfo* zadPrimaryWeaponDefinition::LookupWeaponID(int32 id) const
{
    if (id < 0) {
        return nullptr;
    }
    return Defs_FindFirst(m_weapons, [id](const zadPrimaryWeaponInfo& w) { return w.weaponID == id; });
}

zadPrimaryWeaponInfo* zadPrimaryWeaponDefinition::LookupSelectSlot(int32 slot) const
{
    // The same narrowing as in ParseWeaponFile, so that key and query agree: 3 stays 3 and 255
    // becomes -1, which finds nothing because negative slots are not registered.
    const auto* node = m_selectSlots.Find(static_cast<int8>(static_cast<uint8>(slot)));
    return node ? node->value : nullptr;
}

void zadPrimaryWeaponDefinition::AppendWeaponNames(zadArray<zadStr>& names) const
{
    Defs_ForEachEntry(m_weapons, [&names](const zadPrimaryWeaponInfo& w) { names.Push(w.name); });
}

void zadPrimaryWeaponDefinition::Read()
{
    {
        // Ammunition comes first because ParseWeaponFile looks pools up by name. The inner scope
        // ends the life of this file object before the weapon file is loaded.
        zadDefFile ammo;
        if (Defs_ReadWholeFile(kAmmoFileName, ammo)) {
            ParseAmmoFile(ammo);
        }
    }
    zadDefFile weapons;
    if (Defs_ReadWholeFile(kWeaponFileName, weapons)) {
        ParseWeaponFile(weapons);
    }
}

void zadPrimaryWeaponDefinition::ParseAmmoFile(const zadDefFile& file)
{
    Defs_ForEachDefinition(file, [this](const zadStr& name, const zadDict& dict) {
        zadPrimaryAmmoInfo& ammo = Defs_FindOrAdd(m_ammoTypes, name);
        ammo.name = name;
        dict.GetInt("max", ammo.max, 1000);
        dict.GetInt("perPod", ammo.perPod, 500);
    });
}

void zadPrimaryWeaponDefinition::ParseWeaponFile(const zadDefFile& file)
{
    Defs_ForEachDefinition(file, [this](const zadStr& name, const zadDict& dict) {
        zadPrimaryWeaponInfo& w = Defs_FindOrAdd(m_weapons, name);
        for (int32 level = 0; level < MAX_POWERLEVEL; ++level) {
            const int32 n = level + 1;
            dict.GetInt(zadStr::Format("fireDelay_level%i", n), w.fireDelay[level]);
            dict.GetInt(zadStr::Format("ammoCount_level%i", n), w.ammoCount[level]);
            dict.GetFloat(zadStr::Format("damage_level%i", n), w.damage[level]);
            dict.GetFloat(zadStr::Format("lookSpeed_level%i", n), w.lookSpeed[level]);
            dict.GetInt(zadStr::Format("fireType_level%i", n), w.fireType[level]);
            dict.GetString(zadStr::Format("particle_1_level%i", n), w.particle_1[level]);
            dict.GetString(zadStr::Format("particle_2_level%i", n), w.particle_2[level]);
            dict.GetFloat(zadStr::Format("chargeFreq_level%i", n), w.chargeFreq[level]);
            dict.GetFloat(zadStr::Format("chargeRate_level%i", n), w.chargeRate[level]);
        }
        // A weapon read a second time without ammoDefinition must not keep the pool of its earlier
        // reading.
        w.ammo = nullptr;
        dict.GetInt("charge_sfx", w.charge_sfx, -1);
        dict.GetFloat("minAIDistance", w.minAIDistance);
        dict.GetFloat("accuracyAngle", w.accuracyAngle);
        // GetInt resets its output when the key is absent; the test lets collisionType keep the
        // value it had.
        if (dict.HasKey("collisionType")) {
            dict.GetInt("collisionType", w.collisionType);
        }
        dict.GetBool("bDefault", w.bDefault);
        dict.GetBool("bLaserBehavior", w.bLaserBehavior);
        dict.GetInt("weaponID", w.weaponID);
        dict.GetFloat("overheatAmount", w.overheatAmount);
        dict.GetFloat("cooldownSpeed", w.cooldownSpeed);
        dict.GetString("bikeCompPrefix", w.bikeCompPrefix);
        dict.GetFloat("MPAmmoConsumptionFactor", w.MPAmmoConsumptionFactor, 1.0f);
        dict.GetFloat("collisionRadius", w.collisionRadius, 1.0f);
        int32 slot = 0;
        // GetInt's result tells whether the key was there, so a missing selectSlot gives -1 and
        // not slot 0. Of the values given, 5 stays 5, 200 becomes -56 and is not registered, and
        // 256 wraps to 0.
        w.selectSlot = dict.GetInt("selectSlot", slot) ? static_cast<int8>(static_cast<uint8>(slot)) : int8(-1);
        dict.GetString("cheatWeapon1", w.cheatWeapon[0]);
        dict.GetString("cheatWeapon2", w.cheatWeapon[1]);
        if (!dict.GetColor("superRorozuzColor", w.superRorozuzColor)) {
            w.superRorozuzColor[0] = w.superRorozuzColor[1] = w.superRorozuzColor[2] = w.superRorozuzColor[3] = 255;
        }
        if (w.selectSlot >= 0) {
            // The first claim stands; a later weapon naming the same slot is still found by name.
            // The slot table stores the address of w, so entries of m_weapons must keep their
            // place as more are added.
            if (!m_selectSlots.Find(w.selectSlot)) {
                m_selectSlots.Add(w.selectSlot, &w);
            }
            if (w.selectSlot > m_highestSelectSlot) {
                m_highestSelectSlot = w.selectSlot;
            }
        }
        zadStr ammoName;
        if (dict.GetString("ammoDefinition", ammoName)) {
            w.ammo = Defs_FindByName(m_ammoTypes, ammoName.c_str());
        }
        w.name = name;
    });
}

void Defs_WritePrimaryWeapon(zadArchive& archive, const zadPrimaryWeaponInfo* weapon)
{
    zadArchive nested;
    nested.Create();
    // No weapon is written as an empty name and not left out, so the reader finds one nested block
    // in either case.
    nested << (weapon ? weapon->name.c_str() : "");
    archive << nested;
}

void Defs_ReadPrimaryWeapon(zadArchive& archive, zadPrimaryWeaponInfo*& weapon)
{
    zadArchive nested;
    archive >> nested;
    zadStr name;
    nested >> name;
    if (!name.IsEmpty()) {
        weapon = zadPrimaryWeaponDefinition::Find(name.c_str());
    }
}
