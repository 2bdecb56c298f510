// ctest-process: shared
// The Direct3D 11 layer's reference device: device creation and the missing adapter, the DXGI
// chain and swap chain, byte-exact maps, updates, copies, resolves, read-back and clears, state
// objects kept by description, queries on the test clock, the debug checks, failure injection,
// recorded draws and object lifetimes.
#include "rhi/d3d11/layer/d3d11Layer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

// The attributes skip index 1 on purpose of the layout test: a layout has to supply ATTRIB0 and
// ATTRIB2, and one that stops after the first element is refused. The loose `tint` lands in the
// implicit constant buffer, four floats or 16 bytes, which is the size of the constant buffer
// bound for the draws.
const char* const kVertexShader = R"(
float4 tint;
struct VSIn { float3 pos : ATTRIB0; float2 uv : ATTRIB2; };
struct VSOut { float4 pos : SV_Position; float2 uv : TEXCOORD0; };
VSOut main(VSIn i) { VSOut o; o.pos = float4(i.pos, 1) * tint; o.uv = i.uv; return o; }
)";

// Declares one texture and one sampler, in slots t0 and s0. The draw test leaves both empty for
// its first draws and still expects no message, so an unbound shader input is not treated as
// misuse there.
const char* const kPixelShader = R"(
Texture2D tex : register(t0);
SamplerState smp : register(s0);
struct PSIn { float4 pos : SV_Position; float2 uv : TEXCOORD0; };
float4 main(PSIn i) : SV_Target { return tex.Sample(smp, i.uv); }
)";

// Compiles one `main` for the given target and returns a copy of the byte code. A failed compile
// leaves `code` null and gives an empty vector, so callers assert that the result is not empty
// before they create a shader from it.
std::vector<uint8> Compile(const char* source, const char* target)
{
    ID3DBlob* code = nullptr;
    ID3DBlob* errors = nullptr;
    const HRESULT hr = D3DCompile(source, std::strlen(source), "test.shader", nullptr, nullptr, "main", target,
                                  D3DCOMPILE_OPTIMIZATION_LEVEL3, 0, &code, &errors);
    // A non-fatal check, because gtest's ASSERT macros need a function returning void. The error
    // blob may be null, in particular after a clean compile, so its text is read only when it
    // exists.
    EXPECT_EQ(hr, S_OK) << (errors ? static_cast<const char*>(errors->GetBufferPointer()) : "");
    std::vector<uint8> bytes;
    if (code) {
        const uint8* p = static_cast<const uint8*>(code->GetBufferPointer());
        // The pointer belongs to the blob, so the bytes have to be copied out before the blob is
        // released.
        bytes.assign(p, p + code->GetBufferSize());
        code->Release();
    }
    if (errors) {
        errors->Release();
    }
    return bytes;
}

// Gives each test a fresh reference device and immediate context, and owns what the test makes.
// Tests hand their references to Keep; TearDown drops them and then checks that the live-object
// count is back where it started, so a reference leaked by a test or by the layer fails the test
// that caused it.
class D3D11Layer : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The reference's settings, messages and counters are static and outlive a test, so they
        // are put back before anything is created.
        zadD3D11Reference::Reset();
        // Many tests provoke errors on purpose. Turning printing off keeps the test log short,
        // while the messages are still stored for HasMessage and MessageCount.
        zadD3D11Reference::SetPrintMessages(false);
        // Taken before the device exists, so the device and the context count as objects that must
        // be gone by the end of TearDown.
        m_liveBefore = zadD3D11Reference::LiveObjectCount();
        const D3D_FEATURE_LEVEL levels[] = {D3D_FEATURE_LEVEL_11_1, D3D_FEATURE_LEVEL_11_0, D3D_FEATURE_LEVEL_10_1,
                                            D3D_FEATURE_LEVEL_10_0};
        // A failure here makes gtest skip the test body but still run TearDown, which is why
        // TearDown checks both pointers for null.
        ASSERT_EQ(D3D11CreateDevice(nullptr, D3D_DRIVER_TYPE_REFERENCE, nullptr, D3D11_CREATE_DEVICE_SINGLETHREADED,
                                    levels, 4, D3D11_SDK_VERSION, &m_device, &m_level, &m_context),
                  S_OK);
    }
    void TearDown() override
    {
        // The test's own references go first, then the context with whatever is still bound to it,
        // then the device. Only after all three can the live count be compared.
        for (IUnknown* object : m_owned) {
            object->Release();
        }
        if (m_context) {
            m_context->Release();
        }
        // A test may release the device and context itself, provided it sets both members to null
        // so that they are not released a second time here.
        if (m_device) {
            m_device->Release();
        }
        // Every object made by a test has gone with its last reference.
        EXPECT_EQ(zadD3D11Reference::LiveObjectCount(), m_liveBefore);
        // Runs after the count is checked, and keeps settings such as injected failures or a
        // lowered feature level from reaching the next test in the same process.
        zadD3D11Reference::Reset();
    }

    // Takes over the caller's reference without adding one, and returns the same pointer for use
    // until TearDown. Pass each reference once and do not release it afterwards, or it is released
    // twice. Null is let through and not stored, so the result of a failed creation can be passed
    // directly.
    template <class T>
    T* Keep(T* object)
    {
        if (object) {
            m_owned.push_back(object);
        }
        return object;
    }

    // Creates a one-layer texture with sample quality 0 and keeps it. `data`, when given, must
    // point to one entry per mip level. The check is non-fatal, so after a failed creation the
    // caller gets whatever pointer the call left, normally null.
    ID3D11Texture2D* Texture(UINT w, UINT h, DXGI_FORMAT format, D3D11_USAGE usage, UINT bind, UINT cpu,
                             UINT samples = 1, UINT mips = 1, const D3D11_SUBRESOURCE_DATA* data = nullptr)
    {
        D3D11_TEXTURE2D_DESC desc{w, h, mips, 1, format, {samples, 0}, usage, bind, cpu, 0};
        ID3D11Texture2D* texture = nullptr;
        EXPECT_EQ(m_device->CreateTexture2D(&desc, data, &texture), S_OK);
        return Keep(texture);
    }
    ID3D11Buffer* Buffer(UINT size, D3D11_USAGE usage, UINT bind, UINT cpu, const void* data = nullptr)
    {
        D3D11_BUFFER_DESC desc{size, usage, bind, cpu, 0, 0};
        D3D11_SUBRESOURCE_DATA init{data, 0, 0};
        ID3D11Buffer* buffer = nullptr;
        // Having no initial data is expressed by a null pointer to the struct, not by a struct
        // whose data pointer is null, hence the choice between `&init` and nullptr.
        EXPECT_EQ(m_device->CreateBuffer(&desc, data ? &init : nullptr, &buffer), S_OK);
        return Keep(buffer);
    }
    // Reads a 2-D texture back through a staging copy, rows tightly packed.
    std::vector<uint8> ReadBack(ID3D11Texture2D* texture, UINT bytesPerPixel)
    {
        D3D11_TEXTURE2D_DESC desc;
        texture->GetDesc(&desc);
        // CopyResource needs the same size, format group and mip count on both sides, so the
        // staging texture repeats the source's mip count although only level 0 is read below. It
        // has one sample, so a multisampled texture has to be resolved first. Each call leaves one
        // more staging texture in the fixture until TearDown.
        ID3D11Texture2D* staging = Texture(desc.Width, desc.Height, desc.Format, D3D11_USAGE_STAGING, 0,
                                           D3D11_CPU_ACCESS_READ, 1, desc.MipLevels);
        m_context->CopyResource(staging, texture);
        D3D11_MAPPED_SUBRESOURCE mapped;
        EXPECT_EQ(m_context->Map(staging, 0, D3D11_MAP_READ, 0, &mapped), S_OK);
        std::vector<uint8> out;
        for (UINT y = 0; y < desc.Height; ++y) {
            // Rows in mapped memory start RowPitch bytes apart, which may be more than the texels
            // need. Copying Width * bytesPerPixel from each row drops the padding: a 3-texel RGBA8
            // row gives 12 bytes whatever the pitch. The caller must pass the format's true texel
            // size.
            const uint8* row = static_cast<const uint8*>(mapped.pData) + y * mapped.RowPitch;
            out.insert(out.end(), row, row + desc.Width * bytesPerPixel);
        }
        m_context->Unmap(staging, 0);
        return out;
    }
    // Searches the messages stored since they were last cleared for a substring. An older message
    // can satisfy it too, so call ClearMessages first when the text could already have been
    // reported.
    bool HasMessage(const char* text) const
    {
        for (UINT i = 0; i < zadD3D11Reference::MessageCount(); ++i) {
            if (std::strstr(zadD3D11Reference::Message(i), text)) {
                return true;
            }
        }
        return false;
    }

    ID3D11Device* m_device = nullptr;
    ID3D11DeviceContext* m_context = nullptr;
    D3D_FEATURE_LEVEL m_level{};
    // Holds one reference per entry, released in the order added.
    std::vector<IUnknown*> m_owned;
    UINT m_liveBefore = 0;
};

