/*
 * Draws debug shapes and text in the current model-view frame, and lists of text lines on the
 * screen. Solid and wire shapes come from meshes looked up by colour, which a placement matrix
 * scales, turns and moves. Lines, quads and the shaft of an arrow go through the immediate batch
 * and are drawn before the call returns. Screen text is collected instead: lines are pushed during
 * the frame, Render_DrawDebugText prints them, and they stay until Render_ClearDebugText. Both
 * kinds of text need a font from Render_SetDebugTextFont first.
 */
#include "renderer/debugDraw.h"

#include "framework/kstring.h"
#include "framework/stack.h"
#include "geometry/boundingBox.h"
#include "math/vector.h"
#include "platform/platformApp.h"
#include "renderer/renderUtils.h"
#include "renderer/renderer.h"
#include "renderer/texture.h"
#include "renderer/utilityMeshes.h"
#include "rhi/rhi.h"

#include <cmath>
#include <cstdarg>

namespace {

// Shape code binds this before drawing so that a texture left over from an earlier draw does not
// show on the shape. Without a white texture the old binding stays.
void BindWhite()
{
    if (zadTextureRenderResource* white = Render_GetWhiteTexture()) {
        white->Bind();
    }
}

// S(sx, sy, sz) followed by T(t).
zadMatrix ScaleTranslate(float sx, float sy, float sz, float tx, float ty, float tz)
{
    // The entries not written here keep what zadMatrix's constructor gives. Translation in row 3
    // means points are row vectors, so in a product the left matrix acts first.
    zadMatrix m;
    m.m[0][0] = sx;
    m.m[1][1] = sy;
    m.m[2][2] = sz;
    m.m[3][0] = tx;
    m.m[3][1] = ty;
    m.m[3][2] = tz;
    return m;
}

zadMatrix BoxPlacement(const zadBBox& box)
{
    // Half the extents as scale and the midpoint as translation: for a side from 2 to 10 the scale
    // is 4 and the centre 6, so -1 lands on 2 and +1 on 10.
    return ScaleTranslate((box.max.x - box.min.x) * 0.5f, (box.max.y - box.min.y) * 0.5f,
                          (box.max.z - box.min.z) * 0.5f, (box.min.x + box.max.x) * 0.5f,
                          (box.min.y + box.max.y) * 0.5f, (box.min.z + box.max.z) * 0.5f);
}

// S(radius, radius, length), then pitch about x, then yaw about z, then origin.
zadMatrix TurnedPlacement(const zadVec3& origin, float yaw, float pitch, float radius, float length)
{
    zadMatrix m = ScaleTranslate(radius, radius, length, 0.0f, 0.0f, 0.0f);
    m.RotateX(pitch);
    m.RotateZ(yaw);
    // Added after the turns, so the origin itself is not rotated.
    m.m[3][0] += origin.x;
    m.m[3][1] += origin.y;
    m.m[3][2] += origin.z;
    return m;
}

// Draws a mesh placed by placement in the caller's model-view frame.
template <typename T>
void DrawMesh(zadSharedPtr<T>* mesh, const zadMatrix& placement)
{
    // The placement stands on the left to act before the caller's matrix. The object must be a
    // named local, because the matrix it sets has to last until the draw below.
    zadScopedModelViewMatrix modelView(placement * zadRender::cRenderer->GetModelViewMatrix());
    BindWhite();
    zadRHIBuffer* buffer = (*mesh)->m_pBuffer.RefType();
    if (zadRHI::cState == nullptr || buffer == nullptr) {
        return;
    }
    zadRHIBuffer* const buffers[1] = {buffer};
    const zadRHIVertexLayout layout{zadBatchedVertices::VertexLayout, buffers, 3};
    zadRHI::cState->DrawArrays(T::kPrimitive, &layout, 1, (*mesh)->GetVertexCount(), 0);
}

void DrawPendingLines()
{
    zadBatchedVertices& batch = Render_GetImmediateBatch();
    // DrawLines with nothing pending repeats the previous range. Without this test, a line dropped
    // by a full batch would make some earlier shape be drawn again.
    if (batch.GetPendingVertexCount() > 0) {
        batch.DrawLines();
    }
}

void DrawPendingTriangles()
{
    zadBatchedVertices& batch = Render_GetImmediateBatch();
    if (batch.GetPendingVertexCount() > 0) {
        batch.DrawTriangles();
    }
}

} // namespace

