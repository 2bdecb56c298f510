/*
 * Gives the background objects their behaviour over time: standing still, looping, playing through
 * once, advancing in steps as damage comes in, or opening and closing as a door. A moving kind's
 * Tick shifts the previous times, lets its state advance the time, then poses the model and pushes
 * what it meets; the pose step relies on that order, because it compares the new time with the
 * previous one. Hits and trigger operations mainly set a state or a target that later ticks carry
 * out. Spawn writes start values only into objects that were not restored, so loaded values
 * survive. Trigger mods are not saved but looked up again from the record in InitTransientData.
 */
#include "game/bgObject/bgObjectKinds.h"

#include "core/archive.h"
#include "framework/assert.h"
#include "game/defs/doorSfxDef.h"
#include "game/game.h"
#include "game/player/player.h"
#include "game/playerPuppet/puppet.h"
#include "game/sfx/corvathSFX.h"
#include "platform/platformApp.h"

#include <cmath>

ZAD_IMPLEMENT_CLASS(zadCorvathBGObjectStatic, zadCorvathBGObject)
ZAD_IMPLEMENT_CLASS(zadCorvathBGObjectSequences, zadCorvathBGObject)
ZAD_IMPLEMENT_CLASS(zadCorvathBGObjectAnimLoop, zadCorvathBGObject)
ZAD_IMPLEMENT_CLASS(zadCorvathBGObjectAnimOneOff, zadCorvathBGObject)
ZAD_IMPLEMENT_CLASS(zadCorvathBGObjectAnimMultiStep, zadCorvathBGObject)
ZAD_IMPLEMENT_CLASS(zadCorvathBGObjectDoor, zadCorvathBGObject)

namespace {

bool BGOKindIsPlayer(const zadCorvathObject* object)
{
    // Null counts as no player, so callers may pass an instigator without checking it first.
    return object != nullptr && object->IsA(&zadPuppet::StaticClass());
}

// A ship that was killed: it still blocks moving objects, but touches nothing.
bool BGOKindIsWreck(const zadCorvathObject* object)
{
    // The class check has to come first: it rules out null and makes the cast to zadPuppet valid.
    return BGOKindIsPlayer(object) && (static_cast<const zadPuppet*>(object)->m_dwPuppetFlags & PSF_KILLED) != 0;
}

// Whether the activation flags allow a hit of kind (0 shot, 1 touch) by instigator.
bool BGOKindActivates(uint16 activation, const zadCorvathObject* instigator, int32 kind)
{
    // An instigator that is not a player's ship, null included, is judged by the "other" flags.
    // With activation 5 (1 + 4) a touch by anyone passes and a shot by anyone fails.
    const bool player = BGOKindIsPlayer(instigator);
    if (kind == 1) {
        return (activation & (player ? kBGOActivatePlayerTouch : kBGOActivateOtherTouch)) != 0;
    }
    // Any kind other than 1 is judged as a shot.
    return (activation & (player ? kBGOActivatePlayerShot : kBGOActivateOtherShot)) != 0;
}

// A null mod is a valid "nothing to run" for RunMod, so kinds clear all five and then fill in only
// those their record has.
void BGOKindClearMods(zadCorvathBGObject& object)
{
    object.m_pOpenedMod = nullptr;
    object.m_pClosedMod = nullptr;
    object.m_pShotMod = nullptr;
    object.m_pBumpedMod = nullptr;
    object.m_pEndMod = nullptr;
}

// Shot, touch and end mods (loop, one-off and multi-step kinds).
void BGOKindResolveAnimMods(zadCorvathBGObject& object)
{
    // Clearing comes before the record check, so an object without a record ends up with null mods
    // and not with stale pointers. The opened and closed mods stay null for these kinds.
    BGOKindClearMods(object);
    if (object.m_pBGOInfo == nullptr) {
        return;
    }
    object.m_pShotMod = zadCorvathBGObject::ResolveMod(object.m_pBGOInfo->m_nShotMod);
    object.m_pBumpedMod = zadCorvathBGObject::ResolveMod(object.m_pBGOInfo->m_nBumpedMod);
    object.m_pEndMod = zadCorvathBGObject::ResolveMod(object.m_pBGOInfo->m_nEndMod);
}

// One 4-byte block of a kind's: a float goes through the finite read, named by its place among
// the kind's blocks.
void BGOKindReadBlock(zadArchive& archive, const char* kind, uint32 id, int32 at, int32& value)
{
    (void)kind, (void)id, (void)at;
    archive >> value;
}

void BGOKindReadBlock(zadArchive& archive, const char* kind, uint32 id, int32 at, float& value)
{
    // A float that is no finite number makes the archive fail here; BGOKindReadBlocks sees that
    // through HasFailed after its last read.
    archive.ReadFinite(value, "%s::Load: background object %u: value %d of its kind", kind, id, int(at));
}

// Reads count 4-byte blocks into the members; false (the archive refused) for a short block or a
// float that is no finite number.
template <typename... T>
bool BGOKindReadBlocks(zadArchive& archive, const char* kind, uint32 id, T&... values)
{
    // The comma fold runs left to right, so blocks are read in the order of the arguments and
    // numbered from 0. The argument list must therefore match the order in which the kind's Save
    // writes.
    int32 at = 0;
    (BGOKindReadBlock(archive, kind, id, at++, values), ...);
    // Checked once after all reads: callers pass local variables, so values read after a failure
    // do not reach the object.
    if (archive.HasFailed()) {
        archive.Refuse("%s::Load: background object %u: the save is damaged\n", kind, id);
        return false;
    }
    return true;
}

} // namespace

