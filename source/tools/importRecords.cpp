// The level import's record tables.
#include "tools/importRecords.h"

#include "platform/platformApp.h"

#include <cstdlib>

// Counts frame commands, looks records up by name and empties the import's shared tables. Lookups
// go through indexes that only point at records owned by the lists, so lists and indexes are
// emptied together.
uint16 zadImportAnimCmds::CountCommands(zadArray<int32>* out) const
{
    uint16 count = 0;
    for (uint32 i = 0; i < cmds.Length(); ++i) {
        if (cmds[i].code != kFrameCode) {
            continue;
        }
        ++count;
        if (out != nullptr) {
            // Appended without clearing out first; text that does not start with a number gives 0
            // and still counts.
            out->Push(int32(std::atoi(cmds[i].text.c_str())));
        }
    }
    return count;
}

int32 zadImportIndex::IndexOf(const zadStr& name) const
{
    if (name.IsEmpty()) {
        return -1;
    }
    const auto* node = m_names.Find(name);
    if (node == nullptr) {
        zadPlatform::cApp->Warning("No object named '%s' was found\n", name.c_str());
        return -1;
    }
    return node->value;
}

void zadImportTables::Clear()
{
    // Deleting the records also deletes their trigger mods and events, so the pointers left in the
    // indexes, triggerModList and eventList must not be followed before they are cleared below.
    playerStartList.DeleteAll();
    restartPointList.DeleteAll();
    pickupList.DeleteAll();
    lightList.DeleteAll();
    bgObjectList.DeleteAll();
    triggerVarList.DeleteAll();
    triggerList.DeleteAll();
    conditionList.DeleteAll();
    zoneAreaList.DeleteAll();
    pathNodeList.DeleteAll();
    enemyList.DeleteAll();
    waterList.DeleteAll();
    spotFxList.DeleteAll();
    extForceList.DeleteAll();
    cameraList.DeleteAll();
    animDefList.DeleteAll();
    animCmdsList.DeleteAll();
    animInstList.DeleteAll();
    for (zadImportIndex* index : {&pickupIndex, &lightIndex, &bgObjectIndex, &triggerVarIndex, &triggerIndex,
                                  &conditionIndex, &zoneAreaIndex, &pathNodeIndex, &enemyIndex, &spotFxIndex,
                                  &extForceIndex, &cameraIndex, &animDefIndex, &animCmdsIndex, &animInstIndex}) {
        index->Clear();
    }
    triggerModList.Clear();
    eventList.Clear();
}

zadImportTables& ImportTables()
{
    // Built on the first call and kept until the program ends.
    static zadImportTables sTables;
    return sTables;
}