//--------------------------------------------------------------------------------------------
// Shapes from the unit meshes
//--------------------------------------------------------------------------------------------

void Render_DrawBoxLines(const zadBBox& box, const uint8 rgba[4])
{
    if (auto* mesh = Render_GetBoxLineMeshes().FindOrCreate(rgba)) {
        DrawMesh(mesh, BoxPlacement(box));
    }
}

void Render_DrawBox(const zadBBox& box, const uint8 rgba[4])
{
    auto* mesh = Render_GetBoxMeshes().FindOrCreate(rgba);
    if (mesh == nullptr) {
        return;
    }
    // The box mesh is indexed, so this follows DrawMesh's steps but ends in an indexed draw. One
    // index buffer serves the box mesh of any colour.
    zadScopedModelViewMatrix modelView(BoxPlacement(box) * zadRender::cRenderer->GetModelViewMatrix());
    BindWhite();
    zadRHIBuffer* indices = Render_GetBoxIndexBuffer().m_pBuffer.RefType();
    if (zadRHI::cState != nullptr && (*mesh)->m_pBuffer.RefType() != nullptr && indices != nullptr) {
        zadRHI::cState->DrawIndexedVertexBuffer(RPT_TRIANGLES, (*mesh)->m_pBuffer.RefType(), indices,
                                                zadBatchedVertices::VertexLayout, 3, 0, 0);
    }
}

void Render_DrawCylinderLines(float x, float y, float z, float radius, float height, const uint8 rgba[4])
{
    if (auto* mesh = Render_GetCylinderLineMeshes().FindOrCreate(rgba)) {
        DrawMesh(mesh, ScaleTranslate(radius, radius, height, x, y, z));
    }
}

void Render_DrawCylinder(const zadVec3& origin, float yaw, float pitch, float radius, float length, const uint8 rgba[4],
                         bool wireframe)
{
    auto* mesh = Render_GetCylinderMeshes().FindOrCreate(rgba);
    if (mesh == nullptr) {
        return;
    }
    // The mode is switched after the null return above, so that return cannot leave line mode on.
    // Afterwards fill is set outright, whatever mode the caller had.
    if (wireframe && zadRHI::cState != nullptr) {
        zadRHI::cState->SetPolygonMode(RPM_LINE);
    }
    DrawMesh(mesh, TurnedPlacement(origin, yaw, pitch, radius, length));
    if (wireframe && zadRHI::cState != nullptr) {
        zadRHI::cState->SetPolygonMode(RPM_FILL);
    }
}

void Render_DrawSphereLines(float x, float y, float z, float radius, const uint8 rgba[4])
{
    if (auto* mesh = Render_GetSphereLineMeshes().FindOrCreate(rgba)) {
        DrawMesh(mesh, ScaleTranslate(radius, radius, radius, x, y, z));
    }
}

void Render_DrawCone(const zadVec3& origin, float yaw, float pitch, float radius, float length)
{
    if (auto* mesh = Render_GetConeMeshes().FindOrCreate(zadConeVertexBuffer::kGreen)) {
        DrawMesh(mesh, TurnedPlacement(origin, yaw, pitch, radius, length));
    }
}

void Render_DrawArrow(const zadVec3& from, const zadVec3& to, int size, const uint8 rgba[4])
{
    // Fetched first: without a head the shaft is not drawn either.
    auto* head = Render_GetArrowHeadMeshes().FindOrCreate(rgba);
    if (head == nullptr) {
        return;
    }
    BindWhite();
    Render_GetImmediateBatch().AddLine(from.x, from.y, from.z, to.x, to.y, to.z, rgba, rgba);
    DrawPendingLines();

    // Row 1 points from the tip back along the shaft, so the head's base ring lies behind to.
    zadMatrix m;
    m.LookAt(from, to, zadVec3(0.0f, 0.0f, 1.0f));
    const float s = float(size);
    // Scaling the first three rows sizes the head before it is turned. Row 3 is left out, as it
    // holds the position and must not grow with size.
    for (int32 r = 0; r < 3; ++r) {
        for (int32 c = 0; c < 4; ++c) {
            m.m[r][c] *= s;
        }
    }
    m.m[3][0] += to.x;
    m.m[3][1] += to.y;
    m.m[3][2] += to.z;
    DrawMesh(head, m);
}

