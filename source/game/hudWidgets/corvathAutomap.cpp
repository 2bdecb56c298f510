/*
 * Draws a three-dimensional map of the level's rooms and lets the mouse, the stick and the
 * movement actions turn, zoom and shift it. On the game thread ProcessInput and Tick change the
 * angles, zoom and centre; Draw then picks the rooms, builds a view from the interpolated values
 * and records commands that draw from one of two room lists. Those commands sum the rooms into
 * textures, resolve them to a picture, smooth that onto the window, then add the arrow and the
 * title. World positions are scaled by 0.25 into map units before drawing. Draw also stores the
 * extent that limits Tick's zoom and centre.
 */
#include "game/hudWidgets/corvathAutomap.h"

#include "core/actions.h"
#include "core/cmd.h"
#include "core/cvar.h"
#include "game/corvathGame.h"
#include "game/game.h"
#include "game/gameMode/gameMode.h"
#include "game/gameState/gameState.h"
#include "game/model/corvathMX.h"
#include "game/model/worldPass.h"
#include "game/player/player.h"
#include "game/player/playerCmd.h"
#include "game/playerPuppet/puppet.h"
#include "platform/inputEvent.h"
#include "platform/platformApp.h"
#include "renderer/batchedVertices.h"
#include "renderer/debugDraw.h"
#include "renderer/postProcessAA.h"
#include "renderer/renderCommandList.h"
#include "renderer/renderFont.h"
#include "renderer/renderScreen.h"
#include "renderer/renderTargetCache.h"
#include "renderer/renderUtils.h"
#include "renderer/renderView.h"
#include "renderer/renderer.h"
#include "renderer/texture.h"
#include "rhi/rhi.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <utility>

