// The Direct3D 11 context: device, immediate context and swap chain; the failure reports every
// Direct3D 11 file uses; the frame operations of the state that talk to the swap chain (Present,
// BeginFrame, EndFrame, Flush); and the "d3d11" factory.
#include "rhi/d3d11/rhiD3D11.h"

#include "core/cvar.h"
#include "framework/exception.h"
#include "framework/assert.h"
#include "platform/platformApp.h"
#include "platform/thread.h"
#include "platform/timer.h"
#include "rhi/d3d11/rhiShadersD3D11.h"

#include <cstring>

// The factory at the end makes the context, shader manager and state once and publishes them, both
// through the file's own pointers and through zadRHI. Init then fills the context with a device,
// immediate context and swap chain, and the free accessors hand these out, giving null while there
// are none. Creation failures are thrown after a Shutdown, while other failed calls are reported
// through the application object. Per frame, BeginFrame and EndFrame bracket a query whose result
// lands in g_d3d11FrameTiming, and Present shows the image and restarts the counters. The driver
// type has to be chosen before Init to have an effect.
extern zadCvar v_vsync;

// The frequency stays 0 until EndFrame has stored a first result, so code that divides by it must
// check for 0.
D3D11_QUERY_DATA_TIMESTAMP_DISJOINT g_d3d11FrameTiming = {0, FALSE};

namespace {

zadRHIContextD3D11* sContext = nullptr;
zadRHIStateD3D11* sState = nullptr;
D3D_DRIVER_TYPE sDriverType = D3D_DRIVER_TYPE_HARDWARE;

} // namespace

zadRHIContextD3D11* RHID3D11_GetContext()
{
    return sContext;
}

zadRHIStateD3D11* RHID3D11_GetState()
{
    return sState;
}

// The pointer is borrowed: no reference is added, so the caller must not release it. Init replaces
// the device, so a pointer kept across Init or Shutdown goes stale.
ID3D11Device* RHID3D11_Device()
{
    return sContext != nullptr ? sContext->Device() : nullptr;
}

ID3D11DeviceContext* RHID3D11_Immediate()
{
    return sContext != nullptr ? sContext->Immediate() : nullptr;
}

void RHID3D11_SetDriverType(D3D_DRIVER_TYPE type)
{
    sDriverType = type;
}

D3D_DRIVER_TYPE RHID3D11_GetDriverType()
{
    return sDriverType;
}

// ---- failure reports ------------------------------------------------------------------------------------

const char* D3D11_RemovedReasonName(HRESULT reason)
{
    switch (reason) {
    case DXGI_ERROR_INVALID_CALL:
        return "INVALID CALL";
    case DXGI_ERROR_DEVICE_REMOVED:
        return "REMOVED";
    case DXGI_ERROR_DEVICE_HUNG:
        return "HUNG";
    case DXGI_ERROR_DEVICE_RESET:
        return "RESET";
    case DXGI_ERROR_DRIVER_INTERNAL_ERROR:
        return "INTERNAL ERROR";
    default:
        return "?";
    }
}

// Only DXGI_ERROR_DEVICE_REMOVED is handled here. Any other code, DXGI_ERROR_DEVICE_RESET
// included, returns false, and ZAD_D3D11_CHECK passes it to D3D11_ReportError. RESET and HUNG
// appear in the message only as the reason the device gives for its removal.
bool D3D11_CheckDeviceRemoved(HRESULT hr, const char* file, int line)
{
    ID3D11Device* device = RHID3D11_Device();
    if (hr != DXGI_ERROR_DEVICE_REMOVED || device == nullptr) {
        return false;
    }
    const HRESULT reason = device->GetDeviceRemovedReason();
    if (reason == S_OK) {
        return false;
    }
    zadPlatform::cApp->Error("D3D11 Device Lost: Reason - %s\nFile: %s\nLine: %i", D3D11_RemovedReasonName(reason),
                             file ? file : "", line);
    return true;
}

void D3D11_ReportError(const char* what, HRESULT hr, const char* file, int line)
{
    char text[1024];
    // FormatMessageA may find no text for a code and leave the buffer unwritten; the report then
    // carries an empty system text instead of stray bytes.
    text[0] = '\0';
    FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM, nullptr, DWORD(hr), MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT), text,
                   sizeof(text), nullptr);
    const zadStr systemText = zadStr::FromUTF8(text);
    zadPlatform::cApp->Error("%s - %s\nFile: %s\nLine: %i", what ? what : "", systemText.c_str(), file ? file : "",
                             line);
}

