// ctest-process: shared
// The Direct3D 11 layer's HLSL compiler and reflection: HLSL packing of constant buffers,
// "$Globals", signatures with their ATTRIB n semantics, texture and sampler registers, error blobs
// with the compiler's message, and the checked reading of byte-code blobs.
#include "rhi/d3d11/layer/d3d11Layer.h"
#include "rhi/d3d11/layer/shaderBlob.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Exercises a Direct3D 11 shader compiler and its reflection from the outside: HLSL text goes in
// through D3DCompile, the resulting byte code is copied into a vector, and D3DReflect or the blob
// reader turns that vector back into descriptions compared with fixed tables. Several tests share
// this vertex shader, whose globals, bindings and input semantics are laid out to hit packing
// boundaries and numbering gaps, so editing it means recalculating the expected offsets, masks and
// registers. Other tests feed in bad source, altered byte code or inconsistent descriptions and
// check both the result code and the message text.
const char* const kVertexShader = R"(
cbuffer ViewBlock : register(b1) { float4x4 viewProj; float3 eye; float fog; };
float4 tint;
float3 dir;
float k;
float2 uvScale[3];
float4x3 bones;
float after;
Texture2D diffuse : register(t0);
SamplerState diffuseSampler : register(s0);
Texture2D mask;
SamplerState maskSampler;
struct VSIn { float3 pos : ATTRIB0; float2 uv : ATTRIB2; float4 col : ATTRIB3; };
struct VSOut { float4 pos : SV_Position; float2 uv : TEXCOORD0; };
VSOut main(VSIn i)
{
    VSOut o;
    float3 p = mul(float4(i.pos * k + dir + eye * fog, 1), bones) * after;
    o.pos = mul(viewProj, float4(p, 1)) * tint + diffuse.SampleLevel(diffuseSampler, i.uv, 0) +
            mask.SampleLevel(maskSampler, i.uv, 0);
    o.uv = i.uv * uvScale[2] * i.col.xy;
    return o;
}
)";

// Outcome of one compile, holding its own copies of the byte code and the message, so it stays
// valid after the compiler's blobs are released. An empty code vector means that no code blob came
// back.
struct Compiled {
    HRESULT hr = E_FAIL;
    std::vector<uint8> code;
    std::string errors;
};

// The entry point is fixed as "main", so a source without that function exercises the
// missing-entry-point error. The name argument is only a label for messages; no file is opened
// under it.
Compiled Compile(const char* source, const char* target, const char* name = "progs/test.shader")
{
    Compiled out;
    ID3DBlob* code = nullptr;
    ID3DBlob* errors = nullptr;
    out.hr = D3DCompile(source, std::strlen(source), name, nullptr, nullptr, "main", target,
                        D3DCOMPILE_OPTIMIZATION_LEVEL3, 0, &code, &errors);
    // The two blobs are handled independently of hr, because D3DCompile can return messages
    // alongside working code. Each is copied before its Release, since p and the error text point
    // into memory the blob owns.
    if (code) {
        const uint8* p = static_cast<const uint8*>(code->GetBufferPointer());
        out.code.assign(p, p + code->GetBufferSize());
        code->Release();
    }
    if (errors) {
        out.errors = static_cast<const char*>(errors->GetBufferPointer());
        errors->Release();
    }
    return out;
}

// Holds the single reference that D3DReflect hands out and gives it back in the destructor. Use it
// in place and don't copy it: a copy would share the raw pointer and release it a second time.
class Reflection {
public:
    explicit Reflection(const std::vector<uint8>& code)
    {
        // EXPECT is used because the ASSERT macros contain a return statement that a constructor
        // can't hold. A failed reflection therefore doesn't stop the test here, and m_r can still
        // be null afterwards.
        EXPECT_EQ(D3DReflect(code.data(), code.size(), IID_ID3D11ShaderReflection, reinterpret_cast<void**>(&m_r)),
                  S_OK);
    }
    ~Reflection()
    {
        if (m_r) {
            m_r->Release();
        }
    }
    ID3D11ShaderReflection* operator->() { return m_r; }
    ID3D11ShaderReflection* m_r = nullptr;
};