namespace {

constexpr float kAutomapPi = std::numbers::pi_v<float>;
constexpr float kAutomapHalfPi = kAutomapPi / 2.0f;
// Tested against the game's cheat flags in Draw; like the ship's PSF_AUTOMAP flag, it makes
// ChooseRooms take every group.
constexpr uint32 kAutomapCheatRevealAll = 0x400;

zadGlobalRenderResource<zadShader> sAutomapRoomsShader("progs/mxworld_automap");
zadGlobalRenderResource<zadShader> sAutomapResolveShader("progs/automapResolve");
zadGlobalRenderResource<zadShader> sAutomapResolveFlatShader("progs/automapResolveFlat");
// One flat colour per room state: blue for a room drawn but not yet visited, orange for a visited
// one, green for the one the ship is in.
zadGlobalRenderResource<zadColorTexture> sAutomapBlue("_automapBlue", 56, 112, 168);
zadGlobalRenderResource<zadColorTexture> sAutomapOrange("_automapOrange", 224, 56, 0);
zadGlobalRenderResource<zadColorTexture> sAutomapGreen("_automapBrightGreen", 64, 255, 64);

zadCorvathAutomapLocal sAutomap;

// An angle added to another, both wrapped into [-pi, pi] first.
zadAngle AutomapTurn(const zadAngle& angle, float by)
{
    return angle + zadAngle(by);
}

// The frame block the game thread records into (0 when commands run at once).
int32 AutomapRecordingBlock()
{
    // The same index picks the room list in Draw, so the game thread fills one list while commands
    // recorded into the other block can still read theirs.
    zadRenderCommandList& commands = Render_GetCommandList();
    return commands.IsRecording() ? commands.m_current.load() : 0;
}

void Automap_f()
{
    sAutomap.Command();
}

// Test hooks and switches. The counts below are refreshed by AutomapDrawRooms while a pass mark is
// set; sAutomapFullPasses turns the tile shortcut off.
void (*sAutomapPassMark)(int32 pass) = nullptr;
int32 sAutomapEdgeCount = 0;
int32 sAutomapEdgeTileRuns = 0;
bool sAutomapFullPasses = false;

void AutomapMarkPass(int32 pass)
{
    if (sAutomapPassMark != nullptr) {
        sAutomapPassMark(pass);
    }
}

// ---- render side ---------------------------------------------------------------------------------

// The edges of the frame being drawn, kept between frames so that their storage is made once.
zadCorvathAutomapLocal::EdgeList sAutomapEdges;

// Adds the edges a room's drawn triangles (its vertices scaled to map units) make.
zadArray<zadVec3> sAutomapRoomCorners{256};

// Applies on the CPU the 0.25 scale that AutomapDrawRooms gives the same vertices through its
// matrix. The two factors must stay equal, or the edges would fall beside the drawn rooms and the
// wrong tiles would be refined.
void AutomapAddRoomEdges(const zadRenderView& view, const zadCorvathLevelRenderResource& geometry, int32 width,
                         int32 height, zadCorvathAutomapLocal::EdgeList& edges)
{
    const uint32 vertexCount = geometry.m_vertices.Length();
    zadArray<zadVec3>& corners = sAutomapRoomCorners;
    // The array only grows, so it may be longer than this room needs; vertexCount, not its length,
    // is what gets passed on.
    if (corners.Length() < vertexCount) {
        corners.PushSlots(vertexCount - corners.Length());
    }
    for (uint32 i = 0; i < vertexCount; ++i) {
        const float* p = geometry.m_vertices[i].m_position;
        corners[i] = zadVec3(p[0] * 0.25f, p[1] * 0.25f, p[2] * 0.25f);
    }
    zadCorvathAutomapLocal::AddRoomEdges(view.m_matrices.clip, corners.Data(), vertexCount, geometry.m_indices.Data(),
                                         geometry.m_indices.Length(), width, height, edges);
}

// The tiles (kEdgeTile pixels square, row 0 at the top) the edges of the frame come within
// kEdgeMargin of, one byte each, and the runs of such tiles along each row: kept between frames so
// that their storage is made once.
constexpr int32 kAutomapTile = zadCorvathAutomapLocal::kEdgeTile;
zadArray<uint8> sAutomapTiles{1024};
zadArray<int32> sAutomapRuns{1024}; // row, first column, end column
uint32 sAutomapRunCount = 0;

// Marks the tiles near the edges and gathers their runs; false when the runs' quads would not fit
// the immediate batch twice beside the arrow's and the title's.
bool AutomapMarkTiles(const zadCorvathAutomapLocal::EdgeList& edges, int32 width, int32 height)
{
    // Rounded up, so a partial tile at the right or bottom still counts; AutomapDrawTiles cuts it
    // back to the target's size.
    const int32 columns = (width + kAutomapTile - 1) / kAutomapTile;
    const int32 rows = (height + kAutomapTile - 1) / kAutomapTile;
    const uint32 tileCount = uint32(columns) * uint32(rows);
    if (sAutomapTiles.Length() < tileCount) {
        sAutomapTiles.PushSlots(tileCount - sAutomapTiles.Length());
    }
    uint8* tiles = sAutomapTiles.Data();
    // The storage is reused between frames, so last frame's marks have to be wiped.
    std::fill_n(tiles, tileCount, uint8(0));
    // Points every two pixels along each edge: every point of the edge lies within one pixel of
    // one, so the tiles within the margin plus one pixel of the points hold the band.
    constexpr float kStep = 2.0f;
    constexpr float kReach = zadCorvathAutomapLocal::kEdgeMargin + 1.0f;
    for (uint32 i = 0; i < edges.m_count; ++i) {
        const zadCorvathAutomapLocal::Edge& e = edges.m_edges[i];
        // The longer axis sets the spacing: an edge 5 pixels long gets ceil(2.5) = 3 steps, points
        // about 1.7 pixels apart. An edge of no length gets 0 steps and one point at its start,
        // which is why t avoids the division.
        const float length = std::max(std::fabs(e.x1 - e.x0), std::fabs(e.y1 - e.y0));
        const int32 steps = int32(std::ceil(length / kStep));
        for (int32 k = 0; k <= steps; ++k) {
            const float t = steps > 0 ? float(k) / float(steps) : 0.0f;
            const float x = e.x0 + (e.x1 - e.x0) * t;
            const float y = e.y0 + (e.y1 - e.y0) * t;
            // Clamping keeps the writes inside the array; a point just off the target marks the
            // border tiles nearest to it, which costs a little drawing and changes no pixel.
            const int32 c0 = std::clamp(int32(std::floor((x - kReach) / kAutomapTile)), 0, columns - 1);
            const int32 c1 = std::clamp(int32(std::floor((x + kReach) / kAutomapTile)), 0, columns - 1);
            const int32 r0 = std::clamp(int32(std::floor((y - kReach) / kAutomapTile)), 0, rows - 1);
            const int32 r1 = std::clamp(int32(std::floor((y + kReach) / kAutomapTile)), 0, rows - 1);
            for (int32 r = r0; r <= r1; ++r) {
                std::fill(tiles + r * columns + c0, tiles + r * columns + c1 + 1, uint8(1));
            }
        }
    }
    const uint64 budget = Render_GetImmediateBatch().GetMaxVertices();
    sAutomapRunCount = 0;
    for (int32 r = 0; r < rows; ++r) {
        for (int32 c = 0; c < columns;) {
            if (tiles[r * columns + c] == 0) {
                ++c;
                continue;
            }
            const int32 first = c;
            while (c < columns && tiles[r * columns + c] != 0) {
                ++c;
            }
            // A run is one quad of four vertices and is drawn once in the resolve and once in
            // FXAA, hence 8 per run; 4096 are held back for the rest. On false the caller draws
            // everything whole, so the half-filled run list goes unread.
            if (uint64(sAutomapRunCount + 1) * 8 + 4096 > budget) {
                return false;
            }
            if (sAutomapRuns.Length() < (sAutomapRunCount + 1) * 3) {
                // Grows by at least 768 numbers, room for 256 runs, and doubles once it is larger
                // than that.
                sAutomapRuns.PushSlots(std::max(sAutomapRuns.Length(), 768u));
            }
            // Taken after the growth, so that it points into the array's present storage.
            int32* run = &sAutomapRuns[sAutomapRunCount * 3];
            run[0] = r;
            run[1] = first;
            // The end column is one past the last marked tile: marks in columns 2, 3 and 4 give
            // first 2 and end 5.
            run[2] = c;
            ++sAutomapRunCount;
        }
    }
    return true;
}

// Draws with the bound program over the width x height viewport either all of it (whole) or the
// runs of tiles near the edges, with texture coordinates as the viewport quad's.
void AutomapDrawTiles(bool whole, int32 width, int32 height)
{
    static const uint8 kWhite[4] = {255, 255, 255, 255};
    const float W = float(width);
    const float H = float(height);
    const float top = Render_QuadTopT();
    const float bottom = Render_QuadBottomT();
    zadScopedProjectionMatrix projection(zadMatrix{});
    // Places the quads in pixels with y running down from the top, the same layout as the tiles'
    // rows.
    zadScopedModelViewMatrix modelView(Render_OrthoMatrix(0.0f, 0.0f, W, H));
    zadBatchedVertices& batch = Render_GetImmediateBatch();
    if (whole) {
        batch.AddQuad(0.0f, 0.0f, 0.0f, W, H, 0.0f, top, 1.0f, bottom, kWhite);
    } else {
        for (uint32 i = 0; i < sAutomapRunCount; ++i) {
            const int32* run = &sAutomapRuns[i * 3];
            const float y0 = float(run[0] * kAutomapTile);
            const float y1 = std::min(float((run[0] + 1) * kAutomapTile), H);
            const float x0 = float(run[1] * kAutomapTile);
            const float x1 = std::min(float(run[2] * kAutomapTile), W);
            // The coordinates are the ones the whole quad has at the same pixels, so a tile reads
            // the texels a full pass would. With top 1, bottom 0 and a height of 100, a tile
            // starting at y 25 gets 0.75.
            batch.AddQuad(x0, y0, 0.0f, x1 - x0, y1 - y0, x0 / W, top + (bottom - top) * (y0 / H), x1 / W,
                          top + (bottom - top) * (y1 / H), kWhite);
        }
    }
    // Only the depth mask is put back at the end. The depth test and culling stay off, so a later
    // pass that wants them has to turn them on itself.
    zadRHI::cState->EnableDepthTest(false);
    zadRHI::cState->SetDepthMask(0);
    zadRHI::cState->EnableCull(false);
    if (batch.GetPendingVertexCount() > 0) {
        batch.DrawTriangles();
    }
    zadRHI::cState->SetDepthMask(1);
}

// The rooms pass, the resolve, and FXAA from the resolved picture onto the window. The resolve
// and FXAA cover only the window rectangle the drawn rooms can reach (FXAA changes no pixel whose
// neighbours are all the black background); the rest of the window is cleared to that black.
// Within it, the fill (the flat resolve) and a copy cover the rectangle, and the full resolve and
// FXAA then run again over the tiles near the edges where the picture can jump: elsewhere every
// texel and its neighbours hold one colour and face value, so both give the same pixels for a
// fraction of the texture reads. Both resolves write opaque pixels, so drawing a pixel again
// changes nothing.
void AutomapDrawRooms(zadRenderView& view, const zadArray<zadCorvathAutomapRoom>& rooms)
{
    zadRHIState* state = zadRHI::cState;
    if (state == nullptr) {
        return;
    }
    // Uploaded before the rooms program draws; this also writes to the view, which is why the
    // caller passes a copy of its own.
    view.UploadUniforms();
    if (!sAutomapRoomsShader.IsUsable() || !sAutomapResolveShader.IsUsable()) {
        return;
    }
    state->EnableBlend(false);
    state->SetDepthMask(1);
    state->EnableMultisample(false);
    const zadRHIViewport* viewport = state->GetViewport();
    const int32 width = viewport != nullptr ? viewport->width : 0;
    const int32 height = viewport != nullptr ? viewport->height : 0;
    if (width <= 0 || height <= 0) {
        return;
    }
    // Copied before the passes set viewports of their own. The picture is drawn at 0, 0 in its
    // textures and needs this offset to land in the player's part of the window.
    const int32 viewX = viewport->x;
    const int32 viewY = viewport->y;

    zadRefCountPtr<zadRHIRenderTarget> faces(RTCache_GetRenderTarget(width, height, RCLEAR_COLOR | RCLEAR_DEPTH));
    if (faces.RefType() == nullptr) {
        return;
    }
    // Two attachments of one target: the rooms program fills both in a single pass, colour in 0
    // and the value the resolve compares in 1.
    zadRefCountPtr<zadRHITexture> colour(
        RTCache_GetTexture(width, height, faces.RefType()->m_samples, RPF_RGBA8, RTF_LINEAR, RTW_CLAMP, 1));
    zadRefCountPtr<zadRHITexture> edgeValues(
        RTCache_GetTexture(width, height, faces.RefType()->m_samples, RPF_R32F, RTF_LINEAR, RTW_CLAMP, 1));
    if (colour.RefType() == nullptr || edgeValues.RefType() == nullptr) {
        return;
    }
    faces.RefType()->AttachColor(0, colour.RefType(), RPF_RGBA8, 0);
    faces.RefType()->AttachColor(1, edgeValues.RefType(), RPF_R32F, 0);

    zadRHIShader* resolve = sAutomapResolveShader.m_pShader;
    resolve->Bind();
    // The size of one texel in texture coordinates, with which the resolve steps to neighbouring
    // texels; it follows the target's size, so it is set each frame.
    const float texel[2] = {1.0f / float(width), 1.0f / float(height)};
    resolve->SetUniformVec2("uTexelSize", texel);
    state->SetClearColor(0.0f, 0.0f, 0.0f, 1.0f);

    zadRefCountPtr<zadRHIRenderTarget> picture(RTCache_GetRenderTarget(width, height, RCLEAR_COLOR));
    if (picture.RefType() == nullptr) {
        return;
    }
    zadRefCountPtr<zadRHITexture> pictureColour(
        RTCache_GetTexture(width, height, picture.RefType()->m_samples, RPF_RGBA8, RTF_LINEAR, RTW_CLAMP, 1));
    if (pictureColour.RefType() == nullptr) {
        return;
    }
    picture.RefType()->AttachColor(0, pictureColour.RefType(), RPF_RGBA8, 0);

    sAutomapRoomsShader.m_pShader->Bind();
    // Turned off before the clear, which a scissor left on by earlier drawing could limit to part
    // of the target.
    state->EnableScissorTest(false);
    state->BindRenderTargetAndClear(faces.RefType(), 0.0f, 0.0f, 0.0f, 1.0f, 15);
    state->EnableCull(true);
    // No depth test and additive blending: faces behind one another sum up in both attachments, so
    // the rooms need no sorting.
    state->EnableDepthTest(false);
    state->EnableBlend(true);
    state->SetBlendFunc(RBF_ONE, RBF_ONE, RBF_ONE, RBF_ONE);
    state->SetViewport(0, 0, width, height);
    state->SetActiveTextureUnit(0);
    // Grows by the box of each room that is really drawn; ScreenArea turns it into the rectangle
    // the later passes cover. With no room drawn it stays empty and both later passes are skipped.
    zadBBox drawn;
    drawn.Clear();
    zadCorvathAutomapLocal::EdgeList& edges = sAutomapEdges;
    edges.Reset();
    for (uint32 i = 0; i < rooms.Length(); ++i) {
        const zadCorvathAutomapRoom& room = rooms[i];
        zadCorvathLevelRenderResource* geometry = room.geometry.Get();
        // Rooms whose buffers do not exist yet and rooms outside the view are left out of the
        // drawing, the box and the edges alike, so the three always agree.
        if (geometry == nullptr || geometry->m_pVertexBuffer.RefType() == nullptr ||
            geometry->m_pIndexBuffer.RefType() == nullptr || view.TestBox(room.box) == 0) {
            continue;
        }
        drawn.AddPoint(room.box.min);
        drawn.AddPoint(room.box.max);
        // The current room is tested first, so it is green whether or not it is marked visited.
        zadTextureRenderResource* texture = room.current   ? &sAutomapGreen
                                            : room.visited ? &sAutomapOrange
                                                           : &sAutomapBlue;
        texture->Bind();
        // Vectors are rows here, so the factor on the left acts first: a vertex at world x 400
        // becomes 100 in map units and then goes through the view.
        zadMatrix quarter;
        quarter.SetIdentity();
        quarter.m[0][0] = quarter.m[1][1] = quarter.m[2][2] = 0.25f;
        zadScopedModelViewMatrix modelView(quarter * zadRender::cRenderer->GetModelViewMatrix());
        state->DrawIndexedVertexBuffer(RPT_TRIANGLES, geometry->m_pVertexBuffer.RefType(),
                                       geometry->m_pIndexBuffer.RefType(), kLevelVertexFormat, 4,
                                       int32(geometry->m_indices.Length()), 0);
        // Once one triangle could not be projected, the whole rectangle is drawn anyway and
        // gathering more edges would be wasted.
        if (!edges.m_bWhole) {
            AutomapAddRoomEdges(view, *geometry, width, height, edges);
        }
    }
    // Evaluated left to right, so the tiles are not marked when a full pass is already certain;
    // sAutomapRuns then holds old runs, which the whole path does not read.
    const bool whole = sAutomapFullPasses || edges.m_bWhole || !AutomapMarkTiles(edges, width, height);
    if (sAutomapPassMark != nullptr) {
        // -1 tells a reader that the frame used full passes and no tiles.
        sAutomapEdgeCount = whole ? -1 : int32(edges.m_count);
        sAutomapEdgeTileRuns = whole ? -1 : int32(sAutomapRunCount);
    }
    AutomapMarkPass(kAutomapPassRooms);

    // The resolve over the rooms' rectangle of a picture cleared to the background.
    int32 area[4] = {0, 0, 0, 0};
    const bool any = zadCorvathAutomapLocal::ScreenArea(view, drawn, width, height, area);
    resolve->Bind();
    state->BindRenderTargetAndClear(picture.RefType(), 0.0f, 0.0f, 0.0f, 1.0f, 15);
    if (any) {
        state->EnableScissorTest(true);
        state->SetScissorRect(area[0], area[1], area[2], area[3]);
        // The picture stays opaque: its alpha keeps the clear's 1.
        state->EnableBlend(true);
        state->SetBlendFunc(RBF_SRC_ALPHA, RBF_ONE_MINUS_SRC_ALPHA, RBF_ZERO, RBF_ONE);
        // The edge values go on unit 1 and the colour on unit 0, with unit 0 left active for the
        // code that follows.
        state->SetActiveTextureUnit(1);
        state->BindTexture(edgeValues.RefType());
        state->SetActiveTextureUnit(0);
        state->BindTexture(colour.RefType());
        if (sAutomapResolveFlatShader.IsUsable() && !whole) {
            sAutomapResolveFlatShader.m_pShader->Bind();
            AutomapDrawTiles(true, width, height);
            // The flat program was bound for the fill, so the full resolve has to be bound again
            // before it redraws the edge tiles over it.
            resolve->Bind();
            AutomapDrawTiles(false, width, height);
        } else {
            AutomapDrawTiles(true, width, height);
        }
        state->EnableScissorTest(false);
    }
    AutomapMarkPass(kAutomapPassResolve);

    // FXAA (the renderer's program, not the fast one) from the picture onto the window, over the
    // same rectangle; the window around it is the picture's background.
    state->UnbindRenderTarget();
    // The clear covers the entire window, not just the player's viewport, so the map stands on
    // black everywhere.
    state->SetViewportToWindow();
    state->SetClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    state->Clear(RCLEAR_COLOR);
    zadShader& fxaa = Render_GetFXAAShader(false);
    if (any) {
        state->SetViewport(viewX, viewY, width, height);
        state->EnableScissorTest(true);
        // The area is relative to the picture, so it is shifted by the viewport's corner: an area
        // starting at x 10 in a viewport at x 320 starts at 330 in the window.
        state->SetScissorRect(viewX + area[0], viewY + area[1], area[2], area[3]);
        state->EnableBlend(false);
        state->SetActiveTextureUnit(0);
        state->BindTexture(pictureColour.RefType());
        // FXAA leaves a pixel whose neighbourhood is flat as it is: away from the edges a copy.
        if (!whole) {
            zadRHI::cShaders->BindDefaultShader();
            AutomapDrawTiles(true, width, height);
        }
        // Without the FXAA program the default shader copies the picture as it is: the map still
        // appears, just not smoothed.
        if (fxaa.IsUsable()) {
            fxaa.m_pShader->Bind();
        } else {
            zadRHI::cShaders->BindDefaultShader();
        }
        AutomapDrawTiles(whole, width, height);
        state->EnableScissorTest(false);
        state->SetViewportToWindow();
        state->SetDepthMask(1);
    }
    zadRHI::cShaders->BindDefaultShader();
    AutomapMarkPass(kAutomapPassFXAA);
    // The targets come from a cache, so the textures are taken off again before the references go
    // at the end of the function.
    faces.RefType()->DetachColor(0);
    faces.RefType()->DetachColor(1);
    picture.RefType()->DetachColor(0);
}

// The ship's arrow (the model, or a cone while it is missing) and a green line along its up axis.
void AutomapDrawArrow(zadRenderView& view, zadCorvathMXRenderResource* arrow, const zadVec3& position,
                      const zadMatrix& orientation)
{
    zadRHIState* state = zadRHI::cState;
    if (state == nullptr) {
        return;
    }
    view.UploadUniforms();
    // Undoes what the rooms pass may have left bound; the arrow is drawn with the plain textured
    // program.
    zadRHI::cShaders->BindDefaultShader();
    state->EnableScissorTest(false);
    const zadVec3 at = position * 0.25f;
    // Covers both a model that was never assigned and one still loading, so the ship is marked
    // from the first frame on.
    if (arrow == nullptr || !arrow->m_bLoaded) {
        float yaw = 0.0f;
        float pitch = 0.0f;
        orientation.ToEulerAngles(&yaw, &pitch, nullptr);
        // The cone is given angles instead of a matrix, so they are taken from the orientation. A
        // level ship, with pitch 0, yields a second angle of a quarter turn.
        Render_DrawCone(at, yaw + kAutomapPi, kAutomapHalfPi - pitch, 18.75f, 37.5f);
        return;
    }
    // The rotation rows are scaled by 0.25 to shrink the model, while the translation row is
    // replaced by a position already in map units; scaling that row too would move the arrow
    // towards the origin.
    zadMatrix model = orientation;
    for (int32 row = 0; row < 3; ++row) {
        for (int32 column = 0; column < 3; ++column) {
            model.m[row][column] *= 0.25f;
        }
    }
    model.m[3][0] = at.x;
    model.m[3][1] = at.y;
    model.m[3][2] = at.z;
    model.m[3][3] = 1.0f;
    zadScopedModelViewMatrix modelView(model * zadRender::cRenderer->GetModelViewMatrix());
    Render_GetWhiteTexture()->Bind();
    state->EnableBlend(false);
    state->SetDepthMask(1);
    // Unlike the rooms, the arrow is solid, so depth decides which of its faces are in front.
    state->EnableDepthTest(true);
    // Groups and their buffers live in two arrays; the loop stops at the shorter one, and a group
    // without both buffers is skipped.
    for (uint32 g = 0; g < arrow->m_groups.Length() && g < arrow->m_groupStates.Length(); ++g) {
        const zadCorvathMXGroup& group = arrow->m_groups[g];
        zadRHIBuffer* vertices = arrow->m_groupStates[g].m_pVertexBuffer.RefType();
        if (vertices == nullptr || group.m_pIndexBuffer.RefType() == nullptr) {
            continue;
        }
        state->DrawIndexedVertexBuffer(RPT_TRIANGLES, vertices, group.m_pIndexBuffer.RefType(), kLevelVertexFormat, 4,
                                       int32(group.m_indices.Length()), 0);
    }
    static const uint8 kGreen[4] = {0, 255, 0, 255};
    zadBatchedVertices& batch = Render_GetImmediateBatch();
    // Drawn under the model's matrix: 100 units along its third axis come out as 25 map units,
    // turning with the ship.
    batch.AddLine(0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 100.0f, kGreen, kGreen);
    if (batch.GetPendingVertexCount() > 0) {
        batch.DrawLines();
    }
}

// Runs after the room and arrow commands of the same block, since it empties the list they read.
// Draw records it even when no room was chosen.
void AutomapEndFrame(zadArray<zadCorvathAutomapRoom>& rooms)
{
    if (zadRHI::cState != nullptr) {
        zadRHI::cState->SetDepthMask(1);
        zadRHI::cState->EnableScissorTest(false);
    }
    // The geometry references go; the storage stays with the automap for the block's next frame.
    rooms.Empty();
}

void AutomapDrawTitle(zadFont* font, const zadStr& name)
{
    // The title is laid out on a 640 by 480 virtual screen, so its place and size do not depend on
    // the window's resolution.
    zadRender::cScreen->SetVirtualScreen(false, 640.0f, 480.0f);
    if (zadRHI::cShaders != nullptr) {
        zadRHI::cShaders->BindDefaultShader();
    }
    if (zadRHI::cState != nullptr) {
        zadRHI::cState->UnbindRenderTarget();
        zadRHI::cState->EnableBlend(true);
        zadRHI::cState->SetBlendFunc(RBF_SRC_ALPHA, RBF_ONE_MINUS_SRC_ALPHA, RBF_ZERO, RBF_ZERO);
        zadRHI::cState->EnableDepthTest(false);
    }
    if (font == nullptr || !font->m_bLoaded) {
        return;
    }
    static const uint8 kWhite[4] = {255, 255, 255, 255};
    static const uint8 kBlack[4] = {0, 0, 0, 255};
    // Centred by its own width: a name 200 units wide starts at 320 - 100 = 220.
    const float x = 320.0f - font->StringWidth(name.c_str(), 1.0f, -1) * 0.5f;
    font->DrawStringShadowed(name.c_str(), x, 4.0f, 1.0f, false, 2.0f, 2.0f, kWhite, kWhite, kBlack, kBlack);
}

} // namespace

