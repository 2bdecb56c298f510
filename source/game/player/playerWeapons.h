// The player's weapons: one slot per primary and per secondary weapon the definitions know (held
// by value in the player record, indexed by the definition's select slot) and up to 8 orbitals
// circling the ship.
//
// A slot knows its definition, whether the player owns it (an unowned slot does nothing), its
// refire countdown and, for primaries, laser heat, a charge and the ammunition pool it shares
// with the other primaries of its ammunition type (kept by the player). The player's Tick ticks
// every slot and calls Fire on the current weapons while the fire actions are held. A shot spawns
// the definition's effects at the ship through the particle manager (the projectiles are
// particles), uses ammunition, heats the laser, charges and releases charge shots, and switches
// to another weapon when the current one runs dry.
//
// All timers count game tics: the refire countdown drops by kRefireStep per tic, so a fire delay
// of 12 allows a shot every 11 tics. Power levels 0 to 2 read the definitions' "_level1" to
// "_level3" values. Cheat bits: 0x1 infinite ammunition, 0x20 primary variants, 0x40 secondary
// variants. Game thread only.
#pragma once

#include "framework/kstring.h"
#include "framework/types.h"
#include "game/gameObject.h"
#include "math/vector.h"

class zadPlayer;
class zadParticle;
class zadPuppet;
struct zadPrimaryWeaponInfo;
struct zadSecondaryWeaponInfo;

class zadCorvathWeaponBase {
public:
    // Refire countdown per tic (the float nearest 71/60).
    static constexpr float kRefireStep = 1.1833333f;
    // Spawn flags of primary and orbital shots, and of secondary shots.
    static constexpr uint32 kPrimaryShotFlags = 0xA0;
    static constexpr uint32 kSecondaryShotFlags = 0x120;

    zadCorvathWeaponBase() = default;
    zadCorvathWeaponBase(const zadCorvathWeaponBase&) = default;
    zadCorvathWeaponBase& operator=(const zadCorvathWeaponBase&) = default;
    virtual ~zadCorvathWeaponBase() = default;

    // One tic of the slot.
    virtual void Tick() = 0;
    // One firing attempt.
    virtual void Fire() = 0;
    // The definition's name; "" without a definition.
    virtual const zadStr& GetName() const = 0;
    // Ammunition left.
    virtual int32 GetAmmo() const = 0;

    float m_fRefire = 0.0f;  // may fire at 0 or below
    uint8 m_byFireFlags = 0; // effects of the last shot: bit 0 the first, bit 1 the second
    zadPlayer* m_pOwner = nullptr;
    int32 m_nKind = 0; // 0 primary or orbital, 1 secondary
    bool m_bOwned = false;
};

class zadCorvathPrimaryWeapon : public zadCorvathWeaponBase {
public:
    zadCorvathPrimaryWeapon() = default;
    // A slot of definition for owner, its variants looked up by name.
    zadCorvathPrimaryWeapon(zadPrimaryWeaponInfo* definition, zadPlayer* owner);

    void Tick() override;
    void Fire() override;
    // This class's Tick of each of count slots in turn (the slot arrays hold exactly this class).
    static void TickAll(zadCorvathPrimaryWeapon* slots, uint32 count);
    const zadStr& GetName() const override;
    // The linked pool's count; 0 without a pool.
    int32 GetAmmo() const override { return m_pAmmoPool != nullptr ? *m_pAmmoPool : 0; }

    // The definition in effect this tic: a variant only while cheat 0x20 is set (else the
    // variant number drops back to 0).
    const zadPrimaryWeaponInfo* ActiveDefinition();
    void CycleVariant() { m_nVariant = (m_nVariant + 1) % 3; }
    // Heat of one effect fired at powerLevel; overheats at 100 with the owner's top message.
    void AddHeat(int32 powerLevel);
    float GetHeat() const { return m_fHeat; }
    zadPrimaryWeaponInfo* WeaponInfo() const { return m_pDefinition; }

