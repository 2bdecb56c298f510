// The world pass's debug overlays and the visibility view.
#include "game/model/debugOverlays.h"

#include "game/corvathGame.h"
#include "game/corvathObject.h"
#include "game/defs/firePositionDef.h"
#include "game/enemy/corvathEnemy.h"
#include "game/level/corvathSpotFX.h"
#include "game/game.h"
#include "game/gameState/gameState.h"
#include "game/level/corvathBSP.h"
#include "game/level/corvathLevel.h"
#include "game/model/bspDebugger.h"
#include "game/model/corvathCOB.h"
#include "game/model/debugCommands.h"
#include "game/model/debugMeshCache.h"
#include "game/model/worldSettings.h"
#include "core/cvar.h"
#include "renderer/batchedVertices.h"
#include "renderer/debugDraw.h"
#include "renderer/renderResource.h"
#include "renderer/renderView.h"
#include "renderer/renderer.h"
#include "renderer/texture.h"

#include <cmath>
#include <cstring>
#include <memory>

namespace {

struct zadDebugColour {
    uint8 rgba[4];
};

// One light-grid cell of the cell view.
struct zadDebugCellBox {
    zadBBox box;
    uint8 rgba[4];
};

// The colours with alpha 128 are for faces drawn through the source-alpha blend; those with alpha
// 255 are for bounds, boxes, arrows and edges.
constexpr zadDebugColour kDebugBSPSelected = {{255, 255, 0, 128}};
constexpr zadDebugColour kDebugBSPFront = {{64, 64, 255, 128}};
constexpr zadDebugColour kDebugBSPBack = {{255, 64, 64, 128}};
constexpr zadDebugColour kDebugBounds = {{255, 0, 0, 255}};
constexpr zadDebugColour kDebugPortalBox = {{0, 0, 255, 255}};
constexpr zadDebugColour kDebugPortalArrow = {{0, 255, 0, 255}};
constexpr zadDebugColour kDebugPortalFill = {{255, 255, 0, 128}};
constexpr zadDebugColour kDebugWhite = {{255, 255, 255, 255}};
// The trigger-area role lists in drawing order and their colours.
constexpr int32 kDebugZoneRoleOrder[4] = {zadCorvathTriggerArea::kRoleShip, zadCorvathTriggerArea::kRoleEnemy,
                                          zadCorvathTriggerArea::kRolePlayerShot,
                                          zadCorvathTriggerArea::kRoleOtherShot};
// Indexed by position in kDebugZoneRoleOrder, not by the role's value: ship areas are grey, enemy
// areas red, player-shot areas yellow and other-shot areas orange. Reordering one table means
// reordering the other.
constexpr zadDebugColour kDebugZoneColours[4] = {
    {{128, 128, 128, 128}}, {{255, 0, 0, 128}}, {{255, 255, 0, 128}}, {{255, 128, 0, 128}}};

bool DebugOverlay_InLevel()
{
    // The tests run left to right, so the game state and the level are asked for only once cLocal
    // is set.
    return zadGame::cLocal != nullptr && GameInstance().GameState() == GS_LEVEL &&
           zadCorvathGame::GetLevel().Get() != nullptr;
}

// ---- render-side steps ----

void DebugOverlay_BindWhite()
{
    zadRHI::cState->SetActiveTextureUnit(0);
    // Without a white texture nothing is bound here, and unit 0 keeps the texture it had.
    if (zadTextureRenderResource* white = Render_GetWhiteTexture()) {
        white->Bind();
    }
}

// The fills' and lines' program: the vertex colour alone. On a software rasteriser a texture
// read per pixel is most of the cost of a translucent face over the whole screen.
zadGlobalRenderResource<zadShader> sDebugColourShader("progs/debugColour");

// The colour program (or, when it cannot be used, the default program over the white texture,
// which draws the same colours), back faces culled, depth test on.
void DebugOverlay_DefaultState()
{
    // Blending, depth writes, depth range and polygon mode are not touched here. A step that
    // changes one of them has to set it after this call and put it back itself.
    zadRHIState& state = *zadRHI::cState;
    if (sDebugColourShader.IsUsable()) {
        sDebugColourShader.m_pShader->Bind();
    } else {
        zadRHI::cShaders->BindDefaultShader();
        DebugOverlay_BindWhite();
    }
    state.EnableCull(true);
    state.SetCullFace(RCULL_BACK);
    state.EnableDepthTest(true);
}

void DebugOverlay_DrawBuffers(const zadPolygonBuffers& buffers)
{
    // The device buffers are looked up when the command runs, not when it is recorded: a pair made
    // on a cache miss gets them from its own init command, and a zone whose faces were all clipped
    // away gets none. Such a pair draws nothing.
    const zadPolygonVertexBuffer* vertices = buffers.m_vertices.Get();
    const zadPolygonIndexBuffer* indices = buffers.m_indices.Get();
    if (vertices == nullptr || indices == nullptr || vertices->m_pBuffer.RefType() == nullptr ||
        indices->m_pBuffer.RefType() == nullptr || indices->m_nIndices == 0) {
        return;
    }
    zadRHI::cState->DrawIndexedVertexBuffer(RPT_TRIANGLES, vertices->m_pBuffer.RefType(), indices->m_pBuffer.RefType(),
                                            zadBatchedVertices::VertexLayout, 3, int32(indices->m_nIndices), 0);
}

// ---- recording ----

void DebugOverlay_RecordVertex(zadSubViewCommandList& list, const zadVec3& p, const zadDebugColour& colour)
{
    // This fills the immediate batch and draws nothing; a later step in the same list has to call
    // DrawTriangles. Point and colour are captured by value because the polygon they come from may
    // be gone when the command runs.
    Debug_AddCommand(list, [p, colour]() { Render_GetImmediateBatch().AddVertex(p, 0.0f, 0.0f, colour.rgba); });
}

void DebugOverlay_RecordTriangle(zadSubViewCommandList& list, int32 i0, int32 i1, int32 i2)
{
    // The indices count from the first vertex pending in the batch. RecordNodePlane can start at 0
    // for each polygon because it draws after each one, while AddPortals gathers several polygons
    // and adds an offset.
    Debug_AddCommand(list, [i0, i1, i2]() { Render_GetImmediateBatch().AddTriangle(i0, i1, i2); });
}

// The restoring step of the path-node, fire-position and spot-effect views.
void DebugOverlay_RecordRestore(zadSubViewCommandList& list)
{
    // The values are fixed, not saved ones, so the commands after this step start from the same
    // state whatever the marker drawing left behind.
    Debug_AddCommand(list, []() {
        zadRHIState& state = *zadRHI::cState;
        state.EnableCull(true);
        state.EnableDepthTest(true);
        state.EnableBlend(false);
        state.SetCullFace(RCULL_BACK);
        zadRHI::cShaders->BindDefaultShader();
    });
}

// Whether an object of the walk takes part in a marker view.
bool DebugOverlay_IsShown(const zadCorvathObject& object)
{
    return !object.IsRemoved() && !object.IsHidden();
}

void DebugOverlay_RecordBoxLines(zadSubViewCommandList& list, const zadBBox& box, const zadDebugColour& colour)
{
    Debug_AddCommand(list, [box, colour]() {
        // An earlier step may have left the colour program of DebugOverlay_DefaultState bound, so
        // the default program is bound again for the lines.
        zadRHI::cShaders->BindDefaultShader();
        Render_DrawBoxLines(box, colour.rgba);
    });
}

void DebugOverlay_RecordArrow(zadSubViewCommandList& list, const zadVec3& from, const zadVec3& to, int32 size,
                              const zadDebugColour& colour)
{
    // This step binds no program itself; in the portal view the box step recorded just before it
    // has bound the default one.
    Debug_AddCommand(list, [from, to, size, colour]() { Render_DrawArrow(from, to, size, colour.rgba); });
}

// One BSP plane: its vertices, the fan (0, k + 1, k + 2) and a draw.
void DebugOverlay_RecordNodePlane(zadSubViewCommandList& list, const zadCorvathBSPNode& node,
                                  const zadCorvathBSPDebuggerLocal& debugger, const zadDebugColour& colour, bool chop)
{
    // The polygon is built now, while recording, and just its points travel in the commands.
    // Chopping needs both the caller's request and r_chopDebugBSPPlanes, so the selected node's
    // plane, passed with false, stays whole whatever the variable says.
    const zadPolygonPtr polygon =
        BSPDebugger_BuildNodePolygon(node, debugger.m_boxMin, debugger.m_boxMax, chop && r_chopDebugBSPPlanes.GetBool());
    if (!polygon.IsValid()) {
        return;
    }
    const uint32 n = polygon->NumPoints();
    for (uint32 k = 0; k < n; ++k) {
        DebugOverlay_RecordVertex(list, (*polygon)[k].point, colour);
    }
    // Five vertices give (0, 1, 2), (0, 2, 3) and (0, 3, 4). With fewer than three the condition
    // fails at once and no triangle is recorded.
    for (uint32 k = 0; k + 2 < n; ++k) {
        DebugOverlay_RecordTriangle(list, 0, int32(k + 1), int32(k + 2));
    }
    // Drawing after every plane empties the batch, which is what lets the next plane's indices
    // start at 0 again.
    Debug_AddCommand(list, []() {
        zadBatchedVertices& batch = Render_GetImmediateBatch();
        if (batch.GetPendingVertexCount() > 0) {
            batch.DrawTriangles();
        }
    });
}

// The light-grid cells of a group: the solid boxes in their colours, blended, as one draw, then
// every box's edges in white as a second.
void DebugOverlay_DrawCells(const zadDebugCellBox* cells, uint32 count)
{
    // The twelve edges as pairs of corners. Each component picks the box minimum (0) or maximum
    // (1) on its axis, so the first pair, (0, 0, 0) and (1, 0, 0), is the edge from (min.x, min.y,
    // min.z) to (max.x, min.y, min.z).
    static const float kEdgeEnds[24][3] = {
        {0, 0, 0}, {1, 0, 0}, {1, 0, 1}, {0, 0, 1}, {0, 0, 0}, {0, 1, 0}, {0, 1, 1}, {0, 0, 1},
        {0, 0, 1}, {0, 0, 0}, {0, 1, 0}, {1, 1, 0}, {1, 1, 1}, {0, 1, 1}, {0, 1, 1}, {0, 1, 0},
        {1, 0, 0}, {1, 1, 0}, {1, 1, 0}, {1, 1, 1}, {1, 1, 1}, {1, 0, 1}, {1, 0, 1}, {1, 0, 0}};
    zadRHIState& state = *zadRHI::cState;
    zadBatchedVertices& batch = Render_GetImmediateBatch();
    DebugOverlay_DefaultState();
    // Geometry left pending by an earlier step is drawn before blending goes on; otherwise it
    // would be blended and drawn together with the cell boxes.
    if (batch.GetPendingVertexCount() > 0) {
        batch.DrawTriangles();
    }
    state.EnableBlend(true);
    state.SetBlendFunc(RBF_SRC_ALPHA, RBF_ONE_MINUS_SRC_ALPHA, RBF_ZERO, RBF_ZERO);
    for (uint32 i = 0; i < count; ++i) {
        batch.AddBox(cells[i].box, cells[i].rgba);
    }
    // Boxes and lines share one batch, so the fills have to be drawn before the first edge is
    // added.
    if (batch.GetPendingVertexCount() > 0) {
        batch.DrawTriangles();
    }
    state.EnableBlend(false);
    for (uint32 i = 0; i < count; ++i) {
        const zadBBox& box = cells[i].box;
        const float corner[2][3] = {{box.min.x, box.min.y, box.min.z}, {box.max.x, box.max.y, box.max.z}};
        // Entries e and e + 1 are the two ends of one edge, hence the step of two.
        for (int32 e = 0; e < 24; e += 2) {
            const float* a = kEdgeEnds[e];
            const float* b = kEdgeEnds[e + 1];
            batch.AddLine(corner[int32(a[0])][0], corner[int32(a[1])][1], corner[int32(a[2])][2],
                          corner[int32(b[0])][0], corner[int32(b[1])][1], corner[int32(b[2])][2], kDebugWhite.rgba);
        }
    }
    if (batch.GetPendingVertexCount() > 0) {
        batch.DrawLines();
    }
}

// The cached mesh of a convex zone, built on a miss.
const zadPolygonBuffers* DebugOverlay_ZoneBuffers(DebugMeshCache& cache, const void* key, const zadPlane* planes,
                                                  const bool* usable, uint32 count, const uint8 rgba[4])
{
    // The address alone is the key. The planes, flags and colour are read on a miss only, and the
    // colour is stored in the vertices, so a zone that changes while cached keeps its first mesh
    // until the cache is emptied.
    const uint64 address = uint64(reinterpret_cast<uintptr_t>(key));
    if (DebugMeshCache::Entry* entry = cache.Find(address)) {
        return &entry->value;
    }
    zadArray<zadPolygonPtr> polygons;
    DebugZone_BuildPolygons(planes, usable, count, polygons);
    // The entry holds its own references, so the temporary pair may end with this statement. A
    // zone without faces is cached as well, which saves clipping it again for the next view. The
    // pointer returned leads into the cache, so callers copy the pair before they record it.
    return &cache.Insert(address, zadPolygonBuffers(polygons, rgba))->value;
}

} // namespace

