// Componented objects: the COB file, the component tree, animation, traces, sphere collision and
// destruction.
#include "game/model/corvathCOB.h"

#include "framework/containedName.h"
#include "framework/exception.h"
#include "game/corvathCollision.h"
#include "game/corvathGame.h"
#include "game/corvathObject.h"
#include "game/game.h"
#include "game/level/corvathLevel.h"
#include "game/sfx/corvathSFX.h"
#include "game/sfx/fixedEffects.h"
#include "math/scalarMath.h"
#include "math/sphere.h"
#include "platform/platformApp.h"
#include "renderer/renderCommandList.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace {
constexpr int32 kCOBVersion = 2;
constexpr float kDegreesToRadians = 0.017453292f;
// Shortest movement SweepWalk tests with: a smaller one that is not zero is stretched to this
// length.
constexpr float kMinSweep = 0.065f;
// Explode's pieces: one every kExplodeSpacing units of a model's extent along each axis, at most
// kExplodeMaxPiecesPerAxis (at most 512 for a model, whatever its size).
constexpr float kExplodeSpacing = 128.0f;
constexpr int64 kExplodeMaxPiecesPerAxis = 8;

// A point (row vector) through m, its translation row included.
zadVec3 TransformPoint(const zadVec3& p, const zadMatrix& m)
{
    return Level_ToWorldPoint(p, m);
}

// A direction through m's rotation only.
zadVec3 RotateVector(const zadVec3& p, const zadMatrix& m)
{
    return zadVec3(p.x * m.m[0][0] + p.y * m.m[1][0] + p.z * m.m[2][0],
                   p.x * m.m[0][1] + p.y * m.m[1][1] + p.z * m.m[2][1],
                   p.x * m.m[0][2] + p.y * m.m[1][2] + p.z * m.m[2][2]);
}

zadVec3 COBLevelDirection(zadVec3 v)
{
    // The conversion works in place, so the vector is taken by value and the caller's own stays as
    // it was.
    zadCorvathGame::LevelVectorToWorld(v);
    return v;
}

uint32 CountOf(zadLevelReader& in, int16 value, uint64 minBytes, const char* what)
{
    // Zero and negative counts in the file both mean an empty list. minBytes is the size of an
    // element's fixed part in the file: a key frame has 2 + 4 + 4 = 10 bytes before its
    // type-specific data, a plane 12 + 4 + 2 + 4 = 22.
    return value <= 0 ? 0u : in.Count(uint32(value), minBytes, what);
}

zadVec3 BoxCentre(const zadBBox& box)
{
    return (box.min + box.max) * 0.5f;
}

bool IsValidBox(const zadBBox& box)
{
    return box.max.x > box.min.x && box.max.y > box.min.y && box.max.z > box.min.z;
}

// The rotation that carries the pose's forward axis onto the world's.
zadQuat ForwardRotation(const zadMatrix& pose)
{
    zadQuat q;
    q.RotationBetween(RotateVector(zadVec3(0, 1, 0), pose), zadVec3(0, 1, 0));
    return q;
}

float PlaneDistance(const zadCorvathComponentPlane& plane, const zadVec3& p)
{
    return plane.m_plane.Distance(p);
}

// Whether some zone of the list contains p (see the header for the plane zone without planes).
bool ZonesContain(const zadFixedArray<zadCorvathComponentZone>& zones, const zadVec3& p, float radius)
{
    for (uint64 z = 0; z < zones.Length(); ++z) {
        const zadCorvathComponentZone& zone = zones[z];
        const bool planeZone = zone.m_type == 1 || zone.m_type == 2;
        if (planeZone && zone.m_planes.Length() == 0) {
            return false;
        }
        // The grown box is a cheap first test; a point that passes it still has to pass the test
        // for the zone's own shape below.
        const zadBBox box = zone.m_box.Expanded(radius);
        if (p.x < box.min.x || p.x > box.max.x || p.y < box.min.y || p.y > box.max.y || p.z < box.min.z ||
            p.z > box.max.z) {
            continue;
        }
        if (zone.m_type == 0) {
            if (p.Distance(BoxCentre(zone.m_box)) <= radius * 0.5f) {
                return true;
            }
        } else if (planeZone) {
            bool inside = true;
            for (uint64 i = 0; i < zone.m_planes.Length() && inside; ++i) {
                const zadCorvathComponentPlane& plane = zone.m_planes[i];
                // The point may lie up to half the radius in front of a plane: with radius 10, a
                // distance of 4 still counts as inside and 6 does not. Planes marked invalid do
                // not limit the zone.
                inside = !plane.m_bValid || PlaneDistance(plane, p) <= radius * 0.5f;
            }
            if (inside) {
                return true;
            }
        }
    }
    return false;
}

// A crossing of one valid plane of a plane zone by the segment s -> e (distances less radius);
// the fraction when the crossing lies behind every other plane of the zone.
bool CrossPlane(const zadCorvathComponentZone& zone, uint64 index, const zadVec3& s, const zadVec3& e, float radius,
                float& fraction, zadVec3& point)
{
    const zadCorvathComponentPlane& plane = zone.m_planes[index];
    // Taking the radius off both distances moves the plane out to where the sphere's surface first
    // touches it. With radius 2, a start 10 in front and an end on the plane give 8 and -2, so the
    // fraction is 8 / 10 = 0.8.
    const float dStart = PlaneDistance(plane, s) - radius;
    const float dEnd = PlaneDistance(plane, e) - radius;
    // The segment has to approach the plane, start in front of it and end on or behind it. The
    // tests are written as negations so that a NaN distance fails them too, and dEnd < dStart
    // keeps the divisor below above zero.
    if (!(dEnd < dStart) || !(dStart >= 0.0f) || !(dEnd <= 0.0f)) {
        return false;
    }
    const float f = dStart / (dStart - dEnd);
    if (!(f >= 0.0f && f <= 1.0f)) {
        return false;
    }
    const zadVec3 p = s + (e - s) * f;
    for (uint64 i = 0; i < zone.m_planes.Length(); ++i) {
        // The plane is endless but the zone's face is not: a crossing point in front of another
        // valid plane lies beside the face and is no hit.
        if (i != index && zone.m_planes[i].m_bValid && PlaneDistance(zone.m_planes[i], p) - radius > 0.0f) {
            return false;
        }
    }
    fraction = f;
    point = p;
    return true;
}

bool SegmentEntersBox(const zadBBox& box, const zadVec3& s, const zadVec3& e)
{
    // A box whose maximum lies below its minimum, or that holds a NaN, is refused before the
    // segment test. The fraction that test writes is not used.
    if (!(box.max.x >= box.min.x && box.max.y >= box.min.y && box.max.z >= box.min.z)) {
        return false;
    }
    float fraction = 1.0f;
    return box.IntersectSegment(s, e, &fraction);
}
} // namespace

bool Model_IsSafeName(const char* name)
{
    return Path_IsContainedName(name);
}

// ---- components ------------------------------------------------------------------------------------

zadCorvathComponent::zadCorvathComponent()
{
    // The interpolants point at fields of this very object, so they are valid only while the
    // component stays at its address.
    m_orientationInterpolant.m_pRefValue = &m_orientation;
    m_positionInterpolant.m_pRefValue = &m_current.m_position;
}

zadCorvathComponent::~zadCorvathComponent()
{
    // Animate puts both nodes into the interpolant manager's list. They have to leave it before
    // the memory goes, or the list would link to a dead component.
    m_orientationInterpolant.m_node.Remove();
    m_positionInterpolant.m_node.Remove();
}

