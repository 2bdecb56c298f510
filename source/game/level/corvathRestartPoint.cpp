// Restart points: the STP reader, the players' trackers and the saved forms.
#include "game/level/corvathRestartPoint.h"

#include "core/archive.h"
#include "game/corvathGame.h"
#include "game/game.h"
#include "game/hudWidgets/corvathHudWidgetTopMsg.h"
#include "game/level/corvathLevel.h"
#include "game/player/player.h"
#include "game/sfx/corvathSFX.h"
#include "platform/platformApp.h"

#include <cmath>

namespace {
// May be null: the functions here that use the level test for that before touching it.
zadCorvathLevel* Level()
{
    return zadCorvathGame::GetLevel().Get();
}

bool SinglePlayer()
{
    // Game mode 0 is single player. In other modes Reset, CheckActivation and MoveShipToCurrent
    // return without doing anything.
    return GameInstance().m_gameMode == 0;
}

// Turns an index into a point. The result is null without a level, for a negative index such as
// the tracker's -1, and for an index at or past the list's end. It points into the level's own
// array, so it must not be kept across a clear or reload of the points.
const zadCorvathRestartPoint* PointAt(int32 index)
{
    const zadCorvathLevel* level = Level();
    // The sign is tested before the cast, because -1 as uint64 would be a huge number.
    if (level == nullptr || index < 0 || uint64(index) >= level->m_restartPoints.Length()) {
        return nullptr;
    }
    return &level->m_restartPoints[uint64(index)];
}
} // namespace

// ---- the STP file ------------------------------------------------------------------------------------------

namespace {
// A saved orientation (a file's is made from its level numbers, always finite).
bool RestartPointHasOrientation(const zadCorvathRestartPoint& p)
{
    const zadQuat& q = p.m_orientation;
    return std::isfinite(q.x) && std::isfinite(q.y) && std::isfinite(q.z) && std::isfinite(q.w);
}
} // namespace

bool zadCorvathLevel::LoadRestartPoints(const char* path)
{
    ClearRestartPoints();
    zadLevelFile file;
    if (!file.Read(path)) {
        // A file that can't be read counts as success: the level then simply has no restart
        // points.
        return true;
    }
    return LoadRestartPointsFromMemory(file.m_pData, file.m_size, path);
}

void zadCorvathLevel::ClearRestartPoints()
{
    // The groups hold plain pointers into m_restartPoints, so they are emptied before the points
    // they refer to go away.
    for (uint64 g = 0; g < m_groups.Length(); ++g) {
        m_groups[g].m_restartPoints.Clear();
    }
    m_restartPoints.Clear();
}

// Builds the new list in a local array and swaps it in only after the last record has been read.
// As the old points are cleared first, a wrong header or a damaged file returns false and leaves
// the level with no points.
bool zadCorvathLevel::LoadRestartPointsFromMemory(const uint8* data, uint64 size, const char* path)
{
    ClearRestartPoints();
    if (!zadLevelFile::HasHeader(data, size, 1)) {
        zadPlatform::cApp->Warning("zadCorvathLevel::LoadRestartPoints - Incompatible STP file %s\n", path);
        return false;
    }
    zadFixedArray<zadCorvathRestartPoint> points;
    try {
        // Both the data and the size skip the 8 header bytes. The size is unsigned and would wrap
        // below 8, so the header check has to come first.
        zadLevelReader in(data + 8, size - 8);
        // A record takes 40 bytes: three vectors of 12, the group in 2 and 2 skipped.
        const uint32 count = in.Count(in.U16(), 40, "restart point");
        points.Init(count);
        uint32 kept = 0;
        for (uint32 i = 0; i < count; ++i) {
            // The slot is chosen by kept, not by i, so the record after a refused one overwrites
            // its slot. With five records and record 2 refused, record 3 lands in slot 2 with
            // index 2, and kept ends at 4.
            zadCorvathRestartPoint& p = points[kept];
            const zadVec3 position = in.Vec3();
            const zadVec3 forward = in.Vec3();
            const zadVec3 up = in.Vec3();
            // Takes the numbers as they stand in the file, before conversion to world axes; the
            // check further down judges these.
            const zadLevelValues values = zadLevelValues() << position << forward << up;
            p.m_position = Level_ToWorldPoint(position);
            p.m_forward = Level_ToWorldPoint(forward);
            p.m_up = Level_ToWorldPoint(up);
            p.m_orientation = p.m_forward.ToQuatWithUp(p.m_up);
            p.m_group = in.U16();
            in.Skip(2);
            p.m_index = int32(kept);
            // An unknown group gives up the whole file, while a bad number costs only its own
            // point. This test comes first, so a record with both faults still ends the load.
            if (uint32(p.m_group) >= GroupCount()) {
                zadLevelReader::Fail("restart point %u lies in group %i, which the level does not have", i, p.m_group);
            }
            // Only the tracker and saves name points, by their place in the list: a refused point
            // is left out and those after it move up.
            if (values.HasNonValue()) {
                zadPlatform::cApp->Warning("zadCorvathLevel::LoadRestartPoints: STP file %s: restart point %u holds "
                                           "%s; the point is refused\n",
                                           path, i, Level_NonValueText(values.NonValue()).c_str());
                continue;
            }
            ++kept;
        }
        // Shrinks the array to the points kept, so that its length covers no leftover slots at the
        // end.
        if (kept != count) {
            zadFixedArray<zadCorvathRestartPoint> fewer(kept);
            for (uint32 i = 0; i < kept; ++i) {
                fewer[i] = points[i];
            }
            points.Swap(fewer);
        }
    } catch (const zadLevelFormatError& error) {
        zadPlatform::cApp->Warning("zadCorvathLevel::LoadRestartPoints: damaged STP file %s: %s\n", path,
                                   error.m_message.c_str());
        return false;
    }
    m_restartPoints.Swap(points);
    // Must follow the swap, since linking walks m_restartPoints, which is still empty before it.
    LinkRestartPoints();
    return true;
}

