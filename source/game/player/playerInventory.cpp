// The player record's weapon inventory: owned primaries and secondaries in their select slots,
// the shared primary ammunition pools, nitro, shield top-ups, the power level, the golden power
// pod, the orbitals, weapon selection (cycling, quick-select, network slots) and the weapon steps
// of the player's Tick.
#include "core/networkState.h"
#include "game/defs/primaryWeaponDef.h"
#include "game/defs/secondaryWeaponDef.h"
#include "game/game.h"
#include "game/gameMode/gameMode.h"
#include "game/hudWidgets/corvathBikeComp.h"
#include "game/particles/particleManager.h"
#include "game/player/player.h"
#include "platform/platformApp.h"
#include "social/socialManager.h"

namespace {
// The four kCheat values are single bits of m_cheatFlags, tested by masking the result of
// CheatFlags, so several can be on at the same time.
constexpr uint32 kCheatPrimaryVariants = 0x20;
constexpr uint32 kCheatSecondaryVariants = 0x40;
constexpr uint32 kCheatInfiniteNitro = 0x200;
constexpr uint32 kCheatEndlessGoldenPod = 0x20000;
// The pod's time is counted in calls of TickGoldenPowerPod, which takes 1 off per call: 1800 means
// 1800 counted calls.
constexpr float kDefaultGoldenPodTics = 1800.0f;
constexpr int32 kGoldenPodOrbitals = 4;
constexpr int32 kOrbitParticleEffect = 34;
constexpr int32 kWeaponSelectSound = 96;
constexpr const char* kOrbitalWeapon = "OrbitPulsar";
constexpr const char* kOrbitalsAchievement = "ACH_ORBITALS";

// True outside a network game and on its host. The two Remove methods send their message only in
// these states; in any other state they change the local inventory without sending one.
bool InventoryIsAuthoritative()
{
    const int32 net = zad::cNetworkState->GetState();
    return net == NETSTATE_NONE || net == NETSTATE_HOSTING;
}

uint32 CheatFlags()
{
    return GameInstance().m_cheatFlags;
}

int32 AmmoMax(const zadPrimaryAmmoInfo* ammo)
{
    return ammo != nullptr ? ammo->max : 0;
}

template <typename T>
T Min(T a, T b)
{
    return a < b ? a : b;
}

// The slot a weapon pointer stands in; -1 when it is not one of slots.
template <typename W>
int32 SlotOf(const zadArray<W>& slots, const W* weapon)
{
    // The range test has to come before the subtraction, since a pointer difference has a meaning
    // only inside one array. The cycling methods read -1 as "nothing current to start from" and
    // return.
    if (weapon == nullptr || slots.Length() == 0 || weapon < slots.Data() || weapon >= slots.Data() + slots.Length()) {
        return -1;
    }
    return int32(weapon - slots.Data());
}

// The first slot met walking from start by step (wrapping), ending with start itself, that
// accept takes; -1 when none.
template <typename W, typename F>
int32 WalkSlots(zadArray<W>& slots, int32 start, int32 step, const F& accept)
{
    const int32 n = int32(slots.Length());
    for (int32 k = 1; k <= n; ++k) {
        // The second "+ n) % n" is for walking backwards, where % gives a negative result. With n
        // = 5, start = 1, step = -1 and k = 3: 1 - 3 = -2, -2 % 5 = -2, -2 + 5 = 3, so slot 3. At
        // k = n the sum is back at start, which is why the current slot is tried last.
        const int32 i = ((start + step * k) % n + n) % n;
        W& w = slots[uint32(i)];
        // Ownership and definition are tested before accept is called, so an accept function may
        // use m_pDefinition without a null test of its own.
        if (w.m_bOwned && w.m_pDefinition != nullptr && accept(w)) {
            return i;
        }
    }
    return -1;
}
} // namespace

// ---- giving and taking -----------------------------------------------------------------------------------

