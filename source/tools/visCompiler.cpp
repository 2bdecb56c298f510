// The visibility compiler of the level import.
#include "tools/visCompiler.h"

#include "core/parallelJobs.h"
#include "core/taggedMemory.h"
#include "framework/assert.h"
#include "framework/stack.h"
#include "platform/platformApp.h"

#include <cmath>

namespace {

// Sample points closer than this (squared: 64 units) are not both kept, and longer triangle
// edges are halved.
constexpr float kSampleSpacingSq = 4096.0f;
// How far a ray runs past the sample point it aims at.
constexpr float kRayOvershoot = 8.0f;
// A start point this close to a face's plane counts as lying on it.
constexpr float kOnPlane = 0.05f;

zadParallelJobList* sJobList = nullptr;

// The list the ray batches run on: allocated on first use and kept for the program run (made
// again when the job manager has since dropped it).
zadParallelJobList* GetJobList()
{
    zadParallelJobManager* manager = zad::cParallelJobManager;
    // The remembered pointer is only compared with the manager's current lists, never followed, so
    // a list that has been dropped is noticed without touching it.
    if (sJobList != nullptr) {
        for (int32 i = 0; i < manager->GetNumJobLists(); ++i) {
            if (manager->GetJobList(i) == sJobList) {
                return sJobList;
            }
        }
    }
    sJobList = manager->AllocJobList(2, JOB_PRIORITY_MEDIUM, 2147483647u, 0);
    return sJobList;
}

// Earlier points win: a point 40 units from a kept one is dropped, while one exactly 64 away is
// kept. The scan covers the points of the whole polygon, not just of the current triangle.
void AddSamplePoint(const zadVec3& point, zadArray<zadVec3>& points)
{
    for (uint32 i = 0; i < points.Length(); ++i) {
        if (points[i].DistanceSq(point) < kSampleSpacingSq) {
            return;
        }
    }
    points.Push(point);
}

void PushTriangle(zadStack<zadVec3>& stack, const zadVec3& a, const zadVec3& b, const zadVec3& c)
{
    stack.Push(a);
    stack.Push(b);
    stack.Push(c);
}

zadVec3 PopPoint(zadStack<zadVec3>& stack)
{
    const zadVec3 p = stack[stack.CurrentLength() - 1];
    stack.Pop();
    return p;
}

// Replaces recursion by a stack that holds three points per triangle. Triangles with a long edge
// are split and pushed back, the others give their corners as sample points.
void SubdivideTriangles(zadStack<zadVec3>& stack, zadArray<zadVec3>& points)
{
    while (stack.CurrentLength() >= 3) {
        // Points come off in reverse, so a triangle pushed as a, b, c arrives as u = c, v = b, w =
        // a.
        const zadVec3 u = PopPoint(stack);
        const zadVec3 v = PopPoint(stack);
        const zadVec3 w = PopPoint(stack);

        // Holds the last long edge found, so it identifies the edge only when exactly one is long.
        enum { kNone, kVW, kUV, kWU } longEdge = kNone;
        int32 longEdges = 0;
        if (v.DistanceSq(w) > kSampleSpacingSq) {
            ++longEdges;
            longEdge = kVW;
        }
        if (u.DistanceSq(v) > kSampleSpacingSq) {
            ++longEdges;
            longEdge = kUV;
        }
        if (w.DistanceSq(u) > kSampleSpacingSq) {
            ++longEdges;
            longEdge = kWU;
        }

        if (longEdges == 0) {
            AddSamplePoint(w, points);
            AddSamplePoint(v, points);
            AddSamplePoint(u, points);
        } else if (longEdges == 1) {
            // The triangle is cut from the middle of the long edge to the opposite corner. The
            // other two edges are at most 64, so the long one is at most 128 and, rounding aside,
            // both halves and the cut are at most 64: neither part needs another split.
            if (longEdge == kVW) {
                const zadVec3 m = (v + w) * 0.5f;
                PushTriangle(stack, u, v, m);
                PushTriangle(stack, u, m, w);
            } else if (longEdge == kUV) {
                const zadVec3 m = (u + v) * 0.5f;
                PushTriangle(stack, u, m, w);
                PushTriangle(stack, m, v, w);
            } else {
                const zadVec3 m = (w + u) * 0.5f;
                PushTriangle(stack, u, v, m);
                PushTriangle(stack, m, v, w);
            }
        } else {
            // With two or three long edges the midpoints give four triangles with edges half as
            // long. An edge of 200 goes to 100 and then 50, where the splitting ends.
            const zadVec3 muv = (u + v) * 0.5f;
            const zadVec3 mvw = (v + w) * 0.5f;
            const zadVec3 mwu = (w + u) * 0.5f;
            PushTriangle(stack, mwu, muv, mvw);
            PushTriangle(stack, u, muv, mwu);
            PushTriangle(stack, muv, v, mvw);
            PushTriangle(stack, mwu, mvw, w);
        }
    }
}

} // namespace

