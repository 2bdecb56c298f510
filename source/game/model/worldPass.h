// The world pass: every viewpoint on screen (a sub-view) is gathered once per drawn frame on the
// game thread and drawn where render commands run.
//
// Use, once per drawn frame:
//   zadCorvathLocalSubView* view = SubView_GetList().Add(kind, startGroup); // game thread
//   ... fill view->m_x, m_y, m_width, m_height, m_view (set up), scales, flags ...
//   SubView_GetList().BuildSubViews();   // game thread: visibility, surfaces, objects, ...
//   SubView_GetList().QueueDrawSubViews(); // a render command when threaded, else at once
//
// The sub-view records, like every draw record inside them, live in the render command list's
// frame-data blocks: the list keeps one buffer per block (index = the block's index), the game
// thread fills the current one while the draw side empties the other. A record is destroyed after
// it was drawn, which releases its render target and the references its records hold; a video
// restart ("OnRestart") destroys the pending records undrawn.
//
// The neighbours of the pass (particles, trails, lasers, flares, decals, water objects, vertex
// lighting, models, debug overlays) are reached through zadGame::cWorldPassClients, whose
// defaults do nothing; their issues replace it.
#pragma once

#include "framework/delegate.h"
#include "framework/stack.h"
#include "framework/types.h"
#include "game/model/deferredDecals.h"
#include "game/model/modelDrawRecord.h"
#include "game/model/renderView.h"
#include "game/particles/particleDrawRecord.h"
#include "renderer/frameDataList.h"
#include "renderer/renderCommandList.h"
#include "renderer/screenRect.h"
#include "renderer/texture.h"

class zadCorvathComponent;
class zadCorvathGroup;
class zadCorvathLevel;
class zadCorvathLevelRenderResource;
class zadCorvathObject;
class zadCorvathLocalSubView;
class zadParticle;
class zadTrail;
struct zadCvar;

// ---- settings -------------------------------------------------------------------------------------

extern zadCvar r_vertexLighting;
extern zadCvar r_debugVisibility;
extern zadCvar r_showSceneColor;
extern zadCvar r_drawinterlaced;
extern zadCvar r_showbsp;
extern zadCvar r_chopDebugBSPPlanes;
extern zadCvar r_showcolzones;
extern zadCvar r_showtrigzones;
extern zadCvar r_showbounds;
extern zadCvar r_showportals;
extern zadCvar r_showpathnodes;
extern zadCvar r_showEnemyFirePositions;
extern zadCvar r_showSpotFx;
extern zadCvar r_showGroupCells;

// Cheat bits of the game instance's m_cheatFlags that the pass reads.
constexpr uint32 kCheatFlagPsychedelic = 0x800;
constexpr uint32 kCheatFlagWireframe = 0x4000;

// The level programs: "progs/mxworld_coloronly" while r_showSceneColor is on, else
// "progs/mxworld" (GetLevelProgram) or "progs/mxworld_water" (GetLevelWaterProgram);
// GetLevelBasicProgram is "progs/mxworld_basic". Null while the program is not loaded.
zadRHIShader* GetLevelProgram();
zadRHIShader* GetLevelWaterProgram();
zadRHIShader* GetLevelBasicProgram();
// The global shader resources of the five level programs ("progs/mxworld_nocolor" is the
// visibility debug view's).
zadShader& WorldPass_GetShader(const char* name);
// The refraction map "textures/special/refractionmap.png" (repeat, linear); null before the
// renderer made it.
zadTextureRenderResource* WorldPass_GetRefractionMap();

// ---- records ----------------------------------------------------------------------------------------

// A group seen by a sub-view and the part of the image it is seen through.
struct zadCorvathVisibleGroup {
    zadCorvathGroup* m_pGroup = nullptr;
    zadScreenRect m_clip;
    int32 m_iPending = 0; // work counter of the visibility walk
};

typedef zadFrameDataList<zadCorvathVisibleGroup> zadVisibleGroupList;

// One texture group of one visible group, drawn with one draw call.
struct zadCorvathSurfaceDrawRecord {
    zadTextureRef m_texture;
    zadRenderResourceRef<zadCorvathLevelRenderResource> m_buffers;
    zadScreenRect m_clip;
    bool m_bWater = false;
    float m_fWaterLevel = 0.0f; // 1e30 when the whole group is under water
    uint8 m_waterColor[4] = {0, 0, 0, 255};
    int32 m_iGroup = 0;
    int32 m_nIndices = 0;
    int32 m_iFirstIndex = 0;
    int32 m_iFlags = 0; // bit 0: translucent
};

