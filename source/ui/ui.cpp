/*
 * Runs the GUI toolkit inside the engine: it hooks the toolkit up to the engine's heap and
 * millisecond clock, opens one driver on the engine's renderer, and then ticks and draws its
 * windows. UI_Init sets sDriver last, and that pointer is the running state which the entry points
 * that touch the driver test first. Each frame splits into UI_Tick, which handles size changes,
 * timeouts and queued window work, and UI_Draw, which renders plain windows and then modal ones.
 * Widget classes can be added before or after start, because they are kept in a list that outlives
 * a shutdown.
 */
#include "ui/ui.h"

#include "core/engine.h"
#include "core/taggedMemory.h"
#include "framework/delegate.h"
#include "platform/platformApp.h"
#include "platform/timer.h"
#include "renderer/renderer.h"
#include "rhi/rhi.h"
#include "ui/toolkit/agGui.h"
#include "ui/uiButton.h"
#include "ui/uiCheckbox.h"
#include "ui/uiCollapseBox.h"
#include "ui/uiColorPicker.h"
#include "ui/uiCycleBox.h"
#include "ui/uiDriver.h"
#include "ui/uiImage.h"
#include "ui/uiLabel.h"
#include "ui/uiScrollBox.h"
#include "ui/uiSliderBar.h"
#include "ui/uiTextureMap.h"
#include "ui/uiViewport.h"

#include <climits>
#include <cstring>

namespace {

// Constant initialisation means static initialisers in other files can already use this object
// through zad::cUIRoot, whatever order they run in.
constinit zadUIRoot sUIRoot;

AG_DriverSw* sDriver = nullptr; // UI_driver
// Counts window visits in UI_Draw, not frames, and goes back to 0 when a draw finds no windows.
int32 sWindowDrawCounter = 0;
bool sBindPending = false;
bool sControllerClick = true;
bool sCursorVisibleFallback = false;

// The Delay entry of the time operations: a wake-up time and a pending flag, no waiting.
Uint32 sWakeTime = 0;
bool sDelayPending = false;

// The texture map is constructed with the static initialisers, before main.
[[maybe_unused]] zadUITextureMap& sTextureMap = UI_GetTextureMap();

// Returns a reference to the pointer so that UI_AddWidgetClass can set it. Being local to the
// function, the pointer is already valid when another file's static initialiser adds a class.
zadArray<AG_WidgetClass*>*& WidgetClassList()
{
    static zadArray<AG_WidgetClass*>* list = nullptr;
    return list;
}

// ---- the toolkit's memory: the "ui" heap ------------------------------------------------------

void* UIAlloc(size_t size, const char* file, int line)
{
    // A request for 0 bytes becomes 1, so an empty allocation still asks the heap for a real
    // block.
    return zadTaggedMemory::Malloc(size != 0 ? size : 1, zadTaggedMemory::UIHeap, file, line);
}

void* UIRealloc(void* ptr, size_t size, const char* file, int line)
{
    return zadTaggedMemory::Realloc(ptr, size, zadTaggedMemory::UIHeap, file, line);
}

char* UIStrdup(const char* text, const char* file, int line)
{
    // The length includes the terminator, so "abc" takes 4 bytes; text must not be null.
    const size_t n = std::strlen(text) + 1;
    char* copy = static_cast<char*>(UIAlloc(n, file, line));
    std::memcpy(copy, text, n);
    return copy;
}

void UIFree(void* ptr)
{
    // The free hook is given no file or line, so every toolkit free is reported under this one
    // fixed place.
    zadTaggedMemory::Free(ptr, "ui/ui", 551);
}

constexpr AG_MemoryHooks kUIHooks = {UIAlloc, UIRealloc, UIStrdup, UIFree};

// ---- the clock --------------------------------------------------------------------------------

Uint32 ZadGetTicks()
{
    return Uint32(zadPlatform::cTimer->GetMilliseconds());
}

// Returns at once, so toolkit code that calls it carries on without a pause; a second call
// replaces the earlier wake-up time.
void ZadDelay(Uint32 ms)
{
    sWakeTime = ZadGetTicks() + ms;
    sDelayPending = true;
}

constexpr AG_TimeOps kZadTimeOps = {"zad", nullptr, nullptr, ZadGetTicks, ZadDelay};

// A pending Delay wake-up is over once the clock passed it; the caller goes on either way.
void CheckDelay()
{
    // The signed difference keeps the test right when the 32-bit tick count wraps: with a wake
    // time of 0xFFFFFFFB and a clock of 5 the difference is 10, so the wake-up has passed.
    if (sDelayPending && int32(ZadGetTicks() - sWakeTime) >= 0) {
        sDelayPending = false;
    }
}

} // namespace

