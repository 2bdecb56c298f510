// zadCorvathObject: orientation, movement, bounds, interpolation, groups, path nodes, targets,
// sounds and its save-game form. See corvathObject.h.
#include "game/corvathObject.h"

#include "core/archive.h"
#include "framework/assert.h"
#include "game/corvathCollision.h"
#include "game/corvathGame.h"
#include "game/enemy/corvathEnemy.h"
#include "game/level/corvathLevel.h"
#include "game/model/vertexLight.h"
#include "game/player/player.h"
#include "game/sfx/corvathSFX.h"
#include "math/scalarMath.h"

#include <cmath>
#include <cstring>

// Gives an actor its place in a level: orientation, bounds, group memberships, path nodes,
// targeting, one looping sound and a save form. SetOrientation uses up the pending rotation and
// turns thrust into this call's move; UpdateBounds boxes the turned object stretched by that move;
// LinkToGroups then uses the box to enter the object in the lists of the groups it reaches through
// portals. Much of this asks the current level, so a level must exist and m_group must be one of
// its groups. Kept copies of inputs and results, compared bit by bit, spare objects at rest the
// repeated work.
ZAD_IMPLEMENT_CLASS(zadCorvathObject, zadActor)

namespace {

constexpr float kAutoLevelMin = 0.08726646f; // 5 degrees
constexpr float kAutoLevelMax = 3.054326f;   // 175 degrees
constexpr float kRaiseReach = 4000.0f;
constexpr float kRaiseHeight = 75.0f;
// Starting value for the searches for a smallest distance, so that the first candidate at an
// ordinary distance beats it.
constexpr float kFar = 1e30f;

zadVec3 ObjectRow(const zadMatrix& m, int32 row)
{
    return zadVec3(m.m[row][0], m.m[row][1], m.m[row][2]);
}

// Rows 0 (right) and 1 (forward) of the rotation matrix of q, as zadMatrix::FromQuat computes them.
void QuatAxes(const zadQuat& q, zadVec3& right, zadVec3& forward)
{
    const float xx = q.x * q.x, yy = q.y * q.y, zz = q.z * q.z, ww = q.w * q.w;
    const float xy = q.x * q.y, xz = q.x * q.z, yz = q.y * q.z;
    const float wx = q.w * q.x, wy = q.w * q.y, wz = q.w * q.z;
    // Spares building the whole matrix when two rows are enough. The identity (0, 0, 0, 1) gives
    // right (1, 0, 0) and forward (0, 1, 0). The rows have length one only when q has.
    right = zadVec3(ww + xx - yy - zz, 2.0f * (xy - wz), 2.0f * (xz + wy));
    forward = zadVec3(2.0f * (xy + wz), ww - xx + yy - zz, 2.0f * (yz - wx));
}

// Whether two values hold the same bits (NaNs and the signs of zeros included).
template <typename T>
bool CorvathObject_SameBits(const T& a, const T& b)
{
    // Padding bytes in T would be compared too. At worst that makes equal values look changed and
    // costs a recomputation; it cannot let a stale result through.
    return std::memcmp(&a, &b, sizeof(T)) == 0;
}

float Clamp1(float x)
{
    // Rounding can carry the dot product of two unit vectors slightly past 1, where the arc cosine
    // has no value. A NaN passes through unchanged, since both comparisons are false.
    return x < -1.0f ? -1.0f : (x > 1.0f ? 1.0f : x);
}

// The sine and cosine of half an angle. A zero angle (the roll of most turns) gives its own sign
// and 1 without the library call, exactly the values the call returns.
void HalfSinCos(float angle, float& s, float& c)
{
    if (angle == 0.0f) {
        s = angle * 0.5f;
        c = 1.0f;
        return;
    }
    s = std::sin(angle * 0.5f);
    c = std::cos(angle * 0.5f);
}

// |v| with the fast inverse square root; 0 for a zero vector.
float ObjectFastLength(const zadVec3& v)
{
    const float sq = v.x * v.x + v.y * v.y + v.z * v.z;
    // sq times one over its root is the root: (3, 4, 0) gives 25 * 0.2 = 5, as closely as the fast
    // root allows. Without the test a zero vector would multiply zero by the inverse root of zero.
    return sq > 0.0f ? sq * zadMath::InvSqrt(sq) : 0.0f;
}

zadCorvathLevel& ObjectCurrentLevel()
{
    zadCorvathLevel* level = zadCorvathGame::GetLevel().Get();
    ZAD_ASSERT_MSG(level != nullptr, "pLevel != nullptr");
    return *level;
}

// Whether a traced line from a to b in group is clear of walls.
bool ClearLine(const zadVec3& a, const zadVec3& b, int32 group, const zadCorvathObject* ignore)
{
    zadCorvathTraceResult result;
    // The trace reports a hit, so the answer is turned round. Only the world is traced: other
    // objects do not block the line.
    return !zadCorvathCollision::TraceLine(result, a, b, group, ignore, zadCorvathCollision::kTraceWorldOnly, nullptr);
}

// Whether link lies in the list of head, found by walking on from it for at most 32 steps (false
// when the walk comes back to the link or runs out of steps).
bool ObjectLinkReachesHead(const zadLinkList<zadCorvathObject>& link, const zadLinkList<zadCorvathObject>& head)
{
    const zadLinkList<zadCorvathObject>* n = link.Next();
    // A list longer than this may give a wrong no, which only costs LinkToGroups a full relink.
    // The limit keeps the check cheap in crowded groups.
    for (int32 step = 0; step < 32; ++step) {
        if (n == &head) {
            return true;
        }
        // The lists are circular, so a link that sits in some other list comes round to itself
        // without meeting this head.
        if (n == &link) {
            return false;
        }
        n = n->Next();
    }
    return false;
}

} // namespace

// ---- sound record -----------------------------------------------------------------------------------------

zadCorvathObjectSound::zadCorvathObjectSound() = default;

