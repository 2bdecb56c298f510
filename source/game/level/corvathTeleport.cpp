// Teleporters: the TEL reader, the crossing test, TryTeleport and the saved form.
#include "game/level/corvathTeleport.h"

#include "core/archive.h"
#include "game/corvathGame.h"
#include "game/corvathObject.h"
#include "game/level/corvathLevel.h"
#include "math/scalarMath.h"
#include "platform/platformApp.h"

namespace {
constexpr int32 kTeleportSound = 81;

// Faces count as inside. A box whose min lies above its max holds no point: with min.x 1e30 and
// max.x -1e30 no x passes both comparisons.
bool InBox(const zadBBox& box, const zadVec3& p)
{
    return p.x >= box.min.x && p.x <= box.max.x && p.y >= box.min.y && p.y <= box.max.y && p.z >= box.min.z &&
           p.z <= box.max.z;
}
} // namespace

// The starting box is inverted, so TestMove reports nothing for a teleporter that has not been
// given an extent. TeleporterMakeInert borrows this box to take a refused teleporter's extent
// away.
zadCorvathTeleporter::zadCorvathTeleporter() : m_box(zadVec3(1e30f, 1e30f, 1e30f), zadVec3(-1e30f, -1e30f, -1e30f))
{
    m_groupLink.SetOwner(this);
}

void zadCorvathTeleporter::TestMove(uint8 result[3], const zadVec3& start, const zadVec3& end) const
{
    result[0] = result[1] = result[2] = 0;
    if (m_shape == 0) {
        // Two answers decide all three results: outside then inside gives {1, 0, 0}, inside then
        // outside {0, 1, 0}, both inside {0, 0, 1}. A fast move from one side of the box to the
        // other has both ends outside and gives {0, 0, 0}.
        const bool a = InBox(m_box, start), b = InBox(m_box, end);
        result[0] = uint8(!a && b);
        result[1] = uint8(a && !b);
        result[2] = uint8(a && b);
        return;
    }
    bool flags[3] = {false, false, false};
    m_planes.TestMove(flags, start, end);
    for (int32 i = 0; i < 3; ++i) {
        result[i] = uint8(flags[i]);
    }
}

// ---- planes of TEL and GF files and their saved form ----------------------------------------------------

void Level_ReadPlanes(zadLevelReader& in, zadCorvathPlaneVolume& volume, const char* what, zadLevelValues& values)
{
    const uint32 planes = in.Count(in.U16(), 16, what);
    volume.m_planes.Init(planes);
    for (uint32 p = 0; p < planes; ++p) {
        const zadVec3 normal = in.Vec3();
        const float d = in.F32();
        // The file's own numbers are collected before the axis conversion. A bad one is not
        // refused here: the caller has to look at values once the record has been read to its end.
        values << normal << d;
        volume.m_planes[p] = Level_ToWorldPlane(normal, d);
    }
}

void Archive_WritePlanes(zadArchive& archive, const zadCorvathPlaneVolume& volume)
{
    // Each plane becomes one block of 16 bytes in a nested archive, so the number of blocks is the
    // number of planes and no count is written. A volume without planes still writes its nested
    // archive, which keeps the blocks after it in their places.
    zadArchive planes;
    planes.Create();
    for (uint64 i = 0; i < volume.m_planes.Length(); ++i) {
        const zadPlane& p = volume.m_planes[i];
        const float v[4] = {p.a, p.b, p.c, p.d};
        planes.AddBlock(v, int32(sizeof(v)));
    }
    archive << planes;
}

bool Archive_ReadPlanes(zadArchive& archive, zadFixedArray<zadPlane>& out)
{
    zadArchive planes;
    archive.ReadAttached(planes);
    if (archive.HasFailed() || planes.HasFailed()) {
        return false;
    }
    const int32 count = planes.GetBlockCount();
    // The planes go into a local array and reach out by the swap at the end, so a damaged plane
    // leaves out as it was. A negative block count gives an empty array.
    zadFixedArray<zadPlane> read(uint64(count > 0 ? count : 0));
    for (int32 i = 0; i < count; ++i) {
        int32 size = 0;
        const float* v = static_cast<const float*>(planes.SeekBlock(i, &size));
        if (v == nullptr || size < 16) {
            archive.Refuse("Archive_ReadPlanes: plane %i is damaged\n", i);
            return false;
        }
        read[uint64(i)] = zadPlane(v[0], v[1], v[2], v[3]);
    }
    out.Swap(read);
    return true;
}

