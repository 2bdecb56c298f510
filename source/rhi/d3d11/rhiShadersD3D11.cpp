// Direct3D 11 shader programs and the shader manager.
#include "rhi/d3d11/rhiShadersD3D11.h"

#include "core/cvar.h"
#include "core/lexer.h"
#include "core/parser.h"
#include "framework/exception.h"
#include "framework/assert.h"
#include "platform/platformApp.h"
#include "platform/timer.h"
#include "rhi/d3d11/rhiD3D11.h"
#include "rhi/rhiDefaultProgram.h"

#include <cstdlib>
#include <cstring>
#include <strings.h>

// Init copies this into m_bCompileShaders, and the manager works from that copy, so a change made
// later has no effect until Init runs again.
ZAD_CVAR_DEFINE(r_d3d_compileShaders, "r_d3d_compileShaders", "0",
                "If enabled, then compile direct x shaders at RHI initialization", CVF_BOOL | CVF_ARCHIVE);

namespace {

const uint8 kGreen[4] = {0, 255, 0, 255};
// The manager whose Init ran last. It is a plain pointer that owns nothing; shaders use it to
// learn or change which one is bound, and they test it for null because they may be destroyed
// after the manager.
zadRHIShaderManagerD3D11* sManager = nullptr;

// Replaces the contents of out with size bytes from data. Null data stands for zeros, which is how
// CreateGlobals gets its cleared copy.
void SetByteArray(zadArray<uint8>& out, const void* data, uint32 size)
{
    out.Clear();
    out.Resize(size + 1);
    const uint8* bytes = static_cast<const uint8*>(data);
    for (uint32 i = 0; i < size; ++i) {
        out.Push(bytes != nullptr ? bytes[i] : uint8(0));
    }
}

} // namespace

// Gives null before the first Init and after the current manager is destroyed, so callers have to
// test the result.
zadRHIShaderManagerD3D11* RHID3D11_GetShaderManager()
{
    return sManager;
}

// ---- zadRHIProgramD3D11 --------------------------------------------------------------------------------

zadRHIProgramD3D11::~zadRHIProgramD3D11()
{
    D3D11_SafeRelease(globalsBuffer);
    // The table was filled with names from KeepName, so it is cleared before those strings are
    // freed.
    variableTable.Clear();
    for (uint32 i = 0; i < nameStrings.Length(); ++i) {
        std::free(nameStrings[i]);
    }
    nameStrings.Clear();
}

// Gives the program its own copy of a name, valid until the program is destroyed. The descriptions
// hold bare pointers into reflection objects or local strings that soon vanish, so their names
// must come through here. Each copy has its own allocation, so earlier pointers stay good as the
// list grows. Null gives an empty string.
const char* zadRHIProgramD3D11::KeepName(const char* name)
{
    const size_t length = name != nullptr ? std::strlen(name) : 0;
    char* copy = static_cast<char*>(std::malloc(length + 1));
    if (length != 0) {
        std::memcpy(copy, name, length);
    }
    copy[length] = '\0';
    nameStrings.Push(copy);
    return copy;
}

// Makes the constant buffer at index the one that SetVariable writes to. The entry must already be
// in constBuffers, because its size is read from there and its flag is set there. There are two
// parts: globalsData, the copy in memory that setters change, and globalsBuffer, the device buffer
// that UpdateGlobals fills from it.
void zadRHIProgramD3D11::CreateGlobals(uint32 index)
{
    const uint32 size = constBuffers[index].desc.Size;
    D3D11_SafeRelease(globalsBuffer);
    D3D11_BUFFER_DESC desc;
    std::memset(&desc, 0, sizeof(desc));
    desc.ByteWidth = size;
    // Map with write-discard in UpdateGlobals requires a dynamic buffer with CPU write access.
    desc.Usage = D3D11_USAGE_DYNAMIC;
    desc.BindFlags = D3D11_BIND_CONSTANT_BUFFER;
    desc.CPUAccessFlags = D3D11_CPU_ACCESS_WRITE;
    // Without a device no buffer is created. HasGlobals tests for the buffer, so the setters and
    // the upload then do nothing.
    if (ID3D11Device* device = RHID3D11_Device()) {
        ZAD_D3D11_CHECK(device->CreateBuffer(&desc, nullptr, &globalsBuffer), "CreateBuffer");
    }
    globalsSlot = index;
    SetByteArray(globalsData, nullptr, size);
    constBuffers[index].bGlobal = true;
    bGlobalsDirty = false;
}

