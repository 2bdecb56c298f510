// Loading the numbered definition blocks of a "defs/" tree of 200 files, as the game does at
// start: the six block names ("DoorSfx", "Enemy", "SP_Level", "MP_Level", "Pickup", "SpotFX").
//  - SixSeparateLoads: one Defs_LoadBlocks call per block name, so every file is listed,
//    preprocessed and read six times;
//  - OneLoadForSixNames: one call for the six names, each file preprocessed and read once.
// The package is made in a temporary base directory.
#include "core/cvar.h"
#include "core/defManager.h"
#include "core/zpf.h"
#include "platform/platformApp.h"
#include "support/mountedPackage.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace {

constexpr int kFiles = 200;
const char* const kNames[] = {"DoorSfx", "Enemy", "SP_Level", "MP_Level", "Pickup", "SpotFX"};

class QuietApp : public zadPlatformApp {
public:
    void Print(const char*, ...) override {}
    void Warning(const char*, ...) override {}
    void VWarning(const char*, va_list) override {}
};
QuietApp sQuiet;

// One definition file of about 6 KB: a comment header, an include, and 24 blocks of the six
// kinds with a dozen pairs each.
std::string DefinitionFile(int index)
{
    std::string text = "// Definitions, part " + std::to_string(index) + "\n#include \"common.h\"\n\n";
    for (int b = 0; b < 24; ++b) {
        const char* kind = kNames[(index + b) % 6];
        text += std::string(kind) + " " + std::to_string(index * 24 + b) + "\n{\n";
        text += "    name \"" + std::string(kind) + "_" + std::to_string(b) + "\"\n";
        text += "    model \"models/" + std::to_string(index) + "/mesh" + std::to_string(b) + ".mdl\"\n";
        text += "    health " + std::to_string(100 + b) + "\n    speed 1.5\n    scale 0.75\n";
        text += "    origin \"" + std::to_string(b) + " 16.5 -32\"\n    sound \"sfx/hit" + std::to_string(b % 4) +
                ".wav\"\n";
        text += "    damage DEFAULT_DAMAGE\n    radius 48\n    flags 3\n    team 1\n    spawn \"on start\"\n}\n\n";
    }
    return text;
}

struct Tree {
    zadTest::MountedPackage package;

    Tree() : package(Members()) { zadPlatform::cApp = &sQuiet; }

    static zadTest::MountedPackage::Members Members()
    {
        zadTest::MountedPackage::Members members = {{"defs/common.h", "#define DEFAULT_DAMAGE 10\n"}};
        for (int i = 0; i < kFiles; ++i) {
            members.push_back({"defs/part" + std::to_string(i) + ".txt", DefinitionFile(i)});
        }
        return members;
    }
};

Tree& GetTree()
{
    static Tree tree;
    return tree;
}

uint64 CountBlocks(zadDefBlockTable* tables)
{
    uint64 blocks = 0;
    for (int i = 0; i < 6; ++i) {
        for (const auto& node : tables[i]) {
            blocks += node.value.Length();
        }
    }
    return blocks;
}

void SixSeparateLoads(benchmark::State& state)
{
    GetTree();
    uint64 blocks = 0;
    for (auto _ : state) {
        zadDefBlockTable tables[6];
        for (int i = 0; i < 6; ++i) {
            Defs_LoadBlocks(tables[i], kNames[i]);
        }
        blocks = CountBlocks(tables);
    }
    state.counters["blocks"] = static_cast<double>(blocks);
}
BENCHMARK(SixSeparateLoads)->Unit(benchmark::kMillisecond);

void OneLoadForSixNames(benchmark::State& state)
{
    GetTree();
    uint64 blocks = 0;
    for (auto _ : state) {
        zadDefBlockTable tables[6];
        zadDefBlockTable* pointers[6];
        for (int i = 0; i < 6; ++i) {
            pointers[i] = &tables[i];
        }
        Defs_LoadBlocks(pointers, kNames, 6);
        blocks = CountBlocks(tables);
    }
    state.counters["blocks"] = static_cast<double>(blocks);
}
BENCHMARK(OneLoadForSixNames)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
