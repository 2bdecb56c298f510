// The BSP debugger's selection and the polygons of its planes.
#include "game/model/bspDebugger.h"

#include "framework/delegate.h"
#include "game/corvathGame.h"
#include "game/game.h"
#include "game/gameState/gameState.h"
#include "game/level/corvathBSP.h"
#include "game/level/corvathLevel.h"
#include "game/player/player.h"
#include "game/playerPuppet/puppet.h"
#include "platform/platformApp.h"

namespace {

// Tolerance for the clipping and for the plane side tests, so that both judge points close to a
// plane alike.
constexpr float kBSPDebuggerEpsilon = 1.1920929e-07f;
constexpr float kBSPDebuggerPlaneSize = 200000.0f;

// Clears the selection on "OnStateChange"; connected with the first selection.
void BSPDebugger_ConnectStateChange(zadCorvathBSPDebuggerLocal* debugger)
{
    // A function-local static connects on the first call and stays connected; later calls do
    // nothing, and their argument is ignored in favour of the first debugger.
    static zadDelegateConnection connection(&zadDelegateTable::GetGlobal(), "OnStateChange", debugger,
                                            &zadCorvathBSPDebuggerLocal::ClearSelection);
}

zadPlane BSPDebugger_Flip(const zadPlane& plane)
{
    // Negating all four numbers gives the same plane facing the other way: for (0, 0, 1, -5) a
    // point at z = 8 is at distance 3, for the flipped (0, 0, -1, 5) at -3.
    return zadPlane(-plane.a, -plane.b, -plane.c, -plane.d);
}

// Keeps the part of polygon in front of plane; false when nothing is left.
bool BSPDebugger_Keep(zadPolygon& polygon, const zadPlane& plane)
{
    // Fewer than three points enclose no area, so such a remainder counts as nothing left.
    return polygon.Clip(plane, kBSPDebuggerEpsilon) != nullptr && polygon.NumPoints() >= 3;
}

} // namespace

bool zadCorvathBSPDebuggerLocal::IsLevelPlaying()
{
    return zadGame::cLocal != nullptr && GameInstance().GameState() == GS_LEVEL &&
           zadCorvathGame::GetLevel().Get() != nullptr;
}

void zadCorvathBSPDebuggerLocal::Select(const zadCorvathBSPNode* node)
{
    BSPDebugger_ConnectStateChange(this);
    m_pSelected = node;
    zadPlatform::cApp->Print("Node %i selected\n", int(node->m_id));
}

void zadCorvathBSPDebuggerLocal::SelectNode(int32 node)
{
    const zadCorvathLevel* level = zadCorvathGame::GetLevel().Get();
    if (level == nullptr) {
        return;
    }
    int32 shipGroup = -1;
    // The group stays -1 when there is no local player or the player has no puppet. It matters for
    // a negative node number; a search by number does not read it.
    if (node < 0) {
        const zadPlayer* player = GameInstance().GetLocalPlayer(0);
        if (player != nullptr && player->GetPuppet() != nullptr) {
            shipGroup = player->GetPuppet()->m_group;
        }
    }
    SelectNodeIn(*level, node, shipGroup);
}

void zadCorvathBSPDebuggerLocal::SelectNodeIn(const zadCorvathLevel& level, int32 node, int32 shipGroup)
{
    const auto setBox = [this, &level](int32 group) {
        // For a group number outside the level's list the box keeps its earlier values.
        if (group < 0 || uint32(group) >= level.m_groups.Length()) {
            return;
        }
        const zadCorvathGroup& g = level.m_groups[uint32(group)];
        for (int i = 0; i < 3; ++i) {
            m_boxMin[i] = g.m_boundsMin[i];
            m_boxMax[i] = g.m_boundsMax[i];
        }
    };
    for (uint32 t = 0; t < level.m_bspTrees.Length(); ++t) {
        const zadCorvathBSPTree& tree = level.m_bspTrees[t];
        if (node < 0) {
            if (tree.m_group == shipGroup && tree.Root() != nullptr) {
                setBox(tree.m_group);
                Select(tree.Root());
                return;
            }
            continue;
        }
        for (uint32 n = 0; n < tree.m_nodes.Length(); ++n) {
            if (tree.m_nodes[n].m_id == node) {
                setBox(tree.m_group);
                // The selection is a pointer into the level's own node array and is valid as long
                // as that array is. This is why a change of game state has to clear it.
                Select(&tree.m_nodes[n]);
                return;
            }
        }
    }
}

