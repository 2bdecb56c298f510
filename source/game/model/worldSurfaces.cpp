// Level surface drawing: the surface records of the visible groups (gather side), the animated
// texture coordinates and their upload, and the surface passes (draw side).
#include "game/model/worldPass.h"

#include "core/cvar.h"
#include "framework/assert.h"
#include "game/game.h"
#include "game/level/corvathLevel.h"
#include "platform/platformApp.h"
#include "renderer/image.h"

#include <cstring>

// The colours the surface pass left in "uAmbientColor" and "uAdditiveColor"; the model pass
// compares against them.
float g_worldAmbientColor[4] = {1.0f, 1.0f, 1.0f, 1.0f};
// Holds the same values DrawSurfaces writes at the start of a pass, so a comparison made before
// the first surface pass already sees the pass's defaults.
float g_worldAdditiveColor[4] = {0.0f, 0.0f, 0.0f, 1.0f};

// Turns one visible group into draw records, one for each texture group of each cell, all sharing
// the group's clip rectangle and water settings. DrawSurfaces later reads only these records, so
// whatever a draw needs must be copied here. It also marks the group dirty when one of its
// animations has moved to a new frame.
void zadCorvathLocalSubView::RecordGroupSurfaces(const zadCorvathVisibleGroup& visible, const uint8 psychedelicTint[4])
{
    zadCorvathGroup& group = *visible.m_pGroup;
    const bool psychedelic = (GameInstance().m_cheatFlags & kCheatFlagPsychedelic) != 0;
    // Water type 0 means no water and type 2 water throughout; another type is water up to the
    // group's own level. The psychedelic cheat treats every group as type 2 and replaces its
    // colour with the tint.
    const bool water = group.m_waterType != 0 || psychedelic;
    const bool wholeWater = group.m_waterType == 2 || psychedelic;
    uint8 waterColor[4];
    if (psychedelic) {
        std::memcpy(waterColor, psychedelicTint, 4);
    } else {
        std::memcpy(waterColor, &group.m_waterColour, 4);
    }
    for (uint64 c = 0; c < group.m_texGroupList.Length(); ++c) {
        zadCorvathCellEntry& cell = group.m_texGroupList[c];
        for (uint64 t = 0; t < cell.m_texGroups.Length(); ++t) {
            const zadCorvathTexGroup& texGroup = cell.m_texGroups[t];
            zadCorvathSurfaceDrawRecord* record = m_surfaces.Add();
            record->m_texture = texGroup.m_texture;
            record->m_buffers = group.m_renderResource;
            record->m_clip = visible.m_clip;
            record->m_bWater = water;
            // A level of 1e30 lies above any real coordinate, so the whole group counts as under
            // water without a separate flag for the shader.
            record->m_fWaterLevel = wholeWater ? 1e30f : group.m_fWaterLevel;
            std::memcpy(record->m_waterColor, waterColor, 4);
            record->m_iGroup = group.m_number;
            record->m_nIndices = texGroup.m_nIndices;
            record->m_iFirstIndex = texGroup.m_iFirstIndex;
            record->m_iFlags = texGroup.m_iFlags;
        }
        for (uint64 a = 0; a < cell.m_polyAnims.Length(); ++a) {
            zadCorvathPolyAnim& anim = cell.m_polyAnims[a];
            const int32 current = anim.m_iCurrentFrame;
            // The exchange stores the current frame and returns the previous one in a single
            // atomic step. If the last written frame was 3 and the current one is 4, the group is
            // marked dirty once; a second view gathering it in the same frame gets 4 back and
            // marks nothing.
            if (anim.m_iLastWrittenFrame.exchange(current) != current) {
                MarkGroupDirty(uint32(group.m_number));
            }
        }
    }
}

