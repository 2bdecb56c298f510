// The UI layer's display driver "AG_Driver:AG_DriverSw:AG_DriverZadRHI": a single-window driver
// whose operations draw the toolkit's rectangles, lines, arrows, surfaces and glyphs into the
// engine's immediate vertex batch through the rendering hardware interface (one draw per
// primitive), keep the clip and blend stacks, hold surfaces as engine textures (uiTextureMap.h)
// and turn toolkit cursors into the engine's cursor texture.
//
// Every device step follows the UI's render-side rule (UI_RenderSide): queued as a render
// command while render commands are threaded, the caller is not the main thread and the
// application is not quitting; else run at once. The bookkeeping (stacks, texture map, cursor
// records) always happens at once on the calling thread.
#pragma once

#include "renderer/renderCommandList.h"
#include "ui/toolkit/agGui.h"

// The driver class record (registered by UI_Init).
extern AG_DriverSwClass agDriverZadRHI;

// Runs a device step by the render-side rule; the function object's captures are its copies.
template <typename F>
void UI_RenderSide(const F& step)
{
    Render_GetCommandList().Record(step);
}

// The dispatch of one toolkit driver event to the windows (the driver's processEvent).
int UI_DriverProcessEvent(void* drv, AG_DriverEvent* event);

// Depth of the driver's clip and blend stacks (tests).
uint32 UI_DriverClipDepth();
uint32 UI_DriverBlendDepth();
// The interface's blend-factor code of a toolkit blend function.
int32 UI_BlendFactor(int fn);
