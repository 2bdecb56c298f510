// External forces: the GF reader, ApplyExternalForces and the saved form.
#include "game/level/corvathExternalForce.h"

#include "core/archive.h"
#include "game/corvathGame.h"
#include "game/game.h"
#include "game/level/corvathLevel.h"
#include "math/scalarMath.h"
#include "platform/platformApp.h"

#include <cmath>

namespace {
// The faces belong to the box. A box whose least corner lies above its greatest contains no point,
// which is what ExternalForceMakeInert relies on; a NaN coordinate fails the comparisons too.
bool InBounds(const zadVec3& min, const zadVec3& max, const zadVec3& p)
{
    return p.x >= min.x && p.x <= max.x && p.y >= min.y && p.y <= max.y && p.z >= min.z && p.z <= max.z;
}
} // namespace

zadCorvathExternalForce::zadCorvathExternalForce()
{
    // The group lists hold links, not forces. ApplyExternalForces gets back to the force through
    // the link's owner and skips a link that has none.
    m_groupLink.SetOwner(this);
}

bool zadCorvathExternalForce::Acts(const zadVec3& start, const zadVec3& end) const
{
    // Shape 0 is the box, and it acts when either end of the move lies in it. A move that crosses
    // the box with both ends outside does not count. Any other shape is decided by the planes.
    if (m_shape == 0) {
        return InBounds(m_boundsMin, m_boundsMax, start) || InBounds(m_boundsMin, m_boundsMax, end);
    }
    // TestMove wants these flags, but only its answer is used here.
    bool flags[3] = {false, false, false};
    return m_planes.TestMove(flags, start, end);
}

float zadCorvathExternalForce::StrengthAt(const zadVec3& point) const
{
    // Written as a negated comparison so that a NaN also takes this way out.
    if (!(m_fInvRange > 0.0f)) {
        return m_fEdgeStrength; // a range of 0 or less
    }
    const zadVec3 d = m_position - point;
    const float distance = zadMath::Sqrt(d.Dot(d));
    // The strength falls in a straight line from the centre value to the edge value and stays
    // there beyond the range. With edge 2, centre 10 and range 50, the inverse range is 0.02: at
    // distance 25 f is 0.5 and the strength 6, and from 50 outwards it is 2.
    float f = 1.0f - distance * m_fInvRange;
    f = f > 0.0f ? f : 0.0f;
    return m_fEdgeStrength + (m_fCentreStrength - m_fEdgeStrength) * f;
}

// ---- the GF file --------------------------------------------------------------------------------------------

namespace {
// A refused force keeps its place (triggers name forces by index) but acts nowhere and with no
// strength, even switched on: its bounds are empty (the least corner above the greatest).
void ExternalForceMakeInert(zadCorvathExternalForce& f)
{
    f.m_disabled = 1;
    f.m_position = zadVec3(0.0f, 0.0f, 0.0f);
    f.m_direction = f.m_position;
    f.m_third = f.m_position;
    f.m_fEdgeStrength = 0.0f;
    f.m_fCentreStrength = 0.0f;
    f.m_fExtraA = 0.0f;
    f.m_fExtraB = 0.0f;
    f.m_fInvRange = 0.0f;
    // Shape 0 sends Acts to the box test, which the reversed bounds below then fail for every
    // point. Group, kind and index are left as read, because LinkExternalForces still puts the
    // force into its group's list.
    f.m_shape = 0;
    f.m_planes.m_planes.Init(0);
    f.m_boxCentre = f.m_position;
    f.m_boxExtents = f.m_position;
    f.m_boundsMin = zadVec3(1.0f, 1.0f, 1.0f);
    f.m_boundsMax = zadVec3(-1.0f, -1.0f, -1.0f);
}
} // namespace

bool zadCorvathLevel::LoadExternalForce(const char* path)
{
    // The old forces go first, so a level without a GF file ends up with none; that case counts as
    // success.
    ClearExternalForces();
    zadLevelFile file;
    if (!file.Read(path)) {
        return true;
    }
    return LoadExternalForceFromMemory(file.m_pData, file.m_size, path);
}

void zadCorvathLevel::ClearExternalForces()
{
    m_externalForces.Clear();
}

