/*
 * Draws a menu row as a tinted box with an optional frame, a pulsing glow while the row is hot,
 * and its children on top. Size request and allocation are handed to the toolkit's own box class,
 * so a row lays out like an ordinary box. The hot state is a bit in the box flags, set from
 * outside and cleared when the row is hidden, and the pulse is a single phase that each drawing of
 * a hot row moves on.
 */
#include "game/menu/widgets/hotBox.h"

#include "renderer/batchedVertices.h"
#include "renderer/renderer.h"
#include "renderer/texture.h"
#include "rhi/rhi.h"
#include "ui/ui.h"
#include "ui/uiDriver.h"

namespace {

// One phase serves all hot boxes and advances per hot box drawn, not per frame: two hot rows in
// the same frame move it by two steps.
float sHotBoxPhase = 0.0f;

void HotBoxInit(void* p)
{
    // Goes with the loop at the end of HotBoxDraw, which draws the children itself so that they
    // come after the tint and the glow.
    AGWIDGET(p)->flags |= AG_WIDGET_DRAWS_CHILDREN;
    AG_AddEvent(
        p, "widget-hidden",
        [](AG_Event* event) {
            AG_Box* box = static_cast<AG_Box*>(AG_SELF());
            box->flags &= ~kHotBoxHot;
        },
        nullptr);
}

// The highlight of a hot row: a soft glow over the box (window pixels) that is opaque over the
// middle cell of a 3 x 3 grid and fades out to every edge. Its green pulses with t (0 -> 1 -> 0).
struct HotBoxGlow {
    float x, y, width, height, t;

    void Draw() const
    {
        if (zadTextureRenderResource* white = Render_GetWhiteTexture()) {
            white->Bind();
        }
        if (zadRHI::cShaders != nullptr) {
            zadRHI::cShaders->BindDefaultShader();
        }
        if (zadRHIState* state = zadRHI::cState) {
            state->SetBlendFunc(4, 5, 0, 0);
            state->EnableDepthTest(false);
            state->EnableCull(false);
            state->EnableBlend(true);
        }
        // Colour A at the top-left and bottom-right corners, B at the other two, blended across
        // the grid by k = u + v - 2uv.
        const float a[3] = {2.0f - t, 128.0f - 64.0f * t, 1.0f - 0.5f * t};
        const float b[3] = {4.0f - 2.0f * t, 128.0f - 64.0f * t, 2.0f - t};
        const float xs[4] = {x, x + width / 3.0f, x + width - width / 3.0f, x + width};
        const float ys[4] = {y, y + height / 3.0f, y + height - height / 3.0f, y + height};
        zadBatchedVertices& batch = Render_GetImmediateBatch();
        for (int j = 0; j < 4; ++j) {
            for (int i = 0; i < 4; ++i) {
                const float u = float(i) / 3.0f;
                const float v = float(j) / 3.0f;
                const float k = u + v - 2.0f * u * v;
                // Points 1 and 2 of each axis are the corners of the middle cell. They get alpha
                // 255 and the outer ring 0, and interpolation between them makes the fade.
                const bool inner = i > 0 && i < 3 && j > 0 && j < 3;
                const uint8 rgba[4] = {uint8(a[0] + k * (b[0] - a[0])), uint8(a[1] + k * (b[1] - a[1])),
                                       uint8(a[2] + k * (b[2] - a[2])), uint8(inner ? 255 : 0)};
                batch.AddVertex(xs[i], ys[j], 0.0f, 0.0f, 0.0f, rgba);
            }
        }
        for (int r = 0; r < 3; ++r) {
            for (int c = 0; c < 3; ++c) {
                // Vertices were added row by row, four to a row, so n is the cell's top-left
                // corner. Cell r = 2, c = 1 gives n = 9 and the triangles 9, 10, 13 and 10, 14,
                // 13.
                const int n = 4 * r + c;
                batch.AddTriangle(n, n + 1, n + 4);
                batch.AddTriangle(n + 1, n + 5, n + 4);
            }
        }
        batch.DrawTriangles();
    }
};

void HotBoxDraw(void* p)
{
    AG_Box* box = static_cast<AG_Box*>(p);
    const AG_Rect all{0, 0, WIDTH(box), HEIGHT(box)};
    AG_DrawRectBlended(box, all, HotBox_Tint(box->flags));
    if ((box->flags & kHotBoxFramed) != 0) {
        AG_DrawBox(box, all, box->depth, AG_Color{229, 171, 97, 255});
    }
    if ((box->flags & kHotBoxHot) != 0) {
        const AG_Widget* w = AGWIDGET(box);
        // The glow bypasses the toolkit's drawing calls and so takes the view rectangle in window
        // pixels, where the tint above uses box coordinates. It is captured by value, so the
        // lambda does not depend on the box when it runs.
        const HotBoxGlow glow{float(w->rView.x1), float(w->rView.y1), float(w->w), float(w->h), HotBox_AdvancePulse()};
        UI_RenderSide([glow] { glow.Draw(); });
    }
    for (uint32 i = 0; i < AG_ObjectChildCount(box); ++i) {
        AG_Object* child = AG_ObjectChild(box, i);
        if (AG_ObjectIsWidget(child)) {
            AG_WidgetDraw(child);
        }
    }
}

void HotBoxSizeRequest(void* p, AG_SizeReq* r)
{
    agBoxClass.size_request(p, r);
}

int HotBoxSizeAllocate(void* p, const AG_SizeAlloc* a)
{
    return agBoxClass.size_allocate(p, a);
}

} // namespace

