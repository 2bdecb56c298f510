// The model effects: spot effects, afterburners and frame blending of MX models, and the model's
// "OnTick" for its texture-coordinate animations (see corvathMX.h).
#include "game/corvathGame.h"
#include "game/corvathObject.h"
#include "game/defs/primaryWeaponDef.h"
#include "game/defs/secondaryWeaponDef.h"
#include "game/defs/spotFxDef.h"
#include "game/level/corvathLevel.h"
#include "game/model/corvathMX.h"
#include "game/particles/particleManager.h"
#include "game/sfx/corvathSFX.h"
#include "platform/platformApp.h"
#include "rhi/rhi.h"

#include <cstring>

namespace {
// Runs the timed effects attached to MX models and two vertex-side jobs, frame blending and the
// tick of texture-coordinate animations. InitSpotFx builds one state beside each spot effect of a
// model; UpdateSpotFx then advances those states by one step per call and spawns particles or
// sounds while an effect is on, and SpawnAfterBurnerFx spawns from the same effects without
// touching the timers. Effects and states are parallel arrays in the model, matched by index, so
// both entry points rebuild the states when the lengths differ. SetPolyAnimFrames works apart from
// this and writes two blended frames into the model's mapped vertex buffers.
constinit zadModelEffectsLocal sModelEffectsLocal;

// The power level whose effects a type-8 spot effect shows (its keys name level 3).
constexpr int32 kModelFxWeaponLevel = 2;
// Types 8, 9 and 17 have their own branches in UpdateSpotFx; other types spawn the particle of
// their definition.
constexpr uint32 kModelFxTypePrimary = 8;
constexpr uint32 kModelFxTypeSecondary = 9;
constexpr uint32 kModelFxTypeSound = 17;
// Bit of the effect's m_iFlags, set once the weapon particles of the current on period were
// requested. It is cleared when the off time ends, so they are requested once per on period and
// not on each tick.
constexpr int32 kModelFxWeaponSpawned = 2;

const uint8 kModelFxWhite[4] = {255, 255, 255, 255};

// Row vector times the upper 3x3 of the matrix: (1, 0, 0) gives row 0. The translation row is
// ignored, so the result suits directions, and a scale in the matrix stays in it.
zadVec3 ModelFxRotate(const zadVec3& v, const zadMatrix& m)
{
    return zadVec3(v.x * m.m[0][0] + v.y * m.m[1][0] + v.z * m.m[2][0],
                   v.x * m.m[0][1] + v.y * m.m[1][1] + v.z * m.m[2][1],
                   v.x * m.m[0][2] + v.y * m.m[1][2] + v.z * m.m[2][2]);
}

// The world point and orientation of a spot effect of the model placed by matrix and position.
void ModelFxPlace(const zadCorvathMXSpotFx& fx, const zadMatrix& matrix, const zadVec3& position, zadVec3& point,
                  zadQuat& orientation)
{
    // The position is added by hand because ModelFxRotate leaves out the matrix's translation.
    point = ModelFxRotate(fx.m_position, matrix) + position;
    orientation = ModelFxRotate(fx.m_direction, matrix).ToQuatWithUp(ModelFxRotate(fx.m_up, matrix));
}

// Whether the point lies in the group or its widened bounds.
bool ModelFxPointInGroup(const zadCorvathLevel* level, const zadVec3& point, int32 group)
{
    // The level is tested before GroupCount is called on it. Without a level or with a bad group
    // number the point counts as outside, and the callers then skip the effect.
    if (level == nullptr || group < 0 || uint32(group) >= level->GroupCount()) {
        return false;
    }
    return level->PointInGroup(point, uint32(group)) || level->PointInGroupBounds(point, uint32(group));
}

// False without a level or for a group number out of range. The callers ask for it just for
// definitions with bVisibleToAnyPlayer set.
bool ModelFxGroupVisible(const zadCorvathLevel* level, int32 group)
{
    return level != nullptr && group >= 0 && uint32(group) < level->GroupCount() &&
           level->IsGroupVisibleToAnyPlayer(uint32(group));
}

void ModelFxSpawn(const zadStr& name, zadGameObject* owner, const zadVec3& point, const zadQuat& orientation,
                  int32 group, uint32 flags, const uint8 colour[4])
{
    // An empty name means no effect, so callers pass a definition's names without checking them.
    if (name.IsEmpty()) {
        return;
    }
    zadGame::cParticles->Spawn(name, owner, zadVec3(0.0f, 0.0f, 0.0f), point, orientation, group, nullptr, -1, flags,
                               colour, PARTICLE_NET_DECIDE);
}

// The states no longer fit the effects (a re-read replaced them): rebuilt instead of a tick. The
// caller holds the model's read lock (see zadCorvathMXRenderResource::InitSpotFx).
bool ModelFxStatesStale(zadCorvathMXRenderResource& model)
{
    if (model.m_spotFxStates.Length() != model.m_spotFx.Length()) {
        // The old states must go first, because InitSpotFx returns at once while any exist. With 3
        // states and 5 effects, the 3 are dropped, 5 new ones start from their delays, and the
        // caller skips this tick.
        model.m_spotFxStates.Clear();
        zadGame::cModelEffects->InitSpotFx(model);
        return true;
    }
    return false;
}
} // namespace

