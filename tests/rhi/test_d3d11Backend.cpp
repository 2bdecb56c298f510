// ctest-process: shared 2
// The Direct3D 11 back end on the layer's reference device: context creation and its failures,
// render-state caching and filtering, viewport and scissor, buffers and maps, uniform buffers,
// draws and input layouts, textures and samplers, render targets, queries on a test clock,
// shader programs and their "$Globals", and the compiled shader archive.
#include "framework/assert.h"
#include "rhi/d3d11/rhiD3D11.h"
#include "rhi/d3d11/rhiShadersD3D11.h"
#include "rhi/rhiAdapter.h"

#include "core/archive.h"
#include "core/cvar.h"
#include "core/parser.h"
#include "support/d3d11Device.h"
#include "support/recordingApp.h"
#include "support/mountedPackage.h"
#include "core/zpf.h"
#include "framework/exception.h"
#include "platform/timer.h"

#include <gtest/gtest.h>

#include <cstdarg>
#include <cstring>
#include <filesystem>
#include <functional>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

// The fixture saves this setting's text in SetUp and writes it back in TearDown, so a test may
// change it without affecting the tests after it.
extern zadCvar v_vsync;

// Assertions are recorded instead of ending the run.
std::vector<std::string> gAssertions;
// Returning from the handler lets the code under test carry on past a failed condition, so a test
// can check both the recorded text and what the call did afterwards. The file and line are
// dropped, and a null condition is stored as an empty string.
void RecordAssertion(const char* condition, const char* file, int32 line)
{
    gAssertions.push_back(condition ? condition : "");
}

namespace {

// Carries the formatted text of BackendApp::Error out to the test. It has no base class, so a test
// has to catch it by this exact type; a handler for zadException does not see it.
struct FatalError {
    std::string text;
};

// Stands in for the application while a test runs: printed text piles up in the inherited log,
// fatal errors become exceptions, and the window title is a plain string that can be inspected.
class BackendApp : public RecordingApp {
public:
    BackendApp()
    {
        m_width = 640;
        m_height = 480;
        m_windowed = true;
        // The reciprocal of the 307200 pixels given by the width and height above. It is a
        // separate value and does not follow later changes to those two.
        m_inversePixelCount = 1.0f / (640.0f * 480.0f);
    }
    // This is just an address that differs from null, not a window. It serves as long as the
    // handle goes to the reference device and not to real window calls.
    void* GetNativeWindowHandle() override { return this; }
    // Messages are appended with no separator, so a search in the log can match text that spans
    // two calls. The colour is ignored, and one message is cut at 2047 characters by the buffer.
    void PrintColor(const uint8 rgba[4], const char* fmt, ...) override
    {
        char buffer[2048];
        va_list args;
        va_start(args, fmt);
        std::vsnprintf(buffer, sizeof(buffer), fmt, args);
        va_end(args);
        log += buffer;
    }
    // The function is declared as never returning, so it has to leave by throwing; falling off its
    // end would be undefined behaviour. The throw also unwinds the back end's call, which is how
    // tests get control back after a fatal error.
    [[noreturn]] void Error(const char* fmt, ...) override
    {
        char buffer[2048];
        va_list args;
        va_start(args, fmt);
        std::vsnprintf(buffer, sizeof(buffer), fmt, args);
        va_end(args);
        throw FatalError{buffer};
    }
    const char* GetWindowTitle() override { return title.c_str(); }
    void SetWindowTitle(const char* text) override { title = text; }
    std::string title = "Corvath TQ - test";
};

// A clock that moves only when the test (or a query poll) moves it.
class TestTimer : public zadPlatformTimer {
public:
    double GetSeconds() override { return now; }
    // Sleeping does not advance the clock. A wait loop with a time limit therefore ends only if
    // something else moves the time, which is what SlowQueries::OnPoll does.
    void Sleep(int ms) override {}
    double now = 100.0;
};

// Queries that stay pending and move the test clock on each poll.
class SlowQueries : public zadD3D11QuerySource {
public:
    explicit SlowQueries(TestTimer& timer) : m_timer(timer) {}
    // The kind is ignored, so occlusion, timestamp and disjoint queries all behave alike.
    int32 PendingPolls(D3D11_QUERY kind) override { return pending; }
    UINT64 OcclusionSamples() override { return samples; }
    // Each reading is 2000 ticks after the one before, so a begin and end pair read in succession
    // differs by exactly 2000 whatever the starting value.
    UINT64 Timestamp() override { return clock += 2000; }
    // Each poll costs a tenth of a second of test time, so a limit of half a second is reached
    // after about five polls without any real waiting.
    void OnPoll() override
    {
        ++polls;
        m_timer.now += 0.1;
    }
    // With -1 the queries never become ready; a test sets 0 to have them answer at once.
    int32 pending = -1;
    UINT64 samples = 0;
    UINT64 clock = 0;
    int32 polls = 0;

private:
    // Held by reference, so the timer must outlive this object. The fixture's m_timer does,
    // because the query sources are locals of the test bodies.
    TestTimer& m_timer;
};

const std::string kDataDir = ZAD_TEST_DATA_DIR;

// Gives each test a fresh reference device, with the global application, timer and assertion
// handler replaced for its duration. SetUp creates the device but starts none of the layer; a test
// calls StartDevice or StartAll when its own preparations, such as window size, injected failures
// or settings, are done.
class D3D11Backend : public ::testing::Test {
protected:
    void SetUp() override
    {
        gAssertions.clear();
        m_previousAssert = Assert_SetHandler(RecordAssertion);
        m_savedApp = zadPlatform::cApp;
        zadPlatform::cApp = &m_app;
        m_savedTimer = zadPlatform::cTimer;
        zadPlatform::cTimer = &m_timer;
        // This is the last value to be saved before the ASSERT below. If the device cannot be
        // created, GoogleTest skips the test body but still runs TearDown, which restores all of
        // these, so they must hold real values by then.
        m_savedVsync = v_vsync.GetString();

        // The back end over a base folder holding the test programs, read as loose files.
        ASSERT_TRUE(m_device.Create()) << m_device.Error();
        // The programs are copied rather than read in place, because some tests write an archive
        // into this folder or add more programs to it.
        fs::copy(kDataDir + "/d3d11/progs", m_device.BasePath() + "/progs", fs::copy_options::recursive);
    }

    // Undoes SetUp in an order that matters: the device is stopped while the test application and
    // timer are still installed, so shutdown code that prints or asks for the time meets them and
    // not the saved ones.
    void TearDown() override
    {
        Assert_SetHandler(m_previousAssert);
        // The state may not exist, for instance when device creation failed in SetUp.
        if (zadRHIStateD3D11* state = RHID3D11_GetState()) {
            state->SetCachesBypassed(false);
        }
        m_device.Stop();
        // The test body has returned, so its local references are already released. An object
        // still counted here was kept alive by something else, normally a missed release in the
        // back end.
        EXPECT_EQ(m_device.LeftAlive(), 0);
        v_vsync.Set(m_savedVsync.c_str());
        zadPlatform::cTimer = m_savedTimer;
        zadPlatform::cApp = m_savedApp;
    }

    // Context and state up (no shader manager).
    void StartDevice()
    {
        // The context is brought up before the state, and StartAll adds the shader manager after
        // both. Keep this order when adding a step.
        zadRHI::cCtx->Init();
        zadRHI::cState->Init();
    }
    void StartAll()
    {
        StartDevice();
        zadRHI::cShaders->Init();
    }

    zadRHIStateD3D11& State() { return *RHID3D11_GetState(); }
    zadRHIContextD3D11& Context() { return *RHID3D11_GetContext(); }
    // Reads one counter by its display name. The statistics hold text, so the value is parsed; a
    // missing key gives -1, which keeps a misspelt name from passing as a count of zero.
    int32 Stat(const char* key)
    {
        zadStr value;
        if (!State().GetStatistics()->GetString(key, value)) {
            return -1;
        }
        return std::atoi(value.c_str());
    }
    // Compares the whole text, so the string in a test must match the asserted expression in the
    // source character for character, spaces included.
    bool Asserted(const std::string& condition) const
    {
        for (const std::string& a : gAssertions) {
            if (a == condition) {
                return true;
            }
        }
        return false;
    }

