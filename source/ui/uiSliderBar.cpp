/*
 * Draws and edits one numeric value that may be an int or a float. The value and its limits are
 * reached through named toolkit variables, so isFloat must match the bound type before they are
 * read. Mouse positions go through SliderSetFromPosition and key presses through the increase and
 * decrease steps; both paths end in SliderStore, which writes the value, posts the change and asks
 * for a redraw. Layout records the width in extent, which the mouse mapping depends on. One timer,
 * moveTo, repeats a held key and has to be stopped when the key, the focus or the widget goes
 * away.
 */
#include "ui/uiSliderBar.h"

#include "core/actions.h"
#include "renderer/renderFont.h"
#include "ui/ui.h"
#include "ui/uiDriver.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>

namespace {

// Doubles hold every 32-bit int exactly, so both value types can share this form for comparing,
// drawing and printing.
struct SliderValues {
    double value, min, max, inc;
};

SliderValues SliderRead(ag_zad_sliderbar* bar)
{
    if (bar->isFloat) {
        return SliderValues{AG_GetFloat(bar, "value"), AG_GetFloat(bar, "min"), AG_GetFloat(bar, "max"),
                            AG_GetFloat(bar, "inc")};
    }
    return SliderValues{double(AG_GetInt(bar, "value")), double(AG_GetInt(bar, "min")), double(AG_GetInt(bar, "max")),
                        double(AG_GetInt(bar, "inc"))};
}

// Writes through the binding, so a variable supplied by the caller changes at once. Float mode
// takes fv and ignores iv; int mode does the opposite.
void SliderStore(ag_zad_sliderbar* bar, float fv, int iv)
{
    if (bar->isFloat) {
        AG_SetFloat(bar, "value", fv);
    } else {
        AG_SetInt(bar, "value", iv);
    }
    AG_PostEvent(nullptr, bar, "slider-changed", nullptr);
    AG_Redraw(bar);
}

// Maps a horizontal offset within the widget to a value. Positions at or beyond an end give
// exactly min or max, which also keeps a zero extent from reaching the division.
void SliderSetFromPosition(ag_zad_sliderbar* bar, int x)
{
    if (bar->isFloat) {
        const float min = AG_GetFloat(bar, "min");
        const float max = AG_GetFloat(bar, "max");
        // With min 0, max 1 and an extent of 300, x = 75 gives 0.25.
        float v = x <= 0 ? min : x >= bar->extent ? max : min + (max - min) * float(x) / float(bar->extent);
        SliderStore(bar, v, 0);
    } else {
        const int min = AG_GetInt(bar, "min");
        const int max = AG_GetInt(bar, "max");
        // The span in 64 bits: max - min of two ints overflows an int.
        int v = x <= 0 ? min : x >= bar->extent ? max : int(min + (int64(max) - int64(min)) * x / bar->extent);
        SliderStore(bar, 0.0f, v);
    }
}

// One step of an integer slider, worked out in 64 bits (value ± inc overflows an int near its
// limits): an increase is held at max, a decrease at min, and the result stays an int.
int SliderStepInt(ag_zad_sliderbar* bar, bool increase)
{
    const int64 value = AG_GetInt(bar, "value");
    const int64 inc = AG_GetInt(bar, "inc");
    // With max 100, value 98 and inc 5, an increase gives 100 rather than 103. Just one limit is
    // applied in each direction; the clamp below then keeps the result within int, whatever the
    // sign of inc.
    const int64 held = increase ? std::min(int64(AG_GetInt(bar, "max")), value + inc)
                                : std::max(int64(AG_GetInt(bar, "min")), value - inc);
    return int(std::clamp(held, int64(INT_MIN), int64(INT_MAX)));
}

// An empty or reversed range leaves nothing to choose, so SliderMouseDown refuses to start a drag
// on it.
bool SliderUsable(ag_zad_sliderbar* bar)
{
    const SliderValues v = SliderRead(bar);
    return v.min < v.max;
}

// Bindings are kept in engine key codes, so the toolkit's code is translated before the lookup.
bool SliderKeyBound(int agarKey, const char* action)
{
    return Key_IsBoundTo(UI_AgarKeyToEngineKey(agarKey), action);
}

// The argument is the direction given to AG_AddTimer, -1 or 1. The returned interval rearms the
// timer, so the first wait is agKbdDelay and the later ones are agKbdRepeat.
Uint32 SliderMoveExpire(AG_Timer* timer, AG_Event* event)
{
    ag_zad_sliderbar* bar = reinterpret_cast<ag_zad_sliderbar*>(timer->obj);
    if (event->argv[1].data.i < 0) {
        AG_ZadSliderBarDecrease(bar);
    } else {
        AG_ZadSliderBarIncrease(bar);
    }
    return Uint32(agKbdRepeat);
}

void SliderMouseDown(AG_Event* event)
{
    ag_zad_sliderbar* bar = static_cast<ag_zad_sliderbar*>(AG_SELF());
    // Button 1 is the left button; a press of another button changes neither the value nor the
    // focus.
    if (AG_INT(1) != 1 || !SliderUsable(bar)) {
        return;
    }
    AG_Widget* w = AGWIDGET(bar);
    // Focus is requested when either the widget or its window lacks it, because the key handlers
    // depend on it.
    if (!AG_WidgetIsFocused(w) || AG_WindowFindFocused() != w->window) {
        AG_WidgetFocus(w);
    }
    bar->dragging = true;
    // The press itself already moves the value, so "slider-changed" is posted before
    // "slider-drag-begin".
    SliderSetFromPosition(bar, AG_INT(2));
    AG_PostEvent(nullptr, bar, "slider-drag-begin", nullptr);
    AG_Redraw(bar);
}

void SliderMouseUp(AG_Event* event)
{
    ag_zad_sliderbar* bar = static_cast<ag_zad_sliderbar*>(AG_SELF());
    // A release can arrive without a drag, since the widget also receives releases while
    // unfocused; the flag keeps "slider-drag-end" paired with a begin.
    if (bar->dragging) {
        bar->dragging = false;
        AG_PostEvent(nullptr, bar, "slider-drag-end", nullptr);
        AG_Redraw(bar);
    }
}

void SliderMouseMotion(AG_Event* event)
{
    ag_zad_sliderbar* bar = static_cast<ag_zad_sliderbar*>(AG_SELF());
    if (bar->dragging) {
        SliderSetFromPosition(bar, AG_INT(1));
    }
}

void SliderKeyDown(AG_Event* event)
{
    ag_zad_sliderbar* bar = static_cast<ag_zad_sliderbar*>(AG_SELF());
    const int key = AG_INT(1);
    // The first step happens here and the timer supplies the rest. Both directions share moveTo,
    // so one repeat runs at a time.
    if (SliderKeyBound(key, "menu_left")) {
        AG_ZadSliderBarDecrease(bar);
        AG_AddTimer(bar, &bar->moveTo, Uint32(agKbdDelay), SliderMoveExpire, "%i", -1);
    } else if (SliderKeyBound(key, "menu_right")) {
        AG_ZadSliderBarIncrease(bar);
        AG_AddTimer(bar, &bar->moveTo, Uint32(agKbdDelay), SliderMoveExpire, "%i", 1);
    }
}

void SliderKeyUp(AG_Event* event)
{
    ag_zad_sliderbar* bar = static_cast<ag_zad_sliderbar*>(AG_SELF());
    const int key = AG_INT(1);
    // Releasing either key stops the shared timer, whichever direction it was repeating.
    if (SliderKeyBound(key, "menu_left") || SliderKeyBound(key, "menu_right")) {
        AG_DelTimer(bar, &bar->moveTo);
    }
}

// Serves both hiding and loss of focus. The key release may then go elsewhere, and without this
// the timer would keep changing the value.
void SliderStopMoving(AG_Event* event)
{
    ag_zad_sliderbar* bar = static_cast<ag_zad_sliderbar*>(AG_SELF());
    AG_DelTimer(bar, &bar->moveTo);
}

void SliderShown(AG_Event* event)
{
    ag_zad_sliderbar* bar = static_cast<ag_zad_sliderbar*>(AG_SELF());
    // The bound variable can change without passing through SliderStore, so it is polled every 100
    // ms to keep the picture current; kZadSliderExcl turns that polling off.
    if ((bar->flags & kZadSliderExcl) == 0) {
        AG_RedrawOnChange(bar, 100, "value");
    }
}

void SliderFontChanged(AG_Event* event)
{
    ag_zad_sliderbar* bar = static_cast<ag_zad_sliderbar*>(AG_SELF());
    const AG_Font* font = AG_WidgetFont(bar);
    // The height follows the font with 10 pixels to spare, replacing a size set earlier through
    // AG_ZadSliderBarSetControlSize.
    bar->controlSize = (font != nullptr ? font->height : 0) + 10;
}

void SliderInit(void* p)
{
    ag_zad_sliderbar* bar = static_cast<ag_zad_sliderbar*>(p);
    // The unfocused flags let motion and the button release reach the bar outside normal focus, so
    // a drag can be followed and ended.
    AGWIDGET(bar)->flags |= AG_WIDGET_FOCUSABLE | AG_WIDGET_UNFOCUSED_MOTION | AG_WIDGET_UNFOCUSED_BUTTONUP;
    bar->flags = 0;
    bar->isFloat = false;
    bar->value = 0;
    bar->min = 0;
    bar->max = 100;
    bar->inc = 1;
    const AG_Font* font = AG_WidgetFont(bar);
    bar->controlSize = (font != nullptr ? font->height : 12) + 10;
    bar->length = 300;
    bar->pad = 2;
    bar->dragging = false;
    bar->extent = 0;
    bar->barColour[0] = bar->barColour[1] = bar->barColour[2] = 0;
    bar->barColour[3] = 255;
    bar->font = nullptr;
    bar->orientation = 0;
    AG_InitTimer(&bar->moveTo, "move", 0);
    // The bar starts out bound to its own fields, giving a working 0 to 100 integer slider; the
    // typed constructors replace these bindings with the caller's variables.
    AG_BindInt(bar, "value", &bar->value);
    AG_BindInt(bar, "min", &bar->min);
    AG_BindInt(bar, "max", &bar->max);
    AG_BindInt(bar, "inc", &bar->inc);
    // AG_AddEvent keeps handlers already registered for these events, whereas AG_SetEvent below
    // replaces them.
    AG_AddEvent(bar, "font-changed", SliderFontChanged, nullptr);
    AG_AddEvent(bar, "widget-shown", SliderShown, nullptr);
    AG_AddEvent(bar, "widget-hidden", SliderStopMoving, nullptr);
    AG_SetEvent(bar, "widget-lostfocus", SliderStopMoving, nullptr);
    AG_SetEvent(bar, "mouse-button-down", SliderMouseDown, nullptr);
    AG_SetEvent(bar, "mouse-button-up", SliderMouseUp, nullptr);
    AG_SetEvent(bar, "mouse-motion", SliderMouseMotion, nullptr);
    AG_SetEvent(bar, "key-down", SliderKeyDown, nullptr);
    AG_SetEvent(bar, "key-up", SliderKeyUp, nullptr);
}

void SliderDraw(void* p)
{
    ag_zad_sliderbar* bar = static_cast<ag_zad_sliderbar*>(p);
    SliderValues v = SliderRead(bar);
    // The caller's variable may lie outside the range, and the fill must not leave the bar. The
    // limits are ordered first because std::clamp requires low <= high.
    v.value = std::clamp(v.value, std::min(v.min, v.max), std::max(v.min, v.max));
    const AG_Widget* w = AGWIDGET(bar);
    AG_DrawBox(bar, AG_Rect{0, 0, w->w, w->h}, -1, AG_WidgetColor(bar, "color", AG_Color{40, 40, 48, 255}));
    if (v.max - v.min > 0) {
        int fill = 0;
        if (bar->isFloat) {
            fill = int(float(w->w - 2 * bar->pad) * float(v.value - v.min) / float(v.max - v.min));
        } else {
            // The product is taken in 64 bits because width times range can exceed an int. At
            // width 300, pad 2 and value 25 of 0 to 100, the fill is 296 * 25 / 100 = 74 pixels.
            fill = int((long long)(w->w - 2 * bar->pad) * (long long)(v.value - v.min) / (long long)(v.max - v.min));
        }
        const AG_Rect r{bar->pad, bar->pad, fill, w->h - 2 * bar->pad};
        const AG_Color c{bar->barColour[0], bar->barColour[1], bar->barColour[2], bar->barColour[3]};
        if (c.a == 255) {
            AG_DrawRectFilled(bar, r, c);
        } else {
            AG_DrawRectBlended(bar, r, c);
        }
    }
    zadFont* font = bar->font;
    if (font == nullptr) {
        return;
    }
    char text[32];
    AG_ZadSliderBarText(bar, text, sizeof(text));
    // rView gives the widget's absolute rectangle, so the text is placed from its centre and not
    // from the local origin used by the boxes above.
    const float x = float(w->rView.x1 + (w->rView.x2 - w->rView.x1) / 2);
    const float y =
        float(w->rView.y1 + (w->rView.y2 - w->rView.y1) / 2) - font->StringHeight(text, 1.0f) / 2.0f;
    // The label is captured as its own string because text is a stack buffer that ends with this
    // call.
    UI_RenderSide([font, x, y, label = zadStr(text)] {
        static const uint8 kWhite[4] = {255, 255, 255, 255};
        static const uint8 kBlack[4] = {0, 0, 0, 255};
        font->DrawStringShadowed(label.c_str(), x, y, 1.0f, true, 2.0f, 2.0f, kWhite, kWhite, kBlack, kBlack);
    });
}

void SliderSizeRequest(void* p, AG_SizeReq* r)
{
    ag_zad_sliderbar* bar = static_cast<ag_zad_sliderbar*>(p);
    r->w = bar->length;
    r->h = bar->controlSize;
}

int SliderSizeAllocate(void* p, const AG_SizeAlloc* a)
{
    ag_zad_sliderbar* bar = static_cast<ag_zad_sliderbar*>(p);
    // A rejected allocation leaves extent at its former value.
    if (a->w < bar->controlSize || a->h < bar->controlSize) {
        return -1;
    }
    bar->extent = a->w;
    return 0;
}

} // namespace

