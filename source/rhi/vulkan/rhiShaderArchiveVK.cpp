// The compiled shader archive "progs/vkShaders.bin": writer, checked reader and the console
// command "buildVKShaderArchive" (format in rhiShadersVK.h).
#include "core/archive.h"
#include "core/cmd.h"
#include "core/cvar.h"
#include "platform/platformApp.h"
#include "platform/platformFile.h"
#include "rhi/rhiShaderArchive.h"
#include "rhi/vulkan/rhiShadersVK.h"
#include "rhi/vulkan/rhiStateVK.h"

#include <cstring>

namespace {

// Stores compiled vertex and fragment stages as nested archive blocks and reads them back under
// checks. Writing walks the manager's buckets and emits a header, a name list and a program list,
// which loading takes in the same order. RHIVK_ReadStage checks a stage's layout first and then
// its code against that layout. Loading finishes all programs on a private list before one joins
// the live table, so a rejected file leaves the table as it was. Writer and reader must agree on
// field order and block counts, since the reader tests the counts exactly.
constexpr int32 kMaxProgramsVK = 65536;
constexpr int32 kMaxNameLengthVK = 1024;
constexpr int32 kMaxVariablesVK = 4096;
constexpr int32 kMaxBlockSize = 65536;

// Each value streamed in becomes one block, so the info record has six and the entry two, the
// counts RHIVK_ReadStage insists on. The name is written twice, as the entry's key and inside the
// info, and the reader compares the two.
void WriteVarInfo(zadArchive& parent, const zadVKShaderVarInfo& v)
{
    zadArchive info;
    info.Create();
    info << v.offset << v.size << v.name << v.type << v.count << v.memberIndex;
    zadArchive entry;
    entry.Create();
    entry << v.name << info;
    parent << entry;
}

// Six blocks in the order the reader extracts them; adding a field means changing the reader's
// count as well.
void WriteMember(zadArchive& parent, const zadRHIUniformMember& m)
{
    zadArchive member;
    member.Create();
    member << m.name << m.baseType << m.bytesPerVector << m.componentsPerVector << m.vectorsPerElement << m.arrayLength;
    parent << member;
}

// Fills the stage slots that a program here does not use, so that its stage list keeps full
// length.
zadArchive EmptyArchive()
{
    zadArchive a;
    a.Create();
    return a;
}

// Refuses a name that cannot be read, is empty or is longer than 1024 characters. The argument
// what goes into the message, so the caller can tell a damaged member name from a damaged variable
// name.
bool ReadNameVK(zadArchive& from, zadStr& out, zadStr& error, const char* what)
{
    from >> out;
    if (from.HasFailed() || out.Length() == 0 || out.Length() > kMaxNameLengthVK) {
        error = zadStr::Format("a %s name is damaged", what);
        return false;
    }
    return true;
}

// Every other block the code declares is bound with the state's buffer of its name, or with the
// zero-filled stand-in (kVKFallbackBlockBytes) when the state has none: the code may not declare
// it larger.
bool CheckNamedBlockVK(const zadVKReflectBinding& b, zadStr& error)
{
    zadRHIStateVK* state = RHIVK_GetState();
    const zadRHIUniformBufferVK* block = state != nullptr ? state->FindUniformBlock(b.blockName.c_str()) : nullptr;
    const uint32 bound = block != nullptr ? block->m_dwSize : kVKFallbackBlockBytes;
    if (b.blockSize > bound) {
        error = zadStr::Format("the code reads block %s as %u bytes, but the block %s is %u bytes", b.blockName.c_str(),
                               b.blockSize, block != nullptr ? "of the state" : "standing in for it", bound);
        return false;
    }
    return true;
}

// The stage's generated block as the archive lays it out must hold the block the code declares:
// the same binding, at least as many bytes, every variable at the offset the code reads it from.
// Every other block the code declares must fit the buffer it is bound with (CheckNamedBlockVK).
bool CheckStageBlockVK(const zadVKShaderStage& stage, const zadVKStageSource& layout, zadStr& error)
{
    // The name depends on the stage kind, so m_iStageKind has to be set before this check runs.
    const char* global = RHIVK_GlobalBlockName(stage.m_iStageKind);
    const zadArray<zadVKReflectBinding>& bindings = stage.m_cReflection.Bindings();
    for (uint32 i = 0; i < bindings.Length(); ++i) {
        const zadVKReflectBinding& b = bindings[i];
        if (b.type != VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER) {
            continue;
        }
        if (std::strcmp(b.blockName.c_str(), global) != 0) {
            if (!CheckNamedBlockVK(b, error)) {
                return false;
            }
            continue;
        }
        // A block size of zero means that the archive lays out no block for the stage, which is
        // wrong once the code declares one.
        if (layout.blockSize <= 0 || layout.binding != int32(b.binding)) {
            error = zadStr::Format("the code reads block %s at binding %u, which the archive does not lay out", global,
                                   b.binding);
            return false;
        }
        // An archive block larger than the declared one is accepted. A smaller one would have the
        // shader read past the data supplied for it.
        if (uint32(layout.blockSize) < b.blockSize) {
            error = zadStr::Format("block %s is %i bytes in the archive, but the code reads %u", global,
                                   layout.blockSize, b.blockSize);
            return false;
        }
        zadArray<zadVKReflectMember> members;
        stage.m_cReflection.BlockMembers(global, members);
        for (uint32 v = 0; v < layout.variables.Length(); ++v) {
            const zadVKShaderVarInfo& var = layout.variables[v];
            for (uint32 m = 0; m < members.Length(); ++m) {
                // Variables are matched to the code's members by name. One that the code does not
                // declare finds no match and passes, since the code never reads it.
                if (std::strcmp(members[m].name.c_str(), var.name.c_str()) == 0 &&
                    int64(members[m].offset) != var.offset) {
                    error = zadStr::Format("variable %s is at offset %lld in the archive, but the code reads it at %u",
                                           var.name.c_str(), static_cast<long long>(var.offset), members[m].offset);
                    return false;
                }
            }
        }
    }
    return true;
}

} // namespace