    // The application and timer are declared before m_device. Members are destroyed in reverse
    // order, so both still exist while the device's destructor runs.
    BackendApp m_app;
    TestTimer m_timer;
    zadPlatformApp* m_savedApp = nullptr;
    zadPlatformTimer* m_savedTimer = nullptr;
    std::string m_savedVsync;
    zadAssertHandler m_previousAssert = nullptr;
    zadTest::ReferenceD3D11Device m_device;
};

// Three floats take bytes 0 to 11 and the four colour bytes take 12 to 15, which gives the 16-byte
// vertex used for the buffers drawn with this layout.
const zadRHIVertexAttribute kPosColor[] = {{0, RVF_FLOAT3, 0, 0}, {1, RVF_UBYTE4N, 12, 0}};

// ---- context ------------------------------------------------------------------------------------------

TEST_F(D3D11Backend, InitReportsTheAdapterAndNamesTheBackEndInTheTitle)
{
    struct Case {
        UINT vendor;
        const char* name;
        bool ati, nvidia, intel;
    };
    const Case cases[] = {{0x1002, "ATI Technologies", true, false, false},
                          {0x10DE, "NVIDIA Corporation", false, true, false},
                          {0x8086, "Intel Corporation", false, false, true},
                          {0x1414, "Unknown", false, false, false}};
    // Each pass sets up the adapter before Init and ends with Shutdown, so the next description is
    // read by a newly created context.
    for (const Case& c : cases) {
        DXGI_ADAPTER_DESC desc = zadD3D11Reference::DefaultAdapterDesc();
        desc.VendorId = c.vendor;
        // 130 units, one outside Latin-1: cut to 128 characters, low bytes kept.
        for (int i = 0; i < 128; ++i) {
            // The description array has 128 units and all of them are filled, so there is no
            // terminator. The conversion has to stop at the end of the array, not at a zero.
            desc.Description[i] = char16_t(i == 0 ? 0x0141 : 'a');
        }
        // 256 shifted left by 20 bits is 256 MiB in bytes, which the start-up message prints as
        // 256MB.
        desc.DedicatedVideoMemory = SIZE_T(256) << 20;
        zadD3D11Reference::SetAdapterDesc(desc);
        // Capping the device at this level is what makes the start-up text end in "(10_0)".
        zadD3D11Reference::SetMaxFeatureLevel(D3D_FEATURE_LEVEL_10_0);
        m_app.log.clear();
        Context().Init();
        EXPECT_STREQ(Context().m_vendor.c_str(), c.name);
        EXPECT_EQ(Context().IsATI(), c.ati);
        EXPECT_EQ(Context().IsNVIDIA(), c.nvidia);
        EXPECT_EQ(Context().IsIntel(), c.intel);
        EXPECT_EQ(Context().m_renderer.Length(), 128);
        // Unit 0x0141 keeps its low byte 0x41. The cast avoids a sign problem where char is
        // signed.
        EXPECT_EQ(uint8(Context().m_renderer.c_str()[0]), 0x41);
        EXPECT_TRUE(m_app.Contains("Dedicated Video: 256MB\n")) << m_app.log;
        EXPECT_TRUE(m_app.Contains("(10_0)\nDirectX 11 Initialized\n")) << m_app.log;
        EXPECT_FLOAT_EQ(Context().GetMaxAnisotropy(), 16.0f);
        EXPECT_TRUE(Context().IsInitialized());
        Context().Shutdown();
    }
    // The suffix has to begin exactly where the original title ends, after four rounds of Init and
    // Shutdown on the same application.
    EXPECT_EQ(m_app.title.find(" (Direct X)"), std::string("Corvath TQ - test").size());
}

// Failures during Init arrive as zadException, which a caller can handle, and not through the
// application's Error. After the throw the context must look as if Init had never been called.
TEST_F(D3D11Backend, FailedDeviceOrSwapChainThrowsAndReleasesWhatWasMade)
{
    struct Case {
        zadD3D11Call call;
        const char* message;
    };
    const Case cases[] = {{zadD3D11Call::CreateDevice, "Failed to create D3D11 device\n"},
                          {zadD3D11Call::CreateSwapChain, "Failed to create D3D11 swap chain\n"}};
    for (const Case& c : cases) {
        zadD3D11Reference::InjectFailure(c.call, 1, E_FAIL);
        try {
            Context().Init();
            // Reached only if Init returned normally. It records a failure and lets the loop go on
            // to the other case.
            ADD_FAILURE() << "no exception";
        } catch (const zadException& e) {
            EXPECT_STREQ(e.GetMessage(), c.message);
        }
        zadD3D11Reference::ClearFailures();
        EXPECT_EQ(Context().Device(), nullptr);
        EXPECT_EQ(Context().SwapChain(), nullptr);
        // When the swap chain fails, the device has already been made, so comparing the live count
        // with the one taken earlier shows that it was released too.
        EXPECT_EQ(zadD3D11Reference::LiveObjectCount(), m_device.LiveBefore());
    }
    // Without the reference device the layer has no adapter at all.
    RHID3D11_SetDriverType(D3D_DRIVER_TYPE_HARDWARE);
    EXPECT_THROW(Context().Init(), zadException);
}

// Once the context is up, a failed Direct3D call goes to the application's Error and so arrives
// here as FatalError. An ordinary failure names the call and the system's text for the code; a
// lost device gives the reason for the loss instead.
TEST_F(D3D11Backend, FailedCallsEndTheRunWithTheirNameOrTheLostDevicesReason)
{
    StartDevice();
    zadD3D11Reference::InjectFailure(zadD3D11Call::CreateBuffer, 1, E_FAIL);
    try {
        zadRefCountPtr<zadRHIBuffer> buffer(State().CreateVertexBuffer(nullptr, 4, 16, RBOU_DYNAMIC));
        ADD_FAILURE() << "no fatal error";
    } catch (const FatalError& e) {
        // Searching backwards from position 0 can match only at position 0, so this tests how the
        // text begins and leaves the path after "File: " open.
        EXPECT_EQ(e.text.rfind("CreateBuffer - The call failed for an unspecified reason.\nFile: ", 0), 0u) << e.text;
        // Just the end of the path is compared, since the folder in front of it depends on where
        // the build ran.
        EXPECT_NE(e.text.find("rhiBuffersD3D11.cpp\nLine: "), std::string::npos) << e.text;
    }
    zadD3D11Reference::ClearFailures();
    zadD3D11Reference::InjectFailure(zadD3D11Call::CreateSamplerState, 1, DXGI_ERROR_DEVICE_HUNG);
    // The sampler failure is already armed here, so the test also relies on creating a texture
    // without creating a sampler state. An error thrown at this point would fall outside the try
    // block.
    zadRefCountPtr<zadRHI2DTexture> texture(
        State().Create2DTexture(nullptr, RTW_CLAMP, RTF_LINEAR, RPF_RGBA8, 0, 4, 4, 1, 1));
    try {
        State().GetSamplerState(texture.RefType());
        ADD_FAILURE() << "no fatal error";
    } catch (const FatalError& e) {
        EXPECT_EQ(e.text.rfind("D3D11 Device Lost: Reason - HUNG\nFile: ", 0), 0u) << e.text;
    }
    zadD3D11Reference::ClearFailures();
}

// The interval handed to the swap chain is limited to 0 or 1: "-1" presents with 0 and "2" with 1.
// The setting itself must still read as it was written, since the limit applies to the call and
// not to the stored value.
TEST_F(D3D11Backend, PresentClampsOnlyTheIntervalAndKeepsThePlayersSetting)
{
    StartDevice();
    struct Case {
        const char* vsync;
        UINT interval;
    };
    const Case cases[] = {{"-1", 0}, {"0", 0}, {"1", 1}, {"2", 1}};
    for (const Case& c : cases) {
        v_vsync.Set(c.vsync);
        const uint64 frame = State().GetFrameCounter();
        State().Present();
        EXPECT_EQ(zadD3D11Reference::LastSyncInterval(Context().SwapChain()), c.interval) << c.vsync;
        EXPECT_STREQ(v_vsync.GetString(), c.vsync);
        EXPECT_EQ(State().GetFrameCounter(), frame + 1);
    }
}

// The frame's timing query never becomes ready here, so EndFrame has to leave its wait by the time
// limit. Without that limit this test would hang.
TEST_F(D3D11Backend, EndFrameGivesUpAfterHalfASecondOnTheTestClock)
{
    SlowQueries slow(m_timer);
    zadD3D11Reference::SetQuerySource(&slow);
    StartDevice();
    // A frequency no query delivers in this test, so any overwrite of the timing after the timeout
    // would show.
    g_d3d11FrameTiming = {12345, FALSE};
    State().BeginFrame();
    State().EndFrame();
    // Five polls of 0.1 seconds make up the half second. The range up to seven leaves room for
    // rounding and for polls made before the wait starts counting.
    EXPECT_GE(slow.polls, 5);
    EXPECT_LE(slow.polls, 7);
    EXPECT_EQ(g_d3d11FrameTiming.Frequency, 12345u); // the previous values stay
    // The source is a local variable. It must be taken out before it goes out of scope, because
    // TearDown still stops the device afterwards.
    zadD3D11Reference::SetQuerySource(nullptr);
}

// ---- render state ------------------------------------------------------------------------------

TEST_F(D3D11Backend, StateObjectsAreCachedByDescriptionAndBoundOnlyWhenTheyChange)
{
    StartDevice();
    // Starting the layer makes no state objects of its own accord; they come into being when a
    // description is first asked for.
    EXPECT_EQ(Stat("Raster States"), 0);
    EXPECT_EQ(Stat("Blend States"), 0);
    EXPECT_EQ(Stat("DepthStencil States"), 0);
    EXPECT_EQ(Stat("Samplers"), 0);

    // One round of binding creates an object of each kind and leaves it bound, so the number of
    // changes read below is a settled starting point.
    State().SetRasterizerState(State().GetRasterizerState());
    State().SetBlendState(State().GetBlendState());
    State().SetDepthStencilState(State().GetDepthStencilState(), 0);
    const int32 changes = Stat("State Changes");
    // The same values again, and a value changed and changed back: no binding, no new object.
    for (int i = 0; i < 3; ++i) {
        // These are the factors already recorded, as the count of one blend state further down
        // confirms. Other factors would create a second object and break that count.
        State().SetBlendFunc(RBF_SRC_ALPHA, RBF_ONE_MINUS_SRC_ALPHA, RBF_ZERO, RBF_ZERO);
        // Switching culling off and on alters just the recorded values. No object is requested in
        // between, so the intermediate description never reaches the cache.
        State().EnableCull(false);
        State().EnableCull(true);
        State().SetRasterizerState(State().GetRasterizerState());
        State().SetBlendState(State().GetBlendState());
        State().SetDepthStencilState(State().GetDepthStencilState(), 0);
    }
    EXPECT_EQ(Stat("State Changes"), changes);
    EXPECT_EQ(Stat("Raster States"), 1);
    EXPECT_EQ(Stat("Blend States"), 1);
    // A stencil reference alone rebinds the same object.
    State().SetDepthStencilState(State().GetDepthStencilState(), 7);
    // Direct3D takes the stencil reference as an argument of the bind and not as part of the
    // description, so going from 0 to 7 costs a bind but no new object.
    EXPECT_EQ(Stat("State Changes"), changes + 1);
    EXPECT_EQ(Stat("DepthStencil States"), 1);
}

// Each case records values through the setters and then inspects the description built from them,
// so the translation is checked without drawing or binding.
TEST_F(D3D11Backend, RecordedStateTranslatesToTheDescriptions)
{
    StartDevice();
    struct Case {
        const char* what;
        std::function<void(zadRHIStateD3D11&)> set;
        std::function<bool(const zadRHIStateD3D11&)> check;
    };
    const Case cases[] = {
        {"front-and-back culls nothing", [](zadRHIStateD3D11& s) { s.SetCullFace(RCULL_FRONTANDBACK); },
         [](const zadRHIStateD3D11& s) { return s.BuildRasterizerDesc().CullMode == D3D11_CULL_NONE; }},
        {"disabled cull ignores the face",
         [](zadRHIStateD3D11& s) {
             s.SetCullFace(RCULL_FRONT);
             s.EnableCull(false);
         },
         [](const zadRHIStateD3D11& s) { return s.BuildRasterizerDesc().CullMode == D3D11_CULL_NONE; }},
        {"points draw wireframe", [](zadRHIStateD3D11& s) { s.SetPolygonMode(RPM_POINT); },
         [](const zadRHIStateD3D11& s) { return s.BuildRasterizerDesc().FillMode == D3D11_FILL_WIREFRAME; }},
        {"depth mask 2 writes depth", [](zadRHIStateD3D11& s) { s.SetDepthMask(2); },
         [](const zadRHIStateD3D11& s) {
             // A mask of 2 must count as on, as 1 would; the setter's value is not simply copied
             // into a field that knows 0 and 1.
             return s.BuildDepthStencilDesc().DepthWriteMask == D3D11_DEPTH_WRITE_MASK_ALL;
         }},
        {"colour mask 0 writes nothing", [](zadRHIStateD3D11& s) { s.SetColorMask(0); },
         [](const zadRHIStateD3D11& s) {
             const D3D11_BLEND_DESC d = s.BuildBlendDesc();
             // The description has eight render targets, and a single one left writable would let
             // colour through.
             for (const auto& t : d.RenderTarget) {
                 if (t.RenderTargetWriteMask != 0) {
                     return false;
                 }
             }
             return true;
         }},
        {"stencil set B is the front face",
         [](zadRHIStateD3D11& s) {
             // The first function and the first three operations form set A, the second function
             // and the last three form set B. The three operations are for stencil fail, depth
             // fail and pass: B's fail operation is RSO_REPLACE and A's pass operation is
             // RSO_INCR. The reference is 3.
             s.SetStencilFuncOp(RCF_LESS, RCF_EQUAL, 3, 0x1F0, RSO_ZERO, RSO_KEEP, RSO_INCR, RSO_REPLACE, RSO_DECR,
                                RSO_KEEP);
         },
         [](const zadRHIStateD3D11& s) {
             // Set A ends up on the back face. The read mask is an 8-bit field, so 0x1F0 loses its
             // ninth bit and becomes 0xF0.
             const D3D11_DEPTH_STENCIL_DESC d = s.BuildDepthStencilDesc();
             return d.FrontFace.StencilFunc == D3D11_COMPARISON_EQUAL &&
                    d.FrontFace.StencilFailOp == D3D11_STENCIL_OP_REPLACE &&
                    d.BackFace.StencilFunc == D3D11_COMPARISON_LESS &&
                    d.BackFace.StencilPassOp == D3D11_STENCIL_OP_INCR && d.StencilReadMask == 0xF0;
         }},
        {"colour factors read the other side",
         [](zadRHIStateD3D11& s) { s.SetBlendFunc(RBF_COLOR, RBF_COLOR, 42, RBF_ONE); },
         [](const zadRHIStateD3D11& s) {
             // As a source factor RBF_COLOR means the destination's colour, and as a destination
             // factor the source's. The alpha factor 42 comes out as zero, and looking at target 7
             // shows that the settings reach the last of the eight targets.
             const D3D11_BLEND_DESC d = s.BuildBlendDesc();
             return d.RenderTarget[0].SrcBlend == D3D11_BLEND_DEST_COLOR &&
                    d.RenderTarget[0].DestBlend == D3D11_BLEND_SRC_COLOR &&
                    d.RenderTarget[0].SrcBlendAlpha == D3D11_BLEND_ZERO &&
                    d.RenderTarget[7].DestBlendAlpha == D3D11_BLEND_ONE;
         }},
    };
    for (const Case& c : cases) {
        // Init puts the recorded state back to its starting values, so a case such as the disabled
        // cull does not leak into the next one.
        State().Init();
        c.set(State());
        EXPECT_TRUE(c.check(State())) << c.what;
    }
}

// Callers give rectangles measured from the bottom left, while Direct3D measures from the top
// left. The recorded rectangle stays as the caller gave it, and just the copy for the device is
// flipped.
TEST_F(D3D11Backend, ViewportAndScissorAreFlippedToTheTopLeft)
{
    // The size has to be in place before StartDevice, since the flip depends on the window's
    // height.
    m_app.m_width = 1280;
    m_app.m_height = 720;
    StartDevice();
    zadD3D11Reference::ResetCallCounts();
    State().SetViewport(0, 0, 640, 480);
    // 720 - (0 + 480) = 240: a viewport resting on the bottom edge starts 240 rows below the top.
    EXPECT_FLOAT_EQ(State().m_deviceViewport.TopLeftY, 240.0f);
    EXPECT_EQ(State().GetViewport()->height, 480);
    State().SetDepthRange(0.25f, 0.5f);
    EXPECT_FLOAT_EQ(State().m_deviceViewport.MinDepth, 0.25f);

    // While the test is off a rectangle changes nothing, and enabling it later applies nothing.
    State().SetScissorRect(10, 10, 20, 20);
    // The counts were reset after start-up, so scissor calls made by Init do not show here.
    EXPECT_EQ(zadD3D11Reference::CallCount(zadD3D11Call::RSSetScissorRects), 0u);
    State().EnableScissorTest(true);
    EXPECT_EQ(zadD3D11Reference::CallCount(zadD3D11Call::RSSetScissorRects), 0u);
    State().SetScissorRect(10, 20, 100, 50);
    // The recorded y is still the caller's 20, not a flipped value.
    EXPECT_EQ(State().m_scissor.y, 20);
    // An empty rectangle scissors to the whole window, not to nothing.
    State().SetScissorRect(10, 20, 0, 50);
    // One call for the 100 x 50 rectangle and one for the rectangle of zero width, which must
    // still reach the device.
    EXPECT_EQ(zadD3D11Reference::CallCount(zadD3D11Call::RSSetScissorRects), 2u);
}

// ---- buffers -------------------------------------------------------------------------------------

TEST_F(D3D11Backend, PartialDiscardingMapZeroesItsRangeAndKeepsTheRest)
{
    StartDevice();
    std::vector<uint8> initial(256, 0xAB);
    // 16 elements of 16 bytes make the 256 bytes that the offsets below refer to.
    zadRefCountPtr<zadRHIBuffer> buffer(State().CreateVertexBuffer(initial.data(), 16, 16, RBOU_DYNAMIC));
    // A size of 0 at offset 0 maps the whole buffer.
    uint8* whole = static_cast<uint8*>(buffer.RefType()->Map(RBOA_WRITE, false, 0, 0));
    ASSERT_NE(whole, nullptr);
    std::memset(whole, 0x11, 256);
    buffer.RefType()->Unmap();
    // The size comes before the offset: 64 bytes from byte 128, so the range ends just before byte
    // 192.
    uint8* part = static_cast<uint8*>(buffer.RefType()->Map(RBOA_WRITE, true, 64, 128));
    ASSERT_NE(part, nullptr);
    // Just the first byte of the range is written. The other 63 must then read as zero and not as
    // the old 0x11.
    part[0] = 0x77;
    buffer.RefType()->Unmap();
    UINT size = 0;
    const uint8* bytes = zadD3D11Reference::SubresourceBytes(static_cast<zadD3D11Buffer*>(buffer.RefType())->Buffer(),
                                                             0, nullptr, &size);
    ASSERT_EQ(size, 256u);
    // Bytes 127 and 192 lie just outside the range on either side and must keep the earlier fill,
    // which a plain discarding map of the buffer would not promise.
    EXPECT_EQ(bytes[127], 0x11);
    EXPECT_EQ(bytes[128], 0x77);
    EXPECT_EQ(bytes[129], 0x00);
    EXPECT_EQ(bytes[191], 0x00);
    EXPECT_EQ(bytes[192], 0x11);
    // A range past the end is refused.
    EXPECT_EQ(buffer.RefType()->Map(RBOA_WRITE, true, 64, 224), nullptr);
    // A static buffer is not mapped.
    zadRefCountPtr<zadRHIBuffer> fixed(State().CreateIndexBuffer(initial.data(), 8, 2, RBOU_STATIC));
    // The result is not looked at. The recorded assertion is what shows the refusal, and because
    // the handler returns, the call runs on to its end.
    fixed.RefType()->Map(RBOA_WRITE, false, 0, 0);
    EXPECT_TRUE(Asserted("m_usageType != RBOU_STATIC"));
}

// A uniform buffer is shared by name, so the second request gets the first one's object. Each
// keeps a copy of its contents in memory, and Update compares against it to decide whether the
// device has to be touched.
TEST_F(D3D11Backend, UniformBuffersAreOnePerNameOfOneSizeAndUploadOnlyChanges)
{
    StartDevice();
    // Adds no members; these checks depend on the name and the size alone.
    auto members = [](zadArray<zadRHIUniformMember>&) {};
    zadSharedPtr<zadRHIUniformBuffer> a, b, c;
    State().CreateUniformBuffer(a, "RenderView", 64, RBOU_DYNAMIC, members);
    State().CreateUniformBuffer(b, "RenderView", 64, RBOU_DYNAMIC, members);
    ASSERT_TRUE(a.IsValid());
    EXPECT_EQ(a.Get(), b.Get());
    // Another size under the same name is refused, not handed the smaller block.
    State().CreateUniformBuffer(c, "RenderView", 128, RBOU_DYNAMIC, members);
    EXPECT_FALSE(c.IsValid());
    EXPECT_TRUE(m_app.Contains("already exists with 64 bytes, 128 asked for"));

    float values[16] = {};
    values[3] = 2.0f;
    zadD3D11Reference::ResetCallCounts();
    // A size of 0 stands for the whole 64-byte block. The block differs from the new values in one
    // float, which is enough for an upload.
    a->Update(values, 0, 0);
    EXPECT_EQ(zadD3D11Reference::CallCount(zadD3D11Call::Map), 1u);
    a->Update(values, 0, 0);
    // Bytes 12 to 15 are values[3], which the block already holds, so neither this call nor the
    // one before it maps the buffer.
    a->Update(&values[3], 12, 4);
    EXPECT_EQ(zadD3D11Reference::CallCount(zadD3D11Call::Map), 1u);
    // Four changed bytes upload the whole block; a range past the end changes nothing.
    const float one = 1.0f;
    a->Update(&one, 60, 4);
    // 60 + 8 = 68 runs past the 64 bytes, so the call is refused as a whole and the float at byte
    // 60 keeps the value just written.
    a->Update(values, 60, 8);
    EXPECT_EQ(zadD3D11Reference::CallCount(zadD3D11Call::Map), 2u);
    UINT size = 0;
    const uint8* bytes = zadD3D11Reference::SubresourceBytes(
        static_cast<zadRHIUniformBufferD3D11*>(a.Get())->m_pDeviceBuffer, 0, nullptr, &size);
    ASSERT_EQ(size, 64u);
    float last = 0.0f;
    float fourth = 0.0f;
    std::memcpy(&last, bytes + 60, 4);
    std::memcpy(&fourth, bytes + 12, 4);
    EXPECT_EQ(last, 1.0f);
    // The float at byte 12 was not part of the four-byte update. Finding it intact on the device
    // shows that the upload carried the rest of the block along.
    EXPECT_EQ(fourth, 2.0f);
}

// ---- programs, draws and input layouts --------------------------------------------------------------

TEST_F(D3D11Backend, DrawsNeedABoundProgramAndBindOnlyWhatChanged)
{
    StartAll();
    const float vertices[4 * 4] = {};
    zadRefCountPtr<zadRHIBuffer> vb(State().CreateVertexBuffer(vertices, 4, 16, RBOU_STATIC));
    std::vector<uint16> indices(300, 0);
    zadRefCountPtr<zadRHIBuffer> ib(State().CreateIndexBuffer(indices.data(), 300, 2, RBOU_STATIC));
    // The layout stores the address of this variable, not the buffer itself, so it has to stay in
    // scope for as long as the layout is drawn with.
    zadRHIBuffer* vbp = vb.RefType();
    const zadRHIVertexLayout layout{kPosColor, &vbp, 2};

    // The shader manager is running, but nothing has been bound yet; the draw must be dropped
    // without being counted.
    State().DrawArrays(RPT_TRIANGLES, &layout, 1, 3, 0);
    EXPECT_EQ(Stat("Draw Calls"), 0); // no program bound yet

    zadRHI::cShaders->BindDefaultShader();
    zadD3D11Reference::ClearDraws();
    // An index count of 0 draws the whole index buffer, here 300 indices.
    State().DrawElements(RPT_TRIANGLES, &layout, 1, ib.RefType(), 0, 0);
    ASSERT_EQ(zadD3D11Reference::DrawCount(), 1u);
    EXPECT_EQ(zadD3D11Reference::Draw(0).indexCount, 300u);
    EXPECT_EQ(zadD3D11Reference::Draw(0).indexFormat, DXGI_FORMAT_R16_UINT);
    const int32 changes = Stat("State Changes");
    // A different count with the same program, buffers and topology binds nothing, so the draw is
    // counted and the state changes are not.
    State().DrawElements(RPT_TRIANGLES, &layout, 1, ib.RefType(), 6, 0);
    EXPECT_EQ(Stat("State Changes"), changes);
    EXPECT_EQ(Stat("Draw Calls"), 2);
    State().DrawArrays(RPT_LINES, &layout, 1, 2, 0);
    EXPECT_EQ(zadD3D11Reference::Draw(2).topology, D3D11_PRIMITIVE_TOPOLOGY_LINELIST);
    // Going from triangles to lines changes the topology and nothing else, hence a single change.
    EXPECT_EQ(Stat("State Changes"), changes + 1);
    EXPECT_EQ(RHID3D11_CachedInputLayouts(), 1u);
    // Without an index buffer the draw is given up after the assertion, so the count stays at the
    // three good draws.
    State().DrawElements(RPT_TRIANGLES, &layout, 1, nullptr, 0, 0);
    EXPECT_TRUE(Asserted("pIndexBuffer"));
    EXPECT_EQ(Stat("Draw Calls"), 3);
}

TEST_F(D3D11Backend, InputLayoutsHoldOnlyTheAttributesTheProgramReads)
{
    StartAll();
    zadRHIShader* textured = zadRHI::cShaders->FindShader("progs/textured");
    // FindShader hands out the default program on failure, so a pointer that differs from it is
    // the sign that the program really compiled.
    ASSERT_NE(textured, zadRHI::cShaders->GetDefaultShader());
    textured->Bind();
    zadRefCountPtr<zadRHIBuffer> vb(State().CreateVertexBuffer(nullptr, 4, 32, RBOU_DYNAMIC));
    zadRHIBuffer* vbp = vb.RefType();
    // Attribute 1 is not read by the program: left out, and the layout still creates.
    const zadRHIVertexAttribute attributes[] = {{0, RVF_FLOAT3, 0, 0}, {1, RVF_UBYTE4N, 12, 0}, {2, RVF_FLOAT2, 16, 0}};
    const zadRHIVertexLayout layout{attributes, &vbp, 3};
    // Messages from start-up are dropped, so a complaint found below comes from creating the
    // layout or from the draw.
    zadD3D11Reference::ClearMessages();
    State().DrawArrays(RPT_TRIANGLES, &layout, 1, 3, 0);
    EXPECT_EQ(zadD3D11Reference::MessageCount(), 0u) << zadD3D11Reference::Message(0);
    EXPECT_EQ(Stat("Draw Calls"), 1);
    // Equal attributes at another address make an equal layout of their own.
    const zadRHIVertexAttribute copy[] = {{0, RVF_FLOAT3, 0, 0}, {1, RVF_UBYTE4N, 12, 0}, {2, RVF_FLOAT2, 16, 0}};
    const zadRHIVertexLayout other{copy, &vbp, 3};
    State().DrawArrays(RPT_TRIANGLES, &other, 1, 3, 0);
    State().DrawArrays(RPT_TRIANGLES, &layout, 1, 3, 0);
    // The bounds allow one shared entry as well as one for each attribute array. What must not
    // happen is a third entry when the first layout is drawn again.
    EXPECT_LE(RHID3D11_CachedInputLayouts(), 2u);
    EXPECT_GE(RHID3D11_CachedInputLayouts(), 1u);
}

// Setters write into a copy of "$Globals" kept for each stage, and the draw call uploads a stage
// whose copy has changed. That is why the values are first checked in the copies and the maps are
// counted around the draws.
TEST_F(D3D11Backend, GlobalsAreSetByNameClippedToTheVariableAndUploadedOnlyAfterAChange)
{
    StartAll();
    zadRHIShader* shader = zadRHI::cShaders->FindShader("progs/textured");
    auto* program = static_cast<zadRHIShaderD3D11*>(shader);
    ASSERT_NE(program->VertexProgram(), nullptr);
    const zadRHIProgramD3D11& vertex = *program->VertexProgram();
    const zadRHIProgramD3D11& pixel = *program->FragmentProgram();
    ASSERT_TRUE(vertex.HasGlobals());
    ASSERT_TRUE(pixel.HasGlobals());
    shader->Bind();

    const float tint[4] = {1, 2, 3, 4};
    shader->SetUniformVec4("tint", tint);
    // The shared name reaches both stages; a name of one stage only reaches that one.
    EXPECT_EQ(std::memcmp(vertex.globalsData.Data() + vertex.FindVariable("tint")->StartOffset, tint, 16), 0);
    EXPECT_EQ(std::memcmp(pixel.globalsData.Data() + pixel.FindVariable("tint")->StartOffset, tint, 16), 0);
    shader->SetUniformFloat("scale", 0.5f);
    // The pixel stage has no such variable, so the setter had nothing to write there.
    EXPECT_EQ(pixel.FindVariable("scale"), nullptr);

    // An array setter with more elements than the variable holds writes only the variable.
    const float offsets[4 * 4] = {1, 1, 1, 1, 2, 2, 2, 2, 9, 9, 9, 9, 9, 9, 9, 9};
    // Four elements are 64 bytes, but the variable holds 32. The ones and twos fit, and the nines
    // must be cut off.
    shader->SetUniformVec4Array("offsets", offsets, 4);
    const D3D11_SHADER_VARIABLE_DESC* offsetVar = vertex.FindVariable("offsets");
    ASSERT_NE(offsetVar, nullptr);
    EXPECT_EQ(offsetVar->Size, 32u);
    const D3D11_SHADER_VARIABLE_DESC* model = vertex.FindVariable("model");
    ASSERT_NE(model, nullptr);
    // The compiler decides the placement, so the spill check applies if "model" directly follows
    // "offsets". No setter has touched "model", so its first float must still be 0 and not 9.
    if (model->StartOffset == offsetVar->StartOffset + 32) {
        float first = -1.0f;
        std::memcpy(&first, vertex.globalsData.Data() + model->StartOffset, 4);
        EXPECT_EQ(first, 0.0f);
    }
    shader->SetUniformVec4("nothing", tint); // ignored

    zadRefCountPtr<zadRHIBuffer> vb(State().CreateVertexBuffer(nullptr, 4, 32, RBOU_DYNAMIC));
    zadRHIBuffer* vbp = vb.RefType();
    const zadRHIVertexAttribute attributes[] = {{0, RVF_FLOAT3, 0, 0}, {2, RVF_FLOAT2, 16, 0}};
    const zadRHIVertexLayout layout{attributes, &vbp, 2};
    // The setters above only touched memory, so counting from here shows the uploads made by the
    // draws.
    zadD3D11Reference::ResetCallCounts();
    State().DrawArrays(RPT_TRIANGLES, &layout, 1, 3, 0);
    EXPECT_EQ(zadD3D11Reference::CallCount(zadD3D11Call::Map), 2u); // both stages uploaded
    shader->SetUniformVec4("tint", tint);                           // equal: not dirty
    State().DrawArrays(RPT_TRIANGLES, &layout, 1, 3, 0);
    EXPECT_EQ(zadD3D11Reference::CallCount(zadD3D11Call::Map), 2u);
    // The buffers are bound again even when nothing was uploaded: two draws, two binds.
    EXPECT_EQ(zadD3D11Reference::CallCount(zadD3D11Call::VSSetConstantBuffers), 2u); // re-bound every draw
}

TEST_F(D3D11Backend, ProgramsThatFailOrAreMissingGiveTheDefaultProgram)
{
    StartAll();
    zadRHIShader* fallback = zadRHI::cShaders->GetDefaultShader();
    ASSERT_NE(fallback, nullptr);
    m_app.log.clear();
    EXPECT_EQ(zadRHI::cShaders->FindShader("progs/broken"), fallback);
    EXPECT_TRUE(m_app.Contains("Compile results for progs/broken.shader:")) << m_app.log;
    // A second request for a failed program must give the same answer as the first.
    EXPECT_EQ(zadRHI::cShaders->FindShader("progs/broken"), fallback);
    EXPECT_EQ(zadRHI::cShaders->FindShader("progs/absent"), fallback);
    EXPECT_TRUE(m_app.Contains("zadRHIShaderManagerD3D11::Compile: vert shader for progs/absent not found\n"));
    // Callers keep plain pointers to programs, so a reload has to rebuild the existing object; a
    // new one would leave those pointers dangling.
    zadRHIShader* textured = zadRHI::cShaders->FindShader("progs/textured");
    zadRHI::cShaders->ReloadShaders();
    EXPECT_EQ(zadRHI::cShaders->FindShader("progs/textured"), textured); // rebuilt in place
    EXPECT_FALSE(zadRHI::cShaders->GetDefaultShader()->m_bError);
}

// ---- textures and samplers -----------------------------------------------------------------------------

TEST_F(D3D11Backend, MipLevelsFollowEachOtherAndRGB8IsExpanded)
{
    StartDevice();
    // 4 x 2 R8: level 0 is 8 bytes, level 1 (2 x 1) 2 bytes, level 2 (1 x 1) 1 byte.
    const uint8 data[11] = {1, 2, 3, 4, 5, 6, 7, 8, 20, 21, 30};
    zadRefCountPtr<zadRHI2DTexture> tex(State().Create2DTexture(data, RTW_CLAMP, RTF_LINEAR, RPF_R8, 0, 4, 2, 1, 3));
    ID3D11Texture2D* resource = static_cast<zadRHI2DTextureD3D11*>(tex.RefType())->m_pTexture;
    // Level 1 starts at byte 8 of the data, where the 20 is, and level 2 at byte 10, where the 30
    // is. A wrong size for any level would shift these values.
    EXPECT_EQ(zadD3D11Reference::SubresourceBytes(resource, 1, nullptr, nullptr)[0], 20);
    EXPECT_EQ(zadD3D11Reference::SubresourceBytes(resource, 2, nullptr, nullptr)[0], 30);
    zadRefCountPtr<zadRHI2DTexture> one(State().Create2DTexture(nullptr, RTW_CLAMP, RTF_LINEAR, RPF_R8, 0, 4, 2, 1, 0));
    // Asking for 0 levels creates one.
    EXPECT_EQ(one.RefType()->m_mipLevels, 1);

    const uint8 rgb[2 * 3] = {10, 20, 30, 40, 50, 60};
    zadRefCountPtr<zadRHI2DTexture> colour(
        State().Create2DTexture(rgb, RTW_CLAMP, RTF_LINEAR, RPF_RGB8, 0, 2, 1, 1, 1));
    const uint8* texels = zadD3D11Reference::SubresourceBytes(
        static_cast<zadRHI2DTextureD3D11*>(colour.RefType())->m_pTexture, 0, nullptr, nullptr);
    // Direct3D 11 has no 24-bit texture format, so three bytes become four, with an alpha of 255.
    const uint8 expected[8] = {10, 20, 30, 255, 40, 50, 60, 255};
    EXPECT_EQ(std::memcmp(texels, expected, 8), 0);
}

TEST_F(D3D11Backend, ReadBackUsesTheRealPixelSizeAndTopDownRows)
{
    StartDevice();
    struct Case {
        int32 format;
        uint32 bytes;
    };
    // The second number is the bytes of one pixel, from which both the input and the expected
    // output are sized.
    const Case cases[] = {{RPF_R8, 1}, {RPF_RG8, 2}, {RPF_R16F, 2}, {RPF_R32F, 4}, {RPF_RG32F, 8}, {RPF_RGBA8, 4}};
    for (const Case& c : cases) {
        // Three pixels across make rows such as 3 or 6 bytes, which are not multiples of four. Row
        // padding copied along with the picture would shift the second row.
        std::vector<uint8> data(3 * 2 * c.bytes);
        for (size_t i = 0; i < data.size(); ++i) {
            // The largest picture has 48 bytes, so the values run from 1 to 48 at most. None
            // repeats, and none equals the 0xEE filler behind the picture.
            data[i] = uint8(i + 1);
        }
        zadRefCountPtr<zadRHI2DTexture> tex(
            State().Create2DTexture(data.data(), RTW_CLAMP, RTF_LINEAR, c.format, 0, 3, 2, 1, 1));
        std::vector<uint8> out(data.size() + 4, 0xEE);
        void* p = out.data();
        tex.RefType()->ReadPixels(&p);
        EXPECT_EQ(std::memcmp(out.data(), data.data(), data.size()), 0) << c.format;
        EXPECT_EQ(out[data.size()], 0xEE) << c.format; // nothing past the picture
    }
}

TEST_F(D3D11Backend, SamplersAreSharedAndFollowTheAnisotropySetting)
{
    StartDevice();
    zadRefCountPtr<zadRHI2DTexture> a(
        State().Create2DTexture(nullptr, RTW_REPEAT, RTF_LINEAR, RPF_RGBA8, 0, 2, 2, 1, 1));
    zadRefCountPtr<zadRHI2DTexture> b(
        State().Create2DTexture(nullptr, RTW_REPEAT, RTF_LINEAR, RPF_RGBA8, 0, 4, 4, 1, 1));
    // The textures differ in size but not in wrapping or filter, so they must get the very same
    // object.
    EXPECT_EQ(State().GetSamplerState(a.RefType()), State().GetSamplerState(b.RefType()));
    EXPECT_EQ(Stat("Samplers"), 1);
    struct Case {
        const char* setting;
        int32 filter;
        D3D11_FILTER expected;
        UINT anisotropy;
    };
    // "32" is held at 16 and "0" falls back to linear filtering. The setting matters for the
    // anisotropic filter alone: with "8" the other two filters still ask for 1. RTF_NEARESTMIPMAP
    // is translated to linear filtering.
    const Case cases[] = {{"32", RTF_ANISOTROPIC, D3D11_FILTER_ANISOTROPIC, 16},
                          {"4", RTF_ANISOTROPIC, D3D11_FILTER_ANISOTROPIC, 4},
                          {"0", RTF_ANISOTROPIC, D3D11_FILTER_MIN_MAG_MIP_LINEAR, 1},
                          {"8", RTF_NEARESTMIPMAP, D3D11_FILTER_MIN_MAG_MIP_LINEAR, 1},
                          {"8", RTF_NEAREST, D3D11_FILTER_MIN_MAG_MIP_POINT, 1}};
    const std::string saved = r_rhimaxanisotropic.GetString();
    for (const Case& c : cases) {
        r_rhimaxanisotropic.Set(c.setting);
        a.RefType()->SetSampling(RTW_MIRROREDREPEAT, c.filter);
        // The setting is read when the description is built, so changing it between two passes is
        // enough.
        const D3D11_SAMPLER_DESC d = State().BuildSamplerDesc(a.RefType());
        EXPECT_EQ(d.Filter, c.expected) << c.setting;
        EXPECT_EQ(d.MaxAnisotropy, c.anisotropy) << c.setting;
        EXPECT_EQ(d.AddressU, D3D11_TEXTURE_ADDRESS_MIRROR);
    }
    // The loop uses EXPECT and not ASSERT, so a failed case does not return early and skip this
    // restore.
    r_rhimaxanisotropic.Set(saved.c_str());
}

TEST_F(D3D11Backend, TextureUnitsIgnoreBadUnitsAndUnbindTheActiveOne)
{
    StartDevice();
    zadRefCountPtr<zadRHI2DTexture> a(
        State().Create2DTexture(nullptr, RTW_REPEAT, RTF_LINEAR, RPF_RGBA8, 0, 2, 2, 1, 1));
    zadRefCountPtr<zadRHI2DTexture> b(
        State().Create2DTexture(nullptr, RTW_REPEAT, RTF_LINEAR, RPF_RGBA8, 0, 2, 2, 1, 1));
    // Unit 2 is accepted; 4 and -1 are out of range and must leave it active.
    State().SetActiveTextureUnit(2);
    State().SetActiveTextureUnit(4);
    State().SetActiveTextureUnit(-1);
    EXPECT_EQ(State().m_currentUnit, 2);
    State().BindTexture(a.RefType());
    // BindTexture records the texture for the unit. This call hands the view and the sampler to
    // the device, so both can be checked afterwards.
    State().BindTexturesAndSamplers();
    EXPECT_NE(State().m_pBoundViews[2], nullptr);
    EXPECT_NE(State().m_pBoundSamplers[2], nullptr);
    // The argument is not compared: whatever the active unit holds is unbound.
    State().UnbindTexture(b.RefType());
    // The view is gone at once, without another call to BindTexturesAndSamplers.
    EXPECT_EQ(State().m_pBoundViews[2], nullptr);
    EXPECT_EQ(State().m_unitTextures[2].RefType(), nullptr);
    // Any render-target bind empties every unit and makes unit 0 active.
    State().BindTexture(a.RefType());
    // Going back to the window is a render-target bind too. Direct3D does not allow a texture to
    // be read while it is being rendered to, so emptied units cannot collide with the new target.
    State().UnbindRenderTarget();
    EXPECT_EQ(State().m_unitTextures[2].RefType(), nullptr);
    EXPECT_EQ(State().m_currentUnit, 0);
}

// ---- render targets and queries -----------------------------------------------------------------------

TEST_F(D3D11Backend, BindingSkipsMissingViewsAndFiltersRepeats)
{
    StartDevice();
    zadRefCountPtr<zadRHIRenderTarget> target(State().CreateRenderTarget(8, 8, RCLEAR_COLOR, 1));
    zadRefCountPtr<zadRHI2DTexture> c0(
        State().Create2DTexture(nullptr, RTW_CLAMP, RTF_LINEAR, RPF_RGBA8, RTA_RENDERTARGET, 8, 8, 1, 1));
    zadRefCountPtr<zadRHI2DTexture> c2(
        State().Create2DTexture(nullptr, RTW_CLAMP, RTF_LINEAR, RPF_RGBA8, RTA_RENDERTARGET, 8, 8, 1, 1));
    // Attachments 0 and 2 leave a gap at 1. The mask 0x5 has exactly bits 0 and 2 set.
    target.RefType()->AttachColor(0, c0.RefType(), RPF_RGBA8, 0);
    target.RefType()->AttachColor(2, c2.RefType(), RPF_RGBA8, 0);
    zadD3D11Reference::ResetCallCounts();
    State().BindRenderTarget(target.RefType(), 0x5);
    State().BindRenderTarget(target.RefType(), 0x5);
    EXPECT_EQ(zadD3D11Reference::CallCount(zadD3D11Call::OMSetRenderTargets), 1u);
    State().UnbindRenderTarget();
    State().UnbindRenderTarget();
    // One bind of the target plus two returns to the window: a repeated target is filtered, a
    // repeated return is not.
    EXPECT_EQ(zadD3D11Reference::CallCount(zadD3D11Call::OMSetRenderTargets), 3u);

    // A detached attachment leaves no view behind: binding only it keeps the previous target.
    target.RefType()->DetachColor(2);
    State().BindRenderTarget(target.RefType(), 0x4);
    EXPECT_TRUE(Asserted("nAttachments != 0"));
    // With no view to bind, the call gives up after the assertion, and the window set by
    // UnbindRenderTarget is still the current target.
    EXPECT_EQ(State().CurrentTarget(), State().BackBufferTarget());

    struct Case {
        uint32 flags;
        bool depth;
        DXGI_FORMAT format;
    };
    // Bit 2 asks for depth and bit 4 adds stencil. Depth alone gives 32-bit float, with or without
    // RTARGET_DEPTH32F8; together with stencil that flag decides between D24S8 and D32S8X24.
    // Colour alone creates no depth texture.
    const Case cases[] = {{1, false, DXGI_FORMAT_UNKNOWN},
                          {2, true, DXGI_FORMAT_D32_FLOAT},
                          {6, true, DXGI_FORMAT_D24_UNORM_S8_UINT},
                          {7, true, DXGI_FORMAT_D24_UNORM_S8_UINT},
                          {7 | RTARGET_DEPTH32F8, true, DXGI_FORMAT_D32_FLOAT_S8X24_UINT},
                          {2 | RTARGET_DEPTH32F8, true, DXGI_FORMAT_D32_FLOAT}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.flags);
        zadRefCountPtr<zadRHIRenderTarget> t(State().CreateRenderTarget(4, 4, c.flags, 1));
        auto* d = static_cast<zadRHIRenderTargetD3D11*>(t.RefType());
        EXPECT_EQ(d->m_pDepthTexture != nullptr, c.depth);
        if (d->m_pDepthTexture != nullptr) {
            D3D11_TEXTURE2D_DESC desc;
            d->m_pDepthTexture->GetDesc(&desc);
            EXPECT_EQ(desc.Format, c.format);
            // Its bind-and-clear clears what the view holds, and no more than the clear flags.
            zadRefCountPtr<zadRHI2DTexture> colour(
                State().Create2DTexture(nullptr, RTW_CLAMP, RTF_LINEAR, RPF_RGBA8, RTA_RENDERTARGET, 4, 4, 1, 1));
            t.RefType()->AttachColor(0, colour.RefType(), RPF_RGBA8, 0);
            zadD3D11Reference::ClearMessages();
            State().BindRenderTargetAndClear(t.RefType(), 0.0f, 0.0f, 0.0f, 1.0f, 1);
            EXPECT_EQ(zadD3D11Reference::MessageCount(), 0u) << zadD3D11Reference::Message(0);
            // Back to the window before the target and its colour texture go out of scope, so
            // neither is released while still bound.
            State().UnbindRenderTarget();
        }
    }
}