bool zadRHIProgramD3D11::HasGlobals() const
{
    // The slot alone proves nothing, since 0 is also its value when there is no "$Globals" and may
    // then name an ordinary buffer. That is why the flag of the entry is tested as well.
    return globalsBuffer != nullptr && globalsSlot < constBuffers.Length() && constBuffers[globalsSlot].bGlobal;
}

// Finds only variables of the "$Globals" buffer, as no others are put in the table. The result
// points into the variables array and holds only until that array changes.
const D3D11_SHADER_VARIABLE_DESC* zadRHIProgramD3D11::FindVariable(const char* name) const
{
    if (name == nullptr) {
        return nullptr;
    }
    auto* node = variableTable.Find(name);
    return node != nullptr ? &variables[node->value] : nullptr;
}

// Changes the copy in memory; the device sees the value at the next UpdateGlobals. Names the stage
// does not have are ignored, because SetBytes offers each value to both stages and often only one
// of them declares it.
void zadRHIProgramD3D11::SetVariable(const char* name, const void* data, uint32 count)
{
    if (!HasGlobals() || data == nullptr) {
        return;
    }
    const D3D11_SHADER_VARIABLE_DESC* variable = FindVariable(name);
    if (variable == nullptr) {
        return;
    }
    // At most what the caller gave and what the variable holds, inside the copy.
    uint32 bytes = count == 0 ? variable->Size : (count < variable->Size ? count : variable->Size);
    if (uint64(variable->StartOffset) >= uint64(globalsData.Length())) {
        return;
    }
    const uint32 room = globalsData.Length() - variable->StartOffset;
    bytes = bytes < room ? bytes : room;
    uint8* target = globalsData.Data() + variable->StartOffset;
    // Setting a value that is already there leaves the buffer unmarked and saves an upload.
    if (bytes == 0 || std::memcmp(target, data, bytes) == 0) {
        return;
    }
    std::memcpy(target, data, bytes);
    bGlobalsDirty = true;
}

// The result says whether there is a "$Globals" buffer to bind, not whether anything was uploaded:
// an unchanged buffer also gives true.
bool zadRHIProgramD3D11::UpdateGlobals()
{
    if (!HasGlobals()) {
        return false;
    }
    if (bGlobalsDirty) {
        D3D11_MAPPED_SUBRESOURCE mapped{};
        ZAD_D3D11_CHECK(RHID3D11_Immediate()->Map(globalsBuffer, 0, D3D11_MAP_WRITE_DISCARD, 0, &mapped), "Error");
        if (mapped.pData != nullptr) {
            // Write-discard drops the old contents of the buffer, so the whole copy is written and
            // not just the variables that changed.
            std::memcpy(mapped.pData, globalsData.Data(), globalsData.Length());
        }
        RHID3D11_Immediate()->Unmap(globalsBuffer, 0);
        bGlobalsDirty = false;
    }
    return true;
}

// ---- zadRHIShaderD3D11 ---------------------------------------------------------------------------------

zadRHIShaderD3D11::zadRHIShaderD3D11(zadLinkList<zadResource>& list, const char* name) : zadRHIShader(list, name) {}

zadRHIShaderD3D11::~zadRHIShaderD3D11()
{
    Unload();
    // If the pointer stayed behind, a new shader allocated at the same address would look already
    // bound and Bind would skip it.
    if (sManager != nullptr && sManager->BindedShader() == this) {
        sManager->SetBoundShader(nullptr);
    }
}

// Drops the device objects and both programs but keeps the shader itself, its name and its place
// in the table. ReloadShaders needs this: it compiles into the same object, so pointers held
// elsewhere remain good.
void zadRHIShaderD3D11::Unload()
{
    D3D11_SafeRelease(m_pVertexShader);
    D3D11_SafeRelease(m_pPixelShader);
    m_cVertexProgram.Reset();
    m_cFragmentProgram.Reset();
    m_bLoaded = false;
}

