// A window onto a 3-D scene inside a menu ("Agar(Widget:ZadViewport)"): it owns a renderer
// camera; its draw points the device's viewport, scissor rectangle and camera uniforms at its own
// rectangle, clears it to the background colour (alpha 0: no clear), raises "zad-viewport-draw"
// for the owner to draw its 3-D content, then restores the UI's 2-D drawing state.
#pragma once

#include "renderer/renderView.h"
#include "ui/toolkit/agGui.h"

struct ag_zad_viewport {
    AG_Widget _inherit;
    int reqWidth, reqHeight;
    Uint32 mode;
    float fov;
    float pitch, yaw, roll;
    zadRenderView view;
    Uint8 background[4];
};

extern AG_WidgetClass agZadViewportClass;

ag_zad_viewport* AG_ZadViewportNew(void* parent);
// The camera step of the draw (aspect, tangents, rotation, matrices) for the given size.
void AG_ZadViewportSetupCamera(ag_zad_viewport* viewport, int width, int height);
