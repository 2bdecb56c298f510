// Shader programs and the shader manager of the Vulkan back end (see rhiShadersVK.h).
#include "rhi/vulkan/rhiShadersVK.h"

#include "core/cvar.h"
#include "core/parser.h"
#include "framework/assert.h"
#include "framework/exception.h"
#include "platform/platformApp.h"
#include "platform/process.h"
#include "rhi/vulkan/rhiContextVK.h"
#include "rhi/vulkan/rhiDescriptorSetsVK.h"
#include "rhi/vulkan/rhiStateVK.h"
#include "rhi/vulkan/rhiVK.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <unistd.h>

// Turns shader sources into Vulkan modules and keeps the programs built from them, with a default
// program standing in for those that fail. A compile runs one way: a stage of a .shader file is
// preprocessed, rewritten by the stage generator, passed through glslangValidator in a temporary
// folder, reflected, and made into a module with its uniform block; the program then derives its
// descriptor and pipeline layouts from both stages. The manager registers itself in sManagerVK
// during Init, which has to run before a program's Bind can find it. Bind records the choice in
// the manager and marks the render state dirty. Released modules and pipeline layouts go to the
// device's deletion queue.
ZAD_CVAR_DEFINE(vk_compileShaders, "vk_compileShaders", "0",
                "If enabled, then compile spriv shaders at RHI initialization (requires Vulkan SDK to be installed)",
                CVF_BOOL | CVF_ARCHIVE);

namespace {

zadRHIShaderManagerVK* sManagerVK = nullptr;

// Fills the member callback of a uniform buffer with nothing, because CreateModule assigns the
// generator's member list to the block right after constructing it.
void NoMembers(zadArray<zadRHIUniformMember>&) {}

// A private temporary folder that removes itself with what it holds.
class zadTempFolder {
public:
    // Leaves m_path empty when the pattern does not fit the buffer or mkdtemp fails, so callers
    // must ask IsValid() before using Path().
    zadTempFolder()
    {
        const char* base = std::getenv("TMPDIR");
        zadStr pattern = base && base[0] ? base : "/tmp";
        pattern += "/zadvk.XXXXXX";
        char buffer[4096];
        // Strictly less than the buffer size leaves room for the closing NUL that the copy takes
        // along. The copy is needed because mkdtemp overwrites the XXXXXX in place.
        if (pattern.Length() < int32(sizeof(buffer))) {
            std::memcpy(buffer, pattern.c_str(), size_t(pattern.Length()) + 1);
            if (mkdtemp(buffer) != nullptr) {
                m_path = buffer;
            }
        }
    }
    ~zadTempFolder()
    {
        if (m_path.IsEmpty()) {
            return;
        }
        // Entries are unlinked one level deep, which suffices for the flat files written here. The
        // folder has to be emptied first, since rmdir refuses one that still holds something.
        if (DIR* dir = opendir(m_path.c_str())) {
            while (dirent* entry = readdir(dir)) {
                if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0) {
                    unlink((m_path + "/" + entry->d_name).c_str());
                }
            }
            closedir(dir);
        }
        rmdir(m_path.c_str());
    }
    zadTempFolder(const zadTempFolder&) = delete;
    zadTempFolder& operator=(const zadTempFolder&) = delete;

    bool IsValid() const { return !m_path.IsEmpty(); }
    const zadStr& Path() const { return m_path; }

private:
    zadStr m_path;
};

// Closes the file whether or not the write was complete, and counts a failed fclose as failure
// too: buffered bytes may reach the disk no earlier than that call.
bool WriteWholeFile(const char* path, const void* data, size_t length)
{
    FILE* f = std::fopen(path, "wb");
    if (!f) {
        return false;
    }
    const bool ok = std::fwrite(data, 1, length, f) == length;
    return std::fclose(f) == 0 && ok;
}

// Replaces what out held. An empty file also gives true, so RHIVK_CompileGLSL checks the length
// itself.
bool ReadWholeFile(const char* path, zadArray<uint8>& out)
{
    out.Clear();
    FILE* f = std::fopen(path, "rb");
    if (!f) {
        return false;
    }
    uint8 chunk[65536];
    size_t n = 0;
    while ((n = std::fread(chunk, 1, sizeof(chunk), f)) > 0) {
        for (size_t i = 0; i < n; ++i) {
            out.Push(chunk[i]);
        }
    }
    std::fclose(f);
    return true;
}