zadCorvathMXRenderResource* zadCorvathComponent::GetModel() const
{
    // Null for a component without an owner, for index -1 and for a slot whose model has been
    // dropped, so callers test the result each time.
    return m_pCOBOwner != nullptr ? m_pCOBOwner->GetModel(m_modelIndex) : nullptr;
}

void zadCorvathComponent::SetOwner(zadCorvathComponentedObject* owner)
{
    m_pCOBOwner = owner;
    for (uint64 i = 0; i < m_children.Length(); ++i) {
        m_children[i].SetOwner(owner);
    }
}

// Reads one component and, by recursion, its children, in the file's order: model index, keys,
// zones, children. The owner has to be set and its model slots counted beforehand, because the
// index is checked against them. Bad data leaves through zadLevelReader::Fail, which
// LoadFromMemory catches.
void zadCorvathComponent::Read(zadLevelReader& in, uint32 depth)
{
    ZAD_ASSERT(m_pCOBOwner);
    zadCorvathComponentedObject* object = m_pCOBOwner;
    if (object == nullptr) {
        zadLevelReader::Fail("a component has no object");
    }
    // The recursion follows the file, so this limit is what bounds the stack depth for a file with
    // endlessly nested children.
    if (depth > zadCorvathComponentedObject::kMaxDepth) {
        zadLevelReader::Fail("the component tree is deeper than %u", zadCorvathComponentedObject::kMaxDepth);
    }
    if (object->m_nComponents >= zadCorvathComponentedObject::kMaxComponents) {
        zadLevelReader::Fail("more than %d components", zadCorvathComponentedObject::kMaxComponents);
    }
    // Ids count components in reading order, parents before their children: the root is 0, its
    // first child 1, and that child's first child 2.
    m_id = object->m_nComponents++;
    m_modelIndex = in.S16();
    if (m_modelIndex < -1 || m_modelIndex >= int32(object->m_models.Length())) {
        zadLevelReader::Fail("component %d names model %d of %u", m_id, int(m_modelIndex), object->m_models.Length());
    }
    const zadMatrix& axes = zadCorvathGame::GetLevelAxisMatrix();

    const uint32 nKeys = CountOf(in, in.S16(), 10, "key frame");
    if (nKeys != 0) {
        m_keys.Init(nKeys);
        // Frame keys store no frame number; they are numbered from 1 in file order within the
        // component. Frame 0 is what Animate starts from when no frame key applies.
        int16 nextFrame = 1;
        for (uint32 k = 0; k < nKeys; ++k) {
            zadCorvathComponentKey& key = m_keys[k];
            key.m_type = in.S16();
            const float start = in.F32();
            const float duration = in.F32();
            // The object's length is gathered in seconds, as the file has it, and turned into
            // ticks at the end of LoadFromMemory. The key's own times become ticks right here, so
            // the two must not be compared during the read.
            if (start + duration > object->m_fLength) {
                object->m_fLength = start + duration;
            }
            key.m_fStart = start * kCOBTicksPerSecond;
            key.m_fDuration = duration * kCOBTicksPerSecond;
            switch (key.m_type) {
            case zadCorvathComponentKey::kTranslation:
                key.m_translation = Level_ToWorldPoint(in.Vec3(), axes);
                key.m_bTranslationFlag = in.U16() != 0;
                break;
            case zadCorvathComponentKey::kRotation: {
                const zadVec3 axis = in.Vec3();
                // The pivot is stored negated. EvaluateKeys turns the sign back, while the manual
                // rotation in Animate works with the negated form that CopyRotationKey hands over.
                const zadVec3 pivot = in.Vec3() * -1.0f;
                key.m_fAngle = in.F32() * kDegreesToRadians;
                key.m_bLocalAxis = in.U16() != 0;
                key.m_axis = Level_ToWorldPoint(axis, axes);
                key.m_pivot = Level_ToWorldPoint(pivot, axes);
                break;
            }
            case zadCorvathComponentKey::kFrame:
                key.m_frame = nextFrame++;
                break;
            case zadCorvathComponentKey::kEvent:
                key.m_eventKind = in.S16();
                if (key.m_eventKind == 1) {
                    const zadStr name = in.String();
                    key.m_eventValue = -1;
                    if (name.Length() != 0) {
                        // The name becomes part of a path below sounds/shaders/, so a name that
                        // would lead out of that folder refuses the whole file. An empty name
                        // looks up no sound.
                        if (!Model_IsSafeName(name.c_str())) {
                            zadLevelReader::Fail("sound name '%s' leaves its folder", name.c_str());
                        }
                        const zadStr path = zadStr("sounds/shaders/") + name + ".zsnd";
                        key.m_iSoundIndex = zadGame::cSFX->GetShaderRefIndex(path.c_str());
                    }
                } else {
                    key.m_eventValue = in.S16();
                    // Such a key marks the object's middle time. It is in seconds until
                    // LoadFromMemory converts it, and if several components have one, the last one
                    // read counts.
                    if (key.m_eventKind == 0 && key.m_eventValue == 1) {
                        object->m_fMidTime = start;
                    }
                }
                break;
            default:
                break;
            }
        }
    }

    // The key flags and the rest time are derived from m_keys, so they have to be worked out again
    // whenever the keys change, also when the list came out empty.
    KeysChanged();

    const uint32 nZones = CountOf(in, in.S16(), 32, "zone");
    if (nZones != 0) {
        object->m_bHasZones = true;
        m_zones.Init(nZones);
        for (uint32 z = 0; z < nZones; ++z) {
            zadCorvathComponentZone& zone = m_zones[z];
            const uint32 colour = Level_NextDebugColour();
            std::memcpy(zone.m_debugColour, &colour, 4);
            zone.m_type = int16(in.U16());
            zone.m_bFlag = in.U16() != 0;
            // The file gives damage per second and the game applies it per tick, so it is divided
            // once here; the planes' damage below is treated the same way.
            zone.m_fDamage = in.F32() / kCOBTicksPerSecond;
            const zadVec3 centre = Level_ToWorldPoint(in.Vec3(), axes);
            const zadVec3 half = COBLevelDirection(in.Vec3());
            // A zone of a type other than 0 to 2 keeps the cleared box and gets no planes. Its
            // bytes so far have been read all the same, which keeps the reader in step.
            zone.m_box.Clear();
            if (zone.m_type >= 0 && zone.m_type <= 2) {
                zone.m_box = zadBBox(centre - half, centre + half);
            }
            if (zone.m_type == 1 || zone.m_type == 2) {
                const uint32 nPlanes = CountOf(in, in.S16(), 22, "plane");
                zone.m_planes.Init(nPlanes);
                for (uint32 p = 0; p < nPlanes; ++p) {
                    zadCorvathComponentPlane& plane = zone.m_planes[p];
                    const zadVec3 normal = in.Vec3();
                    const float distance = in.F32();
                    // A NaN distance marks a plane that takes no part in the tests. It keeps its
                    // place in the list, with the flag cleared, and skips the conversion to world
                    // space, which would only spread the NaN.
                    if (std::isnan(distance)) {
                        plane.m_plane = zadPlane(normal.x, normal.y, normal.z, distance);
                        plane.m_bValid = false;
                    } else {
                        plane.m_plane = Level_ToWorldPlane(normal, distance);
                        plane.m_bValid = true;
                    }
                    plane.m_bFlag = in.U16() != 0;
                    plane.m_fDamage = in.F32() / kCOBTicksPerSecond;
                }
            }
        }
    }

    const uint32 nChildren = CountOf(in, in.S16(), 6, "child component");
    if (nChildren != 0) {
        m_children.Init(nChildren);
        for (uint32 c = 0; c < nChildren; ++c) {
            // The child's Read asserts that it has an owner and counts ids and the length there,
            // so the owner is set first.
            m_children[c].m_pCOBOwner = object;
            m_children[c].Read(in, depth + 1);
        }
    }
}

