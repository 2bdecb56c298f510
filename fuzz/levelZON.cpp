// The ZON reader over arbitrary bytes: a damaged file is refused and leaves no areas; the areas
// of an accepted one answer crossing tests and keep their saved form.
#include "core/archive.h"
#include "triggerTarget.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1 << 20)) {
        return 0;
    }
    zadCorvathLevel& level = fuzzTrigger::Begin();
    if (level.LoadTriggerAreasFromMemory(data, size, "levels/fuzz/fuzz.zon")) {
        const zadVec3 points[] = {zadVec3(0, 0, 0), zadVec3(50, -20, 7), zadVec3(-1e6f, 3, 1e6f)};
        for (uint64 i = 0; i < level.m_triggerAreas.Length() && i < 256; ++i) {
            zadCorvathTriggerArea& area = level.m_triggerAreas[i];
            for (const zadVec3& a : points) {
                for (const zadVec3& b : points) {
                    bool flags[3];
                    (void)area.TestMove(flags, a, b);
                }
            }
            zadArchive archive;
            archive.Create();
            TriggerArea_Write(archive, area);
            if (!TriggerArea_Read(archive, area)) {
                __builtin_trap();
            }
        }
        level.LinkTriggerAreas();
        level.TickTriggerAreaDelays();
    } else if (level.m_triggerAreas.Length() != 0) {
        __builtin_trap();
    }
    zadCorvathGame::DestroyLevel();
    return 0;
}
