// Resolution scaling: the 3-D world drawn at a fraction of the window's size, either at a fixed
// fraction (r_resolutionscale 1, r_resolutionscale_fixedscale) or dynamically (r_resolutionscale
// 2), lowering the scale while the world pass's GPU time stays above a target share of the frame
// and raising it after a long run of fast frames. The scale becomes separate width and height
// percentages; the camera set-up multiplies a view's viewport by them.
//
// ResolutionScale_Update runs once per drawn world pass on the graphics-device thread, after the
// world renderer has stored that pass's GPU time in g_resolutionScaleDrawTime. The game thread
// takes the percentages with ResolutionScale_GetPercentages, which reads the copies Update and
// Reset publish (a view may use the previous update's values); g_resolutionScale itself belongs
// to the device thread.
#pragma once

#include "framework/types.h"

struct zadResolutionScaleState {
    double targetFraction = 1.35; // r_resolutionscale_targetdrawtime at the last dynamic update
    double goodFraction = 0.9;    // r_resolutionscale_gooddrawtime at the last dynamic update
    double timeFraction = 0.0;    // last draw time / frame budget
    float scale = 1.0f;           // 0.5 .. 1
    int32 raiseCounter = 0;       // fast frames since the last raise
    int32 lowerCounter = 0;       // consecutive slow frames
    float widthPercentage = 1.0f;
    float heightPercentage = 1.0f;
};

// The one state of the run.
extern zadResolutionScaleState g_resolutionScale;
// The world pass's last GPU time in milliseconds, written by the world renderer.
extern double g_resolutionScaleDrawTime;

void ResolutionScale_Update();
// Scale 1, counters 0, percentages 1.
void ResolutionScale_Reset();
// r_resolutionscale is 2.
bool ResolutionScale_IsDynamic();
// Any thread: the width and height percentages the last Update or Reset gave.
void ResolutionScale_GetPercentages(float& width, float& height);