zadMatrix zadCorvathComponentPose::Transform() const
{
    zadMatrix m = m_matrix;
    // The position is added to the translation row the matrix already has, not written over it.
    m.m[3][0] += m_position.x;
    m.m[3][1] += m_position.y;
    m.m[3][2] += m_position.z;
    return m;
}

const zadMatrix& zadCorvathComponentPose::Inverse() const
{
    // The inverse is worked out on the first request after a change and then kept, so that several
    // traces against one pose invert it once. Code that writes m_matrix or m_position has to mark
    // the pose as moved afterwards, as Animate does.
    if (m_bInverseStale) {
        m_inverse = Transform().Invert();
        m_bInverseStale = false;
    }
    return m_inverse;
}

zadMatrix zadCorvathComponent::GetPoseTransform() const
{
    return m_current.Transform();
}

void zadCorvathComponent::KeysChanged()
{
    m_keyResult.valid = false;
    m_bPoseSettled = false;
    m_bKeysKeepable = true;
    m_bActingKeys = false;
    // The rest time is the latest start or end of all keys: keys running 0 to 10 and 5 to 25 give
    // 25. Minus infinity stands for a component without keys, which is at rest at any time.
    m_fKeysRestTime = -std::numeric_limits<float>::infinity();
    for (uint64 k = 0; k < m_keys.Length(); ++k) {
        const zadCorvathComponentKey& key = m_keys[k];
        // The end as EvaluateKeys computes it: from there on the key is at its full value.
        const float end = key.m_fStart + key.m_fDuration;
        if (!std::isfinite(key.m_fStart) || !std::isfinite(end)) {
            // With a time that is not finite the keys count as never at rest. Infinity also
            // survives the maximum taken for the later keys.
            m_fKeysRestTime = std::numeric_limits<float>::infinity();
        } else {
            m_fKeysRestTime = std::max(m_fKeysRestTime, std::max(key.m_fStart, end));
        }
        if (key.m_type != zadCorvathComponentKey::kEvent) {
            continue;
        }
        // An event of kind 0 and value 6 makes EvaluateKeys spawn an effect and drop the model,
        // which a kept result could not repeat, so results are not kept for these keys. A sound
        // key also acts but leaves the results keepable.
        if (key.m_eventKind == 0 && key.m_eventValue == 6) {
            m_bKeysKeepable = false;
            m_bActingKeys = true;
        }
        if (key.m_eventKind == 1) {
            m_bActingKeys = true;
        }
    }
}

bool zadCorvathComponent::HasActingKeys() const
{
    if (m_bActingKeys) {
        return true;
    }
    for (uint64 c = 0; c < m_children.Length(); ++c) {
        if (m_children[c].HasActingKeys()) {
            return true;
        }
    }
    return false;
}

// Applies the keys in list order onto R and t, so a later key builds on the turn and shift of the
// earlier ones. Besides the pose it sets the animation frames and the blend, and event keys can
// play a sound, spawn an effect or drop the model. It relies on Animate having set m_fPreviousTime
// and reset the frames before the call.
void zadCorvathComponent::EvaluateKeys(float time, int32 group, zadMatrix& R, zadVec3& t, bool& noEffects)
{
    zadCorvathComponentedObject* object = m_pCOBOwner;
    for (uint64 k = 0; k < m_keys.Length(); ++k) {
        const zadCorvathComponentKey& key = m_keys[k];
        if (key.m_fStart > time) {
            continue;
        }
        // Progress runs from 0 to 1 and stays at 1 after the end: a key with start 10 and duration
        // 20 gives 0.25 at time 15 and 1 from 30 on. A duration of zero goes straight to 1, so
        // nothing is divided by it.
        const float u = time < key.m_fStart + key.m_fDuration ? (time - key.m_fStart) / key.m_fDuration : 1.0f;
        switch (key.m_type) {
        case zadCorvathComponentKey::kTranslation:
            t += key.m_translation * u;
            break;
        case zadCorvathComponentKey::kRotation: {
            zadVec3 axis = key.m_axis;
            // A local axis is carried along by the rotation gathered so far; otherwise the axis
            // keeps its direction in the parent's frame.
            if (key.m_bLocalAxis) {
                axis = RotateVector(axis, R);
            }
            axis.Normalize();
            const zadVec3 pivot = key.m_pivot * -1.0f;
            zadMatrix turn;
            turn.FromAxisAngle(u * key.m_fAngle, axis);
            const zadMatrix newR = R * turn;
            // This shift keeps the pivot where it was before the turn. With R the identity, pivot
            // (1, 0, 0) and a half turn about z, the turned pivot is (-1, 0, 0), so t grows by (2,
            // 0, 0) and the pivot lands on (1, 0, 0) again.
            t += RotateVector(pivot, R) - RotateVector(pivot, newR);
            R = newR;
            break;
        }
        case zadCorvathComponentKey::kFrame:
            // A finished frame key sets the frame to blend from, a running one the frame to blend
            // to. With key 1 finished and key 2 half way, this gives A = 1, B = 2 and a blend of
            // 0.5.
            if (u != 1.0f) {
                m_frameB = key.m_frame;
                m_fBlend = u;
            } else {
                m_frameA = key.m_frame;
            }
            break;
        case zadCorvathComponentKey::kEvent:
            if (key.m_eventKind == 0 && key.m_eventValue == 6) {
                zadCorvathMXRenderResource* model = GetModel();
                if (model != nullptr && object != nullptr) {
                    zadCorvathObject* owner = object->GetOwner();
                    // m_current is still the pose of the previous pass here, since Animate writes
                    // the new one after the keys. The box goes through the matrix alone and the
                    // position is added to its centre below.
                    const zadBBox box = model->GetBounds().Transformed(m_current.m_matrix);
                    SFX_SpawnEffect31(owner, BoxCentre(box) + m_current.m_position, ForwardRotation(m_current.m_matrix),
                                      owner != nullptr ? owner->m_group : group);
                    // The slot is emptied while m_modelIndex still names it. With the index at -1
                    // afterwards GetModel returns null, so the key does this once although it
                    // stays active on later passes.
                    object->m_models[uint32(m_modelIndex)].Reset();
                    m_flags &= ~kFlagCollides;
                    m_modelIndex = -1;
                }
            } else if (key.m_eventKind == 0 && key.m_eventValue == 7) {
                if (u < 1.0f) {
                    // Animate clears the model's flag at the start of each pass, so a running key
                    // has to set it again. The output argument lets a kept result do the same
                    // without evaluating the keys.
                    noEffects = true;
                    if (zadCorvathMXRenderResource* model = GetModel()) {
                        model->m_dwFlags |= zadCorvathMXRenderResource::kFlagNoEffects;
                    }
                }
            } else if (key.m_eventKind == 1) {
                // The sound plays on the one pass that steps over the key's start: for a start of
                // 10, the step from 8 to 11 plays it and the next step from 11 to 14 does not.
                if (key.m_iSoundIndex > 0 && key.m_fStart > m_fPreviousTime && key.m_fStart <= time &&
                    object != nullptr && object->GetOwner() != nullptr) {
                    object->GetOwner()->PlaySound(key.m_iSoundIndex, false, 1.0f);
                }
            }
            break;
        default:
            break;
        }
    }
}