// ---- the overlays -----------------------------------------------------------------------------------------------

void DebugOverlay_AddBSP(zadCorvathLocalSubView& subView)
{
    // The view follows the debugger's current selection, not the sub-view's start group; with
    // nothing selected it records nothing.
    const zadCorvathBSPDebuggerLocal& debugger = BSPDebugger_Get();
    const zadCorvathBSPNode* selected = debugger.m_pSelected;
    if (selected == nullptr) {
        return;
    }
    zadSubViewCommandList& list = subView.m_lateCommands;
    // This step opens a bracket that the last step of the method closes. The depth test stays on
    // while depth writes are off, so nearer geometry already drawn hides the translucent planes
    // but they do not hide one another.
    Debug_AddCommand(list, []() {
        zadRHIState& state = *zadRHI::cState;
        DebugOverlay_DefaultState();
        state.EnableBlend(true);
        state.SetBlendFunc(RBF_SRC_ALPHA, RBF_ONE_MINUS_SRC_ALPHA, RBF_ZERO, RBF_ZERO);
        state.SetDepthMask(0);
    });
    DebugOverlay_RecordNodePlane(list, *selected, debugger, kDebugBSPSelected, false);
    // The selected plane above was drawn with the full depth range. Ending the range at 0.99999
    // moves the depths of the subtree planes slightly towards the viewer.
    Debug_AddCommand(list, []() { zadRHI::cState->SetDepthRange(0.0f, 0.99999f); });
    zadArray<const zadCorvathBSPNode*> nodes;
    BSPDebugger_CollectSubtree(selected->m_pFront, nodes);
    for (uint32 i = 0; i < nodes.Length(); ++i) {
        DebugOverlay_RecordNodePlane(list, *nodes[i], debugger, kDebugBSPFront, true);
    }
    // The same array serves both subtrees; without this the front nodes would be drawn a second
    // time in the back colour.
    nodes.Clear();
    BSPDebugger_CollectSubtree(selected->m_pBack, nodes);
    for (uint32 i = 0; i < nodes.Length(); ++i) {
        DebugOverlay_RecordNodePlane(list, *nodes[i], debugger, kDebugBSPBack, true);
    }
    // Closes the bracket: depth range, blending and depth writes go back to their usual values. A
    // return added between the opening step and this one would leave them changed for every later
    // command in the list.
    Debug_AddCommand(list, []() {
        zadRHIState& state = *zadRHI::cState;
        state.SetDepthRange(0.0f, 1.0f);
        state.EnableBlend(false);
        state.SetDepthMask(1);
    });
}

