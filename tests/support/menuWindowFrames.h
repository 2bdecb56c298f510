// Frames of the menus in a real window (tests/game/test_uiMenu*WindowGL.cpp): one frame as the
// main loop runs it, frames until a condition holds, and the picture kept for a look.
#pragma once

#include "platform/input.h"
#include "platform/platformApp.h"
#include "rhi/rhi.h"
#include "support/goldenImage.h"
#include "ui/ui.h"

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace zadTest {

// One frame: focus, capture (the UI lets the pointer free) and the window's events into the UI,
// the UI's tic and then tick(), the UI drawn over a dark blue clear, the window read back top row
// first.
template <typename Tick>
std::vector<uint8_t> MenuWindowFrame(int width, int height, Tick tick)
{
    zadPlatform::cInput->UpdateFocus();
    zadPlatform::cInput->UpdateMouseCapture();
    zadPlatform::cInput->PollEvents();
    zadInputEvent event{};
    while (zadPlatform::cInput->TakeEvent(event)) {
        UI_HandleInputEvent(event);
    }
    UI_Tick();
    tick();
    zadRHIState* state = zadRHI::cState;
    state->Present();
    state->SetViewportToWindow();
    state->SetClearColor(0.05f, 0.05f, 0.1f, 1.0f);
    state->Clear(RCLEAR_ALL);
    state->EnableDepthTest(false);
    state->EnableBlend(false);
    UI_Draw();
    std::vector<uint8_t> pixels(size_t(width) * size_t(height) * 4);
    void* out = pixels.data();
    state->ReadPixels(&out);
    return FlipRows(pixels, width, height);
}

// frame() until condition() holds after one, at most `frames` of them 20 ms apart.
template <typename Frame, typename Condition>
bool MenuWindowFramesUntil(Frame frame, Condition condition, int frames)
{
    for (int i = 0; i < frames; ++i) {
        frame();
        if (condition()) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

// Writes the picture as "<name>.png" into the folder ZAD_MENU_SHOTS names, when it is set.
inline void KeepMenuWindowShot(const char* name, const std::vector<uint8_t>& pixels, int width, int height)
{
    if (const char* folder = std::getenv("ZAD_MENU_SHOTS")) {
        WriteRGBAPng(std::string(folder) + "/" + name + ".png", pixels, width, height);
    }
}

} // namespace zadTest
