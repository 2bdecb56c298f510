// UI input: engine input events to toolkit driver events (the two key tables), who owns the
// pointer, the key-binding prompt's capture, and the driver's dispatch of events to windows.
#include "core/actions.h"
#include "framework/delegate.h"
#include "platform/input.h"
#include "platform/inputEvent.h"
#include "ui/toolkit/agGui.h"
#include "ui/ui.h"
#include "ui/uiDriver.h"

namespace {

bool NumLockOff()
{
    return zadPlatform::cInput->IsNumLockOff();
}

AG_DriverSw* Driver()
{
    return agDriverSw;
}

} // namespace

// Tries the identity codes, then the ranges, then the two tables, which do not overlap. A key
// found nowhere leaves both outputs 0.
void UI_EngineKeyToAgarKey(int32 key, int* sym, uint32* unicode)
{
    *sym = 0;
    *unicode = 0;
    // These codes are the same on both sides and double as the character. Codes 65 to 90 are left
    // out, so they yield no symbol.
    if (key == 8 || key == 9 || key == 13 || key == 27 || (key >= 32 && key <= 64) || (key >= 91 && key <= 122)) {
        *sym = key;
        *unicode = uint32(key);
        return;
    }
    // Twelve consecutive keys shifted by 25, from 257 to 282 up to 268 to 293, with no character.
    if (key >= 257 && key <= 268) {
        *sym = 282 + (key - 257);
        return;
    }
    // Keypad keys: the character while Num Lock is off, else the keypad symbol.
    struct Keypad {
        int32 key;
        int character;
        int symbol;
    };
    static const Keypad kKeypad[] = {{283, 47, 267}, {284, 42, 268}, {285, 45, 269}, {286, 43, 270},
                                     {287, 13, 271}, {297, 48, 256}, {298, 46, 266}};
    // Nine consecutive keypad keys: 290 gives 51, the character '3', when NumLockOff() is true,
    // and otherwise symbol 259 with no character.
    if (key >= 288 && key <= 296) {
        if (NumLockOff()) {
            *sym = 49 + (key - 288);
            *unicode = uint32(*sym);
        } else {
            *sym = 257 + (key - 288);
        }
        return;
    }
    for (const Keypad& k : kKeypad) {
        if (k.key == key) {
            if (NumLockOff()) {
                *sym = k.character;
                *unicode = uint32(k.character);
            } else {
                *sym = k.symbol;
            }
            return;
        }
    }
    struct Special {
        int32 key;
        int symbol;
        uint32 unicode;
    };
    // Keys that do not depend on Num Lock. Just 271 and 275 carry a character; for the rest
    // unicode stays 0.
    static const Special kSpecial[] = {
        {256, 301, 0},   {269, 355, 0}, {270, 302, 0}, {271, 19, 19}, {272, 277, 0}, {273, 278, 0}, {274, 280, 0},
        {275, 127, 127}, {276, 279, 0}, {277, 281, 0}, {278, 275, 0}, {279, 276, 0}, {280, 274, 0}, {281, 273, 0},
        {282, 300, 0},   {299, 306, 0}, {300, 304, 0}, {301, 308, 0}, {302, 305, 0}, {303, 303, 0}, {304, 307, 0}};
    for (const Special& s : kSpecial) {
        if (s.key == key) {
            *sym = s.symbol;
            *unicode = s.unicode;
            return;
        }
    }
}

// The reverse mapping, with 0 for a symbol that has no engine key. It does not restore a keypad
// key translated to its character: key 288 becomes 49 while NumLockOff() is true, and 49 comes
// back as 49, not 288. Keep its ranges and pairs in step with UI_EngineKeyToAgarKey.
int32 UI_AgarKeyToEngineKey(int sym)
{
    if (sym == 8 || sym == 9 || sym == 13 || sym == 27 || (sym >= 32 && sym <= 64) || (sym >= 91 && sym <= 122)) {
        return sym;
    }
    if (sym >= 257 && sym <= 265) {
        return 288 + (sym - 257);
    }
    if (sym >= 282 && sym <= 293) {
        return 257 + (sym - 282);
    }
    // Undoes the controller numbering of UI_TranslateInputEvent: button 3 is sent as symbol 372,
    // which comes back as engine key 319, that is 316 + 3.
    if (sym >= 369 && sym <= 385) {
        return sym - 53;
    }
    static const int kPairs[][2] = {{19, 271},  {127, 275}, {256, 297}, {266, 298}, {267, 283}, {268, 284}, {269, 285},
                                    {270, 286}, {271, 287}, {273, 281}, {274, 280}, {275, 278}, {276, 279}, {277, 272},
                                    {278, 273}, {279, 276}, {280, 274}, {281, 277}, {300, 282}, {301, 256}, {302, 270},
                                    {303, 303}, {304, 300}, {305, 302}, {306, 299}, {307, 304}, {308, 301}, {355, 269}};
    for (const auto& p : kPairs) {
        if (p[0] == sym) {
            return p[1];
        }
    }
    return 0;
}

