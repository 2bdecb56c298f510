// The PIC reader over arbitrary bytes, in single player and in a multiplayer mode: a damaged file
// is refused and leaves no points; the points of an accepted one tick, are activated and
// released, and keep their saved form. Pickups are made by a service that makes none, so only the
// reader and the points run.
#include "flightTarget.h"

#include "core/defManager.h"
#include "framework/delegate.h"
#include "game/defs/pickupDef.h"
#include "game/level/corvathPickup.h"
#include "game/level/corvathRegenPoint.h"

#include <cstdint>

namespace {

void PICFuzzDefinitions()
{
    static const bool read = [] {
        zadPickupInfoDefinition& pickups = zadPickupInfoDefinition::Instance();
        Defs_ReadBlocksFromText(pickups.GetBlocks(), "Pickup", "defs/pickups.txt",
                                "Pickup 0 { class zadCorvathPickup model none }\n"
                                "Pickup 1 { class zadCorvathCrystalPickup model none spawnIfHave 0 }\n"
                                "Pickup 2 { class zadCorvathBountyPickup model none bFilterBounty 1 }\n"
                                "Pickup 3 { class zadCorvathNoClass model none svCvar developer }\n");
        pickups.ApplyBlocks();
        return true;
    }();
    (void)read;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1 << 20)) {
        return 0;
    }
    static zadCorvathPickupService sNoPickups;
    zadGame::cPickups = &sNoPickups;
    PICFuzzDefinitions();
    for (int32 mode : {0, 3}) {
        zadCorvathLevel& level = fuzzFlight::Begin();
        if (RegenPoint_LoadPIC(level, data, size, "levels/fuzz/fuzz.pic", mode)) {
            for (int32 tic = 0; tic < 4; ++tic) {
                zadDelegateTable::GetGlobal().Execute("OnTick");
            }
            for (uint64 i = 0; i < level.m_regenPoints.Length() && i < 64; ++i) {
                zadCorvathRegenPoint& p = *level.m_regenPoints[i];
                p.Activate();
                p.Release();
                if (p.m_nGroup < 0 || uint32(p.m_nGroup) >= level.GroupCount()) {
                    __builtin_trap(); // a point always lies in a group the level has
                }
            }
            zadArchive archive;
            archive.Create();
            RegenPoint_WriteAll(archive, level);
            const uint64 count = level.m_regenPoints.Length();
            fuzzFlight::Reader reader(archive);
            if (!RegenPoint_ReadAll(reader.Get(), level) || level.m_regenPoints.Length() != count) {
                __builtin_trap();
            }
        } else if (level.m_regenPoints.Length() != 0) {
            __builtin_trap();
        }
        zadCorvathGame::DestroyLevel();
    }
    return 0;
}
