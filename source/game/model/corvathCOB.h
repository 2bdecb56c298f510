// Componented objects: a tree of components, each of which may carry one MX model and moves along
// key frames (doors, animated props, some enemies and ship skins). Its description is a COB file
// (little-endian, "TYMO", version 2): the MX file names, then the root component record with its
// key frames (translation, rotation, animation frame, event), zones (collision and damage volumes:
// type 0 a box tested as a sphere, 1 and 2 convex volumes bounded by planes) and children.
//
// A componented object is not a game object: it belongs to an owner (a zadCorvathObject) that
// loads it, animates it every tick (Animate poses the tree at a time in ticks under the owner's
// orientation and moves the owner's bounds and group), traces segments and collides spheres
// against its zones, takes a blocked move back (RevertTransforms) and finally blows it apart
// (Explode).
//
// Files and saves are outside input: every read is checked against the bytes that remain, the
// tree is at most kMaxDepth deep and holds at most kMaxComponents components, a component whose
// model index lies outside the model list refuses the file, and a model name with ".." or an
// absolute path is refused.
//
// The zone test keeps one rule of the format as it stands: a plane zone (type 1 or 2) without any
// plane ends the whole test with false, even when later zones would contain the point.
//
// Game thread only. Frame blending of a model's device vertices, asked for by Animate, is
// recorded as a render command (holding the model) while render commands are threaded.
#pragma once

#include "core/interpolants.h"
#include "framework/array.h"
#include "framework/kstring.h"
#include "framework/types.h"
#include "game/corvathObject.h"
#include "game/gameObject.h"
#include "game/model/corvathMX.h"
#include "geometry/boundingBox.h"
#include "geometry/plane.h"
#include "math/matrix.h"
#include "math/quaternion.h"
#include "math/vector.h"

class zadArchive;
class zadCorvathObject;
class zadCorvathComponentedObject;
class zadLevelReader;

// Seconds of the file become ticks by this factor.
constexpr float kCOBTicksPerSecond = 50.704227f;

struct zadCorvathComponentPose {
    zadMatrix m_matrix; // the component's orientation in the world
    zadVec3 m_position; // world position of the component's origin

    // The world transform: the matrix with the position added to its translation row.
    zadMatrix Transform() const;
    // The inverse of Transform(). A pose that moved makes it when it is first asked for (only
    // traces and saves read it), not on every move.
    const zadMatrix& Inverse() const;
    void SetInverse(const zadMatrix& inverse)
    {
        m_inverse = inverse;
        m_bInverseStale = false;
    }
    // The matrix or the position changed: the inverse is made again when next asked for.
    void MarkMoved() { m_bInverseStale = true; }

private:
    mutable zadMatrix m_inverse;
    mutable bool m_bInverseStale = false;
};

struct zadCorvathComponentKey {
    static constexpr int16 kTranslation = 0;
    static constexpr int16 kRotation = 1;
    static constexpr int16 kFrame = 2;
    static constexpr int16 kEvent = 3;

    int16 m_type = 0;
    float m_fStart = 0.0f;    // ticks
    float m_fDuration = 0.0f; // ticks
    zadVec3 m_translation;
    bool m_bTranslationFlag = false;
    zadVec3 m_axis;
    zadVec3 m_pivot;       // the file's pivot, negated
    float m_fAngle = 0.0f; // radians
    bool m_bLocalAxis = false;
    int16 m_frame = 0;
    int16 m_eventKind = 0; // 0 state event, 1 sound event
    int16 m_eventValue = 0;
    int32 m_iSoundIndex = 0; // 0 without a sound, -1 for an unknown shader
};

struct zadCorvathComponentPlane {
    zadPlane m_plane; // world axes
    bool m_bFlag = false;
    bool m_bValid = false;  // the distance was not NaN
    float m_fDamage = 0.0f; // per tick
};

struct zadCorvathComponentZone {
    int16 m_type = 0;
    bool m_bFlag = false;
    float m_fDamage = 0.0f; // per tick
    zadBBox m_box;          // empty for types other than 0, 1 and 2
    zadFixedArray<zadCorvathComponentPlane> m_planes;
    uint8 m_debugColour[4] = {0, 0, 0, 0};
};

