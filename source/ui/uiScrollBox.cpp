/*
 * Lays out child widgets in a column or row, shifts them by a pixel offset and draws a scroll bar
 * with arrows. The size request measures the children into contentSize, which allocation, scroll
 * range and thumb then read, so measuring has to come first. Input handlers change only scroll and
 * drag state; ScrollBoxUpdateLayout then has the window lay out again, and allocation turns the
 * offset into child positions. The step functions work from the child heights that the last layout
 * left behind.
 */
#include "ui/uiScrollBox.h"

#include "renderer/batchedVertices.h"
#include "renderer/renderer.h"
#include "renderer/texture.h"
#include "rhi/rhi.h"
#include "ui/ui.h"
#include "ui/uiDriver.h"

#include <algorithm>

namespace {

// The scroll offset reaches the children only in ScrollBoxSizeAllocate, so the window must be laid
// out again; a redraw alone would show them at their old places.
void ScrollBoxUpdateLayout(AG_ZadScrollBox* box)
{
    if (AGWIDGET(box)->window != nullptr) {
        AG_WindowUpdate(AGWIDGET(box)->window);
    }
    AG_Redraw(box);
}

// Returns null for a child object that isn't a widget; the loops over children skip it and don't
// count it.
AG_Widget* ScrollBoxChild(AG_ZadScrollBox* box, uint32 i)
{
    AG_Object* child = AG_ObjectChild(box, i);
    return AG_ObjectIsWidget(child) ? AGWIDGET(child) : nullptr;
}

// Shown: not hidden, in a shown window (a box outside any window lays out as if shown).
bool ScrollBoxChildShown(const AG_Widget* child)
{
    return (child->flags & AG_WIDGET_HIDE) == 0 && (child->window == nullptr || child->window->visible);
}

bool ScrollBoxPointerOverThumb(AG_ZadScrollBox* box)
{
    const AG_Widget* w = AGWIDGET(box);
    if (w->drv == nullptr || w->drv->mouse == nullptr) {
        return false;
    }
    // The thumb rectangle is built from rView, so it is compared with the driver's pointer
    // position and not with the event's arguments. Both edges count as hits: x 10 and width 12
    // accept 10 to 22.
    const AG_Rect t = AG_ZadScrollBoxThumb(box, nullptr);
    const int mx = w->drv->mouse->x;
    const int my = w->drv->mouse->y;
    return mx >= t.x && mx <= t.x + t.w && my >= t.y && my <= t.y + t.h;
}

// Button 1 starts a drag, but only on the thumb. Buttons 4 and 5 are the wheel and move by the
// step functions' distance, with no relayout when that is 0.
void ScrollBoxMouseDown(AG_Event* event)
{
    AG_ZadScrollBox* box = static_cast<AG_ZadScrollBox*>(AG_SELF());
    const int button = AG_INT(1);
    if (button == 1) {
        if (ScrollBoxPointerOverThumb(box)) {
            box->dragging = true;
        }
    } else if (button == 4) {
        const int s = AG_ZadScrollBoxStepUp(box);
        if (s != 0) {
            box->scroll = std::max(0.0f, box->scroll - float(s));
            ScrollBoxUpdateLayout(box);
        }
    } else if (button == 5) {
        const int s = AG_ZadScrollBoxStepDown(box);
        if (s != 0) {
            // Scrolling may run 6 pixels past the range: content 300 in a box 200 high gives a
            // limit of 106, so a step of 22 from 90 stops at 106.
            const float limit = float(AG_ZadScrollBoxRange(box) + 6);
            box->scroll = std::min(limit, std::max(0.0f, box->scroll + float(s)));
            ScrollBoxUpdateLayout(box);
        }
    }
}

void ScrollBoxMouseUp(AG_Event* event)
{
    AG_ZadScrollBox* box = static_cast<AG_ZadScrollBox*>(AG_SELF());
    // Ends the drag wherever the pointer is, since a release need not happen over the thumb.
    if (AG_INT(1) == 1) {
        box->dragging = false;
    }
}

void ScrollBoxMouseMotion(AG_Event* event)
{
    AG_ZadScrollBox* box = static_cast<AG_ZadScrollBox*>(AG_SELF());
    box->thumbHover = ScrollBoxPointerOverThumb(box);
    float ratio = 1.0f;
    AG_ZadScrollBoxThumb(box, &ratio);
    float y = float(AG_INT(2));
    if (ratio != 1.0f) {
        // Converts thumb pixels to content pixels: at a ratio of 0.5, moving the pointer by 10
        // scrolls by 20.
        y /= ratio;
    }
    if (box->dragging) {
        const float limit = float(AG_ZadScrollBoxRange(box) + 6);
        const float before = box->scroll;
        box->scroll = std::min(limit, std::max(0.0f, box->scroll + (y - box->lastY)));
        // A drag held against either end leaves the offset unchanged and so costs no relayout.
        if (box->scroll != before) {
            ScrollBoxUpdateLayout(box);
        }
    }
    box->lastX = AG_INT(1);
    // Stored on each motion, dragging or not, so a new drag measures from the latest pointer
    // position and doesn't jump. The value is already divided by the ratio, as the subtraction
    // above expects.
    box->lastY = y;
}

void ScrollBoxNavigatorUpdate(AG_Event* event)
{
    AG_ZadScrollBox* box = static_cast<AG_ZadScrollBox*>(AG_SELF());
    // The second event argument gives the direction: positive steps down, negative steps up, and 0
    // leaves the box alone.
    const int direction = AG_INT(2);
    if (direction == 0) {
        return;
    }
    if (direction > 0) {
        const int s = AG_ZadScrollBoxStepDown(box);
        if (s != 0) {
            box->scroll += float(s);
        }
    } else {
        const int s = AG_ZadScrollBoxStepUp(box);
        if (s != 0) {
            box->scroll = std::max(0.0f, box->scroll - float(s));
        }
    }
    ScrollBoxUpdateLayout(box);
}

void ScrollBoxInit(void* p)
{
    AG_ZadScrollBox* box = static_cast<AG_ZadScrollBox*>(p);
    // 1 stacks the children in a column; the layout code treats other values as a row.
    box->type = 1;
    box->flags = 0;
    box->padding = 4;
    box->spacing = 2;
    box->scroll = 0.0f;
    box->contentSize = 0;
    box->thumbHover = false;
    box->dragging = false;
    box->lastX = 0;
    box->lastY = 0.0f;
    box->x = box->y = box->w = box->h = 0;
    box->hAlign = box->vAlign = 0;
    // Lets motion and button release reach the box without focus, so a drag can go on and end
    // outside it.
    AGWIDGET(box)->flags |= AG_WIDGET_UNFOCUSED_MOTION | AG_WIDGET_UNFOCUSED_BUTTONUP;
    // ScrollBoxDraw draws the children itself, because it clips them and leaves out those outside
    // the view.
    AGWIDGET(box)->flags |= AG_WIDGET_DRAWS_CHILDREN;
    AG_SetEvent(box, "mouse-button-down", ScrollBoxMouseDown, nullptr);
    AG_SetEvent(box, "mouse-button-up", ScrollBoxMouseUp, nullptr);
    AG_SetEvent(box, "mouse-motion", ScrollBoxMouseMotion, nullptr);
    AG_SetEvent(box, "zad-scrollbox-update", ScrollBoxNavigatorUpdate, nullptr);
}

// Builds two sums. The request r counts each widget child at full size plus padding, while
// contentSize leaves out padding and the length of children that fill the main direction. With
// padding 4, spacing 2 and children 20 and 30 high, r->h is 60 and contentSize 52; if the second
// child fills, r->h stays 60 and contentSize is 22.
void ScrollBoxSizeRequest(void* p, AG_SizeReq* r)
{
    AG_ZadScrollBox* box = static_cast<AG_ZadScrollBox*>(p);
    const bool column = box->type == 1;
    int content = 0;
    r->w = 2 * box->padding;
    r->h = 2 * box->padding;
    int across = 0;
    int n = 0;
    for (uint32 i = 0; i < AG_ObjectChildCount(box); ++i) {
        AG_Widget* child = ScrollBoxChild(box, i);
        if (child == nullptr) {
            continue;
        }
        AG_SizeReq cr{};
        AG_WidgetSizeReq(child, &cr);
        const bool fills = column ? (child->flags & AG_WIDGET_VFILL) != 0 : (child->flags & AG_WIDGET_HFILL) != 0;
        content += (fills ? 0 : (column ? cr.h : cr.w)) + box->spacing;
        if (column) {
            r->h += cr.h + box->spacing;
            across = std::max(across, cr.w);
        } else {
            r->w += cr.w + box->spacing;
            across = std::max(across, cr.h);
        }
        ++n;
    }
    // Drops the spacing after the last child; with no children the sum is 0 and must not go
    // negative.
    if (content >= box->spacing) {
        content -= box->spacing;
    }
    box->contentSize = content;
    if (column) {
        r->w = across + 2 * box->padding;
        if (n > 0) {
            r->h -= box->spacing;
        }
    } else {
        r->h = across + 2 * box->padding;
        if (n > 0) {
            r->w -= box->spacing;
        }
    }
}

int ScrollBoxSizeAllocate(void* p, const AG_SizeAlloc* a)
{
    AG_ZadScrollBox* box = static_cast<AG_ZadScrollBox*>(p);
    box->x = a->x;
    box->y = a->y;
    box->w = a->w;
    box->h = a->h;
    uint32 n = 0;
    for (uint32 i = 0; i < AG_ObjectChildCount(box); ++i) {
        if (ScrollBoxChild(box, i) != nullptr) {
            ++n;
        }
    }
    // Leaves before the equal shares below would divide by zero.
    if (n == 0) {
        return 0;
    }
    const int iw = a->w - 2 * box->padding;
    const int ih = a->h - 2 * box->padding;
    const int c = box->contentSize;
    if ((box->flags & kZadScrollBoxHomogenous) != 0) {
        const int along = box->type == 1 ? ih : iw;
        // Equal shares ignore the children's requests: 100 pixels, spacing 2 and three children
        // give (100 - 4) / 3 = 32 each.
        const int share = (along - box->spacing * int(n - 1)) / int(n);
        int pos = box->padding - (box->type == 1 ? int(box->scroll) : 0);
        for (uint32 i = 0; i < AG_ObjectChildCount(box); ++i) {
            AG_Widget* child = ScrollBoxChild(box, i);
            if (child == nullptr) {
                continue;
            }
            // A column gives up 14 pixels of width on the right, where the scroll bar is drawn. In
            // this mode the offset moves columns only.
            AG_SizeAlloc ca = box->type == 1 ? AG_SizeAlloc{box->padding, pos, iw - 14, share}
                                             : AG_SizeAlloc{pos, box->padding, share, ih};
            AG_WidgetSizeAlloc(child, &ca);
            pos += share + box->spacing;
        }
        return 0;
    }
    int x0 = box->padding;
    int y0 = box->padding;
    if (c < iw) {
        // For a row with iw 200 and contentSize 80, centring starts at 60 and right alignment at
        // 120.
        x0 = box->hAlign == 1 ? iw / 2 - c / 2 : box->hAlign == 2 ? iw - c : box->padding;
        y0 = box->vAlign == 1 ? ih / 2 - c / 2 : box->vAlign == 2 ? ih - c : box->padding;
    }
    // The fraction is cut off, so an offset of 10.7 moves the children by 10. Positions above the
    // box become negative.
    y0 -= int(box->scroll);
    for (uint32 i = 0; i < AG_ObjectChildCount(box); ++i) {
        AG_Widget* child = ScrollBoxChild(box, i);
        if (child == nullptr) {
            continue;
        }
        AG_SizeReq cr{};
        AG_WidgetSizeReq(child, &cr);
        AG_SizeAlloc ca{};
        if (box->type == 1) {
            ca.w = (child->flags & AG_WIDGET_HFILL) != 0 ? iw - 14 : std::min(cr.w, iw - 14);
            // A filling child takes what the others leave: ih 200 and contentSize 52 give 148.
            // This is why the size request leaves its length out.
            ca.h = (child->flags & AG_WIDGET_VFILL) != 0 ? ih - c : std::min(cr.h, ih);
            ca.y = y0;
            // Cuts a child that crosses the bottom edge: at y 190 in a box 200 high, a height of
            // 20 becomes 10. AG_ZadScrollBoxStepDown recognises such a child by its height
            // differing from its request.
            if (ca.y + ca.h > a->h) {
                ca.h = a->h - ca.y;
            }
            ca.x = box->hAlign == 1 ? (iw - 14) / 2 - ca.w / 2 : box->hAlign == 2 ? iw - 14 - ca.w : x0;
            AG_WidgetSizeAlloc(child, &ca);
            y0 += ca.h + box->spacing;
        } else {
            ca.w = (child->flags & AG_WIDGET_HFILL) != 0 ? iw - c - 14 : std::min(cr.w, iw - 14);
            ca.h = (child->flags & AG_WIDGET_VFILL) != 0 ? ih : std::min(cr.h, ih);
            ca.x = x0;
            if (ca.x + ca.w > a->w) {
                ca.w = a->w - ca.x;
            }
            ca.y = box->vAlign == 1 ? ih / 2 - ca.h / 2 : box->vAlign == 2 ? ih - ca.h : y0;
            AG_WidgetSizeAlloc(child, &ca);
            x0 += ca.w + box->spacing;
        }
    }
    return 0;
}

// Only adds to the immediate batch; the caller binds texture and shader and calls DrawTriangles.
void ScrollBoxQuad(float x, float y, float w, float h, uint8 grey)
{
    const uint8 c[4] = {grey, grey, grey, 255};
    Render_GetImmediateBatch().AddQuad(x, y, 0.0f, w, h, 0.0f, 0.0f, 1.0f, 1.0f, c);
}

void ScrollBoxDraw(void* p)
{
    AG_ZadScrollBox* box = static_cast<AG_ZadScrollBox*>(p);
    const AG_Widget* w = AGWIDGET(box);
    AG_PushClipRect(box, AG_Rect{0, 0, w->w, w->h});
    for (uint32 i = 0; i < AG_ObjectChildCount(box); ++i) {
        AG_Widget* child = ScrollBoxChild(box, i);
        if (child == nullptr) {
            continue;
        }
        const AG_Rect2& r = child->rView;
        // Skips a child with both edges on or beyond the same side of the box, so one that merely
        // touches the border isn't drawn.
        if ((r.y1 <= w->rView.y1 && r.y2 <= w->rView.y1) || (r.y1 >= w->rView.y2 && r.y2 >= w->rView.y2) ||
            (r.x1 <= w->rView.x1 && r.x2 <= w->rView.x1) || (r.x1 >= w->rView.x2 && r.x2 >= w->rView.x2)) {
            continue;
        }
        AG_WidgetDraw(child);
    }
    // Lifted before the bar is drawn, whose track runs from right - 12 to right + 4 and so passes
    // the clip's edge.
    AG_PopClipRect(box);
    const int down = AG_ZadScrollBoxStepDown(box);
    const int up = AG_ZadScrollBoxStepUp(box);
    const float top = float(w->rView.y1);
    const float bottom = float(w->rView.y2);
    const float right = float(w->rView.x2);
    const bool overflow = w->h < box->contentSize;
    const AG_Rect thumb = AG_ZadScrollBoxThumb(box, nullptr);
    const uint8 thumbGrey = box->thumbHover || box->dragging ? 64 : 32;
    // The offset is tested too, because AG_ZadScrollBoxStepUp can be positive at the top: a last
    // child at its full height of 20 with spacing 2 yields 22.
    const bool upArrow = up > 0 && box->scroll > 0.0f;
    // The closure uses only copied numbers and flags, so the widget isn't read when it runs.
    UI_RenderSide([=] {
        Render_GetWhiteTexture()->Bind();
        zadRHI::cShaders->BindDefaultShader();
        zadBatchedVertices& batch = Render_GetImmediateBatch();
        static const uint8 kGrey[4] = {128, 128, 128, 255};
        static const uint8 kWhite[4] = {255, 255, 255, 255};
        if (overflow) {
            // The track stays 20 pixels away from both ends, clear of the arrows, which are 16
            // high.
            ScrollBoxQuad(right - 12.0f, top + 20.0f, 16.0f, bottom - top - 40.0f, 96);
            ScrollBoxQuad(float(thumb.x), float(thumb.y), float(thumb.w), float(thumb.h), thumbGrey);
            // Draws the quads before the arrows are added, since each arrow names its vertices 0
            // to 2 from the start of a batch.
            batch.DrawTriangles();
        }
        if (down > 0) {
            const float cx = right - 4.0f;
            const float cy = bottom - 8.0f;
            batch.AddVertex(cx - 8.0f, cy - 8.0f, 0.0f, 0.0f, 0.0f, kGrey);
            batch.AddVertex(cx + 8.0f, cy - 8.0f, 0.0f, 1.0f, 0.0f, kGrey);
            batch.AddVertex(cx, cy + 8.0f, 0.0f, 0.5f, 1.0f, kWhite);
            batch.AddTriangle(0, 1, 2);
            batch.DrawTriangles();
        }
        if (upArrow) {
            const float cx = right - 4.0f;
            const float cy = top + 8.0f;
            batch.AddVertex(cx - 8.0f, cy + 8.0f, 0.0f, 0.0f, 1.0f, kGrey);
            batch.AddVertex(cx + 8.0f, cy + 8.0f, 0.0f, 1.0f, 1.0f, kGrey);
            batch.AddVertex(cx, cy - 8.0f, 0.0f, 0.5f, 0.0f, kWhite);
            // This arrow is the down arrow mirrored, so the reversed order keeps the same winding.
            batch.AddTriangle(2, 1, 0);
            batch.DrawTriangles();
        }
    });
}

} // namespace