uint32 zadCorvathObjectSound::Start(const zadStr* name, int32 shaderIndex, float volume, int32 playFlags,
                                    float pitch) const
{
    // Without an owner the sound is placed at the world's origin.
    const zadVec3 position = m_pOwner != nullptr ? m_pOwner->m_origin : zadVec3(0.0f, 0.0f, 0.0f);
    if (name != nullptr) {
        return zadGame::cSFX->PlaySoundByName(*name, volume, m_pOwner, &position, uint32(playFlags), pitch);
    }
    return zadGame::cSFX->PlaySound(shaderIndex, volume, m_pOwner, &position, uint32(playFlags), pitch);
}

void zadCorvathObjectSound::PlayShader(const zadStr* name, int32 shaderIndex, float pitch, float volume, int32 flags)
{
    // A one-shot leaves the record alone, its play flags too: a later restart of the looping
    // sound must still loop.
    const int32 playFlags = (flags & 7) * 2;
    const bool loops =
        name != nullptr ? zadGame::cSFX->IsShaderLooping(*name) : zadGame::cSFX->IsRefIndexLooping(shaderIndex);
    if (!loops) {
        Start(name, shaderIndex, volume, playFlags, pitch);
        return;
    }
    // The record holds one channel. Overwriting it while the old sound still plays would leave
    // that sound running with its id lost to Stop and Update.
    if (zadGame::cSFX->IsSoundPlaying(m_channel)) {
        zadGame::cSFX->StopSoundByID(m_channel);
    }
    // An empty name marks a sound started by index; Update goes by this when it chooses how to
    // start the sound again.
    m_shaderName = name != nullptr ? *name : zadStr("");
    // Bit 0 asks for looping. The caller's three low flag bits were moved up by one to leave it
    // free: flags 5 becomes 10 and is stored as 11.
    m_playFlags = playFlags | 1;
    m_volume = volume;
    m_soundPitch = pitch;
    m_shaderIndex = shaderIndex;
    m_flags = flags;
    m_bPlaying = true;
    m_channel = Start(name != nullptr ? &m_shaderName : nullptr, shaderIndex, volume, m_playFlags, pitch);
}

void zadCorvathObjectSound::Play(int32 shaderIndex, float pitch, float volume, int32 flags)
{
    PlayShader(nullptr, shaderIndex, pitch, volume, flags);
}

void zadCorvathObjectSound::PlayNamed(const zadStr& name, float pitch, float volume, int32 flags)
{
    // The name decides which sound plays; the index is only passed on so that the record keeps the
    // one it had.
    PlayShader(&name, m_shaderIndex, pitch, volume, flags);
}

void zadCorvathObjectSound::Stop()
{
    zadGame::cSFX->StopSoundByID(m_channel);
    m_channel = 0;
    // Clearing this is what makes the stop last: Update would otherwise find the channel silent
    // and start the sound again.
    m_bPlaying = false;
}

void zadCorvathObjectSound::Update()
{
    // A removed object's record has no owner, hence no place to play at.
    if (!m_bPlaying || m_pOwner == nullptr || zadGame::cSFX->IsSoundPlaying(m_channel)) {
        return;
    }
    // Reached when a sound that should loop is no longer playing, which includes a channel id read
    // from a save that means nothing in this run. The new id replaces the old one.
    m_channel =
        Start(m_shaderName.Length() != 0 ? &m_shaderName : nullptr, m_shaderIndex, m_volume, m_playFlags, m_soundPitch);
}

// ---- construction -------------------------------------------------------------------------------------------

zadCorvathObject::zadCorvathObject()
    : m_radius(kDefaultRadius), m_bounds(zadVec3(-kDefaultRadius, -kDefaultRadius, -kDefaultRadius),
                                         zadVec3(kDefaultRadius, kDefaultRadius, kDefaultRadius)),
      m_group(0), m_move(0.0f, 0.0f, 0.0f), m_thrust(0.0f, 0.0f, 0.0f), m_shield(128.0f), m_hull(128.0f),
      m_autoLevelRoll(0.0f), m_autoLevelFactor(1.0f), m_velocity(0.0f, 0.0f, 0.0f), m_auxVector(0.0f, 0.0f, 0.0f),
      m_bAlive(false), m_objectFlags(0x40), m_nodeMask(0), m_pNearestNode(nullptr), m_pPrevNode(nullptr),
      m_pLighting(nullptr)
{
    // The record takes its position from the owner at each start, so a restarted loop sounds from
    // where the object is by then.
    m_loopSound.m_pOwner = this;
    for (int32 i = 0; i < kMaxGroupLinks; ++i) {
        // List walks get from a link back to its object through this owner.
        m_groupLinks[i].SetOwner(this);
        m_groupNumbers[i] = 0;
    }
}

zadCorvathObject::~zadCorvathObject()
{
    // A node reference read from a save that the level never resolved must not be written later.
    Archive_DropPendingPathNodes(&m_pNearestNode, &m_pNearestNode + 1);
    Archive_DropPendingPathNodes(&m_pPrevNode, &m_pPrevNode + 1);
}

// ---- orientation and movement ---------------------------------------------------------------------------------

zadQuat zadCorvathObject::TurnOf(float yaw, float pitch, float roll)
{
    float sy, cy, sp, cp, sr, cr;
    HalfSinCos(yaw, sy, cy);
    HalfSinCos(pitch, sp, cp);
    HalfSinCos(roll, sr, cr);
    // Yaw turns about z, pitch about x and roll about y. A yaw of 90 degrees alone has half-angle
    // sine and cosine 0.7071 and gives (0, 0, 0.7071, 0.7071).
    zadQuat d = zadQuat::FromComponents(cr * sp * cy - sr * cp * sy, sr * cp * cy - cr * sp * sy,
                                        cr * cp * sy - sr * sp * cy, sr * sp * sy + cr * cp * cy);
    const float length = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z + d.w * d.w);
    // Scaling to length one takes out rounding error, which would otherwise scale the matrix made
    // from the quaternion. A zero length is left alone to avoid dividing by it.
    if (length != 0.0f) {
        d = zadQuat::FromComponents(d.x / length, d.y / length, d.z / length, d.w / length);
    }
    return d;
}