// Turns the byte code of both stages into device shaders. It is called once both programs are in
// place, by CompileShader and by the archive loader. Older device shaders are released first, so
// it can be repeated, and without a device it leaves none.
void zadRHIShaderD3D11::CreateShaderObjects()
{
    ZAD_ASSERT_MSG(m_cVertexProgram.Get() != nullptr, "pShader->m_cVertexProgram.IsValid()");
    ZAD_ASSERT_MSG(m_cFragmentProgram.Get() != nullptr, "pShader->m_cFragmentProgram.IsValid()");
    D3D11_SafeRelease(m_pVertexShader);
    D3D11_SafeRelease(m_pPixelShader);
    ID3D11Device* device = RHID3D11_Device();
    if (device == nullptr) {
        return;
    }
    if (m_cVertexProgram.Get() != nullptr && m_cVertexProgram->byteCode.Length() != 0) {
        ZAD_D3D11_CHECK(device->CreateVertexShader(m_cVertexProgram->byteCode.Data(),
                                                   m_cVertexProgram->byteCode.Length(), nullptr, &m_pVertexShader),
                        "CreateVertexShader");
    }
    if (m_cFragmentProgram.Get() != nullptr && m_cFragmentProgram->byteCode.Length() != 0) {
        ZAD_D3D11_CHECK(device->CreatePixelShader(m_cFragmentProgram->byteCode.Data(),
                                                  m_cFragmentProgram->byteCode.Length(), nullptr, &m_pPixelShader),
                        "CreatePixelShader");
    }
}

// Returns true when the shader was already bound and nothing was done, and false after a full
// bind. The shortcut trusts the manager's record alone, so code that replaces device shaders
// behind it has to clear that record, as ReloadShaders does.
bool zadRHIShaderD3D11::Bind()
{
    if (sManager != nullptr && sManager->BindedShader() == this) {
        return true;
    }
    if (sManager != nullptr) {
        sManager->SetBoundShader(this);
    }
    ID3D11DeviceContext* immediate = RHID3D11_Immediate();
    immediate->VSSetShader(m_pVertexShader, nullptr, 0);
    immediate->PSSetShader(m_pPixelShader, nullptr, 0);
    // A program here consists of a vertex and a pixel stage only. A geometry shader left set by
    // other work would still process the vertex output.
    immediate->GSSetShader(nullptr, nullptr, 0);
    immediate->DSSetShader(nullptr, nullptr, 0);
    immediate->CSSetShader(nullptr, nullptr, 0);
    ZAD_ASSERT_MSG(m_cVertexProgram.Get() != nullptr, "m_cVertexProgram.IsValid()");
    ZAD_ASSERT_MSG(m_cFragmentProgram.Get() != nullptr, "m_cFragmentProgram.IsValid()");
    zadRHIStateD3D11* state = RHID3D11_GetState();
    for (int32 stage = 0; stage < 2; ++stage) {
        zadRHIProgramD3D11* program = stage == 0 ? m_cVertexProgram.Get() : m_cFragmentProgram.Get();
        if (program == nullptr) {
            continue;
        }
        for (uint32 i = 0; i < program->constBuffers.Length(); ++i) {
            zadConstBufferInfoD3D11& info = program->constBuffers[i];
            if (!info.uniformBuffer.IsValid()) {
                // Programs from the archive arrive without a uniform buffer, and Compile leaves it
                // empty when the name is not yet known, so the name is looked up here.
                if (state != nullptr && info.desc.Name != nullptr) {
                    auto* node = state->m_uniformBuffers.Find(zadStr(info.desc.Name));
                    if (node != nullptr) {
                        info.uniformBuffer = node->value;
                    }
                }
                continue;
            }
            zadRHIBuffer* memory = info.uniformBuffer->m_pBuffer.RefType();
            // A uniform buffer without memory behind it gives null, and setting null clears the
            // slot instead of leaving the previous shader's buffer in it.
            ID3D11Buffer* buffer = memory != nullptr ? static_cast<zadD3D11Buffer*>(memory)->Buffer() : nullptr;
            // Valid slots are 0 to 13; the device has none beyond that.
            if (info.bindSlot >= D3D11_COMMONSHADER_CONSTANT_BUFFER_API_SLOT_COUNT) {
                continue;
            }
            if (stage == 0) {
                immediate->VSSetConstantBuffers(info.bindSlot, 1, &buffer);
            } else {
                immediate->PSSetConstantBuffers(info.bindSlot, 1, &buffer);
            }
        }
    }
    return false;
}

