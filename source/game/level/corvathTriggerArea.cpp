// Trigger areas: the ZON file, the crossing tests of spheres and plane volumes, and an area's
// saved form.
#include "core/archive.h"
#include "game/level/corvathLevel.h"
#include "game/level/corvathTrigger.h"
#include "math/scalarMath.h"
#include "platform/platformApp.h"

#include <cmath>
#include <cstring>

// ---- crossing tests ---------------------------------------------------------------------------------------

namespace {
// 2^-16 of a plane's scale (|normal| times the largest coordinate, plus |d|): the distance beyond
// which a point is in front of the plane whatever the rounding of a crossing point.
constexpr float kClearMargin = 1.0f / 65536.0f;

// The largest absolute coordinate of a and b (the ends are finite here).
float LargestMagnitude(const zadVec3& a, const zadVec3& b)
{
    const float values[6] = {std::fabs(a.x), std::fabs(a.y), std::fabs(a.z),
                             std::fabs(b.x), std::fabs(b.y), std::fabs(b.z)};
    float largest = values[0];
    for (float v : values) {
        largest = v > largest ? v : largest;
    }
    return largest;
}

// Whether a and b hold the same bits (so -0 and 0 differ, and a NaN equals its own copy).
bool CorvathTrigger_SameBits(const zadVec3& a, const zadVec3& b)
{
    return std::memcmp(&a.x, &b.x, sizeof(float)) == 0 && std::memcmp(&a.y, &b.y, sizeof(float)) == 0 &&
           std::memcmp(&a.z, &b.z, sizeof(float)) == 0;
}
} // namespace

bool zadCorvathPlaneVolume::ContainsPointExcept(const zadVec3& point, uint64 except) const
{
    for (uint64 i = 0; i < m_planes.Length(); ++i) {
        if (i != except && m_planes[i].Distance(point) > 0.0f) {
            return false;
        }
    }
    return true;
}

bool zadCorvathPlaneVolume::TestMove(bool flags[3], const zadVec3& start, const zadVec3& end) const
{
    flags[0] = flags[1] = flags[2] = false;
    if (CorvathTrigger_SameBits(start, end)) {
        // A mover at rest (both ends the same bits): each plane gives both ends one distance, so
        // nothing is entered or left, and the mover is inside exactly when that distance is not
        // above 0 for every plane; the first plane it is not behind (or a NaN) decides.
        for (uint64 i = m_planes.Length(); i-- > 0;) {
            if (!(m_planes[i].Distance(start) <= 0.0f)) {
                return false;
            }
        }
        flags[2] = true;
        return true;
    }
    uint64 behind = 0;
    float scale = -1.0f;
    for (uint64 i = m_planes.Length(); i-- > 0;) {
        const zadPlane& plane = m_planes[i];
        const float ds = plane.Distance(start);
        const float de = plane.Distance(end);
        // Both ends clearly in front of one plane: the move never touches the volume. "Clearly"
        // is a margin far above the rounding of the crossing points tested below, so the answer
        // is the one the full test gives.
        if (ds > 0.0f && de > 0.0f) {
            if (scale < 0.0f) {
                scale = LargestMagnitude(start, end);
            }
            const float margin =
                ((std::fabs(plane.a) + std::fabs(plane.b) + std::fabs(plane.c)) * scale + std::fabs(plane.d)) *
                kClearMargin;
            if (ds > margin && de > margin) {
                flags[0] = flags[1] = false;
                return false;
            }
        }
        zadVec3 crossing;
        bool entering = false;
        bool leaving = false;
        if (de < ds && ds >= 0.0f && de <= 0.0f) {
            const float u = ds / (ds - de);
            if (u >= 0.0f && u <= 1.0f) {
                entering = true;
                crossing = start + (end - start) * u;
            }
        }
        if (!entering && ds < de && de >= 0.0f && ds <= 0.0f) {
            const float w = de / (de - ds);
            if (w >= 0.0f && w <= 1.0f) {
                leaving = true;
                crossing = end + (start - end) * w;
            }
        }
        if (!entering && !leaving) {
            if (ds <= 0.0f) {
                ++behind;
            }
            continue;
        }
        if (!ContainsPointExcept(crossing, i)) {
            continue;
        }
        if (entering && ds > 0.0f && de < 0.0f) {
            flags[0] = true;
        } else if (leaving && de > 0.0f && ds < 0.0f) {
            flags[1] = true;
        }
    }
    flags[2] = behind == m_planes.Length();
    return flags[0] || flags[1] || flags[2];
}

