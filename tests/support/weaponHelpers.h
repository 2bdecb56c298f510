// Helpers of the weapon tests and benchmarks: the weapon definitions they share, read from
// definition text into the game's tables.
//
// Primaries: Pulse (slot 0, the default, delay 12, pulse1-3), Laser (slot 1, heats by 10 a shot,
// cools by 5, multiplayer factor 0.5, laser1-3, variant Pulse), Spread (slot 2, shares the laser's
// pool, costs 3, alternates left and right), Charger (slot 3, charges by 5, small / mid and midSide
// / big, sound 40) and OrbitPulsar (no slot, the orbitals' gun, 60 shots). Secondaries: Missile
// (slot 0, the default, 5 of 10, alternates) and Mine (slot 1).
#pragma once

#include "game/defs/definitions.h"
#include "game/defs/primaryWeaponDef.h"
#include "game/defs/secondaryWeaponDef.h"
#include "support/definitionTables.h"

namespace zadTest {

// Reads the weapons above once for the tables' life (again after they were emptied).
inline void ReadWeaponDefinitions()
{
    static uint32 filledIn = 0;
    if (!DefinitionsToFill(filledIn)) {
        return;
    }
    {
        zadDefFile ammo;
        Defs_ParseText("defs/primaryAmmoInfo.txt",
                       "Ammo_Pulse { max 100 }\nAmmo_Laser { max 50 }\nAmmo_Charge { max 20 }\n"
                       "Ammo_Orbit { max 60 }\n",
                       ammo);
        zadPrimaryWeaponDefinition::Instance().ParseAmmoFile(ammo);
        zadDefFile weapons;
        Defs_ParseText(
            "defs/primaryWeaponInfo.txt",
            "Pulse { fireDelay_level1 12 fireDelay_level2 12 fireDelay_level3 12 ammoCount_level1 1 ammoCount_level2 1 "
            "ammoCount_level3 1 particle_1_level1 pulse1 particle_1_level2 pulse2 particle_1_level3 pulse3 "
            "ammoDefinition Ammo_Pulse selectSlot 0 bDefault 1 weaponID 1 superRorozuzColor \"255 200 10\" "
            "bikeCompPrefix PU }\n"
            "Laser { fireDelay_level1 2 fireDelay_level2 2 fireDelay_level3 2 ammoCount_level1 1 ammoCount_level2 1 "
            "ammoCount_level3 1 particle_1_level1 laser1 particle_1_level2 laser2 particle_1_level3 laser3 "
            "overheatAmount 10 cooldownSpeed 5 MPAmmoConsumptionFactor 0.5 ammoDefinition Ammo_Laser selectSlot 1 "
            "weaponID 2 cheatWeapon1 Pulse }\n"
            "Spread { fireDelay_level1 5 ammoCount_level1 3 fireType_level1 1 particle_1_level1 left "
            "particle_2_level1 right ammoDefinition Ammo_Laser selectSlot 2 weaponID 3 }\n"
            "Charger { fireDelay_level1 1 fireType_level1 3 chargeRate_level1 5 particle_1_level1 small "
            "particle_1_level2 mid particle_2_level2 midSide particle_1_level3 big charge_sfx 40 "
            "ammoDefinition Ammo_Charge selectSlot 3 weaponID 4 }\n"
            "OrbitPulsar { fireDelay_level1 6 fireDelay_level2 6 fireDelay_level3 6 ammoCount_level1 1 "
            "ammoCount_level2 1 ammoCount_level3 1 particle_1_level1 orb particle_1_level2 orb "
            "particle_1_level3 orb ammoDefinition Ammo_Orbit weaponID 9 }\n",
            weapons);
        zadPrimaryWeaponDefinition::Instance().ParseWeaponFile(weapons);
        zadDefFile secondaries;
        Defs_ParseText("defs/secondaryWeaponInfo.txt",
                       "Missile { fireType 1 fireDelay 30 particle_1 missileL particle_2 missileR maxAmmo 10 "
                       "initialAmmo 5 ammoConsumption 1 selectSlot 0 bDefault 1 weaponID 1 }\n"
                       "Mine { fireDelay 20 particle_1 mine maxAmmo 10 ammoConsumption 1 selectSlot 1 weaponID 2 }\n",
                       secondaries);
        zadSecondaryWeaponDefinition::Instance().ReadDefinitions(secondaries);
    }
}

} // namespace zadTest
