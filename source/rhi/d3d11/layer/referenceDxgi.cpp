// The DXGI side of the reference device: the DXGI device, adapter and factory reached from a
// device, the swap chain with its two memory buffers, and the system error texts.
#include "rhi/d3d11/layer/referenceDevice.h"

#include "rhi/d3d11/layer/referenceObjects.h"

#include <cstdio>
#include <cstring>

using zadD3D11Reference::ReportError;
using zadD3D11Reference::ReportWarning;

namespace {

// Checks a swap chain request and builds the chain with its back buffer. A caller reaches the
// factory by the DXGI path, asking the DXGI device for its adapter and the adapter for its
// factory. Each GetParent call that succeeds makes a new object, so two calls give different
// pointers that lead to the same device. That device ties the objects together: CreateSwapChain
// accepts only the device the factory was made for.
class zadD3D11RefFactory final : public IDXGIFactory, public zadD3D11RefChild {
public:
    explicit zadD3D11RefFactory(zadD3D11RefDevice* device) : zadD3D11RefChild(device) {}

    ZAD_D3D11_REFCOUNT()
    ZAD_D3D11_QUERY_BEGIN()
    ZAD_D3D11_QUERY_OFFER(IID_IDXGIObject, IDXGIObject)
    ZAD_D3D11_QUERY_OFFER(IID_IDXGIFactory, IDXGIFactory)
    ZAD_D3D11_QUERY_END()
    HRESULT CreateSwapChain(IUnknown* device, DXGI_SWAP_CHAIN_DESC* desc, IDXGISwapChain** swapChain) override;
};

class zadD3D11RefAdapter final : public IDXGIAdapter, public zadD3D11RefChild {
public:
    explicit zadD3D11RefAdapter(zadD3D11RefDevice* device) : zadD3D11RefChild(device) {}

    ZAD_D3D11_REFCOUNT()
    ZAD_D3D11_QUERY_BEGIN()
    ZAD_D3D11_QUERY_OFFER(IID_IDXGIObject, IDXGIObject)
    ZAD_D3D11_QUERY_OFFER(IID_IDXGIAdapter, IDXGIAdapter)
    ZAD_D3D11_QUERY_END()
    HRESULT GetParent(REFIID riid, void** parent) override
    {
        if (!parent) {
            return E_POINTER;
        }
        *parent = nullptr;
        // The output is cleared before Enter, so a caller that ignores a failed HRESULT finds a
        // null pointer, not a stale one.
        const HRESULT hr = Device()->Enter(zadD3D11Call::GetParent, false);
        if (FAILED(hr)) {
            return hr;
        }
        // Only the factory's own identifier is accepted. IID_IDXGIObject gets E_NOINTERFACE here,
        // although the factory would answer it in QueryInterface.
        if (!(riid == IID_IDXGIFactory)) {
            return E_NOINTERFACE;
        }
        *parent = static_cast<IDXGIFactory*>(new zadD3D11RefFactory(Device()));
        return S_OK;
    }
    HRESULT GetDesc(DXGI_ADAPTER_DESC* desc) override
    {
        // Enter comes before the argument check, so its failure code is returned even when desc is
        // null.
        const HRESULT hr = Device()->Enter(zadD3D11Call::GetAdapterDesc, false);
        if (FAILED(hr)) {
            return hr;
        }
        if (!desc) {
            return E_INVALIDARG;
        }
        *desc = zadD3D11Reference::AdapterDesc();
        return S_OK;
    }
};

// Stands beside the D3D11 device as a separate object with its own IDXGIDevice interface, and
// starts the GetParent path to the adapter and factory.
class zadD3D11RefDxgiDevice final : public IDXGIDevice, public zadD3D11RefChild {
public:
    explicit zadD3D11RefDxgiDevice(zadD3D11RefDevice* device) : zadD3D11RefChild(device) {}

