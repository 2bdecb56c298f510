/*
 * Flies a player's ship and keeps what its pilot sees and hears in step with it. Tick passes the
 * command through the demo, runs down the timers, lets Steer turn the command into thrust and turn
 * rates, and has FlyAndCollide move the ship, after which pickups, water, groups, triggers and
 * damping follow from that move. The skin supplies the model and the handling values, and water
 * swaps the handling. SetupView builds the camera from interpolated values plus bobbing, bank and
 * kicks. Results kept for a ship at rest are tied to its exact position and dropped by ForgetRest.
 */
#include "game/playerPuppet/puppet.h"

#include "audio/audio.h"
#include "core/cvar.h"
#include "core/networkState.h"
#include "core/stats.h"
#include "framework/assert.h"
#include "game/bgObject/bgObject.h"
#include "game/corvathCollision.h"
#include "game/corvathDemo.h"
#include "game/corvathGame.h"
#include "game/defs/bikeModDef.h"
#include "game/defs/playerSkinDef.h"
#include "game/game.h"
#include "game/gameMode/gameMode.h"
#include "game/hudWidgets/corvathBikeComp.h"
#include "game/level/corvathLevel.h"
#include "game/level/corvathPickup.h"
#include "game/model/corvathCOB.h"
#include "game/model/corvathMX.h"
#include "game/model/renderView.h"
#include "game/model/vertexLight.h"
#include "game/player/player.h"
#include "math/scalarMath.h"
#include "math/sphere.h"
#include "platform/platformApp.h"
#include "renderer/renderCommandList.h"
#include "renderer/resolutionScale.h"

#include <cmath>
#include <cstring>

ZAD_IMPLEMENT_CLASS(zadPuppet, zadCorvathObject)

extern zadCvar r_fov;

namespace {
// Cheat bits of the game instance's cheat-flag word.
constexpr uint32 kCheatGod = 0x2;
constexpr uint32 kCheatDemigod = 0x8;
constexpr uint32 kCheatAltModels = 0x100;
constexpr uint32 kPuppetCheatInfiniteNitro = 0x200;
constexpr uint32 kCheatStealth = 0x10000;

constexpr float kMaxKick = 0.34906584f;    // 20 degrees
constexpr float kBobBlend = 0.0061558187f; // 0.5 - 0.5 cos(0.15707964)

zadVec3 PuppetAxis(const zadMatrix& m, int32 row)
{
    return zadVec3(m.m[row][0], m.m[row][1], m.m[row][2]);
}

float Clamp(float v, float lo, float hi)
{
    return v < lo ? lo : (v > hi ? hi : v);
}

float Length(const zadVec3& v)
{
    return std::sqrt(v.Dot(v));
}

// The rotation of half angles about the local axes, as Rotate builds it.
zadQuat EulerQuat(float yaw, float pitch, float roll)
{
    const float sy = std::sin(yaw * 0.5f), cy = std::cos(yaw * 0.5f);
    const float sp = std::sin(pitch * 0.5f), cp = std::cos(pitch * 0.5f);
    const float sr = std::sin(roll * 0.5f), cr = std::cos(roll * 0.5f);
    return zadQuat::FromComponents(cr * sp * cy - sr * cp * sy, sr * cp * cy - cr * sp * sy,
                                   cr * cp * sy - sr * sp * cy, sr * sp * sy + cr * cp * cy);
}

// Axes 0, 1 and 2 are x, y and z. Axis 2 with an angle of PI gives the components (0, 0, 1, 0), a
// half turn.
zadQuat AxisQuat(int32 axis, float angle)
{
    const float s = std::sin(angle * 0.5f), c = std::cos(angle * 0.5f);
    return zadQuat::FromComponents(axis == 0 ? s : 0.0f, axis == 1 ? s : 0.0f, axis == 2 ? s : 0.0f, c);
}

struct PuppetStats {
    zadStatGroup group{"puppet", "Corvath Player Actor Info"};
    zadStatSimpleCounter groupNumber{"Group", &group};
    zadStatSimpleVector position{"Position", &group};
    zadStatSimpleVector turn{"Turn Percentage", &group};
    zadStatSimpleVector speed{"Speed Percentage", &group};
    zadStatSimpleFloatCounter bank{"Bank Percentage", &group};
};

PuppetStats& Stats()
{
    // A local static is built on its first use, so the group is ready even if it is asked for
    // during the start-up of another source file.
    static PuppetStats stats;
    return stats;
}

// The statistics exist from start-up on, so that "stat puppet" finds its group.
[[maybe_unused]] const bool sStatsCreated = (Stats(), true);

void SetVector(zadStatSimpleVector& stat, const zadVec3& v)
{
    stat.m_fValue[0] = v.x;
    stat.m_fValue[1] = v.y;
    stat.m_fValue[2] = v.z;
}

zadCorvathLevel* PuppetLevel()
{
    return zadCorvathGame::GetLevel().Get();
}

bool ValidGroup(const zadCorvathLevel* level, int32 group)
{
    // The sign is tested before the conversion to unsigned. A true answer also proves that level
    // is not null, and callers rely on that to use it without a test of their own.
    return level != nullptr && group >= 0 && uint32(group) < level->GroupCount();
}

// Whether two values hold the same bits (the signs of zeros and NaNs included).
template <typename T>
bool PuppetSameBits(const T& a, const T& b)
{
    // The comparison covers the raw bytes, so T should be a type without padding. Unlike ==, it
    // treats a NaN as equal to itself, and a kept result stays usable.
    return std::memcmp(&a, &b, sizeof(T)) == 0;
}

// The sound device's reverb (null: off); nothing without a device.
void PuppetSetReverb(const zadReverbPreset* preset)
{
    if (zad::cAudio != nullptr) {
        zad::cAudio->SetReverb(preset);
    }
}
} // namespace

zadStatGroup& Puppet_GetStatGroup()
{
    return Stats().group;
}

// ---- springs and callouts ----------------------------------------------------------------------------

void zadPuppetKickSpring::Step()
{
    // Three stages in this order make a soft jolt: the impulse decays, the angle chases it, and
    // the output gathers the angle and is damped. With an impulse of 1, divisors of 4 and 2 and a
    // damping of 0.5, the first step gives 0.75, 0.375 and 0.1875. Neither divisor may be 0.
    m_fImpulse -= m_fImpulse / m_fImpulseDiv;
    m_fAngle += (m_fImpulse - m_fAngle) / m_fFollowDiv;
    m_fOutput = (m_fOutput + m_fAngle) * (1.0f - m_fDamping);
}

void zadPuppetKickSpring::Clear()
{
    // The divisors and the damping are settings and stay as they are.
    m_fAngle = m_fImpulse = m_fOutput = 0.0f;
}

void zadPuppetCallouts::Clear()
{
    // A score of -1 marks a ring entry as unused. The best score is not cleared, so points
    // regained up to the old best do not count as a new kill in UpdateCallouts.
    m_bArmed = false;
    m_nRing = 0;
    for (int32 i = 0; i < 8; ++i) {
        m_nKillTics[i] = 0;
        m_nKillScores[i] = -1;
    }
    m_bCampValid = false;
}

// ---- construction -------------------------------------------------------------------------------------

zadPuppet::zadPuppet()
{
    SetKindLinks(m_traceLinks, zadCorvathGroup::kKindTraced);
    zadInterpolantManagerLocal& manager = InterpolantManagerLocal();
    // The interpolants hold the addresses of this ship's members and sit in the manager's list, so
    // a ship must stay at one address from here until its destructor takes the nodes out.
    m_orientationInterp.m_pRefValue = &m_orientation;
    m_orientationInterp.Reset();
    m_orientationInterp.m_node.Add(manager.m_interpolants);
    m_bankInterp.m_pRefValue = &m_fBank;
    m_bankInterp.Reset();
    m_bankInterp.m_node.Add(manager.m_interpolants);
    m_bobInterp.m_pRefValue = &m_fBobPhase;
    m_bobInterp.Reset();
    m_bobInterp.m_node.Add(manager.m_interpolants);
    m_callouts.m_pShip = this;
}

zadPuppet::~zadPuppet()
{
    // The player may have been attached to another ship in the meantime, so the link is released
    // only while it still points here.
    if (m_pOwner != nullptr && m_pOwner->m_pActor == this) {
        m_pOwner->m_pActor.Release();
    }
    m_orientationInterp.m_node.Remove();
    m_bankInterp.m_node.Remove();
    m_bobInterp.m_node.Remove();
    ReleaseSkinModel();
}

float zadPuppet::GetOpacity()
{
    return (m_objectFlags & SHIPFLAG_STEALTH) != 0 ? 0.25f : 1.0f;
}

bool zadPuppet::SkipTick()
{
    const int32 net = zad::cNetworkState->GetState();
    return net == NETSTATE_HOSTING || net == NETSTATE_JOINED;
}

bool zadPuppet::IsLocal() const
{
    return GameInstance().IsLocalPuppet(this);
}