//--------------------------------------------------------------------------------------------
// Lines and quads through the vertex batch
//--------------------------------------------------------------------------------------------

void Render_DrawLine(const zadVec3& a, const zadVec3& b, const uint8 rgba[4])
{
    BindWhite();
    Render_GetImmediateBatch().AddLine(a.x, a.y, a.z, b.x, b.y, b.z, rgba, rgba);
    DrawPendingLines();
}

void Render_DrawAxes(float x, float y, float z, float length)
{
    static const uint8 kRed[4] = {255, 0, 0, 255};
    static const uint8 kGreen[4] = {0, 255, 0, 255};
    static const uint8 kBlue[4] = {0, 0, 255, 255};
    BindWhite();
    zadRHIState* state = zadRHI::cState;
    if (state != nullptr) {
        // A range of 0 to 0 gives the axes the nearest depth, so under the usual depth test they
        // show in front of the scene. The pending lines have to be drawn before the range is put
        // back.
        state->SetDepthRange(0.0f, 0.0f);
        state->SetLineWidth(2.0f);
    }
    zadBatchedVertices& batch = Render_GetImmediateBatch();
    batch.AddLine(x, y, z, x + length, y, z, kRed, kRed);
    batch.AddLine(x, y, z, x, y + length, z, kGreen, kGreen);
    batch.AddLine(x, y, z, x, y, z + length, kBlue, kBlue);
    DrawPendingLines();
    if (state != nullptr) {
        state->SetLineWidth(1.0f);
        state->SetDepthRange(0.0f, 1.0f);
    }
}

void Render_DrawQuad(const zadVec3& p0, const zadVec3& p1, const zadVec3& p2, const zadVec3& p3, const uint8 rgba[4])
{
    BindWhite();
    zadBatchedVertices& batch = Render_GetImmediateBatch();
    // Corners go row by row, not round the edge: p1 and p2 are the ends of the shared diagonal.
    batch.AddVertex(p0, 0.0f, 0.0f, rgba);
    batch.AddVertex(p1, 1.0f, 0.0f, rgba);
    batch.AddVertex(p2, 0.0f, 1.0f, rgba);
    batch.AddVertex(p3, 1.0f, 1.0f, rgba);
    // These indices count from the first vertex since the last draw, so the batch must hold no
    // pending vertices when the quad starts. After 40 drawn vertices, 0, 2, 1 become 40, 42, 41.
    batch.AddTriangle(0, 2, 1);
    batch.AddTriangle(1, 2, 3);
    DrawPendingTriangles();
}

void Render_DrawWallQuad(const float p1[2], const float p2[2], float z0, float z1, const uint8 rgba[4])
{
    // No texture is bound here, so the wall shows the one the caller has bound. It stands upright
    // because both end points are used at z0 and again at z1.
    zadBatchedVertices& batch = Render_GetImmediateBatch();
    batch.AddVertex(p1[0], p1[1], z0, 0.0f, 0.0f, rgba);
    batch.AddVertex(p2[0], p2[1], z0, 1.0f, 0.0f, rgba);
    batch.AddVertex(p1[0], p1[1], z1, 0.0f, 1.0f, rgba);
    batch.AddVertex(p2[0], p2[1], z1, 1.0f, 1.0f, rgba);
    batch.AddTriangle(0, 1, 2);
    batch.AddTriangle(2, 1, 3);
    DrawPendingTriangles();
}

void Render_DrawWallQuadUntextured(const float p1[2], const float p2[2], float z0, float z1, const uint8 rgba[4])
{
    BindWhite();
    Render_DrawWallQuad(p1, p2, z0, z1, rgba);
}

