// The MX model reader beside its floor, in one run: for a generated model of 60 000 vertices (two
// groups of 30 000, 20 000 triangles each) and for sixteen small models the size of the base
// package's (boxes of 8 vertices in two texture groups):
//  - Read: the file's bytes read through the package file system (a mounted, deflated package)
//    and touched once: what any reader pays;
//  - Parse: the same bytes read into a model (groups, vertices, indices, normals, texel fix-up,
//    bounds) without a device;
//  - ParseAndDevice: the parse with device buffers made on the recording RHI, to show the device
//    side separately.
// The target is Parse within 4x of Read.
#include "support/mountedPackage.h"
#include "support/recordingRHI.h"

#include "core/taggedMemory.h"
#include "core/zpf.h"
#include "game/model/corvathMX.h"
#include "platform/platformApp.h"
#include "renderer/texture.h"
#include "tools/modelBytes.h"

#include <benchmark/benchmark.h>

#include <cstdarg>
#include <string>

namespace {

class QuietApp : public zadPlatformApp {
public:
    void Print(const char*, ...) override {}
    void Warning(const char*, ...) override {}
    void VWarning(const char*, va_list) override {}
};

// groups of vertsPerGroup vertices on a grid, each with two texture groups of triangles.
std::string GridModel(int32 groups, int32 vertsPerGroup, int32 trianglesPerGroup)
{
    const uint8 white[4] = {255, 255, 255, 255};
    zadModelBytes b;
    b.Header();
    b.S16(2);
    b.Str("a.png");
    b.Str("b.png");
    b.S16(int16(groups));
    for (int32 g = 0; g < groups; ++g) {
        b.S16(1);
        b.MXList(0, int16(vertsPerGroup));
        const int32 side = 100;
        for (int32 v = 0; v < vertsPerGroup; ++v) {
            b.MXVertex(float(v % side) * 4.0f, float(v / side) * 4.0f, float(g) * 8.0f, white, float(v % side) / side,
                       float(v / side) / side);
        }
        b.S16(2);
        for (int32 t = 0; t < 2; ++t) {
            const int32 count = trianglesPerGroup / 2;
            b.MXTexGroup(int16(t), int16(count));
            for (int32 i = 0; i < count; ++i) {
                const int32 a = (i * 7 + t * 13) % (vertsPerGroup - side - 1);
                b.MXTriangle(int16(a), int16(a + 1), int16(a + side), 0, 0, 1);
            }
        }
    }
    b.S16(0);
    b.S16(0);
    b.U16(0);
    return std::string(reinterpret_cast<const char*>(b.Data()), size_t(b.Size()));
}

struct Fixture {
    Fixture()
    {
        zadPlatform::cApp = &app;
        zadRender::cTextureManager = nullptr;
        zadTest::MountedPackage::Members members;
        members.push_back({"models/big.mx", GridModel(2, 30000, 20000)});
        for (int32 i = 0; i < 16; ++i) {
            members.push_back({"models/small" + std::to_string(i) + ".mx", GridModel(1, 108, 12)});
        }
        package = new zadTest::MountedPackage(members);
    }
    QuietApp app;
    zadTest::MountedPackage* package = nullptr;
    zadTest::RecordingRHI rhi;
};

Fixture& Get()
{
    static Fixture fixture;
    return fixture;
}

const char* NameOf(int64 which, int32 i)
{
    static std::string small[16];
    if (which == 0) {
        return "models/big.mx";
    }
    small[i] = "models/small" + std::to_string(i) + ".mx";
    return small[i].c_str();
}

// The files of a case: the big model, or the sixteen small ones.
int32 FileCount(int64 which)
{
    return which == 0 ? 1 : 16;
}

void BM_ModelRead(benchmark::State& state)
{
    Get();
    uint64 checksum = 0;
    for (auto _ : state) {
        for (int32 i = 0; i < FileCount(state.range(0)); ++i) {
            void* data = nullptr;
            const int64 size =
                zad::cPakFile->ReadFile(NameOf(state.range(0), i), &data, &zadTaggedMemory::FileHeap, kPakFileMaxData);
            const uint8* bytes = static_cast<const uint8*>(data);
            for (int64 k = 0; k < size; k += 64) {
                checksum += bytes[k];
            }
            ZAD_FREE(data);
        }
    }
    benchmark::DoNotOptimize(checksum);
}
BENCHMARK(BM_ModelRead)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void ParseLoop(benchmark::State& state, bool device)
{
    Fixture& fixture = Get();
    zadRHIState* savedState = zadRHI::cState;
    zadRHI::cState = device ? &fixture.rhi.state : nullptr;
    // The bytes are read once: the loop measures the reader alone.
    void* data[16] = {};
    int64 size[16] = {};
    for (int32 i = 0; i < FileCount(state.range(0)); ++i) {
        size[i] =
            zad::cPakFile->ReadFile(NameOf(state.range(0), i), &data[i], &zadTaggedMemory::FileHeap, kPakFileMaxData);
    }
    for (auto _ : state) {
        for (int32 i = 0; i < FileCount(state.range(0)); ++i) {
            zadRenderResourceRef<zadCorvathMXRenderResource> model(
                new zadCorvathMXRenderResource(zadStr(NameOf(state.range(0), i))));
            if (!model->ReadFromMemory(static_cast<const uint8*>(data[i]), uint64(size[i]))) {
                state.SkipWithError("the model was refused");
            }
        }
        if (device) {
            fixture.rhi.log.Clear();
        }
    }
    for (int32 i = 0; i < FileCount(state.range(0)); ++i) {
        ZAD_FREE(data[i]);
    }
    zadRHI::cState = savedState;
}

void BM_ModelParse(benchmark::State& state)
{
    ParseLoop(state, false);
}
BENCHMARK(BM_ModelParse)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_ModelParseAndDevice(benchmark::State& state)
{
    ParseLoop(state, true);
}
BENCHMARK(BM_ModelParseAndDevice)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