// Writes the current frame of every animation in the group into the vertex array in memory. The
// device buffer is not touched here; UpdateGroupVertexBuffer copies the result there.
void ApplySurfaceAnimations(zadCorvathGroup& group)
{
    zadCorvathLevelRenderResource* resource = group.m_renderResource.Get();
    if (resource == nullptr) {
        return;
    }
    // Vertex indices come from the animation, so they are limited to what both the array and the
    // device buffer hold: 1000 vertices in memory and a buffer of 800 elements give a limit of
    // 800. Without a usable device buffer the array's length alone is the limit.
    uint64 vertexCount = resource->m_vertices.Length();
    zadRHIBuffer* buffer = resource->m_pVertexBuffer.RefType();
    if (buffer != nullptr && buffer->GetElementSize() != 0) {
        const uint64 deviceCount = buffer->GetSize() / buffer->GetElementSize();
        vertexCount = deviceCount < vertexCount ? deviceCount : vertexCount;
    }
    for (uint64 c = 0; c < group.m_texGroupList.Length(); ++c) {
        zadCorvathCellEntry& cell = group.m_texGroupList[c];
        for (uint64 a = 0; a < cell.m_polyAnims.Length(); ++a) {
            zadCorvathPolyAnim& anim = cell.m_polyAnims[a];
            // The frame comes from level data: one outside the animation's frames is skipped.
            const bool written = PolyAnim_WriteFrame(anim, vertexCount, [resource](uint64 v, const uint32* pair) {
                std::memcpy(&resource->m_vertices[v].m_u, &pair[0], 4);
                std::memcpy(&resource->m_vertices[v].m_v, &pair[1], 4);
            });
            if (!written) {
                zadPlatform::cApp->Warning("ApplySurfaceAnimations: group %d: animation frame %d of %u skipped\n",
                                           group.m_number, anim.m_iCurrentFrame, unsigned(anim.m_nFrames));
            }
        }
    }
    resource->m_bDirty = true;
}

namespace {
// What the vertex upload writes of one level vertex: its texture coordinates and its colour.
struct GroupVertexUpdate {
    // m_u in the first four bytes, m_v in the last four, in the order the device vertex takes
    // them.
    uint8 uv[8];
    uint8 rgba[4];
};

// The copy one upload command reads: storage of the frame block the command is recorded in, so
// it lives until the command has run and costs no heap allocation per frame.
struct GroupVertexSnapshot {
    // The default, null with a count of 0, is also what a failed allocation returns; the upload
    // then has no vertices to copy.
    const GroupVertexUpdate* m_pVertices = nullptr;
    uint64 m_nCount = 0;
};

// Copies the group's texture coordinates and colours as they are now. The upload may run later on
// the render side while the game thread animates the next frame's coordinates, so it reads only
// this copy.
GroupVertexSnapshot SnapshotGroupVertices(const zadCorvathLevelRenderResource& resource)
{
    const uint64 count = resource.m_vertices.Length();
    auto* out =
        static_cast<GroupVertexUpdate*>(Render_GetCommandList().AllocateFromFrameData(count * sizeof(GroupVertexUpdate)));
    if (out == nullptr) {
        return {};
    }
    // The base colours replace the vertices' own colours only when there is one for every vertex.
    // A shorter list is ignored as a whole, so a group never mixes the two sources.
    const bool colours = resource.m_baseColours.Length() >= count;
    for (uint64 i = 0; i < count; ++i) {
        std::memcpy(out[i].uv, &resource.m_vertices[i].m_u, 4);
        std::memcpy(out[i].uv + 4, &resource.m_vertices[i].m_v, 4);
        if (colours) {
            std::memcpy(out[i].rgba, &resource.m_baseColours[i], 4);
        } else {
            std::memcpy(out[i].rgba, resource.m_vertices[i].m_rgba, 4);
        }
    }
    return {out, count};
}

// Runs when the recorded command runs. It patches only the coordinates and colours inside each
// device vertex and leaves the bytes between them as they are.
void UploadGroupVertices(zadCorvathLevelRenderResource& resource, const GroupVertexSnapshot& vertices)
{
    zadRHIBuffer* buffer = resource.m_pVertexBuffer.RefType();
    // The fixed byte offsets below hold only for this vertex layout, so a buffer with another
    // element size is left alone.
    if (buffer == nullptr || buffer->GetElementSize() != sizeof(zadCorvathLevelVertex)) {
        return;
    }
    uint64 count = buffer->GetSize() / sizeof(zadCorvathLevelVertex);
    // The smaller of the buffer's and the snapshot's counts, so neither is overrun when their
    // sizes differ.
    count = count < vertices.m_nCount ? count : vertices.m_nCount;
    uint8* bytes = static_cast<uint8*>(buffer->Map(RBOA_WRITE, false, buffer->GetSize(), 0));
    if (bytes == nullptr) {
        return;
    }
    for (uint64 i = 0; i < count; ++i) {
        uint8* vertex = bytes + i * sizeof(zadCorvathLevelVertex);
        // Offsets 12 and 32 must stay in step with where zadCorvathLevelVertex keeps its
        // coordinates and its colour; moving a field there means changing them here.
        std::memcpy(vertex + 12, vertices.m_pVertices[i].uv, 8);
        std::memcpy(vertex + 32, vertices.m_pVertices[i].rgba, 4);
    }
    buffer->Unmap();
}
} // namespace

