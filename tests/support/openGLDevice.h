// A real OpenGL device for tests and benchmarks: a private X server (Xvfb), the game's SDL window
// with its OpenGL 3.2 core context on Mesa's llvmpipe (LP_NUM_THREADS fixed, so pictures do not
// depend on the machine), and the "opengl" back end's context, state and shader manager made and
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
#include "support/xvfb.h"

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
        setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
        setenv("GALLIUM_DRIVER", "llvmpipe", 1);
        setenv("LP_NUM_THREADS", "2", 1);
        setenv("SDL_VIDEODRIVER", "x11", 1);
        setenv("ZAD_NONINTERACTIVE", "1", 1);
        const std::string display = m_xvfb.Start("1024x768x24");
        if (display.empty()) {
            m_error = "Xvfb could not be started";
            return false;
        }
        setenv("DISPLAY", display.c_str(), 1);

        namespace fs = std::filesystem;
        m_root = fs::temp_directory_path() / ("zad_gl_" + std::to_string(getpid()));
        fs::remove_all(m_root);
        fs::create_directories(m_root / "base" / "progs");
        fs::create_directories(m_root / "xdg");
        setenv("XDG_DATA_HOME", (m_root / "xdg").c_str(), 1);
        std::ofstream(m_root / "base" / "progs" / "default.shader") << kDefaultShader;

        m_args = {"test",      "-window",
                  "-width",    std::to_string(width),
                  "-height",   std::to_string(height),
                  "-basepath", (m_root / "base").string()};
        m_argv.clear();
        for (std::string& a : m_args) {
            m_argv.push_back(a.data());
        }
        m_argv.push_back(nullptr);
        zadPlatformApp* app = zadPlatform::cApp;
        app->m_argc = int32(m_args.size());
        app->m_argv = m_argv.data();
        zad::cPakFile->Init();
        kf_basepath.Set((m_root / "base").c_str());
        developer.Set("1");
        // An existing configuration file: the first-start GPU configuration is not chosen.
        zadStr pref;
        app->GetPrefPath(pref, ZAD_APP_ORGANISATION, ZAD_APP_PRODUCT);
        std::ofstream(std::string(pref.c_str()) + "zadengine.cfg") << "// settings\n";

        r_rhirenderfamily.Set("opengl");
        app->InitVideo();
        if (app->m_width != width || app->m_height != height) {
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
        if (zadRHI::cShaders != nullptr) {
            zadRHI::cShaders->Shutdown();
        }
        if (zadRHI::cCtx != nullptr) {
            zadRHI::cCtx->Shutdown();
        }
        zadPlatform::cApp->DestroyWindow();
        m_xvfb.Stop();
        std::error_code ignored;
        std::filesystem::remove_all(m_root, ignored);
    }

    const std::string& Error() const { return m_error; }
    // The base folder the device reads programs from (a test may add its own .shader files).
    std::filesystem::path BasePath() const { return m_root / "base"; }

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
    Xvfb m_xvfb;
    std::filesystem::path m_root;
    std::vector<std::string> m_args;
    std::vector<char*> m_argv;
    std::string m_error;
};

} // namespace zadTest
