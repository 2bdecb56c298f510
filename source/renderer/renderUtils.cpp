/*
 * Draws textured or flat quads in pixel coordinates by loading a matrix pair into the shared view
 * block, queueing four corners in the immediate batch and drawing at once, while those matrices
 * are still in place. The full-screen quad instead draws from two buffers kept in function
 * statics. Fade and brightness reduce to whole-window quads with a computed colour, and the colour
 * copy is a viewport quad drawn into a cached target that borrows the destination texture. Device
 * state is global and only partly put back, so a caller has to know which viewport, scissor, blend
 * and depth settings a draw leaves behind.
 */
#include "renderer/renderUtils.h"

#include "core/cvar.h"
#include "framework/assert.h"
#include "platform/platformApp.h"
#include "renderer/batchedVertices.h"
#include "renderer/renderResource.h"
#include "renderer/renderTargetCache.h"
#include "renderer/renderView.h"
#include "renderer/renderer.h"
#include "renderer/texture.h"

#include <cmath>
#include <cstring>

extern zadCvar r_brightness;

namespace {

const uint8 kRenderUtilsWhite[4] = {255, 255, 255, 255};

// The platform app is dereferenced without a check, so it must exist before any window-sized draw.
float WindowWidth()
{
    return float(zadPlatform::cApp->m_width);
}

float WindowHeight()
{
    return float(zadPlatform::cApp->m_height);
}

// Without the view block the write is silently dropped, and draws go on with whatever matrices are
// in effect.
void LoadMatrix(const zadMatrix& matrix, uint32 offset)
{
    if (zadRHIUniformBuffer* block = Render_GetRenderViewBuffer()) {
        block->Update(&matrix.m[0][0], offset, 64);
    }
}

zadMatrix ReadMatrix(uint32 offset)
{
    zadMatrix matrix;
    zadRHIUniformBuffer* block = Render_GetRenderViewBuffer();
    // The block must hold all 64 bytes of the matrix past the offset: the model-view at byte 64
    // needs a block of at least 128 bytes. If the block, its size or its CPU copy falls short, the
    // default-constructed identity is returned.
    if (block != nullptr && block->m_dwSize >= offset + 64) {
        if (const void* data = block->GetData()) {
            std::memcpy(&matrix.m[0][0], static_cast<const uint8*>(data) + offset, 64);
        }
    }
    return matrix;
}

// Depth test, depth writes and culling off before a screen-space draw.
void ScreenDrawState()
{
    zadRHI::cState->EnableDepthTest(false);
    zadRHI::cState->SetDepthMask(0);
    zadRHI::cState->EnableCull(false);
}

// Flushes the batch shared with other immediate drawing, so vertices queued earlier and still
// pending are drawn here too, under the current matrices and state.
void DrawBatchTriangles()
{
    zadBatchedVertices& batch = Render_GetImmediateBatch();
    if (batch.GetPendingVertexCount() > 0) {
        batch.DrawTriangles();
    }
}

} // namespace

// ---- 2-D matrices ----------------------------------------------------------------------------------

zadMatrix Render_OrthoMatrix(float left, float top, float right, float bottom)
{
    // Starts from the identity, so only the scale and the translation need filling in; the
    // translation sits in row 3. For (0, 0, 800, 600), m[0][0] is 0.0025, m[1][1] is -1/300,
    // m[3][0] is -1 and m[3][1] is 1. Pixel (0, 0) then lands on (-1, 1) and pixel (800, 600) on
    // (1, -1). Opposite edges must differ, or the divisions have a zero divisor.
    zadMatrix o;
    o.m[0][0] = 2.0f / (right - left);
    o.m[1][1] = 2.0f / (top - bottom);
    o.m[2][2] = -1.0f;
    o.m[3][0] = -(left + right) / (right - left);
    o.m[3][1] = -(top + bottom) / (top - bottom);
    o.m[3][2] = 0.0f;
    o.m[3][3] = 1.0f;
    return o;
}

