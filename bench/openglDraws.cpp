// Draw submission through the OpenGL back end against a bare OpenGL program issuing the same GL
// calls for the same geometry, both on llvmpipe under a private Xvfb in one run; the same frame
// with emulated uniform buffers; and redundant state setters against the GL call they save.
//
// A frame is N indexed draws of a small quad in groups of 10, with a blend change between groups,
// then glFinish so the driver's work is part of the figure. The bare program binds its program,
// vertex array and buffers once, as a careful hand-written renderer would.
//
// llvmpipe allocates the memory of a frame's binned scene as it goes and frees it when the frame
// is done. Under glibc's default policy whether that memory goes back to the kernel at the end of
// each frame (and is faulted in again, page by page, in the next) depends on what the process
// allocated and freed before: the arm that ran first used to pay about 50 us a draw in page
// faults while a later arm ran at full speed. The heap's trim and mmap thresholds are therefore
// fixed before anything runs, so every arm draws under the same allocator.

#include "../tests/support/openGLWindow.h"

#include "core/cvar.h"
#include "core/zpf.h"
#include "platform/platformApp.h"
#include "rhi/opengl/glFuncs.h"
#include "rhi/opengl/rhiContextGL.h"
#include "rhi/opengl/rhiShadersGL.h"
#include "rhi/opengl/rhiStateGL.h"
#include "rhi/rhi.h"

#include <benchmark/benchmark.h>

#include <malloc.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace fs = std::filesystem;
using namespace zadGL;