// A render command recorded for a sub-view; null entries (work that ran at once) are skipped.
typedef zadFrameDataList<zadRenderCommandBase*> zadSubViewCommandList;

// ---- the sub-view ------------------------------------------------------------------------------------

class zadCorvathLocalSubView {
public:
    enum Kind { kMainView = 0, kExtraView = 1 };
    // DrawSurfaces result bits.
    static constexpr int32 kSkippedTranslucent = 0x1;
    static constexpr int32 kSkippedWater = 0x2;

    zadCorvathLocalSubView() = default;
    // Releases the render target and the references held by the draw records.
    ~zadCorvathLocalSubView();
    zadCorvathLocalSubView(const zadCorvathLocalSubView&) = delete;
    zadCorvathLocalSubView& operator=(const zadCorvathLocalSubView&) = delete;

    // Draw side: the whole view (target, passes, post-processing, composite on the window).
    void Render();
    // Whether the view is drawn straight into the window instead of into its target and then
    // composited: the device can (SupportsDrawingIntoWindow), it is the main view, covers the
    // whole window 1:1, and nothing reads the picture or its target's attachments afterwards (no
    // multisampling, post-process anti-aliasing, interlacing, ambient occlusion, water, motion
    // blur). The decals and soft sprites read the scene's depth: where the device can copy the
    // window's depth (SupportsWindowDepthCopy) they read that instead of the linear depth.
    bool DrawsIntoWindow(bool motionBlur) const;
    // Binds the window and clears its colour, depth and stencil (the view's rectangle: the whole
    // window).
    void SetupWindow();
    // Binds and clears the view's target: colour, then the attachments something reads this
    // frame: linear depth (the ambient occlusion, the water, soft particles, the decals, the
    // motion blur) and screen-space velocity (the motion blur alone; it implies linear depth).
    void SetupRenderTarget(bool linearDepth = true, bool velocity = true);
    // Whether a pass of this frame reads the linear depth: the ambient occlusion, water in view,
    // a soft sprite (softness above 0) among m_sprites, decals gathered into m_decals, the motion
    // blur. Without them the surfaces write colour alone (straight into the window where they
    // can) and RenderParticles gets no depth texture.
    bool ReadsLinearDepth(bool motionBlur) const;
    // Whether a soft sprite (softness above 0) is among m_sprites.
    bool HasSoftSprite() const;
    // The state the surfaces start from in either framebuffer: culling, depth test, the view's
    // viewport and a full scissor rectangle.
    void SetupDrawState();
    // The level surfaces of one pass; bits kSkippedTranslucent and kSkippedWater.
    int32 DrawSurfaces(bool translucentPass, bool waterPass);
    // The model pass; whether translucent texture groups were skipped. Draws nothing until the
    // models exist.
    bool DrawModels(bool translucentPass);
    zadRHITexture* GetResolvedAttachment(int32 format, int32 index);
    // The scene's depth for a pass that reads it (the decals, the soft sprites): the target's linear
    // depth attachment, or, drawn into the window, the window's depth and stencil as they are now,
    // copied into a texture upside down (zadRHIState::CopyWindowDepthUpsideDown; one copy serves
    // the decals and the soft sprites when no opaque model is drawn in between). Null when there is
    // none.
    zadRHITexture* GetSceneDepthTexture();
    // How the programs read GetSceneDepthTexture: {0, 0} for the linear depth; for the window's
    // depth, {near, far} of the view's projection, by which they turn a depth value into the distance
    // along the view direction (and they read the texture's rows from the top).
    void GetSceneDepthUnpack(float out[2]) const;
    zadRHITexture* GetSceneVelocityTexture() { return GetResolvedAttachment(RPF_RG32F, 2); }
    zadRHITexture* CopySceneColor();
    void DrawWater(zadRHITexture* depth, zadRHITexture* sceneCopy);
    void ApplyAmbientOcclusion(zadRHITexture* depth);
    void ApplyMotionBlur(zadRHITexture* depth, zadRHITexture* velocity);

    // Gather side: the surfaces of one visible group (and its animations' dirty marks).
    void RecordGroupSurfaces(const zadCorvathVisibleGroup& visible, const uint8 psychedelicTint[4]);

