// Portal visibility: a breadth-first walk from the eye's group through the groups' portals that
// narrows a screen rectangle at every portal, and the clip rectangle of an object.
//
// Candidate portals of one group are sorted by their distance with a stable sort, so that equal
// distances keep the portals' order and the same view always gives the same rectangles.
#include "game/model/worldPass.h"

#include "framework/assert.h"
#include "game/corvathGame.h"
#include "game/level/corvathLevel.h"

namespace {

// One portal of the group being walked that passed the distance and view tests, with the screen
// rectangle its bounds cover.
struct zadPortalCandidate {
    const zadCorvathGroupPortal* m_pPortal;
    zadBBox m_box;
    float m_fDistance;
    zadScreenRect m_rect;
};

// The whole viewport, used for the start group and wherever no portal narrows the view.
zadScreenRect FullRect(float width, float height)
{
    zadScreenRect rect;
    rect.minX = 0.0f;
    rect.minY = 0.0f;
    rect.maxX = width;
    rect.maxY = height;
    rect.widthLimit = width;
    rect.heightLimit = height;
    return rect;
}

// Sets only the limits and leaves the edges as zadScreenRect's constructor made them. The walk
// grows a newly reached group's rectangle from this one.
zadScreenRect EmptyRect(float width, float height)
{
    zadScreenRect rect;
    rect.widthLimit = width;
    rect.heightLimit = height;
    return rect;
}

// Grows rect to hold other; whether an edge moved.
bool GrowRect(zadScreenRect& rect, const zadScreenRect& other)
{
    // The result drives the walk: a group whose rectangle did not move has nothing new to pass on
    // and is not queued again.
    bool moved = false;
    if (other.minX < rect.minX) {
        rect.minX = other.minX;
        moved = true;
    }
    if (other.minY < rect.minY) {
        rect.minY = other.minY;
        moved = true;
    }
    if (other.maxX > rect.maxX) {
        rect.maxX = other.maxX;
        moved = true;
    }
    if (other.maxY > rect.maxY) {
        rect.maxY = other.maxY;
        moved = true;
    }
    return moved;
}

// Rectangles that only touch count as overlapping: one ending at x = 100 and one starting at x =
// 100 pass the test.
bool Overlap(const zadScreenRect& r, const zadScreenRect& p)
{
    return !(r.minX > p.maxX || p.minX > r.maxX || r.minY > p.maxY || p.minY > r.maxY);
}

// Memory from the frame block. Nothing here frees it, and it must not be kept beyond the frame.
void* FrameData(uint64 size)
{
    return Render_GetCommandList().AllocateFromFrameData(size);
}

// Stable insertion sort by distance: a group has few portals.
void SortCandidates(zadPortalCandidate* candidates, uint32 count)
{
    for (uint32 i = 1; i < count; ++i) {
        zadPortalCandidate c = candidates[i];
        uint32 j = i;
        // The strict comparison keeps equal distances in their order: portals A, B and C at 30, 10
        // and 10 come out as B, C, A.
        while (j > 0 && candidates[j - 1].m_fDistance > c.m_fDistance) {
            candidates[j] = candidates[j - 1];
            --j;
        }
        candidates[j] = c;
    }
}

// Adds the group to the list and sets its renderer flag. The caller must still set the clip
// rectangle.
zadCorvathVisibleGroup* AppendRecord(zadVisibleGroupList& list, zadCorvathGroup& group)
{
    zadCorvathVisibleGroup* record = list.Add();
    record->m_pGroup = &group;
    group.m_rendererFlag = 1;
    return record;
}

} // namespace

bool SubView_IsGroupVisible(const zadVisibleGroupList& visibleGroups, int32 group)
{
    return SubView_FindVisibleGroup(visibleGroups, group) != nullptr;
}

// A linear search by group number. The pointer leads into the list's own node, so it is of no use
// once the list is cleared.
zadCorvathVisibleGroup* SubView_FindVisibleGroup(const zadVisibleGroupList& visibleGroups, int32 group)
{
    for (zadVisibleGroupList::Node* node = visibleGroups.Head(); node != nullptr; node = node->pNext) {
        if (node->payload.m_pGroup != nullptr && node->payload.m_pGroup->m_number == group) {
            return &node->payload;
        }
    }
    return nullptr;
}

