// zadCorvathObject: the base of every object that exists inside a level (background objects,
// enemies, pickups, lights, water, spot effects, particle objects and the player's ship).
//
// Axes: local X right, Y forward, Z up; the rows of m_rotation are those axes in world space
// (row vectors). Quaternion products are Hamilton products; a rotation on the left turns the
// object about its own axes.
//
// Each tic the moving code of a subclass sets m_thrust and turns the object (Rotate or
// SetOrientation), which rebuilds m_move from the thrust along the axes of the orientation the
// object had before the turn; the sweep of zadCorvathCollision cuts the move short; the subclass
// adds it to the origin, sets m_group (GroupAfterMove) and calls LinkToGroups. Roll is levelled
// toward the up vector of the object's group unless m_autoLevelFactor is 0.
//
// Groups: the object is linked into the object lists of up to 8 groups: its own (link 0) and the
// groups behind portals its bounds overlap, depth first, when they are visible from its own
// group. Remove unlinks them all; a load re-links them through InitTransientData. An object of a
// kind the groups keep a list of (pickups, water; SetKindLinks) is linked into that list of the
// same groups at the same time, so that list holds those objects in the object list's order.
//
// Sounds: m_loopSound is the object's persistent looping sound. A looping play replaces the
// previous looping channel, a one-shot play leaves the record alone, and Update restarts the
// looping sound whenever its channel has stopped, as long as the record has an owner (Remove
// clears it). PlaySound and friends start sounds that the record does not keep.
//
// Save layout (43 blocks): the zadActor blocks (13), then radius, bounds, orientation, group,
// move, thrust, shield, hull, auto-level roll and factor, velocity, pending rotation, spare
// vector, the three matrices, alive (int32 1/0), object flags, node mask, the sound record (one
// nested archive of 8 blocks), the 8 group numbers, then the nearest and previous path nodes
// (Archive_WritePathNode). A save is outside input: Load refuses (fails the archive with a
// message) a group number the current level does not have, and a short block; a path-node index
// the level does not have becomes null with a warning.
//
// Game thread only.
#pragma once

#include "core/interpolants.h"
#include "framework/kstring.h"
#include "framework/linkList.h"
#include "game/actor.h"
#include "geometry/boundingBox.h"
#include "math/matrix.h"
#include "math/quaternion.h"
#include "math/vector.h"

#include <atomic>

class zadCorvathGroup;
class zadCorvathLevel;
class zadCorvathLocalSubView;
class zadCorvathObject;
class zadCorvathPathNode;
struct zadVertexLight;

// The object's persistent sound.
class zadCorvathObjectSound {
public:
    zadCorvathObjectSound();

    // A shader that does not loop is played once and the record is left alone; a looping one
    // replaces the record's sound (its channel stopped first).
    void Play(int32 shaderIndex, float pitch, float volume, int32 flags);
    void PlayNamed(const zadStr& name, float pitch, float volume, int32 flags);
    // Stops the channel; the record no longer wants a sound.
    void Stop();
    // Once per tic of the owner: a wanted sound whose channel has stopped is started again at the
    // owner. Nothing without an owner.
    void Update();

    zadCorvathObject* m_pOwner = nullptr;
    uint32 m_channel = 0;
    zadStr m_shaderName; // for a sound started by name; empty otherwise
    int32 m_shaderIndex = 0;
    float m_volume = 0.0f;
    float m_soundPitch = 0.0f; // negative: the shader picks a random pitch
    bool m_bPlaying = false;   // a looping sound is wanted
    int32 m_flags = 0;         // the caller's play flags (bits 0-2)
    int32 m_playFlags = 0;     // (m_flags & 7) * 2, plus 1 when looping

private:
    void PlayShader(const zadStr* name, int32 shaderIndex, float pitch, float volume, int32 flags);
    uint32 Start(const zadStr* name, int32 shaderIndex, float volume, int32 playFlags, float pitch) const;
};