// On failure the ship stays where it is and m_nPlayerStart becomes -1. On success the position,
// group and orientation change together; the group lists are not touched here, and Spawn links the
// ship into them.
bool zadPuppet::MoveToPlayerStart(int32 index)
{
    zadCorvathLevel* level = PuppetLevel();
    ZAD_ASSERT_MSG(level != nullptr, "upLevel.IsValid()");
    const int16 start = int16(index);
    if (level == nullptr || start < 0 || uint64(start) >= level->m_playerStarts.Length()) {
        m_nPlayerStart = -1;
        return false;
    }
    const zadCorvathPlayerStart& ps = level->m_playerStarts[uint64(start)];
    if (!ValidGroup(level, ps.m_group)) {
        m_nPlayerStart = -1;
        return false;
    }
    m_origin = ps.m_position;
    m_group = ps.m_group;
    SetOrientation(ps.m_direction.ToQuatWithUp(ps.m_direction2));
    m_nPlayerStart = start;
    return true;
}

// Ties both ends: the ship points at its player and the player at the ship. An id out of range
// leaves both as they were.
void zadPuppet::AttachToPlayer(int32 id)
{
    ZAD_ASSERT_MSG(id >= 0 && id < MAX_PLAYERS, "id >= 0 && id < MAX_PLAYERS");
    if (id < 0 || id >= MAX_PLAYERS) {
        return;
    }
    zadPlayer& player = GameInstance().m_players[id];
    m_pOwner = &player;
    player.m_pActor = this;
    player.m_nId = id;
}

void zadPuppet::Spawn()
{
    ZAD_ASSERT_MSG(PuppetLevel() != nullptr, "zadCorvathGame::GetLevel().IsValid()");
    if (m_pOwner != nullptr) {
        // The skin comes first because it chooses the handling from which the shield, hull and
        // nitro below are read.
        SetSkin(m_pOwner->m_skin.c_str());
    }
    if (m_pHandling != nullptr) {
        m_shield = m_pHandling->startShield;
        m_hull = m_pHandling->startHull;
        // A ship restored from a save does not have its nitro topped up.
        if ((m_actorFlags & kFlagRestored) == 0) {
            GiveStartNitro();
        }
    }
    m_bAlive = true;
    ForgetRest();
    if (PuppetLevel() != nullptr) {
        LinkToGroups();
    }
    zadActor::Spawn();
    m_objectFlags |= SHIPFLAG_MOVER;
    // The skin is drawn with real-time vertex lighting.
    if (m_skinModel) {
        m_skinModel->m_dwFlags |= zadCorvathMXRenderResource::kFlagVertexLit;
    }
    if (m_pSkinCob != nullptr) {
        for (uint64 i = 0; i < m_pSkinCob->m_models.Length(); ++i) {
            if (m_pSkinCob->m_models[i]) {
                m_pSkinCob->m_models[i]->m_dwFlags |= zadCorvathMXRenderResource::kFlagVertexLit;
            }
        }
    }
    SyncShipFlags();
}

// Raises the nitro to the starting amount but does not lower it: with a start of 60, a player with
// 40 gets 60 and one with 80 keeps 80.
void zadPuppet::GiveStartNitro()
{
    if (m_pOwner != nullptr && m_pHandling != nullptr && m_pOwner->m_fNitro < m_pHandling->startNitro) {
        m_pOwner->m_fNitro = m_pHandling->startNitro;
    }
}

void zadPuppet::Remove()
{
    if (m_pOwner != nullptr && m_pOwner->m_pActor == this) {
        m_pOwner->m_pActor.Release();
    }
    // The destructor releases the model as well; the second release finds both holders empty and
    // does nothing.
    ReleaseSkinModel();
    zadCorvathObject::Remove();
}

// Drops the kept turn, the kept inside test and the kept node search. Clearing the flag and the
// two level pointers is enough, since the other kept fields are read only after these match.
void zadPuppet::ForgetRest()
{
    m_bTurnOfKept = false;
    m_pInsideLevel = nullptr;
    m_pNodeLevel = nullptr;
}

void zadPuppet::InitTransientData()
{
    ForgetRest();
    StartInterpolation();
    ResetBreadcrumbs();
    // A restored ship rebuilds what hangs on its saved flags and place: the headlight object, the
    // water sound with its handling, and its links in the group lists.
    if ((m_actorFlags & kFlagRestored) != 0) {
        if ((m_dwPuppetFlags & PSF_LIGHT) != 0 && IsLocal()) {
            CreateShipLight();
        }
        UpdateWaterState();
        if (m_pOwner != nullptr) {
            m_pOwner->m_restartPoints.Reset();
        }
        LinkToGroups();
    }
}

// Puts the ship back to the state of a new life without changing its position, group or skin. The
// flags are assigned, not masked one by one, so effects such as stealth and cheat protection from
// the old life end here.
void zadPuppet::ResetState()
{
    m_dwPuppetFlags = PSF_SPAWNHOLD;
    m_actorFlags = 0;
    m_fYawRate = m_fPitchRate = m_fRollRate = 0.0f;
    m_fBank = 0.0f;
    m_move = zadVec3(0.0f, 0.0f, 0.0f);
    m_thrust = zadVec3(0.0f, 0.0f, 0.0f);
    m_fBobPhase = m_fSpeed = m_fBobAmount = m_fBoostZoom = 0.0f;
    m_fDeathCamAngle = m_fDeathTime = m_fFireGlow = 0.0f;
    m_iDeathState = DEATHSTATE_FLYING;
    m_fShakeTime = m_fShakeStrength = m_fShakeDelay = 0.0f;
    m_fStealthTime = 0.0f;
    m_fPickupDelay = 0.0f;
    m_nPlayerStart = -1;
    // The interpolation flag is the one object flag that survives; the ship starts out
    // invulnerable.
    m_objectFlags = (m_objectFlags & kFlagInterpolated) | int32(SHIPFLAG_INVULNERABLE | SHIPFLAG_MOVER);
    m_bAlive = true;
    // Tick takes 1 off both timers per tic: steering returns on the 15th tic and the protection
    // ends on the 60th.
    m_fSpawnHold = 15.0f;
    m_fInvulnerableTime = 60.0f;
    ForgetRest();
    ResetBreadcrumbs();
    m_callouts.Clear();
    m_callouts.m_pShip = this;
    for (zadPuppetKickSpring& spring : m_kick) {
        spring.Clear();
    }
    // The normal handling is put back before the shield and hull are read, so a reset under water
    // also starts from its values. UpdateWaterState below then swaps in the water handling if
    // needed.
    if (m_pSkin != nullptr && m_pSkin->bikeModInfo != nullptr) {
        m_pHandling = m_pSkin->bikeModInfo;
    }
    m_shield = m_pHandling != nullptr ? m_pHandling->startShield : 128.0f;
    m_hull = m_pHandling != nullptr ? m_pHandling->startHull : 128.0f;
    GiveStartNitro();
    UpdateWaterState();
    SyncShipFlags();
}

// The group, the position and the orientation are judged separately: a bad one is dropped and the
// ship keeps its own value for that part, while the good ones are taken.
void zadPuppet::ApplyRemotePosition(const zadVec3& origin, int32 group, const zadQuat& orientation)
{
    zadCorvathLevel* level = PuppetLevel();
    if (ValidGroup(level, group)) {
        m_group = group;
        LinkToGroups();
    } else if (developer.GetBool()) {
        zadPlatform::cApp->Warning("zadPlayer::GrabNextInput: Group %i is out of range!\n", group);
    }
    // An infinity or a NaN let in here would spread through later moves and distance tests.
    if (std::isfinite(origin.x) && std::isfinite(origin.y) && std::isfinite(origin.z)) {
        m_origin = origin;
    }
    const float n2 = orientation.x * orientation.x + orientation.y * orientation.y + orientation.z * orientation.z +
                     orientation.w * orientation.w;
    // The received quaternion is scaled to length 1: (0, 0, 0, 2) has a squared length of 4 and
    // becomes (0, 0, 0, 1). The lower bound rejects a near-zero one, which has no direction and
    // would divide by almost 0.
    if (std::isfinite(n2) && n2 > 1e-12f) {
        const float inv = 1.0f / std::sqrt(n2);
        m_orientation =
            zadQuat::FromComponents(orientation.x * inv, orientation.y * inv, orientation.z * inv, orientation.w * inv);
        m_rotation.FromQuat(m_orientation);
        // The inverse has to follow the rotation at once, since Kick uses it to bring directions
        // into the ship's axes.
        m_invRotation = m_rotation.Invert();
    }
}

// ---- the tic ------------------------------------------------------------------------------------------

