// The pickup object: creation, fade-in, spin, drift, lifetime, vanishing, collection and its
// feedback, the network steps, drawing and the saved form. The kinds are in
// corvathPickupKinds.cpp.
#include "game/level/corvathPickup.h"

#include "audio/audio.h"
#include "core/archive.h"
#include "core/cvar.h"
#include "core/networkState.h"
#include "framework/assert.h"
#include "framework/dict.h"
#include "game/corvathCollision.h"
#include "game/corvathGame.h"
#include "game/defs/pickupDef.h"
#include "game/game.h"
#include "game/gameMode/gameMode.h"
#include "game/hudWidgets/corvathBikeComp.h"
#include "game/level/corvathLevel.h"
#include "game/level/corvathRegenPoint.h"
#include "game/menu/menuManager.h"
#include "game/model/corvathMX.h"
#include "game/model/modelDraw.h"
#include "game/model/modelLighting.h"
#include "game/model/vertexLight.h"
#include "game/model/worldPass.h"
#include "game/particles/particleManager.h"
#include "game/player/player.h"
#include "game/playerPuppet/puppet.h"
#include "game/sfx/corvathSFX.h"
#include "math/scalarMath.h"
#include "network/network.h"
#include "platform/platformApp.h"
#include "renderer/renderCommandList.h"

#include <cmath>
#include <cstring>

namespace {
// Initialised at compile time, so cPickups below can point to it, and be used, before any
// constructor of a static object has run.
constinit zadCorvathPickupServiceLocal sPickups;

constexpr uint8 kPickupGreen[4] = {0, 255, 0, 255};
constexpr float kPickupPi = 3.14159265f;

zadCorvathLevel* PickupLevel()
{
    return zadCorvathGame::GetLevel().Get();
}

void PickupPlay2D(int32 sound)
{
    const zadVec3 zero(0.0f, 0.0f, 0.0f);
    zadGame::cSFX->PlaySound(sound, 1.0f, nullptr, &zero, 0, -1.0f);
}

// The effect at type id 104 at position in group, white, unattached, unrotated; nothing while the
// type-id list is that short or leaves the id unclaimed.
void PickupSpawnEffect(const zadVec3& position, int32 group)
{
    zadParticleManager& particles = *zadGame::cParticles;
    if (particles.GetTypeIDCount() <= zadCorvathPickup::kEffectAppear) {
        return;
    }
    const zadStr* name = particles.GetEffectName(zadCorvathPickup::kEffectAppear);
    if (name == nullptr || name->IsEmpty()) {
        return;
    }
    const uint8 white[4] = {255, 255, 255, 255};
    const zadVec3 zero(0.0f, 0.0f, 0.0f);
    particles.Spawn(*name, nullptr, zero, position, zadQuat::identity, group, nullptr, 0, 0, white, 0);
}

// The extension is looked for anywhere in the path and only in all-lower or all-upper case. Spawn
// gives a pickup whose path has neither no model.
bool PickupHasModelExtension(const zadStr& path)
{
    return path.IndexOf(".mx") >= 0 || path.IndexOf(".MX") >= 0;
}

// Has the resource created on the render side (as a command when commands run on their own
// thread, else at once) and waits for it: the pickup's radius and bounds come from the model.
void PickupInitModel(zadRenderResourceRef<zadCorvathMXRenderResource>& model)
{
    model->BeginInitResource();
    // The command holds a reference of its own, so the resource outlives the pickup if that goes
    // before the command has run. The spot effects are set up only when the read succeeded.
    zadRenderResourceRef<zadCorvathMXRenderResource> held(model);
    Render_GetCommandList().Record([held]() {
        if (held->m_bLoaded) {
            held->InitSpotFx();
        }
    });
    Model_FinishInitForGame();
}
} // namespace

namespace zadGame {
constinit zadCorvathPickupService* cPickups = &sPickups;
} // namespace zadGame

// The 23 records in this order fix their type ids relative to each other.
ZAD_IMPLEMENT_CLASS(zadCorvathPickup, zadCorvathObject)
ZAD_IMPLEMENT_CLASS(zadCorvathPrimaryWeaponPickup, zadCorvathPickup)
ZAD_IMPLEMENT_CLASS(zadCorvathSecondaryWeaponPickup, zadCorvathPickup)
ZAD_IMPLEMENT_CLASS(zadCorvathPowerPod, zadCorvathPickup)
ZAD_IMPLEMENT_CLASS(zadCorvathOrbitPulsarPickup, zadCorvathPickup)
ZAD_IMPLEMENT_CLASS(zadCorvathAmmoPickup, zadCorvathPickup)
ZAD_IMPLEMENT_CLASS(zadCorvathNitroPickup, zadCorvathPickup)
ZAD_IMPLEMENT_CLASS(zadCorvathGoldBarPickup, zadCorvathPickup)
ZAD_IMPLEMENT_CLASS(zadCorvathShieldPickup, zadCorvathPickup)
ZAD_IMPLEMENT_CLASS(zadCorvathExtraLifePickup, zadCorvathPickup)
ZAD_IMPLEMENT_CLASS(zadCorvathGoldenPowerPodPickup, zadCorvathPickup)
ZAD_IMPLEMENT_CLASS(zadCorvathStealthPickup, zadCorvathPickup)
ZAD_IMPLEMENT_CLASS(zadCorvathInvulnerabilityPickup, zadCorvathPickup)
ZAD_IMPLEMENT_CLASS(zadCorvathCrystalPickup, zadCorvathPickup)
ZAD_IMPLEMENT_CLASS(zadCorvathAutomapPickup, zadCorvathPickup)
ZAD_IMPLEMENT_ABSTRACT_CLASS(zadCorvathFlagPickupBase, zadCorvathPickup)
ZAD_IMPLEMENT_CLASS(zadCorvathFlagPickup, zadCorvathFlagPickupBase)
ZAD_IMPLEMENT_CLASS(zadCorvathBountyPickup, zadCorvathFlagPickupBase)
ZAD_IMPLEMENT_ABSTRACT_CLASS(zadCorvathFlagTeamPickup, zadCorvathFlagPickupBase)
ZAD_IMPLEMENT_CLASS(zadCorvathFlagRedPickup, zadCorvathFlagTeamPickup)
ZAD_IMPLEMENT_CLASS(zadCorvathFlagGreenPickup, zadCorvathFlagTeamPickup)
ZAD_IMPLEMENT_CLASS(zadCorvathFlagBluePickup, zadCorvathFlagTeamPickup)
ZAD_IMPLEMENT_CLASS(zadCorvathFlagYellowPickup, zadCorvathFlagTeamPickup)

