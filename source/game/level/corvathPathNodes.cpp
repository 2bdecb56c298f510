// The level's path nodes: the NOD reader (group check, floor probe, distance table), the node
// queries, enabling and disabling, the saved form with its pending references, and the walk over
// the objects of the groups a group sees directly.
//
// The distance table is built with one Dijkstra search per source node on a binary heap of the
// nodes' tentative distances: N searches of O(L log N) each, where L is the number of links, and no
// recursion (a chain of N nodes would otherwise recurse N deep).
#include "core/archive.h"
#include "game/corvathCollision.h"
#include "game/corvathGame.h"
#include "game/level/corvathLevel.h"
#include "math/scalarMath.h"
#include "platform/platformApp.h"

#include <cstring>

namespace {

// The floor probe's reach and the height above the floor it gives a node.
constexpr float kNodeProbeReach = 4000.0f;
constexpr float kNodeFloorHeight = 75.0f;

// The length is the squared length times its inverse square root: (3, 4, 0) gives 25 * 1/5 = 5. A
// zero vector returns 0 without calling InvSqrt, so two nodes at the same point are joined by a
// segment of length 0.
float PathNodeFastLength(const zadVec3& v)
{
    const float sq = v.x * v.x + v.y * v.y + v.z * v.z;
    return sq > 0.0f ? sq * zadMath::InvSqrt(sq) : 0.0f;
}

// The current level's node manager when it is loaded, else null.
const zadCorvathNodeManager* PathNodeLoadedManager()
{
    const zadCorvathLevel* level = zadCorvathGame::GetLevel().Get();
    return level != nullptr && level->m_nodeManager.m_bLoaded ? &level->m_nodeManager : nullptr;
}

// A node reference read from a save before it can be turned into a pointer: the place to write and
// the index to look up. The slot is a raw address, so the storage it lies in must neither move nor
// go away until ResolvePendingNodeRefs has run or Archive_DropPendingPathNodes has taken the entry
// out.
struct zadPendingPathNode {
    zadCorvathPathNode** m_ppSlot;
    int32 m_iIndex;
};

// One list shared by every archive and created on first use. Archive_ReadPathNode appends to it,
// ResolvePendingNodeRefs fills the slots and empties it, and Archive_DropPendingPathNodes removes
// entries whose owner goes away.
zadArray<zadPendingPathNode>& PathNodePending()
{
    static zadArray<zadPendingPathNode> sPending{64};
    return sPending;
}

// A null among a to d excludes nothing, because both callers skip null links before asking.
// RandomLinkAvoiding relies on that when it passes null for d.
bool PathNodeIsOneOf(const zadCorvathPathNode* n, const zadCorvathPathNode* a, const zadCorvathPathNode* b,
                     const zadCorvathPathNode* c, const zadCorvathPathNode* d)
{
    return n == a || n == b || n == c || n == d;
}

// A binary min-heap of (distance, node) for the table's searches; entries made stale by a
// shorter distance stay in it and are passed over when taken. Its storage is made once for the
// most entries a search can push (one per link, and the source).
class zadPathNodeHeap {
public:
    struct Entry {
        float m_fDistance;
        uint32 m_node;
    };
    // A search expands a node once: a push needs a strictly shorter distance, so older entries of
    // the same node are stale and passed over. Each link therefore pushes at most one entry, and
    // the extra place is for the source.
    explicit zadPathNodeHeap(uint32 capacity) { m_entries.Init(uint64(capacity) + 1); }
    bool IsEmpty() const { return m_count == 0; }
    void Clear() { m_count = 0; }
    // The new entry rises by moving larger parents down into the gap and is written once at the
    // end. Pushing 1 onto 2, 5, 4 starts at place 3, moves 5 down from place 1 and 2 down from
    // place 0, and gives 1, 2, 4, 5.
    void Push(float distance, uint32 node)
    {
        Entry* entries = m_entries.Data();
        ZAD_ASSERT(m_count < m_entries.Length());
        uint32 i = m_count++;
        while (i > 0) {
            const uint32 parent = (i - 1) / 2;
            if (!(distance < entries[parent].m_fDistance)) {
                break;
            }
            entries[i] = entries[parent];
            i = parent;
        }
        entries[i] = Entry{distance, node};
    }
    // The heap must not be empty, since the count would wrap below zero. The last entry is lifted
    // out and sinks from the root past smaller children: taking 1 from 1, 2, 4, 5 lets 2 rise,
    // puts 5 at place 1 and leaves 2, 5, 4.
    Entry Pop()
    {
        Entry* entries = m_entries.Data();
        const Entry top = entries[0];
        const uint32 last = --m_count;
        const Entry moved = entries[last];
        uint32 i = 0;
        for (;;) {
            const uint32 l = 2 * i + 1, r = l + 1;
            if (l >= last) {
                break;
            }
            // The right child may lie past the end when the last parent has one child, so r is
            // checked before its entry is compared.
            const uint32 child = r < last && entries[r].m_fDistance < entries[l].m_fDistance ? r : l;
            if (!(entries[child].m_fDistance < moved.m_fDistance)) {
                break;
            }
            entries[i] = entries[child];
            i = child;
        }
        entries[i] = moved;
        return top;
    }

private:
    zadFixedArray<Entry> m_entries;
    uint32 m_count = 0;
};

} // namespace