// The compiler: $VULKAN_SDK's or PATH's glslangValidator, as the stored-value reader finds it.
bool FindCompiler(zadStr& out)
{
    zadStr sdk;
    if (!zadWindowsRegistry::GetStoredValue(zadRegistryRoot::LocalMachine, "LunarG", "VulkanSDK", "VK_SDK_PATHs",
                                            sdk)) {
        return false;
    }
    zadStr path(sdk.c_str()); // without the stored NUL
    zadArray<zadStr> paths;
    int32 start = 0;
    // The loop runs one step past the last character so that the final entry, which has no
    // semicolon after it, is pushed as well.
    for (int32 i = 0; i <= path.Length(); ++i) {
        if (i == path.Length() || path.c_str()[i] == ';') {
            if (i > start) {
                paths.Push(zadStr(path, start, i - start));
            }
            start = i + 1;
        }
    }
    if (paths.Length() == 0) {
        return false;
    }
    if (paths.Length() > 1) {
        zadPlatform::cApp->Warning("zadRHIShaderVK::CompileProgram: Multiple SDK paths has been detected!\n");
        zadPlatform::cApp->Warning("Choosing %s\n", paths.Last().c_str());
    }
    out = paths.Last();
    // Trailing slashes go, but a lone "/" is kept; the join below then adds no second slash to it.
    while (out.Length() > 1 && out.c_str()[out.Length() - 1] == '/') {
        out.Truncate(uint(out.Length() - 1));
    }
    out += std::strcmp(out.c_str(), "/") == 0 ? "bin/glslangValidator" : "/bin/glslangValidator";
    return true;
}

// The preprocessed text of one stage of file; false when it could not be read.
bool PreprocessStage(const char* file, int32 stageKind, zadStr& text, zadStr& diagnostics)
{
    // The defines form one space-separated string, such as "SHADER_VERTEX GLSL_VERSION=450 VULKAN
    // AMD". One source file thus serves both stages, and a stage kind other than RSS_VERTEX is
    // treated as the pixel stage. With no context the vendor define is left out.
    zadStr defines = stageKind == RSS_VERTEX ? "SHADER_VERTEX" : "SHADER_PIXEL";
    defines += " GLSL_VERSION=450 VULKAN";
    if (zadRHI::cCtx != nullptr && zadRHI::cCtx->IsATI()) {
        defines += " AMD";
    } else if (zadRHI::cCtx != nullptr && zadRHI::cCtx->IsNVIDIA()) {
        defines += " NVIDIA";
    }
    zadParser* parser = zadParser::Alloc();
    if (parser == nullptr) {
        return false;
    }
    zadLexer* lexer = parser->OpenPreprocessed(file, defines.c_str(), &diagnostics);
    bool result = false;
    if (lexer != nullptr) {
        const int64 size = lexer->GetSize();
        // Characters are appended to text, so the caller passes it in empty. A NUL ends the copy
        // early even if the lexer reported a larger size.
        for (int64 i = 0; i < size; ++i) {
            const char c = lexer->ReadChar();
            if (c == '\0') {
                break;
            }
            text += c;
        }
        result = true;
    }
    // Reached with and without a lexer, so the parser is closed and given back on both paths.
    parser->CloseAll();
    zadParser::Free(parser);
    return result;
}

// Compiles one stage from its source without touching a device: the generated layout and the
// reflected code end up in the stage.
bool BuildStage(zadVKShaderStage& stage, int32 stageKind, const char* program, const char* file, zadStr& error)
{
    // Set before anything else because CreateModule compares the module's stage with it and picks
    // the expected descriptor set from it.
    stage.m_iStageKind = stageKind;
    zadStr text, diagnostics;
    if (!PreprocessStage(file, stageKind, text, diagnostics)) {
        error = diagnostics.Length() > 0
                    ? zadStr::Format("%s could not be preprocessed:\n%s", file, diagnostics.c_str())
                    : zadStr::Format("%s not found", file);
        return false;
    }
    zadVKStageSource source;
    if (!RHIVK_GenerateStageSource(text.c_str(), size_t(text.Length()), stageKind, source)) {
        error = zadStr::Format("%s: %s", file, source.error.c_str());
        return false;
    }
    // The folders are stripped from the program name because the temporary folder has no
    // subfolders: "progs/default" has to become "default" for the input file to be created.
    zadStr base(program);
    base.StripPath();
    zadArray<uint8> spirv;
    if (!RHIVK_CompileGLSL(base.c_str(), stageKind, source.text, spirv, error)) {
        return false;
    }
    // The layout goes in before CreateModule, which reads the member list and block size to decide
    // whether the stage gets a uniform buffer.
    stage.SetLayout(source);
    return stage.CreateModule(spirv.Data(), spirv.Length(), error);
}

} // namespace

zadRHIShaderManagerVK* RHIVK_GetShaderManager()
{
    return sManagerVK;
}

namespace {
// The SPIR-V opcodes, decorations and storage classes RHIVK_DropOutputsFrom reads.
constexpr uint32 kSpvMagic = 0x07230203u;
constexpr uint32 kSpvOpEntryPoint = 15;
constexpr uint32 kSpvOpTypePointer = 32;
constexpr uint32 kSpvOpVariable = 59;
constexpr uint32 kSpvOpAccessChain = 65;
constexpr uint32 kSpvOpInBoundsAccessChain = 66;
constexpr uint32 kSpvOpPtrAccessChain = 67;
constexpr uint32 kSpvOpInBoundsPtrAccessChain = 70;
constexpr uint32 kSpvOpDecorate = 71;
constexpr uint32 kSpvDecorationLocation = 30;
constexpr uint32 kSpvStorageOutput = 3;
constexpr uint32 kSpvStoragePrivate = 6;

// Linear search, used both on the dropped ids and to keep the list of old pointer types free of
// duplicates.
bool SpvDropListed(const zadArray<uint32>& ids, uint32 id)
{
    for (uint32 i = 0; i < ids.Length(); ++i) {
        if (ids[i] == id) {
            return true;
        }
    }
    return false;
}
} // namespace

