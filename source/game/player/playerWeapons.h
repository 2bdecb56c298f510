// The player's weapons as the HUD reads them: the current primary and secondary weapon (name and
// ammunition) and the weapon slots a player owns, in weapon-id order.
//
// A primary weapon counts the ammunition of the pool it is linked to (one pool per ammunition
// type, kept by the player); a secondary weapon carries its own count. Firing, selection and the
// pools' upkeep come with the weapons themselves.
#pragma once

#include "framework/kstring.h"
#include "framework/types.h"

struct zadPrimaryWeaponInfo;
struct zadSecondaryWeaponInfo;

class zadCorvathPrimaryWeapon {
public:
    // The definition's name; "" without a definition.
    const zadStr& GetName() const;
    // The linked pool's count; 0 without a pool.
    int32 GetAmmo() const { return m_pAmmoPool != nullptr ? *m_pAmmoPool : 0; }

    zadPrimaryWeaponInfo* m_pDefinition = nullptr;
    int32* m_pAmmoPool = nullptr;
    bool m_bOwned = false;
    float m_fHeat = 0.0f;   // laser heat, 0-100
    float m_fCharge = 0.0f; // charge, 0-100
};

class zadCorvathSecondaryWeapon {
public:
    const zadStr& GetName() const;
    int32 GetAmmo() const { return m_iAmmo; }

    zadSecondaryWeaponInfo* m_pDefinition = nullptr;
    int32 m_iAmmo = 0;
    bool m_bOwned = false;
};
