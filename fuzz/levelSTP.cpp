// The STP reader over arbitrary bytes: a damaged file is refused and leaves no restart points; the
// points of an accepted one lie in the level's groups and keep their saved form.
#include "flightTarget.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1 << 20)) {
        return 0;
    }
    zadCorvathLevel& level = fuzzFlight::Begin();
    if (level.LoadRestartPointsFromMemory(data, size, "levels/fuzz/fuzz.stp")) {
        uint64 listed = 0;
        for (uint32 g = 0; g < level.GroupCount(); ++g) {
            listed += level.m_groups[g].m_restartPoints.Length();
        }
        if (listed != level.m_restartPoints.Length()) {
            __builtin_trap();
        }
        for (uint64 i = 0; i < level.m_restartPoints.Length() && i < 64; ++i) {
            zadArchive archive;
            archive.Create();
            Archive_WriteRestartPoint(archive, level.m_restartPoints[i]);
            fuzzFlight::Reader reader(archive);
            zadCorvathRestartPoint point;
            if (!Archive_ReadRestartPoint(reader.Get(), point) || point.m_index != int32(i)) {
                __builtin_trap();
            }
        }
    } else if (level.m_restartPoints.Length() != 0) {
        __builtin_trap();
    }
    zadCorvathGame::DestroyLevel();
    return 0;
}