// Rebuilds each group's pointer list from the level's array, in array order. Every point's group
// must already be known to exist, because it is used as an index here without a test.
void zadCorvathLevel::LinkRestartPoints()
{
    for (uint64 g = 0; g < m_groups.Length(); ++g) {
        m_groups[g].m_restartPoints.Clear();
    }
    for (uint64 i = 0; i < m_restartPoints.Length(); ++i) {
        m_groups[uint64(m_restartPoints[i].m_group)].m_restartPoints.Push(&m_restartPoints[i]);
    }
}

// ---- the tracker -------------------------------------------------------------------------------------------

const zadCorvathRestartPoint* zadCorvathRestartPointTracker::GetCurrent() const
{
    return PointAt(m_current);
}

const zadCorvathRestartPoint* zadCorvathRestartPointTracker::GetPrevious() const
{
    return PointAt(m_previous);
}

void zadCorvathRestartPointTracker::Reset()
{
    const zadCorvathLevel* level = Level();
    if (!SinglePlayer() || level == nullptr || level->m_restartPoints.Length() == 0) {
        return;
    }
    // The old current index becomes the previous one before point 0 takes over. A level without
    // points never gets here, so index 0 always names a point.
    m_previous = m_current;
    m_current = 0;
}

// Takes over the indices a save left pending, now checked against the level's points. With five
// points a pending 7 becomes -1, meaning no point. Each pending value is then set back to -1, so
// it is applied once.
void zadCorvathRestartPointTracker::ResolvePending()
{
    if (m_pendingCurrent != -1) {
        m_current = PointAt(m_pendingCurrent) != nullptr ? m_pendingCurrent : -1;
        m_pendingCurrent = -1;
    }
    if (m_pendingPrevious != -1) {
        m_previous = PointAt(m_pendingPrevious) != nullptr ? m_pendingPrevious : -1;
        m_pendingPrevious = -1;
    }
}

// Makes a point of the given group current when the position is within reach of it. While the
// current point lies in that group nothing changes, so a player must reach a point in another
// group to move on.
void zadCorvathRestartPointTracker::CheckActivation(zadPlayer& player, const zadVec3& position, int32 group)
{
    zadCorvathLevel* level = Level();
    if (!SinglePlayer() || level == nullptr || group < 0 || uint32(group) >= level->GroupCount()) {
        return;
    }
    ResolvePending();
    const zadArray<const zadCorvathRestartPoint*>& points = level->m_groups[uint64(group)].m_restartPoints;
    for (uint32 i = 0; i < points.Length(); ++i) {
        const zadCorvathRestartPoint* point = points[i];
        // Fetched anew on each pass: once a point is activated, the rest of this group's points
        // are skipped, so one call activates at most one.
        const zadCorvathRestartPoint* current = GetCurrent();
        if (point == current || (current != nullptr && point->m_group == current->m_group)) {
            continue;
        }
        // The reach is a cube and not a sphere: each axis is compared on its own, and a distance
        // of exactly kReach still counts.
        if (std::fabs(point->m_position.x - position.x) > kReach ||
            std::fabs(point->m_position.y - position.y) > kReach ||
            std::fabs(point->m_position.z - position.z) > kReach) {
            continue;
        }
        const zadVec3 origin(0.0f, 0.0f, 0.0f);
        zadGame::cSFX->PlaySound(kActivationSound, 1.0f, nullptr, &origin, 0, -1.0f);
        // Only the message depends on the player's state; the sound and the change of point happen
        // in any state.
        if (player.m_state == PLAYERSTATE_ACTIVE) {
            static const uint8 kGreen[4] = {0, 255, 0, 255};
            player.ShowTopMessage("$RESTART_ACTIVATED", kGreen, kMessageTics);
        }
        m_previous = m_current;
        m_current = point->m_index;
    }
}

