// The BSP and portal compiler of the level import.
#include "game/level/corvathBSPCompiler.h"

#include "core/taggedMemory.h"
#include "framework/assert.h"
#include "framework/bufferStream.h"
#include "framework/fileHandle.h"
#include "framework/stack.h"
#include "game/corvathGame.h"
#include "platform/platformApp.h"
#include "platform/platformFile.h"

#include <cmath>
#include <new>

namespace {

// Turns polygons into one binary tree per group and one small tree per portal triangle, links
// portals that face each other, and writes the results as level files or a text listing. Polygons
// and portals must be added first, as Compile partitions the faces gathered on each root and then
// links the portals; the writers come last and read the finished trees. A node belongs to the list
// of its group or portal, and its position there is the number the files use for it. The colour
// counter below is shared by every compiler object and moves on with each node written.
uint32 sColorStamp = zadCorvathBSPCompiler::kColorStampStep;

// This is a weaker test than NormalIsZero: a plane with a zero normal but a d other than 0 still
// passes.
bool PlaneIsValid(const zadPlane& plane)
{
    return plane.a != 0.0f || plane.b != 0.0f || plane.c != 0.0f || plane.d != 0.0f;
}

bool NormalIsZero(const zadPlane& plane)
{
    return plane.a == 0.0f && plane.b == 0.0f && plane.c == 0.0f;
}

// Scaled to unit length when its length is not 0.
zadVec3 UnitLength(const zadVec3& v)
{
    const float length = std::sqrt(v.UnitSq());
    return length != 0.0f ? v * (1.0f / length) : v;
}

// The plane as the level files store it: the normal in level-file axes at unit length, d kept.
zadPlane FilePlane(const zadPlane& plane)
{
    // Only the normal goes through the axis matrix. The d of the result comes from the untouched
    // input, so whatever Transform does to d is dropped.
    zadPlane converted = plane;
    converted.Transform(zadCorvathGame::GetLevelAxisMatrix());
    const zadVec3 normal = UnitLength(converted.Normal());
    return zadPlane(normal.x, normal.y, normal.z, plane.d);
}

// The fan triangles (0, i-1, i) of a polygon, each a new polygon with texture coordinates 0.
template <typename F>
void ForEachFanTriangle(const zadPolygon& polygon, F&& visit)
{
    // A polygon of n points gives n - 2 triangles: a quad becomes (0, 1, 2) and (0, 2, 3). With
    // fewer than three points visit is not called.
    for (uint32 i = 2; i < polygon.NumPoints(); ++i) {
        const zadVec3 points[3] = {polygon[0].point, polygon[i - 1].point, polygon[i].point};
        zadPolygonPtr triangle(new zadPolygon());
        triangle->FromPoints(points, 3);
        visit(triangle);
    }
}

// The union of the faces' boxes (a portal's edge faces carry the triangle's box).
zadBBox FaceBounds(const zadArray<zadCorvathBSPCompiler::Face>& faces)
{
    zadBBox box;
    // With no faces the box stays as Clear leaves it.
    box.Clear();
    for (uint32 i = 0; i < faces.Length(); ++i) {
        box.AddPoint(faces[i].cBounds.min);
        box.AddPoint(faces[i].cBounds.max);
    }
    return box;
}

// The margin widens both boxes, so two boxes still count as overlapping across a gap of twice the
// margin: with 8, a gap of 16 passes and 17 does not.
bool BoxesOverlap(const zadBBox& a, const zadBBox& b, float margin)
{
    for (int32 axis = 0; axis < 3; ++axis) {
        if (a.min[axis] - margin > b.max[axis] + margin || b.min[axis] - margin > a.max[axis] + margin) {
            return false;
        }
    }
    return true;
}

} // namespace

// ---- colour stamps ---------------------------------------------------------------------------