namespace {
bool COBSameBits(float a, float b)
{
    // Comparing bits, not values, makes "the same" mean that a new computation would give the
    // identical result: a NaN equals itself here, and 0 differs from -0.
    return std::memcmp(&a, &b, sizeof(float)) == 0;
}
bool COBSameMatrix(const zadMatrix& a, const zadMatrix& b)
{
    return std::memcmp(a.m, b.m, sizeof(a.m)) == 0;
}
bool COBSamePoint(const zadVec3& a, const zadVec3& b)
{
    return COBSameBits(a.x, b.x) && COBSameBits(a.y, b.y) && COBSameBits(a.z, b.z);
}
bool COBSamePose(const zadCorvathComponentPose& a, const zadCorvathComponentPose& b)
{
    return COBSameMatrix(a.m_matrix, b.m_matrix) && COBSamePoint(a.m_position, b.m_position);
}
} // namespace

bool zadCorvathComponent::Animate(const zadVec3& parentPosition, const zadMatrix& parentMatrix, float time, int32 group,
                                  const zadVec3& centre)
{
    // The top of the walk knows nothing about its parent pose, so the comparison with the settled
    // one is not skipped.
    return AnimateUnder(parentPosition, parentMatrix, time, group, centre, false);
}

// Poses the component and its subtree for the given time; the result tells whether any pose in the
// subtree was computed anew, which the object uses to decide if its kept bounds still hold. A
// settled component takes the short path and visits only its children. Otherwise the pose history
// shifts, the local turn and shift come from the manual rotation, the kept key result or the keys,
// and the parent's pose is applied last.
bool zadCorvathComponent::AnimateUnder(const zadVec3& parentPosition, const zadMatrix& parentMatrix, float time,
                                       int32 group, const zadVec3& centre, bool parentKept)
{
    zadCorvathMXRenderResource* const settledModel = m_bPoseSettled ? GetModel() : nullptr;
    // A settled pose may be reused only while nothing that feeds it changes: the keys, the manual
    // rotation and the parent pose. A model with a blend that has not been sent yet also needs the
    // full pass, because the short path sends none.
    if (m_bPoseSettled && KeysAtRest(time) && !m_bManualRotation &&
        (settledModel == nullptr || m_fBlend == m_fLastBlend) &&
        (parentKept || (COBSamePoint(parentPosition, m_settledParentPosition) &&
                        COBSameMatrix(parentMatrix, m_settledParentMatrix)))) {
        // What the full pass below would do with keys at rest under the same parent pose, less
        // the poses, frames and blend, which it would make the same again.
        m_fPreviousTime = m_fTime;
        m_fTime = time;
        if (settledModel != nullptr) {
            settledModel->m_dwFlags &= ~zadCorvathMXRenderResource::kFlagNoEffects;
            settledModel->SyncOnGameThread();
        }
        // This pose is the one the children settled under (see m_bPoseSettled): they need not
        // compare it again.
        bool moved = false;
        for (uint64 c = 0; c < m_children.Length(); ++c) {
            // The recursive call stands left of the || so that it runs for every child, even after
            // an earlier one has moved.
            moved = m_children[c].AnimateUnder(m_current.m_position, m_current.m_matrix, time, group, centre, true) ||
                    moved;
        }
        return moved;
    }
    m_fPreviousTime = m_fTime;
    // The history moves from the oldest entry on, before m_current is overwritten.
    // RevertTransforms steps back through it, and the sphere sweep compares m_previous with
    // m_current.
    m_before = m_previous;
    m_previous = m_current;
    m_frameA = m_frameB = 0;
    m_fBlend = 0.0f;
    if (zadCorvathMXRenderResource* model = GetModel()) {
        model->m_dwFlags &= ~zadCorvathMXRenderResource::kFlagNoEffects;
    }

    // (m_fTime is still the time before: the one the keys' sound test passes from.)
    const bool keysAtRest = KeysAtRest(time);
    m_fTime = time;
    zadMatrix R;
    zadVec3 t(0, 0, 0);
    if (m_bManualRotation) {
        R.FromAxisAngle(m_fManualAngle, m_manualAxis);
        // The stored pivot is negated, so this equals pivot minus turned pivot, the same shift a
        // single rotation key produces. A manual rotation replaces the keys altogether.
        t = RotateVector(m_manualPivot, R) - m_manualPivot;
    } else if (m_bKeysKeepable && m_keyResult.valid &&
               ((COBSameBits(m_keyResult.time, time) && COBSameBits(m_fPreviousTime, time)) ||
                (keysAtRest && m_keyResult.time >= m_fKeysRestTime))) {
        // The time stands still, or the keys are at rest now and were when kept: the keys give
        // what they gave (no sound key is passed).
        R = m_keyResult.rotation;
        t = m_keyResult.translation;
        m_frameA = m_keyResult.frameA;
        m_frameB = m_keyResult.frameB;
        m_fBlend = m_keyResult.blend;
        if (m_keyResult.noEffects) {
            if (zadCorvathMXRenderResource* model = GetModel()) {
                model->m_dwFlags |= zadCorvathMXRenderResource::kFlagNoEffects;
            }
        }
    } else {
        bool noEffects = false;
        EvaluateKeys(time, group, R, t, noEffects);
        // The result is stored together with its time, which the test above compares on the next
        // pass.
        if (m_bKeysKeepable) {
            m_keyResult.rotation = R;
            m_keyResult.translation = t;
            m_keyResult.time = time;
            m_keyResult.frameA = m_frameA;
            m_keyResult.frameB = m_frameB;
            m_keyResult.blend = m_fBlend;
            m_keyResult.noEffects = noEffects;
            m_keyResult.valid = true;
        }
    }
    m_localMatrix = R;
    m_localMatrix.m[3][0] = t.x;
    m_localMatrix.m[3][1] = t.y;
    m_localMatrix.m[3][2] = t.z;

    // Vectors are rows, so the local turn stands on the left and is applied first, then the
    // parent's. The local shift is turned by the parent's matrix before the parent's position is
    // added.
    m_current.m_matrix = R * parentMatrix;
    m_current.m_position = TransformPoint(t, parentMatrix) + parentPosition;
    m_current.MarkMoved();
    m_orientation = m_current.m_matrix.ToQuat();
    // The interpolants join the manager's list on the first pass, after m_current and
    // m_orientation, the values they point at, have been written.
    if (m_orientationInterpolant.m_node.IsEmpty()) {
        zadInterpolantManagerLocal& manager = InterpolantManagerLocal();
        m_orientationInterpolant.Reset();
        m_orientationInterpolant.m_node.Add(manager.m_interpolants);
        m_positionInterpolant.Reset();
        m_positionInterpolant.m_node.Add(manager.m_interpolants);
    }

    if (zadCorvathMXRenderResource* model = GetModel()) {
        model->SyncOnGameThread();
        if (m_fBlend != m_fLastBlend) {
            // Blending rewrites the model's device vertices: where render commands are recorded
            // it runs as a command, which keeps the model alive until it has run.
            const zadRenderResourceRef<zadCountedMXBase> held(model);
            // The frames and the blend are copied because the command may run after a later pass
            // has changed the members.
            const int32 frameA = m_frameA;
            const int32 frameB = m_frameB;
            const float blend = m_fBlend;
            Render_GetCommandList().Record([held, frameA, frameB, blend] {
                static_cast<zadCorvathMXRenderResource*>(held.Get())->SetPolyAnimFrames(frameA, frameB, blend);
            });
            m_fLastBlend = m_fBlend;
        }
    }
    // (A blend not yet sent is asked for when the poses are kept: a model may come later.)
    m_bPoseSettled = keysAtRest && !m_bManualRotation && COBSamePose(m_current, m_previous) &&
                     COBSamePose(m_previous, m_before);
    if (m_bPoseSettled) {
        m_settledParentMatrix = parentMatrix;
        m_settledParentPosition = parentPosition;
    }
    for (uint64 c = 0; c < m_children.Length(); ++c) {
        // The children get the plain call because this pose may differ from the one they settled
        // under, so they have to compare it.
        m_children[c].Animate(m_current.m_position, m_current.m_matrix, time, group, centre);
    }
    return true;
}

