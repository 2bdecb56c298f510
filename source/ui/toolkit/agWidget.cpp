// Widgets and windows: layout, focus, visibility, drawing through the driver, the window queues
// and the modal stack, pointer and key routing.
#include "ui/toolkit/agGui.h"

#include <cstdio>
#include <cstring>

// ---- widget class -----------------------------------------------------------------------------

namespace {

void OnAttached(AG_Event* event);

// Puts the widget in the state its other functions expect: no surfaces, no window and no cached
// answers. The window is found later by the "attached" handler.
void WidgetInit(void* p)
{
    AG_Widget* w = AGWIDGET(p);
    w->flags = 0;
    w->x = w->y = w->w = w->h = 0;
    std::memset(&w->rView, 0, sizeof(w->rView));
    std::memset(&w->rSens, 0, sizeof(w->rSens));
    w->window = nullptr;
    // Takes whatever driver exists now, possibly none; Drv falls back to the current one when this
    // is null.
    w->drv = reinterpret_cast<AG_Driver*>(agDriverSw);
    w->font = nullptr;
    w->css = nullptr;
    w->surfaces = nullptr;
    w->surfaceFlags = nullptr;
    w->textures = nullptr;
    w->texcoords = nullptr;
    w->nSurfaces = 0;
    w->reqCached = AG_SizeReq{0, 0};
    w->reqPass = 0;
    std::memset(w->styleAnswers, 0, sizeof(w->styleAnswers));
    w->styleEpoch = 0;
    w->styleCss = nullptr;
    w->styleNext = 0;
    w->textMeasure = AG_TextMeasure{nullptr, 0, 0, 0};
    std::memset(w->driverSlots, 0, sizeof(w->driverSlots));
    w->pRedraw = nullptr;
    AG_AddEvent(w, "attached", OnAttached, nullptr);
}

// Releases textures through the driver, then the surfaces that the widget owns. Slots flagged
// AG_WIDGET_SURFACE_NODUP belong to someone else and are left alone.
void WidgetDestroy(void* p)
{
    AG_Widget* w = AGWIDGET(p);
    for (Uint i = 0; i < w->nSurfaces; ++i) {
        if (w->textures[i] != 0 && w->drv != nullptr && AGDRIVER_CLASS(w->drv)->deleteTexture != nullptr) {
            AGDRIVER_CLASS(w->drv)->deleteTexture(w->drv, w->textures[i]);
        }
        if (w->surfaces[i] != nullptr && (w->surfaceFlags[i] & AG_WIDGET_SURFACE_NODUP) == 0) {
            AG_SurfaceFree(w->surfaces[i]);
        }
    }
    // A single mapped surface lives in surface0 inside the widget and has no block of its own to
    // free.
    if (w->texcoords != &w->surface0.texcoords) {
        AG_Free(w->texcoords); // the block of all four arrays starts with it
    }
    w->surfaces = nullptr;
    w->surfaceFlags = nullptr;
    w->textures = nullptr;
    w->texcoords = nullptr;
    w->nSurfaces = 0;
    // The object's timers were cancelled before its destroy functions run.
    AG_Free(w->pRedraw);
    w->pRedraw = nullptr;
}

// The window a widget lives in (its nearest window ancestor, or itself).
AG_Window* FindWindow(AG_Object* o)
{
    for (; o != nullptr; o = o->parent) {
        if (AG_ObjectIsWindow(o)) {
            return AGWINDOW(o);
        }
    }
    return nullptr;
}

// Stops at nested windows, because their widgets belong to the nested window and not to this one.
void SetWindowRecursive(AG_Widget* w, AG_Window* win)
{
    w->window = win;
    for (uint32 i = 0; i < AG_ObjectChildCount(w); ++i) {
        AG_Object* child = AG_ObjectChild(w, i);
        if (AG_ObjectIsWidget(child) && !AG_ObjectIsWindow(child)) {
            SetWindowRecursive(AGWIDGET(child), win);
        }
    }
}

// A subtree may be built before it is attached, so the whole of it gets the window pointer, or
// null when no window is above yet. A window is left out, since it refers to itself.
void OnAttached(AG_Event* event)
{
    AG_Widget* w = static_cast<AG_Widget*>(AG_SELF());
    if (!AG_ObjectIsWindow(w)) {
        SetWindowRecursive(w, FindWindow(AGOBJECT(w)->parent));
    }
}

// True for widgets other than windows. Walks that use it therefore stay within one window.
bool IsWidget(AG_Object* o)
{
    return AG_ObjectIsWidget(o) && !AG_ObjectIsWindow(o);
}

AG_Driver* Drv(void* w)
{
    AG_Driver* drv = AGWIDGET(w)->drv;
    return drv != nullptr ? drv : reinterpret_cast<AG_Driver*>(agDriverSw);
}

} // namespace

AG_WidgetClass agWidgetClass = {AG_ClassRecord("AG_Widget", sizeof(AG_Widget), WidgetInit, WidgetDestroy), nullptr,
                                nullptr, nullptr};

// The answer is stored in the class, so the string matching happens once. The KNOWN bit tells a
// class that is neither widget nor window from one not examined yet.
Uint AG_ClassKindOf(AG_ObjectClass* cls)
{
    if ((cls->kind & AG_CLASS_KIND_KNOWN) == 0) {
        // As AG_OfClass matches an object of the class.
        const char* hier = cls->expanded[0] != '\0' ? cls->expanded : cls->hier;
        Uint kind = AG_CLASS_KIND_KNOWN;
        kind |= AG_ClassHierMatch(hier, "AG_Widget:*") ? AG_CLASS_KIND_WIDGET : 0;
        kind |= AG_ClassHierMatch(hier, "AG_Widget:AG_Window:*") ? AG_CLASS_KIND_WINDOW : 0;
        cls->kind = kind;
    }
    return cls->kind;
}

// Valid for widgets only: the cast relies on the object's class record being the start of an
// AG_WidgetClass.
AG_WidgetClass* AG_WidgetClassOf(const void* obj)
{
    return reinterpret_cast<AG_WidgetClass*>(AGOBJECT(const_cast<void*>(obj))->cls);
}

namespace {

// A window's layout is one pass: nothing changes a size request while it runs, so each widget's
// request is computed once a pass. Outside a pass (agLayoutPass 0) every request is computed
// afresh.
Uint sLastLayoutPass = 0;

// Opens a layout pass for its scope. Nested instances see a running pass and leave its number
// alone, so requests computed in the outer pass stay usable until that ends.
struct LayoutPass {
    bool outer = agLayoutPass == 0;
    LayoutPass()
    {
        if (outer) {
            // Zero means no pass, so the counter steps over it when it wraps: after 4294967295
            // comes 1.
            sLastLayoutPass = sLastLayoutPass + 1 != 0 ? sLastLayoutPass + 1 : 1;
            agLayoutPass = sLastLayoutPass;
        }
    }
    ~LayoutPass()
    {
        if (outer) {
            agLayoutPass = 0;
        }
    }
    // A copy would carry the outer flag and end the pass when the first of the two is destroyed.
    LayoutPass(const LayoutPass&) = delete;
    LayoutPass& operator=(const LayoutPass&) = delete;
};

} // namespace

Uint agLayoutPass = 0;

namespace {
// At most this many children of a widget are asked for ahead of its size request.
constexpr uint32 kLayoutPrefetchChildren = 16;
} // namespace

// Asks the widget's class for its wanted size. A hidden widget, or one whose class has no
// size_request, asks for 0x0.
void AG_WidgetSizeReqCompute(void* p, AG_SizeReq* r)
{
    AG_Widget* w = AGWIDGET(p);
    r->w = 0;
    r->h = 0;
    AG_WidgetClass* cls = AG_WidgetClassOf(p);
    if ((w->flags & AG_WIDGET_HIDE) == 0 && cls->size_request != nullptr) {
        // A layout pass is the first to reach a window's widgets in a frame: the children's
        // memory is asked for at once, so that their loads overlap instead of following each
        // other down the walk.
        const uint32 n = AG_ObjectChildCount(w);
        for (uint32 i = 0; i < n && i < kLayoutPrefetchChildren; ++i) {
            AG_WidgetPrefetch(AG_ObjectChild(w, i));
        }
        cls->size_request(p, r);
    }
    // The pass number is kept with the result, so a request from an earlier pass can be told from
    // a current one.
    if (agLayoutPass != 0) {
        w->reqCached = *r;
        w->reqPass = agLayoutPass;
    }
}

