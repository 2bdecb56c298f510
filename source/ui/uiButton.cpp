/*
 * Turns mouse, keyboard and controller input into changes of one bound variable, "state", and into
 * "button-pushed" events. ZadButtonInit installs the handlers and binds "state" to the button's
 * own field; the typed constructors then bind it to the caller's variable instead. Handlers and
 * drawing reach the value through ZadButtonReadState and ZadButtonWriteState, so they need not
 * know its type. Repeating presses run on two timers, a one-shot delay that starts the periodic
 * one. The face is either a child label or a mapped surface, and the label wins when drawing.
 */
#include "ui/uiButton.h"

#include "core/actions.h"
#include "ui/ui.h"

#include <cstdarg>
#include <cstdio>
#include <string>

namespace {

// Formats in two passes, first measuring and then writing into a string of exactly that size, so
// text of any length fits. An empty result and a formatting error both give an empty string.
std::string ZadButtonVFormat(const char* format, va_list args)
{
    va_list copy;
    // Measuring consumes a va_list, so it works on a copy and leaves args unread for the second
    // pass.
    va_copy(copy, args);
    const int n = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    if (n <= 0) {
        return std::string();
    }
    // The extra character is room for the terminator that vsnprintf writes; the resize below drops
    // it again.
    std::string text(size_t(n) + 1, '\0');
    std::vsnprintf(text.data(), text.size(), format, args);
    text.resize(size_t(n));
    return text;
}

// Reads "state" by following the bound pointer with the width its type tag names. A missing
// variable or a type not listed counts as 0. Flag bindings return the masked bits, not 1: with
// mask 0x04 and a stored 0x07 the result is 4, so test for non-zero when a button may be bound to
// a flag.
int ZadButtonReadState(ag_zad_button* button)
{
    const AG_Variable* v = AG_GetVariable(button, "state");
    int value = 0;
    if (v != nullptr) {
        switch (v->type) {
        case AG_VARIABLE_P_INT:
        case AG_VARIABLE_P_SINT32:
            value = *static_cast<int*>(v->pBound);
            break;
        case AG_VARIABLE_P_UINT:
        case AG_VARIABLE_P_UINT32:
            value = int(*static_cast<Uint32*>(v->pBound));
            break;
        case AG_VARIABLE_P_UINT8:
            value = *static_cast<Uint8*>(v->pBound);
            break;
        case AG_VARIABLE_P_UINT16:
            value = *static_cast<Uint16*>(v->pBound);
            break;
        case AG_VARIABLE_P_FLAG:
        case AG_VARIABLE_P_FLAG32:
            value = int(*static_cast<Uint32*>(v->pBound) & v->mask);
            break;
        case AG_VARIABLE_P_FLAG8:
            value = int(*static_cast<Uint8*>(v->pBound) & v->mask);
            break;
        case AG_VARIABLE_P_FLAG16:
            value = int(*static_cast<Uint16*>(v->pBound) & v->mask);
            break;
        default:
            value = 0;
            break;
        }
    }
    // Inversion also normalises the value: 0 becomes 1, and anything else, such as a masked 4,
    // becomes 0.
    if ((button->flags & kZadButtonInvState) != 0) {
        value = value == 0 ? 1 : 0;
    }
    return value;
}

// Stores v through the same binding, converting it to the width of the target. It raises no event;
// callers post "button-pushed" themselves when the change should be announced. The redraw is
// requested even if nothing could be stored.
void ZadButtonWriteState(ag_zad_button* button, int v)
{
    AG_Variable* var = AG_GetVariable(button, "state");
    if (var != nullptr) {
        switch (var->type) {
        case AG_VARIABLE_P_INT:
        case AG_VARIABLE_P_SINT32:
            *static_cast<int*>(var->pBound) = v;
            break;
        case AG_VARIABLE_P_UINT:
        case AG_VARIABLE_P_UINT32:
            *static_cast<Uint32*>(var->pBound) = Uint32(v);
            break;
        case AG_VARIABLE_P_UINT8:
            *static_cast<Uint8*>(var->pBound) = Uint8(v);
            break;
        case AG_VARIABLE_P_UINT16:
            *static_cast<Uint16*>(var->pBound) = Uint16(v);
            break;
        case AG_VARIABLE_P_FLAG:
        case AG_VARIABLE_P_FLAG32: {
            // Flag bindings change only the bits in the mask, because the caller's other flags
            // share the word. With *p = 0x05 and mask 0x02, v = 1 gives 0x07 and v = 0 gives 0x05
            // again.
            Uint32* p = static_cast<Uint32*>(var->pBound);
            *p = v != 0 ? (*p | var->mask) : (*p & ~var->mask);
            break;
        }
        case AG_VARIABLE_P_FLAG8: {
            Uint8* p = static_cast<Uint8*>(var->pBound);
            *p = Uint8(v != 0 ? (*p | var->mask) : (*p & ~var->mask));
            break;
        }
        case AG_VARIABLE_P_FLAG16: {
            Uint16* p = static_cast<Uint16*>(var->pBound);
            *p = Uint16(v != 0 ? (*p | var->mask) : (*p & ~var->mask));
            break;
        }
        default:
            break;
        }
    }
    AG_Redraw(button);
}

// Bindings are kept by engine key code while events carry toolkit symbols, so the symbol is mapped
// back before the lookup.
bool ZadButtonSelectKey(int agarKey)
{
    return Key_IsBoundTo(UI_AgarKeyToEngineKey(agarKey), "*menu_select");
}

// Raises one repeated press. Returning the timer's own interval schedules it again, so it runs
// until ZadButtonStopTimers removes it.
Uint32 ZadButtonRepeatExpire(AG_Timer* timer, AG_Event*)
{
    ag_zad_button* button = reinterpret_cast<ag_zad_button*>(timer->obj);
    AG_PostEvent(nullptr, button, "button-pushed", "%i", 1);
    return timer->ival;
}

// Ends the initial delay and starts the periodic timer. The interval is the "%i" argument given to
// AG_AddTimer, which sits in argv[1] because argv[0] is the object itself. Mouse and key presses
// can therefore share this callback with different rates.
Uint32 ZadButtonDelayExpire(AG_Timer* timer, AG_Event* event)
{
    ag_zad_button* button = reinterpret_cast<ag_zad_button*>(timer->obj);
    AG_AddTimer(button, &button->repeatTo, Uint32(event->argv[1].data.i), ZadButtonRepeatExpire, nullptr);
    // Zero keeps the delay timer from being scheduled again.
    return 0;
}

// Both timers have to go, since a release can come during the delay or after repeating has begun.
void ZadButtonStopTimers(ag_zad_button* button)
{
    AG_DelTimer(button, &button->delayTo);
    AG_DelTimer(button, &button->repeatTo);
}

void ZadButtonMouseDown(AG_Event* event)
{
    ag_zad_button* button = static_cast<ag_zad_button*>(AG_SELF());
    if (!AG_WidgetEnabled(button)) {
        return;
    }
    AG_Widget* w = AGWIDGET(button);
    // Focus is requested only when the button or its window lacks it, and this happens for any
    // mouse button, before the left-button test below.
    if (!AG_WidgetIsFocused(w) || w->window == nullptr || AG_WindowFindFocused() != w->window) {
        AG_WidgetFocus(w);
    }
    if (AG_INT(1) != 1) {
        return;
    }
    if ((button->flags & kZadButtonSticky) != 0) {
        // A sticky button flips on the press: a state of 0 becomes 1, any other becomes 0, and the
        // event carries the new value.
        const int state = ZadButtonReadState(button) == 0 ? 1 : 0;
        ZadButtonWriteState(button, state);
        AG_PostEvent(nullptr, button, "button-pushed", "%i", state);
    } else {
        // A plain button only shows itself pressed here; its event waits for the release in
        // ZadButtonMouseUp.
        ZadButtonWriteState(button, 1);
    }
    if ((button->flags & kZadButtonRepeat) != 0) {
        // Removes a periodic timer left from an earlier press, so the new press waits out its full
        // delay first.
        AG_DelTimer(button, &button->repeatTo);
        AG_PostEvent(nullptr, button, "button-pushed", "%i", 1);
        AG_AddTimer(button, &button->delayTo, Uint32(agMouseSpinDelay), ZadButtonDelayExpire, "%i", agMouseSpinIval);
    }
}

void ZadButtonMouseUp(AG_Event* event)
{
    ag_zad_button* button = static_cast<ag_zad_button*>(AG_SELF());
    // Stopping comes before the enabled and bounds checks, so repeating also ends when the pointer
    // was released elsewhere or the button was disabled while held.
    if ((button->flags & kZadButtonRepeat) != 0) {
        ZadButtonStopTimers(button);
        return;
    }
    const int buttonIndex = AG_INT(1);
    const int x = AG_INT(2);
    const int y = AG_INT(3);
    if (!AG_WidgetEnabled(button) || x < 0 || y < 0 || x > WIDTH(button) || y > HEIGHT(button)) {
        return;
    }
    // The state must still be set: if the pointer left the button during the press,
    // ZadButtonMouseMotion has already cleared it and the release raises nothing.
    if (ZadButtonReadState(button) != 0 && buttonIndex == 1 && (button->flags & kZadButtonSticky) == 0) {
        ZadButtonWriteState(button, 0);
        AG_PostEvent(nullptr, button, "button-pushed", "%i", 0);
    }
}

// Cancels a plain press once the pointer is outside, without an event. Sticky buttons are left
// alone because their state is meant to last beyond the press.
void ZadButtonMouseMotion(AG_Event* event)
{
    ag_zad_button* button = static_cast<ag_zad_button*>(AG_SELF());
    const int x = AG_INT(1);
    const int y = AG_INT(2);
    if (!AG_WidgetEnabled(button) || (button->flags & kZadButtonSticky) != 0) {
        return;
    }
    if (x >= 0 && y >= 0 && x < WIDTH(button) && y < HEIGHT(button)) {
        return;
    }
    if (ZadButtonReadState(button) == 1) {
        ZadButtonWriteState(button, 0);
    }
}

void ZadButtonKeyDown(AG_Event* event)
{
    ag_zad_button* button = static_cast<ag_zad_button*>(AG_SELF());
    if (!AG_WidgetEnabled(button) || !ZadButtonSelectKey(AG_INT(1))) {
        return;
    }
    ZadButtonWriteState(button, 1);
    AG_PostEvent(nullptr, button, "button-pushed", "%i", 1);
    // Remembers that the press began here, so that ZadButtonKeyUp raises the matching 0 only for a
    // press this button reported.
    button->flags |= kZadButtonKeyDown;
    if ((button->flags & kZadButtonRepeat) != 0) {
        AG_DelTimer(button, &button->repeatTo);
        AG_AddTimer(button, &button->delayTo, Uint32(agKbdDelay), ZadButtonDelayExpire, "%i", agKbdRepeat);
    }
}

void ZadButtonKeyUp(AG_Event* event)
{
    ag_zad_button* button = static_cast<ag_zad_button*>(AG_SELF());
    if (!AG_WidgetEnabled(button)) {
        return;
    }
    // Runs before the key test, so the release of any key ends repeating.
    if ((button->flags & kZadButtonRepeat) != 0) {
        ZadButtonStopTimers(button);
    }
    if (!ZadButtonSelectKey(AG_INT(1))) {
        return;
    }
    ZadButtonWriteState(button, 0);
    // A select key pressed while another widget had the focus may be released here; without the
    // flag no event is raised for it.
    if ((button->flags & kZadButtonKeyDown) != 0) {
        button->flags &= ~kZadButtonKeyDown;
        AG_PostEvent(nullptr, button, "button-pushed", "%i", 0);
    }
}

// A bound variable can be changed by other code without a redraw request, so "state" is checked
// every 100 ms while shown. Exclusive buttons skip this, as ZadButtonWriteState already redraws
// after its own changes.
void ZadButtonShown(AG_Event* event)
{
    ag_zad_button* button = static_cast<ag_zad_button*>(AG_SELF());
    if ((button->flags & kZadButtonExcl) == 0) {
        AG_RedrawOnChange(button, 100, "state");
    }
}

void ZadButtonInit(void* p)
{
    ag_zad_button* button = static_cast<ag_zad_button*>(p);
    // Motion and release must arrive without focus or outside the button, otherwise a press could
    // not be cancelled or its timers stopped.
    AGWIDGET(button)->flags |= AG_WIDGET_FOCUSABLE | AG_WIDGET_UNFOCUSED_MOTION | AG_WIDGET_UNFOCUSED_BUTTONUP;
    AGWIDGET(button)->flags |= AG_WIDGET_DRAWS_CHILDREN;
    button->state = 0;
    button->lbl = nullptr;
    // -1 means no surface slot is mapped; 0 is already a valid index.
    button->surface = -1;
    button->justify = 1;
    button->valign = 1;
    button->flags = 0;
    button->lPad = button->rPad = 4;
    button->tPad = button->bPad = 3;
    AG_InitTimer(&button->delayTo, "delay", 0);
    AG_InitTimer(&button->repeatTo, "repeat", 0);
    AG_SetEvent(button, "mouse-button-down", ZadButtonMouseDown, nullptr);
    AG_SetEvent(button, "mouse-button-up", ZadButtonMouseUp, nullptr);
    AG_SetEvent(button, "mouse-motion", ZadButtonMouseMotion, nullptr);
    AG_SetEvent(button, "key-down", ZadButtonKeyDown, nullptr);
    AG_SetEvent(button, "key-up", ZadButtonKeyUp, nullptr);
    // Added rather than set, so "widget-shown" handlers already on the widget stay in place.
    AG_AddEvent(button, "widget-shown", ZadButtonShown, nullptr);
    // The default binding, which lets a button without a caller's variable use the same read and
    // write path.
    AG_BindInt(button, "state", &button->state);
}

void ZadButtonDraw(void* p)
{
    ag_zad_button* button = static_cast<ag_zad_button*>(p);
    const bool pressed = ZadButtonReadState(button) != 0;
    if ((button->flags & kZadButtonNoBackground) == 0) {
        const AG_Rect all{0, 0, WIDTH(button), HEIGHT(button)};
        if (!AG_WidgetEnabled(button)) {
            AG_DrawBox(button, all, pressed ? -1 : 1, AG_WidgetColor(button, "disabled-color", AG_Color{60, 60, 60, 255}));
        } else {
            AG_DrawBox(button, all, pressed ? -1 : 1, AG_WidgetColor(button, "color", AG_Color{80, 80, 90, 255}));
        }
    }
    if (button->lbl != nullptr) {
        AG_WidgetDraw(button->lbl);
    } else if (button->surface != -1 && AGWIDGET(button)->surfaces[button->surface] != nullptr) {
        const AG_Surface* su = AGWIDGET(button)->surfaces[button->surface];
        int x = button->lPad;
        // 1 centres and 2 aligns to the far edge; other values use the near padding. For a width
        // of 100 and a picture 20 wide with the default padding, x is 40, 76 or 4.
        if (button->justify == 1) {
            x = WIDTH(button) / 2 - su->w / 2;
        } else if (button->justify == 2) {
            x = WIDTH(button) - button->rPad - su->w;
        }
        int y = button->tPad;
        if (button->valign == 1) {
            y = HEIGHT(button) / 2 - su->h / 2;
        } else if (button->valign == 2) {
            y = HEIGHT(button) - button->bPad - su->h;
        }
        // Shifting the picture by one pixel makes it sink together with the box.
        if (pressed) {
            ++x;
            ++y;
        }
        AG_WidgetBlitSurface(button, button->surface, x, y);
    }
}

// Asks for the padding plus the content. A picture decides both dimensions; otherwise the label
// gives the width and the button's font the height. A label 60 wide with a line height of 16 gives
// 68 by 22 with the default padding.
void ZadButtonSizeRequest(void* p, AG_SizeReq* r)
{
    ag_zad_button* button = static_cast<ag_zad_button*>(p);
    r->w = button->lPad + button->rPad;
    r->h = button->tPad + button->bPad;
    if (button->surface != -1 && AGWIDGET(button)->surfaces[button->surface] != nullptr) {
        r->w += AGWIDGET(button)->surfaces[button->surface]->w;
        r->h += AGWIDGET(button)->surfaces[button->surface]->h;
        return;
    }
    if (button->lbl != nullptr) {
        AG_SizeReq label{};
        AG_WidgetSizeReq(button->lbl, &label);
        r->w += label.w;
    }
    const AG_Font* font = AG_WidgetFont(button);
    r->h += font != nullptr ? font->lineskip : 0;
}

// Refuses sizes of one pixel or less with -1. The label gets the area inside the padding: 100 by
// 30 leaves it 92 by 24 at (4, 3).
int ZadButtonSizeAllocate(void* p, const AG_SizeAlloc* a)
{
    ag_zad_button* button = static_cast<ag_zad_button*>(p);
    if (a->w <= 1 || a->h <= 1) {
        return -1;
    }
    if (button->lbl != nullptr) {
        AG_SizeAlloc la{button->lPad, button->tPad, a->w - button->lPad - button->rPad,
                        a->h - button->tPad - button->bPad};
        AG_WidgetSizeAlloc(button->lbl, &la);
    }
    return 0;
}

void ZadButtonMakeLabel(ag_zad_button* button, const char* text, const char* fontFile, float fontSize)
{
    button->lbl = AG_ZadLabelNewFont(button, 0, text, fontFile, fontSize);
    // AG_ZadButtonJustify and AG_ZadButtonValign may have been called before a label existed, so a
    // new one takes over the stored alignment.
    button->lbl->justify = button->justify;
    button->lbl->valign = button->valign;
}

} // namespace

