// Screen-space utilities shared by the post-processing passes, the 2-D overlays and the game's
// screens: the orthographic projection for drawing in window pixels, quads that cover the window,
// the current viewport or an aspect-correct rectangle, the window-rectangle to RHI-scissor
// conversion, binding a render target for a pass, copying a target's colour into a texture and
// the display-brightness pass.
//
// Everything runs on the thread that owns the graphics device and draws with the program and
// texture the caller bound, unless a function says otherwise. Rectangles and positions are window
// pixels, origin top left, y down; the RHI's viewport and scissor use the bottom-left origin.
// The 2-D matrices live in the first two members of the "RenderView" block (projection at byte
// 0, model-view at byte 64); without that block the matrix functions do nothing.
//
// Typical pass:
//     Render_SetRenderTarget(target, 0, 0, 0, 1);
//     program->Bind(); ... uniforms ...
//     Render_DrawViewportQuad();
//
// Render_SetOrtho and Render_ApplyBrightness (renderer.h) go through the renderer service; its
// default implementation is the one here.
#pragma once

#include "framework/types.h"
#include "math/matrix.h"
#include "rhi/rhi.h"

// ---- 2-D matrices ----------------------------------------------------------------------------------

// O(l, t, r, b): maps window pixel (l, t) to the top-left corner of clip space and (r, b) to the
// bottom-right, and negates z. Rows (2/(r-l), 0, 0, 0), (0, 2/(t-b), 0, 0), (0, 0, -1, 0),
// (-(l+r)/(r-l), -(t+b)/(t-b), 0, 1).
zadMatrix Render_OrthoMatrix(float left, float top, float right, float bottom);
// Projection = identity, model-view = O(left, top, right, bottom); nothing without the block.
// Not restored afterwards.
void Render_WriteOrtho(float left, float top, float right, float bottom);
// Render_SetOrtho (0, 0, viewport width, viewport height) of zadRHIState::GetViewport.
void Render_SetOrthoToViewport();
// Write the matrix at byte 0 (projection) or 64 (model-view) of the RenderView block.
void Render_LoadProjectionMatrix(const zadMatrix& matrix);
void Render_LoadModelViewMatrix(const zadMatrix& matrix);
// The matrix at byte 0 or 64 of the block's CPU copy; the identity without the block.
zadMatrix Render_ReadProjectionMatrix();
zadMatrix Render_ReadModelViewMatrix();

// ---- quads -----------------------------------------------------------------------------------------

// The texture rows of full-screen and viewport quads: t of the top edge (smaller window y) and
// of the bottom edge. 1 and 0 when the device's origin is bottom left (OpenGL), else 0 and 1.
float Render_QuadTopT();
float Render_QuadBottomT();

// A quad in window pixels over the whole window's viewport (scissor test off, viewport the
// window's afterwards, depth writes back on); width or height 0 means the window's.
void Render_DrawScreenQuad(float x, float y, float width, float height, const uint8 rgba[4]);
void Render_DrawWindowQuad(const uint8 rgba[4]);
// A black quad over the whole window with alpha = opacity x 255 (clamped); blending is the caller's.
void Render_DrawScreenFade(float opacity);

// The largest centred rectangle of an aspect ratio inside a window.
struct zadFittedRect {
    float x;
    float y;
    float width;
    float height;
};
zadFittedRect Render_FitRect(float windowWidth, float windowHeight, float aspectWidth, float aspectHeight);
// Draws Render_FitRect of the window (s and t 0..1, unflipped, white) after Render_SetOrthoToViewport.
void Render_DrawFittedQuad(float aspectWidth, float aspectHeight);
// One quad exactly covering the current viewport; nothing without one. Depth test, depth writes
// and culling stay off afterwards.
void Render_DrawViewportQuad();

// The vertex of the full-screen quad (28 bytes): position, texture coordinate, colour, corner
// index 0..3 (top left, top right, bottom left, bottom right).
struct zadFullscreenQuadVertex {
    float x, y, z;
    float s, t;
    uint8 r, g, b, a;
    int32 corner;
};
static_assert(sizeof(zadFullscreenQuadVertex) == 28, "the full-screen quad's vertex is 28 bytes");
extern const zadRHIVertexAttribute g_fullscreenQuadLayout[4];

// One window-sized quad from two persistent device buffers (made on first use and again after a
// restart); depth writes back on afterwards, the viewport is the caller's.
void Render_DrawFullscreenQuad();
// The same quad drawn with the matrices the block already holds: a caller that draws many of them
// loads the window's matrices once (a zadScopedProjectionMatrix of the identity and a
// zadScopedModelViewMatrix of Render_FullscreenQuadModelView()) instead of four block updates a quad.
void Render_DrawFullscreenQuadUnscoped();
// The model-view matrix the window quad is drawn with (its projection is the identity).
zadMatrix Render_FullscreenQuadModelView();

// ---- render targets and scissor ----------------------------------------------------------------------

// Binds the target (all four attachments) cleared to the colour, viewport and scissor rectangle
// over the whole target, scissor test on.
void Render_SetRenderTarget(zadRHIRenderTarget* target, float r, float g, float b, float a);
// Copies the source's colour attachment 0 into the texture through a cached target of the
// texture's size (the default program, blending off).
void Render_CopyRenderTargetToTexture(zadRHIRenderTarget* pSourceRenderTarget, zadRHI2DTexture* pDest2DTexture);
// The window-rectangle to RHI-scissor conversion (Render_SetScissorRect, Render_SetViewportScissor)
// lives with the images in renderer/image.h.

// ---- brightness --------------------------------------------------------------------------------------

// The display-brightness pass over the finished frame: r_brightness v (0..2) brightens every
// pixel by about 1 + v (two additive-multiply quads above 1). The "_white" texture is bound on
// the current unit; the caller's program draws.
void Render_DrawBrightness();