// Uploads pending "$Globals" changes and binds those buffers, so it belongs after the setters and
// before the draw. Each stage has a buffer of its own. The index in constBuffers serves as the
// slot here, in line with Compile, which sets bindSlot to the same index.
void zadRHIShaderD3D11::CommitConstants()
{
    ZAD_ASSERT_MSG(m_cVertexProgram.Get() != nullptr, "m_cVertexProgram.IsValid()");
    ZAD_ASSERT_MSG(m_cFragmentProgram.Get() != nullptr, "m_cFragmentProgram.IsValid()");
    ID3D11DeviceContext* immediate = RHID3D11_Immediate();
    if (zadRHIProgramD3D11* vertex = m_cVertexProgram.Get()) {
        if (vertex->UpdateGlobals() && vertex->globalsSlot < D3D11_COMMONSHADER_CONSTANT_BUFFER_API_SLOT_COUNT) {
            immediate->VSSetConstantBuffers(vertex->globalsSlot, 1, &vertex->globalsBuffer);
        }
    }
    if (zadRHIProgramD3D11* pixel = m_cFragmentProgram.Get()) {
        if (pixel->UpdateGlobals() && pixel->globalsSlot < D3D11_COMMONSHADER_CONSTANT_BUFFER_API_SLOT_COUNT) {
            immediate->PSSetConstantBuffers(pixel->globalsSlot, 1, &pixel->globalsBuffer);
        }
    }
}

// Offers the value to both stages. Where both declare the name, each gets its own copy, possibly
// at a different offset.
void zadRHIShaderD3D11::SetBytes(const char* name, const void* data, uint32 count)
{
    ZAD_ASSERT_MSG(m_cVertexProgram.Get() != nullptr, "m_cVertexProgram.IsValid()");
    ZAD_ASSERT_MSG(m_cFragmentProgram.Get() != nullptr, "m_cFragmentProgram.IsValid()");
    if (m_cVertexProgram.Get() != nullptr) {
        m_cVertexProgram->SetVariable(name, data, count);
    }
    if (m_cFragmentProgram.Get() != nullptr) {
        m_cFragmentProgram->SetVariable(name, data, count);
    }
}

// The single-value setters give the size of the value they hold; the array setters count times
// the element size. SetVariable copies no more than the variable holds.
void zadRHIShaderD3D11::SetUniformMatrix4Array(const char* name, const float* data, bool transpose, int32 count)
{
    // A matrix is 16 floats, so 64 bytes. A count of 3 offers 192 bytes, of which a variable
    // holding two matrices takes 128. A count of zero or less passes 0, which SetVariable reads as
    // the variable's full size.
    SetBytes(name, data, count > 0 ? uint32(count) * 64u : 0u);
}
void zadRHIShaderD3D11::SetUniformMatrix4(const char* name, const float* data, bool transpose)
{
    SetBytes(name, data, 64);
}
void zadRHIShaderD3D11::SetUniformVec4(const char* name, const float v[4])
{
    SetBytes(name, v, 16);
}
void zadRHIShaderD3D11::SetUniformVec4Array(const char* name, const float* data, int32 count)
{
    // Four floats make 16 bytes, the size of one constant register, so element i starts at byte 16
    // * i on both sides.
    SetBytes(name, data, count > 0 ? uint32(count) * 16u : 0u);
}
void zadRHIShaderD3D11::SetUniformVec3Array(const char* name, const float* data, int32 count)
{
    SetBytes(name, data, count > 0 ? uint32(count) * 12u : 0u);
}
void zadRHIShaderD3D11::SetUniformVec2Array(const char* name, const float* data, int32 count)
{
    SetBytes(name, data, count > 0 ? uint32(count) * 8u : 0u);
}
void zadRHIShaderD3D11::SetUniformVec3(const char* name, const float v[3])
{
    SetBytes(name, v, 12);
}
void zadRHIShaderD3D11::SetUniformVec2(const char* name, const float v[2])
{
    SetBytes(name, v, 8);
}
void zadRHIShaderD3D11::SetUniformFloat(const char* name, float value)
{
    // The address of the parameter is enough, because SetVariable copies the bytes before this
    // call returns.
    SetBytes(name, &value, 4);
}
void zadRHIShaderD3D11::SetUniformFloatArray(const char* name, const float* data, int32 count)
{
    SetBytes(name, data, count > 0 ? uint32(count) * 4u : 0u);
}
void zadRHIShaderD3D11::SetUniformIntArray(const char* name, const int32* data, int32 count)
{
    SetBytes(name, data, count > 0 ? uint32(count) * 4u : 0u);
}
void zadRHIShaderD3D11::SetUniformInt(const char* name, int32 value)
{
    SetBytes(name, &value, 4);
}

