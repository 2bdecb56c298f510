// Enemies: everything known about one enemy type (model, brain, guns, movement, senses, shield,
// weapons, voice, statistics and AI tuning), from the "Enemy" blocks of the files under "defs/".
// The block number is the enemy type of the level files.
//
//   Enemy 7 { model drone.cob brainClass zadCorvathFlyingBrain gun_1 turret ... ai.thinkTime 71 }
//
// With several blocks of one number numbers and flags come from the last block, strings from the
// last block that gives them, and list items of every block are appended. The AI times are
// stored in tics (÷ 1.1833333) once the number's last block has been read.
#pragma once

#include "game/defs/definitions.h"
#include "math/vector.h"

// Bits of zadEnemyInfo::aiFlags, set and cleared by the "ai.b..." keys.
enum zadEnemyAIFlag : uint32 {
    AI_LEAVENETWORK = 1u << 0,
    AI_NOFRIENDLYFIRE = 1u << 1,
    AI_AVOIDPRIMARY = 1u << 2,
    AI_AVOIDSECONDARY = 1u << 3,
    AI_ANTICIPATEMOVE = 1u << 5,
    AI_ATTACKONSITE = 1u << 6,
    AI_ATTACKPROVOKE = 1u << 7,
    AI_ATTACKFIND = 1u << 8,
    AI_NETWORKRANGE = 1u << 9,
    AI_WEAPONKNOWLEDGE = 1u << 10,
    AI_CANNOTPITCH = 1u << 11,
    AI_CANNOTYAW = 1u << 12,
    AI_ATTACKMINES = 1u << 13,
    AI_AVOIDMINES = 1u << 14,
    AI_DROPMINES = 1u << 15,
    AI_RAWMINES = 1u << 16,
    AI_RETREAT = 1u << 17,
    AI_DONTSTOPANDTURN = 1u << 18,
    AI_PRECISECONTROL = 1u << 19,
    AI_CLOAK = 1u << 20,
    AI_NOBOB = 1u << 21,
    AI_NOTURN = 1u << 22,
    AI_RANDOMIZESECONDARYFIREPOSITION = 1u << 23,
    AI_FIREWHENNOTANIMATING = 1u << 24,
    AI_ALWAYSANIMATING = 1u << 25,
    AI_NOTRACKBSP = 1u << 26,
    AI_NOTRACKBGOBJECTS = 1u << 27,
    AI_CRAWLFOLLOWTARGET = 1u << 28,
};

struct zadEnemyInfo {
    zadStr model;
    bool bStealth = false;
    bool bComponentCollision = false;
    zadStr brainClass;
    zadStr initialMode;
    zadStr animSeqDefinition;
    zadArray<zadStr> gun;
    zadArray<zadStr> gunPositionDef;
    zadStr firePositionDef;
    zadStr altFirePositionDefLeft;
    zadStr altFirePositionDefRight;
    zadStr deathExplosionParticle;
    zadArray<zadVec3> gunAimPositions;
    float maxSpeedMove = 0.0f;
    float accelerationMove = 0.0f;
    float deaccelerationMove = 0.0f;
    float maxSpeedTurn = 0.0f;
    float accelerationTurn = 0.0f;
    float deaccelerationTurn = 0.0f;
    float viewCone = 0.0f;
    float minRange = 0.0f;
    float maxRange = 0.0f;
    int32 shield = 0;
    float moveRestrictClearTime = 0.0f;
    float radius = 0.0f;
    float primaryFireRate = 0.0f;
    float secondaryFireRate = 0.0f;
    int32 powerLevel = 0;
    zadArray<int32> turretBaseComponent;
    zadArray<int32> turretGunComponent;
    zadStr primaryWeaponDef;
    zadStr secondaryWeaponDef;
    zadStr altSecondaryWeaponDef;
    zadStr voicePrefix;
    bool bVictoryVoice = false;
    int32 statID = 0;
    int32 galleryID = 0;
    float galleryScale = 0.0f;
    zadStr displayName;
    bool bNoFreeze = false;
    uint32 aiFlags = 0;
    float anticipateMove = 0.0f;
    float networkRange = 0.0f;
    float avoidPrimary = 0.0f;
    float avoidSecondary = 0.0f;
    float avoidMines = 0.0f;
    float idleTime = 0.0f;
    float scanTime = 0.0f;
    float thinkTime = 0.0f;
    float thinkRange = 0.0f;
    float hearRange = 0.0f;
    float blindSearchTime = 0.0f;
    float retreatTime = 0.0f;

    // The fire-position name of gun i: item i of gunPositionDef, the last item for guns beyond
    // the list; null when the list is empty (the gun then has no fire positions).
    const char* GetGunPositionDef(uint32 gunIndex) const;
};

class zadEnemyInfoDefinition {
public:
    static constexpr const char* kBlockName = "Enemy";

    static zadEnemyInfoDefinition& Instance();

    static zadEnemyInfo* FindByType(uint32 type) { return Instance().Lookup(type); }

    zadEnemyInfo* Lookup(uint32 type) const { return Defs_FindByNumber(m_enemies, type); }
    // Forgets every enemy (tests and a definitions reload).
    void Clear() { m_enemies.Clear(); }
    // Calls visit(entry) for every enemy in table order.
    template <typename Visit>
    void ForEach(Visit visit) const
    {
        Defs_ForEachEntry(m_enemies, visit);
    }
    // The reader on its own: gathers the blocks into a local table and applies them.
    void Read();
    void ApplyBlocks(const zadDefBlockTable& blocks);

private:
    zadDefNumberTable<zadEnemyInfo> m_enemies;
};