class zadCorvathComponent {
public:
    static constexpr int16 kFlagCollides = 1;

    zadCorvathComponent();
    // Unlinks the interpolants; the children go with the array.
    ~zadCorvathComponent();
    zadCorvathComponent(const zadCorvathComponent&) = delete;
    zadCorvathComponent& operator=(const zadCorvathComponent&) = delete;

    // Reads one component record and its children (depth counts from the root's 0). Throws
    // zadLevelFormatError on a damaged record.
    void Read(zadLevelReader& in, uint32 depth);

    // Poses this component and its children at time under the parent's pose. False when no pose
    // of the tree changed: every component stood still (see m_bPoseSettled).
    bool Animate(const zadVec3& parentPosition, const zadMatrix& parentMatrix, float time, int32 group,
                 const zadVec3& centre);
    void RevertTransforms();
    // Model flags = (flags & 0x80) | flags, for every component with a model.
    void SetModelFlags(uint32 flags);
    bool HasStateKeyAt(float time, int32 stateId) const;
    // The state ids 0-31 whose keys HasStateKeyAt finds at time, one bit each (bit id).
    uint32 StateKeysAt(float time) const;
    zadCorvathComponent* FindById(int32 id);
    void UpdateSpotFx();
    // Interpolated orientation with the interpolated position as translation row.
    void GetWorldMatrix(zadMatrix& out) const;
    // The world transform of the current pose: matrix with the position in its translation row.
    zadMatrix GetPoseTransform() const;
    // The model of this component, or null.
    zadCorvathMXRenderResource* GetModel() const;
    // Copies the first rotation key into the manual rotation fields.
    void CopyRotationKey();
    // Points this component and its descendants at owner.
    void SetOwner(zadCorvathComponentedObject* owner);

    zadFixedArray<zadCorvathComponent> m_children;
    zadFixedArray<zadCorvathComponentKey> m_keys;
    zadFixedArray<zadCorvathComponentZone> m_zones;
    int16 m_flags = kFlagCollides;
    int16 m_modelIndex = -1;
    zadMatrix m_localMatrix;
    zadMatrix m_baseMatrix;
    zadCorvathComponentPose m_current;
    zadCorvathComponentPose m_previous;
    zadCorvathComponentPose m_before;
    zadInterpolant<zadQuat> m_orientationInterpolant;
    zadInterpolant<zadVec3> m_positionInterpolant;
    zadQuat m_orientation;
    float m_fTime = 0.0f;
    float m_fPreviousTime = 0.0f;
    zadVec3 m_vectors[5];
    int32 m_reserved1 = 0;
    bool m_bManualRotation = false;
    int32 m_frameA = 0;
    int32 m_frameB = 0;
    float m_fBlend = 0.0f;
    zadVec3 m_manualAxis;
    zadVec3 m_manualPivot;
    float m_fManualAngle = 0.0f;
    int32 m_reserved2 = 0;
    int32 m_id = 0;
    float m_fLastBlend = -1.0f;
    zadCorvathComponentedObject* m_pCOBOwner = nullptr;
    zadMatrix m_prevDrawWorld; // the world matrix of the previous drawing (motion blur)
    // The model's box as its finished read published it, taken once per model (a ready model's box
    // does not change): the bounds passes read it without the model's lock.
    zadBBox m_modelBounds;
    const zadCorvathMXRenderResource* m_pBoundsModel = nullptr;