// Applies the pending rotation to q, levels the result if asked, and rebuilds both matrices and
// the angles. The pending rotation is spent by the call, so a turn must be added again before each
// call that should turn the object. m_move is only worked out here, not added to m_origin.
void zadCorvathObject::SetOrientation(const zadQuat& q)
{
    // Without thrust the results are made from q, the pending rotation, the auto-level factor and
    // the group's up vector alone: the same bits as the call before give what that call gave.
    if (m_bOrientationKept && m_thrust.x == 0.0f && m_thrust.y == 0.0f && m_thrust.z == 0.0f &&
        CorvathObject_SameBits(q, m_orientationIn) && CorvathObject_SameBits(m_pendingRotation, m_pendingIn) &&
        CorvathObject_SameBits(m_autoLevelFactor, m_autoLevelFactorIn) &&
        (m_autoLevelFactor == 0.0f || CorvathObject_SameBits(GetGroup().m_up, m_autoLevelUpIn))) {
        // The short way must leave the same state behind as the long one: no thrust means no move,
        // and the pending rotation is spent here too.
        m_move = zadVec3(0.0f, 0.0f, 0.0f);
        m_orientation = m_orientationOut;
        m_pendingRotation = zadQuat();
        // With a factor of zero the long way does not touch m_autoLevelRoll, so neither does this.
        if (m_autoLevelFactor != 0.0f) {
            m_autoLevelRoll = m_autoLevelRollOut;
        }
        m_rotation = m_rotationOut;
        m_invRotation = m_invRotationOut;
        // The kept angles still belong to m_orientationOut: they are remade only further down, on
        // the path that first drops m_bOrientationKept.
        m_yaw = m_eulerYaw;
        m_pitch = m_eulerPitch;
        return;
    }
    // The results are kept once the same q and pending rotation come twice running (an object
    // at rest): one that turns every tic only notes its inputs.
    const bool again =
        CorvathObject_SameBits(q, m_orientationIn) && CorvathObject_SameBits(m_pendingRotation, m_pendingIn);
    // Must follow the comparison above, which would otherwise compare the inputs with themselves.
    // For an object at rest, the first call notes the inputs, the second finds them equal and
    // keeps its results, and the third returns early.
    m_orientationIn = q;
    m_pendingIn = m_pendingRotation;
    m_bOrientationKept = false;
    m_move = zadVec3(0.0f, 0.0f, 0.0f);
    m_orientation = CorvathObject_Hamilton(m_pendingRotation, q);
    m_pendingRotation = zadQuat();
    if (m_autoLevelFactor != 0.0f) {
        // Works from m_orientation as it stands now, with the pending rotation already applied.
        UpdateAutoLevel(m_autoLevelFactor);
        float s, c;
        HalfSinCos(m_autoLevelRoll, s, c);
        const zadQuat roll = zadQuat::FromComponents(0.0f, s, 0.0f, c);
        // The roll is a turn about y, the forward axis, and takes the same side of the product as
        // the pending rotation did.
        m_orientation = CorvathObject_Hamilton(roll, m_orientation);
    }
    // The thrust moves along the axes the object had before this call.
    const float thrust[3] = {m_thrust.x, m_thrust.y, m_thrust.z};
    for (int32 axis = 0; axis < 3; ++axis) {
        if (thrust[axis] != 0.0f) {
            // Rows 0, 1 and 2 of the rotation pair with thrust x, y and z. Thrust (0, 2, 0) on an
            // object whose forward row is (1, 0, 0) gives the move (2, 0, 0). This has to stay
            // ahead of FromQuat below, which replaces the old axes.
            m_move = m_move + ObjectRow(m_rotation, axis) * thrust[axis];
        }
    }
    m_rotation.FromQuat(m_orientation);
    // A rotation without translation: its inverse is its transpose.
    m_invRotation = m_rotation;
    m_invRotation.Transpose();
    // The angles are those of the rotation, which is made from the orientation alone.
    if (!m_bEulerKept || !CorvathObject_SameBits(m_orientation, m_eulerOf)) {
        // This copy is separate from the one tested at the top because thrust rules that one out:
        // an object flying straight on still reuses its angles here.
        m_rotation.ToEulerAngles(&m_eulerYaw, &m_eulerPitch, nullptr);
        m_eulerOf = m_orientation;
        m_bEulerKept = true;
    }
    m_yaw = m_eulerYaw;
    m_pitch = m_eulerPitch;
    if (again) {
        m_autoLevelFactorIn = m_autoLevelFactor;
        // The group is asked for its up vector only when levelling is on, so an object with factor
        // zero needs no valid group in this function.
        if (m_autoLevelFactor != 0.0f) {
            m_autoLevelUpIn = GetGroup().m_up;
            m_autoLevelRollOut = m_autoLevelRoll;
        }
        m_orientationOut = m_orientation;
        m_rotationOut = m_rotation;
        m_invRotationOut = m_invRotation;
        m_bOrientationKept = true;
    }
}