AG_WidgetClass agZadButtonClass = {
    AG_ClassRecord("Agar(Widget:ZadButton)", sizeof(ag_zad_button), ZadButtonInit, nullptr), ZadButtonDraw,
    ZadButtonSizeRequest, ZadButtonSizeAllocate};

ag_zad_button* AG_ZadButtonNewS(void* parent, Uint flags, const char* text, const char* fontFile, float fontSize)
{
    ag_zad_button* button =
        static_cast<ag_zad_button*>(AG_ObjectNew(nullptr, "zadbutton", AGCLASS(&agZadButtonClass)));
    // ZadButtonInit has zeroed the flags during AG_ObjectNew, so they can be merged only now. The
    // button is attached last, once its flags and label are set.
    button->flags |= flags;
    if ((flags & kZadButtonHFill) != 0) {
        AGWIDGET(button)->flags |= AG_WIDGET_HFILL;
    }
    if ((flags & kZadButtonVFill) != 0) {
        AGWIDGET(button)->flags |= AG_WIDGET_VFILL;
    }
    if (text != nullptr) {
        ZadButtonMakeLabel(button, text, fontFile, fontSize);
    }
    if (parent != nullptr) {
        AG_ObjectAttach(parent, button);
    }
    return button;
}

// The text passed on is never null, so even an empty result creates a label.
ag_zad_button* AG_ZadButtonNew(void* parent, Uint flags, const char* fontFile, float fontSize, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    const std::string text = ZadButtonVFormat(format, args);
    va_end(args);
    return AG_ZadButtonNewS(parent, flags, text.c_str(), fontFile, fontSize);
}