const char* D3D11_FeatureLevelName(D3D_FEATURE_LEVEL level)
{
    switch (level) {
    case D3D_FEATURE_LEVEL_11_1:
        return "11_1";
    case D3D_FEATURE_LEVEL_11_0:
        return "11_0";
    case D3D_FEATURE_LEVEL_10_1:
        return "10_1";
    case D3D_FEATURE_LEVEL_10_0:
        return "10_0";
    default:
        ZAD_ASSERT(0);
        return "Unknown";
    }
}

// ---- the context ------------------------------------------------------------------------------------------

namespace {

const char* VendorName(UINT vendor)
{
    switch (vendor) {
    case 0x1002:
        return "ATI Technologies";
    case 0x10DE:
        return "NVIDIA Corporation";
    case 0x8086:
        return "Intel Corporation";
    default:
        return "Unknown";
    }
}

} // namespace

// m_bInitialized turns true only on the last line, so an exception on the way leaves it false.
void zadRHIContextD3D11::Init()
{
    m_bJobLoading = false;
    m_bInitialized = false;
    // A context left from an earlier start is released before a new device is made.
    Shutdown();

    // Ordered from best to least, because the runtime takes the first level the device supports.
    // The count 4 in the call below must follow the length of this list.
    static const D3D_FEATURE_LEVEL kLevels[] = {D3D_FEATURE_LEVEL_11_1, D3D_FEATURE_LEVEL_11_0, D3D_FEATURE_LEVEL_10_1,
                                                D3D_FEATURE_LEVEL_10_0};
    // The SINGLETHREADED flag turns off the runtime's own locking, so device calls must not
    // overlap between threads.
    HRESULT hr = D3D11CreateDevice(nullptr, sDriverType, nullptr, D3D11_CREATE_DEVICE_SINGLETHREADED, kLevels, 4,
                                   D3D11_SDK_VERSION, &m_pDevice, &m_featureLevel, &m_pContext);
    if (FAILED(hr)) {
        // Whatever the call left behind goes before the registry tries another back end.
        Shutdown();
        throw zadException("Failed to create D3D11 device\n");
    }

    IDXGIDevice* dxgiDevice = nullptr;
    IDXGIAdapter* adapter = nullptr;
    IDXGIFactory* factory = nullptr;
    // The DXGI objects are only needed here; they are released on every way out.
    struct Releaser {
        // These are references because the releaser is built while the three pointers are still
        // null; its destructor must see what the calls below store in them.
        IDXGIDevice*& d;
        IDXGIAdapter*& a;
        IDXGIFactory*& f;
        ~Releaser()
        {
            D3D11_SafeRelease(f);
            D3D11_SafeRelease(a);
            D3D11_SafeRelease(d);
        }
    } releaser{dxgiDevice, adapter, factory};

    // Walks from device to adapter to factory, since the swap chain has to come from the factory
    // behind this device's adapter.
    hr = m_pDevice->QueryInterface(IID_IDXGIDevice, reinterpret_cast<void**>(&dxgiDevice));
    ZAD_D3D11_CHECK(hr, "Error");
    hr = dxgiDevice->GetParent(IID_IDXGIAdapter, reinterpret_cast<void**>(&adapter));
    ZAD_D3D11_CHECK(hr, "Error");
    hr = adapter->GetParent(IID_IDXGIFactory, reinterpret_cast<void**>(&factory));
    ZAD_D3D11_CHECK(hr, "Error");

    zadPlatformApp* app = zadPlatform::cApp;
    DXGI_SWAP_CHAIN_DESC desc;
    std::memset(&desc, 0, sizeof(desc));
    // A size of 0 makes DXGI take the window's client size. Without the test, a width of -1 would
    // turn into 4294967295.
    desc.BufferDesc.Width = UINT(app->m_width > 0 ? app->m_width : 0);
    desc.BufferDesc.Height = UINT(app->m_height > 0 ? app->m_height : 0);
    desc.BufferDesc.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
    // The cleared description holds 0 here, which is not a valid sample count; 1 means no
    // multisampling.
    desc.SampleDesc.Count = 1;
    desc.BufferUsage = DXGI_USAGE_RENDER_TARGET_OUTPUT;
    desc.BufferCount = 2;
    desc.OutputWindow = app->GetNativeWindowHandle();
    desc.Windowed = app->m_windowed ? TRUE : FALSE;
    desc.SwapEffect = DXGI_SWAP_EFFECT_DISCARD;
    hr = factory->CreateSwapChain(m_pDevice, &desc, &m_pSwapChain);
    if (FAILED(hr)) {
        m_pSwapChain = nullptr;
        Shutdown();
        throw zadException("Failed to create D3D11 swap chain\n");
    }

    DXGI_ADAPTER_DESC adapterDesc;
    std::memset(&adapterDesc, 0, sizeof(adapterDesc));
    hr = adapter->GetDesc(&adapterDesc);
    ZAD_D3D11_CHECK(hr, "Error");
    m_bATI = adapterDesc.VendorId == 0x1002;
    m_bIntel = adapterDesc.VendorId == 0x8086;
    m_bNVIDIA = adapterDesc.VendorId == 0x10DE;
    m_maxAnisotropy = 16.0f;

    m_renderer = "";
    // Stops at the terminator or after the array's 128 characters. Only the low byte of each wide
    // character is kept, which preserves ASCII names.
    for (int32 i = 0; i < 128 && adapterDesc.Description[i] != 0; ++i) {
        m_renderer += char(uint8(adapterDesc.Description[i] & 0xFF));
    }
    m_vendor = VendorName(adapterDesc.VendorId);

    // Bytes become megabytes by the shift: 8589934592 >> 20 is 8192. The shift comes before the
    // narrowing, which would otherwise cut off sizes of 4 GB and more.
    app->Print("Dedicated Video: %uMB\n", uint32(uint64(adapterDesc.DedicatedVideoMemory) >> 20));
    app->Print("Dedicated System: %uMB\n", uint32(uint64(adapterDesc.DedicatedSystemMemory) >> 20));
    app->Print("Shared System: %uMB\n", uint32(uint64(adapterDesc.SharedSystemMemory) >> 20));
    app->Print("Vendor ID: 0x%x\n", adapterDesc.VendorId);
    app->Print("Adaptor Feature Level: %s (%s)\n", m_renderer.c_str(), D3D11_FeatureLevelName(m_featureLevel));
    app->Print("DirectX 11 Initialized\n");

    const char* title = app->GetWindowTitle();
    zadStr newTitle = title != nullptr ? title : "";
    newTitle += " (Direct X)";
    app->SetWindowTitle(newTitle.c_str());

    m_bInitialized = true;
}

