#include "ui/ui.h"

#include <atomic>

namespace {
std::atomic<bool> sRunning{false};
} // namespace

bool UI_Init()
{
    sRunning.store(true);
    return true;
}

bool UI_IsRunning()
{
    return sRunning.load();
}

void UI_Tick() {}

void UI_Draw() {}

bool UI_HandleInputEvent(const zadInputEvent& event)
{
    (void)event;
    return false;
}
