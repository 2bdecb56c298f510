// The Exogenon boss brain: a stationary gun that rises out of hiding at one of its level's spots,
// looks for the ship, fires a sweep of shots and side missiles and sinks to rise elsewhere.
//
// The spots are the spawn places (with their rooms) of the level's Exogenon enemies, in one shared
// list: the first one registered is the boss, the later ones wait hidden. The list belongs to the
// level: it is emptied when the level goes, and a brain destroyed after that leaves a later
// level's spots alone. Without the first local player's ship (dead between ships, or none on a
// server) the boss neither aims nor fires and its mode waits.
#include "game/corvathGame.h"
#include "game/defs/enemyDef.h"
#include "game/defs/primaryWeaponDef.h"
#include "game/defs/secondaryWeaponDef.h"
#include "game/enemy/corvathAIBrain.h"
#include "game/enemy/corvathEnemy.h"
#include "game/game.h"
#include "game/level/corvathLevel.h"
#include "game/particles/particleManager.h"
#include "game/player/player.h"
#include "game/playerPuppet/puppet.h"
#include "math/scalarMath.h"

#include <cmath>

ZAD_IMPLEMENT_CLASS(zadCorvathAIBrainExogenon, zadCorvathAIBrain)

namespace {

constexpr float kExoDegToRad = 0.017453292f;
constexpr uint8 kExoWhite[4] = {255, 255, 255, 255};

uint32& ExoGeneration()
{
    static uint32 generation = 1;
    return generation;
}

// The first local player's ship while it is in play, or null.
zadPuppet* ExoShip()
{
    zadPlayer* first = GameInstance().GetLocalPlayer(0);
    zadPuppet* ship = first != nullptr ? first->GetPuppet() : nullptr;
    if (ship == nullptr || ship->IsRemoved() || (ship->m_dwPuppetFlags & PSF_KILLED) != 0) {
        return nullptr;
    }
    return ship;
}

zadVec3 ExoAxis(const zadMatrix& m, int32 row)
{
    return zadVec3(m.m[row][0], m.m[row][1], m.m[row][2]);
}

void ExoSpawn(const zadStr& effect, zadCorvathEnemy& owner, const zadVec3& position, const zadQuat& orientation,
              uint32 flags)
{
    if (effect.Length() == 0 || zadGame::cParticles == nullptr) {
        return;
    }
    zadGame::cParticles->Spawn(effect, &owner, zadVec3(0.0f, 0.0f, 0.0f), position, orientation, owner.m_group, nullptr,
                               -1, flags, kExoWhite, PARTICLE_NET_DECIDE);
}

} // namespace

zadArray<zadCorvathAIBrainExogenon::Spot>& zadCorvathAIBrainExogenon::Spots()
{
    static zadArray<Spot> spots{8};
    return spots;
}

void zadCorvathAIBrainExogenon::ClearSpots()
{
    Spots().Clear();
    ++ExoGeneration();
}

zadCorvathAIBrainExogenon::~zadCorvathAIBrainExogenon()
{
    zadArray<Spot>& spots = Spots();
    if (m_bRegistered && spots.Length() != 0 && spots[spots.Length() - 1].generation == m_generation) {
        spots.Pop();
    }
}

void zadCorvathAIBrainExogenon::Init()
{
    static const zadCorvathAIModeTable kTable = [] {
        zadCorvathAIModeTable table;
        table.AddEvent("OnBeginLevel", &zadCorvathAIBrainExogenon::OnBeginLevelEvent);
        table.AddEvent("InitTransientData", &zadCorvathAIBrainExogenon::RegisterSpot);
        table.AddMode("MODE_Idle", &zadCorvathAIBrainExogenon::ModeIdle);
        table.AddMode("MODE_Scan", &zadCorvathAIBrainExogenon::ModeScan);
        table.AddMode("MODE_MoveDown", &zadCorvathAIBrainExogenon::ModeMoveDown);
        table.AddMode("MODE_MoveUp", &zadCorvathAIBrainExogenon::ModeMoveUp);
        table.AddMode("MODE_Fire", &zadCorvathAIBrainExogenon::ModeFire);
        table.AddMode("MODE_Sweep", &zadCorvathAIBrainExogenon::ModeSweep);
        return table;
    }();
    m_pModes = &kTable;
}

void zadCorvathAIBrainExogenon::Start()
{
    zadCorvathEnemy& owner = *m_pOwner;
    owner.FindNearestNode();
    owner.m_bResetComponentFlags = true;
    m_dwSavedSteer = 0;
    m_bFiring = false;
    RegisterSpot();
}

