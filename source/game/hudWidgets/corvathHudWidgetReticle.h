// The reticle: what a local player sees at the centre of the screen: the crosshair, an icon for
// each orbital circling the ship (on an ellipse three quarters of the crosshair's size, angle 0
// straight below the centre, interpolated between tics), the power-pod icons, the ammunition
// gauge of the current primary weapon, its heat or charge gauge and the secondary weapon's
// count. Shown in every HUD style; the style switches its look:
//
//   style  crosshair           orbitals   pods          ammunition        heat              count
//   0, 3   large, half size    quarter    under it      strip frame       turned frame      (258, 242)
//   1      simple, quarter     eighth     none          none              bar at (290,270)  none
//   2, 4   simple, quarter     eighth     at y 400      bar at (352,238)  bar at (290,270)  (272, 236.5)
//
// Nothing is drawn while the ship is dead (or missing); while the player's quick-select wheel is
// open (SetSuppressed) only the two blend changes are handed over; in the rear view only they and
// nothing else. An ammunition maximum of 0 or a gauge strip of height 0 draws no gauge.
#pragma once

#include "core/interpolants.h"
#include "game/hudWidgets/hudWidget.h"
#include "renderer/texture.h"

class zadCorvathHudReticle final : public zadCorvathHudInterchangeable {
public:
    static constexpr int32 kMaxOrbitals = 8;

    explicit zadCorvathHudReticle(zadPlayer* player);
    ~zadCorvathHudReticle() override;

    void Tick() override;
    void Draw() override;
    // Style 1: simple; styles 2 and 4: simple and alternate; others: neither. Never hides.
    void OnHudStyleChange(int32& style) override;
    // While set, nothing but the blend change is drawn.
    void SetSuppressed(bool suppressed) { m_bSuppressed = suppressed; }
    bool IsSuppressed() const { return m_bSuppressed; }

    // The frame of the strip a fraction shows (ammunition: (1 - f) x count; heat: count x f);
    // -1 when it is the frame count (nothing drawn) or the strip has no frames.
    static int32 AmmoFrame(float fraction, int32 frames);
    static int32 HeatFrame(float fraction, int32 frames);

    zadPlayer* m_pPlayer;
    zadTextureRef m_largeCrosshair;
    zadTextureRef m_simpleCrosshair;
    zadTextureRef m_gaugeStrip;
    zadTextureRef m_orbitalIcon;
    zadTextureRef m_podIcon;
    zadFont* m_pFont;
    int32 m_nGaugeFrames = 0;
    uint8 m_byOrbitals = 0;
    bool m_bSuppressed = false;
    bool m_bSimple = false;
    bool m_bAlternate = false;
    float m_fOrbitAngles[kMaxOrbitals] = {};
    zadInterpolant<float> m_orbitInterp[kMaxOrbitals];
};