zadCorvathPickup::zadCorvathPickup()
{
    SetKindLinks(m_kindLinks, zadCorvathGroup::kKindPickups);
    m_mPrevDrawWorld.SetIdentity();
    StartInterpolation();
}

zadCorvathPickup::~zadCorvathPickup()
{
    m_model.Reset();
}

// True offline and on the host, false on a client. Network ids, messages, the lifetime and the end
// of vanishing are handled only where this is true; clients follow the messages.
bool zadCorvathPickup::IsAuthoritative()
{
    const int32 net = zad::cNetworkState->GetState();
    return net == NETSTATE_NONE || net == NETSTATE_HOSTING;
}

// ---- creation ---------------------------------------------------------------------------------------------

zadCorvathPickup* zadCorvathPickup::CreatePickup(const zadRuntimeClass* pClass, zadPickupInfo* pInfo,
                                                 const zadVec3& position, int32 group, const zadVec3& direction,
                                                 float speed, bool bEffects, float lifeTime,
                                                 zadCorvathRegenPoint* regenPoint)
{
    ZAD_ASSERT_MSG(pClass != nullptr, "pClass");
    ZAD_ASSERT_MSG(pInfo != nullptr, "pInfo");
    // The asserts may be absent from a build, so the same conditions are tested again and give
    // null.
    if (pClass == nullptr || pInfo == nullptr) {
        return nullptr;
    }
    return zadGame::cPickups->CreatePickup(pClass, pInfo, position, group, direction, speed, bEffects, lifeTime,
                                           regenPoint);
}

// Returns null for a group the level lacks, a class that is no pickup, or an abstract class. It
// can also return a pickup that Spawn has already removed, so a caller has to check IsRemoved as
// well as null.
zadCorvathPickup* zadCorvathPickup::MakePickup(const zadRuntimeClass* pClass, zadPickupInfo* pInfo,
                                               const zadVec3& position, int32 group, const zadVec3& direction,
                                               float speed, bool bEffects, float lifeTime,
                                               zadCorvathRegenPoint* regenPoint)
{
    // Group numbers come from level files and messages: one the level does not have makes nothing.
    const zadCorvathLevel* level = PickupLevel();
    if (level == nullptr || group < 0 || uint64(group) >= level->m_groups.Length()) {
        zadPlatform::cApp->Warning("zadCorvathPickup::CreatePickup: pickup type %i in group %i, which the level "
                                   "does not have; not created\n",
                                   pInfo->type, group);
        return nullptr;
    }
    if (!pClass->IsA(&zadCorvathPickup::StaticClass())) {
        zadPlatform::cApp->Warning("zadCorvathPickup::CreatePickup: class %s is no pickup class\n", pClass->GetName());
        return nullptr;
    }
    zadObject* object = pClass->Create();
    if (object == nullptr) {
        return nullptr; // an abstract class
    }
    zadCorvathPickup* pickup = static_cast<zadCorvathPickup*>(object);
    // Set before Spawn, which links the pickup to its groups and removes it again when it has no
    // definition.
    pickup->m_origin = position;
    pickup->m_pPickupInfo = pInfo;
    pickup->m_group = group;
    if (regenPoint != nullptr) {
        pickup->m_pRegenPoint = regenPoint;
        regenPoint->m_regenState = zadCorvathRegenPoint::kStateTaken;
        regenPoint->m_fTimer = 0.0f;
    }
    pickup->Spawn();
    if (pickup->IsRemoved()) {
        return pickup; // no definition: Spawn removed it
    }
    // The group is set and linked once more, so that the caller's group holds whatever Spawn did
    // with it.
    pickup->m_group = group;
    pickup->LinkToGroups();
    if (regenPoint != nullptr) {
        // Has to follow Spawn, which resets the index to -1.
        pickup->m_nRegenPointIndex = regenPoint->m_nIndex;
    }
    if (bEffects) {
        pickup->PlaySound(kSoundAppear, false, -1.0f);
        // With effects the pickup starts hidden and cannot be taken. Think counts m_fFadeTime
        // down, then shows it and makes it present. Without effects it can be taken at once.
        pickup->m_actorFlags |= kFlagHidden;
        pickup->m_pickupState = kStateAppearing;
        pickup->m_fFadeTime = kFadeTics;
        PickupSpawnEffect(position, group);
    } else {
        pickup->m_pickupState = kStatePresent;
    }
    pickup->m_fLifeTime = lifeTime;
    pickup->m_velocity = direction * speed;
    // A random direction turned onto the z axis gives the starting attitude, replacing the one
    // Spawn made.
    zadVec3 random(0.0f, 0.0f, 0.0f);
    random.Randomize(1.0f);
    zadQuat q;
    q.RotationBetween(random, zadVec3(0.0f, 0.0f, 1.0f));
    pickup->SetOrientation(q);
    // The id is assigned before the message goes out, because clients give their copy the same id.
    // On a client this block is skipped and ReceiveCreate sets the host's id.
    if (IsAuthoritative()) {
        if (pickup->m_netID < 0) {
            zad::cNetwork->NetObjAssignID(pickup);
        }
        zadGame::cNetworkMessages->SendCreatePickup(pickup, position, group, direction, speed, bEffects, lifeTime);
    }
    return pickup;
}