// Fills the toolkit event and also updates the driver's keyboard or mouse record, so the dispatch
// that follows reads modifiers and relative motion that include this event. When nothing is
// translated, out is left untouched; the caller must zero it beforehand to recognise that.
void UI_TranslateInputEvent(const zadInputEvent& event, AG_DriverEvent* out)
{
    AG_Driver* drv = AGDRIVER(Driver());
    if (drv == nullptr) {
        return;
    }
    switch (event.type) {
    case IE_KEYDOWN:
    case IE_KEYUP: {
        int sym;
        uint32 unicode;
        UI_EngineKeyToAgarKey(event.data1, &sym, &unicode);
        out->type = event.type == IE_KEYDOWN ? AG_DRIVER_KEY_DOWN : AG_DRIVER_KEY_UP;
        out->data.key.ks = sym;
        out->data.key.ucs = unicode;
        AG_KeyboardUpdate(drv->kbd, event.type == IE_KEYDOWN ? AG_KEY_PRESSED : AG_KEY_RELEASED, sym, unicode);
        break;
    }
    case IE_MOUSEMOTION:
        out->type = AG_DRIVER_MOUSE_MOTION;
        out->data.motion.x = event.data3;
        out->data.motion.y = event.data4;
        AG_MouseMotionUpdate(drv->mouse, event.data3, event.data4);
        break;
    case IE_MOUSEDOWN:
    case IE_MOUSEUP:
        // Button numbers outside 1 to 7 are dropped before they touch the mouse record.
        if (event.data1 < 1 || event.data1 > 7) {
            return;
        }
        out->type = event.type == IE_MOUSEDOWN ? AG_DRIVER_MOUSE_BUTTON_DOWN : AG_DRIVER_MOUSE_BUTTON_UP;
        out->data.button.which = event.data1;
        out->data.button.x = event.data2;
        out->data.button.y = event.data3;
        AG_MouseButtonUpdate(drv->mouse, event.type == IE_MOUSEDOWN ? AG_BUTTON_PRESSED : AG_BUTTON_RELEASED,
                             event.data1);
        break;
    case IE_JOYBUTTONUP:
    case IE_JOYBUTTONDOWN: {
        const bool pressed = event.type == IE_JOYBUTTONDOWN;
        const int b = event.data1;
        // With controller clicks on, a button bound to "*menu_select" acts as mouse button 1 at
        // the current pointer position. Any other button becomes a key event with symbol 369 + b
        // and no character.
        if (UI_GetControllerClick() && Key_IsBoundTo(316 + b, "*menu_select")) {
            out->type = pressed ? AG_DRIVER_MOUSE_BUTTON_DOWN : AG_DRIVER_MOUSE_BUTTON_UP;
            out->data.button.which = 1;
            out->data.button.x = zadPlatform::cInput->m_iMouseX;
            out->data.button.y = zadPlatform::cInput->m_iMouseY;
            AG_MouseButtonUpdate(drv->mouse, pressed ? AG_BUTTON_PRESSED : AG_BUTTON_RELEASED, 1);
        } else {
            out->type = pressed ? AG_DRIVER_KEY_DOWN : AG_DRIVER_KEY_UP;
            out->data.key.ks = 369 + b;
            out->data.key.ucs = 0;
            AG_KeyboardUpdate(drv->kbd, pressed ? AG_KEY_PRESSED : AG_KEY_RELEASED, 369 + b, 0);
        }
        break;
    }
    default:
        break;
    }
}

// Returns true when the interface has consumed the event. Pointer ownership is settled again on
// each call while the UI is active, before the event itself is looked at.
bool UI_HandleInputEvent(const zadInputEvent& event)
{
    if (!UI_IsActive()) {
        return false;
    }
    UI_ResizeCheck();
    AG_DriverSw* dsw = Driver();
    if (dsw == nullptr || !UI_HasWindows()) {
        // The game owns the pointer whenever no UI window exists.
        zadPlatform::cInput->m_bWantMouseCapture = true;
        zadPlatform::cInput->m_bReportMouseMotion = false;
        UI_SetCursorVisible(false);
        return false;
    }
    zadPlatform::cInput->m_bWantMouseCapture = false;
    zadPlatform::cInput->m_bReportMouseMotion = true;
    UI_SetCursorVisible(true);
    // The binding prompt gets the raw engine event, ahead of the type check and translation, and
    // swallows it whatever it is.
    if (UI_IsBindPending()) {
        zadDelegateTable::GetUI().ExecutePtr("OnBind", const_cast<zadInputEvent*>(&event));
        return true;
    }
    if (event.type > 7 || event.type < 0) {
        return false;
    }
    // Zeroed so that a type still 0 after translation means there is nothing to dispatch.
    AG_DriverEvent dev{};
    UI_TranslateInputEvent(event, &dev);
    if (dev.type == 0) {
        return false;
    }
    // Just a result of 1 counts as consumed. Mouse motion is dispatched to the windows but
    // reported as not consumed, because VisitWindow returns 0 for it.
    return AGDRIVER_CLASS(dsw)->processEvent(dsw, &dev) == 1;
}

