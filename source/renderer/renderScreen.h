// The virtual 2-D screen: HUD, menus and loading pictures draw textures on a screen of their own
// size (in practice 640 x 480 or 1280 x 960) whatever the window's pixel size. Unless stretching
// is asked for, a viewport wider than 4:3 gets side margins and a narrower one top and bottom
// margins, and the rectangle 0..width x 0..height stays centred; drawing and pointer mapping use
// the same margins.
//
// Callers set the virtual screen once per 2-D pass (SetVirtualScreen), set blending and the 2-D
// program themselves, then draw; everything runs where render commands run. Virtual-screen
// coordinates have their origin at the top left with y down.
//
// The margins are kept as the game was laid out with them: on a wider viewport the 4:3 width is
// W x k with k = 4 / (3a) and ox = (W - W x k) / 2 (80 for W = 640 on 16:9); on a narrower one
// m = 3W / (4a), k = m / H and oy = (H - m) / 2.
#pragma once

#include "framework/types.h"

class zadTextureRenderResource;

// The margins of the 4:3 test for a viewport and a virtual size.
struct zadScreenMargins {
    int32 ratio; // (viewport width x 65536) / viewport height; 87381 is exactly 4:3
    float k;     // the 4:3 area's scale (1 when exactly 4:3)
    float ox;    // side margin (wider viewports)
    float oy;    // top margin (narrower viewports)
};

// width and height of the viewport; W, H the virtual size. An empty viewport has no margins.
zadScreenMargins Render_ComputeScreenMargins(int32 viewportWidth, int32 viewportHeight, float W, float H);

class zadRenderScreen {
public:
    constexpr zadRenderScreen() = default;
    virtual ~zadRenderScreen() = default;
    zadRenderScreen(const zadRenderScreen&) = delete;
    zadRenderScreen& operator=(const zadRenderScreen&) = delete;

    // Stores the size and sets the orthographic projection (-ox, -oy, W + ox, H + oy) through
    // Render_SetOrtho; stretch drops the margins.
    virtual void SetVirtualScreen(bool stretch, float width, float height) {}
    // Viewport pixels (origin top left) to virtual-screen coordinates, with the margins when
    // aspect is set; the inverse of SetVirtualScreen's projection.
    virtual void WindowToScreen(float* x, float* y, bool aspect) {}
    // Reads the current viewport when the flag is set; changes nothing.
    virtual void QueryViewport(float* width, float* height, bool query) {}
    // A rectangle of a stretched virtual screen mapped into the centred 4:3 area.
    virtual void AdjustRectForAspect(float* x, float* y, float* width, float* height) {}
    virtual void DrawTextureWhite(zadTextureRenderResource* texture, float x, float y, float width, float height) {}
    // A width or height <= 0 is the texture's device size.
    virtual void DrawTexture(zadTextureRenderResource* texture, float x, float y, const uint8 rgba[4], float width,
                             float height)
    {
    }
    // The quad grown by the margins: (0, 0, W, H) covers the whole viewport.
    virtual void DrawTextureFullscreen(zadTextureRenderResource* texture, float x, float y, float width, float height,
                                       const uint8 rgba[4])
    {
    }
    virtual void DrawTextureFullscreenWhite(zadTextureRenderResource* texture, float x, float y, float width,
                                            float height)
    {
    }
    // Repeats the texture once per device size.
    virtual void DrawTextureTiled(zadTextureRenderResource* texture, float x, float y, float width, float height,
                                  const uint8 rgba[4])
    {
    }
    // x <= px <= x + picture width and y <= py <= y + picture height.
    virtual bool IsPointInTexture(zadTextureRenderResource* texture, float x, float y, float px, float py)
    {
        return false;
    }
};

class zadRenderScreenLocal final : public zadRenderScreen {
public:
    constexpr zadRenderScreenLocal() = default;

    void SetVirtualScreen(bool stretch, float width, float height) override;
    void WindowToScreen(float* x, float* y, bool aspect) override;
    void AdjustRectForAspect(float* x, float* y, float* width, float* height) override;
    void DrawTextureWhite(zadTextureRenderResource* texture, float x, float y, float width, float height) override;
    void DrawTexture(zadTextureRenderResource* texture, float x, float y, const uint8 rgba[4], float width,
                     float height) override;
    void DrawTextureFullscreen(zadTextureRenderResource* texture, float x, float y, float width, float height,
                               const uint8 rgba[4]) override;
    void DrawTextureFullscreenWhite(zadTextureRenderResource* texture, float x, float y, float width,
                                    float height) override;
    void DrawTextureTiled(zadTextureRenderResource* texture, float x, float y, float width, float height,
                          const uint8 rgba[4]) override;
    bool IsPointInTexture(zadTextureRenderResource* texture, float x, float y, float px, float py) override;

    float m_fWidth = 0.0f;
    float m_fHeight = 0.0f;

private:
    zadScreenMargins Margins() const;
};

namespace zadRender {
// The virtual screen service (a zadRenderScreenLocal).
extern zadRenderScreen* cScreen;
} // namespace zadRender

// One textured quad through the immediate vertex batch, drawn at once: vertices (x, y), (x + w,
// y), (x, y + h), (x + w, y + h) with (s0, t0) .. (s1, t1), triangles (0, 2, 1) and (1, 2, 3).
void Render_DrawTexturedQuad(float x, float y, float width, float height, float s0, float s1, float t0, float t1,
                             const uint8 rgba[4]);
void Render_DrawTexturedQuad(float x, float y, float width, float height);
void Render_DrawTexturedQuad(float x, float y, float width, float height, const uint8 rgba[4]);