// ---- static and sequences -----------------------------------------------------------------------------

void zadCorvathBGObjectStatic::Spawn()
{
    BGOKindClearMods(*this);
    zadCorvathBGObject::Spawn();
}

// Static objects have no FinishTick here, so neither spot effects nor the base Tick run for them.
// The tick only retries the bounds until they are usable, and then costs no more than this test.
void zadCorvathBGObjectStatic::Tick()
{
    // A box that reaches 1e30 or more both ways on all three axes passes HasValidBounds, yet says
    // nothing about where the object is, so it is treated as not yet computed.
    const bool unbounded = m_bounds.min.x <= -1e30f && m_bounds.min.y <= -1e30f && m_bounds.min.z <= -1e30f &&
                           m_bounds.max.x >= 1e30f && m_bounds.max.y >= 1e30f && m_bounds.max.z >= 1e30f;
    if (HasValidBounds() && !unbounded) {
        return;
    }
    UpdateBounds();
    // The group links are renewed after the bounds, so that they are made with the new box.
    LinkToGroups();
}

void zadCorvathBGObjectSequences::Spawn()
{
    BGOKindClearMods(*this);
    zadCorvathBGObject::Spawn();
}

// ---- loop and one-off -------------------------------------------------------------------------------------

void zadCorvathBGObjectAnimLoop::Spawn()
{
    // A restored object keeps the state and times that Load gave it; resetting them would restart
    // its animation.
    if (m_pBGOInfo != nullptr && (m_actorFlags & kFlagRestored) == 0) {
        // The file gives seconds, the countdown runs in tics: a delay of 2 becomes about 101.4. It
        // is stored for every start mode, so a stopped object still has its delay when Start
        // comes.
        m_fDelay = m_pBGOInfo->m_fStartDelay * kTicsPerSecond;
        m_fTime = m_fPrevTime = m_fPrevTime2 = 0.0f;
        // Forces three poses although the time stands still, because Pose otherwise skips an
        // object whose time did not change.
        m_nSettle = 3;
        m_fSecondTime = 0.0f;
        m_fLength = 0.0f;
        switch (m_pBGOInfo->m_nStartMode) {
        case 0:
            m_nAnimState = kRunning;
            break;
        case 1:
            m_nAnimState = kWaiting;
            break;
        case 2:
            m_nAnimState = kStopped;
            break;
        default:
            // An unknown start mode leaves the state as it was before Spawn.
            break;
        }
    }
    zadCorvathBGObject::Spawn();
}

void zadCorvathBGObjectAnimLoop::InitTransientData()
{
    zadCorvathBGObject::InitTransientData();
    BGOKindResolveAnimMods(*this);
}

void zadCorvathBGObjectAnimLoop::Start()
{
    // Starting a waiting object cuts the rest of its delay short. A stopped one first waits out a
    // delay that is still unspent; once the delay is used up it starts again from time 0. A
    // running object is left alone.
    if (m_nAnimState == kWaiting) {
        m_nAnimState = kRunning;
        m_fDelay = 0.0f;
    } else if (m_nAnimState == kStopped) {
        if (m_fDelay != 0.0f) {
            m_nAnimState = kWaiting;
        } else {
            m_nAnimState = kRunning;
            m_fTime = 0.0f;
        }
    }
}

