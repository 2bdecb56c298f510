// The BSP file (".bsp", version 1) and the portal file (".PBS", version 1), the two tree queries
// and the console command printbsp.
//
// A node list is a uint16 node count (at least 1) and that many 28-byte records: the plane's
// normal (file axes) and d, the front and back child indices (0: none) and a colour. Children
// must lie in the list, no node may be named twice and the root is nobody's child, so what hangs
// under the root is a tree; its depth is bounded by kMaxBSPTreeDepth. Every plane value must be a
// level number (Level_IsValue).
#include "core/cmd.h"
#include "framework/fileHandle.h"
#include "game/corvathGame.h"
#include "game/level/corvathLevel.h"
#include "math/scalarMath.h"
#include "platform/platformApp.h"
#include "platform/platformFile.h"

#include <cmath>
#include <cstdlib>

namespace {
constexpr int32 kBSPVersion = 1;
constexpr int32 kPBSVersion = 1;
constexpr float kPlaneEpsilon = 1.0f / 32.0f;
constexpr uint64 kNodeRecordBytes = 28;

// The group count of a BSP or portal file: a signed 16-bit value, refused when negative.
uint32 FileGroupCount(zadLevelReader& in)
{
    const int16 count = in.S16();
    if (count < 0) {
        zadLevelReader::Fail("group count %d is negative", int(count));
    }
    return in.Count(uint32(count), 2, "group");
}

// The node list at the reader's position into tree, taking ids from nextId.
void ReadNodeList(zadLevelReader& in, zadCorvathBSPTree& tree, int32 group, uint32& nextId, const char* what)
{
    const uint32 count = in.Count(in.U16(), kNodeRecordBytes, "node");
    if (count == 0) {
        zadLevelReader::Fail("%s has no nodes", what);
    }
    tree.m_nodes.Init(count);
    tree.m_group = group;
    for (uint32 i = 0; i < count; ++i) {
        zadCorvathBSPNode& node = tree.m_nodes[i];
        const zadVec3 normal = in.Vec3();
        const float d = in.F32();
        const int32 children[2] = {in.S32(), in.S32()};
        for (uint8& c : node.m_colour) {
            c = in.U8();
        }
        const zadLevelValues values = zadLevelValues() << normal << d;
        Level_RequireValues(values, "%s node %u's plane", what, i);
        node.m_plane = Level_ToWorldPlane(normal, d);
        node.m_id = int32(nextId++);
        node.m_index = int32(i);
        node.m_group = group;
        zadCorvathBSPNode** links[2] = {&node.m_pFront, &node.m_pBack};
        for (int32 k = 0; k < 2; ++k) {
            const int32 child = children[k];
            if (child == 0) {
                continue;
            }
            if (child < 1 || uint32(child) >= count || uint32(child) == i) {
                zadLevelReader::Fail("%s node %u names node %d of %u", what, i, child, count);
            }
            zadCorvathBSPNode& target = tree.m_nodes[uint32(child)];
            if (target.m_pParent != nullptr) {
                zadLevelReader::Fail("%s node %d is the child of two nodes", what, child);
            }
            target.m_pParent = &node;
            *links[k] = &target;
        }
    }
    // Every node has at most one parent and the root none, so the nodes under the root form a
    // tree; bound its depth.
    zadArray<const zadCorvathBSPNode*> stack(64);
    zadArray<uint32> depths(64);
    stack.Push(&tree.m_nodes[0]);
    depths.Push(0);
    while (stack.Length() != 0) {
        const zadCorvathBSPNode* node = stack.Last();
        const uint32 depth = depths.Last();
        stack.Pop();
        depths.Pop();
        if (depth >= kMaxBSPTreeDepth) {
            zadLevelReader::Fail("%s is deeper than %u nodes", what, kMaxBSPTreeDepth);
        }
        for (const zadCorvathBSPNode* child : {node->m_pFront, node->m_pBack}) {
            if (child != nullptr) {
                stack.Push(child);
                depths.Push(depth + 1);
            }
        }
    }
}

float BSPFastDistance(const zadVec3& a, const zadVec3& b)
{
    return zadMath::Sqrt((a - b).UnitSq());
}

// One trace through a tree; every visit reads and writes the caller's result.
class zadTraceVisit {
public:
    explicit zadTraceVisit(zadCorvathBSPTraceResult& result) : r(result) {}

