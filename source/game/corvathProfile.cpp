#include "game/corvathProfile.h"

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