void zadCorvathBGObjectAnimLoop::Stop()
{
    // The time is kept, so the model holds its present pose. A waiting object is not stopped by
    // this and goes on counting down.
    if (m_nAnimState == kRunning) {
        m_nAnimState = kStopped;
    }
}

void zadCorvathBGObjectAnimLoop::BeginTick()
{
    // Length and middle time are taken from the model on every tick, since Spawn leaves the length
    // at 0. The two older times must be shifted before the time moves, or Pose would see no
    // change.
    m_fLength = m_componentedObject.m_fLength;
    m_fSecondTime = m_componentedObject.m_fMidTime;
    m_fPrevTime2 = m_fPrevTime;
    m_fPrevTime = m_fTime;
}

void zadCorvathBGObjectAnimLoop::WaitStep()
{
    // Counts down first and tests below zero, so a delay of 2 goes 1, 0, -1 and ends on the third
    // tick. The tick that ends the wait does not move the time yet.
    m_fDelay -= 1.0f;
    if (m_fDelay < 0.0f) {
        m_nAnimState = kRunning;
        m_fDelay = 0.0f;
    }
}

void zadCorvathBGObjectAnimLoop::Pose()
{
    // An object at rest costs nothing once its settle count has run out.
    if (m_nSettle == 0 && m_fTime == m_fPrevTime) {
        return;
    }
    m_componentedObject.Animate(m_origin, m_fTime, m_group, (m_bounds.min + m_bounds.max) * 0.5f);
    if (m_fTime != m_fPrevTime) {
        // Each movement refills the count, so the model is posed three more times after it stops.
        // The object CollidePush returns is ignored: loops and one-offs push, but do not halt or
        // turn back.
        m_nSettle = 3;
        CollidePush();
    } else if (m_nSettle > 0) {
        --m_nSettle;
    }
}

void zadCorvathBGObjectAnimLoop::Tick()
{
    BeginTick();
    if (m_nAnimState == kWaiting) {
        WaitStep();
    } else if (m_nAnimState == kRunning) {
        UpdateBounds();
        // Guards the division below against a model with no animation; such an object stays at its
        // present time.
        if (m_fLength > 0.001f) {
            m_fTime += 1.0f;
            if (m_fTime >= m_fLength) {
                // Takes off whole lengths and keeps the remainder, so the loop does not drift:
                // with length 30, 29.5 + 1 = 30.5 becomes 0.5. The floor also covers animations
                // shorter than one tic, where several lengths must go at once.
                m_fTime -= std::floor(m_fTime / m_fLength) * m_fLength;
            }
        }
    }
    Pose();
    FinishTick();
}

void zadCorvathBGObjectAnimLoop::OnHit(zadCorvathObject* instigator, int32 kind, float amount)
{
    // The base runs for any instigator, so damage to a defend objective counts even when no mod
    // follows. The mods below answer only to players, and the activation flags play no part in
    // this kind.
    zadCorvathBGObject::OnHit(instigator, kind, amount);
    if (!BGOKindIsPlayer(instigator)) {
        return;
    }
    if (kind == 1) {
        RunMod(m_pBumpedMod);
    } else if (kind == 0) {
        RunMod(m_pShotMod);
    }
}

void zadCorvathBGObjectAnimLoop::Save(zadArchive& archive)
{
    zadCorvathBGObject::Save(archive);
    // The order of these eight blocks is the save format, and Load must read them in the same
    // order. One-off objects have no Save of their own here.
    archive << m_nAnimState << m_fDelay << m_fTime << m_fPrevTime << m_fPrevTime2 << m_nSettle << m_fSecondTime
            << m_fLength;
}

