// The HLSL compiler of the Direct3D 11 layer: D3DCompile over glslang's HLSL front end (the
// library from the distribution, linked in).
//
// The source (a mod's program, as likely as the game's own) is first parsed by the same front
// end in a child process, glslangValidator run with an argument vector over a copy of the text
// in a private temporary folder: a fault inside glslang (its HLSL grammar dereferences null on
// some broken declarations) ends only the child, and the compile fails with a message naming
// the source. The in-process front end only sees text that child parsed without a crash. When
// glslangValidator (package glslang-tools) cannot be started, the text goes to the in-process
// front end as before.
//
// glslang parses, checks and links the program for its profile's stage. The reflection of the
// byte code is then taken from glslang's program reflection: constant buffers from the uniform
// blocks (glslang's "$Global" becomes "$Globals", listed first, as the platform compiler does),
// their variables from the block's declared members with offsets and sizes laid out by the HLSL
// packing rules (a vector does not straddle a 16-byte register; arrays, matrices and structures
// start on a register and every array element but the last fills whole registers), the input and
// output signatures from the pipeline's inputs and outputs with their semantics, and the bound
// textures, samplers and constant buffers with their registers (unassigned ones get the lowest
// free register of their kind, in declaration order).
#include "rhi/d3d11/layer/d3d11Layer.h"

#include "rhi/d3d11/layer/shaderBlob.h"

#include "platform/process.h"

#include <glslang/Include/Types.h>
#include <glslang/Public/ResourceLimits.h>
#include <glslang/Public/ShaderLang.h>
#include <glslang/build_info.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <unistd.h>

#define ZAD_STRINGIFY2(x) #x
#define ZAD_STRINGIFY(x) ZAD_STRINGIFY2(x)

const char* const kD3DCompilerName =
    "zad HLSL compiler (glslang " ZAD_STRINGIFY(GLSLANG_VERSION_MAJOR) "." ZAD_STRINGIFY(
        GLSLANG_VERSION_MINOR) "." ZAD_STRINGIFY(GLSLANG_VERSION_PATCH) " HLSL front end)";

