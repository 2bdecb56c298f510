// The game's own programs on the OpenGL test device of openGLDevice.h, for tests and benchmarks
// of passes that draw with them: one device for the whole process (SDL keeps its display
// connection for the life of the process), the programs of data/progs copied with their folders
// into the device's base folder, and the shader manager started again so that it reads them (the
// default program is then the game's, which draws through the RenderView matrices).
//
//     sStarted = zadTest::SharedOpenGLDevice().Start(width, height) && zadTest::InstallGamePrograms();
#pragma once

#include "support/openGLDevice.h"

#include "renderer/renderResource.h"

#include <filesystem>

namespace zadTest {

inline OpenGLDevice& SharedOpenGLDevice()
{
    static OpenGLDevice device;
    return device;
}

// Shuts the shader manager down and starts it again on the programs now in the base folder; false
// when the start fails.
inline bool RestartShaderManager()
{
    zadRHI::cShaders->Shutdown();
    try {
        zadRHI::cShaders->Init();
    } catch (...) {
        return false;
    }
    return true;
}

// Copies data/progs into the started device's base folder, replacing what is there, and restarts
// the shader manager; false when either step fails.
inline bool InstallGamePrograms()
{
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::copy(fs::path(ZAD_SOURCE_DIR) / "data/progs", fs::path(kf_basepath.GetString()) / "progs",
             fs::copy_options::recursive | fs::copy_options::overwrite_existing, ec);
    return !ec && RestartShaderManager();
}

// The shared device started with the game's programs, and every global render resource (programs,
// uniform blocks, lookup textures) made on them; false when the device or the programs fail.
inline bool StartGameProgramDevice(int32 width, int32 height)
{
    if (!SharedOpenGLDevice().Start(width, height) || !InstallGamePrograms()) {
        return false;
    }
    zadRenderResource::InitAll();
    Render_CreateGlobalTextures();
    return true;
}

} // namespace zadTest