void zadCorvathAIBrainExogenon::RegisterSpot()
{
    zadCorvathEnemy& owner = *m_pOwner;
    zadArray<Spot>& spots = Spots();
    // A restored enemy keeps the state it was saved in; otherwise any but the first waits hidden.
    const bool restored = (owner.m_actorFlags & zadActor::kFlagRestored) != 0;
    if (spots.Length() != 0 && !restored) {
        owner.m_state = zadCorvathEnemy::STATE_WAITING;
        owner.m_actorFlags |= zadActor::kFlagHidden;
    }
    // The spawn place, not the present origin (the boss may be parked high above it).
    Spot spot;
    spot.position = owner.m_spawn.origin;
    spot.group = owner.m_spawn.group;
    spot.generation = ExoGeneration();
    spots.Push(spot);
    m_bRegistered = true;
    m_generation = spot.generation;
}

void zadCorvathAIBrainExogenon::PlaceAt(uint32 i)
{
    zadCorvathEnemy& owner = *m_pOwner;
    const Spot& spot = Spots()[i];
    owner.m_origin = spot.position;
    owner.m_group = spot.group;
    owner.LinkToGroups();
    owner.UpdateBounds();
}

bool zadCorvathAIBrainExogenon::AimAtPlayer()
{
    zadCorvathEnemy& owner = *m_pOwner;
    zadPuppet* ship = ExoShip();
    if (ship == nullptr) {
        return false;
    }
    AimAt(owner.m_invRotation, ship->m_origin, owner.m_origin);
    owner.m_dwControl |= m_dwSteer;
    m_fDesiredYawRate = m_fAimYaw;
    m_fDesiredPitchRate = m_fAimPitch;
    return true;
}

void zadCorvathAIBrainExogenon::Think()
{
    zadCorvathEnemy& owner = *m_pOwner;
    if (owner.m_shield <= 0.0f && owner.m_state != zadCorvathEnemy::STATE_DEAD) {
        owner.m_state = zadCorvathEnemy::STATE_DEAD;
        return;
    }
    owner.m_dwControl = 0;
    m_bFiring = false;
    RunMode();
    if (m_pOwner == nullptr || owner.IsRemoved() || (m_dwFlags & AISENSE_AWAKE) == 0) {
        return;
    }
    if (m_bFiring) {
        FireAtPlayer();
    }
    const zadEnemyInfo& info = *owner.EnemyInfo();
    const uint32 c = owner.m_dwControl;
    float step = c != 0 ? info.accelerationTurn * info.maxSpeedTurn : 0.0f;
    if (m_bFiring) {
        step *= 0.5f;
    }
    if ((c & 0x40) != 0 && owner.m_fYawRate < m_fDesiredYawRate) {
        owner.m_fYawRate += step;
    }
    if ((c & 0x80) != 0 && owner.m_fYawRate > m_fDesiredYawRate) {
        owner.m_fYawRate -= step;
    }
    owner.m_fYawRate *= 1.0f - info.deaccelerationTurn;
    owner.Rotate(owner.m_fYawRate * kExoDegToRad, 0.0f, 0.0f);
}

void zadCorvathAIBrainExogenon::FireAtPlayer()
{
    zadCorvathEnemy& owner = *m_pOwner;
    zadPuppet* ship = ExoShip();
    const zadPrimaryWeaponInfo* weapon = owner.m_pPrimaryWeapon;
    if (weapon == nullptr || ship == nullptr) {
        return;
    }
    const zadVec3 forward = ExoAxis(owner.m_rotation, 1);
    const zadVec3 up = ExoAxis(owner.m_rotation, 2);
    const zadVec3 d3 = ship->m_origin - owner.m_origin;
    const float d = std::sqrt(d3.Dot(d3));
    zadVec3 aim = forward * d;
    aim.z -= owner.m_origin.z - ship->m_origin.z;
    const float length = std::sqrt(aim.Dot(aim));
    aim = length > 1e-6f ? aim * (1.0f / length) : forward;
    // The weapon has three power levels.
    const int32 p = owner.EnemyInfo()->powerLevel < 0 ? 0 : (owner.EnemyInfo()->powerLevel > 2 ? 2 : owner.EnemyInfo()->powerLevel);
    ExoSpawn(weapon->particle_1[p], owner, owner.m_origin + forward * 90.0f, aim.ToQuatWithUp(up), 0x80);
}

void zadCorvathAIBrainExogenon::FireSideMissiles()
{
    zadCorvathEnemy& owner = *m_pOwner;
    const zadSecondaryWeaponInfo* weapon = owner.m_pSecondaryWeapon;
    if (weapon == nullptr) {
        return;
    }
    const zadVec3 right = ExoAxis(owner.m_rotation, 0);
    const zadQuat orientation = right.ToQuatWithUp(ExoAxis(owner.m_rotation, 2));
    ExoSpawn(weapon->particle_1, owner, owner.m_origin + right * 150.0f, orientation, 0x100);
    ExoSpawn(weapon->particle_1, owner, owner.m_origin - right * 150.0f, orientation, 0x100);
}

