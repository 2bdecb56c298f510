// The world renderer's switches, debug commands, programs, textures and statistics, declared
// statically so that they exist before the engine starts.
#include "game/model/worldSettings.h"

#include "core/cmd.h"
#include "core/cvar.h"
#include "core/stats.h"
#include "framework/assert.h"
#include "framework/kstring.h"
#include "game/trails/trailManager.h"
#include "game/model/bspDebugger.h"
#include "game/model/worldPass.h"
#include "game/sfx/corvathSFX.h"

#include <cstdlib>
#include <cstring>

ZAD_CVAR_DEFINE(r_vertexLighting, "r_vertexLighting", "1", "Toggles vertex lighting", CVF_BOOL);
ZAD_CVAR_DEFINE(r_debugVisibility, "r_debugVisibility", "0", "Debug scene visibility", CVF_BOOL);
ZAD_CVAR_DEFINE(r_showSceneColor, "r_showSceneColor", "0",
                "Renders the scene using only vertex colors (for debugging purposes)", CVF_BOOL);
ZAD_CVAR_DEFINE(r_drawinterlaced, "r_drawinterlaced", "1",
                "If enabled, then attempt to reconstruct a full scene from a downsampled one", CVF_BOOL | CVF_ARCHIVE);
ZAD_CVAR_DEFINE(r_showbsp, "r_showbsp", "0", "Enables bsp visualization (debugging purposes)", CVF_BOOL);
ZAD_CVAR_DEFINE(r_chopDebugBSPPlanes, "r_chopDebugBSPPlanes", "1",
                "Confines front and back visual BSP nodes to the world geometry by splitting the planes with child "
                "and parent nodes",
                CVF_BOOL);
ZAD_CVAR_DEFINE(r_showcolzones, "r_showcolzones", "0", "Enables collision zone visualization (debugging purposes)",
                CVF_BOOL);
ZAD_CVAR_DEFINE(r_showtrigzones, "r_showtrigzones", "0", "Enables trigger zone visualization (debugging purposes)",
                CVF_BOOL);
ZAD_CVAR_DEFINE(r_showbounds, "r_showbounds", "0", "Enables bounding box visualization (debugging purposes)", CVF_BOOL);
ZAD_CVAR_DEFINE(r_showportals, "r_showportals", "0", "Enables portal visualization (debugging purposes)", CVF_BOOL);
ZAD_CVAR_DEFINE(r_showpathnodes, "r_showpathnodes", "0", "Enables path node visualization (debugging purposes)",
                CVF_BOOL);
ZAD_CVAR_DEFINE(r_showEnemyFirePositions, "r_showEnemyFirePositions", "0",
                "Enables enemy fire position visualization (debugging purposes)", CVF_BOOL);
ZAD_CVAR_DEFINE(r_showSpotFx, "r_showSpotFx", "0", "Enables spot fx visualization (debugging purposes)", CVF_BOOL);
ZAD_CVAR_DEFINE(r_showGroupCells, "r_showGroupCells", "0", "Enables group cell visualization (debugging purposes)",
                CVF_BOOL);