bool zadCorvathLevel::LoadExternalForceFromMemory(const uint8* data, uint64 size, const char* path)
{
    ClearExternalForces();
    if (!zadLevelFile::HasHeader(data, size, 2)) {
        zadPlatform::cApp->Warning("zadCorvathLevel::LoadExternalForce - Incompatible GF file %s\n", path);
        return false;
    }
    zadFixedArray<zadCorvathExternalForce> forces;
    try {
        // As with the cameras, the subtraction needs the header check before it. The forces are
        // gathered in a local array, so damaged data leaves the level's own list empty.
        zadLevelReader in(data + 8, size - 8);
        // The smallest force: a box, 88 bytes.
        const uint32 count = in.Count(in.U32(), 88, "external force");
        // The 88 bytes are three 16-bit numbers (6), three vectors (36), five floats (20), the
        // shape (2) and the two box vectors (24). A force of another shape has its planes after
        // these.
        forces.Init(count);
        for (uint32 i = 0; i < count; ++i) {
            zadCorvathExternalForce& f = forces[i];
            f.m_index = int32(i);
            f.m_disabled = in.U16();
            f.m_kind = in.U16();
            f.m_group = in.U16();
            // A wrong kind or group throws and refuses the whole file, while a bad number further
            // down costs only the one force. The group has to be right in any case, since
            // LinkExternalForces uses it as an index unchecked.
            if (f.m_kind < 0 || f.m_kind > 2) {
                zadLevelReader::Fail("force %u is of kind %i (0-2)", i, f.m_kind);
            }
            if (uint32(f.m_group) >= GroupCount()) {
                zadLevelReader::Fail("force %u lies in group %i, which the level does not have", i, f.m_group);
            }
            zadLevelValues values;
            const zadVec3 position = in.Vec3();
            const zadVec3 direction = in.Vec3();
            const zadVec3 third = in.Vec3();
            // The numbers are gathered as they stand in the file, before the turn into world axes,
            // and judged together at the end of the record.
            values << position << direction << third;
            f.m_position = Level_ToWorldPoint(position);
            f.m_direction = Level_ToWorldPoint(direction);
            f.m_third = Level_ToWorldPoint(third);
            f.m_fEdgeStrength = in.F32();
            f.m_fCentreStrength = in.F32();
            f.m_fExtraA = in.F32();
            f.m_fExtraB = in.F32();
            const float range = in.F32();
            // A range of 0 or less gives the edge strength everywhere.
            f.m_fInvRange = range > 0.0f ? 1.0f / range : 0.0f;
            // The inverse range too: a range near 0 would make it overflow.
            values << f.m_fEdgeStrength << f.m_fCentreStrength << f.m_fExtraA << f.m_fExtraB << range << f.m_fInvRange;
            f.m_shape = in.U16();
            const zadVec3 boxCentre = in.Vec3();
            const zadVec3 boxExtents = in.Vec3();
            values << boxCentre << boxExtents;
            f.m_boxCentre = Level_ToWorldPoint(boxCentre);
            f.m_boxExtents = Level_ToWorldPoint(boxExtents);
            // Acts tests these bounds, not centre and extents. A centre of 10 and an extent of 4
            // along one axis give 6 to 14.
            f.m_boundsMin = f.m_boxCentre - f.m_boxExtents;
            f.m_boundsMax = f.m_boxCentre + f.m_boxExtents;
            // The planes are in the file only for a shape other than 0. They must be read exactly
            // then, or the next force would start at the wrong byte.
            if (f.m_shape != 0) {
                Level_ReadPlanes(in, f.m_planes, "external force plane", values);
            }
            // The check waits until the whole record has been read, so the reader stands at the
            // next force and the rest of the file can still be used.
            if (values.HasNonValue()) {
                zadPlatform::cApp->Warning("zadCorvathLevel::LoadExternalForce: GF file %s: external force %u holds "
                                           "%s; the force is refused\n",
                                           path, i, Level_NonValueText(values.NonValue()).c_str());
                ExternalForceMakeInert(f);
            }
        }
    } catch (const zadLevelFormatError& error) {
        zadPlatform::cApp->Warning("zadCorvathLevel::LoadExternalForce: damaged GF file %s: %s\n", path,
                                   error.m_message.c_str());
        return false;
    }
    m_externalForces.Swap(forces);
    // Linking comes after the swap because the lists refer to links inside the elements of
    // m_externalForces.
    LinkExternalForces();
    return true;
}

