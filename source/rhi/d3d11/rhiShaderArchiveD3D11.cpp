// The compiled shader archive "progs/dxShaders.bin": writer, checked reader and the console
// command "buildDX11ShaderArchive".
#include "rhi/d3d11/rhiShadersD3D11.h"

#include "core/archive.h"
#include "core/cmd.h"
#include "core/cvar.h"
#include "core/taggedMemory.h"
#include "core/zpf.h"
#include "platform/platformApp.h"
#include "platform/platformFile.h"
#include "rhi/d3d11/rhiD3D11.h"
#include "rhi/rhiShaderArchive.h"

#include <cstring>
#include <strings.h>

namespace {

// Limits of what a program may declare; anything larger is a damaged file.
constexpr int32 kMaxParams = 64;
// Direct3D 11 gives a shader stage 14 of these slots. The same bound limits both the number of
// buffers and bindSlot, so the highest slot accepted is 13.
constexpr int32 kMaxConstBuffers = int32(D3D11_COMMONSHADER_CONSTANT_BUFFER_API_SLOT_COUNT);
constexpr int32 kMaxVariables = 4096;
// 4096 elements of 16 bytes each, so a buffer may declare up to 65536 bytes.
constexpr uint32 kMaxConstBufferSize = D3D11_REQ_CONSTANT_BUFFER_ELEMENT_COUNT * 16;
constexpr int32 kMaxPrograms = 65536;
constexpr int32 kMaxNameLength = 1024;

// Reads the next block as a NUL-terminated name of sensible length.
bool ReadName(zadArchive& names, zadStr& out, zadStr& error, const char* what)
{
    // An empty name passes and error is then left alone. LoadShaderArchiveBytes depends on that to
    // tell a missing program name from a damaged one.
    names >> out;
    if (names.HasFailed()) {
        error = zadStr::Format("a %s name is damaged", what);
        return false;
    }
    if (out.Length() > kMaxNameLength) {
        error = zadStr::Format("a %s name is too long", what);
        return false;
    }
    return true;
}

// Turns the next record of a signature list back into a description. The reading order must match
// WriteSignature field for field. SemanticName stays null here, because the names travel in a list
// of their own, and out is not touched when the record is refused.
bool ReadSignature(zadArchive& records, D3D11_SIGNATURE_PARAMETER_DESC& out, zadStr& error)
{
    zadArchive record;
    records.ReadAttached(record);
    if (record.HasFailed() || record.GetBlockCount() != 8) {
        error = "a signature record is damaged";
        return false;
    }
    int32 semanticIndex = 0, reg = 0, systemValue = 0, componentType = 0, stream = 0, minPrecision = 0;
    uint8 mask = 0, readWriteMask = 0;
    record >> semanticIndex >> reg >> systemValue >> componentType >> mask >> readWriteMask >> stream >> minPrecision;
    if (record.HasFailed() || semanticIndex < 0 || reg < 0 || stream < 0) {
        error = "a signature record is damaged";
        return false;
    }
    std::memset(&out, 0, sizeof(out));
    out.SemanticIndex = UINT(semanticIndex);
    out.Register = UINT(reg);
    out.SystemValueType = D3D_NAME(uint32(systemValue));
    out.ComponentType = D3D_REGISTER_COMPONENT_TYPE(uint32(componentType));
    out.Mask = mask;
    out.ReadWriteMask = readWriteMask;
    out.Stream = UINT(stream);
    out.MinPrecision = D3D_MIN_PRECISION(uint32(minPrecision));
    return true;
}

// Stores one entry as a nested archive of eight blocks, the count ReadSignature insists on. A
// field added here needs the same place and a new count in the reader, and a new archive version
// so that older files are turned away by their header.
void WriteSignature(zadArchive& parent, const D3D11_SIGNATURE_PARAMETER_DESC& p)
{
    zadArchive record;
    record.Create();
    record << int32(p.SemanticIndex) << int32(p.Register) << int32(p.SystemValueType) << int32(p.ComponentType)
           << uint8(p.Mask) << uint8(p.ReadWriteMask) << int32(p.Stream) << int32(p.MinPrecision);
    parent << record;
}

// A named list: the names archive and the record archive.
void WriteNames(zadArchive& parent, const zadArray<const char*>& names)
{
    zadArchive archive;
    archive.Create();
    for (uint32 i = 0; i < names.Length(); ++i) {
        // A null name becomes an empty string instead of being skipped, so the list keeps one
        // entry per record and the reader can pair the two by position.
        archive << (names[i] != nullptr ? names[i] : "");
    }
    parent << archive;
}

zadStr sLastError;

} // namespace

