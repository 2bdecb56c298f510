// Shader programs and the shader manager of the Vulkan back end.
//
// A program (zadRHIShaderVK) is a vertex and a fragment stage, each a SPIR-V module with its
// reflection (vkReflect.h), its loose uniforms laid out in a generated std140 block (vkShaderGen.h)
// with a CPU-side uniform buffer, plus the program's descriptor layout and pipeline layout.
//
// The manager (zadRHIShaderManagerVK) fills its table in one of two ways: from the archive
// "progs/vkShaders.bin" (the default), or, with vk_compileShaders on, by compiling ".shader" sources
// when a program is first asked for: the stage is preprocessed with SHADER_VERTEX or SHADER_PIXEL,
// GLSL_VERSION=450 and VULKAN, turned into GLSL 450 and compiled by glslangValidator (the Vulkan
// SDK's, else the one on PATH), run with an argument vector in a private temporary folder. A
// program that cannot be had draws with the default program "_default" (from "progs/default").
//
// Archive format (block archives, core/archive.h): the top archive holds 3 blocks: the magic
// "ZADVKSHA" followed by the format version (int32), the names (one block per program: the name
// and a NUL) and the programs (one block per program: an archive of 4 stage blocks, vertex,
// fragment and two empty archives). A stage record is an archive of 6 blocks: the variables (one
// archive {name, variable-info archive} each), the block's binding (int32), its size (int32), the
// members (one member archive each), the SPIR-V length (uint32) and the SPIR-V code. The reader
// checks every count, offset, name, size and offset against its block and against the stage's
// block, and the SPIR-V's structure, and refuses the whole file (with a message) at the first
// fault.
//
// "buildVKShaderArchive" writes the archive from every program under "progs/" (compiling what is
// missing when vk_compileShaders is on); RHIVK_BuildShaderArchiveFile does the same without a
// device, for the build.
#pragma once

#include "framework/array.h"
#include "framework/hashTable.h"
#include "framework/kstring.h"
#include "framework/sharedPtr.h"
#include "rhi/rhi.h"
#include "rhi/vulkan/vkReflect.h"
#include "rhi/vulkan/vkShaderGen.h"

#include <vulkan/vulkan.h>

class zadArchive;
class zadVKDescriptorLayout;
struct zadCvar;

extern zadCvar vk_compileShaders;

constexpr char kVKShaderArchiveMagic[8] = {'Z', 'A', 'D', 'V', 'K', 'S', 'H', 'A'};
constexpr int32 kVKShaderArchiveVersion = 1;
constexpr const char* kVKShaderArchivePath = "progs/vkShaders.bin";

// One stage of a program.
class zadVKShaderStage {
public:
    zadVKShaderStage() = default;
    zadVKShaderStage(const zadVKShaderStage&) = delete;
    zadVKShaderStage& operator=(const zadVKShaderStage&) = delete;

    // Takes the generator's layout (variables, members, block size, binding).
    void SetLayout(const zadVKStageSource& source);
    // Reflects the code and, when the back end has a device, makes the module and the uniform
    // buffer; false, with error, when the code is refused.
    bool CreateModule(const void* code, size_t bytes, zadStr& error);
    // Hands the module to the deletion queue and forgets everything but the stage kind.
    void Unload();
    // Writes count elements of data (packed at the variable's element size) into the block; no
    // more elements than the variable declares.
    void SetUniform(const char* name, const void* data, int32 count);
    const zadVKShaderVarInfo* FindVariable(const char* name) const;
    bool IsLoaded() const { return m_cReflection.IsValid(); }
    // The module for a pass of colourCount colour attachments: a fragment stage that writes
    // locations the pass has no attachment for gets a module of its own without those outputs
    // (made once, when first asked for); otherwise, and without a device, m_cModule.
    VkShaderModule ModuleForColours(uint32 colourCount) const;

    zadVKReflectModule m_cReflection;
    VkShaderModule m_cModule = VK_NULL_HANDLE;
    zadArray<zadVKShaderVarInfo> m_aVariables; // declaration order
    zadHashTable<zadStr, int32> m_variableIndex;
    zadArray<zadRHIUniformMember> m_aMembers;
    int32 m_iBinding = -1;
    int32 m_iStageKind = RSS_VERTEX;
    int32 m_iBlockSize = 0;
    zadSharedPtr<zadRHIUniformBuffer> m_pUniformBuffer;

private:
    // ModuleForColours' modules by colour count (null: not asked for yet).
    mutable VkShaderModule m_aColourModules[RHI_MAX_COLORATTACHMENTS + 1] = {};
};

class zadRHIShaderVK final : public zadRHIShader {
public:
    zadRHIShaderVK(zadLinkList<zadResource>& list, const char* name);
    ~zadRHIShaderVK() override;