// Rewrites a SPIR-V module so that outputs at location colourCount and above become private
// variables: the shader can still write to them, but they leave the interface. With colourCount 1,
// outputs at locations 0, 1 and 2 keep the first and lose the other two. False means that there
// was nothing to drop or that the module could not be rewritten; out is then left as it was, and
// the caller goes on with the original code.
bool RHIVK_DropOutputsFrom(const uint32* code, uint64 words, uint32 colourCount, zadArray<uint32>& out)
{
    if (code == nullptr || words < 5 || code[0] != kSpvMagic) {
        return false;
    }
    // The outputs' locations and pointer types, the pointer types' pointees.
    zadArray<uint32> located;  // id, location pairs
    zadArray<uint32> outputs;  // id, pointer type pairs
    zadArray<uint32> pointers; // id, pointee pairs of Output pointers
    // Instructions start after the five header words. Each begins with a word holding its length
    // in the upper 16 bits and its opcode in the lower 16, so 0x00040020 is a four-word
    // OpTypePointer.
    for (uint64 i = 5; i < words;) {
        const uint32 count = code[i] >> 16;
        const uint32 op = code[i] & 0xFFFFu;
        // A zero length would keep the loop in place, and one past the end would read outside the
        // code. Passing this check for the whole module is what lets the later walks advance
        // without repeating it.
        if (count == 0 || i + count > words) {
            return false;
        }
        if (op == kSpvOpDecorate && count >= 4 && code[i + 2] == kSpvDecorationLocation) {
            located.Push(code[i + 1]);
            located.Push(code[i + 3]);
        } else if (op == kSpvOpVariable && count >= 4 && code[i + 3] == kSpvStorageOutput) {
            outputs.Push(code[i + 2]);
            outputs.Push(code[i + 1]);
        } else if (op == kSpvOpTypePointer && count == 4 && code[i + 2] == kSpvStorageOutput) {
            pointers.Push(code[i + 1]);
            pointers.Push(code[i + 3]);
        }
        i += count;
    }
    zadArray<uint32> dropped;
    zadArray<uint32> oldTypes; // the dropped outputs' pointer types, each once
    for (uint32 o = 0; o + 1 < outputs.Length(); o += 2) {
        for (uint32 l = 0; l + 1 < located.Length(); l += 2) {
            // Matching goes by the Location decoration, so built-in outputs such as the fragment
            // depth, which carry none, stay outputs.
            if (located[l] == outputs[o] && located[l + 1] >= colourCount) {
                dropped.Push(outputs[o]);
                if (!SpvDropListed(oldTypes, outputs[o + 1])) {
                    oldTypes.Push(outputs[o + 1]);
                }
            }
        }
    }
    if (dropped.Length() == 0) {
        return false;
    }
    // An access chain into a dropped output has a result type that is itself an Output pointer.
    // Changing the variable alone would leave the two storage classes in conflict, so such a
    // module is refused as a whole.
    for (uint64 i = 5; i < words; i += code[i] >> 16) {
        const uint32 op = code[i] & 0xFFFFu;
        const bool chain = op == kSpvOpAccessChain || op == kSpvOpInBoundsAccessChain || op == kSpvOpPtrAccessChain ||
                           op == kSpvOpInBoundsPtrAccessChain;
        if (chain && (code[i] >> 16) >= 4 && SpvDropListed(dropped, code[i + 3])) {
            return false;
        }
    }
    // A private pointer type beside each Output one the dropped outputs use.
    uint32 bound = code[3];
    zadArray<uint32> newTypes;
    for (uint32 t = 0; t < oldTypes.Length(); ++t) {
        bool known = false;
        for (uint32 p = 0; p + 1 < pointers.Length(); p += 2) {
            known = known || pointers[p] == oldTypes[t];
        }
        // The private type is emitted when the copy meets the old type's declaration. Without a
        // recorded declaration the new id would be used but never defined.
        if (!known) {
            return false;
        }
        newTypes.Push(bound++);
    }
    // Before SPIR-V 1.4 an entry point lists just its Input and Output variables, so ids turned
    // private must leave the list. From 1.4 on it lists the global variables it uses whatever
    // their storage class, and they stay.
    const bool listsOnlyInterface = code[1] < 0x00010400u;
    zadArray<uint32> result(uint32(words) + 8 * oldTypes.Length());
    for (uint64 i = 0; i < 5; ++i) {
        result.Push(i == 3 ? bound : code[i]);
    }
    for (uint64 i = 5; i < words;) {
        const uint32 count = code[i] >> 16;
        const uint32 op = code[i] & 0xFFFFu;
        // The decorations of a dropped output go with it, since Location is not valid on a private
        // variable.
        if (op == kSpvOpDecorate && count >= 3 && SpvDropListed(dropped, code[i + 1])) {
            i += count;
            continue;
        }
        if (op == kSpvOpEntryPoint && listsOnlyInterface && count >= 4) {
            // Execution model, function, the name's words (up to the one with its zero byte),
            // then the interface.
            uint64 first = i + 3;
            while (first < i + count) {
                const uint32 w = code[first++];
                // A SPIR-V string is padded with zeros to a whole word, so the first word
                // containing a zero byte is the last of the name, and the interface ids start
                // right after it.
                if ((w & 0xFFu) == 0 || (w & 0xFF00u) == 0 || (w & 0xFF0000u) == 0 || (w & 0xFF000000u) == 0) {
                    break;
                }
            }
            const uint32 at = result.Length();
            for (uint64 k = i; k < first; ++k) {
                result.Push(code[k]);
            }
            for (uint64 k = first; k < i + count; ++k) {
                if (!SpvDropListed(dropped, code[k])) {
                    result.Push(code[k]);
                }
            }
            // The length is patched once the surviving ids are known. An entry point of 8 words
            // that loses two ids becomes 0x0006000F: six words, opcode 15.
            result[at] = ((result.Length() - at) << 16) | op;
            i += count;
            continue;
        }
        // The variable keeps its id, so the loads and stores that name it need no change; its
        // pointer type and storage class are what is replaced.
        if (op == kSpvOpVariable && count >= 4 && SpvDropListed(dropped, code[i + 2])) {
            uint32 type = code[i + 1];
            for (uint32 t = 0; t < oldTypes.Length(); ++t) {
                type = oldTypes[t] == code[i + 1] ? newTypes[t] : type;
            }
            result.Push(code[i]);
            result.Push(type);
            result.Push(code[i + 2]);
            result.Push(kSpvStoragePrivate);
            for (uint64 k = i + 4; k < i + count; ++k) {
                result.Push(code[k]); // an initialiser
            }
            i += count;
            continue;
        }
        for (uint64 k = i; k < i + count; ++k) {
            result.Push(code[k]);
        }
        // The private twin follows its Output type directly. There the pointee is already declared
        // and the variables come later, which keeps SPIR-V's rule that types are declared before
        // use.
        if (op == kSpvOpTypePointer && count == 4) {
            for (uint32 t = 0; t < oldTypes.Length(); ++t) {
                if (oldTypes[t] == code[i + 1]) {
                    result.Push((4u << 16) | kSpvOpTypePointer);
                    result.Push(newTypes[t]);
                    result.Push(kSpvStoragePrivate);
                    result.Push(code[i + 3]);
                }
            }
        }
        i += count;
    }
    out = result;
    return true;
}

