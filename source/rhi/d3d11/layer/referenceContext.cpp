// The immediate context of the reference device.
#include "rhi/d3d11/layer/referenceContext.h"

#include "rhi/d3d11/layer/referenceObjects.h"

#include <cstring>

using zadD3D11Reference::ReportError;
using zadD3D11Reference::ReportWarning;

namespace {

// Bytes a discarding map leaves in the renamed memory: the contents are undefined after a
// discard, and a visible pattern shows code that relies on them.
constexpr uint8 kDiscardedByte = 0xCD;

// Serves the entry points that return nothing, so there is no result to hand on. Map and GetData
// go through the device's Enter instead, because that one yields an HRESULT which can make them
// fail early.
void Count(zadD3D11Call call)
{
    zadD3D11Reference::Enter(call);
}

// Yields the reference object behind an interface pointer, or null when the pointer is null, is of
// another class or belongs to another device. A null result therefore does not tell "nothing
// given" from "wrong object"; BindOwn tests the pointer itself first, because unbinding with null
// is legal.
template <class T, class I>
T* Own(zadD3D11RefDevice* device, I* object)
{
    T* typed = object ? dynamic_cast<T*>(object) : nullptr;
    return typed && typed->Device() == device ? typed : nullptr;
}

// Whether slots startSlot + count lie within slotCount and the arrays for them are given;
// reports otherwise (what names the slots, and what else may be missing).
bool SlotsFit(const char* call, UINT startSlot, UINT count, UINT slotCount, bool arraysGiven, const char* what)
{
    // The count is compared with the room left rather than added to startSlot, since the sum could
    // wrap around. With 14 slots, start 13 and count 2, the test is 2 > 1 and the call is refused.
    // The first condition keeps the subtraction from going below zero. A count of 0 needs no
    // arrays, but its start slot must still be in range.
    if (startSlot >= slotCount || count > slotCount - startSlot || (count && !arraysGiven)) {
        ReportError(call, "slots %u + %u are outside the %u %s", startSlot, count, slotCount, what);
        return false;
    }
    return true;
}

// What a box given to a transfer covers of a subresource.
enum class BoxFit { Empty, Outside, Inside };

// The box of a transfer: the whole subresource when none is given. An empty box transfers
// nothing; one reaching outside the subresource is reported.
BoxFit FitBox(const char* call, const char* what, const D3D11_BOX* given, const zadD3D11Subresource& sub,
              D3D11_BOX& box)
{
    // The default box is one slice deep (front 0, back 1), the same depth limit a given box is
    // held to below.
    box = D3D11_BOX{0, 0, 0, sub.width, sub.height, 1};
    if (!given) {
        return BoxFit::Inside;
    }
    box = *given;
    // Emptiness is tested before the bounds, so a box that is both empty and out of range is
    // dropped silently: left 500 and right 500 on a 256-wide subresource gives Empty and no
    // report. It also guarantees that right - left and bottom - top are positive for callers that
    // get Inside.
    if (box.left >= box.right || box.top >= box.bottom || box.front >= box.back) {
        return BoxFit::Empty;
    }
    // Checking the far edges is enough, because the near ones are unsigned and already known to be
    // smaller.
    if (box.right > sub.width || box.bottom > sub.height || box.back > 1) {
        ReportError(call, "%s (%u,%u)-(%u,%u) lies outside the %u x %u subresource", what, box.left, box.top, box.right,
                    box.bottom, sub.width, sub.height);
        return BoxFit::Outside;
    }
    return BoxFit::Inside;
}

// Calls write with each texel (each sample of a multisampled one) of a view's mip level.
template <class Write>
void ForEachTexel(const zadD3D11RefView& view, Write write)
{
    // The size, offset and pitch come from the subresource of the view's first mip, but the texel
    // size comes from the view's own format, which is the one the callers encode with.
    zadD3D11RefResource* r = view.m_pResource;
    const zadD3D11Subresource& sub = r->m_subresources[view.m_dwFirstMip];
    const uint32 bytes = view.m_pFormat->bytes;
    for (uint32 y = 0; y < sub.height; ++y) {
        uint8* row = r->m_bytes.Data() + sub.offset + y * sub.rowPitch;
        // Samples of one texel lie next to each other in the row, so a multisampled row is walked
        // as one longer row. Four texels of 4 bytes with 4 samples make 16 calls, the last at byte
        // 60. The step runs over width and not over the pitch, so padding at the end of a row
        // stays untouched.
        for (uint32 i = 0; i < sub.width * r->m_dwSamples; ++i) {
            write(row + i * bytes);
        }
    }
}

// Whether count items (at most maxCount) come with their array; reports otherwise.
bool CountFits(const char* call, UINT count, bool arrayGiven, UINT maxCount, const char* what)
{
    // A count of zero passes without an array, which lets OMSetRenderTargets bind a depth buffer
    // alone with (0, null, depth).
    if (count > maxCount || (count && !arrayGiven)) {
        ReportError(call, "%u %s (at most %u)", count, what, maxCount);
        return false;
    }
    return true;
}

} // namespace

// The device is kept as a plain pointer and no reference is taken on it here. The live-object
// count raised here is lowered again in the destructor, so the two must stay paired.
zadD3D11RefContext::zadD3D11RefContext(zadD3D11RefDevice* device) : m_pDevice(device)
{
    zadD3D11Reference::AddLiveObject();
}

zadD3D11RefContext::~zadD3D11RefContext()
{
    zadD3D11Reference::RemoveLiveObject();
}

// Counts the references held by callers. Reaching zero does not delete the context here; it tells
// the device, which decides what follows.
ULONG zadD3D11RefContext::Release()
{
    // Without this test the unsigned count would wrap from 0 to its largest value, and the context
    // would then look referenced for good.
    if (m_ulPublicRefs == 0) {
        ReportError("Release", "the immediate context was released more often than referenced");
        return 0;
    }
    // The new count is kept in a local and returned from there, so that no member is read after
    // ContextReleased has run.
    const ULONG left = --m_ulPublicRefs;
    if (left == 0) {
        m_pDevice->ContextReleased();
    }
    return left;
}

