// The game instance's object loop: the instance owns the list of live game objects and is its
// host for the level-end duties (the network object pool and the player records' ships).
#include "game/game.h"
#include "game/gameObjectHelper.h"
#include "network/network.h"

void zadGameInstance::TickObjects()
{
    m_gameObjects.TickObjects();
}

void zadGameInstance::RemoveGameObject(zadGameObject* object)
{
    m_gameObjects.RemoveGameObject(object);
}

void zadGameInstance::RemoveAllGameObjects()
{
    m_gameObjects.RemoveAllGameObjects();
}

bool zadGameInstance::AreObjectsFrozen()
{
    return zadGameObjectList::AreObjectsFrozen();
}

void zadGameInstance::ClearNetObjectPool()
{
    zad::cNetwork->NetObjClearPool();
}

void zadGameInstance::ReleasePlayerPuppets()
{
    for (zadPlayer& player : m_players) {
        player.m_pActor = nullptr;
        player.m_state = PLAYERSTATE_PRESENT;
        player.ResetWeapons();
    }
}
