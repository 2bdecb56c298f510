// Direct3D 11 draws: the draw preparation, vertex and index buffer bindings and the input-layout
// cache that turns the caller's vertex layouts into input layouts of the bound vertex program.
#include "rhi/d3d11/rhiD3D11.h"

#include "framework/assert.h"
#include "platform/platformApp.h"
#include "rhi/d3d11/rhiShadersD3D11.h"

#include <cstring>

namespace {

// Created on the first call and shared by BindInputLayout, D3D11_EmptyInputLayoutCache and
// RHID3D11_CachedInputLayouts. The values are raw COM pointers, so the table does not release them
// by itself; that is the job of D3D11_EmptyInputLayoutCache.
zadHashTable<zadD3D11InputLayoutKey, ID3D11InputLayout*, zadD3D11InputLayoutKeyTraits>& InputLayoutCache()
{
    static zadHashTable<zadD3D11InputLayoutKey, ID3D11InputLayout*, zadD3D11InputLayoutKeyTraits> cache;
    return cache;
}

// Compares field by field instead of with memcmp, so padding bytes cannot make equal elements
// differ. A new field of zadD3D11InputElement that affects the input layout has to be added here
// too, or two different layouts would share one cache entry.
bool SameElement(const zadD3D11InputElement& a, const zadD3D11InputElement& b)
{
    return a.format == b.format && a.attribute.index == b.attribute.index && a.attribute.offset == b.attribute.offset &&
           a.attribute.format == b.attribute.format && a.attribute.divisor == b.attribute.divisor &&
           a.bFloat == b.bFloat && a.bNormalized == b.bNormalized && a.components == b.components &&
           a.inputSlot == b.inputSlot && a.attributeNumber == b.attributeNumber && a.divisor == b.divisor;
}

} // namespace

// Walks each bucket chain and drops the reference the cache got from CreateInputLayout. The
// releases have to come before Clear, because afterwards the pointers are gone and the layouts
// would leak.
void D3D11_EmptyInputLayoutCache()
{
    auto& cache = InputLayoutCache();
    for (uint64 b = 0; b < cache.BucketCount(); ++b) {
        for (auto* node = cache.Bucket(b); node != nullptr; node = node->next) {
            D3D11_SafeRelease(node->value);
        }
    }
    cache.Clear();
}

uint32 RHID3D11_CachedInputLayouts()
{
    return uint32(InputLayoutCache().Count());
}

// Mixes only the addresses of the attribute arrays, which is cheap enough to do for each draw. XOR
// ignores order, so the layouts {A, B} and {B, A} get the same hash; Equal then separates them by
// their elements, which carry the input slot.
uint64 zadD3D11InputLayoutKeyTraits::Hash(const zadD3D11InputLayoutKey& k)
{
    uint64 h = 0;
    for (uint32 i = 0; i < k.layoutCount; ++i) {
        // The low four address bits are dropped because alignment leaves little variation in them.
        h ^= zadHash_UInt64(uint64(reinterpret_cast<uintptr_t>(k.layouts[i])) >> 4);
    }
    return h;
}

// Decides by the attribute contents, not the array addresses: if an array is changed in place or
// its memory is reused for other attributes, the hash stays the same but the elements no longer
// match, and a new layout is made.
bool zadD3D11InputLayoutKeyTraits::Equal(const zadD3D11InputLayoutKey& a, const zadD3D11InputLayoutKey& b)
{
    // The counts come first so that the loop below stays within the filled part of both element
    // arrays.
    if (a.elementCount != b.elementCount || a.layoutCount != b.layoutCount) {
        return false;
    }
    for (uint32 i = 0; i < a.elementCount; ++i) {
        if (!SameElement(a.elements[i], b.elements[i])) {
            return false;
        }
    }
    return true;
}

// ---- formats -------------------------------------------------------------------------------------------