ag_zad_button* AG_ZadButtonNewFn(void* parent, Uint flags, const char* text, const char* fontFile, float fontSize,
                                 AG_EventFn handler, const char* argFormat, ...)
{
    // Buttons with a handler count as exclusive unless the caller opts out, which spares them the
    // periodic check in ZadButtonShown.
    if ((flags & kZadButtonNoExcl) == 0) {
        flags |= kZadButtonExcl;
    }
    ag_zad_button* button = AG_ZadButtonNewS(parent, flags, text, fontFile, fontSize);
    AG_Event* event = AG_SetEvent(button, "button-pushed", handler, nullptr);
    if (argFormat != nullptr) {
        va_list args;
        va_start(args, argFormat);
        AG_EventPushArgs(event, argFormat, args);
        va_end(args);
    }
    return button;
}

// Generates constructors that replace the default "state" binding with the caller's variable. Only
// the pointer is bound, so the variable must outlive the button.
#define ZAD_BUTTON_TYPED(fnName, type, bind)                                                                         \
    ag_zad_button* fnName(void* parent, Uint flags, const char* text, type* p, const char* fontFile, float fontSize) \
    {                                                                                                                \
        ag_zad_button* button = AG_ZadButtonNewS(parent, flags, text, fontFile, fontSize);                           \
        bind(button, "state", p);                                                                                    \
        return button;                                                                                               \
    }
