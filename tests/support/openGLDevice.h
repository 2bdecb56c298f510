// A real OpenGL device for tests and benchmarks: a private X server (Xvfb), the game's SDL window
// with its OpenGL 3.2 core context on Mesa's llvmpipe (LP_NUM_THREADS fixed at 2, so pictures do not
// depend on the machine, unless a benchmark keeps its caller's value), and the "opengl" back end's context, state and shader manager made and
// initialised as zadRHI::Initialize does. The default program comes from a base folder the device
// writes itself: it passes clip-space positions (attribute 0) through and outputs the vertex
// colour (attribute 2), so draws of zadBatchedVertex data show their colours.
//
// One device per process: Start it once (a test suite's SetUpTestSuite), Stop it at the end.
#pragma once

#include "core/cvar.h"
#include "framework/exception.h"
#include "core/zpf.h"
#include "platform/platformApp.h"
#include "rhi/opengl/rhiContextGL.h"
#include "rhi/rhi.h"
#include "support/leakCheck.h"
#include "support/openGLWindow.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace zadTest {

class OpenGLDevice {
public:
    // Opens a width x height window and brings the back end up; false (with the reason in
    // Error()) when any step fails.
    bool Start(int32 width, int32 height)
    {
        if (!m_bCallersThreads) {
            setenv("LP_NUM_THREADS", "2", 1);
        }
        setenv("SDL_VIDEODRIVER", "x11", 1);
        setenv("ZAD_NONINTERACTIVE", "1", 1);
        if (!m_window.Open(width, height, {})) {
            m_error = m_window.Error();
            return false;
        }
        // Loose files are looked up when opened: the program may come after the mount.
        std::ofstream(BasePath() / "progs" / "default.shader") << kDefaultShader;
        if (zadPlatform::cApp->m_width != width || zadPlatform::cApp->m_height != height) {
            m_error = "the window has the wrong size";
            return false;
        }
        RHIGL_CreateBackend();
        try {
            zadRHI::cCtx->Init();
            zadRHI::cState->Init();
            zadRHI::cShaders->Init();
        } catch (const zadException& e) {
            m_error = e.GetMessage();
            return false;
        }
        return true;
    }

    void Stop()
    {
        // The programs and the context go before the window that holds the context.
        if (zadRHI::cShaders != nullptr) {
            zadRHI::cShaders->Shutdown();
        }
        if (zadRHI::cCtx != nullptr) {
            zadRHI::cCtx->Shutdown();
        }
        m_window.Close();
    }

    const std::string& Error() const { return m_error; }
    // The next Start leaves LP_NUM_THREADS as the caller set it (unset: llvmpipe's default, a
    // rasteriser thread per core), for benchmarks that measure what a player's machine runs.
    void KeepCallersLavapipeThreads() { m_bCallersThreads = true; }
    // The base folder the device reads programs from (a test may add its own .shader files).
    std::filesystem::path BasePath() const { return m_window.Root() / "base"; }

    static constexpr const char* kDefaultShader =
        "#ifdef SHADER_VERTEX\n"
        "var_in vec3 attrib0;\n"
        "var_in vec2 attrib1;\n"
        "var_in vec4 attrib2;\n"
        "var_out vec4 vColor;\n"
        "void main() { gl_Position = vec4(attrib0, 1.0); vColor = attrib2; }\n"
        "#endif\n"
        "#ifdef SHADER_PIXEL\n"
        "var_in vec4 vColor;\n"
        "void main() { outFragment0 = vColor; }\n"
        "#endif\n";

private:
    OpenGLWindow m_window;
    std::string m_error;
    bool m_bCallersThreads = false;
};

} // namespace zadTest