// Answers for the context interface and IUnknown alone, both with the same pointer, as COM
// identity requires. Any other interface gets E_NOINTERFACE and a null pointer, so a caller never
// keeps a stale value. A successful answer carries one more reference, which the caller has to
// release.
HRESULT zadD3D11RefContext::QueryInterface(REFIID riid, void** object)
{
    if (!object) {
        return E_POINTER;
    }
    if (riid == IID_ID3D11DeviceContext || riid == IID_IUnknown) {
        AddRef();
        *object = static_cast<ID3D11DeviceContext*>(this);
        return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
}

// Common entry check for resources given to transfers: turns the interface pointer into the
// reference resource and refuses one of another device. The role only words the report. A null
// return means the error has been reported already, so callers simply leave.
zadD3D11RefResource* zadD3D11RefContext::Use(const char* call, ID3D11Resource* resource, const char* role)
{
    zadD3D11RefResource* r = zadD3D11RefDevice::ResourceOf(resource);
    if (!r || r->Device() != m_pDevice) {
        ReportError(call, "the %s is not a resource of this device", role);
        return nullptr;
    }
    return r;
}

// Binds one object to one slot after checking its class and device. Null passes and clears the
// slot. On a refusal the slot keeps what it had, and the false result lets callers skip state that
// belongs to the object, such as the stencil reference. The acceptable flag carries further
// conditions of the caller that share the same message.
template <class T, class I>
bool zadD3D11RefContext::BindOwn(const char* call, I*& slot, I* object, bool acceptable, const char* message)
{
    if (!acceptable || (object && !Own<T>(m_pDevice, object))) {
        ReportError(call, "%s", message);
        return false;
    }
    Bind(slot, object);
    return true;
}

// ---- Bindings ----------------------------------------------------------------------------------

void zadD3D11RefContext::SetConstantBuffers(const char* call, ID3D11Buffer** slots, UINT startSlot, UINT count,
                                            ID3D11Buffer* const* buffers)
{
    // Shared by the vertex and pixel stages, which differ just in the slot array and the name used
    // in reports.
    if (!SlotsFit(call, startSlot, count, D3D11_COMMONSHADER_CONSTANT_BUFFER_API_SLOT_COUNT, buffers,
                  "constant-buffer slots")) {
        return;
    }
    // The entries are all checked before the first is bound. A bad buffer in the middle of the
    // range thus leaves every slot as it was, instead of half the call applied. The other array
    // setters work in the same two passes.
    for (UINT i = 0; i < count; ++i) {
        zadD3D11RefResource* r = buffers[i] ? zadD3D11RefDevice::ResourceOf(buffers[i]) : nullptr;
        if (buffers[i] && (!r || r->Device() != m_pDevice || !(r->m_dwBindFlags & D3D11_BIND_CONSTANT_BUFFER))) {
            ReportError(call, "the buffer for slot %u is not a constant buffer of this device", startSlot + i);
            return;
        }
    }
    for (UINT i = 0; i < count; ++i) {
        Bind(slots[startSlot + i], buffers[i]);
    }
}

void zadD3D11RefContext::VSSetConstantBuffers(UINT startSlot, UINT count, ID3D11Buffer* const* buffers)
{
    Count(zadD3D11Call::VSSetConstantBuffers);
    SetConstantBuffers("VSSetConstantBuffers", m_pVSConstantBuffers, startSlot, count, buffers);
}

void zadD3D11RefContext::PSSetConstantBuffers(UINT startSlot, UINT count, ID3D11Buffer* const* buffers)
{
    Count(zadD3D11Call::PSSetConstantBuffers);
    SetConstantBuffers("PSSetConstantBuffers", m_pPSConstantBuffers, startSlot, count, buffers);
}

// Compares whole resources, not mip levels: a view of mip 1 counts as bound for output while mip 0
// is the render target. It looks at the first m_dwRenderTargetCount slots, so that count must be
// up to date before this is called.
bool zadD3D11RefContext::BoundAsOutput(const zadD3D11RefResource* resource) const
{
    for (UINT i = 0; i < m_dwRenderTargetCount; ++i) {
        if (m_pRenderTargets[i] && dynamic_cast<zadD3D11RefView*>(m_pRenderTargets[i])->m_pResource == resource) {
            return true;
        }
    }
    return m_pDepthStencil && dynamic_cast<zadD3D11RefView*>(m_pDepthStencil)->m_pResource == resource;
}

void zadD3D11RefContext::PSSetShaderResources(UINT startSlot, UINT count, ID3D11ShaderResourceView* const* views)
{
    Count(zadD3D11Call::PSSetShaderResources);
    if (!SlotsFit("PSSetShaderResources", startSlot, count, D3D11_COMMONSHADER_INPUT_RESOURCE_SLOT_COUNT, views,
                  "resource slots")) {
        return;
    }
    // The first pass covers errors, which reject the whole call. A clash with a bound output is
    // left to the second pass, where it costs just the one slot.
    for (UINT i = 0; i < count; ++i) {
        zadD3D11RefView* view = views[i] ? dynamic_cast<zadD3D11RefView*>(views[i]) : nullptr;
        if (views[i] && (!view || view->Device() != m_pDevice)) {
            ReportError("PSSetShaderResources", "the view for slot %u is not a view of this device", startSlot + i);
            return;
        }
    }
    for (UINT i = 0; i < count; ++i) {
        ID3D11ShaderResourceView* view = views[i];
        if (view && BoundAsOutput(dynamic_cast<zadD3D11RefView*>(view)->m_pResource)) {
            // As the platform does: a resource bound for output is not also bound as an input.
            ReportWarning("PSSetShaderResources",
                          "the resource for slot %u is bound as a render target or depth "
                          "buffer; the slot is set to none",
                          startSlot + i);
            view = nullptr;
        }
        // The slot is written even when the view was dropped, so whatever was bound there earlier
        // does not survive the call.
        Bind(m_pPSResources[startSlot + i], view);
    }
}

void zadD3D11RefContext::PSSetSamplers(UINT startSlot, UINT count, ID3D11SamplerState* const* samplers)
{
    Count(zadD3D11Call::PSSetSamplers);
    if (!SlotsFit("PSSetSamplers", startSlot, count, D3D11_COMMONSHADER_SAMPLER_SLOT_COUNT, samplers,
                  "sampler slots")) {
        return;
    }
    // Null entries are valid and clear their slots; the others must be sampler states created by
    // this device.
    for (UINT i = 0; i < count; ++i) {
        if (samplers[i] && !Own<zadD3D11RefSamplerState>(m_pDevice, samplers[i])) {
            ReportError("PSSetSamplers", "the sampler for slot %u is not one of this device", startSlot + i);
            return;
        }
    }
    for (UINT i = 0; i < count; ++i) {
        Bind(m_pPSSamplers[startSlot + i], samplers[i]);
    }
}

void zadD3D11RefContext::VSSetShader(ID3D11VertexShader* shader, ID3D11ClassInstance* const* instances,
                                     UINT instanceCount)
{
    Count(zadD3D11Call::VSSetShader);
    // Class instances are not supported, so both the array and its count must be empty. If either
    // is given, the shader is refused as well and the previous one stays bound.
    BindOwn<zadD3D11RefVertexShader>("VSSetShader", m_pVertexShader, shader, !instances && !instanceCount,
                                     "not a vertex shader of this device, or class instances given");
}

void zadD3D11RefContext::PSSetShader(ID3D11PixelShader* shader, ID3D11ClassInstance* const* instances,
                                     UINT instanceCount)
{
    Count(zadD3D11Call::PSSetShader);
    BindOwn<zadD3D11RefPixelShader>("PSSetShader", m_pPixelShader, shader, !instances && !instanceCount,
                                    "not a pixel shader of this device, or class instances given");
}

void zadD3D11RefContext::GSSetShader(ID3D11GeometryShader* shader, ID3D11ClassInstance* const*, UINT)
{
    Count(zadD3D11Call::GSSetShader);
    // Setting null is accepted, so code that clears the unused stages runs without a report. There
    // is no slot to store a shader in; the domain and compute setters behave alike.
    if (shader) {
        ReportError("GSSetShader", "the reference device has no geometry shaders");
    }
}

void zadD3D11RefContext::DSSetShader(ID3D11DomainShader* shader, ID3D11ClassInstance* const*, UINT)
{
    Count(zadD3D11Call::DSSetShader);
    if (shader) {
        ReportError("DSSetShader", "the reference device has no domain shaders");
    }
}

void zadD3D11RefContext::CSSetShader(ID3D11ComputeShader* shader, ID3D11ClassInstance* const*, UINT)
{
    Count(zadD3D11Call::CSSetShader);
    if (shader) {
        ReportError("CSSetShader", "the reference device has no compute shaders");
    }
}

void zadD3D11RefContext::IASetInputLayout(ID3D11InputLayout* layout)
{
    Count(zadD3D11Call::IASetInputLayout);
    BindOwn<zadD3D11RefInputLayout>("IASetInputLayout", m_pInputLayout, layout, true,
                                    "not an input layout of this device");
}

void zadD3D11RefContext::IASetVertexBuffers(UINT startSlot, UINT count, ID3D11Buffer* const* buffers,
                                            const UINT* strides, const UINT* offsets)
{
    Count(zadD3D11Call::IASetVertexBuffers);
    // The three arrays are folded into one flag, because strides and offsets are read for each
    // slot just as the buffers are. With a count of 0 they may be missing.
    if (!SlotsFit("IASetVertexBuffers", startSlot, count, D3D11_IA_VERTEX_INPUT_RESOURCE_SLOT_COUNT,
                  buffers && strides && offsets, "input slots, or an array is missing")) {
        return;
    }
    for (UINT i = 0; i < count; ++i) {
        zadD3D11RefResource* r = buffers[i] ? zadD3D11RefDevice::ResourceOf(buffers[i]) : nullptr;
        if (buffers[i] && (!r || r->Device() != m_pDevice || !(r->m_dwBindFlags & D3D11_BIND_VERTEX_BUFFER))) {
            ReportError("IASetVertexBuffers", "the buffer for slot %u is not a vertex buffer of this device",
                        startSlot + i);
            return;
        }
    }
    for (UINT i = 0; i < count; ++i) {
        Bind(m_pVertexBuffers[startSlot + i], buffers[i]);
        // Stride and offset are stored for a null buffer too. They matter in CheckDraw once a
        // buffer is present in the slot.
        m_dwStrides[startSlot + i] = strides[i];
        m_dwOffsets[startSlot + i] = offsets[i];
    }
}

void zadD3D11RefContext::IASetIndexBuffer(ID3D11Buffer* buffer, DXGI_FORMAT format, UINT offset)
{
    Count(zadD3D11Call::IASetIndexBuffer);
    // The format is checked only together with a buffer, so unbinding with null and
    // DXGI_FORMAT_UNKNOWN works. CheckDraw relies on this: with an index buffer bound, the format
    // is one of the two index formats.
    if (buffer) {
        zadD3D11RefResource* r = zadD3D11RefDevice::ResourceOf(buffer);
        if (!r || r->Device() != m_pDevice || !(r->m_dwBindFlags & D3D11_BIND_INDEX_BUFFER)) {
            ReportError("IASetIndexBuffer", "not an index buffer of this device");
            return;
        }
        if (format != DXGI_FORMAT_R16_UINT && format != DXGI_FORMAT_R32_UINT) {
            ReportError("IASetIndexBuffer", "index format %u is neither R16_UINT nor R32_UINT", uint32(format));
            return;
        }
    }
    Bind(m_pIndexBuffer, buffer);
    m_eIndexFormat = format;
    m_dwIndexOffset = offset;
}

void zadD3D11RefContext::IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY topology)
{
    Count(zadD3D11Call::IASetPrimitiveTopology);
    // Accepts the values up to the triangle strip: undefined, points, and the line and triangle
    // lists and strips. The adjacency and patch topologies have larger values and are refused.
    // Undefined may be set, but CheckDraw then rejects the draw.
    if (uint32(topology) > D3D11_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP) {
        ReportError("IASetPrimitiveTopology", "topology %u is not supported", uint32(topology));
        return;
    }
    m_eTopology = topology;
}

