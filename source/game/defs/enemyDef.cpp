/*
 * Builds one entry per enemy number by passing each block of that number through a single key
 * reader, then converts the time fields to tics. The blocks of a number share the entry, so a
 * later block overwrites or adds to what an earlier one left. Guns, weapons and fire positions
 * stay plain names here; nothing is looked up while reading. Because lists grow with each block,
 * Clear has to come before a second reading, or their items appear twice.
 */
#include "game/defs/enemyDef.h"

namespace {

// Ties a key to the bit it controls. A new flag needs an enumerator in the header and a row in the
// table below; the reading loop stays as it is.
struct FlagKey {
    const char* key;
    uint32 bit;
};

// Each row touches its own bit alone, so the order of rows has no effect. Bit 4 has no enumerator
// and no row.
const FlagKey kFlagKeys[] = {
    {"ai.bLeaveNetwork", AI_LEAVENETWORK},
    {"ai.bNoFriendlyFire", AI_NOFRIENDLYFIRE},
    {"ai.bAvoidPrimary", AI_AVOIDPRIMARY},
    {"ai.bAvoidSecondary", AI_AVOIDSECONDARY},
    {"ai.bAnticipateMove", AI_ANTICIPATEMOVE},
    {"ai.bAttackOnSite", AI_ATTACKONSITE},
    {"ai.bAttackProvoke", AI_ATTACKPROVOKE},
    {"ai.bAttackFind", AI_ATTACKFIND},
    {"ai.bNetworkRange", AI_NETWORKRANGE},
    {"ai.bWeaponKnowledge", AI_WEAPONKNOWLEDGE},
    {"ai.bCannotPitch", AI_CANNOTPITCH},
    {"ai.bCannotYaw", AI_CANNOTYAW},
    {"ai.bAttackMines", AI_ATTACKMINES},
    {"ai.bAvoidMines", AI_AVOIDMINES},
    {"ai.bDropMines", AI_DROPMINES},
    {"ai.bRawMines", AI_RAWMINES},
    {"ai.bRetreat", AI_RETREAT},
    {"ai.bDontStopAndTurn", AI_DONTSTOPANDTURN},
    {"ai.bPreciseControl", AI_PRECISECONTROL},
    {"ai.bCloak", AI_CLOAK},
    {"ai.bNoBob", AI_NOBOB},
    {"ai.bNoTurn", AI_NOTURN},
    {"ai.bRandomizeSecondaryFirePosition", AI_RANDOMIZESECONDARYFIREPOSITION},
    {"ai.bFireWhenNotAnimating", AI_FIREWHENNOTANIMATING},
    {"ai.bAlwaysAnimating", AI_ALWAYSANIMATING},
    {"ai.bNoTrackBSP", AI_NOTRACKBSP},
    {"ai.bNoTrackBGObjects", AI_NOTRACKBGOBJECTS},
    {"ai.bCrawlFollowTarget", AI_CRAWLFOLLOWTARGET},
};

// Works on an entry that may already hold values from an earlier block. A string key that is
// missing keeps the earlier value, while a missing number or flag goes back to its default: if the
// first block gives a shield and the second does not, the first block's shield is lost.
void EnemyReadBlock(zadEnemyInfo& e, const zadDict& dict)
{
    dict.GetString("model", e.model);
    dict.GetBool("bStealth", e.bStealth);
    dict.GetBool("bComponentCollision", e.bComponentCollision);
    dict.GetString("brainClass", e.brainClass);
    dict.GetString("initialMode", e.initialMode);
    dict.GetString("animSeqDefinition", e.animSeqDefinition);
    // Items are added to the list, not put in its place: two guns in the first block and one in
    // the second leave three.
    dict.GetStringArray(zadStr("gun"), e.gun);
    dict.GetStringArray(zadStr("gunPositionDef"), e.gunPositionDef);
    dict.GetString("firePositionDef", e.firePositionDef);
    dict.GetString("altFirePositionDefLeft", e.altFirePositionDefLeft);
    dict.GetString("altFirePositionDefRight", e.altFirePositionDefRight);
    dict.GetString("deathExplosionParticle", e.deathExplosionParticle);
    dict.GetVectorArray("gunAimPositions", e.gunAimPositions);
    // The six movement values fall back to 1, not to the 0 the struct starts with.
    dict.GetFloat("maxSpeed.move", e.maxSpeedMove, 1.0f);
    dict.GetFloat("acceleration.move", e.accelerationMove, 1.0f);
    dict.GetFloat("deacceleration.move", e.deaccelerationMove, 1.0f);
    dict.GetFloat("maxSpeed.turn", e.maxSpeedTurn, 1.0f);
    dict.GetFloat("acceleration.turn", e.accelerationTurn, 1.0f);
    dict.GetFloat("deacceleration.turn", e.deaccelerationTurn, 1.0f);
    dict.GetFloat("viewCone", e.viewCone);
    dict.GetFloat("minRange", e.minRange);
    dict.GetFloat("maxRange", e.maxRange);
    dict.GetInt("shield", e.shield);
    dict.GetFloat("moveRestrictClearTime", e.moveRestrictClearTime);
    dict.GetFloat("radius", e.radius);
    dict.GetFloat("primaryFireRate", e.primaryFireRate);
    dict.GetFloat("secondaryFireRate", e.secondaryFireRate);
    dict.GetInt("powerLevel", e.powerLevel);
    dict.GetIntArray("turretBaseComponent", e.turretBaseComponent);
    dict.GetIntArray("turretGunComponent", e.turretGunComponent);
    dict.GetString("primaryWeaponDef", e.primaryWeaponDef);
    dict.GetString("secondaryWeaponDef", e.secondaryWeaponDef);
    dict.GetString("altSecondaryWeaponDef", e.altSecondaryWeaponDef);
    dict.GetString("voicePrefix", e.voicePrefix);
    dict.GetBool("bVictoryVoice", e.bVictoryVoice);
    dict.GetInt("statID", e.statID, -1);
    dict.GetInt("galleryID", e.galleryID, -1);
    dict.GetFloat("galleryScale", e.galleryScale, 1.0f);
    dict.GetString("displayName", e.displayName);
    dict.GetBool("bNoFreeze", e.bNoFreeze);
    // Dropping the bits of earlier blocks makes the last block alone decide the flags, even if it
    // names none of them.
    e.aiFlags = 0;
    for (const FlagKey& flag : kFlagKeys) {
        bool on = false;
        // After the reset above, a missing key and an explicit 0 both leave the bit clear. With
        // "ai.bCloak 1" as the one flag given, aiFlags ends as 1 << 20, or 0x100000.
        if (dict.GetBool(flag.key, on)) {
            e.aiFlags = on ? (e.aiFlags | flag.bit) : (e.aiFlags & ~flag.bit);
        }
    }
    dict.GetFloat("ai.anticipateMove", e.anticipateMove);
    dict.GetFloat("ai.networkRange", e.networkRange);
    dict.GetFloat("ai.avoidPrimary", e.avoidPrimary);
    dict.GetFloat("ai.avoidSecondary", e.avoidSecondary);
    dict.GetFloat("ai.avoidMines", e.avoidMines);
    dict.GetFloat("ai.idleTime", e.idleTime);
    dict.GetFloat("ai.scanTime", e.scanTime);
    dict.GetFloat("ai.thinkTime", e.thinkTime);
    dict.GetFloat("ai.thinkRange", e.thinkRange);
    dict.GetFloat("ai.hearRange", e.hearRange);
    dict.GetFloat("ai.blindSearchTime", e.blindSearchTime);
    dict.GetFloat("ai.retreatTime", e.retreatTime);
}

} // namespace