void zadCorvathAIBrainExogenon::ModeIdle()
{
    zadCorvathEnemy& owner = *m_pOwner;
    UpdateSenses(true, true);
    if (owner.CurrentAnimation() != 4) {
        owner.SetAnimation(4);
        return;
    }
    zadArray<Spot>& spots = Spots();
    if (spots.Length() != 0) {
        PlaceAt(0);
        owner.m_origin.z += kParkHeight;
        owner.UpdateBounds();
    }
    if ((m_dwFlags & AISENSE_AWAKE) == 0) {
        return;
    }
    if (m_fModeTime > 0.0f) {
        m_fModeTime = std::fmax(m_fModeTime - 1.0f, 0.0f);
        return;
    }
    zadPuppet* ship = ExoShip();
    if (ship == nullptr || spots.Length() == 0) {
        return; // waits for a ship to rise at
    }
    const uint32 count = spots.Length();
    const uint32 start = uint32(zadMath::RandMax(int32(count)));
    for (uint32 tries = 0; tries <= count; ++tries) {
        PlaceAt((start + tries) % count);
        const zadVec3 d = ship->m_origin - owner.m_origin;
        if (std::sqrt(d.Dot(d)) >= kMinSpotDistance) {
            break;
        }
    }
    if (zadPlayer* first = GameInstance().GetLocalPlayer(0)) {
        first->AddEnemyHealthBar(&owner);
    }
    owner.SetAnimation(0);
    SetMode("MODE_MoveDown");
}

void zadCorvathAIBrainExogenon::ModeMoveDown()
{
    zadCorvathEnemy& owner = *m_pOwner;
    AimAtPlayer();
    owner.m_fAnimSpeed = 1.5f;
    if (owner.m_bAnimating) {
        return;
    }
    zadPuppet* ship = ExoShip();
    const bool seen = ship != nullptr && HasClearLOS(ship->m_origin);
    if (seen && zadMath::RandByte() < 128) {
        owner.SetAnimation(1);
        SetMode("MODE_Scan");
        return;
    }
    SetMode("MODE_MoveUp");
    owner.SetAnimation(3);
    if (seen && owner.m_pSecondaryWeapon != nullptr) {
        const zadQuat orientation = ExoAxis(owner.m_rotation, 1).ToQuatWithUp(ExoAxis(owner.m_rotation, 2));
        ExoSpawn(owner.m_pSecondaryWeapon->particle_1, owner, owner.m_origin + zadVec3(0.0f, 90.0f, 0.0f), orientation,
                 0x100);
    }
    FireSideMissiles();
}

void zadCorvathAIBrainExogenon::ModeScan()
{
    zadCorvathEnemy& owner = *m_pOwner;
    AimAtPlayer();
    owner.m_fAnimSpeed = 2.0f;
    if (owner.m_bAnimating) {
        return;
    }
    zadPuppet* ship = ExoShip();
    if (ship != nullptr && HasClearLOS(ship->m_origin)) {
        SetMode("MODE_Fire");
        owner.SetAnimation(2);
        m_fModeTime = 126.760566f;
        return;
    }
    SetMode("MODE_MoveUp");
    owner.SetAnimation(3);
    FireSideMissiles();
}

void zadCorvathAIBrainExogenon::ModeFire()
{
    zadCorvathEnemy& owner = *m_pOwner;
    owner.m_fAnimSpeed = 1.0f;
    if (m_fModeTime <= 0.0f) {
        return;
    }
    m_fModeTime = std::fmax(m_fModeTime - 1.0f, 0.0f);
    if (m_fModeTime == 0.0f) {
        SetMode("MODE_Sweep");
        AimAtPlayer();
        m_dwSavedSteer = m_dwSteer;
        m_fSavedYaw = m_fAimYaw;
        m_fSavedPitch = m_fAimPitch;
        m_fModeTime = 50.704227f;
    }
}

void zadCorvathAIBrainExogenon::ModeSweep()
{
    zadCorvathEnemy& owner = *m_pOwner;
    m_bFiring = true;
    if (m_fModeTime > 0.0f) {
        m_fModeTime = std::fmax(m_fModeTime - 1.0f, 0.0f);
        AimAtPlayer();
    }
    if (owner.m_bAnimating) {
        return;
    }
    SetMode("MODE_MoveUp");
    owner.SetAnimation(3);
}

void zadCorvathAIBrainExogenon::ModeMoveUp()
{
    zadCorvathEnemy& owner = *m_pOwner;
    owner.m_fAnimSpeed = 2.0f;
    if (owner.m_bAnimating) {
        return;
    }
    SetMode("MODE_Idle");
    m_fModeTime = (zadMath::RandFloat() * 0.5f + 0.5f) * 50.704227f;
}