// Takes back one Animate for the whole subtree: pose, history and time. The settled mark is
// dropped so that the next Animate does the full pass and does not rely on the pose that was just
// taken back.
void zadCorvathComponent::RevertTransforms()
{
    m_bPoseSettled = false;
    m_current = m_previous;
    m_previous = m_before;
    m_fTime = m_fPreviousTime;
    for (uint64 c = 0; c < m_children.Length(); ++c) {
        m_children[c].RevertTransforms();
    }
}

void zadCorvathComponent::SetModelFlags(uint32 flags)
{
    if (zadCorvathMXRenderResource* model = GetModel()) {
        // The no-effects bit belongs to the animation, which sets and clears it on each pass, so
        // it is kept while all other flags are replaced.
        model->m_dwFlags = (model->m_dwFlags & zadCorvathMXRenderResource::kFlagNoEffects) | flags;
    }
    for (uint64 c = 0; c < m_children.Length(); ++c) {
        m_children[c].SetModelFlags(flags);
    }
}

bool zadCorvathComponent::HasStateKeyAt(float time, int32 stateId) const
{
    for (uint64 k = 0; k < m_keys.Length(); ++k) {
        const zadCorvathComponentKey& key = m_keys[k];
        // The start belongs to the key and the end does not: with start 10 and duration 5 it holds
        // from 10 up to but not including 15. A key without duration therefore never matches.
        if (key.m_type == zadCorvathComponentKey::kEvent && key.m_eventKind == 0 && key.m_eventValue == stateId &&
            key.m_fStart <= time && time < key.m_fStart + key.m_fDuration) {
            return true;
        }
    }
    for (uint64 c = 0; c < m_children.Length(); ++c) {
        if (m_children[c].HasStateKeyAt(time, stateId)) {
            return true;
        }
    }
    return false;
}

uint32 zadCorvathComponent::StateKeysAt(float time) const
{
    uint32 states = 0;
    for (uint64 k = 0; k < m_keys.Length(); ++k) {
        const zadCorvathComponentKey& key = m_keys[k];
        if (key.m_type == zadCorvathComponentKey::kEvent && key.m_eventKind == 0 && key.m_eventValue >= 0 &&
            key.m_eventValue < 32 && key.m_fStart <= time && time < key.m_fStart + key.m_fDuration) {
            // One bit per state number: active keys with the values 2 and 5 give 4 + 32 = 36.
            // Numbers from 32 up have no bit here and can be asked for with HasStateKeyAt.
            states |= 1u << key.m_eventValue;
        }
    }
    for (uint64 c = 0; c < m_children.Length(); ++c) {
        states |= m_children[c].StateKeysAt(time);
    }
    return states;
}

zadCorvathComponent* zadCorvathComponent::FindById(int32 id)
{
    if (m_id == id) {
        return this;
    }
    for (uint64 c = 0; c < m_children.Length(); ++c) {
        if (zadCorvathComponent* found = m_children[c].FindById(id)) {
            return found;
        }
    }
    return nullptr;
}

void zadCorvathComponent::GetWorldMatrix(zadMatrix& out) const
{
    // Built from the interpolated orientation and position, not from m_current, so the result can
    // lie between two animation steps.
    out.FromQuat(m_orientationInterpolant.GetCurrent());
    const zadVec3& p = m_positionInterpolant.GetCurrent();
    out.m[3][0] = p.x;
    out.m[3][1] = p.y;
    out.m[3][2] = p.z;
}

void zadCorvathComponent::UpdateSpotFx()
{
    zadCorvathMXRenderResource* model = GetModel();
    // The flag holds back this component's own effects; its children are visited in any case.
    if (model != nullptr && (model->m_dwFlags & zadCorvathMXRenderResource::kFlagNoEffects) == 0 &&
        model->HasSpotFx()) {
        zadMatrix matrix;
        matrix.FromQuat(m_orientationInterpolant.GetCurrent());
        model->UpdateSpotFx(m_pCOBOwner != nullptr ? m_pCOBOwner->GetOwner() : nullptr, matrix,
                            m_positionInterpolant.GetCurrent());
    }
    for (uint64 c = 0; c < m_children.Length(); ++c) {
        m_children[c].UpdateSpotFx();
    }
}

void zadCorvathComponent::CopyRotationKey()
{
    for (uint64 k = 0; k < m_keys.Length(); ++k) {
        const zadCorvathComponentKey& key = m_keys[k];
        // The first rotation key wins. Without one, the manual axis and pivot keep their values.
        // The pivot is copied in its negated form, which the manual rotation expects.
        if (key.m_type == zadCorvathComponentKey::kRotation) {
            m_manualAxis = key.m_axis;
            m_manualPivot = key.m_pivot;
            return;
        }
    }
}

// ---- the object ---------------------------------------------------------------------------------------

zadCorvathComponentedObject::zadCorvathComponentedObject()
{
    m_root.m_pCOBOwner = this;
}

zadCorvathComponentedObject::~zadCorvathComponentedObject()
{
    m_models.Clear();
    m_pOwner.Release();
}

void zadCorvathComponentedObject::SetOwner(zadCorvathObject* owner)
{
    if (owner != m_pOwner.Get()) {
        m_pOwner.Assign(owner);
    }
}

zadCorvathMXRenderResource* zadCorvathComponentedObject::GetModel(int32 index) const
{
    if (index < 0 || uint32(index) >= m_models.Length()) {
        return nullptr;
    }
    return m_models[uint32(index)].Get();
}

bool zadCorvathComponentedObject::LoadFromFile(const zadStr& fileName, const zadStr& modelPath, zadCorvathObject* owner)
{
    SetOwner(owner);
    m_root.m_pCOBOwner = this;
    zadLevelFile file;
    if (!file.Read(fileName.c_str())) {
        zadPlatform::cApp->Warning("zadCorvathComponentedObject::LoadFromFile - Unable to locate %s\n",
                                   fileName.c_str());
        return false;
    }
    // The bytes belong to the local file object, so everything needed has to be taken from them
    // before this call returns.
    return LoadFromMemory(file.m_pData, file.m_size, fileName, modelPath, owner);
}