// The client's side of a creation: type number to definition, definition to class name, class name
// to class. An unknown step gives null. No regeneration point is passed, and the host's id is
// forced on the result because MakePickup assigns none on a client.
zadCorvathPickup* zadCorvathPickup::ReceiveCreate(int32 type, int32 netId, const zadVec3& position, int32 group,
                                                  const zadVec3& direction, float speed, bool bEffects, float lifeTime)
{
    zadPickupInfo* info = type >= 0 ? zadPickupInfoDefinition::FindByType(uint32(type)) : nullptr;
    if (info == nullptr) {
        return nullptr;
    }
    const zadRuntimeClass* cls = zadRuntimeClass::Find(info->className.c_str());
    if (cls == nullptr) {
        return nullptr;
    }
    zadCorvathPickup* pickup = CreatePickup(cls, info, position, group, direction, speed, bEffects, lifeTime, nullptr);
    if (pickup != nullptr) {
        zad::cNetwork->NetObjAssignIDForce(pickup, netId);
    }
    return pickup;
}

// Gives the pickup its model and a random attitude. Without a definition it removes itself, which
// MakePickup detects through IsRemoved.
void zadCorvathPickup::Spawn()
{
    LinkToGroups();
    zadActor::Spawn();
    m_objectFlags |= kFlagNoCollision | kFlagPushedByMovers;
    if (m_pPickupInfo == nullptr) {
        zadPlatform::cApp->Warning("zadCorvathPickup::Spawn: Pickup has no valid definition info\n");
        Remove();
        return;
    }
    m_nRegenPointIndex = -1;
    if (PickupHasModelExtension(m_pPickupInfo->model)) {
        m_model.Assign(new zadCorvathMXRenderResource(m_pPickupInfo->model));
        PickupInitModel(m_model);
    }
    // These are half angles, each between -pi/2 and pi/2, as a quaternion built from three turns
    // needs. With b and c at 0 the product below shrinks to (sin a, 0, 0, cos a), a turn of 2a
    // about x.
    const float a = zadMath::RandRange(-kPickupPi, kPickupPi) * 0.5f;
    const float b = zadMath::RandRange(-kPickupPi, kPickupPi) * 0.5f;
    const float c = zadMath::RandRange(-kPickupPi, kPickupPi) * 0.5f;
    const float sa = std::sin(a), ca = std::cos(a), sb = std::sin(b), cb = std::cos(b), sc = std::sin(c),
                cc = std::cos(c);
    zadQuat q = zadQuat::FromComponents(sa * cb * cc - ca * sb * sc, ca * sb * cc + sa * cb * sc,
                                        ca * cb * sc - sa * sb * cc, ca * cb * cc + sa * sb * sc);
    q.Normalize();
    SetOrientation(q);
    m_bPositionDirty = false;
}

// The save holds the regeneration point as an index, not a pointer. A new pickup takes the index
// from its pointer, while a restored one looks the pointer up from its index, so the level's
// points must be in place by then.
void zadCorvathPickup::InitTransientData()
{
    const bool restored = (m_actorFlags & kFlagRestored) != 0;
    if (!restored) {
        if (m_pRegenPoint != nullptr) {
            m_nRegenPointIndex = m_pRegenPoint->m_nIndex;
        }
    } else if (m_nRegenPointIndex != -1) {
        const zadCorvathLevel* level = PickupLevel();
        m_pRegenPoint = level != nullptr ? level->m_regenPoints.Get(m_nRegenPointIndex) : nullptr;
        if (m_pRegenPoint == nullptr) {
            zadPlatform::cApp->Warning("zadCorvathPickup::InitTransientData: pickup %u names regeneration point %d, "
                                       "which the level does not have; it keeps no point\n",
                                       m_objectID, m_nRegenPointIndex);
            // Forgetting the index keeps the pickup in play without a point, and a later save will
            // not name the missing one again.
            m_nRegenPointIndex = -1;
        }
    }
    if (m_pPickupInfo != nullptr && m_pPickupInfo->bSpawnLight && m_pLighting == nullptr) {
        // The pool may have no light to give; the pickup then goes without one, and later code
        // tests m_pLighting before using it.
        m_pLighting = GetVertexLightPool().Take();
        if (m_pLighting != nullptr) {
            const float r = m_pPickupInfo->lightRadius;
            const zadVec3 radii(r, r, r);
            m_pLighting->m_position = m_origin;
            m_pLighting->m_radii = radii;
            // The range is the diagonal of the three equal radii: a radius of 100 gives about
            // 173.2. The bounds are a cube reaching that far from the origin on each side.
            m_pLighting->m_fRange = std::sqrt(radii.Dot(radii));
            m_pLighting->m_bounds =
                zadBBox(m_origin - zadVec3(m_pLighting->m_fRange, m_pLighting->m_fRange, m_pLighting->m_fRange),
                        m_origin + zadVec3(m_pLighting->m_fRange, m_pLighting->m_fRange, m_pLighting->m_fRange));
            std::memcpy(m_pLighting->m_colour, m_pPickupInfo->lightColor, 4);
            m_pLighting->m_fFalloff = 0.1f;
            m_pLighting->m_group = m_group;
            m_pLighting->m_type = zadVertexLight::kTypeOmni;
        }
    }
    if (restored) {
        // A new pickup was linked by Spawn and MakePickup, but a restored one has gone through
        // neither of them.
        LinkToGroups();
    }
}