// Window read-back starts with the bottom row, unlike ReadPixels on a texture, which starts at the
// top. A red window with one green row at the top tells the two orders apart.
TEST_F(D3D11Backend, WindowReadBackIsBottomUp)
{
    StartDevice();
    State().SetClearColor(1.0f, 0.0f, 0.0f, 1.0f);
    State().Clear(RCLEAR_ALL);
    // Paint the top row green through a copy into the back buffer.
    std::vector<uint8> green(640 * 4, 0);
    for (int x = 0; x < 640; ++x) {
        // Byte 1 of a pixel is green and byte 3 is alpha; the vector starts as zeros, so red and
        // blue stay 0.
        green[x * 4 + 1] = 255;
        green[x * 4 + 3] = 255;
    }
    auto* back = static_cast<zadRHI2DTextureD3D11*>(State().BackBufferTarget()->GetColorAttachment(0));
    // The order is left, top, front, right, bottom, back: 640 pixels wide and one row high at the
    // top, where Direct3D has its row 0.
    const D3D11_BOX row{0, 0, 0, 640, 1, 1};
    RHID3D11_Immediate()->UpdateSubresource(back->m_pTexture, 0, &row, green.data(), 640 * 4, 0);
    std::vector<uint8> out(640 * 480 * 4);
    void* p = out.data();
    State().ReadPixels(&p);
    EXPECT_EQ(out[0], 255);                   // bottom row: red
    // Row 479 starts at pixel 479 * 640 = 306560, which is byte 1226240; adding 1 gives its green
    // channel.
    EXPECT_EQ(out[(479 * 640) * 4 + 1], 255); // top row last: green
    EXPECT_EQ(out[(479 * 640) * 4 + 0], 0);
}

