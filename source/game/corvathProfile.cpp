#include "game/corvathProfile.h"

#include "framework/array.h"
#include "game/defs/mapInfoDef.h"

#include <cstring>

namespace {
constinit zadCorvathProfile sProfile;
} // namespace

namespace zadGame {
constinit zadCorvathProfile* cProfile = &sProfile;
} // namespace zadGame

int32 zadCorvathProfile::GetStat(const char* key)
{
    return key != nullptr && std::strcmp(key, kStatLives) == 0 ? kNewProfileLives : 0;
}

bool zadCorvathProfile::IsLevelUnlocked(const zadMapInfo* level)
{
    return level != nullptr && level->bUnlocked;
}

bool zadCorvathProfile::IsLevelUnlockedByIndex(uint32 level)
{
    return IsLevelUnlocked(zadMapInfoDefinition::FindByIndex(level));
}

int32 zadCorvathProfile::GetLevelUnlockedBy(uint32 level)
{
    if (zadMapInfoDefinition::FindByIndex(level) == nullptr) {
        return -1;
    }
    zadArray<zadMapInfo*> levels;
    zadMapInfoDefinition::GetSPLevels(levels);
    for (uint32 i = 0; i < levels.Length(); ++i) {
        if (uint32(levels[i]->index) != level && levels[i]->requiredMapCompletion == int32(level)) {
            return levels[i]->index;
        }
    }
    return -1;
}
