// The world renderer's real-time vertex lighting of the level groups (see vertexLight.h): which
// lights the views see, their volume matrices, and the lighting of one group by jobs that add
// each light's share to per-vertex sums.
#include "core/parallelJobs.h"
#include "game/corvathGame.h"
#include "game/level/corvathLevel.h"
#include "game/model/vertexLight.h"
#include "game/model/worldPass.h"
#include "renderer/renderCommandList.h"

#include <atomic>
#include <cmath>
#include <cstring>
#include <mutex>

namespace {
zadParallelJobList* sVertexLightJobList = nullptr;

// Set by a job that reached a cell of the group being lit; cleared before each group.
std::atomic<bool> sVertexLightTouched{false};

// The cell runs the jobs of the group being lit reached (a cell reached by two lights is listed
// twice: composing it again gives the same colours). Each job gathers its runs in a buffer of its
// own and adds them here when the buffer is full and at its end. The array keeps its storage
// from frame to frame.
std::mutex sVertexLightRunsMutex;
zadArray<zadCorvathLitRun> sVertexLightRuns(256);

// A job's runs, added to sVertexLightRuns in batches (no heap allocation per job).
class VertexLightingRunBuffer {
public:
    ~VertexLightingRunBuffer() { Flush(); }
    void Push(const zadCorvathLitRun& run)
    {
        if (m_count == kSize) {
            Flush();
        }
        m_runs[m_count++] = run;
    }
    void Flush()
    {
        if (m_count == 0) {
            return;
        }
        const std::lock_guard<std::mutex> lock(sVertexLightRunsMutex);
        for (uint32 i = 0; i < m_count; ++i) {
            sVertexLightRuns.Push(m_runs[i]);
        }
        m_count = 0;
    }

private:
    static constexpr uint32 kSize = 128;
    zadCorvathLitRun m_runs[kSize];
    uint32 m_count = 0;
};

// Empties a run array and keeps its storage.
void VertexLightingEmptyRuns(zadArray<zadCorvathLitRun>& runs)
{
    while (runs.Length() != 0) {
        runs.Pop();
    }
}

// Calls step(vertex) for every vertex of the runs that the group's arrays hold.
template <typename F>
void ForEachRunVertex(const zadCorvathGroup& group, const zadArray<zadCorvathLitRun>& runs, uint64 vertexCount,
                      const F& step)
{
    for (uint32 r = 0; r < runs.Length(); ++r) {
        const zadCorvathLitRun& run = runs[r];
        if (run.m_grid >= group.m_cells.Length()) {
            continue;
        }
        const zadCorvathLightCell& grid = group.m_cells[run.m_grid];
        const uint64 indexCount = grid.m_values.Length();
        for (uint64 j = run.m_first; j < uint64(run.m_first) + run.m_count && j < indexCount; ++j) {
            const uint64 v = uint64(grid.m_firstVertex) + uint64(uint32(grid.m_values[j]));
            if (v < vertexCount) {
                step(v);
            }
        }
    }
}

// The accumulation array of the current frame-data block.
zadCorvathRun<zadCorvathVec3Record>& VertexLightingSums(zadCorvathLevelRenderResource& resource)
{
    return (Render_GetCommandList().m_current.load() & 1) == 0 ? resource.m_lighting : resource.m_lightingExtra;
}

bool VertexLightingJobListListed(zadParallelJobManager& manager, const zadParallelJobList* list)
{
    for (int32 i = 0; i < manager.GetNumJobLists(); ++i) {
        if (manager.GetJobList(i) == list) {
            return true;
        }
    }
    return false;
}

int32 VertexLightingCell(float position, float origin, float cellSize, int32 dim)
{
    const float f = std::floor((position - origin) / cellSize);
    if (!(f > 0.0f)) {
        return 0; // NaN too
    }
    return f >= float(dim - 1) ? dim - 1 : int32(f);
}

bool VertexLightingSeesGroup(const zadCorvathLevel& level, int32 from, uint32 to)
{
    return from >= 0 && uint32(from) < level.GroupCount() && level.IsGroupVisible(uint32(from), to);
}
} // namespace