void Render_DrawQuadBox(const zadVec3 corners[8], const uint8 rgba[4])
{
    // The numbering follows AddBox: corners 0 to 3 go round one face and k + 4 lies across from k.
    // Corners are repeated per face, 24 vertices in total, so that each face gets the full
    // texture.
    static const int32 kFaces[6][4] = {{2, 1, 3, 0}, {5, 6, 4, 7}, {6, 5, 2, 1},
                                       {3, 0, 7, 4}, {1, 5, 0, 4}, {6, 2, 7, 3}};
    static const float kST[4][2] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};
    zadBatchedVertices& batch = Render_GetImmediateBatch();
    for (int32 k = 0; k < 6; ++k) {
        for (int32 i = 0; i < 4; ++i) {
            batch.AddVertex(corners[kFaces[k][i]], kST[i][0], kST[i][1], rgba);
        }
        // Face k owns vertices 4k to 4k + 3: for k = 1 the triangles are 4, 6, 5 and 5, 6, 7.
        batch.AddTriangle(4 * k, 4 * k + 2, 4 * k + 1);
        batch.AddTriangle(4 * k + 1, 4 * k + 2, 4 * k + 3);
    }
    DrawPendingTriangles();
}

//--------------------------------------------------------------------------------------------
// Text
//--------------------------------------------------------------------------------------------

namespace {

struct zadDebugTextLine {
    zadStr label;
    zadStr value;
};

// Lines are kept when the count is reset and reused by the next pushes; the stack grows by 128
// lines at a time up to kMaxDebugTextLines.
struct zadDebugTextStack {
    zadStack<zadDebugTextLine> lines{128};
    bool warned = false;
    zadFont* font = nullptr;
};

zadDebugTextStack& DebugText()
{
    static zadDebugTextStack stack;
    return stack;
}

// Lines beyond this many in one frame are dropped (with one warning per frame): a caller that
// pushes lines in a loop cannot grow the stack without bound. At 16 pixels a line the cap lies
// far below any screen.
constexpr uint32 kMaxDebugTextLines = 1024;

zadDebugTextLine* PushDebugLine()
{
    zadDebugTextStack& stack = DebugText();
    if (stack.lines.CurrentLength() >= kMaxDebugTextLines) {
        if (!stack.warned) {
            stack.warned = true;
            zadPlatform::cApp->Warning("Render_PrintDebugText: more than %u lines of debug text in one frame; the "
                                       "rest are dropped\n",
                                       kMaxDebugTextLines);
        }
        return nullptr;
    }
    // The slot may still hold strings from an earlier frame, so callers must set both label and
    // value.
    return stack.lines.Push();
}

// A printf-style text into buffer, cut to its size less one.
void FormatInto(char* buffer, size_t size, const char* fmt, va_list args)
{
    zadStr::VSNPrintf(buffer, size, fmt, args);
    // Both callers pass 1024 bytes, which leaves 1023 characters. A size of 0 is not allowed,
    // because size - 1 would wrap.
    buffer[size - 1] = '\0';
}

} // namespace

void Render_DrawWorldText(const zadMatrix& rotation, float scale, const zadVec3& position, const uint8 rgba[4],
                          const char* fmt, ...)
{
    static char sText[1024];
    if (fmt == nullptr) {
        return;
    }
    va_list args;
    va_start(args, fmt);
    FormatInto(sText, sizeof(sText), fmt, args);
    va_end(args);

    // Cosine -1 and sine about 0: a half turn about z, which flips the text's x and y.
    const float c = std::cos(3.1415927f);
    const float s = std::sin(3.1415927f);
    zadMatrix halfTurn;
    halfTurn.m[0][0] = c;
    halfTurn.m[0][1] = s;
    halfTurn.m[1][0] = -s;
    halfTurn.m[1][1] = c;
    zadMatrix upright;
    upright.FromAxisAngle(1.5707964f, 0);
    // Read from left to right: the half turn in the text's plane, a quarter turn about axis 0,
    // then the caller's rotation.
    zadMatrix m = halfTurn * (upright * rotation);
    // Row 3 is overwritten, so a translation inside rotation has no effect.
    m.m[3][0] = position.x;
    m.m[3][1] = position.y;
    m.m[3][2] = position.z;

    zadFont* font = DebugText().font;
    if (font == nullptr) {
        return;
    }
    zadScopedModelViewMatrix modelView(m * zadRender::cRenderer->GetModelViewMatrix());
    font->DrawString(sText, 0.0f, 0.0f, scale, false, rgba, rgba);
}