// Takes the snapshot now, on the calling side, and records a command that uploads it later. Call
// it after ApplySurfaceAnimations, or the snapshot holds the previous frame's coordinates.
void UpdateGroupVertexBuffer(const zadRenderResourceRef<zadCorvathLevelRenderResource>& resource)
{
    if (!resource) {
        return;
    }
    // The command captures its own copy of the reference. The parameter belongs to the caller and
    // may be gone when the command runs.
    zadRenderResourceRef<zadCorvathLevelRenderResource> held(resource);
    const GroupVertexSnapshot vertices = SnapshotGroupVertices(*resource.Get());
    Render_GetCommandList().Record([held, vertices]() { UploadGroupVertices(*held.Get(), vertices); });
}

// Draws the recorded surfaces that belong to the pass the two flags choose, and returns bits for
// the kinds it met but left out, so the caller can tell whether a translucent or a water pass is
// worth running.
int32 zadCorvathLocalSubView::DrawSurfaces(bool translucentPass, bool waterPass)
{
    // The debug view takes the place of the surfaces. Returning 0 reports nothing skipped, so the
    // result asks for no further pass.
    if (r_debugVisibility.GetBool() || (GameInstance().m_cheatFlags & kCheatFlagWireframe) != 0) {
        zadGame::cWorldPassClients->DrawVisibilityDebug(*this);
        return 0;
    }
    zadRHIState& state = *zadRHI::cState;
    state.EnableScissorTest(true);
    zadRHIShader* program = waterPass ? GetLevelWaterProgram() : GetLevelProgram();
    if (program != nullptr) {
        const float ambient[4] = {1.0f, 1.0f, 1.0f, 1.0f};
        const float additive[4] = {0.0f, 0.0f, 0.0f, 1.0f};
        // The global copies are set together with the uniforms because the model pass compares
        // against them; changing one without the other would make that comparison wrong.
        std::memcpy(g_worldAmbientColor, ambient, sizeof(ambient));
        std::memcpy(g_worldAdditiveColor, additive, sizeof(additive));
        program->Bind();
        program->SetUniformVec4("uAmbientColor", ambient);
        program->SetUniformVec4("uAdditiveColor", additive);
        if (waterPass) {
            program->SetUniformFloat("uTimer", float(GameInstance().m_tickCount));
        }
    }
    if (translucentPass) {
        // Translucent surfaces add their light to what is already there. They do not write depth,
        // so one of them cannot hide another drawn after it.
        state.SetBlendFunc(RBF_SRC_ALPHA, RBF_ONE, RBF_ZERO, RBF_ZERO);
        state.EnableBlend(true);
        state.SetDepthMask(0);
    } else {
        state.EnableBlend(false);
        state.SetBlendFunc(RBF_SRC_ALPHA, RBF_ONE_MINUS_SRC_ALPHA, RBF_ZERO, RBF_ZERO);
        state.SetDepthMask(1);
    }
    int32 skipped = 0;
    for (auto* node = m_surfaces.Head(); node != nullptr; node = node->pNext) {
        const zadCorvathSurfaceDrawRecord& record = node->payload;
        if (!record.m_texture) {
            continue;
        }
        const bool translucent = (record.m_iFlags & 1) != 0;
        bool draw = true;
        if (translucentPass) {
            if (!translucent) {
                continue;
            }
        } else if (translucent) {
            // The record is not left at once, because the water test below must still see it. A
            // surface that is both translucent and water, met in the opaque pass without water,
            // sets both skipped bits.
            skipped |= kSkippedTranslucent;
            draw = false;
        }
        if (waterPass) {
            if (!record.m_bWater) {
                continue;
            }
            if (program != nullptr) {
                // Bytes become fractions of one: 255 gives 1.0 and 51 gives 0.2.
                const float color[4] = {record.m_waterColor[0] / 255.0f, record.m_waterColor[1] / 255.0f,
                                        record.m_waterColor[2] / 255.0f, record.m_waterColor[3] / 255.0f};
                program->SetUniformFloat("uWaterLevel", record.m_fWaterLevel);
                program->SetUniformVec4("uWaterColor", color);
            }
        } else if (record.m_bWater) {
            skipped |= kSkippedWater;
            continue;
        }
        if (!draw || !record.m_buffers) {
            continue;
        }
        // The scissor is set for every record, since neighbouring records may come from groups
        // with different clip rectangles.
        const float rect[4] = {record.m_clip.minX, record.m_clip.minY, record.m_clip.maxX, record.m_clip.maxY};
        Render_SetViewportScissor(rect);
        record.m_texture->Bind();
        zadCorvathLevelRenderResource& buffers = *record.m_buffers.Get();
        state.DrawIndexedVertexBuffer(RPT_TRIANGLES, buffers.m_pVertexBuffer.RefType(),
                                      buffers.m_pIndexBuffer.RefType(), kLevelVertexFormat, 4, record.m_nIndices,
                                      record.m_iFirstIndex);
    }
    return skipped;
}