void DebugOverlay_AddTriggerZones(zadCorvathLocalSubView& subView, const zadCorvathGroup& group)
{
    DebugMeshCache& cache = DebugMeshCache_GetTriggerZones();
    for (int32 l = 0; l < 4; ++l) {
        const zadLinkList<zadCorvathTriggerArea>& head = group.m_triggerAreas[kDebugZoneRoleOrder[l]];
        // The list is a ring with the head as its end mark: the walk starts after the head and
        // stops on reaching it again, so a list holding just its head gives no turn.
        for (const zadLinkList<zadCorvathTriggerArea>* link = head.Next(); link != &head; link = link->Next()) {
            const zadCorvathTriggerArea* area = link->Owner();
            if (area == nullptr || area->m_planes.m_planes.Length() == 0) {
                continue; // spheres have no faces to draw
            }
            const zadFixedArray<zadPlane>& planes = area->m_planes.m_planes;
            // The address of the first plane is the cache key, which is why areas without planes
            // must be skipped before this. Null for the flags lets every plane with finite values
            // and a normal take part.
            const zadPolygonBuffers* buffers = DebugOverlay_ZoneBuffers(
                cache, &planes[0], &planes[0], nullptr, uint32(planes.Length()), kDebugZoneColours[l].rgba);
            // The command captures this copy and with it a reference to each buffer, so a state
            // change that empties the cache before the list runs does not take the mesh away.
            const zadPolygonBuffers copy = *buffers;
            Debug_AddCommand(subView.m_lateCommands, [copy]() {
                zadRHIState& state = *zadRHI::cState;
                DebugOverlay_DefaultState();
                state.EnableBlend(true);
                state.SetBlendFunc(RBF_SRC_ALPHA, RBF_ONE_MINUS_SRC_ALPHA, RBF_ZERO, RBF_ZERO);
                state.SetDepthMask(0);
                DebugOverlay_DrawBuffers(copy);
                // The same mesh is drawn again as opaque lines over its translucent fill. Depth
                // writes are off for both passes, so the fill leaves no depth that the lines would
                // have to pass. The lines include the inner edges of each face's triangle fan.
                state.SetPolygonMode(RPM_LINE);
                state.EnableBlend(false);
                DebugOverlay_DrawBuffers(copy);
                state.SetPolygonMode(RPM_FILL);
                state.SetDepthMask(1);
            });
        }
    }
}

