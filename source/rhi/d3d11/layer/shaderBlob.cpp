// Byte-code blobs of the layer's HLSL compiler: writer, checked reader, the blob object and the
// reflection object of D3DReflect.
#include "rhi/d3d11/layer/shaderBlob.h"

#include "rhi/d3d11/layer/referenceDevice.h"

#include "framework/checksum.h"

#include <cstring>

namespace {

// Record lengths in 32-bit words, shared by the writer's arrays and the reader's pointer steps. A
// new field changes the constant, the writer's word list and the reader's offsets together, and
// kVersion must rise so that older blobs are refused instead of misread. In bytes a constant
// buffer takes 24, a variable or signature parameter 32 and a resource 16.
constexpr uint32 kConstantBufferWords = 6;
constexpr uint32 kVariableWords = 8;
constexpr uint32 kParameterWords = 8;
constexpr uint32 kResourceWords = 4;

// Emits the lowest byte first by shifting, so the result does not depend on the host's byte order.
// kMagic, 0x4258445A, goes out as 5A 44 58 42, which reads as "ZDXB" in the file.
void PutU32(zadArray<uint8>& out, uint32 value)
{
    for (int i = 0; i < 4; ++i) {
        out.Push(uint8(value >> (8 * i)));
    }
}

// Assembles the value byte by byte, so p needs no alignment. The casts come before the shifts
// because a byte promoted to int and shifted by 24 could reach the sign bit. The caller must have
// checked that four bytes are readable.
uint32 GetU32(const uint8* p)
{
    return uint32(p[0]) | (uint32(p[1]) << 8) | (uint32(p[2]) << 16) | (uint32(p[3]) << 24);
}

// Overwrites four bytes that already exist, where PutU32 appends. The writer needs this for the
// checksum, which can be computed only after the rest of the blob is in place.
void SetU32(uint8* p, uint32 value)
{
    for (int i = 0; i < 4; ++i) {
        p[i] = uint8(value >> (8 * i));
    }
}

// The string table under construction: names are stored once each.
struct StringTable {
    zadArray<uint8> bytes;