void zadPlayer::ResetWeapons()
{
    // Leaves the player with nothing owned but with a full set of empty slots, which the Give
    // methods need: they refuse a select slot that lies past the arrays.
    m_byPowerLevel = 0;
    m_fNitro = (CheatFlags() & kCheatInfiniteNitro) != 0 ? 100.0f : 0.0f;
    m_fNitroReserve = 0.0f;
    m_bQuickSelectOpen = false;
    m_dwFireLock = 0;
    // The current weapons point into the slot arrays and the slots point into m_ammoPools, so the
    // selection, the slots and the pools are dropped together. Clearing one of them alone would
    // leave pointers to elements that are gone.
    m_pCurrentPrimary = nullptr;
    m_pCurrentSecondary = nullptr;
    m_primaryWeapons.Clear();
    m_secondaryWeapons.Clear();
    m_ammoPools.Clear();
    m_cOrbitals.Clear();
    // Slots are indexed by select slot from 0, so the count is the highest index plus one: a
    // highest slot of 9 needs 10 entries. The secondary definitions return a count already.
    const int32 primaries = int32(zadPrimaryWeaponDefinition::GetHighestSelectSlot()) + 1;
    const int32 secondaries = int32(zadSecondaryWeaponDefinition::GetSelectSlotCount());
    for (int32 i = 0; i < primaries; ++i) {
        m_primaryWeapons.Push(zadCorvathPrimaryWeapon());
    }
    for (int32 i = 0; i < secondaries; ++i) {
        m_secondaryWeapons.Push(zadCorvathSecondaryWeapon());
    }
}

// Gives the named weapon with a full pool and makes it current. A weapon already held is only
// refilled, without changing the selection; false means that nothing was gained, so a name that is
// unknown or a full pool both return it.
bool zadPlayer::GivePrimaryWeapon(const char* name)
{
    zadPrimaryWeaponInfo* info = name != nullptr ? zadPrimaryWeaponDefinition::Find(name) : nullptr;
    if (info == nullptr || info->selectSlot < 0 || uint32(info->selectSlot) >= m_primaryWeapons.Length()) {
        return false;
    }
    zadCorvathPrimaryWeapon& slot = m_primaryWeapons[uint32(info->selectSlot)];
    const int32 max = AmmoMax(info->ammo);
    // The definition is compared as well as the ownership, because two weapons can share a select
    // slot. A different weapon in the slot falls through to the code below and is replaced.
    if (slot.m_bOwned && slot.m_pDefinition == info) {
        if (slot.m_pAmmoPool == nullptr || *slot.m_pAmmoPool >= max) {
            return false;
        }
        *slot.m_pAmmoPool = max;
        return true;
    }
    // Pools are keyed by ammunition type and shared: a pool that GiveAmmo or another weapon has
    // already made is used again, and a new one is made only when there is none.
    auto* pool = m_ammoPools.Find(info->ammo);
    if (pool == nullptr) {
        pool = m_ammoPools.Add(info->ammo, 0);
    }
    // The assignment replaces the whole slot, so ownership and pool have to be set after it. The
    // slot keeps a pointer to the pool's count, not a copy, so weapons with the same ammunition
    // draw on one number.
    slot = zadCorvathPrimaryWeapon(info, this);
    slot.m_bOwned = true;
    slot.m_pAmmoPool = &pool->value;
    pool->value = max;
    m_pCurrentPrimary = &slot;
    return true;
}

// Takes away the first owned weapon with this id. Default weapons are passed over, which keeps
// them available to FallBackToDefaultPrimary.
void zadPlayer::RemovePrimaryWeapon(int32 weaponID)
{
    for (uint32 i = 0; i < m_primaryWeapons.Length(); ++i) {
        zadCorvathPrimaryWeapon& slot = m_primaryWeapons[i];
        if (!slot.m_bOwned || slot.m_pDefinition == nullptr || slot.m_pDefinition->bDefault ||
            slot.m_pDefinition->weaponID != weaponID) {
            continue;
        }
        if (slot.m_pDefinition->selectSlot < 0) {
            return;
        }
        // The switch comes while the slot is still the current one, since NextPrimaryWeapon starts
        // its walk from there. The walk can end on this same slot when no other is accepted; the
        // test further down handles that.
        if (m_pCurrentPrimary == &slot) {
            NextPrimaryWeapon(true);
        }
        if (InventoryIsAuthoritative()) {
            zadGame::cNetworkMessages->SendRemovePrimaryWeapon(m_nId, weaponID);
        }
        slot.m_bOwned = false;
        if (m_pCurrentPrimary == &slot) {
            // Nothing else to switch to: a weapon the player no longer owns is not kept current.
            m_pCurrentPrimary = nullptr;
        }
        return;
    }
}

