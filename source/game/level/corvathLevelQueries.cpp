// The questions the game puts to the loaded level about its groups, and the small operations by
// index that trigger events use. Group numbers and indices outside the level give false, 0 or
// nothing.
#include "game/bgObject/bgObject.h"
#include "game/game.h"
#include "game/level/corvathLevel.h"
#include "game/player/player.h"

#include <cmath>

namespace {
// Added to each half extent, so a point just outside a group's box still counts as within it: a
// half extent of 100 accepts offsets up to 125. Both PointInGroupOwnBounds and the m_reach values
// set in BuildRoomRecords use it, so the two must keep agreeing.
constexpr float kBoundsMargin = 25.0f;

// The interior of a room record (see zadCorvathRoomRecord): the room's bounds cut back by each
// portal plane until the plane is at least a unit away from all of the box, worked out in double.
// A plane along an axis cuts its side of the box; the others shrink the box about its centre.
// The unit is widened by far more than the rounding of a float distance at the box's
// coordinates, so that the float test of every point of the box answers "in front" as well.
void LevelRoomInterior(zadCorvathRoomRecord& record, const zadVec3& centre, const zadVec3& halfExtents,
                       const zadPlane* planes, uint32 count)
{
    // Starts as an empty box, with min above max on each axis, so no point can pass a min/max
    // test. Each early return below leaves the record in this state, and the real corners are
    // stored only at the very end.
    record.m_interiorMin = zadVec3(1.0f, 1.0f, 1.0f);
    record.m_interiorMax = zadVec3(0.0f, 0.0f, 0.0f);
    const double c[3] = {centre.x, centre.y, centre.z};
    const double h[3] = {halfExtents.x, halfExtents.y, halfExtents.z};
    double lo[3], hi[3];
    for (int32 i = 0; i < 3; ++i) {
        if (!std::isfinite(c[i]) || !std::isfinite(h[i]) || !(h[i] >= 0.0)) {
            return;
        }
        lo[i] = c[i] - h[i];
        hi[i] = c[i] + h[i];
    }
    // The sum bounds the size of the terms in n·p + d for any p in the current box, so the slack
    // grows with the coordinates and with the plane's scale. A size of 20000 gives a margin of
    // 1.2. lo and hi are captured by reference, so cuts already made are taken into account.
    const auto margin = [&](const double n[3], double d) {
        double size = std::fabs(d);
        for (int32 i = 0; i < 3; ++i) {
            size += std::fabs(n[i]) * std::fmax(std::fabs(lo[i]), std::fabs(hi[i]));
        }
        return 1.0 + 1e-5 * size;
    };
    // Planes along an axis first.
    for (uint32 p = 0; p < count; ++p) {
        const double n[3] = {planes[p].a, planes[p].b, planes[p].c};
        const double d = planes[p].d;
        // A single unusable plane leaves the whole interior empty rather than being skipped, since
        // an ignored plane would let the box claim points that were not tested against it. A plane
        // with a zero normal is treated the same way below.
        if (!std::isfinite(n[0]) || !std::isfinite(n[1]) || !std::isfinite(n[2]) || !std::isfinite(d)) {
            return;
        }
        const int32 nonZero = (n[0] != 0.0 ? 1 : 0) + (n[1] != 0.0 ? 1 : 0) + (n[2] != 0.0 ? 1 : 0);
        if (nonZero == 0) {
            return;
        }
        // Slanted planes wait for the second pass, because they scale the box about its centre and
        // that centre is final only after all the axis cuts.
        if (nonZero != 1) {
            continue;
        }
        const int32 axis = n[0] != 0.0 ? 0 : (n[1] != 0.0 ? 1 : 2);
        // n x + d >= m: x >= (m - d) / n for n > 0, x <= (m - d) / n for n < 0.
        const double bound = (margin(n, d) - d) / n[axis];
        // With x from 0 to 100, the plane a = 1, d = -10 has size 110 and margin 1.0011, so lo
        // becomes 11.0011. The plane a = -1, d = 50 has margin 1.0015 and brings hi down to
        // 48.9985. fmax and fmin keep the tightest cut when several planes share an axis.
        if (n[axis] > 0.0) {
            lo[axis] = std::fmax(lo[axis], bound);
        } else {
            hi[axis] = std::fmin(hi[axis], bound);
        }
    }
    for (int32 i = 0; i < 3; ++i) {
        // Opposing cuts can cross and leave nothing between them. The negated form also rejects
        // NaN.
        if (!(lo[i] <= hi[i])) {
            return;
        }
    }
    // The other planes: the box scaled about its centre by the largest factor that keeps it in
    // front of each.
    double scale = 1.0;
    double mid[3], half[3];
    for (int32 i = 0; i < 3; ++i) {
        mid[i] = 0.5 * (lo[i] + hi[i]);
        half[i] = 0.5 * (hi[i] - lo[i]);
    }
    for (uint32 p = 0; p < count; ++p) {
        const double n[3] = {planes[p].a, planes[p].b, planes[p].c};
        const double d = planes[p].d;
        // Planes along an axis are already satisfied by the cut box, and shrinking it about its
        // centre keeps it inside those cuts.
        if ((n[0] != 0.0 ? 1 : 0) + (n[1] != 0.0 ? 1 : 0) + (n[2] != 0.0 ? 1 : 0) == 1) {
            continue;
        }
        // The centre's plane value with the margin already taken off. If it is not positive, even
        // a box shrunk to its centre would be too close to the plane, so no scale can help.
        const double atMid = n[0] * mid[0] + n[1] * mid[1] + n[2] * mid[2] + d - margin(n, d);
        if (!(atMid > 0.0)) {
            return;
        }
        // The most the plane value can drop between the centre and a corner. The lowest value over
        // the scaled box is atMid - reach * scale, so the scale may be at most atMid / reach: 6
        // over 12 halves the box. A reach of 0 means the box has no extent along the normal, and
        // skipping it avoids dividing by zero.
        const double reach = std::fabs(n[0]) * half[0] + std::fabs(n[1]) * half[1] + std::fabs(n[2]) * half[2];
        if (reach > 0.0) {
            scale = std::fmin(scale, atMid / reach);
        }
    }
    // Into floats, rounded inwards.
    float outLo[3], outHi[3];
    for (int32 i = 0; i < 3; ++i) {
        const double a = mid[i] - half[i] * scale;
        const double b = mid[i] + half[i] * scale;
        outLo[i] = float(a);
        // Conversion to float rounds to nearest and may land outside the double box. One step back
        // towards the inside keeps the float box within the one that was proved.
        if (double(outLo[i]) < a) {
            outLo[i] = std::nextafter(outLo[i], INFINITY);
        }
        outHi[i] = float(b);
        if (double(outHi[i]) > b) {
            outHi[i] = std::nextafter(outHi[i], -INFINITY);
        }
        // A box thinner than the spacing of floats at its coordinates can turn inside out after
        // the inward rounding, and then stays empty.
        if (!(outLo[i] <= outHi[i])) {
            return;
        }
    }
    record.m_interiorMin = zadVec3(outLo[0], outLo[1], outLo[2]);
    record.m_interiorMax = zadVec3(outHi[0], outHi[1], outHi[2]);
}

} // namespace