void zadCorvathObject::UpdateAutoLevel(float factor)
{
    const zadVec3 up = GetGroup().m_up;
    // Covers what the test in SetOrientation misses, such as an object that thrusts without
    // turning. The orientation, the up vector and the factor are everything the roll is made from.
    if (m_bAutoLevelKept && CorvathObject_SameBits(m_orientation, m_autoLevelOf) &&
        CorvathObject_SameBits(up, m_autoLevelUp) && CorvathObject_SameBits(factor, m_autoLevelFactorOf)) {
        m_autoLevelRoll = m_autoLevelRollOf;
        return;
    }
    zadVec3 right;
    zadVec3 forward;
    QuatAxes(m_orientation, right, forward);
    const float a = zadMath::ACos(Clamp1(forward.Dot(up)));
    // Looking almost straight along or against the up vector leaves hardly any sideways direction
    // to level against, so the roll is zero there instead of jumping about.
    if (a < kAutoLevelMin || a > kAutoLevelMax) {
        m_autoLevelRoll = 0.0f;
    } else {
        // This is the part of up at right angles to forward. It is not scaled to length one, so it
        // shortens, and the correction with it, as forward nears up or down.
        const zadVec3 across = forward.Cross(up.Cross(forward));
        const float k = right.Dot(across);
        const float c = zadMath::ACos(Clamp1(k)) - zadMath::HALF_PI;
        const float scaled = c * factor;
        // Takes a tenth of the correction per call, and a factor above 1 cannot exceed that. With
        // forward level and k = 0.5, c is 1.0472 - 1.5708 = -0.5236: factor 1 gives a roll of
        // -0.052, factor 0.5 gives -0.026, and factor 3 gives -0.052 again.
        m_autoLevelRoll = 0.1f * (std::fabs(scaled) > std::fabs(c) ? c : scaled);
    }
    m_autoLevelOf = m_orientation;
    m_autoLevelUp = up;
    m_autoLevelFactorOf = factor;
    m_autoLevelRollOf = m_autoLevelRoll;
    m_bAutoLevelKept = true;
}

// Needs m_orientation, m_move and m_origin in their final state for this step, so it belongs after
// SetOrientation. The box covers the way from m_origin to m_origin + m_move.
void zadCorvathObject::UpdateBounds()
{
    zadMatrix m;
    m.FromQuat(m_orientation);
    // The cube of the radius turned (zadBBox::Transformed's sums, in its order, on the cube), then
    // stretched by the move.
    const float r = m_radius;
    for (int32 axis = 0; axis < 3; ++axis) {
        float lo = m.m[3][axis];
        float hi = lo;
        // Each matrix entry adds its smaller product to the low side and its larger one to the
        // high side. Radius 10 turned 45 degrees about z reaches 7.07 + 7.07 = 14.14 either way in
        // x.
        for (int32 j = 0; j < 3; ++j) {
            const float u = m.m[j][axis] * -r;
            const float w = m.m[j][axis] * r;
            lo += u < w ? u : w;
            hi += u > w ? u : w;
        }
        const float move = m_move[axis];
        // Only the side the object moves towards is stretched, by the move plus one unit: a reach
        // of 14.14 with a move of 5 gives a high side of 20.14. A move of zero takes the second
        // branch and pads the high side by one.
        if (move < 0.0f) {
            lo += move - 1.0f;
        } else {
            hi += move + 1.0f;
        }
        m_bounds.min[axis] = lo + m_origin[axis];
        m_bounds.max[axis] = hi + m_origin[axis];
    }
}

bool zadCorvathObject::IsInViewCone(const zadVec3& point, float cosine) const
{
    // Exactly 1 switches the test off, so that any point passes, rather than asking for a perfect
    // aim.
    if (cosine == 1.0f) {
        return true;
    }
    const zadVec3 d = point - m_origin;
    const float sq = d.Dot(d);
    const zadVec3 dir = d * zadMath::InvSqrt(sq);
    // Row 1 is the forward axis. A cosine of 0.5 accepts points less than 60 degrees off it; a
    // point exactly on the edge is refused.
    return dir.Dot(ObjectRow(m_rotation, 1)) > cosine;
}

void zadCorvathObject::StartInterpolation()
{
    zadInterpolantManagerLocal& manager = InterpolantManagerLocal();
    m_rotationInterpolant.m_pRefValue = &m_rotation;
    m_rotationInterpolant.Reset();
    m_rotationInterpolant.m_node.Add(manager.m_interpolants);
    m_originInterpolant.m_pRefValue = &m_origin;
    m_originInterpolant.Reset();
    m_originInterpolant.m_node.Add(manager.m_interpolants);
    // Remove goes by this flag to take both nodes out of the manager's list. They are members of
    // this object and point at its fields, so they must not stay listed once it is gone.
    m_objectFlags |= kFlagInterpolated;
}

void zadCorvathObject::ReleaseLighting()
{
    if (m_pLighting == nullptr) {
        return;
    }
    // The link comes out of its list before the record goes back to the pool, which may hand it to
    // another object. Clearing the pointer afterwards makes a second call do nothing.
    m_pLighting->m_link.Remove();
    GetVertexLightPool().Release(m_pLighting);
    m_pLighting = nullptr;
}

// ---- lifecycle ------------------------------------------------------------------------------------------------

void zadCorvathObject::Spawn()
{
    m_bAlive = true;
    // Uses m_group and m_bounds, so both must be set before Spawn is called.
    LinkToGroups();
    zadActor::Spawn();
}

void zadCorvathObject::Tick()
{
    zadActor::Tick();
    // Either one above zero is enough: an object with no shield left lives on until its hull is
    // used up too.
    m_bAlive = m_shield > 0.0f || m_hull > 0.0f;
    m_loopSound.Update();
    if (m_pLighting != nullptr) {
        // Cleared on each tick, so the mark holds only if something sets it again after this.
        m_pLighting->m_bVisible = false;
    }
}

void zadCorvathObject::Remove()
{
    if ((m_objectFlags & kFlagInterpolated) != 0) {
        m_rotationInterpolant.m_node.Remove();
        m_originInterpolant.m_node.Remove();
    }
    ReleaseLighting();
    // Update does nothing for a record without an owner, so a loop that ends after this is not
    // started again.
    m_loopSound.m_pOwner = nullptr;
    UnlinkGroups();
    zadActor::Remove();
}

void zadCorvathObject::InitTransientData()
{
    // Load brings back group numbers but makes no links; a restored object enters its groups'
    // lists here, where a new one does so in Spawn.
    if ((m_actorFlags & kFlagRestored) != 0) {
        LinkToGroups();
    }
}

// ---- groups ---------------------------------------------------------------------------------------------------

zadCorvathGroup& zadCorvathObject::GetGroup() const
{
    zadCorvathLevel& level = ObjectCurrentLevel();
    ZAD_ASSERT_MSG(m_group >= 0 && uint64(m_group) < level.m_groups.Length(), "index < m_dwLength");
    return level.m_groups[uint64(m_group)];
}