void Render_AddDebugText(const char* text)
{
    if (zadDebugTextLine* line = PushDebugLine()) {
        // The text is not used as a format, so percent signs print as they are. As a label it
        // appears in green.
        line->label = text ? text : "";
        line->value = "";
    }
}

void Render_PrintDebugText(const char* label, const char* fmt, ...)
{
    zadDebugTextLine* line = PushDebugLine();
    if (line == nullptr) {
        return;
    }
    line->label = label ? label : "";
    if (fmt == nullptr) {
        line->value = "";
        return;
    }
    static char sValue[1024];
    va_list args;
    va_start(args, fmt);
    FormatInto(sValue, sizeof(sValue), fmt, args);
    va_end(args);
    line->value = sValue;
}

void Render_PrintDebugBlankLine()
{
    // Both strings end up empty, so nothing is printed, but Render_DrawDebugText still moves down
    // 16 pixels.
    Render_PrintDebugText(nullptr, nullptr);
}

int32 Render_GetDebugTextCount()
{
    return int32(DebugText().lines.CurrentLength());
}

uint32 Render_GetDebugTextCapacity()
{
    return DebugText().lines.Length();
}

const char* Render_GetDebugText(int32 index)
{
    zadDebugTextStack& stack = DebugText();
    if (index < 0 || uint32(index) >= stack.lines.CurrentLength()) {
        return nullptr;
    }
    // Points into the stored line; copy the text if it has to outlast later pushes.
    return stack.lines[uint32(index)].label.c_str();
}

const char* Render_GetDebugTextValue(int32 index)
{
    zadDebugTextStack& stack = DebugText();
    if (index < 0 || uint32(index) >= stack.lines.CurrentLength()) {
        return nullptr;
    }
    return stack.lines[uint32(index)].value.c_str();
}

void Render_ClearDebugText()
{
    // Drawing does not remove lines, so without this call in each frame they pile up to the cap.
    // Clearing the flag allows the next frame its own warning.
    DebugText().lines.Reset();
    DebugText().warned = false;
}

void Render_SetDebugTextFont(zadFont* font)
{
    // The pointer is borrowed: nothing here frees it, so the font must stay alive while it is set.
    // Null switches off the drawing of text, while lines are still collected.
    DebugText().font = font;
}

zadFont* Render_GetDebugTextFont()
{
    return DebugText().font;
}

void Render_DrawDebugText()
{
    zadDebugTextStack& stack = DebugText();
    const uint32 count = stack.lines.CurrentLength();
    if (count == 0 || stack.font == nullptr) {
        return;
    }
    static const uint8 kGreen[4] = {0, 255, 0, 255};
    static const uint8 kYellow[4] = {255, 255, 0, 255};

    const zadViewport viewport = zadRender::cRenderer->GetViewport();
    // An empty viewport counts as one pixel, so the ortho matrix is not built for a zero extent.
    const float width = viewport.width > 0 ? float(viewport.width) : 1.0f;
    const float height = viewport.height > 0 ? float(viewport.height) : 1.0f;
    // The ortho matrix goes in as the model-view, in place of the caller's, with a plain zadMatrix
    // as projection, so text is placed in viewport pixels.
    zadScopedProjectionMatrix projection{zadMatrix()};
    zadScopedModelViewMatrix modelView{Render_OrthoMatrix(0.0f, 0.0f, width, height)};

    float y = 32.0f;
    for (uint32 i = 0; i < count; ++i) {
        const zadDebugTextLine& line = stack.lines[i];
        if (!line.label.IsEmpty()) {
            stack.font->DrawString(line.label.c_str(), 32.0f, y, 1.0f, false, kGreen, kGreen);
        }
        if (!line.value.IsEmpty()) {
            float x = 192.0f;
            // The value starts at x 192 and moves right in steps of 160 until x is at least 10
            // times the label's length: 19 characters make 190 and stay, 20 make 200 and go to
            // 352. Below 16 characters the loop could not run anyway.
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
