// ctest-process: shared 2
// The Vulkan back end's shader side without a device: the GLSL generator and its std140 layout
// (checked against the offsets glslang writes into the module), the reflection layer, run-time
// compilation with glslangValidator, and the shader archive's writer and checked reader.
#include "core/archive.h"
#include "core/cvar.h"
#include "rhi/vulkan/rhiShadersVK.h"
#include "rhi/vulkan/vkReflect.h"
#include "rhi/vulkan/vkShaderGen.h"
#include "support/mountedPackage.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// The file is read in binary, so line ends stay as they are on disk. A path that cannot be opened
// gives an empty string rather than an error, because nothing is inserted into the stream.
std::string ReadText(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Every program of the game and of the RHI tests as package members "progs/...".
zadTest::MountedPackage::Members AllPrograms(std::vector<std::string>& names)
{
    zadTest::MountedPackage::Members members;
    // The three trees are flattened under the one prefix "progs/", so the same relative path in
    // two of them would give two members of the same name.
    const fs::path roots[] = {fs::path(ZAD_SOURCE_DIR) / "data" / "progs",
                              fs::path(ZAD_SOURCE_DIR) / "tests" / "rhi" / "data" / "progs",
                              fs::path(ZAD_SOURCE_DIR) / "tests" / "renderer" / "data" / "progs"};
    for (const fs::path& root : roots) {
        // This form of the iterator throws when a root does not exist, so a missing directory
        // stops the test instead of leaving programs out. The order of entries is unspecified.
        for (const auto& entry : fs::recursive_directory_iterator(root)) {
            if (entry.path().extension() != ".shader") {
                continue;
            }
            // A file a/b.shader under a root becomes the member "progs/a/b.shader", while names
            // gets "progs/a/b", the form in which the tests below ask for programs.
            const std::string relative = "progs/" + fs::relative(entry.path(), root).string();
            members.push_back({relative, ReadText(entry.path())});
            names.push_back(relative.substr(0, relative.size() - std::strlen(".shader")));
        }
    }
    return members;
}

// Failure is reported with EXPECT, since the fatal ASSERT macros need a function returning void.
// The caller therefore goes on with whatever the generator left in the result, and has to check
// what it dereferences or indexes.
zadVKStageSource Generate(const std::string& text, int32 stage = RSS_VERTEX)
{
    zadVKStageSource out;
    EXPECT_TRUE(RHIVK_GenerateStageSource(text.data(), text.size(), stage, out)) << out.error.c_str();
    return out;
}

// The result points into the given source's own variable list, so it is valid only while that
// source lives and its list is unchanged. It is null when no variable has the name.
const zadVKShaderVarInfo* Var(const zadVKStageSource& s, const char* name)
{
    for (uint32 i = 0; i < s.variables.Length(); ++i) {
        if (std::strcmp(s.variables[i].name.c_str(), name) == 0) {
            return &s.variables[i];
        }
    }
    return nullptr;
}

// Compiles generated text and returns the module's offsets of the stage's global block.
bool CompiledOffsets(const zadVKStageSource& s, int32 stage, zadArray<zadVKReflectMember>& members, zadStr& error)
{
    // Generated text goes to SPIR-V and from there into the reflection layer, so the offsets that
    // come back are those glslang decorated the block with and not the generator's own figures. A
    // failure of either step leaves its reason in error.
    zadArray<uint8> spirv;
    if (!RHIVK_CompileGLSL("layout", stage, s.text, spirv, error)) {
        return false;
    }
    zadVKReflectModule module;
    if (!module.Create(spirv.Data(), spirv.Length(), error)) {
        return false;
    }
    return module.BlockMembers(RHIVK_GlobalBlockName(stage), members);
}

} // namespace