AG_WidgetClass agZadScrollBoxClass = {
    AG_ClassRecord("Agar(Widget:ZadScrollBox)", sizeof(AG_ZadScrollBox), ScrollBoxInit, nullptr), ScrollBoxDraw,
    ScrollBoxSizeRequest, ScrollBoxSizeAllocate};

// The unnamed int has no effect, as the type is set to 1 regardless. Fill flags are passed on to
// the widget; the homogenous flag stays in box->flags for allocation.
AG_ZadScrollBox* AG_ZadScrollBoxNew(void* parent, int, Uint flags)
{
    AG_ZadScrollBox* box =
        static_cast<AG_ZadScrollBox*>(AG_ObjectNew(nullptr, "zadscrollbox", AGCLASS(&agZadScrollBoxClass)));
    box->flags |= flags;
    box->type = 1;
    if ((flags & kZadScrollBoxHFill) != 0) {
        AGWIDGET(box)->flags |= AG_WIDGET_HFILL;
    }
    if ((flags & kZadScrollBoxVFill) != 0) {
        AGWIDGET(box)->flags |= AG_WIDGET_VFILL;
    }
    if (parent != nullptr) {
        AG_ObjectAttach(parent, box);
    }
    return box;
}

// Stores the offset without clamping, so the caller has to keep it in range.
void AG_ZadScrollBoxSetScroll(AG_ZadScrollBox* box, float offset)
{
    box->scroll = offset;
    ScrollBoxUpdateLayout(box);
}