    ZAD_D3D11_REFCOUNT()
    HRESULT QueryInterface(REFIID riid, void** object) override
    {
        if (!object) {
            return E_POINTER;
        }
        if (riid == IID_IDXGIDevice || riid == IID_IDXGIObject || riid == IID_IUnknown) {
            AddRef();
            *object = static_cast<IDXGIDevice*>(this);
            return S_OK;
        }
        // Identifiers other than the three above are put to the D3D11 device and its answer is
        // returned as it is. IUnknown is answered above, so it names this object and not the
        // device.
        return Device()->QueryInterface(riid, object);
    }
    HRESULT GetParent(REFIID riid, void** parent) override
    {
        if (!parent) {
            return E_POINTER;
        }
        *parent = nullptr;
        const HRESULT hr = Device()->Enter(zadD3D11Call::GetParent, false);
        if (FAILED(hr)) {
            return hr;
        }
        if (!(riid == IID_IDXGIAdapter)) {
            return E_NOINTERFACE;
        }
        *parent = static_cast<IDXGIAdapter*>(new zadD3D11RefAdapter(Device()));
        return S_OK;
    }
};

// A swap chain of two memory buffers: the back buffer (a render-target texture, buffer 0) and the
// image shown, which Present copies the back buffer into.
class zadD3D11RefSwapChain final : public IDXGISwapChain, public zadD3D11RefChild {
public:
    // Takes over the caller's reference to backBuffer: there is no AddRef here, and the destructor
    // releases it. The caller must not release it as well.
    zadD3D11RefSwapChain(zadD3D11RefDevice* device, const DXGI_SWAP_CHAIN_DESC& desc, ID3D11Texture2D* backBuffer)
        : zadD3D11RefChild(device), m_desc(desc), m_pBackBuffer(backBuffer), m_bFullscreen(!desc.Windowed)
    {
    }
    ~zadD3D11RefSwapChain() override
    {
        // This only reports; the chain is destroyed all the same. A caller avoids the warning with
        // SetFullscreenState(FALSE, nullptr) before the last Release.
        if (m_bFullscreen) {
            ReportWarning("Release", "the swap chain is released in full-screen mode; leave it first");
        }
        m_pBackBuffer->Release();
    }

    ZAD_D3D11_REFCOUNT()
    ZAD_D3D11_QUERY_BEGIN()
    ZAD_D3D11_QUERY_OFFER(IID_IDXGIObject, IDXGIObject)
    ZAD_D3D11_QUERY_OFFER(IID_IDXGISwapChain, IDXGISwapChain)
    ZAD_D3D11_QUERY_END()

    HRESULT Present(UINT syncInterval, UINT flags) override
    {
        const HRESULT hr = Device()->Enter(zadD3D11Call::Present);
        if (FAILED(hr)) {
            return hr;
        }
        // The check stands before the copy, so a refused Present leaves the shown image, the count
        // and the last interval as they were.
        if (syncInterval > 4 || flags != 0) {
            ReportError("Present", "sync interval %u (0..4) or flags 0x%x are not valid", syncInterval, flags);
            return DXGI_ERROR_INVALID_CALL;
        }
        const zadD3D11RefResource* back = zadD3D11RefDevice::ResourceOf(m_pBackBuffer);
        // The destination is sized to the source first, since memcpy needs the room. The whole
        // storage is copied byte for byte, so the shown image keeps the back buffer's row pitch.
        m_shown.Init(back->m_bytes.Length());
        std::memcpy(m_shown.Data(), back->m_bytes.Data(), back->m_bytes.Length());
        ++m_dwPresents;
        m_dwLastSyncInterval = syncInterval;
        return S_OK;
    }
    HRESULT GetBuffer(UINT buffer, REFIID riid, void** surface) override
    {
        if (!surface) {
            return E_POINTER;
        }
        *surface = nullptr;
        const HRESULT hr = Device()->Enter(zadD3D11Call::GetBuffer);
        if (FAILED(hr)) {
            return hr;
        }
        if (buffer != 0) {
            ReportError("GetBuffer", "only buffer 0 can be reached with the discard swap effect");
            return DXGI_ERROR_INVALID_CALL;
        }
        // QueryInterface gives the caller a reference of its own, to be released by the caller.
        // Present copies instead of exchanging buffers, so this is the same texture before and
        // after it.
        return m_pBackBuffer->QueryInterface(riid, surface);
    }
    HRESULT SetFullscreenState(BOOL fullscreen, IDXGIOutput* target) override
    {
        const HRESULT hr = Device()->Enter(zadD3D11Call::SetFullscreenState);
        if (FAILED(hr)) {
            return hr;
        }
        // Only the flag changes: target is not used and the buffers keep their size. GetDesc,
        // GetFullscreenState and the destructor's warning read the flag.
        m_bFullscreen = fullscreen != FALSE;
        return S_OK;
    }
    HRESULT GetFullscreenState(BOOL* fullscreen, IDXGIOutput** target) override
    {
        // Either pointer may be null when the caller wants just one answer. The output is given as
        // null in both modes, as the chain keeps no target.
        if (fullscreen) {
            *fullscreen = m_bFullscreen ? TRUE : FALSE;
        }
        if (target) {
            *target = nullptr;
        }
        return S_OK;
    }
    HRESULT GetDesc(DXGI_SWAP_CHAIN_DESC* desc) override
    {
        if (!desc) {
            return E_INVALIDARG;
        }
        *desc = m_desc;
        // m_desc keeps the value given at creation, so the current mode has to be written over it
        // in the copy.
        desc->Windowed = m_bFullscreen ? FALSE : TRUE;
        return S_OK;
    }

