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
// Offered each input event that the console did not take while the UI layer runs; true when
// consumed.
bool UI_HandleInputEvent(const zadInputEvent& event);