// ---- the TEL file ------------------------------------------------------------------------------------------

namespace {
// A refused teleporter keeps its place (triggers and links name teleporters by index) but sends
// nothing anywhere and is no destination: no links, no extent, its place the origin (facing +x,
// up +z, as a destination's forward and up must be level numbers).
void TeleporterMakeInert(zadCorvathTeleporter& t)
{
    // Group and index stay as they were read: LinkTeleporters still needs a valid group to put the
    // teleporter into, and the index is what others name it by.
    t.m_links.Init(0);
    t.m_position = zadVec3(0.0f, 0.0f, 0.0f);
    t.m_forward = zadVec3(1.0f, 0.0f, 0.0f);
    t.m_up = zadVec3(0.0f, 0.0f, 1.0f);
    t.m_box = zadCorvathTeleporter().m_box;
    // Shape 0 sends TestMove to the inverted box; any other value would send it to the plane
    // volume, which is emptied here as well.
    t.m_shape = 0;
    t.m_planes.m_planes.Init(0);
}
} // namespace

bool zadCorvathLevel::LoadTeleporters(const char* path)
{
    // Clearing comes before the read because a level without a TEL file returns true right away,
    // and the teleporters of an earlier load must not outlive that. A missing file means a level
    // without teleporters and not a failure.
    ClearTeleporters();
    zadLevelFile file;
    if (!file.Read(path)) {
        return true;
    }
    return LoadTeleportersFromMemory(file.m_pData, file.m_size, path);
}

void zadCorvathLevel::ClearTeleporters()
{
    m_teleporters.Clear(); // each unlinks itself from its group's list
}

bool zadCorvathLevel::LoadTeleportersFromMemory(const uint8* data, uint64 size, const char* path)
{
    ClearTeleporters();
    if (!zadLevelFile::HasHeader(data, size, 2)) {
        zadPlatform::cApp->Warning("zadCorvathLevel::LoadTeleporters - Incompatible TEL file %s\n", path);
        return false;
    }
    // Everything is read into a local array. Until the swap at the end the level holds no
    // teleporters, so a throw halfway leaves it empty with nothing linked into a group.
    zadFixedArray<zadCorvathTeleporter> teleporters;
    try {
        zadLevelReader in(data + 8, size - 8);
        const int16 count = in.S16();
        if (count < 0) {
            zadLevelReader::Fail("a negative teleporter count (%i)", int32(count));
        }
        // The smallest teleporter: no links, a box, 56 bytes.
        teleporters.Init(in.Count(uint32(count), 56, "teleporter"));
        // Refusals are noted here and acted on in a second pass, as a link may name a teleporter
        // further down the file whose numbers have not been read yet.
        zadFixedArray<uint8> refusedTeleporters;
        refusedTeleporters.Init(uint64(count));
        for (uint64 i = 0; i < refusedTeleporters.Length(); ++i) {
            refusedTeleporters[i] = 0;
        }
        for (uint32 i = 0; i < uint32(count); ++i) {
            zadCorvathTeleporter& t = teleporters[i];
            t.m_group = in.U16();
            t.m_disabled = in.U16();
            t.m_index = int32(i);
            // The level's groups must be there before its teleporters: LinkTeleporters uses
            // m_group as an index into m_groups without another check.
            if (uint32(t.m_group) >= GroupCount()) {
                zadLevelReader::Fail("teleporter %u lies in group %i, which the level does not have", i, t.m_group);
            }
            const uint32 links = in.Count(in.U16(), 2, "teleporter link");
            if (links == 0) {
                zadPlatform::cApp->Warning(
                    "zadCorvathLevel::LoadTeleporters: Teleport %i has no links and will be ignored\n", int32(i));
            }
            t.m_links.Init(links);
            for (uint32 l = 0; l < links; ++l) {
                t.m_links[l] = in.U16();
                if (t.m_links[l] >= count) {
                    zadLevelReader::Fail("teleporter %u links to teleporter %i, which the file does not have", i,
                                         t.m_links[l]);
                }
            }
            zadLevelValues values;
            const zadVec3 position = in.Vec3();
            const zadVec3 forward = in.Vec3();
            const zadVec3 up = in.Vec3();
            const zadVec3 fileHalf = in.Vec3();
            values << position << forward << up << fileHalf;
            t.m_position = Level_ToWorldPoint(position);
            t.m_forward = Level_ToWorldPoint(forward);
            t.m_up = Level_ToWorldPoint(up);
            const zadVec3 half = Level_ToWorldPoint(fileHalf);
            // The file holds half-extents, so position 10 and half 2 on an axis give a box from 8
            // to 12.
            t.m_box = zadBBox(t.m_position - half, t.m_position + half);
            t.m_shape = in.U16();
            if (t.m_shape != 0) {
                Level_ReadPlanes(in, t.m_planes, "teleporter plane", values);
            }
            // The test waits until the planes have been read too, so that the reader stands at the
            // next record whether or not this one is refused.
            if (values.HasNonValue()) {
                zadPlatform::cApp->Warning("zadCorvathLevel::LoadTeleporters: TEL file %s: teleporter %u holds %s; "
                                           "the teleporter is refused\n",
                                           path, i, Level_NonValueText(values.NonValue()).c_str());
                TeleporterMakeInert(t);
                refusedTeleporters[i] = 1;
            }
        }
        // Nothing sends to a refused teleporter.
        for (uint32 i = 0; i < uint32(count); ++i) {
            zadCorvathTeleporter& t = teleporters[i];
            uint64 kept = 0;
            for (uint64 l = 0; l < t.m_links.Length(); ++l) {
                if (refusedTeleporters[uint64(t.m_links[l])] != 0) {
                    zadPlatform::cApp->Warning("zadCorvathLevel::LoadTeleporters: TEL file %s: teleporter %u's link "
                                               "to the refused teleporter %i is dropped\n",
                                               path, i, t.m_links[l]);
                    continue;
                }
                // Kept links move down in place; kept is never greater than l, so no unread link
                // is overwritten. Links 4, 7, 5 with 7 refused leave 4, 5 in the first two places
                // and kept at 2.
                t.m_links[kept++] = t.m_links[l];
            }
            // TryTeleport picks from the whole array, so the leftover tail has to go. When all
            // links were dropped the array becomes empty and the teleporter sends nothing.
            if (kept != t.m_links.Length()) {
                zadFixedArray<int32> links(kept);
                for (uint64 l = 0; l < kept; ++l) {
                    links[l] = t.m_links[l];
                }
                t.m_links.Swap(links);
            }
        }
    } catch (const zadLevelFormatError& error) {
        zadPlatform::cApp->Warning("zadCorvathLevel::LoadTeleporters: damaged TEL file %s: %s\n", path,
                                   error.m_message.c_str());
        return false;
    }
    m_teleporters.Swap(teleporters);
    LinkTeleporters();
    return true;
}

