// The Direct3D 11 back end's draw preparation on the reference device: input-layout, state-object
// and sampler lookups and the "$Globals" upload of one draw, with every cache warm, against the
// same draw with every cache bypassed (each object created anew, as a back end without the caches
// would). Each iteration changes one "$Globals" value, so both upload the block once.
#include "core/cvar.h"
#include "core/parser.h"
#include "core/zpf.h"
#include "platform/platformApp.h"
#include "rhi/d3d11/rhiD3D11.h"
#include "rhi/d3d11/rhiShadersD3D11.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// The two loose uniforms, tint and scale, belong to no cbuffer, so HLSL places them in "$Globals",
// the block that Run dirties through scale. ATTRIB0 and ATTRIB1 pair with indices 0 and 1 in
// kAttributes.
const char* const kProgram = R"(#ifdef SHADER_VERTEX
float4 tint;
float scale;
struct VSIn { float3 pos : ATTRIB0; float2 uv : ATTRIB1; };
struct VSOut { float4 pos : SV_Position; float2 uv : TEXCOORD0; float4 color : COLOR0; };
VSOut main(VSIn i) { VSOut o; o.pos = float4(i.pos * scale, 1.0); o.uv = i.uv; o.color = tint; return o; }
#endif
#ifdef SHADER_PIXEL
Texture2D tex : register(t0);
SamplerState smp : register(s0);
float4 main(float4 pos : SV_Position, float2 uv : TEXCOORD0, float4 color : COLOR0) : SV_Target
{ return tex.Sample(smp, uv) * color; }
#endif
)";

// Stands in for the platform application: it drops log text and opens no window, holding just a
// 640 x 480 windowed size.
class QuietApp : public zadPlatformApp {
public:
    QuietApp()
    {
        m_width = 640;
        m_height = 480;
        m_windowed = true;
    }
    void LogOutput(const char* text) override {}
    // The object's own address serves as a handle that is never null; it refers to no real window.
    void* GetNativeWindowHandle() override { return this; }
};

// The back end on the reference device with one program, one texture and one vertex buffer.
struct Scene {
    QuietApp app;
    std::string dir;
    std::vector<std::string> args;
    std::vector<const char*> argv;
    zadRefCountPtr<zadRHIBuffer> vertices;
    zadRefCountPtr<zadRHI2DTexture> texture;
    zadRHIBuffer* vertexPointer = nullptr;
    zadRHIShader* program = nullptr;

    Scene()
    {
        zadPlatform::cApp = &app;
        char pattern[] = "/tmp/zadbenchd3d11-XXXXXX";
        // mkdtemp overwrites the X characters in place, so the pattern has to be a writable array
        // and not a string literal.
        dir = mkdtemp(pattern);
        std::filesystem::create_directories(dir + "/progs");
        std::ofstream(dir + "/progs/default.shader") << kProgram;
        args = {"bench", "-basepath", dir};
        for (const std::string& a : args) {
            // These pointers lead into the strings of args, so args must not be changed or resized
            // once argv is filled.
            argv.push_back(a.c_str());
        }
        PakFile_SetCommandLine(int32(argv.size()), argv.data());
        zad::cPakFile->Init();
        developer.Set("1");
        zadParser::SetGameThreadQuery([] { return true; });
        zadD3D11Reference::SetPrintMessages(false);
        zadD3D11Reference::SetRecordDraws(false);
        RHID3D11_SetDriverType(D3D_DRIVER_TYPE_REFERENCE);
        RHID3D11_CreateBackend();
        r_d3d_compileShaders.Set("1");
        zadRHI::cCtx->Init();
        zadRHI::cState->Init();
        zadRHI::cShaders->Init();
        program = zadRHI::cShaders->GetDefaultShader();
        program->Bind();
        vertices = zadRHI::cState->CreateVertexBuffer(nullptr, 64, 20, RBOU_DYNAMIC);
        // The vertex layout takes the address of a raw buffer pointer, so this copy needs a
        // lasting place; the reference that owns the buffer stays in vertices.
        vertexPointer = vertices.RefType();
        texture = zadRHI::cState->Create2DTexture(nullptr, RTW_REPEAT, RTF_LINEAR, RPF_RGBA8, 0, 16, 16, 1, 1);
        zadRHI::cState->SetActiveTextureUnit(0);
        zadRHI::cState->BindTexture(texture.RefType());
    }
    ~Scene()
    {
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
};

Scene& TheScene()
{
    // Built on the first call and never deleted, so both benchmarks and their repeated runs share
    // one back end and its caches.
    static Scene* scene = new Scene();
    return *scene;
}

// The position fills bytes 0 to 11 and the uv bytes 12 to 19, which gives the 20 passed to
// CreateVertexBuffer.
const zadRHIVertexAttribute kAttributes[] = {{0, RVF_FLOAT3, 0, 0}, {1, RVF_FLOAT2, 12, 0}};

void Run(benchmark::State& bench, bool bypass)
{
    // Fetched ahead of the loop, so building the scene is not timed.
    Scene& scene = TheScene();
    zadRHIStateD3D11& state = *RHID3D11_GetState();
    state.SetCachesBypassed(bypass);
    const zadRHIVertexLayout layout{kAttributes, &scene.vertexPointer, 2};
    float scale = 1.0f;
    for (auto _ : bench) {
        // The first pass sets 2, the next 3, so the value differs from the one uploaded before.
        scale += 1.0f;
        scene.program->SetUniformFloat("scale", scale);
        benchmark::DoNotOptimize(state.PrepareDraw(RPT_TRIANGLES, &layout, 1, nullptr));
    }
    // The state object outlives this run, so the bypass must be lifted or it would carry over into
    // the next benchmark.
    state.SetCachesBypassed(false);
    bench.SetItemsProcessed(bench.iterations());
}

void PrepareDraw_WarmCaches(benchmark::State& bench)
{
    Run(bench, false);
}
BENCHMARK(PrepareDraw_WarmCaches);

void PrepareDraw_EveryCacheBypassed(benchmark::State& bench)
{
    Run(bench, true);
}
BENCHMARK(PrepareDraw_EveryCacheBypassed);

} // namespace

BENCHMARK_MAIN();
