// The immediate context of the reference device: the pipeline's bindings (one reference to each
// bound object), the byte-exact transfers (map, update, copy, resolve, clears), the recorded
// draws and the queries.
#pragma once

#include "rhi/d3d11/layer/referenceDevice.h"

class zadD3D11RefResource;
class zadD3D11RefView;

// A new binding needs three things kept in step: a field with a default, a setter, and the release
// of its reference. The interface pointers below are raw, so their counts balance only if each
// change goes through Bind or an equal pairing of AddRef and Release.
class zadD3D11RefContext final : public ID3D11DeviceContext {
public:
    explicit zadD3D11RefContext(zadD3D11RefDevice* device);
    ~zadD3D11RefContext();

    // The prefix increment returns the count after the call, so going from 0 the first AddRef
    // returns 1. This count belongs to the context itself and is separate from the references it
    // holds on bound objects.
    ULONG AddRef() override { return ++m_ulPublicRefs; }
    ULONG Release() override;
    HRESULT QueryInterface(REFIID riid, void** object) override;
    // Reads the count without an AddRef and Release pair, which would change it on the way.
    ULONG PublicRefs() const { return m_ulPublicRefs; }

    void VSSetConstantBuffers(UINT startSlot, UINT count, ID3D11Buffer* const* buffers) override;
    void PSSetShaderResources(UINT startSlot, UINT count, ID3D11ShaderResourceView* const* views) override;
    void PSSetShader(ID3D11PixelShader* shader, ID3D11ClassInstance* const* instances, UINT instanceCount) override;
    void PSSetSamplers(UINT startSlot, UINT count, ID3D11SamplerState* const* samplers) override;
    void VSSetShader(ID3D11VertexShader* shader, ID3D11ClassInstance* const* instances, UINT instanceCount) override;
    void DrawIndexed(UINT indexCount, UINT startIndex, INT baseVertex) override;
    void Draw(UINT vertexCount, UINT startVertex) override;
    HRESULT Map(ID3D11Resource* resource, UINT subresource, D3D11_MAP mapType, UINT mapFlags,
                D3D11_MAPPED_SUBRESOURCE* mapped) override;
    void Unmap(ID3D11Resource* resource, UINT subresource) override;
    void PSSetConstantBuffers(UINT startSlot, UINT count, ID3D11Buffer* const* buffers) override;
    void IASetInputLayout(ID3D11InputLayout* layout) override;
    void IASetVertexBuffers(UINT startSlot, UINT count, ID3D11Buffer* const* buffers, const UINT* strides,
                            const UINT* offsets) override;
    void IASetIndexBuffer(ID3D11Buffer* buffer, DXGI_FORMAT format, UINT offset) override;
    void DrawIndexedInstanced(UINT indexCountPerInstance, UINT instanceCount, UINT startIndex, INT baseVertex,
                              UINT startInstance) override;
    void GSSetShader(ID3D11GeometryShader* shader, ID3D11ClassInstance* const* instances, UINT instanceCount) override;
    void IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY topology) override;
    void Begin(ID3D11Asynchronous* async) override;
    void End(ID3D11Asynchronous* async) override;
    HRESULT GetData(ID3D11Asynchronous* async, void* data, UINT dataSize, UINT flags) override;
    void OMSetRenderTargets(UINT count, ID3D11RenderTargetView* const* views, ID3D11DepthStencilView* depth) override;
    void OMSetBlendState(ID3D11BlendState* state, const FLOAT blendFactor[4], UINT sampleMask) override;
    void OMSetDepthStencilState(ID3D11DepthStencilState* state, UINT stencilRef) override;
    void RSSetState(ID3D11RasterizerState* state) override;
    void RSSetViewports(UINT count, const D3D11_VIEWPORT* viewports) override;
    void RSSetScissorRects(UINT count, const D3D11_RECT* rects) override;
    void CopySubresourceRegion(ID3D11Resource* dst, UINT dstSubresource, UINT dstX, UINT dstY, UINT dstZ,
                               ID3D11Resource* src, UINT srcSubresource, const D3D11_BOX* srcBox) override;
    void CopyResource(ID3D11Resource* dst, ID3D11Resource* src) override;
    void UpdateSubresource(ID3D11Resource* dst, UINT dstSubresource, const D3D11_BOX* dstBox, const void* srcData,
                           UINT srcRowPitch, UINT srcDepthPitch) override;
    void ClearRenderTargetView(ID3D11RenderTargetView* view, const FLOAT color[4]) override;
    void ClearDepthStencilView(ID3D11DepthStencilView* view, UINT clearFlags, FLOAT depth, UINT8 stencil) override;
    void ResolveSubresource(ID3D11Resource* dst, UINT dstSubresource, ID3D11Resource* src, UINT srcSubresource,
                            DXGI_FORMAT format) override;
    void DSSetShader(ID3D11DomainShader* shader, ID3D11ClassInstance* const* instances, UINT instanceCount) override;
    void CSSetShader(ID3D11ComputeShader* shader, ID3D11ClassInstance* const* instances, UINT instanceCount) override;
    void ClearState() override;
    void Flush() override;