ZAD_CMD_DEFINE(cmdAutomap, "automap", Automap_f);

namespace zadGame {
zadCorvathAutomap* cAutomap = &sAutomap;
} // namespace zadGame

zadCorvathAutomapLocal& Automap_GetLocal()
{
    return sAutomap;
}

// The mark is called after the rooms, the resolve and the FXAA pass, with that pass's number. Null
// turns it off, and the two counts then keep their last values.
void Automap_SetPassMark(void (*mark)(int32 pass))
{
    sAutomapPassMark = mark;
}

int32 Automap_EdgeCount()
{
    return sAutomapEdgeCount;
}

int32 Automap_EdgeTileRuns()
{
    return sAutomapEdgeTileRuns;
}

// With true, the resolve and FXAA cover the whole rectangle and no tiles are marked.
void Automap_SetFullPasses(bool full)
{
    sAutomapFullPasses = full;
}

// Projects the box's eight corners and takes the rectangle around them, widened by a margin and
// cut to the target. The result is x, y, width and height in pixels with y counted from the
// bottom, as the scissor takes it; the edge and tile code counts y from the top.
bool zadCorvathAutomapLocal::ScreenArea(const zadRenderView& view, const zadBBox& box, int32 width, int32 height,
                                        int32 area[4])
{
    area[0] = area[1] = area[2] = area[3] = 0;
    // Written as a negated test so that an empty box, whose minimum lies above its maximum, and
    // one holding NaN both end here.
    if (width <= 0 || height <= 0 || !(box.min.x <= box.max.x && box.min.y <= box.max.y && box.min.z <= box.max.z)) {
        return false;
    }
    const zadMatrix& m = view.m_matrices.clip;
    float low[2] = {1e30f, 1e30f};
    float high[2] = {-1e30f, -1e30f};
    bool whole = false;
    for (int32 corner = 0; corner < 8 && !whole; ++corner) {
        // Each bit of the number picks one axis: corner 5, binary 101, takes the maximum x, the
        // minimum y and the maximum z.
        const zadVec3 p((corner & 1) != 0 ? box.max.x : box.min.x, (corner & 2) != 0 ? box.max.y : box.min.y,
                        (corner & 4) != 0 ? box.max.z : box.min.z);
        const float cx = p.x * m.m[0][0] + p.y * m.m[1][0] + p.z * m.m[2][0] + m.m[3][0];
        const float cy = p.x * m.m[0][1] + p.y * m.m[1][1] + p.z * m.m[2][1] + m.m[3][1];
        const float cw = p.x * m.m[0][3] + p.y * m.m[1][3] + p.z * m.m[2][3] + m.m[3][3];
        // A corner at or behind the near plane can project anywhere: the whole target.
        if (!(cw > view.m_zNear * 0.5f) || !std::isfinite(cx) || !std::isfinite(cy)) {
            whole = true;
            break;
        }
        // From -1..1 to pixels: 0.5 on a target 800 wide gives 0.75 * 800 = 600.
        const float x = (cx / cw * 0.5f + 0.5f) * float(width);
        const float y = (cy / cw * 0.5f + 0.5f) * float(height);
        low[0] = std::min(low[0], x);
        low[1] = std::min(low[1], y);
        high[0] = std::max(high[0], x);
        high[1] = std::max(high[1], y);
    }
    if (whole) {
        area[2] = width;
        area[3] = height;
        return true;
    }
    // The resolve lights the pixels next to a room and FXAA those next to these: three pixels
    // around the rooms' own.
    constexpr float kMargin = 3.0f;
    // Rounded outwards before the margin: corners from 10.4 to 50.2 give 10 - 3 = 7 and 51 + 3 =
    // 54, a width of 47.
    const float x0 = std::max(std::floor(low[0]) - kMargin, 0.0f);
    const float y0 = std::max(std::floor(low[1]) - kMargin, 0.0f);
    const float x1 = std::min(std::ceil(high[0]) + kMargin, float(width));
    const float y1 = std::min(std::ceil(high[1]) + kMargin, float(height));
    // A box wholly beside the target ends here: with a low x of 900 on a width of 800, x0 is 897
    // and x1 is 800.
    if (!(x0 < x1 && y0 < y1)) {
        return false;
    }
    area[0] = int32(x0);
    area[1] = int32(y0);
    area[2] = int32(x1) - area[0];
    area[3] = int32(y1) - area[1];
    return true;
}