void zadCorvathBGObjectAnimLoop::Load(zadArchive& archive)
{
    zadCorvathBGObject::Load(archive);
    if (archive.HasFailed()) {
        return;
    }
    // Values go into locals first, so a damaged save leaves the kind's fields untouched. The
    // message uses the class of the object itself, because this Load may also be running for a
    // one-off.
    int32 state = 0, settle = 0;
    float delay = 0.0f, time = 0.0f, prev = 0.0f, prev2 = 0.0f, second = 0.0f, length = 0.0f;
    if (!BGOKindReadBlocks(archive, GetClass()->GetName(), m_objectID, state, delay, time, prev, prev2, settle, second,
                           length)) {
        return;
    }
    m_nAnimState = state;
    m_fDelay = delay;
    m_fTime = time;
    m_fPrevTime = prev;
    m_fPrevTime2 = prev2;
    m_nSettle = settle;
    m_fSecondTime = second;
    m_fLength = length;
}

void zadCorvathBGObjectAnimOneOff::Tick()
{
    // Exploding at the end hides the object, and from then on its tick does nothing.
    if (IsHidden()) {
        return;
    }
    BeginTick();
    if (m_nAnimState == kWaiting) {
        WaitStep();
    } else if (m_nAnimState == kRunning) {
        UpdateBounds();
        // The end is handled on the tick that finds the time already at or past the length. With
        // length 30 the time reaches 30 on the 30th running tick, and the end mod runs on the
        // 31st.
        if (m_fTime < m_fLength) {
            m_fTime += 1.0f;
        } else {
            RunMod(m_pEndMod);
            // Whole tics can overshoot a fractional length, so the time is set back to exactly the
            // last pose.
            m_fTime = m_fLength;
            if (m_pBGOInfo != nullptr && m_pBGOInfo->m_bExplodeAtEnd) {
                m_componentedObject.Explode();
                m_actorFlags |= kFlagHidden;
                // Leaves before Pose and FinishTick, since the exploded model is not to be posed
                // again.
                return;
            }
            m_nAnimState = kStopped;
        }
    }
    Pose();
    FinishTick();
}

void zadCorvathBGObjectAnimOneOff::OnHit(zadCorvathObject* instigator, int32 kind, float amount)
{
    // While the animation plays, a hit still reaches the base for its damage but runs no mod, so
    // it cannot trigger the object again halfway. The other path calls the base itself, so it runs
    // once either way.
    if (m_nAnimState == kRunning) {
        zadCorvathBGObject::OnHit(instigator, kind, amount);
        return;
    }
    zadCorvathBGObjectAnimLoop::OnHit(instigator, kind, amount);
}

// ---- multi-step -----------------------------------------------------------------------------------------

void zadCorvathBGObjectAnimMultiStep::Spawn()
{
    const bool restored = (m_actorFlags & kFlagRestored) != 0;
    if (!restored) {
        m_fTime = m_fPrevTime = m_fPrevTime2 = 0.0f;
        m_fTargetTime = 0.0f;
        m_fProgress = 0.0f;
        m_nSettle = 3;
    }
    zadCorvathBGObject::Spawn();
    // Load has already filled in the step length and the time per damage of a restored object.
    if (restored || m_pBGOInfo == nullptr) {
        return;
    }
    const uint16 steps = m_pBGOInfo->m_wStepCount;
    const float damage = m_pBGOInfo->m_fDamagePerStep;
    // Written as a negated comparison so that a damage that is not a number is caught too; it also
    // keeps both divisions below away from zero.
    if (steps == 0 || !(damage > 0.0f)) {
        // No steps or no damage that pays for one: the object never moves.
        zadPlatform::cApp->Warning("zadCorvathBGObjectAnimMultiStep::Spawn: BG Object #%i has %u steps and %g damage "
                                   "per step; it never moves\n",
                                   m_nObjectIndex, uint32(steps), double(damage));
        m_fStepLength = 0.0f;
        m_fTimePerDamage = 0.0f;
        return;
    }
    // With a length of 100 tics, 4 steps and 50 damage per step, a step is 25 tics long and each
    // point of damage is worth 0.5 tics.
    m_fStepLength = m_componentedObject.m_fLength / float(steps);
    m_fTimePerDamage = m_fStepLength / damage;
}

void zadCorvathBGObjectAnimMultiStep::InitTransientData()
{
    zadCorvathBGObject::InitTransientData();
    BGOKindResolveAnimMods(*this);
}