    // s may be the result's own hit member: it then follows every later change of the hit.
    bool Visit(const zadCorvathBSPNode* node, const zadVec3& s, const zadVec3& e)
    {
        const zadPlane& plane = node->m_plane;
        const float o = r.m_offset;
        float l = plane.Distance(s) - o;
        if (std::fabs(l) < kPlaneEpsilon) {
            l = 0.0f;
        }
        float m = plane.Distance(e) - o;
        if (std::fabs(m) < kPlaneEpsilon) {
            if (l == 0.0f) {
                return VisitBoth(node, s, e);
            }
            m = 0.0f;
        }
        if (l < -o && m < -o) {
            return node->m_pBack != nullptr ? Visit(node->m_pBack, s, e) : true;
        }
        if (l >= o && m >= o) {
            return node->m_pFront != nullptr ? Visit(node->m_pFront, s, e) : false;
        }
        // The crossing point comes from the whole trace, so errors do not build up with depth.
        const float along = plane.Dot(r.m_delta);
        const float t = along != 0.0f ? (plane.Distance(r.m_start) - o) / along : 0.0f;
        const zadVec3 crossing = along != 0.0f ? r.m_start - r.m_delta * t : s;
        const zadCorvathBSPNode* nearChild = l < 0.0f ? node->m_pBack : node->m_pFront;
        const zadCorvathBSPNode* farChild = l < 0.0f ? node->m_pFront : node->m_pBack;
        if (nearChild != nullptr) {
            if (Visit(nearChild, s, crossing)) {
                return true;
            }
        } else if (l < 0.0f) {
            return true; // starts in solid; nothing is recorded
        }
        r.m_pHitNode = node;
        r.m_hit = crossing;
        if (farChild == nullptr) {
            return l >= 0.0f;
        }
        return Visit(farChild, r.m_hit, e);
    }

private:
    // Both ends on the plane: the back side first; with both children the nearer hit wins and
    // the front's at equal distance.
    bool VisitBoth(const zadCorvathBSPNode* node, const zadVec3& s, const zadVec3& e)
    {
        if (node->m_pBack == nullptr) {
            return node->m_pFront != nullptr ? Visit(node->m_pFront, s, e) : false;
        }
        if (node->m_pFront == nullptr) {
            return Visit(node->m_pBack, s, e);
        }
        if (!Visit(node->m_pBack, s, e)) {
            return Visit(node->m_pFront, s, e);
        }
        const zadVec3 hit = r.m_hit;
        const zadCorvathBSPNode* hitNode = r.m_pHitNode;
        if (Visit(node->m_pFront, s, e) && BSPFastDistance(r.m_hit, s) <= BSPFastDistance(hit, s)) {
            return true;
        }
        r.m_hit = hit;
        r.m_pHitNode = hitNode;
        return true;
    }

    zadCorvathBSPTraceResult& r;
};
} // namespace

// ---- queries --------------------------------------------------------------------------------------------

bool zadCorvathBSPTree::Trace(zadCorvathBSPTraceResult& result, const zadVec3& start, const zadVec3& end,
                              float offset) const
{
    const zadCorvathLevel* level = zadCorvathGame::GetLevel().Get();
    if (level == nullptr || !level->m_bBSPLoaded || m_nodes.Length() == 0) {
        return false;
    }
    result.m_start = start;
    result.m_end = end;
    result.m_delta = end - start;
    result.m_hit = start;
    result.m_pHitNode = nullptr;
    result.m_offset = offset;
    zadTraceVisit visit(result);
    const zadVec3 s = result.m_start;
    const zadVec3 e = result.m_end;
    return visit.Visit(&m_nodes[0], s, e) && result.m_pHitNode != nullptr;
}