DXGI_FORMAT D3D11_VertexFormat(uint32 format)
{
    switch (format) {
    case RVF_FLOAT1:
        return DXGI_FORMAT_R32_FLOAT;
    case RVF_FLOAT2:
        return DXGI_FORMAT_R32G32_FLOAT;
    case RVF_FLOAT3:
        return DXGI_FORMAT_R32G32B32_FLOAT;
    case RVF_FLOAT4:
        return DXGI_FORMAT_R32G32B32A32_FLOAT;
    // The plain integer formats reach the shader as integers, so the program must declare an int
    // or uint input. The N variants are scaled: a UNORM byte of 255 reads as 1.0, and an SNORM
    // short of 32767 also reads as 1.0.
    case RVF_UBYTE4:
        return DXGI_FORMAT_R8G8B8A8_UINT;
    case RVF_UBYTE4N:
        return DXGI_FORMAT_R8G8B8A8_UNORM;
    case RVF_SHORT2:
        return DXGI_FORMAT_R16G16_SINT;
    case RVF_SHORT4:
        return DXGI_FORMAT_R16G16B16A16_SINT;
    case RVF_USHORT2:
        return DXGI_FORMAT_R16G16_UINT;
    case RVF_USHORT4:
        return DXGI_FORMAT_R16G16B16A16_UINT;
    case RVF_SHORT2N:
        return DXGI_FORMAT_R16G16_SNORM;
    case RVF_USHORT2N:
        return DXGI_FORMAT_R16G16_UNORM;
    case RVF_UINT1:
        return DXGI_FORMAT_R32_UINT;
    case RVF_INT1:
        return DXGI_FORMAT_R32_SINT;
    // An unknown format asserts and yields DXGI_FORMAT_UNKNOWN, so a new RVF_ value needs a case
    // here and, unless it has four components, one in D3D11_VertexComponentCount.
    default:
        ZAD_ASSERT(0);
        return DXGI_FORMAT_UNKNOWN;
    }
}

uint32 D3D11_VertexComponentCount(uint32 format)
{
    switch (format) {
    case RVF_FLOAT1:
    case RVF_UINT1:
    case RVF_INT1:
        return 1;
    case RVF_FLOAT2:
    case RVF_SHORT2:
    case RVF_USHORT2:
    case RVF_SHORT2N:
    case RVF_USHORT2N:
        return 2;
    case RVF_FLOAT3:
        return 3;
    // Covers the four-component formats, and also a value that is not listed at all, without an
    // assert.
    default:
        return 4;
    }
}

// ---- bindings ------------------------------------------------------------------------------------------

void zadRHIStateD3D11::SetVertexBuffer(int32 slot, ID3D11Buffer* buffer, uint32 stride)
{
    ZAD_ASSERT(slot >= 0 && slot < int32(D3D11_IA_VERTEX_INPUT_RESOURCE_SLOT_COUNT));
    // The slot is tested again after the assert because it indexes m_vertexBindings; a call that
    // gets past the assert must not write outside the array.
    if (slot < 0 || slot >= int32(D3D11_IA_VERTEX_INPUT_RESOURCE_SLOT_COUNT)) {
        return;
    }
    VertexBinding& binding = m_vertexBindings[slot];
    // m_vertexBindings mirrors what the context holds, which lets repeated binds be skipped. Code
    // that calls IASetVertexBuffers directly would make the mirror stale, and a needed bind could
    // then be dropped here.
    if (binding.buffer == buffer && binding.stride == stride && binding.offset == 0) {
        return;
    }
    const UINT offset = 0;
    RHID3D11_Immediate()->IASetVertexBuffers(UINT(slot), 1, &buffer, &stride, &offset);
    binding = VertexBinding{buffer, stride, 0};
}

// Skips the call when buffer and index size match the last bind. A size of 2 selects 16-bit
// indices and any other value 32-bit ones; with a null buffer the format does not matter and the
// call just unbinds.
void zadRHIStateD3D11::SetIndexBuffer(ID3D11Buffer* buffer, uint32 indexSize)
{
    if (m_indexBinding.buffer == buffer && m_indexBinding.stride == indexSize && m_indexBinding.offset == 0) {
        return;
    }
    RHID3D11_Immediate()->IASetIndexBuffer(buffer, indexSize == 2 ? DXGI_FORMAT_R16_UINT : DXGI_FORMAT_R32_UINT, 0);
    m_indexBinding = VertexBinding{buffer, indexSize, 0};
}