// ---- group set --------------------------------------------------------------------------------

uint32 zadVisCompiler::GroupSet::LowerBound(uint32 group) const
{
    // Finds the first position whose value is not below group, or the length when there is none.
    // In {2, 5, 9} the answer is 1 for 5, 2 for 6 and 3 for 10.
    uint32 lo = 0, hi = m_aGroups.Length();
    while (lo < hi) {
        const uint32 mid = lo + (hi - lo) / 2;
        if (m_aGroups[mid] < group) {
            lo = mid + 1;
        } else {
            hi = mid;
        }
    }
    return lo;
}

// Keeps the array sorted and free of duplicates, which the binary search relies on. Returns false
// when the group was already present.
bool zadVisCompiler::GroupSet::Insert(uint32 group)
{
    const uint32 at = LowerBound(group);
    if (at < m_aGroups.Length() && m_aGroups[at] == group) {
        return false;
    }
    // The push only makes room at the end; the loop then moves the larger values up. Inserting 5
    // into {2, 9} goes through {2, 9, 5} and {2, 9, 9} to {2, 5, 9}.
    m_aGroups.Push(group);
    for (uint32 i = m_aGroups.Length() - 1; i > at; --i) {
        m_aGroups[i] = m_aGroups[i - 1];
    }
    m_aGroups[at] = group;
    return true;
}

bool zadVisCompiler::GroupSet::Contains(uint32 group) const
{
    const uint32 at = LowerBound(group);
    return at < m_aGroups.Length() && m_aGroups[at] == group;
}

// ---- groups -----------------------------------------------------------------------------------

zadVisCompiler::Group::Group() : nGroup(0)
{
    cBounds.Clear();
}

zadVisCompiler::Group::~Group() = default;

// Fills portals and portalGroups in step, so one index serves both. This must be done before
// Compile, which takes each group's own number and portals from here.
void zadVisCompiler::Group::InitPortals(int32 index, const zadArray<zadCorvathBSPCompiler::Portal>& portalList)
{
    portals.Init(portalList.Length());
    portalGroups.Clear();
    for (uint32 i = 0; i < portalList.Length(); ++i) {
        const zadCorvathBSPCompiler::Portal& portal = portalList[i];
        ZAD_ASSERT_MSG(portal.pLinkedPortal != nullptr, "portal.pLinkedPortal");
        const uint32 target = portal.pLinkedPortal ? portal.pLinkedPortal->nGroup : portal.nGroup;
        // Stored as a signed 16-bit value but read back through uint16, so numbers up to 65535
        // survive: 40000 is held as -25536 and comes back as 40000.
        portalGroups.Push(static_cast<int16>(target));
        // Points into the caller's list, which therefore must stay in place until compiling is
        // over.
        portals[i].portal = &portal;
        GenerateSamplePoints(portals[i].points, *portal.polygon);
    }
    nGroup = static_cast<uint32>(index);
}

