// The reticle: what a local player sees at the centre of the screen (crosshair, orbitals, power
// pods, ammunition and heat gauges, the secondary count). Shown in every HUD style; the style
// only switches its look (simple, alternate). The player's tic suppresses it while one of the
// weapon quick-select wheels is visible.
//
// Its drawing is not built yet: while the player's ship is alive (death state 0) Draw hands over
// only the additive blend (source alpha, one) and the ordinary alpha blend after it, the pair
// the crosshair parts will later be drawn between; with no ship or a dead one, nothing.
#pragma once

#include "game/hudWidgets/hudWidget.h"

class zadCorvathHudReticle final : public zadCorvathHudInterchangeable {
public:
    explicit zadCorvathHudReticle(zadPlayer* player);

    void Draw() override;
    // Style 1: simple; styles 2 and 4: simple and alternate; others: neither. Never hides.
    void OnHudStyleChange(int32& style) override;
    // While set, nothing but the blend change is drawn.
    void SetSuppressed(bool suppressed) { m_bSuppressed = suppressed; }
    bool IsSuppressed() const { return m_bSuppressed; }

    zadPlayer* m_pPlayer;
    zadFont* m_pFont;
    bool m_bSuppressed = false;
    bool m_bSimple = false;
    bool m_bAlternate = false;
};
