// The debug views' mesh cache and the last two content tools against their peers, side by side:
// - the vertex-normal tool on generated 4 x 4 and 16 x 16-room levels: the all-faces scan of
//   every vertex ("Scan") against the index of exactly equal positions ("Index"); the jobs with 2
//   workers ("Jobs2") against jobs off ("Index" at the same size), all in wall time (the jobs
//   share the work between threads, which the calling thread's CPU time does not see);
// - off2sprite's packing and PNG of 64 frames ("Zad") against writing the same 256 x 256 RGBA
//   image with bare libpng ("Std");
// - a mesh-cache Find over 10 000 keys ("Zad") against std::unordered_map<uint64_t, ...>::find,
//   the same map hashing with the cache's key mix ("StdKeyMix": std::hash<uint64_t> is the
//   identity), and the cache's 64-bit key mix alone ("KeyMix").
#include "support/parallelJobsHelpers.h"

#include "game/model/debugMeshCache.h"
#include "renderer/image.h"
#include "tools/spriteTool.h"
#include "tools/vnlTool.h"

#include <benchmark/benchmark.h>
#include <png.h>

#include <cstdio>
#include <random>
#include <unordered_map>
#include <vector>

namespace {

// n x n rooms of size 64 side by side, each a group: a box whose six faces are 2 x 2 quads;
// neighbouring rooms' walls lie on the same positions (the seams).
zadVNLLevel DebugToolsRooms(int n)
{
    zadVNLLevel level;
    const zadVec3 axes[6][3] = {
        {zadVec3(1, 0, 0), zadVec3(0, 1, 0), zadVec3(0, 0, 0)},  {zadVec3(1, 0, 0), zadVec3(0, 1, 0), zadVec3(0, 0, 64)},
        {zadVec3(1, 0, 0), zadVec3(0, 0, 1), zadVec3(0, 0, 0)},  {zadVec3(1, 0, 0), zadVec3(0, 0, 1), zadVec3(0, 64, 0)},
        {zadVec3(0, 1, 0), zadVec3(0, 0, 1), zadVec3(0, 0, 0)},  {zadVec3(0, 1, 0), zadVec3(0, 0, 1), zadVec3(64, 0, 0)},
    };
    const zadVec3 normals[6] = {zadVec3(0, 0, 1), zadVec3(0, 0, -1), zadVec3(0, 1, 0),
                                zadVec3(0, -1, 0), zadVec3(1, 0, 0), zadVec3(-1, 0, 0)};
    for (int ry = 0; ry < n; ++ry) {
        for (int rx = 0; rx < n; ++rx) {
            zadVNLGroup group;
            const zadVec3 origin(float(rx * 64), float(ry * 64), 0.0f);
            for (int f = 0; f < 6; ++f) {
                const uint32 base = group.positions.Length();
                for (int j = 0; j <= 2; ++j) {
                    for (int i = 0; i <= 2; ++i) {
                        group.positions.Push(origin + axes[f][2] + axes[f][0] * float(i * 32) +
                                             axes[f][1] * float(j * 32));
                    }
                }
                for (uint32 j = 0; j < 2; ++j) {
                    for (uint32 i = 0; i < 2; ++i) {
                        const uint32 a = base + j * 3 + i;
                        group.faces.Push(zadVNLFace{{a, a + 1, a + 4}, normals[f]});
                        group.faces.Push(zadVNLFace{{a, a + 4, a + 3}, normals[f]});
                    }
                }
            }
            level.groups.Push(group);
        }
    }
    return level;
}

void BM_VNL_Scan(benchmark::State& state)
{
    zadVNLLevel level = DebugToolsRooms(int(state.range(0)));
    for (auto _ : state) {
        VNL_ComputeNormalsByScan(level);
        benchmark::DoNotOptimize(level.groups[0].normals[0]);
    }
}
BENCHMARK(BM_VNL_Scan)->Arg(4)->Arg(16)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_VNL_Index(benchmark::State& state)
{
    zadVNLLevel level = DebugToolsRooms(int(state.range(0)));
    for (auto _ : state) {
        VNL_ComputeNormals(level, false);
        benchmark::DoNotOptimize(level.groups[0].normals[0]);
    }
}
BENCHMARK(BM_VNL_Index)->Arg(4)->Arg(16)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_VNL_Jobs2(benchmark::State& state)
{
    jobtest::UseWorkers(2);
    zadVNLLevel level = DebugToolsRooms(int(state.range(0)));
    for (auto _ : state) {
        VNL_ComputeNormals(level, true);
        benchmark::DoNotOptimize(level.groups[0].normals[0]);
    }
}
BENCHMARK(BM_VNL_Jobs2)->Arg(4)->Arg(16)->Unit(benchmark::kMillisecond)->UseRealTime();

// 64 frames of 24 x 24 from a 256 x 256 texture, each placed once.
zadOffFile DebugToolsFrames()
{
    zadOffFile off;
    for (int i = 0; i < 64; ++i) {
        off.frames.Push(zadOffFrame{float(i % 8) / 8.0f, float(i / 8) / 8.0f, 24, 24});
        off.placements.Push(uint8(i));
    }
    return off;
}

zadImage DebugToolsTexture()
{
    zadImage texture(256, 256);
    std::mt19937 rng(7);
    for (uint64 i = 0; i < texture.m_dataLength; ++i) {
        texture.m_pData[i] = uint8(rng());
    }
    return texture;
}

void BM_Off2Sprite_Zad(benchmark::State& state)
{
    const zadOffFile off = DebugToolsFrames();
    const zadImage source = DebugToolsTexture();
    for (auto _ : state) {
        zadImage texture(source);
        Sprite_AlphaFromBrightness(texture);
        zadImage sheet(256, 256);
        zadStr list;
        Sprite_PackSheet("bench.off", off, texture, sheet, list);
        FILE* file = std::tmpfile();
        png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
        sheet.WritePNG(file, png);
        std::fclose(file);
    }
}
BENCHMARK(BM_Off2Sprite_Zad)->Unit(benchmark::kMicrosecond);

void BM_Off2Sprite_Std(benchmark::State& state)
{
    const zadImage source = DebugToolsTexture();
    std::vector<png_bytep> rows(256);
    for (int y = 0; y < 256; ++y) {
        rows[size_t(y)] = source.m_pData + size_t(255 - y) * 256 * 4;
    }
    for (auto _ : state) {
        FILE* file = std::tmpfile();
        png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
        png_infop info = png_create_info_struct(png);
        if (setjmp(png_jmpbuf(png)) == 0) {
            png_init_io(png, file);
            png_set_IHDR(png, info, 256, 256, 8, PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE,
                         PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
            png_write_info(png, info);
            png_write_image(png, rows.data());
            png_write_end(png, nullptr);
        }
        png_destroy_write_struct(&png, &info);
        std::fclose(file);
    }
}
BENCHMARK(BM_Off2Sprite_Std)->Unit(benchmark::kMicrosecond);

// Keys as zone addresses are: 16-byte aligned heap addresses.
std::vector<uint64> DebugToolsKeys()
{
    std::vector<uint64> keys;
    std::mt19937_64 rng(11);
    for (int i = 0; i < 10000; ++i) {
        keys.push_back(0x7f0000000000ull + (rng() % 0x100000000ull) * 16);
    }
    return keys;
}

void BM_MeshCacheFind_Zad(benchmark::State& state)
{
    const std::vector<uint64> keys = DebugToolsKeys();
    DebugMeshCache cache;
    for (uint64 k : keys) {
        cache.Insert(k, zadPolygonBuffers());
    }
    for (auto _ : state) {
        for (uint64 k : keys) {
            benchmark::DoNotOptimize(cache.Find(k));
        }
    }
}
BENCHMARK(BM_MeshCacheFind_Zad);

void BM_MeshCacheFind_Std(benchmark::State& state)
{
    const std::vector<uint64> keys = DebugToolsKeys();
    std::unordered_map<uint64_t, zadPolygonBuffers> map;
    for (uint64 k : keys) {
        map.emplace(k, zadPolygonBuffers());
    }
    for (auto _ : state) {
        for (uint64 k : keys) {
            benchmark::DoNotOptimize(map.find(k));
        }
    }
}
BENCHMARK(BM_MeshCacheFind_Std);

// The same map hashing with the cache's key mix: std::hash<uint64_t> is the identity, so the
// map above skips the mix the cache must compute; this one pays it too (like for like).
struct DebugToolsKeyMixHash {
    size_t operator()(uint64_t key) const { return size_t(zadHash_UInt64(key)); }
};

void BM_MeshCacheFind_StdKeyMix(benchmark::State& state)
{
    const std::vector<uint64> keys = DebugToolsKeys();
    std::unordered_map<uint64_t, zadPolygonBuffers, DebugToolsKeyMixHash> map;
    for (uint64 k : keys) {
        map.emplace(k, zadPolygonBuffers());
    }
    for (auto _ : state) {
        for (uint64 k : keys) {
            benchmark::DoNotOptimize(map.find(k));
        }
    }
}
BENCHMARK(BM_MeshCacheFind_StdKeyMix);

// The specified key mix alone over the same keys: the part of a Find that the peer's identity
// hash does not pay.
void BM_MeshCacheKeyMix(benchmark::State& state)
{
    const std::vector<uint64> keys = DebugToolsKeys();
    for (auto _ : state) {
        for (uint64 k : keys) {
            benchmark::DoNotOptimize(zadHash_UInt64(k));
        }
    }
}
BENCHMARK(BM_MeshCacheKeyMix);

} // namespace

BENCHMARK_MAIN();
