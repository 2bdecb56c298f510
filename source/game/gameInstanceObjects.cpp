// The game instance's object loop and the object list's part of a save game. These bodies keep
// the list empty until the game objects exist; the object loop replaces this unit.
#include "core/archive.h"
#include "game/game.h"
#include "platform/platformApp.h"

namespace {
int32 sNextObjectId = 1;
bool sObjectsFrozen = false;
} // namespace

void zadGameInstance::TickObjects()
{
    m_processedObjects = 0;
}

void zadGameInstance::RemoveGameObject(zadGameObject* object) {}

void zadGameInstance::RemoveAllGameObjects() {}

bool zadGameInstance::AreObjectsFrozen()
{
    return sObjectsFrozen;
}

int32 GameInstance_GetNextObjectId()
{
    return sNextObjectId;
}

void GameInstance_SetNextObjectId(int32 id)
{
    sNextObjectId = id;
}

void SaveGameObjects(zadArchive& objects) {}

bool LoadGameObjects(zadArchive& objects)
{
    if (objects.GetBlockCount() != 0) {
        zadPlatform::cApp->Warning("LoadGameObjects: the save holds %i game objects, which this build cannot restore\n",
                                   objects.GetBlockCount());
        return false;
    }
    return true;
}
