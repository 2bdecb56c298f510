// The Direct3D 11 rendering state: the recorded render state and its translation into state
// objects, the rasterizer, depth-stencil and blend caches, filtered bindings, viewport, scissor,
// clear, Init and the statistics.
#include "rhi/d3d11/rhiD3D11.h"

#include "framework/assert.h"
#include "rhi/rhiStateDefaults.h"
#include "platform/platformApp.h"
#include "rhi/d3d11/rhiShadersD3D11.h"

#include <cstring>

namespace {

// The process-wide state-object caches (the input-layout cache lives with the draws). Each entry
// holds one reference to its object.
zadHashTable<D3D11_RASTERIZER_DESC, ID3D11RasterizerState*, zadD3D11RasterizerKey>& RasterizerCache()
{
    // Built on first use and shared by every zadRHIStateD3D11 in the process, as are the other
    // caches here. Emptying one therefore affects all instances, not just the one that asked for
    // it.
    static zadHashTable<D3D11_RASTERIZER_DESC, ID3D11RasterizerState*, zadD3D11RasterizerKey> cache;
    return cache;
}
zadHashTable<D3D11_DEPTH_STENCIL_DESC, ID3D11DepthStencilState*, zadD3D11DepthStencilKey>& DepthStencilCache()
{
    static zadHashTable<D3D11_DEPTH_STENCIL_DESC, ID3D11DepthStencilState*, zadD3D11DepthStencilKey> cache;
    return cache;
}
zadHashTable<D3D11_BLEND_DESC, ID3D11BlendState*, zadD3D11BlendKey>& BlendCache()
{
    static zadHashTable<D3D11_BLEND_DESC, ID3D11BlendState*, zadD3D11BlendKey> cache;
    return cache;
}

zadHashTable<D3D11_SAMPLER_DESC, ID3D11SamplerState*, zadD3D11SamplerKey>& SamplerCache()
{
    // Keyed by the whole description and not by texture, so textures that sample in the same way
    // share one sampler object.
    static zadHashTable<D3D11_SAMPLER_DESC, ID3D11SamplerState*, zadD3D11SamplerKey> cache;
    return cache;
}

// Gives back the reference held by each entry, then drops the entries. The release has to come
// first, because Clear removes the nodes that hold the pointers. A pointer fetched from the cache
// earlier is valid afterwards only if something else holds a reference to it.
template <class Table>
void EmptyCache(Table& table)
{
    for (uint64 b = 0; b < table.BucketCount(); ++b) {
        for (auto* node = table.Bucket(b); node != nullptr; node = node->next) {
            D3D11_SafeRelease(node->value);
        }
    }
    table.Clear();
}

// Copies the float's bit pattern into an integer so that it can be hashed. memcpy does this
// without breaking the aliasing rules, and no fraction is lost as it would be by a conversion:
// 0.5f and 0.25f stay different.
inline uint32 Bits(float f)
{
    uint32 u;
    std::memcpy(&u, &f, 4);
    return u;
}

// Hashes one description field and widens the result, so that the key functions below can combine
// fields with XOR.
inline uint64 H(uint32 x)
{
    return uint64(zadHash_UInt32(x));
}

// An unrecognised value falls through to ALWAYS, so a bad setting lets the test pass instead of
// hiding the geometry.
D3D11_COMPARISON_FUNC CompareFunc(int32 func)
{
    switch (func) {
    case RCF_LEQUAL:
        return D3D11_COMPARISON_LESS_EQUAL;
    case RCF_GEQUAL:
        return D3D11_COMPARISON_GREATER_EQUAL;
    case RCF_EQUAL:
        return D3D11_COMPARISON_EQUAL;
    case RCF_NOTEQUAL:
        return D3D11_COMPARISON_NOT_EQUAL;
    case RCF_GREATER:
        return D3D11_COMPARISON_GREATER;
    case RCF_LESS:
        return D3D11_COMPARISON_LESS;
    case RCF_NEVER:
        return D3D11_COMPARISON_NEVER;
    default:
        return D3D11_COMPARISON_ALWAYS;
    }
}

// An unrecognised value keeps the stencil contents. INCR and DECR are the wrapping forms in
// Direct3D, not the saturating ones: incrementing 255 gives 0.
D3D11_STENCIL_OP StencilOp(int32 op)
{
    switch (op) {
    case RSO_REPLACE:
        return D3D11_STENCIL_OP_REPLACE;
    case RSO_INCR:
        return D3D11_STENCIL_OP_INCR;
    case RSO_DECR:
        return D3D11_STENCIL_OP_DECR;
    case RSO_ZERO:
        return D3D11_STENCIL_OP_ZERO;
    default:
        return D3D11_STENCIL_OP_KEEP;
    }
}

// The colour factors mean the other operand's colour. On the source side RBF_COLOR therefore
// becomes the destination colour, while DestinationBlend turns the same value into the source
// colour. This is why the two sides need separate functions. Unknown factors become ZERO.
D3D11_BLEND SourceBlend(int32 factor)
{
    switch (factor) {
    case RBF_ONE:
        return D3D11_BLEND_ONE;
    case RBF_COLOR:
        return D3D11_BLEND_DEST_COLOR;
    case RBF_ONE_MINUS_COLOR:
        return D3D11_BLEND_INV_DEST_COLOR;
    case RBF_SRC_ALPHA:
        return D3D11_BLEND_SRC_ALPHA;
    case RBF_ONE_MINUS_SRC_ALPHA:
        return D3D11_BLEND_INV_SRC_ALPHA;
    case RBF_DST_ALPHA:
        return D3D11_BLEND_DEST_ALPHA;
    case RBF_ONE_MINUS_DST_ALPHA:
        return D3D11_BLEND_INV_DEST_ALPHA;
    default:
        return D3D11_BLEND_ZERO;
    }
}

// The mirror of SourceBlend: only the two colour cases differ. For example, source RBF_ZERO-like
// defaults with destination RBF_COLOR give source * 0 + destination * source colour, which is a
// modulate.
D3D11_BLEND DestinationBlend(int32 factor)
{
    switch (factor) {
    case RBF_ONE:
        return D3D11_BLEND_ONE;
    case RBF_COLOR:
        return D3D11_BLEND_SRC_COLOR;
    case RBF_ONE_MINUS_COLOR:
        return D3D11_BLEND_INV_SRC_COLOR;
    case RBF_SRC_ALPHA:
        return D3D11_BLEND_SRC_ALPHA;
    case RBF_ONE_MINUS_SRC_ALPHA:
        return D3D11_BLEND_INV_SRC_ALPHA;
    case RBF_DST_ALPHA:
        return D3D11_BLEND_DEST_ALPHA;
    case RBF_ONE_MINUS_DST_ALPHA:
        return D3D11_BLEND_INV_DEST_ALPHA;
    default:
        return D3D11_BLEND_ZERO;
    }
}

// Compares one face's four stencil settings; the depth-stencil key calls it once for each face.
bool SameStencilOp(const D3D11_DEPTH_STENCILOP_DESC& a, const D3D11_DEPTH_STENCILOP_DESC& b)
{
    return a.StencilFailOp == b.StencilFailOp && a.StencilDepthFailOp == b.StencilDepthFailOp &&
           a.StencilPassOp == b.StencilPassOp && a.StencilFunc == b.StencilFunc;
}

} // namespace

