// The visibility view: every visible room as red wireframe, turning green inside the screen
// rectangle through which it is seen, with the rectangles outlined in cyan (not under the
// wireframe cheat). Runs on the draw side in place of the surface pass.
#include "game/model/debugOverlays.h"

#include "game/game.h"
#include "game/level/corvathLevel.h"
#include "game/model/worldPass.h"
#include "game/model/worldSettings.h"
#include "renderer/batchedVertices.h"
#include "renderer/image.h"
#include "renderer/renderView.h"
#include "renderer/renderer.h"
#include "renderer/texture.h"

namespace {

// Draws the texture-group ranges of one group recorded for the view.
void VisibilityDebug_DrawGroup(const zadCorvathLocalSubView& subView, int32 group)
{
    // Binds no texture itself and ignores the records' own m_texture, so whatever the caller bound
    // last colours the lines.
    zadRHIState& state = *zadRHI::cState;
    for (auto* node = subView.m_surfaces.Head(); node != nullptr; node = node->pNext) {
        const zadCorvathSurfaceDrawRecord& record = node->payload;
        // One visible group can own several records, one per texture group, so the walk goes on
        // after a match. The full list is searched on each call: with 10 visible groups and 200
        // records, the two draws per group below visit 4000 records.
        if (record.m_iGroup != group || !record.m_buffers) {
            continue;
        }
        const zadCorvathLevelRenderResource& buffers = *record.m_buffers.Get();
        state.DrawIndexedVertexBuffer(RPT_TRIANGLES, buffers.m_pVertexBuffer.RefType(),
                                      buffers.m_pIndexBuffer.RefType(), kLevelVertexFormat, 4, record.m_nIndices,
                                      record.m_iFirstIndex);
    }
}

// A null texture selects the white one. When that is missing too, nothing is bound and the
// previous binding stays.
void VisibilityDebug_Bind(zadTextureRenderResource* texture)
{
    if (texture != nullptr) {
        texture->Bind();
    } else if (zadTextureRenderResource* white = Render_GetWhiteTexture()) {
        white->Bind();
    }
}

} // namespace

void DebugOverlay_DrawVisibility(zadCorvathLocalSubView& subView)
{
    zadRHIState& state = *zadRHI::cState;
    zadRHI::cShaders->BindDefaultShader();
    state.SetActiveTextureUnit(0);
    VisibilityDebug_Bind(nullptr);
    state.EnableScissorTest(true);
    const zadRHIViewport* viewport = state.GetViewport();
    // Copied by value; without a current viewport the size is 0 by 0, which gives the outlines an
    // empty projection.
    const zadRHIViewport port = viewport != nullptr ? *viewport : zadRHIViewport{0, 0, 0, 0};
    Render_SetOrtho(0.0f, 0.0f, float(port.width), float(port.height));
    if ((GameInstance().m_cheatFlags & kCheatFlagWireframe) == 0) {
        static const uint8 kCyan[4] = {0, 255, 255, 255};
        zadBatchedVertices& batch = Render_GetImmediateBatch();
        // The outlines lie on the edges of the clip rectangles, so a scissor rectangle left from
        // earlier drawing could cut them off.
        state.EnableScissorTest(false);
        for (auto* node = subView.m_visibleGroups.Head(); node != nullptr; node = node->pNext) {
            const zadScreenRect& r = node->payload.m_clip;
            if (r.IsEmpty()) {
                continue;
            }
            // Four separate lines walk round the rectangle. With min (100, 50) and max (300, 200)
            // they run (100, 50), (300, 50), (300, 200), (100, 200) and back to the start.
            batch.AddLine(r.minX, r.minY, 0.0f, r.maxX, r.minY, 0.0f, kCyan);
            batch.AddLine(r.maxX, r.minY, 0.0f, r.maxX, r.maxY, 0.0f, kCyan);
            batch.AddLine(r.maxX, r.maxY, 0.0f, r.minX, r.maxY, 0.0f, kCyan);
            batch.AddLine(r.minX, r.maxY, 0.0f, r.minX, r.minY, 0.0f, kCyan);
        }
        if (batch.GetPendingVertexCount() > 0) {
            batch.DrawLines();
        }
    }
    zadShader& noColor = WorldPass_GetShader("progs/mxworld_nocolor");
    if (noColor.IsUsable()) {
        noColor.m_pShader->Bind();
    } else {
        zadRHI::cShaders->BindDefaultShader();
    }
    // The outlines were drawn in window pixels; the level geometry needs the sub-view's own
    // projection and view matrices, so these go in before the first group is drawn.
    if (zadRHIUniformBuffer* block = Render_GetRenderViewBuffer()) {
        block->Update(&subView.m_view.m_matrices.projection, RENDERVIEW_PROJECTION_OFFSET, 64);
        block->Update(&subView.m_view.m_matrices.view, RENDERVIEW_MODELVIEW_OFFSET, 64);
    }
    state.EnableCull(true);
    state.EnableDepthTest(true);
    state.SetCullFace(RCULL_BACK);
    state.EnableScissorTest(true);
    // Line mode holds for both draws of every group below and has to be set back to fill at the
    // end, or later passes would draw their triangles as lines.
    state.SetPolygonMode(RPM_LINE);
    for (auto* node = subView.m_visibleGroups.Head(); node != nullptr; node = node->pNext) {
        const zadCorvathVisibleGroup& visible = node->payload;
        if (visible.m_pGroup == nullptr) {
            continue;
        }
        // The group is first drawn whole, with the scissor test off, then again with the other
        // texture inside its clip rectangle. The order matters: the second draw has to land on top
        // of the first for the change of colour to show.
        state.EnableScissorTest(false);
        VisibilityDebug_Bind(WorldPass_GetVisibilityTexture(false));
        VisibilityDebug_DrawGroup(subView, visible.m_pGroup->m_number);
        state.EnableScissorTest(true);
        const float rect[4] = {visible.m_clip.minX, visible.m_clip.minY, visible.m_clip.maxX, visible.m_clip.maxY};
        Render_SetViewportScissor(rect);
        VisibilityDebug_Bind(WorldPass_GetVisibilityTexture(true));
        VisibilityDebug_DrawGroup(subView, visible.m_pGroup->m_number);
    }
    state.EnableScissorTest(false);
    state.SetPolygonMode(RPM_FILL);
}