// ---- queries --------------------------------------------------------------------------------------------

zadCorvathPathNode* zadCorvathPathNode::NextNodeToward(int32 mask, const zadCorvathPathNode* target)
{
    const zadCorvathNodeManager* manager = PathNodeLoadedManager();
    if (manager == nullptr) {
        return nullptr;
    }
    // With no target, or when already there, the answer is this node itself. Null is kept for an
    // unloaded manager and for the case that no usable link leads on.
    if (target == nullptr || target == this) {
        return this;
    }
    zadCorvathPathNode* best = nullptr;
    float bestDistance = 0.0f;
    for (uint32 i = 0; i < m_links.Length(); ++i) {
        zadCorvathPathNode* link = m_links[i];
        if (link == nullptr || !link->IsUsable(mask)) {
            continue;
        }
        // The value compared is the table's distance between target and neighbour; the segment
        // from this node to the neighbour is not added. Of two neighbours at 300 and 200 the
        // second wins, however far away it is from here. Links can run one way, so the order of
        // the two indexes matters.
        const float d = manager->Distance(target->m_index, link->m_index);
        // A negative distance is the table's mark for a pair with no path, and must not win as the
        // smallest value.
        if (d < 0.0f) {
            continue;
        }
        if (best == nullptr || d < bestDistance) {
            best = link;
            bestDistance = d;
        }
    }
    return best;
}

// The farthest link that is not disabled is found first, and the mask is applied to that one
// alone. With neighbours at 100 and 400 of which only the nearer matches the mask, the result is
// null, not the nearer one.
zadCorvathPathNode* zadCorvathPathNode::NextNodeAwayFrom(int32 mask, const zadCorvathPathNode* target)
{
    const zadCorvathNodeManager* manager = PathNodeLoadedManager();
    if (manager == nullptr) {
        return nullptr;
    }
    if (target == nullptr || target == this) {
        return this;
    }
    float d = -1.0f;
    zadCorvathPathNode* choice = nullptr;
    for (uint32 i = 0; i < m_links.Length(); ++i) {
        zadCorvathPathNode* link = m_links[i];
        if (link == nullptr || link->IsDisabled()) {
            continue;
        }
        const float distance = manager->Distance(target->m_index, link->m_index);
        // The value -1 means both "nothing chosen yet" and "no path", so a later link replaces a
        // choice that has no path to the target. Such a choice survives only when none of the
        // enabled links has a path, and then the last of them stays.
        if (d == -1.0f || distance > d) {
            d = distance;
            choice = (link->m_linkMask & mask) != 0 ? link : nullptr;
        }
    }
    return choice;
}

