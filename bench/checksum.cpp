// Checksums and digests beside their usual peers: Checksum_CRC32 against zlib's crc32, MD5
// and SHA-1 through HashState against OpenSSL.

#include "framework/checksum.h"
#include "framework/hash.h"

#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <zlib.h>

#include <random>
#include <vector>

namespace {

// Every benchmark reads a prefix of one shared block of pseudo-random bytes, its length given by
// the benchmark argument, and reports bytes per second so that both sides of a pair compare
// directly. The block is filled on the first call from a fixed seed, so each run hashes the same
// data. The digest pairs go through two common loops that differ only in the implementation
// called.
const std::vector<uint8>& Data()
{
    static const std::vector<uint8> data = [] {
        std::mt19937 rng(42);
        // Holds the largest argument, 1 << 20 = 1,048,576 bytes, plus 64. A larger Arg below would
        // read past the end unless this grows too.
        std::vector<uint8> v((1 << 20) + 64);
        for (auto& b : v) {
            b = static_cast<uint8>(rng());
        }
        return v;
    }();
    return data;
}

void Checksum_CRC32_Ours(benchmark::State& state)
{
    const uint8* p = Data().data();
    const int n = static_cast<int>(state.range(0));
    for (auto _ : state) {
        benchmark::DoNotOptimize(Checksum_CRC32(p, n, 0));
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * n);
}

void Checksum_CRC32_Zlib(benchmark::State& state)
{
    const uint8* p = Data().data();
    const uInt n = static_cast<uInt>(state.range(0));
    for (auto _ : state) {
        benchmark::DoNotOptimize(crc32(0L, p, n));
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * n);
}

void Digest_Ours(benchmark::State& state, int algorithm)
{
    const uint8* p = Data().data();
    const size_t n = static_cast<size_t>(state.range(0));
    for (auto _ : state) {
        // The state is constructed inside the loop, so set-up is timed as well, as it is in the
        // one-shot EVP_Digest call.
        HashState hash(algorithm, p, n, true);
        benchmark::DoNotOptimize(hash.m_digest);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(n));
}

void Digest_OpenSSL(benchmark::State& state, const EVP_MD* md)
{
    const uint8* p = Data().data();
    const size_t n = static_cast<size_t>(state.range(0));
    // EVP_MAX_MD_SIZE fits the digest of whichever algorithm is passed in.
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    for (auto _ : state) {
        EVP_Digest(p, n, out, &len, md, nullptr);
        benchmark::DoNotOptimize(out);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(n));
}

void MD5_Ours(benchmark::State& state)
{
    Digest_Ours(state, HASH_MD5);
}
void MD5_OpenSSL(benchmark::State& state)
{
    Digest_OpenSSL(state, EVP_md5());
}
void SHA1_Ours(benchmark::State& state)
{
    Digest_Ours(state, HASH_SHA1);
}
void SHA1_OpenSSL(benchmark::State& state)
{
    Digest_OpenSSL(state, EVP_sha1());
}

} // namespace

BENCHMARK(Checksum_CRC32_Ours)->Arg(4096)->Arg(1 << 20);
BENCHMARK(Checksum_CRC32_Zlib)->Arg(4096)->Arg(1 << 20);
BENCHMARK(MD5_Ours)->Arg(1 << 20);
BENCHMARK(MD5_OpenSSL)->Arg(1 << 20);
BENCHMARK(SHA1_Ours)->Arg(1 << 20);
BENCHMARK(SHA1_OpenSSL)->Arg(1 << 20);

BENCHMARK_MAIN();