// ---- the manager ---------------------------------------------------------------------------------------

zadRHIShaderManagerD3D11::~zadRHIShaderManagerD3D11()
{
    // Another manager may have run Init since, and its registration must not be removed.
    if (sManager == this) {
        sManager = nullptr;
    }
}

// Gets the manager ready by one of two ways: compiling the default program from source, or loading
// the whole archive. Programs other than the default are compiled only when FindShader first asks
// for them. It throws if there is no usable default program at the end, because FindShader falls
// back on it.
void zadRHIShaderManagerD3D11::Init()
{
    sManager = this;
    m_bCompileShaders = r_d3d_compileShaders.GetBool();
    // Preset so that the exception below has a text even when CreateDefaultShader was never
    // called.
    zadStr failure = "Default shader contains errors";
    if (m_bCompileShaders) {
        zadPlatform::cApp->Print("DX Compiler Version: %s\n", kD3DCompilerName);
        CreateDefaultShader(true, failure);
    } else if (!LoadShaderArchive()) {
        // A missing or refused archive: the programs are compiled from their sources instead.
        zadPlatform::cApp->Warning("zadRHIShaderManagerD3D11::Init: compiling the shaders from their sources\n");
        // Switched on for good and not just for the default program: FindShader would otherwise
        // answer each name that is not in the table with the default.
        m_bCompileShaders = true;
        CreateDefaultShader(true, failure);
    }
    // This also catches an archive that loaded well but held no "_default" program.
    if (m_pDefaultShader == nullptr || m_pDefaultShader->m_bError) {
        throw zadException(failure.c_str());
    }
    m_pBoundShader = nullptr;
}

// Clears the manager's own pointers to the program before deleting it, so neither is left
// dangling. Null is accepted, which lets callers pass m_pDefaultShader without a test.
void zadRHIShaderManagerD3D11::DeleteProgram(zadRHIShaderD3D11* program)
{
    if (program == nullptr) {
        return;
    }
    if (m_pBoundShader == program) {
        m_pBoundShader = nullptr;
    }
    if (m_pDefaultShader == program) {
        m_pDefaultShader = nullptr;
    }
    delete program;
}

void zadRHIShaderManagerD3D11::Shutdown()
{
    if (m_pDefaultShader != nullptr) {
        DeleteProgram(static_cast<zadRHIShaderD3D11*>(m_pDefaultShader));
    }
    for (int32 b = 0; b < kBuckets; ++b) {
        zadLinkList<zadResource>& head = m_buckets[b];
        // The loop takes the first node again and again, so it depends on a deleted program
        // leaving its bucket.
        while (!head.IsEmpty()) {
            DeleteProgram(static_cast<zadRHIShaderD3D11*>(head.Next()->Owner()));
        }
    }
    m_pDefaultShader = nullptr;
    m_pBoundShader = nullptr;
}