// ---- one program stage ----------------------------------------------------------------------------------

void D3D11_WriteShaderProgram(zadArchive& parent, const zadRHIProgramD3D11& program)
{
    // One stage becomes a nested archive of 13 blocks in a fixed order: four name lists, two
    // signature lists, four integers, then buffers, variables and byte code.
    // D3D11_ReadShaderProgram counts the blocks and reads them in this order, so neither side can
    // change alone.
    zadArchive ar;
    ar.Create();
    // This array only borrows the name pointers; program must stay alive and unchanged while they
    // are in use.
    zadArray<const char*> names;
    for (uint32 i = 0; i < program.inputParams.Length(); ++i) {
        names.Push(program.inputParams[i].SemanticName);
    }
    WriteNames(ar, names);
    names.Clear();
    for (uint32 i = 0; i < program.outputParams.Length(); ++i) {
        names.Push(program.outputParams[i].SemanticName);
    }
    WriteNames(ar, names);
    names.Clear();
    for (uint32 i = 0; i < program.constBuffers.Length(); ++i) {
        names.Push(program.constBuffers[i].desc.Name);
    }
    WriteNames(ar, names);
    names.Clear();
    for (uint32 i = 0; i < program.variables.Length(); ++i) {
        names.Push(program.variables[i].Name);
    }
    WriteNames(ar, names);

    // Pass 0 writes the inputs and pass 1 the outputs, matching the order of the name lists above.
    for (int32 list = 0; list < 2; ++list) {
        const zadArray<D3D11_SIGNATURE_PARAMETER_DESC>& params = list == 0 ? program.inputParams : program.outputParams;
        zadArchive records;
        records.Create();
        for (uint32 i = 0; i < params.Length(); ++i) {
            WriteSignature(records, params[i]);
        }
        ar << records;
    }
    // globalsSlot is an index into constBuffers. The reader checks it against the position of the
    // buffer named "$Globals".
    ar << int32(program.numConstBuffers) << program.constBufferBytes << program.numInterfaceSlots
       << int32(program.globalsSlot);

    zadArchive buffers;
    buffers.Create();
    for (uint32 i = 0; i < program.constBuffers.Length(); ++i) {
        const zadConstBufferInfoD3D11& info = program.constBuffers[i];
        zadArchive record;
        record.Create();
        // A buffer record has three blocks: the slot, the global flag as 0 or 1, and a nested
        // archive with the four numbers of the description. The flag repeats what the name says,
        // which lets the reader check one against the other.
        record << int32(info.bindSlot) << int32(info.bGlobal ? 1 : 0);
        zadArchive desc;
        desc.Create();
        desc << int32(info.desc.Type) << int32(info.desc.Variables) << int32(info.desc.Size) << int32(info.desc.uFlags);
        record << desc;
        buffers << record;
    }
    ar << buffers;

    zadArchive variables;
    variables.Create();
    // The variables form one flat list, buffer after buffer, and no record says which buffer it
    // belongs to. The reader recovers this from each buffer's Variables count: with counts 3 and
    // 2, records 0 to 2 belong to the first buffer and records 3 and 4 to the second.
    for (uint32 i = 0; i < program.variables.Length(); ++i) {
        const D3D11_SHADER_VARIABLE_DESC& v = program.variables[i];
        zadArchive record;
        record.Create();
        // DefaultValue is left out. Compile sets it to null, and the zeroed description in the
        // reader gives null again.
        record << int32(v.StartOffset) << int32(v.Size) << int32(v.uFlags) << int32(v.StartTexture)
               << int32(v.TextureSize) << int32(v.StartSampler) << int32(v.SamplerSize);
        variables << record;
    }
    ar << variables;

    zadArchive code;
    code.Create();
    // The length gets a block of its own because the reader takes it as the true size and also
    // accepts a byte block that is longer.
    code << int32(program.byteCode.Length());
    code.AddBlock(program.byteCode.Data(), int32(program.byteCode.Length()));
    ar << code;

    parent << ar;
}

