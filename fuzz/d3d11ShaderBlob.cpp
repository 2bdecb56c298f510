// Fuzz target: the Direct3D 11 layer's shader byte-code reader over arbitrary bytes, as a damaged
// compiled shader archive would hand them over. A blob that is accepted must describe itself
// consistently: it is written again and read back to the same bytes, and every reflection query
// answers within its counts. Any assertion, overrun or crash is a finding; a damaged blob must only
// be refused.
#include "platform/platformApp.h"
#include "rhi/d3d11/layer/d3d11Layer.h"
#include "rhi/d3d11/layer/shaderBlob.h"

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

void Walk(const uint8* data, size_t size)
{
    ID3D11ShaderReflection* reflection = nullptr;
    if (D3DReflect(data, size, IID_ID3D11ShaderReflection, reinterpret_cast<void**>(&reflection)) != S_OK) {
        std::abort(); // the reader accepted these bytes a moment ago
    }
    D3D11_SHADER_DESC desc{};
    reflection->GetDesc(&desc);
    for (UINT b = 0; b <= desc.ConstantBuffers; ++b) {
        ID3D11ShaderReflectionConstantBuffer* cb = reflection->GetConstantBufferByIndex(b);
        D3D11_SHADER_BUFFER_DESC bd{};
        if ((cb->GetDesc(&bd) == S_OK) != (b < desc.ConstantBuffers)) {
            std::abort();
        }
        for (UINT v = 0; b < desc.ConstantBuffers && v <= bd.Variables; ++v) {
            D3D11_SHADER_VARIABLE_DESC vd{};
            if ((cb->GetVariableByIndex(v)->GetDesc(&vd) == S_OK) != (v < bd.Variables) ||
                (v < bd.Variables && uint64(vd.StartOffset) + vd.Size > bd.Size)) {
                std::abort();
            }
        }
    }
    D3D11_SIGNATURE_PARAMETER_DESC p{};
    for (UINT i = 0; i < desc.InputParameters; ++i) {
        reflection->GetInputParameterDesc(i, &p);
    }
    for (UINT i = 0; i < desc.OutputParameters; ++i) {
        reflection->GetOutputParameterDesc(i, &p);
    }
    D3D11_SHADER_INPUT_BIND_DESC r{};
    for (UINT i = 0; i < desc.BoundResources; ++i) {
        reflection->GetResourceBindingDesc(i, &r);
    }
    reflection->Release();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (!zadPlatform::cApp) {
        zadPlatform::cApp = &sQuiet;
        zadD3D11Reference::SetPrintMessages(false);
    }
    zadD3D11ShaderInfo info;
    zadStr error;
    if (!zadD3D11ReadShaderBlob(data, size, info, error)) {
        zadD3D11Reference::ClearMessages();
        return 0;
    }
    Walk(data, size);
    // Written again, the description reads back to the same bytes.
    zadArray<uint8> first;
    if (!zadD3D11WriteShaderBlob(info, first, error)) {
        std::abort();
    }
    // Read again from a block of exactly the written bytes (an array keeps spare capacity).
    const std::unique_ptr<uint8[]> exact(new uint8[first.Length()]);
    std::memcpy(exact.get(), first.Data(), first.Length());
    zadD3D11ShaderInfo again;
    zadArray<uint8> second;
    if (!zadD3D11ReadShaderBlob(exact.get(), first.Length(), again, error) ||
        !zadD3D11WriteShaderBlob(again, second, error) || first.Length() != second.Length() ||
        std::memcmp(first.Data(), second.Data(), first.Length()) != 0) {
        std::abort();
    }
    zadD3D11Reference::ClearMessages();
    return 0;
}