// Shows the portals of one group in two rounds: first a blue box for each portal, with a green
// arrow along its plane normal where one is known, then the yellow fills and outlines of all of
// them from a single batch.
void DebugOverlay_AddPortals(zadCorvathLocalSubView& subView, const zadCorvathLevel& level,
                             const zadCorvathGroup& group)
{
    zadSubViewCommandList& list = subView.m_lateCommands;
    // The level keeps its portal lists by group number, not by position, so the group's list has
    // to be searched for. It stays null when the level has none for this group.
    const zadCorvathBSPPortalList* links = nullptr;
    for (uint32 i = 0; i < level.m_portals.Length(); ++i) {
        if (level.m_portals[i].m_group == group.m_number) {
            links = &level.m_portals[i];
            break;
        }
    }
    // Boxes and arrows first (an arrow's line goes through the batch, which must hold nothing
    // pending), then the fills of every portal as one batch.
    for (uint32 p = 0; p < group.m_portals.Length(); ++p) {
        const zadCorvathGroupPortal& portal = group.m_portals[p];
        DebugOverlay_RecordBoxLines(list, zadBBox(portal.m_boundsMin, portal.m_boundsMax), kDebugPortalBox);
        // Portal p of the group is paired with entry p of the level's list, the one that has the
        // plane. Without a list, or past the end of a shorter one, the portal gets its box but no
        // arrow.
        if (links != nullptr && p < links->m_portals.Length()) {
            const zadVec3 centre = (portal.m_boundsMin + portal.m_boundsMax) * 0.5f;
            // Bounds from (0, 0, 0) to (128, 0, 128) have their centre at (64, 0, 64); with the
            // normal (0, 1, 0) the arrow ends at (64, 64, 64).
            const zadVec3 tip = centre + links->m_portals[p].m_plane.Normal() * 64.0f;
            DebugOverlay_RecordArrow(list, centre, tip, 8, kDebugPortalArrow);
        }
    }
    // Number of vertices recorded so far, which is the index of the next portal's first vertex in
    // the shared batch.
    int32 base = 0;
    for (uint32 p = 0; p < group.m_portals.Length(); ++p) {
        const zadCorvathGroupPortal& portal = group.m_portals[p];
        const uint32 n = portal.m_points.Length();
        // Such a portal records no vertices, so base must not move for it either.
        if (n < 3) {
            continue;
        }
        for (uint32 k = 0; k < n; ++k) {
            DebugOverlay_RecordVertex(list, portal.m_points[k], kDebugPortalFill);
        }
        for (uint32 k = 0; k + 2 < n; ++k) {
            const int32 a = base;
            const int32 b = int32(k);
            // The fan is recorded in reverse order. If the first portal had four points, base is 4
            // for the second and its first triangle is (6, 5, 4).
            DebugOverlay_RecordTriangle(list, a + b + 2, a + b + 1, a);
        }
        base += int32(n);
    }
    // No portal had a polygon. The outline pass below calls DrawTriangles without testing for
    // pending vertices, so it must not be recorded when the fills added nothing.
    if (base == 0) {
        return;
    }
    Debug_AddCommand(list, []() {
        zadRHIState& state = *zadRHI::cState;
        zadBatchedVertices& batch = Render_GetImmediateBatch();
        DebugOverlay_DefaultState();
        // Both sides: a doorway is seen from either room, whichever way its points wind.
        state.EnableCull(false);
        state.EnableBlend(true);
        state.SetBlendFunc(RBF_SRC_ALPHA, RBF_ONE_MINUS_SRC_ALPHA, RBF_ZERO, RBF_ZERO);
        state.SetDepthMask(0);
        if (batch.GetPendingVertexCount() > 0) {
            batch.DrawTriangles();
        }
        // The outline pass relies on coming straight after the fill: it repeats that draw in line
        // mode, so nothing may be added to the batch between the two.
        state.SetPolygonMode(RPM_LINE);
        state.EnableBlend(false);
        batch.DrawTriangles(); // nothing pending any more: the same range again
        state.SetPolygonMode(RPM_FILL);
        state.SetDepthMask(1);
        // Culling was turned off for this step alone; later steps that do not call
        // DebugOverlay_DefaultState count on it being on.
        state.EnableCull(true);
    });
}

