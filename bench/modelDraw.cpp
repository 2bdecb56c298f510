// Model draw submission on llvmpipe (private Xvfb, two rasterizer threads): N records of one MX
// model with two texture groups queued into a sub-view (Model_AddDrawRecord) and drawn by the model
// pass (Model_DrawSubViewModels' opaque pass: two draw calls a record, drawn texture by texture,
// with the record's matrices in the vertex stage's "RenderView" block), against a bare OpenGL
// program of our own that draws the same geometry N times with one instanced draw per texture
// group, its N model-view matrices written into an instance buffer each frame. Both clear colour
// and depth, draw with depth testing into the same window and end with glFinish, so the driver's
// work is part of the figure.
//
// llvmpipe allocates the memory of a frame's binned scene as it goes and frees it when the frame
// is done; the heap's trim and mmap thresholds are fixed before anything runs (as in
// openglDraws.cpp), so that no arm pays for that memory's page faults again in every frame.
//
// Counters: submit_cpu_ns_per_record is the submitting thread's CPU time from the first record
// to the last draw call (before glFinish), divided by N.

#include "../tests/support/gameProgramHelpers.h"
#include "../tests/support/imageHelpers.h"
#include "../tests/support/memoryPak.h"
#include "../tests/support/modelHelpers.h"
#include "../tests/support/recordingApp.h"
#include "../tests/support/worldLevels.h"
#include "game/model/corvathMX.h"
#include "game/model/modelDraw.h"
#include "game/model/worldPass.h"
#include "renderer/renderCommandList.h"
#include "renderer/renderView.h"
#include "rhi/opengl/glFuncs.h"

#include <benchmark/benchmark.h>

#include <malloc.h>
#include <time.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace zadTest;
using namespace zadGL;

// Before the first allocation of the driver (a static initialiser of this program).
[[maybe_unused]] const bool sHeapFixed = [] {
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    mallopt(M_TRIM_THRESHOLD, 256 << 20);
    return true;
}();

constexpr int32 kWidth = 640;
constexpr int32 kHeight = 360;

struct Scene {
    std::unique_ptr<ScopedMemoryPak> pak;
    RecordingApp app;
    zadRenderResourceRef<zadCorvathMXRenderResource> model;
    zadRenderView view;
    bool ok = false;
};

Scene& Setup()
{
    static Scene scene;
    static bool started = [] {
        if (!StartGameProgramDevice(kWidth, kHeight)) {
            std::fprintf(stderr, "no OpenGL device: %s\n", SharedOpenGLDevice().Error().c_str());
            return false;
        }
        scene.app.m_width = kWidth;
        scene.app.m_height = kHeight;
        zadPlatform::cApp = &scene.app;
        Render_GetCommandList().Init();
        Render_GetCommandList().m_bThreadedRequested = false;
        Render_GetCommandList().m_bThreaded = false;
        scene.pak = std::make_unique<ScopedMemoryPak>();
        scene.pak->Get().Add("models/bench.mx", TwoTextureBoxBytes(4, "benchred.png", "benchblue.png"));
        scene.pak->Get().Add("textures/benchred.png", FlatPNG(8, 8, 200));
        scene.pak->Get().Add("textures/benchblue.png", FlatPNG(8, 8, 90));
        scene.model.Assign(new zadCorvathMXRenderResource(zadStr("models/bench.mx")));
        scene.model->OnRHIInit();
        if (!scene.model->m_bLoaded) {
            std::fprintf(stderr, "the benchmark model did not load\n");
            return false;
        }
        SetupWorldView(scene.view, zadVec3(0, -200, 0), 90.0f, kWidth, kHeight);
        scene.view.m_previousMatrices = scene.view.m_matrices;
        return true;
    }();
    scene.ok = started;
    return scene;
}

// The world matrix of instance i of n: a grid facing the camera.
zadMatrix InstanceWorld(int32 i)
{
    zadMatrix world;
    world.m[3][0] = float(i % 40) * 10.0f - 195.0f;
    world.m[3][1] = 100.0f + float(i / 1600) * 10.0f;
    world.m[3][2] = float((i / 40) % 40) * 5.0f - 100.0f;
    return world;
}

