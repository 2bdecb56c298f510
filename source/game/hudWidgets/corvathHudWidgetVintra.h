// The Vintra HUD styles' panels (styles 3 and 4; style mask 24, so hidden in 0 to 2 and still
// ticked): the player panel with shield and hull bars (zadCorvathHudVintraPlayerBars), the
// current weapons' names (zadCorvathHudVintraWeapons), the nitro gauge
// (zadCorvathHudVintraNitroBar) and up to two enemy health bars (zadCorvathHudVintraBossBar,
// from the single-player HUD set-up; the player offers enemies to them through
// zadPlayer::AddEnemyHealthBar and takes them back through RemoveEnemyHealthBar).
//
// Not built yet: the bar images, fonts beyond "hudfont" and all drawing; the panels draw
// nothing. A boss bar already holds its enemy: a counted reference, the maximum (the enemy's full
// shield) and the name ("$ENEMY", translated, while enemies have no definitions).
#pragma once

#include "framework/kstring.h"
#include "game/gameObject.h"
#include "game/hudWidgets/hudWidget.h"

class zadCorvathObject;

// The shared base of the bar panels.
class zadCorvathHudVintraBarWidget : public zadCorvathHudInterchangeable {
public:
    static constexpr uint32 kStyleMask = 24;
    zadCorvathHudVintraBarWidget() : zadCorvathHudInterchangeable(kStyleMask) {}
};

class zadCorvathHudVintraPlayerBars final : public zadCorvathHudVintraBarWidget {
public:
    explicit zadCorvathHudVintraPlayerBars(zadPlayer* player);

    uint32 m_dwMode = 0; // 0 kills, 1 enemies left, 2 frags, 3 team points
    zadFont* m_pFont;
    zadPlayer* m_pPlayer;
    uint32 m_dwCount = 0;
    uint32 m_dwNumber = 0;
    float m_fShownShield = 0.0f;
    float m_fShownHull = 0.0f;
    zadStr m_sLabel;
};

class zadCorvathHudVintraNitroBar final : public zadCorvathHudVintraBarWidget {
public:
    explicit zadCorvathHudVintraNitroBar(zadPlayer* player);

    zadFont* m_pFont;
    zadPlayer* m_pPlayer;
    float m_fShownNitro = 0.0f;
};

class zadCorvathHudVintraWeapons final : public zadCorvathHudInterchangeable {
public:
    explicit zadCorvathHudVintraWeapons(zadPlayer* player);

    zadPlayer* m_pPlayer;
    zadStr m_sPrimaryName;
    zadStr m_sSecondaryName;
    zadFont* m_pFont;
    float m_fPrimaryWidth = 0.0f;
    float m_fSecondaryWidth = 0.0f;
};

class zadCorvathHudVintraBossBar final : public zadCorvathHudVintraBarWidget {
public:
    // Bar 0 or 1: inactive, no target.
    explicit zadCorvathHudVintraBossBar(int32 barIndex);

    // Holds the enemy (the old one released when it differs), active, maximum = its full shield,
    // shown value 0, name "$ENEMY" translated.
    void SetTarget(zadCorvathObject* enemy);
    // Releases the enemy; inactive.
    void ClearTarget();
    zadCorvathObject* GetTarget() const;
    bool IsActive() const { return m_bActive; }

    zadGameObjectRef m_target;
    zadFont* m_pFont;
    bool m_bActive = false;
    float m_fShown = 0.0f;
    float m_fMaximum = 0.0f;
    zadStr m_sName;
    int32 m_iBarIndex;
};