bool zadCorvathTriggerArea::TestMove(bool flags[3], const zadVec3& start, const zadVec3& end) const
{
    if (m_dwShape != 0) {
        return m_planes.TestMove(flags, start, end);
    }
    flags[0] = flags[1] = flags[2] = false;
    const zadVec3 toStart = start - m_centre;
    const zadVec3 toEnd = end - m_centre;
    // Both ends clearly outside (beyond the square root's error, whose relative error is below
    // 0.2 %): no square root is needed for the answer.
    const float r = m_size.x;
    const float ss = toStart.Dot(toStart);
    const float se = toEnd.Dot(toEnd);
    const float outside = r * r * 1.03f;
    if (r >= 1e-10f && ss >= outside && se >= outside && ss <= 1e37f && se <= 1e37f) {
        return false;
    }
    const bool startInside = m_size.x > zadMath::Sqrt(toStart.Dot(toStart));
    const bool endInside = m_size.x > zadMath::Sqrt(toEnd.Dot(toEnd));
    flags[0] = !startInside && endInside;
    flags[1] = startInside && !endInside;
    flags[2] = startInside && endInside;
    return flags[0] || flags[1] || flags[2];
}

// Beside the area's test, so that the test is inlined into the level's queries' one call.
bool zadCorvathTriggerServiceLocal::TestMove(const zadCorvathTriggerArea& area, bool flags[3], const zadVec3& start,
                                             const zadVec3& end)
{
    return area.TestMove(flags, start, end);
}

// ---- the ZON file ------------------------------------------------------------------------------------------

namespace {
// A refused area keeps its place (triggers name areas by index) but runs nothing: no mod, so it
// joins no group's list; switched off, without a timed start; no extent.
void TriggerAreaMakeInert(zadCorvathTriggerArea& area)
{
    area.m_iEnabled = 0;
    area.m_dwStartDisabled = 0;
    area.m_fEnableDelay = 0.0f;
    area.m_dwShape = 0;
    area.m_centre = zadVec3(0.0f, 0.0f, 0.0f);
    area.m_size = zadVec3(0.0f, 0.0f, 0.0f);
    area.m_boundsMin = area.m_centre;
    area.m_boundsMax = area.m_centre;
    area.m_planes.m_planes.Init(0);
    for (uint16* mod : {&area.m_shipInsideMod, &area.m_shipEnteredMod, &area.m_shipLeftMod, &area.m_playerShotMod,
                        &area.m_enemyInsideMod, &area.m_enemyEnteredMod, &area.m_enemyLeftMod, &area.m_otherShotMod}) {
        *mod = 0xFFFF;
    }
}
} // namespace

bool zadCorvathLevel::LoadTriggerAreas(const char* path)
{
    zadLevelFile file;
    if (!file.Read(path)) {
        zadPlatform::cApp->Warning("LoadTriggerAreas: No trigger areas for map '%s'\n", path);
        return false;
    }
    return LoadTriggerAreasFromMemory(file.m_pData, file.m_size, path);
}