TEST_F(D3D11Backend, QueriesAnswerVisibleUntilReadyAndGiveUpAfterHalfASecond)
{
    SlowQueries slow(m_timer);
    zadD3D11Reference::SetQuerySource(&slow);
    StartDevice();
    zadRefCountPtr<zadRHIOcclusionQuery> query(State().CreateOcclusionQuery());
    query.RefType()->BeginQuery();
    query.RefType()->EndQuery();
    // The result is not ready and the call does not wait. Answering "not occluded" is the cautious
    // choice, since an object drawn needlessly does less harm than one wrongly hidden.
    EXPECT_FALSE(query.RefType()->CheckOccluded(0, false));
    EXPECT_EQ(query.RefType()->m_lastSampleCount, zadRHIOcclusionQuery::kUnknownSamples);
    // Cleared so that the count covers just the waiting call, whose second argument is true.
    slow.polls = 0;
    EXPECT_FALSE(query.RefType()->CheckOccluded(0, true));
    EXPECT_GE(slow.polls, 5);
    EXPECT_LE(slow.polls, 7);

    slow.pending = 0;
    slow.samples = 0;
    query.RefType()->BeginQuery();
    query.RefType()->EndQuery();
    // The query is ready now and reports 0 samples, which against a limit of 0 samples counts as
    // occluded.
    EXPECT_TRUE(query.RefType()->CheckOccluded(0, false));

    zadRefCountPtr<zadRHITimerQuery> timer(State().CreateTimerQuery());
    // A timer that has never been started reports zero.
    EXPECT_EQ(timer.RefType()->GetElapsedTime(), 0.0);
    // This test runs no frame, so the frequency that EndFrame would normally supply is written by
    // hand.
    g_d3d11FrameTiming = {1000000, FALSE};
    timer.RefType()->BeginQuery();
    timer.RefType()->EndQuery();
    // 2000 / 1000000 is 0.002 seconds, so the result is in milliseconds.
    EXPECT_DOUBLE_EQ(timer.RefType()->GetElapsedTime(), 2.0); // 2000 ticks of 1 MHz
    EXPECT_FALSE(timer.RefType()->IsResultPending());
    zadD3D11Reference::SetQuerySource(nullptr);
}