ZAD_BUTTON_TYPED(AG_ZadButtonNewInt, int, AG_BindInt)
ZAD_BUTTON_TYPED(AG_ZadButtonNewUint8, Uint8, AG_BindUint8)
ZAD_BUTTON_TYPED(AG_ZadButtonNewUint16, Uint16, AG_BindUint16)
ZAD_BUTTON_TYPED(AG_ZadButtonNewUint32, Uint32, AG_BindUint32)
#undef ZAD_BUTTON_TYPED

#define ZAD_BUTTON_FLAG(fnName, type, bind)                                                                          \
    ag_zad_button* fnName(void* parent, Uint flags, const char* text, type* p, type mask, const char* fontFile,      \
                          float fontSize)                                                                            \
    {                                                                                                                \
        ag_zad_button* button = AG_ZadButtonNewS(parent, flags, text, fontFile, fontSize);                           \
        bind(button, "state", p, mask);                                                                              \
        return button;                                                                                               \
    }
ZAD_BUTTON_FLAG(AG_ZadButtonNewFlag, Uint, AG_BindFlag)
ZAD_BUTTON_FLAG(AG_ZadButtonNewFlag8, Uint8, AG_BindFlag8)
ZAD_BUTTON_FLAG(AG_ZadButtonNewFlag16, Uint16, AG_BindFlag16)
ZAD_BUTTON_FLAG(AG_ZadButtonNewFlag32, Uint32, AG_BindFlag32)
#undef ZAD_BUTTON_FLAG

