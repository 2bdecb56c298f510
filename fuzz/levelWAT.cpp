// The WAT reader over arbitrary bytes: a damaged file is refused and makes no water; the water of
// an accepted one traces, fills, drains and keeps its saved form.
#include "flightTarget.h"

#include "game/gameObjectHelper.h"
#include "game/level/corvathWater.h"
#include "game/objectList.h"

#include <cstdint>

// Loads one input as water into a fresh level, then takes up to eight waters through a fill, a
// drain, traces and a save and reload. A broken expectation traps, so the fuzzer records the input
// as a crash. Objects and level are torn down at the end, so nothing carries into the next input.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1 << 20)) {
        return 0;
    }
    zadCorvathLevel& level = fuzzFlight::Begin();
    if (level.LoadWATFromMemory(data, size, "levels/fuzz/fuzz.wat", false)) {
        int count = 0;
        const zadVec3* points = fuzzFlight::Points(count);
        for (uint64 i = 0; i < level.m_pWaterObjectActors.Length() && i < 8; ++i) {
            zadCorvathWater* water = level.m_pWaterObjectActors[i];
            // The null test must come first, as the rest dereference the pointer. The product is
            // taken in 64 bits because 65536 x 65536 would wrap to 0 in 32 bits and pass.
            if (water == nullptr || water->m_nXVerts < 2 || water->m_nYVerts < 2 ||
                uint64(water->m_nXVerts) * water->m_nYVerts > zadCorvathWater::kMaxPoints) {
                __builtin_trap();
            }
            level.FillWater(i);
            water->Tick();
            level.DrainWater(i);
            water->Tick();
            for (int a = 0; a < count; ++a) {
                zadVec3 hit;
                // The second argument is a displacement, not an end point; the modulo pairs the
                // last point with the first.
                level.TraceWater(points[a], points[(a + 1) % count] - points[a], water->m_group, hit, 40.0f);
                level.IsPointInWater(points[a], water->m_group);
            }
            zadArchive archive;
            archive.Create();
            water->Save(archive);
            fuzzFlight::Reader reader(archive);
            zadCorvathWater* copy = new zadCorvathWater();
            copy->Load(reader.Get());
            if (reader.Get().HasFailed()) {
                __builtin_trap();
            }
            copy->Remove();
        }
    } else if (level.m_pWaterObjectActors.Length() != 0) {
        __builtin_trap();
    }
    // Must precede DestroyLevel, because the level holds the objects' group lists.
    zadGameObjectHelperLocal::Get().GetList().RemoveAllGameObjects();
    zadCorvathGame::DestroyLevel();
    return 0;
}