// Gives the widget its place relative to its parent. Negative sizes are raised to zero in the
// caller's struct. When the class refuses with -1, the widget keeps the position but gets no size.
int AG_WidgetSizeAlloc(void* p, AG_SizeAlloc* a)
{
    AG_Widget* w = AGWIDGET(p);
    if (a->w < 0) {
        a->w = 0;
    }
    if (a->h < 0) {
        a->h = 0;
    }
    AG_WidgetClass* cls = AG_WidgetClassOf(p);
    // Runs before the widget's own fields are set, so a size_allocate function has to take the new
    // size from its argument, not from the widget.
    if (cls->size_allocate != nullptr && cls->size_allocate(p, a) == -1) {
        w->x = a->x;
        w->y = a->y;
        w->w = 0;
        w->h = 0;
        return -1;
    }
    w->x = a->x;
    w->y = a->y;
    w->w = a->w;
    w->h = a->h;
    return 0;
}

// Turns parent-relative positions into window-system coordinates down the tree. It must follow
// AG_WidgetSizeAlloc, whose x, y, w and h it adds up: a child at 5 in a parent at 100 starts at
// 105.
void AG_WidgetUpdateCoords(void* p, int x, int y)
{
    AG_Widget* w = AGWIDGET(p);
    w->rView = AG_Rect2{x, y, w->w, w->h, x + w->w, y + w->h};
    w->rSens = w->rView;
    for (uint32 i = 0; i < AG_ObjectChildCount(w); ++i) {
        AG_Object* child = AG_ObjectChild(w, i);
        if (IsWidget(child)) {
            AG_WidgetUpdateCoords(child, x + AGWIDGET(child)->x, y + AGWIDGET(child)->y);
        }
    }
}

// Draws the parent before its children, so children appear on top, and later siblings over earlier
// ones. A hidden widget hides its whole subtree.
void AG_WidgetDraw(void* p)
{
    AG_Widget* w = AGWIDGET(p);
    if ((w->flags & AG_WIDGET_HIDE) != 0) {
        return;
    }
    AG_WidgetClass* cls = AG_WidgetClassOf(p);
    if (cls->draw != nullptr) {
        cls->draw(p);
    }
    // Such a widget's draw function has dealt with the children itself; going on would draw them
    // twice.
    if ((w->flags & AG_WIDGET_DRAWS_CHILDREN) != 0) {
        return;
    }
    for (uint32 i = 0; i < AG_ObjectChildCount(w); ++i) {
        AG_Object* child = AG_ObjectChild(w, i);
        if (IsWidget(child)) {
            AG_WidgetDraw(child);
        }
    }
}

// Does nothing for a widget that is not focusable, is disabled or has no window. Each window
// remembers its own focused widget, apart from which window has the focus.
void AG_WidgetFocus(void* p)
{
    AG_Widget* w = AGWIDGET(p);
    if ((w->flags & AG_WIDGET_FOCUSABLE) == 0 || (w->flags & AG_WIDGET_DISABLED) != 0) {
        return;
    }
    AG_Window* win = w->window;
    if (win == nullptr) {
        return;
    }
    if (win->focused == w) {
        return;
    }
    // The old widget loses the focus first, so its "widget-lostfocus" is posted before the new
    // one's "widget-gainfocus".
    if (win->focused != nullptr) {
        AG_WidgetUnfocus(win->focused);
    }
    w->flags |= AG_WIDGET_FOCUSED;
    win->focused = w;
    AG_PostEvent(nullptr, w, "widget-gainfocus", nullptr);
}

// The flag and the window's pointer are cleared before the event is posted, so a handler sees the
// final state. Without focus the call posts nothing.
void AG_WidgetUnfocus(void* p)
{
    AG_Widget* w = AGWIDGET(p);
    if ((w->flags & AG_WIDGET_FOCUSED) == 0) {
        return;
    }
    w->flags &= ~AG_WIDGET_FOCUSED;
    if (w->window != nullptr && w->window->focused == w) {
        w->window->focused = nullptr;
    }
    AG_PostEvent(nullptr, w, "widget-lostfocus", nullptr);
}

bool AG_WidgetIsFocused(const void* p)
{
    const AG_Widget* w = static_cast<const AG_Widget*>(p);
    return (w->flags & AG_WIDGET_FOCUSED) != 0;
}

void AG_WidgetEnable(void* p)
{
    AGWIDGET(p)->flags &= ~AG_WIDGET_DISABLED;
    AG_Redraw(p);
}

// The focus is given up because key delivery skips a disabled widget; a focused one would swallow
// the window's keys.
void AG_WidgetDisable(void* p)
{
    AGWIDGET(p)->flags |= AG_WIDGET_DISABLED;
    AG_WidgetUnfocus(p);
    AG_Redraw(p);
}

bool AG_WidgetEnabled(const void* p)
{
    return (static_cast<const AG_Widget*>(p)->flags & AG_WIDGET_DISABLED) == 0;
}

void AG_WidgetShow(void* p)
{
    AGWIDGET(p)->flags &= ~AG_WIDGET_HIDE;
    // The window is laid out again, as a hidden widget asked for no room. AG_WidgetHide does the
    // same to hand its room to the others.
    if (AGWIDGET(p)->window != nullptr) {
        AG_WindowUpdate(AGWIDGET(p)->window);
    }
}

void AG_WidgetHide(void* p)
{
    AGWIDGET(p)->flags |= AG_WIDGET_HIDE;
    AG_WidgetUnfocus(p);
    if (AGWIDGET(p)->window != nullptr) {
        AG_WindowUpdate(AGWIDGET(p)->window);
    }
    AG_PostEvent(nullptr, p, "widget-hidden", nullptr);
}

// Looks at the widget's own flag and its window, not at containers in between, so a widget inside
// a hidden container can still count as visible.
bool AG_WidgetVisible(const void* p)
{
    const AG_Widget* w = static_cast<const AG_Widget*>(p);
    return (w->flags & AG_WIDGET_HIDE) == 0 && w->window != nullptr && w->window->visible;
}

// Both edges are excluded: with x1 = 10 and x2 = 30 it accepts 11 to 29. A widget not laid out yet
// has an empty area and matches nothing.
bool AG_WidgetArea(const void* p, int x, int y)
{
    const AG_Widget* w = static_cast<const AG_Widget*>(p);
    return x > w->rSens.x1 && y > w->rSens.y1 && x < w->rSens.x2 && y < w->rSens.y2;
}

// There is no partial redraw: the window as a whole is marked dirty. A widget outside a window is
// ignored.
void AG_Redraw(void* p)
{
    AG_Widget* w = AGWIDGET(p);
    AG_Window* win = AG_ObjectIsWindow(w) ? AGWINDOW(w) : w->window;
    if (win != nullptr) {
        win->dirty = true;
    }
}

// State of a widget's watch on one variable. The timer is part of it, so the block must stay
// allocated while the timer is running.
struct AG_WidgetRedraw {
    AG_Timer timer;
    char var[AG_VARIABLE_NAME_MAX];
    double last;
};

namespace {

// Polls the variable, compared as a double, and asks for a redraw when it differs from the last
// value seen. The unchanged interval is returned to keep the timer going.
Uint32 RedrawCheck(AG_Timer* timer, AG_Event* event)
{
    AG_Widget* w = static_cast<AG_Widget*>(AG_SELF());
    AG_WidgetRedraw* r = w->pRedraw;
    const AG_Variable* v = AG_GetVariable(w, r->var);
    const double now = AG_VariableDouble(v);
    if (now != r->last) {
        r->last = now;
        AG_Redraw(w);
    }
    return timer->ival;
}

} // namespace