// Unlike a primary, a secondary keeps its own count in the slot. A weapon already held is topped
// up to maxAmmo and the selection stays; a new one fills the slot and becomes current.
bool zadPlayer::GiveSecondaryWeapon(const char* name, int32 amount)
{
    zadSecondaryWeaponInfo* info = name != nullptr ? zadSecondaryWeaponDefinition::Find(name) : nullptr;
    if (info == nullptr || info->selectSlot < 0 || uint32(info->selectSlot) >= m_secondaryWeapons.Length()) {
        return false;
    }
    zadCorvathSecondaryWeapon& slot = m_secondaryWeapons[uint32(info->selectSlot)];
    if (slot.m_bOwned && slot.m_pDefinition == info) {
        const int32 before = slot.m_iAmmo;
        // With 8 held, 5 given and a maximum of 10 the count becomes 10 and the call returns true.
        // A further call starts at 10, changes nothing and returns false.
        slot.m_iAmmo = Min(before + amount, info->maxAmmo);
        return before < info->maxAmmo;
    }
    slot = zadCorvathSecondaryWeapon(info, this);
    slot.m_iAmmo = Min(amount, info->maxAmmo);
    slot.m_bOwned = true;
    m_pCurrentSecondary = &slot;
    return true;
}

void zadPlayer::RemoveSecondaryWeapon(int32 weaponID)
{
    for (uint32 i = 0; i < m_secondaryWeapons.Length(); ++i) {
        zadCorvathSecondaryWeapon& slot = m_secondaryWeapons[i];
        if (!slot.m_bOwned || slot.m_pDefinition == nullptr || slot.m_pDefinition->weaponID != weaponID) {
            continue;
        }
        if (slot.m_pDefinition->selectSlot < 0) {
            return;
        }
        if (InventoryIsAuthoritative()) {
            zadGame::cNetworkMessages->SendRemoveSecondaryWeapon(m_nId, weaponID);
        }
        NextSecondaryWeapon(true);
        slot.m_bOwned = false;
        slot.m_iAmmo = 0;
        return;
    }
}

// Fills a pool whether or not a weapon uses it yet. The pool made here is the one
// GivePrimaryWeapon finds later for a weapon of that ammunition.
bool zadPlayer::GiveAmmo(const char* ammoName, int32 amount)
{
    const zadPrimaryAmmoInfo* ammo = ammoName != nullptr ? zadPrimaryWeaponDefinition::FindAmmo(ammoName) : nullptr;
    if (ammo == nullptr) {
        return false;
    }
    auto* pool = m_ammoPools.Find(ammo);
    if (pool == nullptr) {
        pool = m_ammoPools.Add(ammo, 0);
    }
    if (pool->value >= ammo->max) {
        return false;
    }
    // Giving 20 to a pool of 40 with a maximum of 50 stores 50; the other 10 are lost.
    pool->value = Min(pool->value + amount, ammo->max);
    return true;
}

// Refuses when the nitro is already full, so the reserve grows here only through the overflow of a
// gift that was accepted.
bool zadPlayer::AddNitro(float amount)
{
    if (m_fNitro >= 100.0f) {
        return false;
    }
    m_fNitro += amount;
    if (m_fNitro > 100.0f) {
        // The overflow goes to the reserve before the nitro is cut back. With 90 and a gift of 25
        // the sum is 115: 15 go to the reserve, itself held at 100, and the nitro ends at 100.
        m_fNitroReserve = Min(m_fNitroReserve + (m_fNitro - 100.0f), 100.0f);
        m_fNitro = 100.0f;
    }
    return true;
}