// Takes the links in their stored order and reads no distances. Null means either that the manager
// is not loaded or that exclude was the only usable way on.
zadCorvathPathNode* zadCorvathPathNode::FirstOtherLink(int32 mask, const zadCorvathPathNode* exclude)
{
    if (PathNodeLoadedManager() == nullptr) {
        return nullptr;
    }
    for (uint32 i = 0; i < m_links.Length(); ++i) {
        zadCorvathPathNode* link = m_links[i];
        if (link != nullptr && link != exclude && link->IsUsable(mask)) {
            return link;
        }
    }
    return nullptr;
}

// Prefers the first usable link that is none of a to d. If all usable links are among them the
// first of those is returned, and with no usable link at all this node, so a loaded level never
// yields null here.
zadCorvathPathNode* zadCorvathPathNode::NextLinkAvoiding(int32 mask, const zadCorvathPathNode* a,
                                                         const zadCorvathPathNode* b, const zadCorvathPathNode* c,
                                                         const zadCorvathPathNode* d)
{
    if (PathNodeLoadedManager() == nullptr) {
        return nullptr;
    }
    zadCorvathPathNode* firstUsable = nullptr;
    for (uint32 i = 0; i < m_links.Length(); ++i) {
        zadCorvathPathNode* link = m_links[i];
        if (link == nullptr || !link->IsUsable(mask)) {
            continue;
        }
        if (!PathNodeIsOneOf(link, a, b, c, d)) {
            return link;
        }
        if (firstUsable == nullptr) {
            firstUsable = link;
        }
    }
    return firstUsable != nullptr ? firstUsable : this;
}

zadCorvathPathNode* zadCorvathPathNode::RandomLinkAvoiding(int32 mask, const zadCorvathPathNode* a,
                                                           const zadCorvathPathNode* b, const zadCorvathPathNode* c)
{
    if (PathNodeLoadedManager() == nullptr) {
        return nullptr;
    }
    // With zero or one link half is 0 and the draw is skipped, so a single suitable link is taken
    // at once and RandMax is not asked for a range of zero.
    const int32 half = int32(m_links.Length() / 2);
    for (uint32 i = 0; i < m_links.Length(); ++i) {
        zadCorvathPathNode* link = m_links[i];
        if (link == nullptr || !link->IsUsable(mask) || PathNodeIsOneOf(link, a, b, c, nullptr)) {
            continue;
        }
        // Each suitable link gets its own draw in stored order, so the choice is not even: earlier
        // links are offered first. When every draw misses, NextLinkAvoiding below picks the first
        // suitable link, so the call still gives an answer.
        const int32 draw = half == 0 ? 0 : zadMath::RandMax(half);
        if (draw == 0) {
            return link;
        }
    }
    return NextLinkAvoiding(mask, a, b, c, nullptr);
}

// ---- the manager ---------------------------------------------------------------------------------------

void zadCorvathNodeManager::Clear()
{
    // Links restored from a save may still wait for their nodes.
    if (Archive_PendingPathNodeCount() != 0) {
        // The pending slots lie inside the nodes' link arrays. They are dropped while those arrays
        // still exist, because a later ResolvePendingNodeRefs would otherwise write through
        // addresses that m_nodes.Clear has given up.
        for (uint64 i = 0; i < m_nodes.Length(); ++i) {
            zadArray<zadCorvathPathNode*>& links = m_nodes[i].m_links;
            if (links.Length() != 0) {
                Archive_DropPendingPathNodes(links.Data(), links.Data() + links.Length());
            }
        }
    }
    m_bLoaded = false;
    m_nodes.Clear(); // each node leaves its group's list
    m_distances.Clear();
}