// Fills the list with the groups seen from the eye, each with the screen rectangle it shows
// through. The walk starts at the eye's group with the full viewport and cuts the rectangle down
// at each portal; a group reached by several ways gets one rectangle around all of them. Without a
// level, or with a start group out of range, the list stays empty.
void ComputeVisibleGroups(zadVisibleGroupList& visibleGroups, const zadRenderView& view, uint32 startGroup, bool seeAll)
{
    visibleGroups.Clear();
    zadCorvathLevel* level = zadCorvathGame::GetLevel().Get();
    if (level == nullptr) {
        return;
    }
    zadFixedArray<zadCorvathGroup>& groups = level->m_groups;
    const uint32 n = uint32(groups.Length());
    const float width = view.m_viewportWidth;
    const float height = view.m_viewportHeight;

    if (seeAll) {
        for (uint32 g = 0; g < n; ++g) {
            zadCorvathVisibleGroup* record = AppendRecord(visibleGroups, groups[g]);
            record->m_clip = FullRect(width, height);
        }
        return;
    }

    // The eye may have left the caller's group through a portal: the last link whose opening
    // has the eye behind it and whose neighbour holds the eye gives the group.
    const zadVec3& eye = view.m_origin;
    ZAD_ASSERT(startGroup < n);
    if (startGroup >= n) {
        return;
    }
    // Done only when the eye is outside the given group, so a correct start group costs one test.
    // When several links match, the last one wins.
    if (!level->PointInGroup(eye, startGroup) && startGroup < level->m_portals.Length()) {
        const zadCorvathBSPPortalList& links = level->m_portals[startGroup];
        uint32 corrected = startGroup;
        for (uint64 i = 0; i < links.m_portals.Length(); ++i) {
            const zadCorvathBSPPortal& link = links.m_portals[i];
            if (link.m_plane.Distance(eye) < 0.0f && link.m_targetGroup != startGroup && link.m_targetGroup < n &&
                level->PointInGroup(eye, link.m_targetGroup)) {
                corrected = link.m_targetGroup;
            }
        }
        startGroup = corrected;
    }

    // Room for n entries. A group can be queued more than once, so entries may run out before
    // groups do, and the length is checked before each append.
    zadCorvathVisibleGroup** queue = static_cast<zadCorvathVisibleGroup**>(FrameData(sizeof(void*) * n));
    uint32 queueLength = 0;
    zadCorvathVisibleGroup* start = AppendRecord(visibleGroups, groups[startGroup]);
    start->m_clip = FullRect(width, height);
    // Counts the record's entries still waiting in the queue: one more for each append, one less
    // for each read.
    start->m_iPending = 1;
    queue[queueLength++] = start;

    zadPortalCandidate* candidates = nullptr;
    uint64 capacity = 0;
    for (uint32 read = 0; read < queueLength; ++read) {
        zadCorvathVisibleGroup* record = queue[read];
        if (record->m_iPending <= 0) {
            continue;
        }
        --record->m_iPending;
        zadCorvathGroup& group = *record->m_pGroup;
        const uint64 portalCount = group.m_portals.Length();
        // The array is replaced only when a group has more portals than any before it, so most
        // groups reuse it. Its old contents are not needed.
        if (portalCount > capacity) {
            capacity = portalCount;
            candidates = static_cast<zadPortalCandidate*>(FrameData(sizeof(zadPortalCandidate) * capacity));
        }
        uint32 count = 0;
        for (uint64 p = 0; p < portalCount; ++p) {
            const zadCorvathGroupPortal& portal = group.m_portals[p];
            float distance = 0.0f;
            const uint64 planes = portal.m_planes.Length();
            for (uint64 k = 0; k < planes; ++k) {
                // The portal's distance is the mean over its planes: 10 and -50 give -20, which is
                // beyond the limit of -16, and the portal is dropped as lying behind the eye. The
                // margin keeps a portal the eye is just passing through. A portal without planes
                // counts as distance 0 and stays.
                distance += portal.m_planes[k].m_plane.Distance(eye);
            }
            if (planes != 0) {
                distance /= float(planes);
            }
            if (distance < -16.0f) {
                continue;
            }
            // The bounds of the outline points, made when the level was loaded.
            const zadBBox box(portal.m_boundsMin, portal.m_boundsMax);
            if (view.TestBox(box) == 0) {
                continue;
            }
            if (count >= n) {
                break;
            }
            zadPortalCandidate& c = candidates[count++];
            c.m_pPortal = &portal;
            c.m_box = box;
            c.m_fDistance = distance;
            c.m_rect = EmptyRect(width, height);
            Render_ProjectBoxToScreenRect(c.m_rect, view, box);
        }
        SortCandidates(candidates, count);

        // A copy of the rectangle as it is now. If the record grew while it waited, this read
        // already uses the grown rectangle.
        const zadScreenRect r = record->m_clip;
        for (uint32 i = 0; i < count; ++i) {
            const zadPortalCandidate& c = candidates[i];
            const uint32 behind = c.m_pPortal->m_root.m_value;
            ZAD_ASSERT(behind < n);
            // The start group already has the full viewport, so no way back into it can add
            // anything. The level's own visibility between the two groups rules out the rest.
            if (behind == startGroup || behind >= n || !level->IsGroupVisible(startGroup, behind)) {
                continue;
            }
            if (!Overlap(r, c.m_rect)) {
                continue;
            }
            zadScreenRect clip = c.m_rect;
            // What lies behind the portal can be seen only through both the portal and the
            // rectangle that led here.
            clip.Intersect(r);
            zadCorvathVisibleGroup* target = nullptr;
            for (zadVisibleGroupList::Node* node = visibleGroups.Head(); node != nullptr; node = node->pNext) {
                if (&node->payload != record && node->payload.m_pGroup->m_number == int32(behind)) {
                    target = &node->payload;
                    break;
                }
            }
            zadScreenRect grown = target != nullptr ? target->m_clip : EmptyRect(width, height);
            // This ends the walk even when portals form a loop. With a target spanning x from 0 to
            // 100, a clip from 50 to 80 within its height changes nothing and is dropped, while
            // one from 50 to 150 widens it to 0 to 150 and queues it again.
            if (!GrowRect(grown, clip)) {
                continue;
            }
            if (target == nullptr) {
                target = AppendRecord(visibleGroups, groups[behind]);
            }
            target->m_clip = grown;
            if (queueLength >= n) {
                break;
            }
            queue[queueLength++] = target;
            ++target->m_iPending;
        }
    }

    for (zadVisibleGroupList::Node* node = visibleGroups.Head(); node != nullptr; node = node->pNext) {
        // A record left with an empty rectangle gets the whole viewport, so its group is drawn
        // unclipped instead of vanishing.
        if (node->payload.m_clip.IsEmpty()) {
            node->payload.m_clip = FullRect(width, height);
        }
    }
}