void zadCorvathLevel::LinkTeleporters()
{
    // Each at the head: the list runs in reverse load order.
    for (uint64 i = 0; i < m_teleporters.Length(); ++i) {
        m_teleporters[i].m_groupLink.AddAfter(m_groups[uint64(m_teleporters[i].m_group)].m_teleporters);
    }
}

// ---- use ------------------------------------------------------------------------------------------------------

bool zadCorvathLevel::TryTeleport(zadCorvathObject* object, const zadVec3& previousPosition, int32 group)
{
    if (object == nullptr || group < 0 || uint32(group) >= GroupCount()) {
        return false;
    }
    // The list is a ring with the group's own node as its head, so the walk ends on coming back to
    // that node. Teleporters of other groups are not looked at.
    const zadLinkList<zadCorvathTeleporter>& head = m_groups[uint64(group)].m_teleporters;
    for (const zadLinkList<zadCorvathTeleporter>* n = head.Next(); n != &head; n = n->Next()) {
        const zadCorvathTeleporter* t = n->Owner();
        if (t == nullptr || t->m_links.Length() == 0 || t->m_disabled != 0) {
            continue;
        }
        uint8 result[3];
        // The object must already stand at the end of its move: its origin is taken as the end
        // point and previousPosition as the start.
        t->TestMove(result, previousPosition, object->m_origin);
        if (result[0] == 0) {
            continue;
        }
        object->PlaySound(kTeleportSound, false, -1.0f);
        const uint32 pick = zadMath::Rand32Max(uint32(t->m_links.Length()));
        // A pick that is not below the number of links falls back to the first one. The array has
        // at least one entry here, as teleporters without links were skipped above.
        const int32 link = t->m_links[pick < t->m_links.Length() ? pick : 0];
        if (link < 0 || uint64(link) >= m_teleporters.Length()) {
            return false;
        }
        const zadCorvathTeleporter& destination = m_teleporters[uint64(link)];
        // Moved first, then linked into the groups its new place touches.
        object->m_origin = destination.m_position;
        object->SetOrientation(destination.m_forward.ToQuatWithUp(destination.m_up));
        object->m_group = destination.m_group;
        object->LinkToGroups();
        return true;
    }
    return false;
}