// The sign is tested before the cast, which would turn -1 into a huge number.
// ResolvePendingNodeRefs depends on null for an index the level does not have.
zadCorvathPathNode* zadCorvathNodeManager::Find(int32 index)
{
    if (index < 0 || uint64(index) >= m_nodes.Length()) {
        return nullptr;
    }
    return &m_nodes[uint64(index)];
}

// Only the flag changes. BuildDistanceTable reads no flags, so the table needs no rebuild, and
// distances that run through a disabled node stay as they are. An unknown number changes nothing.
void zadCorvathNodeManager::SetNodeDisabled(int32 number, bool disabled)
{
    if (!m_bLoaded) {
        return;
    }
    for (uint64 i = 0; i < m_nodes.Length(); ++i) {
        zadCorvathPathNode& node = m_nodes[i];
        if (node.m_index == number) {
            node.m_flags = disabled ? uint16(node.m_flags | zadCorvathPathNode::kFlagDisabled)
                                    : uint16(node.m_flags & ~zadCorvathPathNode::kFlagDisabled);
            return;
        }
    }
}

// Row s holds the shortest way from node s along the links, 0 to itself and -1 where no path
// exists. For one-way links A to B of 100 and B to C of 50, row A is 0, 100, 150 and row C is -1,
// -1, 0. A node's m_index must equal its place in m_nodes, since targets are used as subscripts.
void zadCorvathNodeManager::BuildDistanceTable()
{
    const uint32 n = uint32(m_nodes.Length());
    // A table of the same size is written over in place (a rebuild allocates nothing new).
    bool sameSize = m_distances.Length() == n;
    // The row lengths are checked as well as the row count, because Archive_ReadNodeManager
    // accepts rows without entries.
    for (uint32 s = 0; sameSize && s < n; ++s) {
        sameSize = m_distances[s].Length() == n;
    }
    if (!sameSize) {
        m_distances.Init(n);
    }
    // The links once, as flat arrays: each node's first link, the targets and the segment lengths
    // (the searches below only read them, so each length is computed once instead of once per
    // search that relaxes it; the sums are the same).
    uint32 linkCount = 0;
    for (uint32 i = 0; i < n; ++i) {
        linkCount += uint32(m_nodes[i].m_links.Length());
    }
    zadFixedArray<uint32> firstLink;
    firstLink.Init(uint64(n) + 1);
    zadFixedArray<uint32> targets;
    targets.Init(linkCount > 0 ? linkCount : 1);
    zadFixedArray<float> lengths;
    lengths.Init(linkCount > 0 ? linkCount : 1);
    uint32 used = 0;
    for (uint32 i = 0; i < n; ++i) {
        // Node i's links fill the places from firstLink[i] up to firstLink[i + 1]. Link counts of
        // 2, 0 and 1 give 0, 2, 2, 3, so the middle node has an empty range.
        firstLink[i] = used;
        const zadCorvathPathNode& from = m_nodes[i];
        for (uint32 k = 0; k < from.m_links.Length(); ++k) {
            const zadCorvathPathNode* to = from.m_links[k];
            if (to == nullptr) {
                continue;
            }
            targets[used] = uint32(to->m_index);
            lengths[used] = PathNodeFastLength(to->m_position - from.m_position);
            ++used;
        }
    }
    // The extra closing entry lets the last node find its end like the others. Null links were
    // skipped, so used can be less than linkCount.
    firstLink[n] = used;
    zadPathNodeHeap heap(used);
    for (uint32 s = 0; s < n; ++s) {
        zadFixedArray<float>& row = m_distances[s];
        if (!sameSize) {
            row.Init(n);
        }
        float* distance = row.Data();
        for (uint32 t = 0; t < n; ++t) {
            // No real distance can be -1, since segment lengths are never negative. The test for
            // it below has to stand beside the comparison, as no sum is smaller than -1 and an
            // unreached node would never be entered.
            distance[t] = -1.0f;
        }
        distance[s] = 0.0f;
        heap.Clear();
        heap.Push(0.0f, s);
        while (!heap.IsEmpty()) {
            const zadPathNodeHeap::Entry e = heap.Pop();
            if (e.m_fDistance > distance[e.m_node]) {
                continue; // stale
            }
            const uint32 end = firstLink[e.m_node + 1];
            for (uint32 k = firstLink[e.m_node]; k < end; ++k) {
                const uint32 t = targets[k];
                const float d = e.m_fDistance + lengths[k];
                if (t != s && (distance[t] == -1.0f || d < distance[t])) {
                    distance[t] = d; // the source stays 0
                    heap.Push(d, t);
                }
            }
        }
    }
}