// Fills program from the next block of parent, or returns false with the reason in error. What was
// read before a failure stays in program, so the caller has to discard the object. It must also
// start out new, since the parameter, buffer and variable lists are appended to and not cleared.
bool D3D11_ReadShaderProgram(zadRHIProgramD3D11& program, zadArchive& parent, zadStr& error)
{
    zadArchive ar;
    parent.ReadAttached(ar);
    // Four name lists, two signature lists, four integers, the buffers, the variables and the byte
    // code make 13.
    if (ar.HasFailed() || ar.GetBlockCount() != 13) {
        error = "a program block is not a program";
        return false;
    }
    zadArchive inputNames, outputNames, bufferNames, variableNames, inputs, outputs, buffers, variables, code;
    ar.ReadAttached(inputNames).ReadAttached(outputNames).ReadAttached(bufferNames).ReadAttached(variableNames);
    ar.ReadAttached(inputs).ReadAttached(outputs);
    int32 numConstBuffers = 0, constBufferBytes = 0, numInterfaceSlots = 0, globalsSlot = 0;
    ar >> numConstBuffers >> constBufferBytes >> numInterfaceSlots >> globalsSlot;
    ar.ReadAttached(buffers).ReadAttached(variables).ReadAttached(code);
    if (ar.HasFailed() || inputNames.HasFailed() || outputNames.HasFailed() || bufferNames.HasFailed() ||
        variableNames.HasFailed() || inputs.HasFailed() || outputs.HasFailed() || buffers.HasFailed() ||
        variables.HasFailed() || code.HasFailed()) {
        error = "a program's blocks are damaged";
        return false;
    }
    // Names and records are matched by position alone, so the lists must be equally long before
    // the loops below walk them together.
    if (inputNames.GetBlockCount() != inputs.GetBlockCount() ||
        outputNames.GetBlockCount() != outputs.GetBlockCount() ||
        bufferNames.GetBlockCount() != buffers.GetBlockCount() ||
        variableNames.GetBlockCount() != variables.GetBlockCount()) {
        error = "a program's name and record counts disagree";
        return false;
    }
    // The counts are bounded before anything is built from them. With at most 14 buffers of at
    // most 65536 bytes, the size total further down cannot pass 917504.
    if (inputs.GetBlockCount() > kMaxParams || outputs.GetBlockCount() > kMaxParams ||
        buffers.GetBlockCount() > kMaxConstBuffers || variables.GetBlockCount() > kMaxVariables ||
        numConstBuffers != buffers.GetBlockCount() || numInterfaceSlots < 0 || constBufferBytes < 0) {
        error = "a program's counts are out of range";
        return false;
    }
    program.numConstBuffers = uint32(numConstBuffers);
    program.constBufferBytes = constBufferBytes;
    program.numInterfaceSlots = numInterfaceSlots;

    for (int32 list = 0; list < 2; ++list) {
        zadArchive& names = list == 0 ? inputNames : outputNames;
        zadArchive& records = list == 0 ? inputs : outputs;
        zadArray<D3D11_SIGNATURE_PARAMETER_DESC>& params = list == 0 ? program.inputParams : program.outputParams;
        for (int32 i = 0; i < records.GetBlockCount(); ++i) {
            D3D11_SIGNATURE_PARAMETER_DESC param;
            zadStr name;
            if (!ReadSignature(records, param, error) || !ReadName(names, name, error, "semantic")) {
                return false;
            }
            // The description holds only a pointer and the local string ends with this pass, so
            // the text has to be copied into program.
            param.SemanticName = program.KeepName(name.c_str());
            params.Push(param);
        }
    }

    // Constant buffers, with their share of the variables; each variable lies inside its buffer.
    int32 globalsIndex = -1;
    // Running figures for the checks after the loop: the sum of the buffer sizes, and the number
    // of variable records already handed out to buffers.
    int64 totalBytes = 0;
    int32 nextVariable = 0;
    for (int32 i = 0; i < buffers.GetBlockCount(); ++i) {
        zadArchive record;
        buffers.ReadAttached(record);
        zadArchive desc;
        int32 bindSlot = 0, global = 0;
        record >> bindSlot >> global;
        record.ReadAttached(desc);
        int32 type = 0, count = 0, size = 0, flags = 0;
        desc >> type >> count >> size >> flags;
        zadStr name;
        if (record.HasFailed() || desc.HasFailed() || record.GetBlockCount() != 3 || desc.GetBlockCount() != 4) {
            error = "a constant-buffer record is damaged";
            return false;
        }
        if (!ReadName(bufferNames, name, error, "constant-buffer")) {
            return false;
        }
        const bool isGlobals = strcasecmp(name.c_str(), "$Globals") == 0;
        // The flag must agree with the name, only one "$Globals" may occur and it may not be
        // empty. The variable count is held to what is left of the flat list: with 10 records and
        // 4 already handed out, a count of 6 passes and 7 is refused.
        if (bindSlot < 0 || bindSlot >= kMaxConstBuffers || (global != 0 && global != 1) ||
            (global == 1) != isGlobals || (type != D3D_CT_CBUFFER && type != D3D_CT_TBUFFER) || count < 0 ||
            count > variables.GetBlockCount() - nextVariable || size < 0 || uint32(size) > kMaxConstBufferSize ||
            (isGlobals && (globalsIndex >= 0 || size == 0))) {
            error = zadStr::Format("constant buffer \"%s\" is damaged", name.c_str());
            return false;
        }
        totalBytes += size;
        zadConstBufferInfoD3D11 info;
        info.desc.Name = program.KeepName(name.c_str());
        info.desc.Type = D3D_CBUFFER_TYPE(uint32(type));
        info.desc.Variables = UINT(count);
        info.desc.Size = UINT(size);
        info.desc.uFlags = UINT(flags);
        info.bindSlot = uint32(bindSlot);
        // This starts false even for "$Globals". CreateGlobals sets the flag on the stored entry,
        // which is why the entry is pushed before that call.
        info.bGlobal = false;
        program.constBuffers.Push(info);
        if (isGlobals) {
            globalsIndex = i;
            // The slot counts buffers in file order: if "$Globals" is the third buffer, the file
            // must say 2.
            if (globalsSlot != i) {
                error = "the \"$Globals\" slot does not name the \"$Globals\" buffer";
                return false;
            }
            program.CreateGlobals(uint32(i));
        }
        // v starts again for each buffer while nextVariable runs on, so each buffer takes the next
        // count records from the shared lists.
        for (int32 v = 0; v < count; ++v, ++nextVariable) {
            zadArchive vrecord;
            variables.ReadAttached(vrecord);
            // In the writer's order: start offset, size, flags, start texture, texture size, start
            // sampler, sampler size.
            int32 fields[7] = {};
            for (int32& field : fields) {
                vrecord >> field;
            }
            zadStr vname;
            if (vrecord.HasFailed() || vrecord.GetBlockCount() != 7) {
                error = "a variable record is damaged";
                return false;
            }
            if (!ReadName(variableNames, vname, error, "variable")) {
                return false;
            }
            // The sum is taken in 64 bits because offset and size together could pass the int32
            // range. In a 64-byte buffer, offset 48 with size 16 ends at 64 and passes, while
            // offset 52 with size 16 ends at 68 and is refused.
            if (fields[0] < 0 || fields[1] <= 0 || int64(fields[0]) + int64(fields[1]) > int64(size)) {
                error = zadStr::Format("variable \"%s\" lies outside its buffer \"%s\"", vname.c_str(), name.c_str());
                return false;
            }
            D3D11_SHADER_VARIABLE_DESC var;
            std::memset(&var, 0, sizeof(var));
            var.Name = program.KeepName(vname.c_str());
            var.StartOffset = UINT(fields[0]);
            var.Size = UINT(fields[1]);
            var.uFlags = UINT(fields[2]);
            var.StartTexture = UINT(fields[3]);
            var.TextureSize = UINT(fields[4]);
            var.StartSampler = UINT(fields[5]);
            var.SamplerSize = UINT(fields[6]);
            program.variables.Push(var);
            // Only variables of "$Globals" can be set by name, so only they enter the table. A
            // repeated name keeps its first entry. The value is an index and not a pointer,
            // because the array may move its elements as it grows.
            if (isGlobals && program.variableTable.Find(var.Name) == nullptr) {
                program.variableTable.Add(var.Name, program.variables.Length() - 1);
            }
        }
    }
    // Catches records left over: 10 records with buffer counts 4 and 5 stop at 9. Going past the
    // end is ruled out by the count check in the loop.
    if (nextVariable != variables.GetBlockCount()) {
        error = "variables belong to no constant buffer";
        return false;
    }
    if (globalsIndex < 0 && globalsSlot != 0) {
        error = "a \"$Globals\" slot without a \"$Globals\" buffer";
        return false;
    }
    if (totalBytes != constBufferBytes) {
        error = "the constant-buffer sizes disagree";
        return false;
    }

    int32 codeSize = 0;
    code >> codeSize;
    int32 blockSize = 0;
    const void* bytes = code.NextBlock(&blockSize);
    // The block may be longer than codeSize but not shorter, and only its first codeSize bytes are
    // used.
    if (code.HasFailed() || code.GetBlockCount() != 2 || bytes == nullptr || codeSize <= 0 || codeSize > blockSize) {
        error = "the byte code is damaged";
        return false;
    }
    // The byte code itself is checked by the reflection reader before any device sees it.
    ID3D11ShaderReflection* reflection = nullptr;
    if (FAILED(
            D3DReflect(bytes, SIZE_T(codeSize), IID_ID3D11ShaderReflection, reinterpret_cast<void**>(&reflection)))) {
        error = "the byte code is damaged";
        return false;
    }
    // Only the success of the call matters. Names, buffers and variables come from the records
    // above, so the reflection object can go at once.
    reflection->Release();
    program.byteCode.Clear();
    program.byteCode.Resize(uint32(codeSize) + 1);
    // The bytes are copied because program outlives the archive they are read from.
    for (int32 i = 0; i < codeSize; ++i) {
        program.byteCode.Push(static_cast<const uint8*>(bytes)[i]);
    }
    return true;
}