void zadD3D11RefContext::RSSetState(ID3D11RasterizerState* state)
{
    Count(zadD3D11Call::RSSetState);
    BindOwn<zadD3D11RefRasterizerState>("RSSetState", m_pRasterizerState, state, true,
                                        "not a rasterizer state of this device");
}

void zadD3D11RefContext::OMSetDepthStencilState(ID3D11DepthStencilState* state, UINT stencilRef)
{
    Count(zadD3D11Call::OMSetDepthStencilState);
    // The reference value changes just when the state was accepted, so the pair never mixes an old
    // state with a new reference.
    if (BindOwn<zadD3D11RefDepthStencilState>("OMSetDepthStencilState", m_pDepthStencilState, state, true,
                                              "not a depth-stencil state of this device")) {
        m_dwStencilRef = stencilRef;
    }
}

void zadD3D11RefContext::OMSetBlendState(ID3D11BlendState* state, const FLOAT blendFactor[4], UINT sampleMask)
{
    Count(zadD3D11Call::OMSetBlendState);
    if (!BindOwn<zadD3D11RefBlendState>("OMSetBlendState", m_pBlendState, state, true,
                                        "not a blend state of this device")) {
        return;
    }
    for (int i = 0; i < 4; ++i) {
        // A missing factor array means 1 in all four channels, the same values ClearState sets.
        m_fBlendFactor[i] = blendFactor ? blendFactor[i] : 1.0f;
    }
    m_dwSampleMask = sampleMask;
}

void zadD3D11RefContext::RSSetViewports(UINT count, const D3D11_VIEWPORT* viewports)
{
    Count(zadD3D11Call::RSSetViewports);
    if (!CountFits("RSSetViewports", count, viewports, D3D11_VIEWPORT_AND_SCISSORRECT_OBJECT_COUNT_PER_PIPELINE,
                   "viewports")) {
        return;
    }
    for (UINT i = 0; i < count; ++i) {
        const D3D11_VIEWPORT& v = viewports[i];
        // The comparisons are written as negated "is in range" tests so that NaN fails them: NaN
        // >= 0 is false, its negation true, and the viewport is refused. Testing Width < 0 would
        // let NaN through. A size of zero is allowed.
        if (!(v.Width >= 0.0f) || !(v.Height >= 0.0f) || !(v.MinDepth >= 0.0f && v.MinDepth <= 1.0f) ||
            !(v.MaxDepth >= 0.0f && v.MaxDepth <= 1.0f)) {
            ReportError("RSSetViewports", "viewport %u: negative size or depth range outside 0..1", i);
            return;
        }
    }
    for (UINT i = 0; i < count; ++i) {
        // Entries beyond the new count keep their old contents. The count stored below is what
        // tells which viewports are valid.
        m_viewports[i] = viewports[i];
    }
    m_dwViewportCount = count;
}

void zadD3D11RefContext::RSSetScissorRects(UINT count, const D3D11_RECT* rects)
{
    Count(zadD3D11Call::RSSetScissorRects);
    if (!CountFits("RSSetScissorRects", count, rects, D3D11_VIEWPORT_AND_SCISSORRECT_OBJECT_COUNT_PER_PIPELINE,
                   "rectangles")) {
        return;
    }
    for (UINT i = 0; i < count; ++i) {
        m_scissors[i] = rects[i];
    }
    m_dwScissorCount = count;
}

// Replaces the whole output set: it checks everything first, then binds, then removes shader
// inputs that clash with the new outputs. A failed check leaves the earlier outputs bound.
void zadD3D11RefContext::OMSetRenderTargets(UINT count, ID3D11RenderTargetView* const* views,
                                            ID3D11DepthStencilView* depth)
{
    Count(zadD3D11Call::OMSetRenderTargets);
    if (!CountFits("OMSetRenderTargets", count, views, D3D11_SIMULTANEOUS_RENDER_TARGET_COUNT, "render targets")) {
        return;
    }
    // Every bound view must be this device's and all must share size and sample count.
    const zadD3D11RefView* first = nullptr;
    uint32 firstWidth = 0;
    uint32 firstHeight = 0;
    // The loop runs one step past the colour views: index count stands for the depth view. With
    // two render targets, i = 0 and 1 are colour and i = 2 is depth, which is also the number
    // shown in a report. Null views are skipped and set no size.
    for (UINT i = 0; i <= count; ++i) {
        ID3D11View* object = i < count ? static_cast<ID3D11View*>(views[i]) : static_cast<ID3D11View*>(depth);
        if (!object) {
            continue;
        }
        const zadD3D11RefView* view = dynamic_cast<zadD3D11RefView*>(object);
        if (!view || view->Device() != m_pDevice) {
            ReportError("OMSetRenderTargets", "view %u is not a view of this device", i);
            return;
        }
        // Sizes are those of the viewed mip level, not of the resource. Mip 1 of a 256 x 256
        // texture is 128 x 128 and so fits a 128 x 128 depth buffer.
        const zadD3D11Subresource& sub = view->m_pResource->m_subresources[view->m_dwFirstMip];
        if (!first) {
            first = view;
            firstWidth = sub.width;
            firstHeight = sub.height;
        } else if (sub.width != firstWidth || sub.height != firstHeight ||
                   view->m_pResource->m_dwSamples != first->m_pResource->m_dwSamples) {
            ReportError("OMSetRenderTargets", "the views differ in size or sample count (%u x %u against %u x %u)",
                        sub.width, sub.height, firstWidth, firstHeight);
            return;
        }
    }
    // Runs over all slots, not just the given ones: going from three targets to one sets slots 1
    // and 2 to none, so no earlier target stays bound.
    for (UINT i = 0; i < D3D11_SIMULTANEOUS_RENDER_TARGET_COUNT; ++i) {
        Bind(m_pRenderTargets[i], i < count ? views[i] : nullptr);
    }
    m_dwRenderTargetCount = count;
    Bind(m_pDepthStencil, depth);
    // As the platform does: inputs that read a resource now bound for output are set to none.
    for (UINT slot = 0; slot < D3D11_COMMONSHADER_INPUT_RESOURCE_SLOT_COUNT; ++slot) {
        // This has to follow the binding above, because BoundAsOutput looks at the current
        // targets, their count and the depth view. Run earlier, it would compare the inputs with
        // the outputs being replaced.
        if (m_pPSResources[slot] && BoundAsOutput(dynamic_cast<zadD3D11RefView*>(m_pPSResources[slot])->m_pResource)) {
            ReportWarning("OMSetRenderTargets",
                          "a resource bound for output is still bound to shader-resource slot "
                          "%u; that slot is set to none",
                          slot);
            Bind(m_pPSResources[slot], static_cast<ID3D11ShaderResourceView*>(nullptr));
        }
    }
}