    // Returns the offset at which the name starts, which is what the records store. The
    // terminating zero is part of the table, so adding "abc" and then "x" gives offsets 0 and 4
    // and a table of 6 bytes. No earlier entry is searched for: equal names added twice get two
    // offsets.
    uint32 Add(const zadStr& name)
    {
        const uint32 offset = bytes.Length();
        for (int32 i = 0; i < name.Length(); ++i) {
            bytes.Push(uint8(name.c_str()[i]));
        }
        bytes.Push(0);
        return offset;
    }
};

// A name must survive the trip through the zero-terminated string table. An embedded zero would
// cut it short on reading, so "ab", zero, "c" would come back as "ab"; such names are refused
// here, as are empty ones.
bool ValidName(const zadStr& name)
{
    if (name.Length() == 0) {
        return false;
    }
    for (int32 i = 0; i < name.Length(); ++i) {
        if (name.c_str()[i] == '\0') {
            return false;
        }
    }
    return true;
}

// Checks what the reader checks for the description itself (counts, sizes, ranges).
bool CheckInfo(const zadD3D11ShaderInfo& info, zadStr& error)
{
    const uint32 kind = info.ProgramKind();
    const uint32 major = (info.version >> 4) & 0xF;
    const uint32 minor = info.version & 0xF;
    // Only pixel and vertex programs of profile 4.0 or 5.0 pass. 0x10040 splits into kind 1
    // (vertex), major 4, minor 0 and is accepted; 0x10041 fails on its minor number. Bits 8 to 15
    // belong to none of the three fields and must be zero.
    if ((kind != D3D11_SHVER_PIXEL_SHADER && kind != D3D11_SHVER_VERTEX_SHADER) || (major != 4 && major != 5) ||
        minor != 0 || (info.version & 0xFF00) != 0) {
        error = zadStr::Format("unknown shader version 0x%x", info.version);
        return false;
    }
    if (info.constantBuffers.Length() > zadD3D11ShaderInfo::kMaxConstantBuffers ||
        info.variables.Length() > zadD3D11ShaderInfo::kMaxVariables ||
        info.inputs.Length() > zadD3D11ShaderInfo::kMaxParameters ||
        info.outputs.Length() > zadD3D11ShaderInfo::kMaxParameters ||
        info.resources.Length() > zadD3D11ShaderInfo::kMaxResources || info.interfaceSlots > 256) {
        error = "too many constant buffers, variables, parameters, resources or interface slots";
        return false;
    }
    // Index of the first variable not yet claimed by a buffer. It stays at or below the variable
    // count, so the subtraction in the range check below cannot wrap.
    uint32 nextVariable = 0;
    for (uint32 i = 0; i < info.constantBuffers.Length(); ++i) {
        const zadD3D11ShaderInfo::ConstantBuffer& cb = info.constantBuffers[i];
        if (!ValidName(cb.name)) {
            error = zadStr::Format("constant buffer %u has no name", i);
            return false;
        }
        // Constant buffers are laid out in 16-byte registers, hence the multiple of 16: sizes 16
        // and 65536 pass, while 0, 20 and 65552 do not.
        if (cb.type > D3D_CT_TBUFFER || cb.size == 0 || cb.size % 16 != 0 ||
            cb.size > zadD3D11ShaderInfo::kMaxConstantBufferSize) {
            error = zadStr::Format("constant buffer \"%s\": bad type or size %u", cb.name.c_str(), cb.size);
            return false;
        }
        // The buffers must divide the variable array into consecutive runs without gaps or
        // overlap. With 3 and 2 variables, firstVariable has to be 0 and then 3, and nextVariable
        // ends at 5. The reflection object relies on this when it indexes the shared array without
        // a further range check.
        if (cb.firstVariable != nextVariable || cb.variableCount > info.variables.Length() - nextVariable) {
            error = zadStr::Format("constant buffer \"%s\": its variables do not follow the previous buffer's",
                                   cb.name.c_str());
            return false;
        }
        for (uint32 v = cb.firstVariable; v < cb.firstVariable + cb.variableCount; ++v) {
            const zadD3D11ShaderInfo::Variable& var = info.variables[v];
            if (!ValidName(var.name)) {
                error = zadStr::Format("variable %u has no name", v);
                return false;
            }
            // The sum is taken in 64 bits because it could wrap in 32: offset 0xFFFFFFF0 plus size
            // 0x20 would become 0x10 and appear to fit. A variable may end exactly at the buffer's
            // size.
            if (var.size == 0 || uint64(var.startOffset) + var.size > cb.size) {
                error = zadStr::Format("variable \"%s\" (offset %u, size %u) lies outside \"%s\" (%u bytes)",
                                       var.name.c_str(), var.startOffset, var.size, cb.name.c_str(), cb.size);
                return false;
            }
        }
        nextVariable += cb.variableCount;
    }
    // Variables left over after the last buffer could not be reached through any buffer's run.
    if (nextVariable != info.variables.Length()) {
        error = "variables that belong to no constant buffer";
        return false;
    }
    const zadArray<zadD3D11ShaderInfo::Parameter>* lists[2] = {&info.inputs, &info.outputs};
    for (const zadArray<zadD3D11ShaderInfo::Parameter>* list : lists) {
        for (uint32 i = 0; i < list->Length(); ++i) {
            const zadD3D11ShaderInfo::Parameter& p = (*list)[i];
            // The masks hold one bit for each of a register's four components, so 0xF is the
            // largest. Four output streams exist, numbered 0 to 3.
            if (!ValidName(p.semanticName) || p.mask > 0xF || p.readWriteMask > 0xF ||
                p.componentType > D3D_REGISTER_COMPONENT_FLOAT32 || p.reg >= zadD3D11ShaderInfo::kMaxParameters ||
                p.stream > 3) {
                error = zadStr::Format("signature parameter %u is not valid", i);
                return false;
            }
        }
    }
    for (uint32 i = 0; i < info.resources.Length(); ++i) {
        const zadD3D11ShaderInfo::Resource& r = info.resources[i];
        // The range of slots has to end within the 128 shader resource slots, and this one limit
        // serves every accepted resource type. Bind point 120 with 8 slots ends at 128 and passes;
        // with 9 it fails. The 64-bit sum keeps a huge bind point from wrapping back into range.
        if (!ValidName(r.name) || r.type > D3D_SIT_SAMPLER || r.bindCount == 0 ||
            uint64(r.bindPoint) + r.bindCount > D3D11_COMMONSHADER_INPUT_RESOURCE_SLOT_COUNT) {
            error = zadStr::Format("bound resource %u is not valid", i);
            return false;
        }
    }
    return true;
}

} // namespace