void UI_ResizeCheck()
{
    if (sDriver == nullptr) {
        return;
    }
    // Both sides are widened to int64 so that a signed and an unsigned size compare by value.
    if (int64(sDriver->w) != int64(zadPlatform::cApp->m_width) ||
        int64(sDriver->h) != int64(zadPlatform::cApp->m_height)) {
        AGDRIVER_CLASS(sDriver)->getDisplaySize(&sDriver->w, &sDriver->h);
    }
}

namespace {

void EndRendering()
{
    AGDRIVER_CLASS(sDriver)->endRendering(sDriver);
    agRenderingContext = 0;
}

// Gives null when there is no engine or when it is of another type; the cursor functions then use
// sCursorVisibleFallback.
zadEngineLocal* LocalEngine()
{
    return dynamic_cast<zadEngineLocal*>(zad::cEngine);
}

} // namespace

namespace zad {
constinit zadUIRoot* cUIRoot = &sUIRoot;
} // namespace zad

void UI_AddWidgetClass(AG_WidgetClass* cls)
{
    zadArray<AG_WidgetClass*>*& list = WidgetClassList();
    if (list == nullptr) {
        // Built on the first add and never replaced, so the list still holds its classes when
        // UI_Init runs again after a shutdown.
        static zadArray<AG_WidgetClass*> storage(64);
        list = &storage;
    }
    if (list->Contains(cls)) {
        return;
    }
    list->Push(cls);
    // Without a driver the class only waits in the list, and UI_Init registers it later.
    if (sDriver != nullptr) {
        AG_RegisterClass(AGCLASS(cls));
    }
}

uint32 UI_AddedWidgetClassCount()
{
    return WidgetClassList() != nullptr ? WidgetClassList()->Length() : 0;
}

bool UI_Init()
{
    if (sDriver != nullptr) {
        return true;
    }
    // The hooks go in before the core starts, so that what the core allocates comes from the same
    // heap that UIFree later returns it to.
    AG_SetMemoryHooks(&kUIHooks);
    if (AG_InitCore(nullptr, AG_VERBOSE | AG_SOFT_TIMERS) == -1) {
        return false;
    }
    AG_SetTimeOps(&kZadTimeOps);
    if (AG_InitGUIGlobals() == -1) {
        return false;
    }
    AG_RegisterClass(AGCLASS(&agDriverZadRHI));
    AG_Driver* drv = AG_DriverOpen(reinterpret_cast<AG_DriverClass*>(&agDriverZadRHI));
    if (drv == nullptr) {
        return false;
    }
    // Set ahead of AG_InitGUI, so the failure branch has to clear it again after closing the
    // driver.
    agDriverSw = AGDRIVER_SW(drv);
    if (AG_InitGUI(0) == -1) {
        AG_DriverClose(drv);
        agDriverSw = nullptr;
        AG_DestroyGUIGlobals();
        return false;
    }
    agDriverOps = reinterpret_cast<AG_DriverClass*>(&agDriverZadRHI);
    sDriver = AGDRIVER_SW(drv);
    // The engine's own widget classes are named here rather than registered by static
    // initialisers in their files: the linker leaves out a static library's unit that nothing
    // refers to, and its class with it.
    for (AG_WidgetClass* cls :
         {&agZadLabelClass, &agZadButtonClass, &agZadCheckboxClass, &agZadCollapseBoxClass, &agZadColorPickerClass,
          &agZadCycleBoxClass, &agZadImageClass, &agZadScrollBoxClass, &agZadSliderBarClass, &agZadViewportClass}) {
        AG_RegisterClass(AGCLASS(cls));
    }
    // Then the added ones, at every start (the toolkit forgets its classes when it shuts down).
    if (zadArray<AG_WidgetClass*>* list = WidgetClassList()) {
        for (uint32 i = 0; i < list->Length(); ++i) {
            AG_RegisterClass(AGCLASS((*list)[i]));
        }
    }
    AGDRIVER_CLASS(sDriver)->getDisplaySize(&sDriver->w, &sDriver->h);
    return true;
}

// Closes the driver before the toolkit layers beneath it, in the reverse order of UI_Init. The
// list of added widget classes is kept for the next start.
void UI_ShutdownForTests()
{
    if (sDriver != nullptr) {
        AG_DriverClose(AGDRIVER(sDriver));
        sDriver = nullptr;
        agDriverSw = nullptr;
        agDriverOps = nullptr;
    }
    AG_TextDestroy();
    AG_DestroyGUIGlobals();
    AG_DestroyCore();
    sWindowDrawCounter = 0;
    sBindPending = false;
    sControllerClick = true;
}

