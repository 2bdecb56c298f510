// A recording particle manager: every spawn becomes one record (effect name, flags, colour,
// position, group, owner) instead of particles, and SpawnIndexed hands out real particle
// objects (in the game's object list) so that what follows them can be checked. Swap it in with
// ScopedRecordingParticles.
#pragma once

#include "game/particles/particle.h"
#include "game/particles/particleManager.h"

#include <functional>
#include <string>
#include <vector>

namespace zadTest {

class RecordingParticles : public zadParticleManager {
public:
    struct Shot {
        std::string effect; // the effect's name
        uint32 flags = 0;
        uint8 colour[4] = {};
        zadVec3 position;
        int32 group = -1;
        zadGameObject* attachTo = nullptr;
    };

    zadParticle* Spawn(const zadStr& effectName, zadGameObject* owner, const zadVec3& velocity,
                       const zadVec3& position, const zadQuat& orientation, int32 group, zadParticle* parent,
                       int32 alignment, uint32 flags, const uint8 colour[4], int32 netMode) override
    {
        Record(effectName.c_str(), owner, position, group, flags, colour);
        return nullptr;
    }
    int32 GetTypeIDCount() override { return int32(effectNames.size()); }
    const zadStr* GetEffectName(int32 typeID) override
    {
        return typeID >= 0 && size_t(typeID) < effectNames.size() ? &effectNames[size_t(typeID)] : nullptr;
    }
    zadParticle* SpawnIndexed(int32 typeId, zadGameObject* owner, int32 group) override
    {
        indexed.push_back(typeId);
        zadParticle* particle = new zadParticle();
        particle->m_group = group;
        return particle;
    }

    // Called with each spawn as it is made (its owner may be gone by the time the spawns are read).
    std::function<void(const Shot&)> onSpawn;
    // The effects' names by type id (none by default, as the base manager).
    std::vector<zadStr> effectNames;
    // Only the count of spawns is kept (a long run).
    bool countOnly = false;
    int64 count = 0;
    std::vector<Shot> spawns;
    std::vector<int32> indexed;

private:
    void Record(const char* effect, zadGameObject* attachTo, const zadVec3& position, int32 group, uint32 flags,
                const uint8 colour[4])
    {
        ++count;
        if (countOnly && !onSpawn) {
            return;
        }
        Shot s;
        s.effect = effect;
        s.flags = flags;
        for (int i = 0; i < 4; ++i) {
            s.colour[i] = colour != nullptr ? colour[i] : 0;
        }
        s.position = position;
        s.group = group;
        s.attachTo = attachTo;
        if (onSpawn) {
            onSpawn(s);
        }
        if (!countOnly) {
            spawns.push_back(s);
        }
    }
};

// Puts a recording particle manager in place for the life of the object.
class ScopedRecordingParticles {
public:
    ScopedRecordingParticles() : m_pSaved(zadGame::cParticles) { zadGame::cParticles = &particles; }
    ~ScopedRecordingParticles() { zadGame::cParticles = m_pSaved; }
    ScopedRecordingParticles(const ScopedRecordingParticles&) = delete;
    ScopedRecordingParticles& operator=(const ScopedRecordingParticles&) = delete;

    RecordingParticles particles;

private:
    zadParticleManager* m_pSaved;
};

} // namespace zadTest
