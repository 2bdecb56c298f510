// A plain container of menu content ("Agar(Widget:ZadMenuBox)"): every child is laid out over
// the whole box and drawn clipped to it, after the UI's 2-D drawing state is restored. It asks for
// 100 x 100 and takes what its parent gives (both fill flags).
#pragma once

#include "ui/toolkit/agGui.h"

class zadTextureRenderResource;

struct ag_zad_menuBox {
    AG_Widget _inherit;
    int reqWidth;
    int reqHeight;
};

extern AG_WidgetClass agZadMenuBoxClass;

ag_zad_menuBox* AG_ZadMenuBoxNew(void* parent);
// Adds the menus' widget classes (menu box, hot box, the two async image widgets) to the UI layer;
// the game's start-up calls it once, before the UI starts. A call rather than static initialisers
// in the widgets' files: the linker leaves out a static library's unit that nothing refers to.
void MenuWidgets_Register();
// The global texture "gfx/menuback.bmp" (loaded with the renderer's global textures).
zadTextureRenderResource* Menu_GetMenuBackTexture();
