// Fuzz target: one enemy's record of a save game from elsewhere (WriteObject's class name, then
// the enemy's 35 blocks with its gun archives and its brain written as an object), read against
// a level of three groups and four path nodes built in code, with the two enemy types of the
// game's test definitions, then its fix-ups restored as a loaded save's are. A refused record
// must leave no enemy, pending fix-up or node reference behind; any crash, overrun or leak is a
// finding.
#include "core/archive.h"
#include "core/defManager.h"
#include "game/corvathGame.h"
#include "game/defs/enemyDef.h"
#include "game/enemy/corvathAIBrain.h"
#include "game/enemy/corvathEnemy.h"
#include "game/gameObjectHelper.h"
#include "game/level/corvathLevel.h"
#include "game/objectList.h"
#include "game/refCountLookup.h"
#include "game/sfx/corvathSFX.h"
#include "targetSetup.h"

#include <cstdlib>
#include <cstring>

namespace {

// The sound service's harmless defaults: nothing plays.
zadCorvathSFX sEnemyRecordSFX;

void EnemyRecordSetUp()
{
    static const bool sReady = [] {
        zadCorvathLevel& level = zadCorvathGame::CreateLevel();
        level.m_groups.Init(3);
        for (uint32 g = 0; g < 3; ++g) {
            level.m_groups[g].m_number = int32(g);
        }
        level.m_nodeManager.m_bLoaded = true;
        level.m_nodeManager.m_nodes.Init(4);
        for (int32 i = 0; i < 4; ++i) {
            level.m_nodeManager.m_nodes[uint64(i)].m_index = i;
        }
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
    if (size > (1u << 20)) {
        return 0;
    }
    void* copy = std::malloc(size + 1);
    if (copy == nullptr) {
        return 0;
    }
    if (size != 0) {
        std::memcpy(copy, data, size);
    }
    zadGameObjectHelperLocal& helper = zadGameObjectHelperLocal::Get();
    zadGameObjectList* previous = helper.SetObjectList(&sEnemyRecordList);
    {
        zadArchive archive(copy, int32(size));
        zadCorvathEnemy* enemy = nullptr;
        archive.ReadObject(enemy);
        if (enemy != nullptr) {
            zadCorvathGame::GetLevel()->m_nodeManager.ResolvePendingNodeRefs();
            zadRefCountLookupBase::RestoreAll(helper.GetIdTable());
        }
    }
    zadRefCountLookupBase::DiscardAllPending();
    helper.GetIdTable().Clear();
    sEnemyRecordList.RemoveAllGameObjects();
    helper.SetObjectList(previous);
    std::free(copy);
    return 0;
}