uint32 zadCorvathBSPCompiler::NextColorStamp()
{
    // The current value is handed out and the counter then moves on, wrapping at 32 bits. Stepping
    // passes over 0 and 0xFFFFFFFF, so neither is returned unless SetColorStamp has put it there.
    const uint32 value = sColorStamp;
    do {
        sColorStamp += kColorStampStep;
        if (sColorStamp == 0xFFFFFFFFu) {
            sColorStamp = 0;
        }
    } while (sColorStamp == 0);
    return value;
}

// The value is handed out unchanged by the next NextColorStamp call. Setting it before a write
// makes the colours in that file repeatable.
void zadCorvathBSPCompiler::SetColorStamp(uint32 value)
{
    sColorStamp = value;
}

// ---- building ---------------------------------------------------------------------------------

zadCorvathBSPCompiler::zadCorvathBSPCompiler(int32 nGroups)
    : forceSplitSize(0), tinyEdgeLength(0.5f), polygonSplitThickness(0.125f), minPlaneDistance(0.125f),
      progressCallback(nullptr)
{
    Init(nGroups > 0 ? static_cast<uint32>(nGroups) : 0u);
}

// The nodes were built by placement new in tagged memory, so each needs an explicit destructor
// call and ZAD_FREE rather than delete. Only the node lists own them: pRoot, pNode, pFront, pBack
// and pParent are plain references into those lists and must not be freed as well.
zadCorvathBSPCompiler::~zadCorvathBSPCompiler()
{
    const auto release = [](zadArray<Node*>& nodes) {
        for (uint32 i = 0; i < nodes.Length(); ++i) {
            nodes[i]->~Node();
            ZAD_FREE(nodes[i]);
        }
        nodes.Clear();
    };
    for (uint64 g = 0; g < groupPortals.Length(); ++g) {
        for (uint32 p = 0; p < groupPortals[g].Length(); ++p) {
            release(groupPortals[g][p].nodes);
        }
    }
    for (uint64 g = 0; g < groupNodes.Length(); ++g) {
        release(groupNodes[g]);
    }
}

// Each group gets its root at once, before any face is added, which puts the root at index 0 of
// the group's list. The file format depends on that, as a child index of 0 means no child.
void zadCorvathBSPCompiler::Init(uint32 nGroups)
{
    ZAD_ASSERT(nGroups > 0);
    groupNodes.Init(nGroups);
    groups.Init(nGroups);
    groupPortals.Init(nGroups);
    for (uint32 g = 0; g < nGroups; ++g) {
        groups[g].cBounds.Clear();
        groups[g].pRoot = NewGroupNode(g);
    }
}

zadCorvathBSPCompiler::Node* zadCorvathBSPCompiler::NewNode(zadArray<Node*>& list, uint32 group, int32 portal)
{
    // Each node is a block of its own and the list holds pointers, so Node pointers stay good
    // while the list grows during a build.
    void* block = zadTaggedMemory::Calloc(sizeof(Node), zadTaggedMemory::AutoHeap, __FILE__, __LINE__);
    Node* node = new (block) Node();
    node->cBounds.Clear();
    node->nGroup = group;
    node->nPortal = portal;
    // The index is taken before the push and so equals the node's position in the list. WriteNodes
    // stores child links as these indices, so a list must not be reordered or have nodes removed.
    node->nIndex = list.Length();
    list.Push(node);
    return node;
}

zadCorvathBSPCompiler::Node* zadCorvathBSPCompiler::NewGroupNode(uint32 group)
{
    return NewNode(groupNodes[group], group, -1);
}

// The portal record must already be in groupPortals, since the node goes into that record's own
// list. Portal trees are therefore numbered from 0 one by one, apart from the group's tree.
zadCorvathBSPCompiler::Node* zadCorvathBSPCompiler::NewPortalNode(uint32 portal, uint32 group)
{
    return NewNode(groupPortals[group][portal].nodes, group, static_cast<int32>(portal));
}

