// The post-processing passes at 1280 x 720 on llvmpipe under Xvfb, each beside the floor every
// full-screen pass pays: one copy pass of the same size (the default program drawing a texture
// into a target through the viewport quad). Every iteration ends with glFinish, so the time is
// the device's. Ambient occlusion runs at half the view's size (its pyramid, the occlusion term
// and the blur); the blur, motion blur and deinterleave at the full size.
#include "../tests/support/gameProgramHelpers.h"
#include "../tests/support/screenPassFakes.h"
#include "core/cvar.h"
#include "core/engine.h"
#include "renderer/postProcessAO.h"
#include "renderer/postProcessBlur.h"
#include "renderer/renderResource.h"
#include "renderer/renderTargetCache.h"
#include "renderer/renderUtils.h"
#include "rhi/opengl/glFuncs.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

using namespace zadGL;

namespace {

constexpr int32 kWidth = 1280;
constexpr int32 kHeight = 720;

// Gives a constant frame time, so code that asks the engine for it through zad::cEngine gets 1/60
// s however long an iteration really takes.
class FrameEngine final : public zadEngine {
public:
    double GetFrameSeconds() override { return 1.0 / 60.0; }
};

// The inputs and targets shared by the benchmarks. The counted pointers hold the textures for as
// long as the scene lives, and zad::cEngine is pointed at the engine member, so the scene must not
// move or go away while a pass can run.
struct Scene {
    zadRefCountPtr<zadRHITexture> colour;
    zadRefCountPtr<zadRHITexture> depth;
    zadRefCountPtr<zadRHITexture> velocity;
    zadRefCountPtr<zadRHITexture> occlusion;
    zadRefCountPtr<zadRHITexture> halves[2];
    std::unique_ptr<zadTest::ScopedRenderViewBlock> view;
    FrameEngine engine;
};

// The first call builds everything and later calls return the same scene. Both statics are
// initialised once, scene before started because the lambda fills it. A failed start ends the
// process, since the passes would otherwise run without their device or textures.
Scene& Setup()
{
    static Scene scene;
    static bool started = [] {
        zadTest::OpenGLDevice& device = zadTest::SharedOpenGLDevice();
        if (!device.Start(kWidth, kHeight)) {
            std::fprintf(stderr, "no OpenGL device: %s\n", device.Error().c_str());
            return false;
        }
        if (!zadTest::InstallGamePrograms()) {
            std::fprintf(stderr, "the game's programs could not be installed\n");
            return false;
        }
        Render_ReloadShaders();
        for (const char* block : {"PostProcess_SAO", "PostProcess_Deinterleave", "PostProcess_MB"}) {
            zadUniformBufferBase::Find(block)->OnRHIInit();
        }
        scene.view = std::make_unique<zadTest::ScopedRenderViewBlock>();
        // Focal lengths for the 16:9 view: 0.75 * 16 / 9 = 1.333 across and 0.75 down. The 8 bytes
        // written are these two floats.
        const float focal[2] = {0.75f * 16.0f / 9.0f, 0.75f};
        scene.view->Write(focal, zadTest::RenderViewStandIn::kInvFocalCoordsOffset, 8);
        zad::cEngine = &scene.engine;
        r_ambientOcclusion.Set("1");
        r_motionBlur.Set("1");

        // A picture with structure: colour noise, a depth of two slanted walls, a swirl of velocity.
        std::vector<uint8> colour(size_t(kWidth) * kHeight * 4);
        std::vector<float> depth(size_t(kWidth) * kHeight);
        std::vector<float> velocity(size_t(kWidth) * kHeight * 2);
        // The fixed seed makes the noise the same in every run. The unsigned multiplication wraps
        // modulo 2^32, and the channels come from the upper three bytes because the low bits of
        // such a generator repeat after short periods.
        uint32 x = 12345;
        for (int32 y = 0; y < kHeight; ++y) {
            for (int32 i = 0; i < kWidth; ++i) {
                const size_t p = size_t(y) * kWidth + i;
                x = x * 1664525u + 1013904223u;
                colour[p * 4] = uint8(x >> 24);
                colour[p * 4 + 1] = uint8(x >> 16);
                colour[p * 4 + 2] = uint8(x >> 8);
                colour[p * 4 + 3] = 255;
                // The pixel's centre mapped to -1..1 across the view: column 0 gives about -0.9992
                // and column 1279 about 0.9992.
                const float u = (float(i) + 0.5f) / kWidth * 2.0f - 1.0f;
                // Deepest in the middle, just under 5, falling to about 2.78 at the left and right
                // edges, where the divisor is nearly 1.8.
                depth[p] = 5.0f / (1.0f + 0.8f * (u < 0.0f ? -u : u));
                // Each component stays within 0.005 either way and both are zero at pixel (640,
                // 360). In the top row the first is 0.01 * -360 / 720 = -0.005. The cast to float
                // comes before the division, which in integers would give zero.
                velocity[p * 2] = 0.01f * float(y - kHeight / 2) / kHeight;
                velocity[p * 2 + 1] = -0.01f * float(i - kWidth / 2) / kWidth;
            }
        }
        zadRHIState* state = zadRHI::cState;
        scene.colour =
            state->Create2DTexture(colour.data(), RTW_CLAMP, RTF_NEAREST, RPF_RGBA8, 0, kWidth, kHeight, 1, 1);
        scene.depth = state->Create2DTexture(depth.data(), RTW_CLAMP, RTF_NEAREST, RPF_R32F, 0, kWidth, kHeight, 1, 1);
        scene.velocity =
            state->Create2DTexture(velocity.data(), RTW_CLAMP, RTF_NEAREST, RPF_RG32F, 0, kWidth, kHeight, 1, 1);
        // Made without data at 640 x 360: it is the ambient occlusion pass's output, hence the
        // render target flag.
        scene.occlusion = state->Create2DTexture(nullptr, RTW_CLAMP, RTF_LINEAR, RPF_RGBA8, RTA_RENDERTARGET,
                                                 kWidth / 2, kHeight / 2, 1, 1);
        for (auto& half : scene.halves) {
            // Both halves start from the same noise. A 640 x 720 RGBA8 picture takes half the
            // bytes of the colour array, so that array is large enough to serve as the source.
            half =
                state->Create2DTexture(colour.data(), RTW_CLAMP, RTF_NEAREST, RPF_RGBA8, 0, kWidth / 2, kHeight, 1, 1);
        }
        return true;
    }();
    if (!started) {
        std::exit(1);
    }
    return scene;
}

void EndFrame()
{
    // Blocks until the device has completed the commands issued so far, so their cost lands in
    // this iteration and not in a later one.
    glFinish();
    // Runs once per iteration, so the target cache sees each iteration as one frame. Its cost is
    // part of every measurement, the floor's included.
    RTCache_AgeAll();
}

// The floor: one full-screen copy of a 1280 x 720 texture into a target of the cache.
void BM_CopyPass(benchmark::State& state)
{
    Scene& scene = Setup();
    for (auto _ : state) {
        zadRHIRenderTarget* target = RTCache_GetRenderTarget(kWidth, kHeight, RCLEAR_COLOR);
        // Keeps a reference to the cached target until the iteration's scope ends, which is after
        // EndFrame has aged the cache.
        zadRefCountPtr<zadRHIRenderTarget> held(target);
        target->AttachColor(0, RTCache_GetTexture(kWidth, kHeight, 1, RPF_RGBA8, RTF_NEAREST, RTW_CLAMP, 1), RPF_RGBA8,
                            0);
        Render_SetRenderTarget(target, 0.0f, 0.0f, 0.0f, 1.0f);
        zadRHI::cShaders->BindDefaultShader();
        zadRHI::cState->SetActiveTextureUnit(0);
        zadRHI::cState->BindTexture(scene.colour.RefType());
        Render_DrawViewportQuad();
        zadRHI::cState->UnbindRenderTarget();
        EndFrame();
    }
}
BENCHMARK(BM_CopyPass)->Unit(benchmark::kMillisecond);

void BM_AmbientOcclusion(benchmark::State& state)
{
    Scene& scene = Setup();
    for (auto _ : state) {
        zadRender::cPostProcessAO->Apply(scene.occlusion.RefType()->Get2DTexture(),
                                         scene.depth.RefType()->Get2DTexture());
        EndFrame();
    }
}
BENCHMARK(BM_AmbientOcclusion)->Unit(benchmark::kMillisecond);

void BM_BilateralBlur(benchmark::State& state)
{
    Scene& scene = Setup();
    for (auto _ : state) {
        zadRender::cPostProcessBlur->Apply(scene.colour.RefType()->Get2DTexture(),
                                           scene.depth.RefType()->Get2DTexture(), 1.0f);
        EndFrame();
    }
}
BENCHMARK(BM_BilateralBlur)->Unit(benchmark::kMillisecond);

void BM_MotionBlur(benchmark::State& state)
{
    Scene& scene = Setup();
    for (auto _ : state) {
        zadRender::cPostProcessMotionBlur->Apply(scene.colour.RefType()->Get2DTexture(),
                                                 scene.depth.RefType()->Get2DTexture(),
                                                 scene.velocity.RefType()->Get2DTexture());
        EndFrame();
    }
}
BENCHMARK(BM_MotionBlur)->Unit(benchmark::kMillisecond);

// Half-width frames of alternating parities rebuilt to 1280 x 720 (the history is complete from
// the fourth frame on; the first three happen before the timing).
void BM_Deinterleave(benchmark::State& state)
{
    Scene& scene = Setup();
    int32 frame = 0;
    // Steps the pass to its next frame before handing it a picture, and alternates the two halves
    // by the counter's lowest bit. The counter restarts at 0 on each call of the benchmark, so the
    // warm-up uses halves 0, 1, 0 and the first timed step uses half 1.
    const auto step = [&] {
        zadRender::cPostProcessDeinterleave->NextFrame();
        zadRefCountPtr<zadRHITexture> colour(scene.halves[frame++ & 1].RefType());
        return zadRender::cPostProcessDeinterleave->Apply(colour, float(kWidth), float(kHeight));
    };
    for (int32 i = 0; i < 3; ++i) {
        step();
    }
    for (auto _ : state) {
        // A null result means no picture was rebuilt. SkipWithError does not leave the loop by
        // itself, so the break is needed.
        if (!step()) {
            state.SkipWithError("the deinterleave rebuilt nothing");
            break;
        }
        EndFrame();
    }
}
BENCHMARK(BM_Deinterleave)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