namespace {

std::mutex g_compileLock;
bool g_bGlslangReady = false;

struct Profile {
    const char* name;
    EShLanguage stage;
    uint32 version;
};
const Profile kProfiles[] = {
    {"vs_4_0", EShLangVertex, (D3D11_SHVER_VERTEX_SHADER << 16) | 0x40},
    {"vs_5_0", EShLangVertex, (D3D11_SHVER_VERTEX_SHADER << 16) | 0x50},
    {"ps_4_0", EShLangFragment, (D3D11_SHVER_PIXEL_SHADER << 16) | 0x40},
    {"ps_5_0", EShLangFragment, (D3D11_SHVER_PIXEL_SHADER << 16) | 0x50},
};

void SetErrors(ID3DBlob** errors, const zadStr& text)
{
    if (errors) {
        *errors = zadD3D11CreateBlob(text.c_str(), size_t(text.Length()) + 1);
    }
}

uint32 Align16(uint32 value)
{
    return (value + 15) & ~15u;
}

// Bytes one component of a basic type takes in a constant buffer.
uint32 ComponentBytes(const glslang::TType& type)
{
    switch (type.getBasicType()) {
    case glslang::EbtDouble:
    case glslang::EbtInt64:
    case glslang::EbtUint64:
        return 8;
    default:
        return 4;
    }
}

// Bytes a value of the type takes under the HLSL packing rules, and whether it starts on a
// register of its own.
uint32 HlslSize(const glslang::TType& type, bool& ownRegister)
{
    if (type.isArray()) {
        glslang::TType element;
        element.shallowCopy(type);
        element.clearArraySizes();
        bool unused;
        const uint32 elementSize = HlslSize(element, unused);
        const uint32 count = uint32(type.getCumulativeArraySize() > 0 ? type.getCumulativeArraySize() : 1);
        ownRegister = true;
        return (count - 1) * Align16(elementSize) + elementSize;
    }
    if (type.isStruct()) {
        ownRegister = true;
        uint32 cursor = 0;
        for (const glslang::TTypeLoc& member : *type.getStruct()) {
            bool own = false;
            const uint32 size = HlslSize(*member.type, own);
            if (own || (cursor % 16) + size > 16) {
                cursor = Align16(cursor);
            }
            cursor += size;
        }
        return cursor;
    }
    const uint32 component = ComponentBytes(type);
    if (type.isMatrix()) {
        ownRegister = true;
        const uint32 cols = uint32(type.getMatrixCols());
        const uint32 rows = uint32(type.getMatrixRows());
        // glslang holds HLSL matrices transposed: its row-major layout (HLSL's default) keeps one
        // of its rows per register.
        if (type.getQualifier().layoutMatrix == glslang::ElmColumnMajor) {
            return (cols - 1) * 16 + rows * component;
        }
        return (rows - 1) * 16 + cols * component;
    }
    ownRegister = false;
    return uint32(type.getVectorSize() > 0 ? type.getVectorSize() : 1) * component;
}

// "ATTRIB12" -> ("ATTRIB", 12); no trailing digits -> index 0.
void SplitSemantic(const char* semantic, zadStr& name, uint32& index)
{
    const size_t length = std::strlen(semantic);
    size_t digits = length;
    while (digits > 0 && std::isdigit(uint8(semantic[digits - 1]))) {
        --digits;
    }
    index = 0;
    if (digits < length && length - digits <= 5) {
        for (size_t i = digits; i < length; ++i) {
            index = index * 10 + uint32(semantic[i] - '0');
        }
    } else {
        digits = length;
    }
    name = zadStr(zadStr(semantic), 0, int(digits));
}

// The system-value kind of a semantic, or false for an "SV_" name this compiler does not know.
bool SystemValue(const zadStr& name, uint32& value)
{
    struct Entry {
        const char* name;
        uint32 value;
    };
    static const Entry kValues[] = {
        {"SV_POSITION", D3D_NAME_POSITION},
        {"SV_VERTEXID", D3D_NAME_VERTEX_ID},
        {"SV_PRIMITIVEID", D3D_NAME_PRIMITIVE_ID},
        {"SV_INSTANCEID", D3D_NAME_INSTANCE_ID},
        {"SV_ISFRONTFACE", D3D_NAME_IS_FRONT_FACE},
        {"SV_SAMPLEINDEX", D3D_NAME_SAMPLE_INDEX},
        {"SV_TARGET", D3D_NAME_TARGET},
        {"SV_DEPTH", D3D_NAME_DEPTH},
    };
    value = D3D_NAME_UNDEFINED;
    if (name.Length() < 3 || std::toupper(uint8(name.c_str()[0])) != 'S' ||
        std::toupper(uint8(name.c_str()[1])) != 'V' || name.c_str()[2] != '_') {
        return true;
    }
    for (const Entry& e : kValues) {
        bool same = std::strlen(e.name) == size_t(name.Length());
        for (int32 i = 0; same && i < name.Length(); ++i) {
            same = std::toupper(uint8(name.c_str()[i])) == e.name[i];
        }
        if (same) {
            value = e.value;
            return true;
        }
    }
    return false;
}

bool ReadSignature(const glslang::TObjectReflection& io, bool output, uint32 position,
                   zadD3D11ShaderInfo::Parameter& param, zadStr& error)
{
    const glslang::TType* type = io.getType();
    const char* semantic = type ? type->getQualifier().semanticName : nullptr;
    if (!semantic || !semantic[0]) {
        error = zadStr::Format("%s \"%s\" has no semantic", output ? "output" : "input", io.name.c_str());
        return false;
    }
    SplitSemantic(semantic, param.semanticName, param.semanticIndex);
    if (!SystemValue(param.semanticName, param.systemValue)) {
        error = zadStr::Format("system value %s is not supported", semantic);
        return false;
    }
    param.reg = param.systemValue == D3D_NAME_TARGET ? param.semanticIndex : position;
    switch (type->getBasicType()) {
    case glslang::EbtInt:
        param.componentType = D3D_REGISTER_COMPONENT_SINT32;
        break;
    case glslang::EbtUint:
    case glslang::EbtBool:
        param.componentType = D3D_REGISTER_COMPONENT_UINT32;
        break;
    default:
        param.componentType = D3D_REGISTER_COMPONENT_FLOAT32;
        break;
    }
    const int components = type->isMatrix() ? 4 : (type->getVectorSize() > 0 ? type->getVectorSize() : 1);
    param.mask = uint8((1u << (components > 4 ? 4 : components)) - 1);
    param.readWriteMask = output ? 0 : param.mask;
    if (param.reg >= zadD3D11ShaderInfo::kMaxParameters) {
        error = "too many signature parameters";
        return false;
    }
    return true;
}

// The lowest register of a kind not yet taken, marking count registers from it taken.
uint32 TakeRegister(bool* taken, uint32 slots, int32 wanted, uint32 count)
{
    uint32 start = 0;
    if (wanted >= 0) {
        start = uint32(wanted);
    } else {
        for (; start < slots; ++start) {
            bool free = start + count <= slots;
            for (uint32 i = 0; free && i < count; ++i) {
                free = !taken[start + i];
            }
            if (free) {
                break;
            }
        }
    }
    for (uint32 i = 0; i < count && start + i < slots; ++i) {
        taken[start + i] = true;
    }
    return start;
}

bool BuildReflection(glslang::TProgram& program, const Profile& profile, zadD3D11ShaderInfo& info, zadStr& error)
{
    info.version = profile.version;

    // Constant buffers, "$Globals" first.
    const int blockCount = program.getNumUniformBlocks();
    zadArray<int> order;
    for (int pass = 0; pass < 2; ++pass) {
        for (int b = 0; b < blockCount; ++b) {
            const bool global = program.getUniformBlock(b).name == "$Global";
            if (global == (pass == 0)) {
                order.Push(b);
            }
        }
    }
    bool bufferTaken[D3D11_COMMONSHADER_CONSTANT_BUFFER_API_SLOT_COUNT] = {};
    zadArray<zadD3D11ShaderInfo::Resource> bufferResources;
    for (uint32 i = 0; i < order.Length(); ++i) {
        const glslang::TObjectReflection& block = program.getUniformBlock(order[i]);
        const glslang::TType* type = block.getType();
        if (!type || !type->isStruct()) {
            error = zadStr::Format("constant buffer \"%s\" has no members", block.name.c_str());
            return false;
        }
        zadD3D11ShaderInfo::ConstantBuffer cb;
        cb.name = block.name == "$Global" ? zadStr("$Globals") : zadStr(block.name.c_str());
        cb.firstVariable = info.variables.Length();
        uint32 cursor = 0;
        for (const glslang::TTypeLoc& member : *type->getStruct()) {
            bool own = false;
            const uint32 size = HlslSize(*member.type, own);
            if (own || (cursor % 16) + size > 16) {
                cursor = Align16(cursor);
            }
            zadD3D11ShaderInfo::Variable v;
            v.name = member.type->getFieldName().c_str();
            v.startOffset = cursor;
            v.size = size;
            info.variables.Push(std::move(v));
            cursor += size;
        }
        cb.variableCount = info.variables.Length() - cb.firstVariable;
        cb.size = Align16(cursor > 0 ? cursor : 16);
        info.constantBuffers.Push(cb);

        zadD3D11ShaderInfo::Resource r;
        r.name = cb.name;
        r.type = D3D_SIT_CBUFFER;
        const int32 binding = type->getQualifier().hasBinding() ? int32(type->getQualifier().layoutBinding) : -1;
        if (binding >= int32(D3D11_COMMONSHADER_CONSTANT_BUFFER_API_SLOT_COUNT)) {
            error = zadStr::Format("constant buffer \"%s\" asks for register b%d", cb.name.c_str(), binding);
            return false;
        }
        r.bindPoint = binding;
        bufferResources.Push(r);
        if (binding >= 0) {
            bufferTaken[binding] = true;
        }
    }
    for (uint32 i = 0; i < bufferResources.Length(); ++i) {
        if (int32(bufferResources[i].bindPoint) < 0) {
            bufferResources[i].bindPoint =
                TakeRegister(bufferTaken, D3D11_COMMONSHADER_CONSTANT_BUFFER_API_SLOT_COUNT, -1, 1);
        }
    }

    // Textures and samplers outside blocks; explicit registers are taken first.
    bool textureTaken[D3D11_COMMONSHADER_INPUT_RESOURCE_SLOT_COUNT] = {};
    bool samplerTaken[D3D11_COMMONSHADER_SAMPLER_SLOT_COUNT] = {};
    zadArray<zadD3D11ShaderInfo::Resource> samplers;
    zadArray<zadD3D11ShaderInfo::Resource> textures;
    for (int pass = 0; pass < 2; ++pass) {
        for (int u = 0; u < program.getNumUniformVariables(); ++u) {
            const glslang::TObjectReflection& uniform = program.getUniform(u);
            const glslang::TType* type = uniform.getType();
            if (uniform.index >= 0 || !type || type->getBasicType() != glslang::EbtSampler) {
                continue;
            }
            const int32 binding = uniform.getBinding();
            if ((binding >= 0) != (pass == 0)) {
                continue;
            }
            const bool sampler = type->getSampler().isPureSampler();
            zadD3D11ShaderInfo::Resource r;
            r.name = uniform.name.c_str();
            r.type = sampler ? D3D_SIT_SAMPLER : D3D_SIT_TEXTURE;
            r.bindCount = type->isArray() && type->getCumulativeArraySize() > 0 ? type->getCumulativeArraySize() : 1;
            const uint32 slots =
                sampler ? D3D11_COMMONSHADER_SAMPLER_SLOT_COUNT : D3D11_COMMONSHADER_INPUT_RESOURCE_SLOT_COUNT;
            if (uint64(binding < 0 ? 0 : binding) + r.bindCount > slots) {
                error = zadStr::Format("\"%s\" asks for register %d beyond the %u of its kind", r.name.c_str(), binding,
                                       slots);
                return false;
            }
            r.bindPoint = TakeRegister(sampler ? samplerTaken : textureTaken, slots, binding, r.bindCount);
            if (r.bindPoint + r.bindCount > slots) {
                error = zadStr::Format("no free register for \"%s\"", r.name.c_str());
                return false;
            }
            (sampler ? samplers : textures).Push(r);
        }
    }
    info.resources.Append(samplers);
    info.resources.Append(textures);
    info.resources.Append(bufferResources);

    // Signatures.
    for (int i = 0; i < program.getNumPipeInputs(); ++i) {
        zadD3D11ShaderInfo::Parameter p;
        if (!ReadSignature(program.getPipeInput(i), false, uint32(i), p, error)) {
            return false;
        }
        info.inputs.Push(std::move(p));
    }
    for (int i = 0; i < program.getNumPipeOutputs(); ++i) {
        zadD3D11ShaderInfo::Parameter p;
        if (!ReadSignature(program.getPipeOutput(i), true, uint32(i), p, error)) {
            return false;
        }
        info.outputs.Push(std::move(p));
    }
    return true;
}

uint64 Digest(const char* text, size_t size, const char* entry, const char* target)
{
    uint64 h = 0xcbf29ce484222325ull;
    auto mix = [&h](const char* p, size_t n) {
        for (size_t i = 0; i < n; ++i) {
            h = (h ^ uint8(p[i])) * 0x100000001b3ull;
        }
        h = (h ^ 0xFF) * 0x100000001b3ull;
    };
    mix(text, size);
    mix(entry, std::strlen(entry));
    mix(target, std::strlen(target));
    return h;
}

// Parses the text as HLSL for the stage in a child process. False (with the reason) only when
// the child ended by a signal: the text makes the front end fault.
bool ParsesWithoutCrash(const char* text, size_t size, const char* entry, EShLanguage stage, zadStr& reason)
{
    const char* base = std::getenv("TMPDIR");
    zadStr pattern = zadStr::Format("%s/zad-hlsl-XXXXXX", base && base[0] == '/' ? base : "/tmp");
    char* folder = mkdtemp(pattern.Data());
    if (!folder) {
        return true;
    }
    const zadStr source = zadStr::Format("%s/source.hlsl", folder);
    const zadStr spirv = zadStr::Format("%s/out.spv", folder);
    bool written = false;
    if (FILE* file = std::fopen(source.c_str(), "wb")) {
        written = std::fwrite(text, 1, size, file) == size;
        written = std::fclose(file) == 0 && written;
    }
    int32 result = -1;
    if (written) {
        zadArray<zadStr> arguments;
        for (const char* word : {"glslangValidator", "-V", "-D", "-e"}) {
            arguments.Push(zadStr(word));
        }
        arguments.Push(zadStr(entry));
        arguments.Push(zadStr("-S"));
        arguments.Push(zadStr(stage == EShLangVertex ? "vert" : "frag"));
        arguments.Push(zadStr("-o"));
        arguments.Push(spirv);
        arguments.Push(source);
        zadStr output;
        result = zadPlatform::cProcess->RunCapture(arguments, output);
    }
    unlink(spirv.c_str());
    unlink(source.c_str());
    rmdir(folder);
    if (result == -2) {
        reason = "the HLSL front end crashed on this source";
        return false;
    }
    return true;
}

} // namespace