namespace zadGame {
// Pointer and object are both constant-initialised, so the pointer can be used before dynamic
// initialisers run.
constinit zadModelEffects* cModelEffects = &sModelEffectsLocal;
} // namespace zadGame

void zadModelEffectsLocal::InitSpotFx(zadCorvathMXRenderResource& model)
{
    // A second call while states exist changes nothing, so running timers are not restarted.
    if (model.m_spotFx.Length() == 0 || model.m_spotFxStates.Length() != 0) {
        return;
    }
    for (uint32 i = 0; i < model.m_spotFx.Length(); ++i) {
        zadCorvathMXSpotFx& fx = model.m_spotFx[i];
        fx.m_iFlags = 0;
        fx.LookUpDefinitions();
        // An unknown type is reported but still gets a state below; leaving it out would shift the
        // indices of the effects after it. The tick skips it through its null definition.
        if (fx.m_pDefinition == nullptr) {
            zadPlatform::cApp->Warning("zadCorvathMXRenderResource::InitSpotFx: Unknown spotFX type - (%i)\n",
                                       int32(fx.m_type));
        }
        zadCorvathMXSpotFxState state;
        // The states are 2 for the wait before the first start, 1 for on and 0 for off. State 2 is
        // entered here alone, so the delay applies once and later pauses use the off time.
        if (fx.m_fDelay > 0.0f) {
            state.m_iState = 2;
            state.m_fTimer = fx.m_fDelay;
        } else {
            state.m_iState = 1;
            state.m_fTimer = fx.m_fOnTime;
        }
        model.m_spotFxStates.Push(state);
    }
}