bool zadCorvathLevel::LoadTriggerAreasFromMemory(const uint8* data, uint64 size, const char* path)
{
    m_triggerAreas.Clear();
    if (!zadLevelFile::HasHeader(data, size, 2)) {
        zadPlatform::cApp->Warning("LoadTriggerAreas: Incompatible ZON file %s\n", path);
        return false;
    }
    // Read into a list of its own, so that a damaged file leaves no areas at all.
    zadFixedArray<zadCorvathTriggerArea> areas;
    try {
        zadLevelReader in(data + 8, size - 8);
        // The smallest area: a sphere, 58 bytes.
        const uint32 count = in.Count(in.U16(), 58, "trigger area");
        areas.Init(count);
        for (uint32 i = 0; i < count; ++i) {
            zadCorvathTriggerArea& area = areas[i];
            area.m_dwGroup = in.U16();
            area.m_dwStartDisabled = in.U16();
            area.m_iEnabled = area.m_dwStartDisabled == 0 ? 1 : 0;
            area.m_fEnableDelay = in.F32();
            area.m_dwShape = in.U16();
            const zadVec3 centre = in.Vec3();
            const zadVec3 extent = in.Vec3();
            zadLevelValues values = zadLevelValues() << area.m_fEnableDelay << centre << extent;
            area.m_centre = Level_ToWorldPoint(centre);
            area.m_size = Level_ToWorldPoint(extent);
            if (area.m_dwShape != 0) {
                const uint32 planes = in.Count(in.U16(), 16, "trigger area plane");
                area.m_planes.m_planes.Init(planes);
                for (uint32 p = 0; p < planes; ++p) {
                    const zadVec3 normal = in.Vec3();
                    const float d = in.F32();
                    values << normal << d;
                    area.m_planes.m_planes[p] = Level_ToWorldPlane(normal, d);
                }
            }
            area.m_boundsMin = area.m_centre - area.m_size;
            area.m_boundsMax = area.m_centre + area.m_size;
            area.m_shipInsideMod = in.U16();
            area.m_shipEnteredMod = in.U16();
            area.m_shipLeftMod = in.U16();
            area.m_playerShotMod = in.U16();
            area.m_playerShotPrimaryFilter = in.S16();
            area.m_playerShotSecondaryFilter = in.S16();
            area.m_enemyInsideMod = in.U16();
            area.m_enemyEnteredMod = in.U16();
            area.m_enemyLeftMod = in.U16();
            area.m_otherShotMod = in.U16();
            area.m_otherShotPrimaryFilter = in.S16();
            area.m_otherShotSecondaryFilter = in.S16();
            // An area outside the level would join no group's lists, and a save of it would
            // never load.
            if (area.m_dwGroup >= GroupCount()) {
                zadLevelReader::Fail("trigger area %u lies in group %u, which the level does not have", i,
                                     area.m_dwGroup);
            }
            if (values.HasNonValue()) {
                zadPlatform::cApp->Warning("LoadTriggerAreas: ZON file %s: trigger area %u holds %s; the area is "
                                           "refused\n",
                                           path, i, Level_NonValueText(values.NonValue()).c_str());
                TriggerAreaMakeInert(area);
            }
        }
    } catch (const zadLevelFormatError& error) {
        zadPlatform::cApp->Warning("LoadTriggerAreas: damaged ZON file %s: %s\n", path, error.m_message.c_str());
        return false;
    }
    m_triggerAreas.Swap(areas);
    return true;
}

// ---- saved form --------------------------------------------------------------------------------------------

namespace {
uint16 zadCorvathTriggerArea::*const kSavedFields[] = {
    &zadCorvathTriggerArea::m_shipInsideMod,  &zadCorvathTriggerArea::m_shipEnteredMod,
    &zadCorvathTriggerArea::m_shipLeftMod,    &zadCorvathTriggerArea::m_playerShotMod,
    &zadCorvathTriggerArea::m_enemyInsideMod, &zadCorvathTriggerArea::m_enemyEnteredMod,
    &zadCorvathTriggerArea::m_enemyLeftMod,   &zadCorvathTriggerArea::m_otherShotMod,
};
int16 zadCorvathTriggerArea::*const kSavedFilters[] = {
    &zadCorvathTriggerArea::m_playerShotPrimaryFilter,
    &zadCorvathTriggerArea::m_playerShotSecondaryFilter,
    &zadCorvathTriggerArea::m_otherShotPrimaryFilter,
    &zadCorvathTriggerArea::m_otherShotSecondaryFilter,
};
} // namespace

void TriggerArea_Write(zadArchive& archive, const zadCorvathTriggerArea& area)
{
    zadArchive s;
    s.Create();
    s << area.m_iEnabled << area.m_dwGroup << area.m_dwStartDisabled << area.m_fEnableDelay << area.m_dwShape;
    s << area.m_centre << area.m_size;
    const float bounds[6] = {area.m_boundsMin.x, area.m_boundsMin.y, area.m_boundsMin.z,
                             area.m_boundsMax.x, area.m_boundsMax.y, area.m_boundsMax.z};
    s.AddBlock(bounds, int32(sizeof(bounds)));
    zadArchive planes;
    planes.Create();
    for (uint64 i = 0; i < area.m_planes.m_planes.Length(); ++i) {
        const zadPlane& p = area.m_planes.m_planes[i];
        const float v[4] = {p.a, p.b, p.c, p.d};
        planes.AddBlock(v, int32(sizeof(v)));
    }
    s << planes;
    for (uint16 zadCorvathTriggerArea::*field : kSavedFields) {
        s << area.*field;
    }
    for (int16 zadCorvathTriggerArea::*filter : kSavedFilters) {
        s << area.*filter;
    }
    archive << s;
}

