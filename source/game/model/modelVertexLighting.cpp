// The real-time vertex lighting of vertex-lit MX models (flag 0x10): per drawn frame the first
// draw record of each such model that a visible light touches is lit by jobs (one per vertex
// group and light) into per-vertex sums, and the lit colours, or the base colours when no light
// touches it, are written into the model's vertex buffers where render commands run.
#include "core/parallelJobs.h"
#include "game/model/corvathMX.h"
#include "game/model/modelDraw.h"
#include "game/model/vertexLight.h"
#include "game/model/worldPass.h"
#include "geometry/color.h"
#include "renderer/renderCommandList.h"

#include <atomic>
#include <cstring>

namespace {

// Lights model vertices on the CPU in two stages. LightVisibleModels first lets LightModelVertices
// fill each group's sums with the tinted base colour and queue one job per group and visible
// light, each described by this struct, which points into the model and does not own what it
// points to. After all jobs are done, it records commands that copy the sums into the device
// vertices. The sums exist in two blocks chosen by the command list's current index, and the
// model's lit flag ties the stages together.
struct zadModelLightJobData {
    zadCorvathVec3Record* m_pSums;
    const zadCorvathMXVertex* m_pVertices;
    uint64 m_nVertices;
    zadMatrix m_rotation;
    zadMatrix m_object;
    const zadVertexLight* m_pLight;
};

// The low bit of the current command list index, 0 or 1, picks the block of sums.
int32 ModelLightingBlock()
{
    return Render_GetCommandList().m_current.load() & 1;
}

// Boxes that just touch count as overlapping: a maximum of 5 against a minimum of 5 passes.
bool ModelLightingOverlaps(const zadBBox& a, const zadBBox& b)
{
    return !(a.min.x > b.max.x || b.min.x > a.max.x || a.min.y > b.max.y || b.min.y > a.max.y || a.min.z > b.max.z ||
             b.min.z > a.max.z);
}

// Writes one colour per vertex at offset 32 of the model's device vertices of the group.
template <typename F>
void ModelLightingUpload(const zadCorvathMXGroup& group, zadCorvathMXGroupState& own, const F& colourOf)
{
    zadRHIBuffer* buffer = own.m_pVertexBuffer.RefType();
    // The writes below step by the size of zadCorvathMXVertex, so a buffer with another element
    // size is left alone.
    if (buffer == nullptr || buffer->GetElementSize() != sizeof(zadCorvathMXVertex)) {
        return;
    }
    uint64 count = buffer->GetSize() / sizeof(zadCorvathMXVertex);
    count = count < group.m_vertices.Length() ? count : group.m_vertices.Length();
    auto* bytes = static_cast<uint8*>(buffer->Map(RBOA_WRITE, false, buffer->GetSize(), 0));
    if (bytes == nullptr) {
        return;
    }
    for (uint64 i = 0; i < count; ++i) {
        uint8 rgba[4];
        colourOf(i, rgba);
        // Four bytes per vertex are written; the rest of each device vertex keeps its content.
        std::memcpy(bytes + i * sizeof(zadCorvathMXVertex) + 32, rgba, 4);
    }
    buffer->Unmap();
}

} // namespace

// Adds one light to the sums of one vertex group. The position goes through the full object
// matrix, the normal through the copy without translation. A vertex for which Intensity returns
// false gets nothing from this light.
void LightModelGroupJob(void* data)
{
    const zadModelLightJobData& job = *static_cast<const zadModelLightJobData*>(data);
    const zadMatrix& r = job.m_rotation;
    const zadMatrix& o = job.m_object;
    for (uint64 i = 0; i < job.m_nVertices; ++i) {
        const zadCorvathMXVertex& v = job.m_pVertices[i];
        const float* p = v.m_position;
        const float* n = v.m_normal;
        const zadVec3 world(p[0] * o.m[0][0] + p[1] * o.m[1][0] + p[2] * o.m[2][0] + o.m[3][0],
                            p[0] * o.m[0][1] + p[1] * o.m[1][1] + p[2] * o.m[2][1] + o.m[3][1],
                            p[0] * o.m[0][2] + p[1] * o.m[1][2] + p[2] * o.m[2][2] + o.m[3][2]);
        const zadVec3 normal(n[0] * r.m[0][0] + n[1] * r.m[1][0] + n[2] * r.m[2][0],
                             n[0] * r.m[0][1] + n[1] * r.m[1][1] + n[2] * r.m[2][1],
                             n[0] * r.m[0][2] + n[1] * r.m[1][2] + n[2] * r.m[2][2]);
        float intensity = 0.0f;
        if (!job.m_pLight->Intensity(world, normal, intensity)) {
            continue;
        }
        int32 c[3];
        for (int32 ch = 0; ch < 3; ++ch) {
            // The light's share per channel: colour 128 at intensity 0.5 adds about 64. The cap at
            // 255 holds for this one light; the total of several may pass it and is capped at
            // upload.
            const int32 share = int32(float(job.m_pLight->m_colour[ch]) / 255.0f * intensity * 255.0f);
            c[ch] = share > 255 ? 255 : share;
        }
        float hue = 0.0f, saturation = 0.0f, value = 0.0f;
        Color_RGBToHSV(v.m_rgba, &hue, &saturation, &value);
        // A pure red vertex under a share of (200, 200, 200) takes about (200, 0, 0), so the light
        // cannot wash out its colour.
        if (saturation > 0.7f) {
            // Strongly coloured surfaces tint the light.
            for (int32 ch = 0; ch < 3; ++ch) {
                c[ch] = int32(float(v.m_rgba[ch]) / 255.0f * float(c[ch]) / 255.0f * 255.0f);
            }
        }
        for (int32 ch = 0; ch < 3; ++ch) {
            // Jobs of different lights add to the same group's sums at once, so a plain += could
            // lose a share. Relaxed order is enough, because the sums are read after the wait for
            // all jobs.
            std::atomic_ref<float>(job.m_pSums[i].m_v[ch]).fetch_add(float(c[ch]), std::memory_order_relaxed);
        }
    }
}

