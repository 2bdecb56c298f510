// Fuzz target: the Direct3D 11 back end's compiled shader archive reader over arbitrary bytes, as a
// damaged or hostile "progs/dxShaders.bin" would hand them over. No device exists here, so only the
// reading and checking run. An accepted archive must describe programs whose "$Globals" variables
// lie inside their copies; it is written again and must read back. Any assertion, overrun or crash
// is a finding; a damaged archive must only be refused.
#include "core/archive.h"
#include "platform/platformApp.h"
#include "rhi/d3d11/rhiShadersD3D11.h"

#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

// Refusals print warnings; the fuzzer does not need to see them.
class QuietApp : public zadPlatformApp {
public:
    void LogOutput(const char* text) override {}
};

QuietApp sQuiet;

void CheckProgram(const zadRHIProgramD3D11* program)
{
    if (program == nullptr) {
        std::abort();
    }
    for (uint32 i = 0; i < program->variables.Length(); ++i) {
        const D3D11_SHADER_VARIABLE_DESC* variable = program->FindVariable(program->variables[i].Name);
        if (variable != nullptr && program->globalsData.Length() != 0 &&
            uint64(variable->StartOffset) + variable->Size > program->globalsData.Length()) {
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
    // The reader gets its own writable copy, as it gets a file's bytes.
    uint8* copy = static_cast<uint8*>(std::malloc(size));
    if (size) {
        std::memcpy(copy, data, size);
    }
    static zadRHIShaderManagerD3D11 manager;
    zadStr error;
    if (manager.LoadShaderArchiveBytes(copy, int32(size), error)) {
        for (int32 b = 0; b < zadRHIShaderManager::kBuckets; ++b) {
            zadLinkList<zadResource>& head = manager.m_buckets[b];
            for (zadLinkList<zadResource>* node = head.Next(); node != &head; node = node->Next()) {
                const auto* program = static_cast<const zadRHIShaderD3D11*>(node->Owner());
                CheckProgram(program->VertexProgram());
                CheckProgram(program->FragmentProgram());
            }
        }
        zadArchive again;
        manager.BuildShaderArchive(again);
        const void* bytes = nullptr;
        int32 length = 0;
        again.GetData(&bytes, &length);
        manager.Shutdown();
        // Read again from a block of exactly the written bytes (the archive keeps spare capacity).
        const std::unique_ptr<uint8[]> exact(new uint8[size_t(length)]);
        std::memcpy(exact.get(), bytes, size_t(length));
        zadStr second;
        if (!manager.LoadShaderArchiveBytes(exact.get(), length, second)) {
            std::abort();
        }
    }
    manager.Shutdown();
    std::free(copy);
    return 0;
}