// A widget watches one variable at a time; a second call replaces the first. A negative interval
// or a null name stops the timer but keeps the block, for later use, until WidgetDestroy frees it.
void AG_RedrawOnChange(void* p, int refresh, const char* varName)
{
    AG_Widget* w = AGWIDGET(p);
    if (refresh < 0 || varName == nullptr) {
        if (w->pRedraw != nullptr) {
            AG_DelTimer(w, &w->pRedraw->timer);
        }
        return;
    }
    if (w->pRedraw == nullptr) {
        w->pRedraw = static_cast<AG_WidgetRedraw*>(AG_Malloc(sizeof(AG_WidgetRedraw)));
        std::memset(w->pRedraw, 0, sizeof(*w->pRedraw));
        AG_InitTimer(&w->pRedraw->timer, "redrawCheck", 0);
    }
    AG_WidgetRedraw* r = w->pRedraw;
    std::snprintf(r->var, sizeof(r->var), "%s", varName);
    // Taking the present value as the baseline keeps the first tick from redrawing when nothing
    // has changed.
    r->last = AG_VariableDouble(AG_GetVariable(w, varName));
    // An interval of 0 is raised to 1.
    AG_AddTimer(w, &r->timer, Uint32(refresh > 0 ? refresh : 1), RedrawCheck, nullptr);
}

// Adds a surface slot and returns its index. The widget owns the surface from then on, unless the
// slot is flagged AG_WIDGET_SURFACE_NODUP. The arrays move as slots are added, so keep the index
// and not a pointer into them.
int AG_WidgetMapSurface(void* p, AG_Surface* su)
{
    AG_Widget* w = AGWIDGET(p);
    const Uint n = w->nSurfaces + 1;
    // The first slot uses storage inside the widget, which spares an allocation for the widgets
    // with a single surface.
    if (n == 1) {
        w->surfaces = &w->surface0.surface;
        w->surfaceFlags = &w->surface0.flags;
        w->textures = &w->surface0.texture;
        w->texcoords = &w->surface0.texcoords;
    } else {
        // One block holds the four arrays (texture coordinates first, for their alignment), so a
        // blit reads one run of memory.
        uint8* block = static_cast<uint8*>(
            AG_Malloc(n * (sizeof(AG_TexCoord) + sizeof(AG_Surface*) + sizeof(Uint) + sizeof(Uint))));
        AG_TexCoord* texcoords = reinterpret_cast<AG_TexCoord*>(block);
        AG_Surface** surfaces = reinterpret_cast<AG_Surface**>(block + n * sizeof(AG_TexCoord));
        Uint* textures = reinterpret_cast<Uint*>(block + n * (sizeof(AG_TexCoord) + sizeof(AG_Surface*)));
        Uint* surfaceFlags = textures + n;
        // The n - 1 old entries are copied before the old block is freed, and the same code serves
        // the move out of surface0.
        std::memcpy(texcoords, w->texcoords, (n - 1) * sizeof(AG_TexCoord));
        std::memcpy(surfaces, w->surfaces, (n - 1) * sizeof(AG_Surface*));
        std::memcpy(textures, w->textures, (n - 1) * sizeof(Uint));
        std::memcpy(surfaceFlags, w->surfaceFlags, (n - 1) * sizeof(Uint));
        if (w->texcoords != &w->surface0.texcoords) {
            AG_Free(w->texcoords);
        }
        w->surfaces = surfaces;
        w->surfaceFlags = surfaceFlags;
        w->textures = textures;
        w->texcoords = texcoords;
    }
    w->surfaces[n - 1] = su;
    w->surfaceFlags[n - 1] = 0;
    // Texture 0 means not uploaded yet, which makes AG_WidgetBlitFrom upload the surface when it
    // is first drawn.
    w->textures[n - 1] = 0;
    w->texcoords[n - 1] = AG_TexCoord{0, 0, 1, 1};
    w->nSurfaces = n;
    return int(n - 1);
}

// Frees the old surface if the widget owned it and puts su in the same slot, so the index stays
// valid. The slot's flags are kept and now apply to su.
void AG_WidgetReplaceSurface(void* p, int s, AG_Surface* su)
{
    AG_Widget* w = AGWIDGET(p);
    if (s < 0 || Uint(s) >= w->nSurfaces) {
        return;
    }
    if (w->surfaces[s] != nullptr && (w->surfaceFlags[s] & AG_WIDGET_SURFACE_NODUP) == 0) {
        AG_SurfaceFree(w->surfaces[s]);
    }
    w->surfaces[s] = su;
    if (w->textures[s] != 0 && Drv(w) != nullptr) {
        AGDRIVER_CLASS(Drv(w))->deleteTexture(Drv(w), w->textures[s]);
    }
    // Back to 0, so that the next blit uploads the new picture and does not draw the old texture.
    w->textures[s] = 0;
}

// Draws slot s of src at a position relative to p, so several widgets can share one widget's
// surfaces. A null rectangle is handed on to the driver as it is.
void AG_WidgetBlitFrom(void* p, void* src, int s, AG_Rect* r, int x, int y)
{
    AG_Widget* ws = AGWIDGET(src);
    AG_Driver* drv = Drv(p);
    if (drv == nullptr || s < 0 || Uint(s) >= ws->nSurfaces || ws->surfaces[s] == nullptr) {
        return;
    }
    AG_DriverClass* dc = AGDRIVER_CLASS(drv);
    // A texture-capable driver draws from textures: the surface goes up the first time.
    if ((dc->flags & AG_DRIVER_TEXTURES) != 0 && ws->textures[s] == 0 && dc->uploadTexture != nullptr) {
        // The texture and its coordinates are stored with the owner of the surface, so later
        // blits, from whichever widget, find it uploaded.
        dc->uploadTexture(drv, &ws->textures[s], ws->surfaces[s], &ws->texcoords[s]);
    }
    if (dc->blitSurfaceFrom != nullptr) {
        AG_Widget* w = AGWIDGET(p);
        dc->blitSurfaceFrom(drv, w, ws, s, r, w->rView.x1 + x, w->rView.y1 + y);
    }
}

void AG_WidgetBlitSurface(void* p, int s, int x, int y)
{
    AG_WidgetBlitFrom(p, p, s, nullptr, x, y);
}

// Passes the surface straight to the driver without a slot. The widget neither keeps nor frees it.
void AG_WidgetBlit(void* p, AG_Surface* su, int x, int y)
{
    AG_Driver* drv = Drv(p);
    if (drv != nullptr && AGDRIVER_CLASS(drv)->blitSurface != nullptr) {
        AG_Widget* w = AGWIDGET(p);
        AGDRIVER_CLASS(drv)->blitSurface(drv, w, su, w->rView.x1 + x, w->rView.y1 + y);
    }
}

// Starts at the parent, so the widget's own font is not considered. The nearest ancestor with a
// font wins, then the default font, which may be null.
AG_Font* AG_WidgetFontAbove(void* p)
{
    for (AG_Object* o = AGOBJECT(p)->parent; o != nullptr; o = o->parent) {
        if (AG_ObjectIsWidget(o) && AGWIDGET(o)->font != nullptr) {
            return AGWIDGET(o)->font;
        }
    }
    return agDefaultFont;
}

// Visits p itself, then its children in depth, without entering nested windows. The children are
// read after fn returns, so fn must leave the widget alive.
void AG_WidgetForEach(void* p, void (*fn)(AG_Widget* w, void* arg), void* arg)
{
    fn(AGWIDGET(p), arg);
    for (uint32 i = 0; i < AG_ObjectChildCount(p); ++i) {
        AG_Object* child = AG_ObjectChild(p, i);
        if (IsWidget(child)) {
            AG_WidgetForEach(child, fn, arg);
        }
    }
}