bool zadRHIShaderManagerD3D11::CreateDefaultShader(bool fatal, zadStr& failure)
{
    // Each run deletes the old default program and makes a new object, so pointers to the old one
    // are dead afterwards. The new one is stored before it is compiled, and after a failure it
    // stays there with m_bError set. Its table name "_default" differs from its source,
    // "progs/default".
    auto build = [this] {
        DeleteProgram(static_cast<zadRHIShaderD3D11*>(m_pDefaultShader));
        zadRHIShaderD3D11* program = new zadRHIShaderD3D11(m_buckets[NameBucket("_default")], "_default");
        m_pDefaultShader = program;
        CompileShader("progs/default", *program);
        return !program->m_bError;
    };
    return RHI_BuildDefaultProgram("zadRHIShaderManagerD3D11", build, fatal, failure);
}

// Returns the named program, compiling it on first use, or the default program when that is not
// possible. A program that failed stays in the table with m_bError set, so later calls get the
// default at once and the compiler is not run again until a reload.
zadRHIShader* zadRHIShaderManagerD3D11::FindShader(const char* name)
{
    if (name == nullptr) {
        return m_pDefaultShader;
    }
    if (zadRHIShader* found = LookUp(name)) {
        return found->m_bError ? m_pDefaultShader : found;
    }
    if (!m_bCompileShaders) {
        return m_pDefaultShader;
    }
    zadRHIShaderD3D11* program = new zadRHIShaderD3D11(m_buckets[NameBucket(name)], name);
    CompileShader(name, *program);
    return program->m_bError ? m_pDefaultShader : program;
}

void zadRHIShaderManagerD3D11::BindDefaultShader()
{
    ZAD_ASSERT_MSG(m_pDefaultShader != nullptr, "m_pDefaultShader");
    if (m_pDefaultShader != nullptr) {
        m_pDefaultShader->Bind();
    }
}

void zadRHIShaderManagerD3D11::ReloadShaders()
{
    if (!m_bCompileShaders) {
        ZAD_ASSERT_MSG(0, "0 && \"TODO - Needs support for pre-compiled shaders!\"");
        return;
    }
    // Without this the Bind at the end could take its shortcut, although the device shaders have
    // been released and made anew.
    m_pBoundShader = nullptr;
    // The walk takes each bucket's next node before the program is rebuilt: the default program
    // is replaced by a new object (at the front of its bucket), the others in place.
    bool defaultDone = false;
    for (int32 b = 0; b < kBuckets; ++b) {
        zadLinkList<zadResource>& head = m_buckets[b];
        for (zadLinkList<zadResource>* node = head.Next(); node != &head;) {
            zadLinkList<zadResource>* next = node->Next();
            zadRHIShaderD3D11* program = static_cast<zadRHIShaderD3D11*>(node->Owner());
            if (program == m_pDefaultShader) {
                // Holds the rebuild to one per reload, should the walk meet the new default object
                // as well.
                if (!defaultDone) {
                    defaultDone = true;
                    zadStr failure;
                    if (!CreateDefaultShader(false, failure)) {
                        zadPlatform::cApp->Warning("zadRHIShaderManagerD3D11::ReloadShaders: %s\n", failure.c_str());
                    }
                }
            } else if (program != nullptr) {
                // Unload leaves the node in its bucket, so the walk is not disturbed. If the new
                // compile fails, m_bError makes FindShader hand out the default for this name.
                program->Unload();
                CompileShader(program->GetName(), *program);
            }
            node = next;
        }
    }
    ZAD_ASSERT_MSG(m_pDefaultShader != nullptr, "m_pDefaultShader");
    if (m_pDefaultShader != nullptr) {
        m_pDefaultShader->Bind();
    }
}

// Compiles both stages into program and reports through m_bError and m_bLoaded. A failed vertex
// stage ends the work before the pixel stage is tried, and device shaders are made only when both
// succeed.
void zadRHIShaderManagerD3D11::CompileShader(const char* name, zadRHIShaderD3D11& program)
{
    program.m_bLoaded = false;
    program.m_bError = false;
    zadPlatformApp* app = zadPlatform::cApp;
    app->Print("\n");
    app->Print("zadRHIShaderManagerD3D11::CompileShader - Compiling %s\n", name);
    const uint64 start = zadPlatform::cTimer->GetPerformanceCounter();
    if (!Compile(name, program.m_cVertexProgram, "SHADER_VERTEX", "vs_4_0", "vert") ||
        !Compile(name, program.m_cFragmentProgram, "SHADER_PIXEL", "ps_4_0", "frag")) {
        program.m_bError = true;
        return;
    }
    program.CreateShaderObjects();
    const double ms = zadPlatform::cTimer->CounterToMilliseconds(zadPlatform::cTimer->GetPerformanceCounter() - start);
    app->PrintColor(kGreen, "Compile time: %fms\n", ms);
    program.m_bLoaded = true;
}

