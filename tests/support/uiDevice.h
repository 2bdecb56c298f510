// The UI on a real OpenGL device (tests and benchmarks): openGLDevice.h's window and back end,
// with the default program replaced by the one the UI draws with (texture times vertex colour
// through the two matrices of the "RenderView" block) and loaded anew.
#pragma once

#include "rhi/rhi.h"
#include "support/openGLDevice.h"
#include "support/texturedViewProgram.h"

#include <fstream>

namespace zadTest {

// Starts the device (width x height) with the UI's default program; false with the reason in
// device.Error().
inline bool StartUIDevice(OpenGLDevice& device, int32 width, int32 height)
{
    if (!device.Start(width, height)) {
        return false;
    }
    zadRHI::cShaders->Shutdown();
    std::ofstream(device.BasePath() / "progs" / "default.shader") << kTexturedViewShader;
    zadRHI::cShaders->Init();
    return true;
}

} // namespace zadTest