// The caller keeps ownership of links, which must hold kMaxGroupLinks entries and last as long as
// this object uses them. Slot i goes with slot i of m_groupLinks, so both always name the same
// group. Null turns the kind lists off.
void zadCorvathObject::SetKindLinks(zadLinkList<zadCorvathObject>* links, int32 kind)
{
    ZAD_ASSERT_MSG(links == nullptr || (kind >= 0 && kind < zadCorvathGroup::kNumKindLists), "kind of the links");
    m_pKindLinks = links;
    m_kindList = links != nullptr ? kind : -1;
    for (int32 i = 0; links != nullptr && i < kMaxGroupLinks; ++i) {
        links[i].SetOwner(this);
    }
}

void zadCorvathObject::UnlinkGroups()
{
    // Forgetting the level makes LinkedBySame fail, so the next LinkToGroups does the full walk.
    m_linkedLevel = nullptr;
    for (int32 i = 0; i < kMaxGroupLinks; ++i) {
        m_groupLinks[i].Remove();
        // A number of -1 marks a free slot. Linking fills the slots from 0 upwards, which is why
        // some loops stop at the first negative number.
        m_groupNumbers[i] = -1;
    }
    if (m_pKindLinks != nullptr) {
        for (int32 i = 0; i < kMaxGroupLinks; ++i) {
            m_pKindLinks[i].Remove();
        }
    }
}

// Does not check group, so the callers do so first. The number and both links must share one slot,
// because LinkedBySame looks each link up through the number beside it.
void zadCorvathObject::LinkInto(int32 slot, int32 group)
{
    m_groupNumbers[slot] = group;
    zadCorvathGroup& g = ObjectCurrentLevel().m_groups[uint64(group)];
    m_groupLinks[slot].Add(g.m_objects);
    if (m_pKindLinks != nullptr) {
        m_pKindLinks[slot].Add(g.m_kindLists[m_kindList]);
    }
}

// Also proves that each link is still in its group's lists (a level made anew at the same address
// has lists of its own): walking on from the link reaches the list's head within a few steps.
bool zadCorvathObject::LinkedBySame(const zadCorvathLevel& level) const
{
    // An object that has not moved, turned or changed group since the last walk has the same box
    // down to the bit and can skip the walk.
    if (m_linkedLevel != &level || m_linkedGroup != m_group || !CorvathObject_SameBits(m_linkedBounds, m_bounds)) {
        return false;
    }
    for (int32 i = 0; i < kMaxGroupLinks && m_groupNumbers[i] >= 0; ++i) {
        if (uint64(m_groupNumbers[i]) >= level.m_groups.Length()) {
            return false;
        }
        const zadCorvathGroup& g = level.m_groups[uint64(m_groupNumbers[i])];
        if (!ObjectLinkReachesHead(m_groupLinks[i], g.m_objects) ||
            (m_pKindLinks != nullptr && !ObjectLinkReachesHead(m_pKindLinks[i], g.m_kindLists[m_kindList]))) {
            return false;
        }
    }
    return true;
}

void zadCorvathObject::LinkToGroups()
{
    zadCorvathLevel& level = ObjectCurrentLevel();
    if (LinkedBySame(level)) {
        // The walk would link the same groups into the same slots: relinking only puts the object
        // at the end of each of their lists (slot by slot, as the walk adds them), where it may be
        // already.
        for (int32 i = 0; i < kMaxGroupLinks && m_groupNumbers[i] >= 0; ++i) {
            zadCorvathGroup& g = level.m_groups[uint64(m_groupNumbers[i])];
            // The entry before the head of a circular list is its last one; a link already there
            // need not move.
            if (g.m_objects.Prev() != &m_groupLinks[i]) {
                m_groupLinks[i].Add(g.m_objects);
            }
            if (m_pKindLinks != nullptr && g.m_kindLists[m_kindList].Prev() != &m_pKindLinks[i]) {
                m_pKindLinks[i].Add(g.m_kindLists[m_kindList]);
            }
        }
        return;
    }
    UnlinkGroups();
    GetGroup(); // asserts the group number
    // The object's own group takes slot 0 whatever its box says, so a linked object is always in
    // at least one list.
    LinkInto(0, m_group);
    int32 count = 1;
    LinkToPortalGroups(m_group, m_group, count);
    m_linkedLevel = &level;
    m_linkedGroup = m_group;
    m_linkedBounds = m_bounds;
}

// Goes through portals depth first. start stays the object's own group, from which visibility is
// asked, while group moves along. count is shared by all depths, so the slot limit holds for the
// whole walk. If the box touches a portal from A to B and one from B to C, slots 0 to 2 become A,
// B and C.
void zadCorvathObject::LinkToPortalGroups(int32 start, int32 group, int32& count)
{
    zadCorvathLevel& level = ObjectCurrentLevel();
    const zadCorvathGroup& g = level.m_groups[uint64(group)];
    for (uint64 p = 0; p < g.m_portals.Length() && count < kMaxGroupLinks; ++p) {
        const zadCorvathGroupPortal& portal = g.m_portals[p];
        const int32 target = int32(portal.m_root.m_value);
        ZAD_ASSERT_MSG(uint64(target) < level.m_groups.Length(), "index < m_dwLength");
        bool apart = false;
        for (int32 axis = 0; axis < 3; ++axis) {
            // A gap on a single axis keeps the two boxes apart. Boxes that just touch count as
            // meeting: with a portal starting at x = 10, a box ending at 9 is apart and one ending
            // at 10 is not.
            apart =
                apart || portal.m_boundsMin[axis] > m_bounds.max[axis] || m_bounds.min[axis] > portal.m_boundsMax[axis];
        }
        if (apart || !level.IsGroupVisible(uint32(start), uint32(target))) {
            continue;
        }
        bool linked = false;
        for (int32 i = 0; i < count; ++i) {
            linked = linked || m_groupNumbers[i] == target;
        }
        // Portals lead back as well as forward; skipping groups that already have a slot is what
        // ends the recursion.
        if (linked) {
            continue;
        }
        // The slot must be filled and counted before going deeper, or the next group's portal back
        // here would link this one twice.
        LinkInto(count, target);
        ++count;
        if (count >= kMaxGroupLinks) {
            return;
        }
        LinkToPortalGroups(start, target, count);
    }
}