AG_WidgetClass agZadSliderBarClass = {
    AG_ClassRecord("Agar(Widget:ZadSliderBar)", sizeof(ag_zad_sliderbar), SliderInit, nullptr), SliderDraw,
    SliderSizeRequest, SliderSizeAllocate};

// Creates the bar in integer mode and attaches it last, once its flags, font and colour are set.
// With a null parent it is returned unattached, for the caller to place.
ag_zad_sliderbar* AG_ZadSliderBarNew(void* parent, Uint flags, const zadUILabelFont* font)
{
    ag_zad_sliderbar* bar =
        static_cast<ag_zad_sliderbar*>(AG_ObjectNew(nullptr, "zadsliderbar", AGCLASS(&agZadSliderBarClass)));
    bar->flags |= flags;
    bar->orientation = 0;
    // File and size fall back separately: a font description without a file still supplies its
    // size.
    bar->font = zadFont::GetTrueTypeFont(font != nullptr && font->file != nullptr ? font->file : "fonts/Vera.ttf",
                                         font != nullptr ? font->size : 12.0f, false, 2);
    const Uint8 colour[4] = {50, 50, 120, 255};
    AG_ZadSliderBarSetColor(bar, colour);
    if ((flags & kZadSliderHFill) != 0) {
        AGWIDGET(bar)->flags |= AG_WIDGET_HFILL;
    }
    if ((flags & kZadSliderVFill) != 0) {
        AGWIDGET(bar)->flags |= AG_WIDGET_VFILL;
    }
    if (parent != nullptr) {
        AG_ObjectAttach(parent, bar);
    }
    return bar;
}

