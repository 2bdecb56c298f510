// The thermometer: the single-player temperature (percent, read through a pointer) as a round
// gauge built from one quarter frame of the sprite sheet "sprites/thermo", drawn four times
// mirrored into the quadrants around (x, y + h), 1.25 times the frame's size, additively. The
// frame is value / 100 x frame count (the last frame for 100 and above or a negative index).
// It draws only in levels that use the temperature (the level's trigger variable
// "Decreasetemperature") and only with a sheet that has frames.
#pragma once

#include "game/hudWidgets/hudWidget.h"

struct sprite_s;

class zadCorvathHudThermo final : public zadHudWidget {
public:
    zadCorvathHudThermo(zadPlayer* player, float x, float y, const float* value);
    void Draw() override;

    // The frame a value shows on a sheet of count frames; -1 when there are none.
    static int32 FrameForValue(float value, int32 count);

    // Whether the current level has the trigger variable "Decreasetemperature" (false without a
    // level); tests point it elsewhere.
    static bool (*s_pfnLevelUsesTemperature)();

    zadPlayer* m_pPlayer;
    sprite_s* m_pSheet;
    float m_fX;
    float m_fY;
    const float* m_pValue;
};
