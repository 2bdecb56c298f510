// A power-up row: while its timer (tics, 60 a second) runs, the icon and the seconds left with one
// decimal ("%0.1lf") in yellow shading to olive with a black shadow, in the font "smallnum". The
// column stands at x 64 in HUD styles 1 and 2 and at x 576 in the others; a style never hides it.
// Each local player has four rows (stealth 242, golden power pod 258, invulnerability 274,
// scatter 290). A timer read through a zadHudValueSource that has no value (a ship that is gone)
// shows nothing.
#pragma once

#include "game/hudWidgets/hudValueSource.h"
#include "game/hudWidgets/hudWidget.h"
#include "renderer/texture.h"

class zadCorvathHudPowerup final : public zadCorvathHudInterchangeable {
public:
    zadCorvathHudPowerup(zadPlayer* player, const char* iconPath, float y, zadHudValueSource<float> timer);
    void Draw() override;
    // Left side in styles 1 and 2; never hides the row.
    void OnHudStyleChange(int32& style) override;

    zadPlayer* m_pPlayer;
    zadHudValueSource<float> m_timer;
    float m_fY;
    zadFont* m_pFont;
    zadTextureRef m_icon;
    bool m_bLeftSide = false;
};