zadParallelJobList* GetVertexLightJobList()
{
    if (!ParallelJobManagerLocal().IsInit() || zad::cParallelJobManager != &ParallelJobManagerLocal()) {
        return nullptr;
    }
    zadParallelJobManager& manager = *zad::cParallelJobManager;
    if (sVertexLightJobList == nullptr || !VertexLightingJobListListed(manager, sVertexLightJobList)) {
        sVertexLightJobList = manager.AllocJobList(1, JOB_PRIORITY_MEDIUM, 0x7fffffffu, 0);
    }
    return sVertexLightJobList;
}

void MarkVisibleLights(zadCorvathLocalSubView& subView)
{
    zadLinkList<zadVertexLight>* head = GetVertexLightPool().InUse();
    const zadCorvathLevel* level = zadCorvathGame::GetLevel().Get();
    if (head == nullptr || level == nullptr) {
        return;
    }
    for (zadLinkList<zadVertexLight>* node = head->Next(); node != head; node = node->Next()) {
        zadVertexLight* light = node->Owner();
        if (light == nullptr || light->m_bVisible || light->m_group < 0 ||
            uint32(light->m_group) >= level->GroupCount()) {
            continue;
        }
        const bool seen = subView.m_iStartGroup >= 0 && uint32(subView.m_iStartGroup) < level->GroupCount() &&
                          level->IsGroupVisible(uint32(subView.m_iStartGroup), uint32(light->m_group));
        if (seen && SubView_IsGroupVisible(subView.m_visibleGroups, light->m_group) &&
            subView.m_view.TestBox(light->m_bounds) != 0) {
            light->m_bVisible = true;
        }
    }
}

void UpdateVertexLightMatrices()
{
    zadLinkList<zadVertexLight>* head = GetVertexLightPool().InUse();
    if (head == nullptr) {
        return;
    }
    for (zadLinkList<zadVertexLight>* node = head->Next(); node != head; node = node->Next()) {
        zadVertexLight* light = node->Owner();
        if (light != nullptr && light->m_bVisible) {
            light->UpdateVolumeMatrix();
        }
    }
}

void LightGroupJob(void* data)
{
    const zadLightGroupJobData& job = *static_cast<const zadLightGroupJobData*>(data);
    zadCorvathGroup& group = *job.m_pGroup;
    const zadVertexLight& light = *job.m_pLight;
    zadCorvathLevelRenderResource* resource = group.m_renderResource.Get();
    const float cellSize = group.m_fCellSpacing;
    if (resource == nullptr || !(cellSize > 0.0f)) {
        return;
    }
    zadCorvathRun<zadCorvathVec3Record>& sums = VertexLightingSums(*resource);
    const uint64 vertexCount =
        resource->m_vertices.Length() < sums.Length() ? resource->m_vertices.Length() : sums.Length();
    const float position[3] = {light.m_position.x, light.m_position.y, light.m_position.z};
    const float radii[3] = {light.m_radii.x, light.m_radii.y, light.m_radii.z};
    const float boundsMin[3] = {light.m_bounds.min.x, light.m_bounds.min.y, light.m_bounds.min.z};
    const float boundsMax[3] = {light.m_bounds.max.x, light.m_bounds.max.y, light.m_bounds.max.z};
    VertexLightingRunBuffer runs;
    for (uint64 c = 0; c < group.m_cells.Length(); ++c) {
        const zadCorvathLightCell& grid = group.m_cells[c];
        const int32 dims[3] = {grid.m_xCount, grid.m_yCount, grid.m_zCount};
        if (dims[0] <= 0 || dims[1] <= 0 || dims[2] <= 0) {
            continue;
        }
        const float origin[3] = {grid.m_origin.x, grid.m_origin.y, grid.m_origin.z};
        int32 lo[3];
        int32 hi[3];
        for (int32 k = 0; k < 3; ++k) {
            lo[k] = VertexLightingCell(position[k] - radii[k], origin[k], cellSize, dims[k]);
            hi[k] = VertexLightingCell(position[k] + radii[k], origin[k], cellSize, dims[k]);
        }
        const uint64 indexCount = grid.m_values.Length();
        for (int32 z = lo[2]; z <= hi[2]; ++z) {
            for (int32 y = lo[1]; y <= hi[1]; ++y) {
                for (int32 x = lo[0]; x <= hi[0]; ++x) {
                    const int32 cell[3] = {x, y, z};
                    // A cell that only touches the bounds is outside: no vertex on a light's
                    // bounds gets any light from it.
                    bool outside = false;
                    for (int32 k = 0; k < 3 && !outside; ++k) {
                        const float cellMin = origin[k] + float(cell[k]) * cellSize;
                        const float cellMax = origin[k] + float(cell[k] + 1) * cellSize;
                        outside = cellMin >= boundsMax[k] || boundsMin[k] >= cellMax;
                    }
                    if (outside) {
                        continue;
                    }
                    if (!sVertexLightTouched.load(std::memory_order_relaxed)) {
                        sVertexLightTouched.store(true, std::memory_order_relaxed);
                        std::atomic_ref<bool>(group.m_bLightTouched).store(true, std::memory_order_relaxed);
                    }
                    const uint64 entry = uint64(x) + (uint64(y) + uint64(z) * uint64(dims[1])) * uint64(dims[0]);
                    if (entry * 2 + 1 >= grid.m_grid.Length()) {
                        continue;
                    }
                    const uint32 count = uint32(grid.m_grid[entry * 2]);
                    const uint32 first = uint32(grid.m_grid[entry * 2 + 1]);
                    if (first >= indexCount) {
                        continue;
                    }
                    runs.Push(zadCorvathLitRun{uint32(c), first, count});
                    const uint64 inRun = uint64(count) < indexCount - first ? uint64(count) : indexCount - first;
                    light.AddToSums(resource->m_vertices.Data(), vertexCount, grid.m_firstVertex,
                                    grid.m_values.Data() + first, inRun, sums.Data(), !job.m_bAlone);
                }
            }
        }
    }
    runs.Flush();
}

