#include "ui/ui.h"

#include <atomic>

namespace {
std::atomic<bool> sRunning{false};
constinit zadUIRoot sUIRoot;
} // namespace

namespace zad {
constinit zadUIRoot* cUIRoot = &sUIRoot;
} // namespace zad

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