// Counts the samplers now in the shared cache. This can differ from m_samplersCreated, which also
// counts samplers made while the caches are bypassed and those since released.
uint32 RHID3D11_CachedSamplers()
{
    return uint32(SamplerCache().Count());
}

// ---- cache keys --------------------------------------------------------------------------------------------

uint64 zadD3D11RasterizerKey::Hash(const D3D11_RASTERIZER_DESC& d)
{
    // Every field that Equal compares also goes in here. A field added to one function must be
    // added to the other, or descriptions that count as equal could land in different buckets.
    return H(d.FillMode) ^ H(d.CullMode) ^ H(uint32(d.FrontCounterClockwise)) ^ H(uint32(d.DepthBias)) ^
           H(Bits(d.DepthBiasClamp)) ^ H(Bits(d.SlopeScaledDepthBias)) ^ H(uint32(d.DepthClipEnable)) ^
           H(uint32(d.ScissorEnable)) ^ H(uint32(d.MultisampleEnable)) ^ H(uint32(d.AntialiasedLineEnable));
}

bool zadD3D11RasterizerKey::Equal(const D3D11_RASTERIZER_DESC& a, const D3D11_RASTERIZER_DESC& b)
{
    return a.FillMode == b.FillMode && a.CullMode == b.CullMode && a.FrontCounterClockwise == b.FrontCounterClockwise &&
           a.DepthBias == b.DepthBias && a.DepthBiasClamp == b.DepthBiasClamp &&
           a.SlopeScaledDepthBias == b.SlopeScaledDepthBias && a.DepthClipEnable == b.DepthClipEnable &&
           a.ScissorEnable == b.ScissorEnable && a.MultisampleEnable == b.MultisampleEnable &&
           a.AntialiasedLineEnable == b.AntialiasedLineEnable;
}

