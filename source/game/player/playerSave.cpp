// The player record in a save game (block 9 of the save): one nested archive.
//
//   0 state                      7 fire lock                  14 orbitals (one block each)
//   1 the ship's object id       8 voice: [sound, followed]   15 in game (0/1)
//   2 id                         9 nitro                      16 restart-point tracker (after 1.3.6)
//   3 name                       10 nitro reserve             17 current primary's selection slot
//   4 skin                       11 golden pod: [power level,  18 current secondary's selection slot
//   5 power level (1 byte)          time, 8 orbital ammunition]
//   6 pickup counters            12 primaries (one block each)
//                                13 secondaries (one block each)
//
// Primary block: [0] owned; when owned [1] the owner's local number, [2] the definition's
// name, [3] offset, [4] charge, [5] heat, [6] overheated, [7] variant, [8] the pool's count.
// Secondary block: [0] owned; when owned [1] local number, [2] name, [3] count, [4] variant.
// Orbital block: [0] angle, [1] the orbit particle's id, [2] ammunition, [3] a primary block.
//
// A save is outside input: the whole block is read and checked before the record changes; a
// float that is no finite number refuses it.
#include "game/player/player.h"

#include "core/archive.h"
#include "game/defs/pickupDef.h"
#include "game/defs/primaryWeaponDef.h"
#include "game/defs/secondaryWeaponDef.h"
#include "game/game.h"
#include "game/level/corvathRestartPoint.h"
#include "game/particles/particle.h"
#include "game/playerPuppet/puppet.h"
#include "game/refCountLookup.h"
#include "game/saveManager.h"
#include "platform/platformApp.h"