void zadCorvathBGObjectAnimMultiStep::OnHit(zadCorvathObject* instigator, int32 kind, float amount)
{
    zadCorvathBGObject::OnHit(instigator, kind, amount);
    ZAD_ASSERT_MSG(instigator != nullptr, "pOwner");
    if (instigator == nullptr || m_pBGOInfo == nullptr) {
        return;
    }
    // Unlike the door, this kind checks the activation flags before the mod, so a hit that is not
    // allowed neither runs a mod nor adds progress.
    if (!BGOKindActivates(m_pBGOInfo->m_wActivation, instigator, kind)) {
        return;
    }
    RunMod(kind == 1 ? m_pBumpedMod : m_pShotMod);
    const float progress = amount * m_fTimePerDamage + m_fProgress;
    // Progress keeps the part of a step that is not yet paid for, while the target moves in whole
    // steps. With 25-tic steps at 0.5 tics per damage, a hit of 60 gives progress 30 and target
    // 25; a second one gives 60 and 50. The cap at the length keeps later hits from pushing the
    // target past the end.
    m_fProgress = progress < m_fLength ? progress : m_fLength;
    // Objects that Spawn found unable to move have a step length of 0; the test avoids dividing by
    // it and leaves their target at 0.
    m_fTargetTime = m_fStepLength > 0.0001f ? std::floor(m_fProgress / m_fStepLength) * m_fStepLength : 0.0f;
}

void zadCorvathBGObjectAnimMultiStep::Tick()
{
    if (IsHidden()) {
        return;
    }
    m_fLength = m_componentedObject.m_fLength;
    m_fSecondTime = m_componentedObject.m_fMidTime;
    m_fPrevTime2 = m_fPrevTime;
    m_fPrevTime = m_fTime;
    // The time only moves forward and stops exactly on the target. As the target does not pass the
    // length, this block is not entered again after the end is reached, so the end mod runs once.
    if (m_fTime < m_fTargetTime) {
        m_fTime = m_fTime + 1.0f < m_fTargetTime ? m_fTime + 1.0f : m_fTargetTime;
        if (m_fLength <= m_fTime) {
            m_fTime = m_fLength;
            RunMod(m_pEndMod);
            if (m_pBGOInfo != nullptr && m_pBGOInfo->m_bExplodeAtEnd) {
                m_componentedObject.Explode();
                m_actorFlags |= kFlagHidden;
                return;
            }
        }
    }
    if (m_nSettle != 0 || m_fTime != m_fPrevTime) {
        m_componentedObject.Animate(m_origin, m_fTime, m_group, (m_bounds.min + m_bounds.max) * 0.5f);
        if (m_fTime != m_fPrevTime) {
            m_nSettle = 3;
            CollidePush();
        } else if (m_nSettle > 0) {
            --m_nSettle;
        }
    }
    FinishTick();
}

void zadCorvathBGObjectAnimMultiStep::Save(zadArchive& archive)
{
    zadCorvathBGObject::Save(archive);
    // The third block is a fixed 0 that Load reads and drops. It must stay, because the blocks
    // carry no names and those after it are found by position alone.
    archive << m_fStepLength << m_fTimePerDamage << 0.0f << m_fTime << m_fPrevTime << m_fPrevTime2 << m_nSettle
            << m_fSecondTime << m_fLength << m_fTargetTime << m_fProgress;
}

void zadCorvathBGObjectAnimMultiStep::Load(zadArchive& archive)
{
    zadCorvathBGObject::Load(archive);
    if (archive.HasFailed()) {
        return;
    }
    float v[10] = {};
    float spare = 0.0f;
    int32 settle = 0;
    // The spare sits third, as in Save, so from there on the index in v no longer equals the place
    // of the block.
    if (!BGOKindReadBlocks(archive, GetClass()->GetName(), m_objectID, v[0], v[1], spare, v[2], v[3], v[4], settle,
                           v[5], v[6], v[7], v[8])) {
        return;
    }
    m_fStepLength = v[0];
    m_fTimePerDamage = v[1];
    m_fSpare = 0.0f;
    m_fTime = v[2];
    m_fPrevTime = v[3];
    m_fPrevTime2 = v[4];
    m_nSettle = settle;
    m_fSecondTime = v[5];
    m_fLength = v[6];
    m_fTargetTime = v[7];
    m_fProgress = v[8];
}

// ---- door ---------------------------------------------------------------------------------------------