// Walks back from the last child to one shown at its full requested height and returns the step
// for the child after it, or 0 if the last child already fits.
int AG_ZadScrollBoxStepDown(AG_ZadScrollBox* box)
{
    int step = 0;
    for (uint32 n = AG_ObjectChildCount(box); n > 0; --n) {
        AG_Widget* child = ScrollBoxChild(box, n - 1);
        if (child == nullptr) {
            continue;
        }
        AG_SizeReq cr{};
        AG_WidgetSizeReq(child, &cr);
        if (ScrollBoxChildShown(child) && child->h == cr.h) {
            break;
        }
        // Replaced on each pass, not summed. A child requesting 20 but cut to 10 gives 20 + 2 - 10
        // = 12, enough to bring it fully into view.
        step = child->h == cr.h ? cr.h + box->spacing : std::max(0, cr.h + box->spacing - child->h);
    }
    return step;
}

int AG_ZadScrollBoxStepUp(AG_ZadScrollBox* box)
{
    int step = 0;
    for (uint32 i = 0; i < AG_ObjectChildCount(box); ++i) {
        AG_Widget* child = ScrollBoxChild(box, i);
        if (child == nullptr) {
            continue;
        }
        AG_SizeReq cr{};
        AG_WidgetSizeReq(child, &cr);
        if (ScrollBoxChildShown(child) && child->h == cr.h + box->spacing) {
            break;
        }
        // Also replaced on each pass, so the child looked at last decides: a request of 20 with
        // spacing 2 gives 22, or 32 if it stands at 10. Callers clamp the resulting offset at 0.
        step = cr.h + box->spacing + (child->h != cr.h ? child->h : 0);
    }
    return step;
}