void DebugOverlay_AddPathNodes(zadCorvathLocalSubView& subView, const zadCorvathLevel& level)
{
    static constexpr zadDebugColour kRed = {{255, 0, 0, 255}};
    static constexpr zadDebugColour kGreen = {{0, 255, 0, 255}};
    static constexpr zadDebugColour kYellow = {{255, 255, 0, 255}};
    zadSubViewCommandList& list = subView.m_lateCommands;
    // All nodes of the level are walked and then filtered by the groups visible in this sub-view,
    // so the view reaches beyond the start group.
    const zadFixedArray<zadCorvathPathNode>& nodes = level.m_nodeManager.m_nodes;
    bool any = false;
    for (uint64 i = 0; i < nodes.Length(); ++i) {
        const zadCorvathPathNode& node = nodes[i];
        if (!SubView_IsGroupVisible(subView.m_visibleGroups, node.m_group)) {
            continue;
        }
        any = true;
        const zadVec3 p = node.m_position;
        const zadBBox box(p - zadVec3(16.0f, 16.0f, 16.0f), p + zadVec3(16.0f, 16.0f, 16.0f));
        const float radius = node.m_fValue;
        const bool flagged = (node.m_flags & zadCorvathPathNode::kFlagDisabled) != 0;
        // The box is red for every node. The sphere, whose radius is the node's m_fValue, is red
        // when the kFlagDisabled bit is set and green otherwise.
        Debug_AddCommand(list, [box, p, radius, flagged]() {
            Render_DrawBox(box, kRed.rgba);
            Render_DrawSphereLines(p.x, p.y, p.z, radius, flagged ? kRed.rgba : kGreen.rgba);
        });
        // A link is drawn from the node that holds it, so two nodes linked both ways get an arrow
        // from each side. Null links and links into groups that are not visible are passed over.
        for (uint32 k = 0; k < node.m_links.Length(); ++k) {
            const zadCorvathPathNode* other = node.m_links[k];
            if (other == nullptr || !SubView_IsGroupVisible(subView.m_visibleGroups, other->m_group)) {
                continue;
            }
            zadVec3 towards = other->m_position - p;
            const float length = std::sqrt(towards.x * towards.x + towards.y * towards.y + towards.z * towards.z);
            // The arrow stops 24 units short of the other node's centre. At a distance of 124 the
            // vector is scaled by 100 / 124 and the arrow is 100 long. Nodes 24 units apart or
            // closer get no arrow, which also keeps a length of zero out of the division.
            if (length > 24.0f) {
                towards = towards * ((length - 24.0f) / length);
                DebugOverlay_RecordArrow(list, p, p + towards, 8, kDebugWhite);
            }
            const zadVec3 q = other->m_position;
            // The yellow box is recorded even when the nodes are too close for an arrow. Its half
            // size of 24 is the gap left above, and it encloses the linked node's own red box of
            // half size 16.
            DebugOverlay_RecordBoxLines(list, zadBBox(q - zadVec3(24.0f, 24.0f, 24.0f), q + zadVec3(24.0f, 24.0f, 24.0f)),
                                        kYellow);
        }
    }
    // With no visible node nothing was drawn, so there is no state to put right.
    if (any) {
        DebugOverlay_RecordRestore(list);
    }
}