// Returns the deepest match. Children are tried from last to first, because the last one is drawn
// on top, and before the parent's own area is tested, so a child reaching outside its parent is
// still found. Hidden subtrees are skipped; disabled widgets are not.
AG_Widget* AG_WidgetFindPoint(void* p, int x, int y)
{
    AG_Widget* w = AGWIDGET(p);
    if ((w->flags & AG_WIDGET_HIDE) != 0) {
        return nullptr;
    }
    for (uint32 i = AG_ObjectChildCount(w); i-- > 0;) {
        AG_Object* child = AG_ObjectChild(w, i);
        if (IsWidget(child)) {
            if (AG_Widget* found = AG_WidgetFindPoint(child, x, y)) {
                return found;
            }
        }
    }
    return AG_WidgetArea(w, x, y) ? w : nullptr;
}

// ---- drawing primitives -----------------------------------------------------------------------

#define AG_DRV_CALL(w, op, ...)                                       \
    do {                                                              \
        AG_Driver* drv_ = Drv(w);                                     \
        if (drv_ != nullptr && AGDRIVER_CLASS(drv_)->op != nullptr) { \
            AGDRIVER_CLASS(drv_)->op(drv_, __VA_ARGS__);              \
        }                                                             \
    } while (0)

namespace {
// Callers of the drawing functions use coordinates relative to the widget, while the driver gets
// absolute ones. The size is unchanged.
AG_Rect ToWindow(void* p, AG_Rect r)
{
    return AG_Rect{r.x + AGWIDGET(p)->rView.x1, r.y + AGWIDGET(p)->rView.y1, r.w, r.h};
}
} // namespace

void AG_DrawRectFilled(void* w, AG_Rect r, AG_Color c)
{
    AG_DRV_CALL(w, drawRectFilled, ToWindow(w, r), c);
}

void AG_DrawRectBlended(void* w, AG_Rect r, AG_Color c)
{
    // Ordinary alpha blending: the source is weighted by its alpha and the background by the rest.
    AG_DRV_CALL(w, drawRectBlended, ToWindow(w, r), c, AG_ALPHA_SRC, AG_ALPHA_ONE_MINUS_SRC);
}

void AG_DrawRectOutline(void* w, AG_Rect r, AG_Color c)
{
    const AG_Rect a = ToWindow(w, r);
    // Line ends are inclusive, hence the - 1: x = 10 and w = 5 cover 10 to 14.
    AG_DRV_CALL(w, drawLineH, a.x, a.x + a.w - 1, a.y, c);
    AG_DRV_CALL(w, drawLineH, a.x, a.x + a.w - 1, a.y + a.h - 1, c);
    AG_DRV_CALL(w, drawLineV, a.x, a.y, a.y + a.h - 1, c);
    AG_DRV_CALL(w, drawLineV, a.x + a.w - 1, a.y, a.y + a.h - 1, c);
}

void AG_DrawLine(void* w, int x1, int y1, int x2, int y2, AG_Color c)
{
    const int ox = AGWIDGET(w)->rView.x1;
    const int oy = AGWIDGET(w)->rView.y1;
    AG_DRV_CALL(w, drawLine, x1 + ox, y1 + oy, x2 + ox, y2 + oy, c);
}

void AG_DrawBox(void* w, AG_Rect r, int z, AG_Color c)
{
    AG_Color cs[3] = {c, c, c};
    AG_DRV_CALL(w, drawBoxRounded, ToWindow(w, r), z, 0, cs);
}

void AG_DrawArrowUp(void* w, int x, int y, int h, AG_Color c)
{
    AG_Color cs[2] = {c, c};
    AG_DRV_CALL(w, drawArrowUp, x + AGWIDGET(w)->rView.x1, y + AGWIDGET(w)->rView.y1, h, cs);
}

void AG_DrawArrowDown(void* w, int x, int y, int h, AG_Color c)
{
    AG_Color cs[2] = {c, c};
    AG_DRV_CALL(w, drawArrowDown, x + AGWIDGET(w)->rView.x1, y + AGWIDGET(w)->rView.y1, h, cs);
}

// Has to be matched by AG_PopClipRect on a widget with the same driver, or the clip stays in force
// for later drawing.
void AG_PushClipRect(void* w, AG_Rect r)
{
    AG_DRV_CALL(w, pushClipRect, ToWindow(w, r));
}

void AG_PopClipRect(void* w)
{
    // Written out because AG_DRV_CALL puts a comma before its extra arguments, and this driver
    // call has none. AG_PopBlendingMode does the same.
    AG_Driver* drv = Drv(w);
    if (drv != nullptr && AGDRIVER_CLASS(drv)->popClipRect != nullptr) {
        AGDRIVER_CLASS(drv)->popClipRect(drv);
    }
}

void AG_PushBlendingMode(void* w, int fnSrc, int fnDst)
{
    AG_DRV_CALL(w, pushBlendingMode, fnSrc, fnDst);
}

void AG_PopBlendingMode(void* w)
{
    AG_Driver* drv = Drv(w);
    if (drv != nullptr && AGDRIVER_CLASS(drv)->popBlendingMode != nullptr) {
        AGDRIVER_CLASS(drv)->popBlendingMode(drv);
    }
}

// Looks up a colour attribute, first for the object by name, then for its class and the
// superclasses in turn; the first value found is used. A few answers are kept in the widget, since
// drawing asks for the same ones again and again.
AG_Color AG_WidgetColor(void* p, const char* attr, AG_Color fallback)
{
    AG_Widget* w = AGWIDGET(p);
    const AG_StyleSheet* css = w->css != nullptr ? w->css : &agDefaultCSS;
    // Kept answers hold for one state of one style sheet. A new epoch or another sheet empties the
    // entries before they can be used.
    if (w->styleEpoch != agStyleEpoch || w->styleCss != css) {
        for (AG_Widget::StyleAnswer& a : w->styleAnswers) {
            a.attr[0] = '\0';
        }
        w->styleEpoch = agStyleEpoch;
        w->styleCss = css;
    }
    const size_t length = std::strlen(attr);
    // The attribute must fit the entry with its terminator. An empty one is excluded because it
    // would match a cleared entry.
    const bool keep = length > 0 && length < sizeof(AG_Widget::StyleAnswer::attr);
    if (keep) {
        for (const AG_Widget::StyleAnswer& a : w->styleAnswers) {
            if (std::memcmp(a.attr, attr, length + 1) == 0) {
                // A miss is remembered as well, but the fallback comes from the present call, so
                // callers with different defaults each get their own.
                return a.found ? a.color : fallback;
            }
        }
    }
    char selector[AG_OBJECT_NAME_MAX + 1];
    selector[0] = '#';
    std::memcpy(selector + 1, AGOBJECT(w)->name, sizeof(AGOBJECT(w)->name));
    // Ends the selector even when the copied name fills its array.
    selector[AG_OBJECT_NAME_MAX] = '\0';
    const char* value = AG_LookupStyleSheet(css, selector, attr);
    for (AG_ObjectClass* cls = AGOBJECT(w)->cls; value == nullptr && cls != nullptr; cls = cls->super) {
        value = AG_LookupStyleSheet(css, cls->name, attr);
    }
    AG_Color c{0, 0, 0, 0};
    const bool found = AG_ParseColor(value, &c);
    if (keep) {
        AG_Widget::StyleAnswer& a = w->styleAnswers[w->styleNext];
        // The slots 0 to 3 are overwritten in turn, the oldest answer first.
        w->styleNext = (w->styleNext + 1) % 4;
        std::memcpy(a.attr, attr, length + 1);
        a.color = c;
        a.found = found;
    }
    return found ? c : fallback;
}

// ---- keyboard and mouse -----------------------------------------------------------------------

