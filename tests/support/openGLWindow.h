// The game's OpenGL window for tests and benchmarks that bring the "opengl" back end up themselves
// through zadRHI::Initialize (to choose between real and emulated uniform buffers, or to test the
// start itself): a private X server (Xvfb), Mesa's llvmpipe, a base folder holding the programs the
// caller names (read as loose files in developer mode), a configuration file (so the start is not a
// first start) and the SDL window with the "opengl" family chosen. openGLDevice.h is the one to use
// where the back end should simply be up.
//
// One window per process: Open it once (a test environment's SetUp), Close it at the end. The
// number of rasteriser threads (LP_NUM_THREADS) is the caller's to fix before Open.
#pragma once

#include "core/cvar.h"
#include "core/zpf.h"
#include "platform/platformApp.h"
#include "rhi/rhi.h"
#include "support/leakCheck.h"
#include "support/xvfb.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <string>
#include <system_error>
#include <vector>

namespace zadTest {

class OpenGLWindow {
public:
    OpenGLWindow() = default;
    // The base folder goes with the window even when Close is not called (a benchmark's window
    // lives to the end of the process).
    ~OpenGLWindow()
    {
        if (!m_root.empty()) {
            std::error_code ignored;
            std::filesystem::remove_all(m_root, ignored);
        }
    }
    OpenGLWindow(const OpenGLWindow&) = delete;
    OpenGLWindow& operator=(const OpenGLWindow&) = delete;

    // Opens a width x height window with the given .shader files copied into the base folder's
    // progs; false (with the reason in Error()) when the X server cannot be started. The window is
    // made for the back end named by family (vulkanWindow.h opens a "vulkan" one).
    bool Open(int32 width, int32 height, std::initializer_list<std::filesystem::path> programs,
              const char* family = "opengl")
    {
        namespace fs = std::filesystem;
        setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
        setenv("GALLIUM_DRIVER", "llvmpipe", 1);
        // The screen holds the window whole.
        const std::string screen =
            std::to_string(std::max(width, 1024)) + "x" + std::to_string(std::max(height, 768)) + "x24";
        const std::string display = m_xvfb.Start(screen);
        if (display.empty()) {
            m_error = "Xvfb (package xvfb) could not be started";
            return false;
        }
        setenv("DISPLAY", display.c_str(), 1);

        m_root = fs::temp_directory_path() / ("zad_glwindow_" + std::to_string(getpid()));
        fs::remove_all(m_root);
        fs::create_directories(m_root / "base" / "progs");
        fs::create_directories(m_root / "xdg");
        setenv("XDG_DATA_HOME", (m_root / "xdg").c_str(), 1);
        for (const fs::path& program : programs) {
            fs::copy_file(program, m_root / "base" / "progs" / program.filename());
        }

        // The package file system reads the programs as loose files of the base folder, which it
        // does in developer mode.
        m_base = (m_root / "base").string();
        m_pakArgv = {"corvath", "-basepath", m_base.c_str()};
        RemountPrograms();
        // A configuration file exists: not a first start.
        zadStr pref;
        zadPlatform::cApp->GetPrefPath(pref, ZAD_APP_ORGANISATION, ZAD_APP_PRODUCT);
        std::ofstream(std::string(pref.c_str()) + ZAD_APP_CONFIG_FILE) << "\n";

        m_appArgs = {"game", "-window", "-width", std::to_string(width), "-height", std::to_string(height)};
        m_appArgv.clear();
        for (std::string& arg : m_appArgs) {
            m_appArgv.push_back(arg.data());
        }
        m_appArgv.push_back(nullptr);
        zadPlatform::cApp->m_argc = int32(m_appArgs.size());
        zadPlatform::cApp->m_argv = m_appArgv.data();
        r_rhirenderfamily.Set(family);
        zadPlatform::cApp->InitVideo();
        return true;
    }

    void Close()
    {
        if (zadRHI::cShaders != nullptr) {
            zadRHI::cShaders->Shutdown();
        }
        zadPlatform::cApp->DestroyWindow();
        zad::cPakFile->Shutdown();
        std::error_code ignored;
        std::filesystem::remove_all(m_root, ignored);
        m_xvfb.Stop();
    }

    // Serves the programs of the base folder again after a test mounted packages of its own.
    void RemountPrograms()
    {
        PakFile_SetCommandLine(int32(m_pakArgv.size()), m_pakArgv.data());
        kf_basepath.Set(m_base.c_str());
        developer.Set("1");
        zad::cPakFile->Init();
    }

    const std::string& Error() const { return m_error; }
    // The folder holding the base folder (base/progs/...); a test may put files aside there.
    const std::filesystem::path& Root() const { return m_root; }

private:
    Xvfb m_xvfb;
    std::filesystem::path m_root;
    std::string m_base;
    std::vector<const char*> m_pakArgv;
    std::vector<std::string> m_appArgs;
    std::vector<char*> m_appArgv;
    std::string m_error;
};

} // namespace zadTest