void AG_ZadButtonTextS(ag_zad_button* button, const char* text, const char* fontFile, float fontSize)
{
    // AG_ZadButtonSurfaceNone removes the label too, so in this case a new one is made below with
    // the given font.
    if (button->surface != -1) {
        AG_ZadButtonSurfaceNone(button);
    }
    if (button->lbl != nullptr) {
        AG_ZadLabelSetText(button->lbl, text);
    } else {
        ZadButtonMakeLabel(button, text, fontFile, fontSize);
    }
    AG_Redraw(button);
}

void AG_ZadButtonText(ag_zad_button* button, const char* format, ...)
{
    if (button->lbl == nullptr) {
        va_list args;
        va_start(args, format);
        const std::string text = ZadButtonVFormat(format, args);
        va_end(args);
        AG_ZadButtonTextS(button, text.c_str());
        return;
    }
    va_list args;
    va_start(args, format);
    // An existing label is formatted in place and keeps its font.
    AG_ZadLabelVPrintf(button->lbl, format, args);
    va_end(args);
    AG_Redraw(button);
}

// The value is stored even without a label, since it also places a surface and is handed to a
// label made later.
void AG_ZadButtonJustify(ag_zad_button* button, int justify)
{
    button->justify = justify;
    if (button->lbl != nullptr) {
        AG_ZadLabelJustify(button->lbl, justify);
    }
    AG_Redraw(button);
}

