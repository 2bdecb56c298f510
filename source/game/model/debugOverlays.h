// The developer overlays of the world pass, switched by console variables: the BSP debugger's
// planes (r_showbsp), object bounds (r_showbounds), trigger areas (r_showtrigzones), collision
// zones (r_showcolzones), portals (r_showportals), path nodes (r_showpathnodes) and the
// light-grid cells (r_showGroupCells); and the visibility view (r_debugVisibility or the
// wireframe cheat) that replaces the surface pass.
//
// The overlays are recorded by the gather into a sub-view's lateCommands list (so they draw in
// that sub-view only, after its motion blur); while the application shuts down each step runs at
// once instead (debugCommands.h). The views of enemy fire positions and spot effects draw
// nothing yet.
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
// The visibility view on the draw side.
void DebugOverlay_DrawVisibility(zadCorvathLocalSubView& subView);