// Puts each binding and value back to its default and drops the references held by the slots. A
// new piece of bound state needs a line here as well, or it outlives the reset and keeps its
// object referenced.
void zadD3D11RefContext::ClearState()
{
    Bind(m_pInputLayout, static_cast<ID3D11InputLayout*>(nullptr));
    for (UINT i = 0; i < D3D11_IA_VERTEX_INPUT_RESOURCE_SLOT_COUNT; ++i) {
        Bind(m_pVertexBuffers[i], static_cast<ID3D11Buffer*>(nullptr));
        m_dwStrides[i] = 0;
        m_dwOffsets[i] = 0;
    }
    Bind(m_pIndexBuffer, static_cast<ID3D11Buffer*>(nullptr));
    m_eIndexFormat = DXGI_FORMAT_UNKNOWN;
    m_dwIndexOffset = 0;
    m_eTopology = D3D11_PRIMITIVE_TOPOLOGY_UNDEFINED;
    Bind(m_pVertexShader, static_cast<ID3D11VertexShader*>(nullptr));
    Bind(m_pPixelShader, static_cast<ID3D11PixelShader*>(nullptr));
    for (UINT i = 0; i < D3D11_COMMONSHADER_CONSTANT_BUFFER_API_SLOT_COUNT; ++i) {
        Bind(m_pVSConstantBuffers[i], static_cast<ID3D11Buffer*>(nullptr));
        Bind(m_pPSConstantBuffers[i], static_cast<ID3D11Buffer*>(nullptr));
    }
    for (ID3D11ShaderResourceView*& view : m_pPSResources) {
        Bind(view, static_cast<ID3D11ShaderResourceView*>(nullptr));
    }
    for (ID3D11SamplerState*& sampler : m_pPSSamplers) {
        Bind(sampler, static_cast<ID3D11SamplerState*>(nullptr));
    }
    Bind(m_pRasterizerState, static_cast<ID3D11RasterizerState*>(nullptr));
    Bind(m_pDepthStencilState, static_cast<ID3D11DepthStencilState*>(nullptr));
    m_dwStencilRef = 0;
    Bind(m_pBlendState, static_cast<ID3D11BlendState*>(nullptr));
    for (FLOAT& f : m_fBlendFactor) {
        f = 1.0f;
    }
    // All bits set: every sample may be written.
    m_dwSampleMask = 0xFFFFFFFF;
    m_dwViewportCount = 0;
    m_dwScissorCount = 0;
    // Covers the full array and not just the first m_dwRenderTargetCount slots, so the result does
    // not depend on the count, which is reset afterwards.
    for (ID3D11RenderTargetView*& view : m_pRenderTargets) {
        Bind(view, static_cast<ID3D11RenderTargetView*>(nullptr));
    }
    m_dwRenderTargetCount = 0;
    Bind(m_pDepthStencil, static_cast<ID3D11DepthStencilView*>(nullptr));
}

void zadD3D11RefContext::Flush()
{
    // There is no queue to drain: transfers and clears here change the bytes during the call
    // itself, so counting is all that is left to do.
    Count(zadD3D11Call::Flush);
}

// ---- Draws -------------------------------------------------------------------------------------

bool zadD3D11RefContext::CheckDraw(const char* call, bool indexed, UINT indexCount, UINT startIndex, UINT vertexCount,
                                   UINT startVertex)
{
    if (!m_pVertexShader) {
        ReportError(call, "no vertex shader is bound; nothing is drawn");
        return false;
    }
    if (m_eTopology == D3D11_PRIMITIVE_TOPOLOGY_UNDEFINED) {
        ReportError(call, "no primitive topology is set; nothing is drawn");
        return false;
    }
    // Static casts suffice here, since the setters stored these objects only after a dynamic cast
    // had confirmed their class. The layout may be null, and the loops below test for that.
    const zadD3D11ShaderInfo& program = static_cast<zadD3D11RefVertexShader*>(m_pVertexShader)->m_info;
    const zadD3D11RefInputLayout* layout = static_cast<zadD3D11RefInputLayout*>(m_pInputLayout);
    for (uint32 p = 0; p < program.inputs.Length(); ++p) {
        const zadD3D11ShaderInfo::Parameter& input = program.inputs[p];
        // System values such as the vertex index are produced by the pipeline and not read from a
        // buffer. A shader that reads nothing else can therefore draw with no input layout bound.
        if (input.systemValue != D3D_NAME_UNDEFINED) {
            continue;
        }
        bool found = false;
        // An input matches on semantic name and index together, so TEXCOORD1 is not satisfied by
        // an element for TEXCOORD0. The search ends at the first match, and with no layout it
        // never starts, leaving found false.
        for (uint32 e = 0; layout && e < layout->m_elements.Length() && !found; ++e) {
            found = zadD3D11SameSemantic(layout->m_elements[e].semanticName.c_str(), input.semanticName.c_str()) &&
                    layout->m_elements[e].semanticIndex == input.semanticIndex;
        }
        if (!found) {
            ReportError(call,
                        "the vertex shader reads %s%u, which the bound input layout does not provide; nothing "
                        "is drawn",
                        input.semanticName.c_str(), input.semanticIndex);
            return false;
        }
    }
    // Checks the slots the layout names, not all bound buffers. The extent is tested only for
    // per-vertex elements of plain draws: with indices, the vertices reached depend on the index
    // contents, which are not read here.
    for (uint32 e = 0; layout && e < layout->m_elements.Length(); ++e) {
        const zadD3D11RefInputLayout::Element& element = layout->m_elements[e];
        if (!m_pVertexBuffers[element.inputSlot]) {
            ReportWarning(call, "input slot %u (%s%u) has no vertex buffer bound", element.inputSlot,
                          element.semanticName.c_str(), element.semanticIndex);
        } else if (!indexed && element.slotClass == D3D11_INPUT_PER_VERTEX_DATA) {
            const zadD3D11RefResource* vb = zadD3D11RefDevice::ResourceOf(m_pVertexBuffers[element.inputSlot]);
            // Computed in 64 bits, as the product can exceed 32. With offset 16, start 2, count 4
            // and stride 32 the end is 16 + 6 * 32 = 208, so a 208-byte buffer passes and a
            // 200-byte one is warned about. The last vertex counts with its full stride.
            const uint64 end = uint64(m_dwOffsets[element.inputSlot]) +
                               uint64(startVertex + uint64(vertexCount)) * m_dwStrides[element.inputSlot];
            // A draw of zero vertices reads nothing, and without this test the last vertex in the
            // message would be start - 1.
            if (vertexCount && end > vb->m_dwWidth) {
                ReportWarning(call, "vertices %u..%u of input slot %u lie beyond its buffer's %u bytes", startVertex,
                              startVertex + vertexCount - 1, element.inputSlot, vb->m_dwWidth);
            }
        }
    }
    if (indexed) {
        if (!m_pIndexBuffer) {
            ReportError(call, "no index buffer is bound; nothing is drawn");
            return false;
        }
        const zadD3D11RefResource* ib = zadD3D11RefDevice::ResourceOf(m_pIndexBuffer);
        const uint64 size = m_eIndexFormat == DXGI_FORMAT_R16_UINT ? 2 : 4;
        // The range starts at the bound offset. With offset 12, start 6, 36 indices and 16-bit
        // format, the end is 12 + 42 * 2 = 96, the smallest buffer size that passes.
        const uint64 end = m_dwIndexOffset + (uint64(startIndex) + indexCount) * size;
        if (end > ib->m_dwWidth) {
            ReportError(call, "indices %u + %u reach byte %llu of a %u-byte index buffer; nothing is drawn", startIndex,
                        indexCount, (unsigned long long)end, ib->m_dwWidth);
            return false;
        }
    }
    return true;
}

