// The player profile's file with 50 levels (seven results each) and 2000 crystal keys, in a
// temporary folder:
//  - BM_ProfileSave: Save (the text built from the statistics, written to "profile.zdict.tmp",
//    every write and the close checked, renamed over the file); BM_StdioWrite: the same bytes
//    written with fopen/fwrite/fclose (the usual way);
//  - BM_ProfileLoad: Load (read, lexed, parsed into the statistics); BM_StdioScan: the same file
//    read with stdio as such files usually are, fscanf of each key and quoted value into an
//    unordered_map; BM_StdioRead: its bytes only, fopen/fread/fclose (the floor).
// Targets: within 2x of stdio, both under 10 ms.
#include "support/quietApp.h"

#include "game/corvathProfile.h"
#include "platform/platformApp.h"

#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <unordered_map>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct ProfileBenchWorld {
    zadTest::QuietApp app;
    zadPlatformApp* savedApp = nullptr;
    fs::path folder;
    std::string path;
    zadCorvathProfileLocal profile;
    std::string bytes;

    ProfileBenchWorld()
    {
        savedApp = zadPlatform::cApp;
        zadPlatform::cApp = &app;
        char name[] = "/tmp/profileBenchXXXXXX";
        if (mkdtemp(name) != nullptr) {
            folder = name;
        }
        path = (folder / "profile.zdict").string();
        profile.m_pathOverride = path.c_str();
        profile.Load(); // a first run: defaults that save
        char key[96];
        for (int level = 0; level < 50; ++level) {
            for (const char* field : {"completed", "gold", "totalGold", "crystals", "totalCrystals", "secrets",
                                      "bestTime"}) {
                std::snprintf(key, sizeof(key), "level.Level_%02d.%s", level, field);
                profile.SetStatInt(key, level * 7 + 3);
            }
        }
        for (int i = 0; i < 2000; ++i) {
            std::snprintf(key, sizeof(key), "crystal.Level_%02d.pickup_%d", i % 50, i);
            profile.SetStatInt(key, 1);
        }
        profile.Save();
        std::FILE* in = std::fopen(path.c_str(), "rb");
        if (in != nullptr) {
            char buffer[65536];
            size_t n = 0;
            while ((n = std::fread(buffer, 1, sizeof(buffer), in)) > 0) {
                bytes.append(buffer, n);
            }
            std::fclose(in);
        }
    }
    ~ProfileBenchWorld()
    {
        std::error_code ignored;
        fs::remove_all(folder, ignored);
        zadPlatform::cApp = savedApp;
    }
};

ProfileBenchWorld& TheProfileWorld()
{
    static ProfileBenchWorld* world = new ProfileBenchWorld();
    return *world;
}

void ProfileBenchBytes(benchmark::State& state, const ProfileBenchWorld& world)
{
    state.counters["fileBytes"] = double(world.bytes.size());
    state.counters["targetMs"] = 10.0;
}

void BM_ProfileSave(benchmark::State& state)
{
    ProfileBenchWorld& world = TheProfileWorld();
    for (auto _ : state) {
        if (!world.profile.Save()) {
            state.SkipWithError("Save failed");
            return;
        }
    }
    ProfileBenchBytes(state, world);
}
BENCHMARK(BM_ProfileSave)->Unit(benchmark::kMillisecond);

void BM_StdioWrite(benchmark::State& state)
{
    ProfileBenchWorld& world = TheProfileWorld();
    const std::string path = (world.folder / "stdio.zdict").string();
    for (auto _ : state) {
        std::FILE* out = std::fopen(path.c_str(), "wb");
        std::fwrite(world.bytes.data(), 1, world.bytes.size(), out);
        std::fclose(out);
    }
    ProfileBenchBytes(state, world);
}
BENCHMARK(BM_StdioWrite)->Unit(benchmark::kMillisecond);

void BM_ProfileLoad(benchmark::State& state)
{
    ProfileBenchWorld& world = TheProfileWorld();
    for (auto _ : state) {
        if (!world.profile.Load()) {
            state.SkipWithError("Load failed");
            return;
        }
    }
    if (world.profile.GetStatInt("crystal.Level_07.pickup_1007") != 1) {
        state.SkipWithError("the profile did not read back");
    }
    ProfileBenchBytes(state, world);
}
BENCHMARK(BM_ProfileLoad)->Unit(benchmark::kMillisecond);

void BM_StdioRead(benchmark::State& state)
{
    ProfileBenchWorld& world = TheProfileWorld();
    std::vector<char> buffer(world.bytes.size() + 1);
    for (auto _ : state) {
        std::FILE* in = std::fopen(world.path.c_str(), "rb");
        const size_t n = std::fread(buffer.data(), 1, buffer.size(), in);
        std::fclose(in);
        benchmark::DoNotOptimize(n);
    }
    ProfileBenchBytes(state, world);
}
BENCHMARK(BM_StdioRead)->Unit(benchmark::kMillisecond);

void BM_StdioScan(benchmark::State& state)
{
    ProfileBenchWorld& world = TheProfileWorld();
    std::unordered_map<std::string, std::string> stats;
    for (auto _ : state) {
        stats.clear();
        std::FILE* in = std::fopen(world.path.c_str(), "rb");
        char key[256];
        char value[256];
        // "profile", "{", then key "value" lines up to "}".
        if (std::fscanf(in, "%255s %255s", key, value) == 2) {
            while (std::fscanf(in, " %255s \"%255[^\"]\"", key, value) == 2) {
                stats.emplace(key, value);
            }
        }
        std::fclose(in);
    }
    if (stats.size() < 2000) {
        state.SkipWithError("the file did not scan");
    }
    ProfileBenchBytes(state, world);
}
BENCHMARK(BM_StdioScan)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