void AG_ZadButtonValign(ag_zad_button* button, int valign)
{
    button->valign = valign;
    if (button->lbl != nullptr) {
        AG_ZadLabelValign(button->lbl, valign);
    }
    AG_Redraw(button);
}

// Clears the face, label included. The pointer is reset after destruction because drawing and
// sizing test it.
void AG_ZadButtonSurfaceNone(ag_zad_button* button)
{
    if (button->lbl != nullptr) {
        AG_ObjectDetach(button->lbl);
        AG_ObjectDestroy(button->lbl);
        button->lbl = nullptr;
    }
    if (button->surface == -1) {
        button->surface = AG_WidgetMapSurface(button, nullptr);
    } else {
        // The slot keeps its index and only loses its picture, so surface does not return to -1.
        AG_WidgetReplaceSurface(button, button->surface, nullptr);
    }
    AG_Redraw(button);
}

void AG_ZadButtonSetRepeatMode(ag_zad_button* button, bool repeat)
{
    if (repeat) {
        button->flags |= kZadButtonRepeat;
    } else {
        // Pending timers must be removed here, because once the flag is cleared the release
        // handlers no longer stop them.
        ZadButtonStopTimers(button);
        button->flags &= ~kZadButtonRepeat;
    }
}

// Colours the current label opaque yellow; without a label it does nothing.
void AG_ZadButtonHighlightLabel(ag_zad_button* button)
{
    if (button->lbl != nullptr) {
        button->lbl->colour[0] = 255;
        button->lbl->colour[1] = 255;
        button->lbl->colour[2] = 0;
        button->lbl->colour[3] = 255;
    }
}

int AG_ZadButtonGetState(ag_zad_button* button)
{
    return ZadButtonReadState(button);
}