void zadPuppet::Tick()
{
    ZAD_ASSERT_MSG(m_pOwner != nullptr, "m_pOwner");
    if (m_pOwner == nullptr) {
        return;
    }
    zadPlayer& owner = *m_pOwner;
    zadGameInstance& game = GameInstance();
    // A recording demo takes the command, a playing one replaces it.
    zadGame::cDemo->RecordOrPlayCommand(owner.m_cmd);
    // The command has already gone through the demo at this point, so tics spent waiting for the
    // respawn still take their place in the recording.
    if (m_iDeathState == DEATHSTATE_RESPAWN) {
        return; // waits for the game mode's respawn
    }

    // Steer only drops the flag when the headlight is switched off; the light object itself is
    // released here on the next tic.
    if ((m_dwPuppetFlags & PSF_LIGHT) == 0 && m_pLighting != nullptr) {
        ReleaseLighting();
    }
    m_dwPuppetFlags &= ~uint32(PSF_RESET);

    zadGameMode* mode = game.GetGameModeObject();
    const bool multiplayer = game.m_gameMode != 0;
    if (mode != nullptr && mode->IsGameOver()) {
        // After the end of a multiplayer game the input is cleared and the ship runs the base tic
        // alone. In single player the tic goes on, with the protection renewed to 60 so that it
        // cannot run out.
        if (multiplayer) {
            owner.m_cmd.ClearTicInput();
            zadCorvathObject::Tick();
            SyncShipFlags();
            return;
        }
        m_objectFlags |= SHIPFLAG_INVULNERABLE;
        m_dwPuppetFlags |= PSF_INVULPOWERUP;
        m_fInvulnerableTime = 60.0f;
    }
    if (multiplayer) {
        UpdateCallouts();
    }
    if ((game.m_cheatFlags & kCheatGod) != 0) {
        m_dwPuppetFlags |= PSF_INVULNERABLE;
    }
    if ((game.m_cheatFlags & kCheatDemigod) != 0) {
        m_dwPuppetFlags |= PSF_HULL_KEPT;
    }
    m_objectFlags |= SHIPFLAG_MOVER;

    if ((game.m_cheatFlags & kCheatStealth) != 0) {
        // The time is held at 1 while the cheat is on, so the first tic without it counts down to
        // 0 and ends the stealth in the normal way, with the sound.
        m_fStealthTime = 1.0f;
        m_objectFlags |= SHIPFLAG_STEALTH;
    } else if (m_fStealthTime > 0.0f) {
        m_fStealthTime = m_fStealthTime - 1.0f > 0.0f ? m_fStealthTime - 1.0f : 0.0f;
        if (m_fStealthTime == 0.0f) {
            m_objectFlags &= ~int32(SHIPFLAG_STEALTH);
            PlaySound(PUPPETSOUND_UNCLOAK, false, -1.0f);
        }
    }
    // This delay counts in seconds, a sixtieth per tic, while the pickup delay on the next line
    // counts whole tics.
    m_fIncomingDelay = Clamp(m_fIncomingDelay - 0.016666668f, 0.0f, 1e30f);
    m_fPickupDelay = Clamp(m_fPickupDelay - 1.0f, 0.0f, 1e30f);

    for (zadPuppetKickSpring& spring : m_kick) {
        spring.Step();
    }
    UpdateShake();

    // The glow fades from 1 to 0 in about 120 tics. A shot fired in this tic overrides the fading.
    m_fFireGlow = Clamp(m_fFireGlow - 0.008333334f, 0.0f, 1.0f);
    if ((m_objectFlags & (SHIPFLAG_FIREDPRIMARY | SHIPFLAG_FIREDSECONDARY)) != 0) {
        m_fFireGlow = 1.0f;
    }
    // A shield above 10 clears the bit of the low-shield message, so that it can be shown again at
    // the next drop.
    if (m_shield > 10.0f) {
        m_dwPuppetFlags &= ~uint32(PSF_SHIELDMSG);
    }
    m_fSpawnHold = Clamp(m_fSpawnHold - 1.0f, 0.0f, 1e30f);
    if (m_fSpawnHold == 0.0f) {
        m_dwPuppetFlags &= ~uint32(PSF_SPAWNHOLD);
    }
    if (m_fInvulnerableTime > 0.0f) {
        m_fInvulnerableTime -= 1.0f;
        if (m_fInvulnerableTime <= 0.0f) {
            m_fInvulnerableTime = 0.0f;
            m_dwPuppetFlags &= ~uint32(PSF_INVULPOWERUP);
            m_objectFlags &= ~int32(SHIPFLAG_INVULNERABLE);
        }
    }

    // The spot-effect state of the MX skin, once its file has been read.
    if (m_skinModel && m_skinModel->IsReady()) {
        m_skinModel->InitSpotFx();
    }

    m_nodeMask = 1;
    // A ship without a node needs the full search. Later tics look just at the links of its node
    // and at its own group.
    if (m_pNearestNode == nullptr) {
        FindNearestNode();
    } else {
        UpdateNearestNode();
    }

    // During the spawn hold the command is ignored, but FlyAndCollide still runs, so an outside
    // push can move the ship.
    if ((m_dwPuppetFlags & PSF_SPAWNHOLD) == 0) {
        if (m_iDeathState == DEATHSTATE_FLYING) {
            Steer(owner);
        } else if (m_iDeathState == DEATHSTATE_SPINNING) {
            DeathSpin(owner);
        } else if (m_iDeathState == DEATHSTATE_EXPLODED || m_iDeathState == DEATHSTATE_WAITING) {
            // An exploded ship leaves the tic here and is not moved or collided any more.
            DeathWait(owner);
            SyncShipFlags();
            return;
        }
    }
    FlyAndCollide(owner);
    SyncShipFlags();
}

