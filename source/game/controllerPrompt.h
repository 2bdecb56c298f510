// The controller prompt: a centred box for the text "$ui_controller". It listens to "OnTick",
// "OnDraw", "OnGameStart" and "OnProcessInput", but only the game start does anything: it loads
// the prompt's font ("fonts/Infinium Guardian.ttf" at 20 points). Nothing shows the box; the
// layout and drawing routines below are what showing it would use. Game thread only.
#pragma once

#include "framework/array.h"
#include "framework/kstring.h"
#include "framework/types.h"

class zadFont;

class zadCorvathControllerPrompt {
public:
    static constexpr float kFontSize = 20.0f;
    static constexpr float kTextScale = 0.5f;

    zadCorvathControllerPrompt() = default;
    zadCorvathControllerPrompt(const zadCorvathControllerPrompt&) = delete;
    zadCorvathControllerPrompt& operator=(const zadCorvathControllerPrompt&) = delete;

    void OnTick() {}
    void OnDraw() {}
    void OnGameStart();
    void OnProcessInput(void* event) {}

    // Once (guarded by the shown flag): the localised text split at '\n', each line measured at
    // half scale; the box is the widest line + 100 wide, the lines' heights + 40 high, centred on
    // a 640 x 480 screen. Needs the font.
    void Layout();
    // The box in dark translucent green and each line shadowed and centred from the box's top,
    // now when render commands run on the game thread, else queued with copies of its texts.
    void Draw();

    int32 m_bShown = 0;
    zadFont* m_pFont = nullptr;
    zadArray<zadStr> m_lines;
    zadArray<float> m_lineWidths;
    float m_boxX = 0.0f;
    float m_boxY = 0.0f;
    float m_boxWidth = 0.0f;
    float m_boxHeight = 0.0f;
    float m_widestLine = 0.0f;
    float m_tallestLine = 0.0f;
};

// The game's prompt; its four callbacks are connected by ControllerPrompt_Register (once).
zadCorvathControllerPrompt& ControllerPrompt_Get();
void ControllerPrompt_Register();