// Refuses polygons with a coordinate that is not finite, without a normal, tiny by tinyEdgeLength,
// or with fewer than three points. It guards the input and also the pieces that splitting
// produces.
bool zadCorvathBSPCompiler::IsUsable(const zadPolygon& polygon) const
{
    // A coordinate that is not finite would poison every score it takes part in.
    for (uint32 i = 0; i < polygon.NumPoints(); ++i) {
        const zadVec3& p = polygon[i].point;
        if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z)) {
            return false;
        }
    }
    if (NormalIsZero(polygon.GetPlane())) {
        return false;
    }
    if (polygon.IsTiny(tinyEdgeLength)) {
        return false;
    }
    return polygon.NumPoints() >= 3;
}

// An unusable polygon is dropped without a message. The triangles only gather on the group's root;
// its box is not touched here, as Compile works it out from all the faces. The group index is not
// checked and must be below NumGroups.
void zadCorvathBSPCompiler::AddPolygon(uint32 group, const zadPolygonPtr& polygon)
{
    if (!polygon.IsValid() || !IsUsable(*polygon)) {
        return;
    }
    Node* root = groups[group].pRoot;
    ForEachFanTriangle(*polygon, [&](const zadPolygonPtr& triangle) {
        root->faces.Push(Face{triangle, triangle->GetPlane(), triangle->GetBounds()});
    });
}

// Each triangle of the polygon becomes a portal of its own, so a quad gives two portals with
// separate trees and links. The tree starts from three faces, one per edge, which together outline
// the triangle.
void zadCorvathBSPCompiler::AddPortal(uint32 group, const zadPolygonPtr& polygon)
{
    if (!polygon.IsValid() || !IsUsable(*polygon)) {
        return;
    }
    ForEachFanTriangle(*polygon, [&](const zadPolygonPtr& triangle) {
        zadArray<Portal>& portals = groupPortals[group];
        // The record has to be pushed before its root is made, because NewPortalNode finds the
        // node list through the record's index.
        Portal* record = portals.Push(Portal());
        record->pNode = nullptr;
        record->cBounds.Clear();
        record->nGroup = group;
        record->cPlane = triangle->GetPlane();
        record->polygon = triangle;
        record->pLinkedPortal = nullptr;
        const uint32 index = portals.Length() - 1;
        Node* root = NewPortalNode(index, group);
        portals[index].pNode = root;

        const zadPlane plane = triangle->GetPlane();
        const zadBBox bounds = triangle->GetBounds();
        for (uint32 k = 0; k < 3; ++k) {
            const zadVec3& from = (*triangle)[k].point;
            const zadVec3& to = (*triangle)[(k + 1) % 3].point;
            // The edge's plane stands upright on the triangle's plane and holds the edge. With a
            // triangle normal of (0, 0, 1) and an edge from (0, 5, 0) to (10, 5, 0), the cross
            // product scales to (0, 1, 0) and d is -5, so both ends lie at distance 0.
            const zadVec3 normal = UnitLength(plane.Normal().Cross(to - from));
            const zadPlane edge(normal.x, normal.y, normal.z, -normal.Dot(from));
            // An edge has no area, so a square in its plane serves as the face's polygon. The face
            // carries the triangle's box instead of the square's, which keeps the square's size
            // out of the portal bounds that LinkPortals compares.
            zadPolygonPtr square(new zadPolygon());
            square->FromPlane(edge, 4.0f);
            root->faces.Push(Face{square, edge, bounds});
        }
    });
}

// The child is made when its first usable face arrives. A side that receives only unusable pieces
// keeps a null slot, which readers of the tree take as open in front and solid behind.
void zadCorvathBSPCompiler::AddFaceToChild(Node* parent, Node*& slot, const zadPolygonPtr& polygon)
{
    if (!IsUsable(*polygon)) {
        return;
    }
    if (slot == nullptr) {
        // A portal index below 0 marks a node of a group tree. The child must join the same list
        // as its parent, or the indices written to the file would point into another tree.
        slot = parent->nPortal < 0 ? NewGroupNode(parent->nGroup)
                                   : NewPortalNode(static_cast<uint32>(parent->nPortal), parent->nGroup);
        slot->pParent = parent;
    }
    const zadBBox bounds = polygon->GetBounds();
    slot->faces.Push(Face{polygon, polygon->GetPlane(), bounds});
    // The child's box grows from the faces it really receives, so it can be smaller than its half
    // of the parent's box. BuildOneNode places forced splits by this box.
    slot->cBounds.AddPoint(bounds.min);
    slot->cBounds.AddPoint(bounds.max);
}