// ---- the shader archive -------------------------------------------------------------------------------

std::vector<uint8> ArchiveBytes(zadRHIShaderManagerD3D11& manager)
{
    zadArchive archive;
    manager.BuildShaderArchive(archive);
    const void* data = nullptr;
    int32 size = 0;
    archive.GetData(&data, &size);
    const uint8* bytes = static_cast<const uint8*>(data);
    // The pointer refers to data held by the local archive, so the bytes are copied before that
    // archive is destroyed.
    return std::vector<uint8>(bytes, bytes + size);
}

// Compiles, writes and reloads the same program and compares the two. The last step writes the
// loaded programs again and expects the same bytes, so the order and content of an archive must
// not depend on whether its programs were compiled or loaded.
TEST_F(D3D11Backend, ArchiveLoadsProgramsIdenticalToCompilingAndRoundTrips)
{
    StartAll();
    auto& manager = *RHID3D11_GetShaderManager();
    manager.FindShader("progs/textured");
    manager.FindShader("progs/broken"); // failed programs are left out
    const std::vector<uint8> written = ArchiveBytes(manager);

    const auto* compiled = static_cast<zadRHIShaderD3D11*>(manager.FindShader("progs/textured"));
    // Copied out because Shutdown below frees the programs; the pointer in "compiled" must not be
    // used after that.
    const std::vector<uint8> compiledCode(compiled->VertexProgram()->byteCode.Data(),
                                          compiled->VertexProgram()->byteCode.Data() +
                                              compiled->VertexProgram()->byteCode.Length());
    const uint32 compiledVariables = compiled->VertexProgram()->variables.Length();

    manager.Shutdown();
    // With compiling switched off, a program found below can come from nowhere but the archive.
    manager.m_bCompileShaders = false;
    zadStr error;
    ASSERT_TRUE(manager.LoadShaderArchiveBytes(written.data(), int32(written.size()), error)) << error.c_str();
    const auto* loaded = static_cast<zadRHIShaderD3D11*>(manager.FindShader("progs/textured"));
    ASSERT_NE(loaded, manager.GetDefaultShader());
    EXPECT_EQ(std::vector<uint8>(loaded->VertexProgram()->byteCode.Data(),
                                 loaded->VertexProgram()->byteCode.Data() + loaded->VertexProgram()->byteCode.Length()),
              compiledCode);
    EXPECT_EQ(loaded->VertexProgram()->variables.Length(), compiledVariables);
    EXPECT_TRUE(loaded->VertexProgram()->HasGlobals());
    EXPECT_EQ(manager.FindShader("progs/broken"), manager.GetDefaultShader());
    // LookUp reports what the manager really holds, while FindShader covers a missing program with
    // the default one.
    EXPECT_EQ(manager.LookUp("progs/broken"), nullptr);
    EXPECT_EQ(ArchiveBytes(manager), written);
}