// A null pointer keeps the binding to the bar's own field, so its default of 0, 0, 100 or 1 stays
// in force.
ag_zad_sliderbar* AG_ZadSliderBarNewInt(void* parent, Uint flags, int* value, int* min, int* max, int* inc,
                                        const zadUILabelFont* font)
{
    ag_zad_sliderbar* bar = AG_ZadSliderBarNew(parent, flags, font);
    if (value != nullptr) {
        AG_BindInt(bar, "value", value);
    }
    if (min != nullptr) {
        AG_BindInt(bar, "min", min);
    }
    if (max != nullptr) {
        AG_BindInt(bar, "max", max);
    }
    if (inc != nullptr) {
        AG_BindInt(bar, "inc", inc);
    }
    return bar;
}

ag_zad_sliderbar* AG_ZadSliderBarNewFloat(void* parent, Uint flags, float* value, float* min, float* max,
                                          float* inc, const zadUILabelFont* font)
{
    ag_zad_sliderbar* bar = AG_ZadSliderBarNew(parent, flags, font);
    // From here on reads and writes use the float accessors, matching the float bindings made
    // below.
    bar->isFloat = true;
    if (value != nullptr) {
        AG_BindFloat(bar, "value", value);
    }
    if (min != nullptr) {
        AG_BindFloat(bar, "min", min);
    }
    if (max != nullptr) {
        AG_BindFloat(bar, "max", max);
    }
    if (inc != nullptr) {
        AG_BindFloat(bar, "inc", inc);
    }
    return bar;
}