// One call is one time step: the timers count calls, not seconds. A timer turns when it falls
// below zero, so an on time of 2 runs 2, 1, 0, -1 and gives three active ticks, and an off time of
// 3 gives four silent ones. The states belong to the model, so each call advances the same timers
// whichever owner is passed.
void zadModelEffectsLocal::UpdateSpotFx(zadCorvathMXRenderResource& model, zadCorvathObject* owner,
                                        const zadMatrix& matrix, const zadVec3& position)
{
    // InitSpotFx must have run before; a model without states is left alone. The stale test comes
    // last because it may rebuild the states, which ends this tick.
    if (model.m_spotFxStates.Length() == 0 || model.m_spotFx.Length() == 0 || ModelFxStatesStale(model)) {
        return;
    }
    const zadCorvathLevel* level = zadCorvathGame::GetLevel().Get();
    const int32 group = owner != nullptr ? owner->m_group : 0;
    for (uint32 i = 0; i < model.m_spotFx.Length(); ++i) {
        zadCorvathMXSpotFx& fx = model.m_spotFx[i];
        zadCorvathMXSpotFxState& state = model.m_spotFxStates[i];
        const zadCorvathSpotFXInfo* def = fx.m_pDefinition;
        if (def == nullptr) {
            continue;
        }
        zadVec3 point;
        zadQuat orientation;
        ModelFxPlace(fx, matrix, position, point, orientation);
        // Off: the tick that ends the pause just switches the state, and the effect acts from the
        // next tick on.
        if (state.m_iState == 0) {
            state.m_fTimer -= 1.0f;
            if (state.m_fTimer < 0.0f) {
                state.m_fTimer = fx.m_fOnTime;
                state.m_iState = 1;
                // Lets a weapon effect request its particles again in the new on period.
                fx.m_iFlags &= ~kModelFxWeaponSpawned;
            }
            continue;
        }
        // First delay: the spawned bit needs no clearing here, as InitSpotFx has zeroed the flags.
        if (state.m_iState == 2) {
            state.m_fTimer -= 1.0f;
            if (state.m_fTimer < 0.0f) {
                state.m_fTimer = fx.m_fOnTime;
                state.m_iState = 1;
            }
            continue;
        }
        if (state.m_iState != 1) {
            continue;
        }
        switch (fx.m_type) {
        case kModelFxTypePrimary:
            if ((fx.m_iFlags & kModelFxWeaponSpawned) == 0) {
                if (fx.m_pPrimaryWeapon != nullptr) {
                    ModelFxSpawn(fx.m_pPrimaryWeapon->particle_1[kModelFxWeaponLevel], owner, point, orientation, group,
                                 0xA0, kModelFxWhite);
                    ModelFxSpawn(fx.m_pPrimaryWeapon->particle_2[kModelFxWeaponLevel], owner, point, orientation, group,
                                 0xA0, kModelFxWhite);
                }
                // Set even without a weapon definition, so the branch is passed over until the
                // next on period.
                fx.m_iFlags |= kModelFxWeaponSpawned;
            }
            break;
        case kModelFxTypeSecondary:
            if ((fx.m_iFlags & kModelFxWeaponSpawned) == 0) {
                if (fx.m_pSecondaryWeapon != nullptr) {
                    ModelFxSpawn(fx.m_pSecondaryWeapon->particle_1, owner, point, orientation, group, 0xA0,
                                 kModelFxWhite);
                    ModelFxSpawn(fx.m_pSecondaryWeapon->particle_2, owner, point, orientation, group, 0xA0,
                                 kModelFxWhite);
                }
                fx.m_iFlags |= kModelFxWeaponSpawned;
            }
            break;
        case kModelFxTypeSound:
            if (!fx.m_sSoundPath.IsEmpty()) {
                // The sound is placed at the model's position, not at the effect's rotated point.
                zadVec3 at = position;
                fx.m_iSoundHandle = int32(zadGame::cSFX->PlaySoundByName(fx.m_sSoundPath, fx.m_fSoundVolume, owner, &at,
                                                                         0, fx.m_fSoundParameter));
            }
            break;
        default:
            // The visibility test applies to definitions that ask for it, the group test to every
            // effect of this branch. The continue jumps over the timer below: an effect with 5
            // left still has 5 when its point is back in the group.
            if ((def->bVisibleToAnyPlayer && !ModelFxGroupVisible(level, group)) ||
                !ModelFxPointInGroup(level, point, group)) {
                continue; // the effect's time stands still
            }
            // Bit 1 of the owner's flags holds back the particle alone; the timer still runs. A
            // call without an owner spawns.
            if (owner == nullptr || (owner->m_objectFlags & 1) == 0) {
                ModelFxSpawn(def->particle, owner, point, orientation, group, 0, fx.m_colour);
            }
            break;
        }
        state.m_fTimer -= 1.0f;
        if (state.m_fTimer < 0.0f) {
            // Without an off time the effect stays on and the on time is added to the overshoot:
            // from -1 with an on time of 2 the timer restarts at 1. The state does not change, so
            // the weapon bit stays set and weapon particles are not requested again.
            if (fx.m_fOffTime > 0.0f) {
                state.m_fTimer = fx.m_fOffTime;
                state.m_iState = 0;
            } else {
                state.m_fTimer += fx.m_fOnTime;
            }
        }
    }
}

// Spawns one particle effect per call for each spot effect whose definition is marked
// bAfterBurner, whatever its state or timer. The group comes from the caller and the particles get
// no owner.
void zadModelEffectsLocal::SpawnAfterBurnerFx(zadCorvathMXRenderResource& model, const zadMatrix& matrix,
                                              const zadVec3& position, int32 group)
{
    // The stale test is last here too: after a rebuild this call spawns nothing.
    if ((model.m_dwFlags & zadCorvathMXRenderResource::kFlagNoEffects) != 0 || model.m_spotFxStates.Length() == 0 ||
        model.m_spotFx.Length() == 0 || ModelFxStatesStale(model)) {
        return;
    }
    const zadCorvathLevel* level = zadCorvathGame::GetLevel().Get();
    for (uint32 i = 0; i < model.m_spotFx.Length(); ++i) {
        const zadCorvathMXSpotFx& fx = model.m_spotFx[i];
        const zadCorvathSpotFXInfo* def = fx.m_pDefinition;
        if (def == nullptr || !def->bAfterBurner) {
            continue;
        }
        zadVec3 point;
        zadQuat orientation;
        ModelFxPlace(fx, matrix, position, point, orientation);
        if ((def->bVisibleToAnyPlayer && !ModelFxGroupVisible(level, group)) ||
            !ModelFxPointInGroup(level, point, group)) {
            continue;
        }
        ModelFxSpawn(def->afterBurnerFx, nullptr, point, orientation, group, 0, fx.m_colour);
    }
}