// Gives the module to use with colourCount colour attachments, building it on first request and
// caching it per count. Vertex stages, counts above the maximum and stages without a module get
// m_cModule.
VkShaderModule zadVKShaderStage::ModuleForColours(uint32 colourCount) const
{
    if (m_iStageKind != RSS_FRAGMENT || colourCount > uint32(RHI_MAX_COLORATTACHMENTS) || m_cModule == VK_NULL_HANDLE) {
        return m_cModule;
    }
    VkShaderModule& module = m_aColourModules[colourCount];
    if (module != VK_NULL_HANDLE) {
        return module;
    }
    // The plain module is stored first as the fallback, so a count that needs no trimming, or
    // whose trimming failed, is not tried again. Unload relies on this too: it skips entries equal
    // to m_cModule so the same handle is not queued twice.
    module = m_cModule;
    zadArray<uint32> trimmed;
    zadVKDevice* device = RHIVK_GetDevice();
    if (device != nullptr &&
        RHIVK_DropOutputsFrom(m_cReflection.Code(), m_cReflection.CodeBytes() / 4, colourCount, trimmed)) {
        VkShaderModuleCreateInfo info = {};
        info.sType = VK_STRUCTURE_TYPE_SHADER_MODULE_CREATE_INFO;
        info.codeSize = size_t(trimmed.Length()) * 4;
        info.pCode = trimmed.Data();
        VkShaderModule made = VK_NULL_HANDLE;
        if (vkCreateShaderModule(device->Handle(), &info, nullptr, &made) == VK_SUCCESS) {
            module = made;
        }
    }
    return module;
}

// Accepts ASCII letters, digits and _ . / - up to 256 characters; null and empty names are
// refused. Two dots in a row are refused wherever they stand, so "a..b" fails although it is no
// path step, while "progs/default" passes.
bool RHIVK_IsValidProgramName(const char* name)
{
    if (name == nullptr || name[0] == '\0' || std::strstr(name, "..") != nullptr || std::strlen(name) > 256) {
        return false;
    }
    for (const char* p = name; *p; ++p) {
        const char c = *p;
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
                        c == '.' || c == '/' || c == '-';
        if (!ok) {
            return false;
        }
    }
    return true;
}