    DXGI_SWAP_CHAIN_DESC m_desc;
    ID3D11Texture2D* m_pBackBuffer;
    zadFixedArray<uint8> m_shown;
    bool m_bFullscreen;
    // Counts successful presents only; PresentedImage takes zero to mean that there is no image
    // yet.
    UINT m_dwPresents = 0;
    UINT m_dwLastSyncInterval = 0;
};

HRESULT zadD3D11RefFactory::CreateSwapChain(IUnknown* device, DXGI_SWAP_CHAIN_DESC* desc, IDXGISwapChain** swapChain)
{
    if (swapChain) {
        *swapChain = nullptr;
    }
    // The cast gives null for an object of another class, including the DXGI device. This test has
    // to come before Enter, which is called through d.
    zadD3D11RefDevice* d = device ? dynamic_cast<zadD3D11RefDevice*>(device) : nullptr;
    if (!d || d != Device() || !desc || !swapChain) {
        ReportError("CreateSwapChain", "needs this factory's device, a description and a place for the swap chain");
        return DXGI_ERROR_INVALID_CALL;
    }
    const HRESULT hr = d->Enter(zadD3D11Call::CreateSwapChain);
    if (FAILED(hr)) {
        return hr;
    }
    const DXGI_MODE_DESC& mode = desc->BufferDesc;
    // From 1 to 16 buffers are accepted, but one back buffer is made whatever the count. The usage
    // may carry more bits as long as the render-target bit is among them.
    if (!desc->OutputWindow || desc->BufferCount == 0 || desc->BufferCount > 16 ||
        !(desc->BufferUsage & DXGI_USAGE_RENDER_TARGET_OUTPUT) || desc->SwapEffect != DXGI_SWAP_EFFECT_DISCARD ||
        desc->SampleDesc.Count != 1 || desc->SampleDesc.Quality != 0 || desc->Flags != 0) {
        ReportError("CreateSwapChain",
                    "the description is not valid (window, buffer count %u, usage 0x%x, swap "
                    "effect %u, samples %u)",
                    desc->BufferCount, desc->BufferUsage, uint32(desc->SwapEffect), desc->SampleDesc.Count);
        return DXGI_ERROR_INVALID_CALL;
    }
    if (mode.Format != DXGI_FORMAT_R8G8B8A8_UNORM && mode.Format != DXGI_FORMAT_B8G8R8A8_UNORM) {
        ReportError("CreateSwapChain", "buffer format %u is not supported", uint32(mode.Format));
        return DXGI_ERROR_INVALID_CALL;
    }
    if (mode.Width == 0 || mode.Height == 0) {
        // The reference device has no window to take the size from.
        ReportError("CreateSwapChain", "the reference swap chain needs the buffer size given");
        return DXGI_ERROR_INVALID_CALL;
    }
    // Nothing is allocated before this point, so the refusals above have nothing to release. On
    // success the buffer's reference passes to the new swap chain.
    ID3D11Texture2D* backBuffer = nullptr;
    const HRESULT created = d->CreateSwapChainBuffer(mode.Width, mode.Height, mode.Format, &backBuffer);
    // Every failure to make the buffer reaches the caller as DXGI_ERROR_INVALID_CALL; the code in
    // created is not passed on.
    if (FAILED(created)) {
        return DXGI_ERROR_INVALID_CALL;
    }
    *swapChain = new zadD3D11RefSwapChain(d, *desc, backBuffer);
    return S_OK;
}

// Gives null both for a null pointer and for a swap chain of another class, so the three readers
// below need just one test.
zadD3D11RefSwapChain* SwapChainOf(IDXGISwapChain* swapChain)
{
    return swapChain ? dynamic_cast<zadD3D11RefSwapChain*>(swapChain) : nullptr;
}

} // namespace