void RestoreGroupVertexColors(uint32 groupNumber)
{
    zadCorvathLevel* level = zadCorvathGame::GetLevel().Get();
    if (level == nullptr || groupNumber >= level->GroupCount()) {
        return;
    }
    zadCorvathGroup& group = level->m_groups[groupNumber];
    zadCorvathLevelRenderResource* resource = group.m_renderResource.Get();
    if (!group.m_bLightTouched || resource == nullptr) {
        return;
    }
    zadCorvathRun<zadCorvathVec3Record>& sums = VertexLightingSums(*resource);
    if (sums.Length() != 0) {
        std::memset(sums.Data(), 0, sums.Length() * sizeof(zadCorvathVec3Record));
    }
    const uint64 n = resource->m_vertices.Length() < resource->m_baseColours.Length()
                         ? resource->m_vertices.Length()
                         : resource->m_baseColours.Length();
    for (uint64 i = 0; i < n; ++i) {
        std::memcpy(&resource->m_baseColours[i], resource->m_vertices[i].m_rgba, 4);
    }
    VertexLightingEmptyRuns(resource->m_litRuns);
    resource->m_bDirty = true;
    group.m_bLightTouched = false;
}

void LightGroupVertices(uint32 groupNumber)
{
    zadCorvathLevel* level = zadCorvathGame::GetLevel().Get();
    if (level == nullptr || groupNumber >= level->GroupCount()) {
        return;
    }
    zadCorvathGroup& group = level->m_groups[groupNumber];
    if (!r_vertexLighting.GetBool()) {
        if (group.m_bLightTouched) {
            RestoreGroupVertexColors(groupNumber);
        }
        return;
    }
    sVertexLightTouched.store(false);
    VertexLightingEmptyRuns(sVertexLightRuns);
    const zadRenderResourceRef<zadCorvathLevelRenderResource> held(group.m_renderResource);
    zadCorvathLevelRenderResource* resource = held.Get();
    if (resource == nullptr) {
        return;
    }
    // The sums are zero outside the vertices being composed: each composition below zeroes the
    // sums it used (they are zero at load, and a full restore clears them).
    zadCorvathRun<zadCorvathVec3Record>& sums = VertexLightingSums(*resource);
    zadLinkList<zadVertexLight>* head = GetVertexLightPool().InUse();
    // The lights that reach the group. One light runs on this thread and adds to the sums
    // without atomics; several run as jobs, one per light, adding atomically.
    const auto reaches = [&](const zadVertexLight* light) {
        return light != nullptr && light->m_bVisible && VertexLightingSeesGroup(*level, light->m_group, groupNumber);
    };
    uint32 lights = 0;
    if (head != nullptr) {
        for (zadLinkList<zadVertexLight>* node = head->Next(); node != head && lights < 2; node = node->Next()) {
            if (reaches(node->Owner())) {
                ++lights;
            }
        }
    }
    zadParallelJobList* jobs = lights > 1 ? GetVertexLightJobList() : nullptr;
    if (lights == 1 || (lights > 1 && jobs == nullptr)) {
        for (zadLinkList<zadVertexLight>* node = head->Next(); node != head; node = node->Next()) {
            if (reaches(node->Owner())) {
                zadLightGroupJobData data{&group, node->Owner(), true};
                LightGroupJob(&data);
            }
        }
    } else if (lights > 1) {
        zadRenderCommandList& commands = Render_GetCommandList();
        for (zadLinkList<zadVertexLight>* node = head->Next(); node != head; node = node->Next()) {
            if (!reaches(node->Owner())) {
                continue;
            }
            auto* data =
                static_cast<zadLightGroupJobData*>(commands.AllocateFromFrameData(sizeof(zadLightGroupJobData)));
            data->m_pGroup = &group;
            data->m_pLight = node->Owner();
            data->m_bAlone = false;
            jobs->AddJob(&LightGroupJob, data);
        }
        jobs->Submit(nullptr);
        jobs->Wait();
    }
    if (!sVertexLightTouched.load() && !group.m_bLightTouched) {
        return;
    }
    const uint64 n = resource->m_vertices.Length() < resource->m_baseColours.Length() ? resource->m_vertices.Length()
                                                                                       : resource->m_baseColours.Length();
    // The vertices the last lighting reached get their base colours back (unless it reached the
    // same cells as now, which the composition below covers anyway), then those reached now get
    // base + sum (saturating), and their sums are zeroed again: in the same pass when one light
    // listed each cell once, after it when a cell may be listed twice (two lights reached it).
    bool sameRuns = resource->m_litRuns.Length() == sVertexLightRuns.Length();
    for (uint32 r = 0; sameRuns && r < sVertexLightRuns.Length(); ++r) {
        const zadCorvathLitRun& a = resource->m_litRuns[r];
        const zadCorvathLitRun& b = sVertexLightRuns[r];
        sameRuns = a.m_grid == b.m_grid && a.m_first == b.m_first && a.m_count == b.m_count;
    }
    if (!sameRuns) {
        ForEachRunVertex(group, resource->m_litRuns, n,
                         [&](uint64 v) { std::memcpy(&resource->m_baseColours[v], resource->m_vertices[v].m_rgba, 4); });
    }
    const uint64 summed = n < sums.Length() ? n : sums.Length();
    ForEachRunVertex(group, sVertexLightRuns, summed, [&](uint64 v) {
        const uint8* base = resource->m_vertices[v].m_rgba;
        zadCorvathVec3Record& sum = sums[v];
        uint8 out[4];
        for (int32 c = 0; c < 3; ++c) {
            const float s = sum.m_v[c];
            const int32 add = s > 255.0f ? 255 : int32(s);
            const int32 value = int32(base[c]) + add;
            out[c] = uint8(value > 255 ? 255 : value);
        }
        out[3] = 255;
        std::memcpy(&resource->m_baseColours[v], out, 4);
        if (lights <= 1) {
            sum = zadCorvathVec3Record{};
        }
    });
    // The sums left: all of them after several lights, and those of vertices beyond the base
    // colours (shorter arrays).
    const uint64 reached = resource->m_vertices.Length() < sums.Length() ? resource->m_vertices.Length() : sums.Length();
    if (lights > 1 || reached > summed) {
        const uint64 from = lights > 1 ? 0 : summed;
        ForEachRunVertex(group, sVertexLightRuns, reached, [&](uint64 v) {
            if (v >= from) {
                sums[v] = zadCorvathVec3Record{};
            }
        });
    }
    VertexLightingEmptyRuns(resource->m_litRuns);
    for (uint32 r = 0; r < sVertexLightRuns.Length(); ++r) {
        resource->m_litRuns.Push(sVertexLightRuns[r]);
    }
    resource->m_bDirty = true;
    group.m_bLightTouched = sVertexLightTouched.load();
}
