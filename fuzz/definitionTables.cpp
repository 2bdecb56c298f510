// The fourteen definition readers over arbitrary definition text held in memory: the text is
// parsed as a whole definition file and applied to fresh tables of the nine whole-file kinds, and
// scanned for each of the six block kinds and applied to fresh tables of the five block kinds.
// Whatever the bytes, reading ends, never overruns, and a parse error is an exception (errors are
// taken as game-thread errors here) after which the parser has gone back to the pool. Nothing is
// read from or written to any file.
#include "core/parser.h"
#include "core/zpf.h"
#include "framework/exception.h"
#include "game/defs/animSeqDef.h"
#include "game/defs/bikeComputerDef.h"
#include "game/defs/bikeModDef.h"
#include "game/defs/definitions.h"
#include "game/defs/doorSfxDef.h"
#include "game/defs/enemyDef.h"
#include "game/defs/enemyGunDef.h"
#include "game/defs/firePositionDef.h"
#include "game/defs/mapInfoDef.h"
#include "game/defs/pickupDef.h"
#include "game/defs/playerSkinDef.h"
#include "game/defs/primaryWeaponDef.h"
#include "game/defs/secondaryWeaponDef.h"
#include "game/defs/splashDef.h"
#include "game/defs/spotFxDef.h"
#include "targetSetup.h"

#include <string>

namespace {

// Counters are sized only within the bounded pickup types.
class CheckingHooks : public zadDefinitionHooks {
public:
    void ResizePickupCounts(uint32 count) override
    {
        if (count == 0 || count > uint32(zadPickupInfoDefinition::kMaxPickupType) + 1) {
            __builtin_trap();
        }
    }
};
CheckingHooks sHooks;

// The line lookup of refused pickup types looks for the file in the package file system, which
// is mounted over an empty temporary folder: the file is never found.
constexpr const char* kFile = "defs/fuzz.txt";

void ReadWholeFiles(const char* text)
{
    zadDefFile file;
    try {
        Defs_ParseText(kFile, text, file);
    } catch (const zadException&) {
        return;
    }
    zadAnimSeqDefinition anims;
    anims.ReadDefinitions(file);
    zadBikeComputerDefinition voices;
    voices.ReadDefinitions(file);
    zadBikeModDefinition mods;
    mods.ReadDefinitions(file);
    zadEnemyGunDefinition guns;
    guns.ReadDefinitions(file);
    zadFirePositionDefinition positions;
    positions.ReadDefinitions(file);
    zadCorvathPlayerSkinDefinition skins;
    skins.ReadDefinitions(file);
    zadPrimaryWeaponDefinition primaries;
    primaries.ParseAmmoFile(file);
    primaries.ParseWeaponFile(file);
    zadSecondaryWeaponDefinition secondaries;
    secondaries.ReadDefinitions(file);
    zadSplashInfoDefinition splashes;
    splashes.ReadDefinitions(file);

    // Every name read can be looked up again, and the select slots stay in range.
    const zadArray<zadStr>& names = file.GetNames();
    for (uint32 i = 0; i < names.Length(); ++i) {
        if (!voices.Lookup(names[i].c_str()) || !mods.Lookup(names[i].c_str()) || !splashes.Lookup(names[i].c_str())) {
            __builtin_trap();
        }
        if (const zadFirePositionList* list = positions.Lookup(names[i].c_str())) {
            if (list->Length() == 0) {
                __builtin_trap();
            }
        }
    }
    if (primaries.GetHighestSelectSlot() < 0 || secondaries.GetHighestSelectSlot() < 0) {
        __builtin_trap();
    }
}

template <typename Apply>
void ReadBlockKind(const char* blockName, const char* text, zadDefBlockTable& table, Apply apply)
{
    try {
        Defs_ReadBlocksFromText(table, blockName, kFile, text);
    } catch (const zadException&) {
        return;
    }
    apply();
}

void ReadBlockFiles(const char* text)
{
    zadDoorSfxInfoDefinition doors;
    ReadBlockKind("DoorSfx", text, doors.GetBlocks(), [&] { doors.ApplyBlocks(); });
    zadDefBlockTable enemyBlocks;
    zadEnemyInfoDefinition enemies;
    ReadBlockKind("Enemy", text, enemyBlocks, [&] {
        enemies.ApplyBlocks(enemyBlocks);
        Defs_ForEachNumber(enemyBlocks, [&](int32 number, const zadArray<zadDefBlock>&) {
            const zadEnemyInfo* e = enemies.Lookup(static_cast<uint32>(number));
            if (!e) {
                __builtin_trap();
            }
            for (uint32 i = 0; i < e->gun.Length() + 2; ++i) {
                (void)e->GetGunPositionDef(i);
            }
        });
    });
    zadMapInfoDefinition levels;
    ReadBlockKind("SP_Level", text, levels.GetSPLevelBlocks(), [] {});
    ReadBlockKind("MP_Level", text, levels.GetMPLevelBlocks(), [&] {
        levels.ApplyBlocks();
        zadArray<zadMapInfo*> run;
        levels.AppendRun(0, run);
        levels.AppendRun(zadMapInfoDefinition::kFirstMPLevel, run);
        (void)levels.FindInBlocks(levels.GetSPLevelBlocks(), "alpha");
    });
    zadPickupInfoDefinition pickups;
    ReadBlockKind("Pickup", text, pickups.GetBlocks(), [&] { pickups.ApplyBlocks(); });
    zadDefBlockTable spotBlocks;
    zadCorvathSpotFXInfoDefinition effects;
    ReadBlockKind("SpotFX", text, spotBlocks, [&] { effects.ApplyBlocks(spotBlocks); });
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1 << 16)) {
        return 0;
    }
    fuzzSetup::QuietParsing();
    zad::cDefinitionHooks = &sHooks;
    fuzzSetup::MountTemporaryBase();
    // The text ends at its first NUL, as a file read by the parser does.
    const std::string text(reinterpret_cast<const char*>(data), size);
    ReadWholeFiles(text.c_str());
    ReadBlockFiles(text.c_str());
    if (zadParser::GetUsedCount() != 0) {
        __builtin_trap();
    }
    return 0;
}