// The group trees are built first, then the portal trees. Linking has to wait until the end
// because it compares the bounds that the second loop sets for all portals.
void zadCorvathBSPCompiler::Compile()
{
    for (uint32 g = 0; g < NumGroups(); ++g) {
        if (progressCallback) {
            progressCallback();
        }
        Node* root = groups[g].pRoot;
        // The bounds must be set before BuildNode, since a forced split at the root reads them.
        groups[g].cBounds = FaceBounds(root->faces);
        root->cBounds = groups[g].cBounds;
        BuildNode(root);
    }

    for (uint32 g = 0; g < NumGroups(); ++g) {
        if (progressCallback) {
            progressCallback();
        }
        zadArray<Portal>& portals = groupPortals[g];
        for (uint32 p = 0; p < portals.Length(); ++p) {
            Portal& portal = portals[p];
            Node* root = portal.pNode;
            portal.cBounds = FaceBounds(root->faces);
            root->cBounds = portal.cBounds;
            if (!portal.polygon->IsConvex()) {
                BuildNode(root);
                continue;
            }
            // The chain of edge planes: every face but the last gets a front child.
            Node* current = root;
            // Three edges give a root and two nodes below it, each the front child of the one
            // before and none with a back child. A point is in the opening only when it is in
            // front of all three planes.
            for (uint32 f = 0; f < root->faces.Length(); ++f) {
                const Face& face = root->faces[f];
                if (face.polygon->NumPoints() <= 2 || !PlaneIsValid(face.polygon->GetPlane())) {
                    continue;
                }
                current->cPlane = face.cPlane;
                if (f + 1 < root->faces.Length()) {
                    // The face is passed down just to bring the child into being. The child's
                    // plane is set by the next pass from the root's next face.
                    AddFaceToChild(current, current->pFront, face.polygon);
                    current = current->pFront;
                }
            }
        }
    }

    LinkPortals();
}

void zadCorvathBSPCompiler::BuildNode(Node* node)
{
    // Depth first, a node before its front subtree before its back subtree: the order (and so
    // the node numbering) of the recursive definition, without its depth limit.
    zadStack<Node*> pending(128);
    pending.Push(node);
    while (pending.CurrentLength() > 0) {
        Node* current = pending[pending.CurrentLength() - 1];
        pending.Pop();
        if (current == nullptr) {
            continue;
        }
        BuildOneNode(current);
        // The stack hands back the last entry first, so the back child is pushed before the front
        // one. Missing children are pushed too and skipped when popped.
        pending.Push(current->pBack);
        pending.Push(current->pFront);
    }
}

