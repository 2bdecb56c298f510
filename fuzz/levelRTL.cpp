// The RTL reader over arbitrary bytes: a damaged file is refused and leaves no lights; the lights
// of an accepted one tick (taking and giving back their vertex-light records), switch on and off,
// and survive their saved form.
#include "flightTarget.h"

#include "game/gameObjectHelper.h"
#include "game/level/corvathRealTimeLight.h"
#include "game/objectList.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1 << 20)) {
        return 0;
    }
    zadGameObjectList list;
    zadGameObjectIdTable ids;
    zadGameObjectHelperLocal& helper = zadGameObjectHelperLocal::Get();
    zadGameObjectList* oldList = helper.SetObjectList(&list);
    zadGameObjectIdTable* oldIds = helper.SetObjectIdTable(&ids);
    zadCorvathLevel& level = fuzzFlight::Begin();
    if (level.LoadRTLightsFromMemory(data, size, "levels/fuzz/fuzz.rtl")) {
        const uint64 count = level.m_cRTLights.Length() < 64 ? level.m_cRTLights.Length() : 64;
        for (uint64 i = 0; i < count; ++i) {
            zadCorvathRealTimeLight& light = *level.m_cRTLights[i];
            for (int tic = 0; tic < 6; ++tic) {
                light.Tick();
            }
            level.DisableLight(uint32(i));
            light.Tick();
            level.EnableLight(uint32(i));
            light.Tick();
            zadArchive archive;
            archive.Create();
            archive.WriteObject(&light);
            fuzzFlight::Reader reader(archive);
            zadCorvathRealTimeLight* copy = nullptr;
            reader.Get().ReadObject(copy);
            if (copy == nullptr) {
                __builtin_trap();
            }
            copy->Remove();
        }
    } else if (level.m_cRTLights.Length() != 0) {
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
