// Particle sprites on llvmpipe under Xvfb at 1280 x 720 (LP_NUM_THREADS fixed), side by side in
// one run:
//   - ParticleSprites/N: N sprite records (the engine's white texture, blended additively, depth
//     test on, no depth writes) sorted and drawn by the particle pass (RenderParticles on the real
//     OpenGL back end) after a clear of the window's colour and depth, then glFinish: "Instanced"
//     on the pass's instanced path ("progs/particle_instanced" from the ring of instance buffers),
//     "Immediate" on the path it takes when the back end's family is "opengl" ("progs/particle"
//     through the immediate vertex batch);
//   - BareGLSprites/N: a plain OpenGL program of this file drawing the same N quads from the same
//     instance data (108 bytes a sprite, in the order the pass sorts them) as one instanced draw of
//     a unit quad, with the same blending and depth state, after the same clear, then glFinish.
// Each row's "lit_pixels" counts the window pixels its first frame lit (read back untimed): the
// same count on both sides shows that they draw the same picture.
// The records are made once; both sides upload the instance data every frame. The ratios asked for
// are ParticleSprites/Immediate/N (the path the game takes on OpenGL) and
// ParticleSprites/Instanced/N over BareGLSprites/N (target: at most 1.3 for 1 000 and 10 000 sprites).
// The Vulkan back end's figures for the same frames are bench_particleSpritesVK (one back end per
// process).
#include "particleSpriteRecords.h"
#include "../tests/support/gameProgramHelpers.h"
#include "../tests/support/recordingApp.h"
#include "../tests/support/worldLevels.h"

#include "core/cvar.h"
#include "game/model/corvathMX.h"
#include "game/particles/particleDefs.h"
#include "game/particles/particleRender.h"
#include "renderer/renderCommandList.h"
#include "renderer/renderView.h"
#include "renderer/sprite.h"
#include "renderer/texture.h"
#include "rhi/opengl/glFuncs.h"
#include "rhi/rhi.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <random>
#include <vector>

namespace {

using namespace zadGL;

constexpr int32 kSpriteBenchWidth = 1280;
constexpr int32 kSpriteBenchHeight = 720;
constexpr uint32 kSpriteBenchClearAll = 7;

struct SpriteBenchGL {
    RecordingApp app;
    zadRenderView view;
    bool ok = false;
};

SpriteBenchGL& SpriteBenchSetup()
{
    static SpriteBenchGL world;
    static bool started = [] {
        if (!zadTest::StartGameProgramDevice(kSpriteBenchWidth, kSpriteBenchHeight)) {
            std::fprintf(stderr, "no OpenGL device: %s\n", zadTest::SharedOpenGLDevice().Error().c_str());
            return false;
        }
        world.app.m_width = kSpriteBenchWidth;
        world.app.m_height = kSpriteBenchHeight;
        zadPlatform::cApp = &world.app;
        Render_GetCommandList().Init();
        Render_GetCommandList().m_bThreadedRequested = false;
        Render_GetCommandList().m_bThreaded = false;
        // The eye at the origin looking along +y: the sprites' quads (local XZ plane) face it.
        zadTest::SetupWorldView(world.view, zadVec3(0.0f, 0.0f, 0.0f), 90.0f, kSpriteBenchWidth, kSpriteBenchHeight);
        return true;
    }();
    world.ok = started;
    return world;
}

using zadBench::SpriteBenchRecords;

// The window pixels the frame lit (read back from the bound framebuffer, untimed): the check that
// both sides draw the same picture.
double SpriteBenchLitPixels()
{
    std::vector<uint8> pixels(size_t(kSpriteBenchWidth) * size_t(kSpriteBenchHeight) * 4);
    glReadPixels(0, 0, kSpriteBenchWidth, kSpriteBenchHeight, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    double lit = 0.0;
    for (size_t i = 0; i < pixels.size(); i += 4) {
        lit += (pixels[i] | pixels[i + 1] | pixels[i + 2]) != 0 ? 1.0 : 0.0;
    }
    return lit;
}

void BM_ParticleSprites(benchmark::State& state, bool instanced)
{
    SpriteBenchGL& world = SpriteBenchSetup();
    if (!world.ok) {
        state.SkipWithError("no device");
        return;
    }
    const std::vector<zadParticleDrawRecord> records = SpriteBenchRecords(int(state.range(0)));
    // The pass picks its path by the back end's family name: "opengl" takes the immediate batch.
    const std::string family = r_rhirenderfamily.GetString();
    r_rhirenderfamily.Set(instanced ? "vulkan" : "opengl");
    zadRenderCommandList& commands = Render_GetCommandList();
    double lit = 0.0;
    const auto frame = [&](bool count) {
        commands.SwapFrameData();
        zadRHI::cState->BeginFrame();
        zadRHI::cState->Clear(kSpriteBenchClearAll);
        zadParticleSpriteList sprites;
        for (const zadParticleDrawRecord& r : records) {
            if (zadParticleDrawRecord* out = sprites.Add()) {
                *out = r;
            }
        }
        RenderParticles(world.view, sprites, nullptr);
        if (count) {
            lit = SpriteBenchLitPixels();
        }
        zadRHI::cState->EndFrame();
        glFinish();
    };
    // The immediate batch starts each frame anew only once the back end has presented the last
    // one, as the game does every frame; the present is left out of the time on both sides.
    for (int i = 0; i < 2 * 16; ++i) {
        frame(i == 0); // every buffer of the pass's ring of 16 made, the batch's storage grown
        zadRHI::cState->Present();
    }
    for (auto _ : state) {
        frame(false);
        state.PauseTiming();
        zadRHI::cState->Present();
        state.ResumeTiming();
    }
    r_rhirenderfamily.Set(family.c_str());
    state.counters["sprites"] = double(records.size());
    state.counters["lit_pixels"] = lit;
}

// ---- the bare OpenGL program -------------------------------------------------------------------------

const char* const kBareSpriteVertex = R"(#version 150
in vec3 aPosition;
in vec2 aCorner;
in vec4 aColour;
in vec4 aEnvironment;
in vec4 aTexRect;
in vec4 aRow0;
in vec4 aRow1;
in vec4 aRow2;
in vec4 aRow3;
uniform mat4 uProjection;
uniform mat4 uModelView;
out vec2 vTexCoord;
out vec4 vColour;
out vec4 vEnvironment;
void main()
{
    vec4 world = aPosition.x * aRow0 + aPosition.y * aRow1 + aPosition.z * aRow2 + aRow3;
    gl_Position = uProjection * (uModelView * world);
    vTexCoord = vec2(mix(aTexRect.x, aTexRect.z, aCorner.x), mix(aTexRect.y, aTexRect.w, aCorner.y));
    vColour = aColour;
    vEnvironment = aEnvironment;
}
)";

const char* const kBareSpriteFragment = R"(#version 150
uniform sampler2D uDiffuse;
in vec2 vTexCoord;
in vec4 vColour;
in vec4 vEnvironment;
out vec4 outColour;
void main()
{
    vec4 texel = texture(uDiffuse, vTexCoord);
    outColour = vec4(mix(vEnvironment.rgb, vColour.rgb, texel.rgb), texel.a * vColour.a);
}
)";

