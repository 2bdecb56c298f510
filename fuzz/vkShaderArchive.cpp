// Fuzz target: the Vulkan back end's compiled shader archive reader over arbitrary bytes, as a
// damaged or hostile "progs/vkShaders.bin" would hand them over. No device exists here, so the
// reading, the layout checks and the SPIR-V checks and reflection run, and no module reaches a
// driver. An accepted archive must hold programs whose variables lie inside their blocks; it is
// written again and must read back. Any assertion, overrun or crash is a finding.
#include "core/archive.h"
#include "platform/platformApp.h"
#include "rhi/vulkan/rhiShadersVK.h"

#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

class QuietApp : public zadPlatformApp {
public:
    void LogOutput(const char* text) override {}
};

QuietApp sQuiet;

void CheckStage(const zadVKShaderStage& stage)
{
    for (uint32 i = 0; i < stage.m_aVariables.Length(); ++i) {
        const zadVKShaderVarInfo& v = stage.m_aVariables[i];
        if (v.offset < 0 || v.offset > stage.m_iBlockSize || v.memberIndex >= int32(stage.m_aMembers.Length())) {
            std::abort();
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    zadPlatform::cApp = &sQuiet;
    if (size > (1u << 20)) {
        return 0;
    }
    uint8* copy = static_cast<uint8*>(std::malloc(size));
    if (size) {
        std::memcpy(copy, data, size);
    }
    static zadRHIShaderManagerVK manager;
    zadStr error;
    if (manager.LoadShaderArchiveBytes(copy, int32(size), error)) {
        for (int32 b = 0; b < zadRHIShaderManager::kBuckets; ++b) {
            zadLinkList<zadResource>& head = manager.m_buckets[b];
            for (zadLinkList<zadResource>* node = head.Next(); node != &head; node = node->Next()) {
                const auto* program = static_cast<const zadRHIShaderVK*>(node->Owner());
                CheckStage(program->Stage(RSS_VERTEX));
                CheckStage(program->Stage(RSS_FRAGMENT));
            }
        }
        zadArchive again;
        manager.WriteArchive(again);
        const void* bytes = nullptr;
        int32 length = 0;
        again.GetData(&bytes, &length);
        // Read again from a block of exactly the written bytes (the archive keeps spare capacity).
        const std::unique_ptr<uint8[]> exact(new uint8[size_t(length)]);
        std::memcpy(exact.get(), bytes, size_t(length));
        zadRHIShaderManagerVK second;
        zadStr why;
        if (!second.LoadShaderArchiveBytes(exact.get(), length, why)) {
            std::abort();
        }
        second.Shutdown();
    }
    manager.Shutdown();
    std::free(copy);
    return 0;
}