// Builds the records and the string table side by side, because each record needs the offset its
// name has just received, then joins header, records and strings. When the check fails, out keeps
// its previous content; otherwise it is replaced, not appended to.
bool zadD3D11WriteShaderBlob(const zadD3D11ShaderInfo& info, zadArray<uint8>& out, zadStr& error)
{
    if (!CheckInfo(info, error)) {
        return false;
    }
    StringTable strings;
    zadArray<uint8> records;
    for (uint32 i = 0; i < info.constantBuffers.Length(); ++i) {
        const zadD3D11ShaderInfo::ConstantBuffer& cb = info.constantBuffers[i];
        // The order of these words is the file format: word n is what the reader fetches at byte 4
        // * n of the record. The same holds for the word lists of the other record kinds below.
        const uint32 words[kConstantBufferWords] = {strings.Add(cb.name), cb.type,         cb.size, cb.flags,
                                                    cb.firstVariable,     cb.variableCount};
        for (uint32 w : words) {
            PutU32(records, w);
        }
    }
    for (uint32 i = 0; i < info.variables.Length(); ++i) {
        const zadD3D11ShaderInfo::Variable& v = info.variables[i];
        const uint32 words[kVariableWords] = {strings.Add(v.name), v.startOffset, v.size,         v.flags,
                                              v.startTexture,      v.textureSize, v.startSampler, v.samplerSize};
        for (uint32 w : words) {
            PutU32(records, w);
        }
    }
    // Inputs go first and outputs follow with no marker between them; the reader tells them apart
    // by the input count in the header.
    const zadArray<zadD3D11ShaderInfo::Parameter>* lists[2] = {&info.inputs, &info.outputs};
    for (const zadArray<zadD3D11ShaderInfo::Parameter>* list : lists) {
        for (uint32 i = 0; i < list->Length(); ++i) {
            const zadD3D11ShaderInfo::Parameter& p = (*list)[i];
            const uint32 words[kParameterWords] = {strings.Add(p.semanticName),
                                                   p.semanticIndex,
                                                   p.reg,
                                                   p.systemValue,
                                                   p.componentType,
                                                   uint32(p.mask) | (uint32(p.readWriteMask) << 8),
                                                   p.stream,
                                                   p.minPrecision};
            for (uint32 w : words) {
                PutU32(records, w);
            }
        }
    }
    for (uint32 i = 0; i < info.resources.Length(); ++i) {
        const zadD3D11ShaderInfo::Resource& r = info.resources[i];
        const uint32 words[kResourceWords] = {strings.Add(r.name), r.type, r.bindPoint, r.bindCount};
        for (uint32 w : words) {
            PutU32(records, w);
        }
    }

    out.Clear();
    // One constant buffer, two variables and one resource give 24 + 64 + 16 = 104 record bytes.
    // With 20 bytes of names the total is 56 + 104 + 20 = 180, and the checksum then covers the
    // last 164 bytes.
    const uint32 total = zadD3D11ShaderInfo::kHeaderSize + records.Length() + strings.bytes.Length();
    // Twelve words make 48 bytes, and the two halves of the digest below complete the 56 of
    // kHeaderSize. The zero in fourth place reserves the room for the checksum.
    const uint32 header[12] = {zadD3D11ShaderInfo::kMagic,
                               zadD3D11ShaderInfo::kVersion,
                               total,
                               0,
                               info.version,
                               info.interfaceSlots,
                               info.constantBuffers.Length(),
                               info.variables.Length(),
                               info.inputs.Length(),
                               info.outputs.Length(),
                               info.resources.Length(),
                               strings.bytes.Length()};
    for (uint32 w : header) {
        PutU32(out, w);
    }
    PutU32(out, uint32(info.sourceDigest));
    PutU32(out, uint32(info.sourceDigest >> 32));
    out.Append(records);
    out.Append(strings.bytes);
    // This has to stay the last change to the blob, since any later edit from byte 16 onwards
    // would invalidate the checksum. The field itself sits at byte 12, outside the range it
    // covers.
    SetU32(out.Data() + 12, Checksum_CRC32(out.Data() + 16, int(total - 16), 0));
    return true;
}