bool UI_IsActive()
{
    return sDriver != nullptr;
}

bool UI_IsRunning()
{
    return UI_IsActive();
}

bool UI_HasWindows()
{
    return sDriver != nullptr && AG_DriverWindowCount(AGDRIVER(sDriver)) > 0;
}

void UI_Tick()
{
    if (sDriver == nullptr) {
        return;
    }
    UI_ResizeCheck();
    CheckDelay();
    // Read before the delegate runs, so a timeout that falls due during OnTick waits for a later
    // tick.
    const Uint32 now = AG_GetTicks();
    zadDelegateTable::GetUI().Execute("OnTick");
    if (AG_TimeoutsQueued()) {
        AG_ProcessTimeouts(now);
    }
    // Comes last so that window work queued by the delegate or by a timeout is handled in the same
    // tick.
    AG_WindowProcessQueued();
}

void UI_Draw()
{
    // Issued even when no driver is open, so the viewport, projection and default shader are set
    // up either way.
    UI_RenderSide([] {
        zadRHI::cState->SetViewportToWindow();
        const zadRHIViewport* vp = zadRHI::cState->GetViewport();
        Render_SetOrtho(0.0f, 0.0f, float(vp->width), float(vp->height));
        zadRHI::cShaders->BindDefaultShader();
    });
    if (agDriverSw == nullptr || sDriver == nullptr) {
        return;
    }
    agRenderingContext = 1;
    AGDRIVER_CLASS(sDriver)->beginRendering(sDriver);
    const uint32 count = AG_DriverWindowCount(AGDRIVER(sDriver));
    if (count == 0) {
        sWindowDrawCounter = 0;
    }
    for (uint32 i = 0; i < count; ++i) {
        AG_Window* win = AG_DriverWindow(AGDRIVER(sDriver), i);
        // The counter saturates: it only tells the first frame after one without windows apart.
        if (sWindowDrawCounter < INT_MAX) {
            ++sWindowDrawCounter;
        }
        // The first window seen after an empty frame raises the counter from 0 to 1, and the whole
        // frame is dropped, modal windows included. In the next frame the same window raises it to
        // 2 and drawing starts. The early exit still has to call EndRendering to pair with
        // beginRendering.
        if (sWindowDrawCounter < 2) {
            EndRendering();
            return;
        }
        if (win->visible && (win->flags & AG_WINDOW_MODAL) == 0) {
            AGDRIVER_CLASS(sDriver)->renderWindow(win);
            win->dirty = false;
        }
    }
    // Modal windows were skipped above and are drawn here in list order, so they land on top of
    // the plain ones.
    for (uint32 i = 0; i < sDriver->pModal->Length(); ++i) {
        AG_Window* win = (*sDriver->pModal)[i];
        if (win->visible) {
            AGDRIVER_CLASS(sDriver)->renderWindow(win);
            win->dirty = false;
        }
    }
    EndRendering();
}

// Posts the event to each visible window except the sender; a sender that is not a window excludes
// none.
void UI_NotifyOtherWindows(AG_Object* sender, const char* event)
{
    if (sDriver == nullptr) {
        return;
    }
    for (uint32 i = 0; i < AG_DriverWindowCount(AGDRIVER(sDriver)); ++i) {
        AG_Window* win = AG_DriverWindow(AGDRIVER(sDriver), i);
        if (win->visible && AGOBJECT(win) != sender) {
            AG_PostEvent(sender, win, event, nullptr);
        }
    }
}

int32 UI_GetWindowDrawCounter()
{
    return sWindowDrawCounter;
}

// Setting 0 makes the next UI_Draw that finds a window skip its drawing, as after an empty frame.
void UI_SetWindowDrawCounter(int32 value)
{
    sWindowDrawCounter = value;
}

bool UI_IsBindPending()
{
    return sBindPending;
}

void UI_SetBindPending(bool pending)
{
    sBindPending = pending;
}

bool UI_GetControllerClick()
{
    return sControllerClick;
}

void UI_SetControllerClick(bool enabled)
{
    sControllerClick = enabled;
}

bool UI_GetCursorVisible()
{
    zadEngineLocal* engine = LocalEngine();
    return engine != nullptr ? engine->m_bShowCursor : sCursorVisibleFallback;
}

void UI_SetCursorVisible(bool visible)
{
    if (zadEngineLocal* engine = LocalEngine()) {
        engine->m_bShowCursor = visible;
    } else {
        sCursorVisibleFallback = visible;
    }
}