// Writes through the binding: if the caller supplied an inc variable, that variable changes too.
void AG_ZadSliderBarSetIncInt(ag_zad_sliderbar* bar, int inc)
{
    AG_SetInt(bar, "inc", inc);
}

void AG_ZadSliderBarSetIncFloat(ag_zad_sliderbar* bar, float inc)
{
    AG_SetFloat(bar, "inc", inc);
}

void AG_ZadSliderBarSetColor(ag_zad_sliderbar* bar, const Uint8 colour[4])
{
    // The fourth byte is alpha; SliderDraw fills directly at 255 and blends at lower values.
    std::memcpy(bar->barColour, colour, 4);
}

void AG_ZadSliderBarSetControlSize(ag_zad_sliderbar* bar, int size)
{
    bar->controlSize = size;
    AG_Redraw(bar);
}

// Float mode holds the sum at max here; integer mode leaves the limit to SliderStepInt.
void AG_ZadSliderBarIncrease(ag_zad_sliderbar* bar)
{
    if (bar->isFloat) {
        SliderStore(bar, std::min(AG_GetFloat(bar, "max"), AG_GetFloat(bar, "value") + AG_GetFloat(bar, "inc")), 0);
    } else {
        SliderStore(bar, 0.0f, SliderStepInt(bar, true));
    }
}