// Filters out repeated binds by comparing with m_pBoundLayout, and counts only real changes in
// m_stateChanges. A null layout is passed on to the context and unbinds the current one.
void zadRHIStateD3D11::SetInputLayout(ID3D11InputLayout* layout)
{
    if (layout == m_pBoundLayout) {
        return;
    }
    RHID3D11_Immediate()->IASetInputLayout(layout);
    D3D11_Replace(m_pBoundLayout, layout);
    ++m_stateChanges;
}

// Builds a key from the attributes that the bound vertex program reads, looks it up in the cache,
// creates the input layout on a miss and binds the result. Position in the layouts array becomes
// the input slot, which PrepareDraw relies on when it binds vertex buffers.
void zadRHIStateD3D11::BindInputLayout(const zadRHIVertexLayout* layouts, int32 layoutCount)
{
    zadRHIShaderManager* manager = zadRHI::cShaders;
    zadRHIShaderD3D11* shader = manager != nullptr ? static_cast<zadRHIShaderD3D11*>(manager->BindedShader()) : nullptr;
    const zadRHIProgramD3D11* vertex = shader != nullptr ? shader->VertexProgram() : nullptr;

    // The key lives in a static: it is large (about 10 KB) and built on every draw.
    static zadD3D11InputLayoutKey key;
    // The static key keeps the data of the previous draw, so both counts must be reset; entries
    // beyond the counts are stale and are not read. Sharing one key also means that two threads
    // must not run this method at once.
    key.elementCount = 0;
    key.layoutCount = 0;
    const int32 count = layoutCount < int32(zadD3D11InputLayoutKey::kMaxLayouts)
                            ? layoutCount
                            : int32(zadD3D11InputLayoutKey::kMaxLayouts);
    if (layoutCount > count) {
        zadPlatform::cApp->Warning("zadRHIStateD3D11::BindInputLayout: %i layouts, only %u are used\n", layoutCount,
                                   zadD3D11InputLayoutKey::kMaxLayouts);
    }
    for (int32 i = 0; i < count; ++i) {
        const zadRHIVertexLayout& layout = layouts[i];
        // The address is recorded for the hash even when it is null; the loop below then adds no
        // elements for that layout.
        key.layouts[key.layoutCount++] = layout.pLayoutInfo;
        for (int32 k = 0; k < layout.numAttributes && layout.pLayoutInfo != nullptr; ++k) {
            const zadRHIVertexAttribute& attribute = layout.pLayoutInfo[k];
            bool consumed = false;
            // Attributes the program does not read are left out, which is also how the program
            // influences the key. For example, with attribute indices 0, 1 and 4 and a program
            // reading 0 and 4, two elements result, with attributeNumber 0 and 2.
            for (uint32 p = 0; vertex != nullptr && p < vertex->inputParams.Length(); ++p) {
                if (vertex->inputParams[p].SemanticIndex == attribute.index) {
                    consumed = true;
                    break;
                }
            }
            if (!consumed) {
                continue;
            }
            if (key.elementCount >= zadD3D11InputLayoutKey::kMaxElements) {
                break;
            }
            zadD3D11InputElement& e = key.elements[key.elementCount++];
            // Clears what an earlier draw left in this entry, so no old field value can take part
            // in the key comparison.
            std::memset(&e, 0, sizeof(e));
            e.format = D3D11_VertexFormat(attribute.format);
            e.attribute = attribute;
            e.components = D3D11_VertexComponentCount(attribute.format);
            // The range test depends on RVF_FLOAT1 to RVF_FLOAT4 being consecutive in the enum.
            // Normalized formats count as float because the shader receives them as floats.
            e.bFloat = (attribute.format >= RVF_FLOAT1 && attribute.format <= RVF_FLOAT4) ||
                       attribute.format == RVF_UBYTE4N || attribute.format == RVF_SHORT2N ||
                       attribute.format == RVF_USHORT2N;
            e.bNormalized =
                attribute.format == RVF_UBYTE4N || attribute.format == RVF_SHORT2N || attribute.format == RVF_USHORT2N;
            e.inputSlot = uint32(i);
            e.attributeNumber = uint32(k);
            e.divisor = attribute.divisor;
        }
    }

    auto& cache = InputLayoutCache();
    ID3D11InputLayout* layout = nullptr;
    // With m_bBypassCaches set, the lookup is skipped and a new layout is created on each call.
    if (!m_bBypassCaches) {
        if (auto* node = cache.Find(key)) {
            layout = node->value;
        }
    }
    if (layout == nullptr) {
        ZAD_ASSERT_MSG(shader != nullptr, "pShader");
        ZAD_ASSERT_MSG(vertex != nullptr, "pShader->VertexProgram().IsValid()");
        if (vertex == nullptr) {
            return;
        }
        D3D11_INPUT_ELEMENT_DESC elements[zadD3D11InputLayoutKey::kMaxElements];
        for (uint32 i = 0; i < key.elementCount; ++i) {
            const zadD3D11InputElement& e = key.elements[i];
            // The shader side must use the semantic ATTRIB with the attribute's index, so index 3
            // feeds ATTRIB3. A divisor of 0 means per-vertex data, for which Direct3D requires a
            // step rate of 0; a divisor of 2 advances the attribute once every two instances.
            elements[i] =
                D3D11_INPUT_ELEMENT_DESC{"ATTRIB",
                                         e.attribute.index,
                                         DXGI_FORMAT(e.format),
                                         e.inputSlot,
                                         UINT(e.attribute.offset),
                                         e.divisor != 0 ? D3D11_INPUT_PER_INSTANCE_DATA : D3D11_INPUT_PER_VERTEX_DATA,
                                         e.divisor};
        }
        // The byte code is needed because Direct3D checks the elements against the input signature
        // of the vertex program.
        ZAD_D3D11_CHECK(RHID3D11_Device()->CreateInputLayout(elements, key.elementCount, vertex->byteCode.Data(),
                                                             vertex->byteCode.Length(), &layout),
                        "CreateInputLayout");
        if (m_bBypassCaches) {
            KeepBypassed(3, layout);
        } else {
            // The cache keeps the reference returned by CreateInputLayout until
            // D3D11_EmptyInputLayoutCache releases it.
            cache.Add(key, layout);
        }
    }
    ZAD_ASSERT_MSG(layout != nullptr, "pLayout->RefType()");
    SetInputLayout(layout);
}