void zadCorvathLevel::LinkExternalForces()
{
    // Each force joins the list of its own group, so a move looks only at the forces of the group
    // it is given.
    for (uint64 i = 0; i < m_externalForces.Length(); ++i) {
        m_externalForces[i].m_groupLink.AddAfter(m_groups[uint64(m_externalForces[i].m_group)].m_externalForces);
    }
}

// ---- use ------------------------------------------------------------------------------------------------------

bool zadCorvathLevel::ApplyExternalForces(const zadVec3& start, const zadVec3& end, int32 group, zadVec3& push,
                                          float& damage)
{
    // The sign is tested before the cast. For a group the level does not have, push and damage
    // stay as they were.
    if (group < 0 || uint32(group) >= GroupCount()) {
        return false;
    }
    bool result = false;
    const zadLinkList<zadCorvathExternalForce>& head = m_groups[uint64(group)].m_externalForces;
    // The list is a ring with the group's head in it: the walk ends on returning to the head, and
    // for an empty group it ends at once.
    for (const zadLinkList<zadCorvathExternalForce>* n = head.Next(); n != &head; n = n->Next()) {
        const zadCorvathExternalForce* f = n->Owner();
        if (f == nullptr || f->m_disabled != 0 || !f->Acts(start, end)) {
            continue;
        }
        // The strength is taken at the end of the move, even when only its start lies inside the
        // force.
        const float strength = f->StrengthAt(end);
        switch (f->m_kind) {
        case zadCorvathExternalForce::kKindPush:
            // Pushes and damage add up over all acting forces, on top of what the caller passed
            // in, so the caller must set both beforehand. The length of m_direction counts as
            // well, since it is not normalised here.
            push = push + f->m_direction * (strength * zadCorvathExternalForce::kPushScale);
            break;
        case zadCorvathExternalForce::kKindDamage:
            damage += strength;
            break;
        case zadCorvathExternalForce::kKindShake: {
            zadGameInstance& game = GameInstance();
            // The shake goes to the ship of the first local client, whatever object made the move.
            // The remainder keeps the id within the player array.
            zadPuppet* ship = game.m_players[game.m_clientPlayerID[0] % MAX_PLAYERS].m_pActor.Get();
            if (ship != nullptr) {
                // Strength and time are set, not added, so of several acting shakes the last in
                // the list decides.
                ship->m_fShakeStrength = strength;
                ship->m_fShakeTime = zadCorvathExternalForce::kShakeTics;
            }
            break;
        }
        default:
            continue; // refused at load
        }
        // Reached by the three known kinds alone, as the default case continues with the next
        // force. A shake counts as acting even if the client has no ship.
        result = true;
    }
    return result;
}

void zadCorvathLevel::SetExternalForceDisabled(uint64 index, bool disabled)
{
    // An index outside the array is ignored. The force stays in its group's list either way;
    // ApplyExternalForces looks at the flag on each call.
    if (index < m_externalForces.Length()) {
        m_externalForces[index].m_disabled = disabled ? 1 : 0;
    }
}

// ---- saved form ------------------------------------------------------------------------------------------

void Archive_WriteExternalForce(zadArchive& archive, const zadCorvathExternalForce& f)
{
    // The force is written as one nested archive. The order of the fields is the format:
    // Archive_ReadExternalForce must take them in the same order, with the centre strength before
    // the edge strength.
    zadArchive nested;
    nested.Create();
    nested << f.m_disabled << f.m_group << f.m_kind << f.m_shape << f.m_position << f.m_direction << f.m_third;
    // The bounds are saved as such and not worked out again from the box. An inert force has a
    // zero box but bounds from 1 to -1; derived bounds would shrink to the origin and contain that
    // point.
    const float bounds[6] = {f.m_boundsMin.x, f.m_boundsMin.y, f.m_boundsMin.z,
                             f.m_boundsMax.x, f.m_boundsMax.y, f.m_boundsMax.z};
    nested.AddBlock(bounds, int32(sizeof(bounds)));
    Archive_WritePlanes(nested, f.m_planes);
    nested << f.m_fCentreStrength << f.m_fEdgeStrength << f.m_fExtraA << f.m_fExtraB << f.m_fInvRange << f.m_boxCentre
           << f.m_boxExtents << f.m_index;
    archive << nested;
}

