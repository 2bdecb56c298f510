// Light-grid samples and the psychedelic colours (see modelLighting.h).
#include "game/model/modelLighting.h"

#include "game/corvathGame.h"
#include "game/level/corvathLevel.h"

#include <cmath>

// Computes model colours on the CPU: a lookup in the level's light grid, and two sine-driven
// colours that depend on the tick alone. The lookup sets white first and returns early when level,
// group or cells are missing, so out is valid on every path.
uint32 SampleGroupLightGrid(uint32& out, const zadVec3& position, uint32 group)
{
    out = 0xFFFFFFFFu;
    const zadCorvathLevel* level = zadCorvathGame::GetLevel().Get();
    if (level == nullptr || group >= level->GroupCount()) {
        return out;
    }
    const zadCorvathGroup& g = level->m_groups[group];
    if (g.m_cells.Length() == 0 || g.m_fCellSpacing <= 0.0f) {
        return out;
    }
    const zadCorvathLightCell& cell = g.m_cells[0];
    const int32 dims[3] = {cell.m_xCount, cell.m_yCount, cell.m_zCount};
    const float p[3] = {position.x - cell.m_origin.x, position.y - cell.m_origin.y, position.z - cell.m_origin.z};
    int32 k[3];
    for (int32 axis = 0; axis < 3; ++axis) {
        // An axis without cells has no edge cell to clamp to.
        if (dims[axis] <= 0) {
            return out;
        }
        const float f = std::floor(p[axis] / g.m_fCellSpacing);
        // Clamped before the conversion, so that any float (NaN included) gives a cell.
        k[axis] = f >= float(dims[axis] - 1) ? dims[axis] - 1 : (f > 0.0f ? int32(f) : 0);
    }
    // x runs fastest, then y, then z: counts 4, 3, 2 and cell (1, 2, 1) give 1 + (2 + 1 * 3) * 4 =
    // 21.
    const uint64 index = uint64(k[0]) + (uint64(k[1]) + uint64(k[2]) * uint64(dims[1])) * uint64(dims[0]);
    if (index < g.m_colourGrid.Length()) {
        out = g.m_colourGrid[index];
    }
    return out;
}

namespace {
constexpr double kLightingDegreesToRadians = 0.017453292;

uint8 Channel(double value)
{
    return uint8(int32((value / 255.0) * 255.0));
}
} // namespace

void GetPsychedelicModelTint(int32 tick, uint8 out[4])
{
    for (int32 i = 0; i < 3; ++i) {
        // Red, green and blue advance 0.1, 0.15 and 0.2 degrees per tick, so red repeats after
        // 3600 ticks.
        const double angle = double(tick) * 0.005 * 2.5 * 4.0 * double(i + 2) * kLightingDegreesToRadians;
        out[i] = Channel(std::sin(angle) * 64.0 + 255.0 - 64.0 - 1.0);
    }
    out[3] = 255;
}

void GetPsychedelicLightColor(int32 tick, uint8 out[4])
{
    for (int32 i = 0; i < 3; ++i) {
        // The 45 degree offset starts the channels at about 86.
        const double angle = double(tick) * 0.005 * 4.0 * double(i + 2) * kLightingDegreesToRadians + 0.7853982;
        out[i] = Channel(std::sin(angle) * 32.0 + 16.0 + 48.0);
    }
    out[3] = 255;
}