uint64 zadD3D11DepthStencilKey::Hash(const D3D11_DEPTH_STENCIL_DESC& d)
{
    // XOR ignores order, so a description and its copy with front and back faces exchanged get the
    // same hash. That costs only an extra comparison, since Equal tells them apart.
    uint64 h = H(uint32(d.DepthEnable)) ^ H(d.DepthWriteMask) ^ H(d.DepthFunc) ^ H(uint32(d.StencilEnable)) ^
               H(d.StencilReadMask) ^ H(d.StencilWriteMask);
    for (const D3D11_DEPTH_STENCILOP_DESC* f : {&d.FrontFace, &d.BackFace}) {
        h ^= H(f->StencilFailOp) ^ H(f->StencilDepthFailOp) ^ H(f->StencilPassOp) ^ H(f->StencilFunc);
    }
    return h;
}

// Compares field by field and not with memcmp, because the structure has padding after the two
// 8-bit masks and its bytes carry no meaning.
bool zadD3D11DepthStencilKey::Equal(const D3D11_DEPTH_STENCIL_DESC& a, const D3D11_DEPTH_STENCIL_DESC& b)
{
    return a.DepthEnable == b.DepthEnable && a.DepthWriteMask == b.DepthWriteMask && a.DepthFunc == b.DepthFunc &&
           a.StencilEnable == b.StencilEnable && a.StencilReadMask == b.StencilReadMask &&
           a.StencilWriteMask == b.StencilWriteMask && SameStencilOp(a.FrontFace, b.FrontFace) &&
           SameStencilOp(a.BackFace, b.BackFace);
}

uint64 zadD3D11BlendKey::Hash(const D3D11_BLEND_DESC& d)
{
    uint64 h = uint64(uint32(d.AlphaToCoverageEnable)) ^ uint64(uint32(d.IndependentBlendEnable));
    for (const D3D11_RENDER_TARGET_BLEND_DESC& t : d.RenderTarget) {
        h ^= uint64(uint32(t.BlendEnable)) ^ t.SrcBlend ^ t.DestBlend ^ t.BlendOp ^ t.SrcBlendAlpha ^ t.DestBlendAlpha ^
             t.BlendOpAlpha ^ t.RenderTargetWriteMask;
    }
    return h;
}

bool zadD3D11BlendKey::Equal(const D3D11_BLEND_DESC& a, const D3D11_BLEND_DESC& b)
{
    if (a.AlphaToCoverageEnable != b.AlphaToCoverageEnable || a.IndependentBlendEnable != b.IndependentBlendEnable) {
        return false;
    }
    // All eight target slots count, even when IndependentBlendEnable is off and the device reads
    // only slot 0. A builder must therefore fill the unused slots consistently, or equal settings
    // would produce separate objects.
    for (int i = 0; i < 8; ++i) {
        const D3D11_RENDER_TARGET_BLEND_DESC& x = a.RenderTarget[i];
        const D3D11_RENDER_TARGET_BLEND_DESC& y = b.RenderTarget[i];
        if (x.BlendEnable != y.BlendEnable || x.SrcBlend != y.SrcBlend || x.DestBlend != y.DestBlend ||
            x.BlendOp != y.BlendOp || x.SrcBlendAlpha != y.SrcBlendAlpha || x.DestBlendAlpha != y.DestBlendAlpha ||
            x.BlendOpAlpha != y.BlendOpAlpha || x.RenderTargetWriteMask != y.RenderTargetWriteMask) {
            return false;
        }
    }
    return true;
}

