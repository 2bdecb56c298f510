/*
 * Runs the weapon slots of a player's ship, from the countdowns of each tic to the effects a shot
 * spawns. Tick lowers the refire delay and the laser's heat; Fire tests those same fields, takes
 * ammunition, picks effects by fire type and power level and hands them to SpawnShot, and AddHeat
 * then feeds the heat that Tick cools. ActiveDefinition decides which definition a tic or shot
 * reads, swapping in a variant while its cheat bit is set. Orbitals reuse the primary code: Orbit
 * writes the offset at which the inherited Fire places its shots, so an orbital has to be ticked
 * for its shots to follow it.
 */
#include "game/player/playerWeapons.h"

#include "game/defs/primaryWeaponDef.h"
#include "game/defs/secondaryWeaponDef.h"
#include "game/game.h"
#include "game/particles/particle.h"
#include "game/particles/particleManager.h"
#include "game/player/player.h"

#include <cmath>

namespace {
// GetName returns a reference, so the name of a slot without a definition has to be an object that
// outlives the call.
const zadStr sNoName;

constexpr uint32 kCheatInfiniteAmmo = 0x1;
constexpr uint32 kWeaponsCheatPrimaryVariants = 0x20;
constexpr uint32 kWeaponsCheatSecondaryVariants = 0x40;
constexpr int32 kShipCharging = 0x2;
constexpr const uint8 kWeaponsWhite[4] = {255, 255, 255, 255};
constexpr const uint8 kOverheatColour[4] = {255, 255, 0, 255};
constexpr int32 kOverheatTics = 300;

uint32 WeaponsCheatFlags()
{
    return GameInstance().m_cheatFlags;
}

zadPuppet* ShipOf(const zadPlayer* owner)
{
    return owner != nullptr ? owner->GetPuppet() : nullptr;
}

bool GoldenPodRunning(const zadPuppet& ship)
{
    return (ship.m_objectFlags & SHIPFLAG_GOLDENPOWERPOD) != 0;
}

zadVec3 WeaponsRow(const zadMatrix& m, int32 row)
{
    return zadVec3(m.m[row][0], m.m[row][1], m.m[row][2]);
}

// The owner's power level, within 0-2.
int32 PowerLevel(const zadPlayer& owner)
{
    // The clamp keeps the level usable as an index into the per-level values of a definition: a
    // stored level of 5 reads as 2.
    return owner.m_byPowerLevel < 2 ? int32(owner.m_byPowerLevel) : 2;
}

void SpawnShot(zadPuppet& ship, const zadStr& effect, const zadVec3& position, uint32 flags, const uint8 colour[4])
{
    // An unnamed effect spawns nothing, but the caller goes on as after a shot: the refire delay,
    // the ammunition and the heat are still charged.
    if (effect.IsEmpty()) {
        return;
    }
    zadGame::cParticles->Spawn(effect, &ship, zadVec3(0.0f, 0.0f, 0.0f), position, ship.m_orientation, ship.m_group,
                               nullptr, -1, flags, colour, 0);
}

// The two variants a definition names (cheatWeapon1, cheatWeapon2), looked up with find; null
// for a name that is empty or not in the table.
template <typename Info>
void LookUpVariants(const Info* definition, Info* (*find)(const char*), Info* variants[2])
{
    // Without a definition the loop does not run and the variants keep the null pointers of their
    // member initialisers.
    for (int32 i = 0; definition != nullptr && i < 2; ++i) {
        const zadStr& name = definition->cheatWeapon[i];
        variants[i] = name.IsEmpty() ? nullptr : find(name.c_str());
    }
}

// Chooses between the base definition and its variants. The variant number is passed by reference
// because losing the cheat resets it in the slot itself, so switching the cheat on again starts
// from the base definition.
template <typename Info>
const Info* ActiveOf(Info* base, Info* const variants[2], int32& variant, bool variantsAllowed)
{
    if (!variantsAllowed) {
        variant = 0;
    }
    // A variant that was not found falls back to the base but keeps its number: with variant 2 and
    // a null second entry the base is returned, and the next CycleVariant moves on to 0.
    if ((variant == 1 || variant == 2) && variants[variant - 1] != nullptr) {
        return variants[variant - 1];
    }
    return base;
}
} // namespace

// ---- primary weapons ---------------------------------------------------------------------------------

zadCorvathPrimaryWeapon::zadCorvathPrimaryWeapon(zadPrimaryWeaponInfo* definition, zadPlayer* owner)
    : m_pDefinition(definition)
{
    m_pOwner = owner;
    m_nKind = 0;
    LookUpVariants(definition, &zadPrimaryWeaponDefinition::Find, m_pVariants);
}