void zadPuppet::FlyAndCollide(zadPlayer& owner)
{
    zadGameInstance& game = GameInstance();
    zadCorvathObject::Tick();

    const zadBikeModInfo* h = m_pHandling;
    if (h != nullptr) {
        // The damping comes before the turn: with a deacceleration of 0.1, a rate of 10 turns the
        // ship by 9 this tic and leaves 9 for Steer to add to.
        m_fYawRate *= 1.0f - h->turn.deacceleration;
        m_fPitchRate *= 1.0f - h->turn.deacceleration;
        m_fRollRate *= 1.0f - h->roll.deacceleration;
    }
    // Rotate, with the turn of the same rates (a ship at rest: none) kept from the tic before.
    const float angles[3] = {m_fYawRate * kRateToRadians, m_fPitchRate * kRateToRadians, m_fRollRate * kRateToRadians};
    if (!m_bTurnOfKept || !PuppetSameBits(angles, m_fTurnOfAngles)) {
        m_turnOf = TurnOf(angles[0], angles[1], angles[2]);
        std::memcpy(m_fTurnOfAngles, angles, sizeof(angles));
        m_bTurnOfKept = true;
    }
    Turn(m_turnOf);
    if (h != nullptr) {
        // The limits apply to the two parts, not to their sum: a move at 2 times maxSpeed and a
        // velocity at 8 times, both in one direction, add up to a step of 10 times maxSpeed.
        m_move.ClampLength(2.0f * h->move.maxSpeed);
        m_velocity.ClampLength(8.0f * h->move.maxSpeed);
    }
    m_move = m_move + m_velocity;

    // Steer sets this flag anew in each tic with nitro held, and it is cleared below, so a boost
    // ends as soon as the requests stop.
    if ((m_dwPuppetFlags & PSF_BOOST) != 0) {
        if ((m_objectFlags & SHIPFLAG_GOLDENPOWERPOD) == 0 && (game.m_cheatFlags & kPuppetCheatInfiniteNitro) == 0) {
            // What leaves the nitro goes into the reserve, a twelfth per tic, so a full 100 lasts
            // about 1200 tics. The clamps keep both within 0 and 100.
            owner.m_fNitro = Clamp(owner.m_fNitro - 0.083333336f, 0.0f, 100.0f);
            owner.m_fNitroReserve = Clamp(owner.m_fNitroReserve + 0.083333336f, 0.0f, 100.0f);
        }
        SpawnSkinAfterBurnerFx(m_rotation, m_origin, m_group);
        m_dwPuppetFlags &= ~uint32(PSF_BOOST);
        // The view widens by a degree per tic up to 45 and narrows again at the same pace;
        // SetupView adds this to the field of view.
        m_fBoostZoom = m_fBoostZoom + 1.0f < 45.0f ? m_fBoostZoom + 1.0f : 45.0f;
        // The flag lets the sound play once at the start of a boost. It is cleared in the first
        // tic without one.
        if ((m_objectFlags & SHIPFLAG_BOOSTSOUND) == 0) {
            PlaySound(PUPPETSOUND_BOOST, false, -1.0f);
            m_objectFlags |= SHIPFLAG_BOOSTSOUND;
        }
    } else {
        m_objectFlags &= ~int32(SHIPFLAG_BOOSTSOUND);
        m_fBoostZoom = m_fBoostZoom - 1.0f > 0.0f ? m_fBoostZoom - 1.0f : 0.0f;
    }
    // Pickups are tested against the move as it stands before the sweep, which is why
    // CollectPickup makes its own trace against the world.
    CollectPickups();

    zadCorvathLevel* level = PuppetLevel();
    zadCorvathSweepResult sweep;
    bool contact = false;
    zadCorvathBGObject* touched = nullptr;
    if ((m_dwPuppetFlags & PSF_NOCLIP) == 0 && level != nullptr && level->m_bBSPLoaded) {
        // The impact below is measured with this copy, taken before the ship is handed to the
        // sweep.
        const zadVec3 before = m_move;
        if (zadCorvathCollision::SweepObject(sweep, *this, m_radius, h != nullptr ? h->turbo.acceleration : 0.0f,
                                             true) &&
            (sweep.m_pHitNode != nullptr || sweep.m_pHitObject != nullptr)) {
            contact = true;
            touched = zadObject::Cast<zadCorvathBGObject>(sweep.m_pHitObject);
            // The dot product is negative for a move into the surface. At -6 the kick gets a
            // strength of 24, while a touch softer than 2 gives neither kick nor sound. The random
            // test, drawn only for hard contacts, lets some of them pass quietly.
            const float impact = sweep.m_plane.Normal().Dot(before);
            if (impact <= -2.0f && zadMath::RandFloat() >= 0.5f) {
                Kick(sweep.m_plane.Normal(), std::fabs(impact) * 4.0f);
                PlaySound(PUPPETSOUND_IMPACT, false, -1.0f);
            }
        }
    }

    // Water: a crossing of a surface along this tic's move enters or leaves it.
    if (ValidGroup(level, m_group)) {
        zadVec3 hit;
        if (level->TraceWater(m_origin, m_move, m_group, hit, Length(m_move))) {
            // A surface crossed by the move toggles the state. The second test below catches a
            // ship still marked as under water whose move ends in the dry without a crossing.
            if ((m_objectFlags & SHIPFLAG_UNDERWATER) != 0) {
                LeaveWater();
            } else {
                EnterWater();
            }
        } else if ((m_objectFlags & SHIPFLAG_UNDERWATER) != 0 && !level->IsPointInWater(m_origin + m_move, m_group)) {
            LeaveWater();
        }
    }

    // The old place is kept because goals, forces, trigger areas and teleporters below test the
    // path from it to the new one.
    const zadVec3 oldOrigin = m_origin;
    const int32 oldGroup = m_group;
    const zadVec3 newOrigin = m_origin + m_move;
    // A move that ends where it starts (the same bits) crosses no portal: its group stays.
    if (level != nullptr && ValidGroup(level, m_group) && !PuppetSameBits(newOrigin, m_origin)) {
        m_group = zadCorvathCollision::GroupAfterMove(m_origin, newOrigin, m_group);
    }
    m_origin = newOrigin;
    UpdateBounds();
    if (ValidGroup(level, m_group)) {
        LinkToGroups();
    }
    // The rescue test comes first, so a breadcrumb is not dropped at a place that failed it. One
    // is recorded every 32 tics.
    if ((m_dwPuppetFlags & PSF_NOCLIP) == 0 && !RescueIfOutside() && (m_actorTicks % 32) == 0) {
        RecordBreadcrumb();
    }

    if ((m_dwPuppetFlags & PSF_KILLED) != 0) {
        // A spinning wreck that touches anything explodes at once.
        if (contact && m_iDeathState == DEATHSTATE_SPINNING) {
            Explode();
            m_fDeathTime = 0.0f;
        }
    } else if (ValidGroup(level, oldGroup)) {
        // In a network game the host alone decides goals; a joined client skips the test.
        const int32 net = zad::cNetworkState->GetState();
        if ((net == NETSTATE_NONE || net == NETSTATE_HOSTING) && owner.m_nTeam >= 0 && owner.m_nTeam < MAX_TEAMS) {
            CheckGoals(oldOrigin);
        }
        // A background object a live ship runs into counts it as a touch (doors open so); a wreck
        // touches nothing.
        if (touched != nullptr) {
            touched->OnHit(this, 1, 0.0f);
        }
        zadVec3 push(0.0f, 0.0f, 0.0f);
        float damage = 0.0f;
        // One call reports both a push and damage. Negative damage heals: -5 adds 5 to the shield.
        if (level->ApplyExternalForces(oldOrigin, m_origin, oldGroup, push, damage)) {
            m_velocity = m_velocity + push;
            if (damage < 0.0f) {
                owner.AddShield(-damage);
            } else if (damage > 0.0f) {
                const float length = Length(push);
                // The push is scaled to length 1 for the direction; a zero push is passed on as it
                // is, to avoid dividing by 0.
                const zadVec3 direction = length > 0.0f ? push * (1.0f / length) : push;
                TakeDamage(nullptr, damage, oldOrigin, direction, length);
            }
        }
        level->CheckShipTriggerAreas(oldOrigin, m_origin, uint32(oldGroup));
        level->TryTeleport(this, oldOrigin, oldGroup);
    }

    if (h != nullptr) {
        // Damping at the end of the tic is what limits the speed. If Steer adds 1 per tic and
        // nothing else changes the thrust, a deacceleration of 0.05 lets it level off at 20, where
        // the loss equals the gain.
        const float keep = 1.0f - h->move.deacceleration;
        m_thrust = m_thrust * keep;
        m_velocity = m_velocity * keep;
        m_fBank *= 1.0f - h->bank.deacceleration;
        m_autoLevelRoll *= 1.0f - h->bank.deacceleration;
    }
    if (game.GetLocalPlayer(0) == &owner && ValidGroup(level, m_group)) {
        level->m_groups[uint64(m_group)].m_bVisited = 1;
    }

    m_fBobPhase += 1.0f;
    m_fSpeed = Length(m_move);
    // Below a speed of 0.5 the idle bobbing fades in, above it fades out. The blend covers half of
    // the remaining way in about 112 tics, so short stops barely show.
    const float target = m_fSpeed < 0.5f ? 1.0f : 0.0f;
    m_fBobAmount += (target - m_fBobAmount) * kBobBlend;
    AnimateSkinModel();

    PuppetStats& stats = Stats();
    stats.groupNumber.Set(m_group);
    SetVector(stats.position, m_origin);
    SetVector(stats.turn, m_vTurnPercent);
    SetVector(stats.speed, m_vSpeedPercent);
    stats.bank.m_fValue = m_fBankPercent;
}

void zadPuppet::Steer(const zadPlayer& owner)
{
    // While the death camera is on, the group of the last normal view is kept, because the wreck
    // can drift into another group than the camera.
    if ((m_dwPuppetFlags & PSF_DEATHCAM) == 0) {
        m_nCameraGroup = m_group;
    }
    const zadBikeModInfo* h = m_pHandling;
    if (h == nullptr) {
        return;
    }
    const zadPlayerCmd& cmd = owner.m_cmd;
    // The accelerations act as fractions of the top speed: 0.1 with a maxSpeed of 20 gives a step
    // of 2 per tic.
    const float moveStep = h->move.acceleration * h->move.maxSpeed;
    const float turboStep = h->turbo.acceleration * h->turbo.maxSpeed;
    const float turnLimit = h->turn.acceleration * h->turn.maxSpeed;
    const float rollStep = h->roll.acceleration * h->roll.maxSpeed;
    const float bankLimit = h->bank.acceleration * h->bank.maxSpeed;
    const bool quickSelect = owner.m_bQuickSelectOpen;

    float yawIn = 0.0f, pitchIn = 0.0f;
    if (!quickSelect) {
        // Full turn is reached at a look value of 1/16 (0.0625); larger values gain nothing. An
        // open quick-select menu takes the look input, so the ship does not turn meanwhile.
        yawIn = Clamp(cmd.m_fLookX * 16.0f * turnLimit, -turnLimit, turnLimit);
        pitchIn = Clamp(cmd.m_fLookY * 16.0f * turnLimit, -turnLimit, turnLimit);
    }
    if (yawIn != 0.0f && cl_banking.GetBool()) {
        m_fBank += yawIn * 0.05f * bankLimit;
    }
    m_fBank = Clamp(m_fBank, -bankLimit, bankLimit);

    const uint16 actions = cmd.m_wActions;
    const bool nitroHeld = (actions & PCMD_NITRO) != 0;
    // With the nitro used up, the held key falls through to the next branch and gives normal
    // forward thrust. A running golden pod boosts even at 0 nitro.
    if (nitroHeld && (owner.m_fNitro > 0.0f || (m_objectFlags & SHIPFLAG_GOLDENPOWERPOD) != 0)) {
        m_dwPuppetFlags |= PSF_BOOST;
        m_thrust.y += turboStep;
    } else if ((actions & PCMD_FORWARD) != 0 || (cmd.m_fMoveForward != 0.0f && !quickSelect) || nitroHeld) {
        // An analog value scales the step, so 0.5 gives half of it; without one, the key gives the
        // full step.
        m_thrust.y += cmd.m_fMoveForward != 0.0f ? cmd.m_fMoveForward * moveStep : moveStep;
    }

    float rollIn = 0.0f;
    if ((actions & (PCMD_ROLLLEFT | PCMD_ROLLRIGHT)) == 0) {
        // The levelling returns by an eighth of the gap per tic but fades by a twentieth while a
        // roll key is held, so it does not fight the roll at once. With both roll keys held, left
        // wins.
        m_autoLevelFactor += (h->autoLevel - m_autoLevelFactor) * 0.125f;
    } else {
        rollIn = (actions & PCMD_ROLLLEFT) != 0 ? rollStep : -rollStep;
        m_autoLevelFactor += (0.0f - m_autoLevelFactor) * 0.05f;
    }
    if (!cl_autolevel.GetBool()) {
        m_autoLevelFactor = 0.0f;
    }

    if ((actions & PCMD_BACKWARD) != 0) {
        m_thrust.y -= moveStep;
    }
    if ((actions & PCMD_STRAFELEFT) != 0) {
        m_thrust.x -= moveStep;
    }
    if ((actions & PCMD_STRAFERIGHT) != 0) {
        m_thrust.x += moveStep;
    }
    if ((actions & PCMD_MOVEUP) != 0) {
        m_thrust.z += moveStep;
    }
    if ((actions & PCMD_MOVEDOWN) != 0) {
        m_thrust.z -= moveStep;
    }
    if (cmd.m_fMoveSide != 0.0f && !quickSelect) {
        // The analog side input adds to the strafe keys, whereas opposite keys cancel each other.
        m_thrust.x += cmd.m_fMoveSide * moveStep;
    }
    m_fYawRate += yawIn;
    m_fPitchRate += pitchIn;
    m_fRollRate += rollIn;

    // The fractions of full input are kept within -1 and 1. A handling with a zero limit gives 0
    // here, not a division by 0.
    m_vTurnPercent = zadVec3(Clamp(turnLimit != 0.0f ? yawIn / turnLimit : 0.0f, -1.0f, 1.0f),
                             Clamp(turnLimit != 0.0f ? pitchIn / turnLimit : 0.0f, -1.0f, 1.0f),
                             Clamp(rollStep != 0.0f ? rollIn / rollStep : 0.0f, -1.0f, 1.0f));
    m_fBankPercent = Clamp(bankLimit != 0.0f ? m_fBank / bankLimit : 0.0f, -1.0f, 1.0f);
    if (moveStep != 0.0f) {
        m_vSpeedPercent = zadVec3(Clamp(m_thrust.x / moveStep, -1.0f, 1.0f), Clamp(m_thrust.y / moveStep, -1.0f, 1.0f),
                                  Clamp(m_thrust.z / moveStep, -1.0f, 1.0f));
    }

    // Whether the ship is a local player's is asked only on a press (it walks the local players).
    if ((actions & PCMD_HEADLIGHTS) != 0 && cmd.m_wHoldTics[11] <= 1) {
        // The hold count limits the toggle to the start of a press, so a held key does not
        // flicker. A ship that is not a local player's takes the off branch and so gets no light.
        if ((m_dwPuppetFlags & PSF_LIGHT) != 0 || !IsLocal()) {
            m_dwPuppetFlags &= ~uint32(PSF_LIGHT);
        } else {
            m_dwPuppetFlags |= PSF_LIGHT;
            CreateShipLight();
        }
    }
    if ((actions & PCMD_REARVIEW) != 0 && cmd.m_wHoldTics[14] <= 1) {
        if ((m_dwPuppetFlags & PSF_REARVIEW) != 0 || !IsLocal()) {
            m_dwPuppetFlags &= ~uint32(PSF_REARVIEW);
        } else {
            m_dwPuppetFlags |= PSF_REARVIEW;
        }
    }
}

