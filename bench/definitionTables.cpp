// Reading the game's definition tables from a generated "defs/" set of 50 block files holding
// 2000 numbered blocks (the six kinds "DoorSfx", "Enemy", "SP_Level", "MP_Level", "Pickup",
// "SpotFX", each file with an include and macros) and the ten whole files of the named tables.
//  - PreprocessEveryFileOnce: one preprocessor pass (mcpp) and tokenising over every ".txt"
//    file, nothing else: the cost each block kind pays when it scans on its own;
//  - BlockTablesSixScans: the five block readers each gathering their blocks with their own
//    Defs_LoadBlocks (six scans of every file), then applying them;
//  - BlockTablesSharedScan: one Defs_LoadBlocks for the six kinds (what the game does at start),
//    then the same five readers applying them;
//  - WholeFiles: the nine readers of the named tables.
// Start-up reads WholeFiles plus one of the two block variants.
#include "core/cvar.h"
#include "core/defManager.h"
#include "core/lexer.h"
#include "core/parser.h"
#include "core/zpf.h"
#include "game/defs/animSeqDef.h"
#include "game/defs/bikeComputerDef.h"
#include "game/defs/bikeModDef.h"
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
#include "support/mountedPackage.h"
#include "platform/platformApp.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace {

constexpr int kFiles = 50;
constexpr int kBlocksPerFile = 40; // 2000 blocks in all
// The position of a name is its kind number: BlockFile switches on it, and BlockTablesSharedScan
// passes this array beside an array of tables in the same order. A new or moved name has to be
// followed in both, and in the literal 6 that each of them uses.
const char* const kKinds[] = {"DoorSfx", "Enemy", "SP_Level", "MP_Level", "Pickup", "SpotFX"};

// Swallows what the engine prints while it loads, so console output does not enter the measured
// times.
class QuietApp : public zadPlatformApp {
public:
    void Print(const char*, ...) override {}
    void DevPrint(const char*, ...) override {}
    void Warning(const char*, ...) override {}
    void VWarning(const char*, va_list) override {}
};
QuietApp sQuiet;

// Builds the text of one block file. It depends on the index alone, so every run measures the same
// input.
std::string BlockFile(int index)
{
    std::string text = "// Generated definitions, part " + std::to_string(index) + "\n#include \"common.h\"\n\n";
    for (int b = 0; b < kBlocksPerFile; ++b) {
        // Starting the cycle at the file's own index makes neighbouring files begin with different
        // kinds. File 1, block 2 gives kind 3 and number 200 + 42, so it is written as "MP_Level
        // 242".
        const int kind = (index + b) % 6;
        // Numbers wrap at 400, that is every 10 files, while the kinds repeat every 6, so the same
        // kind and number come back 30 files later: "DoorSfx 0" opens both file 0 and file 30.
        // MP_Level numbers are shifted to 200..599; the other kinds stay in 0..399.
        const int number = (kind == 3 ? 200 : 0) + (index * kBlocksPerFile + b) % 400;
        text += std::string(kKinds[kind]) + " " + std::to_string(number) + "\n{\n";
        switch (kind) {
        case 0:
            text += "    open door_open closed door_closed startOpening door_start\n";
            break;
        case 1:
            // SHIELD is left as a macro name on purpose: it becomes 40 through the included
            // common.h, so these blocks need the preprocessor and not just the lexer.
            text += "    model \"drone" + std::to_string(b) +
                    ".cob\"\n    brainClass zadCorvathAIBrainFly\n"
                    "    gun_1 Gun_A gun_2 Gun_B gunPositionDef_1 FP_A\n    shield SHIELD\n"
                    "    ai.thinkTime 12 ai.bAttackOnSite 1 ai.bRetreat 0 viewCone 70 maxSpeed.move 1.2\n";
            break;
        case 2:
        case 3:
            text += "    filename \"map" + std::to_string(number) + "\"\n    musictrack 3\n    minCrystals -1\n";
            break;
        case 4:
            text += "    class zadCorvathPickup\n    model \"item.mx\"\n    lightColor \"255 128 0x10\"\n"
                    "    message \"$PICKUP\"\n    giveAmount 5\n";
            break;
        default:
            text += "    particle \"particles/steam.particle\"\n    loopingSfx 12\n    bTickAlways 1\n";
            break;
        }
        text += "}\n\n";
    }
    return text;
}

