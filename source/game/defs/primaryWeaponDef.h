// Primary weapons and their ammunition: the ship's guns, read from "defs/primaryAmmoInfo.txt"
// (ammunition pools) and then "defs/primaryWeaponInfo.txt" (weapons, each linked to its
// ammunition type and registered under its select slot).
//
//   Ammo_Pulse { max 1000 perPod 500 }
//   Pulse { fireDelay_level1 8 ... particle_1_level1 pulse.zpart ammoDefinition Ammo_Pulse
//           selectSlot 0 bDefault 1 superRorozuzColor "255 128 0x10" }
//
// Values per power level (0-2) carry the level plus one in their keys ("fireDelay_level1" is
// power level 0). A select slot is claimed by the first weapon in reading order that names it;
// a slot outside 0-127 (255 reads as -1) makes the weapon not ownable.
//
// A save game refers to a weapon by its name (Defs_WritePrimaryWeapon / Defs_ReadPrimaryWeapon).
#pragma once

#include "game/defs/definitions.h"

class zadArchive;

// Power levels 0 to 2.
inline constexpr int32 MAX_POWERLEVEL = 3;

struct zadPrimaryAmmoInfo {
    zadStr name;
    int32 max = 0;
    int32 perPod = 0;
};

struct zadPrimaryWeaponInfo {
    int32 fireDelay[MAX_POWERLEVEL] = {};
    int32 ammoCount[MAX_POWERLEVEL] = {};
    float damage[MAX_POWERLEVEL] = {};
    float lookSpeed[MAX_POWERLEVEL] = {};
    int32 fireType[MAX_POWERLEVEL] = {};
    zadStr particle_1[MAX_POWERLEVEL];
    zadStr particle_2[MAX_POWERLEVEL];
    float chargeFreq[MAX_POWERLEVEL] = {};
    float chargeRate[MAX_POWERLEVEL] = {};
    zadPrimaryAmmoInfo* ammo = nullptr;
    int32 charge_sfx = 0;
    bool bDefault = false;
    bool bLaserBehavior = false;
    int32 weaponID = 0;
    zadStr bikeCompPrefix;
    float MPAmmoConsumptionFactor = 0.0f;
    float collisionRadius = 0.0f;
    int8 selectSlot = 0;
    zadStr cheatWeapon[2];
    uint8 superRorozuzColor[4] = {};
    float overheatAmount = 0.0f;
    float cooldownSpeed = 0.0f;
    float minAIDistance = 0.0f;
    float accuracyAngle = 0.0f;
    int32 collisionType = 0;
    zadStr name;
};

class zadPrimaryWeaponDefinition {
public:
    static constexpr const char* kAmmoFileName = "defs/primaryAmmoInfo.txt";
    static constexpr const char* kWeaponFileName = "defs/primaryWeaponInfo.txt";

    static zadPrimaryWeaponDefinition& Instance();

    static zadPrimaryWeaponInfo* Find(const char* name) { return Instance().Lookup(name); }
    static zadPrimaryAmmoInfo* FindAmmo(const char* name) { return Defs_FindByName(Instance().m_ammoTypes, name); }
    // The first weapon in table order with bDefault, or null.
    static zadPrimaryWeaponInfo* FindDefault() { return Instance().LookupDefault(); }
    // Null for a negative id; else the first weapon in table order with that weaponID.
    static zadPrimaryWeaponInfo* FindByWeaponID(int32 id) { return Instance().LookupWeaponID(id); }
    // The weapon registered for the slot (its low 8 bits, signed), or null.
    static zadPrimaryWeaponInfo* FindBySelectSlot(int32 slot) { return Instance().LookupSelectSlot(slot); }
    // Appends every weapon's name in table order.
    static void GetWeaponNames(zadArray<zadStr>& names) { Instance().AppendWeaponNames(names); }
    // The highest select slot any weapon has claimed (0 when none).
    static int8 GetHighestSelectSlot() { return Instance().m_highestSelectSlot; }

    zadPrimaryWeaponInfo* Lookup(const char* name) const { return Defs_FindByName(m_weapons, name); }
    zadPrimaryWeaponInfo* LookupDefault() const;
    zadPrimaryWeaponInfo* LookupWeaponID(int32 id) const;
    zadPrimaryWeaponInfo* LookupSelectSlot(int32 slot) const;
    void AppendWeaponNames(zadArray<zadStr>& names) const;

    // The reader: the ammunition file, then the weapon file.
    void Read();
    void ParseAmmoFile(const zadDefFile& file);
    void ParseWeaponFile(const zadDefFile& file);

private:
    zadDefNameTable<zadPrimaryWeaponInfo> m_weapons;
    zadDefNameTable<zadPrimaryAmmoInfo> m_ammoTypes;
    zadHashTable<int8, zadPrimaryWeaponInfo*> m_selectSlots;
    int8 m_highestSelectSlot = 0;
};

// A save game's reference to a primary weapon: a nested archive holding the weapon's name ("" for
// none) as one block of archive.
void Defs_WritePrimaryWeapon(zadArchive& archive, const zadPrimaryWeaponInfo* weapon);
// Reads such a reference: a non-empty name sets weapon to the weapon of that name (null when none
// is defined any more); an empty name leaves weapon as it was.
void Defs_ReadPrimaryWeapon(zadArchive& archive, zadPrimaryWeaponInfo*& weapon);
