// A saturation/value colour field ("Agar(Widget:ZadColorPicker)"): the widget keeps a colour as
// hue, saturation and darkness (1 - value); a click chooses saturation (across) and value (down,
// 1 at the top) for the current hue; the draw paints the field with the program
// "progs/colorPicker" over the widget's rectangle, marks the chosen point with a 32 x 32 square
// outline and recomputes the colour. The field, its black backing and the marker stay inside the
// widget's rectangle. No events are raised: the owner reads `colour`.
#pragma once

#include "framework/array.h"
#include "rhi/rhi.h"
#include "ui/toolkit/agGui.h"

struct ag_zad_colorpicker {
    AG_Widget _inherit;
    int reqWidth, reqHeight;
    float hue;
    float saturation;
    float darkness;
    Uint8 colour[4];
};

// The "ColorPickerParams" block (16 bytes): the widget's lower-left corner in window pixels
// (bottom-up) and the field's hue.
struct cUniformBufferColorPickerParams {
    float uScreenX;
    float uScreenY;
    float uHue;
    float pad;

    static void GetMembers(zadArray<zadRHIUniformMember>& members);
};

extern AG_WidgetClass agZadColorPickerClass;

// rgba: four bytes, copied; hue, saturation and darkness follow from it.
ag_zad_colorpicker* AG_ZadColorPickerNew(void* parent, const Uint8* rgba);
// The block's device buffer (null before the renderer's resources exist).
zadRHIUniformBuffer* UI_GetColorPickerParamsBuffer();