// Builds 20 named records, one per line, with the same mixture of keys whichever table the file
// belongs to. The argument is the file's name and goes into the heading comment alone.
std::string WholeFile(const char* kind)
{
    std::string text = "// " + std::string(kind) + "\n";
    for (int i = 0; i < 20; ++i) {
        text += std::string("Def_") + std::to_string(i) + " { prefix P" + std::to_string(i) +
                " maxSpeed.move 1.5 startTime_1 0 endTime_1 1 pos_1 \"1 2 3\""
                " dir_1 \"0 1 0\" fireDelay_level1 5 selectSlot " +
                std::to_string(i % 8) + " story \"a\\nb\" fixedRotation \"0 0 0 1\" reloadTime 24 }\n";
    }
    return text;
}

struct Tree {
    // Must stay declared before package: members are constructed in declaration order, and the
    // initialiser of package fills this list through Members.
    std::vector<std::string> textFiles;
    zadTest::MountedPackage package;

    Tree() : package(Members(textFiles)) { zadPlatform::cApp = &sQuiet; }

    static zadTest::MountedPackage::Members Members(std::vector<std::string>& textFiles)
    {
        // common.h goes into the package but not into textFiles, so PreprocessEveryFileOnce
        // reaches it through the includes and does not open it as a file of its own.
        zadTest::MountedPackage::Members members = {{"defs/common.h", "#define SHIELD 40\n"}};
        auto add = [&](const std::string& name, const std::string& text) {
            members.push_back({name, text});
            textFiles.push_back(name);
        };
        for (int i = 0; i < kFiles; ++i) {
            add("defs/blocks" + std::to_string(i) + ".txt", BlockFile(i));
        }
        // Ten names for nine readers, since the primary weapons have an ammo file and a weapon
        // file. The names come from the definition classes, so the generated files follow if one
        // is renamed.
        const char* whole[] = {zadAnimSeqDefinition::kFileName,           zadBikeComputerDefinition::kFileName,
                               zadBikeModDefinition::kFileName,           zadEnemyGunDefinition::kFileName,
                               zadFirePositionDefinition::kFileName,      zadCorvathPlayerSkinDefinition::kFileName,
                               zadPrimaryWeaponDefinition::kAmmoFileName, zadPrimaryWeaponDefinition::kWeaponFileName,
                               zadSecondaryWeaponDefinition::kFileName,   zadSplashInfoDefinition::kFileName};
        for (const char* name : whole) {
            add(name, WholeFile(name));
        }
        return members;
    }
};

// Built on the first call and then shared by all the benchmarks. Each calls it before its timing
// loop, which keeps generating and mounting the package out of the measurement.
Tree& GetTree()
{
    static Tree tree;
    return tree;
}

void PreprocessEveryFileOnce(benchmark::State& state)
{
    Tree& tree = GetTree();
    for (auto _ : state) {
        uint64 tokens = 0;
        zadParser* parser = zadParser::Alloc();
        for (const std::string& name : tree.textFiles) {
            // A file that does not open is skipped without a Close, yet it still counts in the
            // "files" counter, which is the length of the list (50 + 10 = 60).
            if (zadLexer* lexer = parser->OpenPreprocessed(name.c_str(), nullptr)) {
                while (lexer->HasMore() && lexer->ReadToken()) {
                    ++tokens;
                }
                parser->Close();
            }
        }
        zadParser::Free(parser);
        benchmark::DoNotOptimize(tokens);
    }
    state.counters["files"] = static_cast<double>(tree.textFiles.size());
}
BENCHMARK(PreprocessEveryFileOnce)->Unit(benchmark::kMillisecond);

// The five block tables, fresh for each reading.
struct BlockTables {
    zadDoorSfxInfoDefinition doors;
    zadEnemyInfoDefinition enemies;
    zadMapInfoDefinition levels;
    zadPickupInfoDefinition pickups;
    zadCorvathSpotFXInfoDefinition effects;
};

// Adds up the lengths of the lists, so two blocks kept under one number count as two.
uint64 CountBlocks(const zadDefBlockTable& table)
{
    uint64 blocks = 0;
    Defs_ForEachNumber(table, [&](int32, const zadArray<zadDefBlock>& list) { blocks += list.Length(); });
    return blocks;
}

