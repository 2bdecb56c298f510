// The TEL reader over arbitrary bytes: a damaged file is refused and leaves no teleporters; the
// teleporters of an accepted one answer crossing tests, switch on and off, and keep their saved
// form.
#include "flightTarget.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1 << 20)) {
        return 0;
    }
    zadCorvathLevel& level = fuzzFlight::Begin();
    if (level.LoadTeleportersFromMemory(data, size, "levels/fuzz/fuzz.tel")) {
        int count = 0;
        const zadVec3* points = fuzzFlight::Points(count);
        const uint32 teleporters = uint32(level.m_teleporters.Length());
        for (uint64 i = 0; i < level.m_teleporters.Length() && i < 64; ++i) {
            zadCorvathTeleporter& t = level.m_teleporters[i];
            for (int a = 0; a < count; ++a) {
                for (int b = 0; b < count; ++b) {
                    uint8 result[3];
                    t.TestMove(result, points[a], points[b]);
                }
            }
            level.DisableTeleporter(i);
            level.EnableTeleporter(i);
            zadArchive archive;
            archive.Create();
            Archive_WriteTeleporter(archive, t);
            fuzzFlight::Reader reader(archive);
            zadCorvathTeleporter copy;
            if (!Archive_ReadTeleporter(reader.Get(), copy, level.GroupCount(), teleporters) ||
                copy.m_links.Length() != t.m_links.Length()) {
                __builtin_trap();
            }
        }
    } else if (level.m_teleporters.Length() != 0) {
        __builtin_trap();
    }
    zadCorvathGame::DestroyLevel();
    return 0;
}
