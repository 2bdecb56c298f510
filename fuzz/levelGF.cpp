// The GF reader over arbitrary bytes: a damaged file is refused and leaves no forces; the forces
// of an accepted one act on moves through their groups and keep their saved form.
#include "flightTarget.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1 << 20)) {
        return 0;
    }
    zadCorvathLevel& level = fuzzFlight::Begin();
    if (level.LoadExternalForceFromMemory(data, size, "levels/fuzz/fuzz.gf")) {
        int count = 0;
        const zadVec3* points = fuzzFlight::Points(count);
        for (uint32 g = 0; g <= level.GroupCount(); ++g) {
            for (int a = 0; a < count; ++a) {
                zadVec3 push(0, 0, 0);
                float damage = 0.0f;
                (void)level.ApplyExternalForces(points[a], points[(a + 1) % count], int32(g), push, damage);
            }
        }
        for (uint64 i = 0; i < level.m_externalForces.Length() && i < 64; ++i) {
            zadArchive archive;
            archive.Create();
            Archive_WriteExternalForce(archive, level.m_externalForces[i]);
            fuzzFlight::Reader reader(archive);
            zadCorvathExternalForce copy;
            if (!Archive_ReadExternalForce(reader.Get(), copy, level.GroupCount())) {
                __builtin_trap();
            }
            level.SetExternalForceDisabled(i, true);
        }
    } else if (level.m_externalForces.Length() != 0) {
        __builtin_trap();
    }
    zadCorvathGame::DestroyLevel();
    return 0;
}
