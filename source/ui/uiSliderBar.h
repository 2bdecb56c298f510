// The horizontal value slider of the option menus ("Agar(Widget:ZadSliderBar)"): edits the
// bound "value" between "min" and "max" in steps of "inc", shown as a filled bar and centred text
// (number, two-decimal number or percentage). Dragged with the mouse; the keys bound to
// "menu_left" / "menu_right" step it at once, after agKbdDelay and then every agKbdRepeat.
// Raises "slider-changed" after every step (also at a limit), "slider-drag-begin" and
// "slider-drag-end".
#pragma once

#include "ui/toolkit/agGui.h"
#include "ui/uiLabel.h"

class zadFont;

constexpr Uint kZadSliderHFill = 0x1;
constexpr Uint kZadSliderVFill = 0x2;
constexpr Uint kZadSliderPercent = 0x4;
constexpr Uint kZadSliderExcl = 0x8;

struct ag_zad_sliderbar {
    AG_Widget _inherit;
    Uint32 flags;
    bool isFloat;
    int value, min, max, inc;
    int controlSize;
    int length;
    int pad;
    bool dragging;
    int extent;
    Uint8 barColour[4];
    zadFont* font;
    int orientation;
    AG_Timer moveTo;
};

extern AG_WidgetClass agZadSliderBarClass;

ag_zad_sliderbar* AG_ZadSliderBarNew(void* parent, Uint flags, const zadUILabelFont* font);
ag_zad_sliderbar* AG_ZadSliderBarNewInt(void* parent, Uint flags, int* value, int* min, int* max, int* inc,
                                        const zadUILabelFont* font);
ag_zad_sliderbar* AG_ZadSliderBarNewFloat(void* parent, Uint flags, float* value, float* min, float* max,
                                          float* inc, const zadUILabelFont* font);
void AG_ZadSliderBarSetIncInt(ag_zad_sliderbar* bar, int inc);
void AG_ZadSliderBarSetIncFloat(ag_zad_sliderbar* bar, float inc);
void AG_ZadSliderBarSetColor(ag_zad_sliderbar* bar, const Uint8 colour[4]);
void AG_ZadSliderBarSetControlSize(ag_zad_sliderbar* bar, int size);
// The text the bar shows for its current value ("25%", "0.50", "7").
void AG_ZadSliderBarText(ag_zad_sliderbar* bar, char* out, size_t size);
// Steps (the keys' actions).
void AG_ZadSliderBarIncrease(ag_zad_sliderbar* bar);
void AG_ZadSliderBarDecrease(ag_zad_sliderbar* bar);