// ---- per tic ----------------------------------------------------------------------------------------------

void zadCorvathPickup::Tick()
{
    if (IsRemoved()) {
        return;
    }
    // Despawn only hides and marks the pickup. The removal waits for the next tic, so code that
    // called Despawn, such as PickUp or Think, can finish with the object still there.
    if (m_bDespawned) {
        Remove();
        return;
    }
    zadCorvathObject::Tick();
    Think();
    // Think may have removed the pickup. What follows concerns only the game that decides, so
    // clients stop here.
    if (IsRemoved() || !IsAuthoritative()) {
        return;
    }
    zadGameInstance& game = GameInstance();
    // A player's mark means that the refusal was already shown for the present touch. It is
    // cleared when the ship leaves the box or the player is no longer active, and the message can
    // then appear again.
    for (int32 id = 0; id < kMaxReject; ++id) {
        if (!m_rejectShown[id]) {
            continue;
        }
        zadPlayer& player = game.m_players[id];
        if (player.m_bInGame && player.m_state == PLAYERSTATE_ACTIVE) {
            UpdateRejectTouch(player);
        } else {
            m_rejectShown[id] = false;
        }
    }
    // Without an id no message could name this pickup on the clients, so there is no position to
    // report.
    if (m_netID < 0) {
        return;
    }
    // The position is sent once, when the pickup has come to rest, and not on every tic of the
    // drift. Moving sets m_bPositionDirty, and the first still tic sends and clears it.
    const bool still = m_velocity.x == 0.0f && m_velocity.y == 0.0f && m_velocity.z == 0.0f;
    if (still) {
        if (m_bPositionDirty) {
            m_bPositionDirty = false;
            zadGame::cNetworkMessages->SendUpdatePosition(m_netID, m_origin, m_group);
        }
    } else {
        // Think only scales the velocity down, which would leave tiny values for a long time.
        // Cutting it to exactly zero here lets the next tic see a still pickup and send its
        // position.
        if (m_velocity.UnitSq() <= 0.0001f) {
            m_velocity = zadVec3(0.0f, 0.0f, 0.0f);
        }
        m_bPositionDirty = true;
    }
}

