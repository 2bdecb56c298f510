// The level block of a save game over arbitrary bytes (a save from elsewhere), restored into a
// new level of the "box" map: a damaged block is refused and leaves no saved records in the
// level; an accepted one saves again and is restored from that save.
#include "../tests/support/levelWriter.h"
#include "core/archive.h"
#include "framework/exception.h"
#include "levelTarget.h"

#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 8 || size > (1 << 20)) {
        return 0;
    }
    fuzzLevel::BytesPak& pak = fuzzLevel::Begin();
    static const zadTest::LevelFixture sBox = zadTest::BoxLevel();
    pak.m_files["levels/box/box.mxv"] = zadTest::WriteMXV(sBox.mxv);
    pak.m_files["levels/box/box.bsp"] = zadTest::WriteBSP(sBox.bsp);
    pak.m_files["levels/box/box.PBS"] = zadTest::WritePBS(sBox.pbs);
    std::vector<uint8_t> bytes(data, data + size);
    zadArchive archive(bytes.data(), int32(bytes.size()));
    zadCorvathLevel& level = *zadCorvathGame::GetLevel().Get();
    try {
        if (level.LoadState(archive)) {
            fuzzLevel::Query(level);
            zadArchive again;
            again.Create();
            level.SaveState(again);
            zadCorvathLevel& restored = zadCorvathGame::CreateLevel();
            if (!restored.LoadState(again)) {
                __builtin_trap();
            }
        } else if (level.m_triggerAreas.Length() != 0 || !level.m_triggerSystem.IsEmpty() ||
                   level.m_nodeManager.m_nodes.Length() != 0 || level.m_teleporters.Length() != 0 ||
                   level.m_externalForces.Length() != 0 || level.m_restartPoints.Length() != 0 ||
                   (level.m_groups.Length() != 0 &&
                    (!level.m_groups[0].m_teleporters.IsEmpty() || !level.m_groups[0].m_externalForces.IsEmpty() ||
                     level.m_groups[0].m_restartPoints.Length() != 0))) {
            __builtin_trap();
        }
    } catch (const zadException&) {
        // A map the package lacks: the game's error, as for a level change.
    }
    zadCorvathGame::DestroyLevel();
    return 0;
}
