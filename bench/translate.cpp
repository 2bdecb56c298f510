// Looking up the game's texts by key: the localisation service's TranslateKey ("$word_yes" to
// the current language's text, through its per-language identifier table) on the real English
// file, beside the usual alternative, a std::unordered_map<std::string, std::string> of the same
// identifiers (its keys made once, outside the loop, so the map pays no string construction).
// Both walk every key of the file in file order.
#include "core/cvar.h"
#include "game/menu/localization.h"
#include "support/memoryPak.h"

#include <benchmark/benchmark.h>

#include <fstream>
#include <iterator>
#include <cctype>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

struct TranslateWorld {
    zadTest::ScopedMemoryPak pak;
    std::vector<std::string> keys; // "$identifier"
    std::vector<std::string> ids;  // "identifier"
    std::unordered_map<std::string, std::string> map;
    bool ok = false;

    TranslateWorld()
    {
        std::ifstream in(ZAD_SOURCE_DIR "/data/localization/loc_english.txt", std::ios::binary);
        const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        pak->Add("localization/loc_english.txt", text);
        // Lines "identifier = "text"" (the file's entries; comments and other lines are skipped).
        std::ifstream lines(ZAD_SOURCE_DIR "/data/localization/loc_english.txt");
        for (std::string line; std::getline(lines, line);) {
            size_t i = line.find_first_not_of(" \t");
            if (i == std::string::npos || !(std::isalpha(static_cast<unsigned char>(line[i])) || line[i] == '_')) {
                continue;
            }
            const size_t end = line.find_first_not_of(
                "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_", i);
            const size_t equals = line.find('=', end == std::string::npos ? line.size() : end);
            const size_t open = line.find('"', equals == std::string::npos ? line.size() : equals);
            const size_t close = line.rfind('"');
            if (end == std::string::npos || equals == std::string::npos || open == std::string::npos ||
                close == open) {
                continue;
            }
            const std::string id = line.substr(i, end - i);
            ids.push_back(id);
            keys.push_back("$" + id);
            map.emplace(id, line.substr(open + 1, close - open - 1));
        }
        ok = Translation_Local().LoadLanguage(0, "localization/loc_english.txt") && !keys.empty();
        Cvar_Set("g_language", "0");
    }
};

TranslateWorld& World()
{
    static TranslateWorld world;
    return world;
}

void Translate_Engine(benchmark::State& state)
{
    TranslateWorld& world = World();
    if (!world.ok) {
        state.SkipWithError("the English language file did not load");
        return;
    }
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(Translation_Local().TranslateKey(world.keys[i].c_str()));
        i = i + 1 == world.keys.size() ? 0 : i + 1;
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["keys"] = double(world.keys.size());
}
BENCHMARK(Translate_Engine);

void Translate_UnorderedMap(benchmark::State& state)
{
    TranslateWorld& world = World();
    size_t i = 0;
    for (auto _ : state) {
        auto found = world.map.find(world.ids[i]);
        benchmark::DoNotOptimize(found != world.map.end() ? found->second.c_str() : nullptr);
        i = i + 1 == world.ids.size() ? 0 : i + 1;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(Translate_UnorderedMap);

} // namespace

BENCHMARK_MAIN();