// ---- Device creation ---------------------------------------------------------------------------

TEST(D3D11LayerCreate, OnlyTheReferenceDriverGivesADevice)
{
    // This test creates its devices itself with varying arguments, so it uses no fixture and must
    // reset the static state at its start and end. Its suite has its own name because gtest does
    // not allow TEST and TEST_F to share one.
    zadD3D11Reference::Reset();
    struct Case {
        D3D_DRIVER_TYPE driver;
        D3D_FEATURE_LEVEL maxLevel;
        UINT sdk;
        HRESULT expected;
        // Compared only when the creation succeeds; the failing cases carry 0 as a filler.
        D3D_FEATURE_LEVEL level;
    };
    // Driver type, feature-level cap and SDK version vary separately. The first two rows fail on
    // the driver type alone, the last on SDK version 6 where D3D11_SDK_VERSION is 7, and the two
    // middle rows differ only in the cap, which decides the level granted.
    const Case cases[] = {
        {D3D_DRIVER_TYPE_HARDWARE, D3D_FEATURE_LEVEL_11_1, 7, DXGI_ERROR_UNSUPPORTED, D3D_FEATURE_LEVEL(0)},
        {D3D_DRIVER_TYPE_WARP, D3D_FEATURE_LEVEL_11_1, 7, DXGI_ERROR_UNSUPPORTED, D3D_FEATURE_LEVEL(0)},
        {D3D_DRIVER_TYPE_REFERENCE, D3D_FEATURE_LEVEL_11_1, 7, S_OK, D3D_FEATURE_LEVEL_11_1},
        {D3D_DRIVER_TYPE_REFERENCE, D3D_FEATURE_LEVEL_10_0, 7, S_OK, D3D_FEATURE_LEVEL_10_0},
        {D3D_DRIVER_TYPE_REFERENCE, D3D_FEATURE_LEVEL_11_1, 6, E_INVALIDARG, D3D_FEATURE_LEVEL(0)},
    };
    const D3D_FEATURE_LEVEL levels[] = {D3D_FEATURE_LEVEL_11_1, D3D_FEATURE_LEVEL_11_0, D3D_FEATURE_LEVEL_10_1,
                                        D3D_FEATURE_LEVEL_10_0};
    zadD3D11Reference::SetPrintMessages(false);
    for (const Case& c : cases) {
        // The cap limits what the next creation may grant. With a cap of 10_0 the first three
        // entries of `levels` are passed over and the fourth is returned; with 11_1 the first
        // entry is taken.
        zadD3D11Reference::SetMaxFeatureLevel(c.maxLevel);
        ID3D11Device* device = nullptr;
        ID3D11DeviceContext* context = nullptr;
        D3D_FEATURE_LEVEL level = D3D_FEATURE_LEVEL(0);
        EXPECT_EQ(D3D11CreateDevice(nullptr, c.driver, nullptr, 1, levels, 4, c.sdk, &device, &level, &context),
                  c.expected);
        // A refused creation must leave the device pointer null, and the releases below depend on
        // that, because they run only for a device that exists.
        EXPECT_EQ(device != nullptr, c.expected == S_OK);
        if (device) {
            EXPECT_EQ(level, c.level);
            EXPECT_EQ(device->GetFeatureLevel(), c.level);
            context->Release();
            device->Release();
        }
    }
    // Compared with zero, not with an earlier count, so it also relies on tests run before it in
    // this process having freed their objects.
    EXPECT_EQ(zadD3D11Reference::LiveObjectCount(), 0u);
    // The second creation fails from then on when asked to.
    zadD3D11Reference::ResetCallCounts();
    zadD3D11Reference::InjectFailure(zadD3D11Call::CreateDevice, 2, E_FAIL);
    ID3D11Device* device = nullptr;
    // The level list and the level and context outputs may all be null; a caller can ask for the
    // device alone.
    EXPECT_EQ(
        D3D11CreateDevice(nullptr, D3D_DRIVER_TYPE_REFERENCE, nullptr, 0, nullptr, 0, 7, &device, nullptr, nullptr),
        S_OK);
    device->Release();
    EXPECT_EQ(
        D3D11CreateDevice(nullptr, D3D_DRIVER_TYPE_REFERENCE, nullptr, 0, nullptr, 0, 7, &device, nullptr, nullptr),
        E_FAIL);
    EXPECT_EQ(
        D3D11CreateDevice(nullptr, D3D_DRIVER_TYPE_REFERENCE, nullptr, 0, nullptr, 0, 7, &device, nullptr, nullptr),
        E_FAIL);
    // One success and two failures make 3, so a call that is made to fail is counted like the
    // others.
    EXPECT_EQ(zadD3D11Reference::CallCount(zadD3D11Call::CreateDevice), 3u);
    zadD3D11Reference::Reset();
}

TEST_F(D3D11Layer, DxgiChainReportsTheAdapterAndTheSwapChainShowsWhatWasPresented)
{
    // Starting from the default description leaves the fields not set here intact, and the check
    // on the first letter of Description depends on that. The device already exists at this point,
    // so the adapter has to report a description set after device creation.
    DXGI_ADAPTER_DESC adapter = zadD3D11Reference::DefaultAdapterDesc();
    adapter.VendorId = 0x10DE;
    // 512 << 20 is 536,870,912 bytes; shifting the value read back right by 20 gives 512 again.
    adapter.DedicatedVideoMemory = SIZE_T(512) << 20;
    zadD3D11Reference::SetAdapterDesc(adapter);

    IDXGIDevice* dxgiDevice = nullptr;
    // Walks the usual DXGI path from device to adapter to factory. Each step returns a reference
    // of its own, so each is handed to Keep; a missing one would show up in the live count.
    ASSERT_EQ(m_device->QueryInterface(IID_IDXGIDevice, reinterpret_cast<void**>(&dxgiDevice)), S_OK);
    Keep(dxgiDevice);
    IDXGIAdapter* dxgiAdapter = nullptr;
    ASSERT_EQ(dxgiDevice->GetParent(IID_IDXGIAdapter, reinterpret_cast<void**>(&dxgiAdapter)), S_OK);
    Keep(dxgiAdapter);
    DXGI_ADAPTER_DESC read{};
    ASSERT_EQ(dxgiAdapter->GetDesc(&read), S_OK);
    EXPECT_EQ(read.VendorId, 0x10DEu);
    EXPECT_EQ(read.DedicatedVideoMemory >> 20, 512u);
    EXPECT_EQ(read.Description[0], u'z');
    IDXGIFactory* factory = nullptr;
    ASSERT_EQ(dxgiAdapter->GetParent(IID_IDXGIFactory, reinterpret_cast<void**>(&factory)), S_OK);
    Keep(factory);

    DXGI_SWAP_CHAIN_DESC desc{};
    desc.BufferDesc = {
        4, 2, {0, 0}, DXGI_FORMAT_R8G8B8A8_UNORM, DXGI_MODE_SCANLINE_ORDER_UNSPECIFIED, DXGI_MODE_SCALING_UNSPECIFIED};
    desc.SampleDesc = {1, 0};
    desc.BufferUsage = DXGI_USAGE_RENDER_TARGET_OUTPUT;
    desc.BufferCount = 2;
    // A made-up handle that is merely not null; the test opens no window.
    desc.OutputWindow = reinterpret_cast<HWND>(0x1);
    desc.Windowed = TRUE;
    IDXGISwapChain* swapChain = nullptr;
    ASSERT_EQ(factory->CreateSwapChain(m_device, &desc, &swapChain), S_OK);
    Keep(swapChain);
    // Nothing has been presented yet, so there is no image to show. The pitch output may be null.
    EXPECT_EQ(zadD3D11Reference::PresentedImage(swapChain, nullptr), nullptr);

    ID3D11Texture2D* backBuffer = nullptr;
    ASSERT_EQ(swapChain->GetBuffer(0, IID_ID3D11Texture2D, reinterpret_cast<void**>(&backBuffer)), S_OK);
    Keep(backBuffer);
    ID3D11RenderTargetView* rtv = nullptr;
    ASSERT_EQ(m_device->CreateRenderTargetView(backBuffer, nullptr, &rtv), S_OK);
    Keep(rtv);
    const FLOAT red[4] = {1.0f, 0.0f, 0.0f, 1.0f};
    m_context->ClearRenderTargetView(rtv, red);
    ASSERT_EQ(swapChain->Present(1, 0), S_OK);
    EXPECT_EQ(zadD3D11Reference::PresentCount(swapChain), 1u);
    EXPECT_EQ(zadD3D11Reference::LastSyncInterval(swapChain), 1u);
    UINT pitch = 0;
    // The image is compared texel by texel with its own pitch, 16 bytes per row of 4 texels, so
    // padding between rows is not looked at. The expected texel contains zero bytes, which is why
    // memcmp with a length is used and not a string comparison.
    const uint8* shown = zadD3D11Reference::PresentedImage(swapChain, &pitch);
    ASSERT_NE(shown, nullptr);
    for (UINT y = 0; y < 2; ++y) {
        for (UINT x = 0; x < 4; ++x) {
            EXPECT_EQ(0, std::memcmp(shown + y * pitch + x * 4, "\xFF\x00\x00\xFF", 4));
        }
    }
    // What was shown stays while the back buffer is drawn anew.
    const FLOAT blue[4] = {0.0f, 0.0f, 1.0f, 1.0f};
    m_context->ClearRenderTargetView(rtv, blue);
    // `shown` was fetched before the blue clear and is read again through the same pointer, so
    // presenting must have copied the image away from the back buffer.
    EXPECT_EQ(0, std::memcmp(shown, "\xFF\x00\x00\xFF", 4));
    // DXGI accepts sync intervals from 0 to 4, so 5 is the first value refused.
    EXPECT_EQ(swapChain->Present(5, 0), DXGI_ERROR_INVALID_CALL);
    // The zeroed description selects the discard swap effect, where only buffer 0 can be reached
    // although BufferCount is 2. Keep already holds the first back buffer, so reusing the variable
    // loses no reference.
    EXPECT_EQ(swapChain->GetBuffer(1, IID_ID3D11Texture2D, reinterpret_cast<void**>(&backBuffer)),
              DXGI_ERROR_INVALID_CALL);
    EXPECT_EQ(swapChain->SetFullscreenState(TRUE, nullptr), S_OK);
    // Back to windowed mode before the swap chain is released, since DXGI does not allow a
    // full-screen swap chain to be released.
    EXPECT_EQ(swapChain->SetFullscreenState(FALSE, nullptr), S_OK);
}

