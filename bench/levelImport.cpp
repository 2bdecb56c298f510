// The level import ("importrl2tomxl") of the game's first level "alpha" and of generated grids
// of 16, 100 and 256 rooms (with a path node in every room), stage by stage as counters: read,
// compilers (BSP, portals, visibility), geometry file with the light grid, object files. Beside
// them in the same run: the map reader against the engine lexer alone over the same text, and
// the level files written through the file write stream against the same bytes in one write.
#include "core/cvar.h"
#include "core/lexer.h"
#include "core/parser.h"
#include "core/taggedMemory.h"
#include "framework/bufferStream.h"
#include "framework/fileHandle.h"
#include "platform/platformApp.h"
#include "platform/platformFile.h"
#include "support/memoryPak.h"
#include "support/parallelJobsHelpers.h"
#include "support/roomPolygons.h"
#include "support/workingFolder.h"
#include "tools/levelImport.h"
#include "tools/mapReader.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <sched.h>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Swallows the engine's prints and warnings, so that console output neither enters the timed loops
// nor breaks up the benchmark's report.
class QuietApp : public zadPlatformApp {
public:
    void Print(const char*, ...) override {}
    void Warning(const char*, ...) override {}
};

// The memory package, a private base folder and the job threads, once.
struct Setup {
    // The order matters: the app and the pak are in place before any engine call, and the base
    // folder exists before it becomes the working folder.
    Setup()
    {
        zadPlatform::cApp = &quiet;
        zad::cPakFile = &pak;
        char pattern[] = "/tmp/zadbench-XXXXXX";
        base = mkdtemp(pattern) ? pattern : "/tmp";
        // The provider looks up Get() when it is called, so nothing may ask for the base path
        // before this constructor returns: entering a static's initialization again from within is
        // undefined.
        SetBasePathProvider([] { return Get().base.c_str(); });
        // The import writes "bspinfo.txt" into the working folder.
        inBase = std::make_unique<zadTest::ScopedWorkingFolder>(base);
        cpu_set_t set;
        CPU_ZERO(&set);
        // Counts the CPUs this process may run on, not the machine's, so a run pinned to two cores
        // gets 2 as its worker count; 4 stands in when the query fails.
        jobtest::UseWorkers(sched_getaffinity(0, sizeof(set), &set) == 0 ? CPU_COUNT(&set) : 4);
        std::ifstream in(fs::path(ZAD_SOURCE_DIR) / "data/maps/alpha.map", std::ios::binary);
        pak.Add("maps/alpha.map", std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()));
        // The side is squared for the name: 4, 10 and 16 give grid16, grid100 and grid256.
        // Import_Grid's arguments and the two reader benchmarks rely on these names.
        for (uint32 side : {4u, 10u, 16u}) {
            pak.Add("maps/grid" + std::to_string(side * side) + ".map", GridText(side));
        }
    }
    ~Setup()
    {
        // The scoped working folder ends before its directory is deleted.
        inBase.reset();
        // Takes the error of a failed removal, which would otherwise be thrown out of a destructor
        // and end the program.
        std::error_code ignored;
        fs::remove_all(base, ignored);
    }
    static Setup& Get()
    {
        // Built on the first call and kept until exit. The benchmarks call Get() ahead of their
        // loops, so the setup is never timed.
        static Setup setup;
        return setup;
    }
    // A grid of rooms with a player start and a path node in every room.
    static std::string GridText(uint32 side)
    {
        std::string actors;
        // Holds both lines of one room; snprintf would silently cut a longer text, so check the
        // size when the format grows.
        char line[200];
        for (uint32 y = 0; y < side; ++y) {
            for (uint32 x = 0; x < side; ++x) {
                // The middle of the room: x = 3 gives 3.5 room sizes.
                const float cx = (x + 0.5f) * roomtest::kRoomSize, cy = (y + 0.5f) * roomtest::kRoomSize;
                std::snprintf(line, sizeof(line),
                              "playerStart { origin %g %g 96 direction 1 0 0 upVector 0 0 1 }\n"
                              "pathNode { name \"n%u_%u\" origin %g %g 96 radius 40 netMask 1 }\n",
                              double(cx), double(cy), x, y, double(cx), double(cy));
                actors += line;
            }
        }
        return roomtest::MapText(roomtest::Grid(side, side), actors);
    }

    QuietApp quiet;
    zadTest::MemoryPak pak;
    std::string base;
    std::unique_ptr<zadTest::ScopedWorkingFolder> inBase;
};