void zadCorvathLevel::EnableTeleporter(uint64 index)
{
    if (index < m_teleporters.Length()) {
        m_teleporters[index].m_disabled = 0;
    }
}

void zadCorvathLevel::DisableTeleporter(uint64 index)
{
    if (index < m_teleporters.Length()) {
        m_teleporters[index].m_disabled = 1;
    }
}

// ---- saved form ------------------------------------------------------------------------------------------

void Archive_WriteTeleporter(zadArchive& archive, const zadCorvathTeleporter& t)
{
    // The eleven blocks are eight fields, the planes, the links and the index.
    // Archive_ReadTeleporter takes them by position, so the order has to change in both functions
    // together.
    zadArchive nested;
    nested.Create();
    nested << t.m_disabled << t.m_group << t.m_spare16 << t.m_shape << t.m_position << t.m_forward << t.m_up << t.m_box;
    Archive_WritePlanes(nested, t.m_planes);
    zadArchive links;
    links.Create();
    for (uint64 i = 0; i < t.m_links.Length(); ++i) {
        links << t.m_links[i];
    }
    nested << links;
    nested << t.m_index;
    archive << nested;
}

bool Archive_ReadTeleporter(zadArchive& archive, zadCorvathTeleporter& t, uint32 groupCount, uint32 teleporterCount)
{
    zadArchive nested;
    archive.ReadAttached(nested);
    // The blocks are read into a local teleporter and copied to t after the last check, so a
    // refused save leaves t as it was.
    zadCorvathTeleporter read;
    nested >> read.m_disabled >> read.m_group >> read.m_spare16 >> read.m_shape >> read.m_position >> read.m_forward >>
        read.m_up >> read.m_box;
    zadFixedArray<zadPlane> planeArray;
    const bool planesRead = Archive_ReadPlanes(nested, planeArray);
    zadArchive links;
    nested.ReadAttached(links);
    nested >> read.m_index;
    if (archive.HasFailed() || nested.HasFailed() || !planesRead || links.HasFailed()) {
        archive.Refuse("Archive_ReadTeleporter: the teleporter block is damaged\n");
        return false;
    }
    if (read.m_group < 0 || uint32(read.m_group) >= groupCount) {
        archive.Refuse("Archive_ReadTeleporter: group %i is not in the level\n", read.m_group);
        return false;
    }
    // What the file reader refuses, the save may not bring in.
    zadLevelValues values = zadLevelValues() << read.m_position << read.m_forward << read.m_up;
    for (uint64 i = 0; i < planeArray.Length(); ++i) {
        values << planeArray[i];
    }
    // The box goes through Level_IsFinite and not through the level-number test with the other
    // vectors. An inert teleporter is saved with box corners of 1e30 and -1e30.
    if (values.HasNonValue() || !Level_IsFinite(read.m_box.min) || !Level_IsFinite(read.m_box.max)) {
        archive.Refuse("Archive_ReadTeleporter: the teleporter holds a number that is not a level number\n");
        return false;
    }
    const int32 linkCount = links.GetBlockCount();
    zadFixedArray<int32> linkArray(uint64(linkCount > 0 ? linkCount : 0));
    for (int32 i = 0; i < linkCount; ++i) {
        links >> linkArray[uint64(i)];
        if (linkArray[uint64(i)] < 0 || uint32(linkArray[uint64(i)]) >= teleporterCount) {
            archive.Refuse("Archive_ReadTeleporter: destination %i is not in the level\n", linkArray[uint64(i)]);
            return false;
        }
    }
    if (links.HasFailed()) {
        archive.Refuse("Archive_ReadTeleporter: the links are damaged\n");
        return false;
    }
    t.m_disabled = read.m_disabled;
    t.m_group = read.m_group;
    t.m_spare16 = read.m_spare16;
    t.m_shape = read.m_shape;
    t.m_position = read.m_position;
    t.m_forward = read.m_forward;
    t.m_up = read.m_up;
    t.m_box = read.m_box;
    if (planeArray.Length() > 0) {
        t.m_planes.m_planes = planeArray;
    }
    if (linkCount > 0) {
        t.m_links = linkArray;
    }
    t.m_index = read.m_index;
    return true;
}
