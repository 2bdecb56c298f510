// The Direct3D 11 back end's shader programs and shader manager, and the compiled shader archive.
//
// A program is a vertex and a pixel stage (zadRHIProgramD3D11: byte code plus the reflection the
// back end reads: inputs with their ATTRIB n semantics, constant buffers and their variables).
// A constant buffer named like an RHI uniform buffer is bound to that buffer; the "$Globals"
// buffer is the program's own: the uniform setters write into its CPU copy by variable name and
// the copy is uploaded (WRITE_DISCARD) before a draw when it changed.
//
// With r_d3d_compileShaders off (the default) every program comes from "progs/dxShaders.bin";
// with it on each program is compiled from its ".shader" source (preprocessed with SHADER_VERTEX
// or SHADER_PIXEL and HLSL) the first time it is asked for. "buildDX11ShaderArchive" writes the
// archive from the programs the manager holds.
//
// Archive format (block archives, core/archive.h): the top archive holds 4 blocks: the magic
// "ZADDXSHA" followed by the format version (int32), then the names, the vertex programs and the pixel
// programs, one block per program each. A program stage is an archive of 13 blocks (input,
// output, constant-buffer and variable names; input and output signature records; four integers;
// constant-buffer records; variable records; byte code). The reader checks every count, offset,
// name and size against its block and against the "$Globals" buffer, and refuses the whole file
// (with a message) at the first fault; the manager then compiles the programs from source.
#pragma once

#include "framework/array.h"
#include "framework/hashTable.h"
#include "framework/kstring.h"
#include "framework/sharedPtr.h"
#include "framework/uniquePtr.h"
#include "rhi/d3d11/layer/d3d11Layer.h"
#include "rhi/rhi.h"

class zadArchive;

struct zadConstBufferInfoD3D11 {
    D3D11_SHADER_BUFFER_DESC desc{};
    uint32 bindSlot = 0;
    zadSharedPtr<zadRHIUniformBuffer> uniformBuffer;
    bool bGlobal = false;
};

// One compiled stage and its reflection.
class zadRHIProgramD3D11 {
public:
    zadRHIProgramD3D11() = default;
    ~zadRHIProgramD3D11();
    zadRHIProgramD3D11(const zadRHIProgramD3D11&) = delete;
    zadRHIProgramD3D11& operator=(const zadRHIProgramD3D11&) = delete;

    // Writes count bytes (0: the variable's size) into the "$Globals" copy: at most what both the
    // caller's data and the variable hold. Unknown names are ignored.
    void SetVariable(const char* name, const void* data, uint32 count);
    // Uploads a changed "$Globals" copy; false when the program has no "$Globals".
    bool UpdateGlobals();
    bool HasGlobals() const;
    // The "$Globals" variable of that name, or null.
    const D3D11_SHADER_VARIABLE_DESC* FindVariable(const char* name) const;
    // Copies a name into nameStrings and returns the stable copy.
    const char* KeepName(const char* name);
    // Creates the "$Globals" device buffer and its zeroed CPU copy for constant buffer index.
    void CreateGlobals(uint32 index);

    zadArray<uint8> byteCode;
    zadArray<D3D11_SHADER_VARIABLE_DESC> variables;
    zadArray<zadConstBufferInfoD3D11> constBuffers;
    zadArray<D3D11_SIGNATURE_PARAMETER_DESC> inputParams;
    zadArray<D3D11_SIGNATURE_PARAMETER_DESC> outputParams;
    uint32 numConstBuffers = 0;
    int32 constBufferBytes = 0;
    int32 numInterfaceSlots = 0;
    zadArray<char*> nameStrings;
    ID3D11Buffer* globalsBuffer = nullptr;
    uint32 globalsSlot = 0;
    zadHashTable<const char*, uint32> variableTable; // name (kept in nameStrings) -> index in variables
    zadArray<uint8> globalsData;
    bool bGlobalsDirty = false;
};

class zadRHIShaderD3D11 final : public zadRHIShader {
public:
    zadRHIShaderD3D11(zadLinkList<zadResource>& list, const char* name);
    ~zadRHIShaderD3D11() override;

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

    // Uploads and binds the changed "$Globals" buffers (before every draw).
    void CommitConstants();
    // Creates the shader objects of both stages (programs already filled).
    void CreateShaderObjects();
    const zadRHIProgramD3D11* VertexProgram() const { return m_cVertexProgram.Get(); }
    const zadRHIProgramD3D11* FragmentProgram() const { return m_cFragmentProgram.Get(); }

    ID3D11VertexShader* m_pVertexShader = nullptr;
    ID3D11PixelShader* m_pPixelShader = nullptr;
    zadUniquePtr<zadRHIProgramD3D11> m_cVertexProgram;
    zadUniquePtr<zadRHIProgramD3D11> m_cFragmentProgram;

private:
    void SetBytes(const char* name, const void* data, uint32 count);
};

class zadRHIShaderManagerD3D11 final : public zadRHIShaderManager {
public:
    static constexpr const char* kArchivePath = "progs/dxShaders.bin";

    zadRHIShaderManagerD3D11() = default;
    ~zadRHIShaderManagerD3D11() override;

    void Init() override;
    void Shutdown() override;
    zadRHIShader* FindShader(const char* name) override;
    void BindDefaultShader() override;
    void ReloadShaders() override;

    void CompileShader(const char* name, zadRHIShaderD3D11& program);
    bool Compile(const char* name, zadUniquePtr<zadRHIProgramD3D11>& program, const char* stageMacro,
                 const char* profile, const char* stageWord);
    // Builds the default program as RHI_BuildDefaultProgram describes (fatal: whether a base copy
    // that fails after a mod's ends the game); false, with what failed, when it has errors.
    bool CreateDefaultShader(bool fatal, zadStr& failure);
    // Loads every program of the archive; false (with a message, nothing changed) when the file
    // is missing or refused.
    bool LoadShaderArchive();
    // Compiles what can be compiled and writes the archive under the base path; false (with a
    // message) when it cannot be written.
    bool WriteShaderArchive();
    // The archive of every program in the table without errors (also used by the tests).
    void BuildShaderArchive(zadArchive& out);
    // Loads programs from archive bytes; false, with why in error, when they are refused (the
    // table is not touched then).
    bool LoadShaderArchiveBytes(const void* data, int32 size, zadStr& error);

    void SetBoundShader(zadRHIShader* shader) { m_pBoundShader = shader; }
    // Removes a program from the table and deletes it.
    void DeleteProgram(zadRHIShaderD3D11* program);

    bool m_bCompileShaders = false;
};

// The archive format's identification.
constexpr char kD3D11ShaderArchiveMagic[8] = {'Z', 'A', 'D', 'D', 'X', 'S', 'H', 'A'};
constexpr int32 kD3D11ShaderArchiveVersion = 1;

// One program stage to and from its archive. The reader checks everything against the archive
// and returns false with a reason; the program is then left partly filled and must be dropped.
void D3D11_WriteShaderProgram(zadArchive& parent, const zadRHIProgramD3D11& program);
bool D3D11_ReadShaderProgram(zadRHIProgramD3D11& program, zadArchive& parent, zadStr& error);

zadRHIShaderManagerD3D11* RHID3D11_GetShaderManager();