int32 zadCorvathObject::CountGroupLinks() const
{
    int32 n = 0;
    for (int32 number : m_groupNumbers) {
        n += number >= 0 ? 1 : 0;
    }
    return n;
}

bool zadCorvathObject::IsInAnyGroup(const zadCorvathGroup* const* groups, uint32 count) const
{
    // An object with no links passes for any set of groups, so a caller that filters by group does
    // not drop it.
    if (CountGroupLinks() == 0) {
        return true;
    }
    for (uint32 i = 0; i < count; ++i) {
        for (int32 number : m_groupNumbers) {
            if (number >= 0 && groups[i] != nullptr && groups[i]->m_number == number) {
                return true;
            }
        }
    }
    return false;
}

bool zadCorvathObject::IsObjectInGroup(const zadCorvathObject& object, const zadCorvathGroup& group)
{
    // Finds objects that only reach into the group through a portal as well as those whose m_group
    // it is. The cost grows with the length of the list.
    for (const zadLinkList<zadCorvathObject>* n = group.m_objects.Next(); n != &group.m_objects; n = n->Next()) {
        if (n->Owner() == &object) {
            return true;
        }
    }
    return false;
}

bool zadCorvathObject::RaiseAboveFloor()
{
    zadCorvathLevel& level = ObjectCurrentLevel();
    const zadVec3 up = GetGroup().m_up;
    int32 group = m_group;
    // m_group may be out of date for this position. It is tried first, then all groups in index
    // order, and the first that contains the point wins. If there is none, the object is left
    // unchanged.
    if (!level.PointInGroup(m_origin, uint32(group))) {
        group = -1;
        for (uint64 g = 0; g < level.m_groups.Length() && group < 0; ++g) {
            if (level.PointInGroup(m_origin, uint32(g))) {
                group = int32(g);
            }
        }
        if (group < 0) {
            return false;
        }
    }
    zadCorvathTraceResult result;
    const zadVec3 end = m_origin - up * kRaiseReach;
    // The trace runs down for kRaiseReach and must hit the world, so an object hanging over a
    // deeper drop is not raised.
    if (!zadCorvathCollision::TraceLine(result, m_origin, end, group, this, zadCorvathCollision::kTraceWorldOnly,
                                        nullptr) ||
        result.m_distance > kRaiseReach) {
        return false;
    }
    const float ax = std::fabs(up.x), ay = std::fabs(up.y), az = std::fabs(up.z);
    // Picks the axis along which up is longest, the lower one on a tie: (0.1, 0.2, 0.97) gives 2.
    const int32 axis = (ax >= ay && ax >= az) ? 0 : (ay >= az ? 1 : 2);
    m_origin[axis] += kRaiseHeight;
    // Reached only on success, so a failed call changes neither the position nor the group.
    if (group != m_group) {
        SetGroup(group);
    }
    return true;
}

// ---- path nodes -----------------------------------------------------------------------------------------------

void zadCorvathObject::FindNearestNode()
{
    zadCorvathNodeManager& nodes = ObjectCurrentLevel().m_nodeManager;
    if (!nodes.m_bLoaded) {
        return;
    }
    // The nearest node in sight, the first in file order among equally near ones. The candidates
    // are taken nearest first (by distance, then index), so that only the nodes nearer than the
    // one found are traced. After a few blocked ones the rest are walked once in file order
    // instead (a level whose nodes are mostly out of sight would otherwise be scanned once per
    // trace).
    constexpr int32 kNearestFirstTries = 8;
    // Distances are never negative, so -1 means that no node has been tried yet.
    float lastDistance = -1.0f;
    uint64 lastIndex = 0;
    // Orders nodes by distance, then index. After a blocked node 3 at distance 5, node 2 at
    // distance 5 counts as tried and node 4 at distance 5 does not, so equally distant nodes each
    // get their turn.
    const auto tried = [&](float d, uint64 i) { return d < lastDistance || (d == lastDistance && i <= lastIndex); };
    for (int32 attempt = 0; attempt < kNearestFirstTries; ++attempt) {
        zadCorvathPathNode* candidate = nullptr;
        float candidateDistance = kFar;
        uint64 candidateIndex = 0;
        for (uint64 i = 0; i < nodes.m_nodes.Length(); ++i) {
            zadCorvathPathNode& node = nodes.m_nodes[i];
            if ((node.m_linkMask & m_nodeMask) == 0) {
                continue;
            }
            const float d = ObjectFastLength(node.m_position - m_origin);
            // The strict comparison keeps the lowest index among equals, and its negated form also
            // rejects a NaN distance.
            if (!(d < candidateDistance) || tried(d, i)) {
                continue;
            }
            candidate = &node;
            candidateDistance = d;
            candidateIndex = i;
        }
        // No node is left that matches the mask, so m_pNearestNode keeps its earlier value, as it
        // does when no node below turns out to be in sight.
        if (candidate == nullptr) {
            return;
        }
        if (ClearLine(m_origin, candidate->m_position, m_group, this)) {
            m_pNearestNode = candidate;
            return;
        }
        lastDistance = candidateDistance;
        lastIndex = candidateIndex;
    }
    float best = kFar;
    for (uint64 i = 0; i < nodes.m_nodes.Length(); ++i) {
        zadCorvathPathNode& node = nodes.m_nodes[i];
        const float d = ObjectFastLength(node.m_position - m_origin);
        // The nodes tried above are known to be blocked and are not traced again. best shrinks
        // with each node found in sight, so farther ones are dropped before the costly trace.
        if (!(d < best) || (node.m_linkMask & m_nodeMask) == 0 || tried(d, i)) {
            continue;
        }
        if (ClearLine(m_origin, node.m_position, m_group, this)) {
            m_pNearestNode = &node;
            best = d;
        }
    }
}