AG_WidgetClass agZadHotBoxClass = {AG_ClassRecord("Agar(Widget:Box:ZadHotBox)", sizeof(AG_Box), HotBoxInit, nullptr),
                                   HotBoxDraw, HotBoxSizeRequest, HotBoxSizeAllocate};

float& HotBox_Phase()
{
    return sHotBoxPhase;
}

float HotBox_AdvancePulse()
{
    sHotBoxPhase += 0.015f;
    // Subtracting 2 instead of resetting to 0 keeps the overshoot: 1.99 + 0.015 becomes 0.005. The
    // second half of the phase is mirrored below, so a phase of 1.25 returns 0.75.
    if (sHotBoxPhase > 2.0f) {
        sHotBoxPhase -= 2.0f;
    }
    return sHotBoxPhase > 1.0f ? 2.0f - sHotBoxPhase : sHotBoxPhase;
}

AG_Color HotBox_Tint(Uint flags)
{
    // The alternative tint has a much darker green but four times the alpha: 64, or 32 together
    // with the dim flag.
    Uint8 alpha = (flags & kHotBoxDim) != 0 ? 8 : 16;
    if ((flags & kHotBoxAltTint) != 0) {
        return AG_Color{0, 15, 0, Uint8(alpha * 4)};
    }
    return AG_Color{0, 255, 0, alpha};
}

AG_Box* AG_ZadHotBoxNew(void* parent, int type, Uint flags)
{
    AG_Box* box = static_cast<AG_Box*>(AG_ObjectNew(nullptr, "hotbox", AGCLASS(&agZadHotBoxClass)));
    box->flags |= flags;
    box->type = type == 0 ? AG_BOX_HORIZ : AG_BOX_VERT;
    // The box and its widget base have separate flag words, so a fill request in the box flags has
    // to be repeated on the widget.
    if ((flags & AG_BOX_HFILL) != 0) {
        AGWIDGET(box)->flags |= AG_WIDGET_HFILL;
    }
    if ((flags & AG_BOX_VFILL) != 0) {
        AGWIDGET(box)->flags |= AG_WIDGET_VFILL;
    }
    if (parent != nullptr) {
        AG_ObjectAttach(parent, box);
    }
    return box;
}

void AG_ZadHotBoxSetHot(AG_Box* box, bool hot)
{
    box->flags = hot ? (box->flags | kHotBoxHot) : (box->flags & ~kHotBoxHot);
}