bool RHIVK_CompileGLSL(const char* baseName, int32 stageKind, const zadStr& glsl, zadArray<uint8>& spirv, zadStr& error)
{
    spirv.Clear();
    zadStr compiler;
    if (!FindCompiler(compiler)) {
        error = "No Vulkan SDK detected!";
        return false;
    }
    // The folder lives until this function returns and takes both files with it, so the module
    // must be read into spirv before then.
    zadTempFolder folder;
    if (!folder.IsValid()) {
        error = zadStr::Format("no temporary folder could be made (%s)", std::strerror(errno));
        return false;
    }
    // glslangValidator tells the stage from the file extension, so .vert and .frag are part of the
    // request and not just a label.
    const zadStr input = folder.Path() + "/" + baseName + (stageKind == RSS_VERTEX ? ".vert" : ".frag");
    const zadStr output = input + ".spv";
    if (!WriteWholeFile(input.c_str(), glsl.c_str(), size_t(glsl.Length()))) {
        error = zadStr::Format("%s could not be written", input.c_str());
        return false;
    }
    zadArray<zadStr> arguments;
    arguments.Push(compiler);
    // Selects SPIR-V output under Vulkan rules.
    arguments.Push("-V");
    arguments.Push("-o");
    arguments.Push(output);
    arguments.Push(input);
    zadStr messages;
    // Without a process service the status is -1, which ends in the same error path as a compiler
    // that ran and failed.
    const int32 status = zadPlatform::cProcess ? zadPlatform::cProcess->RunCapture(arguments, messages) : -1;
    if (status != 0) {
        error = zadStr::Format("%s failed (status %i):\n%s", compiler.c_str(), status, messages.c_str());
        return false;
    }
    // A zero exit status is not taken as proof of a result: a missing or empty output file is an
    // error as well.
    if (!ReadWholeFile(output.c_str(), spirv) || spirv.Length() == 0) {
        error = zadStr::Format("%s wrote no module", compiler.c_str());
        return false;
    }
    return true;
}

// ---- stages ---------------------------------------------------------------------------------------

void zadVKShaderStage::SetLayout(const zadVKStageSource& source)
{
    m_aVariables = source.variables;
    m_aMembers = source.members;
    // The index maps names to positions in m_aVariables, so the two must be replaced together;
    // FindVariable uses the stored position unchecked.
    m_variableIndex.Clear();
    for (uint32 i = 0; i < m_aVariables.Length(); ++i) {
        m_variableIndex.Add(m_aVariables[i].name, int32(i));
    }
    m_iBlockSize = source.blockSize;
    m_iBinding = source.binding;
}

// Reflects the code, checks it against the stage, and then creates the Vulkan objects. SetLayout
// and m_iStageKind must be in place beforehand. A failed check clears the reflection again, so
// rejected code is not left in the stage.
bool zadVKShaderStage::CreateModule(const void* code, size_t bytes, zadStr& error)
{
    if (!m_cReflection.Create(code, bytes, error)) {
        return false;
    }
    const VkShaderStageFlagBits wanted =
        m_iStageKind == RSS_VERTEX ? VK_SHADER_STAGE_VERTEX_BIT : VK_SHADER_STAGE_FRAGMENT_BIT;
    if (m_cReflection.Stage() != wanted) {
        error = "the SPIR-V module is of the other stage";
        m_cReflection.Clear();
        return false;
    }
    // Resources must sit where the generator puts them: the stage's own set, a few bindings.
    const uint32 set = m_iStageKind == RSS_VERTEX ? 0u : 1u;
    uint32 samplers = 0;
    for (uint32 i = 0; i < m_cReflection.Bindings().Length(); ++i) {
        const zadVKReflectBinding& b = m_cReflection.Bindings()[i];
        // The count runs across the bindings, so the one named in the error may be the sampler
        // that exceeded the limit, with a set and binding number that are fine in themselves.
        samplers += b.type == VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER ? 1 : 0;
        if (b.set != set || b.binding >= 16 || samplers > kVKMaxSamplersPerStage) {
            error = zadStr::Format("the SPIR-V module binds set %u, binding %u, outside the stage's resources", b.set,
                                   b.binding);
            m_cReflection.Clear();
            return false;
        }
    }
    zadVKDevice* device = RHIVK_GetDevice();
    // Without a device the checked reflection is the whole result: this still succeeds, with
    // m_cModule left null and no uniform buffer.
    if (device == nullptr) {
        return true;
    }
    VkShaderModuleCreateInfo info = {};
    info.sType = VK_STRUCTURE_TYPE_SHADER_MODULE_CREATE_INFO;
    info.codeSize = m_cReflection.CodeBytes();
    info.pCode = m_cReflection.Code();
    VK_CHECK(vkCreateShaderModule(device->Handle(), &info, nullptr, &m_cModule));
    // A stage without loose uniforms, or one created before the render state exists, gets no
    // buffer, and SetUniform then ignores what it is given.
    if (m_aMembers.Length() > 0 && m_iBlockSize > 0 && zadRHI::cState != nullptr) {
        zadRHIStateVK* state = RHIVK_GetState();
        if (state != nullptr) {
            zadRHIUniformBufferVK* block = new zadRHIUniformBufferVK(state->m_uniformBufferMemory, "Global",
                                                                     uint32(m_iBlockSize), RBOU_DYNAMIC, NoMembers);
            block->m_members = m_aMembers;
            m_pUniformBuffer = zadSharedPtr<zadRHIUniformBuffer>(block);
        }
    }
    return true;
}