void zadCorvathObject::UpdateNearestNode()
{
    const zadCorvathNodeManager& nodes = ObjectCurrentLevel().m_nodeManager;
    if (!nodes.m_bLoaded || m_pNearestNode == nullptr) {
        return;
    }
    zadCorvathPathNode* const nearest = m_pNearestNode;
    // The distance and the list of links are both those of the node held on entry. Assigning
    // m_pNearestNode inside the loop changes neither, so one call moves on by one link at most.
    const float d = ObjectFastLength(nearest->m_position - m_origin);
    for (uint32 i = 0; i < nearest->m_links.Length(); ++i) {
        zadCorvathPathNode* link = nearest->m_links[i];
        // The cheap tests come before the trace: empty entries, links no nearer than the present
        // node, and disabled nodes drop out here.
        if (link == nullptr || !(ObjectFastLength(link->m_position - m_origin) < d) || link->IsDisabled()) {
            continue;
        }
        if (!ClearLine(m_origin, link->m_position, m_group, this)) {
            continue;
        }
        // On leaving a node that fits the object's mask for one that does not, the fitting one is
        // remembered. With object mask 1, going from a node with mask 1 to one with mask 2 stores
        // the first in m_pPrevNode.
        if ((link->m_linkMask & m_nodeMask) == 0 && (nearest->m_linkMask & m_nodeMask) != 0) {
            m_pPrevNode = nearest;
        }
        m_pNearestNode = link;
    }
}

// ---- targets --------------------------------------------------------------------------------------------------

zadCorvathObject* zadCorvathObject::FindTargetInCone(int32 group, const zadVec3& origin, const zadVec3& direction,
                                                     float coneAngle, zadVec3* outDirection)
{
    // coneAngle is measured from the middle of the cone to its edge. Until a target is found,
    // outDirection holds the direction passed in, so the caller can use it even when the result is
    // null.
    const float c = std::cos(coneAngle);
    if (outDirection != nullptr) {
        *outDirection = direction;
    }
    zadCorvathLevel& level = ObjectCurrentLevel();
    ZAD_ASSERT_MSG(group >= 0 && uint64(group) < level.m_groups.Length(), "index < m_dwLength");
    // Puppets seek both puppets and enemies, while any other seeker finds only puppets.
    const bool seekerIsShip = IsInstanceOf<zadPuppet>();
    float bestDot = 0.0f;
    float bestDistance = kFar;
    zadCorvathObject* result = nullptr;
    zadCorvathGroupObjectIterator it(level.m_groups[uint64(group)]);
    for (zadCorvathObject* candidate = it.Next(); candidate != nullptr; candidate = it.Next()) {
        if (candidate == this || candidate->IsHidden()) {
            continue;
        }
        const zadCorvathEnemy* enemy = zadObject::Cast<zadCorvathEnemy>(candidate);
        const bool ship = candidate->IsInstanceOf<zadPuppet>();
        if (!(ship || (seekerIsShip && enemy != nullptr))) {
            continue;
        }
        if (enemy != nullptr && (uint32(enemy->m_state) & zadCorvathEnemy::kStateActive) == 0) {
            continue;
        }
        const zadVec3 v = candidate->m_origin - origin;
        const float sq = v.Dot(v);
        const float inv = zadMath::InvSqrt(sq);
        // The squared length times the inverse root is the length: (0, 30, 40) gives 2500 * 0.02 =
        // 50. The same inverse scales v to a unit vector.
        const float distance = sq * inv;
        const zadVec3 u = v * inv;
        const float dot = u.Dot(direction);
        // An angle of zero makes c equal 1 and switches the cone off instead of closing it.
        if (c != 1.0f && dot < c) {
            continue;
        }
        // A candidate must be better on both counts, closer to the aim and nearer. After one with
        // dot 0.9 at 100, one with 0.95 at 120 is refused and one with 0.95 at 80 is taken.
        // bestDot starts at 0, so targets beside or behind are refused even with the cone off.
        if (!(dot > bestDot) || !(distance < bestDistance)) {
            continue;
        }
        // The trace is the costliest test, so it runs only for a candidate that would win.
        if (!ClearLine(origin, candidate->m_origin, group, this)) {
            continue;
        }
        result = candidate;
        bestDot = dot;
        bestDistance = distance;
        if (outDirection != nullptr) {
            *outDirection = u;
        }
    }
    return result;
}

zadCorvathObject* zadCorvathObject::FindTargetAhead(float coneAngle, zadVec3* outDirection)
{
    return FindTargetInCone(m_group, m_origin, ObjectRow(m_rotation, 1), coneAngle, outDirection);
}

// ---- sounds ---------------------------------------------------------------------------------------------------

void zadCorvathObject::PlaySound(int32 shaderIndex, bool loop, float pitch)
{
    // Keeps nothing in m_loopSound, so a loop started here is not restarted by Update and does not
    // disturb the recorded one.
    zadGame::cSFX->PlaySound(shaderIndex, 1.0f, this, &m_origin, loop ? 1u : 0u, pitch);
}

void zadCorvathObject::PlaySoundByName(const zadStr& name, bool loop, float pitch)
{
    zadGame::cSFX->PlaySoundByName(name, 1.0f, this, &m_origin, loop ? 1u : 0u, pitch);
}

void zadCorvathObject::StopSound(int32 shaderIndex)
{
    zadGame::cSFX->StopSound(this, shaderIndex);
}

void zadCorvathObject::StopLoopingSounds()
{
    zadGame::cSFX->StopLoopingSounds(this);
}

// ---- save games -----------------------------------------------------------------------------------------------

