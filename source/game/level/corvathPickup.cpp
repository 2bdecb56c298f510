#include "game/level/corvathPickup.h"

#include "framework/assert.h"

ZAD_IMPLEMENT_CLASS(zadCorvathPickup, zadCorvathObject)

namespace {
constinit zadCorvathPickupService sPickups;
} // namespace

namespace zadGame {
constinit zadCorvathPickupService* cPickups = &sPickups;
} // namespace zadGame

zadCorvathPickup* zadCorvathPickup::CreatePickup(const zadRuntimeClass* pClass, zadPickupInfo* pInfo,
                                                 const zadVec3& position, int32 group, const zadVec3& direction,
                                                 float speed, bool bEffects, float lifeTime,
                                                 zadCorvathRegenPoint* regenPoint)
{
    ZAD_ASSERT_MSG(pClass != nullptr, "pClass");
    ZAD_ASSERT_MSG(pInfo != nullptr, "pInfo");
    if (pClass == nullptr || pInfo == nullptr) {
        return nullptr;
    }
    return zadGame::cPickups->CreatePickup(pClass, pInfo, position, group, direction, speed, bEffects, lifeTime,
                                           regenPoint);
}