uint64_t ThreadCpuNs()
{
    timespec t;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return uint64_t(t.tv_sec) * 1000000000ull + uint64_t(t.tv_nsec);
}

void BM_DrawModels(benchmark::State& state)
{
    Scene& scene = Setup();
    if (!scene.ok) {
        state.SkipWithError("no device");
        return;
    }
    const int32 n = int32(state.range(0));
    zadRHIState& rhi = *zadRHI::cState;
    uint64_t submitNs = 0;
    for (auto _ : state) {
        zadRenderCommandList& commands = Render_GetCommandList();
        commands.SwapFrameData();
        const int32 block = commands.m_current.load();
        rhi.SetViewportToWindow();
        rhi.EnableDepthTest(true);
        rhi.SetDepthMask(1);
        rhi.Clear(RCLEAR_COLOR | RCLEAR_DEPTH);
        scene.view.UploadUniforms();
        const uint64_t start = ThreadCpuNs();
        zadCorvathLocalSubView* view = SubView_GetList().Add(0, 0);
        view->m_view.Assign(scene.view);
        for (int32 i = 0; i < n; ++i) {
            zadMatrix previous = InstanceWorld(i);
            Model_AddDrawRecord(*view, scene.model.Get(), InstanceWorld(i), previous, 0, zadVec3(0, 0, 0));
        }
        Model_DrawSubViewModels(*view, false);
        submitNs += ThreadCpuNs() - start;
        glFinish();
        SubView_GetList().DestroyBuffer(block);
        commands.ExecuteCommands(block);
    }
    state.counters["submit_cpu_ns_per_record"] = double(submitNs) / double(state.iterations()) / double(n);
    state.SetItemsProcessed(state.iterations() * n);
}

// The peer: our own program, instance attributes for the model-view rows.
const char* const kPeerVertex = R"(#version 330 core
layout(location = 0) in vec3 aPosition;
layout(location = 1) in vec2 aTexCoord;
layout(location = 2) in vec4 aColor;
layout(location = 4) in vec4 aRow0;
layout(location = 5) in vec4 aRow1;
layout(location = 6) in vec4 aRow2;
layout(location = 7) in vec4 aRow3;
uniform mat4 uProjection;
out vec2 vTexCoord;
out vec4 vColor;
void main()
{
    mat4 modelView = mat4(aRow0, aRow1, aRow2, aRow3);
    gl_Position = uProjection * (modelView * vec4(aPosition, 1.0));
    vTexCoord = aTexCoord;
    vColor = aColor;
}
)";
const char* const kPeerFragment = R"(#version 330 core
uniform sampler2D uDiffuse;
uniform vec4 uAmbientColor;
uniform vec4 uAdditiveColor;
in vec2 vTexCoord;
in vec4 vColor;
out vec4 outColor;
void main()
{
    outColor = texture(uDiffuse, vTexCoord) * vColor * uAmbientColor + vec4(uAdditiveColor.rgb, 0.0);
}
)";

GLuint Compile(GLenum kind, const char* source)
{
    const GLuint shader = glCreateShader(kind);
    glShaderSource(shader, 1, &source, nullptr);
    glCompileShader(shader);
    GLint ok = 0;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (ok == 0) {
        char log[1024] = {};
        glGetShaderInfoLog(shader, sizeof(log), nullptr, log);
        std::fprintf(stderr, "peer shader: %s\n", log);
    }
    return shader;
}

