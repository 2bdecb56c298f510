// The on/off switch of the option menus ("Agar(Widget:Checkbox:ZadCheckbox)"): the toolkit's
// check box with the check-mark picture "gfx/check.png" drawn over the box while the state is
// on. Only keys bound to "*menu_select" toggle it from the keyboard; a left click toggles it.
#pragma once

#include "ui/toolkit/agGui.h"

class zadTextureRenderResource;

struct ag_zad_checkbox {
    AG_Checkbox _inherit;
    zadTextureRenderResource* checkTexture;
};

extern AG_WidgetClass agZadCheckboxClass;

ag_zad_checkbox* AG_ZadCheckboxNewS(void* parent, Uint flags, const char* label);
ag_zad_checkbox* AG_ZadCheckboxNew(void* parent, Uint flags, const char* format, ...) ZAD_PRINTF_FMT(3, 4);
ag_zad_checkbox* AG_ZadCheckboxNewFn(void* parent, Uint flags, const char* label, AG_EventFn handler,
                                     const char* argFormat, ...);
void AG_ZadCheckboxToggle(ag_zad_checkbox* box);