bool Archive_ReadExternalForce(zadArchive& archive, zadCorvathExternalForce& f, uint32 groupCount)
{
    zadArchive nested;
    archive.ReadAttached(nested);
    // Everything is read into a local force and checked there, so on a refusal f keeps its old
    // values.
    zadCorvathExternalForce read;
    nested >> read.m_disabled >> read.m_group >> read.m_kind >> read.m_shape >> read.m_position >> read.m_direction >>
        read.m_third;
    int32 size = 0;
    const float* bounds = static_cast<const float*>(nested.NextBlock(&size));
    zadFixedArray<zadPlane> planeArray;
    const bool planesRead = Archive_ReadPlanes(nested, planeArray);
    nested >> read.m_fCentreStrength >> read.m_fEdgeStrength >> read.m_fExtraA >> read.m_fExtraB >> read.m_fInvRange >>
        read.m_boxCentre >> read.m_boxExtents >> read.m_index;
    // No field is used before this test. The bounds block must hold six floats, 24 bytes, before
    // bounds[0] to bounds[5] may be read.
    if (archive.HasFailed() || nested.HasFailed() || !planesRead || bounds == nullptr || size < 24) {
        archive.Refuse("Archive_ReadExternalForce: the force block is damaged\n");
        return false;
    }
    if (read.m_kind < 0 || read.m_kind > 2) {
        archive.Refuse("Archive_ReadExternalForce: kind %i is not a force kind\n", read.m_kind);
        return false;
    }
    // The saved group is held against the groups of the level in use, because it serves as an
    // index into them.
    if (read.m_group < 0 || uint32(read.m_group) >= groupCount) {
        archive.Refuse("Archive_ReadExternalForce: group %i is not in the level\n", read.m_group);
        return false;
    }
    // What the file reader refuses, the save may not bring in.
    const zadVec3 boundsMin(bounds[0], bounds[1], bounds[2]);
    const zadVec3 boundsMax(bounds[3], bounds[4], bounds[5]);
    // The inverse range is left out of this list on purpose: a finite one is tested on its own
    // below, while an infinite one or a NaN is let through and replaced when the fields are
    // copied.
    zadLevelValues values = zadLevelValues() << read.m_position << read.m_direction << read.m_third
                                             << read.m_fCentreStrength << read.m_fEdgeStrength << read.m_fExtraA
                                             << read.m_fExtraB << read.m_boxCentre << read.m_boxExtents;
    for (uint64 i = 0; i < planeArray.Length(); ++i) {
        values << planeArray[i];
    }
    if (values.HasNonValue() || !Level_IsFinite(boundsMin) || !Level_IsFinite(boundsMax) ||
        (std::isfinite(read.m_fInvRange) && !Level_IsValue(read.m_fInvRange))) {
        archive.Refuse("Archive_ReadExternalForce: the force holds a number that is not a level number\n");
        return false;
    }
    // The fields are copied one by one so that the group link of f is left alone. A different
    // m_group therefore does not move the force into another list by itself.
    f.m_disabled = read.m_disabled;
    f.m_group = read.m_group;
    f.m_kind = read.m_kind;
    f.m_shape = read.m_shape;
    f.m_position = read.m_position;
    f.m_direction = read.m_direction;
    f.m_third = read.m_third;
    f.m_boundsMin = boundsMin;
    f.m_boundsMax = boundsMax;
    // With no saved planes, f keeps those it already has.
    if (planeArray.Length() > 0) {
        f.m_planes.m_planes = planeArray;
    }
    f.m_fCentreStrength = read.m_fCentreStrength;
    f.m_fEdgeStrength = read.m_fEdgeStrength;
    f.m_fExtraA = read.m_fExtraA;
    f.m_fExtraB = read.m_fExtraB;
    // A saved value that is infinite, NaN or not above 0 becomes 0, for which StrengthAt answers
    // the edge strength at any distance.
    f.m_fInvRange = std::isfinite(read.m_fInvRange) && read.m_fInvRange > 0.0f ? read.m_fInvRange : 0.0f;
    f.m_boxCentre = read.m_boxCentre;
    f.m_boxExtents = read.m_boxExtents;
    f.m_index = read.m_index;
    return true;
}
