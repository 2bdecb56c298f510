// Fuzz target: one enemy's record of a save game from elsewhere (WriteObject's class name, then
// the enemy's 35 blocks with its gun archives and its brain written as an object), read against
// a level of three groups and four path nodes built in code, with the two enemy types of the
// game's test definitions, then its fix-ups restored as a loaded save's are. A refused record
// must leave no enemy, pending fix-up or node reference behind; any crash, overrun or leak is a
// finding.
#include "core/defManager.h"
#include "game/defs/enemyDef.h"
#include "game/enemy/corvathAIBrain.h"
#include "game/enemy/corvathEnemy.h"
#include "game/sfx/corvathSFX.h"
#include "saveRecordTarget.h"
#include "targetSetup.h"

namespace {

// The sound service's harmless defaults: nothing plays.
zadCorvathSFX sEnemyRecordSFX;

void EnemyRecordSetUp()
{
    static const bool sReady = [] {
        fuzzRecord::Level();
        zadDefBlockTable blocks;
        Defs_ReadBlocksFromText(blocks, "Enemy", "defs/enemies.txt",
                                "Enemy 1 { brainClass zadCorvathAIBrainFly initialMode MODE_Idle shield 40 radius 20 "
                                "viewCone 70 maxSpeed.move 2 acceleration.move 0.1 ai.thinkTime 12 ai.thinkRange "
                                "2500 ai.idleTime 120 ai.scanTime 120 }\n"
                                "Enemy 2 { brainClass zadCorvathAIBrainTurret initialMode MODE_Scan shield 120 "
                                "radius 40 viewCone 120 ai.thinkTime 6 ai.thinkRange 3000 }\n");
        zadEnemyInfoDefinition::Instance().ApplyBlocks(blocks);
        AIBrain_LinkClasses();
        return true;
    }();
    (void)sReady;
}

zadGameObjectListHost sEnemyRecordHost;
zadGameObjectList sEnemyRecordList{&sEnemyRecordHost};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzSetup::QuietParsing();
    zadGame::cSFX = &sEnemyRecordSFX;
    EnemyRecordSetUp();
    fuzzRecord::ReadObject<zadCorvathEnemy>(data, size, sEnemyRecordList, [] {});
    return 0;
}