// Takes a snapshot of the complete pipeline state together with the arguments of the draw, so
// later binding calls do not alter what was recorded. Callers run CheckDraw first. The objects are
// stored as plain pointers, with no reference taken here.
void zadD3D11RefContext::Record(zadD3D11Call call, UINT vertexCount, UINT indexCount, UINT instanceCount,
                                UINT startVertex, UINT startIndex, INT baseVertex, UINT startInstance)
{
    // Value-initialised, so viewport and scissor stay zero when none has been set.
    zadD3D11DrawRecord r{};
    r.call = call;
    r.topology = m_eTopology;
    r.vertexCount = vertexCount;
    r.indexCount = indexCount;
    r.instanceCount = instanceCount;
    r.startVertex = startVertex;
    r.startIndex = startIndex;
    r.baseVertex = baseVertex;
    r.startInstance = startInstance;
    r.inputLayout = m_pInputLayout;
    r.vertexShader = m_pVertexShader;
    r.pixelShader = m_pPixelShader;
    for (UINT i = 0; i < D3D11_IA_VERTEX_INPUT_RESOURCE_SLOT_COUNT; ++i) {
        r.vertexBuffers[i] = m_pVertexBuffers[i];
        r.strides[i] = m_dwStrides[i];
        r.offsets[i] = m_dwOffsets[i];
    }
    r.indexBuffer = m_pIndexBuffer;
    r.indexFormat = m_eIndexFormat;
    r.indexOffset = m_dwIndexOffset;
    for (UINT i = 0; i < D3D11_COMMONSHADER_CONSTANT_BUFFER_API_SLOT_COUNT; ++i) {
        r.vsConstantBuffers[i] = m_pVSConstantBuffers[i];
        r.psConstantBuffers[i] = m_pPSConstantBuffers[i];
    }
    // Bounded by the record's own slot count, which is set apart from the number of resource slots
    // the context has.
    for (UINT i = 0; i < zadD3D11DrawRecord::kShaderResourceSlots; ++i) {
        r.psResources[i] = m_pPSResources[i];
    }
    for (UINT i = 0; i < D3D11_COMMONSHADER_SAMPLER_SLOT_COUNT; ++i) {
        r.psSamplers[i] = m_pPSSamplers[i];
    }
    r.rasterizerState = m_pRasterizerState;
    r.depthStencilState = m_pDepthStencilState;
    r.stencilRef = m_dwStencilRef;
    r.blendState = m_pBlendState;
    for (UINT i = 0; i < D3D11_SIMULTANEOUS_RENDER_TARGET_COUNT; ++i) {
        r.renderTargets[i] = m_pRenderTargets[i];
    }
    r.renderTargetCount = m_dwRenderTargetCount;
    r.depthStencil = m_pDepthStencil;
    // Only the first viewport and the first scissor rectangle go into the record, even when more
    // are set.
    if (m_dwViewportCount) {
        r.viewport = m_viewports[0];
    }
    if (m_dwScissorCount) {
        r.scissor = m_scissors[0];
    }
    zadD3D11Reference::RecordDraw(r);
}

void zadD3D11RefContext::Draw(UINT vertexCount, UINT startVertex)
{
    Count(zadD3D11Call::Draw);
    if (CheckDraw("Draw", false, 0, 0, vertexCount, startVertex)) {
        // A plain draw is recorded as one instance, so records of all three draw calls can be read
        // the same way; the index values are zero.
        Record(zadD3D11Call::Draw, vertexCount, 0, 1, startVertex, 0, 0, 0);
    }
}

void zadD3D11RefContext::DrawIndexed(UINT indexCount, UINT startIndex, INT baseVertex)
{
    Count(zadD3D11Call::DrawIndexed);
    if (CheckDraw("DrawIndexed", true, indexCount, startIndex, 0, 0)) {
        Record(zadD3D11Call::DrawIndexed, 0, indexCount, 1, 0, startIndex, baseVertex, 0);
    }
}

void zadD3D11RefContext::DrawIndexedInstanced(UINT indexCountPerInstance, UINT instanceCount, UINT startIndex,
                                              INT baseVertex, UINT startInstance)
{
    Count(zadD3D11Call::DrawIndexedInstanced);
    if (CheckDraw("DrawIndexedInstanced", true, indexCountPerInstance, startIndex, 0, 0)) {
        Record(zadD3D11Call::DrawIndexedInstanced, 0, indexCountPerInstance, instanceCount, 0, startIndex, baseVertex,
               startInstance);
    }
}

// ---- Transfers ---------------------------------------------------------------------------------

HRESULT zadD3D11RefContext::Map(ID3D11Resource* resource, UINT subresource, D3D11_MAP mapType, UINT mapFlags,
                                D3D11_MAPPED_SUBRESOURCE* mapped)
{
    // Cleared before anything can fail, so the caller finds a null data pointer after each error,
    // including a failure from the device.
    if (mapped) {
        *mapped = D3D11_MAPPED_SUBRESOURCE{};
    }
    const HRESULT hr = m_pDevice->Enter(zadD3D11Call::Map);
    if (FAILED(hr)) {
        return hr;
    }
    zadD3D11RefResource* r = Use("Map", resource, "resource");
    if (!r) {
        return E_INVALIDARG;
    }
    // The do-not-wait flag is accepted without effect, as there is never pending work to wait for.
    if (!mapped || subresource >= r->m_subresources.Length() || (mapFlags & ~D3D11_MAP_FLAG_DO_NOT_WAIT)) {
        ReportError("Map", "no place for the mapping, subresource %u outside %u, or flags 0x%x", subresource,
                    r->m_subresources.Length(), mapFlags);
        return E_INVALIDARG;
    }
    zadD3D11Subresource& sub = r->m_subresources[subresource];
    // One mapping at a time per subresource; others of the same resource can still be mapped.
    if (sub.mapped) {
        ReportError("Map", "subresource %u is mapped already", subresource);
        return DXGI_ERROR_INVALID_CALL;
    }
    bool allowed = false;
    // DYNAMIC resources are written only: discard works for each kind, no-overwrite for buffers
    // alone. STAGING resources need the CPU access that matches the map type, and READ_WRITE needs
    // both flags. DEFAULT and IMMUTABLE resources fall to the default case and cannot be mapped.
    switch (r->m_eUsage) {
    case D3D11_USAGE_DYNAMIC:
        allowed = mapType == D3D11_MAP_WRITE_DISCARD ||
                  (mapType == D3D11_MAP_WRITE_NO_OVERWRITE && r->m_eDimension == D3D11_RESOURCE_DIMENSION_BUFFER);
        break;
    case D3D11_USAGE_STAGING:
        allowed = (mapType == D3D11_MAP_READ && (r->m_dwCPUAccess & D3D11_CPU_ACCESS_READ)) ||
                  (mapType == D3D11_MAP_WRITE && (r->m_dwCPUAccess & D3D11_CPU_ACCESS_WRITE)) ||
                  (mapType == D3D11_MAP_READ_WRITE &&
                   r->m_dwCPUAccess == UINT(D3D11_CPU_ACCESS_READ | D3D11_CPU_ACCESS_WRITE));
        break;
    default:
        break;
    }
    if (!allowed) {
        ReportError("Map", "map type %u is not allowed on a resource of usage %u with CPU access 0x%x", uint32(mapType),
                    uint32(r->m_eUsage), r->m_dwCPUAccess);
        return E_INVALIDARG;
    }
    uint8* bytes = r->m_bytes.Data() + sub.offset;
    // Done after the last check, so a refused call never destroys the contents. Only the mapped
    // subresource is overwritten; no-overwrite and staging maps keep their bytes.
    if (mapType == D3D11_MAP_WRITE_DISCARD) {
        std::memset(bytes, kDiscardedByte, sub.size);
    }
    sub.mapped = true;
    mapped->pData = bytes;
    mapped->RowPitch = sub.rowPitch;
    // The depth pitch is the size of the whole subresource, since it has a single slice.
    mapped->DepthPitch = sub.size;
    return S_OK;
}