namespace {

// A point before the division by w. Clipping has to happen in this form, because behind the eye
// the divided coordinates no longer make sense.
struct AutomapClipPoint {
    float x, y, z, w;
};

AutomapClipPoint AutomapToClip(const zadMatrix& m, const zadVec3& p)
{
    // The point is a row vector with a w of 1 multiplied by the matrix, so row 3 holds the
    // translation.
    return {p.x * m.m[0][0] + p.y * m.m[1][0] + p.z * m.m[2][0] + m.m[3][0],
            p.x * m.m[0][1] + p.y * m.m[1][1] + p.z * m.m[2][1] + m.m[3][1],
            p.x * m.m[0][2] + p.y * m.m[1][2] + p.z * m.m[2][2] + m.m[3][2],
            p.x * m.m[0][3] + p.y * m.m[1][3] + p.z * m.m[2][3] + m.m[3][3]};
}

// Keeps the part of the polygon (count points in points) where distance(point) >= 0; the result
// replaces it. A triangle cut by two planes has at most five points.
template <typename Distance>
int32 AutomapClipPolygon(AutomapClipPoint* points, int32 count, Distance distance)
{
    // Walks the sides p to q in order (Sutherland-Hodgman), which keeps the points in sequence
    // around the polygon. If all points lie outside, the result is 0 and a further cut of it does
    // nothing.
    AutomapClipPoint out[8];
    int32 n = 0;
    for (int32 i = 0; i < count; ++i) {
        const AutomapClipPoint& p = points[i];
        const AutomapClipPoint& q = points[(i + 1) % count];
        const float dp = distance(p);
        const float dq = distance(q);
        if (dp >= 0.0f) {
            out[n++] = p;
        }
        // The side crosses the plane, so the crossing point is added. The signs differ here, so dp
        // - dq is not zero; distances 1 and -3 give t = 1 / 4, a quarter of the way from p to q.
        if ((dp >= 0.0f) != (dq >= 0.0f)) {
            const float t = dp / (dp - dq);
            out[n++] = {p.x + (q.x - p.x) * t, p.y + (q.y - p.y) * t, p.z + (q.z - p.z) * t, p.w + (q.w - p.w) * t};
        }
    }
    for (int32 i = 0; i < n; ++i) {
        points[i] = out[i];
    }
    return n;
}

} // namespace

