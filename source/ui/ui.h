// The UI layer as the engine drives it. Until the UI toolkit exists these do nothing; UI_Init
// answers true and the UI layer then counts as running.
#pragma once

struct zadInputEvent;

// Starts the UI toolkit and its rendering driver; the last step of the engine's start-up.
bool UI_Init();
// Whether UI_Init has run.
bool UI_IsRunning();
// Once per game tic, after the game instance's tick.
void UI_Tick();
// Once per drawn frame, after the game instance's draw.
void UI_Draw();
// The UI root's input state: whether a UI window takes the input now (the game then handles no
// input event). The UI toolkit replaces the default, which never takes it.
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

// Offered each input event that the console did not take while the UI layer runs; true when
// consumed.
bool UI_HandleInputEvent(const zadInputEvent& event);