namespace {

AG_ObjectClass sKeyboardClass = AG_ClassRecord("AG_InputDevice:AG_Keyboard", sizeof(AG_Keyboard), nullptr, nullptr);
AG_ObjectClass sMouseClass = AG_ClassRecord("AG_InputDevice:AG_Mouse", sizeof(AG_Mouse), nullptr, nullptr);
AG_ObjectClass sInputDeviceClass = AG_ClassRecord("AG_InputDevice", sizeof(AG_Object), nullptr, nullptr);

// Returns 0 for an ordinary key, which leaves modState unchanged in AG_KeyboardUpdate.
Uint ModOfKey(int sym)
{
    switch (sym) {
    case AG_KEY_LSHIFT:
        return AG_KEYMOD_LSHIFT;
    case AG_KEY_RSHIFT:
        return AG_KEYMOD_RSHIFT;
    case AG_KEY_LCTRL:
        return AG_KEYMOD_LCTRL;
    case AG_KEY_RCTRL:
        return AG_KEYMOD_RCTRL;
    case AG_KEY_LALT:
        return AG_KEYMOD_LALT;
    case AG_KEY_RALT:
        return AG_KEYMOD_RALT;
    default:
        return 0;
    }
}

struct GlobalKey {
    int sym;
    Uint mod;
    void (*fn)();
};
zadArray<GlobalKey>& GlobalKeys()
{
    static zadArray<GlobalKey> keys(8);
    return keys;
}

} // namespace

int AG_RegisterInputDeviceClasses()
{
    // The base class is registered before the two that name it in their hierarchy, and the chain
    // stops at the first failure.
    if (AG_RegisterClass(&sInputDeviceClass) != 0 || AG_RegisterClass(&sKeyboardClass) != 0 ||
        AG_RegisterClass(&sMouseClass) != 0) {
        return -1;
    }
    return 0;
}

AG_Keyboard* AG_KeyboardNew(AG_Driver* drv, const char* desc)
{
    AG_Keyboard* kbd = static_cast<AG_Keyboard*>(AG_ObjectNew(drv, desc, &sKeyboardClass));
    kbd->drv = drv;
    return kbd;
}

AG_Mouse* AG_MouseNew(AG_Driver* drv, const char* desc)
{
    AG_Mouse* mouse = static_cast<AG_Mouse*>(AG_ObjectNew(drv, desc, &sMouseClass));
    mouse->drv = drv;
    return mouse;
}

void AG_KeyboardUpdate(AG_Keyboard* kbd, AG_KeyboardAction action, int sym, Uint32 unicode)
{
    // The symbol is used as an index into keyState, so values outside the table are ignored.
    if (sym < 0 || sym >= AG_KEY_LAST) {
        return;
    }
    kbd->keyState[sym] = action == AG_KEY_PRESSED ? 1 : 0;
    const Uint mod = ModOfKey(sym);
    if (action == AG_KEY_PRESSED) {
        kbd->modState |= mod;
    } else {
        // Left and right keys have separate bits, so releasing one Shift leaves the other in
        // force.
        kbd->modState &= ~mod;
    }
}

void AG_MouseMotionUpdate(AG_Mouse* mouse, int x, int y)
{
    // The relative motion needs the old position, so it is worked out before x and y are
    // overwritten.
    mouse->xRel = x - mouse->x;
    mouse->yRel = y - mouse->y;
    mouse->x = x;
    mouse->y = y;
}

void AG_MouseButtonUpdate(AG_Mouse* mouse, AG_MouseAction action, int button)
{
    // Buttons count from 1 and each takes one bit: button 3 is bit 2, value 4. The range keeps the
    // shift within 32 bits.
    if (button < 1 || button > 31) {
        return;
    }
    if (action == AG_BUTTON_PRESSED) {
        mouse->btnState |= 1u << (button - 1);
    } else {
        mouse->btnState &= ~(1u << (button - 1));
    }
}

// Returns a static string that the caller must not free, or null for an unknown key. Symbols from
// 33 to 126 are named by their own character.
const char* AG_LookupKeyName(int sym)
{
    static const struct {
        int sym;
        const char* name;
    } kNames[] = {
        {8, "Backspace"},     {9, "Tab"},          {13, "Return"},        {19, "Pause"},         {27, "Escape"},
        {32, "Space"},        {127, "Del"},        {256, "Keypad0"},      {257, "Keypad1"},      {258, "Keypad2"},
        {259, "Keypad3"},     {260, "Keypad4"},    {261, "Keypad5"},      {262, "Keypad6"},      {263, "Keypad7"},
        {264, "Keypad8"},     {265, "Keypad9"},    {266, "KeypadPeriod"}, {267, "KeypadDiv"},    {268, "KeypadMult"},
        {269, "KeypadMinus"}, {270, "KeypadPlus"}, {271, "KeypadEnter"},  {272, "KeypadEquals"}, {273, "Up"},
        {274, "Down"},        {275, "Right"},      {276, "Left"},         {277, "Insert"},       {278, "Home"},
        {279, "End"},         {280, "PageUp"},     {281, "PageDown"},     {282, "F1"},           {283, "F2"},
        {284, "F3"},          {285, "F4"},         {286, "F5"},           {287, "F6"},           {288, "F7"},
        {289, "F8"},          {290, "F9"},         {291, "F10"},          {292, "F11"},          {293, "F12"},
        {294, "F13"},         {295, "F14"},        {296, "F15"},          {300, "NumLock"},      {301, "CapsLock"},
        {302, "ScrollLock"},  {303, "R-Shift"},    {304, "L-Shift"},      {305, "R-Ctrl"},       {306, "L-Ctrl"},
        {307, "R-Alt"},       {308, "L-Alt"},      {309, "R-Meta"},       {310, "L-Meta"},       {311, "L-Super"},
        {312, "R-Super"},     {313, "Alt-Gr"},     {314, "Compose"},      {315, "Help"},         {316, "Print"},
        {317, "SysReq"},      {318, "Break"},      {319, "Menu"},         {355, "PrintScreen"},
    };
    static char printable[32][2];
    if (sym > 32 && sym < 127) {
        // Slots are shared by symbols 32 apart: 'A' (65) and 'a' (97) both use slot 1. The text
        // therefore lasts until a call for another symbol of the same slot.
        char* s = printable[sym % 32];
        s[0] = char(sym);
        s[1] = '\0';
        return s;
    }
    for (const auto& n : kNames) {
        if (n.sym == sym) {
            return n.name;
        }
    }
    return nullptr;
}

// Nothing checks for duplicates. AG_ExecGlobalKeys stops at the first match, so the earlier
// binding wins.
void AG_BindGlobalKey(int sym, Uint mod, void (*fn)())
{
    GlobalKeys().Push(GlobalKey{sym, mod, fn});
}

void AG_UnbindGlobalKeys()
{
    GlobalKeys().Clear();
}

int AG_ExecGlobalKeys(int sym, Uint mod)
{
    for (uint32 i = 0; i < GlobalKeys().Length(); ++i) {
        const GlobalKey& k = GlobalKeys()[i];
        // AG_KEYMOD_ANY ignores the modifiers, AG_KEYMOD_NONE wants none held, and other values
        // need one bit in common. A binding for left and right Ctrl together thus fires with
        // either.
        if (k.sym == sym && (k.mod == AG_KEYMOD_ANY || (k.mod == AG_KEYMOD_NONE ? mod == 0 : (mod & k.mod) != 0))) {
            k.fn();
            // Returning at once matters: the function may have changed the list, and k refers into
            // it.
            return 1;
        }
    }
    return 0;
}

