// The front end's game states: the sign-in screen (GS_SIGNIN), the title screen with its menu
// room (GS_TITLE, titleScreen.cpp and titleRoom.cpp) and the credits (GS_CREDITS). Their data
// lives in file-scope variables of their units, so a state entered again finds what it left; the
// classes have no members. The read-outs below are for tests.
#pragma once

#include "framework/types.h"
#include "game/gameState/gameState.h"

// GS_SIGNIN: the title picture, the engine and game versions and a pulsing prompt; the first
// local player to press Enter (or the activate key) becomes player 1; Stop loads the profile.
class zadCorvathSignIn : public zadGameState {
    ZAD_DECLARE_CLASS(zadCorvathSignIn)
public:
    void Start() override;
    void Stop() override;
    void Draw() override;
    void Tick() override;
};

// The sign-in unit's values.
struct zadSignInState {
    float fade = 1.0f; // 1 black .. 0 clear
    bool requested = false;
    bool signedIn = false;
    float timer = 0.0f; // 0 .. 3, 1/60 a tic
};
const zadSignInState& SignIn_GetState();

// GS_CREDITS: the credit roll over the darkened second title picture.
class zadCorvathCredits : public zadGameState {
    ZAD_DECLARE_CLASS(zadCorvathCredits)
public:
    void Init() override;
    void Start() override;
    void Stop() override;
    void Draw() override;
    void Tick() override;
    bool ProcessInput(const zadInputEvent& event) override;
};

// The credits unit's values: the fade, whether a player skipped, and line i's y.
struct zadCreditsState {
    float fade = 1.0f;
    bool skip = false;
};
const zadCreditsState& Credits_GetState();
float Credits_GetLineY(int32 line);

// GS_TITLE: the main menu. See titleScreen.cpp.
class zadTitleScreen : public zadGameState {
    ZAD_DECLARE_CLASS(zadTitleScreen)
public:
    void Start() override;
    void Stop() override;
    void Draw() override;
    void Tick() override;
    bool ProcessInput(const zadInputEvent& event) override;
};

// value moved toward target by step, not past it; within a ten-thousandth it takes the target so
// that sixty steps of 1/60 reach it. The front end's fades use it.
float FrontEnd_Approach(float value, float target, float step);

// Registers "signout", "showcredits" and "openmultiplayermenu" (the game's start-up; later calls
// do nothing).
void FrontEnd_RegisterCommands();
