// Fuzz target: the Vulkan back end's trimming of a fragment module's outputs for a pass with fewer
// colour attachments (RHIVK_DropOutputsFrom), over the words of a module as a mod's shader archive
// may hand them over. The first byte is the pass's colour count (0-8), the rest the module's words.
// A refusal leaves the copy empty; a module the reflection layer accepts stays acceptable once
// trimmed. Nothing is read or written outside the input; any assertion, overrun or crash is a
// finding.
#include "rhi/vulkan/rhiShadersVK.h"
#include "rhi/vulkan/vkReflect.h"

#include <cstdlib>
#include <cstring>
#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 || size > (1u << 20)) {
        return 0;
    }
    const uint32 colourCount = uint32(data[0] % 9);
    const uint64 words = (size - 1) / 4;
    if (words == 0) {
        return 0;
    }
    // Exactly the module's words in a heap block of their size (an array keeps spare capacity
    // behind its elements), so a read past them is the sanitizer's to catch.
    const std::unique_ptr<uint32[]> code(new uint32[words]);
    std::memcpy(code.get(), data + 1, size_t(words) * 4);
    zadArray<uint32> trimmed;
    const bool dropped = RHIVK_DropOutputsFrom(code.get(), words, colourCount, trimmed);
    if (!dropped) {
        if (trimmed.Length() != 0) {
            std::abort();
        }
        return 0;
    }
    if (trimmed.Length() == 0) {
        std::abort();
    }
    zadVKReflectModule before;
    zadStr error;
    if (before.Create(code.get(), size_t(words) * 4, error)) {
        // The trimmed module read from a block of exactly its words too.
        const std::unique_ptr<uint32[]> exact(new uint32[trimmed.Length()]);
        std::memcpy(exact.get(), trimmed.Data(), size_t(trimmed.Length()) * 4);
        zadVKReflectModule after;
        if (!after.Create(exact.get(), size_t(trimmed.Length()) * 4, error)) {
            std::abort();
        }
    }
    return 0;
}