// ---- the archive --------------------------------------------------------------------------------------

void zadRHIShaderManagerD3D11::BuildShaderArchive(zadArchive& out)
{
    // The three lists grow side by side, so entry i of each describes the same program. Their
    // order follows the hash buckets, not the order in which programs were loaded.
    zadArchive names;
    zadArchive vertexPrograms;
    zadArchive pixelPrograms;
    names.Create();
    vertexPrograms.Create();
    pixelPrograms.Create();
    for (int32 b = 0; b < kBuckets; ++b) {
        zadLinkList<zadResource>& head = m_buckets[b];
        for (zadLinkList<zadResource>* node = head.Next(); node != &head; node = node->Next()) {
            zadRHIShaderD3D11* program = static_cast<zadRHIShaderD3D11*>(node->Owner());
            // A program that failed or lacks a stage is left out of all three lists together.
            // Skipping it in just one would shift the later entries and join names to the wrong
            // code.
            if (program == nullptr || program->m_bError || program->VertexProgram() == nullptr ||
                program->FragmentProgram() == nullptr) {
                continue;
            }
            names << program->GetName();
            D3D11_WriteShaderProgram(vertexPrograms, *program->VertexProgram());
            D3D11_WriteShaderProgram(pixelPrograms, *program->FragmentProgram());
        }
    }
    out.Create();
    uint8 header[12];
    std::memcpy(header, kD3D11ShaderArchiveMagic, 8);
    const int32 version = kD3D11ShaderArchiveVersion;
    for (int32 i = 0; i < 4; ++i) {
        // The lowest byte goes first, whatever the machine's own byte order: version 258 would
        // give the bytes 2, 1, 0, 0.
        header[8 + i] = uint8(uint32(version) >> (8 * i));
    }
    out.AddBlock(header, 12);
    out << names << vertexPrograms << pixelPrograms;
}