// ---- the state ----------------------------------------------------------------------------------------------

zadRHIStateD3D11::zadRHIStateD3D11() = default;

// Also empties the process-wide caches, so destroying one state object drops the cached objects of
// any other instance.
zadRHIStateD3D11::~zadRHIStateD3D11()
{
    ReleaseDeviceState();
}

// Only records the colour; Clear passes it to the device later.
void zadRHIStateD3D11::SetClearColor(float r, float g, float b, float a)
{
    m_clearColor[0] = r;
    m_clearColor[1] = g;
    m_clearColor[2] = b;
    m_clearColor[3] = a;
}

// Only records the factors. They take effect when GetBlendState next builds a description and its
// result is bound with SetBlendState.
void zadRHIStateD3D11::SetBlendFunc(int32 srcColor, int32 dstColor, int32 srcAlpha, int32 dstAlpha)
{
    m_blendSrcColor = srcColor;
    m_blendDstColor = dstColor;
    m_blendSrcAlpha = srcAlpha;
    m_blendDstAlpha = dstAlpha;
}

void zadRHIStateD3D11::SetStencilFuncOp(int32 funcA, int32 funcB, int32 ref, uint32 mask, int32 failA, int32 depthFailA,
                                        int32 passA, int32 failB, int32 depthFailB, int32 passB)
{
    m_stencilFuncA = funcA;
    m_stencilFuncB = funcB;
    m_stencilRef = ref;
    m_stencilMask = mask;
    // Each array is ordered fail, depth fail, pass, which is the order of the first three members
    // of D3D11_DEPTH_STENCILOP_DESC. BuildDepthStencilDesc relies on this when it fills the faces
    // by position.
    m_stencilOpA[0] = failA;
    m_stencilOpA[1] = depthFailA;
    m_stencilOpA[2] = passA;
    m_stencilOpB[0] = failB;
    m_stencilOpB[1] = depthFailB;
    m_stencilOpB[2] = passB;
}

// Translates the recorded raster settings into a complete description that serves as both cache
// key and creation argument.
D3D11_RASTERIZER_DESC zadRHIStateD3D11::BuildRasterizerDesc() const
{
    D3D11_RASTERIZER_DESC d;
    // Fields not assigned below, such as the depth bias values, must be zero and not stack
    // garbage, since they take part in the cache key.
    std::memset(&d, 0, sizeof(d));
    // Direct3D 11 has no point fill mode, so RPM_POINT is drawn as wireframe.
    d.FillMode = (m_polygonMode == RPM_LINE || m_polygonMode == RPM_POINT) ? D3D11_FILL_WIREFRAME : D3D11_FILL_SOLID;
    if (!m_bCull) {
        d.CullMode = D3D11_CULL_NONE;
    } else if (m_cullFace == RCULL_FRONT) {
        d.CullMode = D3D11_CULL_FRONT;
    } else if (m_cullFace == RCULL_BACK) {
        d.CullMode = D3D11_CULL_BACK;
    } else {
        // A cull face that is neither front nor back disables culling.
        d.CullMode = D3D11_CULL_NONE;
    }
    d.FrontCounterClockwise = TRUE;
    d.DepthClipEnable = TRUE;
    d.ScissorEnable = m_bScissorTest ? TRUE : FALSE;
    d.MultisampleEnable = m_bMultisample ? TRUE : FALSE;
    d.AntialiasedLineEnable = FALSE;
    return d;
}

