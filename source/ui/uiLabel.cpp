/*
 * Gives the toolkit a label widget through the callbacks in agZadLabelClass, with functions to
 * create labels and change them. Text enters through AG_ZadLabelSetText, which converts and stores
 * it; the size request measures that string with the label's font, and drawing places it using the
 * same font and the widget's view rectangle. Drawing hands UI_RenderSide a closure that holds
 * copied values. Without a font the text measures zero and nothing is drawn.
 */
#include "ui/uiLabel.h"

#include "renderer/renderFont.h"
#include "ui/ui.h"
#include "ui/uiDriver.h"

#include <new>

namespace {

void ZadLabelInit(void* p)
{
    ag_zad_label* label = static_cast<ag_zad_label*>(p);
    // The object is set up by this callback and not by a C++ constructor, so the string must be
    // constructed in place before anything assigns to it.
    new (&label->text) zadStr();
    label->lPad = label->rPad = label->tPad = label->bPad = 0;
    label->justify = 0;
    label->valign = 1;
    label->flags = 0;
    label->colour[0] = label->colour[1] = label->colour[2] = label->colour[3] = 255;
    label->font = nullptr;
    label->shadow = false;
}

void ZadLabelDestroy(void* p)
{
    // Ends the string built by placement new in ZadLabelInit; the font pointer isn't released
    // here.
    static_cast<ag_zad_label*>(p)->text.~zadStr();
}

void ZadLabelDraw(void* p)
{
    ag_zad_label* label = static_cast<ag_zad_label*>(p);
    zadFont* font = label->font;
    if (font == nullptr) {
        return;
    }
    const AG_Widget* w = AGWIDGET(label);
    float x = float(w->rView.x1);
    // Bottom padding lifts the text: a top edge of 100 with bPad 4 gives 97.02.
    const float y = float(w->rView.y1) + 1.02f - float(label->bPad);
    bool centred = false;
    if (label->justify == 1) {
        x += float((w->rView.x2 - w->rView.x1) / 2);
        centred = true;
    } else if (label->justify == 2) {
        // Here x is the left edge of the text: a right edge of 200 and a width of 60 start it at
        // 140.
        x = float(w->rView.x2) - font->StringWidth(label->text.c_str(), 1.0f, 0);
    }
    const bool shadow = label->shadow;
    const Uint8 r = label->colour[0];
    const Uint8 g = label->colour[1];
    const Uint8 b = label->colour[2];
    const Uint8 a = label->colour[3];
    // Captured by value, the text as its own copy, so the closure doesn't read the label when it
    // runs.
    UI_RenderSide([font, x, y, centred, shadow, r, g, b, a, text = zadStr(label->text)]() {
        const uint8 colour[4] = {r, g, b, a};
        if (shadow) {
            font->DrawStringShadowed(text.c_str(), x, y, 1.0f, centred, 2.0f, 2.0f, colour, colour);
        } else {
            font->DrawString(text.c_str(), x, y, 1.0f, centred, colour, colour);
        }
    });
}

void ZadLabelSizeRequest(void* p, AG_SizeReq* r)
{
    ag_zad_label* label = static_cast<ag_zad_label*>(p);
    r->w = AG_ZadLabelTextWidth(label) + label->lPad + label->rPad;
    r->h = AG_ZadLabelTextHeight(label) + label->tPad + label->bPad;
}

int ZadLabelSizeAllocate(void*, const AG_SizeAlloc* a)
{
    return a->w >= 1 && a->h >= 1 ? 0 : -1;
}

} // namespace

AG_WidgetClass agZadLabelClass = {
    AG_ClassRecord("Agar(Widget:ZadLabel)", sizeof(ag_zad_label), ZadLabelInit, ZadLabelDestroy), ZadLabelDraw,
    ZadLabelSizeRequest, ZadLabelSizeAllocate};

ag_zad_label* AG_ZadLabelNew(void* parent, Uint flags, const char* text, const zadUILabelFont* font)
{
    return AG_ZadLabelNewFont(parent, flags, text, font != nullptr ? font->file : nullptr,
                              font != nullptr ? font->size : 0.0f);
}

ag_zad_label* AG_ZadLabelNewFont(void* parent, Uint flags, const char* text, const char* file, float size)
{
    ag_zad_label* label = static_cast<ag_zad_label*>(AG_ObjectNew(nullptr, "zadlabel", AGCLASS(&agZadLabelClass)));
    label->flags |= flags;
    label->shadow = false;
    AG_ZadLabelSetText(label, text);
    label->font = zadFont::GetTrueTypeFont(file != nullptr ? file : "fonts/Vera.ttf", size, false, 2);
    if ((flags & 0x1) != 0) {
        AGWIDGET(label)->flags |= AG_WIDGET_HFILL;
    }
    if ((flags & 0x2) != 0) {
        AGWIDGET(label)->flags |= AG_WIDGET_VFILL;
    }
    if (parent != nullptr) {
        // Attached last, once text, font and fill flags are set; with a null parent the caller has
        // to attach the label.
        AG_ObjectAttach(parent, label);
    }
    return label;
}

void AG_ZadLabelSetText(ag_zad_label* label, const char* text)
{
    label->text = zadStr::FromUTF8(text != nullptr ? text : "");
}

void AG_ZadLabelVPrintf(ag_zad_label* label, const char* format, va_list args)
{
    AG_ZadLabelSetText(label, zadStr::VFormat(format, args));
}

void AG_ZadLabelPrintf(ag_zad_label* label, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    AG_ZadLabelVPrintf(label, format, args);
    va_end(args);
}

void AG_ZadLabelJustify(ag_zad_label* label, int justify)
{
    label->justify = justify;
    AG_Redraw(label);
}

void AG_ZadLabelValign(ag_zad_label* label, int valign)
{
    label->valign = valign;
    AG_Redraw(label);
}

int AG_ZadLabelTextWidth(ag_zad_label* label)
{
    // Truncates, so a text 57.8 pixels wide reports 57; the scale of 1 matches the one used for
    // drawing.
    return label->font != nullptr ? int(label->font->StringWidth(label->text.c_str(), 1.0f, 0)) : 0;
}

int AG_ZadLabelTextHeight(ag_zad_label* label)
{
    return label->font != nullptr ? int(label->font->StringHeight(label->text.c_str(), 1.0f)) : 0;
}