HRESULT D3DCompile(const void* srcData, SIZE_T srcDataSize, LPCSTR sourceName, const D3D_SHADER_MACRO* defines,
                   ID3DInclude* include, LPCSTR entryPoint, LPCSTR target, UINT flags1, UINT flags2, ID3DBlob** code,
                   ID3DBlob** errors)
{
    if (code) {
        *code = nullptr;
    }
    if (errors) {
        *errors = nullptr;
    }
    if (!srcData || !entryPoint || !target || !code || srcDataSize > 0x7FFFFFFF) {
        return E_INVALIDARG;
    }
    if (defines || include) {
        SetErrors(errors, "D3DCompile: macros and include handlers are not supported; preprocess the source\n");
        return E_INVALIDARG;
    }
    const Profile* profile = nullptr;
    for (const Profile& p : kProfiles) {
        if (std::strcmp(p.name, target) == 0) {
            profile = &p;
        }
    }
    if (!profile) {
        SetErrors(errors, zadStr::Format("D3DCompile: target \"%s\" is not supported (vs_4_0, vs_5_0, ps_4_0, "
                                         "ps_5_0)\n",
                                         target));
        return E_INVALIDARG;
    }
    const char* name = sourceName ? sourceName : "(source)";

    zadStr crash;
    if (!ParsesWithoutCrash(static_cast<const char*>(srcData), size_t(srcDataSize), entryPoint, profile->stage,
                            crash)) {
        SetErrors(errors, zadStr::Format("%s: error: %s\n", name, crash.c_str()));
        return E_FAIL;
    }

    std::lock_guard<std::mutex> lock(g_compileLock);
    if (!g_bGlslangReady) {
        glslang::InitializeProcess();
        g_bGlslangReady = true;
    }
    const char* text = static_cast<const char*>(srcData);
    const int length = int(srcDataSize);
    glslang::TShader shader(profile->stage);
    shader.setStringsWithLengthsAndNames(&text, &length, &name, 1);
    shader.setEntryPoint(entryPoint);
    shader.setEnvInput(glslang::EShSourceHlsl, profile->stage, glslang::EShClientVulkan, 100);
    shader.setEnvClient(glslang::EShClientVulkan, glslang::EShTargetVulkan_1_0);
    shader.setEnvTarget(glslang::EShTargetSpv, glslang::EShTargetSpv_1_0);
    const EShMessages messages = EShMessages(EShMsgReadHlsl | EShMsgHlslOffsets | EShMsgSpvRules | EShMsgVulkanRules);
    if (!shader.parse(GetDefaultResources(), 100, false, messages)) {
        SetErrors(errors, zadStr(shader.getInfoLog()));
        return E_FAIL;
    }
    glslang::TProgram program;
    program.addShader(&shader);
    if (!program.link(messages) ||
        !program.buildReflection(EShReflectionIntermediateIO | EShReflectionUnwrapIOBlocks)) {
        SetErrors(errors, zadStr::Format("%s%s", shader.getInfoLog(), program.getInfoLog()));
        return E_FAIL;
    }
    zadD3D11ShaderInfo info;
    info.sourceDigest = Digest(text, srcDataSize, entryPoint, target);
    zadStr error;
    zadArray<uint8> blob;
    if (!BuildReflection(program, *profile, info, error) || !zadD3D11WriteShaderBlob(info, blob, error)) {
        SetErrors(errors, zadStr::Format("%s: error: %s\n", name, error.c_str()));
        return E_FAIL;
    }
    *code = zadD3D11CreateBlob(blob.Data(), blob.Length());
    const char* warnings = shader.getInfoLog();
    if (warnings && warnings[0]) {
        SetErrors(errors, zadStr(warnings));
    }
    return S_OK;
}
