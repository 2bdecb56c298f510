// The driver framework: the driver base classes, the GUI's start-up, opening and closing the
// one driver, its windows, the stock cursors and the background window-list menu.
#include "ui/toolkit/agGui.h"

#include <cstring>

// Drivers are toolkit objects, and their windows are found among their child objects by class
// kind, so closing, counting, indexing and the window-list menu share one rule for what a window
// is. AG_InitGUIGlobals has to run first: it registers the classes and prepares the default
// stylesheet that AG_InitGUI then fills. AG_DriverOpen creates a driver object and runs its
// class's open operation; AG_DriverClose undoes this, with the windows going before the driver.
int AG_RegisterInputDeviceClasses();
void AG_InstallWidgetHooks();

AG_DriverClass* agDriverOps = nullptr;
AG_DriverSw* agDriverSw = nullptr;
int agRenderingContext = 0;
bool agTerminating = false;

namespace {

void DriverSwInit(void* p)
{
    AG_DriverSw* dsw = AGDRIVER_SW(p);
    dsw->w = dsw->h = 0;
    dsw->depth = 32;
    dsw->flags = 0;
    dsw->winSelected = nullptr;
    dsw->winop = AG_WINOP_NONE;
    dsw->winLastKeydown = nullptr;
    dsw->pModal = new zadArray<AG_Window*>(4);
    dsw->rNom = 16;
}

void DriverSwDestroy(void* p)
{
    AG_DriverSw* dsw = AGDRIVER_SW(p);
    delete dsw->pModal;
    dsw->pModal = nullptr;
}

void DriverInit(void* p)
{
    AG_Driver* drv = AGDRIVER(p);
    drv->id = 0;
    drv->flags = 0;
    // Points at the shared standard format rather than a copy, so a change made through it would
    // reach every user of agSurfaceFmt.
    drv->videoFmt = agSurfaceFmt;
    drv->kbd = nullptr;
    drv->mouse = nullptr;
    drv->pCursors = new zadArray<AG_Cursor*>(8);
    drv->activeCursor = nullptr;
}

void DriverDestroy(void* p)
{
    AG_Driver* drv = AGDRIVER(p);
    // Frees the list; the cursors in it are released by AG_FreeCursors, which does nothing once
    // the pointer is null.
    delete drv->pCursors;
    drv->pCursors = nullptr;
}

bool sGuiGlobals = false;
bool sGuiUp = false;

} // namespace

AG_ObjectClass agDriverClass = AG_ClassRecord("AG_Driver", sizeof(AG_Driver), DriverInit, DriverDestroy);
AG_ObjectClass agDriverSwClass =
    AG_ClassRecord("AG_Driver:AG_DriverSw", sizeof(AG_DriverSw), DriverSwInit, DriverSwDestroy);

int AG_InitGUIGlobals()
{
    if (sGuiGlobals) {
        return 0;
    }
    AG_ObjectClass* classes[] = {
        &agDriverClass,         &agDriverSwClass,       AGCLASS(&agWidgetClass),    AGCLASS(&agWindowClass),
        AGCLASS(&agBoxClass),   AGCLASS(&agLabelClass), AGCLASS(&agSeparatorClass), AGCLASS(&agCheckboxClass),
        AGCLASS(&agTlistClass), AGCLASS(&agComboClass), AGCLASS(&agMenuClass),      AGCLASS(&agMenuViewClass)};
    for (AG_ObjectClass* cls : classes) {
        if (AG_RegisterClass(cls) != 0) {
            return -1;
        }
    }
    if (AG_RegisterInputDeviceClasses() != 0) {
        return -1;
    }
    AG_InstallWidgetHooks();
    AG_InitStyleSheet(&agDefaultCSS);
    // Set only after every step succeeded, so a call after a failure goes through the whole class
    // list again.
    sGuiGlobals = true;
    return 0;
}

void AG_DestroyGUIGlobals()
{
    AG_DestroyStyleSheet(&agDefaultCSS);
    AG_UnbindGlobalKeys();
    sGuiGlobals = false;
}

int AG_InitGUI(Uint flags)
{
    if (AG_TextInit() != 0) {
        return -1;
    }
    if (AG_LoadStyleSheet(&agDefaultCSS, "_agStyleDefault") != 0) {
        return -1;
    }
    sGuiUp = true;
    return 0;
}

AG_Driver* AG_DriverOpen(AG_DriverClass* cls)
{
    AG_Driver* drv = static_cast<AG_Driver*>(AG_ObjectNew(nullptr, cls->name, AGCLASS(cls)));
    // Only -1 counts as failure; a class without an open operation is refused too, and the
    // half-made object is destroyed.
    if (cls->open == nullptr || cls->open(drv, nullptr) == -1) {
        AG_ObjectDestroy(drv);
        return nullptr;
    }
    return drv;
}