void zadPlayer::UseNitro(float amount)
{
    // With the golden power pod or the nitro cheat the use costs nothing, and the reserve does not
    // grow either.
    const zadPuppet* ship = GetPuppet();
    if ((ship != nullptr && (ship->m_objectFlags & SHIPFLAG_GOLDENPOWERPOD) != 0) ||
        (CheatFlags() & kCheatInfiniteNitro) != 0) {
        return;
    }
    // The nitro stops at 0, and the amount asked for is added to the reserve up to 100. Using 5 of
    // 30 leaves 25 and raises the reserve by 5.
    m_fNitro = m_fNitro - amount > 0.0f ? m_fNitro - amount : 0.0f;
    m_fNitroReserve = Min(m_fNitroReserve + amount, 100.0f);
}

bool zadPlayer::AddShield(float amount)
{
    zadPuppet* ship = GetPuppet();
    if (ship == nullptr || ship->m_pSkin == nullptr) {
        // A ship without a skin has no maximum to fill up to.
        return false;
    }
    // The maximum is asked of the ship on each call. A shield already at or above it refuses the
    // gift and is not lowered.
    const float max = ship->GetMaxShield();
    if (ship->m_shield >= max) {
        return false;
    }
    ship->m_shield = Min(ship->m_shield + amount, max);
    // PSF_SHIELDMSG is dropped once the shield has risen above 255; at exactly 255 it stays set.
    if ((ship->m_dwPuppetFlags & PSF_SHIELDMSG) != 0 && ship->m_shield > 255.0f) {
        ship->m_dwPuppetFlags &= ~uint32(PSF_SHIELDMSG);
    }
    return true;
}

// Levels run from 0 to 2. False means that neither the current nor the saved level could rise.
bool zadPlayer::AddPowerLevel()
{
    if (m_byPowerLevel < 2) {
        ++m_byPowerLevel;
        return true;
    }
    const zadPuppet* ship = GetPuppet();
    // A running pod holds the current level at 2, so a gain goes to the saved level, which
    // TickGoldenPowerPod puts back at the end. Starting the pod at level 0 and gaining one level
    // leaves the player at 1 afterwards.
    if (ship != nullptr && (ship->m_objectFlags & SHIPFLAG_GOLDENPOWERPOD) != 0 && m_bySavedPowerLevel < 2) {
        ++m_bySavedPowerLevel;
        return true;
    }
    return false;
}

// ---- golden power pod and orbitals -----------------------------------------------------------------------

bool zadPlayer::GiveGoldenPowerPod(float duration)
{
    // A pod that is already running is refused. Starting again would overwrite the saved power
    // level with 2 and the saved orbitals with the pod's own.
    zadPuppet* ship = GetPuppet();
    if (ship == nullptr || (ship->m_objectFlags & SHIPFLAG_GOLDENPOWERPOD) != 0) {
        return false;
    }
    // The level has to be saved before it is raised to 2 below, as it is the value that comes back
    // when the pod ends.
    m_bySavedPowerLevel = m_byPowerLevel;
    m_fGoldenPodTime = duration > 0.0f ? duration : kDefaultGoldenPodTics;
    m_byPowerLevel = 2;
    // The ammunition of the present orbitals is kept by index and the orbitals are then cleared,
    // which makes room for the pod's four.
    for (uint32 i = 0; i < m_cOrbitals.Length() && i < uint32(kMaxOrbitals); ++i) {
        m_nSavedOrbitalAmmo[i] = m_cOrbitals[i].m_nAmmo;
    }
    m_cOrbitals.Clear();
    // These calls must come before the flag is set. With SHIPFLAG_GOLDENPOWERPOD on, AddOrbital
    // would store ammunition for later and create no orbital.
    for (int32 i = 0; i < kGoldenPodOrbitals; ++i) {
        AddOrbital();
    }
    ship->m_objectFlags |= SHIPFLAG_GOLDENPOWERPOD;
    ship->SyncShipFlags();
    return true;
}