void zadCorvathObject::Save(zadArchive& archive)
{
    // Nothing in the data names the fields: their order and types are the format. Any change here
    // needs the same change in Load.
    zadActor::Save(archive);
    archive << m_radius << m_bounds << m_orientation << m_group << m_move << m_thrust << m_shield << m_hull
            << m_autoLevelRoll << m_autoLevelFactor << m_velocity << m_pendingRotation << m_auxVector << m_rotation
            << m_invRotation << m_drawRotation << int32(m_bAlive ? 1 : 0) << m_objectFlags << m_nodeMask;
    // The loop sound goes into an archive of its own, attached as one block, which Load takes out
    // whole and checks for failure separately.
    zadArchive sound;
    sound.Create();
    sound << m_loopSound.m_channel << m_loopSound.m_shaderName << m_loopSound.m_shaderIndex << m_loopSound.m_volume
          << m_loopSound.m_soundPitch << int32(m_loopSound.m_bPlaying ? 1 : 0) << m_loopSound.m_flags
          << m_loopSound.m_playFlags;
    archive << sound;
    // All kMaxGroupLinks slots are written, free ones as -1, so changing that constant changes the
    // save format.
    for (int32 number : m_groupNumbers) {
        archive << number;
    }
    Archive_WritePathNode(archive, m_pNearestNode);
    Archive_WritePathNode(archive, m_pPrevNode);
}

void zadCorvathObject::Load(zadArchive& archive)
{
    zadActor::Load(archive);
    int32 alive = 0;
    int32 group = 0;
    const char* name = GetClassName();
    // These fields are read straight into the object, so a load refused later leaves them changed.
    // The group, the sound and the slot numbers wait in locals until the checks have passed.
    archive.ReadFinite(m_radius, "zadCorvathObject::Load: the %s's radius", name)
        .ReadFinite(m_bounds, "zadCorvathObject::Load: the %s's bounds", name)
        .ReadFinite(m_orientation, "zadCorvathObject::Load: the %s's orientation", name);
    archive >> group;
    archive.ReadFinite(m_move, "zadCorvathObject::Load: the %s's move", name)
        .ReadFinite(m_thrust, "zadCorvathObject::Load: the %s's thrust", name)
        .ReadFinite(m_shield, "zadCorvathObject::Load: the %s's shield", name)
        .ReadFinite(m_hull, "zadCorvathObject::Load: the %s's hull", name)
        .ReadFinite(m_autoLevelRoll, "zadCorvathObject::Load: the %s's auto-level roll", name)
        .ReadFinite(m_autoLevelFactor, "zadCorvathObject::Load: the %s's auto-level factor", name)
        .ReadFinite(m_velocity, "zadCorvathObject::Load: the %s's velocity", name)
        .ReadFinite(m_pendingRotation, "zadCorvathObject::Load: the %s's pending rotation", name)
        .ReadFinite(m_auxVector, "zadCorvathObject::Load: the %s's auxiliary vector", name)
        .ReadFinite(m_rotation, "zadCorvathObject::Load: the %s's rotation", name)
        .ReadFinite(m_invRotation, "zadCorvathObject::Load: the %s's inverse rotation", name)
        .ReadFinite(m_drawRotation, "zadCorvathObject::Load: the %s's drawn rotation", name);
    archive >> alive >> m_objectFlags >> m_nodeMask;
    zadArchive sound;
    archive.ReadAttached(sound);
    zadCorvathObjectSound record;
    int32 playing = 0;
    sound >> record.m_channel >> record.m_shaderName >> record.m_shaderIndex;
    sound.ReadFinite(record.m_volume, "zadCorvathObject::Load: the %s's loop sound volume", name)
        .ReadFinite(record.m_soundPitch, "zadCorvathObject::Load: the %s's loop sound pitch", name);
    sound >> playing >> record.m_flags >> record.m_playFlags;
    int32 numbers[kMaxGroupLinks];
    for (int32& number : numbers) {
        // Gives the slot a defined value, that of a free one, before the read.
        number = -1;
        archive >> number;
    }
    if (archive.HasFailed() || sound.HasFailed()) {
        archive.Refuse("zadCorvathObject::Load: object %u: the save is damaged\n", m_objectID);
        return;
    }
    // Group numbers index the level's arrays: a number the level does not have refuses the load.
    const zadCorvathLevel* level = zadCorvathGame::GetLevel().Get();
    // Without a level the count is zero, so any group number is refused.
    const uint64 groups = level != nullptr ? level->m_groups.Length() : 0;
    bool groupsValid = group >= 0 && uint64(group) < groups;
    for (int32 number : numbers) {
        // With 40 groups, 0 to 39 and the free mark -1 pass, while 40 and -2 refuse the load. The
        // object's own group may not be -1.
        groupsValid = groupsValid && number >= -1 && (number == -1 || uint64(number) < groups);
    }
    if (!groupsValid) {
        archive.Refuse("zadCorvathObject::Load: object %u names group %d, which the level does not have\n", m_objectID,
                       group);
        return;
    }
    // The level may fill in these pointers later; the destructor drops a reference that is still
    // waiting.
    Archive_ReadPathNode(archive, m_pNearestNode);
    Archive_ReadPathNode(archive, m_pPrevNode);
    if (archive.HasFailed()) {
        return;
    }
    m_group = group;
    m_bAlive = alive == 1;
    // The fields are copied one by one so that m_pOwner, which record does not have, stays set. If
    // the saved channel is not playing, the next Update starts the loop again.
    m_loopSound.m_channel = record.m_channel;
    m_loopSound.m_shaderName = record.m_shaderName;
    m_loopSound.m_shaderIndex = record.m_shaderIndex;
    m_loopSound.m_volume = record.m_volume;
    m_loopSound.m_soundPitch = record.m_soundPitch;
    m_loopSound.m_bPlaying = playing == 1;
    m_loopSound.m_flags = record.m_flags;
    m_loopSound.m_playFlags = record.m_playFlags;
    for (int32 i = 0; i < kMaxGroupLinks; ++i) {
        // Only the numbers are set here; InitTransientData makes the links.
        m_groupNumbers[i] = numbers[i];
    }
}
