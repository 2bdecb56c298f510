// Secondary weapons: the ship's missiles and mines, read from "defs/secondaryWeaponInfo.txt",
// each registered under the select slot at which a player owns it.
//
//   Missile { weaponClass 0 fireType 1 fireDelay 30 particle_1 missile.zpart maxAmmo 20
//             bDefault 1 initialAmmo 5 selectSlot 0 bCanBeShot 1 }
//
// weaponClass, fireType, the flag bits and the strings keep their value when their key is
// absent; the other numbers are reset first. A select slot is claimed by the first weapon in
// reading order that names it.
//
// A save game refers to a weapon by its name (Defs_WriteSecondaryWeapon /
// Defs_ReadSecondaryWeapon).
#pragma once

#include "game/defs/definitions.h"

class zadArchive;

// zadSecondaryWeaponInfo::weaponClass
enum zadSecondaryWeaponClass : int32 {
    SECONDARY_CLASS_MISSILE = 0,
    SECONDARY_CLASS_MINE = 1,
};

// Bits of zadSecondaryWeaponInfo::flags.
enum zadSecondaryWeaponFlag : uint16 {
    SECONDARY_CANBESHOT = 1u << 0,
    SECONDARY_CANBETARGETED = 1u << 1,
    SECONDARY_NOINCOMING = 1u << 2,
};

struct zadSecondaryWeaponInfo {
    int32 weaponClass = 0;
    int32 fireType = 0;
    float size = 0.0f;
    int32 fireDelay = 0;
    int32 viewCone = 0;
    int32 maxAmmo = 0;
    int32 ammoConsumption = 0;
    bool bDefault = false;
    bool bTargetingHud = false;
    int32 initialAmmo = 0;
    float shield = 0.0f;
    float damage = 0.0f;
    float lookSpeed = 0.0f;
    float collideRadius = 0.0f;
    uint16 flags = 0;
    zadStr particle_1;
    zadStr particle_2;
    zadStr name;
    int32 weaponID = 0;
    zadStr bikeCompPrefix;
    int8 selectSlot = 0;
    zadStr cheatWeapon[2];
};

class zadSecondaryWeaponDefinition {
public:
    static constexpr const char* kFileName = "defs/secondaryWeaponInfo.txt";

    static zadSecondaryWeaponDefinition& Instance();

    static zadSecondaryWeaponInfo* Find(const char* name) { return Instance().Lookup(name); }
    static zadSecondaryWeaponInfo* FindDefault() { return Instance().LookupDefault(); }
    static zadSecondaryWeaponInfo* FindByWeaponID(int32 id) { return Instance().LookupWeaponID(id); }
    static zadSecondaryWeaponInfo* FindBySelectSlot(int32 slot) { return Instance().LookupSelectSlot(slot); }
    // The highest select slot any weapon has claimed, plus one.
    static uint8 GetSelectSlotCount() { return static_cast<uint8>(Instance().m_highestSelectSlot + 1); }
    static void GetWeaponNames(zadArray<zadStr>& names) { Instance().AppendWeaponNames(names); }

    zadSecondaryWeaponInfo* Lookup(const char* name) const { return Defs_FindByName(m_weapons, name); }
    zadSecondaryWeaponInfo* LookupDefault() const;
    zadSecondaryWeaponInfo* LookupWeaponID(int32 id) const;
    zadSecondaryWeaponInfo* LookupSelectSlot(int32 slot) const;
    void AppendWeaponNames(zadArray<zadStr>& names) const;
    int8 GetHighestSelectSlot() const { return m_highestSelectSlot; }

    void Read();
    void ReadDefinitions(const zadDefFile& file);

private:
    zadDefNameTable<zadSecondaryWeaponInfo> m_weapons;
    zadHashTable<int8, zadSecondaryWeaponInfo*> m_selectSlots;
    int8 m_highestSelectSlot = 0;
};

void Defs_WriteSecondaryWeapon(zadArchive& archive, const zadSecondaryWeaponInfo* weapon);
void Defs_ReadSecondaryWeapon(zadArchive& archive, zadSecondaryWeaponInfo*& weapon);