// Writes a stage as exactly six blocks: variables, binding, block size, members, code length and
// the code itself. RHIVK_ReadStage takes them in this order.
void RHIVK_WriteStage(zadArchive& parent, const zadVKShaderStage& stage)
{
    zadArchive record;
    record.Create();
    zadArchive variables;
    variables.Create();
    for (uint32 i = 0; i < stage.m_aVariables.Length(); ++i) {
        WriteVarInfo(variables, stage.m_aVariables[i]);
    }
    zadArchive members;
    members.Create();
    for (uint32 i = 0; i < stage.m_aMembers.Length(); ++i) {
        WriteMember(members, stage.m_aMembers[i]);
    }
    // The casts fix the stored widths to the types the reader extracts, whatever the types of the
    // stage's own fields.
    record << variables << int32(stage.m_iBinding) << int32(stage.m_iBlockSize) << members
           << uint32(stage.m_cReflection.CodeBytes());
    record.AddBlock(stage.m_cReflection.Code(), int32(stage.m_cReflection.CodeBytes()));
    parent << record;
}

// Rebuilds one stage from its record. The layout is gathered and checked in a local first, and the
// stage receives it after the checks have passed. On failure error says why and the stage is left
// unloaded.
bool RHIVK_ReadStage(zadArchive& parent, zadVKShaderStage& stage, int32 stageKind, zadStr& error)
{
    stage.Unload();
    stage.m_iStageKind = stageKind;
    zadArchive record, variables, members;
    parent.ReadAttached(record);
    if (parent.HasFailed() || record.HasFailed() || record.GetBlockCount() != 6) {
        error = "a stage record is damaged";
        return false;
    }
    int32 binding = 0, blockSize = 0;
    uint32 codeBytes = 0;
    record.ReadAttached(variables) >> binding >> blockSize;
    record.ReadAttached(members) >> codeBytes;
    int32 codeBlockSize = 0;
    const void* code = record.NextBlock(&codeBlockSize);
    if (record.HasFailed() || variables.HasFailed() || members.HasFailed() || code == nullptr) {
        error = "a stage record's blocks are damaged";
        return false;
    }
    // Binding -1 and block size 0 go together and mean that the stage has no block: -1 with 0
    // passes, while 0 with 0 and -1 with 64 are refused. The code length may be less than its
    // block but not more, or the module would be read past the end.
    if (blockSize < 0 || blockSize > kMaxBlockSize || binding < -1 || binding > 64 ||
        (binding < 0) != (blockSize == 0) || codeBytes == 0 || codeBytes > uint32(codeBlockSize)) {
        error = "a stage record's sizes are out of range";
        return false;
    }
    const int32 variableCount = variables.GetBlockCount();
    const int32 memberCount = members.GetBlockCount();
    // Each variable needs its member, so the counts must be equal, and a stage has variables
    // exactly when it has a block.
    if (variableCount != memberCount || variableCount > kMaxVariablesVK || (variableCount == 0) != (blockSize == 0)) {
        error = "a stage record's variables and members disagree";
        return false;
    }
    zadVKStageSource layout;
    layout.blockSize = blockSize;
    layout.binding = binding;
    // Members are read before variables because each variable refers to its member by index and
    // the name at that index is compared.
    for (int32 i = 0; i < memberCount; ++i) {
        zadArchive m;
        members.ReadAttached(m);
        zadRHIUniformMember member;
        if (!ReadNameVK(m, member.name, error, "member")) {
            return false;
        }
        m >> member.baseType >> member.bytesPerVector >> member.componentsPerVector >> member.vectorsPerElement >>
            member.arrayLength;
        if (m.HasFailed() || m.GetBlockCount() != 6 || member.arrayLength < 1 || member.arrayLength > 4096) {
            error = "a member record is damaged";
            return false;
        }
        layout.members.Push(member);
    }
    for (int32 i = 0; i < variableCount; ++i) {
        zadArchive entry, info;
        variables.ReadAttached(entry);
        zadStr key;
        if (!ReadNameVK(entry, key, error, "variable")) {
            return false;
        }
        entry.ReadAttached(info);
        zadVKShaderVarInfo v;
        info >> v.offset >> v.size;
        if (!ReadNameVK(info, v.name, error, "variable") || !ReadNameVK(info, v.type, error, "type")) {
            return false;
        }
        info >> v.count >> v.memberIndex;
        if (entry.HasFailed() || info.HasFailed() || entry.GetBlockCount() != 2 || info.GetBlockCount() != 6 ||
            std::strcmp(v.name.c_str(), key.c_str()) != 0) {
            error = "a variable record is damaged";
            return false;
        }
        // The variable must be what its type says and lie inside the block.
        const int64 stride = RHIVK_UniformArrayStride(v.type.c_str());
        const zadVKUniformType facts = RHIVK_UniformType(v.type.c_str());
        // An array takes its stride times its count, a single value just its block size. With a
        // stride of 16, four elements at offset 32 span 64 bytes, so the block must be at least 96
        // bytes long.
        const int64 extent = v.count > 1 ? stride * v.count : facts.blockSize;
        // The order of the tests matters: the member index is checked against the range before it
        // is used to fetch the member's name.
        if (v.size != facts.packedSize || v.count < 1 || v.count > 4096 || v.offset < 0 ||
            v.offset + extent > blockSize || v.memberIndex < 0 || v.memberIndex >= memberCount ||
            std::strcmp(layout.members[uint32(v.memberIndex)].name.c_str(), v.name.c_str()) != 0 ||
            stage.FindVariable(v.name.c_str())) {
            error = zadStr::Format("variable %s lies outside its block", v.name.c_str());
            return false;
        }
        layout.variables.Push(v);
    }
    stage.SetLayout(layout);
    // The block check reads the reflected code, so it has to follow CreateModule. When either step
    // fails, Unload takes back the layout set just above.
    if (!stage.CreateModule(code, codeBytes, error) || !CheckStageBlockVK(stage, layout, error)) {
        stage.Unload();
        return false;
    }
    return true;
}