// Lays the per-room data out flat: one record per room, and all portal planes in one array where
// each record owns a consecutive run. The result is a copy of the groups and portals, so it must
// be built again if their bounds or planes change.
void zadCorvathLevel::BuildRoomRecords()
{
    const uint64 groups = m_groups.Length();
    const uint64 lists = m_bPortalsLoaded ? m_portals.Length() : 0;
    // Groups and portal lists may differ in number, so the longer one sets the record count. A
    // room beyond the groups still gets its planes, and one beyond the lists gets a plane count of
    // 0.
    const uint64 rooms = groups > lists ? groups : lists;
    // The planes are counted first so that the array is sized once and the fill loop below can
    // neither overrun it nor move it.
    uint64 planes = 0;
    for (uint64 g = 0; g < lists; ++g) {
        planes += m_portals[g].m_portals.Length();
    }
    m_roomRecords.Init(rooms);
    m_portalPlanes.Init(planes);
    // Records from this index on have no group behind them, so their centre and reach are not
    // filled in here.
    m_roomBoundsGroups = groups;
    uint32 next = 0;
    for (uint64 r = 0; r < rooms; ++r) {
        zadCorvathRoomRecord& record = m_roomRecords[r];
        if (r < groups) {
            const zadCorvathGroup& g = m_groups[r];
            record.m_centre = g.m_centre;
            record.m_reach = zadVec3(g.m_halfExtents.x + kBoundsMargin, g.m_halfExtents.y + kBoundsMargin,
                                     g.m_halfExtents.z + kBoundsMargin);
        }
        // The run starts where the previous room's ended. With 3 planes in room 0 and 2 in room 1,
        // the first indices are 0 and 3, and room 2 starts at 5.
        record.m_firstPortalPlane = next;
        if (r < lists) {
            const zadFixedArray<zadCorvathBSPPortal>& portals = m_portals[r].m_portals;
            for (uint64 p = 0; p < portals.Length(); ++p) {
                m_portalPlanes[next++] = portals[p].m_plane;
            }
        }
        record.m_portalPlaneCount = next - record.m_firstPortalPlane;
        if (r < groups) {
            const zadCorvathGroup& g = m_groups[r];
            // With no planes the array may be empty or the first index may be one past its end, so
            // no element is addressed and null is passed with a count of 0. The interior is then
            // the group's own box, without kBoundsMargin.
            LevelRoomInterior(record, g.m_centre, g.m_halfExtents,
                              record.m_portalPlaneCount != 0 ? &m_portalPlanes[record.m_firstPortalPlane] : nullptr,
                              record.m_portalPlaneCount);
        } else {
            // Without a group there are no bounds to cut back, so the interior is marked empty by
            // min above max.
            record.m_interiorMin = zadVec3(1.0f, 1.0f, 1.0f);
            record.m_interiorMax = zadVec3(0.0f, 0.0f, 0.0f);
        }
    }
}