// The stencil reference is not part of this description. It is handed over when the state is
// bound, so changing only the reference needs no new object.
D3D11_DEPTH_STENCIL_DESC zadRHIStateD3D11::BuildDepthStencilDesc() const
{
    D3D11_DEPTH_STENCIL_DESC d;
    std::memset(&d, 0, sizeof(d));
    // With the depth test off Direct3D also stops depth writes, whatever DepthWriteMask says.
    d.DepthEnable = m_bDepthTest ? TRUE : FALSE;
    d.DepthWriteMask = m_depthMask != 0 ? D3D11_DEPTH_WRITE_MASK_ALL : D3D11_DEPTH_WRITE_MASK_ZERO;
    d.DepthFunc = CompareFunc(m_depthFunc);
    d.StencilEnable = m_bStencilTest ? TRUE : FALSE;
    // Direct3D stencil masks are 8 bits wide, so the higher bits are dropped: 0x1FF becomes 0xFF.
    // The read mask comes from SetStencilFuncOp, while the write mask is a separate setting.
    d.StencilReadMask = UINT8(m_stencilMask & 0xFF);
    d.StencilWriteMask = UINT8(m_stencilWriteMask & 0xFF);
    d.FrontFace = {StencilOp(m_stencilOpB[0]), StencilOp(m_stencilOpB[1]), StencilOp(m_stencilOpB[2]),
                   CompareFunc(m_stencilFuncB)};
    d.BackFace = {StencilOp(m_stencilOpA[0]), StencilOp(m_stencilOpA[1]), StencilOp(m_stencilOpA[2]),
                  CompareFunc(m_stencilFuncA)};
    return d;
}

D3D11_BLEND_DESC zadRHIStateD3D11::BuildBlendDesc() const
{
    D3D11_BLEND_DESC d;
    std::memset(&d, 0, sizeof(d));
    d.AlphaToCoverageEnable = FALSE;
    // With independent blending off the device applies slot 0 to every target. The loop still
    // fills all eight slots alike, which keeps the cache key consistent.
    d.IndependentBlendEnable = FALSE;
    for (D3D11_RENDER_TARGET_BLEND_DESC& t : d.RenderTarget) {
        t.BlendEnable = m_bBlend ? TRUE : FALSE;
        t.SrcBlend = SourceBlend(m_blendSrcColor);
        t.DestBlend = DestinationBlend(m_blendDstColor);
        t.BlendOp = D3D11_BLEND_OP_ADD;
        t.SrcBlendAlpha = SourceBlend(m_blendSrcAlpha);
        t.DestBlendAlpha = DestinationBlend(m_blendDstAlpha);
        t.BlendOpAlpha = D3D11_BLEND_OP_ADD;
        // The colour mask is all or nothing: any nonzero value enables all four channels, and
        // single channels cannot be masked here.
        t.RenderTargetWriteMask = m_colorMask != 0 ? D3D11_COLOR_WRITE_ENABLE_ALL : 0;
    }
    return d;
}

// Returns the object for a description, creating it on a miss. The caller gets a borrowed pointer
// and must not release it: the cache entry keeps the reference from creation. Equal descriptions
// give the same pointer while the entry lives, and that is what lets the Set functions filter by
// comparing pointers. The create argument is the device method to call, and created is the
// statistic to raise.
template <typename State, typename Desc, typename Cache>
State* zadRHIStateD3D11::FindOrCreateState(Cache& cache, const Desc& desc,
                                           HRESULT (ID3D11Device::*create)(const Desc*, State**), const char* call,
                                           int32& created, int32 kind)
{
    if (!m_bBypassCaches) {
        if (auto* node = cache.Find(desc)) {
            return node->value;
        }
    }
    State* state = nullptr;
    ZAD_D3D11_CHECK((RHID3D11_Device()->*create)(&desc, &state), call);
    ++created;
    // In bypass mode every call makes an object that no cache owns, so it is handed to
    // KeepBypassed with its kind instead. Each Get function passes its own kind number to keep the
    // object types apart.
    if (m_bBypassCaches) {
        KeepBypassed(kind, state);
        return state;
    }
    auto* node = cache.Add(desc, state);
    // The lookup above missed, so the key is new and adding it is expected to yield a node.
    ZAD_ASSERT_MSG(node, "pHashKey");
    return state;
}

ID3D11RasterizerState* zadRHIStateD3D11::GetRasterizerState()
{
    return FindOrCreateState(RasterizerCache(), BuildRasterizerDesc(), &ID3D11Device::CreateRasterizerState,
                             "CreateRasterizerState", m_rasterStatesCreated, 0);
}

ID3D11DepthStencilState* zadRHIStateD3D11::GetDepthStencilState()
{
    return FindOrCreateState(DepthStencilCache(), BuildDepthStencilDesc(), &ID3D11Device::CreateDepthStencilState,
                             "CreateDepthStencilState", m_depthStencilStatesCreated, 1);
}

