/*
 * Provides the plain container that menu content sits in, the menus' background texture, and the
 * registration of the menu widget classes with the UI layer. The container passes its own
 * allocation on to each child widget unchanged, so children overlap and are drawn in child order,
 * clipped to the box. Its size request is a fixed pair of numbers that does not depend on the
 * children.
 */
#include "game/menu/widgets/menuBox.h"

#include "game/menu/widgets/asyncImageWidget.h"
#include "game/menu/widgets/hotBox.h"
#include "renderer/renderResource.h"
#include "renderer/texture.h"
#include "ui/ui.h"

namespace {

zadGlobalRenderResource<zadGlobalTexture> sMenuBoxBackTexture("gfx/menuback.bmp", RTW_CLAMP, RTF_LINEAR);

void MenuBoxInit(void* p)
{
    ag_zad_menuBox* box = static_cast<ag_zad_menuBox*>(p);
    AGWIDGET(box)->flags |= AG_WIDGET_UNFOCUSED_KEYDOWN;
    AGWIDGET(box)->flags |= AG_WIDGET_DRAWS_CHILDREN;
    box->reqWidth = 100;
    box->reqHeight = 100;
    AGWIDGET(box)->w = 100;
    AGWIDGET(box)->h = 100;
}

void MenuBoxDraw(void* p)
{
    AG_Widget* w = AGWIDGET(p);
    // A widget without a driver, or a driver without this callback, skips the state change and
    // still draws its children.
    if (w->drv != nullptr) {
        AG_DriverClass* cls = AGDRIVER_CLASS(w->drv);
        if (cls->beginRendering != nullptr) {
            cls->beginRendering(w->drv);
        }
    }
    // The children lie at the box's own position inside its parent (they share its allocation).
    AG_PushClipRect(w, AG_Rect{w->x, w->y, w->w, w->h});
    for (uint32 i = 0; i < AG_ObjectChildCount(w); ++i) {
        AG_Object* child = AG_ObjectChild(w, i);
        if (AG_ObjectIsWidget(child)) {
            AG_WidgetDraw(child);
        }
    }
    AG_PopClipRect(w);
}

void MenuBoxSizeRequest(void* p, AG_SizeReq* r)
{
    ag_zad_menuBox* box = static_cast<ag_zad_menuBox*>(p);
    for (uint32 i = 0; i < AG_ObjectChildCount(p); ++i) {
        AG_Object* child = AG_ObjectChild(p, i);
        if (AG_ObjectIsWidget(child)) {
            // The answer is dropped because the box asks for its own fixed size, but the call
            // still runs the child's size request, which in a container like this one goes on to
            // the children below it.
            AG_SizeReq ignored{};
            AG_WidgetSizeReq(child, &ignored);
        }
    }
    r->w = box->reqWidth;
    r->h = box->reqHeight;
}

int MenuBoxSizeAllocate(void* p, const AG_SizeAlloc* a)
{
    for (uint32 i = 0; i < AG_ObjectChildCount(p); ++i) {
        AG_Object* child = AG_ObjectChild(p, i);
        if (AG_ObjectIsWidget(child)) {
            // Each child gets a fresh copy, so a change made through the pointer cannot reach the
            // next child or the size test below.
            AG_SizeAlloc ca = *a;
            AG_WidgetSizeAlloc(child, &ca);
        }
    }
    return a->w < 1 || a->h < 1 ? -1 : 0;
}

} // namespace

AG_WidgetClass agZadMenuBoxClass = {
    AG_ClassRecord("Agar(Widget:ZadMenuBox)", sizeof(ag_zad_menuBox), MenuBoxInit, nullptr), MenuBoxDraw,
    MenuBoxSizeRequest, MenuBoxSizeAllocate};

ag_zad_menuBox* AG_ZadMenuBoxNew(void* parent)
{
    ag_zad_menuBox* box =
        static_cast<ag_zad_menuBox*>(AG_ObjectNew(nullptr, "zadmenubox", AGCLASS(&agZadMenuBoxClass)));
    AGWIDGET(box)->flags |= AG_WIDGET_HFILL | AG_WIDGET_VFILL;
    if (parent != nullptr) {
        AG_ObjectAttach(parent, box);
    }
    return box;
}

zadTextureRenderResource* Menu_GetMenuBackTexture()
{
    // The caller gets the address of a static object and must not delete it.
    return &sMenuBoxBackTexture;
}

void MenuWidgets_Register()
{
    // Once per process, as the game's commands are.
    static bool registered = false;
    if (registered) {
        return;
    }
    registered = true;
    for (AG_WidgetClass* cls :
         {&agZadMenuBoxClass, &agZadHotBoxClass, &agZadAsyncImageClass, &agZadSocialProfileImageClass}) {
        UI_AddWidgetClass(cls);
    }
}