// The box test is inclusive at the widened faces, and a NaN coordinate fails it because every
// comparison with NaN is false.
bool zadCorvathLevel::PointInGroupOwnBounds(const zadVec3& p, uint32 group) const
{
    if (group >= m_groups.Length()) {
        return false;
    }
    const zadCorvathGroup& g = m_groups[group];
    return std::fabs(p.x - g.m_centre.x) <= g.m_halfExtents.x + kBoundsMargin &&
           std::fabs(p.y - g.m_centre.y) <= g.m_halfExtents.y + kBoundsMargin &&
           std::fabs(p.z - g.m_centre.z) <= g.m_halfExtents.z + kBoundsMargin;
}

bool zadCorvathLevel::PointInGroup(const zadVec3& p, uint32 group) const
{
    // The BSP trees decide when they are present, and the bounds are only the fallback. Testing
    // the length first also keeps the modulo from dividing by zero; with 4 trees, group 5 uses
    // tree 1.
    if (m_bBSPLoaded && m_bspTrees.Length() != 0) {
        const zadCorvathBSPTree& tree = m_bspTrees[group % m_bspTrees.Length()];
        return tree.Root() != nullptr && tree.Root()->ContainsPoint(p);
    }
    return PointInGroupBounds(p, group);
}

// The first match in array order wins where groups overlap. The test and the result both use the
// group's m_number, not its position in the array, and a point in no group gives 0.
uint32 zadCorvathLevel::FindGroupOfPoint(const zadVec3& p) const
{
    for (uint64 g = 0; g < m_groups.Length(); ++g) {
        if (PointInGroup(p, uint32(m_groups[g].m_number))) {
            return uint32(m_groups[g].m_number);
        }
    }
    return 0;
}

// The lookup is directional: it reads the set held by fromGroup, so swapping the arguments asks a
// different question.
bool zadCorvathLevel::IsGroupVisible(uint32 fromGroup, uint32 toGroup) const
{
    if (fromGroup >= m_groups.Length() || toGroup >= m_groups.Length()) {
        return false;
    }
    return m_groups[fromGroup].m_visibleGroups.Test(toGroup);
}

bool zadCorvathLevel::IsGroupVisibleToAnyPlayer(uint32 group) const
{
    zadGameInstance& game = GameInstance();
    bool visible = false;
    // Only active players with an actor count, since the view is taken from the group the actor is
    // in. Once one player sees the group, the short circuit skips the remaining lookups.
    for (const zadPlayer& player : game.m_players) {
        if (player.m_state == PLAYERSTATE_ACTIVE && player.m_pActor != nullptr) {
            visible = visible || IsGroupVisible(player.m_pActor->m_group, group);
        }
    }
    return visible;
}

bool zadCorvathLevel::IsGroupVisibleToLocalPlayers(uint32 group) const
{
    zadGameInstance& game = GameInstance();
    bool visible = false;
    for (int32 local = 0; local < MAX_LOCALPLAYERS; ++local) {
        const uint32 id = game.m_clientPlayerID[local];
        // A local slot without a valid player holds an id outside the player array. The unsigned
        // comparison rejects it before it is used as an index.
        if (id >= uint32(MAX_PLAYERS)) {
            continue;
        }
        const zadPlayer& player = game.m_players[id];
        if (player.m_state == PLAYERSTATE_ACTIVE && player.m_pActor != nullptr) {
            visible = visible || IsGroupVisible(player.m_pActor->m_group, group);
        }
    }
    return visible;
}

