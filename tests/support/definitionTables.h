// The game's definition tables as a test finds them: empty, as they are before the game starts.
//
// The tables are objects of the whole process and the game never empties them (an entry lives as
// long as the process). A test that needs exactly what one reading puts there (the game's set at
// its start, say) holds an EmptyDefinitionTables for its run: the tables are emptied when it is
// made and again when it ends, so what earlier tests of the process read does not reach it and
// what it read does not reach later ones. Helpers that fill tables once per process ask
// DefinitionsToFill instead of a flag of their own, so they fill them again after an emptying.
// Nothing may keep a pointer to an entry across an emptying.
#pragma once

#include "framework/types.h"
#include "game/defs/animSeqDef.h"
#include "game/defs/bikeComputerDef.h"
#include "game/defs/bikeModDef.h"
#include "game/defs/doorSfxDef.h"
#include "game/defs/enemyDef.h"
#include "game/defs/enemyGunDef.h"
#include "game/defs/firePositionDef.h"
#include "game/defs/mapInfoDef.h"
#include "game/defs/pickupDef.h"
#include "game/defs/playerSkinDef.h"
#include "game/defs/primaryWeaponDef.h"
#include "game/defs/secondaryWeaponDef.h"
#include "game/defs/splashDef.h"
#include "game/defs/spotFxDef.h"

#include <memory>

namespace zadTest {

// Counts the emptyings of the tables, from 1.
inline uint32& DefinitionTablesGeneration()
{
    static uint32 generation = 1;
    return generation;
}

// Whether the tables that a once-per-process helper fills must be filled: the first time and
// after every emptying. filledIn is the helper's own record (0 at first).
inline bool DefinitionsToFill(uint32& filledIn)
{
    if (filledIn == DefinitionTablesGeneration()) {
        return false;
    }
    filledIn = DefinitionTablesGeneration();
    return true;
}

// Makes one table as it is before anything was read into it.
template <typename Table>
void RemakeDefinitionTable()
{
    Table& table = Table::Instance();
    std::destroy_at(&table);
    std::construct_at(&table);
}

// Empties every definition table.
inline void EmptyEveryDefinitionTable()
{
    RemakeDefinitionTable<zadAnimSeqDefinition>();
    RemakeDefinitionTable<zadBikeComputerDefinition>();
    RemakeDefinitionTable<zadBikeModDefinition>();
    RemakeDefinitionTable<zadDoorSfxInfoDefinition>();
    RemakeDefinitionTable<zadEnemyInfoDefinition>();
    RemakeDefinitionTable<zadEnemyGunDefinition>();
    RemakeDefinitionTable<zadFirePositionDefinition>();
    RemakeDefinitionTable<zadMapInfoDefinition>();
    RemakeDefinitionTable<zadPickupInfoDefinition>();
    RemakeDefinitionTable<zadCorvathPlayerSkinDefinition>();
    RemakeDefinitionTable<zadPrimaryWeaponDefinition>();
    RemakeDefinitionTable<zadSecondaryWeaponDefinition>();
    RemakeDefinitionTable<zadSplashInfoDefinition>();
    RemakeDefinitionTable<zadCorvathSpotFXInfoDefinition>();
    ++DefinitionTablesGeneration();
}

// Empty tables for a scope, and empty again after it.
class EmptyDefinitionTables {
public:
    EmptyDefinitionTables() { EmptyEveryDefinitionTable(); }
    ~EmptyDefinitionTables() { EmptyEveryDefinitionTable(); }
    EmptyDefinitionTables(const EmptyDefinitionTables&) = delete;
    EmptyDefinitionTables& operator=(const EmptyDefinitionTables&) = delete;
};

} // namespace zadTest
