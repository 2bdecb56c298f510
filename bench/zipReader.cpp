// The zip reader against zlib on its own (the peer): reading a 16 MiB deflated member and a 16 MiB
// stored member whole. Both sides compute the member's CRC-32, as the reader checks it.
#include "framework/unzip.h"
#include "support/zipWriter.h"

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

namespace {

// Times reading one archive member whole and sets it beside doing the same work by hand. A
// fixture, built once, makes the two payloads and an archive holding both. The reader benchmarks
// go through ReadMember, which opens that archive by path, while the peers work straight on the
// fixture's strings. Every benchmark counts kMemberSize output bytes per iteration, so the
// throughputs compare directly.
constexpr size_t kMemberSize = 16 * 1024 * 1024;
constexpr size_t kReadPiece = 1024 * 1024;

struct Fixture {
    std::string text;
    std::string noise;
    std::string deflated; // raw deflate stream of text
    std::string path;     // the archive, held in a memfd
    int fd = -1;

    Fixture()
    {
        for (uint32 line = 0; text.size() < kMemberSize; ++line) {
            text += "line " + std::to_string(line * 13) + " of a level definition, with some repeated words\n";
        }
        // The loop stops only once the size is reached, so its last line may overshoot; the cut
        // makes the length exact, as the check in ReadMember needs.
        text.resize(kMemberSize);
        noise.resize(kMemberSize);
        // The fixed seed gives the same noise on each run. It must not be zero, since the shifts
        // and xors would then yield only zeros.
        uint64 x = 88172645463325252ull;
        for (char& c : noise) {
            x ^= x << 13;
            x ^= x >> 7;
            x ^= x << 17;
            c = static_cast<char>(x >> 56);
        }
        deflated = zadTest::RawDeflate(text);

        zadTest::ZipWriter writer;
        // The second argument is the ZIP method: 8 is deflate, 0 is stored, whose archived bytes
        // are the content itself.
        writer.Add("text.txt", 8, text, deflated);
        writer.Add("noise.bin", 0, noise, noise);
        const std::string zip = writer.Bytes();

        fd = memfd_create("bench-zip", 0);
        if (write(fd, zip.data(), zip.size()) != static_cast<ssize_t>(zip.size())) {
            std::abort();
        }
        // The path goes through this process's descriptor table, so fd must stay open as long as
        // the path is used.
        path = "/proc/self/fd/" + std::to_string(fd);
    }
};

Fixture& Data()
{
    static Fixture fixture;
    return fixture;
}

void ReadMember(benchmark::State& state, bool inMemory, const char* name)
{
    Fixture& f = Data();
    Unzip_Archive* a = Unzip_Open(f.path.c_str(), inMemory);
    if (!a || Unzip_GoToFirstFile(a) != kUnzipOk || Unzip_LocateFile(a, name, 1) != kUnzipOk) {
        state.SkipWithError("archive did not open");
        return;
    }
    std::vector<char> out(kMemberSize);
    for (auto _ : state) {
        Unzip_OpenCurrentFile(a);
        size_t total = 0;
        // Zero and negative results both end the loop, so the total tells a full read from a
        // failed one.
        for (int32 got; (got = Unzip_ReadCurrentFile(a, out.data() + total, kReadPiece)) > 0;) {
            total += static_cast<size_t>(got);
        }
        Unzip_CloseCurrentFile(a);
        if (total != kMemberSize) {
            state.SkipWithError("short read");
            break;
        }
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kMemberSize);
    Unzip_Close(a);
}

void BM_UnzipDeflatedMemory(benchmark::State& state)
{
    ReadMember(state, true, "text.txt");
}
void BM_UnzipDeflatedFile(benchmark::State& state)
{
    ReadMember(state, false, "text.txt");
}
void BM_UnzipStoredMemory(benchmark::State& state)
{
    ReadMember(state, true, "noise.bin");
}

// Peer: zlib's raw inflate over the same stream, then CRC-32.
void BM_PeerZlibInflate(benchmark::State& state)
{
    Fixture& f = Data();
    std::vector<char> out(kMemberSize);
    for (auto _ : state) {
        z_stream z{};
        // Negative window bits select raw deflate, with no zlib header or trailer, to match the
        // fixture's stream.
        inflateInit2(&z, -MAX_WBITS);
        z.next_in = reinterpret_cast<Bytef*>(f.deflated.data());
        z.avail_in = static_cast<uInt>(f.deflated.size());
        z.next_out = reinterpret_cast<Bytef*>(out.data());
        z.avail_out = static_cast<uInt>(out.size());
        inflate(&z, Z_FINISH);
        inflateEnd(&z);
        benchmark::DoNotOptimize(crc32(0, reinterpret_cast<const Bytef*>(out.data()), static_cast<uInt>(out.size())));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kMemberSize);
}

// Peer: a plain copy of the stored bytes, then CRC-32.
void BM_PeerCopyStored(benchmark::State& state)
{
    Fixture& f = Data();
    std::vector<char> out(kMemberSize);
    for (auto _ : state) {
        // The copy stands in for the reader moving stored bytes to the caller's buffer.
        std::memcpy(out.data(), f.noise.data(), kMemberSize);
        benchmark::DoNotOptimize(crc32(0, reinterpret_cast<const Bytef*>(out.data()), static_cast<uInt>(out.size())));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kMemberSize);
}

// Benchmarks run in registration order, so each peer is reported after the reader results it is
// compared with.
BENCHMARK(BM_UnzipDeflatedMemory)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UnzipDeflatedFile)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PeerZlibInflate)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UnzipStoredMemory)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PeerCopyStored)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