void BlockTablesSixScans(benchmark::State& state)
{
    GetTree();
    uint64 blocks = 0;
    for (auto _ : state) {
        // Constructed inside the loop so that no iteration starts from filled tables; making and
        // destroying them is therefore part of the time, here and in BlockTablesSharedScan.
        BlockTables t;
        t.doors.Read();
        t.enemies.Read();
        t.levels.Read();
        t.pickups.Read();
        t.effects.Read();
        // Enemy 1 is in the generated set: file 0, block 1 has kind 1 and number 1.
        benchmark::DoNotOptimize(t.enemies.Lookup(1));
        // Assigned, not added, so the counter shows the last iteration's blocks. Both variants
        // count the same four tables inside the timed loop, which keeps their times and counters
        // comparable.
        blocks = CountBlocks(t.doors.GetBlocks()) + CountBlocks(t.levels.GetSPLevelBlocks()) +
                 CountBlocks(t.levels.GetMPLevelBlocks()) + CountBlocks(t.pickups.GetBlocks());
    }
    state.counters["kept blocks"] = static_cast<double>(blocks);
}
BENCHMARK(BlockTablesSixScans)->Unit(benchmark::kMillisecond);

void BlockTablesSharedScan(benchmark::State& state)
{
    GetTree();
    uint64 blocks = 0;
    for (auto _ : state) {
        BlockTables t;
        zadDefBlockTable enemyBlocks;
        zadDefBlockTable spotBlocks;
        // Entry i receives the blocks named kKinds[i], so the order must match that array. Doors,
        // levels and pickups are filled in their own tables; the enemy and spot effect blocks go
        // to local tables that are handed to ApplyBlocks below.
        zadDefBlockTable* tables[] = {&t.doors.GetBlocks(),         &enemyBlocks,
                                      &t.levels.GetSPLevelBlocks(), &t.levels.GetMPLevelBlocks(),
                                      &t.pickups.GetBlocks(),       &spotBlocks};
        // Has to come before the ApplyBlocks calls, which work on the tables it fills.
        Defs_LoadBlocks(tables, kKinds, 6);
        t.doors.ApplyBlocks();
        t.enemies.ApplyBlocks(enemyBlocks);
        t.levels.ApplyBlocks();
        t.pickups.ApplyBlocks();
        t.effects.ApplyBlocks(spotBlocks);
        benchmark::DoNotOptimize(t.enemies.Lookup(1));
        blocks = CountBlocks(t.doors.GetBlocks()) + CountBlocks(t.levels.GetSPLevelBlocks()) +
                 CountBlocks(t.levels.GetMPLevelBlocks()) + CountBlocks(t.pickups.GetBlocks());
    }
    state.counters["kept blocks"] = static_cast<double>(blocks);
}
BENCHMARK(BlockTablesSharedScan)->Unit(benchmark::kMillisecond);

void WholeFiles(benchmark::State& state)
{
    GetTree();
    for (auto _ : state) {
        zadAnimSeqDefinition anims;
        zadBikeComputerDefinition voices;
        zadBikeModDefinition mods;
        zadEnemyGunDefinition guns;
        zadFirePositionDefinition positions;
        zadCorvathPlayerSkinDefinition skins;
        zadPrimaryWeaponDefinition primaries;
        zadSecondaryWeaponDefinition secondaries;
        zadSplashInfoDefinition splashes;
        anims.Read();
        voices.Read();
        mods.Read();
        guns.Read();
        positions.Read();
        skins.Read();
        primaries.Read();
        secondaries.Read();
        splashes.Read();
        // WholeFile writes a Def_1 record into each named table, so this key is present in the
        // file.
        benchmark::DoNotOptimize(mods.Lookup("Def_1"));
    }
}
BENCHMARK(WholeFiles)->Unit(benchmark::kMillisecond);

// Gathers a single kind and applies nothing. Set beside PreprocessEveryFileOnce, it shows what
// picking out the blocks adds to the bare pass over the files.
void OneKindScan(benchmark::State& state)
{
    GetTree();
    for (auto _ : state) {
        zadDefBlockTable table;
        Defs_LoadBlocks(table, "Enemy");
        benchmark::DoNotOptimize(table.Count());
    }
}
BENCHMARK(OneKindScan)->Unit(benchmark::kMillisecond);

} // namespace

// Expands to the program's main function, so it has to stand outside the unnamed namespace.
BENCHMARK_MAIN();
