// Fuzz target: the Vulkan back end's SPIR-V check and reflection layer over arbitrary bytes, as
// the code of a damaged shader archive would hand them over. An accepted module's bindings must be
// ordered and unique. Any assertion, overrun or crash is a finding.
#include "rhi/vulkan/vkReflect.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 20)) {
        return 0;
    }
    zadVKReflectModule module;
    zadStr error;
    if (module.Create(data, size, error)) {
        const zadArray<zadVKReflectBinding>& bindings = module.Bindings();
        for (uint32 i = 1; i < bindings.Length(); ++i) {
            const bool ordered =
                bindings[i - 1].set < bindings[i].set ||
                (bindings[i - 1].set == bindings[i].set && bindings[i - 1].binding < bindings[i].binding);
            if (!ordered) {
                std::abort();
            }
        }
        if (module.CodeBytes() != size) {
            std::abort();
        }
    } else if (error.Length() == 0) {
        std::abort();
    }
    return 0;
}