namespace {

// Before the first allocation of the driver (a static initialiser of this program).
[[maybe_unused]] const bool sHeapFixed = [] {
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    mallopt(M_TRIM_THRESHOLD, 256 << 20);
    return true;
}();

zadTest::OpenGLWindow sWindow;

struct Vertex {
    float x, y, z, u, v;
    uint8 rgba[4];
};

const zadRHIVertexAttribute kLayout[3] = {{0, RVF_FLOAT3, 0, 0}, {1, RVF_FLOAT2, 12, 0}, {2, RVF_UBYTE4N, 20, 0}};
const Vertex kQuad[4] = {{-0.1f, -0.1f, 0, 0, 0, {255, 0, 0, 255}},
                         {0.1f, -0.1f, 0, 1, 0, {255, 0, 0, 255}},
                         {-0.1f, 0.1f, 0, 0, 1, {255, 0, 0, 255}},
                         {0.1f, 0.1f, 0, 1, 1, {255, 0, 0, 255}}};
const uint16 kIndices[6] = {0, 1, 2, 2, 1, 3};

void AddMembers(zadArray<zadRHIUniformMember>& members)
{
    members.Push(zadRHIUniformMember{"uProjectionMatrix", 3, 16, 4, 4, 1});
    members.Push(zadRHIUniformMember{"uModelViewMatrix", 3, 16, 4, 4, 1});
}

bool sReady = false;
zadSharedPtr<zadRHIUniformBuffer> sView;

// Starts the X server, the window and the back end (once); uniform buffers on or off.
bool StartBackend(bool uniformBuffers)
{
    static bool started = false;
    if (!started) {
        started = true;
        // A fixed number of rasterizer threads (2 unless the caller sets one), so runs compare.
        setenv("LP_NUM_THREADS", "2", 0);
        sReady = sWindow.Open(64, 64, {fs::path(ZAD_SOURCE_DIR) / "data/progs/default.shader"});
    }
    if (!sReady) {
        return false;
    }
    if (zadRHI::cShaders != nullptr) {
        zadRHI::cShaders->Shutdown();
    }
    sView = nullptr;
    r_gl_useUniformBuffers.Set(uniformBuffers ? "1" : "0");
    zadRHI::Initialize();
    zadRHI::cState->CreateUniformBuffer(sView, "RenderView", 128, RBOU_DYNAMIC, &AddMembers);
    const float identity[32] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1,
                                1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    sView->Update(identity, 0, 128);
    return true;
}

void OurBackEnd(benchmark::State& state, bool uniformBuffers)
{
    if (!StartBackend(uniformBuffers)) {
        state.SkipWithError("Xvfb or OpenGL not available");
        return;
    }
    zadRHIState* rhi = zadRHI::cState;
    zadRefCountPtr<zadRHIBuffer> vb(rhi->CreateVertexBuffer(kQuad, 4, sizeof(Vertex), RBOU_STATIC));
    zadRefCountPtr<zadRHIBuffer> ib(rhi->CreateIndexBuffer(kIndices, 6, 2, RBOU_STATIC));
    const int32 draws = int32(state.range(0));
    for (auto _ : state) {
        for (int32 i = 0; i < draws; ++i) {
            if (i % 10 == 0) {
                rhi->EnableBlend((i / 10) % 2 == 0);
                zadRHI::cShaders->BindDefaultShader();
            }
            rhi->DrawIndexedVertexBuffer(RPT_TRIANGLES, vb.RefType(), ib.RefType(), kLayout, 3, 0, 0);
        }
        glFinish();
        rhi->Present();
    }
    state.SetItemsProcessed(state.iterations() * draws);
}

void BareOpenGL(benchmark::State& state)
{
    if (!StartBackend(true)) {
        state.SkipWithError("Xvfb or OpenGL not available");
        return;
    }
    // The same program object, drawn through plain GL calls.
    zadRHI::cShaders->BindDefaultShader();
    const GLuint program = static_cast<zadRHIShaderGL*>(zadRHI::cShaders->GetDefaultShader())->m_programID;
    GLuint vao = 0;
    GLuint buffers[2] = {0, 0};
    glGenVertexArrays(1, &vao);
    glBindVertexArray(vao);
    glGenBuffers(2, buffers);
    glBindBuffer(GL_ARRAY_BUFFER, buffers[0]);
    glBufferData(GL_ARRAY_BUFFER, sizeof(kQuad), kQuad, GL_STATIC_DRAW);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, buffers[1]);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, sizeof(kIndices), kIndices, GL_STATIC_DRAW);
    glEnableVertexAttribArray(0);
    glEnableVertexAttribArray(1);
    glEnableVertexAttribArray(2);
    glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, sizeof(Vertex), reinterpret_cast<void*>(0));
    glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, sizeof(Vertex), reinterpret_cast<void*>(12));
    glVertexAttribPointer(2, 4, GL_UNSIGNED_BYTE, GL_TRUE, sizeof(Vertex), reinterpret_cast<void*>(20));
    // The back end binds the program once and filters the repeated binds of each group, so the
    // bare program issues it once too (on Mesa a repeated glUseProgram of the bound program is
    // not free).
    glUseProgram(program);
    const int32 draws = int32(state.range(0));
    for (auto _ : state) {
        for (int32 i = 0; i < draws; ++i) {
            if (i % 10 == 0) {
                if ((i / 10) % 2 == 0) {
                    glEnable(GL_BLEND);
                } else {
                    glDisable(GL_BLEND);
                }
            }
            glDrawElements(GL_TRIANGLES, 6, GL_UNSIGNED_SHORT, nullptr);
        }
        glFinish();
        zadPlatform::cApp->SwapBuffers();
    }
    state.SetItemsProcessed(state.iterations() * draws);
    glDeleteBuffers(2, buffers);
    glDeleteVertexArrays(1, &vao);
    // The back end's records no longer describe what is bound.
    zadRHI::cShaders->Shutdown();
    zadRHI::Initialize();
}

void OurUniformBuffers(benchmark::State& state)
{
    OurBackEnd(state, true);
}

void OurEmulatedUniformBuffers(benchmark::State& state)
{
    OurBackEnd(state, false);
}

// Redundant setters: the filtered setter against the glEnable it saves.
void RedundantSetterFiltered(benchmark::State& state)
{
    if (!StartBackend(true)) {
        state.SkipWithError("Xvfb or OpenGL not available");
        return;
    }
    zadRHIState* rhi = zadRHI::cState;
    rhi->EnableBlend(true);
    for (auto _ : state) {
        rhi->EnableBlend(true);
        benchmark::ClobberMemory();
    }
}

void RedundantSetterUnfiltered(benchmark::State& state)
{
    if (!StartBackend(true)) {
        state.SkipWithError("Xvfb or OpenGL not available");
        return;
    }
    for (auto _ : state) {
        glEnable(GL_BLEND);
        benchmark::ClobberMemory();
    }
}

BENCHMARK(BareOpenGL)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);
BENCHMARK(OurUniformBuffers)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);
BENCHMARK(OurEmulatedUniformBuffers)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);
BENCHMARK(RedundantSetterFiltered);
BENCHMARK(RedundantSetterUnfiltered);

} // namespace

BENCHMARK_MAIN();