// Runs in three passes: all records are read, then each node is put in a group and probed for its
// floor, then the distances are built. Damage leaves as an exception, while false means that the
// level has no groups to place nodes in.
bool zadCorvathNodeManager::LoadFromFile(zadLevelReader& in, zadCorvathLevel& level)
{
    Clear();
    const uint32 groupCount = level.GroupCount();
    if (groupCount == 0) {
        return false;
    }
    // The smallest node: no links, 26 bytes.
    const uint32 count = in.Count(in.U32(), 26, "node");
    // The 26 bytes are the group 2, position 12, value 4, mask 4, flags 2 and link count 2. The
    // limit is applied before storage for the nodes is made.
    if (count > kMaxNodes) {
        zadLevelReader::Fail("%u nodes are more than the %u a level may have", count, kMaxNodes);
    }
    const zadMatrix& axes = zadCorvathGame::GetLevelAxisMatrix();
    m_nodes.Init(count);
    try {
        for (uint32 i = 0; i < count; ++i) {
            zadCorvathPathNode& node = m_nodes[i];
            node.m_index = int32(i);
            node.m_group = in.U16();
            const zadVec3 position = in.Vec3();
            node.m_fValue = in.F32();
            node.m_linkMask = in.S32();
            node.m_flags = in.U16();
            const uint32 links = in.Count(in.U16(), 4, "link");
            zadLevelValues values;
            values << position << node.m_fValue;
            Level_RequireValues(values, "node %u", i);
            node.m_position = Level_ToWorldPoint(position, axes);
            // The floor point starts at the node itself, which is what remains when the probe hits
            // nothing or the node belongs to no group.
            node.m_floorPoint = node.m_position;
            node.m_links.Resize(links > 0 ? links : 0);
            for (uint32 k = 0; k < links; ++k) {
                const int32 target = in.S32();
                if (target < 0 || uint32(target) >= count) {
                    zadLevelReader::Fail("node %u links to node %i of %u", i, target, count);
                }
                // All nodes already exist since m_nodes.Init, so node 0 can point at node 5 before
                // that record has been read. The array must not be resized after this.
                node.m_links.Push(&m_nodes[uint32(target)]);
            }
        }
    } catch (...) {
        // A failure halfway would leave nodes with unread fields and partial links, so everything
        // goes before the exception travels on.
        Clear();
        throw;
    }
    for (uint32 i = 0; i < count; ++i) {
        zadCorvathPathNode& node = m_nodes[i];
        // The group number in the file counts only if that group really contains the point.
        // Otherwise the first group found to contain it is taken.
        if (uint32(node.m_group) < groupCount && level.PointInGroup(node.m_position, uint32(node.m_group))) {
            node.m_bValid = true;
        } else {
            zadPlatform::cApp->Warning("zadCorvathNodeManager::LoadFromFile: Node %i is in the wrong group\n",
                                       int32(i));
            for (uint32 g = 0; g < groupCount; ++g) {
                if (level.PointInGroup(node.m_position, g)) {
                    zadPlatform::cApp->Print("zadCorvathNodeManager::LoadFromFile: Fixed group for node %i. It is now "
                                             "in group %i\n",
                                             int32(i), level.m_groups[g].m_number);
                    node.m_group = int32(g);
                    node.m_bValid = true;
                    break;
                }
            }
            if (!node.m_bValid) {
                zadPlatform::cApp->Warning("zadCorvathNodeManager::LoadFromFile: Node %i is not in any valid group\n",
                                           int32(i));
                // A node outside all groups joins no group's list and is not probed. It stays in
                // m_nodes, though, so that indexes keep matching places, and it still takes part
                // in the distance table.
                continue;
            }
        }
        zadCorvathGroup& group = level.m_groups[uint32(node.m_group)];
        node.m_groupLink.AddAfter(group.m_pathNodes);
        // The floor probe.
        const zadVec3& up = group.m_up;
        zadCorvathTraceResult result;
        const int32 flags = (node.m_flags & zadCorvathPathNode::kFlagProbeObjects) != 0
                                ? zadCorvathCollision::kTraceBGObjectsOnly
                                : zadCorvathCollision::kTraceWorldOnly;
        if (zadCorvathCollision::TraceLine(result, node.m_position, node.m_position - up * kNodeProbeReach,
                                           node.m_group, nullptr, flags, nullptr)) {
            // Only the coordinate along the largest component of up is changed; the other two stay
            // the node's own. With up near (0, 0, 1) and a hit at z = 200 the floor point gets z =
            // 275, and with up near (0, 0, -1) it gets 125. On a tie x goes before y and y before
            // z.
            const float ax = std::fabs(up.x), ay = std::fabs(up.y), az = std::fabs(up.z);
            const int32 k = (ax >= ay && ax >= az) ? 0 : (ay >= ax && ay >= az ? 1 : 2);
            node.m_floorPoint[k] =
                up[k] >= 0.0f ? result.m_hitPoint[k] + kNodeFloorHeight : result.m_hitPoint[k] - kNodeFloorHeight;
        }
    }
    BuildDistanceTable();
    // Set last, because the node queries take this flag as leave to read the table.
    m_bLoaded = true;
    return true;
}