// Zero or negative when the content fits the box.
int AG_ZadScrollBoxRange(const AG_ZadScrollBox* box)
{
    return box->contentSize - box->_inherit.h;
}

AG_Rect AG_ZadScrollBoxThumb(AG_ZadScrollBox* box, float* ratioOut)
{
    const AG_Widget* w = AGWIDGET(box);
    const int range = AG_ZadScrollBoxRange(box);
    // The thumb loses a pixel for each hidden one: a box 200 high with range 100 gets a thumb of
    // 50 at ratio 1. With range 300 this is -150, so the height stays at 32 and the ratio becomes
    // 124 / 300.
    const int track = w->rView.y2 - w->rView.y1 - range - 50;
    // The thumb's travel per scrolled pixel, (box height - 76) / range on a short track. A box of
    // 76 pixels or less leaves the thumb no travel: it stays at the top and a dragged pixel
    // scrolls the whole range (forwards, never by a division by zero or a negative ratio).
    float ratio = 1.0f;
    if (track < 0 && range > 0) {
        ratio = float(std::max(range + track - 26, 1)) / float(range);
    }
    if (ratioOut != nullptr) {
        *ratioOut = ratio;
    }
    const int thumbTop = w->rView.y1 + 22 + int(ratio * box->scroll);
    return AG_Rect{w->rView.x2 - 10, thumbTop, 12, std::max(track, 32)};
}