void zadCorvathPickup::Think()
{
    // The colour is written every tic so that the definition's colour returns as soon as the cheat
    // is switched off.
    if (m_pLighting != nullptr && m_pPickupInfo != nullptr) {
        if ((GameInstance().m_cheatFlags & kCheatFlagPsychedelic) != 0) {
            GetPsychedelicLightColor(GameInstance().m_tickCount, m_pLighting->m_colour);
        } else {
            std::memcpy(m_pLighting->m_colour, m_pPickupInfo->lightColor, 4);
        }
    }
    zadCorvathMXRenderResource* model = m_model.Get();
    // The model's bounds, read (under their lock) once a tic for the radius and the bounds.
    zadBBox modelBounds;
    bool boundsRead = false;
    // The model's state as its read on the render side published it. A model whose read refused
    // the file leaves a pickup that could be neither drawn nor touched where it looks, so it goes;
    // one whose read has not run yet (the spawn's wait for it may give up) is looked at next tic.
    if (model != nullptr && model->IsRefused()) {
        zadPlatform::cApp->Warning("zadCorvathPickup::Spawn: Pickup has no valid model for %s\n",
                                   m_pPickupInfo != nullptr ? m_pPickupInfo->model.c_str() : "");
        Remove();
        return;
    }
    if (model != nullptr && model->IsReady()) {
        if ((model->m_dwFlags & zadCorvathMXRenderResource::kFlagNoEffects) == 0) {
            model->UpdateSpotFx(this, m_rotation, m_origin);
        }
        modelBounds = model->GetBounds();
        boundsRead = true;
        // Taken before the sweep below, which uses this radius as the size of the moving pickup.
        m_radius = modelBounds.Radius();
    }
    // A degree about each axis: the same turn every tic, made once.
    static const zadQuat spin = TurnOf(0.017453292f, 0.017453292f, 0.017453292f);
    Turn(spin);

    // The limit applies to m_move as it arrives; m_velocity is added afterwards. A move of length
    // 10 with a velocity of 3 in the same direction therefore makes 13 in this tic.
    m_move.ClampLength(10.0f);
    const bool moving = m_move.x != 0.0f || m_move.y != 0.0f || m_move.z != 0.0f;
    const bool pushed = m_velocity.x != 0.0f || m_velocity.y != 0.0f || m_velocity.z != 0.0f;
    if (moving || pushed) {
        m_move = m_move + m_velocity;
        const zadCorvathLevel* level = PickupLevel();
        if (level != nullptr && level->m_bBSPLoaded) {
            zadCorvathSweepResult sweep;
            if (zadCorvathCollision::SweepObject(sweep, *this, m_radius, 1.2f, false)) {
                m_thrust = m_thrust * 0.75f;
                // A hit takes a quarter of the speed, and the general slowing below still applies:
                // 2.0 becomes 1.5 and then 1.425 in the same tic.
                m_velocity = m_velocity * 0.75f;
            }
        }
        // The group is worked out from both ends of the move, so this has to come before m_origin
        // changes.
        m_group = zadCorvathCollision::GroupAfterMove(m_origin, m_origin + m_move, m_group);
        m_origin = m_origin + m_move;
        m_thrust.x = m_thrust.x - 0.05f > 0.0f ? m_thrust.x - 0.05f : 0.0f;
        m_thrust.y = m_thrust.y - 0.05f > 0.0f ? m_thrust.y - 0.05f : 0.0f;
        m_velocity = m_velocity * 0.95f;
    }
    // The bounds are handed over when they were read above, which spares a second read under the
    // model's lock. Null makes UpdateBoundsWith ask the model itself.
    UpdateBoundsWith(boundsRead ? &modelBounds : nullptr);
    LinkToGroups();
    // The box grows by the light's radius only after the groups were linked with the smaller one.
    // GetTouchBounds takes the same radius off again, so the two must change together.
    if (m_pPickupInfo != nullptr && m_pPickupInfo->bSpawnLight) {
        const float r = m_pPickupInfo->lightRadius;
        m_bounds.min = m_bounds.min - zadVec3(r, r, r);
        m_bounds.max = m_bounds.max + zadVec3(r, r, r);
    }
    switch (m_pickupState) {
    // Clients count this state down too, so their copies appear without a further message.
    case kStateAppearing:
        m_fFadeTime -= 1.0f;
        if (m_fFadeTime <= 0.0f) {
            m_actorFlags &= ~kFlagHidden;
            m_fFadeTime = 0.0f;
            m_pickupState = kStatePresent;
        }
        break;
    case kStatePresent:
        // A lifetime of zero or less means no limit. With 2 the first tic leaves 1, and the second
        // reaches 0 and starts the vanishing.
        if (IsAuthoritative() && m_fLifeTime > 0.0f) {
            m_fLifeTime -= 1.0f;
            if (m_fLifeTime <= 0.0f) {
                Vanish(1);
            }
        }
        break;
    case kStateVanishing:
        // Clients stay hidden in this state until the host's Despawn sends the removal. On the
        // host OnVanished runs first, while the pickup still has its id and its regeneration
        // point.
        if (IsAuthoritative()) {
            m_fFadeTime -= 1.0f;
            if (m_fFadeTime < kVanishEnd) {
                OnVanished();
                Despawn();
            }
        }
        break;
    default:
        break;
    }
}

void zadCorvathPickup::UpdateBounds()
{
    UpdateBoundsWith(nullptr);
}

// A ready model's box is turned by the rotation and moved to the origin. If the result has no
// extent along some axis, or there is no ready model, the base class supplies the bounds.
void zadCorvathPickup::UpdateBoundsWith(const zadBBox* modelBounds)
{
    const zadCorvathMXRenderResource* model = m_model.Get();
    if (model != nullptr && model->IsReady()) {
        m_bounds = (modelBounds != nullptr ? *modelBounds : model->GetBounds()).Transformed(m_rotation);
        m_bounds.min = m_bounds.min + m_origin;
        m_bounds.max = m_bounds.max + m_origin;
        if (m_bounds.max.x > m_bounds.min.x && m_bounds.max.y > m_bounds.min.y && m_bounds.max.z > m_bounds.min.z) {
            return;
        }
    }
    zadCorvathObject::UpdateBounds();
}

// Undoes the growth that Think adds for the light, so a ship must reach the pickup and not merely
// its glow. A model box 20 wide with a light radius of 100 is stored 220 wide and comes back as
// 20.
zadBBox zadCorvathPickup::GetTouchBounds() const
{
    zadBBox box = m_bounds;
    if (m_pPickupInfo != nullptr && m_pPickupInfo->bSpawnLight) {
        const float r = m_pPickupInfo->lightRadius;
        box.min = box.min + zadVec3(r, r, r);
        box.max = box.max - zadVec3(r, r, r);
    }
    return box;
}

// A player without a ship counts as not touching. Boxes that just meet count as overlapping, so
// the mark goes only when there is a real gap.
void zadCorvathPickup::UpdateRejectTouch(zadPlayer& player)
{
    const zadPuppet* ship = player.GetPuppet();
    bool overlaps = false;
    if (ship != nullptr) {
        const zadBBox box = GetTouchBounds();
        overlaps = ship->m_bounds.min.x <= box.max.x && ship->m_bounds.max.x >= box.min.x &&
                   ship->m_bounds.min.y <= box.max.y && ship->m_bounds.max.y >= box.min.y &&
                   ship->m_bounds.min.z <= box.max.z && ship->m_bounds.max.z >= box.min.z;
    }
    if (!overlaps && player.m_nId >= 0 && player.m_nId < kMaxReject) {
        m_rejectShown[player.m_nId] = false;
    }
}