bool zadCorvathLevel::LoadPathNodes(const char* path)
{
    // Cleared before the file is tried, so a file that cannot be read leaves a level without nodes
    // and not with the previous ones. That case counts as success, and the queries then return
    // null.
    m_nodeManager.Clear();
    zadLevelFile file;
    if (!file.Read(path)) {
        return true;
    }
    return LoadPathNodesFromMemory(file.m_pData, file.m_size, path);
}

bool zadCorvathLevel::LoadPathNodesFromMemory(const uint8* data, uint64 size, const char* path)
{
    m_nodeManager.Clear();
    if (!zadLevelFile::HasHeader(data, size, 1)) {
        zadPlatform::cApp->Warning("zadCorvathLevel::LoadPathNodes - Incompatible NOD file %s\n", path);
        return false;
    }
    try {
        // The reader starts behind the 8 header bytes. The subtraction is unsigned and runs only
        // once HasHeader has accepted the data.
        zadLevelReader in(data + 8, size - 8);
        return m_nodeManager.LoadFromFile(in, *this);
    } catch (const zadLevelFormatError& error) {
        m_nodeManager.Clear();
        zadPlatform::cApp->Warning("zadCorvathLevel::LoadPathNodes - %s is damaged: %s\n", path,
                                   error.m_message.c_str());
        return false;
    }
}

// ---- saved node references -------------------------------------------------------------------------------

void Archive_WritePathNode(zadArchive& archive, const zadCorvathPathNode* node)
{
    // Each reference is a nested block of its own, so the block count of a links archive is the
    // number of links. A null node is written as -1.
    zadArchive nested;
    nested.Create();
    nested << int32(node != nullptr ? node->m_index : -1);
    archive << nested;
}

