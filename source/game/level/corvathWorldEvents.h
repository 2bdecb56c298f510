// The trigger-event handlers of the level's world objects: enemies by trigger number (1, 27),
// polygon animations (8, 9), external forces (10, 11), teleporters (12, 13), water (14, 15), level
// messages (18), trigger areas (21, 22), cameras (23, 24), path nodes (25, 26) and the level end
// (28). corvathTriggerEvents.cpp puts them into the event table. Each reads its uint16 parameters
// from the 64-byte block and acts on the current level; an index the level does not have does
// nothing.
#pragma once

#include "framework/types.h"

void WorldEvent_Enemy(const uint8* params);
void WorldEvent_StartTexAnim(const uint8* params);
void WorldEvent_StopTexAnim(const uint8* params);
void WorldEvent_StartExtForce(const uint8* params);
void WorldEvent_StopExtForce(const uint8* params);
void WorldEvent_EnableTeleport(const uint8* params);
void WorldEvent_DisableTeleport(const uint8* params);
void WorldEvent_WaterFill(const uint8* params);
void WorldEvent_WaterDrain(const uint8* params);
void WorldEvent_ShowMessage(const uint8* params);
void WorldEvent_TriggerAreaEnable(const uint8* params);
void WorldEvent_TriggerAreaDisable(const uint8* params);
void WorldEvent_CameraEnable(const uint8* params);
void WorldEvent_CameraDisable(const uint8* params);
void WorldEvent_NodeEnable(const uint8* params);
void WorldEvent_NodeDisable(const uint8* params);
void WorldEvent_SetEnemyAnimSeq(const uint8* params);
void WorldEvent_SetLevelEnd(const uint8* params);

// What the enemy events ask of the enemies: the first enemy in the game-object list whose trigger
// number is number is activated, or switched to an animation sequence at speed frames per tic.
// The defaults do nothing until the enemies exist.
class zadEnemyTriggers {
public:
    constexpr zadEnemyTriggers() = default;
    virtual ~zadEnemyTriggers() = default;
    zadEnemyTriggers(const zadEnemyTriggers&) = delete;
    zadEnemyTriggers& operator=(const zadEnemyTriggers&) = delete;

    virtual void ActivateEnemyByTriggerNumber(int32 number) {}
    virtual void SetEnemyAnimSequenceByTriggerNumber(int32 number, int32 sequence, float speed) {}
};

namespace zadGame {
extern zadEnemyTriggers* cEnemyTriggers;
} // namespace zadGame