TEST(D3D11Compiler, ConstantBuffersFollowHlslPackingWithGlobalsFirst)
{
    const Compiled vs = Compile(kVertexShader, "vs_4_0");
    ASSERT_EQ(vs.hr, S_OK) << vs.errors;
    Reflection r(vs.code);
    ASSERT_NE(r.m_r, nullptr);
    D3D11_SHADER_DESC desc{};
    ASSERT_EQ(r->GetDesc(&desc), S_OK);
    // The shader stage sits in the upper 16 bits, the major version in the second-lowest hex digit
    // and the minor in the lowest, so vs_4_0 ends in 0x40.
    EXPECT_EQ(desc.Version, (D3D11_SHVER_VERTEX_SHADER << 16) | 0x40u);
    EXPECT_STREQ(desc.Creator, kD3DCompilerName);
    ASSERT_EQ(desc.ConstantBuffers, 2u);

    struct Var {
        const char* name;
        UINT offset;
        UINT size;
    };
    struct Buffer {
        const char* name;
        UINT size;
        std::vector<Var> vars;
    };
    // Sizes round up to whole 16-byte registers: after ends at 128 + 4 = 132, which gives 144. The
    // uvScale elements start at 32, 48 and 64, and the last ends at 72, so bones moves up to the
    // next register at 80. In ViewBlock, fog fills the last four bytes behind eye: 64 + 12 + 4 =
    // 80, with no padding.
    const Buffer expected[] = {
        {"$Globals",
         144,
         {{"tint", 0, 16},
          {"dir", 16, 12},
          {"k", 28, 4},        // packs into dir's register
          {"uvScale", 32, 40}, // two full registers and the last element's 8 bytes
          {"bones", 80, 48},   // a matrix starts a register: three columns of four
          {"after", 128, 4}}},
        {"ViewBlock", 80, {{"viewProj", 0, 64}, {"eye", 64, 12}, {"fog", 76, 4}}},
    };
    for (UINT b = 0; b < 2; ++b) {
        ID3D11ShaderReflectionConstantBuffer* cb = r->GetConstantBufferByIndex(b);
        D3D11_SHADER_BUFFER_DESC bd{};
        ASSERT_EQ(cb->GetDesc(&bd), S_OK);
        EXPECT_STREQ(bd.Name, expected[b].name);
        EXPECT_EQ(bd.Size, expected[b].size) << bd.Name;
        // Must stop the test on a mismatch, because the loop below indexes the expected table with
        // the reflected count.
        ASSERT_EQ(bd.Variables, expected[b].vars.size()) << bd.Name;
        for (UINT v = 0; v < bd.Variables; ++v) {
            D3D11_SHADER_VARIABLE_DESC vd{};
            ASSERT_EQ(cb->GetVariableByIndex(v)->GetDesc(&vd), S_OK);
            EXPECT_STREQ(vd.Name, expected[b].vars[v].name);
            EXPECT_EQ(vd.StartOffset, expected[b].vars[v].offset) << vd.Name;
            EXPECT_EQ(vd.Size, expected[b].vars[v].size) << vd.Name;
            EXPECT_EQ(vd.StartTexture, 0xFFFFFFFFu);
        }
        D3D11_SHADER_VARIABLE_DESC none{};
        // An index one past the end still yields an object to call; the error only shows up as
        // E_FAIL from its GetDesc. That is what allows the chained calls in these tests to go
        // without a null check.
        EXPECT_EQ(cb->GetVariableByIndex(bd.Variables)->GetDesc(&none), E_FAIL);
    }
    D3D11_SHADER_BUFFER_DESC none{};
    EXPECT_EQ(r->GetConstantBufferByIndex(2)->GetDesc(&none), E_FAIL);

    // Registers: explicit ones kept, the others the lowest free of their kind.
    struct Binding {
        const char* name;
        D3D_SHADER_INPUT_TYPE type;
        UINT point;
    };
    // The order matters, as entries are compared by index: samplers, then textures, then constant
    // buffers. ViewBlock claims b1 explicitly, which leaves b0 as the lowest free slot for
    // $Globals, while mask and maskSampler get 1 because the diffuse pair already holds 0.
    const Binding bindings[] = {
        {"diffuseSampler", D3D_SIT_SAMPLER, 0}, {"maskSampler", D3D_SIT_SAMPLER, 1}, {"diffuse", D3D_SIT_TEXTURE, 0},
        {"mask", D3D_SIT_TEXTURE, 1},           {"$Globals", D3D_SIT_CBUFFER, 0},    {"ViewBlock", D3D_SIT_CBUFFER, 1},
    };
    ASSERT_EQ(desc.BoundResources, 6u);
    for (UINT i = 0; i < desc.BoundResources; ++i) {
        D3D11_SHADER_INPUT_BIND_DESC bd{};
        ASSERT_EQ(r->GetResourceBindingDesc(i, &bd), S_OK);
        EXPECT_STREQ(bd.Name, bindings[i].name);
        EXPECT_EQ(bd.Type, bindings[i].type) << bd.Name;
        EXPECT_EQ(bd.BindPoint, bindings[i].point) << bd.Name;
        EXPECT_EQ(bd.BindCount, 1u);
    }
}