void UploadModelGroupBaseColors(zadCorvathMXRenderResource* model, uint32 group)
{
    // The command captures this counted reference by value, which keeps the model alive until the
    // command has run.
    zadRenderResourceRef<zadCorvathMXRenderResource> held(model);
    Render_GetCommandList().Record([held, group]() {
        zadCorvathMXRenderResource& m = *held.Get();
        // The group is checked when the command runs, not when it is recorded.
        if (group < m.m_groups.Length() && group < m.m_groupStates.Length()) {
            const zadCorvathMXGroup& g = m.m_groups[group];
            ModelLightingUpload(g, m.m_groupStates[group],
                                [&g](uint64 i, uint8 rgba[4]) { std::memcpy(rgba, g.m_vertices[i].m_rgba, 4); });
        }
    });
}

void UploadModelGroupLitColors(zadCorvathMXRenderResource* model, uint32 group)
{
    zadRenderResourceRef<zadCorvathMXRenderResource> held(model);
    // Taken while recording: when the command runs, the current index may have moved on, and the
    // command must read the block that this frame's jobs filled.
    const int32 block = ModelLightingBlock();
    Render_GetCommandList().Record([held, group, block]() {
        zadCorvathMXRenderResource& m = *held.Get();
        if (group >= m.m_groups.Length() || group >= m.m_groupStates.Length()) {
            return;
        }
        const zadCorvathMXGroup& g = m.m_groups[group];
        zadCorvathMXGroupState& own = m.m_groupStates[group];
        const zadFixedArray<zadCorvathVec3Record>& sums = own.m_lighting[block];
        ModelLightingUpload(g, own, [&sums](uint64 i, uint8 rgba[4]) {
            for (int32 ch = 0; ch < 3; ++ch) {
                // A vertex without a sum becomes black. Totals are cut to the byte range, 300 to
                // 255, and a negative or NaN total gives 0.
                const float s = i < sums.Length() ? sums[i].m_v[ch] : 0.0f;
                rgba[ch] = uint8(s > 255.0f ? 255 : (s > 0.0f ? int32(s) : 0));
            }
            rgba[3] = 255;
        });
    });
}