const zadStr& zadCorvathPrimaryWeapon::GetName() const
{
    return m_pDefinition != nullptr ? m_pDefinition->name : sNoName;
}

const zadPrimaryWeaponInfo* zadCorvathPrimaryWeapon::ActiveDefinition()
{
    return ActiveOf(m_pDefinition, m_pVariants, m_nVariant, (WeaponsCheatFlags() & kWeaponsCheatPrimaryVariants) != 0);
}

void zadCorvathPrimaryWeapon::TickHeatAndRefire(const zadPrimaryWeaponInfo& definition)
{
    const bool held = m_pOwner != nullptr && (m_pOwner->m_cmd.m_wActions & PCMD_FIREPRIMARY) != 0;
    if (m_bOverheated || !held) {
        m_fHeat -= definition.cooldownSpeed;
        if (m_fHeat <= 0.0f) {
            m_fHeat = 0.0f;
            m_bOverheated = false;
        }
    }
    if (m_fRefire > 0.0f) {
        m_fRefire -= kRefireStep;
    }
}

void zadCorvathPrimaryWeapon::Tick()
{
    if (!m_bOwned) {
        return;
    }
    const zadPrimaryWeaponInfo* definition = ActiveDefinition();
    if (definition != nullptr) {
        TickHeatAndRefire(*definition);
    } else if (m_fRefire > 0.0f) {
        // Without a definition there is no cooling speed to apply, so the refire delay alone
        // counts down.
        m_fRefire -= kRefireStep;
    }
}

void zadCorvathPrimaryWeapon::TickAll(zadCorvathPrimaryWeapon* slots, uint32 count)
{
    for (uint32 i = 0; i < count; ++i) {
        // The qualified name skips the virtual call. Indexing also steps by the size of this
        // class, so an array of a derived class must not be passed here; orbitals have their own
        // TickAll.
        slots[i].zadCorvathPrimaryWeapon::Tick();
    }
}

void zadCorvathPrimaryWeapon::AddHeat(int32 powerLevel)
{
    const zadPrimaryWeaponInfo* definition = ActiveDefinition();
    if (definition == nullptr || definition->overheatAmount <= 0.0f) {
        return;
    }
    // Higher power levels heat faster: an overheatAmount of 5 adds 5 at level 0 and 15 at level 2.
    // Fire calls this once per effect, so a shot with both effects heats twice.
    m_fHeat += definition->overheatAmount * float(powerLevel + 1);
    if (m_fHeat >= 100.0f) {
        m_bOverheated = true;
        if (m_pOwner != nullptr && m_pOwner->m_state == PLAYERSTATE_ACTIVE) {
            m_pOwner->ShowTopMessage("$LASER_OVERHEATED", kOverheatColour, kOverheatTics);
        }
    }
}