// Receives the file's bytes from LoadShaderArchive, and data has to stay valid during the call. An
// archive without a "_default" entry is accepted here; Init is what notices that no default
// program exists.
bool zadRHIShaderManagerD3D11::LoadShaderArchiveBytes(const void* data, int32 size, zadStr& error)
{
    if (data == nullptr || size <= 0) {
        error = "the file is empty";
        return false;
    }
    zadArchive top(const_cast<void*>(data), size);
    int32 headerSize = 0;
    const uint8* header = static_cast<const uint8*>(top.NextBlock(&headerSize));
    // The four blocks are the header, the names, the vertex programs and the pixel programs. The
    // minimum of 12 bytes is tested before the magic is compared in bytes 0 to 7 and the version
    // is read from bytes 8 to 11.
    if (top.HasFailed() || top.GetBlockCount() != 4 || header == nullptr || headerSize < 12 ||
        std::memcmp(header, kD3D11ShaderArchiveMagic, 8) != 0) {
        error = "it is not a shader archive";
        return false;
    }
    // The bytes 2, 1, 0, 0 give 2 + 256 = 258. The uint32 casts keep the shift by 24 from running
    // into the sign bit of an int.
    const int32 version =
        int32(uint32(header[8]) | uint32(header[9]) << 8 | uint32(header[10]) << 16 | uint32(header[11]) << 24);
    if (version != kD3D11ShaderArchiveVersion) {
        error = zadStr::Format("version %i is not the supported version %i", version, kD3D11ShaderArchiveVersion);
        return false;
    }
    zadArchive names, vertexPrograms, pixelPrograms;
    top.ReadAttached(names).ReadAttached(vertexPrograms).ReadAttached(pixelPrograms);
    if (top.HasFailed() || names.HasFailed() || vertexPrograms.HasFailed() || pixelPrograms.HasFailed()) {
        error = "its blocks are damaged";
        return false;
    }
    const int32 count = names.GetBlockCount();
    if (count != vertexPrograms.GetBlockCount() || count != pixelPrograms.GetBlockCount() || count > kMaxPrograms) {
        error = "its program counts disagree";
        return false;
    }

    // Everything is read and checked before the table changes.
    struct Loaded {
        zadStr name;
        zadUniquePtr<zadRHIProgramD3D11> vertex;
        zadUniquePtr<zadRHIProgramD3D11> pixel;
    };
    // The list owns its entries through plain pointers, so each way out from here on has to call
    // dropAll.
    zadArray<Loaded*> loaded;
    auto dropAll = [&loaded]() {
        for (uint32 i = 0; i < loaded.Length(); ++i) {
            delete loaded[i];
        }
        loaded.Clear();
    };
    for (int32 i = 0; i < count; ++i) {
        Loaded* entry = new Loaded();
        loaded.Push(entry);
        entry->vertex.Reset(new zadRHIProgramD3D11());
        entry->pixel.Reset(new zadRHIProgramD3D11());
        if (!ReadName(names, entry->name, error, "program") || entry->name.Length() == 0) {
            if (error.Length() == 0) {
                error = "a program has no name";
            }
            dropAll();
            return false;
        }
        zadStr stageError;
        // Each call takes the next block of its list, which keeps the stages in step with the
        // names. If the vertex stage fails, the pixel list falls behind, but by then the whole
        // load is given up.
        if (!D3D11_ReadShaderProgram(*entry->vertex.Get(), vertexPrograms, stageError) ||
            !D3D11_ReadShaderProgram(*entry->pixel.Get(), pixelPrograms, stageError)) {
            error = zadStr::Format("program \"%s\": %s", entry->name.c_str(), stageError.c_str());
            dropAll();
            return false;
        }
    }

    for (uint32 i = 0; i < loaded.Length(); ++i) {
        Loaded* entry = loaded[i];
        zadRHIShaderD3D11* program = nullptr;
        if (std::strcmp(entry->name.c_str(), "_default") == 0) {
            // DeleteProgram clears m_pDefaultShader when it matches, so it has to run before the
            // new pointer is stored. A null pointer on the first load is fine.
            DeleteProgram(static_cast<zadRHIShaderD3D11*>(m_pDefaultShader));
            program = new zadRHIShaderD3D11(m_buckets[NameBucket("_default")], "_default");
            m_pDefaultShader = program;
        } else {
            program = new zadRHIShaderD3D11(m_buckets[NameBucket(entry->name.c_str())], entry->name.c_str());
        }
        // The casts act as moves: ownership passes to the shader, and dropAll later deletes only
        // the emptied entries.
        program->m_cVertexProgram = static_cast<zadUniquePtr<zadRHIProgramD3D11>&&>(entry->vertex);
        program->m_cFragmentProgram = static_cast<zadUniquePtr<zadRHIProgramD3D11>&&>(entry->pixel);
        program->CreateShaderObjects();
        program->m_bLoaded = true;
        program->m_bError = false;
    }
    dropAll();
    return true;
}

