// The enemy tracker of the single-player HUD: while the player's current secondary weapon is a
// targeting one with ammunition ("OnTick"), a bracket frame (the corner image
// "gfx/hud_target.png", 75 pixels out, white) around the enemy (zadCorvathEnemy) in the visible
// groups that is nearest the centre of the player's view and in line of sight.
#pragma once

#include "game/hudWidgets/corvathHudWidgetObjectTracker.h"

class zadCorvathHudNMETracker final : public zadCorvathHudObjectTracker {
public:
    static constexpr float kBracketOffset = 75.0f;

    explicit zadCorvathHudNMETracker(zadPlayer* player);
    ~zadCorvathHudNMETracker() override;

    bool IsCandidate(zadCorvathObject* object) override;
    void DrawTarget(const float point[3], zadCorvathObject* object, float cosine, float distance) override;
    void OnTick();

    zadTextureRef m_target;
};