// The Hamilton product p (x) q (inline: the ship turns through it several times a tic).
inline zadQuat CorvathObject_Hamilton(const zadQuat& p, const zadQuat& q)
{
    return zadQuat::FromComponents(
        p.w * q.x + p.x * q.w + p.y * q.z - p.z * q.y, p.w * q.y - p.x * q.z + p.y * q.w + p.z * q.x,
        p.w * q.z + p.x * q.y - p.y * q.x + p.z * q.w, p.w * q.w - p.x * q.x - p.y * q.y - p.z * q.z);
}

class zadCorvathObject : public zadActor {
    ZAD_DECLARE_CLASS(zadCorvathObject)
public:
    static constexpr int32 kMaxGroupLinks = 8;
    // m_objectFlags bits.
    static constexpr int32 kFlagInterpolated = 0x8000;
    static constexpr int32 kFlagNoCollision = 0x20000;
    static constexpr float kDefaultRadius = 75.0f;

    zadCorvathObject();
    // Frees the sound record's name; leaves group links and interpolants to Remove.
    ~zadCorvathObject() override;

    void Save(zadArchive& archive) override;
    void Load(zadArchive& archive) override;
    void Tick() override;
    void Remove() override;
    void Spawn() override;
    // Re-links the groups of an object restored from a save.
    void InitTransientData() override;

    virtual void PlaySound(int32 shaderIndex, bool loop, float pitch);
    virtual void PlaySoundByName(const zadStr& name, bool loop, float pitch);
    virtual void StopSound(int32 shaderIndex);
    virtual void StopLoopingSounds();
    virtual void TakeDamage(zadCorvathObject* instigator, float damage, const zadVec3& point, const zadVec3& direction,
                            float force)
    {
    }
    virtual bool IsTargetable() { return false; }
    virtual void Scatter() {}
    virtual float GetMaxShield() const { return 0.0f; }
    virtual float GetMaxHull() const { return 0.0f; }
    virtual float GetOpacity() { return 1.0f; }
    virtual void UpdateBounds();
    virtual void FindNearestNode();
    virtual void UpdateNearestNode();
    virtual bool IsDrawable() { return false; }
    // Queues what the object draws into the sub-view (world pass, game thread).
    virtual void Draw(zadCorvathLocalSubView& subView) {}

    // Turns about the object's own axes (radians) and rebuilds the move.
    void Rotate(float yaw, float pitch, float roll) { Turn(TurnOf(yaw, pitch, roll)); }
    // The unit quaternion of the turn Rotate makes, and the turn by such a quaternion: an object
    // that turns by the same angles every tic keeps the quaternion and turns by it alone.
    static zadQuat TurnOf(float yaw, float pitch, float roll);
    void Turn(const zadQuat& turn) { SetOrientation(CorvathObject_Hamilton(turn, m_orientation)); }
    void SetOrientation(const zadQuat& q);
    // m_autoLevelRoll from the forward axis and the group's up vector.
    void UpdateAutoLevel(float factor);
    // Whether point lies strictly inside the cone of that cosine about the forward axis; a
    // cosine of exactly 1 means no cone (always true).
    bool IsInViewCone(const zadVec3& point, float cosine) const;
    bool IsObjectInViewCone(const zadCorvathObject& object, float cosine) const
    {
        return IsInViewCone(object.m_origin, cosine);
    }
    // Hands m_rotation and m_origin to the interpolant manager for drawing.
    void StartInterpolation();
    void ReleaseLighting();

    // Groups.
    zadCorvathGroup& GetGroup() const;
    void LinkToGroups();
    void SetGroup(int32 group)
    {
        m_group = group;
        LinkToGroups();
    }
    void UnlinkGroups();
    int32 CountGroupLinks() const;
    bool IsInAnyGroup(const zadCorvathGroup* const* groups, uint32 count) const;
    static bool IsObjectInGroup(const zadCorvathObject& object, const zadCorvathGroup& group);
    // Puts the object 75 units above the floor below it; false when there is no floor within
    // 4000 units (or the origin is in no group).
    bool RaiseAboveFloor();

