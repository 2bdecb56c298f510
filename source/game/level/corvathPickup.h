// zadCorvathPickup: an item that floats in a level until a ship takes it (weapons, ammunition,
// power-ups, the flags of the flag games, the bounty). Every pickup is made by CreatePickup: the
// regeneration points, the multiplayer placement, a dropping enemy, a scattered ship and the
// network's create-pickup message all go through it.
//
// CreatePickup hands the work to the pickup service (zadGame::cPickups). The pickup object's own
// behaviour (appearing, spinning, vanishing, collection) and its kinds come with the pickups; until
// then the default service makes nothing and returns null, so a scatter throws nothing out. Game
// thread only.
#pragma once

#include "game/corvathObject.h"

class zadCorvathRegenPoint;
struct zadPickupInfo;

class zadCorvathPickup : public zadCorvathObject {
    ZAD_DECLARE_CLASS(zadCorvathPickup)
public:
    // A pickup of class pClass (zadCorvathPickup or a kind of it) and definition pInfo, neither
    // null, at position in group, pushed along direction at speed; with bEffects it fades in.
    // lifeTime in tics, not above 0 for unlimited. Null when none was made.
    static zadCorvathPickup* CreatePickup(const zadRuntimeClass* pClass, zadPickupInfo* pInfo, const zadVec3& position,
                                          int32 group, const zadVec3& direction, float speed, bool bEffects,
                                          float lifeTime, zadCorvathRegenPoint* regenPoint);

    int32 m_nDropEnemyId = -1;
    zadPickupInfo* m_pPickupInfo = nullptr;
    int32 m_pickupState = 1;   // 0 appearing, 1 present, 2 vanishing
    float m_fLifeTime = -1.0f; // tics until it vanishes; not above 0: unlimited
    float m_fFadeTime = 0.0f;
    float m_fDuration = 0.0f; // the timed power-up's tics; not above 0: 1800
    bool m_bCollected = false;
};

// The making of pickups behind zadCorvathPickup::CreatePickup. The default makes none.
class zadCorvathPickupService {
public:
    constexpr zadCorvathPickupService() = default;
    virtual ~zadCorvathPickupService() = default;
    zadCorvathPickupService(const zadCorvathPickupService&) = delete;
    zadCorvathPickupService& operator=(const zadCorvathPickupService&) = delete;

    virtual zadCorvathPickup* CreatePickup(const zadRuntimeClass* pClass, zadPickupInfo* pInfo, const zadVec3& position,
                                           int32 group, const zadVec3& direction, float speed, bool bEffects,
                                           float lifeTime, zadCorvathRegenPoint* regenPoint)
    {
        return nullptr;
    }
};

namespace zadGame {
extern zadCorvathPickupService* cPickups;
} // namespace zadGame