// Counts the pod down and, on the call that reaches 0, undoes what GiveGoldenPowerPod did. The
// endless-pod cheat stops the count, so the pod stays as it is.
void zadPlayer::TickGoldenPowerPod()
{
    zadPuppet* ship = GetPuppet();
    if (m_fGoldenPodTime <= 0.0f || ship == nullptr || (ship->m_objectFlags & SHIPFLAG_GOLDENPOWERPOD) == 0 ||
        (CheatFlags() & kCheatEndlessGoldenPod) != 0) {
        return;
    }
    // A time of 2.5 goes to 1.5, 0.5 and then 0, so the pod ends on the third call. The step is
    // held at 0 and never stores a negative time.
    m_fGoldenPodTime = m_fGoldenPodTime - 1.0f > 0.0f ? m_fGoldenPodTime - 1.0f : 0.0f;
    if (m_fGoldenPodTime > 0.0f) {
        return;
    }
    // The flag has to go before the orbitals are restored, or AddOrbital would bank them again and
    // Last below would have no new orbital to return.
    ship->m_objectFlags &= ~int32(SHIPFLAG_GOLDENPOWERPOD);
    ship->SyncShipFlags();
    m_cOrbitals.Clear();
    // An entry of -1 restores nothing. The rest get a new orbital, which AddOrbital fills to the
    // maximum and which then takes the saved count. Each entry is set back to -1, so the next pod
    // starts with none saved.
    for (int32& saved : m_nSavedOrbitalAmmo) {
        if (saved >= 0 && AddOrbital()) {
            m_cOrbitals.Last().m_nAmmo = saved;
        }
        saved = -1;
    }
    m_byPowerLevel = m_bySavedPowerLevel;
}

// Creates an orbital at once or, while the golden power pod runs, banks one for its end. Both
// return true, so a caller that goes on to use the new element must know that the flag is off.
bool zadPlayer::AddOrbital()
{
    zadPuppet* ship = GetPuppet();
    if (ship == nullptr) {
        return false;
    }
    zadPrimaryWeaponInfo* orbitPulsar = zadPrimaryWeaponDefinition::Find(kOrbitalWeapon);
    if ((ship->m_objectFlags & SHIPFLAG_GOLDENPOWERPOD) != 0) {
        // Banked for the end of the pod, into the first entry that restores nothing (an entry of
        // 0 would restore an orbital that is gone at once).
        for (int32& saved : m_nSavedOrbitalAmmo) {
            if (saved <= 0) {
                const zadPrimaryWeaponInfo* info =
                    m_cOrbitals.Length() != 0 ? m_cOrbitals[0].m_pDefinition : orbitPulsar;
                // The stored count is that of a full orbital. Without ammunition data it is 1,
                // because a value of 0 would count as a free entry here.
                saved = info != nullptr && info->ammo != nullptr ? info->ammo->max : 1;
                return true;
            }
        }
        return false;
    }
    if (m_cOrbitals.Length() >= uint32(kMaxOrbitals) || orbitPulsar == nullptr) {
        return false;
    }
    zadCorvathOrbitalWeapon* orbital = m_cOrbitals.Push(zadCorvathOrbitalWeapon(orbitPulsar, this));
    orbital->m_nAmmo = AmmoMax(orbitPulsar->ammo);
    orbital->m_bOwned = true;
    orbital->SetOrbitParticle(zadGame::cParticles->SpawnIndexed(kOrbitParticleEffect, ship, ship->m_group));
    // Spacing comes after the push, because the angles depend on the new number of orbitals; those
    // already circling are moved too.
    SpaceOrbitals();
    zadGameInstance& game = GameInstance();
    const int32 local = game.GetLocalPlayerNum(this);
    // The achievement needs the last free place to be filled, by a player who is local and active.
    // Banked orbitals return earlier and do not count towards it.
    if (m_cOrbitals.Length() == uint32(kMaxOrbitals) && local >= 0 && game.IsLocalPlayerActive(local) &&
        !zad::cAchievements->IsUnlocked(kOrbitalsAchievement)) {
        zad::cAchievements->Unlock(kOrbitalsAchievement);
    }
    return true;
}

void zadPlayer::SpaceOrbitals()
{
    const uint32 n = m_cOrbitals.Length();
    for (uint32 i = 0; i < n; ++i) {
        // Spreads the orbitals evenly over a full turn. Four of them stand at 0, a quarter, a half
        // and three quarters of kTwoPi.
        m_cOrbitals[i].m_fAngle = float(i) * (zadCorvathOrbitalWeapon::kTwoPi / float(n));
    }
}