// A pickup that is still appearing or already vanishing fails on its state, and one collected or
// despawned in this tic fails before Tick has removed it.
bool zadCorvathPickup::IsTakable() const
{
    return m_pickupState == kStatePresent && !m_bCollected && !IsHidden() && !IsRemoved() && !m_bDespawned;
}

// ---- collection -------------------------------------------------------------------------------------------

void zadCorvathPickup::PickUp(zadPlayer* player)
{
    // m_bCollected makes a second call in the same tic do nothing, so two ships touching at once
    // cannot both be credited.
    if (player == nullptr || m_pickupState != kStatePresent || m_bCollected) {
        return;
    }
    if (IsAuthoritative()) {
        // The message goes first, while the pickup still has the id that names it. Releasing the
        // id afterwards keeps the Despawn at the end from sending a removal as well.
        zadGame::cNetworkMessages->SendPickupCollected(this, player);
        zad::cNetwork->NetObjReleaseID(this);
    }
    m_bCollected = true;
    // The type comes from the definitions and the counts have a fixed length, so a type outside
    // them is left uncounted instead of writing past the end.
    if (m_pPickupInfo != nullptr && m_pPickupInfo->type >= 0 &&
        uint64(m_pPickupInfo->type) < uint64(player->m_pickupCounts.Length())) {
        ++player->m_pickupCounts[uint32(m_pPickupInfo->type)];
    }
    // A regeneration point can carry mods that run when its pickup is taken. A negative index
    // means that the level does not have the mod, and nothing runs.
    if (m_pRegenPoint != nullptr && m_pRegenPoint->m_pFirstMod != nullptr) {
        if (zadCorvathLevel* level = PickupLevel()) {
            const int32 index = RegenPoint_ModIndex(*level, m_pRegenPoint->m_pFirstMod);
            if (index >= 0) {
                zadGame::cTriggerService->RunMods(*level, uint16(index));
            }
        }
    }
    ShowPickupFeedback(player);
    Despawn();
}

// The host has decided, so the state is forced to present: a copy still appearing here would
// otherwise make PickUp return early. The id is released here because PickUp does that only on the
// deciding side.
void zadCorvathPickup::ReceiveCollected(zadPlayer* player)
{
    zad::cNetwork->NetObjReleaseID(this);
    m_pickupState = kStatePresent;
    PickUp(player);
}

// A prefix from the definition wins and leaves sound at -1. Otherwise the sound number is kept and
// its line code looked up; when that is null the callers play the plain sound. With a prefix,
// voice points into that string, which must outlive its use.
void zadCorvathPickup::GetVoice(const zadStr& prefix, int32 sfx, const char*& voice, int32& sound)
{
    if (prefix.Length() != 0) {
        voice = prefix.c_str();
        sound = -1;
    } else {
        sound = sfx;
        voice = zadGame::cBikeComp->GetLineCode(sfx);
    }
}

// The general sound plays for a local player whatever follows. Then either a voice or sound tells
// of the item, and text appears only if the definition or the cvar asks for it, or nothing could
// be voiced and the text appears regardless.
void zadCorvathPickup::ShowPickupFeedback(zadPlayer* player)
{
    if (player == nullptr || m_pPickupInfo == nullptr) {
        return;
    }
    const zadPickupInfo& info = *m_pPickupInfo;
    zadGameInstance& game = GameInstance();
    const bool show = info.bShowTextAnyway || g_alwaysShowItemText.GetBool();
    const bool speech = info.bSpeech;
    const bool local = game.IsLocalPlayer(player);
    const char* voice = nullptr;
    int32 sound = -1;
    GetVoice(info.messageCompPrefix, info.messageSfx, voice, sound);
    if (local) {
        zadPuppet* ship = player->GetPuppet();
        const zadVec3 at = ship != nullptr ? ship->m_origin : m_origin;
        zadGame::cSFX->PlaySound(info.generalSfx != -1 ? info.generalSfx : kSoundGeneral, 1.0f, ship, &at, 0, -1.0f);
    }
    bool showText = true;
    const bool voiced = voice != nullptr || sound != -1;
    const bool audible = zad::cAudio != nullptr && zad::cAudio->m_bInitialized;
    // A line marked as speech needs the bike computer enabled; other sounds do not. If speech is
    // switched off, a local player gets a beep and the text in its place.
    if (voiced && audible && !(speech && !zadGame::cBikeComp->IsEnabled())) {
        if (local) {
            const int32 n = game.GetLocalPlayerNum(player);
            if (voice != nullptr) {
                // The cast cuts toward zero, so every draw between -1 and 1 gives 0. That is a
                // width of 2 out of 8, about one time in four when the draws are even.
                if (info.triggerSfx != -1 && int32(zadMath::SysRandFloat(-4.0f, 4.0f)) == 0) {
                    zadGame::cBikeComp->SpeakWithPilotReply(n, voice, info.triggerSfx);
                } else {
                    zadGame::cBikeComp->Speak(n, voice);
                }
            } else {
                PickupPlay2D(sound);
            }
        }
        showText = show;
    } else if (speech && local) {
        PickupPlay2D(kSoundBeep);
    }
    if (showText && player->m_state == PLAYERSTATE_ACTIVE) {
        player->ShowTopMessage(info.message.c_str(), kPickupGreen, kMessageTics);
    }
}