namespace {

// Carries one key event through AG_WidgetForEach, whose callback takes a single pointer, and
// brings back whether someone received it.
struct KeyWalk {
    AG_KeyboardAction action;
    int sym;
    Uint mod;
    Uint32 unicode;
    int delivered;
    AG_Widget* focused;
};

void DeliverKey(AG_Widget* w, const KeyWalk& k)
{
    AG_PostEvent(nullptr, w, k.action == AG_KEY_PRESSED ? "key-down" : "key-up", "%i(key),%i(mod),%u(unicode)", k.sym,
                 int(k.mod), Uint(k.unicode));
}

// Offers the key to widgets that asked for keys without having the focus. The focused widget is
// left out here, as AG_ProcessKey delivers to it separately.
void UnfocusedKeyVisit(AG_Widget* w, void* arg)
{
    KeyWalk& k = *static_cast<KeyWalk*>(arg);
    const Uint want = k.action == AG_KEY_PRESSED ? AG_WIDGET_UNFOCUSED_KEYDOWN : AG_WIDGET_UNFOCUSED_KEYUP;
    if ((w->flags & want) != 0 && (w->flags & (AG_WIDGET_DISABLED | AG_WIDGET_HIDE)) == 0 && w != k.focused) {
        DeliverKey(w, k);
        k.delivered = 1;
    }
}

} // namespace

// Widgets listening without focus get the key first, the focused one last. Returns 1 if it was
// delivered at all, so the caller can tell an unused key. A null keyboard counts as no modifiers
// held.
int AG_ProcessKey(AG_Keyboard* kbd, AG_Window* win, AG_KeyboardAction action, int sym, Uint32 unicode)
{
    if (win == nullptr) {
        return 0;
    }
    KeyWalk k{action, sym, kbd != nullptr ? kbd->modState : 0, unicode, 0, win->focused};
    AG_WidgetForEach(win, UnfocusedKeyVisit, &k);
    if (win->focused != nullptr && (win->focused->flags & AG_WIDGET_DISABLED) == 0) {
        DeliverKey(win->focused, k);
        k.delivered = 1;
    }
    return k.delivered;
}

// ---- windows ----------------------------------------------------------------------------------

namespace {

// Showing, hiding and detaching are only requested by the public functions; AG_WindowProcessQueued
// carries them out. The focus works likewise: sToFocus is the request, sFocused the result.
zadArray<AG_Window*> sShowQ(8);
zadArray<AG_Window*> sHideQ(8);
zadArray<AG_Window*> sDetachQ(8);
AG_Window* sToFocus = nullptr;
AG_Window* sFocused = nullptr;

// Sets the defaults of a window that is not shown yet; the size stays zero until a geometry is set
// or DoShow chooses one.
void WindowInit(void* p)
{
    AG_Window* win = AGWINDOW(p);
    win->flags = 0;
    win->visible = false;
    win->dirty = false;
    win->caption[0] = '\0';
    win->parent = nullptr;
    win->pSubwins = nullptr;
    win->wBorderBot = 6;
    win->wResizeCtrl = 16;
    win->spacing = 3;
    win->lPad = win->rPad = win->tPad = win->bPad = 3;
    win->focused = nullptr;
    win->bgColor = AG_Color{32, 40, 48, 255};
    // A window is its own window, so functions that go through the window pointer, such as
    // AG_WidgetFocus, work on it too.
    AGWIDGET(win)->window = win;
}

void WindowDestroy(void* p)
{
    AG_Window* win = AGWINDOW(p);
    delete win->pSubwins;
    win->pSubwins = nullptr;
}

void WindowDraw(void* p)
{
    AG_Window* win = AGWINDOW(p);
    if ((win->flags & AG_WINDOW_NOBACKGROUND) == 0) {
        AG_DrawRectFilled(win, AG_Rect{0, 0, WIDTH(win), HEIGHT(win)},
                          AG_WidgetColor(win, "background-color", win->bgColor));
    }
}

// The window's widgets stacked vertically between the paddings, fill widgets sharing what is left.
void WindowSizeRequest(void* p, AG_SizeReq* r)
{
    AG_Window* win = AGWINDOW(p);
    r->w = win->lPad + win->rPad;
    r->h = win->tPad + win->bPad;
    int n = 0;
    int wMax = 0;
    for (uint32 i = 0; i < AG_ObjectChildCount(win); ++i) {
        AG_Object* child = AG_ObjectChild(win, i);
        if (!IsWidget(child) || (AGWIDGET(child)->flags & AG_WIDGET_HIDE) != 0) {
            continue;
        }
        AG_SizeReq rc;
        AG_WidgetSizeReq(child, &rc);
        // Spacing goes between children, not before the first: heights of 20 and 30 with spacing 3
        // and paddings of 3 ask for 6 + 20 + 3 + 30 = 59. The width is that of the widest child
        // plus the paddings.
        r->h += rc.h + (n > 0 ? win->spacing : 0);
        wMax = rc.w > wMax ? rc.w : wMax;
        ++n;
    }
    r->w += wMax;
}

// Works in two rounds: the first adds up fixed heights and spacing and counts the fill widgets,
// the second places the children from top to bottom. Both must skip the same children, or the
// positions would not match the sum.
int WindowSizeAllocate(void* p, const AG_SizeAlloc* a)
{
    AG_Window* win = AGWINDOW(p);
    const int wAvail = a->w - win->lPad - win->rPad;
    int hUsed = 0;
    int nFill = 0;
    int n = 0;
    for (uint32 i = 0; i < AG_ObjectChildCount(win); ++i) {
        AG_Object* child = AG_ObjectChild(win, i);
        if (!IsWidget(child) || (AGWIDGET(child)->flags & AG_WIDGET_HIDE) != 0) {
            continue;
        }
        AG_SizeReq rc;
        AG_WidgetSizeReq(child, &rc);
        if ((AGWIDGET(child)->flags & AG_WIDGET_VFILL) != 0) {
            ++nFill;
        } else {
            hUsed += rc.h;
        }
        hUsed += n > 0 ? win->spacing : 0;
        ++n;
    }
    // What the fill widgets share: a height of 200 with paddings of 3, one fixed child of 20 and
    // one spacing of 3 leaves 171.
    const int hLeft = a->h - win->tPad - win->bPad - hUsed;
    int y = win->tPad;
    for (uint32 i = 0; i < AG_ObjectChildCount(win); ++i) {
        AG_Object* child = AG_ObjectChild(win, i);
        if (!IsWidget(child) || (AGWIDGET(child)->flags & AG_WIDGET_HIDE) != 0) {
            continue;
        }
        AG_SizeReq rc;
        AG_WidgetSizeReq(child, &rc);
        AG_SizeAlloc ca;
        ca.x = win->lPad;
        ca.y = y;
        // A child wider than the window is cut to the available width, even without the HFILL
        // flag.
        ca.w = (AGWIDGET(child)->flags & AG_WIDGET_HFILL) != 0 || rc.w > wAvail ? wAvail : rc.w;
        // The division drops the remainder, so three fill widgets sharing 100 get 33 each. With
        // nothing left they get 0, while fixed children keep their requested height.
        ca.h = (AGWIDGET(child)->flags & AG_WIDGET_VFILL) != 0 ? (nFill > 0 && hLeft > 0 ? hLeft / nFill : 0) : rc.h;
        AG_WidgetSizeAlloc(child, &ca);
        y += ca.h + win->spacing;
    }
    return 0;
}

// Clears every pointer to the window held by the statics above and by the driver, so that none
// outlives it.
void RemoveFromQueues(AG_Window* win)
{
    sShowQ.Remove(win);
    sHideQ.Remove(win);
    sDetachQ.Remove(win);
    if (sToFocus == win) {
        sToFocus = nullptr;
    }
    if (sFocused == win) {
        sFocused = nullptr;
    }
    if (agDriverSw != nullptr) {
        if (agDriverSw->pModal != nullptr) {
            agDriverSw->pModal->Remove(win);
        }
        if (agDriverSw->winSelected == win) {
            agDriverSw->winSelected = nullptr;
            agDriverSw->winop = AG_WINOP_NONE;
        }
        if (agDriverSw->winLastKeydown == win) {
            agDriverSw->winLastKeydown = nullptr;
        }
    }
}

// Runs as the toolkit's destroy hook. A dying window is taken out of its parent's list, and its
// sub-windows are orphaned, not destroyed. A dying widget gives up its window's focus pointer
// without an event.
void ObjectDestroyed(AG_Object* obj)
{
    if (AG_ObjectIsWindow(obj)) {
        AG_Window* win = AGWINDOW(obj);
        RemoveFromQueues(win);
        if (win->parent != nullptr && win->parent->pSubwins != nullptr) {
            win->parent->pSubwins->Remove(win);
        }
        if (win->pSubwins != nullptr) {
            for (uint32 i = 0; i < win->pSubwins->Length(); ++i) {
                (*win->pSubwins)[i]->parent = nullptr;
            }
        }
    } else if (AG_ObjectIsWidget(obj)) {
        AG_Widget* w = AGWIDGET(obj);
        if (w->window != nullptr && w->window->focused == w) {
            w->window->focused = nullptr;
        }
    }
}

// Carries out a queued show; a visible window is left as it is, so "window-shown" is posted once
// per showing.
void DoShow(AG_Window* win)
{
    if (win->visible) {
        return;
    }
    win->visible = true;
    win->dirty = true;
    AGWIDGET(win)->flags |= AG_WIDGET_VISIBLE;
    // The check keeps a window from entering the modal stack twice. DoHide and RemoveFromQueues
    // take it out again.
    if ((win->flags & AG_WINDOW_MODAL) != 0 && agDriverSw != nullptr && !agDriverSw->pModal->Contains(win)) {
        agDriverSw->pModal->Push(win);
    }
    // A window without a size gets the one it asks for, centred: 200x100 on a 640x480 screen goes
    // to 220, 190. One that has a size keeps its place when shown again.
    if (AGWIDGET(win)->w == 0 || AGWIDGET(win)->h == 0) {
        AG_SizeReq r;
        AG_WidgetSizeReq(win, &r);
        const int dw = agDriverSw != nullptr ? int(agDriverSw->w) : r.w;
        const int dh = agDriverSw != nullptr ? int(agDriverSw->h) : r.h;
        AG_WindowSetGeometry(win, (dw - r.w) / 2, (dh - r.h) / 2, r.w, r.h);
    }
    if ((win->flags & AG_WINDOW_DENYFOCUS) == 0) {
        sFocused = win;
    }
    AG_PostEvent(nullptr, win, "window-shown", nullptr);
}

// Carries out a queued hide. The focus is dropped and not passed on to another window.
void DoHide(AG_Window* win)
{
    if (!win->visible) {
        return;
    }
    win->visible = false;
    AGWIDGET(win)->flags &= ~AG_WIDGET_VISIBLE;
    if (agDriverSw != nullptr && agDriverSw->pModal != nullptr) {
        agDriverSw->pModal->Remove(win);
    }
    if (sFocused == win) {
        sFocused = nullptr;
    }
    AG_PostEvent(nullptr, win, "window-hidden", nullptr);
}

} // namespace