// ---- Maps --------------------------------------------------------------------------------------

TEST_F(D3D11Layer, MapFollowsUsageAndMapTypeRules)
{
    // Starts at 1 and not 0, so byte 0 tells kept contents (1) from discarded memory (0xCD) and
    // from zeroed memory.
    const uint8 initial[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    ID3D11Buffer* dynamicVb =
        Buffer(16, D3D11_USAGE_DYNAMIC, D3D11_BIND_VERTEX_BUFFER, D3D11_CPU_ACCESS_WRITE, initial);
    ID3D11Buffer* defaultVb = Buffer(16, D3D11_USAGE_DEFAULT, D3D11_BIND_VERTEX_BUFFER, 0, initial);
    ID3D11Buffer* staging = Buffer(16, D3D11_USAGE_STAGING, 0, D3D11_CPU_ACCESS_READ, initial);
    ID3D11Buffer* constants = Buffer(32, D3D11_USAGE_DYNAMIC, D3D11_BIND_CONSTANT_BUFFER, D3D11_CPU_ACCESS_WRITE);
    struct Case {
        const char* name;
        ID3D11Buffer* buffer;
        D3D11_MAP type;
        HRESULT expected;
        int firstByte; // what the mapping shows at byte 0 (-1: not checked)
    };
    // The order matters for `dynamicVb`: the no-overwrite case must come first, while the initial
    // bytes are still there, because the discard that follows swaps in memory filled with 0xCD.
    const Case cases[] = {
        {"no-overwrite keeps the contents", dynamicVb, D3D11_MAP_WRITE_NO_OVERWRITE, S_OK, 1},
        {"discard renames the memory", dynamicVb, D3D11_MAP_WRITE_DISCARD, S_OK, 0xCD},
        {"discard on a constant buffer", constants, D3D11_MAP_WRITE_DISCARD, S_OK, 0xCD},
        {"read of a dynamic buffer", dynamicVb, D3D11_MAP_READ, E_INVALIDARG, -1},
        {"any map of a default buffer", defaultVb, D3D11_MAP_WRITE_DISCARD, E_INVALIDARG, -1},
        {"read of a staging buffer", staging, D3D11_MAP_READ, S_OK, 1},
        {"write to a read-only staging buffer", staging, D3D11_MAP_WRITE, E_INVALIDARG, -1},
        {"discard on staging", staging, D3D11_MAP_WRITE_DISCARD, E_INVALIDARG, -1},
    };
    for (const Case& c : cases) {
        zadD3D11Reference::ClearMessages();
        D3D11_MAPPED_SUBRESOURCE mapped;
        // `mapped` is left uninitialised on purpose of the check below: a refused Map has to write
        // a null pData itself.
        EXPECT_EQ(m_context->Map(c.buffer, 0, c.type, 0, &mapped), c.expected) << c.name;
        if (c.expected == S_OK) {
            EXPECT_EQ(zadD3D11Reference::MessageCount(), 0u) << c.name;
            ASSERT_NE(mapped.pData, nullptr);
            if (c.firstByte >= 0) {
                EXPECT_EQ(static_cast<uint8*>(mapped.pData)[0], c.firstByte) << c.name;
            }
            // Each successful case ends its mapping, or the next case on the same buffer would
            // fail as a second map.
            m_context->Unmap(c.buffer, 0);
        } else {
            EXPECT_EQ(mapped.pData, nullptr) << c.name;
            EXPECT_TRUE(HasMessage("D3D11 ERROR: Map:")) << c.name;
        }
    }
    // Bytes written through a mapping are the buffer's bytes; a second map of a mapped
    // subresource and an unmatched Unmap are misuse.
    D3D11_MAPPED_SUBRESOURCE mapped;
    ASSERT_EQ(m_context->Map(dynamicVb, 0, D3D11_MAP_WRITE_DISCARD, 0, &mapped), S_OK);
    // The copy has to come before the second Map, which is given the same struct and would
    // overwrite the pointer when it is refused. The first mapping stays valid and is ended by the
    // single Unmap below.
    std::memcpy(mapped.pData, initial, 16);
    EXPECT_EQ(m_context->Map(dynamicVb, 0, D3D11_MAP_WRITE_NO_OVERWRITE, 0, &mapped), DXGI_ERROR_INVALID_CALL);
    m_context->Unmap(dynamicVb, 0);
    UINT size = 0;
    // Reads the buffer's storage directly, without another Map, so it shows that the write reached
    // the current memory after the rename.
    EXPECT_EQ(0, std::memcmp(zadD3D11Reference::SubresourceBytes(dynamicVb, 0, nullptr, &size), initial, 16));
    EXPECT_EQ(size, 16u);
    zadD3D11Reference::ClearMessages();
    m_context->Unmap(dynamicVb, 0);
    // Unmap returns nothing, so the stored message is the only sign of the misuse.
    EXPECT_TRUE(HasMessage("is not mapped"));
}

// ---- Update, copies, read-back -----------------------------------------------------------------

TEST_F(D3D11Layer, UpdateCopyAndStagingReadBackAreByteExact)
{
    // 3 x 2 RGBA8: each texel's bytes are (x, y, level, 0xAA).
    std::vector<uint8> level0;
    for (UINT y = 0; y < 2; ++y) {
        for (UINT x = 0; x < 3; ++x) {
            level0.insert(level0.end(), {uint8(x), uint8(y), 0, 0xAA});
        }
    }
    const uint8 level1[4] = {0, 0, 1, 0xAA};
    // Row pitches for the two levels: 3 texels of 4 bytes make 12, and level 1 of a 3 x 2 texture
    // is 1 x 1 (both sizes halved and rounded down), so 4.
    const D3D11_SUBRESOURCE_DATA init[2] = {{level0.data(), 12, 0}, {level1, 4, 0}};
    ID3D11Texture2D* texture =
        Texture(3, 2, DXGI_FORMAT_R8G8B8A8_UNORM, D3D11_USAGE_DEFAULT, D3D11_BIND_SHADER_RESOURCE, 0, 1, 2, init);
    EXPECT_EQ(ReadBack(texture, 4), level0);
    UINT pitch = 0;
    // ReadBack returns level 0 alone, so level 1 is checked in the storage itself. Its pitch may
    // include padding, hence at least 4 and not exactly 4.
    const uint8* mip1 = zadD3D11Reference::SubresourceBytes(texture, 1, &pitch, nullptr);
    ASSERT_NE(mip1, nullptr);
    EXPECT_EQ(0, std::memcmp(mip1, level1, 4));
    EXPECT_GE(pitch, 4u);

    // A box update writes exactly its rectangle.
    const uint8 patch[2 * 4] = {0xF0, 0xF1, 0xF2, 0xF3, 0xE0, 0xE1, 0xE2, 0xE3};
    // A box is left, top, front, right, bottom, back, with the last three exclusive. This one
    // covers x = 1 and 2 in row 1, two texels, which matches the 8 bytes of `patch`.
    const D3D11_BOX box{1, 1, 0, 3, 2, 1};
    m_context->UpdateSubresource(texture, 0, &box, patch, 8, 0);
    std::vector<uint8> expected = level0;
    // Texel (1,1) in a tightly packed image 3 texels wide is number 1 * 3 + 1 = 4, so the patch
    // starts at byte 16 and fills the rest of the last row.
    std::memcpy(&expected[(1 * 3 + 1) * 4], patch, 8);
    EXPECT_EQ(ReadBack(texture, 4), expected);

    // A region copy: the source's (1,0)-(3,2) rectangle lands at the destination's origin.
    ID3D11Texture2D* dst =
        Texture(2, 2, DXGI_FORMAT_R8G8B8A8_UNORM, D3D11_USAGE_DEFAULT, D3D11_BIND_SHADER_RESOURCE, 0);
    const D3D11_BOX region{1, 0, 0, 3, 2, 1};
    // The source still carries the patch, so the copy must bring over the updated texels and not
    // the initial ones.
    m_context->CopySubresourceRegion(dst, 0, 0, 0, 0, texture, 0, &region);
    std::vector<uint8> copied;
    for (UINT y = 0; y < 2; ++y) {
        // Columns 1 and 2 of each source row: bytes 4 to 11 for y = 0 and 16 to 23 for y = 1,
        // together the 16 bytes of the 2 x 2 destination.
        copied.insert(copied.end(), expected.begin() + (y * 3 + 1) * 4, expected.begin() + (y * 3 + 3) * 4);
    }
    EXPECT_EQ(ReadBack(dst, 4), copied);

    // Whole copies need matching layouts; typeless and typed formats of one group match.
    ID3D11Texture2D* typeless =
        Texture(3, 2, DXGI_FORMAT_R8G8B8A8_TYPELESS, D3D11_USAGE_DEFAULT, D3D11_BIND_SHADER_RESOURCE, 0, 1, 2);
    m_context->CopyResource(typeless, texture);
    // Checking level 1 shows that a whole copy carries every mip level, not just the first.
    EXPECT_EQ(0, std::memcmp(zadD3D11Reference::SubresourceBytes(typeless, 1, nullptr, nullptr), level1, 4));
    zadD3D11Reference::ClearMessages();
    // The destination is 2 x 2 with one level and the source 3 x 2 with two. The call returns
    // nothing, so refusal is seen from the message and from the destination keeping its old bytes.
    m_context->CopyResource(dst, texture);
    EXPECT_TRUE(HasMessage("CopyResource"));
    EXPECT_EQ(ReadBack(dst, 4), copied);
    zadD3D11Reference::ClearMessages();
    // The right edge of 4 goes one texel past the 3-texel width.
    const D3D11_BOX outside{2, 0, 0, 4, 1, 1};
    m_context->CopySubresourceRegion(dst, 0, 0, 0, 0, texture, 0, &outside);
    EXPECT_TRUE(HasMessage("lies outside"));
}

TEST_F(D3D11Layer, ResolveAveragesTheSamples)
{
    struct Case {
        DXGI_FORMAT format;
        UINT bytes;
        std::vector<std::vector<uint8>> samples; // one texel per sample
        std::vector<uint8> expected;
    };
    // Splits a half float into its bytes, low byte first as stored in the texture: 0x3C00 becomes
    // {0x00, 0x3C}.
    auto half = [](uint16 h) { return std::vector<uint8>{uint8(h), uint8(h >> 8)}; };
    // The 8-bit averages round to nearest with halves going up. By channel: 255 / 4 = 63.75 gives
    // 64, 100 / 4 = 25, 510 / 4 = 127.5 gives 128, and 10 / 4 = 2.5 gives 3. The inputs are picked
    // so that truncation would give a different answer in three of the four channels.
    const Case cases[] = {
        {DXGI_FORMAT_R8G8B8A8_UNORM,
         4,
         {{0, 10, 255, 1}, {255, 20, 255, 2}, {0, 30, 0, 3}, {0, 40, 0, 4}},
         {64, 25, 128, 3}},
        // Half floats 1.0 (0x3C00), 2.0 (0x4000), 0.0, 1.0: the average is 1.0.
        {DXGI_FORMAT_R16_FLOAT, 2, {half(0x3C00), half(0x4000), half(0x0000), half(0x3C00)}, half(0x3C00)},
    };
    for (const Case& c : cases) {
        ID3D11Texture2D* ms = Texture(2, 1, c.format, D3D11_USAGE_DEFAULT, D3D11_BIND_RENDER_TARGET, 0, 4);
        ID3D11Texture2D* single = Texture(2, 1, c.format, D3D11_USAGE_DEFAULT, D3D11_BIND_SHADER_RESOURCE, 0);
        // Write the samples of texel 1 straight into the multisampled bytes.
        uint8* bytes = const_cast<uint8*>(zadD3D11Reference::SubresourceBytes(ms, 0, nullptr, nullptr));
        for (UINT s = 0; s < 4; ++s) {
            std::memcpy(bytes + 4 * c.bytes + s * c.bytes, c.samples[s].data(), c.bytes);
        }
        m_context->ResolveSubresource(single, 0, ms, 0, c.format);
        const uint8* resolved = zadD3D11Reference::SubresourceBytes(single, 0, nullptr, nullptr);
        EXPECT_EQ(std::vector<uint8>(resolved + c.bytes, resolved + 2 * c.bytes), c.expected) << c.format;
        // Texel 0 was not written, so it must resolve to zero. This catches samples taken from the
        // neighbouring texel and relies on new textures starting out zeroed.
        EXPECT_EQ(std::vector<uint8>(resolved, resolved + c.bytes), std::vector<uint8>(c.bytes, 0)) << c.format;
    }
    EXPECT_EQ(zadD3D11Reference::MessageCount(), 0u);
}

TEST_F(D3D11Layer, ClearsWriteTheEncodedValue)
{
    struct Case {
        DXGI_FORMAT format;
        FLOAT color[4];
        std::vector<uint8> texel;
    };
    // Normalised values are clamped and then rounded: 0.5 * 255 = 127.5 gives 128, 2.0 gives 255
    // and -1.0 gives 0. Float formats keep the value, low byte first: -2.0 as a half is 0xC000,
    // and 0.25 as a 32-bit float is 0x3E800000. Colour channels the format lacks are ignored.
    const Case cases[] = {
        {DXGI_FORMAT_R8G8B8A8_UNORM, {1.0f, 0.5f, 0.0f, 2.0f}, {255, 128, 0, 255}},
        {DXGI_FORMAT_R8_UNORM, {-1.0f, 1.0f, 1.0f, 1.0f}, {0}},
        {DXGI_FORMAT_R16G16_FLOAT, {1.0f, -2.0f, 0.0f, 0.0f}, {0x00, 0x3C, 0x00, 0xC0}},
        {DXGI_FORMAT_R32_FLOAT, {0.25f, 0.0f, 0.0f, 0.0f}, {0x00, 0x00, 0x80, 0x3E}},
    };
    for (const Case& c : cases) {
        ID3D11Texture2D* texture =
            Texture(2, 2, c.format, D3D11_USAGE_DEFAULT, D3D11_BIND_RENDER_TARGET | D3D11_BIND_SHADER_RESOURCE, 0);
        ID3D11RenderTargetView* rtv = nullptr;
        ASSERT_EQ(m_device->CreateRenderTargetView(texture, nullptr, &rtv), S_OK);
        Keep(rtv);
        m_context->ClearRenderTargetView(rtv, c.color);
        std::vector<uint8> expected;
        for (int i = 0; i < 4; ++i) {
            expected.insert(expected.end(), c.texel.begin(), c.texel.end());
        }
        // The expected texel's length doubles as the format's bytes per texel.
        EXPECT_EQ(ReadBack(texture, UINT(c.texel.size())), expected) << c.format;
    }
    // Depth and stencil clear separately.
    ID3D11Texture2D* depth =
        Texture(1, 1, DXGI_FORMAT_D24_UNORM_S8_UINT, D3D11_USAGE_DEFAULT, D3D11_BIND_DEPTH_STENCIL, 0);
    ID3D11DepthStencilView* dsv = nullptr;
    ASSERT_EQ(m_device->CreateDepthStencilView(depth, nullptr, &dsv), S_OK);
    Keep(dsv);
    // Points into the texture's storage, so the same pointer shows the result of each clear below
    // without a copy.
    const uint8* texel = zadD3D11Reference::SubresourceBytes(depth, 0, nullptr, nullptr);
    m_context->ClearDepthStencilView(dsv, D3D11_CLEAR_DEPTH | D3D11_CLEAR_STENCIL, 1.0f, 0x5A);
    // Depth takes the low 24 bits and stencil the top byte. Depth 1.0 is 0xFFFFFF, so the bytes
    // read FF FF FF followed by the stencil value.
    EXPECT_EQ(std::vector<uint8>(texel, texel + 4), (std::vector<uint8>{0xFF, 0xFF, 0xFF, 0x5A}));
    // The flags decide which part is written. Stencil 0 is passed here but must not be stored, and
    // likewise the depth of 0.5 in the stencil-only clear below.
    m_context->ClearDepthStencilView(dsv, D3D11_CLEAR_DEPTH, 0.0f, 0);
    EXPECT_EQ(std::vector<uint8>(texel, texel + 4), (std::vector<uint8>{0x00, 0x00, 0x00, 0x5A}));
    m_context->ClearDepthStencilView(dsv, D3D11_CLEAR_STENCIL, 0.5f, 7);
    EXPECT_EQ(std::vector<uint8>(texel, texel + 4), (std::vector<uint8>{0x00, 0x00, 0x00, 0x07}));
    // Has to be checked before the next clear, which is meant to raise a message.
    EXPECT_EQ(zadD3D11Reference::MessageCount(), 0u);
    m_context->ClearDepthStencilView(dsv, D3D11_CLEAR_DEPTH, 1.5f, 0);
    EXPECT_TRUE(HasMessage("outside 0..1"));
}

// ---- State objects -----------------------------------------------------------------------------

TEST_F(D3D11Layer, StateObjectsKeepTheirDescriptionAndRefuseInvalidOnes)
{
    D3D11_BLEND_DESC blend{};
    // All eight targets are filled in, since a zeroed entry would hold 0 as its blend factors and
    // operations, which is not a valid value for either.
    for (D3D11_RENDER_TARGET_BLEND_DESC& t : blend.RenderTarget) {
        t = {TRUE,
             D3D11_BLEND_SRC_ALPHA,
             D3D11_BLEND_INV_SRC_ALPHA,
             D3D11_BLEND_OP_ADD,
             D3D11_BLEND_ZERO,
             D3D11_BLEND_ZERO,
             D3D11_BLEND_OP_ADD,
             D3D11_COLOR_WRITE_ENABLE_ALL};
    }
    ID3D11BlendState* state = nullptr;
    ASSERT_EQ(m_device->CreateBlendState(&blend, &state), S_OK);
    Keep(state);
    D3D11_BLEND_DESC read{};
    state->GetDesc(&read);
    EXPECT_EQ(0, std::memcmp(&read, &blend, sizeof(blend)));

    // A colour factor cannot blend alpha.
    blend.RenderTarget[0].SrcBlendAlpha = D3D11_BLEND_DEST_COLOR;
    EXPECT_EQ(m_device->CreateBlendState(&blend, &state), E_INVALIDARG);
    // The variable still held the first state, so a null here shows that the failed creation
    // cleared its output. Keep owns the first state, so nothing is lost.
    EXPECT_EQ(state, nullptr);
    EXPECT_TRUE(HasMessage("alpha blend factors"));

    D3D11_SAMPLER_DESC sampler{D3D11_FILTER_ANISOTROPIC,
                               D3D11_TEXTURE_ADDRESS_WRAP,
                               D3D11_TEXTURE_ADDRESS_WRAP,
                               D3D11_TEXTURE_ADDRESS_WRAP,
                               0.0f,
                               16,
                               D3D11_COMPARISON_NEVER,
                               {0, 0, 0, 0},
                               0.0f,
                               D3D11_FLOAT32_MAX};
    ID3D11SamplerState* s = nullptr;
    ASSERT_EQ(m_device->CreateSamplerState(&sampler, &s), S_OK);
    Keep(s);
    D3D11_SAMPLER_DESC sread{};
    s->GetDesc(&sread);
    EXPECT_EQ(0, std::memcmp(&sread, &sampler, sizeof(sampler)));
    // 16 was accepted above and is the upper limit of anisotropy in Direct3D 11, so 17 is the
    // first value past it.
    sampler.MaxAnisotropy = 17;
    EXPECT_EQ(m_device->CreateSamplerState(&sampler, &s), E_INVALIDARG);

    D3D11_RASTERIZER_DESC raster{D3D11_FILL_SOLID, D3D11_CULL_BACK, TRUE, 0, 0.0f, 0.0f, TRUE, FALSE, FALSE, FALSE};
    ID3D11RasterizerState* r = nullptr;
    ASSERT_EQ(m_device->CreateRasterizerState(&raster, &r), S_OK);
    Keep(r);
    // The cull modes start at 1, so 0 names none of them.
    raster.CullMode = D3D11_CULL_MODE(0);
    EXPECT_EQ(m_device->CreateRasterizerState(&raster, &r), E_INVALIDARG);
}

// ---- Queries -----------------------------------------------------------------------------------

// Answers from a test clock that moves one tick per poll.
class ClockSource : public zadD3D11QuerySource {
public:
    // The number of polls that answer S_FALSE before a result is given; a negative value means the
    // result never comes.
    int32 PendingPolls(D3D11_QUERY kind) override { return pending; }
    UINT64 OcclusionSamples() override { return samples; }
    UINT64 Timestamp() override { return clock; }
    UINT64 Frequency() override { return 1000; }
    bool Disjoint() override { return disjoint; }
    // The clock moves only here, which lets a test work out timestamps exactly by counting its
    // GetData calls.
    void OnPoll() override { ++clock; }

    int32 pending = 0;
    UINT64 samples = 0;
    UINT64 clock = 100;
    bool disjoint = false;
};

TEST_F(D3D11Layer, QueriesAnswerFromTheSourceAfterThePendingPolls)
{
    ClockSource source;
    // The reference is given a pointer to a local object, so it has to be unset before this test
    // returns, as the last line does.
    zadD3D11Reference::SetQuerySource(&source);
    auto query = [&](D3D11_QUERY kind) {
        D3D11_QUERY_DESC desc{kind, 0};
        ID3D11Query* q = nullptr;
        EXPECT_EQ(m_device->CreateQuery(&desc, &q), S_OK);
        return Keep(q);
    };

    ID3D11Query* occlusion = query(D3D11_QUERY_OCCLUSION);
    // Two polls answer S_FALSE and leave `samples` at 0; the third delivers 1234.
    source.pending = 2;
    source.samples = 1234;
    m_context->Begin(occlusion);
    m_context->End(occlusion);
    UINT64 samples = 0;
    EXPECT_EQ(m_context->GetData(occlusion, &samples, 8, 0), S_FALSE);
    EXPECT_EQ(m_context->GetData(occlusion, &samples, 8, 0), S_FALSE);
    EXPECT_EQ(samples, 0u);
    EXPECT_EQ(m_context->GetData(occlusion, &samples, 8, 0), S_OK);
    EXPECT_EQ(samples, 1234u);

    // Timestamps read the clock when ended; each poll moves it on.
    source.pending = 1;
    // The occlusion polls above have moved the clock on, so it is set back for round numbers.
    source.clock = 100;
    ID3D11Query* begin = query(D3D11_QUERY_TIMESTAMP);
    ID3D11Query* end = query(D3D11_QUERY_TIMESTAMP);
    m_context->End(begin);
    // Null data with size 0 polls without fetching a result. It counts as a poll all the same: it
    // uses up the one pending poll and moves the clock from 100 to 101.
    EXPECT_EQ(m_context->GetData(begin, nullptr, 0, D3D11_ASYNC_GETDATA_DONOTFLUSH), S_FALSE);
    m_context->End(end);
    UINT64 t0 = 0, t1 = 0;
    EXPECT_EQ(m_context->GetData(begin, &t0, 8, D3D11_ASYNC_GETDATA_DONOTFLUSH), S_OK);
    EXPECT_EQ(m_context->GetData(end, &t1, 8, D3D11_ASYNC_GETDATA_DONOTFLUSH), S_FALSE);
    EXPECT_EQ(m_context->GetData(end, &t1, 8, D3D11_ASYNC_GETDATA_DONOTFLUSH), S_OK);
    // `begin` was ended at 100 and `end` after one poll, at 101. The later polls moved the clock
    // further without changing either value, so a timestamp is fixed at End and not when it is
    // read.
    EXPECT_EQ(t0, 100u);
    EXPECT_EQ(t1, 101u);

    source.pending = 0;
    source.disjoint = true;
    ID3D11Query* disjoint = query(D3D11_QUERY_TIMESTAMP_DISJOINT);
    m_context->Begin(disjoint);
    m_context->End(disjoint);
    D3D11_QUERY_DATA_TIMESTAMP_DISJOINT data{};
    EXPECT_EQ(m_context->GetData(disjoint, &data, sizeof(data), 0), S_OK);
    EXPECT_EQ(data.Frequency, 1000u);
    EXPECT_EQ(data.Disjoint, TRUE);

    // A query that never finishes answers S_FALSE for ever.
    source.pending = -1;
    m_context->Begin(occlusion);
    m_context->End(occlusion);
    for (int i = 0; i < 100; ++i) {
        // An ASSERT, so a wrong answer stops the loop at once and does not report up to 100
        // failures.
        ASSERT_EQ(m_context->GetData(occlusion, &samples, 8, 0), S_FALSE);
    }
    EXPECT_EQ(zadD3D11Reference::MessageCount(), 0u);

    // Misuse: reading a query that was not ended, the wrong size, Begin on a timestamp.
    m_context->Begin(occlusion);
    EXPECT_EQ(m_context->GetData(occlusion, &samples, 8, 0), DXGI_ERROR_INVALID_CALL);
    // The disjoint query has ended, so its state is fine; what is refused is the size of 8, as its
    // result struct also holds the Disjoint flag after the 8-byte frequency.
    EXPECT_EQ(m_context->GetData(disjoint, &samples, 8, 0), E_INVALIDARG);
    m_context->Begin(begin);
    EXPECT_TRUE(HasMessage("has not been ended"));
    EXPECT_TRUE(HasMessage("data size 8"));
    EXPECT_TRUE(HasMessage("only ended"));
    zadD3D11Reference::SetQuerySource(nullptr);
}

// ---- Debug checks ------------------------------------------------------------------------------

TEST_F(D3D11Layer, CreationMisuseIsRefusedAndReported)
{
    struct Case {
        const char* name;
        D3D11_BUFFER_DESC desc;
        const char* message;
    };
    // Each row breaks one rule and is otherwise acceptable, so both the refusal and the text
    // looked for belong to that rule. When adding a row, keep the other fields valid, or a
    // different check may answer first.
    const Case buffers[] = {
        {"constant buffer not a multiple of 16",
         {20, D3D11_USAGE_DYNAMIC, D3D11_BIND_CONSTANT_BUFFER, D3D11_CPU_ACCESS_WRITE, 0, 0},
         "multiple of 16"},
        {"dynamic without CPU write", {16, D3D11_USAGE_DYNAMIC, D3D11_BIND_VERTEX_BUFFER, 0, 0, 0}, "DYNAMIC"},
        {"default with CPU access",
         {16, D3D11_USAGE_DEFAULT, D3D11_BIND_VERTEX_BUFFER, D3D11_CPU_ACCESS_READ, 0, 0},
         "DEFAULT"},
        {"staging bound to the pipeline",
         {16, D3D11_USAGE_STAGING, D3D11_BIND_VERTEX_BUFFER, D3D11_CPU_ACCESS_READ, 0, 0},
         "STAGING"},
        {"immutable without data", {16, D3D11_USAGE_IMMUTABLE, D3D11_BIND_VERTEX_BUFFER, 0, 0, 0}, "IMMUTABLE"},
        {"constant buffer with other bindings",
         {16, D3D11_USAGE_DYNAMIC, D3D11_BIND_CONSTANT_BUFFER | D3D11_BIND_VERTEX_BUFFER, D3D11_CPU_ACCESS_WRITE, 0, 0},
         "other bind flags"},
        {"zero bytes", {0, D3D11_USAGE_DEFAULT, D3D11_BIND_VERTEX_BUFFER, 0, 0, 0}, "ByteWidth is 0"},
    };
    for (const Case& c : buffers) {
        zadD3D11Reference::ClearMessages();
        ID3D11Buffer* buffer = nullptr;
        EXPECT_EQ(m_device->CreateBuffer(&c.desc, nullptr, &buffer), E_INVALIDARG) << c.name;
        EXPECT_EQ(buffer, nullptr) << c.name;
        // The first stored message is printed on failure, to show which check answered in place of
        // the expected one.
        EXPECT_TRUE(HasMessage(c.message)) << c.name << ": " << zadD3D11Reference::Message(0);
    }

    struct TextureCase {
        const char* name;
        D3D11_TEXTURE2D_DESC desc;
        const char* message;
    };
    // The numbers open with width, height, mip levels and array size; the braces hold sample count
    // and quality. A 4 x 4 texture has three levels (4, 2, 1), so 4 is one too many. The array row
    // shows that this layer takes single-layer textures only.
    const TextureCase textures[] = {
        {"too many mips",
         {4, 4, 4, 1, DXGI_FORMAT_R8G8B8A8_UNORM, {1, 0}, D3D11_USAGE_DEFAULT, D3D11_BIND_SHADER_RESOURCE, 0, 0},
         "MipLevels"},
        {"depth format as shader input",
         {4, 4, 1, 1, DXGI_FORMAT_D24_UNORM_S8_UINT, {1, 0}, D3D11_USAGE_DEFAULT, D3D11_BIND_SHADER_RESOURCE, 0, 0},
         "cannot be bound"},
        {"colour format as depth buffer",
         {4, 4, 1, 1, DXGI_FORMAT_R8G8B8A8_UNORM, {1, 0}, D3D11_USAGE_DEFAULT, D3D11_BIND_DEPTH_STENCIL, 0, 0},
         "cannot be bound"},
        {"multisampled with mips",
         {4, 4, 2, 1, DXGI_FORMAT_R8G8B8A8_UNORM, {4, 0}, D3D11_USAGE_DEFAULT, D3D11_BIND_RENDER_TARGET, 0, 0},
         "multisampled"},
        {"quality beyond the levels",
         {4, 4, 1, 1, DXGI_FORMAT_R8G8B8A8_UNORM, {4, 1}, D3D11_USAGE_DEFAULT, D3D11_BIND_RENDER_TARGET, 0, 0},
         "quality"},
        {"three samples",
         {4, 4, 1, 1, DXGI_FORMAT_R8G8B8A8_UNORM, {3, 0}, D3D11_USAGE_DEFAULT, D3D11_BIND_RENDER_TARGET, 0, 0},
         "sample count"},
        {"array texture",
         {4, 4, 1, 2, DXGI_FORMAT_R8G8B8A8_UNORM, {1, 0}, D3D11_USAGE_DEFAULT, D3D11_BIND_SHADER_RESOURCE, 0, 0},
         "ArraySize"},
    };
    for (const TextureCase& c : textures) {
        zadD3D11Reference::ClearMessages();
        ID3D11Texture2D* texture = nullptr;
        EXPECT_EQ(m_device->CreateTexture2D(&c.desc, nullptr, &texture), E_INVALIDARG) << c.name;
        EXPECT_TRUE(HasMessage(c.message)) << c.name << ": " << zadD3D11Reference::Message(0);
    }

    // Views: typeless resources are viewed through a typed format of their group only.
    ID3D11Texture2D* depth = Texture(4, 4, DXGI_FORMAT_R24G8_TYPELESS, D3D11_USAGE_DEFAULT,
                                     D3D11_BIND_DEPTH_STENCIL | D3D11_BIND_SHADER_RESOURCE, 0);
    ID3D11ShaderResourceView* srv = nullptr;
    // Without a description the view takes the resource's own format, which is typeless here, so
    // there is nothing to read it as.
    EXPECT_EQ(m_device->CreateShaderResourceView(depth, nullptr, &srv), E_INVALIDARG);
    D3D11_SHADER_RESOURCE_VIEW_DESC srvDesc{};
    srvDesc.Format = DXGI_FORMAT_R24_UNORM_X8_TYPELESS;
    srvDesc.ViewDimension = D3D11_SRV_DIMENSION_TEXTURE2D;
    srvDesc.Texture2D = {0, 1};
    EXPECT_EQ(m_device->CreateShaderResourceView(depth, &srvDesc, &srv), S_OK);
    Keep(srv);
    // R32_FLOAT is also 32 bits wide but belongs to another format group, so equal size is not
    // enough.
    srvDesc.Format = DXGI_FORMAT_R32_FLOAT;
    EXPECT_EQ(m_device->CreateShaderResourceView(depth, &srvDesc, &srv), E_INVALIDARG);
    D3D11_DEPTH_STENCIL_VIEW_DESC dsvDesc{};
    dsvDesc.Format = DXGI_FORMAT_D24_UNORM_S8_UINT;
    // A multisampled view dimension does not fit a texture with one sample. Changing just the
    // dimension below makes the same description valid.
    dsvDesc.ViewDimension = D3D11_DSV_DIMENSION_TEXTURE2DMS;
    ID3D11DepthStencilView* dsv = nullptr;
    EXPECT_EQ(m_device->CreateDepthStencilView(depth, &dsvDesc, &dsv), E_INVALIDARG);
    dsvDesc.ViewDimension = D3D11_DSV_DIMENSION_TEXTURE2D;
    EXPECT_EQ(m_device->CreateDepthStencilView(depth, &dsvDesc, &dsv), S_OK);
    Keep(dsv);
}

// One view creation of the device over a resource (no description), releasing the view it made;
// gives the creation's result.
template <typename Desc, typename View>
std::function<HRESULT(ID3D11Resource*)>
ViewCreation(ID3D11Device* device, HRESULT (ID3D11Device::*create)(ID3D11Resource*, const Desc*, View**))
{
    // The template works out the description and view types from the member pointer, and
    // std::function hides them again, so three differently typed creations fit into one table.
    // Releasing the view at once means callers receive only the result and own nothing.
    return [device, create](ID3D11Resource* r) {
        View* v = nullptr;
        const HRESULT hr = (device->*create)(r, nullptr, &v);
        if (v) {
            v->Release();
        }
        return hr;
    };
}

// The checks the three view creations share: what the view is made of, its bind flag, and an
// injected failure answered before anything is looked at.
TEST_F(D3D11Layer, ViewCreationsRefuseWrongResourcesAlike)
{
    ID3D11Buffer* buffer = Buffer(64, D3D11_USAGE_DEFAULT, D3D11_BIND_VERTEX_BUFFER, 0);
    // Has no bind flags at all, so it fails the flag check of each of the three view kinds.
    ID3D11Texture2D* plain = Texture(4, 4, DXGI_FORMAT_R8G8B8A8_UNORM, D3D11_USAGE_DEFAULT, 0, 0);
    ID3D11Texture2D* usable = Texture(4, 4, DXGI_FORMAT_R8G8B8A8_UNORM, D3D11_USAGE_DEFAULT,
                                      D3D11_BIND_SHADER_RESOURCE | D3D11_BIND_RENDER_TARGET, 0);
    ID3D11Texture2D* depth =
        Texture(4, 4, DXGI_FORMAT_D24_UNORM_S8_UINT, D3D11_USAGE_DEFAULT, D3D11_BIND_DEPTH_STENCIL, 0);
    struct ViewCase {
        const char* call;
        zadD3D11Call kind;
        std::function<HRESULT(ID3D11Resource*)> create;
        // The expected wording differs between the calls: the shader view speaks of a texture, the
        // other two of a 2-D texture.
        const char* notATexture;
        const char* bindName;
        ID3D11Resource* fits;
    };
    ID3D11Device* device = m_device;
    const ViewCase cases[] = {
        {"CreateShaderResourceView", zadD3D11Call::CreateShaderResourceView,
         ViewCreation(device, &ID3D11Device::CreateShaderResourceView), "not a texture of this device",
         "BIND_SHADER_RESOURCE", usable},
        {"CreateRenderTargetView", zadD3D11Call::CreateRenderTargetView,
         ViewCreation(device, &ID3D11Device::CreateRenderTargetView), "not a 2-D texture of this device",
         "BIND_RENDER_TARGET", usable},
        {"CreateDepthStencilView", zadD3D11Call::CreateDepthStencilView,
         ViewCreation(device, &ID3D11Device::CreateDepthStencilView), "not a 2-D texture of this device",
         "BIND_DEPTH_STENCIL", depth},
    };
    for (const ViewCase& c : cases) {
        zadD3D11Reference::ClearMessages();
        EXPECT_EQ(c.create(buffer), E_INVALIDARG) << c.call;
        EXPECT_TRUE(HasMessage((std::string("D3D11 ERROR: ") + c.call + ": " + c.notATexture).c_str())) << c.call;
        EXPECT_EQ(c.create(nullptr), E_INVALIDARG) << c.call;
        zadD3D11Reference::ClearMessages();
        EXPECT_EQ(c.create(plain), E_INVALIDARG) << c.call;
        EXPECT_TRUE(HasMessage((std::string(c.call) + ": the resource was not created with " + c.bindName).c_str()))
            << c.call;
        zadD3D11Reference::ClearMessages();
        EXPECT_EQ(c.create(c.fits), S_OK) << c.call;
        EXPECT_EQ(zadD3D11Reference::MessageCount(), 0u) << c.call;
        // The same resource was accepted a moment ago, so E_FAIL here can only come from the
        // injection.
        zadD3D11Reference::InjectFailure(c.kind, 1, E_FAIL);
        EXPECT_EQ(c.create(c.fits), E_FAIL) << c.call;
        zadD3D11Reference::ClearFailures();
    }
}

// ---- Failure injection and device removal ------------------------------------------------------

TEST_F(D3D11Layer, InjectedFailuresStartAtTheNthCallAndRemovalSticks)
{
    // The first call still works and the second and later ones fail, until the failures are
    // cleared.
    zadD3D11Reference::InjectFailure(zadD3D11Call::CreateBuffer, 2, E_FAIL);
    const D3D11_BUFFER_DESC desc{16, D3D11_USAGE_DEFAULT, D3D11_BIND_VERTEX_BUFFER, 0, 0, 0};
    ID3D11Buffer* buffer = nullptr;
    EXPECT_EQ(m_device->CreateBuffer(&desc, nullptr, &buffer), S_OK);
    Keep(buffer);
    EXPECT_EQ(m_device->CreateBuffer(&desc, nullptr, &buffer), E_FAIL);
    EXPECT_EQ(m_device->CreateBuffer(&desc, nullptr, &buffer), E_FAIL);
    // An ordinary error leaves the device usable; only the device errors below take it away.
    EXPECT_EQ(m_device->GetDeviceRemovedReason(), S_OK);
    zadD3D11Reference::ClearFailures();

    // A hung device: the call answers DEVICE_REMOVED, the reason is HUNG, and every later
    // creation and map fails the same way.
    zadD3D11Reference::InjectFailure(zadD3D11Call::CreateTexture2D, 1, DXGI_ERROR_DEVICE_HUNG);
    const D3D11_TEXTURE2D_DESC tdesc{
        4, 4, 1, 1, DXGI_FORMAT_R8G8B8A8_UNORM, {1, 0}, D3D11_USAGE_DEFAULT, D3D11_BIND_SHADER_RESOURCE, 0, 0};
    ID3D11Texture2D* texture = nullptr;
    EXPECT_EQ(m_device->CreateTexture2D(&tdesc, nullptr, &texture), DXGI_ERROR_DEVICE_REMOVED);
    EXPECT_EQ(m_device->GetDeviceRemovedReason(), DXGI_ERROR_DEVICE_HUNG);
    // With the injection gone, the failures that follow come from the removed device itself.
    zadD3D11Reference::ClearFailures();
    EXPECT_EQ(m_device->CreateBuffer(&desc, nullptr, &buffer), DXGI_ERROR_DEVICE_REMOVED);
    D3D11_MAPPED_SUBRESOURCE mapped;
    // Removal is answered ahead of the usual checks: `buffer` could not be mapped this way in any
    // case, and the answer is still DEVICE_REMOVED and not E_INVALIDARG.
    EXPECT_EQ(m_context->Map(buffer, 0, D3D11_MAP_WRITE_DISCARD, 0, &mapped), DXGI_ERROR_DEVICE_REMOVED);
    // One success, two injected failures and one refusal after removal: refused calls count as
    // well.
    EXPECT_EQ(zadD3D11Reference::CallCount(zadD3D11Call::CreateBuffer), 4u);

    // Calls that return nothing cannot be made to fail.
    zadD3D11Reference::InjectFailure(zadD3D11Call::Draw, 1, E_FAIL);
    EXPECT_TRUE(HasMessage("cannot be made to fail"));
}

TEST(D3D11LayerErrors, SystemTextsNameTheCodes)
{
    char text[64];
    EXPECT_GT(FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM, nullptr, DWORD(DXGI_ERROR_DEVICE_REMOVED),
                             MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT), text, sizeof(text), nullptr),
              0u);
    EXPECT_STREQ(text, "The graphics device was removed.");
    char tiny[8];
    // A text too long for the buffer is cut to fit: 8 bytes hold 7 characters and the terminator,
    // and the return value leaves out the terminator.
    EXPECT_EQ(FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM, nullptr, DWORD(E_FAIL), 0, tiny, sizeof(tiny), nullptr), 7u);
    EXPECT_EQ(std::strlen(tiny), 7u);
    // An unknown code gives no text and a length of 0.
    EXPECT_EQ(FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM, nullptr, 0x12345678, 0, text, sizeof(text), nullptr), 0u);
}