void zadVKShaderStage::Unload()
{
    // The trimmed modules go before m_cModule is cleared, because the comparison with it is what
    // tells a separate module from a cached fallback.
    for (VkShaderModule& module : m_aColourModules) {
        if (module != VK_NULL_HANDLE && module != m_cModule) {
            if (zadVKDevice* device = RHIVK_GetDevice()) {
                device->Deletion()->QueueDelete(VKOBJ_SHADER_MODULE, uint64(module));
            }
        }
        module = VK_NULL_HANDLE;
    }
    if (m_cModule != VK_NULL_HANDLE) {
        if (zadVKDevice* device = RHIVK_GetDevice()) {
            device->Deletion()->QueueDelete(VKOBJ_SHADER_MODULE, uint64(m_cModule));
        }
        m_cModule = VK_NULL_HANDLE;
    }
    m_cReflection.Clear();
    m_aVariables.Clear();
    m_variableIndex.Clear();
    m_aMembers.Clear();
    m_iBinding = -1;
    m_iBlockSize = 0;
    m_pUniformBuffer = nullptr;
}

// Returns a pointer into m_aVariables, which must not be kept across SetLayout or Unload, as both
// replace the array's contents.
const zadVKShaderVarInfo* zadVKShaderStage::FindVariable(const char* name) const
{
    if (name == nullptr) {
        return nullptr;
    }
    const auto* node = m_variableIndex.Find(zadStr(name));
    return node ? &m_aVariables[uint32(node->value)] : nullptr;
}

// Copies up to count elements of tightly packed data into the stage's block. The bytes read per
// element come from the size of the variable in the shader, not from the setter that was called,
// so data must hold elements of that declared type.
void zadVKShaderStage::SetUniform(const char* name, const void* data, int32 count)
{
    // A stage without loose uniforms has no block: the name is simply not its own.
    const zadVKShaderVarInfo* v = FindVariable(name);
    if (v == nullptr || !m_pUniformBuffer.IsValid() || data == nullptr || count <= 0) {
        return;
    }
    zadRHIUniformBuffer* block = m_pUniformBuffer.Get();
    // Clamped to the declared array length: passing 10 elements for an array of 4 writes 4 and
    // leaves what follows in the block alone.
    const int32 n = count < v->count ? count : v->count;
    const zadVKUniformType facts = RHIVK_UniformType(v->type.c_str());
    const int64 stride = RHIVK_UniformArrayStride(v->type.c_str());
    const uint8* src = static_cast<const uint8*>(data);
    for (int32 i = 0; i < n; ++i) {
        // Source and target advance differently: the caller's data by the element size, the block
        // by the array stride, which may include padding.
        const int64 at = v->offset + i * stride;
        const uint8* element = src + int64(i) * v->size;
        if (facts.columns > 1 && facts.components < 4) {
            // mat2 and mat3: each column of the caller's packed data goes to its 16-byte place.
            const uint32 columnBytes = uint32(facts.components) * 4;
            // For a mat3, columnBytes is 12: column 2 is read from byte 24 of the element and
            // written 32 bytes past its start in the block. A single copy would shift every column
            // after the first.
            for (int32 c = 0; c < facts.columns; ++c) {
                block->Update(element + c * columnBytes, uint32(at + c * 16), columnBytes);
            }
        } else {
            block->Update(element, uint32(at), uint32(v->size));
        }
    }
}

// ---- programs ---------------------------------------------------------------------------------------

zadRHIShaderVK::zadRHIShaderVK(zadLinkList<zadResource>& list, const char* name) : zadRHIShader(list, name)
{
    m_cVertex.m_iStageKind = RSS_VERTEX;
    m_cFragment.m_iStageKind = RSS_FRAGMENT;
}

zadRHIShaderVK::~zadRHIShaderVK()
{
    Unload();
}

// True means this program was already bound and nothing changed; false means it has just been
// bound, or that there is no manager. No Vulkan command is recorded here: the dirty flags leave
// that to the state.
bool zadRHIShaderVK::Bind()
{
    zadRHIShaderManagerVK* manager = RHIVK_GetShaderManager();
    if (manager == nullptr) {
        return false;
    }
    if (manager->BindedShader() == this) {
        return true;
    }
    if (zadRHIStateVK* state = RHIVK_GetState()) {
        state->SetDirty(zadRHIStateVK::DIRTY_PROGRAM | zadRHIStateVK::DIRTY_PIPELINE);
    }
    manager->SetBound(this);
    return false;
}

// Empties the program but keeps the object, so pointers to it stay usable and Compile can fill it
// again, as ReloadShaders does.
void zadRHIShaderVK::Unload()
{
    m_cVertex.Unload();
    m_cFragment.Unload();
    if (m_cPipelineLayout != VK_NULL_HANDLE) {
        if (zadVKDevice* device = RHIVK_GetDevice()) {
            device->Deletion()->QueueDelete(VKOBJ_PIPELINE_LAYOUT, uint64(m_cPipelineLayout));
        }
        m_cPipelineLayout = VK_NULL_HANDLE;
    }
    delete m_pDescriptorLayout;
    m_pDescriptorLayout = nullptr;
    m_dwStageCount = 0;
}

// Both stages are compiled even if the first one fails, so their warnings appear in one go. A
// program that is already loaded must be unloaded first, because CreateLayouts overwrites
// m_cPipelineLayout without releasing the old handle.
void zadRHIShaderVK::Compile(const char* name)
{
    const zadStr file = zadStr(name) + ".shader";
    m_bError = false;
    CompileProgram(m_cVertex, RSS_VERTEX, file.c_str());
    CompileProgram(m_cFragment, RSS_FRAGMENT, file.c_str());
    CreateLayouts();
}