void zadCorvathAutomapLocal::EdgeList::Add(float x0, float y0, float x1, float y1, int32 width, int32 height)
{
    // The part of the segment within the margin of the target (Liang-Barsky).
    constexpr float kMargin = kEdgeMargin;
    const float dx = x1 - x0;
    const float dy = y1 - y0;
    float t0 = 0.0f;
    float t1 = 1.0f;
    // One entry per side of the widened target, in the order left, right, top, bottom. The point
    // at t is inside a side while p * t <= q.
    const float p[4] = {-dx, dx, -dy, dy};
    const float q[4] = {x0 + kMargin, float(width) + kMargin - x0, y0 + kMargin, float(height) + kMargin - y0};
    for (int32 i = 0; i < 4; ++i) {
        // The segment runs parallel to this side: it is either wholly outside it or not limited by
        // it, and dividing by p would fail.
        if (p[i] == 0.0f) {
            if (q[i] < 0.0f) {
                return;
            }
            continue;
        }
        const float t = q[i] / p[i];
        // A negative p means the segment is entering across that side, so it raises the start;
        // otherwise it is leaving and lowers the end. Setting the margin aside, a segment from x
        // -100 to 100 has p -200 and q -100 on the left, so t0 becomes 0.5.
        if (p[i] < 0.0f) {
            t0 = std::max(t0, t);
        } else {
            t1 = std::min(t1, t);
        }
    }
    // The segment leaves before it enters, so no part of it is near the target. One that touches
    // at a single point is kept.
    if (!(t0 <= t1)) {
        return;
    }
    // m_count says how many edges are in use and the array's length how many fit. Growth is by at
    // least 256, then by doubling.
    if (m_count >= m_edges.Length()) {
        m_edges.PushSlots(std::max(m_edges.Length(), 256u));
    }
    m_edges[m_count++] = Edge{x0 + dx * t0, y0 + dy * t0, x0 + dx * t1, y0 + dy * t1};
}

// The slow path for triangles that may reach past the near or far plane: cut, project, then add
// each side of what is left, including the sides the cuts made. It does not look at which way the
// triangle faces, so culled ones add edges too; that marks more tiles but does not alter the
// picture.
void zadCorvathAutomapLocal::AddTriangleEdges(const zadMatrix& clip, const zadVec3& a, const zadVec3& b,
                                              const zadVec3& c, int32 width, int32 height, EdgeList& edges)
{
    if (width <= 0 || height <= 0) {
        return;
    }
    AutomapClipPoint points[8] = {AutomapToClip(clip, a), AutomapToClip(clip, b), AutomapToClip(clip, c)};
    int32 count = 3;
    // The rasteriser's near (z >= -w) and far (z <= w) planes.
    count = AutomapClipPolygon(points, count, [](const AutomapClipPoint& p) { return p.z + p.w; });
    count = AutomapClipPolygon(points, count, [](const AutomapClipPoint& p) { return p.w - p.z; });
    float x[8];
    float y[8];
    for (int32 i = 0; i < count; ++i) {
        const AutomapClipPoint& p = points[i];
        // Here y is flipped to run down from the top, to match the tile rows.
        x[i] = (p.x / p.w * 0.5f + 0.5f) * float(width);
        y[i] = (0.5f - p.y / p.w * 0.5f) * float(height);
        // After both cuts w cannot be negative beyond rounding, but it can be 0 for a point at the
        // eye. The division then gives no usable pixel, and the frame falls back to whole passes.
        if (!(p.w > 0.0f) || !std::isfinite(x[i]) || !std::isfinite(y[i])) {
            edges.m_bWhole = true;
            return;
        }
    }
    for (int32 i = 0; i < count; ++i) {
        const int32 j = (i + 1) % count;
        edges.Add(x[i], y[i], x[j], y[j], width, height);
    }
}

