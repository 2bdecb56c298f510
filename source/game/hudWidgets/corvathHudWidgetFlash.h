// The screen flash: when the player's ship is hit, a frame of colour over the player's viewport,
// strongest at its corners and clear in the middle, fading out over 64 tics (Start restarts it in
// a new colour). The ship's damage handling reaches it through the player's weak reference.
// Phases: 0 idle, 1 fading in, 2 holding, 3 fading out.
#pragma once

#include "game/hudWidgets/hudWidget.h"

class zadCorvathHudFlash : public zadHudWidget {
public:
    explicit zadCorvathHudFlash(zadPlayer* player);

    // Starts a fade out from the colour's alpha (fade-in 0, fade-out 64 tics).
    virtual void Start(const uint8 rgba[4]);
    void Tick() override;
    void Draw() override;

    // The twelve vertices and twelve triangles of the frame, for a viewport of W x H pixels.
    static const float kVertices[12][2];
    static const int32 kTriangles[12][3];

    zadPlayer* m_pPlayer;
    uint8 m_colour[4] = {0, 0, 0, 255}; // red, green, blue, current alpha
    uint8 m_fadeIn = 0;
    uint8 m_hold = 0;
    uint8 m_fadeOut = 0;
    float m_fElapsed = 0.0f;
    int32 m_iPhase = 0;
    uint8 m_peakAlpha = 0;
};
