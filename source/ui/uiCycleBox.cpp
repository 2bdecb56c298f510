/*
 * Steps through a list of labels that all occupy the same place, drawing just the chosen one.
 * `index` is the real state, and `current` is a pointer into the item array derived from it, so it
 * has to be refreshed after the array grows or the index changes. Clicks on the arrows go through
 * the same stepping function that other code can call; it posts the event and asks for a redraw.
 * Sizing walks the widget's children while stepping uses the item array, so a label must be both a
 * child and an item to work fully.
 */
#include "ui/uiCycleBox.h"

#include "renderer/batchedVertices.h"
#include "renderer/renderer.h"
#include "renderer/texture.h"
#include "rhi/rhi.h"
#include "ui/ui.h"
#include "ui/uiDriver.h"

namespace {

constexpr uint8 kCycleBoxGrey[4] = {128, 128, 128, 255};
constexpr uint8 kCycleBoxWhite[4] = {255, 255, 255, 255};

// `current` points at the array's slot, not at the label, so a reallocation of the array would
// leave it dangling. It is null for an empty list.
void CycleBoxUpdateCurrent(ag_zad_cycleBox* box)
{
    box->current = box->items->Length() > 0 ? &(*box->items)[uint32(box->index)] : nullptr;
}

void CycleBoxMouseDown(AG_Event* event)
{
    ag_zad_cycleBox* box = static_cast<ag_zad_cycleBox*>(AG_SELF());
    if (AG_INT(1) != 1) {
        return;
    }
    const AG_Widget* w = AGWIDGET(box);
    if (w->drv == nullptr || w->drv->mouse == nullptr) {
        return;
    }
    const int mx = w->drv->mouse->x;
    const int my = w->drv->mouse->y;
    // Half the height is also the arrow's width, so the hit zones below follow the drawn
    // triangles.
    const int half = w->h / 2;
    const int cy = w->rView.y1 + half;
    if (my < cy - half || my > cy + half) {
        return;
    }
    const int count = int(box->items->Length());
    const int left = w->rView.x1;
    const int right = left + w->w;
    // An arrow reacts only while it has somewhere to go. For a box at x = 0, 200 wide and 20 high,
    // the right zone is 188 to 198 and the left one 0 to 10, both ends included.
    if (box->index < count - 1 && mx >= right - 12 && mx <= right - 12 + half) {
        AG_ZadCycleBoxCycle(box, true);
    }
    if (box->index > 0 && mx >= left && mx <= left + half) {
        AG_ZadCycleBoxCycle(box, false);
    }
}

void CycleBoxInit(void* p)
{
    ag_zad_cycleBox* box = static_cast<ag_zad_cycleBox*>(p);
    AGWIDGET(box)->flags |= AG_WIDGET_UNFOCUSED_KEYDOWN;
    // The draw handles the children itself; otherwise all the choices would appear on top of each
    // other.
    AGWIDGET(box)->flags |= AG_WIDGET_DRAWS_CHILDREN;
    box->items = new zadArray<ag_zad_label*>(64);
    box->index = 0;
    box->current = nullptr;
    AG_SetEvent(box, "mouse-button-down", CycleBoxMouseDown, nullptr);
}

void CycleBoxDestroy(void* p)
{
    // An empty box is an ordinary box to destroy (the menus make empty ones).
    ag_zad_cycleBox* box = static_cast<ag_zad_cycleBox*>(p);
    box->current = nullptr;
    // Frees the array only; the labels in it are not deleted here.
    delete box->items;
    box->items = nullptr;
}

void CycleBoxDraw(void* p)
{
    ag_zad_cycleBox* box = static_cast<ag_zad_cycleBox*>(p);
    if (box->current != nullptr) {
        AG_WidgetDraw(*box->current);
    }
    const AG_Widget* w = AGWIDGET(box);
    const int count = int(box->items->Length());
    const bool rightArrow = box->index < count - 1;
    const bool leftArrow = box->index > 0;
    // With one choice or none there is nowhere to step, so nothing is sent to the render side.
    if (!rightArrow && !leftArrow) {
        return;
    }
    const float half = float(w->h / 2);
    const float cy = float(w->rView.y1) + half;
    const float left = float(w->rView.x1);
    const float width = float(w->w);
    UI_RenderSide([=] {
        Render_GetWhiteTexture()->Bind();
        zadRHI::cShaders->BindDefaultShader();
        zadBatchedVertices& batch = Render_GetImmediateBatch();
        // Vertex index at which the left arrow starts: 3 if the right arrow went in first,
        // otherwise 0.
        int base = 0;
        if (rightArrow) {
            const float x0 = left + width - 12.0f;
            batch.AddVertex(x0, cy - half, 0.0f, 0.0f, 0.0f, kCycleBoxGrey);
            batch.AddVertex(x0 + half, cy, 0.0f, 0.0f, 0.0f, kCycleBoxWhite);
            batch.AddVertex(x0, cy + half, 0.0f, 0.0f, 0.0f, kCycleBoxGrey);
            batch.AddTriangle(0, 1, 2);
            base = 3;
        }
        if (leftArrow) {
            batch.AddVertex(left + half, cy - half, 0.0f, 0.0f, 0.0f, kCycleBoxGrey);
            batch.AddVertex(left, cy, 0.0f, 0.0f, 0.0f, kCycleBoxWhite);
            batch.AddVertex(left + half, cy + half, 0.0f, 0.0f, 0.0f, kCycleBoxGrey);
            // The indices run backwards because the left arrow mirrors the right one; this gives
            // both triangles the same winding.
            batch.AddTriangle(base + 2, base + 1, base);
        }
        batch.DrawTriangles();
    });
}

// No width of its own (it fills its row); the height of its tallest choice, so that the row
// that holds it gives it room for its text and arrows.
void CycleBoxSizeRequest(void* p, AG_SizeReq* r)
{
    r->w = 0;
    r->h = 0;
    for (uint32 i = 0; i < AG_ObjectChildCount(p); ++i) {
        AG_Object* child = AG_ObjectChild(p, i);
        if (AG_ObjectIsWidget(child)) {
            AG_SizeReq item{};
            AG_WidgetSizeReq(child, &item);
            // The tallest child decides, so the row does not change height when another choice
            // becomes current.
            r->h = item.h > r->h ? item.h : r->h;
        }
    }
}

int CycleBoxSizeAllocate(void* p, const AG_SizeAlloc* a)
{
    for (uint32 i = 0; i < AG_ObjectChildCount(p); ++i) {
        AG_Object* child = AG_ObjectChild(p, i);
        if (AG_ObjectIsWidget(child)) {
            // Every child gets the same rectangle, so a step needs no new layout. The width is
            // reduced by 24 pixels.
            AG_SizeAlloc ca{a->x, a->y, a->w - 24, a->h};
            AG_WidgetSizeAlloc(child, &ca);
        }
    }
    return a->w < 1 || a->h < 1 ? -1 : 0;
}

} // namespace