void Render_WriteOrtho(float left, float top, float right, float bottom)
{
    // The whole transform goes into the model-view; the identity projection keeps an earlier 3-D
    // projection from being applied on top of it.
    Render_LoadProjectionMatrix(zadMatrix());
    Render_LoadModelViewMatrix(Render_OrthoMatrix(left, top, right, bottom));
}

void Render_SetOrthoToViewport()
{
    // With no device state or no viewport the matrices stay as they were.
    if (zadRHI::cState == nullptr) {
        return;
    }
    const zadRHIViewport* viewport = zadRHI::cState->GetViewport();
    if (viewport == nullptr) {
        return;
    }
    Render_SetOrtho(0.0f, 0.0f, float(viewport->width), float(viewport->height));
}

void Render_LoadProjectionMatrix(const zadMatrix& matrix)
{
    LoadMatrix(matrix, RENDERVIEW_PROJECTION_OFFSET);
}

void Render_LoadModelViewMatrix(const zadMatrix& matrix)
{
    LoadMatrix(matrix, RENDERVIEW_MODELVIEW_OFFSET);
}

zadMatrix Render_ReadProjectionMatrix()
{
    return ReadMatrix(RENDERVIEW_PROJECTION_OFFSET);
}

zadMatrix Render_ReadModelViewMatrix()
{
    return ReadMatrix(RENDERVIEW_MODELVIEW_OFFSET);
}

// ---- quads -----------------------------------------------------------------------------------------

float Render_QuadTopT()
{
    // Without a device context the origin counts as top left, giving 0 here and 1 for the bottom
    // edge.
    return zadRHI::cCtx != nullptr && zadRHI::cCtx->HasBottomLeftOrigin() ? 1.0f : 0.0f;
}

float Render_QuadBottomT()
{
    return 1.0f - Render_QuadTopT();
}

void Render_DrawScreenQuad(float x, float y, float width, float height, const uint8 rgba[4])
{
    const float W = WindowWidth();
    const float H = WindowHeight();
    // The quad is measured in window pixels, so a scissor or viewport left over from a
    // render-target pass would clip or rescale it. Neither is restored afterwards.
    zadRHI::cState->EnableScissorTest(false);
    zadRHI::cState->ResetScissorRect();
    zadRHI::cState->SetViewportToWindow();
    {
        // The draw has to happen inside this scope: the vertices are raw pixels, and the previous
        // matrices come back when the two guards end.
        zadScopedProjectionMatrix projection(zadMatrix{});
        zadScopedModelViewMatrix modelView(Render_OrthoMatrix(0.0f, 0.0f, W, H));
        // A zero size takes the full window size without subtracting the position, so x = 100 with
        // width 0 reaches 100 pixels past the right edge.
        if (width == 0.0f) {
            width = W;
        }
        if (height == 0.0f) {
            height = H;
        }
        Render_GetImmediateBatch().AddQuad(x, y, 0.0f, width, height, 0.0f, Render_QuadTopT(), 1.0f,
                                           Render_QuadBottomT(), rgba);
        ScreenDrawState();
        DrawBatchTriangles();
        // Only depth writes are turned back on; the depth test and culling stay off for whatever
        // draws next.
        zadRHI::cState->SetDepthMask(1);
    }
}

void Render_DrawWindowQuad(const uint8 rgba[4])
{
    Render_DrawScreenQuad(0.0f, 0.0f, 0.0f, 0.0f, rgba);
}

void Render_DrawScreenFade(float opacity)
{
    // NaN fades nothing: the comparison below fails and alpha stays 0.
    float alpha = 0.0f;
    // Clamping comes before the integer conversion, so the value always fits a byte: opacity 0.5
    // gives 127.5, cut to 127, and 3.0 gives 255. A zero alpha still draws the quad and so still
    // changes the viewport and scissor.
    if (opacity * 255.0f > 0.0f) {
        alpha = opacity * 255.0f < 255.0f ? opacity * 255.0f : 255.0f;
    }
    const uint8 colour[4] = {0, 0, 0, uint8(int32(alpha))};
    if (zadTextureRenderResource* white = Render_GetWhiteTexture()) {
        white->Bind();
    }
    Render_DrawScreenQuad(0.0f, 0.0f, 0.0f, 0.0f, colour);
}