// On failure the stage is emptied and m_bError set; the manager reads that flag to hand out the
// default program instead.
bool zadRHIShaderVK::CompileProgram(zadVKShaderStage& stage, int32 stageKind, const char* file)
{
    if (stageKind != RSS_VERTEX && stageKind != RSS_FRAGMENT) {
        ZAD_ASSERT_MSG(false, "(eShaderStage == RSS_VERTEX || eShaderStage == RSS_FRAGMENT) && "
                              "\"zadRHIShaderVK::CompileProgram: Shader stages other than vertex/fragment not "
                              "supported yet\"");
        m_bError = true;
        return false;
    }
    zadStr error;
    if (!BuildStage(stage, stageKind, GetName(), file, error)) {
        zadPlatform::cApp->Warning("zadRHIShaderVK::CompileProgram: %s\n", error.c_str());
        stage.Unload();
        m_bError = true;
        return false;
    }
    return true;
}

void zadRHIShaderVK::CreateLayouts()
{
    m_dwStageCount = 0;
    // Loaded stages are packed from index 0, so the first m_dwStageCount entries are the valid
    // ones. The infos hold copies of the module handles, which is why this has to run after both
    // stages are compiled.
    for (const zadVKShaderStage* stage : {&m_cVertex, &m_cFragment}) {
        if (stage->IsLoaded()) {
            VkPipelineShaderStageCreateInfo& s = m_aStageInfos[m_dwStageCount++];
            s = {};
            s.sType = VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO;
            s.stage = VkShaderStageFlagBits(RHIVK_ShaderStageFlags(stage->m_iStageKind));
            s.module = stage->m_cModule;
            s.pName = "main";
        }
    }
    zadVKDevice* device = RHIVK_GetDevice();
    // A program with a failed stage gets no layouts, even if its other stage loaded.
    if (device == nullptr || m_bError) {
        return;
    }
    delete m_pDescriptorLayout;
    m_pDescriptorLayout = new zadVKDescriptorLayout(device);
    m_pDescriptorLayout->AddStage(m_cVertex);
    m_pDescriptorLayout->AddStage(m_cFragment);
    m_pDescriptorLayout->Create();
    VkPipelineLayoutCreateInfo info = {};
    info.sType = VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO;
    info.setLayoutCount = m_pDescriptorLayout->SetLayoutCount();
    info.pSetLayouts = m_pDescriptorLayout->SetLayouts();
    VK_CHECK(vkCreatePipelineLayout(device->Handle(), &info, nullptr, &m_cPipelineLayout));
}

// Offers the value to both stages. One that does not declare the name skips it, so a uniform used
// by both is updated in each stage's own block.
void zadRHIShaderVK::SetAll(const char* name, const void* data, int32 count)
{
    m_cVertex.SetUniform(name, data, count);
    m_cFragment.SetUniform(name, data, count);
}

// The unnamed bool is not used: the floats are copied in the order the caller gives them.
void zadRHIShaderVK::SetUniformMatrix4Array(const char* name, const float* data, bool, int32 count)
{
    SetAll(name, data, count);
}
void zadRHIShaderVK::SetUniformMatrix4(const char* name, const float* data, bool)
{
    SetAll(name, data, 1);
}
void zadRHIShaderVK::SetUniformVec4(const char* name, const float v[4])
{
    SetAll(name, v, 1);
}
void zadRHIShaderVK::SetUniformVec4Array(const char* name, const float* data, int32 count)
{
    SetAll(name, data, count);
}
void zadRHIShaderVK::SetUniformVec3Array(const char* name, const float* data, int32 count)
{
    SetAll(name, data, count);
}
void zadRHIShaderVK::SetUniformVec2Array(const char* name, const float* data, int32 count)
{
    SetAll(name, data, count);
}
void zadRHIShaderVK::SetUniformVec3(const char* name, const float v[3])
{
    SetAll(name, v, 1);
}
void zadRHIShaderVK::SetUniformVec2(const char* name, const float v[2])
{
    SetAll(name, v, 1);
}
void zadRHIShaderVK::SetUniformFloat(const char* name, float value)
{
    SetAll(name, &value, 1);
}
void zadRHIShaderVK::SetUniformFloatArray(const char* name, const float* data, int32 count)
{
    SetAll(name, data, count);
}
void zadRHIShaderVK::SetUniformIntArray(const char* name, const int32* data, int32 count)
{
    SetAll(name, data, count);
}
void zadRHIShaderVK::SetUniformInt(const char* name, int32 value)
{
    SetAll(name, &value, 1);
}

// ---- the manager -------------------------------------------------------------------------------------

zadRHIShaderManagerVK::~zadRHIShaderManagerVK()
{
    if (sManagerVK == this) {
        sManagerVK = nullptr;
    }
}

