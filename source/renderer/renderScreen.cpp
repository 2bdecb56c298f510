/*
 * Maps a virtual 2-D screen onto the viewport and draws textured quads on it. SetVirtualScreen has
 * to come first, as it stores the size from which later calls work out their margins. Margins are
 * computed anew from the current viewport, so a changed viewport affects pointer mapping and
 * full-screen quads at once, while the projection waits for the next SetVirtualScreen. The drawing
 * methods bind their texture and end in Render_DrawTexturedQuad, which draws before it returns.
 */
#include "renderer/renderScreen.h"

#include "renderer/renderer.h"
#include "renderer/texture.h"

namespace {

// Constant-initialised together with cScreen, so static constructors elsewhere can already use the
// pointer.
constinit zadRenderScreenLocal sScreen;

const uint8 kWhite[4] = {255, 255, 255, 255};

// 65536 x 4 / 3 with the fraction dropped.
constexpr int32 kFourByThree = 87381;

} // namespace

namespace zadRender {
constinit zadRenderScreen* cScreen = &sScreen;
}

zadScreenMargins Render_ComputeScreenMargins(int32 viewportWidth, int32 viewportHeight, float W, float H)
{
    zadScreenMargins out{kFourByThree, 1.0f, 0.0f, 0.0f};
    if (viewportWidth <= 0 || viewportHeight <= 0) {
        // No viewport to fit: drawn as if exactly 4:3.
        return out;
    }
    // 64-bit so that very wide sizes cannot overflow; the quotient is what 32-bit sizes give.
    out.ratio = int32((int64(viewportWidth) * 65536) / int64(viewportHeight));
    // Both sides drop the fraction: 1280 x 960 gives 87381.33, cut to 87381, so an exact 4:3
    // viewport keeps scale 1 and no margins.
    if (out.ratio == kFourByThree) {
        return out;
    }
    const float a = float(out.ratio) / 65536.0f;
    if (out.ratio > kFourByThree) {
        out.k = 4.0f / (3.0f * a);
        out.ox = (W - W * out.k) / 2.0f;
    } else {
        // For a 1280 x 1024 viewport and a 640 x 480 screen, ratio is 81920 and a is 1.25, so m is
        // 384, k is 0.8 and oy is 48.
        const float m = (3.0f / (4.0f * a)) * W;
        out.k = m / H;
        out.oy = (H - m) / 2.0f;
    }
    return out;
}

zadScreenMargins zadRenderScreenLocal::Margins() const
{
    const zadViewport v = zadRender::cRenderer->GetViewport();
    return Render_ComputeScreenMargins(v.width, v.height, m_fWidth, m_fHeight);
}

void zadRenderScreenLocal::SetVirtualScreen(bool stretch, float width, float height)
{
    // Stored first, because Margins reads these members.
    m_fWidth = width;
    m_fHeight = height;
    float ox = 0.0f;
    float oy = 0.0f;
    if (!stretch) {
        const zadScreenMargins margins = Margins();
        ox = margins.ox;
        oy = margins.oy;
    }
    // The stretch choice is not kept, so callers of WindowToScreen must pass the aspect flag that
    // matches it.
    Render_SetOrtho(-ox, -oy, width + ox, height + oy);
}

// Converts in place; an empty viewport leaves the values as they were. On 1920 x 1080 with a 640 x
// 480 screen and aspect set, x = 960 becomes 0.5 x 800 - 80 = 320, and x = 0 becomes -80, the left
// edge of the margin.
void zadRenderScreenLocal::WindowToScreen(float* x, float* y, bool aspect)
{
    const zadViewport v = zadRender::cRenderer->GetViewport();
    if (v.width <= 0 || v.height <= 0) {
        return;
    }
    float ox = 0.0f;
    float oy = 0.0f;
    if (aspect) {
        const zadScreenMargins margins = Render_ComputeScreenMargins(v.width, v.height, m_fWidth, m_fHeight);
        ox = margins.ox;
        oy = margins.oy;
    }
    *x = *x / float(v.width) * (m_fWidth + 2.0f * ox) - ox;
    *y = *y / float(v.height) * (m_fHeight + 2.0f * oy) - oy;
}

