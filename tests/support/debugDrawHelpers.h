// Stand-ins for tests of debug drawing: a renderer service that keeps the projection and
// model-view matrices (and, when given the device's "RenderView" uniform buffer, uploads them to
// bytes 0 and 64 as the real render view does), and a font that records every string with the
// model-view matrix in force and, when asked, draws each character as a solid 6 x 10 block on an
// 8-unit advance through the vertex batch (white texture times the top colour), so a picture
// shows where text lands.
#pragma once

#include "framework/sharedPtr.h"
#include "renderer/batchedVertices.h"
#include "renderer/renderer.h"
#include "renderer/texture.h"
#include "rhi/rhi.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace zadTest {

class ViewMatrixRenderer : public zadRenderer {
public:
    zadMatrix GetProjectionMatrix() override { return m_projection; }
    void SetProjectionMatrix(const zadMatrix& matrix) override
    {
        m_projection = matrix;
        Upload(matrix, 0);
    }
    zadMatrix GetModelViewMatrix() override { return m_modelView; }
    void SetModelViewMatrix(const zadMatrix& matrix) override
    {
        m_modelView = matrix;
        ++m_modelViewSets;
        Upload(matrix, 64);
    }

    zadMatrix m_projection;
    zadMatrix m_modelView;
    int32 m_modelViewSets = 0;
    zadSharedPtr<zadRHIUniformBuffer> m_view;

private:
    void Upload(const zadMatrix& matrix, uint32 offset)
    {
        if (m_view.IsValid()) {
            m_view->Update(&matrix.m[0][0], offset, 64);
        }
    }
};

// Installs a renderer service for the scope.
class ScopedRenderer {
public:
    explicit ScopedRenderer(zadRenderer& renderer) : m_saved(zadRender::cRenderer) { zadRender::cRenderer = &renderer; }
    ~ScopedRenderer() { zadRender::cRenderer = m_saved; }
    ScopedRenderer(const ScopedRenderer&) = delete;
    ScopedRenderer& operator=(const ScopedRenderer&) = delete;

private:
    zadRenderer* m_saved;
};

class BlockFont : public zadFont {
public:
    struct Call {
        std::string text;
        float x, y, scale;
        bool centre;
        uint8 top[4];
        zadMatrix modelView;
        zadMatrix projection;
    };

    void DrawString(const char* text, float x, float y, float scale, bool centre, const uint8 top[4],
                    const uint8 bottom[4]) override
    {
        Call call{text, x, y, scale, centre, {top[0], top[1], top[2], top[3]}, {}, {}};
        call.modelView = zadRender::cRenderer->GetModelViewMatrix();
        call.projection = zadRender::cRenderer->GetProjectionMatrix();
        m_calls.push_back(call);
        if (!m_bDrawBlocks) {
            return;
        }
        // A real font binds its glyph texture; the blocks are plain white times the colour.
        Render_GetWhiteTexture()->Bind();
        zadBatchedVertices& batch = Render_GetImmediateBatch();
        float pen = x;
        for (const char* c = text; *c != '\0'; ++c) {
            if (*c != ' ') {
                batch.AddQuad(pen, y, 0.0f, 6.0f * scale, 10.0f * scale, top);
            }
            pen += 8.0f * scale;
        }
        if (batch.GetPendingVertexCount() > 0) {
            batch.DrawTriangles();
        }
    }
    float StringWidth(const char* text, float scale, int count) override
    {
        return 8.0f * scale * float(std::strlen(text));
    }

    // "text@x,y" of every call, in order.
    std::vector<std::string> Placements() const
    {
        std::vector<std::string> out;
        for (const Call& call : m_calls) {
            char line[128];
            std::snprintf(line, sizeof(line), "@%g,%g", call.x, call.y);
            out.push_back(call.text + line);
        }
        return out;
    }

    std::vector<Call> m_calls;
    bool m_bDrawBlocks = false;
};

} // namespace zadTest