namespace {

// A room's corners on the target, and the edges its front faces wholly in view have, kept between
// frames so that their storage is made once (render thread).
struct AutomapRoomScratch {
    zadArray<float> screen{512};         // x, y per corner (pixels, y down)
    zadArray<uint8> inView{256};         // the corner lies between the near and far planes
    zadArray<uint64> directedEdges{256}; // (low corner << 17) | (high corner << 1) | (run high to low)
};
AutomapRoomScratch sAutomapRoomScratch;

template <typename T>
void AutomapResize(zadArray<T>& array, uint32 length)
{
    // Grows only, and leaves old values in place; AddRoomEdges writes each slot of the current
    // room before reading it.
    if (array.Length() < length) {
        array.PushSlots(length - array.Length());
    }
}

} // namespace

// Finds the lines where a room's picture can jump. Each corner is projected once, the sides of the
// front-facing triangles are collected as packed numbers, and sorting brings the sides two
// triangles share together. Shared sides between two front faces are dropped, which leaves
// outlines and open borders, far fewer edges than three per triangle.
void zadCorvathAutomapLocal::AddRoomEdges(const zadMatrix& clip, const zadVec3* corners, uint32 cornerCount,
                                          const uint16* indices, uint32 indexCount, int32 width, int32 height,
                                          EdgeList& edges)
{
    if (width <= 0 || height <= 0 || corners == nullptr || indices == nullptr) {
        return;
    }
    AutomapRoomScratch& scratch = sAutomapRoomScratch;
    // Two numbers per corner, x and then y.
    AutomapResize(scratch.screen, cornerCount * 2);
    AutomapResize(scratch.inView, cornerCount);
    for (uint32 i = 0; i < cornerCount; ++i) {
        const AutomapClipPoint p = AutomapToClip(clip, corners[i]);
        const float x = (p.x / p.w * 0.5f + 0.5f) * float(width);
        const float y = (0.5f - p.y / p.w * 0.5f) * float(height);
        scratch.screen[i * 2] = x;
        scratch.screen[i * 2 + 1] = y;
        scratch.inView[i] =
            p.w > 0.0f && p.z + p.w >= 0.0f && p.w - p.z >= 0.0f && std::isfinite(x) && std::isfinite(y) ? 1 : 0;
    }
    // An incomplete last triangle is dropped: 10 indices are treated as 9.
    indexCount -= indexCount % 3;
    // A triangle has three indices and three sides, so one slot per index is enough for the worst
    // case.
    AutomapResize(scratch.directedEdges, indexCount);
    uint64* runs = scratch.directedEdges.Data();
    uint32 runCount = 0;
    const float* s = scratch.screen.Data();
    for (uint32 t = 0; t < indexCount; t += 3) {
        const uint32 a = indices[t];
        const uint32 b = indices[t + 1];
        const uint32 c = indices[t + 2];
        // The indices come from the level's data; one past the corners would read outside the
        // arrays, so the triangle is skipped.
        if (a >= cornerCount || b >= cornerCount || c >= cornerCount) {
            continue;
        }
        if (scratch.inView[a] == 0 || scratch.inView[b] == 0 || scratch.inView[c] == 0) {
            // These sides are not entered among the runs. A neighbour fully in view therefore
            // finds its shared side unpaired and keeps it, which adds an edge but loses none.
            AddTriangleEdges(clip, corners[a], corners[b], corners[c], width, height, edges);
            continue;
        }
        // Seen with y down, the rasteriser's front faces (counter-clockwise with y up) turn
        // clockwise: a negative doubled area. Culled and edge-on triangles draw nothing.
        const float area = (s[b * 2] - s[a * 2]) * (s[c * 2 + 1] - s[a * 2 + 1]) -
                           (s[c * 2] - s[a * 2]) * (s[b * 2 + 1] - s[a * 2 + 1]);
        // Corners (0, 0), (0, 10) and (10, 0) give 0 * 0 - 10 * 10 = -100 and are kept; with the
        // last two swapped the result is 100 and the triangle is left out.
        if (!(area < 0.0f)) {
            continue;
        }
        const uint32 run[3][2] = {{a, b}, {b, c}, {c, a}};
        for (const auto& edge : run) {
            const uint32 low = std::min(edge[0], edge[1]);
            const uint32 high = std::max(edge[0], edge[1]);
            // The side from corner 5 to corner 3 packs to (3 << 17) | (5 << 1) | 1 = 393227, and
            // from 3 to 5 to 393226. Both ways of one side are thus neighbours after the sort, the
            // low-to-high one first. Corner numbers are 16 bits, so the fields cannot overlap.
            runs[runCount++] = (uint64(low) << 17) | (uint64(high) << 1) | (edge[0] > edge[1] ? 1u : 0u);
        }
    }
    std::sort(runs, runs + runCount);
    for (uint32 i = 0; i < runCount;) {
        uint32 j = i + 1;
        // Shifting out the direction bit compares the corner pair alone.
        while (j < runCount && (runs[j] >> 1) == (runs[i] >> 1)) {
            ++j;
        }
        // One run each way: two front faces side by side, no jump between them.
        const bool inner = j - i == 2 && (runs[i] & 1u) == 0 && (runs[i + 1] & 1u) == 1;
        // Kept are sides with one front face, where the room ends or turns away, and sides shared
        // in some other way, such as by three faces. Each pair is added once, however many
        // triangles use it. Corners match by index, so two at the same place with different
        // numbers do not pair up.
        if (!inner) {
            const uint32 low = uint32(runs[i] >> 17);
            // After the shift the low corner sits above bit 15, and the mask removes it.
            const uint32 high = uint32(runs[i] >> 1) & 0xffffu;
            edges.Add(s[low * 2], s[low * 2 + 1], s[high * 2], s[high * 2 + 1], width, height);
        }
        i = j;
    }
}

zadCorvathAutomapLocal::zadCorvathAutomapLocal()
{
    // The interpolants read these members through pointers, so the object must stay at one
    // address. Yaw and pitch follow the drawn copies, which change in Tick and SetOpen, not the
    // values the mouse turns at once.
    m_centreInterp.m_pRefValue = &m_centre;
    m_zoomInterp.m_pRefValue = &m_fZoom;
    m_yawInterp.m_pRefValue = &m_drawnYaw;
    m_pitchInterp.m_pRefValue = &m_drawnPitch;
    m_centreInterp.Reset();
    m_zoomInterp.Reset();
    m_yawInterp.Reset();
    m_pitchInterp.Reset();
}

zadCorvathAutomapLocal::~zadCorvathAutomapLocal()
{
    // Taken out of the manager's list first, since the nodes are members and the list would
    // otherwise point into a destroyed object.
    m_centreInterp.m_node.Remove();
    m_zoomInterp.m_node.Remove();
    m_yawInterp.m_node.Remove();
    m_pitchInterp.m_node.Remove();
    m_rooms[0].Clear();
    m_rooms[1].Clear();
    m_arrow.Reset();
}

// Puts the four interpolants on the manager's list at the first opening. The flag keeps a second
// opening from adding the same nodes again.
void zadCorvathAutomapLocal::LinkInterpolants()
{
    if (m_bInterpolantsLinked) {
        return;
    }
    m_bInterpolantsLinked = true;
    zadInterpolantManagerLocal& manager = InterpolantManagerLocal();
    m_centreInterp.m_node.Add(manager.m_interpolants);
    m_zoomInterp.m_node.Add(manager.m_interpolants);
    m_yawInterp.m_node.Add(manager.m_interpolants);
    m_pitchInterp.m_node.Add(manager.m_interpolants);
}