zadFittedRect Render_FitRect(float windowWidth, float windowHeight, float aspectWidth, float aspectHeight)
{
    zadFittedRect rect{0.0f, 0.0f, windowWidth, windowHeight};
    // A window wider than the aspect gets bars left and right, otherwise top and bottom. A
    // 1920x1080 window with aspect 4:3 gives 1440x1080 at x = 240; a 1280x1024 window with 16:9
    // gives 1280x720 at y = 152. Heights and aspect values must be non-zero.
    if (windowWidth / windowHeight > aspectWidth / aspectHeight) {
        rect.height = windowHeight;
        rect.width = windowHeight * aspectWidth / aspectHeight;
    } else {
        rect.width = windowWidth;
        rect.height = windowWidth * aspectHeight / aspectWidth;
    }
    rect.x = windowWidth > rect.width ? (windowWidth - rect.width) * 0.5f : 0.0f;
    rect.y = windowHeight > rect.height ? (windowHeight - rect.height) * 0.5f : 0.0f;
    return rect;
}

void Render_DrawFittedQuad(float aspectWidth, float aspectHeight)
{
    // The projection spans the viewport while the rectangle is computed from the window, so the
    // centring holds when both have the same size. The matrices stay loaded afterwards.
    Render_SetOrthoToViewport();
    const zadFittedRect rect = Render_FitRect(WindowWidth(), WindowHeight(), aspectWidth, aspectHeight);
    Render_GetImmediateBatch().AddQuad(rect.x, rect.y, 0.0f, rect.width, rect.height, 0.0f, 0.0f, 1.0f, 1.0f,
                                       kRenderUtilsWhite);
    DrawBatchTriangles();
}

void Render_DrawViewportQuad()
{
    const zadRHIViewport* viewport = zadRHI::cState->GetViewport();
    if (viewport == nullptr) {
        return;
    }
    const float W = float(viewport->width);
    const float H = float(viewport->height);
    // Sizing the quad from the viewport instead of the window makes it cover a render target of
    // any size, which the colour copy below relies on.
    zadScopedProjectionMatrix projection(zadMatrix{});
    zadScopedModelViewMatrix modelView(Render_OrthoMatrix(0.0f, 0.0f, W, H));
    Render_GetImmediateBatch().AddQuad(0.0f, 0.0f, 0.0f, W, H, 0.0f, Render_QuadTopT(), 1.0f, Render_QuadBottomT(),
                                       kRenderUtilsWhite);
    ScreenDrawState();
    DrawBatchTriangles();
}

// The third value is the byte offset into zadFullscreenQuadVertex: 12 bytes of position, 8 of
// texture coordinate and 4 of colour put the corner index at 24. A change to that struct must be
// matched here.
const zadRHIVertexAttribute g_fullscreenQuadLayout[4] = {
    {0, RVF_FLOAT3, 0, 0},
    {1, RVF_FLOAT2, 12, 0},
    {2, RVF_UBYTE4N, 20, 0},
    {3, RVF_INT1, 24, 0},
};

zadMatrix Render_FullscreenQuadModelView()
{
    return Render_OrthoMatrix(0.0f, 0.0f, WindowWidth(), WindowHeight());
}

void Render_DrawFullscreenQuad()
{
    zadScopedProjectionMatrix projection(zadMatrix{});
    zadScopedModelViewMatrix modelView(Render_FullscreenQuadModelView());
    Render_DrawFullscreenQuadUnscoped();
}