// Gives an object the rectangle of its own group, widened by the rectangles of visible groups
// behind any portal its bounds touch. An object standing in a doorway is therefore not cut off at
// the edge of its own group's rectangle.
void SubView_GetObjectClipRect(const zadVisibleGroupList& visibleGroups, zadScreenRect& out, const zadBBox& bounds,
                               int32 group)
{
    const zadCorvathVisibleGroup* own = SubView_FindVisibleGroup(visibleGroups, group);
    if (own == nullptr) {
        // The object's group is not visible. The result keeps the constructor's edges and takes
        // only the viewport limits, which are the same in every record, from the first one.
        out = zadScreenRect();
        if (visibleGroups.Head() != nullptr) {
            out.widthLimit = visibleGroups.Head()->payload.m_clip.widthLimit;
            out.heightLimit = visibleGroups.Head()->payload.m_clip.heightLimit;
        }
        return;
    }
    out = own->m_clip;
    for (zadVisibleGroupList::Node* node = visibleGroups.Head(); node != nullptr; node = node->pNext) {
        const zadCorvathGroup& g = *node->payload.m_pGroup;
        for (uint64 p = 0; p < g.m_portals.Length(); ++p) {
            const zadCorvathGroupPortal& portal = g.m_portals[p];
            bool apart = false;
            for (int32 k = 0; k < 3 && !apart; ++k) {
                // The boxes are apart as soon as one axis separates them. Touching faces do not
                // separate, so such a portal still counts.
                apart = portal.m_boundsMin[k] > bounds.max[k] || bounds.min[k] > portal.m_boundsMax[k];
            }
            if (apart) {
                continue;
            }
            const zadCorvathVisibleGroup* behind = SubView_FindVisibleGroup(visibleGroups, portal.m_root.m_value);
            if (behind != nullptr) {
                GrowRect(out, behind->m_clip);
            }
        }
    }
}