// Moves m_pNearestNode to a nearer node and keeps the answer with its inputs. The kept start is
// the node searched from, so after a change of node the next tic searches again, and a resting
// ship settles once a search returns its own starting node.
void zadPuppet::UpdateNearestNode()
{
    zadCorvathLevel* level = PuppetLevel();
    if (level == nullptr || !level->m_nodeManager.m_bLoaded || m_pNearestNode == nullptr) {
        return;
    }
    zadCorvathPathNode* const current = m_pNearestNode;
    // The same question as the tic before (a ship at rest) has the same answer.
    if (m_pNodeLevel == level && m_pNodeFrom == current && m_nNodeGroup == m_group && m_nNodeMaskOf == m_nodeMask &&
        PuppetSameBits(m_vNodeAt, m_origin)) {
        m_pNearestNode = m_pNodeFound;
        return;
    }
    m_pNodeLevel = level;
    m_pNodeFrom = current;
    m_nNodeGroup = m_group;
    m_nNodeMaskOf = m_nodeMask;
    m_vNodeAt = m_origin;
    m_pNodeFound = current;
    FindNearerNode(*level, current);
    m_pNodeFound = m_pNearestNode;
}

void zadPuppet::FindNearerNode(zadCorvathLevel& level, zadCorvathPathNode* const current)
{
    // In sight means that a line from the ship to the node meets no world geometry. The trace
    // costs more than the distance test, so both passes make it last.
    auto clear = [this](const zadCorvathPathNode& node) {
        zadCorvathTraceResult result;
        return !zadCorvathCollision::TraceLine(result, m_origin, node.m_position, node.m_group, nullptr,
                                               zadCorvathCollision::kTraceWorldOnly, nullptr);
    };
    auto distance = [this](const zadCorvathPathNode& node) {
        const zadVec3 d = node.m_position - m_origin;
        const float sq = d.x * d.x + d.y * d.y + d.z * d.z;
        // A square times its inverse root is the root. The test for 0 covers a ship exactly on the
        // node.
        return sq > 0.0f ? sq * zadMath::InvSqrt(sq) : 0.0f;
    };
    float e = distance(*current);
    // (1) Links into other groups: the last one nearer than the current node and in sight.
    for (uint32 i = 0; i < current->m_links.Length(); ++i) {
        zadCorvathPathNode* link = current->m_links[i];
        // A link must lead to a group other than the ship's and share a bit with the ship's node
        // mask. The negated comparison also rejects a distance that is not a number.
        if (link == nullptr || link->m_group == m_group || (link->m_linkMask & m_nodeMask) == 0 ||
            !(distance(*link) < e)) {
            continue;
        }
        if (clear(*link)) {
            m_pNearestNode = link;
        }
    }
    // (2) The nodes of the ship's own group: the nearest in sight.
    if (!ValidGroup(&level, m_group)) {
        return;
    }
    const zadLinkList<zadCorvathPathNode>& head = level.m_groups[uint64(m_group)].m_pathNodes;
    // The list is a ring closed by its head, so the walk ends on returning there. The limit e
    // still holds the current node's distance at first and shrinks with each node accepted.
    for (const zadLinkList<zadCorvathPathNode>* n = head.Next(); n != &head; n = n->Next()) {
        zadCorvathPathNode* node = n->Owner();
        if (node == nullptr || node == current || (node->m_linkMask & m_nodeMask) == 0) {
            continue;
        }
        const float d = distance(*node);
        if (d < e && clear(*node)) {
            m_pNearestNode = node;
            e = d;
        }
    }
}

// ---- breadcrumbs --------------------------------------------------------------------------------------

void zadPuppet::ResetBreadcrumbs()
{
    // Filling the whole ring with the present place leaves no entries from an earlier life or
    // level for a rescue to use.
    m_dwBreadcrumbWrite = 0;
    for (zadPuppetBreadcrumb& crumb : m_breadcrumbs) {
        crumb.m_vPosition = m_origin;
        crumb.m_nGroup = m_group;
    }
}

void zadPuppet::RecordBreadcrumb()
{
    // The counter runs on and the mask folds it into the ring, which requires kNumBreadcrumbs to
    // be a power of two. With 8 entries, for instance, count 9 writes entry 1 and replaces the
    // oldest.
    zadPuppetBreadcrumb& crumb = m_breadcrumbs[m_dwBreadcrumbWrite & (kNumBreadcrumbs - 1)];
    crumb.m_vPosition = m_origin;
    crumb.m_nGroup = m_group;
    ++m_dwBreadcrumbWrite;
}

// Returns true when the ship was found outside, even if no place to put it back was found; the
// caller then records no breadcrumb. Without a level nothing can be tested and the answer is
// false.
bool zadPuppet::RescueIfOutside()
{
    zadCorvathLevel* level = PuppetLevel();
    if (level == nullptr) {
        return false;
    }
    if (ValidGroup(level, m_group)) {
        // A place found inside before (a ship at rest) is inside.
        if (m_pInsideLevel == level && m_nInsideGroup == m_group && PuppetSameBits(m_vInsideAt, m_origin)) {
            return false;
        }
        // A ship in a doorway can lie just inside a neighbouring group, so the neighbours count as
        // inside too. The first hit ends the search.
        bool inside = level->PointInGroup(m_origin, uint32(m_group));
        const zadFixedArray<uint16>& neighbours = level->m_groups[uint64(m_group)].m_neighbours;
        for (uint64 i = 0; i < neighbours.Length() && !inside; ++i) {
            inside = neighbours[i] < level->GroupCount() && level->PointInGroup(m_origin, neighbours[i]);
        }
        if (inside) {
            m_pInsideLevel = level;
            m_nInsideGroup = m_group;
            m_vInsideAt = m_origin;
            return false;
        }
    }
    const uint32 write = m_dwBreadcrumbWrite & (kNumBreadcrumbs - 1);
    for (uint32 back = 1; back < uint32(kNumBreadcrumbs); ++back) {
        // Walks from the newest breadcrumb to older ones. The unsigned subtraction wraps correctly
        // under the mask: count 0 minus 1 gives the last entry.
        const uint32 index = (m_dwBreadcrumbWrite - back) & (kNumBreadcrumbs - 1);
        if (index == write) {
            break;
        }
        const zadPuppetBreadcrumb& crumb = m_breadcrumbs[index];
        // A breadcrumb is tested again before use, against the group stored with it, because the
        // level may no longer accept it.
        if (ValidGroup(level, crumb.m_nGroup) && level->PointInGroup(crumb.m_vPosition, uint32(crumb.m_nGroup))) {
            m_origin = crumb.m_vPosition;
            m_group = crumb.m_nGroup;
            LinkToGroups();
            UpdateBounds();
            PlaySound(PUPPETSOUND_RESCUE, false, -1.0f);
            // The write position goes back to the breadcrumb used. If the ship is outside again
            // soon, the search starts with an older one and does not return to the same spot.
            m_dwBreadcrumbWrite = index;
            return true;
        }
    }
    // The first player start is the last resort when no breadcrumb passes.
    if (level->m_playerStarts.Length() != 0 && ValidGroup(level, level->m_playerStarts[0].m_group)) {
        m_origin = level->m_playerStarts[0].m_position;
        m_group = level->m_playerStarts[0].m_group;
        LinkToGroups();
    }
    return true;
}