void zadD3D11RefContext::Unmap(ID3D11Resource* resource, UINT subresource)
{
    Count(zadD3D11Call::Unmap);
    zadD3D11RefResource* r = Use("Unmap", resource, "resource");
    if (!r) {
        return;
    }
    // The range test must come first, as the second condition indexes with the value. Unmapping
    // twice is reported, because the first call has cleared the flag.
    if (subresource >= r->m_subresources.Length() || !r->m_subresources[subresource].mapped) {
        ReportError("Unmap", "subresource %u is not mapped", subresource);
        return;
    }
    r->m_subresources[subresource].mapped = false;
}

// Copies caller memory into a subresource row by row, as the source and destination pitches may
// differ. The source pointer refers to the first texel of the box, not of the subresource. The
// depth pitch is not needed, because a box holds at most one slice.
void zadD3D11RefContext::UpdateSubresource(ID3D11Resource* dst, UINT dstSubresource, const D3D11_BOX* dstBox,
                                           const void* srcData, UINT srcRowPitch, UINT srcDepthPitch)
{
    Count(zadD3D11Call::UpdateSubresource);
    zadD3D11RefResource* r = Use("UpdateSubresource", dst, "destination");
    if (!r) {
        return;
    }
    if (dstSubresource >= r->m_subresources.Length() || !srcData) {
        ReportError("UpdateSubresource", "subresource %u outside %u, or no source data", dstSubresource,
                    r->m_subresources.Length());
        return;
    }
    // Restricting this to DEFAULT usage also rules out mapped destinations, since Map never allows
    // that usage.
    if (r->m_eUsage != D3D11_USAGE_DEFAULT || r->m_dwSamples > 1 || (r->m_dwBindFlags & D3D11_BIND_DEPTH_STENCIL)) {
        ReportError("UpdateSubresource", "only single-sampled DEFAULT resources that are not depth-stencil buffers "
                                         "can be updated");
        return;
    }
    const zadD3D11Subresource& sub = r->m_subresources[dstSubresource];
    if (dstBox && (r->m_dwBindFlags & D3D11_BIND_CONSTANT_BUFFER)) {
        ReportError("UpdateSubresource", "a constant buffer is updated whole (no box)");
        return;
    }
    D3D11_BOX box;
    if (FitBox("UpdateSubresource", "box", dstBox, sub, box) != BoxFit::Inside) {
        return;
    }
    const uint32 rowBytes = (box.right - box.left) * r->TexelBytes();
    const uint32 rows = box.bottom - box.top;
    // The pitch matters only from the second row on, so a single row, as in a buffer update, may
    // come with a pitch of 0. For more rows a pitch below the row size would make source rows
    // overlap.
    if (rows > 1 && srcRowPitch < rowBytes) {
        ReportError("UpdateSubresource", "source row pitch %u is below the %u bytes of a row", srcRowPitch, rowBytes);
        return;
    }
    const uint8* src = static_cast<const uint8*>(srcData);
    // The base already includes the left edge, and the loop adds the rows from the top. A box
    // starting at (2,3) with 4-byte texels and a pitch of 64 writes first at 8 + 3 * 64 = 200
    // bytes into the subresource.
    uint8* base = r->m_bytes.Data() + sub.offset + box.left * r->TexelBytes();
    for (uint32 row = 0; row < rows; ++row) {
        // The row is widened to size_t before multiplying, so a large source is not cut off at 32
        // bits.
        std::memcpy(base + (box.top + row) * sub.rowPitch, src + size_t(row) * srcRowPitch, rowBytes);
    }
}

namespace {

// Whether two resources can be copied byte for byte as a whole. Buffers are compared by width
// alone and return before the format is touched. Textures need equal formats only by group, so
// formats of one group can be copied into each other without conversion.
bool SameLayout(const zadD3D11RefResource& a, const zadD3D11RefResource& b)
{
    if (a.m_eDimension != b.m_eDimension) {
        return false;
    }
    if (a.m_eDimension == D3D11_RESOURCE_DIMENSION_BUFFER) {
        return a.m_dwWidth == b.m_dwWidth;
    }
    return a.m_dwWidth == b.m_dwWidth && a.m_dwHeight == b.m_dwHeight && a.m_dwMipLevels == b.m_dwMipLevels &&
           a.m_dwSamples == b.m_dwSamples && a.m_pFormat->group == b.m_pFormat->group;
}

// The weaker condition for copying a region: sizes and mip counts may differ, as the region is
// checked on its own. Buffers are settled first, so that the formats are read just for textures.
bool SameGroup(const zadD3D11RefResource& a, const zadD3D11RefResource& b)
{
    if (a.m_eDimension == D3D11_RESOURCE_DIMENSION_BUFFER || b.m_eDimension == D3D11_RESOURCE_DIMENSION_BUFFER) {
        return a.m_eDimension == b.m_eDimension;
    }
    return a.m_eDimension == b.m_eDimension && a.m_pFormat->group == b.m_pFormat->group;
}

} // namespace

void zadD3D11RefContext::CopyResource(ID3D11Resource* dst, ID3D11Resource* src)
{
    Count(zadD3D11Call::CopyResource);
    zadD3D11RefResource* d = Use("CopyResource", dst, "destination");
    zadD3D11RefResource* s = Use("CopyResource", src, "source");
    if (!d || !s) {
        return;
    }
    // Refusing a copy onto itself also keeps the source and destination of the memcpy below apart.
    // The mapping test covers all subresources, since all of them are copied.
    if (d == s || d->m_eUsage == D3D11_USAGE_IMMUTABLE || d->AnyMapped() || s->AnyMapped()) {
        ReportError("CopyResource", "source and destination are one resource, the destination is IMMUTABLE, or one "
                                    "of them is mapped");
        return;
    }
    if (!SameLayout(*d, *s)) {
        ReportError("CopyResource", "the resources differ in kind, size, mip levels, samples or format group");
        return;
    }
    // One copy moves every mip level at once; that depends on SameLayout having found both
    // resources laid out alike, as the length is taken from the destination.
    std::memcpy(d->m_bytes.Data(), s->m_bytes.Data(), d->m_bytes.Length());
}

