// The digital clock: a game mode's running clock (tics, 60 a second) as a red seven-segment
// display "MM:SS:HH" (minutes, seconds, hundredths) drawn additively from the sprite sheet
// "sprites/NUM2" (sprites 0-6 the segments, 7 a colon's dot). Hidden while the clock is 0 or
// below; at half size normally, and in the last ten seconds (600 tics) it grows to double size
// while it slides 320 units to the left. Minutes of 100 or more show their last two digits.
// A sheet that is missing or holds fewer than 8 sprites draws nothing (one warning).
#pragma once

#include "game/hudWidgets/hudWidget.h"

struct sprite_s;

class zadCorvathHudDigitalClock final : public zadHudWidget {
public:
    zadCorvathHudDigitalClock(zadPlayer* player, float x, float y, const float* clock);
    void Draw() override;

    // The segments lit for digits 0-9 in the order top, upper right, upper left, middle, lower
    // right, lower left, bottom; and the sprite and offset of each of those segments.
    static const uint8 kDigitSegments[10][7];
    static const int32 kSegmentSprite[7];
    static const float kSegmentOffset[7][2];

    // Adds the quads of one digit (nothing above 9) or of a colon at (x, y) to the batch.
    static void AddDigit(const sprite_s& sheet, int32 digit, float x, float y, const uint8 colour[4]);
    static void AddColon(const sprite_s& sheet, float x, float y, const uint8 colour[4]);

    zadPlayer* m_pPlayer;
    sprite_s* m_pSheet;
    float m_fX;
    float m_fY;
    const float* m_pClock;
    uint8 m_colour[4] = {255, 0, 0, 255};
    bool m_bWarned = false;
};