namespace {

// ---- the neighbouring units' start-up objects ----

// The objects the neighbouring units make at start-up, made here in one fixed order by one static
// initialiser rather than in whatever order the units' own initialisers happen to run: the
// sound-shader service (constructed on its first use, so torn down at exit in reverse order of
// this construction), then the trail manager (constant-initialised, so it already exists and
// outlives every dynamic static). The spot effect's class record and the movie display's program
// "progs/yuvMovieDisplay" join this list, after the sound-shader service, with the spot effects
// and the movie player.
struct zadWorldNeighbours {
    zadWorldNeighbours()
    {
        SFX_RegisterForGameStart();
        ZAD_ASSERT(zadGame::cTrails != nullptr);
    }
};
const zadWorldNeighbours sNeighbours;

// ---- programs and textures ----

zadGlobalRenderResource<zadShader> sWorldShader("progs/mxworld");
zadGlobalRenderResource<zadShader> sWorldWaterShader("progs/mxworld_water");
zadGlobalRenderResource<zadShader> sWorldColorOnlyShader("progs/mxworld_coloronly");
zadGlobalRenderResource<zadShader> sWorldBasicShader("progs/mxworld_basic");
zadGlobalRenderResource<zadShader> sWorldNoColorShader("progs/mxworld_nocolor");

// The water's refraction map: repeat, linear.
class zadRefractionMapTexture : public zadGlobalTexture {
public:
    explicit zadRefractionMapTexture(const char* path) : zadGlobalTexture(path, RTW_REPEAT, RTF_LINEAR) {}
};
// The visibility debug view's two colours.
class zadVisClipRedTexture : public zadColorTexture {
public:
    explicit zadVisClipRedTexture(const char* name) : zadColorTexture(name, 128, 0, 0) {}
};
class zadVisVisibleGreenTexture : public zadColorTexture {
public:
    explicit zadVisVisibleGreenTexture(const char* name) : zadColorTexture(name, 0, 128, 0) {}
};

zadGlobalTexturePtr<zadRefractionMapTexture> sRefractionMap("textures/special/refractionmap.png");
// Made with the renderer's global textures and initialised at once (their device textures exist
// from then on, and again after a restart).
zadGlobalTexturePtr<zadGlobalRenderResource<zadVisClipRedTexture>> sVisClipRed("_visClipRed");
zadGlobalTexturePtr<zadGlobalRenderResource<zadVisVisibleGreenTexture>> sVisVisibleGreen("_visVisibleGreen");

zadRHIShader* ProgramOf(zadShader& shader)
{
    return shader.m_bInitialized ? shader.m_pShader : nullptr;
}

// ---- BSP debugger commands ----

constinit zadCorvathBSPDebuggerLocal sBSPDebugger;

void BSP_Select_f()
{
    zadCorvathBSPDebugger& debugger = *zadGame::cBSPDebugger;
    debugger.ClearSelection();
    if (debugger.IsLevelPlaying()) {
        debugger.SelectNode(Cmd_Argc() > 1 ? int32(std::atoi(Cmd_Argv(1))) : -1);
    }
}
void BSP_Front_f()
{
    zadGame::cBSPDebugger->Move(zadCorvathBSPDebugger::kFront);
}
void BSP_Back_f()
{
    zadGame::cBSPDebugger->Move(zadCorvathBSPDebugger::kBack);
}
void BSP_Up_f()
{
    zadGame::cBSPDebugger->Move(zadCorvathBSPDebugger::kUp);
}

} // namespace

ZAD_CMD_DEFINE(cmdBSPSelect, "bspselect", BSP_Select_f);
ZAD_CMD_DEFINE(cmdBSPFront, "bspfront", BSP_Front_f);
ZAD_CMD_DEFINE(cmdBSPBack, "bspback", BSP_Back_f);
ZAD_CMD_DEFINE(cmdBSPUp, "bspup", BSP_Up_f);

namespace zadGame {
constinit zadCorvathBSPDebugger* cBSPDebugger = &sBSPDebugger;
} // namespace zadGame

zadCorvathBSPDebuggerLocal& BSPDebugger_Get()
{
    return sBSPDebugger;
}

zadRHIShader* GetLevelProgram()
{
    return ProgramOf(r_showSceneColor.GetBool() ? sWorldColorOnlyShader : sWorldShader);
}

zadRHIShader* GetLevelWaterProgram()
{
    return ProgramOf(r_showSceneColor.GetBool() ? sWorldColorOnlyShader : sWorldWaterShader);
}

zadRHIShader* GetLevelBasicProgram()
{
    return ProgramOf(sWorldBasicShader);
}

zadShader& WorldPass_GetShader(const char* name)
{
    zadShader* const shaders[] = {&sWorldShader, &sWorldWaterShader, &sWorldColorOnlyShader, &sWorldBasicShader,
                                  &sWorldNoColorShader};
    for (zadShader* shader : shaders) {
        if (std::strcmp(shader->m_name, name) == 0) {
            return *shader;
        }
    }
    return sWorldShader;
}

zadTextureRenderResource* WorldPass_GetRefractionMap()
{
    return sRefractionMap.Get();
}

zadTextureRenderResource* WorldPass_GetVisibilityTexture(bool visible)
{
    return visible ? static_cast<zadTextureRenderResource*>(sVisVisibleGreen.Get()) : sVisClipRed.Get();
}

// ---- statistics ----

zadStatGroup& WorldPass_GetStatGroup()
{
    static zadStatGroup group("subview", "Subviews");
    return group;
}

zadStatPerformanceTimer& WorldPass_GetTimer(zadWorldPassTimer timer)
{
    static zadStatPerformanceTimer timers[] = {
        {"Subview Time", &WorldPass_GetStatGroup()},
        {"Add Objects Time", &WorldPass_GetStatGroup()},
        {"Add Particles Time", &WorldPass_GetStatGroup()},
        {"Add Misc Time", &WorldPass_GetStatGroup()},
        {"Realtime Vertex Lighting Time", &WorldPass_GetStatGroup()},
    };
    return timers[int32(timer)];
}

namespace {
// The statistics exist from start-up, so "stat subview" lists them before the first frame.
struct StatRegistrar {
    StatRegistrar()
    {
        for (int32 i = 0; i < int32(zadWorldPassTimer::kCount); ++i) {
            WorldPass_GetTimer(zadWorldPassTimer(i));
        }
    }
} sStatRegistrar;
} // namespace