void Render_DrawFullscreenQuadUnscoped()
{
    static zadGlobalRenderResource<zadVertexBuffer> sVertices;
    static zadGlobalRenderResource<zadIndexBuffer> sIndices;
    // The colour the vertices were last rewritten with; starts as the bytes (0, 0, 0, 255).
    static uint32 sColourWord = [] {
        const uint8 bytes[4] = {0, 0, 0, 255};
        uint32 word;
        std::memcpy(&word, bytes, 4);
        return word;
    }();

    const float W = WindowWidth();
    const float H = WindowHeight();
    const float top = Render_QuadTopT();
    const float bottom = Render_QuadBottomT();
    const zadFullscreenQuadVertex vertices[4] = {
        {0.0f, 0.0f, 0.0f, 0.0f, top, 255, 255, 255, 255, 0},
        {W, 0.0f, 0.0f, 1.0f, top, 255, 255, 255, 255, 1},
        {0.0f, H, 0.0f, 0.0f, bottom, 255, 255, 255, 255, 2},
        {W, H, 0.0f, 1.0f, bottom, 255, 255, 255, 255, 3},
    };
    // One vertex's colour stands for all four, since they share it; packing the bytes into a word
    // makes the comparison a single test.
    uint32 quadColour;
    std::memcpy(&quadColour, &vertices[0].r, 4);

    if (sVertices.m_pBuffer.RefType() == nullptr) {
        // Creation leaves the colour word untouched, so the next call still sees a difference and
        // rewrites the buffer once; after that the words match and the upload is skipped.
        sVertices.m_pBuffer =
            zadRHI::cState->CreateVertexBuffer(vertices, 4, int32(sizeof(zadFullscreenQuadVertex)), RBOU_DYNAMIC);
    } else if (sColourWord != quadColour) {
        if (void* mapped = sVertices.m_pBuffer.RefType()->Map(RBOA_WRITE, true, 0, 0)) {
            std::memcpy(mapped, vertices, sizeof(vertices));
            sVertices.m_pBuffer.RefType()->Unmap();
            // Recorded only after a successful map, so a failed one is tried again on the next
            // call.
            sColourWord = quadColour;
        }
    }
    if (sIndices.m_pBuffer.RefType() == nullptr) {
        // Two triangles sharing the diagonal from top right to bottom left, both wound the same
        // way.
        static const uint16 kIndices[6] = {0, 2, 1, 1, 2, 3};
        sIndices.m_pBuffer = zadRHI::cState->CreateIndexBuffer(kIndices, 6, 2, RBOU_STATIC);
    }

    ScreenDrawState();
    // If either buffer could not be created the draw is skipped, but depth writes are still turned
    // back on below.
    if (sVertices.m_pBuffer.RefType() != nullptr && sIndices.m_pBuffer.RefType() != nullptr) {
        zadRHI::cState->DrawIndexedVertexBuffer(RPT_TRIANGLES, sVertices.m_pBuffer.RefType(),
                                                sIndices.m_pBuffer.RefType(), g_fullscreenQuadLayout, 4, 0, 0);
    }
    zadRHI::cState->SetDepthMask(1);
}

// ---- render targets and scissor ----------------------------------------------------------------------

void Render_SetRenderTarget(zadRHIRenderTarget* target, float r, float g, float b, float a)
{
    zadRHI::cState->BindRenderTargetAndClear(target, r, g, b, a, 15);
    const int32 width = target != nullptr ? target->m_width : 0;
    const int32 height = target != nullptr ? target->m_height : 0;
    // Viewport and scissor do not follow the bound target by themselves, so both are set here. The
    // scissor test stays on: a later pass with a larger target must set its own rectangle or be
    // clipped to this one. A null target gives a 0 by 0 area.
    zadRHI::cState->SetViewport(0, 0, width, height);
    zadRHI::cState->EnableScissorTest(true);
    zadRHI::cState->SetScissorRect(0, 0, width, height);
}

