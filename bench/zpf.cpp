// The package file system beside its peers, in one run:
//  - reading a deflated member whole through ReadFile, against zlib inflating the same deflate
//    stream from memory into a new buffer (and, for reference, zlib inflate plus CRC-32, the cost
//    of a member's first read, which checks the checksum once);
//  - reading a stored member whole through ReadFile, against a plain read of the same bytes from a
//    loose file (open, length, allocate, read, close);
//  - member lookup in a package of 20 000 members, against std::unordered_map lookup of the same
//    names, in shuffled order over all names (argument 0) and over 64 names that stay in the
//    first-level cache (argument 1, which shows the computation alone).
// Packages live in a temporary directory on disk (the page cache holds them after the first read).
#include "core/cvar.h"
#include "core/taggedMemory.h"
#include "core/zpf.h"
#include "support/zipWriter.h"

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <random>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_map>
#include <vector>

namespace {

constexpr size_t kTextSize = 8 * 1024 * 1024;
constexpr size_t kStoredSize = 8 * 1024 * 1024;
constexpr int kLookupMembers = 20000;

using zadTest::RawDeflate;

// Writes the archive to path.
void WriteZip(const zadTest::ZipWriter& writer, const std::string& path)
{
    const std::string zip = writer.Bytes();
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f || std::fwrite(zip.data(), 1, zip.size(), f) != zip.size()) {
        std::abort();
    }
    std::fclose(f);
}

struct Fixture {
    std::string dir;
    std::string text;
    std::string deflated;
    std::string noise;
    std::string loosePath;
    std::vector<std::string> names; // lookup names, shuffled
    std::vector<const char*> namePointers;
    std::vector<const char*> argv;