AG_WidgetClass agWindowClass = {AG_ClassRecord("AG_Widget:AG_Window", sizeof(AG_Window), WindowInit, WindowDestroy),
                                WindowDraw, WindowSizeRequest, WindowSizeAllocate};

// Must be called before windows are destroyed, or the queues and focus pointers would go on
// referring to them.
void AG_InstallWidgetHooks()
{
    agObjectDestroyHook = ObjectDestroyed;
}

// The window starts hidden and needs AG_WindowShow. It is attached to the driver if there is one;
// otherwise it has no parent.
AG_Window* AG_WindowNewNamed(Uint flags, const char* name)
{
    AG_Window* win = static_cast<AG_Window*>(AG_ObjectNew(nullptr, name, AGCLASS(&agWindowClass)));
    win->flags = flags;
    if ((flags & AG_WINDOW_NOBORDERS) != 0) {
        win->wBorderBot = 0;
    }
    if (agDriverSw != nullptr) {
        AG_ObjectAttach(agDriverSw, win);
    }
    return win;
}

AG_Window* AG_WindowNew(Uint flags)
{
    return AG_WindowNewNamed(flags, "window");
}

// A caption longer than the buffer is cut off, with the terminator kept.
void AG_WindowSetCaption(AG_Window* win, const char* fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(win->caption, sizeof(win->caption), fmt, ap);
    va_end(ap);
}

// Withdraws a pending hide, so of a show and a hide made between two rounds of processing the
// later one counts. AG_WindowHide mirrors this.
void AG_WindowShow(AG_Window* win)
{
    sHideQ.Remove(win);
    if (!sShowQ.Contains(win)) {
        sShowQ.Push(win);
    }
}

void AG_WindowHide(AG_Window* win)
{
    sShowQ.Remove(win);
    if (!sHideQ.Contains(win)) {
        sHideQ.Push(win);
    }
}

// The window stays alive until the queue is processed, so an event handler inside it can ask for
// its own removal.
void AG_WindowDetach(AG_Window* win)
{
    if (!sDetachQ.Contains(win)) {
        sDetachQ.Push(win);
    }
}

// Holds one request; a later call replaces an earlier one.
void AG_WindowFocus(AG_Window* win)
{
    sToFocus = win;
}

bool AG_WindowPendingFocus()
{
    return sToFocus != nullptr;
}

bool AG_WindowPendingDetach()
{
    return sDetachQ.Length() > 0;
}

AG_Window* AG_WindowFindFocused()
{
    return sFocused;
}

// Carries out the queued requests in a fixed order: focus, show, hide, detach. As shows come after
// the focus request, a newly shown window that accepts focus ends up with it.
void AG_WindowProcessQueued()
{
    if (sToFocus != nullptr) {
        AG_Window* win = sToFocus;
        // Cleared before the event is posted, so a new request made by a handler is not lost.
        sToFocus = nullptr;
        if ((win->flags & AG_WINDOW_DENYFOCUS) == 0) {
            // Raise it: later windows draw over earlier ones.
            AG_Object* parent = AGOBJECT(win)->parent;
            if (parent != nullptr && parent->pChildren != nullptr && (win->flags & AG_WINDOW_KEEPBELOW) == 0) {
                // Moving the window to the end of its parent's children puts it on top. A
                // keep-below window gets the focus but keeps its place.
                parent->pChildren->Remove(AGOBJECT(win));
                parent->pChildren->Push(AGOBJECT(win));
            }
            sFocused = win;
            AG_PostEvent(nullptr, win, "window-gainfocus", nullptr);
        }
    }
    while (sShowQ.Length() > 0) {
        AG_Window* win = sShowQ[0];
        // Each entry is removed before it is acted on, so the loop can also take up windows queued
        // meanwhile and does not depend on old indexes.
        sShowQ.RemoveIndex(0);
        DoShow(win);
    }
    while (sHideQ.Length() > 0) {
        AG_Window* win = sHideQ[0];
        sHideQ.RemoveIndex(0);
        DoHide(win);
    }
    while (sDetachQ.Length() > 0) {
        AG_Window* win = sDetachQ[0];
        sDetachQ.RemoveIndex(0);
        // Hiding first takes the window off the modal stack and posts "window-hidden" while it
        // still exists.
        DoHide(win);
        // Sub-windows go with their parent.
        while (win->pSubwins != nullptr && win->pSubwins->Length() > 0) {
            AG_Window* sub = win->pSubwins->Last();
            win->pSubwins->Pop();
            sub->parent = nullptr;
            // A sub-window may have been queued for itself; leaving it there would have it
            // destroyed a second time.
            sDetachQ.Remove(sub);
            DoHide(sub);
            AG_ObjectDestroy(sub);
        }
        // Posted before the destruction, since its handlers belong to the window.
        AG_PostEvent(nullptr, win, "window-detached", nullptr);
        AG_ObjectDestroy(win);
    }
}