void BM_InstancedPeer(benchmark::State& state)
{
    Scene& scene = Setup();
    if (!scene.ok) {
        state.SkipWithError("no device");
        return;
    }
    const int32 n = int32(state.range(0));
    const zadCorvathMXGroup& group = scene.model->m_groups[0];
    const zadCorvathMXTexGroupList& list = group.texGroupList[0];

    const GLuint program = glCreateProgram();
    const GLuint vs = Compile(GL_VERTEX_SHADER, kPeerVertex);
    const GLuint fs = Compile(GL_FRAGMENT_SHADER, kPeerFragment);
    glAttachShader(program, vs);
    glAttachShader(program, fs);
    glLinkProgram(program);
    GLuint vao = 0;
    GLuint buffers[3] = {0, 0, 0};
    GLuint textures[2] = {0, 0};
    glGenVertexArrays(1, &vao);
    glBindVertexArray(vao);
    glGenBuffers(3, buffers);
    glBindBuffer(GL_ARRAY_BUFFER, buffers[0]);
    glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(group.m_vertices.Length() * sizeof(zadCorvathMXVertex)),
                 group.m_vertices.Data(), GL_STATIC_DRAW);
    glEnableVertexAttribArray(0);
    glEnableVertexAttribArray(1);
    glEnableVertexAttribArray(2);
    glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, sizeof(zadCorvathMXVertex), reinterpret_cast<void*>(0));
    glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, sizeof(zadCorvathMXVertex), reinterpret_cast<void*>(12));
    glVertexAttribPointer(2, 4, GL_UNSIGNED_BYTE, GL_TRUE, sizeof(zadCorvathMXVertex), reinterpret_cast<void*>(32));
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, buffers[1]);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(group.m_indices.Length() * sizeof(uint16)), group.m_indices.Data(),
                 GL_STATIC_DRAW);
    glBindBuffer(GL_ARRAY_BUFFER, buffers[2]);
    glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(size_t(n) * sizeof(zadMatrix)), nullptr, GL_STREAM_DRAW);
    for (GLuint row = 0; row < 4; ++row) {
        glEnableVertexAttribArray(4 + row);
        glVertexAttribPointer(4 + row, 4, GL_FLOAT, GL_FALSE, sizeof(zadMatrix),
                              reinterpret_cast<void*>(size_t(row) * 16));
        glVertexAttribDivisor(4 + row, 1);
    }
    glGenTextures(2, textures);
    for (int32 t = 0; t < 2; ++t) {
        std::vector<uint8> pixels(8 * 8 * 4, uint8(t == 0 ? 200 : 90));
        glBindTexture(GL_TEXTURE_2D, textures[t]);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 8, 8, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    }
    glUseProgram(program);
    glUniformMatrix4fv(glGetUniformLocation(program, "uProjection"), 1, GL_FALSE,
                       &scene.view.m_matrices.projection.m[0][0]);
    glUniform1i(glGetUniformLocation(program, "uDiffuse"), 0);
    glUniform4f(glGetUniformLocation(program, "uAmbientColor"), 1.0f, 1.0f, 1.0f, 1.0f);
    glUniform4f(glGetUniformLocation(program, "uAdditiveColor"), 0.0f, 0.0f, 0.0f, 1.0f);
    glActiveTexture(GL_TEXTURE0);

    std::vector<zadMatrix> modelViews(static_cast<size_t>(n));
    uint64_t submitNs = 0;
    for (auto _ : state) {
        glViewport(0, 0, kWidth, kHeight);
        glEnable(GL_DEPTH_TEST);
        glDepthMask(GL_TRUE);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        const uint64_t start = ThreadCpuNs();
        for (int32 i = 0; i < n; ++i) {
            modelViews[size_t(i)] = InstanceWorld(i) * scene.view.m_matrices.view;
        }
        glBufferSubData(GL_ARRAY_BUFFER, 0, GLsizeiptr(size_t(n) * sizeof(zadMatrix)), modelViews.data());
        for (uint64 t = 0; t < list.textureGroup.Length(); ++t) {
            const zadCorvathMXTextureGroup& texGroup = list.textureGroup[t];
            glBindTexture(GL_TEXTURE_2D, textures[t]);
            glDrawElementsInstanced(GL_TRIANGLES, GLsizei(texGroup.m_dwIndexCount), GL_UNSIGNED_SHORT,
                                    reinterpret_cast<void*>(size_t(texGroup.m_dwFirstIndex) * 2), n);
        }
        submitNs += ThreadCpuNs() - start;
        glFinish();
    }
    state.counters["submit_cpu_ns_per_record"] = double(submitNs) / double(state.iterations()) / double(n);
    state.SetItemsProcessed(state.iterations() * n);
    glDeleteTextures(2, textures);
    glDeleteBuffers(3, buffers);
    glDeleteVertexArrays(1, &vao);
    glDeleteProgram(program);
    glDeleteShader(vs);
    glDeleteShader(fs);
    // The back end's records no longer describe what is bound: the peer runs last.
}

BENCHMARK(BM_DrawModels)->Arg(100)->Arg(1000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_InstancedPeer)->Arg(100)->Arg(1000)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