bool zadCorvathBSPNode::ContainsPoint(const zadVec3& p) const
{
    const zadCorvathBSPNode* node = this;
    for (;;) {
        const float side = node->m_plane.Distance(p);
        if (side > kPlaneEpsilon) {
            if (node->m_pFront == nullptr) {
                return true;
            }
            node = node->m_pFront;
        } else if (side < -kPlaneEpsilon) {
            if (node->m_pBack == nullptr) {
                return false;
            }
            node = node->m_pBack;
        } else {
            // On the plane: open when either side is. A missing back child is solid, as it is
            // off the plane: a point on the plane of a room's wall but far outside the room is
            // not in the room.
            return node->m_pFront == nullptr || node->m_pFront->ContainsPoint(p) ||
                   (node->m_pBack != nullptr && node->m_pBack->ContainsPoint(p));
        }
    }
}

// ---- loading --------------------------------------------------------------------------------------------

bool zadCorvathLevel::LoadBSP(const char* path)
{
    m_bBSPLoaded = false;
    m_bspTrees.Clear();
    m_dwBSPNodeCount = 0;
    zadLevelFile file;
    if (!file.Read(path)) {
        return false;
    }
    if (!file.HasHeader(kBSPVersion)) {
        zadPlatform::cApp->Warning("LoadBSP - Incompatible BSP file %s\n", path);
        return false;
    }
    zadLevelReader in(file.m_pData, file.m_size);
    try {
        in.Skip(8);
        const uint32 groups = FileGroupCount(in);
        if (groups == 0) {
            zadLevelReader::Fail("it has no groups");
        }
        m_bspTrees.Init(groups);
        for (uint32 g = 0; g < groups; ++g) {
            ReadBSPTree(in, m_bspTrees[g], int32(g));
        }
    } catch (const zadLevelFormatError& error) {
        m_bspTrees.Clear();
        zadPlatform::cApp->Warning("LoadBSP - Damaged BSP file %s: %s\n", path, error.m_message.c_str());
        return false;
    }
    m_bBSPLoaded = true;
    return LoadPortals(path);
}

void zadCorvathLevel::ReadBSPTree(zadLevelReader& in, zadCorvathBSPTree& tree, int32 group)
{
    char what[48];
    std::snprintf(what, sizeof(what), "the tree of group %d", int(group));
    ReadNodeList(in, tree, group, m_dwBSPNodeCount, what);
}

bool zadCorvathLevel::LoadPortals(const char* bspPath)
{
    m_bPortalsLoaded = false;
    m_portals.Clear();
    BuildRoomRecords();
    const zadStr path = Level_PortalPath(bspPath);
    zadLevelFile file;
    if (!file.Read(path.c_str())) {
        return false;
    }
    if (!file.HasHeader(kPBSVersion)) {
        zadPlatform::cApp->Warning("LoadPortals - Incompatible PBS file %s\n", path.c_str());
        return false;
    }
    // Portals lead into groups of the level: the geometry's groups, or the trees' without geometry.
    const uint64 levelGroups = m_groups.Length() != 0 ? m_groups.Length() : m_bspTrees.Length();
    zadLevelReader in(file.m_pData, file.m_size);
    try {
        in.Skip(8);
        const uint32 groups = FileGroupCount(in);
        m_portals.Init(groups);
        for (uint32 g = 0; g < groups; ++g) {
            zadCorvathBSPPortalList& list = m_portals[g];
            list.m_group = int32(g);
            const uint32 count = in.Count(in.U16(), 2 + 16 + 2 + kNodeRecordBytes, "portal");
            list.m_portals.Init(count);
            for (uint32 p = 0; p < count; ++p) {
                zadCorvathBSPPortal& portal = list.m_portals[p];
                portal.m_index = int32(p);
                portal.m_targetGroup = in.U16();
                if (portal.m_targetGroup >= levelGroups) {
                    zadLevelReader::Fail("group %u portal %u leads to group %u of %llu", g, p,
                                         unsigned(portal.m_targetGroup), static_cast<unsigned long long>(levelGroups));
                }
                const zadVec3 normal = in.Vec3();
                const float d = in.F32();
                const zadLevelValues values = zadLevelValues() << normal << d;
                Level_RequireValues(values, "group %u portal %u's plane", g, p);
                portal.m_plane = Level_ToWorldPlane(normal, d);
                char what[64];
                std::snprintf(what, sizeof(what), "the tree of group %u portal %u", g, p);
                ReadNodeList(in, portal.m_tree, 0, m_dwBSPNodeCount, what);
            }
        }
    } catch (const zadLevelFormatError& error) {
        m_portals.Clear();
        zadPlatform::cApp->Warning("LoadPortals - Damaged PBS file %s: %s\n", path.c_str(), error.m_message.c_str());
        return false;
    }
    m_bPortalsLoaded = true;
    BuildRoomRecords();
    return true;
}