// Each case damages its own copy of a good archive. A refusal must give a reason and leave no
// program behind, not even one read before the damage was met.
TEST_F(D3D11Backend, DamagedArchivesAreRefusedWithAReason)
{
    StartAll();
    auto& manager = *RHID3D11_GetShaderManager();
    manager.FindShader("progs/textured");
    const std::vector<uint8> good = ArchiveBytes(manager);
    // Empties the manager, so that the LookUp checks below start from nothing.
    manager.Shutdown();

    struct Case {
        const char* what;
        std::function<void(std::vector<uint8>&)> damage;
    };
    auto find = [](const std::vector<uint8>& bytes, const char* text) {
        const std::string all(bytes.begin(), bytes.end());
        return all.find(text);
    };
    const Case cases[] = {
        {"magic", [](std::vector<uint8>& b) { b[24] ^= 0xFF; }},
        {"version", [](std::vector<uint8>& b) { b[32] = 9; }},
        {"truncated", [](std::vector<uint8>& b) { b.resize(b.size() / 2); }},
        {"empty", [](std::vector<uint8>& b) { b.clear(); }},
        {"program name without its end",
         [&find](std::vector<uint8>& b) {
             const size_t at = find(b, "progs/textured");
             // The name has 14 characters, so overwriting 16 bytes takes its terminator as well.
             // If the name were not found, the sum would wrap around to 15 and the loop would not
             // run.
             for (size_t i = at; i < at + 16 && i < b.size(); ++i) {
                 b[i] = 'x';
             }
         }},
    };
    for (const Case& c : cases) {
        std::vector<uint8> bytes = good;
        c.damage(bytes);
        zadStr error;
        EXPECT_FALSE(manager.LoadShaderArchiveBytes(bytes.data(), int32(bytes.size()), error)) << c.what;
        EXPECT_GT(error.Length(), 0) << c.what;
        EXPECT_EQ(manager.LookUp("progs/textured"), nullptr) << c.what;
    }

    // A variable that reaches past "$Globals": rebuild the archive with a bad offset.
    zadRHIProgramD3D11 program;
    zadArchive parent;
    parent.Create();
    {
        zadRHIShaderManagerD3D11& m = manager;
        // The good program is needed again, so it is compiled from its source; the loads above
        // were all refused and left nothing to find.
        m.m_bCompileShaders = true;
        auto* shader = static_cast<zadRHIShaderD3D11*>(m.FindShader("progs/textured"));
        zadRHIProgramD3D11& v = *shader->m_cVertexProgram.Get();
        const uint32 globals = v.globalsSlot;
        for (uint32 i = 0; i < v.variables.Length(); ++i) {
            // The table tells which variables can be set by name. The first of them is enough for
            // the check.
            if (v.variableTable.Find(v.variables[i].Name) != nullptr) {
                // Offsets inside a block run from 0 to its size minus 1, so an offset equal to the
                // size is the smallest one that must be refused.
                v.variables[i].StartOffset = v.constBuffers[globals].desc.Size; // one past the end
                break;
            }
        }
        // The changed offset is written as it stands, so the archive is well formed in every other
        // respect and the loader's range check is what has to catch it.
        std::vector<uint8> bytes = ArchiveBytes(m);
        m.Shutdown();
        zadStr error;
        EXPECT_FALSE(m.LoadShaderArchiveBytes(bytes.data(), int32(bytes.size()), error));
        EXPECT_NE(std::string(error.c_str()).find("lies outside"), std::string::npos) << error.c_str();
    }
}