TEST(VulkanShaderGenerator, Std140LayoutOfLooseUniforms)
{
    // One declaration list, the variable to look up in it, that variable's expected byte offset,
    // and the expected size of the whole block.
    struct Case {
        const char* text;
        const char* name;
        int64 offset;
        int32 blockSize;
    };
    // Worked by std140: a vec3 ends at byte 12 and a float aligns to 4, so b sits at 12 and the
    // block is 16 bytes. Array elements and matrix columns take 16 bytes each, so vec2 a[2] fills
    // 32, b follows at 32, and the block is 36 bytes, not rounded up to 48. After a lone float, a
    // mat3 starts at 16 and its three columns end at 64.
    const Case cases[] = {
        {"uniform vec3 a; uniform float b;", "b", 12, 16},
        {"uniform vec4 a[3];", "a", 0, 48},
        {"uniform vec2 a[2]; uniform float b;", "b", 32, 36},
        {"uniform float a; uniform mat3 m;", "m", 16, 64},
        {"uniform float a; uniform mat2 m;", "m", 16, 48},
        {"uniform float a; uniform ivec3 v; uniform int b;", "b", 28, 32},
        {"uniform float a; uniform ivec2 v;", "v", 8, 16},
        {"uniform float a; uniform mat4 m[2];", "m", 16, 144},
        {"uniform float f[6];", "f", 0, 96},
    };
    for (const Case& c : cases) {
        const zadVKStageSource s = Generate(c.text);
        const zadVKShaderVarInfo* v = Var(s, c.name);
        // Fatal, because the next line dereferences the pointer.
        ASSERT_NE(v, nullptr) << c.text;
        EXPECT_EQ(v->offset, c.offset) << c.text;
        EXPECT_EQ(s.blockSize, c.blockSize) << c.text;
        EXPECT_EQ(s.binding, 0) << c.text;
    }
}

TEST(VulkanShaderGenerator, EveryOffsetMatchesWhatGlslangLaysOut)
{
    // The order mixes small and large alignments, so that padding arises in many places: g can
    // follow directly behind v3, while v4 has to move up to a multiple of 16. The closing tail
    // shows that the size of the last matrix array was counted right.
    const std::string text = "uniform float f; uniform vec2 v2; uniform vec3 v3; uniform float g; uniform vec4 v4;"
                             " uniform int i; uniform ivec2 i2; uniform ivec3 i3; uniform ivec4 i4; uniform mat2 m2;"
                             " uniform mat3 m3; uniform mat4 m4; uniform float fa[3]; uniform vec2 va[2];"
                             " uniform vec3 vb[2]; uniform mat3 ma[2]; uniform float tail;\n"
                             "__out__ vec4 o;\nvoid main() { o = vec4(f + v2.x + v3.x + g + v4.x + float(i + i2.x + "
                             "i3.x + i4.x) + m2[0].x + m3[0].x + m4[0].x + fa[2] + va[1].x + vb[1].x + ma[1][0].x + "
                             "tail); }\n";
    const zadVKStageSource s = Generate(text, RSS_FRAGMENT);
    zadArray<zadVKReflectMember> members;
    zadStr error;
    ASSERT_TRUE(CompiledOffsets(s, RSS_FRAGMENT, members, error)) << error.c_str() << "\n" << s.text.c_str();
    // Fatal, because the loop indexes both lists with one counter. The comparison goes by
    // position, so it also requires the block to keep the order of declaration.
    ASSERT_EQ(members.Length(), s.variables.Length());
    for (uint32 i = 0; i < members.Length(); ++i) {
        EXPECT_STREQ(members[i].name.c_str(), s.variables[i].name.c_str());
        EXPECT_EQ(int64(members[i].offset), s.variables[i].offset) << members[i].name.c_str();
    }
}