// Chooses the node's plane, then deals the node's faces out to its two children. The plane comes
// from the only face, from a forced axis cut, or from the face with the lowest score.
void zadCorvathBSPCompiler::BuildOneNode(Node* node)
{
    const uint32 nFaces = node->faces.Length();
    if (nFaces == 1) {
        node->cPlane = node->faces[0].cPlane;
        return;
    }

    const Face* pSplitFace = nullptr;
    bool forced = false;
    // Forced cuts lie on multiples of size, and the first axis with a fitting one wins. With
    // forceSplitSize 4, size is 1024: an extent of 0 to 3000 has half 1500, t is about 1.46 and
    // the cut falls at 2048. An extent of 0 to 1000 gives 1024, which lies outside, so that axis
    // is not cut.
    if (forceSplitSize > 0) {
        const float size = static_cast<float>(forceSplitSize) * 256.0f;
        for (int32 axis = 0; axis < 3 && !forced; ++axis) {
            const float lo = node->cBounds.min[axis];
            const float hi = node->cBounds.max[axis];
            const float half = (hi - lo) * 0.5f;
            const float t = half > size ? (lo + half) / size : lo / size;
            const float at = (std::floor(t) + 1.0f) * size;
            // The cut must lie more than one unit inside the box at both ends, so that it does not
            // merely shave an edge.
            if (at > lo + 1.0f && at < hi - 1.0f) {
                zadPlane plane;
                (&plane.a)[axis] = 1.0f;
                plane.d = -at;
                node->cPlane = plane;
                forced = true;
            }
        }
    }

    if (!forced) {
        const auto candidate = [](const Face& face) {
            return PlaneIsValid(face.cPlane) && face.polygon->NumPoints() >= 2;
        };
        // Each candidate plane is tested against every other candidate face, so the cost grows
        // with the square of the face count.
        float bestScore = 1e30f;
        for (uint32 i = 0; i < nFaces; ++i) {
            const Face& f = node->faces[i];
            if (!candidate(f)) {
                continue;
            }
            int32 front = 0, back = 0, splits = 0;
            for (uint32 j = 0; j < nFaces; ++j) {
                const Face& g = node->faces[j];
                if (j == i || !candidate(g)) {
                    continue;
                }
                switch (g.polygon->PlaneSide(f.cPlane, minPlaneDistance)) {
                case PSIDE_FRONT:
                    ++front;
                    break;
                case PSIDE_BACK:
                    ++back;
                    break;
                case PSIDE_CROSS:
                    ++splits;
                    break;
                default:
                    // A face on the same plane but facing the other way counts as 16 splits, which
                    // adds 1360 to the score. One facing the same way costs nothing, as this
                    // node's plane already stands for it.
                    if (f.cPlane.Dot(g.cPlane) < 0.0f) {
                        splits += 16;
                    }
                    break;
                }
            }
            // Lower is better, and a split weighs more than imbalance. One split with 10 faces in
            // front and 4 behind scores 85 + 90 = 175; no split with 8 and 2 scores 90 and wins.
            // On equal scores the earlier face is kept.
            const float score = 85.0f * static_cast<float>(splits) + 15.0f * static_cast<float>(std::abs(front - back));
            if (score < bestScore) {
                bestScore = score;
                pSplitFace = &f;
            }
        }
        if (pSplitFace != nullptr) {
            ZAD_ASSERT_MSG(PlaneIsValid(pSplitFace->cPlane), "PlaneIsValid(pSplitFace->cPlane)");
        } else if (nFaces == 0) {
            // A node without faces stays a leaf and keeps the plane it was created with.
            return;
        } else {
            // When no face passes the candidate test, the first one still supplies the plane.
            pSplitFace = &node->faces[0];
        }
        node->cPlane = pSplitFace->cPlane;
    }

    const zadPlane plane = node->cPlane;
    node->pFront = nullptr;
    node->pBack = nullptr;
    // The faces are read by index: AddFaceToChild appends only to the children's lists.
    for (uint32 i = 0; i < nFaces; ++i) {
        const Face& g = node->faces[i];
        // The chosen face is used up by becoming the node's plane. After a forced cut pSplitFace
        // is null, so no face is left out on that account and all go on to the children.
        if (&g == pSplitFace || !PlaneIsValid(g.cPlane) || g.polygon->NumPoints() < 3) {
            continue;
        }
        switch (g.polygon->PlaneSide(plane, minPlaneDistance)) {
        case PSIDE_FRONT:
            AddFaceToChild(node, node->pFront, g.polygon);
            break;
        case PSIDE_BACK:
            AddFaceToChild(node, node->pBack, g.polygon);
            break;
        case PSIDE_ON:
            // A coplanar face that points the same way is dropped, since the node's plane already
            // represents it. One that points the other way still needs a node of its own and goes
            // to the front.
            if (plane.Dot(g.cPlane) < 0.0f) {
                AddFaceToChild(node, node->pFront, g.polygon);
            }
            break;
        default: {
            zadPolygonPtr front, back;
            // A crossing polygon is cut in two and either piece may be missing. AddFaceToChild
            // also drops pieces that have become too small, so a cut can yield one face or none.
            g.polygon->Split(plane, front, back, polygonSplitThickness);
            if (front.IsValid()) {
                AddFaceToChild(node, node->pFront, front);
            }
            if (back.IsValid()) {
                AddFaceToChild(node, node->pBack, back);
            }
            break;
        }
        }
    }
}