// Gathers the markers without recording anything, so they can be had without a command list or a
// renderer. New markers are appended to out; what it already holds stays.
void DebugOverlay_FindFirePositions(const zadCorvathGroup& group, zadArray<zadDebugFirePositionMarker>& out)
{
    zadCorvathGroupObjectIterator it(group);
    for (zadCorvathObject* object = it.Next(); object != nullptr; object = it.Next()) {
        zadCorvathEnemy* enemy = zadObject::Cast<zadCorvathEnemy>(object);
        if (enemy == nullptr || !DebugOverlay_IsShown(*enemy)) {
            continue;
        }
        // Every position list the enemy resolved: its own weapons' and its guns'.
        zadArray<const zadFirePositionList*> lists;
        // Null lists are pushed as they are and skipped in the loop below, so an enemy that lacks
        // one of them needs no special case here.
        lists.Push(enemy->m_pFirePositions);
        lists.Push(enemy->m_pAltFirePositionsLeft);
        lists.Push(enemy->m_pAltFirePositionsRight);
        for (uint32 g = 0; g < enemy->m_guns.Length(); ++g) {
            lists.Push(enemy->m_guns[g].FirePositions());
        }
        // Positions are offsets turned by the rotation from the origin, as the enemy fires them;
        // the model point they belong to is the model's own point, its origin.
        const zadMatrix& rotation = enemy->m_rotation;
        for (uint32 l = 0; l < lists.Length(); ++l) {
            if (lists[l] == nullptr) {
                continue;
            }
            const zadFirePositionList& positions = *lists[l];
            for (uint64 i = 0; i < positions.Length(); ++i) {
                zadDebugFirePositionMarker marker;
                // With origin (100, 0, 0), no rotation, pos (10, 0, 0) and dir (1, 0, 0), the
                // position is (110, 0, 0) and the point ahead is (142, 0, 0), 32 units further on.
                marker.position = enemy->m_origin + Enemy_TransformVector(positions[i].pos, rotation);
                marker.modelPoint = enemy->m_origin;
                marker.ahead = marker.position + Enemy_TransformVector(positions[i].dir, rotation) * 32.0f;
                out.Push(marker);
            }
        }
    }
}

// Works like DebugOverlay_FindFirePositions: it appends one marker to out for each spot effect of
// the group that is neither removed nor hidden.
void DebugOverlay_FindSpotEffects(const zadCorvathGroup& group, zadArray<zadDebugSpotEffectMarker>& out)
{
    zadCorvathGroupObjectIterator it(group);
    for (zadCorvathObject* object = it.Next(); object != nullptr; object = it.Next()) {
        if (zadObject::Cast<zadCorvathSpotFX>(object) == nullptr || !DebugOverlay_IsShown(*object)) {
            continue;
        }
        const zadMatrix& m = object->m_rotation;
        zadDebugSpotEffectMarker marker;
        marker.position = object->m_origin;
        // Rows 1 and 2 of the rotation become the directions of the marker's two arrows; row 0 is
        // not shown.
        marker.second = zadVec3(m.m[1][0], m.m[1][1], m.m[1][2]);
        marker.third = zadVec3(m.m[2][0], m.m[2][1], m.m[2][2]);
        out.Push(marker);
    }
}

void DebugOverlay_AddEnemyFirePositions(zadSubViewCommandList& list, const zadCorvathGroup& group)
{
    static constexpr zadDebugColour kRed = {{255, 0, 0, 255}};
    static constexpr zadDebugColour kCyan = {{0, 255, 255, 255}};
    static constexpr zadDebugColour kYellow = {{255, 255, 0, 255}};
    zadArray<zadDebugFirePositionMarker> markers;
    DebugOverlay_FindFirePositions(group, markers);
    for (uint32 i = 0; i < markers.Length(); ++i) {
        // The marker is copied into the command because the array ends with this method, before a
        // recorded command runs.
        const zadDebugFirePositionMarker marker = markers[i];
        Debug_AddCommand(list, [marker]() {
            zadRHI::cShaders->BindDefaultShader();
            const zadVec3& at = marker.position;
            const zadVec3& point = marker.modelPoint;
            Render_DrawSphereLines(at.x, at.y, at.z, 16.0f, kRed.rgba);
            // The white arrow runs from the fire position back to the model point, tying each red
            // sphere to the cyan one of its enemy.
            Render_DrawArrow(at, point, 4, kDebugWhite.rgba);
            Render_DrawSphereLines(point.x, point.y, point.z, 8.0f, kCyan.rgba);
            Render_DrawArrow(point, marker.ahead, 8, kYellow.rgba);
        });
    }
    // One restoring step after the last marker is enough, since each marker binds the program it
    // needs. Without markers there is nothing to restore.
    if (markers.Length() != 0) {
        DebugOverlay_RecordRestore(list);
    }
}

