// The trigger-event handlers of the level's world objects (see corvathWorldEvents.h).
#include "game/level/corvathWorldEvents.h"

#include "game/corvathGame.h"
#include "game/level/corvathLevel.h"

namespace {
// Divides an animation rate given in frames per second to get the frames per tic that the enemy
// call takes.
constexpr float kWorldEventTicsPerSecond = 50.704227f;

constinit zadEnemyTriggers sEnemyTriggers;

// The uint16 parameter n (bytes 2n and 2n + 1, little-endian) of the 64-byte block.
uint16 WorldEventParam(const uint8* params, int32 n)
{
    // Reading byte by byte keeps the result independent of the machine's byte order and of the
    // block's alignment: bytes 0x2C, 0x01 give 300. n must be 0 to 31 to stay inside the block;
    // nothing here checks it.
    return uint16(params[2 * n] | (params[2 * n + 1] << 8));
}

zadCorvathLevel* WorldEventLevel()
{
    // Asked for anew at each event, so no handler holds a pointer across a level change. The
    // result can be null, and callers test it before use.
    return zadCorvathGame::GetLevel().Get();
}
} // namespace

namespace zadGame {
// The enemy handlers call through this pointer without a null test, so whatever replaces the
// default must be a live object, and null must never be stored here.
constinit zadEnemyTriggers* cEnemyTriggers = &sEnemyTriggers;
} // namespace zadGame

void WorldEvent_Enemy(const uint8* params)
{
    zadGame::cEnemyTriggers->ActivateEnemyByTriggerNumber(WorldEventParam(params, 0));
}

void WorldEvent_SetEnemyAnimSeq(const uint8* params)
{
    // Parameter 0 is the trigger number, 1 the sequence and 2 the rate: a rate of 25 becomes 25 /
    // 50.704227, about 0.493 frames per tic, and a rate of 0 gives speed 0.
    zadGame::cEnemyTriggers->SetEnemyAnimSequenceByTriggerNumber(WorldEventParam(params, 0), WorldEventParam(params, 1),
                                                                 float(WorldEventParam(params, 2)) /
                                                                     kWorldEventTicsPerSecond);
}

void WorldEvent_StartTexAnim(const uint8* params)
{
    if (zadCorvathLevel* level = WorldEventLevel()) {
        level->EnablePolyAnim(WorldEventParam(params, 0));
    }
}

void WorldEvent_StopTexAnim(const uint8* params)
{
    if (zadCorvathLevel* level = WorldEventLevel()) {
        level->DisablePolyAnim(WorldEventParam(params, 0));
    }
}

void WorldEvent_StartExtForce(const uint8* params)
{
    if (zadCorvathLevel* level = WorldEventLevel()) {
        // The level stores the opposite sense, a disabled flag, so starting a force passes false
        // and stopping it passes true.
        level->SetExternalForceDisabled(WorldEventParam(params, 0), false);
    }
}

void WorldEvent_StopExtForce(const uint8* params)
{
    if (zadCorvathLevel* level = WorldEventLevel()) {
        level->SetExternalForceDisabled(WorldEventParam(params, 0), true);
    }
}

void WorldEvent_EnableTeleport(const uint8* params)
{
    if (zadCorvathLevel* level = WorldEventLevel()) {
        level->EnableTeleporter(WorldEventParam(params, 0));
    }
}

void WorldEvent_DisableTeleport(const uint8* params)
{
    if (zadCorvathLevel* level = WorldEventLevel()) {
        level->DisableTeleporter(WorldEventParam(params, 0));
    }
}

void WorldEvent_WaterFill(const uint8* params)
{
    if (zadCorvathLevel* level = WorldEventLevel()) {
        level->FillWater(WorldEventParam(params, 0));
    }
}

void WorldEvent_WaterDrain(const uint8* params)
{
    if (zadCorvathLevel* level = WorldEventLevel()) {
        level->DrainWater(WorldEventParam(params, 0));
    }
}

void WorldEvent_ShowMessage(const uint8* params)
{
    zadCorvathLevel* level = WorldEventLevel();
    const uint16 index = WorldEventParam(params, 0);
    // The null test must come first, as the length is read through level. With 5 messages, indices
    // 0 to 4 pass and 5 is dropped.
    if (level != nullptr && index < level->m_msgInfos.Length()) {
        level->ShowLevelMessage(index);
    }
}

void WorldEvent_TriggerAreaEnable(const uint8* params)
{
    if (zadCorvathLevel* level = WorldEventLevel()) {
        level->EnableTriggerArea(WorldEventParam(params, 0));
    }
}

void WorldEvent_TriggerAreaDisable(const uint8* params)
{
    if (zadCorvathLevel* level = WorldEventLevel()) {
        level->DisableTriggerArea(WorldEventParam(params, 0));
    }
}

void WorldEvent_CameraEnable(const uint8* params)
{
    if (zadCorvathLevel* level = WorldEventLevel()) {
        level->EnableCamera(WorldEventParam(params, 0));
    }
}

void WorldEvent_CameraDisable(const uint8* params)
{
    if (zadCorvathLevel* level = WorldEventLevel()) {
        level->DisableCamera(WorldEventParam(params, 0));
    }
}

void WorldEvent_NodeEnable(const uint8* params)
{
    if (zadCorvathLevel* level = WorldEventLevel()) {
        // As with the external forces, the flag means disabled, so false turns the node on.
        level->m_nodeManager.SetNodeDisabled(WorldEventParam(params, 0), false);
    }
}

void WorldEvent_NodeDisable(const uint8* params)
{
    if (zadCorvathLevel* level = WorldEventLevel()) {
        level->m_nodeManager.SetNodeDisabled(WorldEventParam(params, 0), true);
    }
}

void WorldEvent_SetLevelEnd(const uint8* params)
{
    zadCorvathLevel* level = WorldEventLevel();
    // A level may have no level end, in which case the event is dropped. No parameter is read, and
    // a repeated event just stores 1 again.
    if (level != nullptr && level->m_triggerSystem.m_pLevelEnd != nullptr) {
        level->m_triggerSystem.m_pLevelEnd->m_iValue = 1;
    }
}