bool zadCorvathComponentedObject::LoadFromMemory(const uint8* data, uint64 size, const zadStr& fileName,
                                                 const zadStr& modelPath, zadCorvathObject* owner)
{
    SetOwner(owner);
    m_root.m_pCOBOwner = this;
    if (!zadLevelFile::HasHeader(data, size, kCOBVersion)) {
        zadPlatform::cApp->Warning("zadCorvathComponentedObject::LoadFromFile - Incompatible COB file %s\n",
                                   fileName.c_str());
        return false;
    }
    zadLevelReader in(data, size);
    zadArray<zadStr> names(16);
    try {
        // Passes the header, which HasHeader has just checked.
        in.Skip(8);
        const int16 modelCount = in.S16();
        for (int32 i = 0; i < modelCount; ++i) {
            names.Push(in.String());
            if (!Model_IsSafeName(names[uint32(i)].c_str())) {
                zadLevelReader::Fail("model name '%s' leaves its folder", names[uint32(i)].c_str());
            }
        }
        // The totals start again from zero because the components add to them while being read,
        // and the object may have been loaded before.
        m_models.Clear();
        m_fLength = 0.0f;
        m_fMidTime = 0.0f;
        m_nComponents = 0;
        // The slots are filled once the whole file has been read: a refused file hands nothing
        // to the render side.
        for (uint32 i = 0; i < names.Length(); ++i) {
            // Empty slots give m_models its final length before the components are read, so that
            // their model indexes can be checked against it.
            m_models.Push({});
        }
        m_root.Read(in, 0);
    } catch (const zadLevelFormatError& error) {
        zadPlatform::cApp->Warning("zadCorvathComponentedObject::LoadFromFile - Incompatible COB file %s\n",
                                   fileName.c_str());
        zadPlatform::cApp->DevPrint("%s: %s\n", fileName.c_str(), error.m_message.c_str());
        // The read may have stopped half way through the tree, so the root is set back to a
        // component without model, keys, zones or children. KeysChanged has to follow the clearing
        // of the keys.
        m_models.Clear();
        m_root.m_children.Clear();
        m_root.m_keys.Clear();
        m_root.KeysChanged();
        m_root.m_zones.Clear();
        m_root.m_modelIndex = -1;
        m_nComponents = 0;
        return false;
    }
    // Kept bounds recognise a model by its address, and a new model may get the address of an old
    // one, so they are dropped before the slots are filled.
    ForgetKeptBounds();
    for (uint32 i = 0; i < m_models.Length(); ++i) {
        m_models[i].Assign(new zadCorvathMXRenderResource(modelPath + names[i]));
        m_models[i]->BeginInitResource();
    }
    // The owner's bounds and the traces read the models' bounds from here on.
    Model_FinishInitForGame();
    m_fLength *= kCOBTicksPerSecond;
    // Without a marked middle, or with one at 0, half the length is used: an object of 10 seconds
    // gets the tick count of 5 seconds.
    m_fMidTime = m_fMidTime > 0.0f ? m_fMidTime * kCOBTicksPerSecond : m_fLength * 0.5f;
    if (zadCorvathObject* o = GetOwner()) {
        o->UpdateBounds();
        Animate(o->m_origin, 0.0f, o->m_group, BoxCentre(o->m_bounds));
    }
    m_sFileName = fileName;
    m_sModelPath = modelPath;
    return true;
}

void zadCorvathComponentedObject::Animate(const zadVec3& position, float time, int32 group, const zadVec3& centre)
{
    zadCorvathObject* owner = GetOwner();
    if (owner == nullptr) {
        return;
    }
    // The centre is taken before the pose changes, because the group search below needs the way
    // from the old to the new one.
    const zadVec3 oldCentre = BoxCentre(owner->m_bounds);
    m_orientation = owner->m_rotation;
    if (m_root.Animate(position, m_orientation, time, group, centre)) {
        // The kept bounds carry the generation they were made for, so counting it up makes the
        // next request build them again. A pass in which each component kept its pose leaves them
        // valid.
        ++m_poseGeneration;
    }
    owner->UpdateBounds();
    if (zadCorvathGame::GetLevel().Get() != nullptr) {
        // A centre that stays where it was (the same bits) crosses no portal: the group stays.
        const zadVec3 newCentre = BoxCentre(owner->m_bounds);
        if (!COBSamePoint(newCentre, oldCentre)) {
            owner->m_group = zadCorvathCollision::GroupAfterMove(oldCentre, newCentre, owner->m_group);
        }
        // The links are renewed even if the centre stayed, since the box may have changed its size
        // around it.
        owner->LinkToGroups();
    }
}

void zadCorvathComponentedObject::AddComponentBounds(const zadCorvathComponent& component)
{
    zadCorvathObject* owner = GetOwner();
    if (owner == nullptr) {
        return;
    }
    if (zadCorvathMXRenderResource* model = component.GetModel()) {
        // Before a read has finished (and after a refused one) the published box is empty.
        zadBBox bounds;
        bounds.Clear();
        if (model->IsReady()) {
            // The model's box is copied once per model and reused on later poses. The component is
            // const for callers, so the copy is written through a cast.
            if (component.m_pBoundsModel != model) {
                zadCorvathComponent& kept = const_cast<zadCorvathComponent&>(component);
                kept.m_modelBounds = model->GetBounds();
                kept.m_pBoundsModel = model;
            }
            bounds = component.m_modelBounds;
        }
        if (IsValidBox(bounds) || bounds.max.x >= bounds.min.x) {
            const zadBBox box = bounds.Transformed(component.GetPoseTransform());
            owner->m_bounds.AddPoint(box.min);
            owner->m_bounds.AddPoint(box.max);
        }
    }
    for (uint64 c = 0; c < component.m_children.Length(); ++c) {
        AddComponentBounds(component.m_children[c]);
    }
}

uint64 zadCorvathComponentedObject::ReadyModels() const
{
    uint64 ready = 0;
    // One bit per slot: of three models with the first and third ready, the mask is 1 + 4 = 5. An
    // empty slot leaves its bit clear, and slots from 64 on have none.
    for (uint32 i = 0; i < m_models.Length() && i < 64; ++i) {
        if (m_models[i] && m_models[i]->IsReady()) {
            ready |= 1ull << i;
        }
    }
    return ready;
}

namespace {
void COBForgetModelBounds(zadCorvathComponent& component)
{
    component.m_pBoundsModel = nullptr;
    for (uint64 c = 0; c < component.m_children.Length(); ++c) {
        COBForgetModelBounds(component.m_children[c]);
    }
}
} // namespace

void zadCorvathComponentedObject::ForgetKeptBounds()
{
    COBForgetModelBounds(m_root);
    ++m_poseGeneration;
    // With the mask at 0, an object that has models looks at their state again.
    m_keptReadyModels = 0;
}

