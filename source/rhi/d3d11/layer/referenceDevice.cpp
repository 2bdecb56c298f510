// The reference device: creation of every object with the argument checks of the debug layer,
// device removal, D3D11CreateDevice, and the process-wide test settings of zadD3D11Reference.
#include "rhi/d3d11/layer/referenceDevice.h"

#include "rhi/d3d11/layer/referenceContext.h"
#include "rhi/d3d11/layer/referenceObjects.h"

#include "platform/platformApp.h"

#include <cctype>
#include <cmath>
#include <cstring>

// ---- Interface identifiers ---------------------------------------------------------------------

const IID IID_IUnknown = {0x00000000, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
// These are the published interface identifiers. QueryInterface compares them by value, so a
// single changed digit makes a request for that interface end in E_NOINTERFACE.
const IID IID_ID3D11Device = {0xdb6f6ddb, 0xac77, 0x4e88, {0x82, 0x53, 0x81, 0x9d, 0xf9, 0xbb, 0xf1, 0x40}};
const IID IID_ID3D11DeviceContext = {0xc0bfa96c, 0xe089, 0x44fb, {0x8e, 0xaf, 0x26, 0xf8, 0x79, 0x61, 0x90, 0xda}};
const IID IID_ID3D11Resource = {0xdc8e63f3, 0xd12b, 0x4952, {0xb4, 0x7b, 0x5e, 0x45, 0x02, 0x6a, 0x86, 0x2d}};
const IID IID_ID3D11Buffer = {0x48570b85, 0xd1ee, 0x4fcd, {0xa2, 0x50, 0xeb, 0x35, 0x07, 0x22, 0xb0, 0x37}};
const IID IID_ID3D11Texture1D = {0xf8fb5c27, 0xc6b3, 0x4f75, {0xa4, 0xc8, 0x43, 0x9a, 0xf2, 0xef, 0x56, 0x4c}};
const IID IID_ID3D11Texture2D = {0x6f15aaf2, 0xd208, 0x4e89, {0x9a, 0xb4, 0x48, 0x95, 0x35, 0xd3, 0x4f, 0x9c}};
const IID IID_IDXGIObject = {0xaec22fb8, 0x76f3, 0x4639, {0x9b, 0xe0, 0x28, 0xeb, 0x43, 0xa6, 0x7a, 0x2e}};
const IID IID_IDXGIDevice = {0x54ec77fa, 0x1377, 0x44e6, {0x8c, 0x32, 0x88, 0xfd, 0x5f, 0x44, 0xc8, 0x4c}};
const IID IID_IDXGIAdapter = {0x2411e7e1, 0x12ac, 0x4ccf, {0xbd, 0x14, 0x97, 0x98, 0xe8, 0x53, 0x4d, 0xc0}};
const IID IID_IDXGIFactory = {0x7b7166ec, 0x21c7, 0x44ae, {0xb2, 0x1a, 0xc9, 0xae, 0x32, 0x1a, 0xe3, 0x69}};
const IID IID_IDXGISwapChain = {0x310d36a0, 0xd2e7, 0x4c0a, {0xaa, 0x04, 0x6a, 0x9d, 0x23, 0xb8, 0x88, 0x6a}};
const IID IID_ID3DBlob = {0x8ba5fb08, 0x5195, 0x40e2, {0xac, 0x58, 0x0d, 0x98, 0x9c, 0x3a, 0x01, 0x02}};
const IID IID_ID3D11ShaderReflection = {0x8d536ca1, 0x0cca, 0x4956, {0xa8, 0x37, 0x78, 0x69, 0x63, 0x75, 0x55, 0x84}};

// ---- Test settings and bookkeeping -------------------------------------------------------------

namespace {

// One slot per call, filled by InjectFailure and read by Enter. Once armed with nothing remaining,
// it fails each further call until it is replaced or ClearFailures empties it.
struct InjectedFailure {
    bool armed = false;
    UINT remaining = 0; // calls still to pass before the failures start
    // Holds a failure code whenever armed is set, because InjectFailure refuses success codes.
    HRESULT hr = S_OK;
};

// Indexed by the numeric value of zadD3D11Call, so the order here must follow the order of the
// enumeration.
const char* const kCallNames[] = {
    "D3D11CreateDevice",
    "CreateSwapChain",
    "CreateBuffer",
    "CreateTexture1D",
    "CreateTexture2D",
    "CreateShaderResourceView",
    "CreateRenderTargetView",
    "CreateDepthStencilView",
    "CreateInputLayout",
    "CreateVertexShader",
    "CreatePixelShader",
    "CreateRasterizerState",
    "CreateDepthStencilState",
    "CreateBlendState",
    "CreateSamplerState",
    "CreateQuery",
    "QueryInterface",
    "GetParent",
    "GetDesc",
    "GetBuffer",
    "Present",
    "SetFullscreenState",
    "Map",
    "GetData",
    "Unmap",
    "UpdateSubresource",
    "CopyResource",
    "CopySubresourceRegion",
    "ResolveSubresource",
    "ClearRenderTargetView",
    "ClearDepthStencilView",
    "IASetInputLayout",
    "IASetVertexBuffers",
    "IASetIndexBuffer",
    "IASetPrimitiveTopology",
    "VSSetShader",
    "PSSetShader",
    "GSSetShader",
    "DSSetShader",
    "CSSetShader",
    "VSSetConstantBuffers",
    "PSSetConstantBuffers",
    "PSSetShaderResources",
    "PSSetSamplers",
    "RSSetState",
    "RSSetViewports",
    "RSSetScissorRects",
    "OMSetRenderTargets",
    "OMSetDepthStencilState",
    "OMSetBlendState",
    "Draw",
    "DrawIndexed",
    "DrawIndexedInstanced",
    "Begin",
    "End",
    "Flush",
};
// This catches a missing or surplus name but not two names in the wrong order. A new call needs
// its name at the same position as its enumerator.
static_assert(sizeof(kCallNames) / sizeof(kCallNames[0]) == uint32(zadD3D11Call::Count), "a name per call");

// Used by QuerySource while no other source is set, so callers of QuerySource get a reference and
// need no null check.
zadD3D11QuerySource g_defaultQuerySource;

// The state behind the functions of zadD3D11Reference, shared by the devices of the process. The
// initial values are repeated in Reset, so a changed default has to be changed in both places.
struct Settings {
    DXGI_ADAPTER_DESC adapter = zadD3D11Reference::DefaultAdapterDesc();
    D3D_FEATURE_LEVEL maxFeatureLevel = D3D_FEATURE_LEVEL_11_1;
    // Quality levels offered for 2, 4 and 8 samples. With 0, CheckMultisampleQualityLevels reports
    // none and CreateTexture refuses each multisampled texture, since no Quality is below 0.
    UINT qualityLevels = 1;
    InjectedFailure failures[uint32(zadD3D11Call::Count)];
    UINT counts[uint32(zadD3D11Call::Count)] = {};
    zadArray<zadStr> messages;
    bool printMessages = true;
    zadArray<zadD3D11DrawRecord> draws;
    bool recordDraws = true;
    // Not owned. Null selects g_defaultQuerySource.
    zadD3D11QuerySource* querySource = nullptr;
    // Goes up and down with the objects themselves and is not touched by Reset, so objects made
    // before a Reset are still counted correctly when they go.
    UINT liveObjects = 0;
};

// Creates the settings on first use, so code that runs during static initialisation can already
// call into zadD3D11Reference without depending on the order of translation units.
Settings& Get()
{
    static Settings* settings = new Settings(); // lives to process exit: objects may outlive statics
    return *settings;
}

// Shared end of ReportError and ReportWarning. The message is stored whether or not it is printed,
// so tests can silence the output and still inspect the text with Message.
void Report(const char* severity, const char* call, const char* fmt, va_list args)
{
    // vsnprintf cuts longer text to 1023 characters and always terminates it. Only the formatted
    // part is limited; severity and call name are added afterwards.
    char text[1024];
    std::vsnprintf(text, sizeof(text), fmt, args);
    zadStr message = zadStr::Format("D3D11 %s: %s: %s", severity, call, text);
    // The application object can be null, in which case the message is only stored.
    if (Get().printMessages && zadPlatform::cApp) {
        // The message goes in as an argument and not as the format, because it may contain percent
        // signs of its own. Printing also has to come before the Push below, which moves the
        // string away.
        zadPlatform::cApp->Warning("%s\n", message.c_str());
    }
    Get().messages.Push(std::move(message));
}

// The codes that mean the device is lost, as opposed to one call failing. The device's Enter uses
// this to decide whether an injected failure also removes the device.
bool IsRemovalReason(HRESULT hr)
{
    return hr == DXGI_ERROR_DEVICE_REMOVED || hr == DXGI_ERROR_DEVICE_HUNG || hr == DXGI_ERROR_DEVICE_RESET ||
           hr == DXGI_ERROR_DRIVER_INTERNAL_ERROR;
}

} // namespace

namespace zadD3D11Reference {

DXGI_ADAPTER_DESC DefaultAdapterDesc()
{
    DXGI_ADAPTER_DESC desc{};
    const char* name = "zad Direct3D 11 reference device";
    // Widens character by character, which is correct because the name is plain ASCII. The
    // zero-filled description supplies the terminator that the loop leaves out.
    for (int i = 0; name[i]; ++i) {
        desc.Description[i] = WCHAR(name[i]);
    }
    desc.VendorId = 0;
    return desc;
}

// Restores the defaults between tests. The live object count stays as it is because it describes
// objects that still exist, and devices already made keep the feature level they were created
// with.
void Reset()
{
    Settings& s = Get();
    s.adapter = DefaultAdapterDesc();
    s.maxFeatureLevel = D3D_FEATURE_LEVEL_11_1;
    s.qualityLevels = 1;
    ClearFailures();
    ResetCallCounts();
    s.messages.Clear();
    s.printMessages = true;
    s.draws.Clear();
    s.recordDraws = true;
    s.querySource = nullptr;
}

void SetAdapterDesc(const DXGI_ADAPTER_DESC& desc)
{
    Get().adapter = desc;
}
// Refers to the stored description itself, so a later SetAdapterDesc or Reset shows through a
// reference that was kept.
const DXGI_ADAPTER_DESC& AdapterDesc()
{
    return Get().adapter;
}
// Only affects later calls of D3D11CreateDevice, which skips requested levels above this one.
void SetMaxFeatureLevel(D3D_FEATURE_LEVEL level)
{
    Get().maxFeatureLevel = level;
}
D3D_FEATURE_LEVEL MaxFeatureLevel()
{
    return Get().maxFeatureLevel;
}
void SetMultisampleQualityLevels(UINT levels)
{
    Get().qualityLevels = levels;
}
UINT MultisampleQualityLevels()
{
    return Get().qualityLevels;
}

// Makes the nth call from now, and those after it, return hr. With nth = 3, remaining starts at 2:
// two calls pass and count it down to 0, and the third fails. Arming a call again replaces its
// earlier setting.
void InjectFailure(zadD3D11Call call, UINT nth, HRESULT hr)
{
    // In Direct3D 11 the calls named from Unmap onward return nothing, so an injected code would
    // have no way to reach the caller. This relies on the enumeration keeping the calls with a
    // result before Unmap. A refused request leaves the existing slot unchanged.
    if (call >= zadD3D11Call::Unmap || nth == 0 || SUCCEEDED(hr)) {
        // The range test on call keeps the lookup of the name within kCallNames even when the
        // value passed is Count or beyond.
        ReportError("InjectFailure", "%s cannot be made to fail from call %u with 0x%08X",
                    call < zadD3D11Call::Count ? CallName(call) : "?", nth, uint32(hr));
        return;
    }
    InjectedFailure& f = Get().failures[uint32(call)];
    f.armed = true;
    f.remaining = nth - 1;
    f.hr = hr;
}

void ClearFailures()
{
    for (InjectedFailure& f : Get().failures) {
        f = InjectedFailure();
    }
}

// Counts a call and decides whether it is to fail. The count goes up before the failure test, so
// CallCount includes calls that were made to fail. The call must be below Count because it indexes
// both arrays directly.
HRESULT Enter(zadD3D11Call call)
{
    Settings& s = Get();
    ++s.counts[uint32(call)];
    InjectedFailure& f = s.failures[uint32(call)];
    if (!f.armed) {
        return S_OK;
    }
    // The countdown stops at 0 and the slot stays armed, which is why the failure repeats instead
    // of happening once.
    if (f.remaining > 0) {
        --f.remaining;
        return S_OK;
    }
    return f.hr;
}

// An out-of-range call counts as never made instead of reading past the array.
UINT CallCount(zadD3D11Call call)
{
    return call < zadD3D11Call::Count ? Get().counts[uint32(call)] : 0;
}

void ResetCallCounts()
{
    for (UINT& c : Get().counts) {
        c = 0;
    }
}

const char* CallName(zadD3D11Call call)
{
    return call < zadD3D11Call::Count ? kCallNames[uint32(call)] : "?";
}

void ReportError(const char* call, const char* fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    Report("ERROR", call, fmt, args);
    va_end(args);
}

void ReportWarning(const char* call, const char* fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    Report("WARNING", call, fmt, args);
    va_end(args);
}

UINT MessageCount()
{
    return Get().messages.Length();
}
// An index past the end gives an empty string. The pointer belongs to the stored message, so it
// must not be kept across ClearMessages or Reset, nor across a new report, which may move the
// list.
const char* Message(UINT index)
{
    return index < Get().messages.Length() ? Get().messages[index].c_str() : "";
}
void ClearMessages()
{
    Get().messages.Clear();
}
void SetPrintMessages(bool print)
{
    Get().printMessages = print;
}

// Recording can be switched off with SetRecordDraws so that long runs do not grow the list without
// end. Records already taken remain until ClearDraws or Reset.
void RecordDraw(const zadD3D11DrawRecord& record)
{
    if (Get().recordDraws) {
        Get().draws.Push(record);
    }
}
UINT DrawCount()
{
    return Get().draws.Length();
}
// An index past the end yields a shared zero-initialised record, so a test that expects too many
// draws compares against zeros instead of reading outside the list. The reference points into the
// list and should not be held while draws are added or cleared.
const zadD3D11DrawRecord& Draw(UINT index)
{
    static const zadD3D11DrawRecord kNone{};
    return index < Get().draws.Length() ? Get().draws[index] : kNone;
}
void ClearDraws()
{
    Get().draws.Clear();
}
void SetRecordDraws(bool record)
{
    Get().recordDraws = record;
}

// The source is borrowed: it must outlive its use here, or be replaced first. Passing null goes
// back to the default source.
void SetQuerySource(zadD3D11QuerySource* source)
{
    Get().querySource = source;
}
zadD3D11QuerySource& QuerySource()
{
    return Get().querySource ? *Get().querySource : g_defaultQuerySource;
}

void AddLiveObject()
{
    ++Get().liveObjects;
}
void RemoveLiveObject()
{
    --Get().liveObjects;
}
UINT LiveObjectCount()
{
    return Get().liveObjects;
}

// Gives tests a direct look at the stored bytes of one subresource. The rows are rowPitch apart,
// which can be more than the bytes of the texels in a row. The memory belongs to the resource, and
// both output values are optional and are written only on success.
const uint8* SubresourceBytes(ID3D11Resource* resource, UINT subresource, UINT* rowPitch, UINT* byteSize)
{
    zadD3D11RefResource* r = zadD3D11RefDevice::ResourceOf(resource);
    // Covers null, an object that is not one of this layer's resources, and an index past the last
    // mip level.
    if (!r || subresource >= r->m_subresources.Length()) {
        return nullptr;
    }
    const zadD3D11Subresource& sub = r->m_subresources[subresource];
    if (rowPitch) {
        *rowPitch = sub.rowPitch;
    }
    if (byteSize) {
        *byteSize = sub.size;
    }
    return r->m_bytes.Data() + sub.offset;
}

} // namespace zadD3D11Reference

// Compares semantic names without regard to case, as HLSL does, so "TexCoord" matches "TEXCOORD".
bool zadD3D11SameSemantic(const char* a, const char* b)
{
    for (; *a && *b; ++a, ++b) {
        // The cast to an unsigned byte is needed because std::toupper is undefined for negative
        // values, which a plain char can hold.
        if (std::toupper(uint8(*a)) != std::toupper(uint8(*b))) {
            return false;
        }
    }
    // The loop ends at the first terminator, so the names are equal only if both end there. For
    // "COLOR" and "COLOR0" this compares the terminator with '0' and gives false.
    return *a == *b;
}

// ---- Objects -----------------------------------------------------------------------------------

zadD3D11RefChild::zadD3D11RefChild(zadD3D11RefDevice* device) : m_pDevice(device)
{
    // Each object holds an internal reference on its device. It does not count as a public
    // reference, so the application can release the device while the object is still alive, and
    // the device's storage waits for the object.
    m_pDevice->AddInternalRef();
}

zadD3D11RefChild::~zadD3D11RefChild()
{
    // This can delete the device when it is tearing down and this was the last internal reference,
    // so nothing may use m_pDevice afterwards.
    m_pDevice->ReleaseInternalRef();
}

// Lays out the mip levels one after another in a single block and sizes that block. Dimension,
// width, height, mip count and format have to be set beforehand. Calling it again discards the
// previous layout.
void zadD3D11RefResource::Allocate()
{
    m_subresources.Clear();
    uint32 offset = 0;
    for (uint32 mip = 0; mip < m_dwMipLevels; ++mip) {
        zadD3D11Subresource sub{};
        sub.offset = offset;
        if (m_eDimension == D3D11_RESOURCE_DIMENSION_BUFFER) {
            sub.width = m_dwWidth;
            sub.height = 1;
            sub.rowPitch = m_dwWidth;
        } else {
            // Each level halves the size, but never below 1. A 256 x 64 texture has 2 x 1 texels
            // at level 7, where 64 >> 7 is already 0, and 1 x 1 at level 8.
            sub.width = m_dwWidth >> mip ? m_dwWidth >> mip : 1;
            sub.height = m_dwHeight >> mip ? m_dwHeight >> mip : 1;
            const uint32 rowBytes = sub.width * TexelBytes();
            // Rounds the row up to the next multiple of kRowAlignment; an exact multiple stays as
            // it is. Code that walks the rows must therefore step by rowPitch and not by the width
            // in bytes.
            sub.rowPitch = (rowBytes + kRowAlignment - 1) / kRowAlignment * kRowAlignment;
        }
        sub.size = sub.rowPitch * sub.height;
        // The running offset is the start of the next level and, after the loop, the size of the
        // whole block.
        offset += sub.size;
        m_subresources.Push(sub);
    }
    m_bytes.Init(offset);
}

// True as soon as one mip level is mapped, since mapping is tracked per subresource.
bool zadD3D11RefResource::AnyMapped() const
{
    for (uint32 i = 0; i < m_subresources.Length(); ++i) {
        if (m_subresources[i].mapped) {
            return true;
        }
    }
    return false;
}

// ---- The device --------------------------------------------------------------------------------

zadD3D11RefDevice::zadD3D11RefDevice(D3D_FEATURE_LEVEL level) : m_eFeatureLevel(level)
{
    zadD3D11Reference::AddLiveObject();
    // The context is created with the device and deleted by it, and is handed out by
    // GetImmediateContext. References on it are counted separately from those on the device.
    m_pContext = new zadD3D11RefContext(this);
}

zadD3D11RefDevice::~zadD3D11RefDevice()
{
    // The context goes before the device leaves the live count, so the count covers the device
    // until its context is destroyed.
    delete m_pContext;
    zadD3D11Reference::RemoveLiveObject();
}

// Drops a public reference. Reaching 0 does not necessarily destroy the device: a held context or
// surviving objects keep it alive, as DestroyIfUnused and ReleaseInternalRef decide.
ULONG zadD3D11RefDevice::Release()
{
    // The count is unsigned, so going below 0 would wrap to a huge value and the device would
    // appear to be held. The surplus release is reported and ignored.
    if (m_ulPublicRefs == 0) {
        zadD3D11Reference::ReportError("Release", "the device was released more often than referenced");
        return 0;
    }
    // The result is kept in a local because DestroyIfUnused may delete this object, after which no
    // member can be read.
    const ULONG left = --m_ulPublicRefs;
    if (left == 0) {
        DestroyIfUnused();
    }
    return left;
}

// The counterpart of Release for the context: when the device was released first, giving up the
// context is what starts the teardown.
void zadD3D11RefDevice::ContextReleased()
{
    DestroyIfUnused();
}

void zadD3D11RefDevice::DestroyIfUnused()
{
    // Teardown needs both public counts at 0, whichever drops last. The flag makes it run once,
    // even if releasing bound objects leads back here.
    if (m_ulPublicRefs != 0 || m_pContext->PublicRefs() != 0 || m_bTearingDown) {
        return;
    }
    // Neither the device nor its context is held any more: the pipeline lets go of what is bound;
    // the storage goes with the last object made by the device.
    m_bTearingDown = true;
    // A temporary reference for the duration of ClearState. Unbinding can destroy the last objects
    // of the device, and with the teardown flag already set, their ReleaseInternalRef would
    // otherwise reach 0 and delete the device and its context while ClearState is still running.
    ++m_ulInternalRefs;
    m_pContext->ClearState();
    // Gives back the temporary reference. With no objects left the count goes from 1 to 0 and the
    // device is deleted here. If the application still holds one buffer it goes from 2 to 1, and
    // the buffer's destructor deletes the device later.
    ReleaseInternalRef();
}

void zadD3D11RefDevice::ReleaseInternalRef()
{
    --m_ulInternalRefs;
    // Reaching 0 is normal for a device in use that has no objects at the moment, so the count
    // alone must not delete it; the teardown flag has to be set as well.
    if (m_bTearingDown && m_ulInternalRefs == 0) {
        delete this;
    }
}

HRESULT zadD3D11RefDevice::QueryInterface(REFIID riid, void** object)
{
    if (!object) {
        return E_POINTER;
    }
    *object = nullptr;
    // Passes false because a removed device still answers QueryInterface. An injected failure
    // applies all the same, and the output is already null by then.
    const HRESULT hr = Enter(zadD3D11Call::QueryInterface, false);
    if (FAILED(hr)) {
        return hr;
    }
    // IUnknown and ID3D11Device yield the same pointer, which keeps the COM rule that an object
    // has one IUnknown identity. The reference added here belongs to the caller.
    if (riid == IID_ID3D11Device || riid == IID_IUnknown) {
        AddRef();
        *object = static_cast<ID3D11Device*>(this);
        return S_OK;
    }
    if (riid == IID_IDXGIDevice || riid == IID_IDXGIObject) {
        *object = zadD3D11CreateDxgiDevice(this);
        return S_OK;
    }
    return E_NOINTERFACE;
}

void zadD3D11RefDevice::GetImmediateContext(ID3D11DeviceContext** context)
{
    if (!context) {
        zadD3D11Reference::ReportError("GetImmediateContext", "no place for the context");
        return;
    }
    // The caller receives a reference of its own and has to release it. While it is held,
    // DestroyIfUnused leaves the device in place even if the device itself was released.
    m_pContext->AddRef();
    *context = m_pContext;
}

// The gate of the device's calls: it counts the call, applies an injected failure and then refuses
// work on a removed device. Callers run it before checking arguments, so a removed device reports
// the removal even when the arguments are wrong too.
HRESULT zadD3D11RefDevice::Enter(zadD3D11Call call, bool failsWhenRemoved)
{
    const HRESULT hr = zadD3D11Reference::Enter(call);
    if (FAILED(hr)) {
        // An injected removal code takes the device down for good. With DXGI_ERROR_DEVICE_HUNG the
        // caller gets DXGI_ERROR_DEVICE_REMOVED, as from a real device, and the hang is kept as
        // the reason for the removal.
        if (IsRemovalReason(hr)) {
            Remove(hr);
            return DXGI_ERROR_DEVICE_REMOVED;
        }
        return hr;
    }
    if (failsWhenRemoved && IsRemoved()) {
        return DXGI_ERROR_DEVICE_REMOVED;
    }
    return S_OK;
}

// The first reason wins. Later failures are consequences of a removal that has already happened
// and must not hide its cause.
void zadD3D11RefDevice::Remove(HRESULT reason)
{
    if (!IsRemoved()) {
        m_hrRemoved = reason;
    }
}

// Turns an interface pointer into this layer's resource. A null pointer, or an object of another
// implementation, gives null, so callers need one test for both.
zadD3D11RefResource* zadD3D11RefDevice::ResourceOf(ID3D11Resource* resource)
{
    return resource ? dynamic_cast<zadD3D11RefResource*>(resource) : nullptr;
}

namespace {

bool ValidUsage(D3D11_USAGE usage)
{
    // The unsigned cast lets one comparison reject values past STAGING and negative ones, and it
    // makes sure the switch in CheckUsage has a case for the value.
    return uint32(usage) <= D3D11_USAGE_STAGING;
}

// The usage, bind and CPU-access rules shared by buffers and textures.
bool CheckUsage(const char* call, D3D11_USAGE usage, UINT bindFlags, UINT cpuAccess, bool hasData)
{
    using namespace zadD3D11Reference;
    const UINT knownBind = D3D11_BIND_VERTEX_BUFFER | D3D11_BIND_INDEX_BUFFER | D3D11_BIND_CONSTANT_BUFFER |
                           D3D11_BIND_SHADER_RESOURCE | D3D11_BIND_RENDER_TARGET | D3D11_BIND_DEPTH_STENCIL;
    if (!ValidUsage(usage)) {
        ReportError(call, "Usage %u is not a usage", uint32(usage));
        return false;
    }
    // Flags outside this set are refused here, so the later checks only have to deal with the six
    // known ones.
    if (bindFlags & ~knownBind) {
        ReportError(call, "BindFlags 0x%x hold flags the reference device does not support", bindFlags);
        return false;
    }
    if (cpuAccess & ~UINT(D3D11_CPU_ACCESS_READ | D3D11_CPU_ACCESS_WRITE)) {
        ReportError(call, "CPUAccessFlags 0x%x are not valid", cpuAccess);
        return false;
    }
    switch (usage) {
    case D3D11_USAGE_DEFAULT:
        if (cpuAccess) {
            ReportError(call, "a DEFAULT resource cannot have CPU access");
            return false;
        }
        break;
    case D3D11_USAGE_IMMUTABLE:
        // An IMMUTABLE resource can never be written after creation, neither by the CPU nor by the
        // GPU, so without initial data its contents could never be defined.
        if (cpuAccess || !hasData || (bindFlags & (D3D11_BIND_RENDER_TARGET | D3D11_BIND_DEPTH_STENCIL))) {
            ReportError(call, "an IMMUTABLE resource needs initial data, no CPU access and no output binding");
            return false;
        }
        break;
    case D3D11_USAGE_DYNAMIC:
        // The comparison is exact: READ together with WRITE is refused as well as no access at
        // all.
        if (cpuAccess != D3D11_CPU_ACCESS_WRITE) {
            ReportError(call, "a DYNAMIC resource needs CPUAccessFlags WRITE and only it");
            return false;
        }
        if (bindFlags & (D3D11_BIND_RENDER_TARGET | D3D11_BIND_DEPTH_STENCIL)) {
            ReportError(call, "a DYNAMIC resource cannot be a render target or depth-stencil buffer");
            return false;
        }
        break;
    case D3D11_USAGE_STAGING:
        // STAGING resources only serve copies and CPU access, so any bind flag is an error, and
        // one without CPU access would have no purpose.
        if (bindFlags) {
            ReportError(call, "a STAGING resource cannot be bound to the pipeline");
            return false;
        }
        if (!cpuAccess) {
            ReportError(call, "a STAGING resource needs CPU access");
            return false;
        }
        break;
    }
    return true;
}

} // namespace

// Checks the description in full before anything is allocated, so the failing paths have nothing
// to free. The output is cleared first and is therefore null on each failure.
HRESULT zadD3D11RefDevice::CreateBuffer(const D3D11_BUFFER_DESC* desc, const D3D11_SUBRESOURCE_DATA* initialData,
                                        ID3D11Buffer** buffer)
{
    using namespace zadD3D11Reference;
    if (buffer) {
        *buffer = nullptr;
    }
    const HRESULT hr = Enter(zadD3D11Call::CreateBuffer);
    if (FAILED(hr)) {
        return hr;
    }
    if (!desc) {
        ReportError("CreateBuffer", "no description");
        return E_INVALIDARG;
    }
    if (desc->ByteWidth == 0) {
        ReportError("CreateBuffer", "ByteWidth is 0");
        return E_INVALIDARG;
    }
    if (desc->MiscFlags || desc->StructureByteStride) {
        ReportError("CreateBuffer", "MiscFlags and StructureByteStride must be 0 on the reference device");
        return E_INVALIDARG;
    }
    // hasData reflects only that a data description was passed; whether it points to memory is
    // checked further down.
    if (!CheckUsage("CreateBuffer", desc->Usage, desc->BindFlags, desc->CPUAccessFlags, initialData != nullptr)) {
        return E_INVALIDARG;
    }
    if (desc->BindFlags & (D3D11_BIND_RENDER_TARGET | D3D11_BIND_DEPTH_STENCIL)) {
        ReportError("CreateBuffer", "buffers cannot be render targets or depth-stencil buffers here");
        return E_INVALIDARG;
    }
    if (desc->BindFlags & D3D11_BIND_CONSTANT_BUFFER) {
        if (desc->BindFlags != D3D11_BIND_CONSTANT_BUFFER) {
            ReportError("CreateBuffer", "a constant buffer cannot have other bind flags");
            return E_INVALIDARG;
        }
        // Shader constants are laid out in registers of 16 bytes, and one buffer holds at most
        // 4096 of them: 4096 * 16 = 65536. A ByteWidth of 100 fails and 112 passes.
        if (desc->ByteWidth % 16 != 0 || desc->ByteWidth > D3D11_REQ_CONSTANT_BUFFER_ELEMENT_COUNT * 16) {
            ReportError("CreateBuffer", "a constant buffer's ByteWidth (%u) must be a multiple of 16 up to 65536",
                        desc->ByteWidth);
            return E_INVALIDARG;
        }
    }
    if (initialData && !initialData->pSysMem) {
        ReportError("CreateBuffer", "initial data without pSysMem");
        return E_INVALIDARG;
    }
    // The Direct3D convention for asking whether a description is valid: without a place for the
    // object, S_FALSE means the checks passed and nothing was made.
    if (!buffer) {
        return S_FALSE;
    }
    zadD3D11RefBuffer* b = new zadD3D11RefBuffer(this, *desc);
    // Allocate reads the width, so this has to come before it.
    b->m_dwWidth = desc->ByteWidth;
    b->m_eUsage = desc->Usage;
    b->m_dwBindFlags = desc->BindFlags;
    b->m_dwCPUAccess = desc->CPUAccessFlags;
    b->Allocate();
    if (initialData) {
        std::memcpy(b->m_bytes.Data(), initialData->pSysMem, desc->ByteWidth);
    }
    *buffer = b;
    return S_OK;
}

// Checks and storage shared by 1-D textures, 2-D textures and swap chain buffers. The resource is
// written only after the last check has passed. It stays owned by the caller, who releases it on
// failure, and call is only the name used in reports.
HRESULT zadD3D11RefDevice::CreateTexture(D3D11_RESOURCE_DIMENSION dimension, const char* call, UINT width, UINT height,
                                         UINT mipLevels, UINT arraySize, DXGI_FORMAT format, DXGI_SAMPLE_DESC samples,
                                         D3D11_USAGE usage, UINT bindFlags, UINT cpuAccess, UINT miscFlags,
                                         const D3D11_SUBRESOURCE_DATA* initialData, zadD3D11RefResource* resource)
{
    using namespace zadD3D11Reference;
    const UINT maxSize = dimension == D3D11_RESOURCE_DIMENSION_TEXTURE1D ? D3D11_REQ_TEXTURE1D_U_DIMENSION
                                                                         : D3D11_REQ_TEXTURE2D_U_OR_V_DIMENSION;
    if (width == 0 || height == 0 || width > maxSize || height > maxSize) {
        ReportError(call, "size %u x %u is outside 1..%u", width, height, maxSize);
        return E_INVALIDARG;
    }
    UINT fullChain = 1;
    // Counts how often the longer side can be halved until it is 1. For 256 x 64 there are eight
    // halvings, 256 down to 1, so the full chain has 9 levels.
    for (UINT s = width > height ? width : height; s > 1; s >>= 1) {
        ++fullChain;
    }
    // 0 asks for the full chain. Resolving it here means the checks and the layout below see the
    // real number of levels.
    if (mipLevels == 0) {
        mipLevels = fullChain;
    }
    if (mipLevels > fullChain) {
        ReportError(call, "MipLevels %u is more than the %u levels of a %u x %u texture", mipLevels, fullChain, width,
                    height);
        return E_INVALIDARG;
    }
    if (arraySize != 1) {
        ReportError(call, "ArraySize %u: the reference device supports single textures only", arraySize);
        return E_INVALIDARG;
    }
    if (miscFlags) {
        ReportError(call, "MiscFlags 0x%x are not supported", miscFlags);
        return E_INVALIDARG;
    }
    const zadD3D11FormatInfo* info = zadD3D11Format(format);
    // An unknown format has no table entry, so the null test must come first.
    if (!info || !(info->uses & ZAD_D3D11_USE_RESOURCE)) {
        ReportError(call, "format %u cannot make a texture", uint32(format));
        return E_INVALIDARG;
    }
    if (!CheckUsage(call, usage, bindFlags, cpuAccess, initialData != nullptr)) {
        return E_INVALIDARG;
    }
    if (bindFlags & (D3D11_BIND_VERTEX_BUFFER | D3D11_BIND_INDEX_BUFFER | D3D11_BIND_CONSTANT_BUFFER)) {
        ReportError(call, "textures cannot be bound as buffers");
        return E_INVALIDARG;
    }
    // Each bind flag needs a format (or its typeless group) that allows the view.
    const bool typeless = !(info->uses & (ZAD_D3D11_USE_SRV | ZAD_D3D11_USE_RTV | ZAD_D3D11_USE_DSV));
    // A format with a view use of its own must itself allow the use. A typeless one cannot be
    // viewed directly, so it is enough that some member of its group allows it; the view then has
    // to name such a format.
    auto groupAllows = [&](uint8 use) {
        if (info->uses & use) {
            return true;
        }
        if (!typeless) {
            return false;
        }
        // Searches the format values from 1 to 127 for a member of the same group, skipping values
        // the table does not know.
        for (int f = 1; f < 128; ++f) {
            const zadD3D11FormatInfo* other = zadD3D11Format(DXGI_FORMAT(f));
            if (other && other->group == info->group && (other->uses & use)) {
                return true;
            }
        }
        return false;
    };
    if (((bindFlags & D3D11_BIND_SHADER_RESOURCE) && !groupAllows(ZAD_D3D11_USE_SRV)) ||
        ((bindFlags & D3D11_BIND_RENDER_TARGET) && !groupAllows(ZAD_D3D11_USE_RTV)) ||
        ((bindFlags & D3D11_BIND_DEPTH_STENCIL) && !groupAllows(ZAD_D3D11_USE_DSV))) {
        ReportError(call, "format %s cannot be bound with BindFlags 0x%x", info->name, bindFlags);
        return E_INVALIDARG;
    }
    if ((bindFlags & D3D11_BIND_DEPTH_STENCIL) && (bindFlags & D3D11_BIND_RENDER_TARGET)) {
        ReportError(call, "a texture cannot be both a render target and a depth-stencil buffer");
        return E_INVALIDARG;
    }
    if (samples.Count != 1 && samples.Count != 2 && samples.Count != 4 && samples.Count != 8) {
        ReportError(call, "sample count %u is not supported", samples.Count);
        return E_INVALIDARG;
    }
    // Single sampling has exactly one quality level, so Quality must be 0 there whatever the test
    // setting says.
    const UINT qualityLevels = samples.Count == 1 ? 1 : MultisampleQualityLevels();
    if (samples.Quality >= qualityLevels) {
        ReportError(call, "sample quality %u is not below the %u quality levels", samples.Quality, qualityLevels);
        return E_INVALIDARG;
    }
    if (samples.Count > 1) {
        // Multisampled contents come only from rendering, which is why an output binding is
        // required and why one mip level, DEFAULT usage and no initial data go with it.
        if (dimension != D3D11_RESOURCE_DIMENSION_TEXTURE2D || mipLevels != 1 || usage != D3D11_USAGE_DEFAULT ||
            !(bindFlags & (D3D11_BIND_RENDER_TARGET | D3D11_BIND_DEPTH_STENCIL))) {
            ReportError(call, "a multisampled texture must be a DEFAULT 2-D render target or depth buffer "
                              "with one mip level");
            return E_INVALIDARG;
        }
    }
    if (usage == D3D11_USAGE_DYNAMIC && mipLevels != 1) {
        ReportError(call, "a DYNAMIC texture has one mip level");
        return E_INVALIDARG;
    }
    if (initialData) {
        if (samples.Count > 1) {
            ReportError(call, "a multisampled texture cannot have initial data");
            return E_INVALIDARG;
        }
        // Initial data has one entry per mip level, and mipLevels is the resolved number: with
        // MipLevels 0 the caller must supply entries for the full chain.
        for (UINT mip = 0; mip < mipLevels; ++mip) {
            const UINT w = width >> mip ? width >> mip : 1;
            // The source rows must not overlap. At 4 bytes per texel, level 3 of a 100 texel wide
            // texture is 12 texels wide and needs a SysMemPitch of at least 48. A 1-D texture has
            // a single row, so its pitch is not looked at.
            if (!initialData[mip].pSysMem ||
                (dimension == D3D11_RESOURCE_DIMENSION_TEXTURE2D && initialData[mip].SysMemPitch < w * info->bytes)) {
                ReportError(call,
                            "initial data of level %u: no pSysMem, or SysMemPitch %u is below the %u bytes of "
                            "a row",
                            mip, initialData[mip].SysMemPitch, w * info->bytes);
                return E_INVALIDARG;
            }
        }
    }
    // The fields come before Allocate, which works out its layout from them.
    resource->m_pFormat = info;
    resource->m_dwWidth = width;
    resource->m_dwHeight = height;
    resource->m_dwMipLevels = mipLevels;
    resource->m_dwSamples = samples.Count;
    resource->m_dwSampleQuality = samples.Quality;
    resource->m_eUsage = usage;
    resource->m_dwBindFlags = bindFlags;
    resource->m_dwCPUAccess = cpuAccess;
    resource->Allocate();
    if (initialData) {
        for (UINT mip = 0; mip < mipLevels; ++mip) {
            const zadD3D11Subresource& sub = resource->m_subresources[mip];
            const uint8* src = static_cast<const uint8*>(initialData[mip].pSysMem);
            const UINT rowBytes = sub.width * info->bytes;
            // Copies row by row because the caller's pitch and the padded pitch of the storage are
            // independent. Only the texel bytes are copied, never the padding of either side.
            for (UINT row = 0; row < sub.height; ++row) {
                std::memcpy(resource->m_bytes.Data() + sub.offset + row * sub.rowPitch,
                            src + size_t(row) * initialData[mip].SysMemPitch, rowBytes);
            }
        }
    }
    return S_OK;
}

namespace {

// These overloads let CreateDescribedTexture treat both descriptions alike. A 1-D texture is one
// row high and single-sampled, so it passes the 2-D checks of CreateTexture unchanged.
UINT TextureHeight(const D3D11_TEXTURE1D_DESC&)
{
    return 1;
}
UINT TextureHeight(const D3D11_TEXTURE2D_DESC& desc)
{
    return desc.Height;
}
DXGI_SAMPLE_DESC TextureSamples(const D3D11_TEXTURE1D_DESC&)
{
    return DXGI_SAMPLE_DESC{1, 0};
}
DXGI_SAMPLE_DESC TextureSamples(const D3D11_TEXTURE2D_DESC& desc)
{
    return desc.SampleDesc;
}

} // namespace

// The common path of CreateTexture1D and CreateTexture2D: enter the call, make the object, and let
// CreateTexture check the description and fill the object in.
template <class Texture, class Interface, class Desc>
HRESULT zadD3D11RefDevice::CreateDescribedTexture(zadD3D11Call call, const Desc* desc,
                                                  const D3D11_SUBRESOURCE_DATA* initialData, Interface** texture)
{
    if (texture) {
        *texture = nullptr;
    }
    const HRESULT hr = Enter(call);
    if (FAILED(hr)) {
        return hr;
    }
    const char* name = zadD3D11Reference::CallName(call);
    if (!desc) {
        zadD3D11Reference::ReportError(name, "no description");
        return E_INVALIDARG;
    }
    Texture* t = new Texture(this);
    const HRESULT created = CreateTexture(t->m_eDimension, name, desc->Width, TextureHeight(*desc), desc->MipLevels,
                                          desc->ArraySize, desc->Format, TextureSamples(*desc), desc->Usage,
                                          desc->BindFlags, desc->CPUAccessFlags, desc->MiscFlags, initialData, t);
    // The object exists before the checks, so it must be released when they fail and also when the
    // caller only wanted the checks. In the second case the result is S_FALSE.
    if (FAILED(created) || !texture) {
        t->Release();
        return FAILED(created) ? created : S_FALSE;
    }
    t->m_desc = *desc;
    // The stored description carries the real number of levels, so a texture created with
    // MipLevels 0 reports its full chain.
    t->m_desc.MipLevels = t->m_dwMipLevels;
    *texture = t;
    return S_OK;
}

HRESULT zadD3D11RefDevice::CreateTexture1D(const D3D11_TEXTURE1D_DESC* desc, const D3D11_SUBRESOURCE_DATA* initialData,
                                           ID3D11Texture1D** texture)
{
    return CreateDescribedTexture<zadD3D11RefTexture1D>(zadD3D11Call::CreateTexture1D, desc, initialData, texture);
}

HRESULT zadD3D11RefDevice::CreateTexture2D(const D3D11_TEXTURE2D_DESC* desc, const D3D11_SUBRESOURCE_DATA* initialData,
                                           ID3D11Texture2D** texture)
{
    return CreateDescribedTexture<zadD3D11RefTexture2D>(zadD3D11Call::CreateTexture2D, desc, initialData, texture);
}

// Makes a back buffer without entering a device call of its own: it is not counted as
// CreateTexture2D, and failures injected there do not hit it. Errors are reported under
// CreateSwapChain. The texture pointer must not be null.
HRESULT zadD3D11RefDevice::CreateSwapChainBuffer(UINT width, UINT height, DXGI_FORMAT format, ID3D11Texture2D** texture)
{
    D3D11_TEXTURE2D_DESC desc{};
    desc.Width = width;
    desc.Height = height;
    desc.MipLevels = 1;
    desc.ArraySize = 1;
    desc.Format = format;
    desc.SampleDesc.Count = 1;
    desc.Usage = D3D11_USAGE_DEFAULT;
    desc.BindFlags = D3D11_BIND_RENDER_TARGET;
    zadD3D11RefTexture2D* t = new zadD3D11RefTexture2D(this);
    const HRESULT created = CreateTexture(D3D11_RESOURCE_DIMENSION_TEXTURE2D, "CreateSwapChain", width, height, 1, 1,
                                          format, desc.SampleDesc, desc.Usage, desc.BindFlags, 0, 0, nullptr, t);
    if (FAILED(created)) {
        t->Release();
        *texture = nullptr;
        return created;
    }
    t->m_desc = desc;
    // Set after creation because it is no part of the description; it tells back buffers apart
    // from textures made by the application.
    t->m_bSwapChainBuffer = true;
    *texture = t;
    return S_OK;
}

namespace {

// The view's format: the resource's own when unknown; it must belong to the resource's group
// and allow the use.
const zadD3D11FormatInfo* ViewFormat(const char* call, const zadD3D11RefResource& resource, DXGI_FORMAT format,
                                     uint8 use)
{
    // For a typeless resource the resource's own format allows no view, so DXGI_FORMAT_UNKNOWN
    // fails the next test and the view has to name a format.
    const zadD3D11FormatInfo* info = format == DXGI_FORMAT_UNKNOWN ? resource.m_pFormat : zadD3D11Format(format);
    if (!info || !(info->uses & use) || info->group != resource.m_pFormat->group) {
        zadD3D11Reference::ReportError(call, "format %s cannot view a %s resource this way",
                                       info ? info->name : "(unknown)", resource.m_pFormat->name);
        return nullptr;
    }
    return info;
}

} // namespace

// Common start of the view creations. On success, out is a texture of this device made with the
// bind flag the view needs; on failure it is null. It takes no reference.
HRESULT zadD3D11RefDevice::EnterViewCreation(zadD3D11Call call, ID3D11Resource* resource, const zadD3D11ViewKind& kind,
                                             zadD3D11RefResource*& out)
{
    using namespace zadD3D11Reference;
    out = nullptr;
    const HRESULT hr = Enter(call);
    if (FAILED(hr)) {
        return hr;
    }
    const char* name = CallName(call);
    zadD3D11RefResource* r = ResourceOf(resource);
    // Shader resource views accept 1-D and 2-D textures, target views only 2-D ones. Buffers fit
    // neither, so no view of a buffer can be made.
    const bool fits = kind.twoDimensionalOnly ? r && r->m_eDimension == D3D11_RESOURCE_DIMENSION_TEXTURE2D
                                              : r && r->m_eDimension != D3D11_RESOURCE_DIMENSION_BUFFER;
    // The null test comes first because the others use r. A resource of another device is refused,
    // since objects of different devices must not be mixed.
    if (!r || r->Device() != this || !fits) {
        ReportError(name, "%s",
                    kind.twoDimensionalOnly ? "not a 2-D texture of this device" : "not a texture of this device");
        return E_INVALIDARG;
    }
    if (!(r->m_dwBindFlags & kind.bindFlag)) {
        ReportError(name, "the resource was not created with %s", kind.bindName);
        return E_INVALIDARG;
    }
    out = r;
    return S_OK;
}

HRESULT zadD3D11RefDevice::CreateShaderResourceView(ID3D11Resource* resource,
                                                    const D3D11_SHADER_RESOURCE_VIEW_DESC* desc,
                                                    ID3D11ShaderResourceView** view)
{
    using namespace zadD3D11Reference;
    if (view) {
        *view = nullptr;
    }
    zadD3D11RefResource* r = nullptr;
    const HRESULT hr =
        EnterViewCreation(zadD3D11Call::CreateShaderResourceView, resource,
                          zadD3D11ViewKind{false, D3D11_BIND_SHADER_RESOURCE, "BIND_SHADER_RESOURCE"}, r);
    if (FAILED(hr)) {
        return hr;
    }
    D3D11_SHADER_RESOURCE_VIEW_DESC d{};
    // The one view dimension that suits the resource. It is both the default without a description
    // and the value a given description must match.
    const D3D11_SRV_DIMENSION expected =
        r->m_eDimension == D3D11_RESOURCE_DIMENSION_TEXTURE1D
            ? D3D11_SRV_DIMENSION_TEXTURE1D
            : (r->m_dwSamples > 1 ? D3D11_SRV_DIMENSION_TEXTURE2DMS : D3D11_SRV_DIMENSION_TEXTURE2D);
    if (desc) {
        d = *desc;
    } else {
        d.Format = r->m_pFormat->format;
        d.ViewDimension = expected;
        d.Texture2D.MostDetailedMip = 0;
        d.Texture2D.MipLevels = r->m_dwMipLevels;
    }
    if (d.ViewDimension != expected) {
        ReportError("CreateShaderResourceView", "view dimension %u does not fit the resource (%u expected)",
                    uint32(d.ViewDimension), uint32(expected));
        return E_INVALIDARG;
    }
    uint32 first = 0;
    uint32 count = 1;
    // A multisampled texture has one level and its view description has no mip fields, so first
    // and count keep 0 and 1.
    if (expected != D3D11_SRV_DIMENSION_TEXTURE2DMS) {
        // Reading the 2-D member also serves 1-D views, because both members of the union begin
        // with MostDetailedMip and MipLevels in the same order.
        first = d.Texture2D.MostDetailedMip;
        // A MipLevels of -1 means all levels from the first one on: with 5 levels and first = 2,
        // count becomes 3.
        count = d.Texture2D.MipLevels == UINT(-1) ? r->m_dwMipLevels - first : d.Texture2D.MipLevels;
        // The test of first comes before the subtraction is relied upon; otherwise an unsigned
        // wrap for a first past the end would let a huge count through. Comparing with the
        // remainder also avoids an overflow of first + count.
        if (first >= r->m_dwMipLevels || count == 0 || count > r->m_dwMipLevels - first) {
            ReportError("CreateShaderResourceView", "mip levels %u + %u are outside the resource's %u", first, count,
                        r->m_dwMipLevels);
            return E_INVALIDARG;
        }
    }
    const zadD3D11FormatInfo* format = ViewFormat("CreateShaderResourceView", *r, d.Format, ZAD_D3D11_USE_SRV);
    if (!format) {
        return E_INVALIDARG;
    }
    if (!view) {
        return S_FALSE;
    }
    *view = new zadD3D11RefShaderResourceView(this, r, format, d, first, count);
    return S_OK;
}

namespace {

// Whether a target view's dimension fits the resource; a depth-stencil view takes no read-only
// flags here.
bool TargetDimensionFits(const D3D11_RENDER_TARGET_VIEW_DESC& d, D3D11_RTV_DIMENSION expected)
{
    if (d.ViewDimension != expected) {
        zadD3D11Reference::ReportError("CreateRenderTargetView",
                                       "view dimension %u does not fit the resource (%u expected)",
                                       uint32(d.ViewDimension), uint32(expected));
        return false;
    }
    return true;
}

bool TargetDimensionFits(const D3D11_DEPTH_STENCIL_VIEW_DESC& d, D3D11_DSV_DIMENSION expected)
{
    // Unlike the render-target overload, this one refuses flags as well, so read-only depth views
    // cannot be made. The compiler picks the overload from the type of the description.
    if (d.ViewDimension != expected || d.Flags != 0) {
        zadD3D11Reference::ReportError("CreateDepthStencilView",
                                       "view dimension %u or flags 0x%x do not fit the resource",
                                       uint32(d.ViewDimension), d.Flags);
        return false;
    }
    return true;
}

// A render-target or depth-stencil view: of a 2-D texture made with the kind's bind flag, its
// description (the resource's own when none is given) fitting the resource's sampling, the mip
// slice within the resource (multisampled views have only slice 0) and a format that can view
// the resource this way.
template <class View, class Interface, class Desc, class Dimension>
HRESULT CreateTargetView(zadD3D11RefDevice* device, zadD3D11Call call, const zadD3D11ViewKind& kind,
                         ID3D11Resource* resource, const Desc* desc, Dimension single, Dimension multisampled,
                         uint8 use, Interface** view)
{
    using namespace zadD3D11Reference;
    if (view) {
        *view = nullptr;
    }
    zadD3D11RefResource* r = nullptr;
    const HRESULT hr = device->EnterViewCreation(call, resource, kind, r);
    if (FAILED(hr)) {
        return hr;
    }
    // One sample or several decides between the two dimensions the caller supplied, which keeps
    // this template free of the differences between the two enumerations.
    const Dimension expected = r->m_dwSamples > 1 ? multisampled : single;
    Desc d{};
    if (desc) {
        d = *desc;
    } else {
        // A missing description takes the resource's own format and, from the zero fill, mip slice
        // 0. It cannot work for a typeless resource, whose format ViewFormat turns down.
        d.Format = r->m_pFormat->format;
        d.ViewDimension = expected;
    }
    if (!TargetDimensionFits(d, expected)) {
        return E_INVALIDARG;
    }
    const char* name = CallName(call);
    // The multisampled member of the description has no MipSlice, so the field is read only for
    // single-sampled views.
    const uint32 mip = expected == single ? d.Texture2D.MipSlice : 0;
    if (mip >= r->m_dwMipLevels) {
        ReportError(name, "MipSlice %u is outside the resource's %u levels", mip, r->m_dwMipLevels);
        return E_INVALIDARG;
    }
    const zadD3D11FormatInfo* format = ViewFormat(name, *r, d.Format, use);
    if (!format) {
        return E_INVALIDARG;
    }
    if (!view) {
        return S_FALSE;
    }
    *view = new View(device, r, format, d, mip, 1);
    return S_OK;
}

} // namespace

HRESULT zadD3D11RefDevice::CreateRenderTargetView(ID3D11Resource* resource, const D3D11_RENDER_TARGET_VIEW_DESC* desc,
                                                  ID3D11RenderTargetView** view)
{
    return CreateTargetView<zadD3D11RefRenderTargetView>(
        this, zadD3D11Call::CreateRenderTargetView,
        zadD3D11ViewKind{true, D3D11_BIND_RENDER_TARGET, "BIND_RENDER_TARGET"}, resource, desc,
        D3D11_RTV_DIMENSION_TEXTURE2D, D3D11_RTV_DIMENSION_TEXTURE2DMS, ZAD_D3D11_USE_RTV, view);
}

HRESULT zadD3D11RefDevice::CreateDepthStencilView(ID3D11Resource* resource, const D3D11_DEPTH_STENCIL_VIEW_DESC* desc,
                                                  ID3D11DepthStencilView** view)
{
    return CreateTargetView<zadD3D11RefDepthStencilView>(
        this, zadD3D11Call::CreateDepthStencilView,
        zadD3D11ViewKind{true, D3D11_BIND_DEPTH_STENCIL, "BIND_DEPTH_STENCIL"}, resource, desc,
        D3D11_DSV_DIMENSION_TEXTURE2D, D3D11_DSV_DIMENSION_TEXTURE2DMS, ZAD_D3D11_USE_DSV, view);
}

namespace {

// Parses shader byte code and insists on the wanted kind of program. It reports the error itself,
// so callers only return E_INVALIDARG; info is to be used only when the result is true.
bool ReadProgram(const char* call, const void* byteCode, SIZE_T length, uint32 kind, zadD3D11ShaderInfo& info)
{
    zadStr error;
    if (!zadD3D11ReadShaderBlob(byteCode, length, info, error)) {
        zadD3D11Reference::ReportError(call, "the byte code is not valid: %s", error.c_str());
        return false;
    }
    if (info.ProgramKind() != kind) {
        zadD3D11Reference::ReportError(call, "the byte code is a %s shader",
                                       info.ProgramKind() == D3D11_SHVER_VERTEX_SHADER ? "vertex" : "pixel");
        return false;
    }
    return true;
}

} // namespace

// Checks each element, works out the offsets, and then matches the elements against the inputs of
// the vertex shader. The byte code is needed only for that match.
HRESULT zadD3D11RefDevice::CreateInputLayout(const D3D11_INPUT_ELEMENT_DESC* elements, UINT count, const void* byteCode,
                                             SIZE_T byteCodeLength, ID3D11InputLayout** layout)
{
    using namespace zadD3D11Reference;
    if (layout) {
        *layout = nullptr;
    }
    const HRESULT hr = Enter(zadD3D11Call::CreateInputLayout);
    if (FAILED(hr)) {
        return hr;
    }
    // No elements at all are allowed, even with a null pointer; this suits a vertex shader that
    // reads nothing but system values.
    if ((count && !elements) || count > D3D11_IA_VERTEX_INPUT_STRUCTURE_ELEMENT_COUNT) {
        ReportError("CreateInputLayout", "%u elements (at most %u)", count,
                    D3D11_IA_VERTEX_INPUT_STRUCTURE_ELEMENT_COUNT);
        return E_INVALIDARG;
    }
    zadD3D11ShaderInfo program;
    if (!ReadProgram("CreateInputLayout", byteCode, byteCodeLength, D3D11_SHVER_VERTEX_SHADER, program)) {
        return E_INVALIDARG;
    }
    zadD3D11RefInputLayout* l = new zadD3D11RefInputLayout(this);
    // The end of the last element in each input slot. Slots are separate buffers, so each has its
    // own running offset.
    UINT nextOffset[D3D11_IA_VERTEX_INPUT_RESOURCE_SLOT_COUNT] = {};
    for (UINT i = 0; i < count; ++i) {
        const D3D11_INPUT_ELEMENT_DESC& e = elements[i];
        const zadD3D11FormatInfo* format = zadD3D11Format(e.Format);
        // The null test of the name comes first, and format is tested before its uses are read. A
        // step rate makes sense only for per-instance data, so per-vertex elements must leave it
        // at 0.
        bool bad = !e.SemanticName || !e.SemanticName[0] || !format || !(format->uses & ZAD_D3D11_USE_VERTEX) ||
                   e.InputSlot >= D3D11_IA_VERTEX_INPUT_RESOURCE_SLOT_COUNT ||
                   uint32(e.InputSlotClass) > D3D11_INPUT_PER_INSTANCE_DATA ||
                   (e.InputSlotClass == D3D11_INPUT_PER_VERTEX_DATA && e.InstanceDataStepRate != 0);
        // Skipped once the element is bad, because its name may be null. The earlier elements have
        // passed the checks, so their names can be compared. Name and index together identify a
        // semantic: TEXCOORD0 and TEXCOORD1 may both appear.
        for (UINT j = 0; !bad && j < i; ++j) {
            bad = zadD3D11SameSemantic(elements[j].SemanticName, e.SemanticName) &&
                  elements[j].SemanticIndex == e.SemanticIndex;
        }
        if (bad) {
            ReportError("CreateInputLayout", "element %u (%s%u) is not valid or repeats a semantic", i,
                        e.SemanticName ? e.SemanticName : "(null)", e.SemanticIndex);
            // The layout was made before the loop, so each early return from here on has to
            // release it.
            l->Release();
            return E_INVALIDARG;
        }
        zadD3D11RefInputLayout::Element element;
        element.semanticName = e.SemanticName;
        element.semanticIndex = e.SemanticIndex;
        element.format = e.Format;
        element.inputSlot = e.InputSlot;
        // An offset of -1 places the element right after the previous one in its slot. A 12-byte
        // position at 0 followed by an appended element puts that element at 12. After an explicit
        // offset, appending continues from there.
        element.offset = e.AlignedByteOffset == UINT(-1) ? nextOffset[e.InputSlot] : e.AlignedByteOffset;
        element.slotClass = e.InputSlotClass;
        element.stepRate = e.InstanceDataStepRate;
        nextOffset[e.InputSlot] = element.offset + format->bytes;
        l->m_elements.Push(std::move(element));
    }
    // Every input the vertex shader reads (system values aside) must come from an element.
    for (uint32 p = 0; p < program.inputs.Length(); ++p) {
        const zadD3D11ShaderInfo::Parameter& input = program.inputs[p];
        // System values such as the vertex index are generated by the pipeline and have no
        // element.
        if (input.systemValue != D3D_NAME_UNDEFINED) {
            continue;
        }
        bool found = false;
        for (UINT i = 0; i < count && !found; ++i) {
            found = zadD3D11SameSemantic(elements[i].SemanticName, input.semanticName.c_str()) &&
                    elements[i].SemanticIndex == input.semanticIndex;
        }
        if (!found) {
            ReportError("CreateInputLayout", "the vertex shader reads %s%u, which no element provides",
                        input.semanticName.c_str(), input.semanticIndex);
            l->Release();
            return E_INVALIDARG;
        }
    }
    // Tested only here, so that a caller asking just for validation gets the complete check,
    // including the match with the shader.
    if (!layout) {
        l->Release();
        return S_FALSE;
    }
    *layout = l;
    return S_OK;
}

namespace {

// A vertex or pixel shader of byte code of its kind; class linkage is not supported.
template <class Shader, class Interface>
HRESULT CreateShader(zadD3D11RefDevice* device, zadD3D11Call call, uint32 kind, const void* byteCode,
                     SIZE_T byteCodeLength, ID3D11ClassLinkage* linkage, Interface** shader)
{
    if (shader) {
        *shader = nullptr;
    }
    const HRESULT hr = device->Enter(call);
    if (FAILED(hr)) {
        return hr;
    }
    const char* name = zadD3D11Reference::CallName(call);
    zadD3D11ShaderInfo info;
    // Refused before the byte code is read, so a call with both problems reports the linkage.
    if (linkage) {
        zadD3D11Reference::ReportError(name, "class linkage is not supported");
        return E_INVALIDARG;
    }
    if (!ReadProgram(name, byteCode, byteCodeLength, kind, info)) {
        return E_INVALIDARG;
    }
    if (!shader) {
        return S_FALSE;
    }
    *shader = new Shader(device, std::move(info));
    return S_OK;
}

} // namespace

HRESULT zadD3D11RefDevice::CreateVertexShader(const void* byteCode, SIZE_T byteCodeLength, ID3D11ClassLinkage* linkage,
                                              ID3D11VertexShader** shader)
{
    return CreateShader<zadD3D11RefVertexShader>(this, zadD3D11Call::CreateVertexShader, D3D11_SHVER_VERTEX_SHADER,
                                                 byteCode, byteCodeLength, linkage, shader);
}

HRESULT zadD3D11RefDevice::CreatePixelShader(const void* byteCode, SIZE_T byteCodeLength, ID3D11ClassLinkage* linkage,
                                             ID3D11PixelShader** shader)
{
    return CreateShader<zadD3D11RefPixelShader>(this, zadD3D11Call::CreatePixelShader, D3D11_SHVER_PIXEL_SHADER,
                                                byteCode, byteCodeLength, linkage, shader);
}

namespace {

bool ValidComparison(D3D11_COMPARISON_FUNC f)
{
    return f >= D3D11_COMPARISON_NEVER && f <= D3D11_COMPARISON_ALWAYS;
}
bool ValidStencilOp(D3D11_STENCIL_OP op)
{
    return op >= D3D11_STENCIL_OP_KEEP && op <= D3D11_STENCIL_OP_DECR;
}
bool ValidBlend(D3D11_BLEND b)
{
    // The values 12 and 13 are not part of D3D11_BLEND, hence the two ranges.
    return (b >= 1 && b <= 11) || (b >= 14 && b <= 19);
}
// Blend factors that read colour cannot be alpha factors.
bool ColourBlend(D3D11_BLEND b)
{
    return b == 3 || b == 4 || b == 9 || b == 10 || b == 16 || b == 17;
}
bool ValidBlendOp(D3D11_BLEND_OP op)
{
    return op >= 1 && op <= 5;
}
bool ValidOpDesc(const D3D11_DEPTH_STENCILOP_DESC& d)
{
    return ValidStencilOp(d.StencilFailOp) && ValidStencilOp(d.StencilDepthFailOp) && ValidStencilOp(d.StencilPassOp) &&
           ValidComparison(d.StencilFunc);
}

// Reports a description that is missing or not valid.
bool DescriptionValid(const char* call, bool valid)
{
    if (!valid) {
        zadD3D11Reference::ReportError(call, "the description is missing or not valid");
    }
    return valid;
}

bool SamplerDescValid(const D3D11_SAMPLER_DESC& desc)
{
    // In D3D11_FILTER, bits 0, 2 and 4 choose linear filtering for mip, magnification and
    // minification. The mask 0x15 therefore admits their eight combinations: 0x14 passes, 0x02
    // does not. A comparison filter such as 0x95 becomes 0x15 once bit 7 is cleared.
    const uint32 f = desc.Filter;
    const uint32 plain = f & ~0x80u; // the comparison filters are the plain ones with bit 7 set
    bool valid = (plain <= 0x15 && (plain & ~0x15u) == 0) || plain == D3D11_FILTER_ANISOTROPIC;
    const D3D11_TEXTURE_ADDRESS_MODE modes[3] = {desc.AddressU, desc.AddressV, desc.AddressW};
    for (D3D11_TEXTURE_ADDRESS_MODE m : modes) {
        valid = valid && m >= 1 && m <= 5;
    }
    // MaxAnisotropy matters only to anisotropic filters, so other samplers may leave it at 0.
    if (plain == D3D11_FILTER_ANISOTROPIC) {
        valid = valid && desc.MaxAnisotropy >= 1 && desc.MaxAnisotropy <= D3D11_MAX_MAXANISOTROPY;
    }
    // The comparison function must be valid even for filters that do not compare, so a zero-filled
    // field is refused. The NaN tests are explicit because the bias takes part in no comparison
    // that would catch one.
    return valid && ValidComparison(desc.ComparisonFunc) && !std::isnan(desc.MinLOD) && !std::isnan(desc.MaxLOD) &&
           desc.MinLOD <= desc.MaxLOD && !std::isnan(desc.MipLODBias);
}

// A state object or query kept by its description: the call is entered, check reports what is
// wrong with the description (which may be missing), and the object is made unless only the
// check was asked for.
template <class Object, class Interface, class Desc, class Check>
HRESULT CreateDescribed(zadD3D11RefDevice* device, zadD3D11Call call, const Desc* desc, Interface** out, Check check)
{
    if (out) {
        *out = nullptr;
    }
    const HRESULT hr = device->Enter(call);
    if (FAILED(hr)) {
        return hr;
    }
    // The check must accept a null description, report it and return false, because the object is
    // constructed from *desc right after.
    if (!check(zadD3D11Reference::CallName(call), desc)) {
        return E_INVALIDARG;
    }
    if (!out) {
        return S_FALSE;
    }
    *out = new Object(device, *desc);
    return S_OK;
}

} // namespace

HRESULT zadD3D11RefDevice::CreateRasterizerState(const D3D11_RASTERIZER_DESC* desc, ID3D11RasterizerState** state)
{
    return CreateDescribed<zadD3D11RefRasterizerState>(
        this, zadD3D11Call::CreateRasterizerState, desc, state, [](const char* call, const D3D11_RASTERIZER_DESC* d) {
            // The d && at the front protects the remaining tests from a missing description; null
            // and bad values share one message.
            return DescriptionValid(call,
                                    d && (d->FillMode == D3D11_FILL_WIREFRAME || d->FillMode == D3D11_FILL_SOLID) &&
                                        d->CullMode >= D3D11_CULL_NONE && d->CullMode <= D3D11_CULL_BACK &&
                                        !std::isnan(d->DepthBiasClamp) && !std::isnan(d->SlopeScaledDepthBias));
        });
}

HRESULT zadD3D11RefDevice::CreateDepthStencilState(const D3D11_DEPTH_STENCIL_DESC* desc,
                                                   ID3D11DepthStencilState** state)
{
    return CreateDescribed<zadD3D11RefDepthStencilState>(
        this, zadD3D11Call::CreateDepthStencilState, desc, state,
        [](const char* call, const D3D11_DEPTH_STENCIL_DESC* d) {
            return DescriptionValid(call, d && uint32(d->DepthWriteMask) <= D3D11_DEPTH_WRITE_MASK_ALL &&
                                              ValidComparison(d->DepthFunc) && ValidOpDesc(d->FrontFace) &&
                                              ValidOpDesc(d->BackFace));
        });
}

HRESULT zadD3D11RefDevice::CreateBlendState(const D3D11_BLEND_DESC* desc, ID3D11BlendState** state)
{
    return CreateDescribed<zadD3D11RefBlendState>(
        this, zadD3D11Call::CreateBlendState, desc, state, [](const char* call, const D3D11_BLEND_DESC* d) {
            if (!d) {
                zadD3D11Reference::ReportError(call, "no description");
                return false;
            }
            // Without independent blending, Direct3D uses the first entry for all targets and
            // ignores the others, so those may hold anything.
            const UINT targets = d->IndependentBlendEnable ? 8 : 1;
            for (UINT i = 0; i < targets; ++i) {
                const D3D11_RENDER_TARGET_BLEND_DESC& t = d->RenderTarget[i];
                if (!ValidBlend(t.SrcBlend) || !ValidBlend(t.DestBlend) || !ValidBlend(t.SrcBlendAlpha) ||
                    !ValidBlend(t.DestBlendAlpha) || !ValidBlendOp(t.BlendOp) || !ValidBlendOp(t.BlendOpAlpha) ||
                    t.RenderTargetWriteMask > 0xF) {
                    zadD3D11Reference::ReportError(call,
                                                   "render target %u: a factor, operation or mask is not "
                                                   "valid",
                                                   i);
                    return false;
                }
                // Kept apart from the range test above because these factors are valid values,
                // just not for alpha, and the message can then name them.
                if (ColourBlend(t.SrcBlendAlpha) || ColourBlend(t.DestBlendAlpha)) {
                    zadD3D11Reference::ReportError(call,
                                                   "render target %u: alpha blend factors %u/%u read "
                                                   "colour, which alpha blending cannot use",
                                                   i, uint32(t.SrcBlendAlpha), uint32(t.DestBlendAlpha));
                    return false;
                }
            }
            return true;
        });
}

HRESULT zadD3D11RefDevice::CreateSamplerState(const D3D11_SAMPLER_DESC* desc, ID3D11SamplerState** state)
{
    return CreateDescribed<zadD3D11RefSamplerState>(this, zadD3D11Call::CreateSamplerState, desc, state,
                                                    [](const char* call, const D3D11_SAMPLER_DESC* d) {
                                                        return DescriptionValid(call, d && SamplerDescValid(*d));
                                                    });
}

HRESULT zadD3D11RefDevice::CreateQuery(const D3D11_QUERY_DESC* desc, ID3D11Query** query)
{
    return CreateDescribed<zadD3D11RefQuery>(
        this, zadD3D11Call::CreateQuery, desc, query, [](const char* call, const D3D11_QUERY_DESC* d) {
            // The query types run from EVENT, which is 0, to TIMESTAMP_DISJOINT. The unsigned cast
            // rejects later types and negative values in one test, and no MiscFlags are accepted.
            if (!d || uint32(d->Query) > D3D11_QUERY_TIMESTAMP_DISJOINT || d->MiscFlags) {
                zadD3D11Reference::ReportError(call, "the description is missing or names a query the reference "
                                                     "device does not have");
                return false;
            }
            return true;
        });
}

// Agrees with the sampling checks of CreateTexture: a Quality below the number returned here
// passes there. It enters no call, so it is not counted and also works on a removed device.
HRESULT zadD3D11RefDevice::CheckMultisampleQualityLevels(DXGI_FORMAT format, UINT sampleCount, UINT* qualityLevels)
{
    if (!qualityLevels) {
        return E_INVALIDARG;
    }
    *qualityLevels = 0;
    const zadD3D11FormatInfo* info = zadD3D11Format(format);
    if (!info || !(info->uses & (ZAD_D3D11_USE_RTV | ZAD_D3D11_USE_DSV | ZAD_D3D11_USE_RESOURCE))) {
        return E_INVALIDARG;
    }
    // Other sample counts are not an error; they succeed with 0 levels, which means unsupported.
    if (sampleCount == 1) {
        *qualityLevels = 1;
    } else if (sampleCount == 2 || sampleCount == 4 || sampleCount == 8) {
        *qualityLevels = zadD3D11Reference::MultisampleQualityLevels();
    }
    return S_OK;
}

// ---- Device creation ---------------------------------------------------------------------------

HRESULT D3D11CreateDevice(IDXGIAdapter* adapter, D3D_DRIVER_TYPE driverType, void* software, UINT flags,
                          const D3D_FEATURE_LEVEL* featureLevels, UINT featureLevelCount, UINT sdkVersion,
                          ID3D11Device** device, D3D_FEATURE_LEVEL* featureLevel,
                          ID3D11DeviceContext** immediateContext)
{
    using namespace zadD3D11Reference;
    if (device) {
        *device = nullptr;
    }
    if (immediateContext) {
        *immediateContext = nullptr;
    }
    // No device exists yet, so this is the plain Enter of the settings. An injected removal code
    // is returned as it stands.
    const HRESULT injected = Enter(zadD3D11Call::CreateDevice);
    if (FAILED(injected)) {
        return injected;
    }
    if (driverType != D3D_DRIVER_TYPE_REFERENCE || adapter) {
        // No Direct3D 11 adapter exists on this system; only the reference device can be made.
        return DXGI_ERROR_UNSUPPORTED;
    }
    // The list and its length must agree: a list needs at least one entry, and a length without a
    // list is an error.
    if (software || sdkVersion != D3D11_SDK_VERSION ||
        (flags & ~(D3D11_CREATE_DEVICE_SINGLETHREADED | D3D11_CREATE_DEVICE_DEBUG)) ||
        (featureLevels && featureLevelCount == 0) || (!featureLevels && featureLevelCount != 0)) {
        ReportError("D3D11CreateDevice",
                    "a software module, SDK version %u, flags 0x%x or the feature-level list "
                    "is not valid",
                    sdkVersion, flags);
        return E_INVALIDARG;
    }
    // Direct3D 11.1 is left out, as in the Direct3D runtime: an application that wants it has to
    // ask for it in its own list.
    static const D3D_FEATURE_LEVEL kDefaultLevels[] = {D3D_FEATURE_LEVEL_11_0, D3D_FEATURE_LEVEL_10_1,
                                                       D3D_FEATURE_LEVEL_10_0};
    const D3D_FEATURE_LEVEL* levels = featureLevels ? featureLevels : kDefaultLevels;
    const UINT levelCount = featureLevels ? featureLevelCount : 3;
    D3D_FEATURE_LEVEL chosen = D3D_FEATURE_LEVEL(0);
    // Picks the first requested level that is not above the maximum, so the order of the list is
    // the order of preference. For 11_1, 11_0, 10_0 with a maximum of 11_0, the result is 11_0.
    // The loop runs on after the choice, so an unknown level later in the list still fails the
    // call.
    for (UINT i = 0; i < levelCount; ++i) {
        const D3D_FEATURE_LEVEL l = levels[i];
        const bool known = l == D3D_FEATURE_LEVEL_10_0 || l == D3D_FEATURE_LEVEL_10_1 || l == D3D_FEATURE_LEVEL_11_0 ||
                           l == D3D_FEATURE_LEVEL_11_1;
        if (!known) {
            ReportError("D3D11CreateDevice", "feature level 0x%x is not a feature level", uint32(l));
            return E_INVALIDARG;
        }
        // The enumeration values grow with the level, so they can be compared directly; chosen = 0
        // stands for none yet.
        if (!chosen && l <= MaxFeatureLevel()) {
            chosen = l;
        }
    }
    if (!chosen) {
        return E_INVALIDARG;
    }
    // Written even when no device is wanted, so a caller can ask for the supported level alone and
    // get S_FALSE.
    if (featureLevel) {
        *featureLevel = chosen;
    }
    if (!device && !immediateContext) {
        return S_FALSE;
    }
    zadD3D11RefDevice* d = new zadD3D11RefDevice(chosen);
    // The context must be taken before the device reference is dropped below. A caller who wants
    // only the context then holds the one public reference, which keeps the device alive; in the
    // other order the release would destroy both.
    if (immediateContext) {
        d->GetImmediateContext(immediateContext);
    }
    if (device) {
        *device = d;
    } else {
        d->Release();
    }
    return S_OK;
}