AG_WidgetClass agZadCycleBoxClass = {
    AG_ClassRecord("Agar(Widget:ZadCycleBox)", sizeof(ag_zad_cycleBox), CycleBoxInit, CycleBoxDestroy), CycleBoxDraw,
    CycleBoxSizeRequest, CycleBoxSizeAllocate};

ag_zad_cycleBox* AG_ZadCycleBoxNew(void* parent)
{
    ag_zad_cycleBox* box =
        static_cast<ag_zad_cycleBox*>(AG_ObjectNew(nullptr, "zadcyclebox", AGCLASS(&agZadCycleBoxClass)));
    AGWIDGET(box)->flags |= AG_WIDGET_HFILL;
    if (parent != nullptr) {
        AG_ObjectAttach(parent, box);
    }
    return box;
}

// Does not attach the label to the box. The label must not be null, as its layout fields are
// overwritten here.
void AG_ZadCycleBoxAddItem(ag_zad_cycleBox* box, ag_zad_label* label)
{
    label->justify = 1;
    label->tPad = 0;
    label->bPad = 4;
    box->items->Push(label);
    // The array may have moved: the current slot follows the index.
    CycleBoxUpdateCurrent(box);
}

bool AG_ZadCycleBoxCycle(ag_zad_cycleBox* box, bool forward)
{
    const int count = int(box->items->Length());
    // An empty list has no current slot, and there is nothing to step to.
    if (box->current == nullptr || count == 0) {
        return false;
    }
    bool moved = false;
    if (forward) {
        if (box->index < count - 1) {
            ++box->index;
            // The index has already moved when the event is posted, so a handler that reads it
            // finds the new choice. At either end of the list no event is raised.
            AG_PostEvent(nullptr, box, "zad-cycleBox-cycle", "%i", 1);
            moved = true;
        }
    } else if (box->index > 0) {
        --box->index;
        AG_PostEvent(nullptr, box, "zad-cycleBox-cycle", "%i", 0);
        moved = true;
    }
    CycleBoxUpdateCurrent(box);
    if (moved) {
        AG_Redraw(box);
    }
    return moved;
}

void AG_ZadCycleBoxSetIndex(ag_zad_cycleBox* box, Uint index)
{
    // Also refuses index 0 on an empty box, so `index` stays within the list.
    if (index >= box->items->Length()) {
        return;
    }
    box->index = int(index);
    CycleBoxUpdateCurrent(box);
    AG_Redraw(box);
}

uint32 AG_ZadCycleBoxCount(const ag_zad_cycleBox* box)
{
    return box->items->Length();
}