bool zadRHIShaderManagerD3D11::LoadShaderArchive()
{
    return RHI_LoadShaderArchiveFile(
        kArchivePath, "zadRHIShaderManagerD3D11",
        [this](const void* data, int32 size, zadStr& error) { return LoadShaderArchiveBytes(data, size, error); });
}

// Asks FindShader for each program that has a source, so that those not yet in the table are
// compiled, then writes the table. With m_bCompileShaders off nothing new is compiled, and the
// file holds just the programs already loaded.
bool zadRHIShaderManagerD3D11::WriteShaderArchive()
{
    zadArray<zadStr> programs;
    RHI_ProgramSourceNames(programs);
    for (uint32 i = 0; i < programs.Length(); ++i) {
        FindShader(programs[i].c_str());
    }
    const zadStr directory = MakeBasePath("progs");
    if (zadPlatform::cFile != nullptr && !zadPlatform::cFile->DirectoryExists(directory.c_str())) {
        zadPlatform::cFile->CreateDirectory(directory.c_str());
    }
    zadArchive archive;
    BuildShaderArchive(archive);
    if (!archive.WriteToFile(zadStr(kArchivePath), true)) {
        zadPlatform::cApp->Warning("zadRHIShaderManagerD3D11::WriteShaderArchive: unable to write %s\n",
                                   MakeBasePath(kArchivePath).c_str());
        return false;
    }
    zadPlatform::cApp->Print("Wrote %s\n", MakeBasePath(kArchivePath).c_str());
    return true;
}

namespace {

// Writing needs this manager to exist and to be the active one, since it saves that manager's own
// table. Otherwise the command only prints a warning.
void Cmd_BuildDX11ShaderArchive_f()
{
    zadRHIShaderManagerD3D11* manager = RHID3D11_GetShaderManager();
    if (std::strcmp(r_rhirenderfamily.GetString(), "d3d11") != 0 || manager == nullptr || zadRHI::cShaders != manager) {
        zadPlatform::cApp->Warning("Must be in DirectX mode before compiling HLSL shaders\n");
        return;
    }
    manager->WriteShaderArchive();
}

ZAD_CMD_DEFINE(cmdBuildDX11ShaderArchive, "buildDX11ShaderArchive", Cmd_BuildDX11ShaderArchive_f);

} // namespace