    // The keys read anew (a file or a saved state): the kept key result is dropped.
    void KeysChanged();
    // Whether this component or a descendant has a key that acts on more than the pose when
    // animating: a sound key or a detaching key.
    bool HasActingKeys() const;

private:
    // What the keys give at one time, kept while the time stands still: the local rotation and
    // translation, the frames and blend, and whether an effects-off key was running. Kept only for
    // components without a detaching key (its effect and model change happen once).
    struct KeyResult {
        zadMatrix rotation;
        zadVec3 translation;
        float time = 0.0f;
        int32 frameA = 0;
        int32 frameB = 0;
        float blend = 0.0f;
        bool noEffects = false;
        bool valid = false;
    };
    // Animate; parentKept tells that the parent kept the pose it had at its last Animate (it took
    // the settled path), so a settled component's parent pose is the one it settled under.
    bool AnimateUnder(const zadVec3& parentPosition, const zadMatrix& parentMatrix, float time, int32 group,
                      const zadVec3& centre, bool parentKept);
    // Evaluates the keys at time (their side effects included) into the current frames and blend.
    void EvaluateKeys(float time, int32 group, zadMatrix& R, zadVec3& t, bool& noEffects);
    // Whether the keys give, from the time before (m_fTime) to time, what they give at every time
    // from m_fKeysRestTime on: no keys, or keepable keys that have all run to their end (each at
    // its full value, no sound key passed).
    bool KeysAtRest(float time) const
    {
        return m_keys.Length() == 0 || (m_bKeysKeepable && time >= m_fKeysRestTime && m_fTime >= m_fKeysRestTime);
    }
    KeyResult m_keyResult;
    bool m_bKeysKeepable = false;
    bool m_bActingKeys = false;
    // The latest start or end of a key (infinite when one is not a finite number).
    float m_fKeysRestTime = 0.0f;
    // The pose stands still: a component without manual rotation whose keys are at rest was posed
    // three times alike (current, previous and before) from the parent's pose kept here, with no
    // blend to send. While the parent's pose stays the same bit for bit and the keys stay at rest,
    // Animate keeps the poses as they are (the same values it would make) instead of making them
    // again. Dropped by every other change of the poses (RevertTransforms, keys read anew by a
    // load). So while it holds, m_settledParent* are the parent's current pose: a parent that
    // keeps its pose spares its settled children the comparison.
    bool m_bPoseSettled = false;
    zadMatrix m_settledParentMatrix;
    zadVec3 m_settledParentPosition;
};

// What Trace found (the trace result of the format; named apart from the collision queries'
// zadCorvathTraceResult).
struct zadCorvathComponentTrace {
    float m_fraction = 1.0f;
    zadVec3 m_normal;
    zadVec3 m_point;
    const zadCorvathComponentZone* m_pZone = nullptr;
    const zadCorvathComponentPlane* m_pPlane = nullptr;
};

// The best hit of CollideSphere's sweep.
struct zadCorvathSweepHit {
    const zadCorvathComponent* m_pComponent = nullptr;
    const zadCorvathComponentZone* m_pZone = nullptr;
    const zadCorvathComponentPlane* m_pPlane = nullptr;
    zadVec3 m_vector; // component space
    float m_fraction = 1.0f;
};

class zadCorvathComponentedObject {
public:
    static constexpr uint32 kMaxDepth = 32;
    static constexpr int32 kMaxComponents = 4096;

    zadCorvathComponentedObject();
    // Releases the models and the owner.
    virtual ~zadCorvathComponentedObject();
    zadCorvathComponentedObject(const zadCorvathComponentedObject&) = delete;
    zadCorvathComponentedObject& operator=(const zadCorvathComponentedObject&) = delete;

    // Loads the COB file (modelPath + name opens each model); true on success. Poses the tree at
    // time 0 when there is an owner.
    bool LoadFromFile(const zadStr& fileName, const zadStr& modelPath, zadCorvathObject* owner);
    // The same from bytes in memory (fileName names them in messages).
    bool LoadFromMemory(const uint8* data, uint64 size, const zadStr& fileName, const zadStr& modelPath,
                        zadCorvathObject* owner);