// Prepares the lighting of one record and returns true when the model was lit, with its jobs
// queued or already run. A model lit this frame is turned away here, since its records share one
// set of sums and one vertex buffer; the first record that a light touches decides the result.
bool LightModelVertices(zadModelDrawRecord& record)
{
    zadCorvathMXRenderResource* model = record.GetModel<zadCorvathMXRenderResource>();
    if (!r_vertexLighting.GetBool() || model == nullptr || !model->IsReady() ||
        (model->m_dwFlags & zadCorvathMXRenderResource::kFlagVertexLit) == 0 ||
        (model->m_dwFlags & zadCorvathMXRenderResource::kFlagLitThisFrame) != 0) {
        return false;
    }
    // The ambient colour is saved as bytes before it is set to 1 further down.
    uint8 tint[3];
    for (int32 c = 0; c < 3; ++c) {
        tint[c] = uint8(int32(record.m_fAmbientColor[c] * 255.0f) & 0xFF);
    }
    // The bounds are turned without the translation and moved afterwards; the jobs reuse this
    // matrix for the normals.
    zadMatrix rotation = record.m_world;
    rotation.m[3][0] = rotation.m[3][1] = rotation.m[3][2] = 0.0f;
    rotation.m[3][3] = 1.0f;
    zadBBox box = model->GetBounds().Transformed(rotation);
    box.Translate(zadVec3(record.m_world.m[3][0], record.m_world.m[3][1], record.m_world.m[3][2]));
    zadLinkList<zadVertexLight>* head = GetVertexLightPool().InUse();
    const zadVertexLight* touching = nullptr;
    if (head != nullptr) {
        // The list is a ring whose head holds no light, so the walk starts behind the head and
        // ends on reaching it again.
        for (zadLinkList<zadVertexLight>* node = head->Next(); node != head && touching == nullptr;
             node = node->Next()) {
            const zadVertexLight* light = node->Owner();
            if (light != nullptr && light->m_bVisible && ModelLightingOverlaps(light->m_bounds, box)) {
                touching = light;
            }
        }
    }
    // The buffer may still hold lit colours from an earlier frame, so the base colours are written
    // back. The record keeps its ambient colour, and the model stays unmarked, so a later record
    // of it can still be lit.
    if (touching == nullptr) {
        for (uint32 g = 0; g < uint32(model->m_groups.Length()); ++g) {
            UploadModelGroupBaseColors(model, g);
        }
        return false;
    }
    model->m_dwFlags |= zadCorvathMXRenderResource::kFlagLitThisFrame;
    // The sums below already contain the ambient tint; leaving it in the record would apply it a
    // second time when drawing.
    for (int32 c = 0; c < 3; ++c) {
        record.m_fAmbientColor[c] = 1.0f;
    }
    const int32 block = ModelLightingBlock();
    zadParallelJobList* jobs = GetVertexLightJobList();
    zadRenderCommandList& commands = Render_GetCommandList();
    for (uint64 g = 0; g < model->m_groups.Length() && g < model->m_groupStates.Length(); ++g) {
        const zadCorvathMXGroup& group = model->m_groups[g];
        zadFixedArray<zadCorvathVec3Record>& sums = model->m_groupStates[g].m_lighting[block];
        const uint64 n = group.m_vertices.Length() < sums.Length() ? group.m_vertices.Length() : sums.Length();
        for (uint64 i = 0; i < n; ++i) {
            const uint8* base = group.m_vertices[i].m_rgba;
            for (int32 c = 0; c < 3; ++c) {
                // The starting value is tint times base colour, cut to a whole number: 128 and 200
                // give 100. It must be in place before the jobs add to it.
                sums[i].m_v[c] = float(int32(float(tint[c]) / 255.0f * float(base[c]) / 255.0f * 255.0f));
            }
        }
        // Each visible light gets a job, not just the one found touching; Intensity sorts out the
        // vertices it does not reach. The head cannot be null here, since a touching light was
        // found through it.
        for (zadLinkList<zadVertexLight>* node = head->Next(); node != head; node = node->Next()) {
            const zadVertexLight* light = node->Owner();
            if (light == nullptr || !light->m_bVisible || n == 0) {
                continue;
            }
            zadModelLightJobData local{sums.Data(), group.m_vertices.Data(), n, rotation, record.m_world, light};
            // Without a job list the work is done at once on this thread, so the stack copy is
            // enough.
            if (jobs == nullptr) {
                LightModelGroupJob(&local);
                continue;
            }
            // The queued job runs after this iteration has ended, so its data is copied from the
            // stack into the command list's frame memory.
            auto* data = new (commands.AllocateFromFrameData(sizeof(zadModelLightJobData))) zadModelLightJobData(local);
            jobs->AddJob(&LightModelGroupJob, data);
        }
    }
    return true;
}

void UploadLitModel(zadModelDrawRecord& record)
{
    zadCorvathMXRenderResource* model = record.GetModel<zadCorvathMXRenderResource>();
    if (!r_vertexLighting.GetBool() || model == nullptr) {
        return;
    }
    // Both bits are needed: a vertex-lit model that no light touched has had its base colours
    // recorded already.
    const uint32 both = zadCorvathMXRenderResource::kFlagVertexLit | zadCorvathMXRenderResource::kFlagLitThisFrame;
    if ((model->m_dwFlags & both) != both) {
        return;
    }
    for (uint32 g = 0; g < uint32(model->m_groups.Length()); ++g) {
        UploadModelGroupLitColors(model, g);
    }
}

void LightVisibleModels(zadCorvathLocalSubView& subView)
{
    bool queued = false;
    for (auto* node = subView.m_models.Head(); node != nullptr; node = node->pNext) {
        // The call stands before the || so that it runs for each record even when queued is
        // already true.
        queued = LightModelVertices(node->payload) || queued;
    }
    zadParallelJobList* jobs = GetVertexLightJobList();
    // One submit and one wait serve all models of the sub-view. The wait must come before the
    // uploads are recorded, or a command could read unfinished sums.
    if (queued && jobs != nullptr) {
        jobs->Submit(nullptr);
        jobs->Wait();
    }
    // Runs after the first loop, so if one record of a model asked for base colours and a later
    // one was lit, the lit upload is recorded last and wins.
    for (auto* node = subView.m_models.Head(); node != nullptr; node = node->pNext) {
        UploadLitModel(node->payload);
    }
}

// Forwards to the free function; without the leading :: the name would find this member and call
// itself.
void zadModelWorldPassClients::LightVisibleModels(zadCorvathLocalSubView& subView)
{
    ::LightVisibleModels(subView);
}
