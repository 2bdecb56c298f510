#include "renderer/renderer.h"

#include "core/cvar.h"
#include "framework/array.h"
#include "framework/hashTable.h"
#include "framework/kstring.h"
#include "platform/platformApp.h"
#include "rhi/rhi.h"

#include <cstdarg>

ZAD_CVAR_DEFINE_RANGE(r_brightness, "r_brightness", "0.0", "Applies overall display brightness",
                      CVF_FLOAT | CVF_ARCHIVE, 0.0f, 2.0f);

namespace {
constinit zadRenderer sDefaultRenderer;
} // namespace

namespace zadRender {
constinit zadRenderer* cRenderer = &sDefaultRenderer;
}

//--------------------------------------------------------------------------------------------
// The renderer service's defaults
//--------------------------------------------------------------------------------------------

zadViewport zadRenderer::GetViewport()
{
    if (zadRHI::cState == nullptr) {
        return zadViewport{0, 0, 0, 0};
    }
    const zadRHIViewport* viewport = zadRHI::cState->GetViewport();
    if (viewport == nullptr) {
        return zadViewport{0, 0, 0, 0};
    }
    return zadViewport{viewport->x, viewport->y, viewport->width, viewport->height};
}

zadScopedProjectionMatrix::zadScopedProjectionMatrix(const zadMatrix& matrix)
    : m_saved(zadRender::cRenderer->GetProjectionMatrix())
{
    zadRender::cRenderer->SetProjectionMatrix(matrix);
}

zadScopedProjectionMatrix::~zadScopedProjectionMatrix()
{
    zadRender::cRenderer->SetProjectionMatrix(m_saved);
}

zadScopedModelViewMatrix::zadScopedModelViewMatrix(const zadMatrix& matrix)
    : m_saved(zadRender::cRenderer->GetModelViewMatrix())
{
    zadRender::cRenderer->SetModelViewMatrix(matrix);
}

zadScopedModelViewMatrix::~zadScopedModelViewMatrix()
{
    zadRender::cRenderer->SetModelViewMatrix(m_saved);
}

void Render_SetOrtho(float left, float top, float right, float bottom)
{
    zadRender::cRenderer->SetOrtho(left, top, right, bottom);
}

void Render_ApplyBrightness()
{
    zadRender::cRenderer->ApplyBrightness();
}

//--------------------------------------------------------------------------------------------
// The immediate vertex batch
//--------------------------------------------------------------------------------------------

void zadRenderer::AddQuad(float x, float y, float z, float width, float height, float s0, float t0, float s1,
                          float t1, const uint8 rgba[4])
{
    Render_GetImmediateBatch().AddQuad(x, y, z, width, height, s0, t0, s1, t1, rgba);
}

int32 zadRenderer::GetPendingVertexCount()
{
    return Render_GetImmediateBatch().GetPendingVertexCount();
}

void zadRenderer::DrawTriangles()
{
    Render_GetImmediateBatch().DrawTriangles();
}

//--------------------------------------------------------------------------------------------
// The on-screen debug text stack
//--------------------------------------------------------------------------------------------

namespace {

struct zadDebugTextLine {
    zadStr label;
    zadStr value;
};

// Lines are kept when the count is reset, and reused by the next pushes.
struct zadDebugTextStack {
    zadArray<zadDebugTextLine> lines{128};
    uint32 count = 0;
    bool warned = false;
    zadFont* font = nullptr;
};

zadDebugTextStack& DebugText()
{
    static zadDebugTextStack stack;
    return stack;
}

// Lines beyond this many in one frame are dropped (with one warning per frame): a caller that
// pushes lines in a loop cannot grow the stack without bound.
constexpr uint32 kMaxDebugTextLines = 1024;

zadDebugTextLine& PushDebugLine()
{
    zadDebugTextStack& stack = DebugText();
    if (stack.count >= kMaxDebugTextLines) {
        if (!stack.warned) {
            stack.warned = true;
            zadPlatform::cApp->Warning("Render_PrintDebugText: more than %u lines of debug text; the rest are "
                                       "dropped\n",
                                       kMaxDebugTextLines);
        }
        static zadDebugTextLine sDropped;
        return sDropped;
    }
    if (stack.count >= stack.lines.Length()) {
        stack.lines.Push(zadDebugTextLine());
    }
    return stack.lines[stack.count++];
}

} // namespace

void Render_AddDebugText(const char* text)
{
    zadDebugTextLine& line = PushDebugLine();
    line.label = text ? text : "";
    line.value = "";
}

void Render_PrintDebugText(const char* label, const char* fmt, ...)
{
    zadDebugTextLine& line = PushDebugLine();
    line.label = label ? label : "";
    if (fmt == nullptr) {
        line.value = "";
        return;
    }
    static char buffer[1024];
    va_list args;
    va_start(args, fmt);
    zadStr::VSNPrintf(buffer, sizeof(buffer), fmt, args);
    va_end(args);
    buffer[sizeof(buffer) - 1] = '\0';
    line.value = buffer;
}

int32 Render_GetDebugTextCount()
{
    return int32(DebugText().count);
}

const char* Render_GetDebugText(int32 index)
{
    zadDebugTextStack& stack = DebugText();
    if (index < 0 || uint32(index) >= stack.count) {
        return nullptr;
    }
    return stack.lines[uint32(index)].label.c_str();
}

void Render_ClearDebugText()
{
    DebugText().count = 0;
    DebugText().warned = false;
}

void Render_SetDebugTextFont(zadFont* font)
{
    DebugText().font = font;
}

void Render_DrawDebugText()
{
    zadDebugTextStack& stack = DebugText();
    if (stack.count == 0 || stack.font == nullptr) {
        return;
    }
    static const uint8 kGreen[4] = {0, 255, 0, 255};
    static const uint8 kYellow[4] = {255, 255, 0, 255};

    const zadViewport viewport = zadRender::cRenderer->GetViewport();
    zadScopedProjectionMatrix projection{zadMatrix()};
    zadScopedModelViewMatrix modelView{zadMatrix()};
    zadRender::cRenderer->SetOrtho(0.0f, 0.0f, float(viewport.width), float(viewport.height));

    float y = 32.0f;
    for (uint32 i = 0; i < stack.count; ++i) {
        const zadDebugTextLine& line = stack.lines[i];
        if (!line.label.IsEmpty()) {
            stack.font->DrawString(line.label.c_str(), 32.0f, y, 1.0f, false, kGreen, kGreen);
        }
        if (!line.value.IsEmpty()) {
            float x = 192.0f;
            if (line.label.Length() >= 16) {
                while (10.0f * float(line.label.Length()) > x) {
                    x += 160.0f;
                }
            }
            stack.font->DrawString(line.value.c_str(), x, y, 1.0f, false, kYellow, kYellow);
        }
        y += 16.0f;
    }
}