// The map works in a running single-player level with exactly one local player. Command,
// ProcessInput, Tick and Draw each ask again, so an open map just pauses while this is false.
bool zadCorvathAutomapLocal::IsAvailable()
{
    zadGameInstance& game = GameInstance();
    return game.GameState() == GS_LEVEL && game.m_gameMode == GAMEMODE_SINGLEPLAYER &&
           game.NumLocalPlayersInWorld() == 1;
}

// Returns the ship of the first active local player that has one, passing over players without.
// The owner is written only when a ship is found, and may be null if the caller does not want it.
zadPuppet* zadCorvathAutomapLocal::FirstLocalShip(zadPlayer** owner)
{
    zadGameInstance& game = GameInstance();
    for (int32 i = 0; i < MAX_LOCALPLAYERS; ++i) {
        if (!game.IsLocalPlayerActive(i)) {
            continue;
        }
        zadPlayer* player = game.GetLocalPlayer(i);
        zadPuppet* ship = player != nullptr ? player->GetPuppet() : nullptr;
        if (ship != nullptr) {
            if (owner != nullptr) {
                *owner = player;
            }
            return ship;
        }
    }
    return nullptr;
}

void zadCorvathAutomapLocal::Command()
{
    if (!IsAvailable()) {
        return;
    }
    const zadPuppet* ship = FirstLocalShip();
    if (ship == nullptr) {
        return;
    }
    // A living ship toggles the map; with any other death state the command can close it but not
    // open it.
    if (ship->m_iDeathState == 0) {
        SetOpen(!m_bOpen);
    } else if (m_bOpen) {
        SetOpen(false);
    }
}

void zadCorvathAutomapLocal::SetOpen(bool open)
{
    m_bOpen = open;
    if (!open) {
        return;
    }
    LinkInterpolants();
    // Opening centres the map on the ship but keeps the angles and zoom of the last time. Without
    // a ship the old centre stays.
    if (const zadPuppet* ship = FirstLocalShip()) {
        m_centre = ship->m_origin;
    }
    m_drawnYaw = m_yaw;
    m_drawnPitch = m_pitch;
    // Reset after the new values are in place, so the view starts there instead of gliding over
    // from where the map was last closed.
    m_centreInterp.Reset();
    m_zoomInterp.Reset();
    m_yawInterp.Reset();
    m_pitchInterp.Reset();
}

void zadCorvathAutomapLocal::LoadArrowModel()
{
    m_arrow.Assign(new zadCorvathMXRenderResource(zadStr("models/automap_arrow.mx")));
    // Loading is only started here; AutomapDrawArrow checks m_bLoaded and draws its cone until the
    // model is ready.
    m_arrow->BeginInitResource();
}

void zadCorvathAutomapLocal::ReleaseArrowModel()
{
    // Commands already recorded are not affected, because Draw gives them a reference of their
    // own.
    m_arrow.Reset();
}

// Returns true when the event turned or zoomed the map. Mouse movement is applied at once, while
// stick positions are stored as rates for Tick to add.
bool zadCorvathAutomapLocal::ProcessInput(const zadInputEvent& event)
{
    if (!m_bOpen || !IsAvailable()) {
        return false;
    }
    const int32 slot = PlayerCmd_EventLocalPlayer(event);
    if (slot < 0) {
        return false;
    }
    const zadPlayerCmd& cmd = PlayerCmd_GetLocal(slot);
    // The movement is read from the player's command, not from the event, so it is checked before
    // the event's type.
    if (cmd.m_nMouseX != 0 || cmd.m_nMouseY != 0) {
        // 100 counts turn the map by 0.5 radians, about 29 degrees. m_fTurnSign reverses yaw while
        // the map is upside down, so that it still follows the hand.
        m_yaw = AutomapTurn(m_yaw, float(cmd.m_nMouseX) * 0.005f * m_fTurnSign);
        m_pitch = AutomapTurn(m_pitch, float(cmd.m_nMouseY) * 0.005f);
        return true;
    }
    if (event.type == IE_JOYAXIS) {
        // 0x1p-18 is 1 / 262144: a reading of 32768 at sensitivity 1 makes 0.125 radians a tic.
        // The zoom's factor is 1 / 1024, so the same reading makes 32 units.
        m_fStickYaw = cl_joylooksensitivity_x.GetFloat() * (float(event.data2) * 0x1p-18f) * m_fTurnSign;
        m_fStickPitch = cl_joylooksensitivity_y.GetFloat() * (float(event.data1) * 0x1p-18f);
        m_fStickZoom = cl_joymovesensitivity.GetFloat() * (float(event.data3) * 0x1p-10f);
        return true;
    }
    return false;
}

zadVec3 zadCorvathAutomapLocal::Direction(float yaw, float pitch)
{
    // A unit vector. Yaw 0 and pitch 0 look along +y, a yaw of a quarter turn looks along +x, and
    // a positive pitch looks down.
    return zadVec3(std::sin(yaw) * std::cos(pitch), std::cos(yaw) * std::cos(pitch), -std::sin(pitch));
}

void zadCorvathAutomapLocal::Tick()
{
    if (!m_bOpen || !IsAvailable()) {
        return;
    }
    const zadPuppet* ship = FirstLocalShip();
    // Losing the ship or its death closes the map, so it does not reopen by itself with the next
    // ship.
    if (ship == nullptr || ship->m_iDeathState != 0) {
        SetOpen(false);
        return;
    }
    m_yaw = AutomapTurn(m_yaw, m_fStickYaw);
    m_pitch = AutomapTurn(m_pitch, m_fStickPitch);
    // The sign is chosen anew only once the drawn yaw has caught up, so it cannot flip in the
    // middle of a turn. A pitch of 2.0 is past a quarter turn (about 1.57) and gives -1.
    if (m_yaw.Diff(m_yawInterp.GetCurrent()) == 0.0f) {
        m_fTurnSign = std::fabs(float(m_pitch)) >= kAutomapHalfPi ? -1.0f : 1.0f;
    }
    // Copied after the comparison above, which has to see the interpolant before this tic's turn
    // reaches it.
    m_drawnYaw = m_yaw;
    m_drawnPitch = m_pitch;
    if (std::fabs(m_fStickZoom) >= 0.00001f) {
        // A positive reading moves the eye closer, down to 100 units at the least.
        m_fZoom = std::max(m_fZoom - m_fStickZoom, 100.0f);
    }
    const bool forward = Action_GetState(2, 0) != 0;
    const bool backward = Action_GetState(3, 0) != 0;
    const bool left = Action_GetState(4, 0) != 0;
    const bool right = Action_GetState(5, 0) != 0;
    const bool up = Action_GetState(6, 0) != 0;
    const bool down = Action_GetState(7, 0) != 0;
    if (forward) {
        // A zoom of 120 goes to 100, not 70.
        m_fZoom = std::max(m_fZoom - 50.0f, 100.0f);
    }
    if (backward) {
        // m_fExtent is set by Draw from the rooms shown, so the limit widens as more of the level
        // appears on the map.
        m_fZoom = std::min(m_fZoom + 50.0f, m_fExtent * 0.5f);
    }
    // With both directions held, right wins over left and down over up.
    const float side = right ? 50.0f : (left ? -50.0f : 0.0f);
    const float vertical = down ? -50.0f : (up ? 50.0f : 0.0f);
    if (side != 0.0f || vertical != 0.0f) {
        zadMatrix m;
        // The step is taken along the camera's own axes, row 0 sideways and row 2 up, so the map
        // moves with the screen whatever its angle. It is in world units: 50 become 12.5 on the
        // map.
        m.FromDirection(Direction(m_drawnYaw, m_drawnPitch));
        zadVec3 step(side * m.m[0][0] + vertical * m.m[2][0] + m.m[3][0],
                     side * m.m[0][1] + vertical * m.m[2][1] + m.m[3][1],
                     side * m.m[0][2] + vertical * m.m[2][2] + m.m[3][2]);
        // Past a quarter turn BuildView turns its up vector over, which this matrix does not know;
        // negating the step keeps right and up as they look on the screen.
        if (std::fabs(float(m_drawnPitch)) >= kAutomapHalfPi) {
            step = -step;
        }
        m_centre += step;
        // Limits the centre's distance from the world's origin, so the map cannot be pushed away
        // without end.
        m_centre.ClampLength(m_fExtent);
    }
}

