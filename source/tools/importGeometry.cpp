// Geometric helpers of the level import.
#include "tools/importGeometry.h"

#include "framework/bitMask.h"
#include "framework/stack.h"
#include "game/level/corvathBSPCompiler.h"
#include "math/scalarMath.h"

namespace {

// Answers geometric questions of the level import from boxes, solid polygons and compiled portals;
// the functions share no state and can be called in any order. Most of the code is the sound walk,
// which starts at the source group, follows linked portals with its own stack of frames, and
// lowers a group's distance whenever a shorter way turns up. In it, boxes, portals, visibility and
// results are all indexed by the same group number.
constexpr float kNearGroupMargin = 64.0f;

zadVec3 Centre(const zadBBox& box)
{
    return (box.min + box.max) * 0.5f;
}

// The radius of the box about its own centre.
float OwnRadius(const zadBBox& box)
{
    return box.TranslatedNegative(Centre(box)).Radius();
}

} // namespace

uint16 FindNearestGroup(const float point[3], const zadArray<zadBBox>& boxes)
{
    float best = 1e30f;
    uint16 result = 0;
    for (uint32 i = 0; i < boxes.Length(); ++i) {
        const zadBBox& box = boxes[i];
        bool inside = true, near = true;
        for (int32 axis = 0; axis < 3; ++axis) {
            const float p = point[axis];
            inside = inside && box.min[axis] <= p && p <= box.max[axis];
            near = near && box.min[axis] - kNearGroupMargin <= p && p <= box.max[axis] + kNearGroupMargin;
        }
        if (!inside && !near) {
            continue;
        }
        // The distance is to the centre, not to the box, so a containing box can lose. Along one
        // axis, a point at 950 lies in a box from 0 to 1000 (450 from its centre), but a box from
        // 1000 to 1100 is near enough and only 100 away, so it wins.
        const zadVec3 c = Centre(box);
        const zadVec3 delta(point[0] - c.x, point[1] - c.y, point[2] - c.z);
        const float distanceSq = delta.UnitSq();
        if (best > distanceSq) {
            best = distanceSq;
            result = static_cast<uint16>(i);
        }
    }
    return result;
}

void LinkPathNodes(const zadArray<zadPolygonPtr>& solids, zadArray<zadImportPathNode*>& nodes)
{
    for (uint32 a = 0; a < nodes.Length(); ++a) {
        zadImportPathNode& from = *nodes[a];
        zadArray<zadStr> links;
        for (uint32 b = 0; b < nodes.Length(); ++b) {
            const zadImportPathNode& to = *nodes[b];
            if (b == a || (to.netMask & from.netMask) == 0) {
                continue;
            }
            // Radii of 10 and 15 give a reach of 200; squares are compared to spare the root.
            const float reach = (from.radius + to.radius) * 8.0f;
            if (from.origin.DistanceSq(to.origin) > reach * reach) {
                continue;
            }
            bool hidden = false;
            for (uint32 p = 0; p < solids.Length() && !hidden; ++p) {
                float fraction = 1.0f;
                hidden = solids[p]->IntersectSegment(from.origin, to.origin, &fraction, 0.0f);
            }
            if (!hidden) {
                links.Push(to.name);
            }
        }
        from.links = links;
    }
}