// ---- Draws -------------------------------------------------------------------------------------

TEST_F(D3D11Layer, DrawsAreRecordedWithWhatIsBoundAndMisuseIsRefused)
{
    const std::vector<uint8> vs = Compile(kVertexShader, "vs_4_0");
    const std::vector<uint8> ps = Compile(kPixelShader, "ps_4_0");
    ASSERT_FALSE(vs.empty());
    ASSERT_FALSE(ps.empty());
    ID3D11VertexShader* vertexShader = nullptr;
    ID3D11PixelShader* pixelShader = nullptr;
    ASSERT_EQ(m_device->CreateVertexShader(vs.data(), vs.size(), nullptr, &vertexShader), S_OK);
    Keep(vertexShader);
    ASSERT_EQ(m_device->CreatePixelShader(ps.data(), ps.size(), nullptr, &pixelShader), S_OK);
    Keep(pixelShader);
    // The vertex byte code is not a pixel shader.
    ID3D11PixelShader* wrong = nullptr;
    EXPECT_EQ(m_device->CreatePixelShader(vs.data(), vs.size(), nullptr, &wrong), E_INVALIDARG);

    // The layout must feed every attribute the shader reads (ATTRIB0 and ATTRIB2).
    D3D11_INPUT_ELEMENT_DESC elements[] = {
        {"ATTRIB", 0, DXGI_FORMAT_R32G32B32_FLOAT, 0, 0, D3D11_INPUT_PER_VERTEX_DATA, 0},
        {"ATTRIB", 2, DXGI_FORMAT_R32G32_FLOAT, 1, 0, D3D11_INPUT_PER_INSTANCE_DATA, 1},
    };
    ID3D11InputLayout* layout = nullptr;
    zadD3D11Reference::ClearMessages();
    // Passes a count of 1 so that only ATTRIB0 is supplied.
    EXPECT_EQ(m_device->CreateInputLayout(elements, 1, vs.data(), vs.size(), &layout), E_INVALIDARG);
    EXPECT_TRUE(HasMessage("reads ATTRIB2"));
    ASSERT_EQ(m_device->CreateInputLayout(elements, 2, vs.data(), vs.size(), &layout), S_OK);
    Keep(layout);

    // Sized to fit the draws exactly: 3 vertices of 12 bytes, 4 instances of 8 bytes, and 600
    // bytes of indices, which is 300 indices of 16 bits.
    ID3D11Buffer* vb = Buffer(12 * 3, D3D11_USAGE_DEFAULT, D3D11_BIND_VERTEX_BUFFER, 0);
    ID3D11Buffer* inst = Buffer(8 * 4, D3D11_USAGE_DYNAMIC, D3D11_BIND_VERTEX_BUFFER, D3D11_CPU_ACCESS_WRITE);
    ID3D11Buffer* ib = Buffer(600, D3D11_USAGE_DEFAULT, D3D11_BIND_INDEX_BUFFER, 0);
    ID3D11Buffer* cb = Buffer(16, D3D11_USAGE_DYNAMIC, D3D11_BIND_CONSTANT_BUFFER, D3D11_CPU_ACCESS_WRITE);

    zadD3D11Reference::ClearMessages();
    m_context->Draw(3, 0);
    EXPECT_TRUE(HasMessage("no vertex shader"));
    // A refused draw is reported but leaves no record.
    EXPECT_EQ(zadD3D11Reference::DrawCount(), 0u);

    m_context->VSSetShader(vertexShader, nullptr, 0);
    m_context->PSSetShader(pixelShader, nullptr, 0);
    m_context->IASetInputLayout(layout);
    ID3D11Buffer* buffers[2] = {vb, inst};
    const UINT strides[2] = {12, 8};
    const UINT offsets[2] = {0, 0};
    m_context->IASetVertexBuffers(0, 2, buffers, strides, offsets);
    m_context->IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
    m_context->VSSetConstantBuffers(0, 1, &cb);
    zadD3D11Reference::ClearMessages();
    m_context->DrawIndexed(3, 0, 0);
    EXPECT_TRUE(HasMessage("no index buffer"));
    m_context->IASetIndexBuffer(ib, DXGI_FORMAT_R16_UINT, 0);
    // 301 indices of 2 bytes need 602 bytes, two more than the buffer has. The 300 drawn below use
    // exactly 600, so both sides of the limit are covered.
    m_context->DrawIndexed(301, 0, 0);
    EXPECT_TRUE(HasMessage("600-byte index buffer"));
    zadD3D11Reference::ClearMessages();
    m_context->DrawIndexedInstanced(300, 4, 0, 0, 0);
    m_context->Draw(3, 0);
    EXPECT_EQ(zadD3D11Reference::MessageCount(), 0u) << zadD3D11Reference::Message(0);
    // Only the two valid draws are recorded; the one without a vertex shader and the two faulty
    // indexed ones are not.
    ASSERT_EQ(zadD3D11Reference::DrawCount(), 2u);
    const zadD3D11DrawRecord& instanced = zadD3D11Reference::Draw(0);
    EXPECT_EQ(instanced.call, zadD3D11Call::DrawIndexedInstanced);
    EXPECT_EQ(instanced.indexCount, 300u);
    EXPECT_EQ(instanced.instanceCount, 4u);
    EXPECT_EQ(instanced.topology, D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
    EXPECT_EQ(instanced.inputLayout, layout);
    EXPECT_EQ(instanced.vertexShader, vertexShader);
    EXPECT_EQ(instanced.pixelShader, pixelShader);
    EXPECT_EQ(instanced.vertexBuffers[1], inst);
    EXPECT_EQ(instanced.strides[1], 8u);
    EXPECT_EQ(instanced.indexBuffer, ib);
    EXPECT_EQ(instanced.indexFormat, DXGI_FORMAT_R16_UINT);
    EXPECT_EQ(instanced.vsConstantBuffers[0], cb);
    EXPECT_EQ(zadD3D11Reference::Draw(1).vertexCount, 3u);
    // The call counter differs from the record: it includes the Draw refused at the start, so two
    // Draw calls are counted although one was recorded.
    EXPECT_EQ(zadD3D11Reference::CallCount(zadD3D11Call::Draw), 2u);

    // A texture bound as a render target is taken off the shader inputs, with a warning.
    ID3D11Texture2D* target = Texture(4, 4, DXGI_FORMAT_R8G8B8A8_UNORM, D3D11_USAGE_DEFAULT,
                                      D3D11_BIND_RENDER_TARGET | D3D11_BIND_SHADER_RESOURCE, 0);
    ID3D11ShaderResourceView* srv = nullptr;
    ID3D11RenderTargetView* rtv = nullptr;
    ASSERT_EQ(m_device->CreateShaderResourceView(target, nullptr, &srv), S_OK);
    Keep(srv);
    ASSERT_EQ(m_device->CreateRenderTargetView(target, nullptr, &rtv), S_OK);
    Keep(rtv);
    // The order makes the conflict: the texture is a shader input first and then becomes the
    // render target, and the later binding wins.
    m_context->PSSetShaderResources(0, 1, &srv);
    m_context->OMSetRenderTargets(1, &rtv, nullptr);
    EXPECT_TRUE(HasMessage("still bound to shader-resource slot 0"));
    m_context->Draw(3, 0);
    // Record 2 is the draw just made. An empty input slot beside the bound target shows that the
    // unbinding took effect in the state and was not merely announced.
    EXPECT_EQ(zadD3D11Reference::Draw(2).psResources[0], nullptr);
    EXPECT_EQ(zadD3D11Reference::Draw(2).renderTargets[0], rtv);
    // The bindings hold the objects: released by the test, they live on until unbound.
}

TEST_F(D3D11Layer, ObjectsOutliveTheDeviceAndTheLastReleaseFreesEverything)
{
    ID3D11Texture2D* texture = Texture(2, 2, DXGI_FORMAT_R8G8B8A8_UNORM, D3D11_USAGE_DEFAULT,
                                       D3D11_BIND_RENDER_TARGET | D3D11_BIND_SHADER_RESOURCE, 0);
    // Not handed to Keep, because the test gives this reference up itself below.
    ID3D11RenderTargetView* rtv = nullptr;
    ASSERT_EQ(m_device->CreateRenderTargetView(texture, nullptr, &rtv), S_OK);
    m_context->OMSetRenderTargets(1, &rtv, nullptr);
    // The view keeps its texture; the pipeline keeps the view.
    rtv->Release();
    // AddRef returns the new count, which makes it a way to read it. The count of 3 needs the view
    // to be alive still, held by nothing but the render-target binding.
    EXPECT_EQ(texture->AddRef(), 3u); // the test's, the view's and this one
    texture->Release();
    // The application lets go of the device and its context first; the texture, the view and
    // the device's storage stay until the texture's last reference goes (in the fixture).
    m_context->Release();
    m_device->Release();
    // Set to null so that TearDown does not release them again.
    m_context = nullptr;
    m_device = nullptr;
    D3D11_TEXTURE2D_DESC desc{};
    // The texture has to answer without the application holding any reference to the device.
    texture->GetDesc(&desc);
    EXPECT_EQ(desc.Width, 2u);
    // Objects must still be alive here. TearDown then releases the texture and expects the count
    // to fall back to `m_liveBefore`, which covers the other half of the test's name.
    EXPECT_GT(zadD3D11Reference::LiveObjectCount(), m_liveBefore);
}

} // namespace