// One firing attempt. The ammunition is settled first, then the fire type chooses the effects in
// m_byFireFlags, and the spawning at the end reads those flags. The early returns for a running
// delay, an overheated laser or a missing ship leave the slot's ammunition and charge untouched.
void zadCorvathPrimaryWeapon::Fire()
{
    if (m_fRefire > 0.0f || m_bOverheated) {
        return;
    }
    zadPuppet* ship = ShipOf(m_pOwner);
    const zadPrimaryWeaponInfo* definition = ActiveDefinition();
    if (ship == nullptr || definition == nullptr) {
        // A slot without a definition has nothing to fire: the shot is skipped.
        return;
    }
    const zadPrimaryWeaponInfo& d = *definition;
    zadGameInstance& game = GameInstance();
    const bool golden = GoldenPodRunning(*ship);
    int32 level = PowerLevel(*m_pOwner);

    // An empty pool: only a default weapon fires, and at level 0.
    if (m_pAmmoPool != nullptr && *m_pAmmoPool < 1 && !golden) {
        if (!d.bDefault) {
            return;
        }
        level = 0;
    }
    bool loaded = true;
    // This block is skipped for a pool that is already empty, so loaded stays true there and a
    // default weapon firing at level 0 does not ask for a weapon change after each shot.
    if ((game.m_cheatFlags & kCheatInfiniteAmmo) == 0 && m_pAmmoPool != nullptr && *m_pAmmoPool >= 1 && !golden) {
        int32 cost = d.ammoCount[level];
        if (game.m_gameMode != 0) {
            // The conversion drops the fraction: a cost of 3 with a factor of 0.5 takes 1.
            cost = int32(float(cost) * d.MPAmmoConsumptionFactor);
        }
        // A shot that costs more than is left still fires and empties the pool: 2 left at a cost
        // of 5 gives 0, not -3, and marks the weapon as run dry.
        const int32 left = *m_pAmmoPool - cost;
        *m_pAmmoPool = left > 0 ? left : 0;
        loaded = *m_pAmmoPool > 0;
    }

    const int32 type = d.fireType[level];
    // The fire type is read per power level, so it can change between two attempts. Leaving the
    // charge type drops a half-built charge and the ship's charging flag.
    if (type != 3) {
        m_fCharge = 0.0f;
        ship->m_objectFlags &= ~kShipCharging;
    }
    int32 effectLevel = level;
    bool fires = true;
    switch (type) {
    case 1:
        // Alternates the two effects from the flags of the last shot: 1 gives 2, 2 gives 1, and a
        // fresh slot with 0 starts with the first effect.
        m_byFireFlags = (m_byFireFlags & 1) != 0 ? 2 : 1;
        break;
    case 2:
        m_byFireFlags = 3;
        break;
    case 3: {
        m_byFireFlags = 0;
        const bool held = (m_pOwner->m_cmd.m_wActions & PCMD_FIREPRIMARY) != 0;
        // A charge grows by one step per attempt, paced by the refire delay set below and paid for
        // by the ammunition taken above. If that payment empties the pool, the other branch
        // releases the charge although the trigger is still held.
        if (held && loaded) {
            ship->m_objectFlags |= kShipCharging;
            const float old = m_fCharge;
            m_fCharge = old + d.chargeRate[level] < 100.0f ? old + d.chargeRate[level] : 100.0f;
            // The sound starts on the one step that crosses 10: at a rate of 4 that is the step
            // from 8 to 12, and later steps do not restart it.
            if (old <= 10.0f && m_fCharge > 10.0f) {
                ship->PlaySound(d.charge_sfx, false, 1.0f);
            }
        } else {
            if (m_fCharge >= 10.0f) {
                // The charge, not the power level, picks the effect of a released shot: 30 gives
                // 0, 50 gives 1 and a full 100 gives 2.
                effectLevel = m_fCharge < 50.0f ? 0 : (m_fCharge < 100.0f ? 1 : 2);
                if (!d.particle_1[effectLevel].IsEmpty()) {
                    m_byFireFlags |= 1;
                }
                if (!d.particle_2[effectLevel].IsEmpty()) {
                    m_byFireFlags |= 2;
                }
                // Recoil pushes the ship backwards along its forward axis in proportion to the
                // charge: 100 gives 100 / 5 * 0.25 = 5 units of velocity.
                ship->m_velocity = ship->m_velocity + WeaponsRow(ship->m_rotation, 1) * -(m_fCharge / 5.0f * 0.25f);
                ship->StopSound(d.charge_sfx);
            } else {
                m_fCharge = 0.0f;
                fires = false;
            }
            ship->m_objectFlags &= ~kShipCharging;
        }
        break;
    }
    default:
        m_byFireFlags = 1;
        break;
    }
    // A release below a charge of 10 ends here, without a refire delay or an effect.
    if (!fires) {
        return;
    }

    m_fRefire = float(d.fireDelay[level]);
    // A default weapon on an empty pool fires at a quarter of its rate: a delay of 12 becomes 48.
    // The test reads the pool after the cost was taken, so the shot that empties it already gets
    // the long delay.
    if (m_pAmmoPool != nullptr && *m_pAmmoPool < 1 && !golden && d.bDefault) {
        m_fRefire = 4.0f * float(d.fireDelay[level]);
    }
    // A charging step leaves the flags at 0 and so does not mark the ship as having fired; the
    // ship's Tick lights its fire glow from this mark.
    if ((m_byFireFlags & 3) != 0) {
        ship->m_objectFlags |= SHIPFLAG_FIREDPRIMARY;
    }
    uint8 colour[4] = {255, 255, 255, 255};
    // The tint comes from the slot's own definition even while a variant supplies the effects.
    if (golden && m_pDefinition != nullptr) {
        colour[0] = m_pDefinition->superRorozuzColor[0];
        colour[1] = m_pDefinition->superRorozuzColor[1];
        colour[2] = m_pDefinition->superRorozuzColor[2];
    }
    const zadVec3 position = ship->m_origin + m_vOffset;
    bool spawned = false;
    if ((m_byFireFlags & 1) != 0) {
        SpawnShot(*ship, d.particle_1[effectLevel], position, kPrimaryShotFlags, colour);
        AddHeat(level);
        spawned = true;
    }
    if ((m_byFireFlags & 2) != 0) {
        SpawnShot(*ship, d.particle_2[effectLevel], position, kPrimaryShotFlags, colour);
        AddHeat(level);
        spawned = true;
    }
    if (spawned) {
        m_fCharge = 0.0f;
    }
    if (!loaded) {
        // The owner is copied to a local first, so the lock is set without reading this slot again
        // after the weapon change.
        zadPlayer* owner = m_pOwner;
        owner->NextPrimaryWeapon(true);
        owner->m_dwFireLock |= PCMD_FIREPRIMARY;
    }
}

