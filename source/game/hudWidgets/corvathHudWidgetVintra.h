// The Vintra HUD styles' panels (styles 3 and 4; style mask 24, so hidden in 0 to 2 and still
// ticked): the player panel with shield and hull bars, the lives in the "vintranums" font and a
// counter line (zadCorvathHudVintraPlayerBars), the current weapons' names at the top right
// (zadCorvathHudVintraWeapons), the nitro gauge (zadCorvathHudVintraNitroBar) and up to two
// enemy health bars (zadCorvathHudVintraBossBar, from the single-player HUD set-up; the player
// offers enemies to them through zadPlayer::AddEnemyHealthBar and takes them back through
// RemoveEnemyHealthBar).
//
// Every bar is 81 x 6 units: its background image at (x - 1, y - 1) in half-transparent white,
// and the bar image squeezed into fill = value / full x 81 (at least 1 while the value is above
// 0). The shown values follow their targets by a step a tic (max(full / 256, 1) for shield and
// hull, 1 for nitro), so the bars fill up from empty at the start of a level. A full value of 0
// draws no bar at all.
#pragma once

#include "framework/kstring.h"
#include "game/gameObject.h"
#include "game/hudWidgets/hudWidget.h"
#include "renderer/texture.h"

class zadCorvathObject;

// The shared base of the bar panels: the four bar images.
class zadCorvathHudVintraBarWidget : public zadCorvathHudInterchangeable {
public:
    static constexpr uint32 kStyleMask = 24;
    static constexpr float kBarWidth = 81.0f;
    static constexpr float kBarHeight = 6.0f;

    zadCorvathHudVintraBarWidget();

    // value moved toward target by at most step.
    static float Follow(float value, float target, float step);
    // The filled length of a bar: value / full x 81, at least 1 while above 0; 0 for a full
    // value of 0 (or a value of 0 or less).
    static float Fill(float value, float full);
    // Hands over one bar: background at (x - 1, y - 1), the bar image over fill units.
    void DrawBar(const zadTextureRef& bar, float x, float y, float fill) const;

    zadTextureRef m_hullBar;
    zadTextureRef m_shieldBar;
    zadTextureRef m_nitroBar;
    zadTextureRef m_background;
};

class zadCorvathHudVintraPlayerBars final : public zadCorvathHudVintraBarWidget {
public:
    explicit zadCorvathHudVintraPlayerBars(zadPlayer* player);
    void Tick() override;
    void Draw() override;

    uint32 m_dwMode = 0; // 0 kills, 1 enemies left, 2 frags, 3 team points
    zadFont* m_pFont;
    zadFont* m_pNumberFont;
    zadTextureRef m_frame;
    zadPlayer* m_pPlayer;
    uint32 m_dwCount = 0;
    uint32 m_dwNumber = 0;
    float m_fShownShield = 0.0f;
    float m_fShownHull = 0.0f;
    zadStr m_sLabel;

private:
    // m_sLabel = the key's translation followed by m_dwCount in format, unless it holds that already.
    void SetLabel(const char* key, const char* format);
    bool m_bLabelMade = false;
    uint32 m_dwLabelMode = 0;
    uint32 m_dwLabelCount = 0;
    zadStr m_sLabelWords; // the language's text of the key the label was made from
};

class zadCorvathHudVintraNitroBar final : public zadCorvathHudVintraBarWidget {
public:
    explicit zadCorvathHudVintraNitroBar(zadPlayer* player);
    void Tick() override;
    void Draw() override;

    zadFont* m_pFont;
    zadTextureRef m_frame;
    zadPlayer* m_pPlayer;
    float m_fShownNitro = 0.0f;
};

class zadCorvathHudVintraWeapons final : public zadCorvathHudInterchangeable {
public:
    explicit zadCorvathHudVintraWeapons(zadPlayer* player);
    void Tick() override;
    void Draw() override;

    zadPlayer* m_pPlayer;
    zadStr m_sPrimaryName;
    zadStr m_sSecondaryName;
    zadFont* m_pFont;
    float m_fPrimaryWidth = 0.0f;
    float m_fSecondaryWidth = 0.0f;

private:
    // What a name line was measured from: the name and width stand while the name and the font's
    // scale do.
    struct Line {
        // name and width of source (null: no weapon, an empty line).
        void Show(zadFont* font, const char* source, zadStr& name, float& width);
        bool measured = false;
        float scale = 0.0f;
    };
    Line m_primary;
    Line m_secondary;
};

class zadCorvathHudVintraBossBar final : public zadCorvathHudVintraBarWidget {
public:
    // Bar 0 or 1: inactive, no target; bar 1 stands 111.25 units right of bar 0.
    explicit zadCorvathHudVintraBossBar(int32 barIndex);
    void Tick() override;
    void Draw() override;

    // Holds the enemy (the old one released when it differs), active, maximum = its full shield,
    // shown value 0, name: the enemy definition's, or "$ENEMY" translated.
    void SetTarget(zadCorvathObject* enemy);
    // Releases the enemy; inactive.
    void ClearTarget();
    zadCorvathObject* GetTarget() const;
    bool IsActive() const { return m_bActive; }

    zadGameObjectRef m_target;
    zadTextureRef m_frame;
    zadFont* m_pFont;
    bool m_bActive = false;
    float m_fShown = 0.0f;
    float m_fMaximum = 0.0f;
    zadStr m_sName;
    int32 m_iBarIndex;
};