// Takes the groups that are revealed, visited, or have the current group or a visited one in their
// visibility list, so the map shows one step beyond what was explored. Appends to rooms without
// emptying it, and returns the box around the chosen rooms in map units, which is empty if there
// are none.
zadBBox zadCorvathAutomapLocal::ChooseRooms(const zadCorvathLevel& level, int32 currentGroup, bool reveal,
                                            zadArray<zadCorvathAutomapRoom>& rooms)
{
    zadBBox box;
    box.Clear();
    const uint32 count = level.GroupCount();
    for (uint32 g = 0; g < count; ++g) {
        const zadCorvathGroup& group = level.m_groups[g];
        bool draw = reveal || group.m_bVisited != 0;
        for (uint32 v = 0; !draw && v < group.m_directVisibility.Length(); ++v) {
            const uint32 seen = group.m_directVisibility[v];
            // An entry is compared with the ship's group and also used as a place in m_groups, so
            // a group's number and its index must be the same. The bounds test comes before the
            // lookup.
            draw = int32(seen) == currentGroup || (seen < count && level.m_groups[seen].m_bVisited != 0);
        }
        if (!draw) {
            continue;
        }
        zadCorvathAutomapRoom room;
        room.geometry = group.m_renderResource;
        room.group = group.m_number;
        room.box = zadBBox(group.m_boundsMin * 0.25f, group.m_boundsMax * 0.25f);
        room.visited = group.m_bVisited != 0;
        room.current = group.m_number == currentGroup;
        box.AddPoint(room.box.min);
        box.AddPoint(room.box.max);
        // The room is moved from, so its box has to be added above and not after this.
        rooms.Push(std::move(room));
    }
    return box;
}

void zadCorvathAutomapLocal::BuildView(zadRenderView& view, float radius, int32 width, int32 height) const
{
    view.m_zNear = 0.1f;
    view.m_zFar = radius;
    view.SetViewport(width, height);
    view.SetFov(74.0f);
    // 0.6457718 radians is 37 degrees, half of the 74 above. It is set after SetFov and before the
    // projection is built from it.
    view.m_fovTangent = std::tan(0.6457718f);
    const zadVec3 target = m_centreInterp.GetCurrent() * 0.25f;
    const float yaw = m_yawInterp.GetCurrent();
    const float pitch = m_pitchInterp.GetCurrent();
    // The eye sits behind the target by the zoom, which is already in map units: at yaw 0, pitch 0
    // and zoom 100 it is 100 units towards -y.
    const zadVec3 eye = target - Direction(yaw, pitch) * m_zoomInterp.GetCurrent();
    // Past a quarter turn the camera is upside down; keeping up at +z would make the picture jump
    // round by half a turn.
    const zadVec3 up(0.0f, 0.0f, std::fabs(pitch) >= kAutomapHalfPi ? -1.0f : 1.0f);
    // The view's rotation holds the camera's axes as rows with the forward axis second; LookAt
    // puts eye - target there, so it is given the two points the other way round.
    zadMatrix look;
    look.LookAt(target, eye, up);
    view.m_origin = eye;
    view.m_rotation = look.ToQuat();
    // The origin and rotation must be set by now. The frustum comes last, after both matrices.
    view.SetupProjection();
    view.SetupViewMatrix();
    view.UpdateFrustum();
}

// Runs on the game thread and touches no render state itself: what the commands need is copied
// into them or kept in this block's room list. The order of recording is the order on the screen:
// viewport, rooms, arrow, title.
void zadCorvathAutomapLocal::Draw()
{
    if (!m_bOpen || !IsAvailable()) {
        return;
    }
    zadCorvathLevel* level = zadCorvathGame::GetLevel().Get();
    if (level == nullptr) {
        return;
    }
    zadPlayer* owner = nullptr;
    zadPuppet* ship = FirstLocalShip(&owner);
    if (ship == nullptr) {
        return;
    }
    const bool reveal =
        (GameInstance().m_cheatFlags & kAutomapCheatRevealAll) != 0 || (ship->m_dwPuppetFlags & PSF_AUTOMAP) != 0;
    const int32 block = AutomapRecordingBlock();
    zadArray<zadCorvathAutomapRoom>& rooms = m_rooms[block];
    rooms.Empty();
    const zadBBox box = ChooseRooms(*level, ship->m_group, reveal, rooms);
    zadRenderCommandList& commands = Render_GetCommandList();
    if (rooms.Length() > 0) {
        // For a box with a radius of 1000 the result is 4000: the far distance of the view, the
        // limit of the centre, and, halved to 2000, the furthest zoom by key.
        const float radius = box.Radius() * 4.0f;
        owner->ComputeViewport();
        const int32 rect[4] = {owner->m_nViewX, owner->m_nViewY, owner->m_nViewWidth, owner->m_nViewHeight};
        const int32 windowHeight = zadPlatform::cApp->m_height;
        // The stick's rates hold until a frame is drawn; after that the map stands still until the
        // next axis event.
        m_fStickYaw = m_fStickPitch = m_fStickZoom = 0.0f;
        commands.Record([rect, windowHeight] {
            if (zadRHI::cState != nullptr) {
                // The player's rectangle counts y from the top and the viewport from the bottom: a
                // rectangle at y 0 and 540 high in a window of 1080 starts at 540.
                zadRHI::cState->SetViewport(rect[0], windowHeight - rect[1] - rect[3], rect[2], rect[3]);
            }
        });
        m_fExtent = radius;
        zadRenderView view;
        BuildView(view, radius, rect[2], rect[3]);
        // A command's captures are read-only; uploading the uniforms fills the view's corner rays,
        // so each command draws with a copy of its own.
        commands.Record([this, view, block] {
            zadRenderView drawn(view);
            AutomapDrawRooms(drawn, m_rooms[block]);
        });
        // Copies for the command: the reference keeps the model until it has been drawn, and the
        // ship may have moved or gone by then.
        zadRenderResourceRef<zadCorvathMXRenderResource> arrow = m_arrow;
        const zadVec3 position = ship->m_origin;
        const zadMatrix orientation = ship->m_rotation;
        commands.Record([view, arrow, position, orientation] {
            zadRenderView drawn(view);
            AutomapDrawArrow(drawn, arrow.Get(), position, orientation);
        });
    }
    commands.Record([this, block] { AutomapEndFrame(m_rooms[block]); });
    if (!m_bFontTried) {
        // Set before the attempt, so a font that cannot be had is not looked for again each frame.
        m_bFontTried = true;
        m_pFont = zadFont::GetTrueTypeFont("fonts/Infinium Guardian.ttf", 24.5f, false, 1);
    }
    if (m_pFont != nullptr) {
        commands.Record(
            [font = m_pFont, name = zadStr::FromUTF8(level->m_mapName.c_str())] { AutomapDrawTitle(font, name); });
    }
}
