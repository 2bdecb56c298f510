// A titled section that folds its content away ("Agar(Widget:ZadCollapseBox)"): a 25-pixel dark
// title bar with a centred engine label and an arrow, and a vertical box below it for the
// section's widgets. A left click on the title bar hides (and disables) or shows the content.
#pragma once

#include "ui/toolkit/agGui.h"
#include "ui/uiLabel.h"

constexpr Uint kZadCollapseBoxExpanded = 0x1;

struct ag_zad_collapseBox {
    AG_Widget _inherit;
    AG_Box* content;
    ag_zad_label* title;
    Uint32 flags;
};

extern AG_WidgetClass agZadCollapseBoxClass;

ag_zad_collapseBox* AG_ZadCollapseBoxNew(void* parent, const char* title);