// Gives each portal the first other portal, in group and then portal order, that lies close by,
// faces the opposite way and shares its plane. Each portal searches for itself, so links need not
// be mutual, and the partner may be in the same group. The links point into the portal arrays, so
// no portal may be added afterwards.
void zadCorvathBSPCompiler::LinkPortals()
{
    for (uint32 g = 0; g < NumGroups(); ++g) {
        for (uint32 p = 0; p < groupPortals[g].Length(); ++p) {
            Portal& portal = groupPortals[g][p];
            const zadBBox& box = portal.cBounds;
            Portal* found = nullptr;
            for (uint32 h = 0; h < NumGroups() && found == nullptr; ++h) {
                for (uint32 r = 0; r < groupPortals[h].Length(); ++r) {
                    Portal& other = groupPortals[h][r];
                    if (&other == &portal) {
                        continue;
                    }
                    if (!BoxesOverlap(box, other.cBounds, 8.0f)) {
                        continue;
                    }
                    // For unit normals this asks that the two planes face each other to within
                    // about 8 degrees.
                    if (portal.cPlane.Dot(other.cPlane) > -0.99f) {
                        continue;
                    }
                    if (portal.polygon->PlaneSide(other.polygon->GetPlane(), 0.2f) != PSIDE_ON) {
                        continue;
                    }
                    found = &other;
                    break;
                }
            }
            if (found == nullptr) {
                const zadVec3 centre = (portal.cBounds.min + portal.cBounds.max) * 0.5f;
                zadPlatform::cApp->Warning("zadCorvathBSPCompiler::LinkPortals: Portal in group %i (%s) was unable to "
                                           "link to another portal\n",
                                           static_cast<int32>(g), centre.ToString().c_str());
                // A portal without a partner links to itself. The link is then not null, so
                // WritePortals goes ahead and names the portal's own group as the target.
                found = &portal;
            }
            portal.pLinkedPortal = found;
        }
    }
}

// ---- writing ----------------------------------------------------------------------------------

bool zadCorvathBSPCompiler::RefuseLargeGroups(const char* writer, bool portals) const
{
    if (NumGroups() > kMaxFileCount) {
        zadPlatform::cApp->Warning("zadCorvathBSPCompiler::%s: %u groups, more than a level file can hold (%u)\n",
                                   writer, NumGroups(), kMaxFileCount);
        return true;
    }
    for (uint32 g = 0; g < NumGroups(); ++g) {
        if (!portals && groupNodes[g].Length() > kMaxFileCount) {
            zadPlatform::cApp->Warning("zadCorvathBSPCompiler::%s: group %u has %u nodes, more than a level file "
                                       "can hold (%u)\n",
                                       writer, g, groupNodes[g].Length(), kMaxFileCount);
            return true;
        }
        // Node counts of group trees matter just to WriteBSP, the portal counts and portal trees
        // just to WritePortals.
        if (!portals) {
            continue;
        }
        const zadArray<Portal>& list = groupPortals[g];
        if (list.Length() > kMaxFileCount) {
            zadPlatform::cApp->Warning("zadCorvathBSPCompiler::%s: group %u has %u portals, more than a level file "
                                       "can hold (%u)\n",
                                       writer, g, list.Length(), kMaxFileCount);
            return true;
        }
        for (uint32 p = 0; p < list.Length(); ++p) {
            if (list[p].nodes.Length() > kMaxFileCount) {
                zadPlatform::cApp->Warning("zadCorvathBSPCompiler::%s: portal %u of group %u has %u nodes, more "
                                           "than a level file can hold (%u)\n",
                                           writer, p, g, list[p].nodes.Length(), kMaxFileCount);
                return true;
            }
        }
    }
    return false;
}