TEST(VulkanShaderGenerator, PlaceholdersBindingsAndLocations)
{
    // The RenderView block is declared before the loose uTint, yet the generated global block
    // takes binding 0. The declared resources then follow in source order: RenderView at 1 and
    // uTex at 2. Inputs and outputs are numbered separately, so attrib0 and vUV both have location
    // 0.
    const zadVKStageSource vertex = Generate("layout(__binding__) uniform RenderView { mat4 uM; float uW; };\n"
                                             "uniform vec4 uTint;\n__in__ vec3 attrib0;\n__in__ vec2 attrib1;\n"
                                             "__out__ vec2 vUV;\nlayout(__binding__) uniform sampler2D uTex;\n",
                                             RSS_VERTEX);
    const char* text = vertex.text.c_str();
    EXPECT_NE(std::strstr(text, "layout(set = 0, binding = 0) uniform Global_Vertex {\n    vec4 uTint;\n};"), nullptr);
    EXPECT_NE(std::strstr(text, "layout(set = 0, binding = 1) uniform RenderView {"), nullptr);
    EXPECT_NE(std::strstr(text, "layout (location = 0) in vec3 attrib0;"), nullptr);
    EXPECT_NE(std::strstr(text, "layout (location = 1) in vec2 attrib1;"), nullptr);
    EXPECT_NE(std::strstr(text, "layout (location = 0) out vec2 vUV;"), nullptr);
    EXPECT_NE(std::strstr(text, "layout(set = 0, binding = 2) uniform sampler2D uTex;"), nullptr);
    EXPECT_EQ(std::strstr(text, "uniform vec4 uTint;"), nullptr) << "the loose uniform leaves the body";
    // The generated global block counts as a resource: it, RenderView and uTex make three.
    EXPECT_EQ(vertex.resourceCount, 3u);

    // No loose uniforms: no block, and the first resource takes binding 0 of set 1.
    const zadVKStageSource fragment = Generate("layout(__binding__) uniform sampler2D uA;\n", RSS_FRAGMENT);
    // A binding of -1 marks a stage without a global block; 0 would be a real binding, the one the
    // vertex stage above uses.
    EXPECT_EQ(fragment.binding, -1);
    EXPECT_EQ(fragment.blockSize, 0);
    EXPECT_NE(std::strstr(fragment.text.c_str(), "layout(set = 1, binding = 0) uniform sampler2D uA;"), nullptr);
    // A count of one is written without brackets; two and more with.
    const zadVKStageSource arrays = Generate("uniform float a[1]; uniform float b[2];");
    EXPECT_NE(std::strstr(arrays.text.c_str(), "    float a;\n"), nullptr);
    EXPECT_NE(std::strstr(arrays.text.c_str(), "    float b[2];\n"), nullptr);
}

TEST(VulkanShaderGenerator, MalformedDialectIsRefusedWithAReason)
{
    // The cases cover missing names and types, array counts of zero and far too many, an unclosed
    // bracket and parenthesis, a stray second name, a duplicate name, a placeholder layout without
    // the uniform keyword, and a declaration that ends without its semicolon.
    const char* cases[] = {
        "uniform ;",
        "uniform vec4 ;",
        "uniform vec4 a[0];",
        "uniform vec4 a[99999];",
        "uniform vec4 a[2;",
        "uniform vec4 a b;",
        "uniform vec4 a; uniform float a;",
        "layout(__binding__ uniform sampler2D s;",
        "layout(__binding__) sampler2D s;",
        "layout(__binding__) uniform ;",
        "uniform vec4 a",
    };
    for (const char* text : cases) {
        zadVKStageSource out;
        EXPECT_FALSE(RHIVK_GenerateStageSource(text, std::strlen(text), RSS_VERTEX, out)) << text;
        // A refusal has to carry a reason, since the text is what tells a shader's writer what to
        // mend.
        EXPECT_GT(out.error.Length(), 0) << text;
    }
    zadVKStageSource out;
    EXPECT_FALSE(RHIVK_GenerateStageSource("", 0, RSS_GEOMETRY, out));
}

TEST(VulkanShaderReflection, RefusesWhatIsNotASoundModule)
{
    zadVKStageSource s = Generate("__in__ vec3 attrib0;\nvoid main() { gl_Position = vec4(attrib0, 1.0); }\n");
    zadArray<uint8> spirv;
    zadStr error;
    ASSERT_TRUE(RHIVK_CompileGLSL("reflect", RSS_VERTEX, s.text, spirv, error)) << error.c_str();
    zadVKReflectModule module;
    ASSERT_TRUE(module.Create(spirv.Data(), spirv.Length(), error)) << error.c_str();
    // The shader has the single input attrib0, which the generator puts at location 0, so location
    // 1 has to be reported as absent.
    EXPECT_TRUE(module.HasInputLocation(0));
    EXPECT_FALSE(module.HasInputLocation(1));
    EXPECT_EQ(module.Stage(), VK_SHADER_STAGE_VERTEX_BIT);

    // Each damaged module starts from a copy of this good one, so a refusal can be traced to the
    // one change made to it.
    std::vector<uint8> bytes(spirv.Data(), spirv.Data() + spirv.Length());
    struct Damage {
        const char* what;
        std::vector<uint8> bytes;
    };
    std::vector<Damage> damaged;
    // A SPIR-V header is five words, 20 bytes; 22 bytes leave half a word after it.
    damaged.push_back({"cut short", std::vector<uint8>(bytes.begin(), bytes.begin() + 22)});
    damaged.push_back({"odd length", std::vector<uint8>(bytes.begin(), bytes.end() - 1)});
    damaged.push_back({"no magic", bytes});
    // The magic number is the module's first word, so changing its first byte is enough to spoil
    // it.
    damaged.back().bytes[0] ^= 0xFF;
    damaged.push_back({"instruction runs past the end", bytes});
    // The first instruction starts at byte 20. The upper half of its first word, bytes 22 and 23
    // in little-endian order, is its length in words, which becomes 65535 and reaches far beyond
    // the module.
    damaged.back().bytes[22] = 0xFF;
    damaged.back().bytes[23] = 0xFF;
    // Dividing by 4 and multiplying again rounds the half down to whole words, as 1004 bytes give
    // 502 and then 500. The refusal then cannot come from an odd length.
    damaged.push_back({"last half", std::vector<uint8>(bytes.begin(), bytes.begin() + bytes.size() / 2 / 4 * 4)});
    for (const Damage& d : damaged) {
        zadVKReflectModule bad;
        zadStr why;
        EXPECT_FALSE(bad.Create(d.bytes.data(), d.bytes.size(), why)) << d.what;
        // A failed Create must also leave the object reporting itself as invalid, not half filled.
        EXPECT_FALSE(bad.IsValid()) << d.what;
    }
}

