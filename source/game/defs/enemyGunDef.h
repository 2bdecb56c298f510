// Enemy guns: one gun of an enemy (turret turning and limits, bursts, range, weapon and power
// level), read from "defs/enemyGuns.txt". Enemy definitions list their guns by name.
//
//   name { maxSpeed.turn 1 reloadTime 71 primaryWeaponDef Pulse ... }
//
// reloadTime and burstMasterTime are stored in tics (÷ 1.1833333), the two angle offsets in
// radians. The two weapon pointers are resolved from the weapon names on the first FindResolved
// after a reading.
#pragma once

#include "game/defs/definitions.h"

struct zadPrimaryWeaponInfo;
struct zadSecondaryWeaponInfo;

struct zadEnemyGunInfo {
    zadStr name;
    float maxSpeedTurn = 0.0f;
    float accelerationTurn = 0.0f;
    float deaccelerationTurn = 0.0f;
    float reloadTime = 0.0f;
    float burstMasterTime = 0.0f;
    int32 burstMasterCount = 0;
    float burstAngle = 0.0f;
    float xRotMin = 0.0f;
    float xRotMax = 0.0f;
    float yRotMin = 0.0f;
    float yRotMax = 0.0f;
    float range = 0.0f;
    float baseAngleOffset = 0.0f;
    float turretAngleOffset = 0.0f;
    int32 powerLevel = 0;
    zadStr primaryWeaponDef;
    zadStr secondaryWeaponDef;
    bool bPreciseRotation = false;
    bool bAutoAim = false;
    zadPrimaryWeaponInfo* primaryWeapon = nullptr;
    zadSecondaryWeaponInfo* secondaryWeapon = nullptr;
    bool weaponsResolved = false;
};

class zadEnemyGunDefinition {
public:
    static constexpr const char* kFileName = "defs/enemyGuns.txt";

    static zadEnemyGunDefinition& Instance();

    static zadEnemyGunInfo* Find(const char* name) { return Instance().Lookup(name); }
    // Find, with the weapon pointers resolved by name (once per reading).
    static zadEnemyGunInfo* FindResolved(const char* name);

    zadEnemyGunInfo* Lookup(const char* name) const { return Defs_FindByName(m_guns, name); }
    void Read();
    void ReadDefinitions(const zadDefFile& file);

private:
    zadDefNameTable<zadEnemyGunInfo> m_guns;
};
