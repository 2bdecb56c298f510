// The row container of the menu screens: a box ("Agar(Widget:Box:ZadHotBox)") with a faint
// green tint that draws a pulsing glow while it is hot (flag 0x08). Flag 0x20 halves the tint's
// alpha, 0x40 frames the box, 0x80 darkens the tint. A hidden row is never left hot.
#pragma once

#include "ui/toolkit/agGui.h"

constexpr Uint kHotBoxHot = 0x08;
constexpr Uint kHotBoxDim = 0x20;
constexpr Uint kHotBoxFramed = 0x40;
constexpr Uint kHotBoxAltTint = 0x80;

extern AG_WidgetClass agZadHotBoxClass;

// A hot box of the box type (0 horizontal, 1 vertical) with the flags ORed into the box flags
// (0x2 / 0x4 also set the widget's fill flags), attached to parent.
AG_Box* AG_ZadHotBoxNew(void* parent, int type, Uint flags);
void AG_ZadHotBoxSetHot(AG_Box* box, bool hot);
// The tint a hot box of these flags draws.
AG_Color HotBox_Tint(Uint flags);
// The pulse value t (0 -> 1 -> 0) after advancing the shared phase once.
float HotBox_AdvancePulse();
// The shared pulse phase (0 to 2).
float& HotBox_Phase();
