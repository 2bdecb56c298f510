// The UI on a real OpenGL device (tests and benchmarks): openGLDevice.h's window and back end,
// with the default program replaced by the one the UI draws with (texture times vertex colour
// through the two matrices of the "RenderView" block) and loaded anew.
#pragma once

#include "rhi/rhi.h"
#include "support/openGLDevice.h"

#include <fstream>

namespace zadTest {

constexpr const char* kUIDefaultShader =
    "#ifdef EMULATE_UNIFORM_BUFFERS\n"
    "uniform mat4 uProjectionMatrix;\n"
    "uniform mat4 uModelViewMatrix;\n"
    "#else\n"
    "layout(std140) uniform RenderView { mat4 uProjectionMatrix; mat4 uModelViewMatrix; };\n"
    "#endif\n"
    "#ifdef SHADER_VERTEX\n"
    "var_in vec3 attrib0;\n"
    "var_in vec2 attrib1;\n"
    "var_in vec4 attrib2;\n"
    "var_out vec2 vTexCoord;\n"
    "var_out vec4 vColor;\n"
    "void main() {\n"
    "    gl_Position = uProjectionMatrix * (uModelViewMatrix * vec4(attrib0, 1.0));\n"
    "    vTexCoord = attrib1;\n"
    "    vColor = attrib2;\n"
    "}\n"
    "#endif\n"
    "#ifdef SHADER_PIXEL\n"
    "uniform sampler2D uDiffuse;\n"
    "var_in vec2 vTexCoord;\n"
    "var_in vec4 vColor;\n"
    "void main() { outFragment0 = texture(uDiffuse, vTexCoord) * vColor; }\n"
    "#endif\n";

// Starts the device (width x height) with the UI's default program; false with the reason in
// device.Error().
inline bool StartUIDevice(OpenGLDevice& device, int32 width, int32 height)
{
    if (!device.Start(width, height)) {
        return false;
    }
    zadRHI::cShaders->Shutdown();
    std::ofstream(device.BasePath() / "progs" / "default.shader") << kUIDefaultShader;
    zadRHI::cShaders->Init();
    return true;
}

} // namespace zadTest