// Writes the programs now in the table, passing over those with an error or without both stages
// loaded. Names and programs are parallel lists, the i-th name belonging to the i-th program, in
// bucket order and not in the order of loading.
void zadRHIShaderManagerVK::WriteArchive(zadArchive& out) const
{
    out.Create();
    zadArchive header, names, programs;
    header.Create();
    names.Create();
    programs.Create();
    for (int32 b = 0; b < kBuckets; ++b) {
        // Each bucket is a ring closed by its own head, so the walk ends on returning to the head.
        for (const zadLinkList<zadResource>* n = m_buckets[b].Next(); n != &m_buckets[b]; n = n->Next()) {
            const zadRHIShaderVK* program = static_cast<const zadRHIShaderVK*>(n->Owner());
            if (program->m_bError || !program->Stage(RSS_VERTEX).IsLoaded() ||
                !program->Stage(RSS_FRAGMENT).IsLoaded()) {
                continue;
            }
            names << program->m_name;
            zadArchive stages;
            stages.Create();
            RHIVK_WriteStage(stages, program->Stage(RSS_VERTEX));
            RHIVK_WriteStage(stages, program->Stage(RSS_FRAGMENT));
            // The two empty archives bring the list to NUMRHISHADERSTAGES entries, which the
            // loader requires.
            stages << EmptyArchive() << EmptyArchive();
            programs << stages;
        }
    }
    // The magic and the version share the first block.
    uint8 head[12];
    std::memcpy(head, kVKShaderArchiveMagic, 8);
    const uint32 version = uint32(kVKShaderArchiveVersion);
    for (int i = 0; i < 4; ++i) {
        // The version is stored low byte first, whatever the machine's byte order: 258 becomes 2,
        // 1, 0, 0.
        head[8 + i] = uint8(version >> (8 * i));
    }
    out.AddBlock(head, 12);
    out << names << programs;
}