// Builds one stage in three steps: the engine's parser expands the source, D3DCompile makes byte
// code, and reflection lists the parameters, constant buffers and variables. On false, program may
// hold an unfinished object, so the caller must mark the shader as failed.
bool zadRHIShaderManagerD3D11::Compile(const char* name, zadUniquePtr<zadRHIProgramD3D11>& program,
                                       const char* stageMacro, const char* profile, const char* stageWord)
{
    program.Reset(new zadRHIProgramD3D11());
    zadRHIProgramD3D11& p = *program.Get();
    // Both stages share one source file and differ by macro: "progs/default" is read from
    // "progs/default.shader" with "SHADER_VERTEX HLSL" for the vertex stage.
    const zadStr macros = zadStr(stageMacro) + " HLSL";
    const zadStr path = zadStr(name) + ".shader";
    zadParser* parser = zadParser::Alloc();
    if (parser == nullptr) {
        return false;
    }
    zadStr text;
    zadStr diagnostics;
    zadLexer* lexer = parser->OpenPreprocessed(path.c_str(), macros.c_str(), &diagnostics);
    if (lexer != nullptr) {
        const int64 size = lexer->GetSize();
        for (int64 i = 0; i < size; ++i) {
            const char c = lexer->ReadChar();
            if (c == '\0') {
                break;
            }
            text += c;
        }
    }
    // The text has been copied out, so the parser can go now. After this, lexer is only compared
    // with null and not used.
    parser->CloseAll();
    zadParser::Free(parser);
    if (lexer == nullptr) {
        if (diagnostics.Length() > 0) {
            zadPlatform::cApp->Warning("zadRHIShaderManagerD3D11::Compile: %s could not be preprocessed:\n%s",
                                       path.c_str(), diagnostics.c_str());
        } else {
            zadPlatform::cApp->Warning("zadRHIShaderManagerD3D11::Compile: %s shader for %s not found\n", stageWord,
                                       name);
        }
        return false;
    }

    ID3DBlob* code = nullptr;
    ID3DBlob* errors = nullptr;
    // No macros or include handler are passed, since the parser has already dealt with both. The
    // path only labels the compiler's messages.
    HRESULT hr = D3DCompile(text.c_str(), SIZE_T(text.Length()), path.c_str(), nullptr, nullptr, "main", profile,
                            D3DCOMPILE_OPTIMIZATION_LEVEL3, 0, &code, &errors);
    if (FAILED(hr)) {
        if (errors != nullptr) {
            zadPlatform::cApp->PrintColor(kGreen, "Compile results for %s:\n", path.c_str());
            zadArray<zadStr> lines;
            zadStr::SplitChars(static_cast<const char*>(errors->GetBufferPointer()), lines, '\n');
            for (uint32 i = 0; i < lines.Length(); ++i) {
                zadPlatform::cApp->Warning("%s\n", lines[i].c_str());
            }
            errors->Release();
            D3D11_SafeRelease(code);
            return false;
        }
        D3D11_SafeRelease(code);
        D3D11_ReportError("zadRHIShaderManagerD3D11::CompileShader", hr, __FILE__, __LINE__);
        return false;
    }
    // A successful compile can still return a blob with warnings, and it has to be released here
    // too.
    D3D11_SafeRelease(errors);
    ZAD_ASSERT_MSG(code != nullptr && code->GetBufferSize() != 0, "pMicroCode->GetBufferSize() != 0");
    SetByteArray(p.byteCode, code->GetBufferPointer(), uint32(code->GetBufferSize()));
    code->Release();

    ID3D11ShaderReflection* reflection = nullptr;
    hr = D3DReflect(p.byteCode.Data(), p.byteCode.Length(), IID_ID3D11ShaderReflection,
                    reinterpret_cast<void**>(&reflection));
    ZAD_D3D11_CHECK(hr, "Error");
    D3D11_SHADER_DESC shaderDesc;
    std::memset(&shaderDesc, 0, sizeof(shaderDesc));
    ZAD_D3D11_CHECK(reflection->GetDesc(&shaderDesc), "Error");
    for (UINT i = 0; i < shaderDesc.InputParameters; ++i) {
        D3D11_SIGNATURE_PARAMETER_DESC param;
        ZAD_D3D11_CHECK(reflection->GetInputParameterDesc(i, &param), "Error");
        // The name points into the reflection object, which is released at the end, so a copy is
        // kept.
        param.SemanticName = p.KeepName(param.SemanticName);
        p.inputParams.Push(param);
    }
    for (UINT i = 0; i < shaderDesc.OutputParameters; ++i) {
        D3D11_SIGNATURE_PARAMETER_DESC param;
        ZAD_D3D11_CHECK(reflection->GetOutputParameterDesc(i, &param), "Error");
        param.SemanticName = p.KeepName(param.SemanticName);
        p.outputParams.Push(param);
    }
    p.numConstBuffers = shaderDesc.ConstantBuffers;
    p.numInterfaceSlots = int32(reflection->GetNumInterfaceSlots());
    p.constBufferBytes = 0;
    p.globalsSlot = 0;
    zadRHIStateD3D11* state = RHID3D11_GetState();
    // Each buffer is followed by its own variables, so the flat variables list runs in buffer
    // order. The archive relies on that order to give the variables back to their buffers.
    for (UINT i = 0; i < shaderDesc.ConstantBuffers; ++i) {
        ID3D11ShaderReflectionConstantBuffer* buffer = reflection->GetConstantBufferByIndex(i);
        zadConstBufferInfoD3D11 info;
        ZAD_D3D11_CHECK(buffer != nullptr ? buffer->GetDesc(&info.desc) : E_FAIL, "Error");
        info.desc.Name = p.KeepName(info.desc.Name);
        info.bindSlot = i;
        p.constBufferBytes += int32(info.desc.Size);
        p.constBuffers.Push(info);
        zadConstBufferInfoD3D11& kept = p.constBuffers.Last();
        // A buffer whose name the renderer knows as a uniform buffer is filled elsewhere. Only
        // otherwise can it become the "$Globals" buffer behind the named setters.
        zadRHIUniformBuffer* uniform = state != nullptr ? state->FindUniformBuffer(kept.desc.Name) : nullptr;
        if (uniform != nullptr) {
            kept.uniformBuffer = state->m_uniformBuffers.Find(zadStr(kept.desc.Name))->value;
        } else if (strcasecmp(kept.desc.Name, "$Globals") == 0) {
            p.CreateGlobals(i);
        }
        // CreateGlobals sets the flag on the stored entry, so it is read from there; the local
        // info is an earlier copy and does not have it.
        const bool global = p.constBuffers.Last().bGlobal;
        for (UINT v = 0; v < info.desc.Variables; ++v) {
            ID3D11ShaderReflectionVariable* variable = buffer->GetVariableByIndex(v);
            D3D11_SHADER_VARIABLE_DESC varDesc;
            std::memset(&varDesc, 0, sizeof(varDesc));
            ZAD_D3D11_CHECK(variable != nullptr ? variable->GetDesc(&varDesc) : E_FAIL, "Error");
            varDesc.Name = p.KeepName(varDesc.Name);
            // The default value also lies in the reflection object's memory, and the pointer would
            // dangle after the release.
            varDesc.DefaultValue = nullptr;
            p.variables.Push(varDesc);
            // The first variable of a name wins. The table stores its index, which stays right
            // when the array grows.
            if (global && p.variableTable.Find(varDesc.Name) == nullptr) {
                p.variableTable.Add(varDesc.Name, p.variables.Length() - 1);
            }
        }
    }
    reflection->Release();
    return true;
}