// Each record is 28 bytes: four floats for the plane, two child indices and the colour stamp. That
// is the size LoadBSP and LoadPortals count on, so both sides must change together.
void zadCorvathBSPCompiler::WriteNodes(zadBufferStream& stream, const zadArray<Node*>& nodes) const
{
    stream.WriteUInt16(static_cast<uint16>(nodes.Length()));
    for (uint32 i = 0; i < nodes.Length(); ++i) {
        const Node* node = nodes[i];
        const zadPlane plane = FilePlane(node->cPlane);
        stream.WriteFloat(plane.a);
        stream.WriteFloat(plane.b);
        stream.WriteFloat(plane.c);
        stream.WriteFloat(plane.d);
        // Index 0 can stand for no child because the root holds it and is no node's child.
        stream.WriteInt32(node->pFront ? static_cast<int32>(node->pFront->nIndex) : 0);
        stream.WriteInt32(node->pBack ? static_cast<int32>(node->pBack->nIndex) : 0);
        // Each record uses up a stamp, so writing the same trees twice gives different colours
        // unless the counter is set back in between.
        stream.WriteUInt32(NextColorStamp());
    }
}

namespace {

// Opens a level file and writes its header; false (reported) when it cannot be opened.
bool Begin(zadBufferStreamFileWrite& stream, const char* path, uint32 nGroups)
{
    if (!stream.Open(path)) {
        zadPlatform::cApp->Warning("Unable to write %s\n", path);
        return false;
    }
    stream.WriteByte('T');
    stream.WriteByte('Y');
    stream.WriteByte('M');
    stream.WriteByte('O');
    // The four letters and this version number form the 8-byte header that the loader checks and
    // then skips; the group count follows it.
    stream.WriteInt32(1);
    stream.WriteUInt16(static_cast<uint16>(nGroups));
    return true;
}

// The results of the single writes are not looked at, so success rests on what Close reports.
bool Finish(zadBufferStreamFileWrite& stream, const char* path)
{
    if (!stream.Close()) {
        zadPlatform::cApp->Warning("Unable to write %s\n", path);
        return false;
    }
    return true;
}

} // namespace

// The node lists follow in group order without group numbers, so a tree's position in the file is
// what ties it to its group.
bool zadCorvathBSPCompiler::WriteBSP(const char* path)
{
    if (RefuseLargeGroups("WriteBSP", false)) {
        return false;
    }
    zadBufferStreamFileWrite stream;
    if (!Begin(stream, path, NumGroups())) {
        return false;
    }
    for (uint32 g = 0; g < NumGroups(); ++g) {
        WriteNodes(stream, groupNodes[g]);
    }
    return Finish(stream, path);
}

bool zadCorvathBSPCompiler::WritePortals(const char* path)
{
    if (RefuseLargeGroups("WritePortals", true)) {
        return false;
    }
    // All links are checked before the file is opened. They are set by Compile, so calling this
    // without it ends here when there is a portal.
    for (uint32 g = 0; g < NumGroups(); ++g) {
        for (uint32 p = 0; p < groupPortals[g].Length(); ++p) {
            ZAD_ASSERT_MSG(groupPortals[g][p].pLinkedPortal != nullptr, "portal.pLinkedPortal");
            if (groupPortals[g][p].pLinkedPortal == nullptr) {
                return false;
            }
        }
    }
    zadBufferStreamFileWrite stream;
    if (!Begin(stream, path, NumGroups())) {
        return false;
    }
    for (uint32 g = 0; g < NumGroups(); ++g) {
        const zadArray<Portal>& portals = groupPortals[g];
        stream.WriteUInt16(static_cast<uint16>(portals.Length()));
        for (uint32 p = 0; p < portals.Length(); ++p) {
            const Portal& portal = portals[p];
            // Only the partner's group reaches the file, not which portal it is. Any matching
            // triangle on the far side therefore serves equally well.
            stream.WriteUInt16(static_cast<uint16>(portal.pLinkedPortal->nGroup));
            const zadPlane plane = FilePlane(portal.cPlane);
            stream.WriteFloat(plane.a);
            stream.WriteFloat(plane.b);
            stream.WriteFloat(plane.c);
            stream.WriteFloat(plane.d);
            WriteNodes(stream, portal.nodes);
        }
    }
    return Finish(stream, path);
}