// Checks run from the outside in: header size, magic, version, total size, checksum, record
// counts, and only then the records. Each step depends on the earlier ones, so their order
// matters. A failure part way through the records leaves info partly filled.
bool zadD3D11ReadShaderBlob(const void* data, size_t size, zadD3D11ShaderInfo& info, zadStr& error)
{
    const uint8* bytes = static_cast<const uint8*>(data);
    if (!bytes || size < zadD3D11ShaderInfo::kHeaderSize) {
        error = "too short for a shader byte-code blob";
        return false;
    }
    if (GetU32(bytes) != zadD3D11ShaderInfo::kMagic) {
        error = "not a shader byte-code blob of this compiler";
        return false;
    }
    if (GetU32(bytes + 4) != zadD3D11ShaderInfo::kVersion) {
        error =
            zadStr::Format("byte-code format version %u is not %u", GetU32(bytes + 4), zadD3D11ShaderInfo::kVersion);
        return false;
    }
    const uint32 total = GetU32(bytes + 8);
    // Ties the stored size to the bytes really given. As size is at least 56 here, total - 16
    // cannot wrap in the checksum call, and no byte beyond the caller's data is summed.
    if (total != size) {
        error = zadStr::Format("the blob says it holds %u bytes but %zu are given", total, size);
        return false;
    }
    if (GetU32(bytes + 12) != Checksum_CRC32(bytes + 16, int(total - 16), 0)) {
        error = "the blob's checksum does not match: it is damaged";
        return false;
    }
    // Drops whatever the caller's object held; otherwise the Push calls below would add to old
    // records.
    info = zadD3D11ShaderInfo();
    info.version = GetU32(bytes + 16);
    info.interfaceSlots = GetU32(bytes + 20);
    const uint32 cbCount = GetU32(bytes + 24);
    const uint32 varCount = GetU32(bytes + 28);
    const uint32 inCount = GetU32(bytes + 32);
    const uint32 outCount = GetU32(bytes + 36);
    const uint32 resCount = GetU32(bytes + 40);
    const uint32 stringSize = GetU32(bytes + 44);
    info.sourceDigest = uint64(GetU32(bytes + 48)) | (uint64(GetU32(bytes + 52)) << 32);
    // A matching checksum does not prove that the counts are sensible, so they are bounded before
    // any arithmetic uses them. That also keeps inCount + outCount at 64 or less.
    if (cbCount > zadD3D11ShaderInfo::kMaxConstantBuffers || varCount > zadD3D11ShaderInfo::kMaxVariables ||
        inCount > zadD3D11ShaderInfo::kMaxParameters || outCount > zadD3D11ShaderInfo::kMaxParameters ||
        resCount > zadD3D11ShaderInfo::kMaxResources) {
        error = "record counts beyond the limits";
        return false;
    }
    const uint64 recordBytes =
        4ull * (uint64(cbCount) * kConstantBufferWords + uint64(varCount) * kVariableWords +
                uint64(inCount + outCount) * kParameterWords + uint64(resCount) * kResourceWords);
    // Demands an exact fit, with neither missing nor spare bytes. Once it holds, the record loops
    // and the string table lie inside the blob, so the loops need no bounds checks of their own.
    if (uint64(zadD3D11ShaderInfo::kHeaderSize) + recordBytes + stringSize != total) {
        error = "records and string table do not fill the blob";
        return false;
    }
    const uint8* strings = bytes + zadD3D11ShaderInfo::kHeaderSize + recordBytes;
    // A name is an offset into the string table whose text ends inside the table.
    auto readName = [&](uint32 offset, zadStr& name) {
        // Must come before the search, because stringSize - offset would wrap for a larger offset.
        // In the table "abc" plus its zero, of 4 bytes, offset 4 is refused, offset 1 yields "bc",
        // and offset 3 yields an empty name that CheckInfo rejects later.
        if (offset >= stringSize) {
            return false;
        }
        const void* end = std::memchr(strings + offset, 0, stringSize - offset);
        if (!end) {
            return false;
        }
        name = zadStr(reinterpret_cast<const char*>(strings + offset));
        return true;
    };
    // One cursor runs through all four record loops, each starting where the previous one stopped.
    // The loops must therefore keep the order in which the writer emitted the records.
    const uint8* p = bytes + zadD3D11ShaderInfo::kHeaderSize;
    for (uint32 i = 0; i < cbCount; ++i, p += 4 * kConstantBufferWords) {
        zadD3D11ShaderInfo::ConstantBuffer cb;
        if (!readName(GetU32(p), cb.name)) {
            error = zadStr::Format("constant buffer %u: bad name", i);
            return false;
        }
        cb.type = GetU32(p + 4);
        cb.size = GetU32(p + 8);
        cb.flags = GetU32(p + 12);
        cb.firstVariable = GetU32(p + 16);
        cb.variableCount = GetU32(p + 20);
        info.constantBuffers.Push(std::move(cb));
    }
    for (uint32 i = 0; i < varCount; ++i, p += 4 * kVariableWords) {
        zadD3D11ShaderInfo::Variable v;
        if (!readName(GetU32(p), v.name)) {
            error = zadStr::Format("variable %u: bad name", i);
            return false;
        }
        v.startOffset = GetU32(p + 4);
        v.size = GetU32(p + 8);
        v.flags = GetU32(p + 12);
        v.startTexture = GetU32(p + 16);
        v.textureSize = GetU32(p + 20);
        v.startSampler = GetU32(p + 24);
        v.samplerSize = GetU32(p + 28);
        info.variables.Push(std::move(v));
    }
    // Both signatures are read as one run: with 4 inputs, index 4 is the first output. The index
    // in the error messages counts across both lists as well.
    for (uint32 i = 0; i < inCount + outCount; ++i, p += 4 * kParameterWords) {
        zadD3D11ShaderInfo::Parameter param;
        if (!readName(GetU32(p), param.semanticName)) {
            error = zadStr::Format("signature parameter %u: bad name", i);
            return false;
        }
        param.semanticIndex = GetU32(p + 4);
        param.reg = GetU32(p + 8);
        param.systemValue = GetU32(p + 12);
        param.componentType = GetU32(p + 16);
        const uint32 masks = GetU32(p + 20);
        // Two 8-bit masks share this word, so set upper bits mean a malformed record. A value of
        // 0x0307 splits into mask 0x07 and read-write mask 0x03.
        if (masks > 0xFFFF) {
            error = zadStr::Format("signature parameter %u: bad masks", i);
            return false;
        }
        param.mask = uint8(masks);
        param.readWriteMask = uint8(masks >> 8);
        param.stream = GetU32(p + 24);
        param.minPrecision = GetU32(p + 28);
        (i < inCount ? info.inputs : info.outputs).Push(std::move(param));
    }
    for (uint32 i = 0; i < resCount; ++i, p += 4 * kResourceWords) {
        zadD3D11ShaderInfo::Resource r;
        if (!readName(GetU32(p), r.name)) {
            error = zadStr::Format("bound resource %u: bad name", i);
            return false;
        }
        r.type = GetU32(p + 4);
        r.bindPoint = GetU32(p + 8);
        r.bindCount = GetU32(p + 12);
        info.resources.Push(std::move(r));
    }
    // So far only the structure has been checked. The meaning of the values, such as variable
    // runs, sizes and slot ranges, is judged by the same function the writer uses.
    return CheckInfo(info, error);
}