bool TriggerArea_Read(zadArchive& archive, zadCorvathTriggerArea& area)
{
    zadArchive s;
    archive >> s;
    zadCorvathTriggerArea read;
    s >> read.m_iEnabled >> read.m_dwGroup >> read.m_dwStartDisabled >> read.m_fEnableDelay >> read.m_dwShape;
    s >> read.m_centre >> read.m_size;
    int32 size = 0;
    const void* bounds = s.HasFailed() ? nullptr : s.NextBlock(&size);
    zadArchive planes;
    if (bounds != nullptr && size == int32(6 * sizeof(float))) {
        float b[6];
        std::memcpy(b, bounds, sizeof(b));
        read.m_boundsMin = zadVec3(b[0], b[1], b[2]);
        read.m_boundsMax = zadVec3(b[3], b[4], b[5]);
        s >> planes;
    }
    const int32 nPlanes = planes.HasFailed() ? 0 : planes.GetBlockCount();
    read.m_planes.m_planes.Init(uint64(nPlanes > 0 ? nPlanes : 0));
    bool planesFailed = bounds == nullptr || size != int32(6 * sizeof(float)) || planes.HasFailed();
    for (int32 i = 0; i < nPlanes && !planesFailed; ++i) {
        int32 planeSize = 0;
        const void* block = planes.NextBlock(&planeSize);
        if (block == nullptr || planeSize != int32(4 * sizeof(float))) {
            planesFailed = true;
            break;
        }
        float v[4];
        std::memcpy(v, block, sizeof(v));
        read.m_planes.m_planes[uint64(i)] = zadPlane(v[0], v[1], v[2], v[3]);
    }
    for (uint16 zadCorvathTriggerArea::*field : kSavedFields) {
        s >> read.*field;
    }
    for (int16 zadCorvathTriggerArea::*filter : kSavedFilters) {
        s >> read.*filter;
    }
    if (archive.HasFailed() || s.HasFailed() || planesFailed) {
        zadPlatform::cApp->Warning("ReadTriggerArea: the saved trigger area is damaged; it is not restored\n");
        return false;
    }
    // What the file reader refuses, the save may not bring in.
    zadLevelValues values = zadLevelValues() << read.m_fEnableDelay << read.m_centre << read.m_size;
    for (uint64 i = 0; i < read.m_planes.m_planes.Length(); ++i) {
        values << read.m_planes.m_planes[i];
    }
    if (values.HasNonValue() || !Level_IsFinite(read.m_boundsMin) || !Level_IsFinite(read.m_boundsMax)) {
        zadPlatform::cApp->Warning("ReadTriggerArea: the saved trigger area holds %s; it is not restored\n",
                                   values.HasNonValue() ? Level_NonValueText(values.NonValue()).c_str()
                                                        : "bounds that are not finite");
        return false;
    }
    area.m_iEnabled = read.m_iEnabled;
    area.m_dwGroup = read.m_dwGroup;
    area.m_dwStartDisabled = read.m_dwStartDisabled;
    area.m_fEnableDelay = read.m_fEnableDelay;
    area.m_dwShape = read.m_dwShape;
    area.m_centre = read.m_centre;
    area.m_size = read.m_size;
    area.m_boundsMin = read.m_boundsMin;
    area.m_boundsMax = read.m_boundsMax;
    // A save without planes keeps the area's own.
    if (nPlanes > 0) {
        area.m_planes.m_planes.Swap(read.m_planes.m_planes);
    }
    for (uint16 zadCorvathTriggerArea::*field : kSavedFields) {
        area.*field = read.*field;
    }
    for (int16 zadCorvathTriggerArea::*filter : kSavedFilters) {
        area.*filter = read.*filter;
    }
    return true;
}