void Render_CopyRenderTargetToTexture(zadRHIRenderTarget* pSourceRenderTarget, zadRHI2DTexture* pDest2DTexture)
{
    ZAD_ASSERT(pSourceRenderTarget);
    ZAD_ASSERT(pDest2DTexture);
    // Keeps null away from the dereferences below should execution continue past the assertions.
    if (pSourceRenderTarget == nullptr || pDest2DTexture == nullptr) {
        return;
    }
    const int32 width = pDest2DTexture->m_width;
    const int32 height = pDest2DTexture->m_height;
    zadRHI::cShaders->BindDefaultShader();
    zadRHI::cState->EnableBlend(false);
    zadRHI::cState->SetActiveTextureUnit(0);
    zadRHI::cState->EnableMultisample(false);

    // The cache treats an object as free while it holds the only reference. Holding a second one
    // keeps this target from being handed out again until the copy is finished; it is dropped on
    // return.
    zadRefCountPtr<zadRHIRenderTarget> held(RTCache_GetRenderTarget(width, height, RCLEAR_COLOR));
    zadRHIRenderTarget* target = held.RefType();
    if (target == nullptr) {
        // The device made no target: the texture keeps what it held.
        return;
    }
    // Attached before the bind, so that the clear and the draw land in the destination texture.
    target->AttachColor(0, pDest2DTexture, RPF_RGBA8, 0);
    zadRHI::cState->BindRenderTargetAndClear(target, 0.0f, 0.0f, 0.0f, 1.0f, 15);
    zadRHI::cState->SetViewport(0, 0, target->m_width, target->m_height);
    zadRHI::cState->EnableScissorTest(true);
    zadRHI::cState->SetScissorRect(0, 0, target->m_width, target->m_height);
    // The quad maps the whole source onto the whole destination, so differing sizes scale the
    // image instead of cropping it.
    zadRHI::cState->BindTexture(pSourceRenderTarget->GetColorAttachment(0));
    Render_DrawViewportQuad();
    // Only the target is unbound: the viewport and scissor rectangle keep the texture's size, the
    // scissor test stays on and blending stays off, so the caller sets what it needs next.
    zadRHI::cState->UnbindRenderTarget();
}

// ---- brightness --------------------------------------------------------------------------------------

void Render_DrawBrightness()
{
    if (zadRHI::cState == nullptr) {
        return;
    }
    float v = r_brightness.GetFloat();
    // Out-of-range and non-finite values act as the nearer bound (NaN as 0).
    if (!(v > 0.0f)) {
        v = 0.0f;
    } else if (v >= 2.0f) {
        v = 2.0f;
    }
    if (zadTextureRenderResource* white = Render_GetWhiteTexture()) {
        white->Bind();
    }
    zadRHI::cState->EnableBlend(true);
    // Set before the quads because the quad function leaves blending alone; both quads are drawn
    // with this function.
    zadRHI::cState->SetBlendFunc(RBF_COLOR, RBF_ONE, RBF_ZERO, RBF_ZERO);
    // The first quad carries the part of v up to 1 and the second the remainder: v = 0.5 draws one
    // quad of grey 127, while v = 1.5 draws 255 and then 127.
    const uint8 first = uint8(int32((v < 1.0f ? v : 1.0f) * 255.0f));
    const uint8 colour[4] = {first, first, first, 255};
    Render_DrawScreenQuad(0.0f, 0.0f, 0.0f, 0.0f, colour);
    if (v > 1.0f) {
        const float rest = v - 1.0f < 1.0f ? v - 1.0f : 1.0f;
        const uint8 second = uint8(int32(rest * 255.0f));
        const uint8 colour2[4] = {second, second, second, 255};
        Render_DrawScreenQuad(0.0f, 0.0f, 0.0f, 0.0f, colour2);
    }
    // Puts ordinary alpha blending back for later 2-D drawing; blending itself stays enabled.
    zadRHI::cState->SetBlendFunc(RBF_SRC_ALPHA, RBF_ONE_MINUS_SRC_ALPHA, RBF_ZERO, RBF_ZERO);
    zadRHI::cState->SetDepthMask(1);
}