// Starts from a copy of a; the flags of a choose what moves toward b: 1 the position, 2 the
// colour, 4 the texture coordinates. Parts without their flag keep a's value, and the flags of b
// are not read.
zadCorvathMXVertex Model_BlendFrameVertex(const zadCorvathMXFrameVertex& a, const zadCorvathMXFrameVertex& b,
                                          float blend)
{
    zadCorvathMXVertex out = a.m_vertex;
    const zadCorvathMXVertex& va = a.m_vertex;
    const zadCorvathMXVertex& vb = b.m_vertex;
    if ((a.m_dwFlags & 1) != 0) {
        for (int32 k = 0; k < 3; ++k) {
            out.m_position[k] = va.m_position[k] + (vb.m_position[k] - va.m_position[k]) * blend;
        }
    }
    if ((a.m_dwFlags & 2) != 0) {
        for (int32 k = 0; k < 4; ++k) {
            const float ca = float(va.m_rgba[k]) / 255.0f;
            const float cb = float(vb.m_rgba[k]) / 255.0f;
            const float c = (ca + (cb - ca) * blend) * 255.0f;
            // The clamp keeps a blend outside 0 to 1 from leaving the byte range. The fraction is
            // cut off: 100 and 201 at 0.5 give 150.
            out.m_rgba[k] = uint8(c <= 0.0f ? 0.0f : (c >= 255.0f ? 255.0f : c));
        }
    }
    if ((a.m_dwFlags & 4) != 0) {
        out.m_u = va.m_u + (vb.m_u - va.m_u) * blend;
        out.m_v = va.m_v + (vb.m_v - va.m_v) * blend;
    }
    // The normal is taken whole from b, whatever the flags and the blend.
    for (int32 k = 0; k < 3; ++k) {
        out.m_normal[k] = vb.m_normal[k];
    }
    return out;
}

void zadModelEffectsLocal::SetPolyAnimFrames(zadCorvathMXRenderResource& model, int32 frameA, int32 frameB, float blend)
{
    if (!model.m_bHasFrameAnimation) {
        return;
    }
    for (uint64 g = 0; g < model.m_groups.Length() && g < model.m_groupStates.Length(); ++g) {
        const zadCorvathMXGroup& group = model.m_groups[g];
        const uint64 frames = group.m_frames.Length();
        zadRHIBuffer* buffer = model.m_groupStates[g].m_pFrameVertexBuffer.RefType();
        if (frames == 0 || buffer == nullptr) {
            continue; // no frames: nothing to blend
        }
        // Frame numbers past the end take the last frame: with 10 frames, 12 becomes 9. A negative
        // number turns into a huge unsigned one and also ends at the last.
        const uint32 last = uint32(frames - 1);
        const uint32 a = uint32(frameA) > last ? last : uint32(frameA);
        const uint32 b = uint32(frameB) > last ? last : uint32(frameB);
        const zadArray<zadCorvathMXFrameVertex>& fa = group.m_frames[a];
        const zadArray<zadCorvathMXFrameVertex>& fb = group.m_frames[b];
        // The smallest of the buffer and both frames sets the count, so neither reads nor writes
        // run past an end: room for 120 with frames of 100 and 90 vertices gives 90.
        uint64 count = buffer->GetSize() / sizeof(zadCorvathMXVertex);
        count = count < fa.Length() ? count : fa.Length();
        count = count < fb.Length() ? count : fb.Length();
        auto* out = static_cast<zadCorvathMXVertex*>(buffer->Map(RBOA_WRITE, true, buffer->GetSize(), 0));
        // A failed map skips this group without an Unmap, and the loop goes on with the next.
        if (out == nullptr) {
            continue;
        }
        for (uint64 v = 0; v < count; ++v) {
            out[v] = Model_BlendFrameVertex(fa[v], fb[v], blend);
        }
        buffer->Unmap();
    }
}

void zadCorvathMXRenderResource::OnTick()
{
    // The tick does not wait for the mutex: if it is held elsewhere, the animations miss this
    // step. IsReady is asked once the lock is owned, and the lock lasts for the whole walk.
    const std::unique_lock<std::mutex> animLock(m_polyAnimMutex, std::try_to_lock);
    if (!animLock.owns_lock() || !IsReady()) {
        return;
    }
    for (uint64 g = 0; g < m_groups.Length(); ++g) {
        zadCorvathMXGroup& group = m_groups[g];
        for (uint64 l = 0; l < group.texGroupList.Length(); ++l) {
            zadCorvathMXTexGroupList& list = group.texGroupList[l];
            for (uint64 a = 0; a < list.m_polyAnims.Length(); ++a) {
                list.m_polyAnims[a].OnTick();
            }
        }
    }
}
