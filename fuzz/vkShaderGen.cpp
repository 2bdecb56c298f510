// Fuzz target: the Vulkan back end's GLSL generator over arbitrary dialect text, for both stages.
// It must never read past the text; an accepted stage lays its loose uniforms out inside its block
// in declaration order, and a refused one says why. Any assertion, overrun or crash is a finding.
#include "rhi/vulkan/vkShaderGen.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (64u << 10)) {
        return 0;
    }
    for (int32 stage : {RSS_VERTEX, RSS_FRAGMENT}) {
        zadVKStageSource out;
        if (RHIVK_GenerateStageSource(reinterpret_cast<const char*>(data), size, stage, out)) {
            int64 previous = -1;
            for (uint32 i = 0; i < out.variables.Length(); ++i) {
                const zadVKShaderVarInfo& v = out.variables[i];
                if (v.offset <= previous || v.offset >= out.blockSize || v.memberIndex != int32(i)) {
                    std::abort();
                }
                previous = v.offset;
            }
            if ((out.binding >= 0) != (out.variables.Length() > 0)) {
                std::abort();
            }
        } else if (out.error.Length() == 0) {
            std::abort();
        }
    }
    return 0;
}
