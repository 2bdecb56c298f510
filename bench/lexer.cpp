// Tokens per second over a 1 MiB definition text: the lexer (comments, strings, numbers, braces,
// identifiers, with its positions and checks) against a plain whitespace word split with
// std::istringstream >> std::string over the same text.
#include "core/parser.h"
#include "core/taggedMemory.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>

namespace {

// Built once, on the first call, by the static's initialiser. Both benchmarks then read the very
// same bytes, and none of the building falls inside a timed loop.
const std::string& DefinitionText()
{
    static const std::string text = [] {
        std::string s;
        char block[512];
        for (int i = 0; s.size() < (1u << 20); ++i) {
            // The values vary with i but are the same on every run: block 95 has damage 15 (10 +
            // 95 % 90), speed 4.95, level 11 and fire_0.
            std::snprintf(block, sizeof(block),
                          "// weapon %d\n"
                          "weapon weapon_%d {\n"
                          "    damage %d\n"
                          "    speed %d.%02d\n"
                          "    model \"models/weapons/w%d.mx\"\n"
                          "    color { 0.5 0.25 1 }\n"
                          "    /* tuning for level %d */\n"
                          "    flags fire_rate-2 homing\n"
                          "    sound = \"sounds/fire_%d\" ;\n"
                          "}\n\n",
                          i, i, 10 + i % 90, i % 7, i % 100, i, i % 12, i % 5);
            s += block;
        }
        // Cuts to exactly 1 MiB; the next resize steps back to just after the last closing brace
        // at a line end. A color line ends that way too, so the last weapon may be left without
        // its own closing brace.
        s.resize(1u << 20);
        // End on a line break so that no block is cut inside a string or comment.
        s.resize(s.rfind("}\n") + 2);
        return s;
    }();
    return text;
}

void BM_LexerTokens(benchmark::State& state)
{
    const std::string& text = DefinitionText();
    char* buffer = static_cast<char*>(ZAD_MALLOC(text.size() + 1, zadTaggedMemory::StaticHeap));
    std::memcpy(buffer, text.data(), text.size());
    buffer[text.size()] = '\0';
    zadParser* parser = zadParser::Alloc();
    zadLexer* lexer = parser->PushFile("defs/bench.txt", buffer, static_cast<int64>(text.size()));

    int64 tokens = 0;
    for (auto _ : state) {
        // Back to the start of the text, so that later iterations read all of it again.
        lexer->Reset();
        int64 n = 0;
        while (lexer->ReadToken()) {
            ++n;
        }
        benchmark::DoNotOptimize(n);
        tokens += n;
    }
    state.SetItemsProcessed(tokens);
    state.SetBytesProcessed(static_cast<int64>(text.size()) * state.iterations());
    // The two benchmarks split the text differently (here "// weapon 7" is a comment, for the word
    // split it is three words), so bytes per second compare directly and items per second do not.
    state.counters["tokens/pass"] = static_cast<double>(tokens) / static_cast<double>(state.iterations());
    zadParser::Free(parser);
}
BENCHMARK(BM_LexerTokens)->Unit(benchmark::kMillisecond);

void BM_IStringStreamWords(benchmark::State& state)
{
    const std::string& text = DefinitionText();
    int64 tokens = 0;
    for (auto _ : state) {
        // The stream makes its own copy of the text, so a copy of about 1 MiB is part of each
        // timed pass.
        std::istringstream in(text);
        std::string word;
        int64 n = 0;
        while (in >> word) {
            ++n;
        }
        benchmark::DoNotOptimize(n);
        tokens += n;
    }
    state.SetItemsProcessed(tokens);
    state.SetBytesProcessed(static_cast<int64>(text.size()) * state.iterations());
    state.counters["tokens/pass"] = static_cast<double>(tokens) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_IStringStreamWords)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