IDXGIDevice* zadD3D11CreateDxgiDevice(zadD3D11RefDevice* device)
{
    return new zadD3D11RefDxgiDevice(device);
}

namespace zadD3D11Reference {

// Returns a pointer into the chain's own copy, not a new buffer. Use it before the next Present,
// which sizes and fills that copy again, and before the chain is released. When null is returned,
// rowPitch is left unwritten.
const uint8* PresentedImage(IDXGISwapChain* swapChain, UINT* rowPitch)
{
    zadD3D11RefSwapChain* chain = SwapChainOf(swapChain);
    if (!chain || chain->m_dwPresents == 0) {
        return nullptr;
    }
    if (rowPitch) {
        *rowPitch = zadD3D11RefDevice::ResourceOf(chain->m_pBackBuffer)->m_subresources[0].rowPitch;
    }
    return chain->m_shown.Data();
}

UINT PresentCount(IDXGISwapChain* swapChain)
{
    zadD3D11RefSwapChain* chain = SwapChainOf(swapChain);
    return chain ? chain->m_dwPresents : 0;
}

// Zero can mean no such chain, no present yet or a present with interval 0; PresentCount tells the
// last case from the others.
UINT LastSyncInterval(IDXGISwapChain* swapChain)
{
    zadD3D11RefSwapChain* chain = SwapChainOf(swapChain);
    return chain ? chain->m_dwLastSyncInterval : 0;
}

} // namespace zadD3D11Reference

// ---- System error texts ------------------------------------------------------------------------

DWORD FormatMessageA(DWORD flags, const void* source, DWORD messageId, DWORD languageId, char* buffer, DWORD size,
                     va_list* arguments)
{
    // Requests without the system flag, a buffer or room for the terminator return 0 and leave the
    // buffer untouched. The source, language and arguments are not used.
    if (!(flags & FORMAT_MESSAGE_FROM_SYSTEM) || !buffer || size == 0) {
        return 0;
    }
    struct Text {
        HRESULT hr;
        const char* text;
    };
    static const Text kTexts[] = {
        {S_OK, "The call succeeded."},
        {S_FALSE, "The call succeeded with nothing to report."},
        {E_NOTIMPL, "The call is not implemented."},
        {E_NOINTERFACE, "The object does not offer the interface asked for."},
        {E_POINTER, "A pointer argument is not valid."},
        {E_FAIL, "The call failed for an unspecified reason."},
        {E_OUTOFMEMORY, "There was not enough memory for the call."},
        {E_INVALIDARG, "An argument is not valid."},
        {DXGI_ERROR_INVALID_CALL, "The call is not valid in this state or with these arguments."},
        {DXGI_ERROR_NOT_FOUND, "The object asked for was not found."},
        {DXGI_ERROR_UNSUPPORTED, "The request is not supported: no Direct3D 11 adapter exists on this system."},
        {DXGI_ERROR_DEVICE_REMOVED, "The graphics device was removed."},
        {DXGI_ERROR_DEVICE_HUNG, "The graphics device stopped responding."},
        {DXGI_ERROR_DEVICE_RESET, "The graphics device was reset."},
        {DXGI_ERROR_WAS_STILL_DRAWING, "The graphics device is still busy with the resource."},
        {DXGI_ERROR_DRIVER_INTERNAL_ERROR, "The graphics driver met an internal error."},
    };
    for (const Text& t : kTexts) {
        if (DWORD(t.hr) == messageId) {
            const int written = std::snprintf(buffer, size, "%s", t.text);
            // snprintf returns the full length even when it cuts the text, so the result is
            // limited to what was stored. "The call succeeded." has 19 characters: with size 8 the
            // buffer holds "The cal" and 7 is returned.
            return written < 0 ? 0 : (DWORD(written) < size ? DWORD(written) : size - 1);
        }
    }
    // An unknown code leaves an empty string, so a caller that prints the buffer without checking
    // the count reads no old contents. The size test above guarantees room for this byte.
    buffer[0] = '\0';
    return 0;
}
