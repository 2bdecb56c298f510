// The UI layer as the engine drives it: the UI toolkit (ui/toolkit) on top of the engine, with
// the engine's memory ("ui" heap), clock, display driver (uiDriver.h) and input.
//
// UI_Init runs once as the engine's last start-up step; then, per frame, input events reach
// UI_HandleInputEvent on the main thread before the tics, and UI_Tick (per tic) and UI_Draw (per
// drawn frame) run on the game thread (or inline). They never overlap, so nothing locks. While
// UI_Init has not succeeded every entry point does nothing (UI_Draw only sets the screen up).
#pragma once

#include "framework/types.h"

struct zadInputEvent;
struct AG_WidgetClass;
struct AG_Object;
struct AG_DriverEvent;
class zadDelegateTable;

// A widget class from outside the UI layer (the game's menu widgets, added by the game's
// start-up): registered by every UI_Init from then on, and at once while the UI runs. Adding a
// class again does nothing. UI_Init registers the UI layer's own widget classes itself.
void UI_AddWidgetClass(AG_WidgetClass* cls);
// How many classes were added.
uint32 UI_AddedWidgetClassCount();

// Starts the toolkit and its driver; false leaves the UI inactive (the engine runs without it).
bool UI_Init();
// Whether UI_Init succeeded (the driver is open).
bool UI_IsActive();
bool UI_IsRunning();
// Whether the driver has at least one window.
bool UI_HasWindows();
// Copies the platform window's size into the driver when it differs (first step of UI_Tick and
// UI_HandleInputEvent).
void UI_ResizeCheck();
// Once per game tic: the resize check, "OnTick", the toolkit's timers and its queued window work.
void UI_Tick();
// Once per drawn frame: screen setup, then the windows (modal ones last).
void UI_Draw();
// Posts the named event (no arguments) from sender to every visible window but the sender.
void UI_NotifyOtherWindows(AG_Object* sender, const char* event);
// Closes the driver and the toolkit (tests; the game keeps the UI until the process ends).
void UI_ShutdownForTests();

// The window-draw counter (saturates instead of overflowing).
int32 UI_GetWindowDrawCounter();
void UI_SetWindowDrawCounter(int32 value);

// The bind-pending flag: while set, every input event goes to "OnBind" on the UI event table.
bool UI_IsBindPending();
void UI_SetBindPending(bool pending);
// The controller-click flag: a controller button bound to "*menu_select" clicks the pointer.
bool UI_GetControllerClick();
void UI_SetControllerClick(bool enabled);
// The engine's cursor-visible flag (the engine draws its cursor after the UI while it is set).
bool UI_GetCursorVisible();
void UI_SetCursorVisible(bool visible);

// ---- input ------------------------------------------------------------------------------------

// Offered each input event that the console did not take while the UI layer runs; true when
// consumed (the game then does not see it).
bool UI_HandleInputEvent(const zadInputEvent& event);
// Engine key code -> toolkit key symbol and Unicode value (both 0 for codes not in the table).
void UI_EngineKeyToAgarKey(int32 key, int* sym, uint32* unicode);
// Toolkit key symbol -> engine key code, 0 for symbols not in the table.
int32 UI_AgarKeyToEngineKey(int sym);
// Fills the toolkit event (zeroed by the caller) and updates the keyboard or mouse state; the
// type stays 0 when the event is not for the UI.
void UI_TranslateInputEvent(const zadInputEvent& event, AG_DriverEvent* out);

// The UI root's input state: whether a UI window takes the input now (the game then handles no
// input event). The default never takes it.
class zadUIRoot {
public:
    constexpr zadUIRoot() = default;
    virtual ~zadUIRoot() = default;
    zadUIRoot(const zadUIRoot&) = delete;
    zadUIRoot& operator=(const zadUIRoot&) = delete;

    virtual bool TakesInput() { return false; }
};

namespace zad {
extern zadUIRoot* cUIRoot;
} // namespace zad