void AG_ZadSliderBarDecrease(ag_zad_sliderbar* bar)
{
    if (bar->isFloat) {
        SliderStore(bar, std::max(AG_GetFloat(bar, "min"), AG_GetFloat(bar, "value") - AG_GetFloat(bar, "inc")), 0);
    } else {
        SliderStore(bar, 0.0f, SliderStepInt(bar, false));
    }
}

void AG_ZadSliderBarText(ag_zad_sliderbar* bar, char* out, size_t size)
{
    const SliderValues v = SliderRead(bar);
    if ((bar->flags & kZadSliderPercent) != 0) {
        // With min = max there is no range to take a share of: the value itself is shown.
        if (v.max - v.min <= 0) {
            if (bar->isFloat) {
                std::snprintf(out, size, "%.02f", v.value);
            } else {
                std::snprintf(out, size, "%d", int(v.value));
            }
            return;
        }
        // The early return above guarantees min < max, as std::clamp needs. Out-of-range values
        // therefore show as 0% or 100%.
        const double clamped = std::clamp(v.value, v.min, v.max);
        int percent = 0;
        if (bar->isFloat) {
            percent = int(float(clamped - v.min) * 100.0f / float(v.max - v.min));
        } else {
            // The share is truncated, not rounded: 2 in a range of 0 to 3 shows 66%, and 30 in 20
            // to 60 shows 25%.
            percent = int((long long)(clamped - v.min) * 100 / (long long)(v.max - v.min));
        }
        std::snprintf(out, size, "%d%%", percent);
    } else if (bar->isFloat) {
        std::snprintf(out, size, "%.02f", v.value);
    } else {
        std::snprintf(out, size, "%d", int(v.value));
    }
}
