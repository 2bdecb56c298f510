// The credits roll: 477 lines, index 0 at the top, each with its colour (by kind: heading cyan, role
// green, name red, character list yellow, blank white), its text, its place on the 640 x 480
// virtual screen and the interpolant that smooths that place between tics. The table is written at
// build time from data/credits.txt (data/tools/makeCredits.py); the credits state lays the lines
// out, scrolls and draws them. Game thread only.
#pragma once

#include "core/interpolants.h"
#include "framework/types.h"

struct zadCreditLine {
    uint8 colour[4] = {255, 255, 255, 255}; // R, G, B, A; A also for the shadow
    const char* text = "";
    float y = 0.0f;
    zadInterpolant<float> interpolant;
};

constexpr int32 kNumCreditLines = 477;
// The line pitch and the first line's start below the virtual screen.
constexpr float kCreditLinePitch = 18.0f;
constexpr float kCreditStartY = 480.0f;

extern zadCreditLine CreditLines[kNumCreditLines];
// The table (keeps the generated unit in a program that reads it).
const zadCreditLine* CreditLines_Table();