// Copies a box of one subresource to a position in another, without scaling or format conversion.
// Source and destination may be the same resource as long as the subresources differ, for example
// from mip 0 to mip 1.
void zadD3D11RefContext::CopySubresourceRegion(ID3D11Resource* dst, UINT dstSubresource, UINT dstX, UINT dstY,
                                               UINT dstZ, ID3D11Resource* src, UINT srcSubresource,
                                               const D3D11_BOX* srcBox)
{
    Count(zadD3D11Call::CopySubresourceRegion);
    zadD3D11RefResource* d = Use("CopySubresourceRegion", dst, "destination");
    zadD3D11RefResource* s = Use("CopySubresourceRegion", src, "source");
    if (!d || !s) {
        return;
    }
    if (dstSubresource >= d->m_subresources.Length() || srcSubresource >= s->m_subresources.Length() || dstZ != 0) {
        ReportError("CopySubresourceRegion", "subresources %u/%u or destination z %u out of range", dstSubresource,
                    srcSubresource, dstZ);
        return;
    }
    if (!SameGroup(*d, *s) || d->m_dwSamples != s->m_dwSamples || d->m_eUsage == D3D11_USAGE_IMMUTABLE ||
        d->m_subresources[dstSubresource].mapped || s->m_subresources[srcSubresource].mapped ||
        (d == s && dstSubresource == srcSubresource)) {
        ReportError("CopySubresourceRegion", "the resources differ in kind, format group or samples, the "
                                             "destination is IMMUTABLE, a subresource is mapped, or source and "
                                             "destination are one subresource");
        return;
    }
    const zadD3D11Subresource& ds = d->m_subresources[dstSubresource];
    const zadD3D11Subresource& ss = s->m_subresources[srcSubresource];
    D3D11_BOX box;
    if (FitBox("CopySubresourceRegion", "source box", srcBox, ss, box) != BoxFit::Inside) {
        return;
    }
    const uint32 w = box.right - box.left;
    const uint32 h = box.bottom - box.top;
    // Widened to 64 bits so that a huge position cannot wrap: 0xFFFFFFFF + 2 would become 1 in 32
    // bits and pass. A region ending exactly at the edge is accepted.
    if (uint64(dstX) + w > ds.width || uint64(dstY) + h > ds.height) {
        ReportError("CopySubresourceRegion", "the region lands outside the %u x %u destination at (%u,%u)", ds.width,
                    ds.height, dstX, dstY);
        return;
    }
    // Judged by the extent and not by whether a box was given: a box that covers the full source
    // counts as whole too. Both subresources must then have the same size and the region must
    // start at the origin.
    const bool whole = dstX == 0 && dstY == 0 && w == ss.width && h == ss.height && w == ds.width && h == ds.height;
    if ((d->m_dwSamples > 1 || ((d->m_dwBindFlags | s->m_dwBindFlags) & D3D11_BIND_DEPTH_STENCIL)) && !whole) {
        ReportError("CopySubresourceRegion", "multisampled and depth-stencil resources are copied whole");
        return;
    }
    const uint32 texel = d->TexelBytes();
    for (uint32 row = 0; row < h; ++row) {
        // Each side uses its own offset and pitch, so the subresources may differ in width. The
        // texel size comes from the destination and holds for both because SameGroup has passed.
        std::memmove(d->m_bytes.Data() + ds.offset + (dstY + row) * ds.rowPitch + dstX * texel,
                     s->m_bytes.Data() + ss.offset + (box.top + row) * ss.rowPitch + box.left * texel, w * texel);
    }
}

// Averages the samples of each texel of a multisampled source into a single-sampled destination of
// equal size. The given format decides how the bytes are read, which is why it must share a group
// with both resources.
void zadD3D11RefContext::ResolveSubresource(ID3D11Resource* dst, UINT dstSubresource, ID3D11Resource* src,
                                            UINT srcSubresource, DXGI_FORMAT format)
{
    Count(zadD3D11Call::ResolveSubresource);
    zadD3D11RefResource* d = Use("ResolveSubresource", dst, "destination");
    zadD3D11RefResource* s = Use("ResolveSubresource", src, "source");
    if (!d || !s) {
        return;
    }
    // The result may be null for an unknown format. That is tested further down, after the checks
    // that need no format, and the report has a substitute name for it.
    const zadD3D11FormatInfo* info = zadD3D11Format(format);
    if (d->m_eDimension != D3D11_RESOURCE_DIMENSION_TEXTURE2D ||
        s->m_eDimension != D3D11_RESOURCE_DIMENSION_TEXTURE2D || dstSubresource >= d->m_subresources.Length() ||
        srcSubresource >= s->m_subresources.Length() || s->m_dwSamples < 2 || d->m_dwSamples != 1 ||
        d->m_eUsage != D3D11_USAGE_DEFAULT) {
        ReportError("ResolveSubresource", "needs a multisampled 2-D source and a single-sampled DEFAULT 2-D "
                                          "destination");
        return;
    }
    const zadD3D11Subresource& ds = d->m_subresources[dstSubresource];
    const zadD3D11Subresource& ss = s->m_subresources[srcSubresource];
    if (ds.width != ss.width || ds.height != ss.height) {
        ReportError("ResolveSubresource", "source %u x %u and destination %u x %u differ in size", ss.width, ss.height,
                    ds.width, ds.height);
        return;
    }
    // The null test stands first because the later conditions read through the pointer. An
    // encoding of None is refused, since the averaging below could not decode it.
    if (!info || info->group != d->m_pFormat->group || info->group != s->m_pFormat->group ||
        !(info->uses & ZAD_D3D11_USE_RTV) || info->encoding == zadD3D11Encoding::None) {
        ReportError("ResolveSubresource", "format %s cannot resolve %s into %s", info ? info->name : "(unknown)",
                    s->m_pFormat->name, d->m_pFormat->name);
        return;
    }
    const uint32 samples = s->m_dwSamples;
    const uint32 bytes = info->bytes;
    for (uint32 y = 0; y < ds.height; ++y) {
        for (uint32 x = 0; x < ds.width; ++x) {
            // The source step is one texel times the sample count, because a texel's samples are
            // stored side by side. For 4 bytes and 4 samples, texel 3 starts at byte 48 of the
            // source row and at byte 12 of the destination row.
            const uint8* in = s->m_bytes.Data() + ss.offset + y * ss.rowPitch + x * bytes * samples;
            uint8* out = d->m_bytes.Data() + ds.offset + y * ds.rowPitch + x * bytes;
            // Formats with one byte per channel are averaged in integers. The channel order does
            // not matter, as each byte is averaged with the same byte of the other samples.
            if (info->encoding == zadD3D11Encoding::Unorm8 || info->encoding == zadD3D11Encoding::Bgra8) {
                for (uint32 b = 0; b < bytes; ++b) {
                    uint32 sum = 0;
                    for (uint32 k = 0; k < samples; ++k) {
                        sum += in[k * bytes + b];
                    }
                    // Adding half the divisor rounds to nearest instead of down: samples 255, 255,
                    // 0 and 0 give (510 + 2) / 4 = 128, where plain division gives 127.
                    out[b] = uint8((sum + samples / 2) / samples);
                }
            } else {
                // Other encodings do not keep a channel in a byte of its own, so the samples are
                // decoded to floats, averaged and encoded again.
                float sum[4] = {};
                for (uint32 k = 0; k < samples; ++k) {
                    float value[4];
                    zadD3D11DecodeColor(*info, in + k * bytes, value);
                    for (int c = 0; c < 4; ++c) {
                        sum[c] += value[c];
                    }
                }
                for (float& c : sum) {
                    c /= float(samples);
                }
                zadD3D11EncodeColor(*info, sum, out);
            }
        }
    }
}

void zadD3D11RefContext::ClearRenderTargetView(ID3D11RenderTargetView* view, const FLOAT color[4])
{
    Count(zadD3D11Call::ClearRenderTargetView);
    zadD3D11RefView* v = view ? dynamic_cast<zadD3D11RefView*>(view) : nullptr;
    if (!v || v->Device() != m_pDevice || !color) {
        ReportError("ClearRenderTargetView", "not a render-target view of this device, or no colour");
        return;
    }
    // The colour is encoded once and then copied to each texel. The buffer holds up to 16 bytes,
    // the size of four 32-bit channels. When the encoder refuses the format, the view has not been
    // touched yet.
    uint8 texel[16];
    if (!zadD3D11EncodeColor(*v->m_pFormat, color, texel)) {
        ReportError("ClearRenderTargetView", "the reference device cannot clear format %s", v->m_pFormat->name);
        return;
    }
    const uint32 bytes = v->m_pFormat->bytes;
    ForEachTexel(*v, [&](uint8* out) { std::memcpy(out, texel, bytes); });
}