    Fixture()
    {
        char pattern[] = "/tmp/zadzpfbench-XXXXXX";
        dir = mkdtemp(pattern);
        for (uint32 line = 0; text.size() < kTextSize; ++line) {
            text += "weapon_" + std::to_string(line % 977) + " { damage " + std::to_string(line * 13 % 1000) +
                    " speed 12.5 model \"models/ship_" + std::to_string(line % 31) + ".mx\" }\n";
        }
        text.resize(kTextSize);
        deflated = RawDeflate(text);
        noise.resize(kStoredSize);
        uint64 x = 88172645463325252ull;
        for (char& c : noise) {
            x ^= x << 13;
            x ^= x >> 7;
            x ^= x << 17;
            c = static_cast<char>(x >> 56);
        }

        zadTest::ZipWriter base;
        base.Add("defs/text.txt", 8, text, deflated);
        base.Add("data/noise.bin", 0, noise, noise);
        WriteZip(base, dir + "/CorvathTQ.zpf");

        zadTest::ZipWriter many;
        for (int i = 0; i < kLookupMembers; ++i) {
            char name[64];
            std::snprintf(name, sizeof(name), "defs/group_%02d/weapon_%05d.txt", i % 50, i);
            names.push_back(name);
            many.Add(name, 0, "x", "x");
        }
        std::filesystem::create_directories(dir + "/mods");
        WriteZip(many, dir + "/mods/many.zpf");
        std::mt19937 rng(7);
        std::shuffle(names.begin(), names.end(), rng);
        for (const std::string& n : names) {
            namePointers.push_back(n.c_str());
        }

        loosePath = dir + "/noise.bin";
        FILE* f = std::fopen(loosePath.c_str(), "wb");
        std::fwrite(noise.data(), 1, noise.size(), f);
        std::fclose(f);

        argv = {"bench", "-basepath", dir.c_str()};
        PakFile_SetCommandLine(static_cast<int32>(argv.size()), argv.data());
        zad::cPakFile->Init();
        zad::cPakFile->LoadZipFile("CorvathTQ.zpf", true);
        zad::cPakFile->LoadModPackages();
    }
    ~Fixture()
    {
        zad::cPakFile->Shutdown();
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
};

Fixture& Data()
{
    static Fixture fixture;
    return fixture;
}

void ReadThroughPakFile(benchmark::State& state, const char* name, size_t size)
{
    Data();
    for (auto _ : state) {
        void* data = nullptr;
        int64 length = zad::cPakFile->ReadFile(name, &data, &zadTaggedMemory::StaticHeap, kPakFileMaxText);
        if (length != static_cast<int64>(size)) {
            state.SkipWithError("read failed");
            break;
        }
        benchmark::DoNotOptimize(data);
        ZAD_FREE(data);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(size));
}

void BM_ZpfReadDeflated(benchmark::State& state)
{
    ReadThroughPakFile(state, "defs/text.txt", kTextSize);
}

void InflateDirect(benchmark::State& state, bool withCrc)
{
    Fixture& f = Data();
    for (auto _ : state) {
        char* out = static_cast<char*>(std::malloc(kTextSize + 1));
        z_stream z{};
        inflateInit2(&z, -MAX_WBITS);
        z.next_in = reinterpret_cast<Bytef*>(f.deflated.data());
        z.avail_in = static_cast<uInt>(f.deflated.size());
        z.next_out = reinterpret_cast<Bytef*>(out);
        z.avail_out = static_cast<uInt>(kTextSize + 1);
        if (inflate(&z, Z_FINISH) != Z_STREAM_END) {
            state.SkipWithError("inflate failed");
        }
        inflateEnd(&z);
        if (withCrc) {
            benchmark::DoNotOptimize(crc32(0, reinterpret_cast<const Bytef*>(out), static_cast<uInt>(kTextSize)));
        }
        benchmark::DoNotOptimize(out);
        std::free(out);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(kTextSize));
}

// Peer: zlib's raw inflate of the same stream from memory into a new buffer.
void BM_PeerZlibInflate(benchmark::State& state)
{
    InflateDirect(state, false);
}

// Reference: the same plus the CRC-32 check (what a member's first read costs).
void BM_PeerZlibInflateWithCrc(benchmark::State& state)
{
    InflateDirect(state, true);
}

void BM_ZpfReadStored(benchmark::State& state)
{
    ReadThroughPakFile(state, "data/noise.bin", kStoredSize);
}

// Peer: a plain read of the same bytes from a loose file.
void BM_PeerPlainRead(benchmark::State& state)
{
    Fixture& f = Data();
    for (auto _ : state) {
        int fd = open(f.loosePath.c_str(), O_RDONLY);
        struct stat st;
        fstat(fd, &st);
        size_t size = static_cast<size_t>(st.st_size);
        char* out = static_cast<char*>(std::malloc(size + 1));
        size_t done = 0;
        while (done < size) {
            ssize_t got = read(fd, out + done, size - done);
            if (got <= 0) {
                break;
            }
            done += static_cast<size_t>(got);
        }
        close(fd);
        if (done != kStoredSize) {
            state.SkipWithError("read failed");
        }
        out[size] = 0;
        benchmark::DoNotOptimize(out);
        std::free(out);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(kStoredSize));
}

void BM_ZpfLookup20000(benchmark::State& state)
{
    Fixture& f = Data();
    size_t i = 0;
    size_t found = 0;
    for (auto _ : state) {
        found += zad::cPakFile->FileExists(f.namePointers[i]) ? 1 : 0;
        if (++i == f.namePointers.size() || (state.range(0) && i == 64)) {
            i = 0;
        }
    }
    if (found != static_cast<size_t>(state.iterations())) {
        state.SkipWithError("a member was not found");
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}

// Peer: std::unordered_map of the same names.
void BM_PeerUnorderedMap20000(benchmark::State& state)
{
    Fixture& f = Data();
    std::unordered_map<std::string, uint32> map;
    for (uint32 k = 0; k < f.names.size(); ++k) {
        map.emplace(f.names[k], k);
    }
    std::mt19937 rng(11);
    std::vector<std::string> queries = f.names;
    std::shuffle(queries.begin(), queries.end(), rng);
    size_t i = 0;
    size_t found = 0;
    for (auto _ : state) {
        found += map.find(queries[i]) != map.end() ? 1 : 0;
        if (++i == queries.size() || (state.range(0) && i == 64)) {
            i = 0;
        }
    }
    if (found != static_cast<size_t>(state.iterations())) {
        state.SkipWithError("a name was not found");
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}

} // namespace

BENCHMARK(BM_ZpfReadDeflated)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PeerZlibInflate)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PeerZlibInflateWithCrc)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ZpfReadStored)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PeerPlainRead)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ZpfLookup20000)->Arg(0)->Arg(1);
BENCHMARK(BM_PeerUnorderedMap20000)->Arg(0)->Arg(1);

BENCHMARK_MAIN();