// Nothing is written to node here. The address is queued until the nodes exist, so the caller must
// keep the variable in place. A saved null (-1) queues nothing and leaves the variable as it was,
// which is why the link reader sets its slots to null first.
void Archive_ReadPathNode(zadArchive& archive, zadCorvathPathNode*& node)
{
    zadArchive nested;
    archive.ReadAttached(nested);
    int32 index = -1;
    if (!archive.HasFailed() && !nested.HasFailed()) {
        nested >> index;
    }
    if (archive.HasFailed() || nested.HasFailed()) {
        archive.Refuse("Archive_ReadPathNode: the path-node block is damaged\n");
        return;
    }
    if (index == -1) {
        return;
    }
    PathNodePending().Push(zadPendingPathNode{&node, index});
}

// Removes the entries whose slot lies from begin up to but not including end. The others move
// forward in their order: of five entries with two in the range, three are kept and two popped.
void Archive_DropPendingPathNodes(const void* begin, const void* end)
{
    zadArray<zadPendingPathNode>& pending = PathNodePending();
    uint32 kept = 0;
    for (uint32 i = 0; i < pending.Length(); ++i) {
        const void* slot = pending[i].m_ppSlot;
        if (slot >= begin && slot < end) {
            continue;
        }
        pending[kept++] = pending[i];
    }
    while (pending.Length() > kept) {
        pending.Pop();
    }
}

uint32 Archive_PendingPathNodeCount()
{
    return PathNodePending().Length();
}

// To be called once the nodes are restored. An index without a node puts null in its slot and
// makes the result false, but the rest are still resolved, and the list ends empty either way so
// that no slot is written twice.
bool zadCorvathNodeManager::ResolvePendingNodeRefs()
{
    zadArray<zadPendingPathNode>& pending = PathNodePending();
    bool ok = true;
    for (uint32 i = 0; i < pending.Length(); ++i) {
        zadCorvathPathNode* node = Find(pending[i].m_iIndex);
        if (node == nullptr) {
            zadPlatform::cApp->Warning("zadCorvathNodeManager::ResolvePendingNodeRefs: the level has no path node %i\n",
                                       pending[i].m_iIndex);
            ok = false;
        }
        *pending[i].m_ppSlot = node;
    }
    pending.Clear();
    return ok;
}

// ---- the manager's saved form -----------------------------------------------------------------------------

void Archive_WriteNodeManager(zadArchive& archive, const zadCorvathNodeManager& manager)
{
    zadArchive block;
    block.Create();
    block << int32(manager.m_bLoaded ? 1 : 0);
    zadArchive nodes;
    nodes.Create();
    for (uint64 i = 0; i < manager.m_nodes.Length(); ++i) {
        const zadCorvathPathNode& node = manager.m_nodes[i];
        zadArchive record;
        record.Create();
        // The order of these fields is the format: Archive_ReadNodeManager takes them back in the
        // same sequence, so a change here needs the same change there.
        record << int32(node.m_bValid ? 1 : 0) << node.m_group << node.m_linkMask << node.m_index << node.m_fValue
               << node.m_position << node.m_floorPoint << node.m_flags;
        zadArchive links;
        links.Create();
        for (uint32 k = 0; k < node.m_links.Length(); ++k) {
            Archive_WritePathNode(links, node.m_links[k]);
        }
        record << links;
        nodes << record;
    }
    block << nodes;
    zadArchive distances;
    distances.Create();
    for (uint64 r = 0; r < manager.m_distances.Length(); ++r) {
        const zadFixedArray<float>& row = manager.m_distances[r];
        zadArchive saved;
        saved.Create();
        for (uint64 t = 0; t < row.Length(); ++t) {
            saved << row[t];
        }
        distances << saved;
    }
    block << distances;
    archive << block;
}