TEST(D3D11Compiler, SignaturesCarryTheSemantics)
{
    const Compiled vs = Compile(kVertexShader, "vs_5_0");
    ASSERT_EQ(vs.hr, S_OK) << vs.errors;
    Reflection r(vs.code);
    D3D11_SHADER_DESC desc{};
    ASSERT_EQ(r->GetDesc(&desc), S_OK);
    ASSERT_EQ(desc.InputParameters, 3u);
    // The shader skips ATTRIB1, so the third parameter must report semantic index 3 and not its
    // position, 2.
    const UINT indices[] = {0, 2, 3};
    // One bit per component, x lowest: float3 gives 0x7, float2 gives 0x3 and float4 gives 0xF.
    const BYTE masks[] = {0x7, 0x3, 0xF};
    for (UINT i = 0; i < 3; ++i) {
        D3D11_SIGNATURE_PARAMETER_DESC p{};
        ASSERT_EQ(r->GetInputParameterDesc(i, &p), S_OK);
        EXPECT_STREQ(p.SemanticName, "ATTRIB");
        EXPECT_EQ(p.SemanticIndex, indices[i]);
        EXPECT_EQ(p.Mask, masks[i]);
        EXPECT_EQ(p.SystemValueType, D3D_NAME_UNDEFINED);
        EXPECT_EQ(p.ComponentType, D3D_REGISTER_COMPONENT_FLOAT32);
    }
    ASSERT_EQ(desc.OutputParameters, 2u);
    D3D11_SIGNATURE_PARAMETER_DESC out{};
    ASSERT_EQ(r->GetOutputParameterDesc(0, &out), S_OK);
    EXPECT_EQ(out.SystemValueType, D3D_NAME_POSITION);
    ASSERT_EQ(r->GetOutputParameterDesc(1, &out), S_OK);
    EXPECT_STREQ(out.SemanticName, "TEXCOORD");
    EXPECT_EQ(out.SemanticIndex, 0u);
    // Three inputs occupy indices 0 to 2, so 3 is the first invalid one. Unlike the constant
    // buffer lookup, this call reports the bad index itself, with E_INVALIDARG.
    EXPECT_EQ(r->GetInputParameterDesc(3, &out), E_INVALIDARG);

    const char* const ps = R"(
float4 color;
float4 main(float4 pos : SV_Position) : SV_Target1 { return color; }
)";
    const Compiled pixel = Compile(ps, "ps_4_0");
    ASSERT_EQ(pixel.hr, S_OK) << pixel.errors;
    Reflection pr(pixel.code);
    ASSERT_EQ(pr->GetOutputParameterDesc(0, &out), S_OK);
    EXPECT_EQ(out.SystemValueType, D3D_NAME_TARGET);
    EXPECT_EQ(out.SemanticIndex, 1u);
    // For a pixel shader output the register follows the target number, so SV_Target1 lands in
    // register 1 even though it is the only output.
    EXPECT_EQ(out.Register, 1u);
    D3D11_SHADER_DESC pdesc{};
    ASSERT_EQ(pr->GetDesc(&pdesc), S_OK);
    EXPECT_EQ(pdesc.Version >> 16, UINT(D3D11_SHVER_PIXEL_SHADER));
    // A lone float4 still makes a 16-byte buffer; an unused one too.
    D3D11_SHADER_BUFFER_DESC bd{};
    ASSERT_EQ(pr->GetConstantBufferByIndex(0)->GetDesc(&bd), S_OK);
    EXPECT_EQ(bd.Size, 16u);
}