TEST(VulkanShaderPrograms, EveryProgramCompilesAndTheArchiveRoundTrips)
{
    std::vector<std::string> names;
    // AllPrograms fills names while the package is being constructed, so names has to be declared
    // before it and is complete only after this line.
    zadTest::MountedPackage package(AllPrograms(names));
    zadArray<zadStr> programs;
    for (const std::string& name : names) {
        programs.Push(zadStr(name.c_str()));
    }
    zadArchive archive;
    zadArray<zadStr> failures;
    RHIVK_BuildArchiveBytes(programs, archive, failures);
    // One program is expected not to compile, and its failure must not keep the others out of the
    // archive. The check is fatal because the next line reads entry 0.
    ASSERT_EQ(failures.Length(), 1u);
    EXPECT_STREQ(failures[0].c_str(), "progs/broken");

    const void* data = nullptr;
    int32 size = 0;
    archive.GetData(&data, &size);
    ASSERT_GT(size, 0);
    zadRHIShaderManagerVK reader;
    zadStr error;
    ASSERT_TRUE(reader.LoadShaderArchiveBytes(data, size, error)) << error.c_str();
    ASSERT_NE(reader.GetDefaultShader(), nullptr);
    zadArchive again;
    // The second archive is written from what the reader holds, so a field lost or altered in
    // loading shows up as a difference in the bytes.
    reader.WriteArchive(again);
    const void* data2 = nullptr;
    int32 size2 = 0;
    again.GetData(&data2, &size2);
    // The sizes have to agree before memcmp, which reads that many bytes from both buffers.
    ASSERT_EQ(size, size2);
    EXPECT_EQ(std::memcmp(data, data2, size_t(size)), 0) << "write, read, write gives the same bytes";
    reader.Shutdown();
}

namespace {

// The archive of the given programs, each with its two stages (the writer's format).
void WriteProgramsVK(zadArchive& out, const std::vector<std::string>& names,
                     const std::vector<const zadVKShaderStage*>& stages)
{
    // The result is a head block, then the attached list of names, then the attached program
    // records in the same order. The caller must pass two stages for each name, vertex first,
    // since the loop reads entries 2 * i and 2 * i + 1 without checking the length.
    out.Create();
    zadArchive list, programs;
    list.Create();
    programs.Create();
    for (size_t i = 0; i < names.size(); ++i) {
        list << zadStr(names[i].c_str());
        zadArchive record, empty;
        record.Create();
        empty.Create();
        RHIVK_WriteStage(record, *stages[2 * i]);
        RHIVK_WriteStage(record, *stages[2 * i + 1]);
        // Each record ends with two empty attachments behind its two stages, as the format expects
        // them there.
        record << empty << empty;
        programs << record;
    }
    uint8 head[12];
    std::memcpy(head, kVKShaderArchiveMagic, 8);
    for (int i = 0; i < 4; ++i) {
        // The version is stored byte by byte with the lowest first, whatever the host's byte
        // order: 0x01020304 would be written as 04 03 02 01.
        head[8 + i] = uint8(uint32(kVKShaderArchiveVersion) >> (8 * i));
    }
    out.AddBlock(head, 12);
    out << list << programs;
}

} // namespace

