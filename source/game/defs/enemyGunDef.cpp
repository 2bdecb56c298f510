/*
 * Reads named gun definitions into a table and links each gun to its weapons on demand. Reading
 * stores the weapon names and clears the links; FindResolved later looks the names up and keeps
 * the pointers in the entry. The weapon definitions may therefore be read after the guns, but must
 * be there before a gun is first resolved. Plain Find does no linking, so its caller may see null
 * weapon pointers.
 */
#include "game/defs/enemyGunDef.h"

#include "game/defs/primaryWeaponDef.h"
#include "game/defs/secondaryWeaponDef.h"

zadEnemyGunDefinition& zadEnemyGunDefinition::Instance()
{
    static zadEnemyGunDefinition instance;
    return instance;
}

zadEnemyGunInfo* zadEnemyGunDefinition::FindResolved(const char* name)
{
    zadEnemyGunInfo* gun = Find(name);
    if (gun && !gun->weaponsResolved) {
        gun->primaryWeapon = zadPrimaryWeaponDefinition::Find(gun->primaryWeaponDef.c_str());
        gun->secondaryWeapon = zadSecondaryWeaponDefinition::Find(gun->secondaryWeaponDef.c_str());
        // Set whatever the two lookups returned, so a name that was not found is not searched for
        // again until the gun is read again.
        gun->weaponsResolved = true;
    }
    return gun;
}

void zadEnemyGunDefinition::Read()
{
    zadDefFile file;
    // If the file can't be read, the guns already in the table stay as they are.
    if (Defs_ReadWholeFile(kFileName, file)) {
        ReadDefinitions(file);
    }
}

void zadEnemyGunDefinition::ReadDefinitions(const zadDefFile& file)
{
    Defs_ForEachDefinition(file, [this](const zadStr& name, const zadDict& dict) {
        zadEnemyGunInfo& gun = Defs_FindOrAdd(m_guns, name);
        gun.name = name;
        // The entry may be an existing one whose new definition names other weapons, so old links
        // must not survive.
        gun.primaryWeapon = nullptr;
        gun.secondaryWeapon = nullptr;
        gun.weaponsResolved = false;
        dict.GetFloat("maxSpeed.turn", gun.maxSpeedTurn, 1.0f);
        dict.GetFloat("acceleration.turn", gun.accelerationTurn, 1.0f);
        dict.GetFloat("deacceleration.turn", gun.deaccelerationTurn, 1.0f);
        dict.GetFloat("reloadTime", gun.reloadTime);
        dict.GetFloat("burstMasterTime", gun.burstMasterTime);
        dict.GetInt("burstMasterCount", gun.burstMasterCount);
        dict.GetFloat("burstAngle", gun.burstAngle);
        dict.GetFloat("xRotMin", gun.xRotMin);
        dict.GetFloat("xRotMax", gun.xRotMax);
        dict.GetFloat("yRotMin", gun.yRotMin);
        dict.GetFloat("yRotMax", gun.yRotMax);
        dict.GetFloat("range", gun.range);
        dict.GetFloat("baseAngleOffset", gun.baseAngleOffset);
        dict.GetFloat("turretAngleOffset", gun.turretAngleOffset);
        dict.GetInt("powerLevel", gun.powerLevel);
        dict.GetString("primaryWeaponDef", gun.primaryWeaponDef);
        dict.GetString("secondaryWeaponDef", gun.secondaryWeaponDef);
        dict.GetBool("bPreciseRotation", gun.bPreciseRotation);
        dict.GetBool("bAutoAim", gun.bAutoAim);

        // Must follow the GetFloat calls, which store degrees. The rotation limits and burstAngle
        // are not converted.
        gun.baseAngleOffset *= kDefDegreesToRadians;
        gun.turretAngleOffset *= kDefDegreesToRadians;
        gun.reloadTime /= kDefTimeUnitsPerTic;
        gun.burstMasterTime /= kDefTimeUnitsPerTic;
    });
}