void zadCorvathComponentedObject::AddPoseBounds()
{
    zadCorvathObject* owner = GetOwner();
    if (owner == nullptr) {
        return;
    }
    // Once every model's read has finished, the kept box stands for them (a finished read is only
    // ever followed by a read of the same file); until then each call looks again.
    const uint64 all = m_models.Length() >= 64 ? ~0ull : (1ull << m_models.Length()) - 1;
    const uint64 ready = m_keptReadyModels == all ? all : ReadyModels();
    // The kept box is rebuilt when the pose or the set of ready models has changed, and on each
    // call with more than 64 models, which the mask cannot cover.
    if (m_models.Length() > 64 || m_keptGeneration != m_poseGeneration || m_keptReadyModels != ready) {
        // AddComponentBounds writes into the owner's box, so that box serves as the workspace
        // here: it is saved, emptied, filled from the tree, copied out and put back.
        const zadBBox before = owner->m_bounds;
        owner->m_bounds.min = zadVec3(1e30f, 1e30f, 1e30f);
        owner->m_bounds.max = zadVec3(-1e30f, -1e30f, -1e30f);
        AddComponentBounds(m_root);
        m_keptBounds = owner->m_bounds;
        // If the starting values are still there, no component added a box. Adding their corners
        // to the owner's bounds would blow them up to the full 1e30 range.
        m_bKeptAny = !(m_keptBounds.min.x == 1e30f && m_keptBounds.max.x == -1e30f);
        m_keptGeneration = m_poseGeneration;
        m_keptReadyModels = ready;
        owner->m_bounds = before;
    }
    if (m_bKeptAny) {
        owner->m_bounds.AddPoint(m_keptBounds.min);
        owner->m_bounds.AddPoint(m_keptBounds.max);
    }
}

bool zadCorvathComponentedObject::SetPoseBoundsOf(zadCorvathObject& object)
{
    // False means that the box was not touched, because the object is not the one this model
    // belongs to.
    if (GetOwner() != &object) {
        return false;
    }
    // The cleared box with the kept pose box added, while that box stands (see AddPoseBounds).
    const uint64 all = m_models.Length() >= 64 ? ~0ull : (1ull << m_models.Length()) - 1;
    // The shortcut needs both kept boxes to be of the current pose and every model to be ready; a
    // model that finishes loading would otherwise be missing from the box.
    if (m_bClearedKept && m_clearedGeneration == m_poseGeneration && m_keptGeneration == m_poseGeneration &&
        m_keptReadyModels == all && m_models.Length() <= 64) {
        object.m_bounds = m_clearedBounds;
        return true;
    }
    object.m_bounds.Clear();
    AddPoseBounds();
    m_clearedBounds = object.m_bounds;
    // AddPoseBounds has just brought the kept generation up to date, so this marks the box as
    // valid for the present pose.
    m_clearedGeneration = m_keptGeneration;
    m_bClearedKept = true;
    return true;
}

namespace {
// Carries one segment through the component tree. All components write to the same result, and a
// hit replaces it only if it is no farther away, so the nearest one remains at the end.
struct COBTraceWalk {
    const zadVec3& start;
    const zadVec3& end;
    float radius;
    zadCorvathComponentTrace& result;

    void Component(const zadCorvathComponent& c)
    {
        // A component that does not collide is passed over, but its children are still traced.
        if ((c.m_flags & zadCorvathComponent::kFlagCollides) != 0 && !Test(c)) {
            return;
        }
        for (uint64 i = 0; i < c.m_children.Length(); ++i) {
            Component(c.m_children[i]);
        }
    }

    // False when a plane the start lies behind was found (the children are not traced).
    bool Test(const zadCorvathComponent& c)
    {
        const zadMatrix& pose = c.m_current.m_matrix;
        const zadMatrix transform = c.GetPoseTransform();
        // The segment is brought into the component's own space, where zones and planes are
        // stored, which costs two points instead of every plane. Normals and points of a hit go
        // back to the world through the pose.
        const zadVec3 s = TransformPoint(start, c.m_current.Inverse());
        const zadVec3 e = TransformPoint(end, c.m_current.Inverse());
        if (ZonesContain(c.m_zones, s, radius) && ZonesContain(c.m_zones, e, radius)) {
            const zadCorvathComponentPlane* nearest = nullptr;
            const zadCorvathComponentZone* nearestZone = nullptr;
            float best = -1e30f;
            for (uint64 z = 0; z < c.m_zones.Length(); ++z) {
                const zadCorvathComponentZone& zone = c.m_zones[z];
                if (!SegmentEntersBox(zone.m_box, s, e)) {
                    continue;
                }
                if (zone.m_type == 0) {
                    result.m_fraction = 0.0f;
                    result.m_point = start;
                    result.m_normal = zadVec3(pose.m[3][0], pose.m[3][1], pose.m[3][2]);
                    result.m_pZone = &zone;
                    result.m_pPlane = nullptr;
                } else if (zone.m_type == 1 || zone.m_type == 2) {
                    for (uint64 p = 0; p < zone.m_planes.Length(); ++p) {
                        const zadCorvathComponentPlane& plane = zone.m_planes[p];
                        const float d = PlaneDistance(plane, s);
                        // With both ends inside, the plane with the least depth is taken, as it is
                        // the nearest way out: of the distances -5 and -2, the -2 wins.
                        if (plane.m_bValid && d < 0.0f && d > best) {
                            best = d;
                            nearest = &plane;
                            nearestZone = &zone;
                        }
                    }
                }
            }
            if (nearest != nullptr) {
                result.m_fraction = 0.0f;
                result.m_normal = RotateVector(nearest->m_plane.Normal(), pose);
                result.m_point = start;
                result.m_pZone = nearestZone;
                result.m_pPlane = nearest;
                // The fraction is already 0, so no child could give an earlier hit.
                return false;
            }
            return true;
        }
        for (uint64 z = 0; z < c.m_zones.Length(); ++z) {
            const zadCorvathComponentZone& zone = c.m_zones[z];
            if (!SegmentEntersBox(zone.m_box, s, e)) {
                continue;
            }
            if (zone.m_type == 0) {
                const zadSphere sphere(zone.m_box.Radius() + radius, zadVec3(0, 0, 0));
                float fraction = result.m_fraction;
                zadVec3 normal, point;
                if (sphere.IntersectSegment(s, e, &fraction, &normal, &point, false) && fraction < result.m_fraction) {
                    result.m_fraction = fraction;
                    result.m_normal = RotateVector(normal, pose);
                    result.m_point = TransformPoint(point, transform);
                    result.m_pZone = &zone;
                    result.m_pPlane = nullptr;
                }
            } else if (zone.m_type == 1 || zone.m_type == 2) {
                for (uint64 p = 0; p < zone.m_planes.Length(); ++p) {
                    if (!zone.m_planes[p].m_bValid) {
                        continue;
                    }
                    float fraction;
                    zadVec3 point;
                    // An equal fraction is accepted, so of two planes crossed at the same point
                    // the later one in the list gives the normal.
                    if (CrossPlane(zone, p, s, e, radius, fraction, point) && !(fraction > result.m_fraction)) {
                        result.m_fraction = fraction;
                        // The normal is only turned by the pose, whereas the point below also
                        // needs the translation.
                        result.m_normal = RotateVector(zone.m_planes[p].m_plane.Normal(), pose);
                        result.m_point = TransformPoint(point, transform);
                        result.m_pZone = &zone;
                        result.m_pPlane = &zone.m_planes[p];
                    }
                }
            }
        }
        return true;
    }
};

// Finds what a moving component does to a sphere that stands still. Seen from the component, the
// sphere's centre moves from its place under the previous pose to its place under the current one,
// and that path is tested against the zones.
struct SweepWalk {
    zadVec3 centre;
    float radius;
    zadCorvathSweepHit best;

    void Component(const zadCorvathComponent& c)
    {
        if ((c.m_flags & zadCorvathComponent::kFlagCollides) != 0) {
            Test(c);
        }
        for (uint64 i = 0; i < c.m_children.Length(); ++i) {
            Component(c.m_children[i]);
        }
    }