namespace {

// SaveState and LoadState both compare the save version with this one, and the tracker is present
// only above it. If the two tests differed, the selection slots that follow would be read from the
// wrong place.
constexpr int32 kPlayerSaveTrackerVersion = zadSaveManager::MakeVersion(1, 3, 6);

// Appends one nested block, used for the primary slots and for the weapon part of an orbital.
// PlayerSave_ReadPrimary reads the values in the same order, so a change here needs the same
// change there.
void PlayerSave_WritePrimary(zadArchive& archive, const zadCorvathPrimaryWeapon& weapon)
{
    zadArchive block;
    block.Create();
    // A slot marked as owned but without a definition is written as unowned, because there would
    // be no name to save. Such a block holds the single value 0.
    const bool owned = weapon.m_bOwned && weapon.m_pDefinition != nullptr;
    block << int32(owned ? 1 : 0);
    if (owned) {
        const int32 local = weapon.m_pOwner != nullptr ? GameInstance().GetLocalPlayerNum(weapon.m_pOwner) : 0;
        // The weapon is saved by name and its owner by local number, since pointers mean nothing
        // in another run. An owner who is not local gives a negative number, which is stored as 0.
        block << int32(local < 0 ? 0 : local) << weapon.m_pDefinition->name << weapon.m_vOffset << weapon.m_fCharge
              << weapon.m_fHeat << int32(weapon.m_bOverheated ? 1 : 0) << weapon.m_nVariant << weapon.GetAmmo();
    }
    archive << block;
}

// A primary read from a save: what the slot becomes once the whole block has been checked.
struct PlayerSavePrimary {
    // The defaults describe an empty slot. PlayerSave_ReadPrimary leaves them in place for a block
    // that says unowned.
    bool owned = false;
    zadPlayer* owner = nullptr;
    zadPrimaryWeaponInfo* definition = nullptr;
    zadVec3 offset;
    float charge = 0.0f;
    float heat = 0.0f;
    bool overheated = false;
    int32 variant = 0;
    int32 ammo = 0;
};

// The owner named by a saved local number; null (with reason set) when the number or the
// player id it leads to is out of range.
zadPlayer* PlayerSave_Owner(int32 local, const char*& reason)
{
    // The number is turned into a player through the present m_clientPlayerID table, so that table
    // has to be filled before a save is loaded.
    zadGameInstance& game = GameInstance();
    if (local < 0 || local >= MAX_LOCALPLAYERS) {
        reason = "a weapon's owner is not a local player";
        return nullptr;
    }
    // Held as unsigned, so one comparison is enough: an id of -1 becomes 4294967295 and is refused
    // like any other that is too large.
    const uint32 id = game.m_clientPlayerID[local];
    if (id >= uint32(MAX_PLAYERS)) {
        reason = "a weapon's owner has no player id";
        return nullptr;
    }
    return &game.m_players[id];
}

// Returns false, with reason set, only for damage that must refuse the whole save. An unowned slot
// and an unknown weapon both return true with owned left false.
bool PlayerSave_ReadPrimary(zadArchive& block, PlayerSavePrimary& out, const char*& reason)
{
    int32 owned = 0;
    block >> owned;
    if (block.HasFailed()) {
        reason = "a weapon block is damaged";
        return false;
    }
    // Values other than 1 count as unowned, and nothing more is read from the block.
    if (owned != 1) {
        return true;
    }
    int32 local = 0;
    zadStr name;
    int32 overheated = 0;
    // The name is read ahead of the numbers because the messages of the ReadFinite calls contain
    // it.
    block >> local >> name;
    block.ReadFinite(out.offset, "zadPlayer::LoadState: the weapon offset of \"%s\"", name.c_str())
        .ReadFinite(out.charge, "zadPlayer::LoadState: the charge of \"%s\"", name.c_str())
        .ReadFinite(out.heat, "zadPlayer::LoadState: the heat of \"%s\"", name.c_str());
    block >> overheated >> out.variant >> out.ammo;
    if (block.HasFailed()) {
        reason = "a weapon block is damaged";
        return false;
    }
    out.owner = PlayerSave_Owner(local, reason);
    if (out.owner == nullptr) {
        return false;
    }
    // A weapon this game does not know loads as an unowned slot.
    out.definition = zadPrimaryWeaponDefinition::Find(name.c_str());
    if (out.definition == nullptr) {
        zadPlatform::cApp->Warning("zadPlayer::LoadState: the saved primary weapon \"%s\" does not exist; its slot is "
                                   "empty\n",
                                   name.c_str());
        // Clearing the owner makes the result match an empty slot again. The slot itself is still
        // kept, so the slots after it do not move up.
        out.owner = nullptr;
        return true;
    }
    out.owned = true;
    out.overheated = overheated == 1;
    // Variants run from 0 to 2; a saved 3 or -1 becomes 0 and does not refuse the save.
    out.variant = out.variant >= 0 && out.variant < 3 ? out.variant : 0;
    return true;
}

// Second half of loading a primary: it copies values that have already been checked into the slot,
// and it has no way to fail.
void PlayerSave_ApplyPrimary(zadPlayer& player, zadCorvathPrimaryWeapon& slot, const PlayerSavePrimary& saved)
{
    if (!saved.owned) {
        slot.m_bOwned = false;
        slot.m_pOwner = nullptr;
        slot.m_pDefinition = nullptr;
        slot.m_pAmmoPool = nullptr;
        return;
    }
    slot.m_bOwned = true;
    slot.m_pOwner = saved.owner;
    slot.m_pDefinition = saved.definition;
    // The variant pointers are not part of the save. They are set to null so that none belonging
    // to the slot's former definition remains.
    slot.m_pVariants[0] = nullptr;
    slot.m_pVariants[1] = nullptr;
    slot.m_vOffset = saved.offset;
    slot.m_fCharge = saved.charge;
    slot.m_fHeat = saved.heat;
    slot.m_bOverheated = saved.overheated;
    slot.m_nVariant = saved.variant;
    slot.m_pAmmoPool = nullptr;
    // The count goes into the owner's shared pool, and the slot points at it. Two weapons with the
    // same ammunition were saved with the same pool's count, so applying both stores that number
    // twice.
    if (saved.definition->ammo != nullptr) {
        auto* pool = saved.owner->m_ammoPools.Find(saved.definition->ammo);
        if (pool == nullptr) {
            pool = saved.owner->m_ammoPools.Add(saved.definition->ammo, 0);
        }
        pool->value = saved.ammo;
        slot.m_pAmmoPool = &pool->value;
    }
    (void)player;
}

struct PlayerSaveSecondary {
    bool owned = false;
    zadPlayer* owner = nullptr;
    zadSecondaryWeaponInfo* definition = nullptr;
    int32 count = 0;
    int32 variant = 0;
};

// An orbital is a primary weapon with an angle, a particle and a count of its own, so its block
// nests a primary block. The particle is held as an id until the orbital has its final place in
// the array.
struct PlayerSaveOrbital {
    float angle = 0.0f;
    uint32 particleId = 0;
    int32 ammo = 0;
    PlayerSavePrimary weapon;
};

template <typename T>
int32 PlayerSave_SlotOf(const zadArray<T>& slots, const T* current)
{
    // Compares addresses one by one. A null selection, or one outside the array, gives -1, which
    // LoadState reads as no selection.
    for (uint32 i = 0; i < slots.Length(); ++i) {
        if (&slots[i] == current) {
            return int32(i);
        }
    }
    return -1;
}

} // namespace