const char* zadEnemyInfo::GetGunPositionDef(uint32 gunIndex) const
{
    const uint32 count = gunPositionDef.Length();
    // This test must come first: with no items, count - 1 below would wrap round to the largest
    // uint32.
    if (count == 0) {
        return nullptr;
    }
    // With three names, guns 0 to 2 get their own and gun 5 gets item 2. The pointer refers to the
    // entry's own string, so it must not be kept across a Clear or a new reading.
    return gunPositionDef[gunIndex < count ? gunIndex : count - 1].c_str();
}

zadEnemyInfoDefinition& zadEnemyInfoDefinition::Instance()
{
    static zadEnemyInfoDefinition instance;
    return instance;
}

void zadEnemyInfoDefinition::Read()
{
    // A local table is enough because an entry holds no pointer to the blocks it was read from.
    zadDefBlockTable blocks;
    Defs_LoadBlocks(blocks, kBlockName);
    ApplyBlocks(blocks);
}

void zadEnemyInfoDefinition::ApplyBlocks(const zadDefBlockTable& table)
{
    Defs_ForEachNumber(table, [this](int32 number, const zadArray<zadDefBlock>& blocks) {
        zadEnemyInfo& e = Defs_FindOrAdd(m_enemies, number);
        for (uint32 i = 0; i < blocks.Length(); ++i) {
            EnemyReadBlock(e, *blocks[i].m_dictionary);
        }
        // The conversion waits for the number's last block, when the file values are final: a
        // thinkTime of 71 becomes 71 / 1.1833333 = 60 tics. moveRestrictClearTime is not converted
        // and stays in the file's unit.
        e.primaryFireRate /= kDefTimeUnitsPerTic;
        e.secondaryFireRate /= kDefTimeUnitsPerTic;
        e.idleTime /= kDefTimeUnitsPerTic;
        e.scanTime /= kDefTimeUnitsPerTic;
        e.thinkTime /= kDefTimeUnitsPerTic;
        e.blindSearchTime /= kDefTimeUnitsPerTic;
        e.retreatTime /= kDefTimeUnitsPerTic;
    });
}
