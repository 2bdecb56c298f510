// A test program that draws texture times vertex colour through the two matrices of the
// "RenderView" block: the UI's default program and the debug drawing's view program in the tests.
#pragma once

namespace zadTest {

constexpr const char* kTexturedViewShader =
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

} // namespace zadTest