void zadCorvathBGObjectDoor::Spawn()
{
    // The animation is one round trip: time 0 is closed, the model's middle time is open, and the
    // way from there to the length closes the door again.
    if ((m_actorFlags & kFlagRestored) == 0) {
        m_fSpeed = 1.0f;
        m_fCooldown = 0.0f;
        m_fTime = m_fPrevTime = m_fPrevTime2 = 0.0f;
        m_fHold = 0.0f;
        m_fOpenTime = 0.0f;
        m_fLength = 0.0f;
        m_nDoorState = DOOR_CLOSED;
        m_nSettle = 3;
    }
    zadCorvathBGObject::Spawn();
}

void zadCorvathBGObjectDoor::InitTransientData()
{
    zadCorvathBGObject::InitTransientData();
    BGOKindClearMods(*this);
    m_pDoorSfx = nullptr;
    if (m_pBGOInfo == nullptr) {
        return;
    }
    // The cast through int16 extends the sign: 0xFFFF in the record is looked up as 0xFFFFFFFF,
    // not as 65535. Without a definition the door is silent.
    m_pDoorSfx = zadDoorSfxInfoDefinition::FindByType(uint32(int32(int16(m_pBGOInfo->m_wDoorSfx))));
    m_pOpenedMod = ResolveMod(m_pBGOInfo->m_nOpenedMod);
    m_pClosedMod = ResolveMod(m_pBGOInfo->m_nClosedMod);
    m_pShotMod = ResolveMod(m_pBGOInfo->m_nShotMod);
    m_pBumpedMod = ResolveMod(m_pBGOInfo->m_nBumpedMod);
}

void zadCorvathBGObjectDoor::Open()
{
    // A lock stops only opening; Close works on a locked door as well.
    if (m_pBGOInfo != nullptr && m_pBGOInfo->m_bLocked) {
        return;
    }
    if (m_nDoorState == DOOR_CLOSED) {
        m_nDoorState = DOOR_OPENING;
    } else if (m_nDoorState == DOOR_CLOSING) {
        m_nDoorState = DOOR_REOPENING;
    }
}

void zadCorvathBGObjectDoor::Close()
{
    // A door caught while opening runs the same stretch backwards to 0, whereas an open one goes
    // on forwards through the closing half.
    if (m_nDoorState == DOOR_OPENING) {
        m_nDoorState = DOOR_RETURNING;
    } else if (m_nDoorState == DOOR_OPEN) {
        m_nDoorState = DOOR_CLOSING;
    }
}

void zadCorvathBGObjectDoor::SetLocked(bool locked)
{
    if (m_pBGOInfo != nullptr) {
        // The lock lives in the level's record and not in the door, which is why it is missing
        // from the door's own saved blocks.
        m_pBGOInfo->m_bLocked = locked;
    }
}

void zadCorvathBGObjectDoor::RevertMove()
{
    // Takes back exactly one tick. This is what the second previous time is for: without it the
    // previous time would equal the time after the revert.
    m_fTime = m_fPrevTime;
    m_fPrevTime = m_fPrevTime2;
    m_componentedObject.RevertTransforms();
}

void zadCorvathBGObjectDoor::PlayDoorSound()
{
    if (m_pDoorSfx == nullptr) {
        return;
    }
    zadGame::cSFX->StopSound(this, -1);
    const zadStr* sounds[2] = {nullptr, nullptr};
    // Sounds are chosen by the present state, so callers must change the state before calling. The
    // two turning states reuse the closing and opening sounds without a start sound.
    switch (m_nDoorState) {
    case DOOR_CLOSED:
        sounds[0] = &m_pDoorSfx->startClosed;
        sounds[1] = &m_pDoorSfx->closed;
        break;
    case DOOR_OPENING:
        sounds[0] = &m_pDoorSfx->startOpening;
        sounds[1] = &m_pDoorSfx->opening;
        break;
    case DOOR_OPEN:
        sounds[0] = &m_pDoorSfx->startOpen;
        sounds[1] = &m_pDoorSfx->open;
        break;
    case DOOR_CLOSING:
        sounds[0] = &m_pDoorSfx->startClosing;
        sounds[1] = &m_pDoorSfx->closing;
        break;
    case DOOR_RETURNING:
        sounds[0] = &m_pDoorSfx->closing;
        break;
    case DOOR_REOPENING:
        sounds[0] = &m_pDoorSfx->opening;
        break;
    default:
        break;
    }
    for (const zadStr* sound : sounds) {
        // A block that leaves a sound out has nothing to play there.
        if (sound != nullptr && sound->Length() != 0) {
            zadGame::cSFX->PlaySoundByName(*sound, 1.0f, this, &m_origin, 0, -1.0f);
        }
    }
}