void ComputeSoundDistances(zadArray<float>& out, uint32 source, const zadArray<zadBBox>& boxes,
                           const zadCorvathBSPCompiler& compiler, const zadFixedArray<zadVisCompiler::Group>* visGroups,
                           uint32 groupCount)
{
    zadBitMask visited;
    visited.InitBits(groupCount);
    out.Clear();
    for (uint32 i = 0; i < groupCount; ++i) {
        out.Push(0.0f);
    }

    const zadBBox& sourceBox = boxes[source];
    const zadVec3 sourceCentre = Centre(sourceBox);
    const float sourceRadius = OwnRadius(sourceBox);
    const auto clearVisited = [&]() {
        for (uint32 i = 0; i < groupCount; ++i) {
            visited.Clear(i);
        }
    };

    // The walk follows every portal order from every group; its recursion is unrolled into a
    // stack of frames visited in exactly the recursive order. A frame's running value v is the
    // running distance its callees change in place; the outermost call's is `running`.
    struct Frame {
        uint32 group;
        float factor; // the callees' factor
        uint32 firstPortal;
        uint32 portalCount;
        uint32 step; // calls made so far, of portalCount x portalCount
        float v;
        int32 parent;
    };
    float running = 0.0f;
    zadStack<Frame> frames(128);
    // Frames name their parent by index, and the value is looked up anew on each use, so no
    // reference has to outlive a push.
    const auto runningOf = [&](int32 parent) -> float& {
        return parent < 0 ? running : frames[static_cast<uint32>(parent)].v;
    };

    // Steps 1 to 4 of a walk into group c: its distance, then a frame unless it was walked.
    const auto enter = [&](uint32 c, float factor, uint32 firstPortal, int32 parent) {
        float& p = runningOf(parent);
        const zadBBox& box = boxes[c];
        const float ownRadius = OwnRadius(box);
        const float distance = zadMath::Sqrt(Centre(box).DistanceSq(sourceCentre));
        if (c == source || (visGroups != nullptr && (*visGroups)[source].visibleGroups.Contains(c))) {
            out[c] = 0.0f;
        } else {
            // With factor 0.08, a running value of 0, centres 200 apart, a source radius of 100
            // and an own radius of 50, p becomes 233, reached is 183 and k is 183 x 0.92 = 168.36.
            // A zero in out counts as not yet set, so the first k is taken.
            p = p + distance + (factor + 0.25f) * sourceRadius;
            const float reached = p - ownRadius;
            const float k = (reached > 0.0f ? reached : 0.0f) * (1.0f - factor);
            if (out[c] <= 0.0f || k < out[c]) {
                out[c] = k;
            }
        }
        // Tested only after the distance is recorded: a group met again can still get a shorter
        // distance, but is not walked again.
        if (visited.Test(c)) {
            return;
        }
        visited.Set(c);
        const float next = factor + 0.08f;
        frames.Push(Frame{c, next < 0.75f ? next : 0.75f, firstPortal, compiler.groupPortals[c].Length(), 0,
                          c == source ? 0.0f : p, parent});
    };

    // What follows each call, in the caller: restart from the source, or take back the running
    // value.
    const auto returnTo = [&](uint32 index) {
        // Puts the running value back to what it was when the caller's group was entered, so the
        // next portal does not add to the last one's path. At the source it returns to 0 and the
        // visited marks are wiped, so each of its portals starts a fresh walk.
        Frame& caller = frames[index];
        if (caller.group == source) {
            runningOf(caller.parent) = 0.0f;
            caller.v = 0.0f;
            clearVisited();
        } else {
            caller.v = runningOf(caller.parent);
        }
    };

    enter(source, 0.0f, 0, -1);
    while (frames.CurrentLength() > 0) {
        const uint32 top = frames.CurrentLength() - 1;
        Frame& frame = frames[top];
        const uint32 m = frame.portalCount;
        // A group without portals ends here at once, before step is divided by m.
        if (frame.step >= m * m) {
            frames.Pop();
            if (frames.CurrentLength() == 0) {
                break;
            }
            returnTo(frames.CurrentLength() - 1);
            continue;
        }
        // Runs through the portals m times, starting one further each time: with m = 3 and
        // firstPortal 0 the order is 0 1 2, 1 2 0, 2 0 1. j may pass m; the modulo below brings it
        // back.
        const uint32 j = frame.firstPortal + frame.step / m;
        const uint32 i = frame.step % m;
        frame.step++;
        const zadCorvathBSPCompiler::Portal& portal = compiler.groupPortals[frame.group][(j + i) % m];
        if (portal.pLinkedPortal == nullptr || portal.pLinkedPortal->nGroup == source) {
            continue;
        }
        const uint32 depthBefore = frames.CurrentLength();
        enter(portal.pLinkedPortal->nGroup, frame.factor, j, static_cast<int32>(top));
        if (frames.CurrentLength() == depthBefore) {
            // The callee stopped at once: its return happens here.
            returnTo(top);
        }
    }
}

uint8* AddColorSaturated(uint8 dst[4], const uint8 src[4])
{
    for (int32 i = 0; i < 4; ++i) {
        // The sum is formed in int32, so 200 + 100 is 300 and is cut to 255 instead of wrapping to
        // 44.
        const int32 sum = dst[i] + src[i];
        dst[i] = static_cast<uint8>(sum < 255 ? sum : 255);
    }
    return dst;
}
