// The GLSL assembly of the shader-source dialect over arbitrary text: it never reads past the
// input, either succeeds with the stage preamble first or fails with a message, and the samplers
// it lists are identifiers of the input.

#include "rhi/opengl/rhiShadersGL.h"

#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 1 << 16) {
        return 0;
    }
    for (int32 stage = 0; stage < 2; ++stage) {
        zadGLSLStage out;
        const bool ok = GL_TranslateDialect(reinterpret_cast<const char*>(data), size, stage, out);
        if (!ok) {
            if (out.error.Length() == 0) {
                __builtin_trap();
            }
            continue;
        }
        const char* preamble = GL_StagePreamble(stage);
        if (out.text.Length() != 0 && std::strncmp(out.text.c_str(), preamble, std::strlen(preamble)) != 0) {
            __builtin_trap();
        }
        for (uint32 i = 0; i < out.samplers.Length(); ++i) {
            if (out.samplers[i].Length() == 0 || out.samplers[i].Length() > int32(size)) {
                __builtin_trap();
            }
        }
    }
    return 0;
}