// Tries 16, 8, 4, 2 and returns the first hit. The call can succeed and still report 0 quality
// levels for an unsupported count, so both are tested: with 0 levels at 16 and 1 at 8, the result
// is 8. Without a device the answer is 1.
int32 zadRHIContextD3D11::GetMaxSampleCount()
{
    if (m_pDevice == nullptr) {
        return 1;
    }
    for (UINT count = 16; count >= 2; count /= 2) {
        UINT levels = 0;
        if (SUCCEEDED(m_pDevice->CheckMultisampleQualityLevels(DXGI_FORMAT_R8G8B8A8_UNORM, count, &levels)) &&
            levels > 0) {
            return int32(count);
        }
    }
    return 1;
}

// Copes with a partly built context and with repeated calls, because each pointer is tested and
// then cleared; Init relies on this at its start and on its failure paths.
void zadRHIContextD3D11::Shutdown()
{
    if (m_pSwapChain != nullptr) {
        // A swap chain is released in windowed mode.
        m_pSwapChain->SetFullscreenState(FALSE, nullptr);
    }
    D3D11_SafeRelease(m_pSwapChain);
    if (m_pContext != nullptr) {
        // Unbinds everything first, so the context no longer holds references to bound resources.
        m_pContext->ClearState();
    }
    D3D11_SafeRelease(m_pContext);
    D3D11_SafeRelease(m_pDevice);
    m_bInitialized = false;
}

void zadRHIContextD3D11::SetWindowInactive(bool inactive)
{
    if (m_pSwapChain != nullptr) {
        // The flag is inverted: inactive asks for windowed mode, active for full screen.
        m_pSwapChain->SetFullscreenState(inactive ? FALSE : TRUE, nullptr);
    }
}