void zadCorvathRestartPointTracker::MoveShipToCurrent(zadPlayer& player)
{
    if (!SinglePlayer()) {
        return;
    }
    // A restored index has to be applied before GetCurrent, or the ship would go to the point held
    // before the restore.
    ResolvePending();
    const zadCorvathRestartPoint* current = GetCurrent();
    zadPuppet* ship = player.m_pActor.Get();
    if (current == nullptr || ship == nullptr) {
        return;
    }
    ship->m_origin = current->m_position;
    ship->SetOrientation(current->m_orientation);
    ship->m_group = current->m_group;
    // Comes last, after the ship has its new position and group.
    ship->LinkToGroups();
}

// ---- saved forms -------------------------------------------------------------------------------------------

void Archive_WriteRestartPoint(zadArchive& archive, const zadCorvathRestartPoint& point)
{
    zadArchive nested;
    nested.Create();
    // Archive_ReadRestartPoint reads these fields in the same order, so a change here needs the
    // same change there.
    nested << point.m_position << point.m_forward << point.m_up << point.m_orientation << point.m_group << point.m_index
           << point.m_spare16 << point.m_spareA << point.m_spareB;
    archive << nested;
}

// Reads into a local point and copies it out only after every check, so a refused block leaves the
// caller's point as it was.
bool Archive_ReadRestartPoint(zadArchive& archive, zadCorvathRestartPoint& point)
{
    zadArchive nested;
    archive.ReadAttached(nested);
    zadCorvathRestartPoint read;
    nested >> read.m_position >> read.m_forward >> read.m_up >> read.m_orientation >> read.m_group >> read.m_index >>
        read.m_spare16 >> read.m_spareA >> read.m_spareB;
    if (archive.HasFailed() || nested.HasFailed()) {
        archive.Refuse("Archive_ReadRestartPoint: the restart-point block is damaged\n");
        return false;
    }
    const zadCorvathLevel* level = Level();
    if (level == nullptr || read.m_group < 0 || uint32(read.m_group) >= level->GroupCount()) {
        archive.Refuse("Archive_ReadRestartPoint: group %i is not in the level\n", read.m_group);
        return false;
    }
    // What the file reader refuses, the save may not bring in.
    const zadLevelValues values = zadLevelValues() << read.m_position << read.m_forward << read.m_up;
    // The orientation is saved as its own value and not rebuilt from forward and up, so it needs
    // its own check.
    if (values.HasNonValue() || !RestartPointHasOrientation(read)) {
        archive.Refuse("Archive_ReadRestartPoint: the point holds a number that is not a level number\n");
        return false;
    }
    point = read;
    return true;
}

void Archive_WriteRestartPointTracker(zadArchive& archive, const zadCorvathRestartPointTracker& tracker)
{
    zadArchive nested;
    nested.Create();
    // An index that names no point of the level is written as -1.
    nested << int32(tracker.GetCurrent() != nullptr ? tracker.m_current : -1)
           << int32(tracker.GetPrevious() != nullptr ? tracker.m_previous : -1);
    archive << nested;
}

void Archive_ReadRestartPointTracker(zadArchive& archive, zadCorvathRestartPointTracker& tracker)
{
    zadArchive nested;
    archive.ReadAttached(nested);
    int32 current = -1, previous = -1;
    nested >> current >> previous;
    if (archive.HasFailed() || nested.HasFailed()) {
        archive.Refuse("Archive_ReadRestartPointTracker: the tracker block is damaged\n");
        return;
    }
    // The indices are only parked here, unchecked; ResolvePending tests them against the level's
    // points when the tracker is next used. A damaged block returns earlier and leaves the tracker
    // unchanged.
    tracker.m_pendingCurrent = current;
    tracker.m_pendingPrevious = previous;
}