float zadCorvathLevel::GetGroupSoundDistance(uint32 fromGroup, uint32 toGroup) const
{
    // The column is checked against this row's own length, not the group count, so a row shorter
    // than the group list gives 0 for the groups it lacks.
    if (fromGroup >= m_groups.Length() || toGroup >= m_groups[fromGroup].m_soundDistances.Length()) {
        return 0.0f;
    }
    return m_groups[fromGroup].m_soundDistances[toGroup];
}

// ---- trigger areas ------------------------------------------------------------------------------------------

namespace {
// Pointers to members choose which three mod fields of an area are used, so ships and enemies
// share CheckMoverRole and differ only in the table and list they pass.
struct RoleChains {
    uint16 zadCorvathTriggerArea::*entered;
    uint16 zadCorvathTriggerArea::*inside;
    uint16 zadCorvathTriggerArea::*left;
};

// Calls visit for every area with enabled exactly 1 in the group's list of role; false when the
// group is not in the level.
template <typename Visit>
bool WalkEnabledAreas(zadCorvathLevel& level, int32 role, uint32 group, Visit visit)
{
    if (group >= level.m_groups.Length()) {
        return false;
    }
    zadLinkList<zadCorvathTriggerArea>& head = level.m_groups[group].m_triggerAreas[role];
    // The list is circular with the group's head as sentinel, so the walk ends on coming back to
    // the head, which has no area to visit.
    for (zadLinkList<zadCorvathTriggerArea>* n = head.Next(); n != &head;) {
        // The successor is read before visit runs, so the walk does not depend on the current node
        // staying linked. The node saved as next must still be in the list when visit returns.
        zadLinkList<zadCorvathTriggerArea>* next = n->Next();
        const zadCorvathTriggerArea& area = *n->Owner();
        n = next;
        // The flag is read when the area is reached, so a change made by an earlier visit in the
        // same walk already applies to later areas.
        if (area.m_iEnabled == 1) {
            visit(area);
        }
    }
    return true;
}

// The result says only that the group exists in the level; it is true even if no area was touched.
bool CheckMoverRole(zadCorvathLevel& level, int32 role, const RoleChains& chains, const zadVec3& start,
                    const zadVec3& end, uint32 group)
{
    return WalkEnabledAreas(level, role, group, [&](const zadCorvathTriggerArea& area) {
        bool flags[3] = {false, false, false};
        zadGame::cTriggerService->TestMove(area, flags, start, end);
        // The flag order is entered, left, inside, but the mods run as entered, inside, left. More
        // than one flag may be set by a single move, and each one set runs its own mod.
        if (flags[0]) {
            zadGame::cTriggerService->RunMods(level, area.*chains.entered);
        }
        if (flags[2]) {
            zadGame::cTriggerService->RunMods(level, area.*chains.inside);
        }
        if (flags[1]) {
            zadGame::cTriggerService->RunMods(level, area.*chains.left);
        }
    });
}

// As with RoleChains, this selects the fields for one kind of shot: the mod to run and a weapon
// filter for each of the two weapon kinds.
struct ShotChain {
    uint16 zadCorvathTriggerArea::*mod;
    int16 zadCorvathTriggerArea::*primary;
    int16 zadCorvathTriggerArea::*secondary;
};

bool CheckShotRole(zadCorvathLevel& level, int32 role, const ShotChain& chain, const zadVec3& start, const zadVec3& end,
                   uint32 group, int32 weaponKind, int32 weaponNumber)
{
    return WalkEnabledAreas(level, role, group, [&](const zadCorvathTriggerArea& area) {
        // Kind 0 uses the primary filter, kind 1 the secondary, and other kinds are unfiltered. A
        // filter below 1 accepts every weapon; a filter of 3 lets only weapon number 3 through, so
        // a shot with number 5 skips the area before the move is tested.
        const int32 filter = weaponKind == 0 ? area.*chain.primary : weaponKind == 1 ? area.*chain.secondary : 0;
        if (filter >= 1 && filter != weaponNumber) {
            return;
        }
        bool flags[3] = {false, false, false};
        zadGame::cTriggerService->TestMove(area, flags, start, end);
        // Only flags[0] matters for shots; the inside and left results are ignored. The value
        // 0xFFFF stands for no mod.
        if (flags[0] && area.*chain.mod != 0xFFFF) {
            zadGame::cTriggerService->RunMods(level, area.*chain.mod);
        }
    });
}
} // namespace

