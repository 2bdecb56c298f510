// The renderer's hot paths on llvmpipe under Xvfb, each beside what a user would write instead:
// quads through the immediate vertex batch and the OpenGL back end against a bare OpenGL program
// streaming the same vertices into one orphaned buffer; a 1024 x 1024 RGBA8 texture upload and
// read-back through the back end against the bare calls; and render-target cache lookups at 10
// and 100 live entries (to set beside the cost of one draw).
#include "../tests/support/openGLDevice.h"
#include "renderer/batchedVertices.h"
#include "renderer/renderTargetCache.h"
#include "rhi/opengl/glFuncs.h"
#include "rhi/opengl/rhiStateGL.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

using namespace zadGL;

namespace {

constexpr int kQuadsPerFrame = 2000;
const uint8 kColour[4] = {200, 100, 50, 255};

zadTest::OpenGLDevice& Device()
{
    static zadTest::OpenGLDevice device;
    static bool started = device.Start(640, 480);
    if (!started) {
        std::fprintf(stderr, "no OpenGL device: %s\n", device.Error().c_str());
        std::exit(1);
    }
    return device;
}

// One frame of small quads (clip space), drawn in batches of 100 quads.
void BM_BatchQuads(benchmark::State& state)
{
    Device();
    zadBatchedVertices& batch = Render_GetImmediateBatch();
    zadRHI::cShaders->BindDefaultShader();
    zadRHI::cState->EnableCull(false);
    for (auto _ : state) {
        for (int i = 0; i < kQuadsPerFrame; ++i) {
            const float x = -1.0f + float(i % 100) * 0.02f;
            const float y = -1.0f + float(i / 100) * 0.05f;
            batch.AddQuad(x, y, 0.0f, 0.01f, 0.01f, 0, 0, 1, 1, kColour);
            if (i % 100 == 99) {
                batch.DrawTriangles();
            }
        }
        glFinish();
        zadRHI::cState->Present();
    }
    state.counters["quads/ms"] =
        benchmark::Counter(double(kQuadsPerFrame) * double(state.iterations()) / 1000.0, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_BatchQuads)->Unit(benchmark::kMillisecond);

// The same vertices through bare OpenGL: one buffer orphaned and filled for each draw by a single
// glBufferData with the data (on Mesa, glBufferData with null followed by glBufferSubData waits
// for the rasterizer and is about ten times slower, so it would flatter the batch).
void BM_BareOrphanedBufferQuads(benchmark::State& state)
{
    Device();
    zadRHI::cShaders->BindDefaultShader();
    GLuint vbo = 0, ibo = 0;
    glGenBuffers(1, &vbo);
    glGenBuffers(1, &ibo);
    std::vector<zadBatchedVertex> vertices(400);
    std::vector<uint32> indices(600);
    for (auto _ : state) {
        for (int d = 0; d < kQuadsPerFrame / 100; ++d) {
            for (int q = 0; q < 100; ++q) {
                const int i = d * 100 + q;
                const float x = -1.0f + float(i % 100) * 0.02f;
                const float y = -1.0f + float(i / 100) * 0.05f;
                const float corners[4][2] = {{x, y}, {x + 0.01f, y}, {x, y + 0.01f}, {x + 0.01f, y + 0.01f}};
                for (int k = 0; k < 4; ++k) {
                    zadBatchedVertex& v = vertices[q * 4 + k];
                    v = zadBatchedVertex{corners[k][0], corners[k][1], 0.0f, 0.0f, 0.0f, 200, 100, 50, 255};
                }
                const uint32 n = uint32(q * 4);
                const uint32 quad[6] = {n, n + 2, n + 1, n + 1, n + 2, n + 3};
                std::memcpy(&indices[q * 6], quad, sizeof(quad));
            }
            glBindBuffer(GL_ARRAY_BUFFER, vbo);
            glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(vertices.size() * 24), vertices.data(), GL_STREAM_DRAW);
            glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, ibo);
            glBufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(indices.size() * 4), indices.data(), GL_STREAM_DRAW);
            glEnableVertexAttribArray(0);
            glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 24, nullptr);
            glEnableVertexAttribArray(1);
            glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, 24, reinterpret_cast<void*>(12));
            glEnableVertexAttribArray(2);
            glVertexAttribPointer(2, 4, GL_UNSIGNED_BYTE, GL_TRUE, 24, reinterpret_cast<void*>(20));
            glDrawElements(GL_TRIANGLES, 600, GL_UNSIGNED_INT, nullptr);
        }
        glFinish();
        zadRHI::cState->Present();
    }
    // The back end's records of bound buffers and attribute slots no longer hold.
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    RHIGL_GetState()->m_boundVertexBuffer = 0;
    RHIGL_GetState()->m_boundIndexBuffer = 0;
    RHIGL_GetState()->DisableVertexAttributes();
    glDeleteBuffers(1, &vbo);
    glDeleteBuffers(1, &ibo);
    state.counters["quads/ms"] =
        benchmark::Counter(double(kQuadsPerFrame) * double(state.iterations()) / 1000.0, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_BareOrphanedBufferQuads)->Unit(benchmark::kMillisecond);