// ---- Blob objects ------------------------------------------------------------------------------

namespace {

// Owns a copy of the bytes, so the caller may free its source as soon as the constructor returns.
class zadD3D11RefBlob final : public ID3D10Blob, public zadD3D11RefObject {
public:
    zadD3D11RefBlob(const void* data, size_t size) : m_bytes(size)
    {
        // An empty blob may come with a null source, which memcpy does not permit even for zero
        // bytes.
        if (size) {
            std::memcpy(m_bytes.Data(), data, size);
        }
        m_size = size;
    }

    ZAD_D3D11_REFCOUNT()
    HRESULT QueryInterface(REFIID riid, void** object) override
    {
        if (!object) {
            return E_POINTER;
        }
        // The object has two base classes, so the pointer is cast to the requested interface
        // before it becomes a void pointer; a plain this could point at the wrong base. As COM
        // requires, a failed query clears the caller's pointer.
        if (zadD3D11Offer(riid, IID_ID3DBlob, static_cast<ID3D10Blob*>(this), object) ||
            zadD3D11Offer(riid, IID_IUnknown, static_cast<IUnknown*>(this), object)) {
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    LPVOID GetBufferPointer() override { return m_size ? m_bytes.Data() : nullptr; }
    SIZE_T GetBufferSize() override { return m_size; }

private:
    zadFixedArray<uint8> m_bytes;
    size_t m_size = 0;
};

// ---- Reflection --------------------------------------------------------------------------------

class zadD3D11RefReflectionVariable final : public ID3D11ShaderReflectionVariable {
public:
    HRESULT GetDesc(D3D11_SHADER_VARIABLE_DESC* desc) override
    {
        if (!m_pVariable || !desc) {
            return E_FAIL;
        }
        // Borrowed from the reflection object's data: the text lasts only as long as that object,
        // so a caller who needs it longer must copy it.
        desc->Name = m_pVariable->name.c_str();
        desc->StartOffset = m_pVariable->startOffset;
        desc->Size = m_pVariable->size;
        desc->uFlags = m_pVariable->flags;
        // The blob format stores no initial values, so there is none to report.
        desc->DefaultValue = nullptr;
        desc->StartTexture = m_pVariable->startTexture;
        desc->TextureSize = m_pVariable->textureSize;
        desc->StartSampler = m_pVariable->startSampler;
        desc->SamplerSize = m_pVariable->samplerSize;
        return S_OK;
    }

    const zadD3D11ShaderInfo::Variable* m_pVariable = nullptr;
};

class zadD3D11RefReflectionBuffer final : public ID3D11ShaderReflectionConstantBuffer {
public:
    HRESULT GetDesc(D3D11_SHADER_BUFFER_DESC* desc) override
    {
        if (!m_pBuffer || !desc) {
            return E_FAIL;
        }
        desc->Name = m_pBuffer->name.c_str();
        desc->Type = D3D_CBUFFER_TYPE(m_pBuffer->type);
        desc->Variables = m_pBuffer->variableCount;
        desc->Size = m_pBuffer->size;
        desc->uFlags = m_pBuffer->flags;
        return S_OK;
    }
    // Turns an index within this buffer into one in the array shared by all buffers: with
    // firstVariable 3, index 1 selects element 4. A bad index yields the placeholder instead of
    // null, so callers may chain straight into GetDesc and get E_FAIL there.
    ID3D11ShaderReflectionVariable* GetVariableByIndex(UINT index) override
    {
        if (!m_pBuffer || index >= m_pBuffer->variableCount) {
            return &s_invalidVariable;
        }
        return &(*m_pVariables)[m_pBuffer->firstVariable + index];
    }

    const zadD3D11ShaderInfo::ConstantBuffer* m_pBuffer = nullptr;
    zadArray<zadD3D11RefReflectionVariable>* m_pVariables = nullptr;
    static zadD3D11RefReflectionVariable s_invalidVariable;
};
zadD3D11RefReflectionVariable zadD3D11RefReflectionBuffer::s_invalidVariable;

// Shared by the input and output queries. The semantic name stays owned by the reflection object,
// and the stored numbers are cast to the API's enumerations unchanged.
void FillParameter(const zadD3D11ShaderInfo::Parameter& p, D3D11_SIGNATURE_PARAMETER_DESC* desc)
{
    desc->SemanticName = p.semanticName.c_str();
    desc->SemanticIndex = p.semanticIndex;
    desc->Register = p.reg;
    desc->SystemValueType = D3D_NAME(p.systemValue);
    desc->ComponentType = D3D_REGISTER_COMPONENT_TYPE(p.componentType);
    desc->Mask = p.mask;
    desc->ReadWriteMask = p.readWriteMask;
    desc->Stream = p.stream;
    desc->MinPrecision = D3D_MIN_PRECISION(p.minPrecision);
}

class zadD3D11RefReflection final : public ID3D11ShaderReflection, public zadD3D11RefObject {
public:
    // The info is moved into the member first, and the views are then pointed at the member's
    // elements, not at the argument's. The arrays in m_info and m_variables must not grow or be
    // replaced afterwards, or the stored pointers would dangle.
    explicit zadD3D11RefReflection(zadD3D11ShaderInfo&& info) : m_info(std::move(info))
    {
        for (uint32 i = 0; i < m_info.variables.Length(); ++i) {
            zadD3D11RefReflectionVariable v;
            v.m_pVariable = &m_info.variables[i];
            m_variables.Push(v);
        }
        for (uint32 i = 0; i < m_info.constantBuffers.Length(); ++i) {
            zadD3D11RefReflectionBuffer b;
            b.m_pBuffer = &m_info.constantBuffers[i];
            b.m_pVariables = &m_variables;
            m_buffers.Push(b);
        }
    }

    ZAD_D3D11_REFCOUNT()
    HRESULT QueryInterface(REFIID riid, void** object) override
    {
        if (!object) {
            return E_POINTER;
        }
        if (zadD3D11Offer(riid, IID_ID3D11ShaderReflection, static_cast<ID3D11ShaderReflection*>(this), object) ||
            zadD3D11Offer(riid, IID_IUnknown, static_cast<IUnknown*>(this), object)) {
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    HRESULT GetDesc(D3D11_SHADER_DESC* desc) override
    {
        if (!desc) {
            return E_INVALIDARG;
        }
        desc->Version = m_info.version;
        desc->Creator = kD3DCompilerName;
        desc->Flags = 0;
        desc->ConstantBuffers = m_info.constantBuffers.Length();
        desc->BoundResources = m_info.resources.Length();
        desc->InputParameters = m_info.inputs.Length();
        desc->OutputParameters = m_info.outputs.Length();
        return S_OK;
    }
    ID3D11ShaderReflectionConstantBuffer* GetConstantBufferByIndex(UINT index) override
    {
        // The placeholder has a null m_pBuffer, so its GetDesc fails and its GetVariableByIndex
        // returns the invalid variable; a chain of calls on a bad index ends in an error code, not
        // a crash.
        if (index >= m_buffers.Length()) {
            return &s_invalidBuffer;
        }
        return &m_buffers[index];
    }
    HRESULT GetResourceBindingDesc(UINT index, D3D11_SHADER_INPUT_BIND_DESC* desc) override
    {
        if (!desc || index >= m_info.resources.Length()) {
            return E_INVALIDARG;
        }
        const zadD3D11ShaderInfo::Resource& r = m_info.resources[index];
        desc->Name = r.name.c_str();
        desc->Type = D3D_SHADER_INPUT_TYPE(r.type);
        desc->BindPoint = r.bindPoint;
        desc->BindCount = r.bindCount;
        return S_OK;
    }
    HRESULT GetInputParameterDesc(UINT index, D3D11_SIGNATURE_PARAMETER_DESC* desc) override
    {
        if (!desc || index >= m_info.inputs.Length()) {
            return E_INVALIDARG;
        }
        FillParameter(m_info.inputs[index], desc);
        return S_OK;
    }
    HRESULT GetOutputParameterDesc(UINT index, D3D11_SIGNATURE_PARAMETER_DESC* desc) override
    {
        if (!desc || index >= m_info.outputs.Length()) {
            return E_INVALIDARG;
        }
        FillParameter(m_info.outputs[index], desc);
        return S_OK;
    }
    UINT GetNumInterfaceSlots() override { return m_info.interfaceSlots; }

private:
    zadD3D11ShaderInfo m_info;
    zadArray<zadD3D11RefReflectionVariable> m_variables;
    zadArray<zadD3D11RefReflectionBuffer> m_buffers;
    static zadD3D11RefReflectionBuffer s_invalidBuffer;
};
zadD3D11RefReflectionBuffer zadD3D11RefReflection::s_invalidBuffer;

} // namespace

ID3DBlob* zadD3D11CreateBlob(const void* data, size_t size)
{
    return new zadD3D11RefBlob(data, size);
}

// Clears the result before anything else can fail, so from then on a caller sees either an object
// or null. The interface is checked before the blob is parsed, and a parse failure is reported
// with the reader's own reason.
HRESULT D3DReflect(const void* srcData, SIZE_T srcDataSize, REFIID riid, void** reflector)
{
    if (!reflector) {
        return E_INVALIDARG;
    }
    *reflector = nullptr;
    if (!(riid == IID_ID3D11ShaderReflection)) {
        return E_NOINTERFACE;
    }
    zadD3D11ShaderInfo info;
    zadStr error;
    if (!zadD3D11ReadShaderBlob(srcData, srcDataSize, info, error)) {
        zadD3D11Reference::ReportError("D3DReflect", "%s", error.c_str());
        return E_INVALIDARG;
    }
    *reflector = static_cast<ID3D11ShaderReflection*>(new zadD3D11RefReflection(std::move(info)));
    return S_OK;
}
