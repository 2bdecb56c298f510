/*
 * Toggles a section between its bare title bar and its full height. The expanded bit in `flags` is
 * the shared state: the mouse handler flips it, and the size request and the draw read it, so the
 * window must be updated after a flip for the height to follow. The constructor builds the content
 * box and the title as children and attaches the whole widget to its parent last. The draw copies
 * the arrow's position and state into a closure for the render side, which then has no need of the
 * widget.
 */
#include "ui/uiCollapseBox.h"

#include "renderer/batchedVertices.h"
#include "renderer/renderer.h"
#include "renderer/texture.h"
#include "rhi/rhi.h"
#include "ui/ui.h"
#include "ui/uiDriver.h"

namespace {

constexpr int kCollapseBoxTitleHeight = 25;

void CollapseBoxMouseDown(AG_Event* event)
{
    ag_zad_collapseBox* box = static_cast<ag_zad_collapseBox*>(AG_SELF());
    AG_Widget* w = AGWIDGET(box);
    if (!AG_WidgetIsFocused(w) || AG_WindowFindFocused() != w->window) {
        AG_WidgetFocus(w);
    }
    // Argument 1 is the button, and 1 is the left one. The pointer position comes from the
    // driver's mouse, so both objects must exist before it is read.
    if (AG_INT(1) != 1 || w->drv == nullptr || w->drv->mouse == nullptr) {
        return;
    }
    const int mx = w->drv->mouse->x;
    const int my = w->drv->mouse->y;
    // The mouse and `rView` are both in display coordinates. The ranges exclude their far end:
    // with y1 = 100, rows 100 to 124 count as title bar and row 125 belongs to the content.
    if (mx < w->rView.x1 || mx >= w->rView.x2 || my < w->rView.y1 || my >= w->rView.y1 + kCollapseBoxTitleHeight) {
        return;
    }
    if ((box->flags & kZadCollapseBoxExpanded) != 0) {
        box->flags &= ~kZadCollapseBoxExpanded;
        AG_WidgetHide(box->content);
        AG_WidgetDisable(box->content);
    } else {
        box->flags |= kZadCollapseBoxExpanded;
        AG_WidgetShow(box->content);
        AG_WidgetEnable(box->content);
    }
    // The requested height has just changed, so the window has to lay out its widgets again.
    if (w->window != nullptr) {
        AG_WindowUpdate(w->window);
    }
}

void CollapseBoxInit(void* p)
{
    ag_zad_collapseBox* box = static_cast<ag_zad_collapseBox*>(p);
    // Both children stay null until the constructor makes them, which is why sizing and drawing
    // test for null.
    box->content = nullptr;
    box->title = nullptr;
    box->flags = kZadCollapseBoxExpanded;
    AGWIDGET(box)->flags |= AG_WIDGET_DRAWS_CHILDREN;
    AG_SetEvent(box, "mouse-button-down", CollapseBoxMouseDown, nullptr);
}

void CollapseBoxSizeRequest(void* p, AG_SizeReq* r)
{
    ag_zad_collapseBox* box = static_cast<ag_zad_collapseBox*>(p);
    r->w = 100;
    r->h = kCollapseBoxTitleHeight;
    // Folded, the section asks for 25 pixels; unfolded with content 60 high, it asks for 85.
    if ((box->flags & kZadCollapseBoxExpanded) != 0 && box->content != nullptr) {
        AG_SizeReq cr{};
        AG_WidgetSizeReq(box->content, &cr);
        r->h += cr.h;
    }
}

int CollapseBoxSizeAllocate(void* p, const AG_SizeAlloc* a)
{
    ag_zad_collapseBox* box = static_cast<ag_zad_collapseBox*>(p);
    if (box->content != nullptr) {
        AG_SizeAlloc ca{0, kCollapseBoxTitleHeight, a->w, a->h - kCollapseBoxTitleHeight};
        AG_WidgetSizeAlloc(box->content, &ca);
    }
    if (box->title != nullptr) {
        // Starting 4 pixels down and 21 high, the label ends exactly at the bar's lower edge, 25.
        AG_SizeAlloc ta{0, 4, a->w, kCollapseBoxTitleHeight - 4};
        AG_WidgetSizeAlloc(box->title, &ta);
    }
    return a->w < 1 || a->h < 1 ? -1 : 0;
}

void CollapseBoxDraw(void* p)
{
    ag_zad_collapseBox* box = static_cast<ag_zad_collapseBox*>(p);
    const AG_Widget* w = AGWIDGET(box);
    AG_DrawRectFilled(box, AG_Rect{0, 0, w->w, kCollapseBoxTitleHeight}, AG_Color{32, 32, 32, 255});
    if (box->title != nullptr) {
        AG_WidgetDraw(box->title);
    }
    const bool expanded = (box->flags & kZadCollapseBoxExpanded) != 0;
    if (expanded && box->content != nullptr) {
        AG_WidgetDraw(box->content);
    }
    const float cx = float(w->rView.x1 + 16);
    const float cy = float(w->rView.y1 + 12);
    UI_RenderSide([cx, cy, expanded] {
        Render_GetWhiteTexture()->Bind();
        zadRHI::cShaders->BindDefaultShader();
        static const uint8 kGrey[4] = {128, 128, 128, 255};
        static const uint8 kWhite[4] = {255, 255, 255, 255};
        zadBatchedVertices& batch = Render_GetImmediateBatch();
        // With cx = 16 and cy = 12, the unfolded arrow points down with its tip at (16, 16), and
        // the folded one points left with its tip at (12, 12).
        if (expanded) {
            batch.AddVertex(cx - 4.0f, cy - 4.0f, 0.0f, 0.0f, 0.0f, kGrey);
            batch.AddVertex(cx, cy + 4.0f, 0.0f, 0.0f, 0.0f, kWhite);
            batch.AddVertex(cx + 4.0f, cy - 4.0f, 0.0f, 0.0f, 0.0f, kGrey);
        } else {
            batch.AddVertex(cx + 4.0f, cy - 4.0f, 0.0f, 0.0f, 0.0f, kGrey);
            batch.AddVertex(cx - 4.0f, cy, 0.0f, 0.0f, 0.0f, kWhite);
            batch.AddVertex(cx + 4.0f, cy + 4.0f, 0.0f, 0.0f, 0.0f, kGrey);
        }
        // Indices count from the first pending vertex, so the batch must be empty when this
        // closure starts.
        batch.AddTriangle(2, 1, 0);
        batch.DrawTriangles();
    });
}

} // namespace

AG_WidgetClass agZadCollapseBoxClass = {
    AG_ClassRecord("Agar(Widget:ZadCollapseBox)", sizeof(ag_zad_collapseBox), CollapseBoxInit, nullptr),
    CollapseBoxDraw, CollapseBoxSizeRequest, CollapseBoxSizeAllocate};

ag_zad_collapseBox* AG_ZadCollapseBoxNew(void* parent, const char* title)
{
    ag_zad_collapseBox* box =
        static_cast<ag_zad_collapseBox*>(AG_ObjectNew(nullptr, "zadcollapsebox", AGCLASS(&agZadCollapseBoxClass)));
    AGWIDGET(box)->flags |= AG_WIDGET_HFILL;
    box->content = AG_BoxNew(box, AG_BOX_VERT, AG_BOX_HFILL);
    AG_BoxSetVertAlign(box->content, AG_BOX_TOP);
    box->title = AG_ZadLabelNewFont(box, 0x1, title, nullptr, 12.0f);
    box->title->justify = 1;
    if (parent != nullptr) {
        AG_ObjectAttach(parent, box);
    }
    return box;
}
