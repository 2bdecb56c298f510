// The player profile as the level's pickups see it: the single-player crystal bookkeeping (which
// regeneration point's or which enemy's crystal of a level was taken). The profile itself comes
// with the front end; the default has seen no crystal and records nothing. Game thread only.
#pragma once

#include "framework/types.h"

class zadCorvathProfile {
public:
    constexpr zadCorvathProfile() = default;
    virtual ~zadCorvathProfile() = default;
    zadCorvathProfile(const zadCorvathProfile&) = delete;
    zadCorvathProfile& operator=(const zadCorvathProfile&) = delete;

    // Whether the crystal of regeneration point index of single-player level number was taken.
    virtual bool IsCrystalCollectedFromPickup(int32 level, int32 index) { return false; }
    virtual void CollectCrystalFromPickup(int32 level, int32 index) {}
    // The crystal dropped by enemy id of the level.
    virtual void CollectCrystalFromNME(int32 level, int32 enemyId) {}
};

namespace zadGame {
extern zadCorvathProfile* cProfile;
} // namespace zadGame