    int32 m_x = 0;
    int32 m_y = 0;
    int32 m_width = 0;
    int32 m_height = 0;
    zadRenderView m_view;
    zadFrameDataList<zadModelDrawRecord> m_models;
    zadFrameDataList<zadCorvathSurfaceDrawRecord> m_surfaces;
    zadFrameDataList<zadParticleDrawRecord> m_sprites; // the sprites in view: the soft ones read the depth
    zadFrameDataList<zadDeferredDecalDrawRecord> m_decals; // the decals in view: their pass reads the depth
    zadFrameDataList<zadTrail*> m_trails;
    zadSubViewCommandList m_commands;
    zadSubViewCommandList m_water;
    zadSubViewCommandList m_lateCommands;
    zadVisibleGroupList m_visibleGroups;
    bool m_bSeeAll = false;
    int32 m_iStartGroup = 0;
    int32 m_iKind = kMainView;
    zadRefCountPtr<zadRHIRenderTarget> m_pRenderTarget;
    bool m_bIntoWindow = false; // this frame is drawn straight into the window (Render)
    // Drawn into the window: its depth as copied this frame, while nothing has drawn depth since.
    zadRefCountPtr<zadRHITexture> m_windowDepthCopy;
    bool m_bSkipMotionBlur = false;
    float m_fScaleX = 1.0f;
    float m_fScaleY = 1.0f;
    int32 m_iLocalPlayer = -1;
};

// Appends a command that runs fn where render commands run, built in frame data.
template <typename F>
void SubView_AddCommand(zadSubViewCommandList& list, const F& fn)
{
    void* storage = Render_GetCommandList().AllocateFromFrameData(sizeof(zadRenderCommand<F>));
    zadRenderCommandBase** entry = list.Add();
    *entry = new (storage) zadRenderCommand<F>(fn);
}
// Runs every non-null command of the list in order, then destroys it; the list is emptied.
void SubView_ExecuteCommands(zadSubViewCommandList& list);

// ---- the sub-view list ------------------------------------------------------------------------------

class zadCorvathLocalSubViewList {
public:
    zadCorvathLocalSubViewList();
    ~zadCorvathLocalSubViewList();
    zadCorvathLocalSubViewList(const zadCorvathLocalSubViewList&) = delete;
    zadCorvathLocalSubViewList& operator=(const zadCorvathLocalSubViewList&) = delete;

    // Game thread: a new record in the current buffer (defaults: empty lists, scale 1, local
    // player -1), for the caller to fill.
    zadCorvathLocalSubView* Add(int32 kind, int32 startGroup);
    // Game thread, once per drawn frame after the frame's Adds.
    void BuildSubViews();
    // Where render commands run: renders and destroys the records of the buffer to draw.
    void DrawSubViews();
    // Game thread: DrawSubViews as a render command when threaded, else at once.
    void QueueDrawSubViews();
    // Destroys the records of a buffer undrawn and empties it.
    void DestroyBuffer(int32 buffer);
    // "OnRestart": the current buffer's records, and the other's when threaded, are destroyed.
    void OnRestart();

    // The buffer the game thread fills (the frame-data block index).
    static int32 CurrentBuffer();
    // The buffer DrawSubViews draws: the other one while render commands are threaded.
    static int32 DrawBuffer();

    zadFrameDataList<zadCorvathLocalSubView>& List(int32 buffer) { return m_lists[buffer & 1]; }

    // The world pass's last GPU time in milliseconds.
    double m_gpuTimeMs = 0.0;

private:
    zadFrameDataList<zadCorvathLocalSubView> m_lists[2];
    zadDelegateConnection m_restart;
};

// The one list of the process.
zadCorvathLocalSubViewList& SubView_GetList();

// ---- visibility (portal walk) -------------------------------------------------------------------------

// Fills visibleGroups for the view from startGroup (the record of the start group first); sets
// the groups' visible-this-frame flags. seeAll: every group with the full window rectangle.
void ComputeVisibleGroups(zadVisibleGroupList& visibleGroups, const zadRenderView& view, uint32 startGroup,
                          bool seeAll);
bool SubView_IsGroupVisible(const zadVisibleGroupList& visibleGroups, int32 group);
zadCorvathVisibleGroup* SubView_FindVisibleGroup(const zadVisibleGroupList& visibleGroups, int32 group);
// The screen rectangle an object with bounds in group may cover: its group's rectangle grown by
// the rectangles of visible groups behind portals its bounds touch; empty when its group is not
// visible.
void SubView_GetObjectClipRect(const zadVisibleGroupList& visibleGroups, zadScreenRect& out, const zadBBox& bounds,
                               int32 group);

// ---- dirty groups -------------------------------------------------------------------------------------

// Groups whose animated texture coordinates must be rewritten this frame.
void MarkGroupDirty(uint32 group);
bool IsGroupDirty(uint32 group);
void ClearDirtyGroups();
const zadStack<uint32>& GetDirtyGroups();

// The level vertex format the level surfaces and the models share: position, texture
// coordinates, colour, normal; stride 36.
inline constexpr zadRHIVertexAttribute kLevelVertexFormat[4] = {
    {0, RVF_FLOAT3, 0, 0},
    {1, RVF_FLOAT2, 12, 0},
    {2, RVF_UBYTE4N, 32, 0},
    {3, RVF_FLOAT3, 20, 0},
};