// ---- frame operations of the state -------------------------------------------------------------------------

void zadRHIStateD3D11::Present()
{
    zadRHIContextD3D11* ctx = sContext;
    ZAD_ASSERT_MSG(ctx != nullptr && ctx->SwapChain() != nullptr, "ZADCTXDX11(zadRHI::cCtx)->SwapChain()");
    ZAD_ASSERT_MSG(zadPlatform::cThread == nullptr || zadPlatform::cThread->IsInMainThread(),
                   "zadPlatform::cThread->IsInMainThread()");
    if (ctx == nullptr || ctx->SwapChain() == nullptr) {
        return;
    }
    // Only what reaches Present is clamped: the player's setting (-1 adaptive) stays as it is.
    const int32 vsync = v_vsync.GetInt();
    // Settings of -1 and 0 give interval 0, which does not wait for the vertical blank; 1, 2 and
    // above give 1.
    const UINT interval = vsync <= 0 ? 0u : 1u;
    const HRESULT hr = ctx->SwapChain()->Present(interval, 0);
    ZAD_D3D11_CHECK(hr, "Error");

    ++m_frameCounter;
    zadPlatform::cApp->SwapBuffers();
    // The counters cover one frame, so they must be read before Present. They are cleared ahead of
    // the rebinding below, whose state changes therefore count towards the next frame.
    m_drawCalls = 0;
    m_immediateDrawCalls = 0;
    m_stateChanges = 0;
    if (m_pBackBufferRenderTarget.RefType() != nullptr) {
        BindRenderTarget(m_pBackBufferRenderTarget.RefType(), 15);
    }
}

// Timestamps can be converted to time only if they are issued between this Begin and the End in
// EndFrame.
void zadRHIStateD3D11::BeginFrame()
{
    if (m_pFrameQuery != nullptr) {
        RHID3D11_Immediate()->Begin(m_pFrameQuery);
    }
}

void zadRHIStateD3D11::EndFrame()
{
    if (m_pFrameQuery == nullptr) {
        return;
    }
    ID3D11DeviceContext* immediate = RHID3D11_Immediate();
    immediate->End(m_pFrameQuery);
    // Works on a local copy, so the shared timing changes only when a complete result has arrived.
    D3D11_QUERY_DATA_TIMESTAMP_DISJOINT data = g_d3d11FrameTiming;
    const double start = zadPlatform::cTimer->GetSeconds();
    // Flags of 0 let GetData flush the queued commands; otherwise the End might never reach the
    // GPU and the loop would just run into its time limit.
    HRESULT hr = immediate->GetData(m_pFrameQuery, &data, sizeof(data), 0);
    while (hr == S_FALSE) {
        const double now = zadPlatform::cTimer->GetSeconds();
        // The wait is limited to half a second: started at 10.0, it gives up at 10.5.
        if (now - start >= 0.5) {
            // The GPU is still busy: the previous frame's values stay.
            return;
        }
        zadPlatform::cTimer->Sleep(0);
        hr = immediate->GetData(m_pFrameQuery, &data, sizeof(data), 0);
    }
    // An error code also ends the loop, since it is not S_FALSE, and leaves the earlier timing in
    // place.
    if (hr == S_OK) {
        g_d3d11FrameTiming = data;
    }
}

void zadRHIStateD3D11::Flush()
{
    if (ID3D11DeviceContext* immediate = RHID3D11_Immediate()) {
        immediate->Flush();
    }
}

// ---- the factory ------------------------------------------------------------------------------------------

void RHID3D11_CreateBackend()
{
    // Made once and kept until the process ends (render resources destroyed at exit still ask
    // the services about the device).
    static zadRHIContextD3D11* const context = new zadRHIContextD3D11();
    static zadRHIShaderManagerD3D11* const shaders = new zadRHIShaderManagerD3D11();
    // No device exists yet, and on the first call sContext is still null while these constructors
    // run, so they cannot get a device from RHID3D11_Device. A later call publishes the same
    // objects again.
    static zadRHIStateD3D11* const state = new zadRHIStateD3D11();
    sContext = context;
    sState = state;
    zadRHI::cCtx = context;
    zadRHI::cShaders = shaders;
    zadRHI::cState = state;
}
