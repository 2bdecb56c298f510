// The NOD reader over arbitrary bytes: a damaged file is refused and leaves no nodes; an accepted
// one has a full distance table whose links all lie in the node array, and keeps its saved form.
#include "flightTarget.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1 << 16)) {
        return 0;
    }
    zadCorvathLevel& level = fuzzFlight::Begin();
    zadCorvathNodeManager& nodes = level.m_nodeManager;
    if (level.LoadPathNodesFromMemory(data, size, "levels/fuzz/fuzz.nod")) {
        const uint64 n = nodes.m_nodes.Length();
        if (!nodes.m_bLoaded || nodes.m_distances.Length() != n) {
            __builtin_trap();
        }
        for (uint64 i = 0; i < n && i < 64; ++i) {
            zadCorvathPathNode& node = nodes.m_nodes[i];
            node.NextNodeToward(-1, &nodes.m_nodes[0]);
            node.NextNodeAwayFrom(-1, &nodes.m_nodes[n - 1]);
            node.RandomLinkAvoiding(-1, nullptr, nullptr, nullptr);
        }
        zadArchive archive;
        archive.Create();
        Archive_WriteNodeManager(archive, nodes);
        fuzzFlight::Reader reader(archive);
        zadCorvathNodeManager copy;
        if (!Archive_ReadNodeManager(reader.Get(), copy, level) || !copy.ResolvePendingNodeRefs() ||
            copy.m_nodes.Length() != n) {
            __builtin_trap();
        }
    } else if (nodes.m_nodes.Length() != 0 || nodes.m_bLoaded) {
        __builtin_trap();
    }
    zadCorvathGame::DestroyLevel();
    return 0;
}