ID3D11BlendState* zadRHIStateD3D11::GetBlendState()
{
    return FindOrCreateState(BlendCache(), BuildBlendDesc(), &ID3D11Device::CreateBlendState, "CreateBlendState",
                             m_blendStatesCreated, 2);
}

ID3D11SamplerState* zadRHIStateD3D11::GetSamplerState(const zadRHITexture* texture)
{
    return FindOrCreateState(SamplerCache(), BuildSamplerDesc(texture), &ID3D11Device::CreateSamplerState,
                             "CreateSamplerState", m_samplersCreated, 4);
}

// Skips the device call when the same object is already bound. The tracked pointer must match what
// the context really has, so a direct RSSetState elsewhere would make this filter drop a needed
// change.
void zadRHIStateD3D11::SetRasterizerState(ID3D11RasterizerState* state)
{
    if (state == m_pBoundRasterizer) {
        return;
    }
    RHID3D11_Immediate()->RSSetState(state);
    D3D11_Replace(m_pBoundRasterizer, state);
    ++m_stateChanges;
}

void zadRHIStateD3D11::SetDepthStencilState(ID3D11DepthStencilState* state, uint32 stencilRef)
{
    // The reference value travels with the state object, so both must match. Going from reference
    // 1 to 2 with the same object still needs a device call.
    if (state == m_pBoundDepthStencil && stencilRef == m_boundStencilRef) {
        return;
    }
    RHID3D11_Immediate()->OMSetDepthStencilState(state, stencilRef);
    D3D11_Replace(m_pBoundDepthStencil, state);
    m_boundStencilRef = stencilRef;
    ++m_stateChanges;
}

void zadRHIStateD3D11::SetBlendState(ID3D11BlendState* state)
{
    if (state == m_pBoundBlend) {
        return;
    }
    // A null blend factor means 1 in all four channels, which has no effect here because none of
    // the translated factors uses it. The full sample mask leaves every sample enabled.
    RHID3D11_Immediate()->OMSetBlendState(state, nullptr, 0xFFFFFFFFu);
    D3D11_Replace(m_pBoundBlend, state);
    ++m_stateChanges;
}

void zadRHIStateD3D11::SetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY topology)
{
    // ReleaseDeviceState sets the tracked value to -1, which is no valid topology, so the first
    // call afterwards always reaches the device.
    if (int32(topology) == m_boundTopology) {
        return;
    }
    RHID3D11_Immediate()->IASetPrimitiveTopology(topology);
    m_boundTopology = int32(topology);
    ++m_stateChanges;
}

// ---- viewport, scissor, clear ------------------------------------------------------------------------------

int32 zadRHIStateD3D11::TargetHeight() const
{
    zadRHIRenderTargetD3D11* target = m_pCurrentRenderTarget.RefType();
    return target != nullptr ? target->m_height : zadPlatform::cApp->m_height;
}

int32 zadRHIStateD3D11::TargetWidth() const
{
    zadRHIRenderTargetD3D11* target = m_pCurrentRenderTarget.RefType();
    return target != nullptr ? target->m_width : zadPlatform::cApp->m_width;
}

// Takes a rectangle with its origin at the bottom left. The flip depends on the height of the
// current target, so after a switch to a target of another height the viewport has to be set
// again.
void zadRHIStateD3D11::SetViewport(int32 x, int32 y, int32 width, int32 height)
{
    const int32 h = TargetHeight();
    m_deviceViewport.TopLeftX = float(x);
    // For a target 720 high, y = 0 and height = 360 give 720 - 0 - 360 = 360, the lower half of
    // the picture.
    m_deviceViewport.TopLeftY = float(h - y - height);
    m_deviceViewport.Width = float(width);
    m_deviceViewport.Height = float(height);
    m_deviceViewport.MinDepth = m_depthNear;
    m_deviceViewport.MaxDepth = m_depthFar;
    // Without a context the values are only recorded, and the device sees them at a later call.
    if (ID3D11DeviceContext* immediate = RHID3D11_Immediate()) {
        immediate->RSSetViewports(1, &m_deviceViewport);
    }
    // Keeps the caller's rectangle unflipped, next to the flipped one in m_deviceViewport.
    m_viewport = zadRHIViewport{x, y, width, height};
}