void zadPuppet::CollectPickups()
{
    const int32 net = zad::cNetworkState->GetState();
    // Pickups are handed out by a single-player game or by the host; a joined client leaves at
    // once.
    if (net != NETSTATE_NONE && net != NETSTATE_HOSTING) {
        return;
    }
    if (!m_bAlive || m_pOwner == nullptr || (m_dwPuppetFlags & (PSF_NOCLIP | PSF_KILLED)) != 0 ||
        m_fPickupDelay > 0.0f) {
        return;
    }
    zadCorvathLevel* level = PuppetLevel();
    if (level == nullptr || m_group < 0 || uint64(m_group) >= level->m_groups.Length()) {
        return;
    }
    const zadVec3 start = m_origin;
    const zadVec3 end = m_origin + m_move;
    int32 blocked = -1; // the world trace of the move, made once when a sphere is met
    // A sphere the move meets has its centre within the radius of a point of the move, so within
    // radius + half the move's length of its middle: pickups farther away are passed over. The
    // rooms' pickup lists hold only pickups, in the order of their object lists.
    const zadVec3 middle = (start + end) * 0.5f;
    // A cheap filter before the exact sphere test: a move of 10 gives the collect radius plus 5,
    // and 1 more as a margin for rounding. Squares are compared to save the root.
    const float reach = zadCorvathPickup::kCollectRadius + 0.5f * std::sqrt(m_move.Dot(m_move)) + 1.0f;
    const float reachSq = reach * reach;
    zadCorvathGroupObjectIterator objects(level->m_groups[uint64(m_group)], zadCorvathGroup::kKindPickups);
    for (zadCorvathObject* object = objects.Next(); object != nullptr; object = objects.Next()) {
        const zadVec3 offset = object->m_origin - middle;
        if (offset.Dot(offset) > reachSq) {
            continue;
        }
        // A false answer means that the world blocks the move itself. That holds for the remaining
        // pickups as well, so the loop ends.
        if (!CollectPickup(static_cast<zadCorvathPickup*>(object), start, end, blocked)) {
            return;
        }
    }
}

// Returns true to go on with the next pickup, whether or not this one was taken, and false when
// the move is blocked. Pickups that cannot be taken or are not met do not cost a trace.
bool zadPuppet::CollectPickup(zadCorvathPickup* pickup, const zadVec3& start, const zadVec3& end, int32& blocked)
{
    if (!pickup->IsTakable()) {
        return true;
    }
    float fraction = 1.0f;
    const zadSphere sphere(zadCorvathPickup::kCollectRadius, pickup->m_origin);
    if (!sphere.IntersectSegment(start, end, &fraction, nullptr, nullptr, true)) {
        return true;
    }
    // The value is -1 before the trace, then 0 for a free move or 1 for a blocked one. The caller
    // owns it, so one trace serves all pickups of the tic.
    if (blocked < 0) {
        zadCorvathTraceResult trace;
        blocked = zadCorvathCollision::TraceLine(trace, start, end, m_group, this, zadCorvathCollision::kTraceWorldOnly,
                                                 nullptr)
                      ? 1
                      : 0;
    }
    if (blocked == 1) {
        return false;
    }
    pickup->PickUp(m_pOwner);
    return true;
}

void zadPuppet::GiveStealth(float tics)
{
    m_objectFlags |= SHIPFLAG_STEALTH;
    // A duration of 0 or less means 1800 tics. The time is replaced, not added, so a second call
    // can also shorten what is left.
    m_fStealthTime = tics > 0.0f ? tics : 1800.0f;
    SyncShipFlags();
}

void zadPuppet::GiveInvulnerability(float tics)
{
    m_objectFlags |= SHIPFLAG_INVULNERABLE;
    // Tick clears this bit and the object flag together when the time runs out.
    m_dwPuppetFlags |= PSF_INVULPOWERUP;
    m_fInvulnerableTime = tics > 0.0f ? tics : 1800.0f;
    SyncShipFlags();
}

// ---- water ---------------------------------------------------------------------------------------------

bool zadPuppet::IsInWater() const
{
    const zadCorvathLevel* level = PuppetLevel();
    return ValidGroup(level, m_group) && level->IsPointInWater(m_origin, m_group);
}

// Sets the water state from the ship's position alone, without the sounds of crossing a surface,
// for a ship that was placed and did not fly there. EnterWater and LeaveWater handle the
// crossings.
void zadPuppet::UpdateWaterState()
{
    if (m_pSkin == nullptr) {
        return;
    }
    if (IsInWater()) {
        m_objectFlags |= SHIPFLAG_UNDERWATER;
        m_loopSound.Play(PUPPETSOUND_UNDERWATER, -1.0f, 1.0f, 0);
        PuppetSetReverb(&kReverbUnderwater);
        // A skin without water handling keeps the handling it has.
        if (m_pSkin->bikeModInWaterInfo != nullptr) {
            m_pHandling = m_pSkin->bikeModInWaterInfo;
        }
    } else {
        // The sound and the reverb are stopped only if this ship was marked as under water, so a
        // dry ship does not switch off a reverb that it did not set.
        if ((m_objectFlags & SHIPFLAG_UNDERWATER) != 0) {
            m_loopSound.Stop();
            PuppetSetReverb(nullptr);
        }
        m_objectFlags &= ~int32(SHIPFLAG_UNDERWATER);
        if (m_pSkin->bikeModInfo != nullptr) {
            m_pHandling = m_pSkin->bikeModInfo;
        }
    }
}

void zadPuppet::EnterWater()
{
    // A ship already marked as under water returns here, so one crossing gives one sound.
    if ((m_objectFlags & SHIPFLAG_UNDERWATER) != 0 || m_pSkin == nullptr) {
        return;
    }
    PlaySound(PUPPETSOUND_ENTERWATER, false, -1.0f);
    m_objectFlags |= SHIPFLAG_UNDERWATER;
    m_loopSound.Play(PUPPETSOUND_UNDERWATER, -1.0f, 1.0f, 0);
    PuppetSetReverb(&kReverbUnderwater);
    if (m_pSkin->bikeModInWaterInfo != nullptr) {
        m_pHandling = m_pSkin->bikeModInWaterInfo;
    }
}

void zadPuppet::LeaveWater()
{
    if ((m_objectFlags & SHIPFLAG_UNDERWATER) == 0 || m_pSkin == nullptr) {
        return;
    }
    PlaySound(PUPPETSOUND_LEAVEWATER, false, -1.0f);
    m_objectFlags &= ~int32(SHIPFLAG_UNDERWATER);
    m_loopSound.Stop();
    PuppetSetReverb(nullptr);
    // The normal handling returns on the way out, undoing the swap made in EnterWater.
    if (m_pSkin->bikeModInfo != nullptr) {
        m_pHandling = m_pSkin->bikeModInfo;
    }
}

// ---- skin -----------------------------------------------------------------------------------------------

void zadPuppet::SetSkin(const char* skinName)
{
    zadCorvathPlayerSkinInfo* skin = zadCorvathPlayerSkinDefinition::Find(skinName != nullptr ? skinName : "");
    if (skin == nullptr || (skin->bResolved ? skin->bikeModInfo == nullptr
                                            : zadBikeModDefinition::Find(skin->bikeMod.c_str()) == nullptr)) {
        // A ship that already has a skin keeps it when the new name fails. The default skin is
        // tried only for a ship that has none yet.
        if (m_pSkin != nullptr) {
            zadPlatform::cApp->Warning("zadPuppet::SetSkin: Skin '%s' not found; the ship keeps its skin\n",
                                       skinName != nullptr ? skinName : "");
            return;
        }
        zadPlatform::cApp->Warning("zadPuppet::SetSkin: Skin '%s' not found; using '%s'\n",
                                   skinName != nullptr ? skinName : "", g_playerSkin.defaultValue);
        skin = zadCorvathPlayerSkinDefinition::Find(g_playerSkin.defaultValue);
        if (skin == nullptr || zadBikeModDefinition::Find(skin->bikeMod.c_str()) == nullptr) {
            GameInstance().Error("zadPuppet::SetSkin: Skin '%s' not found. A valid skin is required\n",
                                 g_playerSkin.defaultValue);
        }
    }
    // The handling names are looked up once per skin and stored in the skin's own record, so other
    // ships with the same skin find them ready.
    if (!skin->bResolved) {
        skin->bikeModInfo = zadBikeModDefinition::Find(skin->bikeMod.c_str());
        skin->bikeModInWaterInfo = zadBikeModDefinition::Find(skin->bikeModInWater.c_str());
        skin->bResolved = true;
    }
    m_pSkin = skin;
    // The normal handling is set wherever the ship is; a ship in water gets the water values from
    // UpdateWaterState or on its next crossing into water.
    m_pHandling = skin->bikeModInfo;
    if (m_pHandling != nullptr) {
        m_autoLevelFactor = m_pHandling->autoLevel;
    }
    LoadSkinModel();
}