void zadCorvathBSPDebuggerLocal::Move(Direction direction)
{
    if (m_pSelected == nullptr) {
        return;
    }
    // The links stay inside one tree, and so inside one group, which is why the box set by
    // SelectNodeIn is left alone here.
    const zadCorvathBSPNode* next = direction == kFront ? m_pSelected->m_pFront
                                    : direction == kBack ? m_pSelected->m_pBack
                                                         : m_pSelected->m_pParent;
    if (next == nullptr) {
        zadPlatform::cApp->Print(direction == kFront  ? "No front node\n"
                                 : direction == kBack ? "No back node\n"
                                                      : "No parent node\n");
        return;
    }
    Select(next);
}

zadPolygonPtr BSPDebugger_BuildNodePolygon(const zadCorvathBSPNode& node, const float boxMin[3], const float boxMax[3],
                                           bool chop)
{
    zadPolygonPtr polygon(new zadPolygon());
    polygon->FromPlane(node.m_plane, kBSPDebuggerPlaneSize);
    // The six planes face inwards, so keeping the front of each leaves the inside of the box. With
    // boxMin[0] = 10 the first is x - 10 >= 0, and a point at x = 15 lies 5 in front.
    const zadPlane box[6] = {
        zadPlane(1.0f, 0.0f, 0.0f, -boxMin[0]), zadPlane(-1.0f, 0.0f, 0.0f, boxMax[0]),
        zadPlane(0.0f, 1.0f, 0.0f, -boxMin[1]), zadPlane(0.0f, -1.0f, 0.0f, boxMax[1]),
        zadPlane(0.0f, 0.0f, 1.0f, -boxMin[2]), zadPlane(0.0f, 0.0f, -1.0f, boxMax[2]),
    };
    for (const zadPlane& side : box) {
        if (!BSPDebugger_Keep(*polygon, side)) {
            return zadPolygonPtr();
        }
    }
    if (!chop) {
        return polygon;
    }
    // Climbs to the root. At each step child tells which side of the parent the node is on: the
    // parent's plane is used as it is for a front child and flipped for a back child.
    for (const zadCorvathBSPNode* child = &node; child->m_pParent != nullptr; child = child->m_pParent) {
        const zadCorvathBSPNode& parent = *child->m_pParent;
        const zadPlane side = parent.m_pFront == child ? parent.m_plane : BSPDebugger_Flip(parent.m_plane);
        if (!BSPDebugger_Keep(*polygon, side)) {
            return zadPolygonPtr();
        }
    }
    // The side test uses the polygon as the earlier cuts left it. A plane that does not cross it
    // is passed over, so a polygon wholly on one side stays whole.
    for (const zadCorvathBSPNode* d = node.m_pFront; d != nullptr; d = d->m_pFront) {
        if (d->m_pBack == nullptr && polygon->PlaneSide(d->m_plane, kBSPDebuggerEpsilon) == PSIDE_CROSS &&
            !BSPDebugger_Keep(*polygon, d->m_plane)) {
            return zadPolygonPtr();
        }
    }
    for (const zadCorvathBSPNode* d = node.m_pBack; d != nullptr; d = d->m_pBack) {
        if (d->m_pFront == nullptr && polygon->PlaneSide(d->m_plane, kBSPDebuggerEpsilon) == PSIDE_CROSS &&
            !BSPDebugger_Keep(*polygon, BSPDebugger_Flip(d->m_plane))) {
            return zadPolygonPtr();
        }
    }
    return polygon;
}

void BSPDebugger_CollectSubtree(const zadCorvathBSPNode* root, zadArray<const zadCorvathBSPNode*>& out)
{
    // The back chain is followed by the loop and only front children recurse, so a long back chain
    // costs no stack. A root with front child F and back child B gives root, F's subtree, B, then
    // B's front subtree. A null root adds nothing.
    for (const zadCorvathBSPNode* node = root; node != nullptr; node = node->m_pBack) {
        out.Push(node);
        BSPDebugger_CollectSubtree(node->m_pFront, out);
    }
}
