// A box that lays its children out in a row or a column and scrolls them vertically when they
// need more room than it has ("Agar(Widget:ZadScrollBox)"): children are clipped to the box, a
// grey track, thumb and up/down arrows sit on its right edge (14 pixels kept free for them), the
// wheel and a thumb drag scroll it, and the menu navigator raises "zad-scrollbox-update" (the
// control moved to, the direction) on every scroll box above the row it moves to.
#pragma once

#include "ui/toolkit/agGui.h"

constexpr Uint kZadScrollBoxHomogenous = 0x1;
constexpr Uint kZadScrollBoxHFill = 0x2;
constexpr Uint kZadScrollBoxVFill = 0x4;

struct AG_ZadScrollBox {
    AG_Widget _inherit;
    int type; // 0 row, 1 column
    Uint32 flags;
    int padding;
    int spacing;
    float scroll;
    int contentSize;
    bool thumbHover;
    bool dragging;
    int lastX;
    float lastY;
    int x, y, w, h;
    int hAlign, vAlign;
};

extern AG_WidgetClass agZadScrollBoxClass;

AG_ZadScrollBox* AG_ZadScrollBoxNew(void* parent, int unused, Uint flags);
void AG_ZadScrollBoxSetScroll(AG_ZadScrollBox* box, float offset);
// The steps the wheel and the navigator scroll by (0 when there is nothing more that way).
int AG_ZadScrollBoxStepDown(AG_ZadScrollBox* box);
int AG_ZadScrollBoxStepUp(AG_ZadScrollBox* box);
// The scroll range (content size less the box's height) and the thumb in window coordinates.
int AG_ZadScrollBoxRange(const AG_ZadScrollBox* box);
AG_Rect AG_ZadScrollBoxThumb(AG_ZadScrollBox* box, float* ratio);