TEST_F(D3D11Backend, InitFallsBackToCompilingWhenTheArchiveIsRefused)
{
    // The temporary stream is destroyed at the end of this statement, which closes the file before
    // Init reads it.
    std::ofstream(m_device.BasePath() + "/progs/dxShaders.bin", std::ios::binary) << "not an archive at all";
    // Set before StartAll, because Init decides from this setting whether to try the archive at
    // all.
    r_d3d_compileShaders.Set("0");
    StartAll();
    EXPECT_TRUE(m_app.Contains("Shader archive file is either corrupted or invalid!")) << m_app.log;
    // The default program works although compiling was switched off, so the fallback really built
    // it from its source.
    EXPECT_FALSE(zadRHI::cShaders->GetDefaultShader()->m_bError);
}

TEST_F(D3D11Backend, BuildCommandWritesTheArchiveThatInitThenLoads)
{
    StartAll();
    const std::string saved = r_rhirenderfamily.GetString();
    r_rhirenderfamily.Set("d3d11");
    zadRHI::cCtx = &Context();
    // None of the test programs was requested by name before this call, so the command has to find
    // and compile the sources itself.
    ASSERT_TRUE(RHID3D11_GetShaderManager()->WriteShaderArchive());
    EXPECT_TRUE(fs::exists(m_device.BasePath() + "/progs/dxShaders.bin"));
    // Every program with a source was compiled and written; the broken one was not.
    zadRHI::cShaders->Shutdown();
    // The manager was shut down and is started again with compiling off, so the programs found
    // below come from the file just written.
    r_d3d_compileShaders.Set("0");
    m_app.log.clear();
    zadRHI::cShaders->Init();
    EXPECT_FALSE(m_app.Contains("corrupted")) << m_app.log;
    EXPECT_NE(zadRHI::cShaders->FindShader("progs/textured"), zadRHI::cShaders->GetDefaultShader());
    EXPECT_EQ(zadRHI::cShaders->FindShader("progs/broken"), zadRHI::cShaders->GetDefaultShader());
    // A file that cannot be written is reported.
    fs::remove(m_device.BasePath() + "/progs/dxShaders.bin");
    // A folder with the archive's name makes opening the file for writing fail without relying on
    // file permissions.
    fs::create_directory(m_device.BasePath() + "/progs/dxShaders.bin");
    m_app.log.clear();
    EXPECT_FALSE(RHID3D11_GetShaderManager()->WriteShaderArchive());
    EXPECT_TRUE(m_app.Contains("unable to write")) << m_app.log;
    r_rhirenderfamily.Set(saved.c_str());
}