// ---- secondary weapons -------------------------------------------------------------------------------

zadCorvathSecondaryWeapon::zadCorvathSecondaryWeapon(zadSecondaryWeaponInfo* definition, zadPlayer* owner)
    : m_pDefinition(definition)
{
    m_pOwner = owner;
    m_nKind = 1;
    LookUpVariants(definition, &zadSecondaryWeaponDefinition::Find, m_pVariants);
}

const zadStr& zadCorvathSecondaryWeapon::GetName() const
{
    return m_pDefinition != nullptr ? m_pDefinition->name : sNoName;
}

const zadSecondaryWeaponInfo* zadCorvathSecondaryWeapon::ActiveDefinition()
{
    return ActiveOf(m_pDefinition, m_pVariants, m_nVariant,
                    (WeaponsCheatFlags() & kWeaponsCheatSecondaryVariants) != 0);
}

void zadCorvathSecondaryWeapon::Tick()
{
    // Unlike a primary there is no heat to cool, so the tic needs no definition.
    if (m_bOwned && m_fRefire > 0.0f) {
        m_fRefire -= kRefireStep;
    }
}

void zadCorvathSecondaryWeapon::TickAll(zadCorvathSecondaryWeapon* slots, uint32 count)
{
    for (uint32 i = 0; i < count; ++i) {
        slots[i].zadCorvathSecondaryWeapon::Tick();
    }
}

void zadCorvathSecondaryWeapon::Fire()
{
    if (m_fRefire > 0.0f) {
        return;
    }
    zadPuppet* ship = ShipOf(m_pOwner);
    const zadSecondaryWeaponInfo* definition = ActiveDefinition();
    if (ship == nullptr || definition == nullptr || m_iAmmo <= 0) {
        return;
    }
    const zadSecondaryWeaponInfo& d = *definition;
    // Type 1 alternates between the effects, type 2 fires both, and other types fire the first.
    m_byFireFlags = d.fireType == 1 ? ((m_byFireFlags & 1) != 0 ? 2 : 1) : (d.fireType == 2 ? 3 : 1);
    m_fRefire = float(d.fireDelay);
    // The cheat stops the count from falling, but the test above still wants at least one shot in
    // stock. A consumption of 2 with 1 left fires and leaves 0.
    if ((WeaponsCheatFlags() & kCheatInfiniteAmmo) == 0) {
        const int32 left = m_iAmmo - d.ammoConsumption;
        m_iAmmo = left > 0 ? left : 0;
    }
    ship->m_objectFlags |= SHIPFLAG_FIREDSECONDARY;
    if ((m_byFireFlags & 1) != 0) {
        SpawnShot(*ship, d.particle_1, ship->m_origin, kSecondaryShotFlags, kWeaponsWhite);
    }
    if ((m_byFireFlags & 2) != 0) {
        SpawnShot(*ship, d.particle_2, ship->m_origin, kSecondaryShotFlags, kWeaponsWhite);
    }
    if (m_iAmmo <= 0) {
        zadPlayer* owner = m_pOwner;
        owner->NextSecondaryWeapon(true);
        owner->m_dwFireLock |= PCMD_FIRESECONDARY;
    }
}

// ---- orbitals ----------------------------------------------------------------------------------------

zadCorvathOrbitalWeapon::zadCorvathOrbitalWeapon(const zadCorvathOrbitalWeapon& other)
    : zadCorvathPrimaryWeapon(other), m_fAngle(other.m_fAngle), m_nAmmo(other.m_nAmmo)
{
}

zadCorvathOrbitalWeapon::zadCorvathOrbitalWeapon(zadCorvathOrbitalWeapon&& other) noexcept
    : zadCorvathPrimaryWeapon(other), m_fAngle(other.m_fAngle), m_pOrbitParticle(other.m_pOrbitParticle),
      m_nAmmo(other.m_nAmmo)
{
    // The base part is copied, and the object reference has to leave the source. Otherwise the
    // source's destructor would remove the particle that this orbital now shows.
    other.m_pOrbitParticle.Release();
}