// ---- selection ---------------------------------------------------------------------------------------------

bool zadPlayer::NoPrimaryAmmoLeft() const
{
    // Looks at the pools through the slots, so a pool that no slot points to does not count. With
    // no pools at all the answer is true.
    for (uint32 i = 0; i < m_primaryWeapons.Length(); ++i) {
        const int32* pool = m_primaryWeapons[i].m_pAmmoPool;
        if (pool != nullptr && *pool > 0) {
            return false;
        }
    }
    return true;
}

namespace {
// Every pool empty: the first owned default weapon becomes current. Definitions that name no
// default primary weapon keep the current weapon (reported once).
void FallBackToDefaultPrimary(zadPlayer& player)
{
    for (uint32 i = 0; i < player.m_primaryWeapons.Length(); ++i) {
        zadCorvathPrimaryWeapon& slot = player.m_primaryWeapons[i];
        if (slot.m_bOwned && slot.m_pDefinition != nullptr && slot.m_pDefinition->bDefault) {
            player.m_pCurrentPrimary = &slot;
            slot.CycleVariant();
            return;
        }
    }
    // The flag is kept in the player, so the warning appears once for each player and not on every
    // attempt to switch.
    if (!player.m_bWarnedNoDefaultPrimary) {
        player.m_bWarnedNoDefaultPrimary = true;
        zadPlatform::cApp->Warning("zadPlayer: no default primary weapon to fall back on; the current weapon stays\n");
    }
}
} // namespace

// Moves to the next slot that can fire. An automatic call, as when a weapon is removed, ignores
// the fire button, makes no announcement and also accepts a default weapon without ammunition.
void zadPlayer::NextPrimaryWeapon(bool automatic)
{
    const int32 start = SlotOf(m_primaryWeapons, m_pCurrentPrimary);
    if (start < 0 || (!automatic && (m_cmd.m_wActions & PCMD_FIREPRIMARY) != 0)) {
        return;
    }
    const zadPrimaryWeaponInfo* before = m_pCurrentPrimary->m_pDefinition;
    const int32 found = WalkSlots(m_primaryWeapons, start, 1, [automatic](const zadCorvathPrimaryWeapon& w) {
        return w.GetAmmo() > 0 || (automatic && w.m_pDefinition->bDefault);
    });
    // The walk tries the current slot last, so a lone usable weapon is found again and still gets
    // its CycleVariant call.
    if (found >= 0) {
        m_pCurrentPrimary = &m_primaryWeapons[uint32(found)];
        m_pCurrentPrimary->CycleVariant();
    }
    // The announcement depends on the definition having changed, not on a slot having been found.
    // Returning here is fine, since a player's own switch only lands on a weapon with ammunition.
    if (m_pCurrentPrimary->m_pDefinition != before && !automatic) {
        AnnouncePrimary();
        return;
    }
    if (NoPrimaryAmmoLeft()) {
        FallBackToDefaultPrimary(*this);
    }
}

// The backward counterpart of NextPrimaryWeapon for the player's own input: it has no automatic
// mode, and a default weapon without ammunition is not accepted in the walk.
void zadPlayer::PrevPrimaryWeapon()
{
    const int32 start = SlotOf(m_primaryWeapons, m_pCurrentPrimary);
    if (start < 0 || (m_cmd.m_wActions & PCMD_FIREPRIMARY) != 0) {
        return;
    }
    const zadPrimaryWeaponInfo* before = m_pCurrentPrimary->m_pDefinition;
    const int32 found =
        WalkSlots(m_primaryWeapons, start, -1, [](const zadCorvathPrimaryWeapon& w) { return w.GetAmmo() > 0; });
    if (found >= 0) {
        m_pCurrentPrimary = &m_primaryWeapons[uint32(found)];
        m_pCurrentPrimary->CycleVariant();
    }
    if (m_pCurrentPrimary->m_pDefinition != before) {
        AnnouncePrimary();
    } else if (NoPrimaryAmmoLeft()) {
        FallBackToDefaultPrimary(*this);
    }
}

