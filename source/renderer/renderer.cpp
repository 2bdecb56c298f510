/*
 * Provides the default renderer service and the entry points that reach it. The virtual methods
 * pass matrix and brightness work to the Render_ helpers and quads to the one immediate batch,
 * while the scoped matrix classes and free functions go through zadRender::cRenderer, so a
 * replacement service receives their calls too. The quad methods share the state of that batch:
 * AddQuad fills it, GetPendingVertexCount reports what waits and DrawTriangles draws it.
 */
#include "renderer/renderer.h"

#include "core/cvar.h"
#include "framework/array.h"
#include "framework/hashTable.h"
#include "framework/kstring.h"
#include "platform/platformApp.h"
#include "renderer/renderView.h"
#include "renderer/renderUtils.h"
#include "rhi/rhi.h"

#include <cstdarg>
#include <cstring>

ZAD_CVAR_DEFINE_RANGE(r_brightness, "r_brightness", "0.0", "Applies overall display brightness",
                      CVF_FLOAT | CVF_ARCHIVE, 0.0f, 2.0f);

namespace {
constinit zadRenderer sDefaultRenderer;
} // namespace

namespace zadRender {
// Must never be set to null: the scoped classes and free functions below use it without a check.
constinit zadRenderer* cRenderer = &sDefaultRenderer;
}

//--------------------------------------------------------------------------------------------
// The renderer service's defaults
//--------------------------------------------------------------------------------------------

zadViewport zadRenderer::GetViewport()
{
    // Both the state and its viewport may be absent. The result is then 0 by 0, so callers must
    // check the size before dividing by it.
    if (zadRHI::cState == nullptr) {
        return zadViewport{0, 0, 0, 0};
    }
    const zadRHIViewport* viewport = zadRHI::cState->GetViewport();
    if (viewport == nullptr) {
        return zadViewport{0, 0, 0, 0};
    }
    return zadViewport{viewport->x, viewport->y, viewport->width, viewport->height};
}

zadMatrix zadRenderer::GetProjectionMatrix()
{
    return Render_ReadProjectionMatrix();
}

void zadRenderer::SetProjectionMatrix(const zadMatrix& matrix)
{
    Render_LoadProjectionMatrix(matrix);
}

zadMatrix zadRenderer::GetModelViewMatrix()
{
    return Render_ReadModelViewMatrix();
}

void zadRenderer::SetModelViewMatrix(const zadMatrix& matrix)
{
    Render_LoadModelViewMatrix(matrix);
}

void zadRenderer::SetOrtho(float left, float top, float right, float bottom)
{
    Render_WriteOrtho(left, top, right, bottom);
}

void zadRenderer::ApplyBrightness()
{
    Render_DrawBrightness();
}

// The initialiser list reads the old matrix before the body replaces it; the other way round, the
// new matrix would be saved and the old one lost.
zadScopedProjectionMatrix::zadScopedProjectionMatrix(const zadMatrix& matrix)
    : m_saved(zadRender::cRenderer->GetProjectionMatrix())
{
    zadRender::cRenderer->SetProjectionMatrix(matrix);
}

// Nested scopes unwind in reverse order, so each one puts back the matrix that its enclosing scope
// had set.
zadScopedProjectionMatrix::~zadScopedProjectionMatrix()
{
    zadRender::cRenderer->SetProjectionMatrix(m_saved);
}

zadScopedModelViewMatrix::zadScopedModelViewMatrix(const zadMatrix& matrix)
    : m_saved(zadRender::cRenderer->GetModelViewMatrix())
{
    zadRender::cRenderer->SetModelViewMatrix(matrix);
}

zadScopedModelViewMatrix::~zadScopedModelViewMatrix()
{
    // Goes to the service that cRenderer names now, so the pointer should not change while a scope
    // is open.
    zadRender::cRenderer->SetModelViewMatrix(m_saved);
}

void Render_SetOrtho(float left, float top, float right, float bottom)
{
    zadRender::cRenderer->SetOrtho(left, top, right, bottom);
}

void Render_ApplyBrightness()
{
    zadRender::cRenderer->ApplyBrightness();
}

//--------------------------------------------------------------------------------------------
// The immediate vertex batch
//--------------------------------------------------------------------------------------------

void zadRenderer::AddQuad(float x, float y, float z, float width, float height, float s0, float t0, float s1, float t1,
                          const uint8 rgba[4])
{
    Render_GetImmediateBatch().AddQuad(x, y, z, width, height, s0, t0, s1, t1, rgba);
}

int32 zadRenderer::GetPendingVertexCount()
{
    return Render_GetImmediateBatch().GetPendingVertexCount();
}

void zadRenderer::DrawTriangles()
{
    Render_GetImmediateBatch().DrawTriangles();
}
