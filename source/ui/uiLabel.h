// The engine's text label ("Agar(Widget:ZadLabel)"): one text (several lines at '\n') drawn with
// an engine TrueType font in a colour of its own, optionally with a drop shadow. Owners set the
// public fields (colour, justification, shadow, paddings) directly after making it. Text is
// given as UTF-8 and kept in the engine's single-byte code page (Windows-1252; other characters
// become '?').
#pragma once

#include "framework/kstring.h"
#include "ui/toolkit/agGui.h"

#include <cstdarg>

class zadFont;

// A font request: a TrueType file (null: "fonts/Vera.ttf") and a pixel size.
struct zadUILabelFont {
    const char* file;
    float size;
};

struct ag_zad_label {
    AG_Widget _inherit;
    int lPad, rPad;
    int tPad, bPad;
    int justify; // 0 left, 1 centred, 2 right
    int valign;  // stored only
    zadStr text;
    Uint32 flags; // 0x1 fill width, 0x2 fill height
    Uint8 colour[4];
    zadFont* font;
    bool shadow;
};

extern AG_WidgetClass agZadLabelClass;

ag_zad_label* AG_ZadLabelNew(void* parent, Uint flags, const char* text, const zadUILabelFont* font);
ag_zad_label* AG_ZadLabelNewFont(void* parent, Uint flags, const char* text, const char* file, float size);
void AG_ZadLabelSetText(ag_zad_label* label, const char* text);
void AG_ZadLabelPrintf(ag_zad_label* label, const char* format, ...) ZAD_PRINTF_FMT(2, 3);
void AG_ZadLabelVPrintf(ag_zad_label* label, const char* format, va_list args);
void AG_ZadLabelJustify(ag_zad_label* label, int justify);
void AG_ZadLabelValign(ag_zad_label* label, int valign);
int AG_ZadLabelTextWidth(ag_zad_label* label);
int AG_ZadLabelTextHeight(ag_zad_label* label);
