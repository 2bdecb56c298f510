#include "game/menu/widgets/hotBox.h"

#include "ui/ui.h"

namespace {

float sHotBoxPhase = 0.0f;

void HotBoxInit(void* p)
{
    AGWIDGET(p)->flags |= AG_WIDGET_DRAWS_CHILDREN;
    AG_AddEvent(
        p, "widget-hidden",
        [](AG_Event* event) {
            AG_Box* box = static_cast<AG_Box*>(AG_SELF());
            box->flags &= ~kHotBoxHot;
        },
        nullptr);
}

void HotBoxDraw(void* p)
{
    AG_Box* box = static_cast<AG_Box*>(p);
    const AG_Rect all{0, 0, WIDTH(box), HEIGHT(box)};
    AG_DrawRectBlended(box, all, HotBox_Tint(box->flags));
    if ((box->flags & kHotBoxFramed) != 0) {
        AG_DrawBox(box, all, box->depth, AG_Color{229, 171, 97, 255});
    }
    if ((box->flags & kHotBoxHot) != 0) {
        const float t = HotBox_AdvancePulse();
        // The glow's inner colour: green 128 at t = 0, 64 at t = 1.
        const AG_Color glow{Uint8(4.0f - 2.0f * t), Uint8(128.0f - 64.0f * t), Uint8(2.0f - t), 160};
        const int w3 = WIDTH(box) / 3;
        const int h3 = HEIGHT(box) / 3;
        AG_DrawRectBlended(box, AG_Rect{w3 / 2, h3 / 2, WIDTH(box) - w3, HEIGHT(box) - h3}, glow);
        AG_DrawRectBlended(box, all, AG_Color{glow.r, glow.g, glow.b, 80});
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
    if (sHotBoxPhase > 2.0f) {
        sHotBoxPhase -= 2.0f;
    }
    return sHotBoxPhase > 1.0f ? 2.0f - sHotBoxPhase : sHotBoxPhase;
}

AG_Color HotBox_Tint(Uint flags)
{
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