// Works like NextPrimaryWeapon but tests each slot's own count. There is no default secondary, so
// when nothing has ammunition the selection stays where it is.
void zadPlayer::NextSecondaryWeapon(bool automatic)
{
    const int32 start = SlotOf(m_secondaryWeapons, m_pCurrentSecondary);
    if (start < 0 || (!automatic && (m_cmd.m_wActions & PCMD_FIRESECONDARY) != 0)) {
        return;
    }
    const zadSecondaryWeaponInfo* before = m_pCurrentSecondary->m_pDefinition;
    const int32 found =
        WalkSlots(m_secondaryWeapons, start, 1, [](const zadCorvathSecondaryWeapon& w) { return w.m_iAmmo > 0; });
    if (found >= 0) {
        m_pCurrentSecondary = &m_secondaryWeapons[uint32(found)];
        m_pCurrentSecondary->CycleVariant();
    }
    if (m_pCurrentSecondary->m_pDefinition != before && !automatic) {
        AnnounceSecondary();
    }
}

void zadPlayer::PrevSecondaryWeapon()
{
    const int32 start = SlotOf(m_secondaryWeapons, m_pCurrentSecondary);
    if (start < 0 || (m_cmd.m_wActions & PCMD_FIRESECONDARY) != 0) {
        return;
    }
    const zadSecondaryWeaponInfo* before = m_pCurrentSecondary->m_pDefinition;
    const int32 found =
        WalkSlots(m_secondaryWeapons, start, -1, [](const zadCorvathSecondaryWeapon& w) { return w.m_iAmmo > 0; });
    if (found >= 0) {
        m_pCurrentSecondary = &m_secondaryWeapons[uint32(found)];
        m_pCurrentSecondary->CycleVariant();
    }
    // Coming back to the same definition makes no announcement.
    if (m_pCurrentSecondary->m_pDefinition != before) {
        AnnounceSecondary();
    }
}

void zadPlayer::SelectPrimaryWeapon(int32 slot)
{
    if (m_pCurrentPrimary == nullptr || (m_cmd.m_wActions & PCMD_FIRESECONDARY) != 0 || slot < 0 ||
        uint32(slot) >= m_primaryWeapons.Length() || !m_primaryWeapons[uint32(slot)].m_bOwned) {
        return;
    }
    m_pCurrentPrimary = &m_primaryWeapons[uint32(slot)];
    // Picking a slot directly leaves its variant alone unless the cheat is on; the cycling methods
    // call CycleVariant on every slot they land on.
    if ((CheatFlags() & kCheatPrimaryVariants) != 0) {
        m_pCurrentPrimary->CycleVariant();
    }
    AnnouncePrimary();
}

void zadPlayer::SelectSecondaryWeapon(int32 slot)
{
    if (m_pCurrentSecondary == nullptr || (m_cmd.m_wActions & PCMD_FIRESECONDARY) != 0 || slot < 0 ||
        uint32(slot) >= m_secondaryWeapons.Length() || !m_secondaryWeapons[uint32(slot)].m_bOwned) {
        return;
    }
    m_pCurrentSecondary = &m_secondaryWeapons[uint32(slot)];
    if ((CheatFlags() & kCheatSecondaryVariants) != 0) {
        m_pCurrentSecondary->CycleVariant();
    }
    AnnounceSecondary();
}

// Differs from SelectPrimaryWeapon in that it ignores the buttons, calls CycleVariant without a
// cheat and announces nothing. It also needs a current weapon to replace.
void zadPlayer::SelectPrimaryBySlot(int32 slot)
{
    if (m_pCurrentPrimary == nullptr || slot < 0 || uint32(slot) >= m_primaryWeapons.Length()) {
        return;
    }
    zadCorvathPrimaryWeapon& w = m_primaryWeapons[uint32(slot)];
    if (w.m_bOwned && w.m_pDefinition != nullptr) {
        m_pCurrentPrimary = &w;
        w.CycleVariant();
    }
}

void zadPlayer::SelectSecondaryBySlot(int32 slot)
{
    if (m_pCurrentSecondary == nullptr || slot < 0 || uint32(slot) >= m_secondaryWeapons.Length()) {
        return;
    }
    zadCorvathSecondaryWeapon& w = m_secondaryWeapons[uint32(slot)];
    if (w.m_bOwned && w.m_pDefinition != nullptr) {
        m_pCurrentSecondary = &w;
        w.CycleVariant();
    }
}

