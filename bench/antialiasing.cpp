// The anti-aliasing passes at 1280 x 720 on llvmpipe under Xvfb, each beside the floor every
// post-process pays: one full-screen copy pass of the same size (the colour drawn through the
// default program into a cached target and copied back, the same steps as FXAA without its
// arithmetic). The picture is full of slanted edges (stripes), so the passes do their full work
// on a large share of the pixels. SMAA is also set beside three copies (its three passes).
#include "../tests/support/gameProgramHelpers.h"
#include "../tests/support/screenPassFakes.h"
#include "renderer/postProcessAA.h"
#include "renderer/renderTargetCache.h"
#include "renderer/renderUtils.h"
#include "rhi/opengl/glFuncs.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

using namespace zadGL;

namespace {

// Each benchmark hands a pass to RunPass, which restores the source picture with the clock stopped
// and then times the pass until the driver reports the drawing finished. The device, the built
// programs and the colour texture live in one static Scene, made on first use. Whole effects and
// the copy floor write their result back into that colour texture, so the next iteration needs the
// upload first. The single SMAA stages draw into a target taken before the loop, and the later two
// read edges and weights kept in a second static object.
constexpr int32 kWidth = 1280;
constexpr int32 kHeight = 720;

// Members are destroyed in reverse order, so the colour texture and the view block go before the
// device they were made on.
struct Scene {
    zadTest::OpenGLDevice device;
    std::unique_ptr<zadTest::ScopedRenderViewBlock> view;
    zadRefCountPtr<zadRHI2DTexture> colour;
    std::vector<uint8> pixels;
};

Scene& TheScene()
{
    static Scene scene;
    // The initialiser runs on the first call only, and its result is kept. A failed step ends the
    // process below, so callers never receive a half-built scene.
    static bool started = [] {
        if (!scene.device.Start(640, 480)) {
            std::fprintf(stderr, "no OpenGL device: %s\n", scene.device.Error().c_str());
            return false;
        }
        // The game's programs replace the device's own default program.
        if (!zadTest::InstallGamePrograms()) {
            std::fprintf(stderr, "the game's programs could not be installed\n");
            return false;
        }
        for (zadShader* shader :
             {&Render_GetFXAAShader(false), &Render_GetFXAAShader(true), &Render_GetSMAAEdgeDetectionShader(),
              &Render_GetSMAABlendWeightsShader(), &Render_GetSMAANeighborhoodBlendingShader()}) {
            shader->OnRHIInit();
            if (!shader->IsUsable()) {
                std::fprintf(stderr, "%s did not build\n", shader->m_name);
                return false;
            }
        }
        Render_CreateGlobalTextures();
        scene.view = std::make_unique<zadTest::ScopedRenderViewBlock>();
        // Stripes at a slant: hard edges across the whole picture.
        std::vector<uint8>& pixels = scene.pixels;
        // The size_t cast comes first so that the whole product is computed in that type: 1280 *
        // 720 * 4 = 3,686,400 bytes.
        pixels.resize(size_t(kWidth) * kHeight * 4);
        for (int32 y = 0; y < kHeight; ++y) {
            for (int32 x = 0; x < kWidth; ++x) {
                // One stripe pair spans 24 rows, or 24 / 0.3 = 80 pixels along a row, and the
                // lower half of the fraction is light. In row 0, x = 39 gives 0.4875 and is light,
                // while x = 40 gives 0.5 and is dark.
                const float band = (float(x) * 0.3f + float(y)) / 24.0f;
                const bool light = band - std::floor(band) < 0.5f;
                uint8* px = &pixels[(size_t(y) * kWidth + x) * 4];
                px[0] = light ? 230 : 30;
                px[1] = light ? 210 : 60;
                px[2] = light ? 90 : 140;
                px[3] = 255;
            }
        }
        scene.colour = zadRHI::cState->Create2DTexture(pixels.data(), RTW_CLAMP, RTF_LINEAR, RPF_RGBA8,
                                                       RTA_RENDERTARGET, kWidth, kHeight, 1, 1);
        return scene.colour.RefType() != nullptr;
    }();
    if (!started) {
        std::exit(1);
    }
    return scene;
}

void BeginPass()
{
    zadRHI::cState->UnbindRenderTarget();
    // The viewport has to cover the picture, which is larger than the 640 x 480 the device was
    // started with.
    zadRHI::cState->SetViewport(0, 0, kWidth, kHeight);
}

// The floor: one full-screen pass through the default program, copied back.
void CopyPass(zadRHI2DTexture* colour)
{
    zadRHIState* state = zadRHI::cState;
    state->EnableBlend(false);
    zadRHI::cShaders->BindDefaultShader();
    // The reference is held to the end of the function because the copy back still reads the
    // target after it is unbound.
    zadRefCountPtr<zadRHIRenderTarget> target(RTCache_GetRenderTarget(kWidth, kHeight, RCLEAR_COLOR));
    target.RefType()->AttachColor(0, RTCache_GetTexture(kWidth, kHeight, 1, RPF_RGBA8, RTF_LINEAR, RTW_CLAMP, 1),
                                  RPF_RGBA8, 0);
    state->BindRenderTargetAndClear(target.RefType(), 0.0f, 0.0f, 0.0f, 0.0f, 15);
    state->SetActiveTextureUnit(0);
    state->BindTexture(colour);
    state->SetViewport(0, 0, kWidth, kHeight);
    Render_DrawViewportQuad();
    state->UnbindRenderTarget();
    colour->CopyFromFramebuffer(target.RefType(), 0, 0, 0);
}

// Runs the pass on the shared colour texture. With passesPerIteration above 1 each pass works on
// the output of the one before, and the picture is restored only between iterations.
template <typename F>
void RunPass(benchmark::State& state, F pass, int32 passesPerIteration = 1)
{
    Scene& scene = TheScene();
    BeginPass();
    pass(scene.colour.RefType()); // warm: targets made, programs used once
    for (auto _ : state) {
        // Every iteration starts from the same sharp picture (the passes work in place).
        state.PauseTiming();
        scene.colour.RefType()->Update(scene.pixels.data(), 0, 0, kWidth, kHeight);
        // GL may queue the upload, so it is waited for here; otherwise its cost could fall into
        // the timed part.
        glFinish();
        state.ResumeTiming();
        for (int32 i = 0; i < passesPerIteration; ++i) {
            BeginPass();
            pass(scene.colour.RefType());
        }
        // Drawing calls can return before the pixels are done, so the clock runs until they are.
        // Several passes in one iteration share this single wait.
        glFinish();
    }
    // Counts the picture once per iteration, however many passes ran: 0.9216 Mpixels each, so 10
    // ms per iteration reads as about 92. Three copies therefore show a lower rate than one and
    // compare directly with SMAA.
    state.counters["Mpixels/s"] =
        benchmark::Counter(double(kWidth) * kHeight * double(state.iterations()) / 1e6, benchmark::Counter::kIsRate);
}

void BM_CopyPass(benchmark::State& state)
{
    RunPass(state, CopyPass);
}
// Wall time is used because llvmpipe rasterises on worker threads, whose work the CPU time of the
// calling thread would leave out.
BENCHMARK(BM_CopyPass)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ThreeCopyPasses(benchmark::State& state)
{
    RunPass(state, CopyPass, 3);
}
BENCHMARK(BM_ThreeCopyPasses)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_FXAA(benchmark::State& state)
{
    RunPass(state, [](zadRHI2DTexture* colour) { zadRender::cPostProcessAA->ApplyFXAA(colour, false); });
}
BENCHMARK(BM_FXAA)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_FastFXAA(benchmark::State& state)
{
    // The flag is the only difference from BM_FXAA.
    RunPass(state, [](zadRHI2DTexture* colour) { zadRender::cPostProcessAA->ApplyFXAA(colour, true); });
}
BENCHMARK(BM_FastFXAA)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SMAA(benchmark::State& state)
{
    RunPass(state, [](zadRHI2DTexture* colour) { zadRender::cPostProcessAA->ApplySMAA(colour); });
}
BENCHMARK(BM_SMAA)->Unit(benchmark::kMillisecond)->UseRealTime();

// SMAA's three passes one at a time, each from the previous pass's output made once beforehand,
// drawn as ApplySMAA draws them (the last one also copies its result back).
zadRHIRenderTarget* TakeTarget()
{
    // The pointer is returned raw; each caller puts it into a zadRefCountPtr for as long as it is
    // used.
    zadRHIRenderTarget* target = RTCache_GetRenderTarget(kWidth, kHeight, RCLEAR_COLOR);
    target->AttachColor(0, RTCache_GetTexture(kWidth, kHeight, 1, RPF_RGBA8, RTF_LINEAR, RTW_CLAMP, 1), RPF_RGBA8, 0);
    return target;
}

// Texel size first, then the size in pixels: 1/1280, 1/720, 1280, 720. All three stages pass it as
// uRTSize.
const float kMetrics[4] = {1.0f / float(kWidth), 1.0f / float(kHeight), float(kWidth), float(kHeight)};

// Leaves the target bound; the caller unbinds it or binds the next one.
void EdgeDetectionPass(zadRHIRenderTarget* target, zadRHI2DTexture* colour)
{
    zadRHIState* state = zadRHI::cState;
    state->EnableBlend(false);
    Render_SetRenderTarget(target, 0.0f, 0.0f, 0.0f, 0.0f);
    zadRHIShader* shader = Render_GetSMAAEdgeDetectionShader().m_pShader;
    shader->Bind();
    shader->SetUniformVec4("uRTSize", kMetrics);
    state->SetActiveTextureUnit(0);
    state->BindTexture(colour);
    Render_DrawViewportQuad();
}

void BlendWeightsPass(zadRHIRenderTarget* target, zadRHITexture* edges)
{
    zadRHIState* state = zadRHI::cState;
    state->EnableBlend(false);
    // Switching targets has to precede the draw: while Intermediates runs, the edges texture is
    // still attached to the bound target, and GL leaves sampling from the texture being drawn to
    // undefined.
    Render_SetRenderTarget(target, 0.0f, 0.0f, 0.0f, 0.0f);
    zadRHIShader* shader = Render_GetSMAABlendWeightsShader().m_pShader;
    shader->Bind();
    shader->SetUniformVec4("uRTSize", kMetrics);
    // The units are filled from 2 down to 0, so unit 0 is the active one again when the pass ends.
    state->SetActiveTextureUnit(2);
    Render_GetSMAASearchTexture()->Bind();
    state->SetActiveTextureUnit(1);
    Render_GetSMAAAreaTexture()->Bind();
    state->SetActiveTextureUnit(0);
    state->BindTexture(edges);
    Render_DrawViewportQuad();
}

// The colour is an input of the draw and also receives the result, hence the separate target and
// the copy afterwards. Unlike the other two stages, this one unbinds its target itself.
void NeighborhoodBlendingPass(zadRHIRenderTarget* target, zadRHITexture* weights, zadRHI2DTexture* colour)
{
    zadRHIState* state = zadRHI::cState;
    state->EnableBlend(false);
    zadRHIShader* shader = Render_GetSMAANeighborhoodBlendingShader().m_pShader;
    shader->Bind();
    shader->SetUniformVec4("uRTSize", kMetrics);
    state->BindRenderTargetAndClear(target, 0.0f, 0.0f, 0.0f, 0.0f, 15);
    state->SetActiveTextureUnit(1);
    state->BindTexture(weights);
    state->SetActiveTextureUnit(0);
    state->BindTexture(colour);
    state->SetViewport(0, 0, kWidth, kHeight);
    Render_DrawViewportQuad();
    state->UnbindRenderTarget();
    colour->CopyFromFramebuffer(target, 0, 0, 0);
}

// The edges and weights of the sharp picture, made once.
struct SMAAIntermediates {
    // Kept alongside the weights because BM_SMAABlendWeights samples its colour attachment in
    // every iteration.
    zadRefCountPtr<zadRHIRenderTarget> edges;
    zadRefCountPtr<zadRHIRenderTarget> weights;
};

SMAAIntermediates& Intermediates()
{
    static SMAAIntermediates made = [] {
        SMAAIntermediates m;
        Scene& scene = TheScene();
        BeginPass();
        m.edges = TakeTarget();
        EdgeDetectionPass(m.edges.RefType(), scene.colour.RefType());
        m.weights = TakeTarget();
        BlendWeightsPass(m.weights.RefType(), m.edges.RefType()->GetColorAttachment(0));
        zadRHI::cState->UnbindRenderTarget();
        glFinish();
        return m;
    }();
    return made;
}

void BM_SMAAEdgeDetection(benchmark::State& state)
{
    // Starts the device before TakeTarget asks for GL objects; the two benchmarks below get this
    // through Intermediates.
    TheScene();
    zadRefCountPtr<zadRHIRenderTarget> target(TakeTarget());
    RunPass(state, [&](zadRHI2DTexture* colour) {
        EdgeDetectionPass(target.RefType(), colour);
        // The edges are not copied back, so the colour texture stays as uploaded and the timing
        // holds the draw and the unbind alone.
        zadRHI::cState->UnbindRenderTarget();
    });
}
BENCHMARK(BM_SMAAEdgeDetection)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SMAABlendWeights(benchmark::State& state)
{
    SMAAIntermediates& made = Intermediates();
    zadRefCountPtr<zadRHIRenderTarget> target(TakeTarget());
    // The colour argument is ignored, since this stage reads only the stored edges.
    RunPass(state, [&](zadRHI2DTexture*) {
        BlendWeightsPass(target.RefType(), made.edges.RefType()->GetColorAttachment(0));
        zadRHI::cState->UnbindRenderTarget();
    });
}
BENCHMARK(BM_SMAABlendWeights)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SMAANeighborhoodBlending(benchmark::State& state)
{
    SMAAIntermediates& made = Intermediates();
    zadRefCountPtr<zadRHIRenderTarget> target(TakeTarget());
    RunPass(state, [&](zadRHI2DTexture* colour) {
        // The weights stay the same throughout, while the colour is overwritten here and uploaded
        // afresh for each iteration.
        NeighborhoodBlendingPass(target.RefType(), made.weights.RefType()->GetColorAttachment(0), colour);
    });
}
BENCHMARK(BM_SMAANeighborhoodBlending)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