void AG_DriverClose(AG_Driver* drv)
{
    if (drv == nullptr) {
        return;
    }
    // Windows first: they may hand textures back to the driver.
    for (uint32 i = AG_ObjectChildCount(drv); i-- > 0;) {
        AG_Object* child = AG_ObjectChild(drv, i);
        if (AG_ObjectIsWindow(child)) {
            AG_ObjectDestroy(child);
        }
    }
    if (AGDRIVER_CLASS(drv)->close != nullptr) {
        AGDRIVER_CLASS(drv)->close(drv);
    }
    // Cleared before the object goes, so the global never points at a destroyed driver.
    if (reinterpret_cast<AG_Driver*>(agDriverSw) == drv) {
        agDriverSw = nullptr;
    }
    AG_ObjectDestroy(drv);
}

uint32 AG_DriverWindowCount(const AG_Driver* drv)
{
    uint32 n = 0;
    for (uint32 i = 0; i < AG_ObjectChildCount(drv); ++i) {
        n += AG_ObjectIsWindow(AG_ObjectChild(drv, i)) ? 1 : 0;
    }
    return n;
}

AG_Window* AG_DriverWindow(const AG_Driver* drv, uint32 index)
{
    for (uint32 i = 0; i < AG_ObjectChildCount(drv); ++i) {
        AG_Object* child = AG_ObjectChild(drv, i);
        // The index drops only at windows, since the && skips the decrement for other children.
        // With children mouse, A, B and index 1, the mouse leaves 1, A makes it 0 and B is
        // returned.
        if (AG_ObjectIsWindow(child) && index-- == 0) {
            return AGWINDOW(child);
        }
    }
    return nullptr;
}

int AG_InitStockCursors(AG_Driver* drv)
{
    AG_DriverClass* dc = AGDRIVER_CLASS(drv);
    // A driver that cannot make cursors is no error; pCursors just gets no stock entries.
    if (dc->createCursor == nullptr) {
        return 0;
    }
    // Four 16x16 resize arrows: horizontal, vertical and the two diagonals.
    for (int kind = 0; kind < 4; ++kind) {
        // One bit per pixel: 16 rows of 2 bytes.
        Uint8 data[32];
        Uint8 mask[32];
        std::memset(data, 0, sizeof(data));
        std::memset(mask, 0, sizeof(mask));
        for (int i = 2; i < 14; ++i) {
            int x = kind == 0 ? i : kind == 1 ? 7 : i;
            // Kind 2 runs down to the right, kind 3 up to the right: i = 2 gives (2, 2) and (2,
            // 13).
            int y = kind == 0 ? 7 : kind == 1 ? i : kind == 2 ? i : 15 - i;
            // The mask is three pixels wide, spread sideways for the vertical line and up and down
            // for the others; data gets only the middle pixel.
            for (int d = -1; d <= 1; ++d) {
                const int mx = kind == 1 ? x + d : x;
                const int my = kind == 1 ? y : y + d;
                if (mx >= 0 && mx < 16 && my >= 0 && my < 16) {
                    // The leftmost pixel is the top bit: (10, 7) sets 0x20 in byte 15.
                    mask[my * 2 + mx / 8] |= Uint8(0x80 >> (mx % 8));
                    if (d == 0) {
                        data[my * 2 + mx / 8] |= Uint8(0x80 >> (mx % 8));
                    }
                }
            }
        }
        AG_Cursor* c = dc->createCursor(drv, 16, 16, data, mask, 7, 7);
        if (c != nullptr) {
            drv->pCursors->Push(c);
        }
    }
    return 0;
}

void AG_FreeCursors(AG_Driver* drv)
{
    AG_DriverClass* dc = AGDRIVER_CLASS(drv);
    while (drv->pCursors != nullptr && drv->pCursors->Length() > 0) {
        AG_Cursor* c = drv->pCursors->Last();
        // Popped before it is freed, so the list never holds a freed cursor.
        drv->pCursors->Pop();
        if (dc->freeCursor != nullptr) {
            dc->freeCursor(drv, c);
        }
    }
}

void AG_Terminate(int exitCode)
{
    // Only raises the flag; nothing is closed here and control returns to the caller.
    agTerminating = true;
}

namespace {

void WindowListPick(AG_Event* event)
{
    AG_MenuView* view = static_cast<AG_MenuView*>(AG_SELF());
    AG_Window* win = static_cast<AG_Window*>(AG_PTR(1));
    AG_WindowShow(win);
    AG_WindowFocus(win);
    // Detaching is queued, so the view whose handler is running is not taken away under it.
    AG_WindowDetach(view->panel);
}

} // namespace

AG_Window* AG_WindowListMenu(AG_Driver* drv, int x, int y)
{
    AG_Menu* menu = AG_MenuNew(nullptr, 0);
    // The items are gathered before AG_MenuExpand makes the pop-up, so the list does not include
    // its own window.
    for (uint32 i = 0; i < AG_DriverWindowCount(drv); ++i) {
        AG_Window* win = AG_DriverWindow(drv, i);
        AG_MenuAction(menu->root, win->caption[0] != '\0' ? win->caption : AGOBJECT(win)->name, nullptr, WindowListPick,
                      "%p", win);
    }
    AG_MenuView* view = AG_MenuExpand(menu, x, y);
    // The menu lives (hidden) in the pop-up window and goes with it.
    AGWIDGET(menu)->flags |= AG_WIDGET_HIDE;
    AG_ObjectAttach(view->panel, menu);
    return view->panel;
}