TEST(D3D11Compiler, FailuresGiveTheCompilersMessage)
{
    struct Case {
        const char* name;
        const char* source;
        const char* target;
        HRESULT expected;
        const char* message;
    };
    // The syntax error case looks for the source name passed to Compile, which shows that messages
    // carry that label. An unsupported profile is reported as a bad argument, E_INVALIDARG, yet
    // still has to come with text naming the profile.
    const Case cases[] = {
        {"syntax error", "float4 main( : SV_Target { return 1; }", "ps_4_0", E_FAIL, "progs/bad.shader"},
        {"unknown identifier", "float4 main() : SV_Target { return nothing; }", "ps_4_0", E_FAIL, "nothing"},
        {"missing entry point", "float4 other() : SV_Target { return 1; }", "ps_4_0", E_FAIL, "Entry point not found"},
        {"unsupported profile", "float4 main() : SV_Target { return 1; }", "gs_4_0", E_INVALIDARG, "gs_4_0"},
        {"input without semantic", "float4 main(float4 p) : SV_Target { return p; }", "ps_4_0", E_FAIL, ""},
    };
    for (const Case& c : cases) {
        const Compiled result = Compile(c.source, c.target, "progs/bad.shader");
        EXPECT_EQ(result.hr, c.expected) << c.name << ": " << result.errors;
        EXPECT_TRUE(result.code.empty()) << c.name;
        EXPECT_FALSE(result.errors.empty()) << c.name;
        EXPECT_NE(result.errors.find(c.message), std::string::npos) << c.name << ": " << result.errors;
    }
    // Macros and include handlers are the engine's preprocessor's business.
    const D3D_SHADER_MACRO macros[] = {{"A", "1"}, {nullptr, nullptr}};
    ID3DBlob* code = nullptr;
    const char* source = "float4 main() : SV_Target { return 1; }";
    EXPECT_EQ(D3DCompile(source, std::strlen(source), "x", macros, nullptr, "main", "ps_4_0", 0, 0, &code, nullptr),
              E_INVALIDARG);
    // A rejected call must leave the output pointer null, so a caller has nothing to release.
    EXPECT_EQ(code, nullptr);
}

TEST(D3D11Compiler, CompilingTwiceGivesTheSameBytes)
{
    const Compiled a = Compile(kVertexShader, "vs_4_0");
    const Compiled b = Compile(kVertexShader, "vs_4_0");
    ASSERT_EQ(a.hr, S_OK);
    // Also catches a failed second compile, since its vector would be empty while the first one
    // isn't.
    EXPECT_EQ(a.code, b.code);
    // The blob reads back into what was written.
    zadD3D11ShaderInfo info;
    zadStr error;
    ASSERT_TRUE(zadD3D11ReadShaderBlob(a.code.data(), a.code.size(), info, error)) << error.c_str();
    zadArray<uint8> again;
    // Writing the parsed description again must reproduce the blob byte for byte, so the reader
    // may not drop or reorder anything the writer stores.
    ASSERT_TRUE(zadD3D11WriteShaderBlob(info, again, error));
    EXPECT_EQ(std::vector<uint8>(again.Data(), again.Data() + again.Length()), a.code);
}

