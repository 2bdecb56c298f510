// The trail manager as the game framework and the particles drive it: one update per tic, a
// trail for a particle that names one, the live trails in save games and the cached trail
// definitions dropped when the game stops. The defaults keep no trails; the game's manager is
// zadTrailManagerLocal (trail.h).
#pragma once

#include "framework/kstring.h"

class zadArchive;
class zadParticle;
class zadTrail;

class zadTrailManager {
public:
    constexpr zadTrailManager() = default;
    virtual ~zadTrailManager() = default;
    zadTrailManager(const zadTrailManager&) = delete;
    zadTrailManager& operator=(const zadTrailManager&) = delete;

    virtual void UpdateTrails() {}
    // Appends one block: the object ids of the live trails.
    virtual void Save(zadArchive& archive) {}
    // Reads that block back: the saved trails join the live list. False (with a message naming
    // the reason) when the block is damaged.
    virtual bool Load(zadArchive& archive) { return true; }
    // Drops the cached trail-definition table.
    virtual void ClearDefinitionCache() {}
    // A trail of the definition named name for particle (or a live one it joins); null for none.
    virtual zadTrail* SpawnTrail(const zadStr& name, zadParticle* particle) { return nullptr; }
    // After a saved game was read: the particle's recorded trails come back to it.
    virtual void RestoreTrailLinksToParticle(zadParticle* particle) {}
    // While a saved game is read: the trail ids a particle saved.
    virtual void RecordTrailLinks(zadParticle* particle, zadArchive& ids) {}
    // Forgets every link recorded while a saved game was read (at each load's start and end,
    // accepted or refused: the tables hold pointers to the objects that load made).
    virtual void ClearPendingLinks() {}
};

namespace zadGame {
extern zadTrailManager* cTrails;
} // namespace zadGame