// Writes everything into an archive of its own and appends that as one block. The order of the
// writes is the format: LoadState reads by position and has no names to go by.
void zadPlayer::SaveState(zadArchive& archive)
{
    zadArchive out;
    out.Create();
    out << m_state << Archive_ObjectRefId(m_pActor.Get()) << m_nId << m_name << m_skin << m_byPowerLevel;
    // The counters get their own archive so that the reader can learn their number from the block
    // count and compare it with its pickup table.
    zadArchive counters;
    counters.Create();
    for (uint32 i = 0; i < m_pickupCounts.Length(); ++i) {
        counters << m_pickupCounts[i];
    }
    out << counters;
    out << m_dwFireLock;
    m_voice.SaveState(out);
    out << m_fNitro << m_fNitroReserve;
    zadArchive pod;
    pod.Create();
    pod << m_bySavedPowerLevel << m_fGoldenPodTime;
    // All entries are written, used or not, because LoadState reads exactly kMaxOrbitals of them.
    // Changing that constant changes the length of this block.
    for (int32 ammo : m_nSavedOrbitalAmmo) {
        pod << ammo;
    }
    out << pod;
    zadArchive primaries;
    primaries.Create();
    for (uint32 i = 0; i < m_primaryWeapons.Length(); ++i) {
        PlayerSave_WritePrimary(primaries, m_primaryWeapons[i]);
    }
    out << primaries;
    zadArchive secondaries;
    secondaries.Create();
    for (uint32 i = 0; i < m_secondaryWeapons.Length(); ++i) {
        const zadCorvathSecondaryWeapon& weapon = m_secondaryWeapons[i];
        zadArchive block;
        block.Create();
        const bool owned = weapon.m_bOwned && weapon.m_pDefinition != nullptr;
        block << int32(owned ? 1 : 0);
        if (owned) {
            // As with the primaries, an owner without a local number is stored as 0, which keeps
            // the value inside the range that PlayerSave_Owner accepts.
            const int32 local = weapon.m_pOwner != nullptr ? GameInstance().GetLocalPlayerNum(weapon.m_pOwner) : 0;
            block << int32(local < 0 ? 0 : local) << weapon.m_pDefinition->name << weapon.m_iAmmo << weapon.m_nVariant;
        }
        secondaries << block;
    }
    out << secondaries;
    zadArchive orbitals;
    orbitals.Create();
    for (uint32 i = 0; i < m_cOrbitals.Length(); ++i) {
        const zadCorvathOrbitalWeapon& orbital = m_cOrbitals[i];
        zadArchive block;
        block.Create();
        block << orbital.m_fAngle << Archive_ObjectRefId(orbital.m_pOrbitParticle.Get()) << orbital.m_nAmmo;
        // Adds the primary block as a nested archive after the orbital's own three values, which
        // is why LoadState attaches a second archive to read it.
        PlayerSave_WritePrimary(block, orbital);
        orbitals << block;
    }
    out << orbitals;
    out << int32(m_bInGame ? 1 : 0);
    if (zadSaveManager::GetSaveVersion() > kPlayerSaveTrackerVersion) {
        Archive_WriteRestartPointTracker(out, m_restartPoints);
    }
    // The selection is saved as an index, since the pointers lead into arrays that are built anew
    // on loading.
    out << PlayerSave_SlotOf(m_primaryWeapons, static_cast<const zadCorvathPrimaryWeapon*>(m_pCurrentPrimary));
    out << PlayerSave_SlotOf(m_secondaryWeapons, static_cast<const zadCorvathSecondaryWeapon*>(m_pCurrentSecondary));
    archive << out;
}

