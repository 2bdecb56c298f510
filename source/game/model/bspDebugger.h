// The BSP debugger: a selected node of a group's BSP tree, moved with the console commands
// bspselect, bspfront, bspback and bspup, and drawn by r_showbsp as translucent planes (the node
// in yellow, its front subtree in blue and its back subtree in red) confined to the box of the
// node's group. A change of game state (a new level, the menus) clears the selection.
#pragma once

#include "framework/array.h"
#include "game/model/worldSettings.h"
#include "geometry/polygon.h"

class zadCorvathBSPNode;
class zadCorvathLevel;

class zadCorvathBSPDebuggerLocal : public zadCorvathBSPDebugger {
public:
    constexpr zadCorvathBSPDebuggerLocal() = default;

    void ClearSelection() override { m_pSelected = nullptr; }
    // The level game state with a level loaded.
    bool IsLevelPlaying() override;
    // With a node number: the first node of that number walking the groups' trees in order (the
    // box becomes its group's box); with -1: the root of the tree of the first local player's
    // ship's group. Prints "Node %i selected\n", or nothing when no node was found.
    void SelectNode(int32 node) override;
    // Prints "No front node\n" (back, parent) and keeps the selection when there is no such node.
    void Move(Direction direction) override;

    // The same against a given level (tests).
    void SelectNodeIn(const zadCorvathLevel& level, int32 node, int32 shipGroup);

    const zadCorvathBSPNode* m_pSelected = nullptr;
    float m_boxMin[3] = {1e30f, 1e30f, 1e30f};
    float m_boxMax[3] = {-1e30f, -1e30f, -1e30f};

private:
    void Select(const zadCorvathBSPNode* node);
};

// The one debugger of the process (zadGame::cBSPDebugger points at it).
zadCorvathBSPDebuggerLocal& BSPDebugger_Get();

// The polygon drawn for node: a square of half size 200000 on its plane, clipped to the box; with
// chop, also clipped by its ancestors' planes (keeping the node's side of each) and by the
// descendants down its front chain without a back child (keeping the front) and down its back
// chain without a front child (keeping the back) whose planes cross it. Null when nothing is left.
zadPolygonPtr BSPDebugger_BuildNodePolygon(const zadCorvathBSPNode& node, const float boxMin[3], const float boxMax[3],
                                           bool chop);
// The nodes of a subtree in drawing order: down the back-child chain, each node followed by its
// front child's subtree.
void BSPDebugger_CollectSubtree(const zadCorvathBSPNode* root, zadArray<const zadCorvathBSPNode*>& out);