// Brings the whole pipeline state up to date before a draw and returns false if the draw must be
// skipped, either for want of a vertex program or of a vertex buffer. Steps done before a failure
// are not undone; the binding mirrors still match the context, so the next draw can continue from
// there.
bool zadRHIStateD3D11::PrepareDraw(int32 primitive, const zadRHIVertexLayout* layouts, int32 layoutCount,
                                   zadRHIBuffer* indexBuffer)
{
    zadRHIShaderManager* manager = zadRHI::cShaders;
    zadRHIShaderD3D11* shader = manager != nullptr ? static_cast<zadRHIShaderD3D11*>(manager->BindedShader()) : nullptr;
    if (shader == nullptr || shader->VertexProgram() == nullptr) {
        return false;
    }
    BindInputLayout(layouts, layoutCount);
    BindTexturesAndSamplers();
    shader->CommitConstants();
    for (int32 i = 0; i < layoutCount && i < int32(D3D11_IA_VERTEX_INPUT_RESOURCE_SLOT_COUNT); ++i) {
        // The layout holds a pointer to a buffer pointer, so the buffer is looked up at draw time
        // and may be exchanged without touching the layout. Layout i goes to slot i, matching
        // inputSlot in BindInputLayout.
        zadRHIBuffer* vertexBuffer = layouts[i].ppVertexBuffer != nullptr ? *layouts[i].ppVertexBuffer : nullptr;
        ZAD_ASSERT_MSG(vertexBuffer != nullptr, "pVertexBuffer");
        if (vertexBuffer == nullptr) {
            return false;
        }
        SetVertexBuffer(i, static_cast<zadD3D11Buffer*>(vertexBuffer)->Buffer(), vertexBuffer->GetElementSize());
    }
    if (indexBuffer != nullptr) {
        SetIndexBuffer(static_cast<zadD3D11Buffer*>(indexBuffer)->Buffer(), indexBuffer->GetElementSize());
    } else {
        // A non-indexed draw unbinds the index buffer, which also updates m_indexBinding for the
        // next indexed draw.
        SetIndexBuffer(nullptr, 0);
    }
    // Any primitive other than lines and triangle strips is drawn as a triangle list.
    D3D11_PRIMITIVE_TOPOLOGY topology = D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST;
    if (primitive == RPT_LINES) {
        topology = D3D11_PRIMITIVE_TOPOLOGY_LINELIST;
    } else if (primitive == RPT_TRIANGLESTRIP) {
        topology = D3D11_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP;
    }
    SetPrimitiveTopology(topology);
    SetRasterizerState(GetRasterizerState());
    SetDepthStencilState(GetDepthStencilState(), uint32(m_stencilRef));
    SetBlendState(GetBlendState());
    return true;
}

