// Object trackers: HUD widgets that find game objects in front of their player's camera and mark
// them on the screen. They share one search (Draw): the camera of the player's main sub-view of
// this frame, the objects of the groups its start group sees directly (or, with m_bTrackPlayers,
// the other players' ships), each kept when it lies in the same place as the camera's group, is
// not hidden, lies inside the view and in front of it, and the line of sight to it is clear. A
// derived class decides which objects are candidates (IsCandidate) and what marks them
// (DrawTarget). Without m_bDrawAll only the candidate nearest the centre of view whose line of
// sight is clear is drawn: the candidates are traced from the centre outward until one is in
// sight, so that a search costs one trace when the best candidate is visible.
//
//  - zadCorvathHudNMETracker (corvathHudWidgetNMETracker.h): a bracket frame around the enemy
//    nearest the centre while a targeting secondary weapon is ready.
//  - zadCorvathHudDefendObjTracker: a shield bar at the level's object to defend.
//  - zadCorvathHudNames (one per local player, from the player's HUD set-up): the other players'
//    ships with a name and a shield/hull tag, red, or green for a team mate.
#pragma once

#include "framework/array.h"
#include "game/hudWidgets/hudWidget.h"
#include "renderer/texture.h"

class zadCorvathObject;
class zadFont;
struct zadRenderView;

class zadCorvathHudObjectTracker : public zadHudWidget {
public:
    explicit zadCorvathHudObjectTracker(zadPlayer* player);

    void Draw() override;
    // Whether the object is one this tracker marks (the base: every object).
    virtual bool IsCandidate(zadCorvathObject* object) { return true; }
    // Marks one object at its projected point (viewport pixels, origin top left; [2] the depth).
    // cosine: of the angle between the view's forward axis and the object; distance: from the eye.
    virtual void DrawTarget(const float point[3], zadCorvathObject* object, float cosine, float distance) {}

    // The camera this tracker draws with: a copy of the player's main sub-view's render view of
    // this frame, set to the player's viewport size. False without one.
    static bool FindCamera(const zadPlayer& player, zadRenderView& view, int32& startGroup);
    // The tests of one candidate before its line of sight: group, hidden flag, frustum,
    // IsCandidate and in front. True with its cosine and distance when it passes.
    bool PassesViewTests(zadCorvathObject* object, const zadRenderView& view, int32 group, const zadVec3& forward,
                         float& cosine, float& distance);
    // Whether the line of sight from the camera to the object is clear.
    bool InSight(zadCorvathObject* object, const zadRenderView& view, int32 group) const;

    zadPlayer* m_pPlayer;
    bool m_bInactive = false;       // while set, Draw does nothing
    bool m_bTrackPlayers = false;   // candidates are the other players' ships
    bool m_bDrawAll = false;        // every accepted candidate is drawn, not only the best one
    bool m_bTraceWorldOnly = false; // the line of sight ignores game objects and must hit nothing

private:
    // An object that passed the view tests, waiting for its line-of-sight test.
    struct Candidate {
        zadCorvathObject* object;
        float cosine;
        float distance;
        bool tried;
    };
    // Draws an object that passes every test (drawing all), or lists it for the best-first
    // line-of-sight tests.
    void Consider(zadCorvathObject* object, const zadRenderView& view, int32 group, const zadVec3& forward);

    zadArray<Candidate> m_aCandidates; // this search's candidates, the first m_nCandidates of them
    uint32 m_nCandidates = 0;
};

// The level's object to defend, with a shield bar at it (single-player HUD); its line of sight
// ignores game objects. Inactive while the level has nothing to defend ("OnTick").
class zadCorvathHudDefendObjTracker final : public zadCorvathHudObjectTracker {
public:
    explicit zadCorvathHudDefendObjTracker(zadPlayer* player);
    ~zadCorvathHudDefendObjTracker() override;

    bool IsCandidate(zadCorvathObject* object) override;
    void DrawTarget(const float point[3], zadCorvathObject* object, float cosine, float distance) override;
    void OnTick();

    // The bar's numbers for a shield value s (clamped to 0..128): its left edge offset from the
    // point, its length and its colour (green toward red as the shield falls).
    static void BarFor(float shield, float& offsetX, float& length, uint8 colour[4]);
};

// The other players' names over their ships.
class zadCorvathHudNames final : public zadCorvathHudObjectTracker {
public:
    // The tags' font, drawn at half size.
    static constexpr const char* kFontPath = "fonts/Infinium Guardian.ttf";
    static constexpr float kFontSize = 18.0f;

    explicit zadCorvathHudNames(zadPlayer* player);

    void DrawTarget(const float point[3], zadCorvathObject* object, float cosine, float distance) override;
    // The tag's alpha for a ship at this distance and cosine: fades from 512 to 2048 units and
    // toward the edge of the view; 0 or less draws nothing.
    static float TagAlpha(float distance, float cosine);

    zadFont* m_pFont;
};

// The bracket frame around a screen point in viewport pixels: four copies of the corner image,
// each standing offset pixels out on its diagonal, drawn additively in the colour. Also the
// drawing of the objective marker.
void HudTracker_DrawTargetBrackets(const zadTextureRef& texture, const float point[3], float offset,
                                   const uint8 colour[4]);
// The defend tracker's bar at a point in viewport pixels: a 100 x 8 background and, right-aligned
// in it, the shield's bar (zadCorvathHudDefendObjTracker::BarFor).
void HudTracker_DrawDefendBar(const float point[3], float shield);
// A ship's tag at a point in viewport pixels: the name 20 units above and the numbers 20 below,
// centred, at half scale with a shadow, in the 640 x 480 HUD space.
void HudTracker_DrawNameTag(zadFont* font, const zadStr& name, const zadStr& numbers, const float point[3],
                            const uint8 colour[4]);