void DebugOverlay_AddSpotEffects(zadSubViewCommandList& list, const zadCorvathGroup& group)
{
    static constexpr zadDebugColour kBox = {{32, 0, 128, 255}};
    static constexpr zadDebugColour kGreen = {{0, 255, 0, 255}};
    static constexpr zadDebugColour kBlue = {{0, 0, 255, 255}};
    zadArray<zadDebugSpotEffectMarker> markers;
    DebugOverlay_FindSpotEffects(group, markers);
    for (uint32 i = 0; i < markers.Length(); ++i) {
        const zadDebugSpotEffectMarker marker = markers[i];
        Debug_AddCommand(list, [marker]() {
            // Bound again for each marker, so a marker does not depend on the program that an
            // earlier command left.
            zadRHI::cShaders->BindDefaultShader();
            const zadVec3& p = marker.position;
            Render_DrawBoxLines(zadBBox(p - zadVec3(32.0f, 32.0f, 32.0f), p + zadVec3(32.0f, 32.0f, 32.0f)), kBox.rgba);
            // With rows of unit length the arrows are 64 long, twice the half size of the box, so
            // they stick out of it and stay visible.
            Render_DrawArrow(p, p + marker.second * 64.0f, 16, kGreen.rgba);
            Render_DrawArrow(p, p + marker.third * 64.0f, 16, kBlue.rgba);
        });
    }
    if (markers.Length() != 0) {
        DebugOverlay_RecordRestore(list);
    }
}

void DebugOverlay_AddGroupCells(zadCorvathLocalSubView& subView, const zadCorvathGroup& group)
{
    zadSubViewCommandList& list = subView.m_lateCommands;
    const float size = group.m_fCellSpacing;
    // Written as a negated comparison so that a NaN spacing is refused along with zero and
    // negative ones.
    if (!(size > 0.0f) || group.m_cells.Length() == 0) {
        return;
    }
    zadArray<zadDebugCellBox> cells;
    for (uint32 c = 0; c < group.m_cells.Length(); ++c) {
        const zadCorvathLightCell& cell = group.m_cells[c];
        // Counts the cells of one block in the order of the loops, x fastest, then y, then z. In a
        // block of 4 by 3 by 2 cells, the cell ix 1, iy 2, iz 1 has index 1 + 4 * (2 + 3 * 1) =
        // 21. The colour grid is read with this index, so the loops must keep their order.
        uint64 index = 0;
        for (uint32 iz = 0; iz < cell.m_zCount; ++iz) {
            for (uint32 iy = 0; iy < cell.m_yCount; ++iy) {
                for (uint32 ix = 0; ix < cell.m_xCount; ++ix, ++index) {
                    // The low corner of the cell: with a spacing of 64 and the block's origin at
                    // 0, ix 2 covers 128 to 192 along x.
                    const zadVec3 lo = cell.m_origin + zadVec3(float(ix) * size, float(iy) * size, float(iz) * size);
                    zadDebugCellBox record;
                    record.box = zadBBox(lo, lo + zadVec3(size, size, size));
                    // The colour grid belongs to the first block; the others show the group's
                    // debug colour.
                    uint32 packed = group.m_debugColour;
                    // A grid shorter than the block leaves its remaining cells with the group's
                    // debug colour.
                    if (c == 0 && index < group.m_colourGrid.Length()) {
                        packed = group.m_colourGrid[index];
                    }
                    // The four bytes are taken in the order they have in memory. The last one is
                    // then replaced, so that every box gets the same alpha, 192 of 255 or about
                    // three quarters, whatever the packed value held.
                    std::memcpy(record.rgba, &packed, 4);
                    record.rgba[3] = 192;
                    cells.Push(record);
                }
            }
        }
    }
    // Every block can have a count of zero on some axis, and then there is nothing to draw.
    if (cells.Length() == 0) {
        return;
    }
    // The boxes go into the frame's data with the command (or are drawn at once from here while
    // shutting down).
    const uint32 count = cells.Length();
    const zadDebugCellBox* boxes = cells.Data();
    // The local array ends with this method, so a recorded command must not point into it. While
    // shutting down, Debug_AddCommand runs the step before it returns, and the local records are
    // still there to be read.
    if (!Debug_IsShuttingDown()) {
        zadDebugCellBox* copy = static_cast<zadDebugCellBox*>(
            Render_GetCommandList().AllocateFromFrameData(uint64(count) * sizeof(zadDebugCellBox)));
        // The frame data is raw memory, so the records are constructed in it by copying, not
        // assigned over existing ones.
        std::uninitialized_copy(cells.Data(), cells.Data() + count, copy);
        boxes = copy;
    }
    Debug_AddCommand(list, [boxes, count]() { DebugOverlay_DrawCells(boxes, count); });
}

// ---- the clients ---------------------------------------------------------------------------------------------------

