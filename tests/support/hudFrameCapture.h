// For the HUD benchmarks: a frame of the HUD as the render side meets it, captured once and
// replayed straight through the immediate batch (what a user would write instead of the HUD's
// widgets and records).
//
// HudGlyphFont draws each character as a 6 x 10 quad of the white texture through the batch, as
// a bitmap font draws its glyph quads; HudCapturingScreen is the real virtual screen. While
// HudCapture() points at a list, both append their steps (a text, a textured quad), and a
// device's hooks append the viewport changes (HudCapture_Viewport: each player's cell), the batch
// draws that are not part of such a step (HudCapture_BatchDraw: the clock, flash and thermometer
// geometry, each with the projection and model-view matrices it was drawn with: the clock is
// scaled, the flash spans the cell in pixels) and the texture binds and blend functions those
// draws use (HudCapture_BindTexture, HudCapture_BlendFunc: the clock's digit sheet, its additive
// glow, the thermometer's sheet).
// HudCapture_Replay draws the list in order, each player's steps in its cell of the 640 x 480
// virtual screen.
#pragma once

#include "renderer/batchedVertices.h"
#include "renderer/renderFont.h"
#include "renderer/renderScreen.h"
#include "renderer/renderer.h"
#include "renderer/texture.h"
#include "rhi/rhi.h"

#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace zadTest {

// One drawing step of a frame.
struct HudStep {
    enum Kind { Text, Texture, Batch, View, Bind, Blend } kind = Text;
    zadFont* font = nullptr;
    std::string text;
    float x = 0, y = 0, w = 0, h = 0, scale = 1;
    bool centre = false;
    uint8 colour[4] = {};
    zadTextureRenderResource* texture = nullptr;
    std::vector<zadBatchedVertex> vertices;
    zadMatrix projection;
    zadMatrix modelView;
    zadRHITexture* boundTexture = nullptr;
    int32 blend[4] = {};
};

// The list being captured into (null: nothing is captured).
inline std::vector<HudStep>*& HudCapture()
{
    static std::vector<HudStep>* capture = nullptr;
    return capture;
}

// Set while a text or texture step draws: its batch draws belong to that step.
inline bool& HudCaptureInsideStep()
{
    static bool inside = false;
    return inside;
}

// A device's indexed draw of count indices from first: captured when it draws the immediate
// batch and is not part of a step (the batch keeps the frame's vertices and indices).
inline void HudCapture_BatchDraw(const zadRHIBuffer* vertexBuffer, int32 first, int32 count)
{
    zadBatchedVertices& batch = Render_GetImmediateBatch();
    if (HudCapture() == nullptr || HudCaptureInsideStep() || vertexBuffer != batch.GetVertexBuffer()) {
        return;
    }
    HudStep step;
    step.kind = HudStep::Batch;
    if (zadRender::cRenderer != nullptr) {
        step.projection = zadRender::cRenderer->GetProjectionMatrix();
        step.modelView = zadRender::cRenderer->GetModelViewMatrix();
    }
    for (int32 i = first; i < first + count; ++i) {
        step.vertices.push_back(batch.GetVertices()[batch.GetIndices()[i]]);
    }
    HudCapture()->push_back(step);
}

// A device's texture bind outside a step (a batch draw that follows samples it).
inline void HudCapture_BindTexture(zadRHITexture* texture)
{
    if (HudCapture() == nullptr || HudCaptureInsideStep()) {
        return;
    }
    HudStep step;
    step.kind = HudStep::Bind;
    step.boundTexture = texture;
    HudCapture()->push_back(step);
}

// A device's blend function change outside a step.
inline void HudCapture_BlendFunc(int32 srcColor, int32 dstColor, int32 srcAlpha, int32 dstAlpha)
{
    if (HudCapture() == nullptr || HudCaptureInsideStep()) {
        return;
    }
    HudStep step;
    step.kind = HudStep::Blend;
    step.blend[0] = srcColor;
    step.blend[1] = dstColor;
    step.blend[2] = srcAlpha;
    step.blend[3] = dstAlpha;
    HudCapture()->push_back(step);
}

// A device's viewport change {x, y, width, height}.
inline void HudCapture_Viewport(int32 x, int32 y, int32 width, int32 height)
{
    if (HudCapture() == nullptr) {
        return;
    }
    HudStep step;
    step.kind = HudStep::View;
    step.x = float(x);
    step.y = float(y);
    step.w = float(width);
    step.h = float(height);
    HudCapture()->push_back(step);
}

class HudGlyphFont : public zadFont {
public:
    HudGlyphFont()
    {
        m_bLoaded = true;
        m_lineHeight = 10.0f;
        for (int32 c = 32; c < 256; ++c) {
            m_glyphs[c].width = 8;
            m_glyphs[c].height = 9;
        }
    }
    void DrawString(const char* text, float x, float y, float scale, bool centre, const uint8 top[4],
                    const uint8 bottom[4]) override
    {
        if (HudCapture() != nullptr) {
            HudStep step;
            step.kind = HudStep::Text;
            step.font = this;
            step.text = text;
            step.x = x;
            step.y = y;
            step.scale = scale;
            step.centre = centre;
            std::memcpy(step.colour, top, 4);
            HudCapture()->push_back(step);
        }
        HudCaptureInsideStep() = true;
        Render_GetWhiteTexture()->Bind();
        zadBatchedVertices& batch = Render_GetImmediateBatch();
        float pen = centre ? x - StringWidth(text, scale, 0) * 0.5f : x;
        for (const char* c = text; *c != '\0'; ++c) {
            if (*c != ' ') {
                batch.AddQuad(pen, y, 0.0f, 6.0f * scale, 10.0f * scale, top);
            }
            pen += 8.0f * scale;
        }
        if (batch.GetPendingVertexCount() > 0) {
            batch.DrawTriangles();
        }
        HudCaptureInsideStep() = false;
    }
    void DrawStringShadowed(const char* text, float x, float y, float scale, bool centre, float dx, float dy,
                            const uint8 top[4], const uint8 bottom[4], const uint8 shadowTop[4],
                            const uint8 shadowBottom[4]) override
    {
        DrawString(text, x + dx, y + dy, scale, centre, shadowTop, shadowBottom);
        DrawString(text, x, y, scale, centre, top, bottom);
    }
};

