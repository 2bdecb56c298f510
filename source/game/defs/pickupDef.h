// Pickups: every kind of collectable item (run-time class, model, light, what it gives, the
// messages, voice lines and sounds of taking or refusing it, the game modes it exists in), from
// the "Pickup" blocks of the files under "defs/". The block number is the pickup type that level
// files, enemies, dying players and network messages use.
//
//   Pickup 3 { class zadCorvathPrimaryWeaponPickup model pulse.mx weaponDef Pulse
//              message "$PICKUP_PULSE" lightColor "255 128 0x10" bSpawnLight 1 }
//
// Pickup types are bounded to 0 - kMaxPickupType: every player record keeps one counter per
// type, sized from the highest type, so a block numbered outside that range is refused with its
// file and line. The block table stays with the object; pickup classes read further keys of
// their own from their entry's blocks.
#pragma once

#include "game/defs/definitions.h"

struct zadPickupInfo {
    zadStr model;
    zadStr className; // key "class"
    int32 type = 0;
    bool bSpawnLight = false;
    float lightRadius = 0.0f;
    uint8 lightColor[4] = {0, 0, 0, 255};
    zadStr message;
    zadStr rejectMessage;
    int32 messageSfx = 0;
    int32 triggerSfx = 0;
    int32 rejectSfx = 0;
    int32 generalSfx = 0;
    zadStr messageCompPrefix;
    zadStr rejectCompPrefix;
    bool bSpeech = false;
    bool bShowTextAnyway = false;
    zadStr weaponDef;
    zadStr ammoDef;
    int32 giveAmount = 0;
    bool bFilterBounty = false;
    bool bFilterFlag = false;
    zadStr svCvar;
    int32 spawnIfHave = 0;
    // This type's blocks in the kept block table.
    const zadArray<zadDefBlock>* blocks = nullptr;
};

class zadPickupInfoDefinition {
public:
    static constexpr const char* kBlockName = "Pickup";
    // The highest pickup type a block may have.
    static constexpr int32 kMaxPickupType = 1023;

    static zadPickupInfoDefinition& Instance();

    static zadPickupInfo* FindByType(uint32 type) { return Instance().Lookup(type); }
    // The first entry in table order whose class is exactly className, or null.
    static zadPickupInfo* FindByClass(const zadStr& className);
    // The first weapon pickup in table order one of whose blocks names the weapon (exact).
    static zadPickupInfo* FindPrimaryWeaponPickup(const zadStr& weaponName);
    static zadPickupInfo* FindSecondaryWeaponPickup(const zadStr& weaponName);

    zadPickupInfo* Lookup(uint32 type) const { return Defs_FindByNumber(m_pickups, type); }
    // Every entry in table order.
    template <typename Visit>
    void ForEachPickup(Visit visit) const
    {
        Defs_ForEachEntry(m_pickups, visit);
    }

    // The reader on its own: gathers the blocks, then applies them.
    void Read();
    // Refuses blocks of types out of range, applies the rest and sizes the players' counters.
    void ApplyBlocks();
    zadDefBlockTable& GetBlocks() { return m_blocks; }
    // Forgets every pickup with the blocks it was read from (tests and a definitions reload):
    // an entry points at its blocks, so the two go together.
    void Clear()
    {
        m_pickups.Clear();
        m_blocks.Clear();
        m_dwCounterCount = 0;
    }
    // The number of counters each player record was given by the last reading (0: none).
    uint32 GetCounterCount() const { return m_dwCounterCount; }

private:
    zadPickupInfo* FindWeaponPickup(const char* className, const zadStr& weaponName) const;

    zadDefNumberTable<zadPickupInfo> m_pickups;
    zadDefBlockTable m_blocks;
    uint32 m_dwCounterCount = 0;
};
