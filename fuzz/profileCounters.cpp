// The crystal counters of the player profile over any ".pic" and ".nme" bytes: the input's first
// byte chooses the kind, the rest is the file. A count never exceeds the records wholly present.
#include "game/corvathProfile.h"
#include "game/defs/definitions.h"
#include "game/defs/pickupDef.h"
#include "targetSetup.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 || size > (1 << 20)) {
        return 0;
    }
    fuzzSetup::QuietParsing();
    static bool sReady = false;
    if (!sReady) {
        sReady = true;
        zadDefBlockTable& pickups = zadPickupInfoDefinition::Instance().GetBlocks();
        Defs_ReadBlocksFromText(pickups, "Pickup", "defs/pickups.txt",
                                "Pickup 1 { class zadCorvathShieldPickup }\n"
                                "Pickup 6 { class zadCorvathCrystalPickup }\n");
        zadPickupInfoDefinition::Instance().ApplyBlocks();
    }
    const uint8_t* file = data + 1;
    const uint64 length = size - 1;
    const bool enemies = (data[0] & 1) != 0;
    const int32 count = enemies ? Profile_CountCrystalEnemies(file, length, "levels/f/f.nme")
                                : Profile_CountCrystalPickups(file, length, "levels/f/f.pic");
    const uint64 records = length < 10 ? 0 : (length - 10) / (enemies ? 56 : 30);
    if (count < 0 || uint64(count) > records) {
        __builtin_trap();
    }
    return 0;
}