bool zadCorvathBSPCompiler::PrintNode(zadFileHandle* file, Node* node, int32 depth) const
{
    // Depth first, front before back, as the recursive listing would print it.
    struct Entry {
        Node* node;
        int32 depth;
    };
    bool ok = true;
    zadStack<Entry> pending(128);
    pending.Push(Entry{node, depth});
    while (pending.CurrentLength() > 0) {
        const Entry entry = pending[pending.CurrentLength() - 1];
        pending.Pop();
        if (entry.node == nullptr) {
            continue;
        }
        for (int32 i = 0; i < entry.depth; ++i) {
            // Printf stands before ok in the expression so that it still runs once ok is false;
            // the other way round, the first failure would suppress the rest of the listing.
            ok = file->Printf(" ") && ok;
        }
        const zadPlane& p = entry.node->cPlane;
        ok = file->Printf("%i: %f %f %f %f\n", static_cast<int32>(entry.node->nIndex), (double)p.a, (double)p.b,
                          (double)p.c, (double)p.d) &&
             ok;
        // Back goes on the stack first so that the front subtree is listed first. A null child
        // prints nothing.
        pending.Push(Entry{entry.node->pBack, entry.depth + 1});
        pending.Push(Entry{entry.node->pFront, entry.depth + 1});
    }
    return ok;
}

// Lists the trees as they are in memory: planes are not converted by FilePlane, and node numbers
// start from 0 in each tree. The printbsp command prints ids that run on across the whole level,
// so the numbers of the two listings differ after the first tree.
bool zadCorvathBSPCompiler::WriteInfo()
{
    const char* path = "bspinfo.txt";
    zadFileHandle* file = zadPlatform::cFile->OpenFileWrite(path, false);
    if (file == nullptr) {
        zadPlatform::cApp->Warning("Unable to write %s\n", path);
        return false;
    }
    // Every line goes out even after a failure; the file is given up at the end.
    bool ok = true;
    const auto print = [&](const char* text) { ok = file->Printf("%s", text) && ok; };
    for (uint32 g = 0; g < NumGroups(); ++g) {
        print(zadStr::Format("--- Group %02d ---\n", static_cast<int32>(g)));
        ok = PrintNode(file, groups[g].pRoot, 0) && ok;
        print("\n");
    }
    print("\n--- Portals ---\n\n");
    for (uint32 g = 0; g < NumGroups(); ++g) {
        print(zadStr::Format("--- Group %02d ---\n", static_cast<int32>(g)));
        for (uint32 p = 0; p < groupPortals[g].Length(); ++p) {
            const Portal& portal = groupPortals[g][p];
            print(zadStr::Format("\nPortal plane: %s %f\n", portal.cPlane.Normal().ToString().c_str(),
                                 (double)portal.cPlane.d));
            print("BSP:\n");
            const Node* root = portal.pNode;
            const zadPlane& r = root->cPlane;
            // The root's line is printed here and its children start at depth 1, which gives the
            // same layout as PrintNode on the root at depth 0.
            print(zadStr::Format("%i: %f %f %f %f\n", static_cast<int32>(root->nIndex), (double)r.a, (double)r.b,
                                 (double)r.c, (double)r.d));
            ok = PrintNode(file, root->pFront, 1) && ok;
            ok = PrintNode(file, root->pBack, 1) && ok;
        }
    }
    if (!ok) {
        file->Abandon();
    }
    // Commit is called even after Abandon, and its result is joined with ok, so an earlier failed
    // line still makes the whole call fail.
    ok = file->Commit() && ok;
    delete file;
    if (!ok) {
        zadPlatform::cApp->Warning("Unable to write %s\n", path);
    }
    return ok;
}