// ---- the driver's dispatch --------------------------------------------------------------------

namespace {

// The edges count as outside: with x1 = 10 and x2 = 20, x must be 11 to 19.
bool StrictlyInside(const AG_Window* win, int x, int y)
{
    const AG_Widget* w = reinterpret_cast<const AG_Widget*>(win);
    return x > w->rView.x1 && y > w->rView.y1 && x < w->rView.x2 && y < w->rView.y2;
}

int VisitWindow(AG_DriverSw* dsw, AG_Window* win, AG_DriverEvent* dev);

// Visits the last subwindow first and stops at the first that takes the event. The countdown tests
// before it decrements, so an empty list is never indexed.
int VisitSubwindows(AG_DriverSw* dsw, AG_Window* win, AG_DriverEvent* dev)
{
    if (win->pSubwins == nullptr) {
        return 0;
    }
    for (uint32 i = win->pSubwins->Length(); i-- > 0;) {
        if (VisitWindow(dsw, (*win->pSubwins)[i], dev) == 1) {
            return 1;
        }
    }
    return 0;
}

// Offers the event to the subwindows, then to the window itself; 1 ends the whole pass, 0 lets it
// go on. Subwindows come before the visibility and modal tests, so a hidden parent does not keep
// them from being visited.
int VisitWindow(AG_DriverSw* dsw, AG_Window* win, AG_DriverEvent* dev)
{
    if (VisitSubwindows(dsw, win, dev) == 1) {
        return 1;
    }
    if (!win->visible) {
        return 0;
    }
    // While a modal window is open, other windows are passed over, unless the topmost modal one
    // refuses focus, in which case it blocks nobody.
    if (dsw->pModal->Length() > 0) {
        AG_Window* top = dsw->pModal->Last();
        if (top != win && (top->flags & AG_WINDOW_DENYFOCUS) == 0) {
            return 0;
        }
    }
    AG_Driver* drv = AGDRIVER(dsw);
    switch (dev->type) {
    case AG_DRIVER_MOUSE_MOTION: {
        const int x = dev->data.motion.x;
        const int y = dev->data.motion.y;
        // During a drag started by a button press, motion goes to the selected window alone,
        // wherever the pointer is.
        if (dsw->winop != AG_WINOP_NONE) {
            if (dsw->winSelected != win) {
                return 0;
            }
            AG_Widget* w = AGWIDGET(win);
            AG_Rect r{w->x, w->y, w->w, w->h};
            const int dx = drv->mouse->xRel;
            const int dy = drv->mouse->yRel;
            // A left resize moves the origin and shrinks the width by the same amount, so the
            // right edge stays put: x 100, width 300 and dx -10 give x 90, width 310, both ending
            // at 400. The final branch, for the remaining operation, moves the window without
            // resizing it.
            if (dsw->winop == AG_WINOP_LRESIZE) {
                r.x += dx;
                r.w -= dx;
                r.h += dy;
            } else if (dsw->winop == AG_WINOP_RRESIZE) {
                r.w += dx;
                r.h += dy;
            } else if (dsw->winop == AG_WINOP_HRESIZE) {
                r.h += dy;
            } else {
                r.x += dx;
                r.y += dy;
            }
            AG_WindowSetGeometryRect(win, r, 1);
        }
        AG_ProcessMouseMotion(win, x, y, drv->mouse->xRel, drv->mouse->yRel);
        // Motion is not limited to the window under the pointer, so a window the pointer is not
        // inside resets the cursor, if the driver class has that operation.
        if (!StrictlyInside(win, x, y) && AGDRIVER_CLASS(drv)->unsetCursor != nullptr) {
            AGDRIVER_CLASS(drv)->unsetCursor(drv);
        }
        return 0;
    }
    case AG_DRIVER_MOUSE_BUTTON_DOWN: {
        const int x = dev->data.button.x;
        const int y = dev->data.button.y;
        if (!StrictlyInside(win, x, y)) {
            return 0;
        }
        if ((win->flags & AG_WINDOW_DENYFOCUS) == 0) {
            AG_WindowFocus(win);
        }
        const AG_Widget* w = AGWIDGET(win);
        // A press in the bottom border starts a resize, provided neither no-resize flag is set.
        // With x from 100 to 500 and a wResizeCtrl of 16, x below 116 resizes from the left, above
        // 484 from the right, and between them changes the height alone.
        if (win->wBorderBot > 0 && (win->flags & (AG_WINDOW_NOHRESIZE | AG_WINDOW_NOVRESIZE)) == 0 &&
            y >= w->rView.y2 - win->wBorderBot) {
            if (x < w->rView.x1 + win->wResizeCtrl) {
                dsw->winop = AG_WINOP_LRESIZE;
            } else if (x > w->rView.x2 - win->wResizeCtrl) {
                dsw->winop = AG_WINOP_RRESIZE;
            } else {
                dsw->winop = AG_WINOP_HRESIZE;
            }
            win->dirty = true;
            // Ties later motion to this window until WindowPass clears the selection on button
            // release.
            dsw->winSelected = win;
            return 1;
        }
        // The window under the pointer takes the press whether or not a widget uses it, so windows
        // visited later do not see it.
        AG_ProcessMouseButtonDown(win, x, y, dev->data.button.which);
        return 1;
    }
    case AG_DRIVER_MOUSE_BUTTON_UP:
        AG_ProcessMouseButtonUp(win, dev->data.button.x, dev->data.button.y, dev->data.button.which);
        // A release is offered to further windows, so a widget can see it even with the pointer
        // elsewhere. The pass stops once a focus change or a detach is pending.
        return AG_WindowPendingFocus() || AG_WindowPendingDetach() ? 1 : 0;
    case AG_DRIVER_KEY_DOWN:
    case AG_DRIVER_KEY_UP:
        if (dev->type == AG_DRIVER_KEY_UP && dsw->winLastKeydown != nullptr && dsw->winLastKeydown != win) {
            dsw->winLastKeydown = nullptr;
            return 0;
        }
        // Remembers the window whose focused widget was offered the press, for the key-up test
        // above.
        if (dev->type == AG_DRIVER_KEY_DOWN && win->focused != nullptr) {
            dsw->winLastKeydown = win;
        }
        AG_ProcessKey(drv->kbd, win, dev->type == AG_DRIVER_KEY_DOWN ? AG_KEY_PRESSED : AG_KEY_RELEASED,
                      dev->data.key.ks, dev->data.key.ucs);
        return 0;
    default:
        return 0;
    }
}

// Offers the event to the top-level windows from the last in the driver's list to the first, until
// one returns 1.
int WindowPass(AG_DriverSw* dsw, AG_DriverEvent* dev)
{
    // The drag ends before any window sees the release, so it ends even if no window takes the
    // event.
    if (dev->type == AG_DRIVER_MOUSE_BUTTON_UP) {
        dsw->winop = AG_WINOP_NONE;
        dsw->winSelected = nullptr;
    }
    AG_Driver* drv = AGDRIVER(dsw);
    for (uint32 i = AG_DriverWindowCount(drv); i-- > 0;) {
        AG_Window* win = AG_DriverWindow(drv, i);
        if (win->parent != nullptr) {
            continue; // reached through its parent
        }
        if (VisitWindow(dsw, win, dev) == 1) {
            return 1;
        }
    }
    return 0;
}

} // namespace