TEST(D3D11Compiler, DamagedBlobsAreRefused)
{
    const Compiled vs = Compile(kVertexShader, "vs_4_0");
    ASSERT_EQ(vs.hr, S_OK);
    zadD3D11Reference::SetPrintMessages(false);
    struct Case {
        const char* name;
        size_t offset; // byte to change (SIZE_MAX: truncate by one byte instead)
        uint8 value;
        const char* reason;
    };
    // Changing a header byte would upset the checksum as well, so the expected reasons also pin
    // the order of the checks: the magic, version and size complaints have to come before the
    // checksum one.
    const Case cases[] = {
        {"magic", 0, 'X', "not a shader byte-code blob"},
        {"format version", 4, 9, "format version"},
        {"total size", 8, 0, "holds"},
        {"checksum", 12, 0, "checksum"},
        {"a record byte", 60, 0x7F, "checksum"},
        {"truncated", SIZE_MAX, 0, "holds"},
    };
    for (const Case& c : cases) {
        std::vector<uint8> bytes = vs.code;
        if (c.offset == SIZE_MAX) {
            bytes.pop_back();
        } else {
            // The value is mixed into the existing byte, not stored over it. With value 0 only the
            // lowest bit flips; 0x7F flips the bits of 0x7E. A new case must not use the value 1,
            // which would cancel out and leave the blob intact.
            bytes[c.offset] = uint8(bytes[c.offset] ^ c.value ^ 0x01);
        }
        zadD3D11ShaderInfo info;
        zadStr error;
        EXPECT_FALSE(zadD3D11ReadShaderBlob(bytes.data(), bytes.size(), info, error)) << c.name;
        EXPECT_NE(std::string(error.c_str()).find(c.reason), std::string::npos) << c.name << ": " << error.c_str();
        void* reflection = nullptr;
        // Reflection has to refuse the same bytes as the reader and leave its output pointer null.
        EXPECT_EQ(D3DReflect(bytes.data(), bytes.size(), IID_ID3D11ShaderReflection, &reflection), E_INVALIDARG);
        EXPECT_EQ(reflection, nullptr);
    }
    zadD3D11ShaderInfo info;
    zadStr error;
    EXPECT_FALSE(zadD3D11ReadShaderBlob(nullptr, 0, info, error));

    // Descriptions the reader would refuse are not written either: a variable beyond its buffer.
    ASSERT_TRUE(zadD3D11ReadShaderBlob(vs.code.data(), vs.code.size(), info, error));
    // A start offset equal to the buffer size is the smallest one that falls outside: a 144-byte
    // buffer ends at byte 143.
    info.variables[0].startOffset = info.constantBuffers[0].size;
    zadArray<uint8> out;
    EXPECT_FALSE(zadD3D11WriteShaderBlob(info, out, error));
    EXPECT_NE(std::string(error.c_str()).find("lies outside"), std::string::npos) << error.c_str();
    zadD3D11Reference::Reset();
}

} // namespace

// Text that makes glslang's HLSL grammar fault (a null dereference in the distribution's
// glslang 12) fails to compile with a message naming the source; the game goes on, and the next
// compile works.
TEST(D3D11Compiler, SourceThatCrashesTheFrontEndFailsToCompile)
{
    for (const char* target : {"ps_4_0", "vs_5_0"}) {
        SCOPED_TRACE(target);
        const Compiled crashed = Compile("float f(int a[b)", target, "progs/mod.shader");
        EXPECT_EQ(crashed.hr, E_FAIL);
        EXPECT_TRUE(crashed.code.empty());
        // Compared as a whole, so the wording, the source label in front and the closing newline
        // are all fixed by this test.
        EXPECT_EQ(crashed.errors, "progs/mod.shader: error: the HLSL front end crashed on this source\n");
    }
    // Runs in the same process after both crashes, so anything the aborted parses left broken in
    // the front end would show up here.
    const Compiled good = Compile("float4 main() : SV_TARGET { return float4(1, 0, 0, 1); }", "ps_4_0");
    EXPECT_EQ(good.hr, S_OK) << good.errors;
    EXPECT_FALSE(good.code.empty());
}