// A program whose archive lays out its generated block smaller than the code reads it, or puts a
// variable where the code does not read it, is refused with a message naming the program, the
// block or the variable; the default program stays. The archive as written loads.
TEST(VulkanShaderPrograms, AnArchiveBlockThatDisagreesWithTheCodeIsRefused)
{
    std::vector<std::string> names;
    zadTest::MountedPackage package(AllPrograms(names));
    zadArray<zadStr> programs;
    programs.Push(zadStr("progs/default"));
    programs.Push(zadStr("progs/uniformSetters"));
    zadArchive built;
    zadArray<zadStr> failures;
    RHIVK_BuildArchiveBytes(programs, built, failures);
    ASSERT_EQ(failures.Length(), 0u);
    // Both programs' stages, read back as the loader reads them.
    const void* data = nullptr;
    int32 size = 0;
    built.GetData(&data, &size);
    // The cast is needed because the constructor takes a non-const pointer; the bytes are only
    // read here.
    zadArchive top(const_cast<void*>(data), size);
    // Steps past the head with the magic and version, so that the two attached archives can be
    // read in the order they were written: names, then records.
    top.NextBlock();
    zadArchive list, records;
    top.ReadAttached(list).ReadAttached(records);
    // Stages 0 and 1: the default program's (named "_default" in the archive); 2 and 3:
    // uniformSetters' (the archive's order is its table's).
    zadVKShaderStage stages[4];
    std::string defaultName;
    for (int p = 0; p < 2; ++p) {
        zadStr name;
        list >> name;
        // The slot is chosen by name and not by p, because the order in the archive is not the
        // order in which the programs were requested.
        const int at = std::strcmp(name.c_str(), "progs/uniformSetters") == 0 ? 2 : 0;
        if (at == 0) {
            // Kept as the archive spells it, so the crafted archives below can name the default
            // program the same way.
            defaultName = name.c_str();
        }
        zadArchive record;
        records.ReadAttached(record);
        zadStr error;
        // Stages are read one after the other from the same record, so the vertex stage has to
        // come before the fragment stage.
        ASSERT_TRUE(RHIVK_ReadStage(record, stages[at], RSS_VERTEX, error)) << error.c_str();
        ASSERT_TRUE(RHIVK_ReadStage(record, stages[at + 1], RSS_FRAGMENT, error)) << error.c_str();
    }
    ASSERT_FALSE(list.HasFailed());
    // A reference into stages, so each change made through it is what WriteProgramsVK later writes
    // for the fourth stage.
    zadVKShaderStage& fragment = stages[3];
    // The crafts need a block larger than the matrix and with a second variable; otherwise cutting
    // it down to 64 bytes would change nothing and the refusal would not be tested.
    ASSERT_GT(fragment.m_iBlockSize, 64);
    ASSERT_STREQ(fragment.m_aVariables[0].name.c_str(), "uMatrix");
    ASSERT_GT(fragment.m_aVariables.Length(), 1u);
    // Copies of the three fields the crafts alter, taken before any change so that each round can
    // start from the original stage.
    const int32 blockSize = fragment.m_iBlockSize;
    const zadArray<zadVKShaderVarInfo> variables = fragment.m_aVariables;
    const zadArray<zadRHIUniformMember> members = fragment.m_aMembers;

    struct Craft {
        const char* what;
        const char* message; // empty: the archive loads
        std::function<void(zadVKShaderStage&)> change;
    };
    const Craft crafts[] = {
        {"as written", "", [](zadVKShaderStage&) {}},
        // Only the first variable (the matrix, 64 bytes), in a block that ends with it.
        {"a block of one variable", "program progs/uniformSetters: block Global_Fragment is 64 bytes in the archive",
         [](zadVKShaderStage& stage) {
             // A 4 by 4 matrix of floats takes 16 * 4 = 64 bytes, so the shortened block is
             // consistent in itself and disagrees only with the code.
             stage.m_iBlockSize = 64;
             // Variables and members are shortened together, so the two lists still describe the
             // same entries.
             while (stage.m_aVariables.Length() > 1) {
                 stage.m_aVariables.Pop();
                 stage.m_aMembers.Pop();
             }
             stage.m_aVariables[0].offset = 0;
         }},
        {"a variable moved", "is at offset", [](zadVKShaderStage& stage) {
             // Moves whichever variable starts the block from 0 to 4 and leaves the block size
             // alone, so the offset is what disagrees and not the size.
             for (uint32 i = 0; i < stage.m_aVariables.Length(); ++i) {
                 if (stage.m_aVariables[i].offset == 0) {
                     stage.m_aVariables[i].offset = 4;
                 }
             }
         }},
    };
    for (const Craft& craft : crafts) {
        // Undoes the previous craft. Without this the moved variable would be tested on the block
        // already cut to one variable.
        fragment.m_iBlockSize = blockSize;
        fragment.m_aVariables = variables;
        fragment.m_aMembers = members;
        craft.change(fragment);
        zadArchive crafted;
        WriteProgramsVK(crafted, {defaultName, "progs/uniformSetters"},
                        {&stages[0], &stages[1], &stages[2], &stages[3]});
        const void* bytes = nullptr;
        int32 length = 0;
        crafted.GetData(&bytes, &length);
        zadRHIShaderManagerVK reader;
        // Taken before the load, so the comparison below shows that a refused archive did not
        // replace the default program.
        const zadRHIShader* before = reader.GetDefaultShader();
        zadStr error;
        const bool loaded = reader.LoadShaderArchiveBytes(bytes, length, error);
        if (craft.message[0] == '\0') {
            EXPECT_TRUE(loaded) << craft.what << ": " << error.c_str();
        } else {
            EXPECT_FALSE(loaded) << craft.what;
            EXPECT_NE(std::strstr(error.c_str(), craft.message), nullptr) << craft.what << ": " << error.c_str();
            EXPECT_NE(std::strstr(error.c_str(), "progs/uniformSetters"), nullptr) << error.c_str();
            EXPECT_EQ(reader.GetDefaultShader(), before) << craft.what;
        }
        reader.Shutdown();
    }
}

