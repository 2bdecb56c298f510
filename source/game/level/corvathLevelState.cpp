// The level's block of a save game and the restore of a level from it.
//
// Level block (one nested archive):
//   0   the map name, NUL-terminated
//   1   the trigger system (TriggerSystem_Write)
//   2   the path-node manager: [0] loaded (int32), [1] one nested block per node, [2] the distance
//       table (one nested block per row)
//   3   background-object records   } array blocks: one nested archive with one block per element
//   4   trigger areas               }
//   5   teleporters                 }
//   6   external forces             }
//   7   restart points              }
//   8   regeneration points: [0] their count, then one block per point
//   9-12  lengths of the real-time light, spot-effect, water and background-object actor lists
//   13  the group count, then per group k: 14 + 3k visited (int32 1/0), 15 + 3k water level (the
//       float's bits), 16 + 3k water type (int32)
// Block 3 holds one Archive_WriteBGObjectInfo block per record. Block 8 is written by RegenPoint_WriteAll. An array
// block without elements leaves the restored level's array empty, so saves written before the
// teleporters, external forces and restart points had their saved forms load as before.
#include "core/archive.h"
#include "framework/hooks.h"
#include "game/bgObject/bgObject.h"
#include "game/level/corvathLevel.h"
#include "platform/platformApp.h"

#include <cstring>

namespace {

// The most entries a restored actor list may ask for: far more than any level has actors, few
// enough that a damaged count cannot exhaust memory.
constexpr int32 kMaxActorListLength = 1 << 16;

// One nested archive with one block per element, each written by write.
template <typename T, typename Write>
void WriteArray(zadArchive& archive, const zadFixedArray<T>& array, Write write)
{
    zadArchive nested;
    nested.Create();
    for (uint64 i = 0; i < array.Length(); ++i) {
        write(nested, array[i]);
    }
    archive << nested;
}

// An array block: when it holds at least one block, array is re-created with that many elements
// and each is read by read(nested, element, element count); an empty block leaves the array as it
// was. False for a damaged block.
template <typename T, typename Read>
bool ReadArray(zadArchive& archive, zadFixedArray<T>& array, Read read)
{
    zadArchive nested;
    archive.ReadAttached(nested);
    if (archive.HasFailed() || nested.HasFailed()) {
        return false;
    }
    const int32 count = nested.GetBlockCount();
    if (count == 0) {
        return true;
    }
    array.Init(uint64(count));
    for (int32 i = 0; i < count; ++i) {
        if (!read(nested, array[uint64(i)], uint32(count)) || nested.HasFailed()) {
            return false;
        }
    }
    return true;
}

template <typename T>
void InitNulls(zadFixedArray<T*>& list, int32 length)
{
    list.Init(uint64(length));
    for (uint64 i = 0; i < list.Length(); ++i) {
        list[i] = nullptr;
    }
}

} // namespace

void zadCorvathLevel::WriteState(zadArchive& archive) const
{
    zadArchive state;
    state.Create();
    state << m_mapName;
    TriggerSystem_Write(state, m_triggerSystem);
    Archive_WriteNodeManager(state, m_nodeManager);
    WriteArray(state, m_bgObjectRecords, Archive_WriteBGObjectInfo);
    WriteArray(state, m_triggerAreas, TriggerArea_Write);
    WriteArray(state, m_teleporters, Archive_WriteTeleporter);
    WriteArray(state, m_externalForces, Archive_WriteExternalForce);
    WriteArray(state, m_restartPoints, Archive_WriteRestartPoint);
    RegenPoint_WriteAll(state, *this);
    state << int32(m_cRTLights.Length()) << int32(m_pSpotFXActors.Length()) << int32(m_pWaterObjectActors.Length())
          << int32(m_pBGObjectActors.Length());
    state << int32(m_groups.Length());
    for (uint64 g = 0; g < m_groups.Length(); ++g) {
        const zadCorvathGroup& group = m_groups[g];
        uint32 waterBits = 0;
        std::memcpy(&waterBits, &group.m_fWaterLevel, sizeof(waterBits));
        state << int32(group.m_bVisited != 0 ? 1 : 0) << waterBits << group.m_waterType;
    }
    archive << state;
}