// Places the window and lays out its widgets; returns -1, without updating coordinates, if the
// window's class refuses the size. With bounded set the rectangle is fitted to the driver's area
// first.
int AG_WindowSetGeometryRect(AG_Window* win, AG_Rect r, int bounded)
{
    if (bounded && agDriverSw != nullptr) {
        const int dw = int(agDriverSw->w);
        const int dh = int(agDriverSw->h);
        if (r.w > dw) {
            r.w = dw;
        }
        if (r.h > dh) {
            r.h = dh;
        }
        // The size was cut first, so moving the window back is enough: x = 600 with w = 100 on a
        // width of 640 becomes 540.
        if (r.x + r.w > dw) {
            r.x = dw - r.w;
        }
        if (r.y + r.h > dh) {
            r.y = dh - r.h;
        }
        if (r.x < 0) {
            r.x = 0;
        }
        if (r.y < 0) {
            r.y = 0;
        }
    }
    AG_SizeAlloc a{r.x, r.y, r.w, r.h};
    // Lasts to the end of the function, so the repeated size requests made during allocation
    // belong to one pass.
    const LayoutPass pass;
    if (AG_WidgetSizeAlloc(win, &a) == -1) {
        return -1;
    }
    AG_WidgetUpdateCoords(win, r.x, r.y);
    win->dirty = true;
    return 0;
}

int AG_WindowSetGeometry(AG_Window* win, int x, int y, int w, int h)
{
    return AG_WindowSetGeometryRect(win, AG_Rect{x, y, w, h}, 1);
}

// Lays the window out again in its present place, for use after something inside has changed its
// wanted size.
void AG_WindowUpdate(AG_Window* win)
{
    AG_Widget* w = AGWIDGET(win);
    AG_SizeAlloc a{w->x, w->y, w->w, w->h};
    const LayoutPass pass;
    AG_WidgetSizeAlloc(win, &a);
    AG_WidgetUpdateCoords(win, w->x, w->y);
    win->dirty = true;
}

// Takes effect at the next layout; nothing is moved here. The same holds for AG_WindowSetSpacing.
void AG_WindowSetPadding(AG_Window* win, int l, int r, int t, int b)
{
    win->lPad = l;
    win->rPad = r;
    win->tPad = t;
    win->bPad = b;
}

void AG_WindowSetSpacing(AG_Window* win, int spacing)
{
    win->spacing = spacing;
}

// Links sub to parent so that detaching the parent destroys sub as well. This is separate from the
// object tree, in which both can be children of the driver.
void AG_WindowAttach(AG_Window* parent, AG_Window* sub)
{
    if (parent == nullptr || sub == nullptr || sub->parent == parent) {
        return;
    }
    // The list is made with the first sub-window and deleted in WindowDestroy.
    if (parent->pSubwins == nullptr) {
        parent->pSubwins = new zadArray<AG_Window*>(4);
    }
    parent->pSubwins->Push(sub);
    sub->parent = parent;
}

namespace {
void SetFontVisit(AG_Widget* w, void* font)
{
    w->font = static_cast<AG_Font*>(font);
    AG_PostEvent(nullptr, w, "font-changed", nullptr);
}
} // namespace

// Sets the font on the object and on its widgets below, replacing fonts they had, and tells each
// by event. The font's reference count is not touched, so the font must be kept alive elsewhere.
void AG_SetFont(void* obj, AG_Font* font)
{
    AG_WidgetForEach(obj, SetFontVisit, font);
    if (AG_ObjectIsWindow(obj)) {
        AGWINDOW(obj)->dirty = true;
    }
}

// ---- pointer processing -----------------------------------------------------------------------

namespace {

// One pointer event on its way through AG_WidgetForEach, in the same coordinates as rView. The
// visits convert x and y to widget-relative ones when they post.
struct PointerWalk {
    int x, y, xRel, yRel, button;
    AG_Widget* target;
};

void MotionVisit(AG_Widget* w, void* arg)
{
    const PointerWalk& p = *static_cast<PointerWalk*>(arg);
    if ((w->flags & (AG_WIDGET_HIDE | AG_WIDGET_DISABLED)) != 0) {
        return;
    }
    const bool inside = AG_WidgetArea(w, p.x, p.y);
    // Compares where the pointer is now with the stored flag, so "mouse-over" and "mouse-out" are
    // posted on crossing the border, not with every motion.
    if (inside != ((w->flags & AG_WIDGET_MOUSEOVER) != 0)) {
        w->flags ^= AG_WIDGET_MOUSEOVER;
        AG_PostEvent(nullptr, w, inside ? "mouse-over" : "mouse-out", nullptr);
        AG_Redraw(w);
    }
    // The focused widget receives motion even outside its area, so a drag goes on beyond its
    // border.
    if ((w->flags & (AG_WIDGET_UNFOCUSED_MOTION | AG_WIDGET_FOCUSED)) != 0) {
        AG_PostEvent(nullptr, w, "mouse-motion", "%i(x),%i(y),%i(xRel),%i(yRel)", p.x - w->rView.x1, p.y - w->rView.y1,
                     p.xRel, p.yRel);
    }
}

// The pointer position is not tested, so the focused widget learns of the release even when the
// pointer has left it.
void ButtonUpVisit(AG_Widget* w, void* arg)
{
    const PointerWalk& p = *static_cast<PointerWalk*>(arg);
    if ((w->flags & (AG_WIDGET_HIDE | AG_WIDGET_DISABLED)) != 0) {
        return;
    }
    if ((w->flags & (AG_WIDGET_UNFOCUSED_BUTTONUP | AG_WIDGET_FOCUSED)) != 0) {
        AG_PostEvent(nullptr, w, "mouse-button-up", "%i(button),%i(x),%i(y)", p.button, p.x - w->rView.x1,
                     p.y - w->rView.y1);
    }
}

// Tells widgets that asked for presses anywhere in the window. The target is skipped, as it gets
// its own event afterwards.
void ButtonDownUnfocusedVisit(AG_Widget* w, void* arg)
{
    const PointerWalk& p = *static_cast<PointerWalk*>(arg);
    if ((w->flags & AG_WIDGET_UNFOCUSED_BUTTONDOWN) != 0 && w != p.target &&
        (w->flags & (AG_WIDGET_HIDE | AG_WIDGET_DISABLED)) == 0) {
        AG_PostEvent(nullptr, w, "mouse-button-down", "%i(button),%i(x),%i(y)", p.button, p.x - w->rView.x1,
                     p.y - w->rView.y1);
    }
}

} // namespace

void AG_ProcessMouseMotion(AG_Window* win, int x, int y, int xRel, int yRel)
{
    PointerWalk p{x, y, xRel, yRel, 0, nullptr};
    AG_WidgetForEach(win, MotionVisit, &p);
}

void AG_ProcessMouseButtonDown(AG_Window* win, int x, int y, int button)
{
    // The deepest enabled widget under the pointer that handles presses.
    AG_Widget* target = AG_WidgetFindPoint(win, x, y);
    // Climbs from the widget that was hit until one has a handler and is enabled, so a press on a
    // plain label reaches the container that handles it. The climb ends at the window, which is
    // not a target itself.
    while (target != nullptr && AGOBJECT(target) != AGOBJECT(win) &&
           (AG_FindEventHandler(target, "mouse-button-down") == nullptr || (target->flags & AG_WIDGET_DISABLED) != 0)) {
        target = AGWIDGET(AGOBJECT(target)->parent);
    }
    PointerWalk p{x, y, 0, 0, button, target};
    // Unfocused listeners hear of the press before the focus moves to the target.
    AG_WidgetForEach(win, ButtonDownUnfocusedVisit, &p);
    if (target != nullptr && AGOBJECT(target) != AGOBJECT(win)) {
        // Focus comes before the press event. A focusable target thus gets the following motion
        // and release, which MotionVisit and ButtonUpVisit send to the focused widget.
        AG_WidgetFocus(target);
        AG_PostEvent(nullptr, target, "mouse-button-down", "%i(button),%i(x),%i(y)", button, x - target->rView.x1,
                     y - target->rView.y1);
    }
}

// No target is looked up for a release: it goes to the focused widget and to those that asked for
// releases, with coordinates relative to each.
void AG_ProcessMouseButtonUp(AG_Window* win, int x, int y, int button)
{
    PointerWalk p{x, y, 0, 0, button, nullptr};
    AG_WidgetForEach(win, ButtonUpVisit, &p);
}