private:
    // Binds value in slot, keeping one reference to what is bound.
    template <class T>
    static void Bind(T*& slot, T* value)
    {
        // The new object gains its reference before the old one loses its own. If the same object
        // is bound again and the slot holds its last reference, the count goes 1, 2, 1; in the
        // other order it would reach 0 and the object would be destroyed before being stored. A
        // null value skips this step, so binding null simply empties the slot.
        if (value) {
            value->AddRef();
        }
        // The slot must already hold null or an object whose reference it owns, which is why the
        // pointer fields start as null.
        if (slot) {
            slot->Release();
        }
        slot = value;
    }
    // Binds object (none, or an object of type T of this device) in slot when the call's other
    // arguments are acceptable; reports message and leaves the slot otherwise.
    template <class T, class I>
    bool BindOwn(const char* call, I*& slot, I* object, bool acceptable, const char* message);
    // The resource of this device behind an interface pointer, or null after reporting why.
    zadD3D11RefResource* Use(const char* call, ID3D11Resource* resource, const char* role);
    // Base vertex and instance values are not passed in, so this check can judge only the index
    // and vertex ranges.
    bool CheckDraw(const char* call, bool indexed, UINT indexCount, UINT startIndex, UINT vertexCount,
                   UINT startVertex);
    // The counts and start values are neighbouring UINT parameters, so swapped arguments still
    // compile. The order also differs from the draw methods, which put each count beside its own
    // start value.
    void Record(zadD3D11Call call, UINT vertexCount, UINT indexCount, UINT instanceCount, UINT startVertex,
                UINT startIndex, INT baseVertex, UINT startInstance);
    // The slots pointer carries no array length. The vertex and pixel arrays have the same size,
    // 14 slots, so one range rule fits both: start 12 with count 2 fills the last two slots, while
    // count 3 would run past the end.
    void SetConstantBuffers(const char* call, ID3D11Buffer** slots, UINT startSlot, UINT count,
                            ID3D11Buffer* const* buffers);
    // Outputs are stored as views, and several views can share one resource, so comparing view
    // pointers would not answer this question.
    bool BoundAsOutput(const zadD3D11RefResource* resource) const;

    // Has no default value, so the constructor must set it.
    zadD3D11RefDevice* m_pDevice;
    ULONG m_ulPublicRefs = 0;

    ID3D11InputLayout* m_pInputLayout = nullptr;
    ID3D11Buffer* m_pVertexBuffers[D3D11_IA_VERTEX_INPUT_RESOURCE_SLOT_COUNT] = {};
    // Strides and offsets are in bytes and share the slot index of m_pVertexBuffers, so the three
    // arrays must change together. With stride 32 and offset 64, vertex 3 begins at byte 64 + 3 *
    // 32 = 160.
    UINT m_dwStrides[D3D11_IA_VERTEX_INPUT_RESOURCE_SLOT_COUNT] = {};
    UINT m_dwOffsets[D3D11_IA_VERTEX_INPUT_RESOURCE_SLOT_COUNT] = {};
    ID3D11Buffer* m_pIndexBuffer = nullptr;
    DXGI_FORMAT m_eIndexFormat = DXGI_FORMAT_UNKNOWN;
    // A byte offset, unlike the start index of a draw, which counts indices. With 16-bit indices
    // and offset 100, start index 6 is read from byte 100 + 6 * 2 = 112.
    UINT m_dwIndexOffset = 0;
    D3D11_PRIMITIVE_TOPOLOGY m_eTopology = D3D11_PRIMITIVE_TOPOLOGY_UNDEFINED;
    // Only the vertex and pixel stages have a shader field; the geometry, domain and compute
    // setters have no place here to keep a binding.
    ID3D11VertexShader* m_pVertexShader = nullptr;
    ID3D11PixelShader* m_pPixelShader = nullptr;
    ID3D11Buffer* m_pVSConstantBuffers[D3D11_COMMONSHADER_CONSTANT_BUFFER_API_SLOT_COUNT] = {};
    ID3D11Buffer* m_pPSConstantBuffers[D3D11_COMMONSHADER_CONSTANT_BUFFER_API_SLOT_COUNT] = {};
    ID3D11ShaderResourceView* m_pPSResources[D3D11_COMMONSHADER_INPUT_RESOURCE_SLOT_COUNT] = {};
    ID3D11SamplerState* m_pPSSamplers[D3D11_COMMONSHADER_SAMPLER_SLOT_COUNT] = {};
    ID3D11RasterizerState* m_pRasterizerState = nullptr;
    ID3D11DepthStencilState* m_pDepthStencilState = nullptr;
    UINT m_dwStencilRef = 0;
    ID3D11BlendState* m_pBlendState = nullptr;
    // Factors of one and a mask with all bits set are the D3D11 defaults: the factor scales
    // nothing and no sample is masked out.
    FLOAT m_fBlendFactor[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    UINT m_dwSampleMask = 0xFFFFFFFF;
    D3D11_VIEWPORT m_viewports[D3D11_VIEWPORT_AND_SCISSORRECT_OBJECT_COUNT_PER_PIPELINE] = {};
    // Tells how many leading entries of m_viewports are in use; the array's zeroed entries cannot
    // be told from set ones by themselves.
    UINT m_dwViewportCount = 0;
    D3D11_RECT m_scissors[D3D11_VIEWPORT_AND_SCISSORRECT_OBJECT_COUNT_PER_PIPELINE] = {};
    UINT m_dwScissorCount = 0;
    ID3D11RenderTargetView* m_pRenderTargets[D3D11_SIMULTANEOUS_RENDER_TARGET_COUNT] = {};
    // D3D11 allows null views between bound ones, so this count cannot be recovered by looking for
    // the first null entry.
    UINT m_dwRenderTargetCount = 0;
    // Kept apart from the render target count, since a depth-only pass has a depth view and zero
    // render targets.
    ID3D11DepthStencilView* m_pDepthStencil = nullptr;
};