// Sums each import's stage times and reports their mean per iteration. The factor 1e3 turns
// seconds into milliseconds: 0.006 s of reading over 3 iterations shows as 2 ms.
void Import(benchmark::State& state, const char* map)
{
    Setup::Get();
    zadImportTimes sum;
    for (auto _ : state) {
        if (!Import_Level(map, zadImportOptions())) {
            state.SkipWithError("the import failed");
            return;
        }
        // Holds the latest import only, so it has to be added up before the next iteration.
        const zadImportTimes& t = Import_LastTimes();
        sum.read += t.read;
        sum.compilers += t.compilers;
        sum.geometry += t.geometry;
        sum.actors += t.actors;
    }
    const double n = double(state.iterations());
    state.counters["read_ms"] = sum.read * 1e3 / n;
    state.counters["compilers_ms"] = sum.compilers * 1e3 / n;
    state.counters["geometry_ms"] = sum.geometry * 1e3 / n;
    state.counters["actors_ms"] = sum.actors * 1e3 / n;
}

void Import_Alpha(benchmark::State& state)
{
    Import(state, "maps/alpha.map");
}
// Wall time, because CPU time would by default cover the benchmark's own thread and miss the work
// done on the job threads.
BENCHMARK(Import_Alpha)->UseRealTime()->Unit(benchmark::kMillisecond);

void Import_Grid(benchmark::State& state)
{
    // The argument is the number of rooms, not the side. The temporary string lives until Import
    // returns, which keeps the pointer valid.
    Import(state, ("maps/grid" + std::to_string(state.range(0)) + ".map").c_str());
}
BENCHMARK(Import_Grid)->Arg(16)->Arg(100)->Arg(256)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(3);

// ---- the reader against the lexer alone ----

const std::string& ReaderText()
{
    // The same text as maps/grid100.map, as GridText gives equal output for equal sides. Only its
    // size is used, for the bytes per second.
    static const std::string text = Setup::GridText(10);
    return text;
}

void MapReader_Read(benchmark::State& state)
{
    Setup::Get();
    zadArray<zadImportGroup> groups;
    for (auto _ : state) {
        // Empties the array so that one pass's groups do not carry over into the next; this
        // clearing is part of the measured time.
        groups.Clear();
        ReadCorvathMapTextFile("maps/grid100.map", groups);
        benchmark::DoNotOptimize(groups.Length());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(ReaderText().size()));
}
BENCHMARK(MapReader_Read)->Unit(benchmark::kMillisecond);

void MapReader_LexerAlone(benchmark::State& state)
{
    Setup::Get();
    for (auto _ : state) {
        // Allocating, opening and freeing stay inside the loop, since the reader is also given
        // just a file name and its time covers the whole call. The lexer comes from the parser and
        // is not used after Free.
        zadParser* parser = zadParser::Alloc();
        zadLexer* lexer = parser->Open("maps/grid100.map");
        int64_t tokens = 0;
        while (lexer->ReadToken()) {
            ++tokens;
        }
        benchmark::DoNotOptimize(tokens);
        zadParser::Free(parser);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(ReaderText().size()));
}
BENCHMARK(MapReader_LexerAlone)->Unit(benchmark::kMillisecond);

// ---- writing: the stream against one write ----

struct LevelBytes {
    std::vector<std::string> files;
    size_t total = 0;
};

// Imports alpha once and keeps the bytes of its level files in memory. Both write benchmarks call
// this before their loops, so neither times the import, and both write the same files in the same
// order.
const LevelBytes& AlphaFiles()
{
    static const LevelBytes bytes = [] {
        Setup& s = Setup::Get();
        Import_Level("maps/alpha.map", zadImportOptions());
        LevelBytes b;
        for (const auto& entry : fs::directory_iterator(fs::path(s.base) / "levels" / "alpha")) {
            std::ifstream in(entry.path(), std::ios::binary);
            b.files.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
            b.total += b.files.back().size();
        }
        return b;
    }();
    return bytes;
}

void WriteLevelFiles_Stream(benchmark::State& state)
{
    const LevelBytes& b = AlphaFiles();
    const std::string path = Setup::Get().base + "/stream.bin";
    for (auto _ : state) {
        // All files go to one path in turn, each with its own open and close, so those costs count
        // once per file here and in the single write.
        for (const std::string& bytes : b.files) {
            zadBufferStreamFileWrite stream;
            stream.Open(path.c_str());
            for (const char c : bytes) {
                // One call per byte, so the result shows what the stream adds to each byte.
                stream.WriteByte(uint8(c));
            }
            stream.Close();
        }
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(b.total));
}
BENCHMARK(WriteLevelFiles_Stream)->Unit(benchmark::kMicrosecond);

void WriteLevelFiles_OneWrite(benchmark::State& state)
{
    const LevelBytes& b = AlphaFiles();
    const std::string path = Setup::Get().base + "/whole.bin";
    for (auto _ : state) {
        for (const std::string& bytes : b.files) {
            zadFileHandle* file = zadPlatform::cFile->OpenFileWrite(path.c_str(), false);
            file->Write(bytes.data(), bytes.size());
            // Deleted within the loop, so that letting go of the file is timed as the stream's
            // Close is.
            delete file;
        }
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(b.total));
}
BENCHMARK(WriteLevelFiles_OneWrite)->Unit(benchmark::kMicrosecond);

} // namespace
BENCHMARK_MAIN();