class HudCapturingScreen : public zadRenderScreen {
public:
    void SetVirtualScreen(bool stretch, float width, float height) override
    {
        m_screen.SetVirtualScreen(stretch, width, height);
    }
    void DrawTexture(zadTextureRenderResource* texture, float x, float y, const uint8 rgba[4], float width,
                     float height) override
    {
        if (HudCapture() != nullptr) {
            HudStep step;
            step.kind = HudStep::Texture;
            step.texture = texture;
            step.x = x;
            step.y = y;
            step.w = width;
            step.h = height;
            std::memcpy(step.colour, rgba, 4);
            HudCapture()->push_back(step);
        }
        HudCaptureInsideStep() = true;
        m_screen.DrawTexture(texture, x, y, rgba, width, height);
        HudCaptureInsideStep() = false;
    }

private:
    zadRenderScreenLocal m_screen;
};

// A device state (the recording one or a back end's) that passes its viewport changes, texture
// binds, blend functions and batch draws to the capture before doing them.
template <typename State>
class HudCapturingState : public State {
public:
    using State::State;
    void BindTexture(zadRHITexture* texture) override
    {
        HudCapture_BindTexture(texture);
        State::BindTexture(texture);
    }
    void SetBlendFunc(int32 srcColor, int32 dstColor, int32 srcAlpha, int32 dstAlpha) override
    {
        HudCapture_BlendFunc(srcColor, dstColor, srcAlpha, dstAlpha);
        State::SetBlendFunc(srcColor, dstColor, srcAlpha, dstAlpha);
    }
    void SetViewport(int32 x, int32 y, int32 width, int32 height) override
    {
        HudCapture_Viewport(x, y, width, height);
        State::SetViewport(x, y, width, height);
    }
    void DrawIndexedVertexBuffer(int32 primitive, zadRHIBuffer* vertexBuffer, zadRHIBuffer* indexBuffer,
                                 const zadRHIVertexAttribute* attributes, int32 attributeCount, int32 indexCount,
                                 int32 firstIndex) override
    {
        HudCapture_BatchDraw(vertexBuffer, firstIndex, indexCount);
        State::DrawIndexedVertexBuffer(primitive, vertexBuffer, indexBuffer, attributes, attributeCount, indexCount,
                                       firstIndex);
    }
};

inline bool SameMatrix(const zadMatrix& a, const zadMatrix& b)
{
    return std::memcmp(a.m, b.m, sizeof(a.m)) == 0;
}

// Draws the captured steps in order straight through the batch.
inline void HudCapture_Replay(const std::vector<HudStep>& steps)
{
    zadBatchedVertices& batch = Render_GetImmediateBatch();
    for (const HudStep& step : steps) {
        if (step.kind == HudStep::Text) {
            step.font->DrawString(step.text.c_str(), step.x, step.y, step.scale, step.centre, step.colour, step.colour);
        } else if (step.kind == HudStep::Texture) {
            zadRender::cScreen->DrawTexture(step.texture, step.x, step.y, step.colour, step.w, step.h);
        } else if (step.kind == HudStep::Bind) {
            zadRHI::cState->BindTexture(step.boundTexture);
        } else if (step.kind == HudStep::Blend) {
            zadRHI::cState->SetBlendFunc(step.blend[0], step.blend[1], step.blend[2], step.blend[3]);
        } else if (step.kind == HudStep::View) {
            zadRHI::cState->SetViewport(int32(step.x), int32(step.y), int32(step.w), int32(step.h));
            zadRender::cScreen->SetVirtualScreen(false, 640.0f, 480.0f);
        } else {
            // The step's matrices, where they are not the virtual screen's.
            std::optional<zadScopedProjectionMatrix> projection;
            std::optional<zadScopedModelViewMatrix> modelView;
            if (zadRender::cRenderer != nullptr) {
                if (!SameMatrix(zadRender::cRenderer->GetProjectionMatrix(), step.projection)) {
                    projection.emplace(step.projection);
                }
                if (!SameMatrix(zadRender::cRenderer->GetModelViewMatrix(), step.modelView)) {
                    modelView.emplace(step.modelView);
                }
            }
            int32 n = 0;
            for (const zadBatchedVertex& v : step.vertices) {
                batch.AddVertexRGBA(v.x, v.y, v.z, v.s, v.t, v.r, v.g, v.b, v.a);
                if (++n % 3 == 0) {
                    batch.AddTriangle(n - 3, n - 2, n - 1);
                }
            }
            batch.DrawTriangles();
        }
    }
}

} // namespace zadTest
