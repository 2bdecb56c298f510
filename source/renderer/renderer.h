// The renderer's immediate-drawing services used by the engine core: the viewport, the
// projection and model-view matrices, the white texture, the immediate vertex batch and fonts.
//
// The service object (zadRender::cRenderer) gives every operation a harmless default, so code
// that draws overlays runs before the renderer is up (and without one, in tests) and simply
// draws nothing. Coordinates are window pixels of the current 2-D projection, y growing
// downward. Drawing happens on the thread that executes render commands.
#pragma once

#include "framework/types.h"
#include "math/matrix.h"
#include "renderer/batchedVertices.h"
#include "renderer/renderFont.h"

// A viewport in window pixels.
struct zadViewport {
    int32 x;
    int32 y;
    int32 width;
    int32 height;
};

class zadRenderer {
public:
    constexpr zadRenderer() = default;
    virtual ~zadRenderer() = default;
    zadRenderer(const zadRenderer&) = delete;
    zadRenderer& operator=(const zadRenderer&) = delete;

    // The current viewport of the rendering state (zadRHI::cState); empty without one.
    virtual zadViewport GetViewport();

    // The projection (bytes 0 to 63) and model-view (bytes 64 to 127) matrices of the
    // "RenderView" uniform block. Without the block's device buffer the getters give the
    // identity and the setters do nothing.
    virtual zadMatrix GetProjectionMatrix();
    virtual void SetProjectionMatrix(const zadMatrix& matrix);
    virtual zadMatrix GetModelViewMatrix();
    virtual void SetModelViewMatrix(const zadMatrix& matrix);

    // Binds the white texture ("_white") to the current texture unit.
    virtual void BindWhiteTexture() {}

    // Appends one textured quad to the immediate vertex batch (Render_GetImmediateBatch).
    virtual void AddQuad(float x, float y, float z, float width, float height, float s0, float t0, float s1, float t1,
                         const uint8 rgba[4]);
    // Vertices waiting in the batch.
    virtual int32 GetPendingVertexCount();
    // Draws the batch's pending range; callers test the pending vertex count first.
    virtual void DrawTriangles();

    // A new font rasterised from a TrueType file of the package file system (an unloaded one
    // when the file is missing or refused). The caller (zadFont::GetTrueTypeFont) enters it in
    // the font table; tests stand in for it here.
    virtual zadFont* LoadTrueTypeFont(const char* path, float size, bool flag, int filter);
    // Sets a 2-D orthographic projection of the rectangle, y growing downward
    // (Render_WriteOrtho, renderer/renderUtils.h).
    virtual void SetOrtho(float left, float top, float right, float bottom);
    // Draws the full-window brightness quads for r_brightness (Render_DrawBrightness).
    virtual void ApplyBrightness();
};

namespace zadRender {
// The renderer service. Constant-initialised, so it is usable from static initialisers.
extern zadRenderer* cRenderer;
} // namespace zadRender

// Renderer start-up (after the rendering hardware interface is up): initialises the render
// command list, fires "OnInit" in the render event table, creates the global textures (the
// cursor "gfx/cursor.png" among them) and the device side of every global render resource.
void Render_Init();
// Prints "Shutting down renderer", fires "OnShutdown" and releases the device side of every
// render resource.
void Render_Shutdown();
// After a video restart: "Restarting renderer\n", "OnRestart", drops the queued commands,
// re-creates every initialised resource's device side, flushes threaded commands,
// "OnPostRestart".
void Render_Restart();
// After each presented frame: ages the render-target caches and fires "OnPostFrame".
void Render_PostFrame();
// The start of a main-loop frame: zadRHIState::Present, zadRenderCommandList::SwapFrameData,
// Render_PostFrame.
void Render_EndFrame();
// For platforms that suspend the application: "Suspending renderer\n", a flush of threaded
// commands and zadRHIState::Suspend; "Resuming renderer\n" and zadRHIState::Resume.
void Render_Suspend();
void Render_Resume();

// Immediate 2-D drawing.
void Render_SetOrtho(float left, float top, float right, float bottom);
void Render_ApplyBrightness();

// The on-screen debug text stack (renderer/debugDraw.cpp): label/value lines pushed during a
// frame on the device thread, drawn with the console font by Render_DrawDebugText at the frame's
// end (labels green at x = 32, values yellow at x = 192 or further right after a long label, 16
// pixels a line from y = 32) and emptied by the frame-begin render command. At most 1024 lines
// are kept in one frame; the rest are dropped with one warning per frame.
void Render_AddDebugText(const char* text);
// Pushes one line of a label and a printf-style value (cut at 1023 characters); either may be
// null.
void Render_PrintDebugText(const char* label, const char* fmt, ...) ZAD_PRINTF_FMT(2, 3);
// Pushes a line with an empty label and value.
void Render_PrintDebugBlankLine();
int32 Render_GetDebugTextCount();
// Lines the stack has room for (it grows by 128 at a time).
uint32 Render_GetDebugTextCapacity();
// The label / value of a pushed line; null outside 0 .. count - 1.
const char* Render_GetDebugText(int32 index);
const char* Render_GetDebugTextValue(int32 index);
void Render_ClearDebugText();
void Render_DrawDebugText();
// The font of the debug text and the 3-D labels (the console sets it at start-up).
void Render_SetDebugTextFont(zadFont* font);
zadFont* Render_GetDebugTextFont();

// Replaces the projection matrix for the scope and restores the previous one at its end.
class zadScopedProjectionMatrix {
public:
    explicit zadScopedProjectionMatrix(const zadMatrix& matrix);
    ~zadScopedProjectionMatrix();
    zadScopedProjectionMatrix(const zadScopedProjectionMatrix&) = delete;
    zadScopedProjectionMatrix& operator=(const zadScopedProjectionMatrix&) = delete;

private:
    zadMatrix m_saved;
};

// Replaces the model-view matrix for the scope and restores the previous one at its end.
class zadScopedModelViewMatrix {
public:
    explicit zadScopedModelViewMatrix(const zadMatrix& matrix);
    ~zadScopedModelViewMatrix();
    zadScopedModelViewMatrix(const zadScopedModelViewMatrix&) = delete;
    zadScopedModelViewMatrix& operator=(const zadScopedModelViewMatrix&) = delete;

private:
    zadMatrix m_saved;
};
