// A test program that draws texture times vertex colour through the two matrices of the
// "RenderView" block: the UI's default program and the debug drawing's view program in the tests.
// Its Vulkan branch (the VULKAN define) is the dialect of the game's programs: stage inputs and
// outputs by declaration order, the block and the sampler at the stage's bindings, clip depth moved
// from -w..w to 0..w.
#pragma once

namespace zadTest {

constexpr const char* kTexturedViewShader =
    "#ifdef VULKAN\n"
    "#define var_in __in__\n"
    "#define var_out __out__\n"
    "#define UNIFORM_BLOCK layout(__binding__) uniform\n"
    "#define UNIFORM_SAMPLER layout(__binding__) uniform\n"
    "#define CLIP_DEPTH_TO_VULKAN gl_Position.z = (gl_Position.z + gl_Position.w) * 0.5;\n"
    "#ifdef SHADER_PIXEL\n"
    "__out__ vec4 outFragment0;\n"
    "#endif\n"
    "#else\n"
    "#define UNIFORM_BLOCK layout(std140) uniform\n"
    "#define UNIFORM_SAMPLER uniform\n"
    "#define CLIP_DEPTH_TO_VULKAN\n"
    "#endif\n"
    "#ifdef EMULATE_UNIFORM_BUFFERS\n"
    "uniform mat4 uProjectionMatrix;\n"
    "uniform mat4 uModelViewMatrix;\n"
    "#else\n"
    "UNIFORM_BLOCK RenderView { mat4 uProjectionMatrix; mat4 uModelViewMatrix; };\n"
    "#endif\n"
    "#ifdef SHADER_VERTEX\n"
    "var_in vec3 attrib0;\n"
    "var_in vec2 attrib1;\n"
    "var_in vec4 attrib2;\n"
    "var_out vec2 vTexCoord;\n"
    "var_out vec4 vColor;\n"
    "void main() {\n"
    "    gl_Position = uProjectionMatrix * (uModelViewMatrix * vec4(attrib0, 1.0));\n"
    "    CLIP_DEPTH_TO_VULKAN\n"
    "    vTexCoord = attrib1;\n"
    "    vColor = attrib2;\n"
    "}\n"
    "#endif\n"
    "#ifdef SHADER_PIXEL\n"
    "UNIFORM_SAMPLER sampler2D uDiffuse;\n"
    "var_in vec2 vTexCoord;\n"
    "var_in vec4 vColor;\n"
    "void main() { outFragment0 = texture(uDiffuse, vTexCoord) * vColor; }\n"
    "#endif\n";

} // namespace zadTest
