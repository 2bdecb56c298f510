// Records what the statistics overlay draws: a renderer with a fixed viewport that keeps the
// quads it is given, and a font that keeps every text with its place and colour. A
// RecordingOverlay installs both as the renderer service and the overlay's font for its
// lifetime, so a test can show a group ("stat <name>"), call Stat_DrawGroups and read the rows.
#pragma once

#include "core/stats.h"
#include "renderer/renderer.h"

#include <array>
#include <string>
#include <vector>

namespace zadTest {

struct OverlayText {
    std::string text;
    float x = 0.0f;
    float y = 0.0f;
    std::array<uint8, 4> colour{};
};

class OverlayRecordingFont : public zadFont {
public:
    void DrawString(const char* text, float x, float y, float scale, bool centre, const uint8 top[4],
                    const uint8 bottom[4]) override
    {
        texts.push_back(OverlayText{text, x, y, {top[0], top[1], top[2], top[3]}});
    }

    std::vector<OverlayText> texts;
};

class OverlayRecordingRenderer : public zadRenderer {
public:
    zadViewport GetViewport() override { return zadViewport{0, 0, 1000, 600}; }
    void AddQuad(float x, float y, float z, float width, float height, float s0, float t0, float s1, float t1,
                 const uint8 rgba[4]) override
    {
        ++quads;
        pendingVertices += 6;
    }
    int32 GetPendingVertexCount() override { return pendingVertices; }
    void DrawTriangles() override { pendingVertices = 0; }

    int quads = 0;
    int32 pendingVertices = 0;
};

class RecordingOverlay {
public:
    RecordingOverlay() : m_pOldRenderer(zadRender::cRenderer), m_pOldFont(Stat_GetFont())
    {
        zadRender::cRenderer = &renderer;
        Stat_SetFont(&font);
    }
    ~RecordingOverlay()
    {
        zadRender::cRenderer = m_pOldRenderer;
        Stat_SetFont(m_pOldFont);
    }
    RecordingOverlay(const RecordingOverlay&) = delete;
    RecordingOverlay& operator=(const RecordingOverlay&) = delete;

    // Draws the overlay afresh and returns its texts in drawing order.
    const std::vector<OverlayText>& Draw()
    {
        font.texts.clear();
        Stat_DrawGroups();
        return font.texts;
    }

    OverlayRecordingRenderer renderer;
    OverlayRecordingFont font;

private:
    zadRenderer* m_pOldRenderer;
    zadFont* m_pOldFont;
};

} // namespace zadTest