bool zadCorvathLevel::ReadState(zadArchive& archive, int32 saveVersion)
{
    zadArchive state;
    archive.ReadAttached(state);
    zadStr name;
    state >> name;
    const zadStr folder = "levels/" + name + "/";
    if (archive.HasFailed() || state.HasFailed() || name.IsEmpty() ||
        std::strcmp(Level_MapNameOfPath(folder.c_str()).c_str(), name.c_str()) != 0) {
        zadPlatform::cApp->Warning("zadCorvathLevel::LoadState: the saved level state is damaged (no map name a "
                                   "level change accepts); it is not restored\n");
        return false;
    }

    // The files that never change in play, read again; missing ones leave their parts empty.
    m_mapName = name;
    m_mapPath = folder + name;
    auto file = [this](const char* extension) { return m_mapPath + "." + extension; };
    LoadLevel(file("mxv").c_str(), m_mapName.c_str());
    LoadBSP(file("bsp").c_str());
    LoadMissionText(file("mis").c_str());
    LoadLevelText(file("txt").c_str());
    LoadMsgInfo(file("msg").c_str());
    LoadCameras(file("cam").c_str());

    // What play changes, from the save.
    const char* damaged = ReadSavedRecords(state, saveVersion);
    if (damaged != nullptr) {
        zadPlatform::cApp->Warning("zadCorvathLevel::LoadState: the saved level state is damaged (%s); it is not "
                                   "restored\n",
                                   damaged);
        m_triggerSystem.Clear();
        m_nodeManager.Clear();
        m_triggerAreas.Init(0);
        ClearTeleporters();
        ClearExternalForces();
        ClearRestartPoints();
        m_regenPoints.Clear();
        m_bgObjectRecords.Init(0);
        m_pBGObjectActors.Init(0);
        return false;
    }
    LinkTriggerAreas();
    LoadWAT(file("wat").c_str(), true);
    return true;
}

const char* zadCorvathLevel::ReadSavedRecords(zadArchive& state, int32 saveVersion)
{
    if (!TriggerSystem_Read(state, m_triggerSystem, saveVersion)) {
        return "trigger system";
    }
    if (!Archive_ReadNodeManager(state, m_nodeManager, *this)) {
        return "path nodes";
    }
    if (!ReadArray(state, m_bgObjectRecords, [](zadArchive& nested, zadCorvathBGObjectInfo& record, uint32) {
            return Archive_ReadBGObjectInfo(nested, record);
        })) {
        return "background-object records";
    }
    if (!ReadArray(state, m_triggerAreas, [](zadArchive& nested, zadCorvathTriggerArea& area, uint32) {
            return TriggerArea_Read(nested, area);
        })) {
        return "trigger areas";
    }
    for (uint64 a = 0; a < m_triggerAreas.Length(); ++a) {
        if (m_triggerAreas[a].m_dwGroup >= m_groups.Length()) {
            return "a trigger area's group";
        }
    }
    // Teleporters, forces and restart points: each reader refuses a group the level does not have
    // (and a teleporter a destination the save does not have); they join their groups' lists.
    const uint32 groupCount = uint32(m_groups.Length());
    if (!ReadArray(state, m_teleporters, [groupCount](zadArchive& nested, zadCorvathTeleporter& t, uint32 count) {
            return Archive_ReadTeleporter(nested, t, groupCount, count);
        })) {
        return "teleporters";
    }
    LinkTeleporters();
    if (!ReadArray(state, m_externalForces, [groupCount](zadArchive& nested, zadCorvathExternalForce& f, uint32) {
            return Archive_ReadExternalForce(nested, f, groupCount);
        })) {
        return "external forces";
    }
    LinkExternalForces();
    // The restart point's reader asks the current level, which a restore is; this level's own
    // group count is what the lists need.
    if (!ReadArray(state, m_restartPoints, [groupCount](zadArchive& nested, zadCorvathRestartPoint& point, uint32) {
            return Archive_ReadRestartPoint(nested, point) && uint32(point.m_group) < groupCount;
        })) {
        return "restart points";
    }
    LinkRestartPoints();
    if (!RegenPoint_ReadAll(state, *this)) {
        return "regeneration points";
    }
    int32 lengths[4] = {};
    for (int32& length : lengths) {
        state >> length;
        if (length < 0 || length > kMaxActorListLength) {
            return "actor list length";
        }
    }
    // The per-group values, taken only once every one of them was read.
    struct GroupValues {
        int32 visited = 0;
        uint32 waterBits = 0;
        int32 waterType = 0;
    };
    zadFixedArray<GroupValues> values;
    const bool withGroups = saveVersion > zadSaveManager::MakeVersion(1, 4, 0);
    if (withGroups) {
        int32 groups = 0;
        state >> groups;
        if (!state.HasFailed() && groups != int32(m_groups.Length())) {
            return "group count";
        }
        values.Init(m_groups.Length());
        for (uint64 g = 0; g < values.Length() && !state.HasFailed(); ++g) {
            state >> values[g].visited >> values[g].waterBits >> values[g].waterType;
        }
    }
    if (state.HasFailed()) {
        return "a block is missing or short";
    }
    for (uint64 g = 0; g < values.Length(); ++g) {
        zadCorvathGroup& group = m_groups[g];
        group.m_bVisited = values[g].visited == 1 ? 1 : 0;
        std::memcpy(&group.m_fWaterLevel, &values[g].waterBits, sizeof(float));
        group.m_waterType = values[g].waterType;
    }
    // The node references of the restored objects and of the nodes' own links.
    if (m_nodeManager.m_bLoaded && !m_nodeManager.ResolvePendingNodeRefs()) {
        return "a path-node reference";
    }
    // The restored actors fill their entries in their InitTransientData.
    InitNulls(m_cRTLights, lengths[0]);
    InitNulls(m_pSpotFXActors, lengths[1]);
    InitNulls(m_pWaterObjectActors, lengths[2]);
    InitNulls(m_pBGObjectActors, lengths[3]);
    return nullptr;
}