int UI_DriverProcessEvent(void* obj, AG_DriverEvent* dev)
{
    AG_DriverSw* dsw = AGDRIVER_SW(obj);
    switch (dev->type) {
    case AG_DRIVER_KEY_DOWN:
        // Global keys come before the windows, and a match keeps the press from them. Key releases
        // skip this step.
        if (AG_ExecGlobalKeys(dev->data.key.ks, AGDRIVER(dsw)->kbd->modState) != 0) {
            return 1;
        }
        return WindowPass(dsw, dev);
    case AG_DRIVER_MOUSE_MOTION:
    case AG_DRIVER_MOUSE_BUTTON_UP:
    case AG_DRIVER_KEY_UP:
        return WindowPass(dsw, dev);
    case AG_DRIVER_MOUSE_BUTTON_DOWN: {
        const int taken = WindowPass(dsw, dev);
        // The window list menu opens for button 2 or 3 when no window took the press and the
        // driver has the flag set. The result stays 0, so the press is still reported as not
        // taken.
        if (taken == 0 && (dsw->flags & AG_DRIVER_SW_BGPOPUP) != 0 &&
            (dev->data.button.which == 2 || dev->data.button.which == 3)) {
            AG_WindowListMenu(AGDRIVER(dsw), dev->data.button.x, dev->data.button.y);
        }
        return taken;
    }
    case AG_DRIVER_CLOSE:
        AG_Terminate(0);
        return 1;
    // Reported as handled with no work done here.
    case AG_DRIVER_EXPOSE:
        return 1;
    default:
        return 0;
    }
}