void zadPuppet::LoadSkinModel()
{
    if (m_pSkin == nullptr) {
        zadPlatform::cApp->Warning("Invalid player skin in zadPuppet::LoadSkinModel\n");
        return;
    }
    const zadStr* name = &m_pSkin->model;
    // The alternative model needs both the cheat and a name in the skin; without a name the usual
    // model is loaded.
    if ((GameInstance().m_cheatFlags & kCheatAltModels) != 0 && m_pSkin->altModel.Length() != 0) {
        name = &m_pSkin->altModel;
    }
    // The extension test ignores ASCII case; the model is loaded by the name as written.
    zadStr lower;
    for (const char* c = name->c_str(); *c != '\0'; ++c) {
        const char l = *c >= 'A' && *c <= 'Z' ? char(*c - 'A' + 'a') : *c;
        lower += zadStr::Format("%c", l);
    }
    // A new model of either kind replaces the ship's model: the other kind is released too, so
    // that the latest model is the one drawn and saved.
    if (lower.IndexOf(".mx") >= 0) {
        // The release happens inside the two branches, so a name with neither extension leaves the
        // present model in place.
        ReleaseSkinModel();
        m_skinModel.Assign(new zadCorvathMXRenderResource(*name));
        m_skinModel->BeginInitResource();
        Model_FinishInitForGame();
    } else if (lower.IndexOf(".cob") >= 0) {
        ReleaseSkinModel();
        m_pSkinCob = new zadCorvathComponentedObject();
        if (!m_pSkinCob->LoadFromFile(*name, zadStr("models/"), this)) {
            // The object stays, without components, under its name.
            m_pSkinCob->m_sFileName = *name;
        }
    }
    m_fCobTime = 0.0f;
    // The spot effects of the componented skin's models.
    if (m_pSkinCob != nullptr) {
        for (uint64 i = 0; i < m_pSkinCob->m_models.Length(); ++i) {
            if (m_pSkinCob->m_models[i]) {
                // The command holds its own reference, which keeps the model alive if the skin is
                // replaced before the command runs.
                zadRenderResourceRef<zadCorvathMXRenderResource> held(m_pSkinCob->m_models[i]);
                Render_GetCommandList().Record([held]() { held->InitSpotFx(); });
            }
        }
    }
}

void zadPuppet::SpawnSkinAfterBurnerFx(const zadMatrix& matrix, const zadVec3& origin, int32 group)
{
    // The single model is asked for its effects once it is ready; a componented skin asks its
    // ready models one by one below.
    if (m_skinModel && m_skinModel->IsReady()) {
        m_skinModel->SpawnAfterBurnerFx(matrix, origin, group);
    }
    if (m_pSkinCob != nullptr) {
        for (uint64 i = 0; i < m_pSkinCob->m_models.Length(); ++i) {
            zadCorvathMXRenderResource* model = m_pSkinCob->m_models[i].Get();
            if (model != nullptr && model->IsReady()) {
                model->SpawnAfterBurnerFx(matrix, origin, group);
            }
        }
    }
}

void zadPuppet::ReleaseSkinModel()
{
    m_skinModel.Reset();
    delete m_pSkinCob;
    // The pointer is cleared after the delete because Remove and the destructor both come through
    // here, and the second call must not delete again.
    m_pSkinCob = nullptr;
}

zadStr zadPuppet::GetSkinModelName() const
{
    if (m_skinModel) {
        return m_skinModel->m_sFileName;
    }
    return m_pSkinCob != nullptr ? m_pSkinCob->m_sFileName : zadStr();
}

int32 zadPuppet::GetSkinModelKind() const
{
    // The kinds are 1 for a single MX model, 2 for a componented object and 0 for none.
    return m_skinModel ? 1 : (m_pSkinCob != nullptr ? 2 : 0);
}

void zadPuppet::UpdateBounds()
{
    // The skin's box, kept while its poses stand, when the skin is this ship's.
    const bool skinBox = m_pSkinCob != nullptr && m_pSkinCob->SetPoseBoundsOf(*this);
    if (!skinBox) {
        m_bounds.Clear();
        if (m_pSkinCob != nullptr) {
            m_pSkinCob->AddPoseBounds();
        } else if (m_skinModel && m_skinModel->IsReady()) {
            // The model's box is turned with the ship first and then moved to its origin; the
            // other order would swing it around the world's origin.
            m_bounds = m_skinModel->GetBounds().Transformed(m_rotation);
            m_bounds.min = m_bounds.min + m_origin;
            m_bounds.max = m_bounds.max + m_origin;
        }
    }
    // The box must have an extent on all three axes. A model that is not ready or has no poses yet
    // gives none, and the base class then supplies the bounds.
    if (!(m_bounds.max.x > m_bounds.min.x && m_bounds.max.y > m_bounds.min.y && m_bounds.max.z > m_bounds.min.z)) {
        zadCorvathObject::UpdateBounds();
    }
}

// ---- view and pilot feedback ---------------------------------------------------------------------------

float zadPuppet::ViewFov(float rFov, float boostZoom)
{
    // The limits keep the tangent in SetupView finite: 90 with a full boost zoom of 45 gives 135,
    // but 170 gives 179 and not 215.
    return Clamp(rFov + boostZoom, 8.0f, 179.0f);
}

int32 zadPuppet::GetViewGroup() const
{
    // The group has to match the camera: the death camera stays behind while the ship moves on.
    return (m_dwPuppetFlags & PSF_DEATHCAM) != 0 ? m_nCameraGroup : m_group;
}

void zadPuppet::SetupView(zadRenderView& view)
{
    if ((m_dwPuppetFlags & PSF_DEATHCAM) != 0) {
        // The death camera reads the place and rotation that the normal branch stores at its end,
        // so the view starts from the last one seen alive.
        view.m_origin = m_vCameraOrigin;
        view.m_rotation = m_mCamera.ToQuat();
    } else {
        const zadQuat orientation = m_orientationInterp.GetCurrent();
        zadMatrix rotation;
        rotation.FromQuat(orientation);
        zadVec3 origin = m_originInterpolant.m_pRefValue != nullptr ? m_originInterpolant.GetCurrent() : m_origin;
        const float t = m_bobInterp.GetCurrent();
        if (t > 0.0f && cl_idlebobbing.GetBool()) {
            // The side swing takes 120 tics and the vertical one 60, so the idle ship traces a
            // flat figure of eight, up to 7.5 units to the side and 2.5 up or down.
            const float side = std::sin(t * 0.05235988f) * 7.5f * m_fBobAmount;
            const float up = std::sin(t * 0.10471976f) * 2.5f * m_fBobAmount;
            origin = origin + PuppetAxis(rotation, 0) * side + PuppetAxis(rotation, 2) * up;
        }
        // Bank, kicks and the rear view are multiplied onto the interpolated orientation one after
        // the other. They change the view alone, not the ship, and quaternion products depend on
        // this order.
        zadQuat q = CorvathObject_Hamilton(AxisQuat(1, m_bankInterp.GetCurrent()), orientation);
        q = CorvathObject_Hamilton(AxisQuat(2, m_kick[0].m_fOutput), q);
        q = CorvathObject_Hamilton(AxisQuat(0, m_kick[1].m_fOutput), q);
        q = CorvathObject_Hamilton(AxisQuat(1, m_kick[2].m_fOutput), q);
        if ((m_dwPuppetFlags & PSF_REARVIEW) != 0) {
            // The rear view is a half turn about axis 2, applied last.
            q = CorvathObject_Hamilton(AxisQuat(2, zadMath::PI), q);
        }
        view.m_origin = origin;
        view.m_rotation = q;
        m_mCamera.FromQuat(q);
        m_vCameraOrigin = origin;
    }
    const int32 width = m_pOwner != nullptr ? m_pOwner->m_nViewWidth : 0;
    const int32 height = m_pOwner != nullptr ? m_pOwner->m_nViewHeight : 0;
    // A viewport of height 0 counts as one pixel, so the projection never divides by 0. Under
    // resolution scaling the world is drawn into a viewport that many times smaller, in the aspect
    // of the player's (the play loop stretches the picture back over the player's viewport).
    view.SetViewport(width, height);
    // The aspect is saved because rounding the scaled size would shift it: 1000 by 333 at one half
    // becomes 500 by 167, an aspect of 2.99 where the player's is 3.00.
    const float aspect = view.m_aspect;
    float widthPercentage = 1.0f;
    float heightPercentage = 1.0f;
    ResolutionScale_GetPercentages(widthPercentage, heightPercentage);
    if (widthPercentage != 1.0f || heightPercentage != 1.0f) {
        view.SetViewport(int32(std::lround(float(width) * widthPercentage)),
                         int32(std::lround(float(height) * heightPercentage)));
        view.m_aspect = aspect;
    }
    view.m_zFar = 50000.0f;
    const float fov = ViewFov(r_fov.GetFloat(), m_fBoostZoom);
    view.m_fov = fov;
    // The field of view is the vertical one: 90 degrees gives a tangent of 1, and an aspect of 1.5
    // makes the horizontal tangent 1.5.
    view.m_tanHalfFovY = std::tan(fov * 0.5f * (zadMath::PI / 180.0f));
    view.m_tanHalfFovX = view.m_tanHalfFovY * view.m_aspect;
    view.m_fovTangent = view.m_tanHalfFovY;
    view.SetupProjection();
    view.SetupViewMatrix();
    view.UpdateFrustum();
}

