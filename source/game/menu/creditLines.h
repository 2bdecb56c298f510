// The credit roll: 477 lines in roll order (line 0 at the top), each a colour (bytes R, G, B, A),
// a text ("" for a blank line), its y on the 640 x 480 virtual screen and an interpolant that
// smooths y between tics. The credits state places, scrolls and draws them.
#pragma once

#include "core/interpolants.h"
#include "framework/types.h"

struct zadCreditLine {
    uint8 colour[4];
    const char* text;
    float y;
    zadInterpolant<float> interpolant;
};

constexpr int32 kCreditLineCount = 477;
extern zadCreditLine CreditLines[kCreditLineCount];