namespace {

// Runs a SPIR-V tool on the words; its standard output, or "" when it failed.
std::string VulkanShadersSpirvTool(const char* tool, const zadArray<uint32>& words)
{
    // The process id keeps test processes that run at the same time from sharing the file. Calls
    // within one process reuse the name, which works because each call removes its file before
    // returning.
    const fs::path file = fs::temp_directory_path() / ("zad_vkdrop_" + std::to_string(::getpid()) + ".spv");
    {
        std::ofstream out(file, std::ios::binary);
        out.write(reinterpret_cast<const char*>(words.Data()), std::streamsize(words.Length()) * 4);
    }
    // Error output is merged into standard output, so a validator's complaint ends up in the
    // returned text and in the test's message.
    const std::string command = std::string(tool) + " " + file.string() + " 2>&1";
    std::string text;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[4096];
        size_t n = 0;
        while ((n = std::fread(buffer, 1, sizeof(buffer), pipe)) > 0) {
            text.append(buffer, n);
        }
        // A non-zero exit status puts "failed: " before the output, so a tool that fails without
        // printing still gives text that is not empty.
        if (::pclose(pipe) != 0) {
            text = "failed: " + text;
        }
    }
    fs::remove(file);
    return text;
}

// Puts three colour outputs and the loose uniform uTint before the given body, which has to supply
// main, and returns the compiled module as words, the unit RHIVK_DropOutputsFrom works in.
zadArray<uint32> VulkanShadersFragmentWords(const char* body)
{
    const std::string text = std::string("__out__ vec4 outFragment0;\n__out__ vec4 outFragment1;\n"
                                         "__out__ vec4 outFragment2;\nuniform vec4 uTint;\n") +
                             body;
    const zadVKStageSource s = Generate(text, RSS_FRAGMENT);
    zadArray<uint8> spirv;
    zadStr error;
    EXPECT_TRUE(RHIVK_CompileGLSL("drop", RSS_FRAGMENT, s.text, spirv, error)) << error.c_str();
    zadArray<uint32> words;
    // The bound i + 3 keeps each four-byte copy inside the array; 8 bytes give words at 0 and 4.
    // Using memcpy avoids reading a word through a byte pointer.
    for (uint32 i = 0; i + 3 < spirv.Length(); i += 4) {
        uint32 w = 0;
        std::memcpy(&w, spirv.Data() + i, 4);
        words.Push(w);
    }
    return words;
}

} // namespace