GLuint BareSpriteShader(GLenum type, const char* source)
{
    const GLuint shader = glCreateShader(type);
    glShaderSource(shader, 1, &source, nullptr);
    glCompileShader(shader);
    GLint ok = 0;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (!ok) {
        char log[1024] = {};
        glGetShaderInfoLog(shader, sizeof(log), nullptr, log);
        std::fprintf(stderr, "bare sprite program: %s\n", log);
    }
    return shader;
}

void BM_BareGLSprites(benchmark::State& state)
{
    SpriteBenchGL& world = SpriteBenchSetup();
    if (!world.ok) {
        state.SkipWithError("no device");
        return;
    }
    std::vector<zadParticleDrawRecord> records = SpriteBenchRecords(int(state.range(0)));
    // The order the pass draws them in: back to front, equal distances in list order.
    const std::vector<zadParticleInstance> instances =
        zadBench::SpriteBenchInstancesBackToFront(records, world.view.m_origin);

    const GLuint program = glCreateProgram();
    const GLuint vs = BareSpriteShader(GL_VERTEX_SHADER, kBareSpriteVertex);
    const GLuint fs = BareSpriteShader(GL_FRAGMENT_SHADER, kBareSpriteFragment);
    glAttachShader(program, vs);
    glAttachShader(program, fs);
    const char* const names[9] = {"aPosition", "aCorner", "aColour", "aEnvironment", "aTexRect",
                                  "aRow0",     "aRow1",   "aRow2",   "aRow3"};
    for (GLuint i = 0; i < 9; ++i) {
        glBindAttribLocation(program, i, names[i]);
    }
    glLinkProgram(program);
    GLint linked = 0;
    glGetProgramiv(program, GL_LINK_STATUS, &linked);
    if (!linked) {
        state.SkipWithError("the bare program did not link");
        return;
    }
    const GLint projection = glGetUniformLocation(program, "uProjection");
    const GLint modelView = glGetUniformLocation(program, "uModelView");
    const GLint diffuse = glGetUniformLocation(program, "uDiffuse");

    const float quad[4][5] = {{1.0f, 0.0f, -1.0f, 1.0f, 0.0f},
                              {-1.0f, 0.0f, -1.0f, 0.0f, 0.0f},
                              {1.0f, 0.0f, 1.0f, 1.0f, 1.0f},
                              {-1.0f, 0.0f, 1.0f, 0.0f, 1.0f}};
    const uint16 indices[6] = {0, 1, 2, 2, 1, 3};
    const uint8 white[4] = {255, 255, 255, 255};
    GLuint vao = 0;
    GLuint buffers[3] = {0, 0, 0};
    GLuint texture = 0;
    glGenVertexArrays(1, &vao);
    glBindVertexArray(vao);
    glGenBuffers(3, buffers);
    glBindBuffer(GL_ARRAY_BUFFER, buffers[0]);
    glBufferData(GL_ARRAY_BUFFER, sizeof(quad), quad, GL_STATIC_DRAW);
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 20, reinterpret_cast<const void*>(0));
    glEnableVertexAttribArray(1);
    glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, 20, reinterpret_cast<const void*>(12));
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, buffers[1]);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, sizeof(indices), indices, GL_STATIC_DRAW);
    const GLsizeiptr instanceBytes = GLsizeiptr(instances.size() * sizeof(zadParticleInstance));
    glBindBuffer(GL_ARRAY_BUFFER, buffers[2]);
    glBufferData(GL_ARRAY_BUFFER, instanceBytes, nullptr, GL_STREAM_DRAW);
    const GLsizei stride = GLsizei(sizeof(zadParticleInstance));
    const auto instanceAttribute = [&](GLuint index, GLint n, GLenum type, GLboolean normalised, size_t offset) {
        glEnableVertexAttribArray(index);
        glVertexAttribPointer(index, n, type, normalised, stride, reinterpret_cast<const void*>(offset));
        glVertexAttribDivisor(index, 1);
    };
    instanceAttribute(2, 4, GL_UNSIGNED_BYTE, GL_TRUE, offsetof(zadParticleInstance, colour));
    instanceAttribute(3, 4, GL_FLOAT, GL_FALSE, offsetof(zadParticleInstance, envColour));
    instanceAttribute(4, 4, GL_FLOAT, GL_FALSE, offsetof(zadParticleInstance, texRect));
    for (GLuint row = 0; row < 4; ++row) {
        instanceAttribute(5 + row, 4, GL_FLOAT, GL_FALSE, offsetof(zadParticleInstance, matrix) + row * 16);
    }
    glGenTextures(1, &texture);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, white);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);

    double lit = 0.0;
    const auto frame = [&](bool count) {
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        glViewport(0, 0, kSpriteBenchWidth, kSpriteBenchHeight);
        glDepthMask(GL_TRUE);
        glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
        glClearDepth(1.0);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
        glUseProgram(program);
        glUniformMatrix4fv(projection, 1, GL_FALSE, &world.view.m_matrices.projection.m[0][0]);
        glUniformMatrix4fv(modelView, 1, GL_FALSE, &world.view.m_matrices.view.m[0][0]);
        glUniform1i(diffuse, 0);
        glActiveTexture(GL_TEXTURE0);
        glBindTexture(GL_TEXTURE_2D, texture);
        glBindVertexArray(vao);
        glBindBuffer(GL_ARRAY_BUFFER, buffers[2]);
        glBufferData(GL_ARRAY_BUFFER, instanceBytes, nullptr, GL_STREAM_DRAW); // a fresh store each frame
        glBufferSubData(GL_ARRAY_BUFFER, 0, instanceBytes, instances.data());
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE);
        glEnable(GL_DEPTH_TEST);
        glDepthFunc(GL_LEQUAL);
        glDepthMask(GL_FALSE);
        glDisable(GL_CULL_FACE);
        glDrawElementsInstanced(GL_TRIANGLES, 6, GL_UNSIGNED_SHORT, nullptr, GLsizei(instances.size()));
        glDepthMask(GL_TRUE);
        if (count) {
            lit = SpriteBenchLitPixels();
        }
        glFinish();
    };
    for (int i = 0; i < 3; ++i) {
        frame(i == 0);
    }
    for (auto _ : state) {
        frame(false);
    }
    glBindVertexArray(0);
    glUseProgram(0);
    glDeleteTextures(1, &texture);
    glDeleteBuffers(3, buffers);
    glDeleteVertexArrays(1, &vao);
    glDeleteProgram(program);
    glDeleteShader(vs);
    glDeleteShader(fs);
    state.counters["sprites"] = double(instances.size());
    state.counters["lit_pixels"] = lit;
}

// Ours first: the bare program changes the context's state behind the back end's back.
BENCHMARK_CAPTURE(BM_ParticleSprites, Instanced, true)
    ->Arg(1000)
    ->Arg(10000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_ParticleSprites, Immediate, false)
    ->Arg(1000)
    ->Arg(10000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_BareGLSprites)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