void zadCorvathPickup::ShowRejectFeedback(zadPlayer* player)
{
    if (player == nullptr || m_pPickupInfo == nullptr) {
        return;
    }
    const zadPickupInfo& info = *m_pPickupInfo;
    zadGameInstance& game = GameInstance();
    zadDict args;
    // The item's own message is translated first and then put into the refusal text in place of
    // the $itemname$ key.
    args.Set("$itemname$", zadTranslation::GetString(info.message.c_str()));
    zadStr text;
    zadGame::cTranslation->TranslateWithDict(text, info.rejectMessage.c_str(), args);
    const int32 id = player->m_nId;
    if (id < 0 || id >= kMaxReject || m_rejectShown[id]) {
        return;
    }
    // Set before any output, so the refusal comes once and not on every tic of the same touch.
    // UpdateRejectTouch clears it when the ship has left.
    m_rejectShown[id] = true;
    const bool show = info.bShowTextAnyway || g_alwaysShowItemText.GetBool();
    const char* voice = nullptr;
    int32 sound = -1;
    GetVoice(info.rejectCompPrefix, info.rejectSfx, voice, sound);
    bool showText = true;
    if ((voice != nullptr || sound != -1) && zad::cAudio != nullptr && zad::cAudio->m_bInitialized &&
        !(info.bSpeech && !zadGame::cBikeComp->IsEnabled())) {
        if (game.IsLocalPlayer(player)) {
            const int32 n = game.GetLocalPlayerNum(player);
            if (voice != nullptr) {
                zadGame::cBikeComp->Speak(n, voice);
            } else {
                PickupPlay2D(sound);
            }
        }
        showText = show;
    }
    if (showText && player->m_state == PLAYERSTATE_ACTIVE) {
        player->ShowTopMessage(text.c_str(), kPickupGreen, kMessageTics);
    }
}

// ---- leaving play -----------------------------------------------------------------------------------------

void zadCorvathPickup::Despawn()
{
    // Several ways lead here, so a repeated call must not release the regeneration point or queue
    // a placement a second time.
    if (m_bDespawned) {
        return;
    }
    // A collected pickup released its id already: the clients' PickUp takes their copy out.
    if (IsAuthoritative() && m_netID >= 0) {
        zadGame::cNetworkMessages->SendPickupRemove(this);
        zad::cNetwork->NetObjReleaseID(this);
    }
    // Bounty and flag pickups are excepted: their point is not released and no new placement is
    // queued.
    if (m_pRegenPoint != nullptr && m_pPickupInfo != nullptr && !m_pPickupInfo->bFilterBounty &&
        !m_pPickupInfo->bFilterFlag) {
        m_pRegenPoint->Release();
        if (zadCorvathLevel* level = zadCorvathGame::GetLevel().Get()) {
            level->QueuePickupPlacement(this);
        }
    }
    m_actorFlags |= kFlagHidden;
    m_bDespawned = true;
}

void zadCorvathPickup::ReceiveRemove()
{
    // Despawn releases an id only on the deciding side, so a client has to do it here.
    zad::cNetwork->NetObjReleaseID(this);
    Despawn();
}

// A group the level does not have discards the whole message, so position and group never
// disagree. Otherwise bounds and group links follow the new place at once.
void zadCorvathPickup::ReceivePosition(const zadVec3& position, int32 group)
{
    const zadCorvathLevel* level = PickupLevel();
    if (level == nullptr || group < 0 || uint64(group) >= level->m_groups.Length()) {
        return;
    }
    m_origin = position;
    m_group = group;
    UpdateBounds();
    LinkToGroups();
}

void zadCorvathPickup::Vanish(int32 how)
{
    // Zero takes the pickup out at once, without sound or effect.
    if (how == 0) {
        Despawn();
        return;
    }
    // A second call must not restart the fade or send the message again.
    if (m_pickupState == kStateVanishing) {
        return;
    }
    if (IsAuthoritative()) {
        zadGame::cNetworkMessages->SendPickupVanish(this);
    }
    // Hidden at once and no longer present, so it can be neither seen nor taken while the effect
    // plays. The id is kept, because Despawn needs it at the end to tell the clients.
    m_actorFlags |= kFlagHidden;
    m_pickupState = kStateVanishing;
    m_fLifeTime = 0.0f;
    m_fFadeTime = kFadeTics;
    PlaySound(kSoundVanish, false, -1.0f);
    PickupSpawnEffect(m_origin, m_group);
}

void zadCorvathPickup::Remove()
{
    m_model.Reset();
    zadCorvathObject::Remove();
}

// ---- drawing ----------------------------------------------------------------------------------------------

zadMatrix zadCorvathPickup::GetDrawMatrix() const
{
    // Uses the interpolated rotation and origin when the interpolants have a value to follow, else
    // the ones of the last tic. The origin goes into the fourth row, which is where Draw reads it
    // back.
    zadMatrix world = m_rotationInterpolant.m_pRefValue != nullptr ? m_rotationInterpolant.GetCurrent() : m_rotation;
    const zadVec3 origin = m_originInterpolant.m_pRefValue != nullptr ? m_originInterpolant.GetCurrent() : m_origin;
    world.m[3][0] = origin.x;
    world.m[3][1] = origin.y;
    world.m[3][2] = origin.z;
    world.m[3][3] = 1.0f;
    return world;
}