// Turns a world direction into impulses for the three view springs. The direction is brought into
// the ship's axes first, so the same hit from the left jolts the view alike whichever way the ship
// faces.
void zadPuppet::Kick(const zadVec3& direction, float strength)
{
    zadMatrix dir;
    dir.FromDirection(direction);
    const zadMatrix local = dir * m_invRotation;
    float e0 = 0.0f, e1 = 0.0f, e2 = 0.0f;
    local.ToEulerAngles(&e0, &e1, &e2);
    // The half turn is taken off and the result brought back within -PI and PI: -1 becomes -4.14
    // and then 2.14. Without this, the clamp below could push to the wrong side.
    float yk = e0 - zadMath::PI;
    while (yk < -zadMath::PI) {
        yk += zadMath::TWO_PI;
    }
    while (yk > zadMath::PI) {
        yk -= zadMath::TWO_PI;
    }
    const float phi = direction.x == 0.0f && direction.y == 0.0f ? 0.0f : std::atan2(direction.x, direction.y);
    const float p = std::cos(phi) * e1 - std::sin(phi) * e2;
    const float q = std::sin(phi) * e1 + std::cos(phi) * e2;
    // Strength counts up to 64: 32 gives half of the kick, 64 and above the full one.
    const float s = strength / 64.0f < 1.0f ? strength / 64.0f : 1.0f;
    // The impulses are assigned, not added, so a new kick replaces a running one and repeated hits
    // cannot build up beyond 20 degrees.
    m_kick[0].m_fImpulse = -s * Clamp(yk, -kMaxKick, kMaxKick);
    m_kick[1].m_fImpulse = s * Clamp(p, -kMaxKick, kMaxKick);
    m_kick[2].m_fImpulse = s * Clamp(q, -kMaxKick, kMaxKick);
}

void zadPuppet::UpdateShake()
{
    if (m_fShakeTime <= 0.0f) {
        return;
    }
    m_fShakeTime -= 1.0f;
    if (m_fShakeTime <= 0.0f) {
        return;
    }
    // Jolts come at intervals, not every tic. The delay drawn below lies from 2 up to 3, so
    // usually two tics pass quietly and the third one jolts.
    m_fShakeDelay -= 1.0f;
    if (m_fShakeDelay > 0.0f) {
        return;
    }
    auto fraction = []() { return float(zadMath::Fold15(zadMath::StepSeed())) / 32768.0f; };
    m_fShakeDelay = 2.0f + fraction() * 32.0f * 0.03125f;
    const float strength = m_fShakeStrength;
    // The draw is centred on 0 and scaled down: each angle lies within a sixtieth of the strength
    // to either side, so a strength of 6 gives at most 0.1 radians.
    const float a = (fraction() * strength - strength / 2.0f) / 15.0f / 2.0f;
    const float b = (fraction() * strength - strength / 2.0f) / 15.0f / 2.0f;
    m_pendingRotation = CorvathObject_Hamilton(EulerQuat(a, b, 0.0f), m_pendingRotation);
    // The same two numbers push the ship along its axes, so the jolt is felt in the flight as well
    // as in the view.
    m_velocity = m_velocity + PuppetAxis(m_rotation, 1) * b + PuppetAxis(m_rotation, 0) * a;
    // Each jolt takes 5 percent off the strength, so the shake dies away before its time is up.
    m_fShakeStrength *= 0.95f;
}

void zadPuppet::CreateShipLight()
{
    // Lights come from a shared pool; when it has none left, the ship goes without.
    zadVertexLight* light = GetVertexLightPool().Take();
    if (light == nullptr) {
        return;
    }
    // The headlight: a spot of 35 degrees along the ship's forward axis.
    const zadVec3 radii(1536.0f, 1536.0f, 1536.0f);
    light->m_position = m_origin;
    light->m_radii = radii;
    // The range is the length of the radii vector, 1536 times the root of 3 or about 2660, and the
    // box around the light uses it on all sides.
    light->m_fRange = std::sqrt(radii.Dot(radii));
    light->m_bounds = zadBBox(m_origin - zadVec3(light->m_fRange, light->m_fRange, light->m_fRange),
                              m_origin + zadVec3(light->m_fRange, light->m_fRange, light->m_fRange));
    light->m_orientation = m_orientation;
    light->m_colour[0] = light->m_colour[1] = light->m_colour[2] = 192;
    light->m_colour[3] = 255;
    light->m_fFalloff = 0.75f;
    // The cone is stored as a cosine, about 0.82 for 35 degrees.
    light->m_fCone = std::cos(0.61086524f);
    light->m_type = zadVertexLight::kTypeSpot;
    light->m_group = m_group;
    m_pLighting = light;
}

void zadPuppet::AnnounceIncoming()
{
    // The delay set below is 3 seconds, counted down in Tick, so a stream of calls is spoken once
    // in that time.
    if (m_fIncomingDelay > 0.0f || !cl_notifyincoming.GetBool()) {
        return;
    }
    const int32 local = m_pOwner != nullptr ? GameInstance().GetLocalPlayerNum(m_pOwner) : -1;
    zadGame::cBikeComp->Speak(local, "IN");
    m_fIncomingDelay = 3.0f;
}

void zadPuppet::UpdateCallouts()
{
    // Only a flying ship with an owner gets callouts, and the next test limits them to local
    // players.
    if (m_iDeathState != DEATHSTATE_FLYING || m_pOwner == nullptr) {
        return;
    }
    zadGameInstance& game = GameInstance();
    const int32 n = game.GetLocalPlayerNum(m_pOwner);
    if (n < 0) {
        return;
    }
    const int32 now = game.m_tickCount;
    zadPuppetCallouts& c = m_callouts;
    bool newKill = false;
    // A kill is recognised by a score above the best so far. Losing a point and winning it back is
    // not a new kill.
    if (m_pOwner->m_nScore > c.m_nBestScore) {
        c.m_nBestScore = m_pOwner->m_nScore;
        newKill = true;
    }
    // The mask wraps the index within the 8 entries: with the ring at 6, 9 & 7 gives entry 1.
    const int32 i = (c.m_nRing + 3) & 7;
    if (c.m_nKillScores[i] != -1 && newKill && now - c.m_nKillTics[i] < 4260) {
        zadGame::cBikeComp->Speak(n, "MK");
        // Clears the five entries from this one up to the ring position, so that the same kills
        // cannot trigger the callout again. With the ring at 6 these are entries 1 to 5.
        for (int32 k = i; k != c.m_nRing; k = (k + 1) & 7) {
            c.m_nKillScores[k] = -1;
        }
    }
    const int32 j = (c.m_nRing - 1) & 7;
    // The first time the wait of 3550 tics runs out only arms the callout, later ones speak it.
    // The entry's time is set to now in both cases, which starts the next wait.
    if (now - c.m_nKillTics[j] > 3550) {
        if (c.m_bArmed) {
            zadGame::cBikeComp->Speak(n, "NK");
            c.m_nCampTic += 5;
        } else {
            c.m_bArmed = true;
        }
        c.m_nKillTics[j] = now;
    }
    if (!c.m_bCampValid) {
        c.m_nCampTic = now;
        c.m_vCampPosition = m_origin;
        c.m_bCampValid = true;
    } else {
        const zadVec3 d = m_origin - c.m_vCampPosition;
        // The limit is the square of 1024 units. A ship that stays within that distance of the
        // stored place for more than 3195 tics is called out, and the clock restarts; moving
        // farther away restarts it as well and stores the new place.
        if (d.Dot(d) < 1048576.0f) {
            if (now - c.m_nCampTic > 3195) {
                zadGame::cBikeComp->Speak(n, "CA");
                c.m_nCampTic = now;
            }
        } else {
            c.m_nCampTic = now;
            c.m_vCampPosition = m_origin;
        }
    }
}