    bool Bind() override;
    void Unload() override;
    void SetUniformMatrix4Array(const char* name, const float* data, bool transpose, int32 count) override;
    void SetUniformMatrix4(const char* name, const float* data, bool transpose) override;
    void SetUniformVec4(const char* name, const float v[4]) override;
    void SetUniformVec4Array(const char* name, const float* data, int32 count) override;
    void SetUniformVec3Array(const char* name, const float* data, int32 count) override;
    void SetUniformVec2Array(const char* name, const float* data, int32 count) override;
    void SetUniformVec3(const char* name, const float v[3]) override;
    void SetUniformVec2(const char* name, const float v[2]) override;
    void SetUniformFloat(const char* name, float value) override;
    void SetUniformFloatArray(const char* name, const float* data, int32 count) override;
    void SetUniformIntArray(const char* name, const int32* data, int32 count) override;
    void SetUniformInt(const char* name, int32 value) override;

    // Compiles both stages from name + ".shader" and creates the layouts (the error flag tells
    // whether it worked).
    void Compile(const char* name);
    // One stage from source; false (error flag set) when it could not be had.
    bool CompileProgram(zadVKShaderStage& stage, int32 stageKind, const char* file);
    // Descriptor layout and pipeline layout from the two stages (nothing without a device).
    void CreateLayouts();

    zadVKShaderStage& Stage(int32 kind) { return kind == RSS_VERTEX ? m_cVertex : m_cFragment; }
    const zadVKShaderStage& Stage(int32 kind) const { return kind == RSS_VERTEX ? m_cVertex : m_cFragment; }
    uint32 StageCount() const { return m_dwStageCount; }
    const VkPipelineShaderStageCreateInfo* StageInfos() const { return m_aStageInfos; }
    VkPipelineLayout PipelineLayout() const { return m_cPipelineLayout; }
    zadVKDescriptorLayout* DescriptorLayout() const { return m_pDescriptorLayout; }

private:
    void SetAll(const char* name, const void* data, int32 count);

    zadVKShaderStage m_cVertex;
    zadVKShaderStage m_cFragment;
    zadVKDescriptorLayout* m_pDescriptorLayout = nullptr;
    VkPipelineLayout m_cPipelineLayout = VK_NULL_HANDLE;
    VkPipelineShaderStageCreateInfo m_aStageInfos[2] = {};
    uint32 m_dwStageCount = 0;
};

class zadRHIShaderManagerVK final : public zadRHIShaderManager {
public:
    ~zadRHIShaderManagerVK() override;

    void Init() override;
    void Shutdown() override;
    zadRHIShader* FindShader(const char* name) override;
    void BindDefaultShader() override;
    void ReloadShaders() override;

    // The program of that name: from the table, compiled now (vk_compileShaders on), or the
    // default program.
    zadRHIShaderVK* FindOrCreate(const char* name);
    void CompileDefaultShader();
    // Reads the archive into the table; false, with a warning, when it is missing or refused.
    bool LoadShaderArchive();
    // Checks and loads an archive from memory; nothing changes unless all of it is sound.
    bool LoadShaderArchiveBytes(const void* data, int32 size, zadStr& error);
    // The console command: every program under "progs/", then the archive under the base path.
    void BuildShaderArchive();
    // The archive of every program the table holds (failed ones left out), in table order.
    void WriteArchive(zadArchive& out) const;
    void SetBound(zadRHIShader* shader) { m_pBoundShader = shader; }

private:
    void DeleteAll();
};

zadRHIShaderManagerVK* RHIVK_GetShaderManager();

// Whether a program name may be compiled: letters, digits, '_', '.', '/' and '-', no "..".
bool RHIVK_IsValidProgramName(const char* name);
// A copy of a SPIR-V module in which the stage outputs at locations colourCount and above are
// private variables instead (their writes go nowhere; they leave the decorations and, before
// SPIR-V 1.4, the entry points' interfaces), for a pass without attachments for them. False (out
// untouched) when there is no such output, when the module is malformed, or when an access chain
// reaches into one (whole-variable writes only).
bool RHIVK_DropOutputsFrom(const uint32* code, uint64 words, uint32 colourCount, zadArray<uint32>& out);
// Compiles one GLSL 450 stage text to SPIR-V with glslangValidator in a private temporary folder;
// false, with the compiler's messages in error, when no module came.
bool RHIVK_CompileGLSL(const char* baseName, int32 stageKind, const zadStr& glsl, zadArray<uint8>& spirv,
                       zadStr& error);
// Writes one stage record / reads one (false with error when it is damaged).
void RHIVK_WriteStage(zadArchive& parent, const zadVKShaderStage& stage);
bool RHIVK_ReadStage(zadArchive& parent, zadVKShaderStage& stage, int32 stageKind, zadStr& error);
// Compiles every ".shader" named in programs (names without ".shader") without a device and writes
// the archive bytes into out; the programs that fail are left out and named in failures.
void RHIVK_BuildArchiveBytes(const zadArray<zadStr>& programs, zadArchive& out, zadArray<zadStr>& failures);