zadCorvathOrbitalWeapon& zadCorvathOrbitalWeapon::operator=(const zadCorvathOrbitalWeapon& other)
{
    // Without this test, assigning an orbital to itself would remove its own particle.
    if (this != &other) {
        RemoveOrbitParticle();
        zadCorvathPrimaryWeapon::operator=(other);
        m_fAngle = other.m_fAngle;
        m_nAmmo = other.m_nAmmo;
    }
    return *this;
}

zadCorvathOrbitalWeapon& zadCorvathOrbitalWeapon::operator=(zadCorvathOrbitalWeapon&& other) noexcept
{
    if (this != &other) {
        RemoveOrbitParticle();
        zadCorvathPrimaryWeapon::operator=(other);
        m_fAngle = other.m_fAngle;
        m_nAmmo = other.m_nAmmo;
        m_pOrbitParticle = other.m_pOrbitParticle;
        other.m_pOrbitParticle.Release();
    }
    return *this;
}

zadCorvathOrbitalWeapon::~zadCorvathOrbitalWeapon()
{
    RemoveOrbitParticle();
}

void zadCorvathOrbitalWeapon::RemoveOrbitParticle()
{
    if (zadGameObject* particle = m_pOrbitParticle.Get()) {
        particle->Remove();
        m_pOrbitParticle.Release();
    }
}

void zadCorvathOrbitalWeapon::SetOrbitParticle(zadParticle* particle)
{
    // Setting the particle that is already held must change nothing: going on would remove it from
    // the game just before storing it again.
    if (m_pOrbitParticle.Get() != particle) {
        RemoveOrbitParticle();
        m_pOrbitParticle.Assign(particle);
    }
}

zadParticle* zadCorvathOrbitalWeapon::GetOrbitParticle() const
{
    return static_cast<zadParticle*>(m_pOrbitParticle.Get());
}

// The base Tick returns early for an orbital that is not owned, but the orbit step runs either way
// and keeps the offset and angle moving.
void zadCorvathOrbitalWeapon::Tick()
{
    zadCorvathPrimaryWeapon::Tick();
    Orbit(ShipOf(m_pOwner));
}

void zadCorvathOrbitalWeapon::TickAll(zadCorvathOrbitalWeapon* orbitals, uint32 count)
{
    const zadPlayer* owner = nullptr;
    const zadPuppet* ship = nullptr;
    for (uint32 i = 0; i < count; ++i) {
        zadCorvathOrbitalWeapon& orbital = orbitals[i];
        orbital.zadCorvathPrimaryWeapon::Tick();
        // The ship is looked up again when the owner changes, so runs of one owner share a lookup
        // and a mixed array still gets the right ships.
        if (i == 0 || orbital.m_pOwner != owner) {
            owner = orbital.m_pOwner;
            ship = ShipOf(orbital.m_pOwner);
        }
        orbital.Orbit(ship);
    }
}

void zadCorvathOrbitalWeapon::Orbit(const zadPuppet* ship)
{
    if (ship == nullptr) {
        return;
    }
    const float x = std::sin(m_fAngle) * kOrbitRadius;
    const float z = std::cos(m_fAngle) * kOrbitRadius;
    // The offset lies in the plane of the ship's rows 0 and 2, so the circle turns with the ship.
    // Angle 0 gives 64 units along row 2, a quarter turn later it is 64 along row 0, and 60 tics
    // close the circle.
    m_vOffset = WeaponsRow(ship->m_rotation, 0) * x + WeaponsRow(ship->m_rotation, 2) * z;
    m_fAngle += kTurnPerTic;
    if (zadParticle* particle = GetOrbitParticle()) {
        particle->m_origin = ship->m_origin + m_vOffset;
        particle->m_direction = WeaponsRow(ship->m_rotation, 1);
        particle->m_group = ship->m_group;
    }
}

void zadCorvathOrbitalWeapon::Fire()
{
    // The delay is tested here as well as in the inherited Fire, so that an attempt during the
    // countdown takes no ammunition.
    if (m_fRefire > 0.0f) {
        return;
    }
    zadPuppet* ship = ShipOf(m_pOwner);
    if (m_pDefinition == nullptr || ship == nullptr) {
        return;
    }
    if (!GoldenPodRunning(*ship)) {
        m_nAmmo -= m_pDefinition->ammoCount[PowerLevel(*m_pOwner)];
        if (m_nAmmo < 1) {
            m_nAmmo = 0;
        }
    }
    ship->m_objectFlags |= SHIPFLAG_FIREDORBITALS;
    // With no pool linked, the inherited Fire takes no ammunition of its own and leaves loaded
    // true, so an orbital does not trigger a change of the primary weapon.
    zadCorvathPrimaryWeapon::Fire();
}
