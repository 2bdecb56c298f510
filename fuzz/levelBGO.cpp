// The BGO reader over arbitrary bytes: a damaged file is refused and makes no object; the objects
// of an accepted one (without model files) tick, take hits and trigger events, and their records
// keep their saved form. Every object is removed and deleted before the next input.
#include "flightTarget.h"

#include "game/bgObject/bgObject.h"
#include "game/bgObject/bgObjectKinds.h"
#include "game/refCountLookup.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1 << 20)) {
        return 0;
    }
    zadCorvathLevel& level = fuzzFlight::Begin();
    for (uint32 g = 0; g < fuzzFlight::kGroups; ++g) {
        level.m_groups[g].m_number = int32(g);
    }
    const bool loaded = BGObject_LoadBGO(level, data, size, "levels/fuzz/fuzz.bgo");
    if (!loaded && level.m_pBGObjectActors.Length() != 0) {
        __builtin_trap(); // a refused file makes no object
    }
    const uint64 count = level.m_pBGObjectActors.Length() < 64 ? level.m_pBGObjectActors.Length() : 64;
    uint8 params[64] = {};
    for (uint64 i = 0; i < count; ++i) {
        zadCorvathBGObject* object = level.m_pBGObjectActors[i];
        if (object == nullptr) {
            continue;
        }
        if (object->m_group < 0 || uint32(object->m_group) >= level.GroupCount()) {
            __builtin_trap(); // an object always lies in a group the level has
        }
        params[0] = uint8(i);
        params[1] = uint8(i >> 8);
        for (uint32 type : {2u, 6u, 29u}) {
            TriggerEvent_GetHandler(type)(params);
        }
        for (int32 tic = 0; tic < 4; ++tic) {
            object->Tick();
        }
        object->OnHit(object, 0, 10.0f);
        object->OnHit(object, 1, 0.0f);
        object->Tick();
    }
    zadArchive archive;
    archive.Create();
    for (uint64 i = 0; i < level.m_bgObjectRecords.Length(); ++i) {
        Archive_WriteBGObjectInfo(archive, level.m_bgObjectRecords[i]);
    }
    fuzzFlight::Reader reader(archive);
    for (uint64 i = 0; i < level.m_bgObjectRecords.Length(); ++i) {
        zadCorvathBGObjectInfo record;
        if (!Archive_ReadBGObjectInfo(reader.Get(), record) || record.m_nObjectIndex != int32(i)) {
            __builtin_trap(); // every record the reader kept has a saved form that restores
        }
    }
    TriggerEvent_GetHandler(30)(params);
    for (uint64 i = 0; i < level.m_pBGObjectActors.Length(); ++i) {
        if (zadCorvathBGObject* object = level.m_pBGObjectActors[i]) {
            object->Remove();
            object->OnRemove();
            delete object;
        }
    }
    zadRefCountLookupBase::DiscardAllPending();
    zadCorvathGame::DestroyLevel();
    return 0;
}
