// The world renderer's settings beyond its console variables (declared in worldPass.h): the
// "Subviews" statistics and the interface of the BSP debugger that the commands bspselect,
// bspfront, bspback and bspup drive (game/model/bspDebugger.h is the game's).
#pragma once

#include "framework/types.h"

class zadStatGroup;
class zadStatPerformanceTimer;
class zadTextureRenderResource;

enum class zadWorldPassTimer : int32 {
    kSubview,        // "Subview Time": the whole gather
    kAddObjects,     // "Add Objects Time"
    kAddParticles,   // "Add Particles Time"
    kAddMisc,        // "Add Misc Time"
    kVertexLighting, // "Realtime Vertex Lighting Time"
    kCount
};

// The group "Subviews" (short name "subview") and its five timers.
zadStatGroup& WorldPass_GetStatGroup();
zadStatPerformanceTimer& WorldPass_GetTimer(zadWorldPassTimer timer);

// "_visVisibleGreen" (visible) or "_visClipRed"; null before the renderer made them.
zadTextureRenderResource* WorldPass_GetVisibilityTexture(bool visible);

class zadCorvathBSPDebugger {
public:
    enum Direction { kFront, kBack, kUp };

    constexpr zadCorvathBSPDebugger() = default;
    virtual ~zadCorvathBSPDebugger() = default;
    zadCorvathBSPDebugger(const zadCorvathBSPDebugger&) = delete;
    zadCorvathBSPDebugger& operator=(const zadCorvathBSPDebugger&) = delete;

    virtual void ClearSelection() {}
    // Whether a level is being played (only then does bspselect select).
    virtual bool IsLevelPlaying() { return false; }
    // Selects node number node (-1: none given).
    virtual void SelectNode(int32 node) {}
    virtual void Move(Direction direction) {}
};

namespace zadGame {
extern zadCorvathBSPDebugger* cBSPDebugger;
} // namespace zadGame