// Replaces or adds programs from an archive in memory. Until all of them have been read and
// checked the live table is untouched, so false means that nothing changed and error holds the
// reason.
bool zadRHIShaderManagerVK::LoadShaderArchiveBytes(const void* data, int32 size, zadStr& error)
{
    if (data == nullptr || size <= 0) {
        error = "the file is empty";
        return false;
    }
    zadArchive top(const_cast<void*>(data), size);
    int32 headerSize = 0;
    const uint8* header = static_cast<const uint8*>(top.NextBlock(&headerSize));
    // The length test comes before the comparison so that the 8 magic bytes and the 4 version
    // bytes are known to be present.
    if (top.HasFailed() || top.GetBlockCount() != 3 || header == nullptr || headerSize < 12 ||
        std::memcmp(header, kVKShaderArchiveMagic, 8) != 0) {
        error = "it is not a shader archive";
        return false;
    }
    // Each byte is widened to unsigned before shifting, so a high byte of 128 or more does not
    // shift into the sign bit of an int.
    const int32 version =
        int32(uint32(header[8]) | uint32(header[9]) << 8 | uint32(header[10]) << 16 | uint32(header[11]) << 24);
    if (version != kVKShaderArchiveVersion) {
        error = zadStr::Format("version %i is not the supported version %i", version, kVKShaderArchiveVersion);
        return false;
    }
    zadArchive names, programs;
    top.ReadAttached(names).ReadAttached(programs);
    if (top.HasFailed() || names.HasFailed() || programs.HasFailed()) {
        error = "its blocks are damaged";
        return false;
    }
    const int32 count = names.GetBlockCount();
    if (count != programs.GetBlockCount() || count > kMaxProgramsVK) {
        error = "its program counts disagree";
        return false;
    }
    // Everything is read and checked in a private table first.
    zadLinkList<zadResource> scratch;
    // This list owns the programs until they join the table, so each failing return in the loop
    // below has to call dropAll first.
    zadArray<zadRHIShaderVK*> loaded;
    auto dropAll = [&loaded]() {
        for (uint32 i = 0; i < loaded.Length(); ++i) {
            loaded[i]->Unload();
            delete loaded[i];
        }
        loaded.Clear();
    };
    for (int32 i = 0; i < count; ++i) {
        zadStr name;
        if (!ReadNameVK(names, name, error, "program")) {
            dropAll();
            return false;
        }
        // A repeated name is refused here because otherwise the second program would delete the
        // first while the two were joining the table.
        for (uint32 k = 0; k < loaded.Length(); ++k) {
            if (std::strcmp(loaded[k]->GetName(), name.c_str()) == 0) {
                error = zadStr::Format("program %s occurs twice", name.c_str());
                dropAll();
                return false;
            }
        }
        zadArchive stages;
        programs.ReadAttached(stages);
        if (programs.HasFailed() || stages.HasFailed() || stages.GetBlockCount() != NUMRHISHADERSTAGES) {
            error = zadStr::Format("program %s has a damaged stage list", name.c_str());
            dropAll();
            return false;
        }
        zadRHIShaderVK* program = new zadRHIShaderVK(scratch, name.c_str());
        // Pushed before its stages are read, so that dropAll also frees a program that fails
        // halfway.
        loaded.Push(program);
        zadStr why;
        // The vertex stage is read before the fragment stage, as written, and a failure in the
        // first skips the second. The remaining stage entries are counted above but not read.
        if (!RHIVK_ReadStage(stages, program->Stage(RSS_VERTEX), RSS_VERTEX, why) ||
            !RHIVK_ReadStage(stages, program->Stage(RSS_FRAGMENT), RSS_FRAGMENT, why)) {
            error = zadStr::Format("program %s: %s", name.c_str(), why.c_str());
            dropAll();
            return false;
        }
    }
    // Sound: the programs join the table (the archive's "_default" becomes the default program).
    for (uint32 i = 0; i < loaded.Length(); ++i) {
        zadRHIShaderVK* program = loaded[i];
        const char* name = program->GetName();
        // The default program is also held in m_pDefaultShader, so the old one is deleted through
        // that pointer and the pointer moved to the new one.
        if (std::strcmp(name, "_default") == 0) {
            if (m_pDefaultShader) {
                m_pDefaultShader->Unload();
                delete m_pDefaultShader;
            }
            m_pDefaultShader = program;
        } else if (zadRHIShader* old = LookUp(name)) {
            // The program being replaced is deleted, so a pointer kept from before the load is not
            // valid after it and must be looked up again.
            old->Unload();
            delete old;
        }
        // Joining comes after the removal, so a bucket does not hold two programs of one name.
        program->m_link.AddAfter(m_buckets[NameBucket(name)]);
        program->CreateLayouts();
    }
    return true;
}