bool zadCorvathLevel::CheckShipTriggerAreas(const zadVec3& start, const zadVec3& end, uint32 group)
{
    const RoleChains chains{&zadCorvathTriggerArea::m_shipEnteredMod, &zadCorvathTriggerArea::m_shipInsideMod,
                            &zadCorvathTriggerArea::m_shipLeftMod};
    return CheckMoverRole(*this, zadCorvathTriggerArea::kRoleShip, chains, start, end, group);
}

bool zadCorvathLevel::CheckTriggerAreas(const zadVec3& start, const zadVec3& end, uint32 group)
{
    const RoleChains chains{&zadCorvathTriggerArea::m_enemyEnteredMod, &zadCorvathTriggerArea::m_enemyInsideMod,
                            &zadCorvathTriggerArea::m_enemyLeftMod};
    return CheckMoverRole(*this, zadCorvathTriggerArea::kRoleEnemy, chains, start, end, group);
}

bool zadCorvathLevel::CheckPlayerShotTriggerAreas(const zadVec3& start, const zadVec3& end, uint32 group,
                                                  int32 weaponKind, int32 weaponNumber)
{
    const ShotChain chain{&zadCorvathTriggerArea::m_playerShotMod, &zadCorvathTriggerArea::m_playerShotPrimaryFilter,
                          &zadCorvathTriggerArea::m_playerShotSecondaryFilter};
    return CheckShotRole(*this, zadCorvathTriggerArea::kRolePlayerShot, chain, start, end, group, weaponKind,
                         weaponNumber);
}

bool zadCorvathLevel::CheckOtherShotTriggerAreas(const zadVec3& start, const zadVec3& end, uint32 group,
                                                 int32 weaponKind, int32 weaponNumber)
{
    const ShotChain chain{&zadCorvathTriggerArea::m_otherShotMod, &zadCorvathTriggerArea::m_otherShotPrimaryFilter,
                          &zadCorvathTriggerArea::m_otherShotSecondaryFilter};
    return CheckShotRole(*this, zadCorvathTriggerArea::kRoleOtherShot, chain, start, end, group, weaponKind,
                         weaponNumber);
}

// ---- operations by index --------------------------------------------------------------------------------------

namespace {
// Resolves a link in steps: link record, group, cell, then animation. Each index is checked before
// the next array is reached, and null is returned if any is out of range.
zadCorvathPolyAnim* LinkedPolyAnim(zadCorvathLevel& level, uint32 link)
{
    // Only the low 16 bits select the link, so 0x00020005 refers to entry 5.
    const uint32 index = link & 0xFFFFu;
    if (index >= level.m_polyAnimLinks.Length()) {
        return nullptr;
    }
    const zadCorvathPolyAnimLink& l = level.m_polyAnimLinks[index];
    if (l.m_group >= level.m_groups.Length() || l.m_cell >= level.m_groups[l.m_group].m_texGroupList.Length()) {
        return nullptr;
    }
    zadCorvathCellEntry& cell = level.m_groups[l.m_group].m_texGroupList[l.m_cell];
    return l.m_anim < cell.m_polyAnims.Length() ? &cell.m_polyAnims[l.m_anim] : nullptr;
}
} // namespace

void zadCorvathLevel::EnablePolyAnim(uint32 link)
{
    if (zadCorvathPolyAnim* anim = LinkedPolyAnim(*this, link)) {
        anim->m_running = 1;
    }
}

void zadCorvathLevel::DisablePolyAnim(uint32 link)
{
    if (zadCorvathPolyAnim* anim = LinkedPolyAnim(*this, link)) {
        anim->m_running = 0;
    }
}

// The index is into the level's whole trigger area array, not a group's list. Only the flag
// changes and the area stays linked, with WalkEnabledAreas skipping it unless the flag is exactly
// 1.
void zadCorvathLevel::EnableTriggerArea(uint32 index)
{
    if (index < m_triggerAreas.Length()) {
        m_triggerAreas[index].m_iEnabled = 1;
    }
}

void zadCorvathLevel::DisableTriggerArea(uint32 index)
{
    if (index < m_triggerAreas.Length()) {
        m_triggerAreas[index].m_iEnabled = 0;
    }
}

void zadCorvathLevel::StartBGObject(uint32 index)
{
    // A slot in range may still hold no actor, so both conditions are checked, the range first.
    // StopBGObject does the same.
    if (index < m_pBGObjectActors.Length() && m_pBGObjectActors[index] != nullptr) {
        m_pBGObjectActors[index]->Start();
    }
}

void zadCorvathLevel::StopBGObject(uint32 index)
{
    if (index < m_pBGObjectActors.Length() && m_pBGObjectActors[index] != nullptr) {
        m_pBGObjectActors[index]->Stop();
    }
}