void zadVisCompiler::GenerateSamplePoints(zadArray<zadVec3>& points, const zadPolygon& polygon)
{
    // Cuts the polygon into a fan around its first point: five points give the triangles 0-1-2,
    // 0-2-3 and 0-3-4. Fewer than three points give no samples.
    for (uint32 i = 2; i < polygon.NumPoints(); ++i) {
        const zadVec3& a = polygon[0].point;
        const zadVec3& b = polygon[i - 1].point;
        const zadVec3& c = polygon[i].point;
        zadStack<zadVec3> stack(128);
        PushTriangle(stack, a, b, c);
        // The corners go in without the spacing test, so even a small portal has samples. Corners
        // shared by two triangles of the fan are entered twice.
        points.Push(a);
        points.Push(b);
        points.Push(c);
        SubdivideTriangles(stack, points);
    }
}

// ---- compiling --------------------------------------------------------------------------------

zadVisCompiler::zadVisCompiler(uint32 groupCount) : nGroups(groupCount), progressCallback(nullptr)
{
    groups.Init(groupCount);
}

void zadVisCompiler::Compile()
{
    zadPlatform::cApp->Print("Building vis for %i groups\n", static_cast<int32>(nGroups));
    if (nGroups == 0) {
        return;
    }
    // A group's flood reads and writes only its own visible set (the faces, boxes and sample
    // points of all groups stay as they are), so the floods of different groups run side by side,
    // one job each, in one batch the workers share out among themselves. The progress lines
    // follow in group order.
    zadParallelJobList* jobList = GetJobList();
    // The jobs receive pointers into this array, so it may be freed only after Wait has returned.
    FloodJob* jobs = static_cast<FloodJob*>(
        zadTaggedMemory::Calloc(sizeof(FloodJob) * nGroups, zadTaggedMemory::AutoHeap, __FILE__, __LINE__));
    for (uint64 i = 0; i < nGroups; ++i) {
        jobs[i] = FloodJob{this, &groups[i]};
        jobList->AddJob(&FloodGroup, &jobs[i]);
    }
    jobList->Submit();
    jobList->Wait();
    ZAD_FREE(jobs);
    for (uint64 i = 0; i < nGroups; ++i) {
        zadPlatform::cApp->Print("%i done\n", static_cast<int32>(i));
        if (progressCallback) {
            progressCallback();
        }
    }
}

void zadVisCompiler::FloodGroup(void* data)
{
    const FloodJob& job = *static_cast<const FloodJob*>(data);
    Group& group = *job.group;
    // The group itself must be in the set before any ray is traced, because TraceRays tests only
    // the faces of groups in the visible set.
    group.visibleGroups.Insert(group.nGroup);
    // One state serves all portals of the group and is cleared by FloodPortal, while the visible
    // set keeps growing from portal to portal.
    FloodState state(job.compiler->nGroups);
    for (uint64 s = 0; s < group.portals.Length(); ++s) {
        job.compiler->FloodPortal(group, group.portals[s], state);
    }
}

zadVisCompiler::FloodState::FloodState(uint64 groupCount) : openGroups(128)
{
    for (uint64 i = 0; i < groupCount; ++i) {
        onOpenGroups.Push(0);
    }
}