// Clears depth, stencil or both in the view's mip level. The parts share storage in combined
// formats, so the one not asked for has to be preserved. A stencil flag has no effect on formats
// without stencil.
void zadD3D11RefContext::ClearDepthStencilView(ID3D11DepthStencilView* view, UINT clearFlags, FLOAT depth,
                                               UINT8 stencil)
{
    Count(zadD3D11Call::ClearDepthStencilView);
    zadD3D11RefView* v = view ? dynamic_cast<zadD3D11RefView*>(view) : nullptr;
    if (!v || v->Device() != m_pDevice) {
        ReportError("ClearDepthStencilView", "not a depth-stencil view of this device");
        return;
    }
    // At least one flag is required, and bits other than the two known ones are refused.
    if (clearFlags == 0 || (clearFlags & ~UINT(D3D11_CLEAR_DEPTH | D3D11_CLEAR_STENCIL))) {
        ReportError("ClearDepthStencilView", "clear flags 0x%x are not valid", clearFlags);
        return;
    }
    const bool clearDepth = clearFlags & D3D11_CLEAR_DEPTH;
    const bool clearStencil = clearFlags & D3D11_CLEAR_STENCIL;
    // The range matters only when depth is cleared; a stencil-only clear ignores the value.
    // Written as a negated range test, it refuses NaN too.
    if (clearDepth && !(depth >= 0.0f && depth <= 1.0f)) {
        ReportError("ClearDepthStencilView", "depth %g is outside 0..1", double(depth));
        return;
    }
    const zadD3D11Encoding encoding = v->m_pFormat->encoding;
    ForEachTexel(*v, [&](uint8* texel) {
        switch (encoding) {
        case zadD3D11Encoding::Depth16:
            if (clearDepth) {
                // Scales to the 16-bit range and rounds to nearest: 0.5 gives 32767.5 + 0.5 =
                // 32768, and 1.0 gives 65535.5, which is cut to 65535.
                const uint16 d = uint16(depth * 65535.0f + 0.5f);
                std::memcpy(texel, &d, 2);
            }
            break;
        case zadD3D11Encoding::Depth24S8: {
            uint32 value;
            // The packed value is read first, because depth and stencil share these 4 bytes and
            // either may have to survive.
            std::memcpy(&value, texel, 4);
            if (clearDepth) {
                // Depth takes the low 24 bits, and the mask keeps the stencil above them. The
                // arithmetic is in double because float cannot hold 16777215.5: it would round to
                // 16777216, and a depth of 1.0 would spill into the stencil bits. In double the
                // value is cut to 0xFFFFFF.
                value = (value & 0xFF000000u) | uint32(double(depth) * 16777215.0 + 0.5);
            }
            if (clearStencil) {
                // Stencil sits in the top byte: 0x80 becomes 0x80000000, combined with the 24
                // depth bits kept by the mask.
                value = (value & 0x00FFFFFFu) | (uint32(stencil) << 24);
            }
            std::memcpy(texel, &value, 4);
            break;
        }
        case zadD3D11Encoding::Depth32:
            if (clearDepth) {
                std::memcpy(texel, &depth, 4);
            }
            break;
        case zadD3D11Encoding::Depth32S8:
            if (clearDepth) {
                std::memcpy(texel, &depth, 4);
            }
            if (clearStencil) {
                // Stencil is the byte right after the 4-byte float; the rest of the texel is left
                // alone.
                texel[4] = stencil;
            }
            break;
        default:
            break;
        }
    });
}

// ---- Queries -----------------------------------------------------------------------------------

void zadD3D11RefContext::Begin(ID3D11Asynchronous* async)
{
    Count(zadD3D11Call::Begin);
    zadD3D11RefQuery* q = Own<zadD3D11RefQuery>(m_pDevice, async);
    if (!q) {
        ReportError("Begin", "not a query of this device");
        return;
    }
    // These two kinds mark a single moment, so they have no start. End accepts them without a
    // Begin.
    if (q->m_desc.Query == D3D11_QUERY_TIMESTAMP || q->m_desc.Query == D3D11_QUERY_EVENT) {
        ReportError("Begin", "timestamp and event queries are only ended");
        return;
    }
    if (q->m_bBegun) {
        ReportWarning("Begin", "the query was begun already; it starts again");
    }
    q->m_bBegun = true;
    // Drops an earlier result: from here until the next End, GetData reports that the query has
    // not been ended.
    q->m_bEnded = false;
}

// Fixes the result of the query at this moment. The values come from the query source, as nothing
// is rasterised or timed here; GetData later just hands them out after the number of polls the
// source asked for.
void zadD3D11RefContext::End(ID3D11Asynchronous* async)
{
    Count(zadD3D11Call::End);
    zadD3D11RefQuery* q = Own<zadD3D11RefQuery>(m_pDevice, async);
    if (!q) {
        ReportError("End", "not a query of this device");
        return;
    }
    const D3D11_QUERY kind = q->m_desc.Query;
    // Only occlusion and disjoint queries span a range and must have been begun. Ending one twice
    // without a new Begin fails here, because the first End clears the flag.
    if ((kind == D3D11_QUERY_OCCLUSION || kind == D3D11_QUERY_TIMESTAMP_DISJOINT) && !q->m_bBegun) {
        ReportError("End", "the query was not begun");
        return;
    }
    zadD3D11QuerySource& source = zadD3D11Reference::QuerySource();
    q->m_bBegun = false;
    q->m_bEnded = true;
    // The wait is chosen anew at each End, so a query that is used again does not inherit polls
    // left from its last use.
    q->m_iPendingPolls = source.PendingPolls(kind);
    q->m_bDisjoint = false;
    switch (kind) {
    case D3D11_QUERY_OCCLUSION:
        q->m_uiValue = source.OcclusionSamples();
        break;
    case D3D11_QUERY_TIMESTAMP:
        q->m_uiValue = source.Timestamp();
        break;
    case D3D11_QUERY_TIMESTAMP_DISJOINT:
        q->m_uiValue = source.Frequency();
        q->m_bDisjoint = source.Disjoint();
        break;
    default:
        // Event queries come here. GetData writes TRUE for them without reading the value.
        q->m_uiValue = 1;
        break;
    }
}

// Polls a query: S_FALSE while its result is held back, S_OK with the data once it is ready.
// Reading does not use up the result, so further calls return it again until the query is begun or
// ended anew.
HRESULT zadD3D11RefContext::GetData(ID3D11Asynchronous* async, void* data, UINT dataSize, UINT flags)
{
    const HRESULT hr = m_pDevice->Enter(zadD3D11Call::GetData);
    if (FAILED(hr)) {
        return hr;
    }
    zadD3D11RefQuery* q = Own<zadD3D11RefQuery>(m_pDevice, async);
    if (!q) {
        ReportError("GetData", "not a query of this device");
        return E_INVALIDARG;
    }
    // With a data pointer the size must match the query's exactly; without one it must be 0, which
    // is the way to ask whether the result is ready without fetching it.
    if ((flags & ~D3D11_ASYNC_GETDATA_DONOTFLUSH) || (data && dataSize != q->GetDataSize()) ||
        (!data && dataSize != 0)) {
        ReportError("GetData", "flags 0x%x or data size %u (the query gives %u bytes) are not valid", flags, dataSize,
                    q->GetDataSize());
        return E_INVALIDARG;
    }
    if (!q->m_bEnded) {
        ReportError("GetData", "the query has not been ended");
        return DXGI_ERROR_INVALID_CALL;
    }
    zadD3D11QuerySource& source = zadD3D11Reference::QuerySource();
    // A positive count gives that many S_FALSE answers: with 2, the third call delivers. A
    // negative count is never lowered, so the query stays pending until it is ended again, which
    // lets a source imitate a result that does not arrive.
    if (q->m_iPendingPolls != 0) {
        if (q->m_iPendingPolls > 0) {
            --q->m_iPendingPolls;
        }
        // The source is told of each valid poll, pending or answered, after the query's own state
        // is settled. Calls refused above do not reach it.
        source.OnPoll();
        return S_FALSE;
    }
    if (data) {
        switch (q->m_desc.Query) {
        case D3D11_QUERY_TIMESTAMP_DISJOINT: {
            // The value stored by End is the clock frequency for this kind, and the flag becomes a
            // Windows BOOL in the structure.
            D3D11_QUERY_DATA_TIMESTAMP_DISJOINT result{q->m_uiValue, q->m_bDisjoint ? TRUE : FALSE};
            std::memcpy(data, &result, sizeof(result));
            break;
        }
        case D3D11_QUERY_EVENT: {
            const BOOL done = TRUE;
            std::memcpy(data, &done, sizeof(done));
            break;
        }
        default:
            // Occlusion counts and timestamps are both 64-bit values. Copying by bytes makes no
            // demand on the alignment of the caller's buffer.
            std::memcpy(data, &q->m_uiValue, sizeof(UINT64));
            break;
        }
    }
    source.OnPoll();
    return S_OK;
}
