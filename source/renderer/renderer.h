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

// A viewport in window pixels.
struct zadViewport {
    int32 x;
    int32 y;
    int32 width;
    int32 height;
};

// A font of the renderer. The base draws nothing and measures 0.
class zadFont {
public:
    constexpr zadFont() = default;
    virtual ~zadFont() = default;
    zadFont(const zadFont&) = delete;
    zadFont& operator=(const zadFont&) = delete;

    // Queues one textured quad per character at (x, y) with the top and bottom colours (RGBA);
    // '\n' starts a new line and '\r' is ignored.
    virtual void DrawString(const char* text, float x, float y, float scale, bool centre, const uint8 top[4],
                            const uint8 bottom[4])
    {
    }
    // Width in pixels of the widest line of the first count characters (all when count <= 0).
    virtual float StringWidth(const char* text, float scale, int count) { return 0.0f; }
};

class zadRenderer {
public:
    constexpr zadRenderer() = default;
    virtual ~zadRenderer() = default;
    zadRenderer(const zadRenderer&) = delete;
    zadRenderer& operator=(const zadRenderer&) = delete;

    // The current viewport of the rendering state; empty without one.
    virtual zadViewport GetViewport() { return zadViewport{0, 0, 0, 0}; }

    // The projection and model-view matrices of the render-view constant block.
    virtual zadMatrix GetProjectionMatrix() { return zadMatrix(); }
    virtual void SetProjectionMatrix(const zadMatrix& matrix) {}
    virtual zadMatrix GetModelViewMatrix() { return zadMatrix(); }
    virtual void SetModelViewMatrix(const zadMatrix& matrix) {}

    // Binds the white texture ("_white") to the current texture unit.
    virtual void BindWhiteTexture() {}

    // Appends one textured quad to the immediate vertex batch.
    virtual void AddQuad(float x, float y, float z, float width, float height, float s0, float t0, float s1,
                         float t1, const uint8 rgba[4])
    {
    }
    // Vertices waiting in the batch.
    virtual int32 GetPendingVertexCount() { return 0; }
    // Draws and empties the batch; callers test the pending vertex count first.
    virtual void DrawTriangles() {}
};

namespace zadRender {
// The renderer service. Constant-initialised, so it is usable from static initialisers.
extern zadRenderer* cRenderer;
} // namespace zadRender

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