// ---- draws ---------------------------------------------------------------------------------------------

void zadRHIStateD3D11::DrawArrays(int32 primitive, const zadRHIVertexLayout* layouts, int32 layoutCount,
                                  int32 vertexCount, int32 firstVertex)
{
    if (!PrepareDraw(primitive, layouts, layoutCount, nullptr)) {
        return;
    }
    RHID3D11_Immediate()->Draw(UINT(vertexCount), UINT(firstVertex));
    // Counted only after the draw was issued, so calls rejected by PrepareDraw do not show up in
    // m_drawCalls.
    ++m_drawCalls;
}

void zadRHIStateD3D11::DrawElements(int32 primitive, const zadRHIVertexLayout* layouts, int32 layoutCount,
                                    zadRHIBuffer* indexBuffer, int32 indexCount, int32 firstIndex)
{
    ZAD_ASSERT_MSG(indexBuffer != nullptr, "pIndexBuffer");
    if (indexBuffer == nullptr || !PrepareDraw(primitive, layouts, layoutCount, indexBuffer)) {
        return;
    }
    const uint32 indexSize = indexBuffer->GetElementSize() != 0 ? indexBuffer->GetElementSize() : 2;
    // An index count of 0 stands for the whole buffer: 600 bytes of 2-byte indices give a count of
    // 300.
    const UINT count = indexCount != 0 ? UINT(indexCount) : UINT(indexBuffer->GetSize() / indexSize);
    RHID3D11_Immediate()->DrawIndexed(count, UINT(firstIndex), 0);
    ++m_drawCalls;
}

void zadRHIStateD3D11::DrawIndexedVertexBuffer(int32 primitive, zadRHIBuffer* vertexBuffer, zadRHIBuffer* indexBuffer,
                                               const zadRHIVertexAttribute* attributes, int32 attributeCount,
                                               int32 indexCount, int32 firstIndex)
{
    ZAD_ASSERT_MSG(vertexBuffer != nullptr, "pVertexBuffer");
    ZAD_ASSERT_MSG(indexBuffer != nullptr, "pIndexBuffer");
    if (vertexBuffer == nullptr || indexBuffer == nullptr) {
        return;
    }
    // The layout points at the local parameter vertexBuffer, so it is valid only during this call.
    // That is enough, since DrawElements reads the buffer pointer before it returns.
    const zadRHIVertexLayout layout{attributes, &vertexBuffer, attributeCount};
    DrawElements(primitive, &layout, 1, indexBuffer, indexCount, firstIndex);
}

void zadRHIStateD3D11::DrawInstancedGeometry(int32 primitive, const zadRHIVertexLayout* layouts, int32 layoutCount,
                                             zadRHIBuffer* indexBuffer, int32 instanceCount, int32 indexCount,
                                             int32 firstIndex, int32 instanceOffset)
{
    ZAD_ASSERT_MSG(indexBuffer != nullptr, "pIndexBuffer");
    if (indexBuffer == nullptr || !PrepareDraw(primitive, layouts, layoutCount, indexBuffer)) {
        return;
    }
    const uint32 indexSize = indexBuffer->GetElementSize() != 0 ? indexBuffer->GetElementSize() : 2;
    const UINT count = indexCount != 0 ? UINT(indexCount) : UINT(indexBuffer->GetSize() / indexSize);
    // The fourth argument, the base vertex, stays 0, so indices are used as stored. instanceOffset
    // shifts only the fetch of per-instance attributes; SV_InstanceID still starts at 0.
    RHID3D11_Immediate()->DrawIndexedInstanced(count, UINT(instanceCount), UINT(firstIndex), 0, UINT(instanceOffset));
    ++m_drawCalls;
}