    void Test(const zadCorvathComponent& c)
    {
        const zadVec3 cPrev = TransformPoint(centre, c.m_previous.Inverse());
        const zadVec3 cCur = TransformPoint(centre, c.m_current.Inverse());
        zadVec3 delta = cCur - cPrev;
        const float length = std::sqrt(delta.UnitSq());
        // A movement of length 0.013 is multiplied by 5 to reach 0.065. A length of zero is left
        // out, as it has no direction and would be divided by.
        if (length > 0.0f && length < kMinSweep) {
            delta = delta * (kMinSweep / length);
        }
        const zadVec3 end = cPrev + delta;
        for (uint64 z = 0; z < c.m_zones.Length(); ++z) {
            const zadCorvathComponentZone& zone = c.m_zones[z];
            if (zone.m_type == 1) {
                const zadOrientedBox box(zone.m_box);
                for (int32 face = 0; face < 6; ++face) {
                    float fraction = 1.0f;
                    if (box.SegmentCrossesFace(face, cPrev, end, &fraction, radius) && !(fraction > best.m_fraction)) {
                        // best keeps pointers to the component, zone and plane, so it must be used
                        // before the tree changes; CollideSphere reads it right after the walk.
                        best = zadCorvathSweepHit{&c, &zone, nullptr, delta, fraction};
                    }
                }
            } else if (zone.m_type == 2) {
                for (uint64 p = 0; p < zone.m_planes.Length(); ++p) {
                    if (!zone.m_planes[p].m_bValid) {
                        continue;
                    }
                    float fraction;
                    zadVec3 point;
                    if (CrossPlane(zone, p, cPrev, end, radius, fraction, point) && !(fraction > best.m_fraction)) {
                        best = zadCorvathSweepHit{&c, &zone, &zone.m_planes[p], delta, fraction};
                    }
                }
            }
        }
    }
};
} // namespace

bool zadCorvathComponentedObject::TraceComponents(const zadVec3& start, const zadVec3& end, float radius,
                                                  zadCorvathComponentTrace& result)
{
    // On a miss the caller finds fraction 1, the segment's end as the point and its direction as
    // the normal.
    result = zadCorvathComponentTrace();
    zadVec3 direction = end - start;
    result.m_normal = direction.Normalize();
    result.m_point = end;
    COBTraceWalk walk{start, end, radius, result};
    walk.Component(m_root);
    // The fraction starts at exactly 1 and is replaced only by a hit, so the comparison needs no
    // tolerance. A touch at the very end of the segment counts as a miss.
    if (result.m_fraction == 1.0f) {
        return false;
    }
    if (result.m_fraction == 0.0f) {
        // A hit at fraction 0 returns the start itself, without the rounding of the way through
        // the component's space and back.
        result.m_point = start;
    }
    return true;
}

bool zadCorvathComponentedObject::CollideSphere(const float sphere[4], zadVec3& pushOut, float& damage)
{
    pushOut = zadVec3(0, 0, 0);
    damage = 0.0f;
    // The array holds the radius first and then the centre.
    SweepWalk walk{zadVec3(sphere[1], sphere[2], sphere[3]), sphere[0], zadCorvathSweepHit()};
    walk.Component(m_root);
    const zadCorvathSweepHit& hit = walk.best;
    if (hit.m_pComponent == nullptr) {
        return false;
    }
    // The zone's damage goes before the plane's: with 0 on the zone and 0.2 on the plane the
    // result is 0.2. If both are zero the sphere is still pushed.
    if (hit.m_pZone->m_fDamage != 0.0f) {
        damage = hit.m_pZone->m_fDamage;
    } else if (hit.m_pPlane != nullptr && hit.m_pPlane->m_fDamage != 0.0f) {
        damage = hit.m_pPlane->m_fDamage;
    }
    const zadMatrix& pose = hit.m_pComponent->m_current.m_matrix;
    // The hit vector is the sphere's path as the component sees it. Reversed and halved it points
    // the way the component moved: (4, 0, 0) under an identity pose gives (-2, 0, 0).
    pushOut = TransformPoint(hit.m_vector, pose) * -0.5f;
    return true;
}

namespace {
void ExplodeComponent(const zadCorvathComponent& c, zadCorvathObject* owner)
{
    if (zadCorvathMXRenderResource* model = c.GetModel()) {
        const zadBBox box = model->GetBounds().Transformed(c.m_current.m_matrix);
        const zadVec3 extent = box.max - box.min;
        // A piece every 128 units along each axis, at most kExplodeMaxPiecesPerAxis: a larger
        // model spreads that many over its extent. A damaged (non-finite) box gives one piece.
        int64 n[3];
        float spacing[3];
        for (int32 axis = 0; axis < 3; ++axis) {
            const float e = extent[axis];
            const float cells = e / kExplodeSpacing;
            n[axis] = 1;
            spacing[axis] = kExplodeSpacing;
            // The value is tested for being finite before it becomes an integer, since converting
            // a NaN or an infinity is undefined. An extent of 300 gives 2 pieces 128 apart, one of
            // 2000 gives 8 pieces 250 apart, and one of 100 a single piece.
            if (std::isfinite(cells) && cells >= float(kExplodeMaxPiecesPerAxis)) {
                n[axis] = kExplodeMaxPiecesPerAxis;
                spacing[axis] = e / float(kExplodeMaxPiecesPerAxis);
            } else if (std::isfinite(cells) && cells >= 1.0f) {
                n[axis] = int64(cells);
            }
        }
        // On average one piece in this many gets the other effect: a single piece gives 0 + 5 = 5,
        // a full grid of 512 gives 51 + 5 = 56, so that effect stays rare in large models.
        const int64 odds = n[0] * n[1] * n[2] / 10 + 5;
        const zadVec3 centre = BoxCentre(box) + c.m_current.m_position;
        // The halves are whole numbers: one piece sits on the centre, two sit one spacing before
        // it and on it, three lie evenly around it.
        const zadVec3 first(centre.x - float(n[0] / 2) * spacing[0], centre.y - float(n[1] / 2) * spacing[1],
                            centre.z - float(n[2] / 2) * spacing[2]);
        const zadCorvathLevel* level = zadCorvathGame::GetLevel().Get();
        zadQuat ownerOrientation = owner->m_orientation;
        for (int64 z = 0; z < n[2]; ++z) {
            for (int64 y = 0; y < n[1]; ++y) {
                for (int64 x = 0; x < n[0]; ++x) {
                    const zadVec3 p(first.x + float(x) * spacing[0], first.y + float(y) * spacing[1],
                                    first.z + float(z) * spacing[2]);
                    // Points outside the owner's group get no effect, and without a level or a
                    // valid group none is spawned. The group is tested before it is converted to
                    // an unsigned index.
                    if (level == nullptr || owner->m_group < 0 || !level->PointInGroup(p, uint32(owner->m_group))) {
                        continue;
                    }
                    const int64 r = zadMath::Rand();
                    if (r % odds != 0) {
                        SFX_SpawnEffect30(owner, p, ownerOrientation, owner->m_group);
                    } else {
                        SFX_SpawnEffect31(owner, p, ForwardRotation(c.m_current.m_matrix),
                                      owner->m_group);
                    }
                }
            }
        }
    }
    // Children are visited even if this component has no model, as a component may exist only to
    // carry others.
    for (uint64 i = 0; i < c.m_children.Length(); ++i) {
        ExplodeComponent(c.m_children[i], owner);
    }
}
} // namespace

void zadCorvathComponentedObject::Explode()
{
    if (zadCorvathObject* owner = GetOwner()) {
        ExplodeComponent(m_root, owner);
    }
}