// The shared loader handles the file and passes its bytes to LoadShaderArchiveBytes through the
// callback.
bool zadRHIShaderManagerVK::LoadShaderArchive()
{
    return RHI_LoadShaderArchiveFile(
        kVKShaderArchivePath, "zadRHIShaderManagerVK",
        [this](const void* data, int32 size, zadStr& error) { return LoadShaderArchiveBytes(data, size, error); });
}

// Makes sure that each program with a source is in the live table, then writes that whole table.
// Programs already loaded go into the file too, even if the source list does not name them.
void zadRHIShaderManagerVK::BuildShaderArchive()
{
    zadArray<zadStr> programs;
    RHI_ProgramSourceNames(programs);
    for (uint32 i = 0; i < programs.Length(); ++i) {
        // "progs/default" is the default program's source, held as "_default".
        if (std::strcmp(programs[i].c_str(), "progs/default") != 0) {
            // The result is not looked at here: WriteArchive passes over a program that failed to
            // compile, so one bad source does not stop the build.
            FindOrCreate(programs[i].c_str());
        }
    }
    const zadStr directory = MakeBasePath("progs");
    if (zadPlatform::cFile != nullptr && !zadPlatform::cFile->DirectoryExists(directory.c_str())) {
        zadPlatform::cFile->CreateDirectory(directory.c_str());
    }
    zadArchive archive;
    WriteArchive(archive);
    if (!archive.WriteToFile(zadStr(kVKShaderArchivePath), true)) {
        zadPlatform::cApp->Warning("zadRHIShaderManagerVK::BuildShaderArchive: unable to write %s\n",
                                   MakeBasePath(kVKShaderArchivePath).c_str());
        return;
    }
    zadPlatform::cApp->Print("Wrote %s\n", MakeBasePath(kVKShaderArchivePath).c_str());
}

// Compiles the named programs into a temporary manager and writes them to out. Names that fail are
// added to failures and left out of the archive, so a caller must look at failures to learn
// whether the archive is complete.
void RHIVK_BuildArchiveBytes(const zadArray<zadStr>& programs, zadArchive& out, zadArray<zadStr>& failures)
{
    // A manager of its own, never made current: without a device its programs hold only the
    // reflected code and the layouts.
    zadRHIShaderManagerVK builder;
    for (uint32 i = 0; i < programs.Length(); ++i) {
        const zadStr& name = programs[i];
        const bool isDefault = std::strcmp(name.c_str(), "progs/default") == 0;
        const char* tableName = isDefault ? "_default" : name.c_str();
        // The program is linked into the builder's bucket on construction, which is how
        // WriteArchive finds it later. The bucket must come from the table name: "progs/default"
        // is filed under "_default".
        zadRHIShaderVK* program =
            new zadRHIShaderVK(builder.m_buckets[zadRHIShaderManager::NameBucket(tableName)], tableName);
        // Compiling takes the source name, which differs from the table name for the default
        // program.
        program->Compile(name.c_str());
        if (program->m_bError) {
            failures.Push(name);
        }
    }
    builder.WriteArchive(out);
    // Shutdown has to follow WriteArchive, which still reads the programs' code and layouts.
    builder.Shutdown();
}

namespace {

void Cmd_BuildVKShaderArchive_f()
{
    zadRHIShaderManagerVK* manager = RHIVK_GetShaderManager();
    // The command needs the Vulkan family selected, a Vulkan shader manager in existence and that
    // manager to be the current one. Otherwise it warns and writes nothing.
    if (std::strcmp(r_rhirenderfamily.GetString(), "vulkan") != 0 || manager == nullptr ||
        zadRHI::cShaders != manager) {
        zadPlatform::cApp->Warning("Must be in Vulkan mode before compiling SPIRV shaders\n");
        return;
    }
    manager->BuildShaderArchive();
}

ZAD_CMD_DEFINE(cmdBuildVKShaderArchive, "buildVKShaderArchive", Cmd_BuildVKShaderArchive_f);

} // namespace