void zadCorvathPickup::Draw(zadCorvathLocalSubView& subView)
{
    const zadMatrix world = GetDrawMatrix();
    const zadVec3 origin(world.m[3][0], world.m[3][1], world.m[3][2]);
    // The light follows the drawn origin, not that of the tic, so that it does not lag behind the
    // model. It is updated before the test for hidden, so a hidden pickup's light has a current
    // position too.
    if (m_pLighting != nullptr) {
        const float range = m_pLighting->m_fRange;
        m_pLighting->m_position = origin;
        m_pLighting->m_bounds = zadBBox(origin - zadVec3(range, range, range), origin + zadVec3(range, range, range));
        m_pLighting->m_group = m_group;
    }
    zadCorvathMXRenderResource* model = m_model.Get();
    if (IsHidden() || model == nullptr || !model->IsReady()) {
        return;
    }
    Model_AddDrawRecord(subView, model, world, m_mPrevDrawWorld, m_group, origin);
}

// ---- saved form -------------------------------------------------------------------------------------------

void zadCorvathPickup::Save(zadArchive& archive)
{
    // Load finds the definition by its type number, so a pickup without one has nothing it could
    // be restored from and writes nothing.
    if (m_pPickupInfo == nullptr) {
        return;
    }
    zadCorvathObject::Save(archive);
    archive << m_nDropEnemyId << m_nRegenPointIndex << m_pPickupInfo->type;
    for (bool shown : m_rejectShown) {
        archive << int32(shown ? 1 : 0);
    }
    archive << m_pickupState << m_fLifeTime << m_fFadeTime << m_fDuration;
    archive << int32(m_bCollected ? 1 : 0) << int32(m_bDespawned ? 1 : 0) << int32(m_bPositionDirty ? 1 : 0);
    if (m_model) {
        m_model->SaveState(archive);
    } else {
        // The block is written even when empty, since Load reads an attached block at this place
        // in every case.
        zadArchive none; // a model path without ".mx": no model state
        none.Create();
        archive << none;
    }
}

// The values go into locals first and reach the members only after the checks, so a damaged record
// does not leave the pickup's own fields half changed. The reading order must match Save.
void zadCorvathPickup::Load(zadArchive& archive)
{
    zadCorvathObject::Load(archive);
    if (archive.HasFailed()) {
        return;
    }
    int32 dropEnemy = -1, regenIndex = -1, type = -1;
    archive >> dropEnemy >> regenIndex >> type;
    int32 shown[kMaxReject] = {};
    for (int32& s : shown) {
        archive >> s;
    }
    int32 state = 0, collected = 0, despawned = 0, dirty = 0;
    float lifeTime = 0.0f, fade = 0.0f, duration = 0.0f;
    archive >> state;
    archive.ReadFinite(lifeTime, "zadCorvathPickup::Load: pickup %u: the lifetime", m_objectID)
        .ReadFinite(fade, "zadCorvathPickup::Load: pickup %u: the fade time", m_objectID)
        .ReadFinite(duration, "zadCorvathPickup::Load: pickup %u: the duration", m_objectID);
    archive >> collected >> despawned >> dirty;
    zadArchive model;
    archive.ReadAttached(model);
    if (archive.HasFailed()) {
        archive.Refuse("zadCorvathPickup::Load: pickup %u: the save is damaged\n", m_objectID);
        return;
    }
    // The definition is looked up from the type number, negative numbers being refused before the
    // cast. Without a definition there would be no model path to restore from.
    zadPickupInfo* info = type >= 0 ? zadPickupInfoDefinition::FindByType(uint32(type)) : nullptr;
    if (info == nullptr) {
        archive.Refuse("zadCorvathPickup::Load: pickup %u has type %d, which has no definition\n", m_objectID, type);
        return;
    }
    // The level's points are restored after the objects: InitTransientData checks the index
    // against them; here only what no PIC file can hold is refused.
    if (regenIndex < -1 || regenIndex > 32767) {
        archive.Refuse("zadCorvathPickup::Load: pickup %u names regeneration point %d, which no level has\n",
                       m_objectID, regenIndex);
        return;
    }
    m_nDropEnemyId = dropEnemy;
    m_nRegenPointIndex = regenIndex;
    m_pPickupInfo = info;
    for (int32 i = 0; i < kMaxReject; ++i) {
        m_rejectShown[i] = shown[i] == 1;
    }
    m_pickupState = state;
    m_fLifeTime = lifeTime;
    m_fFadeTime = fade;
    m_fDuration = duration;
    m_bCollected = collected == 1;
    m_bDespawned = despawned == 1;
    m_bPositionDirty = dirty == 1;
    m_model.Assign(new zadCorvathMXRenderResource(info->model));
    PickupInitModel(m_model);
    // An empty block means that there was no model state when saving. Otherwise the block is
    // wrapped in an outer archive, because LoadState expects to find it attached inside one, as it
    // was in the save.
    if (model.GetBlockCount() > 0) {
        zadArchive outer;
        outer.Create();
        outer << model;
        if (!m_model->LoadState(outer)) {
            archive.Refuse("zadCorvathPickup::Load: pickup %u: the model state is damaged\n", m_objectID);
        }
    }
}
