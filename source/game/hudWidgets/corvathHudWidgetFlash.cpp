/*
 * Runs a flash through its phases tic by tic and draws it as a coloured frame. Start sets colour
 * and peak, Tick works out the current alpha from the phase and the tics elapsed in it, and Draw
 * hands over a copy of the colour. The record stretches a fixed unit mesh over the viewport it
 * finds when it draws.
 */
#include "game/hudWidgets/corvathHudWidgetFlash.h"

#include "framework/assert.h"
#include "math/matrix.h"
#include "renderer/renderUtils.h"
#include "renderer/renderer.h"
#include "renderer/texture.h"
#include "rhi/rhi.h"

namespace {

struct zadHudFlashRecord {
    uint8 colour[4];

    void Draw() const
    {
        if (zadRHI::cState == nullptr) {
            return;
        }
        const zadRHIViewport* viewport = zadRHI::cState->GetViewport();
        if (viewport == nullptr) {
            return;
        }
        const float w = float(viewport->width);
        const float h = float(viewport->height);
        zadRHI::cState->EnableScissorTest(false);
        zadRHI::cState->ResetScissorRect();
        // The mesh is placed in viewport pixels; both scoped matrices last until the body returns.
        zadScopedProjectionMatrix projection{zadMatrix()};
        zadScopedModelViewMatrix modelView(Render_OrthoMatrix(0.0f, 0.0f, w, h));

        zadBatchedVertices& batch = Render_GetImmediateBatch();
        // The first four vertices are the viewport's corners and carry the alpha; the eight inner
        // ones have alpha 0, so the colour fades out toward the middle.
        for (int32 v = 0; v < 12; ++v) {
            batch.AddVertexRGBA(zadCorvathHudFlash::kVertices[v][0] * w, zadCorvathHudFlash::kVertices[v][1] * h, 0.0f,
                                0.0f, 0.0f, colour[0], colour[1], colour[2], v < 4 ? colour[3] : uint8(0));
        }
        for (const int32* triangle : zadCorvathHudFlash::kTriangles) {
            // The indices count from vertex 0, so the batch must hold no pending vertices when
            // this record starts.
            batch.AddTriangle(triangle[0], triangle[1], triangle[2]);
        }
        Render_GetWhiteTexture()->Bind();
        batch.DrawTriangles();
    }
};

} // namespace

// Unit coordinates: four corners, then eight points around the centre. The triangles fill the
// space between the two and leave the inside of the ring undrawn.
const float zadCorvathHudFlash::kVertices[12][2] = {{0.0f, 0.0f}, {1.0f, 0.0f}, {1.0f, 1.0f}, {0.0f, 1.0f},
                                                    {0.5f, 0.4f}, {0.5f, 0.6f}, {0.4f, 0.4f}, {0.6f, 0.4f},
                                                    {0.3f, 0.5f}, {0.7f, 0.5f}, {0.4f, 0.6f}, {0.6f, 0.6f}};
const int32 zadCorvathHudFlash::kTriangles[12][3] = {{0, 1, 4},  {1, 7, 4},  {1, 9, 7}, {1, 2, 9},
                                                     {9, 2, 11}, {2, 5, 11}, {2, 3, 5}, {3, 10, 5},
                                                     {3, 8, 10}, {3, 0, 8},  {0, 6, 8}, {0, 4, 6}};

zadCorvathHudFlash::zadCorvathHudFlash(zadPlayer* player) : m_pPlayer(player)
{
    ZAD_ASSERT_MSG(m_pPlayer != nullptr, "m_pPlayer");
}

void zadCorvathHudFlash::Start(const uint8 rgba[4])
{
    m_colour[0] = rgba[0];
    m_colour[1] = rgba[1];
    m_colour[2] = rgba[2];
    m_colour[3] = rgba[3];
    // The peak is stored apart because Tick overwrites m_colour[3]; each alpha is worked out from
    // the peak, not from the previous alpha.
    m_peakAlpha = rgba[3];
    m_fadeIn = 0;
    m_fadeOut = 64;
    m_fElapsed = 0.0f;
    // Enters the fade-out directly; resetting the elapsed tics lets a new hit restart a flash that
    // is still running.
    m_iPhase = 3;
}

void zadCorvathHudFlash::Tick()
{
    // A tic that ends a phase leaves the alpha as it was and only switches over.
    const float peak = float(m_peakAlpha);
    switch (m_iPhase) {
    case 1:
        if (m_fElapsed >= float(m_fadeIn)) {
            m_iPhase = 2;
            m_fElapsed = 0.0f;
        } else {
            m_colour[3] = uint8(int32(m_fElapsed / float(m_fadeIn > 1 ? m_fadeIn : 1) * peak));
        }
        break;
    case 2:
        if (m_fElapsed >= float(m_hold)) {
            m_iPhase = 3;
            m_fElapsed = 0.0f;
        } else {
            m_colour[3] = m_peakAlpha;
        }
        break;
    case 3:
        if (m_fElapsed >= float(m_fadeOut)) {
            m_iPhase = 0;
            m_fElapsed = 0.0f;
        } else {
            // With a peak of 128 and 16 of 64 tics elapsed, the alpha is 128 - 32 = 96.
            m_colour[3] = uint8(m_peakAlpha - int32(m_fElapsed / float(m_fadeOut > 1 ? m_fadeOut : 1) * peak));
        }
        break;
    default:
        break;
    }
    m_fElapsed += 1.0f;
}

void zadCorvathHudFlash::Draw()
{
    if (m_iPhase != 0) {
        HudWidget_HandOver(zadHudFlashRecord{{m_colour[0], m_colour[1], m_colour[2], m_colour[3]}});
    }
}