void zadCorvathBGObjectDoor::Tick()
{
    if (m_fCooldown > 0.0f) {
        // Clamped to exactly 0, because Toggle tests for a cooldown that is not 0.
        m_fCooldown = m_fCooldown - 1.0f > 0.0f ? m_fCooldown - 1.0f : 0.0f;
    }
    m_fLength = m_componentedObject.m_fLength;
    m_fOpenTime = m_componentedObject.m_fMidTime;
    m_fPrevTime2 = m_fPrevTime;
    m_fPrevTime = m_fTime;
    switch (m_nDoorState) {
    case DOOR_CLOSED:
        m_fTime = 0.0f;
        break;
    case DOOR_OPENING:
        UpdateBounds();
        m_fTime += m_fSpeed;
        if (m_fTime > m_fOpenTime) {
            // The overshoot is taken off the hold so that fractions are not lost: with open time
            // 20.5, a step from 20 to 21 shortens the hold by 0.5.
            m_fHold = kHoldTics - (m_fTime - m_fOpenTime);
            m_fTime = m_fOpenTime;
            m_nDoorState = DOOR_OPEN;
            PlayDoorSound();
            RunMod(m_pOpenedMod);
        }
        break;
    case DOOR_OPEN:
        m_fHold -= m_fSpeed;
        if (m_fHold < 0.0f) {
            // The hold is negative here, so subtracting it moves the time past the open pose by
            // what was left of the tick: a hold of -0.5 at open time 20.5 starts closing at 21.
            m_fTime = m_fOpenTime - m_fHold;
            m_fHold = 0.0f;
            m_nDoorState = DOOR_CLOSING;
            PlayDoorSound();
        } else {
            m_fTime = m_fOpenTime;
        }
        break;
    case DOOR_CLOSING:
        UpdateBounds();
        m_fTime += m_fSpeed;
        if (m_fTime > m_fLength) {
            // The round trip is complete, so the time goes back to its start, ready for the next
            // opening.
            m_fTime = 0.0f;
            m_nDoorState = DOOR_CLOSED;
            PlayDoorSound();
            RunMod(m_pClosedMod);
        }
        break;
    case DOOR_RETURNING:
        UpdateBounds();
        m_fTime -= m_fSpeed;
        if (m_fTime < 0.0f) {
            m_fTime = 0.0f;
            m_nDoorState = DOOR_CLOSED;
            PlayDoorSound();
            RunMod(m_pClosedMod);
        }
        break;
    case DOOR_REOPENING:
        UpdateBounds();
        m_fTime -= m_fSpeed;
        if (m_fTime < m_fOpenTime) {
            m_fHold = kHoldTics - (m_fTime - m_fOpenTime);
            m_fTime = m_fOpenTime;
            m_nDoorState = DOOR_OPEN;
            PlayDoorSound();
            RunMod(m_pOpenedMod);
        }
        break;
    default:
        break;
    }
    if (m_nSettle != 0 || m_fTime != m_fPrevTime) {
        m_componentedObject.Animate(m_origin, m_fTime, m_group, (m_bounds.min + m_bounds.max) * 0.5f);
        if (m_fTime != m_fPrevTime) {
            m_nSettle = 3;
            if (zadCorvathObject* blocker = CollidePush()) {
                // A live ship in the way counts as its touch; a wreck only makes the door give way.
                if (BGOKindIsWreck(blocker)) {
                    GiveWay(blocker);
                } else {
                    // Any other blocker, an enemy for instance, comes here too and is judged by
                    // its own activation flags. The amount of 0 makes it a touch without damage.
                    OnHit(blocker, 1, 0.0f);
                }
                // The step is undone whether or not the door turned. A closing door blocked at 41
                // goes back to 40 and, once turned, continues to 39; one that may not turn tries
                // the same step again next tick.
                m_fTime = m_fPrevTime;
                m_fPrevTime = m_fPrevTime2;
                m_componentedObject.RevertTransforms();
            }
        } else if (m_nSettle > 0) {
            --m_nSettle;
        }
    }
    FinishTick();
}