    void Animate(const zadVec3& position, float time, int32 group, const zadVec3& centre);
    void RevertTransforms()
    {
        m_root.RevertTransforms();
        ++m_poseGeneration;
    }
    void SetModelFlags(uint32 flags) { m_root.SetModelFlags(flags); }
    bool HasStateKeyAt(float time, int32 stateId) const { return m_root.HasStateKeyAt(time, stateId); }
    bool HasStateKeyAt(float time) const { return m_root.HasStateKeyAt(time, 5); }
    uint32 StateKeysAt(float time) const { return m_root.StateKeysAt(time); }
    zadCorvathComponent* FindById(int32 id) { return m_root.FindById(id); }
    void UpdateSpotFx() { m_root.UpdateSpotFx(); }
    bool HasActingKeys() const { return m_root.HasActingKeys(); }
    void AddComponentBounds(const zadCorvathComponent& component);
    // AddComponentBounds of the whole tree into the owner's bounds. The box of the poses is kept
    // until they change (Animate, RevertTransforms, a load) or one of the models' reads finishes or
    // fails, so a move without a new pose costs no second pass.
    void AddPoseBounds();
    // When object is the owner: sets its bounds to a cleared box with AddPoseBounds added, and
    // true. That box is kept with the pose box, so an owner whose poses stand gets it by a copy.
    // False (nothing done) for another object.
    bool SetPoseBoundsOf(zadCorvathObject& object);
    // Drops the kept boxes (the models were replaced).
    void ForgetKeptBounds();
    // Virtual so that the collision queries' tests can script a model. Its box front is inline
    // (below the class): a segment that misses the owner's valid box ends there with false, and only
    // the others walk the components' zones (TraceComponents).
    virtual bool Trace(const zadVec3& start, const zadVec3& end, float radius, zadCorvathComponentTrace& result);
    // sphere = {radius, x, y, z}.
    bool CollideSphere(const float sphere[4], zadVec3& pushOut, float& damage);
    // Debris at a grid of points over every model's box: one every 128 units along each axis, at
    // most 8 per axis (spread over the whole extent beyond 1024), one for a non-finite box.
    void Explode();

    void SaveState(zadArchive& archive) const;
    // False (and the archive failed) when the block is damaged, runs short, names bad paths or
    // counts other components than its tree holds.
    bool LoadState(zadArchive& archive);

    zadCorvathObject* GetOwner() const;
    void SetOwner(zadCorvathObject* owner);
    // The model at index, or null (empty slot or outside the list).
    zadCorvathMXRenderResource* GetModel(int32 index) const;

    zadArray<zadRenderResourceRef<zadCorvathMXRenderResource>> m_models{64};
    float m_fLength = 0.0f;
    float m_fMidTime = 0.0f;
    zadGameObjectRefT<zadCorvathObject> m_pOwner;
    zadCorvathComponent m_root;
    zadMatrix m_orientation;
    bool m_bHasZones = false;
    zadStr m_sFileName;
    zadStr m_sModelPath;
    int32 m_nComponents = 0;

private:
    // The models with a finished read, one bit each (the first 64; more are never kept).
    uint64 ReadyModels() const;
    // Trace past its box front: the walk of the components' zones.
    bool TraceComponents(const zadVec3& start, const zadVec3& end, float radius, zadCorvathComponentTrace& result);

    uint64 m_poseGeneration = 0;     // counts the pose changes
    uint64 m_keptGeneration = ~0ull; // the poses m_keptBounds was taken from
    uint64 m_keptReadyModels = 0;
    zadBBox m_keptBounds;    // the union of the models' boxes at those poses
    bool m_bKeptAny = false; // whether any model added to m_keptBounds
    // SetPoseBoundsOf's box, made from the pose box of m_clearedGeneration.
    zadBBox m_clearedBounds;
    uint64 m_clearedGeneration = 0;
    bool m_bClearedKept = false;
};

inline zadCorvathObject* zadCorvathComponentedObject::GetOwner() const
{
    return m_pOwner.Get();
}

inline bool zadCorvathComponentedObject::Trace(const zadVec3& start, const zadVec3& end, float radius,
                                               zadCorvathComponentTrace& result)
{
    zadCorvathObject* owner = GetOwner();
    ZAD_ASSERT_MSG(owner != nullptr, "m_pOwner.RefType() != nullptr");
    if (owner == nullptr) {
        return false;
    }
    const zadBBox& box = owner->m_bounds;
    if (box.max.x > box.min.x && box.max.y > box.min.y && box.max.z > box.min.z) {
        // A box the segment ends before is missed without the slab test's divisions.
        float fraction = 1.0f;
        if (box.IsPastSegmentEnd(start, end) || !box.IntersectSegment(start, end, &fraction)) {
            return false;
        }
    }
    return TraceComponents(start, end, radius, result);
}

// Whether a name from a model file or a save may become part of a package path: not empty, no
// "..", not absolute (no leading '/' or '\\', no drive letter).
bool Model_IsSafeName(const char* name);