    zadPrimaryWeaponInfo* m_pDefinition = nullptr;
    zadPrimaryWeaponInfo* m_pVariants[2] = {nullptr, nullptr};
    zadVec3 m_vOffset;      // added to the ship's origin at the spawn point (an orbital's position)
    float m_fCharge = 0.0f; // 0-100
    float m_fHeat = 0.0f;   // 0-100 and beyond
    bool m_bOverheated = false;
    int32 m_nVariant = 0; // 0 the definition, 1 and 2 its variants
    int32* m_pAmmoPool = nullptr;

protected:
    // The heat and refire part of Tick.
    void TickHeatAndRefire(const zadPrimaryWeaponInfo& definition);
};

class zadCorvathSecondaryWeapon : public zadCorvathWeaponBase {
public:
    zadCorvathSecondaryWeapon() = default;
    zadCorvathSecondaryWeapon(zadSecondaryWeaponInfo* definition, zadPlayer* owner);

    void Tick() override;
    void Fire() override;
    // This class's Tick of each of count slots in turn.
    static void TickAll(zadCorvathSecondaryWeapon* slots, uint32 count);
    const zadStr& GetName() const override;
    int32 GetAmmo() const override { return m_iAmmo; }

    // The definition in effect this tic (variants only while cheat 0x40 is set).
    const zadSecondaryWeaponInfo* ActiveDefinition();
    void CycleVariant() { m_nVariant = (m_nVariant + 1) % 3; }
    zadSecondaryWeaponInfo* WeaponInfo() const { return m_pDefinition; }

    zadSecondaryWeaponInfo* m_pDefinition = nullptr;
    zadSecondaryWeaponInfo* m_pVariants[2] = {nullptr, nullptr};
    int32 m_iAmmo = 0; // shots left
    int32 m_nVariant = 0;
};

// An orbital: a primary of its own ammunition (no pool) circling the ship, shown by an orbiting
// particle object. The orbital owns that object: destroying or overwriting the orbital removes it
// from the game, and moving an orbital hands it over (a copy shows nothing of its own).
class zadCorvathOrbitalWeapon final : public zadCorvathPrimaryWeapon {
public:
    // Radius of the orbit and its turn per tic (6 degrees).
    static constexpr float kOrbitRadius = 64.0f;
    static constexpr float kTurnPerTic = 0.10471976f;
    static constexpr float kTwoPi = 6.2831855f;

    zadCorvathOrbitalWeapon() = default;
    zadCorvathOrbitalWeapon(zadPrimaryWeaponInfo* definition, zadPlayer* owner)
        : zadCorvathPrimaryWeapon(definition, owner)
    {
    }
    zadCorvathOrbitalWeapon(const zadCorvathOrbitalWeapon& other);
    zadCorvathOrbitalWeapon(zadCorvathOrbitalWeapon&& other) noexcept;
    zadCorvathOrbitalWeapon& operator=(const zadCorvathOrbitalWeapon& other);
    zadCorvathOrbitalWeapon& operator=(zadCorvathOrbitalWeapon&& other) noexcept;
    ~zadCorvathOrbitalWeapon() override;

    void Tick() override;
    void Fire() override;
    // Tick of each of count orbitals in turn (what calling Tick on each does), with the ship of
    // their owner looked up once for a run of orbitals of the same owner.
    static void TickAll(zadCorvathOrbitalWeapon* orbitals, uint32 count);

    // Takes particle as the orbiting object (counted).
    void SetOrbitParticle(zadParticle* particle);
    zadParticle* GetOrbitParticle() const;

    float m_fAngle = 0.0f; // radians
    zadGameObjectRefT<zadParticle> m_pOrbitParticle;
    int32 m_nAmmo = 0; // the orbital's own ammunition

private:
    void RemoveOrbitParticle();
    // The orbit's step about ship (null: none): the offset, the angle, the orbiting object.
    void Orbit(const zadPuppet* ship);
};