std::vector<uint8>& Image()
{
    static std::vector<uint8> image = [] {
        std::vector<uint8> out(1024 * 1024 * 4);
        for (size_t i = 0; i < out.size(); ++i) {
            out[i] = uint8(i * 31 + (i >> 12));
        }
        return out;
    }();
    return image;
}

void BM_TextureUploadReadBack(benchmark::State& state)
{
    Device();
    std::vector<uint8> back(Image().size());
    zadRefCountPtr<zadRHITexture> texture(
        zadRHI::cState->Create2DTexture(nullptr, RTW_CLAMP, RTF_LINEAR, RPF_RGBA8, 0, 1024, 1024, 1, 1));
    zadRHI::cState->SetActiveTextureUnit(0);
    for (auto _ : state) {
        texture.RefType()->Get2DTexture()->Update(Image().data(), 0, 0, 1024, 1024);
        void* out = back.data();
        texture.RefType()->ReadPixels(&out);
        benchmark::DoNotOptimize(back.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(Image().size()) * 2);
}
BENCHMARK(BM_TextureUploadReadBack)->Unit(benchmark::kMillisecond);

void BM_BareTextureUploadReadBack(benchmark::State& state)
{
    Device();
    std::vector<uint8> back(Image().size());
    GLuint name = 0;
    glGenTextures(1, &name);
    glBindTexture(GL_TEXTURE_2D, name);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 1024, 1024, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    for (auto _ : state) {
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 1024, 1024, GL_RGBA, GL_UNSIGNED_BYTE, Image().data());
        glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, back.data());
        benchmark::DoNotOptimize(back.data());
    }
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glBindTexture(GL_TEXTURE_2D, 0);
    RHIGL_GetState()->m_boundTextures[0] = 0;
    glDeleteTextures(1, &name);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(Image().size()) * 2);
}
BENCHMARK(BM_BareTextureUploadReadBack)->Unit(benchmark::kMillisecond);

// A pass's lookups: with n live entries of other sizes (all held, as in a frame), one request of
// a free entry.
void BM_RenderTargetCacheLookup(benchmark::State& state)
{
    Device();
    const int entries = int(state.range(0));
    std::vector<zadRefCountPtr<zadRHITexture>> held;
    for (int i = 0; i < entries - 1; ++i) {
        held.emplace_back(RTCache_GetTexture(64 + i, 64, 1, RPF_RGBA8, RTF_LINEAR, RTW_CLAMP, 1));
    }
    RTCache_GetTexture(32, 32, 1, RPF_RGBA8, RTF_LINEAR, RTW_CLAMP, 1);
    for (auto _ : state) {
        benchmark::DoNotOptimize(RTCache_GetTexture(32, 32, 1, RPF_RGBA8, RTF_LINEAR, RTW_CLAMP, 1));
    }
    held.clear();
    RTCache_GetTextureCache().Flush();
}
BENCHMARK(BM_RenderTargetCacheLookup)->Arg(10)->Arg(100);

// One small draw through the back end, for scale.
void BM_OneDraw(benchmark::State& state)
{
    Device();
    zadBatchedVertices& batch = Render_GetImmediateBatch();
    zadRHI::cShaders->BindDefaultShader();
    for (auto _ : state) {
        batch.AddQuad(0.0f, 0.0f, 0.0f, 0.01f, 0.01f, 0, 0, 1, 1, kColour);
        batch.DrawTriangles();
    }
    glFinish();
    zadRHI::cState->Present();
}
BENCHMARK(BM_OneDraw);

} // namespace

BENCHMARK_MAIN();
