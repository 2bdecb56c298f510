// Spawners of fixed particle effects: each starts the effect of one type id (the particle
// manager's type-id list) at an object, so that game code can start a well-known effect without
// looking it up by name. While the list is too short for the id they do nothing.
#pragma once

#include "framework/types.h"
#include "math/quaternion.h"
#include "math/vector.h"

class zadGameObject;

// Entries whose colour the caller gives.
void SFX_SpawnEffect19(zadGameObject* object, const zadVec3& position, const zadQuat& orientation,
                       const uint8 colour[4], int32 group);
void SFX_SpawnEffect21(zadGameObject* object, const zadVec3& position, const zadQuat& orientation,
                       const uint8 colour[4], int32 group);
void SFX_SpawnEffect32(zadGameObject* object, const zadVec3& position, const zadQuat& orientation,
                       const uint8 colour[4], int32 group);
void SFX_SpawnEffect48(zadGameObject* object, const zadVec3& position, const zadQuat& orientation,
                       const uint8 colour[4], int32 group);
void SFX_SpawnEffect49(zadGameObject* object, const zadVec3& position, const zadQuat& orientation,
                       const uint8 colour[4], int32 group);
void SFX_SpawnEffect50(zadGameObject* object, const zadVec3& position, const zadQuat& orientation,
                       const uint8 colour[4], int32 group);
// Spawned with flags 128.
void SFX_SpawnEffect53(zadGameObject* object, const zadVec3& position, const zadQuat& orientation,
                       const uint8 colour[4], int32 group);

// White entries.
// The flying enemies' crash-and-burn death (entry 20).
void SpawnCrashBurnParticles(zadGameObject* object, const zadVec3& position, const zadQuat& orientation, int32 group);
void SFX_SpawnEffect30(zadGameObject* object, const zadVec3& position, const zadQuat& orientation, int32 group);
// Used by the componented objects (entry 31).
void SFX_SpawnEffect31(zadGameObject* object, const zadVec3& position, const zadQuat& orientation, int32 group);