void zadDebugWorldPassClients::AddDebugOverlays(zadCorvathLocalSubView& subView)
{
    // Comes before the level check because it needs a selected BSP node and nothing from the
    // sub-view's start group.
    if (r_showbsp.GetBool()) {
        DebugOverlay_AddBSP(subView);
    }
    const bool inLevel = DebugOverlay_InLevel();
    const zadCorvathLevel* level = inLevel ? zadCorvathGame::GetLevel().Get() : nullptr;
    const zadCorvathGroup* start = nullptr;
    // The sign is tested before the conversion to unsigned. A negative start group, or one past
    // the level's groups, leaves start null, and all the views below are skipped, the path nodes
    // included, although those do not use the start group.
    if (level != nullptr && subView.m_iStartGroup >= 0 && uint32(subView.m_iStartGroup) < level->m_groups.Length()) {
        start = &level->m_groups[uint32(subView.m_iStartGroup)];
    }
    if (start == nullptr) {
        return;
    }
    // The views are independent and can be on together. Their steps are appended to the same late
    // list, so the order of these tests is the order of drawing.
    if (r_showtrigzones.GetBool()) {
        DebugOverlay_AddTriggerZones(subView, *start);
    }
    if (r_showportals.GetBool()) {
        DebugOverlay_AddPortals(subView, *level, *start);
    }
    if (r_showpathnodes.GetBool()) {
        DebugOverlay_AddPathNodes(subView, *level);
    }
    if (r_showEnemyFirePositions.GetBool()) {
        DebugOverlay_AddEnemyFirePositions(subView.m_lateCommands, *start);
    }
    if (r_showSpotFx.GetBool()) {
        DebugOverlay_AddSpotEffects(subView.m_lateCommands, *start);
    }
    if (r_showGroupCells.GetBool()) {
        DebugOverlay_AddGroupCells(subView, *start);
    }
}

void zadDebugWorldPassClients::AddBounds(zadCorvathLocalSubView& subView, zadCorvathObject& object)
{
    if (r_showbounds.GetBool()) {
        // The bounds are copied into the command, so the box shows them as they were when the
        // object was recorded, even if it moves before the list runs.
        DebugOverlay_RecordBoxLines(subView.m_lateCommands, object.m_bounds, kDebugBounds);
    }
}

// Records one command per zone that has planes. The mesh is cached in the space of the zone's
// planes and modelView is applied when drawing, so a component can move without its meshes being
// built again.
void zadDebugWorldPassClients::AddCollisionZoneOverlay(zadCorvathLocalSubView& subView, zadCorvathComponent& component,
                                                       const zadMatrix& modelView)
{
    if (!r_showcolzones.GetBool()) {
        return;
    }
    DebugMeshCache& cache = DebugMeshCache_GetCollisionZones();
    for (uint32 z = 0; z < component.m_zones.Length(); ++z) {
        const zadCorvathComponentZone& zone = component.m_zones[z];
        const uint32 n = uint32(zone.m_planes.Length());
        if (n == 0) {
            continue;
        }
        zadArray<zadPlane> planes;
        bool usable[64];
        // At most 64 planes go in, the size of the flag array; any beyond that do not shape the
        // mesh.
        const uint32 count = n < 64 ? n : 64;
        for (uint32 i = 0; i < count; ++i) {
            planes.Push(zone.m_planes[i].m_plane);
            // planes and usable run in parallel. A plane that is not valid is still pushed, with
            // its flag false, so that index i means the same plane in both.
            usable[i] = zone.m_planes[i].m_bValid;
        }
        const uint8 rgba[4] = {zone.m_debugColour[0], zone.m_debugColour[1], zone.m_debugColour[2], 128};
        // The key is the address of the zone's own plane data. The local array would not do: it is
        // made anew for every zone, so its address says nothing about which zone it is.
        const zadPolygonBuffers copy =
            *DebugOverlay_ZoneBuffers(cache, &zone.m_planes[0], &planes[0], usable, count, rgba);
        const zadMatrix matrix = modelView;
        Debug_AddCommand(subView.m_lateCommands, [copy, matrix]() {
            zadRHIState& state = *zadRHI::cState;
            // The matrix is read when the command runs and put back after the draw, because the
            // commands that follow use the same renderer and expect the matrix that was set
            // before.
            const zadMatrix saved = zadRender::cRenderer->GetModelViewMatrix();
            DebugOverlay_DefaultState();
            state.EnableBlend(true);
            state.SetBlendFunc(RBF_SRC_ALPHA, RBF_ONE_MINUS_SRC_ALPHA, RBF_ZERO, RBF_ZERO);
            state.SetDepthMask(0);
            zadRender::cRenderer->SetModelViewMatrix(matrix);
            DebugOverlay_DrawBuffers(copy);
            zadRender::cRenderer->SetModelViewMatrix(saved);
            state.EnableBlend(false);
            state.SetDepthMask(1);
        });
    }
}

void zadDebugWorldPassClients::DrawVisibilityDebug(zadCorvathLocalSubView& subView)
{
    DebugOverlay_DrawVisibility(subView);
}