// Can be run again, since it first deletes what an earlier run loaded. A default program is
// mandatory because FindOrCreate falls back to it, so a missing or broken one ends in an
// exception.
void zadRHIShaderManagerVK::Init()
{
    sManagerVK = this;
    DeleteAll();
    if (vk_compileShaders.GetBool()) {
        CompileDefaultShader();
    } else {
        LoadShaderArchive();
    }
    if (m_pDefaultShader == nullptr || m_pDefaultShader->m_bError) {
        throw zadException("Default shader contains errors");
    }
    m_pBoundShader = nullptr;
}

void zadRHIShaderManagerVK::DeleteAll()
{
    m_pBoundShader = nullptr;
    // The default program is also constructed on one of the bucket lists, so it is deleted before
    // the walk below, which would otherwise collect it a second time.
    if (m_pDefaultShader != nullptr) {
        m_pDefaultShader->Unload();
        delete m_pDefaultShader;
        m_pDefaultShader = nullptr;
    }
    // Programs are gathered first because deleting one during the walk would free the link needed
    // to reach the next.
    zadArray<zadResource*> all;
    for (int32 b = 0; b < kBuckets; ++b) {
        for (zadLinkList<zadResource>* n = m_buckets[b].Next(); n != &m_buckets[b]; n = n->Next()) {
            all.Push(n->Owner());
        }
    }
    for (uint32 i = 0; i < all.Length(); ++i) {
        static_cast<zadRHIShaderVK*>(all[i])->Unload();
        delete all[i];
    }
}

void zadRHIShaderManagerVK::Shutdown()
{
    DeleteAll();
}

// Looks the name up and, if compiling is enabled, builds the program on first request. Null names,
// unknown names without compiling, invalid names and failed programs all give the default program.
zadRHIShaderVK* zadRHIShaderManagerVK::FindOrCreate(const char* name)
{
    if (name == nullptr) {
        return static_cast<zadRHIShaderVK*>(m_pDefaultShader);
    }
    if (zadRHIShader* found = LookUp(name)) {
        // A failed program stays in its list with m_bError set, so later requests end here without
        // running the compiler again; ReloadShaders is what gives it another try.
        return static_cast<zadRHIShaderVK*>(found->m_bError ? m_pDefaultShader : found);
    }
    if (!vk_compileShaders.GetBool()) {
        return static_cast<zadRHIShaderVK*>(m_pDefaultShader);
    }
    // Checked before the name is turned into a file path.
    if (!RHIVK_IsValidProgramName(name)) {
        zadPlatform::cApp->Warning("zadRHIShaderManagerVK::FindOrCreate: %s is not a program name\n", name);
        return static_cast<zadRHIShaderVK*>(m_pDefaultShader);
    }
    zadRHIShaderVK* program = new zadRHIShaderVK(m_buckets[NameBucket(name)], name);
    program->Compile(name);
    return program->m_bError ? static_cast<zadRHIShaderVK*>(m_pDefaultShader) : program;
}

zadRHIShader* zadRHIShaderManagerVK::FindShader(const char* name)
{
    return FindOrCreate(name);
}

void zadRHIShaderManagerVK::BindDefaultShader()
{
    ZAD_ASSERT(m_pDefaultShader);
    if (m_pDefaultShader) {
        m_pDefaultShader->Bind();
    }
}

void zadRHIShaderManagerVK::CompileDefaultShader()
{
    if (m_pDefaultShader != nullptr) {
        // The bound pointer is cleared before the object is deleted, so that it does not dangle.
        if (m_pBoundShader == m_pDefaultShader) {
            m_pBoundShader = nullptr;
        }
        m_pDefaultShader->Unload();
        delete m_pDefaultShader;
    }
    // The registered name differs from the source name: "_default" is looked up, while
    // "progs/default.shader" is compiled.
    zadRHIShaderVK* program = new zadRHIShaderVK(m_buckets[NameBucket("_default")], "_default");
    m_pDefaultShader = program;
    program->Compile("progs/default");
}

void zadRHIShaderManagerVK::ReloadShaders()
{
    if (!vk_compileShaders.GetBool()) {
        return;
    }
    // Programs other than the default keep their addresses across a reload. With the old pointer
    // left in place, Bind could take one for already bound and skip the dirty flags although its
    // modules are new.
    m_pBoundShader = nullptr;
    // Collected first: recompiling the default program replaces its object and its link.
    zadArray<zadRHIShaderVK*> programs;
    for (int32 b = 0; b < kBuckets; ++b) {
        for (zadLinkList<zadResource>* n = m_buckets[b].Next(); n != &m_buckets[b]; n = n->Next()) {
            // The default program is left out also because the loop below compiles by registered
            // name, and "_default" is not the name of its source.
            if (n->Owner() != m_pDefaultShader) {
                programs.Push(static_cast<zadRHIShaderVK*>(n->Owner()));
            }
        }
    }
    CompileDefaultShader();
    for (uint32 i = 0; i < programs.Length(); ++i) {
        programs[i]->Unload();
        programs[i]->Compile(programs[i]->GetName());
    }
    if (zadRHIStateVK* state = RHIVK_GetState()) {
        // Pipelines are built from shader modules and a pipeline layout, so those made before the
        // reload still contain the old code.
        state->ClearPipelines();
    }
    ZAD_ASSERT(m_pDefaultShader);
    // Binding was reset above, so this ends the reload with a valid program bound.
    BindDefaultShader();
}