// A mod whose "progs/default.shader" fails to preprocess or compile: the back end warns naming the
// mod's package and starts with the base package's copy (packages, developer off).
TEST_F(D3D11Backend, AModsDefaultProgramThatFailsGivesWayToTheBasePackagesCopy)
{
    std::ifstream in(std::string(ZAD_SOURCE_DIR) + "/data/progs/default.shader", std::ios::binary);
    // The extra parentheses around the first argument keep this from being parsed as the
    // declaration of a function.
    const std::string good((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    struct Case {
        const char* what;
        std::string text;
    } cases[] = {
        {"preprocessing", "#error the mod broke this program\n" + good},
        {"compiling", good + "\n#ifdef HLSL\nthis does not compile;\n#endif\n"},
    };
    zadTest::BaseAndModPackages packages(m_device.BasePath() + "/packages");
    const std::string mod = packages.ModPackage();
    developer.Set("0");
    // Just the device is started. The shader manager has to wait until the packages are mounted,
    // because its Init builds the default program.
    StartDevice();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The first list goes into the base package and the second into the mod's, so the same
        // path exists in both and the mod's copy is tried first.
        packages.Mount({{"progs/default.shader", good}}, {{"progs/default.shader", c.text}});
        zadRHI::cShaders->Shutdown();
        m_app.log.clear();
        EXPECT_NO_THROW(zadRHI::cShaders->Init());
        ASSERT_NE(zadRHI::cShaders->GetDefaultShader(), nullptr);
        // The mod's text cannot compile, so a default program without the error mark was built
        // from the base package's copy.
        EXPECT_FALSE(zadRHI::cShaders->GetDefaultShader()->m_bError);
        EXPECT_TRUE(m_app.Contains("zadRHIShaderManagerD3D11: the default program progs/default.shader from the mod "
                                   "package " +
                                   mod + " cannot be built; building the base package's copy instead"))
            << m_app.log;
    }
}

TEST_F(D3D11Backend, TheProductListsTheBackEnd)
{
    EXPECT_NE(zadRHI::GetRegistry().Find("d3d11"), nullptr);
    EXPECT_NE(zadRHI::GetRegistry().Find("opengl"), nullptr);
    // The built-in default is compared and not the current value, which other tests change.
    EXPECT_STREQ(r_rhirenderfamily.defaultValue, "d3d11");
}

TEST_F(D3D11Backend, EveryShaderOfTheGameDataCompilesThroughTheHLSLBranch)
{
    // The game's programs, placed under the test's base directory with their paths.
    const fs::path data = fs::path(kDataDir) / ".." / ".." / ".." / "data";
    std::vector<std::string> programs;
    // Without the game's data the list stays empty and the loop at the end has nothing to check.
    if (fs::exists(data)) {
        for (const auto& entry : fs::recursive_directory_iterator(data)) {
            if (entry.is_regular_file() && entry.path().extension() == ".shader") {
                const fs::path relative = fs::relative(entry.path(), data);
                fs::create_directories(fs::path(m_device.BasePath()) / relative.parent_path());
                // SetUp has already put the test programs under "progs", so a game program with
                // the same path has to replace the one there.
                fs::copy_file(entry.path(), fs::path(m_device.BasePath()) / relative,
                              fs::copy_options::overwrite_existing);
                fs::path name = relative;
                // Programs are named without extension and with forward slashes on all platforms:
                // "progs/default.shader" becomes "progs/default".
                programs.push_back(name.replace_extension("").generic_string());
            }
        }
    }
    StartAll();
    auto& manager = *RHID3D11_GetShaderManager();
    for (const std::string& name : programs) {
        // A program object of its own is compiled directly, because FindShader would cover a
        // failure by returning the default program.
        zadRHIShaderD3D11 program(manager.m_buckets[0], name.c_str());
        // Cleared for each program, so a failure prints that program's messages and not those of
        // the earlier ones.
        m_app.log.clear();
        manager.CompileShader(name.c_str(), program);
        EXPECT_FALSE(program.m_bError) << name << "\n" << m_app.log;
        EXPECT_TRUE(program.m_bLoaded) << name;
    }
}

} // namespace