// A fragment stage of three outputs for a pass of one or two colour attachments: the outputs
// beyond are private variables in a module spirv-val accepts, with no location and out of the
// entry point's interface; the kept ones are untouched. Nothing to drop, a write into a part of
// a dropped output, and a damaged module give no copy.
TEST(VulkanShaderPrograms, OutputsBeyondThePassesAttachmentsLeaveTheModule)
{
    const zadArray<uint32> words = VulkanShadersFragmentWords(
        "void main() { outFragment0 = uTint; outFragment1 = uTint * 2.0; outFragment2 = uTint * 3.0; }\n");
    ASSERT_GT(words.Length(), 5u);
    const std::string original = VulkanShadersSpirvTool("spirv-dis", words);
    // Shows that the untouched module has the third output's location, without which its absence
    // after the drop would prove nothing.
    ASSERT_NE(original.find("Location 2"), std::string::npos) << original;

    for (uint32 colours : {1u, 2u}) {
        SCOPED_TRACE(colours);
        zadArray<uint32> dropped;
        ASSERT_TRUE(RHIVK_DropOutputsFrom(words.Data(), words.Length(), colours, dropped));
        // The validator prints nothing for a module it accepts, so the expected text is empty.
        EXPECT_EQ(VulkanShadersSpirvTool("spirv-val --target-env vulkan1.0", dropped), "");
        const std::string text = VulkanShadersSpirvTool("spirv-dis", dropped);
        EXPECT_NE(text.find("OpDecorate %outFragment0 Location 0"), std::string::npos) << text;
        // With one attachment output 1 is dropped, with two it is kept, so its location has to be
        // missing exactly when colours is 1.
        EXPECT_EQ(text.find("OpDecorate %outFragment1 Location 1") == std::string::npos, colours == 1) << text;
        EXPECT_EQ(text.find("Location 2"), std::string::npos) << text;
        EXPECT_NE(text.find("%outFragment2 = OpVariable %_ptr_Private_v4float Private"), std::string::npos) << text;
        const size_t entry = text.find("OpEntryPoint Fragment %main \"main\"");
        ASSERT_NE(entry, std::string::npos) << text;
        // Cuts out the entry point's line alone, because the dropped variable's name still appears
        // elsewhere in the listing, at its declaration.
        const std::string interface = text.substr(entry, text.find('\n', entry) - entry);
        EXPECT_NE(interface.find("%outFragment0"), std::string::npos) << interface;
        EXPECT_EQ(interface.find("%outFragment2"), std::string::npos) << interface;
    }

    zadArray<uint32> none;
    // The outputs are at locations 0 to 2, so a pass of three attachments has nothing beyond it,
    // and the result array stays empty.
    EXPECT_FALSE(RHIVK_DropOutputsFrom(words.Data(), words.Length(), 3, none));
    EXPECT_EQ(none.Length(), 0u);
    // Here outFragment2 is written by component, unlike the whole-vector writes above, so with two
    // attachments the output to be dropped is the one written in part.
    const zadArray<uint32> partial = VulkanShadersFragmentWords(
        "void main() { outFragment0 = uTint; outFragment1 = uTint; outFragment2.x = uTint.y; }\n");
    EXPECT_FALSE(RHIVK_DropOutputsFrom(partial.Data(), partial.Length(), 2, none));
    // The cuts are inside the five-word header, in the middle of the module, and one word before
    // its end.
    for (uint64 cut : {uint64(4), uint64(words.Length() / 2), uint64(words.Length() - 1)}) {
        zadArray<uint32> damaged;
        for (uint64 i = 0; i < cut; ++i) {
            damaged.Push(words[uint32(i)]);
        }
        // A module cut inside an instruction is refused; one cut between instructions may still
        // be trimmed, but never read past its end (the sanitizers watch).
        zadArray<uint32> out;
        (void)RHIVK_DropOutputsFrom(damaged.Data(), damaged.Length(), 1, out);
    }
    // The copy keeps the whole module apart from word 0, the magic number, so nothing else can
    // cause the refusal.
    zadArray<uint32> noMagic = words;
    noMagic[0] = 0;
    EXPECT_FALSE(RHIVK_DropOutputsFrom(noMagic.Data(), noMagic.Length(), 1, none));
    EXPECT_FALSE(RHIVK_DropOutputsFrom(nullptr, 0, 1, none));
}
