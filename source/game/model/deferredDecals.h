// Deferred decals: blood splats that stick to the walls. A decal is a box-shaped projector in the
// world with one of four blood textures; it is not geometry. Each drawn frame every decal a
// sub-view sees is drawn over the already drawn level surfaces as a quad over the decal's screen
// rectangle, up to kDeferredDecalBatch decals of one texture a draw (a decal that covers much of
// the screen for its size is masked by a stencil of its box and drawn alone): the program rebuilds
// the surface position from the scene's linear depth and multiplies the decal texture into the
// colour.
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

#include <vector>

class zadCorvathLocalSubView;
class zadGlobalTexture;
struct zadRHIUniformMember;

extern zadCvar r_showDeferredBloodDecals;
extern zadCvar r_deferredBloodDecalStencilThreshold;
extern zadCvar r_debugDrawDeferredBloodDecals;

// A cap where an unbounded pool would let a long fight's blood (each decal lives up to 3000
// drawn frames) grow the memory and every frame's gather and draw without end.
constexpr int32 kMaxDeferredDecals = 512;
constexpr int32 kDeferredDecalTextures = 4;
// The decals one draw of the pass holds at most: the length of the arrays of the
// "DeferredDecalParams" block (and of the program's).
constexpr int32 kDeferredDecalBatch = 32;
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

// The "DeferredDecalParams" block (3 088 bytes, slot 1): the parameters of the decals of one
// draw, the decal at index i of the draw in element i of each array.
struct cUniformBufferDeferredDecalParams {
    // The decal's clip matrix from the view's origin: the offset from the eye to clip space.
    zadMatrix uVolumeMatrix[kDeferredDecalBatch];
    // The texture's turn about the projection axis, its cosine and sine, and the fade alpha.
    float uRotation[kDeferredDecalBatch][4] = {};
    float uDirection[kDeferredDecalBatch][4] = {}; // direction, 1
    float uWindowDepth[2] = {}; // {0, 0}: unit 1 holds the linear depth; else the window's, {near, far}
    float padding[2] = {};

    static void GetMembers(zadArray<zadRHIUniformMember>& members);
};
static_assert(sizeof(cUniformBufferDeferredDecalParams) == 3088, "the DeferredDecalParams block is 3 088 bytes");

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

// Where render commands run. The pass: a quad over each record's pixels, the records in the draws
// DeferredDecal_PlanDraws orders, a masked one's under its stencil.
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
// A record as the pass orders its draws: its texture, the pixels its multiply covers (see
// DeferredDecal_PixelRect) and whether it is masked by a stencil of its box.
struct zadDeferredDecalPlanItem {
    const void* texture = nullptr;
    int32 rect[4] = {};
    bool masked = false;
};
// One draw of the pass: the items order[first] .. order[first + count - 1], one texture.
struct zadDeferredDecalDraw {
    int32 first = 0;
    int32 count = 0;
    bool masked = false;
};
// The pixels a record's multiply covers in a viewport of width x height pixels, as its scissor
// rectangle did: {left, top, right, bottom}, right and bottom past the last pixel, from the pixel
// left of and above the rectangle to the one its right and bottom edges fall in, cut to the
// viewport. False when nothing is left (an empty or inverted rectangle, one off the viewport).
bool DeferredDecal_PixelRect(const float rect[4], int32 width, int32 height, int32 out[4]);
// The most corners DeferredDecal_Outline gives.
constexpr int32 kDeferredDecalOutlineMost = 12;
// The outline a record's multiply draws within its pixels (DeferredDecal_PixelRect) when the box
// its projector draws into (projectorClip's unit cube) lies in front of the view's near plane: the
// convex hull of the box's corners projected, each edge a pixel outward, cut to pixels; its
// corners in order round it, in the view's pixels. 0 when the box has no such outline (it reaches
// the near plane, the projector is not orthographic, the outline is too thin): the record draws
// its whole rectangle.
int32 DeferredDecal_Outline(const zadRenderView& view, const zadMatrix& projectorClip, const int32 pixels[4],
                            float out[kDeferredDecalOutlineMost][2]);
// Orders the pass's draws. A masked item is drawn alone, in its place. The unmasked ones between
// two masked items are drawn kDeferredDecalBatch at most a draw, each of one texture: an item joins
// the last draw of its texture unless that is full or a draw begun after it holds an item whose
// pixels meet its own (the multiply into an 8-bit target rounds at each step, so decals that
// overlap keep their order; apart, their order changes no pixel); else it begins a draw. The
// draws are in the order they were begun, each one's items in theirs.
void DeferredDecal_PlanDraws(const zadDeferredDecalPlanItem* items, int32 count, std::vector<int32>& order,
                             std::vector<zadDeferredDecalDraw>& draws);
// Marks the box of a record that needs it in the stencil (switching the stencil test on for the
// multiply, and leaving the view's matrices in the block: the box is drawn with them) or switches
// the test off. stencilReady says whether the pass already cleared the
// stencil to 128; the first masked record clears it (once a pass: on a software rasteriser a
// clear of the stencil alone is a masked write of the whole depth buffer).
void SetupDeferredDecalStencil(const zadRenderView& view, const zadDeferredDecalDrawRecord& record, float area,
                               bool& stencilReady);