// Reads into local variables first and assigns them further down, once no check has set a reason.
// False means that the save was refused.
bool zadPlayer::LoadState(zadArchive& archive)
{
    zadArchive in;
    archive.ReadAttached(in);
    // Null as long as nothing is wrong. The later stages run only while it is null, and its text
    // ends up in the warning.
    const char* reason = nullptr;

    int32 state = 0;
    uint32 shipId = 0;
    int32 id = 0;
    zadStr name;
    zadStr skin;
    uint8 powerLevel = 0;
    in >> state >> shipId >> id >> name >> skin >> powerLevel;

    zadArchive counters;
    in.ReadAttached(counters);
    // An empty counter list is accepted and leaves the present counters alone. A list of any other
    // length must match the pickup table exactly, or the values would land on the wrong pickups.
    zadArray<int32> counts(16);
    for (int32 i = 0; i < counters.GetBlockCount() && !counters.HasFailed(); ++i) {
        int32 value = 0;
        counters >> value;
        counts.Push(value);
    }
    uint32 fireLock = 0;
    in >> fireLock;
    // The pilot's voice comes back idle (a saved voice index is another run's).
    const bool voiceRead = m_voice.LoadState(in);
    float nitro = 0.0f;
    float reserve = 0.0f;
    in.ReadFinite(nitro, "zadPlayer::LoadState: the nitro")
        .ReadFinite(reserve, "zadPlayer::LoadState: the nitro reserve");
    zadArchive pod;
    in.ReadAttached(pod);
    uint8 savedPower = 0;
    float podTime = 0.0f;
    int32 orbitalAmmo[kMaxOrbitals] = {};
    pod >> savedPower;
    pod.ReadFinite(podTime, "zadPlayer::LoadState: the golden pod's time");
    for (int32& ammo : orbitalAmmo) {
        pod >> ammo;
    }
    // Failed reads are tested before the ranges, because a value that was not read says nothing
    // about its range. The else chain keeps the first reason found.
    if (in.HasFailed() || counters.HasFailed() || pod.HasFailed() || !voiceRead) {
        reason = "a block is missing or short, or a value is no finite number";
    } else if (state < PLAYERSTATE_NONE || state > 3) {
        reason = "the player state is out of range";
    } else if (id < 0 || id >= MAX_PLAYERS) {
        reason = "the player id is out of range";
    } else if (counts.Length() != 0 && counts.Length() != m_pickupCounts.Length()) {
        reason = "the pickup counters do not match the pickup table";
    }

    // The weapon slots.
    zadArray<PlayerSavePrimary> primaries(16);
    zadArray<PlayerSaveSecondary> secondaries(16);
    zadArray<PlayerSaveOrbital> orbitals(16);
    if (reason == nullptr) {
        zadArchive list;
        in.ReadAttached(list);
        for (int32 i = 0; i < list.GetBlockCount() && reason == nullptr; ++i) {
            zadArchive block;
            list.ReadAttached(block);
            PlayerSavePrimary primary;
            // If the list itself fails, the block is not examined. A reason set by
            // PlayerSave_ReadPrimary is kept, and the general one is used only when there is none.
            if (list.HasFailed() || !PlayerSave_ReadPrimary(block, primary, reason)) {
                reason = reason != nullptr ? reason : "a primary weapon block is damaged";
            }
            primaries.Push(primary);
        }
    }
    if (reason == nullptr) {
        zadArchive list;
        in.ReadAttached(list);
        for (int32 i = 0; i < list.GetBlockCount() && reason == nullptr; ++i) {
            zadArchive block;
            list.ReadAttached(block);
            PlayerSaveSecondary secondary;
            int32 owned = 0;
            block >> owned;
            // An unowned slot has nothing more to read, and the default record is pushed for it so
            // that later secondaries keep their index.
            if (owned == 1) {
                int32 local = 0;
                zadStr weaponName;
                block >> local >> weaponName >> secondary.count >> secondary.variant;
                if (!block.HasFailed()) {
                    // A bad owner sets reason and so refuses the whole save, while an unknown
                    // weapon name only empties its slot, as for the primaries.
                    secondary.owner = PlayerSave_Owner(local, reason);
                    secondary.definition = zadSecondaryWeaponDefinition::Find(weaponName.c_str());
                    if (secondary.definition == nullptr) {
                        zadPlatform::cApp->Warning("zadPlayer::LoadState: the saved secondary weapon \"%s\" does not "
                                                   "exist; its slot is empty\n",
                                                   weaponName.c_str());
                    }
                    // Both lookups must have succeeded before the slot counts as owned, so an
                    // owned record has an owner and a definition.
                    secondary.owned = secondary.owner != nullptr && secondary.definition != nullptr;
                    secondary.variant = secondary.variant >= 0 && secondary.variant < 3 ? secondary.variant : 0;
                }
            }
            if (list.HasFailed() || block.HasFailed()) {
                reason = "a secondary weapon block is damaged";
            }
            secondaries.Push(secondary);
        }
    }
    if (reason == nullptr) {
        zadArchive list;
        in.ReadAttached(list);
        // Checked before the loop, whose condition then stops it at once, so a list that is too
        // long is not read at all.
        if (list.GetBlockCount() > kMaxOrbitals) {
            reason = "too many orbitals";
        }
        for (int32 i = 0; i < list.GetBlockCount() && reason == nullptr; ++i) {
            zadArchive block;
            list.ReadAttached(block);
            PlayerSaveOrbital orbital;
            block.ReadFinite(orbital.angle, "zadPlayer::LoadState: the angle of orbital %d", int(i));
            block >> orbital.particleId >> orbital.ammo;
            zadArchive weapon;
            block.ReadAttached(weapon);
            if (list.HasFailed() || block.HasFailed() || !PlayerSave_ReadPrimary(weapon, orbital.weapon, reason)) {
                reason = reason != nullptr ? reason : "an orbital block is damaged";
            }
            orbitals.Push(orbital);
        }
    }
    int32 inGame = 0;
    // Starts as a copy of the present tracker. A save of version 1.3.6 or earlier holds none, and
    // assigning the copy back below then changes nothing.
    zadCorvathRestartPointTracker tracker = m_restartPoints;
    int32 currentPrimary = -1;
    int32 currentSecondary = -1;
    if (reason == nullptr) {
        in >> inGame;
        // The same test as in SaveState: for an older save the next values are already the two
        // selection slots.
        if (zadSaveManager::GetSaveVersion() > kPlayerSaveTrackerVersion) {
            Archive_ReadRestartPointTracker(in, tracker);
        }
        in >> currentPrimary >> currentSecondary;
        if (in.HasFailed()) {
            reason = "a block is missing or short";
        }
    }
    // The one place where a problem found above ends the load; the assignments that follow are not
    // reached.
    if (reason != nullptr) {
        zadPlatform::cApp->Warning("zadPlayer::LoadState: the saved player is damaged (%s); it is not loaded\n", reason);
        return false;
    }

    // Everything was read: the record takes it.
    m_state = state;
    // An id of 0 means no ship. Any other is queued with the address of m_pActor, so the record
    // must not move before the reference is resolved.
    if (shipId != 0) {
        zadRefCountLookup<zadPuppet>::Get().AddPending(&m_pActor, shipId);
    }
    m_nId = id;
    m_name = name;
    m_skin = skin;
    // A saved level above 2 is cut to 2, the highest that AddPowerLevel gives.
    m_byPowerLevel = powerLevel <= 2 ? powerLevel : 2;
    for (uint32 i = 0; i < counts.Length(); ++i) {
        m_pickupCounts[i] = counts[i];
    }
    m_dwFireLock = fireLock;
    m_fNitro = nitro;
    m_fNitroReserve = reserve;
    m_bySavedPowerLevel = savedPower;
    m_fGoldenPodTime = podTime;
    for (int32 i = 0; i < kMaxOrbitals; ++i) {
        m_nSavedOrbitalAmmo[i] = orbitalAmmo[i];
    }
    // The selection is dropped before the arrays are cleared, since it points into them. It is set
    // again from the saved indexes once the arrays have their final contents.
    m_pCurrentPrimary = nullptr;
    m_pCurrentSecondary = nullptr;
    // An empty list keeps the present slots. Otherwise the array takes the saved length, and slot
    // i is filled from record i.
    if (primaries.Length() != 0) {
        m_primaryWeapons.Clear();
        for (uint32 i = 0; i < primaries.Length(); ++i) {
            m_primaryWeapons.Push(zadCorvathPrimaryWeapon());
        }
        for (uint32 i = 0; i < primaries.Length(); ++i) {
            PlayerSave_ApplyPrimary(*this, m_primaryWeapons[i], primaries[i]);
        }
    }
    if (secondaries.Length() != 0) {
        m_secondaryWeapons.Clear();
        for (uint32 i = 0; i < secondaries.Length(); ++i) {
            zadCorvathSecondaryWeapon slot;
            slot.m_nKind = 1;
            // A record that is not owned leaves the new slot with its defaults, but it is pushed
            // all the same so that the saved selection index still fits.
            if (secondaries[i].owned) {
                slot.m_bOwned = true;
                slot.m_pOwner = secondaries[i].owner;
                slot.m_pDefinition = secondaries[i].definition;
                slot.m_iAmmo = secondaries[i].count;
                slot.m_nVariant = secondaries[i].variant;
            }
            m_secondaryWeapons.Push(slot);
        }
    }
    if (orbitals.Length() != 0) {
        m_cOrbitals.Clear();
        for (uint32 i = 0; i < orbitals.Length(); ++i) {
            m_cOrbitals.Push(zadCorvathOrbitalWeapon());
        }
        // The slots stay where they are from here on: their particle references are queued.
        for (uint32 i = 0; i < orbitals.Length(); ++i) {
            zadCorvathOrbitalWeapon& orbital = m_cOrbitals[i];
            orbital.m_fAngle = orbitals[i].angle;
            orbital.m_nAmmo = orbitals[i].ammo;
            PlayerSave_ApplyPrimary(*this, orbital, orbitals[i].weapon);
            // An id of 0 means that the orbital had no particle, so there is no reference to
            // queue.
            if (orbitals[i].particleId != 0) {
                zadRefCountLookup<zadParticle>::Get().AddPending(&orbital.m_pOrbitParticle, orbitals[i].particleId);
            }
        }
    }
    m_bInGame = inGame == 1;
    m_restartPoints = tracker;
    // A selection slot past the arrays means none.
    if (currentPrimary >= 0 && uint32(currentPrimary) < m_primaryWeapons.Length()) {
        m_pCurrentPrimary = &m_primaryWeapons[uint32(currentPrimary)];
    }
    if (currentSecondary >= 0 && uint32(currentSecondary) < m_secondaryWeapons.Length()) {
        m_pCurrentSecondary = &m_secondaryWeapons[uint32(currentSecondary)];
    }
    m_nHudStyle = -1;
    return true;
}