void zadCorvathBGObjectDoor::OnHit(zadCorvathObject* instigator, int32 kind, float amount)
{
    zadCorvathBGObject::OnHit(instigator, kind, amount);
    ZAD_ASSERT_MSG(instigator != nullptr, "pOwner");
    if (instigator == nullptr || m_pBGOInfo == nullptr) {
        return;
    }
    // The mod runs before lock and activation are looked at, so a locked door can still react to
    // being shot or touched.
    RunMod(kind == 1 ? m_pBumpedMod : (kind == 0 ? m_pShotMod : nullptr));
    if (!m_pBGOInfo->m_bLocked) {
        if (!BGOKindActivates(m_pBGOInfo->m_wActivation, instigator, kind)) {
            return;
        }
    } else {
        // On a locked door the key decides in place of the activation flags, and only a player can
        // carry one.
        if (!BGOKindIsPlayer(instigator)) {
            return;
        }
        zadPlayer* player = static_cast<zadPuppet*>(instigator)->m_pOwner;
        const int32 key = m_pBGOInfo->m_nKeyPickup;
        // A key index past the player's counters counts as no key.
        if (player == nullptr || key < 0 || uint32(key) >= player->m_pickupCounts.Length() ||
            player->m_pickupCounts[uint32(key)] <= 0) {
            return;
        }
        // The key is used up and the door stays unlocked, so later hits go by the activation
        // flags.
        m_pBGOInfo->m_bLocked = false;
        player->m_pickupCounts[uint32(key)] -= 1;
    }
    Toggle();
}

void zadCorvathBGObjectDoor::GiveWay(zadCorvathObject* wreck)
{
    // Only the turn a live ship's touch would give: no mod, and a locked door stays locked (the
    // wreck's key is not used), so it just waits for the way to clear.
    if (m_pBGOInfo == nullptr || m_pBGOInfo->m_bLocked || !BGOKindActivates(m_pBGOInfo->m_wActivation, wreck, 1)) {
        return;
    }
    Toggle();
}

void zadCorvathBGObjectDoor::Toggle()
{
    // Keeps a door from flipping on every tick of a lasting touch. The wait is about one second,
    // 51 ticks for 50.7 tics, and it starts only when the door really turns.
    if (m_fCooldown != 0.0f) {
        return;
    }
    switch (m_nDoorState) {
    case DOOR_CLOSED:
    case DOOR_RETURNING:
        m_nDoorState = DOOR_OPENING;
        break;
    case DOOR_OPEN:
        m_nDoorState = DOOR_CLOSING;
        break;
    case DOOR_CLOSING:
        m_nDoorState = DOOR_REOPENING;
        break;
    // A door that is already opening or reopening ignores the hit and starts no cooldown.
    default:
        return;
    }
    m_fCooldown = kTicsPerSecond;
    PlayDoorSound();
}

void zadCorvathBGObjectDoor::Save(zadArchive& archive)
{
    zadCorvathBGObject::Save(archive);
    archive << m_fCooldown << m_fTime << m_fHold << m_fPrevTime << m_fPrevTime2 << m_fSpeed << m_fOpenTime << m_fLength
            << m_nDoorState << m_nSettle;
}

void zadCorvathBGObjectDoor::Load(zadArchive& archive)
{
    zadCorvathBGObject::Load(archive);
    if (archive.HasFailed()) {
        return;
    }
    float v[8] = {};
    int32 state = 0, settle = 0;
    if (!BGOKindReadBlocks(archive, GetClass()->GetName(), m_objectID, v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7],
                           state, settle)) {
        return;
    }
    // No case in Tick or Toggle would match another state, so the door would stand still for good.
    // The test counts on these two being the lowest and highest states.
    if (state < DOOR_CLOSED || state > DOOR_REOPENING) {
        archive.Refuse("zadCorvathBGObjectDoor::Load: background object %u: door state %d\n", m_objectID, state);
        return;
    }
    m_fCooldown = v[0];
    m_fTime = v[1];
    m_fHold = v[2];
    m_fPrevTime = v[3];
    m_fPrevTime2 = v[4];
    m_fSpeed = v[5];
    m_fOpenTime = v[6];
    m_fLength = v[7];
    m_nDoorState = state;
    m_nSettle = settle;
}