bool Archive_ReadNodeManager(zadArchive& archive, zadCorvathNodeManager& manager, zadCorvathLevel& level)
{
    zadArchive block;
    archive.ReadAttached(block);
    int32 loaded = 0;
    zadArchive saved;
    zadArchive distances;
    block >> loaded;
    block.ReadAttached(saved);
    block.ReadAttached(distances);
    if (archive.HasFailed() || block.HasFailed() || saved.HasFailed() || distances.HasFailed()) {
        archive.Refuse("Archive_ReadNodeManager: the path-node block is damaged\n");
        return false;
    }
    const int32 count = saved.GetBlockCount();
    if (count > int32(zadCorvathNodeManager::kMaxNodes)) {
        archive.Refuse("Archive_ReadNodeManager: %i saved nodes are too many\n", count);
        return false;
    }
    // One way out for damaged data. Clear also drops the references already queued for the nodes
    // read so far, and the reason goes into the archive's refusal.
    auto refuse = [&](const char* what, int32 i) {
        manager.Clear();
        archive.Refuse("Archive_ReadNodeManager: saved node %i is damaged (%s)\n", i, what);
        return false;
    };
    if (count > 0) {
        // A save without nodes skips this block and leaves the manager's present nodes alone.
        // Otherwise the old ones go first, which also takes them out of their groups' lists.
        manager.Clear();
        manager.m_nodes.Init(uint64(count));
        for (int32 i = 0; i < count; ++i) {
            zadArchive record;
            saved.ReadAttached(record);
            zadCorvathPathNode& node = manager.m_nodes[uint64(i)];
            int32 valid = 0;
            record >> valid >> node.m_group >> node.m_linkMask >> node.m_index >> node.m_fValue >> node.m_position >>
                node.m_floorPoint >> node.m_flags;
            zadArchive links;
            record.ReadAttached(links);
            if (saved.HasFailed() || record.HasFailed() || links.HasFailed()) {
                return refuse("short", i);
            }
            node.m_bValid = valid == 1;
            // Find and BuildDistanceTable use the index as a place in m_nodes, so a record must
            // stand at the place it names.
            if (node.m_index != i) {
                return refuse("index", i);
            }
            // The cast makes a negative group number huge, so one comparison covers both ends. A
            // node that was in no group when saved is not held to this.
            if (node.m_bValid && uint32(node.m_group) >= level.GroupCount()) {
                return refuse("group", i);
            }
            if (!Level_IsFinite(node.m_position) || !Level_IsFinite(node.m_floorPoint)) {
                return refuse("position", i);
            }
            const int32 linkCount = links.GetBlockCount();
            // Room for every link up front: the pending references point into this storage.
            node.m_links.Resize(uint32(linkCount > 0 ? linkCount + 1 : 0));
            for (int32 k = 0; k < linkCount; ++k) {
                zadCorvathPathNode** slot = node.m_links.Push(nullptr);
                Archive_ReadPathNode(links, *slot);
            }
            if (links.HasFailed()) {
                return refuse("link", i);
            }
            if (node.m_bValid) {
                node.m_groupLink.AddAfter(level.m_groups[uint32(node.m_group)].m_pathNodes);
            }
        }
    }
    const int32 rows = distances.GetBlockCount();
    if (rows > 0) {
        // The table is indexed by node on both sides, so it needs a row for each node. Each row
        // must be either complete or empty.
        if (rows != int32(manager.m_nodes.Length())) {
            return refuse("distance rows", rows);
        }
        manager.m_distances.Init(uint64(rows));
        for (int32 r = 0; r < rows; ++r) {
            zadArchive row;
            distances.ReadAttached(row);
            const int32 entries = row.GetBlockCount();
            if (distances.HasFailed() || row.HasFailed() || (entries != 0 && entries != rows)) {
                return refuse("distance row", r);
            }
            zadFixedArray<float>& out = manager.m_distances[uint64(r)];
            out.Init(uint64(entries));
            for (int32 t = 0; t < entries; ++t) {
                row >> out[uint64(t)];
            }
            if (row.HasFailed()) {
                return refuse("distance row", r);
            }
        }
    }
    manager.m_bLoaded = loaded == 1;
    return true;
}