// ---- printbsp -----------------------------------------------------------------------------------------------

namespace {
void Level_WriteBSPNode(zadFileHandle& out, const zadCorvathBSPNode& node, int32 depth)
{
    for (int32 i = 0; i < depth; ++i) {
        out.Printf(" ");
    }
    out.Printf("%i: %f %f %f %f\n", node.m_id, double(node.m_plane.a), double(node.m_plane.b), double(node.m_plane.c),
               double(node.m_plane.d));
    if (node.m_pFront != nullptr) {
        Level_WriteBSPNode(out, *node.m_pFront, depth + 1);
    }
    if (node.m_pBack != nullptr) {
        Level_WriteBSPNode(out, *node.m_pBack, depth + 1);
    }
}

void Level_PrintBSP_f()
{
    if (Cmd_Argc() < 2) {
        zadPlatform::cApp->Print("printbsp group ID\n");
        return;
    }
    const zadCorvathLevel* level = zadCorvathGame::GetLevel().Get();
    if (level == nullptr) {
        zadPlatform::cApp->Warning("No level is loaded\n");
        return;
    }
    if (!level->m_bBSPLoaded) {
        zadPlatform::cApp->Warning("No BSP is loaded\n");
        return;
    }
    const uint32 group = uint32(std::atoi(Cmd_Argv(1)));
    if (group >= level->m_bspTrees.Length()) {
        zadPlatform::cApp->Warning("Group ID out of range\n");
        return;
    }
    zadFileHandle* out = zadPlatform::cFile->OpenFileWrite("bspoutput.txt", false);
    if (out == nullptr) {
        zadPlatform::cApp->Warning("Could not write \"bspoutput.txt\"\n");
        return;
    }
    const zadCorvathBSPTree& tree = level->m_bspTrees[group];
    if (tree.Root() != nullptr) {
        Level_WriteBSPNode(*out, *tree.Root(), 0);
    }
    if (level->m_bPortalsLoaded && group < level->m_portals.Length()) {
        const zadCorvathBSPPortalList& list = level->m_portals[group];
        for (uint64 p = 0; p < list.m_portals.Length(); ++p) {
            const zadCorvathBSPPortal& portal = list.m_portals[p];
            const zadVec3 normal = portal.m_plane.Normal();
            out->Printf("\nPortal plane: %s %f\n", normal.ToString().c_str(), double(portal.m_plane.d));
            out->Printf("BSP:\n");
            if (portal.m_tree.Root() != nullptr) {
                Level_WriteBSPNode(*out, *portal.m_tree.Root(), 0);
            }
        }
    }
    const bool written = out->Commit();
    delete out;
    if (!written) {
        zadPlatform::cApp->Warning("Could not write \"bspoutput.txt\"\n");
        return;
    }
    zadPlatform::cApp->Print("Wrote \"bspoutput.txt\"\n");
}
} // namespace

ZAD_CMD_DEFINE(cmdPrintBSP, "printbsp", Level_PrintBSP_f);
