// zadParticleManagerLocal: the particle manager of particleManager.h, with the effect table, the
// active list, the pool and the game-start preload. Tests reach the one object through
// ParticleManagerLocal().
#pragma once

#include "core/stats.h"
#include "framework/array.h"
#include "framework/hashTable.h"
#include "framework/stack.h"
#include "game/particles/particleDefs.h"
#include "game/particles/particleManager.h"

class zadParticleManagerLocal final : public zadParticleManager {
public:
    // The pool grows by this many slots.
    static constexpr uint32 kPoolGrowth = 128;

    zadParticleManagerLocal();
    ~zadParticleManagerLocal() override;

    zadParticle* Spawn(const zadStr& effectName, zadGameObject* owner, const zadVec3& velocity,
                       const zadVec3& position, const zadQuat& orientation, int32 group, zadParticle* parent,
                       int32 alignment, uint32 flags, const uint8 colour[4], int32 netMode) override;
    zadParticle* SpawnIndexed(int32 typeID, zadGameObject* owner, int32 group) override;
    zadParticle* SpawnFromNetwork(int32 netID, int32 typeID, int32 definitionIndex, zadGameObject* owner,
                                  const zadVec3& velocity, const zadVec3& position, const zadQuat& orientation,
                                  int32 group, zadParticle* parent, int32 alignment, uint32 flags,
                                  const uint8 colour[4], float charge) override;
    zadParticleEffect* Load(const zadStr& name) override;
    int32 GetTypeIDCount() override;
    const zadStr* GetEffectName(int32 typeID) override;
    const zadLinkList<zadParticle>* GetActiveParticles() override { return &m_activeParticles; }
    void AddLoadedParticle(zadParticle* particle) override;
    // A particle that is deleted or goes back to the pool before FinishLoad (a load that failed)
    // leaves the loaded list.
    void ForgetLoadedParticle(zadParticle* particle);
    uint32 GetLoadedCount() const { return m_loadedParticles.Length(); }
    void FinishLoad() override;

    // A particle object ready for spawning: the top of the pool (linked back into the object
    // list), else a new one; null at the object limit.
    zadParticle* PoolTake();
    // A removed particle comes back (its CanDelete).
    void PoolReturn(zadParticle* particle);
    uint32 GetPoolSize() const { return m_pool.Length(); }
    uint32 GetFreeCount() const { return m_pool.CurrentLength(); }
    int32 GetObjectCount() const { return m_nObjects; }

    // The game-start preload: every effect file under "particles/", then an empty active list
    // and pool.
    void Preload();
    // The mutable list head (particles link themselves in and out).
    zadLinkList<zadParticle>& GetActiveList() { return m_activeParticles; }
    // The distance from point to the nearest local view (1e30 without one). Inside a spawn the
    // view origins are read once and kept until the outermost spawn returns.
    float NearestViewDistance(const zadVec3& point);

    // Keeps the local views' origins for the scope's life (nested scopes share the first).
    class ViewSnapshotScope {
    public:
        explicit ViewSnapshotScope(zadParticleManagerLocal& manager);
        ~ViewSnapshotScope();
        ViewSnapshotScope(const ViewSnapshotScope&) = delete;
        ViewSnapshotScope& operator=(const ViewSnapshotScope&) = delete;

    private:
        zadParticleManagerLocal& m_manager;
        bool m_bOwner;
    };

private:
    void UpdatePoolStats();
    // PoolTake without the statistics update (Spawn updates them once per call).
    zadParticle* PoolTakeWithoutStats();
    // One warning per effect for a spawn refused by a safety limit.
    void WarnLimit(zadParticleEffect* effect, const char* what);

    zadLinkList<zadParticle> m_activeParticles;
    zadArray<zadParticle*> m_loadedParticles{64};
    zadHashTable<zadStr, zadParticleEffect*> m_effects;
    zadStack<zadParticle*> m_pool{kPoolGrowth};
    int32 m_nObjects = 0;
    zadHashTable<zadParticleEffect*, bool> m_warnedLimits;
    // The effect Load found last by its name as given (effects live as long as the manager).
    zadParticleEffect* m_pLastEffect = nullptr;
    int32 m_nLastEffectName = 0;
    char m_szLastEffectName[128] = {};
    // The local views' origins while a snapshot scope is open.
    static constexpr int32 kMaxViews = 8;
    bool m_bViewSnapshot = false;
    int32 m_nViews = 0;
    zadVec3 m_viewOrigins[kMaxViews];
};

zadParticleManagerLocal& ParticleManagerLocal();

// Connects the preload to "OnGameStart" on the global event table; later calls do nothing.
void Particles_RegisterForGameStart();

// The view origin of local player slot, when the slot is in use and its player has a view.
bool Particles_GetLocalViewOrigin(int32 slot, zadVec3& origin);

zadStatSimpleCounter& Particles_PoolSizeStat();
zadStatSimpleCounter& Particles_FreeStat();
