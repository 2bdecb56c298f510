// The CAM reader over arbitrary bytes: a damaged file is refused and leaves no cameras; the
// cameras of an accepted one switch on and off.
#include "flightTarget.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1 << 20)) {
        return 0;
    }
    zadCorvathLevel& level = fuzzFlight::Begin();
    if (level.LoadCamerasFromMemory(data, size, "levels/fuzz/fuzz.cam")) {
        for (uint64 i = 0; i < level.m_cameras.Length() && i < 64; ++i) {
            level.EnableCamera(i);
            if (level.m_pActiveCamera != &level.m_cameras[i] || !Level_IsFinite(level.m_cameras[i].m_position)) {
                __builtin_trap();
            }
            level.DisableCamera(i);
        }
    } else if (level.m_cameras.Length() != 0) {
        __builtin_trap();
    }
    zadCorvathGame::DestroyLevel();
    return 0;
}
