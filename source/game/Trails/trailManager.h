// The trail manager as the game framework drives it: one update per tic, the live trails in save
// games and the cached trail definitions dropped when the game stops. The default keeps no trails
// until the particle subsystem replaces it.
#pragma once

class zadArchive;

class zadTrailManager {
public:
    constexpr zadTrailManager() = default;
    virtual ~zadTrailManager() = default;
    zadTrailManager(const zadTrailManager&) = delete;
    zadTrailManager& operator=(const zadTrailManager&) = delete;

    virtual void UpdateTrails() {}
    // Appends one block: the object ids of the live trails.
    virtual void Save(zadArchive& archive) {}
    virtual void Load(zadArchive& archive) {}
    // Drops the cached trail-definition table.
    virtual void ClearDefinitionCache() {}
};

namespace zadGame {
extern zadTrailManager* cTrails;
} // namespace zadGame
