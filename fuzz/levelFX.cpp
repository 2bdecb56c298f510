// The FX reader over arbitrary bytes: a damaged file is refused and leaves no spot effects; the
// effects of an accepted one tick through their phases (on a particle manager that makes nothing),
// start and stop, and keep their saved form.
#include "flightTarget.h"

#include "game/gameObjectHelper.h"
#include "game/level/corvathSpotFX.h"
#include "game/objectList.h"
#include "game/particles/particleManager.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1 << 20)) {
        return 0;
    }
    static zadParticleManager sNoParticles;
    zadGame::cParticles = &sNoParticles;
    zadGameObjectList list;
    zadGameObjectIdTable ids;
    zadGameObjectHelperLocal& helper = zadGameObjectHelperLocal::Get();
    zadGameObjectList* oldList = helper.SetObjectList(&list);
    zadGameObjectIdTable* oldIds = helper.SetObjectIdTable(&ids);
    zadCorvathLevel& level = fuzzFlight::Begin();
    if (level.LoadSpotFXFromMemory(data, size, "levels/fuzz/fuzz.fx")) {
        const uint64 count = level.m_pSpotFXActors.Length() < 64 ? level.m_pSpotFXActors.Length() : 64;
        for (uint64 i = 0; i < count; ++i) {
            zadCorvathSpotFX& fx = *level.m_pSpotFXActors[i];
            for (int tic = 0; tic < 8; ++tic) {
                fx.Tick();
            }
            level.StartSpotFX(uint32(i));
            fx.Tick();
            level.StopSpotFX(uint32(i));
            zadArchive archive;
            archive.Create();
            Archive_WriteSpotFXRecord(archive, fx.m_fxRecord);
            fuzzFlight::Reader reader(archive);
            zadCorvathSpotFXRecord copy;
            if (!Archive_ReadSpotFXRecord(reader.Get(), copy) || copy.m_nFxIndex != fx.m_fxRecord.m_nFxIndex) {
                __builtin_trap();
            }
        }
    } else if (level.m_pSpotFXActors.Length() != 0) {
        __builtin_trap();
    }
    // The objects go before the level that holds their group lists.
    list.RemoveAllGameObjects();
    zadCorvathGame::DestroyLevel();
    ids.Clear();
    helper.SetObjectList(oldList);
    helper.SetObjectIdTable(oldIds);
    return 0;
}