void zadRenderScreenLocal::AdjustRectForAspect(float* x, float* y, float* width, float* height)
{
    const zadScreenMargins margins = Margins();
    // At most one axis changes. With k = 0.75 and ox = 80, x = 0 and width = 640 become 80 and
    // 480.
    if (margins.ratio > kFourByThree) {
        *x = margins.ox + margins.k * *x;
        *width = margins.k * *width;
    } else if (margins.ratio < kFourByThree) {
        *y = margins.oy + margins.k * *y;
        *height = margins.k * *height;
    }
}

void zadRenderScreenLocal::DrawTextureWhite(zadTextureRenderResource* texture, float x, float y, float width,
                                            float height)
{
    DrawTexture(texture, x, y, kWhite, width, height);
}

void zadRenderScreenLocal::DrawTexture(zadTextureRenderResource* texture, float x, float y, const uint8 rgba[4],
                                       float width, float height)
{
    if (texture == nullptr) {
        return;
    }
    // Written as a negated test, so NaN also falls back to the device size.
    if (!(width > 0.0f)) {
        width = float(texture->m_width);
    }
    if (!(height > 0.0f)) {
        height = float(texture->m_height);
    }
    texture->Bind();
    Render_DrawTexturedQuad(x, y, width, height, 0.0f, 1.0f, 0.0f, 1.0f, rgba);
}

void zadRenderScreenLocal::DrawTextureFullscreen(zadTextureRenderResource* texture, float x, float y, float width,
                                                 float height, const uint8 rgba[4])
{
    if (texture == nullptr) {
        return;
    }
    const zadScreenMargins margins = Margins();
    texture->Bind();
    // On 16:9, (0, 0, 640, 480) becomes (-80, 0, 800, 480), the extent of the unstretched
    // projection.
    Render_DrawTexturedQuad(x - margins.ox, y - margins.oy, width + 2.0f * margins.ox, height + 2.0f * margins.oy, 0.0f,
                            1.0f, 0.0f, 1.0f, rgba);
}

void zadRenderScreenLocal::DrawTextureFullscreenWhite(zadTextureRenderResource* texture, float x, float y, float width,
                                                      float height)
{
    DrawTextureFullscreen(texture, x, y, width, height, kWhite);
}

void zadRenderScreenLocal::DrawTextureTiled(zadTextureRenderResource* texture, float x, float y, float width,
                                            float height, const uint8 rgba[4])
{
    if (texture == nullptr) {
        return;
    }
    // A texture without a device size repeats once over the quad.
    const float s1 = texture->m_width > 0 ? width / float(texture->m_width) : 1.0f;
    // A 480-high quad with a 64-high texture gives t1 = 7.5; values above 1 repeat the picture
    // only under a repeating wrap mode.
    const float t1 = texture->m_height > 0 ? height / float(texture->m_height) : 1.0f;
    texture->Bind();
    Render_DrawTexturedQuad(x, y, width, height, 0.0f, s1, 0.0f, t1, rgba);
}

bool zadRenderScreenLocal::IsPointInTexture(zadTextureRenderResource* texture, float x, float y, float px, float py)
{
    if (texture == nullptr) {
        return false;
    }
    // Uses the picture size, not the device size that DrawTexture falls back to, and counts all
    // four edges as inside.
    return px >= x && px <= x + float(texture->m_pictureWidth) && py >= y && py <= y + float(texture->m_pictureHeight);
}

// The texture coordinates arrive as s0, s1, t0, t1 but AddQuad takes s0, t0, s1, t1, so the order
// changes in the call.
void Render_DrawTexturedQuad(float x, float y, float width, float height, float s0, float s1, float t0, float t1,
                             const uint8 rgba[4])
{
    // The batch numbers the quad's indices from its own first vertex, so vertices already waiting
    // in the batch cannot be picked up by this quad.
    zadRender::cRenderer->AddQuad(x, y, 0.0f, width, height, s0, t0, s1, t1, rgba);
    // Drawn at once, because a quad left waiting could be drawn with the texture that the next
    // caller binds.
    if (zadRender::cRenderer->GetPendingVertexCount() > 0) {
        zadRender::cRenderer->DrawTriangles();
    }
}

void Render_DrawTexturedQuad(float x, float y, float width, float height)
{
    Render_DrawTexturedQuad(x, y, width, height, 0.0f, 1.0f, 0.0f, 1.0f, kWhite);
}

void Render_DrawTexturedQuad(float x, float y, float width, float height, const uint8 rgba[4])
{
    Render_DrawTexturedQuad(x, y, width, height, 0.0f, 1.0f, 0.0f, 1.0f, rgba);
}