// Direct3D keeps the depth range inside the viewport, so the last viewport is sent again with only
// its depth limits changed.
void zadRHIStateD3D11::SetDepthRange(float nearValue, float farValue)
{
    m_depthNear = nearValue;
    m_depthFar = farValue;
    m_deviceViewport.MinDepth = nearValue;
    m_deviceViewport.MaxDepth = farValue;
    if (ID3D11DeviceContext* immediate = RHID3D11_Immediate()) {
        immediate->RSSetViewports(1, &m_deviceViewport);
    }
}

void zadRHIStateD3D11::SetViewportToWindow()
{
    SetViewport(0, 0, zadPlatform::cApp->m_width, zadPlatform::cApp->m_height);
}

void zadRHIStateD3D11::SetScissorRect(int32 x, int32 y, int32 width, int32 height)
{
    // Ignored while the scissor test is off, and nothing is remembered. Callers must enable the
    // test before they set the rectangle.
    if (!m_bScissorTest) {
        return;
    }
    const int32 h = TargetHeight();
    // Direct3D wants edges, not a size, measured from the top. With a target 720 high, x = 10, y =
    // 100, width = 200 and height = 50 give left 10, top 570, right 210 and bottom 620.
    D3D11_RECT rect{x, h - y - height, x + width, h - y};
    if (rect.left >= rect.right || rect.top >= rect.bottom) {
        rect = D3D11_RECT{0, 0, zadPlatform::cApp->m_width, zadPlatform::cApp->m_height};
    }
    RHID3D11_Immediate()->RSSetScissorRects(1, &rect);
    m_scissor = zadRHIViewport{x, y, width, height};
}

// Opens the scissor to the whole current target. Unlike SetScissorRect it works whether or not the
// test is enabled, which Init and EnableScissorTest depend on.
void zadRHIStateD3D11::ResetScissorRect()
{
    const int32 w = TargetWidth();
    const int32 h = TargetHeight();
    const D3D11_RECT rect{0, 0, w, h};
    if (ID3D11DeviceContext* immediate = RHID3D11_Immediate()) {
        immediate->RSSetScissorRects(1, &rect);
    }
    m_scissor = zadRHIViewport{0, 0, w, h};
}

void zadRHIStateD3D11::EnableScissorTest(bool enable)
{
    if (enable == m_bScissorTest) {
        return;
    }
    // Turning the test off restores the full rectangle, so a later enable starts from the whole
    // target and not from an old clip region.
    if (!enable) {
        ResetScissorRect();
    }
    m_bScissorTest = enable;
}

// Clears the attachments of the current target that the flags select. These device calls ignore
// the scissor rectangle, viewport and write masks, so the whole surface is cleared whatever the
// recorded state says.
void zadRHIStateD3D11::Clear(uint32 flags)
{
    zadRHIRenderTargetD3D11* target = m_pCurrentRenderTarget.RefType();
    ZAD_ASSERT_MSG(target != nullptr, "0");
    if (target == nullptr) {
        return;
    }
    ID3D11DeviceContext* immediate = RHID3D11_Immediate();
    if (flags & RCLEAR_COLOR) {
        for (ID3D11RenderTargetView* view : target->m_pViews) {
            // Colour slots may be empty, so each one is checked.
            if (view != nullptr) {
                immediate->ClearRenderTargetView(view, m_clearColor);
            }
        }
    }
    // Depth and stencil share one view, so their flags are gathered and cleared in a single call.
    // A target without a depth view skips it.
    UINT depthFlags = 0;
    if (flags & RCLEAR_DEPTH) {
        depthFlags |= D3D11_CLEAR_DEPTH;
    }
    if (flags & RCLEAR_STENCIL) {
        depthFlags |= D3D11_CLEAR_STENCIL;
    }
    if (depthFlags != 0 && target->m_pDepthView != nullptr) {
        immediate->ClearDepthStencilView(target->m_pDepthView, depthFlags, m_clearDepth, m_clearStencil);
    }
}

// ---- Init and statistics ---------------------------------------------------------------------------------

