// The developer overlays of the world pass, switched by console variables: the BSP debugger's
// planes (r_showbsp), object bounds (r_showbounds), trigger areas (r_showtrigzones), collision
// zones (r_showcolzones), portals (r_showportals), path nodes (r_showpathnodes), enemy fire
// positions (r_showEnemyFirePositions), spot effects (r_showSpotFx) and the light-grid cells
// (r_showGroupCells); and the visibility view (r_debugVisibility or the wireframe cheat) that
// replaces the surface pass.
//
// The overlays are recorded by the gather into a sub-view's lateCommands list (so they draw in
// that sub-view only, after its motion blur); while the application shuts down each step runs at
// once instead (debugCommands.h).
#pragma once

#include "game/particles/particleRender.h"

class zadCorvathGroup;
class zadCorvathLevel;

class zadDebugWorldPassClients : public zadParticleWorldPassClients {
public:
    constexpr zadDebugWorldPassClients() = default;

    void AddDebugOverlays(zadCorvathLocalSubView& subView) override;
    void AddBounds(zadCorvathLocalSubView& subView, zadCorvathObject& object) override;
    void AddCollisionZoneOverlay(zadCorvathLocalSubView& subView, zadCorvathComponent& component,
                                 const zadMatrix& modelView) override;
    void DrawVisibilityDebug(zadCorvathLocalSubView& subView) override;
};

// The overlays one by one, for the level given (the level game state is the caller's check).
void DebugOverlay_AddBSP(zadCorvathLocalSubView& subView);
void DebugOverlay_AddTriggerZones(zadCorvathLocalSubView& subView, const zadCorvathGroup& group);
void DebugOverlay_AddPortals(zadCorvathLocalSubView& subView, const zadCorvathLevel& level,
                             const zadCorvathGroup& group);
void DebugOverlay_AddPathNodes(zadCorvathLocalSubView& subView, const zadCorvathLevel& level);
void DebugOverlay_AddGroupCells(zadCorvathLocalSubView& subView, const zadCorvathGroup& group);
// The markers of the enemies and of the spot effects linked into the groups directly visible from
// group, removed and hidden objects left out. A fire position of any list the enemy resolved (its
// own, its two alternates, its guns') is its offset turned by the enemy's rotation from its origin;
// its model point is the origin; ahead is the position moved 32 units along its turned direction.
struct zadDebugFirePositionMarker {
    zadVec3 position;
    zadVec3 modelPoint;
    zadVec3 ahead;
};
// A spot effect's origin and the second and third rows of its rotation.
struct zadDebugSpotEffectMarker {
    zadVec3 position;
    zadVec3 second;
    zadVec3 third;
};
void DebugOverlay_FindFirePositions(const zadCorvathGroup& group, zadArray<zadDebugFirePositionMarker>& out);
void DebugOverlay_FindSpotEffects(const zadCorvathGroup& group, zadArray<zadDebugSpotEffectMarker>& out);
// Records the markers onto list: per fire position a red sphere (16) at it, a white arrow (4) to
// the model point, a cyan sphere (8) there and a yellow arrow (8) on to ahead; per spot effect box
// lines of +-32 in (32, 0, 128) and green and blue arrows (16) 64 units along its second and third
// axes. A restoring step follows the markers.
void DebugOverlay_AddEnemyFirePositions(zadSubViewCommandList& list, const zadCorvathGroup& group);
void DebugOverlay_AddSpotEffects(zadSubViewCommandList& list, const zadCorvathGroup& group);
// The visibility view on the draw side.
void DebugOverlay_DrawVisibility(zadCorvathLocalSubView& subView);
