// Conversion between RGB bytes and hue, saturation and value floats in [0, 1].
#pragma once

#include "framework/types.h"

// rgb points at three bytes (r, g, b). The hue comes out in [0, 1).
void Color_RGBToHSV(const uint8* rgb, float* hue, float* saturation, float* value);

// Writes three bytes (r, g, b). A hue of 1 equals a hue of 0; a hue that falls outside the
// six sectors (2 or more, -1/6 or less) gives black.
void Color_HSVToRGB(uint8* rgb, float hue, float saturation, float value);