void zadRHIStateD3D11::ReleaseDeviceState()
{
    D3D11_SafeRelease(m_pBoundLayout);
    D3D11_SafeRelease(m_pBoundRasterizer);
    D3D11_SafeRelease(m_pBoundDepthStencil);
    D3D11_SafeRelease(m_pBoundBlend);
    m_boundStencilRef = 0;
    for (int32 i = 0; i < MAX_TEXTURE_UNITS; ++i) {
        D3D11_SafeRelease(m_pBoundSamplers[i]);
        D3D11_SafeRelease(m_pBoundViews[i]);
    }
    m_boundTopology = -1;
    for (VertexBinding& binding : m_vertexBindings) {
        binding = VertexBinding{nullptr, 0, 0};
    }
    m_indexBinding = VertexBinding{nullptr, 0, 0};
    // Objects created while the caches were bypassed are in no cache, so they are released
    // separately.
    for (IUnknown*& object : m_pBypassed) {
        D3D11_SafeRelease(object);
    }
    EmptyCache(RasterizerCache());
    EmptyCache(DepthStencilCache());
    EmptyCache(BlendCache());
    D3D11_EmptyInputLayoutCache();
    EmptyCache(SamplerCache());
}

// Brings the state to its defaults for the current device and can run again after the device was
// recreated. The order matters: defaults first, then the old targets go, then the viewport and
// scissor, then the old state objects, and last the new back buffer target and query.
void zadRHIStateD3D11::Init()
{
    RHI_ResetRenderState(*this);
    m_clearStencil = 0;
    // Must come before SetViewport below, which copies both values into the device viewport.
    m_depthNear = 0.0f;
    m_depthFar = 1.0f;
    m_frameCounter = 0;
    m_drawCalls = 0;
    m_immediateDrawCalls = 0;
    m_stateChanges = 0;
    m_rasterStatesCreated = 0;
    m_blendStatesCreated = 0;
    m_depthStencilStatesCreated = 0;
    m_samplersCreated = 0;
    m_textureSerial = 0;

    m_uniformBuffers.Clear();
    // The render targets of an earlier device go before anything is bound on the new one.
    m_pCurrentRenderTarget = nullptr;
    // Dropped here because CreateBackBufferTarget below sets up the back buffer target anew.
    m_pBackBufferRenderTarget = nullptr;
    m_currentAttachmentMask = 0;
    // CreateQuery at the end overwrites this pointer, so the earlier query has to be released
    // first or its reference would leak.
    D3D11_SafeRelease(m_pFrameQuery);

    SetClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    // The current target is already null here, so the flip and the scissor use the window's size
    // and not that of a stale target.
    SetViewport(0, 0, zadPlatform::cApp->m_width, zadPlatform::cApp->m_height);
    ResetScissorRect();
    UnbindAllTextures();

    // State objects belong to the device that created them. Emptying the caches keeps objects of
    // an earlier device from being found and bound on the new one.
    ReleaseDeviceState();

    CreateBackBufferTarget();

    const D3D11_QUERY_DESC queryDesc{D3D11_QUERY_TIMESTAMP_DISJOINT, 0};
    ZAD_D3D11_CHECK(RHID3D11_Device()->CreateQuery(&queryDesc, &m_pFrameQuery), "CreateQuery");
}

// Refreshes the dictionary from the counters and returns a pointer to this object's own member, so
// the caller must not delete it and the next call overwrites its values.
zadDict* zadRHIStateD3D11::GetStatistics()
{
    SetStatistic("Draw Calls", m_drawCalls);
    SetStatistic("Immediate Draw Calls", m_immediateDrawCalls);
    SetStatistic("State Changes", m_stateChanges);
    SetResourceStatistics();
    // The state and sampler figures count creations, not objects alive. With working caches they
    // level off, while in bypass mode they rise with every request.
    SetStatistic("Raster States", m_rasterStatesCreated);
    SetStatistic("Blend States", m_blendStatesCreated);
    SetStatistic("DepthStencil States", m_depthStencilStatesCreated);
    SetStatistic("Samplers", m_samplersCreated);
    SetStatistic("Texture Resources", RHI_CountResources(m_textures));
    return &m_statistics;
}