namespace {
void Announce(zadPlayer& player, const zadStr* prefix)
{
    zadCorvathBikeComp* bikeComp = zadGame::cBikeComp;
    if (bikeComp->IsEnabled() && bikeComp->SpeaksWeaponNames()) {
        const int32 local = GameInstance().GetLocalPlayerNum(&player);
        // Speech goes to local players. For another player, or without a prefix, nothing is
        // spoken, and the return below keeps the select sound from playing instead.
        if (prefix != nullptr && local >= 0) {
            bikeComp->Speak(local, prefix->c_str());
        }
        return;
    }
    if (zadPuppet* ship = player.GetPuppet()) {
        ship->PlaySound(kWeaponSelectSound, false, 1.0f);
    }
}
} // namespace

void zadPlayer::AnnouncePrimary()
{
    const zadPrimaryWeaponInfo* info = m_pCurrentPrimary != nullptr ? m_pCurrentPrimary->m_pDefinition : nullptr;
    Announce(*this, info != nullptr ? &info->bikeCompPrefix : nullptr);
}

void zadPlayer::AnnounceSecondary()
{
    const zadSecondaryWeaponInfo* info = m_pCurrentSecondary != nullptr ? m_pCurrentSecondary->m_pDefinition : nullptr;
    Announce(*this, info != nullptr ? &info->bikeCompPrefix : nullptr);
}

// ---- the weapon steps of Tick ----------------------------------------------------------------------------

void zadPlayer::TickWeapons()
{
    // The slot arrays hold exactly their element classes: direct calls.
    if (m_primaryWeapons.Length() != 0) {
        // The length test guards the address of element 0, which an empty array does not have.
        zadCorvathPrimaryWeapon::TickAll(&m_primaryWeapons[0], m_primaryWeapons.Length());
    }
    if (m_secondaryWeapons.Length() != 0) {
        zadCorvathSecondaryWeapon::TickAll(&m_secondaryWeapons[0], m_secondaryWeapons.Length());
    }
    if (m_cOrbitals.Length() != 0) {
        zadCorvathOrbitalWeapon::TickAll(&m_cOrbitals[0], m_cOrbitals.Length());
    }
}

void zadPlayer::RemoveSpentOrbitals()
{
    bool removed = false;
    // Runs from the end so that a removal cannot disturb an index still to be visited. The test
    // i-- > 0 lets the unsigned counter stop after index 0.
    for (uint32 i = m_cOrbitals.Length(); i-- > 0;) {
        if (m_cOrbitals[i].m_nAmmo <= 0) {
            m_cOrbitals.RemoveIndex(i);
            removed = true;
        }
    }
    // Closes the gap that a removed orbital leaves in the circle. Without a removal the angles are
    // left alone.
    if (removed && m_cOrbitals.Length() != 0) {
        SpaceOrbitals();
    }
}

// The primary button fires the current weapon and the orbitals together; orbitals fire even when
// no primary is current.
void zadPlayer::FireWeapons()
{
    if ((m_cmd.m_wActions & PCMD_FIREPRIMARY) != 0) {
        if (m_pCurrentPrimary != nullptr) {
            m_pCurrentPrimary->Fire();
        }
        for (uint32 i = 0; i < m_cOrbitals.Length(); ++i) {
            // An orbital still waiting to fire again does nothing (its Fire's first test).
            if (!(m_cOrbitals[i].m_fRefire > 0.0f)) {
                m_cOrbitals[i].Fire();
            }
        }
    } else if (m_pCurrentPrimary != nullptr && m_pCurrentPrimary->m_fCharge > 0.0f) {
        // Releasing the button lets a charged shot go.
        m_pCurrentPrimary->Fire();
    }
    // Tested apart from the primary button, so both weapons can fire in the same call.
    if ((m_cmd.m_wActions & PCMD_FIRESECONDARY) != 0 && m_pCurrentSecondary != nullptr) {
        m_pCurrentSecondary->Fire();
    }
}