// A breadth-first flood from one portal of source. openGroups is the queue and onOpenGroups marks
// what has entered it; a group is passed through only after it was found visible from this portal
// or is a direct neighbour.
void zadVisCompiler::FloodPortal(Group& source, const PortalSamples& start, FloodState& state)
{
    state.openGroups.Reset();
    for (uint32 i = 0; i < state.onOpenGroups.Length(); ++i) {
        state.onOpenGroups[i] = 0;
    }
    // The mark lets a group enter the queue once per portal, which is what ends the flood when
    // groups form a ring.
    const auto open = [&](uint32 target) {
        if (target < nGroups && state.onOpenGroups[target] == 0) {
            state.onOpenGroups[target] = 1;
            state.openGroups.Push(&groups[target]);
        }
    };

    // Every direct neighbour is visible, whichever portal the flood starts from.
    for (uint32 k = 0; k < source.portalGroups.Length(); ++k) {
        const uint32 target = static_cast<uint16>(source.portalGroups[k]);
        open(target);
        source.visibleGroups.Insert(target);
    }

    const uint32 nPoints = start.points.Length();
    // The length is read again on each pass because open() adds groups to the list while it is
    // being walked.
    for (uint32 index = 0; index < state.openGroups.CurrentLength(); ++index) {
        const Group& through = *state.openGroups[index];
        for (uint32 k = 0; k < through.portalGroups.Length(); ++k) {
            const uint32 target = static_cast<uint16>(through.portalGroups[k]);
            if (target == source.nGroup) {
                continue;
            }
            // One ray test per starting sample point, until one gets through.
            std::atomic<bool> found(false);
            for (uint32 p = 0; p < nPoints && !found.load(std::memory_order_relaxed); ++p) {
                // The ray job lives on the stack, which works because TraceRays is called directly
                // and finishes before the next pass.
                RayJob ray{&start, &through.portals[k], &source, this, start.points[p], &found};
                TraceRays(&ray);
            }
            if (found.load(std::memory_order_relaxed)) {
                // From here on the target's faces can block later rays, so the order in which
                // portals are visited has a part in the result. A target already visible through
                // another portal is still traced, since this portal's flood has its own queue.
                source.visibleGroups.Insert(target);
                open(target);
            }
        }
    }
}

// Tries the rays from one start point to each sample point of the target portal and sets found at
// the first that gets through. Leaving found untouched means that no ray did.
void zadVisCompiler::TraceRays(void* data)
{
    const RayJob& job = *static_cast<const RayJob*>(data);
    // A ray of this batch already got through: the answer is known.
    if (job.found->load(std::memory_order_relaxed)) {
        return;
    }
    const zadVec3 s = job.point;
    const zadPlane& startPlane = job.start->portal->cPlane;
    const Group& source = *job.source;
    const zadFixedArray<Group>& groups = job.compiler->groups;
    const zadArray<zadVec3>& targets = job.target->points;

    for (uint32 t = 0; t < targets.Length(); ++t) {
        const zadVec3& r = targets[t];
        zadVec3 dir = r - s;
        const float length = std::sqrt(dir.UnitSq());
        // When start and target coincide the direction stays zero, which avoids dividing by zero.
        if (length != 0.0f) {
            dir = dir * (1.0f / length);
        }
        // Ending beyond the sample point lets the segment cross the portal's plane instead of
        // stopping on it: a target 100 units away gives a segment of 108.
        const zadVec3 e = r + dir * kRayOvershoot;

        bool blocked = false;
        for (uint32 v = 0; v < source.visibleGroups.Length() && !blocked; ++v) {
            const Group& group = groups[source.visibleGroups[v]];
            float boxFraction = 1.0f;
            // A group whose box the segment misses is skipped without looking at its faces.
            if (!group.cBounds.IntersectSegment(s, e, &boxFraction)) {
                continue;
            }
            for (uint32 f = 0; f < group.faces.Length(); ++f) {
                const Face& face = group.faces[f];
                // Faces whose normal points along the ray are seen from behind and do not block.
                if (face.cPlane.Dot(dir) > 0.0f) {
                    continue;
                }
                if (std::fabs(face.cPlane.Distance(s)) <= kOnPlane) {
                    // When the ray starts on the face's plane, a face that does not lie in the
                    // start portal's plane blocks at once, without an intersection test. One that
                    // does lie in it goes on to the ordinary test below.
                    if (face.polygon->PlaneSide(startPlane, kOnPlane) != PSIDE_ON) {
                        blocked = true;
                        break;
                    }
                }
                float fraction = 1.0f;
                if (face.polygon->IntersectSegment(s, e, &fraction, 0.0f)) {
                    blocked = true;
                    break;
                }
            }
        }
        if (blocked) {
            continue;
        }
        float fraction = 1.0f;
        // An unblocked ray counts only if it really passes through the target portal's polygon.
        if (job.target->portal->polygon->IntersectSegment(s, e, &fraction, 0.0f)) {
            // Relaxed order is enough because the flag is the whole answer and no other data is
            // handed over with it.
            job.found->store(true, std::memory_order_relaxed);
            return;
        }
    }
}
