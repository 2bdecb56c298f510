// The GOL reader over arbitrary bytes: a damaged file is refused and leaves no goals; the goals of
// an accepted one answer segment tests.
#include "flightTarget.h"

#include "game/level/corvathGoal.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1 << 20)) {
        return 0;
    }
    zadCorvathLevel& level = fuzzFlight::Begin();
    zadCorvathGoalList& goals = *level.m_goals.Get();
    if (level.LoadGoalsFromMemory(data, size, "levels/fuzz/fuzz.gol")) {
        int count = 0;
        const zadVec3* points = fuzzFlight::Points(count);
        for (uint64 i = 0; i < goals.Length(); ++i) {
            goals.m_goals[i].m_active = 1;
            goals.m_goals[i].m_team = int32(i % 4);
            if (goals.m_goals[i].m_group >= int32(fuzzFlight::kGroups)) {
                __builtin_trap();
            }
        }
        for (int a = 0; a < count; ++a) {
            for (int b = 0; b < count; ++b) {
                const int32 r = goals.TestSegment(points[a], points[b], 0, 1);
                if (r < -1 || r > 1) {
                    __builtin_trap();
                }
            }
        }
    } else if (goals.Length() != 0) {
        __builtin_trap();
    }
    zadCorvathGame::DestroyLevel();
    return 0;
}