    // Targets: the best candidate in the cone (see the source for the rules), or null.
    zadCorvathObject* FindTargetInCone(int32 group, const zadVec3& origin, const zadVec3& direction, float coneAngle,
                                       zadVec3* outDirection);
    zadCorvathObject* FindTargetAhead(float coneAngle, zadVec3* outDirection);

    float m_radius;
    zadBBox m_bounds;
    zadQuat m_orientation;
    int32 m_group;
    zadVec3 m_move;
    zadVec3 m_thrust;
    float m_shield;
    float m_hull;
    float m_autoLevelRoll;
    float m_autoLevelFactor;
    zadVec3 m_velocity;
    zadQuat m_pendingRotation;
    zadVec3 m_auxVector;
    zadMatrix m_rotation;
    zadMatrix m_invRotation;
    zadMatrix m_drawRotation;
    bool m_bAlive;
    int32 m_objectFlags;
    int32 m_nodeMask;
    zadCorvathPathNode* m_pNearestNode;
    zadCorvathPathNode* m_pPrevNode;
    zadInterpolant<zadMatrix> m_rotationInterpolant;
    zadInterpolant<zadVec3> m_originInterpolant;
    zadCorvathObjectSound m_loopSound;
    zadVertexLight* m_pLighting;
    zadLinkList<zadCorvathObject> m_groupLinks[kMaxGroupLinks];
    int32 m_groupNumbers[kMaxGroupLinks];
    // Kept by the collision queries: what a trace does with an object of this class (0 while
    // not yet known, else their kind + 1), so that a trace reads it here instead of asking the
    // class on every line. Relaxed: traces on two threads store the same value.
    std::atomic<uint8> m_traceKind{0};

protected:
    // Called by the constructor of a subclass the groups keep a list of: links (kMaxGroupLinks
    // nodes, members of the subclass) go into the groups' m_kindLists[kind] beside m_groupLinks.
    void SetKindLinks(zadLinkList<zadCorvathObject>* links, int32 kind);

private:
    zadLinkList<zadCorvathObject>* m_pKindLinks = nullptr;
    int32 m_kindList = -1;
    // The last results of SetOrientation's pure steps with what they were made from, so that an
    // object that keeps its orientation (a ship at rest) does not make them again: the yaw and
    // pitch of the rotation made from m_eulerOf, and UpdateAutoLevel's roll from m_autoLevelOf,
    // m_autoLevelUp and m_autoLevelFactorOf. Compared bit for bit.
    zadQuat m_eulerOf;
    float m_eulerYaw = 0.0f;
    float m_eulerPitch = 0.0f;
    bool m_bEulerKept = false;
    // SetOrientation's last call: its inputs (q, the pending rotation, the auto-level factor and,
    // with a factor, the group's up vector) and its results, which a call with the same inputs
    // and no thrust (whose move needs the rotation before) takes over.
    zadQuat m_orientationIn;
    zadQuat m_pendingIn;
    float m_autoLevelFactorIn = 0.0f;
    zadVec3 m_autoLevelUpIn;
    zadQuat m_orientationOut;
    float m_autoLevelRollOut = 0.0f;
    zadMatrix m_rotationOut;
    zadMatrix m_invRotationOut;
    bool m_bOrientationKept = false;
    zadQuat m_autoLevelOf;
    zadVec3 m_autoLevelUp;
    float m_autoLevelFactorOf = 0.0f;
    float m_autoLevelRollOf = 0.0f;
    bool m_bAutoLevelKept = false;

    void LinkToPortalGroups(int32 start, int32 group, int32& count);
    void LinkInto(int32 slot, int32 group);
    // Whether LinkToGroups would link the object into the groups it is linked into, slot for
    // slot: the group and bounds it linked by are the same bit for bit, in the same level (whose
    // portals and room visibility are fixed once it is loaded). Relinking then only puts it at the
    // end of each of those lists.
    bool LinkedBySame(const zadCorvathLevel& level) const;

    // What the last LinkToGroups linked by (m_linkedLevel null: no links to keep).
    const zadCorvathLevel* m_linkedLevel = nullptr;
    int32 m_linkedGroup = -1;
    zadBBox m_linkedBounds;
};