// Hands the texture-coordinate pair of the animation's current frame to write(vertex, pair) for
// each listed vertex (the animation's first vertex + the listed index) below vertexCount; a vertex
// at or beyond it is skipped without taking a pair. pair points at u then v (32-bit values).
// False, writing nothing, when the frame is outside the animation's frames or values.
template <typename Anim, typename F>
bool PolyAnim_WriteFrame(const Anim& anim, uint64 vertexCount, const F& write)
{
    const uint64 listed = anim.m_vertices.Length();
    const int32 frame = anim.m_iCurrentFrame;
    if (frame < 0 || uint32(frame) >= anim.m_nFrames ||
        (uint64(frame) + 1) * listed * 2 > anim.m_frameValues.Length()) {
        return false;
    }
    const uint32* pairs = &anim.m_frameValues[uint64(frame) * listed * 2];
    uint64 k = 0;
    for (uint64 i = 0; i < listed; ++i) {
        const uint64 v = uint64(anim.m_firstVertex) + anim.m_vertices[i];
        if (v >= vertexCount) {
            continue;
        }
        write(v, &pairs[k * 2]);
        ++k;
    }
    return true;
}

// Rewrites the animated texture coordinates of a group into its CPU vertices and marks its
// render resource dirty. A frame index beyond an animation's frames skips that animation with
// one warning.
void ApplySurfaceAnimations(zadCorvathGroup& group);
// Writes the CPU texture coordinates and colours of a dirty group's vertices into its device
// buffer: queued as a render command when recording, else at once.
void UpdateGroupVertexBuffer(const zadRenderResourceRef<zadCorvathLevelRenderResource>& resource);

// ---- neighbours ---------------------------------------------------------------------------------------

// What the pass asks of the systems that come later. Every default does nothing; the level's
// base colours stay as they are.
class zadWorldPassClients {
public:
    constexpr zadWorldPassClients() = default;
    virtual ~zadWorldPassClients() = default;
    zadWorldPassClients(const zadWorldPassClients&) = delete;
    zadWorldPassClients& operator=(const zadWorldPassClients&) = delete;

    // Gather side (game thread).
    virtual void TickDeferredDecals() {}
    // Drops every deferred decal (the level's end).
    virtual void ClearDeferredDecals() {}
    virtual void AddParticles(zadCorvathLocalSubView& subView) {}
    virtual void DrawTrails(zadCorvathLocalSubView& subView) {}
    virtual void DrawLasers(zadCorvathLocalSubView& subView) {}
    virtual void AddWater(zadCorvathLocalSubView& subView, zadCorvathLevel& level) {}
    virtual void GatherDeferredDecals(zadCorvathLocalSubView& subView) {}
    virtual void MarkVisibleLights(zadCorvathLocalSubView& subView) {}
    // The r_show overlays in their order (bsp, trigger zones, portals, path nodes, enemy fire
    // positions, spot effects, group cells).
    virtual void AddDebugOverlays(zadCorvathLocalSubView& subView) {}
    // An object's box for r_showbounds.
    virtual void AddBounds(zadCorvathLocalSubView& subView, zadCorvathObject& object) {}
    // A component's collision zones for r_showcolzones, at its model-view matrix.
    virtual void AddCollisionZoneOverlay(zadCorvathLocalSubView& subView, zadCorvathComponent& component,
                                         const zadMatrix& modelView)
    {
    }
    virtual void UpdateVertexLightMatrices() {}
    virtual void LightGroupVertices(zadCorvathGroup& group) {}
    virtual void LightVisibleModels(zadCorvathLocalSubView& subView) {}
    // The psychedelic cheat's model tint (RGBA).
    virtual void GetPsychedelicModelTint(uint8 out[4])
    {
        out[0] = out[1] = out[2] = 0;
        out[3] = 255;
    }

    // Draw side.
    virtual void DrawDeferredDecals(zadCorvathLocalSubView& subView) {}
    // The model pass; whether translucent texture groups were skipped.
    virtual bool DrawModels(zadCorvathLocalSubView& subView, bool translucentPass) { return false; }
    virtual void RenderParticles(zadCorvathLocalSubView& subView, zadRHITexture* depth) {}
    // Replaces the surface pass under r_debugVisibility or the wireframe cheat.
    virtual void DrawVisibilityDebug(zadCorvathLocalSubView& subView) {}
};

namespace zadGame {
extern zadWorldPassClients* cWorldPassClients;
} // namespace zadGame
