// Deferred decals: blood splats that stick to the walls. A decal is a box-shaped projector in the
// world with one of four blood textures; it is not geometry. Each drawn frame every decal a
// sub-view sees is drawn as a full-window pass over the already drawn level surfaces, scissored
// to the decal's screen rectangle (and, for decals that cover much of the screen for their size,
// masked by a stencil of the box): its program rebuilds the surface position from the scene's
// linear depth and multiplies the decal texture into the colour.
//
// Use:
//   AddDeferredDecal(position, orientation, rotation, width, height, depth); // game thread
//   TickDeferredDecals();                 // once per drawn frame (the world pass's first step)
//   GatherDeferredDecals(subView);        // once per sub-view (the world pass's gather)
//   DrawDeferredDecals(subView);          // where render commands run, after the opaque surfaces
//   ClearDeferredDecals();                // the level's end
//
// Decals age by a fixed 1/60 per drawn frame, not by real time: a lifetime of 10 to 50 is 600 to
// 3000 drawn frames, then the fade takes 60 drawn frames. At most kMaxDeferredDecals are active;
// a new decal beyond that retires the oldest. r_showDeferredBloodDecals 0 adds, gathers and draws
// none (the active ones still age and expire).
//
// The active decals, their pool and the two stacks belong to the game thread; the draw side reads
// only the sub-view's draw records, which are copies in the frame data.
#pragma once

#include "core/cvar.h"
#include "framework/linkList.h"
#include "framework/types.h"
#include "geometry/boundingBox.h"
#include "math/matrix.h"
#include "math/quaternion.h"
#include "math/vector.h"
#include "renderer/renderView.h"

class zadCorvathLocalSubView;
class zadGlobalTexture;
struct zadRHIUniformMember;

extern zadCvar r_showDeferredBloodDecals;
extern zadCvar r_deferredBloodDecalStencilThreshold;
extern zadCvar r_debugDrawDeferredBloodDecals;

constexpr int32 kMaxDeferredDecals = 512;
constexpr int32 kDeferredDecalTextures = 4;
// The age step of one drawn frame.
constexpr float kDeferredDecalStep = 0.016666668f;
// Decals at this distance from a view's eye or further are not gathered (the square).
constexpr float kDeferredDecalMaxDistanceSq = 16777216.0f;

// One active decal.
struct zadDeferredDecal {
    zadRenderView m_projector; // origin, orientation, orthographic projection, combined matrix
    zadVec3 m_direction;       // unit projection direction (the orientation's forward row)
    zadOrientedBox m_volume;   // the decal's volume as eight world corners
    zadBBox m_bounds;          // the axis-aligned world box of the volume
    zadGlobalTexture* m_pTexture = nullptr;
    float m_fRotation = 0.0f; // of the texture about the projection axis
    float m_fLifetime = 0.0f; // left before the fade starts, in units of 60 drawn frames
    float m_fFade = 0.0f;     // 1 while alive, down to 0 during the fade: the program's opacity
    float m_fAge = 0.0f;
    bool m_bExpires = false;
    zadLinkList<zadDeferredDecal> m_link; // in the active list, in creation order
    // The projector's extra values.
    float m_fWidth = 0.0f;
    float m_fHeight = 0.0f;
    float m_fDepth = 0.0f;

    zadDeferredDecal();

    // Builds the projector of a decal at position, turned by orientation, of the three sizes.
    static void SetupProjector(zadDeferredDecal& out, const zadVec3& position, const zadQuat& orientation,
                               float width, float height, float depth);
    // Copies the projector, direction, volume and bounds of other.
    void CopyProjector(const zadDeferredDecal& other);
};

// The payload of a sub-view's decal list: everything the draw side reads, copied.
struct zadDeferredDecalDrawRecord {
    zadRenderView m_projector;
    zadVec3 m_direction;
    zadOrientedBox m_volume;
    zadBBox m_bounds;
    zadGlobalTexture* m_pTexture = nullptr;
    float m_fRotation = 0.0f;
    float m_fFade = 0.0f;
    // Screen rectangle in pixels {min x, min y, max x, max y}; empty (1e30, 1e30, -1e30, -1e30).
    float m_rect[4] = {1e30f, 1e30f, -1e30f, -1e30f};
    float m_fScreenWidth = 0.0f;
    float m_fScreenHeight = 0.0f;
};

// The "DeferredDecalParams" block (112 bytes, slot 1).
struct cUniformBufferDeferredDecalParams {
    // The decal's clip matrix from the view's origin: the offset from the eye to clip space.
    zadMatrix uVolumeMatrix;
    float uRotation = 0.0f;
    float uRotationCos = 1.0f; // cos(uRotation), sin(uRotation)
    float uRotationSin = 0.0f;
    float padding0 = 0.0f;
    float uDirection[4] = {}; // direction, 1
    float uFadeAlpha = 0.0f;
    float padding1 = 0.0f;
    float uWindowDepth[2] = {}; // {0, 0}: unit 1 holds the linear depth; else the window's, {near, far}

    static void GetMembers(zadArray<zadRHIUniformMember>& members);
};
static_assert(sizeof(cUniformBufferDeferredDecalParams) == 112, "the DeferredDecalParams block is 112 bytes");

// Game thread.
void AddDeferredDecal(const zadVec3& position, const zadQuat& orientation, float rotation, float width, float height,
                      float depth);
void TickDeferredDecals();
void ClearDeferredDecals();
void GatherDeferredDecals(zadCorvathLocalSubView& subView);
// The head of the active list (creation order) and its length.
zadLinkList<zadDeferredDecal>& DeferredDecal_ActiveList();
int32 DeferredDecal_ActiveCount();
// Records of the pool in use and free.
int32 DeferredDecal_PoolUsed();
int32 DeferredDecal_PoolFree();
// The four decal textures by index.
zadGlobalTexture* DeferredDecal_GetTexture(int32 index);

// Where render commands run.
void DrawDeferredDecals(zadCorvathLocalSubView& subView);
void DrawDeferredDecalDebug(zadCorvathLocalSubView& subView);
// The decal program's volume matrix: the record's clip matrix taken from the eye, so that the
// program takes the offset from the eye (its ray times the depth) to the decal's clip space.
void DeferredDecal_EyeVolumeMatrix(zadMatrix& out, const zadMatrix& clip, const zadVec3& eye);
// The box a masked record's stencil marks, in zadBBox::GetCorners's order: the one its projector
// draws into (outside it the program changes nothing), or its volume where the projector is not
// orthographic.
void DeferredDecal_StencilBox(zadVec3 out[8], const zadDeferredDecalDrawRecord& record);
// The area of a record's rectangle: 1e30 when it is inverted or not positive.
float DeferredDecal_ScreenArea(const zadDeferredDecalDrawRecord& record);
// Whether the record is masked by a stencil of its box: its volume / area at or below the
// threshold and the eye outside the box.
bool DeferredDecal_NeedsStencil(const zadRenderView& view, const zadDeferredDecalDrawRecord& record, float area);
// Marks the box of a record that needs it in the stencil (switching the stencil test on for the
// multiply, and leaving the view's matrices in the block: the box is drawn with them) or switches
// the test off. stencilReady says whether the pass already cleared the
// stencil to 128; the first masked record clears it (once a pass: on a software rasteriser a
// clear of the stencil alone is a masked write of the whole depth buffer).
void SetupDeferredDecalStencil(const zadRenderView& view, const zadDeferredDecalDrawRecord& record, float area,
                               bool& stencilReady);
